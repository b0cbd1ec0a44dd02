/*
 * ms.cpp -- master and slave stations: the role and counterpart, the list
 * of mirrored tables, the slave's connection to its master and the
 * monitor pane (see ms.h).
 *
 * The slave's connection is a station like any other on the master: it
 * sends its identity and its application registration first, then logs on
 * as the master's Administrator with the password of its "Master Password"
 * file (in the "Redundancy" folder, kept 0600; never logged) and asks to
 * be taken as the slave. Only then does it mirror; the master serves a
 * slave its key table too, which joins the set that mirrors the users, so
 * that the slave logs on the same users with the same passwords once it
 * takes over.
 */
#include "app/ms.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/acmeng.h"
#include "app/acmkeys.h"
#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/mirror.h"
#include "db/query.h"
#include "db/tabledef.h"
#include "db/table.h"

uint8_t gKELD_MS_ACTIVE;
KELD_MS_SETUP gKELD_MS_PREFS;
CP_FSSPEC gKELD_MS_PREFS_DIR;
NTM_BASE *gKELD_MS_BASE;
CLS_CLIENT *gKELD_MS_REMOTE;
std::vector<KELD_MS_TRACK_ENTRY> gKELD_MS_TRACK;
uint32_t gKELD_MS_TRIGGER;

namespace {

constexpr const char *kLocation = "MS";
constexpr const char *kAdministrator = "Administrator";
constexpr uint32_t kUsers = 0x55534552;   // 'USER'

// The default list: base, then its tables, in this order ('RFUS' stands
// twice in the list; it is mirrored once).
struct DefaultRun {
    const char *base;
    std::vector<const char *> tables;
};
const DefaultRun kDefaults[] = {
    {"KLDC", {"WCAP", "THID", "XMLI", "MATD", "MATL", "MCON", "MEDI", "MADE", "CLIP", "COME", "CLMO", "MARK",
              "PLNK", "TLIN", "TLTR", "TLTC", "TLTM", "MCPX", "PRIT", "PROJ", "FLTR", "PBIN", "INBI"}},
    {"KLDA", {"USER", "GRUP", "USGR"}},
    {"KLDB", {"PROJ", "PBIN", "CUNT", "IMPA", "STEP", "BATR"}},
    {"KLDH", {"MOUN", "TAPS"}},
    {"KLDP", {"RFUS", "PXYT", "RFUC", "RFUS"}},
    {"KLDE", {"INGS", "BCSC", "STEV", "SCTP", "PLEV", "PLST", "BCCH", "CORO"}},
    {"KLDR", {"FLAV", "DEST", "DSTC", "SORC", "SRCC", "LOCA", "BFLV", "TRCK", "COMP", "COMO", "COTR", "PROP",
              "PRFO", "PRFI", "PRFV", "TMAP", "TRIG", "LIBR", "DEVE", "DEVI", "DEVP", "DEVT", "WIRE", "ROUT"}},
};

uint32_t code4(const char *s) { return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
                                       uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]); }

const uint8_t *pstr(const char *c, uint8_t *out)
{
    STR_C2P(c, out);
    return out;
}

// The master accepted this slave: the sets start at the next idle, outside
// the connection's own processing (listing the master's tables waits).
uint8_t sStartPending;

void later(uint32_t ticks)
{
    gKELD_MS_TRIGGER = TickCount() + ticks;
    if (!gKELD_MS_TRIGGER) gKELD_MS_TRIGGER = 1;
}

/* ---- the base ------------------------------------------------------------------------ */

// Both fields as their four characters.
int32_t drawField(NTM_HOOK_PARAM *p, uintptr_t)
{
    auto *text = static_cast<uint8_t *>(p->text);
    const auto *data = static_cast<const uint8_t *>(p->data);
    if (!text || !data) return 0;
    FT_OSType_TO_TEXT(NTM_GET<uint32_t>(data), text);
    return 1;
}

const NTM_TABLE_FIELD_DEF kFields[] = {
    {KELD_MS_TABLE_ID, KELD_MS_FIELD_BASE, "Base", NTM_TYPE_HEX, 0, NTM_FIELD_F_TEXT_HOOK},
    {KELD_MS_TABLE_ID, KELD_MS_FIELD_TABLE, "Table", NTM_TYPE_HEX, 0, NTM_FIELD_F_TEXT_HOOK},
    {0, 0, nullptr, 0, 0, 0},
};

bool tableUp(NTM_BASE *base)
{
    return NTM_BASE_TABLE_UP(base, KELD_MS_TABLE_ID, "Mirror Table", kFields, 0,
                             "Cannot make the table of mirrored tables") != 0;
}

// The default rows in one selection, when the table has none.
void fillDefaults(void)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_MS_BASE_ID, KELD_MS_TABLE_ID, NTM_CURS_F_EMPTY_QUERY, nullptr, nullptr, 0);
    if (!c) return;
    if (!NTM_CURS_QUERY(c, nullptr, 1) || c->recordCount) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    uint32_t n = 0;
    for (const DefaultRun &r : kDefaults) n += uint32_t(r.tables.size());
    bool ok = NTM_CURS_SELECTION_CREATE(c, n, 1) != 0;
    uint32_t i = 0;
    for (const DefaultRun &r : kDefaults)
        for (const char *t : r.tables) {
            ok = ok && NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MS_FIELD_BASE, i, code4(r.base)) &&
                 NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELD_MS_FIELD_TABLE, i, code4(t));
            i++;
        }
    if (!ok || !NTM_CURS_SELECTION_INSERT(c, 1)) CP_CORE_ERRORC("Cannot write the default mirrored tables", -1, kLocation);
    NTM_CURS_DISPOSE(&c);
}

void readSetup(void)
{
    uint8_t stored[KELD_MS_SETUP_SIZE];
    KELD_MS_SETUP_READ(stored, &gKELD_MS_PREFS_DIR);
    KELD_MS_SETUP_FROM_STORED(stored, &gKELD_MS_PREFS);
}

void writeSetup(void)
{
    uint8_t stored[KELD_MS_SETUP_SIZE], key[32];
    KELD_MS_SETUP_TO_STORED(&gKELD_MS_PREFS, stored);
    if (!FT_PREFS_WRITE(stored, sizeof stored, pstr("MS Setup", key), nullptr, 0, &gKELD_MS_PREFS_DIR))
        CP_CORE_ERRORC("Cannot write \"MS Setup\"", -1, kLocation);
}

/* ---- the connection ------------------------------------------------------------------- */

void dropSets(void)
{
    sStartPending = 0;
    for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) NTM_MS_DISPOSE(t.set);   // a set listed twice: ignored
    gKELD_MS_TRACK.clear();
}

// Identity and application registration, as every station sends them.
void registerWithMaster(CLS_PIPE *pipe)
{
    uint8_t machine[64], name[64];
    CLS_GET_MACHINE_NAME(machine);
    CLS_PAD_SND_IDENT_MSG(pipe, machine, pstr("KELD Redundancy", name), 0);
    KELDACM_APPL_INFO info = gKELD_APPL_INFO;
    KELDACM_APPL_INFO_SWIXEL(&info);
    if (!CLS_CLIENT_SEND(gKELD_MS_REMOTE, &info, KELDACM_MSG_APPL_REGISTER, sizeof info))
        CP_CORE_ERRORC("Cannot register with the master", -1, kLocation);
}

// The master's Administrator password from its file, or empty.
std::string masterPassword(void)
{
    std::string folder;
    if (FT_SPEC_TO_PATH(&gKELD_MS_PREFS_DIR, folder) != 0) return {};
    const std::string path = folder + "/" + gcKELD_MS_PASSWORD_FILE;
    chmod(path.c_str(), 0600);   // a secret: this user's alone
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return {};
    char line[256] = {0};
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    std::string p = read ? std::string(line, strcspn(line, "\r\n")) : std::string();
    sodium_memzero(line, sizeof line);
    return p;
}

// The logon as the master's Administrator and the request to be its slave;
// true when the master took this station as its slave.
bool admittedAsSlave(void)
{
    std::string password = masterPassword();
    if (password.empty() || password.size() > 255) {
        CP_CORE_ERRORC("No master password is set for this slave", -1, gcKELD_MS_PASSWORD_FILE);
        sodium_memzero(password.data(), password.size());
        return false;
    }
    uint8_t name[64], p[256];
    STR_C2P(password.c_str(), p);
    sodium_memzero(password.data(), password.size());
    const uint32_t user = KELDACM_CLIENT_PROVE(gKELD_MS_REMOTE, pstr(kAdministrator, name), p);
    sodium_memzero(p, sizeof p);
    uint32_t answer = 0;
    if (user == KELDACM_USER_ADMIN && gKELD_MS_REMOTE) {
        const uint32_t zero = 0;
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *reply = CLS_CLIENT_SYNC_RETRIEVE(gKELD_MS_REMOTE, KELDACM_MSG_SLAVE_REGISTER, &zero, sizeof zero,
                                               KELDACM_MSG_SLAVE_ANSWER, KELDACM_MSG_SLAVE_ANSWER, &timedOut, &type);
        if (reply && type == KELDACM_MSG_SLAVE_ANSWER && MEM_GET_SIZE_PTR(reply) >= 4)
            answer = CORE_GET_BE32(static_cast<const uint8_t *>(reply));
        MEM_DISPOSE_PTR(&reply);
    }
    if (answer != 1) {
        CP_CORE_ERRORC("The master refused this slave: its Administrator's password did not pass", -1, kLocation);
        return false;
    }
    CP_CORE_MESSAGEC("The master took this station as its slave", 0, nullptr, kLocation, CP_MSG_F_ALWAYS_LOG,
                     CP_MSG_LEVEL_MESSAGE);
    return true;
}

}  // namespace

const char gcKELD_MS_PASSWORD_FILE[] = "Master Password";

/* ---- the record ------------------------------------------------------------------------ */

void KELD_MS_SETUP_TO_STORED(const KELD_MS_SETUP *s, uint8_t out[KELD_MS_SETUP_SIZE])
{
    memset(out, 0, KELD_MS_SETUP_SIZE);
    out[0] = s->master;
    CLS_ADR_TO_STORED(&s->counterpart, out + 4);
}

void KELD_MS_SETUP_FROM_STORED(const uint8_t in[KELD_MS_SETUP_SIZE], KELD_MS_SETUP *s)
{
    *s = {};
    s->master = in[0];
    CLS_ADR_FROM_STORED(in + 4, &s->counterpart);
}

/* ---- the module -------------------------------------------------------------------------- */

int32_t KELD_MS_AM_I_MASTER(void)
{
    if (gKELD_CONVERT) return 0;
    return !gKELD_MS_ACTIVE || gKELD_MS_PREFS.master ? 1 : 0;
}

void KELD_MS_INIT(const CP_FSSPEC *folder)
{
    if (gKELD_MS_ACTIVE || !folder) return;
    gKELD_MS_ACTIVE = 1;
    uint8_t name[64];
    if (!FT_GET_DIR_ID(folder, pstr("Redundancy", name), &gKELD_MS_PREFS_DIR, 1))
        CP_CORE_ERRORC("Cannot make the \"Redundancy\" folder", -1, kLocation);
    readSetup();
    if (gKELD_MS_UI.paneAdd) gKELD_MS_UI.paneAdd();
    gKELD_MS_BASE = NTM_BASE_NEW(&gKELD_MS_PREFS_DIR, pstr("Mirror Tables", name), KELD_MS_BASE_ID);
    if (!gKELD_MS_BASE) {
        CP_CORE_ERRORC("Cannot open the base of mirrored tables", -1, kLocation);
    } else {
        KELD_APPL_BASE_MONITOR_UNTITLED(gKELD_MS_BASE);
        if (tableUp(gKELD_MS_BASE)) {
            if (gKELD_CONVERT) NTM_BASE_CONVERT(gKELD_MS_BASE);
            NTM_BASE_MOUNT_EXT(gKELD_MS_BASE, 0, gKELD_REINDEX);
            for (uint32_t f : {KELD_MS_FIELD_BASE, KELD_MS_FIELD_TABLE})
                NTM_HOOK_REGISTER(NTM_HOOK_FIELD_TO_STRING, KELD_MS_BASE_ID, KELD_MS_TABLE_ID, f, drawField, 0);
            fillDefaults();
        }
    }
    // A slave takes up its role shortly after start, without waiting for the pane.
    if (!gKELD_MS_PREFS.master) later(KELD_MS_ENGAGE_TICKS);
}

void KELD_MS_KILL(void)
{
    if (!gKELD_MS_ACTIVE) return;
    dropSets();
    if (gKELD_MS_REMOTE) CLS_CLIENT_KILL(gKELD_MS_REMOTE);
    gKELD_MS_REMOTE = nullptr;
    _NTM_MS_KILL_ALL();   // this module owns every set of the process; their bases go next
    gKELD_MS_TRIGGER = 0;
    if (gKELD_MS_UI.paneRemove) gKELD_MS_UI.paneRemove();
    if (gKELD_MS_BASE) NTM_BASE_KILL(&gKELD_MS_BASE);
    writeSetup();
    gKELD_MS_ACTIVE = 0;
}

void KELD_MS_IDLE(void)
{
    if (!gKELD_MS_ACTIVE) return;
    if (gKELD_MS_TRIGGER && int32_t(TickCount() - gKELD_MS_TRIGGER) >= 0) {
        gKELD_MS_TRIGGER = 0;
        _KELD_MS_ENGAGE();
    }
    if (gKELD_MS_REMOTE) CLS_CLIENT_IDLE(gKELD_MS_REMOTE);
    if (sStartPending && gKELD_MS_REMOTE) {
        sStartPending = 0;
        if (admittedAsSlave()) _KELD_MS_START_SETS();
    }
}

void _KELD_MS_ENGAGE(void)
{
    if (gKELD_MS_REMOTE) {
        dropSets();
        CLS_CLIENT_KILL(gKELD_MS_REMOTE);
        gKELD_MS_REMOTE = nullptr;
        // Taking over: the mirrored keys are this station's from now on.
        if (gKELD_MS_PREFS.master) _KELDACM_KEYS_RELOAD();
    }
    if (gKELD_MS_PREFS.master) return;
    const CLS_ADR &a = gKELD_MS_PREFS.counterpart;
    if (a.kind == CLS_ADR_KIND_NONE || (a.kind == CLS_ADR_KIND_TCPIP && !a.host[0])) {
        CP_CORE_ERRORC("No master is set for this slave", -1, kLocation);
        return;
    }
    gKELD_MS_REMOTE = CLS_CLIENT_INIT(_KELD_MS_REMOTE_DATA, nullptr, _KELD_MS_REMOTE_STATUS, 0);
    if (!gKELD_MS_REMOTE) {
        CP_CORE_ERRORC("Out of memory for the connection to the master", -108, kLocation);
        return;
    }
    CLS_ADR adr = a;
    if (!CLS_CLIENT_OPEN_ASYNC(gKELD_MS_REMOTE, &adr)) later(KELD_MS_RETRY_TICKS);
}

void _KELD_MS_REMOTE_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t)
{
    NTM_CLS_CLIENT_STATUS(pipe, code);
    switch (code) {
    case KELD_PIPE_OPENED:
    case KELD_PIPE_REOPENED:
        // Sets of a lost connection broke off: new ones start once admitted again.
        dropSets();
        if (pipe && gKELD_MS_REMOTE) registerWithMaster(pipe);
        break;
    case KELD_PIPE_FAILED: later(KELD_MS_RETRY_TICKS); break;
    default: break;
    }
}

void _KELD_MS_REMOTE_DATA(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (type == KELDACM_MSG_APPL_ANSWER) {
        KELDACM_SETTINGS s{};
        if (data && size == sizeof s) {
            memcpy(&s, data, sizeof s);
            KELDACM_SETTINGS_SWIXEL(&s);
        }
        MEM_DISPOSE_PTR(&data);
        if (s.accepted == KELDACM_ACCEPTED) {
            CP_CORE_MESSAGEC("The master accepted this slave", 0, nullptr, kLocation, CP_MSG_F_ALWAYS_LOG,
                             CP_MSG_LEVEL_MESSAGE);
            sStartPending = 1;
        } else {
            CP_CORE_ERRORC("The master refused this slave", -1, kLocation);
        }
        return;
    }
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}

int32_t _KELD_MS_REMOTE_TRACKER_HOOK(uint32_t, int32_t, void *, void *, uintptr_t) { return 0; }

std::vector<std::pair<uint32_t, uint32_t>> _KELD_MS_ROWS(void)
{
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    NTM_CURS *c = NTM_CURS_NEW(KELD_MS_BASE_ID, KELD_MS_TABLE_ID, NTM_CURS_F_EMPTY_QUERY, nullptr, nullptr, 0);
    if (!c) return rows;
    if (NTM_CURS_QUERY(c, nullptr, 1)) {
        for (uint32_t i = 0; i < c->recordCount; i++) {
            uint32_t base = 0, table = 0;
            NTM_CURS_FIELD_GET(c, 0, KELD_MS_FIELD_BASE, i, &base, 4);
            NTM_CURS_FIELD_GET(c, 0, KELD_MS_FIELD_TABLE, i, &table, 4);
            rows.emplace_back(base, table);
        }
    }
    NTM_CURS_DISPOSE(&c);
    return rows;
}

void _KELD_MS_START_SETS(void)
{
    if (!gKELD_MS_REMOTE) return;
    dropSets();
    // Only what the master serves this station: a table it does not list
    // would never open and would hold its set (and the local base) forever.
    uint16_t count = 0;
    NTM_TABLE_LIST_ENTRY *served = NTM_LIST_TABLES(0, gKELD_MS_REMOTE, &count);
    const auto isServed = [&](uint32_t base, uint32_t table) {
        for (uint16_t i = 0; served && i < count; i++)
            if (served[i].baseID == base && served[i].tableID == table) return true;
        return false;
    };
    uint32_t set = 0, previous = 0, usersSet = 0;
    for (const auto &[base, table] : _KELD_MS_ROWS()) {
        if (!base || !table) continue;
        if (!isServed(base, table)) {
            uint8_t b[8], t[8];
            FT_OSType_TO_TEXT(base, b);
            FT_OSType_TO_TEXT(table, t);
            char info[32];
            snprintf(info, sizeof info, "%.*s.%.*s", int(b[0]), reinterpret_cast<char *>(b + 1), int(t[0]),
                     reinterpret_cast<char *>(t + 1));
            CP_CORE_MESSAGEC("The master does not serve a mirrored table", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
            continue;
        }
        if (base != previous || !set) {
            previous = base;
            set = NTM_MS_NEW(base, base, gKELD_MS_REMOTE, 0, _KELD_MS_REMOTE_TRACKER_HOOK, 0);
        }
        if (!set) continue;
        bool listed = false;   // a table twice in one run is mirrored once
        for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) listed |= t.set == set && t.table == table;
        if (!listed && NTM_MS_TABLE_ADD(set, table, nullptr, 0)) gKELD_MS_TRACK.push_back({table, set});
        if (base == KELDACM_BASE_ID && table == kUsers) usersSet = set;
    }
    // The users' keys go with the users, unless the list names them itself.
    bool keys = false;
    for (const KELD_MS_TRACK_ENTRY &t : gKELD_MS_TRACK) keys |= t.table == KELDACM_KEY_TABLE_ID;
    if (usersSet && !keys && isServed(KELDACM_BASE_ID, KELDACM_KEY_TABLE_ID) &&
        NTM_MS_TABLE_ADD(usersSet, KELDACM_KEY_TABLE_ID, nullptr, 0))
        gKELD_MS_TRACK.push_back({KELDACM_KEY_TABLE_ID, usersSet});
    MEM_DISPOSE_PTR(&served);
}

void KELD_MS_SETUP_DEFAULTS(uint8_t stored[KELD_MS_SETUP_SIZE])
{
    KELD_MS_SETUP s{};
    s.master = 1;
    CLS_ADR_INIT(&s.counterpart);
    KELD_MS_SETUP_TO_STORED(&s, stored);
}

int32_t KELD_MS_SETUP_READ(uint8_t stored[KELD_MS_SETUP_SIZE], const CP_FSSPEC *folder)
{
    uint8_t key[32];
    KELD_MS_SETUP_DEFAULTS(stored);
    return FT_PREFS_READ(stored, KELD_MS_SETUP_SIZE, pstr("MS Setup", key), nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

namespace {

const CP_SETREC_FIELD kSetrecFields[] = {
    {"master", offsetof(KELD_MS_SETUP, master), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    CLS_ADR_FIELDS("counterpart", offsetof(KELD_MS_SETUP, counterpart)),
};

bool setrecFolder(const CP_FSSPEC *settings, CP_FSSPEC *out, int32_t create)
{
    uint8_t name[64];
    return KELD_APPL_MODULE_FOLDER(settings, pstr("Redundancy", name), out, create);
}

}  // namespace

const CP_SETREC_DESC gcKELD_MS_SETUP_SETREC = {
    .name = "MS Setup",
    .where = "KELD Modules/Redundancy",
    .size = KELD_MS_SETUP_SIZE,
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults = KELD_MS_SETUP_DEFAULTS,
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            bytes->assign(KELD_MS_SETUP_SIZE, 0);
            CP_FSSPEC folder;
            if (setrecFolder(settings, &folder, 0)) return KELD_MS_SETUP_READ(bytes->data(), &folder);
            KELD_MS_SETUP_DEFAULTS(bytes->data());   // no folder yet: nothing made for a read
            return 0;
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        CP_FSSPEC folder;
        uint8_t key[32];
        return setrecFolder(settings, &folder, 1) &&
                       FT_PREFS_WRITE(bytes.data(), bytes.size(), pstr("MS Setup", key), nullptr, 0, &folder)
                   ? 1
                   : 0;
    },
    .changed =
        [](uint8_t *rec, const CP_SETREC_FIELD *f) {
            CLS_ADR_STORED_FIELD_CHANGED(rec, offsetof(KELD_MS_SETUP, counterpart), f);
        },
};

KELD_MS_UI_HANDLERS gKELD_MS_UI;

void _KELD_MS_ENGAGE_LATER(void) { later(KELD_MS_ENGAGE_TICKS); }

void KELD_MS_REGISTER(void)
{
    CP_SETREC_REGISTER(&gcKELD_MS_SETUP_SETREC);
    gKELD_APPL_MS = {KELD_MS_INIT, KELD_MS_IDLE, KELD_MS_KILL, nullptr};
}
