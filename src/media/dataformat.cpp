/*
 * dataformat.cpp -- DEF_DATAFORMATS_: the data-type, base-kind, subtype,
 * time-mode and video-standard tables, their lookups and the meter value.
 */
#include "media/dataformat.h"

#include <cmath>

#include "core/strings.h"
#include "core/types.h"

namespace {
// Holds the fixed tables of data types, base kinds, subtypes, time modes and video standards, and
// answers lookups in them by a linear search in which the first matching row wins. The tables are
// also published as spans over the same rows. The type and subtype lookups fill their outputs on a
// miss as well, while the time mode lookup then leaves them alone. Apart from the tables, a level
// can be turned into a meter value of 0 to 255, by a rule that depends on the format index.
constexpr uint32_t kEars = CP_FOURCC("ears"), kEyes = CP_FOURCC("eyes"), kMuxd = CP_FOURCC("muxd");
constexpr uint32_t kDv25 = CP_FOURCC("dv25"), kMpeg = CP_FOURCC("mpeg");

const DEF_DATAFORMAT kDataFormats[] = {
    {"Level", CP_FOURCC("SLEV"), CP_FOURCC("modi"), 1},
    {"Audio VU Level", CP_FOURCC("stvu"), CP_FOURCC("modi"), 2},
    {"Uncompressed Audio", CP_FOURCC("radi"), kEars, DEF_FORMAT_IDX_PCM},
    {"Compressed Audio", CP_FOURCC("cadi"), kEars, DEF_FORMAT_IDX_COMPRESSED},
    {"MPEG", kMpeg, kMuxd, DEF_FORMAT_IDX_MPEG},
    {"IMX", CP_FOURCC("mpgi"), kEyes, DEF_FORMAT_IDX_MPEG},
    {"DV", kDv25, kMuxd, 6},
    {"VBI", CP_FOURCC("vbil"), CP_FOURCC("text"), 7},
    {"Compressed Video", CP_FOURCC("cvid"), kEyes, 8},
    {"QuickTime", CP_FOURCC("movi"), kMuxd, 9},
    {"QZT AV Stream", CP_FOURCC("tvxf"), kMuxd, 10},
    {"MPEG4", CP_FOURCC("mp4s"), kMuxd, 11},
    {"Extended Timecode", CP_FOURCC("dftc"), CP_FOURCC("time"), 13},
    {"Anything", CP_FOURCC("????"), kMuxd, 12},
};

// Not every base kind has a name here: 'modi', 'text' and 'time' occur in kDataFormats but have no
// row.
const DEF_BASEDATAFORMAT kBaseFormats[] = {
    {"Audio", kEars},
    {"Video", kEyes},
    {"Multiplexed", kMuxd},
};

// Columns are name, data type, base kind, subtype. The lookup compares the subtype alone, so a
// subtype must be unique across all data types, not just within its own.
const DEF_SUBFORMAT kSubFormats[] = {
    {"SD PAL", kDv25, kMuxd, CP_FOURCC("sd50")},
    {"SD NTSC", kDv25, kMuxd, CP_FOURCC("sd60")},
    {"HD PAL", kDv25, kMuxd, CP_FOURCC("hd50")},
    {"HD NTSC", kDv25, kMuxd, CP_FOURCC("hd60")},
    {"Long Play PAL", kDv25, kMuxd, CP_FOURCC("sd5l")},
    {"Long Play NTSC", kDv25, kMuxd, CP_FOURCC("sd6l")},
    {"DVCPRO PAL", kDv25, kMuxd, CP_FOURCC("dp25")},
    {"DVCPRO NTSC", kDv25, kMuxd, CP_FOURCC("dp26")},
    {"DVCPRO50 PAL", kDv25, kMuxd, CP_FOURCC("dp55")},
    {"DVCPRO50 NTSC", kDv25, kMuxd, CP_FOURCC("dp56")},
    {"DVCPRO100 PAL", kDv25, kMuxd, CP_FOURCC("dph5")},
    {"DVCPRO100 NTSC", kDv25, kMuxd, CP_FOURCC("dph6")},
    {"MPEG1 Video", kMpeg, kMuxd, CP_FOURCC("mg1v")},
    {"MPEG2 Video", kMpeg, kMuxd, CP_FOURCC("mg2v")},
    {"MPEG Audio", kMpeg, kMuxd, CP_FOURCC("mg2a")},
    {"MPEG2 Program Stream", kMpeg, kMuxd, CP_FOURCC("mg2m")},
    {"MPEG1 System Stream", kMpeg, kMuxd, CP_FOURCC("mg1m")},
    {"H.264", CP_FOURCC("mp4s"), kMuxd, CP_FOURCC("mg42")},
    {"QuickTime Codec", CP_FOURCC("cvid"), kEyes, CP_FOURCC("qtvi")},
    {"QuickTime Movie", CP_FOURCC("movi"), kMuxd, CP_FOURCC("movi")},
    {"Pixels", CP_FOURCC("cvid"), kEyes, CP_FOURCC("cpgd")},
};

// Ids 8 and 3 are the same rate: the media files store SMPTE format 3 as
// mode 8. "Film-1" is 2398/100, and "NTSC Progressive DF" counts 29.97
// frames (60000/2002), the unit of the 720p standards and the DV frames.
const DEF_TIMEMODE kTimeModes[] = {
    {"Film-1", 20, 255, 2398, 100},
    {"Film-2", 0, 0, 24, 1},
    {"PAL", 1, 1, 25, 1},
    {"NTSC DF", 8, 3, 30000, 1001},
    {"NTSC DF", 3, 3, 30000, 1001},
    {"NTSC NDF", 2, 2, 30, 1},
    {"PAL Progressive", 7, 7, 50, 1},
    {"NTSC Progressive DF", 5, 5, 60000, 2002},
    {"NTSC Progressive NDF", 6, 6, 60, 1},
};

// Every standard is YUV 4:2:2 (pixel kind 10, code 14) at gamma 2.2.
constexpr uint16_t kYuvKind = 10;
// The gamma is 16.16: 0x00023333 is 2 + 13107/65536, about 2.2.
constexpr uint32_t kYuvCode = 14, kGamma22 = 0x00023333;
// Fills in the pixel kind, code and gamma that all rows share, so a row states only what differs.
constexpr DEF_VIDEO_STD standard(const char *name, uint32_t id, uint32_t mode, uint32_t codec, uint16_t dw,
                                 uint16_t dh, uint16_t sw, uint16_t sh, uint32_t layout, uint32_t fields,
                                 uint32_t bytes)
{
    return {name, id, mode, codec, dw, dh, sw, sh, kYuvKind, kYuvCode, kGamma22, layout, fields, bytes};
}
constexpr uint32_t kDown = DEF_VIDEO_STD_F_ONE_LINE_DOWN;
// Row order is part of the result, since the lookup stops at the first match. 'dvc ' stands in
// rows 11 and 12 and gives 11; 'apcn' gives 16; time mode 1 alone gives "PAL - Photo JPEG". Put a
// new row after those it must not displace.
const DEF_VIDEO_STD kVideoStds[] = {
    standard("PAL - Photo JPEG", 1, 1, CP_FOURCC("jpeg"), 720, 576, 720, 576, 0, 1, 0),
    standard("NTSC - Photo JPEG", 2, 8, CP_FOURCC("jpeg"), 640, 486, 640, 486, 0, 1, 0),
    standard("PAL - DVCProHD 1080i", 3, 1, CP_FOURCC("dvh5"), 1920, 1080, 1280, 1080, 2, 2, 0),
    standard("NTSC - DVCProHD 1080i", 4, 8, CP_FOURCC("dvh6"), 1920, 1080, 1280, 1080, 2, 2, 0),
    standard("PAL - DVCProHD 720p", 20, 7, CP_FOURCC("dvhq"), 1280, 720, 960, 720, 2, 2, 0),
    standard("NTSC - DVCProHD 720p", 21, 5, CP_FOURCC("dvhp"), 1280, 720, 960, 720, 2, 2, 0),
    standard("PAL - IMX30", 5, 1, CP_FOURCC("mx3p"), 720, 576, 720, 576, 0, 1, 150528),
    standard("PAL - IMX40", 6, 1, CP_FOURCC("mx4p"), 720, 576, 720, 576, 0, 1, 200192),
    standard("PAL - IMX50", 7, 1, CP_FOURCC("mx5p"), 720, 576, 720, 576, 0, 1, 250368),
    standard("PAL - DV25", 8, 1, CP_FOURCC("dvcp"), 720, 576, 720, 576, kDown, 1, 0),
    standard("PAL - DVCPro", 9, 1, CP_FOURCC("dvpp"), 720, 576, 720, 576, kDown, 1, 0),
    standard("PAL - DVCPro 50", 10, 1, CP_FOURCC("dv5p"), 720, 576, 720, 576, kDown, 1, 0),
    standard("NTSC - DV25", 11, 8, CP_FOURCC("dvc "), 720, 480, 720, 480, 0, 1, 0),
    standard("NTSC - DVCPro 50", 12, 8, CP_FOURCC("dvc "), 720, 480, 720, 480, 0, 1, 0),
    standard("NTSC - IMX30", 13, 8, CP_FOURCC("mx3n"), 720, 486, 720, 486, 0, 1, 125440),
    standard("NTSC - IMX40", 14, 8, CP_FOURCC("mx4n"), 720, 486, 720, 486, 0, 1, 166912),
    standard("NTSC - IMX50", 15, 8, CP_FOURCC("mx5n"), 720, 486, 720, 486, 0, 1, 208896),
    standard("ProRes PAL", 16, 1, CP_FOURCC("apcn"), 720, 768, 720, 768, 0, 1, 196608),
    standard("ProRes NTSC", 17, 8, CP_FOURCC("apcn"), 720, 486, 720, 486, 0, 1, 196608),
    standard("ProRes HQ 720p60", 18, 5, CP_FOURCC("apch"), 1280, 720, 1280, 720, 0, 2, 0),
    standard("ProRes HQ 720p50", 19, 7, CP_FOURCC("apch"), 1280, 720, 1280, 720, 0, 2, 0),
};

// A null out means the caller does not want the name. Otherwise it needs room for the length byte
// and the longest name.
void setName(uint8_t *out, const char *name)
{
    if (out) STR_C2P(name, out);
}

// The low 16 bits of a value truncated towards zero; what no integer
// holds (not a number, beyond 64 bits) counts as 0.
uint32_t low16(double v)
{
    // Written as a negated test so that NaN, which fails every comparison, is caught too. The
    // bound lies just below 2^63 (about 9.22e18), which keeps the cast to int64_t defined.
    if (!(std::fabs(v) < 9.0e18)) return 0;
    // Going through int64_t wraps negative values: -1.5 becomes -1 and gives 65535, and 65537.9
    // gives 1.
    return uint32_t(uint64_t(int64_t(v)) & 0xFFFF);
}

// The meter value of a position p (dB above -51) on the 60 dB scale.
uint32_t meter(double p)
{
    // The negated test sends NaN to 0 as well. 0 dB is p = 51: 51 * 255 / 60 = 216.75, so 216. The
    // top value 255 is reached at p = 60, which is +9 dB.
    if (!(p > 0)) return 0;
    const double v = std::trunc(p * 255.0 / 60.0);
    return v > 255 ? 255 : uint32_t(v);
}
}  // namespace

// The spans refer to the arrays above without copying, so a row added there shows up here and in
// the lookups alike.
const std::span<const DEF_DATAFORMAT> gDEF_DATAFORMATS_TABLE{kDataFormats};
const std::span<const DEF_BASEDATAFORMAT> gDEF_BASEDATAFORMATS_TABLE{kBaseFormats};
const std::span<const DEF_SUBFORMAT> gDEF_SUBFORMATS_TABLE{kSubFormats};
const std::span<const DEF_TIMEMODE> gDEF_TIMEMODE_MAPPING_TABLE{kTimeModes};
const std::span<const DEF_VIDEO_STD> gDEF_VIDEO_STD_MAPPING_TABLE{kVideoStds};

// The row returned lies in a static table, so the pointer stays valid for the whole run.
static const DEF_DATAFORMAT *dataFormat(uint32_t dataType)
{
    for (const DEF_DATAFORMAT &r : kDataFormats)
        if (r.dataType == dataType) return &r;
    return nullptr;
}

// Both outputs may be null. On a miss the kind is 0 and the name "Unknown", so only the return
// value tells a miss from a hit.
int32_t DEF_DATAFORMATS_TYPE2NAME(uint32_t dataType, uint32_t *baseKind, uint8_t *name)
{
    const DEF_DATAFORMAT *r = dataFormat(dataType);
    if (baseKind) *baseKind = r ? r->baseKind : 0;
    setName(name, r ? r->name : "Unknown");
    return r ? 1 : 0;
}

int32_t DEF_DATAFORMATS_TYPE2IDX(uint32_t dataType, uint32_t *index)
{
    const DEF_DATAFORMAT *r = dataFormat(dataType);
    if (index) *index = r ? r->index : 0;
    return r ? 1 : 0;
}

// The subtype alone leads back to its type and kind: 'sd50' gives 'dv25' and 'muxd'. On a miss
// both become 0 and the name "Unknown".
int32_t DEF_DATAFORMATS_SUBTYPE2NAME(uint32_t subType, uint32_t *dataType, uint32_t *baseKind, uint8_t *name)
{
    const DEF_SUBFORMAT *found = nullptr;
    for (const DEF_SUBFORMAT &r : kSubFormats)
        if (r.subType == subType) {
            found = &r;
            break;
        }
    if (dataType) *dataType = found ? found->dataType : 0;
    if (baseKind) *baseKind = found ? found->baseKind : 0;
    setName(name, found ? found->name : "Unknown");
    return found ? 1 : 0;
}

// An unknown mode leaves every output as it was, so callers must test the result or preset their
// variables. Mode 8 gives "NTSC DF", SMPTE code 3 and 30000/1001 frames per second.
int32_t DEF_DATAFORMATS_TIMEBASE_INFO(uint32_t timeMode, uint8_t *name, uint16_t *smpteCode, uint32_t *numerator,
                                      uint32_t *denominator)
{
    for (const DEF_TIMEMODE &r : kTimeModes) {
        if (r.id != timeMode) continue;
        setName(name, r.name);
        if (smpteCode) *smpteCode = r.smpteCode;
        if (numerator) *numerator = r.numerator;
        if (denominator) *denominator = r.denominator;
        return 1;
    }
    return 0;
}

// A zero argument takes no part in the match, and two zeros give null. With both given, a row
// needs to match only one: mode 8 with 'dv5p' stops at "NTSC - Photo JPEG", which comes before the
// 'dv5p' row.
const DEF_VIDEO_STD *DEF_DATAFORMATS_VIDEOSTD_INFO(uint32_t timeMode, uint32_t codec)
{
    for (const DEF_VIDEO_STD &r : kVideoStds)
        if ((timeMode && r.timeMode == timeMode) || (codec && r.codec == codec)) return &r;
    return nullptr;
}

// Outside meter mode the result is the level's low 16 bits, up to 65535, and db and aboveZero are
// not written. The same holds in meter mode for a format index without a rule, except that the
// value is then capped at 255.
uint32_t DEF_DATAFORMATS_CALCULATE_VU(uint32_t formatIndex, uint32_t mode, uint32_t, float *db, uint8_t *aboveZero,
                                      double level)
{
    const uint32_t v = low16(level);
    if (mode != DEF_VU_MODE_METER) return v;
    uint32_t value = v;
    if (formatIndex == DEF_FORMAT_IDX_COMPRESSED) {
        // The level is taken as decibels already and raised by 6: -6 becomes 0 dB and reads 216.
        // The db output is set to 0 here, not to the level.
        const double d = level + 6.0;   // NaN and -inf fall to the floor below
        value = meter(d < -51.0 ? 0.0 : d + 51.0);
        if (aboveZero) *aboveZero = 0;
        if (db) *db = 0.0f;
    } else if (formatIndex == DEF_FORMAT_IDX_PCM || formatIndex == DEF_FORMAT_IDX_MPEG) {
        // PCM levels are scaled by 100 to share the reference of 11626 with MPEG levels.
        const double x = formatIndex == DEF_FORMAT_IDX_PCM ? level * 100.0 : level;
        // A negative amplitude or none has no logarithm: the floor.
        const float xf = x < 3.0e38 ? float(x) : 3.0e38f;
        // 11626 is 0 dB; a tenth of it, 1162.6, is -20 dB and reads 131 (31 * 4.25 = 131.75).
        // Capping x at 3.0e38 first keeps the conversion to float in range, even for infinity.
        // Below about 32.8 the result falls under the floor of -51 dB.
        float d = x > 0 ? 20.0f * std::log10(xf / 11626.0f) : -51.0f;
        double p = 0;
        if (!(d >= -51.0f)) d = -51.0f;
        else p = double(d) + 51.0;
        value = meter(p);
        // Exactly 0 dB does not count as above zero.
        if (aboveZero) *aboveZero = d > 0.0f ? 1 : 0;
        if (db) *db = d;
    }
    // meter() already stops at 255, so the cap acts only on a level no rule has converted: 300.7
    // gives 300, then 255.
    return value > 255 ? 255 : value;
}
