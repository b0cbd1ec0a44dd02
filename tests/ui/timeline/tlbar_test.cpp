// The timeline element's command bar and view settings on a timeline of
// the local world: the buttons' states as a table over the selection,
// clipboard and markers, what a press sends, the marker buttons, and the
// settings block as a python3 reader decodes it, cut to the field, read
// back and walked up to what it does not know.
#include <map>
#include <sstream>

#include "core/msgqueue.h"
#include "gui/elemvalue.h"
#include "keld_paths.h"
#include "tl_element_world.h"

namespace tlbar_tests {

using namespace tlew;

namespace {

constexpr uint32_t kBare = 0x7180;   // a timeline without tracks

struct Bar : ElementWorld {
    void SetUp() override
    {
        ElementWorld::SetUp();
        addTimeline(kBare);
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NE(element->commandBar, nullptr) << "no command bar";
        // V1: c1 [10, 20), c2 [20, 30); V2: c4 [35, 40).
        ASSERT_NO_FATAL_FAILURE(
            contents({{c1, kV1, 0x7501, 10, 10}, {c2, kV1, 0x7502, 20, 10}, {c4, kV2, 0x7504, 35, 5}}));
        sRequests.clear();
    }
    std::vector<uint16_t> enabled()
    {
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(element);
        std::vector<uint16_t> on;
        for (uint16_t i = 1; i <= KELD_GUI_TIMELINE_BAR_ITEMS; i++)
            if (i != KELD_GUI_TIMELINE_BAR_BUSY && CP_ELEMENT_GETSTATE(element->commandBar, i)) on.push_back(i);
        return on;
    }
    // As the control's messages would have it: the states refreshed, then the press.
    void press(uint16_t item)
    {
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(element);
        CP_WIND_HIT_ELEMENT(element->commandBar, item);
    }
    std::vector<uint8_t> stored()
    {
        uint8_t *data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(KELD_COM_TL_USER_DATA_GET(object(), &data, &length), 1);
        std::vector<uint8_t> out(data, data + length);
        MEM_DISPOSE_PTR(&data);
        return out;
    }
    void store(const std::vector<uint8_t> &block)
    {
        ASSERT_EQ(KELD_COM_TL_USER_DATA_SET(object(), block.data(), uint32_t(block.size())), 1);
        settle();
    }
    // The block as the python3 reader sees it: "place" -> "tag values".
    static std::map<std::string, std::string> decoded(const std::vector<uint8_t> &block)
    {
        return TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/ui/timeline/tlkgt_decode.py", TEST_HEX(block)});
    }
};

// Entries as the walk reads them, for blocks the test makes.
void le(std::vector<uint8_t> &b, uint32_t v, int n)
{
    for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void entry(std::vector<uint8_t> &b, const char (&tag)[5], std::initializer_list<std::pair<uint32_t, int>> fields)
{
    le(b, CP_FOURCC(tag), 4);
    for (const auto &[v, n] : fields) le(b, v, n);
}
void timeEntry(std::vector<uint8_t> &b, const char (&tag)[5], uint32_t frames)
{
    const CPT t = at(frames);
    entry(b, tag, {{t.hours, 1}, {t.minutes, 1}, {t.seconds, 1}, {t.frames, 1}, {uint32_t(t.day), 4}});
}

using Items = std::vector<uint16_t>;

}  // namespace

// The buttons' states over R (a range meeting content on a selected track),
// C (contents selected), P (timeline clipboard data), M (a marker at the
// selection start) and S (something to split).
TEST_F(Bar, ButtonStatesFollowSelectionClipboardAndMarkers)
{
    struct Case {
        const char *what;
        uint32_t from, to;
        std::vector<uint32_t> contents;   // on V1
        uint32_t clip;                    // a flavour on the clipboard, or 0
        bool marker;                      // one at the selection start
        Items on;
    };
    const uint32_t kTCFD = KELD_COM_TL_CLIP_FLAVOUR, kTCFE = KELD_COM_TL_CLIP_FLAVOUR_EXT;
    const std::vector<Case> cases = {
        {"point in c1, c1 selected", 15, 15, {c1}, 0, false, {1, 2, 4, 6, 9, 10, 12, 13, 14}},
        {"range over c1, nothing selected", 12, 18, {}, 0, false, {4, 5, 6, 9, 10, 12, 13, 14, 15}},
        {"range and contents", 12, 18, {c2}, 0, false, {1, 2, 4, 5, 6, 10, 12, 13, 14, 15}},
        {"point on nothing", 100, 100, {}, 0, false, {10, 12, 13}},
        {"point at a content's start", 10, 10, {}, 0, false, {9, 10, 12, 13}},
        {"a range on no content", 100, 120, {}, 0, false, {10, 12, 13}},
        {"clipboard 'TCFD'", 100, 100, {}, kTCFD, false, {7, 10, 12, 13}},
        {"clipboard 'TCFE'", 100, 100, {}, kTCFE, false, {7, 10, 12, 13}},
        {"other clipboard data", 100, 100, {}, CP_FOURCC("TEXT"), false, {10, 12, 13}},
        {"a marker at the start", 100, 100, {}, 0, true, {11, 12, 13}},
        {"at time 0", 0, 0, {}, 0, false, {10, 13}},
        {"at the end time", 250, 250, {}, 0, false, {10, 12}},
    };
    selectTracks({kV1});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        _CP_CLIP_RESET();
        if (c.clip) {
            ASSERT_EQ(CP_CLIP_SET("x", 1, c.clip), 1);
        }
        _KELD_GUI_TIMELINE_MARKERS_DISPOSE(element);
        const CPT m = at(c.from);
        if (c.marker) {
            ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &m), 1);
        }
        selection(c.from, c.to);
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
        for (uint32_t id : c.contents) ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, id, kV1, 1), 1);
        EXPECT_EQ(enabled(), c.on);
    }
    // Frozen marker buttons keep their states.
    const uint8_t frozen = 1;
    ASSERT_EQ(KELD_GUI_TIMELINE_SET_PROPERTY(element, KELD_GUI_TIMELINE_P_MARKERS_FROZEN, &frozen), 1);
    const CPT m = at(100);
    ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &m), 1);
    const Items on = enabled();
    EXPECT_NE(std::find(on.begin(), on.end(), 10), on.end());
    EXPECT_EQ(std::find(on.begin(), on.end(), 11), on.end());
}

// A press sends the edit its state asks for: cut and delete the contents at
// a point, the range when there is one (contents selected or not), split
// the track at a point without contents, the contents with them.
TEST_F(Bar, PressesSendTheRangeOrTheContentEdit)
{
    struct Case {
        const char *what;
        uint16_t item;
        uint32_t from, to;
        std::vector<uint32_t> contents;
        uint32_t request;
    };
    const std::vector<Case> cases = {
        {"cut at a point", KELD_GUI_TIMELINE_BAR_CUT, 15, 15, {c1}, KELD_COM_TL_REQ_CONTENT_EDIT},
        {"cut a range with contents", KELD_GUI_TIMELINE_BAR_CUT, 12, 18, {c2}, KELD_COM_TL_REQ_TRACK_EDIT},
        {"ripple delete a range", KELD_GUI_TIMELINE_BAR_RIPPLE_DELETE, 12, 18, {}, KELD_COM_TL_REQ_TRACK_EDIT},
        {"copy at a point", KELD_GUI_TIMELINE_BAR_COPY, 15, 15, {c1}, KELD_COM_TL_REQ_CONTENT_EDIT},
        {"split a track", KELD_GUI_TIMELINE_BAR_SPLIT, 15, 15, {}, KELD_COM_TL_REQ_TRACK_EDIT},
        {"split contents", KELD_GUI_TIMELINE_BAR_SPLIT, 15, 15, {c1}, KELD_COM_TL_REQ_TRACK_EDIT},
        {"move back to the edge", KELD_GUI_TIMELINE_BAR_PREVIOUS_EDGE, 36, 36, {c4}, KELD_COM_TL_REQ_MOVE},
    };
    selectTracks({kV1});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sRequests.clear();
        selection(c.from, c.to);
        _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
        for (uint32_t id : c.contents) ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, id, id == c4 ? kV2 : kV1, 1), 1);
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(element);
        press(c.item);
        ASSERT_EQ(sRequests.size(), 1u);
        EXPECT_EQ(sRequests[0].code, c.request);
        if (sRequests[0].message) answer(sRequests[0], KELD_COM_TL_DONE);
        settle();
    }
    // c4 went back to 0, the locator with it (the reply's change is the test's to make).
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 0u);
    // Nothing to split: a beep and no request.
    sRequests.clear();
    selection(100, 100);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(element);
    EXPECT_EQ(CP_WIND_HIT_ELEMENT(element->commandBar, KELD_GUI_TIMELINE_BAR_SPLIT), 0u) << "split is off";
    EXPECT_TRUE(sRequests.empty());
}

// Markers: added and deleted at the locator; previous and next go to them,
// to time 0 and to the end time when there is none, deselect the contents
// and broadcast the locator.
TEST_F(Bar, MarkerButtons)
{
    setTime(N_TIMELINE_P_SEL_COLLAPSE, 40);
    press(KELD_GUI_TIMELINE_BAR_MARKER_ADD);
    setTime(N_TIMELINE_P_SEL_COLLAPSE, 90);
    press(KELD_GUI_TIMELINE_BAR_MARKER_ADD);
    ASSERT_EQ(element->markerCount, 2u);
    press(KELD_GUI_TIMELINE_BAR_MARKER_DELETE);
    ASSERT_EQ(element->markerCount, 1u);
    setTime(N_TIMELINE_P_SEL_COLLAPSE, 60);
    ASSERT_EQ(_KELD_GUI_TIMELINE_CONTENT_SELECT(element, c1, kV1, 0), 1);
    struct Step {
        uint16_t item;
        uint32_t to;
    };
    for (const Step &s : {Step{KELD_GUI_TIMELINE_BAR_MARKER_PREVIOUS, 40}, Step{KELD_GUI_TIMELINE_BAR_MARKER_PREVIOUS, 0},
                          Step{KELD_GUI_TIMELINE_BAR_MARKER_NEXT, 40}, Step{KELD_GUI_TIMELINE_BAR_MARKER_NEXT, 250}}) {
        sHeard.clear();
        _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(element);
        press(s.item);
        EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), s.to);
        EXPECT_EQ(framesOf(time(N_TIMELINE_P_SEL_START)), s.to);
        EXPECT_EQ(element->selectedCount, 0u);
        EXPECT_EQ(heardMessages(), std::vector<uint32_t>{KELD_GUI_WM_TL_LOCATOR});
        EXPECT_EQ(CP_ELEMENT_GETVAL(element->commandBar, s.item), 0);
    }
}

// A timeline without markers and tracks stores the fixed entries in their
// order, 108 bytes, every number least significant byte first.
TEST_F(Bar, SettingsBlockAsAnotherReaderSeesIt)
{
    KELD_GUI_TIMELINE_ELEMENT_REMOVE(&element);
    element = KELD_GUI_TIMELINE_ELEMENT_ADD(window, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kBare, 0), 1);
    settle();
    ASSERT_EQ(element->control->trackCount, 0);
    const int16_t zoom = -3;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_ZOOM, &zoom, 0), 1);
    const uint32_t tool = N_TIMELINE_TOOL_TRIM;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_TOOL, &tool, 0), 1);
    selection(30, 45);
    setTime(N_TIMELINE_P_LOCATOR, 40);
    element->markIn = at(26 * 60 * 60 * 25 + 7);   // a day and an hour on
    element->keyDirection = -1;
    ASSERT_EQ(KELD_GUI_TIMELINE_SAVE_SETTINGS(element), 1);
    settle();
    const std::vector<uint8_t> block = stored();
    ASSERT_EQ(block.size(), 108u);
    const auto got = decoded(block);
    const std::map<std::string, std::string> want = {
        {"0", "kgt0 -3"},          {"1", "kgt1 2"},          {"2", "kgt4 0 0 0 1 5"},   {"3", "kgt5 0 0 0 1 20"},
        {"4", "kgt3 0 0 0 1 15"},  {"5", "kgt8 0 0 0 0 0"},  {"6", "kgt9 2"},           {"7", "kgt: 0 255 255 255 255"},
        {"8", "kgt; -1"},          {"9", "kgt< 1 2 0 0 7"},  {"10", "kgt= 0 255 255 255 255"}, {"size", "108"}};
    EXPECT_EQ(got, want);
}

// Saved and loaded by a new element on the timeline: zoom, tool, selection,
// locator, markers, marks and the tracks' states come back; the enabled
// flag stays the server's.
TEST_F(Bar, SettingsComeBackWithTheTimeline)
{
    const int16_t zoom = 2;
    N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_ZOOM, &zoom, 0);
    const uint32_t tool = N_TIMELINE_TOOL_DRAG;
    N_TIMELINE_SET_PROPERTY(element->control, N_TIMELINE_P_TOOL, &tool, 0);
    selection(70, 80);
    setTime(N_TIMELINE_P_LOCATOR, 75);
    for (uint32_t f : {30u, 90u}) {
        const CPT m = at(f);
        ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &m), 1);
    }
    element->markIn = at(12);
    element->markOut = at(18);
    selectTracks({kV2, kA2});
    const uint8_t hidden = 0;
    N_TIMELINE_TRACK_SET_PROPERTY(element->control, kA1, N_TIMELINE_TP_SHOWN, &hidden, 0);
    _KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kA2)->displayBits = KELD_GUI_TIMELINE_SHOW_VOLUME;
    ASSERT_EQ(KELD_GUI_TIMELINE_SAVE_SETTINGS(element), 1);
    settle();
    // The server disables V2 meanwhile: its stored enabled byte is 1.
    changeWord(KELD_COM_T_TRACK, kV2, KELD_COM_F_FLAG, 0);
    settle();

    KELD_GUI_TIMELINE_ELEMENT_REMOVE(&element);
    element = KELD_GUI_TIMELINE_ELEMENT_ADD(window, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kTimeline, 0), 1);
    settle();
    sHeard.clear();
    ASSERT_EQ(KELD_GUI_TIMELINE_LOAD_SETTINGS(element), 1);
    N_TIMELINE *tl = element->control;
    EXPECT_EQ(tl->zoom, 2);
    EXPECT_EQ(tl->toolMode, N_TIMELINE_TOOL_DRAG);
    EXPECT_EQ(framesOf(tl->selStart), 70u);
    EXPECT_EQ(framesOf(tl->selEnd), 80u);
    EXPECT_EQ(framesOf(tl->locator), 75u);
    ASSERT_EQ(element->markerCount, 2u);
    EXPECT_EQ(framesOf(element->markers[1]), 90u);
    EXPECT_EQ(framesOf(element->markIn), 12u);
    EXPECT_EQ(framesOf(element->markOut), 18u);
    std::map<uint32_t, std::pair<int, int>> states;
    for (uint16_t i = 0; i < tl->trackCount; i++) states[tl->tracks[i].id] = {tl->tracks[i].selected, tl->tracks[i].shown};
    EXPECT_EQ(states, (std::map<uint32_t, std::pair<int, int>>{{kV1, {0, 1}}, {kV2, {1, 1}}, {kA1, {0, 0}}, {kA2, {1, 1}}}));
    EXPECT_EQ(_KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kA2)->displayBits, KELD_GUI_TIMELINE_SHOW_VOLUME);
    EXPECT_EQ(_KELD_GUI_TIMELINE_TRACK_DATA_OF(element, kV2)->info.flags & KELD_GUI_TIMELINE_TRACK_ENABLED, 0u)
        << "the server's disabled track stays disabled";
    EXPECT_EQ(heardMessages(), (std::vector<uint32_t>{KELD_GUI_WM_TL_LOCATOR, KELD_GUI_WM_TL_MARKS}));
}

// The walk: 'kgt2' skipped, a track that is gone skipped, an unknown tag
// or an entry cut short ends it (what came before stays applied).
TEST_F(Bar, SettingsWalkStopsAtWhatItDoesNotKnow)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> tail;   // after a zoom of 1
        int16_t zoom;                // the zoom after the walk
        uint32_t markers;
    };
    std::vector<uint8_t> unknown, cut, known;
    entry(unknown, "kgtZ", {{0, 2}});
    entry(unknown, "kgt0", {{3, 2}});
    entry(cut, "kgt2", {{0, 1}});
    timeEntry(cut, "kgt6", 20);
    entry(cut, "kgt7", {{0x7777, 4}, {1, 1}, {1, 1}, {1, 1}, {0, 1}, {3, 4}});   // a track that is gone
    entry(cut, "kgt0", {{3, 1}});                                                 // one byte short
    known = cut;
    known.resize(known.size() - 5);
    entry(known, "kgt0", {{3, 2}});
    const std::vector<Case> cases = {
        {"unknown tag", unknown, 1, 0},
        {"entry cut short", cut, 1, 1},
        {"all known", known, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        _KELD_GUI_TIMELINE_MARKERS_DISPOSE(element);
        std::vector<uint8_t> block;
        entry(block, "kgt0", {{1, 2}});
        block.insert(block.end(), c.tail.begin(), c.tail.end());
        ASSERT_NO_FATAL_FAILURE(store(block));
        ASSERT_EQ(KELD_GUI_TIMELINE_LOAD_SETTINGS(element), 1);
        EXPECT_EQ(element->control->zoom, c.zoom);
        EXPECT_EQ(element->markerCount, c.markers);
    }
}

// 300 markers do not fit the field: the block keeps the fixed entries, the
// tracks and as many markers as fit, the earliest, with one message.
TEST_F(Bar, TooManyMarkersAreLeftOutWithAMessage)
{
    for (uint32_t i = 0; i < 300; i++) {
        const CPT m = at(100 + i);
        ASSERT_EQ(_KELD_GUI_TIMELINE_MARKER_ADD(element, &m), 1);
    }
    TEST_FILED_MESSAGES();
    ASSERT_EQ(KELD_GUI_TIMELINE_SAVE_SETTINGS(element), 1);
    settle();
    const std::string messages = TEST_FILED_MESSAGES();
    EXPECT_NE(messages.find("70 of 300 markers, 4 of 4 tracks"), std::string::npos) << messages;
    const std::vector<uint8_t> block = stored();
    EXPECT_EQ(block.size(), 108u + 70 * 12 + 4 * 16);
    KELD_GUI_TIMELINE_ELEMENT_REMOVE(&element);
    element = KELD_GUI_TIMELINE_ELEMENT_ADD(window, 1, nullptr, KELD_GUI_TIMELINE_O_CONTROL);
    ASSERT_EQ(KELD_GUI_TIMELINE_ELEMENT_SELECT_ID(element, kTimeline, 0), 1);
    settle();
    ASSERT_EQ(KELD_GUI_TIMELINE_LOAD_SETTINGS(element), 1);
    ASSERT_EQ(element->markerCount, 70u);
    EXPECT_EQ(framesOf(element->markers[69]), 169u);
}

}  // namespace tlbar_tests
