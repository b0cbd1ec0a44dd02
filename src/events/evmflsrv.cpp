/*
 * evmflsrv.cpp -- the engine's flatteners (see evmflat.h): accepting and
 * closing them, following their timeline, preparing the output rows,
 * starting them from the idle hook "EVM Flatten", checking their progress,
 * finishing and cleaning up, and the output clip's material origin.
 *
 * The content base is this process's (the engine runs beside the content
 * engine): its rows are read and written through local cursors at once,
 * and each write sets its progress bit when it is done.
 *
 * Invariants:
 *  (1) a flattener is in gEVMSRVFLATTENERS from its acceptance until its
 *      clean-up; every hook and completion finds it by id and does nothing
 *      when it is gone.
 *  (2) the end of a run is always told: 3304 state 1 or 2, then state 3
 *      at the clean-up.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/imc.h"
#include "app/propform.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/clipres.h"
#include "content/matorigin.h"
#include "content/tltools.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "events/evmflat.h"
#include "platform/ticks.h"

// Turns flatten requests into heap objects in this list and drives each one through timeline
// events, an idle hook and progress bits. The READ event names the output and writes its material
// and clip rows, the track events fill in the contents, and the LOADED event asks for a start. The
// idle hook picks that request up and begins the run, so no run starts inside a timeline callback.
// While a run is active, the finish check compares the collected progress bits with the full set
// and then reports the result. Unless the keep option is set, the object is deleted at that point,
// so code that calls into these steps must look it up again by id before using it.
std::vector<KELDEVM_FLATTENER *> gEVMSRVFLATTENERS;

namespace {

// These are the field codes of the rows read and written below. A code has four characters, which
// is why the TO field is padded with two blanks.
constexpr uint32_t kMEDI = CP_FOURCC("MEDI"), kMCON = CP_FOURCC("MCON"), kFNAM = CP_FOURCC("FNAM"),
                   kFLAV = CP_FOURCC("FLAV"), kMSTA = CP_FOURCC("MSTA"), kKIND = CP_FOURCC("KIND"),
                   kFLAG = CP_FOURCC("FLAG"), kNAME = CP_FOURCC("NAME"), kDATE = CP_FOURCC("DATE"),
                   kOFFS = CP_FOURCC("OFFS"), kDURA = CP_FOURCC("DURA"), kFROM = CP_FOURCC("FROM"),
                   kTO = CP_FOURCC("TO  "), kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME"),
                   kCOMP = CP_FOURCC("COMP"), kTRCK = CP_FOURCC("TRCK"),
                   kMORI = CP_FOURCC("MORI");
constexpr uint32_t kFlavourReference = CP_FOURCC("MooW");
constexpr uint32_t kMaterialFlag = 8, kMaterialFlagOmneon = 256, kFlattenResult = 0x100;
constexpr uint32_t kStatusReady = 2;
constexpr uint32_t kClipKindMovie = 1;
constexpr uint32_t kDeleteMaterial = 258;
constexpr uint32_t kThingClip = CP_FOURCC("clip"), kThingDest = CP_FOURCC("dest");
constexpr uint32_t kOutputNameCut = 46;
constexpr int32_t kFarDays = 100000;   // the end of a range without one

uint32_t sCounter;
// Zero means that no hook is registered. The first accepted flattener registers it, and the
// clean-up that empties the list removes it.
uint32_t sIdleHook;

void idle(uint32_t);

uint32_t nextId()
{
    // Zero is skipped when the counter wraps, because an answer of 0 tells the requester that the
    // flatten was refused: after 0xFFFFFFFF comes 1.
    if (!++sCounter) ++sCounter;
    return sCounter;
}

// The result is a length byte followed by the text, so dst needs one byte more than the longest
// text it can receive.
void pstr(uint8_t *dst, const char *text, uint32_t max = 255) { STR_C2P_MAX(text, dst, max); }

void log(const char *text, const char *info, int32_t code) { _KELDEVM_TL_FLATTEN_LOG(text, info, code); }

std::string nameOf(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

void systemMessage(const KELDEVM_FLATTENER *f, uint32_t message)
{
    KELDACM_IMC_SYSTEM_MESSAGE(message, KELD_MOD_EVENT, f->clientId, f->outputName);
}

// One file-name component: no folder separators, controls or "." names.
void validFileName(uint8_t *name)
{
    // The 32-bit index matters: a byte index could not pass a length of 255 and the loop would not
    // end.
    for (uint32_t i = 1; i <= name[0]; i++)
        if (name[i] == '/' || name[i] == ':' || name[i] < 0x20 || name[i] == 0x7F) name[i] = '_';
    // Changing the first character is enough here: "." becomes "_" and ".." becomes "_.".
    if ((name[0] == 1 && name[1] == '.') || (name[0] == 2 && name[1] == '.' && name[2] == '.')) name[1] = '_';
    if (!name[0]) pstr(name, "_");
}

// The caller owns the cursor and disposes of it, and has to cope with a null result.
NTM_CURS *rows(uint32_t table) { return KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN); }

bool setText(NTM_CURS *c, uint32_t field, const uint8_t *text)
{
    // The length byte is stored along with the text, hence the extra 1. The setters write to
    // selection 1, while queried rows are read from selection 0.
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, text, text[0] + 1u, NTM_CURS_SET_QUIET) != 0;
}
bool setBytes(NTM_CURS *c, uint32_t field, const void *v, uint32_t n)
{
    return NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, v, n, NTM_CURS_SET_QUIET) != 0;
}
bool setWord(NTM_CURS *c, uint32_t field, uint32_t v) { return NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, v) != 0; }

uint64_t frames(const CPT &t)
{
    // Counting in 64 bits keeps far dates exact. At 25 frames a second a day has 2,160,000 frames,
    // so day 100000 lies at 216,000,000,000, well beyond 32 bits. Negative days count as day 0.
    const uint64_t perDay = uint64_t(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perDay);
    const SMPTERec tc = CPT_TC(&t);
    return uint64_t(std::max<int32_t>(t.day, 0)) * perDay + SMPTE_TIME2FRAMES(&tc);
}

/* ---- the output -------------------------------------------------------------------------- */

// The material row: found by container and file name, or inserted.
bool materialRow(KELDEVM_FLATTENER *f)
{
    NTM_CURS *c = rows(kMEDI);
    if (!c) return false;
    // The query matches on the file name alone, and the loop then narrows it to this container,
    // since the same name may exist in several. A failed query leaves ok false, so nothing is
    // inserted when it is unknown whether a row exists.
    bool ok = KELDCOM_ROWS_QUERY(c, kFNAM, f->fileName, NTM_KEY_EQUAL) != 0;
    for (uint32_t i = 0; ok && i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        if (KELDCOM_ROWS_WORD(c, 0, kMCON, i) == f->container) {
            f->materialId = NTM_CURS_RECORD_GET_ID(c, 0, i);
            break;
        }
    // A row that was found is reused as it stands; the fields below are written for a new row.
    if (ok && !f->materialId) {
        uint8_t name[64];
        STR_COPY_MAX(name, f->outputName, 63);
        const bool simple = f->simple && f->kind == KELDEVM_FLAT_K_QUICKTIME;
        // The first byte of each literal is its length. A simple QuickTime output keeps the plain
        // name, others get a suffix: "Show" becomes "Show.omneon" or "Show.final".
        if (!simple) STR_ADD_MAX(name, reinterpret_cast<const uint8_t *>(f->kind == KELDEVM_FLAT_K_OMNEON ? "\x07.omneon" : "\x06.final"), 63);
        ok = NTM_CURS_SELECTION_CREATE(c, 1, 1) && setText(c, kNAME, name) && setText(c, kFNAM, f->fileName) &&
             setWord(c, kMCON, f->container) && setWord(c, kFLAV, kFlavourReference) &&
             setWord(c, kMSTA, kStatusReady) && setWord(c, kKIND, KELD_MATERIAL_KIND_FILE) &&
             setWord(c, kFLAG, f->kind == KELDEVM_FLAT_K_OMNEON ? kMaterialFlagOmneon : kMaterialFlag);
        // The id is taken from the new selection before the insert and withdrawn again if the
        // insert fails, so a nonzero materialId stands for a row that is there.
        if (ok) f->materialId = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        if (!ok) f->materialId = 0;
    }
    NTM_CURS_DISPOSE(&c);
    if (ok) f->progress |= KELDEVM_FLAT_P_MATERIAL;
    return ok;
}

// Earlier flatten results of the output clip other than this material go.
void dropEarlierResults(KELDEVM_FLATTENER *f)
{
    NTM_CURS *c = rows(kCOME);
    if (!c) return;
    // The ids are gathered first and the component cursor is closed before anything is deleted, so
    // the deletions do not run while its rows are being walked.
    std::vector<uint32_t> materials;
    if (KELDCOM_ROWS_WHERE(c, kCLIP, f->clipId))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            const uint32_t m = KELDCOM_ROWS_WORD(c, 0, kMEDI, i);
            // A material with several component rows is listed once. The current material is left
            // out, so the clip keeps the result it is about to point to.
            if (m && m != f->materialId && std::find(materials.begin(), materials.end(), m) == materials.end())
                materials.push_back(m);
        }
    NTM_CURS_DISPOSE(&c);
    NTM_CURS *m = rows(kMEDI);
    for (uint32_t id : materials) {
        // A material that cannot be fetched is passed over, and the remaining ones are still
        // handled.
        if (!m || !NTM_CURS_FETCH_BY_ID(m, &id, 1, 1, 0) || !NTM_CURS_RECORD_COUNT(m, 0)) continue;
        if (KELDCOM_ROWS_WORD(m, 0, kFLAG, 0) & kFlattenResult) KELDCOM_DELETE(id, kDeleteMaterial, 0);
    }
    if (m) NTM_CURS_DISPOSE(&m);
}

// The output clip: updated when it is there, else a new one.
bool clipRow(KELDEVM_FLATTENER *f)
{
    NTM_CURS *c = rows(kCLIP);
    if (!c) return false;
    CPT now;
    CPT_GET(&now);
    bool there = false;
    if (f->clipId) {
        uint32_t id = f->clipId;
        there = NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1;
        // A requested clip that no longer exists is treated as if none had been named, and a new
        // one is inserted below.
        if (!there) f->clipId = 0;
    }
    bool ok;
    if (there) {
        // The material id must already be settled by materialRow, because this call spares that
        // material and the clip is then pointed at it. The update touches material, kind and date,
        // so an existing clip keeps its name and duration.
        dropEarlierResults(f);
        ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) && setWord(c, kMEDI, f->materialId) &&
             setWord(c, kKIND, kClipKindMovie) && setBytes(c, kDATE, &now, sizeof now) && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    } else {
        ok = NTM_CURS_SELECTION_CREATE(c, 1, 1) && setText(c, kNAME, f->outputName) &&
             setBytes(c, kOFFS, &f->timelineDuration, sizeof(CPD)) &&
             setBytes(c, kDURA, &f->timelineDuration, sizeof(CPD)) && setBytes(c, kDATE, &now, sizeof now) &&
             setWord(c, kMEDI, f->materialId) && setWord(c, kFROM, 0) && setWord(c, kTO, 0) &&
             setWord(c, kKIND, kClipKindMovie);
        // As with the material, the id is read before the insert and reset on failure, so a later
        // step does not take it for a stored clip.
        if (ok) f->clipId = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        if (!ok) f->clipId = 0;
    }
    NTM_CURS_DISPOSE(&c);
    if (!ok) return false;
    f->progress |= KELDEVM_FLAT_P_CLIP;
    // The creator is set by clip id, so this has to follow the insert or update. An empty user
    // name leaves the creator alone.
    if (f->userName[0]) KELDCOM_CLIP_SET_CREATOR(f->clipId, f->userName);
    return true;
}

// The material's existing component rows.
void loadComponents(KELDEVM_FLATTENER *f)
{
    // The list is rebuilt from the rows, and it stays empty when the cursor or the query fails.
    f->components.clear();
    NTM_CURS *c = rows(kCOME);
    if (c && KELDCOM_ROWS_WHERE(c, kMEDI, f->materialId))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            f->components.push_back({NTM_CURS_RECORD_GET_ID(c, 0, i), KELDCOM_ROWS_WORD(c, 0, kCOMP, i),
                                     KELDCOM_ROWS_WORD(c, 0, kTRCK, i), 0});
    if (c) NTM_CURS_DISPOSE(&c);
}

// Runs from the READ event until it has succeeded once. An early return leaves prepared at 0; the
// LOADED event copies that into the start flags, so a flattener without a usable container does
// not ask for a run.
void initOutput(KELDEVM_FLATTENER *f, const TimelineInfo *info)
{
    memcpy(f->timelineName, info->name, sizeof f->timelineName);
    f->timelineDuration = info->duration;
    // 1.
    if (!f->outputName[0]) STR_COPY_MAX(f->outputName, info->name, KELDEVM_FLATTEN_NAME_MAX);
    // The suffix needs a clip id from the request, because clipRow has not run yet. Clip 0x1A2B
    // gives "-00001A2B", nine characters, so the name is cut to 46 first and ends at 55 at most.
    if ((f->options & KELDEVM_FLAT_O_NAME_CLIP_ID) && f->clipId) {
        if (f->outputName[0] > kOutputNameCut) f->outputName[0] = kOutputNameCut;
        char suffix[16];
        snprintf(suffix, sizeof suffix, "-%08X", f->clipId);
        uint8_t p[16];
        pstr(p, suffix);
        STR_ADD_MAX(f->outputName, p, KELDEVM_FLATTEN_NAME_MAX);
    }
    const KELDEVM_FLAT_DEST &d = f->dest;
    // A final render counts as simple whatever its audio and video kinds are. The flag decides the
    // names here and, in finish, what happens to the material.
    f->simple = (d.audioKind < 2 && d.videoKind < 2 && d.clipKind < 3) || d.clipKind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER;
    // 2.
    uint8_t base[64];
    // With at most 54 characters in the base, the longest ending, ".fin.mov" with 8, gives 62 and
    // still fits the limit of 63.
    STR_COPY_MAX(base, f->outputName, 54);
    validFileName(base);
    // With the base "Show", a simple output that is no final render uses "Show.mov" for both
    // names, and one that is not simple uses "Show.fin.mov" for both. A final render writes the
    // movie as "Show.fin.mov" but records "Show.mov" as the material's file name.
    const bool fin = !f->simple || d.clipKind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER;
    STR_COPY_MAX(f->movieName, base, 63);
    STR_ADD_MAX(f->movieName, reinterpret_cast<const uint8_t *>(fin ? "\x08.fin.mov" : "\x04.mov"), 63);
    STR_COPY_MAX(f->fileName, f->movieName, 63);
    if (d.clipKind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER) {
        STR_COPY_MAX(f->fileName, base, 63);
        STR_ADD_MAX(f->fileName, reinterpret_cast<const uint8_t *>("\x04.mov"), 63);
    }
    // 3.
    if (!f->container) {
        log("Flatten Container Not Resolved, incorrect setup", nullptr, -1);
        return;
    }
    // The container has to resolve first, as its info is what the movie's file specification is
    // built from.
    if (!KELDCOM_RESOLVE_CONTAINER(0, f->container, &f->containerInfo) ||
        !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&f->containerInfo, f->movieName, &f->movieFile, nullptr, 0)) {
        log("Flatten Container Not Resolved, incorrect setup", nameOf(f->movieName).c_str(), -1);
        return;
    }
    // 4. to 6.
    if (!materialRow(f)) log("Flatten Failed, the output material was not written", nullptr, -1);
    if (!clipRow(f)) log("Flatten Failed, the output clip was not written", nullptr, -1);
    loadComponents(f);
    f->prepared = 1;
}

/* ---- the timeline -------------------------------------------------------------------------- */

void loadContents(KELDEVM_FLATTENER *f, KELDEVM_FLAT_TRACK &t)
{
    t.contents.clear();
    t.proxyMarks.clear();
    // This end is used when the request gave no valid second point, so the range then runs from
    // the first point to day 100000.
    CPT to{};
    to.day = kFarDays;
    ContentData *data = nullptr;
    uint16_t n = 0;
    if (KELD_COM_TL_TRACK_CONTENT_GET_DATA(f->timeline, t.info.trackId, &f->first, f->hasSecond ? &f->second : &to,
                                           &data, &n) &&
        data)
        t.contents.assign(data, data + n);
    // The contents have been copied into the track by now, so the returned block can be released.
    // This also runs when the read failed.
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&data);
    // The marks run parallel to the contents, one per entry, so they are reset whenever the
    // contents are reloaded.
    if (f->options & KELDEVM_FLAT_O_PROXY_TRACKS) t.proxyMarks.assign(t.contents.size(), 0);
}

// The pointer leads into the track vector and is good until tracks are added, removed or sorted.
KELDEVM_FLAT_TRACK *trackOf(KELDEVM_FLATTENER *f, uint32_t id)
{
    for (KELDEVM_FLAT_TRACK &t : f->tracks)
        if (t.info.trackId == id) return &t;
    return nullptr;
}

// Moves the tracks into the order of the given ids; tracks not named follow in their old order and
// the mismatch is logged. Tracks 3, 5, 7 with ids 7, 3 become 7, 3, 5. A null list therefore keeps
// the order.
void sortTracks(KELDEVM_FLATTENER *f, const uint32_t *ids, uint16_t count)
{
    std::vector<KELDEVM_FLAT_TRACK> sorted, rest = std::move(f->tracks);
    for (uint16_t i = 0; ids && i < count; i++)
        for (auto it = rest.begin(); it != rest.end(); ++it)
            if (it->info.trackId == ids[i]) {
                sorted.push_back(std::move(*it));
                // Erasing invalidates the iterator, so the loop has to be left at once.
                rest.erase(it);
                break;
            }
    if (!rest.empty()) {
        log("Error: Set track flatten order.", nullptr, -1);
        for (KELDEVM_FLAT_TRACK &t : rest) sorted.push_back(std::move(t));
    }
    f->tracks = std::move(sorted);
}

// Compares the fields that are listed, with times reduced to frames, so differences smaller than a
// frame or in other fields do not count as a change. The sizes are checked first, which keeps
// std::equal from reading past the end of b.
bool sameContents(const std::vector<ContentData> &a, const std::vector<ContentData> &b)
{
    const auto same = [](const ContentData &x, const ContentData &y) {
        return x.contentId == y.contentId && frames(x.start) == frames(y.start) && frames(x.end) == frames(y.end) &&
               x.rate == y.rate && x.sourceClipId == y.sourceClipId && x.sourceComponentId == y.sourceComponentId &&
               CPD_TO_FRAMES(&x.sourceIn) == CPD_TO_FRAMES(&y.sourceIn);
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Kept QuickTime flatteners track later edits of the timeline. Others work with the tracks and
// contents they loaded.
bool following(const KELDEVM_FLATTENER *f)
{
    return f->kind == KELDEVM_FLAT_K_QUICKTIME && (f->options & KELDEVM_FLAT_O_KEEP);
}

// The refcon is the flattener's id, not a pointer, so a late event for a deleted flattener finds
// nothing and is passed on.
uint32_t timelineHook(uint32_t object, uint32_t event, void *data, void *extra, uintptr_t refcon)
{
    KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(uint32_t(refcon));
    if (!f) return KELD_COM_TL_ANSWER_GO_ON;
    // Events can arrive before the open call has returned the object, and loadContents reads
    // through this field.
    if (!f->timeline) f->timeline = object;   // an object that loads while it opens
    if (event == KELD_COM_TL_EV_CLOSING) {
        // The object is closing by itself, and with the field at zero the clean-up does not close
        // it a second time.
        f->timeline = 0;
        return KELD_COM_TL_ANSWER_GO_ON;
    }
    switch (event) {
    case KELD_COM_TL_EV_READ:
        if (data && !f->prepared) initOutput(f, static_cast<const TimelineInfo *>(data));
        break;
    case KELD_COM_TL_EV_TRACK_LOADED:
        if (const auto *info = static_cast<const TimelineTrackInfo *>(data)) {
            KELDEVM_FLAT_TRACK *t = trackOf(f, info->trackId);
            if (!t) {
                f->tracks.push_back({});
                t = &f->tracks.back();
            }
            // The info must be stored before the contents are loaded, because loadContents takes
            // the track id from it.
            t->info = *info;
            loadContents(f, *t);
        }
        break;
    case KELD_COM_TL_EV_TRACK_REMOVED:
        if (following(f) && data) {
            const uint32_t id = *static_cast<const uint32_t *>(data);
            f->tracks.erase(std::remove_if(f->tracks.begin(), f->tracks.end(),
                                           [&](const KELDEVM_FLAT_TRACK &t) { return t.info.trackId == id; }),
                            f->tracks.end());
        }
        break;
    case KELD_COM_TL_EV_TRACK_FLAGS:
        if (following(f) && data) {
            const auto *info = static_cast<const TimelineTrackInfo *>(data);
            if (KELDEVM_FLAT_TRACK *t = trackOf(f, info->trackId)) t->info = *info;
        }
        break;
    case KELD_COM_TL_EV_LOADED:
        // A start is allowed only if initOutput got through. The start flag stays set afterwards
        // and lets later edits ask for another run.
        f->start = f->prepared;
        f->startRequest = f->start;
        break;
    case KELD_COM_TL_EV_CHANGED:
        if (following(f)) {
            bool changed = false;
            for (KELDEVM_FLAT_TRACK &t : f->tracks) {
                const std::vector<ContentData> before = t.contents;
                // The load stands before the test on purpose: each track must be refreshed even
                // when an earlier one has already changed.
                loadContents(f, t);
                changed = changed || !sameContents(before, t.contents);
            }
            // A change during a run is kept, not lost: the idle hook skips a running flattener and
            // takes up the request once running is 0 again.
            if (f->start && changed) f->startRequest = 1;
        }
        break;
    case KELD_COM_TL_EV_TRACK_ORDER:
        sortTracks(f, static_cast<const uint32_t *>(data), extra ? *static_cast<const uint16_t *>(extra) : 0);
        if ((f->options & KELDEVM_FLAT_O_TRACK_ORDER) && f->start) f->startRequest = 1;
        break;
    default: break;
    }
    return KELD_COM_TL_ANSWER_GO_ON;
}

/* ---- starting and finishing ------------------------------------------------------------------ */

void notStarted(KELDEVM_FLATTENER *f, const char *text)
{
    // Reports a run that could not begin. The clean-up comes last because it deletes the
    // flattener, so the caller must not use it after this call.
    f->failed = 1;
    _KELDEVM_TL_FLATTEN_EVENT(f, KELDEVM_FLAT_S_FAILED, f->clipId, 1, text);
    log(text, nameOf(f->outputName).c_str(), -1);
    systemMessage(f, KELDEVM_FLAT_SM_NOT_STARTED);
    f->running = 0;
    if (!(f->options & KELDEVM_FLAT_O_KEEP)) _KELDEVM_TL_FLATTEN_CLEANUP(f);
}

void begin(KELDEVM_FLATTENER *f)
{
    f->startTicks = PLAT_TICKS();
    f->running = 1;
    // Cleared before the work starts, so that an edit arriving during the run can raise it again.
    f->startRequest = 0;
    if (f->kind != KELDEVM_FLAT_K_QUICKTIME || !f->container) {
        notStarted(f, "Flatten Failed, No flattener found");
        return;
    }
    // The call below may clean the flattener up. The saved id tells whether it still exists before
    // its failure is reported.
    const uint32_t id = f->id;
    if (!_KELDEVM_TL_FLATTEN_DO_QTANDOMNEON(f) && KELDEVM_TL_FLATTEN_FIND(id)) notStarted(f, "Flatten Failed");
}

void idle(uint32_t)
{
    // Starting a flattener can remove it from the global list, which would break a loop over that
    // list. The ids are collected first, and each is looked up again just before its start.
    std::vector<uint32_t> due;
    for (const KELDEVM_FLATTENER *f : gEVMSRVFLATTENERS)
        if (f->startRequest && !f->running) due.push_back(f->id);
    for (uint32_t id : due)
        if (KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(id)) begin(f);
}

// Ends a run and reports it once. Without the keep option the flattener is deleted on return, so
// callers must not touch it afterwards.
void finish(KELDEVM_FLATTENER *f)
{
    // 1.
    if ((f->kind == KELDEVM_FLAT_K_QUICKTIME && f->simple) || f->kind == KELDEVM_FLAT_K_OMNEON)
        KELDCOM_SYNCHRONIZE_MATERIAL(f->materialId, 0);
    // 2.
    if ((f->options & KELDEVM_FLAT_O_NO_RENDER) && f->needsRender) {
        f->failed = 1;
        systemMessage(f, KELDEVM_FLAT_SM_NEEDS_RENDER);
    } else if (f->failed) {
        systemMessage(f, KELDEVM_FLAT_SM_FAILED);
    }
    // 3.
    const bool ok = !f->failed;
    _KELDEVM_TL_FLATTEN_EVENT(f, ok ? KELDEVM_FLAT_S_SUCCEEDED : KELDEVM_FLAT_S_FAILED, f->clipId, 1,
                              ok ? "Flatten Succeeded" : "Flatten Failed");
    log("Flatten Finished", ok ? nameOf(f->outputName).c_str() : "Failed",
        int32_t(PLAT_TICKS() - f->startTicks));
    // A kept flattener becomes eligible again here, and the idle hook can then start a pending
    // request.
    f->running = 0;
    // 4.
    if (ok) {
        // On success, the material of a QuickTime output that is not simple is deleted; a failed
        // run leaves it in place.
        if (f->kind == KELDEVM_FLAT_K_QUICKTIME && !f->simple) KELDCOM_DELETE(f->materialId, kDeleteMaterial, 0);
        KELDBAM_TRIGGER_THING2THING(f->clipId, kThingClip, f->destinationId, kThingDest, 0, f->clientId);
    }
    // 5.
    if (!(f->options & KELDEVM_FLAT_O_KEEP)) _KELDEVM_TL_FLATTEN_CLEANUP(f);
}

// Completes the run that the finish check left open. A failed job still goes through finish, so
// that the end is reported.
void subClipsDone(uint32_t, uint32_t success, uintptr_t refcon)
{
    KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(uint32_t(refcon));
    if (!f) return;
    if (!success) {
        f->failed = 1;
        log("Flatten error, E2S job failed", nullptr, -2);
    }
    finish(f);
}

// Stores the in and out points in big-endian form, the out point being the start plus the movie's
// duration, which must be known by now. At 25 frames a second, a start of 90000 (01:00:00:00) and
// 250 frames give an out point of 01:00:10:00.
void putOrigin(KELDEVM_FLATTENER *f, uint32_t startFrames)
{
    uint8_t origin[KELD_PROP_MORI_SIZE] = {};
    const uint32_t duration = CPD_TO_FRAMES(&f->movieDuration);
    CORE_PUT_BE32(origin + KELD_PROP_MORI_IN, SMPTE_FRAMES2TIME(startFrames));
    CORE_PUT_BE32(origin + KELD_PROP_MORI_OUT, SMPTE_FRAMES2TIME(startFrames + duration));
    KELD_COM_PROP_SET(f->clipId, kThingClip, origin, sizeof origin, kMORI, 0);
}

// The first video content's source origin: the output's start follows it.
void originRead(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t refcon)
{
    KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(refcon);
    if (!f) return;
    if (status == KELD_COM_PROP_VALUE && value && value->value && value->size == KELD_PROP_MORI_SIZE) {
        const SMPTERec in = SMPTE_FROM_WORD(CORE_GET_BE32(value->value + KELD_PROP_MORI_IN));
        // The signed sum allows a negative offset and is held at 0. With a source origin of 90000
        // and an offset of 25, the output starts at frame 90025.
        putOrigin(f, uint32_t(std::max<int64_t>(int64_t(SMPTE_TIME2FRAMES(&in)) + f->originFrames, 0)));
    } else if (status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_EMPTY) {
        // A source without a usable origin clears the output's own, so a value from an earlier run
        // does not linger. Any other status is logged and leaves the property as it is.
        KELD_COM_PROP_SET(f->clipId, kThingClip, nullptr, 0, kMORI, 0);
    } else {
        log("Set Timecode Offset error", "Clip material origin property not found", -1);
    }
}

}  // namespace

/* ---- shared steps ------------------------------------------------------------------------------ */

void _KELDEVM_TL_FLATTEN_LOG(const char *text, const char *info, int32_t code)
{
    uint8_t t[256], d[256];
    pstr(t, text);
    pstr(d, info ? info : "");
    // A missing info is handed on as null, not as an empty string.
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, info ? d : nullptr, code);
}

void _KELDEVM_TL_FLATTEN_EVENT(const KELDEVM_FLATTENER *f, uint32_t state, uint32_t value1, uint32_t value2,
                               const char *text)
{
    // The block starts zeroed, so unset parts go out as 0. Five big-endian words fill the first 20
    // bytes, and the optional text stands at offset 60 with its length byte in front.
    uint8_t e[KELD_SWXL_WINDPARAM_SIZE] = {};
    CORE_PUT_BE32(e, f->id);
    CORE_PUT_BE32(e + 4, state);
    CORE_PUT_BE32(e + 8, value1);
    CORE_PUT_BE32(e + 12, value2);
    CORE_PUT_BE32(e + 16, f->materialId);
    if (text) pstr(e + 60, text);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_FLATTEN_PROGRESS, e, sizeof e, 0);
}

KELDEVM_FLATTENER *KELDEVM_TL_FLATTEN_FIND(uint32_t id)
{
    for (KELDEVM_FLATTENER *f : gEVMSRVFLATTENERS)
        if (f->id == id) return f;
    return nullptr;
}

// Returns 1 if the message was converted in place and 0, with the bytes untouched, if code and
// size do not fit. Working on a local copy avoids any demand on the alignment of data.
int32_t KELDEVM_TL_FLATTEN_SWIXEL(uint32_t code, uint8_t *data, uint32_t size)
{
    if (!data) return 0;
    if (code == KELDEVM_MSG_TL_FLATTEN && size == KELDEVM_FLATTEN_REQUEST_SIZE) {
        KELDEVM_FLATTEN_REQUEST r;
        memcpy(&r, data, sizeof r);
        KELDEVM_FLATTEN_REQUEST_SWIXEL(&r);
        memcpy(data, &r, sizeof r);
        return 1;
    }
    if (code == KELDEVM_MSG_TL_FLATTEN_CLOSE && size == 4) {
        uint32_t w;
        memcpy(&w, data, 4);
        w = __builtin_bswap32(w);
        memcpy(data, &w, 4);
        return 1;
    }
    return 0;
}

// Called as steps complete. Steps that do not apply get their bits set here, since the complete
// set could not be reached otherwise. The flattener may be gone when this returns.
void _KELDEVM_TL_FLATTEN_FINISH_CHECK(KELDEVM_FLATTENER *f)
{
    if (!f || !f->running) return;
    const bool tweens = (f->options & KELDEVM_FLAT_O_TWEEN) != 0;
    if (!tweens) f->progress |= KELDEVM_FLAT_P_TWEENS;
    // Without audio there is nothing to tween or to render as audio. The audio and video flags are
    // consulted only once the movie bit is set.
    if ((f->progress & KELDEVM_FLAT_P_MOVIE) && !f->hasAudio)
        f->progress |= KELDEVM_FLAT_P_TWEENS | KELDEVM_FLAT_P_AUDIO_RENDER;
    if ((f->progress & KELDEVM_FLAT_P_MOVIE) && !f->hasVideo) f->progress |= KELDEVM_FLAT_P_VIDEO_RENDER;
    constexpr uint32_t kRowsDone = KELDEVM_FLAT_P_MATERIAL | KELDEVM_FLAT_P_CLIP | KELDEVM_FLAT_P_COMPONENTS_WRITTEN |
                                   KELDEVM_FLAT_P_COMPONENTS_NEW | KELDEVM_FLAT_P_COMPONENTS_DELETED;
    // Tween tracks wait for the movie and for the material, clip and component rows. The bit set
    // afterwards keeps them from being created twice.
    if (!(f->progress & KELDEVM_FLAT_P_TWEENS) && (f->progress & KELDEVM_FLAT_P_MOVIE) && tweens &&
        (f->progress & kRowsDone) == kRowsDone) {
        _KELDEVM_TL_FLATTEN_CREATE_TWEEN_TRACKS(f);
        f->progress |= KELDEVM_FLAT_P_TWEENS;
    }
    if ((f->progress & KELDEVM_FLAT_P_COMPLETE) != KELDEVM_FLAT_P_COMPLETE) {
        _KELDEVM_TL_FLATTEN_FINISH_RENDER_CHECK(f);
        return;
    }
    if (f->options & KELDEVM_FLAT_O_SUBCLIPS) {
        // If the job is accepted, the run stays open and subClipsDone finishes it. If it is
        // refused, no completion is expected, so the run is marked failed and finished here.
        if (KELD_COM_TL_EDITS_TO_SUBCLIPS(f->timelineId, f->options & KELDEVM_FLAT_O_SUBCLIP_OPTION, f->clipId,
                                          subClipsDone, f->id))
            return;
        f->failed = 1;
        log("Flatten error, E2S init failed", nullptr, -1);
    }
    finish(f);
}

void _KELDEVM_TL_FLATTEN_CLEANUP(KELDEVM_FLATTENER *f)
{
    const auto it = std::find(gEVMSRVFLATTENERS.begin(), gEVMSRVFLATTENERS.end(), f);
    if (it == gEVMSRVFLATTENERS.end()) return;
    // Leaving the list comes first: events raised by closing the timeline then find no flattener.
    // The search above also turns a call for one already removed into a no-op, without reading
    // through the pointer.
    gEVMSRVFLATTENERS.erase(it);
    if (f->timeline) KELD_COM_TL_CLOSE(f->timeline);
    // The event reads the id, clip and material from the flattener, so it must go out before the
    // delete.
    _KELDEVM_TL_FLATTEN_EVENT(f, KELDEVM_FLAT_S_CLOSED, f->clipId, 1, nullptr);
    _KELDEVM_TL_FLATTEN_RELEASE_MOVIES(f);
    delete f;
    if (gEVMSRVFLATTENERS.empty() && sIdleHook) {
        CP_CORE_HOOK_UNREGISTER(sIdleHook);
        sIdleHook = 0;
    }
}

// Each clean-up removes the front entry, so the loop ends with an empty list and the idle hook
// unregistered.
void KELDEVM_TL_FLATTEN_KILL_ALL(void)
{
    while (!gEVMSRVFLATTENERS.empty()) _KELDEVM_TL_FLATTEN_CLEANUP(gEVMSRVFLATTENERS.front());
}

/* ---- the requests ---------------------------------------------------------------------------------- */

int32_t _KELDEVM_TL_FLATTEN(KELDACM_IMC_MSG *m, const uint8_t *data, uint32_t size)
{
    // Sends the id in big-endian form, with 0 for a refusal. The handler returns 1 in both cases,
    // as the message has been dealt with.
    const auto answer = [&](uint32_t id) {
        uint8_t be[4];
        CORE_PUT_BE32(be, id);
        KELDACM_IMC_REPLY(m, KELDEVM_MSG_TL_FLATTEN, be, 4, 0);
        return 1;
    };
    if (!data || size != KELDEVM_FLATTEN_REQUEST_SIZE) {
        log("Flatten refused: the request is malformed", nullptr, -1);
        return answer(0);
    }
    KELDEVM_FLATTEN_REQUEST r;
    memcpy(&r, data, sizeof r);
    KELDEVM_FLATTEN_REQUEST_SWIXEL(&r);   // from the wire's order
    r.mode = 1;
    // Who asks: the pipe's registered client and proved user, with the
    // clips right to create (and to modify a named output clip).
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    if (pipe) {
        if (!KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_CREATE) ||
            (r.clipId && !KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_MODIFY))) {
            char info[48];
            snprintf(info, sizeof info, "pipe %u", pipe);
            log("Flatten refused: no right to make clips", info, -1);
            return answer(0);
        }
        // For a request that came through a pipe, the client and user name in the request are
        // replaced by the registered ones. Clearing the name first leaves it empty when the client
        // is unknown, and clipRow then sets no creator.
        r.clientId = _KELDACM_PIPE_CLIENT(pipe);
        KELDACM_CLIENT_INFO info{};
        r.userName[0] = 0;
        if (KELDACM_CLIENT_FIND_BY_ID(r.clientId, &info)) STR_COPY_MAX(r.userName, info.userName, 63);
    }
    // 1.
    for (const KELDEVM_FLATTENER *o : gEVMSRVFLATTENERS)
        if (o->timelineId == r.timelineId) {
            systemMessage(o, KELDEVM_FLAT_SM_RUNNING);
            log("Flatten Failed, Flatten for timeline already running", nameOf(o->outputName).c_str(), -1);
            return answer(0);
        }
    // 2.
    auto *f = new KELDEVM_FLATTENER{};
    f->timelineId = r.timelineId;
    f->clipId = r.clipId;
    f->options = r.options;
    f->destinationId = r.destinationId;
    f->clientId = r.clientId;
    f->first = r.first;
    f->second = r.second;
    // The second point counts only if it lies after the first. With first at frame 100 and second
    // at 0 or 100, the range is open and runs to the far end.
    f->hasSecond = frames(r.second) > frames(r.first) ? 1 : 0;
    STR_COPY_MAX(f->outputName, r.name, KELDEVM_FLATTEN_NAME_MAX);
    f->named = f->outputName[0] ? 1 : 0;
    STR_COPY_MAX(f->userName, r.userName, KELDEVM_FLATTEN_NAME_MAX);
    f->startTimeCode = r.startTimeCode;
    f->kind = KELDEVM_FLAT_K_QUICKTIME;
    f->id = nextId();
    // 3.
    if (f->destinationId) {
        std::vector<uint8_t> props(KELD_SWXL_DESTPROP_SIZE, 0);
        uint8_t destName[64] = {};
        if (KELD_MATERIAL_DEST2MATERIALS(0, f->destinationId, nullptr, nullptr, props.data(), destName)) {
            memcpy(&f->dest, props.data() + KELDEVM_FLAT_DEST_AT, sizeof f->dest);
            // The destination can add options to those of the request but not remove them. If the
            // lookup fails, the container stays 0, which initOutput reports.
            f->options |= f->dest.options;
            if (f->dest.clipKind == KELDEVM_FLAT_CLIP_KIND_OMNEON) f->kind = KELDEVM_FLAT_K_OMNEON;
            f->container = f->dest.container;
        }
    }
    // 4.
    gEVMSRVFLATTENERS.push_back(f);
    const uint32_t id = f->id;
    const uint32_t object = KELD_COM_TL_OPEN(f->timelineId, 0, 0, timelineHook, id);
    f = KELDEVM_TL_FLATTEN_FIND(id);
    if (!f) return answer(0);
    if (!object) {
        log("Flatten Failed, the timeline could not be opened", nullptr, -1);
        // This flattener was not accepted, so it is removed directly and no closed event is
        // broadcast; the answer 0 is the report.
        gEVMSRVFLATTENERS.erase(std::find(gEVMSRVFLATTENERS.begin(), gEVMSRVFLATTENERS.end(), f));
        delete f;
        return answer(0);
    }
    f->timeline = object;
    // One hook serves all flatteners. The name's length byte is 0x0B, or 11, and its literal is
    // split because the E of "EVM" would otherwise be read as another hex digit.
    if (!sIdleHook)
        sIdleHook = CP_CORE_HOOK_REGISTER(idle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                          reinterpret_cast<const uint8_t *>("\x0B" "EVM Flatten"));
    // A nonzero id means that the flattener was accepted, not that its run has succeeded or even
    // begun.
    return answer(id);
}

int32_t _KELDEVM_TL_FLATTEN_CLOSE(KELDACM_IMC_MSG *m, const uint8_t *data, uint32_t size)
{
    if (data && size == 4) {
        KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(CORE_GET_BE32(data));
        const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
        // Closing another client's flattener through a pipe takes the full right on clips. The
        // empty reply is the same whether it was closed, refused or not found.
        if (f && pipe && _KELDACM_PIPE_CLIENT(pipe) != f->clientId &&
            !KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_FULL)) {
            log("Flatten close refused: another client's flattener", nameOf(f->outputName).c_str(), -1);
        } else if (f) {
            _KELDEVM_TL_FLATTEN_CLEANUP(f);
        }
    }
    KELDACM_IMC_REPLY(m, KELDEVM_MSG_TL_FLATTEN_CLOSE, nullptr, 0, 0);
    return 1;
}

/* ---- the material origin ------------------------------------------------------------------------ */

void _KELDEVM_TL_FLATTEN_SET_ORIGIN(KELDEVM_FLATTENER *f)
{
    if (!(f->options & KELDEVM_FLAT_O_ORIGIN)) {
        // Without the origin option, a value left on a reused clip is removed.
        KELD_COM_PROP_SET(f->clipId, kThingClip, nullptr, 0, kMORI, 0);
        return;
    }
    if (f->options & KELDEVM_FLAT_O_ORIGIN_DEST) {
        const SMPTERec tc = SMPTE_FROM_WORD(f->dest.startTimeCode);
        putOrigin(f, SMPTE_TIME2FRAMES(&tc));
        return;
    }
    // If neither source for the origin is chosen, the property is left as it is.
    if (!(f->options & KELDEVM_FLAT_O_ORIGIN_SOURCE)) return;
    const ContentData *first = nullptr;
    for (const KELDEVM_FLAT_TRACK &t : f->tracks) {
        if (t.info.flavour != CP_FOURCC("VISO") && t.info.flavour != CP_FOURCC("vide")) continue;
        // Looks for the earliest content that has a source clip and a rate of 0 or 1. With equal
        // starts the later one in track order wins, because of the <=.
        for (const ContentData &c : t.contents)
            if ((c.rate == 0 || c.rate == 1) && c.sourceClipId && (!first || frames(c.start) <= frames(first->start)))
                first = &c;
    }
    if (!first) return;
    // Worked out in signed numbers, as it can be negative: a source in point of 10 placed at frame
    // 100 gives -90. It is stored before the read is requested, because originRead adds it to the
    // source's origin.
    f->originFrames = int64_t(CPD_TO_FRAMES(&first->sourceIn)) - int64_t(frames(first->start));
    if (!KELD_COM_PROP_GET(first->sourceClipId, kThingClip, kMORI, 0, 0, originRead, f->id, 0))
        log("Set Timecode Offset error", "Clip material origin property not found", -1);
}
