// The marker server in the engine's process: loop markers kept one loop-in
// and one loop-out per clip, the field mask, deletes of missing markers,
// requests of the wrong size, and a sub-clip's markers following its in
// point. (The properties a new marker gets: commarksrv_remote_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "com_fixture.h"
#include "content/project.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comdb.h"
#include "engine/commarksrv.h"
#include "engine/comtrig.h"
#include "engine/engine.h"

namespace commarksrv_test {

constexpr uint32_t kBase = KELD_COM_BASE_ID;
constexpr uint32_t kMARK = CP_FOURCC("MARK");
constexpr uint32_t kClipF = CP_FOURCC("CLIP"), kDate = CP_FOURCC("DATE"), kFlag = CP_FOURCC("FLAG"),
                   kType = CP_FOURCC("TYPE");
constexpr uint32_t kIn = KELD_MARKER_LOOP_IN, kOut = KELD_MARKER_LOOP_OUT, kLoop = KELD_MARKER_TYPE_LOOP;
constexpr uint32_t kAll = 0xFFFFFFFFu;

uint32_t tc(uint8_t h, uint8_t m, uint8_t s, uint8_t f) { return uint32_t(h) << 24 | m << 16 | s << 8 | f; }

// One marker request's fields.
struct Mark {
    uint32_t mask = kAll, id = 0, clip = 0, time = 0, type = 0, subClip = 0, flags = 0;
    uint8_t low = 0;
    std::string remark = {}, creator = {};
};
Bytes payload(const Mark &m, const std::string &description = {})
{
    Bytes b(KELD_COM_MARKER_REQUEST_SIZE, 0);
    uint8_t *p = b.data();
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_MASK, m.mask);
    p[KELD_COM_MARKER_REQ_CREATOR] = uint8_t(m.creator.size());
    memcpy(p + KELD_COM_MARKER_REQ_CREATOR + 1, m.creator.data(), m.creator.size());
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_ID, m.id);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_CLIP, m.clip);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TC, m.time);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TYPE, m.type);
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_SUB_CLIP, m.subClip);
    p[KELD_COM_MARKER_REQ_LOW_FLAGS] = m.low;
    CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_FLAGS, m.flags);
    p[KELD_COM_MARKER_REQ_REMARK] = uint8_t(m.remark.size());
    memcpy(p + KELD_COM_MARKER_REQ_REMARK + 1, m.remark.data(), m.remark.size());
    if (!description.empty()) {
        CORE_PUT_BE32(p + KELD_COM_MARKER_REQ_TEXT_SIZE, uint32_t(description.size() + 1));
        b.insert(b.end(), description.begin(), description.end());
        b.push_back(0);
    }
    return b;
}

uint32_t gLastCode;
int gAnswers;
void heard(uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t)
{
    gLastCode = code;
    gAnswers++;
}

// A stored marker: "id:flags@time" of the clip's markers of a type, by id.
struct Stored {
    uint32_t id, flags, time;
    bool operator==(const Stored &) const = default;
};
void PrintTo(const Stored &s, std::ostream *os) { *os << s.id << ":" << std::hex << s.flags << "@" << s.time; }

struct MarkerServer : ComEngine {
    void SetUp() override
    {
        ComEngine::SetUp();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        KELDCOM_REGISTER();
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDown() override
    {
        ComEngine::TearDown();
        _KELD_COM_PROJECT_RESET();
        CP_RES_RESET();
    }
    void begin()
    {
        start();
        ASSERT_EQ(gKELD_COM_MARKER_SRV_IS_HERE, 1);
        pump();
        TEST_FILED_MESSAGES();
    }
    void pump()
    {
        NTM_BASE *b = gKELDCOM_ENG->base;
        for (int i = 0, quiet = 0; i < 20000 && quiet < 3; i++) {
            const bool busy = b->readJobs || b->writeJobs || !NTM_JOB_CUE_EMPTY(b);
            _NTM_JOB_IDLE_ALL(b);
            _CP_ASYNC_TASKS();
            quiet = busy ? 0 : quiet + 1;
        }
    }
    // Sends and runs the request to its end: the answer's code, 0 none;
    // -1 not taken.
    int64_t run(uint32_t code, const Bytes &p)
    {
        gAnswers = 0;
        gLastCode = 0;
        const int32_t taken =
            KELDACM_IMC_SEND(KELD_IMC_ID_MARKER, code, p.data(), uint32_t(p.size()), heard, 0, 0);
        pump();
        if (!taken) return -1;
        EXPECT_LE(gAnswers, 1);
        return gAnswers ? int64_t(gLastCode) : 0;
    }
    static std::vector<Stored> markers(uint32_t clip, uint32_t type)
    {
        std::vector<Stored> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, kMARK, nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            if (_KELD_COM_PROJECT_WORD(c, 0, kClipF, i) != clip || _KELD_COM_PROJECT_WORD(c, 0, kType, i) != type)
                continue;
            out.push_back({NTM_CURS_RECORD_GET_ID(c, 0, i), _KELD_COM_PROJECT_WORD(c, 0, kFlag, i),
                           _KELD_COM_PROJECT_WORD(c, 0, kDate, i)});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end(), [](const Stored &a, const Stored &b) { return a.id < b.id; });
        return out;
    }
    // A clip 9 with its loop-in 1 at 00:00:10:00 and loop-out 2 at 00:00:20:00.
    void loopPair()
    {
        ASSERT_EQ(run(KELD_COM_MARKER_ADD, payload({.id = 1, .clip = 9, .time = tc(0, 0, 10, 0), .type = kLoop,
                                                    .flags = kIn})), KELD_COM_MARKER_ADD + 1);
        ASSERT_EQ(run(KELD_COM_MARKER_ADD, payload({.id = 2, .clip = 9, .time = tc(0, 0, 20, 0), .type = kLoop,
                                                    .flags = kOut})), KELD_COM_MARKER_ADD + 1);
    }
};

// Loop markers: an add of a kind the clip has changes that marker; a
// loop-in moved to or past the loop-out leaves it alone among the clip's
// loop markers, before it both stay; a loop request of neither kind fails
// and changes nothing.
TEST_F(MarkerServer, ALoopInAndALoopOutPerClip)
{
    struct Case {
        const char *name;
        uint32_t code;
        Mark mark;
        int64_t answer;
        std::vector<Stored> after;
    };
    const uint32_t t10 = tc(0, 0, 10, 0), t15 = tc(0, 0, 15, 0), t20 = tc(0, 0, 20, 0), t25 = tc(0, 0, 25, 0);
    const Case cases[] = {
        {"quick-add of a loop-in changes the loop-in", KELD_COM_MARKER_QUICK_ADD,
         {.clip = 9, .time = t15, .type = kLoop, .flags = kIn}, 97, {{1, kIn, t15}, {2, kOut, t20}}},
        {"a loop-in before the loop-out keeps both", KELD_COM_MARKER_CHANGE,
         {.mask = KELD_COM_MARKER_F_TC, .id = 1, .clip = 9, .time = t15, .type = kLoop, .flags = kIn}, 77,
         {{1, kIn, t15}, {2, kOut, t20}}},
        {"a loop-in on the loop-out deletes it", KELD_COM_MARKER_CHANGE,
         {.mask = KELD_COM_MARKER_F_TC, .id = 1, .clip = 9, .time = t20, .type = kLoop, .flags = kIn}, 77,
         {{1, kIn, t20}}},
        {"an added loop-out before the loop-in deletes it", KELD_COM_MARKER_ADD,
         {.id = 3, .clip = 9, .time = t10, .type = kLoop, .flags = kOut}, 74, {{2, kOut, t10}}},
        {"a loop-in past the loop-out, added", KELD_COM_MARKER_ADD,
         {.id = 3, .clip = 9, .time = t25, .type = kLoop, .flags = kIn}, 74, {{1, kIn, t25}}},
        {"add of neither kind", KELD_COM_MARKER_ADD, {.id = 3, .clip = 9, .time = t25, .type = kLoop}, 75,
         {{1, kIn, t10}, {2, kOut, t20}}},
        {"change of neither kind", KELD_COM_MARKER_CHANGE, {.id = 1, .clip = 9, .time = t25, .type = kLoop}, 78,
         {{1, kIn, t10}, {2, kOut, t20}}},
        {"quick-add of neither kind", KELD_COM_MARKER_QUICK_ADD, {.clip = 9, .time = t25, .type = kLoop, .flags = 4},
         98, {{1, kIn, t10}, {2, kOut, t20}}},
        {"change of a missing loop marker", KELD_COM_MARKER_CHANGE,
         {.id = 7, .clip = 9, .time = t25, .type = kLoop, .flags = kIn}, 78, {{1, kIn, t10}, {2, kOut, t20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_NO_FATAL_FAILURE(loopPair());
        EXPECT_EQ(run(c.code, payload(c.mark)), c.answer);
        // An add of a kind the clip has changes that marker: no marker 3.
        EXPECT_EQ(markers(9, kLoop), c.after);
        TEST_FILED_MESSAGES();
    }
}

// Mask 32 changes only flag bits 0 to 2 (a rating of 5 at most); mask 128 only bits 3 and up; a
// change of a missing marker fails, a delete of one is answered 80.
TEST_F(MarkerServer, TheMaskSaysWhatChanges)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_EQ(run(KELD_COM_MARKER_ADD, payload({.id = 5, .clip = 9, .time = tc(0, 0, 1, 0), .type = 1, .flags = 0x4400,
                                                .low = 2})), 74);
    EXPECT_EQ(markers(9, 1), (std::vector<Stored>{{5, 0x4402, tc(0, 0, 1, 0)}}));
    EXPECT_EQ(run(KELD_COM_MARKER_CHANGE, payload({.mask = KELD_COM_MARKER_F_LOW_FLAGS, .id = 5, .clip = 3,
                                                   .time = tc(0, 0, 9, 0), .type = 1, .flags = 0x100, .low = 5})),
              77);
    EXPECT_EQ(markers(9, 1), (std::vector<Stored>{{5, 0x4405, tc(0, 0, 1, 0)}}));
    EXPECT_EQ(run(KELD_COM_MARKER_CHANGE, payload({.mask = KELD_COM_MARKER_F_FLAGS, .id = 5, .flags = 0x800})), 77);
    EXPECT_EQ(markers(9, 1), (std::vector<Stored>{{5, 0x805, tc(0, 0, 1, 0)}}));
    // The byte's other bits stay out of the flags; a rating over 5 is stored as 5.
    EXPECT_EQ(run(KELD_COM_MARKER_CHANGE, payload({.mask = KELD_COM_MARKER_F_LOW_FLAGS, .id = 5, .low = 0xFF})), 77);
    EXPECT_EQ(markers(9, 1), (std::vector<Stored>{{5, 0x805, tc(0, 0, 1, 0)}}));
    EXPECT_EQ(run(KELD_COM_MARKER_CHANGE, payload({.id = 6, .clip = 9})), 78);
    EXPECT_EQ(run(KELD_COM_MARKER_DELETE, payload({.id = 6})), 80);
    EXPECT_EQ(run(KELD_COM_MARKER_DELETE, payload({.id = 5})), 80);
    EXPECT_TRUE(markers(9, 1).empty());
    TEST_FILED_MESSAGES();
}

// Only requests of their exact size, and the four codes, are taken.
TEST_F(MarkerServer, WrongSizesAndCodesAreNotTaken)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    Bytes announced = payload({.clip = 9, .type = 1});
    CORE_PUT_BE32(announced.data() + KELD_COM_MARKER_REQ_TEXT_SIZE, 20);
    Bytes unterminated = payload({.clip = 9, .type = 1}, "abc");
    unterminated.back() = 'd';
    Bytes longer = payload({.id = 4, .clip = 9, .type = 1});
    longer.push_back(0);
    const struct {
        const char *name;
        uint32_t code;
        Bytes bytes;
    } cases[] = {
        {"96 announcing 20 bytes in 176", KELD_COM_MARKER_QUICK_ADD, announced},
        {"96 whose text has no zero", KELD_COM_MARKER_QUICK_ADD, unterminated},
        {"73 of 177 bytes", KELD_COM_MARKER_ADD, longer},
        {"79 of 175 bytes", KELD_COM_MARKER_DELETE, Bytes(175)},
        {"an unknown code", 74, payload({.id = 4, .clip = 9, .type = 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.code, c.bytes), -1);
    }
    TEST_FILED_MESSAGES();
    EXPECT_TRUE(markers(9, 1).empty());
    // The queue was not stopped.
    EXPECT_EQ(run(KELD_COM_MARKER_ADD, payload({.id = 4, .clip = 9, .type = 1})), 74);
    EXPECT_EQ(_KELD_COM_MARKER_SRV_JOB_COUNT(), 0u);
}

// A sub-clip's in point moved to frame 250 at 25 fps: each of its markers
// reads 00:00:10:00; markers of other sub-clips keep their time.
TEST_F(MarkerServer, ASubClipsMarkersFollowItsInPoint)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    for (uint32_t id : {21u, 22u, 23u}) {
        const uint32_t sub = id == 23 ? 31 : 30;
        ASSERT_EQ(run(KELD_COM_MARKER_ADD, payload({.id = id, .clip = 9, .time = tc(0, 0, 1, 0),
                                                    .type = KELD_MARKER_TYPE_SUB_CLIP, .subClip = sub})), 74);
    }
    KELD_COM_MARKER_SRV_SUB_CLIP_IN_CHANGED(30, 250);
    pump();
    EXPECT_EQ(markers(9, KELD_MARKER_TYPE_SUB_CLIP),
              (std::vector<Stored>{{21, 0, tc(0, 0, 10, 0)}, {22, 0, tc(0, 0, 10, 0)}, {23, 0, tc(0, 0, 1, 0)}}));
    TEST_FILED_MESSAGES();
}

// The same through the base's trigger, with the modules as the engine
// starts them: a sub-clip whose in point is written anew moves its
// markers; a clip not flagged as a sub-clip moves none.
TEST_F(MarkerServer, ASubClipsNewInPointReachesItsMarkersThroughTheTrigger)
{
    constexpr uint32_t kCLIP = CP_FOURCC("CLIP"), kFrom = CP_FOURCC("FROM");
    ASSERT_NO_FATAL_FAILURE(begin());
    for (const auto &[id, sub] : {std::pair{21u, 30u}, std::pair{23u, 31u}})
        ASSERT_EQ(run(KELD_COM_MARKER_ADD, payload({.id = id, .clip = 9, .time = tc(0, 0, 1, 0),
                                                    .type = KELD_MARKER_TYPE_SUB_CLIP, .subClip = sub})), 74);
    // Clip 30 a sub-clip, 31 not; both in at frame 0, then at 250.
    uint32_t ids[] = {30, 31};
    NTM_CURS *c = NTM_CURS_NEW(kBase, kCLIP, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 2, 0));
    for (uint32_t i = 0; i < 2; i++) {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, i, &ids[i], 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFlag, i, i ? 0 : KELDCOM_CLIP_F_SUB_CLIP);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFrom, i, 0);
    }
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    pump();
    c = NTM_CURS_NEW(kBase, kCLIP, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_TRUE(NTM_CURS_FETCH_BY_ID(c, ids, 2, 1, 0));
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 2u);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1));
    for (uint32_t i = 0; i < 2; i++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFrom, i, 250);
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    pump();
    EXPECT_EQ(markers(9, KELD_MARKER_TYPE_SUB_CLIP),
              (std::vector<Stored>{{21, 0, tc(0, 0, 10, 0)}, {23, 0, tc(0, 0, 1, 0)}}));
    TEST_FILED_MESSAGES();
}

// A request of the other byte order: the hook turns the eight words and
// nothing else (the time code and the texts are bytes).
TEST_F(MarkerServer, AForeignRequestHasItsWordsTurned)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    Bytes p = payload({.mask = 0x01020304, .id = 5, .clip = 9, .time = tc(1, 2, 3, 4), .type = 1, .subClip = 30,
                       .flags = 0x4400, .low = 2, .remark = "in", .creator = "Ann"},
                      "text");
    CORE_PUT_BE32(p.data() + KELD_COM_MARKER_REQ_CONTEXT, 0x0A0B0C0D);
    const Bytes sent = p;
    ASSERT_EQ(_KELD_COM_MARKER_SRV_IMC_HOOK(nullptr, KELD_COM_MARKER_QUICK_ADD, p.data(), uint32_t(p.size()), 0, 0,
                                            KELD_IMC_MODE_SWAP_REQUEST), 1);
    const uint32_t words[] = {0, 68, 72, 76, 92, 96, 104, 172};
    for (uint32_t at = 0; at < p.size(); at++) {
        const auto w = std::find_if(std::begin(words), std::end(words), [&](uint32_t s) { return at >= s && at < s + 4; });
        const uint32_t from = w == std::end(words) ? at : *w + 3 - (at - *w);
        EXPECT_EQ(p[at], sent[from]) << "byte " << at;
    }
}

}  // namespace commarksrv_test
