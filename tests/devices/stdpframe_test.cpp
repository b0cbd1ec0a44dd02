// The seven framings: golden frames packed by the engine and parsed back
// by a port of the other role, the NAK rule with its messages and resends,
// replies of each framing, checksums and frames that run too long.
#include <gtest/gtest.h>

#include "devices/stdp_fixture.h"
#include "devices/stdpframe.h"

using namespace stdp_test;

namespace {
enum Builder { B_TYPE1, B_AMP, B_VSR, B_VACP, B_PROBEL };
constexpr int kNoBack = -1;

struct Stdpframe : Stdp {
    // A port of the type and role; nothing reports status.
    void fresh(uint32_t type, uint8_t role, uint8_t unit = 0, uint8_t channel = 0)
    {
        STDP_PORT_KILL(&port);
        make(type, role, false, unit, channel);
        written();
        wire().inbound.clear();
        gHeard = {};
    }
    // A controller with one command sent and awaiting its reply.
    void awaiting(uint32_t type, uint8_t cmd1 = 1, uint8_t cmd2 = 0, const std::string &data = "")
    {
        fresh(type, STDP_ROLE_CONTROLLER);
        ASSERT_TRUE(STDP_CMD_TYPE1(port, kJob, cmd1, cmd2, data.data(), uint32_t(data.size()), onDone, 0, 0));
        step();
        sent = written();
    }
    // The frame read by a port of the type and role: what it heard, and for
    // a Probel type 7 reply the command byte it holds.
    std::string parsedBy(uint32_t type, uint8_t role, const std::string &frame, uint8_t unit = 0)
    {
        if (role == STDP_ROLE_CONTROLLER) awaiting(type);
        else fresh(type, role, unit);
        put(frame);
        step();
        std::string s = gHeard.all();
        if (type == STDP_TYPE_PROBEL7 && !gHeard.records.empty()) {
            char b[16];
            snprintf(b, sizeof b, " cmd2=%02X", gHeard.records.back()->cmd2);
            s += b;
        }
        return s;
    }
    std::string sent;
};
}  // namespace

// One table of frames: each packed by the engine, then read back.
TEST_F(Stdpframe, GoldenFramesPackAndParseBack)
{
    struct Case {
        const char *what;
        uint32_t type;
        uint8_t role;   // the packing port's
        uint8_t unit, channel;
        Builder builder;
        uint8_t cmd1, cmd2;
        std::string data;
        uint8_t form;
        std::string frame;
        int backRole;   // the reading port's, or kNoBack
        const char *back;
    };
    const uint8_t C = STDP_ROLE_CONTROLLER, D = STDP_ROLE_DEVICE;
    const Case cases[] = {
        {"9-pin play", STDP_TYPE_VTR, C, 0, 0, B_TYPE1, 2, 0x01, "", 0, bytes({0x20, 0x01, 0x21}), D, "d11:02,01:"},
        {"9-pin status sense", STDP_TYPE_VTR, C, 0, 0, B_TYPE1, 6, 0x20, bytes({5}), 0,
         bytes({0x61, 0x20, 0x05, 0x86}), D, "d11:06,20:05"},
        {"VDCP unit 0", STDP_TYPE_VDCP, C, 0, 0, B_TYPE1, 1, 0x02, "", 0, bytes({0x02, 0x02, 0x10, 0x02, 0xEE}), D,
         "d11:10,02:"},
        {"VDCP unit 3 with data", STDP_TYPE_VDCP, C, 3, 0, B_TYPE1, 2, 0x01, bytes({0x7F}), 0,
         bytes({0x02, 0x03, 0x23, 0x01, 0x7F, 0x5D}), D, "d11:23,01:7F"},
        {"VDCP ACK", STDP_TYPE_VDCP, D, 0, 0, B_TYPE1, 0xFF, 0x00, "", 0, bytes({0x04}), C, "c8:test:"},
        {"VDCP NAK", STDP_TYPE_VDCP, D, 0, 0, B_TYPE1, 0xFF, 0x01, "", 0, bytes({0x05, 0x01}), C, "c10:test:01"},
        {"AMP channel 2", STDP_TYPE_AMP, C, 0, 2, B_AMP, 0xFF, 0x02, "", 0, "CRAT0007204Vtr2\n", kNoBack, ""},
        {"AMP channel 0", STDP_TYPE_AMP, C, 0, 0, B_AMP, 0xFF, 0x02, "", 0, "CRAT00014\n", kNoBack, ""},
        {"AMP play", STDP_TYPE_AMP, C, 0, 0, B_AMP, 2, 0x01, "", 0, "CMDS00042001\n", kNoBack, ""},
        {"AMP form 0 with data", STDP_TYPE_AMP, C, 0, 0, B_AMP, 6, 0x20, bytes({5}), 0, "CMDS0006612005\n", kNoBack,
         ""},
        {"AMP form 1", STDP_TYPE_AMP, C, 0, 0, B_AMP, 2, 0x01, bytes({0xAB}), 1, "CMDS001022010001AB\n", kNoBack, ""},
        {"AMP form 2", STDP_TYPE_AMP, C, 0, 0, B_AMP, 2, 0x01, bytes({0xAB}), 2, "CMDS00102E010001AB\n", kNoBack, ""},
        {"AMP form 3", STDP_TYPE_AMP, C, 0, 0, B_AMP, 2, 0x01, bytes({0xAB}), 3, "CMDS00102C010001AB\n", kNoBack, ""},
        {"AMP stop", STDP_TYPE_AMP, C, 0, 0, B_AMP, 0xFF, 0x03, "", 0, "STOP0000\n", kNoBack, ""},
        {"VACP frame", STDP_TYPE_VACP, D, 0, 0, B_VACP, 0x10, 0x20, bytes({1, 2}), 0,
         bytes({0x04, 0x10, 0x20, 0x01, 0x02}), D, "d11:10,20:01 02"},
        {"VACP ACK", STDP_TYPE_VACP, D, 0, 0, B_VACP, 0xFF, 0x00, "", 0, bytes({0x04}), kNoBack, ""},
        {"VACP NAK", STDP_TYPE_VACP, D, 0, 0, B_VACP, 0xFF, 0x01, bytes({0x03}), 0, bytes({0x05, 0x03}), kNoBack, ""},
        {"VSR with cmd2", STDP_TYPE_VSR, C, 0, 0, B_VSR, 0x20, 0x05, bytes({1}), 0,
         bytes({0x02, 0x04, 0x60, 0x20, 0x05, 0x01, 0x76}), C, "c8:test:05 01"},
        {"VSR group 6 has no cmd2", STDP_TYPE_VSR, C, 0, 0, B_VSR, 0x61, 0x00, bytes({7}), 0,
         bytes({0x02, 0x03, 0x60, 0x61, 0x07, 0x35}), C, "c8:test:07"},
        {"Probel 6", STDP_TYPE_PROBEL6, D, 0, 0, B_PROBEL, 0x04, 0, bytes({1, 2, 3}), 0,
         bytes({0xFF, 0x04, 0x01, 0x02, 0x03, 0x76}), D, "d11:04,04:01 02 03"},
        {"Probel 7", STDP_TYPE_PROBEL7, C, 0, 0, B_PROBEL, 0x02, 0, bytes({0, 5, 0, 3}), 0,
         bytes({0x10, 0x02, 0x02, 0x00, 0x05, 0x00, 0x03, 0x05, 0xF1, 0x10, 0x03}), C, "c8:test: cmd2=02"},
        {"Probel 7 doubles DLE", STDP_TYPE_PROBEL7, C, 0, 0, B_PROBEL, 0x02, 0, bytes({0x10}), 0,
         bytes({0x10, 0x02, 0x02, 0x10, 0x10, 0x02, 0xEC, 0x10, 0x03}), C, "c8:test: cmd2=02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh(c.type, c.role, c.unit, c.channel);
        const uint32_t n = uint32_t(c.data.size());
        const char *d = c.data.data();
        int32_t ok = 0;
        switch (c.builder) {
        case B_TYPE1: ok = STDP_CMD_TYPE1(port, kJob, c.cmd1, c.cmd2, d, n, onDone, 0, 0); break;
        case B_AMP: ok = STDP_CMD_AMP(port, kJob, c.cmd1, c.cmd2, d, n, onDone, 0, 0, c.form); break;
        case B_VSR: ok = STDP_CMD_VSR(port, kJob, c.cmd1, c.cmd2, d, n, onDone, 0, 0); break;
        case B_VACP: ok = STDP_CMD_VACP(port, kJob, c.cmd1, c.cmd2, d, n, onDone, 0, 0); break;
        case B_PROBEL: ok = STDP_CMD_PROBEL(port, kJob, c.cmd1, d, n, onDone, 0, 0); break;
        }
        ASSERT_TRUE(ok);
        step();
        EXPECT_EQ(hex(written()), hex(c.frame));
        if (c.backRole != kNoBack) {
            EXPECT_EQ(parsedBy(c.type, uint8_t(c.backRole), c.frame, c.unit), c.back);
        }
    }
}

// The common NAK rule: one message a bit, completion 10 with the error
// byte, and a resend 30 ticks on for a line error (never on AMP). After
// the NAK the next frame is read whole.
TEST_F(Stdpframe, NakLogsCompletesAndResendsOnLineErrors)
{
    struct Case {
        const char *what;
        uint32_t type;
        uint8_t cmd1, cmd2;
        std::string nak;
        const char *done;
        std::vector<std::string> logged;   // with " - ttyT0" where the pipe is named
        std::string reply;                 // after a resend
        const char *replied;
    };
    const Case cases[] = {
        {"VDCP checksum", STDP_TYPE_VDCP, 1, 0x02, bytes({0x05, 0x04}), "c10:test:04",
         {"[STDP VDCP] Nack: Checksum Error - ttyT0"}, bytes({0x02, 0x03, 0x10, 0x02, 0x07, 0xE7}), "c8:test:07"},
        {"VDCP undefined", STDP_TYPE_VDCP, 1, 0x02, bytes({0x05, 0x01}), "c10:test:01",
         {"[STDP VDCP] Nack: Undefined Cmd"}, "", nullptr},
        {"9-pin parity", STDP_TYPE_VTR, 6, 0x20, bytes({0x11, 0x12, 0x10, 0x33}), "c10:test:10",
         {"[STDP RS422S] VTR Nack: Parity Error"}, bytes({0x71, 0x20, 0x05, 0x96}), "c8:test:05"},
        {"VSR parity", STDP_TYPE_VSR, 0x20, 0x05, bytes({0x05, 0x10}), "c10:test:10", {"[STDP VSR] Nack: Parity Error"},
         bytes({0x02, 0x04, 0x60, 0x20, 0x05, 0x01, 0x76}), "c8:test:05 01"},
        {"VSR timeout and undefined", STDP_TYPE_VSR, 0x20, 0x05, bytes({0x05, 0x81}), "c10:test:81",
         {"[STDP VSR] Nack: Timeout", "[STDP VSR] Nack: Undefined Cmd"}, "", nullptr},
        {"AMP undefined", STDP_TYPE_AMP, 2, 0x01, "111201\n", "c10:test:01", {"[STDP AMP] Nack: Undefined Cmd"}, "",
         nullptr},
        {"AMP checksum is never resent", STDP_TYPE_AMP, 2, 0x01, "111204\n", "c10:test:04",
         {"[STDP AMP] Nack: Checksum Error - ttyT0"}, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        awaiting(c.type, c.cmd1, c.cmd2, c.type == STDP_TYPE_VTR ? bytes({5}) : "");
        put(c.nak);
        step();
        EXPECT_EQ(gHeard.all(), c.done);
        const std::string log = TEST_FILED_MESSAGES();
        for (const std::string &l : c.logged) EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
        advance(STDP_PARTIAL_TICKS - 1);
        step();
        EXPECT_EQ(written(), "");
        advance(1);
        step();
        if (!c.replied) {
            EXPECT_EQ(written(), "") << "released";
            EXPECT_EQ(port->current, nullptr);
            continue;
        }
        EXPECT_EQ(hex(written()), hex(sent)) << "resent";
        gHeard = {};
        put(c.reply);
        step();
        EXPECT_EQ(gHeard.all(), c.replied);
    }
}

// AMP replies are hex text; the extended form carries a 16-bit length.
TEST_F(Stdpframe, AmpRepliesDecodeFromHex)
{
    struct Case {
        const char *what;
        std::string text;
        const char *done;
    };
    const Case cases[] = {
        {"ACK", "1001\n", "c8:test:"},
        {"lower-case digits", "7520010203040a\n", "c8:test:01 02 03 04 0A"},
        {"extended length", "82100002ABCD\n", "c8:test:AB CD"},
        {"extended and empty", "82100000\n", "c8:test:"},
        {"no data and no ACK: nothing", "2001\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        awaiting(STDP_TYPE_AMP, 2, 0x01);
        EXPECT_EQ(sent, "CMDS00042001\n");
        put(c.text);
        step();
        EXPECT_EQ(gHeard.all(), c.done);
    }
}

// Probel type 7: ACK, NAK and a router's message, whose doubled DLE reads
// as one byte.
TEST_F(Stdpframe, ProbelSevenRepliesCarryTheirOutcomeInCmd2)
{
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL7, STDP_ROLE_CONTROLLER, bytes({0x10, 0x06})), "c8:test: cmd2=06");
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL7, STDP_ROLE_CONTROLLER, bytes({0x10, 0x15, 0x00})), "c8:test: cmd2=15");
    const std::string msg = bytes({0x55, 0x10, 0x02, 0x03, 0x10, 0x10, 0x02, 0xEB, 0x10, 0x03});
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL7, STDP_ROLE_CONTROLLER, msg), "c8:test: cmd2=03");
    const STDP_CMD *r = gHeard.records.back();
    EXPECT_EQ(r->replyIndex, 6) << "03 10 02 EB 10 03: one DLE of the pair";
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char *>(r->data), 3)), "03 10 02");
}

// Probel type 6: only commands 3, 4 and 12 are taken, and only with their
// checksum.
TEST_F(Stdpframe, ProbelSixTakesKnownCommandsWithTheirChecksum)
{
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL6, STDP_ROLE_DEVICE, bytes({0xFF, 0x05, 0x01, 0x02, 0x03, 0x75})), "");
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL6, STDP_ROLE_DEVICE, bytes({0xFF, 0x04, 0x01, 0x02, 0x03, 0x77})), "");
    EXPECT_EQ(port->badChecksums, 1u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[STDP] PRO-BEL Checksum Error"), std::string::npos);
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL6, STDP_ROLE_DEVICE, bytes({0xFF, 0x0C, 0x01, 0x02, 0x03, 0x6E})),
              "d11:0C,0C:01 02 03");
    // A byte with its top bit set inside a frame starts over.
    EXPECT_EQ(parsedBy(STDP_TYPE_PROBEL6, STDP_ROLE_DEVICE, bytes({0xFF, 0x04, 0x01, 0xFF, 0x04, 0x01, 0x02, 0x03, 0x76})),
              "");
}

// Received checksums: a controller drops a reply that fails its own and
// writes the command once more; a device side answers the frame with its
// checksum NAK and calls no handler.
TEST_F(Stdpframe, BadChecksumsAreNeverActedOn)
{
    struct Case {
        const char *what;
        uint32_t type;
        uint8_t cmd1, cmd2;
        std::string data, bad, good;
        const char *done;
    };
    const Case controllers[] = {
        {"9-pin", STDP_TYPE_VTR, 6, 0x20, bytes({5}), bytes({0x71, 0x20, 0x06, 0x96}), bytes({0x71, 0x20, 0x05, 0x96}),
         "c8:test:05"},
        {"VDCP", STDP_TYPE_VDCP, 1, 0x02, "", bytes({0x02, 0x03, 0x10, 0x02, 0x07, 0xE8}),
         bytes({0x02, 0x03, 0x10, 0x02, 0x07, 0xE7}), "c8:test:07"},
    };
    for (const Case &c : controllers) {
        SCOPED_TRACE(c.what);
        awaiting(c.type, c.cmd1, c.cmd2, c.data);
        put(c.bad);
        step();
        EXPECT_EQ(gHeard.all(), "");
        EXPECT_NE(TEST_FILED_MESSAGES().find("[STDP] Frame with a bad checksum dropped [1] - ttyT0"),
                  std::string::npos);
        step();
        EXPECT_EQ(hex(written()), hex(sent)) << "written once more at once";
        step();
        EXPECT_EQ(written(), "");
        put(c.good);
        step();
        EXPECT_EQ(gHeard.all(), c.done);
    }
    struct Device {
        const char *what;
        uint32_t type;
        std::string bad, nak;
    };
    const Device devices[] = {
        {"9-pin", STDP_TYPE_VTR, bytes({0x20, 0x01, 0x22}), bytes({0x11, 0x12, 0x04, 0x27})},
        {"VDCP", STDP_TYPE_VDCP, bytes({0x02, 0x02, 0x10, 0x02, 0xEF}), bytes({0x05, 0x04})},
    };
    for (const Device &d : devices) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(parsedBy(d.type, STDP_ROLE_DEVICE, d.bad), "") << "no handler";
        EXPECT_EQ(hex(written()), hex(d.nak));
        EXPECT_EQ(port->badChecksums, 1u);
    }
}

// A frame longer than the record or the receive buffer is dropped and the
// parser starts over: the next frame is read whole.
TEST_F(Stdpframe, OversizeFrameIsDropped)
{
    fresh(STDP_TYPE_VACP, STDP_ROLE_DEVICE);
    std::string big = bytes({0xFF, 0x10, 0x20});   // 253 data bytes announced
    big += std::string(gSTDP_VACP.rxCapacity - 3, '\x01');
    put(big);
    step();
    put(bytes({0x01, 0x01, 0x01, 0x01}));   // the 121st data byte overflows and ends the read
    step();
    EXPECT_EQ(port->overflows, 1u);
    EXPECT_EQ(port->state, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[STDP] Buffer overflow [-1]"), std::string::npos);
    put(bytes({0x03, 0x10, 0x20, 0x07}));
    step();
    EXPECT_EQ(gHeard.all(), "d11:10,20:07");
}
