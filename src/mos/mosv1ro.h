/*
 * mosv1ro.h -- running orders of the version 1.x media object: one 'CSGM'
 * record per MOS running order in the playout server's base and one 'BLCK'
 * record per story and per item, kept in step with the NCS's messages; the
 * read-back when the link opens (and the rebuild in the driver), the
 * resynchronisation with the NCS, and the completion machine that answers
 * the NCS only once the database and the playout server have confirmed
 * every change.
 *
 * Running-order states (KELD_MOS_V1X_RO_*):
 *   1 its blocks are being fetched      5 being rebuilt from the NCS's roList
 *   2 unresolved during a resync        6 an NCS message is being carried out
 *   3 listed by the NCS during a resync 7 being removed (the NCS lost it)
 *   4 requested from the NCS (roReq)    8 idle
 *
 * Flags: the low nine bits are pending work (the completion machine waits
 * while any is set); 0x800 deletes the 'CSGM' record when all is done,
 * 0x100000 puts the running order on its station's playlist as one event,
 * 0x200000 removes its events from the playlist.
 *
 * Blocks ('BLCK'): for each story its story block, then one block per item
 * or, with committed stories, one "commited" block when the story's
 * committed object is one of this media object's. 'ORDR' counts from 1.
 *
 * Invariants:
 *  (1) a running order's pending insert / delete request id is non-zero
 *      exactly while its bit 0x10 or 0x80 / 0x20 or 0x40 is set.
 *  (2) the NCS is answered (MOS_RO_UPDATE_DONE) only from the completion
 *      machine, once per carried-out message, or by the request time-out.
 *  (3) a playlist request unanswered for 60 seconds is given up: its bits
 *      are cleared, the error flag is set and the NCS gets the time-out
 *      text, so that no running order waits for ever.
 *
 * Main thread only: every step goes on from a cursor hook, a completion
 * of the playout server (41) or the request delay's callback.
 */
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "mos/mosv1.h"

struct CP_ASYNC_REC;
struct NTM_CURS;
struct MOS_RO_DESC;
struct MOS_RUNNING_ORDER;
struct MOS_STORY;
struct KELD_MOS_V1X_PL_JOB;
struct KELD_MOS_V1X_SEQUENCE;

enum : uint32_t {
    KELD_MOS_V1X_RO_FETCHING = 1,
    KELD_MOS_V1X_RO_UNRESOLVED = 2,
    KELD_MOS_V1X_RO_LISTED = 3,
    KELD_MOS_V1X_RO_REQUESTED = 4,
    KELD_MOS_V1X_RO_REBUILDING = 5,
    KELD_MOS_V1X_RO_BUSY = 6,
    KELD_MOS_V1X_RO_REMOVING = 7,
    KELD_MOS_V1X_RO_IDLE = 8,
};

enum : uint32_t {
    KELD_MOS_V1X_RO_F_SEGMENT_MODIFY = 0x1,
    KELD_MOS_V1X_RO_F_BLOCKS_MODIFY = 0x2,
    KELD_MOS_V1X_RO_F_BLOCKS_DELETE = 0x4,
    KELD_MOS_V1X_RO_F_BLOCKS_INSERT = 0x8,
    KELD_MOS_V1X_RO_F_PL_RO_INSERT = 0x10,
    KELD_MOS_V1X_RO_F_PL_RO_DELETE = 0x20,
    KELD_MOS_V1X_RO_F_PL_JOBS_DELETE = 0x40,
    KELD_MOS_V1X_RO_F_PL_JOBS_INSERT = 0x80,
    KELD_MOS_V1X_RO_F_SEQUENCES = 0x100,
    KELD_MOS_V1X_RO_F_PENDING = 0x1FF,
    KELD_MOS_V1X_RO_F_DELETE_SEGMENT = 0x800,
    KELD_MOS_V1X_RO_F_PL_ADD = 0x100000,
    KELD_MOS_V1X_RO_F_PL_REMOVE = 0x200000,
};

// Fields of 'CSGM' and 'BLCK'.
constexpr uint32_t KELD_MOS_V1X_F_KIND = CP_FOURCC("KIND");
constexpr uint32_t KELD_MOS_V1X_F_STAT = CP_FOURCC("STAT");
constexpr uint32_t KELD_MOS_V1X_F_MOSI = CP_FOURCC("MOSI");
constexpr uint32_t KELD_MOS_V1X_F_TIME = CP_FOURCC("TIME");
constexpr uint32_t KELD_MOS_V1X_F_DURa = CP_FOURCC("DURa");
constexpr uint32_t KELD_MOS_V1X_F_RTAI = CP_FOURCC("RTAI");
constexpr uint32_t KELD_MOS_V1X_F_SEGM = CP_FOURCC("SEGM");
constexpr uint32_t KELD_MOS_V1X_F_MSid = CP_FOURCC("MSid");
constexpr uint32_t KELD_MOS_V1X_F_MSsl = CP_FOURCC("MSsl");
constexpr uint32_t KELD_MOS_V1X_F_MSii = CP_FOURCC("MSii");
constexpr uint32_t KELD_MOS_V1X_F_MSis = CP_FOURCC("MSis");
constexpr uint32_t KELD_MOS_V1X_F_MSst = CP_FOURCC("MSst");
constexpr uint32_t KELD_MOS_V1X_F_MSdu = CP_FOURCC("MSdu");
constexpr uint32_t KELD_MOS_V1X_F_MStr = CP_FOURCC("MStr");
constexpr uint32_t KELD_MOS_V1X_F_MSfl = CP_FOURCC("MSfl");
constexpr uint32_t KELD_MOS_V1X_F_MSnu = CP_FOURCC("MSnu");
constexpr uint32_t KELD_MOS_V1X_SEGMENT_KIND_MOS = 3;
// Cursor options of a running order's cursors and of 'CSGM'.
constexpr uint32_t KELD_MOS_V1X_CURS_RO = 0x81;
// A story-container running order without a start date starts on this day.
constexpr int32_t KELD_MOS_V1X_NO_DATE_DAY = 0x7FFFFFFF;
// Seconds a playlist request may go unanswered.
constexpr uint32_t KELD_MOS_V1X_PL_TIMEOUT_SECONDS = 60;
// The itemID of a committed story's block and event.
extern const uint8_t gKELD_MOS_V1X_COMMITED[];   // "commited", length-prefixed

struct KELD_MOS_V1X_RO {
    LLD link;
    KELD_MOS_V1X *record;
    uint32_t segmentId;                 // its 'CSGM' record
    uint8_t roID[129];
    uint32_t state;                     // KELD_MOS_V1X_RO_*
    uint32_t flags;                     // KELD_MOS_V1X_RO_F_*
    uint32_t replyId;                   // of the NCS message being carried out
    uint32_t deleteId;                  // pending playlist delete, 0 none
    uint32_t insertId;                  // pending playlist insert, 0 none
    uint8_t storyContainer;
    uint32_t triggerKind;               // MOS_TRIGGER_*
    KELD_MOS_V1X_STATION *station;
    KELD_MOS_V1X_PL_JOB *jobs;          // memory block
    uint16_t jobCount;
    KELD_MOS_V1X_SEQUENCE *sequences;
    uint16_t sequenceCount;
    NTM_CURS *blocks;                   // 'BLCK' records of the running order
    NTM_CURS *clips;                    // 'CLIP' for the playlist jobs
    NTM_CURS *comms;                    // 'COMM' for the playlist jobs
    uint32_t clipFetches;               // outstanding fetches of the jobs
    CP_ASYNC_REC *requestDelay;         // the 60-second wait for a 41
};

// The running orders and stations: their module's one descriptor, which
// the folder's registration puts in place (gKELD_MOS_V1X_RO).
extern const KELD_MOS_V1X_RO_MODULE gcKELD_MOS_V1X_RO_MODULE;
// The module's entry points.
uint32_t _KELD_MOS_V1x_RO_MESSAGE(KELD_MOS_V1X *r, uint32_t message, uintptr_t data, uintptr_t x, uintptr_t y);
void _KELD_MOS_V1x_RO_QUERY(KELD_MOS_V1X *r);
void _KELD_MOS_V1x_RO_REQUEST_DONE(KELD_MOS_V1X *r, uint32_t requestId);
void _KELD_MOS_V1x_RO_RESYNC(KELD_MOS_V1X *r);
void _KELD_MOS_V1x_RO_DISPOSE_ALL(KELD_MOS_V1X *r);

// 1 when running-order messages may go on; else 0 and the text.
int32_t _KELD_MOS_V1x_RO_CAN_MODIFY(KELD_MOS_V1X *r, uint8_t *statusText);
// By roID (ignoring case), else by 'CSGM' record id, else by pending
// request id; null when none.
KELD_MOS_V1X_RO *_KELD_MOS_V1x_RO_FIND(KELD_MOS_V1X *r, const uint8_t *roID, uint32_t segmentId,
                                       uint32_t requestId);
KELD_MOS_V1X_RO *_KELD_MOS_V1x_RO_CREATE(KELD_MOS_V1X *r, const uint8_t *roID, uint32_t segmentId,
                                         uint32_t stationTableId);
void _KELD_MOS_V1x_RO_DISPOSE(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro);
void _KELD_MOS_V1x_RO_MODIFY_TEST_DONE(KELD_MOS_V1X *r, KELD_MOS_V1X_RO *ro);
void _KELD_MOS_V1x_RO_SYNC_NEXT(KELD_MOS_V1X *r);
// A playlist request was sent for the running order: the 60-second wait
// starts (or goes on).
void _KELD_MOS_V1x_RO_REQUEST_SENT(KELD_MOS_V1X_RO *ro);

// Texts (length-prefixed, 129-byte buffers).
void _KELD_MOS_V1x_RO_STATUS_ERROR_TEXT(uint32_t state, uint8_t *text);

// The block walk of a driver running order: how many blocks, and block n
// (from 0) as story and item (item null: a story block; commited set: the
// story's "commited" block). 0 past the end.
uint32_t _KELD_MOS_V1x_RO_COUNT_EVENTS(const MOS_RUNNING_ORDER *ro, int32_t commit);
struct KELD_MOS_V1X_BLOCK {
    const MOS_STORY *story;
    const struct MOS_ITEM *item;
    uint8_t commited;
};
int32_t _KELD_MOS_V1x_RO_BLOCKS(const MOS_RUNNING_ORDER *ro, int32_t commit, KELD_MOS_V1X_BLOCK *blocks,
                                uint32_t count);
