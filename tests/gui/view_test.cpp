/*
 * view_test.cpp -- views and their layers on the headless window server:
 * stacking, hiliting, placement, zoom, toolbars, and clicks travelling from
 * the event queue through the input layer to the view hooks.
 */
#include "gui/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "core/desktop.h"
#include "core/input.h"
#include "core/shell.h"
#include "draw/draw.h"
#include "draw/pen.h"
#include "gui/dialog.h"
#include "gui/gui.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

// Each test makes views around one recording hook, acts on them, and then checks the view state,
// the surfaces in the headless window server and the messages the hook noted. The hook appends
// every call to sMsgs, and msgsOf picks out one view's share in order of arrival. Mouse input is
// only queued by the PLAT_HL_ calls; nothing reacts until run() turns the event cycle, so a click
// test queues, runs and then checks. The recording lives in file-level variables that outlast a
// test, so SetUp clears them along with building a fresh core, screen and view layer.
struct Msg {
    CPVIEW *view;
    uint16_t msg;
    CP_POINT pt;
};
std::vector<Msg> sMsgs;
// The hook's replies to messages 9 and 2. Both are 0 at the start of a test; a 1 for message 9
// makes CP_VIEW_HIDE leave the view shown.
uint32_t sAnswer9, sAnswer2;
// Filled in pairs by the mouse-move handler: the watched view's alpha, then the cursor id as a
// float.
std::vector<float> sAlphaDuringMove;
// The view whose alpha that handler reads. It is file-level because the handler is a lambda
// without captures.
CPVIEW *sWatch;

uint32_t hook(CPVIEW *v, uint16_t msg, void *p, void *)
{
    CP_POINT pt{};
    // Only messages 1 to 4 are read as carrying a point. For the others p is not touched and the
    // recorded point stays (0, 0).
    if (p && (msg == 1 || msg == 2 || msg == 3 || msg == 4)) pt = *static_cast<CP_POINT *>(p);
    // Recorded before the reply is chosen, so a request that the hook turns down shows up in the
    // list too.
    sMsgs.push_back({v, msg, pt});
    if (msg == 9) return sAnswer9;
    if (msg == 2) return sAnswer2;
    return 0;
}

// Compares the view pointers without following them, so it may also be asked about a view that has
// been killed.
std::vector<uint16_t> msgsOf(const CPVIEW *v)
{
    std::vector<uint16_t> out;
    for (const Msg &m : sMsgs)
        if (m.view == v) out.push_back(m.msg);
    return out;
}

struct ViewTest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        gMACOS->idleInterval = 0.01;
        // One 1280 x 1024 screen, nothing docked.
        const PLAT_SCREEN s = {0, 0, 1024, 1280, 0, 0, 1024, 1280, 32};
        // The rectangles run top, left, bottom, right, so the screen is 1024 high and 1280 wide,
        // 32 bits deep. It is installed before the desktop is set up, and the expected positions
        // and zoom sizes below follow from it.
        PLAT_HL_INSTALL(&s, 1);
        _CP_DESKTOP_INIT();
        CP_GUI_REGISTER();
        _CP_PEN_INIT();
        _CP_VIEW_INIT();
        _CP_VIEW_DRAW_INIT();
        sMsgs.clear();
        sAnswer9 = sAnswer2 = 0;
        sAlphaDuringMove.clear();
        sWatch = nullptr;
    }
    void TearDown() override
    {
        // The views go first, while the window server that holds their surfaces is still
        // installed.
        _CP_VIEW_KILL_ALL();
        gCP_INPUT_HANDLERS = {};
        gCP_DESKTOP_HANDLERS = {};
        PLAT_HL_UNINSTALL();
        TEST_RESET_CORE();
    }
    // A running modal dialog that ends on a click outside it (its result
    // set to 1 first, to see the end's 0).
    static CPWIND *outsideClickDialog(void)
    {
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DIALOG, [](CPWIND *, int16_t, int16_t, int16_t, CPELEMENT *,
                                                             uintptr_t, void *) -> uint32_t { return 0; },
                                    nullptr, 0, nullptr, 0);
        // The flags are in place before the window is shown. Callers recognise the dialog's end by
        // CP_WIND_F_MODAL having been cleared.
        w->flags |= CP_WIND_F_OUTSIDE | CP_WIND_F_MODAL;
        CP_VIEW_SHOW(w->view);
        gDLGRESULT = 1;
        return w;
    }
    // A new view starts hidden. Showing it also brings it to the front of its own layer, so the
    // last one made this way is the front one there.
    static CPVIEW *shown(uint32_t kind)
    {
        CPVIEW *v = CP_VIEW_NEW(0, kind, hook, nullptr);
        CP_VIEW_SHOW(v);
        return v;
    }
    // A copy of the document layer table from back to front, so the last entry is the front
    // document. Later restacking does not change a copy already taken.
    static std::vector<CPVIEW *> docs() { return std::vector<CPVIEW *>(gVIEW_DOC, gVIEW_DOC + gNUM_VIEW_DOC); }
    static CP_POINT pos(const CPVIEW *v)
    {
        // Preset to zero because CP_VIEW_GET_POS leaves its outputs alone for a view without a
        // window.
        CP_POINT p{};
        CP_VIEW_GET_POS(v, &p.h, &p.v);
        return p;
    }
    static void run() { PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 100); }
    // A global point in a view's content.
    static CP_POINT at(const CPVIEW *v, int16_t lv, int16_t lh)
    {
        // CP_POINT holds v first and then h, and the mouse calls take the same order, whereas
        // CP_VIEW_SET_POS_EXTENDED takes h first.
        const CP_POINT l{lv, lh};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &l, &g);
        return g;
    }
};

TEST_F(ViewTest, NewViewDefaultsAndCascade)
{
    CPVIEW *a = CP_VIEW_NEW(0, 0, hook, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, CP_VIEW_K_DOCUMENT);
    uint16_t w = 0, h = 0;
    CP_VIEW_GET_SIZE(a, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(a));   // made hidden
    // Positions are those of the content: the frame takes one column at the left and 22 rows above
    // it.
    EXPECT_EQ(pos(a).h, 1);                // desktop corner plus the frame
    EXPECT_EQ(pos(a).v, 22);
    EXPECT_EQ(a->gdi.depth, 32);
    CP_VIEW_SHOW(a);
    CPVIEW *b = CP_VIEW_NEW(0, 0, hook, nullptr);
    // One frame further on in each direction: 1 + 1 = 2 across and 22 + 22 = 44 down. The hidden
    // view a would not have counted, which is why it is shown first.
    EXPECT_EQ(pos(b).h, 2);                // cascaded from the visible one
    EXPECT_EQ(pos(b).v, 44);
    // The stored kind is not simply the one passed in: 0x207 loses its low 7 and gains 0x100,
    // giving 0x300.
    EXPECT_EQ(CP_VIEW_NEW(0, 0x207, hook, nullptr)->kind, 0x300u);
    EXPECT_EQ(CP_VIEW_NEW(0, 0x400 | CP_VIEW_K_CLOSE, hook, nullptr)->kind, 0x500u);
    // A view cannot be made without a hook.
    EXPECT_EQ(CP_VIEW_NEW(0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(CP_VIEW_NEW(129, 0, hook, nullptr), nullptr);   // no dialog record
}

TEST_F(ViewTest, LayerOrderAfterActivateAndHide)
{
    // The declarators are evaluated from left to right, so the views are shown in the order a, b,
    // c.
    CPVIEW *a = shown(0), *b = shown(0), *c = shown(0);
    EXPECT_EQ(docs(), (std::vector<CPVIEW *>{a, b, c}));
    EXPECT_TRUE(CP_VIEW_IS_FRONT(c));
    EXPECT_EQ(PLAT_COMP_FRONT(), c->window);
    CP_VIEW_ACTIVATE(a);
    // Activation moves a to the end of the table, and the others keep their order.
    EXPECT_EQ(docs(), (std::vector<CPVIEW *>{b, c, a}));
    EXPECT_EQ(PLAT_COMP_FRONT(), a->window);
    EXPECT_TRUE(CP_VIEW_IS_HILITED(a));
    EXPECT_FALSE(CP_VIEW_IS_HILITED(c));
    CP_VIEW_HIDE(a);
    // Hiding moves a from the end to the start of the table, behind the visible documents, and the
    // hilite passes to c, the next one down.
    EXPECT_EQ(docs(), (std::vector<CPVIEW *>{a, b, c}));
    EXPECT_TRUE(CP_VIEW_IS_HILITED(c));
    EXPECT_FALSE(CP_VIEW_IS_HILITED(a));
    // The index counts from the top, here c = 0, b = 1, a = 2. With 1 as the second argument
    // hidden views are not returned; with 0 they are. An index past the end gives null.
    EXPECT_EQ(CP_VIEW_WALK_TOP_DOWN(0, 1), c);
    EXPECT_EQ(CP_VIEW_WALK_TOP_DOWN(2, 1), nullptr);   // a is hidden
    EXPECT_EQ(CP_VIEW_WALK_TOP_DOWN(2, 0), a);
    EXPECT_EQ(CP_VIEW_WALK_TOP_DOWN(9, 0), nullptr);
}

TEST_F(ViewTest, LayersStayAboveLowerLayers)
{
    CPVIEW *bg = shown(CP_VIEW_K_BACKGROUND);
    CPVIEW *pal = shown(CP_VIEW_K_PALETTE);
    CPVIEW *doc = shown(0);
    CPVIEW *dlg = shown(CP_VIEW_K_DIALOG);
    CPVIEW *front = shown(CP_VIEW_K_FRONT);
    // Activating a lower view after the higher ones must raise it within its own layer only.
    CP_VIEW_ACTIVATE(doc);
    CP_VIEW_ACTIVATE(bg);
    std::vector<PLAT_SURFACE *> z;
    // Walks the window server's own stacking from front to back, so this checks the real surfaces
    // and not just the layer tables.
    for (PLAT_SURFACE *s = PLAT_COMP_FRONT(); s; s = PLAT_COMP_NEXT(s)) z.push_back(s);
    EXPECT_EQ(z, (std::vector<PLAT_SURFACE *>{front->window, dlg->window, pal->window, doc->window, bg->window}));
}

TEST_F(ViewTest, HiliteRule)
{
    CPVIEW *doc = shown(0);
    CPVIEW *pal = shown(CP_VIEW_K_PALETTE);
    CPVIEW *bar = shown(CP_VIEW_K_TOOLBAR_T);
    // Document, palette and toolbar are hilited together; a dialog then takes the hilite from all
    // three.
    EXPECT_TRUE(doc->hilited && pal->hilited && bar->hilited);
    CPVIEW *dlg = shown(CP_VIEW_K_DIALOG);
    EXPECT_TRUE(dlg->hilited);
    EXPECT_FALSE(doc->hilited || pal->hilited || bar->hilited);
    // The 5 comes from being activated and the final 6 from losing the hilite to the dialog.
    // Showing the palette and the toolbar in between sent the document nothing.
    EXPECT_EQ(msgsOf(doc), (std::vector<uint16_t>{7, 5, 10, 8, 6}));   // drawn once shown
    _CP_CORE_CONTEXT_SWITCH(0);   // suspended: nothing is hilited
    _CP_VIEW_SUSRES(0);
    EXPECT_FALSE(dlg->hilited);
    // The dialog goes away during the suspension, so the resume has to work out the hilites anew
    // and cannot just restore the earlier ones.
    CP_VIEW_HIDE(dlg);
    ap.foreground = 1;
    _CP_VIEW_SUSRES(1);
    EXPECT_TRUE(doc->hilited && pal->hilited && bar->hilited);
}

TEST_F(ViewTest, SuspendHidesFloatingViewsWhenBehaviourAsks)
{
    // Bit 2 of the window flags asks for floating views to be hidden on suspend; documents stay
    // visible.
    gCORE->behaviour.windowFlags |= 2;
    CPVIEW *pal = shown(CP_VIEW_K_PALETTE);
    CPVIEW *doc = shown(0);
    _CP_VIEW_SUSRES(0);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(pal));
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(doc));
    _CP_VIEW_SUSRES(1);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(pal));
    // The mark that a view was visible before the suspend must be cleared again once the resume
    // has shown it.
    EXPECT_EQ(pal->shownBeforeSuspend, 0);
}

TEST_F(ViewTest, ClampedPositioning)
{
    CPVIEW *v = CP_VIEW_NEW(0, 0, hook, nullptr);
    CP_VIEW_SET_SIZE(v, 400, 300, 0);
    struct Case { int16_t h, v, wantH, wantV; };
    // With 400 wide content, -500 becomes -390, which leaves 10 columns on screen, and 5 becomes
    // 22 so the title bar fits below the top edge. 1270 becomes 1280 - 20 = 1260, and 1020 becomes
    // 1024 - 5 = 1019. At -400 only the right frame column is still on screen, in column 0, yet
    // the view is not moved.
    const Case cases[] = {{-500, 5, -390, 22}, {1270, 1020, 1260, 1019}, {300, 300, 300, 300}, {-400, 22, -400, 22}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.v);
        CP_VIEW_SET_POS_EXTENDED(v, c.h, c.v, 1);
        EXPECT_EQ(pos(v).h, c.wantH);
        EXPECT_EQ(pos(v).v, c.wantV);
    }
    // With 0 as the last argument the position is taken as given, even off the screen.
    CP_VIEW_SET_POS_EXTENDED(v, -500, 5, 0);
    EXPECT_EQ(pos(v).h, -500);
}

TEST_F(ViewTest, ShowHideAndKill)
{
    CPVIEW *a = shown(0), *b = shown(0);
    sMsgs.clear();
    CP_VIEW_SHOW(a);   // visible, not in front: only activated
    EXPECT_EQ(msgsOf(a), (std::vector<uint16_t>{5}));
    EXPECT_TRUE(CP_VIEW_IS_FRONT(a));
    // The hook now answers 1 to message 9, so the hide is refused and both the window and the
    // shown field stay as they were.
    sAnswer9 = 1;
    CP_VIEW_HIDE(a);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(a));
    EXPECT_EQ(a->shown, 1);
    CPVIEW *gone = a;
    // The refusal is still in force here, but killing a view does not depend on it.
    CP_VIEW_KILL(a);
    // CP_VIEW_EXISTS takes the address of the pointer and sets it to null when the view is gone.
    EXPECT_EQ(CP_VIEW_EXISTS(&gone), 0);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(docs(), std::vector<CPVIEW *>{b});
    EXPECT_TRUE(b->hilited);
}

TEST_F(ViewTest, ZoomStates)
{
    CPVIEW *v = shown(CP_VIEW_K_ZOOM);
    const CP_POINT start = pos(v);
    // The first zoom fills the desktop: the width loses two frame columns, the height 22 rows
    // above the content and one below.
    CP_VIEW_ZOOM(v, 4);
    EXPECT_EQ(v->zoomState, 1);
    uint16_t w = 0, h = 0;
    CP_VIEW_GET_SIZE(v, &w, &h);
    EXPECT_EQ(w, 1280 - 2);
    EXPECT_EQ(h, 1024 - 23);
    EXPECT_EQ(pos(v).v, 22);
    // Zooming again returns to state 3, the user's own size and position, here 100 wide at the
    // starting h.
    CP_VIEW_ZOOM(v, 4);
    EXPECT_EQ(v->zoomState, 3);
    CP_VIEW_GET_SIZE(v, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(pos(v).h, start.h);
    // With the option key the view shrinks to a strip, state 2: the width stays and the content
    // height becomes 0.
    gMACOS->modifiers = CP_MOD_OPTION;
    CP_VIEW_ZOOM(v, 4);
    EXPECT_EQ(v->zoomState, 2);
    CP_VIEW_GET_SIZE(v, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 0);
    // every size change was offered to the hook except the strip
    int asks = 0;
    for (const Msg &m : sMsgs) asks += m.msg == 12;
    EXPECT_EQ(asks, 2);
}

TEST_F(ViewTest, PlacementAndProperties)
{
    CPVIEW *v = CP_VIEW_NEW(0, CP_VIEW_K_GROW, hook, nullptr);
    CP_VIEW_PLACEMENT p{};
    // The point is v then h, and the size is height then width.
    p.pos = {200, 300};
    p.size = {150, 250};
    // The placement's hidden field is 0, so applying it also shows the view, which was made
    // hidden.
    CP_VIEW_SET_PREF(v, &p);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(v));
    CP_VIEW_PLACEMENT q{};
    CP_VIEW_GET_PREF(v, &q);
    EXPECT_EQ(q.zoomState, 3);
    EXPECT_EQ(q.hidden, 0);
    EXPECT_EQ(q.pos.v, 200);
    EXPECT_EQ(q.size.width, 250);
    // Property 7 takes the alpha in percent, so 50 reads back as 0.5. The call returns 0 although
    // it took effect, so its result does not tell success from failure here.
    EXPECT_EQ(CP_VIEW_SET_PROPERTY(v, 7, 50, nullptr), 0u);
    EXPECT_FLOAT_EQ(PLAT_COMP_GET_ALPHA(v->window), 0.5f);
    EXPECT_EQ(CP_VIEW_SET_PROPERTY(v, 6, 0, const_cast<uint8_t *>(TEST_PSTR("Clips"))), 1u);
    // Titles are Pascal strings: one length byte and up to 255 characters, hence 256 bytes.
    uint8_t title[256];
    ASSERT_EQ(CP_VIEW_GET_PROPERTY(v, 6, title), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(title + 1), title[0]), "Clips");
    const CP_RGB red{65535, 0, 0};
    EXPECT_EQ(CP_VIEW_SET_PROPERTY(v, 3, 0, const_cast<CP_RGB *>(&red)), 1u);
    // bgKind follows the last background set: 1 for a colour, 2 for an image, 0 for none. Going
    // back to none must also drop the image pointer.
    EXPECT_EQ(v->bgKind, 1);
    EXPECT_EQ(CP_VIEW_SET_PROPERTY(v, 4, 0, nullptr), 1u);   // an image of the view's size
    EXPECT_EQ(v->bgKind, 2);
    EXPECT_EQ(CP_VIEW_SET_PROPERTY(v, 5, 0, nullptr), 1u);
    EXPECT_EQ(v->bgKind, 0);
    EXPECT_EQ(v->bgImage, nullptr);
    EXPECT_EQ(CP_VIEW_SET_PROPERTY(v, 10, 0, nullptr), 0u);
}

TEST_F(ViewTest, ToolbarsDockAndShrinkTheDesktop)
{
    CPVIEW *top = CP_VIEW_NEW(0, CP_VIEW_K_TOOLBAR_T, hook, nullptr);
    CP_VIEW_SET_SIZE(top, 300, 30, 0);
    CPVIEW *bottom = CP_VIEW_NEW(0, CP_VIEW_K_TOOLBAR_B, hook, nullptr);
    CP_VIEW_SET_SIZE(bottom, 300, 40, 0);
    CP_VIEW_SHOW(top);
    CP_VIEW_SHOW(bottom);
    EXPECT_EQ(pos(top).v, 0);
    EXPECT_EQ(pos(bottom).v, 1024 - 40);
    uint16_t w = 0;
    CP_VIEW_GET_SIZE(top, &w, nullptr);
    // A docked bar is stretched across the screen, whatever width it was given; its height is
    // kept.
    EXPECT_EQ(w, 1280);
    // The 30 rows of the top bar and the 40 of the bottom bar are taken out of the desktop,
    // leaving rows 30 to 984. Hiding the top bar gives its rows back.
    EXPECT_EQ(ap.desktopRect.top, 30);
    EXPECT_EQ(ap.desktopRect.bottom, 1024 - 40);
    CPVIEW *doc = CP_VIEW_NEW(0, 0, hook, nullptr);   // new documents start below the bar
    EXPECT_EQ(pos(doc).v, 30 + 22);
    CP_VIEW_HIDE(top);
    EXPECT_EQ(ap.desktopRect.top, 0);
}

TEST_F(ViewTest, FacelessViewsHaveNoWindow)
{
    // Set before the view is made, since this decides whether it gets a window.
    ap.flags |= CP_AP_F_FACELESS;
    CPVIEW *v = CP_VIEW_NEW(0, 0, hook, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->window, nullptr);
    EXPECT_EQ(gNUM_VIEW_DOC, 0);
    CP_POINT p{7, 7};
    CP_VIEW_GET_POS(v, &p.h, &p.v);
    EXPECT_EQ(p.v, 7);
    // Moving and showing must be harmless without a window, and the view stays invisible.
    CP_VIEW_SET_POS_EXTENDED(v, 10, 10, 1);
    CP_VIEW_SHOW(v);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(v));
    EXPECT_EQ(CP_VIEW_WALK_TOP_DOWN(0, 0), nullptr);
}

TEST_F(ViewTest, Cursor)
{
    CU_SET(2007);
    EXPECT_EQ(CU_GET(), 2007);
    EXPECT_EQ(PLAT_HL_CURSOR(), 2007);
    // Id 2001 is turned into 0, both in what CU_GET remembers and in what the display shows.
    CU_SET(2001);
    EXPECT_EQ(CU_GET(), 0);
    EXPECT_EQ(PLAT_HL_CURSOR(), 0);
}

// The cursors of the application's resources reach the display with their
// pictures: busy, row divider and row move, drag, and the timeline's. The
// watch and an id without a picture show without one (the system's watch,
// the arrow).
TEST_F(ViewTest, ResourceCursorsReachTheDisplayWithTheirPictures)
{
    // 2001 is left out of the list because CU_SET turns it into 0.
    for (int16_t id : {2000, 2004, 2005, 2007, 2014, 2016, 2017, 2018, 2019, 2020, 2021}) {
        SCOPED_TRACE(id);
        CU_SET(id);
        EXPECT_EQ(PLAT_HL_CURSOR(), id);
        PLAT_HL_CURSOR_PICTURE pic{};
        ASSERT_EQ(PLAT_HL_CURSOR_IMAGE(id, &pic), 1);
        EXPECT_EQ(pic.width, 16);
        EXPECT_EQ(pic.height, 16);
        EXPECT_EQ(pic.hotV, 8);
        EXPECT_EQ(pic.hotH, 8);
    }
    for (int16_t id : {4, 2999}) {
        CU_SET(id);
        EXPECT_EQ(PLAT_HL_CURSOR(), id);
        // A null picture pointer just asks whether the id has a picture.
        EXPECT_EQ(PLAT_HL_CURSOR_IMAGE(id, nullptr), 0);
    }
}

TEST_F(ViewTest, DrawingLandsOnTheDesktop)
{
    // Fixed colours for the content and the frame make the pixel values below predictable.
    for (CP_RGB &shade : ap.faceShade) shade = {0xFFFF, 0xFFFF, 0xFFFF};   // the content erases white
    ap.text = {0x2222, 0x2222, 0x2222};   // the active frame's border
    CP_VIEW_CHANGE_COLORS();
    CPVIEW *v = shown(0);
    CP_VIEW_SET_POS_EXTENDED(v, 300, 200, 0);
    CPGDISAVE save;
    GDI_ENTER(&v->gdi, &save);
    GDI_SET_FORE_RGB(&v->gdi, 0, 0, 65535);
    const CP_RECT r{10, 20, 30, 40};
    DRW_PAINT_RECT(&v->gdi, &r);
    GDI_LEAVE(&v->gdi, &save);
    // The rectangle was drawn into the view's own context; invalidating the whole surface brings
    // it to the desktop.
    PLAT_COMP_INVAL(v->window, nullptr);
    // PLAT_HL_PIXEL takes v first. The content starts at row 200, column 300, so (210, 320) is
    // local (10, 20), the top left pixel of the rectangle, and row 209 lies just above it.
    EXPECT_EQ(PLAT_HL_PIXEL(210, 320) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(PLAT_HL_PIXEL(209, 320) & 0xFFFFFF, 0xFFFFFFu);   // content outside the rectangle
    EXPECT_EQ(PLAT_HL_PIXEL(200 + 50, 299) & 0xFFFFFF, 0x222222u);   // left frame column
    const uint32_t desk = PLAT_HL_PIXEL(200 + 50, 298) & 0xFFFFFF;   // the desk beside it
    EXPECT_NE(desk, 0xFFFFFFu);
    EXPECT_NE(desk, 0x222222u);
}

/* ---- clicks through the event queue ------------------------------------------ */

TEST_F(ViewTest, ClickCountAndSixPixelRule)
{
    CPVIEW *v = shown(0);
    const CP_POINT p = at(v, 50, 50);
    PLAT_HL_CLICK(p.v, p.h, 1, 0);
    run();
    EXPECT_EQ(ap.clickCount, 1);
    ASSERT_FALSE(sMsgs.empty());
    EXPECT_EQ(sMsgs.back().msg, 1);
    EXPECT_EQ(sMsgs.back().pt.v, 50);
    // The distance is measured from the previous click, not from the first of the series. Three
    // pixels keep the count going; the next click is 10 from the first but 7 from this one, so it
    // starts again at 1.
    PLAT_HL_CLICK(p.v, int16_t(p.h + 3), 1, 0);
    run();
    EXPECT_EQ(ap.clickCount, 2);
    PLAT_HL_CLICK(p.v, int16_t(p.h + 10), 1, 0);   // 7 pixels from the last click
    run();
    EXPECT_EQ(ap.clickCount, 1);
    CP_POINT last{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &last);
    EXPECT_EQ(last.h, 60);
    // The restarted click is the new reference point, so a click on the same spot counts as the
    // second.
    PLAT_HL_CLICK(p.v, int16_t(p.h + 10), 1, 0);
    run();
    EXPECT_EQ(ap.clickCount, 2);
    PLAT_HL_TICKS(CP_DOUBLE_CLICK_TICKS + 1);   // too late for a double click
    PLAT_HL_CLICK(p.v, int16_t(p.h + 10), 1, 0);
    run();
    EXPECT_EQ(ap.clickCount, 1);
}

TEST_F(ViewTest, ClickOnABackDocumentOnlyActivatesIt)
{
    CPVIEW *a = shown(0);
    CP_VIEW_SET_POS_EXTENDED(a, 500, 500, 0);
    CPVIEW *b = shown(0);
    CP_VIEW_SET_POS_EXTENDED(b, 100, 100, 0);
    sMsgs.clear();
    // The two 100 by 100 views do not overlap, so this point hits a although b is in front.
    const CP_POINT p = at(a, 40, 40);
    PLAT_HL_CLICK(p.v, p.h, 1, 0);
    run();
    EXPECT_TRUE(CP_VIEW_IS_FRONT(a));
    // There is no message 1: the click is used up by bringing the view forward, and it does not
    // count towards a double click either.
    EXPECT_EQ(msgsOf(a), (std::vector<uint16_t>{5}));
    EXPECT_EQ(msgsOf(b), (std::vector<uint16_t>{6}));
    EXPECT_EQ(ap.clickCount, 0);
}

TEST_F(ViewTest, TitleDragAndCloseBox)
{
    // The menu bar: a plain front view 20 high along the top.
    CPVIEW *bar = CP_VIEW_NEW(0, CP_VIEW_K_FRONT | CP_VIEW_K_PLAIN, hook, nullptr);
    CP_VIEW_SET_SIZE(bar, 1280, 20, 0);
    CP_VIEW_SET_POS_EXTENDED(bar, 0, 0, 0);
    // The surface style marks the bar as the menu bar, which is the limit for dragging windows
    // upwards.
    PLAT_COMP_SET_STYLE(bar->window, PLAT_SURF_MENUBAR);
    CP_VIEW_SHOW(bar);
    CPVIEW *v = shown(CP_VIEW_K_CLOSE);
    CP_VIEW_SET_POS_EXTENDED(v, 300, 300, 0);
    // Drag by the title bar 40 right and far up: the frame stops at the menu bar.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, 290, 350, 1, 0);
    // The press at row 290 lies in the title bar, the 22 rows above the content at 300. Moving
    // from column 350 to 390 takes the view from 300 to 340.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, 100, 390, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, -50, 390, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, -50, 390, 1, 0);
    run();
    EXPECT_EQ(pos(v).h, 340);
    // Without the limit the content would end at 300 - 340 = -40. The bar's 20 rows plus the 22
    // above the content give 42.
    EXPECT_EQ(pos(v).v, 20 + 22);
    EXPECT_EQ(msgsOf(v).back(), 2);
    PLAT_RECT box;
    // Asked for only now, because the drag has moved the close box.
    ASSERT_TRUE(PLAT_COMP_PART_RECT(v->window, PLAT_PART_GOAWAY, &box));
    sMsgs.clear();
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, box.top, box.left, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, 400, 400, 0, 0);   // released outside: nothing
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 400, 400, 1, 0);
    run();
    EXPECT_TRUE(msgsOf(v).empty());
    // The pointer was left at (400, 400) by the last release, so it is brought back before the
    // click.
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, box.top, box.left, 0, 0);
    PLAT_HL_CLICK(box.top, box.left, 1, 0);
    run();
    EXPECT_EQ(msgsOf(v), std::vector<uint16_t>{3});
}

TEST_F(ViewTest, ClicksBehindAModalDialog)
{
    CPVIEW *doc = shown(CP_VIEW_K_CLOSE);
    CP_VIEW_SET_POS_EXTENDED(doc, 100, 100, 0);
    CPVIEW *dlg = shown(CP_VIEW_K_DIALOG);
    CP_VIEW_SET_POS_EXTENDED(dlg, 800, 600, 0);
    sMsgs.clear();
    PLAT_RECT box;
    ASSERT_TRUE(PLAT_COMP_PART_RECT(doc->window, PLAT_PART_GOAWAY, &box));
    // The close box of a document behind the dialog gives a beep, and message 3 is not sent.
    PLAT_HL_CLICK(box.top, box.left, 1, 0);
    run();
    EXPECT_EQ(PLAT_HL_BEEPS(), 1);
    EXPECT_TRUE(msgsOf(doc).empty());
    // The title bar: dragged see-through, never activated.
    sWatch = doc;
    // Runs in the middle of the drag, the only time the lowered alpha and the drag cursor can be
    // seen. The single move event gives one pair of values.
    gCP_CORE_HANDLERS.tooltipsMouseMove = [](CP_POINT) {
        sAlphaDuringMove.push_back(PLAT_COMP_GET_ALPHA(sWatch->window));
        sAlphaDuringMove.push_back(float(CU_GET()));
    };
    // The content starts at row 100, so row 90 is in the title bar. Moving 100 down and 100 right
    // takes the document from (100, 100) to (200, 200).
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, 90, 150, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, 190, 250, 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, 190, 250, 1, 0);
    run();
    EXPECT_EQ(sAlphaDuringMove, (std::vector<float>{0.75f, 2007.0f}));
    EXPECT_FLOAT_EQ(PLAT_COMP_GET_ALPHA(doc->window), 1.0f);
    EXPECT_EQ(CU_GET(), 0);
    EXPECT_EQ(pos(doc).h, 200);
    EXPECT_EQ(pos(doc).v, 200);
    EXPECT_TRUE(dlg->hilited);
    EXPECT_FALSE(doc->hilited);
    EXPECT_TRUE(msgsOf(doc).empty());
    // A dialog that ends on an outside click ends, and nothing else happens.
    CPWIND *outside = outsideClickDialog();
    const CP_POINT p = at(doc, 20, 20);
    PLAT_HL_CLICK(p.v, p.h, 1, 0);
    run();
    EXPECT_FALSE(outside->flags & CP_WIND_F_MODAL);
    EXPECT_EQ(gDLGRESULT, 0);
    // Still the one beep from the close box: the click that ends the dialog adds none.
    EXPECT_EQ(PLAT_HL_BEEPS(), 1);
    // An activation is allowed, but the click itself must not reach the document as message 1.
    EXPECT_TRUE(msgsOf(doc).empty() || msgsOf(doc) == std::vector<uint16_t>{5});
    // The end of the modal state leaves the window in existence, so the test removes it itself.
    CP_WIND_KILL(outside);
}

TEST_F(ViewTest, GrowBoxResizes)
{
    CPVIEW *v = shown(CP_VIEW_K_GROW);
    CP_VIEW_SET_POS_EXTENDED(v, 300, 300, 0);
    // Five pixels in from the bottom right corner of the 100 by 100 content, inside the grow box.
    const CP_POINT g = at(v, 95, 95);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, g.v, g.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(g.v + 50), int16_t(g.h + 20), 0, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, int16_t(g.v + 50), int16_t(g.h + 20), 1, 0);
    run();
    uint16_t w = 0, h = 0;
    CP_VIEW_GET_SIZE(v, &w, &h);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(v->zoomState, 3);
    // The new size is also stored as that of state 3, the one a zoomed view returns to.
    EXPECT_EQ(v->zoomSize[3].height, 150);
}

}  // namespace

namespace {

TEST_F(ViewTest, DrawerOpensBesideItsParent)
{
    CPVIEW *parent = shown(0);
    CP_VIEW_SET_POS_EXTENDED(parent, 200, 100, 0);
    CPVIEW *drawer = CP_VIEW_NEW(0, CP_VIEW_K_DRAWER, hook, nullptr);
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(gNUM_VIEW_DOC, 1);   // a drawer is in no layer table
    // The drawer gets its parent before it is shown, since its place depends on it.
    CP_VIEW_SET_PROPERTY(drawer, 8, 0, parent);
    CP_VIEW_SHOW(drawer);
    EXPECT_TRUE(CP_VIEW_IS_VISIBLE(drawer));
    // The parent's content starts at 200 and is 100 wide, and its right frame column adds 1, so
    // the drawer starts at 301, level with the parent's content.
    EXPECT_EQ(pos(drawer).h, 200 + 100 + 1);
    EXPECT_EQ(pos(drawer).v, 100);
    // The drawer's surface lies directly behind the parent's.
    EXPECT_EQ(PLAT_COMP_NEXT(parent->window), drawer->window);
    CP_VIEW_HIDE(drawer);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(drawer));
    EXPECT_TRUE(CP_VIEW_IS_FRONT(parent));
}

TEST_F(ViewTest, DeskClickEndsAnOutsideClickDialog)
{
    CPVIEW *doc = shown(0);
    CPWIND *dlg = outsideClickDialog();
    // The input layer learns of the running dialog through this handler.
    EXPECT_EQ(gCP_INPUT_HANDLERS.topDialogExists(), 1);
    // The desk around the windows belongs to no view: left to the shell.
    PLAT_HL_CLICK(1000, 1200, 1, 0);
    run();
    // A click that hits no view leaves the dialog running; only the following click, on the
    // document, ends it.
    EXPECT_TRUE(dlg->flags & CP_WIND_F_MODAL);
    const CP_POINT p = at(doc, 10, 10);
    PLAT_HL_CLICK(p.v, p.h, 1, 0);
    run();
    EXPECT_FALSE(dlg->flags & CP_WIND_F_MODAL);
    EXPECT_EQ(gDLGRESULT, 0);
    CP_WIND_KILL(dlg);
}

}  // namespace
