/*
 * qtpctl.h -- the playback object's controls: properties and actions that
 * owners call, the audio level meters, the routing of source channels to
 * the left and right outputs, and the per-object idle pass that turns the
 * pending requests into movie calls (or tasks 7 to 12 of the task thread
 * when the movie runs there) and reports time, time code and play state.
 *
 * Effects that touch the movie wait for the idle pass, except loop and
 * volume. Until a visual context is in force the pass only rebuilds the
 * track table and applies the visual context; actions and reports wait.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "media/qtplay.h"

// Properties (set and get).
enum : uint32_t {
    CP_QT_P_HAS_TIMECODE = 1,    // get: u8
    CP_QT_P_ACTIVE       = 2,    // set: value
    CP_QT_P_LOOP         = 3,    // set: value
    CP_QT_P_PROXY        = 4,    // set: value; takes effect at the next read
    CP_QT_P_VISUAL       = 5,    // set: CP_QT_VISUAL_CONTEXT or null (re-apply)
    CP_QT_P_MOVIE        = 6,    // get: MV_MOVIE
    CP_QT_P_TIME_MODE    = 7,    // set: value
    CP_QT_P_TIME         = 10,   // get: SMPTE word
    CP_QT_P_DURATION     = 11,   // get: SMPTE word
    CP_QT_P_GET_BOX      = 12,   // get: MV_RECT
    CP_QT_P_SET_BOX      = 13,   // set: MV_RECT
    CP_QT_P_ROUTING      = 14,   // set: value; get: u64
    CP_QT_P_RATE         = 15,   // get: 16.16
    CP_QT_P_VOLUME       = 16,   // set: percent 0..200
    CP_QT_P_MIX_LEVELS   = 17,   // get: CP_QT_LEVELS
    CP_QT_P_ALL_LEVELS   = 18,   // get: CP_QT_LEVELS
};

// Actions.
enum : uint32_t {
    CP_QT_DO_PLAY     = 1,   // data: float speed or null
    CP_QT_DO_STOP     = 2,
    CP_QT_DO_START    = 3,   // go to the start
    CP_QT_DO_END      = 4,   // go to the last frame
    CP_QT_DO_UPDATE   = 5,
    CP_QT_DO_PREROLL  = 6,   // preroll, then one service call
    CP_QT_DO_GOTO     = 8,   // data: SMPTE word
    CP_QT_DO_PLAY_AT  = 9,   // as CP_QT_DO_PLAY
    CP_QT_DO_TC_SCAN  = 10,  // data: u32, bit 0 scans
};

// Meter ids of the mix.
constexpr uint16_t CP_QT_METER_MIX_LEFT = 100, CP_QT_METER_MIX_RIGHT = 101;
// Channel labels the routing gives.
constexpr uint32_t CP_QT_LABEL_NONE = 0, CP_QT_LABEL_LEFT = 1, CP_QT_LABEL_RIGHT = 2, CP_QT_LABEL_MONO = 42;
constexpr uint32_t CP_QT_LABEL_DISCRETE = 0x10000;   // + channel 0..15
// Ticks between two service calls of a quiet object.
constexpr uint32_t CP_QT_SERVICE_TICKS = 15;
// Speeds: rate = sign x speed^2 / this (times the behaviour's factor).
constexpr float CP_QT_SPEED_DIVISOR = 1500.0f;

// 1 for a known code, 0 otherwise or without an object.
int32_t CP_QT_SET_PROPERTY(CP_QT *o, uint32_t code, const void *data, uint64_t value);
int32_t CP_QT_GET_PROPERTY(CP_QT *o, uint32_t code, void *out);
// 1 when taken; 0 for unknown actions.
int32_t CP_QT_DO(CP_QT *o, uint32_t action, const void *data);
