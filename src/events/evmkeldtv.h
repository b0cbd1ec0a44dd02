/*
 * evmkeldtv.h -- the playout link of the scheduler's kind-1 servers: what
 * it writes into the running order of a station of the playout system and
 * how it reads it back.
 *
 * A running-order line carries a tag in its MEMO field that names the
 * playlist, the project (or the clip, for an event without project) and
 * the event, each in eight upper-case hexadecimal digits:
 *   "MOS=" playlist "&" project-or-clip "&" event      (30 characters)
 * The block's header line has "unpacked" after the first "&".
 *
 * Playout event record (KELDEVM_KELDTV_LINE_SIZE bytes, big-endian), the
 * fields read and written here; every other byte is the playout system's
 * and is kept as it came:
 *   OFFSET SIZE  FIELD
 *   0      32    title (NAME), length-prefixed, 31 characters at most
 *   32     100   tag (MEMO), length-prefixed, 99 characters at most
 *   132    8     start time (TCIN, CPT: h m s f u8, day s32)
 *   140    4     record id (0: a new line)
 *   144    8     scheduled time (SCHE, CPT)
 *   152    4     clip number at the playout system
 *   244    4     flags; 0x2: the playout system has no number for the clip
 *   248    2     flags; 0x2: line to be (re)inserted; 0x400: line done
 *   250    2     1: a line with media; 0: other
 *   252    2     line state (6 and above: played)
 *   254    2     second state word (previous clip number on a clip change)
 *   260    4     line number
 *   268    4     in point (packed time code)
 *   272    4     out point (packed time code)
 *   276    16    duration (CPD: f s m h u8, days u16, 6 reserved, count u32)
 *
 * Messages on the link (payloads big-endian):
 *   1   to     the station key, length-prefixed
 *   12  to     none
 *   2   from   station settings record: name at 0, u32 table id at 36
 *   11  from   u32 table id, u32 count n, 16 bytes, n records of the table
 *   30  to     56-byte header (u32 table id, u32 count n, 48 zero bytes),
 *              n playout event records
 *   31  from   answer to 30
 *   34  to     56-byte header as for 30, n u32 record ids
 *   35  from   answer to 34
 *
 * Main thread only; the functions here hold no state.
 */
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/cpt.h"

struct KELDEVM_PLST_EVENT;

constexpr uint32_t KELDEVM_KELDTV_LINE_SIZE = 424;
using KELDEVM_KELDTV_LINE = std::array<uint8_t, KELDEVM_KELDTV_LINE_SIZE>;

// Message types of the link.
enum : uint32_t {
    KELDEVM_KELDTV_MSG_STATION = 1,
    KELDEVM_KELDTV_MSG_STATION_INFO = 2,
    KELDEVM_KELDTV_MSG_CHANGES = 11,
    KELDEVM_KELDTV_MSG_NEXT = 12,
    KELDEVM_KELDTV_MSG_UPDATE = 30,
    KELDEVM_KELDTV_MSG_UPDATE_DONE = 31,
    KELDEVM_KELDTV_MSG_DELETE = 34,
    KELDEVM_KELDTV_MSG_DELETE_DONE = 35,
};
constexpr uint32_t KELDEVM_KELDTV_HEADER_SIZE = 56;
constexpr uint32_t KELDEVM_KELDTV_CHANGES_HEADER = 24;
constexpr uint32_t KELDEVM_KELDTV_STATION_TABLE_AT = 36;

// Offsets of the playout event record.
enum : uint32_t {
    KELDEVM_KELDTV_TITLE = 0,
    KELDEVM_KELDTV_TITLE_SIZE = 32,
    KELDEVM_KELDTV_TAG = 32,
    KELDEVM_KELDTV_TAG_SIZE = 100,
    KELDEVM_KELDTV_START = 132,
    KELDEVM_KELDTV_RECORD = 140,
    KELDEVM_KELDTV_SCHEDULED = 144,
    KELDEVM_KELDTV_CLIP = 152,
    KELDEVM_KELDTV_CLIP_FLAGS = 244,
    KELDEVM_KELDTV_LINE_FLAGS = 248,
    KELDEVM_KELDTV_MEDIA = 250,
    KELDEVM_KELDTV_STATE = 252,
    KELDEVM_KELDTV_STATE2 = 254,
    KELDEVM_KELDTV_NUMBER = 260,
    KELDEVM_KELDTV_IN = 268,
    KELDEVM_KELDTV_OUT = 272,
    KELDEVM_KELDTV_DURATION = 276,
};
constexpr uint32_t KELDEVM_KELDTV_F_NO_NUMBER = 0x2;   // flags at 244
constexpr uint16_t KELDEVM_KELDTV_F_INSERT = 0x2;      // flags at 248
constexpr uint16_t KELDEVM_KELDTV_F_DONE = 0x400;      // flags at 248
constexpr uint16_t KELDEVM_KELDTV_STATE_PLAYED = 6;
constexpr uint32_t KELDEVM_KELDTV_TAG_LENGTH = 30;

// What a tag names.
struct KELDEVM_KELDTV_TAG_IDS {
    uint32_t playlist;
    uint32_t item;    // project, or the clip of an event without project
    uint32_t event;
    uint8_t header;   // "unpacked": the block's header line
};

// The tag of an event line, or (header) of the block's header line, as a
// length-prefixed text (31 bytes).
void KELDEVM_KELDTV_TAG_MAKE(uint32_t playlist, uint32_t item, uint32_t event, bool header, uint8_t out[31]);
// The ids of a length-prefixed tag: 1 for an event line, 2 for a header
// line, 0 when it is neither (only eight hexadecimal digits count).
int32_t KELDEVM_KELDTV_TAG_PARSE(const uint8_t *pstr, KELDEVM_KELDTV_TAG_IDS *ids);

// The event status of a line's state words: 4 while the second state word
// is 2 to 7, else 1 for states 2 and 4, 2 for 3 and 5 to 7, 3 for 8 to 10,
// 0 otherwise.
int32_t KELDEVM_KELDTV_EVENT_STATUS(uint16_t state, uint16_t state2);

// Fields of a record.
uint32_t KELDEVM_KELDTV_U32(const KELDEVM_KELDTV_LINE &l, uint32_t at);
uint16_t KELDEVM_KELDTV_U16(const KELDEVM_KELDTV_LINE &l, uint32_t at);
void KELDEVM_KELDTV_SET_U32(KELDEVM_KELDTV_LINE &l, uint32_t at, uint32_t v);
void KELDEVM_KELDTV_SET_U16(KELDEVM_KELDTV_LINE &l, uint32_t at, uint16_t v);
CPT KELDEVM_KELDTV_TIME(const KELDEVM_KELDTV_LINE &l, uint32_t at);
void KELDEVM_KELDTV_SET_TIME(KELDEVM_KELDTV_LINE &l, uint32_t at, const CPT &t);
void KELDEVM_KELDTV_SET_DURATION(KELDEVM_KELDTV_LINE &l, uint32_t frames);
// A length-prefixed text put into its field, cut to the field.
void KELDEVM_KELDTV_SET_TEXT(KELDEVM_KELDTV_LINE &l, uint32_t at, uint32_t size, const uint8_t *pstr);

// The remote clip number of a clip (0: the playout system has none).
using KELDEVM_KELDTV_CLIP_NUMBER = std::function<uint32_t(uint32_t clip)>;

// A line filled from the event at position (from 0) of the playlist:
// title, clip number, line number and start time from the base.
void KELDEVM_KELDTV_FILL(KELDEVM_KELDTV_LINE &l, const KELDEVM_PLST_EVENT &e, uint32_t position,
                         uint32_t baseNumber, const CPT &baseTime, const KELDEVM_KELDTV_CLIP_NUMBER &number);

// What merging one group of a running order gives: the lines to send in
// an update (record id 0: inserted) and the record ids to delete.
struct KELDEVM_KELDTV_MERGE_RESULT {
    std::vector<KELDEVM_KELDTV_LINE> update;
    std::vector<uint32_t> deletions;
};
// Merges the playlist's events into a group: its header line and the
// event lines after it.
void KELDEVM_KELDTV_MERGE(uint32_t playlist, const std::vector<const KELDEVM_PLST_EVENT *> &events,
                          const KELDEVM_KELDTV_LINE &header, const std::vector<KELDEVM_KELDTV_LINE> &lines,
                          const KELDEVM_KELDTV_CLIP_NUMBER &number, KELDEVM_KELDTV_MERGE_RESULT &out);
// Merges the playlist into a station's whole running order (lines in the
// station cursor's order): every group of the playlist is merged, its
// results appended to out.
void KELDEVM_KELDTV_APPLY(uint32_t playlist, const std::vector<const KELDEVM_PLST_EVENT *> &events,
                          const std::vector<KELDEVM_KELDTV_LINE> &order, const KELDEVM_KELDTV_CLIP_NUMBER &number,
                          KELDEVM_KELDTV_MERGE_RESULT &out);

// Payloads of messages 30 and 34 for a station table.
std::vector<uint8_t> KELDEVM_KELDTV_UPDATE_MESSAGE(uint32_t table, const std::vector<KELDEVM_KELDTV_LINE> &lines);
std::vector<uint8_t> KELDEVM_KELDTV_DELETE_MESSAGE(uint32_t table, const std::vector<uint32_t> &ids);
// The table id and the records of a message 11, each recordSize bytes;
// 0 when the payload is shorter than its header or its count says more
// records than it holds.
int32_t KELDEVM_KELDTV_CHANGES_PARSE(const uint8_t *payload, uint32_t size, uint32_t recordSize, uint32_t *table,
                                     std::vector<const uint8_t *> *records);
