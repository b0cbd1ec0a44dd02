// The project element: its open flags and layout as tables, and on the
// seeded server the bin pop-up's completion and choice, the full form's
// properties, the item list of a seeded bin driven by clicks on the
// headless desktop (header text, sorting, the stored selection, the drag's
// records read by a python3 decoder, opening by kind), the context menu's
// attach item by rights, a removal with property jobs pending, and a
// picture on SDL2 under Xvfb.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/applwm.h"
#include "app/clmsess.h"
#include "content/binitems.h"
#include "content/binlist.h"
#include "content/comhooks.h"
#include "content/itemfilt.h"
#include "content/projreq.h"
#include "app/acmadmit.h"
#include "content/thingprop.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/treeview.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/input.h"
#include "core/memory.h"
#include "content/clipres.h"
#include "controls/stddlg.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "platform/headless.h"
#include "ui/content/bindlg.h"
#include "ui/content/dispattr.h"
#include "ui/content/guidrop.h"
#include "ui/content/guicodes.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/content/tmpldlg.h"
#include "ui/content/projwind.h"
#include "content/sbinprops.h"
#include "ui/content/sbingui.h"
#include "ui/content/ui_tables.h"
#include "ui/gui_server.h"

namespace projelem_test {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

// Takes a length-prefixed string and hands back a std::string, so that the checks compare and
// print ordinary text. The pointer is passed straight to STR_TEXT, with no test for null here.
std::string text(const uint8_t *p) { return STR_TEXT(p); }

// Arguments come in the order top, left, bottom, right, so a height stands before a width: R(0, 0,
// 500, 700) is 500 high and 700 wide. The values are narrowed to 16 bits, hence coordinates must
// stay within an int16_t.
CP_RECT R(int t, int l, int b, int r) { return CP_RECT{int16_t(t), int16_t(l), int16_t(b), int16_t(r)}; }

// The timeline editor's timeline changes the host windows heard (project, timeline).
std::vector<std::pair<uint32_t, uint32_t>> gTimelineChanges;

// The hook of the test's host windows. It listens in on one message and still passes every message
// on to the standard handler, whose answer it returns, so the window behaves as a plain document
// window would.
uint32_t plainHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *)
{
    if (msg == int16_t(KELD_GUI_WM_TLE_TIMELINE) && b) {
        // The parameter b carries the address of two words, project first and timeline second.
        // Both are copied into the list at once, so nothing here depends on how long the sender
        // keeps them.
        const auto *pair = reinterpret_cast<const uint32_t *>(b);
        gTimelineChanges.push_back({pair[0], pair[1]});
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

// A document window with one plain host element 1 filling it.
CPWIND *hostWindow(int16_t width, int16_t height)
{
    // Builds the window in steps: creation, size, position, then the host element, and shows it
    // last with the element already in place. A null return means that the window could not be
    // made, and callers check for it.
    CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plainHook, nullptr, 0, nullptr, 0);
    if (!w) return nullptr;
    CP_VIEW_SET_SIZE(w->view, width, height, 0);
    CP_VIEW_SET_POS_EXTENDED(w->view, 40, 60, 0);
    // The size call above takes width before height, while this rectangle takes the height first.
    // With hostWindow(760, 480) the host becomes top 0, left 0, bottom 480, right 760.
    const CP_RECT host = R(0, 0, height, width);
    // The number 1 given to this element is what the tests later pass to
    // KELD_GUI_COM_PROJECT_ELEMENT_ADD as the host to fill. The two must stay equal.
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
    CP_WIND_SHOW(w);
    return w;
}

// What the owner heard, and what it answers to message 3.
struct Owner {
    // Counts the owner's messages by their number. Indexing the map creates a zero entry, so a
    // test that checks heard.empty() must not have read a count through the brackets before.
    std::map<uint32_t, int> heard;
    // With 0 the element goes on to open the items itself; with 1 the owner has taken the opening
    // and the element leaves it alone.
    uint32_t openAnswer = 0;
    // The count handed over with the open message. It includes the leading record for the bin, so
    // a double click on one row gives 2.
    uint16_t opened = 0;
    static uint32_t hook(E *, uint32_t message, void *, void *extra, uintptr_t refcon)
    {
        // The refcon is the address of the Owner given when the element was added. The Owner
        // therefore has to outlive the element: the fixture keeps it as a member and removes the
        // element in TearDown.
        auto *o = reinterpret_cast<Owner *>(refcon);
        o->heard[message]++;
        if (message == KELD_GUI_COM_PROJECT_OWNER_OPEN) o->opened = *static_cast<uint16_t *>(extra);
        return message == KELD_GUI_COM_PROJECT_OWNER_OPEN ? o->openAnswer : 0;
    }
};

// How often the clip view entry was called, by clip. It lives at namespace level because the
// handler that fills it is a lambda without captures, stored as a plain function pointer.
std::map<uint32_t, int> gClipViews;

// The fixture for tests that need a logged-on user and a host window. It does not make the element
// itself: a test calls make() or standardBin() with the options it wants, and TearDown removes
// whatever is left of element and window.
struct ProjectElement : GuiServer {
    CPWIND *window = nullptr;
    E *element = nullptr;
    Owner owner;

    void SetUp() override
    {
        GuiServer::SetUp();
        // A skip or a fatal failure inside the base SetUp merely returns from that function, so it
        // has to be asked for here; otherwise the set-up would go on without a server.
        if (IsSkipped() || HasFatalFailure()) return;
        TEST_UI_CONTENT_UP();
        gClipViews.clear();
        // Replaces the opening of a clip by a count, so that no real clip view comes up. TearDown
        // sets the entry back to null, since the handler table is shared by the tests of this
        // process.
        gKELDCOM_GUI_HANDLERS.clipView = [](uint32_t clip, KELDACM_CLIENT_INFO *, uint32_t) {
            gClipViews[clip]++;
            return int32_t(1);
        };
        ASSERT_TRUE(logOn("editor", password("editor"))) << TEST_FILED_MESSAGES();
        window = hostWindow(760, 480);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The element goes before the window that hosts it. Removal sets the pointer to null and
        // accepts one that is null already, so tests that removed the element themselves, or never
        // made one, pass through here as well.
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
        if (window) CP_WIND_KILL(window);
        gKELDCOM_GUI_HANDLERS.clipView = nullptr;
        _KELDCOM_SBIN_GUI_PROPS_RESET();   // the smart-bin pane opened the shared lists
        // The shutdown mirrors SetUp in reverse: what the content tables brought up goes first,
        // and the server fixture beneath them goes last.
        TEST_UI_CONTENT_DOWN();
        GuiServer::TearDown();
    }
    void make(uint32_t options)
    {
        // The address of the owner member travels as the refcon and comes back to Owner::hook. A
        // fatal failure in make() ends make() alone, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 1, seeded().project, &gFCL->info, options, Owner::hook,
                                                   reinterpret_cast<uintptr_t>(&owner));
        ASSERT_NE(element, nullptr);
        // The element is returned before its project has loaded; the load finishes while events
        // are pumped. Loaded and failed are separate flags, so the failed one is looked at on its
        // own afterwards.
        ASSERT_TRUE(pump([&] { return element->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; }))
            << "the project never loaded";
        EXPECT_EQ(element->flags[KELD_GUI_COM_PROJECT_B_FAILED], 0);
        // Exactly one loaded message is expected, counted from a fresh Owner. A test that makes a
        // second element has to reset the owner first, or the count here would read 2.
        EXPECT_EQ(owner.heard[KELD_GUI_COM_PROJECT_OWNER_LOADED], 1);
    }
    // The full form showing the seeded standard bin's two clips.
    void standardBin()
    {
        ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_FOOTER));
        ASSERT_NE(element->rv, nullptr);
        // Of the seeded bins, index 0 is the root named Seeded, 1 the standard bin bin1, 2 the
        // dynamic bin bin2 and 3 a smart bin. The tests rely on these places throughout.
        ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, seeded().bins[1]), 1);
        // The selection answers at once, but the rows arrive later through the event loop.
        // Touching a row before this wait is over would read a list that is still empty or half
        // filled.
        ASSERT_TRUE(pump([&] { return element->rv->rowCount == seeded().clips.size(); })) << "the items never came";
    }
    // The pop-up's text typed and the field left.
    void type(const char *s)
    {
        // The field is looked up anew on each call through the pane window's element list, so the
        // helper holds no pointer that a rebuilt pane could leave behind.
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(element->paneWindow->elements, KELD_GUI_COM_PROJECT_E_POPUP));
        ASSERT_NE(tn, nullptr);
        // One length byte and up to 255 characters fill these 256 bytes exactly, the largest
        // string this format can hold.
        uint8_t t[256];
        STR_C2P(s, t);
        N_TN_SETTEXT(tn, t);
        // Setting the text and reporting the change are two calls: this dispatch, with 1 as its
        // last argument, plays the part of the user leaving the field, and the completion is
        // checked right after it.
        CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, 1);
    }
    std::string popupText()
    {
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(element->paneWindow->elements, KELD_GUI_COM_PROJECT_E_POPUP));
        // The zeroed buffer reads as an empty string, length byte 0. If the field is not found the
        // function therefore returns an empty text and does not fail.
        uint8_t t[256] = {0};
        if (tn) N_TN_GETTEXT(tn, t);
        return text(t);
    }
    // Returns the chosen bin's name and id as a pair so that one comparison covers both, and
    // passes the call's own answer out through the pointer, which must not be null.
    std::pair<std::string, uint32_t> chosen(int32_t *answer)
    {
        uint8_t name[64] = {0};
        uint32_t id = 0;
        *answer = KELD_GUI_COM_PROJECT_BIN_GET_SELECTED(element, name, &id);
        return {text(name), id};
    }
    // A click on the desktop at a point of the element's pane window.
    void click(int16_t v, int16_t h, uint16_t mods = 0, int times = 1)
    {
        // The point is given as vertical, then horizontal, in the pane window's own coordinates,
        // while the headless desktop wants global ones. Converting at each click keeps the helper
        // right wherever the window stands.
        CP_POINT g{};
        const CP_POINT p{v, h};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(element->paneWindow->view, &p, &g);
        PLAT_HL_TICKS(40);   // no double click with the click before
        // Clicks made in this loop follow each other with no ticks in between, so times = 2
        // arrives as a double click. The ticks put in beforehand part the first of them from an
        // earlier click.
        for (int i = 0; i < times; i++) PLAT_HL_CLICK(g.v, g.h, 1, mods);
        settle(0.1);
    }
    void clickHeader(uint16_t position, uint16_t mods = 0)
    {
        CP_RECT cell{};
        // The cell's rectangle is worked out from the column's position, so the click follows the
        // widths as they are now. It lands 3 pixels below the header's top and 10 right of the
        // cell's left edge, well away from the border between two columns.
        N_RV_GETNthCOL(&cell, element->rv, element->rv->headerRect, position);
        click(int16_t(element->rv->headerRect.top + 3), int16_t(cell.left + 10), mods);
    }
    void clickRow(uint32_t row, int times = 1)
    {
        const N_RV *rv = element->rv;
        // Row 1 is hit one row height and 4 pixels below the top of the rows. The first visible
        // row is not taken into account, so the list must stand unscrolled, as it does with the
        // few rows used here.
        click(int16_t(rv->rowsRect.top + row * rv->rowHeight + 4), int16_t(rv->rowsRect.left + 60), 0, times);
    }
    uint32_t idOf(uint32_t row)
    {
        // Answers for the row as the list is sorted at this moment. After a sort or a filter the
        // same row number may stand for another item, so the tests keep ids and not row numbers.
        // An unread field leaves the 0.
        uint32_t id = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_ID, row, &id);
        return id;
    }
    std::vector<uint32_t> selectedIds()
    {
        // Collected from the top row down, so the order of the result is the order on the screen:
        // the same two selected items come out swapped once the sort is turned.
        std::vector<uint32_t> out;
        for (uint32_t r = 0; r < element->rv->rowCount; r++)
            if (N_RV_GET_SELECTED(element->rv, r)) out.push_back(idOf(r));
        return out;
    }
    uint32_t sortKeys()
    {
        uint32_t n = 0;
        // The caller owns the list that comes back and has to dispose of it, even when, as here,
        // its count is the sole interest.
        KELD_COM_PROJECT_SORT_KEY *list = KELD_COM_PROJECT_SORT_GET_LIST(element->object, &n);
        MEM_DISPOSE_PTR(&list);
        return n;
    }
    // The sort mark of a column as the header shows it: 0 for a column that does not sort, 1 for
    // ascending, 2 for descending. The position indexes the slots directly, so it has to be an
    // existing column.
    uint16_t mark(uint16_t position) { return N_RV_SLOT_MARK(element->rv->slots[position]); }
};

// The project object's open flags built from the option word.
TEST(ProjectElementOptions, OpenFlagsOfTheOptionWord)
{
    // Comparing the rows shows what each bit adds: 0x400 gives 2, 0x4000 on top of it gives 32
    // more (34), and 0x800 gives another 4 (38). 0x10 gives 1, but together with 0x100000 that 1
    // disappears again.
    const struct {
        uint32_t options, flags;
    } cases[] = {
        {0x400, 2}, {0x4400, 34}, {0x4C00, 38}, {0x10, 1}, {0x100010, 0}, {0x1C00 | 0x2000, 2 | 4 | 8 | 16}, {0, 0},
    };
    // The failing option word is printed in hexadecimal, since std::hex stays in force on the
    // message stream.
    for (const auto &c : cases) EXPECT_EQ(KELD_GUI_COM_PROJECT_OPEN_FLAGS(c.options), c.flags) << std::hex << c.options;
}

// The layout's strips, and the dividers that leave room to tree and list
// and open or hide the marker sub-pane at 170 pixels.
TEST(ProjectElementLayout, StripsAndDividers)
{
    // The expected strips follow from a pane 500 high and 700 wide. The marker takes the lowest
    // 170 pixels, 330 to 500, its divider the 6 above, 324 to 330, and the toolbar the top 78.
    // Tree and list share 78 to 324, parted at 200 by a divider 6 wide.
    const CP_RECT pane = R(0, 0, 500, 700);
    const uint32_t beside = KELD_GUI_COM_PROJECT_O_TREE | KELD_GUI_COM_PROJECT_O_TOOLBAR,
                   above = beside | KELD_GUI_COM_PROJECT_O_TREE_ABOVE;
    const KELD_GUI_COM_PROJECT_LAYOUT l =
        KELD_GUI_COM_PROJECT_LAYOUT_CALC(pane, beside | KELD_GUI_COM_PROJECT_O_MARKER | KELD_GUI_COM_PROJECT_O_PRITS, 200, 170);
    // The rectangle is turned into a vector because a failed comparison then prints the four
    // numbers in the order top, left, bottom, right.
    const auto rect = [&](uint16_t i) {
        const CP_RECT r = l.at[i];
        return std::vector<int>{r.top, r.left, r.bottom, r.right};
    };
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_TOOLBAR), (std::vector<int>{0, 0, 78, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER), (std::vector<int>{324, 0, 330, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_MARKER), (std::vector<int>{330, 0, 500, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_TREE), (std::vector<int>{78, 0, 324, 200}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_TREE_DIVIDER), (std::vector<int>{78, 200, 324, 206}));
    // This strip takes the lowest 110 pixels of the list's side, 214 to 324, and the list keeps
    // what is above it, 78 to 214. Both begin at 206, right of the tree's divider.
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_PRIT), (std::vector<int>{214, 206, 324, 700}));
    EXPECT_EQ(rect(KELD_GUI_COM_PROJECT_E_LIST), (std::vector<int>{78, 206, 214, 700}));

    // The tree divider: dragged to 20, 680 (beside) or 90, 480 (above).
    const CP_RECT far = R(0, 680, 500, 686), near = R(0, 20, 500, 26), low = R(480, 0, 486, 700), high = R(90, 0, 96, 700);
    // Both sides of the divider keep at least 150 pixels. Beside the list, 20 is raised to 150 and
    // 680 lowered to 700 - 150 = 550. Above it, the toolbar's 78 goes off as well: 500 - 78 - 150
    // = 272, and a marker pane of 100 leaves 172. Without a tree the answer is 0.
    const struct {
        uint32_t options;
        CP_RECT moved;
        int16_t marker, want;
    } tree[] = {
        {beside, near, 0, 150}, {beside, far, 0, 550}, {above, high, 0, 150}, {above, low, 0, 272},
        {above, low, 100, 172}, {KELD_GUI_COM_PROJECT_O_TOOLBAR, far, 0, 0},
    };
    for (const auto &c : tree)
        EXPECT_EQ(KELD_GUI_COM_PROJECT_TREE_DIVIDER_CHECK(pane, c.options, 300, c.marker, &c.moved), c.want)
            << std::hex << c.options << " " << c.moved.top << "," << c.moved.left;
    // The marker divider (list top 0: at most 350): its bottom at 500 - position.
    const struct {
        // Opening from 0 to 100 jumps to the least height of 170, while shrinking an open pane
        // from 200 to 100 closes it. 400 is cut to 500 - 150 = 350, and 180 is taken as it is,
        // being between the limits.
        int16_t before, position, want;
    } marker[] = {
        {0, 100, 170}, {200, 100, 0}, {0, 400, 350}, {0, 0, 0}, {250, 180, 180},
    };
    for (const auto &c : marker) {
        // Turns the wanted height into the divider's place: for position 100 the divider's bottom
        // is at 400 and its top, 6 pixels higher, at 394, which leaves 100 below it in the pane of
        // 500.
        const CP_RECT moved = R(500 - c.position - 6, 0, 500 - c.position, 700);
        EXPECT_EQ(KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(pane, 0, c.before, &moved), c.want)
            << c.before << " -> " << c.position;
    }
    // With the list beginning at 200 and keeping its 150, the marker could get at most 500 - 200 -
    // 150 = 150. That is below its least height of 170, so it stays closed although the drag asks
    // for 160.
    const CP_RECT moved = R(334, 0, 340, 700);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(pane, 200, 0, &moved), 0) << "no room for 170 under the list";
}

// The bin pop-up: typed text completes to the first listed bin it begins,
// in any case; text that begins none empties the choice; an empty text
// takes the first bin; a choice by name; a chosen bin deleted on the
// server empties the choice.
TEST_F(ProjectElement, ThePopUpCompletesAndForgetsRemovedBins)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_POPUP | KELD_GUI_COM_PROJECT_O_POPUP_ROOT |
                                 KELD_GUI_COM_PROJECT_O_POPUP_STANDARD | KELD_GUI_COM_PROJECT_O_POPUP_DYNAMIC));
    EXPECT_EQ(element->rv, nullptr) << "no list in the pop-up form";
    ASSERT_EQ(element->binCount, 3u) << "the root, standard and dynamic bins";
    // Searching backwards from position 0 finds the text at the very start or nowhere, which makes
    // this a test for the prefix.
    EXPECT_EQ(text(element->popupTitle).rfind("Seeded ", 0), 0u);
    const GUI_TEST_SEED &s = seeded();
    int32_t answer = 0;
    // The rows build on each other. \"bI\" begins both bin1 and bin2, and the first listed wins;
    // \"x\" then clears the choice, so the bin that the empty text takes next cannot be a leftover
    // from before.
    const struct {
        const char *typed, *shown;
        int32_t answer;
        uint32_t bin;
    } typed[] = {
        {"bI", "bin1", 1, s.bins[1]}, {"x", "", 0, KELD_GUI_COM_PROJECT_NO_BIN}, {"", "Seeded", 1, s.bins[0]},
        {"BIN2", "bin2", 1, s.bins[2]},
    };
    for (const auto &t : typed) {
        type(t.typed);
        EXPECT_EQ(popupText(), t.shown) << t.typed;
        // The shown text and the chosen bin are compared separately, because the field and the
        // element's choice are two things that have to change together.
        EXPECT_EQ(chosen(&answer), std::make_pair(std::string(t.shown), t.bin)) << t.typed;
        EXPECT_EQ(answer, t.answer) << t.typed;
    }
    // Strings with their length in front. The literal is split after the length because a
    // hexadecimal escape runs on over all hex digits that follow, and the B of BIN1 is one.
    const uint8_t byName[] = "\x04" "BIN1", unknown[] = "\x03" "zzz";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, byName, 0), 1);
    EXPECT_EQ(popupText(), "bin1");
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, unknown, 0), 0);
    // Refused by its id too: choosing is limited to what the pop-up lists, and its options here
    // name the root, standard and dynamic bins.
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[3]), 0) << "a smart bin is not listed";

    // A bin made on the server is listed; chosen and deleted, the choice empties.
    KELD_COM_BIN_RECORD made{};
    STR_C2P("Abc", made.info.name);
    // The type is held in two places of the record, in the info and in the settings, and both are
    // given the same value before the bin is created.
    made.info.type = made.settings.type = KELD_BIN_STANDARD;
    const uint32_t abc = KELD_COM_PROJECT_BIN_CREATE(element->object, s.bins[0], &made);
    ASSERT_NE(abc, 0u) << TEST_FILED_MESSAGES();
    // Creation answers with the new id, 0 for failure, but the pop-up learns of the bin later
    // through the event loop. Typing its name before the count has risen would find nothing to
    // complete.
    ASSERT_TRUE(pump([&] { return element->binCount == 4; })) << "the new bin was never listed";
    type("ab");
    EXPECT_EQ(popupText(), "Abc");
    EXPECT_EQ(chosen(&answer).second, abc);
    ASSERT_EQ(KELD_COM_PROJECT_BIN_DELETE(element->object, abc, 1), 1);
    // The choice is expected to be empty as soon as the count has gone down, with no further
    // pumping: leaving the list and clearing the choice belong to one step.
    ASSERT_TRUE(pump([&] { return element->binCount == 3; })) << "the deleted bin stayed listed";
    EXPECT_EQ(popupText(), "");
    EXPECT_EQ(chosen(&answer), std::make_pair(std::string(), KELD_GUI_COM_PROJECT_NO_BIN));
    EXPECT_EQ(answer, 0);
}

// The full form's properties and its refusals.
TEST_F(ProjectElement, PropertiesOfTheFullForm)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS));
    // Starts at 1 so that the set calls below ask for something to be switched on. A refusal can
    // then be seen in the element's state as well as in the answer.
    uint8_t byte = 1;
    uint32_t word = 0;
    const uint8_t name[] = "\x04" "bin1";
    // bin1 does exist, so the refusal comes from the form and not from an unknown name. The next
    // line shows that a null name with id 0 names no bin either.
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, name, 0), 0) << "by name only in the pop-up form";
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, 0), 0);
    int32_t answer = 1;
    EXPECT_EQ(chosen(&answer).second, KELD_GUI_COM_PROJECT_NO_BIN);
    EXPECT_EQ(answer, 0);
    // These properties belong to parts that the option word did not ask for, and both reading and
    // writing them is answered with 0.
    for (uint32_t p : {KELD_GUI_COM_PROJECT_P_MONITOR, KELD_GUI_COM_PROJECT_P_MARKER, KELD_GUI_COM_PROJECT_P_FORM}) {
        EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, p, &byte), 0) << p << ": not in the option word";
        EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, p, &byte), 0) << p;
    }
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_TREE_ABOVE, &byte), 0)
        << "no tree";
    EXPECT_FALSE(element->options & KELD_GUI_COM_PROJECT_O_TREE_ABOVE);
    // The answer 0 does not mean that nothing happened here: the flag reads back as 1 below.
    // Callers cannot take this return value as a sign of refusal.
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_DIRTY, &byte), 0);
    byte = 0;
    ASSERT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_DIRTY, &byte), 1);
    EXPECT_EQ(byte, 1) << "set though it answered 0";
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, seeded().bins[1]), 1);
    // The byte still holds the 1 from the reading before, so the 0 expected next must have been
    // written by this call.
    KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_DIRTY, &byte);
    EXPECT_EQ(byte, 0) << "a bin choice clears it";
    ASSERT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_OBJECT, &word), 1);
    EXPECT_EQ(word, element->object);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_OBJECT, &word), 0);
    // From here on the element carries another project number than the one it was made with, so
    // checks that depend on the seeded project have to stand above this line.
    word = KELD_COM_ROOT_PROJECT;
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_PROJECT, &word), 0);
    EXPECT_EQ(element->project, KELD_COM_ROOT_PROJECT) << "kept though it answered 0";
    // A property number the element does not know and a null element are both answered with 0,
    // without a failure of any other kind.
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, 8, &word), 0);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(nullptr, 6, &word), 0);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_GET(window), element);
    EXPECT_EQ(gKELDCOM_GUI_HANDLERS.projectElementGet(window), element) << "the engine's entry";
    // An item id of 0 names no item and is turned down before anything is filed, so the bin keeps
    // its two clips.
    EXPECT_EQ(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, seeded().bins[1], 0, KELD_GUI_THING_CLIP, 0), 0);
}

// The item list of the seeded standard bin, by clicks: the header reads
// the count; a header click replaces the sort keys, a second one turns
// the order, with shift it adds a key; the stored selection follows its
// rows; a property column sorts nothing.
TEST_F(ProjectElement, TheItemListSortsByClicksAndKeepsItsSelection)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    uint8_t header[256];
    // The count in brackets belongs to the name column alone, as the plain \"Date\" of the second
    // column shows. The 2 is the number of rows now listed.
    _KELD_GUI_COM_PROJECT_HEADER_TEXT(element, 1, header);
    EXPECT_EQ(text(header), "Name (2)");
    _KELD_GUI_COM_PROJECT_HEADER_TEXT(element, 2, header);
    EXPECT_EQ(text(header), "Date");

    EXPECT_EQ(sortKeys(), 1u) << "without a preference record the list sorts by name";
    EXPECT_EQ(mark(1), 1) << "2: ascending";
    // The ids are remembered before anything is sorted. From here on they, and not the row
    // numbers, tell which clip is meant, since the rows change places with each turn of the order.
    const uint32_t first = idOf(0), second = idOf(1);
    clickRow(1);
    EXPECT_EQ(selectedIds(), std::vector<uint32_t>{second});
    // The element keeps its own copy of the selection by id, next to the selection flags of the
    // list's rows. That copy is what lets the selection be put back after a sort has moved the
    // rows.
    EXPECT_EQ(element->stored, std::vector<uint32_t>{second});

    clickHeader(1);
    EXPECT_EQ(mark(1), 2) << "4: descending";
    EXPECT_EQ(idOf(0), second) << "the order turned";
    EXPECT_EQ(idOf(1), first);
    EXPECT_EQ(selectedIds(), std::vector<uint32_t>{second}) << "the stored selection restored";
    // The selected clip was in row 1 and is now in row 0, so the selection has moved along with
    // the item and did not stay at its old place.
    EXPECT_TRUE(N_RV_GET_SELECTED(element->rv, 0));
    clickHeader(1);
    EXPECT_EQ(mark(1), 1) << "ascending again";
    // Turned once more to leave the column descending. A shift click on the second column must
    // then keep that direction, which could not be told from a fresh ascending key.
    clickHeader(1);
    EXPECT_EQ(mark(1), 2);

    clickHeader(2, CP_MOD_SHIFT);
    EXPECT_EQ(sortKeys(), 2u) << "shift adds a key";
    EXPECT_EQ(mark(1), 2);
    EXPECT_EQ(mark(2), 1);
    // A refused column has to leave the present keys untouched, which the unchanged count of 2
    // checks next.
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_SORT(element, 4, 0, 1), 0) << "a property column";
    EXPECT_EQ(sortKeys(), 2u);
    clickHeader(3);
    EXPECT_EQ(sortKeys(), 1u) << "without shift the keys are replaced";
    EXPECT_EQ(mark(1), 0);
    EXPECT_EQ(mark(3), 1);

    // Event 9 sorts and restores; event 11 for a property no column shows draws nothing.
    uint32_t count = 2;
    // The hook is called by hand with the element's id as its last argument and not with a
    // pointer. An id can be looked up and found missing once the element is gone, where a pointer
    // could not be tested.
    _KELD_GUI_COM_PROJECT_OBJECT_HOOK(element->object, KELD_COM_PROJECT_MSG_ITEMS_DONE, &count, 0, element->id);
    EXPECT_EQ(selectedIds(), std::vector<uint32_t>{second});
    // Lets outstanding drawing finish before the counter is read, otherwise a late redraw from the
    // sort would be counted against the two calls below.
    settle(0.1);
    const uint32_t drawn = gKELD_GUI_COM_PROJECT_CELL_DRAWS;
    uint32_t row = 0;
    _KELD_GUI_COM_PROJECT_OBJECT_HOOK(element->object, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &row, CP_FOURCC("none"),
                                      element->id);
    EXPECT_EQ(gKELD_GUI_COM_PROJECT_CELL_DRAWS, drawn);
    // A property of 0 stands for the item itself, so the row is drawn whatever columns are shown.
    // The counter is read at once, because the drawing takes place inside the call.
    _KELD_GUI_COM_PROJECT_OBJECT_HOOK(element->object, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &row, 0, element->id);
    EXPECT_GT(gKELD_GUI_COM_PROJECT_CELL_DRAWS, drawn) << "the row itself is drawn again";
}

// The selection's records, as a drag carries them, read by a python3
// decoder; a double click the owner leaves opens each clip once, one it
// takes opens nothing.
TEST_F(ProjectElement, TheDragsRecordsAndOpeningByKind)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    N_RV_SELECT_ALL(element->rv, 1);
    // The list begins with a record for the bin the items come from, followed by one per selected
    // row, which makes 3 for two clips.
    std::vector<KELD_GUI_DROPPED_THING> things = KELD_GUI_COM_PROJECT_SELECTION_LIST(element);
    ASSERT_EQ(things.size(), 3u);
    // The texts the decoder is expected to print, fields parted by bars. The leading record
    // carries just its type and the bin's id. The clips' lines also hold the display attribute in
    // hexadecimal, the row number and the name.
    std::vector<std::string> want = {"dsrb|" + std::to_string(seeded().bins[1]) + "|0|0x0|0||0|0|||0|0"};
    for (uint32_t r = 0; r < 2; r++) {
        uint8_t name[256] = {0};
        uint32_t attr = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_NAME, r, name);
        // Attribute and name are read from the project object row by row, so the expected lines
        // follow the order in which the list now stands.
        KELD_COM_PROJECT_ITEM_GET_DISPATTR(element->object, r, &attr);
        char hex[16];
        snprintf(hex, sizeof hex, "0x%x", attr);
        want.push_back("clip|" + std::to_string(idOf(r)) + "|0|" + hex + "|" + std::to_string(r) + "|" + text(name) +
                       "|0|0|||0|0");
    }
    // Swaps the records in place to the byte order they travel in. After this line the vector is
    // fit for writing out but its numbers no longer read correctly on a little-endian machine.
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    const std::string dir = TEST_TEMP_DIR("projdrag");
    TEST_WRITE_FILE(dir + "/things", std::vector<uint8_t>(reinterpret_cast<uint8_t *>(things.data()),
                                                          reinterpret_cast<uint8_t *>(things.data() + things.size())));
    const auto pairs = TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/ui/content/fdrg_decode.py", dir + "/things"});
    // A record the decoder did not print compares as an empty text, so a missing line shows up as
    // an ordinary difference and at() is not called for it.
    for (uint32_t i = 0; i < want.size(); i++)
        EXPECT_EQ(pairs.count(std::to_string(i)) ? pairs.at(std::to_string(i)) : "", want[i]) << i;

    clickRow(1, 2);
    // Two clicks, one question to the owner: the double click is reported once, not once per
    // click.
    EXPECT_EQ(owner.heard[KELD_GUI_COM_PROJECT_OWNER_OPEN], 1);
    EXPECT_EQ(owner.opened, 2) << "the header and one row";
    EXPECT_EQ(gClipViews, (std::map<uint32_t, int>{{idOf(1), 1}}));
    // The same gesture again with the owner taking the items. The message still has to arrive,
    // while the clip view must stay unused.
    owner.openAnswer = 1;
    gClipViews.clear();
    clickRow(0, 2);
    EXPECT_EQ(owner.heard[KELD_GUI_COM_PROJECT_OWNER_OPEN], 2);
    EXPECT_TRUE(gClipViews.empty()) << "the owner opened it";
}

// The context menu's attach item: appended with the insert right on clips
// (rights word 0, 0x4) and the second form of attaching (word 53, 0x2),
// enabled for exactly one selected clip. Without a tree the bin is not
// plain and none of these rights deletes: of the standard items only copy
// and select all.
TEST_F(ProjectElement, TheContextMenusAttachItemByRights)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    // A copy, so that rights can be taken away without changing the logged-on client that other
    // code uses. The element points at this local until the end of the test, where it is set back
    // before the copy goes away.
    KELDACM_CLIENT_INFO info = gFCL->info;
    element->client = &info;
    // Both rights are needed: 0x4 without the 0x2 of word 53 lists nothing, nor does the reverse.
    // The last row shows that further bits set in either word do not hinder it.
    const struct {
        uint32_t word0, word53;
        bool listed;
    } rights[] = {{0x4, 0x2, true}, {0x4, 0, false}, {0, 0x2, false}, {~0u, ~0u, true}};
    for (const auto &r : rights) {
        info.rights[0] = r.word0;
        info.rights[53] = r.word53;
        for (uint32_t selected : {1u, 2u}) {
            N_RV_SELECT_NONE(element->rv, 0);
            for (uint32_t row = 0; row < selected; row++) N_RV_SET_SELECTED(element->rv, row, 1, 0);
            // A menu is fetched anew for each round and killed at its end, so the count starts
            // from the 7 standard items and entries appended in an earlier round cannot add up.
            CPMENU *menu = CP_MENU_GET(KELD_GUI_COM_PROJECT_MENU_CONTEXT, 0);
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(CP_MENU_COUNT_ITEMS(menu), 7);
            _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
            EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), r.listed ? 9 : 7) << std::hex << r.word0 << " " << r.word53;
            if (r.listed) {
                // Two entries are appended, 8 and 9, and the attach item is the second of them.
                // The element remembers its number, which is how a later hit on 9 is recognised.
                EXPECT_EQ(element->ctxAttach, 9);
                EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 9), selected == 1) << selected;
                // The set-up may run again on a menu that already has the entries. It must
                // recognise them and leave the count at 9 where a plain append would reach 11.
                _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
                EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 9) << "set up again, not appended twice";
            }
            for (int16_t i = 1; i <= 7; i++)
                EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, i) != 0,
                          i == KELD_GUI_COM_PROJECT_CTX_COPY || i == KELD_GUI_COM_PROJECT_CTX_SELECT_ALL)
                    << i;
            CP_MENU_KILL(menu);
        }
    }
    element->client = &gFCL->info;
}

// Removal while the column titles' property jobs are still out: they are
// aborted, and nothing that arrives later reaches the freed element.
TEST_F(ProjectElement, RemovalAbortsThePendingPropertyJobs)
{
    // Jobs of other parts may be under way already, so the checks compare with this starting
    // number and not with zero.
    const uint32_t before = _KELD_COM_PROP_JOB_COUNT();
    // Added directly and not through make(), which waits for the project to load and would let the
    // property jobs finish. The removal has to come while they are still pending.
    element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 1, seeded().project, &gFCL->info, KELD_GUI_COM_PROJECT_O_COLUMNS,
                                               Owner::hook, reinterpret_cast<uintptr_t>(&owner));
    ASSERT_NE(element, nullptr);
    EXPECT_GE(_KELD_COM_PROP_JOB_COUNT(), before + 3) << "name, date and duration";
    // Kept before the removal, since the pointer is null afterwards. The id is then used to show
    // that a late callback would find no element.
    const uint32_t id = element->id;
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(_KELD_COM_PROP_JOB_COUNT(), before);
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_ELEMENT_FIND(id), nullptr);
    // Gives answers already on their way the time to arrive. The owner's map has not been indexed
    // in this test, so its being empty proves that no message of any kind came.
    settle(0.5);
    EXPECT_TRUE(owner.heard.empty());
    // Both a null argument and a pointer that is already null are accepted, which lets clean-up
    // code call the removal without checking first.
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(nullptr);
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 1, seeded().project, nullptr, 0, nullptr, 0), nullptr)
        << "no client information";
    // A host element number of 0 is refused just as missing client information is, with null and
    // no half-made element.
    EXPECT_EQ(KELD_GUI_COM_PROJECT_ELEMENT_ADD(window, 0, seeded().project, &gFCL->info, 0, nullptr, 0), nullptr);
}

// The element listing the seeded standard bin on SDL2 under Xvfb.
TEST(ProjectElementScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        // The child has no seed record of its own: the project by its name, the bin from the tree.
        uint32_t project = 0;
        // Reads all projects through a raw cursor on the content connection. A cursor that could
        // not be made is handled by the loop's condition, and the project number then stays 0 and
        // ends the run below.
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("PROJ"), KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                            NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t name[256] = {0};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, name, sizeof name);
            if (text(name) == "Seeded") project = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        // Static, because the element keeps its address and is not removed before this function
        // returns.
        static Owner owner;
        CPWIND *w = hostWindow(760, 480);
        E *e = w && project ? KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, 1, project, &gFCL->info,
                                                               KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_FOOTER |
                                                                   KELD_GUI_COM_PROJECT_O_TREE | KELD_GUI_COM_PROJECT_O_TOOLBAR,
                                                               Owner::hook, reinterpret_cast<uintptr_t>(&owner))
                            : nullptr;
        // Leaves the process at once with its own exit code, without running destructors or exit
        // handlers. That covers a missing window, a missing project and a refused element alike.
        if (!e) _exit(8);
        KELD_TEST_PUMP_STATION([e] { return e->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; }, 30);
        uint32_t n = 0;
        KELD_COM_BIN_INFO *bins = KELD_COM_PROJECT_BIN_LIST_GET(e->object, 2, &n, 0);
        if (bins && n) KELD_GUI_COM_PROJECT_BIN_SELECT(e, nullptr, bins[0].id);
        // The list belongs to the caller and is released only after the first bin's id has been
        // passed on. The call is made even when the list came back null or empty.
        KELD_COM_PROJECT_BIN_LIST_DISPOSE(&bins);
        KELD_TEST_PUMP_STATION([e] { return e->rv && e->rv->rowCount >= 2; }, 30);
        // The root bin opened: the tree shows the seeded bins.
        if (auto *tree = static_cast<N_TV *>(e->tree); tree && tree->firstRoot) {
            uint8_t open = 1;
            N_TV_SET_ITEM_PROPERTY(tree, tree->firstRoot, N_TV_IP_OPEN, &open, 1);
            _KELD_GUI_COM_PROJECT_TREE_SELECT_CURRENT(e);
        }
        CP_WIND_REFRESH(w);
        // The condition is never true, so this pumps for the full half second and gives the
        // refreshed window time to reach the screen before the picture is taken.
        KELD_TEST_PUMP_STATION([] { return false; }, 0.5);
    });
}

TEST_F(ProjectElement, TheElementOnAnXScreen)
{
    const std::string png = TEST_TEMP_DIR("projshot") + "/element.png";
    TEST_SHOT shot;
    // Starts the test named here as a child with its own display, logged on as editor, and fills
    // in the picture. The name has to match the suite and test above letter by letter, otherwise
    // nothing would be run.
    ASSERT_TRUE(screenshotOnX("ui_content_tests", "ProjectElementScreenChild.Run", "editor", png, &shot));
    EXPECT_TRUE(std::ifstream(png).good());
    // The list's rows drawn: something lit where the first row's name is.
    int64_t lit = 0;
    // The sum runs over the entire picture and counts the pixels that are not black. It guards
    // against an empty screen and says nothing about what is drawn where.
    for (int v = 0; v < shot.height; v++)
        for (int h = 0; h < shot.width; h++) lit += shot.rgb(v, h) != 0;
    EXPECT_GT(lit, 0);
}

// A project filed in the bin through the element; a drag that hovers over
// it alone opens it in a project window of its own, over a clip nothing.
TEST_F(ProjectElement, HoveringOverAProjectOpensItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    // Static because the handler below has no captures and can reach nothing else. It keeps its
    // contents if the test is run again in the same process, so it is emptied first.
    static std::vector<std::pair<uint32_t, uint32_t>> sOpened;
    sOpened.clear();
    // Records the request and answers null, so no real project window appears and there is none to
    // close afterwards.
    gKELDCOM_GUI_HANDLERS.projectWindNew = [](uint32_t project, KELDACM_CLIENT_INFO *, uint32_t options) -> CPWIND * {
        sOpened.push_back({project, options});
        return nullptr;
    };
    const uint32_t project = seeded().project, bin = seeded().bins[1];
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, project, KELD_GUI_THING_PROJECT, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the project was never filed";
    // The list's sorting decides where the project's row lands, so the row is looked up by its
    // kind. The -1 remains if no row matches and stops the test before it is used as an index.
    int32_t row = -1;
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t kind = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_TYPE, r, &kind);
        if (kind == KELD_GUI_THING_PROJECT) row = int32_t(r);
    }
    ASSERT_GE(row, 0);
    // Makes the row the one selected item and then calls the pane window's hook with the hover
    // message, in place of a real drag held over the list.
    const auto hover = [&](uint32_t r) {
        N_RV_SELECT_NONE(element->rv, 0);
        N_RV_SET_SELECTED(element->rv, r, 1, 0);
        element->paneWindow->hook(element->paneWindow, CP_WM_DRAGHOVER, 0, KELD_GUI_COM_PROJECT_E_LIST, nullptr, 0,
                                  element->paneWindow->userData);
    };
    // Picks a row that is surely a clip: row 1 if the project is on top, else row 0. The clip goes
    // first because the list of openings is still empty then, and one check suffices.
    hover(uint32_t(row == 0 ? 1 : 0));
    EXPECT_TRUE(sOpened.empty()) << "a clip";
    hover(uint32_t(row));
    EXPECT_EQ(sOpened, (std::vector<std::pair<uint32_t, uint32_t>>{{project, 0x86F7}}));
    gKELDCOM_GUI_HANDLERS.projectWindNew = nullptr;
    // Takes the project out again so that the standard bin is left with its two clips, the count
    // other tests wait for.
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, project), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the project stayed filed";
}

// One word field of every record of a content table on the server, by id.
std::map<uint32_t, uint32_t> serverColumn(uint32_t table, uint32_t field)
{
    // Each call makes a new cursor, so the map shows the server's state at the time of the call
    // and can be polled inside pump(). If the cursor cannot be made, an empty map comes back.
    std::map<uint32_t, uint32_t> out;
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                      NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, field, i, &v, 4);
        out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = v;
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return out;
}

// The clip-material rows of a clip on the server.
size_t materialRowsOf(uint32_t clip)
{
    // Counts the rows whose CLIP field names this clip. The row's own id is of no interest, and a
    // clip without materials gives 0.
    size_t n = 0;
    for (const auto &[row, c] : serverColumn(CP_FOURCC("COME"), CP_FOURCC("CLIP"))) n += c == clip;
    return n;
}

// A record written on the server (its id chosen here) or deleted there.
bool serverPut(uint32_t table, uint32_t id, const char *name, uint32_t type = 0)
{
    // Writes past the element, straight to the table, as another user of the server would. The
    // answer is true only if exactly one record was inserted.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO,
                               KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT], nullptr, 0);
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return false;
    // The id goes into the record's header as a field of its own and is picked by the test, so the
    // same number can be used afterwards to find the record and to delete it.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    // The length counts the length byte too: \"Show\" has 4 letters and is written as 5 bytes.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, TEST_PSTR(name), uint32_t(strlen(name)) + 1, 0);
    // A type of 0 means that the field is left out of the record altogether, as the clips do here.
    // The templates pass one.
    if (type) NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("TYPE"), 0, type);
    const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    return ok;
}
void serverDelete(uint32_t table, uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT],
                                      NTM_CURS_F_RAW);
    if (!c) return;
    // Two steps: the record is first taken out of the cursor by its id, and only if that worked is
    // the deletion carried out on the server. An id that is not there changes nothing.
    if (NTM_CURS_RECORD_DELETE_BY_ID(c, id)) NTM_CURS_DELETED_DELETE(c, 1);
    NTM_CURS_DISPOSE(&c);
}

// What the user answers to the dialogs on the next idle passes.
std::function<void(CPWIND *)> gAnswer;
std::vector<std::string> gDialogs;   // the questions' texts, or "template"
// Runs on idle passes while a dialog holds the test inside a call. Someone has to answer from
// within that loop, since the line after the call is reached only once the dialog is closed.
// Without an answer set, or without a dialog, it does nothing.
void answerDialog(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || !gAnswer) return;
    // Dialogs are told apart by their hook function. Ones that are neither of the two kinds are
    // left open and unrecorded, for whoever else is meant to deal with them.
    if (d->hook == _CP_STDDLG_ALERT_HOOK) {
        gDialogs.push_back(STR_TEXT(static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->message));
    } else if (d->hook == _KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG_HOOK) {
        gDialogs.push_back("template");
    } else {
        return;
    }
    // Comes after the recording, because the answer may close the dialog, and its message could
    // not be read from it any more.
    gAnswer(d);
}

// Fills in the fields that ordering and rights look at and leaves the rest zero, parent included.
// Tests that need a parent set it on the result.
KELD_COM_BIN_RECORD binRecord(uint32_t id, uint32_t type, uint32_t index = 0, const char *name = "",
                              uint32_t access = 0)
{
    KELD_COM_BIN_RECORD r{};
    r.info.id = id;
    r.info.type = type;
    r.info.index = index;
    r.info.access = access;
    STR_C2P(name, r.info.name);
    return r;
}

// The attach item answered: no sends nothing; yes asks the server to
// empty the clip of its materials (the second form with no source clip).
// The clip is one of the test's own, given copies of a seeded clip's
// materials first.
TEST_F(ProjectElement, TheAttachItemAnsweredYesEmptiesTheClipOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    // The test works on a clip of its own under a number it chooses, because a yes really empties
    // the clip on the server and the seeded ones must keep their materials.
    const uint32_t clip = 0x7A0261, bin = seeded().bins[1];
    ASSERT_TRUE(serverPut(CP_FOURCC("CLIP"), clip, "Attach target")) << TEST_FILED_MESSAGES();
    ASSERT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(seeded().clips[1], clip, 1, gFCL->info.clientId), 1);
    const size_t copies = materialRowsOf(seeded().clips[1]);
    // Without this the waits below would prove nothing: with 0 source rows the target would equal
    // the source before and after.
    ASSERT_GT(copies, 0u);
    ASSERT_TRUE(pump([&] { return materialRowsOf(clip) == copies; })) << TEST_FILED_MESSAGES();
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, clip, KELD_GUI_THING_CLIP, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the clip was never filed";
    uint32_t row = 0;
    while (row < 3 && idOf(row) != clip) row++;
    ASSERT_LT(row, 3u);
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerDialog, 0, 1 | 2 | 0x10, nullptr);
    uint8_t question[256];
    GET_IND_STRING(question, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_ATTACH_ASK);

    // No comes before yes on purpose. Yes leaves the clip without materials, and after that a no
    // could not be shown to have kept them.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        N_RV_SELECT_NONE(element->rv, 0);
        N_RV_SET_SELECTED(element->rv, row, 1, 0);
        CPMENU *menu = CP_MENU_GET(KELD_GUI_COM_PROJECT_MENU_CONTEXT, 0);
        ASSERT_NE(menu, nullptr);
        _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
        ASSERT_EQ(element->ctxAttach, 9);
        EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, 9));
        // The menu can go before the hit is sent, since the element has noted the item's number in
        // ctxAttach and the hit below passes nothing but that number.
        CP_MENU_KILL(menu);
        gDialogs.clear();
        // In the question dialog element 1 is yes and element 3 is no.
        gAnswer = [yes](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, yes ? 1 : 3); };
        _KELD_GUI_COM_PROJECT_CONTEXT_HIT(element, KELD_GUI_COM_PROJECT_CTX_SELECT_ALL);
        EXPECT_TRUE(gDialogs.empty()) << "another item asks nothing";
        _KELD_GUI_COM_PROJECT_CONTEXT_HIT(element, 9);
        // The dialog has been opened, recorded and answered by the time the hit returns, so the
        // question can be compared without pumping.
        EXPECT_EQ(gDialogs, std::vector<std::string>{text(question)});
        if (yes) {
            EXPECT_TRUE(pump([&] { return materialRowsOf(clip) == 0; })) << TEST_FILED_MESSAGES();
        } else {
            // That nothing is sent cannot be waited for, so a fixed time is allowed to pass and
            // the rows are then counted once.
            settle(0.5);
            EXPECT_EQ(materialRowsOf(clip), copies) << "no sends nothing";
        }
    }
    EXPECT_EQ(materialRowsOf(seeded().clips[1]), copies) << "the source clip keeps its own";
    gAnswer = nullptr;
    CP_CORE_HOOK_UNREGISTER(hook);
    // The link in the bin is removed first and the clip record after it, so the list is not left
    // with a row for a clip that is gone.
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, clip), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the clip stayed filed";
    serverDelete(CP_FOURCC("CLIP"), clip);
}

// Opening the selection by kind: a material through the material entry,
// a project in the timeline editor, a timeline in the editor on the
// element's project then shown there, a playlist in a new playlist
// window, a clip in the clip view, a marker in the clip view on its clip
// at its time; the header and other kinds open nothing.
TEST_F(ProjectElement, OpeningBySelectionKind)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t bin = seeded().bins[1], marker = seeded().markers.at(0);
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, marker, KELD_GUI_THING_MARKER, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the marker was never filed";
    uint32_t markerClip = 0, markerTime = 0;
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t kind = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_TYPE, r, &kind);
        // The marker's clip and time are read from its row in the bin. They are what the clip view
        // is expected to be opened with further down.
        if (kind != KELD_GUI_THING_MARKER) continue;
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_MARKER_CLIP, r, &markerClip);
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_MARKER_DATE, r, &markerTime);
    }
    ASSERT_EQ(markerClip, seeded().clips[0]);
    // The time is held as a packed word, while the clip view takes a number of frames. It is
    // converted here in the same terms so that the expected text can be built.
    const SMPTERec tc = SMPTE_FROM_WORD(markerTime);
    const uint32_t frames = SMPTE_TIME2FRAMES(&tc);

    static std::vector<std::string> sOpened;
    static CPWIND *sPlaylistWindow;
    sOpened.clear();
    // The test's own window stands in for a new playlist window. The open handler compares what it
    // is given with this pointer, which proves that the window just made is the one used.
    sPlaylistWindow = window;
    gTimelineChanges.clear();
    // The whole table is saved by value because several of its entries are replaced, and put back
    // at the end in one assignment. The material entry belongs to the other table and is reset by
    // itself.
    const KELDGUI_HANDLERS saved = gKELDGUI_HANDLERS;
    // This handler and those that follow write their arguments as one line of text. A single
    // comparison per case then covers which entries were called, with what, and in which order.
    gKELDGUI_HANDLERS.tleViewOpen = [](uint32_t project, KELDACM_CLIENT_INFO *) {
        sOpened.push_back("editor " + std::to_string(project));
        return int32_t(1);
    };
    gKELDGUI_HANDLERS.plstWindNew = [](CPWIND *host, uint32_t at) -> CPWIND * {
        sOpened.push_back("playlist window " + std::to_string(host != nullptr) + " " + std::to_string(at));
        return sPlaylistWindow;
    };
    gKELDGUI_HANDLERS.plstWindOpen = [](CPWIND *w, uint32_t playlist, uint32_t level) {
        sOpened.push_back("playlist " + std::to_string(w == sPlaylistWindow) + " " + std::to_string(playlist) + " " +
                          std::to_string(level));
        return int32_t(1);
    };
    gKELDGUI_HANDLERS.clipViewExt2 = [](const uint32_t *clips, uint32_t count, KELDACM_CLIENT_INFO *, uint32_t flags,
                                        uint32_t position) {
        sOpened.push_back("clip view " + std::to_string(count ? clips[0] : 0) + " " + std::to_string(count) + " " +
                          std::to_string(flags) + " " + std::to_string(position));
        return int32_t(1);
    };
    gKELDCOM_GUI_HANDLERS.mateView = [](uint32_t material, KELDACM_CLIENT_INFO *) {
        sOpened.push_back("material " + std::to_string(material));
        return int32_t(1);
    };

    const uint32_t project = seeded().project;
    // Each case gives what the handlers should record and, separately, the timeline changes the
    // host window should hear. The clip's list is empty because clips go through the clip view
    // entry that the fixture counts. A marker without a row in the bin opens nothing.
    const struct {
        uint32_t kind, id;
        std::vector<std::string> opened;
        std::vector<std::pair<uint32_t, uint32_t>> timelines;
    } cases[] = {
        {KELD_GUI_THING_BIN, bin, {}, {}},
        {KELD_GUI_THING_MATERIAL, seeded().materials[0], {"material " + std::to_string(seeded().materials[0])}, {}},
        {KELD_GUI_THING_PROJECT, 77, {"editor 77"}, {}},
        {KELD_GUI_THING_TIMELINE, seeded().timeline, {"editor " + std::to_string(project)},
         {{project, seeded().timeline}}},
        {KELD_GUI_THING_PLAYLIST, 55, {"playlist window 0 0", "playlist 1 55 1"}, {}},
        {KELD_GUI_THING_CLIP, seeded().clips[1], {}, {}},
        {KELD_GUI_THING_MARKER, marker,
         {"clip view " + std::to_string(markerClip) + " 1 2 " + std::to_string(frames)}, {}},
        {KELD_GUI_THING_MARKER, 0x7A0999, {}, {}},   // not listed
        {KELD_GUI_THING_CONTAINER, seeded().container, {}, {}},
    };
    for (const auto &c : cases) {
        // The kind is a number made of four characters, the first in the highest byte. Taking it
        // apart byte by byte names the case in a failure message.
        SCOPED_TRACE((std::string{char(c.kind >> 24), char(c.kind >> 16), char(c.kind >> 8), char(c.kind)}));
        sOpened.clear();
        gClipViews.clear();
        gTimelineChanges.clear();
        // The record is zeroed and given just its type and id, so whatever else opening needs,
        // such as the marker's clip, must come from the element.
        KELD_GUI_DROPPED_THING t{};
        t.type = c.kind;
        t.id = c.id;
        _KELD_GUI_COM_PROJECT_OPEN_THINGS(element, {t});
        EXPECT_EQ(sOpened, c.opened);
        EXPECT_EQ(gTimelineChanges, c.timelines);
        const std::map<uint32_t, int> views = c.kind == KELD_GUI_THING_CLIP ? std::map<uint32_t, int>{{c.id, 1}}
                                                                            : std::map<uint32_t, int>{};
        EXPECT_EQ(gClipViews, views);
    }
    gKELDGUI_HANDLERS = saved;
    gKELDCOM_GUI_HANDLERS.mateView = nullptr;
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, marker), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the marker stayed filed";
}

// File > New: with a template on the server, the File menu's item is
// there while the focused list shows a standard bin; the focused element
// takes 3326 and asks for the template (the menu never sends it for
// another kind of bin); unfocused it takes nothing.
TEST_F(ProjectElement, FileNewFromATemplateOnTheFocusedList)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t tmpl = 0x7A0262;
    EXPECT_EQ(KELD_GUI_COM_PROJECT_MENU_NEW_VALID(), KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE());
    ASSERT_TRUE(serverPut(CP_FOURCC("NWFT"), tmpl, "Show", KELD_GUI_THING_PROJECT)) << TEST_FILED_MESSAGES();
    // The record is on the server at once, but the shared list of templates hears of it through
    // the event loop. The menu's answer depends on that list, so the cases have to wait for it.
    ASSERT_TRUE(pump([] { return KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE() != 0; }))
        << "the shared templates never heard of it";
    EXPECT_EQ(gKELD_APPL_GUI.fileNewFor, _KELD_GUI_COM_PROJECT_FILE_NEW_FOR);
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerDialog, 0, 1 | 2 | 0x10, nullptr);
    // The dialog is cancelled, so that asking for the template can be tested without a project
    // being made from it.
    gAnswer = [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELD_COM_TEMPLATE_CANCEL); };

    // Whether the menu offers the item and whether the element takes the message are separate
    // answers. They part at the dynamic bin: it is not offered, yet the focused element takes the
    // message if it comes.
    const struct {
        const char *what;
        uint32_t bin;
        int32_t focus;
        bool possible, taken;
    } cases[] = {
        {"standard bin, list focused", seeded().bins[1], KELD_GUI_COM_PROJECT_E_LIST, true, true},
        {"standard bin, no focus", seeded().bins[1], -1, false, false},
        {"dynamic bin, list focused", seeded().bins[2], KELD_GUI_COM_PROJECT_E_LIST, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, c.bin), 1);
        // The choice answers before the bin's details are there. The menu's answer depends on the
        // bin's type, so the test waits until the details belong to the bin just chosen.
        ASSERT_TRUE(pump([&] { return element->currentInfo.id == c.bin; }));
        // A focus of -1 moves the focus to the host window with element 0, that is, away from the
        // list.
        CP_WIND_SETFOCUS(c.focus < 0 ? window : element->paneWindow, c.focus < 0 ? 0 : c.focus);
        EXPECT_EQ(_KELD_GUI_COM_PROJECT_FILE_NEW_FOR(window), c.possible ? 1 : 0);
        EXPECT_EQ(KELD_GUI_COM_PROJECT_MENU_NEW_VALID(), c.possible ? 1 : 0);
        gDialogs.clear();
        const uint32_t taken = element->paneWindow->hook(element->paneWindow, int16_t(KELD_APPL_WM_FILE_NEW), 0, 0,
                                                         nullptr, 0, element->paneWindow->userData);
        EXPECT_EQ(taken, c.taken ? 1u : 0u);
        EXPECT_EQ(gDialogs, c.taken ? std::vector<std::string>{"template"} : std::vector<std::string>{});
    }
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_FILE_NEW_FOR(nullptr), 0);
    gAnswer = nullptr;
    CP_CORE_HOOK_UNREGISTER(hook);
    serverDelete(CP_FOURCC("NWFT"), tmpl);
    EXPECT_TRUE(pump([] { return KELD_COM_PROJECT_NEW_FROM_TEMPLATE_POSSIBLE() == 0; }));
}

// The tree's order of siblings and its context menu's enable mask.
TEST(ProjectElementTree, OrderOfBinsAndTheEnableMask)
{
    const auto order = [](const KELD_COM_BIN_RECORD &a, const KELD_COM_BIN_RECORD &b) {
        // The comparison promises a sign and not a size, so the result is reduced to -1, 0 or 1
        // before it is checked.
        const int32_t r = KELD_GUI_COM_PROJECT_TREE_COMPARE(a, b);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    };
    // The first two rows guard against ids cut to 16 bits, where 65540 would become 4 and sort
    // before 10. The others show names compared regardless of case, a tie for equal names whatever
    // the type, and the index counting before the name: 2 with \"a\" comes after 1 with \"z\".
    const struct {
        KELD_COM_BIN_RECORD a, b;
        int want;
    } orders[] = {
        {binRecord(10, KELD_BIN_ROOT), binRecord(65540, KELD_BIN_ROOT), -1},   // ids above 65535 keep their order
        {binRecord(65540, KELD_BIN_ROOT), binRecord(10, KELD_BIN_ROOT), 1},
        {binRecord(1, KELD_BIN_STANDARD, 0, "alpha"), binRecord(2, KELD_BIN_STANDARD, 0, "Beta"), -1},
        {binRecord(1, KELD_BIN_STANDARD, 0, "Same"), binRecord(2, KELD_BIN_DYNAMIC, 0, "same"), 0},
        {binRecord(1, KELD_BIN_STANDARD, 2, "a"), binRecord(2, KELD_BIN_STANDARD, 1, "z"), 1},
    };
    for (const auto &c : orders)
        EXPECT_EQ(order(c.a, c.b), c.want) << text(c.a.info.name) << c.a.info.id << " " << text(c.b.info.name) << c.b.info.id;

    constexpr uint32_t Ed = KELD_GUI_COM_PROJECT_TREE_M_EDIT, New = KELD_GUI_COM_PROJECT_TREE_M_NEW_BIN,
                       Send = KELD_GUI_COM_PROJECT_TREE_M_SEND, Del = KELD_GUI_COM_PROJECT_TREE_M_DELETE,
                       File = KELD_GUI_COM_PROJECT_TREE_M_FILING;
    // Read against the first row, a fixed bin loses Ed, an undeletable one Del, one with children
    // Del, one without sub-bins New, and one not yet loaded Send and Del. A root offers Ed and
    // New. A smart bin keeps New in spite of the access bit that takes it from a standard bin.
    const struct {
        uint32_t type, access;
        bool children, loaded;
        uint32_t want;
    } masks[] = {
        {KELD_BIN_STANDARD, 0, false, true, Ed | New | Send | Del | File},
        {KELD_BIN_STANDARD, KELDACM_BIN_ACCESS_FIXED, false, true, New | Send | Del | File},
        {KELD_BIN_STANDARD, KELDACM_BIN_ACCESS_NOT_DELETABLE, false, true, Ed | New | Send | File},
        {KELD_BIN_STANDARD, 0, true, true, Ed | New | Send | File},
        {KELD_BIN_STANDARD, KELDACM_BIN_ACCESS_NO_SUB_BINS, false, true, Ed | Send | Del | File},
        {KELD_BIN_ROOT, 0, true, true, Ed | New},
        {KELD_BIN_QUERY_FORM, 0, false, true, Ed | Del},
        {KELD_BIN_QUERY_FORM, 0, false, false, Ed},
        {KELD_BIN_SMART, KELDACM_BIN_ACCESS_NO_SUB_BINS, false, false, Ed | New},
        {KELD_BIN_STANDARD, 0, false, false, Ed | New | File},
    };
    for (const auto &c : masks) {
        const KELD_COM_BIN_RECORD r = binRecord(40, c.type, 0, "", c.access);
        EXPECT_EQ(KELD_GUI_COM_PROJECT_TREE_ENABLE_MASK(&r, c.children, c.loaded), c.want)
            << std::hex << c.type << " access " << c.access << " children " << c.children << " loaded " << c.loaded;
    }
    // A record with id 0 stands for no bin and gets an empty mask, just as a null record does.
    const KELD_COM_BIN_RECORD none = binRecord(0, KELD_BIN_STANDARD);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_TREE_ENABLE_MASK(&none, 0, 1), 0u);
    EXPECT_EQ(KELD_GUI_COM_PROJECT_TREE_ENABLE_MASK(nullptr, 0, 1), 0u);
}

// The bins tree of an element on the seeded project, driven by clicks,
// its reorder drops and its context menu.
struct ProjectTree : ProjectElement {
    N_TV *tree() { return static_cast<N_TV *>(element->tree); }
    void makeTree()
    {
        ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_TREE));
        ASSERT_NE(tree(), nullptr);
        // Two things are waited for: the records of the seeded bins, 5 at least, and a first row.
        // One row is enough because the root starts closed and hides its children.
        ASSERT_TRUE(pump([&] { return element->treeBins.size() >= 5 && tree()->rowTotal >= 1; }))
            << "the seeded bins never came";
    }
    N_TV_ITEM *item(uint32_t bin) { return _KELD_GUI_COM_PROJECT_TREE_FIND(element, bin); }
    std::vector<std::string> childNames(uint32_t bin)
    {
        // Follows the sibling links, so the names come in the tree's order whether or not the rows
        // are shown. The item's userWord is its bin's id and leads to the record in treeBins. An
        // unknown bin gives an empty list.
        std::vector<std::string> out;
        N_TV_ITEM *parent = item(bin);
        for (N_TV_ITEM *i = parent ? parent->child : nullptr; i; i = i->next)
            out.push_back(text(element->treeBins[i->userWord].info.name));
        return out;
    }
    // A click on a tree row: on its name, or on its open button.
    void clickTreeRow(uint32_t bin, bool button = false, int times = 1)
    {
        N_TV *t = tree();
        N_TV_ITEM *i = item(bin);
        ASSERT_NE(i, nullptr);
        // An item inside a closed parent has no row among those shown, and a click would land
        // elsewhere. Callers open the parent first.
        ASSERT_LT(i->row, t->rowTotal) << "not shown";
        const N_RV &rv = t->rv;
        // Counts from the first visible row, so it also holds in a scrolled tree: row 3 with row 1
        // on top lies two row heights down, plus 6 pixels.
        const int16_t v = int16_t(rv.rowsRect.top + (i->row - rv.firstVisible) * rv.rowHeight + 6);
        // The open button is hit 4 pixels from the left edge. The name begins further right with
        // each level: at level 1 the click falls three indents and 12 pixels in.
        const int16_t h = int16_t(rv.rowsRect.left + (button ? 4 : (i->level + 2) * t->indent + 12));
        CP_POINT g{};
        const CP_POINT p{v, h};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(t->window->view, &p, &g);
        PLAT_HL_TICKS(40);
        for (int k = 0; k < times; k++) PLAT_HL_CLICK(g.v, g.h, 1, 0);
        settle(0.1);
    }
    // The tree's own drop of a dragged row onto another (its reorder).
    void dropOnto(uint32_t bin, uint32_t target)
    {
        N_TV *t = tree();
        N_TV_ITEM *from = item(bin), *to = item(target);
        ASSERT_TRUE(from && to);
        // Hands the tree's window the message for a moved row, with the source row in one argument
        // and the target row in another. Since rows are passed and not bins, both items have to be
        // visible.
        t->window->hook(t->window, CP_WM_RVMOVED, int16_t(from->row), 1, nullptr, to->row, t);
    }
    uint32_t parentOnServer(uint32_t bin)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("PBIN"), content(), bin, NTM_CURS_F_RAW);
        // Stays as it is when the bin's record no longer exists, so the tests use 0xFFFFFFFF to
        // check that a bin has been deleted. It differs from any parent compared here.
        uint32_t parent = 0xFFFFFFFF;
        if (c && NTM_CURS_RECORD_COUNT(c, 0) == 1) parent = _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("PBIN"), 0);
        if (c) NTM_CURS_DISPOSE(&c);
        return parent;
    }
    // The context menu set up on the selected item; the enable state of a custom entry.
    CPMENU *menu = nullptr;
    void offerMenu()
    {
        // The menu is made at the first offer and used again for the following ones. TearDown
        // kills it, so a test must not do so itself.
        if (!menu) menu = CP_MENU_NEW(N_TV_CTX_MENU, nullptr);
        ASSERT_NE(menu, nullptr);
        N_TV *t = tree();
        t->window->hook(t->window, CP_WM_CTXOFFER, 0, 1, nullptr, reinterpret_cast<uintptr_t>(menu), t);
    }
    // Custom entries follow after the first eight places of the table, so index 0 is found at
    // place 8. The table is filled when the menu is offered, hence offerMenu() has to come first.
    int16_t customEntry(uint16_t index) { return int16_t(tree()->ctxEntries[8 + index]); }
    void choose(uint16_t index)
    {
        N_TV *t = tree();
        t->window->hook(t->window, CP_WM_CTXCHOSEN, customEntry(index), 1, nullptr, 0, t);
    }
    size_t projectWindows()
    {
        size_t n = 0;
        for (CPWIND *w = gWINDLIST; w; w = w->next) n += _KELD_GUI_COM_PROJECT_WIND_OF(w) != nullptr;
        return n;
    }
    void TearDown() override
    {
        if (menu) CP_MENU_KILL(menu);
        for (CPWIND *w = gWINDLIST; w;) {
            // The next window is read before this one is killed, since the link would be gone with
            // it. The project windows are closed ahead of the fixture's own clean-up, which takes
            // down what they rest on.
            CPWIND *next = w->next;
            if (_KELD_GUI_COM_PROJECT_WIND_OF(w)) CP_WIND_KILL(w);
            w = next;
        }
        ProjectElement::TearDown();
    }
};

// The question the next alert asks, and its answer.
std::string gAsked;
// The dialog element the next question is answered with: 1 for yes, 3 for no.
int16_t gAnswerItem;
void answerQuestion(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    if (!d || d->hook != _CP_STDDLG_ALERT_HOOK) return;
    uint8_t t[256];
    // Reads the question from the alert's text field, so what is compared is the text as the user
    // sees it. It is stored before the hit, which may close the dialog.
    N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->field, t);
    gAsked = text(t);
    CP_WIND_HIT_ELEMENT(d, gAnswerItem);
}

// The tree mirrors the server's bins: two bins of one index sort by name
// ignoring case; a click makes a bin current; a bin dropped onto another
// moves on the server and then in the tree, unless it is fixed or the
// target takes no sub-bins; deleting asks with the bin's path and goes on
// yes only; a double click on the root opens nothing, on a bin a project
// window selecting it.
TEST_F(ProjectTree, TheTreeFollowsTheServerAndTheUser)
{
    ASSERT_NO_FATAL_FAILURE(makeTree());
    const GUI_TEST_SEED &s = seeded();
    ASSERT_EQ(tree()->firstRoot, item(s.bins[0])) << "the root bin at the roots";
    EXPECT_EQ(tree()->firstRoot->next, nullptr);
    // The root has to be opened before its children can be clicked, since clickTreeRow() insists
    // on a visible row.
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(s.bins[0], true));
    EXPECT_EQ(item(s.bins[0])->open, 1) << "the root opened by its button";
    const uint32_t alpha = bin(s.project, s.bins[0], KELD_BIN_STANDARD, "alpha");
    const uint32_t beta = bin(s.project, s.bins[0], KELD_BIN_STANDARD, "Beta");
    ASSERT_TRUE(alpha && beta);
    ASSERT_TRUE(pump([&] { return item(alpha) && item(beta); })) << "the new bins never came";
    // The items exist as soon as their ids are found; this pause lets the remaining messages
    // settle before the order of the children is compared.
    settle(0.2);
    EXPECT_EQ(childNames(s.bins[0]), (std::vector<std::string>{"alpha", "Beta", "bin1", "bin2", "bin3", "bin4"}));

    ASSERT_NO_FATAL_FAILURE(clickTreeRow(beta));
    EXPECT_TRUE(pump([&] { return element->currentBin == beta; })) << "the click chose no bin";

    // The drop itself just requests the move. The tree follows once the change has come back from
    // the server, so the new parent is waited for and then read on the server too.
    ASSERT_NO_FATAL_FAILURE(dropOnto(beta, alpha));
    EXPECT_TRUE(pump([&] { return item(beta) && item(beta)->parent == item(alpha); })) << "the moved bin stayed";
    EXPECT_EQ(parentOnServer(beta), alpha);
    // Refused before anything is written: a target without sub-bins, a fixed bin.
    element->treeBins[alpha].info.access = KELDACM_BIN_ACCESS_NO_SUB_BINS;
    ASSERT_NO_FATAL_FAILURE(dropOnto(s.bins[1], alpha));
    // Only the element's own copy of the record is changed, the server's access word stays 0. The
    // refusal must therefore come from the element's check, as the server would have allowed the
    // move.
    element->treeBins[beta].info.access = KELDACM_BIN_ACCESS_FIXED;
    ASSERT_NO_FATAL_FAILURE(dropOnto(beta, s.bins[0]));
    // Both refused drops are given time to do harm, and then the server and the tree are compared,
    // for either could have moved without the other.
    settle(0.5);
    EXPECT_EQ(parentOnServer(s.bins[1]), s.bins[0]);
    EXPECT_EQ(parentOnServer(beta), alpha);
    EXPECT_EQ(item(s.bins[1])->parent, item(s.bins[0]));
    EXPECT_EQ(item(beta)->parent, item(alpha));
    element->treeBins[alpha].info.access = element->treeBins[beta].info.access = 0;

    // Delete from the context menu: asked with the path, no keeps the bin.
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(alpha, true));
    // Beta now lies below alpha, so alpha was opened first to give it a row. The click selects it,
    // and the menu is set up for the selected item.
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(beta));
    ASSERT_EQ(N_TV_GET_SELECTED(tree()), item(beta));
    ASSERT_NO_FATAL_FAILURE(offerMenu());
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, customEntry(KELD_GUI_COM_PROJECT_TREE_DELETE)));
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerQuestion, 0, 1 | 2 | 0x10, nullptr);
    gAnswerItem = 3;   // no
    choose(KELD_GUI_COM_PROJECT_TREE_DELETE);
    // The question gives the path from the root down to the bin, joined with backslashes, after an
    // empty line made of two carriage returns.
    EXPECT_EQ(gAsked, "Delete this bin?\r\rSeeded\\alpha\\Beta");
    settle(0.5);
    EXPECT_EQ(parentOnServer(beta), alpha) << "no deletes nothing";
    gAnswerItem = 1;
    choose(KELD_GUI_COM_PROJECT_TREE_DELETE);
    CP_CORE_HOOK_UNREGISTER(hook);
    EXPECT_TRUE(pump([&] { return !item(beta); })) << "yes deletes the bin";
    EXPECT_EQ(parentOnServer(beta), 0xFFFFFFFFu);
    // Beta was clicked and hence current when it went. The element falls back to 0, no bin, and
    // does not move on to a neighbour.
    EXPECT_EQ(element->currentBin, 0u) << "the deleted bin was the current one";

    // Edit from the context menu: the bin dialog's new name is written.
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(alpha));
    ASSERT_NO_FATAL_FAILURE(offerMenu());
    EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(menu, int16_t(tree()->ctxEntries[7]))) << "edit";
    // A hook for this one dialog, without captures. The dialog is recognised by its hook or by its
    // savedHook, since it may stand in either, and other dialogs are passed over.
    const uint32_t editing = CP_CORE_HOOK_REGISTER(
        [](uint32_t) {
            CPWIND *d = CP_WIND_GET_TOP_DIALOG();
            if (!d || (d->hook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK && d->savedHook != _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK))
                return;
            N_TN_SETTEXT(N_TN_OF(_CP_ELEMENT_GET(d, KELD_COM_BIN_EDIT_NAME)), TEST_PSTR("Gamma"));
            CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
        },
        0, 1 | 2 | 0x10, nullptr);
    // Place 7 of the table is the edit entry. The call comes back after the dialog has been
    // closed, so the hook can be dropped right after it.
    tree()->window->hook(tree()->window, CP_WM_CTXCHOSEN, int16_t(tree()->ctxEntries[7]), 1, nullptr, 0, tree());
    CP_CORE_HOOK_UNREGISTER(editing);
    EXPECT_TRUE(pump([&] { return text(element->treeBins[alpha].info.name) == "Gamma"; })) << "the new name never came";

    // Double clicks: the root and a form bin open nothing, alpha a window of its own on it.
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(s.bins[0], false, 2));
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(s.bins[4], false, 2));
    EXPECT_EQ(projectWindows(), 0u);
    ASSERT_NO_FATAL_FAILURE(clickTreeRow(alpha, false, 2));
    ASSERT_EQ(projectWindows(), 1u);
    KELD_GUI_COM_PROJECT_ELEMENT *opened = nullptr;
    // Walks the window list to the first project window. The count of 1 checked above makes it
    // certain that this is the one the double click opened.
    for (CPWIND *w = gWINDLIST; w && !opened; w = w->next)
        if (KELD_GUI_COM_PROJECT_WIND *pw = _KELD_GUI_COM_PROJECT_WIND_OF(w)) opened = pw->element;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->currentBin, alpha);

    ASSERT_EQ(KELD_COM_PROJECT_BIN_DELETE(element->object, alpha, 1), 1);
    EXPECT_TRUE(pump([&] { return !item(alpha) && parentOnServer(alpha) == 0xFFFFFFFFu; })) << "alpha stayed";
}

// A bin whose parent is not in the tree sits among the roots; a changed
// record takes the item with it; a removed bin's item goes with its children.
TEST_F(ProjectTree, BinsWithoutTheirParentSitAtTheRoots)
{
    ASSERT_NO_FATAL_FAILURE(makeTree());
    KELD_COM_BIN_RECORD orphan = binRecord(900001, KELD_BIN_STANDARD, 0, "orphan");
    // No bin 900000 is in the tree, which is what makes this one an orphan. These records are put
    // into the tree alone and never written to the server, so there is nothing to clean up there.
    orphan.info.parent = 900000;
    _KELD_GUI_COM_PROJECT_TREE_BIN_ADDED(element, &orphan);
    KELD_COM_BIN_RECORD child = binRecord(900002, KELD_BIN_STANDARD, 0, "child");
    child.info.parent = orphan.info.id;
    _KELD_GUI_COM_PROJECT_TREE_BIN_ADDED(element, &child);
    ASSERT_NE(item(orphan.info.id), nullptr);
    EXPECT_EQ(item(orphan.info.id)->parent, nullptr);
    EXPECT_EQ(item(child.info.id)->parent, item(orphan.info.id));
    STR_C2P("renamed", child.info.name);
    _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED(element, &child);
    EXPECT_EQ(text(element->treeBins[child.info.id].info.name), "renamed");
    // Removing the parent must take the child along, both the item and its copy in treeBins. The
    // child is not removed by a call of its own.
    _KELD_GUI_COM_PROJECT_TREE_BIN_REMOVED(element, orphan.info.id);
    EXPECT_EQ(item(orphan.info.id), nullptr);
    EXPECT_EQ(item(child.info.id), nullptr);
    EXPECT_EQ(element->treeBins.count(child.info.id), 0u) << "the copies freed with the items";
}

// The search text as the name filter takes it.
TEST(ProjectElementToolbar, TheSearchTextIsCleaned)
{
    // Tabs, line ends and other characters outside printable ASCII are dropped wherever they
    // stand. Blanks go at the end but stay in front. In the case of a blank between two tabs the
    // tabs go first, which leaves a trailing blank, and so nothing.
    const struct {
        const char *typed, *want;
    } cases[] = {{"cl\tip", "clip"}, {"a\rb\nc", "abc"}, {"name  ", "name"}, {"  lead", "  lead"},
                 {"\x01x\x7f\xe9y", "xy"}, {"\t \t", ""}, {"", ""}};
    for (const auto &c : cases) {
        uint8_t t[256];
        STR_C2P(c.typed, t);
        // Works in place on the length-prefixed buffer. The text can only become shorter, so the
        // buffer always suffices.
        KELD_GUI_COM_PROJECT_SEARCH_CLEAN(t);
        EXPECT_EQ(text(t), c.want) << c.typed;
    }
}

struct ProjectToolbar : ProjectElement {
    CPWIND *bar() { return element->toolbarWindow; }
    bool enabled(uint16_t index)
    {
        // A button that does not exist counts as disabled. The function therefore suits both the
        // buttons expected on and those expected off, but a false does not say which of the two it
        // was.
        CPELEMENT *el = CP_ELEMENT_FIND_BY_INDEX(bar()->elements, index);
        return el && CP_ELEMENT_GETSTATE(bar(), index) != 0;
    }
    void search(const std::string &s)
    {
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(bar()->elements, KELD_GUI_COM_PROJECT_T_SEARCH));
        ASSERT_NE(tn, nullptr);
        uint8_t t[256];
        // The limit of 255 is the most that one length byte can tell, and with it the buffer of
        // 256 is just filled.
        STR_SET_TEXT(t, s, 255);
        N_TN_SETTEXT(tn, t);
        CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, 1);
    }
    std::string searchText()
    {
        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(bar()->elements, KELD_GUI_COM_PROJECT_T_SEARCH));
        uint8_t t[256] = {0};
        if (tn) N_TN_GETTEXT(tn, t);
        return text(t);
    }
    std::string nameOf(uint32_t row)
    {
        uint8_t t[256] = {0};
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_NAME, row, t);
        return text(t);
    }
    void uncheck(uint16_t box, int32_t value)
    {
        // The value is set first and the hit reported second, as a click would have it: the
        // toolbar's hook finds the new state in the box. With value 1 the same helper checks the
        // box again.
        CP_ELEMENT_SETVAL(bar(), box, value);
        bar()->hook(bar(), CP_WM_HIT, 0, int16_t(box), nullptr, 0, bar()->userData);
    }
};

// The toolbar on the seeded standard bin: its buttons follow the
// selection (markers stay off); a search text with a tab filters by the
// text without it and an emptied field removes the filter; an unchecked
// filter box sets its filter and turns red, checked again it is gone; the
// send groups hold the selected ids by kind.
TEST_F(ProjectToolbar, SearchAndFiltersOfTheToolbar)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_TOOLBAR));
    ASSERT_NE(bar(), nullptr);
    // Before a bin is chosen these are off, the search field among them, because there is nothing
    // yet to act on or to filter.
    for (uint16_t i : {KELD_GUI_COM_PROJECT_T_SEND, KELD_GUI_COM_PROJECT_T_VIEW, KELD_GUI_COM_PROJECT_T_DISPATTR,
                       KELD_GUI_COM_PROJECT_T_MARKERS, KELD_GUI_COM_PROJECT_T_SEARCH})
        EXPECT_FALSE(enabled(i)) << i;
    EXPECT_EQ(CP_ELEMENT_GETVAL(bar(), KELD_GUI_COM_PROJECT_T_PLACEHOLDERS), 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(bar(), KELD_GUI_COM_PROJECT_T_SUBCLIPS), 1);
    // Laid out: button 1 at 18, 16 from the toolbar's corner, the separators 10 and 46 down.
    CP_RECT pane{};
    ASSERT_TRUE(CP_PANE_GET_POS(element->toolbarPane, &pane));
    // Top, left and bottom are measured from the pane's corner, but the right edge from the pane's
    // right side. The -5 below thus means 5 pixels short of it, whatever the width.
    const auto at = [&](uint16_t i) {
        const CP_RECT r = CP_ELEMENT_FIND_BY_INDEX(bar()->elements, i)->rect;
        return std::vector<int>{r.top - pane.top, r.left - pane.left, r.bottom - pane.top, r.right - pane.right};
    };
    EXPECT_EQ(at(KELD_GUI_COM_PROJECT_T_SEND)[0], 16);
    EXPECT_EQ(at(KELD_GUI_COM_PROJECT_T_SEND)[1], 18);
    EXPECT_EQ(at(KELD_GUI_COM_PROJECT_T_SEPARATOR_SEARCH), (std::vector<int>{10, 10, 12, -5}));
    EXPECT_EQ(at(KELD_GUI_COM_PROJECT_T_SEPARATOR_SHOW), (std::vector<int>{46, 10, 48, -5}));
    const GUI_TEST_SEED &s = seeded();
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[1]), 1);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == s.clips.size(); })) << "the items never came";
    EXPECT_TRUE(enabled(KELD_GUI_COM_PROJECT_T_SEARCH)) << "a bin is shown: the filters work";

    N_RV_SELECT_ITEM(element->rv, 0);
    settle(0.1);
    EXPECT_TRUE(enabled(KELD_GUI_COM_PROJECT_T_SEND));
    EXPECT_TRUE(enabled(KELD_GUI_COM_PROJECT_T_VIEW));
    EXPECT_TRUE(enabled(KELD_GUI_COM_PROJECT_T_DISPATTR));
    EXPECT_FALSE(enabled(KELD_GUI_COM_PROJECT_T_MARKERS));
    N_RV_SET_SELECTED(element->rv, 1, 1, 0);
    const auto groups = KELD_GUI_COM_PROJECT_SEND_GROUPS(element);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, KELD_GUI_THING_CLIP);
    // Compared as sets, because the ids within a group come in the order of the rows and the sort
    // is not what is tested here.
    EXPECT_EQ(std::set<uint32_t>(groups[0].second.begin(), groups[0].second.end()),
              std::set<uint32_t>(s.clips.begin(), s.clips.end()));

    const std::string first = nameOf(0), second = nameOf(1);
    ASSERT_NE(first, second);
    // A tab is planted in the middle of the first clip's name. The filter can match only if the
    // tab is taken out before the text is used.
    const std::string typed = first.substr(0, first.size() / 2) + "\t" + first.substr(first.size() / 2);
    ASSERT_NO_FATAL_FAILURE(search(typed));
    // The cleaned text is also put back into the field, so the user sees what is being searched
    // for.
    EXPECT_EQ(searchText(), first);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 1; })) << "the name filter kept both";
    EXPECT_EQ(nameOf(0), first);
    ASSERT_NO_FATAL_FAILURE(search(""));
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the emptied field kept its filter";

    CPELEMENT *box = CP_ELEMENT_FIND_BY_INDEX(bar()->elements, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS);
    ASSERT_NE(box, nullptr);
    ASSERT_NO_FATAL_FAILURE(uncheck(KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, 0));
    EXPECT_TRUE(pump([&] { return box->textColour.red == 49152; })) << "the acting filter's box is not red";
    // The filter is at work, as the red box shows, yet the count stays at 2. The colour is thus
    // the one sign of it on this data.
    EXPECT_EQ(element->rv->rowCount, 2u) << "no seeded clip is a placeholder";
    ASSERT_NO_FATAL_FAILURE(uncheck(KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, 1));
    EXPECT_TRUE(pump([&] { return box->textColour.red == 0; })) << "the box stayed red";
}

// The answers of the next dialogs, one step each, taken in order.
std::vector<std::function<void(CPWIND *)>> gDialogSteps;
// Index of the step that comes next. Tests set it to 0 before they fill the list, and compare it
// with the number of steps at the end to see that each was used.
size_t gDialogStep;
void dialogStep(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    // The index is raised before the step runs. A step that finds another dialog than its own
    // lowers it again and so gets a second try on a later idle pass.
    if (d && gDialogStep < gDialogSteps.size()) gDialogSteps[gDialogStep++](d);
}

// The project-items list on the seeded project: inserted clips become
// rows with their order, duration, slug (the clip's name while empty),
// channel and name; a slug and a channel edited through their dialogs are
// written; the drag holds a 'prit' and a 'clip' record per row; the
// delete button removes the rows on the server.
TEST_F(ProjectElement, TheProjectItemsListEditsDragsAndDeletes)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_PRITS));
    ASSERT_NE(element->pritRv, nullptr);
    const GUI_TEST_SEED &s = seeded();
    ASSERT_NE(KELD_COM_PROJECT_PRIT_INSERT(element->object, s.clips.data(), uint32_t(s.clips.size()), 0), 0);
    const auto cell = [&](uint32_t row, uint16_t column) {
        uint8_t t[256];
        KELD_GUI_COM_PROJECT_PRIT_CELL(element, row, column, t);
        return text(t);
    };
    // The rows come before the clips' names do. Waiting for the first name as well keeps the
    // comparison of slug and name below from matching two empty texts.
    ASSERT_TRUE(pump([&] { return element->pritRv->rowCount == s.clips.size() && !cell(0, 4).empty(); }))
        << "the project items never came";
    EXPECT_EQ(cell(0, 2), cell(0, 4)) << "no slug: the clip's name";
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_NE(cell(0, 0), cell(1, 0)) << "order numbers";

    const uint32_t hook = CP_CORE_HOOK_REGISTER(dialogStep, 0, 1 | 2 | 0x10, nullptr);
    gDialogStep = 0;
    gDialogSteps = {[](CPWIND *d) {
                        if (d->hook != _CP_STDDLG_ASK_STRING_HOOK) return void(gDialogStep--);
                        N_TN_SETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 4)), TEST_PSTR("Top story"));
                        CP_WIND_HIT_ELEMENT(d, 1);
                    },
                    [](CPWIND *d) {
                        if (d->hook != _KELD_GUI_COM_PROJECT_CHAN_DIALOG_HOOK) return void(gDialogStep--);
                        N_TN *tn = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(d->elements, 6));
                        ASSERT_NE(tn, nullptr);
                        N_TN_SETTEXT(tn, TEST_PSTR("3"));
                        // The typed channel is reported as changed before the dialog is confirmed,
                        // as leaving the field would do.
                        CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, 1);
                        CP_WIND_HIT_ELEMENT(d, 1);
                    }};
    _KELD_GUI_COM_PROJECT_PRIT_EDIT(element, 0, 2);
    EXPECT_TRUE(pump([&] { return cell(0, 2) == "Top story"; })) << "the slug was not written";
    _KELD_GUI_COM_PROJECT_PRIT_EDIT(element, 0, 3);
    // The field was given a bare 3 and the cell shows it as an ordinal, so this checks the
    // formatting along with the writing.
    EXPECT_TRUE(pump([&] { return cell(0, 3) == "3rd"; })) << "the channel was not written";
    CP_CORE_HOOK_UNREGISTER(hook);
    // Two dialogs, two steps: a step that ran twice or not at all would leave another number.
    EXPECT_EQ(gDialogStep, 2u);

    N_RV_SELECT_ITEM(element->pritRv, 0);
    // One row yields two records, first the project item and then its clip, so a target can take
    // whichever of the two it understands. The first carries the slug as its name, the second the
    // clip's name.
    const std::vector<KELD_GUI_DROPPED_THING> drag = KELD_GUI_COM_PROJECT_PRIT_DRAG_LIST(element);
    ASSERT_EQ(drag.size(), 2u);
    EXPECT_EQ(drag[0].type, KELD_GUI_THING_PROJECT_ITEM);
    EXPECT_NE(drag[0].id, 0u);
    EXPECT_EQ(drag[0].owner, s.project);
    EXPECT_EQ(drag[0].extra, 0u);
    EXPECT_EQ(text(drag[0].name), "Top story");
    EXPECT_EQ(drag[1].type, KELD_GUI_THING_CLIP);
    EXPECT_NE(std::find(s.clips.begin(), s.clips.end(), drag[1].id), s.clips.end());
    EXPECT_EQ(text(drag[1].name), cell(0, 4));

    N_RV_SELECT_ALL(element->pritRv, 0);
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_PRIT_HIT(element, KELD_GUI_COM_PROJECT_E_PRIT_DELETE), 1);
    EXPECT_TRUE(pump([&] { return element->pritRv->rowCount == 0; })) << "the rows stayed on the server";
}

// A registered AV monitor that records what the element asks of it.
struct FakeMonitor {
    // Static members, since the handlers are plain function pointers and have no object to write
    // to. They outlive a single test, which is why install() resets them.
    static inline std::vector<std::string> titles;
    static inline int made = 0, killed = 0;
    static inline CPT now;
    // The clock source handed to the delays. Time stands still unless a test moves now, so the
    // delays run out exactly when the test wants it and not when the machine is slow.
    static uint32_t clock(CPT *out, uint8_t, uint32_t, uintptr_t)
    {
        *out = now;
        return 0;
    }
    static void install()
    {
        titles.clear();
        made = killed = 0;
        KELDGUI_HANDLERS h{};
        h.avMonitorNew = [](CPWIND *, uint16_t element, KELDACM_CLIENT_INFO *, uint32_t options) -> uint32_t {
            made++;
            // Succeeds only for the element's monitor place and with all the bits of 0x16 set in
            // the options. Anything else gets 0, no monitor, so wrong arguments show up as a
            // missing one.
            return element == KELD_GUI_COM_PROJECT_E_MONITOR && (options & 0x16) == 0x16 ? 77u : 0u;
        };
        // Counts kills of its own monitor number and ignores others, so the final 1 also proves
        // that the right one was passed.
        h.avMonitorKill = [](uint32_t monitor) { killed += monitor == 77; };
        h.avMonitorGetDestination = [](uint32_t, uint8_t *) -> uint32_t { return 0; };
        h.avMonitorSetTitle = [](uint32_t, const uint8_t *t) { titles.push_back(text(t)); };
        KELDGUI_HANDLERS_REGISTER(&h);
    }
    static void remove()
    {
        // Only the entries that install() filled are emptied, so other tests of the process make
        // their elements without a monitor.
        gKELDGUI_HANDLERS.avMonitorNew = nullptr;
        gKELDGUI_HANDLERS.avMonitorKill = nullptr;
        gKELDGUI_HANDLERS.avMonitorGetDestination = nullptr;
        gKELDGUI_HANDLERS.avMonitorSetTitle = nullptr;
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    }
};

struct ProjectMonitor : ProjectElement {
    void SetUp() override
    {
        // The monitor has to be registered before an element is made, because the element asks for
        // it while it is being built.
        FakeMonitor::install();
        ProjectElement::SetUp();
    }
    void TearDown() override
    {
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        // The element is removed in here and kills its monitor through the handler, so the
        // handlers are taken away after this and not before.
        ProjectElement::TearDown();
        FakeMonitor::remove();
    }
};

// With a registered monitor the element makes it shown; a clip selected
// and another within 3 seconds (the delays' clock injected) cue only the
// second, titled by its name; a browser ready for a clip with trim-in 0
// sends no locate, with a trim-in the 10-frame delay to it starts; hidden,
// the monitor's title is emptied and nothing stays pending.
TEST_F(ProjectMonitor, TheMonitorCuesTheClipTheSelectionRestsOn)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_MONITOR | KELD_GUI_COM_PROJECT_O_TOOLBAR));
    ASSERT_EQ(element->monitor, 77u);
    uint8_t shown = 0;
    ASSERT_TRUE(KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(element, KELD_GUI_COM_PROJECT_P_MONITOR, &shown));
    EXPECT_EQ(shown, 1);
    const GUI_TEST_SEED &s = seeded();
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[1]), 1);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == s.clips.size(); })) << "the items never came";
    const auto nameOf = [&](uint32_t row) {
        uint8_t t[256] = {0};
        KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_NAME, row, t);
        return text(t);
    };
    FakeMonitor::now = CPT{10, 0, 0, 0, 150000};
    CP_ASYNC_CLOCK_SET_SOURCE(FakeMonitor::clock, 0);
    // Each selection reaches the monitor before the clock moves on: its
    // delay counts from the time it is cued at.
    N_RV_SELECT_ITEM(element->rv, 0);
    ASSERT_TRUE(pump([&] { return element->monitorClip != 0 && element->cueDelay; })) << "the first clip was not taken";
    const uint32_t first = element->monitorClip;
    // The clock counts 25 frames to the second, so the second clip is chosen one second after the
    // first.
    CPT_ADD_FRAMES(&FakeMonitor::now, 25);
    const std::string second = nameOf(1);   // the list may sort again as later echoes arrive
    N_RV_SELECT_ITEM(element->rv, 1);
    ASSERT_TRUE(pump([&] { return element->monitorClip != first && element->cueDelay; })) << "the second clip was not taken";
    EXPECT_EQ(FakeMonitor::titles, (std::vector<std::string>{"", ""})) << "nothing cued within the delay";
    // That makes 25 + 51 = 76 frames since the first choice, just over 3 seconds, but 51 since the
    // second. A delay left over from the first clip would fire now, and the titles show that it
    // does not.
    CPT_ADD_FRAMES(&FakeMonitor::now, 2 * 25 + 1);
    settle(0.2);
    EXPECT_EQ(FakeMonitor::titles, (std::vector<std::string>{"", ""})) << "3 s after the first: not yet";
    // Now 51 + 25 = 76 frames have gone by since the second choice, which is past its 3 seconds,
    // so the title may come.
    CPT_ADD_FRAMES(&FakeMonitor::now, 25);
    EXPECT_TRUE(pump([] { return FakeMonitor::titles.size() == 3; }, 5)) << "the second clip was never cued";
    EXPECT_EQ(FakeMonitor::titles.back(), second);
    EXPECT_EQ(element->cueDelay, nullptr);

    const uint32_t player = 4242;
    element->trimIn = 0;
    // The browser's answer is played by hand, with the element's id as the last argument. The
    // trim-in is written into the element just before, since the hook decides by it whether a
    // locate is needed.
    _KELD_GUI_COM_PROJECT_BROWSER_HOOK(nullptr, 1, &player, element->id);
    EXPECT_EQ(element->browserPlayer, player);
    EXPECT_EQ(element->trimDelay, nullptr) << "trim-in 0: no locate";
    element->trimIn = 50;
    _KELD_GUI_COM_PROJECT_BROWSER_HOOK(nullptr, 1, &player, element->id);
    EXPECT_NE(element->trimDelay, nullptr) << "the trim-in delay";

    shown = 0;
    KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(element, KELD_GUI_COM_PROJECT_P_MONITOR, &shown);
    EXPECT_EQ(FakeMonitor::titles.back(), "");
    EXPECT_EQ(element->trimDelay, nullptr);
    EXPECT_EQ(element->cueDelay, nullptr);
    // Removed here and not left to TearDown, so that the kill can still be counted. TearDown then
    // finds a null pointer.
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
    EXPECT_EQ(FakeMonitor::killed, 1);
}

// The smart-bin pane gets the filter pane once, for the first bin shown;
// it goes with the element.
TEST_F(ProjectElement, TheSmartBinPaneTakesTheFilterPaneOnce)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_SBIN));
    ASSERT_NE(element->sbinPane, nullptr);
    EXPECT_EQ(element->sbinFilter, nullptr) << "no bin shown yet";
    const GUI_TEST_SEED &s = seeded();
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[3]), 1);
    ASSERT_TRUE(pump([&] { return element->sbinFilter && element->sbinFilter->added; })) << "the filter pane never came";
    KELDCOM_SBIN_GUI_EDITOR *first = element->sbinFilter;
    EXPECT_EQ(first->bin, s.bins[3]);
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[1]), 1);
    // Time for a second pane to be built, if the change of bin were to cause that. The pointer
    // compared next would then differ.
    settle(0.3);
    EXPECT_EQ(element->sbinFilter, first) << "made once";
}

/* ---- Edit commands, removal and preferences ------------------------------------------------- */

// What the remove question offers, by the selection's items, the bin and
// the user's rights.
TEST(ProjectElementRemoveFlags, ItemsRightsAndTheBinDecide)
{
    using I = KELD_GUI_COM_PROJECT_REMOVE_ITEM;
    constexpr uint32_t kUser = 3, R = KELD_GUI_COM_PROJECT_RM_NO_REMOVE, D = KELD_GUI_COM_PROJECT_RM_NO_DELETE,
                       M = KELD_GUI_COM_PROJECT_RM_NO_MEDIA;
    // The fields after the kind are, as the cases use them, the bin link, the sub-clip mark, the
    // marker's type and the owner of a project.
    const I clip{KELD_GUI_THING_CLIP, 0, 0, 0, 0}, material{KELD_GUI_THING_MATERIAL, 0, 0, 0, 0};
    const struct {
        const char *what;
        std::vector<I> items;
        uint32_t bin, access;
        // Pairs of word and value that override the starting rights, so a case names just what it
        // takes away.
        std::vector<std::pair<uint32_t, uint32_t>> rights;   // words changed from all rights but word 53
        uint32_t flags;
    } cases[] = {
        {"a clip, every right", {clip}, KELD_BIN_STANDARD, 0, {}, 0},
        {"clip and material without the material delete right", {clip, material}, KELD_BIN_STANDARD, 0,
         {{KELDACM_RIGHTS_MATERIALS, 0}}, D | M},
        {"a bin link", {{KELD_GUI_THING_CLIP, 1, 0, 0, 0}}, KELD_BIN_STANDARD, 0, {}, R},
        {"a dynamic bin", {clip}, KELD_BIN_DYNAMIC, 0, {}, R},
        {"a smart bin", {clip}, KELD_BIN_SMART, 0, {}, R},
        {"bin access 0x4", {clip}, KELD_BIN_STANDARD, 0x4, {}, R},
        {"a sub-clip", {{KELD_GUI_THING_CLIP, 0, 1, 0, 0}}, KELD_BIN_STANDARD, 0, {}, M},
        {"a marker of type 5", {{KELD_GUI_THING_MARKER, 0, 0, 5, 0}}, KELD_BIN_STANDARD, 0, {}, D | M},
        {"a marker of type 4", {{KELD_GUI_THING_MARKER, 0, 0, 4, 0}}, KELD_BIN_STANDARD, 0, {}, M},
        {"another user's project", {{KELD_GUI_THING_PROJECT, 0, 0, 0, 7}}, KELD_BIN_STANDARD, 0, {}, D | M},
        {"the user's own project", {{KELD_GUI_THING_PROJECT, 0, 0, 0, kUser}}, KELD_BIN_STANDARD, 0, {}, M},
        {"a project of nobody", {{KELD_GUI_THING_PROJECT, 0, 0, 0, 0xFFFFFFFF}}, KELD_BIN_STANDARD, 0, {}, M},
        {"clips without the clip delete right", {clip}, KELD_BIN_STANDARD, 0, {{KELDACM_RIGHTS_CLIPS, 0x7}}, D | M},
        {"a playlist without its right", {{KELD_GUI_THING_PLAYLIST, 0, 0, 0, 0}}, KELD_BIN_STANDARD, 0,
         {{KELDACM_RIGHTS_PLAYLISTS, 0}}, D | M},
        {"word 53 forbids deleting", {clip}, KELD_BIN_STANDARD, 0, {{53, 0x4}}, D},
        {"everything at once", {{KELD_GUI_THING_CLIP, 1, 0, 0, 0}}, KELD_BIN_SMART, 0, {{KELDACM_RIGHTS_CLIPS, 0}},
         R | D | M},
    };
    for (const auto &c : cases) {
        uint32_t rights[KELDACM_RIGHTS_WORDS];
        std::fill(std::begin(rights), std::end(rights), ~0u);
        // This word starts at 0 while the others start with all bits set, because its bit 0x4
        // forbids deleting where the others grant something. Set to all ones it would add D to the
        // case with every right.
        rights[53] = 0;
        for (const auto &[word, value] : c.rights) rights[word] = value;
        // The three flags are independent: a bin link costs R alone, a sub-clip M alone, and word
        // 53 D alone. A missing delete right costs D and M together, and the last case gathers all
        // three.
        EXPECT_EQ(KELD_GUI_COM_PROJECT_REMOVE_FLAGS(c.items, c.bin, c.access, rights, kUser), c.flags) << c.what;
    }
}

// The record: the sort keys, then the search text, the two boxes, the two
// dividers and the monitor, big-endian, each entry tag, length and data;
// read back without the search text, an entry past the end ending it.
TEST(ProjectElementPrefs, TheRecordsEntriesInOrderAndReadBack)
{
    KELD_GUI_COM_PROJECT_PREFS p{};
    // The order matters: the date is the first key and the name breaks its ties. It must come back
    // from the record in the same order.
    p.sort = {{KELD_ITEM_F_DATE, 1}, {KELD_ITEM_F_NAME, 0}};
    STR_C2P("news", p.search);
    p.placeholders = 0;
    p.subclips = 1;
    p.treeDivider = 210;
    p.markerDivider = -1;
    p.monitor = 1;
    const std::vector<uint8_t> r = KELD_GUI_COM_PROJECT_PREFS_RECORD(p);
    std::vector<uint32_t> tags;
    // Steps through the record by itself, without the parser: 8 bytes of tag and length, then as
    // many bytes of data as the length says. It stops as soon as fewer than 8 bytes are left.
    for (size_t at = 0; at + 8 <= r.size(); at += 8 + CORE_GET_BE32(&r[at + 4])) tags.push_back(CORE_GET_BE32(&r[at]));
    EXPECT_EQ(tags, (std::vector<uint32_t>{1, 1, 2, 3, 7, 4, 5, 6}));
    // With 8 bytes of head per entry this is two keys of 8 bytes, a search text in a fixed 64, two
    // boxes of 1, two dividers of 2 and the monitor's 1. The total is 32 + 72 + 9 + 9 + 10 + 10 +
    // 9 = 151 bytes.
    ASSERT_EQ(r.size(), 2 * 16u + 72 + 9 + 9 + 10 + 10 + 9);
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 16),
              (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, KELD_ITEM_F_DATE, 1, 0, 0, 0}));
    // The two sort entries take 32 bytes and the head of the search entry 8 more, so its data
    // begins at 40 with the length and the letters follow from 41 to 44.
    EXPECT_EQ(r[32 + 8], 4) << "the search text, length-prefixed";
    EXPECT_EQ(std::string(r.begin() + 41, r.begin() + 45), "news");

    KELD_GUI_COM_PROJECT_PREFS back{};
    ASSERT_EQ(KELD_GUI_COM_PROJECT_PREFS_PARSE(r.data(), uint32_t(r.size()), &back), 1);
    ASSERT_EQ(back.sort.size(), 2u);
    EXPECT_EQ(back.sort[0].field, KELD_ITEM_F_DATE);
    EXPECT_EQ(back.sort[0].descending, 1);
    EXPECT_EQ(back.search[0], 0) << "not read back";
    EXPECT_EQ(back.placeholders, 0);
    EXPECT_EQ(back.subclips, 1);
    EXPECT_EQ(back.treeDivider, 210);
    EXPECT_EQ(back.markerDivider, -1);
    EXPECT_EQ(back.monitor, 1);
    // One bit for each of the five single values: two boxes, two dividers and the monitor. The
    // sort keys have none, their count speaks for itself.
    EXPECT_EQ(back.given, 0x1Fu);

    // Cut inside the tree divider's data: what came before it is read.
    KELD_GUI_COM_PROJECT_PREFS cut{};
    // 151 - 9 - 10 - 10 + 9 = 131 bytes. The entries up to the second box end at 122, the tree
    // divider's head at 130, and so just one of its two data bytes is left. The parser still
    // answers 1 and leaves the divider out.
    ASSERT_EQ(KELD_GUI_COM_PROJECT_PREFS_PARSE(r.data(), uint32_t(r.size() - 9 - 10 - 10 + 9), &cut), 1);
    EXPECT_EQ(cut.sort.size(), 2u);
    EXPECT_EQ(cut.given, KELD_GUI_COM_PROJECT_PREFS_G_PLACEHOLDERS | KELD_GUI_COM_PROJECT_PREFS_G_SUBCLIPS);
}

// The clipboard's 'fdrg' records, in host order.
std::vector<KELD_GUI_DROPPED_THING> clipboardThings()
{
    uint32_t size = 0;
    void *data = CP_CLIP_GET(&size, KELD_GUI_FLAVOR_THINGS);
    // The number of records follows from the size in bytes. Without such data on the clipboard the
    // result is an empty vector, which the swap below is then called on with a count of 0.
    std::vector<KELD_GUI_DROPPED_THING> out(data ? size / sizeof(KELD_GUI_DROPPED_THING) : 0);
    if (!out.empty()) memcpy(out.data(), data, out.size() * sizeof out[0]);
    // The clipboard hands out a buffer that belongs to the caller; the records have been copied
    // out of it by now.
    if (data) MEM_DISPOSE_PTR(&data);
    KELD_GUI_DROPPED_THING_SWAP(out.data(), uint32_t(out.size()));
    return out;
}

// Takes the records by value, since the swap turns them into the clipboard's byte order and the
// caller's own list should stay readable.
void clipboardPut(std::vector<KELD_GUI_DROPPED_THING> things)
{
    KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
    CP_CLIP_CLEAR();
    CP_CLIP_SET(things.data(), uint32_t(things.size() * sizeof things[0]), KELD_GUI_FLAVOR_THINGS);
}

// The dialogs the user answers: the remove question (by its item list)
// and the standard alert and question, in order of appearance.
std::vector<std::function<void(CPWIND *)>> gRemoveAnswers;
std::vector<std::string> gRemoveSeen;
void answerRemove(uint32_t)
{
    CPWIND *d = CP_WIND_GET_TOP_DIALOG();
    // Looks at modal dialogs alone and passes over other windows, which may well be on top during
    // an idle pass.
    if (!d || !(d->flags & CP_WIND_F_MODAL)) return;
    if (d->ditlID == 3439) {
        std::string enabled;
        // Writes the states of three of the question's elements as digits, so \"ask 111\" means
        // that all three could be chosen.
        for (uint16_t i : {1, 3, 7}) enabled += CP_ELEMENT_GETSTATE(d, i) ? '1' : '0';
        gRemoveSeen.push_back("ask " + enabled);
    } else if (d->hook == _CP_STDDLG_ALERT_HOOK) {
        gRemoveSeen.push_back(STR_TEXT(static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->message));
    } else {
        gRemoveSeen.push_back("other");
    }
    // A dialog for which no answer was planned is closed with 0. It stands in the list of those
    // seen, so the test fails on the comparison and does not hang in the dialog.
    if (gRemoveAnswers.empty()) {
        CP_DLG_DONE(d, 0);
        return;
    }
    auto answer = gRemoveAnswers.front();
    // The answer is taken off the list before it is run. If running it leads to another dialog and
    // back into this function, that one gets the next answer and not the same again.
    gRemoveAnswers.erase(gRemoveAnswers.begin());
    answer(d);
}

// A message to the pane window's hook with the item list focused.
uint32_t toList(E *e, int16_t msg)
{
    // The focus decides whom an edit command is for, so the list gets it before the message is
    // sent to the pane window's hook.
    CP_WIND_SETFOCUS(e->paneWindow, KELD_GUI_COM_PROJECT_E_LIST);
    return e->paneWindow->hook(e->paneWindow, msg, 0, 0, nullptr, 0, e->paneWindow->userData);
}

// Copy puts the selection on the clipboard as big-endian 'fdrg' records;
// cut also takes it out of the bin on the server; paste (from the context
// menu) files clips, projects, playlists and timelines again, markers and
// materials not; undo and a paste into a smart bin beep.
TEST_F(ProjectElement, CutAndPasteRefileTheItemsButNotMarkersOrMaterials)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const GUI_TEST_SEED &s = seeded();
    CP_CLIP_CLEAR();
    N_RV_SELECT_ALL(element->rv, 0);
    EXPECT_EQ(toList(element, CP_WM_COPY), 1u);
    std::vector<KELD_GUI_DROPPED_THING> copied = clipboardThings();
    ASSERT_EQ(copied.size(), 2u);
    std::set<uint32_t> ids;
    for (const KELD_GUI_DROPPED_THING &t : copied) {
        EXPECT_EQ(t.type, KELD_GUI_THING_CLIP);
        ids.insert(t.id);
    }
    EXPECT_EQ(ids, std::set<uint32_t>(s.clips.begin(), s.clips.begin() + 2));
    EXPECT_EQ(element->rv->rowCount, 2u) << "copy leaves the bin";

    EXPECT_EQ(toList(element, CP_WM_CUT), 1u);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 0; })) << "cut left the items in the bin";
    ASSERT_EQ(clipboardThings().size(), 2u);

    // Records for two kinds that a paste must pass over. They are added to the two clips, so the
    // same paste has to file some records and skip others.
    KELD_GUI_DROPPED_THING marker{}, material{};
    marker.type = KELD_GUI_THING_MARKER;
    marker.id = s.markers.at(0);
    material.type = KELD_GUI_THING_MATERIAL;
    material.id = s.materials.at(0);
    copied.push_back(marker);
    copied.push_back(material);
    clipboardPut(copied);
    const int32_t beeps = PLAT_HL_BEEPS();
    CPMENU *menu = CP_MENU_GET(KELD_GUI_COM_PROJECT_MENU_CONTEXT, 0);
    ASSERT_NE(menu, nullptr);
    _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(element, menu);
    EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(menu, KELD_GUI_COM_PROJECT_CTX_PASTE)) << "no tree: the bin is not plain";
    CP_MENU_KILL(menu);
    // The paste is sent although the menu shows it as disabled, because what is tested is the
    // command. The wait for 2 rows is followed by a pause in which a wrongly filed third one could
    // appear.
    _KELD_GUI_COM_PROJECT_CONTEXT_HIT(element, KELD_GUI_COM_PROJECT_CTX_PASTE);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the clips were not filed again";
    settle(0.5);
    EXPECT_EQ(element->rv->rowCount, 2u) << "a marker or a material was filed";
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps);

    EXPECT_EQ(toList(element, CP_WM_UNDO), 1u);
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_EDIT(element, CP_WM_PASTE, s.bins[3], KELD_BIN_SMART, 0), 1);
    // One beep for the undo and one for the paste into the smart bin. The paste into the standard
    // bin before them made none, though it skipped two records.
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 2);
    CP_CLIP_CLEAR();
}

// The remove question on the server: cancel keeps everything, "remove from
// bin" takes the link only, "delete" asks again and then deletes the clip;
// a protected clip is skipped and named in one alert; with nothing allowed
// no dialog opens.
TEST_F(ProjectElement, TheRemoveQuestionRemovesOrDeletesOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t bin = seeded().bins[1], clip = 0x7A0271, kept = 0x7A0272;
    ASSERT_TRUE(serverPut(CP_FOURCC("CLIP"), clip, "Removal target")) << TEST_FILED_MESSAGES();
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerRemove, 0, 1 | 2 | 0x10, nullptr);
    gRemoveSeen.clear();
    // Files an item, waits until the list shows the given number of rows, and leaves that item as
    // the one selected. Being a lambda with assertions it ends by itself on a failure, so its
    // calls are wrapped too.
    auto file = [&](uint32_t id, uint32_t rows) {
        ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, id, KELD_GUI_THING_CLIP, 0), 0);
        ASSERT_TRUE(pump([&] { return element->rv->rowCount == rows; })) << "never filed";
        N_RV_SELECT_NONE(element->rv, 0);
        for (uint32_t r = 0; r < element->rv->rowCount; r++)
            if (idOf(r) == id) N_RV_SET_SELECTED(element->rv, r, 1, 0);
    };
    // The ids are the keys of the map. Which field is read makes no difference to them, so its
    // value is dropped.
    auto clipIds = [] {
        std::set<uint32_t> out;
        for (const auto &[id, v] : serverColumn(CP_FOURCC("CLIP"), CP_FOURCC("ID  "))) out.insert(id);
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(file(clip, 3));

    // In the remove question element 1 removes from the bin, 2 cancels and 3 deletes.
    gRemoveAnswers = {[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 2); }};
    EXPECT_EQ(toList(element, CP_WM_CLEAR), 1u);
    settle(0.3);
    EXPECT_EQ(element->rv->rowCount, 3u) << "cancel removed something";
    EXPECT_EQ(gRemoveSeen, std::vector<std::string>{"ask 111"});

    gRemoveSeen.clear();
    gRemoveAnswers = {[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }};
    // This time the question is reached through the element's remove button and not through the
    // clear command, so both ways into it are covered.
    element->paneWindow->hook(element->paneWindow, CP_WM_HIT, 0, KELD_GUI_COM_PROJECT_E_REMOVE, nullptr, 0,
                              element->paneWindow->userData);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; })) << "the link stayed";
    // The row has gone from the list, but the clip's own record must still be on the server:
    // removing touches the link between bin and clip.
    EXPECT_EQ(clipIds().count(clip), 1u) << "removing from the bin deleted the clip";

    ASSERT_NO_FATAL_FAILURE(file(clip, 3));
    gRemoveSeen.clear();
    // Deleting needs two answers, one for the question and one for the confirmation that follows
    // it. With the first alone the second dialog would be closed with 0.
    gRemoveAnswers = {[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 3); }, [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }};
    EXPECT_EQ(toList(element, CP_WM_CLEAR), 1u);
    uint8_t confirm[256];
    GET_IND_STRING(confirm, KELD_GUI_COM_PROJECT_STR, 7);
    EXPECT_EQ(gRemoveSeen, (std::vector<std::string>{"ask 111", text(confirm)}));
    EXPECT_TRUE(pump([&] { return clipIds().count(clip) == 0 && element->rv->rowCount == 2; }))
        << "the clip was not deleted " << TEST_FILED_MESSAGES();

    // A protected clip is skipped.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO,
                               KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT], nullptr, 0);
    ASSERT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &kept, 4, NTM_CURS_SET_QUIET);
    // \"Protected\" has 9 letters and takes 10 bytes with its length. This record is written out
    // in full here because it also needs the FLAG field, in which 0x100 marks the clip as
    // protected.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, TEST_PSTR("Protected"), 10, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), 0, 0x100);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    ASSERT_NO_FATAL_FAILURE(file(kept, 3));
    gRemoveSeen.clear();
    // The third answer closes the alert that names what was left out. It comes after the
    // confirmation, since the protected clip is found only when the deletion is carried out.
    gRemoveAnswers = {[](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 3); }, [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); },
                      [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, 1); }};
    EXPECT_EQ(toList(element, CP_WM_CLEAR), 1u);
    ASSERT_EQ(gRemoveSeen.size(), 3u);
    EXPECT_EQ(gRemoveSeen[2], "1 item was not deleted: protected items are kept.");
    settle(0.3);
    EXPECT_EQ(clipIds().count(kept), 1u);
    EXPECT_EQ(element->rv->rowCount, 3u) << "a protected item left the bin";

    // Nothing allowed: no dialog.
    KELDACM_CLIENT_INFO none = gFCL->info;
    // No rights at all, and below a dynamic bin, from which nothing can be removed. Every choice
    // is thus closed, and the call has to return 0 without asking.
    std::fill(std::begin(none.rights), std::end(none.rights), 0u);
    element->client = &none;
    gRemoveSeen.clear();
    // Starts at 1 to show that the call clears it even when it opens no dialog.
    uint8_t media = 1;
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_REMOVE_ASK(element, KELD_BIN_DYNAMIC, 0, &media), 0u);
    EXPECT_EQ(media, 0);
    EXPECT_TRUE(gRemoveSeen.empty());
    // Set back before the local copy goes out of scope, for the element is still in use below and
    // in TearDown.
    element->client = &gFCL->info;

    gRemoveAnswers.clear();
    CP_CORE_HOOK_UNREGISTER(hook);
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, kept), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; }));
    serverDelete(CP_FOURCC("CLIP"), kept);
}

// The preference record follows the sort keys and the filter boxes, and a
// new element opens with them: the date column descending, placeholders
// hidden, a tree divider of 80 raised to 150.
TEST_F(ProjectElement, PreferencesCarrySortFiltersAndDividersToTheNextElement)
{
    const uint32_t options = KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_TREE | KELD_GUI_COM_PROJECT_O_TOOLBAR;
    ASSERT_NO_FATAL_FAILURE(make(options));
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, seeded().bins[1]), 1);
    // Waits until the stored preferences have been dealt with as well. A sort made before that
    // could be replaced by what the record says.
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 2 && element->prefsPending == 0; }));
    // Reads the stored record afresh at each call. When nothing is stored the parser is given a
    // null pointer and a length of 0, and the zeroed structure comes back.
    auto saved = [] {
        KELD_GUI_COM_PROJECT_PREFS p{};
        const uint32_t n = KELDCLM_PREFERENCE_SIZE(&gFCL->info, KELD_GUI_COM_PROJECT_PREFS_KEY);
        const uint8_t *d = n ? KELDCLM_READ_PREFERENCE(&gFCL->info, KELD_GUI_COM_PROJECT_PREFS_KEY, 0) : nullptr;
        KELD_GUI_COM_PROJECT_PREFS_PARSE(d, n, &p);
        return p;
    };
    ASSERT_EQ(_KELD_GUI_COM_PROJECT_SORT(element, 2, 1, 0), 1);
    KELD_GUI_COM_PROJECT_PREFS p = saved();
    ASSERT_EQ(p.sort.size(), 1u);
    EXPECT_EQ(p.sort[0].field, KELD_ITEM_F_DATE);
    EXPECT_EQ(p.sort[0].descending, 1);
    EXPECT_EQ(p.placeholders, 1);

    CPWIND *bar = element->toolbarWindow;
    ASSERT_NE(bar, nullptr);
    CP_ELEMENT_SETVAL(bar, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, 0);
    // The box's new value is stored by the hit itself; the next line reads the record back without
    // pumping.
    bar->hook(bar, CP_WM_HIT, 0, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, nullptr, 0, bar->userData);
    EXPECT_EQ(saved().placeholders, 0);

    // The record as another element left it, with a narrow tree.
    p = saved();
    // Below the least extent of 150, so the next element has to correct what it reads and cannot
    // simply take it over.
    p.treeDivider = 80;
    const std::vector<uint8_t> record = KELD_GUI_COM_PROJECT_PREFS_RECORD(p);
    KELDCLM_SAVE_PREFERENCE(&gFCL->info, KELD_GUI_COM_PROJECT_PREFS_KEY, uint32_t(record.size()), record.data());
    KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
    // make() expects exactly one loaded message, and the first element's has been counted already.
    owner = Owner{};
    ASSERT_NO_FATAL_FAILURE(make(options));
    ASSERT_TRUE(pump([&] { return element->prefsPending == 0; }));
    EXPECT_EQ(element->treeDivider, KELD_GUI_COM_PROJECT_MIN_EXTENT);
    ASSERT_NE(element->toolbarWindow, nullptr);
    EXPECT_EQ(CP_ELEMENT_GETVAL(element->toolbarWindow, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS), 0);
    // Key, direction and box come from the record alone here, since this second element has not
    // been sorted or clicked.
    EXPECT_EQ(mark(2), 2) << "the date column descending";
    EXPECT_EQ(mark(1), 0);
    EXPECT_EQ(sortKeys(), 1u);
}

// The tree's edit codes act on its item's bin: copy takes the list's
// selection, paste into a smart bin beeps and files nothing.
TEST_F(ProjectElement, TheTreesEditCodesActOnTheItemsBin)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_TREE));
    const GUI_TEST_SEED &s = seeded();
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, s.bins[1]), 1);
    // The tree and the list fill independently, so both are waited for: the hook calls below need
    // the smart bin's item, and the copy needs the two rows.
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 2 && _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[3]); }));
    auto *tree = static_cast<N_TV *>(element->tree);
    CP_CLIP_CLEAR();
    N_RV_SELECT_ALL(element->rv, 0);
    // The code is given to the tree's hook together with the item it is meant for. What is copied
    // is nevertheless the list's selection, not the bin.
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_TREE_HOOK(tree, N_TV_C_COPY, _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[1]), 0,
                                              0, 0, 0, element->id),
              1);
    EXPECT_EQ(clipboardThings().size(), 2u);
    const int32_t beeps = PLAT_HL_BEEPS();
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_TREE_HOOK(tree, N_TV_C_PASTE, _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[3]), 0,
                                              0, 0, 0, element->id),
              1);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1);
    CP_CLIP_CLEAR();
    // The clipboard was emptied just before, so the two records found next come from this cut.
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_TREE_HOOK(tree, N_TV_C_CUT, _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[3]), 0,
                                              0, 0, 0, element->id),
              1);
    EXPECT_EQ(clipboardThings().size(), 2u) << "cut in a smart bin copies";
    settle(0.3);
    EXPECT_EQ(element->rv->rowCount, 2u) << "and removes nothing";
    CP_CLIP_CLEAR();
}

// The send button's requests: one per kind of the selection, clips before
// markers whatever the rows' order.
TEST_F(ProjectElement, TheSendButtonSendsOneRequestPerKindInOrder)
{
    ASSERT_NO_FATAL_FAILURE(standardBin());
    const uint32_t bin = seeded().bins[1], marker = seeded().markers.at(0);
    ASSERT_NE(KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(element, bin, marker, KELD_GUI_THING_MARKER, 0), 0);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 3; })) << "the marker was never filed";
    // With the marker on top, an order taken from the rows would put markers first. Finding the
    // clips in front therefore shows that the groups have an order of their own.
    ASSERT_EQ(_KELD_GUI_COM_PROJECT_SORT(element, 0, 1, 0), 1);   // kinds descending: the marker first
    N_RV_SELECT_ALL(element->rv, 0);
    const auto groups = KELD_GUI_COM_PROJECT_SEND_GROUPS(element);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, KELD_GUI_THING_CLIP);
    EXPECT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[1].first, KELD_GUI_THING_MARKER);
    EXPECT_EQ(groups[1].second, std::vector<uint32_t>{marker});
    ASSERT_NE(KELD_COM_PROJECT_ITEM_REMOVE(element->object, bin, marker), 0);
    EXPECT_TRUE(pump([&] { return element->rv->rowCount == 2; }));
}

// A double click on a bin of the tree opens a project window of its own
// on the element's project, titled by project and bin, listing the bin;
// a root bin opens nothing.
TEST_F(ProjectElement, ADoubleClickedBinOpensInAProjectWindow)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_TREE));
    const GUI_TEST_SEED &s = seeded();
    ASSERT_TRUE(pump([&] { return _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[1]) != nullptr; }));
    auto *tree = static_cast<N_TV *>(element->tree);
    // The window on top before the double clicks. A changed top window is the sign that one has
    // been opened.
    CPWIND *before = CP_WIND_GET_TOP_WINDOW();
    // The answer for a double click on the root is 2, where the edit codes of the same hook answer
    // 1.
    EXPECT_EQ(_KELD_GUI_COM_PROJECT_TREE_HOOK(tree, N_TV_C_DOUBLE, _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[0]), 0,
                                              0, 0, 0, element->id),
              2);
    EXPECT_EQ(CP_WIND_GET_TOP_WINDOW(), before) << "a root bin opened a window";
    _KELD_GUI_COM_PROJECT_TREE_HOOK(tree, N_TV_C_DOUBLE, _KELD_GUI_COM_PROJECT_TREE_FIND(element, s.bins[1]), 0, 0, 0,
                                    0, element->id);
    CPWIND *opened = CP_WIND_GET_TOP_WINDOW();
    ASSERT_NE(opened, before);
    KELD_GUI_COM_PROJECT_ELEMENT *other = KELD_GUI_COM_PROJECT_ELEMENT_GET(opened);
    ASSERT_NE(other, nullptr);
    // The new window loads its project on its own, so its list may be missing at first. The
    // condition checks rv before it looks into it.
    EXPECT_TRUE(pump([&] { return other->rv && other->currentBin == s.bins[1] && other->rv->rowCount == 2; }))
        << "the window never listed the bin";
    EXPECT_EQ(text(opened->view->title), "Project: Seeded / bin1");
    // The fixture knows only its own host window, so a window opened during the test has to be
    // closed here.
    CP_WIND_KILL(opened);
}

// The toolbar's display-attribute button edits the first selected item's
// attribute and gives the result to every selected item.
TEST_F(ProjectElement, TheDisplayButtonSetsTheSelectedItemsAttribute)
{
    ASSERT_NO_FATAL_FAILURE(make(KELD_GUI_COM_PROJECT_O_COLUMNS | KELD_GUI_COM_PROJECT_O_TOOLBAR));
    ASSERT_EQ(KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, seeded().bins[1]), 1);
    ASSERT_TRUE(pump([&] { return element->rv->rowCount == 2; }));
    // Both rows' attributes in one vector, read anew at each call, so that the changes can be
    // waited for with pump().
    const auto attrs = [&] {
        std::vector<uint32_t> v;
        for (uint32_t r = 0; r < 2; r++) {
            uint32_t a = 0;
            KELD_COM_PROJECT_ITEM_GET_DISPATTR(element->object, r, &a);
            v.push_back(a);
        }
        return v;
    };
    ASSERT_EQ(attrs(), (std::vector<uint32_t>{0, 0}));
    const uint32_t hook = CP_CORE_HOOK_REGISTER(answerRemove, 0, 1 | 2 | 0x10, nullptr);
    gRemoveSeen.clear();
    gRemoveAnswers = {[](CPWIND *d) {
        // A dialog other than the attribute dialog is closed with 0. The comma expression does
        // that and gives the lambda its void return in one statement.
        if (d->ditlID != KELD_GUI_DISPATTR_DIALOG) return CP_DLG_DONE(d, 0), void();
        CP_WIND_HIT_ELEMENT(d, KELD_GUI_DISPATTR_BOLD_BUTTON);
        CP_WIND_HIT_ELEMENT(d, KELD_GUI_DISPATTR_OK);
    }};
    N_RV_SELECT_ALL(element->rv, 0);
    CPWIND *bar = element->toolbarWindow;
    ASSERT_NE(bar, nullptr);
    bar->hook(bar, CP_WM_HIT, 0, KELD_GUI_COM_PROJECT_T_DISPATTR, nullptr, 0, bar->userData);
    CP_CORE_HOOK_UNREGISTER(hook);
    // Two items are selected but the dialog comes up once: its result is applied to both.
    EXPECT_EQ(gRemoveSeen.size(), 1u);
    const uint32_t bold = KELD_GUI_DISPATTR_BOLD | KELD_GUI_DISPATTR_STYLE_ON;
    EXPECT_TRUE(pump([&] { return attrs() == std::vector<uint32_t>{bold, bold}; })) << "the attributes never came back";
    // Puts the attributes back to 0 and waits until they read so, because the check at the start
    // of this test expects the seeded clips without any.
    for (uint32_t r = 0; r < 2; r++) KELD_COM_PROJECT_ITEM_SET_DISPATTR(element->object, r, 0);
    EXPECT_TRUE(pump([&] { return attrs() == std::vector<uint32_t>{0, 0}; }));
}

}  // namespace projelem_test
