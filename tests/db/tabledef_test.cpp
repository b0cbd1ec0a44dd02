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
constexpr uint32_t kTable = CP_FOURCC("TTAB"), kOther = CP_FOURCC("OTAB");
constexpr uint32_t kName = CP_FOURCC("NAME"), kCode = CP_FOURCC("CODE"), kNote = CP_FOURCC("NOTE");
constexpr uint32_t kMark = CP_FOURCC("MARK"), kBare = CP_FOURCC("BARE");

const NTM_TABLE_FIELD_DEF kFirst[] = {
    {kOther, kNote, "Other", NTM_TYPE_STR63, 0, 0},   // another table's row: not ours
    {kTable, kName, "Name", NTM_TYPE_STR63, 0, 0},
    {kTable, kCode, "Code", NTM_TYPE_HEX, 0, 0},
    {0, 0, nullptr, 0, 0, 0},
};
// A newer version's list: a field more, and two marked as added later,
// one of which older versions added without its flags.
const NTM_TABLE_FIELD_DEF kNewer[] = {
    {kTable, kName, "Name", NTM_TYPE_STR63, 0, 0},
    {kTable, kCode, "Code", NTM_TYPE_HEX, 0, 0},
    {kTable, kNote, "Note", NTM_TYPE_STR63, 0, 0},
    {kTable, kMark, "Mark", NTM_TYPE_HEX, 0, NTM_FIELD_F_INDEXED, NTM_FIELD_DEF_ADDED},
    {kTable, kBare, "Bare", NTM_TYPE_HEX, 0, NTM_FIELD_F_TEXT_HOOK, NTM_FIELD_DEF_ADDED_BARE},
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
    void unmount() { ASSERT_TRUE(_NTM_BASE_TABLE_UNMOUNT(base, _NTM_BASE_TABLE_FIND(base, kTable))); }
    bool has(uint32_t field) const { return NTM_BASE_TABLE_FIELD_GET(base, kTable, field) != nullptr; }
    std::string dir;
    NTM_BASE *base = nullptr;
};
}  // namespace

TEST_F(TableDef, MadeThenMountedAndGrownOnlyWhereAsked)
{
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, kTable, "Test Table", kFirst, 0, "cannot make"), NTM_TABLE_UP_MADE);
    EXPECT_TRUE(has(kName) && has(kCode));
    EXPECT_FALSE(has(kNote)) << "another table's row";
    EXPECT_EQ(_NTM_BASE_TABLE_FIND(base, kOther), nullptr);

    unmount();
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, kTable, "Test Table", kNewer, 0, "cannot make"), NTM_TABLE_UP_MOUNTED);
    EXPECT_FALSE(has(kNote)) << "not asked to add";
    // The marked ones are appended in their order, one without its flags.
    const NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, kTable);
    ASSERT_EQ(t->live.d.fieldCount, 5);
    EXPECT_EQ(t->live.fields[3].fieldId, kMark);
    EXPECT_EQ(t->live.fields[3].flags & 0xFF, uint32_t(NTM_FIELD_F_INDEXED));
    EXPECT_EQ(t->live.fields[4].fieldId, kBare);
    EXPECT_EQ(t->live.fields[4].flags & 0xFF, 0u);

    unmount();
    EXPECT_EQ(NTM_BASE_TABLE_UP(base, kTable, "Test Table", kNewer, NTM_TABLE_UP_ADD_MISSING, "cannot make"),
              NTM_TABLE_UP_MOUNTED);
    EXPECT_TRUE(has(kNote));
    EXPECT_EQ(_NTM_BASE_TABLE_FIND(base, kTable)->live.d.fieldCount, 6) << "nothing twice";
    EXPECT_EQ(TEST_FILED_MESSAGES().find("cannot make"), std::string::npos);

    EXPECT_EQ(NTM_BASE_TABLE_UP(nullptr, kTable, "Test Table", kNewer, 0, "cannot make"), 0);
}
