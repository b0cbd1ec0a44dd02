// The job scheduler over step functions of the tests' own: classes and
// their budgets, exclusivity, write-pending marks, ends and completions.
#include <gtest/gtest.h>

#include <vector>

#include "core/async.h"
#include "core/shell.h"
#include "core/tools.h"
#include "db/base.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "core/byteorder.h"
#include "sched_fixture.h"
#include "table_fixture.h"

namespace {

std::vector<uint32_t> gEvents;   // table events of code 30, in order
uint32_t gTriggers;              // table triggers of code 29

int32_t eventHook(NTM_HOOK_PARAM *p, uintptr_t)
{
    gEvents.push_back(p->event);
    return 0;
}

int32_t triggerHook(NTM_HOOK_PARAM *, uintptr_t)
{
    gTriggers++;
    return 0;
}

// Adds the two table hooks to the scheduler fixture. The recorders are file globals that outlive a
// test, so each set-up empties them before the hooks can add anything.
struct JobTest : SchedTest {
    void SetUp() override
    {
        SchedTest::SetUp();
        base->uid = GET_UID();
        gEvents.clear();
        gTriggers = 0;
        ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_TABLE_EVENT, kTestBaseID, 0, 0, eventHook, 0), 1);
        ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_TABLE_TRIGGER, kTestBaseID, 0, 0, triggerHook, 0), 1);
    }
    void TearDown() override
    {
        // The scheduler fixture goes down while the hooks are still registered, so an event raised
        // meanwhile lands in gEvents and is wiped by the next set-up.
        SchedTest::TearDown();
        _NTM_HOOK_DISPOSE_ALL();
    }
    // Counts how often a job's label stands in the step trace by adding up the comparisons: with a
    // trace of {1, 2, 1}, stepsOf(1) gives 2.
    size_t stepsOf(uint32_t label) const
    {
        size_t n = 0;
        for (uint32_t l : gStepTrace) n += l == label;
        return n;
    }
};

// A made-up address that serves only to tell one client from another; nothing may read through it.
CLS_PIPE *const kClient = reinterpret_cast<CLS_PIPE *>(uintptr_t(0x1000));
bool gOutputQueued;
// Answers yes only for kClient while gOutputQueued is set, so a test can hold back that client's
// reads and let them go by flipping the flag.
int32_t outputQueued(CLS_PIPE *c) { return c == kClient && gOutputQueued; }

}  // namespace

TEST_F(JobTest, CreationRefusesWhatNoKindOrTableTakes)
{
    struct Case {
        const char *what;
        uint32_t table;
        uint16_t kind;
        bool made;
    };
    addTable(CP_FOURCC("QONL"), NTM_TABLE_F_NO_RECORDS);
    // Takes the step function away from a kind whose number is otherwise known, which gives the
    // third case its own ground for refusal, apart from the unknown numbers 7 and 18.
    _NTM_JOB_KIND_UNREGISTER(NTM_JOB_SUB_DEL_CHECK);
    const Case cases[] = {
        {"kind 7 is no kind", kTableA, 7, false},
        {"kind 18 is no kind", kTableA, 18, false},
        {"kind without a step function", kTableA, NTM_JOB_SUB_DEL_CHECK, false},
        {"a sub-job has no list of its own", kTableA, NTM_JOB_SUB_SCAN, false},
        {"missing table", CP_FOURCC("GONE"), NTM_JOB_INSERT, false},
        {"query-only table refuses a write", CP_FOURCC("QONL"), NTM_JOB_INSERT, false},
        {"query-only table takes a query", CP_FOURCC("QONL"), NTM_JOB_QUERY, true},
        {"backup needs no table", 0, NTM_JOB_BACKUP, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_NTM_JOB_CREATE(base, c.table, c.kind) != nullptr, c.made);
    }
    EXPECT_EQ(base->subScans, 0u);   // the refused sub-scan gave its count back
    // Two of the eight creations succeed, the query and the backup, so the base counts one read
    // and one maintenance job; the six refusals must leave nothing in these counts.
    EXPECT_EQ(base->readCount, 1u);
    EXPECT_EQ(base->maintCount, 1u);
}

TEST_F(JobTest, ReindexWaitsForReadsThenRunsAloneUntilDone)
{
    // The second argument becomes the job's cursorID, which the step and end traces record as its
    // label; the third is the number of steps it takes. Label 1 with two steps gives {1, 1}.
    job(NTM_JOB_QUERY, 1, 2);
    job(NTM_JOB_REINDEX, 9, 12);
    pass(2);   // two read steps, the second ending the read; the reindex job waits
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(base->reindexExclusive, 0);

    pass();
    EXPECT_EQ(base->reindexExclusive, 1);
    job(NTM_JOB_INSERT, 2, 1);
    job(NTM_JOB_QUERY, 3, 1);
    pass(11);   // while exclusive neither the write nor the read gets a step
    // The pass that set the flag also gave the first of the twelve steps, and the eleven passes
    // since gave the rest.
    EXPECT_EQ(stepsOf(9), 12u);
    EXPECT_EQ(stepsOf(2) + stepsOf(3), 0u);
    pass(2);    // the reindex job ends, the flag goes, the others run
    EXPECT_EQ(base->reindexExclusive, 0);
    EXPECT_EQ(stepsOf(2), 1u);
    EXPECT_EQ(stepsOf(3), 1u);
}

// No pass is run, so the marks must be set at creation. The write has to be made first, because a
// read takes its mark from the state of its table at that moment. Without a table argument job()
// uses table A.
TEST_F(JobTest, ReadMadeWhileItsTableHasAPendingWriteIsMarked)
{
    NTM_JOB *w = job(NTM_JOB_MODIFY, 1, 1);
    NTM_JOB *same = job(NTM_JOB_QUERY, 2, 1, kTableA);
    NTM_JOB *other = job(NTM_JOB_FETCH, 3, 1, kTableB);
    EXPECT_TRUE(table(kTableA)->writePending);
    EXPECT_TRUE(same->options & NTM_JOB_O_WRITE_PENDING);
    EXPECT_FALSE(other->options & NTM_JOB_O_WRITE_PENDING);
    (void)w;
}

TEST_F(JobTest, TwoWritesOfOneTableEndTheWriteOnlyOnce)
{
    job(NTM_JOB_INSERT, 1, 1);
    job(NTM_JOB_DELETE, 2, 8);
    job(NTM_JOB_MODIFY, 3, 1, kTableB);
    // Creation raises one event for each write, even for the second one on a table that is already
    // pending.
    EXPECT_EQ(gEvents, (std::vector<uint32_t>{NTM_TABLE_EVENT_PACK_CREATED, NTM_TABLE_EVENT_PACK_CREATED,
                                                   NTM_TABLE_EVENT_PACK_CREATED}));
    gEvents.clear();
    pass();   // job 1 steps and ends in its turn: job 2 still writes table A
    EXPECT_TRUE(gEvents.empty());
    EXPECT_TRUE(table(kTableA)->writePending);
    pass(3);
    // Three writes give only two end events: one for table A when job 2, its last write, is gone,
    // and one for table B when job 3 is.
    EXPECT_EQ(gEvents, (std::vector<uint32_t>{NTM_TABLE_EVENT_PACK_ENDED, NTM_TABLE_EVENT_PACK_ENDED}));
    EXPECT_FALSE(table(kTableA)->writePending);
    EXPECT_FALSE(table(kTableB)->writePending);
}

TEST_F(JobTest, SynchronousQueryIsSteppedAtOnceUnlessReindexingIsExclusive)
{
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "reindex-exclusive" : "free");
        gStepTrace.clear();
        if (exclusive) {
            // The reindex job has used one of its three steps when the query is made. The
            // synchronous run has to work off the rest first, so label 9 opens the trace instead
            // of 5.
            job(NTM_JOB_REINDEX, 9, 3);
            pass();
            ASSERT_EQ(base->reindexExclusive, 1);
            // The pass that made the job exclusive already left a 9 in the trace. Without this
            // second clearing, the check on the first label would hold even if the query ran at
            // once.
            gStepTrace.clear();
        }
        NTM_JOB *q = job(NTM_JOB_QUERY, 5, 1);
        q->options |= NTM_JOB_O_SYNC;
        EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(q), 1);
        EXPECT_EQ(gStepTrace.front(), exclusive ? 9u : 5u);
        EXPECT_EQ(gEndTrace.back(), "5:1");
    }
}

TEST_F(JobTest, SynchronousRunAnswersTheJobsOutcome)
{
    NTM_JOB *w = job(NTM_JOB_INSERT, 4, 2);
    w->raw = 1;   // the test kind aborts at its end
    // The answer is the outcome of the job, not whether the run took place: the insert is stepped
    // to its end, aborts there, is reported as "4:0" and fires no trigger.
    EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(w), 0);
    EXPECT_EQ(gEndTrace, (std::vector<std::string>{"4:0"}));
    EXPECT_EQ(gTriggers, 0u);

    // The user's cancel ends a job that would run on for ever.
    NTM_JOB *endless = job(NTM_JOB_INSERT, 5, 0xFFFFFFFF);
    // Set before the call, because the call comes back only once the job has ended, and with
    // 0xFFFFFFFF steps ahead the cancel is what ends it.
    gMACOS->userCancel = 1;
    EXPECT_EQ(_NTM_JOB_EXECUTE_SYNC(endless), 0);
    // gMACOS is global, so a flag left set would still be there for the next synchronous run.
    gMACOS->userCancel = 0;
    EXPECT_EQ(gEndTrace.back(), "5:0");
}

TEST_F(JobTest, RemoteReadWaitsWhileItsClientHasOutputQueued)
{
    gNTM_JOB_HANDLERS.clientOutputQueued = outputQueued;
    gOutputQueued = true;
    NTM_JOB *r = job(NTM_JOB_QUERY, 1, 5);
    r->client = kClient;
    // Three things together hold a read back: this state bit, a client, and a handler that reports
    // queued output for that client. The local read has the bit but no client, so it takes a step
    // in both passes.
    r->state |= NTM_JOB_S_OUTPUT;
    NTM_JOB *local = job(NTM_JOB_QUERY, 2, 5);
    local->state |= NTM_JOB_S_OUTPUT;   // no client: never held
    pass(2);
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{2, 2}));
    gOutputQueued = false;
    pass();
    EXPECT_EQ(stepsOf(1), 1u);
    // The pass that lets the read go on also drops the bit, so the hold does not outlast the
    // output it waited for.
    EXPECT_FALSE(r->state & NTM_JOB_S_OUTPUT);
}

TEST_F(JobTest, AbortForACursorEndsOnlyEarlierSequencesOfThatCursorAndClient)
{
    EXPECT_EQ(NTM_JOB_ABORT_ALL_FOR_CURSOR(base, 7, 5, nullptr), 0);   // no read jobs
    std::vector<NTM_JOB *> mine;
    for (uint32_t seq = 1; seq <= 6; seq++) {
        NTM_JOB *j = job(NTM_JOB_QUERY, seq, 100);
        // Replacing cursorID also changes what the traces show, so the ends of these jobs read
        // "7:0" whatever label they were made with.
        j->cursorID = 7;
        j->querySeq = seq;
        mine.push_back(j);
    }
    NTM_JOB *otherCursor = job(NTM_JOB_QUERY, 8, 100);
    otherCursor->querySeq = 1;
    // Label 7 gives this job the same cursor ID as the jobs in mine, and its sequence 1 lies under
    // the limit; its client alone keeps it out of the first abort.
    NTM_JOB *remote = job(NTM_JOB_QUERY, 7, 100);
    remote->client = kClient;
    remote->querySeq = 1;
    EXPECT_EQ(NTM_JOB_ABORT_ALL_FOR_CURSOR(base, 7, 5, nullptr), 1);
    // The limit itself is excluded: with 5, sequences 1 to 4 get the end bit while 5 and 6 go on.
    // An abort only marks the jobs, which stay in the list until the next pass, so their state can
    // still be read here.
    for (NTM_JOB *j : mine) EXPECT_EQ((j->state & NTM_JOB_S_END) != 0, j->querySeq < 5) << j->querySeq;
    EXPECT_FALSE(otherCursor->state & NTM_JOB_S_END);
    EXPECT_FALSE(remote->state & NTM_JOB_S_END);

    NTM_JOB_ABORT_ALL_FOR_CURSOR(base, 7, 0, kClient);   // 0: every sequence
    EXPECT_TRUE(remote->state & NTM_JOB_S_END);
    pass();
    // Eight reads less the four early sequences and the remote one leave three: sequences 5 and 6
    // and the read of cursor 8. Sequence 0 for kClient did not touch 5 and 6, which have no
    // client.
    EXPECT_EQ(base->readCount, 3u);
    EXPECT_EQ(gEndTrace, (std::vector<std::string>{"7:0", "7:0", "7:0", "7:0", "7:0"}));
}

TEST_F(JobTest, OnePassGivesItsBudgetsOrAStepForEachWaitingJob)
{
    struct Case {
        const char *what;
        uint32_t writes, reads;
        size_t headTurns, readSteps;
    };
    // The budget grows with the jobs waiting, from a usual amount up to a ceiling: 3 writes get 5
    // turns, 20 get 20, 70 get NTM_JOB_WRITE_TURNS_MOST. Reads start from ten steps, but one read
    // takes at most one step in a pass, so 8 waiting reads use only 8.
    const Case cases[] = {
        {"few waiting: five turns, ten steps", 3, 8, NTM_JOB_WRITE_TURNS, 8},
        {"more reads than ten: a step each", 3, 12, NTM_JOB_WRITE_TURNS, 12},
        {"more writes than five: a turn each", 20, 3, 20, 3},
        {"a crowd: the most a pass gives", 70, 70, NTM_JOB_WRITE_TURNS_MOST, NTM_JOB_READ_STEPS_MOST},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Write labels start at 1001 and read labels at 1, so the comparison with 1000 below
        // separates the classes. The step counts are high enough that no job ends by itself within
        // a case and changes the number waiting.
        for (uint32_t i = 1; i <= c.writes; i++) job(NTM_JOB_INSERT, 1000 + i, 500);
        for (uint32_t i = 1; i <= c.reads; i++) job(NTM_JOB_QUERY, i, 50);
        gStepTrace.clear();
        pass();
        EXPECT_EQ(stepsOf(1001), c.headTurns);   // the head takes every turn
        std::vector<uint32_t> reads, want;
        for (uint32_t l : gStepTrace)
            if (l < 1000) reads.push_back(l);
        // The expected list is 1, 2, 3 and so on, which holds only if each read got a single step
        // and they came in creation order.
        for (uint32_t i = 1; i <= c.readSteps; i++) want.push_back(i);
        EXPECT_EQ(reads, want);
        // Reached when the ceiling cut the reads short. The second pass must begin at readSteps +
        // 1 and stop at the last read, without going round to label 1.
        if (c.readSteps < c.reads) {
            // The reads go on where they stopped, up to the end of the list.
            gStepTrace.clear();
            pass();
            reads.clear();
            want.clear();
            for (uint32_t l : gStepTrace)
                if (l < 1000) reads.push_back(l);
            for (uint32_t i = uint32_t(c.readSteps) + 1; i <= c.reads; i++) want.push_back(i);
            EXPECT_EQ(reads, want);
        }
        // Both lists must be empty before the next case, whose budgets depend on how many jobs
        // wait. Each turn kills the head, so the loop ends only because the kill takes that job
        // out of its list.
        for (NTM_JOB **list : {&base->writeJobs, &base->readJobs})
            while (*list) {
                (*list)->completion = nullptr;
                _NTM_JOB_KILL(*list);
            }
    }
}

TEST_F(JobTest, MaintenanceJobsTakeOneStepPerPassInTurn)
{
    job(NTM_JOB_PACK, 1, 3);
    job(NTM_JOB_FILL, 2, 1);
    job(NTM_JOB_CONT_PACK, 3, 3);
    // Eight passes give seven steps, 3 + 1 + 3, since the turn that removes job 2 is not passed on
    // to another job.
    pass(8);
    // 2 ends after its step and is killed on its next turn (pass 5).
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{1, 2, 3, 1, 3, 1, 3}));
    // This is a peak: it stays at 3 although job 2 has gone.
    EXPECT_EQ(base->maintMax, 3u);
}

TEST_F(JobTest, SubJobsRunInTheirParentsPlaceInCreationOrder)
{
    NTM_JOB *p = job(NTM_JOB_QUERY, 1, 1);
    NTM_JOB *a = _NTM_JOB_SUB_CREATE(p, NTM_JOB_SUB_SCAN);
    NTM_JOB *b = _NTM_JOB_SUB_CREATE(p, NTM_JOB_SUB_DELETE);
    ASSERT_TRUE(a && b);
    // For these sub-jobs count is the number of steps and cursorID the label, so the trace shows
    // 10 twice, 20 once and only then the step of the parent.
    a->cursorID = 10, a->count = 2;
    b->cursorID = 20, b->count = 1;
    // The scan alone is counted, on the base and on its table; the delete sub-job leaves both
    // counts as they are.
    EXPECT_EQ(base->subScans, 1u);
    EXPECT_EQ(table(kTableA)->scanCount, 1u);
    pass(5);
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{10, 10, 20, 1}));
    EXPECT_EQ(base->subScans, 0u);
    EXPECT_EQ(table(kTableA)->scanCount, 0u);
    EXPECT_EQ(base->subScansMax, 1u);
}

TEST_F(JobTest, EndsFireTriggersOnlyForSuccessfulWritesAndReportTheirClass)
{
    NTM_JOB *ok = job(NTM_JOB_INSERT, 1, 1);
    NTM_JOB *quiet = job(NTM_JOB_MODIFY, 2, 1);
    // The option holds back the trigger alone; the job still ends as "2:1". Of the four jobs only
    // job 1 is left to fire one, as job 3 fails and job 4 is a read.
    quiet->options |= NTM_JOB_O_NO_TRIGGER;
    NTM_JOB *failed = job(NTM_JOB_DELETE, 3, 1);
    failed->raw = 1;
    job(NTM_JOB_QUERY, 4, 1);
    pass(3);
    EXPECT_EQ(gTriggers, 1u);
    // A write ends in the turn its step ended it: a failed one is answered
    // then, the read in the pass that ends it, the others once the pass has
    // synced them.
    EXPECT_EQ(gEndTrace, (std::vector<std::string>{"3:0", "4:1", "1:1", "2:1"}));
    (void)ok;

    // Each kill below leaves one job of the same class behind, so the different answers come from
    // the class and not from the number left.
    NTM_JOB *r1 = job(NTM_JOB_FETCH, 5, 1);
    job(NTM_JOB_FETCH, 6, 1);
    NTM_JOB *m = job(NTM_JOB_PACK, 7, 1);
    job(NTM_JOB_PACK, 8, 1);
    EXPECT_EQ(_NTM_JOB_KILL(r1), 1);   // another read is left
    EXPECT_EQ(_NTM_JOB_KILL(m), 0);    // maintenance never counts
}

TEST_F(JobTest, SuccessfulWritesEchoToTheBasesOpenCursors)
{
    // Comes before the cursor is made and is undone after the cursor is disposed of, so the cursor
    // lives wholly within it.
    ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_INIT(base), 1);
    NTM_CURS *c = NTM_CURS_NEW(kTestBaseID, kTableA, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    ASSERT_EQ(NTM_QUERY_CHECK(&c->desc, c->query), 1);
    const uint32_t size = c->desc.d.recordSize;
    // Each job hands in records 10 + label (one each).
    auto write = [&](uint16_t kind, uint32_t label, bool fails) {
        NTM_JOB *j = job(kind, label, 1);
        j->raw = fails;
        j->records = MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR);
        // Hands the buffer over to the job, which is why the test does not free it.
        j->ownsRecords = 1;
        // The ID is the first four bytes of a record and is the same value as ids[0]: label 1
        // gives 11 in both places.
        NTM_PUT<uint32_t>(j->records, 10 + label);
        j->count = 1;
        j->ids = static_cast<uint32_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
        j->ids[0] = 10 + label;
        j->idCount = 1;
    };
    write(NTM_JOB_INSERT, 1, false);
    write(NTM_JOB_INSERT, 2, true);
    write(NTM_JOB_INSERT, 3, false);
    pass(3);
    // ID 12 is absent because job 2 failed: its record is not echoed, though the jobs before and
    // after it are.
    EXPECT_EQ(std::vector<uint32_t>({NTM_CURS_RECORD_GET_ID(c, 0, 0), NTM_CURS_RECORD_GET_ID(c, 0, 1)}),
              (std::vector<uint32_t>{11, 13}));
    EXPECT_EQ(c->recordCount, 2u);
    // Label 1 gives ID 11 again, so this delete hits the record of the first insert, and 13 moves
    // up to row 0.
    write(NTM_JOB_DELETE, 1, false);
    pass(2);
    EXPECT_EQ(c->recordCount, 1u);
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(c, 0, 0), 13u);
    NTM_CURS_DISPOSE(&c);
    _NTM_BASE_OPEN_CURSOR_DISPOSE(base);
    MEM_POOL_DISPOSE(&gCURS_POOL);
}

TEST_F(JobTest, DelayedMaintenanceJobWaitsForItsDelay)
{
    NTM_JOB *m = job(NTM_JOB_CONT_PACK, 1, 2);
    CPD none{};
    // Even a zero delay holds the job: it is taken off by _CP_ASYNC_TASKS and not by a pass, so
    // the first pass steps nothing.
    _NTM_JOB_SET_DELAY(m, &none);
    ASSERT_NE(m->delay, nullptr);
    pass();
    EXPECT_TRUE(gStepTrace.empty());
    _CP_ASYNC_TASKS();   // due at once
    EXPECT_EQ(m->delay, nullptr);
    pass();
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{1}));

    _NTM_JOB_SET_DELAY(m, &none);   // pending while the job is killed
    _NTM_JOB_ABORT(m);
    EXPECT_EQ(_NTM_JOB_KILL(m), 0);
    EXPECT_EQ(gEndTrace, (std::vector<std::string>{"1:0"}));
    // Runs whatever is still queued after the kill. A delay that outlived its job would come due
    // here, on a job that is gone.
    _CP_ASYNC_TASKS();
}

TEST_F(JobTest, PausedReadsResumeByCursorAndTheQueueReportsEmpty)
{
    EXPECT_EQ(NTM_JOB_CUE_EMPTY(base), 1);
    // Without a base the answer is 0, the same as for a queue with jobs in it.
    EXPECT_EQ(NTM_JOB_CUE_EMPTY(nullptr), 0);
    static uint8_t someQuery;
    NTM_JOB *r = job(NTM_JOB_QUERY, 1, 2);
    r->cursorID = 42;
    // The job needs a query pointer that is not null, and this byte is no real query.
    // queryBorrowed marks it as not the job's own, since static storage must not be freed.
    r->query = reinterpret_cast<NTM_QUERY *>(&someQuery);
    r->queryBorrowed = 1;
    r->receive = [](NTM_JOB *, void *, uint32_t, int32_t, uintptr_t) {};
    r->options |= NTM_JOB_O_PAUSED;
    // A paused job takes no steps but still counts as queued.
    EXPECT_EQ(NTM_JOB_CUE_EMPTY(base), 0);
    pass();
    EXPECT_TRUE(gStepTrace.empty());
    // Cursor ID and client must both match: 41 misses, 42 with kClient misses, and 42 without a
    // client resumes the read.
    NTM_JOB_CONTINUE_CURSOR(base, 41);
    pass();
    EXPECT_TRUE(gStepTrace.empty());
    NTM_JOB_CONTINUE_CURSOR(base, 42, kClient);   // the same id of a station's cursor
    pass();
    EXPECT_TRUE(gStepTrace.empty());
    NTM_JOB_CONTINUE_CURSOR(base, 42);
    pass(3);
    EXPECT_EQ(gStepTrace.size(), 2u);
    EXPECT_EQ(NTM_JOB_CUE_EMPTY(base), 1);
}

// No pass is run here, so the steps in the trace come from creating job 4 and from the abort and
// kill at the end.
TEST_F(JobTest, AnInterruptedContainerMoveCompletesBeforeAWriteOrAnEnd)
{
    static const NTM_JOB_KIND_DESC kMove = {NTM_JOB_CONT_PACK, [](NTM_JOB *j) {
                                                gStepTrace.push_back(j->cursorID);
                                                // Counts indexNumber down and drops the in-step
                                                // option on reaching zero, which is how the move
                                                // shows it is complete. From 3 that takes three
                                                // steps; the first operand keeps a further step from
                                                // counting below zero.
                                                if (j->indexNumber && --j->indexNumber == 0)
                                                    j->options &= ~NTM_JOB_O_IN_STEP;
                                            },
                                            nullptr, nullptr};
    ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kMove), 1);
    NTM_JOB *onA = job(NTM_JOB_CONT_PACK, 1, 0);
    NTM_JOB *onB = job(NTM_JOB_CONT_PACK, 2, 0, kTableB);
    for (NTM_JOB *m : {onA, onB}) {
        // Puts the job by hand into the state of one stopped in mid-move, with three steps to go.
        m->options |= NTM_JOB_O_IN_STEP;
        m->indexNumber = 3;
    }
    job(NTM_JOB_QUERY, 3, 1);   // a read does not wait for the move
    EXPECT_TRUE(gStepTrace.empty());
    job(NTM_JOB_DELETE, 4, 1);   // a write on table A completes A's move only
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{1, 1, 1}));
    gStepTrace.clear();
    _NTM_JOB_ABORT(onB);
    _NTM_JOB_KILL(onB);          // the end completes B's move first
    EXPECT_EQ(gStepTrace, (std::vector<uint32_t>{2, 2, 2}));
}

// A re-index job's end on a table with files.
struct ReindexEnd : DbTable {
    void SetUp() override
    {
        DbTable::SetUp();
        ASSERT_EQ(_NTM_JOB_QUEUE_INIT(base), 1);
        ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&kind), 1);
    }
    // Undoes the set-up in reverse; the table fixture goes last because the queue is disposed of
    // through its base.
    void TearDown() override
    {
        _NTM_JOB_KIND_UNREGISTER(NTM_JOB_REINDEX);
        _NTM_JOB_QUEUE_DISPOSE(base);
        DbTable::TearDown();
    }
    // Ends the job in its very first step, with raw choosing the way, so what the test sees on
    // disk comes from the end and not from any reindexing.
    static void step(NTM_JOB *job)
    {
        if (job->raw)
            _NTM_JOB_ABORT(job);
        else
            _NTM_JOB_FINISH(job);
    }
    static constexpr NTM_JOB_KIND_DESC kind = {NTM_JOB_REINDEX, step, nullptr, nullptr};
};

TEST_F(ReindexEnd, SuccessWritesEveryIndexOfTheTableWholeAndAFailureNothing)
{
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "aborted" : "finished");
        NTM_TABLE *t = makeTable(fail ? "Aborted" : "Finished", {{"VAL ", "Value", NTM_TYPE_ULONG, 0, NTM_FIELD_F_INDEXED}});
        NTM_INDEX *x = _NTM_IDX_CREATE(t, &t->live.fields[1]);
        ASSERT_NE(x, nullptr);
        for (uint32_t v = 1; v <= 20; v++) {   // within the write delay: in memory only
            std::vector<uint8_t> r = record(t, v);
            NTM_PUT<uint32_t>(r.data() + 25, v);
            r[29] = NTM_FILL_FILLED;
            ASSERT_EQ(_NTM_IDX_INSERT(x, r.data(), v, 0, 0, 0, 1), NTM_IDX_DONE);
        }
        const std::string main = dir + "/" + STR_TEXT(t->live.d.name) + "/Value-Main.idx";
        const auto onDisk = [&]() -> uint32_t {   // the entry count of the header file; 0 without one
            const std::vector<uint8_t> h = TEST_READ_FILE(main);
            // 44 + 12 + 680 is 736, so the count is read from bytes 732 to 735, the last four of
            // that length. A shorter file answers 0 and is not read past its end.
            return h.size() >= 44 + 12 + 680 ? CORE_GET_BE32(&h[44 + 12 + 676]) : 0;
        };
        // Without this check a count of 20 further down would not prove that the end of the job
        // wrote the entries.
        ASSERT_EQ(onDisk(), 0u);
        NTM_JOB *j = _NTM_JOB_CREATE(base, t->live.d.tableId, NTM_JOB_REINDEX);
        ASSERT_NE(j, nullptr);
        j->raw = fail;
        _NTM_JOB_IDLE_ALL(base);   // the step
        _NTM_JOB_IDLE_ALL(base);   // the end
        EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));
        EXPECT_EQ(onDisk(), fail ? 0u : 20u);
        // After an abort the index keeps its changed mark, so its entries still count as
        // unwritten; a successful end clears it.
        EXPECT_EQ(x->changed, fail ? 1 : 0);
        dropTable(t);
        // The pointer is only compared here, not followed, so it can be taken out of the list
        // after the table is dropped.
        std::erase(tables, t);
    }
}
