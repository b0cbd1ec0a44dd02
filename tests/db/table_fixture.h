/*
 * table_fixture.h -- a base and a table in memory over a fresh table
 * folder, for the storage-layer tests; everything made is freed at the end.
 */
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "core/filesio.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"
#include "db/reccache.h"
#include "db/record.h"
#include "platform/ticks.h"
#include "support/support.h"

class DbTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("db");
        base = new NTM_BASE{};
        STR_C2P("Base", base->name);
        base->statsTimer = nullptr;
    }
    void TearDown() override
    {
        while (!tables.empty()) {
            dropTable(tables.back());
            tables.pop_back();
        }
        delete base;
        gNTM_IDX_HANDLERS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    // A table with the header field and the given (id, name, type, size, flags) fields.
    struct FieldDef {
        const char *id;
        const char *name;
        uint16_t type;
        uint32_t size;
        uint32_t flags;
    };
    NTM_TABLE *makeTable(const char *name, std::vector<FieldDef> fields = {})
    {
        auto *t = new NTM_TABLE{};
        t->base = base;
        EXPECT_EQ(NTM_DESC_INIT(&t->live, CP_FOURCC("TEST"), TEST_PSTR(name)), 1);
        for (const FieldDef &f : fields) {
            uint32_t id;
            memcpy(&id, f.id, 4);
            id = __builtin_bswap32(id);
            EXPECT_NE(_NTM_BASE_FIELD_ADD(&t->live, id, TEST_PSTR(f.name), f.type, f.size, f.flags), nullptr);
        }
        NTM_DISK_PREFS_DEFAULT(t->prefs);
        const std::string folder = dir + "/" + name;
        mkdir(folder.c_str(), 0755);
        EXPECT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &t->folder, 1), 0);
        tables.push_back(t);
        MEM_LLD_LINK_END(t, &base->tables);
        return t;
    }
    void dropTable(NTM_TABLE *t)
    {
        _NTM_DISK_CACHE_DISPOSE(t);
        while (t->indexes) _NTM_IDX_DISPOSE(t->indexes);
        NTM_DISK_CLOSE_FILES(t);
        CP_TIMER_KILL(&t->dataCloseTimer);
        CP_TIMER_KILL(&t->deletedCloseTimer);
        CP_TIMER_KILL(&t->flushTimer);
        MEM_DISPOSE_PTR(&t->recordBuffer);
        NTM_DESC_DISPOSE(&t->live);
        MEM_LLD_UNLINK(t, &base->tables);
        delete t;
    }
    std::string path(NTM_TABLE *t, const char *ending)
    {
        return dir + "/" + STR_TEXT(t->live.d.name) + "/" + STR_TEXT(t->live.d.name) + ending;
    }
    // A record of t with id, live and its header filled; the rest zero.
    std::vector<uint8_t> record(NTM_TABLE *t, uint32_t id)
    {
        std::vector<uint8_t> r(t->live.d.recordSize, 0);
        NTM_PUT<uint32_t>(r.data(), id);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        return r;
    }
    // Moves the tick clock on and lets the timers see it.
    static void advance(double seconds)
    {
        PLAT_CLOCK_ADVANCE(seconds);
        CP_TIMERS_IDLE();
    }
    std::string dir;
    NTM_BASE *base = nullptr;
    std::vector<NTM_TABLE *> tables;
};
