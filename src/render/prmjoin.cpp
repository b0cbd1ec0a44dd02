/*
 * prmjoin.cpp -- proxy generations, their end: the track movie that
 * references the chunks, the live proxy's saves and reloads, the final
 * flatten, the end (files, the material, the delayed notifications, the
 * requester's answer) and the link that writes the proxy's path into the
 * playout product's clip records.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/imc.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "content/comreq.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "db/clsclient.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "media/qtmovie.h"
#include "media/qtmtools.h"
#include "media/qtsave.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrfu.h"

namespace {

constexpr uint32_t fMSTA = CP_FOURCC("MSTA"), fCONT = CP_FOURCC("CONT"), fTITL = CP_FOURCC("TITL"),
                   fPRXY = CP_FOURCC("PRXY");
constexpr uint32_t kPlayoutClip = CP_FOURCC("CLIP"), kPlayoutComm = CP_FOURCC("COMM");
// The assertion below pins the combined value, so a change to either named flag stops the build
// instead of quietly altering how both playout cursors mount.
constexpr uint32_t kPlayoutCursorFlags = NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_MOUNT_NO_WAIT;
static_assert(kPlayoutCursorFlags == 0x20080);
constexpr uint32_t kAttachFlags = 72;

void redraw(void) { _KELDPRM_GENPROXY_REDRAW(); }

void pCopy(uint8_t *dst, const uint8_t *src) { _KELDPRM_PSTR_COPY(dst, src); }

// P with another four-character ending (".txt", ".qtc") in place of its last four.
void companion(const KELD_PRM_GENPROXY *j, const char *ending, CP_FSSPEC *out)
{
    *out = j->proxyFile;
    // The copied path still belongs to the proxy's own file. It is emptied so that the new name
    // decides which file is meant.
    out->path[0] = 0;
    // The first byte is the length, so taking 4 from it cuts the extension: "Clip.mov" (8) becomes
    // "Clip" (4), then "Clip.qtc". A name under four characters is kept whole and the ending is
    // simply added.
    if (out->name[0] >= 4) out->name[0] = uint8_t(out->name[0] - 4);
    uint8_t e[8];
    STR_C2P(ending, e);
    STR_ADD(out->name, e);
}

// An empty name marks a file that was not resolved for this generation. The delete helpers and the
// end test this before touching the disk.
bool named(const CP_FSSPEC &s) { return s.name[0] != 0; }

// Takes files that were not resolved or not written, so the end can pass every chunk and companion
// without checking first. The outcome of the delete is not reported.
void deleteLater(const CP_FSSPEC &s)
{
    if (named(s) && CP_FS_OBJ_EXISTS(&s)) CP_FS_OBJ_DELETE(&s, CP_FS_OBJ_OP_RETRY);
}

// A file that will not go is renamed "TRASH-<8 hex>-<generation>.mov" and
// deleted from there later.
void deleteOrTrash(const KELD_PRM_GENPROXY *j, const CP_FSSPEC &s, uint32_t word)
{
    // Leaves at once when there is no name, no file, or the plain delete worked. The trash name is
    // tried only for a file that exists and refuses to go.
    if (!named(s) || !CP_FS_OBJ_EXISTS(&s) || CP_FS_OBJ_DELETE(&s, 0)) return;
    char trash[64];
    // With word 0x1a and generation 3 this gives "TRASH-0000001a-00000003.mov", 27 characters,
    // which fits both buffers. The generation id keeps two jobs' trash names apart.
    snprintf(trash, sizeof trash, "TRASH-%08x-%08x.mov", word, j->id);
    uint8_t name[64];
    STR_C2P(trash, name);
    if (!CP_FS_OBJ_RENAME(&s, name, 0)) return;
    // The spec still carries the old name and path. Both are replaced so the retried delete goes
    // for the renamed file and not for a new one made under the old name.
    CP_FSSPEC moved = s;
    pCopy(moved.name, name);
    moved.path[0] = 0;
    CP_FS_OBJ_DELETE(&moved, CP_FS_OBJ_OP_RETRY);
}

// Works on a closed file or on an open movie: the callers pass one of the two and null for the
// other. It also fills j->timecodeFile, which submitFlatten reads as the sign that this track was
// made and which the end deletes.
void addTimecode(KELD_PRM_GENPROXY *j, const CP_FSSPEC *file, QT_MOVIE *movie)
{
    uint8_t tc[4] = {};
    // The four time code bytes sit at 128 to 131, so at least 132 bytes must have been fetched.
    // With fewer the start time code stays zero.
    if (j->moriSize >= KELDPRM_MORI_TIMECODE_AT + 4) memcpy(tc, j->mori + KELDPRM_MORI_TIMECODE_AT, sizeof tc);
    companion(j, ".qtc", &j->timecodeFile);
    if (!QT_MOVIE_ADD_TIMECODE_TRACK(file, movie, tc, 0, int16_t(j->setup.width), int16_t(j->setup.height)))
        _KELDPRM_GENPROXY_DEBUG("[PROX] The proxy's time code track was not added", j->proxyName, -1);
}

// The proxy material's row in the 'MEDI' cursor's selection for `change`
// (read afresh: the cursor's earlier results are let go); false when it
// cannot be read.
template <class F> bool withMaterial(KELD_PRM_GENPROXY *j, F change)
{
    // Borrows the job's own 'MEDI' cursor, so anything still wanted from its earlier rows must
    // have been copied out before, as job->materials is.
    NTM_CURS *c = j->medi;
    if (!c || !j->proxyMaterial) return false;
    NTM_CURS_DATA_DISPOSE(c, 1);
    NTM_CURS_DATA_DISPOSE(c, 0);
    // The steps depend on each other and stop at the first failure: fetch the row, see that it
    // came, move it into the selection. `change` runs only with the row selected, and the
    // selection is dropped afterwards whatever the outcome.
    bool ok = NTM_CURS_FETCH_BY_ID(c, &j->proxyMaterial, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) &&
              NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
    ok = ok && change(c);
    NTM_CURS_DATA_DISPOSE(c, 1);
    return ok;
}

// The delayed callback runs long after the caller's stack frame is gone, so it needs a heap copy.
// _KELDPRM_GENPROXY_CLEANUP_NOTIFY_CLIENT deletes it.
KELDPRM_PROXY_EVENT *eventCopy(const KELDPRM_PROXY_EVENT &e) { return new KELDPRM_PROXY_EVENT(e); }

void later(uint32_t seconds, CP_ASYNC_CALLBACK cb, uintptr_t refcon)
{
    CPD d{};
    // Seconds become frames of the current SMPTE format, rounded to the nearest: 10 seconds at 25
    // per second are 250 frames, at 29.97 they are 299.7 and so 300.
    CPD_MAKE_FROM_FRAMES(&d, uint32_t(double(seconds) * double(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond) + 0.5));
    // When no delay can be made the callback is called at once with 1. A nonzero result makes both
    // notification callbacks skip their message, yet the event copy is still freed.
    if (!CP_ASYNC_NEW_DELAY(nullptr, 0, &d, cb, refcon)) cb(1, refcon);
}

/* ---- appending ---- */

void appendChunks(KELD_PRM_GENPROXY *j, bool *newVideo)
{
    // Runs on every join step and picks up just the chunks that finished since the last one.
    // Chunks may finish in any order, as each is placed by its own firstFrame.
    for (size_t i = 0; i < j->chunks.size(); i++) {
        KELDPRM_CHUNK &c = j->chunks[i];
        if (!c.done || c.failed || !c.ready || c.appended) continue;
        // Set before the append is tried, so a chunk gets one attempt and later steps pass over
        // it.
        c.appended = 1;
        KELDPRM_COMPONENT &comp = j->components[c.component];
        uint8_t detail[256];
        pCopy(detail, j->proxyName);
        _KELDPRM_PSTR_INDEX(detail, uint32_t(i));
        // The first chunk of a component makes its own track: a track
        // another component made first may have taken the id it was given.
        uint32_t track = comp.hasTrack ? comp.proxyTrack : 0;
        bool ok = false;
        if ((j->setup.flags & KELD_PRM_F_AUDIO_FROM_SOURCE) && comp.audio) {
            _KELDPRM_GENPROXY_DEBUG("Proxy (Audio) Chunk Appended to Track Movie", detail, 0);
            // Audio is referenced straight from the source, so the clip's in point is added on the
            // reading side only. With clipIn 100, firstFrame 250 and length 250, source frames 350
            // to 599 land at 250 to 499 of the track movie.
            ok = QT_MOVIE_APPEND_MOVIE_TRACK(&comp.source, j->movie, comp.sourceTrack, &track,
                                             c.firstFrame + j->clipIn, c.length, c.firstFrame, c.length, nullptr, 0,
                                             0, 0, 0, nullptr);
        } else {
            _KELDPRM_GENPROXY_DEBUG("Proxy Chunk Appended to Track Movie", detail, 0);
            // A chunk file is read from its own frame 0 and from its first video or audio track,
            // whatever track number the component has in the proxy.
            const uint32_t chunkTrack = comp.video ? KELDPRM_TRACK_VIDEO_1 : KELDPRM_TRACK_AUDIO_1;
            ok = QT_MOVIE_APPEND_MOVIE_TRACK(&c.file, j->movie, chunkTrack, &track, 0, 0, c.firstFrame, c.length,
                                             nullptr, 0, 0, 0, 0, nullptr);
        }
        if (!ok) _KELDPRM_GENPROXY_DEBUG("[PROX] A chunk was not appended to the track movie", detail, -1);
        if (ok) comp.hasTrack = 1;
        // The append writes back the id of the track it used. When that differs from the recorded
        // one, the database records are rewritten to match the movie.
        if (ok && track != comp.proxyTrack) {
            comp.proxyTrack = track;
            _KELDPRM_GENPROXY_MODIFY_DB_ENTRIES(j);
        }
        if (comp.video) *newVideo = true;
    }
    if ((j->setup.flags & KELD_PRM_F_TIMECODE) && !j->timecodeAdded && j->movie) {
        // Set before the attempt, so the time code track is added to the growing movie once and a
        // failure is not repeated at each step.
        j->timecodeAdded = 1;
        addTimecode(j, nullptr, j->movie);
    }
}

void liveProxy(KELD_PRM_GENPROXY *j, bool newVideo)
{
    if (!(j->setup.flags & KELD_PRM_F_LIVE)) return;
    // 1.
    if (newVideo && TIMEOUT_IS_EXPIRED(j->saveDeadline) && j->movie) {
        const uint32_t seconds = j->setup.chunkSeconds ? j->setup.chunkSeconds : KELD_PRM_CHUNK_DEFAULT;
        j->saveDeadline = TIMEOUT_MARK(0, seconds);
        QT_MOVIE_SAVE(j->movie);
        if (!j->reloadSent) {
            // Before the first reload the material is synchronised 10 seconds after the save and
            // viewers are told at 15, so the synchronisation comes first. Later saves need the
            // reload alone, after 10 seconds.
            j->syncDeadline = TIMEOUT_MARK(0, KELDPRM_LIVE_SYNC_SECONDS);
            j->reloadDeadline = TIMEOUT_MARK(0, KELDPRM_LIVE_FIRST_RELOAD_SECONDS);
        } else {
            j->reloadDeadline = TIMEOUT_MARK(0, KELDPRM_LIVE_RELOAD_SECONDS);
        }
    }
    // 2.
    if (j->syncDeadline && TIMEOUT_IS_EXPIRED(j->syncDeadline)) {
        // Zero means no deadline; clearing it makes the step fire once per mark.
        j->syncDeadline = 0;
        KELDCOM_SYNCHRONIZE_MATERIAL(j->proxyMaterial, 0);
        _KELDPRM_GENPROXY_DEBUG("First time sync", j->clipName, 0);
    }
    // 3.
    if (j->reloadDeadline && TIMEOUT_IS_EXPIRED(j->reloadDeadline)) {
        j->reloadDeadline = 0;
        // The event is built with the old reloadSent, which tells a first reload from a later one.
        // The flag must therefore be set after this line.
        const KELDPRM_PROXY_EVENT e = KELDPRM_NEXT_PROXY_EVENT(j->clip, j->proxyMaterial, j->reloadSent);
        KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_NEXT_PROXY, &e, sizeof e, 0);
        j->reloadSent = 1;
        _KELDPRM_GENPROXY_DEBUG("Telling Viewers to reload", j->clipName, 0);
    }
}

void submitFlatten(KELD_PRM_GENPROXY *j)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    // Returning without flattenRunning set is how a failure shows. _KELDPRM_GENPROXY_JOIN_STEP
    // tests that flag and ends the job.
    if (!e) return;
    if (j->movie) {
        _KELDPRM_GENPROXY_MESSAGE(j, "Proxy Done, starting flatten", j->clipName, 0);
        // The "Rendering..." text served only while chunks were coming in and must not reach the
        // final file.
        QT_MOVIE_TRACK_REMOVE(j->movie, KELDPRM_TRACK_TEXT, 0);
        if ((j->setup.flags & KELD_PRM_F_TIMECODE) && named(j->timecodeFile)) {
            QT_MOVIE_TRACK_REMOVE(j->movie, KELDPRM_TRACK_TIMECODE, 0);
            addTimecode(j, nullptr, j->movie);
        }
        // The flatten job reads the track movie from disk by its URL, so the last changes have to
        // be saved and the movie closed first. Disposing also clears j->movie, so a second attempt
        // skips this block and only queues the job again.
        QT_MOVIE_SAVE(j->movie);
        QT_MOVIE_DISPOSE(&j->movie);
    }
    KELD_RFU_JOB r{};
    r.reference = j->id;
    r.part = KELD_RFU_PART_FINAL;
    r.type = KELD_RFU_T_FLATTEN;
    memcpy(r.output, j->finalUrl, OBJURL_SIZE);
    memcpy(r.input, j->proxyUrl, OBJURL_SIZE);
    if (j->setup.flags & KELD_PRM_F_HINTED) {
        r.type = KELD_RFU_T_EXPORT;
        r.u.exp.exportKind = 13;
        // The size is capped at KELD_RFU_SETTINGS_MAX before the copy, which keeps it inside the
        // record's settings.
        r.u.exp.settingsSize = std::min<uint16_t>(e->hinted.size, uint16_t(KELD_RFU_SETTINGS_MAX));
        memcpy(r.u.exp.settings, e->hinted.settings, r.u.exp.settingsSize);
    }
    // A priority given with the request wins. Without one (0) a live proxy gets 1 and any other
    // 100.
    const int16_t priority = j->priority ? j->priority : int16_t((j->setup.flags & KELD_PRM_F_LIVE) ? 1 : 100);
    // The reply hook gets the generation's id and not its pointer, as the job may have been
    // released by the time an answer arrives.
    j->flattenJob = _KELDPRM_ADD_RENDER_JOB(j->clipName, priority, 0, &r, nullptr, _KELDPRM_GENPROXY_JOB_REPLY, j->id);
    if (j->flattenJob) j->flattenRunning = 1;
}

}  // namespace

// Gives 1 only if the field was set and exactly one row was written. A missing cursor, material or
// row gives 0.
int32_t _KELDPRM_GENPROXY_MATERIAL_SET(KELD_PRM_GENPROXY *j, uint32_t field, uint32_t value)
{
    return withMaterial(j, [field, value](NTM_CURS *c) {
        return NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, value) && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    });
}

int32_t _KELDPRM_GENPROXY_MATERIAL_DELETE(KELD_PRM_GENPROXY *j)
{
    return withMaterial(j, [](NTM_CURS *c) { return NTM_CURS_SELECTION_DELETE(c, 1) == 1; });
}

void _KELDPRM_GENPROXY_CREATE_MOVIES(KELD_PRM_GENPROXY *j)
{
    // 1.
    if (j->whole) {
        // A whole-clip job has no track movie. An earlier file of that name is removed and
        // j->movie stays null, which keeps the join step from appending.
        if (named(j->proxyFile) && CP_FS_OBJ_EXISTS(&j->proxyFile)) CP_FS_OBJ_DELETE(&j->proxyFile, CP_FS_OBJ_OP_RETRY);
        return;
    }
    if (!named(j->proxyFile)) return;
    // 2.
    deleteOrTrash(j, j->proxyFile, GET_UID());
    // 3.
    j->movie = QT_MOVIE_NEW(&j->proxyFile, QT_MOVIE_F_STORAGE);
    if (!j->movie) {
        _KELDPRM_GENPROXY_DEBUG("[PROX] The track movie was not made", j->proxyName, -1);
        return;
    }
    companion(j, ".txt", &j->textFile);
    if (QT_MOVIE *text = QT_MOVIE_NEW(&j->textFile, QT_MOVIE_F_STORAGE)) {
        uint8_t words[32];
        STR_C2P(j->growing ? "Rendering Live..." : "Rendering...", words);
        // The text lasts for the clip's full duration, so the parts not rendered yet show it.
        const QT_TEXT_ENTRY entry{words, CPD_TO_FRAMES(&j->duration)};
        // Asked for under a fixed id so that submitFlatten can remove the track by the same id.
        uint32_t track = KELDPRM_TRACK_TEXT;
        uint8_t name[8];
        STR_C2P("Text", name);
        if (QT_MOVIE_ADD_TEXT_TRACK(text, &entry, 1, 0, int16_t(j->setup.width), int16_t(j->setup.height)))
            QT_MOVIE_APPEND_MOVIE_TRACK(&j->textFile, j->movie, KELDPRM_TRACK_TEXT, &track, 0, 0, 0, 0, text, 0, 0, 0,
                                        0, name);
        // The track movie refers to this text movie's file, so the file is kept until the end
        // deletes it.
        QT_MOVIE_SAVE(text);
        QT_MOVIE_DISPOSE(&text);
    }
    if (!j->components.empty()) {
        uint32_t track = KELDPRM_TRACK_TIMECODE;
        // The first component's source lends its time code. The result is not checked: the job
        // goes on without such a track.
        QT_MOVIE_APPEND_MOVIE_TRACK(&j->components.front().source, j->movie, KELDPRM_TRACK_TIMECODE, &track, 0, 0, 0,
                                    0, nullptr, 0, 0, 0, 0, nullptr);
    }
    // 4.
    QT_MOVIE_SAVE(j->movie);
}

void _KELDPRM_GENPROXY_JOIN_STEP(KELD_PRM_GENPROXY *j)
{
    bool newVideo = false;
    if (!j->whole && j->movie) appendChunks(j, &newVideo);
    liveProxy(j, newVideo);
    // Failed chunks count here too, as long as they are done. An empty chunk table also passes,
    // but is turned down by the check for a usable chunk further on.
    if (!std::all_of(j->chunks.begin(), j->chunks.end(), [](const KELDPRM_CHUNK &c) { return c.done != 0; })) return;
    // 1.
    const bool needsFlatten = !j->whole && !j->noFlatten;
    // This also serves the second attempt: a first failed flatten clears flattenRunning and leaves
    // flattenDone at 0, so the next step queues it again.
    if (needsFlatten && !j->flattenRunning && !j->flattenDone) {
        submitFlatten(j);
        if (!j->flattenRunning) {
            _KELDPRM_GENPROXY_DEBUG("[PROX] The final flatten was not queued", j->proxyName, -1);
            // The end may release the job, so nothing here may touch it after this call.
            _KELDPRM_GENPROXY_CLEANUP(j, 1);
        }
        return;
    }
    // 3.
    if (needsFlatten && !j->flattenDone) return;
    // Set together with flattenDone on the second failure, so the wait above lets it through to
    // this point.
    if (j->flattenFailed) {
        _KELDPRM_GENPROXY_CLEANUP(j, 1);
        return;
    }
    // A chunk past the end of a recording holds nothing: a recording that
    // never grew makes no proxy.
    const bool usable = std::any_of(j->chunks.begin(), j->chunks.end(), [](const KELDPRM_CHUNK &c) {
        return c.done && !c.failed && c.appended && c.length;
    });
    // One finished chunk that did not fail, was handled by the append and has a length is enough
    // for a proxy. With none, the generation ends as failed and its files and material go.
    _KELDPRM_GENPROXY_CLEANUP(j, usable ? 0 : 1);
}

void _KELDPRM_GENPROXY_FLATTEN_REPLY(KELD_PRM_GENPROXY *j, const KELD_RFU_JOB *record, int32_t code)
{
    switch (code) {
    case KELDPRM_RFU_STARTED:
        _KELDPRM_GENPROXY_MESSAGE(j, "Proxy Flatten Job Started", j->finalName, 0);
        break;
    case KELDPRM_RFU_COMPLETED:
        _KELDPRM_GENPROXY_MESSAGE(j, "Proxy Flatten Job Completed", j->finalName, 0);
        // The answer only records the state. The next join step sees it and ends the generation.
        j->flattenDone = 1;
        j->flattenRunning = 0;
        j->flattenJob = 0;
        break;
    case KELDPRM_RFU_PROGRESS:
        // The record is in big-endian order, so the 16-bit amount is read bytewise at offset 518.
        j->flattenAmount = CORE_GET_BE16(reinterpret_cast<const uint8_t *>(record) + 518);
        _KELDPRM_GENPROXY_PROGRESS(j, j->flattenAmount);
        break;
    case KELDPRM_RFU_START_FAILED:
    case KELDPRM_RFU_FAILED:
    case KELDPRM_RESULT_TIMEOUT:
        _KELDPRM_GENPROXY_MESSAGE(j, "Proxy Flatten Job Failed", j->finalName, -1);
        j->flattenRunning = 0;
        j->flattenJob = 0;
        // The first failure, a timeout included, leaves flattenDone at 0 and so allows one more
        // attempt. The second sets done and failed together.
        if (j->flattenRetried) {
            j->flattenDone = 1;
            j->flattenFailed = 1;
        } else {
            j->flattenRetried = 1;
        }
        break;
    default:
        break;
    }
}

int32_t _KELDPRM_GENPROXY_CLEANUP_NOTIFY_COM(int32_t result, uintptr_t material)
{
    if (result == 0) KELDCOM_SYNCHRONIZE_MATERIAL(uint32_t(material), 0);
    return 0;
}

// Owns the event: it is deleted for any result, while the broadcast goes out only for 0.
int32_t _KELDPRM_GENPROXY_CLEANUP_NOTIFY_CLIENT(int32_t result, uintptr_t event)
{
    auto *e = reinterpret_cast<KELDPRM_PROXY_EVENT *>(event);
    if (result == 0) KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_PROXY_DONE, e, sizeof *e, 0);
    delete e;
    return 0;
}

void _KELDPRM_GENPROXY_CLEANUP(KELD_PRM_GENPROXY *j, int32_t failed)
{
    // The end runs once per generation. A second call, such as one from a hook answering the kills
    // below, returns here.
    if (j->ended) return;
    j->ended = 1;
    const KELD_PRM_SETUP &s = j->setup;
    // 1.
    if (j->movie) QT_MOVIE_DISPOSE(&j->movie);
    if (j->propertyJob) KELD_COM_PROP_ABORT(j->propertyJob, 0);
    j->propertyJob = 0;
    // 2.
    if (j->flattenJob) {
        _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(j->flattenJob), KELDPRM_RESULT_WITHDRAWN);
        j->flattenJob = 0;
        failed = 1;
    }
    _KELDPRM_GENPROXY_CANCEL_COPIES(j);
    for (KELDPRM_CHUNK &c : j->chunks) {
        // Killing a job that was still there makes the end a failure. An id whose job is already
        // gone does not.
        if (c.jobId && _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(c.jobId), KELDPRM_RESULT_WITHDRAWN)) failed = 1;
        c.jobId = 0;
        // The counter is shared by all generations. Clearing the flag with it gives each external
        // chunk's place back exactly once.
        if (c.external) {
            c.external = 0;
            _KELDPRM_DECREASE_EXTERNAL_COUNTER();
        }
    }
    // Starts as zeros and is filled in big-endian order for the requester. A failed generation's
    // answer therefore carries no material id and no URL.
    KELD_PRM_PROXY_INFO info{};
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&info.clipId), j->clip);
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&info.formatId), j->format);
    if (failed) {
        // 3.
        for (const KELDPRM_CHUNK &c : j->chunks) deleteLater(c.file);
        deleteLater(j->proxyFile);
        deleteLater(j->finalFile);
        if (j->proxyMaterial && !_KELDPRM_GENPROXY_MATERIAL_DELETE(j))
            _KELDPRM_GENPROXY_DEBUG("[PROX] The failed proxy's material was not deleted", j->proxyName, -1);
        if (j->reply) KELDACM_IMC_REPLY(j->reply, KELDPRM_MSG_PROXY_NOT_MADE, &info, sizeof info, 0);
    } else {
        // 4.
        if (j->whole && (s.flags & KELD_PRM_F_TIMECODE) && named(j->proxyFile)) addTimecode(j, &j->proxyFile, nullptr);
        if (!j->whole && named(j->proxyFile) && !j->chunks.empty()) {
            // The track movie has to leave its name first, by deletion or by the trash rename,
            // before the flattened file can take it.
            deleteOrTrash(j, j->proxyFile, j->media);
            if (named(j->finalFile) && CP_FS_OBJ_EXISTS(&j->finalFile) &&
                !CP_FS_OBJ_RENAME(&j->finalFile, j->proxyName, 0))
                _KELDPRM_GENPROXY_DEBUG("[PROX] The flattened proxy did not take its name", j->finalName, -1);
        }
        // Marked ready after the rename, so nobody finds a ready material whose name still leads
        // to the track movie.
        if (j->proxyMaterial && !_KELDPRM_GENPROXY_MATERIAL_SET(j, fMSTA, KELDPRM_MSTA_READY))
            _KELDPRM_GENPROXY_DEBUG("[PROX] The proxy's material was not marked ready", j->proxyName, -1);
        for (const KELDPRM_CHUNK &c : j->chunks) deleteLater(c.file);
        if (!(s.flags & KELD_PRM_F_FILE_ONLY)) {
            if (s.proxyType == KELD_PRM_TYPE_MXF_SOURCE)
                KELDCOM_ATTACH_MATERIAL_EXT(j->proxyMaterial, j->clip, kAttachFlags, nullptr, 0);
            else later(KELDPRM_SYNC_SECONDS, _KELDPRM_GENPROXY_CLEANUP_NOTIFY_COM, j->proxyMaterial);
            const KELDPRM_PROXY_EVENT e = KELDPRM_PROXY_DONE_EVENT(j->clip, j->format, j->proxyMaterial);
            // Ownership of the copy passes to the callback, which `later` calls at once if it
            // cannot make the delay.
            later(KELDPRM_DONE_EVENT_SECONDS, _KELDPRM_GENPROXY_CLEANUP_NOTIFY_CLIENT,
                  reinterpret_cast<uintptr_t>(eventCopy(e)));
        }
        if (j->reply) {
            CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&info.materialId), j->proxyMaterial);
            memcpy(info.url, j->proxyUrl, sizeof info.url);
            KELDACM_IMC_REPLY(j->reply, KELDPRM_MSG_PROXY_MADE, &info, sizeof info, 0);
        }
    }
    // The request has been answered on either path; dropping the pointer prevents a second answer.
    j->reply = nullptr;
    // 5.
    deleteLater(j->timecodeFile);
    deleteLater(j->textFile);
    j->chunks.clear();
    redraw();
    // 6.
    if (!failed && (s.flags & KELD_PRM_F_PLAYOUT_UPDATE) && j->playoutContainer[0] && j->playoutTitle[0]) {
        _KELDPRM_GENPROXY_DEBUG("Updating KELD Playout", j->playoutTitle, 0);
        j->playout = CLS_CLIENT_INIT(_KELDPRM_GENPROXY_KTV_DATA, nullptr, _KELDPRM_GENPROXY_KTV_STATUS, j->id);
        CLS_ADR address = s.playout;
        if (j->playout && CLS_CLIENT_OPEN_ASYNC(j->playout, &address)) return;
        _KELDPRM_GENPROXY_DEBUG("Updating KELD Playout Fields Failed", j->playoutTitle, -1);
        if (j->playout) CLS_CLIENT_KILL(j->playout);
        j->playout = nullptr;
    }
    _KELDPRM_GENPROXY_RELEASE(j);
}

/* ---- the playout link ---- */

void _KELDPRM_GENPROXY_KTV_STATUS(CLS_PIPE *, uint16_t code, uintptr_t id)
{
    // The link and its cursors carry the id, so a late message for a released job finds nothing
    // and is dropped.
    KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_FIND(uint32_t(id));
    if (!j || !j->playout) return;
    if (code == CLS_PIPE_S_OPENED) {
        j->playoutClip = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, kPlayoutClip, kPlayoutCursorFlags, j->playout,
                                      _KELDPRM_GENPROXY_KTV_CURS, j->id);
        j->playoutComm = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, kPlayoutComm, kPlayoutCursorFlags, j->playout,
                                      _KELDPRM_GENPROXY_KTV_CURS, j->id);
        // With neither cursor made there is no later hook to start the countdown, so it starts
        // here and the link still gets closed.
        if (!j->playoutClip && !j->playoutComm && !j->playoutCountdown) j->playoutCountdown = 1;
    } else if (code == CLS_PIPE_S_OPEN_FAILED || code == CLS_PIPE_S_LOST) {
        _KELDPRM_GENPROXY_DEBUG("Updating KELD Playout Fields Failed", j->playoutTitle, -1);
        // A countdown already running is left alone, since setting it to 1 again would put off the
        // close.
        if (!j->playoutCountdown) j->playoutCountdown = 1;
    }
}

void _KELDPRM_GENPROXY_KTV_DATA(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    NTM_CLS_CLIENT_DATA(type, data, size, pipe);
}

int32_t _KELDPRM_GENPROXY_KTV_CURS(NTM_CURS *c, int32_t code, void *, uintptr_t id)
{
    KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_FIND(uint32_t(id));
    if (!j) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: {
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, fCONT, NTM_KEY_EQUAL, j->playoutContainer, nullptr) &&
                        NTM_QUERY_SET_KEY_VALUE(q, fTITL, NTM_KEY_EQUAL, j->playoutTitle, nullptr);
        // The cursor takes the query over once it is complete; an incomplete one is still ours and
        // is disposed.
        if (ok) NTM_CURS_SET_QUERY(c, q);
        else NTM_QUERY_DISPOSE(&q);
        if (!ok || !NTM_CURS_QUERY(c, nullptr, 0)) {
            _KELDPRM_GENPROXY_DEBUG("Updating KELD Playout Fields Failed", j->playoutTitle, -1);
            // The cursor is calling this hook, so it must not be disposed until the hook has
            // returned.
            _KELDPRM_CURS_DISPOSE_LATER(c);
        }
        break;
    }
    case NTM_CURS_MSG_MOUNT_REFUSED:
        _KELDPRM_GENPROXY_DEBUG("Updating KELD Playout Fields Failed", j->playoutTitle, -1);
        _KELDPRM_CURS_DISPOSE_LATER(c);
        break;
    case NTM_CURS_MSG_QUERY_DONE: {
        // No matching row is not a fault: nothing is written and the cursor goes without a
        // message.
        const uint32_t rows = NTM_CURS_RECORD_COUNT(c, 0);
        if (rows && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) {
            const uint32_t style = j->setup.playout.kind == CLS_ADR_KIND_APPLETALK ? 1 : 2;
            uint8_t path[256] = {};
            CP_FS_OBJ_OBJURL_GET_PATHNAME(j->proxyUrl, style, path, 1);
            // Each matching row gets the path. The size includes the length byte, so a path of 20
            // characters is written as 21 bytes.
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++)
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, fPRXY, i, path, path[0] + 1u, NTM_CURS_SET_QUIET);
            if (NTM_CURS_SELECTION_MODIFY(c, 1) != 1)
                _KELDPRM_GENPROXY_DEBUG("Updating KELD Playout Fields Failed", j->playoutTitle, -1);
        }
        _KELDPRM_CURS_DISPOSE_LATER(c);
        break;
    }
    case NTM_CURS_MSG_DISPOSED:
        // Forgetting the pointer keeps the close from disposing the cursor again. The end of the
        // second cursor also starts the countdown.
        if (c == j->playoutClip) j->playoutClip = nullptr;
        if (c == j->playoutComm) {
            j->playoutComm = nullptr;
            if (!j->playoutCountdown) j->playoutCountdown = 1;
        }
        break;
    default:
        break;
    }
    return 0;
}

void _KELDPRM_GENPROXY_KTV_IDLE(KELD_PRM_GENPROXY *j)
{
    if (!j->playoutCountdown) {
        CLS_CLIENT_IDLE(j->playout);
        return;
    }
    // The countdown starts at 1 and is raised first, so nine turns return here and the tenth,
    // reaching 11, closes the link. The connection gets no idle time meanwhile.
    if ((++j->playoutCountdown & 0xFF) <= KELDPRM_PLAYOUT_CLOSE_TURNS) return;
    _KELDPRM_GENPROXY_KTV_CLOSE(j);
    _KELDPRM_GENPROXY_RELEASE(j);
}

void _KELDPRM_GENPROXY_KTV_CLOSE(KELD_PRM_GENPROXY *j)
{
    // Cursors go before the link they run on. The loop holds copies of the two pointers, so a hook
    // clearing the job's fields during disposal does not disturb it.
    for (NTM_CURS *c : {j->playoutClip, j->playoutComm})
        if (c && _NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    j->playoutClip = j->playoutComm = nullptr;
    // A job without a link ends here, so calling this twice does no harm.
    if (!j->playout) return;
    CLS_CLIENT_CLOSE(j->playout);
    CLS_CLIENT_KILL(j->playout);
    j->playout = nullptr;
}
