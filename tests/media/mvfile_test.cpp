// Movie files: what we write ffprobe reads, what ffmpeg writes we read,
// reference movies, aliases that outlive moves, safe replacement, and
// movie bytes that do not hold together.
#include "media_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/byteorder.h"
#include "media/mvaudio.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvexport.h"
#include "platform/fsys.h"

namespace {

using MediaFile = MediaMovie;

// kDvFrame is the size in bytes of one frame in the raw file, so frame n starts at n * 120000. At
// time scale 30000 a frame lasts 1001 units and all ten last 10010, the duration used throughout.
constexpr uint32_t kFrames = 10, kDvFrame = 120000, kSoundFrames = 16016;   // 10 x 1001 / 30000 s at 48 kHz
const MV_TIMECODE_DEF kDrop{MV_TC_DROP_FRAME | MV_TC_24_HOUR, 30000, 1001, 30};

// Ten NTSC DV frames from ffmpeg, as one raw file.
std::string makeDv(const std::string &dir)
{
    // The frames lie back to back with no header, which lets the tests cut frame n out by offset
    // and lets build check the file's size as 10 * 120000 bytes.
    const std::string f = dir + "/v.dv";
    MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-frames:v", "10", "-c:v", "dvvideo",
                  "-pix_fmt", "yuv411p", "-f", "dv", f});
    return f;
}
// A 1 kHz tone, 48 kHz stereo big-endian 16-bit.
std::vector<uint8_t> tone(uint32_t frames)
{
    // Four bytes a frame, the same value left and right. Read as 16-bit mono instead, each value
    // comes twice.
    std::vector<uint8_t> b(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; i++) {
        // The sine goes through int16_t first because converting a negative double straight to an
        // unsigned type is undefined. The peak of 8000 fits 16 bits with room to spare.
        const auto v = uint16_t(int16_t(8000 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
        CORE_PUT_BE16(&b[4 * i], v), CORE_PUT_BE16(&b[4 * i + 2], v);
    }
    return b;
}
std::vector<uint8_t> tcSample()
{
    // A time code sample is a single big-endian 32-bit frame number, here that of 01:00:00;00, and
    // not the hours, minutes and seconds themselves.
    std::vector<uint8_t> b(4);
    CORE_PUT_BE32(b.data(), uint32_t(MV_TIMECODE_TO_FRAME(kDrop, 1, 0, 0, 0)));
    return b;
}
std::vector<uint8_t> dvDesc(uint16_t ref = 1)
{
    MV_IMAGE_DESC d{};
    d.codec = MV_FOUR("dvc ");
    d.width = 720;
    d.height = 480;
    d.dataRef = ref;
    return MV_IMAGE_DESC_MAKE(d);
}
std::vector<uint8_t> pcmDesc(uint16_t channels = 2) { return MEDIA_TWOS_DESC(channels); }

// Video, stereo sound, time code and mono sound at 29.97; refs null: the
// movie holds the samples (copied from the DV file and the tones), else
// the video and both sounds are references into three files (the time
// code stays in the movie: other readers take it from there only).
struct Tracks { MV_TRACK video, sound, tc, mono; };
// The order in which the tracks are made is relied on elsewhere: expectProbe looks for video,
// stereo, time code and mono as streams 0 to 3, and the tests fetch them as tracks 1 to 4. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Tracks build(MV_MOVIE m, const std::string &dv, const MV_DATA_REF *refs)
{
    Tracks t{};
    // With the movie at 30000 units a second, the ten frames end on a whole unit, 10010. The
    // sound's 16016 units at 48000 come to the same length, so all four tracks end together.
    EXPECT_EQ(MV_SET_MOVIE_TIME_SCALE(m, 30000), 0);
    MV_MEDIA v = nullptr, s = nullptr, c = nullptr, mo = nullptr;
    // Track width and height are 16.16 fixed point, hence the shift. The sound tracks below have
    // no size but a volume of 0x100, which is 1.0 in 8.8 fixed point.
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 720 << 16, 480 << 16, 0, &t.video), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t.video, MV_VIDEO_TYPE, 30000, refs ? &refs[0] : nullptr, &v), 0);
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t.sound), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t.sound, MV_SOUND_TYPE, 48000, refs ? &refs[1] : nullptr, &s), 0);
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0, &t.tc), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t.tc, MV_TIMECODE_TYPE, 30000, nullptr, &c), 0);
    EXPECT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t.mono), 0);
    EXPECT_EQ(MV_NEW_TRACK_MEDIA(t.mono, MV_SOUND_TYPE, 48000, refs ? &refs[2] : nullptr, &mo), 0);
    const std::vector<uint8_t> tcs = tcSample();
    // One sample covers all 10010 units: it gives the number of the first frame, and later frames
    // are counted on from there.
    EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(c, tcs.data(), 4, 10010, MV_TIMECODE_DESC_MAKE(kDrop, 1), 1, true, nullptr), 0);
    if (refs) {
        // Each call describes a run of equal samples from offset 0 of its file: ten of 120000
        // bytes, 16016 of 4 bytes, 16016 of 2 bytes. No sample bytes are passed, so the files must
        // really hold that many.
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(v, 0, kDvFrame, 1001, dvDesc(), kFrames, true, nullptr), 0);
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(s, 0, 4, 1, pcmDesc(), kSoundFrames, true, nullptr), 0);
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(mo, 0, 2, 1, pcmDesc(1), kSoundFrames, true, nullptr), 0);
    } else {
        const std::vector<uint8_t> frames = TEST_READ_FILE(dv), pcm = tone(kSoundFrames);
        // Checked before the frames are added, since the call below reads kFrames * kDvFrame =
        // 1200000 bytes from this buffer.
        EXPECT_EQ(frames.size(), size_t(kFrames) * kDvFrame);
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(v, frames.data(), kDvFrame, 1001, dvDesc(), kFrames, true, nullptr), 0);
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(s, pcm.data(), 4, 1, pcmDesc(), kSoundFrames, true, nullptr), 0);
        // Mono takes 2 * 16016 = 32032 bytes, the first half of the stereo buffer, so this track
        // plays the start of the tone with each value doubled. The tests look at its format and
        // length, not at how it sounds.
        EXPECT_EQ(MV_ADD_MEDIA_SAMPLE(mo, pcm.data(), 2, 1, pcmDesc(1), kSoundFrames, true, nullptr), 0);
    }
    // The media's samples are not part of the track until they are inserted. The length is given
    // in the media's own time scale, so it is 10010 for video and time code but 16016 for sound.
    EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t.video, 0, 0, 10010, MV_FIXED_ONE), 0);
    EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t.sound, 0, 0, kSoundFrames, MV_FIXED_ONE), 0);
    EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t.tc, 0, 0, 10010, MV_FIXED_ONE), 0);
    EXPECT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t.mono, 0, 0, kSoundFrames, MV_FIXED_ONE), 0);
    // Ties the time code track to the video, so that a reader can tell which track it numbers. The
    // test that reads the file back finds the time code by following this reference from the video
    // track.
    EXPECT_EQ(MV_ADD_TRACK_REFERENCE(t.video, t.tc, MV_TIMECODE_REF), 0);
    return t;
}

void expectProbe(const std::map<std::string, std::string> &p)
{
    const std::map<std::string, std::string> want = {
        {"0.codec_name", "dvvideo"}, {"0.nb_frames", "10"}, {"0.r_frame_rate", "30000/1001"},
        {"0.duration_ts", "10010"}, {"0.tags.timecode", "01:00:00;00"},
        {"1.codec_name", "pcm_s16be"}, {"1.sample_rate", "48000"}, {"1.channels", "2"},
        {"1.duration_ts", "16016"}, {"1.channel_layout", "stereo"},
        {"2.codec_tag_string", "tmcd"}, {"2.tags.timecode", "01:00:00;00"},
        {"3.codec_name", "pcm_s16be"}, {"3.channels", "1"}, {"3.duration_ts", "16016"},
    };
    for (const auto &[k, v] : want) EXPECT_EQ(p.count(k) ? p.at(k) : "<none>", v) << k;
}

TEST_F(MediaFile, FfprobeReadsTheDvSoundAndTimeCodeWeWrite)
{
    const std::string dir = TEST_TEMP_DIR("mvw"), path = dir + "/out.mov";
    const std::string dv = makeDv(dir);
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
    keep(m);
    build(m, dv, nullptr);
    // The file has to be written before ffprobe opens it by its path.
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    expectProbe(MEDIA_PROBE(path));

    MV_MOVIE back = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &back), 0);
    keep(back);
    ASSERT_EQ(MV_GET_MOVIE_TRACK_COUNT(back), 4);
    EXPECT_EQ(MV_GET_MOVIE_DURATION(back), 10010);
    MV_TRACK v = MV_GET_MOVIE_INDTRACK_TYPE(back, 1, MV_VIDEO_TYPE);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> frame;
    // Time 3003 is 3 * 1001, the very start of frame 3, so the sample must equal bytes 360000 to
    // 479999 of the DV file.
    ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(MV_GET_TRACK_MEDIA(v), 3003, &frame, nullptr, nullptr, nullptr), 0);
    const std::vector<uint8_t> all = TEST_READ_FILE(dv);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two buffers of 120000 bytes.
    EXPECT_TRUE(frame == std::vector<uint8_t>(all.begin() + 3 * kDvFrame, all.begin() + 4 * kDvFrame)) << "frame 3";
    // For uncompressed sound one sample is one frame of both channels, so track 2 has 16016
    // entries however they were grouped in the file.
    EXPECT_EQ(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(back, 2))->samples.size(), kSoundFrames);
    int64_t start = 0;
    ASSERT_EQ(MV_TIMECODE_TRACK_START(MV_GET_TRACK_REFERENCE(v, MV_TIMECODE_REF, 1), &start), 0);
    // An hour of 30 numbers a second is 108000. Drop frame skips two numbers at the start of each
    // minute except every tenth, which is 54 minutes and 108 numbers: 108000 - 108 = 107892.
    EXPECT_EQ(start, 107892);
}

TEST_F(MediaFile, AReferenceMovieOntoThreeFilesOpensInFfprobe)
{
    const std::string dir = TEST_TEMP_DIR("mvr"), path = dir + "/ref.mov";
    // Two of the files go into a folder beside the movie and the third next to the movie itself,
    // so references of both kinds are tried.
    mkdir((dir + "/media").c_str(), 0755);
    const std::string dv = makeDv(dir + "/media"), pcm = dir + "/media/a.pcm", mono = dir + "/m.pcm";
    TEST_WRITE_FILE(pcm, tone(kSoundFrames));
    // 32032 bytes, two for each of the 16016 mono frames. The value does not matter, as only the
    // format, the length and the presence of packets are checked.
    TEST_WRITE_FILE(mono, std::vector<uint8_t>(kSoundFrames * 2, 0x11));
    MV_DATA_REF refs[3];
    // The second path is that of the movie that will hold the reference. The three files have to
    // exist by now, while the movie is created only afterwards.
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(dv, path, &refs[0]), 0);
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(pcm, path, &refs[1]), 0);
    ASSERT_EQ(MV_DATA_REF_FROM_PATH(mono, path, &refs[2]), 0);
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
    keep(m);
    // The DV path can be empty because build reads that file only when it gets no references.
    build(m, "", refs);
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    // The samples add up to 1200000 + 64064 + 32032 bytes, well over a megabyte, so a file under
    // 20000 bytes cannot hold them.
    EXPECT_LT(TEST_READ_FILE(path).size(), 20000u) << "the samples stay where they are";

    // Counting the packets reads them from the referenced files.
    const auto p = MEDIA_PROBE(path, {"-enable_drefs", "1", "-count_packets"});
    expectProbe(p);
    EXPECT_EQ(p.count("0.nb_read_packets") ? p.at("0.nb_read_packets") : "", "10");
    // Video has one packet a frame, but how many sound frames go into a packet is up to the
    // reader, so for sound any count other than zero will do.
    for (const char *k : {"1.nb_read_packets", "3.nb_read_packets"}) EXPECT_NE(p.count(k) ? p.at(k) : "0", "0") << k;

    MV_MOVIE back = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &back), 0);
    keep(back);
    std::vector<uint8_t> frame;
    ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(back, 1)), 0, &frame, nullptr, nullptr, nullptr), 0);
    const std::vector<uint8_t> all = TEST_READ_FILE(dv);
    EXPECT_TRUE(frame == std::vector<uint8_t>(all.begin(), all.begin() + kDvFrame));
}

// What ffmpeg writes, with ffprobe's own answers as the oracle.
TEST_F(MediaFile, WeReadWhatFfmpegWrites)
{
    struct Case { const char *what; std::vector<std::string> video; const char *size; };
    const Case cases[] = {
        {"DV", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}, "720x480"},
        {"ProRes", {"-c:v", "prores_ks", "-profile:v", "2"}, "720x486"},
        {"IMX", {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-b:v", "30M", "-minrate", "30M", "-maxrate",
                 "30M", "-bufsize", "1200000", "-tag:v", "mx3n"}, "720x512"},
    };
    const std::string dir = TEST_TEMP_DIR("mvf");
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/" + c.what + ".mov";
        std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc=size=") + c.size + ":rate=30000/1001",
                                         "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
                                         "-frames:v", "12", "-t", "0.4", "-timecode", "01:00:00;00"};
        // ffmpeg applies options to the file named after them, so the codec options must come
        // before the output path, which goes last.
        args.insert(args.end(), c.video.begin(), c.video.end());
        args.insert(args.end(), {"-c:a", "pcm_s16le", path});
        ASSERT_EQ(MEDIA_FFMPEG(args), 0);
        if (first) {
            // A 64-bit 'mdat': 'wide' and the 32-bit header become one
            // 16-byte header, every offset unchanged.
            std::vector<uint8_t> b = TEST_READ_FILE(path);
            // The file's first atom starts with its own size, which is therefore the offset of the
            // atom after it. The check that this is 'wide' makes sure there are 8 spare bytes
            // ahead of 'mdat' before they are overwritten.
            const size_t at = CORE_GET_BE32(b.data());
            ASSERT_EQ(CORE_GET_BE32(&b[at + 4]), MV_FOUR("wide"));
            // The merged atom begins 8 bytes earlier than the old 'mdat' and ends at the same
            // place, so its size grows by 8. The old size must be read before the lines below
            // write over it.
            const uint64_t size = CORE_GET_BE32(&b[at + 8]) + 8;
            // A 32-bit size of 1 says that the real size follows the type as 64 bits. Size, type
            // and long size fill 4 + 4 + 8 = 16 bytes, just what 'wide' and the old header took,
            // so the sample data still starts at at + 16.
            CORE_PUT_BE32(&b[at], 1);
            CORE_PUT_BE32(&b[at + 4], MV_FOUR("mdat"));
            CORE_PUT_BE32(&b[at + 8], uint32_t(size >> 32));
            CORE_PUT_BE32(&b[at + 12], uint32_t(size));
            TEST_WRITE_FILE(path, b);
            first = false;
        }
        const auto p = MEDIA_PROBE(path);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &m), 0);
        keep(m);
        // Streams are counted by asking for 0, 1, 2 and so on until ffprobe has no type for one.
        // The time code track counts as a stream too, so the number must equal the movie's tracks.
        int32_t streams = 0;
        while (p.count(std::to_string(streams) + ".codec_type")) streams++;
        ASSERT_EQ(MV_GET_MOVIE_TRACK_COUNT(m), streams);
        for (int32_t i = 0; i < streams; i++) {
            const std::string k = std::to_string(i) + ".";
            // Tracks are numbered from 1 and ffprobe's streams from 0.
            MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, i + 1));
            ASSERT_NE(md, nullptr);
            // Video is compared by its number of frames; sound and time code by their duration in
            // the media's own time scale.
            if (p.at(k + "codec_type") == "video") EXPECT_EQ(std::to_string(md->samples.size()), p.at(k + "nb_frames"));
            else EXPECT_EQ(std::to_string(md->duration()), p.at(k + "duration_ts")) << i;
            if (md->handler != MV_TIMECODE_TYPE) continue;
            int64_t frame = 0;
            ASSERT_EQ(MV_TIMECODE_TRACK_START(MV_GET_MOVIE_INDTRACK(m, i + 1), &frame), 0);
            MV_TIMECODE_DEF def{};
            ASSERT_EQ(MV_TIMECODE_DESC_READ(md->descs[0], &def), 1);
            // The text is made with the definition read from the track's own description, so a
            // wrong frame rate or a lost drop-frame flag shows up here as well as a wrong start
            // frame.
            EXPECT_EQ(MV_TIMECODE_TEXT(def, frame), p.at(k + "tags.timecode"));
        }
    }
}

// Exporters: DV frames as a raw stream (an edit shows in it), the sound
// mix as Wave and AIFF by their settings; ffprobe reads each.
TEST_F(MediaFile, ExportersWriteWhatFfprobeReads)
{
    const std::string dir = TEST_TEMP_DIR("mve");
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE(&m), 0);
    keep(m);
    const Tracks t = build(m, makeDv(dir), nullptr);
    // Takes out 3003 units from 3003 on, that is frames 3, 4 and 5 of 1001 units each. Only the
    // video track is edited, so the sound exports below still run the full 16016 frames.
    ASSERT_EQ(MV_DELETE_TRACK_SEGMENT(t.video, 3003, 3003), 0);

    std::vector<uint8_t> settings;
    ASSERT_EQ(MV_MOVIE_EXPORT_GET_SETTINGS(MV_FOUR("dvc!"), &settings), 0);
    ASSERT_EQ(MV_MOVIE_EXPORT_TO_FILE(m, MV_FOUR("dvc!"), settings, dir + "/out.dv"), 0);
    EXPECT_EQ(TEST_READ_FILE(dir + "/out.dv").size(), 7u * kDvFrame) << "frames 3 to 5 cut";
    EXPECT_EQ(MEDIA_PROBE(dir + "/out.dv")["0.codec_name"], "dvvideo");

    // Wave in mono: the channel count changed through the settings' atoms.
    ASSERT_EQ(MV_MOVIE_EXPORT_GET_SETTINGS(MV_FOUR("WAVE"), &settings), 0);
    MV_ATOM_CONTAINER c = nullptr;
    ASSERT_EQ(MV_ATOM_CONTAINER_FROM_BYTES(settings.data(), settings.size(), &c), 0);
    // The channel count sits two levels down: first the 'soun' atom under the root, then 'sscc'
    // inside it. Its data is a big-endian 16-bit number, so the bytes 0, 1 mean one channel.
    const MV_ATOM soun = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("soun"), 1, nullptr);
    const uint8_t mono[2] = {0, 1};
    ASSERT_EQ(MV_ATOM_SET_DATA(c, MV_ATOM_FIND_CHILD_BY_INDEX(c, soun, MV_FOUR("sscc"), 1, nullptr), mono, 2), 0);
    // The changed atoms have to be written back into settings before the container is disposed of,
    // because the exporter is given the bytes and not the container.
    ASSERT_EQ(MV_ATOM_CONTAINER_FLATTEN(c, &settings), 0);
    MV_ATOM_CONTAINER_DISPOSE(c);
    ASSERT_EQ(MV_MOVIE_EXPORT_TO_FILE(m, MV_FOUR("WAVE"), settings, dir + "/out.wav"), 0);
    auto p = MEDIA_PROBE(dir + "/out.wav");
    EXPECT_EQ(p["0.codec_name"], "pcm_s16le");
    EXPECT_EQ(p["0.channels"], "1");
    EXPECT_EQ(p["0.duration_ts"], "16016");

    // Empty settings leave the choice to the exporter, and the mix comes out as 48 kHz stereo. The
    // mono set for the Wave file must not carry over.
    ASSERT_EQ(MV_MOVIE_EXPORT_TO_FILE(m, MV_FOUR("AIFF"), {}, dir + "/out.aif"), 0);
    p = MEDIA_PROBE(dir + "/out.aif");
    EXPECT_EQ(p["0.codec_name"], "pcm_s16be");
    EXPECT_EQ(p["0.channels"], "2");
    EXPECT_EQ(p["0.sample_rate"], "48000");

    // An unknown exporter is refused, and the listing below shows that out.x was not created
    // either. The movie itself was never saved, so it adds no file to the count.
    EXPECT_EQ(MV_MOVIE_EXPORT_TO_FILE(m, MV_FOUR("zzzz"), {}, dir + "/out.x"), MV_ERR_PARAM);
    std::vector<std::string> names;
    ASSERT_EQ(PFS_LIST(dir, names), PFS_OK);
    EXPECT_EQ(names.size(), 4u) << "v.dv and the three exports, nothing half-written";
}

TEST_F(MediaFile, TextSamplesSurviveTheFile)
{
    const std::string path = TEST_TEMP_DIR("mvt") + "/text.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
    keep(m);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 320 << 16, 40 << 16, 0, &t), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_TEXT_TYPE, 600, nullptr, &md), 0);
    MV_TEXT_DESC d{};
    // Entries 2 and 3 are the bottom and right edges, matching the track's height of 40 and width
    // of 320; top and left stay zero.
    d.box[2] = 40, d.box[3] = 320;
    const std::vector<uint8_t> desc = MV_TEXT_DESC_MAKE(d);
    ASSERT_EQ(desc.size(), MV_TEXT_DESC_SIZE);
    // The byte 0xE9 lies outside ASCII, so the second text shows whether the bytes come back
    // unchanged.
    for (const char *s : {"Take 1", "Take 2 \xe9"}) {
        const std::vector<uint8_t> b = MV_TEXT_SAMPLE_MAKE(s);
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, b.data(), uint32_t(b.size()), 600, desc, 1, true, nullptr), 0);
    }
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 1200, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    auto p = MEDIA_PROBE(path);
    EXPECT_EQ(p["0.codec_tag_string"], "text");
    EXPECT_EQ(p["0.nb_frames"], "2");

    MV_MOVIE back = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &back), 0);
    keep(back);
    std::vector<uint8_t> b;
    // The two samples cover 0 to 599 and 600 to 1199, so time 900 falls inside the second and not
    // on its edge.
    ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(back, 1)), 900, &b, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(MV_TEXT_SAMPLE_READ(b), "Take 2 \xe9");
    // The first two bytes are a big-endian length: 9 is claimed but a single byte follows, and the
    // result is an empty text, not a read past the end.
    EXPECT_EQ(MV_TEXT_SAMPLE_READ({0, 9, 'a'}), "") << "a length past the sample";
}

// A file the libraries read but that is no movie file is imported: its
// packets become samples referenced where they lie.
TEST_F(MediaFile, ARawDvFileIsImportedByReference)
{
    const std::string dir = TEST_TEMP_DIR("mvi");
    const std::string dv = makeDv(dir);
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(dv, 0, &m), 0);
    keep(m);
    MV_TRACK v = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_VIDEO_TYPE);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(MV_GET_TRACK_MEDIA(v)->samples.size(), kFrames);
    // Sample 4 is the fifth frame, and its offset is that of the frame in the DV file itself, 4 *
    // 120000 = 480000.
    EXPECT_EQ(MV_GET_TRACK_MEDIA(v)->samples[4].offset, 4u * kDvFrame);
}

TEST_F(MediaFile, AliasesOutliveAMovedVolumeAndARenamedFolder)
{
    const std::string base = TEST_TEMP_DIR("mva");
    // Parents come before their children, as mkdir makes one level at a time.
    for (const char *d : {"/one", "/one/Vol", "/one/Vol/clips", "/movies", "/movies/Media"}) mkdir((base + d).c_str(), 0755);
    // Writes a made-up mount table that shows a second volume mounted at root, so no real mount is
    // needed. The stream is a temporary that closes at the end of its statement, so the text is
    // complete before the table is set.
    const auto mountAt = [&](const std::string &root) {
        std::ofstream(base + "/mountinfo") << "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                           << "90 28 254:0 /x " << root << " rw,relatime - ext4 /dev/vda rw\n";
        PFS_SET_MOUNT_TABLE((base + "/mountinfo").c_str());
    };
    mountAt(base + "/one/Vol");
    const std::vector<uint8_t> pcm = tone(480);
    TEST_WRITE_FILE(base + "/one/Vol/clips/a.pcm", pcm);
    TEST_WRITE_FILE(base + "/movies/Media/b.pcm", pcm);
    MEDIA_PCM_REF_MOVIE(base + "/one/Vol/clips/a.pcm", base + "/movies/onvol.mov", 480);
    MEDIA_PCM_REF_MOVIE(base + "/movies/Media/b.pcm", base + "/movies/beside.mov", 480);
    // Renaming the parent folder stands for the volume being mounted somewhere else: clips/a.pcm
    // keeps its place within the volume while its full path changes. The table must follow the
    // rename, or it would show the volume at a path that is gone.
    ASSERT_EQ(rename((base + "/one").c_str(), (base + "/two").c_str()), 0);
    mountAt(base + "/two/Vol");
    // The other movie's file stays on the same volume but its folder gets a new name, so the full
    // path known when that movie was made no longer leads to it.
    ASSERT_EQ(rename((base + "/movies/Media").c_str(), (base + "/movies/Renamed").c_str()), 0);

    struct Case { const char *movie, *found; };
    for (const Case &c : {Case{"/movies/onvol.mov", "/two/Vol/clips/a.pcm"}, Case{"/movies/beside.mov", "/movies/Renamed/b.pcm"}}) {
        SCOPED_TRACE(c.movie);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(base + c.movie, 0, &m), 0);
        keep(m);
        EXPECT_EQ(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, 1))->dataRefs[0].path, base + c.found);
    }

    SCOPED_TRACE("gone altogether: the movie opens without it");
    ASSERT_EQ(unlink((base + "/movies/Renamed/b.pcm").c_str()), 0);
    ASSERT_EQ(rmdir((base + "/movies/Renamed").c_str()), 0);
    MV_MOVIE m = nullptr;
    // An unresolved reference is reported, yet the movie is still handed out. A caller must not
    // take the error to mean that there is no movie, and has to dispose of it like any other.
    EXPECT_EQ(MV_NEW_MOVIE_FROM_FILE(base + "/movies/beside.mov", 0, &m), MV_ERR_UNRESOLVED_REF);
    ASSERT_NE(m, nullptr);
    keep(m);
    EXPECT_NE(TEST_FILED_MESSAGES().find("File could not be found from alias record"), std::string::npos);

    SCOPED_TRACE("a file not written yet can be referenced");
    // The call reports that the file is missing but still fills in the record. A size above the
    // fixed part means that items describing the file follow it.
    MV_DATA_REF later;
    EXPECT_EQ(MV_DATA_REF_FROM_PATH(base + "/movies/later.dv", base + "/movies/x.mov", &later), MV_ERR_FILE_NOT_FOUND);
    EXPECT_GT(later.data.size(), MV_ALIAS_FIXED_SIZE);
    // Drops the made-up table, which lies in this test's folder, so that it does not stay in use
    // after the test.
    PFS_SET_MOUNT_TABLE(nullptr);
}

// URL references: whole file URLs, paths beside the movie, and none that
// climb out of its folder.
TEST(MediaDataRefs, UrlReferencesStayWhereTheyPoint)
{
    const std::string dir = TEST_TEMP_DIR("mvu"), movie = dir + "/m.mov";
    TEST_WRITE_FILE(dir + "/a.pcm", {1, 2});
    struct Case { std::string url; int32_t rc; std::string path; };
    // A relative path is taken from the movie's folder. A file that is missing there still gets
    // its path filled in, whereas a reference that is refused leaves the path empty.
    const Case cases[] = {
        {"file://" + dir + "/a.pcm", 0, dir + "/a.pcm"},
        {"a.pcm", 0, dir + "/a.pcm"},
        {"b.pcm", MV_ERR_FILE_NOT_FOUND, dir + "/b.pcm"},
        {"../a.pcm", MV_ERR_UNRESOLVED_REF, ""},
        {"http://host/a.pcm", MV_ERR_UNRESOLVED_REF, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        MV_DATA_REF r;
        r.type = MV_URL_REF;
        r.data.assign(c.url.begin(), c.url.end());
        // The URL is stored as a C string, so its closing zero is part of the data.
        r.data.push_back(0);
        EXPECT_EQ(MV_DATA_REF_RESOLVE(&r, movie), c.rc);
        EXPECT_EQ(r.path, c.path);
    }
}

// Memory references: samples read from a block of this run, the reference
// kept by the file, and none followed once the block is gone or the bytes
// are not this run's.
// Alias records of other writers leave items out: the path from the
// volume's root, the root, the classic path. Each record still names its
// file; in the movie file the item's tag is changed, its bytes stay.
TEST_F(MediaFile, AnAliasWithoutItsPathFindsItsFile)
{
    const std::string dir = TEST_TEMP_DIR("mvn");
    const std::string pcm = dir + "/tone.pcm", movie = dir + "/ref.mov";
    const std::vector<uint8_t> pcmBytes = tone(480);
    TEST_WRITE_FILE(pcm, pcmBytes);
    struct Case { const char *what; std::vector<uint16_t> dropped; };
    // Each case drops more than the one before: tag 18 is the path from the volume's root, 19 the
    // root and 2 the classic path.
    const Case cases[] = {
        {"no path", {18}},
        {"the classic path only", {18, 19}},
        {"the name and the levels only", {18, 19, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made afresh for each case, since the last round changed tags in this same file.
        MEDIA_PCM_REF_MOVIE(pcm, movie, 480);
        std::vector<uint8_t> b = TEST_READ_FILE(movie);
        // Builds the reference again from the same two paths, so its bytes should equal those in
        // the movie and can be searched for there. The assertion below fails if the two ever
        // differ.
        const std::vector<uint8_t> alias = [&] {
            MV_DATA_REF ref;
            MV_DATA_REF_FROM_PATH(pcm, movie, &ref);
            return ref.data;
        }();
        const auto at = std::search(b.begin(), b.end(), alias.begin(), alias.end());
        ASSERT_NE(at, b.end()) << "the alias is in the movie as made";
        // Items follow the fixed part, each a 2-byte tag, a 2-byte length and data padded to an
        // even size. A length of 5 thus moves on by 4 + 5 + 1 = 10 bytes. Tag 0xFFFF ends the
        // list. The walk reads the separate copy and writes to the same offset in the movie.
        for (size_t i = MV_ALIAS_FIXED_SIZE; i + 4 <= alias.size();) {
            const uint16_t tag = CORE_GET_BE16(&alias[i]), len = CORE_GET_BE16(&alias[i + 2]);
            if (tag == 0xFFFF) break;
            // Only the two tag bytes are overwritten. Dropping the item outright would change the
            // record's length, and with it the atom sizes around it.
            if (std::count(c.dropped.begin(), c.dropped.end(), tag)) CORE_PUT_BE16(&*(at + ptrdiff_t(i)), 0x7F00);
            i += 4u + len + (len & 1u);
        }
        TEST_WRITE_FILE(movie, b);
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(movie, 0, &m), 0) << TEST_FILED_MESSAGES();
        keep(m);
        MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, 1));
        ASSERT_NE(md, nullptr);
        EXPECT_EQ(md->dataRefs[0].path, pcm);
        std::vector<uint8_t> got;
        ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(md, 100, &got, nullptr, nullptr, nullptr), 0);
        // A frame is 4 bytes, so the frame at time 100 is bytes 400 to 403 of the file.
        EXPECT_EQ(got, std::vector<uint8_t>(pcmBytes.begin() + 400, pcmBytes.begin() + 404));
    }
}

TEST_F(MediaFile, MemoryReferencesAreFollowedOnlyInTheRunThatMadeThem)
{
    const std::string path = TEST_TEMP_DIR("mvp") + "/p.mov";
    // The reference made from this block points at its bytes where they lie, so the vector must
    // stay alive and unchanged for as long as samples are read through it.
    const std::vector<uint8_t> block = tone(480);
    MV_DATA_REF ref;
    ASSERT_EQ(MV_MEMORY_REF_MAKE(block.data(), block.size(), &ref), 0);
    const auto frameAt = [&](MV_MOVIE m, int64_t t) {
        std::vector<uint8_t> got;
        EXPECT_EQ(MV_GET_MEDIA_SAMPLE2(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, 1)), t, &got, nullptr, nullptr, nullptr), 0);
        return got;
    };
    const auto frame = [&](size_t i) { return std::vector<uint8_t>(block.begin() + ptrdiff_t(4 * i), block.begin() + ptrdiff_t(4 * i + 4)); };
    {
        MV_MOVIE m = nullptr;
        ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
        keep(m);
        MV_TRACK t = nullptr;
        MV_MEDIA md = nullptr;
        ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
        ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, 48000, &ref, &md), 0);
        ASSERT_EQ(MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 4, 1, pcmDesc(), 480, true, nullptr), 0);
        ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 480, MV_FIXED_ONE), 0);
        // The track is read once before saving, and again further down from the reopened file, so
        // a fault in following the reference can be told from one in storing it.
        EXPECT_EQ(frameAt(m, 100), frame(100));
        MV_AUDIO_EXTRACTION *x = nullptr;   // the mixer reads the block too
        ASSERT_EQ(MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x), 0);
        std::vector<uint8_t> mixed(4 * 480);
        // Goes in as the number of frames wanted and comes back as the number delivered, which is
        // why it is checked after the call.
        uint32_t n = 480;
        bool end = false;
        EXPECT_EQ(MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, mixed.data(), &n, &end), 0);
        MV_MOVIE_AUDIO_EXTRACTION_END(x);
        EXPECT_EQ(n, 480u);
        // With a single track at full volume and at its own sample rate the mix changes nothing,
        // so the bytes must equal those of the block.
        EXPECT_EQ(std::vector<uint8_t>(mixed.begin() + 400, mixed.begin() + 404), frame(100));
        ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    }
    uint8_t b[4];
    // The block is 1920 bytes, so 4 bytes from offset 1918 run two past its end. In the next line
    // offset plus length wraps round to 3 in 64 bits, which a plain comparison of that sum with
    // the size would let through.
    EXPECT_FALSE(MV_MEMORY_REF_READ(ref, block.size() - 2, b, 4));
    EXPECT_FALSE(MV_MEMORY_REF_READ(ref, UINT64_MAX, b, 4));

    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &m), 0);
    keep(m);
    const MV_DATA_REF &back = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(m, 1))->dataRefs[0];
    EXPECT_EQ(back.type, MV_PTR_REF);
    EXPECT_EQ(back.data, ref.data);
    EXPECT_EQ(frameAt(m, 479), frame(479));

    SCOPED_TRACE("bytes not of this run's blocks");
    struct Case { const char *what; size_t at; uint8_t flip; size_t size; };
    // One bit is flipped at offset at, so each of the first three cases spoils a different part of
    // the reference. The last flips nothing and only cuts the data to 16 bytes.
    for (const Case &c : {Case{"another run", 0, 1, MV_PTR_REF_SIZE}, Case{"another block", 15, 1, MV_PTR_REF_SIZE},
                          Case{"another size", 23, 1, MV_PTR_REF_SIZE}, Case{"short", 0, 0, 16}}) {
        SCOPED_TRACE(c.what);
        // A new copy for each case keeps the damage to one field at a time.
        MV_DATA_REF r = ref;
        r.data[c.at] ^= c.flip;
        r.data.resize(c.size);
        EXPECT_EQ(MV_DATA_REF_RESOLVE(&r, path), MV_ERR_UNRESOLVED_REF);
    }

    SCOPED_TRACE("a forgotten block: the movie opens without it");
    // Comes last because no sample can be read through the reference from here on, not even by the
    // movies opened above.
    MV_MEMORY_REF_FORGET(ref);
    MV_MOVIE gone = nullptr;
    EXPECT_EQ(MV_NEW_MOVIE_FROM_FILE(path, 0, &gone), MV_ERR_UNRESOLVED_REF);
    ASSERT_NE(gone, nullptr);
    keep(gone);
    std::vector<uint8_t> got;
    EXPECT_EQ(MV_GET_MEDIA_SAMPLE2(MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(gone, 1)), 0, &got, nullptr, nullptr, nullptr),
              MV_ERR_UNRESOLVED_REF);
    EXPECT_TRUE(got.empty());
}

TEST_F(MediaFile, ANewFileReplacesTheOldOnlyWhenWhole)
{
    const std::string dir = TEST_TEMP_DIR("mvs"), path = dir + "/keep.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
    keep(m);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, 48000, nullptr, &md), 0);
    const std::vector<uint8_t> pcm = tone(4800);
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, pcm.data(), 4, 1, pcmDesc(), 4800, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 4800, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    // A neighbour whose name differs from the movie's only by a prefix. The check after the second
    // save shows that saving neither uses nor clears it.
    TEST_WRITE_FILE(dir + "/._keep.mov", {1, 2, 3});

    // Saved again from its own file: the samples are copied over.
    ASSERT_EQ(MV_ADD_USER_DATA(m, nullptr, MV_FOUR("name"), "take", 4), 0);
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    std::vector<uint8_t> b;
    // Read after the file has been replaced by its own new version: the open movie must now find
    // its samples in the new file, where their offsets may differ. Sample 4799 is the last, so a
    // copy that stopped short would show.
    ASSERT_EQ(MV_GET_MEDIA_SAMPLE2(md, 4799, &b, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(b, std::vector<uint8_t>(pcm.end() - 4, pcm.end()));
    EXPECT_EQ(TEST_READ_FILE(dir + "/._keep.mov"), (std::vector<uint8_t>{1, 2, 3}));

    // The old file cut short: the save cannot copy its samples and fails,
    // leaving the file as it was and nothing beside it.
    std::vector<uint8_t> cut = TEST_READ_FILE(path);
    // The samples alone take 4800 * 4 = 19200 bytes, so a file of 100 bytes cannot hold them all.
    cut.resize(100);
    TEST_WRITE_FILE(path, cut);
    EXPECT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), MV_ERR_BAD_FILE);
    EXPECT_EQ(TEST_READ_FILE(path), cut);
    std::vector<std::string> names;
    ASSERT_EQ(PFS_LIST(dir, names), PFS_OK);
    EXPECT_EQ(names, std::vector<std::string>{"keep.mov"});
}

// Every way a movie's bytes can lie: each is refused whole, nothing kept.
TEST_F(MediaFile, BadAtomsEndTheRead)
{
    const std::string dir = TEST_TEMP_DIR("mvb"), path = dir + "/good.mov";
    MV_MOVIE m = nullptr;
    ASSERT_EQ(MV_CREATE_MOVIE_STORAGE(path, &m), 0);
    keep(m);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    ASSERT_EQ(MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t), 0);
    ASSERT_EQ(MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, 48000, nullptr, &md), 0);
    const std::vector<uint8_t> pcm = tone(100);
    ASSERT_EQ(MV_ADD_MEDIA_SAMPLE(md, pcm.data(), 4, 1, pcmDesc(), 100, true, nullptr), 0);
    ASSERT_EQ(MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, 100, MV_FIXED_ONE), 0);
    ASSERT_EQ(MV_UPDATE_MOVIE_IN_STORAGE(m), 0);
    const std::vector<uint8_t> good = TEST_READ_FILE(path);
    MV_MOVIE ok = nullptr;
    // The untouched bytes must open first. Otherwise the cases below could be refused for a reason
    // that has nothing to do with the field they change.
    ASSERT_EQ(MV_NEW_MOVIE_FROM_MEMORY(good.data(), good.size(), &ok), 0);
    keep(ok);

    // The offset of an atom's size field, found by its type.
    const auto atomAt = [&](const char *type) {
        // An atom is its 32-bit size, then its type, so the size field lies 4 bytes before the
        // letters found. This is the first match in the file, and field offsets in the cases count
        // from there.
        const auto it = std::search(good.begin(), good.end(), type, type + 4);
        return size_t(it - good.begin()) - 4;
    };
    struct Case { const char *what, *atom; size_t field; uint32_t value; };
    // Fields are counted from the atom's size: 0 is the size itself, and 'stts' 16 the sample
    // count of its first entry, cut from 100 to 50. The data reference index at 'stsd' 30 is only
    // 16 bits wide, so writing 9 as 32 bits puts 0 into it and the 9 into the field after; index 0
    // names no reference, as they count from 1.
    const Case cases[] = {
        {"track past the movie", "trak", 0, 0x7FFFFFF0},
        {"sizes counted past their atom", "stsz", 16, 0x10000000},
        {"more samples than allowed", "stsz", 16, 0xFFFFFFFF},
        {"chunk offsets past their atom", "stco", 12, 1000},
        {"a chunk run from chunk 0", "stsc", 16, 0},
        {"a run naming no description", "stsc", 24, 7},
        {"description past its atom", "stsd", 16, 0x1000},
        {"description on no data reference", "stsd", 30, 9},
        {"data reference past its atom", "dref", 16, 0x1000},
        {"edits counted past their atom", "elst", 12, 0x100000},
        {"movie time scale zero", "mvhd", 20, 0},
        {"media time scale zero", "mdhd", 20, 0},
        {"atom size under its header", "minf", 0, 4},
        {"durations short of the samples", "stts", 16, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from the good bytes, so exactly one field is wrong in each case.
        std::vector<uint8_t> b = good;
        CORE_PUT_BE32(&b[atomAt(c.atom) + c.field], c.value);
        MV_MOVIE bad = nullptr;
        EXPECT_EQ(MV_NEW_MOVIE_FROM_MEMORY(b.data(), b.size(), &bad), MV_ERR_BAD_FILE);
        EXPECT_EQ(bad, nullptr);
    }
    // Three places to stop: one byte before the end, early in the movie's own atom, and inside the
    // table of sample sizes. Some error is required but not a particular one, and no movie may be
    // handed out.
    for (size_t cut : {good.size() - 1, atomAt("moov") + 20, atomAt("stsz") + 10}) {
        SCOPED_TRACE(cut);
        MV_MOVIE bad = nullptr;
        EXPECT_NE(MV_NEW_MOVIE_FROM_MEMORY(good.data(), cut, &bad), 0);
        EXPECT_EQ(bad, nullptr);
    }
}

}  // namespace
