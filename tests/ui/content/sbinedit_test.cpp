// The smart-bin editor's rules for a filter row: the operators a property
// offers, its match column, the value cells an operator has, what a click
// may change in a smart bin, the query form's rights column, the value
// texts (flag pattern, week days, joined predefined values) and the flag
// pattern and week-day dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "content/sbinedit.h"
#include "core/core.h"
#include "core/strings.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "ui/content/sbindlgs.h"

namespace sbinedit_test {

TEST(SbinEdit, ClassesOperatorsAndMatch)
{
    struct Case {
        uint32_t property, valueType, wantClass;
        std::vector<uint32_t> opers;
        bool match;
        uint32_t matchAfter;   // from a current setting of 3
    } cases[] = {
        {CP_FOURCC("LENG"), KELDCOM_SBIN_TYPE_DURATION, KELDCOM_SBIN_CLASS_DATE, {1, 2, 6, 7, 8, 9, 10}, false, 1},
        {CP_FOURCC("DATE"), CP_FOURCC("CPT "), KELDCOM_SBIN_CLASS_DATE, {1, 2, 6, 7, 8, 9, 10}, true, 3},
        {CP_FOURCC("NAME"), KELDCOM_SBIN_TYPE_TEXT, KELDCOM_SBIN_CLASS_TEXT, {1, 2, 3, 4, 5, 9, 10}, true, 0},
        {KELDCOM_SBIN_PROP_KIND, KELDCOM_SBIN_TYPE_TEXT, KELDCOM_SBIN_CLASS_KIND, {1, 2}, false, 3},
        {KELDCOM_SBIN_PROP_SERVER, 0, KELDCOM_SBIN_CLASS_RECORD, {1, 2}, false, 3},
        {CP_FOURCC("ONAI"), CP_FOURCC("BOOL"), KELDCOM_SBIN_CLASS_BOOL, {1, 2, 9, 10}, false, 3},
        {CP_FOURCC("TCIN"), KELDCOM_SBIN_TYPE_TIMECODE, KELDCOM_SBIN_CLASS_NUMBER, {1, 2, 6, 7, 8, 9, 10}, false, 3},
        {CP_FOURCC("BLOB"), CP_FOURCC("PICT"), 0, {}, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wantClass);
        const uint32_t cls = KELDCOM_SBIN_CLASS(c.property, c.valueType);
        EXPECT_EQ(cls, c.wantClass);
        EXPECT_EQ(KELDCOM_SBIN_OPERS_FOR(cls), c.opers);
        EXPECT_EQ(KELDCOM_SBIN_HAS_MATCH(cls, c.valueType, 1), c.match);
        EXPECT_FALSE(KELDCOM_SBIN_HAS_MATCH(cls, c.valueType, KELDCOM_SBIN_OPER_FILLED));
        EXPECT_EQ(KELDCOM_SBIN_MATCH_AFTER_PROP(cls, c.valueType, 3), c.matchAfter);
    }
}

// Operator 8 has two cells with an inert one between; 9 and 10 none; the
// others one value across columns 2 to 4.
TEST(SbinEdit, ValueCellsByOperator)
{
    const uint32_t F = KELDCOM_SBIN_CELL_FROM, T = KELDCOM_SBIN_CELL_TO, N = KELDCOM_SBIN_CELL_NONE;
    struct Case {
        uint32_t oper;
        uint32_t cells[7];
    } cases[] = {
        {1, {N, N, F, F, F, N, N}},
        {8, {N, N, F, N, T, N, N}},
        {9, {N, N, N, N, N, N, N}},
        {10, {N, N, N, N, N, N, N}},
    };
    for (const Case &c : cases)
        for (uint32_t col = 0; col < 7; col++)
            EXPECT_EQ(KELDCOM_SBIN_VALUE_CELL(c.oper, col), c.cells[col]) << c.oper << " column " << col;
}

// In a smart bin made from a form, the form's row flags bind: flag 1 keeps
// the row, 2 fixes the property, 8 all three value cells; a form edits all.
TEST(SbinEdit, WhatAClickMayChange)
{
    const uint32_t flags = KELDCOM_SBIN_ROW_KEEP | KELDCOM_SBIN_ROW_FIX_PROP | KELDCOM_SBIN_ROW_FIX_VALUE;
    const bool smart[] = {false, true, false, false, false, true, false};
    for (uint32_t col = 0; col < 6; col++) {
        EXPECT_EQ(KELDCOM_SBIN_EDITABLE(flags, col, false), smart[col]) << col;
        EXPECT_TRUE(KELDCOM_SBIN_EDITABLE(flags, col, true)) << col;
    }
    EXPECT_FALSE(KELDCOM_SBIN_DELETABLE(flags, false));
    EXPECT_TRUE(KELDCOM_SBIN_DELETABLE(flags, true));
    EXPECT_TRUE(KELDCOM_SBIN_DELETABLE(KELDCOM_SBIN_ROW_FIX_PROP, false));
}

TEST(SbinEdit, RowFlagsText)
{
    struct Case {
        uint32_t flags;
        const char *want;
    } cases[] = {
        {0, "Allow filter delete. Edit: Property, Operator, Value, Match."},
        {0x1F, ""},
        {0x1 | 0x4 | 0x10, "Edit: Property, Value."},
        {0x1E | 0x20, "Allow filter delete. Predefined Value."},
        {0x1F | 0x20 | 0x40, "Multiple Predefined Values."},
    };
    for (const Case &c : cases) EXPECT_EQ(KELDCOM_SBIN_ROW_FLAGS_TEXT(c.flags), c.want) << c.flags;
    // Menu 3355: each item inverts its flag; the separators nothing.
    uint32_t all = 0;
    for (uint32_t item = 1; item <= 9; item++) all |= KELDCOM_SBIN_FLAGS_MENU_FLAG(item);
    EXPECT_EQ(all, 0x7Fu);
    EXPECT_EQ(KELDCOM_SBIN_FLAGS_MENU_FLAG(2) | KELDCOM_SBIN_FLAGS_MENU_FLAG(7), 0u);
}

// The pattern is 48 big-endian bytes; anything else is not read; the text
// names the groups clip, material, project in that order.
TEST(SbinEdit, FlagPattern)
{
    const KELDCOM_SBIN_FLAG_PATTERN p{0x204, 0x100, 0x2, 0x1, 0x80, 0x401};
    uint8_t bytes[KELDCOM_SBIN_FLAG_PATTERN_SIZE];
    KELDCOM_SBIN_FLAG_PATTERN_WRITE(&p, bytes);
    EXPECT_EQ(bytes[2], 0x02);
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(bytes[43], 0x80);
    for (uint32_t at = 16; at < 40; at++) EXPECT_EQ(bytes[at], 0) << at;
    KELDCOM_SBIN_FLAG_PATTERN back;
    ASSERT_EQ(KELDCOM_SBIN_FLAG_PATTERN_READ(bytes, sizeof bytes, &back), 1);
    EXPECT_EQ(memcmp(&back, &p, sizeof p), 0);
    EXPECT_EQ(KELDCOM_SBIN_FLAG_PATTERN_READ(bytes, sizeof bytes - 1, &back), 0);
    EXPECT_EQ(back.clipSet, 0u) << "a short value reads as no pattern";

    uint8_t t[256];
    _KELDCOM_SBIN_GUI_SETUP_FLAGS_TO_STRING(&p, t);
    EXPECT_EQ(STR_TEXT(t), "Clip: Placeholder Sub-clip Not locked Material: Not proxy External Ref. Not locked "
                           "Project: Not news story Time line");
    const KELDCOM_SBIN_FLAG_PATTERN none{};
    _KELDCOM_SBIN_GUI_SETUP_FLAGS_TO_STRING(&none, t);
    EXPECT_EQ(STR_TEXT(t), "");
    // Every box has its partner, and the boxes cover each bit once.
    for (uint32_t i = 0; i < gKELDCOM_SBIN_FLAG_BOX_COUNT; i++) {
        const KELDCOM_SBIN_FLAG_BOX &b = gKELDCOM_SBIN_FLAG_BOXES[i];
        EXPECT_EQ(KELDCOM_SBIN_FLAG_BOX_PARTNER(b.setItem), b.clearItem);
        EXPECT_EQ(KELDCOM_SBIN_FLAG_BOX_PARTNER(b.clearItem), b.setItem);
    }
}

TEST(SbinEdit, WeekDaysAndJoinedValues)
{
    ASSERT_EQ(TEST_APP_GUI_UP(), 1);   // the day names are resources
    const uint8_t stored[4] = {0xFF, 0, 0, 0x41};   // bits above Sunday are not days
    const uint32_t days = KELDCOM_SBIN_WEEKDAYS_READ(stored, 4);
    EXPECT_EQ(days, 0x41u);
    EXPECT_EQ(KELDCOM_SBIN_WEEKDAYS_READ(stored, 3), 0u);
    uint8_t t[256];
    KELDCOM_SBIN_WEEKDAYS_TEXT(days, t);
    EXPECT_EQ(STR_TEXT(t), "Mon,Sun");
    KELDCOM_SBIN_WEEKDAYS_TEXT(0, t);
    EXPECT_EQ(STR_TEXT(t), "");
    TEST_APP_GUI_DOWN();
    EXPECT_EQ(KELDCOM_SBIN_JOIN_VALUES({"a", "b"}), "a, b");
    EXPECT_EQ(KELDCOM_SBIN_JOIN_VALUES({"only"}), "only");
}

// The value dialogs answered on the idle passes: each step gets the top
// dialog of the two.
struct SbinValueDialog : ::testing::Test {
    static inline std::function<void(CPWIND *)> sAnswer;
    uint32_t hook = 0;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        hook = CP_CORE_HOOK_REGISTER(step, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_NE(hook, 0u);
    }
    void TearDown() override
    {
        CP_CORE_HOOK_UNREGISTER(hook);
        sAnswer = nullptr;
        TEST_APP_GUI_DOWN();
    }
    static void step(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || !sAnswer) return;
        if (d->hook != _KELDCOM_SBIN_GUI_SETUP_FLAGS_DLG && d->hook != _KELDCOM_SBIN_GUI_SETUP_DOW_DLG) return;
        auto answer = sAnswer;
        sAnswer = nullptr;
        answer(d);
    }
    // A click on a box: the hit turns it.
    static void tick(CPWIND *d, uint16_t item) { CP_WIND_HIT_ELEMENT(d, item); }
};

// The boxes show the pattern; ticking one box clears its partner; OK
// rebuilds the pattern from the boxes alone; Cancel keeps it.
TEST_F(SbinValueDialog, FlagPattern)
{
    KELDCOM_SBIN_FLAG_PATTERN p{0x4, 0x100, 0, 0x2, 0x1, 0};
    static std::vector<int32_t> sShown;
    sShown.clear();
    sAnswer = [](CPWIND *d) {
        for (uint16_t item : {7, 8, 29, 30, 11, 26}) sShown.push_back(CP_ELEMENT_GETVAL(d, item));
        tick(d, 8);    // clip placeholder: "not" now
        tick(d, 25);   // project time line: set, its clear box goes
        tick(d, 22);   // material: not locked
        CP_WIND_HIT_ELEMENT(d, 1);
    };
    ASSERT_EQ(KELDCOM_SBIN_FLAGS_DIALOG(&p), 1);
    EXPECT_EQ(sShown, (std::vector<int32_t>{1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(p.clipSet, 0u);
    EXPECT_EQ(p.clipClear, 0x104u);
    EXPECT_EQ(p.projectSet, 0x2u);
    EXPECT_EQ(p.projectClear, 0u);
    EXPECT_EQ(p.materialSet, 0x1u);
    EXPECT_EQ(p.materialClear, 0x400u);

    const KELDCOM_SBIN_FLAG_PATTERN before = p;
    sAnswer = [](CPWIND *d) {
        tick(d, 7);
        CP_WIND_HIT_ELEMENT(d, 2);
    };
    EXPECT_EQ(KELDCOM_SBIN_FLAGS_DIALOG(&p), 0);
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
}

// Box 4 + k shows day k; OK gives the set of the boxes.
TEST_F(SbinValueDialog, WeekDays)
{
    uint32_t days = 0x41 | 0x80;   // a stray bit above Sunday is no day
    static std::vector<int32_t> sShown;
    sShown.clear();
    sAnswer = [](CPWIND *d) {
        for (uint16_t item = 4; item <= 10; item++) sShown.push_back(CP_ELEMENT_GETVAL(d, item));
        CP_ELEMENT_SETVAL(d, 4, 0);
        CP_ELEMENT_SETVAL(d, 6, 1);
        CP_WIND_HIT_ELEMENT(d, 1);
    };
    ASSERT_EQ(KELDCOM_SBIN_DOW_DIALOG(&days), 1);
    EXPECT_EQ(sShown, (std::vector<int32_t>{1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(days, 0x44u);
}

}  // namespace sbinedit_test
