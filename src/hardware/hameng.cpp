/*
 * hameng.cpp -- the hardware manager's engine: start and stop, the base
 * 'KLDH', "HAM Setup", the requests and events of 'mham', the idle.
 *
 * Start (KELDHAM_INIT), in this order: 1. the record and the folder "HAM";
 * 2. the setup; 3. the base; 4. this computer's device; 5. the monitor's
 * panes (gKELDHAM_UI); 6. the module on the bus;
 * 7. the cursors on MOUN and TAPS; 8. the graph now, or once the resource
 * connection is online.
 */
#include "hardware/hameng.h"

#include <cstdio>
#include <cstring>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "comm/client.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"
#include "hardware/hardware.h"
#include "routers/mtrx.h"

// Keeps the hardware engine running and answers for it on the bus. KELDHAM_INIT builds the one
// engine record, KELDHAM_IDLE does the deferred work its flags ask for, and KELDHAM_KILL takes it
// down. A request passes range, byte order, size and permission checks; moves, containers and
// monitors then go to a function in gKELDHAM_PARTS, while the settings are answered here.
// KELDHAM_ENG_REFUSED_FOR_REMOTE judges the sender when the engine would see the request as local.
// Settings are in host order in memory and big-endian on disk and on the bus.
KELDHAM_ENGINE *gKELDHAM_ENG;
// The engine's parts as function pointers, each tested before its call: a request for a part that
// is null is reported by notHere, while starting, idling, stopping and the client event just skip
// it.
KELDHAM_PARTS gKELDHAM_PARTS;
KELDHAM_UI_HANDLERS gKELDHAM_UI;

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// Strings with a leading length byte: 3 for HAM, 6 for HAM DB, 9 for HAM Setup. A change of text
// needs a change of count.
const uint8_t kFolder[] = "\x03" "HAM";
const uint8_t kBaseName[] = "\x06" "HAM DB";
const uint8_t kSetupKey[] = "\x09" "HAM Setup";
const char kTableError[] = "[HAM] Cannot make a table of the hardware base";
constexpr uint32_t kContentBase = T("KLDC"), kResourceBase = T("KLDR"), kName = T("NAME");
constexpr uint32_t kIdx = NTM_FIELD_F_INDEXED, kIdxSort = NTM_FIELD_F_INDEXED | NTM_FIELD_F_DEFAULT_SORT;

// One list for both tables: the first column says which table a row belongs to, and the zero row
// closes it. By default MOUN sorts on DEVI and TAPS on FROM.
const NTM_TABLE_FIELD_DEF kFields[] = {
    {KELDHAM_TABLE_MOUN, T("MCON"), "Container", NTM_TYPE_RECID, 4, kIdx},
    {KELDHAM_TABLE_MOUN, T("DEVI"), "Device Component", NTM_TYPE_RECID, 4, kIdxSort},
    {KELDHAM_TABLE_MOUN, T("LIBR"), "Library", NTM_TYPE_RECID, 4, kIdx},
    {KELDHAM_TABLE_MOUN, T("BOOL"), "In Use", NTM_TYPE_BOOL, 1, 0},
    {KELDHAM_TABLE_MOUN, T("SRCE"), "Bin", NTM_TYPE_HEX, 4, 0},
    {KELDHAM_TABLE_MOUN, T("MREF"), "Raw Bindata", NTM_TYPE_BLOB, 200, 0},
    {KELDHAM_TABLE_TAPS, T("MCON"), "Container", NTM_TYPE_RECID, 4, kIdx},
    {KELDHAM_TABLE_TAPS, T("DEVI"), "Actual Device", NTM_TYPE_RECID, 4, kIdx},
    {KELDHAM_TABLE_TAPS, T("DEVE"), "Suggested Device", NTM_TYPE_RECID, 4, kIdx},
    {KELDHAM_TABLE_TAPS, T("FROM"), "When", NTM_TYPE_CPT, 8, kIdxSort},
    {KELDHAM_TABLE_TAPS, T("TO  "), "Untill", NTM_TYPE_CPT, 8, kIdx},
    {KELDHAM_TABLE_TAPS, T("BOOL"), "Fixed", NTM_TYPE_BOOL, 1, 0},
    {KELDHAM_TABLE_TAPS, T("DATA"), "Task", NTM_TYPE_HEX, 4, kIdx},
    {KELDHAM_TABLE_TAPS, T("FLAV"), "Flavor", NTM_TYPE_RECID, 4, kIdx},
    {0, 0, nullptr, 0, 0, 0},
};

// Ties a field of a table here to the table `related` in another base. Field and related table are
// listed apart because they can differ: DEVI and DEVE of TAPS both point to the table DEVI.
struct Relation {
    uint32_t table, field, related, base;
};
const Relation kRelations[] = {
    {KELDHAM_TABLE_MOUN, T("MCON"), T("MCON"), kContentBase},
    {KELDHAM_TABLE_MOUN, T("DEVI"), T("DEVI"), kResourceBase},
    {KELDHAM_TABLE_MOUN, T("LIBR"), T("LIBR"), kResourceBase},
    {KELDHAM_TABLE_TAPS, T("MCON"), T("MCON"), kContentBase},
    {KELDHAM_TABLE_TAPS, T("DEVI"), T("DEVI"), kResourceBase},
    {KELDHAM_TABLE_TAPS, T("DEVE"), T("DEVI"), kResourceBase},
    {KELDHAM_TABLE_TAPS, T("FLAV"), T("FLAV"), kResourceBase},
};

// Gives null when the base cannot be opened; a failed mount is reported, but the base is still
// returned. Tables and relations are set up before the optional conversion, and mounting comes
// last.
NTM_BASE *baseUp(const CP_FSSPEC *folder)
{
    NTM_BASE *base = NTM_BASE_NEW(folder, kBaseName, KELDHAM_BASE_ID);
    if (!base) {
        CP_CORE_ERRORC("[HAM] Cannot open the hardware base", -1, "HAM DB");
        return nullptr;
    }
    KELD_APPL_BASE_MONITOR_UNTITLED(base);
    for (uint32_t table : {KELDHAM_TABLE_MOUN, KELDHAM_TABLE_TAPS})
        NTM_BASE_TABLE_UP(base, table, table == KELDHAM_TABLE_MOUN ? "Mounted Containers" : "Scheduled Containers",
                          kFields, 0, kTableError);
    for (const Relation &r : kRelations)
        NTM_BASE_TABLE_CREATE_RELATION(base, r.table, r.field, r.related, kName, r.base);
    if (gKELD_CONVERT) NTM_BASE_CONVERT(base);
    if (!NTM_BASE_MOUNT_EXT(base, 0, gKELD_REINDEX)) CP_CORE_ERRORC("[HAM] Cannot mount the hardware base", -1, "HAM DB");
    return base;
}

CLS_CLIENT *resourceConnection(void)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr;
}

/* ---- who may send ---- */

enum Need { kProvedCreate, kProvedModify, kLoggedOn, kFull };

int32_t refuse(uint32_t code, const char *why, uint32_t pipe)
{
    char info[80];
    snprintf(info, sizeof info, "'mham' %u from pipe %u: %s", code, pipe, why);
    CP_CORE_MESSAGEC("[HAM] A request was refused", -5000, info, KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

// Gives 1 when the sender may go on, 0 after reporting a refusal. kLoggedOn asks just for a user
// on the pipe; the other needs ask for a verified user with hardware rights.
int32_t permitted(KELDACM_IMC_MSG *m, uint32_t code, Need need)
{
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    if (!pipe) return 1;   // sent in this process
    if (need == kLoggedOn) return KELDACM_PIPE_USER(pipe) ? 1 : refuse(code, "not logged on", pipe);
    const uint32_t user = _KELDACM_PIPE_VERIFIED_USER(pipe);
    if (!user) return refuse(code, "no proved user", pipe);
    const uint32_t rights = KELDACM_USER_RIGHTS(user, KELDACM_RIGHTS_HARDWARE);
    // For kFull the extra right is 0, so the test below comes down to NTM_ACCESS_FULL alone. For
    // the other two, either full access or the right named here is enough.
    const uint32_t right = need == kProvedCreate   ? uint32_t(NTM_ACCESS_CREATE)
                          : need == kProvedModify ? uint32_t(NTM_ACCESS_MODIFY)
                                                  : 0u;
    if (rights & (NTM_ACCESS_FULL | right)) return 1;
    return refuse(code, "no hardware right", pipe);
}

// The payload each request needs: exact, or at least (the move request).
struct Size {
    uint32_t code, size;
    bool exact;
};
// Size 0 lets any payload through, null included. The move request's figure is the header without
// specs, a lower bound.
constexpr Size kSizes[] = {
    {KELDHAM_MSG_MMOVE, KELDHAM_MMOVE_SIZE(0, 0), false},
    {KELDHAM_MSG_CONTROL, sizeof(KELD_HAM_CONTROL), true},
    {KELDHAM_MSG_CONTAINER, KELDHAM_CONTAINER_MSG_SIZE, true},
    {KELDHAM_MSG_AVMON_CREATE, KELDHAM_AVMON_SIZE, true},
    {KELDHAM_MSG_AVMON_DISPOSE, KELDHAM_AVMON_SIZE, true},
    {KELDHAM_MSG_SETUP_GET, 0, false},
    {KELDHAM_MSG_SETUP_SET, KELDHAM_SETUP_SIZE, false},
    {KELDHAM_MSG_LINK, sizeof(KELDHAM_MOVE_LINK), true},
};

// Must have passed before hostCopy or a write into the payload, neither of which looks at the
// size. Null data where a size is needed is reported as 0 bytes; a code that is not in the table
// fails without a message.
bool sized(uint32_t code, const void *data, uint32_t size)
{
    for (const Size &s : kSizes)
        if (s.code == code) {
            if (!s.size) return true;
            if (data && (s.exact ? size == s.size : size >= s.size)) return true;
            char info[48];
            snprintf(info, sizeof info, "'mham' %u: %u bytes", code, data ? size : 0);
            CP_CORE_MESSAGEC("[HAM] A request has the wrong size", -50, info, KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
            return false;
        }
    return false;
}

int32_t notHere(uint32_t code)
{
    char info[32];
    snprintf(info, sizeof info, "'mham' %u", code);
    CP_CORE_MESSAGEC("[HAM] That part of the hardware manager is not here", -1, info, KELDHAM_LOCATION, 0,
                     CP_MSG_LEVEL_ERROR);
    return 0;
}

// A copy of a wire record in host order.
template <typename R>
R hostCopy(const void *data, void (*swixel)(void *))
{
    // Copying avoids reading a structure at an address that may not be aligned for it, and leaves
    // the sender's bytes as they came.
    R r;
    memcpy(&r, data, sizeof r);
    if constexpr (std::endian::native == std::endian::little) swixel(&r);
    return r;
}

void controlSwixel(void *r) { _KELD_SWXL_HAM_CONTROL(static_cast<uint8_t *>(r)); }

}  // namespace

/* ---- "HAM Setup" ---- */

int32_t KELDHAM_SETUP_READ(KELDHAM_SETUP *setup, const CP_FSSPEC *folder)
{
    KELDHAM_SETUP_DEFAULTS(setup);
    if (!folder || !folder->parID) return 0;
    KELDHAM_SETUP stored;
    KELDHAM_SETUP_DEFAULTS(&stored);
    // With the defaults in file order before the read, bytes the read does not fill come out right
    // when the whole record is swapped back. A default lead of 25, say, would wait as 00 19 and
    // return as 25.
    KELDHAM_SETUP_SWIXEL(&stored);   // the file is big-endian
    int32_t status = 0;
    if (gKELD_CONVERT) status = FT_PREFS_READ_EX(&stored, sizeof stored, kSetupKey, nullptr, 0, nullptr, folder);
    if (!status) status = FT_PREFS_READ(&stored, sizeof stored, kSetupKey, nullptr, 0, nullptr, folder);
    KELDHAM_SETUP_SWIXEL(&stored);
    *setup = stored;
    return status ? 1 : 0;
}

int32_t KELDHAM_SETUP_WRITE(const KELDHAM_SETUP *setup, const CP_FSSPEC *folder)
{
    // Swapped in a copy, because the caller's record, such as the engine's own setup, has to stay
    // in host order.
    KELDHAM_SETUP wire = *setup;
    KELDHAM_SETUP_SWIXEL(&wire);
    if (folder && folder->parID && FT_PREFS_WRITE(&wire, sizeof wire, kSetupKey, nullptr, 0, folder)) return 1;
    CP_CORE_MESSAGEC("[HAM] Could not write the settings", -1, "HAM Setup", KELDHAM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

namespace {

const CP_SETREC_FIELD kSetrecFields[] = {
    {"flags", offsetof(KELDHAM_SETUP, flags), CP_SETF_UINT, 4, 0, 7, nullptr, 0, 0},
    {"lead", offsetof(KELDHAM_SETUP, leadFrames), CP_SETF_UINT, 2, 0, 0xFFFF, nullptr, 0, 0},
};

bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    return KELD_APPL_MODULE_FOLDER(settings, kFolder, out, create);
}

}  // namespace

// Exchanges the settings as big-endian bytes. KELDHAM_SETUP_READ and KELDHAM_SETUP_WRITE deal with
// their callers in host order, so load swaps after reading and save swaps before writing. Save
// changes the stored copy, not the setup held by a running engine.
const CP_SETREC_DESC gcKELDHAM_SETUP_SETREC = {
    .name = KELDHAM_SETUP_NAME,
    .where = "KELD Modules/HAM",
    .size = KELDHAM_SETUP_SIZE,
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults =
        [](uint8_t *rec) {
            KELDHAM_SETUP s;
            KELDHAM_SETUP_DEFAULTS(&s);
            KELDHAM_SETUP_SWIXEL(&s);
            memcpy(rec, &s, sizeof s);
        },
    .load = [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
        CP_FSSPEC folder;
        const bool there = setrecFolder(settings, &folder, 0);
        KELDHAM_SETUP s;
        const int32_t read = KELDHAM_SETUP_READ(&s, there ? &folder : nullptr);
        KELDHAM_SETUP_SWIXEL(&s);
        bytes->assign(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s);
        return read;
    },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        CP_FSSPEC folder;
        if (bytes.size() != sizeof(KELDHAM_SETUP) || !setrecFolder(settings, &folder, 1)) return 0;
        KELDHAM_SETUP s;
        memcpy(&s, bytes.data(), sizeof s);
        KELDHAM_SETUP_SWIXEL(&s);
        return KELDHAM_SETUP_WRITE(&s, &folder);
    },
    .changed = nullptr,
};

/* ---- start and stop ---- */

void KELDHAM_INIT(const CP_FSSPEC *folder)
{
    if (gKELDHAM_ENG) return;
    // 1.
    auto *e = new (std::nothrow) KELDHAM_ENGINE{};
    if (!e) {
        CP_CORE_ERRORC("[HAM] No memory for the hardware engine", -108, "");
        return;
    }
    // Published before the other steps, because registerComputer and _KELDHAM_REBUILD_LIST take no
    // engine argument.
    gKELDHAM_ENG = e;
    if (!folder || !FT_GET_DIR_ID(folder, kFolder, &e->folder, 1)) {
        CP_CORE_ERRORC("[HAM] Cannot make the engine folder", -1, "HAM");
        // A cleared folder has parID 0: the settings then fall back to the defaults and neither
        // the base nor its cursors are opened, but the engine still starts.
        e->folder = {};
    }
    // 2.
    KELDHAM_SETUP_READ(&e->setup, &e->folder);
    // 3.
    if (e->folder.parID) e->base = baseUp(&e->folder);
    // 4.
    if (gKELDHAM_PARTS.registerComputer) gKELDHAM_PARTS.registerComputer();
    // 5.
    if (gKELDHAM_UI.panesAdd) gKELDHAM_UI.panesAdd(e);
    // 6. An engine away from the access-manager server announces itself there.
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, KELDHAM_IMC_HOOK, 0, 0, 0, uint32_t(uintptr_t(0)),
                                    KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) ? 0 : 1);
    // 7.
    if (e->base) {
        e->moun = NTM_CURS_NEW(KELDHAM_BASE_ID, KELDHAM_TABLE_MOUN, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        e->taps = NTM_CURS_NEW(KELDHAM_BASE_ID, KELDHAM_TABLE_TAPS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    }
    // 8.
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_RESOURCE)) _KELDHAM_REBUILD_LIST();
    else e->rebuildPending = 1;
    char info[48];
    snprintf(info, sizeof info, "lead %u frames, flags %u", e->setup.leadFrames, e->setup.flags);
    CP_CORE_MESSAGEC("[HAM] Hardware engine starting", 0, info, KELDHAM_LOCATION, 0, CP_MSG_LEVEL_MESSAGE);
}

void KELDHAM_KILL(void)
{
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e) return;
    // Moves go first, while the devices, cursors and base still exist, and the cursors go before
    // the base. gKELDHAM_ENG is cleared last, so the parts called here can still reach the engine.
    if (gKELDHAM_PARTS.movesDispose) gKELDHAM_PARTS.movesDispose();
    _KELDHAM_CLOSE_DEVICE_LIST();
    if (gKELDHAM_UI.panesRemove) gKELDHAM_UI.panesRemove(e);
    for (NTM_CURS **c : {&e->moun, &e->taps, &e->dest, &e->dstc})
        if (*c) NTM_CURS_DISPOSE(c);
    if (e->base) NTM_BASE_KILL(&e->base);
    delete e;
    gKELDHAM_ENG = nullptr;
}

void KELDHAM_IDLE(void)
{
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e) return;
    // 1.
    if (e->rebuildPending) {
        CLS_CLIENT *c = resourceConnection();
        if (c && CLS_CLIENT_IS_ONLINE(c)) {
            // Lowered before the rebuild, so a request raised while it runs is kept for a later
            // pass. The rest of the idle work waits for the next call.
            e->rebuildPending = 0;
            _KELDHAM_REBUILD_LIST();
            return;
        }
    }
    // 2.
    if (gKELDHAM_PARTS.moveIdle) gKELDHAM_PARTS.moveIdle();
    if (e->movesRedraw) {
        if (gKELDHAM_UI.movesRedraw) gKELDHAM_UI.movesRedraw(e);
        e->movesRedraw = 0;
    }
    // 3.
    if (e->treeRedraw) {
        if (gKELDHAM_UI.treeRedraw) gKELDHAM_UI.treeRedraw(e);
        e->treeRedraw = 0;
    }
    // 4. The crosspoint-panel routers, once a node (their layer polls them too).
    for (const auto &n : e->graph.nodes) {
        // A node may have no component. The cast to MTRX_ROUTER relies on the kind, the driver and
        // the matrix byte of the setup, so these tests must stay ahead of it.
        const KELDHAM_DEVCOMPONENT *c = n->component;
        if (c && c->kind == KELDHAM_KIND_ROUTER && c->driver && c->setup[KELDHAM_ROUTER_MATRICE])
            MTRX_IDLE(static_cast<MTRX_ROUTER *>(c->driver));
    }
    // 5.
    if (!e->graph.purged.empty() && TIMEOUT_IS_EXPIRED(e->purgeDeadline)) {
        // The next deadline is set before the pass runs, which keeps passes at least
        // KELDHAM_PURGE_SECONDS apart while something is left in the purged list.
        e->purgeDeadline = TIMEOUT_MARK(0, KELDHAM_PURGE_SECONDS);
        _KELDHAM_PURGE_PASS();
    }
}

/* ---- requests and events ---- */

int32_t KELDHAM_ENG_REFUSED_FOR_REMOTE(KELDACM_IMC_MSG *m, uint32_t code, void *data, uint32_t size)
{
    // The answer runs the other way from KELDHAM_ENG_REQUEST: 1 stops the request here, 0 lets it
    // go on. Codes outside the range and requests from this process pass without being judged.
    if (code < KELDHAM_MSG_MMOVE || code > KELDHAM_MSG_LAST) return 0;
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    if (!pipe) return 0;
    // The engine on the station hears the request as sent in its own
    // process: the asker is judged here, by the rules the engine applies
    // to a station's pipe, and a move is stamped with its true client.
    const Need need = code == KELDHAM_MSG_MMOVE ? kProvedCreate
                      : code == KELDHAM_MSG_CONTROL || code == KELDHAM_MSG_CONTAINER || code == KELDHAM_MSG_LINK
                          ? kProvedModify
                      : code == KELDHAM_MSG_SETUP_SET ? kFull
                                                      : kLoggedOn;
    if (!permitted(m, code, need)) return 1;
    if (!sized(code, data, size)) return 0;   // the engine refuses it itself
    auto *p = static_cast<uint8_t *>(data);
    // Written big-endian into the request's own buffer, so the stamp travels on with it and
    // replaces whatever client id the sender filled in.
    if (code == KELDHAM_MSG_MMOVE) CORE_PUT_BE32(p + offsetof(KELDHAM_MMOVE, clientId), _KELDACM_PIPE_CLIENT(pipe));
    // The same rule as in KELDHAM_ENG_REQUEST, which skips it for a request that reaches it with
    // pipe 0.
    if (code == KELDHAM_MSG_AVMON_CREATE || code == KELDHAM_MSG_AVMON_DISPOSE) {
        const auto r = hostCopy<KELDHAM_AVMON>(data, KELDHAM_AVMON_SWIXEL);
        if (!r.clientId || _KELDACM_CLIENT_FIND_PIPE(r.clientId) != pipe) {
            refuse(code, "another client's monitor", pipe);
            return 1;
        }
    }
    return 0;
}


// Gives 1 when the request was handled and answered. With 0 no reply has been sent, whether the
// request was out of range, of the wrong size, not permitted or without a part to take it. A new
// case has to reply before it returns 1.
int32_t KELDHAM_ENG_REQUEST(KELDACM_IMC_MSG *m, uint32_t code, void *data, uint32_t size, uint32_t flags)
{
    KELDHAM_ENGINE *e = gKELDHAM_ENG;
    if (!e || code < KELDHAM_MSG_MMOVE || code > KELDHAM_MSG_LAST) return 0;
    if (flags & KELDACM_IMC_HF_FOREIGN) return 0;   // not converted: nobody reads it
    if (!sized(code, data, size)) return 0;
    const KELDHAM_PARTS &parts = gKELDHAM_PARTS;
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(m);
    auto *p = static_cast<uint8_t *>(data);
    switch (code) {
    case KELDHAM_MSG_MMOVE: {
        if (!permitted(m, code, kProvedCreate)) return 0;
        if (!parts.moveAllocate) return notHere(code);
        // A move lives and dies with the client it came from.
        if (pipe) CORE_PUT_BE32(p + offsetof(KELDHAM_MMOVE, clientId), _KELDACM_PIPE_CLIENT(pipe));
        // The payload goes on as it came, still big-endian. The reply is sent for id 0 too,
        // because the sender waits for it.
        const uint32_t id = parts.moveAllocate(m, data, size);
        uint8_t reply[KELDHAM_MMOVE_REPLY_SIZE];
        CORE_PUT_BE32(reply, id);
        KELDACM_IMC_REPLY(m, KELDHAM_MSG_MMOVE, reply, sizeof reply, 0);
        return 1;
    }
    case KELDHAM_MSG_CONTROL:
    case KELDHAM_MSG_CONTAINER:
    case KELDHAM_MSG_LINK: {
        if (!permitted(m, code, kProvedModify)) return 0;
        if (code == KELDHAM_MSG_CONTROL) {
            if (!parts.moveControl) return notHere(code);
            const auto c = hostCopy<KELD_HAM_CONTROL>(data, controlSwixel);
            parts.moveControl(&c, pipe);
        } else if (code == KELDHAM_MSG_LINK) {
            if (!parts.moveLink) return notHere(code);
            const auto l = hostCopy<KELDHAM_MOVE_LINK>(data, KELDHAM_CONTAINER_MSG_SWIXEL);
            parts.moveLink(&l);
        } else {
            if (!parts.container) return notHere(code);
            const auto c = hostCopy<KELDHAM_CONTAINER_MSG>(data, KELDHAM_CONTAINER_MSG_SWIXEL);
            parts.container(&c);
        }
        // An empty answer with code 0 says that the request was taken, not what the part made of
        // it.
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
        return 1;
    }
    case KELDHAM_MSG_AVMON_CREATE:
    case KELDHAM_MSG_AVMON_DISPOSE: {
        // Any logged-on station shows clips on its monitors: no hardware right.
        if (!permitted(m, code, kLoggedOn)) return 0;
        if (!(code == KELDHAM_MSG_AVMON_CREATE ? !!parts.avmonCreate : !!parts.avmonDispose)) return notHere(code);
        auto r = hostCopy<KELDHAM_AVMON>(data, KELDHAM_AVMON_SWIXEL);
        // A station speaks for its own clients only: the monitor's owner
        // must be registered on the pipe the request came on.
        if (pipe && (!r.clientId || _KELDACM_CLIENT_FIND_PIPE(r.clientId) != pipe))
            return refuse(code, "another client's monitor", pipe);
        if (code == KELDHAM_MSG_AVMON_DISPOSE) {
            parts.avmonDispose(&r);
            KELDACM_IMC_REPLY(m, code, nullptr, 0, 0);
            return 1;
        }
        // The part completes the record in place. Its result is not looked at: the record is
        // swapped back and returned as far as it was filled.
        parts.avmonCreate(&r);
        if constexpr (std::endian::native == std::endian::little) KELDHAM_AVMON_SWIXEL(&r);
        KELDACM_IMC_REPLY(m, code, &r, sizeof r, 0);
        return 1;
    }
    case KELDHAM_MSG_SETUP_GET: {
        if (!permitted(m, code, kLoggedOn)) return 0;
        KELDHAM_SETUP s = e->setup;
        KELDHAM_SETUP_SWIXEL(&s);
        KELDACM_IMC_REPLY(m, KELDHAM_MSG_SETUP_GET, &s, sizeof s, 0);
        return 1;
    }
    case KELDHAM_MSG_SETUP_SET: {
        if (!permitted(m, code, kFull)) return 0;
        KELDHAM_SETUP s;
        // The payload may be longer than the record, and the excess is ignored. The new setup
        // takes effect in memory at once; a failed write is reported by KELDHAM_SETUP_WRITE but
        // does not change the reply.
        memcpy(&s, data, sizeof s);
        KELDHAM_SETUP_SWIXEL(&s);
        e->setup = s;
        KELDHAM_SETUP_WRITE(&e->setup, &e->folder);
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
        return 1;
    }
    default:
        return 0;
    }
}

int32_t KELDHAM_ENG_EVENT(uint32_t code, void *data, uint32_t size, uint32_t flags)
{
    if (!gKELDHAM_ENG || code != KELDACM_EVENT_CLIENT_GONE || !data || size < KELDACM_CLIENT_GONE_SIZE) return 0;
    // Big-endian as the access manager sends it; flag 8: it came in the other order.
    const uint8_t *at = static_cast<const uint8_t *>(data) + 4;
    // The id is in bytes 4 to 7 of the event. Bytes 00 00 01 02 give 258; in the other order they
    // arrive as 02 01 00 00, and 2 + (1 << 8) is 258 again. The cast on at[3] keeps a byte of 128
    // or more from being shifted into the sign bit of an int.
    const uint32_t clientId = flags & KELDACM_IMC_HF_FOREIGN
                                 ? uint32_t(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24)
                                 : CORE_GET_BE32(at);
    // For client 0 the removal below would get 0 for both ids, so the event is dropped.
    if (!clientId) return 0;
    _KELDHAM_CONFIG_DEL_DEVC_BY_IDS(clientId, 0);
    if (gKELDHAM_PARTS.disposeByClient) gKELDHAM_PARTS.disposeByClient(clientId);
    return 0;   // the others hear of it too
}
