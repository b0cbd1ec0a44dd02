/*
 * mosv1.cpp -- the version 1.x media object's link to the playout server
 * (mosv1.h): start and stop, the hook the glue calls, the client's status
 * and messages, the reconnect delay, the fetch that ends in "ready", the
 * gateway status and the playlist requests.
 */
#include "mos/mosv1.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/client.h"
#include "comm/linkctl.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/clsclient.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "mos/mosdrv.h"
#include "mos/moswindows.h"

// Keeps one link to the playout server alive and carries it from connecting to ready. The glue's
// idle message drives the client, whose status hook sets the connection state and whose data hook
// hands on what the server sends. An opened connection asks for the stations, each finished fetch
// counts down, and the last one leads through the running orders to ready, which lifts the
// driver's message block. All of this works on the single record in sObject, and callbacks check
// it before they touch the record they were given. Playlist requests go out separately as one
// header plus items in big-endian order.
const KELD_MOS_V1X_RO_MODULE *gKELD_MOS_V1X_RO;
// Indexed by connection state, giving an item number of the string list. The last two are crossed:
// state 6 (lost) shows item 8 and state 7 (ready) shows item 7, so a new state needs its entry
// here as well.
const int16_t KELD_MOS_V1X_STATE_TEXT[8] = {1, 2, 3, 4, 5, 6, 8, 7};

namespace {

const char kLocation[] = "KELD MOS 1";
const char kUserName[] = "MOS Gateway";

// The one running object, null when there is none. Hooks and delays compare their reference word
// with it and do nothing on a mismatch, so a call that arrives after the stop does not reach a
// freed record.
KELD_MOS_V1X *sObject;

void failed(const char *text, int32_t code, const char *info) { CP_CORE_ERRORC(text, code, info); }

// A time stamp and one line of the playlist log, while it is kept.
void logLine(const char *text)
{
    if (!_KELD_MOS_V1x_LOG_DO()) return;
    _KELD_MOS_V1x_LOG_TIME_STAMP();
    _KELD_MOS_V1x_LOG_TEXT(text);
}

bool synchronised(const KELD_MOS_V1X *r) { return (r->flags & KELD_MOS_V1X_F_SYNCHRONISED) != 0; }

// The gateway status the flags give: resynchronising, error, else ready.
uint8_t gatewayStatus(const KELD_MOS_V1X *r)
{
    if (r->flags & KELD_MOS_V1X_F_RESYNC) return KELD_MOS_V1X_GATEWAY_RESYNC;
    if (r->flags & KELD_MOS_V1X_F_ERROR) return KELD_MOS_V1X_GATEWAY_ERROR;
    return KELD_MOS_V1X_GATEWAY_READY;
}

// Sends without looking at the connection and without noting the value in the record;
// _KELD_MOS_V1x_WIND_UPDATE does both before it calls this.
void sendGatewayStatus(KELD_MOS_V1X *r, uint8_t status)
{
    if (!CLS_CLIENT_SEND(r->client, &status, KELD_MOS_V1X_MSG_GATEWAY_STATUS, 1))
        failed("Cannot send the gateway status to the playout server", -1, kLocation);
}

/* ---- cursors ---- */

int32_t createHook(NTM_CURS *, int32_t, void *, uintptr_t) { return 0; }

NTM_CURS *clipCursor(KELD_MOS_V1X *r, uint32_t options, NTM_CURS_HOOK_PROC hook)
{
    NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_CLIP_TABLE, options, r->client, hook,
                               reinterpret_cast<uintptr_t>(r));
    if (!c) failed("Cannot open the clips of the playout server", -1, "BASS CLIP");
    return c;
}

// The copied clip record is released before its node. Deleting the node also moves the list head,
// which is what ends the loop.
void disposeQueries(KELD_MOS_V1X *r)
{
    while (KELD_MOS_V1X_OBJECT_QUERY *q = r->queries) {
        MEM_DISPOSE_PTR(&q->copy);
        MEM_LLD_DELETE(q, &r->queries);
    }
}

// The link's own cursors and what only they feed.
void disposeCursors(KELD_MOS_V1X *r)
{
    if (r->objectSync) NTM_CURS_DISPOSE(&r->objectSync);
    if (r->objectQuery) NTM_CURS_DISPOSE(&r->objectQuery);
    if (r->objectCreate) NTM_CURS_DISPOSE(&r->objectCreate);
    if (r->roSegments) NTM_CURS_DISPOSE(&r->roSegments);
    disposeQueries(r);
}

// Disposes before opening, so a re-opened connection does not leak the earlier cursors. A cursor
// that cannot be made is reported and stays null while the link carries on.
void openCursors(KELD_MOS_V1X *r)
{
    disposeCursors(r);
    r->objectSync = clipCursor(r, KELD_MOS_V1X_CURS_SYNC, _KELD_MOS_V1x_OBJECT_SYNCHRO_CLIP_CURS_HOOK);
    r->objectQuery = clipCursor(r, KELD_MOS_V1X_CURS_QUERY, _KELD_MOS_V1x_OBJECT_QUERY_CLIP_CURS_HOOK);
    r->objectCreate = clipCursor(r, KELD_MOS_V1X_CURS_CREATE, createHook);
}

/* ---- opening ---- */

void openClient(KELD_MOS_V1X *r)
{
    // State 1 first: a failure the layer reports at once sets its own.
    r->state = KELD_MOS_V1X_CONNECTING;
    if (CLS_CLIENT_OPEN_ASYNC(r->client, &r->address)) return;
    r->state = KELD_MOS_V1X_RETRY_PENDING;
    _KELD_MOS_V1x_CLIENT_OPEN_RETRY(r);
}

// Runs when the reconnect delay ends or is aborted. An abort clears the pointer but opens nothing.
int32_t retryDue(int32_t result, uintptr_t refcon)
{
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(refcon);
    if (!r || r != sObject) return 0;
    // Cleared before openClient, because _KELD_MOS_V1x_CLIENT_OPEN_RETRY refuses to start a delay
    // while this pointer is set; otherwise a second failure would end the retries.
    r->reconnect = nullptr;
    if (result == CP_ASYNC_ABORTED) return 0;
    openClient(r);
    _KELD_MOS_V1x_WIND_UPDATE(r);
    return 0;
}

/* ---- messages from the playout server ---- */

void stations(KELD_MOS_V1X *r, const uint8_t *data, uint32_t size)
{
    const uint32_t n = size >= 4 ? CORE_GET_BE32(data) : 0;
    // The size is worked out in 64 bits because the count comes from the wire. Two stations need 4
    // + 2 x 44 = 92 bytes; in 32 bits a count of 97612894 would wrap to 44 bytes and pass. Surplus
    // bytes are accepted and ignored.
    if (size < 4 || uint64_t(size) < 4 + uint64_t(n) * sizeof(KELD_MOS_V1X_STATION_ENTRY)) {
        char info[64];
        snprintf(info, sizeof info, "%u stations in %u bytes", n, size);
        failed("A station list from the playout server is too short and is dropped", -1, info);
        return;
    }
    const KELD_MOS_V1X_RO_MODULE &parts = _KELD_MOS_V1x_RO_IN_PLACE();
    if (parts.stationDeleteAll) parts.stationDeleteAll(r);
    // Set to the full count before the loop, so that a station finishing early, or one that cannot
    // be made, cannot bring the count to zero while others are still to be added.
    r->fetches = n;
    if (_KELD_MOS_V1x_LOG_DO()) {
        char text[96];
        snprintf(text, sizeof text, "Received list of stations (%u).%s", n, n ? " Fetching station(s)..." : "");
        _KELD_MOS_V1x_LOG_TIME_STAMP();
        _KELD_MOS_V1x_LOG_TEXT(text);
    }
    // With no stations there is no fetch to finish, so the step to the running orders, normally
    // taken by _KELD_MOS_V1x_FETCH_DONE, is taken here.
    if (!n) {
        r->state = KELD_MOS_V1X_FETCHING_ROS;
        _KELD_MOS_V1x_WIND_UPDATE(r);
        if (parts.roQuery) parts.roQuery(r);
        else _KELD_MOS_V1x_SET_READY(r);
        return;
    }
    // The object is checked on each round because the calls in the loop may lead to its stop.
    for (uint32_t i = 0; i < n && r == sObject; i++) {
        const uint8_t *e = data + 4 + i * sizeof(KELD_MOS_V1X_STATION_ENTRY);
        uint8_t name[36];
        memcpy(name, e + 8, sizeof name);
        // The length byte comes from the wire; it is cut to the 35 characters that fit behind it,
        // so a prefix of 200 becomes 35.
        if (name[0] > sizeof name - 1) name[0] = sizeof name - 1;
        // The entry holds the base id first and the table id second, while stationAdd takes them
        // the other way round.
        const uint32_t baseId = CORE_GET_BE32(e), tableId = CORE_GET_BE32(e + 4);
        if (parts.stationAdd && parts.stationAdd(r, name, tableId, baseId)) continue;
        // A station that could not be made has nothing to fetch.
        if (parts.stationAdd) failed("Cannot open a station's playlist", -1, STR_TEXT(name).c_str());
        _KELD_MOS_V1x_FETCH_DONE(r);
    }
}

// Sorts the server's messages by type. A case that breaks out of the switch, by type or by size,
// ends in the log line below; one that returns has been dealt with. The data block belongs to the
// caller and is released afterwards, so whatever must last has to be copied.
void message(KELD_MOS_V1X *r, uint32_t type, const uint8_t *data, uint32_t size)
{
    switch (type) {
    case KELD_MOS_V1X_MSG_STATIONS: stations(r, data, size); return;
    case KELD_MOS_V1X_MSG_CLIP_CHANGED:
        if (size < 4) break;
        _KELD_MOS_V1x_OBJECT_QUERY_NEW(r, CORE_GET_BE32(data), 0, KELD_MOS_V1X_QUERY_CHANGED, nullptr, 0, 0);
        return;
    case KELD_MOS_V1X_MSG_PL_DONE:
        if (size < 4) break;
        // Request id 0 is passed over without a log line; _KELD_MOS_V1x_REQUEST_ID_NEW does not
        // hand it out, so no request can be waiting for it.
        if (const uint32_t id = CORE_GET_BE32(data); id && _KELD_MOS_V1x_RO_IN_PLACE().roRequestDone)
            _KELD_MOS_V1x_RO_IN_PLACE().roRequestDone(r, id);
        return;
    default: break;
    }
    char info[64];
    snprintf(info, sizeof info, "type 0x%08X, %u bytes", type, size);
    CP_CORE_MESSAGEC("A message from the playout server is dropped", -1, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

/* ---- the glue's messages ---- */

void upperPort(KELD_MOS_V1X *r, uint32_t message, const uint8_t *ncsID)
{
    if (message == KELD_MOS_MSG_UPPER_LOST) {
        r->flags &= ~KELD_MOS_V1X_F_UPPER_OPEN;
        _KELD_MOS_V1x_WIND_UPDATE(r);
        return;
    }
    r->flags |= KELD_MOS_V1X_F_UPPER_OPEN;
    // Emptied first, so that an opening without an ID does not keep the previous system's.
    r->ncsID[0] = 0;
    if (ncsID) STR_COPY_MAX(r->ncsID, ncsID, KELD_MOS_V1X_NCS_ID_MAX);
    _KELD_MOS_V1x_WIND_UPDATE(r);
    uint8_t airReset = 0;
    // Only a first opening sends the air reset, not a re-opening, and only when the preferences
    // call gives a non-zero result and also sets airReset.
    if (message == KELD_MOS_MSG_UPPER_OPENED && KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(&airReset) && airReset)
        MOS_SEND_OCTEXT_RO_AIR_RESET(r->ncsID);
}

// The running-order messages lie in two separate ranges; those between them are not passed to the
// running orders' module.
bool runningOrderMessage(uint32_t message)
{
    return (message >= KELD_MOS_MSG_RO_CREATE && message <= KELD_MOS_MSG_STORY_MOVED) ||
           (message >= KELD_MOS_MSG_RO_LIST_ALL_ONE && message <= KELD_MOS_MSG_STORIES_MOVED);
}

}   // namespace

/* ---- life ---- */

KELD_MOS_V1X *_KELD_MOS_V1x_GET(void) { return sObject; }

// Returns a module of null members when none is registered, so callers test only the member they
// want to call, not the module pointer.
const KELD_MOS_V1X_RO_MODULE &_KELD_MOS_V1x_RO_IN_PLACE(void)
{
    static const KELD_MOS_V1X_RO_MODULE kNone{};
    return gKELD_MOS_V1X_RO ? *gKELD_MOS_V1X_RO : kNone;
}

int32_t _KELD_MOS_V1x_INIT(KELD_MOS_GLUE *glue)
{
    return glue && _KELD_MOS_V1x_START(glue, &glue->settings.playout) ? 1 : 0;
}

const KELD_MOS_OBJECT_MODULE gcKELD_MOS_V1X_OBJECT = {_KELD_MOS_V1x_INIT};

// Builds the record in steps and leaves the undoing to _KELD_MOS_V1x_KILL, which the cleared
// memory allows: whatever was not reached is still null. Only one object can run, so a second
// start returns null and leaves the first alone.
KELD_MOS_V1X *_KELD_MOS_V1x_START(KELD_MOS_GLUE *glue, const CLS_ADR *playout)
{
    if (!glue || !playout || sObject) return nullptr;
    auto *r = static_cast<KELD_MOS_V1X *>(MEM_NEW_PTR(sizeof(KELD_MOS_V1X), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) {
        failed("Out of memory for the playout link", -108, kLocation);
        return nullptr;
    }
    // Set before the client exists, because its hooks ignore a record that is not sObject and an
    // open may report its failure at once.
    sObject = r;
    r->glue = glue;
    r->address = *playout;
    r->state = KELD_MOS_V1X_CLOSED;
    // The link starts in error, so the gateway status is ERROR until _KELD_MOS_V1x_SET_READY
    // clears the flag.
    r->flags = KELD_MOS_V1X_F_ERROR;
    // The status window comes first where there are windows; a server
    // without them runs the link alone.
    r->window = MOS_WIND_LINK_NEW(r);
    if (r->window || !gKELD_MOS_WINDOWS.linkNew) r->client = CLS_CLIENT_INIT(_KELD_MOS_V1x_CLIENT_DATA_HOOK, nullptr,
                                               _KELD_MOS_V1x_CLIENT_STATUS_HOOK, reinterpret_cast<uintptr_t>(r));
    if (r->client) {
        // A lost connection is re-opened by the layer (status 3, then 2).
        r->client->reconnect = 1;
        openClient(r);
        r->entry = _KELD_MOS_MEDIA_OBJECT_ADD(glue, _KELD_MOS_V1x_MEDIA_OBJECT_HOOK, reinterpret_cast<uintptr_t>(r));
    }
    // One test covers each earlier failure: without the window where windows exist, or without a
    // client, the entry is never requested and stays null.
    if (!r->entry) {
        failed("Cannot start the playout link", -1, kLocation);
        _KELD_MOS_V1x_KILL(&r);
        return nullptr;
    }
    MOS_WIND_LINK_SHOW(r);
    _KELD_MOS_V1x_WIND_UPDATE(r);
    return r;
}

// The order matters: the delay and the glue's entry go first so neither calls in again, the final
// status is sent while there is still a client, and cursors, running orders and stations are
// released before the client they work through. Null, or a pointer to null, is ignored.
void _KELD_MOS_V1x_KILL(KELD_MOS_V1X **record)
{
    KELD_MOS_V1X *r = record ? *record : nullptr;
    if (!r) return;
    if (r->reconnect) CP_ASYNC_ABORT(r->reconnect, 0);
    r->reconnect = nullptr;
    if (r->entry) _KELD_MOS_MEDIA_OBJECT_REMOVE(r->glue, r->entry);
    r->entry = nullptr;
    if (r->client) sendGatewayStatus(r, KELD_MOS_V1X_GATEWAY_ERROR);
    disposeCursors(r);
    const KELD_MOS_V1X_RO_MODULE &parts = _KELD_MOS_V1x_RO_IN_PLACE();
    if (parts.roDisposeAll) parts.roDisposeAll(r);
    if (parts.stationDeleteAll) parts.stationDeleteAll(r);
    if (r->client) CLS_CLIENT_KILL(r->client);
    r->client = nullptr;
    MOS_WIND_LINK_KILL(r);
    _KELD_MOS_V1x_LOG_CLOSE();
    if (sObject == r) sObject = nullptr;
    MEM_DISPOSE_PTR(record);
}

// The glue's single way in. Object and listing requests are answered 0 until the link is
// synchronised, so nothing is offered from a partly fetched state. The meaning of data, x and y
// depends on the message.
uint32_t _KELD_MOS_V1x_MEDIA_OBJECT_HOOK(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                         uintptr_t data, uintptr_t x, uintptr_t y, uintptr_t reference)
{
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(reference);
    if (!r || r != sObject) return 0;
    switch (message) {
    case KELD_MOS_MSG_IDLE:
        if (r->client) CLS_CLIENT_IDLE(r->client);
        // Checked again because the client's idle call can run hooks that stop the object.
        if (r == sObject) _KELD_MOS_V1x_OBJECT_QUERY_IDLE(r);
        return 0;
    case KELD_MOS_MSG_STOP:
        // Removed here and cleared in the record, so that _KELD_MOS_V1x_KILL does not remove the
        // same entry a second time.
        _KELD_MOS_MEDIA_OBJECT_REMOVE(glue, entry);
        r->entry = nullptr;
        _KELD_MOS_V1x_KILL(&r);
        return 0;
    case KELD_MOS_MSG_OBJECT_CREATE:
        if (!synchronised(r)) return 0;
        return uint32_t(_KELD_MOS_V1x_OBJECT_CREATE(r, reinterpret_cast<MOS_OBJECT *>(data),
                                                    reinterpret_cast<uint8_t *>(x)));
    case KELD_MOS_MSG_OBJECT_REQUEST: return synchronised(r) ? uint32_t(_KELD_MOS_V1x_OBJECT_REQUEST(
                                                                    r, reinterpret_cast<MOS_OBJECT *>(data), y))
                                                              : 0;
    case KELD_MOS_MSG_ALL_BEGIN:
        if (!synchronised(r)) return 0;
        // Zero marks a listing outside list mode; LIST_BEGIN stores its reply id in the same field
        // instead.
        r->listReplyId = 0;
        return 1;
    case KELD_MOS_MSG_LIST_BEGIN:
        if (!synchronised(r)) return 0;
        r->listReplyId = uint32_t(y);
        return 1;
    case KELD_MOS_MSG_ALL_END_ACCEPTED:
    case KELD_MOS_MSG_LIST_END_ACCEPTED: _KELD_MOS_V1x_OBJECT_LIST_ALL(r); return 0;
    case KELD_MOS_MSG_UPPER_OPENED:
    case KELD_MOS_MSG_UPPER_REOPENED:
    case KELD_MOS_MSG_UPPER_LOST: upperPort(r, message, reinterpret_cast<const uint8_t *>(data)); return 0;
    default: break;
    }
    const KELD_MOS_V1X_RO_MODULE &parts = _KELD_MOS_V1x_RO_IN_PLACE();
    if (runningOrderMessage(message) && parts.roMessage) return parts.roMessage(r, message, data, x, y);
    return 0;
}

/* ---- the client ---- */

void _KELD_MOS_V1x_CLIENT_STATUS_HOOK(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    // The remote cursors hear of it first.
    NTM_CLS_CLIENT_STATUS(pipe, code);
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(user);
    if (!r || r != sObject) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED: {
        logLine(code == CLS_PIPE_S_OPENED ? "Connection to KELD Playout Server opened."
                                          : "Connection to KELD Playout Server re-opened.");
        // Set before the station request goes out, because _KELD_MOS_V1x_FETCH_DONE acts on the
        // state. The numbers do not follow the course of events: a connection passes through 4,
        // then 3, then 7.
        r->state = KELD_MOS_V1X_FETCHING_STATIONS;
        // Raised at every opening and loss, and lowered in _KELD_MOS_V1x_SET_READY once the fetch
        // is complete.
        MOS_SET_MESSAGE_BLOCK(1);
        _KELD_MOS_V1x_WIND_UPDATE(r);
        if (!CLS_CLIENT_SEND(r->client, nullptr, KELD_MOS_V1X_MSG_STATIONS, 0))
            failed("Cannot ask the playout server for its stations", -1, kLocation);
        uint8_t machine[256], user[32];
        const char *mosID = MOS_GET_MOS_ID_CSTRING();
        // The newsroom's MOS ID is sent in the place of the machine name; without one it is an
        // empty string.
        STR_C2P(mosID ? mosID : "", machine);
        STR_C2P(kUserName, user);
        CLS_PAD_SND_IDENT_MSG(pipe, machine, user, 0);
        openCursors(r);
        break;
    }
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        logLine(code == CLS_PIPE_S_LOST ? "Connection to KELD Playout Server suspended."
                                        : "Connection to KELD Playout Server closed.");
        disposeCursors(r);
        r->flags &= ~KELD_MOS_V1X_F_SYNCHRONISED;
        r->state = code == CLS_PIPE_S_LOST ? KELD_MOS_V1X_LOST : KELD_MOS_V1X_CLOSED;
        MOS_SET_MESSAGE_BLOCK(1);
        _KELD_MOS_V1x_WIND_UPDATE(r);
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        logLine("Connection to KELD Playout Server failed!");
        r->state = KELD_MOS_V1X_RETRY_PENDING;
        _KELD_MOS_V1x_WIND_UPDATE(r);
        _KELD_MOS_V1x_CLIENT_OPEN_RETRY(r);
        break;
    default: break;
    }
}

// When the cursor layer takes the message, its block is not touched here. Otherwise the block is
// released on this one path, whether or not the object still runs. Null data is passed on with
// size 0, so the size checks in message() cover it.
void _KELD_MOS_V1x_CLIENT_DATA_HOOK(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // Replies and echoes of the remote cursors.
    if (NTM_CLS_CLIENT_DATA(type, data, size, pipe)) return;
    auto *r = reinterpret_cast<KELD_MOS_V1X *>(user);
    if (r && r == sObject) message(r, type, static_cast<const uint8_t *>(data), data ? size : 0);
    MEM_DISPOSE_PTR(&data);
}

// At most one delay is pending; further calls while it runs do nothing, so a failure reported
// twice leads to one new attempt.
void _KELD_MOS_V1x_CLIENT_OPEN_RETRY(KELD_MOS_V1X *r)
{
    if (!r || r->reconnect) return;
    CPD wait{};
    wait.seconds = KELD_MOS_V1X_RECONNECT_SECONDS;
    if (!CP_ASYNC_NEW_DELAY(&r->reconnect, 0, &wait, retryDue, reinterpret_cast<uintptr_t>(r))) {
        r->reconnect = nullptr;
        failed("Cannot wait to reconnect to the playout server", -1, kLocation);
    }
}

int32_t _KELD_MOS_V1x_IS_ONLINE(const KELD_MOS_V1X *r) { return r && r->client && CLS_CLIENT_IS_ONLINE(r->client); }

/* ---- the fetch ---- */

void _KELD_MOS_V1x_FETCH_DONE(KELD_MOS_V1X *r)
{
    if (!r) return;
    if (r->fetches) r->fetches--;
    if (r->fetches) return;
    if (r->state == KELD_MOS_V1X_FETCHING_STATIONS) {
        r->state = KELD_MOS_V1X_FETCHING_ROS;
        _KELD_MOS_V1x_WIND_UPDATE(r);
        const KELD_MOS_V1X_RO_MODULE &parts = _KELD_MOS_V1x_RO_IN_PLACE();
        if (parts.roQuery) parts.roQuery(r);
        else _KELD_MOS_V1x_SET_READY(r);
    } else if (r->state == KELD_MOS_V1X_FETCHING_ROS) {
        _KELD_MOS_V1x_SET_READY(r);
    }
}

void _KELD_MOS_V1x_SET_READY(KELD_MOS_V1X *r)
{
    if (!r) return;
    r->state = KELD_MOS_V1X_READY;
    r->flags |= KELD_MOS_V1X_F_SYNCHRONISED;
    // With the switch off the error flag stays, so a synchronised link still reports ERROR: flags
    // 1 + 4 give status 0, while 1 alone gives 2.
    if (KELD_MOS_PREFS_EXISTING_ROs_TO_DRIVER()) r->flags &= ~KELD_MOS_V1X_F_ERROR;
    MOS_SET_MESSAGE_BLOCK(0);
    _KELD_MOS_V1x_WIND_UPDATE(r);
}

// To be called after any change of state or flags. A status that changes while offline is shown
// but not recorded, so it still counts as a change at the first update online.
void _KELD_MOS_V1x_WIND_UPDATE(KELD_MOS_V1X *r)
{
    if (!r) return;
    const uint8_t status = gatewayStatus(r);
    MOS_WIND_LINK_SHOW_STATE(r, status);
    if (!_KELD_MOS_V1x_IS_ONLINE(r) || status == r->gatewayStatus) return;
    r->gatewayStatus = status;
    sendGatewayStatus(r, status);
}

/* ---- playlist requests ---- */

uint32_t _KELD_MOS_V1x_REQUEST_ID_NEW(KELD_MOS_V1X *r)
{
    if (!r) return 0;
    if (++r->requestCounter == 0) r->requestCounter = 1;
    return r->requestCounter;
}

namespace {

// The 56-byte header and what follows, sent as one message.
int32_t sendRequest(KELD_MOS_V1X *r, uint32_t type, uint32_t tableId, uint32_t count, const void *items,
                    uint32_t itemsSize, uint32_t *requestId)
{
    if (requestId) *requestId = 0;
    if (!_KELD_MOS_V1x_IS_ONLINE(r)) return 0;
    // Header and items must travel as one block: two events make 56 + 2 x 424 = 904 bytes, three
    // record ids 56 + 12 = 68.
    std::vector<uint8_t> m(sizeof(KELD_MOS_V1X_PL_REQUEST) + itemsSize);
    KELD_MOS_V1X_PL_REQUEST h{};
    const uint32_t id = _KELD_MOS_V1x_REQUEST_ID_NEW(r);
    h.tableId = CORE_BE(tableId);
    h.count = CORE_BE(count);
    h.requestId = CORE_BE(id);
    memcpy(m.data(), &h, sizeof h);
    if (itemsSize) memcpy(m.data() + sizeof h, items, itemsSize);
    if (!CLS_CLIENT_SEND(r->client, m.data(), type, uint32_t(m.size()))) {
        failed("Cannot send a playlist request to the playout server", -1, kLocation);
        return 0;
    }
    if (requestId) *requestId = id;
    return 1;
}

}   // namespace

int32_t _KELD_MOS_V1x_SEND_PL_INSERT(KELD_MOS_V1X *r, uint32_t tableId, const PLAYOUT_EVENT *events,
                                     uint32_t count, uint32_t *requestId)
{
    if (!events && count) return 0;
    // The byte order is turned in a copy, so the caller's events stay in host order. A count of 0
    // is allowed, even with a null pointer, and sends the header alone.
    std::vector<PLAYOUT_EVENT> wire(events, events + count);
    for (PLAYOUT_EVENT &e : wire) _KELD_MOS_V1x_EVENT_SWIXEL(&e);
    return sendRequest(r, KELD_MOS_V1X_MSG_PL_INSERT, tableId, count, wire.data(),
                       uint32_t(wire.size() * sizeof(PLAYOUT_EVENT)), requestId);
}

int32_t _KELD_MOS_V1x_SEND_PL_DELETE(KELD_MOS_V1X *r, uint32_t tableId, const uint32_t *recordIds, uint32_t count,
                                     uint32_t *requestId)
{
    if (!recordIds && count) return 0;
    std::vector<uint32_t> wire(recordIds, recordIds + count);
    for (uint32_t &id : wire) id = CORE_BE(id);
    return sendRequest(r, KELD_MOS_V1X_MSG_PL_DELETE, tableId, count, wire.data(),
                       uint32_t(wire.size() * sizeof(uint32_t)), requestId);
}

/* ---- byte order ---- */

void _KELD_MOS_V1x_TRIM_SWIXEL(PLAYOUT_TRIM *t)
{
    CPD_SWIXEL(&t->duration);
    for (int32_t *v : {&t->inAdd1, &t->outTake1, &t->inAdd2, &t->outTake2, &t->outAdd}) *v = CORE_BE(*v);
}

// Fields are turned by their own width, 32 or 16 bits, so a field added to the structure must be
// added here too. The trim block is turned along with it.
void _KELD_MOS_V1x_EVENT_DATA_SWIXEL(PLAYOUT_EVENT_DATA *d)
{
    d->clipId = CORE_BE(d->clipId);
    d->secondId = CORE_BE(d->secondId);
    for (uint32_t &w : d->playout) w = CORE_BE(w);
    d->clipOptions = CORE_BE(d->clipOptions);
    for (uint16_t *v : {&d->flags, &d->kind, &d->state, &d->done, &d->startMode}) *v = CORE_BE(*v);
    d->order = CORE_BE(d->order);
    _KELD_MOS_V1x_TRIM_SWIXEL(&d->trim);
}

// Covers the whole event including its data and trim, which must not be turned separately as well.
// Name and memo are bytes, and the 'SCHE' field is passed through unchanged.
void _KELD_MOS_V1x_EVENT_SWIXEL(PLAYOUT_EVENT *e)
{
    CPT_SWIXEL(&e->start);
    e->recordId = CORE_BE(e->recordId);
    _KELD_MOS_V1x_EVENT_DATA_SWIXEL(&e->data);
}
