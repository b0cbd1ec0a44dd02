/*
 * bampack.cpp -- the packager's records: loading and checking packagers,
 * groups and their jobs, produced files, disposal and the delayed
 * deletion of files (bampack.h).
 *
 * Invariants:
 *  (1) a packager's groups and a group's jobs are unlinked before they
 *      are freed, and a completion is called only after its group left
 *      every list: a completion may unload packagers.
 *  (2) at most one deletion timer is armed; it is armed exactly while
 *      gKELD_BAM_PACK_DELETE_FILES holds files.
 */
#include "batch/bampack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "batch/bampkfile.h"
#include "batch/bampkjob.h"
#include "batch/bampkmd.h"
#include "batch/bampkrun.h"
#include "batch/bampkxfr.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursor.h"

// Both lists hold plain pointers. A group is deleted only in _KELD_BAM_PACK_GROUP_DISPOSE and a
// packager only in unload, and each leaves its list before the delete.
std::vector<KELD_BAM_PACK *> gKELD_BAM_PACKS;
std::vector<KELD_BAM_PACK_GROUP *> gKELD_BAM_PACK_ORPHANS;
// One counter serves several kinds of record: on a fresh start the first group gets 1 and its
// first two jobs 2 and 3, so a job id never equals a group id.
uint32_t gKELD_BAM_PACK_IDs;
// Copies of the file specifications, so a deletion still goes ahead after the job that asked for
// it has been freed.
std::vector<CP_FSSPEC> gKELD_BAM_PACK_DELETE_FILES;
// Doubles as the armed flag: not null means a delay is running, and
// _KELD_BAM_PACK_FILE_DELETE_TIMER_SET then does nothing.
CP_ASYNC_REC *gKELD_BAM_PACK_DELETE_FILES_TIMER;

namespace {

const char kLocation[] = "KELD BAM Packager";
constexpr uint32_t kContentBase = CP_FOURCC("KLDC"), kClipTable = CP_FOURCC("CLIP");
constexpr uint32_t kFlav = CP_FOURCC("FLAV"), kMcon = CP_FOURCC("MCON"), kComp = CP_FOURCC("COMP");
// Definitions: editable in their window, which shows only when asked to.
constexpr uint32_t kDefinitionFlags = XML_F_HIDDEN | XML_F_EDIT_CONTENT | XML_F_EDIT_VALUES | XML_F_EDIT_NAMES |
                                      XML_F_EDIT_STRUCTURE | XML_F_CLOSE_HIDES | XML_F_SHOW_PREFERRED |
                                      XML_F_TREE_STYLE | XML_F_SAVEABLE | XML_F_DROP_BREAKS | XML_F_MIXED_CONTENT;

std::string item(int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_BAM_PACK_STR_LIST, index);
    return STR_TEXT(t);
}

// The texts passed on are length-prefixed, so a null detail is replaced by a single zero byte,
// which is an empty text.
void debugLine(const char *text, const uint8_t *detail = nullptr, int32_t code = 0)
{
    uint8_t t[256];
    STR_C2P(text, t);
    static const uint8_t kNone[1] = {0};
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail ? detail : kNone, code);
}

// A null group gives client 0, which stands for no initiating station.
void systemMessage(uint32_t id, const KELD_BAM_PACK_GROUP *group, const uint8_t *text)
{
    KELDACM_IMC_SYSTEM_MESSAGE(id, KELD_MOD_BATCH, group ? group->clientId : 0, text);
}

// Keeps the order of the remaining groups and does nothing when g is not in the list, so a caller
// need not know which list holds the group.
void eraseFrom(std::vector<KELD_BAM_PACK_GROUP *> &list, const KELD_BAM_PACK_GROUP *g)
{
    list.erase(std::remove(list.begin(), list.end(), g), list.end());
}

// The packager unlinked and freed with its parser (its groups are gone).
void unload(KELD_BAM_PACK *pack)
{
    gKELD_BAM_PACKS.erase(std::remove(gKELD_BAM_PACKS.begin(), gKELD_BAM_PACKS.end(), pack), gKELD_BAM_PACKS.end());
    if (pack->parser) XML_PARSE_KILL(pack->parser);
    delete pack;
}

// Disposes of every group first and of the packager last. A busy group is not freed here: its
// disposal moves it to the orphans with a null pack, so it holds no pointer to the record that
// unload deletes.
void disposeAll(KELD_BAM_PACK *pack)
{
    // A copy is walked because each disposal erases its group from pack->groups, which would upset
    // iterators over the original.
    const std::vector<KELD_BAM_PACK_GROUP *> groups = pack->groups;
    for (KELD_BAM_PACK_GROUP *g : groups) _KELD_BAM_PACK_GROUP_DISPOSE(pack, g);
    unload(pack);
}

// Declared ahead because _KELD_BAM_PACK_JOB_ADD_FILE, which calls it, comes before the definition.
int32_t queueFile(KELD_BAM_PACK_JOB *job, const CP_FSSPEC *file, uint32_t kind, uint16_t destinationId,
                  const uint8_t *newName, uint32_t clipId, uint8_t copyReferencedFiles);

void freeText(char **text)
{
    if (*text) MEM_DISPOSE_PTR(text);
    *text = nullptr;
}

// The folder of a target: its object URL, else "Packagers" of the home
// folder and the target's name. The message of a failure, 0 for success.
uint32_t targetFolder(const std::string &url, const std::string &name, CP_FSSPEC *out)
{
    // An address takes precedence: when one is given, the target's name plays no part in the
    // choice of folder, and an address that fails does not fall back to "Packagers".
    if (!url.empty()) {
        if (url.size() > OBJURL_MAX || !CP_FS_OBJ_OBJURL_TO_FSPEC(url.c_str(), out, 0, CP_FS_OBJ_KIND_FOLDER))
            return KELD_BAM_PACK_SMES_FOLDER_URL;
        // The result is a message id, so 0 means success here, the reverse of the 1 and 0 most
        // functions of the packager return.
        return 0;
    }
    // The name becomes one folder inside "Packagers", never a path.
    if (name == "." || name == ".." || name.size() > 255 || name.find_first_of(std::string("/:\0", 3)) != std::string::npos)
        return KELD_BAM_PACK_SMES_FOLDER_CREATE;
    const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR();
    uint8_t n[256];
    STR_C2P("Packagers", n);
    CP_FSSPEC packagers{};
    if (!home || !FT_GET_DIR_ID(home, n, &packagers, 1)) return KELD_BAM_PACK_SMES_FOLDER_CREATE;
    // A target with neither an address nor a name puts its files straight into "Packagers".
    if (name.empty()) {
        *out = packagers;
        return 0;
    }
    STR_SET_TEXT(n, name, 255);
    return FT_GET_DIR_ID(&packagers, n, out, 1) ? 0u : uint32_t(KELD_BAM_PACK_SMES_FOLDER_CREATE);
}

}  // namespace

/* ---- packagers --------------------------------------------------------------------------------- */

KELD_BAM_PACK *_KELD_BAM_PACK_FIND_BY_OBJURL(const char *url)
{
    if (!url) return nullptr;
    for (KELD_BAM_PACK *p : gKELD_BAM_PACKS)
        if (STR_COMPAREC(p->url, url) == 0) return p;
    return nullptr;
}

int32_t KELD_BAM_PACK_IS_OPEN(const char *url) { return _KELD_BAM_PACK_FIND_BY_OBJURL(url) != nullptr; }

// Builds the record in steps and links it before parsing, so each later failure can go through
// unload, which unlinks it, kills a parser if there is one and frees the record. The reason is
// left as the last XML error, from which KELD_BAM_PACK_OPEN takes its text.
KELD_BAM_PACK *_KELD_BAM_PACK_INIT(const char *url)
{
    CP_FSSPEC file{};
    // Error texts and log lines get this masked form, never the address as it was passed in.
    char masked[OBJURL_SIZE] = {};
    if (url) CP_FS_OBJ_OBJURL_MASK(url, masked);
    if (!url || strlen(url) > OBJURL_MAX || !CP_FS_OBJ_OBJURL_TO_FSPEC(url, &file, 0, CP_FS_OBJ_KIND_NAMED)) {
        _XML_SET_ERROR(XML_E_OPEN, masked);
        CP_CORE_ERRORC("[PACK] The packager's address names no file", -1, masked);
        return nullptr;
    }
    auto *pack = new (std::nothrow) KELD_BAM_PACK{};
    if (!pack) {
        _XML_SET_ERROR(XML_E_MEMORY, "packager");
        return nullptr;
    }
    // The test against OBJURL_MAX above bounds this copy; the 1 added brings the terminating zero
    // along.
    memcpy(pack->url, url, strlen(url) + 1);
    gKELD_BAM_PACKS.push_back(pack);
    uint8_t name[256];
    // At most 63 bytes of the file's name go into the parser's name, after the list text and a
    // colon.
    STR_SET_TEXT(name, item(KELD_BAM_PACK_S_PARSER) + ": " + STR_TEXT(file.name).substr(0, 63), 255);
    pack->parser = XML_PARSE_INIT(name, kDefinitionFlags);
    if (!pack->parser || !XML_PARSE_FILE(pack->parser, &file)) {
        CP_CORE_ERRORC("[PACK] The packager definition could not be read", -1, masked);
        unload(pack);
        return nullptr;
    }
    // Must succeed before the packager is handed out: a definition whose passwords could not be
    // moved is unloaded again, so no destination is ever built from it.
    if (!_KELD_BAM_PACK_SECURE_PASSWORDS(pack->parser)) {
        _XML_SET_ERROR(XML_E_PARAMETERS, "password");
        unload(pack);
        return nullptr;
    }
    return pack;
}

// Loads the definition and then checks that the cursors and engines a run needs are there. A
// packager that is already loaded returns 1 at once: the checks are not repeated and show has no
// effect on it.
int32_t KELD_BAM_PACK_OPEN(const char *url, uint8_t *error, int32_t show)
{
    if (error) error[0] = 0;
    if (_KELD_BAM_PACK_FIND_BY_OBJURL(url)) return 1;
    KELD_BAM_PACK *pack = _KELD_BAM_PACK_INIT(url);
    if (!pack) {
        if (error) STR_COPY(error, XML_GET_LAST_ERROR_STRING());
        return 0;
    }
    if (show) {
        const uint8_t visible = 1;
        XML_SET_PROPERTY(pack->parser, XML_P_VISIBLE, &visible);
    }
    int16_t failed = 0;
    // The tests run in order and stop at the first failure, so only one reason is reported, and
    // the encoder and metadata engines are not started when a cursor is missing.
    if (!KELD_BAM_CURS_IS_OPEN(kFlav)) failed = KELD_BAM_PACK_S_NO_FLAVOURS;
    else if (!KELD_BAM_CURS_IS_OPEN(kMcon)) failed = KELD_BAM_PACK_S_NO_CONTAINERS;
    else if (!KELD_BAM_CURS_IS_OPEN(kComp)) failed = KELD_BAM_PACK_S_NO_COMPONENTS;
    else if (!KELD_BAM_PACK_PROXY_INIT()) failed = KELD_BAM_PACK_S_NO_ENCODER;
    else if (!KELD_BAM_PACK_MD_INIT()) failed = KELD_BAM_PACK_S_NO_METADATA;
    if (!failed) return 1;
    if (error) GET_IND_STRING(error, KELD_BAM_PACK_STR_LIST, failed);
    // The address passed lies inside the record about to be freed. That works because
    // KELD_BAM_PACK_DISPOSE reads it only for the lookup, before the record goes. If no other
    // packager is loaded, the same call also stops whichever engine was started above.
    KELD_BAM_PACK_DISPOSE(pack->url, 0);
    return 0;
}

void KELD_BAM_PACK_DISPOSE(const char *url, int32_t all)
{
    if (all) {
        while (!gKELD_BAM_PACKS.empty()) disposeAll(gKELD_BAM_PACKS.back());
        // Groups that waited for an answer: their cursors go, so none comes.
        while (!gKELD_BAM_PACK_ORPHANS.empty()) {
            KELD_BAM_PACK_GROUP *g = gKELD_BAM_PACK_ORPHANS.back();
            // Clearing busy is what lets the disposal run to its end. With busy still set it would
            // return early, leave the group in the orphans, and this loop would not finish.
            g->busy = 0;
            _KELD_BAM_PACK_GROUP_DISPOSE(nullptr, g);
        }
    } else if (KELD_BAM_PACK *pack = _KELD_BAM_PACK_FIND_BY_OBJURL(url)) {
        disposeAll(pack);
    }
    // Reached on every path, so the engines are also stopped when the address matched nothing and
    // no packager is loaded.
    if (gKELD_BAM_PACKS.empty()) {
        KELD_BAM_PACK_PROXY_KILL();
        KELD_BAM_PACK_MD_KILL();
    }
}

/* ---- finds ------------------------------------------------------------------------------------- */

const uint8_t *KELD_BAM_PACK_GET_FILENAME(uint32_t groupId, uint32_t jobId, uint32_t clipId, uint32_t formatId)
{
    if (!groupId || !jobId || !clipId) return nullptr;
    KELD_BAM_PACK_JOB *job = _KELD_BAM_PACK_JOB_FIND_BY_ID(_KELD_BAM_PACK_GROUP_FIND_BY_ID(groupId), jobId);
    if (!job) return nullptr;
    for (const KELD_BAM_PACK_NEW_NAME &n : job->newNames)
        if (n.clipId == clipId && n.formatId == formatId) return n.name;
    return nullptr;
}

KELD_BAM_PACK_GROUP *_KELD_BAM_PACK_GROUP_FIND_BY_ID(uint32_t groupId)
{
    if (!groupId) return nullptr;
    for (KELD_BAM_PACK *p : gKELD_BAM_PACKS)
        for (KELD_BAM_PACK_GROUP *g : p->groups)
            if (g->id == groupId) return g;
    // Orphans are searched too, so that the late answer a disposed group is waiting for can still
    // find it by id.
    for (KELD_BAM_PACK_GROUP *g : gKELD_BAM_PACK_ORPHANS)
        if (g->id == groupId) return g;
    return nullptr;
}

KELD_BAM_PACK_JOB *_KELD_BAM_PACK_JOB_FIND_BY_ID(KELD_BAM_PACK_GROUP *group, uint32_t jobId)
{
    if (!group || !jobId) return nullptr;
    for (KELD_BAM_PACK_JOB *j : group->jobs)
        if (j->id == jobId) return j;
    return nullptr;
}

// Both outputs are set to null before the search, so they are defined on failure as well. The
// entry returned lies in a vector and stays valid only while the job's materialEntries is not
// changed.
KELD_BAM_PACK_MATERIAL_ENTRY *_KELD_BAM_PACK_JOB_IDENT_FIND_BY_ID(uint32_t entryId, KELD_BAM_PACK_GROUP **group,
                                                                  KELD_BAM_PACK_JOB **job)
{
    if (group) *group = nullptr;
    if (job) *job = nullptr;
    if (!entryId) return nullptr;
    // The orphans need no search: a group's jobs, and their entries with them, are disposed of
    // before the group can become an orphan.
    for (KELD_BAM_PACK *p : gKELD_BAM_PACKS)
        for (KELD_BAM_PACK_GROUP *g : p->groups)
            for (KELD_BAM_PACK_JOB *j : g->jobs)
                for (KELD_BAM_PACK_MATERIAL_ENTRY &e : j->materialEntries)
                    if (e.id == entryId) {
                        if (group) *group = g;
                        if (job) *job = j;
                        return &e;
                    }
    return nullptr;
}

// The output is an empty text in every failing case: no group, no cursor, clip not in the cursor,
// or name not readable.
void _KELD_BAM_PACK_GROUP_GET_CLIP_NAME(const KELD_BAM_PACK_GROUP *group, uint32_t clipId, uint8_t *out)
{
    if (!out) return;
    out[0] = 0;
    if (!group || !group->clips) return;
    const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(group->clips, 0, clipId);
    // The text is emptied again here because a failed read may have left something in the buffer.
    if (i < 0 || NTM_CURS_FIELD_GET(group->clips, 0, KELDBAM_F_NAME, uint32_t(i), out, 256) != 1) out[0] = 0;
}

/* ---- groups and jobs --------------------------------------------------------------------------- */

KELD_BAM_PACK_GROUP *_KELD_BAM_PACK_GROUP_ADD(KELD_BAM_PACK *pack, uint32_t runId, const uint32_t *clipIds,
                                              uint32_t count, uint32_t clientId, KELD_BAM_PACK_COMPLETION completion,
                                              uintptr_t refcon)
{
    if (!pack || (count && !clipIds)) return nullptr;
    auto *g = new (std::nothrow) KELD_BAM_PACK_GROUP{};
    if (!g) return nullptr;
    g->pack = pack;
    g->runId = runId;
    g->id = ++gKELD_BAM_PACK_IDs;
    g->clientId = clientId;
    g->completion = completion;
    g->refcon = refcon;
    pack->groups.push_back(g);
    g->clipIds.assign(clipIds, clipIds + count);
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
    // The hook gets the group's id and not its pointer, so an answer that comes after the group is
    // gone simply finds nothing. For this the id must be set, and the group linked, before the
    // cursor is made.
    g->clips = NTM_CURS_NEW(kContentBase, kClipTable, NTM_CURS_F_RAW, client, _KELD_BAM_PACK_GROUP_CLIP_CURS_HOOK, g->id);
    if (!g->clips) {
        CP_CORE_ERRORC("[PACK] No clip cursor for the packager", -1, kLocation);
        _KELD_BAM_PACK_GROUP_DISPOSE(pack, g);
        return nullptr;
    }
    return g;
}

// Adds the jobs in the order of the targets in the definition and stops at the first failure. Jobs
// added before it stay in the group until the group is disposed of. A definition without targets
// gives 1 and no jobs.
int32_t _KELD_BAM_PACK_GROUP_ADD_JOBS(KELD_BAM_PACK *pack, KELD_BAM_PACK_GROUP *group)
{
    if (!pack || !group) return 0;
    XML_PARSER *p = pack->parser;
    XML_NODE *root = XML_NAVIGATE_GET_ELEMENT(p, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr);
    for (XML_NODE *t = _KELD_BAM_PACK_CHILD(p, _KELD_BAM_PACK_CHILD(p, root, "targets"), "target"); t;
         t = _KELD_BAM_PACK_NEXT(p, t, "target"))
        if (!_KELD_BAM_PACK_JOB_ADD(pack, t, group)) return 0;
    return 1;
}

// Returns 1 both for a job added and for a target skipped as inactive or empty, so a caller learns
// the number of jobs from the group, not from this result. A 0 ends the whole build.
int32_t _KELD_BAM_PACK_JOB_ADD(KELD_BAM_PACK *pack, XML_NODE *target, KELD_BAM_PACK_GROUP *group)
{
    if (!pack || !target || !group) return 0;
    XML_PARSER *p = pack->parser;
    uint8_t name[256];
    STR_SET_TEXT(name, _KELD_BAM_PACK_CHILD_TEXT(p, target, "name"), 255);
    CP_FSSPEC folder{};
    // The folder is settled before the active and empty tests, so a folder that fails stops the
    // build even for a target that would have been skipped.
    if (const uint32_t failed = targetFolder(_KELD_BAM_PACK_CHILD_TEXT(p, target, "folder"), STR_TEXT(name), &folder)) {
        systemMessage(failed, group, name);
        return 0;
    }
    if (!_KELD_BAM_PACK_TARGET_IS_ACTIVE(pack, target)) {
        debugLine("Packager: Skipping inactive target", name);
        return 1;
    }
    if (_KELD_BAM_PACK_TARGET_IS_EMPTY(pack, target)) {
        debugLine("Packager: Skipping empty target", name);
        return 1;
    }
    auto *job = new (std::nothrow) KELD_BAM_PACK_JOB{};
    if (!job) return 0;
    job->id = ++gKELD_BAM_PACK_IDs;
    job->group = group;
    // From here the group owns the job, so the failing returns below need not free it.
    group->jobs.push_back(job);
    group->jobCount++;
    STR_COPY(job->targetName, name);
    job->folder = folder;
    uint8_t error[256] = {};
    // Pairs each reader with the message sent when it fails. They run in this order and share one
    // error buffer, whose text goes out with the message.
    const struct {
        int32_t (*read)(KELD_BAM_PACK *, XML_NODE *, KELD_BAM_PACK_JOB *, uint8_t *);
        uint32_t message;
    } parts[] = {
        {_KELD_BAM_PACK_JOB_ADD_CRITERIA, KELD_BAM_PACK_SMES_CRITERIA},
        {_KELD_BAM_PACK_JOB_ADD_CONTENT, KELD_BAM_PACK_SMES_CONTENT},
        {_KELD_BAM_PACK_JOB_ADD_METADATA, KELD_BAM_PACK_SMES_METADATA},
        {_KELD_BAM_PACK_JOB_ADD_TRANSFERS, KELD_BAM_PACK_SMES_TRANSFER},
    };
    for (const auto &part : parts) {
        int32_t ok = 0;
        try {
            ok = part.read(pack, target, job, error);
        } catch (const std::bad_alloc &) {
            CP_CORE_ERRORC("[PACK] No memory for a packager target", -1, STR_TEXT(name).c_str());
            return 0;   // no message of its own
        }
        if (ok) continue;
        systemMessage(part.message, group, error);
        return 0;   // the job stays, disposed with its group
    }
    debugLine("Packager: Target added to queue", name);
    return 1;
}

// The new name is recorded first and independently of the transfer: with a result of 0 because no
// destination matches, KELD_BAM_PACK_GET_FILENAME still finds it. The result therefore says only
// whether the file was queued.
int32_t _KELD_BAM_PACK_JOB_ADD_FILE(KELD_BAM_PACK_JOB *job, const CP_FSSPEC *file, uint32_t kind,
                                    uint16_t destinationId, const uint8_t *newName, uint32_t clipId,
                                    uint32_t formatId, uint8_t copyReferencedFiles)
{
    if (!job || !file) return 0;
    try {
        if (newName) {
            KELD_BAM_PACK_NEW_NAME n{clipId, formatId, {}};
            STR_COPY(n.name, newName);
            job->newNames.push_back(n);
        }
        // The log line below covers both allocations, that of the name list and that of the
        // destination's file list.
        return queueFile(job, file, kind, destinationId, newName, clipId, copyReferencedFiles);
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("[PACK] No memory for a produced file", -1, STR_TEXT(file->name).c_str());
        return 0;
    }
}

namespace {

// Looks for the transfer whose id the file's specification carries and appends a copy of the file
// to it. The first transfer with that id takes the file.
int32_t queueFile(KELD_BAM_PACK_JOB *job, const CP_FSSPEC *file, uint32_t kind, uint16_t destinationId,
                  const uint8_t *newName, uint32_t clipId, uint8_t copyReferencedFiles)
{
    auto d = std::find_if(job->transfers.begin(), job->transfers.end(),
                          [destinationId](const KELD_BAM_PACK_DEST &t) { return t.id == destinationId; });
    if (d == job->transfers.end()) return 0;   // stays in the target's folder
    // For example, a content file aimed at the clipboard (kind 1) is refused, while a metadata
    // file with the same destination is queued.
    if (kind == KELD_BAM_PACK_FILE_CONTENT && d->kind != KELD_BAM_PACK_XFER_DESTINATION) {
        debugLine("Packager: Skipping transfer of content file. Only metadata can be returned to initiating client or "
                  "put into script (item) variable");
        return 0;
    }
    KELD_BAM_PACK_FILE_ENTRY e{};
    e.clipId = clipId;
    e.file = *file;
    e.kind = kind;
    e.copyReferencedFiles = copyReferencedFiles;
    if (newName) {
        e.newName = 1;
        STR_COPY(e.name, newName);
    }
    d->files.push_back(e);
    return 1;
}

}  // namespace

// Frees the memory blocks each descriptor owns and then empties the list. A second call finds an
// empty list, so this may run once the metadata requests have started and again when the job is
// disposed of.
void _KELD_BAM_PACK_JOB_METADATA_DISPOSE(KELD_BAM_PACK_JOB *job)
{
    if (!job) return;
    for (KELD_BAM_PACK_MD_DESC &d : job->metadata) {
        if (d.attributes) MEM_DISPOSE_PTR(&d.attributes);
        d.attributes = nullptr;
        d.attributeCount = 0;
        freeText(&d.content);
        freeText(&d.subClipTemplate);
        freeText(&d.markerTemplate);
    }
    job->metadata.clear();
}

// Calls off what is still under way before the job's memory goes: cursors are closed and the
// encode, metadata and transfer requests aborted by id, 0 meaning there is none. The group may be
// null; the job is then freed without being unlinked.
void _KELD_BAM_PACK_JOB_DISPOSE(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job)
{
    if (!job) return;
    job->clips.clear();
    for (KELD_BAM_PACK_MATERIAL_ENTRY &e : job->materialEntries) {
        NTM_CURS_DISPOSE(&e.links);
        NTM_CURS_DISPOSE(&e.materials);
    }
    for (const KELD_BAM_PACK_ENCODE_ENTRY &e : job->encodeEntries)
        if (e.requestId) KELD_BAM_PACK_PROXY_ABORT(e.requestId);
    for (const KELD_BAM_PACK_MD_ENTRY &e : job->metadataEntries) {
        if (e.busy && e.requestId) KELD_BAM_PACK_MD_ABORT(e.requestId);
        // A file that was written only for the transfer is queued for the delayed deletion here.
        // The queue takes its own copy, so deleting the job below does not affect it.
        if (e.written && e.deleteFile) _KELD_BAM_PACK_FILE_DELETE(&e.file);
    }
    for (const KELD_BAM_PACK_TRANSFER_ENTRY &e : job->transferEntries)
        if (e.requestId) KELD_BAM_PACK_TRANSFER_ABORT(e.requestId);
    _KELD_BAM_PACK_JOB_METADATA_DISPOSE(job);
    // Only the list shrinks; jobCount keeps the number of jobs that were added.
    if (group) group->jobs.erase(std::remove(group->jobs.begin(), group->jobs.end(), job), group->jobs.end());
    delete job;
}

// Works in two stages when the group is busy. The first call drops the jobs and parks the group
// among the orphans; a later call, with busy cleared, does the rest and reports to the completion.
// A group that is not busy goes through in one call.
void _KELD_BAM_PACK_GROUP_DISPOSE(KELD_BAM_PACK *pack, KELD_BAM_PACK_GROUP *group)
{
    if (!group) return;
    while (!group->jobs.empty()) _KELD_BAM_PACK_JOB_DISPOSE(group, group->jobs.back());
    // Read before the branches below set group->pack to null. For an orphan it stays null, and
    // only the orphan list is then searched.
    if (!pack) pack = group->pack;
    if (group->busy) {
        // The answer that ends the busy state finishes the disposal.
        group->disposePending = 1;
        // The test keeps the group from entering the orphans twice when it is disposed of again
        // while still busy.
        if (group->pack) {
            eraseFrom(group->pack->groups, group);
            group->pack = nullptr;
            gKELD_BAM_PACK_ORPHANS.push_back(group);
        }
        return;
    }
    for (KELD_BAM_PACK_PROPERTY &prop : group->properties)
        for (KELD_BAM_PACK_PROP_SLOT &s : prop.slots) {
            // A request id that is not 0 marks a property still unanswered. It is aborted before
            // its data is freed.
            if (s.requestId) KELD_COM_PROP_ABORT(s.requestId, 0);
            if (s.data) KELD_COM_PROP_DATA_DISPOSE(&s.data);
        }
    group->properties.clear();
    group->clipIds.clear();
    NTM_CURS_DISPOSE(&group->clips);
    if (pack) eraseFrom(pack->groups, group);
    eraseFrom(gKELD_BAM_PACK_ORPHANS, group);
    group->pack = nullptr;
    // The group is out of both lists by now, so a search for its id from within the completion
    // finds nothing, though its fields are still readable for the arguments. Nothing after this
    // line may touch pack, which the completion may have unloaded. A group that was never started
    // ends silently.
    if (group->started && group->completion) group->completion(group->id, 0, group->success, group->refcon);
    delete group;
}

/* ---- files ------------------------------------------------------------------------------------- */

int32_t _KELD_BAM_PACK_FILE_IN_FOLDER(const CP_FSSPEC *folder, const uint8_t *name, CP_FSSPEC *out)
{
    if (!folder || !name || !out) return 0;
    CP_FSSPEC f = *folder;
    if (f.name[0]) {
        CP_FSSPEC dir{};
        std::string path;
        // For a folder "Clips" that exists, dir.parID is the id of "Clips" itself, so a file
        // "a.txt" made with it lies inside "Clips" and not beside it.
        if (FT_GET_DIR_ID(&f, f.name, &dir, 0)) {
            f = CP_FSSPEC{};
            f.vRefNum = dir.vRefNum;
            f.parID = dir.parID;
        } else if (FT_SPEC_TO_PATH(&f, path) == 0 && !path.empty() && path.size() < sizeof f.path) {
            f = CP_FSSPEC{};   // the path form: the folder need not exist yet
            memcpy(f.path, path.c_str(), path.size() + 1);
        } else {
            return 0;
        }
    }
    STR_COPY(f.name, name);
    *out = f;
    return 1;
}

// The wait belongs to the queue, not to the file. With the delay of 5 seconds, a file queued 4
// seconds after the one that armed the timer is tried about 1 second later.
void _KELD_BAM_PACK_FILE_DELETE(const CP_FSSPEC *file)
{
    if (!file) return;
    gKELD_BAM_PACK_DELETE_FILES.push_back(*file);
    if (!gKELD_BAM_PACK_DELETE_FILES_TIMER) _KELD_BAM_PACK_FILE_DELETE_TIMER_SET();
}

void _KELD_BAM_PACK_FILE_DELETE_TIMER_SET(void)
{
    if (gKELD_BAM_PACK_DELETE_FILES_TIMER) return;
    CPD wait{};
    wait.seconds = KELD_BAM_PACK_DELETE_SECONDS;
    // If no timer can be made, the files stay queued and the next call of
    // _KELD_BAM_PACK_FILE_DELETE tries to arm one again.
    if (!CP_ASYNC_NEW_DELAY(&gKELD_BAM_PACK_DELETE_FILES_TIMER, 0, &wait, _KELD_BAM_PACK_FILE_DELETE_TIMER_HOOK, 0)) {
        gKELD_BAM_PACK_DELETE_FILES_TIMER = nullptr;
        CP_CORE_ERRORC("[PACK] No timer for the packager's file deletions", -1, kLocation);
    }
}

int32_t _KELD_BAM_PACK_FILE_DELETE_TIMER_HOOK(int32_t result, uintptr_t)
{
    // Must come first: with the old pointer still set, the call that arms the timer again below
    // would return without doing anything.
    gKELD_BAM_PACK_DELETE_FILES_TIMER = nullptr;
    // An aborted delay deletes nothing and leaves the list as it is.
    if (result == CP_ASYNC_ABORTED) return 0;
    auto &files = gKELD_BAM_PACK_DELETE_FILES;
    // A file leaves the list when it no longer exists or has just been deleted. Of three files,
    // one already gone, one deleted and one that cannot be deleted, the last stays and is tried
    // again after another 5 seconds, with no limit on the number of tries.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const CP_FSSPEC &f) { return !CP_FS_OBJ_EXISTS(&f) || CP_FS_OBJ_DELETE(&f, 0); }),
                files.end());
    if (!files.empty()) _KELD_BAM_PACK_FILE_DELETE_TIMER_SET();
    return 0;
}

void _KELD_BAM_PACK_RESET(void)
{
    // Comes before the timer is stopped, because disposing of jobs can queue more files and arm
    // the timer.
    KELD_BAM_PACK_DISPOSE(nullptr, 1);
    _KELD_BAM_PACK_RESOLUTION_RESET();
    if (CP_ASYNC_REC *t = gKELD_BAM_PACK_DELETE_FILES_TIMER) {
        // Cleared before the abort, so the global no longer points at the delay while it is being
        // ended.
        gKELD_BAM_PACK_DELETE_FILES_TIMER = nullptr;
        CP_ASYNC_ABORT(t, CP_ASYNC_ABORTED);
    }
    // Files still waiting are dropped from the list, not deleted, and stay on disk. The id counter
    // is left alone, so an id from before the reset does not match a group added after it.
    gKELD_BAM_PACK_DELETE_FILES.clear();
    gKELD_BAM_PACK_PREFS = KELD_BAM_PACK_PREFS_DEFAULT;
}
