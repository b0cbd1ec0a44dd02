// The basic element kinds in real windows on the headless screen: presses
// tracked from posted mouse events, values by type, the group kinds'
// layout and drawing checked at a few pixels.
#include "controls/buttons.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/message.h"
#include "kinds_fixture.h"

namespace {

using Kinds = KindsTest;

// A press from posted events: where it goes down, moves and comes up
// decides what the window is told and whether a hit follows.
TEST_F(Kinds, PressTracksInsideAndOutside)
{
    struct Case {
        const char *what;
        uint32_t type;
        int32_t value;
        bool leave;                        // moves out before release
        std::vector<int16_t> want;         // window messages
        int32_t pressed;                   // value shown at message 43
        int32_t after;                     // value once handled
    };
    const Case cases[] = {
        {"push button clicked", CP_ELEMENT_T_BUTTON, 0, false, {CP_WM_PRESSED, CP_WM_RELEASED, CP_WM_HIT}, 3, 0},
        {"push button left before release", CP_ELEMENT_T_BUTTON, 0, true, {CP_WM_PRESSED, CP_WM_RELEASED}, 3, 0},
        {"check box on pressed shows 4, then flips", CP_ELEMENT_T_CHECK, 1, false,
         {CP_WM_PRESSED, CP_WM_PRESSED, CP_WM_HIT}, 4, 0},
        {"third state pressed shows 5", CP_ELEMENT_T_CHECK, 2, true, {CP_WM_PRESSED, CP_WM_PRESSED}, 5, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CPWIND *w = window();
        CPELEMENT *e = add(w, c.type, 3, {40, 40, 60, 140}, "Press");
        ASSERT_NE(e, nullptr);
        e->value = c.value;
        static int32_t shownAt43;
        shownAt43 = -1;
        gWindAction = [](CPWIND *, int16_t msg, int16_t, CPELEMENT *el) -> uint32_t {
            if (msg == CP_WM_PRESSED && shownAt43 < 0) shownAt43 = el->value;
            return 0;
        };
        gWindMsgs.clear();
        const CP_POINT in = centre(e);
        mouse(w, PLAT_EV_MOUSE_DOWN, in);
        const CP_POINT out{in.v, int16_t(e->rect.right + 30)};
        if (c.leave) mouse(w, PLAT_EV_MOUSE_MOVE, out);
        mouse(w, PLAT_EV_MOUSE_UP, c.leave ? out : in);
        run();
        std::vector<int16_t> presses;
        for (int16_t m : told(w))
            if (m == CP_WM_HIT || (m >= CP_WM_POPUPITEM && m <= CP_WM_RELEASED)) presses.push_back(m);
        EXPECT_EQ(presses, c.want);
        EXPECT_EQ(shownAt43, c.pressed);
        EXPECT_EQ(e->value, c.after);
        gWindAction = nullptr;
        CP_WIND_KILL(w);
    }
}

// Held for half a second: with a pop-up menu attached the menu opens below
// the button (41, then 40 with the item) and no hit follows; without one
// the window hears 42 once.
TEST_F(Kinds, HoldOpensTheAttachedMenuOrReportsHeld)
{
    CPWIND *w = window();
    CPELEMENT *b = add(w, CP_ELEMENT_T_BUTTON, 3, {40, 40, 60, 140}, "Hold");
    CPMENU *menu = CP_MENU_NEW(700, TEST_PSTR("Hold"));
    CP_MENU_APPEND_ITEM(menu, TEST_PSTR("One"), 1, 0);
    CP_MENU_APPEND_ITEM(menu, TEST_PSTR("Two"), 2, 0);
    CP_ELEMENT_SET_PROPERTY(w, 3, 12, menu);
    gWindAction = [](CPWIND *, int16_t msg, int16_t, CPELEMENT *) -> uint32_t {
        if (msg == CP_WM_PRESSED) PLAT_HL_TICKS(31);
        if (msg == CP_WM_POPUPSHOW) {
            PLAT_HL_KEY(31, 0x7D, 0);   // down to the first item, twice to the second
            PLAT_HL_KEY(31, 0x7D, 0);
            PLAT_HL_KEY(13, 0x24, 0);
        }
        return 0;
    };
    gWindMsgs.clear();
    mouse(w, PLAT_EV_MOUSE_DOWN, centre(b));
    run();
    EXPECT_EQ(told(w), (std::vector<int16_t>{CP_WM_PRESSED, CP_WM_POPUPSHOW, CP_WM_POPUPITEM}));
    for (const WindMsg &m : gWindMsgs) {
        if (m.msg == CP_WM_POPUPITEM) {
            EXPECT_EQ(m.a, 2);
        }
    }
    EXPECT_EQ(b->value, 0);
    mouse(w, PLAT_EV_MOUSE_UP, centre(b));
    run();

    // No menu: 42 once, then a release inside is a hit.
    CP_ELEMENT_SET_PROPERTY(w, 3, 12, nullptr);
    gWindAction = [](CPWIND *ww, int16_t msg, int16_t, CPELEMENT *el) -> uint32_t {
        if (msg == CP_WM_PRESSED) PLAT_HL_TICKS(31);
        if (msg == CP_WM_HELD) mouse(ww, PLAT_EV_MOUSE_UP, centre(el));
        return 0;
    };
    gWindMsgs.clear();
    mouse(w, PLAT_EV_MOUSE_DOWN, centre(b));
    run();
    EXPECT_EQ(told(w), (std::vector<int16_t>{CP_WM_PRESSED, CP_WM_HELD, CP_WM_RELEASED, CP_WM_HIT}));
    gWindAction = nullptr;
    CP_MENU_KILL(menu);
}

// Space clicks a focused push button or check box; an icon button takes
// no keys.
// With dialog buttons reachable from the keyboard, a dialog's push
// buttons, check boxes and radio buttons join its Tab list; a document window's do not, nor a second-code button or a label.
// The access to every control reaches sliders, row views and pop-ups.
TEST_F(Kinds, KeyboardAccessBringsButtonsIntoTheTabList)
{
    gCORE->behaviour.keyFlags = 2;
    std::vector<uint16_t> lists[2];
    for (int dialog = 0; dialog < 2; dialog++) {
        CPWIND *w = plainWindow(dialog ? CP_VIEW_K_DIALOG : CP_VIEW_K_DOCUMENT);
        const uint32_t types[] = {CP_ELEMENT_T_RADIO, CP_ELEMENT_T_LABEL, CP_ELEMENT_T_BUTTON,
                                  CP_ELEMENT_T_BUTTON2, CP_ELEMENT_T_CHECK};
        for (uint16_t i = 0; i < 5; i++) add(w, types[i], uint16_t(i + 1), {int16_t(10 + 25 * i), 10, int16_t(30 + 25 * i), 90});
        _CP_WIND_ADD_FOCUS_BUTTONS(w);
        lists[dialog].assign(w->tabList, w->tabList + w->tabCount);
        CP_WIND_KILL(w);
    }
    gCORE->behaviour.keyFlags = 0;
    EXPECT_TRUE(lists[0].empty());
    EXPECT_EQ(lists[1], (std::vector<uint16_t>{5, 3, 1}));   // the element list: newest first
    for (uint16_t type : {CP_ELEMENT_T_SLIDER, CP_ELEMENT_T_ROWVIEW, CP_ELEMENT_T_POPUP}) {
        const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(type);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->tabAccess, CP_ELEMENT_TAB_CONTROLS) << type;
    }
}

TEST_F(Kinds, SpacePressesButtonsAndCheckBoxes)
{
    CPWIND *w = window();
    add(w, CP_ELEMENT_T_BUTTON, 1, {10, 10, 30, 90}, "OK");
    add(w, CP_ELEMENT_T_CHECK, 2, {40, 10, 60, 90}, "Loop");
    add(w, CP_ELEMENT_T_CONTROL, 3, {70, 10, 102, 42});
    const struct { uint16_t index; uint32_t answer; int hits; } cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        gWindMsgs.clear();
        CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, c.index);
        EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_KEY, ' ', nullptr, 0), c.answer);
        const std::vector<int16_t> got = told(w);
        EXPECT_EQ(int(std::count(got.begin(), got.end(), CP_WM_HIT)), c.hits);
        EXPECT_EQ(CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_KEY, 'x', nullptr, 0), 0u);
    }
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 2), 1) << "the hit flipped the check box";
}

// Values by type: the button kinds keep every width in the element's value
// and type 15 as their colour; radio buttons of a group switch each other
// off.
TEST_F(Kinds, ValuesByTypeAndRadioGroups)
{
    CPWIND *w = window();
    add(w, CP_ELEMENT_T_BUTTON, 1, {10, 10, 30, 90}, "B");
    for (uint16_t i = 2; i <= 4; i++) {
        add(w, CP_ELEMENT_T_RADIO, i, {int16_t(40 + 20 * i), 10, int16_t(56 + 20 * i), 90}, "R");
        CP_ELEMENT_SETGROUP(w, i, 7);
    }
    uint8_t u8 = 200;
    int16_t s16 = -2;
    uint32_t u32 = 0x12345678;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_U8, &u8);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->value, 200);
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_S16, &s16);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 1)->value, -2);
    gWindMsgs.clear();
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_U32, &u32);
    uint32_t back32 = 0;
    uint16_t back16 = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, 1, CP_VT_U32, &back32);
    CP_ELEMENT_GETVAL_BY_TYPE(w, 1, CP_VT_U16, &back16);
    EXPECT_EQ(back32, 0x12345678u);
    EXPECT_EQ(back16, 0x5678);
    EXPECT_EQ(told(w), std::vector<int16_t>{CP_WM_VALUE}) << "a change is reported";
    gWindMsgs.clear();
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_U32, &u32);
    EXPECT_TRUE(told(w).empty()) << "the same value again is no change";
    CP_RGB colour{0x1111, 0x2222, 0x3333}, got{};
    CP_ELEMENT_SETVAL_BY_TYPE(w, 1, CP_VT_COLOUR, &colour);
    CP_ELEMENT_GETVAL_BY_TYPE(w, 1, CP_VT_COLOUR, &got);
    EXPECT_EQ(got.green, 0x2222);

    CP_ELEMENT_SETVAL(w, 2, 1);
    CP_ELEMENT_SETVAL(w, 3, 1);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 2), 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 3), 1);
    CP_ELEMENT_SETVAL(w, 3, 0);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, 3), 1) << "a grouped radio button is switched off only by another";
}

// Group kinds: layout by type at creation, a flat group box becomes a
// separator, and a progress bar draws value of maximum.
TEST_F(Kinds, GroupKindsLayOutAndProgressBarsFill)
{
    CPWIND *w = window();
    CPELEMENT *flat = add(w, CP_ELEMENT_T_GROUP, 1, {20, 10, 22, 200}, "Flat");
    EXPECT_EQ(flat->type, CP_ELEMENT_T_LINE);
    EXPECT_EQ(flat->rect.bottom, 22);
    EXPECT_EQ(flat->hitRect.right, 202);
    EXPECT_LT(flat->hitRect.top, 20) << "a titled separator's hit band covers its title";
    CPELEMENT *box = add(w, CP_ELEMENT_T_GROUP, 2, {40, 10, 100, 200}, "Box");
    EXPECT_EQ(box->type, CP_ELEMENT_T_GROUP);
    EXPECT_TRUE(box->flags & CP_ELEMENT_F_NOCLICK);
    CPELEMENT *tall = add(w, CP_ELEMENT_T_LINE, 3, {40, 250, 140, 260});
    EXPECT_EQ(tall->rect.right, 252) << "a separator higher than wide becomes 2 wide";
    CPELEMENT *label = add(w, CP_ELEMENT_T_LABEL, 4, {110, 10, 150, 290}, "Clip name:");
    EXPECT_EQ(label->rect.bottom, 120) << "as high as the application font";
    EXPECT_GT(label->rect.right, 30);
    EXPECT_LT(label->rect.right, 150);

    CPELEMENT *bar = add(w, CP_ELEMENT_T_PROGRESS, 5, {170, 20, 180, 220});
    CP_ELEMENT_SETBAR(w, 5, 100, 200);
    EXPECT_EQ(bar->maximum, 200u);
    EXPECT_EQ(bar->value, 100);
    const uint32_t fill = penPixel(0, 1), empty = penPixel(7, 1);
    EXPECT_EQ(pixel(w, 175, 21), fill);
    EXPECT_EQ(pixel(w, 175, 118), fill);
    EXPECT_EQ(pixel(w, 175, 121), empty) << "the value drawing leaves the rest in role 7";
    EXPECT_EQ(pixel(w, 175, 218), empty);

    // A value above the maximum is lowered to it when drawn; a maximum of
    // 0 draws the bar empty whatever the value.
    uint32_t big = 900;
    CP_ELEMENT_SETVAL_BY_TYPE(w, 5, CP_VT_U32, &big);
    EXPECT_EQ(bar->value, 200);
    EXPECT_EQ(pixel(w, 175, 218), fill);
    CP_ELEMENT_SETBAR(w, 5, 50, 0);
    CP_ELEMENT_DRAW(bar);
    EXPECT_EQ(bar->value, 0);
    EXPECT_EQ(pixel(w, 175, 21), penPixel(1, 1));
}

}  // namespace

namespace {

// A dialog of every visible kind, saved as a PNG through the headless
// screen and checked at a few pixels against the appearance pens.
TEST_F(Kinds, DialogScreenshot)
{
    CPWIND *d = CP_WIND_NEW_EXT(2100, CP_VIEW_K_DIALOG, recordingHook, nullptr, 0, nullptr, 0);
    ASSERT_NE(d, nullptr);
    CP_VIEW_SET_SIZE(d->view, 320, 260, 0);
    add(d, CP_ELEMENT_T_GROUP, 8, {170, 10, 250, 310}, "Output");
    add(d, CP_ELEMENT_T_PROGRESS, 9, {200, 20, 212, 300});
    add(d, CP_ELEMENT_T_BUTTON2, 10, {220, 20, 240, 120}, "Shaded");
    CP_ELEMENT_SETBAR(d, 9, 1, 4);
    CP_ELEMENT_SETVAL(d, 3, 1);
    CP_WIND_SHOW(d);
    CP_VIEW_SET_POS_EXTENDED(d->view, 200, 150, 0);
    const std::string png = TEST_TEMP_DIR("kinds") + "/dialog.png";
    ASSERT_EQ(PLAT_HL_SAVE_PNG(png.c_str()), 1);
    EXPECT_GT(TEST_READ_FILE(png).size(), 1000u);

    const CPELEMENT *ok = CP_ELEMENT_FIND_BY_INDEX(d->elements, 1);
    ASSERT_TRUE(ok->flags & CP_ELEMENT_F_DEFAULT);
    EXPECT_EQ(pixel(d, ok->rect.top - 4, (ok->rect.left + ok->rect.right) / 2), penPixel(6, 1))
        << "the default button's outer ring";
    EXPECT_EQ(pixel(d, ok->rect.top + 6, ok->rect.left + 3), pixel(d, ok->rect.top + 6, ok->rect.left + 4))
        << "an empty face inside the bevels";
    const CPELEMENT *check = CP_ELEMENT_FIND_BY_INDEX(d->elements, 3);
    EXPECT_EQ(check->rect.bottom - check->rect.top, 11) << "a check box is 11 high";
    EXPECT_EQ(pixel(d, check->rect.top, check->rect.left + 5), penPixel(2, 1)) << "the sunken box's top edge";
    const CPELEMENT *group = CP_ELEMENT_FIND_BY_INDEX(d->elements, 8);
    EXPECT_EQ(pixel(d, 200, group->rect.left), penPixel(0, 1)) << "the group box's left line";
    EXPECT_EQ(pixel(d, 200, group->rect.left + 1), penPixel(2, 1)) << "and its etched twin";
    EXPECT_EQ(pixel(d, 206, 21), penPixel(0, 1)) << "a quarter of the bar is filled";
    EXPECT_EQ(pixel(d, 206, 298), penPixel(1, 1));
    const CPELEMENT *dimmed = CP_ELEMENT_FIND_BY_INDEX(d->elements, 7);
    EXPECT_FALSE(dimmed->flags & CP_ELEMENT_F_ENABLED);
}

}  // namespace

namespace {

// A w x h PNG of one colour as resource bytes.
std::vector<uint8_t> solidPng(int16_t w, int16_t h, uint32_t argb)
{
    std::vector<uint32_t> px(size_t(w) * h);
    for (uint32_t &p : px) {
        const uint8_t b[4] = {uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        std::memcpy(&p, b, 4);
    }
    const std::string path = TEST_TEMP_DIR("kinds") + "/icon.png";
    EXPECT_EQ(PLAT_PNG_WRITE_ARGB(path.c_str(), reinterpret_cast<const uint8_t *>(px.data()), w, h, w * 4), 1);
    return TEST_READ_FILE(path);
}

void addRes(uint32_t type, int16_t id, const std::vector<uint8_t> &bytes)
{
    ASSERT_EQ(CP_RES_ADD(type, id, bytes.data(), uint32_t(bytes.size())), 1);
}

// Image kinds load what their resources name when they are made; a
// picture button without its description or a picture that is missing is
// not made at all.
TEST_F(Kinds, ImageKindsLoadTheirResources)
{
    const std::vector<uint8_t> red = solidPng(16, 12, 0xFFFF0000), blue = solidPng(16, 12, 0xFF0000FF);
    addRes(CP_FOURCC("cicn"), 501, red);
    addRes(CP_FOURCC("cicn"), 502, blue);
    addRes(CP_FOURCC("PICT"), 601, solidPng(40, 20, 0xFF00FF00));
    addRes(CP_FOURCC("GSSB"), 510, {0x01, 0xF5, 0, 0, 0x01, 0xF6, 0, 0, 0x01, 0xF6});   // normal 501, value 1 and pressed 502
    addRes(CP_FOURCC("QZTB"), 520, {0x01, 0xF5, 0, 0, 0, 0, 0x01, 0xF6, 0, 1, 0, 0, 0, 1, 0, 0});   // icons, own size, framed
    CPWIND *w = window();

    CPELEMENT *states = CP_ELEMENT_ADD(w, CP_ELEMENT_T_ICON, 1, nullptr, 510, nullptr, nullptr);
    ASSERT_NE(states, nullptr);
    const auto *set = static_cast<const CPGUI_ICONSET *>(states->control);
    EXPECT_NE(set->icon[0], nullptr);
    EXPECT_EQ(set->icon[1], nullptr);
    EXPECT_NE(set->icon[2], nullptr);
    EXPECT_NE(set->icon[6], nullptr);
    EXPECT_EQ(states->flags & CP_ELEMENT_F_KINDFIELD, 0u);

    const CP_RECT r{10, 10, 50, 50};
    CPELEMENT *plain = CP_ELEMENT_ADD(w, CP_ELEMENT_T_ICON, 2, &r, 501, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(static_cast<const CPGUI_ICONSET *>(plain->control)->icon[0], nullptr);
    EXPECT_EQ((plain->flags & CP_ELEMENT_F_KINDFIELD) >> 22, 1u) << "no states: framed";
    CP_ELEMENT_SETSTATE(w, 2, 0);   // disabled without its own icon: the normal one dimmed
    EXPECT_NE(pixel(w, 30, 30), 0xFF0000u);

    CPELEMENT *item = CP_ELEMENT_ADD(w, CP_ELEMENT_T_CICON, 3, &r, 502, nullptr, nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<const CPGUI_ICONSET *>(item->control)->iconItem, 1);
    EXPECT_EQ(item->cursor, 0);

    const CP_RECT q{60, 60, 100, 200};
    CPELEMENT *qzt = CP_ELEMENT_ADD(w, CP_ELEMENT_T_HOUSEBUTTON, 4, &q, 520, nullptr, nullptr);
    ASSERT_NE(qzt, nullptr);
    EXPECT_EQ(qzt->rect.bottom - qzt->rect.top, 12 + 4) << "the icon's size, grown for the frame";
    EXPECT_EQ(qzt->rect.right - qzt->rect.left, 16 + 4);
    CP_ELEMENT_DRAW(qzt);
    EXPECT_EQ(pixel(w, 60 + 8, 60 + 10), 0xFF0000u) << "the normal icon, centred";
    EXPECT_EQ(CP_ELEMENT_ADD(w, CP_ELEMENT_T_HOUSEBUTTON, 5, &q, 521, nullptr, nullptr), nullptr);
    EXPECT_EQ(CP_ELEMENT_FIND_BY_INDEX(w->elements, 5), nullptr);

    CPELEMENT *pict = CP_ELEMENT_ADD(w, CP_ELEMENT_T_PICTURE, 6, &q, 601, nullptr, nullptr);
    ASSERT_NE(pict, nullptr);
    CP_ELEMENT_DRAW(pict);
    EXPECT_EQ(pixel(w, 80, 130), 0x00FF00u);
    EXPECT_EQ(CP_ELEMENT_ADD(w, CP_ELEMENT_T_PICTURE, 7, &q, 602, nullptr, nullptr), nullptr);
    EXPECT_TRUE(CP_CORE_MESSAGE_PENDING()) << "the missing resources were reported";
}

// A blinking check box shows the phase as an LED at most once per change
// of the phase and keeps its value.
TEST_F(Kinds, BlinkingDrawsOncePerPhase)
{
    CPWIND *w = window();
    CPELEMENT *c = add(w, CP_ELEMENT_T_CHECK, 1, {20, 20, 40, 120}, "Rec");
    CP_ELEMENT_SET_PROPERTY_BY_VAL(w, 1, 29, 1);
    // The reddest pixel of the LED's box.
    auto led = [&] {
        uint32_t best = 0;
        const int16_t top = int16_t((c->rect.top + c->rect.bottom) / 2 - 5);
        for (int16_t v = top; v < top + 11; v++)
            for (int16_t h = c->rect.left; h < c->rect.left + 11; h++) {
                const uint32_t p = pixel(w, v, h);
                if (int((p >> 16) & 0xFF) - int((p >> 8) & 0xFF) > int((best >> 16) & 0xFF) - int((best >> 8) & 0xFF))
                    best = p;
            }
        return best;
    };
    gWIND_BLINK = 1;
    CP_ELEMENT_DISPATCH_MESSAGE(c, CP_EM_IDLE, 0, nullptr, 0);
    EXPECT_EQ(c->value, 0);
    EXPECT_TRUE(c->flags & CPGUI_F_BLINKPHASE);
    const uint32_t lit = led();
    EXPECT_GT(lit >> 16, 0xC0u) << "a lit red LED";
    EXPECT_LT((lit >> 8) & 0xFF, 0x40u);
    gWIND_BLINK = 0;
    CP_ELEMENT_DISPATCH_MESSAGE(c, CP_EM_IDLE, 0, nullptr, 0);
    EXPECT_FALSE(c->flags & CPGUI_F_BLINKPHASE);
    EXPECT_LT(led() >> 16, lit >> 16) << "dark in the other phase";
    c->value = 2;   // the third state does not blink
    gWIND_BLINK = 1;
    CP_ELEMENT_DISPATCH_MESSAGE(c, CP_EM_IDLE, 0, nullptr, 0);
    EXPECT_FALSE(c->flags & CPGUI_F_BLINKPHASE);
}

}  // namespace
