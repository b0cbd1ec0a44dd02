// The progress windows of the scripts this station started, on the
// headless application with the wall clock fixed: when a window shows,
// when it closes itself, the countdown on its close button, Return, the
// message rows' bold and dark red, and reports that reach the station for
// another client; the command and event pop-ups' menus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/clmsess.h"
#include "app/imc.h"
#include "app/acmrec.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bamprog.h"
#include "batch/batch.h"
#include "batch/bamwatch.h"
#include "controls/msgbox.h"
#include "controls/rowview.h"
#include "core/files.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/record.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "platform/wallclock.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/batch/bamwatchw.h"
#include "ui/batch/bamwind.h"
#include "ui/batch/uibatch.h"

namespace bamwind_test {

// Whole seconds on the fixed clock. Times in the tests are offsets from it, so at(2900) sets
// kStart + 2 seconds and 900000 microseconds.
constexpr int64_t kStart = 1800000000;
// The reports in this file carry kKey, which is why entry() can look up one fixed key. kMe and
// kOther are client ids, used where a report's target matters.
constexpr uint32_t kMe = 5, kOther = 6, kKey = 12;

// Tests drive the windows with two levers. send() applies a report at once, and at() moves the
// clock and then runs one idle pass. Anything that depends on elapsed time therefore shows its
// result after at(), not after send().
struct ProgWind : ::testing::Test {
    int64_t usec = 0;
    void SetUp() override
    {
        // The GUI has to be up before the two registrations and before at(0), whose idle pass goes
        // over the windows.
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        KELDBAM_REGISTER();
        KELD_UI_BATCH_REGISTER();
        at(0);
    }
    void TearDown() override
    {
        // The progress entries go while the GUI is still up, because they have windows. Clearing
        // them also keeps a run that a test left open out of the next test.
        KELD_BAM_SCRIPT_PROGS_CLEAR();
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        TEST_APP_GUI_DOWN();
    }
    // The clock at this many milliseconds after the start, and the windows' idle.
    void at(int64_t ms)
    {
        usec = ms * 1000;
        PLAT_WALLCLOCK_FIX(1, kStart + usec / 1000000, int32_t(usec % 1000000), 0);
        _CP_WIND_IDLE_ALL();
    }
    // Applies a report directly, without the network. It says command 1 of 2, "Delay", whatever
    // the kind, so a text or bar that differs from that comes from the kind. Without a text, the
    // zeroed record leaves r.text empty.
    static void send(uint32_t kind, uint32_t level = 0, const char *text = nullptr)
    {
        KELD_BAM_SCRIPT_INFO r{};
        r.key = kKey;
        r.kind = kind;
        r.level = level;
        r.commandNumber = 1;
        r.commands = 2;
        STR_C2P("Delay", r.command);
        STR_C2P("Nightly", r.script);
        if (text) STR_C2P(text, r.text);
        _KELD_BAM_SCRIPT_INFO_APPLY(&r);
    }
    // Looked up afresh on each call, since an idle pass may remove the entry. A pointer kept
    // across at() can be stale.
    static KELDBAM_SCRIPT_PROG *entry() { return KELD_BAM_SCRIPT_PROG_FIND(kKey); }
    static CPWIND *window() { return entry() ? KELD_UI_BAM_PROG_WINDOW(entry()) : nullptr; }
    // False both for a hidden window and for a missing one, so tests that care about the
    // difference also check entry().
    static bool visible() { return window() && window()->view && CP_VIEW_IS_VISIBLE(window()->view); }
};

// A restore watch's notices open its message box and close it; another
// watch's close leaves it.
TEST_F(ProgWind, ARestoreWatchShowsItsBoxUntilItEnds)
{
    ASSERT_TRUE(gKELDBAM_WATCH_UI.open && gKELDBAM_WATCH_UI.close);
    // Counts are compared with this starting value, so the test does not depend on there being no
    // other message boxes.
    const uint16_t before = _CP_STDDLG_MESSAGE_COUNT();
    gKELDBAM_WATCH_UI.open(3, "Waiting for \"a.mov\" to come back");
    CPWIND *box = _KELD_UI_BAM_WATCH_WINDOW(3);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(_CP_STDDLG_MESSAGE_COUNT(), before + 1);
    gKELDBAM_WATCH_UI.close(4);
    EXPECT_EQ(_KELD_UI_BAM_WATCH_WINDOW(3), box);
    gKELDBAM_WATCH_UI.close(3);
    EXPECT_EQ(_KELD_UI_BAM_WATCH_WINDOW(3), nullptr);
    EXPECT_EQ(_CP_STDDLG_MESSAGE_COUNT(), before);
}

TEST_F(ProgWind, AQuickRunWithoutWarningsNeverShowsAndLeavesNone)
{
    send(KELDBAM_REPORT_CREATED);
    // Kept in a variable because window() answers null once the entry is gone, and the last check
    // still needs the pointer to ask whether the window exists.
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->classID, KELDBAM_PROG_CLASS);
    send(KELDBAM_REPORT_NAME);
    send(KELDBAM_REPORT_COMMAND);
    send(KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_INFO, "fine");
    at(1000);
    EXPECT_FALSE(visible());
    send(KELDBAM_REPORT_FINISHED);
    EXPECT_FALSE(visible());
    // FINISHED does not remove the entry by itself. The next idle pass does, without a countdown,
    // because the window was never shown.
    at(1100);
    EXPECT_EQ(entry(), nullptr);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

TEST_F(ProgWind, AnErrorShowsAtOnceAndKeepsTheWindowUntilClosed)
{
    send(KELDBAM_REPORT_CREATED);
    send(KELDBAM_REPORT_COMMAND);
    at(500);
    EXPECT_FALSE(visible());
    // Half a second into the run, well before the three seconds an uneventful run waits, so it is
    // the error that shows the window.
    send(KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_ERROR, "Delay - failed");
    EXPECT_TRUE(visible());
    EXPECT_EQ(CP_ELEMENT_GETSTATE(window(), KELDBAM_PROG_E_CLOSE), 0);
    send(KELDBAM_REPORT_FINISHED);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(window(), KELDBAM_PROG_E_CLOSE), 1);
    EXPECT_EQ(entry()->texts[KELDBAM_PROG_E_COMMAND], "Finished");
    // The report still says command 1 of 2, so the 255 comes from the run having finished and not
    // from the command count.
    EXPECT_EQ(entry()->bars[KELDBAM_PROG_E_COMMAND_BAR], 255u);
    // Far beyond the ten seconds after which a run without errors closes itself.
    at(60000);
    ASSERT_TRUE(visible());
    // Return presses the close button.
    CP_WIND_SELECT(window());
    PLAT_HL_KEY(13, 36, 0);
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 20);
    EXPECT_EQ(entry(), nullptr);
}

TEST_F(ProgWind, ALongRunShowsAfterThreeSecondsAndCountsDownAfterItsEnd)
{
    send(KELDBAM_REPORT_CREATED);
    send(KELDBAM_REPORT_COMMAND);
    at(2900);
    EXPECT_FALSE(visible());
    // The limit is inclusive and counts from the CREATED report at 0: hidden at 2900 ms, visible
    // at exactly 3000.
    at(3000);
    EXPECT_TRUE(visible());
    EXPECT_EQ(entry()->texts[KELDBAM_PROG_E_COMMAND], "1/2 - Delay");
    at(5000);
    // The ten seconds start here, at 5000, not when the window appeared.
    send(KELDBAM_REPORT_FINISHED);
    at(6000);
    EXPECT_EQ(entry()->closeTitle, "Close [9]#");
    // 4.5 seconds have passed and 5.5 remain; the title drops the fraction and shows 5.
    at(9500);
    EXPECT_EQ(entry()->closeTitle, "Close [5]#");
    // A held mouse button keeps it past its time.
    gMACOS->buttons[0] = 1;
    at(15000);
    // Released after the idle pass inside at(15000), which had to see the button down, and before
    // the assertion, which would leave the test early with the button still held.
    gMACOS->buttons[0] = 0;
    ASSERT_NE(entry(), nullptr);
    EXPECT_TRUE(visible());
    at(15100);
    EXPECT_EQ(entry(), nullptr);
}

TEST_F(ProgWind, WarningsAreBoldAndErrorsDarkRed)
{
    ap.text = {0xFFFF, 0xFFFF, 0xFFFF};   // light text on the headless screen's black
    send(KELDBAM_REPORT_CREATED);
    send(KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_INFO, "MMMMMMMM MMMMMMMM");
    send(KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_WARNING, "MMMMMMMM MMMMMMMM");
    send(KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_ERROR, "MMMMMMMM MMMMMMMM");
    send(KELDBAM_REPORT_MESSAGE, KELDBAM_LEVEL_INFO, "MMMMMMMM MMMMMMMM");
    CPWIND *w = window();
    ASSERT_TRUE(visible());
    N_RV *rv = N_RV_OF(_CP_ELEMENT_GET(w, KELDBAM_PROG_E_LIST));
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 4u);
    // Draws the window now; the pixels below are read from the screen, not from the list's data.
    CP_WIND_UPDATE(w);
    int16_t left = 0, top = 0;
    // rowsRect is relative to the window, so top and left are added to get screen positions.
    CP_VIEW_GET_POS(w->view, &left, &top);
    const int16_t height = int16_t(rv->rowHeight);
    // Pixels unlike the list's background, by row; dark red ones in the error's row.
    const uint32_t ground = PLAT_HL_PIXEL(int16_t(top + rv->rowsRect.top + 1), int16_t(left + rv->rowsRect.right - 2));
    // Despite its name, laterRed counts dark red in rows 0, 1 and 3, so its zero also shows that
    // the warning is bold without being red.
    int ink[4] = {}, red = 0, laterRed = 0;
    // The four rows hold the same text and the same 200-pixel width is scanned in each, so their
    // ink counts can be compared directly.
    for (int row = 0; row < 4; row++)
        for (int16_t v = 0; v < height; v++)
            for (int16_t h = rv->rowsRect.left; h < rv->rowsRect.left + 200; h++) {
                const uint32_t px = PLAT_HL_PIXEL(int16_t(top + rv->rowsRect.top + row * height + v), int16_t(left + h));
                const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
                if ((px & 0xFFFFFF) != (ground & 0xFFFFFF)) ink[row]++;
                // A pixel such as 0xC00000 passes; white text, 0xFFFFFF, fails because its green
                // and blue are high.
                if (r >= 0xA0 && g < 0x40 && b < 0x40) (row == 2 ? red : laterRed)++;
            }
    EXPECT_GT(ink[0], 0);
    EXPECT_GT(ink[1], ink[0]);   // the same text in bold
    EXPECT_GT(red, 20);
    EXPECT_EQ(laterRed, 0);       // the next row is plain again
    EXPECT_EQ(ink[3], ink[0]);
}

// An event 3352 as the server's connection brings it.
void deliver(uint32_t target, uint32_t kind)
{
    const uint32_t size = KELDACM_IMC_EVENT_HEADER + KELDBAM_INFO_SIZE;
    auto *packet = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));   // the station's data owns it
    // On failure this leaves deliver() alone; the calling test carries on.
    ASSERT_NE(packet, nullptr);
    // Header fields are big-endian: the event at byte 0, the native mark at 4, the target client
    // at 6. The report follows the header.
    CORE_PUT_BE32(packet, KELDCLM_EVENT_SCRIPT_INFO);
    CORE_PUT_BE16(packet + 4, KELDACM_IMC_NATIVE);
    CORE_PUT_BE32(packet + 6, target);
    KELD_BAM_SCRIPT_INFO r{};
    r.key = kKey;
    r.kind = kind;
    KELD_BAM_SCRIPT_INFO_WRITE(&r, packet + KELDACM_IMC_EVENT_HEADER);
    // Ownership passes with this call, so the packet must not be touched or freed afterwards.
    _KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, packet, size);
}

TEST_F(ProgWind, OnlyReportsForThisClientCount)
{
    gFCL = new KELDCLM_SESSION{};
    gFCL->info.clientId = kMe;
    // Differs from both targets, so a match on the user id instead of the client id would drop the
    // second report too and fail the test.
    gFCL->info.userId = 2;
    KELDACM_IMC_REGISTER_MODULE_EXT(KELDCLM_IMC_ID, _KELDCLM_IMC_HOOK, 0, 0, 0, 0, 0);
    deliver(kOther, KELDBAM_REPORT_CREATED);
    EXPECT_EQ(entry(), nullptr);
    deliver(kMe, KELDBAM_REPORT_CREATED);
    EXPECT_NE(entry(), nullptr);
    KELD_BAM_SCRIPT_PROGS_CLEAR();
    _KELDACM_IMC_RESET();
    _KELDCLM_RESET();
}

TEST_F(ProgWind, TheCommandAndEventMenus)
{
    CPMENU *menu = CP_MENU_GET(KELDBAM_MENU_COMMANDS, 0);
    ASSERT_NE(menu, nullptr);
    KELDBAM_SET_COMMAND_TYPE_MENU(menu);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 32);
    uint8_t t[256] = {}, name[256] = {};
    // Item numbers start at 1. The separator counts as an item, so it is included in the 32.
    CP_MENU_GET_ITEM_TEXT(menu, 3, t);
    EXPECT_EQ(STR_TEXT(t), "-");
    CP_MENU_GET_ITEM_TEXT(menu, 32, t);
    KELDBAM_GET_CMD_NAME(30, name);
    EXPECT_EQ(STR_TEXT(t), STR_TEXT(name));
    CP_MENU_KILL(menu);
    menu = CP_MENU_GET(KELDBAM_MENU_EVENTS, 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 9);
    CP_MENU_GET_ITEM_TEXT(menu, 5, t);
    // Label and mapping are checked against each other. Event numbers are not simply the item
    // number less one: item 5 is event 5, while "Drop" is event 0.
    KELDBAM_TRIGGER_EVENT_TO_STRING(KELDBAM_EVENT_MENU_ITEM_TO_EVENT(5), name);
    EXPECT_EQ(STR_TEXT(t), STR_TEXT(name));
    CP_MENU_KILL(menu);
}

// The record views' edit hooks: the command pop-up writes the chosen type
// into STEP "Command", the event pop-up a 16-bit event into BATR.
TEST_F(ProgWind, ThePopUpsWriteTheChosenValueIntoTheRow)
{
    const std::string dir = TEST_TEMP_DIR("bamwind");
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    NTM_BASE *base = KELDBAM_DB_INIT(&folder);
    ASSERT_NE(base, nullptr);
    // Must come before edit() is used, since _NTM_CALL_FIELD_EDIT reaches the pop-ups through
    // these hooks.
    KELDBAM_DB_INSTALL_HOOKS();
    const CP_WIND_HOOK plain = [](CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *) { return CP_WIND_STD_EVENT(w, msg, a, index, e, b); };
    CPWIND *dialog = CP_WIND_NEW_EXT(0, CP_VIEW_K_DIALOG, plain, nullptr, 0, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    CP_WIND_SHOW(dialog);
    // Edits a field of a new one-row raw cursor and returns the value, or 0 when the edit fails.
    // The keys are queued beforehand because the pop-up takes them while the edit call is still
    // running. EXPECT is used since ASSERT cannot return from a lambda that yields a value.
    const auto edit = [](uint32_t table, uint32_t field, uint32_t keys) {
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, table, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        EXPECT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 1));
        const NTM_FIELD *f = c ? NTM_DESC_FIELD_GET(&c->desc, field) : nullptr;
        EXPECT_NE(f, nullptr);
        for (uint32_t i = 0; i < keys; i++) PLAT_HL_KEY(31, 0, 0);   // down
        PLAT_HL_KEY(13, 0, 0);
        // Starts at zero because the read fills f->size bytes, which must not exceed the four that
        // v has.
        uint32_t v = 0;
        if (f && _NTM_CALL_FIELD_EDIT(c, f, 0)) NTM_CURS_FIELD_GET(c, 1, field, 0, &v, f->size);
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    };
    // One press reaches item 1, so a new STEP row starts with no item marked, unlike the BATR row
    // below.
    EXPECT_EQ(edit(KELDBAM_TABLE_STEP, KELDBAM_F_DESC, 1), 11u);   // the first item: add to bins
    EXPECT_EQ(edit(KELDBAM_TABLE_STEP, KELDBAM_F_DESC, 3), 20u);   // past the separator
    // From the marked "Drop" (event 0) four down: item 5, "Ingest Create".
    EXPECT_EQ(uint16_t(edit(KELDBAM_TABLE_BATR, KELDBAM_F_DATA, 4)), 5u);
    CP_WIND_KILL(dialog);
    NTM_BASE_KILL(&base);
}

}  // namespace bamwind_test
