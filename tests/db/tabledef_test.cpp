// A module's table on its files: made from the module's field list (only
// its own rows), mounted when its files are there, and given the fields a
// newer list adds only where asked.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "db/base.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"
#include "support/support.h"

namespace {
constexpr uint32_t kDefTable = CP_FOURCC("TTAB"), kDefOther = CP_FOURCC("OTAB");
constexpr uint32_t kDefName = CP_FOURCC("NAME"), kDefCode = CP_FOURCC("CODE"), kDefNote = CP_FOURCC("NOTE");
constexpr uint32_t kDefMark = CP_FOURCC("MARK"), kDefBare = CP_FOURCC("BARE");

const NTM_TABLE_FIELD_DEF kDefFirst[] = {
    {kDefOther, kDefNote, "Other", NTM_TYPE_STR63, 0, 0},   // another table's row: not ours
    {kDefTable, kDefName, "Name", NTM_TYPE_STR63, 0, 0},
    {kDefTable, kDefCode, "Code", NTM_TYPE_HEX, 0, 0},
    {0, 0, nullptr, 0, 0, 0},
};
// A newer version's list: a field more, and two marked as added later,
// one of which older versions added without its flags.
const NTM_TABLE_FIELD_DEF kNewer[] = {
    {kDefTable, kDefName, "Name", NTM_TYPE_STR63, 0, 0},
    {kDefTable, kDefCode, "Code", NTM_TYPE_HEX, 0, 0},
    {kDefTable, kDefNote, "Note", NTM_TYPE_STR63, 0, 0},
    {kDefTable, kDefMark, "Mark", NTM_TYPE_HEX, 0, NTM_FIELD_F_INDEXED, NTM_FIELD_DEF_ADDED},
    {kDefTable, kDefBare, "Bare", NTM_TYPE_HEX, 0, NTM_FIELD_F_TEXT_HOOK, NTM_FIELD_DEF_ADDED_BARE},
    {0, 0, nullptr, 0, 0, 0},
};

class TableDef : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("tabledef");
        gSHELL_OPTIONS.settingsDir = dir.c_str();   // the base's unique ids are kept there
        CP_FSSPEC parent{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &parent, 1), 0);
        base = NTM_BASE_NEW(&parent, TEST_PSTR("Base"), CP_FOURCC("TDEF"));
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override
    {
        if (base) NTM_BASE_KILL(&base);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS.settingsDir = nullptr;   // dir goes with the fixture
    }
    // Unmounted: the next call finds the table's files.
    void unmount() { ASSERT_TRUE(_NTM_BASE_TABLE_UNMOUNT(base, _NTM_BASE_TABLE_FIND(base, kDefTable))); }
    bool has(uint32_t field) const { return NTM_BASE_TABLE_FIELD_GET(base, kDefTable, field) != nullptr; }
    std::string dir;
    NTM_BASE *base = nullptr;
};
}  // namespace

TEST_F(TableDef, MadeThenMountedAndGrownOnlyWhereAsked)
{
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, kDefTable, "Test Table", kDefFirst, 0, "cannot make"), NTM_TABLE_UP_MADE);
    EXPECT_TRUE(has(kDefName) && has(kDefCode));
    EXPECT_FALSE(has(kDefNote)) << "another table's row";
    EXPECT_EQ(_NTM_BASE_TABLE_FIND(base, kDefOther), nullptr);

    unmount();
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, kDefTable, "Test Table", kNewer, 0, "cannot make"), NTM_TABLE_UP_MOUNTED);
    EXPECT_FALSE(has(kDefNote)) << "not asked to add";
    // The marked ones are appended in their order, one without its flags.
    const NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, kDefTable);
    ASSERT_EQ(t->live.d.fieldCount, 5);
    EXPECT_EQ(t->live.fields[3].fieldId, kDefMark);
    EXPECT_EQ(t->live.fields[3].flags & 0xFF, uint32_t(NTM_FIELD_F_INDEXED));
    EXPECT_EQ(t->live.fields[4].fieldId, kDefBare);
    EXPECT_EQ(t->live.fields[4].flags & 0xFF, 0u);

    unmount();
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, kDefTable, "Test Table", kNewer, NTM_TABLE_UP_ADD_MISSING, "cannot make"),
              NTM_TABLE_UP_MOUNTED);
    EXPECT_TRUE(has(kDefNote));
    EXPECT_EQ(_NTM_BASE_TABLE_FIND(base, kDefTable)->live.d.fieldCount, 6) << "nothing twice";
    EXPECT_EQ(TEST_FILED_MESSAGES().find("cannot make"), std::string::npos);

    EXPECT_EQ(NTM_BASE_TABLE_UP(nullptr, kDefTable, "Test Table", kNewer, 0, "cannot make"), 0);
}
