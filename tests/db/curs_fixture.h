/*
 * curs_fixture.h -- a base made by hand (its open-cursor registry, tables
 * with descriptors only) on which cursors mount, and a hook that records
 * every notice it hears.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/opencurs.h"
#include "db/query.h"
#include "db/record.h"
#include "platform/ticks.h"
#include "sched_fixture.h"
#include "support/support.h"

// One notice as a hook heard it.
struct HeardNotice {
    // Holds the bare address, which can outlast the cursor, since notices stay in gHeard after a
    // cursor is disposed. Compare it, but do not read through it later.
    NTM_CURS *cursor;
    int32_t code;
    // Copied by value, so each entry keeps the parameters as they stood at its own notice. An
    // address inside it, such as item, is copied only as a number.
    NTM_CURS_HOOK_PARAM param;
    uintptr_t user;
};
inline std::vector<HeardNotice> gHeard;

// Reads param without a check, so it must be given an NTM_CURS_HOOK_PARAM. The 0 it returns leaves
// the ORed result of the other hooks unchanged.
inline int32_t TEST_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    gHeard.push_back({c, code, *static_cast<NTM_CURS_HOOK_PARAM *>(param), user});
    return 0;
}

// The codes heard, in order.
inline std::vector<int32_t> heardCodes()
{
    std::vector<int32_t> out;
    for (const HeardNotice &n : gHeard) out.push_back(n.code);
    return out;
}

constexpr uint32_t kCursBase = CP_FOURCC("CBAS");
constexpr uint32_t kClips = CP_FOURCC("CLIP");
constexpr uint32_t kUsers = CP_FOURCC("USER");
constexpr uint32_t kName = CP_FOURCC("NAME");
// The trailing space supplies the fourth character of the code.
constexpr uint32_t kCount = CP_FOURCC("CNT ");
constexpr uint32_t kFlag = CP_FOURCC("FLAG");
constexpr uint32_t kRate = CP_FOURCC("RATE");
constexpr uint32_t kSpan = CP_FOURCC("SPAN");

struct CursWorld : ::testing::Test {
    NTM_BASE *base = nullptr;

    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gHeard.clear();
        // The rest of SetUp fills this cleared block by hand. The open-cursor registry has to
        // exist before a cursor mounts, and open() names the base by id rather than by pointer.
        base = static_cast<NTM_BASE *>(MEM_NEW_PTR(sizeof(NTM_BASE), MEM_F_ALLOC | MEM_F_CLEAR));
        ASSERT_NE(base, nullptr);
        base->baseId = kCursBase;
        STR_C2P("Cursor base", base->name);
        ASSERT_EQ(_NTM_BASE_OPEN_CURSOR_INIT(base), 1);
        MEM_LLD_LINK_BEFORE(base, &gBASES);
        // Clips: name (sorts by default), count, flag, rate (double), span (short).
        NTM_TABLE *t = addTable(kClips, "Clips");
        // The default-sort flag gives a cursor opened with NTM_CURS_F_RESORT its single sort key.
        _NTM_BASE_FIELD_ADD(&t->live, kName, TEST_PSTR("Name"), NTM_TYPE_STR31, 0, NTM_FIELD_F_DEFAULT_SORT);
        _NTM_BASE_FIELD_ADD(&t->live, kCount, TEST_PSTR("Count"), NTM_TYPE_ULONG, 0, 0);
        _NTM_BASE_FIELD_ADD(&t->live, kFlag, TEST_PSTR("Flag"), NTM_TYPE_BOOL, 0, 0);
        _NTM_BASE_FIELD_ADD(&t->live, kRate, TEST_PSTR("Rate"), NTM_TYPE_DOUBLE, 0, 0);
        _NTM_BASE_FIELD_ADD(&t->live, kSpan, TEST_PSTR("Span"), NTM_TYPE_USHORT, 0, 0);
        NTM_TABLE *u = addTable(kUsers, "Users");
        _NTM_BASE_FIELD_ADD(&u->live, kName, TEST_PSTR("Name"), NTM_TYPE_STR31, 0, 0);
    }

    void TearDown() override
    {
        _NTM_CURS_REMOTE_REGISTER(nullptr);
        // Cursors go before the tables and the base they were mounted on. The loop takes the list
        // head anew each time, since disposing unlinks it.
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            // With no hooks left, the dispose below cannot call back into a test's hook.
            c->hookCount = 0;
            NTM_CURS_DISPOSE(&c);
        }
        MEM_POOL_DISPOSE(&gCURS_POOL);
        // Releases the clock that a test may have fixed, so the next test does not inherit it.
        PLAT_TICKS_FIX(0, 0);
        while (base->tables) {
            NTM_DESC_DISPOSE(&base->tables->view);
            TEST_TABLE_DISPOSE(base->tables);
        }
        _NTM_BASE_OPEN_CURSOR_DISPOSE(base);
        // Unlinked before the memory is freed, so gBASES keeps no dangling entry.
        MEM_LLD_UNLINK(base, &gBASES);
        MEM_DISPOSE_PTR(&base);
    }

    NTM_TABLE *addTable(uint32_t id, const char *name) { return TEST_TABLE_NEW(base, id, name); }

    NTM_TABLE *table(uint32_t id) { return _NTM_BASE_TABLE_LOOKUP(base, id); }

    NTM_CURS *open(uint32_t tableId = kClips, uint32_t flags = 0, uintptr_t user = 1)
    {
        return NTM_CURS_NEW(kCursBase, tableId, flags, nullptr, TEST_CURS_HOOK, user);
    }

    // A record of the cursor's layout: id, name and count filled.
    std::vector<uint8_t> record(const NTM_CURS *c, uint32_t id, const char *name = "", uint32_t count = 0)
    {
        // Zeroed first, so fields not set below keep a zero fill mark.
        std::vector<uint8_t> r(c->desc.d.recordSize, 0);
        NTM_PUT<uint32_t>(r.data(), id);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        // Fields are looked up in the cursor's own layout: a Users cursor has no count, so that
        // part is skipped.
        if (const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, kName)) {
            STR_C2P(name, r.data() + f->offset);
            // The fill mark is the byte directly behind the field's data.
            r[f->offset + f->size] = NTM_FILL_FILLED;
        }
        if (const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, kCount)) {
            NTM_PUT<uint32_t>(r.data() + f->offset, count);
            r[f->offset + f->size] = NTM_FILL_FILLED;
        }
        return r;
    }

    // Puts records with the given ids into the record list (names "n<id>").
    void fill(NTM_CURS *c, std::vector<uint32_t> ids)
    {
        std::vector<uint8_t> all;
        for (uint32_t id : ids) {
            // Count equals the id, so id 2 becomes "n2" with count 2, and a test can tell an
            // untouched record from an echoed one.
            const std::vector<uint8_t> r = record(c, id, ("n" + std::to_string(id)).c_str(), id);
            all.insert(all.end(), r.begin(), r.end());
        }
        // The records lie back to back in one block and replace the previous list.
        ASSERT_EQ(NTM_CURS_FOUND_SET(c, all.data(), uint32_t(ids.size()), 1), 1);
    }

    // A sel of 0 reads the record list, 1 the selection, both in their current order.
    static std::vector<uint32_t> ids(const NTM_CURS *c, int32_t sel = 0)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, sel); i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, sel, i));
        return out;
    }
};
