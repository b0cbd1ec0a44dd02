/*
 * propform.h -- property forms: a form of the resource base opened for a
 * thing, its definition followed live through remote cursors ('PRFO' and
 * 'PRFI'), the thing's property values read from and written to the
 * content manager, the read-only rule, validation of mandatory items, the
 * predefined values of an item ('PRFV') and the visual-settings presets
 * ('VISE').
 *
 * Every open form tells its owner through one hook (messages
 * KELD_PF_MSG_*); a closed form tells nothing more. The pending count
 * holds the fetches and property reads not yet answered; a form is ready
 * when no load runs. The shared 'PRFV' and 'VISE' cursors and the bus
 * catcher 'mrpf' are made by the first open and live on.
 *
 * Visual settings record ('VISE'.'DATA' and the value of 'VISS'; 200
 * bytes, big-endian in the base and on the wire):
 *   OFFSET SIZE DESCRIPTION
 *   0      2    width, pixels
 *   2      2    height, lines
 *   4      2    top, lines taken off the picture (signed; negative adds)
 *   6      2    bottom (signed)
 *   8      2    left, pixels (signed)
 *   10     2    right (signed)
 *   12     2    aspect ratio, horizontal
 *   14     2    aspect ratio, vertical
 *   16     8    margins top, bottom, left, right, 1/100 percent
 *   24     176  zero
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/appl.h"

struct NTM_CURS;

/* ---- the content manager's property values ------------------------------------------- */

// One property value as the content manager delivers it: one block, the
// value behind the header. A 'STRG' value is length-prefixed, a 'TEXT'
// value zero-terminated.
struct KELD_PROP_DATA {
    uint32_t linkId;       // the record holding the value, 0 none or not known
    uint32_t propertyId;   // 0 not known
    uint32_t format;       // the property's flavour
    uint8_t name[64];      // the property's name, length-prefixed
    uint32_t size;         // of the value
    uint8_t *value;        // null: none
};
KELD_PROP_DATA *KELD_PROP_DATA_NEW(uint32_t format, const uint8_t *name, const void *value, uint32_t size);
KELD_PROP_DATA *KELD_PROP_DATA_COPY(const KELD_PROP_DATA *data);
void KELD_PROP_DATA_FREE(KELD_PROP_DATA **data);

// Statuses of a property job's completion: failed, aborted, value read,
// no value; value written, write answered "removed", clone done, clone
// failed, value text not converted.
enum : int32_t {
    KELD_COM_PROP_FAILED = 0, KELD_COM_PROP_DONE = 1, KELD_COM_PROP_VALUE = 2, KELD_COM_PROP_EMPTY = 3,
    KELD_COM_PROP_WRITTEN = 4, KELD_COM_PROP_REMOVED = 5, KELD_COM_PROP_CLONED = 6, KELD_COM_PROP_CLONE_FAILED = 7,
    KELD_COM_PROP_NOT_CONVERTED = 8,
};
// A read of a thing's property; its job id, 0 when it cannot start.
uint32_t KELD_COM_PROP_GET(uint32_t thing, uint32_t type, uint32_t property, uint32_t a, uint32_t b,
                           KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t c);
// A write; 1 when it started.
int32_t KELD_COM_PROP_SET(uint32_t thing, uint32_t type, const void *value, uint32_t size, uint32_t property,
                          uint32_t word);

// The content manager's property update event and its records.
constexpr uint32_t KELD_COM_EVENT_PROPERTY = 72;
constexpr uint32_t KELD_COM_PROPERTY_EVENT_SIZE = 28;   // words 1, 2, 3: thing, type, property
// The entries of an event written in the other byte order into ours (the
// four words each catcher reads: kind, thing, type, property). 1 when the
// data is such an event; a catcher answers the bus's swap request with it.
int32_t KELD_COM_PROPERTY_EVENT_SWIXEL(uint32_t code, void *data, uint32_t size);

/* ---- forms -------------------------------------------------------------------------- */

// Owner messages.
enum : int32_t {
    KELD_PF_MSG_LOADED = 0, KELD_PF_MSG_CLOSED = 1, KELD_PF_MSG_LOAD_BEGIN = 2, KELD_PF_MSG_LOAD_END = 3,
    KELD_PF_MSG_DEFINITION = 4, KELD_PF_MSG_VALUE = 5, KELD_PF_MSG_ITEMS = 6,
};
// (form id, message, data, extra, owner context); the result is ignored.
typedef int32_t (*KELD_REM_PROP_FORM_HOOK)(uint32_t formId, int32_t msg, void *data, void *extra, uintptr_t context);

// Item flags ('PRFI'.'FLAG').
enum : uint32_t { KELD_PF_ITEM_READ_ONLY = 0x4, KELD_PF_ITEM_BLOCKING = 0x8 };
// State bits of a form.
enum : uint32_t { KELD_PF_FORM_MOUNTED = 0x1, KELD_PF_ITEMS_MOUNTED = 0x2, KELD_PF_THING_CHANGED = 0x400 };

// String list 3477.
constexpr int16_t KELD_PF_STR = 3477;
enum : int16_t {
    KELD_PF_STR_MISSING_ONE = 1, KELD_PF_STR_MISSING_MANY = 2, KELD_PF_STR_NO_FORM = 3, KELD_PF_STR_READ_FAILED = 4,
    KELD_PF_STR_BLOCKING_BEFORE = 5, KELD_PF_STR_BLOCKING_AFTER = 6, KELD_PF_STR_CUSTOM = 7, KELD_PF_STR_NONE = 8,
};

// The form information of message 4.
struct KELD_REM_PROP_FORM_INFO {
    uint32_t id;
    uint8_t name[64];
    uint8_t description[256];
    uint32_t flags;
};

struct KELD_REM_PROP_FORM_ITEM {
    uint32_t recordId, property;
    uint8_t mandatory;
    uint32_t flags;
    uint16_t height;
    uint32_t job;
    uint8_t tell;
    KELD_PROP_DATA *value;
};

struct KELD_REM_PROP_FORM {
    uint32_t id;
    uint32_t word1, word2;
    uint32_t state;
    uint8_t loaded, closing, closed, ready;
    uint16_t pending;
    uint32_t selectedForm, requestedForm;
    uint32_t thingId, thingType;
    NTM_CURS *formCurs, *itemCurs;
    KELD_REM_PROP_FORM_ITEM *items;   // itemCount entries, in cursor order
    uint32_t itemCount;
    KELD_REM_PROP_FORM_HOOK hook;
    uintptr_t context;
};

extern uint32_t gKELD_REM_PROP_FORM_ID;
extern NTM_CURS *gKELD_REM_PROP_FORM_VAL_CURS, *gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS;
extern uint8_t gKELD_REM_PROP_FORM_EVENT_CATCHER;

uint32_t KELD_REM_PROP_FORM_OPEN(uint32_t formRecordId, uint32_t thingId, uint32_t thingType, uint32_t word1,
                                 uint32_t word2, KELD_REM_PROP_FORM_HOOK hook, uintptr_t context);
int32_t KELD_REM_PROP_FORM_CLOSE(uint32_t formId);
int32_t KELD_REM_PROP_FORM_SELECT(uint32_t formId, uint32_t formRecordId);
int32_t KELD_REM_PROP_FORM_SELECT_THING(uint32_t formId, uint32_t thingId, uint32_t thingType);
int32_t KELD_REM_PROP_FORM_PROPERTY_LIST_GET(uint32_t formId, uint32_t **list, uint32_t *count);
KELD_PROP_DATA *KELD_REM_PROP_FORM_PROPERTY_GET(uint32_t formId, uint32_t property, uint8_t *mandatory,
                                                uint32_t *flags, uint32_t *itemRecordId, uint8_t *readOnly,
                                                uint16_t *height);
int32_t KELD_REM_PROP_FORM_PROPERTY_SET(uint32_t formId, uint32_t property, const void *value, uint32_t size,
                                        uint32_t word);
// message: length-prefixed, 255 at most, or null.
int32_t KELD_REM_PROP_FORM_VALIDATE(uint32_t formId, uint8_t *valid, uint8_t *message, uint8_t *blocking);
// 256-byte slots of length-prefixed values; the caller frees the array.
int32_t KELD_REM_PROP_FORM_PRE_DEFINED_VALUES_GET(uint32_t itemRecordId, uint8_t **values, uint32_t *count);
int32_t _KELD_REM_PROP_FORM_ITEM_IS_READ_ONLY(const KELD_REM_PROP_FORM *form, uint32_t format, uint32_t property,
                                              uint32_t flags);
KELD_REM_PROP_FORM *_KELD_REM_PROP_FORM_FIND(uint32_t formId);

/* ---- visual settings ---------------------------------------------------------------- */

constexpr uint32_t KELD_VISUAL_SETTINGS_SIZE = 200;
enum : uint32_t {
    KELD_VS_ASPECT = 1, KELD_VS_SIZE = 2, KELD_VS_ACTIVE = 4, KELD_VS_MARGINS = 8,
    KELD_VS_ALL = KELD_VS_ASPECT | KELD_VS_SIZE | KELD_VS_ACTIVE | KELD_VS_MARGINS,
};
// The record with native numbers.
struct KELD_VISUAL_SETTINGS {
    int16_t width, height, top, bottom, left, right, aspectH, aspectV;
    int16_t margins[4];   // top, bottom, left, right
};
void KELD_VISUAL_SETTINGS_READ(const uint8_t *bytes, KELD_VISUAL_SETTINGS *v);
// All 200 bytes, the unused ones zero.
void KELD_VISUAL_SETTINGS_WRITE(const KELD_VISUAL_SETTINGS *v, uint8_t *bytes);

// record: the 200 stored bytes. text: length-prefixed; capacity 0: 255.
int32_t KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(const void *record, uint8_t *text, uint32_t capacity,
                                                     uint32_t parts);
int32_t KELD_REM_PROP_FORM_VISUAL_SETTINGS_GET_BY_ID(void *record, uint32_t presetId);

// Back to the state before the first open (tests): forms, shared cursors
// and the catcher gone.
void _KELD_REM_PROP_FORM_RESET(void);
