/*
 * bamarch.cpp -- the archive jobs of a script run (bamarch.h): the start,
 * the clips and their selected files, the checks, the transfers by archive
 * type, the material record step and the backup product's log lines.
 *
 * A job's state lives in a record of this file (by a serial of its own);
 * every completion finds it by that serial and checks that its run still
 * exists, so a late callback of an ended job does nothing.
 */
#include "batch/bamarch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/ftmglue.h"
#include "app/matspec.h"
#include "app/sysmess.h"
#include "batch/bamexec.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/container.h"
#include "content/extid.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsops.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "render/prmapi.h"

// Runs with a Tina tool at work, in the order they started one. runTina adds at most one entry per
// run, with job id 0 until KELDBAM_ARCHIVE_JOB_MESSAGE gives it the announced number; unlist takes
// it out. The entry has to be gone before its run is, since it holds a plain pointer.
std::vector<KELDBAM_ARCH_JOB> gKELDBAM_ARCHJOBS;

namespace {

constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kServ = CP_FOURCC("SERV"), kThid = CP_FOURCC("THID"), kMedi = CP_FOURCC("MEDI");
constexpr uint32_t kName = CP_FOURCC("NAME"), kData = CP_FOURCC("DATA"), kStatus = CP_FOURCC("MSTA"),
                   kThing = CP_FOURCC("ID  "), kThingType = CP_FOURCC("FLAV");
constexpr uint32_t kMate = CP_FOURCC("mate"), kArchiveDate = CP_FOURCC("ARDA"), kStamp = CP_FOURCC("CPTT");
constexpr uint32_t kServDataSize = 2564;
// Seconds tinaDone waits before the tool's exit is acted on: 1 after exit status 0, 4 after
// anything else. The run stays in gKELDBAM_ARCHJOBS meanwhile, so log lines that arrive after the
// tool has ended still find their job.
constexpr uint32_t kFailedDelaySeconds = 4, kDoneDelaySeconds = 1;
constexpr uint32_t kLogMax = 255;
const char kAnnouncement[] = "Create job, job_id = ";

// One running job, allocated in KELDBAM_ARCHIVE_SCRIPTCMD, owned by sWorks and freed in drop.
// Callbacks get the id and not the pointer, because the record may be freed between a request and
// its completion.
struct Work {
    uint32_t id;
    uint32_t runtimeId;
    // Borrowed from the executor. runtimeId is kept beside it, as a new run may be allocated at
    // the address of an ended one and would then look the same by pointer.
    KELDBAM_SCRIPT_RUNTIME *run;
    uint32_t type;
    // A copy of the run's setup, padded with zeros to at least KELDBAM_COMMAND_SETUP_SIZE.
    std::vector<uint8_t> setup;
    uint32_t serverId;
    uint8_t serverName[64];
    std::vector<uint8_t> data;                 // the server's DATA
    std::vector<KELDBAM_ARCH_FILE> files;
    // Counts down, so files are handled from the end of the list. With 3 files, nextFile lowers it
    // to 2 and works on files[2]; once it is 0 and another file is asked for, the clip is
    // finished.
    size_t count;                              // files left; the current one's index
    // True while count is a valid index into files. Between clips count may equal files.size(), so
    // fileName looks at this flag before it indexes.
    bool inFile;
    uint32_t clip;                             // index into the run's objects
    uint32_t handled;                          // files of the clip acted on
    uint32_t transferId;
    // Cleared by nextFile for each file. A value of 1 tells the completion that the source was
    // already moved, or that the delete following a restore has been started, so that this delete
    // is not started twice.
    uint8_t step;                              // moved instead of copied, or the extra delete done
    // Exit status of the last tool, carried from tinaDone over the timer to tinaSettled.
    int32_t shellStatus;
    CP_ASYNC_REC *timer;
};
std::vector<Work *> sWorks;
uint32_t sSerial;

// The pointer is looked up in the executor's list before it is dereferenced, so the order of the
// two tests matters: reading runtimeId first would touch a run that may already be freed.
bool runAlive(const Work *w)
{
    return std::find(gKELD_BAM_SCRIPTs.begin(), gKELD_BAM_SCRIPTs.end(), w->run) != gKELD_BAM_SCRIPTs.end() &&
           w->run->runtimeId == w->runtimeId;
}

void unlist(const KELDBAM_SCRIPT_RUNTIME *run)
{
    std::erase_if(gKELDBAM_ARCHJOBS, [run](const KELDBAM_ARCH_JOB &j) { return j.run == run; });
}

// Frees the job without telling the executor. w is invalid afterwards, so a caller that still
// needs the run has to copy the pointer first, as finish does.
void drop(Work *w)
{
    unlist(w->run);
    if (w->timer) CP_ASYNC_ABORT(w->timer, CP_ASYNC_ABORTED);
    std::erase(sWorks, w);
    delete w;
}

// The job of a serial, null when it ended or its run went.
Work *byId(uintptr_t id)
{
    // A job whose run has gone is cleaned up here, when its next callback arrives. The return
    // straight after drop is needed because drop erases from sWorks, which invalidates the loop's
    // iterator.
    for (Work *w : sWorks) {
        if (w->id != id) continue;
        if (runAlive(w)) return w;
        drop(w);
        return nullptr;
    }
    return nullptr;
}

// p[0] is the length byte and the characters follow it, with no terminating zero expected.
std::string text(const uint8_t *p, uint32_t max = 255)
{
    return std::string(reinterpret_cast<const char *>(p + 1), std::min<uint32_t>(p[0], max));
}

// A length-prefixed text of the server's DATA inside room bytes (0: to the end).
std::string dataText(const Work *w, uint32_t offset, uint32_t room = 0)
{
    if (offset >= w->data.size()) return {};
    const uint32_t end = room ? std::min<uint32_t>(offset + room, uint32_t(w->data.size())) : uint32_t(w->data.size());
    const uint32_t len = std::min<uint32_t>(w->data[offset], end - offset - 1);
    return std::string(reinterpret_cast<const char *>(&w->data[offset + 1]), len);
}

// Big-endian word of the setup. An offset past the end reads as 0, so a short setup acts like one
// with that option unset.
uint32_t setupWord(const std::vector<uint8_t> &s, uint32_t offset)
{
    return offset + 4 <= s.size() ? CORE_GET_BE32(&s[offset]) : 0;
}
bool setupFlag(const std::vector<uint8_t> &s, uint32_t offset) { return offset < s.size() && s[offset] != 0; }

std::string hex8(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Valid only after nextFile has lowered count, that is, while inFile is true; before that count
// may be one past the last file.
KELDBAM_ARCH_FILE &current(Work *w) { return w->files[w->count]; }
std::string fileName(const Work *w) { return w->inFile ? text(w->files[w->count].fileName) : std::string(); }
// Clips are numbered from 1 in messages, while clip itself is an index from 0.
int32_t clipNumber(const Work *w) { return int32_t(w->clip + 1); }
bool removeSource(const Work *w) { return setupFlag(w->setup, KELDBAM_ARCH_REMOVE_SOURCE); }
uint16_t archiveType(const Work *w) { return w->data.size() >= 6 ? CORE_GET_BE16(&w->data[KELDBAM_ARCHD_TYPE]) : 0; }

void logLine(const std::string &line, const std::string &info, int32_t code)
{
    uint8_t t[256], d[256];
    STR_SET_TEXT(t, "[ARCH] " + line, kLogMax);
    STR_SET_TEXT(d, info, kLogMax);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, d, code);
}
// A log line with the defaults: the current file's name and the clip's number.
void note(const Work *w, const std::string &line) { logLine(line, fileName(w), clipNumber(w)); }

// A message with the defaults.
void say(Work *w, const std::string &what, uint32_t level, std::string *failure = nullptr)
{
    // When failure is given, the text is handed back through it and not sent to the run; see
    // _KELDBAM_ARCHIVE_MESSAGE.
    _KELDBAM_ARCHIVE_MESSAGE(w->run, what, level, fileName(w), clipNumber(w), failure);
}
void sayCode(Work *w, const std::string &what, uint32_t level, int32_t code)
{
    _KELDBAM_ARCHIVE_MESSAGE(w->run, what, level, fileName(w), code, nullptr);
}

// The job ends: result and text reach the executor after the record went.
void finish(Work *w, int32_t result, const std::string &failure = {})
{
    // Copied before drop frees the record. Every path that ends in finish leaves w dangling, so
    // callers return at once and do not touch the job again.
    KELDBAM_SCRIPT_RUNTIME *run = w->run;
    drop(w);
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, result, failure.empty() ? nullptr : failure.c_str());
}

// Accepts a name only as a single path component. A name such as "../x", "." or one with a zero
// byte inside is refused, because names from material records are joined to container and archive
// folders.
bool oneComponent(const uint8_t *name)
{
    const std::string n = text(name);
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

bool specEmpty(const CP_FSSPEC &s) { return !s.name[0]; }

std::string pathOf(const CP_FSSPEC &s)
{
    std::string p;
    return FT_SPEC_TO_PATH(&s, p) == 0 ? p : std::string();
}

// The folder holding a file, as a path ending in "/".
std::string folderPathOf(const CP_FSSPEC &s)
{
    CP_FSSPEC folder = s;
    folder.name[0] = 0;
    folder.path[0] = 0;
    std::string p = pathOf(folder);
    if (p.empty()) {
        p = pathOf(s);
        const size_t slash = p.rfind('/');
        p = slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

/* ---- steps, declared ahead ------------------------------------------------------------------ */

void oneClip(Work *w);
void nextFile(Work *w);
void fileDone(Work *w, bool acted);
void fileFailed(Work *w);
void materialStep(Work *w);
void checkExists(Work *w);
enum Tool { kToolArchive, kToolRestore, kToolDelete };
void byType(Work *w, Tool tool);
void copyDone(Work *w);
void existsResult(Work *w, bool present);

// Outcomes known at once but acted on from a deferred callback, so that they reach the job the
// same way as the answer of an asynchronous request would.
enum Deferred : uintptr_t { kFirstClip, kNoContainer, kContainerNotAsked, kFileMissing };

void deferredStep(uintptr_t id, uintptr_t what, uintptr_t, uintptr_t)
{
    Work *w = byId(id);
    if (!w) return;
    switch (what) {
    case kFirstClip:
        oneClip(w);
        break;
    case kNoContainer:
        // With no container there is no place to look for a file. Cleanup can still remove the
        // material's record; the other job types pass over the file and do not count it as
        // handled.
        if (w->type == KELDBAM_CMD_CLEANUP) materialStep(w);
        else fileDone(w, false);
        break;
    case kContainerNotAsked:
        say(w, "Could not resolve container", KELDBAM_LEVEL_ERROR);
        fileFailed(w);
        break;
    case kFileMissing:   // as a check that found nothing
        existsResult(w, false);
        break;
    default:
        break;
    }
}

// Posts a step for later. If even that is impossible, the job ends here as failed and w is gone on
// return, so the call has to be the last thing its caller does with w.
void defer(Work *w, Deferred what)
{
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, w->id, what, 0, 0, deferredStep)) {
        say(w, "Material file failed", KELDBAM_LEVEL_ERROR);
        finish(w, KELDBAM_CMD_FAILED, "Material file failed");
    }
}

/* ---- clips and the selection ---------------------------------------------------------------- */

const char *startText(uint32_t type)
{
    switch (type) {
    case KELDBAM_CMD_ARCHIVE: return "Starting Archive Job";
    case KELDBAM_CMD_RESTORE: return "Starting Restore Job";
    case KELDBAM_CMD_FLUSH: return "Starting Flush Job";
    case KELDBAM_CMD_DELETE_ARCHIVED: return "Starting Delete Job";
    default: return "Starting Cleanup Job";
    }
}

// Entries are 4 bytes each, so the third one is at listAt + 8. The stored count is capped at
// KELDBAM_ARCH_LIST_MAX, which bounds the loop whatever number the setup holds.
bool listed(const std::vector<uint8_t> &setup, uint32_t countAt, uint32_t listAt, uint32_t value)
{
    const uint32_t n = std::min(setupWord(setup, countAt), KELDBAM_ARCH_LIST_MAX);
    for (uint32_t i = 0; i < n; i++)
        if (setupWord(setup, listAt + 4 * i) == value) return true;
    return false;
}

// Takes over the result: it is disposed of on each path that received one, also when the job has
// ended in the meantime. A null result fails the whole job, whereas a result without suitable
// files just leads on to the next clip.
void materials(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t id)
{
    Work *w = byId(id);
    if (!w) {
        KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
        return;
    }
    if (!result) {
        std::string failure;
        _KELDBAM_ARCHIVE_MESSAGE(w->run, "Could not resolve clip materials", KELDBAM_LEVEL_ERROR, {}, -1, &failure);
        finish(w, KELDBAM_CMD_FAILED, failure);
        return;
    }
    for (uint32_t i = 0; i < result->count; i++) {
        const KELD_MATERIAL_SPEC &s = result->specs[i];
        if (!_KELDBAM_ARCHIVE_SELECTS(w->type, w->setup, s.kind, s.materialFlags, s.status, s.containerId, s.flavor))
            continue;
        // A material already in the list is left out, so it is not copied or deleted a second time
        // for the same clip. The comparison is by material id; two materials may well share a file
        // name.
        if (std::any_of(w->files.begin(), w->files.end(),
                        [&](const KELDBAM_ARCH_FILE &f) { return f.materialId == s.materialId; }))
            continue;
        KELDBAM_ARCH_FILE f{};
        f.materialId = s.materialId;
        f.containerId = s.containerId;
        STR_COPY_MAX(f.fileName, s.fileName, 63);
        w->files.push_back(f);
    }
    KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
    // Set to the size, one past the last index, because nextFile lowers it before use. An empty
    // list gives 0, which sends nextFile straight on to the end of the clip.
    w->count = w->files.size();
    if (w->files.empty())
        _KELDBAM_ARCHIVE_MESSAGE(w->run, "No suitable material files found", KELDBAM_LEVEL_WARNING, {},
                                 clipNumber(w), nullptr);
    else
        _KELDBAM_ARCHIVE_MESSAGE(w->run, "Found " + std::to_string(w->files.size()) + " files to process",
                                 KELDBAM_LEVEL_INFO, {}, clipNumber(w), nullptr);
    nextFile(w);
}

// Starts over for the clip at w->clip. The file list and the handled count belong to one clip and
// are cleared before the request goes out, as materials appends to the list. Code -2 marks a
// request that was refused, while materials uses -1 for one that was answered with nothing.
void oneClip(Work *w)
{
    KELDBAM_SCRIPT_RUNTIME *run = w->run;
    _KELDBAM_ARCHIVE_MESSAGE(run, startText(w->type), KELDBAM_LEVEL_INFO, {}, 0, nullptr);
    run->objectIndex = uint16_t(w->clip);
    note(w, "Resolving Clip2Material..");
    _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_OBJECT, 0, nullptr, w->clip + 1);
    w->files.clear();
    w->count = 0;
    w->inFile = false;
    w->handled = 0;
    const uint32_t clipId = run->objects[w->clip];
    if (!KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, clipId, nullptr, KELDCOM_COMPONENT_ALL, materials, w->id)) {
        std::string failure;
        _KELDBAM_ARCHIVE_MESSAGE(run, "Could not resolve clip materials", KELDBAM_LEVEL_ERROR, {}, -2, &failure);
        finish(w, KELDBAM_CMD_FAILED, failure);
    }
}

/* ---- one file ------------------------------------------------------------------------------- */

void containerResolved(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t id)
{
    Work *w = byId(id);
    if (!w) return;
    KELDBAM_ARCH_FILE &f = current(w);
    if (!found || !info) {
        _KELDBAM_ARCHIVE_MESSAGE(w->run, "Could not resolve container", KELDBAM_LEVEL_ERROR, text(f.containerName),
                                 clipNumber(w), nullptr);
        fileFailed(w);
        return;
    }
    STR_COPY_MAX(f.containerName, info->name, 63);
    memset(&f.spec, 0, sizeof f.spec);
    f.address[0] = 0;
    // The name is tested before it is resolved against the container, so one that holds a slash
    // ends the job here. Both forms of the location are filled, since transfer passes
    // specifications to some methods and addresses to others.
    if (!oneComponent(f.fileName) || !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(info, f.fileName, &f.spec, f.address, 0)) {
        say(w, "Could not resolve file spec", KELDBAM_LEVEL_ERROR);
        fileFailed(w);
        return;
    }
    if (w->type == KELDBAM_CMD_ARCHIVE || w->type == KELDBAM_CMD_CLEANUP) {
        checkExists(w);
        return;
    }
    // Restore, flush and delete: is the material archived on the server?
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kThid, kCursorFlags | NTM_CURS_F_EMPTY_QUERY,
                               KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT), nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    // Keys of materials only: a clip's id may equal a material's.
    const bool asked = q &&
                       NTM_QUERY_SET_KEY_VALUE_EXT(q, kServ, NTM_KEY_EQUAL, &w->serverId, nullptr, NTM_QK_F_NO_INDEX) &&
                       NTM_QUERY_SET_KEY_VALUE_EXT(q, kThingType, NTM_KEY_EQUAL, &kMate, nullptr, NTM_QK_F_NO_INDEX) &&
                       NTM_QUERY_SET_KEY_VALUE(q, kThing, NTM_KEY_EQUAL, &f.materialId, nullptr) &&
                       NTM_CURS_QUERY(c, q, 1);
    const bool archived = asked && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    NTM_QUERY_DISPOSE(&q);
    if (c) NTM_CURS_DISPOSE(&c);
    if (!archived) {
        say(w, "Material not archived", KELDBAM_LEVEL_WARNING);
        fileDone(w, false);
    } else if (w->type == KELDBAM_CMD_FLUSH) {
        checkExists(w);
    } else if (w->type == KELDBAM_CMD_DELETE_ARCHIVED) {
        say(w, "Deleting archived material file", KELDBAM_LEVEL_INFO);
        byType(w, kToolDelete);
    } else {
        say(w, "Restoring material file", KELDBAM_LEVEL_INFO);
        byType(w, kToolRestore);
    }
}

// The job's main loop, spread over callbacks. Each call starts one file, or closes the clip when
// none is left and starts the next clip, or ends the job after the last clip. fileDone returns
// here after every file, so only one file of a job is in work at a time.
void nextFile(Work *w)
{
    KELDBAM_SCRIPT_RUNTIME *run = w->run;
    if (w->count > 0) {
        note(w, "Processing file #" + std::to_string(w->count));
        // Lowered before current is used: this turns the number of files left into the index of
        // the file to handle.
        w->count--;
        w->inFile = true;
        w->step = 0;
        KELDBAM_ARCH_FILE &f = current(w);
        _KELDBAM_SCRIPT_SEND_PROGRESS(run, 0, 0, text(f.fileName).c_str());
        if (!f.containerId) {
            defer(w, kNoContainer);
        } else if (!KELDCOM_RESOLVE_CONTAINER_ASYNC(f.containerId, containerResolved, w->id)) {
            defer(w, kContainerNotAsked);
        }
        return;
    }
    w->inFile = false;
    note(w, "No (more) files to archive");
    // The clip is dated only when a file of it was handled.
    if (w->handled) {
        CPT now;
        CPT_GET(&now);
        KELD_COM_PROP_SET_EXT(run->objects[w->clip], run->objectKind, &now, sizeof now, kArchiveDate, nullptr, 0,
                              nullptr, 0, 0, kStamp);
    }
    // handled is read above before the clip index moves on, since oneClip resets it for the next
    // clip.
    if (w->clip + 1 < run->objects.size()) {
        w->clip++;
        logLine("Next clip...", {}, clipNumber(w));
        oneClip(w);
        return;
    }
    logLine("No more clips to archive", {}, 0);
    finish(w, KELDBAM_CMD_DONE);
}

// Closes a file that did not fail. acted tells whether something was done for it and decides if
// the clip gets its archive date; a material that was not found on the server comes here with
// false.
void fileDone(Work *w, bool acted)
{
    const KELDBAM_ARCH_FILE f = current(w);
    say(w, "Material file done", KELDBAM_LEVEL_INFO);
    // Archive registers the material for this server. Delete, and a restore that also removes the
    // archived copy, take the registration back. Flush and a plain restore leave it, because the
    // archived copy stays where it is.
    if (w->type == KELDBAM_CMD_ARCHIVE)
        KELDCOM_EXTID_REGISTER(kMate, f.materialId, w->serverId, nullptr, f.materialId, 0);
    else if (w->type == KELDBAM_CMD_DELETE_ARCHIVED || (w->type == KELDBAM_CMD_RESTORE && removeSource(w)))
        KELDCOM_EXTID_UNREGISTER(kMate, f.materialId, w->serverId);
    if (acted) w->handled++;
    nextFile(w);
}

// One failed file ends the whole job: the remaining files and clips are not tried, while files
// already finished keep their new state. The composed text goes to the executor with the result.
void fileFailed(Work *w)
{
    std::string failure;
    _KELDBAM_ARCHIVE_MESSAGE(w->run, "Material file failed", KELDBAM_LEVEL_ERROR, fileName(w), -1, &failure);
    finish(w, KELDBAM_CMD_FAILED, failure);
}

// Brings the material's record in line with what happened to the file. Cleanup deletes the record,
// restore flags it ready, flush and an archive that removed its source flag it off-line. Deleting
// an archived copy changes nothing in it and just requires that the record exists.
void materialStep(Work *w)
{
    const KELDBAM_ARCH_FILE &f = current(w);
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kMedi, KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT),
                                     f.materialId, kCursorFlags);
    // For cleanup a missing record is the state it wanted, so the file counts as handled. For the
    // other types there is nothing left to flag, and the job fails.
    if (!c || !NTM_CURS_RECORD_COUNT(c, 0)) {
        if (c) NTM_CURS_DISPOSE(&c);
        const bool cleanup = w->type == KELDBAM_CMD_CLEANUP;
        sayCode(w, "Material Record Not Found", cleanup ? KELDBAM_LEVEL_WARNING : KELDBAM_LEVEL_ERROR, -1);
        if (cleanup) fileDone(w, true);
        else fileFailed(w);
        return;
    }
    bool written = true;
    if (w->type != KELDBAM_CMD_DELETE_ARCHIVED) {
        // The record is first moved into the selection, on which the delete or the status change
        // then works. written chains the calls, so a failed step keeps the later ones from running
        // on a selection that was not set up.
        written = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) != 0;
        if (w->type == KELDBAM_CMD_CLEANUP) {
            note(w, "Delete Material Record");
            written = written && NTM_CURS_SELECTION_DELETE(c, 1);
        } else {
            const bool ready = w->type == KELDBAM_CMD_RESTORE;
            note(w, ready ? "Flag Material as Ready For Use" : "Flag Material as Off-Line");
            written = written &&
                      NTM_CURS_FIELD_SET_BY_VAL(c, 1, kStatus, 0, ready ? KELDCOM_MSTA_READY : KELDCOM_MSTA_OFFLINE) &&
                      NTM_CURS_SELECTION_MODIFY(c, 1);
        }
    }
    NTM_CURS_DISPOSE(&c);
    if (!written) {
        sayCode(w, "Material Record Not Written", KELDBAM_LEVEL_ERROR, -1);
        fileFailed(w);
        return;
    }
    fileDone(w, true);
}

void fileDeleted(uint32_t status, uint32_t id)
{
    Work *w = byId(id);
    if (!w) return;
    // The record is touched only after the file was reported deleted. In the other order a failed
    // delete would leave a record that is gone or off-line while its file is still there.
    if (status != CP_FS_OBJ_JOB_DONE) {
        sayCode(w, "Material file delete error", KELDBAM_LEVEL_ERROR, int32_t(status));
        fileFailed(w);
        return;
    }
    say(w, "Material file deleted", KELDBAM_LEVEL_INFO);
    materialStep(w);
}

// The existence check's outcome (also for a file that could not be asked for).
void existsResult(Work *w, bool present)
{
    const bool archive = w->type == KELDBAM_CMD_ARCHIVE;
    if (!present) {
        say(w, "Material file not found", archive ? KELDBAM_LEVEL_ERROR : KELDBAM_LEVEL_WARNING);
        if (archive) fileFailed(w);
        else materialStep(w);
        return;
    }
    if (archive) {
        say(w, "Archiving material file", KELDBAM_LEVEL_INFO);
        byType(w, kToolArchive);
        return;
    }
    say(w, "Deleting Material File", KELDBAM_LEVEL_INFO);
    if (!CP_FS_OBJ_ASYNC_DELETE(&current(w).spec, 0, fileDeleted, w->id)) {
        sayCode(w, "Material file delete error", KELDBAM_LEVEL_ERROR, -1);
        fileFailed(w);
    }
}

void existsHeard(uint32_t status, uint32_t id)
{
    Work *w = byId(id);
    if (w) existsResult(w, status == CP_FS_OBJ_JOB_DONE);
}

void checkExists(Work *w)
{
    const KELDBAM_ARCH_FILE &f = current(w);
    if (specEmpty(f.spec) || !CP_FS_OBJ_ASYNC_EXISTS(&f.spec, 0, existsHeard, w->id)) defer(w, kFileMissing);
}

// After archiving with the source removed: the material's file goes, the record is flagged.
void removeMaterialFile(Work *w)
{
    CP_FS_OBJ_DELETE(&current(w).spec, 0);
    materialStep(w);
}

/* ---- file systems --------------------------------------------------------------------------- */

// The archive folder: its specification and its object address.
bool archiveFolder(Work *w, CP_FSSPEC *folder, char *url)
{
    const std::string t = dataText(w, KELDBAM_ARCHD_FOLDER);
    memset(folder, 0, sizeof *folder);
    memset(url, 0, OBJURL_SIZE);
    if (t.empty()) return false;
    if (t[0] == '[') {
        if (t.size() > OBJURL_MAX) return false;
        memcpy(url, t.data(), t.size());
        return CP_FS_OBJ_OBJURL_TO_FSPEC(url, folder, 0, 0) != 0;
    }
    return FT_PATH_TO_SPEC(t.c_str(), folder, 1) == 0 && CP_FS_OBJ_OBJURL_FROM_FSPEC(folder, url, 0) != 0;
}

// The archived copy's specification and address for a name.
bool archivedCopy(Work *w, const std::string &name, CP_FSSPEC *spec, char *url)
{
    if (name.empty() || !archiveFolder(w, spec, url)) return false;
    uint8_t n[256];
    STR_SET_TEXT(n, name, 255);
    memcpy(spec->name, n, n[0] + 1u);
    spec->path[0] = 0;
    return CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, n) != 0;
}

void copyFailed(Work *w, int32_t code)
{
    sayCode(w, "File Copy Failed", KELDBAM_LEVEL_ERROR, code);
    fileFailed(w);
}

void copyProgress(Work *w, uint64_t done, uint64_t total)
{
    // Whole percent, rounded down: 512 of 2048 bytes gives 25. A total of 0 is reported as 0
    // percent, which also avoids the division.
    const uint32_t percent = total ? uint32_t(done * 100 / total) : 0;
    _KELDBAM_SCRIPT_SEND_PROGRESS(w->run, percent, 100, fileName(w).c_str());
}

void copyHeard(uint32_t code, uint64_t a, uint64_t b, int32_t error, uint32_t id)
{
    Work *w = byId(id);
    if (!w) return;
    // In a block message a is the total and b the part already copied, hence the swapped order in
    // this call.
    if (code == CP_FS_OBJ_COPY_BLOCK) copyProgress(w, b, a);
    else if (code == CP_FS_OBJ_COPY_FAILED) copyFailed(w, error);
    else if (code == CP_FS_OBJ_COPY_DONE) copyDone(w);
}

void renderHeard(uint32_t code, void *data, uint32_t size, uintptr_t id, int32_t foreignOrder, int32_t last)
{
    Work *w = byId(id);
    if (!w) return;
    KELD_PRM_PROGRESS p;
    // A progress message that can be read just updates the display. Other messages count when they
    // carry the render job's result or are the last of the request; the rest are ignored.
    if (code == KELDPRM_MSG_PROGRESS && KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p)) {
        copyProgress(w, p.done, p.total);
    } else if (code == KELDPRM_MSG_RENDER_JOB || last) {
        // A lost request ends the copy as failed rather than leaving the file for ever.
        const int32_t result = KELDPRM_RENDER_RESULT(code, data, size, foreignOrder);
        if (result == KELDPRM_RESULT_DONE) copyDone(w);
        else copyFailed(w, result);
    }
}

void transferHeard(int32_t result, uint32_t id)
{
    Work *w = byId(id);
    if (!w) return;
    // 0 means done and -1 failed. Any other value ends nothing, and the job goes on waiting for a
    // further call.
    if (result == 0) copyDone(w);
    else if (result == -1) copyFailed(w, -1);
}

// A copy from source to destination by the transfer method.
void transfer(Work *w, const CP_FSSPEC &src, const char *srcUrl, const CP_FSSPEC &dst, const char *dstUrl)
{
    const uint32_t method = setupWord(w->setup, KELDBAM_ARCH_METHOD);
    w->step = 0;
    if (method == KELDBAM_ARCH_METHOD_RENDER) {
        auto *job = new (std::nothrow) KELD_RFU_JOB{};
        int32_t sent = 0;
        if (job) {
            job->type = KELD_RFU_T_FILE_COPY;
            // The job record starts out zeroed and at most OBJURL_MAX characters are copied, so
            // the addresses need no terminator written after them.
            memcpy(job->output, dstUrl, strnlen(dstUrl, OBJURL_MAX));
            memcpy(job->input, srcUrl, strnlen(srcUrl, OBJURL_MAX));
            sent = KELDPRM_EXECUTE_RFU_JOB(job, renderHeard, w->id);
            delete job;
        }
        if (!sent) copyFailed(w, -1);
        return;
    }
    if (method == KELDBAM_ARCH_METHOD_FTM) {
        w->transferId = KELD_FTM_TRANSFER(srcUrl, dstUrl, 0, 200, transferHeard, w->id);
        if (!w->transferId) copyFailed(w, -1);
        return;
    }
    // When the source is to go anyway, a move is tried first and saves the copy. step = 1 then
    // tells copyDone that there is no source left to delete. If the move fails, the code falls
    // through to an ordinary copy.
    if (removeSource(w) && CP_FS_OBJ_MOVE(&src, &dst, dst.name, 0)) {
        w->step = 1;
        copyDone(w);
        return;
    }
    if (!CP_FS_OBJ_COPY(&src, &dst, 0, 0, copyHeard, w->id)) copyFailed(w, -1);
}

void archiveToFs(Work *w)
{
    note(w, "to FS");
    KELDBAM_ARCH_FILE &f = current(w);
    const bool ftm = setupWord(w->setup, KELDBAM_ARCH_METHOD) == KELDBAM_ARCH_METHOD_FTM;
    CP_FSSPEC dst;
    char url[OBJURL_SIZE];
    if (!archivedCopy(w, _KELDBAM_ARCHIVE_NAME(f.materialId, f.fileName, ftm ? 0 : 1), &dst, url)) {
        copyFailed(w, -1);
        return;
    }
    transfer(w, f.spec, f.address, dst, url);
}

// The mirror image of archiveToFs: the archived copy is the source and the material's own location
// the destination. Removing the source therefore means the archived copy here, and the material
// file when archiving.
void restoreFromFs(Work *w)
{
    note(w, "from FS");
    KELDBAM_ARCH_FILE &f = current(w);
    CP_FSSPEC src;
    char url[OBJURL_SIZE];
    if (!archivedCopy(w, _KELDBAM_ARCHIVE_NAME(f.materialId, f.fileName, 1), &src, url)) {
        copyFailed(w, -1);
        return;
    }
    transfer(w, src, url, f.spec, f.address);
}

void archivedDeleted(uint32_t status, uint32_t id)
{
    Work *w = byId(id);
    if (!w) return;
    if (status != CP_FS_OBJ_JOB_DONE) {
        note(w, "Archived File Not Deleted");
        fileFailed(w);
        return;
    }
    note(w, "Archived File Deleted");
    fileDone(w, true);
}

void deleteFromFs(Work *w)
{
    note(w, "from FS");
    KELDBAM_ARCH_FILE &f = current(w);
    CP_FSSPEC spec;
    char url[OBJURL_SIZE];
    if (!archivedCopy(w, _KELDBAM_ARCHIVE_NAME(f.materialId, f.fileName, 1), &spec, url) ||
        !CP_FS_OBJ_ASYNC_DELETE(&spec, 0, archivedDeleted, w->id)) {
        note(w, "Archived File Not Deleted");
        fileFailed(w);
    }
}

// Common end of the file system transfers. An archive that keeps its source is finished, and the
// material's record stays as it was. In the other cases the source is removed if so set up, unless
// a move already took it, and materialStep then flags the record.
void copyDone(Work *w)
{
    note(w, "File Copy Done");
    if (w->type == KELDBAM_CMD_ARCHIVE) {
        if (!removeSource(w)) {
            fileDone(w, true);
            return;
        }
        if (!w->step) CP_FS_OBJ_DELETE(&current(w).spec, 0);
        materialStep(w);
        return;
    }
    if (removeSource(w) && !w->step) {
        KELDBAM_ARCH_FILE &f = current(w);
        CP_FSSPEC spec;
        char url[OBJURL_SIZE];
        if (archivedCopy(w, _KELDBAM_ARCHIVE_NAME(f.materialId, f.fileName, 1), &spec, url)) CP_FS_OBJ_DELETE(&spec, 0);
    }
    materialStep(w);
}

/* ---- shell scripts -------------------------------------------------------------------------- */

void shellDone(CP_ASYNC_REC *, int32_t status, uint32_t, uintptr_t id);

// Runs one of the server's scripts for the current file. The archive and restore texts sit in
// fields of 100 bytes, so at most 99 characters are used; the delete script may reach to the end
// of the data.
void runScript(Work *w, uint32_t at)
{
    const KELDBAM_ARCH_FILE &f = current(w);
    const std::string script = dataText(w, at, at == KELDBAM_ARCHD_DELETE_SCRIPT ? 0 : 100);
    // The material's details travel in environment variables and are not pasted into the script
    // text, so a quote or a blank in a file name does not change how the shell parses the script.
    const std::string env[] = {
        "KELDARCH_PATH=" + pathOf(f.spec),
        "KELDARCH_MATE_NAME=" + text(f.fileName),
        "KELDARCH_MATE_ID=0x" + hex8(f.materialId),
        "KELDARCH_CONT_NAME=" + text(f.containerName),
        "KELDARCH_CONT_ID=0x" + hex8(f.containerId),
    };
    // These pointers refer to the strings in env and script, which must stay alive and unchanged
    // until the start call has returned.
    const char *envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(), env[4].c_str(), nullptr};
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    if (!CP_ASYNC_NEW_SHELL_ARGV_ENV(argv, envp, shellDone, w->id)) {
        sayCode(w, "Shell Script Failed", KELDBAM_LEVEL_ERROR, -1);
        fileFailed(w);
    }
}

void shellDone(CP_ASYNC_REC *, int32_t status, uint32_t, uintptr_t id)
{
    Work *w = byId(id);
    if (!w) return;
    w->shellStatus = status;
    if (status != 0) {
        sayCode(w, "Shell Script Failed", KELDBAM_LEVEL_ERROR, status);
        fileFailed(w);
        return;
    }
    say(w, "Shell Script Done", KELDBAM_LEVEL_INFO);
    // A restore that removes the archived copy passes here twice. The first time step is 0, so it
    // is set to 1 and the delete script is started; when that one ends, step is 1 and the record
    // is flagged. Without step the delete script would be started over and over.
    if (w->type == KELDBAM_CMD_RESTORE) {
        if (removeSource(w) && !w->step) {
            w->step = 1;
            runScript(w, KELDBAM_ARCHD_DELETE_SCRIPT);
            return;
        }
        materialStep(w);
    } else if (w->type == KELDBAM_CMD_DELETE_ARCHIVED) {
        materialStep(w);
    } else if (removeSource(w)) {
        removeMaterialFile(w);
    } else {
        fileDone(w, true);
    }
}

/* ---- the backup product --------------------------------------------------------------------- */

bool printable(const std::string &s)
{
    return std::none_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// The single-quoted form of an argument for the far end's shell.
std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The tool's program vector; empty when a piece is refused.
std::vector<std::string> tinaCommand(Work *w, Tool tool)
{
    const KELDBAM_ARCH_FILE &f = current(w);
    const bool ssh = w->data.size() > KELDBAM_ARCHD_TINA_SSH && w->data[KELDBAM_ARCHD_TINA_SSH];
    const std::string host = dataText(w, KELDBAM_ARCHD_TINA_HOST, 64), user = dataText(w, KELDBAM_ARCHD_TINA_USER, 32);
    const std::string catalog = dataText(w, KELDBAM_ARCHD_TINA_CATALOG, 32),
                      home = dataText(w, KELDBAM_ARCHD_TINA_HOME, 100);
    const std::string folder = w->data[KELDBAM_ARCHD_TINA_USE_FOLDER] ? dataText(w, KELDBAM_ARCHD_TINA_FOLDER, 64)
                                                                       : text(f.containerName);
    std::string path;
    // The folder inside the archive is either the server's fixed path, given a leading slash if it
    // lacks one, or the clip's id in hex: clip 42 is kept under "/0000002A". Restore and delete
    // build the same path again and add the file name.
    if (w->data[KELDBAM_ARCHD_TINA_USE_PATH]) {
        path = dataText(w, KELDBAM_ARCHD_TINA_PATH, 64);
        if (path.empty() || path[0] != '/') path = "/" + path;
    } else {
        path = "/" + hex8(w->run->objects[w->clip]);
    }
    const char *tools[] = {"tina_archive", "tina_restore", "tina_del"};
    std::vector<std::string> pieces = {tools[tool]};
    if (!catalog.empty()) pieces.insert(pieces.end(), {"-catalog", catalog});
    const std::string name = text(f.spec.name);
    if (tool == kToolArchive)
        pieces.insert(pieces.end(), {"-folder_dest", folder, "-create_archive", "-archive_dest", path, "-path_src",
                                     pathOf(f.spec)});
    else if (tool == kToolRestore)
        pieces.insert(pieces.end(), {"-mode", "replace", "-folder", folder, "-path_folder", path + "/" + name,
                                     "-path_dest", folderPathOf(f.spec)});
    else
        pieces.insert(pieces.end(), {"-folder", folder, "-r", "-path_folder", path + "/" + name});
    // The host is passed as an option only for a local archive or restore. With ssh it is the
    // machine to log in to.
    if (!ssh && tool != kToolDelete && !host.empty()) pieces.insert(pieces.end(), {"-host", host});
    std::string script = home;
    if (script.empty() || script.back() != '/') script += '/';
    script += ".tina.sh";
    for (const std::string &p : pieces)
        if (!printable(p)) return {};
    if (!printable(script)) return {};
    if (!ssh) {
        // "tina" becomes $0 and the script's path $1. The shell reads that script into its own
        // environment, shifts it away and replaces itself by the tool, so the tool sees the
        // script's variables and its exit status is the one reported. The arguments stay separate
        // words and need no quoting.
        std::vector<std::string> argv = {"/bin/sh", "-c", ". \"$1\"; shift; exec \"$@\"", "tina", script};
        argv.insert(argv.end(), pieces.begin(), pieces.end());
        return argv;
    }
    // ssh would take a host or user that begins with '-' for an option, so such a value is
    // refused. A user may be left empty, a host may not.
    if (host.empty() || host[0] == '-' || (!user.empty() && user[0] == '-') || !printable(host) || !printable(user))
        return {};
    // ssh hands the far shell one single line, so every argument is quoted here. The tool's name
    // is one of the three fixed words above and needs no quotes.
    std::string remote = ". " + quoted(script) + "; " + pieces[0];
    for (size_t i = 1; i < pieces.size(); i++) remote += " " + quoted(pieces[i]);
    // BatchMode makes ssh fail instead of asking for a password, which nobody could type in for a
    // background job.
    std::vector<std::string> argv = {"ssh", "-o", "BatchMode=yes"};
    if (!user.empty()) argv.insert(argv.end(), {"-l", user});
    argv.insert(argv.end(), {"--", host, remote});
    return argv;
}

void tinaDone(CP_ASYNC_REC *, int32_t status, uint32_t, uintptr_t id);

// Starts the tool and lists the run, so that log lines of the backup product can be matched to it.
// A restore that removes its source comes here twice for one file.
void runTina(Work *w, Tool tool)
{
    static const char *const starts[] = {"Starting Tina archive transfer", "Starting Tina restore transfer",
                                         "Starting Tina delete operaton"};
    const std::vector<std::string> argv = tinaCommand(w, tool);
    if (argv.empty()) {
        sayCode(w, "Tina Transfer Failed", KELDBAM_LEVEL_ERROR, -1);
        // Needed although nothing was started in this call: the delete after a restore may be
        // refused while the run is still listed from the restore.
        unlist(w->run);
        fileFailed(w);
        return;
    }
    say(w, starts[tool], KELDBAM_LEVEL_INFO);
    std::string line;
    for (const std::string &a : argv) line += (line.empty() ? "" : " ") + a;
    logLine(tool == kToolArchive ? "To Tina" : "From Tina", line.substr(0, kLogMax), 0);
    // A run that is already listed keeps its entry together with the job number it was given.
    if (std::none_of(gKELDBAM_ARCHJOBS.begin(), gKELDBAM_ARCHJOBS.end(),
                     [w](const KELDBAM_ARCH_JOB &j) { return j.run == w->run; }))
        gKELDBAM_ARCHJOBS.push_back({w->run, 0});
    std::vector<const char *> v;
    for (const std::string &a : argv) v.push_back(a.c_str());
    v.push_back(nullptr);
    // A tool that could not be started is treated as one that ended with status -1, so that it
    // takes the same way through the delay and the failure handling as a tool that ran.
    if (!CP_ASYNC_NEW_SHELL_ARGV(v.data(), tinaDone, w->id)) tinaDone(nullptr, -1, 0, w->id);
}

// Runs after tinaDone's delay and acts on the stored exit status. The run is unlisted before the
// job moves on, except when a restore goes on to delete the archived copy: the tool is then
// started again and the entry is still needed.
int32_t tinaSettled(int32_t result, uintptr_t id)
{
    Work *w = byId(id);
    if (!w) return 0;
    // The timer has fired or was aborted. Cleared before anything below can end the job, as drop
    // would otherwise abort a timer that no longer exists.
    w->timer = nullptr;
    if (result) return 0;   // aborted
    if (w->shellStatus != 0) {
        sayCode(w, "Tina Transfer Failed", KELDBAM_LEVEL_ERROR, w->shellStatus);
        unlist(w->run);
        fileFailed(w);
        return 0;
    }
    say(w, "Tina Transfer Done", KELDBAM_LEVEL_INFO);
    if (w->type == KELDBAM_CMD_RESTORE && removeSource(w) && !w->step) {
        w->step = 1;
        runTina(w, kToolDelete);
        return 0;
    }
    unlist(w->run);
    if (w->type == KELDBAM_CMD_ARCHIVE && !removeSource(w)) fileDone(w, true);
    else if (w->type == KELDBAM_CMD_ARCHIVE) removeMaterialFile(w);
    else materialStep(w);
    return 0;
}

void tinaDone(CP_ASYNC_REC *, int32_t status, uint32_t, uintptr_t id)
{
    Work *w = byId(id);
    if (!w) return;
    w->shellStatus = status;
    CPT due;
    CPT_GET(&due);
    CPT_ADD_SECONDS(&due, status ? kFailedDelaySeconds : kDoneDelaySeconds);
    // Without a timer the delay is skipped and the outcome is settled at once, so the job still
    // comes to an end.
    if (!CP_ASYNC_NEW_TIMER(&w->timer, 0, &due, tinaSettled, w->id)) {
        w->timer = nullptr;
        tinaSettled(0, w->id);
    }
}

/* ---- by archive type ------------------------------------------------------------------------ */

void unsupported(Work *w)
{
    sayCode(w, "Unsupported archive type", KELDBAM_LEVEL_ERROR, int32_t(archiveType(w)));
    fileFailed(w);
}

// The archive, restore or delete of the current file on the server.
void byType(Work *w, Tool tool)
{
    // Both tables are indexed by Tool, so their entries have to stay in the order archive,
    // restore, delete.
    static const uint32_t scripts[] = {KELDBAM_ARCHD_ARCHIVE_SCRIPT, KELDBAM_ARCHD_RESTORE_SCRIPT,
                                       KELDBAM_ARCHD_DELETE_SCRIPT};
    static void (*const fileSystem[])(Work *) = {archiveToFs, restoreFromFs, deleteFromFs};
    if (tool == kToolRestore) w->step = 0;
    switch (archiveType(w)) {
    case KELDBAM_ARCHIVE_FS: fileSystem[tool](w); break;
    case KELDBAM_ARCHIVE_TINA: runTina(w, tool); break;
    case KELDBAM_ARCHIVE_SHELL: runScript(w, scripts[tool]); break;
    default: unsupported(w); break;
    }
}

// The server's NAME and DATA; false when there is no such row.
bool readServer(Work *w)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_EVM_BASE_ID, kServ, KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_EVENT),
                                     w->serverId, kCursorFlags);
    const bool found = c && w->serverId && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (found) {
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(c, 0, kName, 0, name, 64);
        STR_COPY_MAX(w->serverName, name, 63);
        // Filled with zeros before the read. A DATA field shorter than kServDataSize then leaves
        // texts empty and flags unset in the part that was not written.
        w->data.assign(kServDataSize, 0);
        NTM_CURS_FIELD_GET(c, 0, kData, 0, w->data.data(), kServDataSize);
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return found;
}

}  // namespace

/* ---- entry points --------------------------------------------------------------------------- */

int32_t KELDBAM_ARCHIVE_IS_JOB(uint32_t type, const std::vector<uint8_t> &setup)
{
    switch (type) {
    case KELDBAM_CMD_ARCHIVE:
    case KELDBAM_CMD_RESTORE:
    case KELDBAM_CMD_FLUSH:
    case KELDBAM_CMD_DELETE_ARCHIVED: return 1;
    // A cleanup counts as an archive job only if its setup carries the mark; the other four types
    // need no mark.
    case KELDBAM_CMD_CLEANUP: return setupWord(setup, KELDBAM_ARCH_MARK) == KELDBAM_ARCH_MARK_VALUE;
    default: return 0;
    }
}

// Returns 1 when the job was taken; the result then reaches the executor later, through finish.
// Returns 0 when it was not, in which case no record is left behind and the executor is not
// called.
int32_t KELDBAM_ARCHIVE_SCRIPTCMD(KELDBAM_SCRIPT_RUNTIME *run)
{
    if (!run || run->objects.empty() || !KELDBAM_ARCHIVE_IS_JOB(run->type, run->setup)) return 0;
    auto *w = new (std::nothrow) Work{};
    if (!w) return 0;
    w->id = ++sSerial;
    w->runtimeId = run->runtimeId;
    w->run = run;
    w->type = run->type;
    w->setup = run->setup;
    w->setup.resize(std::max<size_t>(w->setup.size(), KELDBAM_COMMAND_SETUP_SIZE), 0);
    sWorks.push_back(w);
    // Cleanup works without a server: serverId stays 0 and data empty.
    if (w->type != KELDBAM_CMD_CLEANUP) {
        w->serverId = setupWord(w->setup, KELDBAM_ARCH_SERVER);
        if (!readServer(w)) {
            std::string failure;
            // Because failure is passed, the message is logged but not sent to the run; the
            // deferred callback delivers the same text with the result.
            _KELDBAM_ARCHIVE_MESSAGE(run, "Server not found", KELDBAM_LEVEL_ERROR, {}, 0, &failure);
            // The executor hears it once this call has returned.
            if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, w->id, 0, 0, 0, [](uintptr_t id, uintptr_t, uintptr_t, uintptr_t) {
                    if (Work *x = byId(id)) finish(x, KELDBAM_CMD_FAILED, "Server not found");
                })) {
                drop(w);
                return 0;
            }
            return 1;
        }
    }
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, w->id, kFirstClip, 0, 0, deferredStep)) {
        drop(w);
        return 0;
    }
    return 1;
}

// Logs each message, then either hands the full text back in failure or sends it to the run, not
// both. A caller that ends the job passes failure and gives the text to finish, so it is not
// reported twice. With info the text reads like "Material file failed: a.mov".
void _KELDBAM_ARCHIVE_MESSAGE(KELDBAM_SCRIPT_RUNTIME *run, const std::string &what, uint32_t level,
                              const std::string &info, int32_t code, std::string *failure)
{
    logLine(what, info, code);
    const std::string full = info.empty() ? what : what + ": " + info;
    if (failure) *failure = full;
    else _KELDBAM_SCRIPT_SEND_INFO(run, KELDBAM_REPORT_MESSAGE, level, full.c_str(), 0);
}

// Decides from its arguments alone whether a material is taken. The type's own rules come first,
// then the filters shared by all types: flags, containers and flavours, each of which can still
// refuse it.
int32_t _KELDBAM_ARCHIVE_SELECTS(uint32_t type, const std::vector<uint8_t> &setup, uint32_t kind, uint32_t flags,
                                 uint32_t status, uint32_t containerId, uint32_t flavour)
{
    // Looked at for cleanup and delete only. The other types demand one exact status, so the
    // option would change nothing for them in a useful way.
    const bool skipOffline = setupFlag(setup, KELDBAM_ARCH_SKIP_OFFLINE) && status == KELDCOM_MSTA_OFFLINE;
    switch (type) {
    case KELDBAM_CMD_CLEANUP:
        if ((kind == KELD_MATERIAL_KIND_FILE && !setupFlag(setup, KELDBAM_ARCH_CLEAN_FILES)) ||
            (kind == KELD_MATERIAL_KIND_STORAGE && !setupFlag(setup, KELDBAM_ARCH_CLEAN_STORAGE)) || skipOffline)
            return 0;
        break;
    case KELDBAM_CMD_DELETE_ARCHIVED:
        if (skipOffline || kind != KELD_MATERIAL_KIND_FILE || (flags & KELDBAM_ARCH_MF_EXCLUDED)) return 0;
        break;
    case KELDBAM_CMD_ARCHIVE:
    case KELDBAM_CMD_FLUSH:
    case KELDBAM_CMD_RESTORE: {
        // Restore takes materials that are off-line, archive and flush those that are ready. These
        // are the states materialStep leaves behind, so a flushed material is picked by a later
        // restore and not by a second flush.
        const uint32_t wanted = type == KELDBAM_CMD_RESTORE ? KELDCOM_MSTA_OFFLINE : KELDCOM_MSTA_READY;
        if (kind != KELD_MATERIAL_KIND_FILE || status != wanted || (flags & KELDBAM_ARCH_MF_EXCLUDED)) return 0;
        break;
    }
    default:
        return 0;
    }
    if (flags & KELDBAM_ARCH_MF_LEFT_OUT) return 0;
    if (setupFlag(setup, KELDBAM_ARCH_SKIP_FLAGGED) && (flags & KELDBAM_ARCH_MF_MARKED)) return 0;
    // Unless all containers are chosen, the material's container must be listed; an empty list
    // thus selects nothing. The flavour test below works the same way, and both must pass.
    if (!setupFlag(setup, KELDBAM_ARCH_ALL_CONTAINERS) &&
        !listed(setup, KELDBAM_ARCH_CONTAINER_COUNT, KELDBAM_ARCH_CONTAINERS, containerId))
        return 0;
    if (!setupFlag(setup, KELDBAM_ARCH_ALL_FLAVOURS) &&
        !listed(setup, KELDBAM_ARCH_FLAVOUR_COUNT, KELDBAM_ARCH_FLAVOURS, flavour))
        return 0;
    return 1;
}

// Restore and delete compute the archived name again from id and file name, so a change here would
// make existing copies unreachable. With id 0x1A2B, "a.mov" becomes "00001A2B-a.mov". The id
// stands in front and so survives shortening, which keeps two long names with the same beginning
// apart.
std::string _KELDBAM_ARCHIVE_NAME(uint32_t materialId, const uint8_t *fileName, int32_t withId)
{
    if (!fileName || !oneComponent(fileName)) return {};
    std::string name = (withId ? hex8(materialId) + "-" : std::string()) + text(fileName);
    if (name.size() <= KELDBAM_ARCH_NAME_MAX) return name;
    uint8_t ext[64] = {};
    FT_GET_FILENAME_EXTENSION(fileName, ext);
    const std::string e = text(ext);
    if (e.empty() || e.size() + 1 >= KELDBAM_ARCH_NAME_MAX) return name.substr(0, KELDBAM_ARCH_NAME_MAX);
    // Space for the extension and its dot is taken from the end of the name: "mov" leaves
    // KELDBAM_ARCH_NAME_MAX - 4 characters before ".mov". An extension that would leave no room
    // for a name is dropped above, and the name is simply cut.
    const size_t keep = KELDBAM_ARCH_NAME_MAX - e.size() - 1;
    return name.substr(0, keep) + "." + e;
}

// Takes one log line of a server and passes it to the runs listed in gKELDBAM_ARCHJOBS. An
// announcement ties a job number to a run that has none yet; later lines with that number then
// reach this run. Lines that fit no listed job of the server go to the log only.
void KELDBAM_ARCHIVE_JOB_MESSAGE(uint32_t server, const uint8_t *line)
{
    if (!line) return;
    const std::string l = text(line);
    const auto ofServer = [server](const KELDBAM_ARCH_JOB &j) {
        for (const Work *w : sWorks)
            if (w->run == j.run && w->serverId == server) return true;
        return false;
    };
    // Passes over a job whose run has gone but does not drop it, so sWorks stays unchanged while
    // messages are being sent.
    const auto workOf = [](const KELDBAM_SCRIPT_RUNTIME *run) -> Work * {
        for (Work *w : sWorks)
            if (w->run == run && runAlive(w)) return w;
        return nullptr;
    };
    const auto first = std::find_if(gKELDBAM_ARCHJOBS.begin(), gKELDBAM_ARCHJOBS.end(), ofServer);
    const std::string serverHex = hex8(server);
    if (first == gKELDBAM_ARCHJOBS.end()) {
        const std::string head = "Server Message: ";
        // The 7 is the length of the "[ARCH] " that logLine puts in front. With the 16 characters
        // of head, 255 - 7 - 16 = 232 characters of the line remain.
        logLine(head + l.substr(0, kLogMax - 7 - head.size()), serverHex, 0);
        return;
    }
    // The list may change while messages go out: each send works on a copy.
    const std::vector<KELDBAM_ARCH_JOB> jobs = gKELDBAM_ARCHJOBS;
    const auto sendTo = [&](const KELDBAM_ARCH_JOB &j, const std::string &what, uint32_t level) {
        if (Work *w = workOf(j.run)) say(w, what, level);
    };
    Work *owner = workOf(first->run);
    if (!owner) return;
    if (archiveType(owner) != KELDBAM_ARCHIVE_TINA) {
        for (const KELDBAM_ARCH_JOB &j : jobs) sendTo(j, l, KELDBAM_LEVEL_INFO);
        return;
    }
    // job id, tab, status, tab, text
    const size_t tab1 = l.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : l.find('\t', tab1 + 1);
    // At most 9 digits, so the largest value, 999999999, fits into 32 bits and std::stoul cannot
    // throw on a checked field.
    const auto digits = [](const std::string &s) {
        return !s.empty() && s.size() <= 9 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (tab2 == std::string::npos || !digits(l.substr(0, tab1)) || !digits(l.substr(tab1 + 1, tab2 - tab1 - 1))) {
        const std::string head = "Log Parse Error: ";
        logLine(head + l.substr(0, kLogMax - 7 - head.size()), serverHex, -1);
        return;
    }
    const uint32_t jobId = uint32_t(std::stoul(l.substr(0, tab1)));
    const uint32_t status = uint32_t(std::stoul(l.substr(tab1 + 1, tab2 - tab1 - 1)));
    const std::string what = l.substr(tab2 + 1);
    const uint32_t level = status == 2 ? KELDBAM_LEVEL_ERROR : status == 3 ? KELDBAM_LEVEL_WARNING : KELDBAM_LEVEL_INFO;
    const bool announcement = status == 4 && what.rfind(kAnnouncement, 0) == 0;
    // Handled before any comparison of ids, because 0 in the list stands for a run without a
    // number and would match such entries by accident.
    if (jobId == 0) {
        for (const KELDBAM_ARCH_JOB &j : jobs) sendTo(j, what, level);
        return;
    }
    if (!announcement) {
        for (const KELDBAM_ARCH_JOB &j : jobs)
            if (j.jobId == jobId) sendTo(j, what, level);
        return;
    }
    // A number that is already taken is not given out again; otherwise later lines for it would go
    // to two runs.
    for (const KELDBAM_ARCH_JOB &j : gKELDBAM_ARCHJOBS) {
        if (j.jobId != jobId) continue;
        const Work *w = workOf(j.run);
        logLine("Job ID exists", w ? text(w->serverName) : std::string(), -1);
        return;
    }
    // The oldest entry of this server without a number gets it. The loop goes over the list itself
    // and not over jobs, since the number has to be stored in the real entry.
    for (KELDBAM_ARCH_JOB &j : gKELDBAM_ARCHJOBS) {
        if (j.jobId || !ofServer(j)) continue;
        j.jobId = jobId;
        // Sending may change the list and invalidate j, so the entry is copied first and the
        // function returns without going on with the loop.
        const KELDBAM_ARCH_JOB copy = j;
        sendTo(copy, what, level);
        return;
    }
    logLine("No new job found", {}, -1);
}

uint32_t _KELDBAM_ARCHIVE_COUNT(void) { return uint32_t(sWorks.size()); }

// Frees all jobs without reporting a result to the executor. Callbacks still on their way find no
// record for their serial and do nothing.
void _KELDBAM_ARCHIVE_RESET(void)
{
    while (!sWorks.empty()) drop(sWorks.back());
    gKELDBAM_ARCHJOBS.clear();
}
