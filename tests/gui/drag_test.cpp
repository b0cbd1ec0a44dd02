/*
 * drag_test.cpp -- drag and drop: drags started by clicks through the
 * event queue (a text field onto itself, rows of a row view, text editors
 * dragging their selection), the hover delay of a drag from outside, files
 * and text from the desktop through the shell, the accept table and the
 * move threshold.
 *
 * The row view is a small model filled into the drag layer's handlers:
 * rows 10 pixels high from the top of the element. Text fields carry a
 * real text editor.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/async.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/smpte.h"
#include "gui/drag.h"
#include "gui/texted.h"
#include "gui/textengine.h"
#include "platform/dragmgr.h"
#include "wind_fixture.h"

namespace {

// One message as dragHook saw it. data[i] holds a copy of the bytes that entries[i].data pointed
// to when the message came. Tests read contents from data, because the address kept in entries may
// already have been released with the drag.
struct Got {
    int16_t msg, a, index;
    uintptr_t b;
    std::vector<CPDD_FLAVOR> entries;   // message 36: a copy
    std::vector<std::string> data;
};
// Everything the hook of dragWindow has recorded, in order of arrival. SetUp empties it, and a
// test with several cases or phases must clear it again before the next, or counts and first()
// would see older messages.
std::vector<Got> sGot;

// Records the message, then lets the standard window handling answer it. b is read as an array of
// flavours only for a drop with a above 0. A drop the element took itself comes with a at 0 and
// leaves entries and data empty.
uint32_t dragHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    Got g{msg, a, index, b, {}, {}};
    if (msg == CP_WM_DROP && a > 0 && b) {
        const auto *en = reinterpret_cast<const CPDD_FLAVOR *>(b);
        for (int i = 0; i < a; i++) {
            g.entries.push_back(en[i]);
            // The size is given explicitly, so flavours that are plain bytes, such as a
            // CPDD_HFSITEM with zeros in it, are copied whole and do not end at the first zero.
            g.data.emplace_back(reinterpret_cast<const char *>(en[i].data), en[i].size);
        }
    }
    // Stored before the standard handling runs, so anything that handling sends to the window in
    // turn stands later in sGot.
    sGot.push_back(g);
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// The a value of each recorded message of this kind. Comparing the result with {0} therefore
// checks two things at once: exactly one such message came, and its a was 0.
std::vector<int16_t> got(int16_t msg)
{
    std::vector<int16_t> out;
    for (const Got &g : sGot)
        if (g.msg == msg) out.push_back(g.a);
    return out;
}

// The result points into sGot, so it is good only until the next message is recorded or sGot is
// cleared. It is null if no such message came.
const Got *first(int16_t msg)
{
    for (const Got &g : sGot)
        if (g.msg == msg) return &g;
    return nullptr;
}

// The row view model.
CPDD_RV_INFO sRows;

// The time the async clock reports. It stands still until advanceSeconds moves it, so delays are
// tested without real waiting.
CPT sNow;
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}
// Counts in frames at 25 per second, the format SetUp chooses, and drops fractions: 1.5 seconds
// are 37 frames, 0.6 seconds are 15.
void advanceSeconds(double s) { CPT_ADD_FRAMES(&sNow, uint32_t(s * 25)); }
// Drives the async tasks by hand for three passes. Tests call it after moving the clock or
// finishing a drag, so that work put off until later has reached dragHook before sGot is read.
void tasks(void)
{
    for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
}

// The flags dragSourceKind hands to CP_DRAG. The drag starts deep inside run(), so a test sets
// them here before it posts the press.
uint32_t sDragFlags;

// A text field or row view that starts a drag of its selection when the
// mouse moves away with the button down.
uint32_t dragSourceKind(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hd)
{
    if (msg != CP_EM_TRACK) return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hd);
    // Without enough movement the press stays a plain click, and no drag is started.
    if (!CP_DRAG_TEST_DRAG_START(e->window, e->index)) return 1;
    CPDD_FLAVOR entry{};
    std::string payload = "row";
    // An element with a text editor drags the selected characters; one without keeps the fixed
    // payload "row". With "hello world" and a selection of 6 to 11, five bytes are read from
    // offset 6, which gives "world".
    if (CP_TEXTED *ed = CP_TEXTED_FIND_BY_ELEMENT(e)) {
        uint32_t from = 0, to = 0;
        CP_TEXTED_GET_SELECTION(ed, &from, &to);
        payload.assign(to - from, ' ');
        CP_TEXTED_GET_TEXT(ed, reinterpret_cast<uint8_t *>(payload.data()), to - from, from);
    }
    entry.flavor = e->type == CP_ELEMENT_T_TEXT ? CPDD_FLAVOR_TEXT : CPDD_FLAVOR_SWAP;
    // The drag needs a block of its own: payload is a local string, and CPDD_OWN_PTR makes the
    // entry's data a pointer that the drag releases.
    entry.data = reinterpret_cast<uintptr_t>(MEM_COPY_MEM(payload.data(), uint32_t(payload.size()), MEM_F_ALLOC));
    entry.size = uint32_t(payload.size());
    entry.ownership = CPDD_OWN_PTR;
    CP_DRAG(e->window, e->index, &entry, 1, nullptr, nullptr, sDragFlags);
    return 0;
}

// Fixture for drags on the headless server. It installs a clock moved by hand, the row view model
// and windows whose hook records messages. Input is posted to the queue first and handled in
// run(), since a drag takes its moves and its release from that queue.
class DragTest : public WindTest {
protected:
    void SetUp() override
    {
        WindTest::SetUp();
        gMACOS->dragPresent = 1;
        _CP_DRAG_INIT();
        // advanceSeconds relies on this format; with another frame rate its 25 frames would no
        // longer make one second.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        sGot.clear();
        sDragFlags = 0;
        // Row views as the model sRows describes them.
        static const CP_ELEMENT_ROWS kRows = {
            .info = [](CPELEMENT *, CPDD_RV_INFO *out) {
                *out = sRows;
                // The model is copied at each call, so a test can change sRows between drags
                // without registering the kind again.
                return int32_t(1);
            },
            .selectItem = [](CPELEMENT *, uint16_t row) {
                // Selecting a row writes back to the model and leaves exactly that row selected,
                // as a click on an unselected row would.
                sRows.currentRow = row;
                sRows.selectedCount = 1;
            },
        };
        // Static, because it is registered by address and must still exist after SetUp has
        // returned.
        static const CP_ELEMENT_KIND_DESC kRowView = {.rows = &kRows};
        CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_ROWVIEW, &kRowView);
    }
    void TearDown() override
    {
        // Tasks still waiting run first, while the handlers and the test clock they may use are in
        // place. Only then are the handlers emptied and the clock source taken away.
        tasks();
        gCP_DRAG_HANDLERS = {};
        PLAT_DRAG_INSTALL(nullptr, nullptr, nullptr, nullptr);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        WindTest::TearDown();
    }
    CPWIND *dragWindow(void)
    {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, dragHook, nullptr, 0, nullptr, 0);
        CP_VIEW_SET_SIZE(w->view, 400, 300, 0);
        CP_WIND_SHOW(w);
        return w;
    }
    // The hook is replaced after the element is made, so a press on any element added here goes
    // through dragSourceKind, which can turn it into a drag.
    static CPELEMENT *add(CPWIND *w, uint16_t type, uint16_t index, CP_RECT r)
    {
        CPELEMENT *e = CP_ELEMENT_ADD(w, type, index, &r, 0, nullptr, nullptr);
        e->hook = dragSourceKind;
        return e;
    }
    // Press at one window point, move 10 pixels right, then to the target
    // and let go there.
    void dragFromTo(CPWIND *w, CP_POINT from, CP_POINT to, uint16_t mods)
    {
        // All four events are queued before run() handles the first one. The drag begins inside
        // the press and finds its moves and its release already waiting; posted later, they would
        // come too late for it.
        const CP_POINT a = global(w, from.v, from.h), b = global(w, to.v, to.h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, a.v, a.h, 1, mods);
        // Ten pixels are more than the threshold of three, so this move alone turns the press into
        // a drag, however near the target is.
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, a.v, int16_t(a.h + 10), 1, mods);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, b.v, b.h, 1, mods);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, b.v, b.h, 1, mods);
        run();
        tasks();
    }
};

// "world" (6 to 11) is dropped before offset 0 of its own field. A move takes it out of its old
// place and leaves "worldhello " with the blank at the end; a copy leaves the old one too,
// "worldhello world".
TEST_F(DragTest, TextDroppedOnItsOwnFieldMovesWithoutOptionAndCopiesWithIt)
{
    struct Case {
        const char *what;
        uint16_t mods;
        const char *after;
    } cases[] = {
        {"moved", 0, "worldhello "},
        {"copied with Option", CP_MOD_OPTION, "worldhello world"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = dragWindow();
        CPELEMENT *f = add(w, CP_ELEMENT_T_TEXT, 1, {20, 20, 40, 220});
        // An element takes part in drops only for the flavours registered for it, so without this
        // line the field would refuse its own text.
        ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, CPDD_FLAVOR_TEXT), 1);
        CP_TEXTED *ed = CP_TEXTED_NEW(w->view, f, f->rect, TEST_PSTR("DejaVu Sans"), 0, 12, MEM_F_ALLOC, nullptr, nullptr);
        ASSERT_NE(ed, nullptr);
        // The Pascal string starts with its length byte; + 1 steps over it to the 11 characters.
        CP_TEXTED_SET_TEXT(ed, TEST_PSTR("hello world") + 1, 11);
        CP_TEXTED_SET_SELECTION(ed, 6, 11);
        sGot.clear();
        // From inside "world" to before the first character.
        dragFromTo(w, {30, 110}, {30, 21}, c.mods);
        std::string text(CP_TEXTED_COUNT_TEXT(ed), ' ');
        CP_TEXTED_GET_TEXT(ed, reinterpret_cast<uint8_t *>(text.data()), uint32_t(text.size()), 0);
        EXPECT_EQ(text, c.after);
        // Entered, dropped on the field itself (the field took the text:
        // no entries), left.
        EXPECT_EQ(got(CP_WM_DRAGENTER).size(), 1u);
        EXPECT_EQ(got(CP_WM_DROP), std::vector<int16_t>({0}));
        EXPECT_EQ(got(CP_WM_DRAGLEAVE).size(), 1u);
        EXPECT_FALSE(CP_DRAG_DRAGGING());
        EXPECT_EQ(f->flags & CP_ELEMENT_F_OWNFOCUS, 0u);
        // The editor goes before the window, since it was made on that window's view and element.
        CP_TEXTED_KILL(ed);
        CP_WIND_KILL(w);
    }
}

// Rows count from 0 and start at v 20, 10 pixels each. The press at 35 is on row (35 - 20) / 10 =
// 1; letting go at 55 gives row 3. 95 would be row 7, past the 5 rows, so the drop row is 5,
// behind the last one.
TEST_F(DragTest, RowDragsMoveOnlyASingleRowBetweenRows)
{
    struct Case {
        const char *what;
        uint16_t selected;      // rows selected when the drag starts
        int16_t toV;            // window point let go at
        uint32_t flags;
        uint16_t mods;
        int32_t movedTo;        // message 37's target row, -1 none
        int32_t dropRow;        // message 36's drop row, -1 none
    } cases[] = {
        {"one row to row 3", 1, 55, 0, 0, 3, -1},
        {"two rows never move", 2, 55, CPDD_F_SELFDROP, 0, -1, 3},
        {"below the last row", 1, 95, CPDD_F_SELFDROP, 0, -1, 5},
        {"Option turns the move off", 1, 55, CPDD_F_SELFDROP, CP_MOD_OPTION, -1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = dragWindow();
        add(w, CP_ELEMENT_T_ROWVIEW, 2, {20, 20, 120, 220});
        ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 2, CPDD_FLAVOR_SWAP), 1);
        sRows = {};
        sRows.rows = {20, 20, 120, 220};
        sRows.rowCount = 5;
        // The element is 100 pixels high, so 10 visible rows make each row 10 pixels high. Only 5
        // of them are filled, which leaves the empty space the third case drops into.
        sRows.visibleRows = 10;
        sRows.currentRow = 1;
        sRows.selectedCount = c.selected;
        sRows.multiple = c.selected > 1;
        sGot.clear();
        sDragFlags = c.flags;
        dragFromTo(w, {35, 60}, {c.toV, 60}, c.mods);
        // In each case exactly one of the two messages is expected: a move inside the list
        // replaces the drop, and a drop means that no row was moved.
        const Got *moved = first(CP_WM_RVMOVED);
        const Got *dropped = first(CP_WM_DROP);
        if (c.movedTo < 0) {
            EXPECT_EQ(moved, nullptr);
        } else {
            ASSERT_NE(moved, nullptr);
            EXPECT_EQ(moved->a, 1);   // the source row
            // For this message b is a row number and not an address, which is why dragHook follows
            // b only for drops.
            EXPECT_EQ(moved->b, uintptr_t(c.movedTo));
        }
        if (c.dropRow < 0) {
            EXPECT_EQ(dropped, nullptr);
        } else {
            ASSERT_NE(dropped, nullptr);
            ASSERT_EQ(dropped->entries.size(), 1u);
            EXPECT_EQ(dropped->entries[0].flavor, CPDD_FLAVOR_SWAP);
            EXPECT_EQ(dropped->entries[0].dropRow, c.dropRow);
            EXPECT_EQ(dropped->entries[0].count, 1);
            EXPECT_EQ(dropped->data[0], "row");
        }
        EXPECT_FALSE(CP_DRAG_DRAGGING());
        CP_WIND_KILL(w);
    }
}

// The delay counts from the last change of position. 37 frames pass at p1, then 37 at p2: 74 in
// all, over the 50 that make two seconds, but still no message, as the move started it again. 15
// more at p2 make 52, and the message comes.
TEST_F(DragTest, HoverOverARowViewSendsOneMessageTwoSecondsAfterTheLastMove)
{
    CPWIND *w = dragWindow();
    add(w, CP_ELEMENT_T_ROWVIEW, 2, {20, 20, 120, 220});
    // "****" takes a drag of any flavour.
    ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 2, CPDD_FLAVOR_ANY), 1);
    sRows = {};
    sRows.rows = {20, 20, 120, 220};
    sRows.rowCount = 5;
    sRows.visibleRows = 10;
    PLAT_DRAG *d = PLAT_DRAG_NEW();
    PLAT_DRAG_ADD_FLAVOR(d, 1, CP_FOURCC("XYZW"), "x", 1, 0);
    const CP_POINT p1 = global(w, 25, 60), p2 = global(w, 45, 60);
    PLAT_DRAG_OUTSIDE_MOVE(d, p1.v, p1.h);
    EXPECT_TRUE(CP_DRAG_DRAGGING());
    // The window has a single element, so the head of its list is the row view.
    EXPECT_EQ(gCPDD_DATA.target, w->elements);
    advanceSeconds(1.5);
    tasks();
    PLAT_DRAG_OUTSIDE_MOVE(d, p2.v, p2.h);   // moved: starts again
    advanceSeconds(1.5);
    tasks();
    EXPECT_TRUE(got(CP_WM_DRAGHOVER).empty());
    PLAT_DRAG_OUTSIDE_MOVE(d, p2.v, p2.h);   // resting: keeps the delay
    advanceSeconds(0.6);
    tasks();
    EXPECT_EQ(got(CP_WM_DRAGHOVER).size(), 1u);
    PLAT_DRAG_OUTSIDE_MOVE(d, p2.v, p2.h);
    // Resting on the same point for longer does not send the message a second time.
    advanceSeconds(3);
    tasks();
    EXPECT_EQ(got(CP_WM_DRAGHOVER).size(), 1u);
    PLAT_DRAG_OUTSIDE_LEAVE(d);
    EXPECT_FALSE(CP_DRAG_DRAGGING());
    EXPECT_EQ(gCPDD_DATA.target, nullptr);
    // Leaving ends the drag for the window, but the drag object still belongs to the test, which
    // disposes of it.
    PLAT_DRAG_DISPOSE(&d);
}

TEST_F(DragTest, DesktopDropsReachAnAcceptingElementOrOpenAsDocuments)
{
    const std::string dir = TEST_TEMP_DIR("drag");
    const std::string file = dir + "/clip.txt", folder = dir + "/media";
    std::ofstream(file) << "x";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Static so that the handler, a lambda without captures stored as a plain function pointer,
    // can reach it. It keeps its contents between runs of the test, hence the clear.
    static std::vector<std::string> sOpened;
    sOpened.clear();
    STD_APP_HANDLERS app{};
    app.OpenDoc = [](CP_FSSPEC *s) {
        // The name is a Pascal string: its length is in byte 0 and its characters start at byte 1.
        sOpened.emplace_back(reinterpret_cast<const char *>(s->name + 1), s->name[0]);
        return int32_t(0);
    };
    STD_APP_REGISTER(&app);
    _Mac_INIT();
    CPWIND *w = dragWindow();
    add(w, CP_ELEMENT_T_PLAIN, 3, {20, 20, 120, 220});
    ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 3, CPDD_FLAVOR_HFS), 1);
    ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 3, CPDD_FLAVOR_TEXT), 1);
    // The element covers v 20 to 120 and h 20 to 220. (50, 50) lies in it; (200, 300) lies outside
    // on both axes, where nothing accepts a drop.
    const CP_POINT over = global(w, 50, 50), beside = global(w, 200, 300);

    // Two files in one drag: an 'hfs ' entry per item, one CPDD_HFSITEM each.
    const char *both[] = {file.c_str(), folder.c_str()};
    ASSERT_EQ(CP_DRAG_DROP_FROM_DESKTOP(both, 2, nullptr, over), 1);
    tasks();
    // g points into sGot and is used only up to the clear before the next part.
    const Got *g = first(CP_WM_DROP);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->entries.size(), 2u);
    for (const CPDD_FLAVOR &x : g->entries) {
        EXPECT_EQ(x.flavor, CPDD_FLAVOR_HFS);
        EXPECT_EQ(x.ownership, uint32_t(CPDD_OWN_PTR));
        EXPECT_EQ(x.size, sizeof(CPDD_HFSITEM));
    }
    // The first entry tells how many entries came with the drop, here one for each of the two
    // paths.
    EXPECT_EQ(g->entries[0].count, 2);
    const auto *f0 = reinterpret_cast<const CPDD_HFSITEM *>(g->data[0].data());
    const auto *f1 = reinterpret_cast<const CPDD_HFSITEM *>(g->data[1].data());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f0->spec.name + 1), f0->spec.name[0]), "clip.txt");
    EXPECT_EQ(f0->folderResolved, 0);
    EXPECT_EQ(f1->fileType, CP_FOURCC("fold"));
    EXPECT_EQ(f1->folderResolved, 1);

    // Through the shell: over the element a drop, beside it an opened document.
    sGot.clear();
    // One event object is changed and posted three times; the queue must hold a copy of each
    // state, as the three different results below show.
    PLAT_EVENT e;
    e.kind = PLAT_EV_DROP_FILE;
    e.text = file;
    e.v = over.v, e.h = over.h;
    PLAT_POST_EVENT(e);
    e.v = beside.v, e.h = beside.h;
    PLAT_POST_EVENT(e);
    e.kind = PLAT_EV_DROP_TEXT;
    e.text = "caf\xC3\xA9";   // UTF-8 in, Latin 1 delivered
    e.v = over.v, e.h = over.h;
    PLAT_POST_EVENT(e);
    run();
    tasks();
    EXPECT_EQ(sOpened, std::vector<std::string>({"clip.txt"}));
    // Of the three events two are drops, the file and the text over the element. The file beside
    // it appears only in sOpened.
    ASSERT_EQ(got(CP_WM_DROP).size(), 2u);
    EXPECT_EQ(sGot.back().msg, CP_WM_DROP);
    bool text = false;
    // The plain element takes nothing by itself, so each drop here carries entries and entries[0]
    // exists. The text is searched for by flavour, so the order of the two drops does not matter.
    for (const Got &x : sGot)
        if (x.msg == CP_WM_DROP && x.entries[0].flavor == CPDD_FLAVOR_TEXT) text = x.data[0] == "caf\xE9";
    EXPECT_TRUE(text);
    CP_WIND_KILL(w);
    _Mac_EXIT_CLEANUP();
    std::filesystem::remove_all(dir);
}

TEST_F(DragTest, KindsTakeTheirFlavourThemselves)
{
    // Kinds as text fields without their editor and colour pickers describe
    // themselves: each keeps what it was given.
    static std::string sText;
    // Static, like sText, because the takeDrop lambdas have no captures and can write only to
    // variables that live outside them.
    static CP_RGB sColour;
    static const CP_ELEMENT_KIND_DESC kField = {
        .dropFlavor = CPDD_FLAVOR_TEXT,
        .takeDrop = [](CPELEMENT *, const void *t, uint32_t n) { sText.assign(static_cast<const char *>(t), n); },
    };
    static const CP_ELEMENT_KIND_DESC kPicker = {
        .dropFlavor = CPDD_FLAVOR_RGBA,
        .takeDrop = [](CPELEMENT *, const void *c, uint32_t n) { std::memcpy(&sColour, c, std::min<size_t>(n, sizeof sColour)); },
    };
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TEXT, &kField);
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_COLORPICKER, &kPicker);
    CPWIND *w = dragWindow();
    add(w, CP_ELEMENT_T_TEXT, 1, {20, 20, 40, 220});
    add(w, CP_ELEMENT_T_COLORPICKER, 2, {60, 20, 100, 60});
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, CPDD_FLAVOR_TEXT);
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 2, CPDD_FLAVOR_RGBA);
    // 300 characters are more than the 255 a Pascal length byte can count, so a text cut to such a
    // string on the way would show.
    const std::string longText(300, 'x');
    // Unlike 65535 and 0, 0x8001 changes when its two bytes are exchanged, so the comparison also
    // notices a wrong byte order.
    const CP_RGB red{65535, 0, 0x8001};
    struct Case {
        const char *what;
        CP_POINT at;
        uint32_t flavor;
        const void *data;
        uint32_t size;
        bool delivered;
    } cases[] = {
        {"text into a field, whole", {30, 50}, CPDD_FLAVOR_TEXT, longText.data(), 300, true},
        {"colour into a picker", {80, 40}, CPDD_FLAVOR_RGBA, &red, sizeof red, true},
        {"colour onto the text field: refused", {30, 50}, CPDD_FLAVOR_RGBA, &red, sizeof red, false},
    };
    // The data must arrive only at the element registered for its flavour. Clearing the records
    // and both static results for each case keeps an earlier delivery from passing for this one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sText.clear();
        sColour = {};
        sGot.clear();
        PLAT_DRAG *d = PLAT_DRAG_NEW();
        PLAT_DRAG_ADD_FLAVOR(d, 1, c.flavor, c.data, c.size, 0);
        const CP_POINT g = global(w, c.at.v, c.at.h);
        // The drag is moved over the element first, as a real one would be, and only then dropped
        // at the same point.
        PLAT_DRAG_OUTSIDE_MOVE(d, g.v, g.h);
        PLAT_DRAG_OUTSIDE_DROP(d, g.v, g.h);
        PLAT_DRAG_DISPOSE(&d);
        // Delivered at once, inside the drop, with no entries.
        EXPECT_EQ(got(CP_WM_DROP), c.delivered ? std::vector<int16_t>({0}) : std::vector<int16_t>{});
        if (c.delivered && c.flavor == CPDD_FLAVOR_TEXT) { EXPECT_EQ(sText, longText); }
        if (c.delivered && c.flavor == CPDD_FLAVOR_RGBA) { EXPECT_EQ(std::memcmp(&sColour, &red, sizeof red), 0); }
    }
    CP_WIND_KILL(w);
}

// The mouse goes from (50, 50) in a to (70, 90) in b, which is 20 down and 40 right. The rectangle
// {40, 40, 60, 80} moves by the same amount to {60, 80, 80, 120} and keeps its size.
TEST_F(DragTest, RectangleFollowsTheMouseIntoAnotherWindow)
{
    CPWIND *a = dragWindow();
    CPWIND *b = dragWindow();
    CP_VIEW_SET_POS_EXTENDED(b->view, 600, 100, 0);
    static std::vector<CPWIND *> sSeen;
    sSeen.clear();
    const CP_POINT start = global(a, 50, 50), end = global(b, 70, 90);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, start.v, int16_t(start.h + 30), 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, end.v, end.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, end.v, end.h, 1, 0);
    CP_POINT p{50, 50};
    CPWIND *w = a;
    CP_RECT r{40, 40, 60, 80};
    // The point, the window and the rectangle are both input and output: afterwards they describe
    // the place of the release, in b. The callback's own value, 7, comes back as the answer.
    const int32_t answer = CP_DRAG_RECT(&p, &w, &r, [](CPWIND *x, CP_POINT, void *) {
        sSeen.push_back(x);
        return int32_t(7);
    }, nullptr);
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(w, b);
    EXPECT_EQ(p.v, 70);
    EXPECT_EQ(p.h, 90);
    // Moved by the mouse's offset, in the new window's coordinates.
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.left, 80);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_EQ(r.right, 120);
    EXPECT_NE(std::find(sSeen.begin(), sSeen.end(), b), sSeen.end());
    CP_WIND_KILL(a);
    CP_WIND_KILL(b);
}

TEST_F(DragTest, EventsThatCameDuringADragAreKeptForAfterIt)
{
    CPWIND *w = dragWindow();
    add(w, CP_ELEMENT_T_PLAIN, 1, {20, 20, 40, 220});
    const CP_POINT g = global(w, 30, 30);
    // CP_DRAG is called directly here with no press before it, so the place where the mouse went
    // down has to be set by hand.
    ap.mouse = g;
    PLAT_FLUSH_EVENTS();
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, g.v, int16_t(g.h + 40), 1, 0);
    PLAT_EVENT text;
    text.kind = PLAT_EV_TEXT;
    text.text = "k";
    // The text is posted between the move and the release, so the drag meets it while it is still
    // running and has to put it aside.
    PLAT_POST_EVENT(text);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, g.v, int16_t(g.h + 50), 1, 0);
    CPDD_FLAVOR entry{CPDD_FLAVOR_TEXT, reinterpret_cast<uintptr_t>(MEM_COPY_MEM("x", 1, MEM_F_ALLOC)), 1,
                      CPDD_OWN_PTR, 0, 0, nullptr, 0};
    ASSERT_EQ(CP_DRAG(w, 1, &entry, 1, nullptr, nullptr, 0), 1);
    EXPECT_EQ(entry.data, 0u);   // released by the drag
    PLAT_EVENT e;
    // The move and the release were used up by the drag, so the text is the first event left in
    // the queue.
    ASSERT_EQ(PLAT_TAKE_EVENT(&e), 1);
    EXPECT_EQ(e.kind, PLAT_EV_TEXT);
    EXPECT_EQ(e.text, "k");
    CP_WIND_KILL(w);
}

TEST_F(DragTest, FileFlavourIsBigEndianOnTheWire)
{
    CPDD_HFSFLAVOR f{};
    f.fileType = CP_FOURCC("TEXT");
    f.creator = 0x80000001u;
    f.finderFlags = 0x8001;
    f.vRefNum = -2;
    f.parID = 0x01020304;
    f.name[0] = 1;
    f.name[1] = 'a';
    CPDD_HFSFLAVOR_SWAP(&f);
    const auto *b = reinterpret_cast<const uint8_t *>(&f);
    // 17 bytes cover the type and creator (4 each), the flags and the volume (2 each), the parent
    // (4) and the name's length byte. -2 becomes FF FE and 0x01020304 becomes 1 2 3 4; the
    // single-byte length stays as it is.
    const uint8_t want[17] = {'T', 'E', 'X', 'T', 0x80, 0, 0, 1, 0x80, 1, 0xFF, 0xFE, 1, 2, 3, 4, 1};
    EXPECT_EQ(std::memcmp(b, want, sizeof want), 0);
    // The swap is its own inverse: a second call gives back the values of this machine.
    CPDD_HFSFLAVOR_SWAP(&f);
    EXPECT_EQ(f.parID, 0x01020304);
    EXPECT_EQ(f.vRefNum, -2);
}

TEST_F(DragTest, AcceptTableRegistrationsAndRemovals)
{
    CPWIND *w = dragWindow();
    add(w, CP_ELEMENT_T_PLAIN, 1, {10, 10, 20, 20});
    add(w, CP_ELEMENT_T_PLAIN, 2, {30, 10, 40, 20});
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    // Messages that were still waiting have been brought into the list before it is emptied, so
    // the one entry counted below can only come from the refused registration.
    CP_CORE_ERROR_LIST_CLEAR();
    EXPECT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 9, CPDD_FLAVOR_TEXT), 0);   // no such element
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    ASSERT_EQ(CP_CORE_ERROR_LIST_COUNT(), 1);
    const CP_CORE_MSG *msg = CP_CORE_ERROR_LIST_GET(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(msg->text + 1), msg->text[0]), "Element Withour an Owner!!");
    EXPECT_EQ(msg->code, -1);
    // Six calls, each answered with 1, but only two different flavours for each of two elements:
    // four entries.
    for (uint16_t i : {1, 2})
        for (uint32_t f : {CPDD_FLAVOR_TEXT, CPDD_FLAVOR_PICT, CPDD_FLAVOR_TEXT}) EXPECT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, i, f), 1);
    EXPECT_EQ(gCPDD_DATA.acceptCount, 4u);   // the repeated pair was not added
    CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 1, CPDD_FLAVOR_PICT);
    EXPECT_EQ(gCPDD_DATA.acceptCount, 3u);
    CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 2, 0);   // flavour 0: all of the element's
    EXPECT_EQ(gCPDD_DATA.acceptCount, 1u);
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 2, CPDD_FLAVOR_RGBA);
    // Two entries are left at this point, TEXT on element 1 and RGBA on element 2. Neither is
    // PICT, yet both go, because with index 0 the flavour is not looked at.
    CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, 0, CPDD_FLAVOR_PICT);   // index 0: the whole window, any x
    EXPECT_EQ(gCPDD_DATA.acceptCount, 0u);
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, 1, CPDD_FLAVOR_TEXT);
    CP_WIND_KILL(w);   // killing the window removes its entries
    EXPECT_EQ(gCPDD_DATA.acceptCount, 0u);

    CPDD_FLAVOR e[2] = {{CPDD_FLAVOR_TEXT, 0, 0, 0, 0, 0, nullptr, 0}, {CPDD_FLAVOR_HFS, 0, 0, 0, 0, 0, nullptr, 0}};
    EXPECT_EQ(CP_DRAG_FIND_FLAVOR(e, 2, CPDD_FLAVOR_HFS), &e[1]);
    // The first entry would match, but a count of 0 means that none is looked at.
    EXPECT_EQ(CP_DRAG_FIND_FLAVOR(e, 0, CPDD_FLAVOR_TEXT), nullptr);
}

// Each offset is measured from the press at (100, 100) and not from the move before it. {3, 0},
// {0, -3} and {-3, 3} never exceed 3 on either axis; {0, 4} and {-4, 0} do.
TEST_F(DragTest, MoveThresholdIsMoreThanThreePixels)
{
    struct Case {
        const char *what;
        bool upFirst;
        std::vector<std::pair<int16_t, int16_t>> moves;   // (dv, dh) from the press
        int32_t moved;
    } cases[] = {
        // Nothing more comes: the 2 seconds run out.
        {"3 pixels each way", false, {{3, 0}, {0, -3}, {-3, 3}}, 0},
        {"4 pixels right", false, {{1, 1}, {0, 4}}, 1},
        {"4 pixels up", false, {{-4, 0}}, 1},
        {"released first", true, {{0, 9}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLAT_FLUSH_EVENTS();
        // The button is marked as held without posting a press, because CP_DRAG_TEST_MOUSE_MOVE is
        // called directly, as if from within the handling of a click.
        gMACOS->buttons[0] = 1;
        ap.mouse = {100, 100};
        // The release stands before the moves in the queue, so the 9 pixels that follow no longer
        // count as a drag.
        if (c.upFirst) PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 100, 100, 1, 0);
        for (auto [dv, dh] : c.moves) PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(100 + dv), int16_t(100 + dh), 1, 0);
        EXPECT_EQ(CP_DRAG_TEST_MOUSE_MOVE(), c.moved);
        // A release is left for the click's own handling.
        if (c.upFirst) {
            PLAT_EVENT e;
            bool up = false;
            while (PLAT_TAKE_EVENT(&e)) up = up || e.kind == PLAT_EV_MOUSE_UP;
            EXPECT_TRUE(up);
        }
    }
    PLAT_FLUSH_EVENTS();
}

// Text editors drag their own selection: a field kind whose click goes to
// its editor, as the text fields do.
uint32_t editorKind(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hd)
{
    CP_TEXTED *ed = CP_TEXTED_FIND_BY_ELEMENT(e);
    // An element without an editor behaves like a plain one; only a press on an element with an
    // editor is passed on, with data as the point.
    if (msg != CP_EM_TRACK || !ed) return _CP_ELEMENT_DUMMY_HOOK(e, msg, a, data, hd);
    CP_TEXTED_FOCUS(ed);
    CP_TEXTED_CLICK(ed, *static_cast<CP_POINT *>(data));
    return 1;
}

// Adds fields whose editors start the drag themselves, where DragTest's hook does it for them. The
// editors made by editor() are listed in eds and killed in TearDown unless a test has done so
// already.
class EditorDragTest : public DragTest {
protected:
    void SetUp() override
    {
        DragTest::SetUp();
        // Text fields' editors keep one line in one style.
        static const CP_ELEMENT_KIND_DESC kField = {.plainText = 1};
        // Comes after the base SetUp, which has to set up the window layer before kinds can be
        // registered.
        CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TEXT, &kField);
    }
    CP_TEXTED *editor(CPWIND *w, uint16_t type, uint16_t index, CP_RECT r, const char *text)
    {
        CPELEMENT *e = add(w, type, index, r);
        // Replaces the hook set by add(), so that the press reaches the editor and not
        // dragSourceKind.
        e->hook = editorKind;
        e->flags |= CP_ELEMENT_F_TABLIST;
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, index, CPDD_FLAVOR_TEXT), 1);
        CP_TEXTED *ed = CP_TEXTED_NEW(w->view, e, r, TEST_PSTR("DejaVu Sans"), 0, 12, MEM_F_ALLOC, nullptr, nullptr);
        EXPECT_NE(ed, nullptr);
        CP_TEXTED_SET_TEXT(ed, reinterpret_cast<const uint8_t *>(text), uint32_t(std::strlen(text)));
        eds.push_back(ed);
        return ed;
    }
    void TearDown() override
    {
        for (CP_TEXTED *ed : eds) CP_TEXTED_KILL(ed);
        eds.clear();
        DragTest::TearDown();
    }
    static std::string textOf(const CP_TEXTED *ed)
    {
        std::string t(CP_TEXTED_COUNT_TEXT(ed), ' ');
        CP_TEXTED_GET_TEXT(ed, reinterpret_cast<uint8_t *>(t.data()), uint32_t(t.size()), 0);
        return t;
    }
    // Where character `offset` starts, a few pixels into it.
    static CP_POINT at(CP_TEXTED *ed, int32_t offset)
    {
        const CP_POINT p = TE_GET_POINT(ed->te, offset);
        return {int16_t(p.v - 3), int16_t(p.h + 2)};
    }
    // Editors still to be killed. A test that kills them itself must also clear the list, or
    // TearDown would kill them a second time.
    std::vector<CP_TEXTED *> eds;
};

// The press on character 8 lies inside the selection 6 to 11, so it drags "world". Dropped before
// "abc" it gives "worldabc" and the source keeps its text, with or without Option; only a drop in
// the source's own field removes the original.
TEST_F(EditorDragTest, SelectionDraggedIntoAFieldMovesOnlyWithinItsOwnField)
{
    struct Case {
        const char *what;
        bool own;          // dropped before the first character of its own field, else of the other
        uint16_t mods;
        const char *source, *other;
    } cases[] = {
        {"into another field: copied", false, 0, "hello world", "worldabc"},
        {"into another field with Option: copied", false, CP_MOD_OPTION, "hello world", "worldabc"},
        {"into its own field: moved", true, 0, "worldhello ", "abc"},
        {"into its own field with Option: copied", true, CP_MOD_OPTION, "worldhello world", "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = dragWindow();
        CP_TEXTED *src = editor(w, CP_ELEMENT_T_TEXT, 1, {20, 20, 40, 220}, "hello world");
        CP_TEXTED *dst = editor(w, CP_ELEMENT_T_TEXT, 2, {60, 20, 80, 220}, "abc");
        CP_TEXTED_FOCUS(src);
        CP_TEXTED_SET_SELECTION(src, 6, 11);
        sGot.clear();
        // at() gives points in the window's coordinates, which dragFromTo turns into screen
        // points.
        dragFromTo(w, at(src, 8), at(c.own ? src : dst, 0), c.mods);
        EXPECT_EQ(textOf(src), c.source);
        EXPECT_EQ(textOf(dst), c.other);
        EXPECT_EQ(got(CP_WM_DRAGENTER).size(), 1u);
        EXPECT_EQ(got(CP_WM_DROP), std::vector<int16_t>({0}));
        EXPECT_FALSE(CP_DRAG_DRAGGING());
        for (CP_TEXTED *ed : eds) CP_TEXTED_KILL(ed);
        eds.clear();
        CP_WIND_KILL(w);
    }
}

TEST_F(EditorDragTest, OtherEditorsDragTheirStylesToo)
{
    // An editor of a text window (not a text field) onto an element that
    // takes anything: message 36 carries the characters and their styles.
    CPWIND *w = dragWindow();
    // A control and not a text field, so the plainText setting registered for text fields does not
    // apply and the styles are dragged too.
    CP_TEXTED *src = editor(w, CP_ELEMENT_T_CONTROL, 1, {20, 20, 40, 220}, "hello world");
    add(w, CP_ELEMENT_T_CONTROL, 2, {60, 20, 100, 220});
    ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(w, 2, CPDD_FLAVOR_ANY), 1);
    CP_TEXTED_FOCUS(src);
    CP_TEXTED_SET_SELECTION(src, 0, 5);
    // Taken before the drag, as the expected contents of the second entry.
    const std::vector<uint8_t> scrap = TE_GET_STYLE_SCRAP(src->te, 0, 5);
    sGot.clear();
    dragFromTo(w, at(src, 2), {80, 100}, 0);
    const Got *dropped = first(CP_WM_DROP);
    ASSERT_NE(dropped, nullptr);
    // Two entries, the characters first and their styles second. They arrive in the message
    // because the target has no editor that would take the text itself.
    ASSERT_EQ(dropped->a, 2);
    EXPECT_EQ(dropped->entries[0].flavor, CPDD_FLAVOR_TEXT);
    EXPECT_EQ(dropped->data[0], "hello");
    EXPECT_EQ(dropped->entries[1].flavor, CPDD_FLAVOR_STYL);
    EXPECT_EQ(dropped->data[1], std::string(scrap.begin(), scrap.end()));
    EXPECT_EQ(textOf(src), "hello world");
    CP_WIND_KILL(w);
}

// Both cases start with 6 to 11 selected. A press on 8 without a move drops the selection and
// leaves the caret at 8; a press on 1, outside it, drawn to 4 selects 1 to 4. In neither may a
// drag start.
TEST_F(EditorDragTest, ClicksThatDoNotDragTheSelectionPlaceTheCaretOrSelect)
{
    struct Case {
        const char *what;
        int32_t from, to;          // character pressed on, character let go on (-1: no move)
        uint32_t selStart, selEnd;
    } cases[] = {
        {"a click in the selection without a move", 8, -1, 8, 8},
        {"a press outside the selection that moves selects", 1, 4, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = dragWindow();
        CP_TEXTED *ed = editor(w, CP_ELEMENT_T_TEXT, 1, {20, 20, 40, 220}, "hello world");
        CP_TEXTED_FOCUS(ed);
        CP_TEXTED_SET_SELECTION(ed, 6, 11);
        sGot.clear();
        const CP_POINT a = global(w, at(ed, c.from).v, at(ed, c.from).h);
        // Without a move the release falls on the very point of the press.
        const CP_POINT b = c.to < 0 ? a : global(w, at(ed, c.to).v, at(ed, c.to).h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, a.v, a.h, 1, 0);
        if (c.to >= 0) PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, b.v, b.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, b.v, b.h, 1, 0);
        run();
        uint32_t s = 0, e = 0;
        CP_TEXTED_GET_SELECTION(ed, &s, &e);
        EXPECT_EQ(s, c.selStart);
        EXPECT_EQ(e, c.selEnd);
        EXPECT_EQ(textOf(ed), "hello world");
        EXPECT_TRUE(got(CP_WM_DRAGENTER).empty());
        for (CP_TEXTED *x : eds) CP_TEXTED_KILL(x);
        eds.clear();
        CP_WIND_KILL(w);
    }
}

}  // namespace

namespace {

// A file dragged from here also offers its address: a file URL of its
// path, percent-encoded.
TEST_F(DragTest, FileDragOffersItsFileURL)
{
    const std::string dir = TEST_TEMP_DIR("furl");
    // The name has a blank and a percent sign. The percent sign must be encoded as well (%25), or
    // a reader of the URL would take it for the start of an escape.
    const std::string path = dir + "/a b%.txt";
    std::ofstream(path) << "x";
    CPWIND *a = dragWindow();
    CPWIND *b = dragWindow();
    CP_VIEW_SET_POS_EXTENDED(b->view, 600, 100, 0);
    add(a, CP_ELEMENT_T_PLAIN, 1, {20, 20, 40, 220});
    add(b, CP_ELEMENT_T_PLAIN, 3, {20, 20, 120, 220});
    // The target accepts only the URL flavour, while the entry handed to CP_DRAG is an HFS one.
    // The drop can therefore only succeed if the drag adds the URL itself.
    ASSERT_EQ(CP_DRAG_ADD_ELEMENT_FLAVOR(b, 3, CPDD_FLAVOR_FURL), 1);
    // A cleared block on the heap, since the entry passes it on with CPDD_OWN_PTR and the test
    // does not free it.
    auto *item = static_cast<CPDD_HFSITEM *>(MEM_NEW_PTR(sizeof(CPDD_HFSITEM), MEM_F_ALLOC | MEM_F_CLEAR));
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &item->spec, 0), 0);
    CPDD_FLAVOR entry{CPDD_FLAVOR_HFS, reinterpret_cast<uintptr_t>(item), sizeof(CPDD_HFSITEM), CPDD_OWN_PTR, 0, 0,
                      nullptr, 0};
    const CP_POINT from = global(a, 30, 30), to = global(b, 50, 50);
    ap.mouse = from;
    PLAT_FLUSH_EVENTS();
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, to.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, to.v, to.h, 1, 0);
    ASSERT_EQ(CP_DRAG(a, 1, &entry, 1, nullptr, nullptr, 0), 1);
    tasks();
    const Got *g = first(CP_WM_DROP);
    ASSERT_NE(g, nullptr);
    // The URL may come among other entries, so it is looked for by flavour. It stays empty, and
    // the comparison fails, if none was offered.
    std::string url;
    for (size_t i = 0; i < g->entries.size(); i++)
        if (g->entries[i].flavor == CPDD_FLAVOR_FURL) url = g->data[i];
    EXPECT_EQ(url, "file://" + dir + "/a%20b%25.txt");   // the test folder holds no byte to encode
    CP_WIND_KILL(a);
    CP_WIND_KILL(b);
}

}  // namespace
