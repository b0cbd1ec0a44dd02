// The timeline element on a test window against a real server (keld with
// the content, access and resource bits): a range cut, its undo and redo
// reach the timeline server, restore the element's view and are seen by a
// second station's timeline object; a guest's edit is refused and leaves
// no undo step; a command bar press, the view settings, a slip, and the
// enable button's flag change stored or refused.
#include "content/content_server.h"
#include "engine/tl_world.h"
#include "gui/view.h"
#include "core/shell.h"
#include "platform/headless.h"
#include "tl_element_world.h"
#include "ui/content/ui_tables.h"

namespace {

constexpr uint32_t kTl = 1, kTrack = 10, kSource = 1001, kContent = 1;

struct RemoteElement : ContentServer {
    CPWIND *window = nullptr;
    KELD_GUI_TIMELINE_ELEMENT *element = nullptr;
    uint32_t other = 0;   // the second station's timeline object

    void TearDown() override
    {
        KELD_GUI_TIMELINE_ELEMENT_REMOVE(&element);
        if (window) CP_WIND_KILL(window);
        if (other) KELD_COM_TL_CLOSE(other);
        TEST_UI_CONTENT_DOWN();
        ContentServer::TearDown();
    }
    // The timeline on the server: one track, one content [40, 60).
    void start(bool administrator)
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        TEST_UI_CONTENT_UP();   // the cut's clipboard
        ASSERT_TRUE(administrator ? logOn("Administrator", adminPassword()) : logOn("", "")) << TEST_FILED_MESSAGES();
        {
            using namespace tlw;
            // A guest's timeline is written by an administrator's station.
            CLS_CLIENT *me = administrator ? gKELDACM_CLIENT : station("Administrator", adminPassword());
            ASSERT_NE(me, nullptr);
            World::put(kTimeline, kTl, {T(kName, "Evening"), F(kDuration, 250)}, me);
            World::put(kTLTR, kTrack, {W(kTimeline, kTl), W(kFlag, 1)}, me);
            World::put(kTLTM, kSource, {R(kOffset, 0.0f)}, me);
            World::put(kTLTC, kContent,
                       {W(kTLTR, kTrack), W(kTLTM, kSource), F(kOffset, 40), F(kDuration, 20), R(kRate, 1.0f)}, me);
            ASSERT_FALSE(HasFailure());
        }
        window = tlew::TEST_TIMELINE_WINDOW(660, 360);
        ASSERT_NE(window, nullptr);
        element = KELD_GUI_TIMELINE_ELEMENT_ADD(window, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
        ASSERT_NE(element, nullptr);
        ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kTl, 0), 1);
        ASSERT_TRUE(pump([&] { return spans(element->timelineObject).size() == 1; })) << "the timeline never loaded";
    }
    // The flags of the track as an object knows them.
    static uint32_t flagsOf(uint32_t object)
    {
        TimelineTrackInfo info{};
        return object && KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, 0, &info) == kTrack ? info.flags : 0xFFFFFFFF;
    }
    // A click in the enable button of the track's name box.
    void clickEnable()
    {
        const CP_RECT box{0, 0, 38, 120};
        const CP_POINT p{8, 100};
        _KELD_GUI_TIMELINE_HANDLE_CLICK_IN_TRACK_NAME_BOX(element, kTrack, &p, &box);
    }
    static int contentsIn(uint32_t object)
    {
        uint8_t tracks = 0, contents = 0;
        return KELD_COM_TL_HAS_DATA(object, &tracks, &contents) == 1 ? tracks * 10 + contents : -1;
    }
    KELD_GUI_TIMELINE_TRACK_DATA *track() { return _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kTrack); }
    // The contents of the track as (start, end) frames.
    static std::vector<std::pair<uint32_t, uint32_t>> spans(uint32_t object)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const CPT from{}, to = tlew::at(250);
        ContentData *c = nullptr;
        uint16_t n = 0;
        if (!object || !KELD_COM_TL_TRACK_CONTENT_GET_DATA(object, kTrack, &from, &to, &c, &n)) return out;
        for (uint16_t i = 0; i < n; i++) out.push_back({tlew::framesOf(c[i].start), tlew::framesOf(c[i].end)});
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&c);
        return out;
    }
    // Both stations see these contents, and the element's jobs are done.
    bool seen(const std::vector<std::pair<uint32_t, uint32_t>> &want)
    {
        return pump([&] { return element->pendingJobs == 0 && spans(element->timelineObject) == want && spans(other) == want; });
    }
    CPT time(uint32_t property)
    {
        CPT t{};
        N_TIMELINE_GET_PROPERTY(element->control, property, &t);
        return t;
    }
    void set(uint32_t property, uint32_t frames)
    {
        const CPT t = tlew::at(frames);
        N_TIMELINE_SET_PROPERTY(element->control, property, &t, 0);
    }
    std::vector<uint32_t> view()
    {
        return {tlew::framesOf(time(N_TIMELINE_P_LOCATOR)), tlew::framesOf(time(N_TIMELINE_P_SEL_START)),
                tlew::framesOf(time(N_TIMELINE_P_SEL_END)), tlew::framesOf(time(N_TIMELINE_P_VISIBLE_START))};
    }
};

}  // namespace

TEST_F(RemoteElement, ARangeCutItsUndoAndRedoReachTheServerAndAnotherStation)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    CLS_CLIENT *second = station("Administrator", adminPassword());
    ASSERT_NE(second, nullptr);
    as(second);
    other = KELD_COM_TL_OPEN(kTl, KELD_GUI_TIMELINE_UNDO_DEPTH, 0, nullptr, 0);
    as(nullptr);
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(seen({{40, 60}})) << "the second station never loaded";

    set(N_TIMELINE_P_SEL_START, 45);
    set(N_TIMELINE_P_SEL_END, 50);
    const std::vector<uint32_t> before = view();
    ASSERT_EQ(_KELD_GUI_TIMELINE_TRACKS_EDIT(element, KELD_GUI_TIMELINE_CUT, 0), 1);
    ASSERT_TRUE(seen({{40, 45}, {50, 60}})) << "the cut was not seen";
    const std::vector<uint32_t> after = view();
    EXPECT_EQ(after[1], 45u);
    EXPECT_EQ(after[2], 45u) << "a point at the former start";
    EXPECT_TRUE(CP_CLIP_HAS_FLAVOR(KELD_COM_TL_CLIP_FLAVOUR_EXT)) << "the cut went to the clipboard";

    set(N_TIMELINE_P_SEL_START, 100);
    set(N_TIMELINE_P_SEL_END, 110);
    set(N_TIMELINE_P_VISIBLE_START, 90);
    ASSERT_EQ(KELD_GUI_TIMELINE_UNDO_REDO(element, 0), 1);
    ASSERT_TRUE(seen({{40, 60}})) << "the undo was not seen";
    EXPECT_EQ(view(), before);
    ASSERT_EQ(KELD_GUI_TIMELINE_UNDO_REDO(element, 1), 1);
    ASSERT_TRUE(seen({{40, 45}, {50, 60}})) << "the redo was not seen";
    EXPECT_EQ(view(), after);
}

TEST_F(RemoteElement, AGuestsEditIsRefusedAndLeavesNoUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, kContent, kTrack, 0), 1);
    CPD by{};
    CPD_MAKE_FROM_FRAMES(&by, 5);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(element, &by, 0), 1);
    EXPECT_EQ(element->pendingJobs, 1u);
    ASSERT_TRUE(pump([&] { return element->pendingJobs == 0; })) << "no answer to the move";
    EXPECT_EQ(_KELD_COM_TL_JOBS(element->timelineObject)->count, 0);
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return serverLog().find("no right for user") != std::string::npos; }, 10));
}

// A cut pressed on the command bar goes to the server and is pending until
// the reply; the view settings the element stores come back in an element
// on another station.
TEST_F(RemoteElement, ACommandBarCutGoesToTheServerAndTheSettingsReachAnotherStation)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_NE(element->commandBar, nullptr);
    set(N_TIMELINE_P_SEL_START, 45);
    set(N_TIMELINE_P_SEL_END, 50);
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(element);
    ASSERT_EQ(KELD_GUI_TIMELINE_EDIT(element, 0), 1u) << "cut";
    EXPECT_EQ(element->pendingJobs, 1u);
    ASSERT_TRUE(pump([&] { return element->pendingJobs == 0; })) << "no reply";
    EXPECT_EQ(spans(element->timelineObject), (std::vector<std::pair<uint32_t, uint32_t>>{{40, 45}, {50, 60}}));

    const int16_t zoom = 3;
    N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_ZOOM, &zoom, 0);
    set(N_TIMELINE_P_SEL_COLLAPSE, 120);
    KELD_GUI_TIMELINE_MARKER_HANDLE(element, 0);   // a marker at the locator
    set(N_TIMELINE_P_SEL_COLLAPSE, 30);
    ASSERT_EQ(element->markerCount, 1u);
    ASSERT_EQ(KELD_GUI_TIMELINE_SAVE_SETTINGS(element), 1);

    CLS_CLIENT *second = station("Administrator", adminPassword());
    ASSERT_NE(second, nullptr);
    CPWIND *window2 = tlew::TEST_TIMELINE_WINDOW(660, 360);
    ASSERT_NE(window2, nullptr);
    as(second);
    KELD_GUI_TIMELINE_ELEMENT *there = KELD_GUI_TIMELINE_ELEMENT_ADD(window2, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
    ASSERT_NE(there, nullptr);
    ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(there, kTl, 0), 1);
    as(nullptr);
    const bool loaded = pump([&] {
        uint8_t *data = nullptr;
        uint32_t length = 0;
        const bool stored = KELD_COM_TL_USER_DATA_GET(there->timelineObject, &data, &length) == 1 && length == 108 + 12 + 16;
        MEM_DISPOSE_PTR(&data);
        return stored && spans(there->timelineObject).size() == 2;
    });
    EXPECT_TRUE(loaded) << "the other station never saw the settings";
    if (loaded) {
        EXPECT_EQ(KELD_GUI_TIMELINE_LOAD_SETTINGS(there), 1);
        EXPECT_EQ(there->control->zoom, 3);
        EXPECT_EQ(tlew::framesOf(there->control->locator), 30u);
        ASSERT_EQ(there->markerCount, 1u);
        EXPECT_EQ(tlew::framesOf(there->markers[0]), 120u);
    }
    KELD_GUI_TIMELINE_ELEMENT_REMOVE(&there);
    CP_WIND_KILL(window2);
}

// A slip by the mouse reaches the server: the content keeps its place on
// the timeline and shows its source from 10 frames earlier.
TEST_F(RemoteElement, ASlipKeepsTheContentInPlace)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    using namespace tlw;
    World::put(kTLTM, 1002, {R(kOffset, 20.0f)}, gKELDACM_CLIENT);
    World::put(kTLTC, 2, {W(kTLTR, kTrack), W(kTLTM, 1002), F(kOffset, 100), F(kDuration, 30), R(kRate, 1.0f),
                          F(kSize, 100)},
               gKELDACM_CLIENT);
    ContentData c{};
    const auto offset = [&] {
        return KELD_COM_TL_CONTENT_GET_DATA(element->timelineObject, kTrack, 2, &c) == 1 ? c.sourceOffset : -1.0f;
    };
    ASSERT_TRUE(pump([&] { return offset() == 20.0f; })) << "the content never arrived";
    N_TIMELINE_CLICK_INFO drag{};
    drag.view = element->control->paneWindow->view;
    drag.rect = CP_RECT{0, 100, 40, 200};
    drag.visibleEnd = tlew::at(200);   // 2 frames a pixel
    drag.time = tlew::at(115);
    drag.h = 150;
    for (const auto &[kind, h] : {std::pair{PLAT_EV_MOUSE_DOWN, 150}, {PLAT_EV_MOUSE_MOVE, 145}, {PLAT_EV_MOUSE_UP, 145}}) {
        CP_POINT local{20, int16_t(h)}, global{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(static_cast<CPVIEW *>(drag.view), &local, &global);
        PLAT_HL_MOUSE(kind, global.v, global.h, 1, 0);
    }
    ASSERT_EQ(_KELD_GUI_TIMELINE_HANDLE_SLIP(element, kTrack, &drag), N_TIMELINE_A_TAKEN);
    EXPECT_EQ(element->pendingJobs, 1u);
    ASSERT_TRUE(pump([&] { return element->pendingJobs == 0 && offset() == 10.0f; })) << "the slip was not seen";
    EXPECT_EQ(tlew::framesOf(c.start), 100u);
    EXPECT_EQ(tlew::framesOf(c.end), 130u);
}

// The enable button: an administrator's change is stored and reaches a
// second station, clicked once that station has read the track (its
// component may still be loading); a guest's is refused by the server, and the button goes
// back with a beep.
TEST_F(RemoteElement, TheEnableButtonHearsTheServer)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    CLS_CLIENT *second = station("Administrator", adminPassword());
    ASSERT_NE(second, nullptr);
    as(second);
    other = KELD_COM_TL_OPEN(kTl, KELD_GUI_TIMELINE_UNDO_DEPTH, 0, nullptr, 0);
    as(nullptr);
    ASSERT_TRUE(pump([&] { return flagsOf(other) == 1; })) << "the second station never loaded";
    ASSERT_NE(track(), nullptr);
    const int32_t beeps = PLAT_HL_BEEPS();
    // Requests an earlier test left unanswered in this process stay counted.
    const uint32_t waiting = _KELD_COM_TL_TRACK_FLAGS_WAITING();
    clickEnable();
    EXPECT_EQ(track()->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED, 0u) << "shown at once";
    EXPECT_TRUE(pump([&] { return flagsOf(other) == 0 && _KELD_COM_TL_TRACK_FLAGS_WAITING() == waiting; }))
        << "the other station never saw it, or the answer never came: other " << flagsOf(other) << ", here "
        << flagsOf(element->timelineObject) << ", waiting " << _KELD_COM_TL_TRACK_FLAGS_WAITING() << " of " << waiting
        << ", contents " << contentsIn(other) << "\n" << TEST_FILED_MESSAGES();
    EXPECT_EQ(track()->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps) << TEST_FILED_MESSAGES();
}

TEST_F(RemoteElement, AGuestsEnableChangeIsPutBack)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_NE(track(), nullptr);
    ASSERT_EQ(track()->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED, 1u);
    const int32_t beeps = PLAT_HL_BEEPS();
    // Requests an earlier test left unanswered in this process stay counted.
    const uint32_t waiting = _KELD_COM_TL_TRACK_FLAGS_WAITING();
    clickEnable();
    EXPECT_EQ(track()->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED, 0u);
    ASSERT_TRUE(pump([&] { return _KELD_COM_TL_TRACK_FLAGS_WAITING() == waiting; })) << "no answer heard";
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps + 1) << "the refusal's beep";
    EXPECT_EQ(track()->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED, 1u) << "put back";
    EXPECT_EQ(flagsOf(element->timelineObject), 1u) << "the server kept it";
}

// A drag of a content by the mouse through the program's event loop: with
// the magnet on it snaps to touch the content after it, and the server
// moves it there.
TEST_F(RemoteElement, AMouseDragSnapsAndTheServerMovesTheContent)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    using namespace tlw;
    World::put(kTLTM, 1002, {R(kOffset, 0.0f)}, gKELDACM_CLIENT);
    World::put(kTLTC, 2, {W(kTLTR, kTrack), W(kTLTM, 1002), F(kOffset, 80), F(kDuration, 20), R(kRate, 1.0f)},
               gKELDACM_CLIENT);
    ASSERT_TRUE(pump([&] { return spans(element->timelineObject).size() == 2; })) << "the second content never arrived";
    N_TIMELINE *tl = element->control;
    const uint32_t tool = N_TIMELINE_TOOL_DRAG;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_TOOL, &tool, 0), 1);
    const int16_t zoom = KELD_GUI_TIMELINE_ZOOM_MIN;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, N_TIMELINE_P_ZOOM, &zoom, 1), 1);
    const uint8_t on = 1;
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_MAGNETISM, &on), 1);
    ASSERT_GT(element->magnetThreshold, 10u) << "a hundred pixels are many frames";
    const auto run = [] { PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(1); }, 200); };
    run();
    const auto at = [&](uint32_t frame) {
        int16_t x = 0;
        const CPT t = tlew::at(frame);
        EXPECT_EQ(N_TIMELINE_TIME_TO_X(tl, &t, &x), 0);
        const CP_POINT local{int16_t(tl->rv.rowsRect.top + tl->trackHeight / 2), int16_t(tl->rv.rowsRect.left + x)};
        CP_POINT global{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(tl->paneWindow->view, &local, &global);
        return global;
    };
    // From frame 50 of [40, 60) to about frame 58: its end 8 frames short of 80.
    const CP_POINT from = at(50), to = at(58);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, from.v, from.h, 1, 0);
    for (int16_t h = int16_t(from.h + 4); h < to.h; h = int16_t(h + 4)) PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, from.v, h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, to.v, to.h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, to.v, to.h, 1, 0);
    run();
    EXPECT_TRUE(pump([&] {
        return element->pendingJobs == 0 &&
               spans(element->timelineObject) == std::vector<std::pair<uint32_t, uint32_t>>{{60, 80}, {80, 100}};
    })) << "the drag was not snapped onto the server";
    EXPECT_EQ(element->dragging, 0);
    EXPECT_EQ(tlew::framesOf(tl->locator), 60u);
}
