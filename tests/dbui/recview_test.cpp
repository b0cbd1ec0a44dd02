// Record views on the headless screen: columns from the fields, header
// sorting, the notices that keep the list current, a cursor disposed
// under its list, and the Edit commands.
#include "dbui/dialler.h"
#include "db/print_fixture.h"
#include "recview_fixture.h"

namespace {

// The fixture adds nothing to its base. The tests share one path: fill a cursor, show it in a list
// on window w, then drive the list by hook notices, header clicks or window messages, and read
// back the rows, headers and cursor.
struct RecViewTest : RecViewWorld {};

// Global, so its entries outlive a test; the test that reads it clears it first. Pairs stand in
// the order the hook was called: code, then record index.
inline std::vector<std::pair<int32_t, uint32_t>> gOwnerHeard;
// The owner of a detached list: refuses to delete the record at index 1.
inline int32_t TEST_OWNER_HOOK(NTM_CURS *, int32_t code, void *param, uintptr_t)
{
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    // The parameter is read only for these two codes, here and in the return below. Other codes
    // may carry something else, so test the code before touching p.
    if (code == NTM_CURS_MSG_VIEW_DELETE || code == NTM_CURS_MSG_LIST) gOwnerHeard.push_back({code, p->index});
    // Nonzero refuses the deletion: index 1 answers 1, index 3 answers 0. A list notice gets 0
    // whatever its index.
    return code == NTM_CURS_MSG_VIEW_DELETE && p->index == 1 ? 1 : 0;
}

}  // namespace

TEST_F(RecViewTest, FortyFieldsGiveThirtyColumnsAndAMenuOfForty)
{
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR("Wide"), CP_FOURCC("WIDE")), 1);
    // The field codes count up as numbers, not as decimal text, so i = 10 does not give F010. They
    // only need to differ; the names, F0 to F38, are what the menu check reads.
    for (int i = 0; i < 39; i++)
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, CP_FOURCC("WIDE"), CP_FOURCC("F000") + uint32_t(i),
                                              TEST_PSTR(("F" + std::to_string(i)).c_str()), NTM_TYPE_ULONG, 0, 0),
                  1);
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, CP_FOURCC("WIDE")), 1);
    NTM_CURS *c = open(CP_FOURCC("WIDE"));
    // The 39 fields made above plus the record header, which takes index 0.
    ASSERT_EQ(c->desc.d.fieldCount, 40);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    // The columns stop at 30 while the menu below still offers all 40 fields, so fields past the
    // last column can be reached only there.
    EXPECT_EQ(rv->columnCount, 30);
    EXPECT_TRUE(N_RV_SLOT_HIDDEN(rv->slots[0])) << "the record header";
    EXPECT_FALSE(N_RV_SLOT_HIDDEN(rv->slots[29]));
    EXPECT_EQ(N_RV_SLOT_NUMBER(rv->slots[29]), 29);
    CPMENU *menu = _NTM_UI_RV_COLMENU_BUILD(rv);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(menu), 40);
    uint8_t item[256];
    // Menu items count from 1 and fields from 0: item 40 is field index 39, and as the record
    // header is index 0, that is the field named F38.
    CP_MENU_GET_ITEM_TEXT(menu, 40, item);
    EXPECT_EQ(pstr(item), "F38");
    CP_MENU_KILL(menu);
}

TEST_F(RecViewTest, HeaderCountFollowsTheFirstShownColumnAndSortKeysMarkTheirColumns)
{
    NTM_CURS *c = open();
    fill(c, {"b", "a", "c"});
    // The key is set before the list exists, so the mark checked below must come from the cursor's
    // keys and not from a header click.
    ASSERT_EQ(NTM_CURS_SORT(c, 0, kRvNum, 0, NTM_CURS_SORT_ADD), 1);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    // Marks are 0 for no key, 1 for ascending and 2 for descending.
    EXPECT_EQ(N_RV_SLOT_MARK(rv->slots[2]), 1) << "a sort key starts ascending";
    EXPECT_EQ(N_RV_SLOT_MARK(rv->slots[1]), 0);
    // Slot 0, the record header, is hidden, so the count of three records goes to slot 1.
    EXPECT_EQ(header(1), "Name (3)");
    EXPECT_EQ(header(2), "Number");
    // The low bit of column hides the slot. With slots 0 and 1 both hidden, slot 2 is the first
    // one shown and takes over the count.
    rv->slots[1].column |= 1;   // every column hidden but the third
    EXPECT_EQ(header(2), "Number (3)");
    // A hidden column still has its name, but never the count.
    EXPECT_EQ(header(0), "Record");
}

TEST_F(RecViewTest, HeaderClicksSortAndShiftKeepsTheKeysBefore)
{
    NTM_CURS *c = open();
    fill(c, {"b", "a", "c", "a"});
    // Numbers 10, 20, 30, 40: equal names order by number under a second key.
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    clickHeader(1);
    EXPECT_EQ(names(c), (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_EQ(N_RV_SLOT_MARK(rv->slots[1]), 1);
    clickHeader(1);
    EXPECT_EQ(names(c), (std::vector<std::string>{"c", "b", "a", "a"})) << "ascending turns descending";
    EXPECT_EQ(N_RV_SLOT_MARK(rv->slots[1]), 2);
    clickHeader(1);
    EXPECT_EQ(names(c), (std::vector<std::string>{"a", "a", "b", "c"})) << "and back";

    // The name key is ascending at this point. Shift adds the number as a second key, which
    // decides only between equal names: the two "a" records hold 20 and 40 and come out in that
    // order.
    clickHeader(2, CP_MOD_SHIFT);
    ASSERT_EQ(c->sortKeyCount, 2) << "shift keeps the name";
    EXPECT_EQ(N_RV_SLOT_MARK(rv->slots[1]), 1);
    EXPECT_EQ(text(c, kRvNum, 0), "20");
    EXPECT_EQ(text(c, kRvNum, 1), "40");
    clickHeader(2);
    ASSERT_EQ(c->sortKeyCount, 1) << "a plain click leaves one key";
    // Field 2 is the number, already a key from the click before. Its direction after this click
    // is left unchecked.
    EXPECT_EQ(c->sortKeys[0].fieldIndex, 2);
    EXPECT_EQ(N_RV_SLOT_MARK(rv->slots[1]), 0);
}

TEST_F(RecViewTest, CursorWithoutViewSortingIgnoresHeaderClicks)
{
    NTM_CURS *c = open(kRvClips, NTM_CURS_F_NO_VIEW_SORT);
    fill(c, {"b", "a"});
    show(c);
    clickHeader(1);
    // The fill order "b", "a" must survive, and no key may be left on the cursor that would sort a
    // later fill.
    EXPECT_EQ(names(c), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(c->sortKeyCount, 0);
}

TEST_F(RecViewTest, NoticesRedrawTheRowsConcerned)
{
    NTM_CURS *c = open();
    std::vector<std::string> many;
    // Counting from 100 gives names of equal length, n100 to n111, so text order is fill order.
    // The two records added later start with "a-" and sort before them all.
    for (int i = 0; i < 12; i++) many.push_back("n" + std::to_string(100 + i));
    fill(c, many);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    // The steps below need a list that overflows; otherwise the thirteenth record would be in view
    // and would have to be drawn.
    ASSERT_LT(rv->visibleRows, 12u);

    // 1: one record changed.
    gDrawn.clear();
    // The record itself is not altered: the notice alone must cause the redraw, and run() lets it
    // happen. Only row 2 may be drawn.
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_CHANGED, 2, 0);
    run();
    EXPECT_EQ(drawnRows(), std::vector<uint32_t>{2});
    ASSERT_FALSE(gDrawn.empty());
    EXPECT_EQ(gDrawn[0].cell.top, rv->rowsRect.top + 2 * rv->rowHeight) << "the hook gets the cell";

    // 8 without keys, new rows out of view: header and footer only.
    gDrawn.clear();
    const std::vector<uint8_t> extra = record(c, 99, "a-late", 1);
    // The append returns room for one record, which must be filled before the notice goes out,
    // because the list may read it from then on.
    std::memcpy(_NTM_CURS_RECORD_APPEND(c), extra.data(), extra.size());
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RECEIVED, c->recordCount, 0);
    run();
    EXPECT_EQ(rv->rowCount, 13u);
    EXPECT_TRUE(gDrawn.empty());
    EXPECT_EQ(header(1), "Name (13)");

    // 8 with a key: re-sorted and the rows redrawn.
    ASSERT_EQ(NTM_CURS_SORT(c, 0, kRvName, 0, NTM_CURS_SORT_ADD), 1);
    std::memcpy(_NTM_CURS_RECORD_APPEND(c), record(c, 98, "a-first", 1).data(), c->desc.d.recordSize);
    // Cleared after the sort, so that drawing caused by adding the key is not taken for the
    // notice's work.
    gDrawn.clear();
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_RECEIVED, c->recordCount, 0);
    run();
    EXPECT_EQ(rv->rowCount, 14u);
    // Appended last, yet first in the list: "a-first" sorts before "a-late", which sorts before
    // n100.
    EXPECT_EQ(text(c, kRvName, 0), "a-first");
    EXPECT_FALSE(gDrawn.empty());

    // 5: the list replaced; re-sorted, counted.
    fill(c, {"z", "y"});
    run();
    EXPECT_EQ(rv->rowCount, 2u);
    // The name key added above outlives the replacement, so "z", "y" arrives in one order and is
    // listed in the other.
    EXPECT_EQ(names(c), (std::vector<std::string>{"y", "z"}));

    // 7 and 9: the query button shows stop and the edit button waits.
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_START, 1, 0);
    // No run() comes between notice and check: the buttons must change within the hook call
    // itself.
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 6), 1);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 7), 0);
    _NTM_CURS_CALL_HOOK(c, NTM_CURS_MSG_QUERY_DONE, 1, 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 6), 0);
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 7), 0);
}

TEST_F(RecViewTest, DisposedCursorLeavesBlankRowsAndIgnoredMessages)
{
    NTM_CURS *c = open();
    fill(c, {"a", "b"});
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    NTM_CURS_DISPOSE(&c);
    // The list outlives its cursor. Its link must be cleared by the disposal, or the redraw and
    // the messages below would reach freed memory.
    EXPECT_EQ(rv->userData, 0u);
    EXPECT_EQ(NTM_UI_RV_CURSOR(rv), nullptr);
    gDrawn.clear();
    N_RV_REDRAW(rv);
    run();
    EXPECT_TRUE(gDrawn.empty());
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_SELECTALL, 0, 1, nullptr, 0), 0u);
    EXPECT_EQ(header(1), "");
    NTM_UI_RV_DETTACH(rv);   // nothing left to do
}

TEST_F(RecViewTest, EditCommandsWorkOnTheFocusedList)
{
    NTM_CURS *c = open();
    fill(c, {"a", "b", "c"});
    // The 0 shows the list without its delete button, which the Cut and Clear checks below depend
    // on.
    N_RV *rv = show(c, 0);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_SELECTALL, 0, 0, nullptr, 0), 1u);
    EXPECT_EQ(N_RV_GET_MAX_SELECTED(rv, nullptr), 3u);
    // Cut without a delete button copies and deletes nothing.
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_CUT, 0, 0, nullptr, 0), 0u);
    EXPECT_EQ(c->recordCount, 3u);
    EXPECT_EQ(c->deleteCount, 0u);
    // The copy is made although Cut returned 0. It is offered both as a cursor and under the
    // table's own code.
    EXPECT_TRUE(CP_CLIP_HAS_FLAVOR(NTM_UI_FLAVOR_CURSOR));
    EXPECT_TRUE(CP_CLIP_HAS_FLAVOR(kRvClips));
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_CLEAR, 0, 0, nullptr, 0), 0u);
    // Without the focus the commands are not the list's.
    CP_WIND_SETFOCUS(w, 0);
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_SELECTALL, 0, 0, nullptr, 0), 0u);
}

TEST_F(RecViewTest, DeleteButtonAsksThenMarksAndDeletesTheSelectedRecords)
{
    NTM_CURS *c = stored({"a", "b", "c"});
    ASSERT_NE(c, nullptr);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    N_RV_SELECT_ITEM(rv, 0);
    // Adds row 2 to the selection of row 0, leaving "b" unselected between them, so the deletion
    // has to cope with a gap.
    N_RV_SET_SELECTED(rv, 2, 1, 1);
    // Steps are queued before the hit, because the question is asked and answered inside the event
    // call. Key 13, Return, says yes.
    play({[] { PLAT_HL_KEY(13, 0x24, 0); }});
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_HIT, 0, 5, nullptr, 0), 1u);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, 5), 0) << "until the delete completes";
    drain();
    run();
    EXPECT_NE(CP_ELEMENT_GETSTATE(w, 5), 0);
    EXPECT_EQ(names(c), std::vector<std::string>{"b"});
    EXPECT_EQ(rv->rowCount, 1u);
    // A second cursor reads the table, to show that the records left the base and not just this
    // list.
    NTM_CURS *left = all(kRvClips);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(names(left), std::vector<std::string>{"b"});
}

TEST_F(RecViewTest, NewAndEditButtonsOpenTheEditorWithinTheRights)
{
    NTM_CURS *c = stored({"a", "b"});
    ASSERT_NE(c, nullptr);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    N_RV_SELECT_ALL(rv, 1);
    int editors = 0;
    // Counts and cancels a record editor if one is on top; other dialogs are left alone. It
    // captures locals by reference, so it must run before the test returns.
    auto seen = [&] {
        CPWIND *top = CP_WIND_GET_TOP_DIALOG();
        if (top && top->hook == _NTM_UI_RECORD_EDIT_HOOK) {
            editors++;
            CP_WIND_HIT_ELEMENT(top, NTM_UI_RE_CANCEL);
        }
    };
    // Edit: the first cancelled editor ends the round.
    play({[] {}, seen, [] {}, seen, [] {}});
    // Two records are selected and two steps look for an editor. Had cancelling led on to the
    // second record, the count would be 2.
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_HIT, 0, 7, nullptr, 0), 1u);
    EXPECT_EQ(editors, 1);
    // New without the create right: nothing opens, the hit is still handled.
    NTM_CURS_SET_USER_ACCESS(c, NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY);
    editors = 0;
    play({[] {}, seen, [] {}});
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_HIT, 0, 4, nullptr, 0), 1u);
    EXPECT_EQ(editors, 0);
}

TEST_F(RecViewTest, DetachedListAsksItsOwnerBeforeEachDeletion)
{
    NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, 0, NTM_CURS_F_DETACHED, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    NTM_CURS *model = open();
    // A detached cursor has no table to take its fields from, so the description is copied from a
    // model. This must come before the fill, which needs the record layout.
    ASSERT_EQ(NTM_DESC_COPY(&c->desc, &model->desc), 1);
    fill(c, {"a", "b", "c", "d"});
    ASSERT_EQ(NTM_CURS_ADD_HOOK(c, TEST_OWNER_HOOK, 0), 1);
    gOwnerHeard.clear();
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    // Rows 0, 1 and 3 are selected, so the refused row has one selected row on either side of it.
    N_RV_SELECT_ITEM(rv, 0);
    N_RV_SET_SELECTED(rv, 1, 1, 1);
    N_RV_SET_SELECTED(rv, 3, 1, 1);
    // Yes to the question, then OK to the owner's refusal of "b".
    play({[] { PLAT_HL_KEY(13, 0x24, 0); }, [] {}, [] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), 1); }});
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_HIT, 0, 5, nullptr, 0), 1u);
    // From the last row up: "d" goes, "b" is refused and ends the round.
    EXPECT_EQ(names(c), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rv->rowCount, 3u);
    std::vector<uint32_t> asked;
    for (const auto &[code, index] : gOwnerHeard)
        if (code == NTM_CURS_MSG_VIEW_DELETE) asked.push_back(index);
    // Row 0 is never asked about, as the refusal of row 1 ends the round. Working upwards also
    // keeps the remaining indexes valid: removing row 3 does not shift rows 1 and 0.
    EXPECT_EQ(asked, (std::vector<uint32_t>{3, 1}));
    ASSERT_FALSE(gOwnerHeard.empty());
    // One row did go, so the owner still gets a list notice at the end, despite the refusal.
    EXPECT_EQ(gOwnerHeard.back().first, NTM_CURS_MSG_LIST);
}

TEST_F(RecViewTest, QueryButtonFetchesAndRowsMoveInTheList)
{
    // This cursor only puts records into the table; the list under test uses a second one that
    // starts empty.
    NTM_CURS *full = stored({"a", "b", "c"});
    ASSERT_NE(full, nullptr);
    NTM_CURS *c = open();
    ASSERT_NE(c, nullptr);
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 0u);
    // Cancelled in the query editor: nothing runs.
    bool editor = false;
    play({[] {}, [&] {
              // Records that the editor did open. Without it, the check for zero rows would also
              // pass if the button did nothing.
              editor = CP_WIND_GET_TOP_DIALOG() != nullptr;
              CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), NTM_UI_QE_CANCEL);
          }});
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_HIT, 0, 6, nullptr, 0), 1u);
    EXPECT_TRUE(editor);
    drain();
    run();
    EXPECT_EQ(rv->rowCount, 0u);
    // OK: the empty query finds everything.
    play({[] {}, [] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), NTM_UI_QE_OK); }});
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_HIT, 0, 6, nullptr, 0), 1u);
    ASSERT_NE(c->query, nullptr) << "an empty query was given";
    drain();
    run();
    EXPECT_EQ(rv->rowCount, 3u);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 6), 0);
    // The order in which the query returns the records is not assumed, so the move is checked
    // against the order found here.
    const std::vector<std::string> before = names(c);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_RVMOVED, 0, 1, nullptr, 2), 1u);
    // The first row goes to the end and the others move up: rows 0, 1, 2 become 1, 2, 0.
    EXPECT_EQ(names(c), (std::vector<std::string>{before[1], before[2], before[0]}));
}

namespace {

// Print sends the window's records to the print command unless the
// application takes the print itself.
TEST_F(RecViewTest, PrintSendsTheRecordsToThePrintCommand)
{
    NTM_CURS *c = open();
    fill(c, {"a", "b"});
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    // Must exist before the print message is sent, since it catches what goes to the print
    // command.
    FakePrinter lp;
    EXPECT_EQ(NTM_UI_RV_HANDLE_EVENT(rv, w, CP_WM_PRINT, 0, 0, nullptr, 0), 1u);
    const std::string page = lp.printed();
    // The search includes the cell's tags, because a bare "a" would match elsewhere in the page.
    EXPECT_NE(page.find("<TD><FONT size=2>a</FONT></TD>"), std::string::npos) << page;
    EXPECT_NE(page.find("<TD><FONT size=2>b</FONT></TD>"), std::string::npos);
}

}  // namespace

namespace {

// Passes its messages on to the standard handler; the dialler is found by its window class, not by
// anything done here.
uint32_t TEST_DIALLER_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Labels and numbers are length-prefixed: byte 0 is the length and the text starts at byte 1. Each
// entry becomes "label=number", in the dialler's order.
std::vector<std::string> numbers(const DAILR &d)
{
    std::vector<std::string> out;
    for (uint16_t i = 0; i < d.count; i++) {
        const DAILR_ENTRY &e = d.entries[i];
        out.push_back(std::string(reinterpret_cast<const char *>(e.label + 1), e.label[0]) + "=" +
                      std::string(reinterpret_cast<const char *>(e.number + 1), e.number[0]));
    }
    return out;
}

// Selecting a record lists its marked fields in an open dialler, in
// descriptor order, empty numbers left out; without a dialler nothing
// happens.
TEST_F(RecViewTest, SelectionFillsTheDiallerWithTheMarkedFields)
{
    constexpr uint32_t kPhones = CP_FOURCC("PHON");
    makeTable(kPhones, "Phones",
              {{kRvName, "Name", NTM_TYPE_STR31, NTM_FIELD_F_DIALLER},
               {kRvNum, "Number", NTM_TYPE_ULONG, NTM_FIELD_F_DIALLER}});
    NTM_CURS *c = open(kPhones);
    fill(c, {"555-0123-4567-8910", ""});
    N_RV *rv = show(c);
    ASSERT_NE(rv, nullptr);
    // Takes away messages filed so far, so the check after the selection sees only what the
    // selection itself filed.
    TEST_FILED_MESSAGES();
    N_RV_SELECT_ITEM(rv, 1);
    EXPECT_EQ(TEST_FILED_MESSAGES(), "");

    // The window holds a pointer to this local, so it must be killed before the test returns.
    DAILR d{};
    CPWIND *dialler = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, TEST_DIALLER_HOOK, &d, 0, nullptr, DAILR_CLASS);
    ASSERT_NE(dialler, nullptr);
    EXPECT_EQ(DAILR_FIND(), &d);
    N_RV_SELECT_ITEM(rv, 0);
    // The 18-character name is cut to its first 15 characters.
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"Name=555-0123-4567-8", "Number=10"}));
    N_RV_SELECT_ITEM(rv, 1);
    // The second selection replaces the first one's entries. Its empty name is left out, so one
    // entry remains.
    EXPECT_EQ(numbers(d), std::vector<std::string>{"Number=20"});
    // An empty number and a null dialler are both turned down with 0, and the count stays at 1.
    EXPECT_EQ(DAILR_ADD_NUMBER(&d, TEST_PSTR("x"), TEST_PSTR("")), 0);
    EXPECT_EQ(DAILR_ADD_NUMBER(nullptr, TEST_PSTR("x"), TEST_PSTR("1")), 0);
    EXPECT_EQ(d.count, 1u);
    DAILR_CLEAR_NUMBERS(&d);
    EXPECT_EQ(d.count, 0u);
    CP_WIND_KILL(dialler);
}

}  // namespace
