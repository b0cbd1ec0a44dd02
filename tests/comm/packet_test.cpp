// Packet framing over the memory link: cutting, bundling, reading with
// resynchronisation, reassembly and delivery, and what a hostile peer's
// headers get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "comm/padstat.h"
#include "platform/ticks.h"
#include "core/types.h"
#include "memlink.h"

using namespace memlink;

namespace {
using Packet = ::memlink::Link;

// Checks packet handling from both ends of the memory link: some tests queue messages with
// CLS_PAD_MAKE and look at what is written, others put handmade bytes straight into a pipe's
// input. Queuing, writing, reading and delivery are separate steps, so a test can stop between
// them and inspect the queues and the held bytes. Delivered messages end up in gDelivered and log
// lines in TEST_FILED_MESSAGES, which empties the log as it returns it, so a call whose result is
// dropped clears earlier lines. The last tests close or kill a pipe from inside its own callbacks.
std::string runPython(const std::string &code)
{
    // The code stands between double quotes in a shell command, so it must hold no double quote,
    // dollar sign or backtick; the caller uses single quotes.
    std::string cmd = "python3 -c \"" + code + "\"";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Two lower-case digits a byte with nothing between them, the form in which Python's hexlify
// prints.
std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The pointers still belong to the queue; they are good until a packet is sent, freed or merged
// away.
std::vector<CLS_PACKET *> packetsOf(CLS_PACKET *queue)
{
    std::vector<CLS_PACKET *> v;
    for (CLS_PACKET *p = queue; p; p = reinterpret_cast<CLS_PACKET *>(p->links.next)) v.push_back(p);
    return v;
}

// Adds to what is already waiting and raises no input status, so nothing is read until the test
// pumps the pipe.
void inject(CLS_PIPE *p, const std::vector<uint8_t> &bytes)
{
    auto &in = endOf(p)->in;
    in.insert(in.end(), bytes.begin(), bytes.end());
}
}  // namespace

TEST_F(Packet, HeaderBytesMatchTheTable)
{
    // Zeroed first, because the comparison at the end covers the whole structure and not just the
    // fields set here.
    CLS_PAD_HEADER h{};
    h.pipe = 0x01020304;
    h.wireLength = 44 + 8148;
    h.magic = CLS_PAD_MAGIC;
    h.type = CP_FOURCC("TEST");
    h.flags = CLS_PAD_F_URGENT | CLS_PAD_F_HUFFMAN;
    h.total = 20000;
    h.length = 8148;
    h.partCount = 3;
    h.partNumber = 2;
    uint8_t wire[44];
    CLS_PAD_HEADER_TO_WIRE(&h, wire);
    // An independent layout of the same header: 8 zero bytes, 4 for the pipe, 2 for the length
    // 8192, 2 zero, 4 each for magic and type, and five numbers of 4, which make 44. The value
    // 0x408 is the urgent and the Huffman flag together.
    const std::string want = runPython(
        "import struct,binascii;print(binascii.hexlify(struct.pack('>8xIHH4s4sIIIII',0x01020304,8192,0,"
        "b'MwAf',b'TEST',0x408,20000,8148,3,2)).decode())");
    // An empty answer is what a machine without Python gives, so it skips the test instead of
    // failing it.
    if (want.empty()) GTEST_SKIP() << "python3 missing";
    EXPECT_EQ(hex(wire, 44), want);
    // Left unset on purpose of the comparison: the reading function has to fill the whole
    // structure for the memcmp to agree.
    CLS_PAD_HEADER back;
    CLS_PAD_HEADER_FROM_WIRE(wire, &back);
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST_F(Packet, TwentyThousandBytesTravelInThreeParts)
{
    const auto msg = pattern(20000);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 20000, CP_FOURCC("DATA"), client->maxPacket, 0));
    const auto parts = packetsOf(CLS_PAD_OUT_QUEUE(client));
    ASSERT_EQ(parts.size(), 3u);
    // A packet of 8192 bytes has room for 8192 - 44 = 8148 of data. Two full parts carry 16296 and
    // leave 3704 for the third; on the wire that one is 3748 long.
    const uint32_t sizes[] = {8148, 8148, 3704};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i]->head.length, sizes[i]);
        EXPECT_EQ(parts[i]->head.partNumber, i + 1);
        EXPECT_EQ(parts[i]->head.partCount, 3u);
        EXPECT_EQ(parts[i]->head.total, 20000u);
    }
    pump();
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].type, uint32_t(CP_FOURCC("DATA")));
    EXPECT_EQ(gDelivered[0].data, msg);
    EXPECT_EQ(endOf(client)->writeSizes, (std::vector<uint32_t>{8192, 8192, 3748}));
    // The sender counts packets, three here, while the receiver's count below is of whole
    // messages, one.
    EXPECT_EQ(client->stats[CLS_STAT_SENT], 3u);
    EXPECT_EQ(server->stats[CLS_STAT_DELIVERED], 1u);
}

TEST_F(Packet, PartsOutOfOrderAreJoinedAndALostPartDropsTheQueue)
{
    const auto msg = pattern(20000, 3);
    for (bool lose : {false, true}) {
        SCOPED_TRACE(lose ? "middle part lost" : "parts 3, 1, 2");
        // Parts are made into a queue of the test's own and unlinked from it, so that they can be
        // handed to the server in a chosen order without going over the link.
        CLS_PACKET *made = nullptr;
        ASSERT_TRUE(CLS_PAD_MAKE(&made, client, msg.data(), 20000, CP_FOURCC("DATA"), 8192, 0));
        auto parts = packetsOf(made);
        for (CLS_PACKET *p : parts) MEM_LLD_UNLINK(p, &made);
        for (int i : {2, 0, 1}) {
            if (lose && i == 1) {
                // The lost part reaches no queue, so it has to be freed here. The others pass to
                // the server with the call below.
                CLS_PAD_FREE(&parts[1]);
                continue;
            }
            // Files the part without delivering; the message is joined by the CLS_PAD_CHECK that
            // follows, once the parts are in.
            _CLS_PROCESS_PIPE_IN_COMPLETE(server, parts[size_t(i)], collect, nullptr, 0);
        }
        gDelivered.clear();
        TEST_FILED_MESSAGES();
        const int32_t delivered = CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(server), server, collect, 0);
        if (lose) {
            EXPECT_FALSE(delivered);
            // The two parts that did arrive are dropped with the lost one, so they cannot get in
            // the way of a later message.
            EXPECT_EQ(CLS_PAD_IN_QUEUE(server), nullptr);
            EXPECT_TRUE(gDelivered.empty());
            EXPECT_NE(TEST_FILED_MESSAGES().find("Missing Packet in PAD"), std::string::npos);
        } else {
            ASSERT_TRUE(delivered);
            ASSERT_EQ(gDelivered.size(), 1u);
            EXPECT_EQ(gDelivered[0].data, msg);
        }
    }
}

TEST_F(Packet, EmptyMessageArrivesAsNull)
{
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, nullptr, 0, CP_FOURCC("NADA"), 8192, 0));
    const uint8_t byte = 1;
    // A block of no bytes is a message too: the same empty one.
    EXPECT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, &byte, 0, CP_FOURCC("NONE"), 8192, 0));
    // Bundling is off in this test, so two messages without data still make two packets.
    EXPECT_EQ(queued(client), 2u);
    pump();
    ASSERT_EQ(gDelivered.size(), 2u);
    EXPECT_EQ(gDelivered[0].type, uint32_t(CP_FOURCC("NADA")));
    // The message sent with a valid pointer and size 0 arrives the same way as the one sent with
    // null: the pointer is not what counts.
    EXPECT_TRUE(gDelivered[0].null);
    EXPECT_EQ(gDelivered[1].type, uint32_t(CP_FOURCC("NONE")));
    EXPECT_TRUE(gDelivered[1].null);
}

TEST_F(Packet, TwoQueuedPollsLeaveOneAtTheHead)
{
    const uint8_t data[10] = {};
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, data, sizeof data, CP_FOURCC("DATA"), 8192, 0));
    ASSERT_TRUE(_CLS_PAD_MAKE_SYNC_PACK(&CLS_PAD_OUT_QUEUE(client), client, 8192, 0, nullptr));
    // The second poll adds no packet: the queue holds one poll, and it stands before the data that
    // was queued earlier.
    ASSERT_TRUE(_CLS_PAD_MAKE_SYNC_PACK(&CLS_PAD_OUT_QUEUE(client), client, 8192, 0, nullptr));
    const auto q = packetsOf(CLS_PAD_OUT_QUEUE(client));
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0]->head.type, CLS_PAD_TYPE_POLL);
    EXPECT_EQ(q[1]->head.type, uint32_t(CP_FOURCC("DATA")));
}

TEST_F(Packet, ReplaceOverwritesTheQueuedStateMessage)
{
    // Decides which queued message a new one replaces; here two messages are the same state if
    // their first bytes agree.
    auto sameKey = [](uint32_t, const void *a, const void *b) -> int32_t {
        return *static_cast<const uint8_t *>(a) == *static_cast<const uint8_t *>(b);
    };
    // The first and the last share key 1 and differ in the rest, so the surviving bytes show which
    // one was kept.
    const uint8_t first[4] = {1, 0, 0, 0}, other[4] = {2, 0, 0, 0}, second[4] = {1, 9, 9, 9};
    for (const uint8_t *m : {first, other, second})
        ASSERT_TRUE(CLS_PAD_MAKE_EXTENDED(&CLS_PAD_OUT_QUEUE(client), client, m, 4, CP_FOURCC("STAT"), 8192, 0, 0, 1, sameKey));
    const auto q = packetsOf(CLS_PAD_OUT_QUEUE(client));
    ASSERT_EQ(q.size(), 2u);
    // The newer content sits in the older message's place. Had it been removed and queued again,
    // key 2 would come first.
    EXPECT_EQ(std::memcmp(CLS_PAD_DATA(q[0]), second, 4), 0);
    EXPECT_EQ(std::memcmp(CLS_PAD_DATA(q[1]), other, 4), 0);
}

TEST_F(Packet, WrongMagicDropsTheWaitingInputAndTheNextPacketReads)
{
    auto bad = wireHeader(CP_FOURCC("DATA"), 0, 10, 10, 1, 1, 0x12345678);
    // 74 bytes wait in the end, the header and 30 more. With the magic wrong the length cannot be
    // relied on, so everything waiting is dropped and not just the header.
    bad.resize(bad.size() + 30, 0xEE);
    inject(server, bad);
    TEST_FILED_MESSAGES();
    pump();
    EXPECT_TRUE(gDelivered.empty());
    EXPECT_TRUE(endOf(server)->in.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("PAD Input error (Missed data)"), std::string::npos);
    // An honest packet written after the drop starts at the beginning of the input and is read
    // normally.
    const auto msg = pattern(100);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 100, CP_FOURCC("DATA"), 8192, 0));
    pump();
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, msg);
}

TEST_F(Packet, BytesArrivingInPiecesMakeOnePacket)
{
    const auto msg = pattern(300);
    auto bytes = wireHeader(CP_FOURCC("DATA"), 0, 300, 300, 1, 1);
    bytes.insert(bytes.end(), msg.begin(), msg.end());
    // The cuts fall inside the header, right after it, inside the data and at the end. The pieces
    // are 20, 24, 156 and 144 bytes, which add up to 344.
    for (size_t cut : {size_t(20), size_t(44), size_t(200), bytes.size()}) {
        static size_t from = 0;
        inject(server, std::vector<uint8_t>(bytes.begin() + long(from), bytes.begin() + long(cut)));
        // Remembers where the next piece starts; the last piece sets it back to 0, so the test can
        // run again in the same process.
        from = cut == bytes.size() ? 0 : cut;
        CLS_PROCESS_PIPE_PACKETS(server, collect, nullptr, 0);
    }
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, msg);
}

TEST_F(Packet, ThreeSmallMessagesGoAsOneBundleInOrder)
{
    client->flags |= CLS_PIPE_F_BUNDLING;
    std::vector<std::vector<uint8_t>> msgs;
    for (uint32_t i = 0; i < 3; i++) {
        // A seed per message keeps the three contents different, so a swap in the bundle would
        // show in the comparison.
        msgs.push_back(pattern(100, i + 1));
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msgs[i].data(), 100, CP_FOURCC("MSG0") + i, 8192, 0));
    }
    pump();
    ASSERT_FALSE(endOf(client)->writeSizes.empty());
    // One outer header of 44 and three members of 44 + 100 each: 476 bytes in a single write.
    EXPECT_EQ(endOf(client)->writeSizes[0], 44u + 3 * 144);
    EXPECT_EQ(endOf(client)->writes, 1u);
    ASSERT_EQ(gDelivered.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(gDelivered[i].type, uint32_t(CP_FOURCC("MSG0") + i));
        EXPECT_EQ(gDelivered[i].data, msgs[i]);
    }
    // The count is one less than the members: the first is the packet itself and the two after it
    // are the ones bundling saved.
    EXPECT_EQ(server->stats[CLS_STAT_RECV_BUNDLED], 2u);
}

TEST_F(Packet, SmallMessagesJoinTheOpenBundleAndKeepTheQueueRules)
{
    client->flags |= CLS_PIPE_F_BUNDLING;
    const uint32_t kState = CP_FOURCC("STAT"), kData = CP_FOURCC("DATA");
    auto sameKey = [](uint32_t, const void *a, const void *b) -> int32_t {
        return *static_cast<const uint8_t *>(a) == *static_cast<const uint8_t *>(b);
    };
    // The last two arguments choose the place: front puts the message before what is queued,
    // replace lets it overwrite one with the same key.
    auto make = [&](uint32_t type, std::vector<uint8_t> m, int32_t front, int32_t replace) {
        ASSERT_TRUE(CLS_PAD_MAKE_EXTENDED(&CLS_PAD_OUT_QUEUE(client), client, m.data(), uint32_t(m.size()), type, 8192,
                                          0, front, replace, replace ? +sameKey : nullptr));
    };
    // One message alone goes as its own packet, not as a bundle of one.
    const auto solo = pattern(100, 9);
    make(kData, solo, 0, 0);
    pump();
    // 44 + 100 bytes: a bundle of one would have cost a second header and made 188.
    ASSERT_EQ(endOf(client)->writeSizes, std::vector<uint32_t>{144u});
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, solo);
    gDelivered.clear();
    endOf(client)->writeSizes.clear();

    const std::vector<uint8_t> a = {1, 0, 0, 0}, b = {2, 0, 0, 0}, a2 = {1, 7, 7, 7}, d = {4, 0, 0, 0};
    const auto e = pattern(300, 3);
    make(kState, a, 0, 0);
    make(kState, b, 0, 0);
    make(kState, a2, 0, 1);   // overwrites a inside the bundle
    make(kState, d, 1, 0);    // ahead of the bundle, on its own
    make(kData, e, 0, 0);     // joins the bundle at the tail
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, nullptr, 0, kData, 8192, 0));   // an empty one too
    // The message sent to the front and the bundle behind it. The replacement added nothing, and
    // the remaining ones joined the bundle.
    EXPECT_EQ(queued(client), 2u);
    const auto q = packetsOf(CLS_PAD_OUT_QUEUE(client));
    // The bundle is second in the queue, and its first member takes 48 bytes: a header of 44 and
    // the 4 of the state message.
    const std::vector<uint8_t> firstMember(CLS_PAD_DATA(q[1]), CLS_PAD_DATA(q[1]) + 48);
    auto expectMember = wireHeader(kState, 0, 4, 4, 1, 1);
    expectMember.insert(expectMember.end(), a2.begin(), a2.end());
    EXPECT_EQ(firstMember, expectMember) << "each message travels with its own header in the bundle";
    // Members are counted one by one: the packet in front and the four in the bundle make 5,
    // although the queue holds two entries.
    EXPECT_EQ(CLS_PAD_QUEUED_PACKETS(CLS_PAD_OUT_QUEUE(client)), 5u);
    EXPECT_EQ(CLS_PAD_QUEUED_MESSAGES(CLS_PAD_OUT_QUEUE(client)), 5u);
    pump();
    // The front message goes alone with 48 bytes. The bundle is its own header, two state messages
    // of 48, the 300-byte message with 344 and the empty one, a bare header of 44: 528 together.
    EXPECT_EQ(endOf(client)->writeSizes, (std::vector<uint32_t>{48u, 44u + 48 + 48 + 344 + 44}));
    std::vector<uint32_t> types;
    for (const auto &m : gDelivered) types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<uint32_t>{kState, kState, kState, kData, kData}));
    ASSERT_EQ(gDelivered.size(), 5u);
    EXPECT_EQ(gDelivered[0].data, d);
    EXPECT_EQ(gDelivered[1].data, a2);
    EXPECT_EQ(gDelivered[2].data, b);
    EXPECT_EQ(gDelivered[3].data, e);
    EXPECT_TRUE(gDelivered[4].null);
    // Four members in the bundle count as three; the packet that went alone adds nothing.
    EXPECT_EQ(client->stats[CLS_STAT_SENT_BUNDLED], 3u);
    EXPECT_EQ(server->stats[CLS_STAT_RECV_BUNDLED], 3u);

    // A message too large for a bundle's room, and a full bundle, start the next packet.
    gDelivered.clear();
    endOf(client)->writeSizes.clear();
    // With its header the large message takes 8148 bytes, as much as a full packet has room for
    // after the bundle's header. Nothing fits beside it, so the small ones before and after it
    // travel in packets of their own.
    const auto big = pattern(8148 - 44, 5), small = pattern(100, 6);
    make(kData, small, 0, 0);
    make(kData, big, 0, 0);
    make(kData, small, 0, 0);
    pump();
    EXPECT_EQ(endOf(client)->writeSizes, (std::vector<uint32_t>{144u, 8148u, 144u}));
    ASSERT_EQ(gDelivered.size(), 3u);
    EXPECT_EQ(gDelivered[1].data, big);
}

TEST_F(Packet, ReceivedBundleDeliversItsMessagesInOrderAroundControlPackets)
{
    const uint32_t kOne = CP_FOURCC("ONE "), kTwo = CP_FOURCC("TWO "), kBig = CP_FOURCC("BIG ");
    // Builds a header with its data, filled with the first letter of the type. The length given is
    // also the number of bytes added, so a member is consistent unless the magic is changed.
    auto member = [](uint32_t type, uint32_t total, uint32_t count, uint32_t number, uint32_t length,
                     uint32_t flags = 0, uint32_t magic = CLS_PAD_MAGIC) {
        auto b = wireHeader(type, flags, total, length, count, number, magic);
        b.resize(b.size() + length, uint8_t(type >> 24));
        return b;
    };
    // Joins the members behind one outer header, whose total and length are both the size of the
    // body.
    auto bundle = [](const std::vector<std::vector<uint8_t>> &members) {
        std::vector<uint8_t> body;
        for (const auto &m : members) body.insert(body.end(), m.begin(), m.end());
        auto b = wireHeader(CLS_PAD_TYPE_BUNDLE, CLS_PAD_F_BUNDLE, uint32_t(body.size()), uint32_t(body.size()), 1, 1);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    TEST_FILED_MESSAGES();
    // A poll request inside is answered at once; the plain messages wait in
    // the bundle, one delivered a check; a member without the magic is passed over.
    inject(server, bundle({member(kOne, 5, 1, 1, 5), member(CLS_PAD_TYPE_POLL, 0, 1, 1, 0, CLS_PAD_F_POLL_REQUEST),
                           member(kTwo, 3, 1, 1, 3, 0, 0x11111111), member(kTwo, 7, 1, 1, 7)}));
    // Reads and files the input but delivers no plain message, which is what lets the test look at
    // the queue before the first check.
    ASSERT_TRUE(CLS_PROCESS_PIPE_IN_PACKETS(server, collect, nullptr, 0));
    EXPECT_EQ(queued(server), 1u) << "the poll's answer is queued";
    EXPECT_EQ(CLS_PAD_QUEUED_PACKETS(CLS_PAD_IN_QUEUE(server)), 2u);
    // The whole body of the bundle is held until its last message is delivered, including the
    // answered poll and the member passed over: 49 + 44 + 47 + 51 = 191 bytes.
    EXPECT_EQ(CLS_PAD_HELD_BYTES(server), 2 * 44u + 5 + 7 + 44 + 44 + 3);
    EXPECT_TRUE(gDelivered.empty());
    // One check hands out one message, so the second needs a call of its own, and the queue is
    // empty after that.
    EXPECT_EQ(CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(server), server, collect, 0), 1);
    EXPECT_EQ(CLS_PAD_QUEUED_PACKETS(CLS_PAD_IN_QUEUE(server)), 1u);
    EXPECT_EQ(CLS_PAD_CHECK(&CLS_PAD_IN_QUEUE(server), server, collect, 0), 1);
    EXPECT_EQ(CLS_PAD_IN_QUEUE(server), nullptr);
    ASSERT_EQ(gDelivered.size(), 2u);
    EXPECT_EQ(gDelivered[0].type, kOne);
    EXPECT_EQ(gDelivered[0].data, std::vector<uint8_t>(5, uint8_t(kOne >> 24)));
    EXPECT_EQ(gDelivered[1].type, kTwo);
    EXPECT_EQ(gDelivered[1].data.size(), 7u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Decapsulation Error"), std::string::npos);
    // Three members had the right magic, the two messages and the poll, and the count is again one
    // less.
    EXPECT_EQ(server->stats[CLS_STAT_RECV_BUNDLED], 2u);

    // A part of a larger message inside: every member is a packet of its
    // own, and the part meets its other part by the rules of reassembly.
    gDelivered.clear();
    // The first half of a 20-byte message and a complete one. The complete one is delivered though
    // the half before it still waits.
    inject(server, bundle({member(kBig, 20, 2, 1, 10), member(kOne, 5, 1, 1, 5)}));
    pump();
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].type, kOne);
    // The other half comes as a plain packet outside a bundle and still completes the message.
    inject(server, member(kBig, 20, 2, 2, 10));
    pump();
    ASSERT_EQ(gDelivered.size(), 2u);
    EXPECT_EQ(gDelivered[1].type, kBig);
    EXPECT_EQ(gDelivered[1].data.size(), 20u);
    EXPECT_EQ(CLS_PAD_HELD_BYTES(server), 0u);
}

TEST_F(Packet, PackedAndEncipheredMessagesComeBackWhole)
{
    struct Case {
        const char *what;
        uint32_t flags;
        uint32_t wireFlag;
    };
    // The packing method is a number inside the pipe's flags: 1 shifted into place is run-length
    // and 2 is Huffman, while enciphering has a flag of its own. The last column is the mark the
    // packet must then carry.
    const Case cases[] = {
        {"run-length", 1u << CLS_PIPE_F_MSG_COMP_SHIFT, CLS_PAD_F_RLE},
        {"huffman", 2u << CLS_PIPE_F_MSG_COMP_SHIFT, CLS_PAD_F_HUFFMAN},
        {"enciphered", CLS_PIPE_F_MSG_CRYPT, CLS_PAD_F_ENCIPHERED},
    };
    std::vector<uint8_t> msg(30000);
    // Runs of 700 equal letters from 'a' to 'e', so both packings make the data smaller.
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t((i / 700) % 5 + 'a');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gDelivered.clear();
        // Clears the method of the previous case first; the values 1 and 2 would otherwise mix
        // into 3.
        client->flags = (client->flags & ~(CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_MSG_CRYPT)) | c.flags;
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), uint32_t(msg.size()), CP_FOURCC("DATA"), 8192, 0));
        // Shows that the packing was applied. Without it, a message sent plain would also come
        // back whole and the test would prove nothing.
        EXPECT_TRUE(CLS_PAD_OUT_QUEUE(client)->head.flags & c.wireFlag);
        pump();
        ASSERT_EQ(gDelivered.size(), 1u);
        EXPECT_EQ(gDelivered[0].data, msg);

        // Small ones travel bundled, each packed or enciphered on its own.
        gDelivered.clear();
        endOf(client)->writeSizes.clear();
        client->flags |= CLS_PIPE_F_BUNDLING;
        std::vector<std::vector<uint8_t>> small;
        for (uint32_t i = 0; i < 3; i++) {
            // Lengths of 100, 101 and 102 bytes, starting 650 apart. The second crosses the change
            // of letter at 700 and the third the one at 1400, so the three differ.
            small.emplace_back(msg.begin() + i * 650, msg.begin() + i * 650 + 100 + i);
            ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, small[i].data(), uint32_t(small[i].size()),
                                     CP_FOURCC("DATA"), 8192, 0));
        }
        pump();
        EXPECT_EQ(endOf(client)->writeSizes.size(), 1u);
        ASSERT_EQ(gDelivered.size(), 3u);
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(gDelivered[i].data, small[i]);
        // The next case sends its large message first and expects bundling to be off for it.
        client->flags &= ~CLS_PIPE_F_BUNDLING;
    }
}

TEST_F(Packet, RunLengthMarkOnPlainBytesDeliversThemAsReceived)
{
    const auto msg = pattern(64);
    // The mark says packed, but the bytes were never packed. Total and length agree at 64, and the
    // data is delivered as it came instead of being lost.
    auto bytes = wireHeader(CP_FOURCC("DATA"), CLS_PAD_F_RLE, 64, 64, 1, 1);
    bytes.insert(bytes.end(), msg.begin(), msg.end());
    inject(server, bytes);
    pump();
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, msg);
}

TEST_F(Packet, HostileHeadersAreRefused)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *report;
        // Set for the cases about size, where the pipe is given up; the others lose the packet and
        // keep the connection.
        bool closes = false;   // more than the pipe may hold: it closes
    };
    // Appends a chosen number of bytes that need not match the header, so a header can claim more
    // than follows it.
    auto withData = [](std::vector<uint8_t> h, uint32_t n) {
        h.resize(h.size() + n, 0x41);
        return h;
    };
    // A bundle whose second member claims more bytes than the bundle holds.
    auto member = withData(wireHeader(CP_FOURCC("DATA"), 0, 10, 10, 1, 1), 10);
    // Claims 500 bytes, of which 20 follow. The outer header is correct, so the error can be found
    // only while the members are taken apart.
    auto liar = wireHeader(CP_FOURCC("DATA"), 0, 500, 500, 1, 1);
    std::vector<uint8_t> inner = member;
    inner.insert(inner.end(), liar.begin(), liar.end());
    inner.resize(inner.size() + 20, 0x42);
    auto bundle = wireHeader(CLS_PAD_TYPE_BUNDLE, CLS_PAD_F_BUNDLE, uint32_t(inner.size()), uint32_t(inner.size()), 1, 1);
    bundle.insert(bundle.end(), inner.begin(), inner.end());
    // A bundle whose honest member is followed by fewer bytes than a header.
    std::vector<uint8_t> cutInner = member;
    // 20 bytes remain after the first member, fewer than the 44 of a header, so there is no second
    // header to read.
    cutInner.resize(cutInner.size() + 20, 0x42);
    auto cut = wireHeader(CLS_PAD_TYPE_BUNDLE, CLS_PAD_F_BUNDLE, uint32_t(cutInner.size()), uint32_t(cutInner.size()), 1, 1);
    cut.insert(cut.end(), cutInner.begin(), cutInner.end());
    // A bundle whose second member numbers itself part 2 of 1.
    std::vector<uint8_t> badInner = member;
    const auto badPart = withData(wireHeader(CP_FOURCC("DATA"), 0, 10, 10, 1, 2), 10);
    badInner.insert(badInner.end(), badPart.begin(), badPart.end());
    auto badNumber = wireHeader(CLS_PAD_TYPE_BUNDLE, CLS_PAD_F_BUNDLE, uint32_t(badInner.size()), uint32_t(badInner.size()), 1, 1);
    badNumber.insert(badNumber.end(), badInner.begin(), badInner.end());
    // Both parts are well formed, but their total of 5000 is above the cap of 1000 set below.
    auto twoParts = withData(wireHeader(CP_FOURCC("DATA"), 0, 5000, 100, 2, 1), 100);
    auto second = withData(wireHeader(CP_FOURCC("DATA"), 0, 5000, 100, 2, 2), 100);
    twoParts.insert(twoParts.end(), second.begin(), second.end());
    // The total of 150 is within the cap, but two parts of 100 bring 200, more than the message
    // said it would have.
    auto overrun = withData(wireHeader(CP_FOURCC("DATA"), 0, 150, 100, 2, 1), 100);
    auto over2 = withData(wireHeader(CP_FOURCC("DATA"), 0, 150, 100, 2, 2), 100);
    overrun.insert(overrun.end(), over2.begin(), over2.end());

    const Case cases[] = {
        {"data length 70000", withData(wireHeader(CP_FOURCC("DATA"), 0, 70000, 70000, 1, 1), 100), "Missed data"},
        {"part above count", withData(wireHeader(CP_FOURCC("DATA"), 0, 10, 10, 2, 3), 10), "Missed data"},
        {"part number 0", withData(wireHeader(CP_FOURCC("DATA"), 0, 10, 10, 1, 0), 10), "Missed data"},
        {"total above the cap", twoParts, "over the cap", true},
        {"parts overrun their total", overrun, "over the cap", true},
        {"bundle member overruns", bundle, "Decapsulation Error"},
        {"bundle cut short", cut, "Decapsulation Error"},
        {"bundle member part 2 of 1", badNumber, "Decapsulation Error"},
    };
    // Small, so that a few hundred bytes are enough to reach it; TearDown sets it back with 0.
    CLS_PAD_SET_MAX_MESSAGE(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gDelivered.clear();
        // Empties the log, so the report looked for below belongs to this case.
        TEST_FILED_MESSAGES();
        inject(server, c.bytes);
        pump();
        const std::string log = TEST_FILED_MESSAGES();
        EXPECT_NE(log.find(c.report), std::string::npos) << log;
        // Only the bundle's honest first member may arrive.
        for (auto &m : gDelivered) EXPECT_EQ(m.data.size(), 10u);
        EXPECT_EQ(CLS_PAD_IN_QUEUE(server), nullptr);
        // A cap case must have closed the pipe and the others must have left it open.
        EXPECT_EQ(CLS_PIPE_IS_OPEN(server), c.closes ? 0 : 1);
        EXPECT_EQ(CLS_PAD_HELD_BYTES(server), 0u);
        // Only the server's end was closed, and joining again opens it for the next message.
        if (c.closes) join(client, server);
        gDelivered.clear();
        // An ordinary message after each case shows that no bytes or parts of the refused packet
        // were left to spoil it.
        const auto msg = pattern(50);
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 50, CP_FOURCC("NEXT"), 8192, 0));
        pump();
        ASSERT_EQ(gDelivered.size(), 1u);
        EXPECT_EQ(gDelivered[0].data, msg);
    }
}

// A peer that starts message after message and finishes none: the pipe
// holds one at a time, the stale parts go; a finished message still comes;
// a message over the pipe's cap closes the pipe. One pump reads a bounded
// amount, so waiting input never piles up unread into the queue.
TEST_F(Packet, OneUnfinishedMessageAtATimeWithinTheCap)
{
    CLS_PAD_SET_MAX_MESSAGE(100000);
    // The data added matches the stated length, but the total may be more than the parts sent ever
    // bring.
    auto part = [](uint32_t type, uint32_t total, uint32_t length, uint32_t count, uint32_t number) {
        auto b = wireHeader(type, 0, total, length, count, number);
        b.resize(b.size() + length, 0x5A);
        return b;
    };
    uint32_t most = 0;
    for (uint32_t i = 0; i < 50; i++) {
        // Type and total change from round to round, so no part continues the one before. Each is
        // the first of two and its second never comes.
        inject(server, part(CP_FOURCC("FLD0") + i % 3, 90000 + i, 60000, 2, 1));
        pump();
        most = std::max(most, CLS_PAD_HELD_BYTES(server));
    }
    // Exactly one part: if the old one stayed while the next was filed, the highest value would be
    // at least 120000.
    EXPECT_EQ(most, 60000u) << "one unfinished message";
    EXPECT_NE(TEST_FILED_MESSAGES().find("unfinished message was dropped"), std::string::npos);
    EXPECT_TRUE(gDelivered.empty());
    const auto msg = pattern(20000, 5);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 20000, CP_FOURCC("DATA"), 8192, 0));
    pump();
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, msg);
    EXPECT_EQ(CLS_PAD_HELD_BYTES(server), 0u) << "the stale part went with the new message";

    // Finished messages of one type and size waiting together are no stale
    // parts, however many of them one read brings.
    gDelivered.clear();
    std::vector<uint8_t> same;
    for (int i = 0; i < 3; i++)
        for (uint32_t n : {1u, 2u}) {
            // One message is 70000 bytes, within the cap, but three make 210000. The pipe stays
            // open, so finished messages waiting for delivery are not counted against the cap for
            // an unfinished one.
            const auto b = part(CP_FOURCC("SAME"), 70000, 35000, 2, n);
            same.insert(same.end(), b.begin(), b.end());
        }
    inject(server, same);
    // Reads without delivering, so the finished messages really wait side by side before the pump
    // takes them.
    CLS_PROCESS_PIPE_IN_PACKETS(server, collect, nullptr, 0);
    pump();
    EXPECT_EQ(gDelivered.size(), 3u);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(server));

    // Forty whole messages waiting at once: one pump takes its budget.
    gDelivered.clear();
    std::vector<uint8_t> many;
    // About 2.4 million bytes of whole messages, far more than one message's cap, all waiting
    // unread.
    for (int i = 0; i < 40; i++) {
        const auto b = part(CP_FOURCC("MANY"), 60000, 60000, 1, 1);
        many.insert(many.end(), b.begin(), b.end());
    }
    inject(server, many);
    CLS_PROCESS_PIPE_IN_PACKETS(server, collect, nullptr, 0);
    // The budget is a limit for starting another packet, so what is held may exceed it by the data
    // of the last one.
    EXPECT_LE(CLS_PAD_HELD_BYTES(server), CLS_PAD_IN_BUDGET + CLS_PAD_MAX_DATA);
    pump();
    EXPECT_EQ(gDelivered.size(), 40u);

    // A pipe allowed less: the first part over its cap closes it.
    server->heldMax = 30000;
    TEST_FILED_MESSAGES();
    // The 20000 bytes that came would fit into 30000; the total of 50000 announced in the header
    // does not, so the pipe is closed at the first part.
    inject(server, part(CP_FOURCC("BIG "), 50000, 20000, 3, 1));
    pump();
    EXPECT_FALSE(CLS_PIPE_IS_OPEN(server));
    EXPECT_EQ(CLS_PAD_HELD_BYTES(server), 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("over the cap; pipe closed"), std::string::npos);
}

// Parts read from the wire are joined however they come: in order (read
// straight into the message), out of order, a part sent twice (the later
// copy counts), a whole message between them; another message's part
// drops the unfinished one, and parts that do not add up to the total are
// a missing part.
TEST_F(Packet, PartsFromTheWireAreJoinedInAnyOrder)
{
    const uint32_t kData = CP_FOURCC("DATA"), kSolo = CP_FOURCC("SOLO"), kOther = CP_FOURCC("OTHR");
    const auto msg = pattern(3000, 7);
    // Cuts 1000-byte parts out of a 3000-byte message. A fill replaces the real bytes to make a
    // differing copy, and a shorter length makes parts that do not reach the total.
    auto part = [&](uint32_t number, uint32_t length = 1000, uint8_t fill = 0) {
        auto b = wireHeader(kData, 0, 3000, length, 3, number);
        // Part numbers start at 1, so part 2 begins at byte 1000.
        const auto from = msg.begin() + (number - 1) * 1000;
        if (fill) b.resize(b.size() + length, fill);
        else b.insert(b.end(), from, from + length);
        return b;
    };
    // Makes a packet of another type; with a count of 1 it is a complete message, with a count of
    // 2 one part of one.
    auto whole = [](uint32_t type, uint32_t total, uint32_t count, uint32_t number, uint32_t length) {
        auto b = wireHeader(type, 0, total, length, count, number);
        b.resize(b.size() + length, uint8_t(type));
        return b;
    };
    // The message to expect when the later copy of part 2 wins: bytes 1000 to 1999 are the fill.
    auto withPart2 = [](std::vector<uint8_t> m, uint8_t fill) {
        std::fill(m.begin() + 1000, m.begin() + 2000, fill);
        return m;
    };
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> wire;
        std::vector<uint32_t> types;   // delivered, in order
        std::vector<uint8_t> data;     // the 'DATA' message delivered
        // Text the log must contain, or null when the case does not look at the log.
        const char *filed;
    };
    const Case cases[] = {
        {"in order", {part(1), part(2), part(3)}, {kData}, msg, nullptr},
        {"out of order", {part(1), part(3), part(2)}, {kData}, msg, nullptr},
        {"part 2 twice", {part(1), part(2, 1000, 0xEE), part(2), part(3)}, {kData}, msg, nullptr},
        {"part 2 twice, later differs", {part(1), part(2), part(2, 1000, 0xEE), part(3)}, {kData},
         withPart2(msg, 0xEE), nullptr},
        {"a whole message between", {part(1), whole(kSolo, 10, 1, 1, 10), part(2), part(3)}, {kSolo, kData}, msg,
         nullptr},
        {"another message's part", {part(1), part(2), whole(kOther, 20, 2, 1, 10), whole(kOther, 20, 2, 2, 10)},
         {kOther}, {}, "unfinished message was dropped"},
        {"parts short of the total", {part(1), part(2), part(3, 900)}, {}, {}, "Missing Packet in PAD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gDelivered.clear();
        TEST_FILED_MESSAGES();
        std::vector<uint8_t> all;
        // The packets go in as one stretch of bytes, so one pump meets them together and has to
        // find their borders itself.
        for (const auto &w : c.wire) all.insert(all.end(), w.begin(), w.end());
        inject(server, all);
        pump();
        std::vector<uint32_t> types;
        for (const auto &m : gDelivered) types.push_back(m.type);
        EXPECT_EQ(types, c.types);
        for (const auto &m : gDelivered)
            if (m.type == kData) EXPECT_TRUE(m.data == c.data);
        if (c.filed) EXPECT_NE(TEST_FILED_MESSAGES().find(c.filed), std::string::npos);
        // Whatever the outcome, no part may stay behind; the next case uses the same type and
        // total and would otherwise be joined with it.
        EXPECT_EQ(CLS_PAD_HELD_BYTES(server), 0u);
        EXPECT_TRUE(CLS_PIPE_IS_OPEN(server));
    }
    // Parts in order, a pump apart: what came is held until the last.
    gDelivered.clear();
    for (uint32_t n = 1; n <= 3; n++) {
        // Before part 1 nothing is held, before part 2 it is 1000 bytes and before part 3 it is
        // 2000. After the last part the message is delivered in the same pump.
        EXPECT_EQ(CLS_PAD_HELD_BYTES(server), (n - 1) * 1000) << "before part " << n;
        EXPECT_TRUE(gDelivered.empty());
        inject(server, part(n));
        pump();
    }
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_TRUE(gDelivered[0].data == msg);
}

TEST_F(Packet, WritesWaitForTheTransportAndRetryAfterAnError)
{
    // Writes now stay pending until the test changes writeDone itself, which makes the in-between
    // states visible.
    endOf(client)->hold = true;
    const auto msg = pattern(100);
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 100, CP_FOURCC("DATA"), 8192, 0));
    // Five attempts give one write, because the packet in flight has to be finished before the
    // next is started.
    for (int i = 0; i < 5; i++) CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    EXPECT_EQ(endOf(client)->writes, 1u);   // one packet in flight
    // A negative value ends the pending state with an error. The sender still has the packet and
    // writes it again, and since hold is still set the second write is pending too.
    endOf(client)->writeDone = -5;          // the write failed: the same packet again
    CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    EXPECT_EQ(endOf(client)->writes, 2u);
    // The second message has not left the queue: the repeated write was the first packet's.
    EXPECT_EQ(queued(client), 1u);
    endOf(client)->hold = false;
    endOf(client)->writeDone = 0;
    pump();
    EXPECT_EQ(gDelivered.size(), 3u);   // the retried one arrived twice
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_OUT_EMPTY));
    EXPECT_TRUE(sawStatus(client, CLS_PIPE_S_PACKET_SENT));
}

TEST_F(Packet, OnePumpWritesWhatTheTransportTakesAtOnceUpToItsBudget)
{
    // 3 MiB in 8148-byte parts: the first pump stops once the budget is
    // spent, and a write left pending stops it at once.
    const auto msg = pattern(3u << 20);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), uint32_t(msg.size()), CP_FOURCC("DATA"),
                             8192, 0));
    // 3145728 bytes in parts of 8148 make 386 full ones and a last one of 600 bytes, 387 packets.
    const uint32_t parts = queued(client);
    CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    const uint32_t first = endOf(client)->writes;
    // The budget divided by the packet size of 8192 and rounded up: the packet that crosses the
    // limit is still written.
    EXPECT_EQ(first, (CLS_PAD_OUT_BUDGET + 8191) / 8192);
    endOf(client)->hold = true;
    CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    // The first of the two calls writes one packet and leaves it pending, so the second call
    // writes nothing.
    EXPECT_EQ(endOf(client)->writes, first + 1);
    endOf(client)->hold = false;
    endOf(client)->writeDone = 0;
    pump();
    // As many writes as packets: stopping at the budget or at a pending write neither repeats nor
    // skips one.
    EXPECT_EQ(endOf(client)->writes, parts);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].data, msg);
}

TEST_F(Packet, ClosingFreesEveryQueue)
{
    const auto msg = pattern(20000);
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, msg.data(), 20000, CP_FOURCC("DATA"), 8192, 0));
    CLS_PROCESS_PIPE_OUT_PACKETS(client, nullptr, nullptr, 0);
    // Reading alone files the parts without delivering them, so there is something in the queue
    // for the close to free.
    CLS_PROCESS_PIPE_IN_PACKETS(server, collect, nullptr, 0);
    ASSERT_NE(CLS_PAD_IN_QUEUE(server), nullptr);
    CLS_PIPE_CLOSE(client);
    CLS_PIPE_CLOSE(server);
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(client), nullptr);
    // The packet taken off the queue for writing is kept apart from it, so it has to be freed as
    // well.
    EXPECT_EQ(CLS_PAD_CURRENT(client), nullptr);
    EXPECT_EQ(CLS_PAD_IN_QUEUE(server), nullptr);
}

// A peer sending nothing but bad headers gets a bounded number of log
// lines; another pipe's lines are not held back by it.
TEST_F(Packet, ErrorLinesAreRateLimitedPerPipe)
{
    // Counts occurrences that do not overlap, going on behind the last one found.
    auto count = [](const std::string &log, const std::string &what) {
        size_t n = 0;
        for (size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size()) n++;
        return n;
    };
    // Part number 0 is not a valid one, so a header without data is enough to get one error line.
    const auto bad = wireHeader(CP_FOURCC("DATA"), 0, 10, 10, 1, 0);
    TEST_FILED_MESSAGES();
    // Ten errors more than a pipe may log in one period.
    for (uint32_t i = 0; i < CLS_PIPE_REPORT_LINES + 10; i++) {
        inject(server, bad);
        pump();
    }
    inject(client, bad);
    pump();
    std::string log = TEST_FILED_MESSAGES();
    // The server's share is used up, and the extra one is the client's: the limit is kept for each
    // pipe.
    EXPECT_EQ(count(log, "Missed data"), CLS_PIPE_REPORT_LINES + 1u) << log;
    // The note about omitted lines is not written during the period, but with the first error
    // after it.
    EXPECT_EQ(log.find("left out"), std::string::npos);

    // Moves the platform's clock, by which the limit is measured, and not the link's own gNow.
    PLAT_CLOCK_ADVANCE(CLS_PIPE_REPORT_SECONDS);   // a new period says what the last one left out
    inject(server, bad);
    pump();
    log = TEST_FILED_MESSAGES();
    EXPECT_EQ(count(log, "Missed data"), 1u) << log;
    EXPECT_NE(log.find("Pipe error lines left out - 10 in the last 60 s"), std::string::npos) << log;
}

// A data procedure that closes or kills its own pipe at one message: it
// gets nothing after that message, the rest of what the pipe held goes with
// the pipe, and the pump comes back without touching what was freed.
namespace {
const uint32_t kStop = CP_FOURCC("STOP");
// Points at the fixture's list head, which killing a pipe needs for unlinking it. Set it again
// after SetUp before a callback may kill.
CLS_PIPE **sOwnList;
bool sKillAtStop, sStopped;
// Records the message first, then closes or kills the pipe it came on. After the kill the pipe is
// freed, so nothing may follow that uses it.
void stopAtStop(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    collect(0, type, data, size, pipe);
    // Acts once; a second stop message would otherwise close or kill again.
    if (type != kStop || sStopped) return;
    sStopped = true;
    if (sKillAtStop) CLS_PIPE_KILL(pipe, sOwnList);
    else CLS_PIPE_CLOSE(pipe);
}
}  // namespace

TEST_F(Packet, DataProcedureClosingOrKillingItsOwnPipeGetsNothingMore)
{
    const uint32_t kMsg = CP_FOURCC("MSG0");
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> sent;   // type, size
        // How many messages may arrive, the stop message included: 1 when it comes first and 3
        // when it ends the bundle.
        size_t delivered;                                  // up to the stop
    };
    const Case cases[] = {
        {"first of a bundle", {{kStop, 100}, {kMsg, 100}, {kMsg + 1, 100}}, 1},
        {"last of a bundle", {{kMsg, 100}, {kMsg + 1, 100}, {kStop, 100}}, 3},
        {"a message in parts, another behind it", {{kStop, 20000}, {kMsg, 20000}}, 1},
        {"a single packet, more behind it", {{kStop, 3000}, {kMsg, 3000}, {kMsg + 1, 3000}}, 1},
    };
    for (const Case &c : cases)
        for (const bool kill : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (kill ? ", killed" : ", closed"));
            // Builds new pipes for the case, as the one before left the client closed or freed.
            // The runner's own SetUp and TearDown still fit around this, because the pair is
            // called here in reverse order.
            TearDown();
            SetUp();
            sOwnList = &list;
            sKillAtStop = kill;
            sStopped = false;
            server->flags |= CLS_PIPE_F_BUNDLING;
            for (const auto &[type, size] : c.sent) {
                // The type serves as the seed, so messages of the same size differ.
                const auto bytes = pattern(size, type);
                ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(server), server, bytes.data(), size, type, 8192, 0));
            }
            // Everything is in the client's input before it is pumped.
            for (int i = 0; i < 50 && (CLS_PAD_OUT_QUEUE(server) || CLS_PAD_CURRENT(server)); i++)
                CLS_PROCESS_PIPE_OUT_PACKETS(server, nullptr, nullptr, 0);
            // Stops as soon as the callback has acted, because after a kill the client's pointer
            // must not be pumped again.
            for (int i = 0; i < 20 && !sStopped; i++) CLS_PROCESS_PIPE_PACKETS(client, stopAtStop, nullptr, 0);
            ASSERT_TRUE(sStopped);
            if (kill) {
                // The list now starts with the server and ends there, so the client was unlinked
                // before it was freed.
                EXPECT_EQ(list, server);   // the client's pipe is gone from its list
                EXPECT_EQ(server->links.next, nullptr);
                // The pipe is gone; the pointer is cleared so that it cannot be used by mistake.
                // TearDown goes by the list and does not need it.
                client = nullptr;
            } else {
                EXPECT_FALSE(CLS_PIPE_IS_OPEN(client));
                EXPECT_EQ(CLS_PAD_IN_QUEUE(client), nullptr);
                // Further pumps on the closed pipe must deliver nothing; the count below would
                // show a message that was left behind.
                for (int i = 0; i < 5; i++) CLS_PROCESS_PIPE_PACKETS(client, stopAtStop, nullptr, 0);
            }
            ASSERT_EQ(gDelivered.size(), c.delivered);
            EXPECT_EQ(gDelivered.back().type, kStop);
        }
}

// A status procedure that kills its own pipe from inside the pipe's code:
// the code that reported comes back without touching the freed pipe.
namespace {
// The status code at which killOnStatus acts, set for each case after the new pipes are made.
uint16_t sKillOn;
bool sKilled;
// Kills the pipe at the first report of the chosen code. The flag is set before the kill, because
// killing can itself report a status and come back here.
void killOnStatus(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    if (code != sKillOn || sKilled) return;
    sKilled = true;
    CLS_PIPE_KILL(pipe, sOwnList);
}
}  // namespace

TEST_F(Packet, StatusProcedureKillingItsOwnPipeIsSafeWherePipeCodeReports)
{
    const auto msg = pattern(100);
    struct Case {
        uint16_t code;
        // Gets the pipes as arguments, since the cases are written down before SetUp makes the
        // ones they will run on.
        std::function<void(CLS_PIPE *client, CLS_PIPE *server)> start;
    };
    // Just queues a message; the writing, and with it the three codes of sending, happens in the
    // pumps below.
    auto sendOne = [&](CLS_PIPE *c, CLS_PIPE *) {
        ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(c), c, msg.data(), 100, CP_FOURCC("DATA"), 8192, 0));
    };
    const Case cases[] = {
        {CLS_PIPE_S_OUT_EMPTY, sendOne},
        {CLS_PIPE_S_PACKET_WRITING, sendOne},
        {CLS_PIPE_S_PACKET_SENT, sendOne},
        {CLS_PIPE_S_PEER_CONFIG,
         [](CLS_PIPE *, CLS_PIPE *s) {
             // The server queues its configuration and writes it out, so the report comes when the
             // client reads it in its own pump.
             ASSERT_TRUE(CLS_PAD_QUEUE_CONFIG(s, 0, 0, 0, 0, 30, 0));
             for (int i = 0; i < 5; i++) CLS_PROCESS_PIPE_OUT_PACKETS(s, nullptr, nullptr, 0);
         }},
        {CLS_PIPE_S_CLOSED, [](CLS_PIPE *c, CLS_PIPE *) { tClose(c); }},   // the transport lost it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        sOwnList = &list;
        sKillOn = c.code;
        sKilled = false;
        // Replaces recordStatus after SetUp has opened the pipes, so the statuses of the opening
        // cannot trigger the kill.
        client->status = killOnStatus;
        c.start(client, server);
        // For the closing case the kill has already happened inside start, and the loop must not
        // touch the freed client; sKilled is tested before the first pump for that.
        for (int i = 0; i < 10 && !sKilled; i++) CLS_PROCESS_PIPE_PACKETS(client, collect, nullptr, 0);
        ASSERT_TRUE(sKilled);
        // The server is the remaining pipe, so the client left the list before its memory was
        // given back.
        EXPECT_EQ(list, server);
        client = nullptr;
    }
}
