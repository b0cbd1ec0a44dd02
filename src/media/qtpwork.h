/*
 * qtpwork.h -- the playback object's longer work: sample references queued
 * for the next save, proxy tracks swapped in when a movie is read, growing
 * files re-read and appended while they play, and the time-code scan.
 *
 * A proxy track carries a 4-byte user-data item 'qztp' holding the track
 * code of the full-quality track it stands in for.
 *
 * Threading: CP_QT_APPEND_MEDIA_SAMPLES on the main thread (the queue under
 * the object's region); the flush, the proxy swap and the scan on the task
 * thread; the growing-file check and the append on the main thread.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/qtplay.h"

// Queues a sample reference for the next save: 1, or 0 without memory.
int32_t CP_QT_APPEND_MEDIA_SAMPLES(CP_QT *o, uint32_t unused, const CP_QT_SAMPLE_REF_REC *rec, MV_MEDIA media,
                                   MV_TRACK track, const std::vector<uint8_t> &desc, uint32_t durationPerSample,
                                   uint32_t sampleCount);
// Adds every queued reference to its track (task thread, before a save).
void _CP_QT_TASK_DO_ADD_SAMPLES(CP_QT *o);

// The proxy of a track (0 when none); with apply, the proxy enabled and the
// track disabled (useProxy) or the other way round.
MV_TRACK _CP_QT_SWAP_PROXY_TRACK(MV_MOVIE m, MV_TRACK t, int32_t apply, int32_t useProxy);
// Every track; 1 when any had a proxy.
int32_t _CP_QT_SWAP_PROXY_TRACKS(MV_MOVIE m, int32_t useProxy);

// The growing-file step of the idle pass: looks at the file's date once the
// re-read deadline passed and queues the re-read when it changed.
void _CP_QT_GROWING_CHECK(CP_QT *o);
// Main thread, when the re-read came back: the grown part appended.
void _CP_QT_REREAD_DONE(CP_QT *o, CP_QT_TASK *t);
// Inserts into each track of the current movie what the new one has beyond
// it; hook 5 (sub-code 0) when any track grew. 1 when any grew.
int32_t _CP_QT_APPEND_NEW(CP_QT *o, MV_MOVIE fresh);

// A frame count (or the frames of a SMPTE word when packed is given) as a
// time of the movie.
int64_t _CP_QT_TC2TIMEVALUE(const CP_QT *o, uint32_t frames, const uint32_t *packed);
// The time-code scan (task 13) into the task's data and size.
void _CP_QT_TASK_DO_TC_SCAN(CP_QT *o, CP_QT_TASK *t);
