// The tree view on the whole GUI: clicks on the button band opening and
// closing items, deleting, sorting, reorder drops, the context menu built
// for the options and mapped back to the owner, and the drawn rows.
#include "controls/treeview.h"

#include <map>

#include "controls/stddlg.h"
#include "core/input.h"
#include "draw/draw.h"
#include "gui/ctxmenu.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "gui/view.h"
#include "gui_world.h"

namespace {

// One logged owner call. The defaulted equality lets a test compare the whole log with a literal
// vector, so a missing, extra or misplaced call fails as surely as a wrong code.
struct Call {
    int32_t code;
    uint32_t user;
    bool operator==(const Call &) const = default;
};
std::vector<Call> sCalls;
// Return values of the owner by call code. A code without an entry answers 0.
std::map<int32_t, int32_t> sAnswer;
// 0xFFFF marks that no custom entry was chosen. Zero could not serve, since it is the number the
// first custom entry reports.
uint16_t sCustomChosen = 0xFFFF;
uint32_t sMask;

// Stands in for the application that owns the tree. Text, compare, menu, custom and icon calls
// stay out of sCalls, so the log does not depend on how often rows are drawn or compared. Text and
// compare also return before the lookup in sAnswer; the other codes take their result from it.
int32_t ownerProc(N_TV *, int32_t code, N_TV_ITEM *, uint32_t user, uintptr_t a, uintptr_t, uintptr_t c, uint32_t)
{
    switch (code) {
    case N_TV_C_TEXT: {
        const std::string s = "Item " + std::to_string(user);
        // "Item " and the ten digits of the largest user word make 15 characters, which fit here
        // with the length byte in front.
        uint8_t p[64];
        STR_C2P(s.c_str(), p);
        DRW_STRING(reinterpret_cast<CPGDI *>(a), p);
        return 0;
    }
    case N_TV_C_COMPARE: {
        // The two user words arrive in a record, and the order goes back in its result field; the
        // returned 0 does not carry it. For 2 against 5 the result is -3, so 2 comes first.
        auto *rec = reinterpret_cast<N_TV_COMPARE *>(c);
        rec->result = int32_t(rec->userA) - int32_t(rec->userB);
        return 0;
    }
    // Leaves with break, so that after the mask is written the answer for this code is still
    // looked up. The context menu test sets both.
    case N_TV_C_MENU: *reinterpret_cast<uint32_t *>(c) = sMask; break;
    case N_TV_C_CUSTOM: sCustomChosen = *reinterpret_cast<uint16_t *>(c); break;
    case N_TV_C_ICON: break;
    default: sCalls.push_back({code, user}); break;
    }
    // Uses find, because operator[] would add an entry for each code asked about.
    const auto it = sAnswer.find(code);
    return it == sAnswer.end() ? 0 : it->second;
}

uint32_t treeviewHostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// A host window with one plain element, into which make() puts the tree. A test calls make()
// first, since the helpers below use the tree, and then usually threeRoots(). Clicks go in through
// the platform layer, while send() talks to the pane's hook directly.
struct TreeTest : GuiWorld {
    CPWIND *w = nullptr;
    N_TV *tree = nullptr;
    // The log, the answers and the mask are file statics and outlive a test, so they are reset
    // here before a window exists.
    void SetUp() override
    {
        GuiWorld::SetUp();
        sCalls.clear();
        sAnswer.clear();
        sCustomChosen = 0xFFFF;
        sMask = 0;
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, treeviewHostHook, nullptr, 0, nullptr, 0);
        ASSERT_NE(w, nullptr);
        CP_VIEW_SET_SIZE(w->view, 400, 300, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, 100, 100, 0);
        // In the order top, left, bottom, right: 270 high and 380 wide, inside the view of 400 by
        // 300.
        const CP_RECT host{10, 10, 280, 390};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        run();
    }
    // The owner takes its tree down before its window, as owners must.
    void TearDown() override
    {
        if (tree) N_TV_KILL(tree);
        GuiWorld::TearDown();
    }
    // Builds the tree on element 1 with the given options and lets the GUI settle. The log is
    // cleared last, so calls made during creation do not show up in a test's expectations.
    void make(uint32_t options)
    {
        tree = N_TV_NEW(w, 1, TEST_PSTR("Name"), 0, 16, ownerProc, options, 7);
        ASSERT_NE(tree, nullptr);
        run();
        sCalls.clear();
    }
    // Roots 1, 2, 3; root 2 holds 21 and 22.
    N_TV_ITEM *r[3]{}, *c21 = nullptr, *c22 = nullptr;
    // User words are one above the index: r[1] is root 2. The items start closed, so the rows are
    // 1, 2, 3 until root 2 is opened. Calls logged while adding are not cleared here.
    void threeRoots()
    {
        for (uint32_t i = 0; i < 3; i++) r[i] = N_TV_ADD_ITEM(tree, nullptr, i + 1, 0, 0);
        c21 = N_TV_ADD_ITEM(tree, r[1], 21, 0, 0);
        c22 = N_TV_ADD_ITEM(tree, r[1], 22, 1, 0);
    }
    // The visible rows from top to bottom, as user words; children of a closed item are absent.
    // Each use also checks that the row view below the tree counts as many rows as the tree does.
    std::vector<uint32_t> rows()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < tree->rowTotal; i++) out.push_back(tree->rows[i].item->userWord);
        EXPECT_EQ(tree->rv.rowCount, tree->rowTotal);
        return out;
    }
    // Gives 0 for no selection, which works because the items here have user words other than 0.
    uint32_t selected()
    {
        N_TV_ITEM *s = N_TV_GET_SELECTED(tree);
        return s ? s->userWord : 0;
    }
    // A point h pixels into the row area at half the row's height, in the view's coordinates. With
    // nothing scrolled and a row height of 16, row 2 lies 2 * 16 + 8 = 40 below the top. The row
    // must not be above firstVisible, as the subtraction is unsigned.
    CP_POINT at(uint32_t row, int16_t h)
    {
        const N_RV &rv = tree->rv;
        return {int16_t(rv.rowsRect.top + (row - rv.firstVisible) * rv.rowHeight + rv.rowHeight / 2),
                int16_t(rv.rowsRect.left + h)};
    }
    void clickBand(uint32_t row, uint16_t mods = 0)
    {
        // Time passes first, so that this click is not joined with the one before into a double
        // click.
        PLAT_HL_TICKS(40);
        // 8 pixels in is the middle of the button band, left of the icon and the text.
        const CP_POINT p = at(row, 8);
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
        PLAT_HL_CLICK(g.v, g.h, 1, mods);
        run();
    }
    // Reads the screen, hence the step to global coordinates. The mask drops the top byte and
    // leaves 0xRRGGBB for the comparison.
    uint32_t px(uint32_t row, int16_t h)
    {
        const CP_POINT p = at(row, h);
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
    // Hands a message straight to the pane's hook, without the event loop. Reorder drops and menu
    // choices can so be tested by their row or entry numbers, with no mouse drag to play.
    uint32_t send(int16_t msg, int16_t a, uintptr_t b)
    {
        return _N_TV_PANE_HOOK(tree->window, msg, a, 1, nullptr, b, tree);
    }
    int count(int32_t code)
    {
        int n = 0;
        for (const Call &c : sCalls) n += c.code == code;
        return n;
    }
};

TEST_F(TreeTest, TheButtonBandOpensAndClosesAndKeepsTheSelectionNearby)
{
    make(0);
    threeRoots();
    uint8_t open = 1;
    ASSERT_EQ(N_TV_SET_ITEM_PROPERTY(tree, r[1], N_TV_IP_OPEN, &open, 1), 1u);
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 21, 22, 3}));
    // The selection has to sit inside root 2 before it closes, or there would be nothing to move
    // up.
    N_TV_SET_SELECTED(tree, c22);
    run();
    ASSERT_EQ(selected(), 22u);
    sCalls.clear();

    clickBand(1);   // closes root 2: its child's selection moves up to it
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(selected(), 2u);
    // Closing is reported with the same code as opening, and before the change of selection that
    // follows from it.
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_OPENED, 2}, {N_TV_C_SELECTED, 2}}));

    sCalls.clear();
    clickBand(0);   // a leaf's band: nothing at all
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(selected(), 2u);
    EXPECT_TRUE(sCalls.empty());

    // Option-click on a closed item with nested closed folders opens them all.
    N_TV_ITEM *c31 = N_TV_ADD_ITEM(tree, r[2], 31, 0, 0);
    N_TV_ITEM *c311 = N_TV_ADD_ITEM(tree, c31, 311, 0, 0);
    N_TV_ADD_ITEM(tree, c311, 3111, 1, 0);
    sCalls.clear();
    clickBand(2, CP_MOD_OPTION);
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3, 31, 311, 3111}));
    // The clicked item gets OPENED and the folders below it SUBOPENED, from the outside in. Item
    // 3111 has no children and causes no call.
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_OPENED, 3}, {N_TV_C_SUBOPENED, 31}, {N_TV_C_SUBOPENED, 311}}));
    // Read into 16 bits. Root 3 is level 0 and item 31 level 1, which puts 311 at level 2.
    uint16_t level = 0;
    ASSERT_EQ(N_TV_GET_ITEM_PROPERTY(tree, c311, N_TV_IP_LEVEL, &level), 1);
    EXPECT_EQ(level, 2);
}

TEST_F(TreeTest, DeletingKeepsOrDropsTheSelection)
{
    make(0);
    threeRoots();
    uint8_t open = 1;
    N_TV_SET_ITEM_PROPERTY(tree, r[1], N_TV_IP_OPEN, &open, 1);

    EXPECT_EQ(N_TV_DELETE_ITEM(tree, r[1], 0, 1), 0);   // has children, not asked to take them
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 21, 22, 3}));

    N_TV_SET_SELECTED(tree, r[2]);
    run();
    sCalls.clear();
    ASSERT_EQ(N_TV_DELETE_ITEM(tree, c21, 0, 1), 1);   // another item: the selection follows its row
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 22, 3}));
    EXPECT_EQ(selected(), 3u);
    // Rows count from 0: root 3 was row 4 and moves up to row 3 when 21 goes. The selected item is
    // still the same, so the log below holds no SELECTED.
    EXPECT_EQ(tree->rv.currentRow, 3u);
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_FREE, 21}}));

    sCalls.clear();
    ASSERT_EQ(N_TV_DELETE_ITEM(tree, r[1], 1, 1), 1);   // with children, each freed after code 21
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 3}));
    // Children are freed before their parent. From here on r[1] and c22 point to deleted items and
    // must not be used.
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_FREE, 22}, {N_TV_C_FREE, 2}}));
    EXPECT_EQ(selected(), 3u);

    sCalls.clear();
    ASSERT_EQ(N_TV_DELETE_ITEM(tree, r[2], 0, 1), 1);   // the selected item: no selection left
    EXPECT_EQ(selected(), 0u);
    // Losing the selection is told by EMPTY with user word 0, after the item was freed; SELECTED
    // is not sent.
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_FREE, 3}, {N_TV_C_EMPTY, 0}}));
    // With one root left, the item is its own list header, and its prev points to itself because
    // it is both first and last.
    EXPECT_EQ(N_TV_GET_ITEM_LIST_HEADER(r[0]), r[0]);
    EXPECT_EQ(r[0]->prev, r[0]);
}

TEST_F(TreeTest, SortingOrdersSiblingsByTheOwnersCompare)
{
    make(0);
    for (uint32_t u : {5u, 2u, 9u, 1u, 7u}) N_TV_ADD_ITEM(tree, nullptr, u, 0, 0);
    // A null parent sorts the roots. They were added in the order 5, 2, 9, 1, 7.
    ASSERT_EQ(N_TV_SORT_ITEM(tree, nullptr, 1), 1u);
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 5, 7, 9}));
    // The list rule holds after the sort: the head's prev is the last item.
    N_TV_ITEM *head = N_TV_GET_FIRST_ROOT_ITEM(tree);
    EXPECT_EQ(head->prev->userWord, 9u);
    // The ring is closed backwards only: prev of the head leads to the last item, but next of the
    // last is null, so a walk along next ends.
    EXPECT_EQ(head->prev->next, nullptr);
    EXPECT_EQ(head->next->prev, head);
    EXPECT_EQ(N_TV_GET_ITEM_LIST_HEADER(head->prev), head);
}

TEST_F(TreeTest, ReorderDropsMoveInsertOrAreRefused)
{
    make(0);
    threeRoots();
    uint8_t open = 1;
    N_TV_SET_ITEM_PROPERTY(tree, r[1], N_TV_IP_OPEN, &open, 1);   // rows 1, 2, 21, 22, 3

    // A folder onto its own child: refused, with the alert on answer 1.
    sAnswer[N_TV_C_REFUSED] = 1;
    bool alertSeen = false;
    // The step must be set up before the drop is sent. The alert runs inside send(), which returns
    // once element 1 was hit; alertSeen can therefore be checked right after it.
    play({[&] {
        alertSeen = dialog() != nullptr;
        if (dialog()) CP_WIND_HIT_ELEMENT(dialog(), 1);
    }});
    // The first number is the row dragged and the second the row dropped on, both from 0: row 1 is
    // root 2, row 3 its child 22.
    send(CP_WM_RVMOVED, 1, 3);
    EXPECT_TRUE(alertSeen);
    EXPECT_EQ(count(N_TV_C_REFUSED), 1);
    // An impossible move is refused before the owner is asked about a reorder.
    EXPECT_EQ(count(N_TV_C_REORDER), 0);
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 21, 22, 3}));

    sCalls.clear();
    sAnswer[N_TV_C_REORDER] = 7;   // root 3 before child 21: it becomes root 2's first child
    // Row 4 is root 3 and row 2 is child 21. Answer 7 inserts before the target, so root 3 takes
    // over the target's parent and goes from level 0 to 1.
    send(CP_WM_RVMOVED, 4, 2);
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3, 21, 22}));
    EXPECT_EQ(r[2]->parent, r[1]);
    EXPECT_EQ(r[2]->level, 1);
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_REORDER, 3}, {N_TV_C_SELECTED, 3}}));

    sAnswer[N_TV_C_REORDER] = 1;   // child 22 under root 1 (closed): root 1 is selected
    send(CP_WM_RVMOVED, 4, 0);
    // Item 22 is now under a closed root and has no row of its own, which is why the selection
    // goes to that root.
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3, 21}));
    EXPECT_EQ(c22->parent, r[0]);
    EXPECT_EQ(selected(), 1u);
}

TEST_F(TreeTest, TheContextMenuFollowsTheOptionsAndMapsChoicesBack)
{
    make(N_TV_O_ADD | N_TV_O_REMOVE | N_TV_O_CLIPBOARD);
    threeRoots();
    ASSERT_EQ(N_TV_ADD_CUSTOM_CTXM_ITEM(tree, TEST_PSTR("Mark")), 1u);
    CPMENU *menu = CP_MENU_NEW(0, TEST_PSTR("Tree"));
    ASSERT_NE(menu, nullptr);
    // Reads the menu anew at each use, with entry numbers from 1. The same eleven entries after
    // both offers show that an offer rebuilds the menu and does not append to it.
    const auto items = [&] {
        std::vector<std::string> out;
        for (int16_t i = 1; i <= CP_MENU_COUNT_ITEMS(menu); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(menu, i, t);
            out.push_back(pstr(t) + (CP_MENU_GET_ITEM_ENABLE(menu, i) ? "" : " (off)"));
        }
        return out;
    };

    N_TV_SET_SELECTED(tree, nullptr);
    EXPECT_EQ(send(CP_WM_CTXOFFER, N_TV_CTX_MENU, reinterpret_cast<uintptr_t>(menu)), 0u);
    // Without a selection just New Item and Paste are on. Counting from 1, Mark is entry 3 and
    // Delete entry 9, the numbers sent further down; separators count too and read as off.
    EXPECT_EQ(items(), (std::vector<std::string>{"New Item", "- (off)", "Mark (off)", "- (off)", "Cut (off)",
                                                 "Copy (off)", "Paste", "- (off)", "Delete (off)", "- (off)",
                                                 "Open (off)"}));

    N_TV_SET_SELECTED(tree, r[0]);
    sMask = 1u << 8;   // the owner's mask: only the custom entry
    // The mask takes effect together with this answer. In the first offer, with mask 0 and no
    // answer set, New Item and Paste stayed on.
    sAnswer[N_TV_C_MENU] = 6;
    send(CP_WM_CTXOFFER, N_TV_CTX_MENU, reinterpret_cast<uintptr_t>(menu));
    EXPECT_EQ(items(), (std::vector<std::string>{"New Item (off)", "- (off)", "Mark", "- (off)", "Cut (off)",
                                                 "Copy (off)", "Paste (off)", "- (off)", "Delete (off)", "- (off)",
                                                 "Open (off)"}));

    sCalls.clear();
    send(CP_WM_CTXCHOSEN, 3, 0);   // the custom entry
    // Custom entries are numbered from 0 among themselves, so menu entry 3 comes to the owner as
    // 0.
    EXPECT_EQ(sCustomChosen, 0);
    send(CP_WM_CTXCHOSEN, 1, 0);   // the first entry, as the add button
    sAnswer[N_TV_C_REMOVE] = 4;
    send(CP_WM_CTXCHOSEN, 9, 0);   // delete: answer 4 deletes the selected leaf
    send(CP_WM_CTXCHOSEN, 2, 0);   // a separator: nothing
    // The custom choice is missing here because ownerProc keeps it in sCustomChosen. The delete
    // runs from the question to the owner, over the freed item, to the lost selection.
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_ADD, 1}, {N_TV_C_REMOVE, 1}, {N_TV_C_FREE, 1}, {N_TV_C_EMPTY, 0}}));
    EXPECT_EQ(rows(), (std::vector<uint32_t>{2, 3}));
    CP_MENU_KILL(menu);
}

TEST_F(TreeTest, KeysButtonsAndDoubleClicksReachTheOwner)
{
    make(N_TV_O_ADD | N_TV_O_REMOVE);
    threeRoots();
    N_TV_SET_SELECTED(tree, r[1]);
    // The keys below go to the focus, so the tree's pane needs it first.
    CP_WIND_SETFOCUS(tree->window, 1);
    run();
    sCalls.clear();
    PLAT_HL_KEY(29, 0x7C, 0);   // right: opens the selected item
    run();
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 21, 22, 3}));
    PLAT_HL_KEY(28, 0x7B, 0);   // left: closes it
    run();
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_OPENED, 2}, {N_TV_C_OPENED, 2}}));

    sCalls.clear();
    CP_WIND_HIT_ELEMENT(tree->window, 4);   // add
    sAnswer[N_TV_C_REMOVE] = 4;             // delete, but only a leaf
    CP_WIND_HIT_ELEMENT(tree->window, 5);
    // Root 2 has children, so answer 4 deletes nothing, though the question was asked and is
    // logged.
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 2, 3}));
    sAnswer[N_TV_C_REMOVE] = 5;             // delete with the children
    CP_WIND_HIT_ELEMENT(tree->window, 5);
    EXPECT_EQ(rows(), (std::vector<uint32_t>{1, 3}));
    // REMOVE stands twice, once for each press. The children are freed although root 2 is closed
    // and they have no rows.
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_ADD, 2},
                                         {N_TV_C_REMOVE, 2},
                                         {N_TV_C_REMOVE, 2},
                                         {N_TV_C_FREE, 21},
                                         {N_TV_C_FREE, 22},
                                         {N_TV_C_FREE, 2},
                                         {N_TV_C_EMPTY, 0}}));

    // A double click on a row: code 22, then 20, then the alert with text 10.
    sCalls.clear();
    // With both answers 1 the double click leads on to the open call, and that one to the alert.
    sAnswer[N_TV_C_DOUBLE] = 1;
    sAnswer[N_TV_C_OPEN] = 1;
    std::string alert;
    play({[&] {
        CPWIND *d = dialog();
        if (!d) {   // not up yet: this step again on the next pass
            gScriptStep--;
            return;
        }
        // The message is copied out before the hit on element 1, which takes the dialog down.
        alert = pstr(static_cast<CP_STDDLG_ALERT_REC *>(d->userData)->message);
        CP_WIND_HIT_ELEMENT(d, 1);
    }});
    PLAT_HL_TICKS(40);
    // 60 pixels in is past the button band, so the click falls on the row itself. The rows are now
    // 1 and 3, which makes row 1 root 3.
    const CP_POINT p = at(1, 60);
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
    // No ticks pass between the two clicks, so they count as a double click; the first one alone
    // already selects the row.
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    run();
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_SELECTED, 3}, {N_TV_C_DOUBLE, 3}, {N_TV_C_OPEN, 3}}));
    EXPECT_EQ(alert, pstr(GETRESSTR(N_TV_STRINGS, 10)));
}

TEST_F(TreeTest, FindingLooksAtTheRowsOrEverywhere)
{
    make(0);
    threeRoots();
    c21->kind = 9;
    // Turns a null result into 0, so a wanted 0 in the table means nothing was found.
    const auto user = [](N_TV_ITEM *i) { return i ? i->userWord : 0u; };
    struct Case { uint32_t user, kind; bool everywhere, proc; uint32_t want; };
    const Case cases[] = {
        {22, 0, false, false, 0},   // root 2 is closed: its children are not rows
        {22, 0, true, false, 22},
        {0, 9, true, false, 21},
        {3, 9, true, false, 0},     // both given: both must match
        {0, 0, true, false, 0},     // nothing to look for
        {0, 0, true, true, 22},     // the match procedure decides
        {2, 0, false, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << "/" << c.kind << "/" << c.everywhere << "/" << c.proc);
        // Compares the item's user word with the data given to the search, here 22. It captures
        // nothing and so converts to a plain function pointer.
        const N_TV_MATCHPROC match = [](N_TV *, N_TV_ITEM *, uint32_t u, uint32_t d) { return int32_t(u == d); };
        const N_TV_MATCHPROC proc = c.proc ? match : nullptr;
        EXPECT_EQ(user(N_TV_FIND_ITEM(tree, c.user, c.kind, proc, 22, c.everywhere)), c.want);
    }
}

// A real secondary click: the row under the mouse is selected first, and
// the one entry of a tree without options opens that item.
TEST_F(TreeTest, ASecondaryClickSelectsTheRowAndOpensFromTheMenu)
{
    make(0);
    threeRoots();
    // The tree registers its context menu for its own window; the search by window finds it among
    // the menus of the GUI.
    CPMENU *menu = nullptr;
    for (uint16_t k = 0; k < gNUM_CNTXTMENUS; k++)
        if (gCNTXTMENUS[k].window == tree->window) menu = gCNTXTMENUS[k].menu;
    ASSERT_NE(menu, nullptr);
    send(CP_WM_CTXOFFER, N_TV_CTX_MENU, reinterpret_cast<uintptr_t>(menu));   // its layout for the release
    ASSERT_EQ(CP_MENU_COUNT_ITEMS(menu), 1);
    sCalls.clear();

    PLAT_HL_TICKS(40);
    const CP_POINT p = at(2, 60);
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
    // The whole gesture is sent before run(), so the release point must be worked out beforehand
    // and cannot be read from an open menu.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, g.v, g.h, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, g.v, g.h, 2, 0);
    CP_RECT item{};
    // Asks where entry 1 lies if the menu opens one pixel below and to the right of the press. The
    // release then goes to the middle of that entry's height.
    ASSERT_EQ(MM_ITEM_RECT(menu->osMenu, 1, int16_t(g.v + 1), int16_t(g.h + 1), &item), 1);
    const int16_t mv = int16_t((item.top + item.bottom) / 2), mh = int16_t(item.left + 10);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, mv, mh, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, mv, mh, 2, 0);
    run();
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TV_C_SELECTED, 3}, {N_TV_C_OPEN, 3}}));
}

TEST_F(TreeTest, KillingTellsTheOwnerAndFreesEveryItem)
{
    make(0);
    threeRoots();
    sCalls.clear();
    N_TV_KILL(tree);
    // Keeps TearDown from killing the tree a second time.
    tree = nullptr;
    // The owner hears of the end before the items go. The five frees are three roots and two
    // children, the latter hidden below a closed root.
    EXPECT_EQ(sCalls.front(), (Call{N_TV_C_DESTROYED, 0}));
    EXPECT_EQ(count(N_TV_C_FREE), 5);
}

// A headless screenshot: folder icons by row, the open/close button, and
// the rows shown again as an item opens and closes with unchanged widths.
TEST_F(TreeTest, DrawsFoldersButtonsAndReopenedRows)
{
    make(N_TV_O_FOLDERS);
    sAnswer[N_TV_C_ICON] = 3;
    threeRoots();
    // Its text is the longest, so the column width stays the same when root 2 opens or closes. The
    // rows must then be redrawn for their own sake, not because a width changed.
    N_TV_ADD_ITEM(tree, nullptr, 4000000000u, 1, 0);   // the widest row whether root 2 is open or not
    run();
    const uint32_t folder = 0xF0C850, button = 0x3C3C3C;
    // Searches 11 by 11 pixels around the middle of the band for the button's colour, so the test
    // does not hang on the button's exact shape.
    const auto buttonShown = [&](uint32_t row) {
        for (int16_t v = -5; v <= 5; v++)
            for (int16_t h = 3; h <= 13; h++) {
                const CP_POINT p{int16_t(at(row, h).v + v), at(row, h).h};
                CP_POINT g{};
                CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
                if ((PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF) == button) return true;
            }
        return false;
    };
    EXPECT_EQ(px(0, 16 + 2 + 8), folder);   // level 0: the icon after one indent
    EXPECT_TRUE(buttonShown(1));
    EXPECT_FALSE(buttonShown(0));

    // 42 pixels in. With root 2 open, row 2 is child 21 and has its folder there. Closed, row 2 is
    // root 3, whose icon lies one indent further left, so the colour must be absent.
    const int16_t childIcon = 2 * 16 + 2 + 8;   // level 1
    // Opens, closes and opens again; the third pass shows that rows once hidden are drawn anew.
    // The click after the loop checks the closing by mouse.
    for (uint8_t open : {1, 0, 1}) {
        N_TV_SET_ITEM_PROPERTY(tree, r[1], N_TV_IP_OPEN, &open, 1);
        run();
        if (open) EXPECT_EQ(px(2, childIcon), folder);
        else EXPECT_NE(px(2, childIcon), folder);
    }
    clickBand(1);
    EXPECT_NE(px(2, childIcon), folder);
    const std::string png = TEST_TEMP_DIR("treeview") + "/tree.png";
    EXPECT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
}

} // namespace
