/*
 * dvframe.h -- DV_: the parts of a DV frame other than the compressed
 * picture. The header block (system, DVCPRO variant), the video auxiliary
 * packs (source, source control, closed caption), the subcode packs (time
 * code, user bits) and the sound, which DV stores shuffled over the audio
 * blocks as 12-bit or 16-bit samples. A frame becomes a data description;
 * sound is taken out, put in or silenced; time code and captions are
 * written and scanned.
 *
 * A frame is a run of DIF sequences of 12000 bytes: 10 for the 525/60
 * system, 12 for 625/50 (DVCPRO50 frames are two such runs, DVCPRO HD
 * frames four). Within a sequence:
 *   OFFSET     SIZE  DESCRIPTION
 *   0          80    header block
 *   80, 160    80    subcode blocks: after the 3-byte block id, six sync
 *                    blocks of 8 bytes (id 0, id 1, 0xFF, pack code, four
 *                    pack bytes)
 *   240..479   240   video auxiliary blocks
 *   480+1280k  80    audio block k (k = 0..8), each followed by 15 video
 *                    blocks; pack at its byte 3, sound at bytes 8..79
 * Frame positions read and written (sequence 0):
 *   0..2   header block id; 3 bit 7: 625/50, bit 6 must be 0
 *   4..6   low three bits all 1 in a DVCPRO frame
 *   86     time-code pack 0x13, bytes 87..90 (frames, seconds, minutes, hours)
 *   94     user-bits pack 0x14, bytes 95..98
 *   448    video source pack 0x60 (451: bit 5 50 Hz, bits 4-0 signal type)
 *   453    video source control pack 0x61 (455 bits 2-0 display mode;
 *          456 bit 6 field 1 first, bit 4 interlaced)
 *   473    closed-caption pack 0x65, bytes 474..477
 *   4323   audio source pack 0x50 (4324 lock bit and sample-count code,
 *          4326 50/60 and signal type, 4327 rate and quantisation)
 *
 * Sound in the frame is big-endian; sound taken out is big-endian 16-bit
 * ('twos'), two channels interleaved or each channel on its own.
 *
 * No state: every call works on the frame and records it is given, from
 * any thread.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "media/datadesc.h"

constexpr uint32_t DV_SEQUENCE_BYTES = 12000;
constexpr uint32_t DV_FRAME_525 = 120000;   // 10 sequences
constexpr uint32_t DV_FRAME_625 = 144000;   // 12 sequences
constexpr uint32_t DV_FRAME_MAX = 576000;   // DVCPRO HD at 625/50
constexpr uint32_t DV_AUDIO_SAMPLES_MAX = 7680;   // 16-bit values of the largest frame's sound

// Pack codes.
enum : uint8_t {
    DV_PACK_TIMECODE  = 0x13,
    DV_PACK_USERBITS  = 0x14,
    DV_PACK_AUDIO_SRC = 0x50,
    DV_PACK_AUDIO_CTL = 0x51,
    DV_PACK_VIDEO_SRC = 0x60,
    DV_PACK_VIDEO_CTL = 0x61,
    DV_PACK_CAPTION   = 0x65,
    DV_PACK_NONE      = 0xFF,
};

// What the metadata scan finds and the caption writer takes.
struct DV_METADATA {
    uint32_t tcSource;     // 'vitc' once a time code was found
    uint16_t tc[4];        // hours, minutes, seconds, frames
    uint32_t userBits;
    uint8_t cc[4];         // closed-caption bytes
    uint32_t ccMarker;     // DV_CC_FOUND when caption bytes were found
};
constexpr uint32_t DV_TC_SOURCE = CP_FOURCC("vitc");
constexpr uint32_t DV_CC_FOUND = 3;

// The audio shuffle: entry [sequence][audio block] is the index, in an
// interleaved two-channel array (even = channel 1), of the block's first
// sample; the sample at 2-byte position p has index entry + p x 108
// (625/50) or entry + p x 90 (525/60).
extern const uint16_t dv_place_audio50[12][9];
extern const uint16_t dv_place_audio60[10][9];
// The pack of each sequence's audio blocks: 0x50..0x53 in blocks 3..6 of
// even sequences and 0..3 of odd ones, 0xFF elsewhere.
extern const uint32_t dv_aaux_packs_dist[12][9];

// The bytes of the frame that the sound, silence and time-code tools read
// and write: its system's 12 or 10 sequences (by byte 3). A caller holding
// fewer must not hand the frame to them.
uint32_t DV_STD_SOUND_BYTES(const uint8_t *frame);

// Describes the frame into *out (fields not named stay as they were). 1
// when the frame starts with a valid header block, else 0. Shorter than
// 120000 bytes: 0 with out untouched; an invalid header still sets the
// system's frame size, rate and picture size.
int32_t DV_STD_FRAME2DATADESCRIPTION(const uint8_t *frame, uint32_t length, DATA_DESCRIPTION *out);

// Takes the sound of the frame's first channel pair. Each output, when
// given, receives at most the frame's samples: interleaved 2 x F values,
// a channel F (F = the frame description's audio frames per sample).
// Byte 3 of the frame is cleared but for bit 7. soundOut, when given, gets
// the description of what was taken ('twos', 16 bits, 1 or 2 channels).
void DV_STD_EXTRACT_AUDIO_SAMPLES(int32_t oneChannel, uint8_t *frame, uint8_t *interleaved, uint8_t *channel1,
                                  uint8_t *channel2, const DATA_DESCRIPTION *frameDesc, DATA_DESCRIPTION *soundOut);

// Writes the sound packs of every audio block and, for 16-bit samples, the
// `count` interleaved two-channel values (big-endian, or little-endian with
// the flag) into the frame; sound positions past them are cleared. The
// sample-count code follows samplesPerFrame (1600: 20, 1602: 22, else 24).
// Null samples: the packs only.
void DV_STD_MUX_AUDIO_SAMPLES(uint8_t *frame, const uint8_t *samples, uint32_t count, uint32_t rate,
                              uint16_t channels, uint16_t sampleSize, int32_t littleEndian, uint32_t samplesPerFrame);

// Clears the sound of every sequence, or of the first half only.
void DV_STD_SILENCE_AUDIO_SAMPLES(int32_t firstHalf, uint8_t *frame);

// Time code (hours, minutes, seconds, frames) into the subcode of a 625/50
// frame; a 525/60 frame is left as it is.
void DV_STD_WRITE_TC_IN_FRAME(uint8_t *frame, const uint8_t tc[4]);
void DV_STD_WRITE_CC_IN_FRAME(uint8_t *frame, const DV_METADATA *meta);
// Captions, time code and user bits found in the frame into *meta (fields
// whose pack is missing stay as they were).
void DV_STD_SCAN_FOR_METADATA(const uint8_t *frame, DV_METADATA *meta);

// Writes pack `code` at `pack` (its code byte). 5.
int32_t dv_write_pack(uint32_t code, uint8_t *pack, uint32_t samplesPerFrame, uint32_t sequences);
// The sound pack of every audio block of the first `sequences` sequences.
void _DV_STD_MUX_FORMAT_AUDIODIFS(uint32_t sequences, uint8_t *frame, uint32_t samplesPerFrame);
// The non-linear 12-bit to 16-bit expansion of DV sound.
uint16_t _DV_STD_EXTRACT_AUDIO_SAMPLES_12TO16(uint16_t code);
