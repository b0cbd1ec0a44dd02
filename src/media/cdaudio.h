/*
 * cdaudio.h -- QT_CONVERT_CD_AUDIO: an audio CD track (a CD audio file as
 * the system shows it: 16-bit PCM in a WAVE or AIFF file, or any sound the
 * movie layer imports) into a movie file with one sound track, under the
 * progress window "Converting CD Audio".
 *
 * The movie holds the samples big-endian ('twos') at the source's rate
 * and channels; its creator is 'ZAZU'. The samples are read where the
 * import finds them and written a second at a time (sound the import
 * decodes, wider than 16 bits or compressed, it holds as 16-bit PCM). A
 * conversion that fails leaves no movie behind and reports its error
 * (queued and in an alert). A disc's track file (platform/cddrive.h) is
 * extracted from its disc before it is opened.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

constexpr uint32_t QT_CD_AUDIO_CREATOR = 0x5A415A55;   // 'ZAZU'

// 1 on success, 0 on failure.
int32_t QT_CONVERT_CD_AUDIO(const CP_FSSPEC *source, const CP_FSSPEC *destination);
