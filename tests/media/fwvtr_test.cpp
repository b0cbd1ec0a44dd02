// Deck control over AV/C against the emulated deck: the frames sent, the
// deck task's status word and time code, the search, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/smpte.h"
#include "media/fwvtr.h"
#include "media/qtatom.h"
#include "platform/dvbus.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These tests send deck commands through a hand-built FWDV_VTR and check three things: the AV/C
// bytes that reach the emulated deck, the status word and time code the deck task reads back, and
// what the hooks hear. Commands go out from the control call or from the task. The fixture's
// frame() moves the tape, advances a fixed tick clock and runs that task, so nothing progresses
// between calls. Reading the sent commands also empties their log, so each check covers what was
// sent since the previous one. The last test uses the bus alone and parses its device list. kHour
// is 90000 frames, one hour at 25 a second.
constexpr uint32_t kHour = 25 * 3600;

struct Status {
    uint32_t subCode, value;
};

// Keeps status messages in the order they arrive. The data pointer is read as one 32-bit word,
// which is the status word or the time code depending on the subcode.
int32_t statusHook(FWDV_DEVICE *, uint32_t message, uint32_t subCode, void *data, uint32_t, void *ref)
{
    if (message == FWDV_MSG_STATUS)
        static_cast<std::vector<Status> *>(ref)->push_back({subCode, *static_cast<uint32_t *>(data)});
    return 0;
}

// Collects the outcome of a search or step: 0 when the target was reached, -1 when the deck
// refused or the search was cancelled.
void vtrHook(int32_t result, void *ref)
{
    static_cast<std::vector<int32_t> *>(ref)->push_back(result);
}

// The VTR record is filled in here without opening a device, so a test also has to do the device's
// part itself, such as clearing v.lost after a reconnect.
struct FwVtr : ::testing::Test {
    DVBUS_HANDLER *h = nullptr;
    uint32_t id = 0;
    FWDV_VTR v{};
    std::vector<Status> told;
    std::vector<int32_t> hooked;
    uint32_t ticks = 1000;

    void SetUp() override
    {
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        PLAT_TICKS_FIX(1, ticks);
        DVBUS_EMU_DEVICE d{};
        d.uniqueID = 0x0800460000000001ull;
        strcpy(d.name, "Deck");
        d.pal = 1;
        d.deck = 1;
        d.tapeFrames = 24 * kHour;
        // 250 frames is 00:00:10:00, the time code the first deck task is expected to report.
        d.position = 10 * 25;
        id = DVBUS_EMU_ADD(&d);
        // The order matters: the handler is opened, then bound to the deck's id, and then asked
        // for the control interface that v sends its commands through.
        ASSERT_EQ(gDVBUS->open(&h), 0);
        ASSERT_EQ(gDVBUS->setConfiguration(h, id, 1), 0);
        ASSERT_EQ(gDVBUS->deviceControl(h, &v.control), 0);
        v.deviceFlags = FWDV_DF_DECK;
        v.hook = statusHook;
        v.refCon = &told;
        // Starting offline and without a time code makes the first task see both as changed, so it
        // tells the hook about each of them.
        v.status = FWDV_ST_OFFLINE;
        v.timeCode = FWDV_NO_TIME;
    }
    void TearDown() override { gDVBUS->close(h); }

    // One frame: the bus moves the tape, then the deck task runs.
    void frame(uint32_t n = 1)
    {
        for (uint32_t i = 0; i < n; i++) {
            DVBUS_EMU_RUN(1);
            // Two ticks a frame at 60 ticks a second make 30 calls one second of clock time, while
            // the tape still counts 25 frames a second. Timeouts in these tests are therefore
            // counted as seconds times 30.
            PLAT_TICKS_FIX(1, ticks += 2);   // 25 frames a second, near enough
            _FWDV_DEVICE_VTR_TASKS(&v);
        }
    }
    // The commands sent, without the task's two status queries.
    std::vector<Bytes> controls()
    {
        // Taking the commands empties the emulator's log, including the status queries that are
        // filtered out here. Calling this and ignoring the result is how a test discards earlier
        // traffic.
        std::vector<Bytes> out;
        for (DVBUS_EMU_COMMAND &c : DVBUS_EMU_TAKE_COMMANDS())
            if (c.bytes[0] == AVC_CTYPE_CONTROL) out.push_back(c.bytes);
        return out;
    }
    // Byte 0 is the command type, byte 1 the subunit address, byte 2 the opcode and byte 3 the
    // first operand. This goes through controls(), so it empties the log as well.
    std::vector<uint8_t> playOperands()
    {
        std::vector<uint8_t> out;
        for (const Bytes &b : controls())
            if (b[2] == AVC_OP_PLAY) out.push_back(b[3]);
        return out;
    }
    uint32_t tc(uint8_t h, uint8_t m, uint8_t s, uint8_t f)
    {
        SMPTERec r{h, m, s, f};
        return SMPTE_TO_WORD(&r);
    }
};

}  // namespace

TEST_F(FwVtr, TransportCommandsSendTheirFrames)
{
    struct Case {
        int32_t command;
        double speed;
        uint32_t status;   // the deck's status word before
        int32_t result;
        Bytes frame;       // empty: nothing sent
    };
    // Shuttle speed ends up in the low four bits of the operand, with 0x3_ for forward and 0x4_
    // for reverse: 50 gives 0x39 and -50 gives 0x49. A shuttle at 0 becomes a pause. A step of one
    // frame is sent as a play operand, while longer steps use opcode 0x55 or 0x56 with a count, so
    // -12 sends 0x56 with 00 0C. Steps need a still deck and a count that is neither 0 nor as
    // large as 254.
    const Case cases[] = {
        {FWDV_VTR_PLAY, 1, 0, 1, {0x00, 0x20, 0xC3, 0x75}},
        {FWDV_VTR_PLAY, -1, 0, 1, {0x00, 0x20, 0xC3, 0x65}},
        {FWDV_VTR_STOP, 0, 0, 1, {0x00, 0x20, 0xC4, 0x60}},
        {FWDV_VTR_PAUSE, 0, 0, 1, {0x00, 0x20, 0xC3, 0x7D}},
        {FWDV_VTR_SHUTTLE, 50, 0, 1, {0x00, 0x20, 0xC3, 0x39}},
        {FWDV_VTR_SHUTTLE, -50, 0, 1, {0x00, 0x20, 0xC3, 0x49}},
        {FWDV_VTR_SHUTTLE, 100, 0, 1, {0x00, 0x20, 0xC3, 0x3F}},
        {FWDV_VTR_SHUTTLE, -100, 0, 1, {0x00, 0x20, 0xC3, 0x4F}},
        {FWDV_VTR_SHUTTLE, 0, 0, 1, {0x00, 0x20, 0xC3, 0x7D}},
        {FWDV_VTR_SHUTTLE, 99, 0, 1, {0x00, 0x20, 0xC3, 0x3F}},   // 16.84: held at 15
        {FWDV_VTR_FAST_FORWARD, 0, 0, 1, {0x00, 0x20, 0xC4, 0x75}},
        {FWDV_VTR_REWIND, 0, 0, 1, {0x00, 0x20, 0xC4, 0x65}},
        {FWDV_VTR_RECORD, 0, 0, 1, {0x00, 0x20, 0xC2, 0x75}},
        {FWDV_VTR_STEP, 3, FWDV_ST_STILL, 1, {0x00, 0x20, 0x55, 0x00, 0x03, 0xFF, 0xFF, 0xFF}},
        {FWDV_VTR_STEP, -12, FWDV_ST_STILL, 1, {0x00, 0x20, 0x56, 0x00, 0x0C, 0xFF, 0xFF, 0xFF}},
        {FWDV_VTR_STEP, 1, FWDV_ST_STILL, 1, {0x00, 0x20, 0xC3, 0x30}},
        {FWDV_VTR_STEP, -1, FWDV_ST_STILL, 1, {0x00, 0x20, 0xC3, 0x40}},
        {FWDV_VTR_STEP, 3, FWDV_ST_PLAYING, 0, {}},
        {FWDV_VTR_STEP, 0, FWDV_ST_STILL, 0, {}},
        {FWDV_VTR_STEP, 254, FWDV_ST_STILL, 0, {}},
        {FWDV_VTR_EJECT, 0, 0, 1, {0x00, 0x20, 0xC1, 0x60}},   // last: the tape leaves
        {0, 0, 0, 0, {}},
        {12, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " speed " << c.speed);
        // The deck task does not run in this loop, so the status word stays as the row sets it.
        // That is what lets the step rows be accepted or refused by status alone.
        v.status = c.status;
        EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, c.command, 0, nullptr, nullptr, nullptr, 0, c.speed), c.result);
        std::vector<Bytes> sent = controls();
        EXPECT_EQ(sent, c.frame.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.frame});
    }
    // Not a deck: nothing is sent.
    v.deviceFlags = 0;
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_PLAY, 0, nullptr, nullptr, nullptr, 0, 1), 0);
    // The unfiltered log is checked here, so even a status query would fail the test.
    EXPECT_TRUE(DVBUS_EMU_TAKE_COMMANDS().empty());
}

TEST_F(FwVtr, GoToWithTheDecksOwnSearchAndItsRefusal)
{
    v.deviceFlags |= FWDV_DF_TC_SEARCH;
    const uint32_t ten = tc(10, 0, 0, 0);
    // A search without a target is refused with 0 and the hook is not called; the single 0 in
    // hooked further down belongs to the second call.
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_GOTO, 0, nullptr, vtrHook, &hooked, 0, 0), 0);
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_GOTO, 0, &ten, vtrHook, &hooked, 0, 0), 1);
    // The target travels as BCD in the order frames, seconds, minutes, hours, so 10:00:00:00 ends
    // in 0x10.
    EXPECT_EQ(controls(), (std::vector<Bytes>{{0x00, 0x20, 0x51, 0x20, 0x00, 0x00, 0x00, 0x10}}));
    EXPECT_EQ(hooked, (std::vector<int32_t>{0}));
    EXPECT_EQ(DVBUS_EMU_DECK_POSITION(id), 10 * kHour);

    // A deck that refuses, or does not know the command: the hook hears -1
    // and the refusal is reported.
    TEST_FILED_MESSAGES();
    const uint8_t codes[] = {AVC_RESP_REJECTED, AVC_RESP_NOT_IMPLEMENTED};
    for (uint8_t code : codes) {
        hooked.clear();
        DVBUS_EMU_DECK_ANSWER(id, AVC_OP_TIME_CODE, code);
        // The call still answers 1 when the deck refuses, because the command was sent; the
        // refusal reaches the caller through the hook alone.
        EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_GOTO, 0, &ten, vtrHook, &hooked, 0, 0), 1);
        EXPECT_EQ(hooked, (std::vector<int32_t>{-1}));
        // A step is accepted only from still, and a step of 5 goes out with the forward opcode
        // whose answer is set next.
        v.status = FWDV_ST_STILL;
        DVBUS_EMU_DECK_ANSWER(id, AVC_OP_FORWARD, code);
        EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_STEP, 0, nullptr, vtrHook, &hooked, 0, 5), 1);
        EXPECT_EQ(hooked, (std::vector<int32_t>{-1, -1}));
    }
    std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("[FWDV] AVC Command Rejected"), std::string::npos) << log;
    EXPECT_NE(log.find("[FWDV] AVC Command not Implemented"), std::string::npos) << log;
}

TEST_F(FwVtr, TimeCodeOperandsInBcd)
{
    // Bytes run frames, seconds, minutes, hours. 0x65 without bit 0x40 is 0x25, which reads as 25
    // frames.
    uint8_t b[4] = {0x65, 0x45, 0x59, 0x23};   // frames carry the drop-frame bit
    uint32_t t = 0;
    _FWDV_BCD2TC(b, &t);
    EXPECT_EQ(t, tc(23, 59, 45, 25));
    EXPECT_EQ(b[0], 0x25);                     // masked in place
    uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    _FWDV_BCD2TC(none, &t);
    EXPECT_EQ(t, FWDV_NO_TIME);
    _FWDV_TC2BCD(tc(1, 2, 34, 24), b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x24, 0x34, 0x02, 0x01}));
}

TEST_F(FwVtr, TheDeckTaskFollowsTransportAndTimeCode)
{
    struct Case {
        int32_t command;
        double speed;
        uint32_t status;
    };
    // Eject has to stay last, since the rows before it need a tape in the deck.
    const Case cases[] = {
        {FWDV_VTR_STOP, 0, FWDV_ST_STOPPED},       {FWDV_VTR_PLAY, 1, FWDV_ST_PLAYING},
        {FWDV_VTR_PAUSE, 0, FWDV_ST_STILL},        {FWDV_VTR_SHUTTLE, 30, FWDV_ST_SHUTTLE},
        {FWDV_VTR_FAST_FORWARD, 0, FWDV_ST_FAST_FORWARD}, {FWDV_VTR_REWIND, 0, FWDV_ST_REWIND},
        {FWDV_VTR_RECORD, 0, FWDV_ST_RECORDING},   {FWDV_VTR_EJECT, 0, FWDV_ST_NO_MEDIUM},
    };
    frame();
    EXPECT_EQ(v.status, FWDV_ST_STOPPED);        // connected: the offline bit goes
    EXPECT_EQ(v.timeCode, tc(0, 0, 10, 0));
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0].subCode, FWDV_SUB_STATUS);
    EXPECT_EQ(told[1].subCode, FWDV_SUB_TIME_CODE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        FWDV_DEVICE_VTR_CONTROL(&v, c.command, 0, nullptr, nullptr, nullptr, 0, c.speed);
        frame();
        EXPECT_EQ(v.status, c.status);
    }
    EXPECT_EQ(v.timeCode, FWDV_NO_TIME);         // no tape, no time code

    // The deck leaves the bus: a failed transaction marks it lost, the next
    // task makes it offline; back on the bus it is told again.
    DVBUS_EMU_DECK_TAPE(id, kHour, 100);
    frame();
    told.clear();
    DVBUS_EMU_REMOVE(id);
    // Two frames are needed: the failed transaction in the first sets v.lost, and the task in the
    // second turns that into the offline status.
    frame(2);
    EXPECT_EQ(v.lost, 1);
    EXPECT_EQ(v.status & FWDV_ST_OFFLINE, FWDV_ST_OFFLINE);
    EXPECT_EQ(v.timeCode, FWDV_NO_TIME);
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_PLAY, 0, nullptr, nullptr, nullptr, 0, 1), 0);
    DVBUS_EMU_RECONNECT(id);
    v.lost = 0;                                  // what the device's notification does
    frame();
    EXPECT_EQ(v.status, FWDV_ST_STOPPED);
    EXPECT_EQ(v.timeCode, tc(0, 0, 4, 0));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().subCode, FWDV_SUB_TIME_CODE);
}

TEST_F(FwVtr, ASearchSteersToItsTargetAndStops)
{
    frame();
    // Frame 850 is 34 s and the tape stands at 250. The deck has no search of its own in this
    // test, so the task steers it with play commands.
    const uint32_t target = tc(0, 0, 34, 0);    // 600 frames ahead
    controls();
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_GOTO, 0, &target, vtrHook, &hooked, 0, 0), 1);
    EXPECT_EQ(v.searchActive, 1);
    uint32_t frames = 0;
    while (v.searchActive && frames++ < 500) frame();
    ASSERT_EQ(v.searchActive, 0);
    EXPECT_EQ(hooked, (std::vector<int32_t>{0}));
    EXPECT_EQ(DVBUS_EMU_DECK_POSITION(id), 34u * 25);
    std::vector<uint8_t> ops = playOperands();
    ASSERT_GE(ops.size(), 5u);
    EXPECT_EQ(ops[0], 0x75);   // play until the tape moves
    EXPECT_EQ(ops[1], 0x7D);   // then pause and steer
    EXPECT_EQ(ops[2], 0x3D);   // 598 / 6, held at 13
    EXPECT_EQ(ops[ops.size() - 2], 0x31);
    EXPECT_EQ(ops.back(), 0x7D);
    // The first two operands and the closing pause are left out. Each speed between them must be
    // lower than the one before, so the search never speeds up or turns back.
    for (size_t i = 3; i + 1 < ops.size(); i++) EXPECT_LT(ops[i], ops[i - 1]);   // only slower
    frame(10);
    EXPECT_TRUE(controls().empty());

    // Already there: the hook hears at once and nothing moves.
    hooked.clear();
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_GOTO, 0, &target, vtrHook, &hooked, 0, 0), 1);
    EXPECT_EQ(hooked, (std::vector<int32_t>{0}));
    EXPECT_EQ(v.searchActive, 0);
}

TEST_F(FwVtr, AStuckTapeRewindsAndTriesAgainAndASearchCanBeCancelled)
{
    frame();
    DVBUS_EMU_DECK_STUCK(id, 1);
    const uint32_t target = tc(0, 1, 0, 0);
    FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_GOTO, 0, &target, vtrHook, &hooked, 0, 0);
    frame();
    EXPECT_EQ(controls(), (std::vector<Bytes>{{0x00, 0x20, 0xC3, 0x75}}));
    // One frame has already run, so this makes 150 in all, or 300 ticks. The rewind must not have
    // gone out yet.
    frame(5 * 30 - 1);                           // just short of 5 s
    EXPECT_TRUE(controls().empty());
    frame(2);
    EXPECT_EQ(controls(), (std::vector<Bytes>{{0x00, 0x20, 0xC4, 0x65}}));
    frame(10 * 30 - 2);
    EXPECT_TRUE(controls().empty());
    frame(3);                                    // 10 s on: the search starts again
    EXPECT_EQ(controls(), (std::vector<Bytes>{{0x00, 0x20, 0xC3, 0x75}}));
    EXPECT_TRUE(hooked.empty());

    // No hook is passed with the cancel. The one given with the search hears -1, and the deck is
    // told to stop.
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_CANCEL_SEARCH, 0, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(hooked, (std::vector<int32_t>{-1}));
    EXPECT_EQ(v.searchActive, 0);
    EXPECT_EQ(controls(), (std::vector<Bytes>{{0x00, 0x20, 0xC4, 0x60}}));
    // Cancelling with no search running still answers 1 but sends nothing.
    EXPECT_EQ(FWDV_DEVICE_VTR_CONTROL(&v, FWDV_VTR_CANCEL_SEARCH, 0, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_TRUE(controls().empty());
}

TEST(DvbusList, TheDeviceListReadsAsAnAtomContainer)
{
    DVBUS_EMU_DEVICE a{}, b{};
    a.uniqueID = 0x0800460102030405ull;
    strcpy(a.name, "Camera");
    b.uniqueID = 2;
    strcpy(b.name, "Deck");
    b.pal = 1;
    b.deck = 1;
    const uint32_t ida = DVBUS_EMU_ADD(&a), idb = DVBUS_EMU_ADD(&b);
    DVBUS_HANDLER *h = nullptr;
    ASSERT_EQ(gDVBUS->open(&h), 0);
    Bytes flat;
    ASSERT_EQ(gDVBUS->deviceList(h, &flat), 0);
    // The second list is read through the same open handler, so it must reflect the bus as it is
    // now and not as it was at open.
    DVBUS_EMU_REMOVE(ida);
    Bytes after;
    gDVBUS->deviceList(h, &after);
    gDVBUS->close(h);

    MV_ATOM_CONTAINER c = nullptr;
    ASSERT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(flat.data(), flat.size(), &c), 0);
    ASSERT_EQ(MV_ATOM_COUNT_CHILDREN_OF_TYPE(c, 0, DVBUS_ATOM_DEVICE), 2);
    auto text = [&](MV_ATOM parent, uint32_t type) {
        const uint8_t *d = nullptr;
        uint32_t n = 0;
        MV_ATOM_GET_DATA(c, MV_ATOM_FIND_CHILD_BY_INDEX(c, parent, type, 1, nullptr), &d, &n);
        return std::string(reinterpret_cast<const char *>(d), n);
    };
    // Joins the bytes with the most significant first, so 00 00 01 02 gives 258. The unsigned char
    // matters: a signed byte of 0x80 or above would be sign-extended and overwrite the higher
    // bits.
    auto word = [&](MV_ATOM parent, uint32_t type) {
        std::string s = text(parent, type);
        uint32_t w = 0;
        for (unsigned char ch : s) w = w << 8 | ch;
        return w;
    };
    MV_ATOM first = MV_ATOM_FIND_CHILD_BY_INDEX(c, 0, DVBUS_ATOM_DEVICE, 1, nullptr);
    MV_ATOM second = MV_ATOM_FIND_CHILD_BY_INDEX(c, 0, DVBUS_ATOM_DEVICE, 2, nullptr);
    // The length is given because the second byte is zero; without it the string would end after
    // one byte.
    EXPECT_EQ(text(first, DVBUS_ATOM_UNIQUE_ID), std::string("\x08\x00\x46\x01\x02\x03\x04\x05", 8));
    EXPECT_EQ(text(first, DVBUS_ATOM_NAME), "Camera");
    EXPECT_EQ(word(first, DVBUS_ATOM_DEVICE_ID), ida);
    EXPECT_EQ(word(second, DVBUS_ATOM_DEVICE_ID), idb);
    MV_ATOM isoc = MV_ATOM_FIND_CHILD_BY_INDEX(c, second, DVBUS_ATOM_ISOC, 1, nullptr);
    uint32_t modeID = 0;
    MV_ATOM mode = MV_ATOM_FIND_CHILD_BY_INDEX(c, isoc, DVBUS_ATOM_MODE, 1, &modeID);
    EXPECT_EQ(modeID, 1u);
    EXPECT_EQ(word(mode, DVBUS_ATOM_AV), DVBUS_AV_VIDEO);
    EXPECT_EQ(word(mode, DVBUS_ATOM_DEVICE_TYPE), DVBUS_DTYP_PAL);
    EXPECT_EQ(text(mode, DVBUS_ATOM_NAME), "DV-PAL");
    EXPECT_EQ(word(mode, DVBUS_ATOM_FRAME_SIZE), DVBUS_FRAME_SIZE_625);
    MV_ATOM_CONTAINER_DISPOSE(c);

    // A device off the bus is not listed.
    ASSERT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(after.data(), after.size(), &c), 0);
    EXPECT_EQ(MV_ATOM_COUNT_CHILDREN_OF_TYPE(c, 0, DVBUS_ATOM_DEVICE), 1);
    MV_ATOM_CONTAINER_DISPOSE(c);
}
