/*
 * mvaudio.h -- MV_MOVIE_AUDIO_EXTRACTION_*: a movie's sound mixed down to
 * 48 kHz stereo 16-bit big-endian PCM, as the DV multiplexer and the sound
 * output take it.
 *
 * Every enabled sound track with uncompressed samples ('twos', 'sowt',
 * 'raw ', 'NONE' of 8 or 16 bits; one sample a frame) is read through its
 * edits, resampled to 48 kHz (a band-limited converter per track, kept
 * across buffers, drained at the end of each edit), placed by its channel labels (left,
 * right; mono and unlabelled single channels on both sides; discrete
 * channels alternately), weighted by the movie's and the track's volume,
 * its balance and its volume and balance tweens, and summed with clipping.
 *
 * Tweens: a sound media's input map holds, per modifier, an atom '  in'
 * whose id is the index of the sound track's 'ssrc' reference to a tween
 * track, with '  ty' (3 volume, 4 balance) and 'subi'. Each tween sample
 * is an atom container 'twen' { 'twnt' (type 1: 16-bit), 'data' (start and
 * end, 8.8) } running from start to end over the sample's duration.
 */
#pragma once
#include <cstdint>

#include "media/movie.h"

constexpr int32_t MV_EXTRACT_RATE = 48000;
constexpr int32_t MV_EXTRACT_CHANNELS = 2;

// Input-map modifier types.
enum : uint32_t { MV_INPUT_VOLUME = 3, MV_INPUT_BALANCE = 4 };

struct MV_AUDIO_EXTRACTION;
// Starts at movie time 0; tracks routed to a device of their own
// (MV_SET_TRACK_SOUND_OUTPUT) are left out. 0 or a negative MV_ERR_*.
int32_t MV_MOVIE_AUDIO_EXTRACTION_BEGIN(MV_MOVIE m, MV_AUDIO_EXTRACTION **out);
// The sound of one track alone, as the mix would place and weigh it (the
// extraction of a track routed to a device of its own).
int32_t MV_TRACK_AUDIO_EXTRACTION_BEGIN(MV_TRACK t, MV_AUDIO_EXTRACTION **out);
// Whether the mix takes the track: enabled sound of a layout or codec it reads.
bool MV_TRACK_SOUND_MIXED(MV_TRACK t);
// Moves to a movie time.
int32_t MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(MV_AUDIO_EXTRACTION *x, int64_t movieTime);
// Up to *frames frames into out (4 bytes each); *frames becomes the count
// given, *end is set once the movie's end is reached.
int32_t MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(MV_AUDIO_EXTRACTION *x, uint8_t *out, uint32_t *frames, bool *end);
void MV_MOVIE_AUDIO_EXTRACTION_END(MV_AUDIO_EXTRACTION *x);

// The level meter of one sound track: its peaks (0..1, after its volumes,
// balance and tweens, as the mixer places it) over the MV_LEVEL_SPAN
// frames before the movie's current time, 0 while the movie stands; the
// track's channel count into channels (0 for a track the mixer cannot
// read). 0 or a negative MV_ERR_*.
constexpr uint32_t MV_LEVEL_SPAN = MV_EXTRACT_RATE / 50;
int32_t MV_GET_TRACK_AUDIO_LEVELS(MV_TRACK t, float *left, float *right, uint16_t *channels);

// A volume (type MV_INPUT_VOLUME) or balance tween on a sound track: a new
// tween track whose samples run between the given 8.8 values, each over
// its duration in the sound media's time scale; the sound media's input
// map gets its entry. The tween track into *out when out is given.
struct MV_TWEEN_STEP { int16_t from, to; uint32_t duration; };
int32_t MV_TWEEN_TRACK_ADD(MV_TRACK sound, uint32_t type, const MV_TWEEN_STEP *steps, uint32_t count, MV_TRACK *out);
