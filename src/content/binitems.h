/*
 * binitems.h -- the items a project object shows: the fields of the
 * current bin's items (a link of 'INBI' with its thing) and of the project
 * items ('PRIT' with its clip), the items' display attributes, and the
 * edits of the project items' order.
 *
 * A bin item's thing is found by bisection over the records of its kind's
 * cursor appended so far (kept in ascending id order, project.h); a thing
 * not appended yet is not found.
 *
 * Display attributes: one u32 per item. In a bin with the flag
 * KELD_BIN_F_THING_DISPLAY it is the thing's own display field, shared by
 * every bin showing the thing; otherwise the link's 'USER', private to
 * the bin.
 * Sets are gathered in the target cursors' selections (only the set field
 * marked for writing) and written in one deferred pass.
 *
 * Project items carry contiguous order numbers 1..n ('IDXx'); insert,
 * delete and move write the renumbered items and wait for the answer, so
 * that a refused write is known: it answers 0, and the list stays as the
 * server holds it (the echoes of what was written update it).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELD_COM_PROJECT_OBJ;

// Fields of a bin item (KELD_COM_PROJECT_ITEM_FIELD_GET). Texts are
// length-prefixed (256 bytes of room), numbers u32, flags u8.
enum : uint32_t {
    KELD_ITEM_F_ID = 0,
    KELD_ITEM_F_TYPE = 1,
    KELD_ITEM_F_NAME = 2,
    KELD_ITEM_F_DATE = 3,           // CPT
    KELD_ITEM_F_DATE_TEXT = 4,      // "--not available--" for day 0
    KELD_ITEM_F_DURATION = 5,       // CPD, "n/a" when the table has none
    KELD_ITEM_F_DURATION_TEXT = 6,  // "n/a" likewise
    KELD_ITEM_F_NUMBER = 7,         // "n/a" likewise
    KELD_ITEM_F_DESCRIPTION = 8,    // "n/a" likewise
    KELD_ITEM_F_FROM = 9,           // clips
    KELD_ITEM_F_COLUMN = 10,        // 10 to 19: property columns
    KELD_ITEM_F_COLUMN_LAST = 19,
    KELD_ITEM_F_KIND = 20,          // clips 'KIND', markers 'TYPE'
    KELD_ITEM_F_PLACEHOLDER = 21,   // clips
    KELD_ITEM_F_MARKER_CLIP = 22,
    KELD_ITEM_F_MARKER_DATE = 23,
    KELD_ITEM_F_LINKED = 24,        // the link's own flag
    KELD_ITEM_F_OWNER = 25,         // projects
    KELD_ITEM_F_PRIT_HEADER = 26,   // project items: the record header
    KELD_ITEM_F_PRIT_ORDER = 27,
    KELD_ITEM_F_PRIT_ITEM_ID = 28,
    KELD_ITEM_F_PRIT_NAME = 29,
    KELD_ITEM_F_PRIT_CHANNEL = 30,
    KELD_ITEM_F_SUBCLIP = 31,       // clips
    KELD_ITEM_F_LOCKED = 32,        // clips and materials
    KELD_ITEM_F_SCHEDULED = 33,     // clips: their ingest item transcodes
    KELD_ITEM_F_DISPLAY = 34,       // the kind's display field
};

// The texts of missing values.
constexpr char KELD_ITEM_NOT_AVAILABLE[] = "n/a";
constexpr char KELD_ITEM_NO_DATE[] = "--not available--";

// index: a visible item. 1 with the value in buffer.
int32_t KELD_COM_PROJECT_ITEM_FIELD_GET(uint32_t id, uint32_t field, uint32_t index, void *buffer);
int32_t KELD_COM_PROJECT_ITEM_GET_DISPATTR(uint32_t id, uint32_t index, uint32_t *value);
int32_t KELD_COM_PROJECT_ITEM_SET_DISPATTR(uint32_t id, uint32_t index, uint32_t value);

// index: a project item. A clip field of an item whose clip has not
// arrived answers 1 and leaves the buffer as it was.
int32_t KELD_COM_PROJECT_PRIT_FIELD_GET(uint32_t id, uint32_t field, uint32_t index, void *buffer);
// Field 29 (a length-prefixed text) or 30 (a u32).
int32_t KELD_COM_PROJECT_PRIT_FIELD_SET(uint32_t id, uint32_t field, uint32_t index, const void *value);
// The clips inserted after order number `after` (0: first).
int32_t KELD_COM_PROJECT_PRIT_INSERT(uint32_t id, const uint32_t *clipIds, uint32_t count, uint32_t after);
int32_t KELD_COM_PROJECT_PRIT_DELETE(uint32_t id, const uint32_t *recordIds, uint32_t count);
// The items at the indexes move as one block, in their order, to just
// before the item at target (target = count: to the end). Indexes in any
// order, repeats counted once; one out of range answers 0.
int32_t KELD_COM_PROJECT_PRIT_MOVE(uint32_t id, const uint32_t *indexes, uint32_t count, uint32_t target);

// list 1 the visible items, 0 every link of the bin.
int32_t _KELD_COM_PROJECT_ITEM_FIELD_GET(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t field, uint32_t index,
                                         void *buffer);
// 1 when the thing of the link is there.
int32_t _KELD_COM_PROJECT_ITEM_EXISTS(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t index);
// The deferred write of the gathered display attributes.
void _KELD_COM_PROJECT_DISPLAY_WRITE(KELD_COM_PROJECT_OBJ *p);
