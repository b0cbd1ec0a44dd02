/*
 * devmancl.cpp -- the device-server client (see devmancl.h).
 */
#include "devices/devmancl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "core/strings.h"

// Client for a device server: it captures devices over a shared connection, sends them commands
// and delivers statuses and completions to the callers' hooks. DEVMAN_CL_INIT must run first; it
// creates the global record and registers the idle and exit hooks. Requests go out through ask or
// a plain send, while unasked messages arrive in _DEVMAN_CL_DATA, which finds the capture or
// completion they belong to. Waiting and hooks can let other code release a capture, so pointers
// are checked with alive before further use. Captures of the same address share a CLS_CLIENT, and
// the last one to go closes it.
DEVMAN_CL_REC *gDEVMANCL;
DEVMAN_CL_WINDOWS gDEVMAN_CL_WINDOWS;

namespace {
constexpr const char *kLocation = "DEVMAN CL";
// A length-prefixed text: the first byte, 4, counts the letters.
const uint8_t kHookName[] = "\x04User";
constexpr uint32_t kRequesterVariable = 5;   // the core's variable naming this station's user

// A completion hook word of ours (2): the caller's hook and context, or a
// waiter of DEVMAN_CL_CMD_EXTENDED.
struct Waiter {
    void *reply;      // the completion block, once it came
    uint8_t waiting;
};
// Has either a waiter or a caller's hook. _DEVMAN_CL_DATA tests the waiter first, so the hook may
// be null only when there is one.
struct Completion {
    uint32_t captureId;
    DEVMAN_CL_HOOK hook;
    uintptr_t context;
    Waiter *waiter;
};
// Keyed by the number sent in the command's hook word, which comes back in the completion. Only
// the number travels, so a late or unknown completion is looked up in vain rather than followed as
// a pointer.
std::map<uint32_t, Completion> sCompletions;
uint32_t sNextCompletion;
CLS_ADR sChooserDefault;   // the chooser's remembered default (kind 0: not yet made)

// Compares the pointer with the list without reading through it, so it may be asked about a
// capture that has already been deleted.
bool alive(const DEVMAN_CL_CAPTURE_REC *cap)
{
    if (!gDEVMANCL || !cap) return false;
    const auto &v = gDEVMANCL->captures;
    return std::find(v.begin(), v.end(), cap) != v.end();
}

bool clsShared(const CLS_CLIENT *cls, const DEVMAN_CL_CAPTURE_REC *except)
{
    if (!gDEVMANCL) return false;
    for (const DEVMAN_CL_CAPTURE_REC *c : gDEVMANCL->captures)
        if (c != except && c->cls == cls) return true;
    return false;
}

// Takes the capture out of the list, drops its completions, closes the connection if no other
// capture uses it and frees the record. The caller must have checked alive, and the pointer is
// invalid afterwards.
void forget(DEVMAN_CL_CAPTURE_REC *cap)
{
    auto &v = gDEVMANCL->captures;
    v.erase(std::remove(v.begin(), v.end(), cap), v.end());
    // Entries with a waiter stay: they belong to a DEVMAN_CL_CMD_EXTENDED call that is still
    // running and removes its own.
    for (auto it = sCompletions.begin(); it != sCompletions.end();)
        it = it->second.captureId == cap->device.captureId && !it->second.waiter ? sCompletions.erase(it) : ++it;
    if (cap->cls && !clsShared(cap->cls, cap)) CLS_CLIENT_KILL(cap->cls);
    delete cap;
}

// Gives the station's user name, or the machine name if that is unset or empty. The buffer needs
// 128 bytes: the length and up to 127 characters.
void requesterName(uint8_t *name)
{
    uint8_t text[256] = {};
    if (CP_CORE_VAR_GET_STRING(kRequesterVariable, text) && text[0]) {
        STR_COPY_MAX(name, text, 127);
        return;
    }
    CLS_GET_MACHINE_NAME(name);
}

DEVMAN_CL_CAPTURE_MSG captureRequest(uint32_t deviceId, uint16_t accessMode)
{
    DEVMAN_CL_CAPTURE_MSG m{};
    m.deviceId = deviceId;
    m.accessMode = accessMode;
    requesterName(m.name);
    // Done last, as it turns the record into wire order; its numbers must not be read as host
    // values after this.
    DEVMAN_CL_CAPTURE_MSG_SWIXEL(&m);
    return m;
}

void sendIdent(CLS_CLIENT *cls)
{
    if (!cls || !cls->pipe) return;
    uint8_t machine[64], ident[64];
    CLS_GET_MACHINE_NAME(machine);
    STR_C2P(DEVMAN_CL_IDENT, ident);
    CLS_PAD_SND_IDENT_MSG(cls->pipe, machine, ident, 0);
}

// The default server address: TCP/IP on port 8026, the user to confirm it.
void defaultAddress(CLS_ADR *adr)
{
    CLS_ADR_INIT(adr);
    STR_C2P("4Devices", adr->atType);
    STR_C2P(DEVMAN_CL_DEFAULT_HOST, adr->host);
    adr->port = int16_t(DEVMAN_CL_PORT);
    adr->kind = CLS_ADR_KIND_TCPIP;
}

bool askHost(CLS_ADR *adr)
{
    uint8_t prompt[64];
    STR_C2P(DEVMAN_CL_HOST_PROMPT, prompt);
    return gDEVMAN_CL_WINDOWS.selectHost && gDEVMAN_CL_WINDOWS.selectHost(adr, prompt) == 1;
}

// Opens synchronously; once more on the last resolved IP address.
CLS_CLIENT *openClient(CLS_ADR *adr)
{
    // The callbacks get the registered cookie, not the record's address, so they can tell that the
    // client has been shut down since.
    CLS_CLIENT *cls = CLS_CLIENT_INIT(_DEVMAN_CL_DATA, nullptr, _DEVMAN_CL_STATUS, gDEVMANCL->handle);
    if (!cls) return nullptr;
    // The open call gets a copy, so the caller's address stays as it was for the second attempt
    // and for later comparison.
    CLS_ADR a = *adr;
    if (CLS_CLIENT_OPEN(cls, &a)) return cls;
    if (adr->kind == CLS_ADR_KIND_TCPIP && adr->ip[0]) {
        a = *adr;
        CLS_IP2IPS(adr->ip[0], a.host);
        if (CLS_CLIENT_OPEN(cls, &a)) return cls;
    }
    CLS_CLIENT_KILL(cls);
    return nullptr;
}

void report(const char *text, int32_t code, const char *info) { CP_CORE_MESSAGEC(text, code, info, kLocation, 0, CP_MSG_LEVEL_ERROR); }

void reportAddress(const CLS_ADR *adr)
{
    uint8_t text[256];
    char info[256];
    CLS_ADR_TO_STRING(adr, text);
    STR_P2C(text, info);
    report("Cannot open the connection to the Device Server", -1, info);
}

// A request and its one reply type within the seconds: the reply block, or null.
void *ask(CLS_CLIENT *cls, uint32_t type, const void *data, uint32_t size, uint32_t reply, uint32_t seconds)
{
    uint8_t timedOut = 0;
    uint32_t got = 0;
    return CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(cls, type, data, size, reply, reply, &timedOut, &got, seconds, 0);
}

// Request 3 and reply 4; 1 with the record stored.
bool requestCapture(DEVMAN_CL_CAPTURE_REC *cap, uint32_t deviceId, uint16_t accessMode)
{
    DEVMAN_CL_CAPTURE_MSG m = captureRequest(deviceId, accessMode);
    void *reply = ask(cap->cls, DEVMAN_CL_M_CAPTURE, &m, sizeof m, DEVMAN_CL_M_CAPTURE_REPLY, DEVMAN_CL_REPLY_SECONDS);
    if (!reply) {
        report("Device Capture Failed...", -1, "Timeout");
        return false;
    }
    const uint32_t size = MEM_GET_SIZE_PTR(reply);
    // The size must match exactly before the bytes are copied over the record; a differing reply
    // leaves cap->device untouched.
    if (size != DEVMAN_CL_DEVICE_SIZE) {
        char info[64];
        std::snprintf(info, sizeof info, "device record of %u bytes", size);
        report("Device Capture Failed...", -1, info);
        MEM_DISPOSE_PTR(&reply);
        return false;
    }
    std::memcpy(&cap->device, reply, sizeof cap->device);
    DEVMAN_CL_DEVICE_SWIXEL(&cap->device);
    MEM_DISPOSE_PTR(&reply);
    return true;
}

void callStatusHook(DEVMAN_CL_CAPTURE_REC *cap)
{
    DEVMAN_CL_STATUS_MSG s{};
    s.deviceId = cap->device.deviceId;
    s.captureId = cap->device.captureId;
    std::memcpy(s.status, cap->device.status, sizeof s.status);
    cap->statusHook(0, s.captureId, &s, cap->statusContext);
}

// Command record and data in wire order, in a new vector.
std::vector<uint8_t> wireCommand(const DEVMAN_CL_CMD *cmd)
{
    std::vector<uint8_t> block(DEVMAN_CL_CMD_SIZE + size_t(cmd->dataSize));
    DEVMAN_CL_CMD w = *cmd;
    DEVMAN_CL_CMD_SWIXEL(&w);
    std::memcpy(block.data(), &w, sizeof w);
    if (cmd->dataSize) std::memcpy(block.data() + DEVMAN_CL_CMD_SIZE, cmd + 1, cmd->dataSize);
    return block;
}

// Sends a command: 55 as 13, anything else as 7 with reply 8 (3 of the
// command algorithm). The reply's result, the send's for 55; 0 on failure.
uint32_t commandCore(DEVMAN_CL_CAPTURE_REC *cap, DEVMAN_CL_CMD *cmd)
{
    if (!alive(cap)) {
        report("Device Command Failed...", -1, "No such capture");
        return 0;
    }
    if (cap->device.accessMode == DEVMAN_CL_ACCESS_QUICK_ONLY && cmd->command != DEVMAN_CL_CMD_QUICK) {
        char info[64];
        std::snprintf(info, sizeof info, "command %u on a device captured for command 55 only", cmd->command);
        report("Device Command Failed...", -1, info);
        return 0;
    }
    // Lets the connection handle what is outstanding, so that the online test below sees a loss
    // that has just happened.
    CLS_CLIENT_IDLE(cap->cls);
    if (!CLS_CLIENT_IS_ONLINE(cap->cls)) {
        report("Device Pipe was closed, re-opening...", -1, nullptr);
        // This command is given up, not queued; the caller has to send it again once the
        // connection is back.
        return 0;
    }
    // Filled in from the capture, overwriting what the caller had put there. After a re-capture
    // the record holds the server's latest ids.
    cmd->deviceId = cap->device.deviceId;
    cmd->captureId = cap->device.captureId;
    const std::vector<uint8_t> block = wireCommand(cmd);
    if (cmd->command == DEVMAN_CL_CMD_QUICK)
        return uint32_t(CLS_CLIENT_SEND(cap->cls, block.data(), DEVMAN_CL_M_COMMAND_QUICK, uint32_t(block.size())));
    void *reply = ask(cap->cls, DEVMAN_CL_M_COMMAND, block.data(), uint32_t(block.size()), DEVMAN_CL_M_COMMAND_REPLY,
                      DEVMAN_CL_COMMAND_SECONDS);
    if (!reply) {
        // A user abort also ends without a reply, but it is no time-out and is not reported.
        if (!CP_CORE_USER_ABORTED()) report("Device Command Failed...", -1, "Timeout");
        return 0;
    }
    const uint32_t size = MEM_GET_SIZE_PTR(reply);
    uint32_t result = 0;
    // The result is the first four bytes in big-endian order: 00 00 01 02 gives 258. A result of 0
    // looks the same to callers as a failure.
    if (size >= 4) result = CORE_GET_BE32(static_cast<const uint8_t *>(reply));
    else report("Device Command Failed...", -1, "reply shorter than its result");
    MEM_DISPOSE_PTR(&reply);
    cmd->result = result;
    return result;
}

uint32_t newCompletion(const Completion &c)
{
    // Skips 0 when the counter wraps, since 0 in the hook word means that nobody waits for the
    // completion.
    if (++sNextCompletion == 0) sNextCompletion = 1;
    sCompletions[sNextCompletion] = c;
    return sNextCompletion;
}

// The completion of a waiting command: idles until it comes, the
// connection goes, the time-out passes after the last activity or the
// user aborts. The completion block, or null.
void *awaitCompletion(DEVMAN_CL_CAPTURE_REC *cap, Waiter *w, uint32_t timeout)
{
    const uint16_t cursor = CP_BUSY_GET();
    CP_BUSY_SET(CLS_CURSOR_WAIT);
    CLS_CLIENT *cls = cap->cls;
    CPT deadline;
    _CLS_LATER(&deadline, timeout);
    while (!w->reply) {
        // alive comes first: if the capture was released during the last pass, its client may be
        // gone too, and the short circuit keeps cls from being used.
        if (!alive(cap) || !CLS_CLIENT_IS_ONLINE(cls) || _CLS_PASSED(&deadline) || CP_CORE_USER_ABORTED()) break;
        // Activity starts the time-out afresh, so a long job that keeps reporting is not cut off.
        if (CLS_CLIENT_WAIT_PASS(cls)) _CLS_LATER(&deadline, timeout);
    }
    CP_BUSY_SET(int16_t(cursor));
    return w->reply;
}
}  // namespace

int32_t DEVMAN_CL_INIT(const uint8_t *userName)
{
    // A second call succeeds without doing anything; the name given first is kept.
    if (gDEVMANCL) return 1;
    auto *r = new (std::nothrow) DEVMAN_CL_REC{};
    if (!r) {
        CP_CORE_ERRORC("Out of memory for the device-server client", -108, kLocation);
        return 0;
    }
    if (userName) STR_COPY_MAX(r->name, userName, sizeof r->name - 1);
    r->handle = CP_ASYNC_REGISTER_COOKIE(r);
    r->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(_DEVMAN_CL_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                                 kHookName, 1);
    r->exitHook = CP_CORE_HOOK_REGISTER_EXTENDED(_DEVMAN_CL_KILL, 0, CP_HOOK_LATE_EXIT, kHookName, 1);
    // Published last, when the cookie and hooks are in place, because the other functions take a
    // non-null pointer as "started".
    gDEVMANCL = r;
    return 1;
}

// Finds or opens a connection, asks the server for the device and returns the new capture, or
// null. The caller ends it with DEVMAN_CL_RELEASE.
DEVMAN_CL_CAPTURE_REC *DEVMAN_CL_CAPTURE(CLS_ADR *adr, uint32_t deviceId, void *, uint16_t accessMode,
                                         DEVMAN_CL_HOOK statusHook, uintptr_t context)
{
    if (!gDEVMANCL || !deviceId) {
        report("Device Capture Failed...", -1, gDEVMANCL ? "no device id" : "the client is not started");
        return nullptr;
    }
    CLS_ADR chosen;
    if (!adr) {
        defaultAddress(&chosen);
        if (!askHost(&chosen)) return nullptr;
        adr = &chosen;
    } else if (adr->kind == 0) {
        defaultAddress(adr);
        if (!askHost(adr)) return nullptr;
    }
    CLS_CLIENT *cls = nullptr;
    for (DEVMAN_CL_CAPTURE_REC *c : gDEVMANCL->captures)
        if (CLS_ADR_COMPARE(&c->address, adr)) cls = c->cls;
    // Remembers whether the client is new: only a new one needs the identification, and only a new
    // one may be closed here on failure.
    const bool made = !cls;
    if (made && !(cls = openClient(adr))) {
        reportAddress(adr);
        return nullptr;
    }
    auto *cap = new (std::nothrow) DEVMAN_CL_CAPTURE_REC{};
    if (!cap) {
        if (made) CLS_CLIENT_KILL(cls);
        CP_CORE_ERRORC("Out of memory for a device capture", -108, kLocation);
        return nullptr;
    }
    cap->owner = gDEVMANCL;
    cap->cls = cls;
    cap->address = *adr;
    // Listed before the request goes out, because alive, the status callback and the sharing test
    // all work from this list.
    gDEVMANCL->captures.push_back(cap);
    if (made) sendIdent(cls);
    if (!requestCapture(cap, deviceId, accessMode)) {
        // Checked again, as the capture may have been released while the reply was awaited.
        if (alive(cap)) forget(cap);   // a new client goes with it
        return nullptr;
    }
    // Set only after success, so the hook is never called for a capture that the caller does not
    // get.
    cap->statusHook = statusHook;
    cap->statusContext = context;
    // Makes the next _DEVMAN_CL_IDLE report the status that came with the capture, after this call
    // has returned.
    cap->statusChanged = 1;
    return cap;
}

// The capture is dropped here even if the server does not confirm, so the pointer must not be used
// after the call. Releasing one that is already gone does nothing.
void DEVMAN_CL_RELEASE(DEVMAN_CL_CAPTURE_REC *cap)
{
    if (!alive(cap)) return;
    const uint32_t id = CORE_BE(cap->device.captureId);
    void *reply = ask(cap->cls, DEVMAN_CL_M_RELEASE, &id, sizeof id, DEVMAN_CL_M_RELEASE_REPLY, DEVMAN_CL_REPLY_SECONDS);
    if (reply) MEM_DISPOSE_PTR(&reply);
    else CP_CORE_MESSAGEC("Device Release not confirmed", -1, "Timeout", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    if (alive(cap)) forget(cap);
}

void DEVMAN_CL_CMD_INIT(DEVMAN_CL_CMD *command, uint32_t value)
{
    if (!command) return;
    *command = DEVMAN_CL_CMD{};
    command->value = value;
}

// Sends a command in one of two ways. Without wait it returns after the command's reply, and the
// hook is called when the completion comes; with wait it idles until the completion is there.
// Returns 0 on failure.
uint32_t DEVMAN_CL_CMD_EXTENDED(DEVMAN_CL_CAPTURE_REC *cap, DEVMAN_CL_CMD *cmd, DEVMAN_CL_HOOK hook,
                                uintptr_t context, int32_t wait, void **replyOut, uint32_t timeout)
{
    if (replyOut) *replyOut = nullptr;
    if (!cmd || !alive(cap)) {
        report("Device Command Failed...", -1, "No such capture");
        return 0;
    }
    if (!timeout) timeout = DEVMAN_CL_DEFAULT_TIMEOUT;
    // The quick command takes this path even when wait is set, because commandCore sends it
    // without asking for a reply.
    if (!wait || cmd->command == DEVMAN_CL_CMD_QUICK) {
        uint32_t id = 0;
        // Registered before sending, since the completion may arrive while commandCore is still
        // waiting for its reply. Without a hook the id stays 0 and the completion is discarded.
        if (hook) id = newCompletion({cap->device.captureId, hook, context, nullptr});
        cmd->hook = id;
        // The record has room for 32 bits only; the full context is kept in the Completion, and
        // the hook receives that one.
        cmd->context = uint32_t(context);
        if (hook) {
            cmd->deviceId = cap->device.deviceId;
            cmd->captureId = cap->device.captureId;
            // Keeps the record alone; the data behind it is not copied.
            std::memcpy(&cap->pendingCmd, cmd, sizeof cap->pendingCmd);
            cap->commandPending = 1;
            cap->pendingTimeout = timeout;
        }
        const uint32_t result = commandCore(cap, cmd);
        // Nothing was accepted, so the hook is withdrawn and will not be called.
        if (!result && id) {
            sCompletions.erase(id);
            if (alive(cap)) cap->commandPending = 0;
        }
        return result;
    }
    // Lives on this stack frame while sCompletions points to it, so the entry must be erased
    // before the function returns.
    Waiter w{nullptr, 1};
    const uint32_t id = newCompletion({cap->device.captureId, nullptr, 0, &w});
    cmd->hook = id;
    cmd->context = 0;
    uint32_t result = commandCore(cap, cmd);
    void *done = result && alive(cap) ? awaitCompletion(cap, &w, timeout) : w.reply;
    sCompletions.erase(id);   // a late completion is dropped
    if (!done) {
        if (result) report("Device Command Failed...", -1, "No completion");
        return 0;
    }
    // Already in host order, as _DEVMAN_CL_DATA swapped it on arrival.
    auto *rec = static_cast<DEVMAN_CL_CMD *>(done);
    // The hook only borrows the block; it is disposed of below or handed to the caller through
    // replyOut, who must then dispose of it.
    if (hook) hook(0, rec->captureId, rec, context);
    if (replyOut) {
        *replyOut = done;
    } else {
        // Copied back only if the data is as long as what was sent, because the caller's block is
        // known to have room for just that much.
        if (!hook && rec->dataSize == cmd->dataSize) std::memcpy(cmd, done, DEVMAN_CL_CMD_SIZE + size_t(cmd->dataSize));
        MEM_DISPOSE_PTR(&done);
    }
    return result;
}

// Sends a command of four numbers without data, hook or waiting. The cleared record has a dataSize
// of 0, so nothing beyond the local cmd is read.
uint32_t DEVMAN_CL_CMD_QUICK_P4(DEVMAN_CL_CAPTURE_REC *cap, uint16_t code, uint32_t p1, uint32_t p2, uint32_t p3,
                                uint32_t p4)
{
    if (!cap) return 0;
    DEVMAN_CL_CMD cmd;
    DEVMAN_CL_CMD_INIT(&cmd, 0);
    cmd.command = code;
    cmd.param[0] = p1;
    cmd.param[1] = p2;
    cmd.param[2] = p3;
    cmd.param[3] = p4;
    return DEVMAN_CL_CMD_EXTENDED(cap, &cmd, nullptr, 0, 0, nullptr, 0);
}

void DEVMAN_CL_ARCHIVE_MSG(int32_t) {}

// Receives messages from the server and owns the data block: it is disposed of at the end, except
// when a waiter takes it over.
void _DEVMAN_CL_DATA(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    DEVMAN_CL_REC *r = gDEVMANCL;
    // A cookie that no longer leads to the current record belongs to a client that has been shut
    // down; its message is dropped.
    if (!r || CP_ASYNC_FIND_COOKIE(uint32_t(user)) != r || !data) {
        MEM_DISPOSE_PTR(&data);
        return;
    }
    auto *bytes = static_cast<uint8_t *>(data);
    if (type == DEVMAN_CL_M_STATUS && size == DEVMAN_CL_STATUS_MSG_SIZE) {
        DEVMAN_CL_STATUS_MSG s;
        std::memcpy(&s, bytes, sizeof s);
        DEVMAN_CL_STATUS_MSG_SWIXEL(&s);
        // Runs over a copy of the list because a hook may release captures, which would change the
        // vector under the loop. For the same reason each pointer is checked before use.
        for (DEVMAN_CL_CAPTURE_REC *c : std::vector<DEVMAN_CL_CAPTURE_REC *>(r->captures)) {
            if (!alive(c) || c->device.deviceId != s.deviceId || c->device.captureId != s.captureId ||
                !c->statusHook)
                continue;
            std::memcpy(c->device.status, s.status, sizeof s.status);
            c->statusHook(0, s.captureId, &s, c->statusContext);
            break;
        }
    } else if (type == DEVMAN_CL_M_COMPLETE && size >= DEVMAN_CL_CMD_SIZE) {
        auto *rec = static_cast<DEVMAN_CL_CMD *>(data);
        DEVMAN_CL_CMD_SWIXEL(rec);
        auto it = rec->hook ? sCompletions.find(rec->hook) : sCompletions.end();
        // The subtraction cannot wrap, since the branch is entered only for blocks at least as
        // long as the record.
        if (size - DEVMAN_CL_CMD_SIZE != rec->dataSize) {
            CP_CORE_MESSAGEC("Device completion of the wrong size", -1, nullptr, kLocation, 0, CP_MSG_LEVEL_ERROR);
        } else if (it != sCompletions.end()) {
            // Copied and erased before the hook runs, so the hook can send new commands without
            // touching this entry, and it is called once at most.
            const Completion c = it->second;
            sCompletions.erase(it);
            for (DEVMAN_CL_CAPTURE_REC *cap : r->captures)
                if (cap->device.captureId == rec->captureId) cap->commandPending = 0;
            if (c.waiter) {
                c.waiter->reply = data;   // the waiter owns the block now
                return;
            }
            c.hook(0, rec->captureId, rec, c.context);
        }
    } else if (type == DEVMAN_CL_M_CAPTURE_REPLY && size == DEVMAN_CL_DEVICE_SIZE) {
        DEVMAN_CL_DEVICE d;   // a re-capture after a re-open
        std::memcpy(&d, bytes, sizeof d);
        DEVMAN_CL_DEVICE_SWIXEL(&d);
        for (DEVMAN_CL_CAPTURE_REC *cap : r->captures) {
            // Only captures marked by _DEVMAN_CL_STATUS take the new record, and each reply serves
            // one of them, so two captures of one device are renewed by two replies.
            if (!cap->recapturing || cap->device.deviceId != d.deviceId) continue;
            cap->device = d;
            cap->recapturing = 0;
            cap->statusChanged = 1;
            break;
        }
    } else if (type >= DEVMAN_CL_M_ARCHIVE_FIRST && type <= DEVMAN_CL_M_ARCHIVE_LAST && size == 4) {
        DEVMAN_CL_ARCHIVE_MSG(int32_t(CORE_GET_BE32(bytes)));
    }
    MEM_DISPOSE_PTR(&data);
}

// Follows the state of a connection for the captures on it. After a loss it sets the time of the
// next attempt; after a re-opening it identifies the station and captures each device again.
void _DEVMAN_CL_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    DEVMAN_CL_REC *r = gDEVMANCL;
    if (!r || CP_ASYNC_FIND_COOKIE(uint32_t(user)) != r) return;
    std::vector<DEVMAN_CL_CAPTURE_REC *> on;
    for (DEVMAN_CL_CAPTURE_REC *c : r->captures)
        if (c->cls && c->cls->pipe == pipe) on.push_back(c);
    switch (code) {
    case CLS_PIPE_S_LOST:
        report("Connection to Device Server broken", -1, nullptr);
        for (DEVMAN_CL_CAPTURE_REC *c : on) c->commandPending = 0;
        _CLS_LATER(&pipe->reconnectTime, DEVMAN_CL_RECONNECT_SECONDS);
        break;
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED:
        // Empty while DEVMAN_CL_CAPTURE is opening a new client, as its capture is not yet listed;
        // that function sends the identification itself.
        if (on.empty()) break;
        sendIdent(on[0]->cls);
        if (code != CLS_PIPE_S_REOPENED) break;
        CP_CORE_MESSAGEC("Connection to Device Server re-opened", 0, nullptr, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
        for (DEVMAN_CL_CAPTURE_REC *c : on) {
            const DEVMAN_CL_CAPTURE_MSG m = captureRequest(c->device.deviceId, c->device.accessMode);
            // Sent without waiting; the reply comes to _DEVMAN_CL_DATA, which stores it. If the
            // send fails, the mark stays 0.
            c->recapturing = uint8_t(CLS_CLIENT_SEND(c->cls, &m, DEVMAN_CL_M_CAPTURE, sizeof m) ? 1 : 0);
        }
        break;
    default: break;
    }
}

void _DEVMAN_CL_IDLE(uint32_t)
{
    if (!gDEVMANCL) return;
    // Both conditions are tested on each turn, because idling and hooks can release captures or
    // shut the client down.
    for (size_t i = 0; gDEVMANCL && i < gDEVMANCL->captures.size(); i++) {
        DEVMAN_CL_CAPTURE_REC *c = gDEVMANCL->captures[i];
        if (c->releaseRequested) {
            DEVMAN_CL_RELEASE(c);
            // The release has changed the list, so the rest is left to the next idle call.
            return;
        }
        CLS_CLIENT_IDLE(c->cls);
        if (!alive(c) || !c->statusChanged) continue;
        // Cleared before the hook runs, so that a change noted during the hook is reported next
        // time and not lost.
        c->statusChanged = 0;
        if (c->statusHook) callStatusHook(c);
    }
}

// Ends the client in an order that matters: the captures are released while gDEVMANCL is still
// set, since alive fails without it and the loop would not end. Each release may wait for the
// server's reply.
void _DEVMAN_CL_KILL(uint32_t)
{
    DEVMAN_CL_REC *r = gDEVMANCL;
    if (!r) return;
    while (!r->captures.empty()) DEVMAN_CL_RELEASE(r->captures.front());
    if (r->idleHook) CP_CORE_HOOK_UNREGISTER(r->idleHook);
    if (r->exitHook) CP_CORE_HOOK_UNREGISTER(r->exitHook);
    CP_ASYNC_UNREGISTER_COOKIE(r->handle);
    sCompletions.clear();
    gDEVMANCL = nullptr;
    delete r;
}

// Fetches the server's devices into out, which is emptied first and stays empty on failure. A
// reply of 0 bytes is a valid, empty list.
int32_t DEVMAN_CL_LIST_DEVICES(CLS_CLIENT *client, std::vector<DEVMAN_CL_ENTRY> *out)
{
    out->clear();
    void *reply = ask(client, DEVMAN_CL_M_LIST, nullptr, 0, DEVMAN_CL_M_LIST_REPLY, DEVMAN_CL_REPLY_SECONDS);
    const uint32_t size = reply ? MEM_GET_SIZE_PTR(reply) : 0;
    if (!reply || size % DEVMAN_CL_ENTRY_SIZE) {
        char info[64];
        std::snprintf(info, sizeof info, reply ? "device list of %u bytes" : "Timeout", size);
        report("Device List Failed...", -1, info);
        MEM_DISPOSE_PTR(&reply);
        return 0;
    }
    out->resize(size / DEVMAN_CL_ENTRY_SIZE);
    std::memcpy(out->data(), reply, size);
    for (DEVMAN_CL_ENTRY &e : *out) {
        DEVMAN_CL_ENTRY_SWIXEL(&e);
        // Limits the length byte to the characters that fit, so a wrong length from the server
        // cannot make readers run past the name.
        if (e.name[0] > sizeof e.name - 1) e.name[0] = sizeof e.name - 1;
    }
    MEM_DISPOSE_PTR(&reply);
    return 1;
}

// Lets the user pick a device and returns its id, or 0 if none was chosen or the list failed.
// Without a client it opens a connection for this call only. nameOut needs 64 bytes.
uint32_t DEVMAN_CL_SELECT_DEVICE(CLS_CLIENT *client, uint32_t selected, uint8_t *nameOut, CLS_ADR *adr,
                                 const uint8_t *title)
{
    CLS_CLIENT *temporary = nullptr;
    if (!client) {
        CLS_ADR a;
        if (adr && adr->kind) {
            a = *adr;
        } else {
            if (!sChooserDefault.kind) defaultAddress(&sChooserDefault);
            // Edited as a copy, so that cancelling the question leaves the remembered default as
            // it was.
            CLS_ADR edited = sChooserDefault;
            if (!askHost(&edited)) return 0;
            sChooserDefault = edited;
            a = edited;
        }
        // Has no callbacks: only the direct reply to the list request matters on this connection.
        temporary = CLS_CLIENT_INIT_AND_OPEN(&a, nullptr, nullptr, nullptr, 0);
        if (!temporary) {
            reportAddress(&a);
            return 0;
        }
        sendIdent(temporary);
        client = temporary;
    }
    std::vector<DEVMAN_CL_ENTRY> devices;
    uint32_t chosen = 0;
    if (DEVMAN_CL_LIST_DEVICES(client, &devices)) {
        const int32_t row = gDEVMAN_CL_WINDOWS.chooser ? gDEVMAN_CL_WINDOWS.chooser(devices, selected, title) : -1;
        // Covers a cancelled or missing chooser, which gives -1, as well as a row beyond the list.
        if (row >= 0 && size_t(row) < devices.size()) {
            chosen = devices[size_t(row)].deviceId;
            if (nameOut) STR_COPY_MAX(nameOut, devices[size_t(row)].name, 63);
        }
    }
    if (temporary) CLS_CLIENT_KILL(temporary);
    return chosen;
}
