/*
 * complink.cpp -- the playout product link (complink.h).
 */
#include "app/complink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/address.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "db/clsclient.h"

// Builds the big-endian clip messages and sends them through a client that is either passed in by
// the caller or kept here per address. The send functions get a missing client from
// _KELDTV_REMOTE_CREATE_CNXN, which searches sConnections and opens a connection when the address
// is new. Each Connection's pointer goes to the client layer as its user value, and the received
// and status callbacks look it up in sConnections before touching it. The idle hook, registered
// along with the first connection, drives the clients until the exit hook or _KELDTV_REMOTE_KILL
// empties the list.
uint16_t gKELDTV_DATABASE_PORT = KELDTV_DATABASE_PORT;

namespace {

constexpr char kLocation[] = "KELD Remote";

struct Connection {
    CLS_ADR address;   // as the callers give it: the key
    CLS_ADR opened;    // the copy the client opened (resolved by it)
    CLS_CLIENT *client;
    bool database;   // at the database port
};
std::vector<Connection *> sConnections;
uint32_t sIdleHook, sExitHook;

/* ---- messages ------------------------------------------------------------------------- */

// A length-prefixed text into a field of size bytes, cut to size - 1.
void putText(std::vector<uint8_t> &m, uint32_t at, uint32_t size, const uint8_t *text)
{
    if (!text) return;
    // One byte is kept for the length: an 80-character text in a 64-byte field is cut to 63 and
    // ends exactly at the field's last byte.
    const uint8_t n = uint8_t(std::min<uint32_t>(text[0], size - 1));
    m[at] = n;
    memcpy(&m[at + 1], text + 1, n);
}

/* ---- connections ------------------------------------------------------------------------ */

Connection *connectionOf(uintptr_t user)
{
    // The user value is only compared, not dereferenced, so a callback for a connection no longer
    // in the list gets null.
    for (Connection *c : sConnections)
        if (reinterpret_cast<uintptr_t>(c) == user) return c;
    return nullptr;
}

void identify(CLS_PIPE *pipe)
{
    uint8_t machine[64] = {uint8_t(sizeof KELDTV_IDENT - 1)};
    memcpy(machine + 1, KELDTV_IDENT, sizeof KELDTV_IDENT - 1);
    const uint8_t user[1] = {0};
    CLS_PAD_SND_IDENT_MSG(pipe, machine, user, 0);
}

void received(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    Connection *c = connectionOf(user);
    // A nonzero result means the database client has taken over the data; otherwise, also for an
    // unknown connection, it is freed here.
    if (c && c->database && NTM_CLS_CLIENT_DATA(type, data, size, pipe)) return;
    MEM_DISPOSE_PTR(&data);
}

void status(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    Connection *c = connectionOf(user);
    if (!c) return;
    if (c->database) NTM_CLS_CLIENT_STATUS(pipe, code);
    if (code == CLS_PIPE_S_OPENED || code == CLS_PIPE_S_REOPENED) identify(pipe);
    if (c->database) return;
    if (code == CLS_PIPE_S_LOST)
        CP_CORE_MESSAGEC("KELD Remote Control Connection Suspended", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
    else if (code == CLS_PIPE_S_REOPENED)
        CP_CORE_MESSAGEC("KELD Remote Control Connection Resumed", 0, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

void idle(uint32_t)
{
    // Walks a copy, because a callback run from a client's idle call may open a connection and so
    // grow sConnections under the loop. An entry has no client while it is still being opened.
    for (Connection *c : std::vector<Connection *>(sConnections))
        if (c->client) CLS_CLIENT_IDLE(c->client);
}

void killConnections(void)
{
    std::vector<Connection *> all;
    // The list is emptied first, so callbacks arriving while a client is killed find no
    // connection: data is just freed and a status is ignored.
    all.swap(sConnections);
    for (Connection *c : all) {
        if (c->client) CLS_CLIENT_KILL(c->client);
        delete c;
    }
}

// The program quits: the connections go; the hooks die with the core.
void exitHook(uint32_t) { killConnections(); }

CLS_CLIENT *clientFor(const CLS_ADR *address, CLS_CLIENT *client)
{
    // A client given by the caller wins and the address is then not looked at; the result can be
    // null.
    return client ? client : _KELDTV_REMOTE_CREATE_CNXN(address);
}

}  // namespace

std::vector<uint8_t> KELDTV_REMOTE_CREATE_CLIP_MESSAGE(const KELDTV_CLIP_CREATE *clip)
{
    // Starts zeroed at the largest size, so absent texts stay zero, and is cut down at the end to
    // what was used.
    std::vector<uint8_t> m(KELDTV_CREATE_SIZE_CATEGORIES, 0);
    putText(m, 0, 64, clip->name);
    CORE_PUT_BE32(&m[64], SMPTE_FRAMES2TIME(clip->duration));
    putText(m, 68, 64, clip->volume);
    CORE_PUT_BE16(&m[132], clip->value132);
    // Copied byte for byte, without the big-endian conversion of the numbers around it.
    if (clip->value136) memcpy(&m[136], clip->value136, 8);
    putText(m, 144, 64, clip->text144);
    CORE_PUT_BE32(&m[208], clip->value208);
    CORE_PUT_BE32(&m[212], clip->value212);
    putText(m, 216, 64, clip->file);
    putText(m, 280, 64, clip->text280);
    CORE_PUT_BE32(&m[KELDTV_CREATE_CLIP_ID], clip->clipId);
    CORE_PUT_BE32(&m[348], clip->value348);
    putText(m, 384, 100, clip->description);
    // The optional value takes the place where category 1 would start, so categories are ignored
    // when it is given.
    if (clip->extra) {
        CORE_PUT_BE32(&m[KELDTV_CREATE_SIZE], *clip->extra);
        m.resize(KELDTV_CREATE_SIZE_EXTRA);
        return m;
    }
    static constexpr uint32_t at[4] = {488, 520, 552, 584}, size[4] = {32, 32, 32, 64};
    bool any = false;
    for (int i = 0; i < 4; i++) {
        // Presence depends on the pointer, not the text: an empty category still sets its flag and
        // keeps the message at 652 bytes. The fourth one fills 584 to 647 and sets byte 651.
        if (!clip->category[i]) continue;
        putText(m, at[i], size[i], clip->category[i]);
        m[KELDTV_CREATE_CATEGORY_FLAGS + i] = 1;
        any = true;
    }
    if (!any) m.resize(KELDTV_CREATE_SIZE);
    return m;
}

std::vector<uint8_t> KELDTV_REMOTE_DELETE_CLIP_MESSAGE(const uint8_t *name, uint32_t clipId)
{
    std::vector<uint8_t> m(KELDTV_DELETE_SIZE, 0);
    putText(m, 0, 64, name);
    CORE_PUT_BE32(&m[KELDTV_CREATE_CLIP_ID], clipId);
    return m;
}

std::vector<uint8_t> KELDTV_REMOTE_SET_PROP_MESSAGE(uint32_t clipId, uint8_t flag, const uint8_t *property,
                                                    const char *value)
{
    std::vector<uint8_t> m(KELDTV_PROPERTY_HEAD, 0);
    CORE_PUT_BE32(&m[0], clipId);
    m[4] = flag;
    putText(m, 5, 64, property);
    if (value) {
        // The NUL is counted: "abc" makes 76 bytes and an empty value 73, while a null value
        // leaves the bare 72.
        const size_t n = strlen(value) + 1;
        m.resize(KELDTV_PROPERTY_HEAD + n);
        memcpy(m.data() + KELDTV_PROPERTY_HEAD, value, n);
    }
    return m;
}

CLS_CLIENT *_KELDTV_REMOTE_CREATE_CNXN(const CLS_ADR *address)
{
    if (!address) return nullptr;
    for (Connection *c : sConnections)
        if (CLS_ADR_COMPARE(&c->address, address)) return c->client;
    if (!sIdleHook) {
        const uint8_t name[] = "\x0BKELD Remote";
        sIdleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name,
                                                   KELDTV_IDLE_DIVIDER);
        sExitHook = CP_CORE_HOOK_REGISTER(exitHook, 0, CP_HOOK_LATE_EXIT, name);
    }
    auto *c = new Connection{*address, *address, nullptr, uint16_t(address->port) == gKELDTV_DATABASE_PORT};
    // Listed before the client is opened, so that a status callback during the opening already
    // finds it and can identify the pipe.
    sConnections.push_back(c);
    c->client = CLS_CLIENT_INIT_AND_OPEN(&c->opened, received, nullptr, status, reinterpret_cast<uintptr_t>(c));
    if (!c->client) {
        // Taken out again, so the next call for this address makes a new attempt instead of
        // finding an entry without a client.
        std::erase(sConnections, c);
        delete c;
        CP_CORE_MESSAGEC("KELD Remote Control cannot connect", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        return nullptr;
    }
    return c->client;
}

int32_t KELDTV_REMOTE_CREATE_CLIP_5(const CLS_ADR *address, CLS_CLIENT *client, const KELDTV_CLIP_CREATE *clip,
                                    uint32_t *clipIdOut)
{
    if (!clip) return 0;
    CLS_CLIENT *c = clientFor(address, client);
    const std::vector<uint8_t> m = KELDTV_REMOTE_CREATE_CLIP_MESSAGE(clip);
    if (!clipIdOut) return c ? CLS_CLIENT_SEND(c, m.data(), KELDTV_MSG_CREATE_CLIP, uint32_t(m.size())) : 0;
    *clipIdOut = 0;
    if (!c) return 0;
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *reply = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, KELDTV_MSG_CREATE_CLIP, m.data(), uint32_t(m.size()),
                                                    KELDTV_MSG_CREATE_ANSWER, KELDTV_MSG_CREATE_ANSWER, &timedOut,
                                                    &type, KELDTV_REPLY_SECONDS, 0);
    // A reply too short to hold the id counts as no answer, but is still freed below. An answer
    // carrying id 0 returns 1.
    const bool answered = reply && MEM_GET_SIZE_PTR(reply) >= 4;
    if (answered) *clipIdOut = CORE_GET_BE32(static_cast<uint8_t *>(reply));
    if (reply) MEM_DISPOSE_PTR(&reply);
    if (!answered)
        CP_CORE_MESSAGEC("KELD Remote Control: no answer to a new clip", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
    return answered ? 1 : 0;
}

int32_t KELDTV_REMOTE_DELETE_CLIP(const CLS_ADR *address, CLS_CLIENT *client, const uint8_t *name, uint32_t clipId)
{
    CLS_CLIENT *c = clientFor(address, client);
    const std::vector<uint8_t> m = KELDTV_REMOTE_DELETE_CLIP_MESSAGE(name, clipId);
    return c ? CLS_CLIENT_SEND(c, m.data(), KELDTV_MSG_DELETE_CLIP, uint32_t(m.size())) : 0;
}

int32_t KELDTV_REMOTE_CLIP_SET_PROP(const CLS_ADR *address, CLS_CLIENT *client, uint32_t clipId, uint8_t flag,
                                    const uint8_t *property, const char *value)
{
    CLS_CLIENT *c = clientFor(address, client);
    if (!c) return 0;
    const std::vector<uint8_t> m = KELDTV_REMOTE_SET_PROP_MESSAGE(clipId, flag, property, value);
    return CLS_CLIENT_SEND(c, m.data(), KELDTV_MSG_SET_PROPERTY, uint32_t(m.size()));
}

uint32_t KELDTV_REMOTE_CNXN_COUNT(void) { return uint32_t(sConnections.size()); }

void _KELDTV_REMOTE_KILL(void)
{
    killConnections();
    if (sIdleHook) CP_CORE_HOOK_UNREGISTER(sIdleHook);
    if (sExitHook) CP_CORE_HOOK_UNREGISTER(sExitHook);
    // Zeroed so that the next connection made registers both hooks again.
    sIdleHook = sExitHook = 0;
}
