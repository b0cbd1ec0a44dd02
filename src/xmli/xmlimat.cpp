/*
 * xmlimat.cpp -- the material job (see xmlimat.h).
 *
 * Chain: file -> (clipData -> (new: userData) | (existing: its links
 * queried)) -> the add (deferred) -> (existing: old links deleted) ->
 * the clip record: a new one named as given, an existing one's flags.
 */
#include "xmli/xmlimat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "app/matspec.h"
#include "comm/xmlnav.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/query.h"
#include "media/dff.h"
#include "media/dffqt.h"
#include "media/fileformat.h"
#include "xmli/xmlinode.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlires.h"
#include "xmli/xmlisub.h"
#include "xmli/xmlival.h"

namespace {

constexpr const char *kJob = "register";
constexpr uint32_t kMovie = CP_FOURCC("MooV");
constexpr uint32_t kClipTable = KELD_COM_T_CLIP;
constexpr uint32_t kLinkTable = KELD_COM_T_CLIP_MATERIAL;
constexpr uint32_t kClipField = CP_FOURCC("CLIP");
constexpr uint32_t kFlagField = CP_FOURCC("FLAG");
constexpr uint32_t kNameField = KELD_COM_F_NAME;
constexpr uint32_t kMaterialKindFile = 1;
constexpr uint32_t kMaterialStatus = 2;
// Clip flags an existing clip changes when it gets material.
constexpr uint32_t kClipFlagCleared = 0x200;
constexpr uint32_t kClipFlagSet = 0x40;
// Cursors of the job's data.
constexpr uint32_t kLinkCursor = 0;
constexpr uint32_t kClipCursor = 1;

enum : uint32_t {
    kAddAnswer = 0x80000000,
    kAddJobs = 0x2,
    kAddAttach = 0x4,
    kAddNoComponents = 0x8,
    kAddNewClip = 0x1,
};

// The step the cursor hooks expect. linksHook acts on a query only in Links and on a deletion only
// in Delete, and clipHook acts only in Clip, so late messages of an earlier step change nothing.
enum class Phase { Links, Delete, Clip };

// State of one register job, owned by the request. For an existing clip, clip is the record found;
// for a new one it holds the values given, and its id is filled in after the add. format and
// hasClip are set before the add is scheduled.
struct MaterialJob {
    KELD_XMLI_OBJECT_DATA file{};
    uint32_t format = 0;
    bool hasClip = false, newClip = false;
    KELD_XMLI_OBJECT_DATA clip{};
    uint8_t creator[64] = {};
    std::vector<uint32_t> oldLinks;
    Phase phase = Phase::Links;
};

void disposeJob(void *state) { delete static_cast<MaterialJob *>(state); }

// Returns null for a request that ended, is marked done or belongs to another group, and sets *st
// only on success. Steps run it again after calls that can deliver callbacks, because the old r
// and st may be gone.
KELD_XMLI_REQUEST *waiting(uint32_t id, MaterialJob **st)
{
    KELD_XMLI_REQUEST *r = _KELD_XMLI_REQUEST_FIND(id);
    if (!r || r->done || r->groupId != KELD_XMLI_GROUP_MATERIAL || !r->data.state) return nullptr;
    *st = static_cast<MaterialJob *>(r->data.state);
    return r;
}

void fail(KELD_XMLI_REQUEST *r, int32_t code, const std::string &text) { _KELD_XMLI_HANDLE_ERROR(r, code, text.c_str()); }

// A message without a parameter counts as success; otherwise its flag decides.
bool hookParamOk(const void *param) { return !param || static_cast<const NTM_CURS_HOOK_PARAM *>(param)->flag; }

/* ---- the clip record ---------------------------------------------------------------------- */

void writeClip(KELD_XMLI_REQUEST *r, const KELD_XMLI_OBJECT_DATA &clip, KELD_XMLI_FAULT *fault)
{
    XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
    // The clipData of the request is removed before the one describing the clip is added, so the
    // answer does not hold both.
    if (XML_NODE *given = _KELD_XMLI_TOOLS_CHILD(r->job, "clipData")) XML_NAVIGATE_REMOVE_ELEMENT(p, given, 1);
    _KELD_XMLI_TOOLS_CLIP_DATA_TO_XML(p, r->job, kJob, &clip, fault);
}

void finishNewClip(KELD_XMLI_REQUEST *r, NTM_CURS *c)
{
    // The clip is read back from the cursor, so the answer shows the record as fetched or modified
    // rather than as requested.
    KELD_XMLI_OBJECT_DATA clip{};
    _KELD_XMLI_SUB_CLIP_READ(c, 0, &clip);
    KELD_XMLI_FAULT fault{};
    writeClip(r, clip, &fault);
    if (fault.code) return fail(r, fault.code, fault.text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

// The fetched clip: a new one takes the given name, an existing one its flags.
void clipFetched(KELD_XMLI_REQUEST *r, MaterialJob *st, NTM_CURS *c)
{
    if (NTM_CURS_RECORD_COUNT(c, 0) == 0) return fail(r, KELD_XMLI_E_NO_CLIP, "Clip not found");
    if (st->newClip) {
        uint8_t stored[64] = {};
        NTM_CURS_FIELD_GET(c, 0, kNameField, 0, stored, sizeof stored);
        // No name given, or the stored name already equal: nothing has to be written and the job
        // finishes at once.
        if (!st->clip.name[0] || !STR_COMPARE(stored, st->clip.name)) return finishNewClip(r, c);
        // The record is moved to the selection before the field is set, as the modify call works
        // on the selection. The size is the length byte plus the text, so a name of 5 characters
        // is written as 6 bytes.
        if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0) ||
            !NTM_CURS_FIELD_SET_EXTENDED(c, 1, kNameField, 0, st->clip.name, st->clip.name[0] + 1u, NTM_CURS_SET_QUIET))
            return fail(r, KELD_XMLI_E_SELECTION, "Failed to move clip record to selection");
        // A modify that starts does not end the job; clipHook does that on the modified message.
        if (!NTM_CURS_SELECTION_MODIFY(c, 0)) fail(r, KELD_XMLI_E_CURSOR, "Failed to modify clip name");
        return;
    }
    uint32_t flags = 0;
    NTM_CURS_FIELD_GET(c, 0, kFlagField, 0, &flags, sizeof flags);
    // One bit is cleared and one set, the others are kept: 0x201 becomes 0x41. Flags of 0x41 come
    // out unchanged, so the job goes on without a write.
    const uint32_t changed = (flags & ~kClipFlagCleared) | kClipFlagSet;
    if (changed == flags) return _KELD_XMLI_GROUP_JOB_NEXT(r);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0) ||
        !NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFlagField, 0, &changed, sizeof changed, NTM_CURS_SET_QUIET))
        return fail(r, KELD_XMLI_E_SELECTION, "Failed to move clip record to selection");
    if (!NTM_CURS_SELECTION_MODIFY(c, 0)) fail(r, KELD_XMLI_E_CURSOR, "Failed to modify clip flag(s)");
}

int32_t clipHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    MaterialJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(uint32_t(user), &st);
    if (!r || st->phase != Phase::Clip) return 0;
    if (!r->data.cursors[kClipCursor]) r->data.cursors[kClipCursor] = c;   // mounted before the opener returned
    if (r->data.cursors[kClipCursor] != c) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNT_REFUSED: fail(r, KELD_XMLI_E_CURSOR, "Failed to open clip cursor"); break;
    case NTM_CURS_MSG_MOUNTED:
        // The fetch by id is answered by the query done message, which leads to clipFetched.
        if (!NTM_CURS_FETCH_BY_ID(c, &st->clip.id, 1, 0, 0)) fail(r, KELD_XMLI_E_CURSOR, "Failed to fetch clip by ID");
        break;
    case NTM_CURS_MSG_QUERY_DONE: clipFetched(r, st, c); break;
    case NTM_CURS_MSG_MODIFIED:
        if (!hookParamOk(param))
            fail(r, KELD_XMLI_E_CURSOR, st->newClip ? "Failed to modify clip name" : "Failed to modify clip flag(s)");
        else if (st->newClip) finishNewClip(r, c);
        else _KELD_XMLI_GROUP_JOB_NEXT(r);
        break;
    default: break;
    }
    return 0;
}

void openClip(KELD_XMLI_REQUEST *r, MaterialJob *st)
{
    // The phase is set before the cursor is opened, because clipHook may run inside that call and
    // ignores messages in any other phase.
    st->phase = Phase::Clip;
    const uint32_t id = r->id;
    // An existing clip is described in the answer now, from the record found earlier. A new one is
    // described only by finishNewClip, once its name is settled.
    if (!st->newClip) {
        KELD_XMLI_FAULT fault{};
        writeClip(r, st->clip, &fault);
        if (fault.code) return fail(r, fault.code, fault.text);
    }
    NTM_CURS *c = _KELD_XMLI_CURS_NEW(KELD_COM_BASE_ID, kClipTable, 0, clipHook, id);
    if (!(r = waiting(id, &st))) return;
    if (!c) return fail(r, KELD_XMLI_E_CURSOR, "Failed to open clip cursor");
    r->data.cursors[kClipCursor] = c;
    // The first byte is the length of the name, 0 when the request named no user.
    if (st->newClip && st->creator[0]) KELDCOM_CLIP_SET_CREATOR(st->clip.id, st->creator);
}

/* ---- an existing clip's links ------------------------------------------------------------- */

// After the add: the links found before it are deleted; the clip follows.
void deleteOldLinks(KELD_XMLI_REQUEST *r, MaterialJob *st)
{
    // The cursor may by now also hold links made by the add, so only ids noted before it are
    // marked. With 5 and 6 noted and 5, 6 and 9 in the cursor, 9 stays. Deleting all records would
    // take the new material off the clip as well.
    NTM_CURS *c = r->data.cursors[kLinkCursor];
    uint32_t marked = 0;
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (std::find(st->oldLinks.begin(), st->oldLinks.end(), id) == st->oldLinks.end()) continue;
        if (!NTM_CURS_RECORD_DELETE(c, i, 0))
            return fail(r, KELD_XMLI_E_CURSOR, "Failed to mark clip2material record as deleted");
        marked++;
    }
    // A clip that had no links goes straight to its record, since no deletion is started and no
    // deleted message would carry the job on.
    if (!marked) return openClip(r, st);
    // linksHook accepts the deleted message only in this phase, so it is set before the deletion
    // starts.
    st->phase = Phase::Delete;
    if (!NTM_CURS_DELETED_DELETE(c, 0)) fail(r, KELD_XMLI_E_CURSOR, "Failed to delete clip2materials");
}

void addMaterial(uintptr_t requestId, uintptr_t, uintptr_t, uintptr_t);

void deferAdd(KELD_XMLI_REQUEST *r)
{
    // The add waits for the server's answer, so it is started from a callback of its own and not
    // from inside a cursor hook or a look-up. Only the id is passed, as the request may end before
    // the callback runs.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, r->id, 0, 0, 0, addMaterial))
        fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for register step");
}

int32_t linksHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    MaterialJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(uint32_t(user), &st);
    if (!r) return 0;
    // The cursor can mount before clipFound has stored it. The first message stores it, and
    // messages of any other cursor are then dropped.
    if (!r->data.cursors[kLinkCursor]) r->data.cursors[kLinkCursor] = c;
    if (r->data.cursors[kLinkCursor] != c) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNT_REFUSED: fail(r, KELD_XMLI_E_CURSOR, "Failed to open clip2material cursor"); break;
    case NTM_CURS_MSG_MOUNTED: {
        if (st->phase != Phase::Links) break;
        if (!c->query) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        if (!c->query || !NTM_QUERY_SET_KEY_VALUE_EXT(c->query, kClipField, NTM_KEY_EQUAL, &st->clip.id, nullptr,
                                                      NTM_QK_F_NO_INDEX))
            fail(r, KELD_XMLI_E_QUERY_KEY, "Failed to set query for clip2material cursor");
        else if (!NTM_CURS_QUERY(c, nullptr, 0))
            fail(r, KELD_XMLI_E_CURSOR, "Failed to start query for clip2materials");
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE:
        if (st->phase != Phase::Links) break;
        // The ids are noted before the add is scheduled; this is what lets deleteOldLinks tell old
        // links from new ones.
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) st->oldLinks.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        deferAdd(r);
        break;
    case NTM_CURS_MSG_DELETED:
        if (st->phase != Phase::Delete) break;
        if (!hookParamOk(param)) fail(r, KELD_XMLI_E_CURSOR, "Failed to delete clip2materials");
        else openClip(r, st);
        break;
    default: break;
    }
    return 0;
}

/* ---- the add ------------------------------------------------------------------------------ */

// The material records to add for the file: one per track of a movie, else one.
bool fillSpecs(KELD_XMLI_REQUEST *r, MaterialJob *st, std::vector<KELD_MATERIAL_SPEC> *specs)
{
    // For a movie each usable track gives one entry, for other formats there is a single entry
    // without track or component. False means that the request has already been failed, so the
    // caller just returns.
    std::vector<KELD_XMLI_TRACK_MATERIAL> materials;
    if (st->format == kMovie) {
        DFF_FILE *f = DFF_OPEN(&st->file.file, DFF_OPEN_F_SYNC | DFF_OPEN_F_DESC_ONLY | DFF_OPEN_F_EXT_INFO, nullptr, 0);
        const DFF_MOV_INFO *info = f ? DFF_MOV_GET_INFO(f) : nullptr;
        // The file may have opened and still lack usable information, so it is closed here when f
        // is set.
        if (!info || !f->desc.dataType) {
            if (f) DFF_CLOSE(&f, DFF_CLOSE_F_SYNC);
            fail(r, KELD_XMLI_E_MOVIE_INFO, "Failed to get QuickTime movie info");
            return false;
        }
        // What is needed of the tracks is copied before the file is closed, because info was
        // obtained from f and is not used after that.
        std::vector<uint32_t> kinds;
        std::vector<uint16_t> channels;
        for (const DFF_MOV_TRACK &t : info->tracks) {
            kinds.push_back(t.kindCode);
            channels.push_back(t.channels);
        }
        DFF_CLOSE(&f, DFF_CLOSE_F_SYNC);
        materials = _KELD_XMLI_MATERIAL_COMPONENTS(kinds, channels);
        if (materials.empty()) {
            fail(r, KELD_XMLI_E_MOVIE_NO_TRACKS, "QuickTime movie contains no audio and/or video track(s)");
            return false;
        }
    } else {
        materials.push_back({0, 0});
    }
    specs->assign(materials.size(), KELD_MATERIAL_SPEC{});
    for (size_t i = 0; i < materials.size(); i++) {
        KELD_MATERIAL_SPEC &s = (*specs)[i];
        s.kind = kMaterialKindFile;
        s.containerId = st->file.id;
        s.status = kMaterialStatus;
        STR_COPY(s.name, st->file.name);
        STR_COPY(s.fileName, st->file.name);
        // Files of other formats keep the initial values of flavor, track and component.
        if (st->format != kMovie) continue;
        s.flavor = kMovie;
        s.track = materials[i].track;
        s.component = materials[i].component;
    }
    return true;
}

void addMaterial(uintptr_t requestId, uintptr_t, uintptr_t, uintptr_t)
{
    MaterialJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(uint32_t(requestId), &st);
    if (!r) return;
    std::vector<KELD_MATERIAL_SPEC> specs;
    if (!fillSpecs(r, st, &specs)) return;
    uint32_t flags = kAddAnswer | kAddJobs;
    if (st->hasClip) flags |= kAddAttach;
    // Examples of the result: no clip gives 0x80000002, a new clip 0x80000007, an existing clip
    // with a movie 0x80000006 and with another file 0x8000000E.
    if (st->hasClip && !st->newClip && st->format != kMovie) flags |= kAddNoComponents;
    if (st->newClip) flags |= kAddNewClip;
    uint32_t firstWord = 0;
    KELD_MATERIAL_SPEC *stored = nullptr;
    uint16_t storedCount = 0;
    const uint32_t id = r->id;
    // The clip id passed is 0 unless an existing clip was found. For a new clip, firstWord brings
    // back the id of the clip created.
    const int32_t added = KELDCOM_ADD_MATERIAL(st->hasClip && !st->newClip ? st->clip.id : 0, flags,
                                               uint16_t(specs.size()), specs.data(), &firstWord, &stored, &storedCount);
    // The call waits for the answer: the request may have ended meanwhile.
    if (!(r = waiting(id, &st))) {
        // The stored records have to be released by this function on each way out, including this
        // one where the request is gone.
        MEM_DISPOSE_PTR(&stored);
        return;
    }
    if (!added) {
        MEM_DISPOSE_PTR(&stored);
        return fail(r, KELD_XMLI_E_MATERIAL_ADD, "Failed to add material to KELD");
    }
    KELD_XMLI_FAULT fault{};
    if (stored && storedCount) {
        XML_PARSER *p = _KELD_XMLI_REQUEST_XML(r);
        uint8_t name[32];
        STR_C2P("materialDataList", name);
        XML_NODE *list = XML_NAVIGATE_ADD_ELEMENT(p, r->job, name, nullptr);
        // Without the list element the fault is set and the loop below is skipped, so the failure
        // is reported after the records are released.
        if (!list) {
            fault.code = KELD_XMLI_E_TREE;
            snprintf(fault.text, sizeof fault.text, "Failed to add materialDataList element to register element");
        }
        for (uint16_t i = 0; list && i < storedCount; i++) {
            KELD_XMLI_MATERIAL m{};
            m.id = stored[i].materialId;
            STR_COPY(m.name, stored[i].name);
            m.component = stored[i].component;
            m.track = stored[i].track;
            _KELD_XMLI_TOOLS_MATERIAL_TO_XML(p, list, "materialDataList", &m, &fault);
        }
    }
    MEM_DISPOSE_PTR(&stored);
    if (fault.code) return fail(r, fault.code, fault.text);
    if (!st->hasClip) return _KELD_XMLI_GROUP_JOB_NEXT(r);
    // The old links go only after the add has succeeded, so a failed add leaves the existing clip
    // with the material it had.
    if (!st->newClip) return deleteOldLinks(r, st);
    if (!firstWord) return fail(r, KELD_XMLI_E_CLIP_CREATE, "Failed to create clip for material");
    // openClip fetches the record by this id, so it must be set first.
    st->clip.id = firstWord;
    openClip(r, st);
}

/* ---- the arguments ------------------------------------------------------------------------ */

void creatorFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    MaterialJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r) return;
    if (error || !data) return fail(r, error ? error : KELD_XMLI_E_NO_USER, text ? text : "");
    // Only the name is kept; openClip uses it once the clip exists.
    STR_COPY(st->creator, data->name);
    deferAdd(r);
}

void clipFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    MaterialJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r) return;
    // Not found, but with data, is no failure here: the data holds what clipData gave and a new
    // clip is made from it. userData is looked up only in this case, so it has no effect for an
    // existing clip.
    if (error == KELD_XMLI_E_NO_CLIP && data) {
        st->newClip = true;
        st->clip = *data;
        if (_KELD_XMLI_TOOLS_CHILD(r->job, "userData"))
            return _KELD_XMLI_JOB_SUB_GET_USER_DATA(r, r->job, kJob, creatorFound, 0);
        return deferAdd(r);
    }
    if (error || !data) return fail(r, error ? error : KELD_XMLI_E_NO_CLIP, text ? text : "");
    st->clip = *data;
    const uint32_t id = r->id;
    NTM_CURS *c = _KELD_XMLI_CURS_NEW(KELD_COM_BASE_ID, kLinkTable, NTM_CURS_F_RAW, linksHook, id);
    // The hook may have run during the opening and ended the request, so the request is checked
    // before the null cursor is reported.
    if (!(r = waiting(id, &st))) return;
    if (!c) return fail(r, KELD_XMLI_E_CURSOR, "Failed to open clip2material cursor");
    r->data.cursors[kLinkCursor] = c;
}

void lookUpClip(uintptr_t requestId, uintptr_t, uintptr_t, uintptr_t)
{
    // If the request has ended in the meantime, the look-up is not started.
    MaterialJob *st = nullptr;
    if (KELD_XMLI_REQUEST *r = waiting(uint32_t(requestId), &st))
        _KELD_XMLI_JOB_SUB_GET_CLIP_DATA(r, r->job, kJob, 0, clipFound, 0);
}

void fileFound(uint32_t requestId, const KELD_XMLI_OBJECT_DATA *data, int32_t error, const char *text, uintptr_t)
{
    MaterialJob *st = nullptr;
    KELD_XMLI_REQUEST *r = waiting(requestId, &st);
    if (!r) return;
    if (error || !data) return fail(r, error ? error : KELD_XMLI_E_ELEMENT, text ? text : "");
    // The id becomes the containerId of the material records, so a file with id 0 is refused
    // before anything is added.
    if (!data->id) return fail(r, KELD_XMLI_E_FILE_WITHOUT_CONTAINER, "Material register requires a valid container");
    if (!CP_FS_OBJ_EXISTS(&data->file)) return fail(r, KELD_XMLI_E_FILE_MISSING, "Material file not found");
    st->file = *data;
    // The format is detected before the add is scheduled, because it decides both the number of
    // material records and the add flags.
    st->format = DEF_FILEFORMATS_DETECT(&st->file.file, nullptr);
    st->hasClip = _KELD_XMLI_TOOLS_CHILD(r->job, "clipData") != nullptr;
    if (!st->hasClip) return deferAdd(r);
    // The clip is looked up once the file's look-up has let go of its cursors.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, r->id, 0, 0, 0, lookUpClip))
        fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for register step");
}

} // namespace

// Gives each video or audio track a component code, in track order, and leaves out tracks of other
// kinds. Kinds 0x10001, 0x20001 and 0x20002 with channels 0, 2 and 1 give VISO, AS12 and AMO1. The
// result may be empty, which fillSpecs treats as an error.
std::vector<KELD_XMLI_TRACK_MATERIAL> _KELD_XMLI_MATERIAL_COMPONENTS(const std::vector<uint32_t> &kinds,
                                                                    const std::vector<uint16_t> &channels)
{
    constexpr uint32_t kVideoFirst = 0x10001, kVideoLast = 0x10008;
    constexpr uint32_t kAudioFirst = 0x20001, kAudioLast = 0x2000A;
    static const uint32_t kStereo[] = {CP_FOURCC("AS12"), CP_FOURCC("AS34"), CP_FOURCC("AS56"), CP_FOURCC("AS78")};
    // Video and mono codes are counted up from these first values, each kind on its own, so a
    // stereo track between two mono tracks leaves no gap in the mono codes.
    uint32_t video = CP_FOURCC("VISO"), mono = CP_FOURCC("AMO1");
    size_t stereo = 0;
    std::vector<KELD_XMLI_TRACK_MATERIAL> out;
    for (size_t i = 0; i < kinds.size(); i++) {
        const uint32_t k = kinds[i];
        if (k >= kVideoFirst && k <= kVideoLast) {
            out.push_back({k, video++});
        } else if (k >= kAudioFirst && k <= kAudioLast) {
            // A track without an entry in channels counts as 0 channels and so becomes mono. Two
            // or more channels take the next stereo code; from the fifth stereo track on the index
            // is held at the last one, AS78.
            const uint16_t n = i < channels.size() ? channels[i] : 0;
            if (n < 2) out.push_back({k, mono++});
            else out.push_back({k, kStereo[std::min(stereo++, std::size(kStereo) - 1)]});
        }
    }
    return out;
}

void _KELD_XMLI_JOB_MATERIAL(KELD_XMLI_REQUEST *r)
{
    auto *st = new (std::nothrow) MaterialJob;
    if (!st) return fail(r, KELD_XMLI_E_MEMORY, "Unable to allocate memory for register data");
    // The state is attached before the file is looked up, since fileFound finds the request only
    // when its state is set. The job then runs on through callbacks.
    r->data.state = st;
    r->data.stateDispose = disposeJob;
    _KELD_XMLI_JOB_SUB_GET_FILE(r, r->job, kJob, fileFound, 0);
}
