// The render job dispatch against render machines that are processes of
// their own (prm_machine.h): one job per priority and turn, the kind mask,
// the start deadline, the machines' answers, the time limits, the delayed
// completion and a lost link.
#include "prm_engine.h"
#include "prm_machine.h"

#include "core/memory.h"

namespace {

using namespace prm_eng;
using prm_machine::Machine;

// Google Test leaves a test with the DISABLED_ prefix out of an ordinary run, so this body needs
// both a run that asks for disabled tests and the environment variable below. With both, the
// process stops being a test and serves as a render machine.
TEST(PrmMachine, DISABLED_Serve)
{
    if (!std::getenv("KELD_PRM_MACHINE")) GTEST_SKIP();
    prm_machine::SERVE(prm_machine::machineData, prm_machine::answer);
}

// Each end a completion routine heard: (job id, result).
std::vector<std::pair<uint32_t, int32_t>> gEnds;
// Start and progress notices are dropped here, so the size of gEnds is the number of jobs ended,
// which the time limit checks count on.
void ended(uint32_t jobId, KELD_RFU_JOB *, int32_t result, uintptr_t)
{
    if (result != int32_t(KELDPRM_RFU_PROGRESS) && result != int32_t(KELDPRM_RFU_STARTED)) gEnds.emplace_back(jobId, result);
}

// Jobs enter the queue in two ways: add queues one directly and its end lands in gEnds, while
// submit sends one as a message and its answers land in an Answer. Neither waits for dispatch. A
// test then runs an idle turn, makes the machine process speak with say, and pumps until the
// engine has heard it.
struct PrmDispatch : PrmEngine {
    void SetUp() override
    {
        PrmEngine::SetUp();
        gEnds.clear();
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void TearDown() override
    {
        // The engine is shut down first, then the machine processes it was linked to are released,
        // and the base fixture is torn down last.
        KELDPRM_KILL();
        machines.clear();
        PrmEngine::TearDown();
    }
    // Render machines by name and Cando mask, loaded and connected.
    void machinesUp(const std::vector<std::pair<const char *, uint32_t>> &list)
    {
        // The order of the list is also the order of the machines vector, so process(0) is the
        // first name given.
        for (const auto &[name, cando] : list) {
            machines.push_back(std::make_unique<Machine>());
            ASSERT_NE(machines.back()->port(), 0) << "the machine does not listen";
            CLS_ADR adr;
            CLS_ADR_INIT(&adr);
            adr.kind = CLS_ADR_KIND_TCPIP;
            STR_C2P("127.0.0.1", adr.host);
            // The record holds the port as a signed 16-bit number, so a high port turns negative
            // with the same bits: 50000 is stored as -15536.
            adr.port = int16_t(machines.back()->port());
            ASSERT_NE(insert(KELDPRM_TABLE_RFUS, {{KELDPRM_F_NAME, pstr(name)}, {KELDPRM_F_DATA, raw(adr)},
                                                  {KELDPRM_F_FLAG, raw(cando)}}),
                      0u);
        }
        KELDPRM_MONITOR_RELOAD();
        ASSERT_TRUE(pump([&] {
            const auto &m = gKELDPRM_ENG->machines;
            // The count has to be compared too: all_of is true for an empty vector, so without it
            // the wait could end before any machine was loaded.
            return m.size() == list.size() &&
                   std::all_of(m.begin(), m.end(), [](const KELDPRM_MACHINE *x) { return x->connected != 0; });
        })) << "the machines did not connect";
    }
    // The clock moved on once no machine's link waits for the answer to its
    // keep-alive: a jump past the next poll while one is outstanding closes
    // the link, and a busy machine may not have answered yet.
    void advanceQuiet(double seconds)
    {
        // EXPECT rather than ASSERT: a poll left outstanding marks the test as failed, but the
        // clock is still moved on.
        EXPECT_TRUE(pump([&] {
            for (const KELDPRM_MACHINE *m : gKELDPRM_ENG->machines)
                if (m->client && m->client->pipe && m->client->pipe->pollOutstanding) return false;
            return true;
        }));
        advance(seconds);
    }
    KELDPRM_MACHINE *machine(const char *name)
    {
        // The name is a Pascal string, its length in byte 0: "A" is held as 1, 'A'. A name that is
        // not loaded gives null, and the tests use the result unchecked, so they must ask for
        // names they passed to machinesUp.
        for (KELDPRM_MACHINE *m : gKELDPRM_ENG->machines)
            if (std::string(reinterpret_cast<const char *>(m->name + 1), m->name[0]) == name) return m;
        return nullptr;
    }
    // The machine process of a name, in the order given to machinesUp.
    Machine &process(size_t i) { return *machines.at(i); }
    static KELD_RFU_JOB jobOf(int16_t type, uint32_t reference)
    {
        KELD_RFU_JOB j{};
        j.type = type;
        j.reference = reference;
        strcpy(j.input, "[f=in.mov][v=Media]");
        strcpy(j.output, "[f=out.mov][v=Renders]");
        return j;
    }
    // The limit is in seconds from the start of the job, and 0 sets none. The record built here is
    // freed on return, so callers go on with the job id alone.
    uint32_t add(int16_t priority, uint32_t reference, int16_t type = KELD_RFU_T_FLATTEN, uint32_t limit = 0)
    {
        auto j = std::make_unique<KELD_RFU_JOB>(jobOf(type, reference));
        return _KELDPRM_ADD_RENDER_JOB(nullptr, priority, limit, j.get(), nullptr, ended, 0);
    }
    // A job through 'mprm' 5, its answers into a.
    void submit(uint32_t reference, Answer *a)
    {
        auto j = std::make_unique<KELD_RFU_JOB>(jobOf(KELD_RFU_T_FLATTEN, reference));
        // This runs on the finished record just before its bytes are copied, so fields must be set
        // before it.
        KELD_RFU_SWIXEL(j.get());
        const auto *p = reinterpret_cast<const uint8_t *>(j.get());
        // Answers arrive during later pumps and are written through a, so the caller's Answer must
        // outlive the job.
        ASSERT_TRUE(send(KELDPRM_MSG_RENDER_JOB, std::vector<uint8_t>(p, p + sizeof *j), a));
    }
    static std::string sentTo(uint32_t jobId)
    {
        // Three outcomes are kept apart: "(gone)" for a job no longer queued, an empty string for
        // one still waiting, and the machine's name for one sent.
        const KELDPRM_QUEUED_JOB *j = _KELDPRM_FIND_RENDER_JOB(jobId);
        if (!j) return "(gone)";
        return j->sent ? std::string(reinterpret_cast<const char *>(j->machineName + 1), j->machineName[0]) : "";
    }
    bool received(size_t process, uint32_t reference)
    {
        return pump([&] { return machines[process]->got(reference); });
    }
    static int32_t result(const Answer &a)
    {
        // Reads the last answer, so the tests call it after lastCalls has risen.
        return KELDPRM_RENDER_RESULT(a.code(), a.last().data(), uint32_t(a.last().size()), 0);
    }
    std::vector<std::unique_ptr<Machine>> machines;
};

TEST_F(PrmDispatch, OneJobOfEachPriorityGoesPerTurn)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}, {"B", 0}, {"C", 0}}));
    // Declarators run from left to right, so 1001 is queued before 1002. The checks below depend
    // on that order.
    const uint32_t first = add(1, 1001), second = add(1, 1002), other = add(2, 1003);
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(sentTo(first), "A");
    EXPECT_EQ(sentTo(second), "") << "one job of priority 1 per turn, though C is free";
    EXPECT_EQ(sentTo(other), "B");
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(sentTo(second), "C");
    EXPECT_TRUE(received(0, 1001));
    EXPECT_TRUE(received(1, 1003));
    EXPECT_TRUE(received(2, 1002));
    EXPECT_EQ(machine("A")->busyDeadline != 0, true) << "500 s to answer";
}

TEST_F(PrmDispatch, TheKindMaskChoosesTheMachine)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", KELD_RFU_KIND_GENERAL}, {"B", 0}}));
    // The copy's kind 256 has no bit in common with A's mask 2 (2 & 256 = 0), so it passes A by
    // although A comes first. The flatten job's kind 2 matches. The two priorities differ so that
    // both can go in one turn.
    const uint32_t copy = add(1, 2001, KELD_RFU_T_FILE_COPY);   // kind 256
    const uint32_t flatten = add(2, 2002, KELD_RFU_T_FLATTEN);  // kind 2
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(sentTo(copy), "B") << "Cando 2 does not take kind 256; Cando 0 takes every kind";
    EXPECT_EQ(sentTo(flatten), "A");
    // Both machines are busy by now, so none is free.
    EXPECT_EQ(_KELDPRM_GET_FREE(0), nullptr);
}

TEST_F(PrmDispatch, AJobWhoseStartDeadlineLiesAheadIsSkipped)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}, {"B", 0}}));
    // The deadline is fixed when a job is queued: setting the delay back to 0 frees the second job
    // but leaves the first one waiting.
    gKELDPRM_ENG->setup.delay = 15;   // ticks twice over: a quarter second
    const uint32_t later = add(1, 3001);
    gKELDPRM_ENG->setup.delay = 0;
    const uint32_t now = add(1, 3002);
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(sentTo(later), "");
    // The later job of the same priority overtakes: a job that may not start yet does not hold up
    // those behind it.
    EXPECT_EQ(sentTo(now), "A");
    advance(0.6);
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(sentTo(later), "B");
}

TEST_F(PrmDispatch, AnswersForAnotherJobAreDroppedAndProgressIsRelayed)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}}));
    Answer a;
    ASSERT_NO_FATAL_FAILURE(submit(4001, &a));
    once();
    ASSERT_TRUE(received(0, 4001));
    ASSERT_EQ(gKELDPRM_ENG->jobs.size(), 1u);
    // This points at the queued job itself, so it is read before the completion below removes the
    // job.
    const KELDPRM_QUEUED_JOB *j = gKELDPRM_ENG->jobs.front();
    // A completion for another job, then the start: the machine stayed busy.
    process(0).say("13 wrong");
    // One machine's answers are handled in the order sent, so once the start shows, the wrong
    // completion before it has been dealt with. That is what gives the checks that nothing ended
    // their meaning.
    process(0).say("11");
    ASSERT_TRUE(pump([&] { return j->started != 0; }));
    EXPECT_TRUE(machine("A")->busy);
    EXPECT_EQ(a.lastCalls, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("RFU Reply for Wrong Job"), std::string::npos);
    EXPECT_EQ(machine("A")->busyDeadline, 0u) << "no time limit once started";
    process(0).say("16 5 10 half");
    // The progress must be the first answer the sender hears, since codes[0] is decoded below; the
    // start is not passed on.
    ASSERT_TRUE(pump([&] { return !a.codes.empty(); }));
    KELD_PRM_PROGRESS p{};
    ASSERT_EQ(KELDPRM_PROGRESS_READ(a.codes[0], a.data[0].data(), uint32_t(a.data[0].size()), 0, &p), 1);
    EXPECT_EQ(p.done, 5u);
    EXPECT_EQ(p.total, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.text + 1), p.text[0]), "half");
    EXPECT_EQ(a.lastCalls, 0) << "not final";
    process(0).say("13");
    ASSERT_TRUE(pump([&] { return a.lastCalls > 0; }));
    EXPECT_EQ(result(a), KELDPRM_RESULT_DONE);
    EXPECT_FALSE(machine("A")->busy);
    EXPECT_TRUE(gKELDPRM_ENG->jobs.empty());
}

TEST_F(PrmDispatch, AStartFailureOrAFailureEndsTheJobWithItsCode)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}}));
    struct Case {
        const char *answer;
        int32_t result;
    };
    // Raised before each use, giving 5001 to 5003, so received cannot be satisfied by a job of an
    // earlier round. The same machine serves all three rounds and must come free after each.
    uint32_t reference = 5000;
    for (const Case c : {Case{"12", KELDPRM_RESULT_START_FAILED}, Case{"14", KELDPRM_RESULT_FAILED},
                         Case{"12 empty", KELDPRM_RESULT_START_FAILED}}) {
        SCOPED_TRACE(c.answer);
        Answer a;
        ASSERT_NO_FATAL_FAILURE(submit(++reference, &a));
        once();
        ASSERT_TRUE(received(0, reference));
        process(0).say(c.answer);
        ASSERT_TRUE(pump([&] { return a.lastCalls > 0; }));
        EXPECT_EQ(result(a), c.result);
        EXPECT_FALSE(machine("A")->busy);
    }
}

TEST_F(PrmDispatch, SilenceAndAnOverrunTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}}));
    // No start within 500 s.
    const uint32_t silent = add(1, 6001);
    _KELDPRM_IDLE_RENDER_JOB();
    ASSERT_TRUE(received(0, 6001));
    // 499 s is just inside the 500 s allowed for an answer; the 2 s added below make 501 and end
    // the job.
    advanceQuiet(499);
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_TRUE(gEnds.empty());
    advanceQuiet(2);
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(gEnds, (std::vector<std::pair<uint32_t, int32_t>>{{silent, KELDPRM_RESULT_TIMEOUT}}));
    EXPECT_FALSE(machine("A")->busy) << "free again";
    // A late start of the ended job leaves the machine free.
    void *late = MEM_NEW_PTR(KELD_RFU_JOB_SIZE, MEM_F_ALLOC);
    ASSERT_NE(late, nullptr);
    // The machine's record still holds the job that timed out, so the copy handed to the data
    // routine looks like a genuine but late start.
    memcpy(late, &machine("A")->last, KELD_RFU_JOB_SIZE);
    _KELDPRM_RFU_DATA(uintptr_t(machine("A")), KELDPRM_RFU_STARTED, late, KELD_RFU_JOB_SIZE, nullptr);
    EXPECT_FALSE(machine("A")->busy);
    // A started job over its time limit.
    const uint32_t limited = add(1, 6002, KELD_RFU_T_FLATTEN, 60);
    _KELDPRM_IDLE_RENDER_JOB();
    ASSERT_TRUE(received(0, 6002));
    process(0).say("11");
    // The lookup gives null once a job has left the queue, hence the check before started is read.
    ASSERT_TRUE(pump([&] { return _KELDPRM_FIND_RENDER_JOB(limited) && _KELDPRM_FIND_RENDER_JOB(limited)->started; }));
    // 59 s after the start is inside the limit of 60, and 61 s is past it. gEnds still holds the
    // one entry from the silent job in between.
    advanceQuiet(59);
    _KELDPRM_IDLE_RENDER_JOB();
    EXPECT_EQ(gEnds.size(), 1u);
    advanceQuiet(2);
    _KELDPRM_IDLE_RENDER_JOB();
    ASSERT_EQ(gEnds.size(), 2u);
    EXPECT_EQ(gEnds[1], std::make_pair(limited, int32_t(KELDPRM_RESULT_TIMEOUT)));
}

TEST_F(PrmDispatch, ADelayWordHoldsTheCompletionThatManyFrames)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}}));
    // The 50 counts twice: it puts the start off by 100 ticks, and it holds the completion for 50
    // frames, which is 2 s at 25 a second.
    ASSERT_EQ(ask(KELDPRM_MSG_SETUP_SET, setupBytes(30, 50, 0)).code(), uint32_t(KELDPRM_MSG_SETUP_SET));
    Answer a;
    ASSERT_NO_FATAL_FAILURE(submit(7001, &a));
    advance(2);   // the start deadline: 100 ticks
    once();
    ASSERT_TRUE(received(0, 7001));
    process(0).say("11");
    process(0).say("13");
    // The machine comes free as soon as it reports completion; the held job keeps just the sender
    // waiting.
    ASSERT_TRUE(pump([&] { return !machine("A")->busy; }));
    EXPECT_EQ(a.lastCalls, 0);
    advance(1.9);   // 47.5 frames at 25 a second
    once();
    EXPECT_EQ(a.lastCalls, 0);
    // 2.1 s in all, or 52.5 frames, is past the 50. Two turns follow, and the count of exactly 1
    // shows that the completion is not given twice.
    advance(0.2);
    once();
    once();
    EXPECT_EQ(a.lastCalls, 1);
    EXPECT_EQ(result(a), KELDPRM_RESULT_DONE);
}

TEST_F(PrmDispatch, ALostLinkEndsTheRunningJob)
{
    ASSERT_NO_FATAL_FAILURE(machinesUp({{"A", 0}}));
    Answer a;
    ASSERT_NO_FATAL_FAILURE(submit(8001, &a));
    once();
    ASSERT_TRUE(received(0, 8001));
    process(0).say("11");
    // The start has to be seen before the process is stopped, so that the link is lost under a
    // running job and not under one still waiting for its answer.
    ASSERT_TRUE(pump([&] { return gKELDPRM_ENG->jobs.front()->started != 0; }));
    process(0).stop();
    ASSERT_TRUE(pump([&] { return a.lastCalls > 0; }));
    EXPECT_EQ(result(a), KELDPRM_RESULT_FAILED);
    EXPECT_FALSE(machine("A")->connected);
    EXPECT_FALSE(machine("A")->busy);
    EXPECT_TRUE(gKELDPRM_ENG->jobs.empty()) << "not sent again";
}

}  // namespace
