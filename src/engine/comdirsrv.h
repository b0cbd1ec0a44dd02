/*
 * comdirsrv.h -- the directory server: storage watched for the content
 * engine's containers.
 *
 * A container describes its storage in a set-up record (content/dirsetup.h);
 * mounting it gives a directory object whose owner hears, through its
 * callback, the object's item list, items that appeared, went or changed,
 * files still being written and changes of used space. Storage is reached
 * through providers registered by type (the set-up kind they serve); the
 * one built in serves local and network folders (comdirlocal.h). File-type
 * detection for the items is comdirftype.h.
 *
 * Provider hook: (provider, message, object, item, argument, value, data);
 * the arguments per message are in the DIR_SERVER_MSG_* list below;
 * results DIR_SERVER_OK, DIR_SERVER_REFUSED (messages 0 and 1),
 * DIR_SERVER_FAILED.
 *
 * Owner callback: (object, message, item, value, context); the owner
 * answers DIR_SERVER_CB_MOUNTED with 1 to refuse the mount.
 *
 * Invariants:
 *  (1) one server per process, between DIR_SERVER_INIT and DIR_SERVER_KILL;
 *      at most one provider per type.
 *  (2) objects are kept newest first; an object is freed only by
 *      DIR_SERVER_OBJECT_UNMOUNT, after its owner heard
 *      DIR_SERVER_CB_UNMOUNTED.
 *  (3) a list owns its items; an item handed to a callback as "temporary"
 *      lives only for that call.
 *
 * Main thread only: the providers' idle hooks, the player completions and
 * the media-server events all run from the core idle.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/types.h"
#include "media/datadesc.h"

struct DIR_SERVER_PROVIDER;
struct DIR_SERVER_OBJECT;

// An item: one file, folder or clip of an object's list (in memory only).
struct DIR_SERVER_ITEM {
    DIR_SERVER_ITEM *next;
    uint8_t name[64];              // length-prefixed, 63 at most
    CPT modified;
    CPT created;
    uint64_t dataSize;
    uint64_t rsrcSize;
    uint8_t folder;                // 1 a folder
    uint8_t matched;               // used by DIR_SERVER_LIST_COMPARE
    uint8_t info[96];              // media information
    DATA_DESCRIPTION description;  // a clip's duration in description.duration
};
constexpr uint32_t DIR_SERVER_NAME_MAX = 63;

// Used space, sent with DIR_SERVER_CB_SPACE (native, 20 bytes); a media
// player's record carries only the percentage.
#pragma pack(push, 4)
struct DIR_SERVER_SPACE {
    uint64_t total;
    uint64_t used;
    float percent;
};
#pragma pack(pop)
static_assert(sizeof(DIR_SERVER_SPACE) == 20);

// Provider results.
enum : int32_t {
    DIR_SERVER_OK = 0,
    DIR_SERVER_REFUSED = 1,
    DIR_SERVER_FAILED = 2,
};

// Provider messages: (object, item, argument, value).
enum : int32_t {
    DIR_SERVER_MSG_REGISTERED = 0,     // -
    DIR_SERVER_MSG_MOUNT = 1,          // object, argument: the set-up (const uint8_t *)
    DIR_SERVER_MSG_UNMOUNT = 2,        // object
    DIR_SERVER_MSG_LIST = 3,           // object
    DIR_SERVER_MSG_NEXT_ITEM = 4,      // object, item (null: the first), value: DIR_SERVER_ITEM **
    DIR_SERVER_MSG_ITEM_PROPERTY = 5,  // object, item, argument: key, value: out
    DIR_SERVER_MSG_SET_ITEM_PROPERTY = 6,   // object, item, argument: key, value: the new value
    DIR_SERVER_MSG_PROPERTY = 7,       // object, argument: key, value: out
    DIR_SERVER_MSG_DELETE = 8,         // object, item, value: int32_t * result
    DIR_SERVER_MSG_FIND = 9,           // object, argument: the name (const uint8_t *), value: DIR_SERVER_ITEM **
    DIR_SERVER_MSG_UNREGISTERED = 10,  // -
};

// Owner callback messages: (item, value).
enum : int32_t {
    DIR_SERVER_CB_MOUNTED = 0,     // -
    DIR_SERVER_CB_LIST_DONE = 1,   // the first item of the list, value: int32_t * error
    DIR_SERVER_CB_LIST_FAILED = 2, // -, value: int32_t * error
    DIR_SERVER_CB_APPEARING = 3,   // -, value: CP_FSSPEC * of the file
    DIR_SERVER_CB_ADDED = 4,       // the item, value: CP_FSSPEC * or null
    DIR_SERVER_CB_DELETED = 5,     // the item, value: CP_FSSPEC * or null
    DIR_SERVER_CB_MODIFIED = 6,    // the item and value: uint32_t * key; or no item and a growing file's CP_FSSPEC *
    DIR_SERVER_CB_UNMOUNTED = 7,   // -
    DIR_SERVER_CB_SPACE = 8,       // -, value: DIR_SERVER_SPACE *
};

// Item and object property keys.
enum : uint32_t {
    DIR_SERVER_KEY_NAME = CP_FOURCC("name"),    // length-prefixed, 64 bytes
    DIR_SERVER_KEY_MODIFIED = CP_FOURCC("mdat"),  // CPT
    DIR_SERVER_KEY_CREATED = CP_FOURCC("cdat"),   // CPT
    DIR_SERVER_KEY_SIZE = CP_FOURCC("Size"),      // u64
    DIR_SERVER_KEY_RSRC_SIZE = CP_FOURCC("RSiz"), // u64
    DIR_SERVER_KEY_FOLDER = CP_FOURCC("Fold"),    // u8
    DIR_SERVER_KEY_INFO = CP_FOURCC("minf"),      // 96 bytes
    DIR_SERVER_KEY_DESCRIPTION = CP_FOURCC("mdsc"),   // DATA_DESCRIPTION
    DIR_SERVER_KEY_FSPEC = CP_FOURCC("FSpc"),     // CP_FSSPEC
    DIR_SERVER_KEY_FILE_TYPE = CP_FOURCC("ftyp"), // u32
    DIR_SERVER_KEY_USED = CP_FOURCC("used"),      // object: float, percent
};

typedef int32_t (*DIR_SERVER_PROVIDER_HOOK)(DIR_SERVER_PROVIDER *provider, int32_t message, DIR_SERVER_OBJECT *object,
                                            DIR_SERVER_ITEM *item, uintptr_t argument, void *value, void *data);
typedef int32_t (*DIR_SERVER_CALLBACK)(DIR_SERVER_OBJECT *object, int32_t message, DIR_SERVER_ITEM *item,
                                       void *value, uintptr_t context);

struct DIR_SERVER_PROVIDER {
    uint32_t type;                  // the set-up kind served
    DIR_SERVER_PROVIDER_HOOK hook;
    void *data;                     // the provider's own
};

struct DIR_SERVER_OBJECT {
    DIR_SERVER_PROVIDER *provider;
    uint32_t flags;                 // the set-up's, at mount time
    DIR_SERVER_CALLBACK callback;
    uintptr_t context;
    void *providerObject;           // the provider's record of this object
};

/* ---- the server ------------------------------------------------------------------ */

// 1, also when the server exists already.
int32_t DIR_SERVER_INIT(uintptr_t context);
void DIR_SERVER_KILL(void);
// The provider, or null (no server, no hook, the type taken, refused).
DIR_SERVER_PROVIDER *DIR_SERVER_REGISTER(uint32_t type, DIR_SERVER_PROVIDER_HOOK hook, void *data);
void DIR_SERVER_UNREGISTER(DIR_SERVER_PROVIDER *provider);

/* ---- objects ----------------------------------------------------------------------- */

// setup: native, DIR_SERVER_OBJECT_SETUP_SIZE bytes.
DIR_SERVER_OBJECT *DIR_SERVER_OBJECT_MOUNT(const uint8_t *setup, DIR_SERVER_CALLBACK callback, uintptr_t context);
void DIR_SERVER_OBJECT_UNMOUNT(DIR_SERVER_OBJECT *object);
int32_t DIR_SERVER_OBJECT_LIST(DIR_SERVER_OBJECT *object);
// The item after item (null: the first), or null.
DIR_SERVER_ITEM *DIR_SERVER_OBJECT_GET_ITEM(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item);
int32_t DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item, uint32_t key,
                                            void *value);
// Only DIR_SERVER_KEY_NAME: the file renamed (value: length-prefixed).
int32_t DIR_SERVER_OBJECT_SET_ITEM_PROPERTY(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item, uint32_t key,
                                            const void *value);
int32_t DIR_SERVER_OBJECT_GET_PROPERTY(DIR_SERVER_OBJECT *object, uint32_t key, void *value);
// name: length-prefixed, compared ignoring case.
DIR_SERVER_ITEM *DIR_SERVER_OBJECT_FIND_BY_FILENAME(DIR_SERVER_OBJECT *object, const uint8_t *name);
// result (may be null): 0 first, DIR_SERVER_FAILED on failure.
int32_t DIR_SERVER_OBJECT_DELETE(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *item, int32_t *result);
// The live objects, newest first (tests and the containers' watch).
uint32_t DIR_SERVER_OBJECT_COUNT(void);

/* ---- for providers ------------------------------------------------------------------ */

// List done with the list (error 0), or list failed without items.
void DIR_SERVER_LIST_DONE(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM *items, int32_t error);
void DIR_SERVER_ITEMS_DISPOSE(DIR_SERVER_ITEM **list);
// A new item at the front of list; null without memory.
DIR_SERVER_ITEM *DIR_SERVER_ITEM_PUSH(DIR_SERVER_ITEM **list);
// The item of that name in list, ignoring case, or null.
DIR_SERVER_ITEM *DIR_SERVER_ITEMS_FIND(DIR_SERVER_ITEM *list, const uint8_t *name);
int32_t DIR_SERVER_ITEMS_CONTAIN(const DIR_SERVER_ITEM *list, const DIR_SERVER_ITEM *item);
// Merges newList into oldList: an old item without a namesake in newList
// goes (message 5 with flag 0x4), a namesake is checked for changes
// (message 6 with flag 0x8) and marked matched; unmatched new items move to
// the end of oldList (message 4 with flag 0x2). The matched new items stay
// in newList, the caller's to free.
void DIR_SERVER_LIST_COMPARE(DIR_SERVER_OBJECT *object, DIR_SERVER_ITEM **oldList, DIR_SERVER_ITEM **newList);
// Sends a callback message to the object's owner; its answer.
int32_t DIR_SERVER_NOTIFY(DIR_SERVER_OBJECT *object, int32_t message, DIR_SERVER_ITEM *item, void *value);
