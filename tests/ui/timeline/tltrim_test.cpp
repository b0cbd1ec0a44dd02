// The timeline element's trim and slip on a timeline of the local world,
// the timeline module played by the test: the limits as a table, the edge
// times a trim start answers (group, roll, magnet, command), the entries a
// trim end and a slip send, the video track's broadcasts that must be
// answered, and the slip's middle third.
#include "core/input.h"
#include "platform/headless.h"
#include "tl_element_world.h"

namespace tltrim_tests {

using namespace tlew;

namespace {

// Sources: offset 12.75 unless set, usable length the content's plus 100.
// A2: c1 [10, 20) and c2 [20, 30) back to back, c3 [40, 45); V1: c4 [10, 20);
// A1: c5 [60, 69) and V2: 0x7406 [60, 69) in group 9.
constexpr uint32_t c6 = 0x7406;

struct Trim : ElementWorld {
    void SetUp() override
    {
        ElementWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(open());
        for (uint32_t s = 0x7501; s <= 0x7506; s++) addSource(s, kClipA);
        ASSERT_NO_FATAL_FAILURE(contents({{c1, kA2, 0x7501, 10, 10},
                                          {c2, kA2, 0x7502, 20, 10},
                                          {c3, kA2, 0x7503, 40, 5},
                                          {c4, kV1, 0x7504, 10, 10},
                                          {c5, kA1, 0x7505, 60, 9, 9},
                                          {c6, kV2, 0x7506, 60, 9, 9}}));
        sRequests.clear();
    }
    void TearDown() override
    {
        modifiers(0);
        ElementWorld::TearDown();
    }
    static void modifiers(uint16_t mods) { _Mac_Carbon_KeyModifiers(mods); }
    struct Start {
        uint32_t answer, flags, earliest, latest;
        bool operator==(const Start &) const = default;
    };
    Start start(uint32_t track, uint32_t t)
    {
        std::vector<uint32_t> tracks(element->control->trackCount + 1u, 0);
        N_TIMELINE_TRIM_INFO info{0, tracks.data()};
        CPT lower{}, upper{};
        const CPT at_ = at(t);
        const uint32_t answer = _KELD_GUI_TIMELINE_HANDLE_TRIM_START(element, track, &at_, &info, &lower, &upper);
        if (answer != N_TIMELINE_A_TRIM) return {answer, 0, 0, 0};
        return {answer, info.flags, framesOf(lower), framesOf(upper)};
    }
    // The modification entries of the last request, read back into host order.
    static std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> entries()
    {
        std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> out;
        if (sRequests.empty() || sRequests.back().code != KELD_COM_TL_REQ_MODIFY) return out;
        const Request &r = sRequests.back();
        const auto h = r.fixed<KELD_COM_TL_MODIFY_DATA>(KELD_COM_TL_MODIFY_DATA_SWIXEL);
        for (uint32_t i = 0; i < h.count; i++) {
            KELD_COM_TL_CONTENT_MODIFY_INFO m{};
            const size_t from = sizeof h + i * sizeof m;
            if (from + sizeof m > r.data.size()) break;
            std::memcpy(&m, r.data.data() + from, sizeof m);
            KELD_COM_TL_CONTENT_MODIFY_INFO_SWIXEL(&m);
            out.push_back(m);
        }
        return out;
    }
    void sourceOffset(uint32_t source, float offset)
    {
        change(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, source, KELD_COM_F_OFFS, &offset, 4);
        settle();
    }
    void usable(uint32_t content, uint32_t frames)
    {
        CPD size{};
        CPD_MAKE_FROM_FRAMES(&size, frames);
        change(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, content, KELD_COM_F_SIZE, &size, sizeof size);
        settle();
    }
};

// A window that acknowledges the video track's trim and slip broadcasts
// (made after the test's listener, which hears them first).
uint32_t acknowledge(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == int16_t(KELD_GUI_WM_TL_TRIM_START) || msg == int16_t(KELD_GUI_WM_TL_SLIP_START)) return 1;
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

ContentData content(uint32_t duration, uint32_t usable, float offset, float rate)
{
    ContentData c{};
    CPD_MAKE_FROM_FRAMES(&c.duration, duration);
    CPD_MAKE_FROM_FRAMES(&c.size, usable);
    c.sourceOffset = offset;
    c.rate = rate;
    c.sourcePresent = 1;
    return c;
}

float floatOf(uint32_t bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// Head extend s / r, shrinks D - 1, tail extend M / r - s / r - D, all
// whole frames and none below 0.
TEST(TrimLimits, FromDurationSourceAndRate)
{
    struct Case {
        const char *what;
        ContentData c;
        KELD_GUI_TIMELINE_LIMITS want;
    };
    const std::vector<Case> cases = {
        {"rate 2, offset 100", content(40, 400, 100.0f, 2.0f), {50, 39, 39, 110}},
        {"one frame", content(1, 50, 10.0f, 1.0f), {10, 0, 0, 39}},
        {"offset 0", content(10, 10, 0.0f, 1.0f), {0, 9, 9, 0}},
        {"fractions truncated", content(10, 110, 12.75f, 1.0f), {12, 9, 9, 87}},
        {"source used past its end", content(10, 5, 0.0f, 1.0f), {0, 9, 9, 0}},
        {"rate 0", content(10, 110, 12.0f, 0.0f), {0, 9, 9, 0}},
        {"no frames", content(0, 110, 12.0f, 1.0f), {12, 0, 0, 98}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KELD_GUI_TIMELINE_LIMITS l = _KELD_GUI_TIMELINE_CONTENT_LIMITS(c.c);
        EXPECT_EQ(std::vector<uint32_t>({l.headExtend, l.headShrink, l.tailShrink, l.tailExtend}),
                  std::vector<uint32_t>({c.want.headExtend, c.want.headShrink, c.want.tailShrink, c.want.tailExtend}));
    }
}

// The edge times a trim start answers: the nearer edge, its limits, the
// magnet to the neighbours (none with command), a roll's neighbour folded
// in, refusals.
TEST_F(Trim, StartAnswersTheEdgesLimits)
{
    struct Case {
        const char *what;
        uint32_t track, t;
        uint16_t mods;
        Start want;
    };
    const uint32_t T = N_TIMELINE_A_TRIM, no = N_TIMELINE_A_DEFAULT;
    const uint32_t head = KELD_GUI_TIMELINE_TRIM_HEAD, roll = KELD_GUI_TIMELINE_TRIM_ROLL;
    const std::vector<Case> cases = {
        {"tail with the next frame occupied", kA2, 18, 0, {T, 0, 11, 20}},
        {"the same with command: the source bounds it", kA2, 18, CP_MOD_CMD, {T, 0, 11, 107}},
        {"tail up to the next content", kA2, 28, 0, {T, 0, 21, 40}},
        {"head back to time 0", kA2, 12, 0, {T, head, 0, 19}},
        {"head with the frame before occupied", kA2, 22, 0, {T, head, 20, 29}},
        {"roll at the cut", kA2, 18, CP_MOD_SHIFT, {T, roll, 11, 29}},
        {"roll without a neighbour", kA2, 44, CP_MOD_SHIFT, {no, 0, 0, 0}},
        {"nothing there", kA2, 35, 0, {no, 0, 0, 0}},
        {"a group: the smaller limits", kA1, 67, 0, {T, 0, 61, 119}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        modifiers(c.mods);
        if (c.track == kA1) sourceOffset(0x7506, 50.0f);   // c6 may grow 50 frames less than c5
        EXPECT_EQ(start(c.track, c.t), c.want);
        if (c.want.answer == T) {
            EXPECT_EQ(element->trimming, 1);
            ASSERT_EQ(_KELD_GUI_TIMELINE_HANDLE_TRIM_ABORT(element), N_TIMELINE_A_DEFAULT);
        }
    }
    // Option trims the content alone: c5's own limits.
    modifiers(CP_MOD_OPTION);
    EXPECT_EQ(start(kA1, 67), (Start{T, 0, 61, 156}));
    EXPECT_EQ(element->selectedCount, 1u);
}

// A roll's end moves C's tail and the neighbour's head by one amount in
// one job; a trim's end to where it began sends nothing.
TEST_F(Trim, EndSendsBothSidesOfARollInOneJob)
{
    modifiers(CP_MOD_SHIFT);
    ASSERT_EQ(start(kA2, 18).answer, N_TIMELINE_A_TRIM);
    const CPT t = at(18), headAt = at(10), tailAt = at(24);
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_TRIM_END(element, kA2, &t, KELD_GUI_TIMELINE_TRIM_ROLL, &headAt, &tailAt),
              N_TIMELINE_A_HANDLED);
    EXPECT_EQ(element->trimming, 0);
    ASSERT_EQ(sRequests.size(), 1u);
    const auto sent = entries();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].contentId, c1);
    EXPECT_EQ(sent[0].changeMask, KELD_COM_TL_MODIFY_TAIL);
    EXPECT_EQ(sent[0].tailLonger, 1);
    EXPECT_EQ(CPD_TO_FRAMES(&sent[0].tailAmount), 4u);
    EXPECT_EQ(sent[1].contentId, c2);
    EXPECT_EQ(sent[1].changeMask, KELD_COM_TL_MODIFY_HEAD);
    EXPECT_EQ(sent[1].headEarlier, 0) << "the neighbour's head moves later";
    EXPECT_EQ(CPD_TO_FRAMES(&sent[1].headAmount), 4u);
    EXPECT_EQ(element->pendingJobs, 1u);

    sRequests.clear();
    modifiers(0);
    ASSERT_EQ(start(kA2, 12).answer, N_TIMELINE_A_TRIM);
    const CPT t2 = at(12), same = at(10), end = at(20);
    _KELD_GUI_TIMELINE_HANDLE_TRIM_END(element, kA2, &t2, KELD_GUI_TIMELINE_TRIM_HEAD, &same, &end);
    EXPECT_TRUE(sRequests.empty());
}

// On a video track 3310 must be answered: unanswered the trim is refused
// and the selection cleared; answered it carries C and the element, and
// the end's 3311 the amount.
TEST_F(Trim, AVideoTrimNeedsAnAnswer)
{
    EXPECT_EQ(start(kV1, 18).answer, N_TIMELINE_A_DEFAULT);
    EXPECT_EQ(element->selectedCount, 0u);
    EXPECT_EQ(element->trimming, 0);

    CPWIND *player = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, acknowledge, nullptr, 0, nullptr, kTestClass);
    ASSERT_NE(player, nullptr);
    sHeard.clear();
    ASSERT_EQ(start(kV1, 18).answer, N_TIMELINE_A_TRIM);
    ASSERT_EQ(heardMessages(), std::vector<uint32_t>{KELD_GUI_WM_TL_TRIM_START});
    const KELD_GUI_TIMELINE_BROADCAST &b = sHeard[0].data;
    EXPECT_EQ(b.p[0], kClipA);
    EXPECT_EQ(b.p[1], 10u);
    EXPECT_FLOAT_EQ(floatOf(b.p[2]), 12.75f);
    EXPECT_FLOAT_EQ(floatOf(b.p[3]), 1.0f);
    EXPECT_EQ(b.p[4], 0u);
    EXPECT_EQ(b.p[9], element->control->ownerData);
    sHeard.clear();
    const CPT t = at(18), h = at(10), e = at(15);
    _KELD_GUI_TIMELINE_HANDLE_TRIM_END(element, kV1, &t, 0, &h, &e);
    ASSERT_EQ(heardMessages(), std::vector<uint32_t>{KELD_GUI_WM_TL_TRIM_END});
    EXPECT_EQ(sHeard[0].data.p[0], 5u);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].tailLonger, 0);
    CP_WIND_KILL(player);
}

// A slip starts only in the middle third of a content longer than 2
// frames whose sources are not used whole.
TEST_F(Trim, SlipOnlyFromTheMiddleThird)
{
    struct Case {
        const char *what;
        uint32_t length, t;
        bool whole;
        int32_t can;
    };
    const std::vector<Case> cases = {
        {"3 frames: the first", 3, 100, false, 0}, {"3 frames: the middle", 3, 101, false, 1},
        {"3 frames: the last", 3, 102, false, 0},  {"2 frames never", 2, 100, false, 0},
        {"9 frames: 103 to 105", 9, 103, false, 1}, {"9 frames: 106 is past", 9, 106, false, 0},
        {"a whole source never", 9, 104, true, 0},
    };
    uint32_t id = 0x7480;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        ASSERT_NO_FATAL_FAILURE(contents({{id, kA1, 0x7501, 100, c.length}}));
        if (c.whole) {
            ASSERT_NO_FATAL_FAILURE(usable(id, c.length));
        }
        ContentData d{};
        ASSERT_EQ(KELD_COM_TL_CONTENT_GET_DATA(object(), kA1, id, &d), 1);
        uint32_t left = 0, right = 0;
        EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_SLIP_CAN_SLIP(element, d, at(c.t), &left, &right), c.can);
        if (c.can) {
            EXPECT_EQ(left, 12u);
            EXPECT_EQ(right, 100u - 13u);
        }
        remove(KELD_COM_T_CONTENT, id);
        settle();
    }
}

// The slip's mouse loop: moved left past the limit, the new offsets are
// s - min(d, L) x r for the whole group; let go where it began nothing is sent.
TEST_F(Trim, ASlipSendsTheGroupsNewSourceOffsets)
{
    CPWIND *player = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, acknowledge, nullptr, 0, nullptr, kTestClass);
    ASSERT_NE(player, nullptr);
    N_TIMELINE_CLICK_INFO drag{};
    drag.view = element->control->paneWindow->view;
    drag.rect = CP_RECT{0, 100, 40, 200};   // 100 pixels
    drag.visibleStart = at(0);
    drag.visibleEnd = at(200);              // 2 frames a pixel
    drag.time = at(64);
    drag.h = 150;
    const auto mouse = [&](PLAT_EVENT_KIND kind, int16_t h) {
        CP_POINT local{20, h}, global{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(static_cast<CPVIEW *>(drag.view), &local, &global);
        PLAT_HL_MOUSE(kind, global.v, global.h, 1, 0);
    };
    struct Case {
        const char *what;
        std::vector<int16_t> moves;
        float c5, c6;   // the new offsets; 0: nothing sent
    };
    sourceOffset(0x7506, 30.0f);
    const std::vector<Case> cases = {
        {"3 pixels left: 6 frames", {147}, 6.75f, 24.0f},
        {"far left: held at 12", {140, 120}, 0.75f, 18.0f},
        {"right and back", {160, 150}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sRequests.clear();
        sHeard.clear();
        mouse(PLAT_EV_MOUSE_DOWN, 150);
        for (int16_t h : c.moves) mouse(PLAT_EV_MOUSE_MOVE, h);
        mouse(PLAT_EV_MOUSE_UP, c.moves.back());
        EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_SLIP(element, kV2, &drag), N_TIMELINE_A_TAKEN);
        EXPECT_EQ(element->slipping, 0);
        const std::vector<uint32_t> heard = heardMessages();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), KELD_GUI_WM_TL_SLIP_START);
        EXPECT_EQ(heard.back(), KELD_GUI_WM_TL_SLIP_END);
        const auto sent = entries();
        if (!c.c5) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 2u);
        for (const auto &m : sent) {
            EXPECT_EQ(m.changeMask, KELD_COM_TL_MODIFY_SOURCE_OFFSET);
            EXPECT_FLOAT_EQ(m.sourceOffset, m.contentId == c5 ? c.c5 : c.c6) << m.contentId;
        }
        EXPECT_EQ(element->selectedCount, 2u);
    }
    EXPECT_EQ(framesOf(time(N_TIMELINE_P_LOCATOR)), 64u) << "the locator back at the click after the video slip";
    CP_WIND_KILL(player);
    // Unanswered on a video track: no slip.
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_SLIP(element, kV2, &drag), N_TIMELINE_A_DEFAULT);
}

}  // namespace tltrim_tests
