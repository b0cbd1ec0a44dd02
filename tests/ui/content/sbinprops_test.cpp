// The shared property lists of the filter editor on a resource base in
// this process: listed definitions give their value types, names and
// classes; unlisted ones read as texts; the lists are one cursor per table
// in the pickers' cache, and a second opening tells its caller at once.
#include <gtest/gtest.h>

#include <string>

#include "app/rembase.h"
#include "ui/app/tabpop.h"
#include "content/sbinedit.h"
#include "content/sbinnames.h"
#include "content/sbinprops.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/smpte.h"
#include "ui/content/sbincells.h"

namespace sbinprops_test {

// The refcon is the address of the caller's int, which must stay alive for as long as the lists
// may still report.
void SBINPROPS_TOLD(uintptr_t refcon) { ++*reinterpret_cast<int *>(refcon); }

struct SbinProps : RemBase {
    void SetUp() override
    {
        RemBase::SetUp();
        _KELDCOM_SBIN_GUI_PROPS_RESET();   // the lists start closed whatever ran before
        // Entries left by an earlier test would spoil the count that cached() makes.
        gCURS_CACHE.clear();
    }
    void TearDown() override
    {
        // The lists and the cached cursors are let go while the base they read from is still
        // there.
        _KELDCOM_SBIN_GUI_PROPS_RESET();
        gCURS_CACHE.clear();
        RemBase::TearDown();
    }
    static void settle()
    {
        // A fixed number of passes with no early end; a load that needs more shows up in the
        // caller's check for loaded lists and does not hang the test.
        for (int i = 0; i < 200; i++) {
            drain();
            _CP_ASYNC_TASKS();
        }
    }
    static size_t cached(uint32_t table)
    {
        size_t n = 0;
        // The comparison adds 1 or 0. Base and table must both match, as the cache can hold
        // cursors of other bases.
        for (const KELD_UTIL_CURS_CACHE_ENTRY &e : gCURS_CACHE) n += e.baseId == KELDREM_BASE_ID && e.tableId == table;
        return n;
    }
};

TEST_F(SbinProps, ListedDefinitionsGiveTypesNamesAndClasses)
{
    start();
    int told = 0;
    ASSERT_EQ(KELDCOM_SBIN_GUI_PROPS_INIT(SBINPROPS_TOLD, reinterpret_cast<uintptr_t>(&told)), 1);
    // The opening returns before the lists are read; the reading happens in the passes of
    // settle(), and only then is the caller told.
    EXPECT_FALSE(KELDCOM_SBIN_GUI_PROPS_LOADED());
    settle();
    ASSERT_TRUE(KELDCOM_SBIN_GUI_PROPS_LOADED());
    EXPECT_EQ(told, 1);

    uint8_t unlisted[256];
    // String 22 is the name shown for a property that is not listed, whether or not it is defined.
    GET_IND_STRING(unlisted, KELDCOM_SBIN_STR, 22);
    const struct {
        const char *property;
        uint32_t flavour;   // 0: not listed
        uint32_t type, propertyClass;
        std::string name;
    } cases[] = {
        {"DURA", CP_FOURCC("DURA"), CP_FOURCC("DURA"), KELDCOM_SBIN_CLASS_DATE, "Duration"},
        {"DESC", CP_FOURCC("TEXT"), CP_FOURCC("TEXT"), KELDCOM_SBIN_CLASS_TEXT, "Description"},
        {"KIND", CP_FOURCC("UL  "), CP_FOURCC("UL  "), KELDCOM_SBIN_CLASS_KIND, "Kind"},
        {"POST", 0, CP_FOURCC("TEXT"), KELDCOM_SBIN_CLASS_TEXT, text(unlisted)},   // defined, not offered
        {"ZZZZ", 0, CP_FOURCC("TEXT"), KELDCOM_SBIN_CLASS_TEXT, text(unlisted)},
    };
    for (const auto &c : cases) {
        const uint32_t id = fourcc(c.property);
        EXPECT_EQ(KELDCOM_SBIN_GUI_PROP_FLAVOR(id), c.flavour) << c.property;
        // Zero is no expected type, so a lookup that leaves the type unwritten fails.
        uint32_t type = 0, cls = 99;
        uint8_t name[256];
        _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(id, &type, &cls, name);
        EXPECT_EQ(type, c.type) << c.property;
        EXPECT_EQ(cls, c.propertyClass) << c.property;
        EXPECT_EQ(text(name), c.name) << c.property;
    }

    // Opened again: the same cursors, read again, the caller told at once.
    NTM_CURS *definitions = KELDCOM_SBIN_GUI_PROPS_CURSOR();
    ASSERT_EQ(KELDCOM_SBIN_GUI_PROPS_INIT(SBINPROPS_TOLD, reinterpret_cast<uintptr_t>(&told)), 1);
    // Checked before settle(): the lists are already loaded, so the count rises inside the call
    // itself, and the passes after it must not raise it to 3.
    EXPECT_EQ(told, 2);
    settle();
    EXPECT_EQ(told, 2) << "told once per opening";
    EXPECT_EQ(KELDCOM_SBIN_GUI_PROPS_CURSOR(), definitions);
    // Two openings and still one cursor per table, so the second one reused the cache entry.
    EXPECT_EQ(cached(CP_FOURCC("PROP")), 1u);
    EXPECT_EQ(cached(CP_FOURCC("FLAV")), 1u);
}

// A stored value as a cell gets it. The size stays 64 with zeros after the content, unless a test
// shortens it on purpose.
struct SbinCellValue {
    uint8_t bytes[64] = {};
    uint32_t size = 64;
};
SbinCellValue SBINCELL_WORD(uint32_t w)
{
    SbinCellValue v;
    // Stored big-endian in the first four bytes: 9 becomes 00 00 00 09.
    CORE_PUT_BE32(v.bytes, w);
    return v;
}
SbinCellValue SBINCELL_TEXT(const char *t)
{
    SbinCellValue v;
    // A length byte and then the characters, so "storm" is stored as 5 and five letters; the text
    // must fit in 63 characters.
    STR_C2P(t, v.bytes);
    return v;
}
SbinCellValue SBINCELL_FRAMES(uint32_t frames)
{
    SbinCellValue v;
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    // Has to come before the copy, as the cell expects the stored form and not the one
    // CPD_TO_STRING takes.
    CPD_SWIXEL(&d);
    memcpy(v.bytes, &d, sizeof d);
    return v;
}

std::string SBINCELL_STR(int16_t list, int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, list, index);
    return text(t);
}

// The row view's cells: two values with string 20 between for operator 8,
// one value in column 2 only otherwise, none and no match for 9 and 10,
// the fixed colour from the row flags, texts of the value classes, a flag
// pattern of the wrong size drawn as not filled.
TEST_F(SbinProps, CellTextsFollowOperatorsAndClasses)
{
    start();
    // No callback is given, so the end of loading is seen only through the loaded check after
    // settle().
    KELDCOM_SBIN_GUI_PROPS_INIT(nullptr, 0);
    settle();
    ASSERT_TRUE(KELDCOM_SBIN_GUI_PROPS_LOADED());
    // Duration texts depend on this setting. At 25 frames a second, 250 frames are 10 seconds and
    // 500 are 20.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    const auto durationText = [](uint32_t frames) {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, frames);
        uint8_t t[256];
        CPD_TO_STRING(&d, t);
        return text(t);
    };
    KELDCOM_SBIN_FLAG_PATTERN pattern{};
    pattern.clipSet = 0x4;
    SbinCellValue flags;
    KELDCOM_SBIN_FLAG_PATTERN_WRITE(&pattern, flags.bytes);
    SbinCellValue shortFlags = flags;
    // The bytes are the same and only the size is one short, so the refusal can come from nothing
    // but the length check.
    shortFlags.size = KELDCOM_SBIN_FLAG_PATTERN_SIZE - 1;
    // Bits 0 and 6 are Monday and Sunday. The day names start at string 38, so the cell joins
    // strings 38 and 44.
    SbinCellValue weekdays = SBINCELL_WORD(0x41);
    const SbinCellValue from = SBINCELL_FRAMES(250), to = SBINCELL_FRAMES(500), storm = SBINCELL_TEXT("storm"),
                        kind = SBINCELL_WORD(9);
    const std::string s = SBINCELL_STR(KELDCOM_SBIN_STR, 20), x = "(...)";
    const struct {
        const char *what;
        const char *property;
        uint32_t oper, match, flags;
        // Null means that no value is stored; the row then gets a null pointer with size 0.
        const SbinCellValue *from, *to;
        std::string cells[6];   // columns 1 to 5 and whether column 2 is fixed ("F")
    } cases[] = {
        {"between durations", "DURA", 8, 1, 0, &from, &to, {SBINCELL_STR(KELDCOM_SBIN_STR, 8), durationText(250), s, durationText(500), "", ""}},
        {"one text", "DESC", 3, 1, 0x8, &storm, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 3), "storm", "", "", SBINCELL_STR(KELDCOM_SBIN_STR, 31), "F"}},
        {"filled", "DESC", 9, 1, 0, &storm, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 33), "", "", "", "", ""}},
        {"not filled in", "DESC", 1, 0, 0, nullptr, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 1), x, "", "", SBINCELL_STR(KELDCOM_SBIN_STR, 30), ""}},
        {"unknown operator", "DESC", 77, 0, 0, &storm, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 19), "storm", "", "", SBINCELL_STR(KELDCOM_SBIN_STR, 30), ""}},
        {"week days", "DATE", 1, 5, 0, &weekdays, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 1), SBINCELL_STR(KELDCOM_SBIN_STR, 38) + "," + SBINCELL_STR(KELDCOM_SBIN_STR, 44), "", "", SBINCELL_STR(KELDCOM_SBIN_STR, 28), ""}},
        {"thing kind", "KIND", 1, 0, 0, &kind, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 1), SBINCELL_STR(3349, 9), "", "", "", ""}},
        {"flag pattern", "FLAG", 1, 0, 0, &flags, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 37), "Clip: Placeholder", "", "", "", ""}},
        {"flag pattern of the wrong size", "FLAG", 1, 0, 0, &shortFlags, nullptr, {SBINCELL_STR(KELDCOM_SBIN_STR, 37), x, "", "", "", ""}},
    };
    for (const auto &c : cases) {
        // The row points into the values above and copies nothing, so they must outlive it.
        KELDCOM_SBIN_CELL_ROW row{fourcc(c.property), c.oper, c.match, c.flags,
                                  c.from ? c.from->bytes : nullptr, c.to ? c.to->bytes : nullptr,
                                  c.from ? c.from->size : 0, c.to ? c.to->size : 0};
        for (uint32_t column = 1; column <= 5; column++) {
            uint8_t t[256];
            // Set back for each column, so what column 1 reports cannot pass for the answer of
            // column 2.
            bool fixed = false;
            KELDCOM_SBIN_CELL_TEXT(row, column, false, nullptr, t, &fixed);
            EXPECT_EQ(text(t), c.cells[column - 1]) << c.what << " column " << column;
            if (column == 2) {
                // Only the row with flag 0x8, which fixes the value cells, expects "F".
                EXPECT_EQ(fixed, c.cells[5] == "F") << c.what;
            }
        }
    }
    uint8_t header[256];
    KELDCOM_SBIN_HEADER_TEXT(KELDCOM_SBIN_COL_FLAGS, false, header);
    // The first byte is the length, so 0 means an empty title.
    EXPECT_EQ(header[0], 0) << "a smart bin has no flags column";
    KELDCOM_SBIN_HEADER_TEXT(KELDCOM_SBIN_COL_FLAGS, true, header);
    EXPECT_EQ(text(header), SBINCELL_STR(KELDCOM_SBIN_STR, 36));
}

}  // namespace sbinprops_test
