// A media-player transcoder's status changes: what the engine logs, when
// it sends message 117 and when it ends the component's moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/imc.h"
#include "app/sysmess.h"
#include "core/strings.h"
#include "hardware/hameng.h"
#include "support/support.h"

namespace {

// What the last status caused: the texts and message numbers in the order sent, and how often
// moves were ended. send() empties both before each status.
std::vector<std::string> gSaid;
int gEnded;

// Takes the engine's system messages off the bus. A message with a number is noted by that number,
// one without by its text.
int32_t sysmess(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    // This changes the record in place, so it works on a copy and not on the bus's data.
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    gSaid.push_back(m.messageId ? "message " + std::to_string(m.messageId) : STR_TEXT(m.text));
    return 1;
}

struct HamStatus : ::testing::Test {
    // The component keeps the last status for comparison with the next. GoogleTest builds a new
    // fixture for each test, so every test begins with a component that has seen none.
    KELDHAM_DEVCOMPONENT c{};
    void SetUp() override
    {
        TEST_RESET_CORE();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, sysmess, 0, 0, 0, 0, 0);
        gKELDHAM_PARTS = {};
        gKELDHAM_PARTS.disposeByComponent = [](const KELDHAM_DEVCOMPONENT *) { gEnded++; };
        STR_C2P("Deck", c.name);
    }
    void TearDown() override
    {
        gKELDHAM_PARTS = {};
        _KELDACM_IMC_RESET();
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // What one status said after the one before (none: the first).
    std::vector<std::string> send(uint32_t flags, uint32_t state)
    {
        // All bytes but the flags and the state stay zero.
        std::vector<uint8_t> s(KELDHAM_MPR_STATUS_SIZE);
        memcpy(s.data() + KELDHAM_MPR_FLAGS, &flags, 4);
        memcpy(s.data() + KELDHAM_MPR_STATE, &state, 4);
        gSaid.clear();
        gEnded = 0;
        _KELDHAM_MPR_STATUS_HOOK(1, s.data(), nullptr, &c);
        return gSaid;
    }
};

using Said = std::vector<std::string>;

TEST_F(HamStatus, TheFirstStatusSpeaksOnlyOfAliasTapeRecordingAndPlaying)
{
    // Off-line, local control and dropped frames are set too, but a first status has nothing to
    // compare them with and they are not told.
    EXPECT_EQ(send(KELDHAM_MPR_F_OFFLINE | KELDHAM_MPR_F_LOCAL | KELDHAM_MPR_F_DROPPED | KELDHAM_MPR_F_NO_TAPE,
                   KELDHAM_MPR_S_PLAYING),
              (Said{"There was a Tape Removed from VTR", "MPR Device Started Playing"}));
    EXPECT_EQ(gEnded, 1) << "the tape went";
    EXPECT_EQ(c.statusSeen, 1);
    _KELDHAM_MPR_STATUS_HOOK(1, nullptr, nullptr, &c);   // nothing
}

TEST_F(HamStatus, ChangesAfterTheFirstAreTold)
{
    struct Case {
        uint32_t flags, state;
        Said said;
        int ended;
    };
    // Each row is judged against the row before it, so the order matters. The first only sets the
    // baseline. Recording together with not-recording counts as not recording, so the start is
    // told one row later, when the recording bit stands alone.
    const Case cases[] = {
        {0, 0, {}, 0},
        {KELDHAM_MPR_F_OFFLINE, 0, {"MPR Device Became Off-line"}, 1},
        {0, 0, {"MPR Device Became On-line"}, 0},
        {KELDHAM_MPR_F_LOCAL, 0, {"MPR Device Became Local Control"}, 1},
        {KELDHAM_MPR_F_DROPPED, 0, {"MPR Device Has Dropped Frames", "message 117"}, 0},
        {KELDHAM_MPR_F_DROPPED, 0, {}, 0},
        {KELDHAM_MPR_F_ALIAS_OFFLINE, 0, {}, 0},
        {0, 0, {"MPR Alias came on-line"}, 0},
        {KELDHAM_MPR_F_NO_TAPE, 0, {"There was a Tape Removed from VTR"}, 1},
        {0, 0, {"There was a Tape Placed in VTR"}, 0},
        {0, KELDHAM_MPR_S_RECORDING | KELDHAM_MPR_S_NOT_RECORDING, {}, 0},
        {0, KELDHAM_MPR_S_RECORDING, {"MPR Device Started Recording"}, 0},
        {0, KELDHAM_MPR_S_PLAYING, {"MPR Device Stopped Recording", "MPR Device Started Playing"}, 0},
        {0, 0, {"MPR Device Stopped Playing"}, 0},
    };
    int step = 0;
    for (const Case &k : cases) {
        EXPECT_EQ(send(k.flags, k.state), k.said) << "step " << step;
        EXPECT_EQ(gEnded, k.ended) << "step " << step;
        step++;
    }
    uint32_t kept;
    send(0, KELDHAM_MPR_S_RECORDING | KELDHAM_MPR_S_NOT_RECORDING);
    memcpy(&kept, c.status.data() + KELDHAM_MPR_STATE, 4);
    // If the recording bit were kept, a following status with recording alone would look unchanged
    // and its start would go untold.
    EXPECT_EQ(kept, KELDHAM_MPR_S_NOT_RECORDING) << "kept without the recording bit";
}

}  // namespace
