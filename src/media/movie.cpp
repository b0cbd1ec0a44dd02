/*
 * movie.cpp -- MV_: movies, tracks, media, samples and edits in memory.
 *
 * Divisions: the layer and threads; movies; tracks; media and samples;
 * edits. Edits are kept as a plain list; every change first cuts the list
 * at the times it touches (cutAt), so insert, delete and scale only move
 * whole edits.
 */
#include "media/movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/mvdref.h"
#include "platform/movielib.h"

// Keeps a movie as nested records: a movie owns its tracks, a track owns one media and an edit
// list, and a media holds sample records, descriptions and data references. A sample names its
// description by 1-based index, and that description's bytes name the data reference telling where
// the bytes lie. Adding samples changes the media alone; nothing shows until an edit maps a
// stretch of track time onto media time. Edit durations are in movie units and edit media times in
// media units, so both scales enter nearly every edit operation. The layer must be entered before
// a movie is made, and changes come from the thread the movie is attached to.
static bool sEntered;

// Reports the error and hands the same code back, so a check can report and leave in one return
// statement.
static int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

// Sums every sample record, so the cost grows with the sample count. Callers that add many samples
// one at a time should not ask for the start time of each, since addSamples gets it from here.
uint64_t MV_MEDIA_REC::duration() const
{
    uint64_t d = 0;
    for (const MV_SAMPLE &s : samples) d += s.duration;
    return d;
}

MV_MEDIA_REC::~MV_MEDIA_REC() { MV_MEDIA_CLOSE_FILES(this); }

// Closes the one cached read descriptor and forgets its path, so that the next readSample opens
// afresh. Calling it again, or with null, does nothing, which lets both the destructor and
// readSample use it.
void MV_MEDIA_CLOSE_FILES(MV_MEDIA md)
{
    if (!md || md->fd < 0) return;
    close(md->fd);
    md->fd = -1;
    md->fdPath.clear();
}

int64_t MV_TRACK_REC::duration() const
{
    int64_t d = 0;
    for (const MV_EDIT &e : edits) d += e.duration;
    return d;
}

// The longest track decides; track durations include their empty edits. A movie without tracks
// lasts 0.
int64_t MV_MOVIE_REC::duration() const
{
    int64_t d = 0;
    for (const auto &t : tracks) d = std::max(d, t->duration());
    return d;
}

/* ---------------------------------------------------------------- the layer */

int32_t MV_ENTER_MOVIES(void)
{
    if (!QT_INSTALLED()) {
        // A failed entry also clears an earlier successful one, so MV_NEW_MOVIE refuses from then
        // on.
        sEntered = false;
        return fail("The movie layer is not installed", MV_ERR_NOT_INSTALLED, "MV_ENTER_MOVIES");
    }
    sEntered = true;
    return 0;
}

// Entries are not counted: one exit undoes any number of entries. Movies that already exist are
// not touched.
void MV_EXIT_MOVIES(void) { sEntered = false; }
int32_t MV_MOVIES_ENTERED(void) { return sEntered ? 1 : 0; }

// One flag per thread. It records the thread's own entry and plays no part in MV_CHECK_THREAD,
// which looks at the movie's owner instead.
static thread_local bool tOnThread;

int32_t MV_ENTER_MOVIES_ON_THREAD(void)
{
    if (!sEntered) return fail("The movie layer is not entered", MV_ERR_NOT_INSTALLED, "MV_ENTER_MOVIES_ON_THREAD");
    tOnThread = true;
    return 0;
}
void MV_EXIT_MOVIES_ON_THREAD(void) { tOnThread = false; }
int32_t MV_MOVIES_ON_THREAD(void) { return tOnThread ? 1 : 0; }

// The gate in front of almost every call on a movie: 0 only when the movie is attached and the
// calling thread is its owner. A detached movie is refused on every thread, its last owner's
// included, until it is attached again. Each refusal is reported, so use
// MV_GET_MOVIE_THREAD_ATTACH_STATE to ask quietly.
int32_t MV_CHECK_THREAD(MV_MOVIE m)
{
    if (!m) return fail("No movie", MV_ERR_PARAM, "MV_CHECK_THREAD");
    if (m->attached && m->owner == std::this_thread::get_id()) return 0;
    return fail("The movie belongs to another thread", MV_ERR_NOT_THREAD_SAFE,
                m->attached ? "attached elsewhere" : "detached");
}

int32_t MV_DETACH_MOVIE_FROM_CURRENT_THREAD(MV_MOVIE m)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    m->attached = false;
    return 0;
}

// Takes a detached movie for the calling thread; attaching again on the owning thread succeeds and
// changes nothing. A movie still attached elsewhere is refused, so a handover needs the old thread
// to detach first, or MV_RELEASE_MOVIE_FROM_ITS_THREAD.
int32_t MV_ATTACH_MOVIE_TO_CURRENT_THREAD(MV_MOVIE m)
{
    if (!m) return fail("No movie", MV_ERR_PARAM, "MV_ATTACH_MOVIE_TO_CURRENT_THREAD");
    if (m->attached && m->owner != std::this_thread::get_id())
        return fail("The movie is attached to another thread", MV_ERR_NOT_THREAD_SAFE, "attach");
    m->attached = true;
    m->owner = std::this_thread::get_id();
    return 0;
}

// Unlike the detach call this does not ask who the owner is, so a thread other than the owner can
// free the movie for attaching. The caller has to know that the owner no longer works on it.
void MV_RELEASE_MOVIE_FROM_ITS_THREAD(MV_MOVIE m)
{
    if (m) m->attached = false;
}

// 1 when attached to the calling thread, -1 when attached to another, 0 when detached or null.
// Nothing is reported.
int32_t MV_GET_MOVIE_THREAD_ATTACH_STATE(MV_MOVIE m)
{
    if (!m || !m->attached) return 0;
    return m->owner == std::this_thread::get_id() ? 1 : -1;
}

/* ---------------------------------------------------------------- movies */

int32_t MV_NEW_MOVIE(MV_MOVIE *out)
{
    if (!out) return fail("No place for the movie", MV_ERR_PARAM, "MV_NEW_MOVIE");
    *out = nullptr;
    if (!sEntered) return fail("The movie layer is not entered", MV_ERR_NOT_INSTALLED, "MV_NEW_MOVIE");
    *out = new MV_MOVIE_REC;
    (*out)->owner = std::this_thread::get_id();
    return 0;
}

void MV_DISPOSE_MOVIE(MV_MOVIE m)
{
    if (!m) return;
    if (MV_CHECK_THREAD(m)) return;   // another thread's: left alone, reported
    // The playback goes first, while the movie it belongs to still exists. Deleting the movie then
    // drops its tracks and media, and each media's destructor closes its file.
    MV_PLAY_DISPOSE(m->play);
    delete m;
}

int64_t MV_GET_MOVIE_DURATION(MV_MOVIE m) { return m && !MV_CHECK_THREAD(m) ? m->duration() : 0; }

// Rounds to the nearest unit, halves away from zero: 3 units from scale 600 to 100 are 0.5 and
// give 1, and -3 gives -1. The 128-bit product keeps large times from overflowing before the
// division. A scale that is not positive leaves the value unchanged.
int64_t MV_CONVERT_TIME_SCALE(int64_t v, int32_t from, int32_t to)
{
    if (from <= 0 || to <= 0 || from == to) return v;
    const __int128 n = __int128(v) * to;
    const __int128 r = (n >= 0 ? n + from / 2 : n - from / 2) / from;
    return int64_t(r);
}

int32_t MV_SET_MOVIE_TIME_SCALE(MV_MOVIE m, int32_t scale)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (scale <= 0) return fail("Bad time scale", MV_ERR_PARAM, "MV_SET_MOVIE_TIME_SCALE");
    // Only the edits' durations are in movie units; their media times and rates stay as they are.
    // Each duration is rounded by itself, so going to a coarser scale can shift the later edits
    // slightly.
    for (auto &t : m->tracks)
        for (MV_EDIT &e : t->edits) e.duration = MV_CONVERT_TIME_SCALE(e.duration, m->timeScale, scale);
    m->currentTime = MV_CONVERT_TIME_SCALE(m->currentTime, m->timeScale, scale);
    m->selectionTime = MV_CONVERT_TIME_SCALE(m->selectionTime, m->timeScale, scale);
    m->selectionDuration = MV_CONVERT_TIME_SCALE(m->selectionDuration, m->timeScale, scale);
    // Set last, because the conversions above still read the old scale from the movie.
    m->timeScale = scale;
    return 0;
}

int32_t MV_SET_MOVIE_BOX(MV_MOVIE m, const MV_RECT *box)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (!box) return fail("No box", MV_ERR_PARAM, "MV_SET_MOVIE_BOX");
    m->box = *box;
    return 0;
}

int32_t MV_SET_MOVIE_VOLUME(MV_MOVIE m, int16_t volume)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    m->preferredVolume = volume;
    return 0;
}

int32_t MV_SET_MOVIE_SELECTION(MV_MOVIE m, int64_t time, int64_t duration)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (time < 0 || duration < 0) return fail("Bad selection", MV_ERR_PARAM, "MV_SET_MOVIE_SELECTION");
    m->selectionTime = time;
    m->selectionDuration = duration;
    return 0;
}

int32_t MV_SET_MOVIE_ACTIVE_SEGMENT(MV_MOVIE m, int64_t time, int64_t duration)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    m->activeSegmentTime = time;
    // A negative time means no active segment, and its duration is then stored as 0 whatever was
    // passed.
    m->activeSegmentDuration = time < 0 ? 0 : duration;
    return 0;
}

// Picks the track's own list when a track is given, else the movie's. A track of another movie
// gives null, which the callers turn into a parameter error; this matters because only m has had
// its thread checked.
static std::vector<MV_USER_DATA_ITEM> *userDataOf(MV_MOVIE m, MV_TRACK t)
{
    if (t) return t->movie == m ? &t->userData : nullptr;
    return &m->userData;
}

int32_t MV_ADD_USER_DATA(MV_MOVIE m, MV_TRACK t, uint32_t type, const void *data, uint32_t size)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    std::vector<MV_USER_DATA_ITEM> *ud = userDataOf(m, t);
    // An item may be empty, and only then may data be null. The limit is 1 MiB for one item, not
    // for the whole list.
    if (!ud || (size && !data) || size > (1u << 20)) return fail("Bad user data", MV_ERR_PARAM, "MV_ADD_USER_DATA");
    const auto *b = static_cast<const uint8_t *>(data);
    ud->push_back({type, std::vector<uint8_t>(b, b + size)});
    return 0;
}

// index is 1-based and counts only items of the given type: with types A, B, A, index 2 of A is
// the third item. A missing item returns its code without an error report, so callers may loop
// until it fails. out may be null to test for presence.
int32_t MV_GET_USER_DATA_ITEM(MV_MOVIE m, MV_TRACK t, uint32_t type, int32_t index, std::vector<uint8_t> *out)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    std::vector<MV_USER_DATA_ITEM> *ud = userDataOf(m, t);
    if (!ud) return fail("The track is not the movie's", MV_ERR_PARAM, "MV_GET_USER_DATA_ITEM");
    int32_t seen = 0;
    for (const MV_USER_DATA_ITEM &i : *ud) {
        if (i.type == type && ++seen == index) {
            if (out) *out = i.data;
            return 0;
        }
    }
    return MV_ERR_ATOM_NOT_FOUND;
}

/* ---------------------------------------------------------------- tracks */

static int32_t checkTrack(MV_TRACK t, const char *where)
{
    if (!t || !t->movie) return fail("No track", MV_ERR_PARAM, where);
    return MV_CHECK_THREAD(t->movie);
}

int32_t MV_NEW_MOVIE_TRACK(MV_MOVIE m, int32_t width, int32_t height, int16_t volume, MV_TRACK *out)
{
    if (out) *out = nullptr;
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (m->tracks.size() >= MV_MAX_TRACKS) return fail("Too many tracks", MV_ERR_MEM_FULL, "MV_NEW_MOVIE_TRACK");
    auto t = std::make_unique<MV_TRACK_REC>();
    t->movie = m;
    // Ids start at 1, since 0 stands for no track in MV_GET_MOVIE_TRACK and in cleared references.
    // The search skips ids already taken, which matters when nextTrackId does not lie past every
    // id in use.
    uint32_t id = m->nextTrackId ? m->nextTrackId : 1;
    while (MV_GET_MOVIE_TRACK(m, id)) id++;
    t->id = id;
    m->nextTrackId = id + 1;
    t->width = width;
    t->height = height;
    t->volume = volume;
    if (out) *out = t.get();
    m->tracks.push_back(std::move(t));
    return 0;
}

int32_t MV_DISPOSE_MOVIE_TRACK(MV_TRACK t)
{
    if (int32_t rc = checkTrack(t, "MV_DISPOSE_MOVIE_TRACK")) return rc;
    MV_MOVIE m = t->movie;
    const uint32_t id = t->id;
    // References hold ids, not pointers. The id is overwritten with 0 rather than removed, so the
    // other references of the same type keep their index; MV_GET_TRACK_REFERENCE then answers null
    // for the cleared one.
    for (auto &o : m->tracks)
        for (auto &r : o->refs) std::replace(r.second.begin(), r.second.end(), id, 0u);
    const auto it = std::find_if(m->tracks.begin(), m->tracks.end(), [&](auto &p) { return p.get() == t; });
    const std::unique_ptr<MV_TRACK_REC> gone = std::move(*it);   // alive until the playback has let go of it
    m->tracks.erase(it);
    // Called after the track has left the list but before gone is destroyed at the return, so t
    // still points at a live record during the call.
    MV_PLAY_TRACK_GONE(m, t);
    return 0;
}

int32_t MV_GET_MOVIE_TRACK_COUNT(MV_MOVIE m) { return m && !MV_CHECK_THREAD(m) ? int32_t(m->tracks.size()) : 0; }

MV_TRACK MV_GET_MOVIE_INDTRACK(MV_MOVIE m, int32_t index)
{
    if (!m || MV_CHECK_THREAD(m) || index < 1 || size_t(index) > m->tracks.size()) return nullptr;
    return m->tracks[size_t(index - 1)].get();
}

// Looks the id up without a thread check, so that track creation and reference lookup can use it
// directly. Id 0 and unknown ids give null.
MV_TRACK MV_GET_MOVIE_TRACK(MV_MOVIE m, uint32_t id)
{
    if (!m || !id) return nullptr;
    for (auto &t : m->tracks)
        if (t->id == id) return t.get();
    return nullptr;
}

// index is 1-based among the tracks whose media has this handler; tracks without media are passed
// over and not counted.
MV_TRACK MV_GET_MOVIE_INDTRACK_TYPE(MV_MOVIE m, int32_t index, uint32_t handler)
{
    if (!m || MV_CHECK_THREAD(m)) return nullptr;
    int32_t seen = 0;
    for (auto &t : m->tracks)
        if (t->media && t->media->handler == handler && ++seen == index) return t.get();
    return nullptr;
}

int64_t MV_GET_TRACK_DURATION(MV_TRACK t) { return checkTrack(t, "MV_GET_TRACK_DURATION") ? 0 : t->duration(); }

int32_t MV_SET_TRACK_ENABLED(MV_TRACK t, bool on)
{
    if (int32_t rc = checkTrack(t, "MV_SET_TRACK_ENABLED")) return rc;
    t->enabled = on;
    return 0;
}

int32_t MV_SET_TRACK_VOLUME(MV_TRACK t, int16_t volume)
{
    if (int32_t rc = checkTrack(t, "MV_SET_TRACK_VOLUME")) return rc;
    t->volume = volume;
    return 0;
}

int32_t MV_SET_TRACK_DIMENSIONS(MV_TRACK t, int32_t width, int32_t height)
{
    if (int32_t rc = checkTrack(t, "MV_SET_TRACK_DIMENSIONS")) return rc;
    t->width = width;
    t->height = height;
    return 0;
}

int32_t MV_ADD_TRACK_REFERENCE(MV_TRACK t, MV_TRACK to, uint32_t type)
{
    if (int32_t rc = checkTrack(t, "MV_ADD_TRACK_REFERENCE")) return rc;
    // References stay within one movie because only the id is stored, and an id has a meaning only
    // among that movie's tracks.
    if (!to || to->movie != t->movie || to == t) return fail("Bad track reference", MV_ERR_PARAM, "MV_ADD_TRACK_REFERENCE");
    for (auto &r : t->refs) {
        if (r.first == type) {
            r.second.push_back(to->id);
            return 0;
        }
    }
    t->refs.push_back({type, {to->id}});
    return 0;
}

// index is 1-based within the type's list. Null covers both an index past the list and an entry
// whose track was disposed, so a loop that stops at the first null can miss later entries.
MV_TRACK MV_GET_TRACK_REFERENCE(MV_TRACK t, uint32_t type, int32_t index)
{
    if (!t || !t->movie || index < 1) return nullptr;
    for (auto &r : t->refs)
        if (r.first == type && size_t(index) <= r.second.size()) return MV_GET_MOVIE_TRACK(t->movie, r.second[size_t(index - 1)]);
    return nullptr;
}

/* ---------------------------------------------------------------- media and samples */

static int32_t checkMedia(MV_MEDIA md, const char *where)
{
    if (!md || !md->track) return fail("No media", MV_ERR_PARAM, where);
    return MV_CHECK_THREAD(md->track->movie);
}

int32_t MV_NEW_TRACK_MEDIA(MV_TRACK t, uint32_t handler, int32_t timeScale, const MV_DATA_REF *dataRef, MV_MEDIA *out)
{
    if (out) *out = nullptr;
    if (int32_t rc = checkTrack(t, "MV_NEW_TRACK_MEDIA")) return rc;
    // A track takes one media in its life here: a second call is refused rather than replacing the
    // first, whose samples the edits may already show.
    if (t->media || timeScale <= 0 || !handler) return fail("Bad new media", MV_ERR_PARAM, "MV_NEW_TRACK_MEDIA");
    t->media = std::make_unique<MV_MEDIA_REC>();
    MV_MEDIA md = t->media.get();
    md->track = t;
    md->handler = handler;
    md->timeScale = timeScale;
    if (dataRef) {
        md->dataRefs.push_back(*dataRef);
    } else {
        // Without a reference given, the samples lie in the movie's own file. This entry becomes
        // data reference 1, so a sample description naming reference 1 is valid at once.
        MV_DATA_REF self;
        self.type = MV_ALIAS_REF;
        self.flags = MV_DATA_REF_SELF;
        md->dataRefs.push_back(self);
    }
    if (out) *out = md;
    return 0;
}

MV_MEDIA MV_GET_TRACK_MEDIA(MV_TRACK t) { return t ? t->media.get() : nullptr; }

int32_t MV_BEGIN_MEDIA_EDITS(MV_MEDIA md)
{
    if (int32_t rc = checkMedia(md, "MV_BEGIN_MEDIA_EDITS")) return rc;
    md->editing = true;
    return 0;
}

int32_t MV_END_MEDIA_EDITS(MV_MEDIA md)
{
    if (int32_t rc = checkMedia(md, "MV_END_MEDIA_EDITS")) return rc;
    md->editing = false;
    return 0;
}

// An equal reference is reused, so repeated calls for one file do not use up the limit. Type,
// flags, data and path must all match. The index answered is 1-based, the form a sample
// description stores.
int32_t MV_ADD_MEDIA_DATA_REF(MV_MEDIA md, const MV_DATA_REF *ref, int16_t *index)
{
    if (int32_t rc = checkMedia(md, "MV_ADD_MEDIA_DATA_REF")) return rc;
    if (!ref) return fail("No data reference", MV_ERR_PARAM, "MV_ADD_MEDIA_DATA_REF");
    for (size_t i = 0; i < md->dataRefs.size(); i++) {
        const MV_DATA_REF &r = md->dataRefs[i];
        if (r.type == ref->type && r.flags == ref->flags && r.data == ref->data && r.path == ref->path) {
            if (index) *index = int16_t(i + 1);
            return 0;
        }
    }
    if (md->dataRefs.size() >= MV_MAX_DATA_REFS) return fail("Too many data references", MV_ERR_MEM_FULL, "MV_ADD_MEDIA_DATA_REF");
    md->dataRefs.push_back(*ref);
    if (index) *index = int16_t(md->dataRefs.size());
    return 0;
}

int32_t MV_ADD_MEDIA_SAMPLE_DESCRIPTION(MV_MEDIA md, const std::vector<uint8_t> &desc, uint16_t *index)
{
    if (int32_t rc = checkMedia(md, "MV_ADD_MEDIA_SAMPLE_DESCRIPTION")) return rc;
    char info[48];
    snprintf(info, sizeof info, "%zu bytes", desc.size());
    // A description starts with its own size as a big-endian 32-bit number and holds its data
    // reference index in bytes 14 and 15. Both must fit before it is stored, since readSample
    // later follows that index without checking it again.
    if (desc.size() < 16 || CORE_GET_BE32(desc.data()) != desc.size())
        return fail("A bad sample description", MV_ERR_PARAM, info);
    const uint16_t ref = CORE_GET_BE16(desc.data() + 14);
    if (ref < 1 || ref > md->dataRefs.size()) return fail("The sample description's data reference is not there", MV_ERR_PARAM, info);
    for (size_t i = 0; i < md->descs.size(); i++) {
        if (md->descs[i] == desc) {
            if (index) *index = uint16_t(i + 1);
            return 0;
        }
    }
    if (md->descs.size() >= MV_MAX_DESCRIPTIONS) return fail("Too many sample descriptions", MV_ERR_MEM_FULL, info);
    md->descs.push_back(desc);
    if (index) *index = uint16_t(md->descs.size());
    return 0;
}

int32_t MV_GET_MEDIA_SAMPLE_DESCRIPTION_COUNT(MV_MEDIA md)
{
    return md && !checkMedia(md, "MV_GET_MEDIA_SAMPLE_DESCRIPTION_COUNT") ? int32_t(md->descs.size()) : 0;
}

int32_t MV_GET_MEDIA_SAMPLE_DESCRIPTION(MV_MEDIA md, int32_t index, std::vector<uint8_t> *out)
{
    if (int32_t rc = checkMedia(md, "MV_GET_MEDIA_SAMPLE_DESCRIPTION")) return rc;
    if (index < 1 || size_t(index) > md->descs.size() || !out)
        return fail("No sample description of that index", MV_ERR_PARAM, "MV_GET_MEDIA_SAMPLE_DESCRIPTION");
    *out = md->descs[size_t(index - 1)];
    return 0;
}

// Adds count samples after the checks both ways of adding share.
static int32_t addSamples(MV_MEDIA md, uint64_t offset, uint32_t size, uint32_t duration, const std::vector<uint8_t> &desc,
                          uint32_t count, bool sync, bool pending, int64_t *time, const char *where)
{
    if (!count || !duration) return fail("No samples to add", MV_ERR_PARAM, where);
    // The inner minimum keeps the unsigned subtraction from wrapping if the table already holds
    // more than the limit.
    if (count > MV_MAX_SAMPLES - std::min<size_t>(md->samples.size(), MV_MAX_SAMPLES))
        return fail("Too many samples", MV_ERR_MEM_FULL, where);
    uint16_t d = 0;
    if (int32_t rc = MV_ADD_MEDIA_SAMPLE_DESCRIPTION(md, desc, &d)) return rc;
    // The start of the first new sample is the media's duration before they are added. It is
    // computed only on request, as it walks the whole sample table.
    if (time) *time = int64_t(md->duration());
    if (md->samples.capacity() - md->samples.size() < count)   // grow by doubling: one sample at a time stays linear
        md->samples.reserve(std::max(md->samples.size() + count, md->samples.size() * 2));
    // size and duration are those of one sample, and the bytes lie back to back: offset 1000, size
    // 100 and count 3 give offsets 1000, 1100 and 1200. All share one description and sync flag.
    for (uint32_t i = 0; i < count; i++)
        md->samples.push_back({offset + uint64_t(i) * size, size, duration, d, uint8_t(sync), uint8_t(pending)});
    return 0;
}

int32_t MV_ADD_MEDIA_SAMPLE(MV_MEDIA md, const void *data, uint32_t size, uint32_t duration,
                            const std::vector<uint8_t> &desc, uint32_t count, bool sync, int64_t *time)
{
    if (int32_t rc = checkMedia(md, "MV_ADD_MEDIA_SAMPLE")) return rc;
    const uint64_t bytes = uint64_t(size) * count;
    if (!data || !size || desc.size() < 16) return fail("No sample to add", MV_ERR_PARAM, "MV_ADD_MEDIA_SAMPLE");
    const uint16_t ref = CORE_GET_BE16(desc.data() + 14);
    if (ref < 1 || ref > md->dataRefs.size()) return fail("The sample description's data reference is not there", MV_ERR_PARAM, "MV_ADD_MEDIA_SAMPLE");
    const MV_DATA_REF &r = md->dataRefs[ref - 1u];
    // Samples for the movie's own file are held in memory, and their offset is a position in the
    // pending buffer, not in a file. The pending flag tells readSample and the borrowing code
    // which of the two it is.
    if (r.flags & MV_DATA_REF_SELF) {
        if (bytes > (uint64_t(1) << 31) - md->pending.size()) return fail("Too many bytes held", MV_ERR_MEM_FULL, "MV_ADD_MEDIA_SAMPLE");
        const uint64_t at = md->pending.size();
        // The records are added before the bytes, so a refusal leaves the pending buffer as it
        // was. The position was taken beforehand and matches where the bytes land just below.
        if (int32_t rc = addSamples(md, at, size, duration, desc, count, sync, true, time, "MV_ADD_MEDIA_SAMPLE")) return rc;
        const auto *b = static_cast<const uint8_t *>(data);
        md->pending.insert(md->pending.end(), b, b + bytes);
        return 0;
    }
    // Another file: the bytes go at its end now.
    if (r.path.empty()) return fail("The data reference has no file", MV_ERR_UNRESOLVED_REF, "MV_ADD_MEDIA_SAMPLE");
    const int fd = open(r.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return fail("The media file cannot be written", MV_ERR_FILE_NOT_FOUND, r.path.c_str());
    }
    const uint64_t at = uint64_t(st.st_size);
    // The bytes are written before the records, so that no record points at bytes that failed to
    // reach the file. A short write counts as failure.
    const ssize_t w = pwrite(fd, data, bytes, off_t(at));
    close(fd);
    if (w < 0 || uint64_t(w) != bytes) return fail("The media file cannot be written", MV_ERR_BAD_FILE, r.path.c_str());
    return addSamples(md, at, size, duration, desc, count, sync, false, time, "MV_ADD_MEDIA_SAMPLE");
}

int32_t MV_ADD_MEDIA_SAMPLE_REFERENCES64(MV_MEDIA md, uint64_t offset, uint32_t size, uint32_t duration,
                                         const std::vector<uint8_t> &desc, uint32_t count, bool sync, int64_t *time)
{
    if (int32_t rc = checkMedia(md, "MV_ADD_MEDIA_SAMPLE_REFERENCES64")) return rc;
    // Written as a subtraction so the sum of offset and length cannot wrap. The product of two
    // 32-bit numbers fits 64 bits by itself.
    if (offset > (uint64_t(1) << 62) || uint64_t(size) * count > (uint64_t(1) << 62) - offset)
        return fail("Sample references past any file", MV_ERR_PARAM, "MV_ADD_MEDIA_SAMPLE_REFERENCES64");
    return addSamples(md, offset, size, duration, desc, count, sync, false, time, "MV_ADD_MEDIA_SAMPLE_REFERENCES64");
}

int64_t MV_GET_MEDIA_DURATION(MV_MEDIA md) { return md ? int64_t(md->duration()) : 0; }

// The bytes of one sample into *bytes.
static int32_t readSample(MV_MEDIA md, const MV_SAMPLE &s, std::vector<uint8_t> *bytes)
{
    if (s.pending) {
        bytes->assign(md->pending.begin() + ptrdiff_t(s.offset), md->pending.begin() + ptrdiff_t(s.offset + s.size));
        return 0;
    }
    const std::vector<uint8_t> &desc = md->descs[s.desc - 1u];
    const MV_DATA_REF &r = md->dataRefs[CORE_GET_BE16(desc.data() + 14) - 1u];
    // A memory reference has no file to open; its bytes come through MV_MEMORY_REF_READ. On
    // failure the buffer is emptied, so a caller does not see zero-filled bytes as a sample.
    if (r.type == MV_PTR_REF && !(r.flags & MV_DATA_REF_SELF)) {
        bytes->resize(s.size);
        if (MV_MEMORY_REF_READ(r, s.offset, bytes->data(), s.size)) return 0;
        bytes->clear();
        return fail("The sample's memory is not there", MV_ERR_UNRESOLVED_REF, "ptr ");
    }
    const std::string &path = (r.flags & MV_DATA_REF_SELF) ? md->track->movie->file : r.path;
    // One descriptor is kept open per media and reused while the path stays the same. Samples that
    // alternate between two files therefore reopen at each change. An empty path, as for a movie
    // that has no file, fails as an unresolved reference.
    if (md->fd < 0 || md->fdPath != path) {
        MV_MEDIA_CLOSE_FILES(md);
        md->fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (md->fd < 0) return fail("The sample's file is not there", MV_ERR_UNRESOLVED_REF, path.c_str());
        md->fdPath = path;
    }
    bytes->resize(s.size);
    const ssize_t n = pread(md->fd, bytes->data(), s.size, off_t(s.offset));
    if (n < 0 || uint32_t(n) != s.size) {
        bytes->clear();
        return fail("The sample cannot be read", MV_ERR_BAD_FILE, path.c_str());
    }
    return 0;
}

// The index of the sample at time and its start, or -1. The search starts
// at the sample last found when time is not before it (samples are only
// ever appended, so its start stays right): reads in time order do not
// walk the table from its beginning each time.
static int64_t sampleIndexAt(MV_MEDIA md, int64_t time, int64_t *start)
{
    size_t i = 0;
    int64_t at = 0;
    // With the last hit at index 5 starting at 500, a request for 620 begins there, while 480
    // begins at sample 0 again. A search that fails leaves the remembered place as it was.
    if (md->seekIndex < md->samples.size() && time >= md->seekStart) {
        i = md->seekIndex;
        at = md->seekStart;
    }
    for (; i < md->samples.size(); i++) {
        const MV_SAMPLE &s = md->samples[i];
        if (time >= at && time < at + s.duration) {
            *start = at;
            md->seekIndex = i;
            md->seekStart = at;
            return int64_t(i);
        }
        at += s.duration;
    }
    return -1;
}

// Answers the sample that covers time, not only one that starts there; sampleTime gives its real
// start. With bytes null it is a lookup without reading. The other results are filled before the
// read, so they hold even when the read fails.
int32_t MV_GET_MEDIA_SAMPLE2(MV_MEDIA md, int64_t time, std::vector<uint8_t> *bytes, uint32_t *index,
                             int64_t *sampleTime, uint32_t *duration)
{
    if (int32_t rc = checkMedia(md, "MV_GET_MEDIA_SAMPLE2")) return rc;
    int64_t at = 0;
    const int64_t i = sampleIndexAt(md, time, &at);
    if (i < 0) return fail("No sample at that time", MV_ERR_PARAM, "MV_GET_MEDIA_SAMPLE2");
    const MV_SAMPLE &s = md->samples[size_t(i)];
    if (index) *index = uint32_t(i);
    if (sampleTime) *sampleTime = at;
    if (duration) *duration = s.duration;
    return bytes ? readSample(md, s, bytes) : 0;
}

// Reads the sample covering time and as many following ones as fit both limits, all of one
// description so the caller can decode them alike. The first sample is taken even if it alone
// exceeds a limit, so a caller advances each time. With 4-byte samples and maxBytes 4096, a run
// has at most 1024 samples.
int32_t MV_GET_MEDIA_SAMPLES(MV_MEDIA md, int64_t time, uint32_t maxBytes, uint32_t maxDuration,
                             std::vector<uint8_t> *bytes, int64_t *sampleTime, uint32_t *duration)
{
    if (int32_t rc = checkMedia(md, "MV_GET_MEDIA_SAMPLES")) return rc;
    if (!bytes) return fail("No place for the samples", MV_ERR_PARAM, "MV_GET_MEDIA_SAMPLES");
    int64_t at = 0;
    const int64_t first = sampleIndexAt(md, time, &at);
    if (first < 0) return fail("No sample at that time", MV_ERR_PARAM, "MV_GET_MEDIA_SAMPLES");
    bytes->clear();
    // The run of samples taken; one read when they lie one after another in
    // their file (uncompressed sound: a sample a sample frame).
    uint32_t total = 0;
    uint64_t size = 0;
    bool adjacent = !md->samples[size_t(first)].pending;
    size_t end = size_t(first);
    for (; end < md->samples.size(); end++) {
        const MV_SAMPLE &s = md->samples[end];
        if (end > size_t(first) && (size + s.size > maxBytes || total + s.duration > maxDuration ||
                                    s.desc != md->samples[size_t(first)].desc))
            break;
        // size is still the byte count of the samples before this one, so the test asks whether
        // this sample starts exactly where they end. Held samples rule out the single read and go
        // one by one.
        adjacent = adjacent && !s.pending && s.offset == md->samples[size_t(first)].offset + size;
        size += s.size;
        total += s.duration;
    }
    if (adjacent) {
        // A copy of the first record stretched over the whole run lets readSample fetch it in one
        // read; the shared description guarantees one data reference for all of it.
        MV_SAMPLE whole = md->samples[size_t(first)];
        whole.size = uint32_t(size);
        if (int32_t rc = readSample(md, whole, bytes)) return rc;
    } else {
        std::vector<uint8_t> one;
        for (size_t i = size_t(first); i < end; i++) {
            if (int32_t rc = readSample(md, md->samples[i], &one)) return rc;
            bytes->insert(bytes->end(), one.begin(), one.end());
        }
    }
    if (sampleTime) *sampleTime = at;
    if (duration) *duration = total;
    return 0;
}

/* ---------------------------------------------------------------- edits */

// The two time scales an edit list is read in.
struct Scales {
    int32_t movie, media;
    explicit Scales(const MV_TRACK_REC *t) : movie(t->movie->timeScale), media(t->media->timeScale) {}
    // Media units shown by d movie units at rate (the media time a movie
    // time falls in: rounded down).
    int64_t mediaSpan(int64_t d, int32_t rate) const
    {
        // With movie scale 600 and media scale 25, 30 movie units at MV_FIXED_ONE give 750 / 600 =
        // 1.25, so 1. Rounding down keeps the result inside the sample being shown; 128 bits hold
        // the triple product.
        const __int128 n = __int128(d) * rate * media, q = __int128(MV_FIXED_ONE) * movie;
        return int64_t(n / q);
    }
    // Movie units that show m media units at rate.
    int64_t movieSpan(int64_t m, int32_t rate) const
    {
        const __int128 n = __int128(m) * movie * MV_FIXED_ONE, q = __int128(rate) * media;
        // Adding half the divisor rounds to the nearest unit. With movie scale 600 and media scale
        // 48000 at MV_FIXED_ONE, 40 media units are half a movie unit and give 1, while 39 give 0.
        return int64_t((n + q / 2) / q);
    }
};

// Makes an edit begin at time (an empty stretch first when time is past
// the end) and answers its index (the edit count at the end).
static size_t cutAt(std::vector<MV_EDIT> &edits, const Scales &sc, int64_t time)
{
    int64_t at = 0;
    for (size_t i = 0; i < edits.size(); i++) {
        MV_EDIT &e = edits[i];
        if (time == at) return i;
        if (time < at + e.duration) {
            const int64_t d = time - at;
            // The second half starts where the first stops in the media: cutting an edit of 100 at
            // 40, media time 0, equal scales and MV_FIXED_ONE, leaves 40 from 0 and 60 from 40. An
            // empty edit keeps -1 on both sides. The insertion may move the storage, so e must not
            // be used after it.
            MV_EDIT rest{e.duration - d, e.mediaTime < 0 ? -1 : e.mediaTime + sc.mediaSpan(d, e.rate), e.rate};
            e.duration = d;
            edits.insert(edits.begin() + ptrdiff_t(i + 1), rest);
            return i + 1;
        }
        at += e.duration;
    }
    // A time past the end gets an empty edit up to it, which is how something inserted there keeps
    // its distance from the rest. A time exactly at the end adds nothing.
    if (time > at) edits.push_back({time - at, -1, MV_FIXED_ONE});
    return edits.size();
}

static int32_t checkEditTrack(MV_TRACK t, const char *where)
{
    if (int32_t rc = checkTrack(t, where)) return rc;
    if (!t->media) return fail("The track has no media", MV_ERR_PARAM, where);
    if (t->edits.size() >= MV_MAX_EDITS) return fail("Too many edits", MV_ERR_MEM_FULL, where);
    return 0;
}

int32_t MV_INSERT_MEDIA_INTO_TRACK(MV_TRACK t, int64_t trackStart, int64_t mediaTime, int64_t mediaDuration, int32_t rate)
{
    if (int32_t rc = checkEditTrack(t, "MV_INSERT_MEDIA_INTO_TRACK")) return rc;
    char info[96];
    snprintf(info, sizeof info, "at %lld media %lld+%lld", (long long)trackStart, (long long)mediaTime,
             (long long)mediaDuration);
    // A media time of -1 asks for an empty edit; any other must lie within the media, so samples
    // have to be added before they are inserted.
    if (trackStart < 0 || rate <= 0 || mediaDuration <= 0 || mediaTime < -1 ||
        (mediaTime >= 0 && uint64_t(mediaTime) >= t->media->duration()))
        return fail("Bad media insertion", MV_ERR_PARAM, info);
    const int64_t d = Scales(t).movieSpan(mediaDuration, rate);
    if (d <= 0) return fail("Media insertion shorter than a movie unit", MV_ERR_PARAM, info);
    // The new edit goes in front of whatever started at trackStart, and everything from there on
    // moves later by d; nothing is overwritten.
    const size_t i = cutAt(t->edits, Scales(t), trackStart);
    t->edits.insert(t->edits.begin() + ptrdiff_t(i), MV_EDIT{d, mediaTime, rate});
    return 0;
}

// The edits of [in, in + duration) of t, cut to fit.
static std::vector<MV_EDIT> editsOf(MV_TRACK t, int64_t in, int64_t duration)
{
    // Works on a copy so that src's own list gains no cuts. The second cut lies after the first
    // and cannot shift index a.
    std::vector<MV_EDIT> copy = t->edits;
    const Scales sc(t);
    const size_t a = cutAt(copy, sc, in), b = cutAt(copy, sc, in + duration);
    return std::vector<MV_EDIT>(copy.begin() + ptrdiff_t(a), copy.begin() + ptrdiff_t(b));
}

// Where the samples of one description of src's media go in dst's: the
// data reference added there and the description naming it.
struct Borrowed {
    int16_t ref = 0;
    std::vector<uint8_t> desc;
};

// The borrowing of src's description desc (1-based) into `to`, for samples
// by reference or held in memory (pending: their bytes are copied).
static int32_t borrowDesc(MV_TRACK src, MV_MEDIA to, uint16_t desc, bool pending, Borrowed *out)
{
    const MV_MEDIA from = src->media.get();
    const std::vector<uint8_t> &fd = from->descs[desc - 1u];
    MV_DATA_REF ref = from->dataRefs[CORE_GET_BE16(fd.data() + 14) - 1u];
    // A self reference means the file of the movie holding it, so it would name the wrong file
    // once moved to another movie. It stays as it is for samples in memory, whose bytes move
    // along, and when both movies have the same file.
    if ((ref.flags & MV_DATA_REF_SELF) && !pending && to->track->movie->file != src->movie->file) {
        ref.flags = 0;   // the other movie's own file is a file like any other here
        ref.path = src->movie->file;
        // Another writer's own reference ('url ' without data) names no file
        // from elsewhere: the borrowed samples get an alias to it.
        if (ref.type != MV_ALIAS_REF) {
            ref.type = MV_ALIAS_REF;
            ref.data.clear();
            // Remade from the file when the movie is written; made now for one already there.
            if (!to->track->movie->file.empty()) MV_ALIAS_MAKE(ref.path, to->track->movie->file, &ref.data);
        }
    }
    if (int32_t rc = MV_ADD_MEDIA_DATA_REF(to, &ref, &out->ref)) return rc;
    // The copied description still holds the index from src's table; bytes 14 and 15 must name the
    // entry in dst's table instead.
    out->desc = fd;
    CORE_PUT_BE16(out->desc.data() + 14, uint16_t(out->ref));
    return 0;
}

// Copies the samples src's edits show into dst's media, by reference (their
// bytes by copy while they are only held in memory); the edits' media
// times follow. Each description's reference is made once, not per sample.
static int32_t borrowSamples(MV_TRACK src, MV_TRACK dst, std::vector<MV_EDIT> &edits)
{
    if (src->media->handler != dst->media->handler)
        return fail("The tracks hold different media", MV_ERR_PARAM, "MV_INSERT_TRACK_SEGMENT");
    const MV_MEDIA from = src->media.get(), to = dst->media.get();
    const Scales sc(src);
    // Keyed by description and by whether the sample is held in memory, because one description
    // can cover both kinds and they may need different data references.
    std::map<std::pair<uint16_t, bool>, Borrowed> borrowed;
    for (MV_EDIT &e : edits) {
        if (e.mediaTime < 0) continue;
        const int64_t first = e.mediaTime, end = first + sc.mediaSpan(e.duration, e.rate);
        int64_t at = 0, newTime = -1;
        for (const MV_SAMPLE &s : from->samples) {
            // Takes every sample that overlaps the edit's media range, partly shown ones included,
            // because samples are not split.
            if (at + s.duration > first && at < end) {
                const auto key = std::make_pair(s.desc, s.pending != 0);
                auto it = borrowed.find(key);
                if (it == borrowed.end()) {
                    Borrowed b;
                    if (int32_t rc = borrowDesc(src, to, s.desc, s.pending != 0, &b)) return rc;
                    it = borrowed.emplace(key, std::move(b)).first;
                }
                int64_t t0 = 0;   // only the first sample's time is wanted (finding it sums the media)
                int64_t *time = newTime < 0 ? &t0 : nullptr;
                const std::vector<uint8_t> &desc = it->second.desc;
                if (int32_t rc = s.pending ? MV_ADD_MEDIA_SAMPLE(to, from->pending.data() + s.offset, s.size,
                                                                 s.duration, desc, 1, s.sync, time)
                                           : MV_ADD_MEDIA_SAMPLE_REFERENCES64(to, s.offset, s.size, s.duration, desc,
                                                                              1, s.sync, time))
                    return rc;
                // The edit may start inside its first sample, and that offset is kept: with
                // samples of 100, an edit starting at 250 takes the sample at 200; if dst's media
                // held 1000 units, the new media time is 1000 + 50 = 1050.
                if (newTime < 0) newTime = t0 + (first - at);
            }
            at += s.duration;
        }
        e.mediaTime = newTime;
    }
    return 0;
}

int32_t MV_INSERT_TRACK_SEGMENT(MV_TRACK src, MV_TRACK dst, int64_t srcIn, int64_t duration, int64_t dstIn)
{
    if (int32_t rc = checkEditTrack(src, "MV_INSERT_TRACK_SEGMENT")) return rc;
    if (int32_t rc = checkEditTrack(dst, "MV_INSERT_TRACK_SEGMENT")) return rc;
    if (srcIn < 0 || duration <= 0 || dstIn < 0 || srcIn > src->duration() - duration)
        return fail("Bad track segment", MV_ERR_PARAM, "MV_INSERT_TRACK_SEGMENT");
    // piece is a separate copy made before dst is cut, so a track can be copied into itself. A
    // failure while borrowing leaves dst's edits unchanged, though samples already added to its
    // media stay.
    std::vector<MV_EDIT> piece = editsOf(src, srcIn, duration);
    if (dst != src && dst->media.get() != src->media.get()) {
        if (int32_t rc = borrowSamples(src, dst, piece)) return rc;
    }
    if (src->movie->timeScale != dst->movie->timeScale)
        for (MV_EDIT &e : piece) e.duration = MV_CONVERT_TIME_SCALE(e.duration, src->movie->timeScale, dst->movie->timeScale);
    const size_t i = cutAt(dst->edits, Scales(dst), dstIn);
    dst->edits.insert(dst->edits.begin() + ptrdiff_t(i), piece.begin(), piece.end());
    return 0;
}

int32_t MV_DELETE_TRACK_SEGMENT(MV_TRACK t, int64_t start, int64_t duration)
{
    if (int32_t rc = checkEditTrack(t, "MV_DELETE_TRACK_SEGMENT")) return rc;
    if (start < 0 || duration <= 0 || start >= t->duration())
        return fail("Bad track segment", MV_ERR_PARAM, "MV_DELETE_TRACK_SEGMENT");
    // A duration running past the end is clipped: from a track of 100, deleting 50 at 80 removes
    // the last 20. Later edits move earlier to close the gap; the media keeps its samples.
    const int64_t end = std::min(t->duration(), start + duration);
    const Scales sc(t);
    const size_t a = cutAt(t->edits, sc, start), b = cutAt(t->edits, sc, end);
    t->edits.erase(t->edits.begin() + ptrdiff_t(a), t->edits.begin() + ptrdiff_t(b));
    return 0;
}

int32_t MV_SCALE_TRACK_SEGMENT(MV_TRACK t, int64_t start, int64_t oldDuration, int64_t newDuration)
{
    if (int32_t rc = checkEditTrack(t, "MV_SCALE_TRACK_SEGMENT")) return rc;
    if (start < 0 || oldDuration <= 0 || newDuration <= 0 || start > t->duration() - oldDuration)
        return fail("Bad track segment", MV_ERR_PARAM, "MV_SCALE_TRACK_SEGMENT");
    const Scales sc(t);
    const size_t a = cutAt(t->edits, sc, start), b = cutAt(t->edits, sc, start + oldDuration);
    // Each edit's new end is its old end scaled, so the rounding never adds up.
    int64_t oldAt = 0, newAt = 0;
    for (size_t i = a; i < b; i++) {
        MV_EDIT &e = t->edits[i];
        oldAt += e.duration;
        // Three edits of 1 scaled from 3 to 10 end at 3, 6 and 10, giving durations 3, 3 and 4.
        // The minimum of 1 on the next line keeps an edit from vanishing and the rate division
        // from dividing by zero.
        const int64_t end = int64_t(__int128(oldAt) * newDuration / oldDuration);
        const int64_t d = std::max<int64_t>(1, end - newAt);
        if (e.mediaTime >= 0) {
            // The rate changes inversely to the duration so the edit still covers about the same
            // media: 600 units squeezed into 300 play at twice the rate. Empty edits have no media
            // to keep and leave their rate alone.
            const __int128 r = __int128(e.rate) * e.duration / d;
            e.rate = int32_t(std::clamp<__int128>(r, 1, INT32_MAX));
        }
        e.duration = d;
        newAt += d;
    }
    return 0;
}

// Returns -1 both in an empty edit and outside the track, but the rate tells them apart: an empty
// edit gives its own rate, while a time past the end or a failed check leaves 0. An edit covers
// its start and not its end, so a time on a boundary belongs to the later edit.
int64_t MV_TRACK_TIME_TO_MEDIA_TIME(MV_TRACK t, int64_t time, int32_t *rate)
{
    if (rate) *rate = 0;
    if (checkTrack(t, "MV_TRACK_TIME_TO_MEDIA_TIME") || !t->media || time < 0) return -1;
    int64_t at = 0;
    for (const MV_EDIT &e : t->edits) {
        if (time < at + e.duration) {
            if (rate) *rate = e.rate;
            return e.mediaTime < 0 ? -1 : e.mediaTime + Scales(t).mediaSpan(time - at, e.rate);
        }
        at += e.duration;
    }
    return -1;
}
