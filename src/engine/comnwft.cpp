/*
 * comnwft.cpp -- new projects from templates and smart bins from query
 * forms (comnwft.h).
 */
#include "engine/comnwft.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/container.h"
#include "content/project.h"
#include "content/projreq.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/fsops.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "engine/comaddmat.h"
#include "engine/comdb.h"
#include "engine/comsetup.h"
#include "media/fileformat.h"

namespace {

// Carries out two kinds of request: making a project or a material from a template, and making a
// smart bin from a query form. startChain copies the request into a heap Chain and defers the
// work. A project template or a form is finished within that deferred call; a material template
// goes on through callbacks for source container, destination container, file copy and added
// material. A chain ends in templateDone or formDone, which answers the message and deletes the
// chain, so a step must return right after calling one. Database rows are copied to selection 1,
// edited there and then inserted.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kNWFT = T("NWFT"), kPROJ = T("PROJ"), kPBIN = T("PBIN"), kFLTR = T("FLTR"), kMEDI = T("MEDI");
constexpr uint32_t kId = T("ID  "), kType = T("TYPE"), kName = T("NAME"), kUser = T("USER"), kDate = T("DATE"),
                   kTlin = T("TLIN"), kFrom = T("FROM"), kDura = T("DURA"), kPbin = T("PBIN"), kProj = T("PROJ"),
                   kData = T("DATA"), kIdx = T("IDXx"), kFltr = T("FLTR"), kMcon = T("MCON"), kFnam = T("FNAM");
// The kinds of template that are handled. The same codes are passed along when the finished
// project or material is added to the project the request names.
constexpr uint32_t kProjThing = T("proj"), kMateThing = T("mate");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
// A bin made from a form is placed in this project under this bin. The same project is refused as
// a template.
constexpr uint32_t kRootProject = 1, kQueriesBin = 5;
// Request 88 holds the destination container where others hold a type.
constexpr uint32_t kReqContainer = KELD_COM_PROJECT_REQ_TYPE;

// Options of the added copy: answered, with a material job, and a new clip
// for a movie.
constexpr uint32_t kAddOther = KELDCOM_ADDMAT_F_ANSWER | KELDCOM_ADDMAT_F_JOBS,
                   kAddMovie = kAddOther | KELDCOM_ADDMAT_F_NEW_CLIPS;
// Suffixes " [n]" tried before the destination name is given up.
constexpr uint32_t kMaxSuffix = 9999;

// One request in progress, owned by the step that is running or by the callback that is pending.
// It holds its own copy of the request because the work runs after the caller has returned.
struct Chain {
    KELDACM_IMC_MSG *message;
    uint8_t request[KELD_COM_PROJECT_REQUEST_SIZE];
    // A material template: its file name, the source and destination files
    // and the destination container; the key of the running copy.
    uint8_t sourceName[64];
    // sourceResolved fills source; destinationResolved fills dest and to, which fileCopied needs
    // later to describe the new material.
    CP_FSSPEC source, dest;
    KELDCOM_CONTAINER_INFO to;
    uint32_t copyKey;
};

// The running copies' chains by key (the copy's refcon is 32 bits).
std::map<uint32_t, Chain *> sCopies;
uint32_t sNextCopyKey = 1;

void logLine(const char *text, const uint8_t *detail, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, detail, code);
}

// Starts at 0, so a field that yields nothing reads as 0. Callers rely on this, for instance to
// take a bin without a parent as a top one.
uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, row, &v, 4);
    return v;
}

// Writes to selection 1, the edited copy; selection 0 holds the rows the query found. The rows
// must have been copied to selection 1 first.
void setWord(NTM_CURS *c, uint32_t field, uint32_t row, uint32_t v)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, row, &v, 4, NTM_CURS_SET_QUIET);
}

// Hands over no value at all, which differs from setWord with 0: a new project's kDate goes this
// way, while its kTlin gets a real 0.
void unset(NTM_CURS *c, uint32_t field, uint32_t row)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, row, nullptr, 0, NTM_CURS_SET_QUIET);
}

// The request's name, cut to 63 characters.
void nameOf(const uint8_t *request, uint8_t *out)
{
    const uint8_t *n = request + KELD_COM_PROJECT_REQ_NAME;
    const uint8_t len = std::min<uint8_t>(n[0], KELD_COM_PROJECT_REQ_NAME_MAX);
    // Writes exactly 64 bytes, also when the caller's buffer is larger, so no old text is left
    // behind a shorter name.
    memset(out, 0, 64);
    out[0] = len;
    memcpy(out + 1, n + 1, len);
}

void setName(NTM_CURS *c, uint32_t row, const uint8_t *name)
{
    // The size covers the length byte and the text: a name of 4 characters is written as 5 bytes.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, row, name, name[0] + 1u, NTM_CURS_SET_QUIET);
}

// A cursor on a table whose query holds field = value, run at once; null
// when it cannot be made or run.
NTM_CURS *rowsWhere(uint32_t table, uint32_t field, uint32_t value)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, nullptr, 0);
    if (!c) return nullptr;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    // Until the cursor has been given the query, both have to be disposed separately, as here.
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (NTM_CURS_QUERY(c, c->query, 1) != 1) NTM_CURS_DISPOSE(&c);
    return c;
}

// An id that is not there gives a cursor without rows, not null, so callers check the pointer and
// then the record count.
NTM_CURS *rowById(uint32_t table, uint32_t id)
{
    return rowsWhere(table, NTM_HEADER_ID, id);
}

// Skips cursors that are still null, so the failure helpers can call it at whatever step they
// stop.
void dispose(std::initializer_list<NTM_CURS **> cursors)
{
    for (NTM_CURS **c : cursors)
        if (*c) NTM_CURS_DISPOSE(c);
}

/* ---- new from template ---- */

void templateDone(Chain *ch, const char *text, int32_t code, const uint8_t *detail = nullptr)
{
    // Logged before the chain is deleted, since detail may point into it, as ch->dest.name and
    // ch->sourceName do.
    logLine(text, detail, code);
    uint8_t status[4];
    // The answer is one big-endian word: 0 for success, else the code of the step that failed.
    CORE_PUT_BE32(status, uint32_t(code));
    if (ch->message) KELDACM_IMC_REPLY(ch->message, 0, status, sizeof status, 0);
    delete ch;
}

// The copied project and bins; 0 or the failing step's code (text set).
int32_t copyProject(Chain *ch, uint32_t templateId, uint32_t *newProject, const char **text)
{
    const uint8_t *req = ch->request;
    uint8_t name[64];
    nameOf(req, name);
    NTM_CURS *proj = rowById(kPROJ, templateId);
    NTM_CURS *bins = nullptr, *filters = nullptr;
    // Releases the cursors opened so far and passes the text out, so that a failing step can be
    // written as a single return.
    const auto fail = [&](const char *t, int32_t code) {
        *text = t;
        dispose({&proj, &bins, &filters});
        return code;
    };
    if (!proj) return fail("[NFT] Failed to open cursor (project)", KELDCOM_NWFT_NO_CURSOR);
    if (!NTM_CURS_RECORD_COUNT(proj, 0)) return fail("[NFT] Template project not found", KELDCOM_NWFT_NO_PROJECT);
    if (!(bins = rowsWhere(kPBIN, kProj, templateId))) return fail("[NFT] Failed to open cursor (bin)", KELDCOM_NWFT_NO_CURSOR);
    const uint32_t n = NTM_CURS_RECORD_COUNT(bins, 0);
    if (!n) return fail("[NFT] No bins found for template project", KELDCOM_NWFT_NO_BINS);
    const uint32_t rootBin = wordOf(proj, 0, kPbin, 0);
    // The new project must point to a copy of its root bin. Were that bin not among the rows, the
    // loop below would leave the template's own bin id in the new project.
    if (NTM_CURS_RECORD_FIND_BY_ID(bins, 0, rootBin) < 0)
        return fail("[NFT] Root bin not found for template project", KELDCOM_NWFT_NO_ROOT_BIN);

    // From here on the edits go to selection 1, while selection 0 keeps the template's rows as
    // they were read.
    if (!NTM_CURS_RECORD_TO_SELECTION(proj, proj, 0, 0) || !NTM_CURS_RECORD_TO_SELECTION(bins, bins, 0, 1))
        return fail("[NFT] Failed to open cursor (bin)", KELDCOM_NWFT_NO_CURSOR);
    // One block of ids serves the project and its bins. With 3 bins and first = 100 the project
    // becomes 100 and the bins 101, 102 and 103, in row order.
    const uint32_t first = NTM_CURS_GET_NEW_IDS(proj, n + 1);
    if (first == NTM_NONE) return fail("[NFT] Failed to open cursor (project)", KELDCOM_NWFT_NO_CURSOR);
    // Remembered before the loop below overwrites the ids, because parents and filters still name
    // bins by their old ones.
    std::vector<uint32_t> oldIds(n);
    for (uint32_t i = 0; i < n; i++) oldIds[i] = NTM_CURS_RECORD_GET_ID(bins, 1, i);
    // Maps a template bin to its copy by row position: with first = 100, the bin in row 2 becomes
    // 103. It gives 0 for a bin outside the template, which callers treat as a failure.
    const auto newIdOf = [&](uint32_t old) -> uint32_t {
        for (uint32_t i = 0; i < n; i++)
            if (oldIds[i] == old) return first + 1 + i;
        return 0;
    };

    setWord(proj, NTM_HEADER_ID, 0, first);
    setName(proj, 0, name);
    // Without a user in the request the copy keeps the template's user.
    if (const uint32_t user = CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_DISPLAY)) setWord(proj, kUser, 0, user);
    unset(proj, kDate, 0);
    setWord(proj, kTlin, 0, 0);
    CPT now{};
    CPT_GET(&now);
    NTM_CURS_FIELD_SET_EXTENDED(proj, 1, kFrom, 0, &now, sizeof now, NTM_CURS_SET_QUIET);
    const uint8_t zero[16] = {};
    NTM_CURS_FIELD_SET_EXTENDED(proj, 1, kDura, 0, zero, sizeof zero, NTM_CURS_SET_QUIET);

    std::vector<uint32_t> smart;
    for (uint32_t i = 0; i < n; i++) {
        setWord(bins, NTM_HEADER_ID, i, first + 1 + i);
        setWord(bins, kProj, i, first);
        // The root bin takes the new project's name, and the project is pointed at the bin's new
        // id.
        if (oldIds[i] == rootBin) {
            setWord(proj, kPbin, 0, first + 1 + i);
            setName(bins, i, name);
        }
        // Still the old id, as a row's parent is replaced only in that row's own turn. 0 stays 0;
        // a parent outside the template stops the copy before anything has been inserted.
        if (const uint32_t parent = wordOf(bins, 1, kPbin, i)) {
            const uint32_t to = newIdOf(parent);
            if (!to) return fail("[NFT] Parent bin not found in template project", KELDCOM_NWFT_NO_PARENT);
            setWord(bins, kPbin, i, to);
        }
        if (wordOf(bins, 1, kType, i) != KELD_BIN_SMART) continue;
        uint8_t settings[4] = {};
        NTM_CURS_FIELD_GET(bins, 1, kData, i, settings, sizeof settings);
        // The bin type is held twice, in the type field and in the first word of the settings.
        // Filters are copied only when both say smart; otherwise the bin is copied without them
        // and a warning is logged. The old id is kept because the filter rows are looked up by it.
        if (CORE_GET_BE32(settings) == KELD_BIN_SMART) smart.push_back(oldIds[i]);
        else logLine("WARNING: Bin settings do not match with bin type", NTM_CURS_FIELD_GET_PTR(bins, 1, kName, i), 0);
    }
    // The smart bins' filters, each a new row on its bin's copy.
    for (uint32_t bin : smart) {
        NTM_CURS *rows = rowsWhere(kFLTR, kPbin, bin);
        if (!rows) return fail("[NFT] Failed to open cursor (filter)", KELDCOM_NWFT_NO_CURSOR);
        const uint32_t count = NTM_CURS_RECORD_COUNT(rows, 0);
        if (count && NTM_CURS_RECORD_TO_SELECTION(rows, rows, 0, 1)) {
            const uint32_t ids = NTM_CURS_GET_NEW_IDS(rows, count);
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t to = newIdOf(wordOf(rows, 1, kPbin, i));
                if (!to) {
                    // The failure helper does not know this cursor, so it is disposed here first.
                    NTM_CURS_DISPOSE(&rows);
                    return fail("[NFT] Bin not found for filter (template project)", KELDCOM_NWFT_NO_FILTER_BIN);
                }
                setWord(rows, NTM_HEADER_ID, i, ids + i);
                setWord(rows, kPbin, i, to);
            }
            NTM_CURS_SELECTION_INSERT(rows, 1);
        }
        NTM_CURS_DISPOSE(&rows);
    }
    // The project goes in first; if that fails, the bins are not tried.
    if (NTM_CURS_SELECTION_INSERT(proj, 1) != 1 || NTM_CURS_SELECTION_INSERT(bins, 1) != 1)
        return fail("[NFT] Failed to open cursor (project)", KELDCOM_NWFT_NO_CURSOR);
    *newProject = first;
    dispose({&proj, &bins, &filters});
    return 0;
}

/* ---- a material template ---- */

// The folder's path and the file's; whether the file lies directly in it.
bool directlyIn(const KELDCOM_CONTAINER_INFO &info, const CP_FSSPEC &file)
{
    // Guards the destination: the name comes from a request, and the copy must not land outside
    // the container's folder or in a folder below it.
    std::string folder, path;
    if (FT_SPEC_TO_PATH(&info.folder, folder) != 0 || FT_SPEC_TO_PATH(&file, path) != 0 || folder.empty()) return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Everything before the last slash must equal the folder. For the folder "/a/b/", trimmed to
    // "/a/b", the file "/a/b/c.mov" passes and "/a/b/x/c.mov" does not. A path ending in a slash
    // has no file name and fails too.
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && path.substr(0, slash) == folder && slash + 1 < path.size();
}

// Candidate n of the destination name (length-prefixed, 64 bytes): the
// name cut so that it, " [n]" (n > 0) and "." with the extension keep
// within 63 characters.
void candidateName(const uint8_t *name, const std::string &extension, uint32_t n, uint8_t *out)
{
    const std::string suffix = n ? " [" + std::to_string(n) + "]" : std::string();
    // What must survive the cut. For n = 2 and the extension "mov" it is 4 for " [2]" plus 4 for
    // ".mov", so 8, and at most 55 characters of the name are kept: 55 + 8 = 63.
    const size_t tail = suffix.size() + (extension.empty() ? 0 : extension.size() + 1);
    // A tail that fills the limit alone leaves nothing of the name, and the subtraction cannot go
    // below 0.
    const size_t keep = std::min<size_t>(name[0], tail < KELD_COM_PROJECT_REQ_NAME_MAX ? KELD_COM_PROJECT_REQ_NAME_MAX - tail : 0);
    std::string text(reinterpret_cast<const char *>(name + 1), keep);
    text += suffix;
    if (!extension.empty()) text += "." + extension;
    memset(out, 0, 64);
    STR_SET_TEXT(out, text, KELD_COM_PROJECT_REQ_NAME_MAX);
}

void materialAdded(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t)
{
    auto *ch = reinterpret_cast<Chain *>(refcon);
    KELD_MATERIAL_SPEC *stored = nullptr;
    uint16_t count = 0;
    KELDCOM_ADD_MATERIAL_ANSWER(code, data, size, foreignOrder, nullptr, &stored, &count);
    // The id is taken out before the answer's array is freed. It stays 0 when nothing was stored,
    // and that is the failure test.
    const uint32_t material = stored && count ? stored[0].materialId : 0;
    MEM_DISPOSE_PTR(&stored);
    if (!material) return templateDone(ch, "[NFT] Failed to add material", KELDCOM_NWFT_NO_MATERIAL_ADDED);
    // A request that names no project still succeeds; the material is then just not entered in a
    // project.
    if (const uint32_t into = CORE_GET_BE32(ch->request + KELD_COM_PROJECT_REQ_PROJECT))
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(into, CORE_GET_BE32(ch->request + KELD_COM_PROJECT_REQ_BIN), nullptr,
                                            material, kMateThing, 0, 0, 0);
    templateDone(ch, "[NFT] New from template done", 0);
}

void fileCopied(uint32_t code, uint64_t, uint64_t, int32_t error, uint32_t key)
{
    // Only a progress report: the copy goes on, so the chain must stay registered.
    if (code == CP_FS_OBJ_COPY_BLOCK) return;
    // A key that is no longer registered is ignored, so a chain that has ended is not touched
    // again.
    const auto it = sCopies.find(key);
    if (it == sCopies.end()) return;
    Chain *ch = it->second;
    // Removed before anything can delete the chain, so the map never keeps a pointer to a freed
    // one. The steps after this use ch alone.
    sCopies.erase(it);
    // Whatever is neither progress nor done ends the chain as a failed copy.
    if (code != CP_FS_OBJ_COPY_DONE) {
        const std::string text = "[NFT] File copy failed [" + std::to_string(error) + "]";
        return templateDone(ch, text.c_str(), KELDCOM_NWFT_COPY_FAILED, ch->dest.name);
    }
    // The material takes the name the file really got, including a suffix such as " [1]", both as
    // its name and as its file name.
    KELD_MATERIAL_SPEC spec{};
    spec.kind = KELD_MATERIAL_KIND_FILE;
    spec.containerId = ch->to.id;
    memcpy(spec.name, ch->dest.name, ch->dest.name[0] + 1u);
    memcpy(spec.fileName, ch->dest.name, ch->dest.name[0] + 1u);
    // The options follow from the copied file's detected format, not its extension; only a movie
    // also asks for new clips.
    const uint32_t options = DEF_FILEFORMATS_DETECT(&ch->dest, nullptr) == T("MooV") ? kAddMovie : kAddOther;
    // Once the request is accepted, the chain belongs to materialAdded; if it is not, the chain
    // has to be ended here.
    if (!KELDCOM_ADD_MATERIAL_LATER(0, options, 1, &spec, materialAdded, reinterpret_cast<uintptr_t>(ch)))
        templateDone(ch, "[NFT] Failed to add material", KELDCOM_NWFT_NO_MATERIAL_ADDED, ch->dest.name);
}

// The destination container read: the first free name, then the copy.
void destinationResolved(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t refcon)
{
    auto *ch = reinterpret_cast<Chain *>(refcon);
    if (!found || !info)
        return templateDone(ch, "[NFT] Could not resolve material destination container", KELDCOM_NWFT_NO_DEST_CONTAINER);
    // Copied because info belongs to the caller, while the container's id is needed again once the
    // file copy has finished.
    ch->to = *info;
    // One file-name component, whatever the request held.
    uint8_t name[256] = {};
    // The buffer has room for the longest length-prefixed string, so the file-name fixes below are
    // not bound to the 64 bytes filled here.
    nameOf(ch->request, name);
    FT_FIKS_FILENAME(name);
    FT_FIX_FILENAME(name);
    const char *source = reinterpret_cast<const char *>(ch->sourceName + 1);
    const std::string file(source, ch->sourceName[0]);
    // The extension comes from the template's file: "News.v2.mov" gives "mov", and a name without
    // a dot gives none.
    const size_t dot = file.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    // Tries the plain name, then " [1]", " [2]" and so on: if "Show.mov" exists, "Show [1].mov" is
    // next. The loop ends at the first name that does not exist yet.
    for (uint32_t n = 0;; n++) {
        uint8_t candidate[64];
        candidateName(name, extension, n, candidate);
        // The order counts: the limit is tested before another name is resolved, and directlyIn
        // reads ch->dest, which the resolve call has just filled. The last suffix tried is 9999.
        if (n > kMaxSuffix || !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&ch->to, candidate, &ch->dest, nullptr, 0) ||
            ch->to.kind != KELDCOM_CONTAINER_KIND_FOLDER || !directlyIn(ch->to, ch->dest))
            return templateDone(ch, "[NFT] Could not resolve material destination file", KELDCOM_NWFT_NO_DEST_FILE,
                                candidate);
        if (!FT_FILE_EXISTS(&ch->dest)) break;
    }
    // Registered before the copy starts, because fileCopied finds its chain only through the map.
    ch->copyKey = sNextCopyKey++;
    sCopies[ch->copyKey] = ch;
    if (!CP_FS_OBJ_COPY(&ch->source, &ch->dest, 0, 0, fileCopied, ch->copyKey)) {
        // A copy that did not start must leave no entry, as the next call deletes the chain.
        sCopies.erase(ch->copyKey);
        templateDone(ch, "[NFT] File copy init failed", KELDCOM_NWFT_COPY_INIT, ch->dest.name);
    }
}

// The template's container read: its file, then the destination's container.
void sourceResolved(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t refcon)
{
    auto *ch = reinterpret_cast<Chain *>(refcon);
    if (!found || !info)
        return templateDone(ch, "[NFT] Could not resolve template material source container", KELDCOM_NWFT_NO_SOURCE_CONTAINER);
    // Only a folder container can supply a template file, and a resolved file with an empty name
    // counts as not found.
    if (info->kind != KELDCOM_CONTAINER_KIND_FOLDER ||
        !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(info, ch->sourceName, &ch->source, nullptr, 1) || !ch->source.name[0])
        return templateDone(ch, "[NFT] Could not resolve template material source file", KELDCOM_NWFT_NO_SOURCE_FILE,
                            ch->sourceName);
    uint32_t destination = CORE_GET_BE32(ch->request + kReqContainer);
    // A destination of 0 in the request means the container from the setup. That one may be unset
    // as well, hence the second test below.
    if (!destination) {
        destination = KELD_COM_SETUP_GET_DEFAULT_NFT_CONTAINER();
        CORE_PUT_BE32(ch->request + kReqContainer, destination);
    }
    if (!destination) return templateDone(ch, "[NFT] Default template container not set!", KELDCOM_NWFT_NO_DEFAULT_CONTAINER);
    if (!KELDCOM_RESOLVE_CONTAINER_ASYNC(destination, destinationResolved, refcon))
        templateDone(ch, "[NFT] Could not resolve material destination container", KELDCOM_NWFT_NO_DEST_CONTAINER);
}

void fromMaterial(Chain *ch, uint32_t templateId)
{
    NTM_CURS *material = rowById(kMEDI, templateId);
    if (!material) return templateDone(ch, "[NFT] Failed to open cursor (material)", KELDCOM_NWFT_NO_CURSOR);
    if (!NTM_CURS_RECORD_COUNT(material, 0)) {
        NTM_CURS_DISPOSE(&material);
        return templateDone(ch, "[NFT] Template material not found", KELDCOM_NWFT_NO_MATERIAL);
    }
    const uint32_t container = wordOf(material, 0, kMcon, 0);
    // Container and file name are taken out here because the cursor is disposed before the
    // container is resolved.
    NTM_CURS_FIELD_GET(material, 0, kFnam, 0, ch->sourceName, sizeof ch->sourceName - 1);
    NTM_CURS_DISPOSE(&material);
    // The length byte comes from the database and may claim more than the buffer holds: 200
    // becomes 63, which keeps later reads of the text within the 64 bytes.
    if (ch->sourceName[0] > sizeof ch->sourceName - 1) ch->sourceName[0] = sizeof ch->sourceName - 1;
    if (!KELDCOM_RESOLVE_CONTAINER_ASYNC(container, sourceResolved, reinterpret_cast<uintptr_t>(ch)))
        templateDone(ch, "[NFT] Could not resolve template material source container", KELDCOM_NWFT_NO_SOURCE_CONTAINER);
}

void fromTemplate(uintptr_t chain, uintptr_t, uintptr_t, uintptr_t)
{
    auto *ch = reinterpret_cast<Chain *>(chain);
    const uint8_t *req = ch->request;
    // The request names a row of the template table, not the template itself; that row's kId and
    // kType tell which project or material to use.
    NTM_CURS *entry = rowById(kNWFT, CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_THING));
    if (!entry || !NTM_CURS_RECORD_COUNT(entry, 0)) {
        if (entry) NTM_CURS_DISPOSE(&entry);
        return templateDone(ch, "[NFT] Template not found", KELDCOM_NWFT_NO_TEMPLATE);
    }
    const uint32_t id = wordOf(entry, 0, kId, 0), type = wordOf(entry, 0, kType, 0);
    NTM_CURS_DISPOSE(&entry);
    // The material route answers later from its callbacks, whereas a project is copied and
    // answered within this call.
    if (type == kMateThing) return fromMaterial(ch, id);
    if (type != kProjThing) return templateDone(ch, "[NFT] Template type not supported", KELDCOM_NWFT_NOT_SUPPORTED);
    // Refused before any rows are read or copied.
    if (id == kRootProject) return templateDone(ch, "[NFT] Root project not allowed as template", KELDCOM_NWFT_ROOT_PROJECT);
    uint32_t project = 0;
    const char *text = nullptr;
    // Any code but 0 is a failure, and text was set along with it.
    if (const int32_t code = copyProject(ch, id, &project, &text)) return templateDone(ch, text, code);
    if (const uint32_t into = CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_PROJECT))
        KELD_COM_PROJECT_QUICK_ITEM_ADD_EXT(into, CORE_GET_BE32(req + KELD_COM_PROJECT_REQ_BIN), nullptr, project,
                                            kProjThing, 0, 0, 0);
    templateDone(ch, "[NFT] New from template done", 0);
}

/* ---- smart bin from a query form ---- */

void formDone(Chain *ch, const char *text, int32_t code, uint32_t bin)
{
    logLine(text, nullptr, code);
    if (ch->message) {
        // A bin id of 0 stands for failure. Success sends back a request-sized payload that is
        // zero except for the new bin's id; failure sends its own code without data.
        if (bin) {
            uint8_t reply[KELD_COM_PROJECT_REQUEST_SIZE] = {};
            CORE_PUT_BE32(reply + KELD_COM_PROJECT_REQ_BIN, bin);
            KELDACM_IMC_REPLY(ch->message, KELD_COM_PROJECT_SMART_BIN_DONE, reply, sizeof reply, 0);
        } else {
            KELDACM_IMC_REPLY(ch->message, KELD_COM_PROJECT_SMART_BIN_FAILED, nullptr, 0, 0);
        }
    }
    delete ch;
}

void fromForm(uintptr_t chain, uintptr_t, uintptr_t, uintptr_t)
{
    auto *ch = reinterpret_cast<Chain *>(chain);
    // Here the request's bin field holds the query form, which is itself a bin whose row and
    // filters serve as the pattern.
    const uint32_t form = CORE_GET_BE32(ch->request + KELD_COM_PROJECT_REQ_BIN);
    NTM_CURS *bin = rowById(kPBIN, form), *rows = nullptr;
    const auto fail = [&](const char *t, int32_t code) {
        dispose({&bin, &rows});
        formDone(ch, t, code, 0);
    };
    if (!bin || !NTM_CURS_RECORD_COUNT(bin, 0)) return fail("[QUERY FORM] Query Form bin not found", KELDCOM_QFORM_NO_FORM);
    // The form's own row stays as it is; the new bin is built from this copy.
    if (!NTM_CURS_RECORD_TO_SELECTION(bin, bin, 0, 0))
        return fail("[QUERY FORM] Failed to create selection for new bin", KELDCOM_QFORM_NO_SELECTION);
    const uint32_t id = NTM_CURS_GET_NEW_ID(bin);
    uint8_t name[64];
    nameOf(ch->request, name);
    setWord(bin, NTM_HEADER_ID, 0, id);
    setName(bin, 0, name);
    setWord(bin, kType, 0, KELD_BIN_SMART);
    uint8_t settings[KELDCOM_BIN_SETTINGS_SIZE] = {};
    // Only the first word, the bin type, is replaced; the rest of the form's settings carry over.
    // It has to match the kType set above, since copyProject compares the two.
    NTM_CURS_FIELD_GET(bin, 1, kData, 0, settings, sizeof settings);
    CORE_PUT_BE32(settings, KELD_BIN_SMART);
    NTM_CURS_FIELD_SET_EXTENDED(bin, 1, kData, 0, settings, sizeof settings, NTM_CURS_SET_QUIET);
    setWord(bin, kPbin, 0, kQueriesBin);
    setWord(bin, kProj, 0, kRootProject);
    unset(bin, kIdx, 0);

    if (!(rows = rowsWhere(kFLTR, kPbin, form))) return fail("[QUERY FORM] Failed to query filters", KELDCOM_QFORM_NO_FILTER_QUERY);
    // A form without filters still gives a smart bin.
    if (const uint32_t n = NTM_CURS_RECORD_COUNT(rows, 0)) {
        if (!NTM_CURS_RECORD_TO_SELECTION(rows, rows, 0, 1))
            return fail("[QUERY FORM] Failed to create selection for new bin filters", KELDCOM_QFORM_NO_FILTER_SELECTION);
        const uint32_t ids = NTM_CURS_GET_NEW_IDS(rows, n);
        for (uint32_t i = 0; i < n; i++) {
            // Each new filter keeps the id of the form's filter it was copied from. This must come
            // before the next line, which overwrites that id.
            setWord(rows, kFltr, i, NTM_CURS_RECORD_GET_ID(rows, 1, i));
            setWord(rows, NTM_HEADER_ID, i, ids + i);
            setWord(rows, kPbin, i, id);
        }
        // The filters go in before the bin, so a failure here ends the request without a new bin
        // row.
        if (NTM_CURS_SELECTION_INSERT(rows, 1) != 1)
            return fail("[QUERY FORM] Failed to insert bin filters", KELDCOM_QFORM_NO_FILTER_INSERT);
    }
    if (NTM_CURS_SELECTION_INSERT(bin, 1) != 1) return fail("[QUERY FORM] Failed to insert bin", KELDCOM_QFORM_NO_BIN_INSERT);
    dispose({&bin, &rows});
    formDone(ch, "[QUERY FORM] New smart bin created", 0, id);
}

int32_t startChain(KELDACM_IMC_MSG *m, const uint8_t *request, uint32_t size, CP_ASYNC_DEFERRED run)
{
    // A result of 0 means the request was not taken: no answer is sent from here. A shorter
    // payload is refused because the copy below always reads the full request size.
    if (!request || size < KELD_COM_PROJECT_REQUEST_SIZE) return 0;
    auto *ch = new (std::nothrow) Chain{};
    if (!ch) return 0;
    ch->message = m;
    memcpy(ch->request, request, sizeof ch->request);
    // On success the deferred call owns the chain and will answer the message; if it cannot be
    // queued, the chain is freed here.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(ch), 0, 0, 0, run)) {
        delete ch;
        return 0;
    }
    return 1;
}

}  // namespace

// The request is copied before this returns, so the caller's buffer need not outlive the call.
int32_t KELDCOM_NWFT_FROM_TEMPLATE(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size)
{
    return startChain(message, request, size, fromTemplate);
}

int32_t KELDCOM_NWFT_SBIN_FROM_FORM(KELDACM_IMC_MSG *message, uint8_t *request, uint32_t size)
{
    return startChain(message, request, size, fromForm);
}
