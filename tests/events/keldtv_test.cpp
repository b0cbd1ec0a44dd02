// The playout link's lines: tags read back only with their three ids, the
// status of a line's state words, a merge that keeps played lines and
// numbers new ones after them, an event removed deleting exactly its line,
// a clip without a number marked and replaced once it has one, two
// stations merged alike, and a change message whose count exceeds its
// bytes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/smpte.h"
#include "events/evmkeldtv.h"
#include "events/evmplst.h"

namespace keldtvtest {

// Feeds hand-built playout lines and playlist events to the merge and compares the lines and
// record ids it returns; tags, state words and messages are checked directly. Small builders make
// the input: event() gives a playlist entry, eventLine() and headerLine() make a tag and put it
// into a line through line(), and Numbers answers the merge's questions for clip numbers. The
// tests share this playlist id but no changing state, so their order does not matter. Where a test
// merges repeatedly, it copies a returned line, changes it as the playout system would, and passes
// it to the next call.
constexpr uint32_t kPlaylist = 0x00ABCDEF;

// Writes a length byte and then the characters, without a terminating zero, so out needs strlen(s)
// + 1 bytes and s may hold at most 255 characters.
void setPstr(uint8_t *out, const char *s)
{
    out[0] = uint8_t(std::strlen(s));
    std::memcpy(out + 1, s, out[0]);
}

// Takes the length from the byte at offset `at`, so whatever follows the text inside the field is
// not compared.
std::string pstrAt(const KELDEVM_KELDTV_LINE &l, uint32_t at)
{
    return std::string(reinterpret_cast<const char *>(l.data() + at + 1), l[at]);
}

// Every event gets the same in and out whatever its type, so a test can see which types carry them
// into their line: a clip's line has them, a rundown's out comes back as 0.
KELDEVM_PLST_EVENT event(uint32_t id, uint32_t type, uint32_t clip, const char *name, uint32_t project = 0)
{
    KELDEVM_PLST_EVENT e{};
    e.recordId = id;
    e.type = type;
    e.clip = clip;
    e.project = project;
    e.in = 5;
    e.out = 250;   // frames
    setPstr(e.name, name);
    setPstr(e.clipName, name);
    return e;
}

// Starts from an all-zero line, so the title, start time and flags are zero until a test sets
// them.
KELDEVM_KELDTV_LINE line(uint32_t record, const uint8_t *tag, uint32_t number, uint16_t state = 0, uint32_t clip = 0)
{
    KELDEVM_KELDTV_LINE l{};
    KELDEVM_KELDTV_SET_TEXT(l, KELDEVM_KELDTV_TAG, KELDEVM_KELDTV_TAG_SIZE, tag);
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_RECORD, record);
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_NUMBER, number);
    KELDEVM_KELDTV_SET_U16(l, KELDEVM_KELDTV_STATE, state);
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_CLIP, clip);
    return l;
}

// The item id in the tag is the project's when the event has one, otherwise the clip's: project
// 0x77 with clip 0x31 gives 00000077, project 0 with clip 0x21 gives 00000021.
KELDEVM_KELDTV_LINE eventLine(uint32_t record, const KELDEVM_PLST_EVENT &e, uint32_t number, uint16_t state = 0,
                              uint32_t clip = 0)
{
    // Exactly the longest tag: a length byte, "MOS=", three ids of eight digits and two
    // separators, 1 + 4 + 24 + 2 = 31.
    uint8_t tag[31];
    KELDEVM_KELDTV_TAG_MAKE(kPlaylist, e.project ? e.project : e.clip, e.recordId, false, tag);
    return line(record, tag, number, state, clip);
}

KELDEVM_KELDTV_LINE headerLine(uint32_t record, uint32_t number)
{
    uint8_t tag[31];
    KELDEVM_KELDTV_TAG_MAKE(kPlaylist, 0, 0, true, tag);
    return line(record, tag, number);
}

struct Numbers {
    std::map<uint32_t, uint32_t> of;
    // The returned function keeps a pointer to this object and must not outlive it. It looks into
    // the map when called, and a clip that is not there gives 0, which the merge takes as having
    // no number.
    KELDEVM_KELDTV_CLIP_NUMBER fn()
    {
        return [this](uint32_t clip) {
            auto it = of.find(clip);
            return it == of.end() ? 0u : it->second;
        };
    }
};

TEST(KeldtvTag, MadeAndReadBack)
{
    uint8_t tag[31];
    KELDEVM_KELDTV_TAG_MAKE(kPlaylist, 0x12, 0xFEDCBA98, false, tag);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(tag + 1), tag[0]), "MOS=00ABCDEF&00000012&FEDCBA98");
    KELDEVM_KELDTV_TAG_IDS ids;
    ASSERT_EQ(KELDEVM_KELDTV_TAG_PARSE(tag, &ids), 1);
    EXPECT_EQ(ids.playlist, kPlaylist);
    EXPECT_EQ(ids.item, 0x12u);
    EXPECT_EQ(ids.event, 0xFEDCBA98u);
    KELDEVM_KELDTV_TAG_MAKE(kPlaylist, 0, 0, true, tag);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(tag + 1), tag[0]), "MOS=00ABCDEF&unpacked");
    // The result tells the tags apart: 1 for an event's three ids, 2 for a header's, 0 for
    // anything else.
    EXPECT_EQ(KELDEVM_KELDTV_TAG_PARSE(tag, &ids), 2);
    // Only three ids of eight hexadecimal digits count.
    for (const char *bad : {"", "MOS=", "MOS=00ABCDEF&", "MOS=00ABCDEF&0000001&FEDCBA98", "MOS=00ABCDEG&00000012&FEDCBA98",
                            "MOS=00ABCDEF&00000012&FEDCBA9", "MOS=00ABCDEF-00000012&FEDCBA98", "mos=00ABCDEF&00000012&FEDCBA98"}) {
        uint8_t p[64];
        setPstr(p, bad);
        EXPECT_EQ(KELDEVM_KELDTV_TAG_PARSE(p, &ids), 0) << bad;
    }
}

TEST(KeldtvStatus, StateWordsToEventStatus)
{
    struct Case {
        uint16_t state, state2;
        int32_t status;
    };
    // A second word of 2 or 7 wins over the state: 9/7 gives 4 although 9/0 gives 3. With 0, 1 or
    // 8 there the state decides: 2 and 4 give 1, 3 and 5 to 7 give 2, 8 to 10 give 3, and 0, 1 and
    // 11 give 0.
    const Case cases[] = {{0, 2, 4}, {9, 7, 4}, {2, 0, 1}, {4, 1, 1},  {3, 0, 2},  {5, 0, 2}, {6, 8, 2},
                          {7, 0, 2}, {8, 0, 3}, {9, 0, 3}, {10, 0, 3}, {0, 0, 0}, {1, 0, 0}, {11, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(KELDEVM_KELDTV_EVENT_STATUS(c.state, c.state2), c.status) << c.state << "/" << c.state2;
}

TEST(KeldtvMerge, DoneLineKeptAndNewLinesNumberedAfterIt)
{
    Numbers n;
    n.of = {{0x21, 501}, {0x22, 502}, {0x23, 503}};
    const KELDEVM_PLST_EVENT a = event(0x101, KELDEVM_PLST_ETYPE_CLIP, 0x21, "alpha"),
                             b = event(0x102, KELDEVM_PLST_ETYPE_CLIP, 0x22, "beta"),
                             c = event(0x103, KELDEVM_PLST_ETYPE_CLIP, 0x23, "gamma");
    const std::vector<const KELDEVM_PLST_EVENT *> events = {&a, &b, &c};
    const KELDEVM_KELDTV_LINE h = headerLine(900, 10);
    // State 6 counts as done, so this line must not come back in the result, and the numbering
    // goes on from its 11 instead of the header's 10.
    KELDEVM_KELDTV_LINE played = eventLine(901, a, 11, 6, 501);
    CPT at{};
    at.hours = 20;
    at.day = 160000;
    // No other line gets a start time, so the hours and day found in c's new line below must come
    // from this one.
    KELDEVM_KELDTV_SET_TIME(played, KELDEVM_KELDTV_START, at);
    const KELDEVM_KELDTV_LINE bLine = eventLine(902, b, 12, 0, 502);
    // A foreign line ends the group; the line after it is not ours to touch.
    uint8_t other[32];
    setPstr(other, "MOS=00000001&00000002&00000003");
    const std::vector<KELDEVM_KELDTV_LINE> order = {h, played, bLine, line(903, other, 13), eventLine(904, c, 14)};
    KELDEVM_KELDTV_MERGE_RESULT r;
    KELDEVM_KELDTV_APPLY(kPlaylist, events, order, n.fn(), r);
    // No header (a line is done), the played line untouched, b rewritten, c new.
    ASSERT_EQ(r.update.size(), 2u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[0], KELDEVM_KELDTV_RECORD), 902u);
    // The played line's 11, plus b's place in the event list (1), plus 1 makes 13; c at place 2
    // gets 14.
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[0], KELDEVM_KELDTV_NUMBER), 11u + 1 + 1);
    EXPECT_EQ(pstrAt(r.update[0], KELDEVM_KELDTV_TITLE), "    beta");
    // Record 0 together with the insert flag marks a line the playout system does not have yet;
    // b's line keeps its record 902.
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[1], KELDEVM_KELDTV_RECORD), 0u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[1], KELDEVM_KELDTV_NUMBER), 11u + 2 + 1);
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[1], KELDEVM_KELDTV_CLIP), 503u);
    EXPECT_EQ(KELDEVM_KELDTV_U16(r.update[1], KELDEVM_KELDTV_LINE_FLAGS) & KELDEVM_KELDTV_F_INSERT,
              KELDEVM_KELDTV_F_INSERT);
    EXPECT_EQ(KELDEVM_KELDTV_U16(r.update[1], KELDEVM_KELDTV_MEDIA), 1);
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[1], KELDEVM_KELDTV_IN), SMPTE_FRAMES2TIME(5));
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[1], KELDEVM_KELDTV_OUT), SMPTE_FRAMES2TIME(250));
    EXPECT_EQ(CORE_GET_BE32(r.update[1].data() + KELDEVM_KELDTV_DURATION + 12), 250u);
    EXPECT_EQ(pstrAt(r.update[1], KELDEVM_KELDTV_TAG), "MOS=00ABCDEF&00000023&00000103");
    const CPT t = KELDEVM_KELDTV_TIME(r.update[1], KELDEVM_KELDTV_START);
    EXPECT_EQ(t.hours, 20);
    EXPECT_EQ(t.day, 160000);
    EXPECT_TRUE(r.deletions.empty());
}

TEST(KeldtvMerge, RemovedEventDeletesExactlyItsLine)
{
    Numbers n;
    n.of = {{0x21, 501}, {0x23, 503}};
    const KELDEVM_PLST_EVENT a = event(0x101, KELDEVM_PLST_ETYPE_CLIP, 0x21, "alpha"),
                             b = event(0x102, KELDEVM_PLST_ETYPE_CLIP, 0x22, "beta"),
                             c = event(0x103, KELDEVM_PLST_ETYPE_CLIP, 0x23, "gamma");
    const std::vector<KELDEVM_KELDTV_LINE> order = {headerLine(900, 10), eventLine(901, a, 11, 0, 501),
                                                    eventLine(902, b, 12), eventLine(903, c, 13, 0, 503)};
    KELDEVM_KELDTV_MERGE_RESULT r;
    KELDEVM_KELDTV_APPLY(kPlaylist, {&a, &c}, order, n.fn(), r);
    // Deletions name record ids, not event ids (b's is 0x102) or line numbers (b's is 12).
    EXPECT_EQ(r.deletions, std::vector<uint32_t>{902});
    ASSERT_EQ(r.update.size(), 3u);   // the header (nothing done), a, c
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[0], KELDEVM_KELDTV_RECORD), 900u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[2], KELDEVM_KELDTV_RECORD), 903u);
    // With no line done, counting starts from the header's 10: c is now at place 1 and moves from
    // 13 to 12, while its record stays 903.
    EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[2], KELDEVM_KELDTV_NUMBER), 10u + 1 + 1);
}

TEST(KeldtvMerge, ClipWithoutNumberMarkedThenReplaced)
{
    Numbers n;
    const KELDEVM_PLST_EVENT s = event(0x201, KELDEVM_PLST_ETYPE_STORY_ITEM, 0x31, "a story item with a long name", 0x77);
    KELDEVM_KELDTV_MERGE_RESULT r;
    KELDEVM_KELDTV_APPLY(kPlaylist, {&s}, {headerLine(900, 0)}, n.fn(), r);
    ASSERT_EQ(r.update.size(), 2u);
    const KELDEVM_KELDTV_LINE &first = r.update[1];
    const std::string title = pstrAt(first, KELDEVM_KELDTV_TITLE);
    // The mark and its padding take 8 characters, which leaves 23 of the name within the 31 the
    // title holds.
    EXPECT_EQ(title, std::string(" !      a story item with a lon"));
    EXPECT_EQ(title.size(), 31u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(first, KELDEVM_KELDTV_CLIP_FLAGS) & KELDEVM_KELDTV_F_NO_NUMBER,
              KELDEVM_KELDTV_F_NO_NUMBER);
    // The tag names the project and the event, not the clip number, so it stays the same when the
    // number arrives and the line can still be matched to its event.
    EXPECT_EQ(pstrAt(first, KELDEVM_KELDTV_TAG), "MOS=00ABCDEF&00000077&00000201");
    // The playout system has taken the line (id 950); now the clip has a number.
    KELDEVM_KELDTV_LINE taken = first;
    // A record id and cleared flags make the returned line look like one read back from the
    // station; the id is what the next merge has to delete.
    KELDEVM_KELDTV_SET_U32(taken, KELDEVM_KELDTV_RECORD, 950);
    KELDEVM_KELDTV_SET_U16(taken, KELDEVM_KELDTV_LINE_FLAGS, 0);
    n.of[0x31] = 777;
    KELDEVM_KELDTV_MERGE_RESULT again;
    KELDEVM_KELDTV_APPLY(kPlaylist, {&s}, {headerLine(900, 0), taken}, n.fn(), again);
    // A line made without a number is not updated in place: 950 goes and a line with record 0 and
    // clip 777 comes instead.
    EXPECT_EQ(again.deletions, std::vector<uint32_t>{950});
    ASSERT_EQ(again.update.size(), 2u);
    const KELDEVM_KELDTV_LINE &l = again.update[1];
    EXPECT_EQ(KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_RECORD), 0u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_CLIP), 777u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_CLIP_FLAGS) & KELDEVM_KELDTV_F_NO_NUMBER, 0u);
    EXPECT_EQ(pstrAt(l, KELDEVM_KELDTV_TITLE).substr(0, 8), "        ");
    // Unchanged on the next merge: rewritten in place, nothing deleted.
    KELDEVM_KELDTV_LINE kept = l;
    // Apart from the id and flags this is the line as returned, and its 777 still agrees with the
    // lookup, so record 951 stays.
    KELDEVM_KELDTV_SET_U32(kept, KELDEVM_KELDTV_RECORD, 951);
    KELDEVM_KELDTV_SET_U16(kept, KELDEVM_KELDTV_LINE_FLAGS, 0);
    KELDEVM_KELDTV_MERGE_RESULT third;
    KELDEVM_KELDTV_APPLY(kPlaylist, {&s}, {headerLine(900, 0), kept}, n.fn(), third);
    EXPECT_TRUE(third.deletions.empty());
    ASSERT_EQ(third.update.size(), 2u);
    EXPECT_EQ(KELDEVM_KELDTV_U32(third.update[1], KELDEVM_KELDTV_RECORD), 951u);
}

TEST(KeldtvMerge, TwoGroupsOfOnePlaylistBothMerged)
{
    // The same playlist on two stations: each order is merged alike.
    Numbers n;
    const KELDEVM_PLST_EVENT r1 = event(0x301, KELDEVM_PLST_ETYPE_RUNDOWN, 0, "the rundown");
    for (uint32_t station = 0; station < 2; ++station) {
        KELDEVM_KELDTV_MERGE_RESULT r;
        KELDEVM_KELDTV_APPLY(kPlaylist, {&r1}, {headerLine(800 + station, 5)}, n.fn(), r);
        ASSERT_EQ(r.update.size(), 2u);
        EXPECT_EQ(KELDEVM_KELDTV_U16(r.update[1], KELDEVM_KELDTV_MEDIA), 0);
        EXPECT_EQ(KELDEVM_KELDTV_U32(r.update[1], KELDEVM_KELDTV_OUT), 0u);
        EXPECT_EQ(pstrAt(r.update[1], KELDEVM_KELDTV_TITLE), "    the rundown");
    }
    // Without a header line of the playlist nothing is merged.
    KELDEVM_KELDTV_MERGE_RESULT none;
    // This line carries r1's own tag for the playlist, but a group begins only at a header line.
    KELDEVM_KELDTV_APPLY(kPlaylist, {&r1}, {eventLine(1, r1, 1)}, n.fn(), none);
    EXPECT_TRUE(none.update.empty());
    EXPECT_TRUE(none.deletions.empty());
}

TEST(KeldtvMessages, PayloadsAndTheCheckedChangeMessage)
{
    KELDEVM_KELDTV_LINE l{};
    KELDEVM_KELDTV_SET_U32(l, KELDEVM_KELDTV_RECORD, 7);
    // Both messages begin with two big-endian words, the id passed in and the count; the lines, or
    // record ids of 4 bytes each, follow without gaps.
    const std::vector<uint8_t> up = KELDEVM_KELDTV_UPDATE_MESSAGE(0x50, {l, l});
    ASSERT_EQ(up.size(), KELDEVM_KELDTV_HEADER_SIZE + 2 * KELDEVM_KELDTV_LINE_SIZE);
    EXPECT_EQ(CORE_GET_BE32(up.data()), 0x50u);
    EXPECT_EQ(CORE_GET_BE32(up.data() + 4), 2u);
    EXPECT_EQ(CORE_GET_BE32(up.data() + KELDEVM_KELDTV_HEADER_SIZE + KELDEVM_KELDTV_RECORD), 7u);
    const std::vector<uint8_t> del = KELDEVM_KELDTV_DELETE_MESSAGE(0x50, {3, 4});
    ASSERT_EQ(del.size(), KELDEVM_KELDTV_HEADER_SIZE + 8);
    EXPECT_EQ(CORE_GET_BE32(del.data() + KELDEVM_KELDTV_HEADER_SIZE + 4), 4u);

    constexpr uint32_t kRecord = 40;
    std::vector<uint8_t> m(KELDEVM_KELDTV_CHANGES_HEADER + 2 * kRecord, 0);
    CORE_PUT_BE32(m.data(), 0x51);
    uint32_t table = 0;
    std::vector<const uint8_t *> recs;
    // The buffer has room for two records of 40 bytes. A count of 3 would need 120 bytes where 80
    // follow the header, and 0xFFFFFFFF times 40 does not fit in 32 bits, so a product taken in 32
    // bits would be wrong.
    for (uint32_t count : {2u, 3u, 0xFFFFFFFFu}) {
        CORE_PUT_BE32(m.data() + 4, count);
        EXPECT_EQ(KELDEVM_KELDTV_CHANGES_PARSE(m.data(), uint32_t(m.size()), kRecord, &table, &recs), count == 2 ? 1 : 0)
            << count;
    }
    // The loop left the count at 0xFFFFFFFF, so it has to be put back before the results are
    // looked at.
    CORE_PUT_BE32(m.data() + 4, 2);
    ASSERT_EQ(KELDEVM_KELDTV_CHANGES_PARSE(m.data(), uint32_t(m.size()), kRecord, &table, &recs), 1);
    EXPECT_EQ(table, 0x51u);
    // The records are pointers into m, not copies, so m must not be resized while they are used.
    EXPECT_EQ(recs[1], m.data() + KELDEVM_KELDTV_CHANGES_HEADER + kRecord);
    // One byte short of the header is refused even though the count in the buffer is a good one.
    EXPECT_EQ(KELDEVM_KELDTV_CHANGES_PARSE(m.data(), KELDEVM_KELDTV_CHANGES_HEADER - 1, kRecord, &table, &recs), 0);
}

}  // namespace keldtvtest
