/*
 * prmchunk.cpp -- proxy generations, their middle: the chunks, the idle
 * step up to complete chunks (growth checks, dispatch by proxy type, the
 * external transcoder's returned files), the answers of their render jobs
 * and the reports to the requester.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/imc.h"
#include "app/propform.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "media/datadesc.h"
#include "media/dff.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrfu.h"

namespace {

constexpr uint32_t kPropertyMori = CP_FOURCC("MORI"), kPropertyPoster = CP_FOURCC("POST");
constexpr uint32_t fNAME = CP_FOURCC("NAME"), fFROM = CP_FOURCC("FROM"), fDURA = CP_FOURCC("DURA"),
                   fSIZE = CP_FOURCC("SIZE");
// Names are Pascal strings, a length byte and then the text, so 63 characters fill the 64-byte
// name buffers used below.
constexpr uint32_t kNameMax = 63;

void redraw(void) { _KELDPRM_GENPROXY_REDRAW(); }

// The rate comes from the SMPTE format currently set, not from the generation, so frame counts
// derived from it follow that setting.
double frameRate(void) { return double(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond); }

// The chunk length in frames as a floating-point step; a format without a
// length takes the manager's default.
double chunkStep(const KELD_PRM_GENPROXY *j)
{
    const uint32_t seconds = j->setup.chunkSeconds ? j->setup.chunkSeconds : KELD_PRM_CHUNK_DEFAULT;
    return double(seconds) * frameRate();
}

// The same fallback as chunkStep, but in seconds, as the growth deadline needs it.
uint32_t chunkSeconds(const KELD_PRM_GENPROXY *j)
{
    return j->setup.chunkSeconds ? j->setup.chunkSeconds : KELD_PRM_CHUNK_DEFAULT;
}

// The offset counts bytes from the start of the record, and the value is stored in host order.
// Which offsets mean what depends on the job type, so each case in fillJob uses its own.
void putWord(KELD_RFU_JOB *r, uint32_t at, uint32_t value)
{
    memcpy(reinterpret_cast<uint8_t *>(r) + at, &value, sizeof value);
}

void pCopy(uint8_t *dst, const uint8_t *src) { _KELDPRM_PSTR_COPY(dst, src); }


// name.ext -> name.n.ext (a name without extension gets ".n").
void numbered(const uint8_t *name, uint32_t number, uint8_t *out)
{
    std::string s(reinterpret_cast<const char *>(name + 1), name[0]);
    // A dot in first place does not count as an extension: "News.mov" with 3 becomes "News.3.mov",
    // while ".mov" becomes ".mov.3".
    const size_t dot = s.rfind('.');
    const std::string n = "." + std::to_string(number);
    if (dot == std::string::npos || dot == 0) s += n;
    else s.insert(dot, n);
    STR_C2P_MAX(s.c_str(), out, kNameMax);
}

// A file of that name in the folder of a specification (its address too).
void sibling(const CP_FSSPEC &of, const char *ofUrl, const uint8_t *name, CP_FSSPEC *spec, char *url)
{
    *spec = of;
    // The copied specification still describes the other file, so its name is replaced and its
    // path emptied. Likewise an address whose file part cannot be set is emptied, so that it does
    // not go on naming the other file.
    pCopy(spec->name, name);
    spec->path[0] = 0;
    if (url) {
        memcpy(url, ofUrl, OBJURL_SIZE);
        if (url[0] && !CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, name)) url[0] = 0;
    }
}

// A file of that name inside a folder address; false when the name is not
// one component or the address does not resolve.
bool inFolder(const char *folderUrl, const uint8_t *name, CP_FSSPEC *spec, char *url)
{
    // The name is checked before it enters the address, so a separator or ".." cannot lead out of
    // the folder. The results are written after the last check; on false the caller's spec and url
    // are unchanged.
    if (!_KELDPRM_ONE_COMPONENT(name) || !folderUrl[0]) return false;
    char u[OBJURL_SIZE] = {};
    memcpy(u, folderUrl, strnlen(folderUrl, OBJURL_MAX));
    if (!CP_FS_OBJ_OBJURL_SET_VAL(u, OBJURL_FILE, name)) return false;
    CP_FSSPEC s{};
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(u, &s, 0, 1)) return false;
    *spec = s;
    if (url) memcpy(url, u, OBJURL_SIZE);
    return true;
}

bool transcoderType(uint32_t type)
{
    return type == KELD_PRM_TYPE_TRANSCODER_COPY || type == KELD_PRM_TYPE_TRANSCODER_FLATTEN ||
           type == KELD_PRM_TYPE_TRANSCODER_RENDER;
}

// A job id of 0 is not compared, because chunks without a job hold 0 and the first of them would
// match.
KELDPRM_CHUNK *chunkByNumber(KELD_PRM_GENPROXY *j, uint32_t number, uint32_t jobId)
{
    for (KELDPRM_CHUNK &c : j->chunks)
        if (c.number == number || (jobId && c.jobId == jobId)) return &c;
    return nullptr;
}

// The chunk must be an element of this generation's vector; the index is its distance from the
// first one.
uint32_t indexOf(const KELD_PRM_GENPROXY *j, const KELDPRM_CHUNK *c) { return uint32_t(c - j->chunks.data()); }

/* ---- copies into the watch folder ---- */

struct PendingCopy {
    // A copy's report brings back just the refcon. The generation is kept by id and the chunk by
    // number, not as pointers, because the generation may have ended by the time the report comes.
    uint32_t refcon, generation, number;
};
// An entry lives from just before its copy is started until the copy reports its end, fails to
// begin or is cancelled. A report whose refcon is not listed here is ignored.
std::vector<PendingCopy> sCopies;
uint32_t sCopyCounter;

// The chunk is dispatched again on a later step.
void copyFailed(KELD_PRM_GENPROXY *j, KELDPRM_CHUNK *c)
{
    // With inProgress and awaiting cleared and ready still set, the chunk passes the filter in
    // dispatch again. The external count is given back here because dispatch raises it anew for
    // the next try.
    c->inProgress = c->awaiting = 0;
    c->failed = c->retried = 1;
    _KELDPRM_DECREASE_EXTERNAL_COUNTER();
    _KELDPRM_GENPROXY_MESSAGE(j, "Render Job Delegated to External Transcoder (Copy Failed)", nullptr, -1);
}

/* ---- growth ---- */

void growthCheck(KELD_PRM_GENPROXY *j)
{
    // Runs for growing sources and no more often than the deadline allows. The length of the first
    // component's source stands for all components.
    if (!j->growing || !TIMEOUT_IS_EXPIRED(j->growthDeadline) || j->components.empty()) return;
    _KELDPRM_GENPROXY_DEBUG("Proxy Checking if Source Grew...", j->proxyName, 0);
    DATA_DESCRIPTION d{};
    d.size = sizeof d;
    // A source that cannot be described just postpones the check; it does not count as an
    // unchanged one.
    if (!DFF_DESCRIBE(&j->components.front().source, 0, &d)) {
        j->growthDeadline = TIMEOUT_MARK(0, KELDPRM_GROWTH_SECONDS);
        return;
    }
    const uint32_t length = CPD_TO_FRAMES(&d.duration);
    if (!length || length == j->lastLength) {
        // The count goes back to 0 whenever the length changes, so the source is taken as finished
        // after more than KELDPRM_GROWTH_STABLE checks in a row without a change. A length of 0
        // counts as unchanged.
        if (++j->unchangedChecks > KELDPRM_GROWTH_STABLE) {
            for (KELDPRM_CHUNK &c : j->chunks) {
                // Fits the planned chunks to the final length. With 1000 frames and chunks of 300,
                // the chunk at 600 ends at 900 and stays as it is, the one at 900 is cut to 100
                // frames, and one at 1200 is marked done and appended with length 0, so nothing
                // renders it or waits for it.
                if (c.firstFrame >= length) {
                    // Nothing of it was recorded: no frames to show.
                    c.done = 1;
                    c.appended = 1;
                    c.length = 0;
                } else if (c.firstFrame + c.length >= length) {
                    c.length = length - c.firstFrame;
                }
                c.ready = 1;
            }
            j->growing = 0;
            // lastLength 0 at this point means that length is 0 too, so the loop above has marked
            // all chunks done and empty. The first is also marked failed and flattening is turned
            // off, as there is no material.
            const bool never = j->lastLength == 0;
            if (never) {
                j->noFlatten = 1;
                if (!j->chunks.empty()) j->chunks.front().failed = 1;
            }
            _KELDPRM_GENPROXY_DEBUG(never ? "Proxy Source Stable (Never Grew)..." : "Proxy Source Stable...",
                                    j->proxyName, 0);
            redraw();
        }
        j->growthDeadline = TIMEOUT_MARK(0, KELDPRM_GROWTH_SECONDS);
        return;
    }
    _KELDPRM_GENPROXY_DEBUG("Proxy Source Grew...", j->proxyName, 0);
    // A chunk is released once the source has passed its end. At 700 frames with chunks of 300,
    // those at 0 and 300 become ready; at exactly 600 the second still waits for the next growth
    // or for the source to be declared stable.
    for (KELDPRM_CHUNK &c : j->chunks)
        if (c.firstFrame + c.length < length) c.ready = 1;
    j->lastLength = length;
    j->unchangedChecks = 0;
    // After growth the next look comes a whole chunk length later, not at the shorter rhythm of
    // the unchanged case, since about that much time must pass before another chunk fills.
    j->growthDeadline = TIMEOUT_MARK(0, chunkSeconds(j));
}

/* ---- dispatch ---- */

// The watch copy and the expected return file of a transcoder chunk;
// false when a name is not one component inside its folder.
bool transcoderPaths(KELD_PRM_GENPROXY *j, const KELDPRM_COMPONENT &comp)
{
    // The results go into the generation, not the chunk: dispatch fills them in, and fillJob, the
    // command line job and transcoderReturn read them later.
    const KELD_PRM_SETUP &s = j->setup;
    char watch[OBJURL_SIZE] = {}, back[OBJURL_SIZE] = {};
    memcpy(watch, s.a.folders.watch, strnlen(s.a.folders.watch, OBJURL_MAX));
    memcpy(back, s.a.folders.back, strnlen(s.a.folders.back, OBJURL_MAX));
    if (!inFolder(watch, comp.fileName, &j->watchFile, j->watchUrl)) return false;
    std::string name(reinterpret_cast<const char *>(comp.fileName + 1), comp.fileName[0]);
    // The set-up's extension replaces the name's own: "News.mov" with "mp4" is expected back as
    // "News.mp4". Without one the file must return under its original name. At most 7 characters
    // of the extension are used.
    if (s.extension[0]) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.erase(dot);
        name += ".";
        name.append(reinterpret_cast<const char *>(s.extension + 1), std::min<size_t>(s.extension[0], 7));
    }
    STR_C2P_MAX(name.c_str(), j->returnName, kNameMax);
    if (!inFolder(back, j->returnName, &j->returnFile, j->returnUrl)) return false;
    j->returnDest = j->proxyFile;
    return true;
}

// The record of one chunk's job by proxy type; 0 when the chunk waits
// (poster frame), -1 when it needs no job (the copy has begun or failed).
int32_t fillJob(KELD_PRM_GENPROXY *j, KELDPRM_CHUNK &c, KELD_RFU_JOB *r, uint32_t *timeLimit)
{
    const KELD_PRM_SETUP &s = j->setup;
    const KELDPRM_COMPONENT &comp = j->components[c.component];
    const bool range = (s.flags & KELD_PRM_F_CLIP_RANGE) != 0;
    const uint32_t duration = CPD_TO_FRAMES(&j->duration);
    // Job types keep the in point and the duration at different offsets, so the caller names them.
    // Without the clip range flag nothing is written, and the words keep what they held.
    auto inOut = [&](uint32_t a, uint32_t b) {
        if (!range) return;
        putWord(r, a, j->clipIn);
        putWord(r, b, duration);
    };
    // The transcoder types: the chunk waits for the returned file, not an append.
    auto delegated = [&](const char *text) {
        c.external = 1;
        c.appended = 1;
        _KELDPRM_GENPROXY_MESSAGE(j, text, j->proxyName, 0);
        return 1;
    };
    memset(r, 0, sizeof *r);
    // The reference and the part come back with the job's replies; _KELDPRM_GENPROXY_JOB_REPLY
    // uses them to find the generation and the chunk.
    r->reference = j->id;
    r->part = c.number;
    memcpy(r->input, comp.sourceUrl, OBJURL_SIZE);
    memcpy(r->output, j->proxyUrl, OBJURL_SIZE);
    *timeLimit = 0;
    switch (s.proxyType) {
    case KELD_PRM_TYPE_TRANSCODER_FLATTEN:
        r->type = KELD_RFU_T_FLATTEN;
        memcpy(r->output, j->watchUrl, OBJURL_SIZE);
        inOut(1020, 1024);
        return delegated("Render Job Delegated to External Transcoder (Flatten Start MOV)");
    case KELD_PRM_TYPE_TRANSCODER_RENDER: {
        r->type = KELD_RFU_T_EXPORT;
        uint8_t avi[64];
        pCopy(avi, comp.fileName);
        // Four characters are dropped as a dot and a three-letter extension: "News.mov" has length
        // 8, is cut to 4 and becomes "News.avi". A name shorter than 4 just gets the extension
        // added.
        if (avi[0] >= 4) avi[0] = uint8_t(avi[0] - 4);
        uint8_t ext[8];
        STR_C2P(".avi", ext);
        STR_ADD_MAX(avi, ext, kNameMax);
        CP_FSSPEC ignored{};
        char url[OBJURL_SIZE] = {};
        // Just the address is needed, so the specification is thrown away. On failure no job will
        // follow, so the count raised by dispatch is taken back here and the chunk ends as failed.
        if (!inFolder(j->setup.a.folders.watch, avi, &ignored, url)) {
            c.done = c.failed = 1;
            _KELDPRM_DECREASE_EXTERNAL_COUNTER();
            return -1;
        }
        memcpy(r->output, url, OBJURL_SIZE);
        putWord(r, 1016, 6);
        putWord(r, 1020, 0);
        inOut(1024, 1028);
        return delegated("Render Job Delegated to External Transcoder (Flatten Start AVI)");
    }
    case KELD_PRM_TYPE_TRANSCODER_COPY: {
        c.awaiting = 1;
        c.appended = 1;
        const uint32_t refcon = ++sCopyCounter;
        // Listed before the copy starts, because _KELDPRM_GENPROXY_COPY_HOOK drops reports it
        // finds no entry for.
        sCopies.push_back({refcon, j->id, c.number});
        _KELDPRM_GENPROXY_MESSAGE(j, "Render Job Delegated to External Transcoder (Copy Start)", j->proxyName, 0);
        if (CP_FS_OBJ_COPY(&comp.source, &j->watchFile, 0, 0, _KELDPRM_GENPROXY_COPY_HOOK, refcon)) {
            // awaiting stays set until the copy reports, which keeps dispatch away. external is
            // not set yet either, so transcoderReturn does not look for a result while the
            // transcoder's input is still being copied.
            c.inProgress = 1;
            c.failed = 0;   // an earlier copy's failure is tried again
        } else {
            // Not begun: failed as a copy that failed, and tried again later.
            sCopies.pop_back();
            copyFailed(j, &c);
        }
        return -1;
    }
    case KELD_PRM_TYPE_DV:
        r->type = KELD_RFU_T_DV;
        putWord(r, 1016, KELD_RFU_DV_FILE_TYPE);
        putWord(r, 1024, c.firstFrame);
        putWord(r, 1028, c.length);
        // Must follow the two writes above: with the clip range flag, the clip's in point and
        // duration replace the chunk's first frame and length at the same offsets.
        inOut(1024, 1028);
        c.appended = 1;
        return 1;
    case KELD_PRM_TYPE_FILE_COPY:
        r->type = KELD_RFU_T_FILE_COPY;
        c.appended = 1;
        return 1;
    case KELD_PRM_TYPE_FLATTEN:
        r->type = KELD_RFU_T_FLATTEN;
        putWord(r, 1028, s.track);
        inOut(1020, 1024);
        c.appended = 1;
        return 1;
    case KELD_PRM_TYPE_MXF:
    case KELD_PRM_TYPE_MXF_SOURCE:
        r->type = s.proxyType == KELD_PRM_TYPE_MXF ? KELD_RFU_T_MXF : KELD_RFU_T_MXF_SOURCE;
        putWord(r, 1016, 1);
        putWord(r, 1020, s.track);
        inOut(1024, 1028);
        c.appended = 1;
        return 1;
    case KELD_PRM_TYPE_PICTURE_STAMP:
        // Takes two steps or more. The first asks for the poster property and returns 0, which
        // leaves the chunk ready; a later step goes on once the completion has set posterFetched.
        // A non-zero propertyJob prevents a second request while one is open.
        if (!j->posterFetched) {
            if (!j->propertyJob) {
                j->propertyKind = kPropertyPoster;
                j->propertyJob = KELD_COM_PROP_GET_EXT(j->clip, KELD_COM_THING_CLIP, kPropertyPoster, nullptr, 0,
                                                       _KELDPRM_GENPROXY_PROP_COMPLETION, j->cookie, 0);
                if (!j->propertyJob) j->posterFetched = 1;   // nobody to ask: an empty poster frame
            }
            return 0;
        }
        r->type = KELD_RFU_T_PICTURE_STAMP;
        memcpy(reinterpret_cast<uint8_t *>(r) + 1016, s.video, KELD_RFU_STILL_SIZE);
        memcpy(r->u.stamp.poster, j->poster, sizeof j->poster);
        c.appended = 1;
        return 1;
    default:
        break;
    }
    r->type = KELD_RFU_T_EXPORT;
    // A cut chunk is exported to a file of its own and appended later. A whole one writes straight
    // to the proxy, which is why it is marked appended at once.
    if (!j->whole) {
        memcpy(r->output, c.url, OBJURL_SIZE);
        putWord(r, 1016, 1);
        putWord(r, 1020, comp.sourceTrack);
        // Chunk positions count from the start of the clip, the source's from its own start. With
        // clipIn 250, the chunk at 300 begins at source frame 550.
        putWord(r, 1024, c.firstFrame + j->clipIn);
        putWord(r, 1028, c.length);
    } else {
        c.appended = 1;
        // Types without a case below keep kind 1; type 4, for example, gives 7.
        uint32_t kind = 1;
        switch (s.proxyType) {
        case 2: kind = 6; break;
        case 3: kind = 9; break;
        case 4: kind = 7; break;
        case 5: kind = 5; break;
        case 6: kind = 8; break;
        case 11: kind = 11; break;
        case 15: kind = 3; break;
        case 16: kind = 2; break;
        default: break;
        }
        putWord(r, 1016, kind);
        putWord(r, 1020, s.track);
        inOut(1024, 1028);
    }
    r->u.exp.passThrough = (s.flags & KELD_PRM_F_PASS_THROUGH) ? 1 : 0;
    // The settings follow the chunk's component, so in one generation video and audio chunks can
    // carry different ones. The size is capped to what the record can hold.
    const uint16_t size = comp.video ? s.videoSize : s.audioSize;
    const uint8_t *settings = comp.video ? s.video : s.a.audio;
    r->u.exp.settingsSize = std::min<uint16_t>(size, uint16_t(KELD_PRM_SETTINGS_MAX));
    memcpy(r->u.exp.settings, settings, r->u.exp.settingsSize);
    *timeLimit = uint32_t(double(c.length) / frameRate() * 10.0 + 60.0);
    return 1;
}

void dispatch(KELD_PRM_GENPROXY *j)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    const uint32_t type = j->setup.proxyType;
    for (size_t i = 0; i < j->chunks.size(); i++) {
        KELDPRM_CHUNK &c = j->chunks[i];
        // A chunk leaves this filter when it is queued or copied and comes back when a failure
        // clears both marks. One that is skipped for any reason below stays ready and is looked at
        // again on the next step.
        if (!c.ready || c.done || c.inProgress || c.awaiting) continue;
        const KELDPRM_COMPONENT &comp = j->components[c.component];
        if (transcoderType(type)) {
            // The limit and the count belong to the engine, so all generations share them. A limit
            // of 0 means no limit.
            if (e->setup.transcoderLimit && e->externalJobs >= e->setup.transcoderLimit) continue;
            // Checked before the external count is raised, so this way out has nothing to give
            // back.
            if (!transcoderPaths(j, comp)) {
                _KELDPRM_GENPROXY_MESSAGE(j, "[PROX] The transcoder's file is not one name inside its folder",
                                          comp.fileName, -1);
                c.done = c.failed = 1;
                continue;
            }
            // From here on each way the chunk can end or be put back must lower the count exactly
            // once: a failed or cancelled copy, a refused or failed job, a timeout, or the
            // returned file. A missed decrease would hold a place under the limit for good.
            _KELDPRM_INCREASE_EXTERNAL_COUNTER();
            redraw();
        }
        KELD_RFU_JOB r;
        // Set by fillJob for exports it does not delegate: ten times the playing time plus 60. A
        // chunk of 300 frames at 25 a second plays 12 seconds and gets 12 * 10 + 60 = 180. The
        // other types leave it at 0.
        uint32_t timeLimit = 0;
        const int32_t filled = fillJob(j, c, &r, &timeLimit);
        // Either the chunk waits for its poster frame or fillJob has settled its state itself; in
        // both cases there is no record to queue.
        if (filled <= 0) continue;
        // The requester's priority wins when there is one; otherwise chunks of a growing source
        // get 3 and the rest 2.
        const int16_t priority = j->priority ? j->priority : int16_t(j->growing ? 3 : 2);
        const uint32_t id = _KELDPRM_ADD_RENDER_JOB(c.file.name, priority, timeLimit, &r, nullptr,
                                                    _KELDPRM_GENPROXY_JOB_REPLY, j->id);
        if (!id) {
            if (transcoderType(type)) _KELDPRM_DECREASE_EXTERNAL_COUNTER();
            continue;
        }
        c.jobId = id;
        // awaiting means queued but not started; the started reply clears it, and from then on the
        // chunk's own percentage counts in the progress.
        c.awaiting = c.inProgress = 1;
        uint8_t detail[256];
        pCopy(detail, j->proxyName);
        _KELDPRM_PSTR_INDEX(detail, uint32_t(i));
        _KELDPRM_GENPROXY_DEBUG("Proxy Chunk Job Request", detail, 0);
        if (i == 0) _KELDPRM_GENPROXY_MESSAGE(j, "Starting Render Job", nullptr, 0);
        redraw();
    }
}

/* ---- the transcoder's return ---- */

void transcoderReturn(KELD_PRM_GENPROXY *j)
{
    for (KELDPRM_CHUNK &c : j->chunks) {
        if (!c.external || !c.inProgress || c.done || !TIMEOUT_IS_EXPIRED(c.pollDeadline)) continue;
        // A deadline of 0 means no limit. It is set when the delegated job completes and the
        // set-up has a delay.
        if (c.timeoutDeadline && TIMEOUT_IS_EXPIRED(c.timeoutDeadline)) {
            c.done = c.failed = 1;
            c.inProgress = c.external = 0;
            _KELDPRM_GENPROXY_MESSAGE(j, "Timeout in Looking for file to return from external Transcoder",
                                      j->returnName, -1);
            _KELDPRM_DECREASE_EXTERNAL_COUNTER();
            continue;
        }
        _KELDPRM_GENPROXY_DEBUG("Looking for file to return from external Transcoder", j->returnName, 0);
        uint64_t size = 0;
        uint8_t busy = 0;
        // The order matters: size and busy are filled in by the calls just before their tests. The
        // minimum size and the busy test keep a file that is still being written from being moved
        // away.
        const bool there = CP_FS_OBJ_EXISTS(&j->returnFile) &&
                           CP_FS_OBJ_GET_PROPERTY(&j->returnFile, CP_FS_OBJ_P_DATA_SIZE, &size) &&
                           size > KELDPRM_RETURN_MIN_BYTES &&
                           CP_FS_OBJ_GET_PROPERTY(&j->returnFile, CP_FS_OBJ_P_BUSY, &busy) && !busy;
        if (!there) {
            c.pollDeadline = TIMEOUT_MARK(0, KELDPRM_RETURN_POLL_SECONDS);
            continue;
        }
        // Lowered before the move, because the transcoder's part is over whether or not the move
        // succeeds.
        _KELDPRM_DECREASE_EXTERNAL_COUNTER();
        // The field takes 32 bits, so a larger file is recorded as 4294967295 and not as a wrapped
        // small number. A failure to write it is logged and does not stop the move.
        if (j->proxyMaterial && !_KELDPRM_GENPROXY_MATERIAL_SET(j, fSIZE, uint32_t(std::min<uint64_t>(size, UINT32_MAX))))
            _KELDPRM_GENPROXY_DEBUG("[PROX] The returned file's size was not written", j->proxyName, -1);
        if (CP_FS_OBJ_MOVE(&j->returnFile, &j->returnDest, j->proxyName, CP_FS_OBJ_OP_REPLACE)) {
            c.done = 1;
            c.inProgress = c.external = 0;
            _KELDPRM_GENPROXY_DEBUG("Render Job delegated to external Transcoder is done", j->proxyName, 0);
            // The watch copy goes only after the result has been moved to its place, so a failed
            // move leaves the transcoder's input where it was.
            if (j->setup.flags & KELD_PRM_F_DELETE_WATCH_COPY) CP_FS_OBJ_DELETE(&j->watchFile, CP_FS_OBJ_OP_RETRY);
        } else {
            _KELDPRM_GENPROXY_DEBUG("Render Job, moving file error", j->returnName, -1);
            c.done = c.failed = 1;
            c.inProgress = c.external = 0;
        }
        redraw();
    }
}

}  // namespace

// Refuses null, empty, "." and "..", and names containing a slash, a colon or a zero byte:
// "News.mov" passes, "a/News.mov" does not. The zero byte matters because the length byte would
// count text that a C string reader stops short of.
bool _KELDPRM_ONE_COMPONENT(const uint8_t *name)
{
    if (!name || !name[0]) return false;
    const std::string s(reinterpret_cast<const char *>(name + 1), name[0]);
    return s != "." && s != ".." && s.find('/') == std::string::npos && s.find(':') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

void _KELDPRM_GENPROXY_CREATE_CHUNK(KELD_PRM_GENPROXY *j, uint32_t component, KELDPRM_CHUNK *c, uint32_t total,
                                    uint32_t firstFrame, uint32_t number, int32_t whole)
{
    *c = KELDPRM_CHUNK{};
    c->component = component;
    c->number = number;
    c->firstFrame = firstFrame;
    const uint32_t step = uint32_t(chunkStep(j));
    // firstFrame must lie below total, or the unsigned subtraction wraps; the loop in
    // _KELDPRM_GENPROXY_CUT keeps to that. With 600 frames and a step of 250, the chunk at 500
    // gets 100 frames.
    c->length = whole ? total : std::min(step, total - firstFrame);
    // While the source grows, growthCheck decides when the chunk may be dispatched.
    c->ready = j->growing ? 0 : 1;
    const KELDPRM_COMPONENT &comp = j->components[component];
    if ((j->setup.flags & KELD_PRM_F_AUDIO_FROM_SOURCE) && comp.audio) {
        // Done from the start, so dispatch passes it over; it needs no file name for the same
        // reason.
        c->done = 1;   // its audio comes from the source when appended
        return;
    }
    uint8_t name[64];
    numbered(j->proxyName, number, name);
    sibling(j->proxyFile, j->proxyUrl, name, &c->file, c->url);
}

void _KELDPRM_GENPROXY_CUT(KELD_PRM_GENPROXY *j)
{
    // Cleared before the tests, so a generation without duration or components ends up with no
    // chunks, and the idle walk does not step it. Pointers to earlier chunks are invalid from here
    // on.
    j->chunks.clear();
    const uint32_t total = CPD_TO_FRAMES(&j->duration);
    if (!total || j->components.empty()) return;
    const double step = chunkStep(j);
    // Rounded up so that a remainder gets a cycle: 600 frames at a step of 250 make 3.
    const uint32_t cycles = uint32_t(std::ceil(double(total) / step));
    const uint32_t flags = j->setup.flags;
    const bool videoWhole = (flags & KELD_PRM_F_VIDEO_WHOLE) != 0, audioWhole = (flags & KELD_PRM_F_AUDIO_WHOLE) != 0;
    uint32_t video = 0, audio = 0;
    for (const KELDPRM_COMPONENT &c : j->components) (c.video ? video : audio)++;
    const uint32_t all = uint32_t(j->components.size());
    uint32_t count = 0;
    // With 3 cycles, 1 video and 2 audio components: 9 chunks when all are cut, 3 * 2 + 1 = 7 with
    // the video whole, 3 * 1 + 2 = 5 with the audio whole, and 3 when both are whole.
    if (j->whole) count = 1;
    else if (videoWhole && audioWhole) count = all;
    else if (videoWhole) count = cycles * audio + video;
    else if (audioWhole) count = cycles * video + audio;
    else count = cycles * all;
    j->chunks.resize(count);
    if (j->whole) {
        _KELDPRM_GENPROXY_CREATE_CHUNK(j, 0, &j->chunks[0], total, 0, 1, 1);
        return;
    }
    auto skipped = [&](const KELDPRM_COMPONENT &c) { return (c.video && videoWhole) || (c.audio && audioWhole); };
    uint32_t made = 0;
    uint32_t wholeCount = 0;
    for (const KELDPRM_COMPONENT &c : j->components) wholeCount += skipped(c) ? 1 : 0;
    const uint32_t cut = count - wholeCount;
    // Time is the outer loop, so the chunks of one time span stand next to each other: video at 0,
    // audio at 0, video at 250, audio at 250, numbered 1 to 4. The test against cut keeps the
    // index within the places counted for cut chunks, even if the floating-point sum yields a
    // further step.
    for (double f = 0; uint32_t(f) < total && made < cut; f += step)
        for (uint32_t k = 0; k < all && made < cut; k++) {
            if (skipped(j->components[k])) continue;
            _KELDPRM_GENPROXY_CREATE_CHUNK(j, k, &j->chunks[made], total, uint32_t(f), made + 1, 0);
            made++;
        }
    // The components rendered in one piece come last and continue the numbering.
    for (uint32_t k = 0; k < all && made < count; k++)
        if (skipped(j->components[k])) {
            _KELDPRM_GENPROXY_CREATE_CHUNK(j, k, &j->chunks[made], total, 0, made + 1, 1);
            made++;
        }
    // Drops places the loops did not fill, which would otherwise stay as empty chunks with number
    // 0.
    j->chunks.resize(made);
}

void _KELDPRM_GENPROXY_CREATE_CHUNKS(KELD_PRM_GENPROXY *j)
{
    // 1.
    if ((j->setup.flags & KELD_PRM_F_CLIP_RANGE) && j->clipCursor && NTM_CURS_RECORD_COUNT(j->clipCursor, 0)) {
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(j->clipCursor, 0, fNAME, 0, name, sizeof name);
        // The length byte comes from the database; it is capped so that the copy does not read
        // past the 64-byte buffer.
        if (name[0] > kNameMax) name[0] = kNameMax;
        if (name[0]) pCopy(j->clipName, name);
        CPD in{}, duration{};
        NTM_CURS_FIELD_GET(j->clipCursor, 0, fFROM, 0, &in, sizeof in);
        NTM_CURS_FIELD_GET(j->clipCursor, 0, fDURA, 0, &duration, sizeof duration);
        j->clipIn = CPD_TO_FRAMES(&in);
        // A row without a duration leaves the generation's own in force, while the in point is
        // taken either way.
        if (CPD_TO_FRAMES(&duration)) j->duration = duration;
    }
    // 2.
    if (!CPD_TO_FRAMES(&j->duration)) return;
    // 3.
    KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&j->destination, j->proxyName, &j->proxyFile, j->proxyUrl, 0);
    KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&j->destination, j->finalName, &j->finalFile, j->finalUrl, 0);
    for (KELDPRM_COMPONENT &c : j->components) {
        KELDCOM_CONTAINER_INFO info{};
        // A container that does not resolve leaves this component's source unset, and the others
        // go on. The first that does resolve also gives the playout its container and title.
        if (!KELDCOM_RESOLVE_CONTAINER(0, c.container, &info)) continue;
        if (!j->playoutContainer[0]) {
            pCopy(j->playoutContainer, info.name);
            pCopy(j->playoutTitle, c.fileName);
            if (j->playoutTitle[0] >= 4) j->playoutTitle[0] = uint8_t(j->playoutTitle[0] - 4);
        }
        KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, c.fileName, &c.source, c.sourceUrl, 0);
    }
    // 4. - 6.
    _KELDPRM_GENPROXY_CUT(j);
    // 7.
    redraw();
    // The chunks of a growing source were created not ready, so nothing is dispatched until a
    // check has run; the first is due after a second.
    if (j->growing) j->growthDeadline = TIMEOUT_MARK(0, 1);
}

void _KELDPRM_GENPROXY_NEXT(KELD_PRM_GENPROXY *j)
{
    // The id is kept because the generation may be gone after dispatch, and then j must not be
    // touched, not even to read its id. The join step comes last, so it sees files that returned
    // in this same step.
    const uint32_t id = j->id;
    growthCheck(j);
    dispatch(j);
    if (!_KELDPRM_GENPROXY_FIND(id)) return;
    transcoderReturn(j);
    _KELDPRM_GENPROXY_JOIN_STEP(j);
}

void _KELDPRM_GENPROXY_IDLE(void)
{
    // A step may end generations: walk a copy, each looked up again.
    std::vector<uint32_t> ids;
    for (const KELD_PRM_GENPROXY *j : KELDPRM_GENERATIONS()) ids.push_back(j->id);
    for (uint32_t id : ids) {
        KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_FIND(id);
        if (!j) continue;
        if (j->playout) {
            _KELDPRM_GENPROXY_KTV_IDLE(j);
            continue;
        }
        // The chunks are stepped only after the clip's MORI property has been answered, or could
        // not be asked for. Until then the branch below asks once and waits.
        if (j->moriFetched) {
            if (!j->chunks.empty()) _KELDPRM_GENPROXY_NEXT(j);
            continue;
        }
        if (j->propertyJob) continue;
        j->propertyKind = kPropertyMori;
        j->propertyJob = KELD_COM_PROP_GET_EXT(j->clip, KELD_COM_THING_CLIP, kPropertyMori, nullptr, 0,
                                               _KELDPRM_GENPROXY_PROP_COMPLETION, j->cookie, 0);
        if (!j->propertyJob) j->moriFetched = 1;   // nobody to ask: no time code of the clip
    }
}

void _KELDPRM_GENPROXY_PROP_COMPLETION(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t cookie)
{
    // The generation is found by its cookie, as it may have ended while the request was open. In
    // that case the value is still disposed of at the end.
    KELD_PRM_GENPROXY *j = nullptr;
    for (KELD_PRM_GENPROXY *g : KELDPRM_GENERATIONS())
        if (g->cookie == cookie) j = g;
    if (j) {
        const bool read = status == KELD_COM_PROP_VALUE && value && value->value;
        if (j->propertyKind == kPropertyPoster) {
            // Marked fetched even when the read failed, so the chunk that waits for it goes on
            // with the poster as it stands and does not wait forever.
            j->posterFetched = 1;
            if (read) memcpy(j->poster, value->value, std::min<uint32_t>(value->size, sizeof j->poster));
            if (read) KELD_SWIXEL_POSTER_FRAME(j->poster);
        } else {
            j->moriFetched = 1;
            if (read) {
                j->moriSize = std::min<uint32_t>(value->size, sizeof j->mori);
                memcpy(j->mori, value->value, j->moriSize);
            }
        }
        // MORI and the poster share this one slot; clearing it lets the next property be asked
        // for.
        j->propertyJob = 0;
        j->propertyKind = 0;
    }
    KELD_COM_PROP_DATA_DISPOSE(&value);
}

void _KELDPRM_GENPROXY_MESSAGE(KELD_PRM_GENPROXY *j, const char *text, const uint8_t *detail, int32_t code)
{
    _KELDPRM_DEBUG(text, detail, code);
    // The log gets the text and the code in any case; a requester, if there is one, gets just the
    // text, in a progress reply with both counts 0 that leaves its request open.
    if (!j->reply) return;
    KELD_PRM_PROGRESS p{};
    std::string t = text;
    if (detail && detail[0]) t += " - " + std::string(reinterpret_cast<const char *>(detail + 1), detail[0]);
    STR_C2P_MAX(t.c_str(), p.text, KELDPRM_RFU_TEXT_MAX);
    KELDACM_IMC_REPLY_EXT(j->reply, KELDPRM_MSG_PROGRESS, &p, sizeof p, 0, 0);
}

void _KELDPRM_GENPROXY_PROGRESS(KELD_PRM_GENPROXY *j, uint32_t flattenAmount)
{
    if (!j->reply || j->chunks.empty()) return;
    // A finished chunk counts 100, a running one its own percentage, a queued one nothing. With
    // four chunks, two done and one at 50, that is 250 / 4, cut to 62.
    double sum = 0;
    for (const KELDPRM_CHUNK &c : j->chunks) {
        if (c.done) sum += 100;
        else if (c.inProgress && !c.awaiting) sum += double(c.progress);
    }
    uint32_t done = uint32_t(sum / double(j->chunks.size())), total = 100;
    const bool flattening = !j->whole && !j->flattenDone;
    // Joining the chunks counts as a second hundred: 62 becomes 62 of 200, and with all chunks
    // done and the flattening at 40 it is 140 of 200. A whole proxy has nothing to join and stays
    // at 100.
    if (flattening) {
        done += std::min<uint32_t>(flattenAmount, 100);
        total += 100;
    }
    KELD_PRM_PROGRESS p{};
    // The counts are put in wire order by hand, as KELDPRM_PROGRESS_READ expects of a reply that
    // is not marked foreign.
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&p.done), done);
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&p.total), total);
    std::string t = flattening && flattenAmount ? "Flattening " : "Rendering ";
    t.append(reinterpret_cast<const char *>(j->proxyName + 1), j->proxyName[0]);
    STR_C2P_MAX(t.c_str(), p.text, KELDPRM_RFU_TEXT_MAX);
    KELDACM_IMC_REPLY_EXT(j->reply, KELDPRM_MSG_PROGRESS, &p, sizeof p, 0, 0);
}

void _KELDPRM_GENPROXY_START_CMDLINEJOB(KELD_PRM_GENPROXY *j)
{
    if (!j->setup.commandLine[0]) return;
    KELD_RFU_JOB r{};
    r.reference = j->id;
    r.type = KELD_RFU_T_COMMAND;
    memcpy(r.output, j->returnUrl, OBJURL_SIZE);
    memcpy(r.input, j->watchUrl, OBJURL_SIZE);
    memcpy(r.u.command.line, j->setup.commandLine, sizeof r.u.command.line);
    // The copy fills the whole field, so the last byte is set to zero to make sure the line ends.
    r.u.command.line[KELD_RFU_COMMAND_SIZE - 1] = 0;
    uint8_t name[64];
    STR_C2P("Cmdline Job", name);
    // Queued without a reply hook, so its outcome does not change the generation; the file's
    // arrival is what transcoderReturn looks for.
    _KELDPRM_ADD_RENDER_JOB(name, 2, 0, &r, nullptr, nullptr, 0);
}

void _KELDPRM_GENPROXY_CANCEL_COPIES(KELD_PRM_GENPROXY *j)
{
    // The refcons are gathered first because the entries that hold them are erased before the
    // cancelling starts.
    std::vector<uint32_t> mine;
    for (const PendingCopy &p : sCopies)
        if (p.generation == j->id) mine.push_back(p.refcon);
    // Out of the list first: the cancelled copies' reports find nobody.
    std::erase_if(sCopies, [j](const PendingCopy &p) { return p.generation == j->id; });
    for (uint32_t refcon : mine) {
        CP_FS_OBJ_COPY_CANCEL(_KELDPRM_GENPROXY_COPY_HOOK, refcon);
        _KELDPRM_DECREASE_EXTERNAL_COUNTER();   // counted when its copy began
    }
}

void _KELDPRM_GENPROXY_COPY_HOOK(uint32_t code, uint64_t, uint64_t, int32_t, uint32_t refcon)
{
    // Reports on a copy still under way are ignored; just the two final codes go on.
    if (code != CP_FS_OBJ_COPY_DONE && code != CP_FS_OBJ_COPY_FAILED) return;
    const auto at = std::find_if(sCopies.begin(), sCopies.end(), [refcon](const PendingCopy &p) { return p.refcon == refcon; });
    if (at == sCopies.end()) return;
    // Taken by value, since erasing the entry invalidates the iterator.
    const PendingCopy copy = *at;
    sCopies.erase(at);
    KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_FIND(copy.generation);
    KELDPRM_CHUNK *c = j ? chunkByNumber(j, copy.number, 0) : nullptr;
    if (!c) return;
    if (code == CP_FS_OBJ_COPY_DONE) {
        // external together with inProgress opens the chunk to transcoderReturn, which finishes
        // it. The command line job starts only now because its input is the file just copied.
        c->external = 1;
        c->inProgress = 1;
        c->awaiting = 0;
        _KELDPRM_GENPROXY_MESSAGE(j, "Render Job Delegated to External Transcoder (Copy Done)", nullptr, 0);
        _KELDPRM_GENPROXY_START_CMDLINEJOB(j);
    } else {
        copyFailed(j, c);
    }
    redraw();
}

void _KELDPRM_GENPROXY_JOB_REPLY(uint32_t jobId, KELD_RFU_JOB *record, int32_t code, uintptr_t)
{
    KELD_PRM_GENPROXY *j = record ? _KELDPRM_GENPROXY_FIND(record->reference) : nullptr;
    if (!j) return;
    // The joining job carries this part number in place of a chunk's. A reply from a job that is
    // no longer the current flatten job is dropped.
    if (record->part == KELD_RFU_PART_FINAL) {
        if (jobId == j->flattenJob) _KELDPRM_GENPROXY_FLATTEN_REPLY(j, record, code);
        return;
    }
    KELDPRM_CHUNK *c = chunkByNumber(j, record->part, jobId);
    if (!c) return;
    c->awaiting = 0;
    const uint32_t index = indexOf(j, c);
    uint8_t detail[256];
    pCopy(detail, j->clipName);
    _KELDPRM_PSTR_INDEX(detail, index);
    switch (code) {
    case KELDPRM_RFU_STARTED:
        _KELDPRM_GENPROXY_DEBUG("Proxy Chunk Job Started", detail, 0);
        c->inProgress = 1;
        // The start time is taken at the started reply, so the speed worked out on completion
        // leaves out the time spent in the queue.
        CPT_GET(&c->started);
        break;
    case KELDPRM_RFU_START_FAILED:
    case KELDPRM_RFU_FAILED:
    case KELDPRM_RESULT_TIMEOUT:
        c->jobId = 0;
        // The first failure clears the chunk's marks so that dispatch queues it once more; a
        // failure with retried already set ends it as done and failed. Both give back an external
        // place, since a new try is counted again.
        if (c->retried) {
            _KELDPRM_GENPROXY_DEBUG("Proxy Chunk Job Failed", detail, -1);
            c->inProgress = 0;
            c->done = c->failed = 1;
            if (c->external) {
                c->external = 0;
                _KELDPRM_DECREASE_EXTERNAL_COUNTER();
            }
        } else {
            _KELDPRM_GENPROXY_DEBUG("Proxy Chunk Job Failed, Retrying", detail, -1);
            c->inProgress = c->failed = c->done = c->awaiting = 0;
            c->retried = 1;
            if (c->external) {
                c->external = 0;
                _KELDPRM_DECREASE_EXTERNAL_COUNTER();
            }
        }
        break;
    case KELDPRM_RFU_COMPLETED: {
        char digits[16];
        snprintf(digits, sizeof digits, "%u", index);
        uint8_t n[16];
        STR_C2P(digits, n);
        _KELDPRM_GENPROXY_DEBUG("Proxy Chunk Job Completed", n, 0);
        c->jobId = 0;
        // For a delegated chunk the finished job has merely written the transcoder's input. The
        // chunk stays in progress until its file returns or the deadline set here passes.
        if (c->external) {
            _KELDPRM_GENPROXY_START_CMDLINEJOB(j);
            if (j->setup.delay) c->timeoutDeadline = TIMEOUT_MARK(0, j->setup.delay);
        } else {
            c->done = 1;
            c->inProgress = 0;
        }
        CPT now{};
        CPT_GET(&now);
        CPD d{};
        CPT_COMPARE(&now, &c->started, &d);
        const uint32_t elapsed = CPD_TO_FRAMES(&d);
        // Speed in percent of real time: 300 frames rendered in the time of 150 give 200. An
        // elapsed time of 0 frames gives 0 and avoids the division.
        c->speed = elapsed ? float(double(c->length) * 100.0 / double(elapsed)) : 0.0f;
        if (index == 0) _KELDPRM_GENPROXY_MESSAGE(j, "Finished first chunk", j->clipName, 0);
        break;
    }
    case KELDPRM_RFU_PROGRESS: {
        const auto *b = reinterpret_cast<const uint8_t *>(record);
        // In a progress reply these two words are big-endian, so they are read as bytes and not
        // through the record's fields. 50 of 200 gives 25; a total of 0 keeps the last percentage.
        const uint32_t total = CORE_GET_BE32(b + 520);
        if (total) c->progress = float(double(CORE_GET_BE32(b + 516)) * 100.0 / double(total));
        break;
    }
    default:
        break;
    }
    // Reached after each code, unknown ones included, so the requester sees the new average
    // whenever a chunk's job reports.
    _KELDPRM_GENPROXY_PROGRESS(j, 0);
    redraw();
}
