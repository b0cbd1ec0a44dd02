/*
 * objsrv.cpp -- the object-service engine's connections and change events
 * (see objsrv.h).
 *
 * Invariants:
 *  (1) a connection is in gKELD_PREM_SRV->cxns from its first open until
 *      'kNGX', its pipe's loss or close, or the engine's end; jobs and
 *      sends check it is still there (KELD_PREM_SRV_CXN_ALIVE).
 *  (2) serverId is non-zero only after an open found its 'SERV' record.
 *  (3) the thing-key cursor is made once the content base is up, at the
 *      first message; its writes of ours echo back as plain (not dirty,
 *      not deleted) keys and are skipped.
 */
#include "xmli/objsrv.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/tabledef.h"
#include "events/evmdb.h"
#include "xmli/objcl.h"
#include "xmli/objjob.h"
#include "xmli/objlink.h"
#include "xmli/objprop.h"

KELD_PREM_SRV *gKELD_PREM_SRV;

namespace {

constexpr const char *kLocation = "KELD PREM SRV";
constexpr uint32_t kTHID = CP_FOURCC("THID");
enum : uint32_t {
    fFlav = CP_FOURCC("FLAV"), fId = CP_FOURCC("ID  "), fServ = CP_FOURCC("SERV"), fText = CP_FOURCC("TEXT"),
    fCounter = CP_FOURCC("TO  "), fDirty = CP_FOURCC("BOOL"), fDeleted = CP_FOURCC("FREE"),
    fName = KELD_COM_F_NAME, fData = CP_FOURCC("DATA"),
};
const uint8_t kHookName[] = "\x08PREM SRV";
const uint8_t kEventFolder[] = "\x03" "EVM";
NTM_BASE *sEventBase;   // ours, when no event manager made one

void report(const char *what, uint32_t code)
{
    char info[16];
    snprintf(info, sizeof info, "%08X", code);
    CP_CORE_MESSAGEC(what, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

uint32_t rawWord(const NTM_DESC *d, const uint8_t *rec, uint32_t field)
{
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(d, field);
    if (!f) return 0;
    switch (f->size) {
    case 1: return rec[f->offset];
    case 2: return NTM_GET<uint16_t>(rec + f->offset);
    default: return NTM_GET<uint32_t>(rec + f->offset);
    }
}

// The event base, made here (as the event manager makes it) while no
// event manager runs in the process; the engine then finds it open.
void openEventBase(const CP_FSSPEC *modules)
{
    if (NTM_BASE_FIND(KELD_EVM_BASE_ID) || !modules) return;
    CP_FSSPEC folder;
    if (FT_GET_DIR_ID(modules, kEventFolder, &folder, 1)) sEventBase = KELDEVM_DB_INIT(&folder);
    if (!sEventBase) CP_CORE_ERRORC("Cannot open the servers of the object service", -1, "EVM DB");
}

KELD_PREM_SRV_CXN *findCxn(uint32_t pipe, const KELD_PREM_CLIENT *client)
{
    if (!gKELD_PREM_SRV) return nullptr;
    for (KELD_PREM_SRV_CXN *c : gKELD_PREM_SRV->cxns)
        if (client ? c->client == client : (!c->client && c->pipe == pipe)) return c;
    return nullptr;
}

void disposeCxn(KELD_PREM_SRV_CXN *c)
{
    if (!gKELD_PREM_SRV || !c) return;
    KELD_PREM_JOB_DROP_CXN(c);
    std::erase(gKELD_PREM_SRV->cxns, c);
    delete c;
}

// An object record of a thing key: its type, id and key.
KELD_PREM_OBJECT keyObject(NTM_CURS *c, uint32_t i)
{
    KELD_PREM_OBJECT o{};
    o.type = KELDCOM_ROWS_WORD(c, 0, fFlav, i);
    o.id = KELDCOM_ROWS_WORD(c, 0, fId, i);
    NTM_CURS_FIELD_GET(c, 0, fText, i, o.key, sizeof o.key);
    return o;
}

// The keys of the server, at once; null reported.
NTM_CURS *serverKeys(uint32_t serverId)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kTHID, KELD_COM_NO_TURN);
    if (c && !KELDCOM_ROWS_WHERE(c, fServ, serverId)) NTM_CURS_DISPOSE(&c);
    return c;
}

// Start-up synchronisation: the server's deleted keys, then its dirty ones.
void synchronise(KELD_PREM_SRV_CXN *cxn)
{
    const uint32_t server = cxn->serverId;
    if (NTM_CURS *c = serverKeys(server)) {
        std::vector<uint32_t> gone;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            if (!KELDCOM_ROWS_WORD(c, 0, fDeleted, i)) continue;
            const KELD_PREM_OBJECT o = keyObject(c, i);
            KELD_PREM_SRV_SEND(cxn, &o, KELD_PREM_C_DEL, sizeof o, nullptr);
            if (!KELDCOM_ROWS_WORD(c, 0, fCounter, i)) gone.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        }
        KELDCOM_ROWS_DELETE(c, gone);
        NTM_CURS_DISPOSE(&c);
    }
    if (!KELD_PREM_SRV_CXN_ALIVE(cxn)) return;
    if (NTM_CURS *c = serverKeys(server)) {
        std::vector<KELD_PREM_OBJECT> dirty;
        NTM_CURS_DATA_DISPOSE(c, 1);
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            if (!KELDCOM_ROWS_WORD(c, 0, fDirty, i) || KELDCOM_ROWS_WORD(c, 0, fDeleted, i)) continue;
            dirty.push_back(keyObject(c, i));
            NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0);
        }
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 1);
        for (uint32_t i = 0; i < n; i++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fDirty, i, 0);
        if (n && NTM_CURS_SELECTION_MODIFY(c, 1) != 1) report("[SYNC] Dirty keys could not be cleared", server);
        NTM_CURS_DISPOSE(&c);
        for (const KELD_PREM_OBJECT &o : dirty) KELD_PREM_JOB_START(cxn, KELD_PREM_C_MOD, &o, nullptr);
    }
}

void sendOpenReply(KELD_PREM_SRV_CXN *cxn, const KELD_PREM_HEADER &h, const uint8_t *name)
{
    if (!name) {
        KELD_PREM_SRV_SEND(cxn, nullptr, KELD_PREM_C_OPEN, 0, &h);
        return;
    }
    KELD_PREM_OPEN_REC o{};
    o.status = KELD_PREM_OPEN_ACCEPTED;
    STR_COPY_MAX(o.name, name, sizeof o.name - 1);
    KELD_PREM_SRV_SEND(cxn, &o, KELD_PREM_C_OPEN, sizeof o, &h);
}

// Open: the 'SERV' record of that name (exactly), its settings, the reply
// and the start-up synchronisation.
void openCxn(KELD_PREM_SRV_CXN *cxn, const KELD_PREM_HEADER &h, const uint8_t *name)
{
    cxn->serverId = 0;
    cxn->settings = {};
    NTM_CURS *c = NTM_BASE_FIND(KELD_EVM_BASE_ID)
                      ? NTM_CURS_NEW(KELD_EVM_BASE_ID, KELD_PREM_SERV_TABLE, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO,
                                     nullptr, nullptr, 0)
                      : nullptr;
    uint8_t found[64] = {};
    if (c && name[0] && KELDCOM_ROWS_QUERY(c, fName, name, NTM_KEY_EQUAL)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t n[64] = {};
            NTM_CURS_FIELD_GET(c, 0, fName, i, n, sizeof n);
            if (memcmp(n, name, size_t(name[0]) + 1) != 0) continue;
            std::vector<uint8_t> data(KELD_PREM_SERV_DATA_SIZE, 0);
            NTM_CURS_FIELD_GET(c, 0, fData, i, data.data(), uint32_t(data.size()));
            cxn->serverId = NTM_CURS_RECORD_GET_ID(c, 0, i);
            cxn->settings = KELD_PREM_SRV_SETTINGS_READ(data.data(), data.size());
            memcpy(found, n, sizeof found);
            break;
        }
    }
    if (c) NTM_CURS_DISPOSE(&c);
    if (!cxn->serverId) {
        uint8_t text[256];
        STR_COPY_MAX(text, name, 255);
        char info[256];
        STR_P2C(text, info);
        CP_CORE_MESSAGEC("[OPEN] No such server", 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
        sendOpenReply(cxn, h, nullptr);
        return;
    }
    sendOpenReply(cxn, h, found);
    if (KELD_PREM_SRV_CXN_ALIVE(cxn)) synchronise(cxn);
}

// The first connection of the server id that can be sent to.
KELD_PREM_SRV_CXN *firstOf(uint32_t serverId)
{
    if (!serverId) return nullptr;
    for (KELD_PREM_SRV_CXN *c : gKELD_PREM_SRV->cxns)
        if (c->serverId == serverId && (c->client || CLS_PIPE_FROM_HANDLE(c->pipe))) return c;
    return nullptr;
}

// Change events: every key anyone inserts or modifies.
int32_t keysHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    if (!gKELD_PREM_SRV || (code != NTM_CURS_MSG_RAW_INSERT && code != NTM_CURS_MSG_RAW_MODIFY)) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    const uint32_t size = c->desc.d.recordSize;
    const auto *records = reinterpret_cast<const uint8_t *>(p->item);
    std::vector<uint32_t> gone, cleaned;
    struct Change {
        uint32_t server, code;
        KELD_PREM_OBJECT object;
    };
    std::vector<Change> changes;
    for (uint32_t i = 0; i < p->count; i++) {
        const uint8_t *r = records + size_t(i) * size;
        const uint32_t id = NTM_GET<uint32_t>(r);
        const uint32_t server = rawWord(&c->desc, r, fServ);
        const bool deleted = rawWord(&c->desc, r, fDeleted) != 0;
        const bool dirty = rawWord(&c->desc, r, fDirty) != 0;
        const bool counted = rawWord(&c->desc, r, fCounter) != 0;
        if ((deleted || !server) && !counted) gone.push_back(id);
        if (!server || (!deleted && !dirty)) continue;
        KELD_PREM_OBJECT o{};
        o.type = rawWord(&c->desc, r, fFlav);
        o.id = rawWord(&c->desc, r, fId);
        if (const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, fText))
            memcpy(o.key, r + f->offset, std::min<size_t>(f->size, sizeof o.key));
        o.key[sizeof o.key - 1] = 0;
        if (o.key[0] > sizeof o.key - 1) o.key[0] = uint8_t(sizeof o.key - 1);
        if (deleted) {
            changes.push_back({server, KELD_PREM_C_DEL, o});
        } else {
            changes.push_back({server, code == NTM_CURS_MSG_RAW_INSERT ? KELD_PREM_C_NEW : KELD_PREM_C_MOD, o});
            cleaned.push_back(id);
        }
    }
    // Sent to every connection of the server (the event header), not only the first.
    for (const Change &ch : changes) {
        KELD_PREM_SRV_CXN *cxn = firstOf(ch.server);
        if (!cxn) continue;
        if (ch.code == KELD_PREM_C_DEL) KELD_PREM_SRV_SEND(cxn, &ch.object, KELD_PREM_C_DEL, sizeof ch.object, nullptr);
        else KELD_PREM_JOB_START(cxn, ch.code, &ch.object, nullptr);
    }
    if (!cleaned.empty() || !gone.empty()) {
        NTM_CURS *w = KELDCOM_ROWS_NEW(kTHID, KELD_COM_NO_TURN);
        if (w && !cleaned.empty() && NTM_CURS_FETCH_BY_ID(w, cleaned.data(), uint32_t(cleaned.size()), 1, 0)) {
            const uint32_t n = NTM_CURS_RECORD_COUNT(w, 0);
            NTM_CURS_DATA_DISPOSE(w, 1);
            if (n && NTM_CURS_RECORD_TO_SELECTION(w, w, 0, 1)) {
                for (uint32_t i = 0; i < n; i++) NTM_CURS_FIELD_SET_BY_VAL(w, 1, fDirty, i, 0);
                if (NTM_CURS_SELECTION_MODIFY(w, 1) != 1) report("[EVENT] Dirty keys could not be cleared", n);
            }
        }
        KELDCOM_ROWS_DELETE(w, gone);
        if (w) NTM_CURS_DISPOSE(&w);
    }
    return 0;
}

// One block in wire form to one connection.
void deliver(KELD_PREM_SRV_CXN *c, uint32_t code, std::vector<uint8_t> &block)
{
    if (c->client) KELD_PREM_DATA(c->client, code, block.data(), uint32_t(block.size()));
    else if (CLS_PIPE *p = CLS_PIPE_FROM_HANDLE(c->pipe))
        CLS_SERVER_SEND(c->server, p, block.data(), code, uint32_t(block.size()));
}

void idle(uint32_t)
{
    KELD_PREM_JOB_IDLE();
    KELD_PREM_RUNDOWNS_IDLE();
}

// The engine record, made at the first message; null when memory fails.
KELD_PREM_SRV *engine(void)
{
    if (gKELD_PREM_SRV) return gKELD_PREM_SRV;
    auto *e = new (std::nothrow) KELD_PREM_SRV{};
    if (!e) {
        CP_CORE_ERRORC("Out of memory for the object-service engine", -108, kLocation);
        return nullptr;
    }
    gKELD_PREM_SRV = e;
    if (NTM_BASE_FIND(KELD_COM_BASE_ID)) {
        e->keys = NTM_CURS_NEW(KELD_COM_BASE_ID, kTHID, NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW_ECHO,
                               nullptr, keysHook, 0);
        if (!e->keys) report("[SRV] No cursor on the thing keys", kTHID);
    }
    e->idleHook = CP_CORE_HOOK_REGISTER(idle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName);
    return e;
}

// A request acts for the user of its pipe, or for a local client for the
// user proved on the pipe it was opened for (KELD_PREM_CLIENT.actsFor; a
// local client of nobody's pipe is this process's own). A read needs a
// user with the browse right in the object's area, a write a proved user
// with the rights it exercises; refused, it is answered empty.
bool mayDo(KELD_PREM_SRV_CXN *cxn, uint32_t code, uint32_t type, uint32_t need, const KELD_PREM_HEADER &h)
{
    const uint32_t pipe = cxn->client ? cxn->client->actsFor : cxn->pipe;
    if (cxn->client && !pipe) return true;
    const uint32_t user = KELDACM_PIPE_USER(pipe);
    const uint32_t rights = KELDACM_USER_RIGHTS(user, KELD_PREM_SRV_RIGHTS_WORD(type));
    const bool reading = need == NTM_ACCESS_BROWSE;
    if ((reading ? user != 0 : KELDACM_PIPE_PROVED(pipe) != 0) &&
        ((rights & need) == need || (rights & NTM_ACCESS_FULL)))
        return true;
    report(reading ? "[SRV] Read refused: no user with the right" : "[SRV] Write refused: no proved user with the right",
           code);
    KELD_PREM_SRV_SEND(cxn, nullptr, code, 0, &h);
    return false;
}

// One message in wire form from a connection (or a pipe not yet one).
void receive(CLS_SERVER *server, uint32_t pipe, KELD_PREM_CLIENT *client, uint32_t code, const uint8_t *m,
             uint32_t size)
{
    if (!engine() || !m || size < KELD_PREM_HEADER_SIZE) return;
    KELD_PREM_SRV_CXN *cxn = findCxn(pipe, client);
    KELD_PREM_HEADER h;
    memcpy(&h, m, sizeof h);
    KELD_PREM_HEADER_SWIXEL(&h);
    h.event = 0;
    const uint8_t *payload = m + KELD_PREM_HEADER_SIZE;
    const uint32_t bytes = size - KELD_PREM_HEADER_SIZE;
    if (!cxn && code != KELD_PREM_C_OPEN) return;
    switch (code) {
    case KELD_PREM_C_OPEN: {
        if (bytes != KELD_PREM_OPEN_SIZE) return;
        KELD_PREM_OPEN_REC o;
        memcpy(&o, payload, sizeof o);
        KELD_PREM_OPEN_SWIXEL(&o);
        if (o.name[0] > sizeof o.name - 1) o.name[0] = uint8_t(sizeof o.name - 1);
        if (!cxn) {
            cxn = new (std::nothrow) KELD_PREM_SRV_CXN{server, pipe, client, 0, {}};
            if (!cxn) {
                CP_CORE_ERRORC("Out of memory for an object-service connection", -108, kLocation);
                return;
            }
            gKELD_PREM_SRV->cxns.push_back(cxn);
        }
        openCxn(cxn, h, o.name);
        return;
    }
    case KELD_PREM_C_CLOSED: disposeCxn(cxn); return;
    case KELD_PREM_C_LIST:
    case KELD_PREM_C_GET:
    case KELD_PREM_C_PUT:
    case KELD_PREM_C_DEL: {
        if (bytes != KELD_PREM_OBJECT_SIZE || !cxn->serverId) return;
        KELD_PREM_OBJECT o;
        memcpy(&o, payload, sizeof o);
        KELD_PREM_OBJECT_SWIXEL(&o);
        o.key[sizeof o.key - 1] = 0;
        if (o.key[0] > sizeof o.key - 1) o.key[0] = uint8_t(sizeof o.key - 1);
        if (o.name[0] > sizeof o.name - 1) o.name[0] = uint8_t(sizeof o.name - 1);
        if (o.clipNumber[0] > sizeof o.clipNumber - 1) o.clipNumber[0] = uint8_t(sizeof o.clipNumber - 1);
        const uint32_t need = code == KELD_PREM_C_DEL   ? NTM_ACCESS_DELETE
                              : code == KELD_PREM_C_PUT ? NTM_ACCESS_CREATE | NTM_ACCESS_MODIFY
                                                        : NTM_ACCESS_BROWSE;
        if (!mayDo(cxn, code, o.type, need, h)) return;
        KELD_PREM_JOB_START(cxn, code, &o, &h);
        return;
    }
    case KELD_PREM_C_GETPROP:
    case KELD_PREM_C_SETPROP: {
        if (bytes < KELD_PREM_PROPERTY_SIZE || !cxn->serverId) return;
        KELD_PREM_PROPERTY p;
        memcpy(&p, payload, sizeof p);
        KELD_PREM_PROPERTY_SWIXEL(&p);
        if (bytes - KELD_PREM_PROPERTY_SIZE != p.size) return;
        if (p.name[0] > sizeof p.name - 1) p.name[0] = uint8_t(sizeof p.name - 1);
        if (!mayDo(cxn, code, p.type, code == KELD_PREM_C_SETPROP ? NTM_ACCESS_MODIFY : NTM_ACCESS_BROWSE, h)) return;
        KELD_PREM_PROP_START(cxn, code, &p, payload + KELD_PREM_PROPERTY_SIZE, &h);
        return;
    }
    case KELD_PREM_C_LINK:
    case KELD_PREM_C_UNLINK: {
        if (bytes != KELD_PREM_LINK_SIZE || !cxn->serverId) return;
        KELD_PREM_LINK l;
        memcpy(&l, payload, sizeof l);
        KELD_PREM_LINK_SWIXEL(&l);
        if (l.slug[0] > sizeof l.slug - 1) l.slug[0] = uint8_t(sizeof l.slug - 1);
        if (mayDo(cxn, code, l.containerType, NTM_ACCESS_MODIFY, h)) KELD_PREM_LINK_START(cxn, code, &l, &h);
        return;
    }
    default: return;
    }
}

// Local clients' way in.
void localData(KELD_PREM_CLIENT *client, uint32_t code, const void *message, uint32_t size)
{
    if (client) receive(nullptr, 0, client, code, static_cast<const uint8_t *>(message), size);
}

}  // namespace

KELD_PREM_SRV_SETTINGS KELD_PREM_SRV_SETTINGS_READ(const uint8_t *b, size_t size)
{
    KELD_PREM_SRV_SETTINGS s{};
    if (!b) return s;
    if (size >= 2) s.kind = CORE_GET_BE16(b);
    if (size >= 5) s.options = b[4];
    if (size >= 8) s.scheduleMode = CORE_GET_BE16(b + 6);
    if (size >= 12) s.channel = CORE_GET_BE32(b + 8);
    if (size >= 16) s.triggerDest = CORE_GET_BE32(b + 12);
    if (size >= 20) {
        const uint32_t count = std::min(CORE_GET_BE32(b + 16), KELD_PREM_MAX_PROPS);
        for (uint32_t i = 0; i < count && size - 20 >= size_t(i + 1) * 4; i++)
            s.props.push_back(CORE_GET_BE32(b + 20 + size_t(i) * 4));
    }
    return s;
}

void KELD_PREM_SRV_INIT(const CP_FSSPEC *modules)
{
    openEventBase(modules);
    gKELD_PREM_ENGINE_DATA = localData;
}

void KELD_PREM_SRV_KILL(void)
{
    if (gKELD_PREM_ENGINE_DATA == localData) gKELD_PREM_ENGINE_DATA = nullptr;
    if (sEventBase) NTM_BASE_KILL(&sEventBase);
    KELD_PREM_SRV *e = gKELD_PREM_SRV;
    KELD_PREM_RUNDOWNS_CLOSE_ALL();
    if (!e) return;
    while (!e->cxns.empty()) disposeCxn(e->cxns.back());
    if (e->idleHook) CP_CORE_HOOK_UNREGISTER(e->idleHook);
    if (e->keys) NTM_CURS_DISPOSE(&e->keys);
    gKELD_PREM_SRV = nullptr;
    delete e;
}

int32_t KELD_PREM_SRV_PIPE_DATA(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t code, void *data, uint32_t size,
                                int32_t registered)
{
    if (!pipe || code < KELD_PREM_C_OPEN || code > KELD_PREM_C_STATUS) return 0;
    // Only stations whose application registered: anything else is not ours.
    if (!registered) return 0;
    receive(server, pipe->handle, nullptr, code, static_cast<const uint8_t *>(data), data ? size : 0);
    MEM_DISPOSE_PTR(&data);
    return 1;
}

void KELD_PREM_SRV_PIPE_STATUS(CLS_PIPE *pipe, int32_t code)
{
    if (!pipe || (code != KELD_PIPE_LOST && code != KELD_PIPE_CLOSED)) return;
    disposeCxn(findCxn(pipe->handle, nullptr));
}

int32_t KELD_PREM_SRV_CXN_ALIVE(const KELD_PREM_SRV_CXN *cxn)
{
    return cxn && gKELD_PREM_SRV &&
           std::find(gKELD_PREM_SRV->cxns.begin(), gKELD_PREM_SRV->cxns.end(), cxn) != gKELD_PREM_SRV->cxns.end();
}

void KELD_PREM_SRV_SEND(KELD_PREM_SRV_CXN *cxn, const void *payload, uint32_t code, uint32_t size,
                        const KELD_PREM_HEADER *header, const uint8_t *value, uint32_t valueSize)
{
    if (!KELD_PREM_SRV_CXN_ALIVE(cxn) || (size && !payload)) return;
    KELD_PREM_HEADER h{};
    if (header) h = *header;
    else h.event = 1;
    if (h.event) h.commandRef = 0;
    std::vector<uint8_t> block(KELD_PREM_HEADER_SIZE + size_t(size) + valueSize);
    KELD_PREM_HEADER wire = h;
    KELD_PREM_HEADER_SWIXEL(&wire);
    memcpy(block.data(), &wire, sizeof wire);
    if (size) memcpy(block.data() + KELD_PREM_HEADER_SIZE, payload, size);
    KELD_PREM_PAYLOAD_SWIXEL(code, block.data() + KELD_PREM_HEADER_SIZE, size);
    if (valueSize) memcpy(block.data() + KELD_PREM_HEADER_SIZE + size, value, valueSize);
    if (!h.event) {
        deliver(cxn, code, block);
        return;
    }
    // An event: to every connection of the server (a local one may close meanwhile).
    const uint32_t server = cxn->serverId;
    const std::vector<KELD_PREM_SRV_CXN *> all = gKELD_PREM_SRV->cxns;
    for (KELD_PREM_SRV_CXN *c : all)
        if (KELD_PREM_SRV_CXN_ALIVE(c) && c->serverId == server) deliver(c, code, block);
}

void KELD_PREM_SRV_EVENT_STATUS(uint32_t serverId, const uint8_t *rundownKey, const uint8_t *storyKey,
                                uint32_t item, const uint8_t *itemKey, uint16_t status, uint8_t channel)
{
    if (!gKELD_PREM_SRV) return;
    KELD_PREM_SRV_CXN *cxn = firstOf(serverId);
    if (!cxn || !(cxn->settings.options & KELD_PREM_OPT_STATUS_EVENTS)) return;
    KELD_PREM_EVENT_STATUS e{};
    if (rundownKey) STR_COPY_MAX(e.rundownKey, rundownKey, 255);
    if (storyKey) STR_COPY_MAX(e.storyKey, storyKey, 255);
    if (itemKey) STR_COPY_MAX(e.itemKey, itemKey, 255);
    e.item = item;
    e.status = status;
    e.channel = channel;
    // Only the first connection: a header of an event whose flag is not set.
    KELD_PREM_HEADER h{};
    std::vector<uint8_t> block(KELD_PREM_HEADER_SIZE + sizeof e);
    h.event = 1;
    memcpy(block.data(), &h, sizeof h);
    KELD_PREM_EVENT_STATUS_SWIXEL(&e);
    memcpy(block.data() + KELD_PREM_HEADER_SIZE, &e, sizeof e);
    deliver(cxn, KELD_PREM_C_STATUS, block);
}

uint32_t KELD_PREM_SRV_RIGHTS_WORD(uint32_t type)
{
    switch (type) {
    case KELD_PREM_T_PROJECT: return KELDACM_RIGHTS_PROJECTS;
    case KELD_PREM_T_RUNDOWN: return KELDACM_RIGHTS_PLAYLISTS;
    default: return KELDACM_RIGHTS_CLIPS;
    }
}
