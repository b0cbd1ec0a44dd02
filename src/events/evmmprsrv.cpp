/*
 * evmmprsrv.cpp -- the media-player server of the scheduler (kind 5): with
 * control protocol 2 it answers a Hi-Tech automation's requests for a
 * station's rundown through the playout-server playlist link (HITECH_).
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

#include "app/matspec.h"
#include "comm/address.h"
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

void _KELDEVM_SCHED_MPR_START(KELDEVM_SCHED_SERVER *s)
{
    if (_KELDEVM_SCHED_DATA_U32(s, KELDEVM_SERV_MPR_PROTOCOL) != KELDEVM_MPR_PROTOCOL_HITECH) return;
    CLS_ADR a{};
    CLS_ADR_FROM_STORED(s->data + KELDEVM_SERV_MPR_HITECH, &a);
    s->hitech = HITECH_INIT(&a, hitechHook, s->cookie);
    if (!s->hitech) _KELDEVM_SCHED_LOG("[SCHED] MPR Server automation link not started", s->name, -1);
}

void _KELDEVM_SCHED_MPR_STOP(KELDEVM_SCHED_SERVER *s)
{
    if (s->hitech) HITECH_KILL(&s->hitech);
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
