/*
 * hamlocal.cpp -- this computer's device row, connector and wire in the
 * resource base, and finding the row again.
 */
#include "hardware/hamlocal.h"

#include <cstring>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/remdata.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "hardware/hamgraph.h"
#include "hardware/hameng.h"

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

void logError(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

// The resource connection of a client's cursors; null: the local base.
CLS_CLIENT *resourceClient(const KELDACM_CLIENT_INFO *info)
{
    if (!info) return nullptr;
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr;
}

// A cursor on DEVE queried for the hardware address: the rows found
// (perhaps none), or null when no cursor could be made or the query failed.
NTM_CURS *byAddress(CLS_CLIENT *client, uint32_t hardwareAddress, uint32_t flags)
{
    return NTM_CURS_NEW_WHERE(KELDREM_BASE_ID, T("DEVE"), flags, client, T("DATE"), hardwareAddress);
}

void setText(NTM_CURS *c, uint32_t field, const uint8_t *text)
{
    uint8_t t[256] = {};
    if (text) memcpy(t, text, size_t(text[0]) + 1);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, t, 0, NTM_CURS_SET_QUIET);
}

void listText(uint32_t field, int16_t item, NTM_CURS *c)
{
    uint8_t t[256] = {};
    GET_IND_STRING(t, KELDHAM_COMPUTER_TEXTS, item);
    setText(c, field, t);
}

// A new row of the table through the client, filled by fill; its id, 0 failed.
template <typename Fill> uint32_t insertRow(CLS_CLIENT *client, uint32_t table, Fill fill)
{
    NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, client, nullptr, 0);
    if (!c) return 0;
    uint32_t id = 0;
    if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
        fill(c);
        if (NTM_CURS_SELECTION_INSERT(c, 1)) id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    }
    NTM_CURS_DISPOSE(&c);
    return id;
}

}  // namespace

void KELDHAM_REGISTER_COMPUTER(const KELDACM_CLIENT_INFO *info, const uint8_t *machineName, uint32_t hardwareAddress,
                               uint32_t ipAddress, uint32_t)
{
    CLS_CLIENT *client = resourceClient(info);
    NTM_CURS *c = byAddress(client, hardwareAddress, NTM_CURS_F_RAW);
    if (!c) {
        logError("[HAM] Cannot look up this computer's device", int32_t(hardwareAddress));
        return;
    }
    uint8_t setup[KELDHAM_SETUP_DATA_SIZE] = {};
    // 2. A known computer: its name and address, the rest of its setup kept.
    if (NTM_CURS_RECORD_COUNT(c, 0)) {
        NTM_CURS_FIELD_GET(c, 0, T("DATA"), 0, setup, sizeof setup);
        CORE_PUT_BE32(setup + KELDHAM_COMPUTER_IP, ipAddress);
        NTM_CURS_DATA_DISPOSE(c, 1);
        bool ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        if (ok) {
            setText(c, T("NAME"), machineName);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, T("DATA"), 0, setup, sizeof setup, NTM_CURS_SET_QUIET);
            ok = NTM_CURS_SELECTION_MODIFY(c, 1);
        }
        if (!ok) logError("[HAM] Cannot update this computer's device", int32_t(hardwareAddress));
        NTM_CURS_DISPOSE(&c);
        return;
    }
    NTM_CURS_DISPOSE(&c);
    // 3. A new computer.
    CORE_PUT_BE32(setup + KELDHAM_COMPUTER_IP, ipAddress);
    const uint32_t device = insertRow(client, T("DEVE"), [&](NTM_CURS *n) {
        setText(n, T("NAME"), machineName);
        NTM_CURS_FIELD_SET_EXTENDED(n, 1, T("DATA"), 0, setup, sizeof setup, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(n, 1, T("DATE"), 0, hardwareAddress);
        listText(T("KIND"), 1, n);
        listText(T("DESC"), 2, n);
    });
    if (!device) {
        logError("[HAM] Cannot register this computer", int32_t(hardwareAddress));
        return;
    }
    // 4. Its network connector, 5. wired to the network.
    const uint32_t connector = insertRow(client, T("DEVP"), [&](NTM_CURS *n) {
        listText(T("NAME"), 5, n);
        NTM_CURS_FIELD_SET_BY_VAL(n, 1, T("DEVE"), 0, device);
        NTM_CURS_FIELD_SET_BY_VAL(n, 1, T("KIND"), 0, uint32_t(KELDHAM_CONNECTOR_NETWORK));
        NTM_CURS_FIELD_SET_BY_VAL(n, 1, T("FLAV"), 0, T("NETW"));
    });
    if (!connector) return;
    insertRow(client, T("WIRE"), [&](NTM_CURS *n) {
        NTM_CURS_FIELD_SET_BY_VAL(n, 1, T("FROM"), 0, connector);
        NTM_CURS_FIELD_SET_BY_VAL(n, 1, T("TO  "), 0, KELDHAM_NETWORK_CONNECTOR);
    });
}

namespace {
void registerThisMachine(const KELDACM_CLIENT_INFO *info)
{
    uint8_t name[256] = {};
    CLS_GET_MACHINE_NAME(name);
    if (name[0] > 63) name[0] = 63;
    const uint32_t hardware = CLS_GET_HARDWARE_ADR(nullptr);
    KELDHAM_REGISTER_COMPUTER(info, name, hardware, CLS_GET_LOCAL_IPADR(nullptr, nullptr), 0);
}
}  // namespace

void _KELDHAM_REGISTER_THIS_COMPUTER(void) { registerThisMachine(nullptr); }

void KELDHAM_LOCAL_INIT(KELDACM_CLIENT_INFO *info)
{
    if (info && info->conn[KELDACM_CONN_HARDWARE]) registerThisMachine(info);
}

namespace {
// The first row's id and location, 0 when there is none.
uint32_t readFound(NTM_CURS *c, uint32_t *locationId, uint8_t *locationName)
{
    if (!NTM_CURS_RECORD_COUNT(c, 0)) return 0;
    if (locationName) {
        uint8_t t[256] = {};
        NTM_CURS_FIELD_GET(c, 0, T("LOCA"), 0, t, sizeof t);
        STR_C2P_MAX(STR_TEXT(t).c_str(), locationName, KELDHAM_NAME_SIZE - 1);
    }
    if (locationId) *locationId = uint32_t(NTM_CURS_FIELD_GET_VIEW_RECID(c, 0, T("LOCA"), 0));
    return NTM_CURS_RECORD_GET_ID(c, 0, 0);
}

struct Finding {
    KELDHAM_FIND_CALLBACK callback;
    uintptr_t refcon;
    uint32_t *locationId;
    uint8_t *locationName;
    bool started;   // the query is asked once, whichever of the mount and its notice comes first
    bool making;    // inside the cursor's making, which may tell of the mount already
    bool failed;    // the query could not start while the cursor was made
};

void findDone(NTM_CURS *c, Finding *f, bool rows)
{
    const uint32_t id = rows ? readFound(c, f->locationId, f->locationName) : 0;
    NTM_CURS_DISPOSE(&c);
    const Finding done = *f;
    delete f;
    done.callback(id, done.refcon);
}

// Starts the query without waiting; false when it could not start.
bool findStart(NTM_CURS *c, Finding *f)
{
    f->started = true;
    const uint32_t hardware = CLS_GET_HARDWARE_ADR(nullptr);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, T("DATE"), NTM_KEY_EQUAL, &hardware, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        return false;
    }
    NTM_CURS_SET_QUERY(c, q);
    return NTM_CURS_QUERY(c, nullptr, 0) != 0;
}

int32_t findHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *f = reinterpret_cast<Finding *>(user);
    if (code == NTM_CURS_MSG_MOUNTED && !f->started && !findStart(c, f)) {
        if (f->making) f->failed = true;   // ended once the cursor is made
        else findDone(c, f, false);
    } else if (code == NTM_CURS_MSG_QUERY_DONE) {
        findDone(c, f, true);
    }
    return 0;
}
}  // namespace

uint32_t KELDHAM_FIND_THIS_COMPUTER(const KELDACM_CLIENT_INFO *info, uint32_t *locationId, uint8_t *locationName,
                                    KELDHAM_FIND_CALLBACK callback, uintptr_t refcon)
{
    if (!callback) {
        NTM_CURS *c = byAddress(resourceClient(info), CLS_GET_HARDWARE_ADR(nullptr), 0);
        if (!c) return 0;
        const uint32_t id = readFound(c, locationId, locationName);
        NTM_CURS_DISPOSE(&c);
        return id;
    }
    auto *f = new Finding{callback, refcon, locationId, locationName, false, true, false};
    NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, T("DEVE"), NTM_CURS_F_NO_AUTO_QUERY | NTM_CURS_F_MOUNT_NO_WAIT,
                               resourceClient(info), findHook, reinterpret_cast<uintptr_t>(f));
    if (!c) {
        delete f;
        return 0;
    }
    f->making = false;
    // A local base is mounted at once, told of or not while the cursor was made.
    if (f->failed || (c->mounted && !f->started && !findStart(c, f))) findDone(c, f, false);
    return 1;
}
