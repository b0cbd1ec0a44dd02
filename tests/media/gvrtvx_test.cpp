// The TVX modules: packet and control layouts against struct-packed
// goldens, the reader's checks, the encoder's pairing and descriptions on
// the router, and encoder to decoder over loopback TCP with 'Amsk' going
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/memlink.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "core/shell.h"
#include "media/audmod_world.h"
#include "media/gvrtvx.h"
#include "platform/ticks.h"

namespace {

// Writes two lowercase digits for each byte, high half first and without separators, so 0x2F gives
// "2f" and whole packets compare as one string.
std::string tvxHex(const uint8_t *b, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) s += {digits[b[i] >> 4], digits[b[i] & 15]};
    return s;
}

// Starts from a zeroed struct, so the fields not set here, the codec data bytes among them, have
// known values. The round trip in the first test compares the whole struct with memcmp and depends
// on that.
DATA_DESCRIPTION tvxVideoDesc()
{
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    STR_C2P("Studio 2", d.name);
    d.dataType = CP_FOURCC("cvid");
    d.videoCodec = CP_FOURCC("dvcp");
    d.width = 720;
    d.height = 576;
    d.codecDataLength = 3;
    return d;
}

// TVX_PACKET_WRITE is called twice for each packet: with a null buffer it returns the size to
// allocate, then it fills the buffer. The lengths must be the same in both calls, while the data
// pointers may still be null in the first.
TEST(TvxWire, PacketAndControlMatchTheirPackedForms)
{
    // struct.pack('>9I', 2, 0, 0x20001, 7, 9, 0, 0, 4, 3)
    const uint32_t values[3] = {0x20001, 7, 9};
    const uint8_t audio[4] = {1, 2, 3, 4}, video[3] = {5, 6, 7};
    std::vector<uint8_t> pkt(TVX_PACKET_WRITE(nullptr, values, nullptr, nullptr, nullptr, 4, nullptr, 3));
    // Nine header words of 4 bytes make 36, followed by 4 bytes of audio and 3 of video: 43 in
    // all.
    ASSERT_EQ(pkt.size(), 36u + 7u);
    TVX_PACKET_WRITE(pkt.data(), values, nullptr, nullptr, audio, 4, video, 3);
    // The two zero words before the lengths belong to the descriptions, and neither is passed
    // here. The payload therefore starts right at 36, audio before video.
    EXPECT_EQ(tvxHex(pkt.data(), 36), "000000020000000000020001000000070000000900000000000000000000000400000003");
    EXPECT_EQ(tvxHex(pkt.data() + 36, 7), "01020304050607");

    // struct.pack('>4I', 1, 5, 0, 0)
    uint8_t control[TVX_CONTROL_SIZE];
    TVX_CONTROL_WRITE(control, 5, 0, 0);
    EXPECT_EQ(tvxHex(control, sizeof control), "00000001000000050000000000000000");
    uint32_t back[3];
    ASSERT_EQ(TVX_CONTROL_READ(control, sizeof control, back), 1);
    EXPECT_EQ(back[0], 5u);
    // struct.pack('<4I', 1, 5, 6, 7): a peer of the other order.
    const uint8_t little[16] = {1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0};
    // Read in the wrong order, the leading 1 would be 0x01000000. The reader has to notice this
    // and swap the words, so 5 and 7 still come out.
    ASSERT_EQ(TVX_CONTROL_READ(little, sizeof little, back), 1);
    EXPECT_EQ(back[0], 5u);
    EXPECT_EQ(back[2], 7u);
    // One byte short of the 16 that four words take, so nothing is read.
    EXPECT_EQ(TVX_CONTROL_READ(little, 15, back), 0);

    // A description travels in the wire form and comes back whole.
    const DATA_DESCRIPTION vd = tvxVideoDesc();
    pkt.assign(TVX_PACKET_WRITE(nullptr, values, nullptr, &vd, nullptr, 0, nullptr, 3), 0);
    TVX_PACKET_WRITE(pkt.data(), values, nullptr, &vd, nullptr, 0, video, 3);
    // The description follows the 36-byte header directly, because no audio description goes
    // before it; 268 is the offset within the description.
    EXPECT_EQ(CORE_GET_BE16(pkt.data() + 36 + 268), 720) << "width, big-endian at 268";
    TVX_PACKET_VIEW v;
    ASSERT_EQ(TVX_PACKET_READ(pkt.data(), uint32_t(pkt.size()), &v), 1);
    ASSERT_TRUE(v.hasVideoDesc);
    // Compares every byte, so a field that the wire form dropped or left swapped would show here
    // even if no other check names it.
    EXPECT_EQ(std::memcmp(&v.videoDesc, &vd, sizeof vd), 0);
    EXPECT_EQ(v.videoLength, 3u);
    EXPECT_EQ(v.video[2], 7);
}

TEST(TvxWire, ReaderTakesEitherOrderAndDropsWhatDoesNotFit)
{
    // Builds a bare header in either byte order: the version and eight more words, 36 bytes in
    // all. The word 5 becomes 05 00 00 00 when little is set and 00 00 00 05 otherwise.
    auto head = [](bool little, uint32_t version, std::initializer_list<uint32_t> rest) {
        std::vector<uint8_t> b;
        auto put = [&](uint32_t w) {
            for (int i = 0; i < 4; i++) b.push_back(uint8_t(little ? w >> (8 * i) : w >> (24 - 8 * i)));
        };
        put(version);
        for (uint32_t w : rest) put(w);
        return b;
    };
    // One header and what the reader should make of it. The last two fields are compared only when
    // ok is 1, so the refused rows leave them at zero.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int32_t ok;
        uint32_t value1, audioLength;
    } cases[] = {
        // struct.pack('<9I', 2, 0, 5, 6, 7, 0, 0, 2, 0): version word reads 33554432
        {"other order", head(true, 2, {0, 5, 6, 7, 0, 0, 2, 0}), 1, 5, 2},
        {"version 1 has no values", head(false, 1, {0, 5, 6, 7, 0, 0, 2, 0}), 1, 0, 2},
        {"version 1 of the other order", head(true, 1, {0, 5, 6, 7, 0, 0, 2, 0}), 1, 0, 2},
        {"lengths past the end", head(false, 2, {0, 5, 6, 7, 0, 0, 2, 0xFFFFFFFF}), 0, 0, 0},
        {"description of another length", head(false, 2, {0, 5, 6, 7, 1000, 0, 0, 0}), 0, 0, 0},
        {"description missing", head(false, 2, {0, 5, 6, 7, 1276, 0, 0, 0}), 0, 0, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two payload bytes bring each packet to 38, so an audio length of 2 just fits. With
        // lengths 2 and 0xFFFFFFFF a 32-bit sum would wrap, 36 + 2 + 0xFFFFFFFF giving 37, which
        // seems to fit; the row expects a refusal all the same. The row with 1276 fails because
        // only these two bytes follow the header.
        c.bytes.insert(c.bytes.end(), {0xAA, 0xBB});
        TVX_PACKET_VIEW v;
        ASSERT_EQ(TVX_PACKET_READ(c.bytes.data(), uint32_t(c.bytes.size()), &v), c.ok);
        if (!c.ok) continue;
        // Version 1 rows carry 5 in the same place but expect 0, so the reader must ignore the
        // value words there, not just pass them on.
        EXPECT_EQ(v.values[0], c.value1);
        // An ASSERT, because the next check indexes the audio and needs its two bytes to be there.
        ASSERT_EQ(v.audioLength, c.audioLength);
        EXPECT_EQ(v.audio[1], 0xBB);
    }
    // A description whose codec data overruns its field is refused, and
    // one of drawing contexts (whose data would be taken for pointers).
    DATA_DESCRIPTION overrun = tvxVideoDesc(), drawing = tvxVideoDesc();
    overrun.codecDataLength = 2000;
    drawing.subType = DD_SUBTYPE_DRAWING;
    // Both descriptions go through the writer unhindered, so it is the reader that has to refuse
    // them.
    for (const DATA_DESCRIPTION *bad : {&overrun, &drawing}) {
        std::vector<uint8_t> pkt(TVX_PACKET_WRITE(nullptr, nullptr, nullptr, bad, nullptr, 0, nullptr, 0));
        TVX_PACKET_WRITE(pkt.data(), nullptr, nullptr, bad, nullptr, 0, nullptr, 0);
        TVX_PACKET_VIEW v;
        EXPECT_EQ(TVX_PACKET_READ(pkt.data(), uint32_t(pkt.size()), &v), 0);
        // 35 bytes is one less than the fixed header, so this is refused whatever the description
        // says.
        EXPECT_EQ(TVX_PACKET_READ(pkt.data(), 35, &v), 0);
    }
}

// What a sink of the encoder's output read.
struct TvxCatch {
    // Runs in step with bytes: packets[i] was parsed from bytes[i], which must live as long as the
    // view is used.
    std::vector<TVX_PACKET_VIEW> packets;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<DATA_DESCRIPTION> descriptions;
    GVR_SOCKET *socket = nullptr;
};

// The router calls this for the sink's socket, and context is the TvxCatch given at registration.
// Selectors other than the two handled here are answered with 1 and otherwise ignored.
uint32_t tvxCatchHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                      uintptr_t context, uint8_t *, uint32_t)
{
    auto *c = reinterpret_cast<TvxCatch *>(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        DATA_DESCRIPTION d;
        std::memcpy(&d, data, sizeof d);
        c->descriptions.push_back(d);
    } else if (selector == GVR_SEL_DATA) {
        const auto *b = static_cast<const uint8_t *>(data);
        // The packet is copied before it is parsed, so that whatever the view points to in it
        // outlasts this call. When the outer vector grows, it moves the inner ones and their
        // buffers stay where they are.
        c->bytes.emplace_back(b, b + *size);
        TVX_PACKET_VIEW v{};
        // EXPECT and not ASSERT, since a fatal check returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(TVX_PACKET_READ(c->bytes.back().data(), *size, &v), 1);
        c->packets.push_back(v);
    }
    return 1;
}

struct TvxCalls {
    std::vector<std::array<uint32_t, 3>> heard;
};
// The encoder and the decoder are given this same function; only the refcon tells them apart, each
// pointing to its own TvxCalls.
void tvxCallback(uint32_t v1, uint32_t v2, uint32_t v3, uintptr_t refcon)
{
    reinterpret_cast<TvxCalls *>(refcon)->heard.push_back({v1, v2, v3});
}

// Wires the encoder between the router and a test: socket 0 takes the audio feed, socket 1 the
// video feed, and socket 2 gives the multiplexed packets. Tests either catch socket 2 directly or
// let the encoder serve clients over a transport.
class TvxModules : public AudmodWorld {
  protected:
    GvrTag videoTag{"video"};
    GVR_SOCKET *videoFeed = nullptr;
    uint32_t encoderId = 0, decoderId = 0;
    MST_DESCRIPTION decoder{};

    void SetUp() override { ASSERT_TRUE(CLS_INIT()); }
    void TearDown() override
    {
        // The modules go first, while the clients and servers they may use still exist; what
        // remains is then killed from the head of each list before _CLS_KILL ends the layer.
        // StationsOffThePeersListAreRefused has called finish() already, so it has to stand a
        // second call.
        finish();
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        _CLS_KILL(0);
    }
    // The port is set before the feeds are connected or described. The test that only looks at
    // socket 2 passes 0, the others a real port number.
    void startEncoder(uint16_t port)
    {
        startModule(gMST_TVX_ENCODER);
        encoderId = d.id;
        ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(encoderId, TVX_PROP_PORT, &port), 1u);
        videoFeed = gvrOutput(&videoTag, "Camera", "cvid");
        connect(feed, socket(0));
        connect(videoFeed, socket(1));
    }
    void catchOutput(TvxCatch *c)
    {
        const GVR_SOCKET_SETUP setup = gvrSetup("Net", "tvxf");
        c->socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, tvxCatchHook, reinterpret_cast<uintptr_t>(c));
        ASSERT_NE(c->socket, nullptr);
        connect(socket(2), c->socket);
    }
    // Pushes one block of equal bytes and runs the router once. The fill value is how tests
    // recognise a block later. What the encoder sends on in that pass may need another to reach
    // its sink, hence the extra _GVR_IDLE after some sends.
    void send(GVR_SOCKET *src, uint8_t fill, uint32_t size)
    {
        const std::vector<uint8_t> b(size, fill);
        ASSERT_EQ(GVR_SOCKET_PUSH_DATA(src, b.data(), size, 6, nullptr), 1u);
        _GVR_IDLE(0);
    }
    // Sends both descriptions before any data, and runs the router while the two local structs are
    // still in scope.
    void describeFeeds()
    {
        const DATA_DESCRIPTION a = audmodDesc("Mic", 2, 16), v = tvxVideoDesc();
        GVR_SOCKET_DESCRIBE_DATA(feed, &a, 0);
        GVR_SOCKET_DESCRIBE_DATA(videoFeed, &v, 0);
        _GVR_IDLE(0);
    }
    // Runs everything that moves data by turns until done() holds. The condition is tested before
    // the clock, so one met during the last pass still counts, and one that holds already costs no
    // pass at all. Returns false after the given seconds, which callers turn into a failure.
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            _MST_IDLE_TASKS(0);
            _GVR_IDLE(0);
            _OT_IDLE(0);
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            _CLS_WAIT(1);
        }
        return true;
    }
    // Admitted clients of the encoder's server.
    static size_t clients()
    {
        // Goes through the pipes of all servers and adds 1 for each that is open and has user data
        // 1. A listening pipe or a refused station has another value and is left out.
        size_t n = 0;
        for (CLS_SERVER *s = gCLSSE; s; s = reinterpret_cast<CLS_SERVER *>(s->links.next))
            for (CLS_PIPE *p = s->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
                n += CLS_PIPE_IS_OPEN(p) && CLS_PIPE_GET_USERDATA(p) == 1;
        return n;
    }
};

// Audio alone: each block leaves when the next arrives, video length 0; a
// new destination gets the descriptions in the next two packets.
TEST_F(TvxModules, AudioAloneLeavesOnePacketPerBlock)
{
    startEncoder(0);
    TvxCatch out;
    catchOutput(&out);
    describeFeeds();
    // Four blocks give three packets: each arrival pushes out the block before it, and the fourth
    // stays in the encoder.
    for (uint8_t k = 1; k <= 4; k++) send(feed, k, 100);
    _GVR_IDLE(0);
    ASSERT_EQ(out.packets.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.packets[i].values[0], TVX_VALUE1_START);
        EXPECT_EQ(out.packets[i].audioLength, 100u);
        EXPECT_EQ(out.packets[i].videoLength, 0u);
        EXPECT_EQ(out.packets[i].audio[0], i + 1);
        EXPECT_EQ(out.packets[i].hasAudioDesc, i < 2) << "due twice for the new destination";
        EXPECT_EQ(out.packets[i].hasVideoDesc, i < 2);
    }
    ASSERT_FALSE(out.descriptions.empty());
    EXPECT_EQ(out.descriptions[0].dataType, CP_FOURCC("tvxf"));
    EXPECT_EQ(out.descriptions[0].baseKind, CP_FOURCC("muxd"));
    EXPECT_EQ(out.descriptions[0].width, 720) << "the video part of the video's description";
    EXPECT_EQ(out.descriptions[0].channels, 2) << "the audio part of the audio's";

    // Pairs: a packet holds at most one block of each kind, in arrival order.
    send(videoFeed, 0x55, 50);
    // Block 4 was still waiting, so the video joined it. A second audio block does not fit in the
    // same packet, so block 4 leaves with the 50 bytes of video and block 5 waits in its turn.
    send(feed, 5, 100);
    _GVR_IDLE(0);
    ASSERT_EQ(out.packets.size(), 4u);
    EXPECT_EQ(out.packets[3].audio[0], 4);
    EXPECT_EQ(out.packets[3].videoLength, 50u);
    EXPECT_FALSE(out.packets[3].hasAudioDesc);
}

TEST_F(TvxModules, EncoderToDecoderOverLoopbackTcp)
{
    const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    TvxCalls encoderCalls, decoderCalls;
    startEncoder(port);
    ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(encoderId, TVX_PROP_CALLBACK, reinterpret_cast<void *>(tvxCallback)), 1u);
    ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(encoderId, TVX_PROP_REFCON, &encoderCalls), 1u);
    describeFeeds();

    decoderId = MST_REGISTER_TRANSCODER(gMST_TVX_DECODER.proc, 0);
    // Besides finding the id, this fills decoder, whose socket serials sinkOn needs.
    ASSERT_EQ(MST_TRANSCODER_FIND_BY_KIND(MST_KIND_TVX_DECODER, 0, 0, &decoder), decoderId);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    // The field is signed, so ports above 32767 turn negative with the same 16 bits: 50000 is
    // stored as -15536.
    a.port = int16_t(port);
    MST_TRANSCODER_SET_PROPERTY(decoderId, TVX_PROP_ADDRESS, &a);
    MST_TRANSCODER_SET_PROPERTY(decoderId, TVX_PROP_CALLBACK, reinterpret_cast<void *>(tvxCallback));
    MST_TRANSCODER_SET_PROPERTY(decoderId, TVX_PROP_REFCON, &decoderCalls);
    AudmodSink heard, seen;
    // Attaches a sink to one of the decoder's sockets, entry 1 for audio and 2 for video. The
    // description holds serials, which must be turned into sockets before connecting.
    auto sinkOn = [&](AudmodSink *s, int entry, const char *kind) {
        const GVR_SOCKET_SETUP setup = gvrSetup(kind, kind);
        s->socket = GVR_SOCKET_REGISTER(0, GVR_DIR_INPUT, 0, &setup, 0, audmodSinkHook, reinterpret_cast<uintptr_t>(s));
        connect(_GVR_SOCKET_FROM_SERIAL(decoder.sockets[entry].socket), s->socket);
    };
    sinkOn(&heard, 1, "radi");
    sinkOn(&seen, 2, "cvid");
    // Nothing is sent until the server has admitted the decoder, so the first packet already has a
    // receiver.
    ASSERT_TRUE(pump([] { return clients() == 1; }));

    for (uint8_t k = 1; k <= 3; k++) {
        send(feed, k, 4000);
        send(videoFeed, uint8_t(0x80 + k), 144000);
    }
    // Three pairs give two packets: audio 2 pushes out the pair 1 and 0x81, audio 3 the pair 2 and
    // 0x82, and the third pair waits. Waiting for a third block here would time out.
    ASSERT_TRUE(pump([&] { return seen.blocks.size() >= 2 && heard.blocks.size() >= 2; }));
    ASSERT_FALSE(heard.descriptions.empty());
    EXPECT_EQ(heard.descriptions.back().channels, 2);
    ASSERT_FALSE(seen.descriptions.empty());
    EXPECT_EQ(pstr(seen.descriptions.back().name), "Studio 2");
    EXPECT_EQ(seen.blocks[0], std::vector<uint8_t>(144000, 0x81));
    EXPECT_EQ(heard.blocks[1], std::vector<uint8_t>(4000, 2));
    ASSERT_FALSE(decoderCalls.heard.empty());
    EXPECT_EQ(decoderCalls.heard[0][0], TVX_VALUE1_START);

    // 'Amsk' 5 from the decoder: the encoder's callback once, then packets carrying 5.
    const uint32_t five = 5;
    EXPECT_EQ(MST_TRANSCODER_SET_PROPERTY(decoderId, TVX_PROP_VALUE1, const_cast<uint32_t *>(&five)), 1u);
    ASSERT_TRUE(pump([&] { return !encoderCalls.heard.empty(); }));
    EXPECT_EQ(encoderCalls.heard.size(), 1u);
    EXPECT_EQ(encoderCalls.heard[0][0], 5u);
    // Block 4 releases the third pair still waiting from above, and block 5 releases block 4, so
    // two more packets leave after the value has changed.
    send(feed, 4, 4000);
    send(feed, 5, 4000);
    // Two packets had arrived before the change, yet a second call is awaited only now: the
    // decoder is expected to report a changed value, not every packet.
    ASSERT_TRUE(pump([&] { return decoderCalls.heard.size() >= 2; }));
    EXPECT_EQ(decoderCalls.heard.back()[0], 5u);
    // Still one call, although packets with 5 have gone out since: sending the value does not
    // report it again.
    EXPECT_EQ(encoderCalls.heard.size(), 1u);
}


// Globals because tvxSecondData ignores its context argument. As with TvxCatch, each view belongs
// to the bytes at the same index; a test must clear both before it opens its client.
std::vector<TVX_PACKET_VIEW> gTvxSecondHeard;
std::vector<std::vector<uint8_t>> gTvxSecondBytes;
// The callback owns the message and frees it on every path, so a packet is copied out first and
// the view is parsed from the copy.
void tvxSecondData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    if (type == TVX_MSG_PACKET && data) {
        gTvxSecondBytes.emplace_back(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        TVX_PACKET_VIEW v{};
        EXPECT_EQ(TVX_PACKET_READ(gTvxSecondBytes.back().data(), size, &v), 1);
        gTvxSecondHeard.push_back(v);
    }
    MEM_DISPOSE_PTR(&data);
}

// A client joining mid-stream gets both descriptions in the next packet; a
// client that reads nothing is sent packets without video from 10 waiting
// messages on, and never more than about 40.
TEST_F(TvxModules, LateAndSlowClients)
{
    const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    startEncoder(port);
    describeFeeds();
    // The server comes up while the tasks run, not necessarily in startEncoder, so the client
    // waits for it.
    ASSERT_TRUE(pump([] { return gCLSSE != nullptr; }));
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    gTvxSecondHeard.clear();
    gTvxSecondBytes.clear();
    CLS_CLIENT *late = CLS_CLIENT_INIT_AND_OPEN(&a, tvxSecondData, nullptr, nullptr, 0);
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(pump([] { return clients() == 1; }));
    // Three blocks, two packets: the third block is held back.
    for (uint8_t k = 1; k <= 3; k++) send(feed, k, 64);
    ASSERT_TRUE(pump([] { return gTvxSecondHeard.size() >= 2; }));
    EXPECT_TRUE(gTvxSecondHeard[0].hasAudioDesc && gTvxSecondHeard[0].hasVideoDesc);
    // A network client gets the descriptions once, unlike a new destination on the router, which
    // gets them in two packets.
    EXPECT_FALSE(gTvxSecondHeard[1].hasAudioDesc);
    if (late->pipe) CLS_PIPE_CLOSE(late->pipe);
    CLS_CLIENT_KILL(late);
    // The first client must be gone before the next connects, otherwise the wait for exactly one
    // client would be met by the old one.
    ASSERT_TRUE(pump([] { return clients() == 0; }));

    // A peer that connects and never reads.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    // The leading :: picks the system call; within the fixture, socket is a member.
    const int slow = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(slow, 0);
    int small = 4096;
    // Set before connecting, so the connection starts with the small buffer and messages back up
    // at the sender sooner.
    setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_TRUE(pump([] { return clients() == 1; }));
    CLS_PIPE *pipe = nullptr;
    for (CLS_PIPE *p = gCLSSE->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
        if (CLS_PIPE_GET_USERDATA(p) == 1) pipe = p;
    ASSERT_NE(pipe, nullptr);
    // The video lengths of the messages waiting, oldest first.
    auto waiting = [pipe] {
        // A message may be queued in several parts, and only a part numbered 0 or 1 is counted, so
        // each message counts once. Offset 32 is the ninth header word, the video length.
        std::vector<uint32_t> lengths;
        for (auto *p = static_cast<CLS_PACKET *>(pipe->outQueue); p; p = reinterpret_cast<CLS_PACKET *>(p->links.next))
            if (p->head.partNumber <= 1) lengths.push_back(CORE_GET_BE32(CLS_PAD_DATA(p) + 32));
        return lengths;
    };
    auto sendPair = [&](uint32_t k) {
        send(feed, uint8_t(k), 64);
        send(videoFeed, uint8_t(k), 144000);
        _MST_IDLE_TASKS(0);
    };
    // The socket takes a few megabytes before messages wait, and less video
    // goes while they do: how many pairs fill the queue depends on how fast
    // the network's thread empties it meanwhile. Once 40 wait, more pairs
    // add nothing.
    uint32_t k = 0;
    size_t most = 0;
    for (; k < 5000 && most < 40; k++) {
        sendPair(k);
        most = std::max(most, waiting().size());
    }
    ASSERT_GE(most, 40u) << "the peer reads nothing: messages wait";
    const std::vector<uint32_t> videoLengths = waiting();
    // Twenty more pairs go to a queue that is already full, to show that it stops growing. The
    // lengths were copied before this, so they show the queue as it first filled.
    for (const uint32_t end = k + 20; k < end; k++) {
        sendPair(k);
        most = std::max(most, waiting().size());
    }
    // One above the limit is allowed: a message may still be added when the count stands at the
    // limit.
    EXPECT_LE(most, size_t(TVX_SEND_ANY_UP_TO) + 1);
    // Video went only while fewer than 10 waited, so with 11 or more the
    // last one has none.
    ASSERT_GE(videoLengths.size(), 11u);
    EXPECT_EQ(videoLengths.back(), 0u) << "past 10 waiting, no video";
    EXPECT_LE(std::count(videoLengths.begin(), videoLengths.end(), 144000u), long(TVX_SEND_VIDEO_BELOW));
    close(slow);
}


// Pipes of the memory transport stand for stations elsewhere: one not in
// "TVX Peers" is dropped at once and never counted as a client.
TEST_F(TvxModules, StationsOffThePeersListAreRefused)
{
    const std::string dir = TEST_TEMP_DIR("tvxpeers");
    // Only the pointer is stored, so dir must outlive its use; the option is cleared again before
    // the test returns.
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    const std::string listed = "10.0.0.7\n";
    TEST_WRITE_FILE(dir + "/TVX Peers", std::vector<uint8_t>(listed.begin(), listed.end()));
    // Replaced before the encoder starts, so the pipes its server opens already use the memory
    // transport.
    const CLS_PIPE_TRANSPORT *old = CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, &memlink::kTransport);
    startEncoder(9000);
    describeFeeds();
    ASSERT_NE(gCLSSE, nullptr);
    CLS_PIPE *stations = nullptr;
    CLS_PIPE *serverPipe = gCLSSE->pipes;
    // The two differ only in their last byte, 9 and then 7, and only the one ending in 7 is in the
    // file. The refused one goes first, which shows that it does not keep the next from being
    // admitted.
    for (uint32_t ip : {0x0A000009u, 0x0A000007u}) {
        ASSERT_NE(serverPipe, nullptr);
        CLS_PIPE *c = CLS_PIPE_NEW(&stations, CLS_PIPE_KIND_TCPIP, memlink::recordStatus, 9, 0, 0);
        // Must be set before the join, since the server judges the station as it connects.
        serverPipe->peerIP = ip;
        memlink::join(c, serverPipe);
        serverPipe = reinterpret_cast<CLS_PIPE *>(serverPipe->links.next);
    }
    EXPECT_EQ(clients(), 1u) << "only the listed station";
    EXPECT_EQ(CLS_PIPE_GET_USERDATA(gCLSSE->pipes), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("not allowed"), std::string::npos);
    // Both ends are taken down while the memory transport is still in place; the old one returns
    // only when no pipe made with the other is left.
    finish();
    while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
    while (stations) CLS_PIPE_KILL(stations, &stations);
    CLS_PIPE_SET_TRANSPORT(CLS_PIPE_KIND_TCPIP, old);
    gSHELL_OPTIONS.settingsDir = nullptr;
}

}   // namespace
