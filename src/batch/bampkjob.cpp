/*
 * bampkjob.cpp -- the packager's job steps (bampkjob.h): material queries,
 * encode requests, metadata files, transfers, their texts and the naming
 * of produced files.
 */
#include "batch/bampkjob.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "batch/bampack.h"
#include "batch/bampkmd.h"
#include "batch/bampkrun.h"
#include "batch/bampkfile.h"
#include "batch/bampkxfr.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/core.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

// Material queries go through two tables of the content database: the link rows tie a clip to its
// materials, and the material rows hold the flavour, container and file name.
constexpr uint32_t kContentBase = CP_FOURCC("KLDC"), kLinks = CP_FOURCC("COME"), kMaterials = CP_FOURCC("MEDI");
// CLIP and COMP are the keys of the link query, and MEDI is what its rows give back. FLAV, MCON
// and FNAM are read from the material rows.
constexpr uint32_t fCLIP = CP_FOURCC("CLIP"), fCOMP = CP_FOURCC("COMP"), fMEDI = CP_FOURCC("MEDI"),
                   fFLAV = CP_FOURCC("FLAV"), fMCON = CP_FOURCC("MCON"), fFNAM = CP_FOURCC("FNAM");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kTextType = CP_FOURCC("TEXT"), kTextCreator = CP_FOURCC("ttxt");
constexpr uint32_t kCsvBlock = 8192;

std::string item(int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_BAM_PACK_STR_LIST, index);
    return STR_TEXT(t);
}

// Only 1 takes the singular text, so 0 reads as a plural: 0 and 2 both use the text of many.
std::string count(size_t n, int16_t one, int16_t many) { return std::to_string(n) + " " + item(n == 1 ? one : many); }

// A caller may pass no buffer. At most 255 characters are written, which with the length byte
// fills the 256 bytes of a text buffer.
void setText(uint8_t *out, const std::string &s)
{
    if (out) STR_SET_TEXT(out, s, 255);
}

// Null when there is no application context. The cursors below are created on this connection.
CLS_CLIENT *contentClient()
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
}

std::string targetText(const KELD_BAM_PACK_JOB *job)
{
    return item(KELD_BAM_PACK_S_TARGET) + ": " + STR_TEXT(job->targetName);
}

// The buffer starts zeroed, so the text is simply empty if the lookup writes nothing.
std::string clipName(const KELD_BAM_PACK_GROUP *group, uint32_t clipId)
{
    uint8_t n[256] = {};
    _KELD_BAM_PACK_GROUP_GET_CLIP_NAME(group, clipId, n);
    return STR_TEXT(n);
}

// Joins what was asked for and why it failed. An empty reason still leaves the request readable in
// the message.
std::string failureText(const std::string &request, const std::string &why)
{
    return request + ", " + item(KELD_BAM_PACK_S_ERROR) + ": " + why;
}

// A job by id in any packager's groups, with its group.
KELD_BAM_PACK_JOB *jobById(uint32_t jobId, KELD_BAM_PACK_GROUP **group)
{
    *group = nullptr;
    // Id 0 means no job and must not be searched for.
    if (!jobId) return nullptr;
    // Callbacks carry a job id instead of a pointer, because the job may end while its request is
    // still running. A late callback then finds nothing here and returns without touching freed
    // memory.
    for (KELD_BAM_PACK *p : gKELD_BAM_PACKS)
        for (KELD_BAM_PACK_GROUP *g : p->groups)
            if (KELD_BAM_PACK_JOB *j = _KELD_BAM_PACK_JOB_FIND_BY_ID(g, jobId)) {
                *group = g;
                // The group is set only together with a found job, so callers need to test the job
                // alone.
                return j;
            }
    return nullptr;
}

/* ---- names ----------------------------------------------------------------------------------- */

// The strip characters and NUL bytes out of a length-prefixed name.
void stripName(uint8_t *name, const uint8_t *strip)
{
    // The strip set is a list of single characters, not a substring: the name "a:b/c" with the set
    // "/:" becomes "abc". A null set still removes NUL bytes.
    std::string s = STR_TEXT(name), out;
    const std::string drop = strip ? STR_TEXT(strip) : std::string();
    for (char c : s)
        if (c != '\0' && drop.find(c) == std::string::npos) out += c;
    STR_SET_TEXT(name, out, 255);
}

// The base is shortened to make room for the extension, so the extension survives a long name. If
// the limit is 63, ".mov" leaves 59 characters for the base. Cutting the extension to the limit
// first keeps the subtraction from wrapping below zero.
void finishName(uint8_t *name, const uint8_t *extension)
{
    std::string s = STR_TEXT(name);
    const std::string ext = extension ? STR_TEXT(extension).substr(0, KELD_BAM_PACK_NAME_MAX) : std::string();
    s = s.substr(0, KELD_BAM_PACK_NAME_MAX - ext.size()) + ext;
    STR_SET_TEXT(name, s, 255);
    // Done last, so that the fix sees the complete name with its extension.
    FT_FIX_FILENAME(name);
}

// The extension of a file's own name (with its dot), or "".
std::string ownExtension(const CP_FSSPEC &file)
{
    const std::string n = STR_TEXT(file.name);
    const size_t dot = n.rfind('.');
    // The last dot counts: "a.tar.gz" gives ".gz". A dot in first place starts a name instead of
    // an extension, so ".profile" gives "".
    return dot == std::string::npos || dot == 0 ? std::string() : n.substr(dot);
}

// A name resolution of one produced file.
struct Resolution {
    // Our own id, handed to the metadata engine as the callback's reference. The engine's request
    // id would not do, as it is known only once the call has returned.
    uint32_t id;
    uint32_t request;              // of the metadata engine
    // Kept as ids, since the group or the job may be gone when the name comes back.
    uint32_t groupId, jobId;
    uint32_t entryId;              // material-query entry, 0 for an encoding
    uint32_t encodeIndex;          // the encode entry's index
    uint8_t copyReferencedFiles;
    uint16_t destinationId;
    // Copies of the specification's strip set and extension, so the completion does not depend on
    // the specification. One byte of each array holds the length, which leaves 63 and 15
    // characters.
    uint8_t strip[64];
    uint8_t extension[16];
    uint32_t clipId, formatId;
    CP_FSSPEC file;
    std::string text;              // the request text
};
// The names still being resolved. A record leaves when its completion runs, when its request is
// refused or when the list is reset.
std::vector<Resolution> sResolutions;
// Raised before use, so the first id is 1.
uint32_t sResolutionIds;

// Lets the metadata engine fill in a save-as name by wrapping it in a tiny XML document, so "x" is
// sent as "<bla>x</bla>". The completion reads the text of that element back as the new file name.
// Returns false when the engine takes no request; the record is then removed again and the caller
// has to fail the group.
bool startResolution(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, Resolution r, const uint8_t *saveAsName)
{
    r.id = ++sResolutionIds;
    r.groupId = group->id;
    r.jobId = job->id;
    const std::string content = "<bla>" + STR_TEXT(saveAsName) + "</bla>";
    std::vector<char> text(content.begin(), content.end());
    // The content is handed over as a bare pointer without a size, so it needs its terminating
    // NUL.
    text.push_back(0);
    KELD_BAM_PACK_MD_DESC d{};
    d.kind = KELD_BAM_PACK_MD_XML;
    d.content = text.data();
    _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NAME_RESOLVING, r.text);
    const uint32_t id = r.id;
    // Stored before the request is made, so that a completion called from inside the add already
    // finds its record.
    sResolutions.push_back(r);
    const uint32_t request = KELD_BAM_PACK_MD_ADD(group->runId, r.clipId, &d,
                                                  _KELD_BAM_PACK_JOB_RESOLVE_FILENAME_COMPLETION, id, 0, 0);
    // Searched again by id: during the add the completion may have erased the record, or another
    // start may have moved the vector's storage.
    auto at = std::find_if(sResolutions.begin(), sResolutions.end(), [id](const Resolution &x) { return x.id == id; });
    if (!request) {
        if (at != sResolutions.end()) sResolutions.erase(at);
        return false;
    }
    // A missing record here means the completion has already run, which still counts as a
    // successful start.
    if (at != sResolutions.end()) at->request = request;
    return true;
}

/* ---- materials ------------------------------------------------------------------------------- */

std::string materialText(const KELD_BAM_PACK_GROUP *group, const KELD_BAM_PACK_JOB *job,
                         const KELD_BAM_PACK_MATERIAL_ENTRY &e)
{
    const KELD_BAM_PACK_MATERIAL_SPEC &s = job->materials[e.spec];
    return targetText(job) + ", " + item(KELD_BAM_PACK_S_CLIP) + ": " + clipName(group, e.clipId) + ", " +
           item(KELD_BAM_PACK_S_MATERIAL_FLAVOUR) + ": " + STR_TEXT(s.flavourName) + ", " +
           item(KELD_BAM_PACK_S_COMPONENT) + ": " + STR_TEXT(s.componentName) + ", " +
           item(KELD_BAM_PACK_S_CONTAINER) + ": " + STR_TEXT(s.containerName);
}

// Ends an entry once its query is answered and no name is open. Clearing busy makes a repeated
// call harmless, so each entry lowers the job's counter once. With 2 clips and 3 specifications
// the counter runs from 6 to 0, and the last entry reports the step. Callers return right after
// this call, as the report may move the group on.
void materialEntryDone(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, KELD_BAM_PACK_MATERIAL_ENTRY *e)
{
    if (!e->busy || e->resolutions) return;
    e->busy = 0;
    if (job->materialBusy && --job->materialBusy == 0)
        _KELD_BAM_PACK_GROUP_JOB_STEP_DONE(group, job, KELD_BAM_PACK_STEP_MATERIALS);
}

// The message goes out before the group is failed. Callers leave at once and do not use the group
// or job again.
void materialFail(KELD_BAM_PACK_GROUP *group, uint32_t message, const std::string &text)
{
    _KELD_BAM_PACK_GROUP_MESSAGE(group, message, text);
    _KELD_BAM_PACK_GROUP_FAIL(group);
}

/* ---- encodings ------------------------------------------------------------------------------- */

std::string encodeText(const KELD_BAM_PACK_GROUP *group, const KELD_BAM_PACK_JOB *job,
                       const KELD_BAM_PACK_ENCODE_ENTRY &e)
{
    return targetText(job) + ", " + item(KELD_BAM_PACK_S_CLIP) + ": " + clipName(group, e.clipId) + ", " +
           item(KELD_BAM_PACK_S_FORMAT) + ": " + STR_TEXT(job->encodes[e.spec].formatName);
}

// The counterpart of materialEntryDone for encodings. An encoding has at most one name to resolve,
// so busy alone is enough and no count of open names is needed.
void encodeEntryDone(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, KELD_BAM_PACK_ENCODE_ENTRY *e)
{
    if (!e->busy) return;
    e->busy = 0;
    if (job->encodeBusy && --job->encodeBusy == 0)
        _KELD_BAM_PACK_GROUP_JOB_STEP_DONE(group, job, KELD_BAM_PACK_STEP_RENDER);
}

KELD_BAM_PACK_ENCODE_ENTRY *encodeEntry(KELD_BAM_PACK_JOB *job, uint32_t requestId)
{
    // Finished entries have their request id set to 0, so an id of 0 must not match or it would
    // pick one of them.
    for (KELD_BAM_PACK_ENCODE_ENTRY &e : job->encodeEntries)
        if (requestId && e.requestId == requestId) return &e;
    return nullptr;
}

/* ---- transfers ------------------------------------------------------------------------------- */

std::string transferText(const KELD_BAM_PACK_JOB *job, const KELD_BAM_PACK_TRANSFER_RESULT *r)
{
    int16_t what = KELD_BAM_PACK_S_TO_DESTINATION;
    if (r->kind == KELD_BAM_PACK_XFER_VARIABLE)
        what = r->itemVariable ? KELD_BAM_PACK_S_TO_ITEM_VARIABLE : KELD_BAM_PACK_S_TO_VARIABLE;
    else if (r->kind != KELD_BAM_PACK_XFER_DESTINATION)
        what = KELD_BAM_PACK_S_TO_SENDER;
    return targetText(job) + ", " + item(what) + ": " + STR_TEXT(r->destName);
}

KELD_BAM_PACK_TRANSFER_ENTRY *transferEntry(KELD_BAM_PACK_JOB *job, uint32_t requestId)
{
    for (KELD_BAM_PACK_TRANSFER_ENTRY &e : job->transferEntries)
        if (requestId && e.requestId == requestId) return &e;
    return nullptr;
}

}  // namespace

/* ---- the naming rule ------------------------------------------------------------------------- */

void KELD_BAM_BACK_FILE_RENAME_FIX(uint8_t *name, const uint8_t *strip, const uint8_t *extension)
{
    if (!name) return;
    // Stripping comes before the extension is added, so the strip set cannot remove the
    // extension's own dot. With "." in the set and ".mxf" as extension, "a.b" becomes "ab.mxf".
    stripName(name, strip);
    finishName(name, extension);
}

/* ---- materials ------------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_JOB_EXPORT_MATERIAL(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text)
{
    // Works in two stages per clip and specification: a query on the link cursor finds the
    // material ids, then its hook loads those materials into the second cursor. All entries and
    // cursors are built before the first query starts. Returns 1 with a summary, or 0 with the
    // text of what could not be started.
    if (!group || !job) return 0;
    setText(text, targetText(job));
    // One entry for each pair: 2 clips and 3 specifications make 6. If either list is empty there
    // is nothing to do, and the result is 0 with only the target in the text.
    const size_t n = job->clips.size() * job->materials.size();
    if (!n) return 0;
    try {
        job->materialEntries.clear();
        job->materialEntries.reserve(n);
        for (uint32_t clip : job->clips)
            for (uint32_t s = 0; s < job->materials.size(); s++) {
                KELD_BAM_PACK_MATERIAL_ENTRY e{};
                // The cursor hooks get this id instead of an address, so an answer for an entry
                // that no longer exists is recognised and dropped.
                e.id = ++gKELD_BAM_PACK_IDs;
                e.clipId = clip;
                e.spec = s;
                e.busy = 1;
                job->materialEntries.push_back(e);
            }
    } catch (const std::bad_alloc &) {
        setText(text, failureText(targetText(job), item(KELD_BAM_PACK_S_NO_MEMORY)));
        return 0;
    }
    for (KELD_BAM_PACK_MATERIAL_ENTRY &e : job->materialEntries) {
        e.links = NTM_CURS_NEW(kContentBase, kLinks, kCursorFlags, contentClient(),
                               _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CLIP2MAT_CURS_HOOK, e.id);
        e.materials = NTM_CURS_NEW(kContentBase, kMaterials, kCursorFlags, contentClient(),
                                   _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CURS_HOOK, e.id);
        if (!e.links || !e.materials) {
            setText(text, materialText(group, job, e));
            return 0;
        }
    }
    // Set in full before the first query. Counting up along the way could let an early answer
    // bring the counter to 0 and report the step while other queries had yet to start.
    job->materialBusy = uint32_t(n);
    // Built now because the job may no longer exist when the loop has ended.
    const std::string summary = item(KELD_BAM_PACK_S_VERSION) + ": " + STR_TEXT(job->targetName) + ", " +
                                count(n, KELD_BAM_PACK_S_QUERY, KELD_BAM_PACK_S_QUERIES) + " (" +
                                count(job->clips.size(), KELD_BAM_PACK_S_CLIP, KELD_BAM_PACK_S_CLIPS) + ", " +
                                count(job->materials.size(), KELD_BAM_PACK_S_SPEC, KELD_BAM_PACK_S_SPECS) + ")";
    const uint32_t groupId = group->id, jobId = job->id;
    // Starting a query can run hooks that end the job, so group, job and entry are looked up
    // afresh on each pass and no reference is carried over.
    for (size_t i = 0; i < n; i++) {
        KELD_BAM_PACK_GROUP *g = nullptr;
        KELD_BAM_PACK_JOB *j = jobById(jobId, &g);
        // Returns 1, since the start itself did not fail; whatever ended the job has dealt with
        // it.
        if (!j || g->id != groupId || i >= j->materialEntries.size()) return 1;   // ended meanwhile
        KELD_BAM_PACK_MATERIAL_ENTRY &e = j->materialEntries[i];
        const KELD_BAM_PACK_MATERIAL_SPEC &s = j->materials[e.spec];
        NTM_QUERY *q = NTM_QUERY_NEW(&e.links->desc);
        bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, fCLIP, NTM_KEY_EQUAL, &e.clipId, nullptr);
        // A component id of 0 puts no condition on the component, so the links of the clip are
        // taken whatever their component.
        if (ok && s.componentId) ok = NTM_QUERY_SET_KEY_VALUE(q, fCOMP, NTM_KEY_EQUAL, &s.componentId, nullptr);
        // Taken before the query runs, because the entry may be gone afterwards and the failure
        // text still needs it.
        const std::string request = materialText(g, j, e);
        ok = ok && NTM_CURS_QUERY(e.links, q, 0);
        // Disposed ahead of the check, so success and failure both release the query.
        NTM_QUERY_DISPOSE(&q);
        if (!ok) {
            setText(text, request);
            return 0;
        }
    }
    setText(text, summary);
    return 1;
}

// First stage: collects the material ids of the clip's links and asks the entry's second cursor
// for those records. The second hook carries on when they have arrived.
int32_t _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CLIP2MAT_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *,
                                                              uintptr_t entryId)
{
    if (message != NTM_CURS_MSG_QUERY_DONE) return 0;
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = nullptr;
    KELD_BAM_PACK_MATERIAL_ENTRY *e = _KELD_BAM_PACK_JOB_IDENT_FIND_BY_ID(uint32_t(entryId), &group, &job);
    // Drops an answer whose entry has gone, which comes from a cursor that is not the entry's own,
    // or whose entry is already done.
    if (!e || e->links != cursor || !e->busy) return 0;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(cursor, 0); i++)
        if (const uint32_t m = KELDCOM_ROWS_WORD(cursor, 0, fMEDI, i)) ids.push_back(m);
    // A clip without matching links is no error. The second hook is called directly with its still
    // empty cursor, so the entry ends by the usual path with 0 materials and the job's counter
    // still goes down.
    if (ids.empty()) return _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CURS_HOOK(e->materials, NTM_CURS_MSG_QUERY_DONE,
                                                                        nullptr, entryId);
    if (!NTM_CURS_FETCH_BY_ID(e->materials, ids.data(), uint32_t(ids.size()), 0, 0))
        materialFail(group, KELD_BAM_PACK_SMES_MATERIALS_NOT_STARTED, materialText(group, job, *e));
    return 0;
}

// Second stage: filters the loaded materials by the specification, finds their files, and adds
// each to the job directly or after a name resolution.
int32_t _KELD_BAM_PACK_JOB_EXPORT_MATERIAL_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *, uintptr_t entryId)
{
    if (message != NTM_CURS_MSG_QUERY_DONE) return 0;
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = nullptr;
    KELD_BAM_PACK_MATERIAL_ENTRY *e = _KELD_BAM_PACK_JOB_IDENT_FIND_BY_ID(uint32_t(entryId), &group, &job);
    // Open name resolutions mean the rows were already handled; going through them again would add
    // the files twice.
    if (!e || e->materials != cursor || !e->busy || e->resolutions) return 0;
    // A copy, because starting a name resolution can end the job and the specifications with it.
    const KELD_BAM_PACK_MATERIAL_SPEC spec = job->materials[e->spec];
    const std::string request = materialText(group, job, *e);
    // The materials of the specification whose files resolve: one that
    // cannot be found in its container is left out.
    std::vector<std::pair<CP_FSSPEC, uint32_t>> files;
    const uint32_t rows = NTM_CURS_RECORD_COUNT(cursor, 0);
    for (uint32_t i = 0; i < rows; i++) {
        // A flavour or container id of 0 in the specification accepts every value.
        if (spec.flavourId && KELDCOM_ROWS_WORD(cursor, 0, fFLAV, i) != spec.flavourId) continue;
        if (spec.containerId && KELDCOM_ROWS_WORD(cursor, 0, fMCON, i) != spec.containerId) continue;
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(cursor, 0, fFNAM, i, name, 64);
        // The length byte comes from a database field, so it is capped before the name is used.
        name[0] = uint8_t(std::min<uint32_t>(name[0], KELD_BAM_PACK_NAME_MAX));
        KELDCOM_CONTAINER_INFO info{};
        CP_FSSPEC file{};
        char address[OBJURL_SIZE] = {};
        if (!name[0] || !KELDCOM_RESOLVE_CONTAINER(0, KELDCOM_ROWS_WORD(cursor, 0, fMCON, i), &info) ||
            !KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, name, &file, address)) {
            CP_CORE_ERRORC("[PACK] A material's file could not be resolved, left out", -1, STR_TEXT(name).c_str());
            continue;
        }
        files.push_back({file, e->clipId});
    }
    // Sent even when no file was found; the text then shows a count of 0.
    _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MATERIAL_ONE,
                                 request + ", " + count(files.size(), KELD_BAM_PACK_S_MATERIAL, KELD_BAM_PACK_S_MATERIALS));
    const uint32_t groupId = group->id;
    for (const auto &[file, clip] : files) {
        // Without a save-as rule the file is added under its own name, marked by the null name,
        // and leaves nothing to wait for.
        if (!spec.saveAs) {
            _KELD_BAM_PACK_JOB_ADD_FILE(job, &file, KELD_BAM_PACK_FILE_CONTENT, spec.destinationId, nullptr, clip, 0,
                                        spec.copyReferencedFiles);
            continue;
        }
        Resolution r{};
        r.entryId = e->id;
        r.copyReferencedFiles = spec.copyReferencedFiles;
        r.destinationId = spec.destinationId;
        STR_COPY_MAX(r.strip, spec.strip, 63);
        STR_COPY_MAX(r.extension, spec.extension, 15);
        r.clipId = clip;
        r.file = file;
        r.text = request;
        // Raised before the start so that the completion has a count to lower. While it is above 0
        // the entry stays open.
        e->resolutions++;
        if (!startResolution(group, job, r, spec.saveAsName)) {
            // The start sends a message before making its request, so the group is looked up again
            // by id before it is used.
            if (!(group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(groupId))) return 0;
            materialFail(group, KELD_BAM_PACK_SMES_NAME_FAILED, failureText(request, item(KELD_BAM_PACK_S_NAME_NOT_STARTED)));
            return 0;
        }
        // The group, job and entry as they are now.
        if (!(e = _KELD_BAM_PACK_JOB_IDENT_FIND_BY_ID(uint32_t(entryId), &group, &job))) return 0;
    }
    // With no names open this ends the entry. Otherwise the call does nothing, and the completion
    // of the last name ends it.
    materialEntryDone(group, job, e);
    return 0;
}

/* ---- encodings ------------------------------------------------------------------------------- */

uint32_t _KELD_BAM_PACK_JOB_ENCODE_CLIPS(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text)
{
    // Sends one encode request for each pair of clip and format and returns their number, or 0
    // with the text of the request that was refused. The completions then deliver the files one by
    // one.
    if (!group || !job) return 0;
    setText(text, targetText(job));
    const size_t n = job->clips.size() * job->encodes.size();
    if (!n) return 0;
    try {
        job->encodeEntries.clear();
        for (uint32_t clip : job->clips)
            for (uint32_t s = 0; s < job->encodes.size(); s++) job->encodeEntries.push_back({0, clip, s, 1, 0});
    } catch (const std::bad_alloc &) {
        setText(text, failureText(targetText(job), item(KELD_BAM_PACK_S_NO_MEMORY)));
        return 0;
    }
    // Holds the full number before the first request, so the step is reported only after all of
    // them are finished.
    job->encodeBusy = uint32_t(n);
    for (KELD_BAM_PACK_ENCODE_ENTRY &e : job->encodeEntries) {
        const KELD_BAM_PACK_ENCODE_SPEC &s = job->encodes[e.spec];
        // The callbacks receive the job id and find their entry by the request id stored here. An
        // id of 0 means the request was not accepted.
        e.requestId = KELD_BAM_PACK_PROXY_ADD(e.clipId, s.formatId, s.containerId,
                                              _KELD_BAM_PACK_JOB_ENCODE_CLIPS_PROGRESS,
                                              _KELD_BAM_PACK_JOB_ENCODE_CLIPS_COMPLETION, job->id);
        if (!e.requestId) {
            setText(text, encodeText(group, job, e));
            return 0;
        }
    }
    setText(text, targetText(job) + ", " + count(n, KELD_BAM_PACK_S_REQUEST, KELD_BAM_PACK_S_REQUESTS) + " (" +
                      count(job->clips.size(), KELD_BAM_PACK_S_CLIP, KELD_BAM_PACK_S_CLIPS) + ", " +
                      count(job->encodes.size(), KELD_BAM_PACK_S_FORMAT, KELD_BAM_PACK_S_FORMATS) + ")");
    return uint32_t(n);
}

void _KELD_BAM_PACK_JOB_ENCODE_CLIPS_PROGRESS(uint32_t requestId, const void *value, uint32_t kind, uintptr_t jobId)
{
    if (kind != KELD_BAM_PACK_PROGRESS_PERCENT || !value) return;
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = jobById(uint32_t(jobId), &group);
    KELD_BAM_PACK_ENCODE_ENTRY *e = job ? encodeEntry(job, requestId) : nullptr;
    if (!e) return;
    uint32_t percent = 0;
    // The value arrives as an untyped pointer; copying its bytes makes no assumption about
    // alignment.
    memcpy(&percent, value, sizeof percent);
    // Anything above 100 counts as 100, so one request cannot push the group's progress past its
    // share.
    e->percent = std::min<uint32_t>(percent, 100);
    _KELD_BAM_PACK_GROUP_SEND_PROGRESS(group, KELD_BAM_PACK_GROUP_PROGRESS_ENCODE);
}

void _KELD_BAM_PACK_JOB_ENCODE_CLIPS_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_PROXY_RESULT *result,
                                                int32_t success, uintptr_t jobId)
{
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = jobById(uint32_t(jobId), &group);
    KELD_BAM_PACK_ENCODE_ENTRY *e = job ? encodeEntry(job, requestId) : nullptr;
    if (!e) return;
    // Retires the request: a later progress call or a second completion with this id no longer
    // finds the entry.
    e->requestId = 0;
    e->percent = 100;
    const std::string request = encodeText(group, job, *e);
    // An encoding must name its file: a folder alone is no file to deliver.
    if (!success || !result || !result->file.name[0]) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_ENCODE_FAILED, request);
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return;
    }
    _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_ENCODE_ONE, request);
    _KELD_BAM_PACK_GROUP_SEND_PROGRESS(group, KELD_BAM_PACK_GROUP_PROGRESS_ENCODE);
    const KELD_BAM_PACK_ENCODE_SPEC &s = job->encodes[e->spec];
    // Without a save-as rule the encoding is delivered under its own name and its entry ends here.
    if (!s.saveAs) {
        _KELD_BAM_PACK_JOB_ADD_FILE(job, &result->file, KELD_BAM_PACK_FILE_CONTENT, s.destinationId, nullptr, e->clipId,
                                    0, 0);
        encodeEntryDone(group, job, e);
        return;
    }
    Resolution r{};
    // An encode entry has no id of its own, so its position is kept: the third entry gives 2. The
    // material entry id stays 0, which tells the completion that this is an encoding.
    r.encodeIndex = uint32_t(e - job->encodeEntries.data());
    r.destinationId = s.destinationId;
    STR_COPY_MAX(r.strip, s.strip, 63);
    STR_COPY_MAX(r.extension, s.extension, 15);
    r.clipId = e->clipId;
    r.formatId = s.formatId;
    r.file = result->file;
    r.text = request;
    const uint32_t groupId = group->id;
    // After a successful start the entry stays busy; the name's completion adds the file and ends
    // it.
    if (!startResolution(group, job, r, s.saveAsName)) {
        if (!(group = _KELD_BAM_PACK_GROUP_FIND_BY_ID(groupId))) return;
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NAME_FAILED,
                                     failureText(request, item(KELD_BAM_PACK_S_NAME_NOT_STARTED)));
        _KELD_BAM_PACK_GROUP_FAIL(group);
    }
}

/* ---- name resolutions ------------------------------------------------------------------------ */

void _KELD_BAM_PACK_JOB_RESOLVE_FILENAME_COMPLETION(uint32_t, const KELD_BAM_PACK_MD_RESULT *result, int32_t success,
                                                    uintptr_t resolutionId)
{
    // Receives the resolved name, turns it into a valid file name, adds the file to the job under
    // it, and ends the material or encode entry that was waiting.
    auto at = std::find_if(sResolutions.begin(), sResolutions.end(),
                           [&](const Resolution &x) { return x.id == resolutionId; });
    if (at == sResolutions.end()) return;
    // Copied and removed first, so the record is used once and the calls below cannot invalidate
    // it by changing the list.
    const Resolution r = *at;
    sResolutions.erase(at);
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = jobById(r.jobId, &group);
    if (!job || group->id != r.groupId) return;   // the run ended meanwhile
    KELD_BAM_PACK_MATERIAL_ENTRY *material = nullptr;
    // A material entry that has vanished means nobody is waiting for this name any more.
    if (r.entryId && !(material = _KELD_BAM_PACK_JOB_IDENT_FIND_BY_ID(r.entryId, nullptr, nullptr))) return;
    if (!r.entryId && r.encodeIndex >= job->encodeEntries.size()) return;
    if (!success || !result) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NAME_FAILED,
                                     failureText(r.text, result ? STR_TEXT(result->error) : std::string()));
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return;
    }
    std::string resolved;
    // Walks the top-level nodes until the wrapper element turns up, passing over other nodes
    // before it. Without a tree or wrapper the name stays empty and the fallback below applies.
    if (XML_PARSER *tree = result->tree)
        for (XML_NODE *n = XML_NAVIGATE_GET_ELEMENT(tree, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr); n;
             n = n->next)
            if (n->kind == XML_K_ELEMENT && XML_ITEM_OF(n)->name && STR_TEXT(XML_ITEM_OF(n)->name) == "bla") {
                resolved = _KELD_BAM_PACK_TEXT(n);
                break;
            }
    uint8_t name[256];
    STR_SET_TEXT(name, resolved, 255);
    stripName(name, r.strip);
    const std::string base = STR_TEXT(name);
    // Checked after stripping, which can itself empty a name. "." and ".." are refused because
    // they denote folders.
    if (base.empty() || base == "." || base == "..") {
        STR_COPY(name, r.file.name);   // nothing left of the name: the file keeps its own
    } else {
        uint8_t ext[16];
        // The specification's extension wins over the file's own. For the name "Trailer" and the
        // file "0001.mxf", no extension gives "Trailer.mxf" and ".mov" gives "Trailer.mov".
        STR_SET_TEXT(ext, r.extension[0] ? STR_TEXT(r.extension) : ownExtension(r.file), 15);
        finishName(name, ext);
    }
    _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_NAME_RESOLVED,
                                 r.text + ", " + item(KELD_BAM_PACK_S_NEW_NAME) + ": " + STR_TEXT(name));
    // The file is not renamed on disk here: its present location and the new name are added side
    // by side.
    _KELD_BAM_PACK_JOB_ADD_FILE(job, &r.file, KELD_BAM_PACK_FILE_CONTENT, r.destinationId, name, r.clipId, r.formatId,
                                r.copyReferencedFiles);
    if (material) {
        // Lowered before the check, so that the last open name lets the entry finish.
        if (material->resolutions) material->resolutions--;
        materialEntryDone(group, job, material);
    } else {
        encodeEntryDone(group, job, &job->encodeEntries[r.encodeIndex]);
    }
}

uint32_t _KELD_BAM_PACK_RESOLUTION_COUNT(void) { return uint32_t(sResolutions.size()); }

// A completion that arrives after the reset finds no record and returns. The id counter runs on,
// so such an old id cannot match a record made later.
void _KELD_BAM_PACK_RESOLUTION_RESET(void) { sResolutions.clear(); }

/* ---- metadata -------------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_JOB_METADATA_CREATE(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text)
{
    // Requests one metadata file for each pair of clip and descriptor. The results come back to
    // the completion, which writes the files into the job's folder.
    if (!group || !job) return 0;
    setText(text, targetText(job));
    const size_t n = job->clips.size() * job->metadata.size();
    if (!n) return 0;
    try {
        job->metadataEntries.clear();
        for (uint32_t clip : job->clips)
            for (uint32_t d = 0; d < job->metadata.size(); d++) {
                KELD_BAM_PACK_MD_ENTRY e{};
                e.clipId = clip;
                e.desc = d;
                // Destination and delete flag are copied into the entry, because the descriptors
                // are disposed at the end of this method, while the completion still needs the
                // destination.
                e.destinationId = job->metadata[d].destinationId;
                e.deleteFile = job->metadata[d].deleteFile;
                e.busy = 1;
                job->metadataEntries.push_back(e);
            }
    } catch (const std::bad_alloc &) {
        setText(text, failureText(targetText(job), item(KELD_BAM_PACK_S_NO_MEMORY)));
        return 0;
    }
    job->metadataBusy = uint32_t(n);
    // Counted now for the summary, which is written after the descriptors are disposed.
    const size_t descriptors = job->metadata.size();
    for (KELD_BAM_PACK_MD_ENTRY &e : job->metadataEntries) {
        e.requestId = KELD_BAM_PACK_MD_ADD(group->runId, e.clipId, &job->metadata[e.desc],
                                           _KELD_BAM_PACK_JOB_METADATA_CREATE_COMPLETION, job->id, group->id, job->id);
        if (!e.requestId) {
            // The file is named by its descriptor's index, counted from 0, as no file name exists
            // until the metadata is resolved.
            setText(text, targetText(job) + ", " + item(KELD_BAM_PACK_S_CLIP) + ": " + clipName(group, e.clipId) +
                              ", " + item(KELD_BAM_PACK_S_MD_FILE) + ": " + std::to_string(e.desc));
            return 0;
        }
    }
    // Must wait until the loop is through, since every request reads its descriptor from the job.
    _KELD_BAM_PACK_JOB_METADATA_DISPOSE(job);
    setText(text, targetText(job) + ", " + count(n, KELD_BAM_PACK_S_REQUEST, KELD_BAM_PACK_S_REQUESTS) + " (" +
                      count(job->clips.size(), KELD_BAM_PACK_S_CLIP, KELD_BAM_PACK_S_CLIPS) + ", " +
                      count(descriptors, KELD_BAM_PACK_S_FILE, KELD_BAM_PACK_S_FILES) + ")");
    return 1;
}

void _KELD_BAM_PACK_JOB_METADATA_CREATE_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_MD_RESULT *result,
                                                   int32_t success, uintptr_t jobId)
{
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = jobById(uint32_t(jobId), &group);
    // Answered entries carry the request id 0, so a 0 here would match one of them.
    if (!job || !requestId) return;
    auto e = std::find_if(job->metadataEntries.begin(), job->metadataEntries.end(),
                          [&](const KELD_BAM_PACK_MD_ENTRY &x) { return x.requestId == requestId; });
    if (e == job->metadataEntries.end()) return;
    e->requestId = 0;
    // The result may be null, so the name is read with care before the failure text is put
    // together.
    const std::string fileName = result ? STR_TEXT(result->fileName) : std::string();
    const std::string request = targetText(job) + ", " + item(KELD_BAM_PACK_S_FILE) + ": " + fileName;
    if (!success || !result) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MD_FAILED,
                                     failureText(request, result ? STR_TEXT(result->error) : std::string()));
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return;
    }
    CP_FSSPEC file{};
    uint8_t name[256];
    STR_SET_TEXT(name, fileName, KELD_BAM_PACK_NAME_MAX);
    FT_FIX_FILENAME(name);   // one name inside the target's folder
    const bool xml = result->kind == KELD_BAM_PACK_MD_XML;
    // The file goes into the job's own folder. Both this and the writing must succeed before the
    // entry records the file or the job gets it.
    bool written = _KELD_BAM_PACK_FILE_IN_FOLDER(&job->folder, name, &file) != 0;
    if (written)
        written = xml ? XML_TO_FILE_EXT(result->tree, &file, kTextCreator, kTextType) == 1
                      : _KELD_BAM_PACK_JOB_METADATA_XML_TO_CSV_FILE(result->tree, &file, result->delimiter) == 1;
    if (!written) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, xml ? KELD_BAM_PACK_SMES_MD_XML_FAILED : KELD_BAM_PACK_SMES_MD_CSV_FAILED,
                                     request);
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return;
    }
    e->written = 1;
    e->file = file;
    _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_MD_ONE, request);
    _KELD_BAM_PACK_JOB_ADD_FILE(job, &file, KELD_BAM_PACK_FILE_METADATA, e->destinationId, nullptr, e->clipId, 0, 0);
    // A failed file has left above without lowering the counter, so the step is reported only when
    // each file was written.
    e->busy = 0;
    if (job->metadataBusy && --job->metadataBusy == 0)
        _KELD_BAM_PACK_GROUP_JOB_STEP_DONE(group, job, KELD_BAM_PACK_STEP_METADATA);
}

// Turns the "row" elements below the root into lines and their "column" elements into values.
// Returns 1 only when the file was written; a tree without rows gives 0 and no file.
int32_t _KELD_BAM_PACK_JOB_METADATA_XML_TO_CSV_FILE(XML_PARSER *tree, const CP_FSSPEC *file, const uint8_t *delimiter)
{
    if (!tree || !file) return 0;
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(tree, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    while (root && root->kind != XML_K_ELEMENT) root = root->next;
    XML_NODE *row = _KELD_BAM_PACK_CHILD(tree, root, "row");
    if (!row) return 0;
    // Only the first character of the delimiter is used, and a comma when there is none: ";;"
    // separates with a single semicolon.
    const std::string sep = delimiter && delimiter[0] ? STR_TEXT(delimiter).substr(0, 1) : std::string(",");
    MEM_BUF *buf = MEM_BUF_NEW(kCsvBlock, kCsvBlock);
    if (!buf) return 0;
    bool ok = true;
    // After one failed add, ok stays false and later adds do nothing, so a single check after the
    // loop is enough.
    const auto add = [&](const std::string &s) {
        if (ok && !s.empty()) ok = MEM_BUF_ADD_MEM(buf, s.data(), uint32_t(s.size())) != 0;
    };
    for (; row; row = _KELD_BAM_PACK_NEXT(tree, row, "row")) {
        bool first = true;
        for (XML_NODE *c = _KELD_BAM_PACK_CHILD(tree, row, "column"); c; c = _KELD_BAM_PACK_NEXT(tree, c, "column")) {
            // The separator depends on position and not on content, so an empty column keeps its
            // place: "a", "" and "c" give "a,,c".
            if (!first) add(sep);
            first = false;
            std::string v = _KELD_BAM_PACK_TEXT(c);
            // A value that would split its row or column is quoted, its
            // quotes doubled.
            if (v.find_first_of(sep + "\"\r\n") != std::string::npos) {
                // For example, the value 5" disc is written as "5"" disc".
                std::string q = "\"";
                for (char ch : v) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                v = q + "\"";
            }
            add(v);
        }
        // Each row ends with a carriage return, the last one included.
        add("\r");
    }
    const uint32_t size = MEM_BUF_GET_DATASIZE(buf);
    // A buffer that could not be filled completely is not written, so no shortened table replaces
    // an existing file.
    ok = ok && size > 0 &&
         FT_WRITE_FILE_REPLACE(file, MEM_BUF_GET_DATA(buf), size, kTextType, kTextCreator, "[PACK] CSV metadata file") == 1;
    // Released only after the write, which reads straight from the buffer's memory.
    MEM_BUF_DISPOSE(&buf);
    return ok ? 1 : 0;
}

/* ---- transfers ------------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_JOB_TRANSFER_IS_QUEUED(const KELD_BAM_PACK_JOB *job)
{
    // Destinations without files do not count, so a job whose steps produced nothing has no
    // transfer to wait for.
    if (!job) return 0;
    return std::any_of(job->transfers.begin(), job->transfers.end(),
                       [](const KELD_BAM_PACK_DEST &d) { return !d.files.empty(); });
}

uint32_t _KELD_BAM_PACK_JOB_TRANSFER(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint8_t *text)
{
    // Starts one request for each destination that has files. Returns the number of single
    // transfers, which differs from the number of requests, or 0 when there is nothing to send or
    // a request is refused.
    if (!group || !job) return 0;
    setText(text, targetText(job));
    uint32_t destinations = 0, files = 0, jobs = 0;
    try {
        job->transferEntries.clear();
        for (uint32_t d = 0; d < job->transfers.size(); d++) {
            const KELD_BAM_PACK_DEST &dest = job->transfers[d];
            if (dest.files.empty()) continue;
            destinations++;
            files += uint32_t(dest.files.size());
            // A zipped destination sends one archive whatever its number of files. One zipped with
            // 3 files and one plain with 2 give 2 destinations, 5 files and 1 + 2 = 3 transfers.
            jobs += dest.zip ? 1 : uint32_t(dest.files.size());
            // Stores the destination's index in the job's list, because skipped destinations make
            // the positions in the two lists differ.
            job->transferEntries.push_back({0, d, 0, 1});
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (!destinations) return 0;
    // Counts destinations, not files, since each request reports its completion once for all its
    // files.
    job->transferBusy = destinations;
    for (KELD_BAM_PACK_TRANSFER_ENTRY &e : job->transferEntries) {
        e.requestId = KELD_BAM_PACK_TRANSFER_ADD(group->runId, &job->transfers[e.dest],
                                                 _KELD_BAM_PACK_JOB_TRANSFER_PROGRESS,
                                                 _KELD_BAM_PACK_JOB_TRANSFER_COMPLETION, job->id);
        if (!e.requestId) return 0;
    }
    setText(text, targetText(job) + ", " + count(destinations, KELD_BAM_PACK_S_DEST, KELD_BAM_PACK_S_DESTS) + ", " +
                      count(files, KELD_BAM_PACK_S_FILE, KELD_BAM_PACK_S_FILES));
    return jobs;
}

void _KELD_BAM_PACK_JOB_TRANSFER_PROGRESS(uint32_t requestId, uint32_t value, uint32_t index, uint32_t kind,
                                          uintptr_t jobId)
{
    if (kind != KELD_BAM_PACK_XFER_PERCENT && kind != KELD_BAM_PACK_XFER_FILE_DONE) return;
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = jobById(uint32_t(jobId), &group);
    KELD_BAM_PACK_TRANSFER_ENTRY *e = job ? transferEntry(job, requestId) : nullptr;
    if (!e || e->dest >= job->transfers.size()) return;
    std::vector<KELD_BAM_PACK_FILE_ENTRY> &files = job->transfers[e->dest].files;
    // A finished file counts as 100 whatever value comes with it.
    const uint32_t percent = kind == KELD_BAM_PACK_XFER_FILE_DONE ? 100 : std::min<uint32_t>(value, 100);
    // An index outside the file list changes no file, but a percentage still reaches the entry
    // below.
    if (index < files.size()) files[index].percent = percent;
    // One finished file says nothing about the whole destination, so only a percentage moves the
    // entry's own progress.
    if (kind == KELD_BAM_PACK_XFER_PERCENT) e->percent = percent;
    _KELD_BAM_PACK_GROUP_SEND_PROGRESS(group, KELD_BAM_PACK_GROUP_PROGRESS_TRANSFER);
}

void _KELD_BAM_PACK_JOB_TRANSFER_COMPLETION(uint32_t requestId, const KELD_BAM_PACK_TRANSFER_RESULT *result,
                                            int32_t success, uintptr_t jobId)
{
    KELD_BAM_PACK_GROUP *group = nullptr;
    KELD_BAM_PACK_JOB *job = jobById(uint32_t(jobId), &group);
    KELD_BAM_PACK_TRANSFER_ENTRY *e = job ? transferEntry(job, requestId) : nullptr;
    if (!e) return;
    // From here on, late progress calls for this request find no entry.
    e->requestId = 0;
    // An empty result stands in for a missing one, so the texts below can be built without further
    // checks. Whether the transfer worked is decided by the success flag alone.
    KELD_BAM_PACK_TRANSFER_RESULT none{};
    if (!result) result = &none;
    const std::string request = transferText(job, result);
    if (!success) {
        _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_XFER_FAILED, failureText(request, STR_TEXT(result->error)));
        _KELD_BAM_PACK_GROUP_FAIL(group);
        return;
    }
    _KELD_BAM_PACK_GROUP_MESSAGE(group, KELD_BAM_PACK_SMES_XFER_DEST, request);
    e->busy = 0;
    // The last destination to succeed reports the step. A failed one has returned above after
    // failing the group, and leaves the counter as it is.
    if (job->transferBusy && --job->transferBusy == 0)
        _KELD_BAM_PACK_GROUP_JOB_STEP_DONE(group, job, KELD_BAM_PACK_STEP_TRANSFER);
}
