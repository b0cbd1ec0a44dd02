/*
 * queryjob_fixture.h -- a real base with an items table (indexed and
 * unindexed numbers and texts, optionally a relation to an owners table)
 * for query jobs, sub-scans, deliveries and the cursor operations.
 */
#pragma once
#include <string>
#include <vector>

#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/scanjob.h"
#include "db_world.h"

constexpr uint32_t kItems = CP_FOURCC("ITEM");
constexpr uint32_t kOwners = CP_FOURCC("OWNS");
constexpr uint32_t kFA = CP_FOURCC("A   ");   // u32, indexed
constexpr uint32_t kFB = CP_FOURCC("B   ");   // u32
constexpr uint32_t kFT = CP_FOURCC("T   ");   // text, indexed
constexpr uint32_t kFU = CP_FOURCC("U   ");   // text
constexpr uint32_t kFOwner = CP_FOURCC("OWNR");
constexpr uint32_t kFName = CP_FOURCC("NAME");

// What a job's receive procedure was handed.
struct Delivered {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> chunks;
    std::vector<int32_t> lasts;
    std::vector<uint32_t> expected;   // the job's expected results at each delivery
    uint32_t size = 0;
};

inline void TEST_COLLECT(NTM_JOB *job, void *records, uint32_t count, int32_t last, uintptr_t data)
{
    auto *d = reinterpret_cast<Delivered *>(data);
    for (uint32_t i = 0; i < count; i++)
        d->ids.push_back(NTM_GET<uint32_t>(static_cast<uint8_t *>(records) + size_t(i) * d->size));
    d->chunks.push_back(count);
    d->lasts.push_back(last);
    d->expected.push_back(job ? job->expectedResults : 0);
    MEM_DISPOSE_PTR(&records);
}

struct QueryWorld : DbWorld {
    void TearDown() override
    {
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            NTM_CURS_DISPOSE(&c);
        }
        _NTM_HOOK_DISPOSE_ALL();
        DbWorld::TearDown();
    }
    void field(uint32_t table, uint32_t id, const char *name, uint16_t type, uint32_t flags, uint32_t size = 0)
    {
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, table, id, TEST_PSTR(name), type, size, flags), 1);
    }
    // Items: A and T indexed, B and U not; with owners, an indexed relation
    // field to the owners' names.
    NTM_TABLE *makeItems(bool owners = false)
    {
        if (owners) {
            EXPECT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Owners"), kOwners), 1);
            field(kOwners, kFName, "Name", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED);
            EXPECT_EQ(NTM_BASE_TABLE_CREATE_END(base, kOwners), 1);
        }
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Items"), kItems), 1);
        field(kItems, kFA, "A", NTM_TYPE_ULONG, NTM_FIELD_F_INDEXED);
        field(kItems, kFB, "B", NTM_TYPE_ULONG, 0);
        field(kItems, kFT, "T", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED);
        field(kItems, kFU, "U", NTM_TYPE_STR31, 0);
        if (owners) field(kItems, kFOwner, "Owner", NTM_TYPE_RECID, NTM_FIELD_F_INDEXED);
        EXPECT_EQ(NTM_BASE_TABLE_CREATE_END(base, kItems), 1);
        if (owners) {
            EXPECT_EQ(NTM_BASE_TABLE_CREATE_RELATION(base, kItems, kFOwner, kOwners, kFName, 0), 1);
        }
        return table(kItems);
    }
    void addItem(uint32_t id, uint32_t a, uint32_t b, const char *t, const char *u, uint32_t owner = 0)
    {
        NTM_TABLE *tb = table(kItems);
        std::vector<uint8_t> r = blank(tb, id);
        set(tb, r, "A   ", &a, 4);
        set(tb, r, "B   ", &b, 4);
        setText(tb, r, "T   ", t);
        setText(tb, r, "U   ", u);
        if (owner) set(tb, r, "OWNR", &owner, 4);
        insert(tb, r);
    }
    void addOwner(uint32_t id, const char *name)
    {
        NTM_TABLE *tb = table(kOwners);
        std::vector<uint8_t> r = blank(tb, id);
        if (*name) setText(tb, r, "NAME", name);
        insert(tb, r);
    }
    void drain(int passes = 2000)
    {
        for (int i = 0; i < passes && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
    }
    // A query job on a table, delivering into d; the job owns the query.
    NTM_JOB *queryJob(uint32_t tableId, NTM_QUERY *q, Delivered *d, uint32_t chunk = NTM_RESULT_CHUNK_BYTES)
    {
        NTM_JOB *j = _NTM_JOB_CREATE(base, tableId, NTM_JOB_QUERY);
        EXPECT_NE(j, nullptr);
        if (!j) return nullptr;
        j->query = q;
        j->chunkBytes = chunk;
        j->receive = TEST_COLLECT;
        j->receiveData = reinterpret_cast<uintptr_t>(d);
        d->size = table(tableId)->view.d.recordSize;
        return j;
    }
    static std::vector<uint8_t> text31(const char *s)
    {
        std::vector<uint8_t> v(32, 0);
        STR_C2P(s, v.data());
        return v;
    }
};
