/*
 * mosv2.h -- the version 2 media object: the content base's clips as
 * newsroom objects, and the running orders of the story-container channel
 * with their stories recorded in a small base of its own.
 *
 * It creates no objects and answers no single-object requests; every
 * running-order message is answered at once. Clips whose 'FLAG' holds
 * KELD_MOS_2_CLIP_PUBLISHED are offered: as "UPDATED" for a listing (all
 * of them, appended to a list-mode answer or sent to every NCS), as "NEW"
 * when inserted, "UPDATED" when changed; any deleted clip is sent as
 * "DELETED" with its objID alone.
 *
 * "MOS DB" ('KLDM'), in the glue's folder "MOS":
 *   table   name             field   name             type        flags
 *   'MOSR'  "Running Orders" 'NAME'  "Name"           text 63     indexed
 *                            'ID  '  "ID"             text 63     indexed
 *   'MOSS'  "Stories"        'NAME'  "Name"           text 63     -
 *                            'ID  '  "ID"             text 63     indexed
 *                            'MOSR'  "Running Order"  relation    indexed
 * 'MOSS'.'MOSR' points to 'MOSR', shown by its 'NAME'; deleting a running
 * order deletes its stories with it. Ids and names are cut to 63
 * characters and compared exactly.
 *
 * Invariants:
 *  (1) the container list follows the 'MOSR' records: one container per
 *      record, made when a query of the 'MOSR' cursor completes or a record
 *      is inserted, disposed when the record's deletion echo comes back;
 *      nothing else makes or frees a container.
 *  (2) the base is written by this object alone: the stations only read
 *      it (its admission rule, gKELD_MOS_2_DB_RULE).
 *  (3) the running orders of an earlier run are deleted at start.
 *  (4) a database failure while recording a running order is logged and
 *      the NCS is answered "done" all the same: the base only mirrors
 *      what the driver holds.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/acmadmit.h"
#include "core/fsspec.h"
#include "core/memory.h"
#include "core/types.h"
#include "mos/mosglue.h"

struct CLS_CLIENT;
struct NTM_BASE;
struct NTM_CURS;
struct NTM_DESC;
struct MOS_OBJECT;
struct MOS_RUNNING_ORDER;
struct MOS_STORY;

constexpr uint32_t KELD_MOS_2_BASE_ID = CP_FOURCC("KLDM");
constexpr uint32_t KELD_MOS_2_RO_TABLE = CP_FOURCC("MOSR");
constexpr uint32_t KELD_MOS_2_STORY_TABLE = CP_FOURCC("MOSS");
constexpr uint32_t KELD_MOS_2_IMC_ID = CP_FOURCC("mmos");
// A clip with this bit in its 'FLAG' is published as an object.
constexpr uint32_t KELD_MOS_2_CLIP_PUBLISHED = 0x10;
// Objects: video, 50 units a second, the duration twice the clip's frames.
constexpr uint32_t KELD_MOS_2_OBJ_TB = 50;
// Characters an id or a name keeps in the base.
constexpr uint32_t KELD_MOS_2_TEXT_MAX = 63;

struct KELD_MOS_2_CONTAINER {
    LLD link;
    uint32_t recordId;          // of its 'MOSR' record
    uint8_t roID[64];           // length-prefixed, cut to 63
    uint8_t name[64];           // the roSlug, likewise
    NTM_CURS *stories;          // 'MOSS' records whose 'MOSR' is recordId
};

struct KELD_MOS_2 {
    KELD_MOS_GLUE *glue;
    CP_FSSPEC folder;           // the glue's "MOS"
    CLS_CLIENT *content;        // the pipe to the content module; null: it runs here
    NTM_BASE *base;             // "MOS DB"
    NTM_CURS *runningOrders;    // every 'MOSR' record
    NTM_CURS *clips;            // the content base's 'CLIP' table
    uint32_t listReplyId;       // of the list-mode listing running, 0 none
    uint32_t graphicsContainer; // the content module's answer to 'mcom' 6
    KELD_MOS_2_CONTAINER *containers;   // newest first
};

// The admission rule of "MOS DB": stations read both tables, never write.
extern const KELDACM_BASE_RULE gKELD_MOS_2_DB_RULE;

// Starts the object on the glue (its module's start): 1 running and
// registered with the glue, 0 failed (reported, nothing left behind).
int32_t _KELD_MOS_2_INIT(KELD_MOS_GLUE *glue);
// This media object's module (its start is _KELD_MOS_2_INIT).
extern const KELD_MOS_OBJECT_MODULE gcKELD_MOS_V2_OBJECT;
void _KELD_MOS_2_KILL(KELD_MOS_2 **record);
uint32_t _KELD_MOS_2_MEDIA_OBJECT_HOOK(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                       uintptr_t data, uintptr_t x, uintptr_t y, uintptr_t reference);
// The running object, or null (tests).
KELD_MOS_2 *_KELD_MOS_2_GET(void);

// "KELD2_OBJECT_0x" and the clip's record id in 8 upper-case hex digits,
// length-prefixed.
void _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(uint32_t recordId, uint8_t *objID);
// The object of a content 'CLIP' record in the layout of desc; status as given.
void _KELD_MOS_2_RECORD_TO_OBJECT(const NTM_DESC *desc, const uint8_t *record, uint32_t status, MOS_OBJECT *object);

// The base's records of running orders and stories; 1 done, 0 a database
// failure. A null roID or story: every container or story.
int32_t _KELD_MOS_2_DB_CONTAINER_ADD(KELD_MOS_2 *r, const MOS_RUNNING_ORDER *ro);
int32_t _KELD_MOS_2_DB_CONTAINER_DELETE(KELD_MOS_2 *r, const uint8_t *roID);
int32_t _KELD_MOS_2_DB_CONTAINER_STORY_ADD(KELD_MOS_2 *r, const MOS_RUNNING_ORDER *ro, const MOS_STORY *story);
int32_t _KELD_MOS_2_DB_CONTAINER_STORY_DELETE(KELD_MOS_2 *r, const MOS_RUNNING_ORDER *ro, const MOS_STORY *story);
