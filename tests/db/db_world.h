/*
 * db_world.h -- a real base in a fresh folder in the engine's world (no
 * windows), for tests of tables and containers on their files; records
 * are stored the way the insert job stores them (slot, then every index).
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/notice.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/container.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/job.h"
#include "db/table.h"
#include "core/engine_world.h"
#include "platform/ticks.h"

constexpr uint32_t kDbWorldBase = CP_FOURCC("TBAS");

struct DbWorld : EngineWorld {
    std::string dir;
    NTM_BASE *base = nullptr;

    void SetUp() override
    {
        EngineWorld::SetUp();
        // The engine alone, as a server runs it: its notices (progress,
        // alerts) go to the log, no window waits for a user, also where
        // the test program's support registered the windows' ones.
        gCP_NOTICE_HANDLERS = {};
        dir = TEST_TEMP_DIR("dbtable");
        ASSERT_FALSE(dir.empty());
        CP_FSSPEC parent{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
        base = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), kDbWorldBase);
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override
    {
        unmountAll();
        if (base) NTM_BASE_KILL(&base);
        for (uint16_t k = 0; k < NTM_JOB_KIND_COUNT; k++) _NTM_JOB_KIND_UNREGISTER(k);
        gNTM_IDX_HANDLERS = {};
        PLAT_TICKS_FIX(0, 0);
        CP_TIMERS_IDLE();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        EngineWorld::TearDown();
    }
    void unmountAll()
    {
        while (base && base->tables) _NTM_BASE_TABLE_UNMOUNT(base, base->tables);
    }
    NTM_TABLE *table(uint32_t id) { return _NTM_BASE_TABLE_FIND(base, id); }
    std::string folder(const char *table) const { return dir + "/Base/" + table; }
    std::string file(const char *table, const std::string &name) const { return folder(table) + "/" + name; }

    static uint32_t fourcc(const char *s)
    {
        return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
               uint8_t(s[3]);
    }
    // A fresh record of t: id, header filled, the rest zero.
    static std::vector<uint8_t> blank(const NTM_TABLE *t, uint32_t id)
    {
        std::vector<uint8_t> r(t->live.d.recordSize, 0);
        NTM_PUT<uint32_t>(r.data(), id);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        return r;
    }
    static void set(const NTM_TABLE *t, std::vector<uint8_t> &r, const char *fieldId, const void *value, uint32_t n)
    {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, fourcc(fieldId));
        ASSERT_NE(f, nullptr) << fieldId;
        memcpy(r.data() + f->offset, value, n);
        r[f->offset + f->size] = NTM_FILL_FILLED;
    }
    static void setText(const NTM_TABLE *t, std::vector<uint8_t> &r, const char *fieldId, const char *s)
    {
        uint8_t p[256];
        STR_C2P(s, p);
        set(t, r, fieldId, p, p[0] + 1u);
    }
    // Stored in a new slot and entered in every index; the slot number.
    static uint32_t insert(NTM_TABLE *t, std::vector<uint8_t> &r)
    {
        uint32_t n = NTM_NONE;
        EXPECT_EQ(_NTM_DISK_SAVE_RECORD(t, r.data(), &n, 1), 1);
        for (NTM_INDEX *x = t->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
            EXPECT_NE(_NTM_IDX_INSERT(x, r.data(), n, 0, 0, 0, x->field.fieldId != NTM_HEADER_ID), NTM_IDX_FAILED);
        return n;
    }
    static std::vector<uint8_t> load(NTM_TABLE *t, uint32_t id)
    {
        const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
        if (n == NTM_NONE) return {};
        uint8_t *r = _NTM_DISK_LOAD_RECORD(t, n);
        if (!r) return {};
        std::vector<uint8_t> out(r, r + t->live.d.recordSize);
        MEM_DISPOSE_PTR(&r);
        return out;
    }
    static std::string textAt(const NTM_TABLE *t, const std::vector<uint8_t> &r, const char *fieldId)
    {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->live, fourcc(fieldId));
        if (!f || r.empty() || !(r[f->offset + f->size] & NTM_FILL_FILLED)) return "<unfilled>";
        return std::string(reinterpret_cast<const char *>(r.data() + f->offset + 1), r[f->offset]);
    }
    static void advance(double seconds)
    {
        PLAT_CLOCK_ADVANCE(seconds);
        CP_TIMERS_IDLE();
    }
};
