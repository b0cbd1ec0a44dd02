// The system-message window's messages: shown in order, waiting for OK,
// the automatic OK, blinking, the history of 100 and the type rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/smwind.h"
#include "core/core.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

// The id the window is set up with. A record carrying another id, such as 99 in the type-rule
// cases, counts as addressed to a different client.
constexpr uint32_t kClient = 7;

// Zeroes the whole record first, so that fields the tests do not set hold 0 rather than stack
// contents.
KELDACM_SYS_MESS record(uint32_t code, uint32_t type, uint32_t clientId = kClient)
{
    KELDACM_SYS_MESS r;
    std::memset(&r, 0, sizeof r);
    r.code = code;
    r.type = type;
    r.clientId = clientId;
    return r;
}

// The window's callbacks take no captures, so they find their way back to the fixture through
// smw.user and log there what the window reported.
class SysMessWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        PLAT_HL_INSTALL(nullptr, 0);
        fresh();
    }
    void TearDown() override
    {
        PLAT_HL_UNINSTALL();
        TEST_RESET_CORE();
    }
    // Gives a test a new window without leaving the fixture. The clock and the platform's beep
    // count run on, so a test calling this in a loop must expect beeps to add up.
    void fresh()
    {
        KELDCLM_SMW_INIT(&smw, kClient);
        smw.user = this;
        highlights.clear();
        waits.clear();
        smw.redraw = [](KELDCLM_SMW *s, int32_t hl) { static_cast<SysMessWindow *>(s->user)->highlights.push_back(hl); };
        smw.waitChanged = [](KELDCLM_SMW *s, int32_t w) { static_cast<SysMessWindow *>(s->user)->waits.push_back(w); };
    }
    // The record is a local that ends with this call, so what the window shows later cannot rest
    // on the pointer it was given.
    void receive(uint32_t code, uint32_t type, uint32_t clientId = kClient)
    {
        const KELDACM_SYS_MESS r = record(code, type, clientId);
        KELDCLM_SMW_RECEIVE(&smw, &r, now);
    }
    KELDCLM_SMW smw;
    uint32_t now = 1000;
    std::vector<int32_t> highlights, waits;
};

}  // namespace

TEST_F(SysMessWindow, NoticesShowAtOnceNewestFirst)
{
    receive(1, 4);
    receive(2, 4);
    receive(3, 4);
    EXPECT_EQ(smw.historyCount, 3u);
    EXPECT_EQ(smw.history[0].code, 3u);
    EXPECT_EQ(smw.history[2].code, 1u);
    EXPECT_TRUE(smw.queue.empty());
    EXPECT_FALSE(smw.waiting);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(PLAT_HL_BEEPS(), 0);
}

TEST_F(SysMessWindow, AnErrorWaitsForOkOrThirtySeconds)
{
    // The same course is run twice; the rounds differ only in what ends the waiting, the button or
    // the clock.
    for (const bool pressOk : {true, false}) {
        SCOPED_TRACE(pressOk);
        fresh();
        receive(1, 3);
        receive(2, 4);
        EXPECT_TRUE(smw.waiting);
        EXPECT_EQ(smw.history[0].code, 1u);
        EXPECT_EQ(smw.queue.size(), 1u);
        EXPECT_EQ(KELDCLM_SMW_CLOSE(&smw), 1) << "closing while waiting is refused";
        // One tick short of the deadline: idling here must change nothing, and the single further
        // tick in the second round must release the window.
        now += KELDCLM_SMW_OK_TICKS - 1;
        KELDCLM_SMW_IDLE(&smw, now);
        EXPECT_TRUE(smw.waiting);
        if (pressOk) KELDCLM_SMW_OK(&smw, now);
        else KELDCLM_SMW_IDLE(&smw, ++now);
        EXPECT_FALSE(smw.waiting);
        EXPECT_EQ(smw.history[0].code, 2u);
        EXPECT_TRUE(smw.queue.empty());
        EXPECT_EQ(KELDCLM_SMW_CLOSE(&smw), 0);
        // One report on starting to wait and one on stopping; the refused close in between adds
        // none.
        EXPECT_EQ(waits, (std::vector<int32_t>{1, 0}));
    }
    // Two rounds of one error and one refused close make 4, so the accepted close at the end of a
    // round is silent.
    EXPECT_EQ(PLAT_HL_BEEPS(), 4) << "each error beeps once, each refused close once";
}

TEST_F(SysMessWindow, AnErrorBlinksNineteenStepsThirtyTicksApart)
{
    receive(1, 1);
    ASSERT_EQ(smw.blinkCount, 19u);
    // Drops redraws made by the arrival itself, so that only blink steps are counted below.
    highlights.clear();
    // Idles tick by tick and 100 ticks beyond the nineteenth step, so that a surplus step would
    // show.
    for (uint32_t t = 0; t < 19 * KELDCLM_SMW_BLINK_TICKS + 100; t++) KELDCLM_SMW_IDLE(&smw, ++now);
    EXPECT_EQ(smw.blinkCount, 0u);
    ASSERT_EQ(highlights.size(), 19u);
    // Step 0 gives 18 & 1 = 0, step 1 gives 1, and step 18 gives 0 again: the blinking ends with
    // the highlight off.
    for (size_t i = 0; i < highlights.size(); i++) EXPECT_EQ(highlights[i], int32_t((18 - i) & 1)) << i;
    EXPECT_TRUE(smw.waiting) << "blinking ends before the automatic OK";
}

TEST_F(SysMessWindow, TypeRulesDecideWhoSeesAMessage)
{
    struct Case {
        uint32_t type, clientId;
        bool shown, waits;
    } cases[] = {
        {1, 99, true, true},      {2, 99, true, false},    {3, 99, false, false}, {4, 99, false, false},
        {5, 99, false, false},    {3, kClient, true, true}, {4, kClient, true, false}, {5, kClient, true, true},
    };
    for (const Case &c : cases) {
        fresh();
        receive(1, c.type, c.clientId);
        EXPECT_EQ(smw.historyCount, c.shown ? 1u : 0u) << c.type << " for " << c.clientId;
        EXPECT_EQ(bool(smw.waiting), c.waits) << c.type << " for " << c.clientId;
        // Type 5 waits for OK like 1 and 3 but does not blink.
        EXPECT_EQ(smw.blinkCount, c.shown && (c.type == 1 || c.type == 3) ? 19u : 0u);
    }
}

TEST_F(SysMessWindow, TheHundredAndFirstPushesOutTheOldest)
{
    // Type 2 does not wait, so the messages pass straight into the history instead of piling up in
    // the queue.
    for (uint32_t i = 1; i <= 101; i++) receive(i, 2);
    EXPECT_EQ(smw.historyCount, 100u);
    EXPECT_EQ(smw.history[0].code, 101u);
    EXPECT_EQ(smw.history[99].code, 2u);
    KELDCLM_SMW_CLEAR_HISTORY(&smw);
    EXPECT_EQ(smw.historyCount, 0u);
}

TEST(SysMessWindowFrame, OutOfSightAndSizeRules)
{
    // The cases sit on both sides of a limit: a right edge of 100 is in sight and 99 is not, 1074
    // (50 past the screen) is and 1075 is not, and a top of 728 (40 above the lower edge) is and
    // 729 is not.
    const KELDCLM_SMW_RECT screen = {0, 0, 1024, 768};
    struct Case {
        KELDCLM_SMW_RECT window;
        int32_t out;
    } cases[] = {
        {{100, 100, 600, 300}, 0}, {{-450, 100, 99, 300}, 1}, {{-400, 100, 100, 300}, 0},
        {{100, -1, 600, 300}, 1},  {{600, 100, 1075, 300}, 1}, {{600, 100, 1074, 300}, 0},
        {{100, 729, 600, 900}, 1}, {{100, 728, 600, 900}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_KELDCLM_SYS_MESS_WIND_IS_OUT_OF_SIGHT(c.window, screen), c.out)
            << c.window.left << "," << c.window.top << "," << c.window.right;

    // A width of 300 is raised to 500, whereas a height of 179, one below the limit, drops to 55
    // instead of rising to 180.
    int32_t w = 300, h = 179;
    KELDCLM_SMW_SIZE_RULE(&w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 55);
    w = 800, h = 180;
    KELDCLM_SMW_SIZE_RULE(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 180);
}
