// Serial lines on pseudo-terminals: a fake sysfs tree lists them, the
// connection manager opens their slave ends, the test holds the master
// ends as the far side of the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/adsp.h"
#include "comm/modem.h"
#include "comm/packet.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "comm/serpipe.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/types.h"
#include "platform/ticks.h"
#include "support/pty.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {
std::vector<uint16_t> sSerialCodes;
void serialRecord(CLS_PIPE *, uint16_t code, uint32_t) { sSerialCodes.push_back(code); }

// What the connection list's watcher heard: "M" made, "+name" added, "-row"
// removed, "G" gone, space-separated.
std::string sHeard;
// Writes what it hears into one string, so a test checks the events and their order with a single
// comparison. The row is used for a removal and the connection's name for an addition.
void listen(int32_t code, const C_CON *con, int32_t row)
{
    if (!sHeard.empty()) sHeard += ' ';
    switch (code) {
    case C_LIST_MADE: sHeard += "M"; break;
    case C_LIST_ADDED: sHeard += "+" + STR_TEXT(con->name); break;
    case C_LIST_REMOVED: sHeard += "-" + std::to_string(row); break;
    case C_LIST_GONE: sHeard += "G"; break;
    default: sHeard += "?"; break;
    }
}

using Line = TEST_PTY_LINE;

// A test first makes its ports with entry() or port() and then calls C_INIT or CLS_INIT, which
// build the connection list from the tree. Pipes go into `pipes`, where pump() idles them and
// TearDown kills them.
struct Serial : ::testing::Test, TEST_PTY_PORTS {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        // Ends whatever an earlier test left, the pipe layer before the connections it uses, so
        // that the next init builds its list from this test's tree.
        _CLS_KILL(0);
        _C_KILL(0);
        begin(TEST_TEMP_DIR("comm-serial"));
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        sSerialCodes.clear();
        sHeard.clear();
        gC_LIST_WATCH = listen;
    }
    void TearDown() override
    {
        while (pipes) CLS_PIPE_KILL(pipes, &pipes);
        // Ending the connections saves the settings file into `dir`, so it has to come before the
        // directory is removed.
        _C_KILL(0);
        _CLS_KILL(0);
        end();
        gSHELL_OPTIONS = {};
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the pipes until done() holds. The condition is tested before the time, so one that
    // already holds succeeds without an idle. The next link is read after a pipe's idle, so an
    // idle must not free its own pipe.
    bool pump(const std::function<bool()> &done, double seconds = 5)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            for (CLS_PIPE *p = pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next)) CLS_PIPE_IDLE(p);
            usleep(1000);
        }
        return true;
    }
    std::string settingsPath() const { return dir + "/Serial Port Setup"; }
    CLS_PIPE *pipes = nullptr;
};

size_t countOf(uint16_t code)
{
    size_t n = 0;
    // The comparison adds 1 or 0.
    for (uint16_t c : sSerialCodes) n += c == code;
    return n;
}
}  // namespace

TEST_F(Serial, PortsFromTheTreeInNameOrderWithDefaults)
{
    // Made out of order on purpose: the list has to come out sorted by name, not in the order of
    // creation.
    entry("ttyB1");
    entry("ttyA0");
    entry("ttyNone", false);     // no device behind it
    entry("ttyS9", true, 0);     // a placeholder without hardware
    entry("ttyUSB0", true, 4);
    ASSERT_TRUE(C_INIT());
    C_SYSTEM *sys = C_GETSYSPTR();
    ASSERT_EQ(sys->count, 3);
    const char *want[] = {"ttyA0", "ttyB1", "ttyUSB0"};
    for (int16_t i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i]);
        C_CON *c = C_CON_FROM_INDEX(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(STR_TEXT(c->name), want[i]);
        EXPECT_EQ(std::string(c->path), dir + "/dev/" + want[i]);
        EXPECT_EQ(c->type, C_TYPE_SERIAL);
        EXPECT_EQ(c->state, C_STATE_NEVER);
        EXPECT_EQ(c->caps, C_CAPS_FOUND);
        // The default line settings, the same ten values as the "9600 8N1 no flow" row of
        // LineSettingsReachTheTerminal.
        const C_LINE d = {9, 4, 1, 1, 1, 1, 17, 19, 8, 0};
        EXPECT_EQ(std::memcmp(&c->line, &d, sizeof d), 0);
        EXPECT_EQ(c->bufferSize, 2000);
        EXPECT_EQ(c->customRate, 75);
        EXPECT_EQ(c->dialMethod, C_DIAL_TONE);
        EXPECT_EQ(STR_TEXT(c->initString), "E0Q0V1X4&K3\\N0");
    }
    // A name is matched whole and without regard to case: "TTYb1" finds ttyB1, while "ttyB" is a
    // mere beginning and finds nothing.
    EXPECT_EQ(C_INDEX_FROM_NAME(TEST_PSTR("TTYb1")), 1);
    EXPECT_EQ(C_INDEX_FROM_NAME(TEST_PSTR("ttyB")), -1);
    uint8_t name[64];
    C_NAME_FROM_INDEX(2, name);
    EXPECT_EQ(STR_TEXT(name), "ttyUSB0");
    // An index past the list gives an empty name, that is a length byte of 0.
    C_NAME_FROM_INDEX(7, name);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(sHeard, "M +ttyA0 +ttyB1 +ttyUSB0");
    // An added connection takes the next index; a toolbox one never opens.
    C_CON *ctb = _C_CON_ADD(C_TYPE_CMTB, TEST_PSTR("COM3"), nullptr, 0);
    ASSERT_NE(ctb, nullptr);
    EXPECT_EQ(ctb->index, 3);
    // An empty Pascal string: no number to dial.
    uint8_t none[1] = {0};
    EXPECT_EQ(C_OPEN(3, none), nullptr);
    EXPECT_EQ(C_LISTEN(3), nullptr);
}

// List editing by row: added ones are named by the count, the first two
// rows stay, indexes never move nor repeat.
TEST_F(Serial, ConnectionListAddsAndDeletesByRow)
{
    entry("ttyA0");
    entry("ttyA1");
    ASSERT_TRUE(C_INIT());
    C_SYSTEM *sys = C_GETSYSPTR();
    // Two ports were found, so these three become COM2, COM3 and COM4 in rows 2 to 4.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(C_PREF_ADD_PORT(sys));
    ASSERT_EQ(sys->count, 5);
    ASSERT_TRUE(C_PREF_ADD_PORT(sys));
    C_CON *added = _C_CON_AT_ROW(5);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(STR_TEXT(added->name), "COM5");
    EXPECT_EQ(added->index, 5);
    EXPECT_EQ(added->caps, 0u);
    EXPECT_EQ(added->line.baud, 9);
    uint8_t none[1] = {0};
    EXPECT_EQ(C_OPEN(5, none), nullptr) << "no device behind an added connection";

    // Rows 0 and 1 are the protected ones; with six entries the last row is 5, so 6 and -1 lie
    // outside the list.
    for (int32_t row : {0, 1, 6, -1}) EXPECT_FALSE(C_PREF_DEL_PORT(sys, row)) << row;
    EXPECT_EQ(sys->count, 6);
    ASSERT_TRUE(C_PREF_DEL_PORT(sys, 3));
    EXPECT_EQ(sys->count, 5);
    EXPECT_EQ(C_CON_FROM_INDEX(3), nullptr);
    // Row 3 is gone and the entry with index 4 has moved up into it. Index and row agree until the
    // first deletion and must not be exchanged after it.
    EXPECT_EQ(C_CON_FROM_INDEX(4), _C_CON_AT_ROW(3)) << "the others keep their indexes";
    ASSERT_TRUE(C_PREF_ADD_PORT(sys));
    // The name comes from the count, which is 5 again, so a second COM5 appears; the index goes on
    // to 6. Names of added connections may therefore repeat, indexes may not.
    EXPECT_EQ(_C_CON_AT_ROW(5)->index, 6) << "a deleted index is not given again";
    EXPECT_EQ(sHeard, "M +ttyA0 +ttyA1 +COM2 +COM3 +COM4 +COM5 -3 +COM5");
    _C_KILL(0);
    EXPECT_EQ(sHeard.substr(sHeard.size() - 2), " G");
}

// termios as a port is opened: each row is a line setting that a driver
// of some device asks for.
TEST_F(Serial, LineSettingsReachTheTerminal)
{
    Line &l = port("ttyP0");
    ASSERT_TRUE(C_INIT());
    C_CON *c = C_CON_FROM_INDEX(0);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *what;
        C_LINE line;
        tcflag_t cflag, iflag;   // cflag without the speed bits
        uint32_t rate;
    };
    const tcflag_t base = CLOCAL | CREAD;
    // The first five values of a line are the baud index, character size, parity, stop bits and
    // flow control. {11, 4, 3, 3, 1} reads as 19200, 8 bits, odd, 2 stop bits, no flow control.
    // Baud indexes 6, 16 and 17 all end up at 9600.
    const Case cases[] = {
        {"9600 8N1 no flow", {9, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 9600},
        {"7E1", {9, 3, 2, 1, 1, 1, 17, 19, 8, 0}, base | CS7 | PARENB, IGNBRK | ISTRIP, 9600},
        {"8O2", {11, 4, 3, 3, 1, 1, 17, 19, 8, 0}, base | CS8 | PARENB | PARODD | CSTOPB, IGNBRK, 19200},
        {"5 bits", {1, 1, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS5, IGNBRK | IGNPAR, 300},
        {"hardware flow", {14, 4, 1, 1, 3, 1, 17, 19, 8, 0}, base | CS8 | CRTSCTS, IGNBRK | IGNPAR, 115200},
        {"hardware, no CTS or RTS", {9, 4, 1, 1, 3, 0, 17, 19, 0, 0}, base | CS8, IGNBRK | IGNPAR, 9600},
        {"XON/XOFF", {9, 4, 1, 1, 2, 1, 0x11, 0x13, 8, 0}, base | CS8, IGNBRK | IGNPAR | IXON | IXOFF, 9600},
        {"index 6", {6, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 9600},
        {"index 16", {16, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 9600},
        {"index 17 (custom)", {17, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 9600},
        {"7200", {8, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 7200},
        {"14400", {10, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 14400},
        {"230400", {15, 4, 1, 1, 1, 1, 17, 19, 8, 0}, base | CS8, IGNBRK | IGNPAR, 230400},
    };
    uint8_t none[1] = {0};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        c->line = k.line;
        ASSERT_EQ(C_OPEN(0, none), c);
        EXPECT_EQ(c->state, C_STATE_OPEN);
        EXPECT_TRUE(c->line.options & C_OPT_ASYNC_WRITE) << "set at every open";
        // What the line was asked for; a pseudo-terminal keeps all of it
        // but the character size and the parity switch (always 8, none).
        struct termios ask;
        // Converted from the settings directly, without a device, so that character size and
        // parity can be checked too.
        _C_LINE_TO_TERMIOS(&c->line, &ask);
        // The speed bits are left out of the flag comparison. Rates such as 7200 and 14400 have no
        // speed constant on Linux, so the speed is read back as a plain number further down.
        const tcflag_t speedBits = CBAUD | CIBAUD;
        EXPECT_EQ(ask.c_cflag & ~speedBits, k.cflag);
        EXPECT_EQ(ask.c_iflag, k.iflag);
        struct termios t;
        ASSERT_EQ(tcgetattr(c->fd, &t), 0);
        const tcflag_t ptyFixed = speedBits | CSIZE | PARENB;
        EXPECT_EQ(t.c_cflag & ~ptyFixed, k.cflag & ~ptyFixed);
        EXPECT_EQ(t.c_iflag, k.iflag);
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        // With both at 0 a read returns at once with whatever has arrived, so an idle is not held
        // up by a silent line.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        if (t.c_iflag & IXON) {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
        uint32_t in = 0, out = 0;
        ASSERT_TRUE(_C_GET_SPEED_BOTHER(c->fd, &in, &out));
        EXPECT_EQ(in, k.rate);
        EXPECT_EQ(out, k.rate);
        // The close gets a copy of the pointer, because it takes the pointer's address and c is
        // still needed for the checks and the next row.
        C_CON *cc = c;
        C_CLOSE(&cc);
        EXPECT_EQ(c->state, C_STATE_CLOSED);
        EXPECT_EQ(c->fd, -1);
    }
    // DSR or DTR flow is told once, not at every open.
    const std::string log = TEST_FILED_MESSAGES();
    size_t n = 0;
    for (size_t at = log.find("DSR and DTR"); at != std::string::npos; at = log.find("DSR and DTR", at + 1)) n++;
    EXPECT_EQ(n, 1u) << log;

    // A missing device: the open fails with its message, the state stays closed.
    l.drop();
    // The device goes but the connection list stays as it was, so the open gets as far as the
    // device and fails there.
    fs::remove(dir + "/dev/ttyP0");
    EXPECT_EQ(C_OPEN(0, none), nullptr);
    EXPECT_EQ(c->state, C_STATE_CLOSED);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[SER] Error Opening serialport"), std::string::npos);
}

// A pty keeps no parity bit and refuses a parity request that changes
// nothing else: a line with parity opens on every reopen all the same, the
// parity dropped and said once.
TEST_F(Serial, ParityLineOnAPtyOpensAgainAndAgain)
{
    port("ttyP0");
    ASSERT_TRUE(C_INIT());
    C_CON *c = C_CON_FROM_INDEX(0);
    ASSERT_NE(c, nullptr);
    c->line = {12, 4, C_PARITY_ODD, 1, 1, 1, 17, 19, 8, 0};   // 38400 8O1
    uint8_t none[1] = {0};
    // The test's master end keeps the pty alive between rounds. From the second round on the
    // terminal already has all the settings but the parity, which is the request a pty refuses.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(C_OPEN(0, none), c);
        C_CON *cc = c;
        C_CLOSE(&cc);
    }
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_EQ(log.find("Error setting serial attributes"), std::string::npos) << log;
    const size_t at = log.find("keeps no parity");
    ASSERT_NE(at, std::string::npos) << log;
    // Searching on from one past the first hit shows that three opens left a single message.
    EXPECT_EQ(log.find("keeps no parity", at + 1), std::string::npos) << "told once";
}

TEST_F(Serial, SendReceiveKindsAndTheDumpFile)
{
    Line &l = port("ttyD0");
    ASSERT_TRUE(C_INIT());
    uint8_t none[1] = {0};
    C_CON *c = C_OPEN(0, none);
    ASSERT_NE(c, nullptr);

    uint32_t n = 0;
    uint8_t buf[512];
    // Nothing waiting: true with 0.
    n = 10;
    EXPECT_TRUE(C_RECEIVE_DATA(c, C_DATA_RAW, buf, &n));
    EXPECT_EQ(n, 0u);

    // Kind 1 with 300 waiting takes 255 and sets the length byte; kind 2
    // takes the rest with its terminator; kind 0 with 0 takes all waiting.
    l.send(std::string(300, 'a'));
    // The bytes may cross the pty in several pieces, so the test idles until all 300 are counted;
    // an earlier receive could find fewer.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_IDLE(c) && C_GETINPUTSIZE_CON(c) == 300; }, 5));
    // 0 asks for all that is waiting. One length byte can describe 255 characters at most, so 45
    // of the 300 stay for the next receive.
    n = 0;
    ASSERT_TRUE(C_RECEIVE_DATA(c, C_DATA_PSTR, buf, &n));
    EXPECT_EQ(n, 255u);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[255], 'a');
    // Asks for more than is there: 45 bytes come, and the terminator goes into buf[45] right
    // behind them.
    n = 400;
    ASSERT_TRUE(C_RECEIVE_DATA(c, C_DATA_CSTR, buf, &n));
    EXPECT_EQ(n, 45u);
    EXPECT_EQ(buf[45], 0);
    l.send("xyz");
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_IDLE(c) && C_GETINPUTSIZE_CON(c) == 3; }, 5));
    n = 0;
    ASSERT_TRUE(C_RECEIVE_DATA(c, C_DATA_RAW, buf, &n));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), "xyz");

    // Send kinds; the count comes back for the string kinds.
    n = 0;
    // The string kinds take their length from the string, so n may go in as 0; it comes back as 2,
    // without the length byte or the terminator.
    ASSERT_TRUE(C_SEND_DATA(c, C_DATA_PSTR, TEST_PSTR("AT"), &n));
    EXPECT_EQ(n, 2u);
    ASSERT_TRUE(C_SEND_DATA(c, C_DATA_CSTR, "Z\r", &n));
    EXPECT_EQ(n, 2u);
    n = 1;
    ASSERT_TRUE(C_SEND_DATA_ASYNC(c, C_DATA_RAW, "!", &n));
    EXPECT_EQ(C_SEND_DATA_ASYNC_TEST(c), 0);
    // All the sends in one go: "AT" without its length byte, "Z\r" without its terminator, and the
    // single "!" of the asynchronous send.
    EXPECT_EQ(l.readAll(5, 5), "ATZ\r!");
    n = 0;
    EXPECT_TRUE(C_SEND_DATA(c, C_DATA_BREAK, nullptr, &n));

    // With dumping on: a header ending in " WRITE  3  - " and the bytes.
    c->line.options |= C_OPT_DUMP;
    n = 3;
    ASSERT_TRUE(C_SEND_DATA(c, C_DATA_RAW, "AT\r", &n));
    // Twenty bytes fill a row of 16 and start a second with 4, which is indented by 37 spaces to
    // stand under the first. The control characters 1, 2 and 3 show as dots in the text column.
    const uint8_t twenty[20] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 1, 2, 3};
    l.send(std::string(reinterpret_cast<const char *>(twenty), 20));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_IDLE(c) && C_GETINPUTSIZE_CON(c) == 20; }, 5));
    n = 0;
    ASSERT_TRUE(C_RECEIVE_DATA(c, C_DATA_RAW, buf, &n));
    std::ifstream f(dir + "/ttyD0_dump.txt", std::ios::binary);
    const std::string dump((std::istreambuf_iterator<char>(f)), {});
    const size_t w = dump.find(" WRITE  3  - 41 54 0D  AT.\r\n");
    ASSERT_NE(w, std::string::npos) << dump;
    const size_t r = dump.find(" READ  20  - 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF\r\n" +
                               std::string(37, ' ') + "47 01 02 03  G...\r\n");
    EXPECT_NE(r, std::string::npos) << dump;
    EXPECT_LT(w, r);
    // The first line end in the file is the one that closes the write's row, so nothing was dumped
    // before it and the row is not broken up.
    EXPECT_EQ(dump.find("\r\n"), w + std::strlen(" WRITE  3  - 41 54 0D  AT.")) << "one line per write";

    // Not open: nothing moves.
    C_CLOSE(&c);
    // Fetched from the list again, since the close was given the address of c itself.
    C_CON *closed = C_CON_FROM_INDEX(0);
    n = 5;
    EXPECT_FALSE(C_RECEIVE_DATA(closed, C_DATA_RAW, buf, &n));
    // A refused receive or send also sets the count to 0, so a caller that looks at nothing but
    // the count does not take old buffer contents for data.
    EXPECT_EQ(n, 0u);
    n = 3;
    EXPECT_FALSE(C_SEND_DATA(closed, C_DATA_RAW, "abc", &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(C_GETINPUTSIZE_CON(closed), 0);
}

// The settings file: the bytes of a record from the offset table, and
// reading back with vanished ports, damage and the older file.
TEST_F(Serial, SettingsFileBytesAndReading)
{
    port("ttyA");
    port("ttyB");
    ASSERT_TRUE(C_INIT());
    C_CON *a = C_CON_FROM_INDEX(0);
    // The values differ from the defaults, and the 16-bit ones below have unlike halves, so a
    // swapped byte order or a neighbouring offset would show.
    a->line = {12, 3, 2, 3, 4, 9, 0x11, 0x13, 1, 1};
    a->bufferSize = 0x1234;
    a->customRate = 0xABCD;
    a->reservedWord = 0x8001;
    a->modem = 1;
    STR_C2P("ATZ", a->initString);
    STR_C2P("9,", a->dialPrefix);
    a->dialMethod = C_DIAL_PULSE;
    uint8_t rec[C_SETTINGS_SIZE];
    _C_SETTINGS_TO_STORED(a, rec);
    // Filled with zeros first, so bytes not named below are required to be 0 in the record.
    std::vector<uint8_t> want(C_SETTINGS_SIZE, 0);
    want[9] = 1;                                               // type 1
    want[14] = 4; std::memcpy(&want[15], "ttyA", 4);
    const uint8_t line[10] = {12, 3, 2, 3, 4, 9, 0x11, 0x13, 1, 1};
    std::memcpy(&want[120], line, 10);
    // Words are stored high byte first: 0x1234 becomes 12 34, whatever the byte order of the
    // machine.
    want[134] = 0x12; want[135] = 0x34;
    want[136] = 0xAB; want[137] = 0xCD;
    want[138] = 0x80; want[139] = 0x01;
    want[181] = 1;
    want[182] = 3; std::memcpy(&want[183], "ATZ", 3);
    want[246] = 2; std::memcpy(&want[247], "9,", 2);
    want[262] = 0; want[263] = 1;
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + sizeof rec), want);
    C_CON back{};
    _C_SETTINGS_FROM_STORED(rec, &back);
    EXPECT_EQ(std::memcmp(&back.line, &a->line, sizeof back.line), 0);
    EXPECT_EQ(back.bufferSize, 0x1234);
    EXPECT_EQ(back.reservedWord, 0x8001);
    EXPECT_EQ(STR_TEXT(back.dialPrefix), "9,");

    // A toolbox connection stores no line settings.
    C_CON ctb{};
    ctb.type = C_TYPE_CMTB;
    ctb.line = a->line;
    ctb.bufferSize = 7;
    _C_SETTINGS_TO_STORED(&ctb, rec);
    // These 20 bytes cover the line settings and the three words behind them, although the
    // connection has values for both.
    for (int i = 120; i < 140; i++) EXPECT_EQ(rec[i], 0) << i;

    // Saved at exit: two tagged records in list order.
    _C_KILL(0);
    const std::vector<uint8_t> file = TEST_READ_FILE(settingsPath());
    ASSERT_EQ(file.size(), 2 * (12 + 306u));
    // The 12-byte header: the tag, the record size as a big-endian long (0x132 is 306), and a 1.
    EXPECT_EQ(std::memcmp(file.data(), "COMM\0\0\x01\x32\0\0\0\x01", 12), 0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 12, file.begin() + 12 + 306), want);
    // Past the first record and the second header, offset 15 is the first letter of the second
    // name, just behind its length byte.
    EXPECT_EQ(file[12 + 306 + 12 + 15], 't');

    // Read back: a record for a vanished port first, then ttyB's, then damage.
    auto tagged = [](const char *name, uint8_t baud) {
        // Builds one record as it stands in the file, header included, so that the test can put
        // them together in any order and damage single bytes.
        C_CON c{};
        c.type = C_TYPE_SERIAL;
        STR_C2P(name, c.name);
        c.line = {baud, 4, 1, 1, 1, 1, 17, 19, 8, 0};
        c.bufferSize = 500;
        c.dialMethod = 2;
        std::vector<uint8_t> b(12 + 306);
        CORE_PUT_BE32(&b[0], C_SETTINGS_TAG);
        CORE_PUT_BE32(&b[4], 306);
        CORE_PUT_BE32(&b[8], 1);
        _C_SETTINGS_TO_STORED(&c, &b[12]);
        return b;
    };
    std::vector<uint8_t> f2 = tagged("ttyGone", 3);
    // Spelled in capitals: a record finds its port without regard to case.
    const std::vector<uint8_t> b = tagged("TTYB", 14);
    f2.insert(f2.end(), b.begin(), b.end());
    std::vector<uint8_t> bad = tagged("ttyA", 5);
    bad[7] = 0x31;                               // size 305: reading stops here
    // The damaged record is last, so the good one before it is still applied; its baud index of 5
    // must not reach ttyA, which keeps 9.
    f2.insert(f2.end(), bad.begin(), bad.end());
    TEST_WRITE_FILE(settingsPath(), f2);
    ASSERT_TRUE(C_INIT());
    EXPECT_EQ(C_CON_FROM_INDEX(0)->line.baud, 9) << "ttyA keeps its defaults";
    EXPECT_EQ(C_CON_FROM_INDEX(1)->line.baud, 14);
    EXPECT_EQ(C_CON_FROM_INDEX(1)->bufferSize, 500);
    _C_KILL(0);

    // The older file under the application's name is taken over once.
    fs::remove(settingsPath());
    STR_C2P("Keld", ap.appName);
    // The usual settings file has just been removed, so the init below finds this one alone.
    TEST_WRITE_FILE(dir + "/Keld.con", tagged("ttyA", 13));
    ASSERT_TRUE(C_INIT());
    EXPECT_EQ(C_CON_FROM_INDEX(0)->line.baud, 13);
    EXPECT_FALSE(fs::exists(dir + "/Keld.con"));
    // The new file is already there after the init, without waiting for the exit. It has a record
    // for both ports, although the older file had one for ttyA alone.
    const std::vector<uint8_t> moved = TEST_READ_FILE(settingsPath());
    ASSERT_EQ(moved.size(), 2 * (12 + 306u));
    EXPECT_EQ(moved[12 + 120], 13);
    // The name is global, so it is emptied again for the tests that follow.
    ap.appName[0] = 0;
}

// The serial pipe: listening, accepting on the first byte, the far end
// hanging up, listening again; the packet protocol across a line.
TEST_F(Serial, ListeningPipeAcceptsLosesAndListensAgain)
{
    Line *l = &port("ttyL0");
    ASSERT_TRUE(CLS_INIT());
    // The 1 makes it a listening pipe: it has the connection open from the start but counts as
    // closed until a byte arrives.
    CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_SERIAL, serialRecord, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->flags & CLS_PIPE_F_LISTENING);
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    CLS_ADR a = serialTo("ttyL0");
    EXPECT_FALSE(CLS_PIPE_CMTB_OPEN(p, &a)) << "a listening pipe opens nothing";

    l->send("x");
    ASSERT_TRUE(pump([] { return countOf(CLS_PIPE_S_OPENED) == 1; }));
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(p));
    // Follows the connection's bufferSize, 2000 by default.
    EXPECT_EQ(p->maxPacket, 2000u);
    uint32_t n = 0;
    ASSERT_TRUE(CLS_PIPE_COUNT(p, &n));
    // The byte that opened the pipe is not used up; it is counted and read like any other.
    EXPECT_EQ(n, 1u);
    char x = 0;
    ASSERT_TRUE(CLS_PIPE_READ(p, &x, &n));
    EXPECT_EQ(x, 'x');
    n = 2;
    ASSERT_TRUE(CLS_PIPE_WRITE(p, "ok", &n));
    EXPECT_TRUE(CLS_PIPE_IS_WRITE_DONE(p));
    EXPECT_EQ(l->readAll(5, 2), "ok");

    // The far end hangs up; the device comes back as a new line.
    l->drop();
    l = &lines.emplace_back();
    ASSERT_TRUE(l->make());
    // The new line takes over the device name before the pipe is idled again, so the pipe finds it
    // when it goes back to listening.
    point("ttyL0", *l);
    ASSERT_TRUE(pump([&] {
        uint32_t c;
        CLS_PIPE_COUNT(p, &c);
        return countOf(CLS_PIPE_S_CLOSED) == 1;
    }));
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(p));
    auto *t = static_cast<CLS_PIPE_CMTB *>(p->transport);
    // The transport record outlives the loss, but `con` is looked up through it anew, as the
    // connection was closed and opened in between.
    ASSERT_NE(t->con, nullptr) << "listening again";
    EXPECT_EQ(t->con->state, C_STATE_OPEN);
    l->send("y");
    ASSERT_TRUE(pump([] { return countOf(CLS_PIPE_S_OPENED) == 2; }));

    // An owner's close also listens again.
    ASSERT_TRUE(CLS_PIPE_CLOSE(p));
    EXPECT_EQ(sSerialCodes.back(), CLS_PIPE_S_CLOSED);
    ASSERT_NE(t->con, nullptr);
    EXPECT_EQ(t->con->state, C_STATE_OPEN);
    // 1 is the opened status and 4 the closed one. The far end's hang-up gives the same 4 as the
    // owner's close; no reconnect was asked for on this pipe.
    EXPECT_EQ((std::vector<uint16_t>{1, 4, 1, 4}), sSerialCodes);
}

TEST_F(Serial, OutgoingPipeAndItsPacketSize)
{
    Line &l = port("ttyO0");
    ASSERT_TRUE(CLS_INIT());
    // Far below the smallest packet, so the size checked after the open is the minimum and not 40.
    C_CON_FROM_INDEX(0)->bufferSize = 40;   // the dialog allows 0: no room for data
    CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_SERIAL, serialRecord, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    CLS_ADR nowhere = serialTo("ttyNope");
    EXPECT_FALSE(CLS_PIPE_OPEN(p, &nowhere));
    EXPECT_TRUE(sSerialCodes.empty()) << "a failed open reports nothing";
    CLS_ADR a = serialTo("TTYO0");
    ASSERT_TRUE(CLS_PIPE_OPEN(p, &a));
    EXPECT_EQ(sSerialCodes, std::vector<uint16_t>{CLS_PIPE_S_OPENED});
    EXPECT_EQ(p->maxPacket, CLS_SERIAL_PACKET_MIN);
    // The port was found without regard to case, but the address keeps the caller's spelling.
    EXPECT_EQ(STR_TEXT(p->address.serialPort), "TTYO0");
    uint32_t n = 5;
    ASSERT_TRUE(CLS_PIPE_WRITE_SYNC(p, "hello", n));
    EXPECT_EQ(l.readAll(5, 5), "hello");
    ASSERT_TRUE(CLS_PIPE_CLOSE(p));
    EXPECT_EQ(sSerialCodes.back(), CLS_PIPE_S_CLOSED);
    EXPECT_EQ(p->maxPacket, p->initialMaxPacket);

    // A modem line is not a direct one; a number that is more than dial
    // characters, or none, is refused before a byte reaches the modem.
    C_CON_FROM_INDEX(0)->modem = 1;
    EXPECT_EQ(CLS_PIPE_CMTB_PACKET_SIZE(C_CON_FROM_INDEX(0)), CLS_SERIAL_PACKET_OTHER);
    TEST_FILED_MESSAGES();
    // In the first number the carriage return would end the dial command and let "ATH" through as
    // a command of its own; the second has a semicolon and a letter H.
    for (const char *number : {"123\rATH", "12;H0", ""}) {
        SCOPED_TRACE(number);
        CLS_ADR dial = serialTo("ttyO0", number);
        EXPECT_FALSE(CLS_PIPE_OPEN(p, &dial));
        EXPECT_EQ(C_CON_FROM_INDEX(0)->state, C_STATE_CLOSED);
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("dial characters"), std::string::npos);
    // Waits 0.2 s for a single byte; that none comes shows the refusal was made before anything
    // was sent.
    EXPECT_EQ(l.readAll(0.2, 1), "");
}

TEST_F(Serial, PacketsCrossALine)
{
    // Two lines joined back to back by the test, as a null-modem cable.
    Line &la = port("ttyX0");
    Line &lb = port("ttyX1");
    std::atomic<bool> stop{false};
    std::thread cable([&] {
        while (!stop) {
            pollfd p[2] = {{la.master, POLLIN, 0}, {lb.master, POLLIN, 0}};
            // The 10 ms limit lets the thread notice `stop` on a silent line.
            if (poll(p, 2, 10) <= 0) continue;
            char buf[4096];
            for (int i = 0; i < 2; i++) {
                if (!(p[i].revents & POLLIN)) continue;
                const ssize_t n = read(p[i].fd, buf, sizeof buf);
                // A write may take part of the block or, with the other side full, none. The rest
                // is offered again until it has gone or the test stops, so the cable itself loses
                // nothing while the test runs.
                for (ssize_t at = 0; n > 0 && at < n;) {
                    const ssize_t w = write(p[1 - i].fd, buf + at, size_t(n - at));
                    if (w > 0) at += w;
                    else if (stop) break;
                }
            }
        }
    });
    ASSERT_TRUE(CLS_INIT());
    // Listens on connection 1, which is ttyX1; the client opens ttyX0 and the cable thread joins
    // the two.
    CLS_PIPE *server = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_SERIAL, serialRecord, 0, 1, 1);
    CLS_PIPE *client = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_SERIAL, serialRecord, 0, 0, 0);
    ASSERT_NE(server, nullptr);
    CLS_ADR a = serialTo("ttyX0");
    ASSERT_TRUE(CLS_PIPE_OPEN(client, &a));

    // Static because the callback is a lambda without captures.
    static std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sGot;
    sGot.clear();
    auto collect = [](uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *) {
        const auto *b = static_cast<const uint8_t *>(data);
        sGot.emplace_back(type, std::vector<uint8_t>(b, b + size));
        // The callback owns the block it is given, so it copies the bytes first and then frees it.
        MEM_DISPOSE_PTR(&data);
    };
    std::vector<uint8_t> msg(5000);
    // i * 13 alone repeats every 256 bytes. Adding i >> 8 makes the blocks differ (byte 0 is 0,
    // byte 256 is 1), so a lost or exchanged piece is noticed.
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 13 + (i >> 8));
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), uint32_t(msg.size()),
                             CP_FOURCC("DATA"), client->maxPacket, 0));
    // 5000 bytes at no more than 2000 a packet need at least three.
    EXPECT_GT(MEM_LLD_COUNT(CLS_PAD_OUT_QUEUE(client)), 2u) << "cut to the line's packet size";
    const bool done = pump([&] {
        CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);
        CLS_PROCESS_PIPE_PACKETS(server, collect, nullptr, 0);
        return !sGot.empty();
    }, 10);
    // The thread is stopped and joined before the assertions, because a failed one returns from
    // the test and a std::thread destroyed while joinable ends the process.
    stop = true;
    cable.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(server));
    ASSERT_EQ(sGot.size(), 1u);
    EXPECT_EQ(sGot[0].first, CP_FOURCC("DATA"));
    EXPECT_EQ(sGot[0].second, msg);
}

TEST_F(Serial, AppleTalkIsUnavailable)
{
    ASSERT_TRUE(CLS_INIT());
    EXPECT_FALSE(CLS_ADSP_AVAILABLE());
    EXPECT_EQ(CLS_ADSP_PEER_KIND(TEST_PSTR("laserwriter")), uint32_t(OT_KIND_PAP));
    // The name has to match as a whole; the added " 8" makes it an ordinary ADSP peer.
    EXPECT_EQ(CLS_ADSP_PEER_KIND(TEST_PSTR("LaserWriter 8")), uint32_t(OT_KIND_ADSP));
    EXPECT_EQ(CLS_ADSP_PEER_KIND(TEST_PSTR("KELD Server")), uint32_t(OT_KIND_ADSP));
    EXPECT_EQ(CLS_PIPE_NEW_EXTENDED(&pipes, CLS_PIPE_KIND_APPLETALK, serialRecord, 0, 0, 0, TEST_PSTR("x"),
                                    TEST_PSTR("y")), nullptr);
    CLS_ADR at;
    CLS_ADR_INIT(&at);
    at.kind = CLS_ADR_KIND_APPLETALK;
    // Set by hand to show that the failing open takes the mark away.
    at.resolved = 1;
    EXPECT_FALSE(CLS_PIPE_ADSP_OPEN(nullptr, &at));
    EXPECT_EQ(at.resolved, 0) << "an AppleTalk open always looks the name up";
    EXPECT_FALSE(CLS_PIPE_ADSP_RESOLVE_ADRES(nullptr, &at));
    // An ear is made, without a listener.
    CLS_EAR *ears = nullptr;
    CLS_EAR *ear = CLS_EAR_NEW(&ears, nullptr, CLS_PIPE_KIND_APPLETALK, TEST_PSTR("n"), TEST_PSTR("t"), nullptr, 0, 4);
    ASSERT_NE(ear, nullptr);
    EXPECT_EQ(ear->endpoint, nullptr);
    CLS_EAR_KILL(ear, &ears);
    EXPECT_EQ(ears, nullptr);
}

/* ---- the modem dialogue ------------------------------------------------------------------ */

namespace {
// A Hayes modem on the far end of a line, on its own thread: OK to every
// command, the configured answer to a dial, CONNECT to ATA. Everything it
// hears is kept.
struct FakeModem {
    Line &line;
    // Guards `heard` and `commands`, which the modem's thread fills while the test reads them
    // through all() and count(). `dialReply` is outside it and has to be set before the test
    // dials.
    std::mutex lock;
    std::string heard;
    std::vector<std::string> commands;
    std::string dialReply = "CONNECT 28800";
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit FakeModem(Line &l) : line(l)
    {
        thread = std::thread([this] {
            std::string pending;
            while (!stop) {
                pollfd p{line.master, POLLIN, 0};
                if (poll(&p, 1, 5) <= 0) continue;
                char b[256];
                const ssize_t n = read(line.master, b, sizeof b);
                for (ssize_t i = 0; i < n; i++) {
                    // Held while answer() runs. The mutex is not recursive, so answer() and say()
                    // must not call all() or count().
                    std::lock_guard<std::mutex> g(lock);
                    heard += b[i];
                    // Text is a command once its carriage return arrives. The "+++" of a hang-up
                    // has none, so it stays in `pending` and becomes the start of the next
                    // command.
                    if (b[i] != '\r') {
                        pending += b[i];
                        continue;
                    }
                    commands.push_back(pending);
                    answer(pending);
                    pending.clear();
                }
            }
        });
    }
    ~FakeModem()
    {
        stop = true;
        thread.join();
    }
    void answer(const std::string &c)
    {
        // Takes tone and pulse dialling alike, ATDT and ATDP. An empty `dialReply` leaves the dial
        // unanswered.
        if (c.rfind("ATD", 0) == 0) {
            if (!dialReply.empty()) say(dialReply + "\r\n");
        } else if (c == "ATA") {
            say("CONNECT 28800\r\n");
        } else if (!c.empty()) {
            say("OK\r\n");
        }
    }
    void say(const std::string &s) { (void)!write(line.master, s.data(), s.size()); }
    std::string all()
    {
        std::lock_guard<std::mutex> g(lock);
        return heard;
    }
    // Compares whole commands, so counting "AT" does not include "ATA" or "ATS0=0".
    size_t count(const std::string &command)
    {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (auto &c : commands) n += c == command;
        return n;
    }
};

// Simulated time for the dialogue: the pinned tick count moves on by
// `rate` ticks each millisecond, so waits of seconds pass in milliseconds.
struct FastTicks {
    std::atomic<bool> stop{false};
    std::thread thread;
    // At 5 ticks a millisecond, a wait of 400 ticks takes about 80 ms.
    explicit FastTicks(uint32_t rate = 5)
    {
        thread = std::thread([this, rate] {
            uint32_t t = 1000;
            while (!stop) {
                PLAT_TICKS_FIX(1, t += rate);
                usleep(1000);
            }
        });
    }
    ~FastTicks()
    {
        // The thread has to be gone before the count is released, or it could pin it once more.
        stop = true;
        thread.join();
        PLAT_TICKS_FIX(0, 0);
    }
};
}  // namespace

TEST(SerialModem, MatchersCompleteOnTheirPatterns)
{
    struct Case {
        const char *pattern, *bytes;
        std::vector<size_t> completes;   // positions in bytes after which it completed
    };
    // A ~ stands for one character, and positions count from 0: "CONNECT 28800\r\n" is 15 bytes
    // long and completes at 14. With "9600" the five-place pattern is one character short at the
    // line end and does not complete.
    const Case cases[] = {
        {"CONNECT ~~~~~\r\n", "CONNECT 28800\r\n", {14}},
        {"CONNECT ~~~~~\r\n", "CONNECT 14400\r\n", {14}},
        {"CONNECT ~~~~\r\n", "CONNECT 9600\r\n", {13}},
        {"CONNECT ~~~~~\r\n", "CONNECT 9600\r\n", {}},
        {"OK\r\n", "OOK\r\n", {4}},             // the repeated O keeps the position
        {"OK\r\n", "XOK\r\n", {4}},             // the X leaves it at 1
        {"OK\r\n", "OK\r\nOK\r\n", {3, 7}},     // it starts over after a match
        {"OK\r\n", "OXOK\r\n", {5}},
        {"RING\r\n", "RIRING\r\n", {}},         // a mismatch is not tried against the first character
        {"BUSY\r\n", "BUSY\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " <- " + c.bytes);
        C_WF wf;
        C_SETUP_WF(&wf, c.pattern);
        std::vector<size_t> got;
        // Fed one byte at a time, as from a line; a position is noted when that byte completes the
        // pattern.
        for (size_t i = 0; c.bytes[i]; i++)
            if (C_TEST_WF(&wf, uint8_t(c.bytes[i]))) got.push_back(i);
        EXPECT_EQ(got, c.completes);
    }
    for (const char *ok : {"", "0123456789*#,WPT@!+- ", "9,w"}) EXPECT_TRUE(C_IS_DIAL_TEXT(TEST_PSTR(ok))) << ok;
    for (const char *bad : {"123\rATH", "1;2", "A", "5\n"}) EXPECT_FALSE(C_IS_DIAL_TEXT(TEST_PSTR(bad))) << bad;
}

TEST_F(Serial, ModemDialsOnItsTicksAndSettles)
{
    Line &l = port("ttyM0");
    ASSERT_TRUE(C_INIT());
    C_CON *c = C_CON_FROM_INDEX(0);
    c->modem = 1;
    // With no init string the dialogue goes from "AT" straight to dialling, which leaves a single
    // OK to time from.
    c->initString[0] = 0;
    STR_C2P("9,", c->dialPrefix);
    FakeModem modem(l);
    // The count is pinned by hand here instead of running in FastTicks, because the test checks
    // delays to the exact tick.
    uint32_t t = 5000;
    PLAT_TICKS_FIX(1, t);
    uint8_t number[64];
    STR_C2P("0123456789012345678901234567890123456789", number);
    ASSERT_EQ(C_OPEN_ASYNC(0, number), c);
    EXPECT_EQ(number[0], C_NUMBER_MAX) << "cut in the caller's string too";
    // The clock stands still while the modem's OK comes in, so no part of the delays has passed
    // when the loop below starts.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_OPEN_ASYNC_TEST(c) == 1 && c->modemStep == 2; }, 5));
    EXPECT_EQ(modem.all(), "AT\r");
    // The dial command goes 80 ticks after the OK: 30, then 50.
    uint32_t dialledAt = 0;
    for (uint32_t d = 1; d <= 100 && !dialledAt; d++) {
        PLAT_TICKS_FIX(1, t + d);
        // Several tests per tick, since one tick may let the dialogue take more than one step.
        for (int i = 0; i < 3; i++) C_OPEN_ASYNC_TEST(c);
        if (c->modemStep == 5) dialledAt = d;
    }
    EXPECT_EQ(dialledAt, 80u);
    // The prefix "9," goes in front and does not count towards the limit: 31 of the 40 digits are
    // left.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return modem.count("ATDT9,0123456789012345678901234567890") == 1; }, 5))
        << modem.all();
    // CONNECT: the modems settle 400 ticks before the open reports it.
    t += dialledAt;
    // CONNECT arrives with the clock pinned at the new t, so the settling starts exactly there:
    // 399 ticks later the open is still busy, at 400 it is done.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_OPEN_ASYNC_TEST(c) == 1 && c->modemStep == C_MODEM_STEP_CONNECTED; }, 5));
    PLAT_TICKS_FIX(1, t + 399);
    EXPECT_EQ(C_OPEN_ASYNC_TEST(c), 1);
    PLAT_TICKS_FIX(1, t + 400);
    EXPECT_EQ(C_OPEN_ASYNC_TEST(c), 0);
    // Asked again after the end, it gives the same answer.
    EXPECT_EQ(C_OPEN_ASYNC_TEST(c), 0);

    // Data of the call; NO CARRIER in it ends the call as a failed read.
    modem.say("data");
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_IDLE(c) && C_GETINPUTSIZE_CON(c) == 4; }, 5));
    char buf[64];
    uint32_t n = 0;
    ASSERT_TRUE(C_RECEIVE_DATA(c, C_DATA_RAW, buf, &n));
    EXPECT_EQ(std::string(buf, n), "data");
    modem.say("xNO CARRIER\r\n");
    // 13 is the "x" and the 12 characters of the carrier message. The receive then fails as a
    // whole, and the "x" is not delivered either.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return C_IDLE(c) && C_GETINPUTSIZE_CON(c) == 13; }, 5));
    n = 0;
    EXPECT_FALSE(C_RECEIVE_DATA(c, C_DATA_RAW, buf, &n));
    EXPECT_EQ(n, 0u);

    // The hang-up: "+++", 180 ticks, "+++ATH0\r", 600 ticks, then closed.
    t += 1000;
    PLAT_TICKS_FIX(1, t);
    C_CON *cc = c;
    C_CLOSE_ASYNC(&cc);
    EXPECT_EQ(C_CLOSE_ASYNC_TEST(&cc), 1);
    PLAT_TICKS_FIX(1, t + 179);
    // One tick short of 180 the second part must not have gone out, however often the close is
    // asked.
    for (int i = 0; i < 3; i++) EXPECT_EQ(C_CLOSE_ASYNC_TEST(&cc), 1);
    EXPECT_EQ(modem.all().find("+++ATH0"), std::string::npos);
    PLAT_TICKS_FIX(1, t + 180);
    for (int i = 0; i < 3; i++) EXPECT_EQ(C_CLOSE_ASYNC_TEST(&cc), 1);
    // 180 ticks before the command and 600 after it.
    PLAT_TICKS_FIX(1, t + 780);
    while (C_CLOSE_ASYNC_TEST(&cc) == 1) {
    }
    EXPECT_EQ(c->state, C_STATE_CLOSED);
    PLAT_TICKS_FIX(0, 0);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return modem.all().find("ATH0\r") != std::string::npos; }, 5));
    const std::string all = modem.all();
    // The two parts run together as heard: 3 characters and then 8, the last 11 of the call.
    EXPECT_EQ(all.substr(all.size() - 11), "++++++ATH0\r");
}

TEST_F(Serial, ModemBusyFailsTheOpenWithoutAHangUp)
{
    Line &l = port("ttyM1");
    ASSERT_TRUE(C_INIT());
    C_CON *c = C_CON_FROM_INDEX(0);
    c->modem = 1;
    c->dialMethod = C_DIAL_PULSE;
    FakeModem modem(l);
    modem.dialReply = "BUSY";
    FastTicks ticks;
    TEST_FILED_MESSAGES();
    uint8_t number[16];
    STR_C2P("555", number);
    EXPECT_EQ(C_OPEN(0, number), nullptr);
    // The open has put the connection back by itself, so there is nothing for the caller to close.
    EXPECT_EQ(c->state, C_STATE_CLOSED);
    EXPECT_EQ(c->modem, 1) << "the flag comes back after the close";
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find(STR_TEXT(GETRESSTR(C_STR_LIST, C_STR_BUSY))), std::string::npos) << log;
    EXPECT_NE(log.find("C_MODEM_CONNECT"), std::string::npos) << log;
    EXPECT_EQ(modem.count("ATE0Q0V1X4&K3\\N0"), 1u);
    // The P is the pulse method set above; ModemDialsOnItsTicksAndSettles gets ATDT from the
    // default.
    EXPECT_EQ(modem.count("ATDP555"), 1u);
    // The dial got no call, so there is none to hang up and the escape sequence is not sent.
    EXPECT_EQ(modem.all().find("+++"), std::string::npos);
}

// A listening modem pipe: prepared to answer, two rings and one ATA, the
// call, NO CARRIER ending it (4) and the modem prepared again; an owner's
// close hangs up.
TEST_F(Serial, ModemAnswersOnceAndWatchesTheCarrier)
{
    Line &l = port("ttyM2");
    ASSERT_TRUE(CLS_INIT());
    C_CON *c = C_CON_FROM_INDEX(0);
    c->modem = 1;
    // The modem and the ticks have to run before the pipe is made: making a listening pipe goes
    // through the whole preparation, which waits for the modem's answers. The counts can therefore
    // be checked right after it returns.
    FakeModem modem(l);
    FastTicks ticks;
    CLS_PIPE *p = CLS_PIPE_NEW(&pipes, CLS_PIPE_KIND_SERIAL, serialRecord, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(modem.count("AT"), 1u);
    EXPECT_EQ(modem.count("ATE0Q0V1X4&K3\\N0"), 1u);
    // Turns the modem's own automatic answering off, so that the pipe decides when to send ATA.
    EXPECT_EQ(modem.count("ATS0=0"), 1u);

    modem.say("RING\r\nRING\r\n");
    ASSERT_TRUE(pump([] { return countOf(CLS_PIPE_S_OPENED) == 1; }));
    // The second ring was sent together with the first and must not bring a second ATA.
    EXPECT_EQ(modem.count("ATA"), 1u);
    EXPECT_EQ(p->maxPacket, CLS_SERIAL_PACKET_OTHER);

    modem.say("hello");
    uint32_t n = 0;
    ASSERT_TRUE(pump([&] { return CLS_PIPE_COUNT(p, &n) && n == 5; }));
    char buf[32];
    ASSERT_TRUE(CLS_PIPE_READ(p, buf, &n));
    EXPECT_EQ(std::string(buf, n), "hello");

    modem.say("NO CARRIER\r\n");
    ASSERT_TRUE(pump([&] {
        // The carrier message comes as data, and it is the receive that recognises it, so the test
        // has to go on reading for the call to end.
        if (CLS_PIPE_COUNT(p, &n) && n) CLS_PIPE_READ(p, buf, &n);
        return countOf(CLS_PIPE_S_CLOSED) == 1;
    }));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return modem.count("ATS0=0") == 2; }, 5)) << "prepared to answer again";

    modem.say("RING\r\n");
    ASSERT_TRUE(pump([] { return countOf(CLS_PIPE_S_OPENED) == 2; }));
    EXPECT_EQ(modem.count("ATA"), 2u);
    // Marks where the hang-up will begin, so earlier traffic cannot match, and the check below
    // shows that nothing went out in front of it.
    const size_t before = modem.all().size();
    ASSERT_TRUE(CLS_PIPE_CLOSE(p));
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return modem.all().find("+++ATH0\r", before) != std::string::npos; }, 5));
    EXPECT_EQ(modem.all().substr(before, 11), "++++++ATH0\r");
    // The line is hung up while the simulated clock runs.
    while (pipes) CLS_PIPE_KILL(pipes, &pipes);
    // TearDown would do this too, but by then `ticks` and `modem` have been destroyed, and the
    // waits of a hang-up would run on the real clock.
    _C_KILL(0);
}
