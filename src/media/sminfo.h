/*
 * sminfo.h -- SM_INFO and its readers: the format of a sound file read
 * from the file itself (AIFF and AIFF-C, WAVE, Sound Designer II, 'snd '
 * resources, or a movie), and the conversions between sample frames and
 * video frames that all sound code uses.
 *
 * Sample rates are 16.16 words. The AIFF reader keeps the rate's fraction
 * in thousandths (22254.5454 Hz gives 22254 and 545), Sound Designer II
 * the digits after the point as written; a rate of 65536 Hz or more does
 * not fit and the file is refused (SM_ERR_IO, with a message).
 *
 * Bytes from files are checked before use: chunk walks step over odd
 * sizes with their pad byte and stop at the end of the file, AIFF and
 * WAVE frame counts are cut to what the file holds, and 'snd ' header
 * counts must fit the resource.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/fsspec.h"
#include "core/types.h"
#include "media/dffaiff.h"
#include "media/mediainfo.h"

// Results of the readers (0 good). SM_INFO answers SM_NO_FRAMES whenever
// the record ends without sample frames, whatever the reader said.
enum : int16_t {
    SM_ERR_IO = -1,             // cannot open or read, or a rate that does not fit
    SM_ERR_SND_HEADER = 5,      // 'snd ' without a usable header
    SM_ERR_SND_COMPRESSED = 6,  // the layer's last result for a compressed 'snd ' header
    SM_ERR_AIFF_EMPTY = 11,     // empty sound data chunk
    SM_ERR_AIFF_FORM = 12,      // not an AIFF or AIFF-C form, or a chunk runs past the end
    SM_ERR_NOT_WAVE = 16,
    SM_ERR_NOT_PCM = 17,
    SM_ERR_NO_DATA = 18,        // no "data" chunk
    SM_ERR_NO_FMT = 20,         // no "fmt " chunk before "data"
    SM_ERR_BUSY = 41,           // the last result while SM_INFO runs
    SM_ERR_MOVIE = 48,          // the movie layer cannot open the file
    SM_NO_FRAMES = -1,          // 0xFFFF
};

// Mac file types of sound files.
constexpr uint32_t SM_TYPE_AIFF = CP_FOURCC("AIFF");
constexpr uint32_t SM_TYPE_WAVE = CP_FOURCC("WAVE");
constexpr uint32_t SM_TYPE_SD2 = CP_FOURCC("Sd2f");
constexpr uint32_t SM_TYPE_SND = CP_FOURCC("sfil");
constexpr uint32_t SM_TYPE_DV = CP_FOURCC("dvc!");
constexpr uint32_t SM_RESOURCE_SND = CP_FOURCC("snd ");
constexpr uint32_t SM_RESOURCE_STR = CP_FOURCC("STR ");
// Sound Designer II's strings: bytes per sample, rate, channels.
enum : int16_t { SM_SD2_SAMPLE_BYTES = 1000, SM_SD2_RATE = 1001, SM_SD2_CHANNELS = 1002 };

// 'snd ' header encodings.
enum : uint8_t { SM_SND_STANDARD = 0, SM_SND_COMPRESSED = 0xFE, SM_SND_EXTENDED = 0xFF };

int16_t SM_INFO(CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info);
// 0 (accept) for the file types the sound layer plays, 1 for the others.
int32_t SM_SFGET_FILEFILTER(const CP_FSSPEC *file, uint32_t type);
void SM_CALC_INFO(MEDIA_AUDIO_INFO *info);
uint32_t SM_VF2AF(uint32_t rate, uint32_t videoFrames);
uint32_t SM_AF2VF(uint32_t rate, uint32_t sampleFrames);
// The sound file types and their extensions into the core's map.
void SM_REGISTER_FILETYPES(void);

// The readers of files; each closes what it opened.
int16_t SM_AIFF_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info);
int16_t SM_WAVE_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info);
int16_t SM_SDII_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info);
int16_t SM_SND_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info);
int16_t SM_QT_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info);
// The file's first 'snd ' resource into out (partial: its first 100 bytes
// at most). 0, or the resource stream's error.
int16_t SM_SND_GET_RESOURCE(const CP_FSSPEC *spec, int32_t partial, std::vector<uint8_t> &out);

// The parsers under the readers, over any source of bytes (the fuzz
// target's too): the AIFF and WAVE walks read through `read` within
// `length` bytes; the 'snd ' parser takes the resource's bytes. The
// record's fields are set as each reader says; SM_CALC_INFO included.
int16_t _SM_AIFF_PARSE(DFF_AIFF_READER read, void *context, uint64_t length, MEDIA_AUDIO_INFO *info);
int16_t _SM_WAVE_PARSE(DFF_AIFF_READER read, void *context, uint64_t length, MEDIA_AUDIO_INFO *info);
int16_t _SM_SND_PARSE(std::span<const uint8_t> resource, MEDIA_AUDIO_INFO *info);
// A single-precision result truncated into 32 bits, held at the ends of
// the range (a count past it does not wrap, and a conversion from it is
// defined).
uint32_t _SM_TRUNC(float x);
// An 80-bit rate as a 16.16 word, the fraction in thousandths; 0 gives
// 44100 Hz; SM_ERR_IO (reported) when the whole hertz do not fit.
int16_t _SM_EX80_TO_FIXED(const uint8_t ex[10], uint32_t *rate);
