// A batch in recorder mode against the system's 9-pin VTR emulator on a
// pseudo-terminal: the tape player kind is the recorder, its line joined to
// the emulator's; the mode stops the deck, presets its time code and cues it
// to 00:03:00:00, and as the deck's time code passes each item's planned
// start less the preroll the batch cues that item and releases the one
// before. Ticks are pinned and moved by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_fixture.h"
#include "core/setrec.h"
#include "devices/emu_fixture.h"
#include "devices/srs422aemu.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/mpr_world.h"

namespace batch_vtr {

using namespace batch_test;

constexpr uint32_t kDeck = 7, kTrackCode = 7;

struct EmuEvent {
    int32_t event;
    uint32_t word;
};
std::vector<EmuEvent> gEmuEvents;
uint32_t gDeckTime;   // the emulator's owner answers time senses with it

void emuHook(SRS422A_EMULATOR *, int32_t kind, int32_t what, int32_t event, void *p, uintptr_t)
{
    if (kind == SRS422A_EMU_K_QUESTION && what == SRS422A_EMU_W_TIME && p) *static_cast<uint32_t *>(p) = gDeckTime;
    if (kind != SRS422A_EMU_K_EVENT) return;
    const uint32_t word = event == SRS422A_EMU_EV_CUE && p ? *static_cast<uint32_t *>(p) : 0;
    gEmuEvents.push_back({event, word});
}

struct BatchVtr : BatchWorld, emu_test::EmuLines {
    SRS422A_EMULATOR *e = nullptr;
    void SetUp() override
    {
        BatchWorld::SetUp();
        gEmuEvents.clear();
        _CLS_KILL(0);
        _C_KILL(0);
        up("evmbatchvtr", true);
        MPR_KINDS_REGISTER();
        SRS422A_EMU_PREFS p;
        SRS422A_EMU_INIT_PREFS(&p);
        p.adr = serialTo("ttyE0");
        e = SRS422A_EMU_NEW(&p, emuHook, 0);
        ASSERT_NE(e, nullptr);
        e->tc = gDeckTime = emu_test::emuTc(1, 0, 0, 0);
        ASSERT_EQ(CP_SETREC_REGISTER(&gcMPR_DEVICE_SETREC), 1);
        const std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, "MPR Device Setup[0].kind=6"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].name=Recorder"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].deviceId=" + std::to_string(kDeck)},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrKind=serial"},
            {CP_SETREC_OP_SET, "MPR Device Setup[0].vtrSerialPort=ttyC0"},
        };
        ASSERT_NE(MPR_TEST_START_FROM_SETTINGS(ops, kDeck), nullptr);
        step = [this] {
            SRS422A_EMU_IDLE(e);
            _MPR_IDLE(0);
            KELDEVM_BATCH_IDLE_ALL();
        };
        ASSERT_TRUE(run([] { return position() == emu_test::emuTc(1, 0, 0, 0); })) << TEST_FILED_MESSAGES();
        ASSERT_NO_FATAL_FAILURE(startResources());
    }
    void TearDown() override
    {
        _KELDEVM_BATCH_RESET();
        MPR_KILL();
        SRS422A_EMU_KILL(&e);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
        BatchWorld::TearDown();
    }
    static uint32_t position()
    {
        MPR_STATUS s;
        return MPR_GET_STATUS(kDeck, &s) ? s.position : 0;
    }
    // Passes with the ticks moving on, until done; the controller's
    // frames to the emulator kept (the lines are joined here, not in pass()).
    std::string toDeck;
    bool run(const std::function<bool()> &done)
    {
        joined = false;
        return TEST_PTY_PUMP(
            [&] {
                advance(2);
                return done();
            },
            [this] {
                step();
                const std::string fromDeck = emu->readNow(), fromController = ctl->readNow();
                if (!fromDeck.empty()) ctl->send(fromDeck);
                if (!fromController.empty()) emu->send(fromController);
                toDeck += fromController;
                pollfd p[2] = {{emu->master, POLLIN, 0}, {ctl->master, POLLIN, 0}};
                poll(p, 2, 1);
            },
            10);
    }
    // The controller's commands, as hex without their checksums, from the frames sent so far.
    std::vector<std::string> commandsSent() const
    {
        std::vector<std::string> out;
        for (size_t at = 0; at < toDeck.size();) {
            const size_t n = 3 + (uint8_t(toDeck[at]) & 0x0F);
            if (at + n > toDeck.size()) break;
            out.push_back(emu_test::emuHex(toDeck.substr(at, n - 1)));
            at += n;
        }
        return out;
    }
    bool heard(int32_t event) const
    {
        for (const EmuEvent &x : gEmuEvents)
            if (x.event == event) return true;
        return false;
    }
};

TEST_F(BatchVtr, TheRecordersTimeCodePicksTheItemThatIsDue)
{
    const uint32_t dest = destination(KELDEVM_BATCH_DEST_RECORDER, "Tape", {spec(2, kTrackCode, "")}, kDeck, 100);
    KELDEVM_BATCH *b = KELDEVM_BATCH_NEW(KELDEVM_BATCH_F_NO_WINDOW, nullptr);
    for (const char *name : {"One", "Two", "Three"}) item(b, name, kTrackCode, 250);
    ASSERT_EQ(KELDEVM_BATCH_SET_DESTINATION(b, dest), 1);
    // Stop, the time code preset to 00:00:00:00, then the cue to 00:03:00:00.
    ASSERT_TRUE(run([&] { return heard(SRS422A_EMU_EV_CUE); })) << TEST_FILED_MESSAGES();
    std::vector<std::string> sent;
    for (const std::string &c : commandsSent())
        if (c.rfind("6", 0) != 0 && c != "00 11") sent.push_back(c);   // not the senses
    EXPECT_EQ(sent, (std::vector<std::string>{"20 00", "44 04 00 00 00 00", "24 31 00 00 03 00"}));
    ASSERT_FALSE(gEmuEvents.empty());
    EXPECT_EQ(gEmuEvents.front().event, SRS422A_EMU_EV_STOP);
    EXPECT_EQ(gEmuEvents.back().word, emu_test::emuTc(0, 3, 0, 0));
    // At 00:03:00:00 the first item (due at 00:03:56:00) is cued.
    gDeckTime = emu_test::emuTc(0, 3, 0, 0);
    ASSERT_TRUE(run([&] { return b->current == 0 && b->items[0].moveId; }));
    const Allocation first = gAllocations.back();
    EXPECT_EQ(b->items[0].moveId, first.moveId);
    EXPECT_EQ(STR_TEXT(first.header.name), "\"One\" to \"Tape\"");
    EXPECT_TRUE(first.header.flags & KELDHAM_MMOVE_F_WAIT_START);
    // Past the second item's start less the preroll (00:04:10:00): it is cued, the first released.
    gDeckTime = emu_test::emuTc(0, 4, 11, 0);
    ASSERT_TRUE(run([&] { return b->current == 1 && b->items[1].moveId; }));
    EXPECT_EQ(gReleased.back(), first.moveId);
    EXPECT_EQ(STR_TEXT(gAllocations.back().header.name), "\"Two\" to \"Tape\"");
}

}  // namespace batch_vtr
