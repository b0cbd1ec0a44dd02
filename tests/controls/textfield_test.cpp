// Typed text fields on headless windows: key filters, text and values by
// kind, time codes and dates, passwords, the window messages and a
// screenshot.
#include "controls/textfield.h"

#include <cstring>
#include <string>

#include "controls/controls.h"
#include "controls/fieldvalue.h"
#include "core/calendar.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "gui/clipboard.h"
#include "gui/ctxmenu.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "gui/texted.h"
#include "gui/wind_fixture.h"
#include "platform/wallclock.h"

namespace {

// 2026-06-15 12:00 UTC, a Monday.
constexpr int64_t kNow = 1781524800;

// Builds an expected day number for comparison with the day a date field holds. The record starts
// zeroed and only year, month and day are filled in; DT_DATE_TO_GDN then writes the result into
// the same record's gdn member.
int32_t gdn(int y, int m, int d)
{
    DT_DATE t{};
    t.year = int16_t(y);
    t.month = int16_t(m);
    t.day = int16_t(d);
    DT_DATE_TO_GDN(&t);
    return t.gdn;
}

// Reads a field's text through its public getter, so a password field would give the real text and
// not its bullets. The result is a Pascal string: s[0] is the length and the characters start at
// s[1], so a limit of 255 characters plus the length byte exactly fills the 256-byte buffer.
std::string text(N_TN *tn)
{
    uint8_t s[256];
    N_TN_GETTEXTMAX(tn, s, 255);
    return std::string(reinterpret_cast<char *>(s + 1), s[0]);
}

// The length comes from the first byte, so no terminating zero is needed and an empty Pascal
// string gives "".
std::string pstr(const uint8_t *s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

// Gives each test one shown 400 by 400 window, a fixed clock and fixed date and time-code formats.
// Tests add fields with field(), drive them with type(), key() and focus(), then read the result
// from the field record or from the window messages in gWindMsgs, which changes() filters.
struct FieldTest : WindTest {
    CPWIND *w = nullptr;
    void SetUp() override
    {
        WindTest::SetUp();
        // The clock has to stand still before a date field is built: a new one starts on today's
        // date, and a date typed without a year takes the current one, so "5.3" means 5 March
        // 2026.
        PLAT_WALLCLOCK_FIX(1, kNow, 0, 0);
        STR_C2P("DejaVu Sans", ap.fontName[0]);
        ap.fontSize[0] = 12;
        STR_C2P("DejaVu Sans", ap.fontName[3]);
        ap.fontSize[3] = 10;
        ap.field = {0xFFFF, 0xFFFF, 0xFFFF};
        ap.field2 = {0xFFFF, 0xFFFF, 0x0000};
        setenv("LC_ALL", "C", 1);
        _DTU_INIT();
        // These settings come after _DTU_INIT so that they are the ones in force, whatever it set
        // up. They give day, month, year with leading zeros and dots, as in "15.06.2026".
        gDT_INTL.order = DT_ORDER_DMY;
        gDT_INTL.dayLeadingZero = gDT_INTL.monthLeadingZero = 1;
        gDT_INTL.separator = '.';
        SMPTE_SET_FORMAT(SMPTE_F_25);
        _CP_MENU_INIT();
        _CP_CLIP_RESET();
        CP_CONTROLS_REGISTER();
        w = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE);
        ASSERT_NE(w, nullptr);
        CP_VIEW_SET_SIZE(w->view, 400, 400, 0);
        CP_WIND_SHOW(w);
        run();
        // Creating and showing the window may already have sent messages; dropping them here means
        // a test finds only those its own actions caused.
        gWindMsgs.clear();
    }
    // Undoes what SetUp and the tests changed outside the window: menus, drag handlers, the fixed
    // clock and the time-code format. One test switches to 24 frames a second, and without the
    // reset here a failure half-way through it could carry that over into later tests.
    void TearDown() override
    {
        _CP_CTXM_KILL();
        _CP_MENU_KILL();
        gCP_DRAG_HANDLERS = {};
        WindTest::TearDown();
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    // A field of a kind at element `index`, one line high, in the Tab order.
    N_TN *field(uint16_t index, uint16_t kind, double minimum, double maximum, uint16_t options = 0,
                int16_t height = 16, const char *label = "")
    {
        // Rows are 40 pixels apart and the index counts from 1: field 1 starts at 20, field 2 at
        // 60. High indexes fall below the 400-pixel view, which is fine for tests that never click
        // those fields. The left edge at 80 leaves room for a label.
        const CP_RECT r{int16_t(20 + 40 * (index - 1)), 80, int16_t(20 + 40 * (index - 1) + height), 220};
        // The element has to exist before N_TN_INIT runs, because that call only turns an existing
        // element into a field; for an index without an element it answers nullptr.
        if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, index, &r, 0, nullptr, nullptr)) return nullptr;
        uint8_t l[64];
        STR_C2P(label, l);
        N_TN *tn = N_TN_INIT(nullptr, w, index, l, kind, options, nullptr, nullptr, 0, minimum, maximum);
        // Membership in the Tab order decides more than what Tab does: without it a field ignores
        // the wheel, keeps its context menu closed and takes no dropped text. Tests of those rules
        // take the field out again with CP_WIND_REMOVE_FOCUS.
        CP_WIND_ADD_FOCUS(w, index);
        return tn;
    }
    // Queues all characters first and handles them in a single run(), so fields must cope with
    // keys that are already waiting. A '\r' in the string acts as the Return key.
    static void type(const char *s)
    {
        for (; *s; s++) PLAT_HL_KEY(uint8_t(*s), 0, 0);
        run();
    }
    // Sends one key by its character code. The tests use 8 for backspace, 9 for Tab, 13 for
    // Return, 27 for Esc and 28 to 31 for left, right, up and down.
    static void key(uint8_t code, uint16_t mods = 0)
    {
        PLAT_HL_KEY(code, 0, mods);
        run();
    }
    void focus(uint16_t index)
    {
        CP_WIND_SETFOCUS(w, index);
        run();
    }
    // The window messages 35 (a) of element `index` since the last clear.
    std::vector<int16_t> changes(uint16_t index) const
    {
        // The answer keeps the order of sending and holds only each message's a: 0 for a change
        // made by the program, 1 for one made by the user. A single user step can send both, which
        // is why many tests look at back() only.
        std::vector<int16_t> out;
        for (const WindMsg &m : gWindMsgs)
            if (m.w == w && m.msg == CP_WM_VALUE && m.index == index) out.push_back(m.a);
        return out;
    }
};

// Each row: what a kind's filter does with one key on a given text.
TEST_F(FieldTest, KeyFiltersByKind)
{
    // The filter answers 0 to let a key through and 1 to refuse it. It gets the key by address and
    // may replace it, which keyOut checks: 'c' in a hex field comes back as 'C', and a forward
    // delete with nothing behind the caret comes back as 0.
    struct Case { const char *what; uint16_t kind; const char *textIn; uint16_t key; uint32_t answer; uint16_t keyOut; };
    const Case cases[] = {
        {"integer digit", N_TN_K_INT, "", '5', 0, '5'},
        {"integer letter", N_TN_K_INT, "", 'a', 1, 'a'},
        {"integer point", N_TN_K_INT, "", '.', 1, '.'},
        {"integer minus", N_TN_K_INT, "12", '-', 0, '-'},
        {"integer second minus", N_TN_K_INT, "-12", '-', 1, '-'},
        {"decimal comma", N_TN_K_FLOAT, "1", ',', 0, ','},
        {"decimal point", N_TN_K_FLOAT, "1", '.', 0, '.'},
        {"decimal letter", N_TN_K_FLOAT, "1", 'e', 1, 'e'},
        {"hex lower case", N_TN_K_HEX, "", 'c', 0, 'C'},
        {"hex beyond f", N_TN_K_HEX, "", 'g', 1, 'g'},
        {"time code digit", N_TN_K_SMPTE, "", '7', 0, '7'},
        {"time code left arrow", N_TN_K_SMPTE, "", 28, 1, 28},
        {"date separator", N_TN_K_DATE, "", '.', 0, '.'},
        {"date slash", N_TN_K_DATE, "", '/', 1, '/'},
        {"text at its limit", N_TN_K_TEXT, "abcde", 'x', 1, 'x'},
        {"text at its limit, backspace", N_TN_K_TEXT, "abcde", 8, 0, 8},
        {"text at its limit, right", N_TN_K_TEXT, "abcde", 29, 0, 29},
        {"text below its limit", N_TN_K_TEXT, "abcd", 'x', 0, 'x'},
        {"forward delete at the end", N_TN_K_TEXT, "abcd", 6, 0, 0},
    };
    uint16_t index = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // For a text field the maximum is a length in characters, here 5, so "abcde" is full and
        // "abcd" has room for one more. For the other kinds it is the largest value.
        N_TN *tn = field(index++, c.kind, 0, c.kind == N_TN_K_TEXT ? 5 : 1000);
        ASSERT_NE(tn, nullptr);
        // The text goes directly into the editor, so the filter sees exactly these characters,
        // with no conversion or unit added by the field.
        CP_TEXTED_SET_TEXT(tn->editor, reinterpret_cast<const uint8_t *>(c.textIn), uint32_t(strlen(c.textIn)));
        const uint32_t end = uint32_t(strlen(c.textIn));
        // An empty selection at the end puts the caret behind the last character. The row for
        // forward delete relies on this.
        CP_TEXTED_SET_SELECTION(tn->editor, end, end);
        uint16_t k = c.key;
        EXPECT_EQ(tn->keyFilter(&k, tn), c.answer);
        EXPECT_EQ(k, c.keyOut);
    }
}

TEST_F(FieldTest, NumbersReadAndShownWithUnitsAndClamping)
{
    // The value held and the text shown are checked separately because they may differ: "2.999" is
    // held as 2.999 but shown as "2.99", since extra decimals are cut off and not rounded. A whole
    // number in a decimal field still shows one decimal, "3.0".
    struct Case { const char *what; uint16_t kind; double lo, hi; const char *unit, *typed; double value; const char *shown; };
    const Case cases[] = {
        {"unit with a space", N_TN_K_INT, -100, 100, "dB", "-12 dB", -12, "-12 dB"},
        {"unit without a space", N_TN_K_INT, -100, 100, "dB", "12dB", 12, "12 dB"},
        {"unit in other case", N_TN_K_INT, -100, 100, "dB", "7 DB", 7, "7 dB"},
        {"above the maximum", N_TN_K_INT, -100, 100, "", "250", 100, "100"},
        {"below the minimum", N_TN_K_INT, -100, 100, "", "-250", -100, "-100"},
        {"leading number part", N_TN_K_INT, -100, 100, "", "42abc", 42, "42"},
        {"empty reads 0", N_TN_K_INT, -100, 100, "", "", 0, "0"},
        {"decimal comma", N_TN_K_FLOAT, 0, 10, "", "1,25", 1.25, "1.25"},
        {"decimal whole", N_TN_K_FLOAT, 0, 10, "", "3", 3, "3.0"},
        {"decimal truncated", N_TN_K_FLOAT, 0, 10, "", "2.999", 2.999, "2.99"},
        {"decimal small fraction", N_TN_K_FLOAT, 0, 10, "", "1.005", 1.005, "1.00"},
        {"decimal negative clamped", N_TN_K_FLOAT, 0, 10, "", "-2.5", 0, "0.0"},
    };
    uint16_t index = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_TN *tn = field(index, c.kind, c.lo, c.hi);
        ASSERT_NE(tn, nullptr);
        uint8_t unit[16];
        STR_C2P(c.unit, unit);
        // Property 46 is the unit, passed as a Pascal string. It is set before the text so that
        // the conversion can strip it from what was typed and append it again in its own spelling:
        // "7 DB" is read as 7 and shown as "7 dB".
        if (unit[0]) CP_ELEMENT_SET_PROPERTY(w, index, 46, unit);
        uint8_t s[256];
        STR_C2P(c.typed, s);
        N_TN_SETTEXT(tn, s);
        // Does what leaving the field does: it parses the text, limits the value to the range and
        // writes the text anew. "250" with a maximum of 100 gives the value 100 and the text
        // "100".
        _N_TN_TEXTTOVAL(tn);
        EXPECT_DOUBLE_EQ(tn->value, c.value);
        EXPECT_EQ(text(tn), c.shown);
        index++;
    }
}

TEST_F(FieldTest, ValuesShownByKind)
{
    N_TN *i = field(1, N_TN_K_INT, -100, 100);
    CP_ELEMENT_SET_PROPERTY(w, 1, 46, const_cast<uint8_t *>(TEST_PSTR("dB")));
    N_TN_SETVAL(i, -6);
    EXPECT_EQ(text(i), "-6 dB");
    N_TN *f = field(2, N_TN_K_FLOAT, 0, 100);
    N_TN_SETVAL(f, 2.5);
    EXPECT_EQ(text(f), "2.5");
    // The maximum sets how many hex digits are shown: up to 255 two, up to 65535 four, beyond that
    // eight. 171 is hex AB, so it is padded with zeros to "00AB" and "000000AB"; the two-digit
    // form is expected in lower case.
    const struct { double maximum; const char *shown; } hex[] = {
        {255, "ab"}, {65535, "00AB"}, {4294967295.0, "000000AB"}};
    uint16_t index = 3;
    for (const auto &h : hex) {
        N_TN *x = field(index++, N_TN_K_HEX, 0, h.maximum);
        uint32_t v = 171;
        // Values travel through this interface by address, with the type code telling what the
        // pointer refers to. The variable has to be of the width the code expects, here 32 bits.
        CP_ELEMENT_SETVAL_BY_TYPE(w, x->element->index, CP_VT_HEX, &v);
        EXPECT_EQ(text(x), h.shown);
    }
    // Value types: the element interface reads what the field holds.
    int16_t s16 = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 1, CP_VT_S16, &s16);
    EXPECT_EQ(s16, -6);
    float fl = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 2, CP_VT_DOUBLE, &fl);
    EXPECT_FLOAT_EQ(fl, 2.5f);
    uint8_t ps[256];
    CP_ELEMENT_GETVAL_BY_TYPE(w, 1, CP_VT_PSTR, ps);
    EXPECT_EQ(pstr(ps), "-6 dB");
}

TEST_F(FieldTest, TimeCodeTextIsRepairedDigitByDigit)
{
    N_TN *tc = field(1, N_TN_K_SMPTE, 0, 0);
    N_TN *hms = field(2, N_TN_K_SMPTE_HMS, 0, 0);
    ASSERT_NE(tc, nullptr);
    ASSERT_NE(hms, nullptr);
    // A time code is packed as one byte each for hours, minutes, seconds and frames, so 0x17000000
    // is 23:00:00:00. Repair works on digits: in "75" the tens drop to 5 and the units stay,
    // giving 55 (0x37), while "29" hours keep the tens and the units drop to 3. Frames stop at the
    // last one of the format: 24 at 25 frames a second, 23 at 24.
    struct Case { const char *what; N_TN *tn; uint16_t format; const char *typed; uint32_t tc; const char *shown; };
    const Case cases[] = {
        {"hour 29 becomes 23", tc, SMPTE_F_25, "29:00:00:00", 0x17000000, "23:00:00:00"},
        {"frame 27 at 25 fps", tc, SMPTE_F_25, "10:00:00:27", 0x0A000018, "10:00:00:24"},
        {"frame 27 at 24 fps", tc, SMPTE_F_24, "10:00:00:27", 0x0A000017, "10:00:00:23"},
        {"minute 75 becomes 55", tc, SMPTE_F_25, "01:75:00:00", 0x01370000, "01:55:00:00"},
        {"no time", tc, SMPTE_F_25, "--:--:--:--", SMPTE_NO_TIME, "--:--:--:--"},
        {"without frames", hms, SMPTE_F_25, "12:34:56", 0x0C223800, "12:34:56"},
        {"without frames, hour tens 3", hms, SMPTE_F_25, "31:00:00", 0x15000000, "21:00:00"},
        {"without frames, no time", hms, SMPTE_F_25, "--:--:--", SMPTE_NO_TIME, "--:--:--"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The format is global and not a property of the field, so each row sets its own before
        // the text is converted.
        SMPTE_SET_FORMAT(c.format);
        // Starts each row from 01:01:01:01, a value no row expects, so that a conversion that did
        // nothing cannot pass on what the row before left behind.
        N_TN_SETVALSMPTE(c.tn, 0x01010101);
        uint8_t s[32];
        STR_C2P(c.typed, s);
        N_TN_SETTEXT(c.tn, s);
        _N_TN_TEXTTOVAL(c.tn);
        EXPECT_EQ(c.tn->timeCode, c.tc);
        EXPECT_EQ(text(c.tn), c.shown);
    }
    // '-' typed into the field clears it, and the key itself is refused.
    N_TN_SETVALSMPTE(tc, 0x01020304);
    uint16_t k = '-';
    // The filter acts on the field itself here: it sets the "no time" value and then answers 1, so
    // the '-' is not also typed into the text.
    EXPECT_EQ(N_TN_SMPTE_FILTER(&k, tc), 1u);
    EXPECT_EQ(tc->timeCode, SMPTE_NO_TIME);
}

TEST_F(FieldTest, TimeCodeStepsBySlotAndWraps)
{
    N_TN *tc = field(1, N_TN_K_SMPTE, 0, 0);
    N_TN *hms = field(2, N_TN_K_SMPTE_HMS, 0, 0);
    // The slot is the digit's position without the colons, 0 to 7, and sets the size of a step.
    // Slot 0 adds ten hours, 10 * 3600 * 25 = 900000 frames, so 01 becomes 11 (0x0B). Slot 7 adds
    // one frame: 01:00:00:24 becomes 01:00:01:00. Slot 6 takes ten off 00:00:01:00, which is 25
    // frames, leaving 15 (0x0F). Full time codes stay put at the ends of the day; those without
    // frames jump from 23:59:59 to 00:00:00 and back.
    struct Case { const char *what; N_TN *tn; uint16_t slot; uint32_t from; bool up; uint32_t to; };
    const Case cases[] = {
        {"hour tens: 900000 frames", tc, 0, 0x01000000, true, 0x0B000000},
        {"hour units past the day stays", tc, 1, 0x171E0000, true, 0x171E0000},
        {"frame units one frame", tc, 7, 0x01000018, true, 0x01000100},
        {"down below zero stays", tc, 5, 0x00000000, false, 0x00000000},
        {"frame tens: ten frames", tc, 6, 0x00000100, false, 0x0000000F},
        {"no time steps from zero", tc, 4, SMPTE_NO_TIME, true, 0x00000A00},
        {"without frames wraps forward", hms, 0, 0x173B3B00, true, 0x00000000},
        {"without frames wraps back", hms, 0, 0x00000000, false, 0x173B3B00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        _N_TN_SET_SLOT(c.tn, c.slot);
        N_TN_SETVALSMPTE(c.tn, c.from);
        // Setting the start value can send a message of its own, so the list is emptied between
        // that and the step.
        gWindMsgs.clear();
        c.up ? N_TN_INCREMENT(c.tn) : N_TN_DECREMENT(c.tn);
        EXPECT_EQ(c.tn->timeCode, c.to);
        // A step is reported even when the time code could not move, as in the rows that stay at
        // the end of the day.
        ASSERT_FALSE(changes(c.tn->element->index).empty());
        EXPECT_EQ(changes(c.tn->element->index).back(), 1) << "a step is the user's change";
    }
}

TEST_F(FieldTest, TypingTimeCodeDigitsAdvancesAndRepairs)
{
    N_TN *tc = field(1, N_TN_K_SMPTE, 0, 0);
    // Gives the focus somewhere to go after the last digit of the time code.
    field(2, N_TN_K_INT, 0, 100);
    N_TN_SETVALSMPTE(tc, 0);
    focus(1);
    EXPECT_EQ(_N_TN_SLOT(tc), 0);
    // Each digit typed is repaired at once and moves the slot on by one, so two digits end at slot
    // 2, the minute tens.
    type("29");   // hour tens 2, hour units 9 -> 23
    EXPECT_EQ(tc->timeCode, 0x17000000u);
    EXPECT_EQ(_N_TN_SLOT(tc), 2);
    key(29);      // right: minute units
    EXPECT_EQ(_N_TN_SLOT(tc), 3);
    key(28);
    key(28);      // left twice: hour units
    EXPECT_EQ(_N_TN_SLOT(tc), 1);
    key(30);      // up on hour units: one hour, which would pass the day
    EXPECT_EQ(tc->timeCode, 0x17000000u);
    // The slot is 1 at this point, so seven digits fill slots 1 to 7 and the last of them pushes
    // the focus to field 2.
    type("0000000");   // slots 1..7
    uint16_t index = 0;
    CP_WIND_GETFOCUS(&index);
    EXPECT_EQ(index, 2) << "past the last digit the focus moves on";
}

TEST_F(FieldTest, DatesTypedInTheLocalOrder)
{
    N_TN *d = field(1, N_TN_K_DATE, 0, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->day, gdn(2026, 6, 15)) << "today at construction";
    EXPECT_EQ(text(d), "15.06.2026 Mon");
    // A date that cannot be read keeps the old day and beeps; a readable one replaces the day
    // silently. The rows start from 15 June 2026, so an unchanged day shows as that date.
    struct Case { const char *what; const char *typed; int32_t day; bool beep; };
    const Case cases[] = {
        {"day and month: this year", "5.3", gdn(2026, 3, 5), false},
        {"two-digit year: this century", "5.3.08", gdn(2008, 3, 5), false},
        {"dash as separator", "7-4-2011", gdn(2011, 4, 7), false},
        {"weekday name after the date", "1.1.2020 Wed", gdn(2020, 1, 1), false},
        {"no such day", "31.2.2008", gdn(2026, 6, 15), true},
        {"not a date", "12", gdn(2026, 6, 15), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        N_TN_SETVALGDN(d, gdn(2026, 6, 15));
        // The beep counter only ever grows as far as this test is concerned, so the count before
        // the conversion is kept and compared with the one after.
        const int32_t beeps = PLAT_HL_BEEPS();
        uint8_t s[64];
        STR_C2P(c.typed, s);
        N_TN_SETTEXT(d, s);
        _N_TN_TEXTTOVAL(d);
        EXPECT_EQ(d->day, c.day);
        EXPECT_EQ(PLAT_HL_BEEPS() > beeps, c.beep);
    }
    // A day outside the range leaves the day and shows the range text.
    N_TN_SETMIN(d, gdn(2026, 1, 1));
    // With the range set to the year 2026, "1.1.2030" is a valid date but too late. Unlike a
    // number, which is moved to the nearest limit, the day stays as it was and the field shows a
    // message from the string resources in place of a date.
    N_TN_SETMAX(d, gdn(2026, 12, 31));
    N_TN_SETVALGDN(d, gdn(2026, 6, 15));
    N_TN_SETTEXT(d, TEST_PSTR("1.1.2030"));
    gWindMsgs.clear();
    _N_TN_TEXTTOVAL(d);
    EXPECT_EQ(d->day, gdn(2026, 6, 15));
    EXPECT_EQ(text(d), pstr(GETRESSTR(2051, 72)));
    for (int16_t a : changes(1)) EXPECT_EQ(a, 0) << "no change by the user";
    // Empty: no date.
    N_TN_SETTEXT(d, TEST_PSTR(""));
    _N_TN_TEXTTOVAL(d);
    // Day 0 stands for "no date", so code that reads the field must not treat it as a real day.
    EXPECT_EQ(d->day, 0);
}

TEST_F(FieldTest, DateStepsByMonthAndYear)
{
    N_TN *d = field(1, N_TN_K_DATE, 0, 0);
    // For a date the step is a mark as well as a number: 1.0 is a day, 7.0 a week, 2.0 a month and
    // 365.0 a year. Months and years follow the calendar: 31 January 2009 plus a month is 28
    // February, and 1 March 2007 plus a year is 1 March 2008, although that is 366 days later.
    struct Case { const char *what; double step; int32_t from; bool up; int32_t to; };
    const Case cases[] = {
        {"day", 1.0, gdn(2008, 2, 28), true, gdn(2008, 2, 29)},
        {"week down", 7.0, gdn(2008, 3, 3), false, gdn(2008, 2, 25)},
        {"month from 31 January", 2.0, gdn(2009, 1, 31), true, gdn(2009, 2, 28)},
        {"month from 31 March down", 2.0, gdn(2008, 3, 31), false, gdn(2008, 2, 29)},
        {"month across the year", 2.0, gdn(2008, 12, 15), true, gdn(2009, 1, 15)},
        {"year over a 29 February", 365.0, gdn(2007, 3, 1), true, gdn(2008, 3, 1)},
        {"year from January of a leap year", 365.0, gdn(2008, 1, 15), true, gdn(2009, 1, 15)},
        {"year down from 29 February", 365.0, gdn(2008, 2, 29), false, gdn(2007, 2, 28)},
        {"year down after a leap year", 365.0, gdn(2009, 2, 1), false, gdn(2008, 2, 1)},
        {"year without a 29 February", 365.0, gdn(2009, 6, 1), true, gdn(2010, 6, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        d->step = c.step;
        N_TN_SETVALGDN(d, c.from);
        c.up ? N_TN_INCREMENT(d) : N_TN_DECREMENT(d);
        EXPECT_EQ(d->day, c.to);
        // The same step has to work again on the next click, so a month or year step must not
        // leave a number of days in this member.
        EXPECT_EQ(d->step, c.step) << "the mark comes back";
    }
    // The limits stop a step.
    N_TN_SETMAX(d, gdn(2009, 1, 20));
    d->step = 7.0;
    N_TN_SETVALGDN(d, gdn(2009, 1, 15));
    // 15 January plus a week would be the 22nd; the limit cuts it to the 20th and the answer 0
    // tells the caller that the end was reached. The second call starts at the limit, changes
    // nothing and answers 0 as well.
    EXPECT_EQ(N_TN_INCREMENT(d), 0);
    EXPECT_EQ(d->day, gdn(2009, 1, 20));
    EXPECT_EQ(N_TN_INCREMENT(d), 0);
    EXPECT_EQ(d->day, gdn(2009, 1, 20));
}

TEST_F(FieldTest, NumberStepsStopAtTheLimits)
{
    N_TN *n = field(1, N_TN_K_INT, 0, 10);
    n->step = 4;
    N_TN_SETVAL(n, 5);
    // 5 + 4 = 9 lies within the range, so the answer is 1: further steps are possible.
    EXPECT_EQ(N_TN_INCREMENT(n), 1);
    EXPECT_EQ(n->value, 9);
    EXPECT_EQ(N_TN_INCREMENT(n), 0) << "9 + 4 passes 10: the maximum";
    EXPECT_EQ(n->value, 10);
    EXPECT_TRUE(n->state & N_TN_S_ATMAX);
    EXPECT_EQ(N_TN_INCREMENT(n), 0);
    EXPECT_EQ(n->value, 10);
    N_TN_SETVAL(n, 1);
    // 1 - 4 = -3 is cut to the minimum 0. The two limit flags follow the value, so the one for the
    // maximum, set further up, must be gone by now.
    EXPECT_EQ(N_TN_DECREMENT(n), 0);
    EXPECT_EQ(n->value, 0);
    EXPECT_TRUE(n->state & N_TN_S_ATMIN);
    EXPECT_FALSE(n->state & N_TN_S_ATMAX);
}

TEST_F(FieldTest, PasswordsAreHiddenAndKept)
{
    // The editor holds only bullets and the field keeps the real characters apart from it. The
    // test therefore compares both sides: N_TN_GETTEXT for the password, the CP_TEXTED calls for
    // what is on screen.
    N_TN *pw = field(1, N_TN_K_PASSWORD, 0, 0);
    focus(1);
    type("abc");
    uint8_t s[256];
    N_TN_GETTEXT(pw, s);
    EXPECT_EQ(pstr(s), "abc");
    uint8_t shown[8] = {0};
    ASSERT_EQ(CP_TEXTED_COUNT_TEXT(pw->editor), 3u);
    CP_TEXTED_GET_TEXT(pw->editor, shown, 3, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(shown), 3), std::string(3, char(N_TN_PASSWORD_BULLET)));
    key(29);   // an arrow key is no character
    N_TN_GETTEXT(pw, s);
    EXPECT_EQ(pstr(s), "abc");
    // One backspace clears the whole password, not just its last character.
    key(8);
    N_TN_GETTEXT(pw, s);
    EXPECT_EQ(pstr(s), "");
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(pw->editor), 0u);
    // 20 characters: 16 bullets shown, all 20 kept; 40: refused.
    N_TN_SETTEXT(pw, TEST_PSTR("abcdefghijklmnopqrst"));
    EXPECT_EQ(CP_TEXTED_COUNT_TEXT(pw->editor), 16u);
    N_TN_GETTEXT(pw, s);
    EXPECT_EQ(pstr(s), "abcdefghijklmnopqrst");
    // A password that is too long is refused as a whole and not cut, so the 20 characters set
    // before it are still there.
    N_TN_SETTEXT(pw, TEST_PSTR("0123456789012345678901234567890123456789"));
    N_TN_GETTEXT(pw, s);
    EXPECT_EQ(pstr(s), "abcdefghijklmnopqrst");
    // A buffer too short for the password is left alone.
    uint8_t small[4] = {2, 'x', 'y', 0};
    N_TN_GETTEXTMAX(pw, small, 3);
    EXPECT_EQ(pstr(small), "xy");
}

TEST_F(FieldTest, ValueChangesAndEndKeysReachTheWindow)
{
    N_TN *t = field(1, N_TN_K_TEXT, 0, 0);
    N_TN *n = field(2, N_TN_K_INT, 0, 100);
    N_TN *e = field(3, N_TN_K_TEXT, 0, 0, N_TN_O_ENDKEYS);
    ASSERT_TRUE(t && n && e);
    // A program's text change: 35 with a = 0, once; the same text: nothing.
    gWindMsgs.clear();
    N_TN_SETTEXT(t, TEST_PSTR("hello"));
    N_TN_SETTEXT(t, TEST_PSTR("hello"));
    // Two calls, one message: setting the text the field already shows is not a change and must
    // not be reported.
    EXPECT_EQ(changes(1), std::vector<int16_t>{0});
    // Typing a number and leaving the field: 35 with a = 1.
    focus(2);
    // Cleared after the focus change, so the messages left are those of typing and leaving.
    gWindMsgs.clear();
    type("42");
    // The typed text becomes the value when the field is left; Tab causes that here.
    key(9);
    EXPECT_EQ(n->value, 42);
    ASSERT_FALSE(changes(2).empty());
    EXPECT_EQ(changes(2).back(), 1);
    uint16_t index = 0;
    CP_WIND_GETFOCUS(&index);
    EXPECT_EQ(index, 3) << "Tab moved on";
    // Option 0x20: the end keys go to the window as message 33.
    for (uint8_t k : {9, 13, 27, 30}) {
        gWindMsgs.clear();
        key(k);
        bool seen = false;
        for (const WindMsg &m : gWindMsgs)
            if (m.msg == CP_WM_ENDENTRY && m.index == 3 && m.a == k) seen = true;
        EXPECT_TRUE(seen) << int(k);
        CP_WIND_GETFOCUS(&index);
        EXPECT_EQ(index, 3) << "the field keeps the focus";
    }
    EXPECT_EQ(text(e), "");
    // A text field changed by typing reports a = 1 when left.
    focus(1);
    gWindMsgs.clear();
    type("x");
    key(27);   // Esc: focus gone
    CP_WIND_GETFOCUS(&index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(text(t), "x");
    // Exactly one message is expected: typing into a text field reports nothing by itself, only
    // leaving it does.
    EXPECT_EQ(changes(1), std::vector<int16_t>{1});
}

TEST_F(FieldTest, ReturnMovesOnOrBreaksTheLine)
{
    N_TN *one = field(1, N_TN_K_TEXT, 0, 0);
    // The height alone makes a text field multi-line: 48 pixels are three lines of 16. With
    // N_TN_O_SINGLE the next field gets the same height but is cut back to one line.
    N_TN *multi = field(2, N_TN_K_TEXT, 0, 0, 0, 48);
    N_TN *single = field(3, N_TN_K_TEXT, 0, 0, N_TN_O_SINGLE, 48);
    EXPECT_EQ(multi->element->rect.bottom - multi->element->rect.top, 48);
    EXPECT_TRUE(multi->state & N_TN_S_KEEPSEL);
    EXPECT_EQ(single->element->rect.bottom - single->element->rect.top, 16);
    focus(1);
    key(13);
    uint16_t index = 0;
    CP_WIND_GETFOCUS(&index);
    EXPECT_EQ(index, 2);
    type("a");
    // In the multi-line field Return goes into the text as '\r' and the focus stays; in the
    // one-line field above it moved to the next field.
    key(13);
    type("b");
    EXPECT_EQ(text(multi), "a\rb");
    (void)one;
}

TEST_F(FieldTest, ArrowClickStepsAndReports)
{
    N_TN *n = field(1, N_TN_K_INT, 0, 3, 0, 16, "Level");
    ASSERT_NE(n, nullptr);
    N_TN_SETVAL(n, 2);
    // One rectangle covers both arrows: the upper part steps up, the lower part down. The clicks
    // therefore aim 2 pixels inside its top and bottom edges.
    const CP_RECT a = n->arrowsRect;
    gWindMsgs.clear();
    clickAt(w, int16_t(a.top + 2), int16_t(a.left + 5));
    EXPECT_EQ(n->value, 3);
    EXPECT_EQ(text(n), "3");
    ASSERT_FALSE(changes(1).empty());
    EXPECT_EQ(changes(1).back(), 1);
    clickAt(w, int16_t(a.bottom - 2), int16_t(a.left + 5));
    EXPECT_EQ(n->value, 2);
    // Held down, the arrow repeats and stops by itself at the maximum.
    N_TN_SETVAL(n, 0);
    gWindMsgs.clear();
    // Mouse events take screen positions, while the field's rectangles are relative to the window,
    // so the point is converted first.
    const CP_POINT g = global(w, int16_t(a.top + 2), int16_t(a.left + 5));
    // No release is queued before run(), so the repeat has to end by itself when the value reaches
    // 3; otherwise run() would not come back. The release follows below so that the button does
    // not stay down.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, g.v, g.h, 1, 0);
    run();
    EXPECT_EQ(n->value, 3);
    EXPECT_EQ(changes(1).size(), 6u) << "each of the three steps: its text (0) and the step (1)";
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, g.v, g.h, 1, 0);
    run();
    // With option 0x08 there is no arrow area to click.
    N_TN *no = field(2, N_TN_K_INT, 0, 3, N_TN_O_NOARROWS);
    // Without arrows the rectangle is moved far outside the window, so no click can land in it.
    EXPECT_EQ(no->arrowsRect.top, -1000);
}

TEST_F(FieldTest, ScreenshotShowsFrameTextAndArrows)
{
    ap.faceShade[4] = {0x8888, 0x8888, 0x8888};
    N_TN *n = field(1, N_TN_K_INT, 0, 100, 0, 16, "Gain");
    // The value equals the maximum, which is what makes the up arrow grey further down.
    N_TN_SETVAL(n, 100);
    N_TN *t = field(2, N_TN_K_TEXT, 0, 0);
    N_TN_SETTEXT(t, TEST_PSTR("Hello"));
    CP_WIND_REFRESH(w);
    run();
    const std::string dir = TEST_TEMP_DIR("textfield");
    PLAT_HL_SAVE_PNG((dir + "/fields.png").c_str());
    // Reads a pixel by window position. The mask keeps the three colour bytes and drops the top
    // byte, so results compare directly with values such as 0xFFFFFF.
    const auto at = [&](int16_t v, int16_t h) {
        const CP_POINT g = global(w, v, h);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    };
    const CP_RECT r = n->textRect;
    // The text background is the editable-field colour (white), the
    // number is drawn in black somewhere on its line.
    EXPECT_EQ(at(int16_t(r.top + 2), int16_t(r.right - 3)), 0xFFFFFFu) << dir;
    bool ink = false;
    // The scan covers the first 30 pixels of the text area and asks for a single black pixel, so
    // it does not depend on exact glyph shapes.
    for (int16_t h = r.left; h < r.left + 30; h++)
        for (int16_t v = r.top; v < r.bottom; v++) ink = ink || at(v, h) == 0x000000;
    EXPECT_TRUE(ink) << "the value's digits";
    // The up arrow is greyed (at the maximum), the down arrow is not: the
    // darkest pixel of each half differs.
    const CP_RECT a = n->arrowsRect;
    // Compares the lowest byte of each pixel only, which is enough here because the arrows are
    // drawn in greys.
    const auto darkest = [&](int16_t top, int16_t bottom) {
        uint32_t best = 0xFFFFFF;
        for (int16_t h = a.left; h < a.right; h++)
            for (int16_t v = top; v < bottom; v++) best = std::min(best, at(v, h) & 0xFF);
        return best;
    };
    const uint32_t up = darkest(a.top, int16_t(a.top + 5)), down = darkest(int16_t(a.bottom - 6), a.bottom);
    EXPECT_LT(down, up);
    EXPECT_LT(down, 0x60u) << "the active arrow is dark";
    // The label sits left of the text.
    EXPECT_LT(n->labelRect.right, r.left);
}

}  // namespace

namespace {

// Element messages 21 (set-up) and 22 (choice) as the context-menu layer
// sends them.
TEST_F(FieldTest, DateMenuEnablesDaysInRangeAndSetsThem)
{
    N_TN *d = field(1, N_TN_K_DATE, gdn(2026, 6, 1), gdn(2026, 6, 30));
    N_TN_SETVALGDN(d, gdn(2026, 6, 20));
    CPMENU *menu = CP_MENU_GET(2009, 0);
    ASSERT_NE(menu, nullptr);
    // The answer 1 lets the menu open. In the same call the field enables and disables the items
    // according to its range.
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CTXMENU, 2009, menu, 0), 1u);
    // Today is Monday 15 June 2026: its week and month lie in range except
    // the month's edges, which do too; yesterday, today, tomorrow as well.
    struct Want { int16_t item; int32_t enabled; };
    // The current week runs from Monday 15 to Sunday 21 June and the month from 1 to 30 June, so
    // every day offered lies within the field's range.
    for (const Want &x : {Want{4, 1}, Want{5, 1}, Want{6, 1}, Want{8, 1}, Want{9, 1}, Want{10, 1}, Want{11, 1}}) {
        SCOPED_TRACE(x.item);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, x.item), x.enabled);
    }
    // Narrower: the current month's last day falls out.
    N_TN_SETMAX(d, gdn(2026, 6, 29));
    // Enabling is worked out only when the message arrives, so it has to be sent again after the
    // maximum moved to 29 June.
    CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CTXMENU, 2009, menu, 0);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 11), 0);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 10), 1);
    // The rows build on each other: the day and the step one leaves are where the next begins.
    // Items for "this" week count from today, those for "the date's" week or month from the
    // field's day: from the 21st the month ends on the 30th, a Tuesday, whose week starts on
    // Monday the 29th. Choosing the month step changes the step to 2.0 and leaves the day alone.
    const struct { const char *what; int16_t menuID, item; int32_t day; double step; } picks[] = {
        {"yesterday", 2009, 4, gdn(2026, 6, 14), 1.0},
        {"first day of this week", 2009, 8, gdn(2026, 6, 15), 1.0},
        {"last day of this week", 2009, 9, gdn(2026, 6, 21), 1.0},
        {"step by month", 208, 3, gdn(2026, 6, 21), 2.0},
        {"last day of the date's month", 2009, 16, gdn(2026, 6, 30), 2.0},
        {"first day of the date's week", 2009, 13, gdn(2026, 6, 29), 2.0},
    };
    for (const auto &p : picks) {
        SCOPED_TRACE(p.what);
        gWindMsgs.clear();
        // The item number is only unique within its menu, so the choice record also names the
        // menu: item 3 of the step submenu 208 is not item 3 of the date menu 2009.
        CP_CTXM_CHOICE choice{p.menuID, {0, 0}};
        CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CTXCHOSEN, p.item, &choice, 0);
        EXPECT_EQ(d->day, p.day);
        EXPECT_EQ(d->step, p.step);
        ASSERT_FALSE(changes(1).empty());
        EXPECT_EQ(changes(1).back(), 1);
    }
    // The step submenu carries one check mark, on the current step.
    CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CTXMENU, 2009, menu, 0);
    // The array counts from 0 and items from 1, so this is the submenu of item 18. The third entry
    // is the month step chosen above.
    CPMENU *sub = menu->items[17].submenu;
    ASSERT_NE(sub, nullptr);
    for (int16_t i = 1; i <= 4; i++) EXPECT_EQ((sub->items[i - 1].flags & CP_MENU_IF_CHECKED) != 0, i == 3) << i;
    // Outside the Tab order the menu stays closed.
    CP_WIND_REMOVE_FOCUS(w, 1);
    // The refusal also leaves the items disabled: item 5 was enabled before and reads 0 now.
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CTXMENU, 2009, menu, 0), 0u);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 5), 0);
    CP_MENU_KILL(menu);
}

TEST_F(FieldTest, TimeCodeMenuClearsAndCopies)
{
    N_TN *tc = field(1, N_TN_K_SMPTE, 0, 0);
    N_TN_SETVALSMPTE(tc, 0x01020304);
    CPMENU *menu = CP_MENU_GET(2012, 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(tc->element, CP_EM_CTXMENU, 2012, menu, 0), 1u);
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 4), 1);
    focus(1);
    CP_CTXM_CHOICE choice{2012, {0, 0}};
    // Item 1 copies. The field has the focus but nothing has been selected, and the full time code
    // is expected on the clipboard all the same.
    CP_ELEMENT_DISPATCH_MESSAGE(tc->element, CP_EM_CTXCHOSEN, 1, &choice, 0);
    EXPECT_TRUE(CP_CLIP_HAS_FLAVOR(CP_FOURCC("TEXT")));
    uint32_t size = 0;
    void *clip = CP_CLIP_GET(&size, CP_FOURCC("TEXT"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(clip), size), "01:02:03:04") << "the whole time code";
    // CP_CLIP_GET hands out memory that the caller has to release.
    MEM_DISPOSE_PTR(&clip);
    gWindMsgs.clear();
    CP_ELEMENT_DISPATCH_MESSAGE(tc->element, CP_EM_CTXCHOSEN, 4, &choice, 0);
    // The menu item clears to zero, 00:00:00:00, which is a real time and different from
    // SMPTE_NO_TIME, the value '-' gives.
    EXPECT_EQ(tc->timeCode, 0u);
    EXPECT_EQ(text(tc), "00:00:00:00");
    ASSERT_FALSE(changes(1).empty());
    EXPECT_EQ(changes(1).back(), 1);
    CP_MENU_KILL(menu);
}

TEST_F(FieldTest, TabListTextDropsAndWholeTimeCodeEdits)
{
    N_TN *tc = field(1, N_TN_K_SMPTE, 0, 0);
    N_TN *num = field(2, N_TN_K_INT, 0, 100);
    ASSERT_NE(tc, nullptr);
    ASSERT_NE(num, nullptr);
    // Looks for the element in the global list of drop targets, because the field registers itself
    // there when it joins the Tab order and leaves the list when it is taken out.
    auto takesText = [](const CPELEMENT *e) {
        for (uint32_t i = 0; i < gCPDD_DATA.acceptCount; i++)
            if (gCPDD_DATA.accept[i].element == e && gCPDD_DATA.accept[i].flavor == CPDD_FLAVOR_TEXT) return true;
        return false;
    };
    EXPECT_TRUE(takesText(tc->element)) << "in the Tab list a field takes dropped text";
    CP_WIND_REMOVE_FOCUS(w, 1);
    EXPECT_FALSE(takesText(tc->element));
    // Taking out one field must remove its own entry only.
    EXPECT_TRUE(takesText(num->element));

    // An Edit command in a time code copies all of it; in a number, the selection.
    auto copied = [](N_TN *tn, uint32_t from, uint32_t to) {
        CP_TEXTED_SET_SELECTION(tn->editor, from, to);
        // The command goes to the editor and not to the field, so the test shows that the field
        // widens the selection even for edits that bypass its own functions.
        CP_TEXTED_EDIT(tn->editor, CP_TEXTED_CMD_COPY);
        uint32_t size = 0;
        void *clip = CP_CLIP_GET(&size, CP_FOURCC("TEXT"));
        std::string got = clip ? std::string(static_cast<char *>(clip), size) : "";
        MEM_DISPOSE_PTR(&clip);
        return got;
    };
    N_TN_SETVALSMPTE(tc, 0x01020304);
    EXPECT_EQ(copied(tc, 3, 4), "01:02:03:04");
    uint8_t s[8];
    STR_C2P("4567", s);
    // "4567" is above the maximum of 100 but stays as it is, since setting a text does not convert
    // it. The selection 1 to 3 excludes its end, which gives "56".
    N_TN_SETTEXT(num, s);
    EXPECT_EQ(copied(num, 1, 3), "56");
}

TEST_F(FieldTest, PopupListChoosesAnItem)
{
    N_TN *p = field(1, N_TN_K_POPUP, 0, 0);
    ASSERT_NE(p, nullptr);
    CPMENU *menu = CP_MENU_NEW(0, TEST_PSTR("Proposals"));
    CP_MENU_APPEND_ITEM(menu, TEST_PSTR("alpha"), 11, 0);
    CP_MENU_APPEND_ITEM(menu, TEST_PSTR("beta"), 22, 0);
    CP_MENU_APPEND_ITEM(menu, TEST_PSTR("gamma"), 33, 0);
    p->element->popupMenu = menu;
    // Click on the triangle, then on item 2 of the open list.
    const CP_RECT a = p->arrowsRect;
    // The point where the list is expected to open: level with the triangle's top and 2 pixels to
    // the right of it.
    const CP_POINT box = global(w, a.top, int16_t(a.right + 2));
    CP_RECT shown{}, item{};
    // The first call measures item 1 with the menu at the origin. Its top is then subtracted so
    // that the second call finds item 2 with item 1 level with the box, as the open list is
    // placed.
    ASSERT_TRUE(MM_ITEM_RECT(menu->osMenu, 1, 0, 0, &shown));
    ASSERT_TRUE(MM_ITEM_RECT(menu->osMenu, 2, int16_t(box.v - shown.top), box.h, &item));
    const CP_POINT press = global(w, int16_t(a.top + 4), int16_t(a.left + 4));
    const CP_POINT at{int16_t((item.top + item.bottom) / 2), int16_t(item.left + 10)};
    gWindMsgs.clear();
    // Press, move and release are all queued before run(), so that the open list finds the whole
    // gesture waiting for it.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, press.v, press.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, at.v, at.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, at.v, at.h, 1, 0);
    run();
    EXPECT_EQ(text(p), "beta");
    // The field takes the item's title as its text and the item's ID as its number, not the
    // position: item 2 has ID 22.
    EXPECT_EQ(p->hexValue, 22u);
    std::vector<int16_t> seq;
    for (const WindMsg &m : gWindMsgs)
        if (m.msg == CP_WM_POPUPSHOW || m.msg == CP_WM_POPUPITEM) seq.push_back(m.msg);
    EXPECT_EQ(seq, (std::vector<int16_t>{CP_WM_POPUPSHOW, CP_WM_POPUPITEM}));
    ASSERT_FALSE(changes(1).empty());
    EXPECT_EQ(changes(1).back(), 1);
    // Up and Down move through the list.
    p->element->value = 2;
    focus(1);
    key(30);
    EXPECT_EQ(text(p), "gamma");
    key(30);
    EXPECT_EQ(text(p), "gamma") << "not beyond the last item";
    key(31);
    EXPECT_EQ(text(p), "beta");
}

TEST_F(FieldTest, ChangeTypeKeepsTheElementAndResetsTheValue)
{
    N_TN *f = field(1, N_TN_K_INT, 0, 100);
    N_TN_SETVAL(f, 42);
    ASSERT_EQ(N_TN_CHANGE_TYPE(f, N_TN_K_SMPTE, nullptr, 0, 0), 1);
    EXPECT_EQ(f->kind, N_TN_K_SMPTE);
    EXPECT_EQ(f->keyFilter, N_TN_SMPTE_FILTER);
    // The 42 is not carried over: after a change of type the field starts at that type's zero.
    EXPECT_EQ(text(f), "00:00:00:00");
    EXPECT_FALSE(f->state & N_TN_S_NODRAG) << "only construction marks time-code fields";
    EXPECT_TRUE(f->element->flags & CP_ELEMENT_F_VISIBLE);
    EXPECT_EQ(N_TN_CHANGE_TYPE(nullptr, 3, nullptr, 0, 0), 0);
    // Re-made on the same element with the caller's record: only the user
    // word survives.
    N_TN own{};
    own.userWord = 77;
    own.value = 5;
    // Passing a record makes the field live in the caller's memory, which N_TN_INIT fills anew:
    // the 5 in value is gone and the user word stays. The element now points to this record, as
    // N_TN_OF shows.
    N_TN *again = N_TN_INIT(&own, w, 1, nullptr, N_TN_K_INT, 0, nullptr, nullptr, 0, 0, 9);
    EXPECT_EQ(again, &own);
    EXPECT_EQ(own.userWord, 77u);
    EXPECT_EQ(own.value, 0);
    EXPECT_EQ(N_TN_OF(own.element), &own);
    CP_ELEMENT_KILL(w, own.element);
    // Killing the element clears the link in the record. The record itself belongs to this test
    // and can still be read.
    EXPECT_EQ(own.element, nullptr);
    EXPECT_EQ(N_TN_INIT(nullptr, w, 99, nullptr, 1, 0, nullptr, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(N_TN_INIT(nullptr, nullptr, 1, nullptr, 1, 0, nullptr, nullptr, 0, 0, 0), nullptr);
}

}  // namespace

namespace {

TEST_F(FieldTest, MultiLineFieldCarriesItsScrollBar)
{
    N_TN *t = field(1, N_TN_K_TEXT, 0, 0, N_TN_O_SCROLLBAR, 48);
    ASSERT_NE(t, nullptr);
    // scrollBar holds the index of a second element that the field creates for itself; 0 means
    // there is none.
    ASSERT_NE(t->scrollBar, 0);
    CPELEMENT *sb = CP_ELEMENT_FIND_BY_INDEX(w->elements, t->scrollBar);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->type, CP_ELEMENT_T_SLIDER);
    EXPECT_EQ(sb->rect.left, t->element->rect.right + 2) << "right of the text";
    // The width asked for includes the bar: the text gives up 18 pixels and ends at 202, and the
    // bar begins at 204.
    EXPECT_EQ(t->element->rect.right, 220 - 18);
    // Eight lines in a three-line field: the bar's maximum follows.
    focus(1);
    type("1\r2\r3\r4\r5\r6\r7\r8");
    uint32_t maximum = 0, value = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, t->scrollBar, CP_VT_MAX, &maximum);
    CP_ELEMENT_GETVAL_BY_TYPE(w, t->scrollBar, CP_VT_U32, &value);
    uint16_t h = 0, vMax = 0, v = 0;
    CP_TEXTED_GET_SCROLL_MAX(t->editor, &h, &vMax);
    EXPECT_GT(vMax, 0);
    // The bar uses the editor's own scroll units, so both its value and its maximum can be
    // compared with the editor's directly.
    EXPECT_EQ(maximum, vMax);
    CP_TEXTED_GET_SCROLL(t->editor, &h, &v);
    EXPECT_EQ(value, v);
    // The bar moved by the program scrolls the text (message 23).
    uint32_t top = 0;
    CP_ELEMENT_SETVAL_BY_TYPE(w, t->scrollBar, CP_VT_U32, &top);
    CP_TEXTED_GET_SCROLL(t->editor, &h, &v);
    EXPECT_EQ(v, 0);
    // The wheel: the bar's value less the delta, never below 0.
    int16_t delta = -16;
    CP_ELEMENT_DISPATCH_MESSAGE(t->element, CP_EM_WHEEL, 0, &delta, 0);
    CP_TEXTED_GET_SCROLL(t->editor, &h, &v);
    EXPECT_EQ(v, 16);
    delta = 100;
    CP_ELEMENT_DISPATCH_MESSAGE(t->element, CP_EM_WHEEL, 0, &delta, 0);
    CP_TEXTED_GET_SCROLL(t->editor, &h, &v);
    EXPECT_EQ(v, 0);
    // Hidden and killed with the field.
    const uint16_t bar = t->scrollBar;
    CP_ELEMENT_SETVIS(w, 1, 0);
    EXPECT_FALSE(sb->flags & CP_ELEMENT_F_VISIBLE);
    CP_ELEMENT_KILL(w, t->element);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, bar), nullptr);
}

TEST_F(FieldTest, WheelStepsOnlyEnabledFieldsInTheTabOrder)
{
    N_TN *n = field(1, N_TN_K_INT, 0, 100);
    N_TN_SETVAL(n, 10);
    int16_t delta = 1;
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(n->element, CP_EM_WHEEL, 0, &delta, 0), 1u);
    EXPECT_EQ(n->value, 11);
    // Only the sign counts: a delta of -3 takes one step down, from 11 to 10, and not three.
    delta = -3;
    CP_ELEMENT_DISPATCH_MESSAGE(n->element, CP_EM_WHEEL, 0, &delta, 0);
    EXPECT_EQ(n->value, 10);
    CP_ELEMENT_SETSTATE(w, 1, 0);
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(n->element, CP_EM_WHEEL, 0, &delta, 0), 0u);
    EXPECT_EQ(n->value, 10);
    // Enabled again first, so that the next refusal can only come from the missing place in the
    // Tab order.
    CP_ELEMENT_SETSTATE(w, 1, 1);
    CP_WIND_REMOVE_FOCUS(w, 1);
    EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(n->element, CP_EM_WHEEL, 0, &delta, 0), 0u);
    EXPECT_EQ(n->value, 10);
}

}  // namespace

namespace {

TEST_F(FieldTest, FirstClickSelectsSecondClickPlacesTheCaret)
{
    N_TN *t = field(1, N_TN_K_TEXT, 0, 0);
    N_TN *tc = field(2, N_TN_K_SMPTE, 0, 0);
    N_TN_SETTEXT(t, TEST_PSTR("hello world"));
    N_TN_SETVALSMPTE(tc, 0x01020304);
    const CP_RECT r = t->textRect;
    clickAt(w, int16_t(r.top + 5), int16_t(r.left + 4));
    uint32_t s = 0, e = 0;
    CP_TEXTED_GET_SELECTION(t->editor, &s, &e);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 11u) << "the whole text";
    // Lets enough time pass for the next click to count as a new single click; a double click
    // would select text and leave no insertion point.
    PLAT_HL_TICKS(60);   // no double click
    clickAt(w, int16_t(r.top + 5), int16_t(r.left + 4));
    CP_TEXTED_GET_SELECTION(t->editor, &s, &e);
    EXPECT_EQ(s, e) << "an insertion point";
    // A time-code field: the digit under the mouse becomes the slot.
    const CP_RECT d = tc->digits[4];
    clickAt(w, int16_t(d.top + 5), int16_t((d.left + d.right) / 2));
    EXPECT_EQ(_N_TN_SLOT(tc), 4);
    CP_TEXTED_GET_SELECTION(tc->editor, &s, &e);
    EXPECT_EQ(s, 6u);
    EXPECT_EQ(e, 7u);
    PLAT_HL_TICKS(60);
    const CP_RECT d7 = tc->digits[7];
    clickAt(w, int16_t(d7.top + 5), int16_t((d7.left + d7.right) / 2));
    EXPECT_EQ(_N_TN_SLOT(tc), 7);
    CP_TEXTED_GET_SELECTION(tc->editor, &s, &e);
    EXPECT_EQ(s, 10u);
}

}  // namespace

namespace {

// The calendar item: the dialog opens on the field's day; OK sets the day
// it answers, Cancel nothing.
std::vector<int32_t> gDialogIds;
// The button playCalendarUser presses, 1 for OK or 2 for Cancel. The test sets it before opening
// the dialog.
int32_t gDialogResult;

// Stands in for the user while the dialog is open. It is called repeatedly, also when no dialog is
// up, and then does nothing. Otherwise it notes which dialog it found and presses the chosen
// button, which ends the dialog.
void playCalendarUser(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d) return;
    gDialogIds.push_back(d->ditlID);
    CP_WIND_HIT_ELEMENT(d, uint32_t(gDialogResult));
}

TEST_F(FieldTest, CalendarItemAsksForADay)
{
    ap.running = 1;
    ap.foreground = 1;
    N_TN *d = field(1, N_TN_K_DATE, 0, 0);
    N_TN_SETVALGDN(d, gdn(2026, 3, 9));
    // Registered before the menu choice is sent, since the dialog runs inside that call and only
    // this hook closes it.
    const uint32_t hook = CP_CORE_HOOK_REGISTER(playCalendarUser, 0, 1 | 2 | 0x10, nullptr);
    ASSERT_NE(hook, 0u);
    for (int32_t button : {1, 2}) {
        SCOPED_TRACE(button);
        gDialogIds.clear();
        gDialogResult = button;
        gWindMsgs.clear();
        CP_CTXM_CHOICE choice{2009, {0, 0}};
        CP_ELEMENT_DISPATCH_MESSAGE(d->element, CP_EM_CTXCHOSEN, 19, &choice, 0);
        ASSERT_FALSE(gDialogIds.empty()) << "the calendar dialog ran";
        EXPECT_EQ(gDialogIds.front(), 2042);
        // Nobody picks another day in the dialog, so OK answers the day it opened on and Cancel
        // leaves the field alone; either way it is still 9 March.
        EXPECT_EQ(d->day, gdn(2026, 3, 9));
        ASSERT_FALSE(changes(1).empty());
        EXPECT_EQ(changes(1).back(), 1);
    }
    // Left in place, the hook would go on pressing buttons in any dialog a later test opens.
    CP_CORE_HOOK_UNREGISTER(hook);
    ap.running = 0;
}

}  // namespace

namespace {

TEST_F(FieldTest, ReadOnlyFieldsRefuseEditingKeys)
{
    N_TN *t = field(1, N_TN_K_TEXT, 0, 0);
    N_TN *tc = field(2, N_TN_K_SMPTE, 0, 0);
    N_TN_SETTEXT(t, TEST_PSTR("fixed"));
    N_TN_SETVALSMPTE(tc, 0x01020304);
    const uint8_t on = 1;
    // Property 45 is the read-only switch, passed as the address of a byte. Program calls such as
    // N_TN_SETTEXT come before it here; the keys come after.
    CP_ELEMENT_SET_PROPERTY(w, 1, 45, const_cast<uint8_t *>(&on));
    CP_ELEMENT_SET_PROPERTY(w, 2, 45, const_cast<uint8_t *>(&on));
    focus(1);
    type("x");
    key(8);
    EXPECT_EQ(text(t), "fixed");
    // Time-code fields still move between digits with backspace.
    focus(2);
    // Two moves to the right take the slot from 0 to 2. Backspace then goes back to 1 without
    // touching the digit, so moving about still works while the text stays the same.
    key(29);
    key(29);
    key(8);
    EXPECT_EQ(_N_TN_SLOT(tc), 1);
    EXPECT_EQ(text(tc), "01:02:03:04");
}

}  // namespace
