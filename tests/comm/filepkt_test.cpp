// Files in packets over the memory link: the packets a transfer makes, the
// owner's file procedure on both sides, refusals, and what a close or a
// hostile name leaves on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "comm/filepkt.h"
#include "core/files.h"
#include "core/types.h"
#include "memlink.h"

using namespace memlink;
namespace fs = std::filesystem;

namespace {
const uint32_t kFile = CP_FOURCC("FILE"), kNote = CP_FOURCC("NOTE");

struct Heard {
    uint16_t code;
    std::string name;
    uint32_t announced;
    std::vector<uint8_t> extra;
};
// What the receiving side heard, in order, then what the sending side heard:
// a pump writes a whole small file at once, so the two sides' turns do not
// interleave in any one order.
std::vector<Heard> sHeard, sSenderHeard;
uint32_t sAccept = 1, sKeep = 1;
CLS_PIPE *sSender;

uint32_t fileProc(uintptr_t, uint16_t code, CP_FSSPEC *spec, uint32_t, uint32_t announced, CLS_PIPE *pipe,
                  uint32_t extraLength, const void *extra)
{
    const auto *e = static_cast<const uint8_t *>(extra);
    (pipe == sSender ? sSenderHeard : sHeard)
        .push_back({code, std::string(reinterpret_cast<const char *>(spec->name + 1), spec->name[0]), announced,
                    e ? std::vector<uint8_t>(e, e + extraLength) : std::vector<uint8_t>()});
    if (code == CLS_FILE_ARRIVING) return sAccept;
    if (code == CLS_FILE_RECEIVED) return sKeep;
    return 0;
}

std::vector<uint16_t> codes()
{
    std::vector<uint16_t> v;
    for (auto &h : sHeard) v.push_back(h.code);
    for (auto &h : sSenderHeard) v.push_back(h.code);
    return v;
}

struct FilePackets : Link {
    void SetUp() override
    {
        Link::SetUp();
        sHeard.clear();
        sSenderHeard.clear();
        sSender = client;
        sAccept = sKeep = 1;
        dir = TEST_TEMP_DIR("comm-filepkt");
        fs::create_directories(dir + "/out");
        CLS_PAD_SET_RECEIVE_FOLDER((dir + "/in").c_str());
    }
    void TearDown() override
    {
        Link::TearDown();
        CLS_PAD_SET_RECEIVE_FOLDER(nullptr);
        fs::remove_all(dir);
    }
    CP_FSSPEC source(const char *name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = dir + "/out/" + name;
        TEST_WRITE_FILE(path, bytes);
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 0), 0);
        return s;
    }
    // Pumps both ends; the client side sends, the server side receives.
    void run(int turns = 400)
    {
        for (int i = 0; i < turns; i++) {
            const int32_t a = CLS_PROCESS_PIPE_PACKETS(client, collect, fileProc, 0);
            const int32_t b = CLS_PROCESS_PIPE_PACKETS(server, collect, fileProc, 0);
            if (!a && !b) return;
        }
    }
    std::vector<std::string> received()
    {
        std::vector<std::string> v;
        if (fs::exists(dir + "/in"))
            for (auto &e : fs::directory_iterator(dir + "/in")) v.push_back(e.path().filename().string());
        return v;
    }
    // Keeps the header of every packet the client writes.
    void watchWrites()
    {
        endOf(client)->afterWrite = [this] {
            const auto &in = endOf(server)->in;
            const uint32_t n = endOf(client)->writeSizes.back();
            CLS_PAD_HEADER h;
            CLS_PAD_HEADER_FROM_WIRE(&in[in.size() - n], &h);
            written.push_back(h);
        };
    }
    std::vector<CLS_PAD_HEADER> written;
    std::string dir;
};
}  // namespace

TEST_F(FilePackets, TenThousandBytesTravelAsStartAndTwoPieces)
{
    const auto bytes = pattern(10000);
    CP_FSSPEC spec = source("clip.mov", bytes);
    const uint8_t extra[5] = {1, 2, 3, 4, 5};
    watchWrites();
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, extra, sizeof extra));
    run();

    ASSERT_EQ(written.size(), 3u);
    const uint32_t lengths[3] = {320 + 5, 8148, 1852};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i].type, kFile);
        EXPECT_EQ(written[i].flags, uint32_t(CLS_PAD_F_FILE));
        EXPECT_EQ(written[i].partCount, 3u);
        EXPECT_EQ(written[i].partNumber, i + 1);
        EXPECT_EQ(written[i].total, 325u);
        EXPECT_EQ(written[i].length, lengths[i]);
    }
    const std::vector<uint16_t> want = {CLS_FILE_ARRIVING, CLS_FILE_RECEIVED, CLS_FILE_SENT};
    EXPECT_EQ(codes(), want);
    EXPECT_EQ(sHeard[0].name, "clip.mov");
    EXPECT_EQ(sHeard[0].announced, 5u);
    EXPECT_EQ(sHeard[0].extra, std::vector<uint8_t>(extra, extra + 5));
    EXPECT_EQ(sHeard[1].extra, sHeard[0].extra);
    EXPECT_EQ(TEST_READ_FILE(dir + "/in/clip.mov"), bytes);
    EXPECT_EQ(received(), std::vector<std::string>{"clip.mov"});   // no temporary left behind
    EXPECT_EQ(CLS_PAD_FILE_SENDING(client), 0);
}

TEST_F(FilePackets, PackedAndEncipheredPiecesArriveWhole)
{
    // Run-length packing with enciphering, then Huffman, on repetitive bytes.
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        sHeard.clear();
        sSenderHeard.clear();
        client->flags |= (mode << CLS_PIPE_F_FILE_COMP_SHIFT) | CLS_PIPE_F_FILE_CRYPT;
        std::vector<uint8_t> bytes(30000, 'a');
        for (size_t i = 0; i < bytes.size(); i += 97) bytes[i] = uint8_t(i);
        const std::string name = "packed" + std::to_string(mode);
        CP_FSSPEC spec = source(name.c_str(), bytes);
        ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
        run();
        EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING, CLS_FILE_RECEIVED, CLS_FILE_SENT}));
        EXPECT_EQ(TEST_READ_FILE(dir + "/in/" + name), bytes);
        client->flags &= ~(CLS_PIPE_F_FILE_COMP_MASK | CLS_PIPE_F_FILE_CRYPT);
    }
}

TEST_F(FilePackets, EmptyFileIsOnePacket)
{
    CP_FSSPEC spec = source("empty", {});
    watchWrites();
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
    run();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].partCount, 1u);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING, CLS_FILE_RECEIVED, CLS_FILE_SENT}));
    EXPECT_TRUE(fs::exists(dir + "/in/empty"));
    EXPECT_EQ(fs::file_size(dir + "/in/empty"), 0u);
}

TEST_F(FilePackets, RefusedOrUnwantedFilesLeaveNothing)
{
    // Answer 0 to 8: nothing written and no 9.
    sAccept = 0;
    CP_FSSPEC spec = source("refused", pattern(20000));
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
    run();
    EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING, CLS_FILE_SENT}));
    EXPECT_TRUE(received().empty());
    // Answer 0 to 9: the complete file is deleted.
    sAccept = 1;
    sKeep = 0;
    sHeard.clear();
    sSenderHeard.clear();
    spec = source("unwanted", pattern(20000));
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
    run();
    EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING, CLS_FILE_RECEIVED, CLS_FILE_SENT}));
    EXPECT_TRUE(received().empty());
}

TEST_F(FilePackets, ClosingMidReceiveDeletesThePartialFile)
{
    CP_FSSPEC spec = source("big", pattern(50000));
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
    endOf(client)->hold = true;   // one packet a pump
    for (int i = 0; i < 3; i++) {   // the start and two pieces
        endOf(client)->writeDone = 0;
        CLS_PROCESS_PIPE_PACKETS(client, collect, fileProc, 0);
        CLS_PROCESS_PIPE_PACKETS(server, collect, fileProc, 0);
    }
    ASSERT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING}));
    ASSERT_EQ(received().size(), 1u);   // the temporary file
    CLS_PIPE_CLOSE(server);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING}));
}

TEST_F(FilePackets, MessageQueuedDuringASendGoesFirst)
{
    watchWrites();
    CP_FSSPEC spec = source("long", pattern(40000));
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
    endOf(client)->hold = true;   // one packet a pump
    CLS_PROCESS_PIPE_PACKETS(client, collect, fileProc, 0);   // the start packet
    endOf(client)->writeDone = 0;
    CLS_PROCESS_PIPE_PACKETS(client, collect, fileProc, 0);   // the first piece
    const uint8_t note[3] = {7, 7, 7};
    ASSERT_TRUE(CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(client), client, note, 3, kNote, client->maxPacket, 0));
    endOf(client)->hold = false;
    endOf(client)->writeDone = 0;
    run();
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0].partNumber, 1u);
    EXPECT_EQ(written[1].partNumber, 2u);
    EXPECT_EQ(written[2].type, kNote);   // before the next file piece
    EXPECT_EQ(written[3].partNumber, 3u);
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].type, kNote);
    EXPECT_EQ(TEST_READ_FILE(dir + "/in/long"), pattern(40000));
}

TEST_F(FilePackets, PeerNamesStayInsideTheReceiveFolder)
{
    // A start packet made by hand, as a hostile peer would send it.
    struct Case {
        const char *name;
        bool lands;
    };
    const Case cases[] = {{"../x", false}, {"/etc/x", false}, {"..", false}, {".", false}, {"", false},
                          {"ok name", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sHeard.clear();
        CLS_FILE_DESC d{};
        d.name[0] = uint8_t(std::strlen(c.name));
        std::memcpy(d.name + 1, c.name, d.name[0]);
        CLS_FILE_DESC_SWIXEL(&d);
        CLS_PACKET *p = CLS_PAD_NEW(client, kFile, CLS_PAD_F_FILE, sizeof d);
        ASSERT_NE(p, nullptr);
        std::memcpy(CLS_PAD_DATA(p), &d, sizeof d);
        // Written as it stands (queued, the file layer would take it as a request).
        CLS_PAD_CURRENT(client) = p;
        run();
        EXPECT_EQ(!sHeard.empty(), c.lands);
        EXPECT_FALSE(fs::exists(dir + "/x"));
    }
    EXPECT_EQ(received(), std::vector<std::string>{"ok name"});
}

TEST_F(FilePackets, BytesBeyondTheAnnouncedLengthEndTheReceive)
{
    CLS_FILE_DESC d{};
    d.dataLength = 10;
    d.name[0] = 4;
    std::memcpy(d.name + 1, "over", 4);
    CLS_FILE_DESC_SWIXEL(&d);
    auto bytes = wireHeader(kFile, CLS_PAD_F_FILE, 320, 320, 2, 1);
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&d), reinterpret_cast<uint8_t *>(&d) + sizeof d);
    const auto piece = pattern(20);
    auto second = wireHeader(kFile, CLS_PAD_F_FILE, 320, 20, 2, 2);
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    auto &in = endOf(server)->in;
    in.insert(in.end(), bytes.begin(), bytes.end());
    CLS_PROCESS_PIPE_IN_PACKETS(server, collect, fileProc, 0);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_ARRIVING}));   // never 9
    EXPECT_TRUE(received().empty());
}

TEST_F(FilePackets, SenderHearsElevenWhenTheFileIsGone)
{
    CP_FSSPEC spec = source("gone", pattern(100));
    ASSERT_TRUE(CLS_PAD_SEND_FILE(client, &spec, kFile, nullptr, 0));
    fs::remove(dir + "/out/gone");
    run();
    EXPECT_EQ(codes(), (std::vector<uint16_t>{CLS_FILE_SEND_FAILED}));
    EXPECT_EQ(CLS_PAD_FILE_SENDING(client), 0);
    EXPECT_EQ(CLS_PAD_OUT_QUEUE(client), nullptr);
}
