// The resource engine on a base of its own in a fresh folder, and small
// helpers that read and write its records, for the tests of the resource
// base and of what works on it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/appl.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "app/vocab.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "support/fourcc.h"
#include "support/support.h"

namespace {
// Gives each test a temporary folder and an engine to run in it. SetUp only loads the resources
// and prepares the folder; the test calls start itself, so it can put a base there first, and
// restart closes the engine and opens it again on the same files. The record helpers open a
// cursor, use it and dispose it within the call, and drain runs the jobs that are still queued.
constexpr uint32_t kBase = KELDREM_BASE_ID;

// The first byte is the length, so 3 followed by "SDI" gives "SDI" and a zero length gives an
// empty string.
std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

struct RemBase : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        dir = TEST_TEMP_DIR("rem");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
    }
    void TearDown() override
    {
        // The vocabulary goes first, while the base its shared component cursor reads from is
        // still open. TearDown also runs when SetUp has failed, so the engine may never have been
        // started.
        _KELD_VOCAB_RESET();
        KELDREM_KILL();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    void start()
    {
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDREM_ENG, nullptr);
        ASSERT_NE(gKELDREM_ENG->base, nullptr);
        drain();
    }
    void restart()
    {
        KELDREM_KILL();
        start();
    }
    static void drain()
    {
        NTM_BASE *b = gKELDREM_ENG ? gKELDREM_ENG->base : nullptr;
        // The limit of 5000 passes ends the loop if the queue never empties; without an engine
        // nothing is done.
        for (int i = 0; b && i < 5000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
    }
    static std::vector<uint32_t> ids(uint32_t table)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, table, nullptr, 0);
        for (uint32_t i = 0; c && i < c->recordCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        // Sorted so that tests can compare whole lists whatever order the cursor gives. A cursor
        // that can't be opened yields an empty list, just like an empty table.
        std::sort(out.begin(), out.end());
        return out;
    }
    static size_t count(const char (&table)[5]) { return ids(CP_FOURCC(table)).size(); }
    // One record's text field; "" when missing.
    static std::string textOf(const char (&table)[5], uint32_t id, const char (&field)[5])
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC(table), nullptr, id, 0);
        if (!c) return "";
        // Zeroed so that a field that isn't read comes out as an empty string.
        uint8_t t[256] = {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC(field), 0, t, sizeof t);
        NTM_CURS_DISPOSE(&c);
        return text(t);
    }
    // A blob field's value for insert.
    struct Blob {
        const char *field;
        const void *data;
        uint32_t size;
    };
    // Inserts one record with values for u32 fields (and a blob); its id.
    static uint32_t insert(const char (&table)[5], std::initializer_list<std::pair<const char *, uint32_t>> values,
                           const char *name = nullptr, uint32_t id = 0, Blob blob = {}, uint32_t cursorFlags = 3)
    {
        NTM_CURS *c = NTM_CURS_NEW(kBase, CP_FOURCC(table), cursorFlags, nullptr, nullptr, 0);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_NE(c, nullptr);
        if (!c) return 0;
        NTM_CURS_SELECTION_CREATE(c, 1, 1);
        for (const auto &[f, v] : values) {
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fourcc(f), 0, v);
        }
        if (name) _KELDREM_SET_TEXT(c, CP_FOURCC("NAME"), 0, name);
        if (blob.field) NTM_CURS_FIELD_SET_EXTENDED(c, 1, fourcc(blob.field), 0, blob.data, blob.size, 0);
        // An id of 0 leaves the choice to the base; any other is written into the record's header
        // before the insert.
        if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        // Read back from the selection, so the caller gets the id the record really has.
        id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    static void remove(const char (&table)[5], uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC(table), nullptr, id, 3);
        ASSERT_NE(c, nullptr) << table << " " << id;
        // Deleting takes two steps: the record is marked in the cursor, then the marked records
        // are deleted from the base.
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    std::string dir;
    CP_FSSPEC modules{};
};
}  // namespace
