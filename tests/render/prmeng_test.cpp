// The render manager's engine in this process: the to-do queue on the
// driven clock, the set-up through codes 3 and 4 and across a restart,
// the format list, a proxy now, the field texts and a render job the
// queue cannot take.
#include "prm_engine.h"

#include "db/fieldtext.h"
#include "db/hooks.h"

namespace {

using namespace prm_eng;

// The 'DATE' of every 'TODO' row and the rows' clips.
struct TodoRows {
    std::vector<uint32_t> clips;
    std::vector<CPT> dates;
};
// Reads the whole table through a cursor of its own, so it shows what is stored and not what the
// engine holds in memory. A table without rows, a cursor that cannot be made and a failed query
// all give two empty lists.
TodoRows todoRows()
{
    TodoRows r;
    NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_TODO, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    if (!c) return r;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (NTM_CURS_QUERY(c, q, 1))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            // Both values start at zero, so a read that stores nothing shows up as clip 0 and not
            // as the previous row's value.
            uint32_t clip = 0;
            CPT when{};
            NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_CLIP, i, &clip, sizeof clip);
            NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_DATE, i, &when, sizeof when);
            r.clips.push_back(clip);
            r.dates.push_back(when);
        }
    // The query was built on the cursor's descriptor, so it is released before the cursor.
    NTM_QUERY_DISPOSE(&q);
    NTM_CURS_DISPOSE(&c);
    return r;
}

// The clips in the order their generations were begun, refused ones included. A clip tried twice
// appears twice, which is how the tests see a retry.
std::vector<uint32_t> startedClips()
{
    std::vector<uint32_t> v;
    for (const Generation &g : gStarted) v.push_back(g.clip);
    return v;
}

using PrmTodo = PrmEngine;

TEST_F(PrmTodo, ThreeClipsFallDueTogetherOnTheFirstIdlePastDeadlineAndDate)
{
    ASSERT_NO_FATAL_FAILURE(start());
    advance(10.5);
    once();   // the first pass after start: nothing queued
    // After the ids come the container, the flags, the delay in seconds and the format. Here only
    // the delay is set, to 3 s.
    const Answer a = ask(KELDPRM_MSG_CREATE_PROXIES, createRequest({11, 12, 13}, 0, 0, 3, 0));
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_CREATE_PROXIES));
    EXPECT_TRUE(a.last().empty());
    const TodoRows rows = todoRows();
    ASSERT_EQ(rows.clips, (std::vector<uint32_t>{11, 12, 13}));
    // All rows of one request must carry the same date to the byte; otherwise a pass could fall
    // between them and start only some of the clips.
    EXPECT_EQ(memcmp(&rows.dates[0], &rows.dates[1], sizeof(CPT)), 0);
    EXPECT_EQ(memcmp(&rows.dates[0], &rows.dates[2], sizeof(CPT)), 0);
    // The deadline is 30 ticks ahead: a pass then finds the rows not yet due.
    once();
    EXPECT_TRUE(gStarted.empty());
    // Counted from the start, the request came at 10.5 s and its rows are dated 13.5 s. This pass
    // at 11.1 s is beyond the deadline, so it really looks at the table, finds nothing due and
    // puts the next pass at 16.1 s. The steps below stop at 14.1 s, where the rows are due but no
    // pass is, and at 16.1 s, where both hold.
    advance(0.6);
    once();
    EXPECT_TRUE(gStarted.empty()) << "written 3 s ahead";
    // Due now, but the next pass is 5 s after the last.
    advance(3);
    once();
    EXPECT_TRUE(gStarted.empty());
    advance(2);
    once();
    EXPECT_EQ(startedClips(), (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_TRUE(todoRows().clips.empty()) << "started rows go";
}

TEST_F(PrmTodo, ADelayOfZeroIsOneSecond)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ask(KELDPRM_MSG_CREATE_PROXIES, createRequest({21}, 0, 0, 0, 0));
    // 0.6 s is beyond the 30 tick deadline but short of one second. A delay taken literally as 0
    // would have clip 21 started by this pass.
    advance(0.6);
    once();
    EXPECT_TRUE(gStarted.empty()) << "not yet due";
    advance(5);
    once();
    EXPECT_EQ(startedClips(), (std::vector<uint32_t>{21}));
}

TEST_F(PrmTodo, MaterialsAContainerByDefaultAndARefusedGenerationThatStays)
{
    // The pair says that material 500 belongs to clip 77. Material 501 is left out on purpose, so
    // that its lookup finds no clip.
    ASSERT_NO_FATAL_FAILURE(contentWith({{500, 77}}));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(ask(KELDPRM_MSG_SETUP_SET, setupBytes(30, 0, 42)).code(), uint32_t(KELDPRM_MSG_SETUP_SET));
    // The generation's answer for each clip: 0 refuses it, 1 takes it. Only clip 99 is refused.
    gAnswer = [](uint32_t clip) { return clip == 99 ? 0 : 1; };
    ask(KELDPRM_MSG_CREATE_PROXIES, createRequest({500, 501}, 0, KELDPRM_CREATE_F_MATERIALS, 1, 7));
    // This request names container 8, while the one before passes 0 and so falls back to the
    // set-up's container 42. Both have a delay of 1 s and are due in the same pass.
    ask(KELDPRM_MSG_CREATE_PROXIES, createRequest({99}, 8, 0, 1, 0));
    advance(1.5);
    once();
    // Material 500 is clip 77 into the default container; 501 belongs to no
    // clip and goes without a generation; clip 99 was refused and stays.
    ASSERT_EQ(startedClips(), (std::vector<uint32_t>{77, 99}));
    EXPECT_EQ(gStarted[0].container, 42u);
    EXPECT_EQ(gStarted[0].format, 7u);
    // A queued row has no requester waiting, so the generation gets no reply handle. A proxy asked
    // for at once does get one.
    EXPECT_EQ(gStarted[0].reply, nullptr);
    EXPECT_EQ(gStarted[0].priority, 0);
    EXPECT_EQ(gStarted[1].container, 8u);
    // The row of 501 is gone although nothing was started for it. Only a refusal by the generation
    // keeps a row for another try.
    EXPECT_EQ(todoRows().clips, (std::vector<uint32_t>{99}));
    // Tried again 5 s later.
    gAnswer = nullptr;
    // Just over the 5 s between passes. With gAnswer cleared the generation takes the clip, and
    // its row goes.
    advance(5.1);
    once();
    EXPECT_EQ(startedClips(), (std::vector<uint32_t>{77, 99, 99}));
    EXPECT_TRUE(todoRows().clips.empty());
}

TEST_F(PrmTodo, IdsBeyondThePayloadAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<uint8_t> b = createRequest({1, 2}, 0, 0, 1, 0);
    // The count is the first word of the request. It now claims three ids while the payload holds
    // two, so a reader that believed it would run four bytes past the end.
    CORE_PUT_BE32(&b[0], 3);
    Answer a;
    EXPECT_FALSE(send(KELDPRM_MSG_CREATE_PROXIES, b, &a)) << "not taken";
    // The request is refused as a whole: the two ids that are really there are not queued either.
    EXPECT_TRUE(todoRows().clips.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("ids beyond the payload"), std::string::npos);
}

using PrmSetup = PrmEngine;

TEST_F(PrmSetup, ChunkLengthZeroStartsAtThirtyAndANewSetUpSurvivesARestart)
{
    // A file whose chunk length is 0.
    CP_FSSPEC prm{};
    ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("PRM"), &prm, 1));
    const std::vector<uint8_t> old = setupBytes(0, 0, 5);
    // The file has to be in place before start(), as the engine takes its set-up from there when
    // it starts.
    ASSERT_TRUE(FT_PREFS_WRITE(old.data(), old.size(), TEST_PSTR("PRM Setup"), nullptr, 0, &prm));
    ASSERT_NO_FATAL_FAILURE(start());
    Answer a = ask(KELDPRM_MSG_SETUP_GET);
    ASSERT_EQ(a.code(), uint32_t(KELDPRM_MSG_SETUP_GET));
    ASSERT_EQ(a.last().size(), KELD_PRM_SETUP_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&a.last()[offsetof(KELD_PRM_SETUP, chunkSeconds)]), 30u);
    EXPECT_EQ(CORE_GET_BE32(&a.last()[offsetof(KELD_PRM_SETUP, container)]), 5u);
    // 11548 bytes are taken at once; 11547 change nothing and are answered 0.
    struct Case {
        // The length sent, and the chunk length expected afterwards, which is not necessarily the
        // one sent.
        size_t size;
        uint32_t chunk;
    };
    for (const Case c : {Case{KELD_PRM_SETUP_SIZE, 45}, Case{KELD_PRM_SETUP_SIZE - 1, 45}}) {
        // The short payload carries 60 and not 45. If it were taken in spite of its length, the
        // next read would show 60; 45 proves that the earlier set-up still stands.
        std::vector<uint8_t> s = setupBytes(c.size == KELD_PRM_SETUP_SIZE ? 45 : 60, 0, 6);
        s.resize(c.size);
        EXPECT_EQ(ask(KELDPRM_MSG_SETUP_SET, s).code(), uint32_t(KELDPRM_MSG_SETUP_SET)) << "answered without a payload";
        a = ask(KELDPRM_MSG_SETUP_GET);
        ASSERT_EQ(a.last().size(), KELD_PRM_SETUP_SIZE);
        EXPECT_EQ(CORE_GET_BE32(&a.last()[offsetof(KELD_PRM_SETUP, chunkSeconds)]), c.chunk) << c.size;
    }
    // The hinted set-up is kept by the engine alone and written at its end.
    gKELDPRM_ENG->hinted.size = 300;
    gKELDPRM_ENG->hinted.settings[299] = 0x5A;
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(gKELDPRM_ENG->setup.chunkSeconds, 45u);
    EXPECT_EQ(gKELDPRM_ENG->setup.container, 6u);
    EXPECT_EQ(gKELDPRM_ENG->hinted.size, 300u);
    EXPECT_EQ(gKELDPRM_ENG->hinted.settings[299], 0x5A);
    const std::vector<uint8_t> file = TEST_READ_FILE(dir + "/PRM/PRM Hinted Setup");
    ASSERT_EQ(file.size(), KELD_PRM_HINTED_SIZE);
    // 300 is 0x012C, so the file begins with the bytes 01 2C. The file has its full fixed size
    // however little of the block is in use.
    EXPECT_EQ(CORE_GET_BE16(file.data()), 300u) << "big-endian in its file";
}

TEST_F(PrmSetup, ASetUpFileOfTheWrongSizeIsTakenOnlyInConversionMode)
{
    CP_FSSPEC prm{};
    ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("PRM"), &prm, 1));
    std::vector<uint8_t> shorter = setupBytes(40, 0, 9);
    shorter.resize(10540);
    ASSERT_TRUE(FT_PREFS_WRITE(shorter.data(), shorter.size(), TEST_PSTR("PRM Setup"), nullptr, 0, &prm));
    for (const uint8_t convert : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(convert));
        // The same short file is read twice. With conversion off, its content is dropped and the
        // fields read 0; with it on, the 10540 bytes present are used. The default of 30 seconds
        // is not filled in by this read.
        gKELD_CONVERT = convert;
        KELD_PRM_SETUP s;
        KELDPRM_SETUP_READ(&s, &prm);
        EXPECT_EQ(s.chunkSeconds, convert ? 40u : 0u);
        EXPECT_EQ(s.container, convert ? 9u : 0u);
    }
    // The flag is global to the process, so it is put back for the tests that follow.
    gKELD_CONVERT = 0;
    EXPECT_NE(TEST_FILED_MESSAGES().find("wrong size"), std::string::npos);
}

using PrmAnswers = PrmEngine;

TEST_F(PrmAnswers, TheFormatListHasOneEntryPerRowAndNoneWithoutRows)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Answer a = ask(KELDPRM_MSG_FORMAT_LIST);
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_FORMATS));
    EXPECT_TRUE(a.last().empty());
    const uint32_t one = insert(KELDPRM_TABLE_PXYT, {{KELDPRM_F_NAME, pstr("Web Low")}});
    const uint32_t two = insert(KELDPRM_TABLE_PXYT, {{KELDPRM_F_NAME, pstr("Browse")}});
    ASSERT_TRUE(one && two);
    a = ask(KELDPRM_MSG_FORMAT_LIST);
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_FORMATS));
    ASSERT_EQ(a.last().size(), 2 * KELD_PRM_FORMAT_ENTRY_SIZE);
    std::vector<std::pair<uint32_t, std::string>> got;
    // An entry is a big-endian id of four bytes, a length byte and the characters: "Web Low" has 7
    // at offset 4 and its text from offset 5. The rest of the fixed-size entry is not looked at.
    for (size_t at = 0; at < a.last().size(); at += KELD_PRM_FORMAT_ENTRY_SIZE)
        got.emplace_back(CORE_GET_BE32(&a.last()[at]), std::string(reinterpret_cast<const char *>(&a.last()[at + 5]),
                                                                   a.last()[at + 4]));
    // Sorting by id makes the comparison independent of the order in which the rows are listed.
    // The expected list counts on the first row having the lower id.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{{one, "Web Low"}, {two, "Browse"}}));
}

TEST_F(PrmAnswers, AProxyNowGoesToTheGenerationOrIsAnsweredNotMade)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(ask(KELDPRM_MSG_SETUP_SET, setupBytes(30, 0, 42)).code(), uint32_t(KELDPRM_MSG_SETUP_SET));
    std::vector<uint8_t> r = createRequest({314}, 0, 0, 0, 9);
    CORE_PUT_BE32(&r[20], 0xFFFF0003);   // the low 16 bits: priority 3
    gAnswer = [](uint32_t) { return 0; };
    Answer a = ask(KELDPRM_MSG_PROXY_NOW, r);
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0].container, 42u);
    EXPECT_EQ(gStarted[0].priority, 3);
    // Someone waits for this proxy, so the generation is given the means to answer. It refuses
    // here, and the engine answers in its place with the clip and the format from the request.
    EXPECT_NE(gStarted[0].reply, nullptr);
    EXPECT_EQ(a.code(), uint32_t(KELDPRM_MSG_PROXY_NOT_MADE));
    ASSERT_EQ(a.last().size(), KELD_PRM_PROXY_INFO_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&a.last()[0]), 314u);
    EXPECT_EQ(CORE_GET_BE32(&a.last()[8]), 9u);
    // Taken: the generation answers it.
    gAnswer = nullptr;
    Answer b;
    // Sent without waiting for an answer: a generation that takes the job answers later, and until
    // then nothing comes. The test plays that part itself through the reply handle it was given.
    ASSERT_TRUE(send(KELDPRM_MSG_PROXY_NOW, r, &b));
    pump([] { return gStarted.size() == 2; }, 5);
    ASSERT_EQ(gStarted.size(), 2u);
    KELDACM_IMC_REPLY(gStarted[1].reply, KELDPRM_MSG_PROXY_MADE, nullptr, 0, 0);
    pump([&] { return b.lastCalls > 0; }, 5);
    // Exactly one code: the engine adds no answer of its own to the generation's.
    EXPECT_EQ(b.codes, (std::vector<uint32_t>{KELDPRM_MSG_PROXY_MADE}));
}

TEST_F(PrmAnswers, ARenderJobTheQueueCannotTakeIsAnsweredStartFailed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Swaps a copy to wire order, because the swap works in place and the native job is needed
    // again, both to fill the queue and for later sends.
    auto wire = [](const KELD_RFU_JOB &native) {
        auto copy = std::make_unique<KELD_RFU_JOB>(native);
        KELD_RFU_SWIXEL(copy.get());
        return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(copy.get()),
                                    reinterpret_cast<uint8_t *>(copy.get()) + sizeof *copy);
    };
    auto job = std::make_unique<KELD_RFU_JOB>();
    job->type = KELD_RFU_T_COMMAND;
    memset(job->u.command.line, 'x', sizeof job->u.command.line);   // no end inside its room
    Answer a = ask(KELDPRM_MSG_RENDER_JOB, wire(*job));
    EXPECT_EQ(KELDPRM_RENDER_RESULT(a.code(), a.last().data(), uint32_t(a.last().size()), 0),
              KELDPRM_RESULT_START_FAILED);
    // A full queue.
    *job = KELD_RFU_JOB{};
    job->type = KELD_RFU_T_FLATTEN;
    for (uint32_t i = 0; i < KELDPRM_JOBS_MAX; i++)
        ASSERT_NE(_KELDPRM_ADD_RENDER_JOB(nullptr, 1, 0, job.get(), nullptr, nullptr, 0), 0u);
    // The first job in the queue has id 1, so the command refused above did not use up an id.
    EXPECT_EQ(gKELDPRM_ENG->jobs.front()->jobId, 1u);
    a = ask(KELDPRM_MSG_RENDER_JOB, wire(*job));
    EXPECT_EQ(KELDPRM_RENDER_RESULT(a.code(), a.last().data(), uint32_t(a.last().size()), 0),
              KELDPRM_RESULT_START_FAILED);
    EXPECT_NE(TEST_FILED_MESSAGES().find("The render queue is full"), std::string::npos);
    // A job that fits waits for a machine: no answer yet, under its type's name.
    _KELDPRM_KILL_RENDER_JOB(gKELDPRM_ENG->jobs.back(), KELDPRM_RESULT_WITHDRAWN);
    Answer b;
    ASSERT_TRUE(send(KELDPRM_MSG_RENDER_JOB, wire(*job), &b));
    once();
    EXPECT_TRUE(b.codes.empty());
    const KELDPRM_QUEUED_JOB *q = gKELDPRM_ENG->jobs.back();
    // Filling the queue used the ids 1 to KELDPRM_JOBS_MAX. The next one follows directly, and the
    // id of the withdrawn job is not given out again.
    EXPECT_EQ(q->jobId, KELDPRM_JOBS_MAX + 1) << "the refused job took no id";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(q->name + 1), q->name[0]), "Flatten");
    EXPECT_EQ(q->priority, 1);
}

TEST_F(PrmAnswers, TheFieldTextsOfSettingsAndKinds)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        uint32_t table, field;
        uint32_t value;
        const char *text;
    };
    // Flags are shown as a hexadecimal number followed by the names known for them: 2 | 256 is
    // 0x102 and gives "102" and its names, while 1 has no name and stays a bare number.
    const Case cases[] = {
        {KELDPRM_TABLE_RFUS, KELDPRM_F_FLAG, 2 | 256, "102 General File Copy"},
        {KELDPRM_TABLE_RFUS, KELDPRM_F_FLAG, 1, "1"},
        {KELDPRM_TABLE_RFUS, KELDPRM_F_FLAG, 0x2A8, "2A8 Command Line Export 9 Archive MXF"},
        {KELDPRM_TABLE_PXYT, KELDPRM_F_DATA, 0, "<Proxy Settings>"},
    };
    for (const Case &c : cases) {
        // The cursor is needed just for the table's field descriptions; no row is read or written.
        NTM_CURS *cur = NTM_CURS_NEW(KELD_PRM_BASE_ID, c.table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(cur, nullptr);
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(cur, c.field);
        ASSERT_NE(f, nullptr);
        // The buffer has the field's full size, since the conversion may read all of it. A field
        // longer than four bytes is zero after the value.
        std::vector<uint8_t> data(f->size, 0);
        memcpy(data.data(), &c.value, std::min<size_t>(4, data.size()));
        uint8_t text[256] = {};
        EXPECT_EQ(_NTM_CALL_FIELD_TO_STRING(cur, f, data.data(), text), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(text + 1), text[0]), c.text);
        NTM_CURS_DISPOSE(&cur);
    }
}

}  // namespace
