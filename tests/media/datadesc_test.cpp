/*
 * datadesc_test.cpp -- the data description: its wire bytes against an
 * encoder of python3's own, its byte-order converter both ways, its text
 * form and the sound rate it cannot hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "core/datetext.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/datadesc.h"
#include "media/media_tools.h"
#include "support/support.h"

namespace {
// The PAL DV description of datadesc_wire.py, in the machine's order. Wide
// values with top bits set and distinct bytes catch a half-swapped field.
DATA_DESCRIPTION palDv(void)
{
    DATA_DESCRIPTION d;
    memset(&d, 0, sizeof d);
    d.size = DD_SIZE;
    STR_C2P("Camera 1", d.name);
    d.ownerRef = 0xCAFEF00D;
    d.baseKind = CP_FOURCC("muxd");
    d.dataType = CP_FOURCC("dv25");
    d.subType = CP_FOURCC("sd50");
    d.flags = DD_F_FIELD1 | DD_F_VIDEO | DD_F_CHANNEL1 | DD_F_CHANNEL2;
    d.duration.frames = 5;
    d.duration.seconds = 4;
    d.duration.minutes = 3;
    d.duration.hours = 2;
    d.duration.days = 0x0102;
    memcpy(d.duration.reserved, "\xA1\xA2\xA3\xA4\xA5\xA6", 6);
    d.duration.frameCount = 0x80000001;
    d.sampleCount = (uint64_t(1) << 32) + 2;
    d.dataSize = 0x0000000112345678;
    d.sampleSize = 144000;
    d.soundCompression = CP_FOURCC("dvca");
    d.channels = 2;
    d.sampleBits = 16;
    d.sampleRate = 0xBB800000;
    d.audioFramesPerSample = 1920;
    d.audioBytesPerSample = 7680;
    d.soundParamLength = 3;
    memcpy(d.soundParams, "\x01\x02\x03", 3);
    d.videoCodec = CP_FOURCC("dvcp");
    d.frameSize = 144000;
    d.frameRate = 25.0f;
    d.width = 720;
    d.height = 576;
    d.pixelKind = 32;
    d.codecDataLength = 4;
    memcpy(d.codecData, "\xDE\xAD\xBE\xEF", 4);
    return d;
}

std::vector<uint8_t> bytesOf(const DATA_DESCRIPTION &d)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&d);
    return std::vector<uint8_t>(p, p + sizeof d);
}

std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string textOf(const DATA_DESCRIPTION &d)
{
    uint8_t t[256];
    DEF_DATADESCRIPTION_TOSTRING(&d, t);
    return STR_TEXT(t);
}
}  // namespace

TEST(MediaDataDescription, WireBytesMatchAnIndependentEncoderAndComeBack)
{
    if (!MEDIA_TOOL_PRESENT("python3", "--version")) GTEST_SKIP() << "python3 missing";
    const MEDIA_TOOL_RUN py = MEDIA_TOOL({"python3", KELD_SOURCE_DIR "/tests/media/datadesc_wire.py"});
    ASSERT_EQ(py.status, 0);
    const std::vector<uint8_t> want = fromHex(py.out);
    ASSERT_EQ(want.size(), sizeof(DATA_DESCRIPTION));

    const DATA_DESCRIPTION host = palDv();
    DATA_DESCRIPTION wire = host;
    DEF_DATADESCRIPTION_TO_WIRE(&wire);
    const std::vector<uint8_t> got = bytesOf(wire);
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin()).first;
    EXPECT_EQ(diff, want.end()) << "first difference at byte " << (diff - want.begin());

    // Bytes stay bytes: the name, the sound parameters and the codec data.
    EXPECT_EQ(memcmp(wire.name, host.name, sizeof host.name), 0);
    EXPECT_EQ(memcmp(wire.soundParams, host.soundParams, sizeof host.soundParams), 0);
    EXPECT_EQ(memcmp(wire.codecData, host.codecData, sizeof host.codecData), 0);

    // The reading side, and the swap that turns either order into the other.
    DATA_DESCRIPTION back;
    memcpy(&back, want.data(), sizeof back);
    DEF_DATADESCRIPTION_FROM_WIRE(&back);
    EXPECT_EQ(bytesOf(back), bytesOf(host));
    DEF_DATADESCRIPTION_SWIXEL(&back);
    EXPECT_EQ(bytesOf(back), want);
    DEF_DATADESCRIPTION_SWIXEL(&back);
    EXPECT_EQ(bytesOf(back), bytesOf(host));
}

TEST(MediaDataDescription, TextFormNamesWhatIsSet)
{
    DATA_DESCRIPTION pal = palDv();
    memset(&pal.duration, 0, sizeof pal.duration);

    DATA_DESCRIPTION ntsc;
    memset(&ntsc, 0, sizeof ntsc);
    ntsc.dataType = CP_FOURCC("dv25");
    ntsc.subType = CP_FOURCC("sd60");
    ntsc.flags = DD_F_VIDEO;
    ntsc.width = 720;
    ntsc.height = 480;
    ntsc.pixelKind = 32;
    ntsc.frameRate = 29.97f;   // 29.9699993...: two decimals, truncated
    ntsc.videoCodec = CP_FOURCC("dvc ");

    DATA_DESCRIPTION sound;
    memset(&sound, 0, sizeof sound);
    sound.dataType = CP_FOURCC("radi");
    sound.flags = DD_F_SOUND;
    sound.sampleBits = 16;
    sound.channels = 1;
    sound.sampleRate = 22050u << 16;
    sound.soundCompression = CP_FOURCC("twos");

    DATA_DESCRIPTION wide = ntsc;   // every optional word of the text at once
    wide.subType = CP_FOURCC("zzzz");   // no row: left out
    wide.flags = DD_F_VIDEO | DD_F_WIDE | DD_F_CHANNEL1;
    wide.pixelKind = 6;
    wide.frameRate = 25.0f;
    wide.videoCodec = CP_FOURCC("dvh5");
    wide.sampleBits = 24;
    wide.channels = 8;
    wide.sampleRate = 0x77000000;   // a peer's 96000 Hz, its low 32 bits
    wide.audioFlags = DD_AF_LOCKED;
    wide.soundCompression = CP_FOURCC("sowt");

    DATA_DESCRIPTION unknown = pal;
    unknown.dataType = CP_FOURCC("WAVE");   // a file-format code: no row

    struct TextCase { const char *what; const DATA_DESCRIPTION *d; const char *text; };
    const TextCase cases[] = {
        {"PAL DV frame", &pal,
         "DV - SD PAL - Video 720 x 576, 25.0 fps DV25 PAL - Audio 16 bits, 2 channels, 48KHz dvca"},
        {"NTSC DV frame", &ntsc, "DV - SD NTSC - Video 720 x 480, 29.96 fps DV25/DVCPRO NTSC"},
        {"sound only, a rate without a name", &sound,
         "Uncompressed Audio - Audio 16 bits, 1 channels, ??KHz Big Endian"},
        {"every option", &wide,
         "DV - Video 720 x 480, 24 BPP, 25.0 fps 1080i50 16:9 - Audio 24 bits, 8 channels, 96KHz Locked Little Endian"},
        {"data type without a row", &unknown, "Unknown"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(*c.d), c.text);
    }

    // A duration comes after the subtype, in the core's duration text.
    DATA_DESCRIPTION timed;
    memset(&timed, 0, sizeof timed);
    timed.dataType = CP_FOURCC("dv25");
    timed.duration.seconds = 10;
    uint8_t dur[256];
    CPD_TO_STRING(&timed.duration, dur);
    EXPECT_EQ(textOf(timed), "DV - " + STR_TEXT(dur));
}

// 16.16 holds rates below 65536 Hz; a higher one is refused, never stored
// wrapped.
TEST(MediaDataDescription, SoundRatesThatDoNotFitAreRefused)
{
    struct RateCase { uint32_t hertz; int32_t ok; uint32_t stored; };
    const RateCase cases[] = {{48000, 1, 0xBB800000}, {65535, 1, 0xFFFF0000}, {65536, 0, 7}, {96000, 0, 7}};
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.hertz);
        DATA_DESCRIPTION d;
        memset(&d, 0, sizeof d);
        d.sampleRate = 7;
        EXPECT_EQ(DEF_DATADESCRIPTION_SET_RATE(&d, c.hertz), c.ok);
        EXPECT_EQ(d.sampleRate, c.stored);
        const std::string filed = TEST_FILED_MESSAGES();
        if (c.ok) EXPECT_EQ(filed, "");
        else EXPECT_NE(filed.find(std::to_string(c.hertz) + " Hz"), std::string::npos) << filed;
    }
}
