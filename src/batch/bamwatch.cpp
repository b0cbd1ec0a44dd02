/*
 * bamwatch.cpp -- the outside archive system's web form and the watched
 * folder commands (bamwatch.h).
 */
#include "batch/bamwatch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

#include "app/acmlink.h"
#include "app/clmsess.h"
#include "app/matspec.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "batch/bamcmds.h"
#include "batch/bamexec.h"
#include "comm/http.h"
#include "content/clipres.h"
#include "content/comreq.h"
#include "content/container.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/tools.h"

// Runs four archive and restore commands over a script run's clips, one sending web requests and
// three working on files in folder containers. The web form command is a chain kept in sDatiq: a
// request goes out for one clip, its answer moves the index on, and the last one completes the
// run. The move to the archive folder is done entirely within its start function. A restore leaves
// a file in the restore folder and a timer in sWatches that waits for the material to reappear,
// after the command itself has reported done. The customer archive asks for each clip's
// description and writes a text file when the value arrives. Late callbacks carry a serial or id
// instead of a pointer, so one whose entry has gone finds nothing and does no work.
KELDBAM_WATCH_UI gKELDBAM_WATCH_UI;

namespace {

constexpr uint32_t kArchiveDate = CP_FOURCC("ARDA"), kStamp = CP_FOURCC("CPTT"), kDesc = CP_FOURCC("DESC");
// A material with any of these bits is passed over by the web form command: flags 9 give 9 & 25 =
// 9 and are skipped, flags 2 give 0 and are kept.
constexpr uint32_t kSkipped = 16 | 8 | 1;
constexpr uint32_t kPathForm = 2;
const char kInit[] = "Failed to initialize Command";
const char kArchiveFolder[] = "Archive These", kRestoreFolder[] = "Restore These";
const char kMoved[] = "Material Moved to Archive Folder";

std::string text(const uint8_t *p) { return STR_TEXT(p); }
// Setup numbers are big-endian whatever the host, so bytes 00 00 01 2C read as 300.
uint32_t u32(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at) { return CORE_GET_BE32(&run->setup[at]); }
std::string pText(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t at, uint32_t max)
{
    // The byte at the offset is the length and the characters follow it. The cap keeps the read
    // inside the field: a length byte of 200 with max 63 yields 63 characters.
    return std::string(reinterpret_cast<const char *>(&run->setup[at + 1]), std::min<uint32_t>(run->setup[at], max));
}

// A clip's materials, every row whatever its status.
struct Materials : KELDBAM_CLIP_MATERIALS {
    bool read(uint32_t clip) { return KELDBAM_CLIP_MATERIALS::read(clip, KELDCOM_COMPONENT_ALL); }
};

// Whether a material's file name is one component of its folder.
bool oneComponent(const uint8_t *name)
{
    const std::string n = STR_TEXT(name);
    // The two-character string is built with an explicit length so that the zero byte is searched
    // for as well as the slash. From a plain literal the search would stop before it.
    return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The material's container (a folder) and, when asked, its child folder.
bool containerFolder(const KELD_MATERIAL_SPEC &m, KELDCOM_CONTAINER_INFO *info, const char *child, CP_FSSPEC *out)
{
    // Fails for an unresolved container and for one that is not a folder, so callers may use
    // info->folder as a directory once this returns true.
    if (!KELDCOM_RESOLVE_CONTAINER(0, m.containerId, info) || info->kind != KELDCOM_CONTAINER_KIND_FOLDER)
        return false;
    // Without a child name, out is never touched and may be null, as customerDescription passes
    // it.
    if (!child) return true;
    uint8_t n[64];
    STR_C2P(child, n);
    return CP_FS_OBJ_GET_CHILD(&info->folder, out, n, 0) != 0;
}

// The clip's flags with bits added, saved.
bool addClipFlags(uint32_t clip, uint32_t bits)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, clip, 0, 0, 0);
    if (!o) return false;
    uint8_t field[256] = {};
    uint32_t flags = 0;
    if (KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, field)) memcpy(&flags, field, 4);
    // The new bits are merged into those read above, so flags 4 with bits 2 are saved as 6. The
    // object is released whether or not the save succeeds.
    const bool ok = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, flags | bits, nullptr) &&
                    KELD_COM_OBJ_SAVE(o);
    KELD_COM_OBJ_KILL(&o);
    return ok;
}

bool setMaterialStatus(uint32_t material, uint32_t status)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_MATERIAL, material, 0, 0, 0);
    if (!o) return false;
    const bool ok = KELD_COM_OBJ_SET_MATERIAL_PROPERTY(o, KELD_COM_MAT_MSTA, status, nullptr) && KELD_COM_OBJ_SAVE(o);
    KELD_COM_OBJ_KILL(&o);
    return ok;
}

// Stamps the current time on the object as its archive date. Callers do this only after the file
// has been moved or written, so a failed attempt leaves the date alone.
void dateClip(uint32_t clip, uint32_t kind)
{
    CPT now;
    CPT_GET(&now);
    KELD_COM_PROP_SET_EXT(clip, kind, &now, sizeof now, kArchiveDate, nullptr, 0, nullptr, 0, 0, kStamp);
}

/* ---- the outside archive system (3) ----------------------------------------------------------- */

struct Datiq {
    // The run is held by id and looked up again at each step, because it can end while a request
    // is still out.
    uint32_t runtimeId;
    uint32_t index;       // the clip in hand
    uint32_t request;     // its HTTP request, 0 none
};
std::map<uint32_t, Datiq> sDatiq;   // by serial
uint32_t sDatiqSerial;

// Declared ahead because the two functions drive each other: datiqNext sends a request that
// datiqAnswered receives, and datiqAnswered calls datiqNext for the following clip.
void datiqNext(uint32_t serial);

// Ends the command once: a null reason means success, any other text is the failure.
void datiqEnd(uint32_t serial, const char *reason)
{
    const auto it = sDatiq.find(serial);
    if (it == sDatiq.end()) return;
    const uint32_t id = it->second.runtimeId;
    // The entry goes before the run is told, so anything the completion sets off finds this serial
    // already finished.
    sDatiq.erase(it);
    KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(id);
    if (!run) return;
    if (reason) KELDBAM_SCRIPT_FAIL(run, reason);
    else _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, KELDBAM_CMD_DONE, nullptr);
}

void datiqAnswered(int32_t result, void *data, uint32_t count, uintptr_t serial)
{
    const auto it = sDatiq.find(uint32_t(serial));
    KELDBAM_SCRIPT_RUNTIME *run = it == sDatiq.end() ? nullptr : KELDBAM_SCRIPT_RUN_BY_ID(it->second.runtimeId);
    // Partial results are dropped and the request stays in hand. If the run has ended, its entry
    // is removed here too, since nobody is left to notify.
    if (result == HTTP_PARTIAL || !run) {
        if (!run && it != sDatiq.end()) sDatiq.erase(it);
        MEM_DISPOSE_PTR(&data);
        return;
    }
    // Cleared before going on, so that a reset does not abort a request that has already been
    // answered.
    it->second.request = 0;
    HTTP_CONTENT *c = result == HTTP_DONE && data ? HTTP_CONTENT_PARSE(data, count) : nullptr;
    MEM_DISPOSE_PTR(&data);
    // A transfer that failed or could not be parsed becomes -1, which falls outside the accepted
    // range below and so ends the command like a bad status.
    const int32_t code = c ? int32_t(c->status) : -1;
    const std::string body = c && c->body ? std::string(static_cast<const char *>(c->body), c->bodySize) : "";
    HTTP_CONTENT_DISPOSE(&c);
    uint8_t t[256], detail[256];
    STR_C2P("DATIQ asp result", t);
    STR_SET_TEXT(detail, body, 255);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, detail, code);
    CP_CORE_MESSAGEC("DATIQ asp result", code, body.substr(0, 255).c_str(), "BAM SCRIPT", 0, CP_MSG_LEVEL_2);
    // Any 2xx status counts as success: 204 goes on to the next clip, while 302 and 404 fail the
    // whole command and leave the remaining clips unsent.
    if (code < 200 || code > 299) {
        datiqEnd(uint32_t(serial), "DATIQ request failed");
        return;
    }
    it->second.index++;
    datiqNext(uint32_t(serial));
}

// The request of one clip: false when it failed (reason set); *sent
// whether a request went out.
bool datiqClip(KELDBAM_SCRIPT_RUNTIME *run, uint32_t clip, uint32_t serial, uint32_t *request, const char **reason)
{
    Materials ms;
    if (!ms.read(clip)) {
        *reason = kInit;
        return false;
    }
    const std::string wanted = pText(run, KELDBAM_SETUP_DATIQ_CONTAINER, 63);
    for (const KELD_MATERIAL_SPEC *m : ms.list) {
        // The first material that passes these tests decides the clip, so at most one request goes
        // out per clip.
        if (m->materialFlags & kSkipped) continue;
        KELDCOM_CONTAINER_INFO info{};
        // An unresolved container is logged and only rules out this material; a later one may
        // still match.
        if (!KELDCOM_RESOLVE_CONTAINER(0, m->containerId, &info)) {
            KELDBAM_SCRIPT_LOG(run, "Cannot resolve container", -1);
            continue;
        }
        // Container names are compared without regard to case.
        if (strcasecmp(text(info.name).c_str(), wanted.c_str()) != 0) continue;
        char address[OBJURL_SIZE] = {};
        uint8_t path[256] = {};
        if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, m->fileName, nullptr, address) || !address[0] ||
            !CP_FS_OBJ_OBJURL_GET_PATHNAME(address, kPathForm, path, 1)) {
            *reason = "Cannot make the file's path";
            return false;
        }
        const std::string url = pText(run, KELDBAM_SETUP_DATIQ_FORM, 255) + "?naam=" +
                                _KELDBAM_QUERY_VALUE(pText(run, KELDBAM_SETUP_DATIQ_NAAM, 255)) +
                                "&file=" + _KELDBAM_QUERY_VALUE(text(path));
        // Logged before the length check, so that an overlong request still shows its first 255
        // characters in the log.
        KELDBAM_SCRIPT_LOG(run, url.substr(0, 255));
        uint8_t u[256];
        // The address travels in a string with a one-byte length, so 255 characters fit and 256
        // are refused; cutting it would send a different request.
        if (url.size() > 255) {
            *reason = "DATIQ request too long";
            return false;
        }
        STR_SET_TEXT(u, url, 255);
        *request = HTTP_READ_URL_EX(u, datiqAnswered, serial, 0);
        if (!*request) *reason = kInit;
        return *request != 0;
    }
    // No material matched. This is not an error: *request stays 0 and datiqNext moves on to the
    // next clip.
    return true;
}

void datiqNext(uint32_t serial)
{
    // Clips that need no request are passed in this loop rather than by recursion. It stops when a
    // request is out, a clip fails or the list is done.
    for (;;) {
        const auto it = sDatiq.find(serial);
        if (it == sDatiq.end()) return;
        KELDBAM_SCRIPT_RUNTIME *run = KELDBAM_SCRIPT_RUN_BY_ID(it->second.runtimeId);
        if (!run) {
            sDatiq.erase(it);
            return;
        }
        // Also true at once for an empty object list, which therefore ends as a success.
        if (it->second.index >= run->objects.size()) {
            datiqEnd(serial, nullptr);
            return;
        }
        // Set before the clip is worked on, so that the log lines written for it belong to the
        // right object.
        run->objectIndex = uint16_t(it->second.index);
        const char *reason = nullptr;
        uint32_t request = 0;
        if (!datiqClip(run, run->objects[it->second.index], serial, &request, &reason)) {
            datiqEnd(serial, reason);
            return;
        }
        if (request) {
            // Kept so that _KELDBAM_WATCH_RESET can abort the request.
            it->second.request = request;
            return;
        }
        it->second.index++;
    }
}

/* ---- restore watches (14) --------------------------------------------------------------------- */

struct Watch {
    uint32_t id;
    uint32_t clientId;
    uint32_t clipId;
    KELD_MATERIAL_SPEC material;
    CP_FSSPEC file;
    CP_ASYNC_REC *timer;
    uint8_t clipName[64];
};
// Each watch has its own allocation because the timer call is given the address of its timer
// field; growth of the vector must not move it.
std::vector<std::unique_ptr<Watch>> sWatches;
uint32_t sWatchIds;

void freeWatch(uint32_t id)
{
    const auto it = std::find_if(sWatches.begin(), sWatches.end(), [id](const auto &w) { return w->id == id; });
    if (it == sWatches.end()) return;
    // The watch is taken out of the list but kept alive until the function returns. A nested call
    // for the same id then finds nothing, and the timer is still valid when it is aborted.
    std::unique_ptr<Watch> w = std::move(*it);
    sWatches.erase(it);
    if (gKELDBAM_WATCH_UI.close) gKELDBAM_WATCH_UI.close(id);
    if (w->timer) CP_ASYNC_ABORT(w->timer, CP_ASYNC_ABORTED);
}

// Checks at each interval whether the file is back in the container folder. A nonzero code means
// the timer did not fire normally, and nothing is done.
int32_t watchTick(int32_t code, uintptr_t id)
{
    if (code) return 0;
    const auto it = std::find_if(sWatches.begin(), sWatches.end(), [id](const auto &w) { return w->id == id; });
    if (it == sWatches.end() || !CP_FS_OBJ_EXISTS(&(*it)->file)) return 0;
    Watch &w = **it;
    addClipFlags(w.clipId, KELDBAM_CLIP_F_RESTORED);
    // The material leaves the offline status before it is synchronized with the file that has just
    // appeared.
    setMaterialStatus(w.material.materialId, KELDCOM_MSTA_MISSING);
    KELDCOM_SYNCHRONIZE_MATERIAL(w.material.materialId, 0);
    KELDACM_IMC_SYSTEM_MESSAGE(KELDBAM_SMES_RESTORED, KELD_MOD_BATCH, w.clientId, w.clipName);
    // Ends the watch so the restore is announced once. It comes last because it destroys the
    // object w refers to.
    freeWatch(w.id);
    return 0;
}

std::string resourceText(int16_t item)
{
    uint8_t s[256] = {};
    GET_IND_STRING(s, KELDBAM_EXEC_STRINGS, item);
    return text(s);
}

/* ---- customer archive (15) -------------------------------------------------------------------- */

struct Customer {
    uint32_t clipId, kind, container;
};
std::map<uint32_t, Customer> sCustomers;   // by serial
uint32_t sCustomerSerial;

// Receives the description asked for by KELDBAM_CMD_CUSTOMER_ARCHIVE_START and writes the clip's
// text file. The command does not wait for this, so a failure here cannot fail it.
void customerDescription(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t serial)
{
    const auto it = sCustomers.find(serial);
    std::string description;
    const bool useful = status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_EMPTY;
    // The text is copied out before the value is freed below. An empty description is written as
    // "n/a".
    if (useful) description = status == KELD_COM_PROP_VALUE && value ? KELDBAM_PROP_VALUE_TEXT(value) : "n/a";
    KELD_PROP_DATA_FREE(&value);
    if (it == sCustomers.end() || status == KELD_COM_PROP_DONE) return;
    // Copied because the erase destroys the entry. With the entry gone, a further call for the
    // same serial does nothing.
    const Customer c = it->second;
    sCustomers.erase(it);
    if (!useful) return;
    Materials ms;
    if (!ms.read(c.clipId)) {
        SYS_BEEP(1);
        return;
    }
    for (const KELD_MATERIAL_SPEC *m : ms.list) {
        KELDCOM_CONTAINER_INFO info{};
        if (m->containerId != c.container || !containerFolder(*m, &info, nullptr, nullptr)) continue;
        std::string name = text(m->fileName);
        // The last four characters are replaced, whatever they are: "clip01.mov" has 10, keeps 6
        // and becomes "clip01.txt". A name of four characters or fewer becomes just ".txt".
        name = name.substr(0, name.size() > 4 ? name.size() - 4 : 0) + ".txt";
        uint8_t n[256];
        STR_SET_TEXT(n, name, 63);
        // The name stays one component of the container folder.
        CP_FSSPEC spec = info.folder;
        STR_COPY_MAX(spec.name, n, 63);
        // The length is tested on the full name because n was already cut to 63 characters, and a
        // cut name could be that of another file.
        if (!oneComponent(n) || name.size() > 63) {
            CP_CORE_ERRORC("Customer archive: the description file's name is not a file name", -1, name.c_str());
            return;
        }
        addClipFlags(c.clipId, KELDBAM_CLIP_F_ARCHIVED);
        // The file holds the duration in frames, a tab and the description, so 250 frames and
        // "News" give 250, tab, News.
        const std::string body = std::to_string(CPD_TO_FRAMES(&ms.duration)) + "\t" + description;
        if (!FT_WRITE_FILE_REPLACE(&spec, body.data(), uint32_t(body.size()), CP_FOURCC("TEXT"), CP_FOURCC("ttxt"),
                                   "Customer archive"))
            return;
        dateClip(c.clipId, c.kind);
        uint8_t t[256], d[256];
        STR_C2P(kMoved, t);
        STR_SET_TEXT(d, name, 255);
        KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_BATCH, t, d, 0);
        // One file per clip: later materials in the same container are not looked at.
        return;
    }
}

}  // namespace

// Percent-encodes a value for the query part of an address, byte by byte, so "a b" becomes "a%20b"
// and a slash becomes "%2F".
std::string _KELDBAM_QUERY_VALUE(const std::string &t)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would index outside the hex table. Byte E9 gives
    // digits 14 and 9, hence "%E9".
    for (unsigned char c : t) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("-._~", c))
            out += char(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

int32_t KELDBAM_CMD_DATIQ_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *)
{
    const uint32_t serial = ++sDatiqSerial;
    // The entry must exist before datiqNext runs, since that function finds its state by serial.
    sDatiq[serial] = {run->runtimeId, 0, 0};
    datiqNext(serial);
    // Ended already (no request went out): the executor's completion has
    // been called; otherwise the last answer ends the command.
    return KELDBAM_CMD_PENDING;
}

int32_t KELDBAM_CMD_WATCH_ARCHIVE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    const uint32_t container = u32(run, KELDBAM_SETUP_WATCH_CONTAINER);
    for (uint32_t i = 0; i < run->objects.size(); i++) {
        run->objectIndex = uint16_t(i);
        const uint32_t clip = run->objects[i];
        Materials ms;
        if (!ms.read(clip)) continue;
        bool ok = true;
        for (const KELD_MATERIAL_SPEC *m : ms.list) {
            KELDCOM_CONTAINER_INFO info{};
            CP_FSSPEC archive{}, file{};
            // Materials of other containers, names that could lead out of the folder and
            // containers lacking the archive folder are passed over without failing the command.
            if (m->containerId != container || !oneComponent(m->fileName) ||
                !containerFolder(*m, &info, kArchiveFolder, &archive))
                continue;
            file = info.folder;
            STR_COPY_MAX(file.name, m->fileName, 63);
            if (!CP_FS_OBJ_MOVE(&file, &archive, nullptr, 0)) {
                // The clip and material stay as they were.
                KELDBAM_SCRIPT_LOG(run, "Failed to move Material to Archive Folder", -1);
                // The clip's other materials are still tried. The command then fails before the
                // next clip, and files already moved stay in the archive folder.
                ok = false;
                continue;
            }
            // The clip and material are marked only after the move has succeeded. The offline
            // status set here is what the restore command looks for.
            addClipFlags(clip, KELDBAM_CLIP_F_ARCHIVED);
            setMaterialStatus(m->materialId, KELDCOM_MSTA_OFFLINE);
            dateClip(clip, run->objectKind);
            const std::string name = text(m->fileName);
            KELDBAM_SCRIPT_LOG(run, kMoved, 0, &name);
        }
        if (!ok) {
            *failure += kInit;
            return KELDBAM_CMD_FAILED;
        }
    }
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_WATCH_RESTORE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    const uint32_t container = u32(run, KELDBAM_SETUP_WATCH_CONTAINER);
    for (uint32_t i = 0; i < run->objects.size(); i++) {
        run->objectIndex = uint16_t(i);
        const uint32_t clip = run->objects[i];
        Materials ms;
        if (!ms.read(clip)) {
            *failure += kInit;
            return KELDBAM_CMD_FAILED;
        }
        for (const KELD_MATERIAL_SPEC *m : ms.list) {
            KELDCOM_CONTAINER_INFO info{};
            CP_FSSPEC restore{};
            // Only file materials marked offline qualify, so a clip that was never archived, or is
            // already back, produces no request and no watch.
            if (m->containerId != container || m->status != KELDCOM_MSTA_OFFLINE ||
                m->kind != KELD_MATERIAL_KIND_FILE || !oneComponent(m->fileName) ||
                !containerFolder(*m, &info, kRestoreFolder, &restore))
                continue;
            restore.name[0] = 0;
            STR_COPY_MAX(restore.name, m->fileName, 63);
            // A file with the material's name in the restore folder is the request itself; the
            // watch waits for the real file elsewhere.
            FT_CREATE(&restore, 0, 0);
            auto w = std::unique_ptr<Watch>(new (std::nothrow) Watch{});
            if (!w) break;
            w->id = ++sWatchIds;
            w->clientId = run->clientId;
            w->clipId = clip;
            w->material = *m;
            // The watch outlives ms, so its copy of the material does not keep a reference to the
            // data block.
            w->material.dataBlock = 0;
            w->material.dataSize = 0;
            // The watched path is the container folder itself, not the restore folder, where a
            // file of that name was just created.
            w->file = info.folder;
            STR_COPY_MAX(w->file.name, m->fileName, 63);
            STR_COPY_MAX(w->clipName, ms.name, 63);
            CPD every{};
            every.seconds = KELDBAM_WATCH_SECONDS;
            if (!CP_ASYNC_NEW_INTERVAL(&w->timer, 0, &every, watchTick, w->id)) break;
            const std::string name = text(m->fileName);
            // The window is optional: with no open callback set, the watch runs without one.
            if (gKELDBAM_WATCH_UI.open)
                gKELDBAM_WATCH_UI.open(w->id, resourceText(KELDBAM_WATCH_STR_BEFORE) + " \"" + name + "\" " +
                                                  resourceText(KELDBAM_WATCH_STR_AFTER));
            sWatches.push_back(std::move(w));
            KELDBAM_SCRIPT_LOG(run, "Requested to move Material to Archive Folder from storage", 0, &name);
        }
    }
    return KELDBAM_CMD_DONE;
}

int32_t KELDBAM_CMD_CUSTOMER_ARCHIVE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *,
                                           std::string *failure)
{
    for (uint32_t i = 0; i < run->objects.size(); i++) {
        run->objectIndex = uint16_t(i);
        const uint32_t serial = ++sCustomerSerial;
        // Stored before the property is requested, so the callback finds its entry however early
        // it comes.
        sCustomers[serial] = {run->objects[i], run->objectKind, u32(run, KELDBAM_SETUP_WATCH_CONTAINER)};
        if (!KELD_COM_PROP_GET(run->objects[i], run->objectKind, kDesc, 0, 0, customerDescription, serial, 0)) {
            sCustomers.erase(serial);
            *failure += kInit;
            return KELDBAM_CMD_FAILED;
        }
    }
    // Done means that every description has been asked for, not that the text files exist.
    return KELDBAM_CMD_DONE;
}

// Counts restore watches only; web requests and pending descriptions are not included.
uint32_t _KELDBAM_WATCH_COUNT(void) { return uint32_t(sWatches.size()); }

// Drops all state in hand. Restore watches go through freeWatch, which also closes their windows
// and stops their timers.
void _KELDBAM_WATCH_RESET(void)
{
    while (!sWatches.empty()) freeWatch(sWatches.front()->id);
    for (auto &[serial, d] : sDatiq)
        if (d.request) HTTP_ABORT(d.request);
    sDatiq.clear();
    // Property requests still out are not cancelled here. Their callbacks find no entry, free the
    // value and return.
    sCustomers.clear();
}
