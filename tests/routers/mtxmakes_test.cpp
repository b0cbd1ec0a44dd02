/*
 * mtxmakes_test.cpp -- the ten byte-protocol makes, each against a router
 * simulator on a pseudo-terminal that answers the make's frames as the
 * make's router would: one table of golden frames (what the make sends),
 * crosspoints set and what the owner heard. Then every make's replies fed
 * byte by byte and three joined in one read.
 *
 * Ticks are pinned and moved by the steps; a wait is for bytes on the
 * line, never for time.
 */
#include <map>

#include "routers/mtx_line.h"

using namespace mtx_test;

namespace {

// The status frame of the mixer: destination 1 and 2 tallies.
std::string dataVideoStatus(int one, int two)
{
    // These 19 bytes, the two check characters and the closing 0xFF make 22, the length in the
    // third byte. A tally is one bit: source 3 is 1 << 2, 0x04, so sources must lie within 1 to 8.
    std::string f = bytes({0xFC, 0x21, 22, 0x02, 0, 0, 0, 0, 1 << (one - 1), 1 << (two - 1), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const uint8_t s = byteSum(f, 0, f.size());
    // The low half of the check goes first, and each half is added to '0', so 10 to 15 become ':'
    // to '?' and not letters. Sources 2 and 3 sum to 0x13B, kept as 0x3B, which gives ';' and '3'.
    return f + char('0' + (s & 0x0F)) + char('0' + (s >> 4)) + char(0xFF);
}

Sim dataVideoSim()
{
    // The closure keeps both sources between writes, hence mutable. A status always carries both,
    // so the first one after a key for destination 2 also reports destination 1 on source 1.
    return [one = 1, two = 1](const std::string &w) mutable -> std::string {
        if (w.size() != 14 || uint8_t(w[0]) != 0xF0) return "";
        const int key = uint8_t(w[4]);
        // Key 8 is source 3 on destination 2. Key 18 (0x12), the second frame of that set, falls
        // through to the empty answer and changes nothing.
        if (key >= 1 && key <= 5) one = key;
        else if (key >= 6 && key <= 10) two = key - 5;
        else return "";
        return dataVideoStatus(one, two);
    };
}

// Kramer 2000: every crosspoint command comes back as its report.
std::string kramerReport(const std::string &w)
{
    std::string r;
    // The report swaps the middle bytes and puts the level last with its top bit set: 01 85 86 81
    // comes back as 41 86 85 81. A tail shorter than four bytes gets no report.
    for (size_t i = 0; i + 4 <= w.size(); i += 4) r += bytes({0x41, uint8_t(w[i + 2]), uint8_t(w[i + 1]), 0x80 | w[i]});
    return r;
}

Sim sd7308Sim()
{
    return [source = 2](const std::string &w) mutable -> std::string {
        std::string r;
        for (unsigned char c : w) {
            // The poll byte must be tested first: 0x0D & 0x07 is 5, so a poll taken for a
            // selection would switch to source 5. A selection itself gets no answer.
            if (c == 0x0D) r += char(source);
            else source = c & 0x07;
        }
        return r;
    };
}

Sim multicamSim()
{
    // Entry 0 is padding that lets the wire's destination serve as the index: 1 starts on source
    // 3, 2 on source 7. The table ends there, so a case using it must stay within two
    // destinations.
    return [table = std::vector<int>{0, 3, 7}](const std::string &w) mutable -> std::string {
        if (w.size() == 4 && w[1] == 0x01) return bytes({0x02, 0x01, w[2], table[size_t(w[2])], 0x00});
        if (w.size() == 5 && w[1] == 0x00) {
            table[size_t(w[2])] = w[3];
            return bytes({0x02, 0x04});
        }
        return "";
    };
}

// Saturn and Sony DFS: one acknowledgement a frame; a Saturn frame is
// 02 n payload check, a DFS frame four bytes.
std::string ackFrames(const std::string &w, bool lengthByte)
{
    std::string r;
    for (size_t i = 0; i < w.size();) {
        r += char(0x04);
        // Steps over a whole frame: 02 06 7F 02 03 04 00 00 72 is 6 + 3 = 9 bytes. The min keeps
        // the read inside the string when a write ends on a frame's first byte; a cut frame still
        // gets its one acknowledgement.
        i += lengthByte ? size_t(uint8_t(w[std::min(i + 1, w.size() - 1)])) + 3 : 4;
    }
    return r;
}

std::string sonyFrame(uint8_t unit, uint8_t command, const std::string &data)
{
    std::string f = bytes({0x02, int(data.size() + 4), 0x31, unit, 0x01, command}) + data;
    // The check brings the sum from the count byte onward to 0 modulo 256; the leading 0x02 is
    // left out. For the version request 04 31 01 01 6A the sum is 0xA1, so the check is 0x5F.
    return f + char(-byteSum(f, 1, f.size()));
}

std::string sonyCartSim(const std::string &w)
{
    if (w.size() < 7 || w[0] != 0x02) return "";
    if (w[5] == 'j') return sonyFrame(1, 'z', "123");
    // Source before destination, and never equal: destination 1 is on source 4, destination 2 on
    // source 6, so a reader that swapped the two bytes would be noticed.
    if (w[5] == 'b') return sonyFrame(uint8_t(w[3]), 'r', bytes({uint8_t(w[6]) * 2 + 2, uint8_t(w[6])}));
    return "";
}

// Vikinx: the status request gets destination 0 on both levels; a
// crosspoint comes back as its report.
std::string vikinxSim(const std::string &w)
{
    // The wire counts from 0, so this tells of destination 1: source 3 on level 1 (0xB3) and
    // source 5 on level 2 (0x93).
    if (w.size() == 2) return bytes({0xB3, 0x00, 0x02, 0x93, 0x00, 0x04});
    std::string r;
    // Level 1 is set with 0xA_ but reported with 0xB3, while level 2 has 0x93 both ways: A3 01 03
    // 93 01 03 returns as B3 01 03 93 01 03.
    for (size_t i = 0; i + 3 <= w.size(); i += 3)
        r += bytes({(uint8_t(w[i]) & 0xF0) == 0xA0 ? 0xB3 : 0x93, uint8_t(w[i + 1]), uint8_t(w[i + 2])});
    return r;
}

TEST_F(MtxMakes, EachMakeAgainstItsSimulator)
{
    // Ticks run 60 to the second. Where a wait is split, such as 119 and 1, the line must be
    // silent after the first part and carry the frame after the last tick, which pins the delay
    // exactly. Steps build on those before them: a set or reply that repeats a recorded entry
    // expects nothing heard.
    const MakeCase cases[] = {
        {"CVSW0808: set and take with counter and check; level 2 and source 0 refused", 30,
         [](MTX_PREFS &p) { p.devId = 0x0102; },
         nullptr,
         {W("01 80 C2 81 82 C6"), T(0), W("01 81 81 83"), X(3, 5, 1),
          W("01 82 C2 83 82 8A 84 D8 01 83 C2 82 82 A0 EA"), H("d3l1s5"), D(3, 5, 2, 0), D(3, 0, 1, 0), D(0, 5, 1, 0),
          T(119), W(""), T(1), W("01 84 81 86")},
         0},
        {"DataVideo: key 8 then key 18 after the pause; destination 3 sends nothing", 34,
         [](MTX_PREFS &p) { p.pause = 5; },
         dataVideoSim(),
         {X(2, 3, 1), W("F0 21 0E 03 08 00 00 00 00 00 00 3A 32 FF"), H("d2l1s3 d1l1s1"), T(14), W(""), T(1),
          W("F0 21 0E 03 12 00 00 00 00 00 00 34 33 FF"), X(2, 3, 1), W("F0 21 0E 03 08 00 00 00 00 00 00 3A 32 FF"),
          H(""), X(3, 1, 1), W(""), X(1, 6, 1, 0), X(1, 2, 1), W("F0 21 0E 03 02 00 00 00 00 00 00 34 32 FF"),
          H("d1l1s2")},
         0},
        {"Kramer 2000: two levels with offsets; the echo records the set entry", 16,
         [](MTX_PREFS &p) {
             // Destination 3 goes out as 3 + 2 = 5 (0x85) and source 5 as 5 + 1 = 6 (0x86); level
             // 2 sends 0x83 and 0x85 unshifted. The echo must pass back through the offsets, or it
             // would be heard as a different entry.
             p.level[0].outOffset = 2;
             p.level[0].inOffset = 1;
         },
         kramerReport,
         {X(3, 5, 1), H("d3l1s5"), W("01 85 86 81"), H(""), X(3, 5, 0), H("d3l2s5"), W("01 85 86 81 02 83 85 81"),
          H("")},
         0},
        {"Kramer SD-7308: poll interval 0 polls once, when opened", 17, [](MTX_PREFS &p) { p.poll = 0; },
         sd7308Sim(), {T(0), W("0D"), H("d1l1s2"), T(600), W(""), X(1, 4, 1), W("04"), H("d1l1s4")}, 0},
        {"Kramer SD-7308: polls every interval", 17, [](MTX_PREFS &p) { p.poll = 30; }, sd7308Sim(),
         {T(0), W("0D"), H("d1l1s2"), T(29), W(""), T(1), W("0D"), H("")}, 0},
        {"MARC: source code, 0x80 at half the interval, 0x00 at its end", 20, [](MTX_PREFS &p) { p.poll = 10; },
         nullptr, {X(1, 3, 1), W("04"), T(4), W(""), T(1), W("80"), T(5), W("00"), X(1, 6, 1), W("06")}, 0},
        {"Multicam: one destination every 2 ticks, cycling", 13, [](MTX_PREFS &p) { p.level[0].destinations = 2; },
         multicamSim(),
         {T(0), W("02 01 01 00"), H("d1l1s3"), T(1), W(""), T(1), W("02 01 02 00"), H("d2l1s7"), T(2),
          W("02 01 01 00"), H(""), X(2, 5, 1), W("02 00 02 05 00"), H("d2l1s5")},
         0},
        {"Saturn: level 1 to destination 2 remembers, level 2 sends both; break and Dev ID at open", 25,
         [](MTX_PREFS &p) { p.devId = 0x0102; },
         [](const std::string &w) { return ackFrames(w, true); },
         {T(0), Q("01 02"), X(2, 3, 1), W(""), H("d2l1s3"), X(2, 4, 2),
          W("02 06 7F 02 03 04 00 00 72 02 02 44 80 3A"), H("d2l2s4"), X(1, 5, 0), W("02 06 7F 01 05 05 00 00 70"),
          H("d1l1s5 d1l2s5"), X(0, 0x21, 1, 0), W("02 02 4C 01 B1 02 02 4D 02 AF"), X(1, 6, 1),
          Q("02 06 7F 01 06 00 00 00 74"), X(1, 7, 1), W(""), T(119), W(""), T(1), Q("01 02 02 06 7F 01 07 00 00 00 73")},
         2},
        {"Sony cart 27: the version request, never a poll", 27, nullptr, sonyCartSim,
         {T(299), W(""), T(1), W("02 04 31 01 01 6A 5F"), T(600), W(""), X(1, 2, 1), W(""), H("d1l1s2")}, 0},
        {"Sony cart 28: one destination per reply", 28,
         [](MTX_PREFS &p) {
             p.level[0].hwAddress = 1;
             // Two destinations keep the round short: the requests name 1, then 2, and start again
             // at 1 after 300 more ticks.
             p.level[0].destinations = 2;
         },
         sonyCartSim,
         {T(300), W("02 04 31 01 01 6A 5F"), T(0), W("02 05 31 01 01 62 01 65"), H("d1l1s4"), T(0),
          Q("02 05 31 01 01 62 02 64"), T(0), W(""), T(299), W(""), T(1), W("02 05 31 01 01 62 01 65"), H(""),
          T(0), W("02 05 31 01 01 62 02 64"), H("d2l1s6")},
         0},
        {"Sony DFS: one frame at a time, the next on any byte or after a second", 31, nullptr,
         [](const std::string &w) { return ackFrames(w, false); },
         {X(1, 3, 1), X(2, 4, 1), T(0), W("03 01 81 03"), T(0), Q("03 01 81 04"), X(1, 5, 1), T(59), W(""), T(1),
          W("03 01 81 05"), H("d1l1s3 d2l1s4 d1l1s5")},
         0},
        {"Vikinx: two frames for level 0, none for level 3; the status request once", 11,
         [](MTX_PREFS &p) {
             // The third level shows entries recorded without a frame: a set on all levels is
             // heard three times but sends only two frames.
             p.levels = 3;
             p.devId = 0x13;
         },
         vikinxSim,
         {T(299), W(""), T(1), W("C3 00"), H("d1l1s3 d1l2s5"), T(600), W(""), X(2, 4, 0), H("d2l1s4 d2l2s4 d2l3s4"),
          W("A3 01 03 93 01 03"), H(""), X(2, 5, 3), W(""), H("d2l3s5")},
         0},
    };
    // The settings a make puts on its line (the rest are the port's own:
    // 9600 baud, 8 bits, no parity, 1 stop bit, no flow, packet 2000).
    const std::map<uint32_t, std::string> lines = {
        {34, "baud 13, bits 4, parity 3, stop 1, flow 1, packet 100"},
        {25, "baud 12, bits 4, parity 2, stop 1, flow 1, packet 50"},
        {27, "baud 12, bits 4, parity 2, stop 1, flow 1, packet 512"},
        {31, "baud 12, bits 4, parity 3, stop 1, flow 1, packet 50"},
        {11, "baud 9, bits 4, parity 1, stop 1, flow 1, packet 50"},
    };
    runAll(cases, lines);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Sony CART Version"), std::string::npos) << log;
    // The digits are the "123" of sonyCartSim's version reply, filed with dots between them.
    EXPECT_NE(log.find("1.2.3"), std::string::npos) << log;
    EXPECT_NE(log.find("[MTX] Sony CART Timeout"), std::string::npos) << log;
}

// Each make's reply, read once, byte by byte and three joined in one read:
// the same entries recorded.
TEST_F(MtxMakes, RepliesSplitOrJoinedRecordTheSame)
{
    struct Case {
        uint32_t type;
        std::string one, two, three;   // three replies
        const char *heard;             // what the three record
    };
    // The middle replies of types 17, 13 and 28 record nothing and must not upset the reply after
    // them. A type 34 status carries both destinations, but only a change is heard: 4 and 3 after
    // 2 and 3 adds just d1l1s4.
    const Case cases[] = {
        {34, dataVideoStatus(2, 3), dataVideoStatus(4, 3), dataVideoStatus(4, 5), "d1l1s2 d2l1s3 d1l1s4 d2l1s5"},
        {16, bytes({0x41, 0x83, 0x82, 0x81}), bytes({0x41, 0x84, 0x81, 0x82}), bytes({0x41, 0x85, 0x83, 0x81}),
         "d2l1s3 d1l2s4 d3l1s5"},
        {17, bytes({0x03}), bytes({0x0A}), bytes({0x05}), "d1l1s3 d1l1s5"},
        {13, bytes({0x02, 0x01, 0x01, 0x03, 0x00}), bytes({0x02, 0x05}), bytes({0x02, 0x01, 0x02, 0x04, 0x00}),
         "d1l1s3 d2l1s4"},
        {28, sonyFrame(1, 'r', bytes({3, 1})), bytes({0x04}), sonyFrame(2, 'r', bytes({5, 2})), "d1l1s3 d2l2s5"},
        {11, bytes({0xB0, 0x01, 0x02}), bytes({0x90, 0x02, 0x03}), bytes({0xB0, 0x03, 0x00}), "d2l1s3 d3l2s4 d4l1s1"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        for (int how = 0; how < 3; how++) {
            SCOPED_TRACE(how);
            // The two addresses let type 28 tell levels apart: its replies from units 1 and 2 are
            // expected on levels 1 and 2.
            MakeCase m{"", c.type, [](MTX_PREFS &p) {
                           p.level[0].hwAddress = 1;
                           p.level[1].hwAddress = 2;
                       },
                       nullptr, {}, 0};
            open(m, n++);
            // A fatal assertion in a helper leaves only that helper, so the test has to stop
            // itself here.
            if (HasFatalFailure()) return;
            feed({c.one, c.two, c.three}, how);
            EXPECT_EQ(heard(), c.heard);
            // Each round needs a fresh router: entries left from the last one would be unchanged,
            // and the same replies would not be heard.
            closeRouter();
        }
    }
}

}  // namespace
