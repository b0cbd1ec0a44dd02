/*
 * qttween.cpp -- volume and balance tween tracks from value points (see
 * qttween.h).
 */
#include "media/qttween.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "media/dataformat.h"
#include "media/mvaudio.h"

QT_TWEEN_HANDLERS gQT_TWEEN_HANDLERS{};

namespace {
int16_t tweenValue(float percent, int32_t balance)
{
    // Volume 50 gives 128 and balance 50 gives -128; volume 80 is 204.8 and becomes 204. The clamp
    // comes before the cast because a value outside int16_t can't be converted reliably: 12800
    // percent would be 32768 and is held at 32767.
    const double v = balance ? (double(percent) - 100.0) / 100.0 * 256.0 : double(percent) / 100.0 * 256.0;
    return int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// The current time-code format's exact rate.
void formatRate(uint32_t *num, uint32_t *den)
{
    *num = 25;
    *den = 1;
    // Looked up into separate variables, so a failed lookup or a zero leaves the 25/1 set above
    // and later divisions never meet a zero.
    uint32_t n = 0, d = 0;
    const uint16_t fmt = SMPTE_GET_FORMAT();
    if (DEF_DATAFORMATS_TIMEBASE_INFO(fmt == SMPTE_F_2997_DROP ? uint32_t(SMPTE_F_2997) : fmt, nullptr, nullptr, &n,
                                      &d) &&
        n && d) {
        *num = n;
        *den = d;
    }
}
}   // namespace

std::vector<QT_TWEEN_STEP> _QT_TWEEN_STEPS(const RVP_ATOM *p, uint32_t count, uint32_t span, int32_t balance)
{
    // Example for volume, span 120, points 100 at 0, 50 at 50 and 80 at 50: a ramp 256 to 128 over
    // 50 frames, a hold of 204 over 70, then the closing sample, 121 frames in all. Only
    // differences between times count, so the first ramp starts at the track's beginning whatever
    // the first point's time.
    std::vector<QT_TWEEN_STEP> out;
    // No points means no samples at all, not even the closing one.
    if (!p || !count) return out;
    uint32_t elapsed = 0;
    bool close = false;
    for (uint32_t i = 0; i + 1 < count && !close; i++) {
        // Checked before the subtraction below, which is unsigned and would wrap to a huge length
        // for an earlier time.
        if (p[i + 1].time <= p[i].time) break;   // a repeated (or earlier) time: hold
        const uint32_t length = p[i + 1].time - p[i].time;
        const int16_t from = tweenValue(p[i].value, balance), to = tweenValue(p[i + 1].value, balance);
        // Added in 64 bits so a large time can't wrap and slip under the span. With span 60 and
        // points at 0, 50 and 100, the second ramp is cut to 10 frames but still reaches its full
        // end value.
        if (uint64_t(elapsed) + length > span) {
            if (span > elapsed) out.push_back({from, to, span - elapsed});
            elapsed = span;
            close = true;
            break;
        }
        out.push_back({from, to, length});
        elapsed += length;
        close = elapsed >= span;
    }
    // Also serves a single point, which makes no ramp and is held over the whole span. The value
    // is that of the last point in the list, even when a repeated time ended the ramps sooner.
    if (!close && elapsed < span) {
        const int16_t v = tweenValue(p[count - 1].value, balance);
        out.push_back({v, v, span - elapsed});
    }
    out.push_back({0, 0, 1});
    return out;
}

int32_t QT_TWEEN_ADD_RVP2SNDTRACK_EXT(QT_MOVIE *o, uint32_t rvpObject, uint32_t soundTrackCode, uint32_t rvpTrack,
                                      int32_t balance, const uint8_t *name, uint32_t *tweenCode)
{
    MV_TRACK sound = nullptr;
    // All checks come before the points are fetched, so these early returns have no block to
    // release.
    if (!o || !o->movie || !_QT_MOVIE_TRACKID_2_INDEX(o, soundTrackCode, &sound, nullptr) || !sound ||
        !sound->media || sound->media->handler != MV_SOUND_TYPE || !gQT_TWEEN_HANDLERS.trackGetAtoms)
        return 0;
    uint32_t count = 0;
    RVP_ATOM *points = gQT_TWEEN_HANDLERS.trackGetAtoms(rvpObject, rvpTrack, &count);
    if (!points) return 0;
    uint32_t num = 0, den = 0;
    formatRate(&num, &den);
    MV_MOVIE m = o->movie;
    // The sound track's length in frames of the current format.
    const int64_t duration = MV_GET_TRACK_DURATION(sound);
    // Rounds down to whole frames. A track of 6000 units at scale 600 lasts 10 seconds: 300000
    // units of 30000, divided by 1001, give 299 frames.
    const uint32_t span = uint32_t(MV_CONVERT_TIME_SCALE(duration, m->timeScale, int32_t(num)) / den);
    const std::vector<QT_TWEEN_STEP> steps = _QT_TWEEN_STEPS(points, count, span, balance);
    // The steps hold their own values, so the block can go as soon as they are computed.
    MEM_DISPOSE_PTR(&points);
    const int32_t mediaScale = sound->media->timeScale;
    std::vector<MV_TWEEN_STEP> mv;
    for (const QT_TWEEN_STEP &s : steps) {
        // One frame at 30000/1001 in a 48000 media is 1601.6 units, cut to 1601. Each step is
        // rounded by itself, and the minimum of 1 below keeps a coarse media scale from producing
        // a sample without length.
        const uint64_t units = uint64_t(s.frames) * den * uint64_t(mediaScale) / num;
        mv.push_back({s.from, s.to, uint32_t(std::max<uint64_t>(units, 1))});
    }
    MV_TRACK tween = nullptr;
    const int32_t rc = MV_TWEEN_TRACK_ADD(sound, balance ? MV_INPUT_BALANCE : MV_INPUT_VOLUME, mv.data(),
                                          uint32_t(mv.size()), &tween);
    if (!tween) {
        // A track made without its effect stays; it is found as the newest.
        if (rc) CP_CORE_MESSAGEC("[QT] The tween could not be added", rc, nullptr, "QT", 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    // The first byte is the length, so the text starts one byte later and the prefix itself is not
    // stored.
    if (name && name[0]) MV_ADD_USER_DATA(m, tween, MV_FOUR("name"), name + 1, name[0]);
    if (tweenCode) *tweenCode = _QT_MOVIE_TRACK_2_TRACKID(o, tween, 0);
    return 1;
}

int32_t QT_TWEEN_ADD_RVP2SNDTRACK(QT_MOVIE *o, uint32_t rvpObject, uint32_t soundTrackCode, uint32_t rvpTrack,
                                  int32_t balance, const uint8_t *name)
{
    return QT_TWEEN_ADD_RVP2SNDTRACK_EXT(o, rvpObject, soundTrackCode, rvpTrack, balance, name, nullptr);
}
