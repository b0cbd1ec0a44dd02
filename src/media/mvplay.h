/*
 * mvplay.h -- MV_ playback: a movie's time base and its video drawn into
 * pixels of ours.
 *
 * The time base runs the movie's current time from a clock (gMV_CLOCK,
 * seconds, replaceable so tests run on their own time): time = the time at
 * the last change + elapsed seconds x rate x time scale. Playing stops at
 * the end of the active segment (the whole movie when none is set) and the
 * movie is done, or, with MV_LOOP_TIME_BASE, goes on from its start. Both
 * ends count for a negative rate.
 *
 * MV_MOVIES_TASK is the service call of an idle pass: it moves the time
 * base and draws the video of the current time into the movie's pixels
 * when the frame shown there changed. Video samples decode on their own
 * (the intra-frame codecs the system records); a sample that does not
 * decode leaves the pixels as they were and is reported.
 *
 * Threading: as movie.h (the movie's thread).
 */
#pragma once
#include <cstdint>

#include "media/movie.h"

struct AVFrame;
struct CPGDI;
struct PLAT_SURFACE;

// Pixel layouts we draw into.
enum : uint32_t {
    MV_PIXELS_32   = 32,                 // bytes alpha, red, green, blue
    MV_PIXELS_2VUY = MV_FOUR("2vuy"),    // 8-bit 4:2:2, U Y0 V Y1
    MV_PIXELS_V210 = MV_FOUR("v210"),    // 10-bit 4:2:2, 6 pixels in 16 bytes, rows to 128 bytes
};
struct MV_PIXELS {
    uint8_t *base;
    int32_t rowBytes;
    int32_t width, height;
    uint32_t format;   // MV_PIXELS_*
};
// v210 rows from 10-bit planar 4:2:2 (a frame of px's size, planes Y, U,
// V as little-endian 16-bit words), and back; six pixels at a time.
void MV_PACK_V210(const AVFrame *f, const MV_PIXELS *px);
void MV_UNPACK_V210(const MV_PIXELS *px, AVFrame *f);
// The pixels of a 32-bit offscreen drawing context; 0 or MV_ERR_PARAM.
int32_t MV_PIXELS_FROM_GDI(const CPGDI *gdi, MV_PIXELS *out);

// Time-base flags.
enum : uint32_t { MV_LOOP_TIME_BASE = 1 };

typedef double (*MV_CLOCK)(void);
extern MV_CLOCK gMV_CLOCK;

// Where the video goes; null: nowhere.
int32_t MV_SET_MOVIE_GWORLD(MV_MOVIE m, const MV_PIXELS *px);
// The video into the content of a window surface of the compositor (its
// pixels are found afresh for each frame, so the surface may be resized;
// each frame drawn marks the content changed); null: nowhere.
int32_t MV_SET_MOVIE_SURFACE(MV_MOVIE m, PLAT_SURFACE *s);
// The same, but the video goes to the movie's box (content coordinates,
// clipped to the content), read afresh for each frame: a changed box or
// content is drawn into at the next service call.
int32_t MV_SET_MOVIE_SURFACE_BOXED(MV_MOVIE m, PLAT_SURFACE *s);
// Full screen: a frameless surface over the whole desktop, in front and
// shown, takes the video until MV_END_FULL_SCREEN disposes it.
int32_t MV_BEGIN_FULL_SCREEN(MV_MOVIE m, PLAT_SURFACE **out);
int32_t MV_END_FULL_SCREEN(MV_MOVIE m);
int32_t MV_SET_MOVIE_RATE(MV_MOVIE m, int32_t rate);   // 16.16; 0 stops
int32_t MV_GET_MOVIE_RATE(MV_MOVIE m);
int32_t MV_SET_MOVIE_TIME(MV_MOVIE m, int64_t time);
int64_t MV_GET_MOVIE_TIME(MV_MOVIE m);
int32_t MV_SET_TIME_BASE_FLAGS(MV_MOVIE m, uint32_t flags);
int32_t MV_SET_MOVIE_ACTIVE(MV_MOVIE m, bool on);
// Readies playing from time at rate: the frame there is drawn.
int32_t MV_PREROLL_MOVIE(MV_MOVIE m, int64_t time, int32_t rate);
int32_t MV_START_MOVIE(MV_MOVIE m);   // at the preferred rate
int32_t MV_STOP_MOVIE(MV_MOVIE m);
int32_t MV_GO_TO_BEGINNING_OF_MOVIE(MV_MOVIE m);
int32_t MV_GO_TO_END_OF_MOVIE(MV_MOVIE m);
int32_t MV_IS_MOVIE_DONE(MV_MOVIE m);
// The service call of an idle pass.
int32_t MV_MOVIES_TASK(MV_MOVIE m);
// Draws the current frame again (after its place was painted over).
int32_t MV_UPDATE_MOVIE(MV_MOVIE m);
// Decodes the first enabled video track's frame at a movie time into px.
int32_t MV_GET_MOVIE_FRAME(MV_MOVIE m, int64_t time, const MV_PIXELS *px);

// Sound: the movie's mix (mvaudio.h) goes to an output of platform/audio.h
// on device (null: the default; "": no output). It is read ahead by up to
// MV_SOUND_AHEAD frames on the movie's thread (preroll, start and every
// service call) and played while the rate is not 0.
constexpr uint32_t MV_SOUND_AHEAD = 3 * 48000;
int32_t MV_SET_MOVIE_SOUND_OUTPUT(MV_MOVIE m, const char *device);
// Peaks played since the last reading: left, right and the mix (0..1).
int32_t MV_GET_MOVIE_AUDIO_LEVELS(MV_MOVIE m, float *left, float *right, float *mix);
// Frames played so far by the output.
uint64_t MV_GET_MOVIE_SOUND_FRAMES(MV_MOVIE m);

// A sound track's own output: the track leaves the movie's mix and plays
// alone (weighed and placed as in the mix) on device, a name SDL's driver
// lists (AUD_DEVICE_NAME); null or "" takes it back into the mix. A name
// not listed, or a device that does not open, is reported and leaves the
// track in the mix (MV_ERR_PARAM). The output follows the movie's time,
// rate and jumps like the mix, whether or not the mix has an output.
int32_t MV_SET_TRACK_SOUND_OUTPUT(MV_TRACK t, const char *device);
// The device of the track's own output; null while it plays in the mix.
const char *MV_GET_TRACK_SOUND_OUTPUT(MV_TRACK t);
// Frames the track's own output has played (0 without one).
uint64_t MV_GET_TRACK_SOUND_FRAMES(MV_TRACK t);
// Peaks the track's own output played since the last reading (0 without one).
int32_t MV_GET_TRACK_OUTPUT_LEVELS(MV_TRACK t, float *left, float *right, float *mix);
