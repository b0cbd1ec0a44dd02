/*
 * mvtcdraw.h -- MV_TIMECODE_DRAW: a time-code track's display, its time
 * code as text in our fonts through the GUI's text drawing.
 */
#pragma once
#include <cstdint>

#include "draw/gdi.h"
#include "media/movie.h"

// The time code the track shows at track time `time` ("HH:MM:SS:FF",
// ";FF" when drop-frame), centred in r of gdi in the context's current
// font, size, face and pen. 0, or a negative MV_ERR_* (queued) for a
// track that holds no time code or a time outside its edits.
int32_t MV_TIMECODE_DRAW(MV_TRACK tc, int64_t time, CPGDI *gdi, const CP_RECT &r);
