/*
 * sched_fixture.h -- a base made by hand (pools, lists, tables, no files
 * and no monitor window) and job kinds of the tests' own, for the job
 * scheduler and the transaction queue.
 *
 * Test kinds step by a script kept in the job: `count` steps, then the job
 * finishes (or aborts when `raw` is set). Every step is traced as the
 * job's label (its cursor id).
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/job.h"
#include "db/record.h"
#include "db/trans.h"
#include "platform/ticks.h"
#include "support/support.h"

inline std::vector<uint32_t> gStepTrace;   // labels of the jobs stepped, in order
inline std::vector<std::string> gEndTrace; // "label:success" of the completions

inline void testStep(NTM_JOB *job)
{
    gStepTrace.push_back(job->cursorID);
    if (++job->position < job->count) return;
    if (job->raw)
        _NTM_JOB_ABORT(job);
    else
        _NTM_JOB_FINISH(job);
}

inline void testSubStep(NTM_JOB *job)
{
    gStepTrace.push_back(job->cursorID);
    if (++job->position >= job->count) _NTM_JOB_SUB_END(job);
}

inline void testCompletion(NTM_JOB *job, int32_t success, uintptr_t)
{
    gEndTrace.push_back(std::to_string(job->cursorID) + ":" + std::to_string(success));
}

inline const NTM_JOB_KIND_DESC kTestKinds[] = {
    {NTM_JOB_REINDEX, testStep, nullptr, nullptr},    {NTM_JOB_PACK, testStep, nullptr, nullptr},
    {NTM_JOB_INSERT, testStep, nullptr, nullptr},     {NTM_JOB_MODIFY, testStep, nullptr, nullptr},
    {NTM_JOB_DELETE, testStep, nullptr, nullptr},     {NTM_JOB_QUERY, testStep, nullptr, nullptr},
    {NTM_JOB_FETCH, testStep, nullptr, nullptr},      {NTM_JOB_SUB_SCAN, testSubStep, nullptr, nullptr},
    {NTM_JOB_SUB_DELETE, testSubStep, nullptr, nullptr}, {NTM_JOB_FILL, testStep, nullptr, nullptr},
    {NTM_JOB_CONT_PACK, testStep, nullptr, nullptr},  {NTM_JOB_BACKUP, testStep, nullptr, nullptr},
};

// A table made by hand (a descriptor, no files) at the end of the base's list.
inline NTM_TABLE *TEST_TABLE_NEW(NTM_BASE *base, uint32_t id, const char *name, uint32_t flags = 0)
{
    auto *t = static_cast<NTM_TABLE *>(MEM_NEW_PTR(sizeof(NTM_TABLE), MEM_F_ALLOC | MEM_F_CLEAR));
    EXPECT_EQ(NTM_DESC_INIT(&t->live, id, TEST_PSTR(name)), 1);
    t->live.d.flags = flags;
    t->base = base;
    MEM_LLD_LINK_END(t, &base->tables);
    return t;
}

inline void TEST_TABLE_DISPOSE(NTM_TABLE *t)
{
    MEM_LLD_UNLINK(t, &t->base->tables);
    NTM_DESC_DISPOSE(&t->live);
    MEM_DISPOSE_PTR(&t);
}

constexpr uint32_t kTestBaseID = CP_FOURCC("TSTB");
constexpr uint32_t kTableA = CP_FOURCC("TABA");
constexpr uint32_t kTableB = CP_FOURCC("TABB");

struct SchedTest : ::testing::Test {
    NTM_BASE *base = nullptr;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gStepTrace.clear();
        gEndTrace.clear();
        for (const NTM_JOB_KIND_DESC &d : kTestKinds) ASSERT_EQ(_NTM_JOB_KIND_REGISTER(&d), 1);
        base = static_cast<NTM_BASE *>(MEM_NEW_PTR(sizeof(NTM_BASE), MEM_F_ALLOC | MEM_F_CLEAR));
        ASSERT_NE(base, nullptr);
        base->baseId = kTestBaseID;
        STR_C2P("Test base", base->name);
        ASSERT_EQ(_NTM_JOB_QUEUE_INIT(base), 1);
        ASSERT_EQ(_NTM_TRANS_QUEUE_INIT(base), 1);
        MEM_LLD_LINK_BEFORE(base, &gBASES);
        addTable(kTableA);
        addTable(kTableB);
    }

    void TearDown() override
    {
        PLAT_TICKS_FIX(0, 0);
        if (base) {
            for (NTM_JOB **list : {&base->reindexJobs, &base->writeJobs, &base->readJobs, &base->maintJobs})
                while (*list) {
                    (*list)->completion = nullptr;
                    _NTM_JOB_KILL(*list);
                }
            _NTM_TRANS_QUEUE_DISPOSE(base);
            _NTM_JOB_QUEUE_DISPOSE(base);
            while (base->tables) TEST_TABLE_DISPOSE(base->tables);
            MEM_LLD_UNLINK(base, &gBASES);
            MEM_DISPOSE_PTR(&base);
        }
        for (uint16_t k = 0; k < NTM_JOB_KIND_COUNT; k++) _NTM_JOB_KIND_UNREGISTER(k);
        gNTM_JOB_HANDLERS = {};
    }

    NTM_TABLE *addTable(uint32_t id, uint32_t flags = 0) { return TEST_TABLE_NEW(base, id, "table", flags); }

    NTM_TABLE *table(uint32_t id)
    {
        for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next))
            if (t->live.d.tableId == id) return t;
        return nullptr;
    }

    // A linked job labelled `label` that ends after `steps` steps.
    NTM_JOB *job(uint16_t kind, uint32_t label, uint32_t steps = 1, uint32_t tableID = kTableA)
    {
        NTM_JOB *j = _NTM_JOB_CREATE(base, tableID, kind);
        EXPECT_NE(j, nullptr) << "kind " << kind;
        if (!j) return nullptr;
        j->cursorID = label;
        j->count = steps;
        j->completion = testCompletion;
        return j;
    }

    void pass(int n = 1)
    {
        for (int i = 0; i < n; i++) _NTM_JOB_IDLE_ALL(base);
    }
};
