/*
 * mtxprobel_test.cpp -- Probel matrices against a router simulator on a
 * pseudo-terminal: type 7 (the device side of protocol 6) with its blocks
 * of 128 destinations, extended sources and its one scan; type 8 (the
 * controller of protocol 7) with Dev ID and level, the multiplier's source
 * bits, the extended command and the router's connected messages.
 */
#include "routers/mtx_line.h"

using namespace mtx_test;

namespace {

struct MtxProbel : MtxMakes {};

std::string probel6(uint8_t command, std::initializer_list<uint8_t> data)
{
    std::string f = bytes({0xFF, command});
    uint8_t sum = command;
    for (uint8_t b : data) f += char(b), sum = uint8_t(sum + b);
    return f + char(uint8_t(-sum) & 0x7F);
}

// Type 7's router: a connect is answered by its connected message, an
// interrogation by a tally of source byte destination + 2.
std::string probel6Sim(const std::string &w)
{
    std::string r;
    for (size_t i = 0; i + 1 < w.size(); i++) {
        if (uint8_t(w[i]) != 0xFF) continue;
        const uint8_t c = uint8_t(w[i + 1]);
        if (c == 2 && i + 4 < w.size())
            r += probel6(4, {uint8_t(w[i + 2]), uint8_t(w[i + 3]), uint8_t(w[i + 4])});
        else if (c == 1 && i + 3 < w.size())
            r += probel6(3, {uint8_t(w[i + 2]), uint8_t(w[i + 3]), uint8_t(uint8_t(w[i + 3]) + 2)});
    }
    return r;
}

// Type 8's router: a connect (2 or extended 0x82) is acknowledged and its
// connected message (4 or 0x84, the same data) follows in the same write.
std::string probel7Sim(const std::string &w)
{
    if (w.size() < 6 || w[0] != 0x10 || w[1] != 0x02) return "";
    std::string message = w.substr(2, w.size() - 4);   // command .. check, DLE doubled
    const uint8_t command = uint8_t(uint8_t(message[0]) + 2);
    const uint8_t check = uint8_t(uint8_t(message[message.size() - 1]) - (command - uint8_t(message[0])));
    message[0] = char(command);
    message[message.size() - 1] = char(check);
    return bytes({0x10, 0x06, 0x10, 0x02}) + message + bytes({0x10, 0x03});
}

TEST_F(MtxProbel, AgainstTheirSimulators)
{
    const MakeCase cases[] = {
        {"Probel 7: blocks of 128, a tally for wire destination 130, source 200 with its upper bits", 7,
         [](MTX_PREFS &p) {
             p.levels = 4;
             p.options = MTX_OPT_REPLIES_ONLY;
             for (MTX_LEVEL &l : p.level) l.destinations = 32, l.sources = 256;
         },
         probel6Sim,
         {X(3, 5, 1), T(0), W("FF 02 00 02 04 78"), H("d3l1s5"), X(1, 200, 1), T(0), W("FF 02 01 00 47 36"),
          H("d1l1s200"), Rh("FF 03 10 02 04 67"), H("d3l2s5"), X(2, 9, 3), T(0), W("FF 02 20 01 08 55"),
          H("d2l3s9")},
         0},
        {"Probel 7: the scan asks every destination once, 30 ticks after each tally", 7,
         [](MTX_PREFS &p) {
             for (MTX_LEVEL &l : p.level) l.destinations = 2;
         },
         probel6Sim,
         {T(239), T(0), Q(""), T(1), T(0), W("FF 01 00 00 7F"), H("d1l1s3"), T(29), T(0), Q(""), T(1), T(0),
          W("FF 01 00 01 7E"), H("d2l1s4"), T(30), T(0), W("FF 01 10 00 6F"), H("d1l2s3"), T(30), T(0),
          W("FF 01 10 01 6E"), H("d2l2s4"), T(600), T(0), Q("")},
         0},
        {"Probel 8: Dev ID and level, the multiplier's source bits, the extended form; connected acknowledged", 8,
         [](MTX_PREFS &p) {
             p.devId = 3;
             p.options = MTX_OPT_REPLIES_ONLY;
             for (MTX_LEVEL &l : p.level) l.sources = 2000;
         },
         probel7Sim,
         {X(1, 1, 2), T(0), W("10 02 02 31 00 00 00 05 C8 10 03"), Q("10 06"), H("d1l2s1"), X(1, 1000, 1), T(0),
          W("10 02 02 30 07 00 67 05 5B 10 03"), Q("10 06"), H("d1l1s1000"), X(1, 1500, 1), T(0),
          W("10 02 82 03 00 00 00 05 DB 07 94 10 03"), Q("10 06"), H("d1l1s1500")},
         0},
    };
    runAll(cases, {});
}

TEST_F(MtxProbel, Type7LevelsTakeBlocksOf128)
{
    open(MakeCase{"", 7, [](MTX_PREFS &p) { p.levels = 4; }, nullptr, {}, 0}, 0);
    if (HasFatalFailure()) return;
    std::string offsets;
    for (uint16_t k = 0; k < 4; k++) offsets += std::to_string(router->prefs.level[k].outOffset) + " ";
    EXPECT_EQ(offsets, "0 128 256 384 ");
}

}  // namespace
