/*
 * container.cpp -- containers, flavours, clip kinds, the anamorphic test
 * and the hand-over to the desktop's opener (container.h).
 *
 * The asynchronous resolution is one job per call: its cursor mounts (on
 * a server, later; on the local base, inside NTM_CURS_NEW), fetches the
 * container by id, and when the fetch is done the hook hears and the job
 * and cursor go. A fetch that cannot begin while the cursor is still being
 * made ends the job after NTM_CURS_NEW returns, never inside it.
 */
#include "content/container.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/matspec.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/dirsetup.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/proc.h"
#include "core/strings.h"
#include "core/types.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

constexpr const char *kTag = "[COMCONT]";
constexpr uint32_t kContainers = KELD_COM_T_CONTAINER, kThingProps = CP_FOURCC("PLNK"),
                   kFlavours = CP_FOURCC("FLAV"), kResourceBase = CP_FOURCC("KLDR");
enum : uint32_t {
    kName = KELD_COM_F_NAME,
    kKind = CP_FOURCC("KIND"),
    kFlavour = CP_FOURCC("FLAV"),
    kFlags = CP_FOURCC("FLAG"),
    kData = CP_FOURCC("DATA"),
    kPath = CP_FOURCC("PATH"),
    kProperty = CP_FOURCC("PROP"),
    kIndex = CP_FOURCC("IDXx"),
    kMainThing = CP_FOURCC("FROM"),
};
// The property that holds a container's tape number.
constexpr uint32_t kTapeNumber = CP_FOURCC("TNUM");

// Cursor flags: raw and without echoes; waited queries may be empty; the
// asynchronous read does not wait for its mount.
constexpr uint32_t kWaited = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;                         // 3
constexpr uint32_t kQueried = kWaited | NTM_CURS_F_EMPTY_QUERY;                           // 131
constexpr uint32_t kLater = kWaited | NTM_CURS_F_MOUNT_NO_WAIT;                           // 0x20003
// Holds the flags to the numbers noted beside them: 3 | 128 is 131. A changed flag value in the
// cursor headers stops the build here.
static_assert(kQueried == 131 && kLater == 0x20003);

void report(const char *what, int32_t code, uint32_t value)
{
    char info[64];
    snprintf(info, sizeof info, "%s %u", kTag, value);
    CP_CORE_ERRORC(what, code, info);
}

CLS_CLIENT *contentConnection(void) { return KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT); }

// Row 0 of the cursor's record list into info (zeroed first).
void fillInfo(NTM_CURS *c, KELDCOM_CONTAINER_INFO *info)
{
    memset(info, 0, sizeof *info);
    info->id = NTM_CURS_RECORD_GET_ID(c, 0, 0);
    NTM_CURS_FIELD_GET(c, 0, kFlavour, 0, &info->flavor, sizeof info->flavor);
    NTM_CURS_FIELD_GET(c, 0, kKind, 0, &info->kind, sizeof info->kind);
    NTM_CURS_FIELD_GET(c, 0, kName, 0, info->name, sizeof info->name);
    NTM_CURS_FIELD_GET(c, 0, kFlags, 0, &info->flags, sizeof info->flags);
    // Other kinds keep the empty address, path and folder from the memset, and
    // KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT tests for just that.
    if (info->kind != KELDCOM_CONTAINER_KIND_FOLDER) return;
    std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    if (!NTM_CURS_FIELD_GET(c, 0, kData, 0, setup.data(), DIR_SERVER_OBJECT_SETUP_SIZE)) return;
    // Zero-terminated unless it fills the field; ours always ends in one.
    memcpy(info->url, setup.data() + DIR_SERVER_SETUP_FOLDER,
           std::min<size_t>(DIR_SERVER_SETUP_FOLDER_SIZE, sizeof info->url - 1));
    if (!info->url[0]) return;
    CP_FS_OBJ_OBJURL_GET_PATHNAME(info->url, OBJURL_STYLE_NATIVE, info->path, 0);
    CP_FS_OBJ_OBJURL_TO_FSPEC(info->url, &info->folder, 0, 0);
    // The spec stands for the folder itself, so a name the conversion left in it is dropped.
    info->folder.name[0] = 0;
}

/* ---- asynchronous resolution ---- */

struct ResolveJob {
    // NTM_CURS_FETCH_BY_ID is given the address of this field; in the job it stays valid after
    // resolveHook returns.
    uint32_t containerId;
    KELDCOM_CONTAINER_HOOK hook;
    uintptr_t refcon;
    NTM_CURS *cursor;
    bool creating;       // inside NTM_CURS_NEW: the end waits for it to return
    // Also set when the cursor was disposed of under the job. finish() then tells the hook "not
    // found" without looking at rows.
    bool ended;          // the fetch could not begin
    bool told;
};
// Owns the jobs from before their cursor is made until finish(), or a failed creation, takes them
// out.
std::vector<ResolveJob *> sJobs;

// Compares addresses without reading the job, so it can be asked about one already deleted. That
// is how a late cursor message for a finished job is turned away.
bool live(ResolveJob *j) { return std::find(sJobs.begin(), sJobs.end(), j) != sJobs.end(); }

void finish(ResolveJob *j, NTM_CURS *c)
{
    if (!live(j)) return;
    // Off the list before the cursor is disposed of: a message sent to resolveHook by the disposal
    // then finds no live job and cannot finish this one twice.
    std::erase(sJobs, j);
    KELDCOM_CONTAINER_INFO info;
    const bool found = c && !j->ended && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    // Read before the disposal below, because the row belongs to the cursor's record list.
    if (found) fillInfo(c, &info);
    if (c) NTM_CURS_DISPOSE(&c);
    j->told = true;
    // The hook gets a pointer to a local, valid during the call; it must copy what it wants to
    // keep. The job is already off the list, so the hook may start another resolution.
    j->hook(found ? 1 : 0, found ? &info : nullptr, j->refcon);
    delete j;
}

// Drives a job through its cursor's messages: the mount starts the fetch, and the end of the
// fetch, an abort or the loss of the cursor leads to finish(), which calls the caller's hook.
int32_t resolveHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *j = reinterpret_cast<ResolveJob *>(user);
    if (!live(j)) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        j->cursor = c;
        if (!NTM_CURS_FETCH_BY_ID(c, &j->containerId, 1, 0, 0)) {
            j->ended = true;
            // While NTM_CURS_NEW is still running, finish() would dispose of the cursor that call
            // is about to return. The job is just marked, and KELDCOM_RESOLVE_CONTAINER_ASYNC
            // finishes it.
            if (!j->creating) finish(j, c);
        }
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    // An abort needs no case of its own: finish() goes by the row count, so with no rows the hook
    // hears 0.
    case NTM_CURS_MSG_ABORTED:
        finish(j, c);
        break;
    case NTM_CURS_MSG_DISPOSED:
        // Gone under us (its connection closed): not found.
        if (!j->creating) {
            j->ended = true;
            // Null rather than c: the cursor is already going and must not be disposed of a second
            // time.
            finish(j, nullptr);
        }
        break;
    default:
        break;
    }
    return 0;
}

/* ---- clip kinds ---- */

struct KindOfType {
    // Four characters and the terminating zero. Shorter types are padded with blanks, as in "mp4
    // ", and case counts.
    char type[5];
    uint32_t kind;
};
constexpr KindOfType kKinds[] = {
    {"MooV", KELDCOM_CLIPKIND_MOVIE},    {"MooW", KELDCOM_CLIPKIND_MOVIE},    {"dvc!", KELDCOM_CLIPKIND_MOVIE},
    {"mp4 ", KELDCOM_CLIPKIND_MOVIE},    {"mpg ", KELDCOM_CLIPKIND_MOVIE},    {"mpv ", KELDCOM_CLIPKIND_MOVIE},
    {"mavi", KELDCOM_CLIPKIND_MOVIE},    {"AIFF", KELDCOM_CLIPKIND_SOUND},    {"MP3f", KELDCOM_CLIPKIND_SOUND},
    {"WAVE", KELDCOM_CLIPKIND_SOUND},    {"m4a ", KELDCOM_CLIPKIND_SOUND},    {"mpa ", KELDCOM_CLIPKIND_SOUND},
    {"PTXT", KELDCOM_CLIPKIND_TEXT},     {"WIRE", KELDCOM_CLIPKIND_TEXT},     {"PRMP", KELDCOM_CLIPKIND_PROMPTER},
    {".mtn", KELDCOM_CLIPKIND_GRAPHICS}, {"KGGS", KELDCOM_CLIPKIND_GRAPHICS}, {"TIFF", KELDCOM_CLIPKIND_GRAPHICS},
    {"TPIC", KELDCOM_CLIPKIND_GRAPHICS}, {".SGI", KELDCOM_CLIPKIND_PICTURE},  {"8BIM", KELDCOM_CLIPKIND_PICTURE},
    {"EPS ", KELDCOM_CLIPKIND_PICTURE},  {"JPEG", KELDCOM_CLIPKIND_PICTURE},  {"PNGf", KELDCOM_CLIPKIND_PICTURE},
    {"PICT", KELDCOM_CLIPKIND_PICTURE},  {"aGIF", KELDCOM_CLIPKIND_PICTURE},  {"qtif", KELDCOM_CLIPKIND_PICTURE},
    {"wBMP", KELDCOM_CLIPKIND_PICTURE},
};

}  // namespace

/* ---- finding ------------------------------------------------------------------------------ */

uint32_t KELDCOM_FIND_CONTAINER_BY_NUMBER(uint32_t any, const uint8_t *number)
{
    // The first argument must not be 0, but it takes no part in the search; it is otherwise just
    // printed in the report.
    if (!any || !number || !number[0]) return 0;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kThingProps, kQueried, contentConnection(), nullptr, 0);
    if (!c) {
        report("No cursor on the thing properties", -1, any);
        return 0;
    }
    // Zeroed at the full 256 bytes, the most a length byte and its 255 characters can take, so
    // nothing undefined follows a short number.
    uint8_t key[256] = {};
    memcpy(key, number, number[0] + 1u);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    uint32_t found = 0;
    // Both keys go into one query: the property must be the tape number and its index the text
    // looked for.
    if (q && NTM_QUERY_SET_KEY_VALUE(q, kProperty, NTM_KEY_EQUAL, &kTapeNumber, nullptr) &&
        NTM_QUERY_SET_KEY_VALUE(q, kIndex, NTM_KEY_EQUAL, key, nullptr)) {
        NTM_CURS_SET_QUERY(c, q);
        // The cursor has taken the query over; clearing q keeps the disposal below from freeing it
        // a second time. When a key could not be set, q is still ours and is freed there.
        q = nullptr;
        // The container is the property's thing.
        if (NTM_CURS_QUERY(c, nullptr, 1) && _NTM_CURS_EXISTS(c) && NTM_CURS_RECORD_COUNT(c, 0))
            NTM_CURS_FIELD_GET(c, 0, kMainThing, 0, &found, sizeof found);
    }
    NTM_QUERY_DISPOSE(&q);
    // The cursor may go away while the query is waited for, so its existence is asked again before
    // it is used or disposed of.
    if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    return found;
}

uint32_t KELDCOM_FIND_CONTAINER_BY_NAME(uint32_t, const uint8_t *name, uint32_t flavour)
{
    if (!name || !name[0]) return 0;
    uint8_t key[64] = {};
    // An 80-character name copies 64 bytes, the length byte and 63 characters, and the next line
    // cuts the length to 63. A longer name is thus looked up by its first 63 characters.
    memcpy(key, name, std::min<uint32_t>(name[0], sizeof key - 1) + 1u);
    key[0] = std::min<uint8_t>(key[0], sizeof key - 1);
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kContainers, contentConnection(), kName, key, kQueried);
    uint32_t found = 0;
    // Stops at the first row of the wanted flavour. With flavour 0 the first row wins, so among
    // containers of the same name the order of the list decides.
    for (uint32_t i = 0; c && !found && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t f = 0;
        NTM_CURS_FIELD_GET(c, 0, kFlavour, i, &f, sizeof f);
        if (!flavour || f == flavour) found = NTM_CURS_RECORD_GET_ID(c, 0, i);
    }
    if (c) NTM_CURS_DISPOSE(&c);
    return found;
}

/* ---- resolving ---------------------------------------------------------------------------- */

int32_t KELDCOM_RESOLVE_CONTAINER(uint32_t, uint32_t containerId, KELDCOM_CONTAINER_INFO *out)
{
    if (!out) return 0;
    // Cleared before the id is looked at, so a caller that ignores the result reads zeros and not
    // old data.
    memset(out, 0, sizeof *out);
    if (!containerId) return 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kContainers, contentConnection(), containerId,
                                     NTM_CURS_F_RAW);
    if (!c) return 0;
    // A cursor can come back without rows when the id is not there, so having one is not yet a
    // find.
    const bool found = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (found) fillInfo(c, out);
    NTM_CURS_DISPOSE(&c);
    return found ? 1 : 0;
}

int32_t KELDCOM_RESOLVE_CONTAINER_ASYNC(uint32_t containerId, KELDCOM_CONTAINER_HOOK hook, uintptr_t refcon)
{
    if (!hook) return 0;
    // creating starts as true because the mount message may arrive before NTM_CURS_NEW returns.
    auto *j = new (std::nothrow) ResolveJob{containerId, hook, refcon, nullptr, true, false, false};
    if (!j) {
        report("No memory for a container's resolution", -108, containerId);
        return 0;
    }
    // Listed before the cursor is made: resolveHook ignores jobs that are not in the list, so a
    // mount reported inside NTM_CURS_NEW would be lost and the fetch never begun.
    sJobs.push_back(j);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kContainers, kLater, contentConnection(), resolveHook,
                               reinterpret_cast<uintptr_t>(j));
    // The job is removed here without calling the hook; the caller learns of the failure from the
    // 0.
    if (!c) {
        std::erase(sJobs, j);
        delete j;
        report("No cursor on the containers", -1, containerId);
        return 0;
    }
    j->creating = false;
    // The fetch could not begin during creation. The hook hears 0 before this function returns,
    // and the function still returns 1.
    if (j->ended) finish(j, c);
    return 1;
}

// finish() takes a job out before calling its hook, so a count made inside the hook leaves that
// job out.
uint32_t _KELDCOM_CONTAINER_JOB_COUNT(void) { return uint32_t(sJobs.size()); }

int32_t KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(const KELDCOM_CONTAINER_INFO *info, const uint8_t *fileName,
                                              CP_FSSPEC *spec, char *address, uint32_t mustExist)
{
    // 1 without touching spec or address: a container that is no folder, or has no address, gives
    // no file to name. Callers must not take 1 as proof that spec was filled.
    if (!info || !info->url[0] || info->kind != KELDCOM_CONTAINER_KIND_FOLDER) return 1;
    if (!fileName) return 0;
    // The name goes in as the address's file field: one whose brackets do
    // not balance would close the field early and add fields of its own.
    char url[OBJURL_SIZE] = {};
    // strnlen keeps the read inside info->url even if it has no terminating zero; the zeroed
    // buffer supplies one.
    memcpy(url, info->url, strnlen(info->url, std::min(sizeof info->url, OBJURL_MAX)));
    if (!CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, fileName)) {
        report("A material's file name makes no object address (too long, or its brackets do not balance)", -1,
               info->id);
        return 0;
    }
    // The whole buffer is copied, so address must have room for OBJURL_SIZE bytes. It is filled
    // before the file is looked for and stays filled when that fails.
    if (address) memcpy(address, url, OBJURL_SIZE);
    // Without a spec nothing is looked up on disk, and mustExist has no effect.
    if (!spec) return 1;
    return CP_FS_OBJ_OBJURL_TO_FSPEC(url, spec, mustExist ? uint32_t(OBJURL_F_EXISTS) : 0u, 1);
}

int32_t KELDCOM_RESOLVE_MATERIAL_FILESPEC(const KELDCOM_CONTAINER_INFO *info, const uint8_t *fileName,
                                          CP_FSSPEC *spec, char *address)
{
    return KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(info, fileName, spec, address, 1);
}

int32_t KELDCOM_MATERIAL_CONTAINER(uint32_t containerId, KELD_MATERIAL_CONTAINER *out)
{
    KELDCOM_CONTAINER_INFO info;
    // On failure out keeps what it held, unlike in KELDCOM_RESOLVE_CONTAINER.
    if (!out || !KELDCOM_RESOLVE_CONTAINER(0, containerId, &info)) return 0;
    *out = {};
    // The kinds shrink to two here: whatever is not a folder becomes KELD_CONTAINER_KIND_OTHER.
    out->kind = info.kind == KELDCOM_CONTAINER_KIND_FOLDER ? uint16_t(KELD_CONTAINER_KIND_FOLDER)
                                                          : uint16_t(KELD_CONTAINER_KIND_OTHER);
    out->flavor = info.flavor;
    // The lengths are those of the fields in out, so path and url in info must be at least as
    // large.
    memcpy(out->path, info.path, sizeof out->path);
    memcpy(out->url, info.url, sizeof out->url);
    return 1;
}

/* ---- flavours ----------------------------------------------------------------------------- */

int32_t KELDCOM_RESOLVE_FLAVORTYPE(const KELDACM_CLIENT_INFO *client, uint32_t flavour, uint8_t *name, uint8_t *path,
                                   uint32_t *flavourOut, uint32_t *flags)
{
    if (!flavour) return 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kResourceBase, kFlavours, KELDACM_CLIENT_CONNECTION(client, KELDACM_CONN_RESOURCE),
                                     flavour, NTM_CURS_F_RAW);
    if (!c) return 0;
    const bool found = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (found) {
        // Each output may be null. Name and path need 256 bytes of room, and nothing is written
        // when the flavour is not found.
        if (name) NTM_CURS_FIELD_GET(c, 0, kName, 0, name, 256);
        if (path) NTM_CURS_FIELD_GET(c, 0, kPath, 0, path, 256);
        if (flavourOut) NTM_CURS_FIELD_GET(c, 0, kFlavour, 0, flavourOut, 4);
        if (flags) NTM_CURS_FIELD_GET(c, 0, kFlags, 0, flags, 4);
    }
    NTM_CURS_DISPOSE(&c);
    return found ? 1 : 0;
}

/* ---- pictures and kinds -------------------------------------------------------------------- */

int32_t KELD_COM_UTILS_IS_ANAMORPHIC(const KELD_COM_PICTURE *p)
{
    if (!p || !p->aspectNum || !p->aspectDen) return 0;
    // The size becomes signed before the crops come off, so crops larger than the picture give a
    // negative number, which the test below refuses.
    const int32_t w = int32_t(p->width) - p->cropLeft - p->cropRight;
    const int32_t h = int32_t(p->height) - p->cropTop - p->cropBottom;
    // Also keeps h from being 0 in the division below; upright pictures are never counted as
    // anamorphic.
    if (w <= 0 || h <= 0 || w < h) return 0;
    const float aspect = float(p->aspectNum) / float(p->aspectDen);
    const float frame = float(w) / float(h);
    // Wide display from a narrow frame: 720x576 shown at 16:9 has aspect 1.78 and frame 1.25,
    // giving 1. 1920x1080 at 16:9 has frame 1.78, giving 0. The limit 1.75 lies just under 16:9.
    return aspect > 1.75f && frame < 1.5f ? 1 : 0;
}

uint32_t KELD_COM_CLIPKIND_FROM_FLAVOR(uint32_t fileType)
{
    // The types are turned into codes as the search goes, so fileType must be in the byte order
    // CP_FOURCC makes.
    for (const KindOfType &k : kKinds)
        if (CP_FOURCC(k.type) == fileType) return k.kind;
    return KELDCOM_CLIPKIND_NONE;
}

/* ---- the editor ----------------------------------------------------------------------------- */

int32_t KELDCOM_TRANSFER_FILE_TO_EDITOR(uint32_t, const CP_FSSPEC *file)
{
    std::string path;
    struct stat st{};
    // The order matters: FT_SPEC_TO_PATH fills the path that stat then reads. A folder is refused
    // too, while a link to a regular file passes, as stat follows it.
    if (!file || FT_SPEC_TO_PATH(file, path) != 0 || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        CP_CORE_ERRORC("The file to open is not there", -43, kTag);
        return 0;
    }
    // Starts as failed, so a launch that never writes the flag is reported as a failure.
    uint8_t failed = 1;
    CP_PROC_LAUNCH(nullptr, file, CP_PROC_MODE_DOC, &failed, 0);
    if (failed) {
        CP_CORE_ERRORC("The file was not opened", -1, kTag);
        return 0;
    }
    return 1;
}
