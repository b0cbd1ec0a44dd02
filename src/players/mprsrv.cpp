/*
 * mprsrv.cpp -- the player server (see mprsrv.h): the servers this layer
 * started, the subscribers, the commands in flight and their completions.
 */
#include "players/mprsrv.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/prefs.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "comm/address.h"
#include "db/record.h"
#include "players/mprstat.h"

namespace {

// Offers this station's players to other stations over the network. Each message passes through
// MPR_CLS_SRV_MSG, which checks admission and then lists players, changes a subscription or runs a
// command. A command waits in gSrv.pending under a context number until
// _MPR_CLS_SRV_DEV_COMPLETION sends its result back on the pipe it came from. Changes of a player
// only set flags on its subscribers, and _MPR_SRV_IDLE does the sending. Subscribers and waiting
// commands hold plain pipe pointers, so MPR_CLS_SRV_STATUS must hear of each closed pipe to let go
// of them.
constexpr const char *kLocation = "MPR CLS";
constexpr uint16_t kSettingsClearedField = 306;   // cleared before the server starts

// A command in flight: its header as it came (big-endian), where its
// completion goes (the pipe is cleared when it closes).
struct Pending {
    // A copy, because the message block is freed as soon as the command has been handed on, while
    // the completion may come much later.
    uint8_t head[MPR_REQ_HEAD];
    CLS_SERVER *server;
    CLS_PIPE *pipe;
};

struct ServerState {
    std::vector<CLS_SERVER *> own;               // started here, in start order
    std::vector<uint32_t> peers;                 // "MPR Server Peers" when the first one started
    std::vector<std::string> roots;              // "MPR Media Roots", ":" paths ending in ":"
    bool settingsRead = false;                   // peers and roots, once per start of the layer
    std::vector<MPR_SUBSCRIBER> subscribers;     // by player, in subscription order
    // Keyed by the context number that is passed to MPR_CONTROL and comes back with the
    // completion.
    std::unordered_map<uint32_t, Pending> pending;
    uint32_t nextContext = 0;
};
ServerState gSrv;

constexpr const char *kPeersKey = "MPR Server Peers";
constexpr int32_t kUrlLocal = 1;   // an object address naming a file of a local volume
constexpr uint32_t kLoopbackNet = 127;

std::vector<uint32_t> readPeers(const CP_FSSPEC *folder)
{
    uint8_t key[64];
    STR_C2P(kPeersKey, key);
    // The callback receives the lines that are not IPv4 addresses and logs them, so a typing error
    // in the file shows up.
    return CLS_IP_LIST_READ(key, folder, [](const std::string &line) {
        CP_CORE_MESSAGEC("Not an IPv4 address in \"MPR Server Peers\"", MPR_ERR_FAILED, line.c_str(), kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
    });
}

constexpr const char *kRootsKey = "MPR Media Roots";
constexpr uint32_t kRootSize = 256;

// The roots: the file's, else the station's home folder.
std::vector<std::string> readRoots(const CP_FSSPEC *folder)
{
    uint8_t key[64];
    STR_C2P(kRootsKey, key);
    std::vector<std::string> roots = CLS_TEXT_LINES_READ(key, folder);
    if (roots.empty())
        if (const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) {
            CP_FSSPEC h = *home;
            // With an empty name the specification stands for the home folder itself, which gives
            // its path.
            h.name[0] = 0;
            uint8_t path[256];
            if (FT_FSSpec2PATHNAME(&h, path) == 0 && path[0]) roots.push_back(STR_TEXT(path));
        }
    for (std::string &r : roots)
        if (r.back() != ':') r += ':';
    return roots;
}

bool insideRoots(const std::string &path)
{
    // In a colon path "::" steps up to the parent folder and a leading ":" makes the path
    // relative. Either could lead out of a root that the prefix seems to match.
    if (path.empty() || path[0] == ':' || path.find("::") != std::string::npos) return false;
    for (const std::string &r : gSrv.roots)
        if (path.size() > r.size() && path.compare(0, r.size(), r) == 0) return true;
    return false;
}

// A clip specification from another station names files inside the media
// roots only (by path and by object address alike).
// A path names the file, or with a name the folder that file is in (as a
// material's specification has it).
bool pathAllowed(const MPR_CLIPSPEC *c)
{
    const std::string path = STR_TEXT(c->path), name = STR_TEXT(c->name);
    if (insideRoots(path)) return true;
    // A name with a ":" in it would be more than one path component, so it is not joined to the
    // folder.
    if (!(c->flags & MPR_CLIP_F_NAME) || name.empty() || name.find(':') != std::string::npos) return false;
    // The path "Disk:Media" is shorter than the root "Disk:Media:" and fails alone, but joined
    // with the name "a.aif" it is inside. The path must not be empty here because of back();
    // clipAllowed sees to that.
    return insideRoots(path.back() == ':' ? path + name : path + ":" + name);
}

bool clipAllowed(const MPR_CLIPSPEC *c)
{
    // Path and object address are tested separately, and a specification that flags both must pass
    // both. The flags are read in host order, so the record has to be swapped before it comes
    // here.
    if ((c->flags & MPR_CLIP_F_PATH) && c->path[0] && !pathAllowed(c)) return false;
    if (c->flags & MPR_CLIP_F_URL) {
        char url[OBJURL_SIZE];
        memcpy(url, c->url, sizeof url);
        // The bytes come from another station and may lack their closing zero.
        url[sizeof url - 1] = 0;
        uint8_t path[256];
        if (CP_FS_OBJ_OBJURL_GET_PATHNAME(url, OBJURL_STYLE_COLON, path, 1) != kUrlLocal ||
            !insideRoots(STR_TEXT(path)))
            return false;
    }
    return true;
}

void readSettings(void)
{
    if (gSrv.settingsRead) return;
    // Set before reading, so a missing folder or file is not tried again with every message.
    // _MPR_SRV_KILL clears it, and the next start reads afresh.
    gSrv.settingsRead = true;
    CP_FSSPEC folder;
    const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR();
    // Falls back on a copy of the home folder when there is no settings folder. The comma
    // expression makes the copy and then counts as true.
    if (FT_GET_SETTINGS_FOLDER(&folder) || (home && (folder = *home, true))) {
        gSrv.peers = readPeers(&folder);
        gSrv.roots = readRoots(&folder);
    }
}

int32_t writeLines(const char *name, const CP_FSSPEC *folder, const std::vector<std::string> &lines)
{
    // Ends each line with a newline; an empty list writes an empty text. The answer is 1 when the
    // write succeeded.
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    uint8_t key[64];
    STR_C2P(name, key);
    return FT_PREFS_WRITE(text.data(), text.size(), key, nullptr, 0, folder) ? 1 : 0;
}

uint32_t get32(const uint8_t *b, uint32_t at) { return CORE_GET_BE32(b + at); }
void put32(uint8_t *b, uint32_t at, uint32_t v) { CORE_PUT_BE32(b + at, v); }

void treeRemove(MPR_SUBSCRIBER &s)
{
    // The item is cleared even when the window is not told, so the same item cannot be removed
    // twice.
    if (s.treeItem && gMPR_UI_HANDLERS.subscriberRemoved && gMPRSYS)
        gMPR_UI_HANDLERS.subscriberRemoved(gMPRSYS->monitor, s.treeItem);
    s.treeItem = nullptr;
}

// Drops the subscribers the predicate picks (only the first with `once`).
template <class Pred> void dropSubscribers(Pred pick, bool once)
{
    auto &v = gSrv.subscribers;
    // The index moves on only past an entry that stays. Erasing shifts the next entry into the
    // same place: with A, B, C and B picked, index 1 holds C afterwards and must be looked at too.
    for (size_t i = 0; i < v.size();) {
        if (!pick(v[i])) {
            i++;
            continue;
        }
        // The tree item has to go first, since the subscriber holding it is destroyed by the
        // erase.
        treeRemove(v[i]);
        v.erase(v.begin() + ptrdiff_t(i));
        if (once) return;
    }
}

void logFailure(const char *text, const char *info)
{
    CP_CORE_MESSAGEC(text, MPR_ERR_FAILED, info, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
}

int32_t sendOn(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size)
{
    // A missing server or pipe counts as a failed send. That is how a completion for a pipe closed
    // in the meantime ends up as a log entry.
    return server && pipe ? CLS_SERVER_SEND(server, pipe, data, type, size) : 0;
}

// A waiting push may give way to a newer one of the same player.
int32_t samePlayer(uint32_t type, const void *queued, const void *fresh)
{
    // Compares only the 4 bytes of the device id, which lie at the start of a status but further
    // on in a description. Both blocks are already in wire order, so no swapping is needed.
    const uint32_t at = type == MPR_MSG_DESCRIPTION ? offsetof(MPR_DESCRIPTION, deviceId) : 0;
    return memcmp(static_cast<const uint8_t *>(queued) + at, static_cast<const uint8_t *>(fresh) + at, 4) == 0;
}

void listRequest(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    // A request of any size but 2 counts as selector 0. Whatever is not MPR_LIST_EMULATORS gets
    // the list of players.
    const uint16_t selector = size == 2 ? CORE_GET_BE16(static_cast<const uint8_t *>(data)) : 0;
    std::vector<MPR_DEVICE_ENTRY> entries;
    for (MPR_DEVICE *d = selector == MPR_LIST_EMULATORS ? gMPRSYS->emulators : gMPRSYS->players; d; d = d->next) {
        MPR_DEVICE_ENTRY e{};
        STR_COPY_MAX(e.name, d->setup.name, MPR_NAME_MAX);
        e.deviceId = d->setup.deviceId;
        e.flags = d->setup.flags;
        e.kind = d->setup.kind;
        // Swapped entry by entry, so the vector can be sent as it lies. Without players the reply
        // still goes out, with size 0.
        MPR_SWIXEL_ENTRY(&e);
        entries.push_back(e);
    }
    sendOn(server, pipe, entries.data(), MPR_MSG_LIST_REPLY, uint32_t(entries.size() * sizeof(MPR_DEVICE_ENTRY)));
}

void subscribe(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    MPR_DEVICE_ENTRY e{};
    MPR_DEVICE *d = nullptr;
    // A block of the wrong size leaves d null and is answered like an unknown player: with an
    // empty MPR_MSG_SUBSCRIBED.
    if (size == MPR_DEVICE_ENTRY_SIZE) {
        memcpy(&e, data, sizeof e);
        MPR_SWIXEL_ENTRY(&e);
        d = _MPR_DEV_FIND(nullptr, e.deviceId, 0);
    }
    // One subscription per player and pipe: a second one is answered as the first.
    const bool again = d && std::any_of(gSrv.subscribers.begin(), gSrv.subscribers.end(), [&](const MPR_SUBSCRIBER &s) {
                           return s.device == e.deviceId && s.pipe == pipe;
                       });
    if (!d) {
        sendOn(server, pipe, nullptr, MPR_MSG_SUBSCRIBED, 0);
        return;
    }
    uint8_t block[MPR_SUBSCRIPTION_SIZE];
    MPR_DESCRIPTION desc;
    MPR_STATUS status;
    MPR_DESCRIBE(e.deviceId, &desc);
    MPR_GET_STATUS(e.deviceId, &status);
    MPR_SWIXEL_DESCRIPTION(&desc);
    MPR_SWIXEL_STATUS(&status);
    // The answer is the description followed directly by the status, both big-endian. A repeated
    // subscription gets current values too, but no second entry in the list.
    memcpy(block, &desc, sizeof desc);
    memcpy(block + sizeof desc, &status, sizeof status);
    if (!again) {
        MPR_SUBSCRIBER s{};
        s.device = e.deviceId;
        STR_COPY_MAX(s.user, e.name, MPR_NAME_MAX);
        s.server = server;
        s.pipe = pipe;
        if (gMPR_UI_HANDLERS.subscriberAdded) s.treeItem = gMPR_UI_HANDLERS.subscriberAdded(gMPRSYS->monitor, d, s.user);
        // The entry keeps the raw pipe pointer and is valid only until that pipe closes;
        // MPR_CLS_SRV_STATUS then drops it.
        gSrv.subscribers.push_back(s);
    }
    if (sendOn(server, pipe, block, MPR_MSG_SUBSCRIBED, sizeof block))
        CP_CORE_MESSAGEC("Remote Alias Subscribed", 0, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

void unsubscribe(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    if (size == MPR_DEVICE_ENTRY_SIZE) {
        MPR_DEVICE_ENTRY e;
        memcpy(&e, data, sizeof e);
        MPR_SWIXEL_ENTRY(&e);
        // One removal is enough, because subscribe keeps at most one entry per player and pipe.
        // The reply below is sent even when nothing was found.
        if (_MPR_DEV_FIND(nullptr, e.deviceId, 0))
            dropSubscribers([&](const MPR_SUBSCRIBER &s) { return s.device == e.deviceId && s.pipe == pipe; }, true);
    }
    sendOn(server, pipe, nullptr, MPR_MSG_UNSUBSCRIBED, 0);
}

void datasizeIncorrect(CLS_SERVER *server, CLS_PIPE *pipe)
{
    logFailure("Datasize Incorrect", "kMPR_CLS_DEV_CONTROL");
    // The completion is empty, without the header that refuse sends back, because the block may be
    // too short to hold one.
    sendOn(server, pipe, nullptr, MPR_MSG_COMPLETION, 0);
}

// The command's header back with the result (-328 refused) and no data.
void refuse(CLS_SERVER *server, CLS_PIPE *pipe, const uint8_t *head, int32_t result = MPR_ERR_SERVER_REFUSED)
{
    uint8_t h[MPR_REQ_HEAD];
    memcpy(h, head, sizeof h);
    // The rest of the header goes back as it came, so the client can match the answer to its
    // request. Size and data word are zeroed to say that nothing follows.
    put32(h, MPR_REQ_RESULT, uint32_t(result));
    put32(h, MPR_REQ_SIZE, 0);
    put32(h, MPR_REQ_DATA, 0);
    if (!sendOn(server, pipe, h, MPR_MSG_COMPLETION, sizeof h)) logFailure("Cant send result to client", "!MPR_CONTROL");
}

uint32_t inFlight(const CLS_PIPE *pipe)
{
    uint32_t n = 0;
    // Adds 1 for each waiting command of this pipe. Commands whose pipe has closed carry null and
    // no longer count against a station.
    for (const auto &p : gSrv.pending) n += p.second.pipe == pipe;
    return n;
}

// What a command's data may hold when it comes from another station:
// names cut to their room, no word that could become a pointer here.
void sanitize(uint16_t command, uint8_t *data, uint32_t size, const uint8_t *extra, uint32_t extraSize)
{
    if (!data) return;
    // Flag 0x100 names a block of this process: only command 1's own bytes may become one.
    auto spec = [&](MPR_CLIPSPEC *c, bool mayCarry) {
        // The length byte is cut so that later readers of the name stay within its 64 bytes. The
        // flag tests here need host order, which is why command swaps the data before calling
        // sanitize.
        if (c->name[0] > MPR_NAME_MAX) c->name[0] = MPR_NAME_MAX;
        if (!(c->flags & MPR_CLIP_F_DATA)) return;
        // The handle that came over the wire means nothing in this process. It is replaced by a
        // new block made from the extra bytes, or by 0, and in that case the flag goes as well.
        c->material[1] = mayCarry && extraSize ? KELD_MATERIAL_DATA_NEW(extra, extraSize) : 0;
        if (!c->material[1]) c->flags &= ~MPR_CLIP_F_DATA;
    };
    switch (command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_MODIFY_CLIP:
    case MPR_CMD_OPEN_RECORD:
    case MPR_CMD_DELETE_CLIP:
        if (size >= sizeof(MPR_CLIPSPEC)) spec(reinterpret_cast<MPR_CLIPSPEC *>(data), command == MPR_CMD_OPEN_PLAY);
        break;
    case MPR_CMD_EMU_CLIPS:
    case MPR_CMD_EMU_ADDED:
    case MPR_CMD_EMU_REMOVED:
        // Takes whole records only; a shorter rest at the end is not touched.
        for (uint32_t at = 0; at + sizeof(MPR_CLIPSPEC) <= size; at += sizeof(MPR_CLIPSPEC))
            spec(reinterpret_cast<MPR_CLIPSPEC *>(data + at), false);
        break;
    case MPR_CMD_SET_PROPERTY:
        if (size >= sizeof(MPR_PROPERTY)) {
            auto *p = reinterpret_cast<MPR_PROPERTY *>(data);
            if (p->name[0] > sizeof p->name - 1) p->name[0] = sizeof p->name - 1;
            p->data = 0;
        }
        break;
    case MPR_CMD_RELOAD:
        // Forces a closing zero on the text. It overwrites the last byte, so a sender has to count
        // its own zero in the size.
        if (size) data[size - 1] = 0;
        break;
    default:
        break;
    }
}

void command(CLS_SERVER *server, CLS_PIPE *pipe, void *block, uint32_t size)
{
    const auto *req = static_cast<const uint8_t *>(block);
    // This comes before any header field is read, and it keeps the subtractions of MPR_REQ_HEAD
    // below from wrapping round.
    if (size < MPR_REQ_HEAD) {
        datasizeIncorrect(server, pipe);
        return;
    }
    const uint16_t cmd = CORE_GET_BE16(req + MPR_REQ_COMMAND);
    const uint32_t n = get32(req, MPR_REQ_SIZE);
    const int32_t want = MPR_REQ_DATA_SIZE(cmd);
    // The data must lie within the block and have the command's size, with 0 allowed for each
    // command. Play wants 4: sizes 0 and 4 pass, 3 does not. A negative want accepts any length,
    // and a want of 0 accepts no data at all.
    const bool fits = n <= size - MPR_REQ_HEAD && (n == 0 || want < 0 || n == uint32_t(want));
    if (!fits) {
        datasizeIncorrect(server, pipe);
        return;
    }
    // The limit is per pipe, so one busy station cannot use up the room of the others.
    if (inFlight(pipe) >= MPR_SRV_PIPE_COMMANDS) {
        refuse(server, pipe, req);
        return;
    }
    // a.
    sendOn(server, pipe, req, MPR_MSG_COMMAND, size);
    // b.
    Pending p{};
    memcpy(p.head, req, sizeof p.head);
    // Overwrites the client's words for pipe and server with this side's handles; the completion
    // sends the header back with them in it.
    put32(p.head, MPR_REQ_PIPE, pipe ? pipe->handle : 0);
    put32(p.head, MPR_REQ_SERVER, server ? server->handle : 0);
    p.server = server;
    p.pipe = pipe;
    // c-d.
    // The layer copies what it keeps of a block of its own kind (core/memory.h).
    void *copy = n ? MEM_COPY_MEM(req + MPR_REQ_DATA, n, MEM_F_ALLOC) : nullptr;
    // A command without data goes on with a null copy. Only a failed allocation is refused.
    if (n && !copy) {
        refuse(server, pipe, req);
        return;
    }
    // Has to come before the media root check and sanitize, since both read flags and words in
    // host order.
    MPR_SWIXEL_REQ_DATA(cmd, 0, copy, n);
    // Only the commands that carry exactly one clip specification are checked here. A refusal at
    // this point must free the copy itself, as the command is not yet in flight.
    if (MPR_REQ_DATA_SIZE(cmd) == int32_t(sizeof(MPR_CLIPSPEC)) && n &&
        !clipAllowed(static_cast<const MPR_CLIPSPEC *>(copy))) {
        CP_CORE_MESSAGEC("A clip outside the media roots", MPR_ERR_CLIP_NOT_FOUND,
                         STR_TEXT(static_cast<const MPR_CLIPSPEC *>(copy)->path).c_str(), kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
        MEM_DISPOSE_PTR(&copy);
        refuse(server, pipe, req, MPR_ERR_CLIP_NOT_FOUND);
        return;
    }
    // Whatever follows the header and the n data bytes is the extra part. The fits test has made
    // sure that its size cannot go below zero.
    sanitize(cmd, static_cast<uint8_t *>(copy), n, req + MPR_REQ_HEAD + n, size - MPR_REQ_HEAD - n);
    MPR_WHEN when;
    memcpy(&when, req + MPR_REQ_WHEN, sizeof when);
    MPR_SWIXEL_WHEN(&when);
    // With neither a player nor a day set, the command has no start time and MPR_CONTROL gets
    // null.
    const bool hasWhen = when.player || when.when.day;
    // When the counter wraps, 0 is skipped, so a context is never 0.
    if (++gSrv.nextContext == 0) gSrv.nextContext = 1;
    const uint32_t context = gSrv.nextContext;
    gSrv.pending.emplace(context, p);
    // e. A completion at once finds the request in flight.
    if (!MPR_CONTROL(get32(req, MPR_REQ_DEVICE), cmd, get32(req, MPR_REQ_CLIPREF), copy, hasWhen ? &when : nullptr,
                     _MPR_CLS_SRV_DEV_COMPLETION, context)) {
        // The command was not taken, so its entry is removed again. Left behind, it would count
        // against the pipe's limit for as long as the pipe is open.
        gSrv.pending.erase(context);
        refuse(server, pipe, req);
    }
    // f.
    MEM_DISPOSE_PTR(&copy);
}

// On the server the application lends, its access manager runs in this
// process: a station is served once it proved its user on the pipe, and
// its commands need modify (Delete Clip: delete) in that user's hardware
// rights. A refused command completes with -328.
bool admitted(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type, const void *data, uint32_t size)
{
    const MPR_ACCESS_HANDLERS &a = gMPR_ACCESS;
    // The checks apply only while an access manager runs and only to the server the application
    // lent. Messages on a server started here pass straight through.
    if (!a.running || !a.running() || !gMPRSYS->shared.given || server != gMPRSYS->shared.server) return true;
    const uint32_t handle = pipe ? pipe->handle : 0;
    // A missing handler counts as not proved. This refusal is logged but not answered, unlike the
    // one for missing rights.
    if (!a.pipeProved || !a.pipeProved(handle)) {
        CP_CORE_MESSAGEC("A station that is not logged on", MPR_ERR_SERVER_REFUSED, "", kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
        return false;
    }
    // Listing and subscribing need no more than a proved user. A block too short for a header
    // passes as well, because command reports the wrong size itself.
    if (type != MPR_MSG_COMMAND || size < MPR_REQ_HEAD) return true;
    const auto *req = static_cast<const uint8_t *>(data);
    const uint32_t need = CORE_GET_BE16(req + MPR_REQ_COMMAND) == MPR_CMD_DELETE_CLIP ? NTM_ACCESS_DELETE
                                                                                        : NTM_ACCESS_MODIFY;
    const uint32_t rights = a.hardwareRights ? a.hardwareRights(handle) : 0;
    // Full access or the one needed right is enough. Without a rights handler the rights are 0 and
    // the command is refused.
    if (rights & (NTM_ACCESS_FULL | need)) return true;
    CP_CORE_MESSAGEC("A command without the hardware rights", MPR_ERR_SERVER_REFUSED, "", kLocation,
                     CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
    refuse(server, pipe, req);
    return false;
}

}  // namespace

MPR_ACCESS_HANDLERS gMPR_ACCESS;

void MPR_SWIXEL_ENTRY(MPR_DEVICE_ENTRY *e)
{
    if (!e) return;
    // Only the number fields are swapped, not the name. A second call restores the entry, so the
    // same function serves both directions.
    e->deviceId = CORE_BE(e->deviceId);
    e->flags = CORE_BE(e->flags);
    e->kind = CORE_BE(e->kind);
}

int32_t MPR_REQ_DATA_SIZE(uint16_t command)
{
    // A negative answer stands for data of varying length, 0 for a command without data. A new
    // command that carries data needs a case here, or command turns it away as having the wrong
    // size.
    switch (command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_MODIFY_CLIP:
    case MPR_CMD_OPEN_RECORD:
    case MPR_CMD_DELETE_CLIP:
        return int32_t(sizeof(MPR_CLIPSPEC));
    case MPR_CMD_PLAY:
    case MPR_CMD_SHUTTLE:
        return 4;
    case MPR_CMD_STEP:
    case MPR_CMD_LIST_CLIPS:
        return 2;
    case MPR_CMD_GOTO:
    case MPR_CMD_SET_LIMITS:
        return int32_t(sizeof(MPR_POSITION));
    case MPR_CMD_REVIEW:
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_TIMED_STILL:
        return int32_t(sizeof(MPR_TIMED));
    case MPR_CMD_FOLLOW:
        return 8;
    case MPR_CMD_RELOAD:
    case MPR_CMD_SET_PROPERTY:
    case MPR_CMD_EMU_CLIPS:
    case MPR_CMD_EMU_REMOVED:
    case MPR_CMD_EMU_ADDED:
        return -1;
    default:
        return 0;
    }
}

void MPR_SWIXEL_REQ_DATA(uint16_t command, int32_t completion, void *data, uint32_t size)
{
    auto *b = static_cast<uint8_t *>(data);
    if (!b || !size) return;
    auto words = [&](uint32_t count) {
        // Stops at the last whole word within size, so a short block is never read past its end.
        // The copies through memcpy make the block's alignment irrelevant.
        for (uint32_t i = 0; i < count && (i + 1) * 4 <= size; i++) {
            uint32_t w;
            memcpy(&w, b + 4 * i, 4);
            w = CORE_BE(w);
            memcpy(b + 4 * i, &w, 4);
        }
    };
    auto specs = [&] {
        for (uint32_t at = 0; at + sizeof(MPR_CLIPSPEC) <= size; at += sizeof(MPR_CLIPSPEC))
            MPR_CLIPSPEC_SWIXEL(reinterpret_cast<MPR_CLIPSPEC *>(b + at));
    };
    auto property = [&] {
        if (size >= sizeof(MPR_PROPERTY)) MPR_SWIXEL_PROPERTY(reinterpret_cast<MPR_PROPERTY *>(b));
    };
    // A completion can carry other data than its request: List Clips asks with a 2-byte number and
    // answers with a row of clip specifications.
    if (completion) {
        if (command == MPR_CMD_LIST_CLIPS || command == MPR_CMD_OPEN_PLAY || command == MPR_CMD_OPEN_RECORD) specs();
        else if (command == MPR_CMD_GET_PROPERTY || command == MPR_CMD_SET_PROPERTY) property();
        return;
    }
    switch (command) {
    case MPR_CMD_OPEN_PLAY:
    case MPR_CMD_MODIFY_CLIP:
    case MPR_CMD_OPEN_RECORD:
    case MPR_CMD_DELETE_CLIP:
    case MPR_CMD_EMU_CLIPS:
    case MPR_CMD_EMU_REMOVED:
    case MPR_CMD_EMU_ADDED:
        specs();
        break;
    case MPR_CMD_PLAY:
    case MPR_CMD_SHUTTLE:
        words(1);
        break;
    case MPR_CMD_STEP:
    case MPR_CMD_LIST_CLIPS:
        if (size >= 2) {
            uint16_t v;
            memcpy(&v, b, 2);
            v = CORE_BE(v);
            memcpy(b, &v, 2);
        }
        break;
    case MPR_CMD_GOTO:
    case MPR_CMD_SET_LIMITS:
        // The structure is swapped whole without a look at size. That relies on the caller having
        // checked the length, as command does through MPR_REQ_DATA_SIZE.
        MPR_SWIXEL_POSITION(reinterpret_cast<MPR_POSITION *>(b));
        break;
    case MPR_CMD_REVIEW:
    case MPR_CMD_TIMED_PLAY:
    case MPR_CMD_TIMED_STILL:
        MPR_SWIXEL_TIMED(reinterpret_cast<MPR_TIMED *>(b));
        break;
    case MPR_CMD_FOLLOW:
        words(2);
        break;
    case MPR_CMD_SET_PROPERTY:
        property();
        break;
    default:
        break;
    }
}

/* ---- servers ---------------------------------------------------------------------------- */

void *_MPR_SRV_INIT(CLS_SERVER_SETTINGS *settings)
{
    if (!settings) return nullptr;
    // Beyond this machine only to the peers the file names: without any the
    // listener stays on loopback.
    readSettings();
    // The setting is shared by the whole comm layer. It is changed only for the start of this
    // server and put back below, also when the start failed.
    const uint8_t listenAll = gCLS ? gCLS->listenAll : 0;
    CLS_SET_LISTEN_ALL(!gSrv.peers.empty());
    // The server's pipes send uncompressed; the layer's record stays as read.
    CLS_SERVER_SETTINGS own = *settings;
    memset(reinterpret_cast<uint8_t *>(&own) + kSettingsClearedField, 0, 2);
    CLS_SERVER *s = CLS_SERVER_INIT(
        &own,
        [](uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe) {
            auto *server = reinterpret_cast<CLS_SERVER *>(user);
            // Checked with each message, not only when the pipe opens. The hook owns the data, so
            // a refused message has to be freed here.
            if (pipe && !_MPR_SRV_PEER_ALLOWED(pipe->peerIP)) {
                uint8_t dotted[32];
                CLS_IP2IPS(pipe->peerIP, dotted);
                CP_CORE_MESSAGEC("Connection refused", MPR_ERR_FAILED, STR_TEXT(dotted).c_str(), kLocation,
                                 CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
                CLS_SERVER_PIPE_DROP(server, pipe);
                MEM_DISPOSE_PTR(&data);
                return;
            }
            // On 1 the message has been taken together with its data. On 0 the data still belongs
            // to this hook, which offers the event to the logon handler and then frees it.
            if (!MPR_CLS_SRV_MSG(server, type, data, size, pipe)) {
                if (gMPR_ACCESS.ownServerLogon) gMPR_ACCESS.ownServerLogon(server, pipe, type);
                MEM_DISPOSE_PTR(&data);
            }
        },
        nullptr, [](CLS_PIPE *pipe, uint16_t code, uintptr_t) { MPR_CLS_SRV_STATUS(pipe, code); },
        CLS_SERVER_DEFAULT_EARHOOK, 0);
    CLS_SET_LISTEN_ALL(listenAll);
    if (!s) return nullptr;
    // The message hook gets its server through this word. It can be filled only now, because the
    // server does not exist until the start has returned.
    s->user = reinterpret_cast<uintptr_t>(s);
    gSrv.own.push_back(s);
    return s;
}

void _MPR_SRV_KILL(void)
{
    // The layer ends: every subscriber and every command in flight goes with it.
    dropSubscribers([](const MPR_SUBSCRIBER &) { return true; }, false);
    // A completion that still arrives later finds no entry for its context and sends nothing.
    gSrv.pending.clear();
    gSrv.settingsRead = false;
    for (CLS_SERVER *s : gSrv.own) CLS_SERVER_KILL(s);
    gSrv.own.clear();
}

void _MPR_SRV_IDLE(void)
{
    if (!gMPRSYS) return;
    // Status pushes are held to one round per MPR_SRV_PUSH_TICKS; changes in between merge into
    // the next one. Descriptions do not wait for the deadline.
    const bool pushStatus = TIMEOUT_IS_EXPIRED(gMPRSYS->pushDeadline) != 0;
    if (pushStatus) gMPRSYS->pushDeadline = TIMEOUT_MARK(MPR_SRV_PUSH_TICKS, 0);
    uint32_t lastDevice = 0;
    MPR_DEVICE *d = nullptr;
    MPR_STATUS status{};
    MPR_DESCRIPTION desc{};
    bool haveStatus = false, haveDesc = false;
    for (MPR_SUBSCRIBER &s : gSrv.subscribers) {
        // The player and its swapped blocks are kept while neighbouring subscribers share it. For
        // subscribers of A, A, B, A the status of A is fetched twice, not three times.
        if (s.device != lastDevice || !d) {
            lastDevice = s.device;
            d = _MPR_DEV_FIND(nullptr, s.device, 0);
            haveStatus = haveDesc = false;
        }
        // The player is gone, so there is nothing to send and the flags stay set.
        if (!d) continue;
        if (pushStatus && s.statusChanged) {
            if (!haveStatus) {
                MPR_GET_STATUS(s.device, &status);
                MPR_SWIXEL_STATUS(&status);
                haveStatus = true;
            }
            // samePlayer lets this status replace an older one of the same player still waiting in
            // the queue, so a slow client gets the newest state rather than a backlog.
            CLS_SERVER_SEND_EXTENDED(s.server, s.pipe, &status, MPR_MSG_STATUS, sizeof status, 0, 1, samePlayer);
            s.statusChanged = 0;
        }
        if (s.descriptionChanged) {
            if (!haveDesc) {
                MPR_DESCRIBE(s.device, &desc);
                MPR_SWIXEL_DESCRIPTION(&desc);
                haveDesc = true;
            }
            CLS_SERVER_SEND_EXTENDED(s.server, s.pipe, &desc, MPR_MSG_DESCRIPTION, sizeof desc, 0, 1, samePlayer);
            s.descriptionChanged = 0;
        }
    }
    // Goes by index and asks for the size each round, so the loop stays valid if a server's idle
    // work changes the list.
    for (size_t i = 0; i < gSrv.own.size(); i++) CLS_SERVER_IDLE(gSrv.own[i]);
}

void _MPR_SRV_DEV_DISPOSED(MPR_DEVICE *d)
{
    if (!d) return;
    const uint32_t id = d->setup.deviceId;
    MPR_STATUS status;
    // Subscribers get a last status at once, whatever the push deadline says. The sending must
    // come before the drop, which takes away the pipes to send on.
    MPR_GET_STATUS(id, &status);
    MPR_SWIXEL_STATUS(&status);
    for (MPR_SUBSCRIBER &s : gSrv.subscribers)
        if (s.device == id)
            CLS_SERVER_SEND_EXTENDED(s.server, s.pipe, &status, MPR_MSG_STATUS, sizeof status, 0, 1, samePlayer);
    dropSubscribers([&](const MPR_SUBSCRIBER &s) { return s.device == id; }, false);
}

void _MPR_SRV_DEV_STATUS_CHANGED(MPRSYS *, const MPR_STATUS *status)
{
    if (!status) return;
    // Marks only. However often a player changes between two pushes, each subscriber gets one
    // message with the state at the time of sending.
    for (MPR_SUBSCRIBER &s : gSrv.subscribers)
        if (s.device == status->deviceId) s.statusChanged = 1;
}

void _MPR_SRV_DEV_DESC_CHANGED(MPRSYS *, const MPR_DESCRIPTION *description)
{
    if (!description) return;
    for (MPR_SUBSCRIBER &s : gSrv.subscribers)
        if (s.device == description->deviceId) s.descriptionChanged = 1;
}

int32_t _MPR_SRV_IS_OWN_ADDRESS(CLS_ADR *address)
{
    for (CLS_SERVER *s : gSrv.own)
        if (CLS_SERVER_IS_ADRES_OK(s, address)) return 1;
    // The lent server is not in the list of own servers and is asked separately.
    if (gMPRSYS && gMPRSYS->shared.given && gMPRSYS->shared.server)
        return CLS_SERVER_IS_ADRES_OK(static_cast<CLS_SERVER *>(gMPRSYS->shared.server), address);
    return 0;
}

int32_t _MPR_SRV_PEER_ALLOWED(uint32_t ip)
{
    if (!ip) return 0;
    if ((ip >> 24) == kLoopbackNet) return 1;
    if (gCLS)
        for (uint32_t local : gCLS->localIPs) {
            // The first zero ends the list of local addresses.
            if (!local) break;
            if (local == ip) return 1;
        }
    return std::find(gSrv.peers.begin(), gSrv.peers.end(), ip) != gSrv.peers.end() ? 1 : 0;
}

/* ---- "MPR Server Peers": one dotted address a line ------------------------------------ */

namespace {

const CP_SETREC_FIELD kPeerFields[] = {
    {"address", 0, CP_SETF_IPV4, 4, 0, 0, nullptr, 0, 0},
};

int32_t peersLoad(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    for (uint32_t ip : readPeers(settings)) {
        uint8_t b[4];
        CORE_PUT_BE32(b, ip);
        bytes->insert(bytes->end(), b, b + 4);
    }
    return bytes->empty() ? 0 : 1;
}

int32_t peersSave(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> lines;
    // Takes whole records of 4 bytes only and turns each back into a dotted line.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint8_t dotted[32];
        CLS_IP2IPS(CORE_GET_BE32(&bytes[at]), dotted);
        lines.push_back(STR_TEXT(dotted));
    }
    return writeLines(kPeersKey, settings, lines);
}

const CP_SETREC_FIELD kRootFields[] = {
    {"path", 0, CP_SETF_PSTR, kRootSize, 0, 255, nullptr, 0, 0},
};

int32_t rootsLoad(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    uint8_t key[64];
    STR_C2P(kRootsKey, key);
    // Reads the file directly and not through readRoots, so the home folder used as a fallback
    // does not appear as an entry and is not saved as one.
    for (const std::string &line : CLS_TEXT_LINES_READ(key, settings)) {
        // Zeroed in full, so the bytes after a short path are defined when the record is compared
        // or stored.
        uint8_t entry[kRootSize] = {};
        STR_SET_TEXT(entry, line, kRootSize - 1);
        bytes->insert(bytes->end(), entry, entry + kRootSize);
    }
    return bytes->empty() ? 0 : 1;
}

int32_t rootsSave(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at + kRootSize <= bytes.size(); at += kRootSize)
        if (bytes[at]) lines.push_back(STR_TEXT(&bytes[at]));
    return writeLines(kRootsKey, settings, lines);
}

}  // namespace

// Saving changes the file only. The peers in gSrv stay as they were read until the layer ends and
// starts again; the same holds for the media roots below.
const CP_SETREC_DESC gcMPR_SERVER_PEERS_SETREC = {
    .name = kPeersKey,
    .where = "",
    .size = 4,
    .flags = CP_SETREC_F_LIST,
    .fields = kPeerFields,
    .fieldCount = sizeof kPeerFields / sizeof kPeerFields[0],
    .defaults = [](uint8_t *rec) { memset(rec, 0, 4); },
    .load = peersLoad,
    .save = peersSave,
    .changed = nullptr,
};

const CP_SETREC_DESC gcMPR_MEDIA_ROOTS_SETREC = {
    .name = kRootsKey,
    .where = "",
    .size = kRootSize,
    .flags = CP_SETREC_F_LIST,
    .fields = kRootFields,
    .fieldCount = sizeof kRootFields / sizeof kRootFields[0],
    .defaults = [](uint8_t *rec) { memset(rec, 0, kRootSize); },
    .load = rootsLoad,
    .save = rootsSave,
    .changed = nullptr,
};

uint32_t _MPR_SRV_SUBSCRIBER_COUNT(uint32_t device)
{
    // Counts subscriptions, so a station that subscribed on two pipes counts twice.
    return uint32_t(std::count_if(gSrv.subscribers.begin(), gSrv.subscribers.end(),
                                  [&](const MPR_SUBSCRIBER &s) { return s.device == device; }));
}

/* ---- messages --------------------------------------------------------------------------- */

int32_t MPR_CLS_SRV_MSG(void *server, uint32_t type, void *data, uint32_t size, void *pipe)
{
    auto *s = static_cast<CLS_SERVER *>(server);
    auto *p = static_cast<CLS_PIPE *>(pipe);
    // 1. Clock requests first.
    if (gKELD_APPL_DEVICES.timLockServerMessage && gKELD_APPL_DEVICES.timLockServerMessage(server, type, data, pipe))
        return 1;
    switch (type) {
    case MPR_MSG_LIST:
    case MPR_MSG_SUBSCRIBE:
    case MPR_MSG_UNSUBSCRIBE:
    case MPR_MSG_COMMAND:
        break;
    default:
        // Not a player message: 0 leaves the data with the caller, who has to free it. Each path
        // below frees it here and answers 1.
        return 0;
    }
    // The player layer is not running, so the message is dropped without an answer.
    if (!gMPRSYS) {
        MEM_DISPOSE_PTR(&data);
        return 1;
    }
    // Needed here too, because messages can arrive on the lent server without _MPR_SRV_INIT having
    // read the settings.
    readSettings();
    if (!admitted(s, p, type, data, size)) {
        MEM_DISPOSE_PTR(&data);
        return 1;
    }
    if (type == MPR_MSG_LIST) listRequest(s, p, data, size);
    else if (type == MPR_MSG_SUBSCRIBE) subscribe(s, p, data, size);
    else if (type == MPR_MSG_UNSUBSCRIBE) unsubscribe(s, p, data, size);
    else command(s, p, data, size);
    MEM_DISPOSE_PTR(&data);
    return 1;
}

int32_t MPR_CLS_SRV_STATUS(void *pipe, int32_t state)
{
    auto *p = static_cast<CLS_PIPE *>(pipe);
    if (!p || (state != CLS_PIPE_S_OPENED && state != CLS_PIPE_S_CLOSED)) return 0;
    uint8_t dotted[32];
    CLS_IP2IPS(p->peerIP, dotted);
    const std::string info = STR_TEXT(dotted);
    if (state == CLS_PIPE_S_OPENED) {
        CP_CORE_MESSAGEC("Remote Alias Connected", 0, info.c_str(), kLocation, 0, CP_MSG_LEVEL_MESSAGE);
        return 0;
    }
    CP_CORE_MESSAGEC("Remote Alias Disconnected", 0, info.c_str(), kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    // A station may have subscribed to several players on this pipe, so all its entries go, not
    // just the first.
    dropSubscribers([&](const MPR_SUBSCRIBER &s) { return s.pipe == p; }, false);
    // A completion still to come has nowhere to go: the pipe listens for the next station.
    for (auto &e : gSrv.pending)
        if (e.second.pipe == p) e.second.pipe = nullptr;
    return 0;
}

void _MPR_CLS_SRV_DEV_COMPLETION(uint32_t, int32_t result, uint32_t command, uint32_t clipRef, void *data,
                                 uint32_t size, uint32_t context)
{
    // A block this completion owns goes once it has been sent on.
    struct Owned {
        void *data;
        bool owned;
        ~Owned()
        {
            // Done in a destructor so that each early return below frees the block as well.
            if (owned) MEM_DISPOSE_PTR(&data);
        }
    } const owned{data, MPR_COMPLETION_OWNS_DATA(command)};
    auto it = gSrv.pending.find(context);
    // The context is unknown once _MPR_SRV_KILL has cleared the list.
    if (it == gSrv.pending.end()) return;
    // Copied before the erase, which destroys the entry. Erasing ahead of the send frees the
    // pipe's slot even when the send fails.
    const Pending p = it->second;
    gSrv.pending.erase(it);
    // The client gave no hook, so it does not wait for a completion and none is sent.
    if (!get32(p.head, MPR_REQ_HOOK)) {
        CP_CORE_MESSAGEC("Sending No Alias Completion", 0, "", kLocation, 0, CP_MSG_LEVEL_3);
        return;
    }
    std::vector<uint8_t> out;
    if (!data) size = 0;
    // MPR_REQ_HEAD includes the closing data word, so the data starts at MPR_REQ_DATA and that
    // word moves behind it. With 8 bytes of data it lies at MPR_REQ_DATA + 8.
    out.resize(MPR_REQ_HEAD + size);
    memcpy(out.data(), p.head, MPR_REQ_DATA);
    put32(out.data(), MPR_REQ_CLIPREF, clipRef);
    put32(out.data(), MPR_REQ_RESULT, uint32_t(result));
    put32(out.data(), MPR_REQ_SIZE, size);
    if (size) {
        memcpy(out.data() + MPR_REQ_DATA, data, size);
        // Swapped in the outgoing copy, because the block passed in may still belong to the
        // caller.
        MPR_SWIXEL_REQ_DATA(uint16_t(command), 1, out.data() + MPR_REQ_DATA, size);
    }
    put32(out.data(), MPR_REQ_DATA + size, 0);
    CP_CORE_MESSAGEC("Sending Alias Completion", 0, "", kLocation, 0, CP_MSG_LEVEL_3);
    if (!sendOn(p.server, p.pipe, out.data(), MPR_MSG_COMPLETION, uint32_t(out.size())))
        logFailure("Cant send result to client", "CLS_SERVER_SEND");
}
