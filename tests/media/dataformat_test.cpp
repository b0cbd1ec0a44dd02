/*
 * dataformat_test.cpp -- the media vocabulary: lookups where the first
 * row wins over a later one, and the meter value at its ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/strings.h"
#include "core/types.h"
#include "media/dataformat.h"

namespace {
// Names come back as counted strings, the length in the first byte: the bytes {3, 'o', 'l', 'd'}
// used further down read as "old".
std::string text(const uint8_t *p) { return STR_TEXT(p); }
}  // namespace

// Names and indexes repeat and stand out of order: each lookup must take
// the first row, and a miss must write the documented defaults.
TEST(MediaDataFormats, LookupsTakeTheFirstRowAndMissesWriteDefaults)
{
    // One row drives two lookups: found is the return expected from both, base and name belong to
    // TYPE2NAME, and idx belongs to TYPE2IDX.
    struct TypeCase { const char *what; uint32_t type; int32_t found; uint32_t base; const char *name; uint32_t idx; };
    const TypeCase types[] = {
        {"IMX shares index 5 with MPEG", CP_FOURCC("mpgi"), 1, CP_FOURCC("eyes"), "IMX", 5},
        {"MPEG", CP_FOURCC("mpeg"), 1, CP_FOURCC("muxd"), "MPEG", 5},
        {"index 13 stands before 12", CP_FOURCC("dftc"), 1, CP_FOURCC("time"), "Extended Timecode", 13},
        {"the unknown code is a row", CP_FOURCC("????"), 1, CP_FOURCC("muxd"), "Anything", 12},
        {"no row", CP_FOURCC("zzzz"), 0, 0, "Unknown", 0},
        {"zero", 0, 0, 0, "Unknown", 0},
    };
    for (const TypeCase &c : types) {
        SCOPED_TRACE(c.what);
        // The marker 0xDEAD is no expected result, so a miss that left an output unwritten would
        // show here instead of passing as the default 0.
        uint32_t base = 0xDEAD, idx = 0xDEAD;
        uint8_t name[256] = {};
        EXPECT_EQ(DEF_DATAFORMATS_TYPE2NAME(c.type, &base, name), c.found);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(text(name), c.name);
        EXPECT_EQ(DEF_DATAFORMATS_TYPE2IDX(c.type, &idx), c.found);
        EXPECT_EQ(idx, c.idx);
    }
    EXPECT_EQ(DEF_DATAFORMATS_TYPE2NAME(CP_FOURCC("dv25"), nullptr, nullptr), 1) << "outputs may be null";

    // These variables serve both calls below. After the hit they hold cvid, eyes and "Pixels", so
    // the miss has to overwrite real values with 0 and "Unknown".
    uint32_t type = 1, base = 1;
    uint8_t name[256] = {};
    EXPECT_EQ(DEF_DATAFORMATS_SUBTYPE2NAME(CP_FOURCC("cpgd"), &type, &base, name), 1);
    EXPECT_EQ(type, CP_FOURCC("cvid"));
    EXPECT_EQ(base, CP_FOURCC("eyes"));
    EXPECT_EQ(text(name), "Pixels");
    EXPECT_EQ(DEF_DATAFORMATS_SUBTYPE2NAME(CP_FOURCC("dv25"), &type, &base, name), 0) << "a data type is no subtype";
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(text(name), "Unknown");
}

TEST(MediaDataFormats, TimeModesGiveTheirRatesAndAMissWritesNothing)
{
    // Ids 3 and 8 share one result. The rate is num / den: 30000 / 1001 and 60000 / 2002 both give
    // about 29.97, and 2398 / 100 gives 23.98.
    struct ModeCase { uint32_t id; const char *name; uint16_t smpte; uint32_t num, den; };
    const ModeCase modes[] = {
        {3, "NTSC DF", 3, 30000, 1001}, {8, "NTSC DF", 3, 30000, 1001}, {20, "Film-1", 255, 2398, 100},
        {0, "Film-2", 0, 24, 1},        {5, "NTSC Progressive DF", 5, 60000, 2002},
    };
    for (const ModeCase &c : modes) {
        SCOPED_TRACE(c.id);
        uint8_t name[256] = {};
        // Film-2 expects smpte 0, so the variable starts at 0xFFFF to tell a written 0 from no
        // write. No row expects 0 for num or den, so 0 will do there.
        uint16_t smpte = 0xFFFF;
        uint32_t num = 0, den = 0;
        ASSERT_EQ(DEF_DATAFORMATS_TIMEBASE_INFO(c.id, name, &smpte, &num, &den), 1);
        EXPECT_EQ(text(name), c.name);
        EXPECT_EQ(smpte, c.smpte);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
    // Unlike the type lookups, which write defaults on a miss, this lookup must leave the caller's
    // values alone, so each output is filled beforehand. Id 4 has no row.
    uint8_t name[256] = {3, 'o', 'l', 'd'};
    uint16_t smpte = 77;
    uint32_t num = 77, den = 77;
    EXPECT_EQ(DEF_DATAFORMATS_TIMEBASE_INFO(4, name, &smpte, &num, &den), 0);
    EXPECT_EQ(text(name), "old");
    EXPECT_EQ(smpte, 77);
    // 77 + 77 = 154, so one comparison covers both outputs.
    EXPECT_EQ(num + den, 154u);
}

// A codec two standards share finds the first; the time mode is tested
// before the codec on each row.
TEST(MediaDataFormats, VideoStandardsByTimeModeOrCodec)
{
    // A null name means that no row may match. Mode 0 with codec 0 is such a case, although 0 is a
    // valid id (Film-2) in the time mode lookup above.
    struct StdCase { uint32_t mode, codec; const char *name; };
    const StdCase cases[] = {
        {0, CP_FOURCC("dvc "), "NTSC - DV25"},
        {0, CP_FOURCC("apcn"), "ProRes PAL"},
        {7, 0, "PAL - DVCProHD 720p"},
        {0, CP_FOURCC("dvcp"), "PAL - DV25"},
        {8, CP_FOURCC("dvcp"), "NTSC - Photo JPEG"},   // row 2 matches by mode before row 10 by codec
        {0, 0, nullptr},
        {0, CP_FOURCC("zzzz"), nullptr},
    };
    for (const StdCase &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "none");
        const DEF_VIDEO_STD *s = DEF_DATAFORMATS_VIDEOSTD_INFO(c.mode, c.codec);
        if (!c.name) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        // The next lines read through the pointer, so a miss has to end the test here.
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, c.name);
        EXPECT_EQ(s->pixelKind, 10);
        EXPECT_EQ(s->pixelCode, 14u);
        EXPECT_EQ(s->gamma, 0x00023333u);
    }
    const DEF_VIDEO_STD *pal = DEF_DATAFORMATS_VIDEOSTD_INFO(0, CP_FOURCC("apcn"));
    EXPECT_EQ(pal->displayHeight, 768);
    EXPECT_EQ(pal->storedHeight, 768);
    EXPECT_EQ(DEF_DATAFORMATS_VIDEOSTD_INFO(0, CP_FOURCC("dvcp"))->fieldLayout, DEF_VIDEO_STD_F_ONE_LINE_DOWN);
    EXPECT_EQ(gDEF_VIDEO_STD_MAPPING_TABLE.size(), 21u);
}

// The 60 dB meter: its floor, its reference level, its top, and what has
// no logarithm (zero, a negative amplitude, not a number) at the floor.
TEST(MediaDataFormats, MeterValuesCoverSixtyDecibels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An above of -1 marks a case whose two outputs must stay untouched, and a db of 100 or more
    // is a lower bound, not an exact value.
    struct VuCase { const char *what; uint32_t idx, mode; double level; uint32_t value; int above; float db; };
    // The figures fit 255 / 60 = 4.25 steps per decibel. The reference level is 51 dB above the
    // floor: 51 * 4.25 = 216.75, cut to 216. Twice that level adds 6.02 dB: 57.02 * 4.25 = 242.3,
    // so 242. Compressed levels are already decibels with the floor at -57, so +20 gives 77 * 4.25
    // = 327.
    const VuCase cases[] = {
        {"MPEG reference level", 5, 1, 11626.0, 216, 0, 0.0f},
        {"MPEG above zero", 5, 1, 11626.0 * 2, 242, 1, 6.0206f},
        {"PCM reference level", 3, 1, 116.26, 216, 0, 0.0f},
        {"PCM silence", 3, 1, 0.0, 0, 0, -51.0f},
        {"PCM negative amplitude", 3, 1, -1.0, 0, 0, -51.0f},
        {"PCM not a number", 3, 1, nan, 0, 0, -51.0f},
        {"PCM infinite: far above the top", 3, 1, inf, 255, 1, 100.0f},
        {"compressed -100 dB", 4, 1, -100.0, 0, 0, 0.0f},
        {"compressed 0 dB", 4, 1, 0.0, 242, 0, 0.0f},
        {"compressed +20 dB: 327 clamped", 4, 1, 20.0, 255, 0, 0.0f},
        {"compressed not a number", 4, 1, nan, 0, 0, 0.0f},
        {"other index clamps", 9, 1, 300.0, 255, -1, -1.0f},
    };
    for (const VuCase &c : cases) {
        SCOPED_TRACE(c.what);
        // No case that writes the outputs expects -1.0 or 0xEE, so these starting values show
        // whether the call wrote them.
        float db = -1.0f;
        uint8_t above = 0xEE;
        EXPECT_EQ(DEF_DATAFORMATS_CALCULATE_VU(c.idx, c.mode, 0, &db, &above, c.level), c.value);
        if (c.above < 0) {
            EXPECT_EQ(above, 0xEE) << "untouched";
            EXPECT_EQ(db, -1.0f);
            continue;
        }
        EXPECT_EQ(above, c.above);
        if (c.db >= 100.0f) EXPECT_GT(db, c.db);
        else EXPECT_NEAR(db, c.db, 1e-3);
    }
    // Other modes pass the truncated level's low 16 bits, outputs untouched.
    struct RawCase { double level; uint32_t value; };
    // 65543 keeps only its low 16 bits, 7. -1.5 is cut to -1, whose low bits are 0xFFFF. Neither
    // nan nor 1e300 has an integer value that fits, and both must give 0.
    const RawCase raws[] = {{300.9, 300}, {65536.0 + 7, 7}, {-1.5, 0xFFFF}, {nan, 0}, {1e300, 0}};
    for (const RawCase &c : raws) {
        SCOPED_TRACE(c.level);
        float db = -1.0f;
        uint8_t above = 0xEE;
        // Index 3 was metered as PCM in mode 1 above; with mode 0 the same index passes the number
        // through.
        EXPECT_EQ(DEF_DATAFORMATS_CALCULATE_VU(3, 0, 0, &db, &above, c.level), c.value);
        EXPECT_EQ(above, 0xEE);
        EXPECT_EQ(db, -1.0f);
    }
    EXPECT_EQ(DEF_DATAFORMATS_CALCULATE_VU(5, 1, 0, nullptr, nullptr, 11626.0), 216u) << "outputs may be null";
}
