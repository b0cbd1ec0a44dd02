/*
 * evmmprsrv.cpp -- the media-player server of the scheduler (kind 5): it
 * offers the clips with a thing key of this server (THID) to the players
 * of its ten slots, passes clips added or deleted on one player on to the
 * others (registering added files with the content server), and with
 * control protocol 2 answers a Hi-Tech automation's requests for a
 * station's rundown through the playout-server playlist link (HITECH_);
 * with any other protocol it keeps a raw listener that takes connections
 * and drops what they send.
 *
 * Keys: a key marked FREE is deleted (and its clip leaves the lists with
 * the deletion's echo); a key marked BOOL is cleared and its clip
 * resolved again; otherwise the clip table follows the keys and is
 * resolved from the highest clip id down, and the resolved entries go to
 * every player as command 31. Player status (master station only): the
 * flags 0x200 and 0x400 ask the player for its added or deleted clips
 * (command 20), which go to the other players as commands 33 and 32; a
 * player that comes online (flag 0x1 clear) gets the current list once.
 *
 * A request names a station by number: the station whose key (BCCH DATA)
 * is that number in decimal, and the first block of the server with a
 * schedule entry on that station, give the answer: one 152-byte entry per
 * event of the block's playlist that has a clip (entry 0 also carries the
 * playlist's name and duration). No such station, block or clip event:
 * no answer.
 *
 * The clip table (KELDEVM_MPR_CLIP, ascending clip ids) is what the
 * server publishes to its players: each entry is resolved to a material
 * and its media file, and the resolved ones become the players' clip
 * specifications.
 *
 * The link lives from the server's creation to its disposal; its hook
 * finds the server through the server's cookie.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/matspec.h"
#include "app/ms.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/fsspec.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/query.h"
#include "players/mpr.h"
#include "players/mprrec.h"
#include "players/mprstat.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "devices/hitech.h"
#include "events/evmplst.h"
#include "events/evmsched.h"
#include "players/mprspec.h"

namespace {

int32_t hitechHook(HITECH *, int32_t code, int32_t a, void **block, uintptr_t refcon)
{
    if (code != HITECH_H_PLAYLIST || !block) return 0;
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(refcon));
    if (!s) return 0;
    *block = KELDEVM_SCHED_MPR_RUNDOWN(s, a);
    return *block ? 1 : 0;
}

}  // namespace

void *KELDEVM_SCHED_MPR_ANSWER(const KELDEVM_PLST *playlist)
{
    if (!playlist) return nullptr;
    const KELDEVM_PLST_INFO *info = KELDEVM_PLST_GET_INFO(playlist);
    std::vector<const KELDEVM_PLST_EVENT *> clips;
    for (uint32_t i = 0; info && i < info->eventCount; ++i) {
        const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(playlist, i);
        if (e && e->clip) clips.push_back(e);
    }
    if (clips.empty()) return nullptr;
    auto *out = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(clips.size()) * HITECH_ENTRY_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!out) return nullptr;
    std::memcpy(out, info->name, std::min<uint32_t>(info->name[0], 63) + 1u);
    out[0] = std::min<uint8_t>(info->name[0], 63);
    std::memcpy(out + HITECH_ENTRY_DURATION, &info->duration, sizeof(CPD));
    for (size_t i = 0; i < clips.size(); ++i) {
        uint8_t *p = out + i * HITECH_ENTRY_SIZE;
        const uint8_t n = std::min<uint8_t>(clips[i]->clipName[0], 63);
        p[HITECH_ENTRY_CLIP] = n;
        std::memcpy(p + HITECH_ENTRY_CLIP + 1, clips[i]->clipName + 1, n);
        CORE_PUT_BE32(p + HITECH_ENTRY_IN, clips[i]->in);
        CORE_PUT_BE32(p + HITECH_ENTRY_OUT, clips[i]->out);
    }
    return out;
}

void *KELDEVM_SCHED_MPR_RUNDOWN(const KELDEVM_SCHED_SERVER *s, int32_t number)
{
    char key[16];
    std::snprintf(key, sizeof key, "%d", number);
    const size_t n = std::strlen(key);
    for (const KELDEVM_SCHED_STATION *st : s->stations) {
        if (st->data[0] != n || std::memcmp(st->data + 1, key, n) != 0) continue;
        for (const KELDEVM_SCHED_BLOCK *b : s->blocks)
            for (const KELDEVM_SCHED_ENTRY *e : b->entries)
                if (e->station == st) return KELDEVM_SCHED_MPR_ANSWER(b->playlist);
    }
    return nullptr;
}


void KELDEVM_SCHED_MPR_SYNC(std::vector<KELDEVM_MPR_CLIP> &table, const std::vector<uint32_t> &ids)
{
    std::vector<KELDEVM_MPR_CLIP> next;
    next.reserve(ids.size());
    size_t at = 0;
    for (uint32_t id : ids) {
        while (at < table.size() && table[at].clip < id) ++at;
        if (at < table.size() && table[at].clip == id) {
            next.push_back(table[at++]);
        } else {
            KELDEVM_MPR_CLIP e{};
            e.clip = id;
            next.push_back(e);
        }
    }
    table.swap(next);
}

int32_t KELDEVM_SCHED_MPR_PICK(const KELD_MATERIAL_SPEC *specs, uint32_t count, uint32_t container)
{
    constexpr uint32_t kRefused = 0x1 | 0x10 | 0x200;
    for (uint32_t i = 0; specs && i < count; ++i) {
        const KELD_MATERIAL_SPEC &m = specs[i];
        if ((m.status == 2 || m.status == 6) && !(m.materialFlags & kRefused) &&
            (!container || m.containerId == container))
            return int32_t(i);
    }
    return -1;
}

void KELDEVM_SCHED_MPR_FILL(KELDEVM_MPR_CLIP &entry, const KELD_MATERIAL_SPEC &material, uint32_t from,
                            uint32_t frames, const uint8_t *name, const char *folder)
{
    entry.material = material.materialId;
    entry.duration = frames;
    entry.in = SMPTE_FRAMES2TIME(from);
    entry.out = SMPTE_FRAMES2TIME(from + frames);
    std::memset(entry.name, 0, sizeof entry.name);
    entry.name[0] = std::min<uint8_t>(name[0], 63);
    std::memcpy(entry.name + 1, name + 1, entry.name[0]);
    std::memset(entry.address, 0, sizeof entry.address);
    if (!folder) return;
    std::memcpy(entry.address, folder, sizeof entry.address - 1);
    if (!CP_FS_OBJ_OBJURL_SET_VAL(entry.address, OBJURL_FILE, material.fileName))
        std::memset(entry.address, 0, sizeof entry.address);
}

void KELDEVM_SCHED_MPR_SPEC(const KELDEVM_MPR_CLIP &entry, MPR_CLIPSPEC *spec)
{
    std::memset(spec, 0, sizeof *spec);
    spec->flags = KELDEVM_MPR_SPEC_FLAGS;
    std::memcpy(spec->name, entry.name, sizeof spec->name);
    spec->material[1] = entry.clip;
    spec->timeFlags = KELDEVM_MPR_SPEC_TIMES;
    spec->inPoint = entry.in;
    spec->outPoint = entry.out;
    std::memcpy(spec->url, entry.address, sizeof spec->url);
}

/* ---- players, keys and the clip table ----------------------------------------------------- */

namespace {

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kThid = F("THID"), kThing = F("ID  "), kServ = F("SERV"), kFree = F("FREE"), kBool = F("BOOL"),
                   kKind = F("KIND"), kData = F("DATA");
constexpr uint32_t kLocalFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;   // 0x81
constexpr uint32_t kMediaContainer = 3;
constexpr uint32_t kSpecLong = 0x1000;   // a clip specification's out point is its length

uint32_t slotDevice(const KELDEVM_SCHED_SERVER *s, uint32_t slot)
{
    return _KELDEVM_SCHED_DATA_U32(s, KELDEVM_SERV_MPR_SLOTS + slot * KELDEVM_SERV_MPR_SLOT_SIZE);
}

void sendTo(uint32_t device, uint16_t command, const void *data)
{
    if (!MPR_CONTROL(device, command, 0, data, nullptr, nullptr, 0))
        _KELDEVM_SCHED_LOGC("[SCHED] MPR Server command refused", MPR_COMMAND_NAME(command), -1);
}

// The current list to one slot's player (an empty list as no block).
void sendList(KELDEVM_SCHED_SERVER *s, uint32_t slot)
{
    KELDEVM_SCHED_MPR *m = s->mpr;
    m->mask |= 1u << slot;
    sendTo(slotDevice(s, slot), MPR_CMD_EMU_CLIPS, m->specs);
}

bool setFlag(const NTM_CURS *c, uint32_t field, uint32_t i)
{
    uint8_t v = 0;
    return NTM_CURS_FIELD_IS_FILLED(c, 0, field, i) && NTM_CURS_FIELD_GET(c, 0, field, i, &v, 1) && v;
}

void resolveNext(KELDEVM_SCHED_SERVER *s);

// The container's folder address (its DATA at 632), or null when the
// container is not one of the server's media containers.
const char *folderOf(const KELDEVM_SCHED_SERVER *s, uint32_t container, char *out)
{
    const NTM_CURS *c = s->mpr->containers;
    const int32_t i = c ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, container) : -1;
    if (i < 0) return nullptr;
    uint8_t data[KELDEVM_MPR_FOLDER_AT + OBJURL_SIZE] = {0};
    NTM_CURS_FIELD_GET(c, 0, kData, uint32_t(i), data, sizeof data);
    std::memcpy(out, data + KELDEVM_MPR_FOLDER_AT, OBJURL_MAX);
    out[OBJURL_MAX] = 0;
    return out;
}

void c2mDone(KELDCOM_CLIP2MAT_RESULT *r, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s || !s->mpr) {
        KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
        return;
    }
    KELDEVM_SCHED_MPR *m = s->mpr;
    const uint32_t clip = m->resolving;
    m->resolving = 0;
    auto it = std::find_if(m->table.begin(), m->table.end(), [clip](const KELDEVM_MPR_CLIP &e) { return e.clip == clip; });
    if (r && it != m->table.end()) {
        const int32_t pick =
            KELDEVM_SCHED_MPR_PICK(r->specs, r->count, _KELDEVM_SCHED_DATA_U32(s, KELDEVM_SERV_MPR_CONTAINER));
        if (pick >= 0) {
            char folder[OBJURL_SIZE];
            const KELD_MATERIAL_SPEC &mat = r->specs[pick];
            KELDEVM_SCHED_MPR_FILL(*it, mat, r->from, CPD_TO_FRAMES(&r->duration), r->name,
                                   folderOf(s, mat.containerId, folder));
        }
    }
    KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
    resolveNext(s);
}

bool resolve(KELDEVM_SCHED_SERVER *s, uint32_t clip)
{
    s->mpr->resolving = clip;
    if (KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, clip, nullptr, 0, c2mDone, s->cookie)) return true;
    s->mpr->resolving = 0;
    return false;
}

// The resolved entries as the players' clip list, sent to every player.
void listReady(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_MPR *m = s->mpr;
    _KELDEVM_SCHED_LOG("[SCHED] MPR Server Clip List Ready", s->name, int32_t(m->table.size()));
    std::vector<MPR_CLIPSPEC> specs;
    for (const KELDEVM_MPR_CLIP &e : m->table) {
        if (!e.material) continue;
        MPR_CLIPSPEC spec;
        KELDEVM_SCHED_MPR_SPEC(e, &spec);
        specs.push_back(spec);
        _KELDEVM_SCHED_LOG("[SCHED] MPR Server Clip", e.name, int32_t(specs.size()));
    }
    MEM_DISPOSE_PTR(&m->specs);
    if (!specs.empty()) m->specs = MEM_COPY_MEM(specs.data(), uint32_t(specs.size() * sizeof specs[0]), MEM_F_ALLOC);
    m->mask = 0;
    for (uint32_t slot = 0; slot < KELDEVM_MPR_SLOTS; slot++)
        if (slotDevice(s, slot)) sendList(s, slot);
}

// The next unresolved entry below the clip just resolved (from the top
// when the keys changed meanwhile); none left: the list goes out.
void resolveNext(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_MPR *m = s->mpr;
    uint32_t limit = m->again ? 0xFFFFFFFF : m->walk;
    m->again = 0;
    for (size_t i = m->table.size(); i-- > 0;) {
        const KELDEVM_MPR_CLIP &e = m->table[i];
        if (e.material || e.clip >= limit) continue;
        m->walk = e.clip;   // the walk's position: ids below it are next
        if (resolve(s, e.clip)) return;
    }
    m->walk = 0;
    listReady(s);
}

void keysChanged(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_MPR *m = s->mpr;
    NTM_CURS *c = m->keys;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    // 1. Keys set free go.
    std::vector<uint32_t> freeIds;
    for (uint32_t i = 0; i < n; i++)
        if (setFlag(c, kFree, i)) freeIds.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    bool freed = false;
    for (uint32_t id : freeIds) freed = NTM_CURS_RECORD_DELETE_BY_ID(c, id) || freed;
    if (freed) {
        if (!NTM_CURS_DELETED_DELETE(c, 0)) _KELDEVM_SCHED_LOG("[SCHED] MPR Server keys not deleted", s->name, -1);
        return;
    }
    // 2. Keys marked for another resolution are cleared, their clips unresolved.
    bool marked = false;
    for (uint32_t i = 0; i < n; i++) {
        if (!setFlag(c, kBool, i)) continue;
        uint32_t clip = 0;
        NTM_CURS_FIELD_GET(c, 0, kThing, i, &clip, sizeof clip);
        for (KELDEVM_MPR_CLIP &e : m->table)
            if (e.clip == clip) e.material = 0;
        NTM_CURS_DATA_DISPOSE(c, 1);
        const uint8_t off = 0;
        if (NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0) &&
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, 0, &off, 1, NTM_CURS_SET_QUIET) && NTM_CURS_SELECTION_MODIFY(c, 0))
            marked = true;
        NTM_CURS_DATA_DISPOSE(c, 1);
    }
    if (marked) return;
    // 3. The table follows the keys; a run resolves from the highest id down.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t clip = 0;
        NTM_CURS_FIELD_GET(c, 0, kThing, i, &clip, sizeof clip);
        if (clip) ids.push_back(clip);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    KELDEVM_SCHED_MPR_SYNC(m->table, ids);
    if (m->resolving) {
        m->again = 1;
        return;
    }
    m->again = 1;   // from the top
    resolveNext(s);
}

int32_t keysHook(NTM_CURS *c, int32_t code, void *, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s || !s->mpr || c != s->mpr->keys) return 0;
    switch (code) {
        case NTM_CURS_MSG_QUERY_DONE: keysChanged(s); break;
        case NTM_CURS_MSG_RECEIVED:
        case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
        case NTM_CURS_MSG_ECHO_LIST_DELETED:
            if (!c->pendingCount) keysChanged(s);
            break;
        default: break;
    }
    return 0;
}

int32_t containersHook(NTM_CURS *c, int32_t code, void *, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s || !s->mpr || c != s->mpr->containers || code != NTM_CURS_MSG_QUERY_DONE || s->mpr->keys) return 0;
    KELDEVM_SCHED_MPR *m = s->mpr;
    s->applyNeeded = 1;
    m->keys = NTM_CURS_NEW(KELD_COM_BASE_ID, kThid, kLocalFlags, nullptr, keysHook, s->cookie);
    NTM_QUERY *q = m->keys ? NTM_QUERY_NEW(&m->keys->desc) : nullptr;
    bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kServ, NTM_KEY_EQUAL, &s->recordId, nullptr);
    if (ok) {
        NTM_CURS_SORT(m->keys, 0, kThing, 0, NTM_CURS_SORT_ADD);
        ok = NTM_CURS_QUERY(m->keys, q, 0);
    }
    if (ok) NTM_CURS_SET_QUERY(m->keys, q);   // kept: new keys join by their echo
    else NTM_QUERY_DISPOSE(&q);
    if (!ok) _KELDEVM_SCHED_LOG("[SCHED] MPR Server keys not read", s->name, -1);
    return 0;
}

void statusHook(uint32_t device, const MPR_STATUS *status, const MPR_DESCRIPTION *, uint32_t cookie)
{
    if (status) _KELDEVM_SCHED_SRV_MPR_STATUS(device, status, cookie);
}

// The file and the name of the folder that holds it, from a clip
// specification's address; the share its address names is not mounted.
bool fileAndFolder(const MPR_CLIPSPEC &spec, uint8_t *file, uint8_t *folder)
{
    char url[OBJURL_SIZE];
    std::memcpy(url, spec.url, OBJURL_MAX);
    url[OBJURL_MAX] = 0;
    file[0] = folder[0] = 0;
    if (!CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_FILE, 0, file) || !file[0]) return false;
    for (uint32_t flags : {0u, uint32_t(OBJURL_F_VOLUME2)}) {
        CP_FSSPEC f{};
        std::string path;
        if (!CP_FS_OBJ_OBJURL_TO_FSPEC(url, &f, flags, CP_FS_OBJ_KIND_NAMED) || FT_SPEC_TO_PATH(&f, path)) continue;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) continue;
        path.resize(slash);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.empty()) continue;
        STR_C2P(name.c_str(), folder);
        return true;
    }
    return false;
}

void passOn(KELDEVM_SCHED_SERVER *s, uint32_t device, uint16_t command, const void *data)
{
    for (uint32_t slot = 0; slot < KELDEVM_MPR_SLOTS; slot++) {
        const uint32_t other = slotDevice(s, slot);
        if (other && other != device) sendTo(other, command, data);
    }
}

// The list's completions own its block (the layer handed it over).
void addedClips(uint32_t device, int32_t, uint32_t, uint32_t, void *data, uint32_t size, uint32_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(cookie);
    const int32_t slot = s && s->mpr ? KELDEVM_SCHED_MPR_SLOT(s, device) : -1;
    if (slot < 0) return MEM_DISPOSE_PTR(&data);
    const auto *specs = static_cast<const MPR_CLIPSPEC *>(data);
    for (uint32_t i = 0; data && i < size / sizeof(MPR_CLIPSPEC); i++) {
        const MPR_CLIPSPEC &spec = specs[i];
        uint8_t file[256], folder[256];
        if (!fileAndFolder(spec, file, folder)) continue;
        uint8_t desc[KELDACM_CONT_FILE_EXT_SIZE] = {0};
        std::memcpy(desc + KELDACM_CONT_FILE_NAME, spec.name, std::min<uint32_t>(spec.name[0], 63) + 1u);
        desc[KELDACM_CONT_FILE_NAME] = std::min<uint8_t>(spec.name[0], 63);
        std::memcpy(desc + KELDACM_CONT_FILE_CONTAINER, folder, std::min<uint32_t>(folder[0], 63) + 1u);
        desc[KELDACM_CONT_FILE_CONTAINER] = std::min<uint8_t>(folder[0], 63);
        std::memcpy(desc + KELDACM_CONT_FILE_EXT_NAME, file, std::min<uint32_t>(file[0], 63) + 1u);
        desc[KELDACM_CONT_FILE_EXT_NAME] = std::min<uint8_t>(file[0], 63);
        const uint32_t frames = (spec.flags & kSpecLong) && spec.outPoint ? uint32_t(SMPTE_WORD2FRAMES(spec.outPoint)) : 0;
        // Where no engine of this process registers files, the server's does.
        const int32_t done = gKELD_APPL_ENGINE.comContainerRegisterFileExt
                                 ? gKELD_APPL_ENGINE.comContainerRegisterFileExt(file, folder, desc, frames)
                                 : KELDACM_CONTAINER_FILE_ANNOUNCE(desc, frames);
        if (!done) _KELDEVM_SCHED_LOG("[SCHED] MPR Server file not registered", file, -1);
    }
    passOn(s, device, MPR_CMD_EMU_ADDED, data);
    s->mpr->addedAsked[slot] = 0;
    MEM_DISPOSE_PTR(&data);
}

void deletedClips(uint32_t device, int32_t, uint32_t, uint32_t, void *data, uint32_t, uint32_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(cookie);
    const int32_t slot = s && s->mpr ? KELDEVM_SCHED_MPR_SLOT(s, device) : -1;
    if (slot < 0) return MEM_DISPOSE_PTR(&data);
    passOn(s, device, MPR_CMD_EMU_REMOVED, data);
    s->mpr->deletedAsked[slot] = 0;
    MEM_DISPOSE_PTR(&data);
}

// The raw listener: connections taken, what they send read and dropped.
void listenerData(uintptr_t cookie, uint32_t, void *, uint32_t count, CLS_PIPE *pipe)
{
    uint8_t sink[1024];
    for (uint32_t left = count; left;) {
        uint32_t n = std::min<uint32_t>(left, sizeof sink);
        if (!CLS_PIPE_READ(pipe, sink, &n) || !n) break;
        left -= std::min(n, left);
    }
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s || !s->mpr) return;
    for (auto &q : s->mpr->quiet)
        if (q.first == pipe) q.second = 0;
}

void listenerStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(cookie));
    if (!s || !s->mpr) return;
    auto &quiet = s->mpr->quiet;
    const bool opened = code == CLS_PIPE_S_OPENED || code == CLS_PIPE_S_REOPENED;
    if (opened || code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_LOST)
        std::erase_if(quiet, [pipe](const auto &q) { return q.first == pipe; });
    if (opened) quiet.push_back({pipe, 0});
}

// Loopback, unless the configured address names another host: then every
// interface.
void startListener(KELDEVM_SCHED_SERVER *s)
{
    CLS_ADR a{};
    CLS_ADR_FROM_STORED(s->data + KELDEVM_SERV_MPR_LISTENER, &a);
    CLS_SERVER_SETTINGS set{};
    set.transports = CLS_SERVER_T_TCPIP;
    set.tcpPipes = KELDEVM_MPR_LISTENER_PIPES;
    set.tcpPort = a.port;
    const bool open = a.host[0] && STR_TEXT(a.host) != "127.0.0.1" && STR_TEXT(a.host) != "localhost";
    const uint8_t before = gCLS ? gCLS->listenAll : 0;
    CLS_SET_LISTEN_ALL(open ? 1 : 0);
    s->mpr->listener = CLS_SERVER_INIT_RAW(&set, listenerData, listenerStatus, s->cookie);
    CLS_SET_LISTEN_ALL(before);
    if (!s->mpr->listener) _KELDEVM_SCHED_LOG("[SCHED] MPR Server listener not started", s->name, -1);
}

}  // namespace

int32_t KELDEVM_SCHED_MPR_SLOT(const KELDEVM_SCHED_SERVER *s, uint32_t device)
{
    for (uint32_t slot = 0; device && slot < KELDEVM_MPR_SLOTS; slot++)
        if (slotDevice(s, slot) == device) return int32_t(slot);
    return -1;
}

void _KELDEVM_SCHED_SRV_MPR_STATUS(uint32_t device, const MPR_STATUS *status, uint32_t cookie)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(cookie);
    if (!s || !s->mpr || !status || !KELD_MS_AM_I_MASTER()) return;
    const int32_t slot = KELDEVM_SCHED_MPR_SLOT(s, device);
    if (slot < 0) return;
    KELDEVM_SCHED_MPR *m = s->mpr;
    const uint32_t state = status->deviceState;
    const auto ask = [&](uint16_t list, uint8_t *asked, MPR_COMPLETION_HOOK done) {
        if (*asked) return;
        *asked = MPR_CONTROL(device, MPR_CMD_LIST_CLIPS, 0, &list, nullptr, done, s->cookie) ? 1 : 0;
    };
    if (state & MPR_DS_CLIPS_ADDED) ask(MPR_LIST_ADDED, &m->addedAsked[slot], addedClips);
    if (!_KELDEVM_SCHED_SERVER_OF(cookie)) return;
    if (state & MPR_DS_CLIPS_REMOVED) ask(MPR_LIST_REMOVED, &m->deletedAsked[slot], deletedClips);
    if (!_KELDEVM_SCHED_SERVER_OF(cookie)) return;
    const uint32_t bit = 1u << slot;
    if (state & MPR_DS_OFFLINE) m->mask &= ~bit;
    else if (!(m->mask & bit)) sendList(s, uint32_t(slot));
}

void _KELDEVM_SCHED_MPR_START(KELDEVM_SCHED_SERVER *s)
{
    auto *m = new (std::nothrow) KELDEVM_SCHED_MPR{};
    if (!m) return;
    s->mpr = m;
    for (uint32_t slot = 0; slot < KELDEVM_MPR_SLOTS; slot++)
        if (const uint32_t device = slotDevice(s, slot); device && !MPR_ADD_STATUS_HOOK(device, statusHook, s->cookie))
            _KELDEVM_SCHED_LOG("[SCHED] MPR Server player not found", s->name, int32_t(device));
    m->containers = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CONTAINER, kLocalFlags, nullptr, containersHook, s->cookie);
    NTM_QUERY *q = m->containers ? NTM_QUERY_NEW(&m->containers->desc) : nullptr;
    const uint32_t kind = kMediaContainer;
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kKind, NTM_KEY_EQUAL, &kind, nullptr) || !NTM_CURS_QUERY(m->containers, q, 0))
        _KELDEVM_SCHED_LOG("[SCHED] MPR Server containers not read", s->name, -1);
    NTM_QUERY_DISPOSE(&q);
    if (_KELDEVM_SCHED_DATA_U32(s, KELDEVM_SERV_MPR_PROTOCOL) != KELDEVM_MPR_PROTOCOL_HITECH) return startListener(s);
    CLS_ADR a{};
    CLS_ADR_FROM_STORED(s->data + KELDEVM_SERV_MPR_HITECH, &a);
    s->hitech = HITECH_INIT(&a, hitechHook, s->cookie);
    if (!s->hitech) _KELDEVM_SCHED_LOG("[SCHED] MPR Server automation link not started", s->name, -1);
}

void _KELDEVM_SCHED_MPR_IDLE(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_MPR *m = s->mpr;
    if (!m || !m->listener) return;
    CLS_SERVER_IDLE(m->listener);
    for (auto &q : m->quiet)
        if (++q.second >= KELDEVM_MPR_LISTENER_IDLE_SECONDS) CLS_SERVER_PIPE_DROP(m->listener, q.first);
}

void _KELDEVM_SCHED_MPR_STOP(KELDEVM_SCHED_SERVER *s)
{
    if (s->hitech) HITECH_KILL(&s->hitech);
    KELDEVM_SCHED_MPR *m = s->mpr;
    if (!m) return;
    s->mpr = nullptr;
    for (uint32_t slot = 0; slot < KELDEVM_MPR_SLOTS; slot++)
        if (const uint32_t device = slotDevice(s, slot)) MPR_DEL_STATUS_HOOK(device, statusHook, s->cookie);
    if (m->keys) NTM_CURS_DISPOSE(&m->keys);
    if (m->containers) NTM_CURS_DISPOSE(&m->containers);
    if (m->listener) CLS_SERVER_KILL(m->listener);
    MEM_DISPOSE_PTR(&m->specs);
    delete m;
}
