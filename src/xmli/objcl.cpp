/*
 * objcl.cpp -- the object service's client link (see objcl.h).
 *
 * Invariants:
 *  (1) a client's cookie names it from KELD_PREM_INIT until KELD_PREM_KILL
 *      starts; the client/server procedures find it only through it, so a
 *      status the kill itself causes reaches nobody.
 *  (2) cls is set only for remote clients; online is 0 whenever the
 *      connection is down.
 */
#include "xmli/objcl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"

// Carries requests to an object-service engine and its answers to the owner's hook. Requests pass
// sendable and then _KELD_PREM_SEND, which builds one wire block and gives it to the client/server
// connection or, for a local client, to gKELD_PREM_ENGINE_DATA. Messages from the engine end in
// KELD_PREM_DATA, which checks sizes and hands out host-order copies. A remote client sends
// identification, registration and open each time its pipe opens; requests are refused until an
// accepted open sets the online flag.
KELD_PREM_ENGINE_DATAPROC gKELD_PREM_ENGINE_DATA;

namespace {
constexpr const char *kLocation = "KELD PREM";
const uint8_t kHookName[] = "\x09KELD PREM";

// The one way from a stored handle back to a client. Handle 0 and a released cookie both give
// null, so callers must test the result.
KELD_PREM_CLIENT *clientOf(uintptr_t handle)
{
    return handle ? static_cast<KELD_PREM_CLIENT *>(CP_ASYNC_FIND_COOKIE(uint32_t(handle))) : nullptr;
}

void notice(KELD_PREM_CLIENT *c, uint32_t code)
{
    KELD_PREM_HEADER h{};
    // With event set and commandRef left 0, the owner can tell a local notice from the answer to a
    // request.
    h.event = 1;
    if (c->hook) c->hook(c, code, nullptr, 0, &h, c->refCon);
}

// Host-order copies of n records of the message's payload, to the hook.
template <class R>
void deliver(KELD_PREM_CLIENT *c, uint32_t code, const uint8_t *payload, uint32_t n, const KELD_PREM_HEADER *h,
             void (*swixel)(R *))
{
    // Trusts n: KELD_PREM_DATA has matched it to the payload's size. Records are copied out with
    // memcpy because the payload need not be aligned for R.
    std::vector<R> items(n);
    for (uint32_t i = 0; i < n; i++) {
        std::memcpy(&items[i], payload + size_t(i) * sizeof(R), sizeof(R));
        swixel(&items[i]);
    }
    // An empty result is still an answer: the hook runs with null items and count 0.
    if (c->hook) c->hook(c, code, n ? items.data() : nullptr, n, h, c->refCon);
}

void deliverProperty(KELD_PREM_CLIENT *c, uint32_t code, const uint8_t *payload, uint32_t bytes,
                     const KELD_PREM_HEADER *h)
{
    KELD_PREM_PROPERTY p;
    std::memcpy(&p, payload, sizeof p);
    KELD_PREM_PROPERTY_SWIXEL(&p);
    // The slot as received names nothing in this process; cleared, it stays 0 for a property
    // without a value.
    p.value = 0;
    // The record's size must match the bytes behind it exactly: a 5-byte value needs 92 + 5 = 97
    // payload bytes, and any other length is dropped.
    if (bytes - KELD_PREM_PROPERTY_SIZE != p.size) return;   // bytes >= 92: no wrap
    // Only the record was converted; the value's own bytes reach the hook in wire order.
    std::vector<uint8_t> value(payload + KELD_PREM_PROPERTY_SIZE, payload + bytes);
    if (p.size) p.value = CP_ASYNC_REGISTER_COOKIE(value.data());
    if (c->hook) c->hook(c, code, &p, 1, h, c->refCon);
    // Released before the vector goes, so the cookie never outlives its bytes. A hook that needs
    // the value later must copy it.
    if (p.value) CP_ASYNC_UNREGISTER_COOKIE(p.value);
}

void sendOpen(KELD_PREM_CLIENT *c)
{
    KELD_PREM_OPEN_REC o{};
    STR_COPY_MAX(o.name, c->server.name, sizeof c->server.name - 1);
    // Goes past sendable on purpose: the client is offline until this very request is answered.
    _KELD_PREM_SEND(c, &o, KELD_PREM_C_OPEN, sizeof o, nullptr);
}

// The server reads object-service messages only from a pipe whose
// application registered, and closes a registered pipe that never logs
// on: the application first, then a guest client, then the open (the
// server takes them in that order).
bool sendRegistration(KELD_PREM_CLIENT *c)
{
    // A copy, because the conversion works in place and the application's own record must stay in
    // host order.
    KELDACM_APPL_INFO appl = gKELD_APPL_INFO;
    KELDACM_APPL_INFO_SWIXEL(&appl);
    KELDACM_CLIENT_INFO guest{};
    STR_C2P("Guest", guest.userName);   // as a station's guest logon names it
    guest.userId = KELDACM_USER_GUEST;
    CLS_GET_MACHINE_NAME(guest.machine);
    STR_C2P(KELD_PREM_IDENTIFICATION, guest.appName);
    KELDACM_CLIENT_INFO_SWIXEL(&guest);
    // Set before the sends, so that an answer handled meanwhile is not overwritten by it.
    c->registration = KELD_PREM_REG_ASKED;
    if (CLS_CLIENT_SEND(c->cls, &appl, KELDACM_MSG_APPL_REGISTER, sizeof appl) &&
        CLS_CLIENT_SEND(c->cls, &guest, KELDACM_MSG_CLIENT_REGISTER, sizeof guest))
        return true;
    // Reached when either send fails; the false returned below keeps clsStatus from sending the
    // open.
    c->registration = KELD_PREM_REG_REFUSED;
    CP_CORE_MESSAGEC("Cannot register the object-service client with the server", -1, "", kLocation, 0,
                     CP_MSG_LEVEL_ERROR);
    notice(c, KELD_PREM_C_OPEN_REFUSED);
    return false;
}

// The access manager's answers on our pipe; false for anything else.
bool registrationAnswer(KELD_PREM_CLIENT *c, uint32_t type, const void *data, uint32_t size)
{
    if (type == KELDACM_MSG_APPL_ANSWER) {
        KELDACM_SETTINGS s{};
        // An answer of the wrong size is not read: s stays zeroed and goes through the same test.
        if (data && size == sizeof s) {
            std::memcpy(&s, data, sizeof s);
            KELDACM_SETTINGS_SWIXEL(&s);
        }
        if (s.accepted == KELDACM_ACCEPTED) {
            // No open is sent here: clsStatus already sent it right behind the registration,
            // without waiting for this answer.
            c->registration = KELD_PREM_REG_ACCEPTED;
            return true;
        }
        // The server will not read our open: say so once, and stay offline.
        c->registration = KELD_PREM_REG_REFUSED;
        c->online = 0;
        CP_CORE_MESSAGEC("The server refused the object-service client's registration", -1, "", kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        notice(c, KELD_PREM_C_OPEN_REFUSED);
        return true;
    }
    if (type == KELDACM_MSG_CLIENT_ANSWER) {
        // The answer starts with the user id, big-endian; fewer than 4 bytes count as id 0, a
        // refusal.
        const uint32_t id = data && size >= 4 ? CORE_GET_BE32(static_cast<const uint8_t *>(data)) : 0;
        if (!id)
            CP_CORE_MESSAGEC("The server took no guest logon from the object-service client: it will close "
                             "the connection",
                             -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        return true;
    }
    return false;
}

// The client/server client's procedures; the user word is our cookie.
void clsData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    if (KELD_PREM_CLIENT *c = clientOf(user)) {
        const uint32_t bytes = data ? size : 0;
        // Registration answers are taken out first, as they carry no object-service header.
        if (!registrationAnswer(c, type, data, bytes)) KELD_PREM_DATA(c, type, data, bytes);
    }
    // The block is this procedure's to free, also when the cookie finds no client. Whatever the
    // hook keeps must therefore be a copy.
    MEM_DISPOSE_PTR(&data);
}

void clsStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    KELD_PREM_CLIENT *c = clientOf(user);
    if (!c) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED: {
        uint8_t machine[64], name[64];
        CLS_GET_MACHINE_NAME(machine);
        STR_C2P(KELD_PREM_IDENTIFICATION, name);
        CLS_PAD_SND_IDENT_MSG(pipe, machine, name, 0);
        if (sendRegistration(c)) sendOpen(c);
        break;
    }
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        // Cleared before the notice, so a request made from the hook returns 0 instead of going to
        // a dead pipe.
        c->online = 0;
        // Forgets a refusal too; otherwise KELD_PREM_DATA would turn down the open on the next
        // connection.
        c->registration = KELD_PREM_REG_NONE;
        notice(c, KELD_PREM_C_CLOSED);
        break;
    case CLS_PIPE_S_OPEN_FAILED: notice(c, KELD_PREM_C_CONNECT_FAILED); break;
    default: break;
    }
}

void idle(uint32_t refCon)
{
    KELD_PREM_CLIENT *c = clientOf(refCon);
    // Local clients have the idle hook as well, but no cls, so nothing happens for them.
    if (c && c->cls) CLS_CLIENT_IDLE(c->cls);
}

bool sendable(KELD_PREM_CLIENT *c)
{
    uint8_t online = 0;
    // Both parts matter: a remote client that is connected but whose open is unanswered gives 1
    // with online 0, and may not send yet.
    return KELD_PREM_IS_ONLINE(c, &online) && online;
}
}  // namespace

KELD_PREM_CLIENT *KELD_PREM_INIT(const KELD_PREM_SERVER *server, KELD_PREM_HOOK hook, uint32_t refCon, uint32_t actsFor)
{
    if (!server) return nullptr;
    auto *c = new (std::nothrow) KELD_PREM_CLIENT{};
    if (!c) {
        CP_CORE_ERRORC("Out of memory for an object-service client", -108, kLocation);
        return nullptr;
    }
    c->server = *server;
    c->hook = hook;
    c->refCon = refCon;
    c->actsFor = server->remote ? 0 : actsFor;
    // Must precede KELD_PREM_OPEN, which gives the handle to the client/server client as its user
    // word.
    c->handle = CP_ASYNC_REGISTER_COOKIE(c);
    c->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idle, c->handle, KELD_PREM_IDLE_MASK, kHookName,
                                                 KELD_PREM_IDLE_DIVIDER);
    // The result is not passed on: a client whose connection failed is still returned. The hook
    // can run in here, before the caller has the pointer.
    KELD_PREM_OPEN(c);
    return c;
}

int32_t KELD_PREM_OPEN(KELD_PREM_CLIENT *c)
{
    if (!c) return 0;
    if (!c->server.remote) {
        sendOpen(c);
        return 1;
    }
    // Made once and kept, so a later call opens the same client again.
    if (!c->cls) c->cls = CLS_CLIENT_INIT(clsData, nullptr, clsStatus, c->handle);
    // The call gets a copy, which leaves the stored address intact for the error text and further
    // opens.
    CLS_ADR adr = c->server.address;
    if (!c->cls || !CLS_CLIENT_OPEN_ASYNC(c->cls, &adr)) {
        uint8_t text[256];
        char info[256];
        CLS_ADR_TO_STRING(&c->server.address, text);
        STR_P2C(text, info);
        CP_CORE_MESSAGEC("Cannot open the object-service connection", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        notice(c, KELD_PREM_C_CONNECT_FAILED);
        return 0;
    }
    return 1;
}

void KELD_PREM_KILL(KELD_PREM_CLIENT **variable)
{
    if (!variable || !*variable) return;
    KELD_PREM_CLIENT *c = *variable;
    *variable = nullptr;
    // The idle hook goes first, then the cookie, then the connection, and the memory last.
    if (c->idleHook) CP_CORE_HOOK_UNREGISTER(c->idleHook);
    CP_ASYNC_UNREGISTER_COOKIE(c->handle);   // (1): the kill's own statuses reach nobody
    if (c->cls) {
        CLS_CLIENT_KILL(c->cls);
    } else if (gKELD_PREM_ENGINE_DATA) {
        KELD_PREM_HEADER h{};
        // A local engine hears of the end while c is still valid; it must not use c after this
        // call.
        gKELD_PREM_ENGINE_DATA(c, KELD_PREM_C_CLOSED, &h, sizeof h);
    }
    delete c;
}

int32_t KELD_PREM_IS_ONLINE(KELD_PREM_CLIENT *c, uint8_t *online)
{
    if (!c || (c->server.remote && !CLS_CLIENT_IS_ONLINE(c->cls))) return 0;
    if (online) *online = c->online;
    return 1;
}

int32_t KELD_PREM_OBJ_LIST(KELD_PREM_CLIENT *c, uint32_t type, uint32_t parentType, const uint8_t *key,
                           uint8_t keyedOnly, uint32_t commandRef)
{
    if (!sendable(c)) return 0;
    KELD_PREM_OBJECT o{};
    o.type = type;
    o.parentType = parentType;
    // A null key leaves the zeroed field, an empty text. One byte of the field holds the length,
    // hence sizeof - 1.
    if (key) STR_COPY_MAX(o.key, key, sizeof o.key - 1);
    o.keyedOnly = keyedOnly;
    const KELD_PREM_HEADER h{commandRef, 0, {}};
    return _KELD_PREM_SEND(c, &o, KELD_PREM_C_LIST, sizeof o, &h);
}

int32_t KELD_PREM_OBJ_GET(KELD_PREM_CLIENT *c, const uint8_t *key, uint32_t commandRef)
{
    if (!sendable(c)) return 0;
    KELD_PREM_OBJECT o{};
    if (key) STR_COPY_MAX(o.key, key, sizeof o.key - 1);
    const KELD_PREM_HEADER h{commandRef, 0, {}};
    return _KELD_PREM_SEND(c, &o, KELD_PREM_C_GET, sizeof o, &h);
}

int32_t KELD_PREM_OBJ_PUT(KELD_PREM_CLIENT *c, const KELD_PREM_OBJECT *object, uint32_t commandRef)
{
    if (!object || !sendable(c)) return 0;
    const KELD_PREM_HEADER h{commandRef, 0, {}};
    // The caller's record stays in host order, since _KELD_PREM_SEND converts its own copy.
    return _KELD_PREM_SEND(c, object, KELD_PREM_C_PUT, sizeof *object, &h);
}

int32_t KELD_PREM_OBJ_PROP_SET(KELD_PREM_CLIENT *c, const KELD_PREM_PROPERTY *property, uint32_t commandRef)
{
    if (!property || !sendable(c)) return 0;
    const KELD_PREM_HEADER h{commandRef, 0, {}};
    return _KELD_PREM_SEND(c, property, KELD_PREM_C_SETPROP, sizeof *property, &h);
}

int32_t _KELD_PREM_SEND(KELD_PREM_CLIENT *c, const void *payload, uint32_t code, uint32_t payloadSize,
                        const KELD_PREM_HEADER *header)
{
    if (!c || (payloadSize && !payload)) return 0;
    const uint8_t *value = nullptr;
    uint32_t valueSize = 0;
    if (code == KELD_PREM_C_SETPROP && payloadSize == KELD_PREM_PROPERTY_SIZE) {
        const auto *p = static_cast<const KELD_PREM_PROPERTY *>(payload);
        value = KELD_PREM_PROPERTY_VALUE(p);
        // Without value bytes the size is 0, whatever the record says.
        valueSize = value ? p->size : 0;
    }
    // Header, payload and value in one block: a property with a 5-byte value takes 8 + 92 + 5 =
    // 105 bytes.
    std::vector<uint8_t> block(KELD_PREM_HEADER_SIZE + size_t(payloadSize) + valueSize);
    KELD_PREM_HEADER h = header ? *header : KELD_PREM_HEADER{};
    KELD_PREM_HEADER_SWIXEL(&h);
    std::memcpy(block.data(), &h, sizeof h);
    if (payloadSize) std::memcpy(block.data() + KELD_PREM_HEADER_SIZE, payload, payloadSize);
    // Converts inside the block, never the caller's payload.
    KELD_PREM_PAYLOAD_SWIXEL(code, block.data() + KELD_PREM_HEADER_SIZE, payloadSize);
    if (code == KELD_PREM_C_SETPROP && payloadSize == KELD_PREM_PROPERTY_SIZE) {
        // The size on the wire is that of the bytes that follow.
        uint8_t *size = block.data() + KELD_PREM_HEADER_SIZE + offsetof(KELD_PREM_PROPERTY, size);
        // Has to follow the conversion, as it replaces the converted size with the count of bytes
        // really appended.
        CORE_PUT_BE32(size, valueSize);
        std::memset(size + 4, 0, 4);   // the value slot means nothing on the wire
        if (valueSize) std::memcpy(block.data() + KELD_PREM_HEADER_SIZE + payloadSize, value, valueSize);
    }
    const uint32_t size = uint32_t(block.size());
    if (c->server.remote) return CLS_CLIENT_SEND(c->cls, block.data(), code, size);
    if (!gKELD_PREM_ENGINE_DATA) {
        CP_CORE_MESSAGEC("No object-service engine runs in this process", -1, "", kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    // The engine may answer within this call, so the hook can run before the request returns.
    gKELD_PREM_ENGINE_DATA(c, code, block.data(), size);
    return 1;
}

void KELD_PREM_DATA(KELD_PREM_CLIENT *c, uint32_t code, const void *message, uint32_t size)
{
    if (!c || !message || size < KELD_PREM_HEADER_SIZE) return;
    const auto *m = static_cast<const uint8_t *>(message);
    KELD_PREM_HEADER h;
    std::memcpy(&h, m, sizeof h);
    KELD_PREM_HEADER_SWIXEL(&h);
    const uint8_t *payload = m + KELD_PREM_HEADER_SIZE;
    // Cannot wrap, as shorter messages were turned away above.
    const uint32_t bytes = size - KELD_PREM_HEADER_SIZE;
    switch (code) {
    case KELD_PREM_C_OPEN: {
        if (bytes != KELD_PREM_OPEN_SIZE) {
            if (c->hook) c->hook(c, code, nullptr, 0, &h, c->refCon);
            break;
        }
        KELD_PREM_OPEN_REC o;
        std::memcpy(&o, payload, sizeof o);
        KELD_PREM_OPEN_SWIXEL(&o);
        // A server that refused our registration does not read the open.
        const bool accepted = o.status == KELD_PREM_OPEN_ACCEPTED && c->registration != KELD_PREM_REG_REFUSED;
        if (accepted) c->online = 1;   // before the hook: it may send at once
        if (c->hook) c->hook(c, accepted ? KELD_PREM_C_OPEN : KELD_PREM_C_OPEN_REFUSED, &o, 1, &h, c->refCon);
        break;
    }
    case KELD_PREM_C_LIST:
    case KELD_PREM_C_GET:
    case KELD_PREM_C_PUT:
        // 856 bytes are two records of 428; 430 bytes are dropped whole. 0 bytes pass and give an
        // empty answer.
        if (bytes % KELD_PREM_OBJECT_SIZE == 0)
            deliver(c, code, payload, bytes / KELD_PREM_OBJECT_SIZE, &h, KELD_PREM_OBJECT_SWIXEL);
        break;
    case KELD_PREM_C_NEW:
    case KELD_PREM_C_MOD:
    case KELD_PREM_C_DEL:
        if (bytes == KELD_PREM_OBJECT_SIZE) deliver(c, code, payload, 1, &h, KELD_PREM_OBJECT_SWIXEL);
        break;
    case KELD_PREM_C_GETPROP:
    case KELD_PREM_C_SETPROP:
        // An empty payload is an answer without a property; 1 to 91 bytes fit neither branch and
        // are dropped.
        if (!bytes && c->hook) c->hook(c, code, nullptr, 0, &h, c->refCon);
        else if (bytes >= KELD_PREM_PROPERTY_SIZE) deliverProperty(c, code, payload, bytes, &h);
        break;
    case KELD_PREM_C_LINK:
    case KELD_PREM_C_UNLINK:
        if (!bytes && c->hook) c->hook(c, code, nullptr, 0, &h, c->refCon);
        else if (bytes == KELD_PREM_LINK_SIZE) deliver(c, code, payload, 1, &h, KELD_PREM_LINK_SWIXEL);
        break;
    case KELD_PREM_C_STATUS:
        if (bytes == KELD_PREM_EVENT_STATUS_SIZE) deliver(c, code, payload, 1, &h, KELD_PREM_EVENT_STATUS_SWIXEL);
        break;
    default: break;
    }
}
