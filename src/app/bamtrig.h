/*
 * bamtrig.h -- the batch manager's script triggers: these objects of this
 * kind met this event on that target object. Every module that changes
 * content raises one; it travels as the bus event 3329 to every module of
 * this process and, through the server, to every other station, and the
 * batch manager's engine, where it runs, queues the scripts it matches.
 * Only the master station raises triggers; nothing is retried.
 *
 * KELDBAM_TRIGGER, 324 bytes of header and the n object ids, in the
 * sender's byte order (the bus marks it; a receiver of the other order
 * swaps it with KELDBAM_TRIGGER_SWIXEL):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    the first object id (a copy of the first id below)
 *   4      4    source kind: the objects' thing type ('clip', 'mate', ...)
 *   8      4    target id: the object the event happened on, or 0
 *   12     4    target kind ('dest', 'pbin', 'mcon', 'sorc', ...), or 0
 *   16     4    the event (KELDBAM_EVENT_*)
 *   20     4    client id of the station that caused it, 0 none
 *   24     4    object count n, at least 1
 *   28     4    user id of the user who caused it, 0 none
 *   44     8    run time, a CPT (four bytes, then the day); zero: none
 *   60     256  user name, length-prefixed; empty: none
 *   324    4n   the object ids, in the caller's order
 * Every other byte is zero.
 *
 * Drop targets: a destination of kind 12 (the u16 at 0 of 'DEST'.'DATA',
 * host order) whose word at 4 has bit 0 clear. The things sent there are
 * the trigger "Drop" with the target kind 'dest'.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <cstring>

struct CPT;
struct KELDACM_CLIENT_INFO;
struct NTM_CURS;

constexpr uint32_t KELDBAM_TRIGGER_HEADER_SIZE = 324;
enum : uint32_t {
    KELDBAM_TRIGGER_FIRST_ID = 0,
    KELDBAM_TRIGGER_SOURCE_KIND = 4,
    KELDBAM_TRIGGER_TARGET_ID = 8,
    KELDBAM_TRIGGER_TARGET_KIND = 12,
    KELDBAM_TRIGGER_EVENT = 16,
    KELDBAM_TRIGGER_CLIENT_ID = 20,
    KELDBAM_TRIGGER_COUNT = 24,
    KELDBAM_TRIGGER_USER_ID = 28,
    KELDBAM_TRIGGER_RUN_TIME = 44,
    KELDBAM_TRIGGER_RUN_DAY = 48,
    KELDBAM_TRIGGER_USER_NAME = 60,
    KELDBAM_TRIGGER_NAME_SIZE = 256,
};
// The events (the trigger table stores the same numbers).
enum : uint32_t {
    KELDBAM_EVENT_DROP = 0,
    KELDBAM_EVENT_DELETE = 1,
    KELDBAM_EVENT_MODIFY = 2,
    KELDBAM_EVENT_DELETE_F1 = 3,
    KELDBAM_EVENT_DROP_TOO = 4,   // sent and matched as a drop
    KELDBAM_EVENT_INGEST_CREATE = 5,
    KELDBAM_EVENT_INGEST_START = 6,
    KELDBAM_EVENT_INGEST_STOP = 7,
    KELDBAM_EVENT_MARK_IN = 8,
    KELDBAM_EVENT_MARK_OUT = 9,
};

// Raises the trigger of n objects (ids) of a kind: 1 when sent, and on a
// station that is not the master without sending; 0 for no ids. runTime
// and userName (length-prefixed) may be null.
int32_t KELDBAM_TRIGGER_THINGS2THING_EXT(const uint32_t *ids, uint32_t sourceKind, uint32_t n, uint32_t targetId,
                                         uint32_t targetKind, uint32_t event, const CPT *runTime, uint32_t clientId,
                                         uint32_t userId, const uint8_t *userName);
// The trigger of one object, without run time or user.
int32_t KELDBAM_TRIGGER_THING2THING(uint32_t id, uint32_t sourceKind, uint32_t targetId, uint32_t targetKind,
                                    uint32_t event, uint32_t clientId);
// A word of a record in this host's order, at one of the offsets above.
inline uint32_t KELDBAM_TRIGGER_GET(const void *record, uint32_t at)
{
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t *>(record) + at, sizeof v);
    return v;
}
// Another byte order, in place (its own inverse): the eight words at 0,
// the day and, when the record is longer than its header, the ids. 0 when
// the record is shorter than its header.
int32_t KELDBAM_TRIGGER_SWIXEL(void *record, uint32_t size);
// The send to a destination (the drop target, the XML interface): a drop
// by the user of info (may be null) at a date (null: now).
int32_t _KELDBAM_TRIGGER_SEND_TO(const uint32_t *things, uint32_t count, uint32_t kind, uint32_t target,
                                 uint32_t targetKind, const CPT *date, uint32_t clientId, uint32_t userId,
                                 KELDACM_CLIENT_INFO *info);

constexpr uint16_t KELD_UTIL_DEST_KIND_DROPTARGET = 12;
constexpr uint32_t KELD_UTIL_DEST_F_NOT_TARGET = 0x1;
constexpr uint32_t KELD_UTIL_THING_DEST = 0x64657374;   // 'dest'

// 1 when found record `index` of a cursor on 'DEST' is a drop target (its
// kind and flag, whoever may see it).
int32_t KELD_UTIL_DEST_IS_DROPTARGET(NTM_CURS *cursor, uint32_t index);
