/*
 * mpeg_test.cpp -- MPEG streams through media file access on a system
 * stream ffmpeg makes (the description's read before the open is
 * reported, sample reads and writes), and the demultiplexer's pack-header
 * and system-header parsers and bit reader on headers built bit by bit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_world.h"
#include "core/types.h"
#include "media/dff.h"
#include "media/media_tools.h"
#include "media/mpeg.h"
#include "support/support.h"

namespace {

// What the callback saw, in order. codes and readBytes grow with each event, while lastRead holds
// the bytes of the latest read only.
struct MpegEvents {
    std::vector<uint32_t> codes;
    std::vector<uint64_t> readBytes;
    std::vector<uint8_t> lastRead;
};

// The refcon is the address of the test's MpegEvents, which must therefore outlive the file,
// including a close that finishes later.
int32_t mpegRecord(DFF_FILE *, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t, int32_t, uintptr_t,
                   uintptr_t refcon)
{
    auto *r = reinterpret_cast<MpegEvents *>(refcon);
    r->codes.push_back(event);
    if (event == DFF_EV_READ) {
        // The byte count arrives in two halves, b the high 32 bits and c the low 32. A read of no
        // bytes still counts as an event and leaves lastRead empty.
        const uint64_t n = (uint64_t(b) << 32) | c;
        r->readBytes.push_back(n);
        const auto *p = reinterpret_cast<const uint8_t *>(a);
        // Copied, so the test can compare the bytes after the callback has returned.
        r->lastRead.assign(p, p + n);
    }
    return 1;
}

// Bits appended most significant first; bytes() pads the last byte with 0.
struct BitWriter {
    std::vector<uint8_t> out;
    uint32_t used = 0;   // bits in the last byte
    // Takes the low bits of value, at most 32, and returns itself for chaining. On an empty writer
    // put(3, 5) gives the single byte 0xA0.
    BitWriter &put(uint32_t bits, uint32_t value)
    {
        for (uint32_t i = bits; i-- > 0;) {
            // used runs on across bytes, and its remainder by 8 is the place in the current one. A
            // remainder of 0 means the next bit needs a new byte.
            if (used % 8 == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= uint8_t(0x80 >> (used % 8));
            used++;
        }
        return *this;
    }
    // A start code is the bytes 00 00 01 followed by the id.
    BitWriter &startCode(uint8_t id) { return put(24, 1).put(8, id); }
};

// An MPEG-1 pack header; `badMarker` clears the marker bit with that index (0-5).
std::vector<uint8_t> pack1(uint64_t scr, uint32_t mux, int badMarker = -1)
{
    auto m = [&](int i) { return uint32_t(i == badMarker ? 0 : 1); };
    BitWriter w;
    // The 33-bit clock is split 3, 15 and 15, each part closed by a marker bit. Markers 3 and 4
    // enclose the 22-bit mux rate. With the start code that makes 96 bits, the 12 bytes the tests
    // pass as the size.
    w.startCode(0xBA).put(4, 0x2).put(3, uint32_t(scr >> 30) & 7).put(1, m(0)).put(15, uint32_t(scr >> 15) & 0x7FFF);
    w.put(1, m(1)).put(15, uint32_t(scr) & 0x7FFF).put(1, m(2)).put(1, m(3)).put(22, mux).put(1, m(4));
    return w.out;
}

struct Mpeg : EngineWorld {
    std::string dir;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();   // deferred callbacks: the program starts this layer at start-up
        dir = TEST_TEMP_DIR("mpeg");
    }
    // Runs the world once before every check, so callbacks that are deferred get a chance to
    // arrive. Gives false if the condition is not met within the limit.
    static bool pump(const std::function<bool()> &done)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                run(1);
                return done();
            },
            20);
    }
};

TEST_F(Mpeg, SystemStreamIsReadOnceBeforeTheOpenAndBySamples)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "no ffmpeg";
    const std::string path = dir + "/clip.mpg";
    ASSERT_EQ(MEDIA_TOOL({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4",
                          "-c:v", "mpeg1video", "-b:v", "1M", "-f", "mpeg", path})
                  .status,
              0);
    const std::vector<uint8_t> file = TEST_READ_FILE(path);
    // Four seconds at about 1 Mbit/s come to some 500000 bytes. The floor ensures the offsets read
    // below lie well inside the file.
    ASSERT_GT(file.size(), 100000u);
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(path, &spec));

    MpegEvents r;
    DFF_FILE *f = DFF_OPEN(&spec, 0, mpegRecord, reinterpret_cast<uintptr_t>(&r));
    ASSERT_NE(f, nullptr);
    // The emptiness check comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(pump([&] { return !r.codes.empty() && r.codes.back() == DFF_EV_OPEN; }));
    // The exact list shows that the single read for the description is reported before the open
    // is.
    EXPECT_EQ(r.codes, (std::vector<uint32_t>{DFF_EV_MADE, DFF_EV_MADE, DFF_EV_READ, DFF_EV_OPEN}));
    EXPECT_EQ(r.readBytes, std::vector<uint64_t>{DFF_MPEG_DESCRIBE_BYTES});
    EXPECT_TRUE(std::equal(r.lastRead.begin(), r.lastRead.end(), file.begin()));
    EXPECT_EQ(f->desc.baseKind, CP_FOURCC("muxd"));
    // Its first bytes are a pack header the parser takes.
    MPEG_PARSE_STATE s{};
    ASSERT_EQ(file[3], 0xBA);
    EXPECT_EQ(_MPEG_PARSE_PES_HEADER(&s, file.data(), 12), 1);
    EXPECT_EQ(s.streamFlags, uint32_t(MPEG_SF_MPEG1));
    EXPECT_GT(s.muxRate, 0u);

    // Samples: none before a sample size is set, then by the description's size.
    ASSERT_EQ(DFF_READ_SAMPLES(f, 0, 3, 0, 1, 0, 0, 0, 0), 1);
    ASSERT_TRUE(pump([&] { return r.readBytes.size() == 2; }));
    EXPECT_EQ(r.readBytes[1], 0u);
    // The description is copied, changed and set as a whole, so the fields found at open are kept.
    DATA_DESCRIPTION d = f->desc;
    d.sampleSize = 2048;
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
    ASSERT_EQ(DFF_READ_SAMPLES(f, 0, 3, 0, 2, 0, 0, 0, 0), 1);
    ASSERT_TRUE(pump([&] { return r.readBytes.size() == 3; }));
    // Two samples from sample 3 at 2048 bytes each are bytes 6144 to 10240.
    EXPECT_EQ(r.lastRead, std::vector<uint8_t>(file.begin() + 3 * 2048, file.begin() + 5 * 2048));
    EXPECT_EQ(DFF_CLOSE(&f, 0), 1);
    // This close finishes later, so the test waits for its event while r is still alive to record
    // it.
    ASSERT_TRUE(pump([&] { return r.codes.back() == DFF_EV_CLOSED; }));

    // The description through DFF_DESCRIBE carries only the base kind.
    DATA_DESCRIPTION described{};
    EXPECT_EQ(DFF_DESCRIBE(&spec, 0, &described), 0);
    EXPECT_EQ(described.baseKind, CP_FOURCC("muxd"));
    run(5);
}

TEST_F(Mpeg, WritesGoToTheWritePositionBySize)
{
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/out.mpg", &spec));
    MpegEvents r;
    // Opened synchronously, so the file can be used at once with no pump.
    DFF_FILE *f = DFF_NEW(&spec, CP_FOURCC("mpg "), DFF_OPEN_F_SYNC, mpegRecord, reinterpret_cast<uintptr_t>(&r));
    ASSERT_NE(f, nullptr);
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    d.sampleSize = 4;
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A byte count of 3 overrides the sample size, so bytes 1 to 3 land at 0 and the write
    // position becomes 3.
    ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, 0, 1, data, 3, nullptr, nullptr), 1);   // by byte count
    // With a byte count of 0 the length is count times sample size, 4 bytes. They go to the write
    // position, 3, and not to 1 * 4 as the sample number would suggest, so the file ends at 7 with
    // no hole.
    ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, 1, 1, data + 3, 0, nullptr, nullptr), 1);   // one sample of 4
    EXPECT_EQ(f->desc.sampleCount, 2u);
    EXPECT_EQ(f->writePos, 7u);
    EXPECT_EQ(f->started, 1);   // the second write started past 0
    // A synchronous close has already reported DFF_EV_CLOSED on return, and the file can be read
    // back straight away.
    ASSERT_EQ(DFF_CLOSE(&f, DFF_CLOSE_F_SYNC), 1);
    EXPECT_EQ(r.codes.back(), DFF_EV_CLOSED);
    EXPECT_EQ(TEST_READ_FILE(dir + "/out.mpg"), std::vector<uint8_t>(data, data + 7));
}

TEST_F(Mpeg, PackHeaders)
{
    // The mux rate is stored in units of 50, so 1000 reads as 50000. The clock keeps its low 32
    // bits: 0x123456789 comes back as 0x23456789. A wrong size files a message but fails only when
    // the header is cut short; an unknown kind returns 1 with no flags.
    const struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t size;
        int32_t result;
        uint32_t flags;
        uint32_t muxRate;
        uint64_t scr;
        bool sizeMessage;
    } cases[] = {
        {"mpeg-1", pack1(0x123456789ull, 0x2ABCDE), 12, 1, MPEG_SF_MPEG1, 0x2ABCDE * 50, 0x23456789, false},
        {"mpeg-1 said to be 14 bytes", [] { auto b = pack1(90000, 1000); b.resize(14); return b; }(), 14, 1,
         MPEG_SF_MPEG1, 50000, 90000, true},
        {"marker 3 clear", pack1(90000, 1000, 3), 12, 0, 0, 0, 0, false},
        {"last marker clear", pack1(90000, 1000, 4), 12, 0, 0, 0, 0, false},
        {"cut short", [] { auto b = pack1(90000, 1000); b.resize(8); return b; }(), 8, 0, 0, 0, 0, true},
        // '01' and the SCR's top bits: MPEG-2 whatever those bits are.
        {"mpeg-2", BitWriter().startCode(0xBA).put(2, 1).put(3, 0).put(27, 0).out, 8, 1, MPEG_SF_MPEG2, 0, 0, false},
        {"mpeg-2 high scr", BitWriter().startCode(0xBA).put(2, 1).put(3, 7).put(27, 0).out, 8, 1, MPEG_SF_MPEG2, 0,
         0, false},
        {"other", BitWriter().startCode(0xBA).put(4, 0xF).put(28, 0).out, 8, 1, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case filed, so the search at the end of the loop sees this
        // case's messages only.
        TEST_FILED_MESSAGES();
        MPEG_PARSE_STATE s{};
        EXPECT_EQ(_MPEG_PARSE_PES_HEADER(&s, c.bytes.data(), c.size), c.result);
        EXPECT_EQ(s.streamFlags, c.flags);
        EXPECT_EQ(s.muxRate, c.muxRate);
        EXPECT_EQ(s.scr, c.scr);
        EXPECT_EQ(TEST_FILED_MESSAGES().find("MPEG1 PES Incorrect Size") != std::string::npos, c.sizeMessage);
    }
}

TEST_F(Mpeg, SystemHeadersThroughTheDemultiplexerHook)
{
    // Rate bound 5000, audio bound 1, fixed, video bound 1, two stream entries.
    BitWriter w;
    w.startCode(0xBB).put(16, 12).put(1, 1).put(22, 5000).put(1, 1).put(6, 1).put(1, 1).put(3, 0).put(1, 1);
    w.put(5, 1).put(8, 0xFF);
    w.put(8, 0xC0).put(8, 0xE0).put(2, 3).put(1, 0).put(13, 32);
    w.put(8, 0xC1).put(8, 0xE1).put(2, 3).put(1, 1).put(13, 46);
    // The new demultiplexer becomes the head of the global list. Its hook parses into the global
    // gMPEG_PARSE_STATE, which the checks below read.
    MPEG_DEMUX *d = MPEG_DEMUX_NEW(_DFF_MPG_HEADER_TO_PROPS_READ_DMUX, 0, 7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gMPEG_DEMUX, d);
    const std::vector<uint8_t> pack = pack1(0, 0x1234);
    EXPECT_EQ(_MPEG_DEMUX_SEND_MESSAGE(d, MPEG_DMUX_PACK_HEADER, 0, 12, reinterpret_cast<uintptr_t>(pack.data()), 0), 1);
    EXPECT_EQ(_MPEG_DEMUX_SEND_MESSAGE(d, MPEG_DMUX_SYSTEM_HEADER, 0, uint32_t(w.out.size()),
                                       reinterpret_cast<uintptr_t>(w.out.data()), 0),
              1);
    const MPEG_PARSE_STATE &s = gMPEG_PARSE_STATE;
    EXPECT_EQ(s.foundFlags, uint32_t(MPEG_FOUND_PACK | MPEG_FOUND_SYSTEM));
    // Flags add up across the two headers: MPEG1 comes from the pack header, the other three from
    // the system header.
    EXPECT_EQ(s.streamFlags, uint32_t(MPEG_SF_MPEG1 | MPEG_SF_AUDIO | MPEG_SF_VIDEO | MPEG_SF_FIXED));
    // The rate bound uses the same unit of 50, giving 250000. The id fields keep the later of the
    // two ids of each kind, 0xC1 after 0xC0 and 0xE1 after 0xE0.
    EXPECT_EQ(s.rateBound, 5000u * 50);
    EXPECT_EQ(s.lastAudioId, 0xC1);
    EXPECT_EQ(s.lastVideoId, 0xE1);
    EXPECT_EQ(_MPEG_DEMUX_SEND_MESSAGE(d, MPEG_DMUX_FOUND_AUDIO, 0, 188, 0, 0), 1);
    // Taken once into a string, because three searches need the same text.
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("[MPEG] = MPEG1 System Header"), std::string::npos) << filed;
    // The rate is logged in decimal after scaling: 0x1234 is 4660, times 50 is 233000.
    EXPECT_NE(filed.find(std::to_string(0x1234 * 50)), std::string::npos) << filed;
    EXPECT_NE(filed.find("kMPEG_DEMUX_MESS_FOUND_AUDIO_STREAM"), std::string::npos) << filed;
    // A new demultiplexer clears the state; killing unlinks.
    MPEG_DEMUX *e = MPEG_DEMUX_NEW(_DFF_MPG_HEADER_TO_PROPS_READ_DMUX, 0, 0);
    EXPECT_EQ(gMPEG_PARSE_STATE.foundFlags, 0u);
    // d is the older one and sits behind e, so removing it leaves the head alone. Removing e then
    // empties the list.
    MPEG_DEMUX_KILL(d);
    EXPECT_EQ(gMPEG_DEMUX, e);
    MPEG_DEMUX_KILL(e);
    EXPECT_EQ(gMPEG_DEMUX, nullptr);
    EXPECT_EQ(MPEG_DEMUX_NEW(nullptr, 0, 0), nullptr);

    // A marker bit of 0 stops the parse.
    BitWriter bad;
    // The first bit after the length is the marker, here 0. The parser returns 0 and must not set
    // the found flag.
    bad.startCode(0xBB).put(16, 6).put(1, 0).put(31, 0).put(16, 0);
    MPEG_PARSE_STATE fresh{};
    EXPECT_EQ(_MPEG_PARSE_SYSTEM_HEADER(&fresh, bad.out.data(), uint32_t(bad.out.size())), 0);
    EXPECT_EQ(fresh.foundFlags, 0u);
}

TEST_F(Mpeg, BitReaderStopsAtTheEnd)
{
    const uint8_t bytes[6] = {0, 0, 1, 0xBA, 0xA5, 0x0F};
    uint32_t at = 0, bit = 0;
    // Null data resets the position instead of reading: at becomes 4, just past a start code, and
    // bit becomes 7, the top bit of that byte.
    EXPECT_EQ(_MPEG_GET_BITS(8, nullptr, 0, &at, &bit), 0u);
    EXPECT_EQ(at, 4u);
    EXPECT_EQ(bit, 7u);
    // Asking for no bits moves nothing, as the next read shows by starting at the top of 0xA5.
    EXPECT_EQ(_MPEG_GET_BITS(0, bytes, 6, &at, &bit), 0u);
    EXPECT_EQ(_MPEG_GET_BITS(3, bytes, 6, &at, &bit), 0x5u);
    // 0xA5 is 10100101. The first three bits gave 101; nine more take the remaining 00101 and the
    // 0000 of the next byte, which together are 0x50.
    EXPECT_EQ(_MPEG_GET_BITS(9, bytes, 6, &at, &bit), 0x50u);
    EXPECT_EQ(_MPEG_GET_BITS(8, bytes, 6, &at, &bit), 0xF0u);   // four bits left, then zeros
    EXPECT_EQ(at, 6u);
    // At the end a read gives 0 and the position stays at the size, so repeated reads cannot run
    // past the buffer.
    EXPECT_EQ(_MPEG_GET_BITS(32, bytes, 6, &at, &bit), 0u);
    EXPECT_EQ(at, 6u);
}
}   // namespace
