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
#include "core/byteorder.h"
#include "core/datetext.h"
#include "core/strings.h"
#include "core/types.h"
#include "media/datadesc.h"
#include "media/media_tools.h"
#include "media/qtatom.h"
#include "support/support.h"

namespace {
// The PAL DV description of datadesc_wire.py, in the machine's order. Wide
// values with top bits set and distinct bytes catch a half-swapped field.
DATA_DESCRIPTION palDv(void)
{
    // Builds the reference value that the wire test compares with the Python encoder's bytes. The
    // struct is cleared first because bytesOf looks at all of it, padding and unused array tails
    // included, and anything left over there would differ at random.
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
    // The two halves hold 1 and 2, so swapping the bytes within each half without exchanging the
    // halves gives a different number.
    d.sampleCount = (uint64_t(1) << 32) + 2;
    d.dataSize = 0x0000000112345678;
    d.sampleSize = 144000;
    d.soundCompression = CP_FOURCC("dvca");
    d.channels = 2;
    d.sampleBits = 16;
    // 48000 Hz in 16.16. At 25 fps that is 1920 audio frames per picture, and with 2 channels of
    // 16 bits 1920 x 4 = 7680 bytes.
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
    // Takes two digits at a time and stops when fewer than two characters remain, so a single
    // newline after the last pair is dropped. A pair that does not start with a number makes
    // std::stoul throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Standard-compression settings, flat: a 'vide' atom when a codec is
// given, a 'soun' atom when a compression is, and a filler atom making
// the whole `total` bytes when that is asked.
struct SettingsSpec {
    uint32_t codec = 0;
    int16_t depth = 24;
    // Bytes of the 14-byte 'sptl' value to store. The depth sits at bytes 8 and 9, so a size of 8
    // keeps the codec but cuts the depth off.
    uint32_t sptlSize = 14;
    uint32_t sound = 0;
    size_t total = 0;
};
std::vector<uint8_t> makeSettings(const SettingsSpec &s)
{
    MV_ATOM_CONTAINER c = nullptr;
    std::vector<uint8_t> flat;
    // An empty result means the container could not be made; callers otherwise get at least the
    // bytes of an empty container.
    if (MV_ATOM_CONTAINER_NEW(&c) != 0) return flat;
    MV_ATOM vide = 0, soun = 0;
    if (s.codec) {
        MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("vide"), 1, 0, nullptr, 0, &vide);
        uint8_t sptl[14] = {};
        CORE_PUT_BE32(sptl, s.codec);
        CORE_PUT_BE16(sptl + 8, uint16_t(s.depth));
        MV_ATOM_INSERT_CHILD(c, vide, CP_FOURCC("sptl"), 1, 0, sptl, s.sptlSize, nullptr);
        // The half in 720.5 tells cutting off the fraction from rounding: the tests expect 720,
        // not 721.
        const uint8_t wdth[4] = {0x02, 0xD0, 0x80, 0}, hegt[4] = {0x01, 0xE0, 0, 0};   // 720.5, 480
        MV_ATOM_INSERT_CHILD(c, vide, CP_FOURCC("wdth"), 1, 0, wdth, 4, nullptr);
        MV_ATOM_INSERT_CHILD(c, vide, CP_FOURCC("hegt"), 1, 0, hegt, 4, nullptr);
    }
    if (s.sound) {
        MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("soun"), 1, 0, nullptr, 0, &soun);
        uint8_t ssct[4], ssss[2], sscc[2], ssrt[4];
        CORE_PUT_BE32(ssct, s.sound);
        CORE_PUT_BE16(ssss, 24);
        CORE_PUT_BE16(sscc, 6);
        CORE_PUT_BE32(ssrt, 0xAC440000);
        MV_ATOM_INSERT_CHILD(c, soun, CP_FOURCC("ssct"), 1, 0, ssct, 4, nullptr);
        MV_ATOM_INSERT_CHILD(c, soun, CP_FOURCC("ssss"), 1, 0, ssss, 2, nullptr);
        MV_ATOM_INSERT_CHILD(c, soun, CP_FOURCC("sscc"), 1, 0, sscc, 2, nullptr);
        MV_ATOM_INSERT_CHILD(c, soun, CP_FOURCC("ssrt"), 1, 0, ssrt, 4, nullptr);
    }
    MV_ATOM_CONTAINER_FLATTEN(c, &flat);
    // The first flatten measures the container, and the filler then takes what is left after its
    // own atom header, so the second flatten comes to exactly `total` bytes. The strict comparison
    // means a filler holds at least one byte; a total that leaves no room for that is ignored.
    if (s.total > flat.size() + MV_ATOM_HEADER_SIZE) {
        const std::vector<uint8_t> filler(s.total - flat.size() - MV_ATOM_HEADER_SIZE, 0x5A);
        MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, CP_FOURCC("fill"), 1, 0, filler.data(),
                             uint32_t(filler.size()), nullptr);
        MV_ATOM_CONTAINER_FLATTEN(c, &flat);
    }
    MV_ATOM_CONTAINER_DISPOSE(c);
    return flat;
}

std::string textOf(const DATA_DESCRIPTION &d)
{
    // A Pascal string: one length byte and up to 255 characters.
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
    // Has to hold before going on: std::mismatch walks `got` for the length of `want`, and the
    // memcpy below reads a whole struct from it.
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
    // Starts from the encoder's bytes, not from `wire`, so a mistake made the same way in both
    // converters cannot cancel itself out.
    memcpy(&back, want.data(), sizeof back);
    DEF_DATADESCRIPTION_FROM_WIRE(&back);
    EXPECT_EQ(bytesOf(back), bytesOf(host));
    // The plain swap must give the wire form from the machine's form, which holds where the two
    // orders differ, and a second swap must undo the first.
    DEF_DATADESCRIPTION_SWIXEL(&back);
    EXPECT_EQ(bytesOf(back), want);
    DEF_DATADESCRIPTION_SWIXEL(&back);
    EXPECT_EQ(bytesOf(back), bytesOf(host));
}

TEST(MediaDataDescription, TextFormNamesWhatIsSet)
{
    DATA_DESCRIPTION pal = palDv();
    // A set duration adds its own words after the subtype, so it is cleared here and tested by
    // itself at the end.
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

    // Starting from ntsc keeps its 720 x 480 picture; the fields set below each change or add a
    // piece of the text.
    DATA_DESCRIPTION wide = ntsc;   // every optional word of the text at once
    wide.subType = CP_FOURCC("zzzz");   // no row: left out
    wide.flags = DD_F_VIDEO | DD_F_WIDE | DD_F_CHANNEL1;
    wide.pixelKind = 6;
    wide.frameRate = 25.0f;
    wide.videoCodec = CP_FOURCC("dvh5");
    wide.sampleBits = 24;
    wide.channels = 8;
    // 96000 is 0x17700, and shifted left by 16 it becomes 0x177000000. The 33rd bit is lost in 32
    // bits, leaving 0x77000000, which the text must still call 96KHz.
    wide.sampleRate = 0x77000000;   // a peer's 96000 Hz, its low 32 bits
    wide.audioFlags = DD_AF_LOCKED;
    wide.soundCompression = CP_FOURCC("sowt");

    // A copy of pal with its other fields still filled in, which shows that an unknown data type
    // replaces the whole text and not just its first word.
    DATA_DESCRIPTION unknown = pal;
    unknown.dataType = CP_FOURCC("WAVE");   // a file-format code: no row

    struct TextCase { const char *what; const DATA_DESCRIPTION *d; const char *text; };
    // The audio words appear for DD_F_SOUND and for the channel flags alike; ntsc has neither and
    // gets none. Depth is named for pixel kind 6 but not for 32. 'twos' and 'sowt' turn into byte
    // orders, while 'dvca' is printed as its code.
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
    // The expected text is built with the same duration function, so this checks where the
    // duration goes and not how it is written.
    CPD_TO_STRING(&timed.duration, dur);
    EXPECT_EQ(textOf(timed), "DV - " + STR_TEXT(dur));
}

// 16.16 holds rates below 65536 Hz; a higher one is refused, never stored
// wrapped.
TEST(MediaDataDescription, SoundRatesThatDoNotFitAreRefused)
{
    struct RateCase { uint32_t hertz; int32_t ok; uint32_t stored; };
    // 65535 << 16 is 0xFFFF0000, the last whole rate that fits; 65536 << 16 would wrap to 0.
    const RateCase cases[] = {{48000, 1, 0xBB800000}, {65535, 1, 0xFFFF0000}, {65536, 0, 7}, {96000, 0, 7}};
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.hertz);
        DATA_DESCRIPTION d;
        memset(&d, 0, sizeof d);
        // A value no accepted rate gives, so finding 7 afterwards proves that a refusal leaves the
        // field untouched.
        d.sampleRate = 7;
        EXPECT_EQ(DEF_DATADESCRIPTION_SET_RATE(&d, c.hertz), c.ok);
        EXPECT_EQ(d.sampleRate, c.stored);
        const std::string filed = TEST_FILED_MESSAGES();
        if (c.ok) EXPECT_EQ(filed, "");
        else EXPECT_NE(filed.find(std::to_string(c.hertz) + " Hz"), std::string::npos) << filed;
    }
}

// The depth picks the pixel kind and code unless the codec is a video
// standard's; the sizes are the integer parts of 16.16 values.
TEST(MediaDataDescription, CompressionSettingsGivePictureAndSound)
{
    struct PictureCase { const char *what; uint32_t codec; int16_t depth; uint16_t kind; uint32_t code; };
    // Both 24-bit rows have the same depth, yet 'dvcp' gives 10 and 14 where 'rle ' gives 6 and 7,
    // so the codec wins over the depth. A depth of 40 matches none of the listed ones and falls
    // back to the 24-bit pair.
    const PictureCase pictures[] = {
        {"24 bits", CP_FOURCC("rle "), 24, 6, 7},        {"a standard's codec", CP_FOURCC("dvcp"), 24, 10, 14},
        {"16 bits", CP_FOURCC("rle "), 16, 5, 4},        {"32 bits", CP_FOURCC("rle "), 32, 7, 6},
        {"8 bits", CP_FOURCC("rle "), 8, 4, 3},          {"any other depth", CP_FOURCC("rle "), 40, 6, 7},
    };
    for (const PictureCase &c : pictures) {
        SCOPED_TRACE(c.what);
        SettingsSpec spec;
        spec.codec = c.codec;
        spec.depth = c.depth;
        const std::vector<uint8_t> flat = makeSettings(spec);
        DATA_DESCRIPTION d;
        // Filled with 0xEE so that a field the reader forgets to clear shows up as nonzero.
        memset(&d, 0xEE, sizeof d);
        ASSERT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, flat.data(), uint32_t(flat.size())), 1);
        EXPECT_EQ(d.size, DD_SIZE);
        EXPECT_EQ(d.dataType, CP_FOURCC("cvid"));
        EXPECT_EQ(d.subType, CP_FOURCC("qtvi"));
        EXPECT_EQ(d.videoCodec, c.codec);
        EXPECT_EQ(d.pixelKind, c.kind);
        EXPECT_EQ(d.pixelCode, c.code);
        EXPECT_EQ(d.width, 720);
        EXPECT_EQ(d.height, 480);
        // The whole flattened container is kept as codec data, not only its 'vide' atom.
        EXPECT_EQ(d.codecDataLength, flat.size());
        EXPECT_EQ(memcmp(d.codecData, flat.data(), flat.size()), 0);
        EXPECT_EQ(d.baseKind | d.flags | d.soundCompression, 0u) << "cleared, and not set here";
    }

    // Settings over 1000 bytes are read but not kept.
    SettingsSpec both;
    both.codec = CP_FOURCC("jpeg");
    both.sound = CP_FOURCC("twos");
    // One byte over the limit; 1000, tried below, is the largest size still kept.
    both.total = 1001;
    const std::vector<uint8_t> big = makeSettings(both);
    ASSERT_EQ(big.size(), 1001u);
    DATA_DESCRIPTION d;
    ASSERT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, big.data(), uint32_t(big.size())), 1);
    EXPECT_EQ(d.codecDataLength, 0);
    EXPECT_EQ(d.codecData[0], 0);
    EXPECT_EQ(d.videoCodec, CP_FOURCC("jpeg"));
    EXPECT_EQ(d.size, DD_SIZE);
    EXPECT_EQ(d.soundCompression, CP_FOURCC("twos"));
    EXPECT_EQ(d.sampleBits, 24);
    EXPECT_EQ(d.channels, 6);
    // The 'ssrt' value is already 16.16 and is taken over unchanged: 0xAC44 is 44100 Hz.
    EXPECT_EQ(d.sampleRate, 0xAC440000u);
    both.total = 1000;
    const std::vector<uint8_t> kept = makeSettings(both);
    ASSERT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, kept.data(), uint32_t(kept.size())), 1);
    EXPECT_EQ(d.codecDataLength, 1000);
}

// Whatever the bytes, the reader stays inside them: a container cut short
// gives the empty description, a value too short for its field is passed
// over, and no settings at all are an empty description too.
TEST(MediaDataDescription, BadSettingsGiveTheEmptyDescription)
{
    SettingsSpec spec;
    spec.codec = CP_FOURCC("dvcp");
    spec.sound = CP_FOURCC("twos");
    const std::vector<uint8_t> whole = makeSettings(spec);
    DATA_DESCRIPTION d;
    // Cut inside the container's header, in the middle, and one byte before the end.
    for (size_t cut : {size_t(1), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));   // owns exactly `cut` bytes
        memset(&d, 0xEE, sizeof d);
        // The result is 0, yet the size and the raw bytes are filled in: a failed parse loses the
        // picture and sound fields but not the settings themselves.
        EXPECT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, part.data(), uint32_t(part.size())), 0);
        EXPECT_NE(TEST_FILED_MESSAGES().find("not an atom container"), std::string::npos);
        EXPECT_EQ(d.size, DD_SIZE);
        EXPECT_EQ(d.codecDataLength, cut) << "the bytes are still kept";
        EXPECT_EQ(d.dataType | d.videoCodec | d.soundCompression | d.sampleRate, 0u);
        EXPECT_EQ(d.width + d.height + d.pixelKind + d.channels, 0);
    }

    SettingsSpec shortSptl = spec;
    // Although the codec's four bytes are there, the whole 'sptl' value is passed over, so codec
    // and pixel kind stay 0. Its siblings are read on their own, and the width still arrives.
    shortSptl.sptlSize = 8;   // no room for the depth
    const std::vector<uint8_t> flat = makeSettings(shortSptl);
    ASSERT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, flat.data(), uint32_t(flat.size())), 1);
    EXPECT_EQ(d.dataType, CP_FOURCC("cvid")) << "the 'vide' atom still names the data";
    EXPECT_EQ(d.videoCodec, 0u);
    EXPECT_EQ(d.pixelKind, 0);
    EXPECT_EQ(d.width, 720);

    // The first 12 bytes of `whole` are its container header alone, which reads as a valid
    // container without atoms. Both lengths therefore return 1, unlike the cuts above, which end
    // inside an atom or the header.
    for (uint32_t length : {0u, 12u}) {   // none, and a container holding nothing
        memset(&d, 0xEE, sizeof d);
        EXPECT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, length ? whole.data() : nullptr, length), 1);
        EXPECT_EQ(d.size, DD_SIZE);
        EXPECT_EQ(d.dataType, 0u);
    }
    TEST_FILED_MESSAGES();
    // The default spec has no codec, no sound and no total, so only the empty container is
    // flattened. It parses, and its bytes are still kept.
    const std::vector<uint8_t> neither = makeSettings(SettingsSpec{});
    ASSERT_EQ(_DFF_OPAQQTSETTINGS2DESC(&d, neither.data(), uint32_t(neither.size())), 1);
    EXPECT_EQ(d.dataType, 0u) << "neither 'vide' nor 'soun'";
    EXPECT_EQ(d.codecDataLength, neither.size());
}
