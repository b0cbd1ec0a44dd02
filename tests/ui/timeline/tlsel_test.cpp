// The timeline element's selections, boundaries, magnet, markers and edit
// commands on a timeline of the local world, the timeline module played
// by the test: boundaries and the magnet as tables, the edit commands by
// the requests they send.
#include <algorithm>

#include "tl_element_world.h"

using namespace tlew;

namespace {

// Track V1: c1 [10, 20) and c2 [20, 30) back to back, c3 [50, 60) in group
// 7 with c5; V2: c4 [35, 40); A1: c5 [50, 60). The timeline ends at 250.
constexpr uint32_t kEnd = 250;

struct Selection : ElementWorld {
    void SetUp() override
    {
        ElementWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(fiveContents());
        sRequests.clear();
    }
    void select(std::initializer_list<std::pair<uint32_t, uint32_t>> contents)
    {
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
        for (const auto &[id, track] : contents) ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, id, track, 1), 1);
    }
    std::vector<uint32_t> selected() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < element->selectedCount; i++) out.push_back(element->selected[i].contentId);
        return out;
    }
};

}  // namespace

// Previous and next boundary: inside a content or at its end the content's
// start; nothing before 0, nothing after the end time; back to back with T
// in the later one its start; modes choose the tracks; skipped contents
// are passed over.
TEST_F(Selection, BoundariesBeforeAndAfterATime)
{
    struct Case {
        uint32_t t, mode, track;
        std::vector<uint32_t> skip, selectedTracks;
        uint32_t previous, next;
        int32_t foundPrevious, foundNext;
    };
    const uint32_t B3 = KELD_GUI_TIMELINE_B_TRACK;
    const std::vector<Case> cases = {
        {15, B3, kV1, {}, {}, 10, 20, 1, 1},         // inside c1
        {20, B3, kV1, {}, {}, 10, 30, 1, 1},         // at c1's end: its start
        {25, B3, kV1, {}, {}, 20, 30, 1, 1},         // in c2, right after c1: c2's start
        {5, B3, kV1, {}, {}, 0, 10, 0, 1},           // nothing before
        {0, B3, kV1, {}, {}, 0, 10, 0, 1},
        {40, B3, kV1, {}, {}, 30, 50, 1, 1},         // in a gap
        {70, B3, kV1, {}, {}, 60, kEnd, 1, 0},       // nothing after
        {25, B3, kV1, {c2}, {}, 20, 50, 1, 1},       // c2 passed over: c1's end, c3's start
        {55, B3, kV1, {c3, c2}, {}, 20, kEnd, 1, 0},
        {33, KELD_GUI_TIMELINE_B_ALL, 0, {}, {}, 30, 35, 1, 1},
        {45, KELD_GUI_TIMELINE_B_SELECTED_TRACKS, 0, {}, {kV2}, 40, kEnd, 1, 0},
        {45, KELD_GUI_TIMELINE_B_SELECTED_TRACKS, 0, {}, {kV2, kA1}, 40, 50, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.t << " mode " << c.mode);
        selectTracks(c.selectedTracks);
        const CPT t = at(c.t);
        CPT previous = at(999), next{};
        EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(element, &t, c.mode, &previous, c.track, c.skip.data(),
                                                                   uint32_t(c.skip.size())),
                  c.foundPrevious);
        EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_GET_NEXT_BOUNDERY(element, &t, c.mode, &next, c.track, c.skip.data(),
                                                               uint32_t(c.skip.size())),
                  c.foundNext);
        EXPECT_EQ(framesOf(previous), c.previous);
        EXPECT_EQ(framesOf(next), c.next);
    }
    // Mode 2 takes the tracks of the selected contents.
    select({{c4, kV2}});
    const CPT t = at(45);
    CPT previous{};
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_GET_PREVIOUS_BOUNDERY(element, &t, KELD_GUI_TIMELINE_B_SELECTED_CONTENTS,
                                                               &previous, 0, nullptr, 0),
              1);
    EXPECT_EQ(framesOf(previous), 40u);
    // The end of the material: the last edge of all tracks.
    EXPECT_EQ(framesOf(_KELD_GUI_TIMELINE_MATERIAL_END(element)), 60u);
}

// The magnet: the distance from the selection's start (end) on each of its
// tracks to the previous (next) boundary, the smallest; an occupied point
// gives distance 0 and failure.
TEST_F(Selection, TheMagnetFindsTheNearestEdgeOrFailsOnAnOccupiedPoint)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> selection;
        bool toNext;
        uint32_t offset;
        uint8_t subtract, oneFrame;
        int32_t ok;
        uint32_t distance;
    };
    const std::vector<Case> cases = {
        {{{c3, kV1}}, false, 0, 0, 1, 1, 20},            // 50 back to c2's end at 30
        {{{c2, kV1}}, false, 0, 0, 1, 0, 0},             // the frame before c2 is c1's
        {{{c2, kV1}}, false, 0, 0, 0, 1, 10},            // without it: c1's start
        {{{c2, kV1}}, true, 0, 0, 0, 1, 20},             // 30 on to c3 at 50
        {{{c1, kV1}}, true, 0, 0, 0, 0, 0},              // c1 ends where c2 lies
        {{{c3, kV1}, {c4, kV2}}, false, 0, 0, 1, 1, 20}, // V1 20, V2 35
        {{{c3, kV1}, {c4, kV2}}, true, 0, 0, 0, 1, 190}, // V1 250-60, V2 250-40
        {{{c3, kV1}}, false, 15, 1, 1, 1, 5},            // moved back to 35: 5 after c2
        {{{c3, kV1}}, false, 25, 1, 1, 0, 0},            // moved back to 25: on c2
        {{{c4, kV2}}, true, 5, 0, 0, 1, kEnd - 45},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
        std::vector<uint32_t> skip;
        for (const auto &[id, track] : c.selection) {
            ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, id, track, 1), 1);
            skip.push_back(id);
        }
        CPD offset{};
        CPD_MAKE_FROM_FRAMES(&offset, c.offset);
        uint32_t distance = 12345;
        const int32_t ok =
            c.toNext ? _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_NEXT(element, &offset, c.subtract, &distance, skip.data(),
                                                                    uint32_t(skip.size()))
                     : _KELD_GUI_TIMELINE_CONTENT_MAGNETIZE_TO_PREVIOUS(element, &offset, c.subtract, &distance,
                                                                        skip.data(), uint32_t(skip.size()), c.oneFrame);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(distance, c.distance);
    }
}

// Markers stay sorted and unique; deleting where there is none fails;
// previous and next are strict.
TEST_F(Selection, MarkersAreSortedAndUnique)
{
    for (uint32_t f : {30u, 10u, 30u, 20u}) {
        const CPT t = at(f);
        EXPECT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &t), 1);
    }
    ASSERT_EQ(element->markerCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>({framesOf(element->markers[0]), framesOf(element->markers[1]),
                                     framesOf(element->markers[2])}),
              (std::vector<uint32_t>{10, 20, 30}));
    const CPT none = at(25), twenty = at(20);
    EXPECT_EQ(_KELD_GUI_TIMELINE_MARKER_DELETE(element, &none), 0);
    CPT found{};
    ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_FIND_PREVIOUS(element, &twenty, &found), 1);
    EXPECT_EQ(framesOf(found), 10u);
    ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_FIND_NEXT(element, &twenty, &found), 1);
    EXPECT_EQ(framesOf(found), 30u);
    EXPECT_EQ(_KELD_GUI_TIMELINE_MARKER_DELETE(element, &twenty), 1);
    EXPECT_EQ(element->markerCount, 2u);
    const CPT last = at(30), first = at(10);
    EXPECT_EQ(_KELD_GUI_TIMELINE_MARKER_FIND_NEXT(element, &last, &found), 0);
    EXPECT_EQ(_KELD_GUI_TIMELINE_MARKER_FIND_PREVIOUS(element, &first, &found), 0);
}

// Selecting: without the add flag the selection becomes that content;
// with it an entry is appended once; a group comes whole; the span and
// the tracks of the selection; a split's track at a content's very end.
TEST_F(Selection, ContentAndTrackSelection)
{
    select({{c1, kV1}, {c4, kV2}});
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c4, kV2, 1), 1);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{c1, c4}));
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c2, kV1, 0), 1);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{c2}));
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, 0, 0, 0), 1);
    EXPECT_TRUE(selected().empty());

    const CPT from = at(52), to = at(53);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT_BY_RANGE(element, kV1, &from, &to, 1), 1);
    std::vector<uint32_t> group = selected();
    std::sort(group.begin(), group.end());
    EXPECT_EQ(group, (std::vector<uint32_t>{c3, c5})) << "the group came whole";
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_DESELECT(element, c3), 1);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_DESELECT(element, c3), 0);

    select({{c2, kV1}, {c4, kV2}, {c1, kV1}});
    CPT s{}, e{};
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(element, 0, &s, &e), 1);
    EXPECT_EQ(std::make_pair(framesOf(s), framesOf(e)), std::make_pair(10u, 40u));
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(element, kV1, &s, &e), 1);
    EXPECT_EQ(std::make_pair(framesOf(s), framesOf(e)), std::make_pair(10u, 30u));
    uint32_t *ids = nullptr, count = 0;
    ASSERT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_WITH_CONTENT_SELECTION(element, &ids, &count, nullptr), 1);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{kV1, kV2}));
    MEM_DISPOSE_PTR(&ids);
    const CPT end = at(30);
    ASSERT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_WITH_CONTENT_SELECTION(element, &ids, &count, &end), 1);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{kV1})) << "c2's very end";
    MEM_DISPOSE_PTR(&ids);

    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_GET_SELECTION_TIME(element, 0, &s, &e), 0);
    // Select all: every content, the time selection a point at the locator.
    setTime(N_TIMELINE_P_LOCATOR, 12);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT_ALL(element), 1);
    EXPECT_EQ(selected().size(), 5u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_START)), 12u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_END)), 12u);

    // Tracks: selected ones in display order, flavours, names, edit validity.
    selectTracks({kV2, kA1});
    ASSERT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_SELECTED(element, &ids, &count), 1);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{kV2, kA1}));
    MEM_DISPOSE_PTR(&ids);
    uint32_t channels = 0;
    EXPECT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(element, kA1, &channels), KELD_GUI_TIMELINE_AUDIO);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_BY_DEST_COMPONENT_NAME(element, reinterpret_cast<const uint8_t *>("\x07" "VIDEO 2")),
              kV2);
    EXPECT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_BY_DEST_COMPONENT_NAME(element, reinterpret_cast<const uint8_t *>("\x05" "Nope!")),
              0u);
    _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kA1)->displayBits = KELD_GUI_TIMELINE_SHOW_PAN | KELD_GUI_TIMELINE_SHOW_VOLUME;
    ASSERT_EQ(_KELD_GUI_TIMELINE_TRACKS_GET_SELECTED_BY_TRACK_MODIFIER(element, KELD_GUI_TIMELINE_SHOW_VOLUME, &ids, &count), 1);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{kCompA1}));
    MEM_DISPOSE_PTR(&ids);
    selection(36, 36);
    EXPECT_EQ(_KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(element, 0), 1) << "a point on c4";
    EXPECT_EQ(_KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(element, 1), 0) << "a range is needed";
    selection(41, 45);
    EXPECT_EQ(_KELD_GUI_TIMELINE_VALID_SELECTION_FOR_EDIT(element, 1), 0) << "nothing there";
}

// Range edits on the selected tracks and content edits of the selected
// contents: kind, ripple (kinds 1 and 3 only), the clipboard flag (1 and
// 2), tracks, range and span as the timeline module reads them.
TEST_F(Selection, EditsSendTheirKindsRippleAndClipboardFlag)
{
    struct Case {
        bool range;        // the time-range edit, else the content edit
        uint32_t kind;
        uint8_t ripple;
        uint8_t sentRipple, clipboard;
    };
    const std::vector<Case> cases = {
        {true, KELD_GUI_TIMELINE_CUT, 0, 0, 1},    {true, KELD_GUI_TIMELINE_CUT, 1, 1, 1},
        {true, KELD_GUI_TIMELINE_COPY, 1, 0, 1},   {true, KELD_GUI_TIMELINE_DELETE, 1, 1, 0},
        {true, KELD_GUI_TIMELINE_SPLIT, 1, 0, 0},  {false, KELD_GUI_TIMELINE_CUT, 1, 1, 1},
        {false, KELD_GUI_TIMELINE_COPY, 1, 0, 1},  {false, KELD_GUI_TIMELINE_DELETE, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.range ? "range" : "content") << " kind " << c.kind << " ripple "
                                        << int(c.ripple));
        sRequests.clear();
        if (c.range) {
            selectTracks({kV1});
            selection(12, 25);
            ASSERT_EQ(_KELD_GUI_TIMELINE_TRACKS_EDIT(element, c.kind, c.ripple), 1);
            const auto edits = sent(KELD_COM_TL_REQ_TRACK_EDIT);
            ASSERT_EQ(edits.size(), 1u);
            const auto r = edits[0]->fixed(KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL);
            EXPECT_EQ(r.editType, c.kind);
            EXPECT_EQ(r.ripple, c.sentRipple);
            EXPECT_EQ(r.clipboardKind, c.clipboard);
            EXPECT_EQ(std::make_pair(framesOf(r.rangeStart), framesOf(r.rangeEnd)), std::make_pair(12u, 25u));
            EXPECT_EQ(edits[0]->ids(sizeof r, r.count), (std::vector<uint32_t>{kV1}));
            EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_END)), 12u) << "a point at the former start";
            EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 12u);
        } else {
            select({{c2, kV1}, {c4, kV2}});
            ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_EDIT(element, c.kind, c.ripple), 1);
            const auto edits = sent(KELD_COM_TL_REQ_CONTENT_EDIT);
            ASSERT_EQ(edits.size(), 1u);
            const auto r = edits[0]->fixed(KELD_COM_TL_CONTENT_EDIT_DATA_SWIXEL);
            EXPECT_EQ(r.editType, c.kind);
            EXPECT_EQ(r.ripple, c.sentRipple);
            EXPECT_EQ(r.clipboardKind, c.clipboard);
            EXPECT_EQ(CPD_TO_FRAMES(&r.value), 20u) << "the span 20 .. 40";
            EXPECT_EQ(edits[0]->ids(sizeof r, r.count), (std::vector<uint32_t>{c2, c4}));
        }
    }
    EXPECT_EQ(element->pendingJobs, cases.size());
}

// A content split is a track split at the locator on the tracks where a
// selected content lies there, its very end included; none there fails.
TEST_F(Selection, AContentSplitSplitsItsTracksAtTheLocator)
{
    select({{c2, kV1}, {c4, kV2}});
    setTime(N_TIMELINE_P_LOCATOR, 30);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_EDIT(element, KELD_GUI_TIMELINE_SPLIT, 1), 1);
    const auto edits = sent(KELD_COM_TL_REQ_TRACK_EDIT);
    ASSERT_EQ(edits.size(), 1u);
    const auto r = edits[0]->fixed(KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL);
    EXPECT_EQ(r.editType, KELD_GUI_TIMELINE_SPLIT);
    EXPECT_EQ(r.ripple, 0);
    EXPECT_EQ(std::make_pair(framesOf(r.rangeStart), framesOf(r.rangeEnd)), std::make_pair(30u, 30u));
    EXPECT_EQ(edits[0]->ids(sizeof r, r.count), (std::vector<uint32_t>{kV1}));
    EXPECT_EQ(_KELD_COM_TL_JOBS(object())->list.back()->undoData, nullptr) << "a split has no undo blocks";

    sRequests.clear();
    setTime(N_TIMELINE_P_LOCATOR, 45);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_EDIT(element, KELD_GUI_TIMELINE_SPLIT, 0), 0);
    EXPECT_TRUE(sRequests.empty());
}

// Paste: 'TCFD' (or else 'TCFE') at the locator; the locator moves on by
// the pasted duration; with neither flavour nothing is sent. A move sends
// the selected contents with the offset and direction.
TEST_F(Selection, PasteAtTheLocatorAndMove)
{
    setTime(N_TIMELINE_P_LOCATOR, 70);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CLIPBOARD_ADD(element), 0);
    EXPECT_TRUE(sRequests.empty());
    EXPECT_EQ(element->pendingJobs, 0u);

    Bytes block(KELD_COM_TL_CLIP_HEADER_SIZE, 0);
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, 40);
    CPD_SWIXEL(&d);
    std::memcpy(block.data() + KELD_COM_TL_CLIP_DURATION_AT, &d, sizeof d);
    block[KELD_COM_TL_CLIP_HAS_DURATION_AT] = 1;
    ASSERT_EQ(CP_CLIP_SET(block.data(), uint32_t(block.size()), KELD_COM_TL_CLIP_FLAVOUR), 1);
    select({{c1, kV1}});
    ASSERT_EQ(_KELD_GUI_TIMELINE_CLIPBOARD_ADD(element), 1);
    const auto pastes = sent(KELD_COM_TL_REQ_PASTE);
    ASSERT_EQ(pastes.size(), 1u);
    const auto p = pastes[0]->fixed(KELD_COM_TL_PASTE_DATA_SWIXEL);
    EXPECT_EQ(CPD_TO_FRAMES(&p.position), 70u);
    EXPECT_EQ(p.size, block.size());
    EXPECT_EQ(Bytes(pastes[0]->data.begin() + sizeof p, pastes[0]->data.end()), block);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 110u);
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_END)), 110u);
    EXPECT_EQ(element->selectedCount, 0u);
    EXPECT_EQ(heardMessages(), (std::vector<uint32_t>{KELD_GUI_WM_TL_LOCATOR}));
    const auto *before = static_cast<const KELD_GUI_TIMELINE_UNDO_DATA *>(_KELD_COM_TL_JOBS(object())->list.back()->undoData);
    const auto *after = static_cast<const KELD_GUI_TIMELINE_UNDO_DATA *>(_KELD_COM_TL_JOBS(object())->list.back()->redoData);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(std::make_pair(framesOf(before->locator), framesOf(after->locator)), std::make_pair(70u, 110u));

    sRequests.clear();
    select({{c3, kV1}, {c4, kV2}});
    CPD by{};
    CPD_MAKE_FROM_FRAMES(&by, 5);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(element, &by, 1), 1);
    const auto moves = sent(KELD_COM_TL_REQ_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    const auto m = moves[0]->fixed(KELD_COM_TL_MOVE_DATA_SWIXEL);
    EXPECT_EQ(CPD_TO_FRAMES(&m.amount), 5u);
    EXPECT_EQ(m.earlier, 1);
    EXPECT_EQ(moves[0]->ids(sizeof m, m.count), (std::vector<uint32_t>{c3, c4}));
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
    EXPECT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECTION_MOVE(element, &by, 0), 0) << "nothing selected";
}
