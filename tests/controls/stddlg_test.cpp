// The standard dialogs run headless: a core hook plays the user on each
// idle pass of the dialog's loop, with the wall clock fixed and stepped.
#include "controls/stddlg.h"

#include <gtest/gtest.h>

#include "core/objurl.h"
#include "stddlg_fixture.h"

namespace {

// One step reads the open dialog and then presses item 1. Expectations sit after the call because
// CP_STDDLG_ALERT returns only when its loop has ended.
TEST_F(StdDlgTest, AlertMessageFromTextListEntryOrNumber)
{
    // A text pointer wins over list and index: the first case also names entry 8 of list 2004, yet
    // its own text must show. With no text the list entry is used, and with list 0 the index
    // itself is printed, so -4711 shows as "-4711".
    struct Case { const char *what; const uint8_t *text; int16_t list; int32_t index; const char *want; };
    const Case cases[] = {
        {"caller's text", TEST_PSTR("Tape ejected"), 2004, 8, "Tape ejected"},
        {"string list entry", nullptr, 2004, 9, "Cancel"},
        {"list 0: the number", nullptr, 0, -4711, "-4711"},
        {"missing entry: empty", nullptr, 2004, 999, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Static, so that the captureless step below can write them and the test can read them
        // once the dialog and its record are gone.
        static std::string message, heading;
        static bool noHidden, noTimer;
        gUser = {[] {
            auto *r = static_cast<CP_STDDLG_ALERT_REC *>(dialog()->userData);
            uint8_t shown[256];
            N_TN_GETTEXT(&r->field, shown);
            message = str(shown);
            heading = title(6);
            noHidden = !CP_ELEMENT_GETVIS(dialog(), 3);
            noTimer = !(r->flags & CP_STDDLG_F_TIMED);
            CP_WIND_HIT_ELEMENT(dialog(), 1);
        }};
        // Rewinds the script for each case. Left at 1 from the case before, the step index would
        // equal the size of gUser, the hook would do nothing, and no step would press the button.
        gUserStep = 0;
        EXPECT_EQ(CP_STDDLG_ALERT(c.text, c.list, c.index, 0), 1);
        EXPECT_EQ(message, c.want);
        EXPECT_EQ(heading, "Attention");
        EXPECT_TRUE(noHidden) << "an alert has one button";
        EXPECT_TRUE(noTimer);
        // The dialog must be gone by the time the call returns; otherwise the next case's dialog()
        // could find the old one.
        EXPECT_EQ(dialog(), nullptr);
    }
}

// Buttons and keys must agree: item 1 and Return answer 1, item 3 and Escape answer 0. The titles
// are read before the answer is given, while the dialog still exists.
TEST_F(StdDlgTest, QuestionAnswersYesOrNo)
{
    struct Case { const char *what; std::function<void()> user; int32_t want; };
    const Case cases[] = {
        {"yes", [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }, 1},
        {"no", [] { CP_WIND_HIT_ELEMENT(dialog(), 3); }, 0},
        {"Return", [] { PLAT_HL_KEY(13, 0x24, 0); }, 1},
        {"Escape", [] { PLAT_HL_KEY(27, 0x35, 0); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static std::string yes, no, heading;
        static std::function<void()> act;
        // The step captures nothing, so the case's action reaches it through a static copy.
        act = c.user;
        gUser = {[] {
            yes = title(1);
            no = title(3);
            heading = title(6);
            act();
        }};
        gUserStep = 0;
        EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Delete the clip?"), 0, 0), c.want);
        EXPECT_EQ(yes, "Yes");
        EXPECT_EQ(no, "No");
        EXPECT_EQ(heading, "Question");
    }
}

// The seconds label counts down with the clock; at the deadline the alert
// and the question end as a click on yes (or no, when asked) would.
TEST_F(StdDlgTest, TimedDialogsCountDownAndCloseThemselves)
{
    // Holds each distinct label in the order shown; a label equal to the last one is not added
    // again.
    static std::vector<std::string> seen;
    static StdDlgTest *self;
    // tick() changes a member of the running test, which the captureless step can reach only
    // through this static pointer.
    self = this;
    auto countDown = [] {
        // Each pass notes item 7 and then moves the clock on by 250 ms, so four passes make a
        // second. The 200 steps cover 50 seconds, far more than any deadline here, and a dialog
        // that closes in time leaves the rest unused.
        gUser.assign(200, [] {
            const std::string t = title(7);
            if (seen.empty() || seen.back() != t) seen.push_back(t);
            self->tick(250);
        });
        gUserStep = 0;
        seen.clear();
    };
    // usec is not reset between dialogs: each one starts at whatever time the last one reached, so
    // its deadline has to be counted from its own opening.
    countDown();
    EXPECT_EQ(CP_STDDLG_ALERT(TEST_PSTR("Recording starts"), 0, 0, 5), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    // Five seconds at 250 ms a pass are 20 steps. The limit of 30 leaves room for a few passes
    // around opening and closing, but not for an alert that runs several seconds over.
    EXPECT_LT(gUserStep, 30u) << "closed soon after five seconds";

    countDown();
    // The last argument picks the answer at the deadline: 1 gives no (0), and 0 in the call
    // further down gives yes (1). Nobody presses anything in either.
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Keep waiting?"), 2, 1), 0);
    EXPECT_EQ(seen.front(), "2");
    countDown();
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Keep waiting?"), 2, 0), 1);

    // Without seconds nothing counts: item 7 stays what the item list made.
    countDown();
    // Keeps 20 of the counting passes, five seconds of clock, and then presses item 3. A deadline
    // with a last argument of 0 would have answered 1, so the expected 0 shows that the press
    // ended the dialog.
    gUser.resize(20);
    gUser.push_back([] { CP_WIND_HIT_ELEMENT(dialog(), 3); });
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("Keep waiting?"), 0, 0), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{""}));
}

// Answers are not item numbers: item 1 gives 1 (save), item 3 gives 2 (don't save) and item 2
// gives 3 (cancel). Letters work as keys too, and the cases use both small and capital ones.
TEST_F(StdDlgTest, SaveBeforeClosingAnswersThreeWays)
{
    struct Case { const char *what; std::function<void()> user; int32_t want; };
    const Case cases[] = {
        {"save clicked", [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }, 1},
        {"don't save clicked", [] { CP_WIND_HIT_ELEMENT(dialog(), 3); }, 2},
        {"cancel clicked", [] { CP_WIND_HIT_ELEMENT(dialog(), 2); }, 3},
        {"y", [] { PLAT_HL_KEY('y', 0x10, 0); }, 1},
        {"N", [] { PLAT_HL_KEY('N', 0x2D, 0); }, 2},
        {"c", [] { PLAT_HL_KEY('c', 0x08, 0); }, 3},
        {"Return", [] { PLAT_HL_KEY(13, 0x24, 0); }, 1},
        {"Escape", [] { PLAT_HL_KEY(27, 0x35, 0); }, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static std::string text;
        static std::function<void()> act;
        act = c.user;
        // The close box first: ignored, the dialog stays.
        gUser = {[] { CP_WIND_HIT_CLOSEBOX(dialog()); }, [] {
                     uint8_t t[256];
                     N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(dialog()->elements, 4)), t);
                     text = str(t);
                     act();
                 }};
        // The second step does the answering, so it runs only if the dialog has survived the close
        // box in the first.
        gUserStep = 0;
        EXPECT_EQ(CP_STDDLG_ASK_DOC_CLOSE(TEST_PSTR("News at Six")), c.want);
        // Looks for the document's name inside the message, so the wording around it may change
        // without breaking the test.
        EXPECT_NE(text.find("News at Six"), std::string::npos) << text;
    }
}

// The field of item `index` of the top dialog.
N_TN *fieldOf(uint16_t index)
{
    // Gives null when no dialog is open, but expects the item to exist in the one that is.
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    return d ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, index)) : nullptr;
}

// The one-line and the larger text dialog share the same item numbers (4 the field, 5 the heading,
// 1 OK), so one script serves both.
TEST_F(StdDlgTest, StringAndTextCopyBackOnlyOnOK)
{
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "string");
        // Both calls edit the caller's buffer in place, which is why value has the full 256 bytes
        // of a Pascal string: a length byte and up to 255 characters.
        auto ask = [text](uint8_t *s) {
            return text ? CP_STDDLG_ASK_TEXT(s, TEST_PSTR("Comment")) : CP_STDDLG_ASK_STRING(s, TEST_PSTR("Name"));
        };
        static std::string shown, heading;
        static uint16_t width, height;
        uint8_t value[256];
        STR_C2P("Take 1", value);
        gUser = {[] {
            uint8_t t[256];
            N_TN_GETTEXT(fieldOf(4), t);
            shown = str(t);
            heading = title(5);
            CP_VIEW_GET_SIZE(dialog()->view, &width, &height);
            // Replaces the text after the original has been read, so that shown proves what came
            // in and value proves what went out.
            N_TN_SETTEXT(fieldOf(4), TEST_PSTR("Take 2"));
            CP_WIND_HIT_ELEMENT(dialog(), 1);
        }};
        gUserStep = 0;
        EXPECT_EQ(ask(value), 1);
        EXPECT_EQ(shown, "Take 1");
        EXPECT_EQ(heading, text ? "Comment" : "Name");
        EXPECT_EQ(str(value), "Take 2");
        if (text) {
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 150);
        }

        // Second run on the same buffer, which now holds "Take 2". The field is changed to "Take
        // 3" and Escape pressed, so any copy back on cancel would be visible.
        gUser = {[] {
            N_TN_SETTEXT(fieldOf(4), TEST_PSTR("Take 3"));
            PLAT_HL_KEY(27, 0x35, 0);
        }};
        gUserStep = 0;
        EXPECT_EQ(ask(value), 0);
        EXPECT_EQ(str(value), "Take 2") << "cancel leaves the caller's value";
    }
}

TEST_F(StdDlgTest, DateDialogKeepsTheDayInsideTheMonth)
{
    // 31 January 2024, 10:20:30:12.
    DT_DATE jan{};
    // The calendar date has to be complete before DT_DATE_TO_GDN works out the day number that the
    // stamp below carries.
    jan.year = 2024;
    jan.month = 1;
    jan.day = 31;
    DT_DATE_TO_GDN(&jan);
    const CPT start{10, 20, 30, 12, jan.gdn};
    static int32_t dayShown, dayMax, months;
    // Moves the dialog from January to February and notes what the day field does. Day 31 does not
    // exist there, and 2024 is a leap year, so both the value and the field's maximum must drop to
    // 29.
    auto toFebruary = [] {
        CPWIND *d = dialog();
        CPELEMENT *month = CP_ELEMENT_FIND_BY_INDEX(d->elements, 4);
        months = CP_MENU_COUNT_ITEMS(N_PU_GET_MENU(static_cast<N_PU *>(month->control)));
        // Setting the menu's value is not enough for the day to follow; the dispatch after it
        // sends the change on to the dialog.
        N_PU_SETVAL(static_cast<N_PU *>(month->control), 2);
        CP_ELEMENT_DISPATCH_VALCHANGED(month, 1);   // as the user's choice reports it
        CP_ELEMENT_GETVAL_BY_TYPE(d, 5, CP_VT_S32, &dayShown);
        dayMax = int32_t(fieldOf(5)->maximum);
    };
    CPT t = start;
    gUser = {[=] {
        toFebruary();
        CP_WIND_HIT_ELEMENT(dialog(), 1);
    }};
    gUserStep = 0;
    EXPECT_EQ(CP_STDDLG_ASK_DATE(&t, CP_STDDLG_DATE_ALL, TEST_PSTR("Air date")), 1);
    EXPECT_EQ(months, 12);
    EXPECT_EQ(dayShown, 29);
    EXPECT_EQ(dayMax, 29);
    DT_DATE feb{};
    // Only the day number comes back in the stamp, so it is turned into year, month and day again
    // for checking.
    feb.gdn = t.day;
    DT_GDN_TO_DATE(&feb);
    EXPECT_EQ(feb.year, 2024);
    EXPECT_EQ(feb.month, 2);
    EXPECT_EQ(feb.day, 29);
    // One byte each for hours, minutes, seconds and frames: 0x0A, 0x14, 0x1E, 0x0C are 10, 20, 30
    // and 12, as in start.
    EXPECT_EQ(SMPTE_TO_WORD(reinterpret_cast<const SMPTERec *>(&t)), 0x0A141E0Cu) << "the time stays";

    // The same change cancelled: the caller's stamp stays; the month menu
    // is built afresh each time.
    t = start;
    gUser = {[=] {
        toFebruary();
        PLAT_HL_KEY(27, 0x35, 0);
    }};
    gUserStep = 0;
    EXPECT_EQ(CP_STDDLG_ASK_DATE(&t, CP_STDDLG_DATE_ALL, TEST_PSTR("Air date")), 0);
    EXPECT_EQ(months, 12);
    // Compares the whole stamp, day and time together, so a partial write on cancel would show up
    // as well.
    EXPECT_EQ(std::memcmp(&t, &start, sizeof t), 0);

    // Hours, minutes and seconds only: the date items are hidden, the day
    // and the frames stay.
    static bool dateHidden;
    gUser = {[] {
        // Item 7, the time field, must be visible while 3, 4 and 5 are not; a dialog that hid
        // everything would fail.
        dateHidden = !CP_ELEMENT_GETVIS(dialog(), 3) && !CP_ELEMENT_GETVIS(dialog(), 4) &&
                     !CP_ELEMENT_GETVIS(dialog(), 5) && CP_ELEMENT_GETVIS(dialog(), 7);
        // Types 1:02:03 with frame 4. Frames are masked out of the parts asked for, so the result
        // must be 0x0102030C: the new time with the old frame 12.
        N_TN_SETVALSMPTE(fieldOf(7), 0x01020304);
        CP_WIND_HIT_ELEMENT(dialog(), 1);
    }};
    gUserStep = 0;
    EXPECT_EQ(CP_STDDLG_ASK_DATE(&t, CP_STDDLG_DATE_TIME & ~CP_STDDLG_DATE_FRAMES, nullptr), 1);
    EXPECT_TRUE(dateHidden);
    EXPECT_EQ(t.day, start.day);
    EXPECT_EQ(SMPTE_TO_WORD(reinterpret_cast<const SMPTERec *>(&t)), 0x0102030Cu);

    // An empty stamp starts from the clock (fixed at 2026-01-01 12:00 UTC).
    for (int32_t day : {0, -1}) {
        // Day numbers 0 and -1 both count as no date. The stamp's hours are 0 as well, so the 12
        // expected below can only have come from the clock.
        SCOPED_TRACE(day);
        CPT empty{0, 0, 0, 0, day};
        gUser = {[] { CP_WIND_HIT_ELEMENT(dialog(), 1); }};
        gUserStep = 0;
        EXPECT_EQ(CP_STDDLG_ASK_DATE(&empty, CP_STDDLG_DATE_ALL, nullptr), 1);
        DT_DATE d{};
        d.gdn = empty.day;
        DT_GDN_TO_DATE(&d);
        EXPECT_EQ(d.year, 2026);
        EXPECT_EQ(d.month, 1);
        EXPECT_EQ(d.day, 1);
        EXPECT_EQ(empty.hours, 12);
    }
}

// The list dialogs: the caller's procedure draws each cell.
std::vector<int32_t> gDrawn;
// Records a row only if the dialog handed back the very pointer it was given as ref, so a
// non-empty gDrawn proves both the call and the reference.
void drawItem(CPGDI *, void *ref, int32_t item, uint32_t, uint32_t, uint32_t)
{
    if (ref == &gDrawn) gDrawn.push_back(item);
}

N_RV *listOf(uint16_t index)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    return d ? N_RV_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, index)) : nullptr;
}

// Covers the chosen row, the row selected at the start and the height of the list. Cancelling must
// leave current as it was passed in, even when another row could have been taken.
TEST_F(StdDlgTest, ListItemStartsInRangeAndAnswersTheChosenRow)
{
    // With no items the call returns 0 without running a loop and leaves current at 7; the step
    // fails the test if a pass is made.
    uint16_t current = 7;
    gUser = {[] { ADD_FAILURE() << "a dialog for no items"; }};
    EXPECT_EQ(CP_STDDLG_ASK_LIST_ITEM(nullptr, &current, 0, &gDrawn, drawItem), 0);
    EXPECT_EQ(current, 7);

    // rows is the number of visible rows, which follows the count but stays between 3 and 20 in
    // these cases: 5 items show 5 rows, 50 show 20 and 2 show 3. startRow is the selection before
    // the user acts; 7 of 5 items is out of range and becomes 0.
    struct Case { const char *what; uint16_t count, current; std::function<void()> user; int32_t rc;
                  uint16_t out; uint32_t rows; uint32_t startRow; };
    const Case cases[] = {
        {"current past the count starts at 0; Return takes it", 5, 7,
         [] { PLAT_HL_KEY(13, 0x24, 0); }, 1, 0, 5, 0},
        {"current kept; Enter takes it", 50, 30, [] { PLAT_HL_KEY(3, 0x4C, 0); }, 1, 30, 20, 30},
        {"a moved selection is chosen", 2, 0,
         [] { N_RV_SELECT_ITEM(listOf(1), 1); PLAT_HL_KEY(13, 0x24, 0); }, 1, 1, 3, 0},
        {"Escape cancels", 4, 2, [] { PLAT_HL_KEY(27, 0x35, 0); }, 0, 2, 4, 2},
        {"a double click on a row chooses it", 6, 0,
         [] {
             N_RV *rv = listOf(1);
             CP_RECT cell{};
             N_RV_GETITEMRECT(&cell, rv, 1, 0, 0, 4);
             // The middle of row 4, a little in from the left edge, in the dialog's own
             // coordinates. CP_POINT holds v before h.
             const CP_POINT l{int16_t((cell.top + cell.bottom) / 2), int16_t(cell.left + 20)};
             CP_POINT g{};
             CP_VIEW_LOCAL_TO_GLOBAL_POINT(dialog()->view, &l, &g);
             // Clicks take screen coordinates, hence the conversion above. Both land on the same
             // spot with the fixed clock unmoved between them, which makes them a double click.
             PLAT_HL_CLICK(g.v, g.h, 1, 0);
             PLAT_HL_CLICK(g.v, g.h, 1, 0);
         },
         1, 4, 6, 0},
        {"a click into another window cancels", 6, 1, [] { PLAT_HL_CLICK(500, 700, 1, 0); }, 0, 1, 6, 1},
    };
    // Another window, under the point the outside click goes to.
    CPWIND *other = CP_WIND_NEW_EXT(
        0, CP_VIEW_K_DOCUMENT,
        [](CPWIND *win, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *) {
            return CP_WIND_HANDLE_STD_EVENT(win, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        },
        nullptr, 0, nullptr, 0);
    ASSERT_NE(other, nullptr);
    // With its corner at h 600, v 400 and a size of 200 by 200, the window has the outside click
    // at v 500, h 700 in its middle.
    CP_VIEW_SET_SIZE(other->view, 200, 200, 0);
    CP_WIND_SHOW(other);
    CP_VIEW_SET_POS_EXTENDED(other->view, 600, 400, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static uint32_t rows, startRow;
        static std::function<void()> act;
        act = c.user;
        gDrawn.clear();
        // The first step is empty, so the list is read and used on the second idle pass, after the
        // loop has had a turn of its own.
        gUser = {[] {}, [] {
            N_RV *rv = listOf(1);
            ASSERT_NE(rv, nullptr);
            rows = rv->visibleRows;
            startRow = rv->currentRow;
            act();
        }};
        gUserStep = 0;
        // The dialog writes its answer into current, so each case has to set it again.
        current = c.current;
        EXPECT_EQ(CP_STDDLG_ASK_LIST_ITEM(TEST_PSTR("Clips"), &current, c.count, &gDrawn, drawItem), c.rc);
        EXPECT_EQ(current, c.out);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(startRow, c.startRow);
        EXPECT_FALSE(gDrawn.empty()) << "the caller's procedure drew the cells";
    }
}

// The font code reaches the list dialog through a handler, which TearDown clears; SetUp must have
// filled it again for each test.
TEST_F(StdDlgTest, FontListChooserRunsTheListDialog)
{
    ASSERT_NE(gCP_FONTS_HANDLERS.askListItem, nullptr);
    static std::vector<int32_t> rows;
    rows.clear();
    uint16_t index = 1;
    gUser = {[] {}, [] { PLAT_HL_KEY(13, 0x24, 0); }};
    // This drawing procedure takes three arguments, not the six of drawItem, so the handler has to
    // adapt one form to the other and still pass the row and the data pointer through.
    EXPECT_EQ(gCP_FONTS_HANDLERS.askListItem(
                  TEST_PSTR("Fonts:"), &index, 3, &rows,
                  [](CPGDI *, void *data, int32_t i) { static_cast<std::vector<int32_t> *>(data)->push_back(i); }),
              1);
    EXPECT_EQ(index, 1);
    // Rows count from 0, so seeing row 2 means that the last of the three was drawn.
    EXPECT_NE(std::find(rows.begin(), rows.end(), 2), rows.end());
}

// The dialog marks rows in one pass from 0 upwards, looking for the next number in the caller's
// list. For {3, 1} it waits for 3, marks it, and then looks for 1, which it has already passed; so
// callers must hand in ascending numbers.
TEST_F(StdDlgTest, SeveralItemsMarkedFromTheAscendingList)
{
    struct Case { const char *what; std::vector<uint16_t> in; std::vector<uint16_t> marked; };
    const Case cases[] = {
        {"{1, 3} of 5", {1, 3}, {1, 3}},
        {"unsorted: only what the ascending walk meets", {3, 1}, {3}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static std::vector<uint16_t> seen;
        gUser = {[] {}, [] {
            auto *r = static_cast<CP_STDDLG_LIST_REC *>(dialog()->userData);
            seen.clear();
            // Marks are packed one bit a row, lowest bit first: row 3 is bit 3 of bits[0], and row
            // 8 would be bit 0 of bits[1].
            for (uint16_t i = 0; i < r->count; i++)
                if ((r->bits[i / 8] >> (i % 8)) & 1) seen.push_back(i);
            CP_WIND_HIT_ELEMENT(dialog(), 2);
        }};
        gUserStep = 0;
        uint16_t chosen = uint16_t(c.in.size());
        // The block comes from the core's allocator, as the dialog may replace it on OK. An empty
        // selection is passed as a null pointer with a count of 0.
        uint16_t *items = chosen ? static_cast<uint16_t *>(MEM_NEW_PTR(chosen * 2u, MEM_F_ALLOC)) : nullptr;
        for (uint16_t i = 0; i < chosen; i++) items[i] = c.in[i];
        uint16_t *before = items;
        EXPECT_EQ(CP_STDDLG_ASK_LIST_MULTI_ITEMS(TEST_PSTR("Tracks"), &items, &chosen, 5, &gDrawn, drawItem), 0);
        EXPECT_EQ(seen, c.marked);
        // Compares the pointers, not the contents: after a cancel the caller still holds the same
        // block and disposes of it.
        EXPECT_EQ(items, before) << "cancel keeps the caller's block";
        EXPECT_EQ(chosen, c.in.size());
        if (items) MEM_DISPOSE_PTR(&items);
    }

    // A click in the mark column of row 2 marks it; OK hands back a new block.
    uint16_t chosen = 2;
    auto *items = static_cast<uint16_t *>(MEM_NEW_PTR(4, MEM_F_ALLOC));
    items[0] = 1;
    items[1] = 3;
    // The click goes in as platform input and needs passes of the loop to be handled, so two empty
    // steps come before OK is pressed directly.
    gUser = {[] {}, [] {
        N_RV *rv = listOf(4);
        CP_RECT cell{};
        N_RV_GETITEMRECT(&cell, rv, 1, 0, 0, 2);
        // Five pixels from the left edge falls in the mark column of row 2; the list is item 4 in
        // this dialog.
        const CP_POINT l{int16_t((cell.top + cell.bottom) / 2), int16_t(cell.left + 5)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(dialog()->view, &l, &g);
        PLAT_HL_CLICK(g.v, g.h, 1, 0);
    }, [] {}, [] {}, [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }};
    gUserStep = 0;
    EXPECT_EQ(CP_STDDLG_ASK_LIST_MULTI_ITEMS(TEST_PSTR("Tracks"), &items, &chosen, 5, &gDrawn, drawItem), 1);
    // Stops here if the count is wrong, since the lines below read three entries of the returned
    // block.
    ASSERT_EQ(chosen, 3);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 2);
    EXPECT_EQ(items[2], 3);
    // items now points to what OK handed back, and disposing of that is the caller's job.
    MEM_DISPOSE_PTR(&items);

    uint16_t none = 1, *null = nullptr;
    EXPECT_EQ(CP_STDDLG_ASK_LIST_MULTI_ITEMS(nullptr, &null, &none, 5, nullptr, nullptr), 0) << "a count without a block";
    EXPECT_EQ(CP_STDDLG_ASK_LIST_MULTI_ITEMS(nullptr, nullptr, &none, 5, nullptr, nullptr), 0);
}

TEST_F(StdDlgTest, ObjectAddressFieldsAndTheWholeAddress)
{
    char url[OBJURL_SIZE] = "[f=clip.mov][v=Media][l=Projects:News]";
    static std::string file, volume, whole;
    static bool fileEnabled;
    gUser = {[] {}, [] {
        CPWIND *d = dialog();
        uint8_t t[256];
        CP_ELEMENT_GETVAL_BY_TYPE(d, 4, CP_VT_PSTR, t);
        file = str(t);
        CP_ELEMENT_GETVAL_BY_TYPE(d, 7, CP_VT_PSTR, t);
        volume = str(t);
        fileEnabled = CP_ELEMENT_GETSTATE(d, 4);
        // The user types a host: the whole address follows.
        N_TN_SETTEXT(fieldOf(11), TEST_PSTR("media-srv"));
        // Setting the text alone does not report an edit; this dispatch does, and item 15 is then
        // rebuilt from the separate fields.
        CP_ELEMENT_DISPATCH_VALCHANGED(CP_ELEMENT_FIND_BY_INDEX(d->elements, 11), 1);
        char w[OBJURL_SIZE] = {0};
        CP_ELEMENT_GETVAL_BY_TYPE(d, 15, CP_VT_CSTR, w);
        whole = w;
        CP_WIND_HIT_ELEMENT(d, 1);
    }};
    gUserStep = 0;
    // The last argument chooses the mode: with 1 the file name in item 4 can be edited, with 2 in
    // the call below it cannot.
    EXPECT_EQ(CP_STDDLG_ASK_OBJURL(url, nullptr, 1), 1);
    EXPECT_EQ(file, "clip.mov");
    EXPECT_EQ(volume, "Media");
    EXPECT_TRUE(fileEnabled);
    EXPECT_NE(whole.find("[h=media-srv]"), std::string::npos) << whole;
    // The caller's buffer must match item 15 exactly, not merely contain the new host.
    EXPECT_EQ(std::string(url), whole) << "OK takes the whole address";

    // Folder mode: the file name cannot be edited; cancel leaves the address.
    const std::string before = url;
    gUser = {[] {}, [] {
        fileEnabled = CP_ELEMENT_GETSTATE(dialog(), 4);
        N_TN_SETTEXT(fieldOf(15), TEST_PSTR("[v=Other]"));
        PLAT_HL_KEY(27, 0x35, 0);
    }};
    gUserStep = 0;
    EXPECT_EQ(CP_STDDLG_ASK_OBJURL(url, TEST_PSTR("Folder"), 2), 0);
    EXPECT_FALSE(fileEnabled);
    EXPECT_EQ(std::string(url), before);
}

// A password is never shown: the field hides it and the whole address
// shows it masked; OK with the mask untouched keeps the password, now in
// the credentials file rather than in the address.
TEST_F(StdDlgTest, ObjectAddressNeverShowsThePassword)
{
    // Set before the dialog opens, so that OK stores the password in a file in the test's
    // temporary folder.
    CP_FS_OBJ_CRED_SET_FILE((TEST_TEMP_DIR("stddlg-cred") + "/credentials").c_str());
    char url[OBJURL_SIZE] = "[h=media-srv][s=Clips][u=ed][w=secret]";
    static std::string whole;
    gUser = {[] {}, [] {
        CPWIND *d = dialog();
        char w[OBJURL_SIZE] = {0};
        CP_ELEMENT_GETVAL_BY_TYPE(d, 15, CP_VT_CSTR, w);
        whole = w;
        CP_WIND_HIT_ELEMENT(d, 1);
    }};
    gUserStep = 0;
    EXPECT_EQ(CP_STDDLG_ASK_OBJURL(url, nullptr, 1), 1);
    EXPECT_EQ(whole.find("secret"), std::string::npos) << whole;
    EXPECT_NE(whole.find("****"), std::string::npos) << whole;
    EXPECT_EQ(std::string(url).find("secret"), std::string::npos) << url;
    uint8_t pw[256] = {0};
    // The address no longer contains the password, yet asking for it by address still yields
    // "secret": the lookup goes to the credentials file, so it has to come before that file is
    // taken away.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_PASSWORD, OBJURL_STYLE_NATIVE, pw));
    EXPECT_EQ(str(pw), "secret");
    CP_FS_OBJ_CRED_SET_FILE(nullptr);
}

// Only red is changed, through item 4. On OK it becomes 65535 while green and blue keep their
// values; on Cancel all three stay.
TEST_F(StdDlgTest, ColourPickerEditsInPlaceOnlyOnOK)
{
    CP_RGB c{0x1000, 0x2000, 0x3000};
    static std::string prompt;
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        static bool pressOK;
        pressOK = ok;
        gUser = {[] {}, [] {
            prompt = title(7);
            N_TN_SETVAL(fieldOf(4), 65535);
            CP_ELEMENT_DISPATCH_VALCHANGED(CP_ELEMENT_FIND_BY_INDEX(dialog()->elements, 4), 1);
            CP_WIND_HIT_ELEMENT(dialog(), pressOK ? 1 : 2);
        }};
        gUserStep = 0;
        // The OK round has changed red, so the Cancel round needs the starting colour back.
        c = {0x1000, 0x2000, 0x3000};
        EXPECT_EQ(CP_STDDLG_ASK_COLOR(&c, nullptr) != 0, ok);
        EXPECT_EQ(c.red, ok ? 65535 : 0x1000);
        EXPECT_EQ(c.green, 0x2000);
        EXPECT_EQ(c.blue, 0x3000);
        EXPECT_EQ(prompt, "Choose a colour:");
    }
}

// The distinct desktop colours inside item `index` of the top dialog.
size_t coloursIn(uint16_t index, int16_t inset = 0)
{
    // Needs an open dialog. The inset trims each side, so that an item's border is not counted:
    // with 3, rows run from top + 3 up to, but not including, bottom - 3.
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    CP_RECT r{};
    CP_ELEMENT_GETPOS(d, index, &r);
    std::set<uint32_t> seen;
    for (int16_t v = int16_t(r.top + inset); v < r.bottom - inset; v++)
        for (int16_t h = int16_t(r.left + inset); h < r.right - inset; h++) {
            const CP_POINT l{v, h};
            CP_POINT g{};
            CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->view, &l, &g);
            // Masks off the top byte, so pixels that differ only there count as one colour.
            seen.insert(PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF);
        }
    return seen.size();
}

// The alert on screen: the message drawn in its field, the OK button, and
// nothing where the question's second button would be.
TEST_F(StdDlgTest, AlertScreenshot)
{
    // Item 3 still has a rectangle in the alert although it is hidden, which lets the same pixel
    // count test the empty place.
    static std::string png;
    static size_t message, ok, noButton;
    png = TEST_TEMP_DIR("stddlg") + "/alert.png";
    // Two empty passes come first, so the window has had turns of the loop to be drawn before its
    // pixels are read.
    gUser = {[] {}, [] {}, [] {
        EXPECT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
        message = coloursIn(5, 3);
        ok = coloursIn(1, 3);
        noButton = coloursIn(3);
        CP_WIND_HIT_ELEMENT(dialog(), 1);
    }};
    EXPECT_EQ(CP_STDDLG_ALERT(TEST_PSTR("The tape is write protected."), 0, 0, 0), 1);
    // A flat area counts as one colour, so more than three inside the border means that something
    // has been drawn on it.
    EXPECT_GT(message, 3u) << "text in the field: " << png;
    EXPECT_GT(ok, 3u) << "a titled button: " << png;
    // Counted without an inset, so even a leftover button edge would add a second colour.
    EXPECT_EQ(noButton, 1u) << "plain window background: " << png;
}

TEST_F(StdDlgTest, ShakeEndsWhereTheWindowWas)
{
    CPWIND *w = CP_WIND_NEW_EXT(
        0, CP_VIEW_K_DOCUMENT,
        [](CPWIND *win, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *) {
            return CP_WIND_HANDLE_STD_EVENT(win, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        },
        nullptr, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    CP_VIEW_SET_POS_EXTENDED(w->view, 200, 150, 0);
    CP_WIND_SHOW(w);
    int16_t h0 = 0, v0 = 0;
    // Reads the position back instead of assuming 200 and 150, so the check holds even if the
    // window was placed elsewhere.
    CP_VIEW_GET_POS(w->view, &h0, &v0);
    // Shakes once along each axis; both coordinates are checked each time, so drift on either is
    // caught.
    for (int32_t vertical : {0, 1}) {
        CP_STDDLG_SHAKE(w, vertical);
        int16_t h = 0, v = 0;
        CP_VIEW_GET_POS(w->view, &h, &v);
        EXPECT_EQ(h, h0);
        EXPECT_EQ(v, v0);
    }
    CP_WIND_KILL(w);
    CP_STDDLG_SHAKE(nullptr, 0);   // nothing to shake
}

TEST_F(StdDlgTest, FacelessAsksNothing)
{
    ap.flags |= CP_AP_F_FACELESS;
    // Any idle pass fails the test, so both calls must return before starting a loop. The alert's
    // 0 differs from the 1 it gives when it is shown and closed; for the question, 0 is the same
    // as no.
    gUser = {[] { ADD_FAILURE() << "a loop ran"; }};
    EXPECT_EQ(CP_STDDLG_ALERT(TEST_PSTR("x"), 0, 0, 0), 0);
    EXPECT_EQ(CP_STDDLG_ASK_QUESTION(TEST_PSTR("x"), 0, 0), 0);
    // ap is global, so the flag is taken off again before the fixture closes the GUI.
    ap.flags &= ~CP_AP_F_FACELESS;
}

}  // namespace
