/*
 * mediainfo.h -- MEDIA_INIT_*: the starting state of the media
 * meta-information and audio information records.
 */
#pragma once
#include <cstdint>

// Meta information of a media file; the readers give its fields meaning.
struct MEDIA_META_INFO {
    uint32_t words[16];
    uint16_t first;      // 1 at the start
    uint16_t second;     // 1 at the start
    float scale;         // 1.0 at the start
};

// What a sound file reader found.
struct MEDIA_AUDIO_INFO {
    uint32_t leading;           // the reader's own word
    uint16_t channels;
    uint16_t sampleSize;        // bits
    uint16_t sourceKind;        // MEDIA_AUDIO_SOURCE_*
    uint16_t bytesPerFrame;     // bytes per sample frame
    uint16_t baseNote;
    uint32_t sampleRate;        // 16.16 hertz
    uint32_t compression;       // 'NONE': uncompressed
    uint32_t loopStart, loopEnd;   // sample frames; loop end 0: the whole file
    uint32_t sampleFrames;
    uint32_t durationFrames;    // video frames of the current time-code format
    uint32_t durationSmpte;     // hour, minute, second, frame bytes
    uint32_t dataOffset;        // the first sample in the file's data
};
enum : uint16_t {
    MEDIA_AUDIO_SOURCE_NONE = 0, MEDIA_AUDIO_SOURCE_AIFF = 1, MEDIA_AUDIO_SOURCE_SND = 2,
    MEDIA_AUDIO_SOURCE_WAVE = 3, MEDIA_AUDIO_SOURCE_SD2 = 4, MEDIA_AUDIO_SOURCE_MOVIE = 5,
};

void MEDIA_INIT_META_INFO(MEDIA_META_INFO *info);
// 2 channels of 16 bits at 44.1 kHz, uncompressed, base note 60, the rest
// 0; the leading word, source kind and bytes per frame are left as they are.
void MEDIA_INIT_AUDIO_INFO(MEDIA_AUDIO_INFO *info);
