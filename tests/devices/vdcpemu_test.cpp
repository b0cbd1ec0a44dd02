// The VDCP disk-server emulator on a pseudo-terminal: frames the test
// writes and the answers it reads (fixed IDs, lists, checksums, remote
// control, recordings), and this system's VDCP controller driving the
// emulator over a joined pair of lines, with a test owner that opens clips
// and reports them. Ticks are pinned and moved by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "devices/emu_fixture.h"
#include "devices/stdp.h"
#include "devices/vdcp.h"
#include "devices/vdcpemu.h"
#include "devices/vdcpemu_fixture.h"
#include "media/media_tools.h"
#include "platform/wallclock.h"

using namespace emu_test;

namespace vdcpemu_test {

struct EmuAction {
    int32_t code;
    uintptr_t clip;
    std::string name, url;
    float speed;
};
std::vector<EmuAction> gEmuHeard;
// Openings the owner reports, each after a few of its steps (as a player
// that takes its time): action, reference, steps to go.
struct Opening {
    int32_t code;
    uintptr_t ref;
    int steps;
};
std::vector<Opening> gToReport;
constexpr int kReportSteps = 10;
uint32_t gState;        // the transport bits the owner answers
uint8_t gMayRemote;     // the owner's answer to "may I take remote control"
bool gHoldReports;
uintptr_t gNextRef;

void owner(VDCP_EMULATOR *, int32_t kind, int32_t, int32_t code, void *data, uintptr_t, uintptr_t clip)
{
    if (kind == VDCP_EMU_K_QUERY) {
        *static_cast<uint32_t *>(data) = gState;
        return;
    }
    EmuAction h{code, clip, "", "", 0};
    if (code == VDCP_EMU_A_MAY_REMOTE) *static_cast<uint8_t *>(data) = gMayRemote;
    if (code == VDCP_EMU_A_SHUTTLE) h.speed = *static_cast<float *>(data);
    if (code == VDCP_EMU_A_PLAY) gState = VDCP_EMU_T_PLAYING;
    if (code == VDCP_EMU_A_OPEN_PLAY || code == VDCP_EMU_A_OPEN_RECORD) {
        const auto *c = static_cast<const VDCP_EMU_CLIP *>(data);
        char s[256];
        STR_P2C(c->name, s);
        h.name = s;
        h.url = c->url;
        gToReport.push_back({code, ++gNextRef, kReportSteps});
    }
    gEmuHeard.push_back(h);
}

std::vector<int32_t> codes()
{
    std::vector<int32_t> out;
    for (const EmuAction &h : gEmuHeard)
        if (h.code != VDCP_EMU_A_REMOTE_ON) out.push_back(h.code);
    return out;
}

struct CtlDone {
    int32_t action, result;
    uint32_t clip;
};
std::vector<CtlDone> gDone;
void done(VDCP_DEVICE *, int32_t action, int32_t result, const void *, uint32_t clip, uintptr_t)
{
    gDone.push_back({action, result, clip});
}

struct VdcpEmu : ::testing::Test, EmuLines {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        gEmuHeard.clear();
        gToReport.clear();
        gState = 0;
        gMayRemote = 1;
        gHoldReports = false;
        gNextRef = 0;
        gDone.clear();
    }
    void TearDown() override
    {
        VDCP_KILL(&ctl);
        VDCP_EMU_KILL(&e);
        _C_KILL(0);
        _CLS_KILL(0);
        down();
    }
    void start(bool withController = false, uint32_t opts = 0,
               const std::function<void(VDCP_PREFS &)> &more = nullptr)
    {
        up("vdcpemu", withController);
        VDCP_PREFS p;
        VDCP_INIT_PREFS(&p);
        p.adr = serialTo("ttyE0");
        VDCP_EMU_SET_OPTIONS(&p, opts);
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, VDCP_EMU_FOLDER(&p, VDCP_EMU_RECORDING_OFFSET), 0), 0);
        if (more) more(p);
        e = VDCP_EMU_NEW(&p, owner, 0);
        ASSERT_NE(e, nullptr);
        for (const char *n : {"CLIP1", "LONGNAME99", "NEWS"}) {
            uint8_t name[64];
            STR_C2P(n, name);
            ASSERT_EQ(VDCP_EMU_ADD_FILE(e, nullptr, 0, name, emuTc(0, 0, 10, 0), 0), 1);
        }
        step = [this] {
            VDCP_EMU_IDLE(e);
            if (!gHoldReports) {
                std::vector<Opening> due;
                for (auto it = gToReport.begin(); it != gToReport.end();)
                    if (--it->steps <= 0) {
                        due.push_back(*it);
                        it = gToReport.erase(it);
                    } else {
                        ++it;
                    }
                for (const Opening &o : due) VDCP_EMU_ACTION_COMPLETED(e, o.code, 0, o.ref);
            }
            if (ctl) {
                VDCP_IDLE(ctl);
                _CP_ASYNC_TASKS();
            }
        };
        ASSERT_TRUE(pump([&] { return e->pipeOpen != 0; }));
        if (!withController) return;
        VDCP_PREFS c;
        VDCP_INIT_PREFS(&c);
        c.adr = serialTo("ttyC0");
        ctl = VDCP_NEW(&c, nullptr, 0);
        ASSERT_NE(ctl, nullptr);
        ASSERT_TRUE(pump([&] { return ctl->deviceType[0] && ctl->statusValid && !(ctl->status & VDCP_S_OFFLINE); }));
    }
    // One whole answer the emulator wrote, as hex without STX, count and
    // checksum ("ACK", "NAK 01"); "(none)" when none came.
    // One whole answer the emulator wrote ("ACK", "NAK 01", or the hex of
    // a reply without STX, count and checksum); "(none)" when none came.
    std::string answer()
    {
        if (!pump([this] { return vdcpWhole(fromEmu); }, 5)) return "(none)";
        return vdcpTake(fromEmu);
    }
    std::string ask(const std::string &hex, bool badSum = false)
    {
        emu->send(vdcpFrame(hex, badSum));
        return answer();
    }
    void runFor(double seconds)
    {
        for (uint32_t t = 0; t < uint32_t(seconds * 60); t += 6) {
            advance(6);
            passes(2);
        }
    }
    // A PLAY of the controller's own, straight on its line.
    void sendPlay()
    {
        STDP_CMD_TYPE1(ctl->port, 0x74657374, 0x1, 0x01, nullptr, 0, nullptr, 0, 0);
        pump([] { return !gEmuHeard.empty(); });
    }
    // A controller's action to its end: its completion.
    CtlDone run(int32_t action, const void *arg = nullptr, uint32_t clip = 0, double speed = 0)
    {
        gDone.clear();
        if (VDCP_PORT_CONTROL(ctl, action, 0, arg, clip, done, 0, speed) != 1) return {action, -1, 0};
        for (const CtlDone &d : gDone)
            if (d.action == action) return d;
        pump([&] {
            for (const CtlDone &d : gDone)
                if (d.action == action) return true;
            return false;
        });
        for (const CtlDone &d : gDone)
            if (d.action == action) return d;
        return {action, -2, 0};
    }
    VDCP_EMULATOR *e = nullptr;
    VDCP_DEVICE *ctl = nullptr;
};

}  // namespace vdcpemu_test

using namespace vdcpemu_test;

// The sense answers and the fixed-ID finds; a bad checksum is NAKed and
// carries out nothing; an unknown sense and an unknown group get NAK 01.
TEST_F(VdcpEmu, AnswersSensesAndFindsFixedIds)
{
    start();
    EXPECT_EQ(ask("30 08"), "30 88" + idHex("Omneon:Director"));
    EXPECT_EQ(ask("30 01 01"), "30 81 01");
    EXPECT_EQ(ask("30 16" + idHex("CLIP1   ")), "30 96 01 00 00");
    EXPECT_EQ(ask("30 16" + idHex("LONGNAME")), "30 96 01 00 00");
    EXPECT_EQ(ask("30 16" + idHex("OTHER   ")), "30 96 00 01 00");
    EXPECT_EQ(ask("B0 16 05" + idHex("clip1")), "B0 96 01 00 00") << "variable IDs, case-blind";
    EXPECT_EQ(ask("30 14" + idHex("NEWS    ")), "30 94 00 10 00 00");
    EXPECT_EQ(ask("30 10 01"), "30 90 01 00 00 00 23 00 00 00 00");
    EXPECT_EQ(ask("30 7E"), "NAK 01");
    EXPECT_EQ(ask("40 01"), "NAK 01");

    EXPECT_EQ(ask("20 24" + idHex("CLIP1   "), true), "NAK 04");
    passes(kReportSteps + 1);
    EXPECT_TRUE(codes().empty()) << "a frame with a wrong checksum does nothing";
    EXPECT_EQ(ask("20 24" + idHex("CLIP1   ")), "ACK");
    passes(kReportSteps + 1);
    ASSERT_FALSE(gEmuHeard.empty());
    EXPECT_EQ(codes(), (std::vector<int32_t>{VDCP_EMU_A_OPEN_PLAY}));
    EXPECT_EQ(gEmuHeard.back().name, "CLIP1");
    EXPECT_EQ(ask("30 05 01"), "30 85 01 80 01") << "cue done, the port no longer idle";
    EXPECT_EQ(ask("30 07"), "30 87 01" + idHex("CLIP1   "));
}

// The list in parts: remaining 2, 1, 0, then only the count; 3X.03 repeats
// the last part. Added IDs publish only after 2 quiet seconds.
TEST_F(VdcpEmu, ServesListsAndPublishesAddedIdsWhenQuiet)
{
    start();
    EXPECT_EQ(ask("B0 11"), "B0 91 00 02 05" + idHex("CLIP1"));
    EXPECT_EQ(ask("B0 02"), "B0 82 00 01 0A" + idHex("LONGNAME99"));
    EXPECT_EQ(ask("B0 03"), "B0 83 00 01 0A" + idHex("LONGNAME99"));
    EXPECT_EQ(ask("B0 02"), "B0 82 00 00 04" + idHex("NEWS"));
    EXPECT_EQ(ask("B0 02"), "B0 82 00 00 00");
    EXPECT_EQ(ask("30 11"), "30 91 00 02" + idHex("CLIP1   "));

    uint8_t name[64];
    STR_C2P("LATE", name);
    ASSERT_EQ(VDCP_EMU_ADD_FILE(e, nullptr, 1, name, 0, 0), 1);
    runFor(1);
    EXPECT_EQ(ask("30 05 02"), "30 85 02 00") << "not yet quiet";
    runFor(1.5);
    EXPECT_EQ(ask("30 05 02"), "30 85 02 02");
    EXPECT_EQ(ask("B0 18"), "B0 98 00 00 04" + idHex("LATE"));
    EXPECT_EQ(ask("30 05 02"), "30 85 02 00") << "each published list is served once";

    ASSERT_EQ(VDCP_EMU_DEL_FILE(e, 0, 0, name), 1);
    runFor(2.5);
    EXPECT_EQ(ask("30 05 02"), "30 85 02 04");
    EXPECT_EQ(ask("B0 19"), "B0 99 00 00 04" + idHex("LATE"));
}

// Under option 8 with an owner that refuses, every command is answered
// and nothing moves.
TEST_F(VdcpEmu, AnOwnerThatRefusesRemoteControlKeepsTheTransport)
{
    gMayRemote = 0;
    start(false, VDCP_EMU_OPT_ASK_REMOTE);
    EXPECT_EQ(ask("20 24" + idHex("CLIP1   ")), "ACK");
    EXPECT_EQ(ask("10 01"), "ACK");
    EXPECT_EQ(ask("10 00"), "ACK");
    EXPECT_EQ(ask("30 05 01"), "30 85 01 01 01");
    for (const EmuAction &h : gEmuHeard) EXPECT_EQ(h.code, VDCP_EMU_A_MAY_REMOTE);
}

// A record cycle 2X.23, 1X.02, 1X.00 becomes open, start, stop and close;
// an ID "../x" records inside the recording folder; the recording is listed.
TEST_F(VdcpEmu, RecordsInsideTheRecordingFolder)
{
    start();
    EXPECT_EQ(ask("A0 23 04" + idHex("../x") + " 00 00 10 00"), "ACK");
    passes(kReportSteps + 1);
    ASSERT_EQ(codes(), (std::vector<int32_t>{VDCP_EMU_A_OPEN_RECORD}));
    EXPECT_EQ(gEmuHeard.back().name, "../x");
    CP_FSSPEC made{};
    ASSERT_NE(CP_FS_OBJ_OBJURL_TO_FSPEC(gEmuHeard.back().url.c_str(), &made, 0, 1), 0) << gEmuHeard.back().url;
    std::string p;
    ASSERT_EQ(FT_SPEC_TO_PATH(&made, p), 0);
    EXPECT_EQ(p.rfind(dir + "/", 0), 0u) << p;
    EXPECT_EQ(p.find("/", dir.size() + 1), std::string::npos) << p;
    EXPECT_EQ(p.find(".."), std::string::npos) << p;
    EXPECT_EQ(ask("30 05 01"), "30 85 01 80 01");
    EXPECT_EQ(ask("10 02"), "ACK");
    EXPECT_EQ(ask("10 00"), "ACK");
    EXPECT_EQ(codes(), (std::vector<int32_t>{VDCP_EMU_A_OPEN_RECORD, VDCP_EMU_A_RECORD_START,
                                             VDCP_EMU_A_RECORD_STOP, VDCP_EMU_A_RECORD_CLOSE}));
    EXPECT_EQ(ask("B0 16 04" + idHex("../x")), "B0 96 01 00 00");
}

// Two quick cues: the first opening is closed, the second keeps the
// deadline and ends the cue (0x80); a player that never reports fails it
// after 10 s.
TEST_F(VdcpEmu, ASecondCueBeforeTheFirstReportWins)
{
    start();
    gHoldReports = true;
    EXPECT_EQ(ask("20 24" + idHex("CLIP1   ")), "ACK");
    EXPECT_EQ(ask("20 24" + idHex("NEWS    ")), "ACK");
    EXPECT_EQ(ask("30 05 01"), "30 85 01 43 01");
    gHoldReports = false;
    passes(kReportSteps + 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[VDCP EMU] Previous Clip Load Cancelled"), std::string::npos);
    EXPECT_EQ(ask("30 05 01"), "30 85 01 80 01");
    EXPECT_EQ(ask("30 07"), "30 87 01" + idHex("NEWS    "));

    gHoldReports = true;
    EXPECT_EQ(ask("20 24" + idHex("CLIP1   ")), "ACK");
    runFor(VDCP_EMU_CUE_SECONDS + 0.5);
    EXPECT_EQ(ask("30 05 05"), "30 85 05 01 01 00 40 00");
}

// This system's controller against the emulator: it detects the server and
// takes variable IDs; cues and plays swap next to current; an unlisted ID
// ends the cue at once and its bit shows once; variable play of +50 at
// Max Shuttle 75 reaches the owner as 37.5.
TEST_F(VdcpEmu, TheControllerCuesAndPlaysInAClosedLoop)
{
    start(true);
    EXPECT_TRUE(ctl->omneon && ctl->variableIds);
    VDCP_CLIPSPEC s{};
    STR_C2P("CLIP1", s.id);
    const CtlDone cued = run(VDCP_LOAD_FOR_PLAY, &s);
    ASSERT_EQ(cued.result, VDCP_OK);
    ASSERT_EQ(run(VDCP_PLAY, nullptr, cued.clip).result, VDCP_OK);
    ASSERT_TRUE(pump([&] { return (ctl->status & VDCP_S_PLAYING) != 0; }));
    const uintptr_t first = e->current.ref;
    ASSERT_TRUE(first);

    STR_C2P("NEWS", s.id);
    const CtlDone news = run(VDCP_LOAD_FOR_PLAY, &s);
    ASSERT_EQ(news.result, VDCP_OK);
    // The controller cues a clip behind the playing one as it plays it: the
    // opening goes to next, and PLAY swaps it to current.
    gEmuHeard.clear();
    ASSERT_EQ(run(VDCP_PLAY, nullptr, news.clip).result, VDCP_OK);
    ASSERT_TRUE(pump([] { return !gEmuHeard.empty() && gEmuHeard.back().code == VDCP_EMU_A_CLOSE; }));
    std::vector<int32_t> seen;
    uintptr_t second = 0, played = 0, closed = 0;
    for (const EmuAction &h : gEmuHeard) {
        seen.push_back(h.code);
        if (h.code == VDCP_EMU_A_OPEN_PLAY) second = gNextRef;
        if (h.code == VDCP_EMU_A_PLAY) played = h.clip;
        if (h.code == VDCP_EMU_A_CLOSE) closed = h.clip;
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{VDCP_EMU_A_OPEN_PLAY, VDCP_EMU_A_PLAY, VDCP_EMU_A_CLOSE}));
    EXPECT_EQ(played, second);
    EXPECT_EQ(closed, first);
    EXPECT_EQ(e->current.ref, second);
    EXPECT_FALSE(e->next.set);
    gEmuHeard.clear();
    sendPlay();
    ASSERT_EQ(codes(), (std::vector<int32_t>{VDCP_EMU_A_PLAY})) << "a second PLAY plays the current clip again";
    EXPECT_EQ(gEmuHeard[0].clip, second);

    gEmuHeard.clear();
    ASSERT_EQ(run(VDCP_SHUTTLE, nullptr, news.clip, 50).result, VDCP_OK);
    ASSERT_FALSE(gEmuHeard.empty());
    EXPECT_EQ(gEmuHeard[0].code, VDCP_EMU_A_SHUTTLE);
    EXPECT_FLOAT_EQ(gEmuHeard[0].speed, 37.5f);

    ASSERT_EQ(run(VDCP_STOP, nullptr, news.clip).result, VDCP_OK);
    gState = 0;
    ASSERT_TRUE(pump([&] { return !(ctl->status & VDCP_S_PLAYING) && !e->current.set; }));
    STR_C2P("MISSING", s.id);
    const uint32_t t0 = gEmuTicks;
    EXPECT_EQ(run(VDCP_LOAD_FOR_PLAY, &s).result, VDCP_ERR_CUE);
    EXPECT_EQ(gEmuTicks, t0) << "ended at once, no deadline waited for";
    passes(20);
    EXPECT_EQ(e->errors[1], 0) << "the bit shows once";
}

// The watch folder fills the clip list: a movie there at the start is
// listed without being reported; one that arrives later is listed once its
// size held for 20 s and reported as added, one that goes as deleted. The
// backup folder's movies are found by ID and never reported.
TEST_F(VdcpEmu, TheWatchAndBackupFoldersFillTheLists)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string root = TEST_TEMP_DIR("vdcpemufolders");
    const std::string watch = root + "/watch", backup = root + "/backup", made = root + "/made";
    for (const std::string &d : {watch, backup, made}) std::filesystem::create_directories(d);
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:a",
                            "pcm_s16be", made + "/late.mov"}),
              0);
    for (const std::string &to : {watch + "/early.mov", backup + "/spare.mov", root + "/notes.txt"})
        std::filesystem::copy_file(made + "/late.mov", to);
    start(false, 0, [&](VDCP_PREFS &p) {
        for (const auto &[path, offset] : {std::pair{watch, VDCP_EMU_WATCH_OFFSET}, {backup, VDCP_EMU_BACKUP_OFFSET}}) {
            CP_FSSPEC folder{};
            ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &folder, 1), 0);
            ASSERT_NE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, VDCP_EMU_FOLDER(&p, offset), 0), 0);
        }
    });
    ASSERT_TRUE(pump([&] { return !e->watchFirstScan && !e->backupFirstScan; }));
    runFor(VDCP_EMU_QUIET_SECONDS + 1);
    EXPECT_EQ(ask("30 14" + idHex("early   ")), "30 94 00 02 00 00") << "listed at once, 2 s long";
    EXPECT_EQ(ask("30 14" + idHex("spare   ")), "30 94 00 02 00 00") << "found in the backup list";
    EXPECT_EQ(ask("30 05 02"), "30 85 02 00") << "what was there at the start is no news";
    EXPECT_EQ(e->backup.count, 1);

    // The files are long written when the emulator looks: the wall clock,
    // which the busy test reads, five minutes on.
    int64_t now = 0;
    int32_t usec = 0;
    ASSERT_EQ(PLAT_TIME_OF_DAY(&now, &usec), 1);
    struct Unfix {
        ~Unfix() { PLAT_WALLCLOCK_FIX(0, 0, 0, 0); }
    } unfix;
    PLAT_WALLCLOCK_FIX(1, now + 300, 0, 0);
    std::filesystem::rename(made + "/late.mov", watch + "/late.mov");
    std::filesystem::rename(root + "/notes.txt", watch + "/notes.txt");
    runFor(CP_FS_OBJ_HOTFOLDER_STABLE_SECONDS + 2);
    runFor(VDCP_EMU_QUIET_SECONDS + 1);
    EXPECT_EQ(ask("30 05 02"), "30 85 02 02") << "a movie that arrived is reported";
    EXPECT_EQ(ask("B0 18"), "B0 98 00 00 04" + idHex("late"));
    EXPECT_EQ(e->clips.count, 5) << "three by hand, two movies; the text file is no clip";

    std::filesystem::remove(watch + "/early.mov");
    std::filesystem::remove(backup + "/spare.mov");
    runFor(3);
    runFor(VDCP_EMU_QUIET_SECONDS + 1);
    EXPECT_EQ(ask("30 05 02"), "30 85 02 04");
    EXPECT_EQ(ask("B0 19"), "B0 99 00 00 05" + idHex("early"));
    EXPECT_EQ(e->backup.count, 0);
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *t : {"[VDCP EMU] Backup File Added", "[VDCP EMU] Backup File Removed", "[VDCP EMU] File Removed"})
        EXPECT_NE(log.find(t), std::string::npos) << t;
}
