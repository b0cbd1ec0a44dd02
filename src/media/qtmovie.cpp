/*
 * qtmovie.cpp -- movie objects: opening, track codes, requests and the
 * idle that carries them out.
 */
#include "media/qtmovie.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/async.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "draw/gdi.h"
#include "media/dataformat.h"
#include "media/mediainfo.h"
#include "media/mvaudio.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtmoviea.h"
#include "media/qtutil.h"

namespace {

// Frames per second as the fraction num / den, for example 30000 / 1001. The defaults give 25
// frames per second when the current time format has no usable entry.
struct Rate { uint32_t num = 25, den = 1; };

// Shared by all movie objects and overwritten by the next open, so it has to be read straight
// after a failed _QT_MOVIE_OPEN_FILE, as QT_MOVIE_OPEN and QT_MOVIE_RELOAD do.
int32_t sLastError = 0;   // the layer's answer to the last open, for the messages

Rate timeRate()
{
    Rate r;
    uint32_t n = 0, d = 0;
    // Both parts must be nonzero: den is a divisor in movieFrames, and num serves as a time scale.
    if (DEF_DATAFORMATS_TIMEBASE_INFO(SMPTE_GET_FORMAT(), nullptr, nullptr, &n, &d) && n && d) r = {n, d};
    return r;
}

uint32_t packedToFrames(uint32_t packed)
{
    const SMPTERec t = SMPTE_FROM_WORD(packed);
    return SMPTE_TIME2FRAMES(&t);
}

// Movie time -> frames.
uint32_t movieFrames(MV_MOVIE m, int64_t t)
{
    const Rate r = timeRate();
    // The time is first expressed in units of 1/num second and then divided by den, which drops
    // any partial frame. With a movie scale of 600, t = 600 gives 25 frames at 25/1, but 30000 /
    // 1001 = 29 at 30000/1001.
    return uint32_t(uint64_t(MV_CONVERT_TIME_SCALE(t, m->timeScale, int32_t(r.num))) / r.den);
}

void report(const char *text, int32_t code, const CP_FSSPEC *spec, const char *info = nullptr)
{
    // A Pascal string holds at most 255 characters, so 256 bytes also fit the terminator. The file
    // name is the message's detail unless the caller passes its own info.
    char name[256] = "";
    if (spec) STR_P2C(spec->name, name);
    CP_CORE_ERRORC(text, code, info ? info : name);
}

// Answers 0 for a null track or one without media; both kind functions below turn that into "no
// kind", so such tracks are skipped.
uint32_t handlerType(MV_TRACK t) { return t && t->media ? t->media->handler : 0; }

// Kind of a handler type as the lookup and conversion count it.
uint32_t lookupKind(uint32_t type)
{
    switch (type) {
    case MV_VIDEO_TYPE: case MV_M2V_TYPE: return QT_TRACK_VIDEO;
    case MV_SOUND_TYPE: case MV_MUSIC_TYPE: case MV_MPEG_TYPE: return QT_TRACK_SOUND;
    case MV_TWEEN_TYPE: return QT_TRACK_TWEEN;
    case MV_TEXT_TYPE: return QT_TRACK_TEXT;
    case MV_TIMECODE_TYPE: return QT_TRACK_TIMECODE;
    default: return 0;
    }
}
// ... and as the removal counts it.
uint32_t removalKind(uint32_t type)
{
    switch (type) {
    // An MPEG track counts as video here but as sound in lookupKind. With an MPEG track followed
    // by a sound track, the latter is QT_TRACK_SOUND + 2 for the lookup but sound number 1 for the
    // removal.
    case MV_VIDEO_TYPE: case MV_MPEG_TYPE: return QT_TRACK_VIDEO;
    case MV_SOUND_TYPE: case MV_MUSIC_TYPE: return QT_TRACK_SOUND;
    case MV_TWEEN_TYPE: return QT_TRACK_TWEEN;
    case MV_TEXT_TYPE: return QT_TRACK_TEXT;
    case MV_TIMECODE_TYPE: return QT_TRACK_TIMECODE;
    default: return 0;
    }
}

// Walks the tracks with media, giving each its code (lookup column);
// stops when fn answers true. The index from 1, or 0.
template <class F> int32_t walkCodes(MV_MOVIE m, F fn)
{
    // One counter per kind, indexed by the kind's upper 16 bits. A new kind constant must stay
    // below 0x80000 or the array has to grow.
    uint32_t ord[8] = {};
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(m);
    for (int32_t i = 1; i <= n; i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(m, i);
        const uint32_t kind = lookupKind(handlerType(t));
        // A track without a kind takes up a movie index but no ordinal, so codes and indexes can
        // drift apart.
        if (!kind) continue;
        // Ordinals start at 1 within each kind: the second sound track is QT_TRACK_SOUND + 2
        // wherever it stands in the movie. Timecode tracks share one fixed code, so a lookup by
        // code stops at the first of them.
        const uint32_t code = kind == QT_TRACK_TIMECODE ? QT_TIMECODE_TRACK_CODE : kind + ++ord[kind >> 16];
        if (fn(t, code)) return i;
    }
    return 0;
}

// The pointer goes into the o->sound vector and is valid until the list is rebuilt by
// _QT_MOVIE_LEVEL_METERING_ON or cleared by releaseMovie.
QT_SOUND_TRACK *soundEntry(QT_MOVIE *o, uint32_t code)
{
    for (QT_SOUND_TRACK &e : o->sound)
        if (e.code == code) return &e;
    return nullptr;
}

// Clamps to 0..1 before scaling so that an overshooting peak cannot spill into the neighbouring
// 16-bit half: 0.5 gives 128, and 1.7 gives 255. A NaN becomes 0, because fmax returns its other
// argument.
uint32_t meterOf(float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)); }

// Peaks of the movie's sound as meters 0..255: left << 16 | right.
uint32_t levels(QT_MOVIE *o)
{
    float l = 0, r = 0, mix = 0;
    if (MV_GET_MOVIE_AUDIO_LEVELS(o->movie, &l, &r, &mix) != 0) return 0;
    return meterOf(l) << 16 | meterOf(r);
}

// One sound track's meters 0..255 as left << 16 | right; 0 when they do
// not read or the track has no channels.
uint32_t trackLevels(const QT_SOUND_TRACK &e)
{
    float l = 0, r = 0;
    uint16_t channels = 0;
    if (!e.track || MV_GET_TRACK_AUDIO_LEVELS(e.track, &l, &r, &channels) != 0 || channels == 0) return 0;
    return meterOf(l) << 16 | meterOf(r);
}

void releaseMovie(QT_MOVIE *o)
{
    // The sound entries and the sel and tc pointers refer to tracks and media of the movie, so
    // they have to go with it. The spec, the flags and the wanted and applied records stay, which
    // QT_MOVIE_RELOAD depends on.
    o->sound.clear();
    if (o->movie) {
        MV_STOP_MOVIE(o->movie);
        MV_DISPOSE_MOVIE(o->movie);
    }
    o->movie = nullptr;
    o->storage = 0;
    o->selMedia = nullptr;
    o->selTrack = nullptr;
    o->selHandler = nullptr;
    o->tcHandler = nullptr;
}

// Declared ahead because QT_MOVIE_APPEND_NEW_PIECES passes it as a callback before its definition.
void appendPiecesHook(QT_MOVIE *tmp, int32_t code, int32_t, int32_t, int32_t, uintptr_t ref);

}  // namespace

QT_MOVIE *_QT_MOVIE_ALLOC(const CP_FSSPEC *spec, uint32_t flags)
{
    // The braces zero every field without a default of its own; the sentinels below are then set
    // by hand, because 0 is a valid time and a valid rate and cannot mean "nothing requested".
    QT_MOVIE *o = new QT_MOVIE{};
    o->flags = flags;
    o->playUntil = QT_NONE;
    o->wanted.time = QT_NONE;
    // The rate field is signed, so each test against the sentinel must use the same int32_t cast.
    o->wanted.rate = int32_t(QT_NONE);
    if (spec) o->spec = *spec;
    return o;
}

int32_t _QT_MOVIE_TIME_SCALE(void) { return int32_t(timeRate().num); }

int64_t _QT_MOVIE_TC2MOVIETIME(MV_MOVIE m, uint32_t frames, const uint32_t *packed)
{
    if (!m) return 0;
    // A packed time, when given, replaces the frames argument, so callers pass 0 for it.
    if (packed) frames = packedToFrames(*packed);
    const Rate r = timeRate();
    // The inverse of movieFrames: frames * den is a time in units of 1/num second. At 25/1 and a
    // movie scale of 600, 50 frames become 1200.
    return MV_CONVERT_TIME_SCALE(int64_t(frames) * r.den, int32_t(r.num), m->timeScale);
}

QT_MOVIE *QT_MOVIE_NEW(const CP_FSSPEC *spec, uint32_t flags)
{
    if (!gQT.installed) return nullptr;
    QT_MOVIE *o = _QT_MOVIE_ALLOC(spec, flags);
    int32_t err = 0;
    if (!(flags & QT_MOVIE_F_STORAGE)) {
        err = MV_NEW_MOVIE(&o->movie);
    } else {
        uint32_t type = 0;
        MV_DATA_REF ref;
        std::string path;
        // The spec must yield both a data reference and a path before anything is created, so a
        // failure here has just the bare object to delete.
        if (!spec || !QT_CPSPEC2DATAREF(spec, &type, &ref, 0) || FT_SPEC_TO_PATH(spec, path) != 0) {
            delete o;
            return nullptr;
        }
        if (ref.data.empty()) {
            CP_CORE_ERRORC("[QT] CreateMovieStorage Error handle == 0", -1, "QT_MOVIE_NEW");
            delete o;
            return nullptr;
        }
        err = MV_CREATE_MOVIE_STORAGE(path, &o->movie);
        if (err != 0) CP_CORE_ERRORC("[QT] CreateMovieStorage Error", err, "QT_MOVIE_NEW");
        else if (!o->movie) CP_CORE_ERRORC("[QT] CreateMovieStorage Movie is NULL", 0, "QT_MOVIE_NEW");
        else o->storage = 1;
    }
    if (err != 0 || !o->movie) {
        // An error may come with a movie already set, so the release runs before the delete.
        releaseMovie(o);
        delete o;
        return nullptr;
    }
    // With num as the time scale one frame is exactly den units, so frame positions are whole
    // numbers: 1 unit at 25/1, 1001 units at 30000/1001.
    MV_SET_MOVIE_TIME_SCALE(o->movie, _QT_MOVIE_TIME_SCALE());
    return o;
}

int32_t _QT_MOVIE_OPEN_FILE(QT_MOVIE *o, const CP_FSSPEC *spec, uint32_t flags)
{
    if (!o || !spec || !gQT.installed) return 0;
    uint64_t size = 0;
    // Preset for the early returns below, which have no layer error of their own: a missing or
    // empty file and a spec that does not convert are all reported as not found.
    sLastError = MV_ERR_FILE_NOT_FOUND;
    if (CP_FS_OBJ_GET_PROPERTY(spec, CP_FS_OBJ_P_TOTAL_SIZE, &size) != 1 || size == 0) return 0;
    uint32_t type = 0;
    MV_DATA_REF ref;
    std::string path;
    if (!QT_CPSPEC2DATAREF(spec, &type, &ref, 0) || FT_SPEC_TO_PATH(spec, path) != 0) return 0;
    MV_MOVIE m = nullptr;
    const int32_t err = sLastError = MV_NEW_MOVIE_FROM_FILE(path, 0, &m);
    // The movie pointer decides, not the error code: unresolved references come back as an error
    // together with a usable movie.
    if (!m) {
        report("[QT] NewMovieFromDataRef", err ? err : MV_ERR_BAD_FILE, spec);
        return 0;
    }
    // Data references are looked for at the open only with flag 0x800;
    // without it a missing file shows when its samples are read.
    if (err == MV_ERR_UNRESOLVED_REF) {
        if (flags & QT_MOVIE_F_RESOLVE) report("[QT] Can't find all Datareferences of movie", err, spec);
        else sLastError = 0;
    }
    // The old pointer is overwritten without being disposed, so whoever reopens an object has to
    // call releaseMovie first, as QT_MOVIE_RELOAD does. On the failure paths above, the object is
    // left as it was and still belongs to the caller.
    o->movie = m;
    o->storage = (flags & QT_MOVIE_F_STORAGE) ? 1 : 0;
    MV_SET_MOVIE_ACTIVE(m, !(flags & QT_MOVIE_F_INACTIVE));
    // Flag 0x2 (load into memory): the layer reads samples on demand from
    // a kept descriptor; there is nothing more to load.
    if (flags & (QT_MOVIE_F_METER | QT_MOVIE_F_METER_WIND)) _QT_MOVIE_LEVEL_METERING_ON(o);
    // A window left over from before a reload is kept, and none is opened for a movie without
    // sound entries; the metering call above must therefore come first.
    if ((flags & QT_MOVIE_F_METER_WIND) && !o->sound.empty() && !o->meterWindow && gQT_MOVIE_HANDLERS.meterOpen)
        gQT_MOVIE_HANDLERS.meterOpen(o);
    // Scale and duration of the file itself, taken before the next call changes the movie's time
    // scale.
    o->fileTimeScale = m->timeScale;
    o->fileDuration = MV_GET_MOVIE_DURATION(m);
    MV_SET_MOVIE_TIME_SCALE(m, _QT_MOVIE_TIME_SCALE());
    return 1;
}

QT_MOVIE *QT_MOVIE_OPEN(const CP_FSSPEC *spec, uint32_t flags)
{
    if (!gQT.installed || !spec) return nullptr;
    if ((flags & QT_MOVIE_F_SOUND_ONLY) && !gQT.qt4) {
        CP_CORE_ERRORC("QuickTime 4 or greater is not installed...", 0, nullptr);
        return nullptr;
    }
    QT_MOVIE *o = _QT_MOVIE_ALLOC(spec, flags);
    if (!_QT_MOVIE_OPEN_FILE(o, spec, flags)) {
        report("[QT] QT_MOVIE_OPEN Failed...", sLastError, spec);
        delete o;
        return nullptr;
    }
    // Runs whether or not proxies are wanted: with 0 it turns the originals on and their proxies
    // off, whatever state the file stored.
    _QT_MOVIE_SELECT_TRACKS(o, (flags & QT_MOVIE_F_PROXY) ? 1 : 0);
    _QT_MOVIE_GET_INFO(o);
    if (flags & QT_MOVIE_F_SOUND_ONLY) {
        const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
        for (int32_t i = 1; i <= n; i++) {
            MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
            const uint32_t h = handlerType(t);
            const bool sound = h == MV_SOUND_TYPE || h == MV_MUSIC_TYPE;
            // This overrides the enabling done by _QT_MOVIE_SELECT_TRACKS: tracks other than sound
            // and music go off, MPEG tracks included.
            MV_SET_TRACK_ENABLED(t, sound);
            if (!sound) continue;
            // With several matching tracks the last one stays selected. The selection matters
            // later: QT_MP_VOLUME then sets this track's volume instead of the movie's, and
            // durations are measured on this track.
            o->selMedia = t->media.get();
            o->selTrack = t;
            // Set for true sound tracks but not for music; QT_MP_LEVEL and the reading form of
            // QT_MP_SOUND_OUTPUT test it.
            if (h == MV_SOUND_TYPE) o->selHandler = t->media.get();
        }
        MV_GO_TO_BEGINNING_OF_MOVIE(o->movie);
        MV_PREROLL_MOVIE(o->movie, 0, 0);
    }
    return o;
}

int32_t _QT_MOVIE_GET_INFO(QT_MOVIE *o)
{
    if (!o || !o->movie) return 0;
    o->preferredRate = o->movie->preferredRate;
    // Fills in what is still empty, so repeated calls, such as the one in each re-cue, keep a box
    // that is already known.
    if (o->box.bottom == o->box.top || o->box.right == o->box.left) o->box = o->movie->box;
    MV_RECT &w = o->wanted.rect;
    if (w.bottom == w.top || w.right == w.left) {
        // An empty wanted rectangle still carries a position: its top and left are added to the
        // movie's box. With top 10, left 20 and a box of 720 x 576 at the origin, the result runs
        // from 10 to 586 and from 20 to 740.
        const int16_t top = w.top, left = w.left;
        w = o->box;
        w.top = int16_t(w.top + top), w.bottom = int16_t(w.bottom + top);
        w.left = int16_t(w.left + left), w.right = int16_t(w.right + left);
    }
    // releaseMovie clears this pointer, so after a reload it is looked up again in the new movie.
    if (!o->tcHandler) {
        MV_TRACK t = nullptr;
        if (_QT_MOVIE_TRACKID_2_INDEX(o, QT_TIMECODE_TRACK_CODE, &t, nullptr) && t) o->tcHandler = t->media.get();
    }
    return 1;
}

int32_t _QT_MOVIE_LEVEL_METERING_ON(QT_MOVIE *o)
{
    if (!o || !o->movie) return 0;
    o->sound.clear();
    uint32_t ord = 0;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
    for (int32_t i = 1; i <= n; i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
        const uint32_t h = handlerType(t);
        // These are the three types lookupKind counts as sound, in the same track order. The two
        // lists must stay in step, or the codes stored here no longer match those of walkCodes.
        if (h != MV_SOUND_TYPE && h != MV_MUSIC_TYPE && h != MV_MPEG_TYPE) continue;
        o->sound.push_back(QT_SOUND_TRACK{t->id, QT_TRACK_SOUND + ++ord, h, t->media.get(), t, t->media.get(),
                                          {256, 256}, 100.0f});
    }
    return 1;
}

int32_t QT_MOVIE_CODE_2_INDEX(MV_MOVIE m, uint32_t trackCode, MV_TRACK *track, uint32_t *trackId)
{
    if (!m) return 0;
    // Bits above the kind nibble are ignored. Ordinal 0 finds no counted track, since walkCodes
    // numbers from 1.
    const uint32_t kind = trackCode & 0xF0000;
    MV_TRACK found = nullptr;
    const int32_t i = walkCodes(m, [&](MV_TRACK t, uint32_t code) {
        if ((code & 0xF0000) != kind || code != (kind | (trackCode & 0xFFFF))) return false;
        found = t;
        return true;
    });
    // The outputs are written on a hit alone, so callers have to preset them.
    if (i && track) *track = found;
    if (i && trackId) *trackId = found->id;
    return i;
}

uint32_t QT_MOVIE_TRACK_2_CODE(MV_MOVIE m, MV_TRACK track, uint32_t trackId)
{
    if (!m) return 0;
    uint32_t result = 0;
    walkCodes(m, [&](MV_TRACK t, uint32_t code) {
        // Either key is enough. A null track or an id of 0 is left out of the comparison, so
        // passing neither gives 0.
        if (!((track && t == track) || (trackId && t->id == trackId))) return false;
        result = code;
        return true;
    });
    return result;
}

int32_t _QT_MOVIE_TRACKID_2_INDEX(QT_MOVIE *o, uint32_t trackCode, MV_TRACK *track, uint32_t *trackId)
{
    return o ? QT_MOVIE_CODE_2_INDEX(o->movie, trackCode, track, trackId) : 0;
}

uint32_t _QT_MOVIE_TRACK_2_TRACKID(QT_MOVIE *o, MV_TRACK track, uint32_t trackId)
{
    return o ? QT_MOVIE_TRACK_2_CODE(o->movie, track, trackId) : 0;
}

int32_t QT_MOVIE_TRACK_REMOVE(QT_MOVIE *o, uint32_t trackCode, int32_t all)
{
    if (!o) return 0;
    if (!o->movie) return 1;
    const uint32_t kind = trackCode & 0xFFFF0000;
    const uint32_t ordinal = trackCode & 0xFFFF;
    // Video and sound are removed by their ordinal; for the other three kinds the ordinal is
    // ignored and the first track found goes.
    const bool counted = kind == QT_TRACK_VIDEO || kind == QT_TRACK_SOUND;
    const bool firstOnly = kind == QT_TRACK_TWEEN || kind == QT_TRACK_TEXT || kind == QT_TRACK_TIMECODE;
    if (!counted && !firstOnly) return 1;
    // Removing a track shifts the indexes behind it, so each pass disposes of one track, stops and
    // counts again. With all set and tracks video, sound, sound, the first pass removes index 2 of
    // 3 and the second index 2 of 2; that was the last track, so the loop ends.
    for (;;) {
        const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
        uint32_t ord = 0;
        int32_t removed = 0;
        for (int32_t i = 1; i <= n && !removed; i++) {
            MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
            if (removalKind(handlerType(t)) != kind) continue;
            ++ord;
            if (!all && counted && ord != ordinal) continue;
            MV_DISPOSE_MOVIE_TRACK(t);
            removed = i;
        }
        // One track, or a walk that removed nothing or the walk's last track.
        if (!all || !removed || removed == n) break;
    }
    return 1;
}

MV_TRACK QT_MOVIE_PROXY_OF(MV_MOVIE m, MV_TRACK track, uint32_t trackCode, int32_t select, int32_t useProxy)
{
    if (!m) return nullptr;
    if (!trackCode) {
        if (!track) return nullptr;
        // A track and a code are interchangeable here: whichever is missing is derived from the
        // other. A code that matches no track leaves track null, and the search goes on by code
        // alone.
        trackCode = QT_MOVIE_TRACK_2_CODE(m, track, 0);
    } else if (!track) {
        QT_MOVIE_CODE_2_INDEX(m, trackCode, &track, nullptr);
    }
    MV_TRACK proxy = nullptr;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(m);
    for (int32_t i = 1; i <= n && !proxy; i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(m, i);
        if (t == track || !t->media) continue;
        std::vector<uint8_t> v;
        if (MV_GET_USER_DATA_ITEM(m, t, QT_PROXY_UDATA, 1, &v) != 0 || v.size() < 4) continue;
        // A proxy names its original by that track's code, stored as four big-endian bytes in its
        // user data: 00 02 00 01 reads as 0x20001. Since it is a code and not a track id, it
        // depends on the order of the tracks.
        const uint32_t code = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
        // The zero test keeps a track without a code from pairing with a proxy whose stored code
        // is zero.
        if (code && code == trackCode) proxy = t;
    }
    // Original and proxy are switched in opposite directions, so one of the two plays. Without a
    // proxy the original's enabled state is left alone.
    if (select && proxy) {
        if (track) MV_SET_TRACK_ENABLED(track, !useProxy);
        MV_SET_TRACK_ENABLED(proxy, useProxy != 0);
    }
    return proxy;
}

MV_TRACK _QT_MOVIE_FIND_PROXY_TRACK(QT_MOVIE *o, MV_TRACK track, uint32_t trackCode, int32_t select, int32_t useProxy)
{
    return o ? QT_MOVIE_PROXY_OF(o->movie, track, trackCode, select, useProxy) : nullptr;
}

uint32_t QT_MOVIE_FIND_PROXY_TRACK(QT_MOVIE *o, uint32_t trackCode)
{
    if (!trackCode) return 0;
    // A pure query: select is 0, so no track is switched. The answer is the proxy's own track
    // code.
    MV_TRACK p = _QT_MOVIE_FIND_PROXY_TRACK(o, nullptr, trackCode, 0, 0);
    return p ? _QT_MOVIE_TRACK_2_TRACKID(o, p, 0) : 0;
}

int32_t _QT_MOVIE_SELECT_TRACKS(QT_MOVIE *o, int32_t useProxy)
{
    if (!o || !o->movie) return 0;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
    // Each track is offered as an original with code 0, so its code is derived; tracks without a
    // proxy pass through unchanged.
    for (int32_t i = 1; i <= n; i++) _QT_MOVIE_FIND_PROXY_TRACK(o, MV_GET_MOVIE_INDTRACK(o->movie, i), 0, 1, useProxy);
    return 1;
}

int32_t QT_MOVIE_DO(QT_MOVIE *o, uint32_t action, void *data)
{
    // Most actions below just record a wish in the object, which QT_MOVIE_IDLE carries out later.
    // While an append is pending, requests are refused with 0.
    if (!o || o->appendPending || action == 0 || action > QT_DO_SHUTTLE) return 0;
    switch (action) {
    case QT_DO_PLAY: o->wanted.state = QT_STATE_PLAY; break;
    case QT_DO_STOP: o->wanted.state = QT_STATE_STOP; break;
    case QT_DO_TO_START: o->wanted.time = QT_NONE, o->wanted.state = QT_STATE_TO_START; break;
    case QT_DO_TO_END: o->wanted.time = QT_NONE, o->wanted.state = QT_STATE_TO_END; break;
    case QT_DO_PAUSE:
        if (data) o->wanted.state = *static_cast<uint8_t *>(data) ? QT_STATE_PAUSE : QT_STATE_PLAY;
        else o->wanted.state = (o->applied.state == QT_STATE_PLAY || o->applied.state == QT_STATE_SHUTTLE) ? QT_STATE_PAUSE : QT_STATE_PLAY;
        break;
    case QT_DO_RECUE: o->recue = 1; break;
    case QT_DO_RECUE_FORCE: o->recue = 1, o->force = 1; break;
    case QT_DO_DRAW:
        if (data && o->movie) {
            // The picture at time 0 into the context's pixels.
            CPGDI *gdi = static_cast<CPGDI *>(data);
            CPGDISAVE save;
            // Enter and leave must stay paired around the drawing; save carries the context's
            // state between them.
            GDI_ENTER(gdi, &save);
            MV_PIXELS px{};
            if (MV_PIXELS_FROM_GDI(gdi, &px) == 0) MV_GET_MOVIE_FRAME(o->movie, 0, &px);
            GDI_LEAVE(gdi, &save);
        }
        break;
    case QT_DO_ONE_FRAME:
        // A pending jump counts as the current position, so the return goes to where the movie was
        // about to be. From frame 100, playUntil becomes frame 101. The deadline ends the attempt
        // if that frame is not reached in time.
        o->returnTime = o->wanted.time != QT_NONE ? o->wanted.time : o->applied.time;
        o->oneFrameDeadline = TIMEOUT_MARK(0, 3);
        o->playUntil = SMPTE_FRAMES2TIME(packedToFrames(o->returnTime) + 1);
        break;
    case QT_DO_GOTO:
        if (!data) return 0;
        // An explicit jump cancels a one-frame play still in progress; otherwise its return would
        // override the new position.
        o->playUntil = QT_NONE;
        o->wanted.time = *static_cast<uint32_t *>(data);
        o->wanted.state = QT_STATE_PAUSE;
        o->force = 1;
        break;
    case QT_DO_SHUTTLE: {
        if (!data) return 0;
        const float speed = *static_cast<float *>(data);
        // Letting go of the shuttle restores the movie's preferred rate and pauses.
        if (speed == 0) {
            o->wanted.rate = o->preferredRate;
            o->wanted.state = QT_STATE_PAUSE;
            o->force = 1;
        } else {
            // The speed grows with the square of the input, and backwards more gently: 100 gives
            // about 6.67 times forward, -100 gives 2.5 times backward. The sign is put back by
            // hand because squaring loses it.
            const double v = speed > 0 ? double(speed) * speed / 1500 : -(double(speed) * speed / 4000);
            // Rates are 16.16 fixed point, so -2.5 becomes -163840.
            o->wanted.rate = int32_t(v * 65536);
            o->wanted.state = QT_STATE_SHUTTLE;
            o->force = 0;
        }
        // The shuttle answers 0 even when the request has been recorded, so the result does not
        // tell acceptance from refusal.
        return 0;
    }
    }
    return 1;
}

int32_t QT_MOVIE_IDLE(QT_MOVIE *o)
{
    if (!o || !o->movie || o->opening || o->disposeStarted) return 0;
    if (gQT_MOVIE_HANDLERS.outputCheck) gQT_MOVIE_HANDLERS.outputCheck(o);
    MV_MOVIE m = o->movie;
    // The one-frame play ran out of time: both its target and any pending jump are dropped.
    if (o->playUntil != QT_NONE && TIMEOUT_IS_EXPIRED(o->oneFrameDeadline)) o->playUntil = o->wanted.time = QT_NONE;
    // Jumps come first, so the steps below work from the new position. Setting both states to
    // pause and clearing force leaves no state change to carry out, unless a one-frame play asks
    // for play just below.
    if (o->wanted.time != QT_NONE) {
        MV_SET_MOVIE_TIME(m, _QT_MOVIE_TC2MOVIETIME(m, 0, &o->wanted.time));
        o->applied.time = o->wanted.time;
        o->wanted.time = QT_NONE;
        o->force = 0;
        o->wanted.state = o->applied.state = QT_STATE_PAUSE;
    }
    if (o->playUntil != QT_NONE) {
        o->wanted.state = QT_STATE_PLAY;
        // The applied time dates from the end of the previous idle. Once it reaches the target,
        // this pass pauses and the next one jumps back: played from frame 100, the movie stops at
        // 101 or later and then returns to 100.
        if (packedToFrames(o->applied.time) >= packedToFrames(o->playUntil)) {
            o->playUntil = QT_NONE;
            o->wanted.time = o->returnTime;
            o->wanted.state = QT_STATE_PAUSE;
        }
    }
    // The sentinel is put back after use, so each requested rate is sent to the movie once.
    if (o->wanted.rate != int32_t(QT_NONE)) {
        MV_SET_MOVIE_RATE(m, o->wanted.rate);
        o->applied.rate = o->wanted.rate;
        o->wanted.rate = int32_t(QT_NONE);
    }
    if (memcmp(&o->applied.rect, &o->wanted.rect, sizeof(MV_RECT)) != 0) {
        // The natural box has to be saved before the next call replaces it with the wanted
        // rectangle.
        if (o->box.bottom == o->box.top || o->box.right == o->box.left) o->box = m->box;
        MV_SET_MOVIE_BOX(m, &o->wanted.rect);
        o->applied.rect = o->wanted.rect;
    }
    // Reaching the end becomes an ordinary pause request, handled by the state change below.
    if (o->applied.state == QT_STATE_PLAY && MV_IS_MOVIE_DONE(m)) o->wanted.state = QT_STATE_PAUSE;
    if (o->recue) {
        o->recue = 0;
        MV_STOP_MOVIE(m);
        // The layer's pre-roll moves to the time it is given: the applied one.
        const int64_t at = _QT_MOVIE_TC2MOVIETIME(m, 0, &o->applied.time);
        MV_SET_MOVIE_TIME(m, at);
        MV_PREROLL_MOVIE(m, at, 0);
        _QT_MOVIE_GET_INFO(o);
        // The re-cue stopped the movie without touching the applied state, so a movie that was
        // playing has its rate set again here; otherwise it would stand still while marked as
        // playing.
        if (o->applied.state == QT_STATE_PLAY) MV_SET_MOVIE_RATE(m, o->applied.rate);
    }
    // With force set the state is carried out again even when it is unchanged, which a reloaded
    // movie needs because it starts out fresh.
    if (o->force || o->wanted.state != o->applied.state) {
        switch (o->wanted.state) {
        case QT_STATE_PLAY:
            MV_SET_MOVIE_ACTIVE(m, true);
            MV_MOVIES_TASK(m);
            MV_START_MOVIE(m);
            break;
        case QT_STATE_STOP: case QT_STATE_PAUSE: MV_STOP_MOVIE(m); break;
        case QT_STATE_TO_START: MV_STOP_MOVIE(m), MV_GO_TO_BEGINNING_OF_MOVIE(m); break;
        case QT_STATE_TO_END: MV_STOP_MOVIE(m), MV_GO_TO_END_OF_MOVIE(m); break;
        default: break;
        }
        // The rate word is copied only when one is wanted: "none" here would
        // be set as the movie's rate by a later re-cue while playing.
        const int32_t rate = o->applied.rate;
        // This also copies the wanted time, which may be the sentinel; the line after this block
        // replaces it with the real position, so that update must stay behind the copy.
        o->applied = o->wanted;
        if (o->wanted.rate == int32_t(QT_NONE)) o->applied.rate = rate;
        // The movie's real rate is taken over once playing; if it reads 0, the previous one is
        // kept so that a later re-cue has a rate to restart with.
        if (o->applied.state == QT_STATE_PLAY) o->applied.rate = MV_GET_MOVIE_RATE(m) ? MV_GET_MOVIE_RATE(m) : rate;
        o->force = 0;
    }
    // This position is what time queries, one-frame plays and reloads use, so between idles they
    // see the state as of this line.
    o->applied.time = SMPTE_FRAMES2TIME(movieFrames(m, MV_GET_MOVIE_TIME(m)));
    MV_MOVIES_TASK(m);
    return 1;
}

int32_t QT_MOVIE_SET_PROPERTY(QT_MOVIE *o, uint32_t code, void *data)
{
    if (!o || !o->movie) return 0;
    switch (code) {
    case QT_MP_VOLUME: {
        if (!data) return 0;
        // The low 16 bits are used, as a signed value on the scale where 256 is full volume.
        const int16_t v = int16_t(*static_cast<uint32_t *>(data) & 0xFFFF);
        if (o->selTrack) MV_SET_TRACK_VOLUME(o->selTrack, v);
        else MV_SET_MOVIE_VOLUME(o->movie, v);
        return 1;
    }
    case QT_MP_RATE:
        if (!data) return 0;
        o->wanted.rate = *static_cast<int32_t *>(data);
        // Asking for a rate also asks for play; both wait for the next idle.
        o->wanted.state = QT_STATE_PLAY;
        return 1;
    case QT_MP_TIME:
        if (!data) return 0;
        o->wanted.time = *static_cast<uint32_t *>(data);
        return 1;
    case QT_MP_TIME_FRAMES:
        if (!data) return 0;
        o->wanted.time = SMPTE_FRAMES2TIME(*static_cast<uint32_t *>(data));
        return 1;
    case QT_MP_SOUND_OUTPUT:
        // The sound player routes a movie's sound here as well as through
        // the reading call; the device name stands for the component.
        if (!data) return 0;
        MV_SET_MOVIE_SOUND_OUTPUT(o->movie, static_cast<const char *>(data));
        return 1;
    case QT_MP_LOOP:
        if (!data) return 0;
        // The flags are replaced as a whole, so any other time base flag is cleared along with the
        // loop.
        MV_SET_TIME_BASE_FLAGS(o->movie, *static_cast<uint8_t *>(data) ? uint32_t(MV_LOOP_TIME_BASE) : 0u);
        return 1;
    case QT_MP_RECT:
        // An impossible rectangle as the applied one makes the next idle set the box again even if
        // the wanted rectangle is the same as before.
        o->applied.rect = MV_RECT{0, 0, 0, -1};
        if (data) memcpy(&o->wanted.rect, data, sizeof(MV_RECT));
        else o->wanted.rect = MV_RECT{};
        return 1;
    case QT_MP_ACTIVE_SEGMENT: {
        if (!data) return 0;
        const uint32_t *f = static_cast<uint32_t *>(data);
        // The two values are start and end in frames, while the call takes start and length: 50
        // and 125 select 75 frames from frame 50.
        MV_SET_MOVIE_ACTIVE_SEGMENT(o->movie, _QT_MOVIE_TC2MOVIETIME(o->movie, f[0], nullptr),
                                    _QT_MOVIE_TC2MOVIETIME(o->movie, f[1] - f[0], nullptr));
        return 0;
    }
    case QT_MP_NOTHING: return 1;
    default: return 0;
    }
}

int32_t QT_MOVIE_GET_PROPERTY(QT_MOVIE *o, uint32_t code, void *data)
{
    if (!o) return 0;
    // Works from the sound list alone, so it comes before the movie check. Unused slots are zero
    // and codes beyond the table's size are dropped.
    if (code == QT_MP_TRACK_CODES) {
        if (!data) return 0;
        uint32_t *c = static_cast<uint32_t *>(data);
        memset(c, 0, QT_TRACK_CODES_BYTES);
        for (size_t i = 0; i < o->sound.size() && i < QT_TRACK_CODES_BYTES / 4; i++) c[i] = o->sound[i].code;
        return o->sound.empty() ? 0 : 1;
    }
    if (code == QT_MP_ELEMENT) {
        if (!data || !o->element) return 0;
        *static_cast<uint16_t *>(data) = o->elementIndex;
        return 1;
    }
    if (!o->movie || !data) return 0;
    // In a sound-only object the selected track's length stands for the whole, so a longer picture
    // does not count.
    const int64_t duration = o->selTrack ? o->selTrack->duration() : MV_GET_MOVIE_DURATION(o->movie);
    const uint32_t frames = movieFrames(o->movie, duration);
    switch (code) {
    case QT_MP_DURATION: *static_cast<uint32_t *>(data) = SMPTE_FRAMES2TIME(frames); return 1;
    case QT_MP_DURATION_FRAMES: *static_cast<uint32_t *>(data) = frames; return 1;
    case QT_MP_SOUND_INFO: {
        auto *info = static_cast<MEDIA_AUDIO_INFO *>(data);
        info->durationFrames = frames;
        info->durationSmpte = SMPTE_FRAMES2TIME(frames);
        return 1;
    }
    case QT_MP_LEVEL: {
        // The word is both input and output: it brings a track id and leaves with that track's
        // meters. An unknown id gives 0 in both the word and the result. Without sound entries the
        // id is ignored and the level of the whole movie is read.
        uint32_t *w = static_cast<uint32_t *>(data);
        if (!o->sound.empty()) {
            for (const QT_SOUND_TRACK &e : o->sound)
                if (e.trackId == *w) return *w = trackLevels(e), 1;
            *w = 0;
            return 0;
        }
        if (!o->selHandler) return *w = 0, 0;
        *w = levels(o);
        return 1;
    }
    case QT_MP_TIME: *static_cast<uint32_t *>(data) = o->applied.time; return 1;
    case QT_MP_TIME_FRAMES: *static_cast<uint32_t *>(data) = packedToFrames(o->applied.time); return 1;
    case QT_MP_SOUND_OUTPUT:
        // The selected sound track leaves the mix for the named device (an
        // unknown name is reported and leaves it in the mix).
        if (o->selHandler && o->selTrack) MV_SET_TRACK_SOUND_OUTPUT(o->selTrack, static_cast<const char *>(data));
        return 1;
    // A shuttling movie answers 0 both here and to QT_MP_PAUSED.
    case QT_MP_PLAYING: *static_cast<uint8_t *>(data) = o->applied.state == QT_STATE_PLAY; return 1;
    case QT_MP_PAUSED: *static_cast<uint8_t *>(data) = o->applied.state == QT_STATE_PAUSE; return 1;
    // The wanted rectangle is returned, so a new one reads back before the idle has applied it.
    case QT_MP_RECT: memcpy(data, &o->wanted.rect, sizeof(MV_RECT)); return 1;
    default: return 0;
    }
}

int32_t QT_MOVIE_SET_TRACK_PROPERTY(QT_MOVIE *o, uint32_t code, uint32_t trackCode, double value)
{
    if (!o) return 0;
    // The list is filled by _QT_MOVIE_LEVEL_METERING_ON, so without metering no track is found and
    // the answer is 0.
    QT_SOUND_TRACK *e = soundEntry(o, trackCode);
    if (!e || (code != QT_TP_VOLUME && code != QT_TP_BALANCE)) return 0;
    // Values above 200 are ignored but still answered with 1.
    if (!e->handler || value > 200) return 1;
    if (code == QT_TP_VOLUME) {
        e->volume = float(value);
        // The value is a percentage and 256 is full volume: 50 gives 128, 100 gives 256 and 200
        // gives 512.
        MV_SET_TRACK_VOLUME(e->track, int16_t(int32_t(value / 100 * 256)));
    } else {
        // Here 100 is the centre: 0 gives -256, 100 gives 0 and 200 gives 256.
        e->handler->balance = int16_t(int32_t((value - 100) / 100 * 256));
    }
    return 1;
}

int32_t QT_MOVIE_GET_TRACK_PROPERTY(QT_MOVIE *o, uint32_t code, uint32_t trackCode, void *out)
{
    if (!o || !out) return 0;
    const QT_SOUND_TRACK *e = soundEntry(o, trackCode);
    if (!e) return 0;
    if (code == QT_TP_LEVEL) {
        *static_cast<uint32_t *>(out) = trackLevels(*e);
        return 1;
    }
    if (code != QT_TP_NAME) return 0;
    const char *prefix = "Unknown Track ";
    switch (trackCode & 0xFFFF0000) {
    case QT_TRACK_VIDEO: prefix = "Video Track "; break;
    case QT_TRACK_SOUND: prefix = "Sound Track "; break;
    case QT_TRACK_EFFECT: prefix = "Effect Track "; break;
    default: break;
    }
    // The name is a Pascal string, so out needs room for the length byte, the prefix and the
    // digits, as in "Sound Track 2".
    uint8_t *name = static_cast<uint8_t *>(out);
    STR_C2P(prefix, name);
    STR_ADD_NUM(name, int32_t(trackCode & 0xFFFF));
    return 1;
}

int32_t QT_MOVIE_SET_NEW_FILE(QT_MOVIE *o, const CP_FSSPEC *spec)
{
    // The open movie is not touched; the new spec takes effect when QT_MOVIE_RELOAD next opens the
    // file.
    if (o && spec) o->spec = *spec;
    return 1;
}

int32_t QT_MOVIE_APPEND_NEW_PIECES(QT_MOVIE *o)
{
    if (!o || o->appendPending) return 1;
    // The callback gets a cookie instead of the pointer, because the object may be closed before
    // the file is open. _QT_MOVIE_CLOSE unregisters it, and the late callback then finds nothing.
    o->appendCookie = CP_ASYNC_REGISTER_COOKIE(o);
    // Set before the create call and undone if that fails, so a second append cannot start and
    // QT_MOVIE_DO refuses requests in the meantime.
    o->appendPending = 1;
    // The file again, as it is now, into a temporary object.
    if (!QT_MOVIEA_CREATE(o, QT_MOVIE_F_RESOLVE | QT_MOVIE_F_INACTIVE, appendPiecesHook, o->appendCookie)) {
        CP_ASYNC_UNREGISTER_COOKIE(o->appendCookie);
        o->appendCookie = 0;
        o->appendPending = 0;
        return 0;
    }
    return 1;
}

namespace {

// Each track of the object grows by what the same track of the re-read
// file has beyond its end.
void appendPiecesHook(QT_MOVIE *tmp, int32_t code, int32_t, int32_t, int32_t, uintptr_t ref)
{
    // Other notifications are passed over without disposing of tmp, since the open has not ended
    // yet.
    if (code != QT_MOVIEA_OPENED && code != QT_MOVIEA_FAILED) return;
    auto *o = static_cast<QT_MOVIE *>(CP_ASYNC_FIND_COOKIE(uint32_t(ref)));
    if (o && code == QT_MOVIEA_OPENED && o->wanted.state != QT_STATE_SHUTTLE && o->movie && tmp->movie) {
        // Both movies need the same time scale before durations are compared and segments copied.
        MV_SET_MOVIE_TIME_SCALE(tmp->movie, o->movie->timeScale);
        const int32_t n = MV_GET_MOVIE_TRACK_COUNT(o->movie);
        for (int32_t i = 1; i <= n; i++) {
            MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
            MV_TRACK grown = nullptr;
            const uint32_t trackCode = QT_MOVIE_TRACK_2_CODE(o->movie, t, 0);
            // Tracks are paired by code, not index. One that has no code, or no partner in the
            // re-read file, is left as it is.
            if (!trackCode || !QT_MOVIE_CODE_2_INDEX(tmp->movie, trackCode, &grown, nullptr) || !grown) continue;
            const int64_t before = t->duration(), after = grown->duration();
            // Just the tail is copied, to the old end: with 250 units before and 400 after, 150
            // units from position 250 go in at 250. A track that has become shorter is not cut.
            if (after > before) MV_INSERT_TRACK_SEGMENT(grown, t, before, after - before, before);
        }
    }
    // Runs for failed opens too; otherwise the object would refuse requests for good.
    if (o) {
        o->appendPending = 0;
        CP_ASYNC_UNREGISTER_COOKIE(o->appendCookie);
        o->appendCookie = 0;
    }
    // The temporary object belongs to this hook once the open has ended, so it is disposed of even
    // when the original is gone.
    QT_MOVIEA_DISPOSE(&tmp);
}

}  // namespace

// The handlers start out null, and each call in this code tests its pointer first, so movies work
// without the window layer.
QT_MOVIE_HANDLERS gQT_MOVIE_HANDLERS = {};

void _QT_MOVIE_OUTPUT(QT_MOVIE *o, CPWIND *window, uint16_t elementIndex)
{
    if (gQT_MOVIE_HANDLERS.setOutput) gQT_MOVIE_HANDLERS.setOutput(o, window, elementIndex);
}

void _QT_MOVIE_METER_KILL(QT_MOVIE *o)
{
    if (o->meterWindow && gQT_MOVIE_HANDLERS.meterKill) gQT_MOVIE_HANDLERS.meterKill(o->meterWindow);
    // Cleared even without a handler, so that a later metering open can create a new window.
    o->meterWindow = nullptr;
}

int32_t QT_MOVIE_RELOAD(QT_MOVIE *o, const uint8_t *newName)
{
    if (!o) return 1;
    // A Pascal string whose first byte is its length: 0x1f = 31 characters. It must change with
    // the text.
    static const uint8_t kText[] = "\x1f" "Reloading Movie, please hold...";
    void *msg = gQT_MOVIE_HANDLERS.messageShow ? gQT_MOVIE_HANDLERS.messageShow(kText) : nullptr;
    releaseMovie(o);
    // A working copy: a new name applies to this open and is not written back to o->spec. The name
    // is copied with its length byte, hence the + 1.
    CP_FSSPEC spec = o->spec;
    if (newName && newName[0]) memcpy(spec.name, newName, size_t(newName[0]) + 1);
    // Window and element are saved before the output is detached, so that they can be attached
    // again to the new movie.
    CPWIND *window = o->window;
    const uint16_t elementIndex = o->elementIndex;
    _QT_MOVIE_OUTPUT(o, nullptr, 0);
    const int32_t ok = _QT_MOVIE_OPEN_FILE(o, &spec, o->flags);
    if (msg && gQT_MOVIE_HANDLERS.messageHide) gQT_MOVIE_HANDLERS.messageHide(msg);
    // The window may have been closed while the file was loading, so its existence is checked
    // before it is used again.
    if (ok && window && gQT_MOVIE_HANDLERS.windowExists && gQT_MOVIE_HANDLERS.windowExists(window))
        _QT_MOVIE_OUTPUT(o, window, elementIndex);
    // After a failure the object survives without a movie; QT_MOVIE_IDLE then answers 0, and the
    // caller still has to dispose of it.
    if (!ok) {
        report("[QT] Reload Failed...", sLastError, &spec);
        return 0;
    }
    _QT_MOVIE_GET_INFO(o);
    // The new movie starts where the old one was; a go-to here would leave
    // a playing object paused.
    MV_SET_MOVIE_TIME(o->movie, _QT_MOVIE_TC2MOVIETIME(o->movie, 0, &o->applied.time));
    // Asking again for what was applied, together with force, makes the next idle restore rate and
    // state on the new movie. The time is taken out because a pending jump would pause it.
    o->wanted = o->applied;
    o->wanted.time = QT_NONE;
    o->force = 1;
    return 1;
}

int32_t _QT_MOVIE_CLOSE(QT_MOVIE *o)
{
    if (!o) return 0;
    // Done first, so an append still under way can no longer find an object that is being taken
    // apart.
    if (o->appendCookie) CP_ASYNC_UNREGISTER_COOKIE(o->appendCookie);
    o->appendCookie = 0;
    // Output and meter window are detached while the movie still exists; the release comes last.
    _QT_MOVIE_OUTPUT(o, nullptr, 0);
    _QT_MOVIE_METER_KILL(o);
    releaseMovie(o);
    return 1;
}

int32_t QT_MOVIE_DISPOSE(QT_MOVIE **o)
{
    // A null pointer or an already cleared one counts as done, so calling this twice on the same
    // variable does no harm.
    if (!o || !*o) return 1;
    _QT_MOVIE_CLOSE(*o);
    delete *o;
    *o = nullptr;
    return 1;
}
