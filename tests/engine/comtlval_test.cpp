// Track validation on a local base: the merge of existing and changed
// contents in each mode, with and without ripple, as the track reads back,
// the clipboard block it answers, and undo of what it wrote.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/comtlval.h"
#include "keld_paths.h"
#include "tl_world.h"

namespace comtlval_test {

using namespace tlw;

// The validation a test asks for, run as the job of a move request.
struct Validation {
    std::vector<KELD_COM_TL_CHANGED> changed;
    int32_t ripple;
    uint32_t mode;
    int64_t referenceStart = -1, rangeDuration = -1;   // frames; -1 none
    bool cursor = false;   // the changed contents handed over in a cursor's selection
};
Validation gValidation;

int32_t validateStart(KELDACM_IMC_MSG *m, uint8_t *data, uint32_t, int32_t foreign, uint32_t transaction)
{
    KELD_COM_TL_JOB *job = KELD_COM_TL_SRV_JOB_NEW(KELD_COM_TL_JOB_MOVE, KELD_COM_TL_GET32(data, 24, foreign),
                                                   KELD_COM_TL_GET32(data, 28, foreign),
                                                   KELD_COM_TL_GET32(data, 32, foreign), m, transaction);
    if (!job) return 0;
    if (gValidation.referenceStart >= 0) {
        job->referenceStart = CPT_OF_FRAMES(uint32_t(gValidation.referenceStart));
        job->hasReferenceStart = 1;
    }
    if (gValidation.rangeDuration >= 0) {
        CPD_MAKE_FROM_FRAMES(&job->rangeDuration, uint32_t(gValidation.rangeDuration));
        job->hasRangeDuration = 1;
    }
    if (!gValidation.cursor) {
        KELD_COM_TL_SRV_VALIDATE(job, gValidation.changed, gValidation.ripple, gValidation.mode);
        return 1;
    }
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTC, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    NTM_CURS_SELECTION_CREATE(c, uint32_t(gValidation.changed.size()), 0);
    KELD_COM_TL_LAYOUT l;
    l.Init(&c->desc, {});
    for (uint32_t i = 0; i < gValidation.changed.size(); i++) {
        const KELD_COM_TL_CHANGED &k = gValidation.changed[i];
        uint8_t *r = _NTM_CURS_RECORD_AT(c, 1, i);
        KELD_COM_TL_RECORD_INIT(r, k.id, 0);
        l.SetWord(r, kTLTR, k.track);
        l.SetFrames(r, kOffset, k.start);
        l.SetFrames(r, kDuration, k.duration);
    }
    _KELD_COM_TL_SRV_VALIDATE_TRACKS(job, c, 1, gValidation.ripple, gValidation.mode);
    return 1;
}

struct TlValidation : World {
    ComOutcome &run(const Validation &v, uint32_t uid)
    {
        gValidation = v;
        starters[KELD_COM_TL_REQ_MOVE] = validateStart;
        ComOutcome &o = tl(KELD_COM_TL_REQ_MOVE, words(36, {{24, 9}, {28, uid}, {32, 6}}));
        drain();
        return o;
    }
};

constexpr uint32_t kPlace = KELD_COM_TL_MODE_PLACE, kCut = KELD_COM_TL_MODE_CUT, kCopy = KELD_COM_TL_MODE_COPY,
                   kDelete = KELD_COM_TL_MODE_DELETE, kSplit = KELD_COM_TL_MODE_SPLIT;

// What tlclip_check.py reads in a block file, line by line.
std::string decoded(const Bytes &block, const std::string &file)
{
    TEST_WRITE_FILE(file, block);
    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/engine/tlclip_check.py' '" + file + "' 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return "no python";
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, f)) out += line;
    pclose(f);
    return out;
}

// Track 1 holds A [80, 200) whose source starts at 10 (rate 2) and B
// [250, 300) at 0; the placed content P (id 900) is stored on the track
// already, a range content has id 0. Source offsets grow by the frames cut
// off times the rate.
TEST_F(TlValidation, TheMergeTrimsSplitsDeletesAndRipplesEachMode)
{
    struct Case {
        const char *what;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, float>> existing;   // id, start, duration, offset
        KELD_COM_TL_CHANGED changed;
        int32_t ripple;
        uint32_t mode;
        uint32_t answer;
        std::vector<Span> track;                   // after, P included
        std::vector<std::pair<uint32_t, Span>> block;   // entries: table, content span or source offset
    };
    const KELD_COM_TL_CHANGED placed{900, 1, 100, 50}, range{0, 1, 100, 50};
    const auto A = std::make_tuple(1u, 80u, 120u, 10.0f), B = std::make_tuple(2u, 250u, 50u, 0.0f);
    const Span p{100, 50, 0};
    const Case cases[] = {
        {"place inside: both ends stay", {A}, placed, 0, kPlace, KELD_COM_TL_DONE,
         {{80, 20, 10}, p, {150, 50, 150}}, {}},
        {"place over a short one: it goes", {{3, 120, 20, 4.0f}}, placed, 0, kPlace, KELD_COM_TL_DONE, {p}, {}},
        {"place after one that ends at its start", {{4, 50, 50, 0.0f}}, placed, 0, kPlace, KELD_COM_TL_DONE,
         {{50, 50, 0}, p}, {}},
        {"place over a head", {{5, 120, 80, 0.0f}}, placed, 0, kPlace, KELD_COM_TL_DONE, {p, {150, 50, 60}}, {}},
        {"cut", {A, B}, range, 0, kCut, KELD_COM_TL_DONE_CLIPBOARD, {{80, 20, 10}, {150, 50, 150}, {250, 50, 0}},
         {{kTLTM, {0, 0, 50}}, {kTLTC, {100, 50, 0}}}},
        {"cut with ripple closes the gap", {A, B}, range, 1, kCut, KELD_COM_TL_DONE_CLIPBOARD,
         {{80, 20, 10}, {100, 50, 150}, {200, 50, 0}}, {{kTLTM, {0, 0, 50}}, {kTLTC, {100, 50, 0}}}},
        {"cut of a whole content", {{3, 120, 20, 4.0f}}, range, 0, kCut, KELD_COM_TL_DONE_CLIPBOARD, {},
         {{kTLTM, {0, 0, 4}}, {kTLTC, {120, 20, 0}}}},
        {"copy changes nothing", {A, B}, range, 0, kCopy, KELD_COM_TL_DONE_CLIPBOARD,
         {{80, 120, 10}, {250, 50, 0}}, {{kTLTM, {0, 0, 50}}, {kTLTC, {100, 50, 0}}}},
        {"copy ignores ripple", {A, B}, range, 1, kCopy, KELD_COM_TL_DONE_CLIPBOARD,
         {{80, 120, 10}, {250, 50, 0}}, {{kTLTM, {0, 0, 50}}, {kTLTC, {100, 50, 0}}}},
        {"delete with ripple", {A, B}, range, 1, kDelete, KELD_COM_TL_DONE,
         {{80, 20, 10}, {100, 50, 150}, {200, 50, 0}}, {}},
        {"split", {A}, range, 0, kSplit, KELD_COM_TL_DONE, {{80, 20, 10}, {100, 50, 50}, {150, 50, 150}}, {}},
        {"insert ripple", {A, B}, {0, 1, 100, 30}, 1, kPlace, KELD_COM_TL_DONE,
         {{80, 20, 10}, {130, 100, 50}, {280, 50, 0}}, {}},
        {"another track is left alone", {A}, {0, 2, 100, 50}, 1, kCut, KELD_COM_TL_DONE, {{80, 120, 10}}, {}},
    };
    uint32_t uid = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(serve());
        for (const auto &[id, s, d, o] : c.existing) content(id, 1, s, d, o);
        if (c.changed.id) content(c.changed.id, 1, c.changed.start, c.changed.duration, 0.0f);
        const std::vector<Span> before = spans(1);
        ComOutcome &o = run({{c.changed}, c.ripple, c.mode}, ++uid);
        EXPECT_EQ(o.answers, 1);
        EXPECT_EQ(o.code, c.answer);
        ASSERT_GE(o.data.size(), KELD_COM_TL_COMPLETION_SIZE);
        EXPECT_EQ(CORE_GET_BE32(o.data.data()), uid);
        EXPECT_EQ(spans(1), c.track);
        EXPECT_EQ(records(kTLTM).size(), records(kTLTC).size());   // no source without its content
        const Bytes block(o.data.begin() + KELD_COM_TL_COMPLETION_SIZE, o.data.end());
        const std::vector<Entry> entries = entriesOf(block);
        EXPECT_EQ(entries.size(), block.empty() ? 0 : CORE_GET_BE32(block.data()));
        ASSERT_EQ(entries.size(), c.block.size());
        for (size_t i = 0; i < entries.size(); i++) {
            EXPECT_EQ(entries[i].table, c.block[i].first) << i;
            const Span &want = c.block[i].second;
            if (entries[i].table == kTLTM) {
                EXPECT_EQ(real(kTLTM, entries[i].image, kOffset), want.sourceOffset) << i;
            } else {
                EXPECT_EQ(frames(kTLTC, entries[i].image, kOffset), want.start) << i;
                EXPECT_EQ(frames(kTLTC, entries[i].image, kDuration), want.duration) << i;
                // Its source is the entry before it.
                EXPECT_EQ(word(kTLTC, entries[i].image, kTLTM), NTM_GET<uint32_t>(entries[i - 1].image.data()));
            }
            EXPECT_EQ(NTM_GET<uint32_t>(entries[i].image.data() + 4) & KELD_COM_TL_MARKS, 0u) << i;
        }
        // Undo brings the track back as it was.
        starters[KELD_COM_TL_REQ_UNDO] = KELD_COM_TL_SRV_UNDO;
        ComOutcome &undo = tl(KELD_COM_TL_REQ_UNDO, undoRequest(uid, 6));
        drain();
        if (c.mode != kCopy && c.track != before) {
            EXPECT_EQ(undo.code, KELD_COM_TL_DONE);
        }
        EXPECT_EQ(spans(1), before);
        EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
        KELD_COM_TL_SRV_KILL();
        KELDCOM_KILL();
        TearDown();
        SetUp();
    }
}

TEST_F(TlValidation, PiecesOfOneGroupFormNewGroupsPerSlot)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    // Video and audio of one clip (group 5) on tracks 1 and 2, and an
    // ungrouped content on track 3; a split across all three.
    content(1, 1, 80, 120, 0.0f, 5);
    content(2, 2, 80, 120, 0.0f, 5);
    content(3, 3, 80, 120, 0.0f, 0);
    const uint32_t next = gKELD_COM_TL_SRV_GROUP_ID;
    // Handed over as a cursor's selection, as the edits hold them.
    ComOutcome &o = run({{{0, 1, 100, 50}, {0, 2, 100, 50}, {0, 3, 100, 50}}, 0, kSplit, -1, -1, true}, 1);
    EXPECT_EQ(o.code, KELD_COM_TL_DONE);
    for (uint32_t track : {1u, 2u}) {
        SCOPED_TRACE(track);
        const std::vector<Span> s = spans(track);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].group, 5u);   // the rest of the old content keeps its group
        EXPECT_EQ(s[2].group, next);        // slot 0: beside the changed range
        EXPECT_EQ(s[1].group, next + 1);    // slot 1: its middle
    }
    for (const Span &s : spans(3)) EXPECT_EQ(s.group, 0u);
    EXPECT_EQ(gKELD_COM_TL_SRV_GROUP_ID, next + 2);
}

TEST_F(TlValidation, NoChangeAnswersAtOnceAndAMissingSourceFailsTheJob)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    ComOutcome &none = run({{}, 0, kPlace}, 1);
    EXPECT_EQ(none.code, KELD_COM_TL_DONE);
    // A content whose source is gone cannot be trimmed: the job answers its
    // failure after writing back what it changed, here A's trim.
    content(1, 1, 0, 60, 0.0f);
    put(kTLTC, 2, {W(kTLTR, 1), W(kTLTM, 4711), F(kOffset, 100), F(kDuration, 100), R(kRate, 1.0f)});
    const std::vector<Span> before = spans(1);
    ComOutcome &o = run({{{0, 1, 50, 60}}, 0, kDelete}, 2);
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.code, KELD_COM_TL_REQ_MOVE + 1);
    EXPECT_EQ(spans(1), before);
    EXPECT_EQ(KELD_COM_TL_SRV_JOB_FIND(2, 6), nullptr);
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    TEST_FILED_MESSAGES();
}

// The block of a cut, as a reader that knows only its layout sees it:
// the range from the job, the source before its content, marks cleared.
TEST_F(TlValidation, ACutsBlockReadsByItsLayoutAlone)
{
    ASSERT_NO_FATAL_FAILURE(serve());
    content(1, 1, 80, 120, 10.0f);
    ComOutcome &o = run({{{0, 1, 100, 50}}, 0, kCut, 100, 50}, 1);
    ASSERT_EQ(o.code, KELD_COM_TL_DONE_CLIPBOARD);
    const Bytes block(o.data.begin() + KELD_COM_TL_COMPLETION_SIZE, o.data.end());
    const std::vector<Entry> e = entriesOf(block);
    ASSERT_EQ(e.size(), 2u);
    const uint32_t source = NTM_GET<uint32_t>(e[0].image.data()), piece = NTM_GET<uint32_t>(e[1].image.data());
    char want[512];
    snprintf(want, sizeof want,
             "count 2 start 00:00:04:00 day 0 present 1 duration 50 present 1\n"
             "TLTM id %u flags 0 clip 77 component 0 offset 50\n"
             "TLTC id %u flags 0 track 1 source %u start 100 duration 50 name  group %u rate 2\n",
             source, piece, source, word(kTLTC, e[1].image, kGroup));
    EXPECT_EQ(decoded(block, TEST_TEMP_DIR("tlclip") + "/block"), want);
}

}  // namespace comtlval_test
