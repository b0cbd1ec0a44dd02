/*
 * objrec.h -- KELD_PREM_: the object service's message codes and records.
 *
 * The object service lends the system's content to outside systems as
 * typed objects that carry the outside system's key: clips, projects
 * (stories), rundowns and clip bins. A message is an 8-byte header
 * followed by its payload; all numbers are big-endian on the wire, texts
 * length-prefixed Windows Latin 1. Every record here has the wire layout
 * (static_assert) with its numbers in host order; its _SWIXEL converter
 * crosses between the two and is its own inverse.
 *
 * Header, 8 bytes: 0 u32 command reference (chosen by the requester,
 * echoed in the reply; 0 none), 4 u8 event flag (1 in events and local
 * notices), 5 three zeros. A reply echoes the header of its request.
 *
 * Object record, 428 bytes:
 *   0   4   object type: 'clip', 'proj' (project or story), 'plst' (rundown), 'pbin' (clip bin)
 *   4   4   list: type of the parent whose key is at 12 (0 none)
 *   8   4   record id (0 none)
 *   12  256 external key (255)
 *   268 1   list: 1 = only objects that have a key on this server
 *   269 64  name (63)             333 16  clip number (15)     349 3 zero
 *   352 16  duration (CPD)        368 16  clip: maximum duration (CPD)
 *   384 4   flags (clips: 0x4 media not ready)     388 4 put: mask of flags to change
 *   392 4   clip: trim in         396 4   clip: trim out
 *   400 8   date (CPT)            408 2   clip kind               410 2 zero
 *   412 4   bin: bin type; project item links: channel
 *   416 4   bin: parent bin id; project: root bin id
 *   420 4   bin: project id       424 4   put of a 'bin1' bin: its settings value
 *
 * Property record, 92 bytes, followed on the wire by its value bytes:
 *   0 u32 object id, 4 u32 object type, 8 u32 property id (0: by name;
 *   'MATE' a clip's media path, 'MOOA' a rundown's schedule flag), 12 name
 *   (63), 76 u32 flavour (KELD_PREM_FLAV_*), 80 zero, 84 u32 value size,
 *   88 u32 value: on the wire ignored, in memory a cookie (core/async.h)
 *   naming the value block (0: none), as a 32-bit slot holds no pointer.
 *
 * Link record, 100 bytes: 0 item type, 4 container type ('plst', 'proj',
 * 'pbin'), 8 item id, 12 container id, 16 position (rundown: the event
 * before which it goes; project: order from 1), 20 8 zeros, 28 project
 * item id (bin: passed to the bin operation), 32 u8 bin flag, 33 slug
 * (63), 97 u8 channel, 98 2 zeros.
 *
 * Event status record, 776 bytes: 0 rundown key (255), 256 story key,
 * 512 item key, 768 u32 item number, 772 u16 playout status
 * (KELD_PREM_STATUS_*), 774 u8 channel character (0 none), 775 zero.
 *
 * Open request and reply, 72 bytes: 0 u16 status (request 0; reply 5
 * accepted), 2 server name (69).
 *
 * Server block, 540 bytes (in memory, copied into each client): 0 server
 * name (63), 64 u8 remote (1: over the client/server layer; 0: the engine
 * of this process), 65 3 zeros, 68 CLS_ADR (456), 524 16 zeros.
 *
 * No state.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/types.h"

// Message codes: 'kNGW' to 'kNGe' in ASCII order (put ends in a backslash,
// getprop in a grave accent).
constexpr uint32_t KELD_PREM_C_OPEN = CP_FOURCC("kNGW");
constexpr uint32_t KELD_PREM_C_CLOSED = CP_FOURCC("kNGX");        // to the engine: going; to the owner: lost
constexpr uint32_t KELD_PREM_C_CONNECT_FAILED = CP_FOURCC("kNGY");   // local notice
constexpr uint32_t KELD_PREM_C_LIST = CP_FOURCC("kNGZ");
constexpr uint32_t KELD_PREM_C_GET = CP_FOURCC("kNG[");
constexpr uint32_t KELD_PREM_C_PUT = CP_FOURCC("kNG\\");
constexpr uint32_t KELD_PREM_C_NEW = CP_FOURCC("kNG]");
constexpr uint32_t KELD_PREM_C_MOD = CP_FOURCC("kNG^");
constexpr uint32_t KELD_PREM_C_DEL = CP_FOURCC("kNG_");
constexpr uint32_t KELD_PREM_C_GETPROP = CP_FOURCC("kNG`");
constexpr uint32_t KELD_PREM_C_SETPROP = CP_FOURCC("kNGa");
constexpr uint32_t KELD_PREM_C_LINK = CP_FOURCC("kNGb");
constexpr uint32_t KELD_PREM_C_UNLINK = CP_FOURCC("kNGc");
constexpr uint32_t KELD_PREM_C_OPEN_REFUSED = CP_FOURCC("kNGd");     // local notice
constexpr uint32_t KELD_PREM_C_STATUS = CP_FOURCC("kNGe");

// Object types.
constexpr uint32_t KELD_PREM_T_CLIP = CP_FOURCC("clip");
constexpr uint32_t KELD_PREM_T_PROJECT = CP_FOURCC("proj");
constexpr uint32_t KELD_PREM_T_RUNDOWN = CP_FOURCC("plst");
constexpr uint32_t KELD_PREM_T_BIN = CP_FOURCC("pbin");

// Flavours of a property value.
constexpr uint32_t KELD_PREM_FLAV_TEXT = CP_FOURCC("TEXT");       // text with its NUL
constexpr uint32_t KELD_PREM_FLAV_STRING = CP_FOURCC("STRG");     // length-prefixed
constexpr uint32_t KELD_PREM_FLAV_DATETIME = CP_FOURCC("CPTT");   // CPT
constexpr uint32_t KELD_PREM_FLAV_DATE = CP_FOURCC("CPT ");       // CPT
constexpr uint32_t KELD_PREM_FLAV_DURATION = CP_FOURCC("DURA");   // CPD
constexpr uint32_t KELD_PREM_FLAV_NUMBER = CP_FOURCC("UL  ");     // u32
constexpr uint32_t KELD_PREM_FLAV_FLAG = CP_FOURCC("BOOL");       // u8

// Property ids with a meaning of their own.
constexpr uint32_t KELD_PREM_PROP_MEDIA = CP_FOURCC("MATE");
constexpr uint32_t KELD_PREM_PROP_ON_AIR = CP_FOURCC("MOOA");

constexpr uint32_t KELD_PREM_OBJ_F_MEDIA_NOT_READY = 0x4;
constexpr uint16_t KELD_PREM_OPEN_ACCEPTED = 5;

// Playout status of a rundown item.
enum : uint16_t {
    KELD_PREM_STATUS_BUSY = 1, KELD_PREM_STATUS_STOP = 2, KELD_PREM_STATUS_PLAY = 3, KELD_PREM_STATUS_ERROR = 4,
};

struct KELD_PREM_HEADER {
    uint32_t commandRef;
    uint8_t event;
    uint8_t zero[3];
};
static_assert(sizeof(KELD_PREM_HEADER) == 8 && offsetof(KELD_PREM_HEADER, event) == 4);

struct KELD_PREM_OBJECT {
    uint32_t type;
    uint32_t parentType;
    uint32_t id;
    uint8_t key[256];
    uint8_t keyedOnly;
    uint8_t name[64];
    uint8_t clipNumber[16];
    uint8_t zero349[3];
    CPD duration;
    CPD maxDuration;
    uint32_t flags;
    uint32_t flagMask;
    uint32_t trimIn;
    uint32_t trimOut;
    CPT date;
    uint16_t kind;
    uint16_t zero410;
    uint32_t binType;      // project item links: channel
    uint32_t parentBin;    // project: root bin
    uint32_t project;
    uint32_t binValue;
};
static_assert(sizeof(KELD_PREM_OBJECT) == 428 && offsetof(KELD_PREM_OBJECT, key) == 12 &&
              offsetof(KELD_PREM_OBJECT, keyedOnly) == 268 && offsetof(KELD_PREM_OBJECT, name) == 269 &&
              offsetof(KELD_PREM_OBJECT, clipNumber) == 333 && offsetof(KELD_PREM_OBJECT, duration) == 352 &&
              offsetof(KELD_PREM_OBJECT, maxDuration) == 368 && offsetof(KELD_PREM_OBJECT, flags) == 384 &&
              offsetof(KELD_PREM_OBJECT, trimIn) == 392 && offsetof(KELD_PREM_OBJECT, date) == 400 &&
              offsetof(KELD_PREM_OBJECT, kind) == 408 && offsetof(KELD_PREM_OBJECT, binType) == 412 &&
              offsetof(KELD_PREM_OBJECT, binValue) == 424);

struct KELD_PREM_PROPERTY {
    uint32_t id;
    uint32_t type;
    uint32_t propId;
    uint8_t name[64];
    uint32_t flavor;
    uint32_t zero80;
    uint32_t size;
    uint32_t value;   // in memory: cookie of the value block; on the wire: ignored
};
static_assert(sizeof(KELD_PREM_PROPERTY) == 92 && offsetof(KELD_PREM_PROPERTY, name) == 12 &&
              offsetof(KELD_PREM_PROPERTY, flavor) == 76 && offsetof(KELD_PREM_PROPERTY, size) == 84 &&
              offsetof(KELD_PREM_PROPERTY, value) == 88);

struct KELD_PREM_LINK {
    uint32_t itemType;
    uint32_t containerType;
    uint32_t itemId;
    uint32_t containerId;
    uint32_t position;
    uint8_t zero20[8];
    uint32_t itemRef;   // project: item id; bin: passed to the bin operation
    uint8_t binFlag;
    uint8_t slug[64];
    uint8_t channel;
    uint8_t zero98[2];
};
static_assert(sizeof(KELD_PREM_LINK) == 100 && offsetof(KELD_PREM_LINK, itemRef) == 28 &&
              offsetof(KELD_PREM_LINK, binFlag) == 32 && offsetof(KELD_PREM_LINK, slug) == 33 &&
              offsetof(KELD_PREM_LINK, channel) == 97);

struct KELD_PREM_EVENT_STATUS {
    uint8_t rundownKey[256];
    uint8_t storyKey[256];
    uint8_t itemKey[256];
    uint32_t item;
    uint16_t status;
    uint8_t channel;
    uint8_t zero;
};
static_assert(sizeof(KELD_PREM_EVENT_STATUS) == 776 && offsetof(KELD_PREM_EVENT_STATUS, item) == 768 &&
              offsetof(KELD_PREM_EVENT_STATUS, status) == 772 && offsetof(KELD_PREM_EVENT_STATUS, channel) == 774);

struct KELD_PREM_OPEN_REC {
    uint16_t status;
    uint8_t name[70];
};
static_assert(sizeof(KELD_PREM_OPEN_REC) == 72 && offsetof(KELD_PREM_OPEN_REC, name) == 2);

struct KELD_PREM_SERVER {
    uint8_t name[64];
    uint8_t remote;
    uint8_t zero65[3];
    CLS_ADR address;
    uint8_t zero524[16];
};
static_assert(sizeof(KELD_PREM_SERVER) == 540 && offsetof(KELD_PREM_SERVER, remote) == 64 &&
              offsetof(KELD_PREM_SERVER, address) == 68 && offsetof(KELD_PREM_SERVER, zero524) == 524);

// Wire sizes: a message is the header and its payload.
constexpr uint32_t KELD_PREM_HEADER_SIZE = sizeof(KELD_PREM_HEADER);
constexpr uint32_t KELD_PREM_OBJECT_SIZE = sizeof(KELD_PREM_OBJECT);
constexpr uint32_t KELD_PREM_PROPERTY_SIZE = sizeof(KELD_PREM_PROPERTY);
constexpr uint32_t KELD_PREM_LINK_SIZE = sizeof(KELD_PREM_LINK);
constexpr uint32_t KELD_PREM_EVENT_STATUS_SIZE = sizeof(KELD_PREM_EVENT_STATUS);
constexpr uint32_t KELD_PREM_OPEN_SIZE = sizeof(KELD_PREM_OPEN_REC);

// Host order <-> big-endian, in place; each its own inverse. Texts and
// single bytes are left alone; the property's value slot is not touched.
void KELD_PREM_HEADER_SWIXEL(KELD_PREM_HEADER *h);
void KELD_PREM_OBJECT_SWIXEL(KELD_PREM_OBJECT *o);
void KELD_PREM_PROPERTY_SWIXEL(KELD_PREM_PROPERTY *p);
void KELD_PREM_LINK_SWIXEL(KELD_PREM_LINK *l);
void KELD_PREM_EVENT_STATUS_SWIXEL(KELD_PREM_EVENT_STATUS *e);
void KELD_PREM_OPEN_SWIXEL(KELD_PREM_OPEN_REC *o);
void KELD_PREM_SERVER_SWIXEL(KELD_PREM_SERVER *s);

// Every whole record of a message payload by its code, in place; the
// value bytes after a property record are left alone.
void KELD_PREM_PAYLOAD_SWIXEL(uint32_t code, uint8_t *payload, uint32_t size);

// The value block a property record names (null: none, or a size of 0).
const uint8_t *KELD_PREM_PROPERTY_VALUE(const KELD_PREM_PROPERTY *p);
