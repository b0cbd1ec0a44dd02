/*
 * comtle2s.cpp -- the sub-clip job of the timeline server (comtle2s.h).
 *
 * Divisions, in order: the jobs and logging; the name rule; the ending
 * (undo of the inserts, deferred answer); the sub-clips and their links;
 * the property clones; the timeline object's hook; the entry point.
 */
#include "engine/comtle2s.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/project.h"
#include "content/thingprop.h"
#include "content/tlobj.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comdb.h"
#include "engine/comimc.h"
#include "engine/comtlsrv.h"

namespace {

// Makes a sub-clip of a master clip for every content on a timeline's vision tracks, with copies
// of the master's material links and the properties of the content's source clip. The entry point
// opens the timeline object, whose hook first delivers the timeline's info and then, once loaded,
// starts run(), which builds the records in cursor selections and inserts them. Property clones
// follow one at a time, each callback starting the next. Callbacks carry a job's serial and look
// it up in sJobs, so one that comes after the job's end finds nothing. Success and failure both
// pass through end(), which leaves closing, freeing and answering to a later turn.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kCLIP = T("CLIP"), kCOME = T("COME");
constexpr uint32_t kName = T("NAME"), kDura = T("DURA"), kOffs = T("OFFS"), kFlag = T("FLAG"), kMedi = T("MEDI"),
                   kFrom = T("FROM"), kTo = T("TO  "), kDate = T("DATE"), kKind = T("KIND"), kClipF = T("CLIP");
constexpr uint32_t kClipThing = T("clip"), kVision = T("VISO");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
// With the length byte this fills the 64-byte name buffer of addSubClip.
constexpr uint32_t kNameMax = 63;

// One entry per sub-clip, in the order of the selection of `subs`, so an index serves both. Source
// 0 means there is no clip to copy from.
struct Clone {
    uint32_t source;
    uint32_t subClip;
};

// Owns its three cursors and its timeline object; dispose() releases them together with the job.
struct Job {
    uint32_t serial;
    KELDACM_IMC_MSG *message;
    uint32_t uid, timeline, master, flags;
    // 0 while no object is open, or once it has closed by itself.
    uint32_t object;
    TimelineInfo info;
    NTM_CURS *masterRec;      // CLIP, the master
    NTM_CURS *subs;           // CLIP, the new sub-clips in its selection
    NTM_CURS *links;          // COME, the master's rows; their copies in its selection
    // Filled only after the insert succeeded, so end() deletes just what reached the table.
    std::vector<uint32_t> inserted;       // sub-clip ids
    std::vector<uint32_t> insertedLinks;  // COME ids
    std::vector<Clone> clones;
    size_t nextClone;
    // Set once; from then on the hook, the clone callback and further calls of end() leave the job
    // alone.
    bool ending;
};

std::map<uint32_t, Job *> sJobs;
uint32_t sSerial;

// Null once the job is gone, which callers treat as nothing left to do.
Job *find(uintptr_t serial)
{
    auto it = sJobs.find(uint32_t(serial));
    return it == sJobs.end() ? nullptr : it->second;
}

void logLine(const std::string &text, const uint8_t *detail = nullptr, int32_t code = 0)
{
    uint8_t p[256];
    STR_C2P(("[TL SERVER] E2S: " + text).c_str(), p);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, p, detail, code);
}

// The words bring their own spaces: 1 gives "1 edit " and 3 gives "3 edits ".
std::string plural(uint32_t n, const char *one, const char *more) { return std::to_string(n) + (n == 1 ? one : more); }

/* ---- the name rule ---- */

bool endsWith(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    if (s.size() < n) return false;
    // Compares without regard to case. The casts matter, since tolower is undefined for negative
    // char values.
    for (size_t i = 0; i < n; i++)
        if (tolower(uint8_t(s[s.size() - n + i])) != tolower(uint8_t(tail[i]))) return false;
    return true;
}

}  // namespace

void KELD_COM_E2S_NAME(const uint8_t *master, const uint8_t *content, uint32_t k, uint8_t *out)
{
    std::string m = STR_TEXT(master), n = STR_TEXT(content);
    // At most one tail is removed: "A - Video - Video" becomes "A - Video".
    for (const char *tail : {" - Video Insert 2", " - Video Insert 1", " - Video"}) {
        if (endsWith(n, tail)) {
            n = n.substr(0, n.size() - strlen(tail));
            break;
        }
    }
    // Takes characters from the longer name, or from the content's when both are equal. With 40
    // and 30 characters the master shrinks to 30 first, after which the two lose characters in
    // turn until they fit.
    while (m.size() + n.size() > KELD_COM_E2S_NAME_ROOM) {
        std::string &longer = m.size() > n.size() ? m : n;
        longer.pop_back();
    }
    // The first sub-clip (k 0) gets " #001 - ". Sixteen bytes are enough even for a ten-digit
    // number: 15 characters and the terminator.
    char number[16];
    snprintf(number, sizeof number, " #%03u - ", k + 1);
    std::string name = m + number + n;
    // Caps the result whatever the number's width, so callers can rely on a 64-byte buffer.
    if (name.size() > kNameMax) name.resize(kNameMax);
    STR_C2P(name.c_str(), out);
}

namespace {

/* ---- the ending ---- */

void dispose(Job *j)
{
    // The object is closed while the job can still be found, as closing can reach objectHook. The
    // request is not answered here; callers save the message first if they mean to reply.
    if (j->object) KELD_COM_TL_CLOSE(j->object);
    NTM_CURS_DISPOSE(&j->masterRec);
    NTM_CURS_DISPOSE(&j->subs);
    NTM_CURS_DISPOSE(&j->links);
    sJobs.erase(j->serial);
    delete j;
}

// On the next turn of the main loop: the object closed, the answer sent,
// the job freed.
void deferredEnd(uintptr_t serial, uintptr_t ok, uintptr_t, uintptr_t)
{
    // The job may have been freed by KELD_COM_E2S_KILL while this call was waiting.
    Job *j = find(serial);
    if (!j) return;
    // Saved because dispose() frees the job before the reply is sent.
    KELDACM_IMC_MSG *m = j->message;
    dispose(j);
    if (m) KELDACM_IMC_REPLY(m, ok ? KELD_COM_TL_SUB_CLIPS_DONE : KELD_COM_TL_SUB_CLIPS_FAILED, nullptr, 0, 0);
}

void end(Job *j, bool ok, const char *reason = nullptr)
{
    // The first ending decides the answer; later ones are ignored.
    if (j->ending) return;
    j->ending = true;
    if (ok) {
        logLine("Job done");
    } else {
        uint8_t detail[256];
        STR_C2P(reason ? reason : "", detail);
        logLine("Job failed", detail, -1);
        // What was inserted goes again: no sub-clip is left without its
        // links or properties.
        if (!KELDCOM_DB_DELETE_IDS(kCOME, j->insertedLinks.data(), uint32_t(j->insertedLinks.size())) ||
            !KELDCOM_DB_DELETE_IDS(kCLIP, j->inserted.data(), uint32_t(j->inserted.size())))
            CP_CORE_MESSAGEC("[TL SERVER] E2S: The sub-clips inserted could not be deleted", -1, nullptr,
                             "KELD TLSRV", 0, CP_MSG_LEVEL_ERROR);
    }
    // Deferred because end() is also called from inside the object's hook, where the object should
    // not be closed. If no callback can be queued, the job is freed right here, so callers must
    // not touch it after end().
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, j->serial, ok ? 1 : 0, 0, 0, deferredEnd)) deferredEnd(j->serial, ok, 0, 0);
}

/* ---- the sub-clips and their links ---- */

uint32_t framesFromZero(const CPT *t)
{
    // Expresses a point in time as its distance from an all-zero CPT, because the frame conversion
    // takes a duration.
    const CPT zero{};
    CPD d{};
    CPT_COMPARE(&zero, t, &d);
    return CPD_TO_FRAMES(&d);
}

uint32_t masterWord(const Job *j, uint32_t field) { return _KELD_COM_PROJECT_WORD(j->masterRec, 0, field, 0); }

// One sub-clip record appended to the selection of subs; false when it
// cannot be made.
bool addSubClip(Job *j, const ContentData &c, uint32_t k, bool noLinks)
{
    NTM_CURS *s = j->subs;
    const uint32_t at = NTM_CURS_RECORD_COUNT(s, 1);
    // The first record creates the selection, later ones extend it; `at` is the new record's index
    // either way.
    if (!(at ? NTM_CURS_SELECTION_CREATE_MORE(s, 1, 1) : NTM_CURS_SELECTION_CREATE(s, 1, 1))) return false;
    uint8_t name[64];
    KELD_COM_E2S_NAME(NTM_CURS_FIELD_GET_PTR(j->masterRec, 0, kName, 0), c.name, k, name);
    NTM_CURS_FIELD_SET_EXTENDED(s, 1, kName, at, name, name[0] + 1u, NTM_CURS_SET_QUIET);
    CPD duration = c.duration;
    NTM_CURS_FIELD_SET_EXTENDED(s, 1, kDura, at, &duration, sizeof duration, NTM_CURS_SET_QUIET);
    CPD maxDuration{};
    NTM_CURS_FIELD_GET(j->masterRec, 0, kOffs, 0, &maxDuration, sizeof maxDuration);
    NTM_CURS_FIELD_SET_EXTENDED(s, 1, kOffs, at, &maxDuration, sizeof maxDuration, NTM_CURS_SET_QUIET);
    // A master without material links gives sub-clips that carry the extra flag saying so.
    NTM_CURS_FIELD_SET_BY_VAL(s, 1, kFlag, at, KELD_COM_E2S_FLAG | (noLinks ? KELD_COM_E2S_FLAG_NO_LINKS : 0));
    NTM_CURS_FIELD_SET_BY_VAL(s, 1, kMedi, at, masterWord(j, kMedi));
    NTM_CURS_FIELD_SET_BY_VAL(s, 1, kFrom, at, framesFromZero(&c.start));
    const uint32_t end = framesFromZero(&c.end), max = CPD_TO_FRAMES(&maxDuration);
    // 'TO' holds the frames left behind the end, not the end itself: with a master length of 500
    // and a content from 100 to 180, 'FROM' is 100 and 'TO' is 320. An end beyond the master's
    // length gives 0.
    NTM_CURS_FIELD_SET_BY_VAL(s, 1, kTo, at, max > end ? max - end : 0);
    // The master's date is the default; sourceDates may replace it before the insert.
    CPT date{};
    NTM_CURS_FIELD_GET(j->masterRec, 0, kDate, 0, &date, sizeof date);
    NTM_CURS_FIELD_SET_EXTENDED(s, 1, kDate, at, &date, sizeof date, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_BY_VAL(s, 1, kKind, at, masterWord(j, kKind));
    // Added even without a source clip, with source 0, so that entries and selection rows keep the
    // same index. The record has its id already, before it is inserted.
    j->clones.push_back({c.sourcePresent ? c.sourceClipId : 0, NTM_CURS_RECORD_GET_ID(s, 1, at)});
    return true;
}

// The vision tracks' contents as sub-clips; false when it failed (ended).
bool collect(Job *j, bool noLinks)
{
    CPT from{}, to{};
    CPD span = j->info.duration;
    // From zero to the timeline's duration, so the content query spans the whole timeline.
    CPT_ADD_DURATION(&to, &span);
    TimelineTrackInfo track{};
    // Counts across tracks: 3 edits on one and 2 on the next are numbered 001 to 005.
    uint32_t k = 0;
    for (uint32_t id = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(j->object, 0, &track); id;
         id = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(j->object, id, &track)) {
        if (track.flavour != kVision) {
            logLine("Skipping track (base flavor is not 'vision')");
            continue;
        }
        logLine("Checking track for edits", track.name);
        ContentData *contents = nullptr;
        uint16_t count = 0;
        KELD_COM_TL_TRACK_CONTENT_GET_DATA(j->object, id, &from, &to, &contents, &count);
        if (!count) {
            logLine("Track is empty");
            KELD_COM_TL_CONTENT_DISPOSE_DATA(&contents);
            continue;
        }
        logLine("Found " + plural(count, " edit ", " edits ") + "on track", track.name);
        bool ok = true;
        for (uint16_t i = 0; ok && i < count; i++) ok = addSubClip(j, contents[i], k++, noLinks);
        // Released before end() can be called, since that may already close the timeline object.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&contents);
        if (!ok) {
            end(j, false, "Could not create memory for clip records");
            return false;
        }
    }
    return true;
}

// Flag bit 0: each sub-clip whose source clip exists takes its 'DATE'.
void sourceDates(Job *j)
{
    std::vector<uint32_t> ids;
    // Each source clip is fetched once, however many contents use it.
    for (const Clone &c : j->clones)
        if (c.source && std::find(ids.begin(), ids.end(), c.source) == ids.end()) ids.push_back(c.source);
    if (ids.empty()) return;
    logLine("Fetching source clip record...");
    NTM_CURS *src = NTM_CURS_NEW(KELD_COM_BASE_ID, kCLIP, kCursorFlags, nullptr, nullptr, 0);
    // A failed fetch does not end the job; the sub-clips then keep the master's date.
    if (src && NTM_CURS_FETCH_BY_ID(src, ids.data(), uint32_t(ids.size()), 1, 0)) {
        logLine("Source clip records fetched. Copying creation date");
        for (uint32_t i = 0; i < j->clones.size(); i++) {
            // A negative row covers both a content without a source and a source that was not
            // found.
            const int32_t row = j->clones[i].source ? NTM_CURS_RECORD_FIND_BY_ID(src, 0, j->clones[i].source) : -1;
            if (row < 0) continue;
            CPT date{};
            NTM_CURS_FIELD_GET(src, 0, kDate, uint32_t(row), &date, sizeof date);
            NTM_CURS_FIELD_SET_EXTENDED(j->subs, 1, kDate, i, &date, sizeof date, NTM_CURS_SET_QUIET);
        }
    }
    NTM_CURS_DISPOSE(&src);
}

void cloneNext(Job *j);

// The sub-clips, then the copies of the master's links; false when it
// failed (ended).
bool create(Job *j)
{
    const uint32_t n = uint32_t(j->clones.size()), m = j->links ? NTM_CURS_RECORD_COUNT(j->links, 0) : 0;
    const uint8_t *masterName = NTM_CURS_FIELD_GET_PTR(j->masterRec, 0, kName, 0);
    logLine("Creating " + plural(n, " subclip ", " subclips ") + "for clip", masterName);
    // A timeline without edits is no failure: the job goes on and ends as done.
    if (!n) return true;
    if (m) {
        logLine("Attaching " + plural(m, " material ", " materials ") + "to " + (n == 1 ? "subclip" : "each subclip"));
        // Reserves one run of ids for all copies, m for each of the n sub-clips.
        const uint32_t first = NTM_CURS_GET_NEW_IDS(j->links, n * m);
        if (!first || first == NTM_NONE) {
            end(j, false, "Could not reserve material reference ids");
            return false;
        }
        // Empties the selection, so that it holds nothing but the copies made below and their
        // indexes start at 0.
        NTM_CURS_DATA_DISPOSE(j->links, 1);
        for (uint32_t s = 0; s < n; s++) {
            for (uint32_t l = 0; l < m; l++) {
                if (!NTM_CURS_RECORD_TO_SELECTION(j->links, j->links, l, 0)) {
                    end(j, false, "Could not create memory for material references");
                    return false;
                }
                // The copy was appended last. Ids run through the reserved block: with 3 links,
                // sub-clip 2 and link 1 (both from 0) get first + 7.
                const uint32_t at = NTM_CURS_RECORD_COUNT(j->links, 1) - 1, id = first + s * m + l;
                NTM_CURS_FIELD_SET_EXTENDED(j->links, 1, NTM_HEADER_ID, at, &id, 4, NTM_CURS_SET_QUIET);
                // Turns the copied row from the master to the new sub-clip; its other fields stay
                // as in the master's row.
                NTM_CURS_FIELD_SET_BY_VAL(j->links, 1, kClipF, at, j->clones[s].subClip);
            }
        }
    }
    // The first write to the base. The link copies are complete in memory by now, so running out
    // of memory above leaves nothing to delete.
    if (NTM_CURS_SELECTION_INSERT(j->subs, 1) != 1) {
        end(j, false, "Could not insert the subclips");
        return false;
    }
    // Noted before the links are inserted, so that a failure there removes the sub-clips again.
    for (const Clone &c : j->clones) j->inserted.push_back(c.subClip);
    logLine("New subclip(s) inserted");
    if (m) {
        if (NTM_CURS_SELECTION_INSERT(j->links, 1) != 1) {
            end(j, false, "Could not attach the materials");
            return false;
        }
        for (uint32_t i = 0; i < n * m; i++) j->insertedLinks.push_back(NTM_CURS_RECORD_GET_ID(j->links, 1, i));
    }
    logLine("Material(s) attached");
    return true;
}

/* ---- the property clones ---- */

void cloneDone(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t serial)
{
    // Released before the checks below, so it is freed even when the job has already ended.
    if (value) KELD_COM_PROP_DATA_DISPOSE(&value);
    Job *j = find(serial);
    if (!j || j->ending) return;
    if (status != KELD_COM_PROP_CLONED) return end(j, false, "Failed to clone clip properties");
    // Skipped entries without a source count too, so the number logged can jump by more than one.
    j->nextClone++;
    logLine("Property clone update " + std::to_string(j->nextClone) + " of " + std::to_string(j->clones.size()));
    cloneNext(j);
}

// The next entry with a source clip (one without has nothing to copy).
void cloneNext(Job *j)
{
    while (j->nextClone < j->clones.size() && !j->clones[j->nextClone].source) j->nextClone++;
    // Reached after the last clone, and at once when no entry has a source or there are no
    // sub-clips.
    if (j->nextClone >= j->clones.size()) {
        logLine("Property cloning done");
        return end(j, true);
    }
    const Clone &c = j->clones[j->nextClone];
    // Hands over the serial instead of the job's address, so a late callback cannot reach a freed
    // job. The next clone waits for cloneDone.
    if (!KELD_COM_PROP_CLONE_THING_PROPERTIES(c.source, kClipThing, c.subClip, kClipThing, cloneDone, j->serial, 0))
        end(j, false, "Failed to init clip property cloning");
}

/* ---- the timeline object's hook ---- */

// The timeline loaded: master, links, sub-clips, dates, inserts, clones.
void run(Job *j)
{
    logLine("Timeline loaded");
    j->masterRec = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kCLIP, nullptr, j->master, kCursorFlags);
    if (!j->masterRec || NTM_CURS_RECORD_COUNT(j->masterRec, 0) == 0) return end(j, false, "Master clip not found");
    const uint8_t *masterName = NTM_CURS_FIELD_GET_PTR(j->masterRec, 0, kName, 0);
    logLine("Master clip found", masterName);
    j->subs = NTM_CURS_NEW(KELD_COM_BASE_ID, kCLIP, kCursorFlags, nullptr, nullptr, 0);
    if (!j->subs) return end(j, false, "Could not open clip cursor");
    // Null also when the master has no links.
    j->links = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kCOME, nullptr, kClipF, &j->master, kCursorFlags);
    const uint32_t m = j->links ? NTM_CURS_RECORD_COUNT(j->links, 0) : 0;
    logLine("Found " + plural(m, " material reference", " material references") + " for clip", masterName);
    if (!collect(j, m == 0)) return;
    // Must come before create(), because the dates are written into the selection that is still to
    // be inserted.
    if ((j->flags & KELD_COM_E2S_F_SOURCE_DATE) && !j->clones.empty()) sourceDates(j);
    if (!create(j)) return;
    if (!j->clones.empty()) logLine("All records inserted, cloning properties...");
    // Also called without sub-clips, since this is what ends the job successfully.
    cloneNext(j);
}

uint32_t objectHook(uint32_t objectId, uint32_t event, void *data, void *, uintptr_t serial)
{
    Job *j = find(serial);
    if (!j || j->ending) return KELD_COM_TL_ANSWER_GO_ON;
    j->object = objectId;   // also when the open itself calls
    if (event == KELD_COM_TL_EV_READ && data) {
        // Copied into the job, because run() needs the duration at a later event.
        j->info = *static_cast<const TimelineInfo *>(data);
        logLine("Timeline opened");
        // A request with master 0 means the timeline's own clip; a master named in the request
        // takes precedence.
        if (!j->master) j->master = j->info.clipId;
        if (!j->master) {
            end(j, false, "Timeline has no flattened clip");
            return KELD_COM_TL_ANSWER_GIVE_UP;
        }
    } else if (event == KELD_COM_TL_EV_LOADED) {
        run(j);
    } else if (event == KELD_COM_TL_EV_CLOSING) {
        // Cleared so that dispose() does not close the object a second time.
        j->object = 0;   // closed by the object itself
        end(j, false, "Timeline closed");
    }
    return KELD_COM_TL_ANSWER_GO_ON;
}

}  // namespace

int32_t _KELD_COM_TL_SRV_E2S_JOB_NEW(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign)
{
    // The size must match exactly. A return of 0 means that no job runs and the message was not
    // answered here.
    if (!data || size != KELD_COM_TL_SUB_CLIPS_SIZE) return 0;
    if (!KELDCOM_IMC_PERMITTED(message, KELD_COM_TL_REQ_SUB_CLIPS, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_CREATE)) {
        // Refused and answered on the spot, hence the return of 1.
        KELDACM_IMC_REPLY(message, KELD_COM_TL_SUB_CLIPS_FAILED, nullptr, 0, 0);
        return 1;
    }
    logLine("Starting new job");
    // The object of a timeline that does not exist would never load.
    const uint32_t timeline = KELD_COM_TL_GET32(data, 4, foreign);
    NTM_CURS *probe = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, nullptr, timeline, kCursorFlags);
    const bool exists = probe && NTM_CURS_RECORD_COUNT(probe, 0) > 0;
    NTM_CURS_DISPOSE(&probe);
    if (!exists) return 0;
    auto *j = new (std::nothrow) Job{};
    if (!j) return 0;
    // Skips 0 when the counter wraps: after 4294967295 comes 1.
    j->serial = ++sSerial ? sSerial : ++sSerial;
    j->message = message;
    j->uid = KELD_COM_TL_GET32(data, 0, foreign);
    j->timeline = timeline;
    j->master = KELD_COM_TL_GET32(data, 8, foreign);
    j->flags = KELD_COM_TL_GET32(data, 12, foreign);
    // Entered before the open, which may already call the hook, and the hook finds its job only
    // through this map.
    sJobs[j->serial] = j;
    j->object = KELD_COM_TL_OPEN(j->timeline, KELD_COM_TL_MIN_UNDO, 0, objectHook, j->serial);
    if (!j->object) {
        // The caller keeps the message when 0 is returned, so the job lets go of it before it is
        // freed.
        j->message = nullptr;
        dispose(j);
        return 0;
    }
    return 1;
}

void KELD_COM_E2S_KILL(void)
{
    // Takes the first entry anew each round, as dispose() erases it from the map. Deferred endings
    // still waiting will then find no job.
    while (!sJobs.empty()) {
        Job *j = sJobs.begin()->second;
        KELDACM_IMC_MSG *m = j->message;
        j->ending = true;   // its object's closing is no failure to handle
        dispose(j);
        if (m) KELDACM_IMC_REPLY(m, KELD_COM_TL_SUB_CLIPS_FAILED, nullptr, 0, 0);
    }
}

uint32_t _KELD_COM_E2S_JOB_COUNT(void) { return uint32_t(sJobs.size()); }
