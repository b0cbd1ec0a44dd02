/*
 * mvdesc.h -- MV_*_DESC: the sample descriptions the movie layer writes,
 * byte for byte, and the fields it reads back out of them.
 *
 * Every description starts with the same 16 bytes (big-endian):
 *   0  4  size of the whole description
 *   4  4  format (the codec, 'tmcd', ...)
 *   8  6  reserved, zero
 *   14 2  data reference index, 1-based
 *
 * Image description, 86 bytes: 16 version, 18 revision, 20 vendor,
 * 24 temporal quality, 28 spatial quality, 32 width, 34 height,
 * 36 horizontal and 40 vertical resolution (16.16), 44 data size,
 * 48 frame count, 50 compressor name (32-byte length-prefixed),
 * 82 depth, 84 colour table id (-1: none).
 *
 * Sound description version 1, 52 bytes: 16 version (1), 18 revision,
 * 20 vendor, 24 channels, 26 sample size in bits, 28 compression id,
 * 30 packet size, 32 sample rate (unsigned 16.16), 36 samples per packet,
 * 40 bytes per packet, 44 bytes per frame, 48 bytes per sample; a channel
 * layout may follow as a 'chan' atom.
 *
 * Time-code description, 38 bytes: 16 reserved, 20 flags (MV_TC_*),
 * 24 time scale, 28 frame duration, 32 frames per second (a byte),
 * 33 reserved, 34 source reference (zero).
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MV_IMAGE_DESC_SIZE    = 86;
constexpr uint32_t MV_SOUND_DESC_V1_SIZE = 52;
constexpr uint32_t MV_TIMECODE_DESC_SIZE = 38;

// Time-code definition flags.
enum : uint32_t {
    MV_TC_DROP_FRAME = 1,
    MV_TC_24_HOUR    = 2,
    MV_TC_NEGATIVE   = 4,
    MV_TC_COUNTER    = 8,
};

// Channel labels of a channel layout.
enum : uint32_t {
    MV_CHANNEL_UNUSED   = 0,
    MV_CHANNEL_LEFT     = 1,
    MV_CHANNEL_RIGHT    = 2,
    MV_CHANNEL_MONO     = 42,
    MV_CHANNEL_DISCRETE = 0x10000,   // + N: discrete channel N
};

struct MV_IMAGE_DESC {
    uint32_t codec;
    uint16_t width, height;
    int16_t depth = 24;
    uint32_t vendor = 0;
    int16_t version = 0;
    uint32_t temporalQuality = 0, spatialQuality = 0x200;
    const char *name = "";          // at most 31 characters
    uint16_t dataRef = 1;
};
std::vector<uint8_t> MV_IMAGE_DESC_MAKE(const MV_IMAGE_DESC &d);

struct MV_SOUND_DESC {
    uint32_t format;                // 'twos', 'sowt', 'vdva' ...
    uint16_t channels, sampleSize;  // bits
    uint32_t sampleRate;            // unsigned 16.16; 96000 keeps its low 32 bits
    int16_t compressionId = -1;
    uint32_t samplesPerPacket = 1, bytesPerPacket = 2, bytesPerFrame = 4, bytesPerSample = 2;
    uint16_t dataRef = 1;
    std::vector<uint32_t> labels;   // a channel layout when not empty
    bool littleEndian = false;      // read only: 'in24', 'in32', 'fl32', 'fl64' stored little-endian
};
std::vector<uint8_t> MV_SOUND_DESC_MAKE(const MV_SOUND_DESC &d);
// The fields back from a sound description (labels from its 'chan' atom):
// 1, or 0 when it is not a version 0 or 1 sound description.
int32_t MV_SOUND_DESC_READ(const std::vector<uint8_t> &bytes, MV_SOUND_DESC *out);

struct MV_TIMECODE_DEF {
    uint32_t flags;       // MV_TC_*
    int32_t timeScale;    // 30000 for 29.97
    int32_t frameDuration;   // 1001 for 29.97
    uint8_t frames;       // frames per second, rounded up: 30 for 29.97
};
std::vector<uint8_t> MV_TIMECODE_DESC_MAKE(const MV_TIMECODE_DEF &d, uint16_t dataRef);
int32_t MV_TIMECODE_DESC_READ(const std::vector<uint8_t> &bytes, MV_TIMECODE_DEF *out);
// A time code (hours, minutes, seconds, frames) to its frame number and
// back, under the definition (drop-frame counting when its flag is set).
int64_t MV_TIMECODE_TO_FRAME(const MV_TIMECODE_DEF &d, int32_t h, int32_t m, int32_t s, int32_t f);
void MV_TIMECODE_FROM_FRAME(const MV_TIMECODE_DEF &d, int64_t frame, int32_t *h, int32_t *m, int32_t *s,
                            int32_t *f);
// A frame number as time-code text, "HH:MM:SS:FF" (";FF" when drop-frame).
std::string MV_TIMECODE_TEXT(const MV_TIMECODE_DEF &d, int64_t frame);

// Text description, 60 bytes: 16 display flags, 20 justification,
// 24 background colour (3 x u16), 30 text box (top, left, bottom, right),
// 38 reserved (8), 46 font number, 48 face, 50 reserved (1), 51 reserved
// (2), 53 foreground colour (3 x u16), 59 font name (length-prefixed, empty).
// A text sample: its length (u16) and the text, Latin-1.
constexpr uint32_t MV_TEXT_DESC_SIZE = 60;
struct MV_TEXT_DESC {
    int16_t box[4];          // top, left, bottom, right
    uint32_t displayFlags = 0;
    int32_t justification = 0;
    uint16_t fore[3] = {0, 0, 0}, back[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t dataRef = 1;
};
std::vector<uint8_t> MV_TEXT_DESC_MAKE(const MV_TEXT_DESC &d);
// The fields above of a text description; false when it is not one.
bool MV_TEXT_DESC_READ(const std::vector<uint8_t> &bytes, MV_TEXT_DESC *out);
std::vector<uint8_t> MV_TEXT_SAMPLE_MAKE(const char *text);
// The text of a sample; empty when the length runs past the sample.
std::string MV_TEXT_SAMPLE_READ(const std::vector<uint8_t> &sample);

// The format and data reference index of any description; 0 when too short.
uint32_t MV_DESC_FORMAT(const std::vector<uint8_t> &bytes);
uint16_t MV_DESC_DATA_REF(const std::vector<uint8_t> &bytes);
