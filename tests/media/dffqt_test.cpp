/*
 * dffqt_test.cpp -- movie files in media file access: the atom walker over
 * movies built here byte by byte (reads, skips, limits, references), and
 * movies ffmpeg makes, described, read and written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/engine_world.h"
#include "core/files.h"
#include "core/smpte.h"
#include "media/dff.h"
#include "media/dffqt.h"
#include "media/dv_fixtures.h"
#include "media/dvframe.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/qtsave.h"
#include "media/qtutil.h"
#include "support/support.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Movie atoms are big-endian: 600 is stored as 00 00 02 58. The counter is signed because the loop
// ends by passing below zero.
void qtPut32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// The size field counts its own 8-byte header, so a payload of 100 bytes gives 108. Atoms nest by
// passing one atom's bytes as the payload of the next.
Bytes qtAtom(const char *type, const Bytes &payload)
{
    Bytes b;
    qtPut32(b, uint32_t(payload.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes qtCat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// A zeroed payload with big-endian 32-bit values at the offsets given. Offsets count from the
// payload, after the atom's header, and each must leave room for four bytes within size.
Bytes qtFields(std::initializer_list<std::pair<uint32_t, uint32_t>> at, size_t size)
{
    Bytes b(size);
    for (auto [off, v] : at)
        for (int k = 0; k < 4; k++) b[off + k] = uint8_t(v >> (24 - 8 * k));
    return b;
}
// Version 0 layout: version, creation and modification time take 12 bytes, then come time scale
// and duration. 1200 units at 600 a second last 2 s.
Bytes qtMvhd(uint32_t scale, uint32_t duration) { return qtAtom("mvhd", qtFields({{12, scale}, {16, duration}}, 100)); }
// Bit 0 of the flags marks the track as enabled; the track ID lies at offset 12.
Bytes qtTkhd(uint32_t id, bool enabled) { return qtAtom("tkhd", qtFields({{0, enabled ? 1u : 0u}, {12, id}}, 84)); }
// A track of a kind: "vide" (vmhd, a 720 x 576 'dvcp' description), "soun" or "tmcd".
Bytes qtTrak(uint32_t id, bool enabled, const std::string &kind, const Bytes &dref = {})
{
    Bytes header, stsd;
    if (kind == "vide") {
        header = qtAtom("vmhd", Bytes(12));
        // One entry of 94 bytes after the 8 bytes of version and count, 102 in all. Width and
        // height share the 32 bits at offset 40, width in the upper half.
        stsd = qtAtom("stsd", qtFields({{4, 1}, {8, 94}, {12, CP_FOURCC("dvcp")}, {40, 720u << 16 | 576}}, 102));
    } else if (kind == "soun") {
        header = qtAtom("smhd", Bytes(8));
        // One entry of 44 bytes, 52 with the version and count. Offset 32 packs two channels and
        // 16 bits; offset 40 holds the rate as 16.16 fixed point.
        stsd = qtAtom("stsd", qtFields({{4, 1}, {8, 44}, {12, CP_FOURCC("twos")}, {32, 2u << 16 | 16},
                                        {40, 48000u << 16}}, 52));
    } else {
        header = qtAtom("gmhd", qtAtom("tmcd", Bytes(24)));
    }
    const Bytes minf = qtAtom("minf", qtCat({header, dref.empty() ? Bytes{} : qtAtom("dinf", dref),
                                              qtAtom("stbl", stsd)}));
    return qtAtom("trak", qtCat({qtTkhd(id, enabled), qtAtom("mdia", minf)}));
}
// The count field takes the number of entries passed in, malformed ones included, so a walker
// meets a count that its good entries do not fill.
Bytes qtDref(std::initializer_list<Bytes> entries)
{
    Bytes p = qtFields({{4, uint32_t(entries.size())}}, 8);
    for (const Bytes &e : entries) p.insert(p.end(), e.begin(), e.end());
    return qtAtom("dref", p);
}
// The entry's size covers size, type and flags, 12 bytes, plus the data. Flag 1 says that the
// media lie in the movie file itself, and such an entry needs no alias.
Bytes qtDrefEntry(const char *type, uint32_t flags, const Bytes &data)
{
    Bytes e;
    qtPut32(e, uint32_t(data.size() + 12));
    e.insert(e.end(), type, type + 4);
    qtPut32(e, flags);
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

// Reads from memory, remembering each read.
struct QtMemReader {
    const Bytes *bytes;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    // The read is noted before the range is checked, so refused reads are in the list too. A read
    // past the end copies nothing and returns 0.
    static int32_t read(void *c, uint64_t pos, void *buf, uint32_t n)
    {
        auto *r = static_cast<QtMemReader *>(c);
        r->reads.emplace_back(pos, n);
        if (pos + n > r->bytes->size()) return 0;
        memcpy(buf, r->bytes->data() + pos, n);
        return 1;
    }
};

struct QtWalk {
    DATA_DESCRIPTION desc{};
    DFF_MOV_INFO info{};
    uint8_t isMovie = 0;
    QtMemReader reader{};
};
// The reader keeps a pointer to b, so b has to outlive any use of w->reader. Without a movie spec
// the walk has no file to resolve aliases against, which is enough for tests without references.
// The walk must return 1 here even for the malformed movies that end it early.
void qtWalk(const Bytes &b, QtWalk *w, const CP_FSSPEC *movie = nullptr)
{
    w->reader.bytes = &b;
    ASSERT_EQ(_DFF_MOV_PARSE(QtMemReader::read, &w->reader, b.size(), movie, &w->desc, &w->info, &w->isMovie, 1), 1);
}

// Has no lock: the files of these tests are opened without the worker flag. writeErrors and
// writeSizes grow together, one entry per WRITTEN event.
struct QtEvents {
    std::vector<uint32_t> codes;
    std::vector<Bytes> reads;
    std::vector<int32_t> writeErrors;
    std::vector<uint64_t> writeSizes;
    size_t count(uint32_t c) const { return size_t(std::count(codes.begin(), codes.end(), c)); }
};
// The size arrives in two halves, b high and c low. For a READ it is the length of the data at a,
// for a WRITTEN the bytes written, with the error in e.
int32_t qtRecord(DFF_FILE *, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t, int32_t e, uintptr_t,
                 uintptr_t refcon)
{
    auto *r = reinterpret_cast<QtEvents *>(refcon);
    r->codes.push_back(event);
    const uint64_t n = (uint64_t(b) << 32) | c;
    if (event == DFF_EV_READ) {
        const auto *p = reinterpret_cast<const uint8_t *>(a);
        // Null data still add an empty entry, so that the number of reads matches the number of
        // READ events.
        r->reads.push_back(p ? Bytes(p, p + n) : Bytes{});
    }
    if (event == DFF_EV_WRITTEN) {
        r->writeErrors.push_back(e);
        r->writeSizes.push_back(n);
    }
    return 1;
}

struct DffQt : EngineWorld {
    std::string dir;
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        dir = TEST_TEMP_DIR("dffqt");
        // Frame counts and rates follow this station format. Each test starts at 25 and switches
        // by itself when it needs 29.97.
        SMPTE_SET_FORMAT(SMPTE_F_25);
    }
    void TearDownAbove() override { MV_EXIT_MOVIES(); }
    bool pump(const std::function<bool()> &done)
    {
        return TEST_WAIT_UNTIL(
            [&] {
                run(1);
                return done();
            },
            20);
    }
    CP_FSSPEC spec(const std::string &name)
    {
        CP_FSSPEC s{};
        EXPECT_TRUE(TEST_PATH_SPEC(dir + "/" + name, &s)) << name;
        return s;
    }
    CP_FSSPEC make(const std::string &name, const Bytes &bytes)
    {
        TEST_WRITE_FILE(dir + "/" + name, bytes);
        return spec(name);
    }
    // Asked by each test that needs it and not in the set-up, because the walker and save tests
    // build their movies without ffmpeg.
    bool ffmpegPresent() { return MEDIA_TOOL_PRESENT("ffmpeg", "-version"); }
};

/* ---- the walker ------------------------------------------------------------------------- */

TEST_F(DffQt, WalkerReadsAcrossChunksAndSkipsPayloadsByOffset)
{
    const Bytes moov = qtAtom("moov", qtCat({qtMvhd(600, 1200), qtTrak(1, true, "vide"), qtTrak(2, true, "soun")}));
    // A size field of 1 says that a 64-bit size follows the type, here in two halves. It counts
    // the 16 header bytes as well as the 100000 of data.
    Bytes mdat64 = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    qtPut32(mdat64, 0);
    qtPut32(mdat64, 16 + 100000);
    mdat64.resize(mdat64.size() + 100000, 0xAB);
    // The skip atoms put the start of moov around the end of the first read. With a payload of
    // DFF_MOV_READ_CHUNK - 8 the atom fills that read exactly and moov starts with the next one;
    // with one byte more, moov starts one byte into it.
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        // A skipped atom of 8090 bytes: the next header straddles the first read.
        {"straddling header", qtCat({qtAtom("skip", Bytes(8082)), moov})},
        {"skip ends on a read boundary", qtCat({qtAtom("skip", Bytes(DFF_MOV_READ_CHUNK - 8)), moov})},
        {"skip ends one byte past it", qtCat({qtAtom("skip", Bytes(DFF_MOV_READ_CHUNK - 7)), moov})},
        {"64-bit mdat", qtCat({mdat64, moov})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QtWalk w;
        qtWalk(c.bytes, &w);
        EXPECT_EQ(w.isMovie, 1);
        EXPECT_EQ(w.desc.dataType, CP_FOURCC("movi"));
        EXPECT_EQ(w.desc.sampleCount, 50u);   // 2 s at 25 fps
        EXPECT_EQ(w.desc.flags, uint32_t(DD_F_VIDEO | DD_F_SOUND));
        EXPECT_EQ(w.desc.videoCodec, CP_FOURCC("dvcp"));
        EXPECT_EQ(w.desc.width, 720);
        EXPECT_EQ(w.desc.height, 576);
        // The movie holds no sample sizes, so the 144000 bytes must follow from the 'dvcp' codec
        // and the 576 lines.
        EXPECT_EQ(w.desc.frameSize, 144000u);
        EXPECT_EQ(w.desc.channels, 2);
        EXPECT_EQ(w.desc.sampleRate, 48000u << 16);
        ASSERT_EQ(w.info.tracks.size(), 2u);
        EXPECT_EQ(w.info.tracks[0].kindCode, 0x10001u);
        EXPECT_EQ(w.info.tracks[1].kindCode, 0x20001u);
        EXPECT_TRUE(w.info.tracks[1].stereo);
        for (auto [pos, n] : w.reader.reads) EXPECT_LE(n, DFF_MOV_READ_CHUNK);
        // The media data are never read: no read starts inside them past the first chunk.
        if (c.bytes.size() > 100000) {
            // mdat comes first and ends at 16 + 100000 = 100016, where moov starts. The first read
            // may run into the media data because it has to fetch the header; later ones must
            // start at moov or beyond.
            for (auto [pos, n] : w.reader.reads) EXPECT_TRUE(pos < DFF_MOV_READ_CHUNK || pos >= 100016) << pos;
        }
    }
}

TEST_F(DffQt, WalkerLimitsCountsAndFlags)
{
    const Bytes mvhd = qtMvhd(600, 1200);
    // One byte over the limit in both atoms, with different outcomes: the walk passes over the
    // dref and goes on, but it ends at the stsd.
    Bytes bigStsd = qtAtom("stsd", Bytes(DFF_MOV_COLLECT_MAX + 1));
    Bytes bigDref = qtAtom("dref", Bytes(DFF_MOV_COLLECT_MAX + 1));
    // A 64-bit size of 15 is less than the 16 bytes of its own header, and a step by it would land
    // inside that header. The walk stops there, so the moov behind it is not seen and the count
    // stays 0.
    Bytes shortSize64 = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 15};
    struct Case {
        const char *name;
        Bytes bytes;
        // A movie shorter than a frame still counts one: 10 units at 600 a second are 0.42 frames
        // at 25. The count comes from mvhd, so it stays 50 when a later stsd ends the walk.
        uint64_t samples;
        // video counts disabled tracks as well. The disabled count depends on the order: an
        // enabled track followed by a disabled one gives 1, a disabled one followed by an enabled
        // one gives 0.
        uint16_t video, disabled, timecodes;
        bool buffer;   // "Buffer to small" reported
    } cases[] = {
        {"under one frame", qtAtom("moov", qtMvhd(600, 10)), 1, 0, 0, 0, false},
        {"second video disabled", qtAtom("moov", qtCat({mvhd, qtTrak(1, true, "vide"), qtTrak(2, false, "vide")})),
         50, 2, 1, 0, false},
        {"first video disabled", qtAtom("moov", qtCat({mvhd, qtTrak(1, false, "vide"), qtTrak(2, true, "vide")})),
         50, 2, 0, 0, false},
        {"two time-code tracks", qtAtom("moov", qtCat({mvhd, qtTrak(1, true, "tmcd"), qtTrak(2, true, "tmcd")})),
         50, 0, 0, 2, false},
        {"large dref passed over",
         qtAtom("moov", qtCat({mvhd, qtAtom("trak", qtCat({qtTkhd(1, true), bigDref})), qtTrak(2, true, "vide")})), 50,
         1, 0, 0, false},
        {"large stsd ends the walk",
         qtAtom("moov", qtCat({mvhd, qtTrak(1, true, "vide"), qtAtom("trak", qtCat({qtTkhd(2, true), bigStsd})),
                               qtTrak(3, true, "vide")})),
         50, 1, 0, 0, true},
        {"64-bit size under 16 ends the walk", qtCat({shortSize64, qtAtom("moov", mvhd)}), 0, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away what earlier cases filed, so the search below sees the messages of this walk
        // alone.
        TEST_FILED_MESSAGES();
        QtWalk w;
        qtWalk(c.bytes, &w);
        EXPECT_EQ(w.desc.sampleCount, c.samples);
        EXPECT_EQ(w.info.videoTracks, c.video);
        EXPECT_EQ(w.info.disabledVideo, c.disabled);
        EXPECT_EQ(w.info.timecodeTracks, c.timecodes);
        for (const DFF_MOV_TRACK &t : w.info.tracks) {
            if (c.timecodes) {
                EXPECT_EQ(t.kindCode, 0x60001u);
            }
        }
        // Compared in both directions: the message must be there for the large stsd and absent in
        // the other cases.
        EXPECT_EQ(TEST_FILED_MESSAGES().find("Buffer to small") != std::string::npos, c.buffer);
    }
}

TEST_F(DffQt, WalkerListsEachReferencedFileOnceAndNeverTheMovie)
{
    const std::string movie = dir + "/ref.mov", a = dir + "/a.dif", b = dir + "/b.dif";
    TEST_WRITE_FILE(a, Bytes(10));
    TEST_WRITE_FILE(b, Bytes(10));
    // A placeholder, so that the aliases can be made against an existing path. The real movie
    // replaces it further down, after its bytes, which contain these aliases, have been put
    // together.
    TEST_WRITE_FILE(movie, Bytes(10));
    Bytes aliasA, aliasB, aliasSelf;
    ASSERT_EQ(MV_ALIAS_MAKE(a, movie, &aliasA), 0);
    ASSERT_EQ(MV_ALIAS_MAKE(b, movie, &aliasB), 0);
    ASSERT_EQ(MV_ALIAS_MAKE(movie, movie, &aliasSelf), 0);
    // Its size of 4 is less than the 12 bytes of an entry header. The walk steps over it by that
    // size and still finds the alias to a.dif behind it.
    const Bytes tiny = {0, 0, 0, 4};   // an entry shorter than its header: passed over
    Bytes pastEnd = qtDrefEntry("alis", 0, aliasB);
    pastEnd[3] += 200;   // runs past the payload: the entries end there
    const Bytes bytes = qtAtom(
        "moov", qtCat({qtMvhd(600, 1200),
                       qtTrak(1, true, "vide", qtDref({qtDrefEntry("alis", 1, {}), tiny, qtDrefEntry("alis", 0, aliasA)})),
                       qtTrak(2, true, "soun", qtDref({qtDrefEntry("alis", 0, aliasSelf), qtDrefEntry("alis", 0, aliasA),
                                                      qtDrefEntry("alis", 0, aliasB)})),
                       qtTrak(3, true, "soun", qtDref({pastEnd}))}));
    const CP_FSSPEC m = make("ref.mov", bytes);
    QtWalk w;
    qtWalk(bytes, &w, &m);
    // Six of the entries are sound in form or size, yet just two files remain: a.dif is named by
    // two tracks, and the self reference and the entry without data give none. The order is that
    // of first appearance.
    ASSERT_EQ(w.info.referenced.size(), 2u);
    std::string p0, p1;
    FT_SPEC_TO_PATH(&w.info.referenced[0], p0);
    FT_SPEC_TO_PATH(&w.info.referenced[1], p1);
    EXPECT_EQ(p0, a);
    EXPECT_EQ(p1, b);
    // The largest number of entries in one track and not the sum, which would be 7.
    EXPECT_EQ(w.info.maxDataRefs, 3);
    ASSERT_EQ(w.info.tracks.size(), 3u);
    EXPECT_TRUE(w.info.tracks[0].hasFile);
    EXPECT_TRUE(w.info.tracks[1].hasFile);
    // The single entry of this track runs past its payload, so the track is left without a file.
    EXPECT_FALSE(w.info.tracks[2].hasFile);

    // Through the file: what the transfer manager's movie handler is given.
    std::vector<CP_FSSPEC> listed;
    ASSERT_EQ(DFF_MOV_DESCRIBE_REFERENCES(&m, &listed), 1);
    EXPECT_EQ(listed.size(), 2u);
    const CP_FSSPEC notMovie = spec("a.dif");
    EXPECT_EQ(DFF_MOV_DESCRIBE_REFERENCES(&notMovie, &listed), 0);
}

/* ---- movies ffmpeg makes --------------------------------------------------------------- */

// A movie of 2 s: testsrc picture and a stereo tone pair at 48 kHz.
std::string qtFfmpegMovie(const std::string &path, const std::vector<std::string> &video, const char *size,
                          const char *rate, bool withSound = true, const char *timecode = nullptr,
                          const char *soundCodec = "pcm_s16be")
{
    // ffmpeg applies options to the file that follows them, so the inputs come first and -t, the
    // codecs and the time code after them belong to the output. The two tones differ in pitch and
    // level, so swapped channels are noticed.
    std::vector<std::string> argv = {"-f", "lavfi", "-i", std::string("testsrc=size=") + size + ":rate=" + rate};
    if (withSound)
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*997*t):s=48000"});
    argv.insert(argv.end(), {"-t", "2"});
    argv.insert(argv.end(), video.begin(), video.end());
    if (withSound) argv.insert(argv.end(), {"-c:a", soundCodec});
    if (timecode) argv.insert(argv.end(), {"-timecode", timecode});
    argv.push_back(path);
    // A failed run gives an empty path, which the callers assert on before they go further.
    return MEDIA_FFMPEG(argv) == 0 ? path : "";
}

TEST_F(DffQt, DescriptionsAgreeWithFfprobe)
{
    if (!ffmpegPresent()) GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char *name;
        std::vector<std::string> video;
        bool sound;
        const char *timecode;
        uint32_t flags;
        // Defaults for the PAL cases; the NTSC case overrides both.
        const char *size = "720x576", *rate = "25";
    } cases[] = {
        {"dv.mov", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, true, "10:00:00:00",
         DD_F_VIDEO | DD_F_SOUND | DD_F_TIMECODE},
        {"prores.mov", {"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"}, false, nullptr, DD_F_VIDEO},
        {"imx.mov", {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-b:v", "30M"}, true, nullptr,
         DD_F_VIDEO | DD_F_SOUND},
        // 2.002 s at 30000/1001: sixty frames, none lost to rounding.
        {"ntsc.mov", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}, false, nullptr, DD_F_VIDEO, "720x480", "30000/1001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Not set back within the loop, so the 29.97 case has to stay the last one.
        if (std::string(c.rate) != "25") SMPTE_SET_FORMAT(SMPTE_F_2997);
        const std::string path = qtFfmpegMovie(dir + "/" + c.name, c.video, c.size, c.rate, c.sound, c.timecode);
        ASSERT_FALSE(path.empty());
        auto probe = MEDIA_PROBE(path);
        const CP_FSSPEC s = spec(c.name);
        DATA_DESCRIPTION d{};
        uint8_t ext[DFF_EXT_INFO_SIZE];
        ASSERT_EQ(DFF_DESCRIBE_EXTENDED(&s, 0, &d, ext), 1);
        // The extended information is a plain byte array with the counts at its start. memcpy
        // reads them without asking the array for the alignment of the struct.
        DFF_MOV_EXT_COUNTS counts;
        memcpy(&counts, ext, sizeof counts);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(std::to_string(d.sampleCount), probe["0.nb_frames"]);
        EXPECT_EQ(std::to_string(d.width), probe["0.width"]);
        EXPECT_EQ(std::to_string(d.height), probe["0.height"]);
        const uint32_t tag = d.videoCodec;
        // The tag holds its first letter in the top byte, and the trailing 0 makes the four
        // letters a string to compare with ffprobe's.
        const char fourcc[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        EXPECT_EQ(fourcc, probe["0.codec_tag_string"]);
        EXPECT_EQ(counts.videoTracks, 1);
        EXPECT_EQ(counts.soundTracks, c.sound ? 1 : 0);
        EXPECT_EQ(counts.timecodeTracks, c.timecode ? 1 : 0);
        if (c.sound) {
            EXPECT_EQ(std::to_string(d.channels), probe["1.channels"]);
            EXPECT_EQ(std::to_string(d.sampleRate >> 16), probe["1.sample_rate"]);
            EXPECT_EQ(d.sampleBits, 16);
        }
    }
}

// Adds the movie engine to the fixture and keeps one file f with its events r as members. A test
// that stops at a failed assertion then still gets its file closed in the tear-down.
struct DffQtDv : DffQt {
    QtEvents r;
    DFF_FILE *f = nullptr;   // closed after the test when it is still open
    uint16_t typesBefore = 0;
    void SetUpAbove() override
    {
        DffQt::SetUpAbove();
        // The engine's state is global. Whatever an earlier test left is shut down and cleared
        // first, so that QT_INIT starts from nothing.
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        // Noted before QT_INIT and put back in the tear-down, so the number of file types is the
        // same before and after each test.
        typesBefore = gNUMFT;
        QT_INIT();
        ASSERT_TRUE(gQT.installed);
    }
    void TearDownAbove() override
    {
        // Closed synchronously and before the engine goes down: the hook still writes into r, and
        // the open movie still needs the engine.
        if (f) DFF_CLOSE(&f, DFF_CLOSE_F_SYNC);
        run(2);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        gNUMFT = typesBefore;
        DffQt::TearDownAbove();
    }
    // A movie opened for reading into f (event 1 or 2 seen).
    DFF_FILE *openMovie(const CP_FSSPEC &s, QtEvents &)
    {
        f = DFF_OPEN(&s, 0, qtRecord, reinterpret_cast<uintptr_t>(&r));
        if (f) {
            EXPECT_TRUE(pump([&] { return r.count(DFF_EV_OPEN) + r.count(DFF_EV_FAILED) > 0; }));
        }
        return f;
    }
    // Asks for DV data whatever the movie's codec is and waits for one more entry in r. A read
    // that brings nothing in time fails the expectation and may return an earlier frame.
    Bytes readFrame(DFF_FILE *f, QtEvents &r, uint32_t n)
    {
        const size_t before = r.reads.size();
        EXPECT_EQ(DFF_READ_SAMPLES(f, 0, n, 0, 1, 0, 0, 1, CP_FOURCC("dv25")), 1);
        EXPECT_EQ(r.reads.size(), before);   // the data come later
        EXPECT_TRUE(pump([&] { return r.reads.size() > before; }));
        return r.reads.empty() ? Bytes{} : r.reads.back();
    }
    // A movie writer on dir/name into f, described as DV of that frame size.
    void newDvWriter(const std::string &name, uint32_t frameSize, uint32_t codec)
    {
        TEST_WRITE_FILE(dir + "/" + name, {});
        const CP_FSSPEC s = spec(name);
        // Cleared before DFF_NEW, since the events of the new file go to r from that call on.
        r = {};
        f = DFF_NEW(&s, CP_FOURCC("MooV"), 0, qtRecord, reinterpret_cast<uintptr_t>(&r));
        ASSERT_NE(f, nullptr);
        DATA_DESCRIPTION d{};
        d.size = DD_SIZE;
        d.flags = DD_F_VIDEO;
        d.width = 720;
        d.height = frameSize == DV_FRAME_625 ? 576 : 480;
        d.frameSize = frameSize;
        const Bytes image = MV_IMAGE_DESC_MAKE({codec, d.width, d.height});
        memcpy(d.codecData, image.data(), image.size());
        d.codecDataLength = uint16_t(image.size());
        // Set before the first write because the writer makes its track from it. The frame rate is
        // left out; the written movie takes its rate from the station format.
        ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
    }
    void closeMovie(DFF_FILE *&, QtEvents &)
    {
        EXPECT_EQ(DFF_CLOSE(&f, 0), 1);
        // Works on the member f and waits on the member r. A CLOSED event kept from an earlier
        // movie would end the wait too soon, so the tests clear r between movies.
        EXPECT_TRUE(pump([&] { return r.count(DFF_EV_CLOSED) > 0; }));
    }
    // The sound a DV frame carries, as big-endian pairs.
    static Bytes frameSound(Bytes frame)
    {
        DATA_DESCRIPTION fd{};
        if (!DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &fd)) return {};
        Bytes pairs(size_t(fd.audioFramesPerSample) * 4);
        DV_STD_EXTRACT_AUDIO_SAMPLES(0, frame.data(), pairs.data(), nullptr, nullptr, &fd, nullptr);
        return pairs;
    }
};

// Sound of 16 and 24 bits and floating point alike; the last frame
// carries the sound's end.
TEST_F(DffQtDv, PalFramesCarryTheMoviesSound)
{
    if (!ffmpegPresent()) GTEST_SKIP() << "ffmpeg missing";
    for (const char *codec : {"pcm_s16be", "pcm_s24be", "pcm_f32be"}) {
        SCOPED_TRACE(codec);
        const std::string name = std::string("pal-") + codec + ".mov";
        const std::string path = qtFfmpegMovie(dir + "/" + name, {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, "720x576",
                                               "25", true, "01:02:03:04", codec);
        ASSERT_FALSE(path.empty());
        const Bytes theirs = DV_FFMPEG_SOUND(path, dir);
        // At least the sound of all 50 frames, 384000 bytes, so that the comparison of frame 49,
        // which starts at byte 376320, stays within ffmpeg's sound.
        ASSERT_GE(theirs.size(), 50u * 7680);
        const CP_FSSPEC s = spec(name);
        openMovie(s, r);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(r.count(DFF_EV_OPEN), 1u) << TEST_FILED_MESSAGES();
        DATA_DESCRIPTION d{};
        DFF_GET_PROPERTY(f, DFF_P_DESC, &d);
        EXPECT_EQ(d.sampleCount, 50u);
        EXPECT_EQ(d.frameSize, 144000u);
        EXPECT_EQ(d.audioFramesPerSample, 1920u);
        EXPECT_FLOAT_EQ(d.frameRate, 25.f) << "frames a second, not the media's time scale";
        EXPECT_EQ(f->startTc.hours, 1);
        EXPECT_EQ(f->startTc.frames, 4);
        ASSERT_EQ(f->dataFormats.size(), 2u);
        EXPECT_EQ(f->dataFormats[0].dataType, CP_FOURCC("dv25"));
        EXPECT_EQ(f->dataFormats[1].dataType, CP_FOURCC("radi"));
        // In order, then a jump back and a jump ahead: each frame its own stretch of sound.
        for (uint32_t n : {0u, 1u, 2u, 7u, 3u, 4u, 49u}) {
            SCOPED_TRACE(n);
            const Bytes frame = readFrame(f, r, n);
            ASSERT_EQ(frame.size(), 144000u);
            const Bytes mine = frameSound(frame);
            ASSERT_EQ(mine.size(), 7680u);
            EXPECT_TRUE(std::equal(mine.begin(), mine.end(), theirs.begin() + long(n) * 7680));
        }
        closeMovie(f, r);
        // The next codec opens a new movie on the same record, and its waits need to start from no
        // events.
        r = QtEvents{};
    }
}

TEST_F(DffQtDv, NtscFramesCarry8008SamplesPerFive)
{
    if (!ffmpegPresent()) GTEST_SKIP() << "ffmpeg missing";
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    // A non-drop time code under a drop-frame station reads as the track counts it.
    const std::string path = qtFfmpegMovie(dir + "/ntsc.mov", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}, "720x480",
                                           "30000/1001", true, "00:59:59:20");
    ASSERT_FALSE(path.empty());
    const Bytes theirs = DV_FFMPEG_SOUND(path, dir);
    const CP_FSSPEC s = spec("ntsc.mov");
    openMovie(s, r);
    ASSERT_NE(f, nullptr);
    DATA_DESCRIPTION d{};
    DFF_GET_PROPERTY(f, DFF_P_DESC, &d);
    EXPECT_EQ(d.frameSize, 120000u);
    EXPECT_EQ(MEDIA_PROBE(path).at("0.tags.timecode"), "00:59:59:20");
    EXPECT_EQ((std::vector<int>{f->startTc.hours, f->startTc.minutes, f->startTc.seconds, f->startTc.frames}),
              (std::vector<int>{0, 59, 59, 20}));
    size_t total = 0;
    for (uint32_t n = 0; n < 10; n++) {
        const Bytes mine = frameSound(readFrame(f, r, n));
        // 48000 * 1001 / 30000 is 1601.6 sound frames per picture, which whole numbers meet over
        // five: 1600 + 4 * 1602 = 8008. The short frame is the first of each five.
        EXPECT_EQ(mine.size(), (n % 5 ? 1602u : 1600u) * 4) << n;
        EXPECT_TRUE(std::equal(mine.begin(), mine.end(), theirs.begin() + long(total))) << n;
        // Frames differ in size here, so the place in ffmpeg's sound is a running sum and not n
        // times a fixed size.
        total += mine.size();
    }
    EXPECT_EQ(total, 2u * 8008 * 4);
    closeMovie(f, r);
}

TEST_F(DffQtDv, WrittenDvFramesMakeAMovieAtTheTimeCodeRate)
{
    if (!ffmpegPresent()) GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        uint16_t format;
        DvKind kind;
        uint32_t frameSize;
        uint32_t codec;
        const char *rate;
    } cases[] = {
        {SMPTE_F_25, DvKind::Pal, DV_FRAME_625, CP_FOURCC("dvcp"), "25/1"},
        {SMPTE_F_2997, DvKind::Ntsc, DV_FRAME_525, CP_FOURCC("dvc "), "30000/1001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        // The description made by newDvWriter names no rate, so the rate ffprobe finds below must
        // come from this format.
        SMPTE_SET_FORMAT(c.format);
        const auto frames = DV_FRAMES(DV_FIXTURE(c.kind), c.frameSize);
        ASSERT_FALSE(frames.empty());
        const std::string name = std::string("out") + std::to_string(c.format) + ".mov";
        newDvWriter(name, c.frameSize, c.codec);
        for (uint32_t n = 0; n < 50; n++) {
            // The fixture holds fewer frames than are written, so they are repeated in turn.
            const Bytes &frame = frames[n % frames.size()];
            ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, n, 1, frame.data(), frame.size(), nullptr, nullptr), 1);
        }
        EXPECT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == 50; }));
        EXPECT_EQ(std::count(r.writeErrors.begin(), r.writeErrors.end(), 0), 50);
        EXPECT_EQ(DFF_CLOSE(&f, 0), 1);
        EXPECT_TRUE(pump([&] { return r.count(DFF_EV_CLOSED) > 0; }));
        // -count_frames decodes the movie, so the 50 are frames that can really be read and not a
        // number from a header.
        auto probe = MEDIA_PROBE(dir + "/" + name, {"-count_frames"});
        EXPECT_EQ(probe["0.r_frame_rate"], c.rate);
        EXPECT_EQ(probe["0.nb_read_frames"], "50");
        EXPECT_EQ(probe["0.codec_name"], "dvvideo");
    }
}

// A thousand frames of 29.97 last 33366.67 ms: a movie whose millisecond
// durations were rounded either way (33367, or 33366 as a writer that cuts
// them leaves) counts a thousand, described and opened, and the last one
// reads as ffmpeg wrote it.
TEST_F(DffQtDv, AThousandNtscFramesCountAThousand)
{
    if (!ffmpegPresent()) GTEST_SKIP() << "ffmpeg missing";
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    const std::string made = dir + "/made.mov";
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=30000/1001", "-frames:v", "1000", "-c:v",
                            "rawvideo", "-pix_fmt", "rgb24", made}),
              0);
    ASSERT_EQ(MEDIA_PROBE(made)["0.nb_frames"], "1000");
    std::string last;
    // The backslash keeps the comma inside eq() from ending the filter. Frames count from 0, so
    // 999 is the last one.
    MEDIA_RUN({"ffmpeg", "-nostdin", "-v", "error", "-i", made, "-vf", "select=eq(n\\,999)", "-frames:v", "1", "-c:v",
               "rawvideo", "-f", "rawvideo", "-"},
              &last);
    ASSERT_EQ(last.size(), 16u * 16 * 3);
    for (uint32_t ms : {33367u, 33366u}) {
        SCOPED_TRACE(ms);
        // The movie's, the track's and the edit's durations (offsets of their version-0 atoms).
        Bytes b = TEST_READ_FILE(made);
        // Changes the duration at offset `at` of the payload, which starts 4 bytes after the type.
        // The old value is asserted first, so a different atom layout stops the test before
        // anything is overwritten.
        const auto patch = [&](const char *type, size_t at) {
            const auto it = std::search(b.begin(), b.end(), type, type + 4);
            ASSERT_NE(it, b.end()) << type;
            uint8_t *p = &*it + 4 + at;
            ASSERT_EQ(uint32_t(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]), 33367u) << type;
            CORE_PUT_BE32(p, ms);
        };
        patch("mvhd", 16);
        patch("tkhd", 20);
        patch("elst", 8);
        const std::string name = "ms" + std::to_string(ms) + ".mov";
        TEST_WRITE_FILE(dir + "/" + name, b);
        const CP_FSSPEC s = spec(name);
        DATA_DESCRIPTION described{};
        uint8_t ext[DFF_EXT_INFO_SIZE];
        ASSERT_EQ(DFF_DESCRIBE_EXTENDED(&s, 0, &described, ext), 1);
        // At 30000/1001 frames a second, 33.366 s are 999.98 frames and 33.367 s are 1000.01.
        // Cutting off the fraction would lose a frame in the first case.
        EXPECT_EQ(described.sampleCount, 1000u);
        r = {};
        openMovie(s, r);
        ASSERT_NE(f, nullptr);
        DATA_DESCRIPTION d{};
        DFF_GET_PROPERTY(f, DFF_P_DESC, &d);
        EXPECT_EQ(d.sampleCount, 1000u);
        // The last frame exists for the reader only if the open movie counts a thousand as well; a
        // count of 999 would put it past the end.
        const Bytes frame = readFrame(f, r, 999);
        EXPECT_EQ(std::string(frame.begin(), frame.end()), last);
        closeMovie(f, r);
    }
}

// The frames go to the file as they are written, not into memory; a
// writer killed at frame 600 leaves a file whose 600 frames the next open
// recovers (what is on disk at that moment is what the kill leaves).
TEST_F(DffQtDv, WrittenFramesReachTheFileAsTheyComeAndSurviveAKill)
{
    if (!ffmpegPresent()) GTEST_SKIP() << "ffmpeg missing";
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    const auto frames = DV_FRAMES(DV_FIXTURE(DvKind::Ntsc), DV_FRAME_525);
    ASSERT_FALSE(frames.empty());
    newDvWriter("long.mov", DV_FRAME_525, CP_FOURCC("dvc "));
    ASSERT_TRUE(pump([&] { return r.count(DFF_EV_OPEN) > 0; }));
    // Resident memory of the process in bytes: the second number of statm counts pages. It gives 0
    // when the file cannot be read.
    const auto resident = [] {
        long pages = 0, rss = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        if (statm && fscanf(statm, "%ld %ld", &pages, &rss) != 2) rss = 0;
        if (statm) fclose(statm);
        return int64_t(rss) * sysconf(_SC_PAGESIZE);
    };
    int64_t rssAt100 = 0;
    uint64_t size = 0;
    for (uint32_t n = 0; n < 1000; n++) {
        ASSERT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, n, 1, frames[n % frames.size()].data(), DV_FRAME_525, nullptr, nullptr), 1);
        if (n % 100 == 99) {
            const uint64_t now = std::filesystem::file_size(dir + "/long.mov");
            // A hundred frames are 12,000,000 bytes. The size is taken before run is called, so
            // the data must have reached the file during the write calls themselves.
            EXPECT_GE(now, size + 100 * DV_FRAME_525) << "frame " << n;
            size = now;
            run(1);
        }
        // Measured after the first hundred frames, so that what the writer allocates once at the
        // start is not counted as growth.
        if (n == 99) rssAt100 = resident();
        // Frame 599 is the 600th. The copy is made while the writer is still open, so it lacks
        // whatever the close would add.
        if (n == 599) std::filesystem::copy_file(dir + "/long.mov", dir + "/killed.mov");
    }
    // 900 frames are 108,000,000 bytes, far above the limit of 5 MB, so a writer that kept them in
    // memory would fail here.
    EXPECT_LT(resident() - rssAt100, 5 << 20) << "900 frames of 120,000 bytes are not held";
    EXPECT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == 1000; }));
    EXPECT_EQ(std::count(r.writeErrors.begin(), r.writeErrors.end(), 0), 1000);
    closeMovie(f, r);
    EXPECT_EQ(MEDIA_PROBE(dir + "/long.mov", {"-count_frames"})["0.nb_read_frames"], "1000");

    r = {};
    ASSERT_NE(openMovie(spec("killed.mov"), r), nullptr);
    EXPECT_EQ(r.count(DFF_EV_OPEN), 1u) << TEST_FILED_MESSAGES();
    // The frames were written in turn, so number 599 equals the fixture's frame 599 modulo its
    // count.
    EXPECT_TRUE(readFrame(f, r, 599) == frames[599 % frames.size()]);
    closeMovie(f, r);
    EXPECT_EQ(MEDIA_PROBE(dir + "/killed.mov", {"-count_frames"})["0.nb_read_frames"], "600");
}

TEST_F(DffQtDv, ADescriptionWithoutVideoMakesNoTrackAndRefusesEveryWrite)
{
    TEST_WRITE_FILE(dir + "/sound.mov", {});
    const CP_FSSPEC s = spec("sound.mov");
    f = DFF_NEW(&s, CP_FOURCC("MooV"), 0, qtRecord, reinterpret_cast<uintptr_t>(&r));
    ASSERT_NE(f, nullptr);
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    // Sound alone, without the video flag, leaves the writer with nothing to make a video track
    // from.
    d.flags = DD_F_SOUND;
    ASSERT_EQ(DFF_SET_PROPERTY(f, DFF_P_DESC, &d), 1);
    const Bytes data(1000, 7);
    for (uint32_t n = 0; n < 3; n++)
        EXPECT_EQ(DFF_WRITE_VIDEO_SAMPLES(f, n, 1, data.data(), data.size(), nullptr, nullptr), 1);
    EXPECT_TRUE(pump([&] { return r.count(DFF_EV_WRITTEN) == 3; }));
    // The write calls themselves were accepted with 1. The refusal comes with each WRITTEN event,
    // as error -1 and a size of 0.
    EXPECT_EQ(r.writeErrors, std::vector<int32_t>(3, -1));
    EXPECT_EQ(r.writeSizes, std::vector<uint64_t>(3, 0));
    EXPECT_EQ(DFF_CLOSE(&f, 0), 1);
    EXPECT_TRUE(pump([&] { return r.count(DFF_EV_CLOSED) > 0; }));
    // The file is still a valid movie after the refused writes, one with no tracks.
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/sound.mov", 0, &m), 0);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(m), 0);
    MV_DISPOSE_MOVIE(m);
}

/* ---- saving ---------------------------------------------------------------------------- */

// A movie object of one video track of `frames` 1000-byte samples.
QT_MOVIE *qtSaveMovie(const CP_FSSPEC &s, uint32_t flags, uint32_t frames)
{
    QT_MOVIE *o = QT_MOVIE_NEW(&s, flags);
    if (!o) return nullptr;
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    // These calls return 0 on success, and the media needs the track made just before it. If
    // either fails, the movie is returned without samples, and the tests find out by its size or
    // track count.
    if (MV_NEW_MOVIE_TRACK(o->movie, 320 << 16, 240 << 16, 0, &t) || MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 25, nullptr, &md))
        return o;
    const Bytes desc = MV_IMAGE_DESC_MAKE({CP_FOURCC("raw "), 320, 240});
    const Bytes sample(1000, 9);
    MV_BEGIN_MEDIA_EDITS(md);
    // Each sample lasts one unit of the media's 25 a second. Samples go into the media first and
    // show up in the movie once the media is inserted into the track.
    for (uint32_t n = 0; n < frames; n++) MV_ADD_MEDIA_SAMPLE(md, sample.data(), 1000, 1, desc, 1, true, nullptr);
    MV_END_MEDIA_EDITS(md);
    MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    return o;
}

TEST_F(DffQtDv, AppendingStorageSavesKeepTheSizeOfOneMovie)
{
    TEST_WRITE_FILE(dir + "/store.mov", {});
    const CP_FSSPEC s = spec("store.mov");
    QT_MOVIE *o = qtSaveMovie(s, QT_MOVIE_F_STORAGE, 10);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(QT_MOVIE_SAVE(o), 1);
    const size_t first = TEST_READ_FILE(dir + "/store.mov").size();
    // Ten samples of 1000 bytes plus the movie's own atoms, so a file that large holds the media
    // and not just the description.
    ASSERT_GT(first, 10000u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(QT_MOVIE_SAVE_EXT(o, 1), 1);
        EXPECT_EQ(o->appendSave, 1);
        // Each further save has to write over the previous movie data. If it were added behind
        // them, both the end and the file would grow with every round.
        EXPECT_EQ(o->storageEnd, first);
        EXPECT_EQ(TEST_READ_FILE(dir + "/store.mov").size(), first);
    }
    QT_MOVIE_DISPOSE(&o);
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/store.mov", 0, &m), 0);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(m), 1);
    MV_DISPOSE_MOVIE(m);
}

TEST_F(DffQtDv, ASaveThroughATemporaryFileExchangesItWithTheTarget)
{
    TEST_WRITE_FILE(dir + "/target.mov", Bytes(50, 1));
    const CP_FSSPEC s = spec("target.mov");
    QT_MOVIE *o = qtSaveMovie(s, 0, 5);
    ASSERT_NE(o, nullptr);
    // Marks the object as appending beforehand, while the save that follows passes 0.
    o->appendSave = 1;
    EXPECT_EQ(QT_MOVIE_SAVE_EXT(o, 0), 1);
    run(5);
    // Only the target is left, holding the movie.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A temporary file left behind by the exchange would be a second name in this list.
    EXPECT_EQ(names, std::vector<std::string>{"target.mov"});
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dir + "/target.mov", 0, &m), 0);
    EXPECT_EQ(MV_GET_MOVIE_TRACK_COUNT(m), 1);
    MV_DISPOSE_MOVIE(m);
    QT_MOVIE_DISPOSE(&o);
}

// Ticks the save reads: the start, then 2 s later.
uint32_t gSaveTicksRead;
// The first call gives 1000 and later ones 1120. The difference of 120 ticks at 60 a second is the
// two seconds that the message reports.
uint32_t twoSecondsOnTheSecondRead(void) { return gSaveTicksRead++ ? 1000 + 120 : 1000; }

TEST_F(DffQtDv, ASaveOfTwoSecondsIsReportedWithItsTicks)
{
    const CP_FSSPEC s = spec("slow.mov");
    QT_MOVIE *o = qtSaveMovie(s, 0, 2);
    ASSERT_NE(o, nullptr);
    // Emptied after the movie is built, so the message found below comes from the save.
    TEST_FILED_MESSAGES();
    gSaveTicksRead = 0;
    gQT_SAVE_TICKS = twoSecondsOnTheSecondRead;
    EXPECT_EQ(QT_MOVIE_SAVE(o), 1);
    // Back to the normal clock, so the second save is measured for real and stays quiet.
    gQT_SAVE_TICKS = nullptr;
    EXPECT_NE(TEST_FILED_MESSAGES().find("AddMovieToStorage took x to complete (1/60 th) [120] - slow.mov"),
              std::string::npos);
    EXPECT_EQ(QT_MOVIE_SAVE(o), 1);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("took x"), std::string::npos) << "a quick save says nothing";
    QT_MOVIE_DISPOSE(&o);
}

TEST_F(DffQtDv, AReferenceMovieListsItsMediaFilesAndFailsWithoutOne)
{
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    const std::string movie = dir + "/ref.mov";
    const Bytes desc = MV_IMAGE_DESC_MAKE({CP_FOURCC("raw "), 32, 32});
    for (const char *name : {"v1.raw", "v2.raw", "v3.raw"}) {
        TEST_WRITE_FILE(dir + "/" + name, Bytes(5000, 3));
        MV_DATA_REF ref;
        ASSERT_EQ(MV_DATA_REF_FROM_PATH(dir + "/" + name, movie, &ref), 0);
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 32 << 16, 32 << 16, 0, &t), 0);
        ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, 25, &ref, &md), 0);
        // Five samples of 1000 bytes from offset 0 cover the 5000 bytes of the file. They are
        // referenced where they are, and nothing is copied into the movie.
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 1000, 1, desc, 5, true, nullptr), 0);
        ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE), 0);
    }
    ASSERT_EQ(MV_PUT_MOVIE_INTO_FILE(m, movie), 0);
    MV_DISPOSE_MOVIE(m);
    const CP_FSSPEC s = spec("ref.mov");
    std::vector<CP_FSSPEC> listed;
    ASSERT_EQ(DFF_MOV_DESCRIBE_REFERENCES(&s, &listed), 1);
    ASSERT_EQ(listed.size(), 3u);
    // name is a Pascal string with its length in the first byte, and "v1.raw" has six letters.
    for (size_t k = 0; k < 3; k++) EXPECT_EQ(listed[k].name[0], 6) << k;

    // Removed after the listing has passed, so the failure below comes from this file alone. The
    // message has to name it.
    std::filesystem::remove(dir + "/v2.raw");
    TEST_FILED_MESSAGES();
    openMovie(s, r);
    // The failed open still gives a file. It stays in f, and the tear-down closes it.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(r.count(DFF_EV_FAILED), 1u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Missing Referencefile [-1] - v2.raw"), std::string::npos);
}

}   // namespace
