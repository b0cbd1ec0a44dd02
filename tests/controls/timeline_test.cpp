// The timeline control on the whole GUI: the owner's messages at creation
// and end, tracks and their rows, ordering, properties and their refusals,
// the context items and relative times.
#include "controls/timeline.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/smpte.h"
#include "gui_world.h"

namespace {

// One message to the owner, kept as its code and first argument. The defaulted equality lets whole
// message sequences be compared at once and single messages be counted.
struct Call {
    uint32_t code;
    uintptr_t a1;
    bool operator==(const Call &) const = default;
};
std::vector<Call> sCalls;
// The answer for a message code. A code with no entry is answered 1, so a test lists just the
// answers that differ.
std::map<uint32_t, uint32_t> sAnswer;
CPT sOwnerStart;

// Records the message first and then answers it from sAnswer. The check on 77 ties the call to the
// owner value given to N_TIMELINE_NEW.
uint32_t ownerProc(N_TIMELINE *, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t, uintptr_t, uintptr_t,
                   uintptr_t, uint32_t owner)
{
    EXPECT_EQ(owner, 77u);
    // Packing both values into a1 lets one field tell two tracks with the same id apart: id 5 with
    // user data 1 becomes 5 << 8 | 1. User data must stay below 256 or it runs into the id.
    if (code == N_TIMELINE_M_TRACK_REMOVING) a1 = a1 << 8 | a2;   // id and user data together
    sCalls.push_back({code, a1});
    const auto it = sAnswer.find(code);
    const uint32_t answer = it == sAnswer.end() ? 1 : it->second;
    // With the answer 2 the owner supplies the start itself, so the time is written through a2 for
    // that answer alone.
    if (code == N_TIMELINE_M_DEFAULT_START && answer == 2) *reinterpret_cast<CPT *>(a2) = sOwnerStart;
    return answer;
}

// The messages other than drawing ones.
std::vector<uint32_t> codes()
{
    std::vector<uint32_t> out;
    // Both ends of the left-out range are inclusive. How often drawing happens would otherwise
    // make the exact comparisons depend on redraws.
    for (const Call &c : sCalls)
        if (c.code < N_TIMELINE_M_DRAW_NAME || c.code > N_TIMELINE_CODE('D')) out.push_back(c.code);
    return out;
}

// The day comes first here, although it is the last field of a CPT, so that whole days can be
// written as at(100).
CPT at(int32_t day, uint8_t h = 0, uint8_t m = 0, uint8_t s = 0, uint8_t f = 0) { return CPT{h, m, s, f, day}; }

// Holds one control per test in tl. A test that kills the control itself must set tl to null, or
// TearDown would kill it a second time.
struct TimelineTest : GuiWorld {
    CPWIND *w = nullptr;
    N_TIMELINE *tl = nullptr;
    void SetUp() override
    {
        GuiWorld::SetUp();
        // The frame counts in the tests rest on 25 frames a second, as in 3600 s * 25 = 90000
        // frames for an hour.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        sCalls.clear();
        sAnswer.clear();
        w = hostWindow();
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        // The control goes first, while the world that holds its host window still stands.
        if (tl) N_TIMELINE_KILL(tl);
        GuiWorld::TearDown();
    }
    void make(uint32_t flags)
    {
        tl = N_TIMELINE_NEW(w, 1, 20, flags, ownerProc, 77);
        ASSERT_NE(tl, nullptr);
        run();
        // Drops the messages of creation and first drawing, so a test sees what its own calls
        // cause. The creation test therefore does without make.
        sCalls.clear();
    }
    // Packs id and user data in the same way as ownerProc, so that tracks sharing an id can be
    // told apart in the expected order.
    std::vector<uint32_t> order()
    {
        std::vector<uint32_t> out;
        for (uint16_t i = 0; i < tl->trackCount; i++) out.push_back(tl->tracks[i].id << 8 | tl->tracks[i].userData);
        return out;
    }
};

TEST_F(TimelineTest, CreationAndEndTalkToTheOwnerInOrder)
{
    // The answer 2 makes ownerProc write sOwnerStart, day 40 at 10:00, which must then turn up as
    // the visible start.
    sAnswer[N_TIMELINE_M_DEFAULT_START] = 2;
    sOwnerStart = at(40, 10);
    tl = N_TIMELINE_NEW(w, 1, 20, 0, ownerProc, 77);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{N_TIMELINE_M_DEFAULT_START, N_TIMELINE_M_ZOOM, N_TIMELINE_M_CREATED}));
    EXPECT_EQ(tl->alive, 1);
    EXPECT_EQ(CPT_COMPARE(&tl->visibleStart, &sOwnerStart, nullptr), 0);
    EXPECT_EQ(tl->visibleFrames, 90000u);   // one hour at 25 fps
    uint32_t view = 0;
    ASSERT_EQ(N_TIMELINE_GET_PROPERTY(tl, 2, &view), 1);
    EXPECT_EQ(view, N_TIMELINE_STD_VIEW);
    ASSERT_NE(tl->rv.window, nullptr);

    ASSERT_EQ(N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("A"), 5, 1, 1), 1);
    ASSERT_EQ(N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("B"), 6, 0, 2), 1);
    // The messages of the two additions are dropped, leaving those of the end alone: one per track
    // in list order, the hidden one included, and the control's own last.
    sCalls.clear();
    N_TIMELINE_KILL(tl);
    tl = nullptr;
    EXPECT_EQ(sCalls, (std::vector<Call>{{N_TIMELINE_M_TRACK_REMOVING, 5 << 8 | 1},
                                         {N_TIMELINE_M_TRACK_REMOVING, 6 << 8 | 2},
                                         {N_TIMELINE_M_KILLED, 0}}));
}

TEST_F(TimelineTest, FlagsAreFixedAndTheSelectionToolStartsAtTheVisibleStart)
{
    // The bit 0x8 survives only together with 0x4, and 0x8000 is dropped when 0x2 is set but kept
    // when it stands alone.
    const struct {
        uint32_t in, out;
    } cases[] = {
        {0x8, 0x0}, {0x4 | 0x8, 0x4 | 0x8}, {0x2 | 0x8000, 0x2}, {0x8000, 0x8000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        make(c.in);
        EXPECT_EQ(tl->flags, c.out);
        // make overwrites tl, so each pass has to kill its own control before the next one is
        // created.
        N_TIMELINE_KILL(tl);
        tl = nullptr;
    }
    sCalls.clear();
    make(N_TIMELINE_SELECT_TOOL | N_TIMELINE_LOCATOR_INSET);
    EXPECT_EQ(tl->toolMode, N_TIMELINE_TOOL_SELECT);
    // The zero locator inset before it is clamped to the range start.
    const CPT day1 = at(1);
    EXPECT_EQ(CPT_COMPARE(&tl->visibleStart, &day1, nullptr), 0);
    // Both ends of the selection and the locator start at the same time, so the control begins
    // with an empty selection.
    EXPECT_EQ(CPT_COMPARE(&tl->selStart, &day1, nullptr), 0);
    EXPECT_EQ(CPT_COMPARE(&tl->selEnd, &day1, nullptr), 0);
    EXPECT_EQ(CPT_COMPARE(&tl->locator, &day1, nullptr), 0);
}

TEST_F(TimelineTest, TracksKeepShownCountRowsAndLookupsInStep)
{
    make(0);
    // The first byte is the length of the string, here 100, and the characters follow it.
    uint8_t longName[101] = {100};
    std::memset(longName + 1, 'x', 100);
    ASSERT_EQ(N_TIMELINE_TRACK_ADD(tl, longName, 7, 1, 1), 1);
    ASSERT_EQ(N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("hidden"), 8, 0, 2), 1);
    ASSERT_EQ(N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("same id"), 7, 1, 3), 1);
    // Asks for two messages with id 7, one for each track of that id. A track's id need not be
    // unique.
    EXPECT_EQ(std::count(sCalls.begin(), sCalls.end(), Call{N_TIMELINE_M_TRACK_ADDED, 7}), 2);
    EXPECT_EQ(tl->shownTracks, 2);
    EXPECT_EQ(tl->rv.rowCount, 2u);

    uint8_t name[256]{};
    ASSERT_EQ(N_TIMELINE_TRACK_GET_PROPERTY(tl, 7, 1, name), 1);
    // A name that is too long is cut rather than refused: 60 characters and three dots remain of
    // the 100.
    EXPECT_EQ(pstr(name), std::string(60, 'x') + "...");
    uint32_t data = 0;
    ASSERT_EQ(N_TIMELINE_TRACK_GET_PROPERTY(tl, 7, 5, &data), 1);
    EXPECT_EQ(data, 1u);   // the first of two same ids
    EXPECT_EQ(N_TIMELINE_TRACK_GET_PROPERTY(tl, 7, 6, &data), 0);
    EXPECT_EQ(N_TIMELINE_TRACK_GET_PROPERTY(tl, 99, 5, &data), 0);

    // Rows skip the hidden track.
    EXPECT_EQ(N_TIMELINE_TRACK_TO_ROW(tl, 1), N_TIMELINE_NO_ROW);
    // The tracks 0, 1 and 2 are shown, hidden and shown, so track 2 sits on row 1 and there is no
    // row 2.
    EXPECT_EQ(N_TIMELINE_TRACK_TO_ROW(tl, 2), 1);
    EXPECT_EQ(N_TIMELINE_ROW_TO_TRACK(tl, 1), 2);
    EXPECT_EQ(N_TIMELINE_ROW_TO_TRACK(tl, 2), N_TIMELINE_NO_ROW);

    const uint8_t on = 1, off = 0;
    ASSERT_EQ(N_TIMELINE_TRACK_SET_PROPERTY(tl, 8, 2, &on, 0), 1);
    ASSERT_EQ(N_TIMELINE_TRACK_SET_PROPERTY(tl, 8, 2, &on, 0), 1);   // no change: counted once
    EXPECT_EQ(tl->shownTracks, 3);
    EXPECT_EQ(tl->rv.rowCount, 3u);
    ASSERT_EQ(N_TIMELINE_TRACK_SET_PROPERTY(tl, 8, 2, &off, 0), 1);
    ASSERT_EQ(N_TIMELINE_TRACK_REMOVE(tl, 8, 1), 1);   // hidden: nothing to redraw
    EXPECT_EQ(tl->shownTracks, 2);
    EXPECT_EQ(N_TIMELINE_TRACK_REMOVE(tl, 8, 1), 0);
    // Removal by id takes the first match alone. The track with user data 1 goes, and the one with
    // user data 3 stays.
    ASSERT_EQ(N_TIMELINE_TRACK_REMOVE(tl, 7, 1), 1);
    EXPECT_EQ(order(), (std::vector<uint32_t>{7 << 8 | 3}));
    EXPECT_EQ(tl->rv.rowCount, 1u);
    N_TIMELINE_TRACK_REMOVE_ALL(tl, 1);
    EXPECT_EQ(tl->trackCount, 0);
    EXPECT_EQ(tl->rv.rowCount, 0u);
}

TEST_F(TimelineTest, NextIdAndOrdering)
{
    make(0);
    // Passing 0 asks for the first id, and the answer 0 means that there is none, so both uses of
    // 0 meet on an empty control.
    EXPECT_EQ(N_TIMELINE_TRACK_GET_NEXT_ID(tl, 0), 0u);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("a"), 1, 1, 1);
    EXPECT_EQ(N_TIMELINE_TRACK_GET_NEXT_ID(tl, 0), 1u);
    EXPECT_EQ(N_TIMELINE_TRACK_GET_NEXT_ID(tl, 1), 0u);   // single track
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("b"), 2, 1, 2);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("c"), 1, 0, 3);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("d"), 4, 1, 4);
    const struct {
        uint32_t id, next;
    } next[] = {{0, 1}, {1, 2}, {2, 1}, {4, 0}, {9, 0}};
    // The list holds the ids 1, 2, 1, 4. The search starts from the first track with the id, so 1
    // gives 2. The hidden third track counts too, as 2 gives 1. The last id and the unknown 9 both
    // give 0.
    for (const auto &c : next) EXPECT_EQ(N_TIMELINE_TRACK_GET_NEXT_ID(tl, c.id), c.next) << c.id;

    // The first mention of 1 takes the first track with it, the second the
    // next one; 9 names nothing; unnamed tracks follow in their old order.
    const uint32_t ids[] = {1, 9, 4, 1, 1};
    ASSERT_EQ(N_TIMELINE_TRACK_ORDER_SET(tl, ids, 5), 1);
    // The five ids place a, nothing, d and c. The last 1 finds no track left with that id, and b,
    // which was not named, comes at the end.
    EXPECT_EQ(order(), (std::vector<uint32_t>{1 << 8 | 1, 4 << 8 | 4, 1 << 8 | 3, 2 << 8 | 2}));
    sCalls.clear();
    // The first two ids, 1 and 9, ask for the track that already leads, so the order stays as it
    // is and the owner hears nothing. The call still succeeds.
    ASSERT_EQ(N_TIMELINE_TRACK_ORDER_SET(tl, ids, 2), 1);
    EXPECT_TRUE(sCalls.empty());   // no message, no drawing
    EXPECT_EQ(order(), (std::vector<uint32_t>{1 << 8 | 1, 4 << 8 | 4, 1 << 8 | 3, 2 << 8 | 2}));
    N_TIMELINE_TRACK_REMOVE_ALL(tl, 0);
    EXPECT_EQ(N_TIMELINE_TRACK_ORDER_SET(tl, ids, 5), 0);
}

TEST_F(TimelineTest, PropertySetsClampOrRefuse)
{
    make(N_TIMELINE_SELECT_TOOL);
    // Takes the time by value and passes the address of that copy, so a test can write a literal
    // time. The result is returned, since refusals are tested as well.
    auto setT = [&](uint32_t id, CPT t) { return N_TIMELINE_SET_PROPERTY(tl, id, &t, 0); };
    auto getT = [&](uint32_t id) {
        CPT t{};
        EXPECT_EQ(N_TIMELINE_GET_PROPERTY(tl, id, &t), 1);
        return t;
    };
    auto same = [](CPT a, CPT b) { return CPT_COMPARE(&a, &b, nullptr) == 0; };

    // Range: a start at the end is refused, an end at the start accepted
    // and pulls the visible start back.
    ASSERT_EQ(setT(4, at(100)), 1);
    ASSERT_EQ(setT(6, at(90)), 1);
    EXPECT_EQ(setT(3, at(100)), 0);
    ASSERT_EQ(setT(3, at(50)), 1);
    EXPECT_EQ(setT(4, at(49)), 0);
    ASSERT_EQ(setT(4, at(50)), 1);
    EXPECT_TRUE(same(getT(6), at(50)));
    ASSERT_EQ(setT(4, at(100)), 1);
    ASSERT_EQ(setT(6, at(200)), 1);
    EXPECT_TRUE(same(getT(6), at(100)));   // clamped

    // Selection: an end before the start is refused; a start after the end
    // pulls the end up and moves the locator.
    ASSERT_EQ(setT(25, at(60)), 1);
    ASSERT_EQ(setT(24, at(70)), 1);
    EXPECT_EQ(setT(24, at(59)), 0);
    EXPECT_TRUE(same(getT(24), at(70)));
    ASSERT_EQ(setT(23, at(80)), 1);
    EXPECT_TRUE(same(getT(24), at(80)));
    EXPECT_TRUE(same(getT(27), at(80)));
    // With the start at day 80, an end at day 81 and one frame gives a length of one day and one
    // frame.
    ASSERT_EQ(setT(24, at(81, 0, 0, 0, 1)), 1);
    CPD len{};
    ASSERT_EQ(N_TIMELINE_GET_PROPERTY(tl, 26, &len), 1);
    EXPECT_EQ(len.days, 1);
    EXPECT_EQ(len.frameCount, 1u);
    EXPECT_EQ(N_TIMELINE_GET_PROPERTY(tl, 25, &len), 0);   // set only
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(tl, 26, &len, 0), 0);

    // Small values.
    const int16_t deep = -7, above = 1, below = -1;
    // A depth out of range is clamped, -7 to -2, while the two zoom limits below refuse a value on
    // the wrong side of zero.
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 0, &deep, 0), 1);
    EXPECT_EQ(tl->frameDepth, -2);
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(tl, 10, &above, 0), 0);
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(tl, 11, &below, 0), 0);
    const uint32_t two = 2, zero = 0;
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(tl, 20, &two, 0), 0);
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(tl, 20, &zero, 0), 1);
    const uint8_t none = 0;
    // A divisor of 0 is accepted but stored as 1, so the stored value can be divided by.
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 32, &none, 0), 1);
    EXPECT_EQ(tl->stepDivisor, 1);
    uint16_t u16 = 0;
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(tl, 5, &u16, 0), 0);
    EXPECT_EQ(N_TIMELINE_GET_PROPERTY(tl, 33, &u16), 0);
    EXPECT_EQ(N_TIMELINE_GET_PROPERTY(tl, 5, nullptr), 0);
    EXPECT_EQ(N_TIMELINE_SET_PROPERTY(nullptr, 0, &deep, 0), 0);
}

TEST_F(TimelineTest, ZoomAndHeightLevels)
{
    make(N_TIMELINE_ZOOM_CONTROLS);
    const uint32_t base = 1000;
    // The zoom is still at level 0 here, so the base is also the visible length that the levels
    // below multiply or divide.
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 7, &base, 0), 1);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{N_TIMELINE_M_ZOOM}));
    const struct {
        int16_t level, got;
        uint32_t frames;
    } zooms[] = {{2, 2, 4000}, {-3, -3, 125}, {9, 4, 16000}, {-9, -4, 62}};
    // Each level doubles or halves the base: level 2 gives 1000 * 4 and level -3 gives 1000 / 8.
    // Levels beyond 4 either way are clamped, and 1000 / 16 = 62.5 is cut to 62.
    for (const auto &z : zooms) {
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 9, &z.level, 0), 1);
        EXPECT_EQ(tl->zoom, z.got);
        EXPECT_EQ(tl->visibleFrames, z.frames) << z.level;
    }
    const int16_t zmin = -1;
    // The last row of the table left the zoom at -4, below the new minimum of -1, so setting the
    // limit has to move it.
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 10, &zmin, 0), 1);
    EXPECT_EQ(tl->zoom, -1);   // raised to the new minimum

    // A higher level gives smaller tracks unless the owner sets the height.
    const struct {
        int16_t level;
        uint32_t answer;
        uint16_t height;
    } heights[] = {{1, 1, 10}, {-1, 1, 40}, {0, 1, 20}, {5, 1, 10}};
    for (const auto &h : heights) {
        sAnswer[N_TIMELINE_M_HEIGHT] = h.answer;
        // Level 0 gives the height 20 that make passes. One level up halves it to 10, one down
        // doubles it to 40, and level 5 ends at the same height as level 1.
        ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 12, &h.level, 0), 1);
        EXPECT_EQ(tl->trackHeight, h.height) << h.level;
        EXPECT_EQ(tl->rv.rowHeight, h.height);
    }
}

TEST_F(TimelineTest, ContextItemsAndRedrawRefusals)
{
    make(0);
    EXPECT_EQ(N_TIMELINE_CONTEXT_MENU_ADD_ITEM(tl, nullptr), 0);
    // A length of 64 is already refused, as is a null text, and neither leaves an entry behind,
    // since the first accepted item still gets number 1.
    uint8_t tooLong[65] = {64};
    std::memset(tooLong + 1, 'y', 64);
    EXPECT_EQ(N_TIMELINE_CONTEXT_MENU_ADD_ITEM(tl, tooLong), 0);
    EXPECT_EQ(N_TIMELINE_CONTEXT_MENU_ADD_ITEM(tl, TEST_PSTR("First")), 1);
    EXPECT_EQ(N_TIMELINE_CONTEXT_MENU_ADD_ITEM(tl, TEST_PSTR("Second")), 2);
    // The control puts a separator in front of the first item, so two items make three entries and
    // an item's number is also its index in the array.
    ASSERT_EQ(tl->contextCount, 3);
    EXPECT_EQ(pstr(tl->context[0].text), "-");
    EXPECT_EQ(pstr(tl->context[2].text), "Second");
    // Entry 0 is the separator and 3 lies past the last item, so neither can be enabled or
    // disabled.
    EXPECT_EQ(N_TIMELINE_CONTEXT_MENU_SET_ITEM_ENABLE(tl, 0, 0), 0);
    EXPECT_EQ(N_TIMELINE_CONTEXT_MENU_SET_ITEM_ENABLE(tl, 3, 0), 0);
    ASSERT_EQ(N_TIMELINE_CONTEXT_MENU_SET_ITEM_ENABLE(tl, 2, 0), 1);
    EXPECT_EQ(tl->context[2].enabled, 0);

    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("shown"), 1, 1, 0);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("hidden"), 2, 0, 0);
    // A redraw of a single track is refused when the track is hidden, like 2, or does not exist,
    // like 3.
    EXPECT_EQ(N_TIMELINE_REDRAW(tl, 1), 1);
    EXPECT_EQ(N_TIMELINE_REDRAW(tl, 2), 0);
    EXPECT_EQ(N_TIMELINE_REDRAW(tl, 3), 0);
    const uint32_t list = N_TIMELINE_LIST_VIEW;
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 2, &list, 0), 1);
    ASSERT_FALSE(sCalls.empty());
    EXPECT_EQ(sCalls.back().code, N_TIMELINE_CODE('6'));
    EXPECT_EQ(N_TIMELINE_REDRAW(tl, 3), 1);   // nothing drawn in the list view
}

TEST_F(TimelineTest, TheOwnerDrawsNamesAndContentOfShownTracks)
{
    make(0);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("one"), 11, 1, 0);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("off"), 12, 0, 0);
    N_TIMELINE_TRACK_ADD(tl, TEST_PSTR("two"), 13, 1, 0);
    sCalls.clear();
    ASSERT_EQ(N_TIMELINE_REDRAW(tl, 0), 1);
    run();
    std::vector<Call> draws;
    for (const Call &c : sCalls)
        if (c.code == N_TIMELINE_M_DRAW_NAME || c.code == N_TIMELINE_M_DRAW_TRACK) draws.push_back(c);
    // There may be more than one drawing pass, so at least four messages are asked for and just
    // the first four are compared. In these the name comes before the content, track by track, and
    // the hidden 12 is absent.
    ASSERT_GE(draws.size(), 4u);
    EXPECT_EQ(std::vector<Call>(draws.begin(), draws.begin() + 4),
              (std::vector<Call>{{N_TIMELINE_M_DRAW_NAME, 11},
                                 {N_TIMELINE_M_DRAW_TRACK, 11},
                                 {N_TIMELINE_M_DRAW_NAME, 13},
                                 {N_TIMELINE_M_DRAW_TRACK, 13}}));
}

TEST_F(TimelineTest, RelativeTimesCountSignedDaysFromTheReference)
{
    make(0);
    const CPT ref = at(100, 12);
    ASSERT_EQ(N_TIMELINE_SET_PROPERTY(tl, 22, &ref, 0), 1);
    const struct {
        // The day carries the sign and the time of day counts forward from it. With the reference
        // at 12:00, 11:00 on the same day is one hour before it and becomes day -1 at 23:00.
        CPT abs, rel;
    } cases[] = {
        {at(100, 12), at(0)},
        {at(101, 13, 0, 0, 5), at(1, 1, 0, 0, 5)},
        {at(100, 11), at(-1, 23)},
        {at(98, 12), at(-2)},
    };
    for (const auto &c : cases) {
        CPT t = c.abs;
        // Source and target are the same variable, so the conversion must have read its input
        // before it writes. The way back then has to restore the absolute time exactly.
        ASSERT_EQ(N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE(tl, &t, &t), 1);   // in place
        EXPECT_EQ(CPT_COMPARE(&t, &c.rel, nullptr), 0) << t.day << " " << int(t.hours);
        ASSERT_EQ(N_TIMELINE_CPT_RELATIVE_TO_ABSOLUTE(tl, &t, &t), 1);
        EXPECT_EQ(CPT_COMPARE(&t, &c.abs, nullptr), 0) << t.day << " " << int(t.hours);
    }
    CPT out{};
    EXPECT_EQ(N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE(tl, nullptr, &out), 0);
}

}  // namespace
