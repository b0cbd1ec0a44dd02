// Text windows on the headless window server: appending and clearing,
// windows that are not text windows, the Style, Size and Font commands,
// saving a styled document and reading it back, the read-only mode, the
// modal text editor, the about box, and what the window looks like.
#include "controls/textwin.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include "core/fsops.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "platform/dragmgr.h"
#include "gui/clipboard.h"
#include "textwin_fixture.h"

namespace {

// Sixty lines overflow the window, so each append has to move the text, the slider and the
// element's maximum together.
TEST_F(TextWin, AppendingKeepsTheLastLineInViewAndMarksNothingChanged)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->classID, TW_CLASS);
    for (int i = 0; i < 60; i++) {
        char line[32];
        snprintf(line, sizeof line, "line %d\r", i);
        if (i % 2) TW_ADD_STRING(w, TEST_PSTR(line));
        else gDUMP_HANDLERS.addString(w, TEST_PSTR(line));   // the core's road to the same call
    }
    // This piece has no return at its end, so the last line holds text and the final three
    // characters can be checked below.
    TW_ADD_BUF(w, "end", 3);
    uint16_t v = 0, maxV = 0;
    scroll(w, &v, &maxV);
    // Without this check the next one would pass for a text that fits, where both values are 0.
    EXPECT_GT(maxV, 0);
    EXPECT_EQ(v, maxV) << "scrolled to the end";
    TW_REC *rec = TW_GET_REC(w);
    // The scroll range is held in three places: the editor, the slider and the bar's element. All
    // three have to agree after an append.
    EXPECT_EQ(N_SL_GETVAL(rec->vBar), maxV);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->maximum, maxV);
    EXPECT_EQ(text(w).substr(0, 7), "line 0\r");
    EXPECT_EQ(text(w).substr(text(w).size() - 3), "end");
    // Text added by the program is not a user's edit, so closing such a window would have nothing
    // to ask about.
    EXPECT_FALSE(w->flags & TW_F_CHANGED);
}

TEST_F(TextWin, ClearEmptiesTheTextAndResetsChangedFlagAndScroll)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 60; i++) TW_ADD_STRING(w, TEST_PSTR("a line of text\r"));
    // A key is used because appending leaves the flag clear, and TW_CLEAR needs a set flag to
    // reset.
    type("x");
    ASSERT_TRUE(w->flags & TW_F_CHANGED) << "typing marks the text changed";
    TW_CLEAR(w);
    EXPECT_EQ(text(w), "");
    EXPECT_FALSE(w->flags & TW_F_CHANGED);
    // Both start at 1, so a call that wrote nothing could not pass for a scroll position of 0.
    uint16_t v = 1, maxV = 1;
    scroll(w, &v, &maxV);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(maxV, 0);
    EXPECT_EQ(N_SL_GETVAL(TW_GET_REC(w)->vBar), 0u);
}

TEST_F(TextWin, WindowsThatAreNotTextWindowsAreLeftAlone)
{
    // A window of another class whose user data would be read as a record.
    uint8_t junk[sizeof(TW_REC)];
    // The pattern stands where a text window keeps its record. Code that skipped the class test
    // would follow pointers made of these bytes or write over them, and the loop further down
    // checks that every byte is still 0xA5.
    std::memset(junk, 0xA5, sizeof junk);
    CPWIND *other = CP_WIND_NEW_EXT(6000, 0x4047, [](CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *, uintptr_t,
                                                     void *) -> uint32_t { return 0; },
                                    junk, 0, nullptr, CP_FOURCC("XWND"));
    ASSERT_NE(other, nullptr);
    // Set by hand so that two calls have something to get wrong: TW_CLEAR would reset the flag on
    // a text window, and TW_SAVE would have a change to save.
    other->flags |= TW_F_CHANGED;
    TW_ADD_STRING(other, TEST_PSTR("x"));
    TW_ADD_BUF(other, "x", 1);
    TW_CLEAR(other);
    TW_UPDATESCROLLS(other);
    EXPECT_EQ(TW_GET_SELECTION(other, nullptr, nullptr), 0);
    EXPECT_EQ(TW_SAVE(other, nullptr, 0), 0);
    EXPECT_TRUE(other->flags & TW_F_CHANGED);
    EXPECT_EQ(TW_GET_REC(other), nullptr);
    for (uint8_t b : junk) ASSERT_EQ(b, 0xA5);
    TW_ADD_STRING(nullptr, TEST_PSTR("x"));
    CPWIND *w = shownWindow();
    TW_ADD_STRING(w, nullptr);
    // A null buffer with a length of 5 must add nothing; the length alone is not to be believed.
    TW_ADD_BUF(w, nullptr, 5);
    EXPECT_EQ(text(w), "");
    // TW_SAVE turned the foreign window down before it got as far as the file panel.
    EXPECT_EQ(gSaveAsked, 0);
}

TEST_F(TextWin, StyleSizeAndFontCommandsApplyToTheFrontWindowsSelection)
{
    // One menu command and the style expected afterwards. A mask of 0 means the selection starts
    // as plain 12 point DejaVu Sans.
    struct Case {
        const char *what;
        uint32_t mask;      // what the selection has first
        CP_TEXTED_STYLE start;
        uint32_t menu;
        int16_t item;
        uint16_t face, size;
        const char *font;   // expected font, null: DejaVu Sans
        bool changed;
    };
    // Faces are bits, 1 for bold, 2 for italic and 8 for outline. The first case starts at 3 and
    // ends at 1, so the command replaces the face; adding would leave 3 and toggling would leave
    // 2. The size steps are one point, 20 to 21, and stop at the limits. The separator case still
    // marks the window changed although the size stays 12, while a font item past the end does
    // not.
    const Case cases[] = {
        {"Style: bold on bold italic", CP_TEXTED_S_FACE, {{}, 0, 3, {}}, 200, 2, 1, 12, nullptr, true},
        {"Style: outline", 0, {}, 200, 5, 8, 12, nullptr, true},
        {"Style: an unknown item is plain", CP_TEXTED_S_FACE, {{}, 0, 2, {}}, 200, 9, 0, 12, nullptr, true},
        {"Size: 96 points", 0, {}, 201, 9, 0, 96, nullptr, true},
        {"Size: larger stops at 1024", CP_TEXTED_S_SIZE, {{}, 1024, 0, {}}, 201, 13, 0, 1024, nullptr, true},
        {"Size: smaller stops at 3", CP_TEXTED_S_SIZE, {{}, 3, 0, {}}, 201, 12, 0, 3, nullptr, true},
        {"Size: larger", CP_TEXTED_S_SIZE, {{}, 20, 0, {}}, 201, 13, 0, 21, nullptr, true},
        {"Size: the separator keeps the size", 0, {}, 201, 11, 0, 12, nullptr, true},
        {"Font: item 3", 0, {}, 6002, 3, 0, 12, "DejaVu Serif", true},
        {"Font: past the menu's end does nothing", 0, {}, 6002, 9, 0, 12, nullptr, false},
    };
    // The window made second is in front and gets the commands; the first one has to stay empty
    // through all the cases.
    CPWIND *back = shownWindow();
    CPWIND *w = shownWindow();
    ASSERT_EQ(CP_WIND_GET_TOP_WINDOW(), w);
    TW_REC *rec = TW_GET_REC(w);
    const CPFONT *sans = CP_FONTS_FIND_BY_NAME(TEST_PSTR("DejaVu Sans"));
    ASSERT_NE(sans, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TW_CLEAR(w);
        TW_ADD_BUF(w, "Hello world", 11);
        CP_TEXTED_STYLE plain{{}, 12, 0, {}};
        STR_C2P("DejaVu Sans", plain.fontName);
        // Sets font, size and face over all eleven characters, so each case starts from the same
        // style whatever the case before it left.
        CP_TEXTED_SET_STYLE(rec->editor, 0, 11, plain, CP_TEXTED_S_FONT | CP_TEXTED_S_SIZE | CP_TEXTED_S_FACE);
        // The starting style covers "Hello", characters 0 to 4, because the end offset is not
        // included. The selection below has the same range.
        if (c.mask) CP_TEXTED_SET_STYLE(rec->editor, 0, 5, c.start, c.mask);
        CP_TEXTED_SET_SELECTION(rec->editor, 0, 5);
        // Cleared just before the command, so a flag found set afterwards comes from the command
        // and not from the preparation.
        w->flags &= ~TW_F_CHANGED;
        _CP_CORE_DISPATCH_MENU_HIT(c.menu, uint32_t(c.item));
        // Offset 0 lies in the selected "Hello" and offset 7 is the "o" of "world", outside it.
        const TE_STYLE in = styleAt(w, 0), after = styleAt(w, 7);
        EXPECT_EQ(in.face, c.face);
        EXPECT_EQ(in.size, c.size);
        // A style holds the font's number, so the expected name is looked up before comparing.
        const CPFONT *f = CP_FONTS_FIND_BY_NAME(TEST_PSTR(c.font ? c.font : "DejaVu Sans"));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(in.font, f->number);
        EXPECT_EQ(after.size, 12) << "outside the selection nothing changes";
        EXPECT_EQ(after.font, sans->number);
        EXPECT_EQ((w->flags & TW_F_CHANGED) != 0, c.changed);
    }
    EXPECT_EQ(text(back), "") << "the window behind is not touched";
}

// Size item 10: the size dialog shows the selection's size; what is typed
// there is applied, within 3 to 1024.
TEST_F(TextWin, SizeDialogAppliesTheEnteredSize)
{
    struct Case { const char *what; const char *typed; uint16_t size; };
    const Case cases[] = {{"20 entered", "20", 20}, {"too large", "5000", 1024}};
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    TW_REC *rec = TW_GET_REC(w);
    TW_ADD_BUF(w, "Hello", 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CP_TEXTED_SET_STYLE(rec->editor, 0, 5, CP_TEXTED_STYLE{{}, 14, 0, {}}, CP_TEXTED_S_SIZE);
        CP_TEXTED_SET_SELECTION(rec->editor, 0, 5);
        // Starts at 0, so the check for 14 fails if the step that reads the dialog never ran.
        int16_t shownSize = 0;
        // The empty first step lets one idle pass go by before the next step looks for the dialog.
        // The steps may refer to this function's locals because the modal loop ends before they go
        // out of scope.
        gUser = {[] {},
                 [&] {
                     CPWIND *d = CP_WIND_GET_TOP_DIALOG();
                     ASSERT_NE(d, nullptr);
                     CP_ELEMENT_GETVAL_BY_TYPE(d, 3, CP_VT_S16, &shownSize);
                     CP_WIND_SETFOCUS(d, 3);
                     // The entry of 20 comes out right only if the old 14 is gone before the
                     // typing starts. Left in place, the two would make a four-digit number, such
                     // as 1420, and the size would end at 1024.
                     CP_WIND_HANDLE_EDIT_MENU(56);
                     type(c.typed);
                 },
                 [] { PLAT_HL_KEY(13, 0x24, 0); }};   // Return presses item 1
        gUserStep = 0;
        // Comes back after the dialog has closed, so the lines below see the final style.
        _CP_CORE_DISPATCH_MENU_HIT(CP_MENU_ID_TEXT_SIZE, 10);
        EXPECT_EQ(shownSize, 14);
        EXPECT_EQ(styleAt(w, 2).size, c.size);
        EXPECT_EQ(CP_WIND_GET_TOP_DIALOG(), nullptr);
    }
}

// Closing a changed document asks first: save (item 1), cancel (2), do not
// save (3). A save that does not happen (the file panel cancelled) keeps
// the window open.
TEST_F(TextWin, ClosingAChangedWindowAsksWhetherToSave)
{
    const std::string dir = TEST_TEMP_DIR("textwin");
    struct Case { const char *what; uint16_t item; const char *file; bool open; };
    // A null file makes the panel answer as cancelled. The third case therefore chooses to save
    // and still keeps its window, because the save did not happen.
    const Case cases[] = {
        {"cancel: stays open", 2, nullptr, true},
        {"do not save: closed, nothing written", 3, nullptr, false},
        {"save, but the file panel is cancelled: stays open", 1, nullptr, true},
        {"save: written and closed", 1, "Kept", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = shownWindow();
        ASSERT_NE(w, nullptr);
        type("words");
        ASSERT_TRUE(w->flags & TW_F_CHANGED);
        gSavePath = c.file ? dir + "/" + c.file : "";
        const uint16_t item = c.item;
        gUser = {[] {}, [item] { CP_WIND_HIT_ELEMENT(CP_WIND_GET_TOP_DIALOG(), item); }};
        gUserStep = 0;
        CP_WIND_HIT_CLOSEBOX(w);
        // The index moves only in idle passes, so 2 shows that a modal loop ran and that the
        // answer was given in it.
        EXPECT_EQ(gUserStep, 2u) << "the question was asked";
        // The pointer may be stale by now, so the window list is asked about it, and w is followed
        // only after that test has succeeded.
        EXPECT_EQ(CP_WIND_EXISTS(w) != 0, c.open);
        if (c.file) {
            const std::vector<uint8_t> data = TEST_READ_FILE(gSavePath);
            EXPECT_EQ(std::string(data.begin(), data.end()), "words");
        }
        if (CP_WIND_EXISTS(w)) {
            EXPECT_TRUE(w->flags & TW_F_CHANGED);
            // Removes the window directly, since the close box would ask the same question again.
            CP_WIND_KILL(w);
        }
    }
    // An unchanged window closes without a question.
    CPWIND *w = shownWindow();
    // No step is left to answer a dialog, so the window has to go without one.
    gUser.clear();
    gUserStep = 0;
    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

// Text dropped on the text goes in where it was let go and marks the
// window changed.
TEST_F(TextWin, DroppedTextGoesInAndMarksTheWindowChanged)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    TW_ADD_BUF(w, "first\rsecond", 12);
    ASSERT_FALSE(w->flags & TW_F_CHANGED);
    TW_REC *rec = TW_GET_REC(w);
    const CP_POINT start = TE_GET_POINT(rec->editor->te, 6);   // before "second"
    CP_POINT g{};
    // Two pixels down and one to the right of the point reported for offset 6, which puts the drop
    // on the second line at the start of its first character.
    const CP_POINT l{int16_t(start.v + 2), int16_t(start.h + 1)};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &l, &g);
    ASSERT_TRUE(gCP_CORE_HANDLERS.dropFromDesktop);
    // A result other than 0 means the drop was taken. The text lands at offset 6, between the
    // return and "second".
    EXPECT_NE(gCP_CORE_HANDLERS.dropFromDesktop(nullptr, "new ", g), 0);
    run();
    EXPECT_EQ(text(w), "first\rnew second");
    EXPECT_TRUE(w->flags & TW_F_CHANGED);

    // A drag that carries styles too: the dropped characters keep them.
    const std::vector<uint8_t> scrap = TE_GET_STYLE_SCRAP(rec->editor->te, 0, 3);
    // A style scrap is a two-byte count followed by 20-byte runs, with the size in bytes 12 and 13
    // of a run, high byte first. Behind the count these are bytes 14 and 15, and 0, 24 reads as 24
    // points.
    std::vector<uint8_t> big = scrap;
    big[2 + 12] = 0;
    big[2 + 13] = 24;   // the one run's size: 24 points
    PLAT_DRAG *drag = PLAT_DRAG_NEW();
    ASSERT_NE(drag, nullptr);
    // Both flavors belong to item 1, so the styles go with these three characters.
    PLAT_DRAG_ADD_FLAVOR(drag, 1, CP_FOURCC("TEXT"), "big", 3, 0);
    PLAT_DRAG_ADD_FLAVOR(drag, 1, CP_FOURCC("styl"), big.data(), uint32_t(big.size()), 0);
    // The point is the one from the first drop, so "big" goes in at offset 6 again and pushes
    // "new" to offset 9.
    ap.mouse = g;
    PLAT_DRAG_OUTSIDE_DROP(drag, g.v, g.h);
    PLAT_DRAG_DISPOSE(&drag);
    run();
    EXPECT_EQ(text(w), "first\rbignew second");
    // Offset 7 is inside "big" and offset 10 inside "new": the dropped style must not run on into
    // the text behind it.
    EXPECT_EQ(styleAt(w, 7).size, 24);
    EXPECT_EQ(styleAt(w, 10).size, 12);
}

TEST_F(TextWin, ReadOnlyWindowsRefuseTypingAndAreNeverMarkedChanged)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    // Set on the record after the window exists. It stops the user's typing, while the append on
    // the next line still goes in.
    TW_GET_REC(w)->readOnly = 1;
    TW_ADD_BUF(w, "fixed", 5);
    type("abc");
    EXPECT_EQ(text(w), "fixed");
    // Style commands mark an ordinary window changed, so a read-only one has to refuse them as
    // well as the keys.
    _CP_CORE_DISPATCH_MENU_HIT(CP_MENU_ID_TEXT_STYLE, 2);
    EXPECT_FALSE(w->flags & TW_F_CHANGED);
}

// The document file: the text in the data stream, type 'TEXT' and the
// creator, the styles as 'styl' 128 in the resource stream; read back into
// a new window, the text has the same styles.
TEST_F(TextWin, SavingAndReadingAStyledDocumentRoundTrips)
{
    const std::string dir = TEST_TEMP_DIR("textwin");
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    TW_REC *rec = TW_GET_REC(w);
    TW_ADD_BUF(w, "plain bold big", 14);
    // The end offset is not included: 6 to 10 is "bold" and 11 to 14 is "big", with plain spaces
    // between them.
    CP_TEXTED_SET_STYLE(rec->editor, 6, 10, CP_TEXTED_STYLE{{}, 0, 1, {}}, CP_TEXTED_S_FACE);
    CP_TEXTED_SET_STYLE(rec->editor, 11, 14, CP_TEXTED_STYLE{{}, 24, 0, {0xFFFF, 0, 0}},
                        CP_TEXTED_S_SIZE | CP_TEXTED_S_COLOR);
    // The key sets the changed flag. With the flag clear, TW_SAVE would answer 1 without writing a
    // file.
    type("!");
    ASSERT_TRUE(w->flags & TW_F_CHANGED);
    const std::string saved = text(w);

    // Cancelling the file panel saves nothing and keeps the flag.
    EXPECT_EQ(TW_SAVE(w, nullptr, ap.creator), 0);
    EXPECT_EQ(gSaveAsked, 1);
    EXPECT_TRUE(w->flags & TW_F_CHANGED);

    gSavePath = dir + "/Notes";
    EXPECT_EQ(TW_SAVE(w, nullptr, ap.creator), 1);
    EXPECT_FALSE(w->flags & TW_F_CHANGED);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), "Notes");
    EXPECT_EQ(TW_SAVE(w, nullptr, ap.creator), 1) << "nothing changed: nothing to do";
    // The count stays at 2 after three calls: the last found the flag clear and answered 1 without
    // the panel.
    EXPECT_EQ(gSaveAsked, 2);

    const std::vector<uint8_t> data = TEST_READ_FILE(gSavePath);
    EXPECT_EQ(std::string(data.begin(), data.end()), saved);
    PFS_CATINFO info{};
    ASSERT_EQ(PFS_CATINFO_GET(gSavePath, &info), 0);
    EXPECT_EQ(info.finfo.type, CP_FOURCC("TEXT"));
    EXPECT_EQ(info.finfo.creator, CP_FOURCC("KELD"));
    PLAT_RESFILE *res = nullptr;
    ASSERT_EQ(PLAT_RESFILE_OPEN(gSavePath, &res), 0);
    std::vector<uint8_t> scrap;
    EXPECT_EQ(PLAT_RESFILE_GET(res, CP_FOURCC("styl"), 128, scrap), 0);
    PLAT_RESFILE_CLOSE(&res);

    CPWIND *r = shownWindow();
    TE_REC *te = TW_GET_REC(r)->editor->te;
    // Goes straight to the text engine with the bytes read from the two streams, so the new
    // window's text and styles can come from nowhere but the file.
    TE_STYLE_INSERT(te, data.data(), int32_t(data.size()), scrap.data(), uint32_t(scrap.size()));
    EXPECT_EQ(text(r), saved);
    // Offsets on both sides of each style change: 6 and 9 are the first and last of "bold", 10 is
    // the space after it, and 11 and 13 are the ends of "big".
    for (int32_t at : {0, 6, 9, 10, 11, 13, 14}) {
        SCOPED_TRACE(at);
        const TE_STYLE a = styleAt(w, at), b = styleAt(r, at);
        EXPECT_EQ(a.face, b.face);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.font, b.font);
        EXPECT_EQ(a.color.red, b.color.red);
    }
    // Fixed values as well, because the comparison above would also hold if both windows had lost
    // their styles.
    EXPECT_EQ(styleAt(r, 7).face, 1);
    EXPECT_EQ(styleAt(r, 12).size, 24);
}

// Styles far beyond what an attribute could hold (a thousand runs, 20 KB)
// stay with the document through a copy, a move and a rename.
TEST_F(TextWin, LongStylesTravelWithTheDocument)
{
    const std::string dir = TEST_TEMP_DIR("textwin");
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    TW_REC *rec = TW_GET_REC(w);
    const std::string body(2000, 'x');
    TW_ADD_BUF(w, body.c_str(), uint32_t(body.size()));
    // Bold covers two of every four characters. 2000 characters give 500 bold and 500 plain runs,
    // and 1000 runs of 20 bytes make the 20000 bytes expected below, not counting the two-byte run
    // count.
    for (uint32_t at = 0; at < body.size(); at += 4)
        CP_TEXTED_SET_STYLE(rec->editor, at, at + 2, CP_TEXTED_STYLE{{}, 0, 1, {}}, CP_TEXTED_S_FACE);
    type("!");
    gSavePath = dir + "/Long";
    ASSERT_EQ(TW_SAVE(w, nullptr, ap.creator), 1);
    // Gives an empty vector when the file cannot be opened, which never equals the long scrap it
    // is compared with.
    auto stylesOf = [](const std::string &path) {
        PLAT_RESFILE *res = nullptr;
        std::vector<uint8_t> scrap;
        if (PLAT_RESFILE_OPEN(path, &res) == 0) PLAT_RESFILE_GET(res, CP_FOURCC("styl"), 128, scrap);
        PLAT_RESFILE_CLOSE(&res);
        return scrap;
    };
    const std::vector<uint8_t> scrap = stylesOf(gSavePath);
    // Must hold before the comparisons, since two empty scraps would be equal and prove nothing.
    ASSERT_GE(scrap.size(), 20000u);

    CP_FSSPEC doc{}, copy{}, sub{};
    ASSERT_EQ(FT_PATH_TO_SPEC(gSavePath.c_str(), &doc, 0), 0);
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/Copy").c_str(), &copy, 0), 0);
    ASSERT_EQ(FT_COPY(&doc, &copy, 1, 1), 1);
    EXPECT_EQ(stylesOf(dir + "/Copy"), scrap);
    // mkdir fails if the folder is already there, so the test relies on a temporary folder without
    // a "Sub" in it.
    ASSERT_EQ(mkdir((dir + "/Sub").c_str(), 0755), 0);
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/Sub").c_str(), &sub, 1), 0);
    ASSERT_EQ(CP_FS_OBJ_MOVE(&copy, &sub, nullptr, 0), 1);
    // A new spec is made from the path after the move, so the rename works on the file in its new
    // folder.
    CP_FSSPEC moved{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/Sub/Copy").c_str(), &moved, 0), 0);
    // Success is 0 here, unlike the copy and the move above, which answer 1.
    ASSERT_EQ(FT_RENAME(&moved, TEST_PSTR("Copy"), TEST_PSTR("Renamed")), 0);
    EXPECT_EQ(stylesOf(dir + "/Sub/Renamed"), scrap);
    // The original keeps its styles too; working on the copy took nothing from it.
    EXPECT_EQ(stylesOf(gSavePath), scrap);
}

// A text that could not be written is no saved document: the answer is 0
// and the window stays changed. An empty text is still a document.
TEST_F(TextWin, SavingAnswersWhetherTheTextWasWritten)
{
    const std::string dir = TEST_TEMP_DIR("textwin");
    // The field saved is the expected answer and, turned round, the expected changed flag. In the
    // first case five bytes of "words" meet a limit of two, so the write cannot finish.
    struct Case { const char *what; const char *name, *typed; rlim_t limit; int32_t saved; };
    const Case cases[] = {
        {"the file may not grow past 2 bytes", "Cut", "words", 2, 0},
        {"an empty text", "Empty", "", RLIM_INFINITY, 1},
    };
    signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = shownWindow();
        ASSERT_NE(w, nullptr);
        type(c.typed);
        // Typing an empty string sends no key, so the flag is set by hand. Otherwise the empty
        // text would count as unchanged and no file would be written.
        w->flags |= TW_F_CHANGED;
        gSavePath = dir + "/" + c.name;
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        // Only the soft limit is lowered, and never above the hard one, which setrlimit would
        // refuse. With the hard limit left alone, the old value can be put back after the save.
        lim.rlim_cur = std::min(c.limit, old.rlim_max);
        setrlimit(RLIMIT_FSIZE, &lim);
        // The limit holds for the whole process, so it is in force for this one call and lifted
        // before any check might write output.
        const int32_t saved = TW_SAVE(w, nullptr, ap.creator);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ((w->flags & TW_F_CHANGED) != 0, !c.saved);
        if (c.saved) {
            PFS_CATINFO info{};
            EXPECT_EQ(PFS_CATINFO_GET(gSavePath, &info), 0);
            // The file exists and its data stream is empty, which tells an empty document from one
            // that was never written.
            EXPECT_EQ(info.dataSize, 0u);
        }
        CP_WIND_KILL(w);
    }
    // The signal's handling is shared by the process, so it is put back for the tests that follow.
    signal(SIGXFSZ, SIG_DFL);
}

TEST_F(TextWin, TheModalEditorGivesBackAtMostTheBlockOrTheWholeResizedText)
{
    struct Case { const char *what; int32_t resizable; uint32_t want; };
    // Six typed characters in front of ten make sixteen. The fixed block takes the first ten of
    // them, "ABCDEF0123", and the resizable one grows to hold all sixteen.
    const Case cases[] = {{"fixed block of 10", 0, 10}, {"resizable block", 1, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The block comes from the toolkit's allocator and is passed by address, because a
        // resizable edit may hand back a different block. The caller still owns whatever comes
        // back and frees it below.
        auto *block = static_cast<uint8_t *>(MEM_COPY_MEM("0123456789", 10, MEM_F_ALLOC));
        // The selection starts as a caret at 0, so the typing goes in front of the digits.
        uint32_t length = 10, selStart = 0, selEnd = 0;
        gUser = {[] {}, [] { type("ABCDEF"); },
                 [] {
                     CPWIND *d = CP_WIND_GET_TOP_DIALOG();
                     ASSERT_NE(d, nullptr);
                     // The button's index is read from the window's record, so the test does not
                     // depend on its place in the dialog.
                     CP_WIND_HIT_ELEMENT(d, uint32_t(TW_GET_REC(d)->okButton));
                 }};
        gUserStep = 0;
        EXPECT_EQ(TW_DO_MODALTEXTEDIT_EXTENDED(&block, &length, &selStart, &selEnd, 0, 1, c.resizable,
                                               TEST_PSTR("Edit")),
                  1);
        EXPECT_EQ(length, c.want);
        EXPECT_EQ(selStart, 6u) << "the caret after the typed text";
        EXPECT_EQ(selEnd, 6u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(block), length), std::string("ABCDEF0123456789").substr(0, c.want));
        MEM_DISPOSE_PTR(&block);
    }
    EXPECT_EQ(CP_WIND_GET_TOP_DIALOG(), nullptr);
}

TEST_F(TextWin, AboutBoxFitsItsPictureAndAMissingTextShowsNothing)
{
    CPWIND *before = gWINDLIST;
    TW_SHOW_HANDY_ABOUT(0, 31999, TEST_PSTR("About"));
    EXPECT_EQ(gWINDLIST, before) << "no text resource: no window";

    const std::string dir = TEST_TEMP_DIR("textwin");
    // 400 by 30 pixels of four bytes each, all opaque white. The 1600 passed to the writer is the
    // length of one row, 400 times 4.
    std::vector<uint8_t> px(size_t(400) * 30 * 4, 0xFF);
    ASSERT_EQ(PLAT_PNG_WRITE_ARGB((dir + "/p.png").c_str(), px.data(), 400, 30, 1600), 1);
    const std::vector<uint8_t> png = TEST_READ_FILE(dir + "/p.png");
    ASSERT_EQ(CP_RES_ADD(CP_FOURCC("PICT"), 31000, png.data(), uint32_t(png.size())), 1);
    ASSERT_EQ(CP_RES_ADD(CP_FOURCC("TEXT"), 31000, "About us", 8), 1);
    // Its styles: "About" bold 14 points, " us" plain 12.
    const CPFONT *sans = CP_FONTS_FIND_BY_NAME(TEST_PSTR("DejaVu Sans"));
    ASSERT_NE(sans, nullptr);
    // Only one byte of the font number goes into the scrap and its high byte is written as 0, so
    // the number has to be below 256.
    const uint8_t fn = uint8_t(sans->number);
    // A count of 2, then for each run four bytes of start offset, two each of line height, ascent
    // and font, the face with a filler byte, the size and six bytes of color. The second run
    // starts at 5, right after "About". Numbers have the high byte first.
    const uint8_t styl[2 + 2 * 20] = {0, 2,
                                      0, 0, 0, 0, 0, 17, 0, 13, 0, fn, 1, 0, 0, 14, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 5, 0, 15, 0, 11, 0, fn, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(CP_RES_ADD(CP_FOURCC("styl"), 31000, styl, sizeof styl), 1);
    uint16_t width = 0, height = 0;
    int16_t margin = 0;
    std::string shown;
    // The faces start at 9, a value no check expects, because a 0 left over from the start would
    // pass as the plain face of the second run.
    uint16_t faces[2] = {9, 9}, sizes[1] = {0};
    uint8_t readOnly = 0;
    gUser = {[] {}, [&] {
                 CPWIND *d = CP_WIND_GET_TOP_DIALOG();
                 ASSERT_NE(d, nullptr);
                 // Everything is copied out while the box is open, since its window is gone when
                 // TW_SHOW_HANDY_ABOUT returns.
                 CP_VIEW_GET_SIZE(d->view, &width, &height);
                 margin = TW_GET_REC(d)->topMargin;
                 shown = text(d);
                 faces[0] = styleAt(d, 0).face;
                 // Offset 6 is the "u" of " us", inside the second run.
                 faces[1] = styleAt(d, 6).face;
                 sizes[0] = styleAt(d, 0).size;
                 readOnly = TW_GET_REC(d)->readOnly;
                 PLAT_HL_KEY(27, 0x35, 0);   // Escape: the OK button ends it
             }};
    TW_SHOW_HANDY_ABOUT(31000, 31000, TEST_PSTR("About"));
    // The picture's 400 pixels and 4 more. The text starts below the picture, so the margin is its
    // height of 30 and 26 more.
    EXPECT_EQ(width, 404);
    EXPECT_EQ(margin, 30 + 26);
    EXPECT_EQ(shown, "About us");
    EXPECT_EQ(faces[0], 1) << "styled from the 'styl' resource";
    EXPECT_EQ(faces[1], 0);
    EXPECT_EQ(sizes[0], 14);
    EXPECT_EQ(readOnly, 1);
    EXPECT_EQ(CP_WIND_GET_TOP_DIALOG(), nullptr);
}

// What an owner builds on: its hook sees every message first and may keep
// one from the window; its size procedure runs after the limits; the core's
// error-window reference goes with the window.
std::vector<int16_t> gOwnerMsgs;
// Records each message and checks that the owner's pointer comes through unchanged. Answering 1
// for Select All keeps that message from the window; the 0 for the others lets them pass.
uint32_t ownerHook(CPWIND *, int16_t msg, int16_t, int16_t, CPELEMENT *, uintptr_t, void *user)
{
    gOwnerMsgs.push_back(msg);
    EXPECT_EQ(user, reinterpret_cast<void *>(0x1234));
    return msg == CP_WM_SELECTALL ? 1 : 0;
}
uint16_t gSizeSeen;
// Widens the window by 10 and sets the top margin while the layout is under way, so the height
// limit and the text rectangle have to be worked out with the new margin.
void ownerSize(CPWIND *w, uint16_t *width, uint16_t *)
{
    gSizeSeen = *width;
    *width = uint16_t(*width + 10);
    TW_GET_REC(w)->topMargin = 40;   // room for the owner's elements above the text
}

TEST_F(TextWin, OwnersHookAndSizeProcedureAndTheErrorWindowReference)
{
    // Emptied before TW_NEW, because the first message already arrives inside that call.
    gOwnerMsgs.clear();
    CPWIND *w = TW_NEW(6000, 0x4047, ownerHook, ownerSize, reinterpret_cast<void *>(0x1234));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gOwnerMsgs.front(), CP_WM_INIT);
    TW_ADD_BUF(w, "abc", 3);
    // The hook's answer of 1 comes back to the sender, and the text "abc" stays unselected.
    EXPECT_EQ(CP_WIND_SEND_EVENT(CP_WM_SELECTALL, 0, 0, 0, 1, 0), 1u);
    EXPECT_EQ(TW_GET_SELECTION(w, nullptr, nullptr), 0) << "the owner kept Select All";
    uint16_t width = 50, height = 20;
    // Called directly with a size that is too small. The width of 50 is raised to 100 before the
    // owner sees it and ends at 110; the height of 20 becomes 40 for the margin plus 60.
    ASSERT_EQ(w->cleanup(w, &width, &height), 1u);
    EXPECT_EQ(gSizeSeen, 100) << "the limits first";
    EXPECT_EQ(width, 110);
    EXPECT_EQ(height, 40 + 60) << "at least the margin and 60";
    // The rectangle shows that the layout used the owner's results: its right edge is 110 less 19,
    // or 91, and its top is 42.
    const CP_RECT text = CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->rect;
    EXPECT_EQ(text.right, 110 - 19) << "laid out for the owner's width";
    EXPECT_EQ(text.top, 40 + 2) << "and below the owner's margin";
    // The core keeps a bare pointer to this window, which would dangle if the kill did not clear
    // it.
    ap.errorWindow = w;
    CP_WIND_KILL(w);
    EXPECT_EQ(ap.errorWindow, nullptr);
    EXPECT_EQ(gOwnerMsgs.back(), CP_WM_KILLED);

    // An owner that refuses the window at its initialisation gets none (and
    // the record is freed once).
    const uint32_t windows = MEM_LLD_COUNT(gWINDLIST);
    // Answers 1 to the first message only. TW_NEW must then give null and leave no window in the
    // list, as the count below confirms.
    EXPECT_EQ(TW_NEW(6000, 0x4047, [](CPWIND *, int16_t msg, int16_t, int16_t, CPELEMENT *, uintptr_t, void *) {
        return uint32_t(msg == CP_WM_INIT ? 1 : 0);
    }, nullptr, nullptr), nullptr);
    EXPECT_EQ(TW_NEW(31999, 0x4047, nullptr, nullptr, nullptr), nullptr) << "no such dialog";
    EXPECT_EQ(MEM_LLD_COUNT(gWINDLIST), windows);
}

// A click below the vertical bar's thumb pages the text down; the bar's
// value and the text's scroll position stay one.
TEST_F(TextWin, TrackingTheScrollBarScrollsTheText)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 80; i++) TW_ADD_STRING(w, TEST_PSTR("a line\r"));
    TW_REC *rec = TW_GET_REC(w);
    // Appending leaves the text at its end, so it is put back to the top first; TW_UPDATESCROLLS
    // then brings the bar in line with it.
    CP_TEXTED_SET_SCROLL(rec->editor, 0, 0);
    TW_UPDATESCROLLS(w);
    ASSERT_EQ(N_SL_GETVAL(rec->vBar), 0u);
    const CP_RECT bar = CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->rect;
    // Forty pixels above the bar's bottom edge and halfway across, which is below the thumb while
    // it stands at the top.
    CP_POINT l{int16_t(bar.bottom - 40), int16_t((bar.left + bar.right) / 2)}, g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &l, &g);
    PLAT_HL_CLICK(g.v, g.h, 1, 0);
    run();
    uint16_t v = 0, maxV = 0;
    scroll(w, &v, &maxV);
    EXPECT_GT(v, 0);
    EXPECT_EQ(N_SL_GETVAL(rec->vBar), v);
    // Back at 0 once the mouse tracking has ended, so nothing still takes the window to be
    // scrolling.
    EXPECT_EQ(gINSCROLL, 0);
}

// The Edit menu of the application's bar for the front text window: undo
// and redo off, paste only with text on the clipboard, select all only
// with a text, cut, copy and clear only with a selection.
TEST_F(TextWin, EditMenuFollowsTheFrontWindowsSelection)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    CPMENU *edit = CP_MENU_GET_REF(130);
    ASSERT_NE(edit, nullptr);
    // The clipboard is not part of the fixture's reset, so the test empties it at its start and
    // again at its end.
    CP_CLIP_CLEAR();
    _CP_CORE_DISPATCH_MENU_SETUP();
    EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(edit, 6)) << "nothing to paste";
    EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(edit, 10)) << "nothing to select";
    CP_CLIP_SET("x", 1, CP_FOURCC("TEXT"));
    TW_ADD_BUF(w, "some text", 9);
    for (int sel = 0; sel <= 1; sel++) {
        SCOPED_TRACE(sel);
        // The first pass sets a bare caret at 0, the second selects 0 to 4, the word "some".
        CP_TEXTED_SET_SELECTION(TW_GET_REC(w)->editor, 0, uint32_t(sel * 4));
        // The items are set when the menu is prepared, so this has to run again after each change
        // of the selection.
        _CP_CORE_DISPATCH_MENU_SETUP();
        EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(edit, 1));
        EXPECT_FALSE(CP_MENU_GET_ITEM_ENABLE(edit, 2));
        EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(edit, 6));
        EXPECT_TRUE(CP_MENU_GET_ITEM_ENABLE(edit, 10));
        // Cut, copy and clear, which follow the selection; paste and select all stay on in both
        // passes.
        for (int item : {4, 5, 8}) EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(edit, item) != 0, sel == 1) << item;
    }
    CP_CLIP_CLEAR();
}

// A few pixels of a shown window: text drawn inside the text rectangle, the
// scroll bars beside it, white paper where there is no text.
TEST_F(TextWin, ScreenshotShowsTextAndScrollBars)
{
    CPWIND *w = shownWindow();
    ASSERT_NE(w, nullptr);
    TW_ADD_BUF(w, "MMMMMMMM", 8);
    run();
    TW_REC *rec = TW_GET_REC(w);
    // Turns a point in the window into a screen point and drops the pixel's top byte, so that
    // colors compare as plain red, green and blue.
    auto global = [&](int16_t v, int16_t h) {
        CP_POINT l{v, h}, g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &l, &g);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    };
    int dark = 0;
    // Looks at 16 rows of 60 pixels from the top left of the text. The test compares the whole
    // 24-bit number, which for black or gray letters is the same as asking for a dark shade.
    for (int16_t v = rec->textRect.top; v < rec->textRect.top + 16; v++)
        for (int16_t h = rec->textRect.left; h < rec->textRect.left + 60; h++) dark += global(v, h) < 0x404040;
    EXPECT_GT(dark, 20) << "the text is drawn";
    // Five pixels in from the bottom right corner, far from the single short line at the top.
    EXPECT_EQ(global(int16_t(rec->textRect.bottom - 5), int16_t(rec->textRect.right - 5)), 0xFFFFFFu) << "paper";
    const CP_RECT vb = CP_ELEMENT_FIND_BY_INDEX(w->elements, 2)->rect;
    EXPECT_NE(global(int16_t((vb.top + vb.bottom) / 2), int16_t((vb.left + vb.right) / 2)), 0xFFFFFFu) << "scroll bar";
    EXPECT_EQ(PLAT_HL_SAVE_PNG((TEST_TEMP_DIR("textwin") + "/textwin.png").c_str()), 1);
}

}  // namespace
