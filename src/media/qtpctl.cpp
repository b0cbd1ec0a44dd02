/*
 * qtpctl.cpp -- the playback object's properties, actions, levels, channel
 * routing and idle pass (qtpctl.h).
 */
#include "media/qtpctl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/apbe.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "core/tools.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"
#include "media/qtpdisp.h"
#include "media/qtptrack.h"
#include "media/qtpwork.h"

namespace {

// Each side of a routing value is a 16-bit mask, so this is both the number of channels routed,
// counted across the sound tracks, and the range of discrete labels that map to a bit.
constexpr uint32_t kMaxRouted = 16;
// The bits of a jump are worked off by oneAction one idle pass at a time: first the goto, then the
// update, and with kGoToTime a service call in a third pass.
constexpr uint32_t kGoTo = CP_QT_REQ_GOTO | CP_QT_REQ_UPDATE;
constexpr uint32_t kGoToTime = CP_QT_REQ_GOTO | CP_QT_REQ_UPDATE | CP_QT_REQ_TASK;

bool onThread(const CP_QT *o) { return (_CP_QT_STATE(o) & CP_QT_STATE_ON_THREAD) != 0; }

uint32_t durationWord(const CP_QT *o) { return SMPTE_FRAMES2TIME(_CP_QT_DURATION_FRAMES(o)); }

// The last frame of the movie (frame 0 of an empty one).
uint32_t lastFrameWord(const CP_QT *o)
{
    const uint32_t frames = _CP_QT_DURATION_FRAMES(o);
    // Frames count from 0, so a movie of 100 frames ends on frame 99. The test keeps an empty
    // movie from wrapping to the largest unsigned number.
    return SMPTE_FRAMES2TIME(frames ? frames - 1 : 0);
}

uint32_t framesOf(uint32_t word)
{
    const SMPTERec t = SMPTE_FROM_WORD(word);
    return SMPTE_TIME2FRAMES(&t);
}

// A frame count as a time of the movie.
int64_t movieTimeOf(const CP_QT *o, uint32_t frames)
{
    // Frames become units of the object's time scale, then of the movie's. With frameDuration 1
    // and timeScale 25, 50 frames are 50 units, or 1200 in a movie of scale 600. The cast makes
    // the product 64-bit, so long movies do not overflow it.
    return MV_CONVERT_TIME_SCALE(int64_t(frames) * o->frameDuration, int32_t(o->timeScale), o->movie->timeScale);
}

// Work on the movie here or as a task of the thread.
void movieWork(CP_QT *o, uint32_t task, const void *payload = nullptr, uint32_t size = 0)
{
    // An object in thread mode only queues the task here, so the caller cannot count on the work
    // being done when this returns. Otherwise the switch below does it at once.
    if (onThread(o)) {
        _CP_QT_TASK_Q(o, 0, task, payload, size);
        return;
    }
    MV_MOVIE m = o->movie;
    switch (task) {
    case CP_QT_TASK_SERVICE: MV_MOVIES_TASK(m); break;
    case CP_QT_TASK_UPDATE: MV_MOVIES_TASK(m); break;
    case CP_QT_TASK_PREROLL: MV_PREROLL_MOVIE(m, MV_GET_MOVIE_TIME(m), 0); break;
    case CP_QT_TASK_STOP: MV_STOP_MOVIE(m); break;
    case CP_QT_TASK_GOTO: {
        int64_t time = 0;
        // The payload is untyped bytes: CP_QT_TASK_GOTO needs an int64_t movie time and
        // CP_QT_TASK_START an int32_t fixed-point rate. Both read it without a null test, so the
        // caller must supply it.
        memcpy(&time, payload, sizeof time);
        MV_STOP_MOVIE(m);
        MV_SET_MOVIE_TIME(m, time);
        break;
    }
    case CP_QT_TASK_START: {
        int32_t rate = 0;
        memcpy(&rate, payload, sizeof rate);
        // The loop flag is taken from the state at each start, so a loop setting that could not
        // reach the movie when it was made takes effect here.
        MV_SET_TIME_BASE_FLAGS(m, (o->state & CP_QT_STATE_LOOP) ? uint32_t(MV_LOOP_TIME_BASE) : 0u);
        if (rate == MV_FIXED_ONE) MV_START_MOVIE(m);
        else MV_SET_MOVIE_RATE(m, rate);
        break;
    }
    default: break;
    }
}

/* ---------------------------------------------------------------- routing and levels */

void route(CP_QT *o, uint64_t value)
{
    // Bits 0 to 15 choose the channels for the left side, bits 16 to 31 those for the right. With
    // 0x00020001 the first channel goes left and the second right; a channel in both masks becomes
    // mono, one in neither is silenced with CP_QT_LABEL_NONE.
    const uint16_t a = uint16_t(value), b = uint16_t(value >> 16);
    uint32_t handled = 0, running = 1;
    for (uint16_t i = 0; i < o->trackInfoCount && handled < kMaxRouted; i++) {
        const CP_QT_TRACK_INFO &e = o->trackInfo[i];
        if (e.code >> 16 != QT_TRACK_SOUND >> 16) continue;
        // Works on a copy, handed to the track as a whole once its channels are done. Channels
        // beyond the limit of 16 keep the label they had.
        CP_QT_CHANNEL_LABELS labels = e.labels;
        for (uint16_t c = 0; c < labels.count && handled < kMaxRouted; c++, handled++) {
            const uint32_t label = labels.labels[c];
            uint32_t bit = running;
            // A discrete label picks its own bit whatever the channel's position:
            // CP_QT_LABEL_DISCRETE + 3 tests bit 3, mask 8. The running bit still advances for
            // such a channel, so later unlabelled ones keep their positional bit.
            if (label >= CP_QT_LABEL_DISCRETE && label < CP_QT_LABEL_DISCRETE + kMaxRouted)
                bit = 1u << (label - CP_QT_LABEL_DISCRETE);
            running = (running << 1) & 0xFFFF;
            const bool inA = a & bit, inB = b & bit;
            labels.labels[c] = inA && inB ? CP_QT_LABEL_MONO : inA ? CP_QT_LABEL_LEFT : inB ? CP_QT_LABEL_RIGHT
                                                                                       : CP_QT_LABEL_NONE;
        }
        CP_QT_TRACK_SET_PROPERTY(o, e.code, CP_QT_TP_LABELS, &labels, 0);
    }
}

int32_t levels(CP_QT *o, uint32_t code, CP_QT_LEVELS *out)
{
    if (!out) return 1;
    if (!o->movie) return 0;
    // The buffer for one track's levels is made on first use and kept on the object, so repeated
    // metering does not allocate again.
    if (!o->levels) o->levels = new (std::nothrow) CP_QT_LEVELS{};
    if (!o->levels) {
        CP_CORE_ERRORC("[CPQT] No memory for the levels", -1, "CP_QT_GET_PROPERTY");
        return 0;
    }
    float left = 0, right = 0, mix = 0;
    const bool mixRead = MV_GET_MOVIE_AUDIO_LEVELS(o->movie, &left, &right, &mix) == 0;
    if (mixRead) {
        // The mix takes slots 0 and 1, and the track channels are appended behind it. A request
        // for the mix alone ends here.
        out->kind = CP_QT_LEVELS_KIND;
        out->count = 2;
        out->ids[0] = CP_QT_METER_MIX_LEFT, out->ids[1] = CP_QT_METER_MIX_RIGHT;
        out->levels[0] = left, out->levels[1] = right;
        if (code == CP_QT_P_MIX_LEVELS) return 1;
    }
    for (uint16_t i = 0; i < o->trackInfoCount && out->count < CP_QT_MAX_METERS; i++) {
        const CP_QT_TRACK_INFO &e = o->trackInfo[i];
        CP_QT_LEVELS *track = o->levels;
        if (e.code >> 16 != QT_TRACK_SOUND >> 16 || !CP_QT_TRACK_GET_PROPERTY(o, e.code, CP_QT_TP_LEVELS, track) ||
            !track->count)
            continue;
        for (uint16_t c = 0; c < track->count && out->count < CP_QT_MAX_METERS; c++) {
            const uint16_t at = out->count++;
            const uint32_t label = c < e.labels.count ? e.labels.labels[c] : 0;
            const bool discrete = (e.flags & CP_QT_TI_LABELS) && label >= CP_QT_LABEL_DISCRETE &&
                                  label < CP_QT_LABEL_DISCRETE + kMaxRouted;
            // A discrete channel is numbered from its label, so CP_QT_LABEL_DISCRETE + 4 gives id
            // 5. Others are numbered by slot: behind the two mix entries, slot 2 gives id 1.
            out->ids[at] = discrete ? uint16_t(label - CP_QT_LABEL_DISCRETE + 1) : uint16_t(at - 1);
            out->levels[at] = track->levels[c];
        }
    }
    return 1;
}

/* ---------------------------------------------------------------- the idle pass's parts */

void reportTime(CP_QT *o)
{
    const int64_t now = MV_GET_MOVIE_TIME(o->movie);
    // The hook is called only when the movie time has moved. It gets the address of a local copy,
    // not of the object's own field.
    if (now != o->lastMovieTime) {
        o->lastMovieTime = now;
        o->currentTime = SMPTE_FRAMES2TIME(_CP_QT_MOVIE_FRAMES(o, now));
        uint32_t word = o->currentTime;
        _CP_QT_NOTIFY(o, CP_QT_HOOK_TIME, CP_QT_SUB_TIME, 0, &word, 0);
    }
    if (!(o->state & CP_QT_STATE_TIMECODE)) return;
    for (uint16_t i = 0; i < o->trackInfoCount; i++) {
        const CP_QT_TRACK_INFO &e = o->trackInfo[i];
        // Only the first time-code track with a handler is read; the loop returns after it, also
        // when it has no time code at this moment. This part runs even if the movie time stood
        // still, and lastTimeCode holds back repeats.
        if (e.code >> 16 != QT_TRACK_TIMECODE >> 16 || !e.handler) continue;
        const int64_t mediaTime = MV_TRACK_TIME_TO_MEDIA_TIME(e.handler->track, now, nullptr);
        MV_TIMECODE_DEF def{};
        int64_t number = 0;
        if (mediaTime < 0 || MV_TIMECODE_AT_TIME(e.handler, mediaTime, &def, &number) != 0) return;
        int32_t h = 0, m = 0, s = 0, f = 0;
        MV_TIMECODE_FROM_FRAME(def, number, &h, &m, &s, &f);
        const SMPTERec tc{uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(f)};
        uint32_t word = SMPTE_TO_WORD(&tc);
        if (word != o->lastTimeCode) {
            o->lastTimeCode = word;
            _CP_QT_NOTIFY(o, CP_QT_HOOK_TIME, CP_QT_SUB_TIMECODE, 0, &word, 0);
        }
        return;
    }
}

void reportPlaying(CP_QT *o)
{
    bool playing = (o->state & CP_QT_STATE_ACTIVE) && !MV_IS_MOVIE_DONE(o->movie);
    // A movie that ran to its end drops the playing state here, before the flag is read again
    // below. The hook then hears of the stop once, because o->playing holds the value last
    // reported.
    if ((o->state & CP_QT_STATE_PLAYING) && MV_IS_MOVIE_DONE(o->movie)) _CP_QT_STATE_SET(o, CP_QT_STATE_PLAYING, false);
    playing = playing && (o->state & CP_QT_STATE_PLAYING);
    if (uint8_t(playing) != o->playing) {
        o->playing = playing;
        _CP_QT_NOTIFY(o, CP_QT_HOOK_PLAYING, 0, 0, &o->playing, 0);
    }
}

void quietBranch(CP_QT *o)
{
    reportTime(o);
    reportPlaying(o);
    _CP_QT_SERVICE_FRAME_DRAW_TASKS(o);
    // Time and playing state are checked on each quiet pass, but the movie itself is serviced only
    // when the deadline has passed. The deadline is renewed before the work.
    if ((o->state & CP_QT_STATE_ACTIVE) && TIMEOUT_IS_EXPIRED(o->tasksDeadline)) {
        o->tasksDeadline = TIMEOUT_MARK(CP_QT_SERVICE_TICKS, 0);
        movieWork(o, CP_QT_TASK_SERVICE);
        _CP_QT_DISPLAY_DRAWN(o);
    }
}

// One action of the chain, the first requested.
void oneAction(CP_QT *o)
{
    uint32_t &p = o->pending;
    // The order of the tests is the priority, and one request is served per call. After a goto
    // followed by play, the passes run goto, update, then start, so playback begins at the new
    // position.
    if (p & CP_QT_REQ_GOTO) {
        p &= ~CP_QT_REQ_GOTO;
        _CP_QT_STATE_SET(o, CP_QT_STATE_PLAYING, false);
        // The target is read when the jump is carried out. Several gotos asked for before this
        // pass therefore end in one jump, to the last target.
        const int64_t time = movieTimeOf(o, framesOf(o->targetTime));
        _CP_QT_DEBUG("Goto", int32_t(framesOf(o->targetTime)));
        movieWork(o, CP_QT_TASK_GOTO, &time, sizeof time);
    } else if (p & CP_QT_REQ_PREROLL) {
        p &= ~CP_QT_REQ_PREROLL;
        _CP_QT_DEBUG("Preroll", 0);
        movieWork(o, CP_QT_TASK_PREROLL);
    } else if (p & CP_QT_REQ_UPDATE) {
        p &= ~CP_QT_REQ_UPDATE;
        _CP_QT_DEBUG("UpdateMovie", 0);
        movieWork(o, CP_QT_TASK_UPDATE);
    } else if (p & CP_QT_REQ_START) {
        p &= ~CP_QT_REQ_START;
        _CP_QT_STATE_SET(o, CP_QT_STATE_PLAYING, true);
        _CP_QT_DEBUG("Play", o->playRate);
        movieWork(o, CP_QT_TASK_START, &o->playRate, sizeof o->playRate);
    } else if (p & CP_QT_REQ_STOP) {
        p &= ~CP_QT_REQ_STOP;
        _CP_QT_STATE_SET(o, CP_QT_STATE_PLAYING, false);
        _CP_QT_DEBUG("Stop", 0);
        movieWork(o, CP_QT_TASK_STOP);
    } else if (p & CP_QT_REQ_TASK) {
        p &= ~CP_QT_REQ_TASK;
        movieWork(o, CP_QT_TASK_SERVICE);
    } else {
        return;
    }
    _CP_QT_DISPLAY_DRAWN(o);
}

void pendingBranch(CP_QT *o)
{
    uint32_t &p = o->pending;
    if (p & CP_QT_REQ_ACTIVATE) {
        p &= ~CP_QT_REQ_ACTIVATE;
        MV_SET_MOVIE_ACTIVE(o->movie, true);
        _CP_QT_STATE_SET(o, CP_QT_STATE_ACTIVE, true);
    } else if (p & CP_QT_REQ_DEACTIVATE) {
        p &= ~CP_QT_REQ_DEACTIVATE;
        _CP_QT_STATE_SET(o, CP_QT_STATE_ACTIVE | CP_QT_STATE_PLAYING, false);
        // The movie is stopped before it is made inactive. This calls the movie directly, which
        // relies on _CP_QT_IDLE_ONE having brought it to the main thread first.
        MV_STOP_MOVIE(o->movie);
        MV_SET_MOVIE_ACTIVE(o->movie, false);
    }
    // Stands before the test for an active object, so a changed duration is reported for an
    // inactive one too.
    if (p & CP_QT_REQ_DURATION) {
        p &= ~CP_QT_REQ_DURATION;
        uint32_t duration = durationWord(o);
        _CP_QT_NOTIFY(o, CP_QT_HOOK_CHANGED, CP_QT_SUB_DURATION, 0, &duration, 0);
    }
    // Box and action requests of an inactive object stay pending until it is activated. An
    // activation made above counts already, so box and first action can follow in the same pass.
    if (!(o->state & CP_QT_STATE_ACTIVE)) return;
    if (p & CP_QT_REQ_BOX) {
        MV_SET_MOVIE_BOX(o->movie, &o->requestedBox);
        o->movieBox = o->requestedBox;
        p &= ~CP_QT_REQ_BOX;
        _CP_QT_DEBUG("SetMovieBox", 0);
        _CP_QT_DISPLAY_BOX_CHANGED(o);
    }
    oneAction(o);
}

}  // namespace

/* ---------------------------------------------------------------- properties and actions */

int32_t CP_QT_SET_PROPERTY(CP_QT *o, uint32_t code, const void *data, uint64_t value)
{
    if (!o) return 0;
    switch (code) {
    // Only records the request; the change is made by a later idle pass in pendingBranch.
    case CP_QT_P_ACTIVE: o->pending |= value ? CP_QT_REQ_ACTIVATE : CP_QT_REQ_DEACTIVATE; return 1;
    case CP_QT_P_LOOP:
        _CP_QT_STATE_SET(o, CP_QT_STATE_LOOP, value != 0);
        // The state bit is kept in every case, but the movie is touched only when no task is
        // active and it could be brought to this thread.
        if (o->movie && !_CP_QT_TASK_IS_ACTIVE(o) && !_CP_QT_TASK_MOVIE_TO_THREAD(o->movie))
            MV_SET_TIME_BASE_FLAGS(o->movie, value ? uint32_t(MV_LOOP_TIME_BASE) : 0u);
        return 1;
    case CP_QT_P_PROXY: _CP_QT_STATE_SET(o, CP_QT_STATE_PROXY, value != 0); return 1;
    case CP_QT_P_VISUAL:
        // Without data the current context is requested again, which has the idle pass set it
        // anew.
        o->requestedVisual = data ? *static_cast<const CP_QT_VISUAL_CONTEXT *>(data) : o->visual;
        o->pending |= CP_QT_REQ_VISUAL;
        return 1;
    case CP_QT_P_TIME_MODE: _CP_QT_SET_TIME_MODE(o, uint32_t(value)); return 1;
    case CP_QT_P_SET_BOX:
        if (!data) return 1;
        o->requestedBox = *static_cast<const MV_RECT *>(data);
        o->pending |= CP_QT_REQ_BOX;
        return 1;
    case CP_QT_P_ROUTING:
        if (value == o->routing) return 1;
        // The value is kept even without a movie. An unchanged value returned above, so the tracks
        // are not relabelled for nothing.
        o->routing = value;
        if (o->movie) route(o, value);
        return 1;
    case CP_QT_P_VOLUME:
        // The value is a percentage up to 200, turned into 8.8 fixed point: 50 gives 128, 100
        // gives 256, 200 gives 512. The result 1 means the code is known, not that a volume was
        // set.
        if (value <= 200 && o->movie && !_CP_QT_TASK_IS_ACTIVE(o) && !_CP_QT_TASK_MOVIE_TO_THREAD(o->movie))
            MV_SET_MOVIE_VOLUME(o->movie, int16_t(value * 256 / 100));
        return 1;
    default: return 0;
    }
}

int32_t CP_QT_GET_PROPERTY(CP_QT *o, uint32_t code, void *out)
{
    if (!o) return 0;
    switch (code) {
    case CP_QT_P_HAS_TIMECODE: *static_cast<uint8_t *>(out) = (o->state & CP_QT_STATE_TIMECODE) ? 1 : 0; return 1;
    case CP_QT_P_MOVIE:
        *static_cast<MV_MOVIE *>(out) = o->movie;
        return o->movie ? 1 : 0;
    case CP_QT_P_TIME:
        if (!o->movie) return 0;
        *static_cast<uint32_t *>(out) = SMPTE_FRAMES2TIME(_CP_QT_MOVIE_FRAMES(o, MV_GET_MOVIE_TIME(o->movie)));
        return 1;
    case CP_QT_P_DURATION:
        if (!o->movie) return 0;
        *static_cast<uint32_t *>(out) = durationWord(o);
        return 1;
    case CP_QT_P_GET_BOX: *static_cast<MV_RECT *>(out) = o->movieBox; return 1;
    case CP_QT_P_ROUTING: *static_cast<uint64_t *>(out) = o->routing; return 1;
    case CP_QT_P_RATE: *static_cast<int32_t *>(out) = o->playRate; return 1;
    case CP_QT_P_MIX_LEVELS:
    case CP_QT_P_ALL_LEVELS: return levels(o, code, static_cast<CP_QT_LEVELS *>(out));
    default: return 0;
    }
}

// The rate of a speed: sign x speed^2 / 1500, times the behaviour's factor.
static int32_t rateOf(float speed)
{
    // Squaring loses the sign, so copysign puts it back for reverse play. With the divisor 1500,
    // speed -30 gives 900 / 1500 = 0.6, hence -0.6.
    double rate = std::copysign(double(speed) * speed / CP_QT_SPEED_DIVISOR, speed);
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    // A factor of 0 counts as not set; multiplying by it would hold the movie still.
    if (b && b->tcBreakThreshold != 0.0f) rate *= b->tcBreakThreshold;
    return FLOAT_TO_FIXED(rate);
}

int32_t CP_QT_DO(CP_QT *o, uint32_t action, const void *data)
{
    if (!o) return 0;
    switch (action) {
    case CP_QT_DO_PLAY:
    case CP_QT_DO_PLAY_AT:
        if (data) {
            const float speed = *static_cast<const float *>(data);
            // Speed 0 is a stop: playRate keeps its former value, and the return skips the
            // activation at the end.
            if (speed == 0.0f) {
                o->pending |= CP_QT_REQ_STOP;
                return 1;
            }
            o->playRate = rateOf(speed);
        } else {
            o->playRate = MV_FIXED_ONE;
        }
        o->pending |= CP_QT_REQ_START;
        break;
    case CP_QT_DO_STOP: o->pending |= CP_QT_REQ_STOP; return 1;
    case CP_QT_DO_START:
        o->targetTime = 0;
        o->pending |= kGoTo;
        break;
    case CP_QT_DO_END:
        o->targetTime = lastFrameWord(o);
        o->pending |= kGoTo;
        break;
    case CP_QT_DO_UPDATE: o->pending |= CP_QT_REQ_UPDATE; break;
    case CP_QT_DO_PREROLL: o->pending |= CP_QT_REQ_PREROLL | CP_QT_REQ_TASK; return 1;
    case CP_QT_DO_GOTO: {
        if (!data) return 0;
        uint32_t target = 0;
        memcpy(&target, data, sizeof target);
        // A target at or past the end is pulled back to the last frame: in a movie of 100 frames,
        // frame 100 becomes 99. In an empty movie any target becomes frame 0.
        if (framesOf(target) >= _CP_QT_DURATION_FRAMES(o)) target = lastFrameWord(o);
        o->targetTime = target;
        o->pending |= kGoToTime;
        break;
    }
    case CP_QT_DO_TC_SCAN: {
        uint32_t word = data ? *static_cast<const uint32_t *>(data) : 0;
        // The scan goes straight to the task queue, not through the pending bits, and the queue's
        // result is returned.
        return _CP_QT_TASK_Q(o, 0, CP_QT_TASK_TC_SCAN, &word, sizeof word);
    }
    default: return 0;
    }
    // Actions that leave the switch by break also activate an inactive object, since pendingBranch
    // would otherwise hold them back. Stop and preroll return earlier and do not wake it.
    if (!(o->state & CP_QT_STATE_ACTIVE)) o->pending |= CP_QT_REQ_ACTIVATE;
    return 1;
}

/* ---------------------------------------------------------------- the idle pass */

void _CP_QT_IDLE_ONE(CP_QT *o)
{
    // While a task is active the movie is left alone altogether; requests stay in the pending bits
    // for a later pass.
    if (!o->movie || (o->pending & CP_QT_REQ_DISPOSING) || _CP_QT_TASK_IS_ACTIVE(o)) return;
    // A growing file is looked at again only when nothing is pending and a deadline is set; 0
    // means none.
    if (!o->pending && (o->state & CP_QT_STATE_GROWING) && o->rereadDeadline && TIMEOUT_IS_EXPIRED(o->rereadDeadline))
        _CP_QT_GROWING_CHECK(o);
    // The movie back on the main thread: a finished task leaves it detached,
    // also on an object whose movie runs here (a save, a time-code scan).
    if (_CP_QT_TASK_MOVIE_TO_THREAD(o->movie)) return;
    if (o->pending & CP_QT_REQ_TRACKS) {
        o->pending &= ~CP_QT_REQ_TRACKS;
        // The track infos are rebuilt before the hook is called, so a listener that asks for them
        // sees the new ones.
        _CP_QT_TRACK_UPDATE_TRACK_INFOS(o);
        _CP_QT_NOTIFY(o, CP_QT_HOOK_TRACKS, 0, 0, nullptr, 0);
    }
    // The request is cleared only when the context was set, so a failure is tried again on the
    // next pass.
    if ((o->pending & CP_QT_REQ_VISUAL) && _CP_QT_SET_VISUAL_CONTEXT(o, &o->requestedVisual))
        o->pending &= ~CP_QT_REQ_VISUAL;
    // Without a visual context neither branch runs, and the remaining requests wait.
    if (!(o->state & CP_QT_STATE_VISUAL)) return;
    if (!o->pending) quietBranch(o);
    else pendingBranch(o);
}
