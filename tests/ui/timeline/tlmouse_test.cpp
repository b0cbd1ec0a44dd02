// The timeline element's arrow keys, clicks, double clicks and cursors on
// a timeline of the local world: the keys as a table of locator and
// selection moves, the content tool's clicks by groups, its double click
// running the content edit dialog, and the cursor over each tool.
#include "controls/gui_world.h"
#include "core/input.h"
#include "platform/headless.h"
#include "tl_element_world.h"
#include "ui/content/tldlg.h"
#include "ui/timeline/tlcedit.h"

namespace tlmouse_tests {

using namespace tlew;

namespace {

// V1: c1 [10, 20), c2 [20, 30), c3 [50, 60) in group 7 with c5 on A1
// [50, 60); V2: c4 [35, 40). Sources offset 12.75, usable length + 100.
struct Mouse : ElementWorld {
    void SetUp() override
    {
        ElementWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(open());
        for (uint32_t s = 0x7501; s <= 0x7505; s++) addSource(s, kClipA);
        ASSERT_NO_FATAL_FAILURE(fiveContents());
        sRequests.clear();
    }
    void TearDown() override
    {
        _Mac_Carbon_KeyModifiers(0);
        gScript.clear();
        ElementWorld::TearDown();
    }
    void useTool(uint32_t tool) { ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_TOOL, &tool, 0), 1); }
    void key(int16_t code, uint16_t mods = 0)
    {
        _Mac_Carbon_KeyModifiers(mods);
        _KELD_GUI_TIMELINE_HANDLE_KEY(element, code);
        _Mac_Carbon_KeyModifiers(0);
    }
    std::vector<uint32_t> sel() { return {framesOf(time(N_TIMELINE_P_SEL_START)), framesOf(time(N_TIMELINE_P_SEL_END))}; }
    std::vector<uint32_t> selected() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < element->selectedCount; i++) out.push_back(element->selected[i].contentId);
        std::sort(out.begin(), out.end());
        return out;
    }
};

constexpr int16_t kLeft = 28, kRight = 29, kUp = 30, kDown = 31;

}  // namespace

// Plain keys move the locator a step or to the selected tracks' edges;
// shift grows the selection from the key anchor and collapses back onto
// it; shift and control with the content tool select to an end.
TEST_F(Mouse, ArrowKeys)
{
    struct Case {
        const char *what;
        uint32_t locator;
        std::vector<std::pair<int16_t, uint16_t>> keys;
        std::vector<uint32_t> selection;   // start, end
        uint32_t locatorAfter;
    };
    const uint16_t shift = CP_MOD_SHIFT;
    const std::vector<Case> cases = {
        {"left at time 0", 0, {{kLeft, 0}}, {0, 0}, 0},
        {"right", 10, {{kRight, 0}, {kRight, 0}}, {12, 12}, 12},
        {"up to the edge before", 25, {{kUp, 0}}, {20, 20}, 20},
        {"down to the edge after", 25, {{kDown, 0}}, {30, 30}, 30},
        {"shift-left, shift-right: back at the anchor", 40, {{kLeft, shift}, {kRight, shift}}, {40, 40}, 40},
        {"shift-right twice", 40, {{kRight, shift}, {kRight, shift}}, {40, 42}, 42},
        {"shift-left twice", 40, {{kLeft, shift}, {kLeft, shift}}, {38, 40}, 38},
        {"shift-down to the next edge", 22, {{kDown, shift}}, {22, 30}, 30},
        {"shift-up back past the anchor", 22, {{kDown, shift}, {kUp, shift}}, {22, 22}, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        element->keyDirection = 0;
        setTime(N_TIMELINE_P_SEL_COLLAPSE, c.locator);
        for (const auto &[code, mods] : c.keys) key(code, mods);
        EXPECT_EQ(sel(), c.selection);
        EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), c.locatorAfter);
    }
    // Shift and control with the content tool: every content from the
    // locator to the end on every track, with its group.
    ASSERT_NO_FATAL_FAILURE(useTool(N_TIMELINE_TOOL_DRAG));
    setTime(N_TIMELINE_P_SEL_COLLAPSE, 25);
    key(kDown, CP_MOD_SHIFT | CP_MOD_CONTROL);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{c2, c3, c4, c5}));
    // A step out of view moves the view: 0.9 of the frames in view back from it.
    uint32_t frames = UINT32_MAX;
    for (int16_t zoom = 0; zoom >= KELD_GUI_TIMELINE_ZOOM_MIN && frames > 200; zoom--) {
        N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_ZOOM, &zoom, 0);
        ASSERT_EQ(N_TIMELINE_GET_PROPERTY(element->control, N_TIMELINE_P_VISIBLE_FRAMES, &frames), 1);
    }
    ASSERT_LE(frames, 200u) << "zoomed in so that the timeline is longer than the view";
    setTime(N_TIMELINE_P_VISIBLE_START, 0);
    setTime(N_TIMELINE_P_SEL_COLLAPSE, frames - 1);
    sHeard.clear();
    key(kRight);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_VISIBLE_START)), frames - frames * 9 / 10);
    ASSERT_FALSE(sHeard.empty());
    EXPECT_EQ(sHeard.back().data.p[0], 1u) << "a step's locator broadcast has flags 1";
}

// The content tool: a click selects the content's group; option toggles
// the content alone; a click on nothing clears the selection. A time-tool
// click with shift extends the selection from its nearer end.
TEST_F(Mouse, ClicksSelectByGroupOrTime)
{
    ASSERT_NO_FATAL_FAILURE(useTool(N_TIMELINE_TOOL_DRAG));
    const CPT onC3 = at(55), onC1 = at(12), nothing = at(45);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_CLICK(element, kV1, &onC3), N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{c3, c5}));
    _Mac_Carbon_KeyModifiers(CP_MOD_OPTION);
    _KELD_GUI_TIMELINE_HANDLE_CLICK(element, kV1, &onC1);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{c1, c3, c5}));
    _KELD_GUI_TIMELINE_HANDLE_CLICK(element, kV1, &onC3);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{c1, c5}));
    _Mac_Carbon_KeyModifiers(0);
    _KELD_GUI_TIMELINE_HANDLE_CLICK(element, kV1, &nothing);
    EXPECT_TRUE(selected().empty());

    ASSERT_NO_FATAL_FAILURE(useTool(N_TIMELINE_TOOL_SELECT));
    selection(20, 30);
    _Mac_Carbon_KeyModifiers(CP_MOD_SHIFT);
    const CPT near = at(27);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_CLICK(element, kV1, &near), N_TIMELINE_A_HANDLED);
    EXPECT_EQ(sel(), (std::vector<uint32_t>{20, 27}));
    EXPECT_EQ(element->keyDirection, 1);
    EXPECT_EQ(framesOf(element->keyAnchor), 20u);
}

// A double click with the content tool runs the content edit dialog on
// the content's group, the clicked content first, and clears the
// selection after it.
TEST_F(Mouse, ADoubleClickEditsTheGroup)
{
    ASSERT_NO_FATAL_FAILURE(useTool(N_TIMELINE_TOOL_DRAG));
    ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    std::vector<uint32_t> listed;
    uint32_t first = 0;
    gScript = {[&, passes = 0]() mutable {
        CPWIND *w = nullptr;
        for (CPWIND *x = gWINDLIST; x; x = x->next)
            if (!(x->flags & CP_WIND_F_PANE) && (x->hook == _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK ||
                                                 x->savedHook == _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK))
                w = x;
        if (!w && passes++ < 200) {
            gScriptStep--;
            return;
        }
        ASSERT_NE(w, nullptr);
        const auto *d = static_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(w->userData);
        for (const ContentData &c : d->edited) listed.push_back(c.contentId);
        first = d->row < d->edited.size() ? d->edited[d->row].contentId : 0;
        CP_WIND_HIT_ELEMENT(w, KELD_GUI_TIMELINE_CEDIT_CANCEL);
    }};
    gScriptStep = 0;
    const CPT onC5 = at(52);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_DOUBLE_CLICK(element, kA1, &onC5), N_TIMELINE_A_HANDLED);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<uint32_t>{c3, c5}));
    EXPECT_EQ(first, c5);
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(sRequests.empty());
}

// Cursors: trim head or tail by the nearer edge, the slip's in the middle
// of a content it can slip, roll with shift at a touching edge, the
// content tool's over a content, the control's elsewhere.
TEST_F(Mouse, CursorsByToolAndPlace)
{
    struct Case {
        const char *what;
        uint32_t tool, track, t;
        uint16_t mods;
        uint32_t answer;
        uint16_t cursor;
    };
    const uint32_t T = N_TIMELINE_A_TAKEN, D = N_TIMELINE_A_DEFAULT;
    const std::vector<Case> cases = {
        {"trim near the start", N_TIMELINE_TOOL_TRIM, kV2, 35, 0, T, KELD_GUI_TIMELINE_CURS_TRIM_HEAD},
        {"trim near the end", N_TIMELINE_TOOL_TRIM, kV2, 39, 0, T, KELD_GUI_TIMELINE_CURS_TRIM_TAIL},
        {"slip in the middle", N_TIMELINE_TOOL_TRIM, kV1, 24, 0, T, KELD_GUI_TIMELINE_CURS_SLIP},
        {"roll at a touching edge", N_TIMELINE_TOOL_TRIM, kV1, 18, CP_MOD_SHIFT, T, KELD_GUI_TIMELINE_CURS_ROLL},
        {"no roll without a neighbour", N_TIMELINE_TOOL_TRIM, kV2, 39, CP_MOD_SHIFT, D, 0},
        {"content tool", N_TIMELINE_TOOL_DRAG, kV1, 12, 0, T, KELD_GUI_TIMELINE_CURS_CONTENT},
        {"over nothing", N_TIMELINE_TOOL_DRAG, kV1, 45, 0, D, 0},
        {"time tool", N_TIMELINE_TOOL_SELECT, kV1, 12, 0, D, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(useTool(c.tool));
        _Mac_Carbon_KeyModifiers(c.mods);
        const CPT t = at(c.t);
        uint16_t cursor = 0;
        EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_CURSOR(element, c.track, &t, &cursor), c.answer);
        EXPECT_EQ(cursor, c.cursor);
    }
}

}  // namespace tlmouse_tests

namespace tlmouse_tests {

// Dragging c2 [20, 30) on V1 (c1 [10, 20) before it, c3 [50, 60) after):
// a one-frame overlap is refused, touching allowed; with the magnet the
// drop snaps exactly and the cursor shows the snap; command alone goes
// anywhere; option snaps to a marker, and beeps without one.
TEST_F(Mouse, DraggingChecksCollisionsAndSnaps)
{
    ASSERT_NO_FATAL_FAILURE(useTool(N_TIMELINE_TOOL_DRAG));
    const auto begin = [&](uint16_t mods) {
        _Mac_Carbon_KeyModifiers(mods);
        std::vector<uint32_t> tracks(element->control->trackCount + 1u, 0);
        CPT s{}, t{};
        const CPT at_ = at(25);
        const uint32_t answer = _KELD_GUI_TIMELINE_HANDLE_DRAG_START(element, kV1, &at_, tracks.data(), &s, &t);
        _Mac_Carbon_KeyModifiers(0);
        EXPECT_EQ(answer, N_TIMELINE_A_DRAG);
        EXPECT_EQ(tracks[0], kV1);
        EXPECT_EQ(tracks[1], 0u);
        EXPECT_EQ(framesOf(s), 20u);
        EXPECT_EQ(framesOf(t), 30u);
    };
    const auto canDrop = [&](uint32_t to) {
        const CPT o = at(20), p = at(to);
        return _KELD_GUI_TIMELINE_HANDLE_DRAG_CAN_DROP(element, &o, &p);
    };
    const uint32_t yes = N_TIMELINE_A_ACCEPT, no = N_TIMELINE_A_DEFAULT;
    begin(0);
    EXPECT_EQ(element->selectedCount, 1u);
    EXPECT_EQ(canDrop(40), yes) << "touching c3";
    EXPECT_EQ(canDrop(41), no) << "a frame over c3";
    EXPECT_EQ(canDrop(9), no) << "a frame over c1";
    EXPECT_EQ(canDrop(30), yes);
    ASSERT_EQ(_KELD_GUI_TIMELINE_HANDLE_DRAG_FAILED(element), N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(element->dragging, 0);

    // The magnet within its threshold: 38 snaps to 40, the snap's cursor meanwhile.
    const uint8_t on = 1;
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_MAGNETISM, &on), 1);
    element->magnetThreshold = 5;
    begin(0);
    EXPECT_EQ(canDrop(38), yes);
    EXPECT_EQ(element->magnetized, 1);
    uint16_t cursor = 0;
    const CPT over = at(45);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_CURSOR(element, kV1, &over, &cursor), N_TIMELINE_A_TAKEN);
    EXPECT_EQ(cursor, KELD_GUI_TIMELINE_CURS_SNAP_LATER);
    const CPT o = at(20), d = at(38), e = at(48);
    sRequests.clear();
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_DRAG_END(element, &o, &d, &e), N_TIMELINE_A_HANDLED);
    ASSERT_EQ(sent(KELD_COM_TL_REQ_MOVE).size(), 1u);
    const auto move = sent(KELD_COM_TL_REQ_MOVE)[0]->fixed<KELD_COM_TL_MOVE_DATA>(KELD_COM_TL_MOVE_DATA_SWIXEL);
    EXPECT_EQ(CPD_TO_FRAMES(&move.amount), 20u) << "snapped exactly to c3's start";
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 40u);

    // Command alone: anywhere, even over c3.
    begin(CP_MOD_CMD);
    EXPECT_EQ(canDrop(45), yes);
    _KELD_GUI_TIMELINE_HANDLE_DRAG_FAILED(element);

    // Option without a marker after the span: a beep and no move; with one
    // the span's end lands on it.
    const int32_t beeps = PLAT_HL_BEEPS();
    begin(CP_MOD_OPTION);
    sRequests.clear();
    const CPT d2 = at(33), e2 = at(43);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_DRAG_END(element, &o, &d2, &e2), N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1);
    EXPECT_TRUE(sRequests.empty());
    const CPT marker = at(70);
    ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &marker), 1);
    begin(CP_MOD_OPTION);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_DRAG_END(element, &o, &d2, &e2), N_TIMELINE_A_HANDLED);
    ASSERT_EQ(sent(KELD_COM_TL_REQ_MOVE).size(), 1u);
    const auto toMarker = sent(KELD_COM_TL_REQ_MOVE)[0]->fixed<KELD_COM_TL_MOVE_DATA>(KELD_COM_TL_MOVE_DATA_SWIXEL);
    EXPECT_EQ(CPD_TO_FRAMES(&toMarker.amount), 40u) << "from 20 to 60, its end on the marker";
}

}  // namespace tlmouse_tests

namespace tlmouse_tests {

namespace {

// Runs `step` on the first window (not a pane) whose hook or kept hook is
// `hook`, once it is up; the step gets the window.
std::function<void()> onWindow(CP_WIND_HOOK hook, std::function<void(CPWIND *)> step)
{
    return [hook, step, passes = 0]() mutable {
        CPWIND *w = nullptr;
        for (CPWIND *x = gWINDLIST; x && !w; x = x->next)
            if (!(x->flags & CP_WIND_F_PANE) && (x->hook == hook || x->savedHook == hook)) w = x;
        if (!w && passes++ < 200) {
            gScriptStep--;
            return;
        }
        ASSERT_NE(w, nullptr);
        step(w);
    };
}

}  // namespace

// The context menu: its edit items enabled as the command bar's buttons;
// Properties over a grouped content edits the group, over nothing shows
// the timeline's information to read.
TEST_F(Mouse, ContextMenuFollowsTheCommandBar)
{
    selectTracks({kV1});
    setTime(N_TIMELINE_P_SEL_COLLAPSE, 15);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c1, kV1, 0), 1);
    ASSERT_EQ(_KELD_GUI_TIMELINE_HANDLE_CONTEXT_SETUP(element), N_TIMELINE_A_DEFAULT);
    const uint16_t buttons[] = {4, 5, 6, 7, 8, 9, 14, 15};
    const int32_t items[] = {KELD_GUI_TIMELINE_MENU_CUT,   KELD_GUI_TIMELINE_MENU_RIPPLE_CUT,
                             KELD_GUI_TIMELINE_MENU_COPY,  KELD_GUI_TIMELINE_MENU_PASTE,
                             KELD_GUI_TIMELINE_MENU_PASTE_AGAIN, KELD_GUI_TIMELINE_MENU_SPLIT,
                             KELD_GUI_TIMELINE_MENU_DELETE, KELD_GUI_TIMELINE_MENU_RIPPLE_DELETE};
    int on = 0;
    for (size_t i = 0; i < std::size(buttons); i++) {
        SCOPED_TRACE(buttons[i]);
        const uint8_t enabled = element->control->context[element->menuItems[items[i]]].enabled;
        EXPECT_EQ(enabled, CP_ELEMENT_GETSTATE(element->commandBar, buttons[i]));
        on += enabled;
    }
    EXPECT_EQ(on, 4) << "cut, copy, split and delete at a point with c1 selected";

    ASSERT_NE(CP_CORE_HOOK_REGISTER(scriptHook, 0, 1 | 2 | 0x10, nullptr), 0u);
    std::vector<uint32_t> listed;
    std::string title;
    gScript = {onWindow(_KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK,
                        [&](CPWIND *w) {
                            for (const ContentData &c : static_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(w->userData)->edited)
                                listed.push_back(c.contentId);
                            CP_WIND_HIT_ELEMENT(w, KELD_GUI_TIMELINE_CEDIT_CANCEL);
                        }),
               onWindow(_KELD_COM_TL_TIMELINE_CREATE_DIALOG_HOOK, [&](CPWIND *w) {
                   uint8_t t[256] = {};
                   CP_VIEW_GET_PROPERTY(w->view, CP_VIEW_P_TITLE, t);
                   title.assign(reinterpret_cast<const char *>(t + 1), t[0]);
                   CP_WIND_HIT_ELEMENT(w, KELD_COM_TL_DLG_CANCEL);
               })};
    gScriptStep = 0;
    const CPT onC3 = at(55), nowhere = at(45);
    const uint16_t properties = uint16_t(element->menuItems[KELD_GUI_TIMELINE_MENU_PROPERTIES]);
    _KELD_GUI_TIMELINE_HANDLE_CONTEXT_CHOICE(element, properties, kV1, &onC3);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<uint32_t>{c3, c5}));
    EXPECT_EQ(element->selectedCount, 0u);
    _KELD_GUI_TIMELINE_HANDLE_CONTEXT_CHOICE(element, properties, kV1, &nowhere);
    EXPECT_EQ(title, "Timeline Information");
    EXPECT_TRUE(sRequests.empty());
}

}  // namespace tlmouse_tests

namespace tlmouse_tests {

// A drag of a bin's items dropped on the timeline: the first clip is added
// where it fell (at the locator with command alone), 3315 names it and
// the bin; the second clip and the marker are not added. Without a clip
// nothing is sent; a clip whose request does not leave beeps.
TEST_F(Mouse, ADropAddsTheFirstClip)
{
    constexpr uint32_t kBin = 0x6B1, kClipB = 0x5C;
    const auto thing = [](uint32_t type, uint32_t id) {
        KELD_GUI_DROPPED_THING t{};
        t.type = type;
        t.id = id;
        return t;
    };
    const auto drop = [&](std::vector<KELD_GUI_DROPPED_THING> things, uint32_t frame, uint16_t mods) {
        KELD_GUI_DROPPED_THING_SWAP(things.data(), uint32_t(things.size()));
        CPDD_FLAVOR f{};
        f.flavor = KELD_GUI_FLAVOR_THINGS;
        f.data = reinterpret_cast<uintptr_t>(things.data());
        f.size = uint32_t(things.size() * sizeof(KELD_GUI_DROPPED_THING));
        f.count = 1;
        const CPT t = at(frame);
        _Mac_Carbon_KeyModifiers(mods);
        _KELD_GUI_TIMELINE_MESSAGE_HOOK(element->control, N_TIMELINE_M_DROP, kV1, reinterpret_cast<uintptr_t>(&f), 0, 0,
                                        reinterpret_cast<uintptr_t>(&t), 0, element->control->ownerData);
        _Mac_Carbon_KeyModifiers(0);
    };
    const auto added = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> out;   // clip, position
        for (Request *r : sent(KELD_COM_TL_REQ_CLIP_ADD)) {
            const auto d = r->fixed<KELD_COM_TL_CLIP_ADD_DATA>(KELD_COM_TL_CLIP_ADD_DATA_SWIXEL);
            EXPECT_EQ(d.rate, 1.0f);
            EXPECT_EQ(d.insert, 0);
            out.push_back({d.clipId, CPD_TO_FRAMES(&d.position)});
        }
        return out;
    };
    drop({thing(KELD_GUI_THING_BIN, kBin), thing(KELD_GUI_THING_MARKER, 3), thing(KELD_GUI_THING_CLIP, kClipA),
          thing(KELD_GUI_THING_CLIP, kClipB)},
         70, 0);
    EXPECT_EQ(added(), (std::vector<std::pair<uint32_t, uint32_t>>{{kClipA, 70}}));
    const auto dropped = std::find_if(sHeard.begin(), sHeard.end(),
                                      [](const Heard &h) { return h.message == KELD_GUI_WM_TL_CLIP_DROPPED; });
    ASSERT_NE(dropped, sHeard.end());
    EXPECT_EQ(_KELD_GUI_TIMELINE_OF(dropped->data.p[0]), element);
    EXPECT_EQ(dropped->data.p[1], kClipA);
    EXPECT_EQ(dropped->data.p[2], kBin);

    sRequests.clear();
    sHeard.clear();
    setTime(N_TIMELINE_P_SEL_COLLAPSE, 44);
    drop({thing(KELD_GUI_THING_CLIP, kClipB)}, 90, CP_MOD_CMD);
    EXPECT_EQ(added(), (std::vector<std::pair<uint32_t, uint32_t>>{{kClipB, 44}})) << "at the locator";
    ASSERT_FALSE(sHeard.empty());
    EXPECT_EQ(sHeard.back().data.p[2], 0u) << "no bin in the drag";

    sRequests.clear();
    drop({thing(KELD_GUI_THING_TIMELINE, kTimeline)}, 90, 0);
    EXPECT_TRUE(sRequests.empty()) << "a timeline is not added";
    // Nobody takes the request: a beep and no 3315.
    sTake = false;
    sHeard.clear();
    const int32_t beeps = PLAT_HL_BEEPS();
    drop({thing(KELD_GUI_THING_CLIP, kClipA)}, 90, 0);
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1);
    EXPECT_TRUE(std::none_of(sHeard.begin(), sHeard.end(),
                             [](const Heard &h) { return h.message == KELD_GUI_WM_TL_CLIP_DROPPED; }));
}

// A kind-3 drag is the level curves': on an audio track that shows one
// it marks a curve drag, and with no curve to take it the control goes on.
TEST_F(Mouse, CustomDragsGoToTheCurves)
{
    N_TIMELINE_CLICK_INFO drag{};
    uint32_t kind = N_TIMELINE_TOOL_DRAG;
    const auto send = [&](uint32_t track) {
        return _KELD_GUI_TIMELINE_MESSAGE_HOOK(element->control, N_TIMELINE_M_OWNER_DRAG, track,
                                               reinterpret_cast<uintptr_t>(&drag), reinterpret_cast<uintptr_t>(&kind),
                                               0, 0, 0, element->control->ownerData);
    };
    _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kA1)->displayBits = KELD_GUI_TIMELINE_SHOW_VOLUME;
    EXPECT_EQ(send(kA1), N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(element->curveDrag, 0) << "no level track set";
    element->levelTrackSet = 0x51;
    EXPECT_EQ(send(kV1), N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(element->curveDrag, 0) << "a video track";
    EXPECT_EQ(send(kA1), N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(element->curveDrag, 1);
}

}  // namespace tlmouse_tests
