// The human-operated VTR's question windows on the headless screen: each
// Play, Stop or Still opens one titled with the time asked, showing the
// request and the player's name; Done and Failed end the command, a
// window closed any other way ends it unanswered, and removing the player
// closes its questions so that none can answer a later command.
#include <gtest/gtest.h>

#include <string>

#include "controls/stddlg_fixture.h"
#include "controls/textfield.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"
#include "ui/players/mprask.h"
#include "ui/players/uiplayers.h"

namespace {
constexpr uint16_t kKindHuman = 15;

struct MprAsk : StdDlgTest {
    MprWorld world;
    void SetUp() override
    {
        StdDlgTest::SetUp();
        gSHELL_OPTIONS.settingsDir = world.dir.c_str();   // the core's reset cleared it
        MPR_KINDS_REGISTER();
        KELD_UI_PLAYERS_REGISTER();
        ASSERT_EQ(MPR_INIT(0), 1);
    }
    static CPWIND *question(size_t n = 0)
    {
        for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
            if (w->classID == MPR_ASK_CLASS && !n--) return w;
        return nullptr;
    }
    static size_t questions()
    {
        size_t n = 0;
        while (question(n)) n++;
        return n;
    }
    static std::string text(CPWIND *w, uint16_t item)
    {
        uint8_t t[256] = {0};
        N_TN_GETTEXT(N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)), t);
        return str(t);
    }
    static std::string title(CPWIND *w)
    {
        uint8_t t[256] = {0};
        CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, t);
        return str(t);
    }
    uint32_t human(const char *name)
    {
        const uint32_t id = MPR_DEVICE_CREATE(TEST_PSTR(name), kKindHuman, 0);
        EXPECT_TRUE(mprPlayer(id) && mprPlayer(id)->open);
        return id;
    }
};
}  // namespace

TEST_F(MprAsk, EachCommandAsksAndTheAnswerEndsIt)
{
    const uint32_t id = human("Deck 1");
    struct Case {
        uint16_t command;
        const char *request;
        void (*answer)(CPWIND *);
        int32_t result;
        uint32_t transport;
    };
    const Case cases[] = {
        {MPR_CMD_PLAY, "Please put the VTR in PLAY mode...", [](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, MPR_ASK_E_DONE); },
         MPR_OK, MPR_TR_PLAYING},
        {MPR_CMD_STILL, "Please put the VTR in PAUSE mode...",
         [](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, MPR_ASK_E_FAILED); }, MPR_ERR_VTR, MPR_TR_PLAYING},
        {MPR_CMD_STILL, "Please put the VTR in PAUSE mode...", [](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, MPR_ASK_E_DONE); },
         MPR_OK, MPR_TR_STILL},
        // Closed without an answer: the command ends -1 and the player is free.
        {MPR_CMD_STOP, "Please put the VTR in STOP mode...", [](CPWIND *w) { CP_WIND_KILL(w); },
         MPR_ERR_FAILED, MPR_TR_STILL},
        {MPR_CMD_STOP, "Please put the VTR in STOP mode...", [](CPWIND *w) { CP_WIND_HIT_ELEMENT(w, MPR_ASK_E_DONE); },
         MPR_OK, MPR_TR_IDLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        const size_t done = gDone.size();
        ASSERT_EQ(MPR_CONTROL(id, c.command, 0, nullptr, nullptr, recordDone, 0), 1u);
        _MPR_IDLE(0);
        ASSERT_EQ(questions(), 1u);
        CPWIND *w = question();
        EXPECT_EQ(title(w), "Human Operated VTR Request [12:00:00 - Thu 01/01]");
        EXPECT_EQ(text(w, MPR_ASK_E_REQUEST), c.request);
        EXPECT_EQ(text(w, MPR_ASK_E_PLAYER), "Deck 1");
        EXPECT_EQ(gDone.size(), done) << "busy until answered";
        c.answer(w);
        EXPECT_EQ(questions(), 0u) << "the answer closes the window";
        ASSERT_EQ(gDone.size(), done + 1);
        EXPECT_EQ(gDone.back().result, c.result);
        EXPECT_EQ(mprPlayer(id)->status.transport, c.transport);
        _MPR_IDLE(0);
    }
}

TEST_F(MprAsk, AbortRemovalAndShutDownCloseTheQuestionsUnanswered)
{
    const uint32_t one = human("Deck 1"), two = human("Deck 2");
    ASSERT_EQ(MPR_CONTROL(one, MPR_CMD_PLAY, 0, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_EQ(MPR_CONTROL(two, MPR_CMD_PLAY, 0, nullptr, nullptr, recordDone, 0), 1u);
    _MPR_IDLE(0);
    ASSERT_EQ(questions(), 2u);

    // Abort closes only that player's question.
    ASSERT_EQ(MPR_CONTROL(one, MPR_CMD_ABORT, 0, nullptr, nullptr, nullptr, 0), 1u);
    ASSERT_EQ(questions(), 1u);
    EXPECT_EQ(text(question(), MPR_ASK_E_PLAYER), "Deck 2");
    ASSERT_FALSE(gDone.empty());
    EXPECT_EQ(gDone.back().device, one);
    EXPECT_EQ(gDone.back().result, MPR_ERR_FAILED);
    _MPR_IDLE(0);

    // Removing the player closes its question: a player made after it
    // never sees an answer to a command it did not ask.
    ASSERT_EQ(MPR_DEVICE_REMOVE(two), 1);
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(gDone.back().device, two);
    EXPECT_EQ(gDone.back().result, MPR_ERR_FAILED);
    const uint32_t three = human("Deck 3");
    ASSERT_EQ(MPR_CONTROL(three, MPR_CMD_STILL, 0, nullptr, nullptr, recordDone, 0), 1u);
    _MPR_IDLE(0);
    ASSERT_EQ(questions(), 1u);
    const size_t done = gDone.size();

    // Shut-down closes what is left, each unanswered.
    ASSERT_EQ(MPR_KILL(), 1);
    EXPECT_EQ(questions(), 0u);
    ASSERT_EQ(gDone.size(), done + 1);
    EXPECT_EQ(gDone.back().device, three);
    EXPECT_EQ(gDone.back().result, MPR_ERR_FAILED);
}
