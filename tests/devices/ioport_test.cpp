// GPI/GPO ports on real lines: a pty whose far end the test holds records
// what each kind sends, a python3 Telnet com-port box on loopback TCP
// talks to kind 9; ticks are pinned and moved by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/serial.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "platform/ticks.h"
#include "support/pty.h"
#include "support/support.h"

namespace {
std::vector<std::string> gPortHeard;

void onPortChange(IOPORT *, int32_t message, int32_t channel, int32_t value, uintptr_t)
{
    gPortHeard.push_back(std::to_string(message) + ":" + std::to_string(channel) + "=" + std::to_string(value));
}

std::string portHeard()
{
    std::string s;
    for (const std::string &e : gPortHeard) s += (s.empty() ? "" : " ") + e;
    gPortHeard.clear();
    return s;
}

bool portFiled(const std::string &text) { return TEST_FILED_MESSAGES().find(text) != std::string::npos; }

struct IoPorts : ::testing::Test, TEST_PTY_PORTS {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gPortHeard.clear();
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("ioport"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, ticks = 1000);
        ASSERT_TRUE(C_INIT());
    }
    void TearDown() override
    {
        IOPORT_DISPOSE(&port);
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    IOPORT_SETUP setup(int16_t kind)
    {
        IOPORT_SETUP s;
        IOPORT_DEFAULT_PREFS(&s);
        s.kind = kind;
        return s;
    }
    // A port of the setup on a new pty named ttyG0.
    TEST_PTY_LINE &onLine(IOPORT_SETUP s)
    {
        TEST_PTY_LINE &l = TEST_PTY_PORTS::port("ttyG0");
        _C_KILL(0);
        EXPECT_TRUE(C_INIT());
        s.adr = serialTo("ttyG0");
        port = IOPORT_NEW(TEST_PSTR("GPI"), &s, onPortChange, 0);
        EXPECT_NE(port, nullptr);
        return l;
    }
    void advance(uint32_t n) { PLAT_TICKS_FIX(1, ticks += n); }
    IOPORT *port = nullptr;
    uint32_t ticks = 0;
};

// Round trip of the 772 stored bytes, big-endian fields in place.
TEST_F(IoPorts, SettingsRoundTripTheStoredForm)
{
    IOPORT_SETUP s = setup(IOPORT_K_TELNET);
    STR_C2P("Desk", s.name);
    s.board = 5;
    s.outputMask = 0x21;
    s.debounce = 10;
    s.invert[5] = 0x80;
    uint8_t stored[IOPORT_SETUP_SIZE];
    IOPORT_SETUP_TO_STORED(&s, stored);
    EXPECT_EQ(stored[0], 4);
    EXPECT_EQ(stored[35], IOPORT_K_TELNET);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(stored + 493), 5), "Out 1");
    EXPECT_EQ(stored[761], 0x21);
    EXPECT_EQ(stored[769], 0x80);
    IOPORT_SETUP back;
    IOPORT_SETUP_FROM_STORED(stored, &back);
    uint8_t again[IOPORT_SETUP_SIZE];
    IOPORT_SETUP_TO_STORED(&back, again);
    EXPECT_EQ(memcmp(stored, again, sizeof stored), 0);
    EXPECT_EQ(back.debounce, 10);
}

// Kind 5 speaks pins: pin 35 is channel 25 both ways; pins between runs
// carry no channel.
TEST_F(IoPorts, PinBoardMapsPinsToChannels)
{
    IOPORT_SETUP s = setup(IOPORT_K_DIO_PINS);
    s.outputMask = 1u << 3;   // channels 25 to 32 drive
    port = IOPORT_NEW(TEST_PSTR("Pins"), &s, onPortChange, 0);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 35, 1), 1);
    EXPECT_EQ(port->state[3], 0x01) << "channel 25";
    EXPECT_EQ(IOPORT_GET_STATE(port, 35), 1);
    EXPECT_EQ(portHeard(), "1010:35=1");
    EXPECT_TRUE(portFiled("Dummy ADVANTECH_MIO Set Byte: port = 3, byte = 1, mask = FF"));
    _IOPORT_IN_CHANGE(port, 25, 0);
    EXPECT_EQ(portHeard(), "1010:35=0");
    EXPECT_EQ(_IOPORT_1751_PIN_MAP(30, 1), 0);
    EXPECT_TRUE(portFiled("IOPORT 1751: Invalid Pin Number"));
    EXPECT_EQ(_IOPORT_1751_PIN_MAP(60, 1), 48);
    EXPECT_EQ(_IOPORT_1751_PIN_MAP(9, 0), 10);
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 30, 1), 0);
}

// What each kind sends for an output, as the far end of the line reads it.
TEST_F(IoPorts, OutputsSendTheirKindsCommands)
{
    struct Step {
        int32_t channel, value;
        std::string sent;
        std::string heard;
    };
    struct Case {
        const char *what;
        int16_t kind;
        uint8_t invert0;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"text device, inverted channel 1: a 1 sends the off command and reports 0",
         IOPORT_K_TEXT,
         1,
         {{1, 0, "SPON\r\n", "1010:1=1"}, {1, 1, "SPOF\r\n", "1010:1=0"}}},
        {"text device: memory recall before superimpose, numbered from 0",
         IOPORT_K_TEXT,
         0,
         {{4, 1, "MEM03\r\nSPON\r\n", "1010:4=1"}, {4, 1, "MEM03\r\nSPON\r\n", ""}, {4, 0, "SPOF\r\n", "1010:4=0"}}},
        {"text device: channel 8, the last of its one byte port", IOPORT_K_TEXT, 0,
         {{8, 1, "MEM07\r\nSPON\r\n", "1010:8=1"}}},
        {"4-byte device: channel 1 only", IOPORT_K_BYTES4, 0,
         {{1, 1, std::string("\x03\x00\xC1\x01", 4), "1010:1=1"}, {2, 1, "", "1010:2=1"}}},
        {"string device: the entry's escapes", IOPORT_K_STRINGS, 0,
         {{1, 1, "GO\r", "1010:1=1"}, {1, 0, "", "1010:1=0"}, {2, 1, std::string("\\\n\t", 3), "1010:2=1"}}},
    };
    // Channel 1's on entry, its off entry empty, channel 2's on entry with
    // the other escapes and a dropped unknown one.
    std::string table(IOPORT_TABLE_SIZE, '\0');
    const std::string on1 = "GO\\x0D", on2 = "\\\\\\q\\n\\t";
    table[0] = char(on1.size());
    table.replace(1, on1.size(), on1);
    table[128] = char(on2.size());
    table.replace(129, on2.size(), on2);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(FT_PREFS_WRITE(table.data(), table.size(), TEST_PSTR("GPI"), nullptr, 10, nullptr));
        IOPORT_SETUP s = setup(k.kind);
        s.invert[0] = k.invert0;
        TEST_PTY_LINE &line = onLine(s);
        ASSERT_NE(port, nullptr);
        for (const Step &st : k.steps) {
            SCOPED_TRACE(st.channel);
            EXPECT_EQ(IOPORT_SET_OUTPUT(port, st.channel, st.value), 1);
            EXPECT_EQ(st.sent.empty() ? line.readNow() : line.readAll(5, st.sent.size()), st.sent);   // written at once
            EXPECT_EQ(portHeard(), st.heard);
        }
        if (k.invert0) {
            EXPECT_EQ(IOPORT_GET_STATE(port, 1), 1);
        }
        IOPORT_DISPOSE(&port);
    }
}

// Refusals: a channel the kind keeps no state for, an input port.
TEST_F(IoPorts, OutputsOutsideTheirPortsAreRefused)
{
    onLine(setup(IOPORT_K_BYTES4));
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 49, 1), 0) << "no state beyond 48 channels";
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 0, 1), 0);
    IOPORT_DISPOSE(&port);
    onLine(setup(IOPORT_K_TEXT));
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 12, 1), 0) << "one byte port";
    IOPORT_DISPOSE(&port);
    IOPORT_SETUP s = setup(IOPORT_K_PARALLEL);
    s.outputMask = 0;
    onLine(s);
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 1, 1), 0);
    EXPECT_TRUE(portFiled("Invalid port (Port is Input)"));
    EXPECT_EQ(portHeard(), "");
    EXPECT_EQ(IOPORT_SET_OUTPUT(nullptr, 1, 1), 0);
}

// The control lines of a connection as inputs, through a debounce window
// of 10 ticks: a flicker that ends where it began reports once; one that
// ends elsewhere reports its end when the window closes.
TEST_F(IoPorts, LineStatesReportThroughTheDebounceWindow)
{
    IOPORT_SETUP s = setup(IOPORT_K_LINES);
    s.debounce = 10;
    onLine(s);
    ASSERT_NE(port, nullptr);
    C_CON *c = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(TEST_PSTR("ttyG0")));
    ASSERT_NE(c, nullptr);
    auto step = [&](uint8_t cts, uint8_t dsr, uint32_t after) {
        advance(after);
        c->lineStates[0] = cts;
        c->lineStates[1] = dsr;
        IOPORT_IDLE(port);
    };
    step(C_LINE_STATE_ON, C_LINE_STATE_OFF, 0);
    EXPECT_EQ(portHeard(), "1010:1=1");
    step(C_LINE_STATE_OFF, C_LINE_STATE_OFF, 3);
    step(C_LINE_STATE_ON, C_LINE_STATE_OFF, 3);
    EXPECT_EQ(portHeard(), "");
    step(C_LINE_STATE_ON, C_LINE_STATE_OFF, 5);
    EXPECT_EQ(portHeard(), "") << "the flicker ended where it began";
    step(C_LINE_STATE_ON, C_LINE_STATE_ON, 0);
    EXPECT_EQ(portHeard(), "1010:2=1");
    step(C_LINE_STATE_ON, C_LINE_STATE_OFF, 4);
    EXPECT_EQ(portHeard(), "");
    step(C_LINE_STATE_ON, C_LINE_STATE_OFF, 7);
    EXPECT_EQ(portHeard(), "1010:2=0") << "reported when the window ends";
    step(C_LINE_STATE_CLOSED, C_LINE_STATE_CLOSED, 20);
    EXPECT_EQ(portHeard(), "") << "a closed line keeps the last states";
}

// Kind 9 against a python3 box: the greeting on opening, an output frame,
// an input frame and an output echo parsed byte by byte.
TEST_F(IoPorts, TelnetBoxGreetsSendsAndReads)
{
    TEST_PY_PEER py("../devices/ioport_peer.py", {"telnet"});
    const std::string portText = py.line(30);
    ASSERT_FALSE(portText.empty());
    ASSERT_TRUE(CLS_INIT());
    IOPORT_SETUP s = setup(IOPORT_K_TELNET);
    s.adr.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", s.adr.host);
    s.adr.port = int16_t(std::stoi(portText));
    port = IOPORT_NEW(TEST_PSTR("Box"), &s, onPortChange, 0);
    ASSERT_NE(port, nullptr);
    const auto idle = [this] { IOPORT_IDLE(port); };
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 1, 1), 1) << "refused while closed, state still kept";
    EXPECT_TRUE(portFiled("HW Connection is closed, can't send GPI"));
    EXPECT_EQ(portHeard(), "1010:1=1");
    EXPECT_EQ(py.line(10, idle), "got fffa2c3200fff0");
    EXPECT_EQ(py.line(10, idle), "got fffa2c3230fff0");
    EXPECT_EQ(IOPORT_SET_OUTPUT(port, 3, 1), 1);
    EXPECT_EQ(py.line(10, idle), "got fffa2c3305fff0");
    EXPECT_EQ(portHeard(), "1010:3=1");
    py.send("00ff fffa2c34 05fff0\n");
    ASSERT_TRUE(TEST_PTY_PUMP([] { return gPortHeard.size() >= 2; }, idle, 10));
    EXPECT_EQ(portHeard(), "1010:9=1 1010:11=1");
    EXPECT_TRUE(portFiled("HW Response"));
    py.send("fffa2c97fefff0\n");   // echo: outputs 1 on, the rest off
    ASSERT_TRUE(TEST_PTY_PUMP([] { return gPortHeard.size() >= 1; }, idle, 10));
    EXPECT_EQ(portHeard(), "1010:3=0");
}
}  // namespace
