/*
 * qttween.h -- QT_TWEEN_*: a value-point automation track (gain or pan over
 * time) laid on a sound track of a movie object as a volume or balance
 * tween track, so a movie assembled from a timeline plays with its levels.
 *
 * The value points come from the routers folder, above this one, through
 * gQT_TWEEN_HANDLERS, which that folder fills at start-up; unfilled, no
 * tween is made (the calls answer 0).
 *
 * Values: percent; volume 100 is unity gain (8.8 value 256), balance 100
 * the centre, 0 full left, 200 full right (8.8: -256 .. 256), truncated
 * toward zero. Times: frames of the current time-code format, turned into
 * the sound media's time scale at the format's exact rate (29.97 counts
 * 1001 units of 30000).
 *
 * The tween samples: one ramp per pair of neighbouring points while the
 * points advance and lie within the sound track (the last cut at its end,
 * keeping its end value; a repeated time ends the ramps), a hold of the
 * last point's value to the end, then a
 * one-frame closing sample of 0. The sound media's input map keeps the
 * entries it had: a balance tween made before a volume tween stays.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/qtmovie.h"

// One value point as the routers folder hands it out.
struct RVP_ATOM {
    uint32_t time;   // frames of the current time-code format
    float value;     // percent
};

struct QT_TWEEN_HANDLERS {
    // (value-point object, value-point track, count out) -> a memory block
    // (core/memory.h, the caller's to release) of the track's points, or
    // null when the object or track is not found.
    RVP_ATOM *(*trackGetAtoms)(uint32_t object, uint32_t track, uint32_t *count);
};
extern QT_TWEEN_HANDLERS gQT_TWEEN_HANDLERS;

// 1, or 0 when the movie, the sound track or the value points are missing
// (nothing changed) or the tween could not be made. The tween track's code
// into *tweenCode when given; a non-empty name (length-prefixed) becomes
// its user data 'name'.
int32_t QT_TWEEN_ADD_RVP2SNDTRACK_EXT(QT_MOVIE *o, uint32_t rvpObject, uint32_t soundTrackCode, uint32_t rvpTrack,
                                      int32_t balance, const uint8_t *name, uint32_t *tweenCode);
int32_t QT_TWEEN_ADD_RVP2SNDTRACK(QT_MOVIE *o, uint32_t rvpObject, uint32_t soundTrackCode, uint32_t rvpTrack,
                                  int32_t balance, const uint8_t *name);

// The tween samples of value points over a span of `span` frames, each
// duration still in frames (the closing frame included).
struct QT_TWEEN_STEP {
    int16_t from, to;
    uint32_t frames;
};
std::vector<QT_TWEEN_STEP> _QT_TWEEN_STEPS(const RVP_ATOM *points, uint32_t count, uint32_t span, int32_t balance);
