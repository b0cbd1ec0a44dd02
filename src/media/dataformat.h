/*
 * dataformat.h -- DEF_DATAFORMATS_: the media vocabulary. Four constant
 * tables name the kinds of media data and their variants, the time modes
 * time code is counted in and the video standards codecs map to; their
 * lookups; and the conversion of an audio level to a 0-255 meter value.
 *
 * Invariants:
 *  (1) every table is walked from its first row and the first match wins;
 *      the row order is part of the meaning (indexes and names repeat).
 *  (2) names are length-prefixed on the way out, Windows Latin 1 (ASCII
 *      in fact); codes are four-character codes.
 *
 * The tables are constant: any thread may read them.
 */
#pragma once
#include <cstdint>
#include <span>

// A data type, the base kind it is routed by and its format index.
struct DEF_DATAFORMAT {
    const char *name;
    uint32_t dataType;
    uint32_t baseKind;
    uint32_t index;   // not unique, not in row order
};

// The display name of a base kind.
struct DEF_BASEDATAFORMAT {
    const char *name;
    uint32_t baseKind;
};

// A subtype of a data type.
struct DEF_SUBFORMAT {
    const char *name;
    uint32_t dataType;
    uint32_t baseKind;
    uint32_t subType;
};

// A time mode: frames per second = numerator / denominator.
struct DEF_TIMEMODE {
    const char *name;
    uint32_t id;
    uint16_t smpteCode;   // the time-code format of the core's SMPTE functions
    uint32_t numerator;
    uint32_t denominator;
};

// A video standard: codec, geometry and frame layout.
struct DEF_VIDEO_STD {
    const char *name;
    uint32_t id;
    uint32_t timeMode;        // a DEF_TIMEMODE id
    uint32_t codec;
    uint16_t displayWidth, displayHeight;
    uint16_t storedWidth, storedHeight;   // the coded picture
    uint16_t pixelKind;       // as in the data description
    uint32_t pixelCode;       // the pixel kind's companion code
    uint32_t gamma;           // 16.16
    uint32_t fieldLayout;     // DEF_VIDEO_STD_F_*
    uint32_t fieldCount;      // 1 or 2
    uint32_t frameBytes;      // 0: the size varies
};
constexpr uint32_t DEF_VIDEO_STD_F_ONE_LINE_DOWN = 8;   // the picture starts one line lower

// Format indexes the meter conversion knows.
enum : uint32_t {
    DEF_FORMAT_IDX_PCM        = 3,   // uncompressed audio: a linear amplitude
    DEF_FORMAT_IDX_COMPRESSED = 4,   // compressed audio: already in dB
    DEF_FORMAT_IDX_MPEG       = 5,   // MPEG: a linear amplitude
};
constexpr uint32_t DEF_VU_MODE_METER = 1;   // other modes pass the level through

extern const std::span<const DEF_DATAFORMAT> gDEF_DATAFORMATS_TABLE;
extern const std::span<const DEF_BASEDATAFORMAT> gDEF_BASEDATAFORMATS_TABLE;
extern const std::span<const DEF_SUBFORMAT> gDEF_SUBFORMATS_TABLE;
extern const std::span<const DEF_TIMEMODE> gDEF_TIMEMODE_MAPPING_TABLE;
extern const std::span<const DEF_VIDEO_STD> gDEF_VIDEO_STD_MAPPING_TABLE;

// 1 on a match (base kind and name written); else 0 with base kind 0 and
// the name "Unknown". Outputs may be null; name: 256 bytes.
int32_t DEF_DATAFORMATS_TYPE2NAME(uint32_t dataType, uint32_t *baseKind, uint8_t *name);
// 1 on a match with the row's index, else 0 with index 0.
int32_t DEF_DATAFORMATS_TYPE2IDX(uint32_t dataType, uint32_t *index);
// 1 on a match (data type, base kind, name written); else 0, 0, "Unknown".
int32_t DEF_DATAFORMATS_SUBTYPE2NAME(uint32_t subType, uint32_t *dataType, uint32_t *baseKind, uint8_t *name);
// 1 when the id has a row (outputs written), else 0 and nothing written.
// Callers may pass the current SMPTE format: ids 0-3 and 5-7 equal it.
int32_t DEF_DATAFORMATS_TIMEBASE_INFO(uint32_t timeMode, uint8_t *name, uint16_t *smpteCode, uint32_t *numerator,
                                      uint32_t *denominator);
// The first row whose time mode equals timeMode (when not 0) or whose
// codec equals codec (when not 0); null when none.
const DEF_VIDEO_STD *DEF_DATAFORMATS_VIDEOSTD_INFO(uint32_t timeMode, uint32_t codec);

// The meter value 0-255 of an audio level. With mode 1 and format index
// 3, 4 or 5 the meter covers 60 dB: -51 dB reads 0, 0 dB 216, +9 dB and
// above 255; db and aboveZero (may be null) receive the level in dB and
// whether it is above 0 dB. Any other mode returns the level truncated
// to its low 16 bits, outputs untouched; any other index in mode 1 the
// same, limited to 255. A level that is not a number, or a negative
// amplitude, reads as the meter's floor.
uint32_t DEF_DATAFORMATS_CALCULATE_VU(uint32_t formatIndex, uint32_t mode, uint32_t unused, float *db,
                                      uint8_t *aboveZero, double level);
