/*
 * qtptrack.h -- the playback object's tracks: track codes both ways, the
 * track information table, lookups and track properties, and the
 * time-code display.
 *
 * Track codes (qtmovie.h's): kind x 65536 + ordinal among the tracks of
 * that kind with media, from 1, in track order. Every time-code track is
 * 0x60001 when a track becomes a code. Lookups walk the movie each time.
 *
 * Main thread, or the task thread inside a counted task.
 */
#pragma once
#include <cstdint>

#include "media/qtplay.h"

// Track properties.
enum : uint32_t {
    CP_QT_TP_INFO     = 0,   // get: CP_QT_TRACK_INFO from the table
    CP_QT_TP_LABELS   = 1,   // get and set: CP_QT_CHANNEL_LABELS of a sound track
    CP_QT_TP_TC_SHOW  = 2,   // set: value's low byte, the time-code display
    CP_QT_TP_NAME     = 6,   // get: length-prefixed name (256 bytes)
    CP_QT_TP_VOLUME   = 7,   // set: float percent
    CP_QT_TP_BALANCE  = 8,   // set: float 0..200, 100 centre
    CP_QT_TP_LEVELS   = 9,   // get: CP_QT_LEVELS of the track
};

// Time-code display defaults.
constexpr int16_t CP_QT_TC_FONT_SIZE = 15;
constexpr uint16_t CP_QT_TC_TEXT_GREY = 0xCFFF;
constexpr uint16_t CP_QT_TC_BACK_GREY = 0x5000;
constexpr int32_t CP_QT_TC_NO_VIDEO_WIDTH = 360, CP_QT_TC_NO_VIDEO_HEIGHT = 30;

// The movie index (from 1) of the track with that code (ordinal 0: the
// first of the kind), or 0; the outputs get the track, its media and id.
int32_t CP_QT_TRACK_FIND_BY_ID(CP_QT *o, uint32_t code, MV_TRACK *track, MV_MEDIA *media, uint32_t *trackId);
// The first track of a kind (video counts "MPEG" media), skipping disabled
// ones with enabledOnly. Its index, or the track count + 1 with the outputs
// cleared.
int32_t CP_QT_TRACK_FIND_FIRST_BY_TYPE(CP_QT *o, uint32_t kind, int32_t enabledOnly, MV_TRACK *track,
                                       MV_MEDIA *media, uint32_t *trackId);
int32_t _CP_QT_MOVIE_TRACKID_2_INDEX(MV_MOVIE m, uint32_t code, MV_TRACK *track, uint32_t *trackId);
uint32_t _CP_QT_MOVIE_TRACK_2_TRACKID(MV_MOVIE m, MV_TRACK track, uint32_t trackId);

// 1 on success, 0 otherwise.
int32_t CP_QT_TRACK_GET_PROPERTY(CP_QT *o, uint32_t code, uint32_t property, void *out);
int32_t CP_QT_TRACK_SET_PROPERTY(CP_QT *o, uint32_t code, uint32_t property, const void *data, uint64_t value);

// Formats and places a time-code track's display: centred at the bottom of
// the video track (360 x 30 without one), shown or hidden. fontSize 0: 15.
// 0 when the track or its media is missing.
int32_t CP_QT_TC_SET_VISIBLE(MV_TRACK tc, MV_TRACK video, int32_t visible, int16_t fontSize);

// Rebuilds the table (1), or 0 when it cannot be made.
int32_t _CP_QT_TRACK_UPDATE_TRACK_INFOS(CP_QT *o);
int32_t _CP_QT_TRACK_GET_INFO(CP_QT *o, uint32_t code, CP_QT_TRACK_INFO *entry, MV_TRACK track, MV_MEDIA media);
