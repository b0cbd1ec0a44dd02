/*
 * windmemory_test.cpp -- remembered window positions and row-view layouts
 * through their preference files (a restart is an exit write and a new
 * start read), the tooltip timings on the tick clock, and the Window menu:
 * its listing, the grid sizes and a grid arrangement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <filesystem>

#include "core/memory.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "gui/menu.h"
#include "gui/tooltips.h"
#include "gui/windmemory.h"
#include "gui/windowmenu.h"
#include "platform/compositor.h"
#include "wind_fixture.h"

namespace {

// Each test runs on a temporary settings folder of its own. The two record arrays and their counts
// are globals of the process, so TearDown disposes of them and zeroes the counts; otherwise one
// test's records would be there when the next begins.
class WindMemoryTest : public WindTest {
protected:
    // gSHELL_OPTIONS.settingsDir points into this string's buffer, so the string must not change
    // or go away until TearDown has cleared that pointer.
    std::string dir;
    void SetUp() override
    {
        WindTest::SetUp();
        ap.tooltip = {65535, 65535, 52942};
        dir = TEST_TEMP_DIR("windmem");
        // The folder has to be set before _CP_WIND_MEMORY_INIT, which reads the preference files
        // from it.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        gCORE->behaviour.windowFlags = CP_APBE_WF_RESTORE_POS;
        _CP_WIND_MEMORY_INIT();
        _CP_WIND_TOOLTIPS_INIT();
    }
    void TearDown() override
    {
        _CP_WIND_TOOLTIPS_HIDE();
        _CP_WIND_WINDOWMENU_KILL();
        WindTest::TearDown();   // writes both records
        // The arrays can go only after the base TearDown, which still writes them. For the same
        // reason the settings folder is cleared and removed last.
        MEM_DISPOSE_PTR(&gAUTOPOSI);
        MEM_DISPOSE_PTR(&gAUTOROVI);
        gNUMAUTOPOSI = gNUMAUTOROVI = 0;
        gSHELL_OPTIONS.settingsDir = nullptr;
        std::filesystem::remove_all(dir);
    }
    // Makes a window that is placed and sized but not yet shown. The tests rely on `cls` to tie a
    // window to its remembered record, so two windows share a record only when a test gives them
    // the same class.
    static CPWIND *docWindow(uint32_t cls, int16_t h, int16_t v, int16_t width, int16_t height)
    {
        CPWIND *w = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW | CP_VIEW_K_ZOOM, cls);
        CP_VIEW_SET_POS_EXTENDED(w->view, h, v, 0);
        CP_VIEW_SET_SIZE(w->view, width, height, 0);
        return w;
    }
    static void geometry(CPWIND *w, int16_t *h, int16_t *v, uint16_t *width, uint16_t *height)
    {
        CP_VIEW_GET_POS(w->view, h, v);
        CP_VIEW_GET_SIZE(w->view, width, height);
    }
    // Exit and start again: the records go to their files and come back.
    void restart(void)
    {
        // The write must come first: the init takes its records from the files, so anything not
        // yet written would be lost. Counts checked after a restart therefore tell what was read
        // back, not what was in memory before.
        _CP_WIND_MEMORY_WRITE_ALL();
        _CP_WIND_MEMORY_INIT();
    }
    std::vector<uint8_t> file(const char *name) { return TEST_READ_FILE(dir + "/" + name); }
};

TEST_F(WindMemoryTest, RecordsAreBigEndianOnDisk)
{
    CP_AUTOPOSI p{};
    p.classID = 0x80000CE4u;
    p.dlogID = 0x1234;
    p.kind = 0x1e38;
    p.top = -2;
    p.left = 0x0102;
    p.height = 0x8001;
    p.width = 0x0304;
    p.title[0] = 1;
    p.title[1] = 'T';
    CP_AUTOPOSI q = p;
    // The swap works in place, so it is done on a copy and `p` stays in host order for the
    // comparison after the second swap.
    CP_AUTOPOSI_SWAP(&q);
    const auto *b = reinterpret_cast<const uint8_t *>(&q);
    // The expected bytes by offset: classID at 0, dlogID at 4, kind at 10, then top, left, height
    // and width from 16, and the Pascal title at 24. The value -2 in top becomes FF FE, and 0x8001
    // in height becomes 80 01. Title bytes keep their order, being single bytes.
    const uint8_t head[26] = {0x80, 0, 0x0C, 0xE4, 0x12, 0x34, 0, 0, 0, 0, 0x1e, 0x38, 0, 0, 0, 0,
                              0xFF, 0xFE, 1, 2, 0x80, 1, 3, 4, 1, 'T'};
    EXPECT_EQ(std::memcmp(b, head, sizeof head), 0);
    CP_AUTOPOSI_SWAP(&q);
    // Swapping twice must give back the whole record, so one routine serves both reading and
    // writing.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);

    CP_AUTOROVI r{};
    r.classID = 7;
    r.index = -3;
    r.version = 4;
    r.pane = 2;
    r.columns = 0x0105;
    r.slotCount = 30;
    r.slots[0] = 0x8002;
    r.slots[59] = 0x0A0B;
    CP_AUTOROVI s = r;
    CP_AUTOROVI_SWAP(&s);
    const auto *c = reinterpret_cast<const uint8_t *>(&s);
    // The seven header fields take 14 bytes, so slots[0] begins at offset 14.
    const uint8_t rhead[16] = {0, 0, 0, 7, 0xFF, 0xFD, 0, 4, 0, 2, 1, 5, 0, 30, 0x80, 2};
    EXPECT_EQ(std::memcmp(c, rhead, sizeof rhead), 0);
    // The last slot lies at 14 + 2 * 59 = 132. Checking it shows that the swap runs through to the
    // end of the 60 slots.
    EXPECT_EQ(c[132], 0x0A);
    EXPECT_EQ(c[133], 0x0B);
    CP_AUTOROVI_SWAP(&s);
    EXPECT_EQ(std::memcmp(&r, &s, sizeof r), 0);
}

TEST_F(WindMemoryTest, WindowReopensWhereItWasAfterARestart)
{
    CPWIND *w = docWindow(3300, 120, 90, 300, 200);
    CP_WIND_SHOW(w);
    CP_WIND_KILL(w);   // remembered on the way out
    restart();
    // The file is exactly one record long, with no header or trailer around it.
    EXPECT_EQ(file("Desktop Layout").size(), sizeof(CP_AUTOPOSI));
    ASSERT_EQ(gNUMAUTOPOSI, 1);

    // Place and size differ from the first window's in every value, so the numbers checked below
    // can only have come from the record.
    CPWIND *a = docWindow(3300, 400, 300, 50, 50);
    CP_WIND_SHOW_PREFERED(a);
    int16_t h, v;
    uint16_t width, height;
    geometry(a, &h, &v, &width, &height);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(v, 90);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(a->view));

    // A second window of the class while the first is frontmost: offset by
    // its own frame widths, with the other's size.
    CPWIND *b = docWindow(3300, 10, 10, 40, 40);
    CP_WIND_SHOW_PREFERED(b);
    geometry(b, &h, &v, &width, &height);
    EXPECT_EQ(h, 120 + b->view->frameLeft);
    EXPECT_EQ(v, 90 + b->view->frameTop);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(gNUMAUTOPOSI, 1);   // one record for the kind
}

// On a desktop nobody looks at (a process without a display) a window is
// made but never shown, and what is remembered of its kind stays as a run
// with a display left it.
TEST_F(WindMemoryTest, WindowsOfAnUnseenDesktopAreNeitherShownNorRemembered)
{
    CPWIND *w = docWindow(3303, 120, 90, 300, 200);
    CP_WIND_SHOW(w);
    CP_WIND_KILL(w);
    ASSERT_EQ(gNUMAUTOPOSI, 1);
    // A copy is taken because gAUTOPOSI is the live array; comparing it with itself later would
    // prove nothing.
    const CP_AUTOPOSI before = gAUTOPOSI[0];
    {
        // The destructor turns the display state back on even when the ASSERT in this block leaves
        // the test early. Without that, later tests would run on an unseen desktop.
        struct Unseen {
            Unseen() { PLAT_COMP_SET_UNSEEN(1); }
            ~Unseen() { PLAT_COMP_SET_UNSEEN(0); }
        } unseen;
        CPWIND *u = docWindow(3303, 10, 10, 40, 40);
        CP_WIND_SHOW_PREFERED(u);
        EXPECT_FALSE(CP_VIEW_IS_VISIBLE(u->view));
        CP_WIND_SHOW(u);
        EXPECT_FALSE(CP_VIEW_IS_VISIBLE(u->view));
        // The window is moved so that its place differs from the record. Both ways of remembering,
        // the kill and the remember-all call, would then show up as a changed record.
        CP_VIEW_SET_POS_EXTENDED(u->view, 30, 40, 0);
        CP_WIND_KILL(u);
        CP_WIND_AUTOPOSI_REMEMBER_ALL();
        ASSERT_EQ(gNUMAUTOPOSI, 1);
        EXPECT_EQ(std::memcmp(&gAUTOPOSI[0], &before, sizeof before), 0) << "the record is as the seen run left it";
    }
    CPWIND *a = docWindow(3303, 0, 0, 10, 10);
    CP_WIND_SHOW_PREFERED(a);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(a->view));
    int16_t h, v;
    uint16_t width, height;
    geometry(a, &h, &v, &width, &height);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(v, 90);
}

TEST_F(WindMemoryTest, WindowRememberedHiddenStaysHiddenUntilShown)
{
    CPWIND *w = docWindow(3301, 100, 100, 200, 100);
    CP_WIND_AUTOPOSI_REMEMBER(w);   // never shown: remembered hidden
    CP_WIND_KILL(w);
    ASSERT_EQ(gNUMAUTOPOSI, 1);
    // The two fields work together: restoreVisibility says that the visible state is to be
    // applied, and visible 0 is that state. CP_WIND_SHOW_PREFERED then leaves the new window
    // hidden, while a plain CP_WIND_SHOW still shows it.
    EXPECT_EQ(gAUTOPOSI[0].restoreVisibility, 1);
    EXPECT_EQ(gAUTOPOSI[0].visible, 0);
    CPWIND *a = docWindow(3301, 0, 0, 10, 10);
    CP_WIND_SHOW_PREFERED(a);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(a->view));
    CP_WIND_SHOW(a);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(a->view));
    // Another class without a DLOG is not this one's kind: nothing is
    // remembered for it, so it is shown where it is.
    CPWIND *n = docWindow(3302, 50, 60, 10, 10);
    CP_WIND_SHOW_PREFERED(n);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(n->view));
}

// Ten windows made together and shown one after another, as a server
// opens its windows at start: with nothing remembered each takes its own
// place, a step down from the one before; a window its owner placed and a
// remembered one keep their places.
TEST_F(WindMemoryTest, WindowsMadeTogetherDoNotPileUpWhenShown)
{
    CPWIND *remembered = docWindow(3303, 300, 200, 200, 100);
    CP_WIND_AUTOPOSI_REMEMBER(remembered);
    // The window was never shown, so it was remembered as hidden. Setting the flag by hand lets
    // its successor be shown at the remembered place.
    gAUTOPOSI[0].visible = 1;
    CP_WIND_KILL(remembered);
    std::vector<CPWIND *> made;
    // Each window gets its own class, 3310 to 3319, so none of them finds a record left by
    // another.
    for (uint32_t i = 0; i < 10; i++)
        made.push_back(plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW, 3310 + i));
    CPWIND *placed = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, 3320);
    CP_VIEW_SET_POS_EXTENDED(placed->view, 500, 400, 0);
    remembered = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW, 3303);
    for (CPWIND *w : made) CP_WIND_SHOW_PREFERED(w);
    CP_WIND_SHOW(placed);
    CP_WIND_SHOW_PREFERED(remembered);

    std::vector<std::pair<int16_t, int16_t>> at;
    for (CPWIND *w : made) {
        int16_t h = 0, v = 0;
        CP_VIEW_GET_POS(w->view, &h, &v);
        EXPECT_TRUE(CP_VIEW_IS_VISIBLE(w->view));
        at.emplace_back(h, v);
    }
    // The windows are made with the same flags and so have the same frame, which lets the first
    // one's widths serve as the step for the rest. Window 0 stands one step in from the desktop's
    // corner, so window 3 is four steps in, at desktopRect.left + 4 * frameLeft.
    const CPVIEW *first = made[0]->view;
    EXPECT_EQ(at[0], std::make_pair(int16_t(ap.desktopRect.left + first->frameLeft),
                                    int16_t(ap.desktopRect.top + first->frameTop)));
    for (size_t i = 1; i < at.size(); i++)
        EXPECT_EQ(at[i], std::make_pair(int16_t(at[i - 1].first + first->frameLeft),
                                        int16_t(at[i - 1].second + first->frameTop)))
            << "window " << i;
    int16_t h = 0, v = 0;
    CP_VIEW_GET_POS(placed->view, &h, &v);
    EXPECT_EQ(std::make_pair(h, v), std::make_pair(int16_t(500), int16_t(400))) << "where its owner put it";
    CP_VIEW_GET_POS(remembered->view, &h, &v);
    EXPECT_EQ(std::make_pair(h, v), std::make_pair(int16_t(300), int16_t(200))) << "where it was left";

    // One hidden and made again takes the free place, not one of the others'.
    CP_WIND_KILL(made[3]);
    CPWIND *again = plainWindow(CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE | CP_VIEW_K_GROW, 3330);
    CP_WIND_SHOW_PREFERED(again);
    CP_VIEW_GET_POS(again->view, &h, &v);
    for (size_t i = 0; i < at.size(); i++) {
        // Place 3 became free when its window was killed, so the new window may stand there.
        if (i == 3) continue;
        EXPECT_NE(std::make_pair(h, v), at[i]) << "on window " << i;
    }
}

// Row-view model: a layout is 60 words; a header row or not.
uint16_t sSlots[60];
// These are globals because the row-view callbacks are plain function pointers: their lambdas
// cannot capture anything from the test.
int16_t sHeader;
// Counts the layoutSet calls, which tells a layout that was applied from one that was skipped.
int sSets;

TEST_F(WindMemoryTest, LayoutsFollowTheirRowViewAndOldVersionsAreDropped)
{
    // Static storage keeps this table and the kind description valid after the test body ends,
    // since they are registered by address.
    static const CP_ELEMENT_ROWS kRows = {
        .layoutGet = [](CPELEMENT *, uint16_t *columns, int16_t *header, uint16_t slots[60]) {
            *columns = 3;
            *header = sHeader;
            // The size is taken from the global array. The `slots` parameter is really a pointer,
            // so its own sizeof would copy only a few bytes of the 120.
            std::memcpy(slots, sSlots, sizeof sSlots);
            return int32_t(1);
        },
        .layoutSet = [](CPELEMENT *, const uint16_t slots[60]) {
            std::memcpy(sSlots, slots, sizeof sSlots);
            sSets++;
        },
    };
    static const CP_ELEMENT_KIND_DESC kRowView = {.rows = &kRows};
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_ROWVIEW, &kRowView);
    // Only the address is used, to give the element a control that is not null.
    static int sControl;
    // Class 3400 and element id 4 are the same on each call, so a window made later counts as the
    // same row view as the one whose layout was saved.
    auto make = [&] {
        CPWIND *w = plainWindow(CP_VIEW_K_DOCUMENT, 3400);
        const CP_RECT r{10, 10, 100, 200};
        CPELEMENT *rv = CP_ELEMENT_ADD(w, CP_ELEMENT_T_ROWVIEW, 4, &r, 0, nullptr, nullptr);
        rv->control = &sControl;
        return w;
    };
    // The slots run from 100 to 159, so an applied layout is recognised by 159 in the last slot.
    for (int i = 0; i < 60; i++) sSlots[i] = uint16_t(100 + i);
    sHeader = 16;
    CP_WIND_KILL(make());   // saved on the way out
    restart();
    EXPECT_EQ(file("Listview Layouts 2").size(), sizeof(CP_AUTOROVI));
    ASSERT_EQ(gNUMAUTOROVI, 1);

    struct Case {
        const char *what;
        int16_t header;
        uint16_t version;
        bool applied;
    } cases[] = {
        {"with a header row", 16, 4, true},
        {"without a header row", 0, 4, false},
        {"file of version 3", 16, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(gNUMAUTOROVI, 1);
        // The version is changed in memory and travels through the file. It is the read in restart
        // that drops a record of version 3, which is why the count is 0 further down.
        gAUTOROVI[0].version = c.version;
        restart();
        // Clearing comes after the restart and before the window is made, so a nonzero slot
        // afterwards can only have come from the record.
        std::memset(sSlots, 0, sizeof sSlots);
        sHeader = c.header;
        sSets = 0;
        CPWIND *w = make();
        CP_WIND_SHOW(w);
        EXPECT_EQ(sSets > 0, c.applied);
        EXPECT_EQ(sSlots[59], c.applied ? 159 : 0);
        if (c.version != 4) { EXPECT_EQ(gNUMAUTOROVI, 0); }
        CP_WIND_KILL(w);
    }
}

TEST_F(WindMemoryTest, TooltipComesAfterOneSecondGoesAfterEightOrTwoOffElement)
{
    CPWIND *w = plainWindow();
    CP_VIEW_SET_SIZE(w->view, 300, 200, 0);
    CP_WIND_SHOW(w);
    const CP_RECT r{20, 20, 60, 120};
    CPELEMENT *e = CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr);
    // The tooltip is a Pascal string: the length goes in byte 0 and the text follows without a
    // terminator.
    e->tooltip[0] = 5;
    std::memcpy(e->tooltip + 1, "Hello", 5);
    // The tick count is pinned: time passes only where the test says, not
    // while a loaded machine runs the event loop.
    uint32_t now = PLAT_TICKS();
    PLAT_TICKS_FIX(1, now);
    // Takes v before h, in window coordinates, and turns them into the global ones that the mouse
    // event needs.
    auto moveTo = [&](int16_t v, int16_t h) {
        CP_TIMERS_IDLE();
        const CP_POINT g = global(w, v, h);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, g.v, g.h, 0, 0);
        run();
    };
    // Moves the pinned clock forward by `ticks`, runs both idle routines once and reports whether
    // a tooltip is up. The steps add up, because `now` keeps its value between calls.
    auto after = [&](uint32_t ticks) {
        PLAT_TICKS_FIX(1, now += ticks);
        CP_TIMERS_IDLE();
        _CP_WIND_TOOLTIPS_IDLE();
        return gTOOLTIP.shown != 0;
    };
    moveTo(40, 50);
    // A second is 60 ticks: 58 is just short of it, and the next 3 bring the total to 61.
    EXPECT_FALSE(after(58));
    EXPECT_TRUE(after(3));   // one second after the move
    ASSERT_TRUE(CP_WIND_EXISTS(gTOOLTIPWINDOW));
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(gTOOLTIPWINDOW->view));
    int16_t th, tv;
    CP_VIEW_GET_POS(gTOOLTIPWINDOW->view, &th, &tv);
    const CP_POINT m = global(w, 40, 50);
    EXPECT_EQ(tv, m.v + 16);
    EXPECT_EQ(th, m.h);
    // The tooltip's colour (pale yellow, slightly translucent) inside it.
    const uint32_t px = PLAT_HL_PIXEL(int16_t(tv + 2), int16_t(th + 2));
    // The red and green bytes must be equal and stand more than 20 above blue. That tests for
    // yellow without fixing a shade, which depends on what shines through.
    EXPECT_EQ((px >> 16) & 0xFF, (px >> 8) & 0xFF);
    EXPECT_GT((px >> 16) & 0xFF, (px & 0xFF) + 20);
    // Eight seconds are 480 ticks: at 470 the tooltip is still up, at 482 it is gone.
    EXPECT_TRUE(after(470));
    EXPECT_FALSE(after(12));   // eight seconds after it appeared
    EXPECT_FALSE(after(120));  // the same element does not come back at rest

    // Another element's tooltip, then a place without an element: two seconds.
    const CP_RECT r2{80, 20, 120, 120};
    CPELEMENT *e2 = CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 2, &r2, 0, nullptr, nullptr);
    e2->tooltip[0] = 1;
    e2->tooltip[1] = 'W';
    moveTo(100, 50);
    EXPECT_FALSE(after(59));
    EXPECT_TRUE(after(2));
    // This point is outside both elements but still inside the 300 by 200 window. The limit is now
    // 120 ticks: 118 keeps the tooltip, 121 ends it.
    moveTo(150, 250);
    EXPECT_TRUE(after(118));
    EXPECT_FALSE(after(3));
}

TEST_F(WindMemoryTest, GridSizesForTwoToSixteenWindows)
{
    // Rows come first in each pair, and the entry for n windows is want[n - 2]. Five windows use
    // want[3], 3 rows of 2 columns, which leaves one cell empty.
    const std::pair<int32_t, int32_t> want[] = {{2, 1}, {2, 2}, {2, 2}, {3, 2}, {3, 2}, {3, 3}, {3, 3}, {3, 3},
                                                {4, 3}, {4, 3}, {4, 3}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
    for (int32_t n = 2; n <= 16; n++) {
        int32_t rows = 0, cols = 0;
        _CP_WIND_GRID_SIZE(n, &rows, &cols);
        EXPECT_EQ(std::make_pair(rows, cols), want[n - 2]) << n << " windows";
        EXPECT_GE(rows * cols, n);
    }
    int32_t rows = 0, cols = 0;
    _CP_WIND_GRID_SIZE(1, &rows, &cols);
    EXPECT_EQ(rows * cols, 1);
}

TEST_F(WindMemoryTest, WindowMenuListsAndArrangesWindows)
{
    ASSERT_NE(CP_MENU_GET(2005, 0), nullptr);
    CPMENU *m = CP_MENU_GET_REF(2005);
    ASSERT_NE(m, nullptr);
    CPWIND *pal = plainWindow(CP_VIEW_K_PALETTE, 0);
    STR_C2P("Tools", pal->view->title);
    CP_WIND_SHOW(pal);
    CPWIND *docs[3];
    const char *titles[3] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; i++) {
        // The three windows start out overlapping, at (30, 60), (40, 70) and (50, 80), so the grid
        // has to move them apart.
        docs[i] = docWindow(0, int16_t(30 + 10 * i), int16_t(60 + 10 * i), 100, 100);
        STR_C2P(titles[i], docs[i]->view->title);
        // The cast sets the lambda's return type, which has to match the function pointer's
        // exactly for the conversion to compile.
        docs[i]->cleanup = [](CPWIND *, uint16_t *, uint16_t *) { return uint32_t(1); };
        CP_WIND_SHOW(docs[i]);
    }
    STR_C2P("-Secret", docs[2]->menuName);   // listed only with Option, then by title
    auto texts = [&] {
        std::vector<std::string> out;
        // Items 1 to 3 are skipped as not part of the window list, which starts with the separator
        // at item 4.
        for (int i = 4; i <= CP_MENU_COUNT_ITEMS(m); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(m, i, t);
            out.emplace_back(reinterpret_cast<char *>(t + 1), t[0]);
        }
        return out;
    };
    _CP_WIND_SETUP_WINDOWMENU();
    EXPECT_EQ(texts(), std::vector<std::string>({"-", "Tools", "-", "Alpha", "Beta"}));
    // Separators are not counted: Tools, Alpha and Beta make three, and one of them is a tool
    // window.
    EXPECT_EQ(gNUMWNDMENTAB, 3);
    EXPECT_EQ(gWINDLISTTOOLS, 1);
    // The modifier is read while the list is being built, so the menu must be set up again for it
    // to take effect.
    gMACOS->modifiers = CP_MOD_OPTION;
    _CP_WIND_SETUP_WINDOWMENU();
    EXPECT_EQ(texts(), std::vector<std::string>({"-", "Tools", "-", "Alpha", "Beta", "Gamma"}));
    gMACOS->modifiers = 0;

    // Grid of three on the 1024-pixel screen: two columns of 512.
    _CP_WIND_HANDLE_WINDOWMENU(202, CP_WNDMENU_GRID);
    const CP_RECT a = gDESKTOP.mainUsable;
    // Three windows get a grid of 2 by 2, filled row by row, so the third starts the second row
    // and the last cell stays empty.
    const int32_t rowH = (a.bottom - a.top) / 2;
    const int32_t want[3][2] = {{a.left, a.top}, {a.left + 512, a.top}, {a.left, a.top + rowH}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(titles[i]);
        int16_t h, v;
        uint16_t width, height;
        geometry(docs[i], &h, &v, &width, &height);
        CPVIEW *dv = docs[i]->view;
        // A view's position and size leave out its frame, while a grid cell holds the window with
        // its frame. The frame widths are therefore subtracted from the position and added to the
        // size.
        EXPECT_EQ(h - dv->frameLeft, want[i][0]);
        EXPECT_EQ(v - dv->frameTop, want[i][1]);
        EXPECT_EQ(width + dv->frameLeft + dv->frameRight, 512);
        EXPECT_EQ(height + dv->frameTop + dv->frameBottom, rowH);
    }
}

}  // namespace

// Damaged layout files: every record that reads well is kept, the file is
// kept aside with one message, and a huge file is not read whole.
TEST_F(WindMemoryTest, DamagedLayoutFilesKeepTheGoodRecords)
{
    // Builds one record as it lies in the file. A bad one is 0xFF throughout; a good one is the
    // record passed in, which for a row-view layout also needs the current version and slot count
    // to be accepted.
    auto bytes = [](auto r, bool good) {
        if (!good) std::memset(&r, 0xFF, sizeof r);
        using R = decltype(r);
        // The branch is chosen at compile time because only CP_AUTOROVI has these fields; an
        // ordinary if would not compile for CP_AUTOPOSI.
        if constexpr (std::is_same_v<R, CP_AUTOROVI>) {
            if (good) r.version = CP_AUTOROVI_VERSION, r.slotCount = CP_AUTOROVI_SLOTS;
            CP_AUTOROVI_SWAP(&r);
        } else {
            CP_AUTOPOSI_SWAP(&r);
        }
        const auto *b = reinterpret_cast<const uint8_t *>(&r);
        return std::vector<uint8_t>(b, b + sizeof r);
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const CP_AUTOPOSI p{};
    const CP_AUTOROVI r{};
    struct Case {
        const char *what, *file;
        std::vector<uint8_t> bytes;
        // When not zero, the file is stretched to this size after `bytes` is written.
        uint64_t sparse;
        // The record counts expected after the read. The stretched file reads as zeros, and a
        // zeroed position record counts as good, so its count goes up to 0xFFFF, the most a
        // uint16_t holds. An odd byte after the last whole record adds nothing to the count.
        uint16_t posi, rovi;
    } const cases[] = {
        {"bad record between good ones", "Desktop Layout", join({bytes(p, true), bytes(p, false), bytes(p, true)}), 0, 2, 0},
        {"one byte over", "Desktop Layout", join({bytes(p, true), {0}}), 0, 1, 0},
        {"all 0xFF", "Listview Layouts 2", join({bytes(r, false), bytes(r, false)}), 0, 0, 0},
        {"bad layout between good ones", "Listview Layouts 2", join({bytes(r, true), bytes(r, false), bytes(r, true)}), 0, 0, 2},
        {"3 GiB sparse", "Desktop Layout", {}, 3ull << 30, 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed, so that the kind not under test reads as empty and its count is
        // 0.
        std::filesystem::remove(dir + "/Desktop Layout");
        std::filesystem::remove(dir + "/Listview Layouts 2");
        const std::string path = dir + "/" + c.file;
        TEST_WRITE_FILE(path, c.bytes);
        if (c.sparse) std::filesystem::resize_file(path, c.sparse);
        // Fetching the messages also clears them, so the fetch after the init holds only what this
        // read filed.
        TEST_FILED_MESSAGES();
        _CP_WIND_MEMORY_INIT();
        EXPECT_EQ(gNUMAUTOPOSI, c.posi);
        EXPECT_EQ(gNUMAUTOROVI, c.rovi);
        const std::string filed = TEST_FILED_MESSAGES();
        EXPECT_EQ(std::count(filed.begin(), filed.end(), '\n'), 1) << filed;
        // The file set aside keeps its full length, bad records and odd bytes included.
        EXPECT_EQ(std::filesystem::file_size(path + ".damaged"), c.sparse ? c.sparse : c.bytes.size());
        // Several cases use the same file name, so the set-aside copy must go before the next one
        // makes its own.
        std::filesystem::remove(path + ".damaged");
    }
}
