// The transaction queue of a base: numbers, ends, the order of starts and
// the hook messages as the scheduler delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message.h"
#include "db/trans.h"
#include "sched_fixture.h"

namespace {

struct HookCall {
    uint32_t number;
    int32_t msg;
    bool operator==(const HookCall &) const = default;
};

std::vector<HookCall> gCalls;
int32_t gBeginAnswer = 1;
uint32_t gSlowTicks;   // a hook takes this many ticks

int32_t recordHook(uint32_t number, int32_t msg, uintptr_t)
{
    gCalls.push_back({number, msg});
    if (gSlowTicks) PLAT_TICKS_FIX(1, PLAT_TICKS() + gSlowTicks);
    return msg == kNTM_TRANSACTION_BEGIN ? gBeginAnswer : 1;
}

struct TransTest : SchedTest {
    void SetUp() override
    {
        SchedTest::SetUp();
        gCalls.clear();
        gBeginAnswer = 1;
        gSlowTicks = 0;
    }
    uint32_t request(uint32_t flags = 0)
    {
        return NTM_BASE_TRANSACTION_REQUEST(kTestBaseID, recordHook, 0, flags);
    }
};

}  // namespace

TEST_F(TransTest, NumbersRunOneToLastAndStartAgainAtOne)
{
    EXPECT_EQ(request(), 1u);
    base->lastTrans = NTM_TRANS_LAST_NUMBER - 1;
    EXPECT_EQ(request(), NTM_TRANS_LAST_NUMBER);
    EXPECT_EQ(request(), 1u);
    EXPECT_EQ(base->transWaiting, 3u);
    EXPECT_EQ(NTM_BASE_TRANSACTION_REQUEST(CP_FOURCC("none"), recordHook, 0, 0), 0u);
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(CP_FOURCC("none")), 0u);
}

TEST_F(TransTest, EndingWaitingOrUnknownNumbersCallsNoHook)
{
    const uint32_t a = request(), b = request();
    NTM_BASE_TRANSACTION_END(kTestBaseID, 999);   // neither current nor waiting
    EXPECT_EQ(base->transWaiting, 2u);
    NTM_BASE_TRANSACTION_END(kTestBaseID, b);
    EXPECT_EQ(base->transWaiting, 1u);
    EXPECT_EQ(base->transWaitingMax, 2u);
    pass();
    EXPECT_EQ(gCalls.front(), (HookCall{a, kNTM_TRANSACTION_BEGIN}));
    for (const HookCall &c : gCalls) EXPECT_NE(c.number, b);
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), a);
}

TEST_F(TransTest, HeadThatYieldsLetsTheFirstLaterOneWithoutTheFlagBegin)
{
    const uint32_t a = request(NTM_TRANS_F_YIELD);
    const uint32_t b = request(NTM_TRANS_F_YIELD);
    const uint32_t c = request();
    pass();
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), c);
    NTM_BASE_TRANSACTION_END(kTestBaseID, c);
    pass();   // c ends, a (the head, none without the flag left) begins
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), 0u);
    pass();
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), a);
    (void)b;
}

TEST_F(TransTest, BeginRefusedDropsTheTransaction)
{
    gBeginAnswer = 0;
    const uint32_t a = request();
    pass();
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), 0u);
    EXPECT_EQ(base->transWaiting, 0u);
    EXPECT_EQ(gCalls, (std::vector<HookCall>{{a, kNTM_TRANSACTION_BEGIN}}));
}

TEST_F(TransTest, OwnWritesRunBeforeStepsAndTheEndComesAfterThem)
{
    const uint32_t a = request();
    pass();   // begins; no job of its own: five step messages
    ASSERT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), a);
    EXPECT_EQ(gCalls.size(), 1u + NTM_JOB_WRITE_TURNS);
    EXPECT_EQ(gCalls.back().msg, kNTM_TRANSACTION_STEP);

    // A crowd of writes it holds back gives it no more step messages.
    std::vector<NTM_JOB *> crowd;
    for (uint32_t i = 0; i < 3 * NTM_JOB_WRITE_TURNS; i++) crowd.push_back(job(NTM_JOB_INSERT, 100 + i, 1));
    gCalls.clear();
    gStepTrace.clear();
    pass();
    EXPECT_EQ(gCalls.size(), size_t(NTM_JOB_WRITE_TURNS));
    EXPECT_TRUE(gStepTrace.empty());
    for (NTM_JOB *j : crowd) {
        j->completion = nullptr;
        _NTM_JOB_KILL(j);
    }
    gStepTrace.clear();

    // A write of no transaction waits; the transaction's own one runs.
    NTM_JOB *loose = job(NTM_JOB_INSERT, 1, 1);
    NTM_JOB *own = job(NTM_JOB_INSERT, 2, 2);
    own->transaction = a;
    (void)loose;
    gCalls.clear();
    pass();
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{2, 2}));   // 2 steps, then its end
    NTM_BASE_TRANSACTION_END(kTestBaseID, a);
    gCalls.clear();
    pass();
    EXPECT_EQ(gCalls, (std::vector<HookCall>{{a, kNTM_TRANSACTION_END}}));
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), 0u);
    EXPECT_EQ(gStepTrace.back(), 1u);   // with none current the loose write runs on
}

TEST_F(TransTest, OpenWritesTransactionLetsWritesOfNoTransactionRun)
{
    const uint32_t a = request(NTM_TRANS_F_OPEN_WRITES);
    pass();
    ASSERT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), a);
    job(NTM_JOB_INSERT, 7, 3);
    gCalls.clear();
    pass();
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(gCalls.front().msg, kNTM_TRANSACTION_STEP);
}

// A synchronous write of no transaction made while another is current: made
// in that transaction's hook it is one of its writes; elsewhere it waits
// while the base's pass can still end the transaction, and fails at once
// (logged) when nothing the pass runs can, as a turn held open across idle
// passes by code outside the base.
namespace {

struct SyncWriteTest : TransTest {
    static inline SyncWriteTest *sTest;
    int32_t inHookResult = -1;
    uint32_t endOnCompletion = 0;

    static int32_t writingHook(uint32_t number, int32_t msg, uintptr_t)
    {
        recordHook(number, msg, 0);
        if (msg == kNTM_TRANSACTION_BEGIN) {
            NTM_JOB *w = sTest->job(NTM_JOB_INSERT, 8, 2);
            sTest->inHookResult = _NTM_JOB_EXECUTE_SYNC(w);
            NTM_BASE_TRANSACTION_END(kTestBaseID, number);
        }
        return 1;
    }
    static void endingCompletion(NTM_JOB *job, int32_t success, uintptr_t)
    {
        testCompletion(job, success, 0);
        NTM_BASE_TRANSACTION_END(kTestBaseID, sTest->endOnCompletion);
    }
};

}  // namespace

TEST_F(SyncWriteTest, HeldBackWriteJoinsInsideTheHookWaitsWhileThePassCanEndItElseFails)
{
    sTest = this;
    // Held open from outside the base: the write fails at once, logged.
    const uint32_t held = request();
    pass();
    ASSERT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), held);
    (void)TEST_FILED_MESSAGES();
    gStepTrace.clear();
    EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(job(NTM_JOB_INSERT, 4, 1)), 0);
    EXPECT_EQ(gEndTrace, (std::vector<std::string>{"4:0"}));
    EXPECT_TRUE(gStepTrace.empty());
    EXPECT_EQ(base->writeJobs, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("A synchronous write waits for a transaction that does not end"),
              std::string::npos);
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), held);

    // A write tagged with a transaction not current fails the same way.
    NTM_JOB *tagged = job(NTM_JOB_MODIFY, 5, 1);
    tagged->transaction = held + 7;
    EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(tagged), 0);

    // The transaction's own write ends it when answered: the loose write waits for that and runs.
    NTM_JOB *own = job(NTM_JOB_INSERT, 6, 3);
    own->transaction = held;
    own->completion = endingCompletion;
    endOnCompletion = held;
    gEndTrace.clear();
    EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(job(NTM_JOB_INSERT, 7, 1)), 1);
    EXPECT_EQ(gEndTrace, (std::vector<std::string>{"6:1", "7:1"}));
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), 0u);

    // Made inside the current transaction's own hook: it joins and runs.
    const uint32_t writer = NTM_BASE_TRANSACTION_REQUEST(kTestBaseID, writingHook, 0, 0);
    gStepTrace.clear();
    pass(2);
    EXPECT_EQ(inHookResult, 1);
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{8, 8}));
    EXPECT_EQ(gCalls.back(), (HookCall{writer, kNTM_TRANSACTION_END}));
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(kTestBaseID), 0u);
    sTest = nullptr;
}

TEST_F(TransTest, SlowHooksAreLogged)
{
    PLAT_TICKS_FIX(1, 1000);
    gSlowTicks = NTM_SLOW_HOOK_TICKS + 1;
    const uint32_t a = request();
    pass();
    gSlowTicks = NTM_SLOW_HOOK_TICKS;   // at the limit: not logged
    NTM_BASE_TRANSACTION_END(kTestBaseID, a);
    pass();
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Hook took long kNTM_TRANSACTION_BEGIN [31]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Hook took long kNTM_TRANSACTION_END"), std::string::npos) << log;
}
