/*
 * mpralias.cpp -- the remote player kind (13): the alias's client on the
 * other station's player server, its forwarding of commands, its pending
 * requests and their deadlines, and what the server pushes (see
 * mpralias.h).
 */
#include "players/mpralias.h"

#include <cstring>
#include <list>
#include <string>

#include "comm/address.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/packet.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "players/mprkinds.h"
#include "players/mprsrv.h"
#include "players/mprstat.h"

// Incremented before use, so the first forwarded request carries 1. One counter serves every
// alias, and a request that fails in the send has used up its number all the same. After
// 0xFFFFFFFF it wraps to 0.
uint32_t gREMOTESEQID = 0;

namespace {

constexpr const char *kLocation = "MPR ALIAS";
constexpr const char *kIdentText = "MPR Alias";
constexpr const char *kNoInfoText = "Remote Device (No Info yet)";
constexpr const char *kNamePrefix = "Remote ";
constexpr const char *kServerName = "MPR";
constexpr uint32_t kWantsCompletion = 1;   // the request's hook word: a completion is wanted
// General settings of a new alias (time values).
constexpr uint32_t kFiveSeconds = 0x0500;
// The seconds stand in the second byte and the frames in the lowest: 0x1E is 30, so 0x1E00 is 30
// seconds and 0 frames, and 0x0500 above is 5 seconds.
constexpr uint32_t kThirtySeconds = 0x1E00;
constexpr uint32_t kTwoFrames = 2;
constexpr uint32_t kTenFrames = 10;

// What this station remembers of a command it has sent. The hook, its context and the command
// handed back at the end come from here, not from the server's reply.
struct Request {
    uint32_t sequence;
    uint32_t deadline;
    uint16_t command;
    uint32_t clipRef;
    MPR_COMPLETION_HOOK hook;
    uint32_t context;
    // Set by the server's receipt message. It does not extend the deadline; it only chooses the
    // text logged when the request expires.
    bool acknowledged;
};

// The connection side of one remote player: open() creates it and stores it in kindPtr[0], idle()
// drives it, and close() deletes it. The client's callbacks carry the device id and look the alias
// up anew each time.
struct Alias {
    CLS_CLIENT *client = nullptr;
    uint32_t connectDeadline = 0;   // 0: connected or connecting
    uint8_t connecting = 0;
    uint8_t closed = 0;
    void *logon = nullptr;          // the logon under way (gMPR_ACCESS)
    std::list<Request> pending;
};

void logonEnd(Alias *a)
{
    if (a->logon && gMPR_ACCESS.logonFree) gMPR_ACCESS.logonFree(a->logon);
    a->logon = nullptr;
}

// Declared early because pipeData and pipeStatus both start the subscription, from different
// points of the logon.
void subscribe(const MPR_DEVICE *d, Alias *a);

Alias *aliasOf(const MPR_DEVICE *d)
{
    // kindPtr[0] is cast only for a remote player that is not simulated, since only open() below
    // puts an Alias there. After close() the slot is null, and callers treat that as no alias.
    return d && d->setup.kind == MPR_KIND_REMOTE && !(d->setup.flags & MPR_SETUP_F_SIMULATION)
               ? static_cast<Alias *>(d->kindPtr[0])
               : nullptr;
}

// The alias the client's reference names, while it exists and is open.
MPR_DEVICE *aliasById(uintptr_t user)
{
    // The reference is a device id and not a pointer, so a callback that arrives after the player
    // was removed finds nothing instead of reaching freed memory.
    MPR_DEVICE *d = gMPRSYS ? _MPR_DEV_FIND(nullptr, uint32_t(user), 0) : nullptr;
    return d && d->open && aliasOf(d) ? d : nullptr;
}

CLS_ADR addressOf(const MPR_DEVICE_SETUP *s)
{
    CLS_ADR a;
    memcpy(&a, s->kindArea, sizeof a);
    return a;
}

uint32_t remoteId(const MPR_DEVICE_SETUP *s)
{
    uint32_t id;
    memcpy(&id, s->kindArea + MPR_SETUP_REMOTE_ID, sizeof id);
    return id;
}

void logFailure(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_MESSAGEC(text, code, info.c_str(), kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
}

std::string commandText(const MPR_DEVICE *d, uint16_t command) { return STR_TEXT(_MPR_DEV_GETCMDSTR(d, command)); }

// The entry of a subscription or its end: this station's user and the remote id.
MPR_DEVICE_ENTRY entryOf(const MPR_DEVICE *d)
{
    // The fields are filled in host form and converted as the last step; the entry must not be
    // read as host data afterwards.
    MPR_DEVICE_ENTRY e{};
    CLS_GET_USER_NAME(e.name);
    e.deviceId = remoteId(&d->setup);
    MPR_SWIXEL_ENTRY(&e);
    return e;
}

// Every pending request ends with the result; the list is emptied first, so
// that a hook may give the alias new commands or remove it.
void endPending(MPR_DEVICE *d, Alias *a, int32_t result)
{
    // The id is copied first because a hook may remove the device. From the swap on, the loop uses
    // only locals, never d or a.
    const uint32_t id = d->setup.deviceId;
    std::list<Request> ending;
    ending.swap(a->pending);
    for (const Request &r : ending)
        if (r.hook) r.hook(id, result, r.command, r.clipRef, nullptr, 0, r.context);
}

void pipeData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
void pipeStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user);

// Makes the client but does not connect. The deadline set here lets idle() start the first attempt
// a second later, and the player shows as offline and unsubscribed until a status arrives. On
// failure 0 is returned and kindPtr[0] is left as it was.
uint32_t open(MPR_DEVICE *d)
{
    auto *a = new (std::nothrow) Alias;
    if (!a) return 0;
    a->client = CLS_CLIENT_INIT(pipeData, nullptr, pipeStatus, d->setup.deviceId);
    if (!a->client) {
        delete a;
        return 0;
    }
    d->kindPtr[0] = a;
    d->status.deviceState = MPR_DS_OFFLINE | MPR_DS_LOCAL | MPR_DS_ALIAS_UNSUBSCRIBED;
    d->statusChanged = 1;
    a->connectDeadline = TIMEOUT_MARK(0, MPR_ALIAS_CONNECT_SECONDS);
    a->connecting = 1;
    a->closed = 0;
    return 1;
}

// Ends the requests, tells the server if it can still be reached, then frees the alias. Closing a
// player that has no alias counts as success.
uint32_t close(MPR_DEVICE *d)
{
    Alias *a = aliasOf(d);
    if (!a) return 1;
    const uint32_t id = d->setup.deviceId;
    // The removed bit and the closed flag are set before the hooks run, so a command that a hook
    // gives to this alias is refused rather than queued on an object about to be deleted.
    d->status.deviceState |= MPR_DS_OFFLINE | MPR_DS_REMOVED;
    d->statusChanged = 1;
    a->closed = 1;
    endPending(d, a, MPR_ERR_REMOTE_CLOSED);
    // The lookup by id comes first: only if d is still the registered device may aliasOf look
    // inside it.
    if (_MPR_DEV_FIND(nullptr, id, 0) != d || aliasOf(d) != a) return 1;   // a hook took it
    if (CLS_CLIENT_IS_ONLINE(a->client)) {
        const MPR_DEVICE_ENTRY e = entryOf(d);
        CLS_CLIENT_SEND(a->client, &e, MPR_MSG_UNSUBSCRIBE, sizeof e);
    }
    // The slot is emptied before the client is killed, so a callback made during the kill finds no
    // alias and does nothing with it.
    d->kindPtr[0] = nullptr;
    logonEnd(a);
    CLS_CLIENT_KILL(a->client);
    delete a;
    return 1;
}

void defaultSetup(MPR_DEVICE_SETUP *s)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.port = int16_t(MPR_SERVER_PORT);
    STR_C2P(kServerName, a.atName);
    memcpy(s->kindArea, &a, sizeof a);
    // Id 0 stands for no remote player chosen; the device picker likewise returns 0 when nothing
    // was picked.
    const uint32_t none = 0;
    memcpy(s->kindArea + MPR_SETUP_REMOTE_ID, &none, sizeof none);
    uint32_t *g = s->general.value;
    g[MPR_GS_OPEN_PLAY_DURATION] = g[MPR_GS_OPEN_RECORD_DURATION] = kFiveSeconds;
    g[MPR_GS_TIMED_PLAY_LATENCY] = g[MPR_GS_PLAY_LATENCY] = kTwoFrames;
    g[MPR_GS_REC_START_LATENCY] = g[MPR_GS_REC_STOP_LATENCY] = kTwoFrames;
    g[MPR_GS_SEARCH_DURATION] = kTenFrames;
    g[MPR_GS_FILE_AVAILABLE_DELAY] = kFiveSeconds;
    g[MPR_GS_FILE_UPDATE_INTERVAL] = kThirtySeconds;
}

// The host dialog, then the device picker on that host.
uint32_t editSetup(MPR_DEVICE_SETUP *s)
{
    CLS_ADR a = addressOf(s);
    const MPR_UI_HANDLERS &ui = gMPR_UI_HANDLERS;
    uint8_t prompt[64];
    STR_C2P("Select MPR Host", prompt);
    // Leaving the host dialog without a choice keeps the setup as it was. Without a host handler
    // the address already in the setup goes on to the picker.
    if (ui.selectHost && !ui.selectHost(&a, prompt)) return 1;
    memcpy(s->kindArea, &a, sizeof a);
    if (!ui.devicePicker) return 1;
    uint8_t name[64] = {0};
    uint16_t kind = 0;
    uint32_t id = ui.devicePicker(&a, name, &kind, 0);
    if (!id) return 1;
    if (kind == MPR_KIND_REMOTE) {
        uint8_t text[64];
        STR_C2P("You may not create an alias of an Alias", text);
        if (ui.alert) ui.alert(text);
        // The refused choice is stored as id 0 below, so the setup names no remote player; the
        // remote name keeps its former text.
        id = 0;
    } else {
        STR_COPY_MAX(s->kindArea + MPR_SETUP_REMOTE_NAME, name, MPR_NAME_MAX);
    }
    memcpy(s->kindArea + MPR_SETUP_REMOTE_ID, &id, sizeof id);
    return 1;
}

// The periodic work of an alias, in this order: start a due connection attempt, let the client
// deliver its messages, drop an overfull input queue, and expire one request.
void idle(MPR_DEVICE *d)
{
    Alias *a = aliasOf(d);
    if (!a) return;
    const uint32_t id = d->setup.deviceId;
    // 1.
    if (a->connectDeadline && TIMEOUT_IS_EXPIRED(a->connectDeadline)) {
        CLS_ADR adr = addressOf(&d->setup);
        // Once an attempt has started the deadline is 0, and pipeStatus sets the next one if the
        // attempt fails. If it cannot even start, idle tries again after 5 seconds.
        a->connectDeadline = CLS_CLIENT_OPEN_ASYNC(a->client, &adr) ? 0 : TIMEOUT_MARK(0, MPR_ALIAS_RETRY_SECONDS);
    }
    // 2. The client's hooks may end the alias.
    CLS_CLIENT_IDLE(a->client);
    // Delivering messages runs completion hooks, and those may remove or reopen this player.
    // Neither d nor a may be used until this test has passed.
    if (_MPR_DEV_FIND(nullptr, id, 0) != d || aliasOf(d) != a) return;
    // 3.
    if (CLS_PIPE *pipe = a->client->pipe) {
        // The 51st waiting packet triggers the drop, and the whole queue goes, completions
        // included. A request whose completion is lost this way ends by its deadline.
        if (CLS_PAD_QUEUED_PACKETS(CLS_PAD_IN_QUEUE(pipe)) > MPR_ALIAS_WAITING_MAX) {
            uint8_t dotted[32];
            CLS_IP2IPS(pipe->peerIP, dotted);
            logFailure("Remote Alias is sending me lots of data I do not need.", MPR_ERR_FAILED,
                       STR_TEXT(dotted) + " - " + STR_TEXT(d->setup.name));
            CLS_PAD_DISPOSE(&CLS_PAD_IN_QUEUE(pipe));
        }
    }
    // 4.
    for (auto it = a->pending.begin(); it != a->pending.end(); ++it) {
        if (!TIMEOUT_IS_EXPIRED(it->deadline)) continue;
        // Copied and erased before the hook runs, so the hook sees the request gone and may send
        // new commands or remove the alias.
        const Request r = *it;
        a->pending.erase(it);
        if (r.hook) {
            logFailure(r.acknowledged ? "Controling Alias Timeout, was confirmed but not completed"
                                      : "Controling Alias Timeout, no completion",
                       MPR_ERR_REMOTE_TIMEOUT, commandText(d, r.command));
            r.hook(id, MPR_ERR_REMOTE_TIMEOUT, r.command, r.clipRef, nullptr, 0, r.context);
        }
        // Leaving the loop is required: the iterator is no longer valid after the erase, and the
        // hook may have deleted the alias. Further expired requests wait for the next idle calls.
        break;
    }
}

uint32_t remoteMain(MPR_DEVICE *d, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return open(d);
    case MPR_SEL_CLOSE: return close(d);
    case MPR_SEL_IDLE: idle(d); return 1;
    case MPR_SEL_DEFAULT_SETUP:
        if (!arg) return 0;
        defaultSetup(static_cast<MPR_DEVICE_SETUP *>(arg));
        return 1;
    case MPR_SEL_EDIT_SETUP: return arg ? editSetup(static_cast<MPR_DEVICE_SETUP *>(arg)) : 0;
    case MPR_SEL_RESET: close(d); return open(d);
    // Placeholder values for the time before the subscription; takeDescription later overwrites
    // the whole description with the remote player's.
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        desc->capabilities = 0;
        desc->recordBits = 0;
        desc->maxPlayClips = 0;
        desc->maxRecordClips = 0;
        STR_C2P(kNoInfoText, desc->kindText);
        return 1;
    }
    case MPR_SEL_IMMEDIATE:
        // This ends the requests on this side only and sends nothing to the server. A completion
        // that still arrives for one of them finds no entry and is logged.
        if (Alias *a = aliasOf(d)) endPending(d, a, MPR_ERR_FAILED);
        return 1;
    default: return 0;
    }
}

// Commands never reach it: MPR_CONTROL forwards every command of an alias.
uint32_t remoteControl(MPR_DEVICE *, MPR_ACTION *) { return 0; }

// The data bytes a command carries (N of the request).
uint32_t dataSize(uint16_t command, const void *data)
{
    if (!data) return 0;
    // A size of zero or more is fixed for the command; a negative one means that the data itself
    // must be measured below.
    const int32_t n = MPR_REQ_DATA_SIZE(command);
    if (n >= 0) return uint32_t(n);
    switch (command) {
    // The text goes with its terminating zero: "A01" gives 3 + 1 = 4 bytes. The count stops at 255
    // characters, so at most 256 bytes are sent.
    case MPR_CMD_RELOAD: return uint32_t(strnlen(static_cast<const char *>(data), 255) + 1);
    case MPR_CMD_SET_PROPERTY: {
        const uint32_t whole = MEM_GET_SIZE_PTR(data);
        return whole >= sizeof(MPR_PROPERTY) ? whole : uint32_t(sizeof(MPR_PROPERTY));
    }
    default: return MEM_GET_SIZE_PTR(data);   // 31 to 33: the layer's blocks
    }
}

uint32_t deadlineSeconds(const MPR_DEVICE *d, uint16_t command)
{
    // The kind tested is the one in the remote player's description, so the 250 seconds for a
    // movie apply once such a description has been taken over. Other opens get the default 15.
    if (command == MPR_CMD_OPEN_PLAY && d->description.kind == MPR_KIND_QUICKTIME) return MPR_ALIAS_MOVIE_OPEN_SECONDS;
    if (command == MPR_CMD_PLAY) return MPR_ALIAS_PLAY_SECONDS;
    if (command == MPR_CMD_GOTO || command == MPR_CMD_LIST_CLIPS) return MPR_ALIAS_LONG_SECONDS;
    return MPR_ALIAS_DEFAULT_SECONDS;
}

// A pushed or subscribed block of the remote player, as this alias's own.
void takeStatus(MPR_DEVICE *d, const uint8_t *bytes)
{
    // The whole block is replaced, so the offline and unsubscribed bits set by open() vanish
    // unless the received status has them too. The callers have checked the size.
    memcpy(&d->status, bytes, sizeof d->status);
    MPR_SWIXEL_STATUS(&d->status);
    d->status.deviceId = d->setup.deviceId;
    d->statusChanged = 1;
}

void takeDescription(MPR_DEVICE *d, const uint8_t *bytes)
{
    memcpy(&d->description, bytes, sizeof d->description);
    MPR_SWIXEL_DESCRIPTION(&d->description);
    d->description.deviceId = d->setup.deviceId;
    // The general settings stay those of the local setup; the remote player's own are discarded.
    d->description.general = d->setup.general;
    d->descriptionChanged = 1;
}

// Returns the list's end when the number is unknown, which is the normal case for a reply to a
// request that has already expired or been aborted.
std::list<Request>::iterator findSequence(Alias *a, uint32_t sequence)
{
    for (auto it = a->pending.begin(); it != a->pending.end(); ++it)
        if (it->sequence == sequence) return it;
    return a->pending.end();
}

void acknowledged(MPR_DEVICE *d, Alias *a, const uint8_t *b, uint32_t size)
{
    // A message without data is passed in with size 0 and is caught here, before any byte is read.
    if (size < MPR_REQ_HEAD) {
        logFailure("Alias cmd no data", MPR_ERR_SERVER_REFUSED, STR_TEXT(d->setup.name));
        return;
    }
    auto it = findSequence(a, CORE_GET_BE32(b + MPR_REQ_SEQUENCE));
    if (it == a->pending.end()) {
        logFailure("Alias cmd ack not found", MPR_ERR_SERVER_REFUSED,
                   commandText(d, CORE_GET_BE16(b + MPR_REQ_COMMAND)));
        return;
    }
    it->acknowledged = true;
}

void completed(MPR_DEVICE *d, Alias *a, const uint8_t *b, uint32_t size)
{
    if (size < MPR_REQ_HEAD) {
        logFailure("Alias reply has no data", MPR_ERR_SERVER_REFUSED, STR_TEXT(d->setup.name));
        return;
    }
    // The server echoes the hook word, and 0 means that no completion was wanted. Such a request
    // stays in the list, counting towards the limit, until its deadline removes it without a log
    // entry.
    if (!CORE_GET_BE32(b + MPR_REQ_HOOK)) return;
    const uint16_t command = CORE_GET_BE16(b + MPR_REQ_COMMAND);
    auto it = findSequence(a, CORE_GET_BE32(b + MPR_REQ_SEQUENCE));
    if (it == a->pending.end()) {
        logFailure("Control Alias reply not found (was expired)", MPR_ERR_REMOTE_TIMEOUT, commandText(d, command));
        return;
    }
    // N must fit the message it came in.
    const uint32_t n = CORE_GET_BE32(b + MPR_REQ_SIZE);
    // The size test above guarantees that the subtraction cannot go below zero. Adding the head to
    // n instead could wrap for a huge n and let it pass.
    if (n > size - MPR_REQ_HEAD) {
        logFailure("Alias reply larger than its message", MPR_ERR_SERVER_REFUSED, commandText(d, command));
        return;
    }
    // Taken out of the list before the hook runs, for the same reason as in idle: the hook may
    // change the list or delete the alias.
    const Request r = *it;
    a->pending.erase(it);
    // The hook gets its own copy, because pipeData disposes of the message's block on return. If
    // no memory is left, the hook still runs, with null data and size 0.
    void *data = n ? MEM_COPY_MEM(b + MPR_REQ_DATA, n, MEM_F_ALLOC) : nullptr;
    if (data) MPR_SWIXEL_REQ_DATA(r.command, 1, data, n);
    if (r.hook)
        r.hook(d->setup.deviceId, int32_t(CORE_GET_BE32(b + MPR_REQ_RESULT)), r.command,
               CORE_GET_BE32(b + MPR_REQ_CLIPREF), data, data ? n : 0, r.context);
    // For some commands the hook takes over the data and must dispose of it; in the other cases,
    // and when there is no hook, it ends here.
    if (!r.hook || !MPR_COMPLETION_OWNS_DATA(r.command)) MEM_DISPOSE_PTR(&data);
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

// The kind area's fields, in their stored form.
const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS_FLAGGED("remote", 0, 0),
    {"remoteDeviceId", MPR_SETUP_REMOTE_ID, CP_SETF_UINT, 4, 0, UINT32_MAX, nullptr, 0, 0},
    {"remoteName", MPR_SETUP_REMOTE_NAME, CP_SETF_PSTR, 64, 0, MPR_NAME_MAX, nullptr, 0, 0},
};

void pipeData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    MPR_DEVICE *d = aliasById(user);
    Alias *a = aliasOf(d);
    const auto *b = static_cast<const uint8_t *>(data);
    // A logon under way sees each message first. What it takes goes no further, and what it
    // declines is handled below like any other message.
    int32_t ended = 0;
    if (a && a->logon && gMPR_ACCESS.logonData &&
        gMPR_ACCESS.logonData(a->logon, a->client, type, data, size, &ended)) {
        if (ended) {
            logonEnd(a);
            // Any end of the logon leads to the subscription; the outcome is not examined here.
            subscribe(d, a);
        }
    } else if (a && !a->closed) {
        switch (type) {
        case MPR_MSG_SUBSCRIBED:
            // Only the exact size is accepted. The block holds the description first and the
            // status right behind it.
            if (size == MPR_SUBSCRIPTION_SIZE) {
                takeStatus(d, b + sizeof(MPR_DESCRIPTION));
                takeDescription(d, b);
                // The remote name and kind show in the player's item.
                _MPR_MONITOR_REDRAW();
            }
            break;
        case MPR_MSG_STATUS:
            if (size == sizeof(MPR_STATUS)) takeStatus(d, b);
            break;
        case MPR_MSG_DESCRIPTION:
            if (size == sizeof(MPR_DESCRIPTION)) takeDescription(d, b);
            break;
        case MPR_MSG_COMMAND: acknowledged(d, a, b, b ? size : 0); break;
        // The hook run in here may delete the alias, so nothing after the switch may touch d or a.
        case MPR_MSG_COMPLETION: completed(d, a, b, b ? size : 0); break;
        default: break;
        }
    }
    // The block belongs to this handler on every path, even when no alias was found; the functions
    // above copy whatever they keep.
    MEM_DISPOSE_PTR(&data);
}

void pipeStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    MPR_DEVICE *d = aliasById(user);
    Alias *a = aliasOf(d);
    if (!a) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED: {
        // Zero stops idle() from starting another attempt while this connection lasts.
        a->connectDeadline = 0;
        a->connecting = 0;
        uint8_t me[64], ident[64];
        CLS_GET_USER_NAME(me);
        STR_C2P(kIdentText, ident);
        CLS_PAD_SND_IDENT_MSG(pipe, me, ident, 0);
        // The subscription waits for the logon, where there is one.
        logonEnd(a);
        if (gMPR_ACCESS.logonBegin) a->logon = gMPR_ACCESS.logonBegin(a->client);
        // Also taken when logonBegin returns null: without a logon to wait for, the subscription
        // goes out at once.
        if (!a->logon) subscribe(d, a);
        break;
    }
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_OPEN_FAILED:
        logonEnd(a);
        // Pending requests are not ended by a lost connection. They keep their deadlines, while
        // new commands are refused until the client is online again.
        _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_OFFLINE, 1);
        a->connectDeadline = TIMEOUT_MARK(0, MPR_ALIAS_LOST_SECONDS);
        break;
    case CLS_PIPE_S_CLOSED:
        logonEnd(a);
        a->connectDeadline = TIMEOUT_MARK(0, MPR_ALIAS_CONNECT_SECONDS);
        break;
    default: break;
    }
}

void subscribe(const MPR_DEVICE *d, Alias *a)
{
    const MPR_DEVICE_ENTRY e = entryOf(d);
    CLS_CLIENT_SEND(a->client, &e, MPR_MSG_SUBSCRIBE, sizeof e);
}

}  // namespace

// Builds one message from the head, the command's data and any clip material, sends it, and only
// then records the request. Whenever 0 is returned nothing was recorded, so the completion hook
// will not be called and the caller must handle the refusal itself.
uint32_t _MPR_DEV_CONTROL_REMOTE_IMMED(MPR_DEVICE *d, uint16_t command, uint32_t clipRef, const void *data,
                                       const MPR_WHEN *when, MPR_COMPLETION_HOOK completion, uint32_t context)
{
    // 1.
    Alias *a = aliasOf(d);
    if (!a || a->closed || !CLS_CLIENT_IS_ONLINE(a->client) || (d->status.deviceState & MPR_DS_REMOVED)) return 0;
    if (a->pending.size() >= MPR_ALIAS_PENDING_MAX) {
        logFailure("Controling Alias failed, too many pending", MPR_ERR_FAILED, commandText(d, command));
        return 0;
    }
    // 2.
    const uint32_t n = dataSize(command, data);
    const void *extra = nullptr;
    uint32_t extraSize = 0;
    if (command == MPR_CMD_OPEN_PLAY && data) {
        const auto *spec = static_cast<const MPR_CLIPSPEC *>(data);
        // A clip that carries its own data needs that material on the other station too, so it
        // travels behind the clip specification.
        if (spec->flags & MPR_CLIP_F_DATA) extra = KELD_MATERIAL_DATA_GET(spec->material[1], &extraSize);
        if (!extra) extraSize = 0;
    }
    // 3.
    const uint32_t total = MPR_REQ_HEAD + n + extraSize;
    // Cleared memory matters: parts of the head that are not written below, such as the time when
    // no "when" was given, go out as zeros.
    auto *req = static_cast<uint8_t *>(MEM_NEW_PTR(total, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!req) {
        logFailure("Controling Alias failed, no mem", MPR_ERR_FAILED, commandText(d, command));
        return 0;
    }
    // 4.
    CORE_PUT_BE32(req + MPR_REQ_DEVICE, remoteId(&d->setup));
    CORE_PUT_BE16(req + MPR_REQ_COMMAND, command);
    CORE_PUT_BE32(req + MPR_REQ_CLIPREF, clipRef);
    if (when) {
        // Converted in a copy, as the caller's value must stay in host form. The command data is
        // treated likewise: it is converted inside the message.
        MPR_WHEN w = *when;
        MPR_SWIXEL_WHEN(&w);
        memcpy(req + MPR_REQ_WHEN, &w, sizeof w);
    }
    CORE_PUT_BE32(req + MPR_REQ_OWN_DEVICE, d->setup.deviceId);
    CORE_PUT_BE32(req + MPR_REQ_HOOK, completion ? kWantsCompletion : 0);
    CORE_PUT_BE32(req + MPR_REQ_CONTEXT, context);
    // N counts the command's data only. With 100 bytes of data and 40 of material the message is
    // the head plus 140 bytes and this word says 100, so the remainder is the material.
    CORE_PUT_BE32(req + MPR_REQ_SIZE, n);
    if (n) {
        memcpy(req + MPR_REQ_DATA, data, n);
        MPR_SWIXEL_REQ_DATA(command, 0, req + MPR_REQ_DATA, n);
    }
    if (extraSize) memcpy(req + MPR_REQ_HEAD + n, extra, extraSize);
    // 5.
    Request r{};
    r.deadline = TIMEOUT_MARK(0, deadlineSeconds(d, command));
    CORE_PUT_BE32(req + 8, r.deadline);
    // 6.
    r.sequence = ++gREMOTESEQID;
    CORE_PUT_BE32(req + MPR_REQ_SEQUENCE, r.sequence);
    r.command = command;
    r.clipRef = clipRef;
    r.hook = completion;
    r.context = context;
    const int32_t sent = CLS_CLIENT_SEND(a->client, req, MPR_MSG_COMMAND, total);
    // The message is freed whether or not the send succeeded; the request record keeps no pointer
    // into it.
    MEM_DISPOSE_PTR(&req);
    if (!sent) {
        logFailure("Controling Alias failed, client send failed", MPR_ERR_FAILED, commandText(d, command));
        return 0;
    }
    // Recorded before the yield, so that a completion handled during it would find its request.
    // Nothing after the yield uses d or a.
    a->pending.push_back(r);
    CP_CORE_YIELD_NO_SLEEP();
    return 1;
}

uint32_t MPR_ALIAS_CREATE(uint32_t device, const uint8_t *address, uint32_t flags, const uint8_t *name)
{
    if (!gMPRSYS || !address) return 0;
    MPR_DEVICE_SETUP s{};
    s.kind = MPR_KIND_REMOTE;
    s.deviceId = _MPR_NEW_DEVICE_ID();
    // The name "Deck 1" becomes "Remote Deck 1"; the joined text is cut to MPR_NAME_MAX
    // characters, prefix included.
    std::string full = kNamePrefix;
    if (name) full += STR_TEXT(name);
    STR_C2P(full.substr(0, MPR_NAME_MAX).c_str(), s.name);
    if (flags & MPR_ALIAS_F_NOT_AT_START) s.flags |= MPR_SETUP_F_NOT_AT_START;
    CLS_ADR a;
    memcpy(&a, address, sizeof a);
    if (a.port == 0) a.port = int16_t(MPR_SERVER_PORT);
    memcpy(s.kindArea, &a, sizeof a);
    memcpy(s.kindArea + MPR_SETUP_REMOTE_ID, &device, sizeof device);
    if (name) STR_COPY_MAX(s.kindArea + MPR_SETUP_REMOTE_NAME, name, MPR_NAME_MAX);
    MPR_DEVICE *d = _MPR_DEV_CREATE_ONE(&s, 0, 0, 0);
    if (d) _MPR_DEV_OPEN(d);
    // The device is looked up again instead of trusting d after the open. The id is returned as
    // long as the player exists, even if it is not connected yet.
    return _MPR_DEV_FIND(nullptr, s.deviceId, 0) ? s.deviceId : 0;
}

uint32_t _MPR_ALIAS_PENDING_COUNT(uint32_t device)
{
    // An unknown id or a player that is not an open alias gives 0. Requests sent without a hook
    // are counted too.
    const Alias *a = aliasOf(gMPRSYS ? _MPR_DEV_FIND(nullptr, device, 0) : nullptr);
    return a ? uint32_t(a->pending.size()) : 0;
}

extern const MPR_KIND_DESC gcMPR_KIND_REMOTE = {
    .kind = MPR_KIND_REMOTE,
    .name = "remote",
    .driver = {remoteMain, remoteControl},
    .emulatorMain = nullptr,
};

extern const MPR_KIND_FIELDS gcMPR_KIND_REMOTE_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
