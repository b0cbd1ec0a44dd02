/*
 * propdata.h -- the property data record and the codes of property
 * requests on the content module's bus id ('mcom'), shared by the station's
 * property client and the content engine's property server.
 *
 * Property data (612 bytes; in the sender's byte order on the bus, the
 * receiver converts what arrives marked as the other order):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    flags, KELD_COM_PROP_F_*
 *   4      4    thing id (record id); clone: the source thing's id
 *   8      4    thing type (four-character code, 0 any); clone: the source's type
 *   12     4    property value id (the value row's record id), 0 none;
 *               a request addresses by it when it has no property id or name
 *   16     4    property id (four-character code or definition id); clone: the target thing's id
 *   20     4    property kind (value type, e.g. 'STRG'); clone: the target thing's type
 *   24     4    property flags (of the definition)
 *   28     64   property name, length-prefixed (63 at most)
 *   92     256  property description, length-prefixed
 *   348    256  data index: the value as text, length-prefixed
 *   604    4    value size in bytes, 0 for no value
 *   608    4    zero
 *   612    size the value, where one follows
 *
 * A request (codes 61, 68, 81) is an 8-byte head (client id, 0 without
 * one; the station's job id) followed by the property data and, for 68,
 * the value: 620 bytes plus the value. An abort (65) is the head alone.
 * An answer that carries data (62, 63, 69, 71, 103) is the property data
 * followed, for 62, 69 and 71, by the value; the others carry none.
 *
 * A request names its property by id, else by name, else by value id.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

// Request and answer codes.
enum : uint32_t {
    KELD_COM_PROP_GET_REQ = 61,        // read
    KELD_COM_PROP_ANS_VALUE = 62,      // read: the value follows
    KELD_COM_PROP_ANS_NO_VALUE = 63,   // read: the property has no value (data only)
    KELD_COM_PROP_ANS_GET_FAILED = 64, // read failed (no data)
    KELD_COM_PROP_ABORT_REQ = 65,      // drop a queued job of the station
    KELD_COM_PROP_SET_REQ = 68,        // write
    KELD_COM_PROP_ANS_SET = 69,        // written or unchanged: the value follows
    KELD_COM_PROP_ANS_SET_FAILED = 70, // write failed (no data)
    KELD_COM_PROP_ANS_REMOVED = 71,    // value removed, or nothing to remove
    KELD_COM_PROP_CLONE_REQ = 81,      // copy a thing's properties to another
    KELD_COM_PROP_ANS_CLONED = 82,     // clone done (no data)
    KELD_COM_PROP_ANS_CLONE_FAILED = 83,
    KELD_COM_PROP_ANS_NOT_TEXT = 103,  // write: the value text does not convert (data only)
};

// Request flags (word 0).
enum : uint32_t {
    KELD_COM_PROP_F_INDEX_ONLY = 0x1,   // read: the data index, without the value
    KELD_COM_PROP_F_CREATE = 0x400,     // write: define the property by its name when unknown
    KELD_COM_PROP_F_TEXT = 0x800,       // write: the value is text in the property's kind
};

// Sizes.
enum : uint32_t {
    KELD_COM_PROP_DATA_SIZE = 612,
    KELD_COM_PROP_HEAD_SIZE = 8,        // client id, job id
    KELD_COM_PROP_REQUEST_SIZE = 620,   // head and data, without a value
    KELD_COM_PROP_ABORT_SIZE = 8,
    KELD_COM_PROP_NAME_SIZE = 64,
    KELD_COM_PROP_TEXT_SIZE = 256,
};

struct KELD_COM_PROP_INFO {
    uint32_t flags;
    uint32_t thing;
    uint32_t thingType;
    uint32_t valueId;
    uint32_t property;
    uint32_t kind;
    uint32_t propFlags;
    uint8_t name[KELD_COM_PROP_NAME_SIZE];
    uint8_t description[KELD_COM_PROP_TEXT_SIZE];
    uint8_t index[KELD_COM_PROP_TEXT_SIZE];
    uint32_t size;
    uint32_t zero;
};
static_assert(sizeof(KELD_COM_PROP_INFO) == KELD_COM_PROP_DATA_SIZE && offsetof(KELD_COM_PROP_INFO, name) == 28 &&
              offsetof(KELD_COM_PROP_INFO, description) == 92 && offsetof(KELD_COM_PROP_INFO, index) == 348 &&
              offsetof(KELD_COM_PROP_INFO, size) == 604);

struct KELD_COM_PROP_REQUEST {
    uint32_t client;
    uint32_t job;
    KELD_COM_PROP_INFO info;   // the value of a write follows
};
static_assert(sizeof(KELD_COM_PROP_REQUEST) == KELD_COM_PROP_REQUEST_SIZE &&
              offsetof(KELD_COM_PROP_REQUEST, info) == KELD_COM_PROP_HEAD_SIZE);

// The property data's numbers in the other byte order: the first seven
// words and the value size (its own inverse). Texts and the value are
// left as they are.
void _KELD_COM_PROP_INFO_SWIXEL(KELD_COM_PROP_INFO *info);

// A request of the other byte order (61, 65, 68, 81): the head's two words
// and, but for 65, the property data. 0 when the code is none of these or
// the payload is shorter than its layout (nothing converted), else 1.
int32_t KELD_COM_PROP_REQUEST_SWIXEL(uint32_t code, void *data, uint32_t size);
