// Player kind 26, the prompter, made through the settings command and
// driven by the ordinary commands on a fixed wall clock: its scripts are
// clips, opens end when the layout is done, and the status carries the
// position as time code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setrec.h"
#include "core/smpte.h"
#include "devices/prompt.h"
#include "platform/wallclock.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "players/mprkinds.h"
#include "players/mprspec.h"
#include "players/mprstat.h"

namespace {

// Serves twice: the settings give the player device id 26 as well, so this constant is both the
// kind to start and the id that the commands go to.
constexpr uint32_t kPrompter = 26;

struct MprPrompt : ::testing::Test {
    MprWorld world;
    MPR_DEVICE *d = nullptr;
    // The test's wall clock in milliseconds. at() sets it and run() moves it on; idle() and
    // command() leave it where it is.
    int64_t ms = 0;
    void SetUp() override
    {
        // Positions are time code, so the frame rate is fixed before a player exists. At 25 frames
        // a second, one 40 ms step of run() is one frame.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        at(0);
        MPR_KINDS_REGISTER();
        // The settings below address fields by the record name "MPR Device Setup", which has to be
        // registered first.
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        std::vector<CP_SETREC_OP> ops;
        for (const char *v : {"kind=26", "name=", "deviceId=26", "prompterMargin=20"})
            ops.push_back({CP_SETREC_OP_SET, std::string("MPR Device Setup[0].") + v});
        d = MPR_TEST_START_FROM_SETTINGS(ops, kPrompter);
        ASSERT_NE(d, nullptr) << TEST_FILED_MESSAGES();
    }
    void TearDown() override
    {
        MPR_KILL();
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
    }
    // Splits the time into whole seconds and microseconds: at(2040) sets 1700000002 seconds and
    // 40000 microseconds.
    void at(int64_t msNow)
    {
        ms = msNow;
        PLAT_WALLCLOCK_FIX(1, 1700000000 + ms / 1000, int32_t(ms % 1000) * 1000, 0);
    }
    void idle(int n = 1)
    {
        for (int i = 0; i < n; i++) _MPR_IDLE(0);
    }
    // Idles every 40 ms for `n` ms of the clock.
    void run(int64_t n)
    {
        // The last step is cut short to land exactly on the end: run(50) goes 40 ms, then 10 ms.
        for (int64_t end = ms + n; ms < end;) {
            at(std::min(ms + 40, end));
            idle();
        }
    }
    // Sends a command and idles with the clock standing still until its completion comes, at most
    // 50 passes. It counts from the size gDone had, so earlier completions may stay in the list.
    // Returns the result as unsigned, which is why callers cast their error codes, or 1 when
    // nothing came.
    uint32_t command(uint16_t cmd, uint32_t ref, const void *data = nullptr)
    {
        const size_t before = gDone.size();
        EXPECT_EQ(MPR_CONTROL(kPrompter, cmd, ref, data, nullptr, recordDone, 0), 1u);
        for (int i = 0; i < 50 && gDone.size() == before; i++) idle();
        EXPECT_EQ(gDone.size(), before + 1) << "command " << cmd;
        return gDone.size() > before ? uint32_t(gDone.back().result) : 1;
    }
    // The text travels as data in material 1, not as a file. The caller owns that data and
    // disposes of it once the open has ended.
    static MPR_CLIPSPEC script(const std::string &text)
    {
        MPR_CLIPSPEC c{};
        c.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_DATA;
        STR_C2P("Script", c.name);
        c.material[1] = KELD_MATERIAL_DATA_NEW(text.data(), uint32_t(text.size()));
        return c;
    }
    uint32_t openScript(int lines)
    {
        std::string text;
        // The carriage return ends a paragraph, so a script of 400 has at least 400 lines to
        // scroll through.
        for (int i = 0; i < lines; i++) text += "A line of the script, number " + std::to_string(i) + "\r";
        MPR_CLIPSPEC c = script(text);
        EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &c), uint32_t(MPR_OK));
        // Disposed of as soon as the open completes, although the tests go on scrolling; the
        // player must not need the caller's data after that.
        KELD_MATERIAL_DATA_DISPOSE(&c.material[1]);
        return gDone.empty() ? 0 : gDone.back().clipRef;
    }
    PROMPT *prompter() const { return static_cast<PROMPT *>(d->kindPtr[0]); }
    uint32_t transport() const { return d->status.transport; }
};

// Minutes and seconds of a packed time code, one byte for each field: 0x00000200 gives 2 and
// 0x00010500 gives 65. Hours and frames are dropped.
uint32_t seconds(uint32_t tc) { return (tc >> 16 & 0xFF) * 60 + (tc >> 8 & 0xFF); }

}  // namespace

TEST_F(MprPrompt, DescribesItselfAndKeepsItsSettings)
{
    MPR_DESCRIPTION desc{};
    ASSERT_EQ(MPR_DESCRIBE(kPrompter, &desc), 1);
    EXPECT_EQ(STR_TEXT(desc.kindText), "Prompter");
    EXPECT_EQ(desc.capabilities, 0x7E7u);
    EXPECT_EQ(desc.features, 0x80u);
    EXPECT_EQ(desc.maxPlayClips, 10);
    EXPECT_EQ(desc.formats[0], CP_FOURCC("PRMP"));
    ASSERT_NE(prompter(), nullptr);
    EXPECT_EQ(prompter()->prefs.margin, 20) << "from the settings command";
    EXPECT_EQ(prompter()->prefs.width, 720) << "the defaults for the rest";
    MPR_DEVICE_SETUP fresh{};
    // Asks the driver to fill an empty record, so what comes back are the kind's defaults and not
    // the settings that this player was started with.
    ASSERT_EQ(d->main(d, MPR_SEL_DEFAULT_SETUP, &fresh), 1u);
    EXPECT_EQ(fresh.general.value[MPR_GS_PLAY_LATENCY], 0x200u) << "00:00:02:00";
    // The width is stored high byte first: 720 is 0x02D0, so the second byte holds 0xD0.
    EXPECT_EQ(fresh.kindArea[PROMPT_SET_WIDTH + 1], 720 & 0xFF);
}

// Play, Still, shuttle, steps and go-to on an open script.
TEST_F(MprPrompt, TheCommandsScrollTheScript)
{
    EXPECT_EQ(command(MPR_CMD_PLAY, 0), uint32_t(MPR_ERR_CLIP_NOT_OPEN)) << "no clip open";
    const uint32_t ref = openScript(400);
    ASSERT_NE(ref, 0u);
    EXPECT_EQ(command(MPR_CMD_PLAY, ref), uint32_t(MPR_OK));
    run(2000);
    EXPECT_EQ(seconds(d->status.position), 2u) << "a second a second at 25 fps";
    EXPECT_TRUE(transport() & MPR_TR_PLAYING);
    EXPECT_GT(d->status.end, d->status.position);
    EXPECT_EQ(command(MPR_CMD_STILL, ref), uint32_t(MPR_OK));
    const uint32_t held = prompter()->position;
    run(1000);
    EXPECT_EQ(prompter()->position, held);
    EXPECT_TRUE(transport() & MPR_TR_STILL);
    EXPECT_FALSE(transport() & MPR_TR_PLAYING);

    // Scroll units passed in one second of the clock. The distance grows in proportion to the
    // shuttle value: four times 25 gives four times 120.
    struct {
        float shuttle;
        uint32_t perSecond;
    } speeds[] = {{25.0f, 120}, {100.0f, 480}};
    for (const auto &s : speeds) {
        // Sent without waiting for the completion, so no idle comes between the command and the
        // position read on the next line; the distance covers exactly the run that follows.
        MPR_CONTROL(kPrompter, MPR_CMD_SHUTTLE, ref, &s.shuttle, nullptr, recordDone, 0);
        const uint32_t from = prompter()->position;
        run(1000);
        EXPECT_EQ(prompter()->position - from, s.perSecond) << s.shuttle;
    }
    const float back = -100.0f;
    MPR_CONTROL(kPrompter, MPR_CMD_SHUTTLE, ref, &back, nullptr, recordDone, 0);
    // The script has come about 240 units in play and 120 + 480 in shuttle. At 480 a second
    // backwards, 20 seconds would cover 9600, so the player must stop at the start rather than
    // wrap below zero.
    run(20000);
    EXPECT_EQ(prompter()->position, 0u) << "back to the start, and stopped";
    EXPECT_TRUE(prompter()->stopped);

    // The step count is a signed 16-bit number in an unsigned variable. A step back at the very
    // start has nowhere to go and still succeeds.
    uint16_t steps = 0xFFFF;   // -1
    EXPECT_EQ(command(MPR_CMD_STEP, ref, &steps), uint32_t(MPR_OK));
    EXPECT_EQ(prompter()->position, 0u);
    steps = 1;
    command(MPR_CMD_STEP, ref, &steps);
    EXPECT_EQ(prompter()->position, PROMPT_PAGE);
    MPR_POSITION pos{};
    pos.flags = MPR_POS_F_POSITION;
    // 0x0A in the seconds byte is ten seconds, and at 120 units a second that is the 1200 checked
    // below.
    pos.position = 0x00000A00;
    command(MPR_CMD_GOTO, ref, &pos);
    EXPECT_EQ(prompter()->position, 1200u);
    // The command is accepted and then completed with the error, as command() expects a completion
    // here too.
    EXPECT_EQ(command(MPR_CMD_SELECT, ref + 1000), uint32_t(MPR_ERR_CLIP_NOT_OPEN));
    EXPECT_EQ(command(MPR_CMD_CLOSE_PLAY, ref), uint32_t(MPR_OK));
    idle(2);
    EXPECT_TRUE(transport() & MPR_TR_IDLE) << "no script shown";
}

// An open ends when its script is laid out; a command behind it waits.
TEST_F(MprPrompt, AnOpenEndsWhenTheScriptIsLaidOut)
{
    std::string text;
    // A return after every eighth word, the last word included, makes 20000 / 8 = 2500 paragraphs.
    for (int i = 0; i < 20000; i++) text += "Word " + std::to_string(i) + (i % 8 == 7 ? "\r" : " ");
    MPR_CLIPSPEC c = script(text);
    ASSERT_EQ(MPR_CONTROL(kPrompter, MPR_CMD_OPEN_PLAY, 0, &c, nullptr, recordDone, 0), 1u);
    // Queued while the open is still running. Its completion must come second, which the checks on
    // gDone[0] and gDone[1] prove.
    ASSERT_EQ(MPR_CONTROL(kPrompter, MPR_CMD_REW, 0, nullptr, nullptr, recordDone, 0), 1u);
    idle();
    EXPECT_TRUE(gDone.empty()) << "one idle lays out 2 ms of the script, not all of it";
    for (int i = 0; i < 5000 && gDone.size() < 2; i++) idle();
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[0].command, MPR_CMD_OPEN_PLAY);
    EXPECT_EQ(gDone[0].result, MPR_OK);
    PROMPT_QZT_LINE last{};
    // Called without a record to fill, for the number of lines. More than 2500 means that
    // paragraphs were wrapped, which is why the last line holds just the final word.
    const int32_t n = PROMPT_QZT_GET_LINE(prompter(), gDone[0].clipRef, 0, nullptr);
    ASSERT_GT(n, 2500);
    PROMPT_QZT_GET_LINE(prompter(), gDone[0].clipRef, uint32_t(n - 1), &last);
    EXPECT_EQ(text.substr(last.offset, last.length), "19999") << "laid out to the end";
    EXPECT_EQ(gDone[1].command, MPR_CMD_REW);
    KELD_MATERIAL_DATA_DISPOSE(&c.material[1]);

    MPR_CLIPSPEC nothing{};
    // With neither data nor a file flagged there is no script to read, and the name alone does not
    // count as one.
    nothing.flags = MPR_CLIP_F_NAME;
    EXPECT_EQ(command(MPR_CMD_OPEN_PLAY, 0, &nothing), uint32_t(MPR_ERR_CLIP_NOT_FOUND)) << "nothing names a script";
}
