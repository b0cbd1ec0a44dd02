/*
 * mediainfo.cpp -- MEDIA_INIT_*.
 */
#include "media/mediainfo.h"

#include "media/qtatom.h"

void MEDIA_INIT_META_INFO(MEDIA_META_INFO *info)
{
    *info = MEDIA_META_INFO{};
    // The assignment above has cleared the record, so the words stay 0.
    info->first = 1;
    info->second = 1;
    info->scale = 1.0f;
}

void MEDIA_INIT_AUDIO_INFO(MEDIA_AUDIO_INFO *info)
{
    info->channels = 2;
    info->sampleSize = 16;
    info->baseNote = 60;
    // The constant must be unsigned: 44100 * 65536 is 2890137600, which fits uint32_t but not a
    // signed 32-bit int.
    info->sampleRate = 44100u << 16;
    info->compression = MV_FOUR("NONE");
    info->loopStart = info->loopEnd = 0;
    info->sampleFrames = 0;
    info->durationFrames = 0;
    info->durationSmpte = 0;
    info->dataOffset = 0;
}
