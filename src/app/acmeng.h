/*
 * acmeng.h -- the access-manager engine: the server every station
 * registers with (module bit 16). It registers applications and their
 * logged-on clients, checks logons by challenge-response over salted keys,
 * answers the container-file registrations and registers external
 * applications; and, on the station side, the thing-access lookup over the
 * access base's hidden-things and membership rows.
 *
 * "ACM Setup" (204 bytes, big-endian, in the "ACM" folder of the modules
 * folder; read at start, written at the end):
 *   0 u32 module log mask (all ones)   4 station settings (196 bytes)
 *   200 one logon per user (0)         201 one logon per location (0)
 *
 * Invariants:
 *  (1) application and client ids only grow while the process runs;
 *  (2) a user entry exists exactly while it has clients;
 *  (3) a pipe's verified user is set only by a proof checked on that pipe,
 *      and goes with the pipe's close; 3303 from a pipe registers only that
 *      user (or the guest);
 *  (4) a pipe is a slave's only after the Administrator's proof on it; only
 *      a slave's pipe opens and reads the key table, and writes nothing there.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/acmauth.h"
#include "app/acmrec.h"
#include "comm/server.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/setrec.h"

struct NTM_BASE;
struct NTM_CURS;

constexpr uint32_t KELDACM_BASE_ID = 0x4B4C4441;     // 'KLDA'
constexpr uint32_t KELDACM_IMC_ID = 0x6D61636D;      // 'macm'
enum : uint32_t {
    KELDACM_IMC_EXT_REGISTER = 3353,
    KELDACM_IMC_EXT_ACCEPTED = 3354,
    KELDACM_IMC_EXT_REFUSED = 3355,
    KELDACM_EXT_ENTRY_SIZE = 65,
    KELDACM_EXT_KIND_ACCEPTED = 1,
};
// Guest rights: browse only, in words 0 and 2 to 10.
constexpr uint32_t KELDACM_GUEST_RIGHTS = 0x2;
constexpr uint32_t KELDACM_GUEST_RIGHTS_OF(uint32_t word)
{
    return word == 0 || (word >= 2 && word <= 10) ? KELDACM_GUEST_RIGHTS : 0;
}

struct KELDACM_SETUP {
    uint32_t logMask;
    KELDACM_SETTINGS settings;
    uint8_t onePerUser;
    uint8_t onePerLocation;
    uint16_t zero;
};
static_assert(sizeof(KELDACM_SETUP) == 204 && offsetof(KELDACM_SETUP, onePerUser) == 200);
void KELDACM_SETUP_SWIXEL(KELDACM_SETUP *s);
// The stored (big-endian) record: the defaults, then "ACM Setup" of the
// folder over them; 1 read, 0 missing.
int32_t KELDACM_SETUP_READ(KELDACM_SETUP *stored, const CP_FSSPEC *folder);
// The record's field table, registered by KELD_APPL_REGISTER.
extern const CP_SETREC_DESC gcKELDACM_SETUP_SETREC;
void KELDACM_SETUP_DEFAULTS(KELDACM_SETUP *s);
// A date format whose length is not 1 to 31 becomes "dd-mm-yyyy".
void KELDACM_SETTINGS_MEND(KELDACM_SETTINGS *s);

struct KELDACM_APPL_ENTRY {
    KELDACM_APPL_INFO info;
    uint32_t applId;
    uint32_t pipe;          // handle; 0 inside the server process
    CPT time;
};

struct KELDACM_CLIENT_ENTRY {
    uint8_t location[64];
    uint8_t machine[64];
    uint8_t appName[64];
    uint32_t locationId;
    uint32_t clientId;
    uint32_t pipe;          // handle; 0 inside the server process
    CPT time;
};

struct KELDACM_USER_ENTRY {
    uint8_t name[64];
    uint32_t userId;
    CPT firstLogon;
    std::vector<KELDACM_CLIENT_ENTRY> clients;
};

/*
 * The guard of this process's server (comm/server.h): a pipe registers
 * its application within admitSeconds of connecting, or it is closed.
 * A registered pipe then waits for its logon (a proof, or the guest's
 * client) as long as it takes: the station's logon dialog waits for a
 * person. Until the logon it holds small messages only, reads only what
 * the logon needs, reaches no bus, and counts in its address's share of
 * watched pipes; the last pipes stay kept for stations that log on.
 * A newcomer the reserve would keep out closes the pipe not logged on
 * nearest its deadline instead, so squatters never lock stations out.
 */
constexpr CLS_SERVER_GUARD KELDACM_SERVER_GUARD = {
    .admitSeconds = 5, .perPeer = 8, .reserved = 4, .heldBytes = 64u << 10, .evictFirstDue = 1};

// A logon exchange under way on a pipe, and what it proved.
struct KELDACM_PIPE_AUTH {
    uint32_t pipe;
    uint8_t deferred;       // the challenge waits for the throttle's delay
    CPT sendAt;
    KELDACM_AUTH_CHALLENGE challenge;   // big-endian, as it goes out
    uint8_t pending;        // a challenge went out
    uint8_t known;          // the name has a key
    KELDACM_KEY key;        // its key, or a decoy
    uint8_t clientNonce[KELDACM_NONCE_SIZE];
    uint8_t serverNonce[KELDACM_NONCE_SIZE];
    uint32_t verifiedUser;  // 0 none
    uint8_t slave;          // the Administrator's logon of a slave: it mirrors the key table too
    uint8_t door;           // a pipe of another door of this process (KELDACM_DOOR_START)
};

struct KELDACM_ENG {
    NTM_BASE *base;
    CP_FSSPEC folder;
    std::string folderPath;
    std::vector<KELDACM_USER_ENTRY> users;
    std::vector<KELDACM_APPL_ENTRY> applications;
    KELDACM_SETUP settings;
    uint16_t pending, pendingShown;
    std::vector<KELDACM_KEY> keys;
    std::vector<KELDACM_PIPE_AUTH> auth;
    std::vector<uint8_t> extApps;    // 65-byte entries {kind, name}
    CLS_SERVER *server;              // the server the pipes are of (deferred challenges)
    uint8_t keyTableMade, usersMade; // made at this start, not mounted
    uint8_t keysLost;                // the key table is damaged or missing while users exist
};
extern KELDACM_ENG *gKELDACM_ENG;
extern uint32_t gKELDACM_APID, gKELDACM_CLID;

extern const uint8_t gcKELDACM_SETUP_KEY[];     // "ACM Setup"
extern const char gcKELDACM_KEYS_FILE[];        // "ACM Keys", an earlier version's key file
extern const char gcKELDACM_ADMIN_FILE[];       // "Administrator Password", in the settings folder

// The engine's pane of the monitor window (ui/app/acmui.h), filled by the
// window storey's register function; a null entry is not there (the
// engine runs without the pane).
struct KELDACM_ENG_UI_HANDLERS {
    void (*monitorAdd)(void);
    void (*monitorRemove)(void);
};
extern KELDACM_ENG_UI_HANDLERS gKELDACM_ENG_UI;

void KELDACM_INIT(const CP_FSSPEC *modules);
// The access base's tables (users, groups, membership, access, hidden
// things), mounted or made; 1 when all are up.
int32_t _KELDACM_ADD_TABLES(NTM_BASE *base);
// The default rows, on the mounted base; 1 when written or there.
int32_t _KELDACM_FILL_TABLES(NTM_BASE *base);
constexpr uint32_t KELDACM_GROUP_RIGHTS_SIZE = 216;
void KELDACM_KILL(void);
void KELDACM_IDLE(void);
void KELDACM_DB_INSTALL_HOOKS(void);
int32_t KELDACM_MODULE_LOG_ACTIVE(uint32_t bits);

// The server's handlers, called from this process's server hooks.
int32_t KELDACM_CLS_SRV_DATA(void *server, uint32_t type, void *data, uint32_t size, void *pipe);
int32_t KELDACM_CLS_SRV_STATUS(void *pipe, int32_t code);
int32_t KELDACM_CLS_SRV_DATA_FILE(void *server, uint32_t type, void *data, uint32_t size, void *pipe);

// The key table of the access base: served to nobody but a proved slave (acmadmit.h).
constexpr uint32_t KELDACM_KEY_TABLE_ID = 0x504B4559;   // 'PKEY'

// The user proved on a pipe; 0 none.
uint32_t _KELDACM_PIPE_VERIFIED_USER(uint32_t pipe);
// 1 when the pipe is a slave's that proved the Administrator: it mirrors the key table.
int32_t _KELDACM_PIPE_IS_SLAVE(uint32_t pipe);
// 1 when the user the pipe acts for (KELDACM_PIPE_USER) proved a
// password on it; 0 for the guest, nobody, or no access manager here.
int32_t KELDACM_PIPE_PROVED(uint32_t pipe);

/*
 * A logon carried by another door of this process in its own words (the
 * object service's XML gateway), on a pipe of that door's server: the
 * same challenge, throttle and proof as a station's. DOOR_START makes the
 * challenge (host order) and returns the seconds the door waits before
 * it sends it (a proof before then fails), 0 at once; DOOR_PROOF checks
 * the proof: the user id, 0 refused (the result host order, its signature
 * random when refused), with the pipe's failures in a row (the door
 * closes it at KELDACM_THROTTLE_CLOSE_AFTER). A proved pipe acts for its
 * user (KELDACM_PIPE_USER) until DOOR_FORGET, which the door calls when
 * the pipe goes.
 */
uint32_t KELDACM_DOOR_START(uint32_t pipe, const KELDACM_AUTH_START *start, KELDACM_AUTH_CHALLENGE *challenge);
uint32_t KELDACM_DOOR_PROOF(uint32_t pipe, const KELDACM_AUTH_PROOF *proof, KELDACM_AUTH_RESULT *result,
                            uint32_t *failures);
void KELDACM_DOOR_FORGET(uint32_t pipe);

int32_t KELDACM_CLIENT_FIND_BY_ID(uint32_t clientId, KELDACM_CLIENT_INFO *info);
uint32_t _KELDACM_CLIENT_FIND_PIPE(uint32_t clientId);
// The first client registered on a pipe; 0 none (or pipe 0).
uint32_t _KELDACM_PIPE_CLIENT(uint32_t pipe);

// Direct calls (a station inside the server process, and the handlers).
uint32_t _KELDACM_APPL_REGISTER(const KELDACM_APPL_INFO *info, uint32_t pipe);
void _KELDACM_APPL_UNREGISTER(uint32_t pipe);
uint32_t _KELDACM_CLIENT_REGISTER(const KELDACM_CLIENT_INFO *info, uint32_t pipe);
void _KELDACM_CLIENT_UNREGISTER(uint32_t pipe, uint32_t clientId);
// A password checked against the key store; the user id, 0 refused.
uint32_t _KELDACM_VERIFY_LOCAL(const uint8_t *name, const uint8_t *password);
// The key of a name (compared ignoring case), or null.
const KELDACM_KEY *_KELDACM_KEY_FIND(const uint8_t *name);

// External applications ('macm' 3353): 1 accepted, 0 refused.
int32_t _KELD_ACM_MAIN_REGISTER_EXTERNAL_APPLICATION(const uint8_t *entry);
int32_t _KELD_ACM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                           int32_t mode);

/* ---- thing access (station side) ------------------------------------------------- */

// A 'HIDE' row and a 'USGR' row as the thing-access cursors deliver them.
struct KELDACM_HIDE_ROW {
    uint32_t type, id, group, flag;
};
struct KELDACM_USGR_ROW {
    uint32_t user, group;
};
// What the two cursors' hooks hand over when their rows change: the
// hidden rows are kept sorted by id, group and type; the user's group
// list is built again.
void _KELDACM_THING_ACCESS_SET_ROWS(const KELDACM_HIDE_ROW *hide, uint32_t hideCount, const KELDACM_USGR_ROW *usgr,
                                    uint32_t usgrCount);
// Forgets the rows and the group list, and disposes the two cursors.
void _KELDACM_THING_ACCESS_RESET(void);
// The two cursors on 'HIDE' and 'USGR' made anew on the access-manager
// connection (local when the access manager runs here), every row asked
// for; their rows reach the lookup as they come and change. 1 when both
// cursors are there.
extern NTM_CURS *gKELD_ACM_THING_ACCESS_HIDE_CURS, *gKELD_ACM_THING_ACCESS_USER2GROUP_CURS;
int32_t _KELDACM_THING_ACCESS_INIT(void);
int32_t _KELDACM_THING_ACCESS_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
// The hidden-flags of a thing for a user: 0xFFFFFFFF for user 0 or a user
// without groups, 0 for user 1 or a thing no group mentions, else the AND
// over the user's groups that mention it.
uint32_t KELDACM_THING_ACCESS_GET(uint32_t user, uint32_t type, uint32_t id, const uint32_t *groups, uint32_t count);
