// The time-point, duration, calendar and time-slot editors on a host
// element of a shown window, and the dialogs built on them.
#include "controls/timepanes.h"

#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "stddlg_fixture.h"

namespace {

// The host window's hook records the value changes the editors report.
std::vector<std::pair<int16_t, int16_t>> gChanges;   // (index, a)
// Records the change first and then hands each message on, so the host window still behaves in the
// standard way.
uint32_t hostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == CP_WM_VALUE) gChanges.emplace_back(index, a);
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The pair is (index, a), the reverse of the order in which the hook receives them.
bool reported(int16_t index, int16_t a)
{
    return std::find(gChanges.begin(), gChanges.end(), std::make_pair(index, a)) != gChanges.end();
}

struct TimePaneTest : StdDlgTest {
    CPWIND *host = nullptr;
    void SetUp() override
    {
        StdDlgTest::SetUp();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gChanges.clear();
        // The editors report to this window's hook, which is how the tests see a change from
        // outside the editor.
        host = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hostHook, nullptr, 0, nullptr, 0);
        ASSERT_NE(host, nullptr);
        CP_VIEW_SET_SIZE(host->view, 460, 360, 0);
        CP_WIND_SHOW(host);
    }
    // Host element 3 at r.
    void hostAt(CP_RECT r) { ASSERT_NE(CP_ELEMENT_ADD(host, CP_ELEMENT_T_PLAIN, 3, &r, 0, nullptr, nullptr), nullptr); }
    // Gives null for a missing editor, pane or element, so a test can also use it to check that an
    // element is absent.
    static CPELEMENT *item(CP_STDPANE_EDIT *ed, uint16_t index)
    {
        return ed && ed->paneWindow ? CP_ELEMENT_FIND_BY_INDEX(ed->paneWindow->elements, index) : nullptr;
    }
};

TEST_F(TimePaneTest, TimePointRowsFollowThePaneHeight)
{
    struct Case { int16_t height; bool twoRows, textLine; };
    // The layout depends only on the host's height here: at 50 date and time share a row, at 70
    // the time moves below the date, and at 90 a line of text is added as element 3.
    const Case cases[] = {{50, false, false}, {70, true, false}, {90, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        hostAt({20, 20, int16_t(20 + c.height), 320});
        CP_STDPANE_EDIT *ed = CP_STDPANE_EDIT_CPT_CREATE(host, 3, CP_STDPANE_F_DATE | CP_STDPANE_F_TIME, nullptr);
        ASSERT_NE(ed, nullptr);
        CPELEMENT *date = item(ed, 1), *time = item(ed, 2);
        ASSERT_NE(date, nullptr);
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->rect.top > date->rect.top, c.twoRows);
        EXPECT_EQ(item(ed, 3) != nullptr, c.textLine);

        const CPT t{10, 20, 30, 12, 160000};
        CP_STDPANE_EDIT_CPT_SET(ed, 0, &t);
        CPT back{};
        CP_STDPANE_EDIT_CPT_GET(ed, 0, &back);
        // CPT is four bytes and a 32-bit day with no padding between them, so comparing the raw
        // bytes is exact.
        EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
        if (c.textLine) {
            uint8_t shown[256];
            N_TN_GETTEXT(N_TN_OF(item(ed, 3)), shown);
            EXPECT_NE(str(shown).find("10:20:30"), std::string::npos) << str(shown);
        }
        // A change in the time field reaches the host's hook on index 3.
        gChanges.clear();
        // The time field is element 2 inside the editor, but the host must see its own element's
        // index, 3.
        CP_ELEMENT_DISPATCH_VALCHANGED(time, 1);
        EXPECT_TRUE(reported(3, 1));
        CP_STDPANE_EDIT_CPT_REMOVE(&ed);
        EXPECT_EQ(ed, nullptr);
        CP_STDPANE_EDIT_CPT_REMOVE(&ed);   // a null record does nothing
        // Removing the editor leaves the host element in place, and the next round adds index 3
        // again.
        CP_ELEMENT_KILL(host, CP_ELEMENT_FIND_BY_INDEX(host->elements, 3));
    }
}

TEST_F(TimePaneTest, DurationRoundTripsInCpdOrder)
{
    hostAt({20, 20, 70, 320});
    CP_STDPANE_EDIT *ed = CP_STDPANE_EDIT_CPD_CREATE(host, 3, 0, TEST_PSTR("Length"));
    ASSERT_NE(ed, nullptr);
    CPD d{};
    d.days = 2;
    d.hours = 1, d.minutes = 2, d.seconds = 3, d.frames = 4;
    CP_STDPANE_EDIT_CPD_SET(ed, 0, &d);
    CPD back;
    // Filled with a pattern first, so that any byte the get call leaves alone shows up in the
    // checks below.
    std::memset(&back, 0xEE, sizeof back);
    CP_STDPANE_EDIT_CPD_GET(ed, 0, &back);
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&back);
    EXPECT_EQ(back.days, 2);
    // A CPD holds its time bytes in the reverse order of a CPT, which begins with the hours.
    EXPECT_EQ(raw[0], 4);   // frames, seconds, minutes, hours
    EXPECT_EQ(raw[1], 3);
    EXPECT_EQ(raw[2], 2);
    EXPECT_EQ(raw[3], 1);
    // The total covers the days as well: 4320000 frames for two days, 93075 for 1:02:03 and 4 more
    // give 4413079.
    EXPECT_EQ(back.frameCount, uint32_t(2 * 86400 * 25 + (3600 + 2 * 60 + 3) * 25 + 4));
    for (int i = 6; i < 12; i++) EXPECT_EQ(raw[i], 0) << "zero-filled at " << i;
    CP_STDPANE_EDIT_CPD_REMOVE(&ed);

    // The dialog: OK copies the pane's duration back, Cancel leaves it.
    CPD mine{};
    mine.days = 1;
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // The lambda below captures nothing, so it can reach the choice of button only through a
        // static.
        static bool pressOK;
        pressOK = ok;
        // The step has to be in place before the call, because the dialog returns only once one of
        // its buttons has been hit.
        gUser = {[] {
            CPWIND *dlg = dialog();
            CPWIND *p = CP_PANE_GET_SELECTED_WIND(static_cast<CPPANE *>(dlg->paneContainers));
            uint16_t days = 3;
            // The time word has the hours in its top byte, so this is 04:00:00:00.
            uint32_t tw = 0x04000000;
            CP_ELEMENT_SETVAL_BY_TYPE(p, 1, CP_VT_U16, &days);
            CP_ELEMENT_SETVAL_BY_TYPE(p, 2, CP_VT_SMPTE, &tw);
            CP_WIND_HIT_ELEMENT(dlg, pressOK ? 1 : 2);
        }};
        gUserStep = 0;
        const CPD before = mine;
        EXPECT_EQ(CP_STDDLG_ASK_DURATION(&mine, 0, TEST_PSTR("Length")), ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(mine.days, 3);
            EXPECT_EQ(mine.hours, 4);
            // The frame count must agree with the fields: 3 days and 4 hours are 76 hours, or
            // 6840000 frames.
            EXPECT_EQ(mine.frameCount, CPD_TO_FRAMES(&mine));
        } else {
            EXPECT_EQ(std::memcmp(&mine, &before, sizeof mine), 0);
        }
    }
}

// Dates are not checked for being real: the calendar test also passes 31 February and relies on
// the conversion accepting it.
int32_t gdn(int y, int m, int d)
{
    DT_DATE x{};
    x.year = int16_t(y);
    x.month = int16_t(m);
    x.day = int16_t(d);
    DT_DATE_TO_GDN(&x);
    return x.gdn;
}

TEST_F(TimePaneTest, CalendarRowsStartOnMondayAndMonthsStepByDay)
{
    hostAt({20, 20, 210, 260});
    CP_STDPANE_EDIT *ed = CP_STDPANE_EDIT_CAL_CREATE(host, 3, 0, nullptr);
    ASSERT_NE(ed, nullptr);
    ASSERT_NE(ed->grid, nullptr);
    // Six rows are needed for the longest case: a month of 31 days that begins on a Sunday has six
    // cells before it, 37 in all, and five weeks hold only 35.
    EXPECT_EQ(ed->grid->rowCount, 6u);
    EXPECT_GE(ed->grid->visibleRows, 6u) << "all six weeks shown";

    // January 2024 begins on a Monday; September 2024 on a Sunday.
    CPT p{0, 0, 0, 0, gdn(2024, 1, 17)};
    CP_STDPANE_EDIT_CAL_SET(ed, 0, &p);
    EXPECT_EQ(ed->firstCell, gdn(2024, 1, 1));
    p.day = gdn(2024, 9, 10);
    CP_STDPANE_EDIT_CAL_SET(ed, 0, &p);
    // Sunday is the last column, so the first row opens with six days of August and the first cell
    // is 26 August.
    EXPECT_EQ(ed->firstCell, gdn(2024, 9, 1) - 6);
    uint8_t title[256];
    N_TN_GETTEXT(N_TN_OF(item(ed, 1)), title);
    EXPECT_NE(str(title).find("2024"), std::string::npos) << str(title);

    // Forward from 31 January keeps day 31 as the date conversion takes it.
    p.day = gdn(2023, 1, 31);
    CP_STDPANE_EDIT_CAL_SET(ed, 0, &p);
    gChanges.clear();
    CP_WIND_HIT_ELEMENT(ed->paneWindow, 3);
    CPT got{};
    CP_STDPANE_EDIT_CAL_GET(ed, 0, &got);
    // The month is stepped and the day kept as it is, not cut to the month's length. The expected
    // value goes through the same conversion, so both sides resolve 31 February alike.
    EXPECT_EQ(got.day, gdn(2023, 2, 31));
    // This 3 is the host element's index, not that of the forward button, which happens to be 3 in
    // the editor's own pane.
    EXPECT_TRUE(reported(3, 1));
    // Back from January wraps to December of the year before.
    p.day = gdn(2023, 1, 15);
    CP_STDPANE_EDIT_CAL_SET(ed, 0, &p);
    CP_WIND_HIT_ELEMENT(ed->paneWindow, 2);
    CP_STDPANE_EDIT_CAL_GET(ed, 0, &got);
    EXPECT_EQ(got.day, gdn(2022, 12, 15));
    CP_STDPANE_EDIT_CAL_REMOVE(&ed);
}

TEST_F(TimePaneTest, WeekdayRangesAndPresets)
{
    const std::string dir = TEST_TEMP_DIR("slots");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The presets are kept in memory once read, so they are dropped after the settings directory
    // changes; otherwise a list read earlier would be used.
    _CP_STDPANE_SLOT_PRESETS_FORGET();
    hostAt({10, 10, 330, 430});
    CP_STDPANE_EDIT *ed = CP_STDPANE_EDIT_CPTSLOT_CREATE(host, 3, CP_STDPANE_F_FRAMES, nullptr);
    ASSERT_NE(ed, nullptr);
    ASSERT_EQ(CP_PANE_GET_SELECTED(ed->pane), 0x52414E47u);

    // Monday's page: range 0 is the whole day, range 1 empty.
    ASSERT_EQ(CP_PANE_SELECT(ed->pane, 2, 1), 1);
    CPWIND *monday = ed->paneWindow;
    ASSERT_NE(monday, nullptr);
    // Elements 49 and 50 switch the page's first two ranges on and off; their time fields start at
    // elements 1 and 3.
    EXPECT_EQ(CP_ELEMENT_GETVAL(monday, 49), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(monday, 50), 0);
    EXPECT_FALSE(CP_ELEMENT_GETSTATE(monday, 3)) << "an empty range's fields are disabled";
    uint8_t before[256], after[256];
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(monday->elements, 1)), before);
    // Switched off: stored empty; on again: the fields come back with their text.
    CP_ELEMENT_FLIP(monday, 49);
    CPS s{};
    ASSERT_EQ(CP_STDPANE_EDIT_CPTSLOT_GET(ed, 0, &s), 1);
    EXPECT_EQ(SMPTE_TO_WORD(&s.days[1][0].start), SMPTE_NO_TIME);
    EXPECT_EQ(SMPTE_TO_WORD(&s.days[1][0].end), SMPTE_NO_TIME);
    EXPECT_FALSE(CP_ELEMENT_GETSTATE(monday, 1));
    CP_ELEMENT_FLIP(monday, 49);
    EXPECT_TRUE(CP_ELEMENT_GETSTATE(monday, 1));
    N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(monday->elements, 1)), after);
    EXPECT_EQ(str(after), str(before));
    ASSERT_EQ(CP_STDPANE_EDIT_CPTSLOT_GET(ed, 0, &s), 1);
    // Zero is the time 00:00:00:00, a real start, and is distinct from SMPTE_NO_TIME, which marks
    // an empty range.
    EXPECT_EQ(SMPTE_TO_WORD(&s.days[1][0].start), 0u);

    // No preset entry yet: the three built-in ones; saving a fourth writes
    // four records.
    uint32_t n = 0;
    CP_STDPANE_SLOT_PRESET *p = _CP_STDPANE_SLOT_PRESETS(&n);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(SMPTE_TO_WORD(&p[1].slot.days[0][0].start), SMPTE_NO_TIME) << "Monday to Friday: no Sunday";
    EXPECT_EQ(SMPTE_TO_WORD(&p[2].slot.days[3][0].start), SMPTE_NO_TIME) << "weekend: no Wednesday";
    ASSERT_EQ(CP_STDPANE_EDIT_CPTSLOT_SET(ed, 0, &s), 1);
    // The first step does nothing; the second types the name and presses OK in the dialog that the
    // hit on element 9 opens.
    gUser = {[] {}, [] {
        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(dialog()->elements, 4)), TEST_PSTR("Late shift"));
        CP_WIND_HIT_ELEMENT(dialog(), 1);
    }};
    gUserStep = 0;
    CP_WIND_HIT_ELEMENT(ed->paneWindow, 9);
    // Fetched again because p and n still describe the list of three from before the save.
    p = _CP_STDPANE_SLOT_PRESETS(&n);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(str(p[3].name), "Late shift");
    uint8_t key[256];
    GET_IND_STRING(key, 2017, 3);
    void *whole = nullptr;
    EXPECT_NE(FT_PREFS_READ_EX(nullptr, 0, key, nullptr, 0, &whole, nullptr), 0);
    ASSERT_NE(whole, nullptr);
    // Four records of 1400 bytes each. The three built-in presets are written along with the new
    // one.
    EXPECT_EQ(MEM_GET_SIZE_PTR(whole), 5600u);
    // Stored big-endian: the first preset's open end, day 0x7FFFFFFF.
    const uint8_t *bytes = static_cast<const uint8_t *>(whole);
    // The high byte 0x7F comes first; stored little-endian, these two bytes would be the other way
    // round.
    EXPECT_EQ(bytes[36 + 12], 0x7F);
    EXPECT_EQ(bytes[36 + 15], 0xFF);
    MEM_DISPOSE_PTR(&whole);
    // Read again from the file: the same four.
    _CP_STDPANE_SLOT_PRESETS_FORGET();
    p = _CP_STDPANE_SLOT_PRESETS(&n);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(p[3].slot.end.day, CPT_DAY_OPEN_END);
    // The list read from the temporary directory must not stay in memory for later tests.
    _CP_STDPANE_SLOT_PRESETS_FORGET();
    CP_STDPANE_EDIT_CPTSLOT_REMOVE(&ed);
    unsetenv("XDG_CONFIG_HOME");
}

// The slot dialog: OK pressed while a weekday page is in front still
// hands back that page's changes; Cancel leaves the caller's slot.
TEST_F(TimePaneTest, SlotDialogKeepsWeekdayChangesOnOK)
{
    CPS mine;
    CPS_INIT(&mine);
    // The rounds build on each other: OK leaves Wednesday empty in mine, so the flip in the Cancel
    // round switches it on in the dialog, and the byte comparison would show it if that change
    // leaked out.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        static bool pressOK;
        pressOK = ok;
        // The title is copied while the dialog is open, because the check comes after the call has
        // returned.
        static std::string windowTitle;
        gUser = {[] {}, [] {
            CPWIND *d = dialog();
            uint8_t t[256] = {0};
            CP_WIND_GET_PROPERTY(d, CP_WIND_P_TITLE, t);
            windowTitle = str(t);
            auto *pane = static_cast<CPPANE *>(d->paneContainers);
            CP_PANE_SELECT(pane, 4, 1);   // Wednesday
            // No other page is selected between this flip and the button, so the change reaches
            // the slot only if OK itself collects the page in front.
            CP_ELEMENT_FLIP(CP_PANE_GET_SELECTED_WIND(pane), 49);
            CP_WIND_HIT_ELEMENT(d, pressOK ? 1 : 2);
        }};
        gUserStep = 0;
        CPS before = mine;
        EXPECT_EQ(CP_STDDLG_ASK_SLOT(&mine, 0, nullptr), ok ? 1 : 0);
        EXPECT_EQ(windowTitle, "Time Slot");
        if (ok) {
            EXPECT_EQ(SMPTE_TO_WORD(&mine.days[3][0].start), SMPTE_NO_TIME);
            EXPECT_EQ(SMPTE_TO_WORD(&mine.days[2][0].start), 0u) << "Tuesday untouched";
        } else {
            EXPECT_EQ(std::memcmp(&mine, &before, sizeof mine), 0);
        }
    }
}

}  // namespace
