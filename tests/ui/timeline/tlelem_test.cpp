// The timeline element on a timeline of the local world, the timeline
// module played by the test: its life, the timeline object's events, the
// locator and selection operations, and the job bookkeeping (undo blocks,
// the pending count, one redraw at the last completion, undo and redo
// restoring the view).
#include <algorithm>

#include "app/sysmess.h"
#include "render/prxitems.h"
#include "tl_element_world.h"

using namespace tlew;

namespace {

struct Element : ElementWorld {
    static inline std::vector<uint32_t> sSystemMessages;
    static inline uint32_t sTrackDraws;

    void SetUp() override
    {
        ElementWorld::SetUp();
        sSystemMessages.clear();
        sTrackDraws = 0;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, systemMessage, 0, 0, 0, 0, 0);
    }
    static int32_t systemMessage(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
        sSystemMessages.push_back(
            CORE_GET_BE32(static_cast<const uint8_t *>(data) + offsetof(KELDACM_SYS_MESS, messageId)));
        return 1;
    }
    // The control's messages to the element, counting the track drawings.
    static uint32_t counting(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                             uintptr_t a5, uintptr_t a6, uint32_t ownerData)
    {
        if (code == N_TIMELINE_M_DRAW_TRACK) sTrackDraws++;
        return _KELD_GUI_TIMELINE_MESSAGE_HOOK(tl, code, a1, a2, a3, a4, a5, a6, ownerData);
    }
    CPD frames(uint32_t n)
    {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, n);
        return d;
    }
};

}  // namespace

// Added newest first with its pane and control set up; SELECT_ID 0 closes
// the timeline and keeps the element; removing clears the caller's pointer.
TEST_F(Element, LifeAndSetUp)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const CP_RECT other{0, 0, 8, 8};
    CP_ELEMENT_ADD(window, CP_ELEMENT_T_PLAIN, 2, &other, 0, nullptr, nullptr);
    KELD_GUI_TIMELINE_ELEMENT *second = KELD_GUI_TIMELINE_ELEMENT_ADD(window, 2, nullptr, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gKELD_GUI_TIMELINE_ELEMENTS, second) << "newest first";
    EXPECT_EQ(reinterpret_cast<KELD_GUI_TIMELINE_ELEMENT *>(second->links.next), element);
    EXPECT_EQ(second->control, nullptr) << "without option 1 no control";
    KELD_GUI_TIMELINE_ELEMENT_REMOVE(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(gKELD_GUI_TIMELINE_ELEMENTS, element);

    N_TIMELINE *tl = element->control;
    int16_t zoomMin = 0, heightMax = 0;
    uint32_t slider = 0, base = 0;
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_ZOOM_MIN, &zoomMin);
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_HEIGHT_MAX, &heightMax);
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_SLIDER_MODE, &slider);
    N_TIMELINE_GET_PROPERTY(tl, N_TIMELINE_P_BASE_FRAMES, &base);
    EXPECT_EQ(zoomMin, -7);
    EXPECT_EQ(heightMax, 4);
    EXPECT_EQ(slider, 1u);
    EXPECT_EQ(base, 15000u);
    EXPECT_EQ(tl->flags, KELD_GUI_TIMELINE_CONTROL_FLAGS);
    EXPECT_EQ(tl->stepDivisor, 16);
    EXPECT_EQ(tl->locatorColour[0], 0xFFFF);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_RANGE_END)), 250u) << "the timeline's duration once read";
    EXPECT_EQ(element->heightLevel, 2);
    EXPECT_EQ(tl->trackHeight, 63);
    EXPECT_EQ(_KELD_PROXY_COUNT(), 1u);
    EXPECT_EQ(element->arrowStep, 1u);
    EXPECT_EQ(element->markIn.hours, 0xFF) << "mark in not set";

    ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, 0, 0), 1);
    EXPECT_EQ(element->timelineObject, 0u);
    EXPECT_EQ(_KELD_COM_TL_OBJECT_COUNT(), 0u);
    EXPECT_EQ(_KELD_PROXY_COUNT(), 0u);
    EXPECT_EQ(tl->trackCount, 0) << "the closed timeline's tracks went";
    EXPECT_EQ(gKELD_GUI_TIMELINE_ELEMENTS, element);

    ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kTimeline, 0), 1);
    settle();
    EXPECT_EQ(tl->trackCount, 4);
    ASSERT_FALSE(sHeard.empty());
    EXPECT_EQ(sHeard.back().message, KELD_GUI_WM_TL_LOADED);
    EXPECT_EQ(sHeard.back().data.p[1], element->timelineObject);
    EXPECT_EQ(_KELD_GUI_TIMELINE_OF(sHeard.back().data.p[0]), element) << "the element word";
}

// Track order: the leading run of video tracks shown in reverse, the audio
// tracks as they come; a track's flags change reaches its data.
TEST_F(Element, TrackOrderShowsVideoTracksReversed)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(shownOrder(), (std::vector<uint32_t>{kV2, kV1, kA1, kA2}));
    uint32_t ids[] = {kA1, kV1, kV2};
    uint16_t count = 3;
    ASSERT_EQ(_KELD_GUI_TIMELINE_OBJECT_HOOK(object(), KELD_COM_TL_EV_TRACK_ORDER, ids, &count,
                                             element->control->ownerData),
              KELD_COM_TL_ANSWER_GO_ON);
    // An audio track first: nothing is reversed.
    EXPECT_EQ(shownOrder(), (std::vector<uint32_t>{kA1, kV1, kV2, kA2}));
    const KELD_GUI_TIMELINE_TRACK_DATA *d = _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kA2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->info.componentId, kCompA2);
    EXPECT_EQ(d->info.number, 1002);
    uint8_t selected = 0;
    N_TIMELINE_TRACK_GET_PROPERTY(element->control, kA2, N_TIMELINE_TP_SELECTED, &selected);
    EXPECT_EQ(selected, 1) << "enabled tracks start selected";
}

// The time selection, the locator's modes (the end of the material, a
// clip frame at a rate, passing over a rate of 0) and the properties.
TEST_F(Element, SelectionLocatorAndProperties)
{
    ASSERT_NO_FATAL_FAILURE(open());
    addSource(0x7501, kClipA);
    addSource(0x7502, kClipA);
    addSource(0x7503, kClipA);
    // c1 plays clip frames 10 .. 30 from time 0, c2 20 .. 60 at rate 2 from
    // 100, c3 would play 40 from 60 but its rate is 0.
    const float ten = 10.0f, twenty = 20.0f, forty = 40.0f, two = 2.0f, zero = 0.0f;
    change(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, 0x7501, KELD_COM_F_OFFS, &ten, 4);
    change(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, 0x7502, KELD_COM_F_OFFS, &twenty, 4);
    change(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, 0x7503, KELD_COM_F_OFFS, &forty, 4);
    ASSERT_NO_FATAL_FAILURE(contents({{c1, kV1, 0x7501, 0, 20}, {c2, kV1, 0x7502, 100, 20}, {c3, kV1, 0x7503, 60, 20}}));
    change(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, c2, KELD_COM_F_RATE, &two, 4);
    change(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, c3, KELD_COM_F_RATE, &zero, 4);
    settle();

    CPT s = at(99), e = at(99);
    selection(30, 30);
    EXPECT_EQ(KELD_GUI_TIMELINE_GET_SELECTION(element, &s, &e), 0) << "a point";
    EXPECT_EQ(std::make_pair(framesOf(s), framesOf(e)), std::make_pair(30u, 30u));
    const CPT from = at(40), to = at(45);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_SELECTION(element, &from, &to), 1);
    EXPECT_EQ(KELD_GUI_TIMELINE_GET_SELECTION(element, &s, &e), 1);
    EXPECT_EQ(std::make_pair(framesOf(s), framesOf(e)), std::make_pair(40u, 45u));
    EXPECT_EQ(heardMessages(), (std::vector<uint32_t>{KELD_GUI_WM_TL_LOCATOR}));

    // Mode 1: the end of the material; mode 0: the start.
    sHeard.clear();
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_LOCATOR(element, KELD_GUI_TIMELINE_L_END, 0, nullptr), 1);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 120u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_START)), 120u);
    ASSERT_EQ(sHeard.size(), 1u);
    EXPECT_EQ(framesOf(sHeard[0].data.timeA), 120u);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_LOCATOR(element, KELD_GUI_TIMELINE_L_START, 0, nullptr), 1);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 0u);

    // Mode 5: clip frame 10 plays only at time 0 (c1 from its offset 10):
    // neither search finds a time after the locator or after 0.
    selectTracks({kV1});
    const CPD ten_ = frames(10), forty_ = frames(40);
    EXPECT_EQ(KELD_GUI_TIMELINE_SET_LOCATOR(element, KELD_GUI_TIMELINE_L_CLIP_FRAME, kClipA, &ten_), 0);
    // Frame 40 at rate 2 in c2: 100 + (40 - 20) / 2; c3 (rate 0) is passed over.
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_LOCATOR(element, KELD_GUI_TIMELINE_L_CLIP_FRAME, kClipA, &forty_), 1);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 110u);
    // After the locator nothing more: the search starts again from 0.
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_LOCATOR(element, KELD_GUI_TIMELINE_L_CLIP_FRAME, kClipA, &forty_), 1);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 110u);
    selectTracks({kA1});
    EXPECT_EQ(KELD_GUI_TIMELINE_SET_LOCATOR(element, KELD_GUI_TIMELINE_L_CLIP_FRAME, kClipA, &forty_), 0)
        << "no selected video track";

    // Zoom steps through the control; fit shows the material (120 frames)
    // at the first level whose view holds it, the lowest rows, from 0.
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_ZOOM(element, KELD_GUI_TIMELINE_Z_IN), 1);
    EXPECT_EQ(element->control->zoom, 1);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_ZOOM(element, KELD_GUI_TIMELINE_Z_HIGHER), 1);
    EXPECT_EQ(element->heightLevel, 3);
    setTime(N_TIMELINE_P_VISIBLE_START, 50);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_ZOOM(element, KELD_GUI_TIMELINE_Z_FIT), 1);
    EXPECT_EQ(element->control->zoom, -6) << "15000 >> 6 frames hold 120";
    EXPECT_EQ(element->heightLevel, 4);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_VISIBLE_START)), 0u);

    // Properties: marks, the object, refused numbers.
    const CPT in = at(5), out = at(9);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_MARK_IN, &in), 1);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_MARK_OUT, &out), 1);
    CPT got{};
    uint32_t id = 0;
    ASSERT_EQ(KELD_GUI_TIMELINE_GET_PROPERTY(element, KELD_GUI_TIMELINE_P_MARK_IN, &got), 1);
    EXPECT_EQ(framesOf(got), 5u);
    ASSERT_EQ(KELD_GUI_TIMELINE_GET_PROPERTY(element, KELD_GUI_TIMELINE_P_OBJECT, &id), 1);
    EXPECT_EQ(id, object());
    EXPECT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_OBJECT, &id), 0);
    EXPECT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, 11, &id), 0);
    EXPECT_EQ(KELD_GUI_TIMELINE_GET_PROPERTY(element, KELD_GUI_TIMELINE_P_TOOL, &id), 0);
    // The tool steps 1, 2, 3, 1 for any other value.
    const uint32_t set = 3, step = 0;
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_TOOL, &set), 1);
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_TOOL, &step), 1);
    EXPECT_EQ(element->control->toolMode, N_TIMELINE_TOOL_SELECT);
    // The command bar's buttons: cut is off with nothing selected; out of range presses nothing.
    EXPECT_EQ(KELD_GUI_TIMELINE_EDIT(element, 0), 0);
    EXPECT_EQ(KELD_GUI_TIMELINE_EDIT(element, 10), 0);
    EXPECT_EQ(KELD_GUI_TIMELINE_MARKER_HANDLE(element, 4), 0);

    // The content at the locator, on the first track that has one.
    setTime(N_TIMELINE_P_LOCATOR, 105);
    ContentData *found = nullptr;
    uint16_t count = 0;
    CPT locator{};
    ASSERT_EQ(KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(element, 0, 0, &found, &count, &locator), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0].contentId, c2);
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
    EXPECT_EQ(KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(element, 0, 1, &found, &count, &locator), 0)
        << "V1 is not selected";
}

// Level data: a store too large for the field sends system message 37; a
// stored one comes back as broadcast 3332.
TEST_F(Element, LevelDataStoreAndItsFailure)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const Bytes big(KELD_COM_TL_DATS_MAX + 1, 7);
    EXPECT_EQ(KELD_GUI_TIMELINE_RVP_DATA_SET(element, big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(sSystemMessages, (std::vector<uint32_t>{KELD_GUI_TIMELINE_SM_TOO_LARGE}));
    const Bytes small(64, 3);
    ASSERT_EQ(KELD_GUI_TIMELINE_RVP_DATA_SET(element, small.data(), uint32_t(small.size())), 1);
    settle();
    const std::vector<uint32_t> heard = heardMessages();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), KELD_GUI_WM_TL_OWN_CHANGE_STORED), 1);
    uint8_t *data = nullptr;
    ASSERT_EQ(KELD_GUI_TIMELINE_RVP_DATA_GET(element, &data), 1);
    EXPECT_EQ(Bytes(data, data + 64), small);
    MEM_DISPOSE_PTR(&data);
}

// Three jobs answered out of order: the count falls with each and the
// control is redrawn once, at the last; a failed job falls too and leaves
// no undo step.
TEST_F(Element, JobsCompletedOutOfOrderRedrawOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(contents({{c1, kV1, 0x7501, 50, 10}}));
    element->control->proc = counting;
    const CPD by = frames(1);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c1, kV1, 0), 1);
        ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(element, &by, 0), 1);
    }
    auto moves = sent(KELD_COM_TL_REQ_MOVE);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(element->pendingJobs, 3u);
    sTrackDraws = 0;
    for (int k : {1, 2}) {
        ASSERT_NO_FATAL_FAILURE(answer(*moves[size_t(k)], KELD_COM_TL_DONE));
        pump();
    }
    EXPECT_EQ(element->pendingJobs, 1u);
    EXPECT_EQ(sTrackDraws, 0u) << "no redraw before the last";
    ASSERT_NO_FATAL_FAILURE(answer(*moves[0], KELD_COM_TL_DONE));
    pump();
    EXPECT_EQ(element->pendingJobs, 0u);
    EXPECT_GT(sTrackDraws, 0u) << "redrawn at the last";
    EXPECT_EQ(_KELD_COM_TL_JOBS(object())->count, 3);

    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c1, kV1, 0), 1);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(element, &by, 1), 1);
    moves = sent(KELD_COM_TL_REQ_MOVE);
    ASSERT_NO_FATAL_FAILURE(answer(*moves.back(), KELD_COM_TL_REQ_MOVE + 1));
    pump();
    EXPECT_EQ(element->pendingJobs, 0u);
    EXPECT_EQ(_KELD_COM_TL_JOBS(object())->count, 3) << "the failed job left no undo step";
}

// A request that does not leave (nobody takes it, no server): the edit
// fails, nothing is counted, no undo step is left, and its blocks, handed
// back by the object meanwhile, are freed once.
TEST_F(Element, AnEditThatDoesNotLeaveFailsAndFreesItsBlocksOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(contents({{c1, kV1, 0x7501, 10, 30}}));
    sTake = false;
    selectTracks({kV1});
    selection(15, 20);
    EXPECT_EQ(_KELD_GUI_TIMELINE_TRACKS_EDIT(element, KELD_GUI_TIMELINE_CUT, 0), 0);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c1, kV1, 0), 1);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_EDIT(element, KELD_GUI_TIMELINE_DELETE, 1), 0);
    EXPECT_EQ(element->pendingJobs, 0u);
    EXPECT_EQ(_KELD_COM_TL_JOBS(object())->count, 0);
    EXPECT_EQ(element->sending[0], nullptr);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_END)), 20u) << "the selection stays";
}

// Clip add, undo and redo: each restores locator, marks, selection and
// view as they were before (undo) and after (redo) the edit, broadcasting
// locator and marks.
TEST_F(Element, UndoAndRedoRestoreTheView)
{
    ASSERT_NO_FATAL_FAILURE(open());
    selection(15, 15);
    setTime(N_TIMELINE_P_VISIBLE_START, 3);
    const uint32_t view = framesOf(time(N_TIMELINE_P_VISIBLE_START));
    const CPT in = at(100), out = at(125), placement = at(40);
    KELD_GUI_TIMELINE_CLIP clip{};
    clip.clipId = kClipA;
    clip.placement = &placement;
    clip.in = &in;
    clip.out = &out;
    clip.mode = 1;
    clip.inOut = 1;
    clip.rate = 1.0;
    ASSERT_EQ(KELD_GUI_TIMELINE_CLIP_ADD(element, clip), 1);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 65u) << "placement plus out minus in";
    EXPECT_EQ(framesOf(element->markIn), 65u);
    const auto adds = sent(KELD_COM_TL_REQ_CLIP_ADD);
    ASSERT_EQ(adds.size(), 1u);
    const auto a = adds[0]->fixed(KELD_COM_TL_CLIP_ADD_DATA_SWIXEL);
    EXPECT_EQ(a.clipId, kClipA);
    EXPECT_EQ(CPD_TO_FRAMES(&a.position), 40u);
    EXPECT_EQ(a.createTracks, 1);
    EXPECT_EQ(a.absoluteTimes, 1) << "the mode byte";
    EXPECT_EQ(std::make_pair(framesOf(a.in), framesOf(a.out)), std::make_pair(100u, 125u));
    ASSERT_NO_FATAL_FAILURE(answer(*adds[0], KELD_COM_TL_DONE));
    pump();
    ASSERT_EQ(element->pendingJobs, 0u);

    // Elsewhere now; the undo brings back the state before the add.
    selection(200, 210);
    setTime(N_TIMELINE_P_VISIBLE_START, 150);
    sHeard.clear();
    ASSERT_EQ(KELD_GUI_TIMELINE_UNDO_REDO(element, 0), 1);
    EXPECT_EQ(element->pendingJobs, 1u);
    ASSERT_NO_FATAL_FAILURE(answer(*sent(KELD_COM_TL_REQ_UNDO).back(), KELD_COM_TL_DONE));
    pump();
    EXPECT_EQ(element->pendingJobs, 0u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 15u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_START)), 15u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_END)), 15u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_VISIBLE_START)), view);
    EXPECT_NE(view, 150u);
    EXPECT_EQ(element->markIn.hours, 0xFF) << "mark in not set before the add";
    EXPECT_EQ(heardMessages(), (std::vector<uint32_t>{KELD_GUI_WM_TL_LOCATOR, KELD_GUI_WM_TL_MARKS}));

    sHeard.clear();
    ASSERT_EQ(KELD_GUI_TIMELINE_UNDO_REDO(element, 1), 1);
    ASSERT_NO_FATAL_FAILURE(answer(*sent(KELD_COM_TL_REQ_REDO).back(), KELD_COM_TL_DONE));
    pump();
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 65u);
    EXPECT_EQ(framesOf(element->markIn), 65u);
    EXPECT_EQ(heardMessages(), (std::vector<uint32_t>{KELD_GUI_WM_TL_LOCATOR, KELD_GUI_WM_TL_MARKS}));
    EXPECT_EQ(framesOf(sHeard[1].data.timeA), 65u);
}
