// The timeline's standard pane: the controls' kinds and layout, the
// scroll buttons, the slider as scroll bar and as shuttle, typed entries
// and relative days, property effects read back from elements and
// pixels, and a picture of the pane with every control on.
#include "timeline_fixture.h"

#include <algorithm>

#include "controls/slider.h"
#include "controls/textfield.h"
#include "controls/fieldvalue.h"
#include "gui/elemvalue.h"

namespace {

struct TimelinePane : TimelineWorld {
    uint32_t send(int16_t msg, int16_t a, int16_t index)
    {
        CPWIND *pw = tl->paneWindow;
        return pw->hook(pw, msg, a, index, paneElement(uint16_t(index)), 0, pw->userData);
    }
    N_TN *fieldOf(uint16_t index) { return N_TN_OF(paneElement(index)); }
    CP_RECT rectOf(uint16_t index) { return paneElement(index)->rect; }
    bool visible(uint16_t index) { return paneElement(index)->flags & CP_ELEMENT_F_VISIBLE; }
};

constexpr uint32_t kAllOn = N_TIMELINE_ZOOM_CONTROLS | N_TIMELINE_HEIGHT_CONTROLS | N_TIMELINE_SELECT_TOOL |
                            N_TIMELINE_TRIM_TOOL | N_TIMELINE_DRAG_TOOL | N_TIMELINE_CUSTOM_CONTROLS |
                            N_TIMELINE_LOCATOR_BAND | N_TIMELINE_TRACK_LINES;

TEST_F(TimelinePane, EveryControlOnIsLaidOutByTheRules)
{
    make(kAllOn, 3);
    CP_RECT R{};
    CP_WIND_GET_PROPERTY(tl->paneWindow, CP_WIND_P_RECT, &R);
    // Kinds: arrow push buttons, icon buttons, typed fields, the slider.
    for (uint16_t i : {1, 2, 4, 6, 20, 21}) EXPECT_EQ(paneElement(i)->type, CP_ELEMENT_T_BUTTON) << i;
    for (uint16_t i : {5, 9, 13, 14, 15}) EXPECT_EQ(paneElement(i)->type, CP_ELEMENT_T_ICON) << i;
    EXPECT_EQ(fieldOf(10)->kind, N_TN_K_DATE);
    EXPECT_EQ(fieldOf(11)->kind, N_TN_K_SMPTE);
    EXPECT_EQ(fieldOf(16)->kind, N_TN_K_DATE);
    EXPECT_EQ(fieldOf(17)->kind, N_TN_K_SMPTE);
    EXPECT_EQ(fieldOf(12)->kind, N_TN_K_TEXT);
    EXPECT_EQ(paneElement(3)->type, CP_ELEMENT_T_SLIDER);
    EXPECT_EQ(paneElement(7)->type, CP_ELEMENT_T_ROWVIEW);
    EXPECT_EQ(pstr(paneElement(1)->tooltip), "Earlier");
    EXPECT_EQ(pstr(paneElement(13)->tooltip), "Move items");
    // The drag tool is the first mode, and its button is the set one.
    EXPECT_EQ(tl->toolMode, N_TIMELINE_TOOL_DRAG);
    EXPECT_EQ(paneElement(13)->value, 1);
    EXPECT_EQ(paneElement(14)->value, 0);
    // The tool buttons are a radio group; property 29 shows on them too.
    click(CP_POINT{int16_t(rectOf(15).top + 4), int16_t(rectOf(15).left + 4)});
    EXPECT_EQ(tl->toolMode, N_TIMELINE_TOOL_TRIM);
    EXPECT_EQ(std::vector<int32_t>({paneElement(13)->value, paneElement(14)->value, paneElement(15)->value}),
              std::vector<int32_t>({0, 0, 1}));
    const uint32_t select = N_TIMELINE_TOOL_SELECT;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &select, 0), 1);
    EXPECT_EQ(std::vector<int32_t>({paneElement(13)->value, paneElement(14)->value, paneElement(15)->value}),
              std::vector<int32_t>({0, 1, 0}));
    // Zoom out, then the reset button: level 0, the height level clamped.
    click(CP_POINT{int16_t(rectOf(4).top + 4), int16_t(rectOf(4).left + 4)});
    EXPECT_EQ(tl->zoom, 1);
    click(CP_POINT{int16_t(rectOf(5).top + 4), int16_t(rectOf(5).left + 4)});
    EXPECT_EQ(tl->zoom, 0);
    EXPECT_EQ(tl->height, 1);
    EXPECT_EQ(paneElement(5)->value, 0);

    // Track area, slider and the frames.
    const CP_RECT area = rectOf(7);
    EXPECT_EQ(area.left, R.left + 3);
    EXPECT_EQ(area.top, R.top + 30 + 19);
    EXPECT_EQ(area.right, R.right - 20);
    EXPECT_EQ(tl->areaWidth, area.right - area.left);
    const CP_RECT sl = rectOf(3);
    EXPECT_EQ(sl.left, area.left - 1);
    EXPECT_EQ(sl.right, area.right + 18);
    EXPECT_EQ(sl.bottom, R.bottom - 3 + 1);   // the area ended slider height + 3 above R's bottom
    const CP_RECT a = tl->frames[0].r, b = tl->frames[1].r, c = tl->frames[2].r, d = tl->frames[3].r;
    ASSERT_TRUE(tl->frames[0].on && tl->frames[1].on && tl->frames[2].on && tl->frames[3].on);
    EXPECT_EQ(a.top, rectOf(1).top - 3);
    EXPECT_EQ(a.left, rectOf(1).left - 4);
    EXPECT_EQ(a.bottom, rectOf(1).bottom + 23);
    EXPECT_EQ(a.right, rectOf(11).right + 17);
    EXPECT_EQ(b.left, rectOf(4).left - 4);
    EXPECT_EQ(b.right, rectOf(12).right + 5);
    EXPECT_EQ(rectOf(12).top, rectOf(17).top);   // down in the end fields' row
    EXPECT_EQ(c.left, rectOf(13).left - 4);
    EXPECT_EQ(c.right, rectOf(15).right + 4);
    EXPECT_EQ(rectOf(14).left, rectOf(13).right + 4);
    EXPECT_EQ(rectOf(13).left, rectOf(12).right + 18);
    EXPECT_GT(c.left, b.right);
    EXPECT_EQ(d.left, c.right + 8);
    EXPECT_EQ(d.right, R.right - 4);
    EXPECT_EQ(rectOf(19).left, d.left + 1);
    // The custom controls container takes an owner's pane.
    void *container = nullptr;
    ASSERT_EQ(N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_CUSTOM_CONTAINER, &container), 1);
    EXPECT_NE(container, nullptr);
    EXPECT_NE(N_TIMELINE_STD_VIEW_CUSTOM_CONTROLS_ADD(tl, nullptr, CP_FOURCC("OWN1"), 2041,
                                                      reinterpret_cast<void *>(&standardHook), nullptr),
              0);

    run();
    // The list view and back: both panes live on, and so do the custom
    // controls.
    CPWIND *pane = tl->paneWindow;
    const uint32_t list = N_TIMELINE_LIST_VIEW, standard = N_TIMELINE_STD_VIEW;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VIEW, &list, 0), 1);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_VIEW, &standard, 0), 1);
    EXPECT_EQ(tl->paneWindow, pane);
    void *again = nullptr;
    ASSERT_EQ(N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_CUSTOM_CONTAINER, &again), 1);
    EXPECT_EQ(again, container);
    run();
    const std::string dir = TEST_TEMP_DIR("timeline");
    EXPECT_EQ(PLAT_HL_SAVE_PNG((dir + "/timeline_pane.png").c_str()), 1);
    // Frame A's raised edge is drawn in the light pen, the field is not.
    EXPECT_NE(pixelAt(CP_POINT{int16_t(a.top + 6), a.left}), pixelAt(CP_POINT{int16_t(a.top + 6), int16_t(a.left + 2)}));
}

TEST_F(TimelinePane, FlagsHideAndMoveTheControls)
{
    const struct {
        const char *what;
        uint32_t flags;
        std::vector<uint16_t> hidden;
    } cases[] = {
        {"no tools, no zoom", 0, {4, 5, 6, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"zoom without height", N_TIMELINE_ZOOM_CONTROLS, {13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"no dates", N_TIMELINE_NO_DATES | N_TIMELINE_SELECT_TOOL, {4, 5, 6, 10, 12, 13, 15, 16, 19, 20, 21}},
        {"day scale", N_TIMELINE_DAY_SCALE | N_TIMELINE_TRIM_TOOL, {4, 5, 6, 11, 12, 13, 14, 17, 19, 20, 21}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make(c.flags, 1);
        std::vector<uint16_t> hidden;
        for (uint16_t i = 1; i <= 21; i++)
            if (!visible(i)) hidden.push_back(i);
        EXPECT_EQ(hidden, c.hidden);
        if (c.flags & N_TIMELINE_NO_DATES) {
            EXPECT_EQ(rectOf(11).left, rectOf(10).left);
            EXPECT_EQ(rectOf(7).top, tl->paneWindow ? rectOf(1).top - 4 + 32 + 19 : 0);
        }
        N_TIMELINE_KILL(tl);
        tl = nullptr;
    }
}

TEST_F(TimelinePane, ScrollButtonsAndTheScrollBarFollowTheRange)
{
    make(N_TIMELINE_ZOOM_CONTROLS, 1);
    setT(N_TIMELINE_P_VISIBLE_START, at(1));   // the range start
    EXPECT_FALSE(enabled(N_TIMELINE_E_BACK));
    EXPECT_TRUE(enabled(N_TIMELINE_E_FORWARD));
    sCalls.clear();
    click(CP_POINT{int16_t(rectOf(1).top + 4), int16_t(rectOf(1).left + 4)});   // disabled: nothing moves
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(1)));
    click(CP_POINT{int16_t(rectOf(2).top + 4), int16_t(rectOf(2).left + 4)});
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(1, 0, 7, 30)));   // V / 8 of an hour
    EXPECT_TRUE(enabled(N_TIMELINE_E_BACK));

    // The default range spans more than 1825 days: maximum 4, every move
    // goes to the range start.
    const uint32_t bar = 1;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SLIDER_MODE, &bar, 0), 1);
    ASSERT_EQ(paneElement(3)->type, CP_ELEMENT_T_SLIDER);
    EXPECT_EQ(tl->slider->kind, N_SL_K_HSCROLL);
    EXPECT_EQ(paneElement(3)->maximum, 4u);
    setT(N_TIMELINE_P_VISIBLE_START, at(500));
    N_SL_SETVAL(tl->slider, 3);
    send(CP_WM_VALUE, 1, N_TIMELINE_E_SLIDER);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(1)));

    // A range of two days maps frame by frame; the owner's scroll end is
    // used only inside the range.
    setT(N_TIMELINE_P_RANGE_START, at(100));
    setT(N_TIMELINE_P_RANGE_END, at(102));
    EXPECT_EQ(paneElement(3)->maximum, 2u * 2160000 - 90000);
    sAnswer[N_TIMELINE_M_SCROLL_END] = 2;
    sAct[N_TIMELINE_M_SCROLL_END] = [](uintptr_t *a) { *reinterpret_cast<CPT *>(a[2]) = at(5000); };
    N_SL_SETVAL(tl->slider, 2160000 + 25);
    send(CP_WM_VALUE, 1, N_TIMELINE_E_SLIDER);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(101, 0, 0, 1)));

    // Shorter than V and than a day: the view snaps to the range start.
    setT(N_TIMELINE_P_RANGE_END, at(100, 0, 30));
    EXPECT_EQ(paneElement(3)->maximum, 0u);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(100)));
    // Back to the shuttle: values 0 .. 10 at rest 5.
    const uint32_t shuttle = 0;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_SLIDER_MODE, &shuttle, 0), 1);
    EXPECT_EQ(paneElement(3)->maximum, 10u);
    EXPECT_EQ(N_SL_GETVAL(tl->slider), 5u);
}

TEST_F(TimelinePane, TheShuttleMovesBySpeedOnTheTickClock)
{
    make(0, 1);
    const struct {
        uint32_t value;
        bool back;
        uint32_t frames, interval;
    } cases[] = {
        {10, false, 90000, 7}, {0, true, 90000, 7}, {9, false, 90000, 15}, {2, true, 90000 / 2, 15},
        {7, false, 90000 / 5, 15}, {4, true, 90000 / 10, 15},
    };
    const int32_t a = tl->areaWidth - tl->nameWidth;
    ASSERT_EQ(a / 80, 5);   // n labels
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        setT(N_TIMELINE_P_VISIBLE_START, at(10, 10));
        N_SL_SETVAL(tl->slider, c.value);
        tl->shuttleDeadline = 1000;
        _N_TIMELINE_PANE_SHUTTLE(tl, 999);   // before the deadline: nothing
        const CPT early = prop(N_TIMELINE_P_VISIBLE_START);
        EXPECT_TRUE(same(early, at(10, 10))) << early.day << " " << int(early.hours) << ":" << int(early.minutes);
        _N_TIMELINE_PANE_SHUTTLE(tl, 1000);
        _N_TIMELINE_PANE_SHUTTLE(tl, 1000 + c.interval - 1);
        _N_TIMELINE_PANE_SHUTTLE(tl, 1000 + c.interval);
        CPT want = at(10, 10);
        if (c.back) CPT_SUB_FRAMES(&want, 2 * c.frames);
        else CPT_ADD_FRAMES(&want, 2 * c.frames);
        const CPT got = prop(N_TIMELINE_P_VISIBLE_START);
        EXPECT_TRUE(same(got, want)) << got.day << " " << int(got.hours) << ":" << int(got.minutes) << ":" << int(got.seconds);
    }
    // At rest nothing ever moves, and the deadline stays.
    setT(N_TIMELINE_P_VISIBLE_START, at(10, 10));
    N_SL_SETVAL(tl->slider, 5);
    tl->shuttleDeadline = 1000;
    for (uint32_t now = 1000; now < 1100; now += 7) _N_TIMELINE_PANE_SHUTTLE(tl, now);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), at(10, 10)));
    EXPECT_EQ(tl->shuttleDeadline, 1000u);
    // A narrow time area has n / 2 = 0: values 2 and 8 move V.
    tl->areaWidth = uint16_t(tl->nameWidth + 100);
    N_SL_SETVAL(tl->slider, 8);
    _N_TIMELINE_PANE_SHUTTLE(tl, 2000);
    CPT want = at(10, 10);
    CPT_ADD_FRAMES(&want, 90000);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_VISIBLE_START), want));
}

TEST_F(TimelinePane, RelativeDayTextsAndTypedEnds)
{
    const struct {
        const char *text;
        int32_t day;
    } texts[] = {{"-3", -3}, {"x7y", 7}, {" 5", 0}, {"", 0}, {"12 days", 12}, {"4-", -4}, {"99999999999", 0x7FFFFFFF}};
    for (const auto &t : texts) {
        uint8_t p[64];
        STR_C2P(t.text, p);
        EXPECT_EQ(N_TIMELINE_PARSE_DAY_TEXT(p), t.day) << t.text;
    }

    make(N_TIMELINE_SELECT_TOOL, 1);
    setT(N_TIMELINE_P_SEL_START, at(10, 10, 20));
    setT(N_TIMELINE_P_SEL_END, at(10, 10, 40));
    // An end typed before the start becomes the start.
    N_TN_SETVALGDN(fieldOf(16), 10);
    N_TN_SETVALSMPTE(fieldOf(17), 0x0A0A0000);   // 10:10:00:00
    send(CP_WM_VALUE, 1, N_TIMELINE_E_END_TIME);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_END), at(10, 10, 20)));

    // Relative display: the date fields show days from the reference, a
    // typed "-3" is three days before it; the selection is drawn again.
    setT(N_TIMELINE_P_REFERENCE, at(10));
    const uint8_t on = 1;
    sCalls.clear();
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_RELATIVE, &on, 0), 1);
    run();
    const std::vector<uint16_t> tabs(tl->paneWindow->tabList, tl->paneWindow->tabList + tl->paneWindow->tabCount);
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), 10), 0);
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), 16), 0);
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), 11), 1);
    EXPECT_GT(count(N_TIMELINE_M_DRAW_TRACK), 0u);
    uint8_t text[256];
    N_TN_GETTEXT(fieldOf(10), text);
    EXPECT_EQ(pstr(text), "0");
    N_TN_SETTEXT(fieldOf(10), TEST_PSTR("-3"));
    send(CP_WM_VALUE, 1, N_TIMELINE_E_START_DATE);
    EXPECT_TRUE(same(prop(N_TIMELINE_P_SEL_START), at(7, 10, 20)));
    EXPECT_EQ(last(N_TIMELINE_M_MOVED)->time.day, 7);
    N_TN_GETTEXT(fieldOf(10), text);
    EXPECT_EQ(pstr(text), "-3 days");
}

TEST_F(TimelinePane, PropertyEffectsShowInElementsAndPixels)
{
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_ZOOM_CONTROLS | N_TIMELINE_HEIGHT_CONTROLS, 2);
    // Zoom beyond the limit: clamped, the button at that end disabled,
    // the span shown in field 12.
    const int16_t far = 9;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &far, 1), 1);
    EXPECT_EQ(tl->zoom, 4);
    EXPECT_FALSE(enabled(N_TIMELINE_E_ZOOM_OUT));
    EXPECT_TRUE(enabled(N_TIMELINE_E_ZOOM_IN));
    uint8_t text[256];
    N_TN_GETTEXT(fieldOf(12), text);
    EXPECT_NE(pstr(text).find("16"), std::string::npos) << pstr(text);
    const int16_t level = -1;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_HEIGHT, &level, 1), 1);
    EXPECT_FALSE(enabled(N_TIMELINE_E_HEIGHT_DOWN));
    const int16_t zero = 0;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &zero, 1), 1);
    run();

    // The locator moves through its saved strip: no row is drawn again.
    const uint16_t red[3] = {0xFFFF, 0, 0};
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_LOCATOR_COLOUR, red, 0), 1);
    setT(N_TIMELINE_P_LOCATOR, at(10, 10, 10), 1);
    run();
    const CP_POINT oldP{rowV(0), xOf(at(10, 10, 10))}, newP{rowV(0), xOf(at(10, 10, 40))};
    const uint32_t under = pixelAt(CP_POINT{rowV(0), int16_t(newP.h)});
    EXPECT_EQ(pixelAt(oldP), 0xFF0000u);
    sCalls.clear();
    setT(N_TIMELINE_P_LOCATOR, at(10, 10, 40));
    EXPECT_EQ(count(N_TIMELINE_M_DRAW_TRACK), 0u);
    EXPECT_EQ(pixelAt(newP), 0xFF0000u);
    EXPECT_NE(pixelAt(oldP), 0xFF0000u);
    EXPECT_NE(under, 0xFF0000u);

    // A selection set shows in its fields and inverted on the selected
    // tracks only.
    const uint8_t on = 1;
    N_TIMELINE_TRACK_SET_PROPERTY(tl, 11, N_TIMELINE_TP_SELECTED, &on, 0);
    const CP_POINT inSel{rowV(0), xOf(at(10, 10, 25))}, otherRow{rowV(1), xOf(at(10, 10, 25))};
    const uint32_t before = pixelAt(inSel), beforeOther = pixelAt(otherRow);
    setT(N_TIMELINE_P_SEL_START, at(10, 10, 20));
    setT(N_TIMELINE_P_SEL_END, at(10, 10, 30));
    EXPECT_EQ(pixelAt(inSel), (~before) & 0xFFFFFF);
    EXPECT_EQ(pixelAt(otherRow), beforeOther);
    EXPECT_EQ(fieldOf(17)->timeCode, 0x0A1E0000u);
    N_TN_GETTEXT(fieldOf(18), text);
    EXPECT_EQ(pstr(text).substr(0, 5), "00:10") << pstr(text);
    setT(N_TIMELINE_P_SEL_COLLAPSE, at(10, 10, 50));
    EXPECT_EQ(pixelAt(inSel), before);   // inverted back
}

}  // namespace
