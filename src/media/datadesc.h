/*
 * datadesc.h -- DATA_DESCRIPTION: what a media stream is, the one record
 * every media module hands on (file readers fill it, writers take it as
 * the format of what they create, the stream router pushes it ahead of
 * the data). Its byte-order converter, its one-line text form, and its
 * building from standard-compression settings.
 *
 * The record, 1276 bytes, big-endian on the wire and in stream data:
 *   OFFSET SIZE DESCRIPTION
 *   0      2    size: 1276 in a valid description, 0 none yet
 *   2      64   name: length-prefixed, 63 characters at most (bytes)
 *   66     2    reserved, zero (bytes)
 *   68     4    owner reference: the producer's opaque value
 *   72     4    base kind ('ears', 'eyes', 'muxd', 'modi', 'text', 'time')
 *   76     4    data type (dataformat.h), or a file-format code; 0 nothing
 *   80     4    subtype (dataformat.h), or an AIFF form type
 *   84     4    stream flags DD_F_*
 *   88     16   duration, a CPD
 *   104    8    sample count
 *   112    8    data size in bytes
 *   120    4    sample size: bytes of one sample as files are read
 *   124    4    sound compression ('twos', 'sowt', 'NONE', 'raw ', 'dvca', ...)
 *   128    4    audio flags DD_AF_*
 *   132    2    channels
 *   134    2    bits per audio sample
 *   136    4    sample rate, unsigned 16.16 (rates below 65536 Hz)
 *   140    4    audio frames per media sample
 *   144    4    audio bytes per media sample
 *   148    2    sound parameter length (bytes used of the next field)
 *   150    102  sound parameters (bytes)
 *   252    4    video codec
 *   256    4    pixel code: the pixel kind's companion code
 *   260    4    bytes of one video frame
 *   264    4    frame rate, IEEE single precision
 *   268    2    width
 *   270    2    height
 *   272    2    pixel kind: 4 8-bit, 5 16-bit, 6 24-bit, 7 32-bit, 10 YUV 4:2:2
 *   274    2    codec data length, 0 to 1000
 *   276    1000 codec data: opaque codec settings (bytes)
 * Every producer clears the whole record first and sets the size. Names
 * are Windows Latin 1 text, as everywhere inside.
 *
 * In memory the record is in the machine's order; DEF_DATADESCRIPTION_TO_WIRE
 * and _FROM_WIRE cross to the wire, DEF_DATADESCRIPTION_SWIXEL turns either
 * order into the other (for a peer of the other byte order).
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"

#pragma pack(push, 4)
struct DATA_DESCRIPTION {
    uint16_t size;
    uint8_t name[64];
    uint8_t reserved[2];
    uint32_t ownerRef;
    uint32_t baseKind;
    uint32_t dataType;
    uint32_t subType;
    uint32_t flags;                 // DD_F_*
    CPD duration;
    uint64_t sampleCount;
    uint64_t dataSize;
    uint32_t sampleSize;
    uint32_t soundCompression;
    uint32_t audioFlags;            // DD_AF_*
    uint16_t channels;
    uint16_t sampleBits;
    uint32_t sampleRate;            // 16.16
    uint32_t audioFramesPerSample;
    uint32_t audioBytesPerSample;
    uint16_t soundParamLength;
    uint8_t soundParams[102];
    uint32_t videoCodec;
    uint32_t pixelCode;
    uint32_t frameSize;
    float frameRate;
    uint16_t width;
    uint16_t height;
    uint16_t pixelKind;
    uint16_t codecDataLength;
    uint8_t codecData[1000];
};
#pragma pack(pop)
static_assert(sizeof(DATA_DESCRIPTION) == 1276);
static_assert(offsetof(DATA_DESCRIPTION, ownerRef) == 68 && offsetof(DATA_DESCRIPTION, duration) == 88 &&
              offsetof(DATA_DESCRIPTION, sampleCount) == 104 && offsetof(DATA_DESCRIPTION, channels) == 132 &&
              offsetof(DATA_DESCRIPTION, soundParams) == 150 && offsetof(DATA_DESCRIPTION, videoCodec) == 252 &&
              offsetof(DATA_DESCRIPTION, frameRate) == 264 && offsetof(DATA_DESCRIPTION, codecData) == 276);

constexpr uint16_t DD_SIZE = sizeof(DATA_DESCRIPTION);
constexpr uint16_t DD_CODEC_DATA_MAX = sizeof(DATA_DESCRIPTION::codecData);
// The sub-type of video whose data are drawing contexts of this process
// (pointers): never taken from outside bytes.
constexpr uint32_t DD_SUBTYPE_DRAWING = CP_FOURCC("cpgd");

// Stream flags.
enum : uint32_t {
    DD_F_VIDEO       = 0x1,
    DD_F_SOUND       = 0x2,          // one interleaved sound stream
    DD_F_CHANNEL1    = 0x4,
    DD_F_CHANNEL2    = 0x8,
    DD_F_TIMECODE    = 0x400,
    DD_F_TEXT        = 0x2000,
    DD_F_WIDE        = 0x20000000,   // picture aspect 16:9
    DD_F_PROGRESSIVE = 0x40000000,
    DD_F_FIELD1      = 0x80000000,   // field 1 first
    DD_F_ANY_SOUND   = DD_F_SOUND | DD_F_CHANNEL1 | DD_F_CHANNEL2,
};
// Audio flags.
enum : uint32_t { DD_AF_LOCKED = 0x1 };   // the DV audio source pack's lock bit

// Turns a description from either byte order into the other, in place.
void DEF_DATADESCRIPTION_SWIXEL(DATA_DESCRIPTION *d);
// The machine's order to the wire's and back, in place.
void DEF_DATADESCRIPTION_TO_WIRE(DATA_DESCRIPTION *d);
void DEF_DATADESCRIPTION_FROM_WIRE(DATA_DESCRIPTION *d);

// The one-line text form ("DV - SD PAL - Video 720 x 576, 25.0 fps ..."),
// length-prefixed, 255 characters at most (text: 256 bytes).
void DEF_DATADESCRIPTION_TOSTRING(const DATA_DESCRIPTION *d, uint8_t *text);

// A description from standard-compression settings (an atom container,
// flat): cleared, size set; settings of at most 1000 bytes are kept as the
// codec data. A 'vide' atom gives data type 'cvid', subtype 'qtvi' and,
// from its children, the codec, the pixel kind and code ('sptl') and the
// size ('wdth', 'hegt'); a 'soun' atom the sound compression ('ssct'),
// bits ('ssss'), channels ('sscc') and rate ('ssrt'). A child too short
// for its value is passed over. 1; 0 with a message when the settings are
// not a container: the description stays empty but for size and codec data.
int32_t _DFF_OPAQQTSETTINGS2DESC(DATA_DESCRIPTION *out, const uint8_t *settings, uint32_t length);

// Stores a sound rate in whole hertz as 16.16. A rate of 65536 Hz or more
// does not fit: refused with a message (code DD_ERR_RATE), the field left
// as it was.
constexpr int32_t DD_ERR_RATE = -50;   // a parameter out of range
int32_t DEF_DATADESCRIPTION_SET_RATE(DATA_DESCRIPTION *d, uint32_t hertz);
