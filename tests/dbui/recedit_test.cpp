// The record edit dialog, played by a script on the headless screen: the
// first field opens by itself, Tab wraps, Backspace empties, integer
// editors keep to their type's range, OK writes and Cancel does not.
#include <sys/stat.h>

#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/textwin.h"
#include "dbui/fielddlg.h"
#include "dbui/recselect.h"
#include "recview_fixture.h"

namespace {

constexpr uint32_t kShort = CP_FOURCC("SHRT");
constexpr uint32_t kUShort = CP_FOURCC("USHT");
constexpr uint32_t kDate = CP_FOURCC("DATE");
constexpr uint32_t kAccess = CP_FOURCC("ACCS");
constexpr uint32_t kForms = CP_FOURCC("FORM");
constexpr uint32_t kLocked = CP_FOURCC("LOCK");

// Gives the editor's data only while the record editor is the dialog in front. The hook is
// compared before the cast, because userData of a date dialog, a question or an alert is of
// another type. In those cases the result is null.
inline NTM_UI_RECORD_EDIT_DATA *edit()
{
    CPWIND *w = CP_WIND_GET_TOP_DIALOG();
    return w && w->hook == _NTM_UI_RECORD_EDIT_HOOK ? static_cast<NTM_UI_RECORD_EDIT_DATA *>(w->userData) : nullptr;
}

// 999 stands for no record editor in front; no table here has that many rows.
inline uint32_t row() { return edit() ? edit()->rv.currentRow : 999; }

// Text into the open in-place editor, then the key that ends it.
inline void typeAndEnd(const char *text, uint8_t key = 9, uint16_t mods = 0)
{
    // The field edited in place is an element of the dialog, found by walking the list up to the
    // first one with the in-place state. Its text is replaced as a whole, and the key comes last
    // because it ends the entry. The default 9 is Tab, which goes on to the next field; 13 is
    // Return.
    CPWIND *w = CP_WIND_GET_TOP_DIALOG();
    ASSERT_NE(w, nullptr);
    N_TN *f = nullptr;
    for (CPELEMENT *e = w->elements; e && !f; e = e->next)
        if (N_TN *t = N_TN_OF(e); t && (t->state & N_TN_S_INPLACE)) f = t;
    ASSERT_NE(f, nullptr);
    N_TN_SETTEXT(f, TEST_PSTR(text));
    PLAT_HL_KEY(key, 0, mods);
}

inline void ok() { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), NTM_UI_RE_OK); }
inline void cancel() { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), NTM_UI_RE_CANCEL); }

inline std::vector<int32_t> gViewCodes;
inline int32_t gViewAnswer;
// Notes each message the detached cursor sends. The answer set by the test is given for the add
// and store messages alone; others get 0, so a refusal cannot disturb the rest of the traffic.
inline int32_t TEST_DETACHED_HOOK(NTM_CURS *, int32_t code, void *, uintptr_t)
{
    gViewCodes.push_back(code);
    return code == NTM_CURS_MSG_VIEW_ADD || code == NTM_CURS_MSG_VIEW_STORE ? gViewAnswer : 0;
}

// Forms has the rows Name 0, Small 1, Signed 2, Number 3, Day 4 and Rights 5. Field numbers are
// one higher, as the hidden record header is field 0. The first four are edited in place and the
// last two by a dialog. In Locked both fields are locked.
struct RecEditTest : RecViewWorld {
    void SetUp() override
    {
        RecViewWorld::SetUp();
        // These are globals and keep their content between tests, so each test starts by clearing
        // them.
        gViewCodes.clear();
        gViewAnswer = 0;
        makeTable(kForms, "Forms",
                  {{kRvName, "Name", NTM_TYPE_STR31},
                   {kUShort, "Small", NTM_TYPE_USHORT},
                   {kShort, "Signed", NTM_TYPE_SHORT},
                   {kRvNum, "Number", NTM_TYPE_ULONG},
                   {kDate, "Day", NTM_TYPE_DATE},
                   {kAccess, "Rights", NTM_TYPE_ACCESS}});
        makeTable(kLocked, "Locked",
                  {{kRvName, "Name", NTM_TYPE_STR31, NTM_FIELD_F_LOCKED},
                   {kRvNum, "Number", NTM_TYPE_ULONG, NTM_FIELD_F_LOCKED}});
    }
    // A click in the value column of a row of the open dialog.
    static void clickValue(uint32_t r)
    {
        NTM_UI_RECORD_EDIT_DATA *d = edit();
        ASSERT_NE(d, nullptr);
        // Four pixels below the row's top edge and twenty to the right of the first column, so
        // inside the value column. For row 4 that is rowsRect.top + 4 * rowHeight + 4. No scroll
        // offset is added, so the row has to be in view with the list at its top.
        const CP_POINT p{int16_t(d->rv.rowsRect.top + int32_t(r) * d->rv.rowHeight + 4),
                         int16_t(d->rv.rowsRect.left + d->rv.slots[0].width + 20)};
        CP_POINT g{};
        // The point is worked out in the window's own coordinates, but the click is sent in global
        // ones.
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(d->rv.window->view, &p, &g);
        PLAT_HL_TICKS(40);
        PLAT_HL_CLICK(g.v, g.h, 1, 0);
    }
};

}  // namespace

TEST_F(RecEditTest, RowsAreTheShownFieldsAndTextContainersAreNamedFromTheirText)
{
    NTM_CURS *c = open(kForms);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_FLD_TO_RV(c, 0), -1) << "the record header is hidden";
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_FLD_TO_RV(c, 3), 2);
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_RV_TO_FLD(c, 2), 3);
    // The rows run from 0 to 5, so row 6 is the first that has no field.
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_RV_TO_FLD(c, 6), -1);
    // These numbers are fields, not rows: 4 is Number and 5 is Day. The last argument widens the
    // question from editing in place to editing by dialog as well, so Day gives 1 with it and 0
    // without.
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_IS_EDITABLE(c, 4, 0), 1) << "a number in place";
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_IS_EDITABLE(c, 5, 1), 1) << "a date by dialog";
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_IS_EDITABLE(c, 5, 0), 0);
    NTM_CURS_SET_USER_ACCESS(c, NTM_ACCESS_BROWSE);
    EXPECT_EQ(_NTM_UI_RECORD_EDIT_IS_EDITABLE(c, 4, 0), 0) << "nothing without the modify right";

    // Thirty characters are kept at most and "..." is added, even to a text that was not cut. An
    // empty text stays empty and gets no dots.
    const struct {
        std::string text, name;
    } cases[] = {
        {std::string(40, 'x'), std::string(30, 'x') + "..."},
        {"short", "short..."},
        {"", ""},
    };
    for (const auto &k : cases) {
        // The longest name needs 34 bytes: the length byte, thirty characters and three dots.
        uint8_t name[40];
        _NTM_UI_RECORD_EDIT_TEXT_NAME(reinterpret_cast<const uint8_t *>(k.text.data()), uint32_t(k.text.size()), name);
        EXPECT_EQ(pstr(name), k.name) << k.text;
    }
}

TEST_F(RecEditTest, NewRecordIsEditedInPlaceWithEachTypesRangeAndStoredOnOk)
{
    NTM_CURS *c = open(kForms);
    ASSERT_NE(c, nullptr);
    bool firstOpen = false;
    // Every entry ends with Tab, so the four texts go to Name, Small, Signed and Number in turn.
    // 65536 is one more than an unsigned short can hold, while -1 and 4294967295 fit their types.
    // The refused entry does not stop Tab, otherwise the later texts would end up in the wrong
    // rows.
    play({[] {},
          [&] { firstOpen = edit() && edit()->editing && row() == 0; },
          [] { typeAndEnd("clip one"); },
          [] {},
          [] { typeAndEnd("65536"); },   // refused: the field stays empty
          [] {},
          [] { typeAndEnd("-1"); },
          [] {},
          [] { typeAndEnd("4294967295"); },
          [] {},
          [] { ok(); }});
    // The third argument asks for a new record; with 0 the record at the given index is edited.
    // The result is the id of the stored record, or 0 when nothing was stored.
    const uint32_t id = NTM_UI_RECORD_EDIT(c, 0, 1, 0xFFFFFFFFu);
    EXPECT_TRUE(firstOpen) << "the first field opens by itself";
    EXPECT_NE(id, 0u);
    drain();
    NTM_CURS *got = all(kForms);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->recordCount, 1u);
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(got, 0, 0), id);
    EXPECT_EQ(text(got, kRvName, 0), "clip one");
    EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(got, 0, kUShort, 0));
    EXPECT_EQ(text(got, kShort, 0), "-1");
    EXPECT_EQ(text(got, kRvNum, 0), "4294967295");
}

TEST_F(RecEditTest, TabWrapsBothWaysOverTheFieldsEditedInPlace)
{
    NTM_CURS *c = open(kForms);
    ASSERT_NE(c, nullptr);
    std::vector<uint32_t> rows;
    auto mark = [&] { rows.push_back(row()); };
    CP_RECT list{}, okRect{}, cancelRect{};
    uint16_t width = 0, height = 0;
    // The positions have to be read while the dialog is open. They are kept in locals and compared
    // after it has closed.
    auto layout = [&] {
        CPWIND *w = CP_WIND_GET_TOP_DIALOG();
        CP_ELEMENT_GETPOS(w, NTM_UI_RE_LIST, &list);
        CP_ELEMENT_GETPOS(w, NTM_UI_RE_OK, &okRect);
        CP_ELEMENT_GETPOS(w, NTM_UI_RE_CANCEL, &cancelRect);
        CP_VIEW_GET_SIZE(w->view, &width, &height);
    };
    play({[] {}, layout, mark,
          [] { PLAT_HL_KEY(9, 0, CP_MOD_SHIFT); }, [] {}, mark,   // first -> last in place (Number)
          [] { PLAT_HL_KEY(9, 0, 0); }, [] {}, mark,              // and back to the first
          [] { cancel(); }});
    EXPECT_EQ(NTM_UI_RECORD_EDIT(c, 0, 1, 0xFFFFFFFFu), 0);
    // Shift-Tab on row 0 wraps to row 3, Number, and not to row 5, because Day and Rights are
    // edited by dialogs and are passed over. Tab on row 3 wraps back to row 0.
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 3, 0}));
    // The size procedure's layout.
    EXPECT_EQ(list.top, 20);
    EXPECT_EQ(list.left, 19);
    // The window's width follows the list, and the buttons are placed from its right and bottom
    // edges. Cancel, at width - 160, starts 76 pixels to the left of OK, at width - 84.
    EXPECT_EQ(width, list.right + 36);
    EXPECT_EQ(okRect.left, width - 84);
    EXPECT_EQ(cancelRect.left, width - 160);
    EXPECT_EQ(okRect.top, height - 30);
    drain();
    NTM_CURS *got = all(kForms);
    // An empty table may give no cursor at all or one without records, and both mean that nothing
    // was stored.
    EXPECT_TRUE(!got || got->recordCount == 0) << "Cancel stores nothing";
}

TEST_F(RecEditTest, AllLockedOpensNothingTabStaysAndBackspaceStillEmpties)
{
    NTM_CURS *c = open(kLocked);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 1, 1), 1);
    uint8_t name[32];
    STR_C2P("kept", name);
    // The lock does not stop a value set by the program, which is how the record gets its name.
    // The size counts the length byte too: "kept" takes 5 bytes.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kRvName, 0, name, name[0] + 1u, 0);
    ASSERT_NE(NTM_CURS_SELECTION_INSERT(c, 1), 0);
    drain();
    NTM_CURS *list = all(kLocked);
    ASSERT_NE(list, nullptr);
    bool nothingOpen = false;
    // Starts at a number that is no row, so the 0 expected later must come from the step.
    uint32_t afterTab = 99;
    // No field opens by itself, so row 0 is selected by a call. Tab finds no field to go to and
    // the selection stays on row 0, which is the row that Backspace then empties. OK stores the
    // emptied field.
    play({[] {},
          [&] { nothingOpen = edit() && !edit()->editing; },
          [] { N_RV_SELECT_ITEM(&edit()->rv, 0); },
          [] { PLAT_HL_KEY(9, 0, 0); },
          [&] { afterTab = row(); },
          [] { PLAT_HL_KEY(8, 0x33, 0); },
          [] {},
          [] { ok(); }});
    EXPECT_NE(NTM_UI_RECORD_EDIT(list, 0, 0, 0xFFFFFFFFu), 0u);
    EXPECT_TRUE(nothingOpen);
    EXPECT_EQ(afterTab, 0u) << "Tab leaves the selection";
    drain();
    NTM_CURS *got = all(kLocked);
    ASSERT_NE(got, nullptr);
    EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(got, 0, kRvName, 0)) << "emptied although locked";
}

TEST_F(RecEditTest, DateOpensItsDialogAndRightsStayShutWithoutFullAccess)
{
    NTM_CURS *c = open(kForms);
    ASSERT_NE(c, nullptr);
    CPWIND *dateDialog = nullptr, *afterRights = nullptr, *editor = nullptr;
    bool inPlace = true;
    // Escape ends the entry in the first field and leaves the dialog open, so the clicks on Day
    // and Rights start with no field being edited. Each click is followed by a step that notes
    // which dialog is then in front.
    play({[] {},
          [&] { editor = CP_WIND_GET_TOP_DIALOG(); },
          [] { PLAT_HL_KEY(27, 0x35, 0); },   // leave the first field's editor
          [] {},
          [] { clickValue(4); },
          [&] {
              dateDialog = CP_WIND_GET_TOP_DIALOG();
              // The question goes to the editor's window, not to the one in front: a date must not
              // have started an entry in place beneath its dialog.
              inPlace = _N_RV_IN_TEXT_ENTRY(editor) != 0;
              CP_WIND_HIT_ELEMENT(dateDialog, 2);   // its Cancel
          },
          [] {},
          [] { clickValue(5); },
          [] {},
          [&] { afterRights = CP_WIND_GET_TOP_DIALOG(); },
          [] { cancel(); }});
    // The mask has modify and create but not full access. Modify is enough for the date, while a
    // click on the rights must leave the editor in front.
    NTM_UI_RECORD_EDIT(c, 0, 1, NTM_ACCESS_MODIFY | NTM_ACCESS_CREATE);
    EXPECT_NE(dateDialog, editor) << "the date dialog opened over the editor";
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(afterRights, editor) << "no access dialog without full access";

    // With full access the rights open their dialog.
    bool rights = false;
    play({[] {}, [] { PLAT_HL_KEY(27, 0x35, 0); }, [] {}, [] { clickValue(5); }, [] {},
          [&] {
              CPWIND *top = CP_WIND_GET_TOP_DIALOG();
              // The hook tells the access dialog from the editor. Cancel is hit only if the dialog
              // did open, so the script can still close the editor when it did not.
              rights = top && top->hook == _NTM_UI_ACCESS_EDIT_HOOK;
              if (rights) CP_WIND_HIT_ELEMENT(top, 2);
          },
          [] {}, [] { cancel(); }});
    NTM_UI_RECORD_EDIT(c, 0, 1, 0xFFFFFFFFu);
    EXPECT_TRUE(rights);
}

TEST_F(RecEditTest, NewRecordOfADetachedCursorFillsLockedFieldsAndTheOwnerMayRefuse)
{
    NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, kLocked, 0, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    NTM_CURS *d = NTM_CURS_CLONE(c, 0, NTM_CURS_F_DETACHED);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(NTM_CURS_ADD_HOOK(d, TEST_DETACHED_HOOK, 0), 1);
    // Both fields of this table are locked, yet the first one takes text here, because the record
    // is new and the cursor is detached. Return ends the entry without going on to the next field.
    play({[] {}, [] {}, [] { typeAndEnd("free", 13); }, [] {}, [] { ok(); }});
    const uint32_t id = NTM_UI_RECORD_EDIT(d, 0, 1, 0xFFFFFFFFu);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(d->recordCount, 1u);
    EXPECT_EQ(text(d, kRvName, 0), "free");
    // Index 1 is Name, after the header. The lock is lifted for the editing only, and the cursor
    // the caller passed keeps its flag.
    EXPECT_NE(d->desc.fields[1].flags & NTM_FIELD_F_LOCKED, 0u) << "the caller's fields stay locked";
    // The owner is asked before the list is told of the change. The answer is still 0, which lets
    // the record in.
    EXPECT_EQ(gViewCodes, (std::vector<int32_t>{NTM_CURS_MSG_VIEW_ADD, NTM_CURS_MSG_LIST}));

    // Refused: an alert, and the record is taken out again.
    gViewAnswer = 2;
    gViewCodes.clear();
    play({[] {}, [] {}, [] { typeAndEnd("other", 13); }, [] {}, [] { ok(); }, [] {}, [] {
              CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), 1);
          }});
    EXPECT_EQ(NTM_UI_RECORD_EDIT(d, 0, 1, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(d->recordCount, 1u);
    EXPECT_EQ(text(d, kRvName, 0), "free");
}

TEST_F(RecEditTest, CancelLeavesTheTableAndOkModifiesIt)
{
    NTM_CURS *c = stored({"a"});
    ASSERT_NE(c, nullptr);
    // Tab has already taken "changed" into the dialog when Cancel is hit. The table must still
    // have "a", so entries are held back until OK.
    play({[] {}, [] {}, [] { typeAndEnd("changed"); }, [] {}, [] { cancel(); }});
    EXPECT_EQ(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu), 0);
    drain();
    NTM_CURS *got = all(kRvClips);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(names(got), std::vector<std::string>{"a"});

    play({[] {}, [] {}, [] { typeAndEnd("changed"); }, [] {}, [] { ok(); }});
    // For a record that exists, the result is its own id, not a new one.
    EXPECT_EQ(uint32_t(NTM_UI_RECORD_EDIT(c, 0, 0, 0xFFFFFFFFu)), NTM_CURS_RECORD_GET_ID(c, 0, 0));
    drain();
    NTM_CURS_DISPOSE(&got);
    got = all(kRvClips);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(names(got), std::vector<std::string>{"changed"});
    // Without a cursor the call returns 0 at once; no script is set up for it.
    EXPECT_EQ(NTM_UI_RECORD_EDIT(nullptr, 0, 0, 0xFFFFFFFFu), 0) << "no cursor";
}

TEST_F(RecEditTest, FileContainerOpensOnlyAPlainDocumentAndOnlyAfterAsking)
{
    constexpr uint32_t kDocs = CP_FOURCC("DOCS"), kData = CP_FOURCC("DATA");
    makeTable(kDocs, "Docs", {{kRvName, "Name", NTM_TYPE_STR31}, {kData, "Data", NTM_TYPE_CONTAINER}});
    NTM_CURS *maker = open(kDocs);
    ASSERT_NE(maker, nullptr);
    // The table gets one empty record, which serves as the place for the container's content in
    // both cases.
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(maker, 1, 1), 1);
    ASSERT_NE(NTM_CURS_SELECTION_INSERT(maker, 1), 0);
    drain();
    const struct {
        const char *file;
        mode_t mode;
        bool asks;
    } cases[] = {{"/notes.txt", 0644, true}, {"/tool.sh", 0755, false}};
    // Both files have the same ten bytes and differ in name and mode. The plain one, 0644, leads
    // to a question, the executable one, 0755, to an alert that offers no way to open it.
    for (const auto &k : cases) {
        const std::string path = dir + k.file;
        TEST_WRITE_FILE(path, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
        // The mode is set explicitly because the one a new file gets depends on the process's
        // umask.
        ASSERT_EQ(chmod(path.c_str(), k.mode), 0);
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
        NTM_CURS *list = all(kDocs);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(NTM_CURS_CONTAINER_SET_CONTENT(list, 0, kData, 0, &spec, sizeof spec, TEST_PSTR("doc"),
                                                 CP_FOURCC("hfs "), 1, 0),
                  0);
        // A local store keeps its own first word: the document flag is set here.
        NTM_CONTAINER ref{};
        ASSERT_EQ(NTM_CURS_CONTAINER_GET_INFO(list, 0, kData, 0, &ref), 1);
        ref.flags |= 1;
        NTM_CURS_FIELD_SET_EXTENDED(list, 0, kData, 0, &ref, sizeof ref, NTM_CURS_SET_QUIET);
        std::string shown;
        bool question = false;
        // Row 1 is Data, as Name is row 0 and the header is hidden. Escape first ends the entry
        // that opened by itself.
        play({[] {}, [] {}, [] { PLAT_HL_KEY(27, 0x35, 0); }, [] {}, [] { clickValue(1); }, [] {},
              [&] {
                  CPWIND *top = CP_WIND_GET_TOP_DIALOG();
                  ASSERT_NE(top, nullptr);
                  ASSERT_NE(top->hook, _NTM_UI_RECORD_EDIT_HOOK) << "a question or an alert";
                  const auto *r = static_cast<const CP_STDDLG_ALERT_REC *>(top->userData);
                  shown = pstr(r->message);
                  // The flags tell the two dialogs apart: one without the alert flag is a
                  // question. It is answered with button 3, no, so the document is never opened by
                  // the test; the alert has its OK on button 1.
                  question = !(r->flags & CP_STDDLG_F_ALERT);
                  CP_WIND_HIT_ELEMENT(top, question ? 3 : 1);   // no, or OK
              },
              [] {}, [] { cancel(); }});
        NTM_UI_RECORD_EDIT(list, 0, 0, 0xFFFFFFFFu);
        EXPECT_EQ(question, k.asks) << k.file;
        if (k.asks) {
            EXPECT_NE(shown.find(path), std::string::npos) << shown;
        }
        NTM_CURS_DISPOSE(&list);
    }
}

TEST_F(RecEditTest, TextContainerIsEditedAndNamedFromItsFirstCharacters)
{
    constexpr uint32_t kDocs = CP_FOURCC("DOCS"), kData = CP_FOURCC("DATA");
    makeTable(kDocs, "Docs", {{kRvName, "Name", NTM_TYPE_STR31}, {kData, "Data", NTM_TYPE_CONTAINER}});
    NTM_CURS *maker = open(kDocs);
    ASSERT_NE(maker, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(maker, 1, 1), 1);
    ASSERT_NE(NTM_CURS_SELECTION_INSERT(maker, 1), 0);
    drain();
    NTM_CURS *list = all(kDocs);
    ASSERT_NE(list, nullptr);
    // Forty characters, more than the thirty that go into the name, so the name has to be cut
    // while the content keeps the "tail".
    const std::string typed = std::string(36, 'x') + "tail";
    play({[] {}, [] {}, [] { PLAT_HL_KEY(27, 0x35, 0); }, [] {}, [] { clickValue(1); }, [] {},
          [&] {
              CPWIND *top = CP_WIND_GET_TOP_DIALOG();
              ASSERT_NE(top, nullptr);
              ASSERT_NE(TW_GET_REC(top), nullptr) << "the text editor";
              TW_ADD_BUF(top, typed.data(), uint32_t(typed.size()));
              // The number of the OK button is read from the text editor's own record. This OK
              // hands the text to the record editor, and the later ok() is what stores it.
              CP_WIND_HIT_ELEMENT(top, uint32_t(TW_GET_REC(top)->okButton));
          },
          [] {}, [] { ok(); }});
    EXPECT_NE(NTM_UI_RECORD_EDIT(list, 0, 0, 0xFFFFFFFFu), 0u);
    drain();
    NTM_CURS *got = all(kDocs);
    ASSERT_NE(got, nullptr);
    NTM_CONTAINER ref{};
    ASSERT_EQ(NTM_CURS_CONTAINER_GET_INFO(got, 0, kData, 0, &ref), 1);
    // Named "x" * 30 + "...", which the container store cuts to its 31 characters.
    EXPECT_EQ(pstr(ref.name), std::string(28, 'x') + "...");
    EXPECT_EQ(ref.dataType, CP_FOURCC("TEXT"));
    void *content = nullptr;
    ASSERT_EQ(NTM_CURS_CONTAINER_GET_CONTENT(got, 0, kData, 0, &content, 0), 1);
    ASSERT_NE(content, nullptr);
    // The string is built from the stored length and so does not rely on a zero at the end of the
    // block. The block belongs to the caller, who frees it.
    EXPECT_EQ(std::string(static_cast<char *>(content), ref.length), typed);
    MEM_DISPOSE_PTR(&content);
}

namespace {
inline int32_t gAppAnswer;
inline uint32_t gAppCopy;
// Stands in for the editor dialog. It notes the working copy's id and not its pointer, as the copy
// may be gone by the time the test looks for it. The name is written on every call, so it depends
// on the answer alone whether it reaches the table.
inline int32_t TEST_APP_EDITOR(NTM_HOOK_PARAM *p, uintptr_t)
{
    gAppCopy = p->cursor->seqId;
    uint8_t name[16];
    STR_C2P("by app", name);
    NTM_CURS_FIELD_SET_EXTENDED(p->cursor, 1, kRvName, p->index, name, name[0] + 1u, 0);
    return gAppAnswer;
}
}  // namespace

TEST_F(RecEditTest, ApplicationEditorMayApplyCancelOrTakeOver)
{
    ASSERT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kRvClips, NTM_TABLE_F_EDIT_HOOK, NTM_TABLE_F_EDIT_HOOK), 1);
    ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_RECORD_EDIT, 0, kRvClips, 0, TEST_APP_EDITOR, 0), 1);
    NTM_CURS *c = open();
    ASSERT_NE(c, nullptr);
    // 3 cancels, so nothing is stored and the result is 0. 2 applies the copy, so the record is
    // stored and its id returned. 1 hands the copy over to the application: nothing is stored yet,
    // but the result is still nonzero.
    const struct {
        int32_t answer;
        bool stored, returnsId;
    } cases[] = {{3, false, false}, {2, true, true}, {1, false, true}};
    for (const auto &k : cases) {
        gAppAnswer = k.answer;
        gAppCopy = 0;
        const uint32_t id = NTM_UI_RECORD_EDIT_EXTENDED(c, 0, 0xFFFFFFFFu, NTM_UI_RE_O_NEW);
        // A null result means that the editor has disposed of the copy. After 1 it still exists
        // and is the test's to dispose of. The dispose below runs in all three cases, with a null
        // pointer in the other two.
        NTM_CURS *copy = NTM_CURS_FIND_BY_ID(gAppCopy);
        EXPECT_EQ(copy != nullptr, k.answer == 1) << "the copy is the application's only on 1";
        NTM_CURS_DISPOSE(&copy);
        drain();
        NTM_CURS *got = all(kRvClips);
        const uint32_t n = got ? got->recordCount : 0;
        EXPECT_EQ(n, k.stored ? 1u : 0u) << k.answer;
        if (n) {
            EXPECT_EQ(text(got, kRvName, 0), "by app");
        }
        EXPECT_EQ(id != 0, k.returnsId) << k.answer;
        NTM_CURS_DISPOSE(&got);
        // The stored one goes, so that each case starts from an empty table.
        if (k.stored) {
            NTM_CURS *del = all(kRvClips);
            ASSERT_NE(del, nullptr);
            NTM_CURS_RECORD_DELETE(del, 0, 1);
            NTM_CURS_DELETED_DELETE(del, 1);
            NTM_CURS_DISPOSE(&del);
        }
    }
}

// A field that refers to another table is chosen in the record select
// dialog, its key going into the record; with full access the rights open
// their dialog. Both are stored on OK.
TEST_F(RecEditTest, RelationIsChosenFromItsTableAndRightsOpenWithFullAccess)
{
    constexpr uint32_t kOwners = CP_FOURCC("OWNS"), kLinks = CP_FOURCC("LINK"), kOwner = CP_FOURCC("OWNR");
    makeTable(kOwners, "Owners", {{kRvName, "Name", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED}});
    makeTable(kLinks, "Links",
              {{kOwner, "Owner", NTM_TYPE_RECID, NTM_FIELD_F_INDEXED}, {kAccess, "Rights", NTM_TYPE_ACCESS}});
    // Owner in Links now refers to Owners, with Name as the field shown for it. That is why the
    // click on row 0 opens the select dialog and not an entry in place.
    ASSERT_EQ(NTM_BASE_TABLE_CREATE_RELATION(base, kLinks, kOwner, kOwners, kRvName, 0), 1);
    NTM_CURS *owners = open(kOwners);
    ASSERT_NE(owners, nullptr);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(owners, 2, 1), 1);
    for (uint32_t i = 0; i < 2; i++) {
        const uint8_t *name = TEST_PSTR(i ? "Bob" : "Ann");
        NTM_CURS_FIELD_SET_EXTENDED(owners, 1, kRvName, i, name, name[0] + 1u, 0);
    }
    ASSERT_NE(NTM_CURS_SELECTION_INSERT(owners, 1), 0);
    NTM_CURS_DISPOSE(&owners);
    drain();

    NTM_CURS *c = open(kLinks);
    ASSERT_NE(c, nullptr);
    // The steps capture nothing, so they reach drain(), a member of the fixture, through this
    // static pointer. It is set on each run of the test.
    static RecEditTest *self;
    self = this;
    static uint32_t listed;
    listed = 0;
    play({[] {},
          [] {},
          [] { clickValue(0); },   // the select dialog; its query runs
          [] {},
          [] {
              // The dialog's query runs in the background: wait until its rows are in.
              auto *d = static_cast<NTM_UI_SELECT_DATA *>(CP_WIND_GET_TOP_DIALOG()->userData);
              // The wait ends when both owners are in and no query is pending. Each round drains
              // the database and lets the user interface run, since the rows need both to arrive.
              TEST_WAIT_UNTIL(
                  [d] {
                      self->drain();
                      run(1);
                      return d->cursor->recordCount >= 2 && !d->cursor->pendingCount;
                  },
                  10);
              listed = d->cursor->recordCount;
              const uint8_t *first = NTM_CURS_FIELD_GET_PTR(d->cursor, 0, kRvName, 0);
              // The order of the two rows is not taken for granted. first[0] is the length byte,
              // so first[1] is the first letter: with a 'B' there Bob is row 0, otherwise row 1.
              N_RV_SELECT_ITEM_SPECIAL(&d->rv, first && first[1] == 'B' ? 0 : 1, 0);   // Bob
              CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), NTM_UI_SEL_OK);
          },
          [] {},
          [] {},
          [] {},
          [] { clickValue(1); },   // the access dialog
          [] {
              CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), 3);   // full access
              CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), 1);
          },
          [] {},
          [] { ok(); }});
    EXPECT_NE(NTM_UI_RECORD_EDIT(c, 0, 1, 0xFFFFFFFF), 0u);
    EXPECT_EQ(listed, 2u);
    drain();
    NTM_CURS *got = all(kLinks);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->recordCount, 1u);
    // The field holds the chosen record's key, but its text is the name from the related table.
    EXPECT_EQ(text(got, kOwner, 0), "Bob");
    uint32_t rights = 0;
    ASSERT_EQ(NTM_CURS_FIELD_GET(got, 0, kAccess, 0, &rights, 4), 1);
    EXPECT_EQ(rights, NTM_ACCESS_FULL);
}
