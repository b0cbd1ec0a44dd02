/*
 * thingobj.h -- thing objects: one clip (with its component rows), one
 * material or one container of the content base, created or edited
 * straight through cursors on its tables ('CLIP', 'COME', 'MEDI', 'MCON'),
 * without a request to the content module.
 *
 * A new record is inserted at once with only its id and date; the setters
 * change the cursor's selection in memory and mark the group changed; save
 * writes every changed group back; cancel deletes what this object
 * inserted; replicate turns the object's records into new copies (a clip's
 * properties cloned to the copy, its name marked, its component rows
 * pointed at it). Kill never saves.
 *
 * The records of one table form one group: a run of rows in the selection
 * of the object's cursor on that table. A clip object has a clip group and
 * a component-row group (empty for a new clip); a material object a
 * material group; a container object a container group.
 *
 * Rights are the server's: every insert, modify, delete and new id of a
 * station goes through the database admission of the content base, which
 * refuses them without a proved, non-guest user. A refused save or cancel
 * answers 0 and keeps the flags, so that a second try can work.
 *
 * Invariants:
 *  (1) every live object is in gKELD_COM_OBJS (new ones at the front);
 *  (2) a group's rows are selection rows [firstRow, firstRow + rowCount)
 *      of its cursor; firstId is the record id of its first row;
 *  (3) insertedIds holds exactly the ids of the group's rows that this
 *      object inserted and has not deleted again (a replicate starts it
 *      afresh with the copies); the inserted flag is set while it is not
 *      empty.
 *
 * Main thread only. Calls wait for the base's answers.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/comrows.h"
#include "core/types.h"

struct NTM_CURS;
struct KELDACM_CLIENT_INFO;
struct KELD_COM_OBJ;

// Kinds of objects and of groups.
enum : uint32_t {
    KELD_COM_OBJ_CLIP = 1,
    KELD_COM_OBJ_MATERIAL = 2,
    KELD_COM_OBJ_ROWS = 3,   // a clip's component rows (groups only)
    KELD_COM_OBJ_CONTAINER = 4,
};

// The tables written: content/comrows.h.
constexpr uint32_t KELD_COM_THING_CLIP = CP_FOURCC("clip");   // the property server's thing type

// Resource list 3348: a new clip's name, a new container's name, the mark
// a replicated clip's name gets.
constexpr int16_t KELD_COM_OBJ_STR = 3348;
enum : int16_t { KELD_COM_OBJ_STR_CLIP_NAME = 1, KELD_COM_OBJ_STR_CONTAINER_NAME = 2, KELD_COM_OBJ_STR_COPY = 3 };
// The longest name a replicated clip gets.
constexpr uint32_t KELD_COM_OBJ_NAME_MAX = 63;

// Clip property selectors (get: 1-5, 15, 17, 18; set: below 22).
enum : uint32_t {
    KELD_COM_CLIP_NAME = 1, KELD_COM_CLIP_DURA = 2, KELD_COM_CLIP_OFFS = 3, KELD_COM_CLIP_DESC = 4,
    KELD_COM_CLIP_FLAG = 5, KELD_COM_CLIP_NUMB = 7, KELD_COM_CLIP_KIND = 8, KELD_COM_CLIP_SEEN = 14,
    KELD_COM_CLIP_MEDI = 15, KELD_COM_CLIP_FROM = 17, KELD_COM_CLIP_TO = 18, KELD_COM_CLIP_DATE = 21,
};
// Material property selectors (below 21).
enum : uint32_t {
    KELD_COM_MAT_NAME = 1, KELD_COM_MAT_DURA = 2, KELD_COM_MAT_OFFS = 3, KELD_COM_MAT_FLAV = 6,
    KELD_COM_MAT_KIND = 8, KELD_COM_MAT_FNAM = 9, KELD_COM_MAT_MCON = 13, KELD_COM_MAT_MSTA = 14,
    KELD_COM_MAT_MEDI = 15, KELD_COM_MAT_TRIM = 16, KELD_COM_MAT_SIZE = 20,
};
// Container property selectors (below 11).
enum : uint32_t {
    KELD_COM_CON_NAME = 1, KELD_COM_CON_DURA = 2, KELD_COM_CON_DESC = 4, KELD_COM_CON_FLAV = 6,
    KELD_COM_CON_KIND = 8, KELD_COM_CON_PATH = 9, KELD_COM_CON_LOCA = 10,
};

// One group of records of one table.
struct KELD_COM_THING_DATA {
    uint8_t present;     // the object has this group
    uint8_t cancelled;   // cancelled: never saved again
    uint8_t changed;
    uint8_t inserted;    // this object inserted rows of the group
    uint16_t firstRow, rowCount;
    uint32_t kind;       // KELD_COM_OBJ_*
    uint32_t firstId;
    NTM_CURS *curs;      // the object's cursor on the group's table
    KELD_COM_OBJ *object;
    std::vector<uint32_t> insertedIds;
};

struct KELD_COM_OBJ {
    KELD_COM_THING_DATA clip, material, rows, container;
    NTM_CURS *clipCurs, *materialCurs, *containerCurs, *rowsCurs;
    uint32_t kind;
    KELDACM_CLIENT_INFO *client;   // the creator's, may be null
    uint32_t owner1, owner2;       // the caller's
};

extern std::vector<KELD_COM_OBJ *> gKELD_COM_OBJS;

// A new object of a kind (1, 2, 4; any other kind has no records) on the
// client's content connection (null: the application's), for a new record
// (recordId 0) or an existing one; null when it cannot be made (reported).
KELD_COM_OBJ *KELD_COM_OBJ_NEW(KELDACM_CLIENT_INFO *client, uint32_t kind, uint32_t recordId, uint32_t unused,
                               uint32_t owner1, uint32_t owner2);
// The record id of the object's clip, material or container (0 none).
uint32_t KELD_COM_OBJ_GET_ID(const KELD_COM_OBJ *object);
// 1 when the selector is known and the field read into out (room for the
// field: 256 bytes holds any of them).
int32_t KELD_COM_OBJ_GET_CLIP_PROPERTY(const KELD_COM_OBJ *object, uint32_t selector, void *out);
// The setters: 1 when the field of the group's first row was set and the
// group marked changed; 0 for an unknown selector, a missing group or a
// missing required pointer.
int32_t KELD_COM_OBJ_SET_CLIP_PROPERTY(KELD_COM_OBJ *object, uint32_t selector, uint32_t value, const void *pointer);
int32_t KELD_COM_OBJ_SET_MATERIAL_PROPERTY(KELD_COM_OBJ *object, uint32_t selector, uint32_t value,
                                           const void *pointer);
int32_t KELD_COM_OBJ_SET_CONTAINER_PROPERTY(KELD_COM_OBJ *object, uint32_t selector, uint32_t value,
                                            const void *pointer);
// The component's row changed (track, material, size when non-zero;
// offset always), or a new row inserted at once; 0 without a row group or
// when the base refused the new row.
int32_t KELD_COM_OBJ_SET_COMPONENT_MATERIAL(KELD_COM_OBJ *object, uint32_t component, uint32_t track,
                                            uint32_t material, int32_t offset, uint32_t size);
// A clip's or material's date set to now: the server's time on a remote
// connection, else this machine's.
void KELD_COM_OBJ_TOUCH(KELD_COM_OBJ *object);
// Every changed group written back; option non-zero waits for the base's
// answer (KELD_COM_OBJ_SAVE waits). 0 when a write failed: that group
// stays changed.
int32_t KELD_COM_OBJ_SAVE_EXT(KELD_COM_OBJ *object, int32_t option);
int32_t KELD_COM_OBJ_SAVE(KELD_COM_OBJ *object);
// The records this object inserted deleted again; 0 when a delete failed
// (that group keeps its inserted rows).
int32_t KELD_COM_OBJ_CANCEL(KELD_COM_OBJ *object);
void KELD_COM_OBJ_KILL(KELD_COM_OBJ **object);
// The object's records made new records (clip only: only the clip group).
int32_t KELD_COM_OBJ_REPLICATE_EXT(KELD_COM_OBJ *object, int32_t clipOnly);
int32_t KELD_COM_OBJ_REPLICATE(KELD_COM_OBJ *object);

// name with mark appended, cut to max characters ending in three dots
// when longer (length-prefixed strings).
void _KELD_COM_OBJ_NAME_ADD(uint8_t *name, const uint8_t *mark, uint32_t max);
