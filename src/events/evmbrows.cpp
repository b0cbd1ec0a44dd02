/*
 * evmbrows.cpp -- the clip browser: the station's browsers, their reply
 * routine and event catcher, and the engine's code 3.
 */
#include "events/evmbrows.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "content/clipres.h"
#include "content/container.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/record.h"
#include "events/seqapi.h"
#include "hardware/hamapi.h"
#include "hardware/hamrec.h"
#include "players/mpr.h"
#include "players/mpralias.h"

namespace {

// Both ends of a browse run here. On the station, KELDEVM_BROWSER_PREPARE puts a browser in
// gBrowsers and sends code 3; the reply gives it a move id, and the catcher then matches move
// states to browsers by that id and calls the owner's hook. On the engine,
// _KELDEVM_IMC_OPEN_BROWSER admits the request, gathers and filters the clip's materials,
// allocates the move and answers with its id. Hooks and replies can close a browser while a call
// is still under way, so browsers are looked up again by id instead of by kept pointers.
constexpr const char *kLocation = "KELD EVM";
constexpr uint32_t kThingClip = CP_FOURCC("clip");
constexpr uint32_t kNameLimit = 63;
constexpr uint32_t kRecordOffset = 112;          // 3320: the material record's id
constexpr uint32_t kProxyMaterial = 4, kProxyExists = 8;   // 3325
constexpr uint32_t kProxyEventSize = 12;
constexpr uint16_t kDestRecorderKind = 4;
constexpr uint32_t kDestEmulator = 432;          // the destination settings' player id (kind 4)
constexpr uint32_t kSettingsSize = 8368;
constexpr uint32_t kStatusReady = 2, kStatusFailed = 3, kStatusGrowing = 6;
constexpr uint32_t kMaterialFlag1 = 0x1, kMaterialFlag16 = 0x10;
constexpr uint32_t kContainerNoBrowse = 0x400, kContainerNoGrowing = 0x800;
constexpr uint32_t kMoveFlags = 0x1;             // every browse move
constexpr int16_t kStartWhenReady = 2;

// Owns the browsers: an entry is deleted in forget or in the reset. A closed browser stays listed
// while its reply is awaited.
std::vector<KELDEVM_BROWSER *> gBrowsers;   // newest first
uint32_t gBrowserCounter;
bool gCatcher;

// Gives null for a browser already deleted, which is how late replies are recognised.
KELDEVM_BROWSER *find(uint32_t id)
{
    for (KELDEVM_BROWSER *b : gBrowsers)
        if (b->id == id) return b;
    return nullptr;
}

// Takes the browser out of the list before deleting it, so that no later find can return it. The
// caller's pointer is dead afterwards.
void forget(KELDEVM_BROWSER *b)
{
    gBrowsers.erase(std::remove(gBrowsers.begin(), gBrowsers.end(), b), gBrowsers.end());
    delete b;
}

void notice(const char *text, const KELD_MATERIAL_SPEC &spec)
{
    char name[256];
    STR_P2C(spec.name, name);
    CP_CORE_MESSAGEC(text, 0, name, kLocation, 0, CP_MSG_LEVEL_2);
}

// Applies one move state to the browser that holds the move. A state for a move no browser holds
// is ignored.
void moveState(const KELD_HAM_STATE &st)
{
    for (KELDEVM_BROWSER *b : std::vector<KELDEVM_BROWSER *>(gBrowsers)) {
        // Browsers whose reply has not come, or whose move is gone, hold move id 0, so a state
        // with id 0 would otherwise match the first of them.
        if (!st.moveId || b->moveId != st.moveId) continue;
        switch (st.code) {
        case KELDHAM_STATE_READY: {
            b->spec = st.second;
            b->spec.dataBlock = 0;
            b->playerId = st.pathPlayerId;
            b->remotePlayerId = 0;
            // An alias is made only with a hardware connection and when the state carries none
            // yet. If the alias cannot be made, playerId stays the path's player and
            // remotePlayerId stays 0, which later tells the close that there is no alias to
            // remove.
            if (b->client.conn[KELDACM_CONN_HARDWARE] && st.alias == 0) {
                if (const uint32_t alias = MPR_ALIAS_CREATE(st.pathPlayerId, b->client.serverAdr, 0, st.pathPlayerName)) {
                    b->playerId = alias;
                    b->remotePlayerId = st.pathPlayerId;
                }
            }
            MPR_CONTROL(b->playerId, MPR_CMD_SELECT, uint32_t(-1), nullptr, nullptr, nullptr, 0);
            // The words live on this stack frame, so the owner must copy what it wants to keep
            // before its hook returns.
            const uint32_t words[3] = {b->playerId, b->remotePlayerId, b->moveId};
            if (b->hook && !b->closing) b->hook(b, KELDEVM_BROWSER_READY, words, b->refcon);
            break;
        }
        case KELDHAM_STATE_NO_PATH:
        case KELDHAM_STATE_FAILED:
            // The failed move is released here and its id cleared before the hook runs, so that an
            // owner closing the browser from the hook does not release it a second time.
            KELDHAM_MMOVE_DEALLOCATE(&b->client, b->moveId);
            b->moveId = 0;
            if (b->hook && !b->closing) b->hook(b, KELDEVM_BROWSER_FAILED, nullptr, b->refcon);
            break;
        // The move is already gone, so only the id is dropped. The later close then finds nothing
        // to release, and the owner is not called.
        case KELDHAM_STATE_DISPOSED:
            b->moveId = 0;
            break;
        default:
            break;
        }
        // The hook may have closed this browser or others, so neither b nor the rest of the copied
        // list may be read after it.
        return;
    }
}

void materialNotice(uint32_t materialId, const char *text)
{
    // A browser that is not ready yet has a zeroed spec, so material id 0 would match it.
    if (!materialId) return;
    for (const KELDEVM_BROWSER *b : gBrowsers)
        if (!b->closing && b->spec.materialId == materialId) notice(text, b->spec);
}

// Returns 0 on every path. Each event's size is checked before its fields are read; the material
// record, for one, needs 112 + 4 = 116 bytes.
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || !data || gBrowsers.empty()) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (code == KELDACM_EVENT_MATERIAL_MOVE && size >= KELD_SWXL_HAM_STATE_SIZE) {
        KELD_HAM_STATE st;
        // The state is copied out first because the byte order is then converted in place, and the
        // event's own data must stay as it came.
        memcpy(&st, p, sizeof st);
        if constexpr (std::endian::native == std::endian::little) _KELD_SWXL_HAM_STATE(&st);
        moveState(st);
    } else if (code == KELDACM_EVENT_MATERIAL_RECORD && size >= kRecordOffset + 4) {
        materialNotice(CORE_GET_BE32(p + kRecordOffset), "[BROWSER] Event: Material Changed");
    } else if (code == KELDACM_EVENT_NEXT_PROXY && size >= kProxyEventSize && CORE_GET_BE32(p + kProxyExists)) {
        materialNotice(CORE_GET_BE32(p + kProxyMaterial), "[BROWSER] Event: Clip Partly Proxied");
    }
    return 0;
}

/* ---- the engine ---- */

void refused(const char *why, uint32_t value)
{
    char info[96];
    snprintf(info, sizeof info, "'mevm' code 3: %s %u", why, value);
    CP_CORE_MESSAGEC("[EVM] Browse request not taken", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// Answers a request with one big-endian word. Refusals are answered too, with 0, because the
// station's browser stays in waiting until a reply arrives.
void answer(KELDACM_IMC_MSG *m, uint32_t moveId)
{
    uint8_t word[KELDEVM_BROWSE_REPLY_SIZE];
    CORE_PUT_BE32(word, moveId);
    KELDACM_IMC_REPLY(m, KELDEVM_MSG_BROWSE, word, sizeof word, 0);
}

void addText(uint8_t *name, const char *text)
{
    uint8_t t[256];
    STR_C2P(text, t);
    STR_ADD_MAX(name, t, kNameLimit);
}

// The browse bits (rights word KELDACM_RIGHTS_BROWSE) of the user the request acts for: the pipe's proved
// user, or (sent in this process) the client's own rights; refused: false.
bool admit(KELDACM_IMC_MSG *m, uint32_t clientId, uint32_t *rights)
{
    // Pipe 0 marks a request sent within this process. It has no pipe user, so the rights come
    // from the client record instead.
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    if (!KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_CLIPS, NTM_ACCESS_BROWSE)) {
        refused("no browse right on clips for the pipe", pipe);
        return false;
    }
    if (!pipe) {
        // An unknown client id gives rights 0, so no browse bit changes the options.
        KELDACM_CLIENT_INFO info{};
        *rights = KELDACM_CLIENT_FIND_BY_ID(clientId, &info) ? info.rights[KELDACM_RIGHTS_BROWSE] : 0;
        return true;
    }
    // Without this match a request could name a client registered on another pipe. Client id 0 is
    // refused as well.
    if (!clientId || _KELDACM_CLIENT_FIND_PIPE(clientId) != pipe) {
        refused("the client is not the pipe's", clientId);
        return false;
    }
    *rights = KELDACM_USER_RIGHTS(_KELDACM_PIPE_VERIFIED_USER(pipe), KELDACM_RIGHTS_BROWSE);
    return true;
}

// The clip's materials of one destination component.
void clipSources(uint32_t clipId, uint32_t component, std::vector<KELD_MATERIAL_SPEC> &out, uint8_t *name,
                 CPD *duration)
{
    KELD_MATERIAL_SPEC *block = nullptr;
    uint16_t n = 0;
    // Name and duration may be null; the caller asks for them with the first component only.
    KELDCOM_CLIP2MATERIALS(nullptr, clipId, &block, &n, component, name, duration, nullptr, nullptr, nullptr, nullptr);
    // The specs are copied with their data block pointers, so the vector now answers for those
    // blocks. Only the array itself is disposed below; filterSources and freeSpecs dispose the
    // blocks.
    if (block) out.insert(out.end(), block, block + n);
    MEM_DISPOSE_PTR(&block);
}

// True when a material lacks a flag the options demand. Options 0x4 and 0x8 add up: with 0xC a
// material with flags 0x1 fails for want of 0x10, and one with 0x11 passes. Option 0x20 switches
// both demands off.
bool failsFlagTests(const KELD_MATERIAL_SPEC &s, uint32_t options)
{
    if (options & KELDEVM_BROWSE_O_NOT_FLAG1) return false;
    if ((options & KELDEVM_BROWSE_O_FLAG16) && !(s.materialFlags & kMaterialFlag16)) return true;
    return (options & KELDEVM_BROWSE_O_FLAG1) && !(s.materialFlags & kMaterialFlag1);
}

// Removes from sources what may not be browsed, disposing the data block of each spec it drops.
// The list may end up empty, and the caller then allocates no move.
void filterSources(std::vector<KELD_MATERIAL_SPEC> &sources, uint32_t options, const CPD &clipDuration)
{
    std::map<uint32_t, uint32_t> containerFlags;   // read once per container
    auto flagsOf = [&](uint32_t container) {
        auto it = containerFlags.find(container);
        if (it != containerFlags.end()) return it->second;
        KELDCOM_CONTAINER_INFO info{};
        // Container id 0, or a container that cannot be resolved, counts as having no flags and so
        // bars nothing. That result is cached as well.
        const uint32_t f = container && KELDCOM_RESOLVE_CONTAINER(0, container, &info) ? info.flags : 0;
        containerFlags[container] = f;
        return f;
    };
    // Erasing moves the next spec into the current place, so the iterator advances only when
    // nothing was dropped.
    auto drop = [&](auto &&test) {
        for (auto it = sources.begin(); it != sources.end();) {
            if (test(*it)) {
                KELD_MATERIAL_DATA_DISPOSE(&it->dataBlock);
                it = sources.erase(it);
            } else {
                ++it;
            }
        }
    };
    // Container flag 0x400 bars all its materials, 0x800 only the growing ones. A ready material
    // in a container with 0x800 alone therefore stays.
    auto unbrowsable = [&](const KELD_MATERIAL_SPEC &s) {
        const uint32_t f = flagsOf(s.containerId);
        return (f & kContainerNoBrowse) || (s.status == kStatusGrowing && (f & kContainerNoGrowing));
    };
    drop([](const KELD_MATERIAL_SPEC &s) { return s.status == kStatusFailed; });
    if (options & KELDEVM_BROWSE_O_NOT_FLAG1)
        drop([](const KELD_MATERIAL_SPEC &s) { return (s.materialFlags & kMaterialFlag1) != 0; });
    else
        drop([&](const KELD_MATERIAL_SPEC &s) { return failsFlagTests(s, options); });
    if (options & KELDEVM_BROWSE_O_GROWING)
        for (auto &s : sources)
            if (s.status == kStatusGrowing) {
                s.duration = clipDuration;
                s.duration.days = 1;
            }
    drop([&](const KELD_MATERIAL_SPEC &s) {
        return (s.status == kStatusGrowing || s.status == kStatusReady) && unbrowsable(s);
    });
    drop([&](const KELD_MATERIAL_SPEC &s) {
        return (failsFlagTests(s, options) || s.status == kStatusGrowing || s.status == kStatusFailed) &&
               unbrowsable(s);
    });
    // Material still recording has no length of its own yet: browsed up to
    // the clip's duration when asked for, else not at all.
    if (!(options & KELDEVM_BROWSE_O_GROWING))
        drop([](const KELD_MATERIAL_SPEC &s) { return s.status == kStatusGrowing; });
}

// Disposes the data blocks that the specs point to; clearing the vector alone would leave them
// allocated.
void freeSpecs(std::vector<KELD_MATERIAL_SPEC> &specs)
{
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) KELD_MATERIAL_DATA_DISPOSE(&it->dataBlock);
    specs.clear();
}

}  // namespace

void KELDEVM_BROWSE_REQUEST_SWIXEL(void *request)
{
    auto *w = static_cast<uint32_t *>(request);
    // Only the five leading words are turned. The rest of the request is zero and reads the same
    // in either order.
    for (int i = 0; i < 5; i++) w[i] = __builtin_bswap32(w[i]);
}

// Station and engine both apply this to the same request, and a second pass with the same rights
// changes nothing. Options 0x11 with right 0x8 become 0x18. With rights 0x808 they become 0x18 and
// then 0x11, since the 0x800 step comes last and wins.
uint32_t KELDEVM_BROWSE_OPTIONS(uint32_t options, uint32_t rights)
{
    if ((rights & KELDEVM_BROWSE_R_FLAG1) && (options & KELDEVM_BROWSE_O_MATERIAL))
        options = (options & ~KELDEVM_BROWSE_O_MATERIAL) | KELDEVM_BROWSE_O_FLAG1;
    if (rights & KELDEVM_BROWSE_R_ALWAYS) options = (options | KELDEVM_BROWSE_O_MATERIAL) & ~KELDEVM_BROWSE_O_FLAG1;
    return options;
}

KELDEVM_BROWSER *KELDEVM_BROWSER_PREPARE(uint32_t thingId, uint32_t thingType, uint32_t destinationId,
                                         const KELDACM_CLIENT_INFO *client, uint32_t options,
                                         KELDEVM_BROWSER_HOOK hook, uintptr_t refcon)
{
    if (!thingId || !client || !destinationId) return nullptr;
    auto *b = new (std::nothrow) KELDEVM_BROWSER{};
    if (!b) {
        CP_CORE_ERRORC("[EVM] No memory for a browser", -108, kLocation);
        return nullptr;
    }
    // The first id is 1. The id, not the pointer, travels as the reply's refcon.
    b->id = ++gBrowserCounter;
    b->client = *client;
    b->hook = hook;
    b->refcon = refcon;
    b->options = KELDEVM_BROWSE_OPTIONS(options, client->rights[KELDACM_RIGHTS_BROWSE]);
    gBrowsers.insert(gBrowsers.begin(), b);
    // One catcher serves all browsers. If registering fails, gCatcher stays false and the next
    // browser tries again.
    if (!gCatcher) gCatcher = KELDACM_IMC_REGISTER_MODULE_EXT(KELDEVM_IMC_ID_CATCHER, catcher, 0, 0, 0, 0, 0) != 0;
    KELDEVM_BROWSE_REQUEST q{};
    q.thingId = thingId;
    q.thingType = thingType;
    q.destinationId = destinationId;
    q.options = b->options;
    q.clientId = client->clientId;
    // Set before sending because the reply may run inside the send, and it clears this flag.
    b->waiting = 1;
    const uint32_t id = b->id;
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_BROWSE, &q, sizeof q, _KELDEVM_BROWSER_REPLY, id, 0)) {
        if (KELDEVM_BROWSER *still = find(id)) forget(still);
        return nullptr;
    }
    // Looked up again because a reply during the send may have called the hook, and the owner may
    // have closed the browser there. The result is then null.
    return find(id);
}

void KELDEVM_BROWSER_CLOSE(KELDEVM_BROWSER **browser)
{
    if (!browser || !*browser) return;
    KELDEVM_BROWSER *b = *browser;
    *browser = nullptr;
    // Set before the move is released, so that a state arriving during the release does not call
    // the owner.
    b->closing = 1;
    if (b->moveId) KELDHAM_MMOVE_DEALLOCATE(&b->client, b->moveId);
    b->moveId = 0;
    // remotePlayerId is nonzero only when playerId is an alias made by moveState, so a player that
    // is not an alias is left alone.
    if (b->remotePlayerId && b->playerId) MPR_DEVICE_REMOVE(b->playerId);
    b->remotePlayerId = b->playerId = 0;
    // While the reply is awaited the browser must stay, since the move id to release is not known
    // yet. The reply routine deletes it then.
    if (!b->waiting) forget(b);
}

void _KELDEVM_BROWSER_REPLY(uint32_t, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t)
{
    KELDEVM_BROWSER *b = find(uint32_t(refcon));
    if (!b) return;
    uint32_t moveId = 0;
    // A missing reply or one of the wrong size leaves move id 0 and is treated as a refusal.
    if (data && size == KELDEVM_BROWSE_REPLY_SIZE) {
        moveId = CORE_GET_BE32(static_cast<const uint8_t *>(data));
        if (foreignOrder) moveId = __builtin_bswap32(moveId);
    }
    b->waiting = 0;
    if (b->closing) {
        // Its move is released now that its id is known.
        if (moveId) KELDHAM_MMOVE_DEALLOCATE(&b->client, moveId);
        forget(b);
        return;
    }
    b->moveId = moveId;
    // Last step, because the owner may close the browser from its hook.
    if (!moveId && b->hook) b->hook(b, KELDEVM_BROWSER_FAILED, nullptr, b->refcon);
}

// Returns 1 for refused requests too, as these have been answered. A thing type other than clip
// gathers no sources and is answered with 0.
int32_t _KELDEVM_IMC_OPEN_BROWSER(KELDACM_IMC_MSG *m, const uint8_t *data, uint32_t size)
{
    if (!data || size != KELDEVM_BROWSE_REQUEST_SIZE) {
        refused("size", size);
        answer(m, 0);
        return 1;
    }
    KELDEVM_BROWSE_REQUEST q;
    memcpy(&q, data, sizeof q);
    uint32_t rights = 0;
    if (!admit(m, q.clientId, &rights)) {
        answer(m, 0);
        return 1;
    }
    const uint32_t options = KELDEVM_BROWSE_OPTIONS(q.options, rights);
    KELDHAM_MMOVE h{};
    h.mode = KELDHAM_MODE_MANUAL;
    h.startMode = kStartWhenReady;
    h.flags = kMoveFlags;
    if (!(options & (KELDEVM_BROWSE_O_MATERIAL | KELDEVM_BROWSE_O_NOT_FLAG1))) h.flags |= KELDHAM_MMOVE_F_LOW_BANDWIDTH;
    h.clientId = q.clientId;
    addText(h.name, "Browse \"");
    // Zeroed beforehand, so that settings nobody fills in read as kind 0 and no emulator is set.
    std::vector<uint8_t> settings(kSettingsSize, 0);
    KELD_MATERIAL_SPEC *block = nullptr;
    uint32_t count = 0;
    KELD_MATERIAL_DEST2MATERIALS(0, q.destinationId, &block, &count, settings.data(), nullptr);
    std::vector<KELD_MATERIAL_SPEC> destinations, sources;
    if (block) destinations.assign(block, block + count);
    MEM_DISPOSE_PTR(&block);
    uint16_t kind = 0;
    memcpy(&kind, settings.data(), sizeof kind);
    if (kind == kDestRecorderKind) memcpy(&h.emulatorId, settings.data() + kDestEmulator, 4);
    uint8_t clipName[64] = {};
    CPD clipDuration{};
    // Every destination component adds its own materials to the one source list. Name and duration
    // belong to the clip, so the first round alone fetches them.
    if (q.thingType == kThingClip)
        for (size_t i = 0; i < destinations.size(); i++)
            clipSources(q.thingId, destinations[i].component, sources, i == 0 ? clipName : nullptr,
                        i == 0 ? &clipDuration : nullptr);
    STR_ADD_MAX(h.name, clipName, kNameLimit);
    addText(h.name, "\"");
    filterSources(sources, options, clipDuration);
    uint32_t moveId = 0;
    // A move needs both ends. If the filter left no source, or the destination has no material,
    // moveId stays 0 and the station's owner is told of a failure.
    if (!sources.empty() && !destinations.empty()) {
        h.sourceCount = uint16_t(sources.size());
        h.destinationCount = uint16_t(destinations.size());
        KELDACM_CLIENT_INFO info{};
        const bool known = KELDACM_CLIENT_FIND_BY_ID(q.clientId, &info);
        moveId = KELDHAM_MMOVE_ALLOCATE(known ? &info : nullptr, &h, sources.data(), destinations.data());
    }
    freeSpecs(sources);
    freeSpecs(destinations);
    answer(m, moveId);
    return 1;
}

uint32_t _KELDEVM_BROWSER_COUNT(void) { return uint32_t(gBrowsers.size()); }

// Deletes the browsers without calling hooks or releasing moves, and numbering starts again at 1.
void _KELDEVM_BROWSER_RESET(void)
{
    for (KELDEVM_BROWSER *b : gBrowsers) delete b;
    gBrowsers.clear();
    gBrowserCounter = 0;
    gCatcher = false;
}
