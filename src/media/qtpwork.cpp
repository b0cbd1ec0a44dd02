/*
 * qtpwork.cpp -- sample references, proxy tracks, growing files and the
 * time-code scan of the playback object (qtpwork.h).
 */
#include "media/qtpwork.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/core.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"
#include "media/qtmovie.h"
#include "media/qtptrack.h"

/* ---------------------------------------------------------------- sample references */

int32_t CP_QT_APPEND_MEDIA_SAMPLES(CP_QT *o, uint32_t, const CP_QT_SAMPLE_REF_REC *rec, MV_MEDIA media,
                                   MV_TRACK track, const std::vector<uint8_t> &desc, uint32_t durationPerSample,
                                   uint32_t sampleCount)
{
    // Takes its own copy of the record and of the description bytes, so the queue never points
    // into the caller's buffers. The media and track are kept as handles and used only at the
    // flush, so they have to stay valid until then.
    if (!o || !rec) return 0;
    CP_QT_SAMPLE_REF *r = nullptr;
    // The region guards the two lists and nothing else. It is left before the allocation and the
    // filling below, which is sound because a record taken off freeRefs belongs to this call alone
    // until it is pushed onto refs.
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    if (!o->freeRefs.empty()) {
        r = o->freeRefs.front();
        o->freeRefs.pop_front();
    }
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    if (!r && !(r = new (std::nothrow) CP_QT_SAMPLE_REF{})) {
        CP_CORE_ERRORC("[CPQT] No memory for a sample reference", MV_ERR_MEM_FULL, "CP_QT_APPEND_MEDIA_SAMPLES");
        return 0;
    }
    r->rec = *rec;
    r->media = media;
    r->track = track;
    r->desc = desc;
    r->factor1 = durationPerSample;
    r->factor2 = sampleCount;
    CP_ASYNC_CRITSECT_ENTER(o->cs);
    o->refs.push_back(r);
    CP_ASYNC_CRITSECT_LEAVE(o->cs);
    return 1;
}

void _CP_QT_TASK_DO_ADD_SAMPLES(CP_QT *o)
{
    // Takes one record per turn and works on it outside the region, so the main thread can go on
    // queueing meanwhile. What it adds is flushed in the same run, because the loop ends only on
    // finding the queue empty. Taking from the front keeps the order of queueing, which matters as
    // each reference lands at its track's end.
    for (;;) {
        CP_QT_SAMPLE_REF *r = nullptr;
        CP_ASYNC_CRITSECT_ENTER(o->cs);
        if (!o->refs.empty()) {
            r = o->refs.front();
            o->refs.pop_front();
        }
        CP_ASYNC_CRITSECT_LEAVE(o->cs);
        if (!r) return;
        // One the layer refuses is dropped (the layer has reported it).
        const CP_QT_SAMPLE_REF_REC &s = r->rec;
        int64_t time = 0;
        // Two steps: the reference is added to the media, which hands back its media time in time,
        // and that stretch is then placed at the current end of the track. The product is widened
        // to 64 bits first; 1001 per sample and 120 samples give 120120 units.
        if (MV_ADD_MEDIA_SAMPLE_REFERENCES64(r->media, s.offset, s.size, s.duration, r->desc, s.count,
                                             !(s.flags & CP_QT_SAMPLE_NOT_SYNC), &time) == 0)
            MV_INSERT_MEDIA_INTO_TRACK(r->track, MV_GET_TRACK_DURATION(r->track), time,
                                       int64_t(r->factor1) * r->factor2, MV_FIXED_ONE);
        // Drops the description bytes before the record goes back for reuse. The other fields may
        // stay stale, since CP_QT_APPEND_MEDIA_SAMPLES overwrites them all.
        r->desc.clear();
        CP_ASYNC_CRITSECT_ENTER(o->cs);
        o->freeRefs.push_front(r);
        CP_ASYNC_CRITSECT_LEAVE(o->cs);
    }
}

/* ---------------------------------------------------------------- proxy tracks */

MV_TRACK _CP_QT_SWAP_PROXY_TRACK(MV_MOVIE m, MV_TRACK t, int32_t apply, int32_t useProxy)
{
    return t ? QT_MOVIE_PROXY_OF(m, t, 0, apply, useProxy) : nullptr;
}

int32_t _CP_QT_SWAP_PROXY_TRACKS(MV_MOVIE m, int32_t useProxy)
{
    int32_t any = 0;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(m);
    // Goes on after the first hit, as every track with a proxy has to be switched and not just the
    // first.
    for (int32_t i = 1; i <= n; i++)
        if (_CP_QT_SWAP_PROXY_TRACK(m, MV_GET_MOVIE_INDTRACK(m, i), 1, useProxy)) any = 1;
    return any;
}

/* ---------------------------------------------------------------- growing files */

void _CP_QT_GROWING_CHECK(CP_QT *o)
{
    CPT date{};
    // A date that can't be read is treated like an unchanged one: nothing is queued and the next
    // look comes CP_QT_REREAD_SECONDS later.
    if (CP_FS_OBJ_GET_PROPERTY(&o->spec, CP_FS_OBJ_P_MODIFIED, &date) != 1 ||
        (o->haveModified && memcmp(&date, &o->modified, sizeof date) == 0)) {
        o->rereadDeadline = TIMEOUT_MARK(0, CP_QT_REREAD_SECONDS);
        return;
    }
    // The first date read is only a baseline, as there is nothing to compare it with and so no
    // sign of growth.
    const bool first = !o->haveModified;
    o->modified = date;
    o->haveModified = 1;
    if (first) return;   // the deadline stays passed: the next pass compares
    _CP_QT_DEBUG("Reloading movie", 0);
    // Cleared while the re-read is under way; _CP_QT_REREAD_DONE sets the next deadline.
    o->rereadDeadline = 0;
    _CP_QT_TASK_Q(o, 0, CP_QT_TASK_REREAD, nullptr, 0);
}

int32_t _CP_QT_APPEND_NEW(CP_QT *o, MV_MOVIE fresh)
{
    MV_MOVIE m = o->movie;
    // Both movies must count in the same units, because the durations below are compared and
    // subtracted directly.
    MV_SET_MOVIE_TIME_SCALE(fresh, m->timeScale);
    int32_t grew = 0;
    const int32_t n = MV_GET_MOVIE_TRACK_COUNT(m);
    for (int32_t i = 1; i <= n; i++) {
        MV_TRACK cur = MV_GET_MOVIE_INDTRACK(m, i), next = nullptr;
        const uint32_t code = QT_MOVIE_TRACK_2_CODE(m, cur, 0);
        // Tracks are matched by code, not by position. One without a code, or without a
        // counterpart in the new movie, is left as it is.
        if (!code || !QT_MOVIE_CODE_2_INDEX(fresh, code, &next, nullptr)) continue;
        const int64_t had = MV_GET_TRACK_DURATION(cur), has = MV_GET_TRACK_DURATION(next);
        // Only the part past the current end is copied, to the same time in the current track.
        // With had 1000 and has 1400, the 400 units from 1000 are inserted at 1000. A track that
        // is equal or shorter in the new movie is not touched.
        if (has > had && MV_INSERT_TRACK_SEGMENT(next, cur, had, has - had, had) == 0) grew = 1;
    }
    if (grew && o->hook) o->hook(o, CP_QT_HOOK_CHANGED, CP_QT_SUB_GROWN, 0, nullptr, 0, o->refCon);
    return grew;
}

void _CP_QT_REREAD_DONE(CP_QT *o, CP_QT_TASK *t)
{
    // Takes the new movie out of the object first, so this call alone owns it and disposes of it
    // below, whether or not anything was appended.
    MV_MOVIE fresh = o->newMovie;
    o->newMovie = nullptr;
    if (fresh) MV_ATTACH_MOVIE_TO_CURRENT_THREAD(fresh);
    if (t->result == 0 && fresh && o->movie && !_CP_QT_TASK_MOVIE_TO_THREAD(o->movie)) {
        _CP_QT_APPEND_NEW(o, fresh);
        // Copied again after the append, which may have changed the movie's box.
        o->movieBox = o->movie->box;
        o->pending |= CP_QT_REQ_TRACKS | CP_QT_REQ_UPDATE | CP_QT_REQ_DURATION;
    }
    MV_DISPOSE_MOVIE(fresh);
    o->rereadDeadline = TIMEOUT_MARK(0, CP_QT_REREAD_SECONDS);
    _CP_QT_DEBUG("Reloading movie Done", t->result);
}

/* ---------------------------------------------------------------- the time-code scan */

int64_t _CP_QT_TC2TIMEVALUE(const CP_QT *o, uint32_t frames, const uint32_t *packed)
{
    if (!o || !o->movie) return 0;
    // A packed SMPTE word, when given, replaces the frames argument.
    if (packed) {
        const SMPTERec t = SMPTE_FROM_WORD(*packed);
        frames = SMPTE_TIME2FRAMES(&t);
    }
    // Frames become units of the object's time scale, then of the movie's. 50 frames of 1001 at
    // scale 30000 are 50050 units, or 1001 in a movie of scale 600. The product is formed in 64
    // bits so long movies don't overflow.
    return MV_CONVERT_TIME_SCALE(int64_t(frames) * o->frameDuration, int32_t(o->timeScale), o->movie->timeScale);
}

// The SMPTE format a time-code definition counts in.
static uint16_t formatOf(const MV_TIMECODE_DEF &d)
{
    switch (d.frames) {
    case 29: case 30: case 59: case 60: return (d.flags & MV_TC_DROP_FRAME) ? SMPTE_F_2997_DROP : SMPTE_F_30;
    case 25: return SMPTE_F_25;
    case 50: return SMPTE_F_50;
    default: return SMPTE_F_24;
    }
}

static CP_QT_TC_SEGMENT segment(uint32_t frame, const SMPTERec &tc)
{
    // The duration stays zero here; the scan fills it in once it knows where the segment ends.
    CP_QT_TC_SEGMENT s{};
    s.kind = CP_QT_TC_SEGMENT_KIND;
    s.position = SMPTE_FRAMES2TIME(frame);
    s.timeCode = SMPTE_TO_WORD(&tc);
    return s;
}

void _CP_QT_TASK_DO_TC_SCAN(CP_QT *o, CP_QT_TASK *t)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    int32_t tolerance = b ? int16_t(int32_t(b->tcBreakThreshold)) : 1;
    // At least 1, since consecutive frames already differ by one and a tolerance of 0 would make
    // ordinary running code look like a break.
    if (tolerance < 1) tolerance = 1;
    const uint32_t frames = _CP_QT_DURATION_FRAMES(o);
    CP_QT_TRACK_INFO info;
    if (!CP_QT_TRACK_GET_PROPERTY(o, QT_TIMECODE_TRACK_CODE, CP_QT_TP_INFO, &info) || !info.handler) return;
    MV_TRACK tc = nullptr;
    _CP_QT_MOVIE_TRACKID_2_INDEX(o->movie, QT_TIMECODE_TRACK_CODE, &tc, nullptr);
    std::vector<CP_QT_TC_SEGMENT> found;
    CP_QT_TC_SEGMENT open = segment(0, SMPTERec{});
    // Counts the frames that continued the open segment, not its first one, hence the run + 1
    // wherever a duration is made.
    uint32_t run = 0;
    if (frames && tc) {
        uint16_t format = SMPTE_F_24;
        int64_t previous = 0;
        for (uint32_t f = 0; f < frames; f++) {
            // Three time bases are crossed for each frame: frame number to movie time, then to the
            // time-code track's media time, where the definition and its frame number are looked
            // up.
            const int64_t mediaTime = MV_TRACK_TIME_TO_MEDIA_TIME(tc, _CP_QT_TC2TIMEVALUE(o, f, nullptr), nullptr);
            MV_TIMECODE_DEF def{};
            int64_t number = 0;
            if (mediaTime < 0 || MV_TIMECODE_AT_TIME(info.handler, mediaTime, &def, &number) != 0) break;
            int32_t h = 0, m = 0, s = 0, fr = 0;
            MV_TIMECODE_FROM_FRAME(def, number, &h, &m, &s, &fr);
            const SMPTERec code{uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(fr)};
            // Fixed at the first frame, so all later codes are turned into numbers by the same
            // count and their differences mean something.
            if (f == 0) format = formatOf(def);
            const int64_t n = SMPTE_TIME2FRAMES_WF(&code, format);
            if (f == 0) {
                open = segment(0, code);
                run = 0;
            } else if (std::llabs(n - previous) <= tolerance) {
                run++;
            } else if (run > 0) {
                const std::string text = "Previous: " + std::to_string(previous) + " This: " + std::to_string(n) +
                                         " Diff: " + std::to_string(n - previous);
                _CP_QT_DEBUG("TC Break Test", 0, text.c_str());
                CPD_MAKE_FROM_FRAMES(&open.duration, run + 1);
                found.push_back(open);
                open = segment(f, code);
                run = 0;
            }
            previous = n;
        }
    }
    // Without a break, the single segment spans the movie's whole frame count, even if the loop
    // stopped early or never ran. The result therefore has at least one entry and size is never
    // zero.
    if (run > 0 || found.empty()) {
        CPD_MAKE_FROM_FRAMES(&open.duration, found.empty() ? frames : run + 1);
        found.push_back(open);
    }
    _CP_QT_DEBUG("TC Break Test Found:", int32_t(found.size()));
    const uint32_t size = uint32_t(found.size() * sizeof(CP_QT_TC_SEGMENT));
    t->data = MEM_NEW_PTR(size, 0);
    // dataSize is set only after the copy, so a failed allocation leaves no size without data.
    if (!t->data) return;
    memcpy(t->data, found.data(), size);
    t->dataSize = size;
}
