/*
 * acmlink.cpp -- the station's connection to the access-manager server:
 * application registration, the context, client registration and the
 * logon check.
 */
#include "app/acmlink.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/appl.h"
#include "app/clmauto.h"
#include "app/imc.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"

// Runs the station's side of the access-manager link. KELDACM_APPL_REGISTER calls the engine
// directly when it runs in this process; otherwise it opens gKELDACM_CLIENT, and events drive the
// rest: the status hook sends the registration when the pipe opens, and the data hook takes the
// settings and schedules the logon. A logon proves the user first and registers the client after
// that. The proof's keys stay in sSession, so a pipe that comes back can prove the same user
// without asking for the password. KELDACM_APPL_IDLE must keep being called, as it retries a
// connection that could not start.
CLS_CLIENT *gKELDACM_CLIENT;
// Set once the pipe has been pointed at the backup address. An open, a loss or a close clears it,
// so the next run of failures may use the backup again.
uint8_t gKELDTRIEDBACKUP;
// Keeps the automatic logon to one: registering again after a reconnect does not schedule another.
// Only _KELDACM_LINK_RESET clears it.
uint8_t gKELDDIDLOGON;
// Kept in host order, because the registration is sent again each time the pipe opens.
KELDACM_APPL_INFO gKELD_APPL_INFO;

// Made on first use by KELDACM_APPL_CONTEXT_GET and kept until _KELDACM_LINK_RESET.
static KELDACM_APPL_CONTEXT *sContext;
static CLS_ADR sAddress;            // where the connection goes
static CPT sReopen;                 // next attempt when the pipe could not even start
static CP_ASYNC_REC *sDelay;        // the scheduled logon or quit

// The logged-on user's proof material, kept for a re-opened connection.
struct Session {
    uint8_t name[64];
    // These two keys are enough to answer a challenge, so the password itself is not kept.
    uint8_t clientKey[KELDACM_KEY_SIZE];
    uint8_t storedKey[KELDACM_KEY_SIZE];
    // 0 means there is no session; the code that uses the keys tests this first.
    uint32_t userId;
};
static Session sSession;

static const char kLocation[] = "KELD CLT";
static const char kClientName[] = "KELD Zorezirevu Client";
static const uint8_t kSuperUser[] = "\x0A" "Super User";
static const uint8_t kAdministrator[] = "\x0D" "Administrator";
static const uint8_t kGuest[] = "\x05" "Guest";

int16_t _KELDGUI_LOGON_REASON;

namespace {
// Both are needed: the module is set to run here, and its engine is up.
bool accessLocal(void) { return KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) && gKELDACM_ENG; }

// Copies a length-prefixed name, cut to KELDACM_NAME_SIZE - 1 characters. The field is cleared
// first, so no old bytes behind the name go out with a message.
void putName(uint8_t *field, const uint8_t *text)
{
    memset(field, 0, KELDACM_NAME_SIZE);
    const uint8_t n = text[0] < KELDACM_NAME_SIZE - 1 ? text[0] : uint8_t(KELDACM_NAME_SIZE - 1);
    field[0] = n;
    memcpy(field + 1, text + 1, n);
}

void forgetSession(void) { sodium_memzero(&sSession, sizeof sSession); }

// A message of the access-manager string list, or our own words when the
// resource file has none.
void alert(int16_t index, const char *fallback, int32_t code)
{
    // A length-prefixed string has at most 255 characters, so 256 bytes are enough for it and for
    // its C form.
    uint8_t text[256];
    GET_IND_STRING(text, KELDACM_STRINGS, index);
    char c[256];
    STR_P2C(text, c);
    CP_CORE_MESSAGEC(c[0] ? c : fallback, code, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// The layer's procedures onto the application's client hooks.
void clientData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    _KELD_APPL_CLIENT_UNI_DATA(gKELDACM_CLIENT, type, data, size, pipe);
}
uint32_t clientFile(uintptr_t, uint16_t, CP_FSSPEC *, uint32_t type, uint32_t, CLS_PIPE *pipe, uint32_t, const void *)
{
    return uint32_t(_KELD_APPL_CLIENT_UNI_FILE(gKELDACM_CLIENT, type, nullptr, 0, pipe));
}
void clientStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t)
{
    if (code == CLS_PIPE_S_NETWORK_EVENT) return;
    _KELD_APPL_CLIENT_UNI_STATUS(pipe, code);
}

// Must differ from 0 (quit) and 1 (first logon). delayDone tests for it first, since any other
// nonzero value counts as a plain logon.
constexpr uintptr_t kRelogon = 2;

int32_t delayDone(int32_t result, uintptr_t refcon)
{
    // Cleared before the hooks run: they may schedule a new delay, and KELDACM_APPL_UNREGISTER
    // must not abort a record that has already fired.
    sDelay = nullptr;
    if (result != 0) return 0;   // aborted: nothing runs
    if (refcon == kRelogon) {
        // The server no longer knows this station's user: the session ends
        // here too, and the dialog asks again, saying why.
        if (gKELD_APPL_CLM.logoff) gKELD_APPL_CLM.logoff();
        _KELDGUI_LOGON_REASON = KELDACM_LOGON_REASON_RELOGON;
        if (gKELD_APPL_CLM.logon) gKELD_APPL_CLM.logon(0);
    } else if (refcon) {
        if (gKELD_APPL_CLM.logon) gKELD_APPL_CLM.logon(0);
    } else {
        CP_CORE_PROC_QUIT();
    }
    return 0;
}

// _KELDACM_APPL_LOGON (refcon 1), a logon again after a re-opened
// connection could not restore the session (kRelogon) and _KELDACM_APPL_QUIT
// (refcon 0), one second later and outside the message hook.
void schedule(uintptr_t logon)
{
    CPD one{};
    one.seconds = 1;
    CP_ASYNC_NEW_DELAY(&sDelay, 0, &one, delayDone, logon);
}

// The proof of the keys for the exchange that start and challenge began;
// the exchange's digest in digest.
void proofOf(const KELDACM_AUTH_START &start, const KELDACM_AUTH_CHALLENGE &ch, const Session &keys,
             uint8_t digest[KELDACM_KEY_SIZE], KELDACM_AUTH_PROOF *proof)
{
    // The digest covers the name, both nonces and the salt, so a proof fits this one exchange and
    // no other.
    KELDACM_AUTH_DIGEST(start.name, start.clientNonce, ch.serverNonce, ch.salt, digest);
    KELDACM_AUTH_CLIENT_PROOF(keys.clientKey, keys.storedKey, digest, proof->proof);
}

// The challenge-response over the connection; the user id, 0 refused. With
// a password the keys are derived from it, else the kept ones are used.
uint32_t proveOn(CLS_CLIENT *c, const uint8_t *name, const uint8_t *password, Session *out)
{
    // Without a connection the logon is refused before anything is sent.
    if (!c || !KELDACM_AUTH_INIT()) return 0;
    KELDACM_AUTH_START start{};
    putName(start.name, name);
    KELDACM_AUTH_RANDOM(start.clientNonce, sizeof start.clientNonce);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *reply = CLS_CLIENT_SYNC_RETRIEVE(c, KELDACM_MSG_AUTH_START, &start, sizeof start,
                                           KELDACM_MSG_AUTH_CHALLENGE, KELDACM_MSG_AUTH_CHALLENGE, &timedOut, &type);
    // A missing reply, another type and a wrong size all count as a refusal. The size must match
    // before the fixed-size copy below.
    if (!reply || type != KELDACM_MSG_AUTH_CHALLENGE || MEM_GET_SIZE_PTR(reply) != sizeof(KELDACM_AUTH_CHALLENGE)) {
        MEM_DISPOSE_PTR(&reply);
        return 0;
    }
    KELDACM_AUTH_CHALLENGE ch;
    memcpy(&ch, reply, sizeof ch);
    MEM_DISPOSE_PTR(&reply);
    KELDACM_AUTH_CHALLENGE_SWIXEL(&ch);
    Session s{};
    putName(s.name, start.name);
    if (password) {
        // Salt and cost limits come from the challenge, because the key must be derived just as
        // the server's stored one was. The server key is not needed yet, hence the null.
        if (!KELDACM_AUTH_DERIVE(password, ch.salt, ch.opsLimit, ch.memLimitKiB, s.clientKey, s.storedKey, nullptr))
            return 0;
    } else {
        // Reached only when the status hook proves the user of a re-opened pipe; it checks
        // sSession.userId before it calls.
        memcpy(s.clientKey, sSession.clientKey, sizeof s.clientKey);
        memcpy(s.storedKey, sSession.storedKey, sizeof s.storedKey);
    }
    uint8_t digest[KELDACM_KEY_SIZE];
    KELDACM_AUTH_PROOF proof;
    proofOf(start, ch, s, digest, &proof);
    reply = CLS_CLIENT_SYNC_RETRIEVE(c, KELDACM_MSG_AUTH_PROOF, &proof, sizeof proof, KELDACM_MSG_AUTH_RESULT,
                                     KELDACM_MSG_AUTH_RESULT, &timedOut, &type);
    uint32_t user = 0;
    // Any reply that does not fit leaves user at 0, the same as a refusal.
    if (reply && type == KELDACM_MSG_AUTH_RESULT && MEM_GET_SIZE_PTR(reply) == sizeof(KELDACM_AUTH_RESULT)) {
        KELDACM_AUTH_RESULT r;
        memcpy(&r, reply, sizeof r);
        KELDACM_AUTH_RESULT_SWIXEL(&r);
        // The server proves in turn that it holds this user's key. Its
        // server key comes from the password, which only a fresh logon has.
        if (r.userId && password) {
            uint8_t serverKey[KELDACM_KEY_SIZE], sig[KELDACM_KEY_SIZE];
            // The second derivation runs only after the server has accepted the proof, so a
            // refused logon costs one derivation.
            KELDACM_AUTH_DERIVE(password, ch.salt, ch.opsLimit, ch.memLimitKiB, nullptr, nullptr, serverKey);
            KELDACM_AUTH_SERVER_SIGNATURE(serverKey, digest, sig);
            // sodium_memcmp takes the same time wherever the first difference lies.
            if (sodium_memcmp(sig, r.serverSignature, sizeof sig) != 0) {
                CP_CORE_ERRORC("The server could not prove who it is; logon refused", -1, kLocation);
                // With the id set to 0, an accepted proof still ends as a refused logon.
                r.userId = 0;
            }
            sodium_memzero(serverKey, sizeof serverKey);
        }
        user = r.userId;
    }
    MEM_DISPOSE_PTR(&reply);
    // out is written only on success, so a refused attempt leaves the caller's Session as it was.
    s.userId = user;
    if (user && out) *out = s;
    sodium_memzero(&s, sizeof s);
    return user;
}

uint32_t prove(const uint8_t *name, const uint8_t *password, Session *out)
{
    return proveOn(gKELDACM_CLIENT, name, password, out);
}
}  // namespace

// Proves a user on another connection of the caller's. No Session is handed out, so sSession stays
// untouched; an empty password is refused without asking the server.
uint32_t KELDACM_CLIENT_PROVE(CLS_CLIENT *client, const uint8_t *name, const uint8_t *password)
{
    return password && password[0] ? proveOn(client, name, password, nullptr) : 0;
}

// The first half of proveOn for a caller that carries the messages itself. The caller must keep
// start unchanged for KELDACM_SESSION_PROOF, because its nonce goes into the digest.
int32_t KELDACM_SESSION_START(KELDACM_AUTH_START *start)
{
    if (!start || !sSession.userId || !KELDACM_AUTH_INIT()) return 0;
    memset(start, 0, sizeof *start);
    putName(start->name, sSession.name);
    KELDACM_AUTH_RANDOM(start->clientNonce, sizeof start->clientNonce);
    return 1;
}

int32_t KELDACM_SESSION_PROOF(const KELDACM_AUTH_START *start, const void *challenge, uint32_t size,
                              KELDACM_AUTH_PROOF *proof)
{
    // The session may have ended since the exchange began, so the user id is tested again here.
    if (!start || !challenge || size != sizeof(KELDACM_AUTH_CHALLENGE) || !proof || !sSession.userId) return 0;
    // Only the exchange of the user still logged on here.
    if (STR_COMPARE(start->name, sSession.name) != 0) return 0;
    KELDACM_AUTH_CHALLENGE ch;
    memcpy(&ch, challenge, sizeof ch);
    KELDACM_AUTH_CHALLENGE_SWIXEL(&ch);
    uint8_t digest[KELDACM_KEY_SIZE];
    proofOf(*start, ch, sSession, digest, proof);
    sodium_memzero(digest, sizeof digest);
    return 1;
}

/* ---- the context ---------------------------------------------------------------------- */

CLS_CLIENT *KELDACM_CLIENT_CONNECTION(const KELDACM_CLIENT_INFO *client, uint32_t module)
{
    // A client holds handles and not pointers: CP_ASYNC_FIND_COOKIE turns the handle back into the
    // connection, and handle 0 gives null. module is not checked and must be below
    // KELDACM_CONN_COUNT.
    if (client)
        return client->conn[module] ? static_cast<CLS_CLIENT *>(CP_ASYNC_FIND_COOKIE(client->conn[module])) : nullptr;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[module] : nullptr;
}

KELDACM_APPL_CONTEXT *KELDACM_APPL_CONTEXT_GET(void)
{
    if (!sContext) {
        // Cleared memory, so applId and the settings read as 0 until the server has answered.
        sContext = static_cast<KELDACM_APPL_CONTEXT *>(MEM_NEW_PTR(sizeof *sContext, MEM_F_ALLOC | MEM_F_CLEAR));
        if (sContext) _KELDACM_APPL_CONTEXT_UPDATE();
    }
    return sContext;
}

// Must run after every change of gKELDACM_CLIENT, because the context keeps copies of that
// pointer. Without a context it does nothing; KELDACM_APPL_CONTEXT_GET calls it when it makes one.
void _KELDACM_APPL_CONTEXT_UPDATE(void)
{
    KELDACM_APPL_CONTEXT *c = sContext;
    if (!c) return;
    // The index is the connection slot, the value its module bit. Slot 3 has no module: its bit is
    // 0, so conn[3] stays null. A null slot can also mean that the module runs in this process or
    // that there is no connection.
    static const uint32_t kBits[KELDACM_CONN_COUNT] = {KELD_MOD_CONTENT, KELD_MOD_EVENT,    KELD_MOD_ACCESS,
                                                       0,                KELD_MOD_HARDWARE, KELD_MOD_RESOURCE,
                                                       KELD_MOD_BATCH,   KELD_MOD_PROXY};
    for (uint32_t i = 0; i < KELDACM_CONN_COUNT; i++)
        c->conn[i] = kBits[i] && !KELD_APPL_IS_MODULE_LOCAL(kBits[i]) ? gKELDACM_CLIENT : nullptr;
}

// Gives the columns that are set, without gaps: 5, 0, 9 gives a count of 2 and the list 5, 9. With
// a null list only the count is returned. The caller owns the list and must dispose it; it is null
// when no column is set.
uint32_t KELDACM_APPL_PROPERTY_COLUMNS_GET(uint32_t **list)
{
    KELDACM_APPL_CONTEXT *c = KELDACM_APPL_CONTEXT_GET();
    if (!c) return 0;
    uint32_t n = 0;
    for (uint32_t id : c->settings.propColumns) n += id ? 1 : 0;
    if (!list) return n;
    *list = n ? static_cast<uint32_t *>(MEM_NEW_PTR(n * sizeof(uint32_t), MEM_F_ALLOC)) : nullptr;
    if (n && !*list) return 0;
    uint32_t at = 0;
    for (uint32_t id : c->settings.propColumns)
        if (id) (*list)[at++] = id;
    return n;
}

/* ---- application registration ----------------------------------------------------------- */

void KELDACM_APPL_REGISTER(uint32_t mask, const uint8_t *serverSettings, const uint8_t *serverAdr)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    KELDACM_APPL_INFO &info = gKELD_APPL_INFO;
    memset(&info, 0, sizeof info);
    putName(info.name, ap.appName);
    uint8_t dotted[64] = {};
    info.ip = CLS_GET_LOCAL_IPADR(dotted, nullptr);
    memcpy(info.ipText, dotted, dotted[0] + 1u < sizeof info.ipText ? dotted[0] + 1u : sizeof info.ipText);
    info.ipText[0] = uint8_t(dotted[0] < sizeof info.ipText - 1 ? dotted[0] : sizeof info.ipText - 1);
    info.mask = mask;
    // The port is a big-endian word at byte 108 of the stored server settings; 0 without them.
    info.port = serverSettings ? CORE_GET_BE16(serverSettings + 108) : 0;

    if (accessLocal()) {
        if (ctx) {
            // The settings are copied before the registration, since the copy overwrites
            // settings.applId, which is set again two lines further down.
            ctx->settings = gKELDACM_ENG->settings.settings;
            ctx->applId = _KELDACM_APPL_REGISTER(&info, 0);
            ctx->settings.applId = ctx->applId;
        }
        _KELDACM_THING_ACCESS_INIT();
        return;
    }
    // A second call keeps the connection already there, with its address.
    if (gKELDACM_CLIENT) return;
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    if (serverAdr) CLS_ADR_FROM_STORED(serverAdr, &adr);
    if (!serverAdr || adr.kind == CLS_ADR_KIND_NONE || (adr.kind == CLS_ADR_KIND_TCPIP && !adr.host[0])) {
        alert(KELDACM_STR_NO_ADDRESS, "No access-manager server is set; the workstation runs unconnected", -1);
        return;
    }
    gKELDACM_CLIENT = CLS_CLIENT_INIT(clientData, clientFile, clientStatus, 0);
    if (!gKELDACM_CLIENT) {
        CP_CORE_ERRORC("Out of memory for the server connection", -108, kLocation);
        return;
    }
    // The context was made at the top, before there was a connection; until this call its slots
    // are null.
    _KELDACM_APPL_CONTEXT_UPDATE();
    // Kept for later: the idle routine opens again with this address, and the failure case reads
    // the backup from ip[1].
    sAddress = adr;
    char where[128];
    uint8_t text[256];
    CLS_ADR_TO_STRING(&adr, text);
    STR_P2C(text, where);
    CP_CORE_MESSAGEC("Connecting to the access-manager server", 0, where, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    // 0 means no pipe could even be started, and the idle routine takes over. Failures after that
    // come in through KELDACM_CLIENT_STATUS.
    if (!CLS_CLIENT_OPEN_ASYNC(gKELDACM_CLIENT, &adr)) _CLS_LATER(&sReopen, KELDACM_RETRY_SECONDS);
}

void KELDACM_APPL_UNREGISTER(void)
{
    _KELDACM_THING_ACCESS_RESET();
    if (CP_ASYNC_REC *d = sDelay) {
        // Taken out of sDelay before the abort, so nothing reached from there finds a record on
        // its way out. delayDone gets a nonzero result and starts neither logon nor quit.
        sDelay = nullptr;
        CP_ASYNC_ABORT(d, CP_ASYNC_ABORTED);
    }
    forgetSession();
    CLS_CLIENT *c = gKELDACM_CLIENT;
    // The global and the context lose the pointer before the connection is killed, so code that
    // runs during the kill finds no connection.
    gKELDACM_CLIENT = nullptr;
    _KELDACM_APPL_CONTEXT_UPDATE();
    if (c) CLS_CLIENT_KILL(c);
}

void KELDACM_APPL_IDLE(void)
{
    CLS_CLIENT *c = gKELDACM_CLIENT;
    if (!c) return;
    // A pipe that could not even start (no name resolution yet) is tried again.
    if (!c->pipe) {
        // The retry time is tested first: while it has not passed, no open is tried.
        if (_CLS_PASSED(&sReopen) && !CLS_CLIENT_OPEN_ASYNC(c, &sAddress)) _CLS_LATER(&sReopen, KELDACM_RETRY_SECONDS);
        return;
    }
    CLS_CLIENT_IDLE(c);
}

CLS_ADR *_KELDACM_LINK_ADDRESS(void) { return &sAddress; }

void _KELDACM_LINK_RESET(void)
{
    KELDACM_APPL_UNREGISTER();
    // Disposed only after the unregistering, which still writes to the context.
    MEM_DISPOSE_PTR(&sContext);
    gKELDTRIEDBACKUP = gKELDDIDLOGON = 0;
    memset(&gKELD_APPL_INFO, 0, sizeof gKELD_APPL_INFO);
    memset(&sAddress, 0, sizeof sAddress);
    sReopen = {};
}

/* ---- the connection's hooks ---------------------------------------------------------------- */

int32_t KELDACM_CLIENT_STATUS(void *pipeV, int32_t code)
{
    auto *pipe = static_cast<CLS_PIPE *>(pipeV);
    if (!pipe) return 0;
    switch (code) {
    case KELD_PIPE_LOST:
    case KELD_PIPE_CLOSED:
        gKELDTRIEDBACKUP = 0;
        // The old id is void; a new one comes with the answer to the next registration.
        if (sContext) sContext->applId = 0;
        _KELDACM_IMC_CONNECTION_LOST();
        // Only a loss is reported to the user; a plain close does the same clearing without a
        // message.
        if (code == KELD_PIPE_LOST) {
            CP_CORE_MESSAGEC("The connection to the access-manager server is lost", -1, "", kLocation, 0,
                             CP_MSG_LEVEL_ERROR);
            if (gKELD_APPL_CLM.sysMessageLocal) gKELD_APPL_CLM.sysMessageLocal(KELDACM_STRINGS, KELDACM_STR_LOST, 3);
        }
        break;
    case KELD_PIPE_OPENED:
    case KELD_PIPE_REOPENED: {
        gKELDTRIEDBACKUP = 0;
        uint8_t machine[64], name[64];
        CLS_GET_MACHINE_NAME(machine);
        STR_C2P(kClientName, name);
        // The station names itself first, then registers. The registration has to follow at once,
        // since the server closes a pipe that does not register in time.
        CLS_PAD_SND_IDENT_MSG(pipe, machine, name, 0);
        // A copy is swapped for sending; swapping gKELD_APPL_INFO itself would send it in the
        // wrong order at the next open.
        KELDACM_APPL_INFO info = gKELD_APPL_INFO;
        KELDACM_APPL_INFO_SWIXEL(&info);
        if (gKELDACM_CLIENT) CLS_CLIENT_SEND(gKELDACM_CLIENT, &info, KELDACM_MSG_APPL_REGISTER, sizeof info);
        // A client logged on before the loss is proved and registered again
        // (the server reads nothing to a pipe before that; the thing-access
        // cursors come with the registration).
        // The guest needs no proof. When neither works (the server's users
        // changed meanwhile) the station logs off and asks again.
        if ((code == KELD_PIPE_REOPENED || code == KELD_PIPE_OPENED) && !accessLocal() &&
            gKELD_APPL_CLM.getCurrentInfo) {
            KELDACM_CLIENT_INFO *ci = gKELD_APPL_CLM.getCurrentInfo();
            if (ci && ci->clientId) {
                // The old client id belongs to the pipe that is gone. It is 0 while the proof
                // runs, and KELDACM_CLIENT_REGISTER sets the new one.
                ci->clientId = 0;
                const bool guest = ci->userId == KELDACM_USER_GUEST;
                // Without the test of sSession.userId a failed proof would pass when there is no
                // session, because prove returns 0 and 0 equals 0.
                const bool proved =
                    guest || (sSession.userId && prove(sSession.name, nullptr, nullptr) == sSession.userId);
                if (proved && KELDACM_CLIENT_REGISTER(ci)) {
                    char line[48];
                    snprintf(line, sizeof line, "client id %u", ci->clientId);
                    CP_CORE_MESSAGEC("Logged on again after the connection came back", 0, line, kLocation,
                                     CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
                } else {
                    CP_CORE_MESSAGEC("The server did not take this station's logon again", 0, "", kLocation,
                                     CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
                    schedule(kRelogon);
                }
            }
        }
        break;
    }
    case KELD_PIPE_FAILED: {
        // The backup address, once per run of failures.
        const uint32_t backup = sAddress.ip[1];
        // Without a backup address, or once it is in use, the pipe just tries its present address
        // again.
        if (!gKELDTRIEDBACKUP && backup) {
            uint8_t dotted[33];
            CLS_IP2IPS(backup, dotted);
            // Host name, text and number are all replaced and marked resolved, so the pipe does
            // not go back to the first host's name. sAddress keeps the first address.
            memset(pipe->address.host, 0, sizeof pipe->address.host);
            memcpy(pipe->address.host, dotted, dotted[0] + 1u);
            memset(pipe->address.ipText[0], 0, sizeof pipe->address.ipText[0]);
            memcpy(pipe->address.ipText[0], dotted, dotted[0] + 1u);
            pipe->address.ip[0] = backup;
            pipe->address.resolved = 1;
            gKELDTRIEDBACKUP = 1;
            char c[40];
            STR_P2C(dotted, c);
            CP_CORE_MESSAGEC("Trying Backup Server...", 0, c, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        }
        pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
        _CLS_LATER(&pipe->reconnectTime, KELDACM_RETRY_SECONDS);
        break;
    }
    default:
        break;
    }
    return 0;
}

// 1 means the message was dealt with, and its data disposed or handed on; 0 leaves the data with
// the caller.
int32_t KELDACM_CLIENT_DATA(void *, uint32_t type, void *data, uint32_t size, void *)
{
    switch (type) {
    case KELDACM_MSG_APPL_ANSWER: {
        if (size != sizeof(KELDACM_SETTINGS) || !data) {
            MEM_DISPOSE_PTR(&data);
            return 1;
        }
        KELDACM_SETTINGS s;
        memcpy(&s, data, sizeof s);
        MEM_DISPOSE_PTR(&data);
        KELDACM_SETTINGS_SWIXEL(&s);
        KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        if (s.accepted == KELDACM_ACCEPTED) {
            // Read before the settings are replaced, as it decides which of the old ones are
            // carried over.
            const bool loggedOn = gKELD_APPL_CLM.getCurrent && gKELD_APPL_CLM.getCurrent();
            if (ctx) {
                // Registered again under a logged-on user (a connection that
                // came back): what the user's groups decided at the logon stays.
                if (loggedOn) {
                    memcpy(s.uiMasks, ctx->settings.uiMasks, sizeof s.uiMasks);
                    memcpy(s.options, ctx->settings.options, sizeof s.options);
                    s.logoffMinutes = ctx->settings.logoffMinutes;
                    s.groupValue = ctx->settings.groupValue;
                }
                // The id is kept twice, in the context and in its settings, as in the local case.
                ctx->applId = s.applId;
                ctx->settings = s;
                // A station logged on before the connection came back keeps
                // its user's settings (the log-off minutes among them).
                if (loggedOn && gKELD_APPL_CLM.settingsApply) gKELD_APPL_CLM.settingsApply();
            }
            char line[48];
            snprintf(line, sizeof line, "application id %u", s.applId);
            _KELDACM_IMC_ANNOUNCE_MODULES();
            CP_CORE_MESSAGEC("Registered with the access-manager server", 0, line, kLocation, CP_MSG_F_ALWAYS_LOG,
                             CP_MSG_LEVEL_MESSAGE);
            // A station logs its user on; so does an engine process that the
            // command line gave a user (its modules are served only once proved).
            const bool logsOn = KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CLIENT_UI) || KELDCLM_AUTO_LOGON_ON();
            if (!loggedOn && !accessLocal() && logsOn && !gKELDDIDLOGON) {
                // Set now and not when the delay ends, since another answer may arrive within that
                // second.
                gKELDDIDLOGON = 1;
                schedule(1);
            }
        } else {
            alert(KELDACM_STR_REFUSED, "The access-manager server refused this application", -1);
            // A refused application quits after a second; the flag keeps a later answer from
            // scheduling a logon meanwhile.
            gKELDDIDLOGON = 1;
            schedule(0);
        }
        return 1;
    }
    case KELDACM_MSG_DROPPED:
        MEM_DISPOSE_PTR(&data);
        return 1;
    case KELDACM_MSG_CONT_FILE_ANSWER: {
        // Anything but the expected four-byte value counts as not registered.
        const bool taken = data && size == 4 && CORE_GET_BE32(static_cast<const uint8_t *>(data)) ==
                                                    KELDACM_CONT_FILE_ANSWER;
        MEM_DISPOSE_PTR(&data);
        if (!taken)
            CP_CORE_MESSAGEC("The server did not register an announced container file", -1, "", kLocation,
                             CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
        return 1;
    }
    case KELDACM_MSG_IMC_RETURN:
    case KELDACM_MSG_IMC_REPLY:
    case KELDACM_MSG_EVENT:
    case KELDACM_MSG_REMOTE_REQUEST:
        // A nonzero result means the data was taken over; otherwise it is disposed here.
        if (!_KELDACM_IMC_STATION_DATA(type, data, size)) MEM_DISPOSE_PTR(&data);
        return 1;
    default:
        return 0;
    }
}

int32_t KELDACM_CONTAINER_FILE_ANNOUNCE(const uint8_t *description, uint32_t duration)
{
    if (!description || !gKELDACM_CLIENT || accessLocal()) {
        CP_CORE_MESSAGEC("Container file not announced: no access-manager server", -1, "", kLocation,
                         CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    // The fixed-size description followed by the duration in four big-endian bytes: 3600 goes out
    // as 00 00 0E 10. The description must have KELDACM_CONT_FILE_EXT_SIZE readable bytes.
    uint8_t m[KELDACM_CONT_FILE_EXT_SIZE2];
    memcpy(m, description, KELDACM_CONT_FILE_EXT_SIZE);
    CORE_PUT_BE32(m + KELDACM_CONT_FILE_EXT_SIZE, duration);
    // 1 means sent, not registered; the server's verdict comes later as
    // KELDACM_MSG_CONT_FILE_ANSWER.
    if (CLS_CLIENT_SEND(gKELDACM_CLIENT, m, KELDACM_MSG_CONT_FILE_EXT, sizeof m)) return 1;
    CP_CORE_MESSAGEC("Container file not announced: the server is not reached", -1, "", kLocation,
                     CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
    return 0;
}

/* ---- clients ------------------------------------------------------------------------------- */

int32_t KELDACM_CLIENT_CHECK_CONXION(KELDACM_CLIENT_INFO *info)
{
    // Null passes too, so a caller that reads info must test it itself.
    if (!info || accessLocal()) return 1;
    // An info without a connection takes the present one. One that still holds the handle of an
    // earlier connection keeps it and fails the comparison below.
    if (!info->conn[KELDACM_CONN_ACCESS] && gKELDACM_CLIENT) info->conn[KELDACM_CONN_ACCESS] = gKELDACM_CLIENT->handle;
    return info->conn[KELDACM_CONN_ACCESS] && gKELDACM_CLIENT &&
           info->conn[KELDACM_CONN_ACCESS] == gKELDACM_CLIENT->handle;
}

// On a remote server the user must have been proved on this connection before, or be the guest.
uint32_t KELDACM_CLIENT_REGISTER(KELDACM_CLIENT_INFO *info)
{
    if (!info || !KELDACM_CLIENT_CHECK_CONXION(info)) return 0;
    uint32_t id = 0;
    if (accessLocal()) {
        id = _KELDACM_CLIENT_REGISTER(info, 0);
    } else {
        KELDACM_CLIENT_INFO copy = *info;
        KELDACM_CLIENT_INFO_SWIXEL(&copy);
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *reply = CLS_CLIENT_SYNC_RETRIEVE(gKELDACM_CLIENT, KELDACM_MSG_CLIENT_REGISTER, &copy, sizeof copy,
                                               KELDACM_MSG_CLIENT_ANSWER, KELDACM_MSG_CLIENT_ANSWER, &timedOut, &type);
        // No reply, or one of fewer than four bytes, leaves the id at 0, which is a refusal.
        if (reply && MEM_GET_SIZE_PTR(reply) >= 4) id = CORE_GET_BE32(static_cast<uint8_t *>(reply));
        MEM_DISPOSE_PTR(&reply);
        // Logged on now: the server lets this pipe read what the lookup needs.
        if (id) _KELDACM_THING_ACCESS_INIT();
    }
    // Written after a refusal too, so no old id stays behind.
    info->clientId = id;
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    if (ctx) {
        // Handles go into the info, so a connection that has gone can be told from a live one
        // later; the unused slot stays 0.
        for (uint32_t i = 0; i < KELDACM_CONN_COUNT; i++)
            info->conn[i] = i != KELDACM_CONN_UNUSED && ctx->conn[i] ? ctx->conn[i]->handle : 0;
        CLS_CLIENT *hw = ctx->conn[KELDACM_CONN_HARDWARE];
        if (hw && hw->pipe) CLS_ADR_TO_STORED(&hw->pipe->address, info->serverAdr);
    }
    return id;
}

int32_t KELDACM_CLIENT_UNREGISTER(KELDACM_CLIENT_INFO *info, uint32_t clientId)
{
    if (!KELDACM_CLIENT_CHECK_CONXION(info)) return 0;
    // Forgotten only when the session's own user leaves: a guest going does not take the keys of
    // another user. A null info leaves the session alone.
    if (info && info->userId == sSession.userId) forgetSession();
    if (accessLocal()) {
        _KELDACM_CLIENT_UNREGISTER(0, clientId);
        return 1;
    }
    const uint32_t be = CORE_BE(clientId);
    // Tells only whether the message went out; no answer is awaited.
    return CLS_CLIENT_SEND(gKELDACM_CLIENT, &be, KELDACM_MSG_CLIENT_UNREGISTER, sizeof be) ? 1 : 0;
}

uint32_t KELDACM_CLIENT_VERIFY(KELDACM_CLIENT_INFO *info, const uint8_t *name, const uint8_t *password,
                               int32_t guest)
{
    if (!info || !KELDACM_CLIENT_CHECK_CONXION(info)) return 0;
    if (guest) {
        // Words 0 and 2 to 10 become 0x2. For word 1 and those from 11 on the function gives 0,
        // and they keep what they had.
        for (uint32_t w = 0; w < KELDACM_RIGHTS_WORDS; w++)
            if (const uint32_t r = KELDACM_GUEST_RIGHTS_OF(w)) info->rights[w] = r;
        info->userId = KELDACM_USER_GUEST;
        putName(info->userName, kGuest);
        return KELDACM_USER_GUEST;
    }
    uint32_t user = 0;
    // A missing or empty password is refused here, without asking the engine or the server.
    if (name && password && password[0]) {
        if (accessLocal()) {
            user = _KELDACM_VERIFY_LOCAL(name, password);
        } else {
            Session s{};
            user = prove(name, password, &s);
            // Only an accepted logon replaces the session; a mistyped password leaves the earlier
            // one able to answer a reconnect.
            if (user) sSession = s;
            sodium_memzero(&s, sizeof s);
        }
    }
    if (user) {
        // A proved user starts with every bit set; the next line takes the administrator bit from
        // everyone but the Administrator.
        for (uint32_t &w : info->rights) w = 0xFFFFFFFF;
        if (user != KELDACM_USER_ADMIN) info->rights[KELDACM_RIGHTS_ADMIN_WORD] &= ~KELDACM_RIGHTS_ADMIN_BIT;
        // The site's super user logs on as the Administrator.
        putName(info->userName, STR_COMPARE(name, kSuperUser) == 0 ? kAdministrator : name);
    }
    // Set to 0 on a refusal as well, so the info does not keep an earlier user.
    info->userId = user;
    return user;
}
