/*
 * dffdv_test.cpp -- the DV carriers of media file access on files ffmpeg
 * makes: raw DV (descriptions, reads with their sound and metadata, on the
 * files' workers too, the raw writer), AVI (the chunk walk, its handlers,
 * pads and index, frame reads) and the video server's files built here
 * from their layout (offsets, the sound put into the frame, growth).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine_world.h"
#include "core/types.h"
#include "media/dff.h"
#include "media/dffavi.h"
#include "media/dffldv.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "support/support.h"

namespace {
constexpr uint32_t kDv25 = CP_FOURCC("dv25");

// What a file's hook saw; hooks of files read on their workers come from those threads.
struct DvEvents {
    // Taken by dvRecord for a whole event and by count. It is not recursive, so code that already
    // holds it must look at codes directly, as the raw read test does, because calling count there
    // would lock it twice.
    std::mutex lock;
    std::vector<uint32_t> codes;
    // reads grows by one with each READ event, sounds and metas by one with each DV_SOUND event.
    // sounds[k] and metas[k] therefore belong together, while reads[k] matches them only where
    // every read brought its sound.
    std::vector<std::vector<uint8_t>> reads, sounds;
    std::vector<DV_METADATA> metas;
    // Starts at a value no test expects, so a check for 0 cannot pass when the CLOSED event did
    // not come.
    uint32_t usedAtClose = ~0u;   // sample buffers the file's pool still lent out when it closed
    // Copies the data out of the hook, since the tests compare them after it has returned. The
    // length comes in two halves, b the high and c the low 32 bits: b = 0 and c = 144000 give
    // 144000 bytes. A null pointer gives an empty vector whatever the length says.
    std::vector<uint8_t> copy(uintptr_t a, uint32_t b, uint32_t c)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(a);
        const uint64_t n = (uint64_t(b) << 32) | c;
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
    }
    size_t count(uint32_t code)
    {
        std::lock_guard<std::mutex> g(lock);
        return size_t(std::count(codes.begin(), codes.end(), code));
    }
};

// The hook each test hands to DFF_OPEN or DFF_NEW, with its DvEvents as the refcon. The code and
// the data of an event are stored under one lock, so a test that has counted four READ events also
// finds four entries in reads.
int32_t dvRecord(DFF_FILE *file, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t d, int32_t, uintptr_t,
                 uintptr_t refcon)
{
    auto *r = reinterpret_cast<DvEvents *>(refcon);
    std::lock_guard<std::mutex> g(r->lock);
    r->codes.push_back(event);
    if (event == DFF_EV_READ) r->reads.push_back(r->copy(a, b, c));
    // Taken during the event, while the hook is still given the file. The test cannot ask the pool
    // once the close is through.
    if (event == DFF_EV_CLOSED) r->usedAtClose = file->pool.usedCount;
    if (event == DFF_EV_DV_SOUND) {
        r->sounds.push_back(r->copy(a, b, c));
        r->metas.push_back(*reinterpret_cast<const DV_METADATA *>(d));
    }
    return 1;
}

// Low byte first, as the AVI and server headers built here store their numbers: 60 becomes 3C 00
// 00 00.
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Replaces the first `from` at or after `start` by `to` (same length).
bool patch(std::vector<uint8_t> &bytes, const std::string &from, const std::string &to, size_t start = 0)
{
    auto it = std::search(bytes.begin() + long(start), bytes.end(), from.begin(), from.end());
    // A pattern that is not there is told to the caller, whose ASSERT stops the test. Otherwise
    // the case would run on unchanged bytes.
    if (it == bytes.end()) return false;
    std::copy(to.begin(), to.end(), it);
    return true;
}

// make puts bytes into a temporary directory and gives their spec; open and close then start the
// operation and wait for its event through pump. The DvEvents handed to open has to live until
// close returns.
struct DvFiles : EngineWorld {
    std::string dir;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();   // deferred callbacks: the program starts this layer at start-up
        dir = TEST_TEMP_DIR("dffdv");
    }
    void SetUp() override
    {
        EngineWorld::SetUp();
        // The DV input of these tests is made by ffmpeg, so without it the test body does not run
        // at all.
        if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP() << "ffmpeg missing";
    }
    static bool pump(const std::function<bool()> &done)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                // Runs before done is asked, so an event delivered by this step already counts in
                // the same poll.
                run(1);
                return done();
            },
            20);
    }
    CP_FSSPEC make(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        TEST_WRITE_FILE(dir + "/" + name, bytes);
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s)) << name;
        return s;
    }
    // Opened and described (event 1), or null.
    DFF_FILE *open(const CP_FSSPEC &s, DvEvents &r, uint32_t flags = 0)
    {
        DFF_FILE *f = DFF_OPEN(&s, flags, dvRecord, reinterpret_cast<uintptr_t>(&r));
        if (!f) return nullptr;
        // Waits for either outcome, because a description that fails still leaves a file that must
        // be closed. The caller tells the two apart by counting DFF_EV_OPEN and DFF_EV_FAILED.
        EXPECT_TRUE(pump([&] { return r.count(DFF_EV_OPEN) + r.count(DFF_EV_FAILED) > 0; }));
        return f;
    }
    static void close(DFF_FILE *&f, DvEvents &r)
    {
        EXPECT_EQ(DFF_CLOSE(&f, 0), 1);
        // The hook writes into r, which is a local of the test. Waiting for the event here keeps r
        // alive for as long as the hook can use it.
        EXPECT_TRUE(pump([&] { return r.count(DFF_EV_CLOSED) > 0; }));
    }
    static std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>> &frames)
    {
        std::vector<uint8_t> all;
        for (const auto &f : frames) all.insert(all.end(), f.begin(), f.end());
        return all;
    }
};

/* ---- raw DV ------------------------------------------------------------------------------ */

TEST_F(DvFiles, RawDvFilesDescribeByTheirFirstFrame)
{
    const std::vector<uint8_t> pal = TEST_READ_FILE(DV_FIXTURE(DvKind::Pal));
    ASSERT_EQ(pal.size(), 10u * DV_FRAME_625);
    // Size and content both have to fit. short.dif is one byte under the smaller, 525-line frame,
    // so no whole frame is there; zeros.dif is as long as a PAL frame but holds nothing that marks
    // it as DV. Both must fail.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint64_t frames;   // 0: the description fails
        uint32_t frameSize;
    } cases[] = {
        {"pal.dif", pal, 10, DV_FRAME_625},
        {"d50.dif", TEST_READ_FILE(DV_FIXTURE(DvKind::Dvcpro50)), 10, 2 * DV_FRAME_625},
        {"short.dif", std::vector<uint8_t>(pal.begin(), pal.begin() + DV_FRAME_525 - 1), 0, 0},
        {"zeros.dif", std::vector<uint8_t>(DV_FRAME_625), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CP_FSSPEC s = make(c.name, c.bytes);
        DvEvents r;
        DFF_FILE *f = open(s, r);
        // Bad content does not make the open return null. The failure comes later as an event,
        // which is why the bad cases get this far too.
        ASSERT_NE(f, nullptr);
        DATA_DESCRIPTION d{};
        DFF_GET_PROPERTY(f, DFF_P_DESC, &d);
        if (c.frames) {
            EXPECT_EQ(r.count(DFF_EV_OPEN), 1u);
            // The 50 Mbit file is described with the same tag; what sets it apart is the frame
            // size, 288000 bytes against 144000.
            EXPECT_EQ(d.dataType, kDv25);
            EXPECT_EQ(d.sampleCount, c.frames);
            EXPECT_EQ(d.frameSize, c.frameSize);
            EXPECT_EQ(d.dataSize, c.bytes.size());
            EXPECT_EQ(CPD_TO_FRAMES(&d.duration), c.frames);
        } else {
            EXPECT_EQ(r.count(DFF_EV_FAILED), 1u);
            EXPECT_NE(TEST_FILED_MESSAGES().find("Incorrect File Format"), std::string::npos);
        }
        close(f, r);
    }
}

TEST_F(DvFiles, RawDvReadsBringTheFramesSoundAndMetadataFirst)
{
    const std::string fixture = DV_FIXTURE(DvKind::Pal);
    const std::vector<uint8_t> theirs = DV_FFMPEG_SOUND(fixture, dir);
    // One PAL frame carries 48000 / 25 = 1920 sound frames of two 16-bit channels, which is 1920 *
    // 4 = 7680 bytes.
    ASSERT_EQ(theirs.size(), 10u * 7680);
    // The same frames with time code, and the sound of their pairs swapped.
    auto frames = DV_FRAMES(fixture, DV_FRAME_625);
    // With the channels swapped the two files differ in sound as well as in time code, so data
    // handed to the wrong file show up when both are read at once.
    std::vector<uint8_t> swappedSound;
    for (size_t k = 0; k < frames.size(); k++) {
        const uint8_t tc[4] = {1, 2, 3, uint8_t(k)};
        DV_STD_WRITE_TC_IN_FRAME(frames[k].data(), tc);
        std::vector<uint8_t> le(7680);
        for (size_t i = 0; i < 1920; i++) {   // right, left as little-endian pairs
            // ffmpeg's sound is big-endian, left then right. For the bytes 12 34 56 78, v becomes
            // 78 56 34 12 (right then left, little-endian) and be becomes 56 78 12 34, the same
            // two samples as a read has to deliver them.
            const uint8_t *pair = &theirs[k * 7680 + 4 * i];
            const uint8_t v[4] = {pair[3], pair[2], pair[1], pair[0]};
            memcpy(&le[4 * i], v, 4);
            const uint8_t be[4] = {pair[2], pair[3], pair[0], pair[1]};
            swappedSound.insert(swappedSound.end(), be, be + 4);
        }
        // The sound goes into the frame little-endian while reads bring it out big-endian. That is
        // why le is muxed here but swappedSound is what the reads are compared with.
        DV_STD_MUX_AUDIO_SAMPLES(frames[k].data(), le.data(), 3840, 48000, 2, 16, 1, 1920);
    }
    const CP_FSSPEC plain = make("plain.dif", TEST_READ_FILE(fixture));
    const CP_FSSPEC timed = make("timed.dif", concat(frames));

    // Read on the main thread, and on each file's worker with both files at once.
    for (uint32_t flags : {0u, uint32_t(DFF_OPEN_F_DV_WORKER)}) {
        SCOPED_TRACE(flags);
        DvEvents a, b;
        DFF_FILE *fa = open(plain, a, flags), *fb = open(timed, b, flags);
        ASSERT_TRUE(fa && fb);
        for (uint32_t k = 0; k < 4; k++) {
            // The third argument is the frame number, the fifth the count and the eighth the mode.
            // Nothing is pumped between the calls, so four reads per file are queued together.
            ASSERT_EQ(DFF_READ_SAMPLES(fa, 0, k, 0, 1, 0, 0, 1, kDv25), 1);
            ASSERT_EQ(DFF_READ_SAMPLES(fb, 0, k, 0, 1, 0, 0, 1, kDv25), 1);
        }
        ASSERT_TRUE(pump([&] { return a.count(DFF_EV_READ) == 4 && b.count(DFF_EV_READ) == 4; }));
        for (DvEvents *r : {&a, &b}) {
            std::lock_guard<std::mutex> g(r->lock);
            // Each read adds two events, the sound first, after the three events of the opening.
            // Read k is therefore found at codes 3 + 2k and 4 + 2k; for k = 3 these are 9 and 10.
            const std::vector<uint32_t> each = {DFF_EV_DV_SOUND, DFF_EV_READ};
            for (size_t k = 0; k < 4; k++) {
                // After events 10, 10 and 1.
                EXPECT_TRUE(std::equal(each.begin(), each.end(), r->codes.begin() + long(3 + 2 * k))) << k;
                ASSERT_EQ(r->sounds[k].size(), 7680u);
                const std::vector<uint8_t> &expected = r == &a ? theirs : swappedSound;
                EXPECT_TRUE(std::equal(r->sounds[k].begin(), r->sounds[k].end(), expected.begin() + long(k * 7680)))
                    << k;
                EXPECT_EQ(r->reads[k].size(), DV_FRAME_625);
                // ffmpeg counts its frames from 00:00:00:00; ours start at 01:02:03:00.
                EXPECT_EQ(r->metas[k].tcSource, DV_TC_SOURCE);
                EXPECT_EQ(r->metas[k].tc[0], r == &a ? 0 : 1);
                EXPECT_EQ(r->metas[k].tc[2], r == &a ? 0 : 3);
                EXPECT_EQ(r->metas[k].tc[3], k);
                if (r == &b) {
                    // The frame as stored, but for the reserved bits of its byte 3.
                    EXPECT_TRUE(std::equal(r->reads[k].begin() + 4, r->reads[k].end(), frames[k].begin() + 4));
                }
            }
        }
        close(fa, a);
        close(fb, b);
    }
}

TEST_F(DvFiles, TheRawWriterDescribesItsFileByTheFirstFrame)
{
    const auto frames = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
    CP_FSSPEC s{};
    ASSERT_TRUE(TEST_PATH_SPEC(dir + "/out.dif", &s));
    DvEvents r;
    // No description is set for this writer. It has to take type and frame size from the first
    // frame it is given.
    DFF_FILE *f = DFF_NEW(&s, CP_FOURCC("dvc!"), 0, dvRecord, reinterpret_cast<uintptr_t>(&r));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(pump([&] { return r.count(DFF_EV_OPEN) > 0; }));
    for (size_t k = 0; k < 3; k++)
        ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, k, 1, frames[k].data(), DV_FRAME_625, nullptr, nullptr), 1);
    // Each write answers with an event of its own, and the frame count in the description is
    // checked once all three are in.
    ASSERT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == 3; }));
    DATA_DESCRIPTION d{};
    DFF_GET_PROPERTY(f, DFF_P_DESC, &d);
    EXPECT_EQ(d.dataType, kDv25);
    EXPECT_EQ(d.sampleCount, 3u);
    EXPECT_EQ(d.frameSize, DV_FRAME_625);
    // Three writes bring a single STARTED event.
    EXPECT_EQ(r.count(DFF_EV_STARTED), 1u);
    close(f, r);
    // Read after the close and compared whole, so the file must hold the three frames with nothing
    // before, between or after them.
    const std::vector<uint8_t> written = TEST_READ_FILE(dir + "/out.dif");
    EXPECT_TRUE(written == concat({frames[0], frames[1], frames[2]}));
}

/* ---- AVI ------------------------------------------------------------------------------------- */

TEST_F(DvFiles, AviFilesDescribeByTheirIndexsFirstDvFrame)
{
    const std::vector<uint8_t> pal = TEST_READ_FILE(DV_FIXTURE(DvKind::PalAvi));
    ASSERT_FALSE(pal.empty());
    // An odd chunk of 7 bytes (and its pad) just before the index.
    std::vector<uint8_t> odd = pal;
    const auto idx = std::search(odd.begin(), odd.end(), std::begin("idx1"), std::end("idx1") - 1);
    ASSERT_NE(idx, odd.end());
    // Size 7, seven bytes of text and one pad byte make 16 bytes in all. RIFF chunks start at even
    // offsets and the pad is not part of the size, so a walk that steps by 8 + 7 lands on the pad
    // and misses the index.
    const std::vector<uint8_t> strn = {'s', 't', 'r', 'n', 7, 0, 0, 0, 'p', 'i', 'c', 't', 'u', 'r', 'e', 0};
    odd.insert(idx, strn.begin(), strn.end());
    // The RIFF size counts everything after its own first 8 bytes. It is written again so that it
    // covers the 16 bytes just inserted.
    const std::vector<uint8_t> riffSize = le32(uint32_t(odd.size() - 8));
    std::copy(riffSize.begin(), riffSize.end(), odd.begin() + 4);
    // The pattern holds the stream type together with the handler, so the handler in the stream
    // header is what gets changed. dsvd must be accepted like dvsd, mjpg must be refused.
    std::vector<uint8_t> dsvd = pal, other = pal;
    ASSERT_TRUE(patch(dsvd, "vidsdvsd", "vidsdsvd"));
    ASSERT_TRUE(patch(other, "vidsdvsd", "vidsmjpg"));

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t frameSize;   // 0: the description fails
    } cases[] = {
        {"pal.avi", pal, DV_FRAME_625},
        {"ntsc.avi", TEST_READ_FILE(DV_FIXTURE(DvKind::NtscAvi)), DV_FRAME_525},
        {"odd.avi", odd, DV_FRAME_625},
        {"dsvd.avi", dsvd, DV_FRAME_625},
        {"mjpg.avi", other, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CP_FSSPEC s = make(c.name, c.bytes);
        DATA_DESCRIPTION d{};
        EXPECT_EQ(DFF_DESCRIBE(&s, 0, &d), c.frameSize ? 1 : 0);
        // Kept in a string because it is searched several times and a call takes the messages
        // away.
        const std::string filed = TEST_FILED_MESSAGES();
        EXPECT_NE(filed.find("AVI LIST TAG"), std::string::npos);
        if (!c.frameSize) {
            EXPECT_NE(filed.find("streamh.fccHandler"), std::string::npos);
            EXPECT_NE(filed.find("Incorrect File Format"), std::string::npos);
            continue;
        }
        EXPECT_EQ(d.dataType, kDv25);
        EXPECT_EQ(d.frameSize, c.frameSize);
        // The sound beside the frames is taken at 48 kHz whatever the file says.
        EXPECT_EQ(d.soundCompression, CP_FOURCC("sowt"));
        // A 16.16 fixed-point rate: 48000 << 16 is 3145728000, which still fits in 32 bits
        // unsigned.
        EXPECT_EQ(d.sampleRate, 48000u << 16);
        EXPECT_EQ(d.channels, 2);
        // -count_packets makes ffprobe count the packets of stream 0 itself, which gives a figure
        // independent of the description under test.
        const auto probe = MEDIA_PROBE(dir + "/" + c.name, {"-count_packets"});
        EXPECT_EQ(std::to_string(d.sampleCount), probe.at("0.nb_read_packets"));
    }
}

TEST_F(DvFiles, AviReadsDeliverTheIndexedFrame)
{
    std::vector<uint8_t> bytes = TEST_READ_FILE(DV_FIXTURE(DvKind::PalAvi));
    std::vector<uint8_t> iavs = bytes;
    // Just the stream type changes, from pure video to interleaved sound and video. The two cases
    // may then differ in what a read in mode 3 does and nowhere else.
    ASSERT_TRUE(patch(iavs, "vidsdvsd", "iavsdvsd"));
    struct Case {
        const char *name;
        const std::vector<uint8_t> &bytes;
        uint32_t mode3;   // what a read in mode 3 gives
    } cases[] = {{"vids.avi", bytes, 0}, {"iavs.avi", iavs, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvEvents r;
        DFF_FILE *f = open(make(c.name, c.bytes), r);
        ASSERT_NE(f, nullptr);
        // Ten entries make 0 to 9 the valid frame numbers, so frame 10 below is the first one
        // refused.
        ASSERT_EQ(f->aviIndex.size(), 10u);
        EXPECT_EQ(DFF_READ_SAMPLES(f, 0, 3, 0, 1, 0, 0, 1, CP_FOURCC("yuv2")), 0);   // only DV is served
        EXPECT_EQ(DFF_READ_SAMPLES(f, 0, 10, 0, 1, 0, 0, 1, kDv25), 0);             // past the index
        EXPECT_EQ(DFF_READ_SAMPLES(f, 0, 3, 0, 1, 0, 0, 3, kDv25), int32_t(c.mode3));
        ASSERT_EQ(DFF_READ_SAMPLES(f, 0, 3, 0, 5, 0, 0, 1, kDv25), 1);   // one frame whatever the count
        // Refused reads bring no event: one READ for the vids file, two for the iavs file, whose
        // mode 3 read was accepted as well.
        ASSERT_TRUE(pump([&] { return r.count(DFF_EV_READ) == 1 + c.mode3; }));
        const std::vector<uint8_t> &got = r.reads.back();
        ASSERT_EQ(got.size(), DV_FRAME_625);
        const uint64_t at = f->aviIndex[3].position;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), c.bytes.begin() + long(at)));
        DATA_DESCRIPTION d{};
        // The comparison above uses the index's own position and would agree even if that were
        // wrong. That the bytes describe themselves as a DV frame shows the position really is the
        // start of one.
        EXPECT_EQ(DV_STD_FRAME2DATADESCRIPTION(got.data(), uint32_t(got.size()), &d), 1);
        close(f, r);
    }
}

/* ---- the video server's files ------------------------------------------------------------- */

// A file of `frames` records (PAL frames without sound packs, distinct
// sound per frame) whose header counts `counted`.
struct ServerFile {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> sound;   // per frame: interleaved big-endian pairs
    std::vector<std::vector<uint8_t>> video;
    ServerFile(const std::vector<std::vector<uint8_t>> &dv, uint32_t frames, uint32_t counted)
    {
        bytes.assign(DFF_LDV_HEADER, 0);
        memcpy(bytes.data(), "LEITCH", 6);
        // The test of growing files changes this field to 61 and expects the file to be refused.
        memcpy(&bytes[12], le32(60).data(), 4);
        memcpy(&bytes[92], le32(counted).data(), 4);
        for (uint32_t k = 0; k < frames; k++) {
            std::vector<uint8_t> frame = dv.at(k);
            // Each sequence has nine audio blocks, the first after 480 bytes and then one every
            // 1280; byte 3 follows the block's ID and names its pack, and 0xFF means none. Block 2
            // of sequence 0 is marked at 480 + 2560 + 3 = 3043.
            for (uint32_t q = 0; q < 12; q++)   // no sound packs
                for (uint32_t b = 0; b < 9; b++) frame[q * DV_SEQUENCE_BYTES + 480 + 1280 * b + 3] = 0xFF;
            video.push_back(frame);
            // Filler differs before and after the frame and from record to record, so a read at a
            // wrong offset brings recognisable bytes.
            bytes.insert(bytes.end(), 60, uint8_t(0xF0 + k));
            bytes.insert(bytes.end(), frame.begin(), frame.end());
            bytes.insert(bytes.end(), 60, uint8_t(0xA0 + k));
            // The file stores the channels one after the other, 3840 little-endian bytes each;
            // `pairs` is the same sound interleaved and big-endian. For k = 2 and i = 1 the
            // samples are 0x07D3 and 0x8007: D3 07 at halves[2], 07 80 at halves[3842], and 07 D3
            // 80 07 in pairs.
            std::vector<uint8_t> halves(7680), pairs;
            for (uint32_t i = 0; i < 1920; i++) {
                const uint16_t one = uint16_t(i * 3 + k * 1000), two = uint16_t(0x8000 + i * 5 + k);
                halves[2 * i] = uint8_t(one);
                halves[2 * i + 1] = uint8_t(one >> 8);
                halves[3840 + 2 * i] = uint8_t(two);
                halves[3840 + 2 * i + 1] = uint8_t(two >> 8);
                const uint8_t be[4] = {uint8_t(one >> 8), uint8_t(one), uint8_t(two >> 8), uint8_t(two)};
                pairs.insert(pairs.end(), be, be + 4);
            }
            bytes.insert(bytes.end(), halves.begin(), halves.end());
            sound.push_back(pairs);
        }
    }
};

TEST_F(DvFiles, ServerFilesDeliverEachFrameWithItsSoundPutIn)
{
    const auto dv = DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625);
    const ServerFile file(dv, 4, 4);
    // A record is 144000 + 7680 + 120 = 151800 bytes, so four of them after the header make
    // 607380.
    ASSERT_EQ(file.bytes.size(), 180u + 4 * (DV_FRAME_625 + 7680 + 120));
    const CP_FSSPEC s = make("clip.ldv", file.bytes);
    DATA_DESCRIPTION d{};
    ASSERT_EQ(DFF_DESCRIBE(&s, 0, &d), 1);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("still growing"), std::string::npos);
    EXPECT_EQ(d.dataType, kDv25);
    EXPECT_EQ(d.sampleCount, 4u);
    EXPECT_EQ(d.audioBytesPerSample, 7680u);
    // Record 2 starts at 180 + 2 * 151800 = 303780. Its frame lies 60 bytes further, behind the
    // filler.
    EXPECT_EQ(_DFF_LDV_RECORD(2, DV_FRAME_625, 7680) + 60, 240 + 2 * (DV_FRAME_625 + 7680 + 120));

    DvEvents r;
    DFF_FILE *f = open(s, r);
    ASSERT_NE(f, nullptr);

    ASSERT_EQ(DFF_READ_SAMPLES(f, 0, 2, 0, 1, 0, 0, 1, kDv25), 1);
    // Must be asked before anything is pumped, while the first read is still outstanding.
    EXPECT_EQ(DFF_READ_SAMPLES(f, 0, 3, 0, 1, 0, 0, 1, kDv25), 0);   // one frame at a time
    ASSERT_TRUE(pump([&] { return r.count(DFF_EV_READ) == 1; }));
    // Gives a late event of the refused read the chance to appear; the count has to stay at one.
    run(5);
    EXPECT_EQ(r.count(DFF_EV_READ), 1u);
    std::vector<uint8_t> got = r.reads.at(0);
    ASSERT_EQ(got.size(), DV_FRAME_625);
    // The picture of frame 2; the sound of frame 2, as big-endian pairs.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 480, file.video[2].begin()));
    // ServerFile blanked the sound packs of its frames. Getting the record's sound back out of the
    // delivered frame therefore shows that the read put it in.
    ASSERT_EQ(DV_STD_FRAME2DATADESCRIPTION(got.data(), DV_FRAME_625, &d), 1);
    std::vector<uint8_t> sound(d.audioBytesPerSample);
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, got.data(), sound.data(), nullptr, nullptr, &d, nullptr);
    EXPECT_TRUE(sound == file.sound[2]);
    close(f, r);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Readpool Not Freed"), std::string::npos);
}

TEST_F(DvFiles, ServerFilesCountingMoreFramesThanTheyHoldAreStillGrowing)
{
    // Three records are 180 + 3 * 151800 = 455580 bytes, while a count of five calls for 759180.
    // The description keeps the header's five and files a message instead of failing.
    const ServerFile file(DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625), 3, 5);
    DATA_DESCRIPTION d{};
    const CP_FSSPEC s = make("growing.ldv", file.bytes);
    ASSERT_EQ(DFF_DESCRIBE(&s, 0, &d), 1);
    EXPECT_EQ(d.sampleCount, 5u);
    EXPECT_EQ(CPD_TO_FRAMES(&d.duration), 5u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[DFF] File still growing"), std::string::npos);

    std::vector<uint8_t> wrong = file.bytes;
    // One byte differs from the file accepted above, so the refusal can come from nothing else.
    wrong[12] = 61;
    const CP_FSSPEC w = make("wrong.ldv", wrong);
    EXPECT_EQ(DFF_DESCRIBE(&w, 0, &d), 0);
    run(5);
}
TEST_F(DvFiles, ReadsStillQueuedAtTheCloseGiveTheirBuffersBack)
{
    const ServerFile server(DV_FRAMES(DV_FIXTURE(DvKind::Pal), DV_FRAME_625), 3, 3);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // Eight reads can wait on a raw file, but a server file takes one at a time, so a second
        // read there would be refused and stop the test.
        uint32_t reads;
    } cases[] = {{"queued.dif", TEST_READ_FILE(DV_FIXTURE(DvKind::Pal)), 8}, {"queued.ldv", server.bytes, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvEvents r;
        DFF_FILE *f = open(make(c.name, c.bytes), r);
        ASSERT_NE(f, nullptr);
        // k % 3 stays within the server file's three records. Nothing is pumped between these
        // calls and the close, so the reads are still queued when it starts.
        for (uint32_t k = 0; k < c.reads; k++) ASSERT_EQ(DFF_READ_SAMPLES(f, 0, k % 3, 0, 1, 0, 0, 1, kDv25), 1);
        close(f, r);
        EXPECT_EQ(r.usedAtClose, 0u);
    }
}
}   // namespace
