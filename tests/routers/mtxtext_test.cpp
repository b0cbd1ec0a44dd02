/*
 * mtxtext_test.cpp -- the nine text-protocol makes, each against a router
 * simulator on a pseudo-terminal answering as the make's router would: one
 * table of what goes on the wire, what the router answers and what the
 * owner heard. Then replies fed whole, byte by byte and joined in one read.
 */
#include "routers/mtx_line.h"

using namespace mtx_test;

namespace {

// A suite of its own, since two tests below bear the same names as tests of the MtxMakes suite.
struct MtxTextMakes : MtxMakes {};

// Leitch: the bare CR is answered by the prompt; each level's status query
// by destination 0 on source 2.
std::string leitchSim(const std::string &w)
{
    if (w == "\r") return ">";
    std::string r;
    // One write may hold several queries. Each gets a line with the level digit that follows its
    // S?, and a single prompt closes them all.
    for (size_t p = w.find("@ S?"); p != std::string::npos; p = w.find("@ S?", p + 1))
        r += std::string("S:") + w[p + 4] + "0000,0001\r";
    return r.empty() ? "" : r + ">";
}

// Quartz: ".#01" and sets acknowledged; an interrogation answered from the
// router's table (destinations counted from 1 plus the output offset).
Sim quartzSim(bool errors)
{
    return [errors](const std::string &w) -> std::string {
        if (w == ".#01\r" || w.compare(0, 2, ".S") == 0) return ".A\r";
        if (w.compare(0, 2, ".I") != 0) return "";
        // Start-up is acknowledged in either mode, so only interrogations fail. This has to
        // precede the lookup, because the error case asks for V2, which the table does not hold.
        if (errors) return ".E\r";
        // Drops the leading .I and the closing CR, so .IV12 leaves V12. V is level 1 with its
        // offsets: 12 is destination 2, and source 5 is heard as 4. A is level 2, unshifted.
        const std::string at = w.substr(2, w.size() - 3);
        static const std::map<std::string, std::string> table = {
            {"V12", "5"}, {"A1", "3"}, {"A2", "4"}, {"V11", "6"}};
        // at() throws for an interrogation the table does not list, so an unexpected one never
        // gets an invented source.
        return ".U" + at + "," + table.at(at) + "\r";
    };
}

// Vortex: "D" answered with one OUTPUT line, commands echoed, each "DONE".
std::string vortexSim(const std::string &w)
{
    if (w == "D\r") return "OUTPUT1:2,3\rDONE\r";
    return w + "DONE\r";
}

std::string philipsSim(const std::string &w)
{
    // The ZW999 that follows this answer gets no reply, nor does anything else but a set.
    if (w == "ZA\r") return "ZA\r";
    if (w.compare(0, 2, "ZS") == 0) return "ZY\r";
    return "";
}

// GVG RCL: every frame answered with a reply of protocol characters "AB".
std::string rclSim(const std::string &w)
{
    return w.empty() ? "" : std::string("\x01" "RAB00000000FFFF" "OK2C\x04");
}

// The two hex digits before 0x04 are a check: the negated low byte of the sum of the characters
// after 0x01. Here that sum is 0x3DF, which gives 21. An edit to any of these three frames needs a
// new check.
const std::string kRclOpen = "\x01R0000000000FFFFRC21\x04";
// AB, taken from rclSim's reply, replaces the 00 of the opening frame, so this can only follow
// that reply. The next four digits count the frames: 0000, 0001, 0002.
const std::string kRclQuery = "\x01RAB00010000FFFFQN\tIA60\x04";
const std::string kRclCross = "\x01RAB00020000FFFFTI\t\t00:0002\t00:000320\x04";

TEST_F(MtxTextMakes, EachMakeAgainstItsSimulator)
{
    // PESA's last two characters before CR LF are the low byte of a sum that leaves out the
    // leading 1: 2H005012000 adds up to 0x232, hence 32. A half above 9 runs on past '9', so Z
    // alone, 0x5A, gives "5:".
    const MakeCase cases[] = {
        {"Leitch 6: start-up after the first prompt; X for a source its offset brings to 0; status and answers", 6,
         [](MTX_PREFS &p) { p.level[0].inOffset = -3; },
         leitchSim,
         {Wt("\r"), Wt("@ ?\rT F\r@ S?0\r@ S?1\r"), H("d1l1s2 d1l2s2"), X(2, 3, 1), Qt("@ X:0/0001,X\r"),
          H("d2l1s3"), X(2, 5, 1), Qt("@ X:0/0001,0001\r"), X(4, 6, 0), Qt("@ X:0/0003,0002\r@ X:1/0003,0005\r"),
          H("d2l1s5 d4l1s6 d4l2s6"), X(4, 0, 1, 0), R("S:1000A,0003\r"), H("d11l2s4"), R("*H,0\r>"), R("*E,12\r>"),
          M("[MTX LEITCH] Error"), Qt("")},
         0},
        {"Leitch 24: single hex digits, its own start-up", 24, nullptr, leitchSim,
         {Wt("\r"), Wt("@ !\rT F\r"), X(3, 5, 2), Qt("X:1/2,4\r"), X(3, 17, 1), Qt("X:0/2,0\r")},
         0},
        {"PESA: Dev ID prefix, H, destination and every level's source, check characters; 2 s busy", 9,
         [](MTX_PREFS &p) { p.devId = 2; },
         nullptr,
         {Qt("1Z5:\r\n"), X(5, 12, 1), Qt("12H00501200032\r\n"), X(5, 7, 2), Qt(""), T(119), Qt(""), T(1),
          Qt("12H00501200739\r\n"), H("d5l1s12 d5l2s7"), T(120), X(6, 3, 0), Qt("12H00600300336\r\n")},
         0},
        {"Quartz: .SV sets, the scan from index 1 to index 0, one interrogation per reply", 14,
         [](MTX_PREFS &p) {
             // Two levels of two destinations make a scan of four: V12, A1, A2 and last V11, after
             // which the line stays quiet.
             p.level[0].destinations = p.level[1].destinations = 2;
             p.level[0].outOffset = 10;
             p.level[0].inOffset = 1;
         },
         quartzSim(false),
         {Wt(".#01\r"), T(29), Qt(""), T(1), Wt(".IV12\r"), H("d2l1s4"), T(30), Wt(".IA1\r"), H("d1l2s3"), T(30),
          Wt(".IA2\r"), H("d2l2s4"), T(30), Wt(".IV11\r"), H("d1l1s5"), T(30), Qt(""), X(1, 2, 1), Wt(".SV11,3\r"),
          H("d1l1s2"), X(1, 0, 1, 0), T(600), Qt("")},
         0},
        {"Quartz: an error reply is reported and holds the scan", 14, nullptr, quartzSim(true),
         {Wt(".#01\r"), T(30), Wt(".IV2\r"), M("[MTX QUARTZ] CMD Error"), T(600), Qt("")},
         0},
        {"Vortex 8 x 8: one digit each; OUTPUT lines and echoes recorded", 18,
         [](MTX_PREFS &p) {
             // With 8 on both levels a number takes one digit: V34 is destination 3 from source 4.
             // The next case raises one level to 9 sources and expects A0304 instead.
             for (MTX_LEVEL &l : p.level) l.sources = l.destinations = 8;
         },
         vortexSim,
         {Wt("D\r"), H("d1l1s2 d1l2s3"), X(3, 4, 1), Wt("V34\r"), X(5, 6, 0), Wt("B56\r"), H("d3l1s4 d5l1s6 d5l2s6")},
         0},
        {"Vortex with 9 sources: two digits each", 18, [](MTX_PREFS &p) { p.level[1].sources = 9; }, vortexSim,
         {Wt("D\r"), X(3, 4, 2), Wt("A0304\r"), H("d1l1s2 d1l2s3 d3l2s4")},
         0},
        {"Philips: ZA answered ZW999; ZS with the level; ZR with 999 records none", 19, nullptr, philipsSim,
         {Wt("ZA\r"), Qt("ZW999\r"), X(4, 6, 2), Wt("ZS0030052\r"), X(6, 3, 0), Wt("ZS005002\r"),
          H("d4l2s6 d6l1s3 d6l2s3"), R("ZR0059991\r"), H("d6l1s0"), R("ZN\r"), M("[MTX PHILIPS] Nack Received"),
          R("ZZ\r"), M("[MTX PHILIPS] Reset")},
         0},
        {"Klotz: ZC with CR LF, two resends a second apart, then gives up", 22, nullptr, nullptr,
         {Qt("ZA\r\n"), X(2, 3, 1), Qt("ZC001002\r\n"), T(59), Qt(""), T(1), Qt("ZC001002\r\n"), T(60),
          Qt("ZC001002\r\n"), T(60), Qt(""), X(3, 4, 1), Qt("ZC002003\r\n")},
         0},
        {"Sigma: Dev ID, level letter or I, source O destination; OK in any case ends a command", 26,
         [](MTX_PREFS &p) { p.devId = 3; },
         [](const std::string &w) -> std::string { return w.find("I") != std::string::npos ? "ok\r\n" : "OK\r\n"; },
         {X(3, 5, 1), Wt("/03A5O3\r"), X(4, 6, 0), Wt("/03I6O4\r"), X(5, 7, 2), Wt("/03B7O5\r")},
         0},
        {"Kramer ASCII: **Y destination, source !!", 32, nullptr, nullptr,
         {X(3, 7, 1), Qt("**Y3,7!!"), H("d3l1s7")},
         0},
        {"GVG RCL: RC at open, QN TAB IA once after the first reply, TI frames", 33, nullptr, rclSim,
         {Wt(kRclOpen.c_str()), T(0), Wt(kRclQuery.c_str()), T(0), Qt(""), X(2, 3, 1), Wt(kRclCross.c_str()),
          M("RCL Result"), H("d2l1s3")},
         0},
    };
    const std::map<uint32_t, std::string> lines = {
        {22, "baud 9, bits 4, parity 1, stop 1, flow 2, packet 2000"},
    };
    runAll(cases, lines);
}

// Each make's three replies fed whole, byte by byte and joined in one
// read: the same entries recorded.
TEST_F(MtxTextMakes, RepliesSplitOrJoinedRecordTheSame)
{
    struct Case {
        uint32_t type;
        std::string one, two, three;
        const char *heard;
    };
    // The third reply of each make records nothing, so an acknowledgement must neither add nor
    // lose entries. Philips counts from 0 and may have a blank before the level: ZR002003 2 is
    // destination 3, level 2, source 4.
    const Case cases[] = {
        {6, "S:00002,0003\r", "S:10004,0001\r", "*H,0\r>", "d3l1s4 d5l2s2"},
        {14, ".UV3,4\r", ".UA2,5\r", ".A\r", "d3l1s4 d2l2s5"},
        {18, "OUTPUT2:3,4\r\n", "V0506\r\n", "DONE\r\n", "d2l1s3 d2l2s4 d5l1s6"},
        {19, "ZR0010021\r", "ZR002003 2\r", "ZY\r", "d2l1s3 d3l2s4"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        for (int how = 0; how < 3; how++) {
            SCOPED_TRACE(how);
            open(MakeCase{"", c.type, nullptr, nullptr, {}, 0}, n++);
            if (HasFatalFailure()) return;
            feed({c.one, c.two, c.three}, how);
            // heard() also empties the record, so the next round starts from nothing.
            EXPECT_EQ(heard(), c.heard);
            closeRouter();
        }
    }
}

// A reply line longer than 255 characters is dropped whole; the next is read.
TEST_F(MtxTextMakes, OverlongLinesAreDroppedWhole)
{
    open(MakeCase{"", 19, nullptr, nullptr, {}, 0}, 0);
    if (HasFatalFailure()) return;
    // The line opens like a valid report, for destination 2 from source 3, so cutting it short
    // instead of dropping it would show up as an extra entry. It is 8 + 292 = 300 characters and a
    // CR.
    const std::string lineOf300 = "ZR001002" + std::string(292, '1') + "\r";
    const std::string all = lineOf300 + "ZR0030041\r";
    line->send(all);
    // Both lines, 301 + 10 = 311 bytes, have to be taken in before the record is compared.
    take(all.size());
    EXPECT_EQ(heard(), "d4l1s5");
}

}  // namespace
