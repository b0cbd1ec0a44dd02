/*
 * hifdpanel_test.cpp -- the panel drivers against panels simulated on
 * pseudo-terminals: the camera-head console (its frames, refusals,
 * protocol errors and deadlines on pinned ticks, status replies, the
 * auxiliary bytes it passes to an RM-C950), the RM-C950's text messages
 * and the BCS100's frames, and the layer's devices they make.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/setrec.h"
#include "core/shell.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "routers/egr.h"
#include "routers/hifd.h"
#include "routers/rmc950.h"
#include "routers/vinten.h"
#include "support/pty.h"
#include "support/support.h"

namespace hifdpanel_test {
std::vector<std::string> gHeard;

std::string heard()
{
    std::string s;
    for (const std::string &e : gHeard) s += (s.empty() ? "" : " ") + e;
    gHeard.clear();
    return s;
}

void note(int32_t message, int32_t code, int64_t value)
{
    gHeard.push_back(std::to_string(message) + ":" + std::to_string(code) + "=" + std::to_string(value));
}

void egrHook(EGR_HEAD_DRVR *, int32_t message, int32_t index, uintptr_t value, uintptr_t)
{
    if (message == EGR_MSG_AUX_BYTES) {
        const auto *b = reinterpret_cast<const uint8_t *>(value);
        gHeard.push_back("6:" + std::string(reinterpret_cast<const char *>(b + 1), b[0]));
    } else {
        note(message, index, int64_t(value));
    }
}
void rmcHook(RMC950_DRVR *, int32_t message, int32_t code, int32_t value, uintptr_t) { note(message, code, value); }
void vintHook(VINT_BCS100_DRVR *, int32_t message, int32_t code, int32_t value, uintptr_t) { note(message, code, value); }

std::string hex(const std::string &s)
{
    std::string out;
    char t[4];
    for (unsigned char c : s) {
        snprintf(t, sizeof t, "%02X", c);
        out += (out.empty() ? "" : " ") + std::string(t);
    }
    return out;
}

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

// A console frame as the console and the driver build it.
std::string frame(uint8_t address, uint8_t head, uint8_t command, const std::string &data = "")
{
    std::string f = bytes({0x02, int(data.size() + 5), address, head, command}) + data;
    uint8_t sum = uint8_t(address + head + command);
    for (unsigned char c : data) sum = uint8_t(sum + c);
    return f + char(sum) + char(0x03);
}

struct Panels : ::testing::Test, TEST_PTY_PORTS {
    uint32_t ticks = 1000;
    int lines = 0;
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("hifdpanel"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks);
        gHeard.clear();
        gEGR_HANDLERS = {};
    }
    void TearDown() override
    {
        HIFD_KILL();
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    // A new line ttyP<n>: its far end, and its address; the ports are
    // found once all lines are made (up).
    TEST_PTY_LINE &line(CLS_ADR *adr)
    {
        const std::string name = "ttyP" + std::to_string(lines++);
        TEST_PTY_LINE &l = port(name);
        *adr = serialTo(name.c_str());
        return l;
    }
    static void up() { ASSERT_TRUE(C_INIT()); }
    C_CON *con(const CLS_ADR &a) { return C_CON_FROM_INDEX(C_INDEX_FROM_NAME(a.serialPort)); }
    // Steps until done, at most 5 s of real time.
    static bool pump(const std::function<bool()> &done, const std::function<void()> &step)
    {
        return TEST_PTY_PUMP(done, step, 5);
    }
};

/* ---- the camera-head console ------------------------------------------------------------------- */

struct Console : Panels {
    EGR_HEAD_DRVR *drv = nullptr;
    TEST_PTY_LINE *far = nullptr;
    void TearDown() override
    {
        EGR_HEAD_DRVR_KILL(&drv);
        Panels::TearDown();
    }
    void open(uint8_t address, uint32_t options = EGR_OPT_CONSOLE)
    {
        EGR_SETTINGS s{};
        far = &line(&s.adr);
        up();
        s.address = address;
        s.options = options;
        drv = EGR_HEAD_DRVR_NEW(&s, nullptr, egrHook, 0);
        ASSERT_NE(drv, nullptr);
    }
    void idle() { EGR_HEAD_DRVR_IDLE(drv); }
    // The driver's next frame on the wire.
    std::string sent(size_t size)
    {
        std::string got;
        pump([&] { return (got += far->readNow()).size() >= size; }, [&] { idle(); });
        pump([&] { return !drv->writing; }, [&] { idle(); });   // its deadline set
        return hex(got);
    }
    // The console's answer, read by the driver until it ends the command.
    void answer(const std::string &b)
    {
        const uint32_t before = drv->ended;
        far->deliver(b);
        EXPECT_TRUE(pump([&] { return drv->ended != before; }, [&] { idle(); }));
    }
};

// The version request goes out first, the status poll after it and again
// after each reply; the console's status moves joystick bytes, switch
// fields and buttons, each when it changed.
TEST_F(Console, PollsStatusAndReportsWhatChanged)
{
    open(1);
    EXPECT_EQ(con(drv->pipe->address)->line.baud, C_BAUD_38400);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 17)));
    answer(frame(1, 0, 17, bytes({0x01, 0x10})));
    EXPECT_NE(TEST_FILED_MESSAGES().find("[EGR] VQ Head Version 1.10 - Console "), std::string::npos);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    // Joystick 128 128 200 128, nothing waiting, switches 3-5 = 2 and 0-2 = 5, button bits 33.
    answer(frame(1, 15, 32, bytes({128, 128, 200, 128, 0, (2 << 3) | 5, 33})));
    EXPECT_EQ(heard(), "7:1=128 7:2=128 7:3=200 7:4=128 8:2=5 8:1=2 9:3=1");
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32))) << "the poll repeats";
    // Only the third axis moved; the button held; bit 6 came.
    answer(frame(1, 15, 32, bytes({128, 128, 90, 128, 0, (2 << 3) | 5, 33 | 64})));
    EXPECT_EQ(heard(), "7:3=90 9:21=1");
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    answer(frame(1, 15, 32, bytes({128, 128, 90, 128, 0, (2 << 3) | 5, 19})));
    EXPECT_EQ(heard(), "9:9=1");
    // Three status replies in this second, counted when it ends.
    advance(61);
    idle();
    EXPECT_EQ(drv->perSecond, 3u);
    uint8_t title[256];
    EGR_WINDOW_TITLE(drv, title);
    EXPECT_EQ(STR_TEXT(title), "Egripment Head Status");
    STR_C2P("Studio 1", drv->name);
    EGR_WINDOW_TITLE(drv, title);
    EXPECT_EQ(STR_TEXT(title), "Egripment \"Studio 1\" Status");
}

// Refusals and protocol errors are logged; a refusal ends the command at
// once, a short length leaves it in flight until its deadline; the poll
// goes on after each.
TEST_F(Console, RefusalsErrorsAndDeadlinesEndCommands)
{
    open(1);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 17)));
    answer(bytes({0x05, 0x02}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("[EGR DRVR] Nack: Bad Cmd"), std::string::npos);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    far->deliver(bytes({0x02, 0x04, 1, 15, 32, 0, 0x03}));
    for (int i = 0; i < 20; i++) idle();
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[EGR] Protocol error, Datasize less than minimal (5)"), std::string::npos);
    EXPECT_NE(log.find("minimal (5) [4]"), std::string::npos) << log;
    ASSERT_NE(drv->current, nullptr) << "still in flight";
    EXPECT_EQ(far->readNow(), "");
    advance(EGR_WAIT * 60 - 5);
    idle();
    EXPECT_EQ(far->readNow(), "") << "not before its deadline";
    advance(10);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    EXPECT_NE(TEST_FILED_MESSAGES().find("[EGR DRVR] Timeout"), std::string::npos);
}

// A console at address 0 that never answers: every command still ends at
// its deadline and the polling goes on.
TEST_F(Console, AddressZeroTimesOutAndPollsOn)
{
    open(0);
    EXPECT_EQ(sent(7), hex(frame(0, 15, 17)));
    for (int round = 0; round < 2; round++) {
        advance(EGR_WAIT * 60 + 1);
        EXPECT_EQ(sent(7), hex(frame(0, 15, 32))) << round;
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("[EGR DRVR] Timeout"), std::string::npos);
}

// Replies logged by command: the version texts and the F1 set-up checks.
TEST_F(Console, VersionAndF1RepliesAreLogged)
{
    open(1);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 17)));
    struct Case {
        uint8_t head, command;
        std::string data;
        std::vector<const char *> logged, quiet;
    };
    const Case cases[] = {
        {0, 17, bytes({0x01, 0x02, 0x03, 0x08}), {"[EGR] Minishot 308 Version 1.2 - Console "}, {}},
        {5, 17, bytes({0x00, 0x12, 0, 0}), {"[EGR] Version 0.12 - Axis [PAN][ROLL]"}, {}},
        {0, 16, bytes({'/', 16, 1}), {}, {"F1 Not setup", "Protect", "Endstops"}},
        {0, 16, bytes({'x', 15, 0}),
         {"[EGR] F1 Not setup", "[EGR] F1 Protect register not OK", "[EGR] Endstops never changed"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.data));
        TEST_FILED_MESSAGES();
        answer(frame(1, c.head, c.command, c.data));
        const std::string log = TEST_FILED_MESSAGES();
        for (const char *t : c.logged) EXPECT_NE(log.find(t), std::string::npos) << t << "\n" << log;
        for (const char *t : c.quiet) EXPECT_EQ(log.find(t), std::string::npos) << t << "\n" << log;
        EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    }
    EXPECT_EQ(drv->minishot, 1);
    EXPECT_EQ(drv->extended, 0) << "major version 0";
}

// Go-home commands waiting for one head go out as one with the later
// speed; speed 0 is the default, speeds past the maximum are cut.
TEST_F(Console, PendingGoHomesToOneHeadMerge)
{
    open(1);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 17)));
    EGR_HEAD_DRVR_GOTO_HOME(drv, 100, 1);
    EGR_HEAD_DRVR_GOTO_HOME(drv, 0, 2);
    EGR_HEAD_DRVR_GOTO_HOME(drv, 0xFFFFFFFF, 1);
    answer(bytes({0x04}));
    EXPECT_EQ(sent(11), hex(frame(1, 1, 53, bytes({0x01, 0, 0, 0}))));
    answer(bytes({0x04}));
    EXPECT_EQ(sent(11), hex(frame(1, 2, 53, bytes({0x00, 0x80, 0, 0}))));
    // A move waits 20 s for its answer.
    advance(EGR_WAIT * 60 + 1);
    idle();
    EXPECT_EQ(far->readNow(), "");
    advance(EGR_WAIT_MOVE * 60);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
}

// Head mode: axis blocks by the reply's head bits; pan and tilt reported
// when they moved; the version reply names the axes and sets the
// extended status, whose blocks carry an extra value.
TEST_F(Console, HeadModeReportsAxisPositions)
{
    open(1, 0);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 17)));
    answer(frame(1, 3, 17, bytes({0x02, 0x10, 0, 0})));
    EXPECT_NE(TEST_FILED_MESSAGES().find("[EGR] Version 2.10 - Axis [PAN][TILT]"), std::string::npos);
    EXPECT_EQ(drv->extended, 1);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    answer(frame(1, 3, 32, bytes({0, 4, 0, 0, 3, 0xE8, 0x12, 0x34, 0, 0, 0, 7, 0xD0, 0, 9})));
    EXPECT_EQ(heard(), "0:0=1000 1:0=2000");
    EXPECT_EQ(drv->axis[0].extra, 0x1234);
    EXPECT_EQ(drv->axis[0].flags & 4, 4);
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    answer(frame(1, 2, 32, bytes({0, 0, 0, 0, 7, 0xD0, 0, 9})));
    EXPECT_EQ(heard(), "") << "tilt stood still";
}

// The layer's console device: joystick bytes move its axes, the waiting
// auxiliary bytes are fetched and handed to the first RM-C950 device.
TEST_F(Panels, ConsoleDeviceMovesAxesAndPassesPanelBytes)
{
    std::vector<uint8_t> rmc(HIFD_PANEL_RECORD_SIZE), egr(HIFD_PANEL_RECORD_SIZE);
    CLS_ADR a, b;
    TEST_PTY_LINE &rmcLine = line(&a);
    TEST_PTY_LINE &far = line(&b);
    up();
    CORE_PUT_BE16(rmc.data(), HIFD_D_RMC);
    CLS_ADR_TO_STORED(&a, rmc.data() + HIFD_PANEL_ADR);
    CORE_PUT_BE16(egr.data(), HIFD_D_CONSOLE);
    CLS_ADR_TO_STORED(&b, egr.data() + HIFD_PANEL_ADR);
    egr[HIFD_PANEL_CONSOLE_ADDRESS] = 1;
    CORE_PUT_BE32(egr.data() + HIFD_PANEL_CONSOLE_OPTIONS, EGR_OPT_CONSOLE);
    HIFD_DEVICE *panel = HIFD_ADD_PANEL(rmc.data());
    HIFD_DEVICE *console = HIFD_ADD_PANEL(egr.data());
    ASSERT_TRUE(panel && console);
    (void)rmcLine;
    EXPECT_EQ(STR_TEXT(console->name).rfind("Digital Console @ ", 0), 0u) << STR_TEXT(console->name);
    EXPECT_EQ(STR_TEXT(console->make), "Egripment");
    std::string names;
    for (const auto &c : console->controls) names += STR_TEXT(c->name) + ",";
    EXPECT_EQ(names, "Pan,Tilt,Focus,Zoom,");
    const auto idle = [] { _HIFD_IDLE(); };
    const auto sent = [&](size_t size) {
        std::string got;
        pump([&] { return (got += far.readNow()).size() >= size; }, idle);
        pump([&] { return !static_cast<EGR_HEAD_DRVR *>(console->panel)->writing; }, idle);
        return hex(got);
    };
    auto *drv = static_cast<EGR_HEAD_DRVR *>(console->panel);
    const auto answer = [&](const std::string &s) {
        const uint32_t before = drv->ended;
        far.deliver(s);
        EXPECT_TRUE(pump([&] { return drv->ended != before; }, idle));
    };
    EXPECT_EQ(sent(7), hex(frame(1, 15, 17)));
    answer(bytes({0x04}));
    EXPECT_EQ(sent(7), hex(frame(1, 15, 32)));
    answer(frame(1, 15, 32, bytes({128, 128, 200, 128, 5})));
    _HIFD_IDLE();
    EXPECT_EQ(console->controls[2]->raw, 200) << "Focus";
    EXPECT_EQ(sent(7), hex(frame(1, 0, 20))) << "the waiting bytes fetched";
    answer(frame(1, 0, 20, "AD7F\r"));
    HIFD_CONTROL *pedestal = HIFD_CONTROL_BY_CODE(panel, RMC950_C_FIRST_KNOB);
    ASSERT_NE(pedestal, nullptr);
    EXPECT_EQ(STR_TEXT(pedestal->name), "Master Pedestal");
    EXPECT_EQ(pedestal->raw, 255);
}

// The settings command writes a panel record into "HIFD Externals"; the
// layer's start makes its device on that line; an import stops it.
TEST_F(Panels, SettingsStartAPanelAndAnImportStopsIt)
{
    CLS_ADR a;
    TEST_PTY_LINE &far = line(&a);
    up();
    _CP_SETREC_RESET();
    HIFD_SETRECS_REGISTER();
    const std::string e = "HIFD Externals[0].";
    const std::vector<CP_SETREC_OP> ops = {
        {CP_SETREC_OP_SET, e + "kind=5"},
        {CP_SETREC_OP_SET, e + "panel.adrKind=serial"},
        {CP_SETREC_OP_SET, e + "panel.adrSerialPort=" + STR_TEXT(a.serialPort)},
    };
    CP_FSSPEC settings{};
    ASSERT_TRUE(FT_GET_SETTINGS_FOLDER(&settings));
    FILE *out = tmpfile();
    EXPECT_EQ(CP_SETREC_RUN(ops, &settings, out, out), CP_SETREC_OK);
    fclose(out);
    _CP_SETREC_RESET();
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_EXTERNALS), 1);
    ASSERT_EQ(gHIFD->devices.size(), 1u);
    HIFD_DEVICE *d = gHIFD->devices[0].get();
    ASSERT_NE(d->panel, nullptr);
    EXPECT_EQ(STR_TEXT(d->name), "RM-C950 @ " + STR_TEXT(a.serialPort) + " (Serial)");
    far.deliver("AD7F\r");
    _HIFD_IDLE();
    EXPECT_EQ(d->controls[0]->raw, 255);
    const std::vector<uint8_t> file = HIFD_EXPORT_BYTES();
    EXPECT_EQ(HIFD_IMPORT_BYTES(file.data(), file.size(), [](const uint8_t *) { return int32_t(1); }), HIFD_IMPORT_DONE);
    EXPECT_EQ(d->stopped, 1);
    EXPECT_EQ(d->panel, nullptr);
    EXPECT_TRUE(d->controls.empty());
}

/* ---- RM-C950 ------------------------------------------------------------------------------------- */

TEST_F(Panels, Rmc950ReportsKnobsOnChangeAndKeys)
{
    CLS_ADR a;
    TEST_PTY_LINE &far = line(&a);
    up();
    RMC950_DRVR *drv = RMC950_DRVR_NEW(&a, nullptr, rmcHook, 0);
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(con(a)->line.baud, C_BAUD_9600);
    struct Case {
        const char *in, *heard, *logged;
    };
    const Case cases[] = {
        {"AD80\r", "1:11=0", nullptr},
        {"AD7F\r", "1:11=255", nullptr},
        {"E240\rE240\r", "1:13=64", nullptr},
        {"E241\r", "1:13=65", nullptr},
        {"AE10\r8420\r", "1:18=16 1:17=32", nullptr},
        {"SW3A\rSW3M\r", "1:10=1 1:10=0", nullptr},
        {"SW01\rSW01\rsw1p\r", "1:1=1 1:1=1", "[RM-C950] Unhandled knob or control"},
        {"SW1p\rSW20\rSW99\r", "1:6=1 1:9=1", nullptr},
        {"A5\rA580\r", "1:12=0", nullptr},
        {"ping\rPING\r", "", nullptr},
        {"ZZ12\r", "", "[RM-C950] Unhandled knob or control"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        TEST_FILED_MESSAGES();
        far.deliver(c.in);
        RMC950_DRVR_IDLE(drv);
        EXPECT_EQ(heard(), c.heard);
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_EQ(log.find("Unhandled") != std::string::npos, c.logged != nullptr) << log;
    }
    RMC950_DRVR_KILL(&drv);
    EXPECT_EQ(drv, nullptr);
}

// The layer's RM-C950 device: eighteen controls in order; the iris
// switch's value follows the keys.
TEST_F(Panels, Rmc950DeviceSetsItsControls)
{
    std::vector<uint8_t> rec(HIFD_PANEL_RECORD_SIZE);
    CLS_ADR a;
    TEST_PTY_LINE &far = line(&a);
    up();
    CORE_PUT_BE16(rec.data(), HIFD_D_RMC);
    CLS_ADR_TO_STORED(&a, rec.data() + HIFD_PANEL_ADR);
    HIFD_DEVICE *d = HIFD_ADD_PANEL(rec.data());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->make), "Sony");
    ASSERT_EQ(d->controls.size(), 18u);
    EXPECT_EQ(STR_TEXT(d->controls[0]->name), "Master Pedestal");
    EXPECT_EQ(STR_TEXT(d->controls[16]->name), "Print/Enter");
    HIFD_CONTROL *iris = d->controls[17].get();
    EXPECT_EQ(STR_TEXT(iris->name), "Iris Auto/Manual");
    far.deliver("SW3A\r");
    _HIFD_IDLE();
    EXPECT_EQ(iris->value, 1.0f);
    far.deliver("SW3M\r");
    _HIFD_IDLE();
    EXPECT_EQ(iris->value, 0.0f);
}

/* ---- BCS100 -------------------------------------------------------------------------------------- */

TEST_F(Panels, Bcs100FramesReportAxesSwitchesIrisAndShots)
{
    CLS_ADR a;
    TEST_PTY_LINE &far = line(&a);
    up();
    VINT_BCS100_DRVR *drv = VINT_BCS100_DRVR_NEW(&a, nullptr, vintHook, 0);
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(con(a)->line.baud, C_BAUD_2400);
    struct Case {
        std::string in;
        uint32_t ticksAfter;
        const char *heard;
    };
    const std::string longFrame = bytes({0x02, 0x10}) + std::string(25, 'x');
    const Case cases[] = {
        {bytes({0x02, 0xD4, 10, 20, 30, 40, 0, 0x05, 0x10, 0x03}), 0,
         "0:24=10 0:23=20 0:26=30 0:25=40 1:3=1 1:2=0 1:1=1 1:4=0 1:5=1"},
        {bytes({0x02, 0xC4, 0x00, 0x90, 0x03}), 0, "1:4=1 1:5=0"},
        {bytes({0x02, 0xC4, 0x00, 0x80, 0x03}), 0, "1:4=0 1:5=0"},
        {bytes({0x02, 0xC2, 0x00, 0x06, 0x03}), 0, "1:3=1 1:2=1 1:1=0"},
        {bytes({0x02, 0xE2, 0, 0, 11, 0, 0x03}), 60, "1:10=1"},
        {bytes({0x02, 0xE6, 0, 0, 2, 0, 0x03}), 61, ""},
        {bytes({0x02, 0xE6, 0, 0, 2, 0, 0x03}), 0, "1:17=1"},
        {bytes({0x02, 0xD7, 1, 2, 3, 4, 5, 6, 7, 0x03}), 0, ""},
        {bytes({0x02, 0xC4, 0x03, 0x00, 0x03}), 0, "1:4=0 1:5=1"},
        {longFrame + bytes({0x02, 0xC4, 0x00, 0x90, 0x03}), 0, "1:4=1 1:5=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.in));
        far.deliver(c.in);
        VINT_BCS100_DRVR_IDLE(drv);
        EXPECT_EQ(heard(), c.heard);
        advance(c.ticksAfter);
    }
    TEST_FILED_MESSAGES();
    far.deliver(bytes({0x02, 0x50, 1, 2, 0x03}));
    VINT_BCS100_DRVR_IDLE(drv);
    EXPECT_EQ(heard(), "");
    VINT_BCS100_DRVR_KILL(&drv);
}

// The layer's BCS100 device: its controls in order, readings by code.
TEST_F(Panels, Bcs100DeviceSetsItsControls)
{
    std::vector<uint8_t> rec(HIFD_PANEL_RECORD_SIZE);
    CLS_ADR a;
    TEST_PTY_LINE &far = line(&a);
    up();
    CORE_PUT_BE16(rec.data(), HIFD_D_BCS);
    CLS_ADR_TO_STORED(&a, rec.data() + HIFD_PANEL_ADR);
    HIFD_DEVICE *d = HIFD_ADD_PANEL(rec.data());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->name).rfind("BCS100 @ ", 0), 0u);
    std::string names;
    for (const auto &c : d->controls) names += STR_TEXT(c->name) + ",";
    EXPECT_EQ(names, "Pan,Tilt,Zoom,Focus,Iris Open,Iris Close,Shot 1,Shot 2,Shot 3,Shot 4,Shot 5,Shot 6,Shot 7,"
                     "Shot 8,Memo 1,Memo 2,Memo 3,Memo 4,Memo 5,Memo 6,Memo 7,Memo 8,Aux 1,Aux 2,Iris Auto/Manual,");
    far.deliver(bytes({0x02, 0xD4, 10, 20, 30, 40, 0, 0x05, 0x90, 0x03}));
    _HIFD_IDLE();
    EXPECT_EQ(d->controls[0]->raw, 20) << "Pan";
    EXPECT_EQ(d->controls[1]->raw, 10) << "Tilt";
    EXPECT_EQ(d->controls[5]->raw, 1) << "Iris Close";
    EXPECT_EQ(d->controls[24]->raw, 1) << "Iris Auto/Manual";
}
}  // namespace hifdpanel_test
