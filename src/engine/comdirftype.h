/*
 * comdirftype.h -- the directory server's file types: the media layer's
 * format detection first, then the registered file-type hooks in turn
 * (the image hook and the sound hook, registered by DIR_SERVER_FTYPE_INIT).
 *
 * Image hook, by the image library's format number: 3, 15 'PICT'; 4, 14
 * '8BIM'; 5, 12 'wBMP'; 6 'aGIF'; 7, 16 'TPIC'; 8, 13 'JPEG'; 11 'qtif';
 * 17 '.SGI'; 18 'TIFF'; 19 'MPnt'; 20 'PNGf'.
 * Sound hook, by the sound layer's file kind: 1 'AIFF', 2 'sfil', 3 'WAVE',
 * 4 'Sd2f'.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

constexpr uint32_t DIR_SERVER_FTYPE_UNKNOWN = 0x3F3F3F3F;   // '????'

// The type of an existing file, 0 when the hook does not recognise it.
typedef uint32_t (*DIR_SERVER_FTYPE_HOOK)(const CP_FSSPEC *file);

int32_t DIR_SERVER_FTYPE_REGISTER(DIR_SERVER_FTYPE_HOOK hook);
void DIR_SERVER_FTYPE_UNREGISTER(DIR_SERVER_FTYPE_HOOK hook);
// Registers the image and sound hooks; the kill removes every hook.
void DIR_SERVER_FTYPE_INIT(void);
void DIR_SERVER_FTYPE_KILL(void);
// 0 for a file that does not exist; '????' when nothing recognises it.
uint32_t DIR_SERVER_FTYPE_GET(const CP_FSSPEC *file);

// The two tables: 0 for a number they do not name.
uint32_t DIR_SERVER_FTYPE_OF_IMAGE_FORMAT(uint32_t format);
uint32_t DIR_SERVER_FTYPE_OF_SOUND_KIND(uint32_t kind);
