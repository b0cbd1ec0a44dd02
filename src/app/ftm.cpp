/*
 * ftm.cpp -- the file transfer manager's module record, start, idle and
 * shut-down, preferences, server control and user connections, agents and
 * texts. See ftm.h for the record formats and the rules kept.
 *
 * Divisions: settings; texts; the server; agents; start and end.
 */
#include "app/ftm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "app/ftmglue.h"
#include "app/ftmhand.h"
#include "app/ftmxfer.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/pools.h"
#include "core/prefs.h"

// Runs one file transfer manager per process, held in gFTM from FTM_INIT to FTM_KILL and driven by
// FTM_IDLE. It acts as a server, answering allowed peers about itself, its paths and its files,
// and as a client of its agents, each with its own connection. An agent goes from connecting
// through the logon and the agent info request to ready or incompatible. Changes of an agent's
// state trigger the waiting transfers and tell the UI handlers. The transfers, files and database
// are worked by other modules on the same FTM_MOD.
FTM_MOD *gFTM;
// Takes the agents' replies other than the agent info, which agentData handles itself. While it is
// null those replies are dropped.
FTM_AGENT_REPLY_PROC gFTM_AGENT_REPLY;
const char gcFTM_VERSION[] = "V 1.2";
// Length-prefixed: 0x0C is 12, the length of "FTM Settings". The literal is in two pieces because
// F is a hex digit, and "\x0CF" would be read as one longer escape. The peers' key below is built
// the same way with 9.
const uint8_t gcFTM_SETTINGS_KEY[] = "\x0C" "FTM Settings";
const uint8_t gcFTM_PEERS_KEY[] = "\x09" "FTM Peers";
const char gcFTM_DROP_FOLDER[] = "FTM Drop Folder";

namespace {

const char kLocation[] = "KELD FTM";

void setText(uint8_t *text, const char *s)
{
    // Writes the length byte and then the characters, without a closing zero, so "OK" takes three
    // bytes: 2, 'O', 'K'. The text must have room for its length plus one; anything over 255
    // characters is cut.
    const size_t n = std::min<size_t>(strlen(s), 255);
    text[0] = uint8_t(n);
    memcpy(text + 1, s, n);
}

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// The folder the module keeps its settings and drop folder in: the
// settings folder, else the home folder.
bool homeFolder(CP_FSSPEC *out)
{
    if (FT_GET_SETTINGS_FOLDER(out)) return true;
    if (const CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) {
        *out = *home;
        return true;
    }
    return false;
}

void connectionsChanged(FTM_MOD *m) { _FTM_UI_CONNECTIONS_CHANGED(m); }

void agentsChanged(FTM_MOD *m) { _FTM_UI_AGENTS_CHANGED(m); }

void triggerTransfers(FTM_MOD *m)
{
    _FTM_TRANSFER_TRIGGER(m);
    _FTM_UI_TRANSFERS_CHANGED(m);
}

}   // namespace

/* ---- settings ------------------------------------------------------------------- */

void FTM_SETTINGS_DEFAULTS(FTM_SETTINGS *s)
{
    // Gives the values in this machine's byte order. Whoever wants the stored form calls
    // FTM_SETTINGS_SWIXEL afterwards.
    if (!s) return;
    memset(s, 0, sizeof *s);
    s->server.transports = CLS_SERVER_T_TCPIP;
    s->server.tcpPipes = FTM_DEFAULT_PIPES;
    s->server.tcpPort = int16_t(FTM_DEFAULT_PORT);
    s->autoRemove = 0;
    s->hours = FTM_DEFAULT_HOURS;
}

void FTM_SETTINGS_SWIXEL(FTM_SETTINGS *s)
{
    if (!s) return;
    CLS_SERVER_SETTINGS_SWIXEL(&s->server);
    // Stored settings are big-endian. The same swap serves both ways, so calling it twice gives
    // the value back: on a little-endian machine hours 24, 0x0018, becomes 0x1800 and then 24
    // again. autoRemove is one byte and needs no swap.
    s->hours = CORE_BE(s->hours);
}

int32_t FTM_SETTINGS_READ(FTM_SETTINGS *stored, const CP_FSSPEC *folder)
{
    // The defaults are swapped into stored order before the read, so that the bytes from the file
    // and the defaults left behind them are in one order. The caller swaps the whole record once.
    // The result is 0 when nothing was read, and the record then holds plain defaults.
    FTM_SETTINGS_DEFAULTS(stored);
    FTM_SETTINGS_SWIXEL(stored);
    // A short file leaves the defaults in the bytes it does not hold.
    return FT_PREFS_READ(stored, sizeof *stored, gcFTM_SETTINGS_KEY, nullptr, 0, nullptr, folder) > 0 ? 1 : 0;
}

int32_t FTM_SETTINGS_WRITE(const FTM_SETTINGS *stored, const CP_FSSPEC *folder)
{
    return FT_PREFS_WRITE(stored, sizeof *stored, gcFTM_SETTINGS_KEY, nullptr, 0, folder) ? 1 : 0;
}

int32_t FTM_PREFS_LOAD(void)
{
    FTM_MOD *m = gFTM;
    if (!m) return 0;
    // The defaults go in first, so a station without a settings or home folder still has usable
    // preferences, and the result is 1. Only a missing module gives 0.
    FTM_SETTINGS_DEFAULTS(&m->prefs);
    CP_FSSPEC folder;
    if (!homeFolder(&folder)) return 1;
    FTM_SETTINGS stored;
    FTM_SETTINGS_READ(&stored, &folder);
    FTM_SETTINGS_SWIXEL(&stored);
    m->prefs = stored;
    // A file may hold any number, so hours is brought into the range the field table allows and
    // autoRemove is made 0 or 1.
    m->prefs.hours = std::clamp<uint16_t>(m->prefs.hours, FTM_HOURS_MIN, FTM_HOURS_MAX);
    m->prefs.autoRemove = m->prefs.autoRemove ? 1 : 0;
    // The peers the server answers beside this machine and the agents.
    m->peers = CLS_IP_LIST_READ(gcFTM_PEERS_KEY, &folder, [](const std::string &line) {
        CP_CORE_ERRORC("[FTM] Not an IPv4 address in \"FTM Peers\"", -1, line.c_str());
    });
    return 1;
}

int32_t FTM_PREFS_SAVE(void)
{
    FTM_MOD *m = gFTM;
    if (!m) return 0;
    CP_FSSPEC folder;
    if (!homeFolder(&folder)) return 0;
    // A copy is swapped and written; m->prefs stays in this machine's order for the running
    // manager.
    FTM_SETTINGS stored = m->prefs;
    FTM_SETTINGS_SWIXEL(&stored);
    return FTM_SETTINGS_WRITE(&stored, &folder);
}

/* ---- the field table ------------------------------------------------------------------ */

namespace {

// Offsets and sizes describe the record in its stored form. The limits of hours are the same two
// constants FTM_PREFS_LOAD clamps to, so a change of range takes effect in both places.
const CP_SETREC_FIELD kSetrecFields[] = {
    CLS_SERVER_SETTINGS_FIELDS("server", 0),
    {"autoRemove", offsetof(FTM_SETTINGS, autoRemove), CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"hours", offsetof(FTM_SETTINGS, hours), CP_SETF_UINT, 2, FTM_HOURS_MIN, FTM_HOURS_MAX, nullptr, 0, 0},
};

}  // namespace

const CP_SETREC_DESC gcFTM_SETTINGS_SETREC = {
    .name = "FTM Settings",
    .where = "",
    .size = sizeof(FTM_SETTINGS),
    .flags = 0,
    .fields = kSetrecFields,
    .fieldCount = sizeof kSetrecFields / sizeof kSetrecFields[0],
    .defaults =
        [](uint8_t *rec) {
            // The byte record passed here is in stored order, hence the swap after the defaults;
            // load and save below pass it on unswapped for the same reason.
            auto *s = reinterpret_cast<FTM_SETTINGS *>(rec);
            FTM_SETTINGS_DEFAULTS(s);
            FTM_SETTINGS_SWIXEL(s);
        },
    .load =
        [](const CP_FSSPEC *settings, std::vector<uint8_t> *bytes) -> int32_t {
            // The vector gets its full size before the cast, because FTM_SETTINGS_READ writes a
            // whole record. When there is no file the bytes hold the defaults and the result is 0.
            bytes->assign(sizeof(FTM_SETTINGS), 0);
            return FTM_SETTINGS_READ(reinterpret_cast<FTM_SETTINGS *>(bytes->data()), settings);
        },
    .save = [](const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes) -> int32_t {
        return FTM_SETTINGS_WRITE(reinterpret_cast<const FTM_SETTINGS *>(bytes.data()), settings);
    },
    .changed = nullptr,
};

int32_t FTM_PROPERTY_GET(uint32_t property, uint8_t *text)
{
    if (!gFTM || property != 0 || !text) return 0;
    setText(text, gcFTM_VERSION);
    return 1;
}

FTM_MOD *_FTM_GET(void) { return gFTM; }

int32_t _FTM_IS_STABLE(const FTM_MOD *m)
{
    // Stable means that no agent is still on its way to an answer, nothing is being recovered and
    // the manager is not ending. Failed, closed and incompatible agents do not stand in the way.
    return m && !_FTM_AGENT_COUNT_CONNECTING_AGENTS(m) && !m->recovering && !m->shuttingDown ? 1 : 0;
}

// FTM_INIT starts the counter at 1, so the first id differs from the 0 given without a module.
uint32_t _FTM_NEXT_ID(FTM_MOD *m) { return m ? m->idCounter++ : 0; }

uint32_t _FTM_RESOLVE_OBJECT_PATH(const char *url, uint32_t *second)
{
    if (second) *second = 0;
    if (!url || !url[0]) return FTM_PATH_ILLEGAL;
    uint8_t path[256];
    const int32_t type = CP_FS_OBJ_OBJURL_GET_PATHNAME(url, OBJURL_STYLE_NATIVE, path, 1);
    // A negative type, or one above FTM_PATH_REMOTE, counts as illegal, and so does an empty or
    // null URL above. Callers can therefore use the result as one of the four path types without a
    // test of their own.
    return type >= 0 && type <= int32_t(FTM_PATH_REMOTE) ? uint32_t(type) : FTM_PATH_ILLEGAL;
}

int32_t _FTM_PATH_TYPE_TAKES_OVER(uint32_t held, uint32_t answer)
{
    // Picks the best of several stations' answers: an illegal held type gives way to anything,
    // otherwise only a lower legal type wins. A held Remote gives way to Shared, a held Shared
    // stays when Remote or Illegal is answered, and an equal answer changes nothing.
    return held == FTM_PATH_ILLEGAL || (answer != FTM_PATH_ILLEGAL && answer < held) ? 1 : 0;
}

/* ---- texts --------------------------------------------------------------------------- */

void _FTM_AGENT_STATUS_TO_STRING(uint32_t status, uint8_t *text)
{
    static const char *const kTexts[] = {"No connection", "Connecting...", "Shaking hands...",
                                         "OK", "Suspended", "Connection failed!",
                                         "Incompatible versions!", "Connection closed"};
    if (!text) return;
    // The texts follow the status values from FTM_AGENT_WAITING to FTM_AGENT_CLOSED, so a status
    // added between them needs its text at the same place. A value outside that range reads "No
    // connection".
    const bool known = status >= FTM_AGENT_WAITING && status <= FTM_AGENT_CLOSED;
    setText(text, kTexts[known ? status - FTM_AGENT_WAITING : 0]);
}

void _FTM_PATH_TYPE_TO_STRING(uint32_t type, uint8_t *text)
{
    static const char *const kTexts[] = {"Illegal", "Local", "Shared", "Remote"};
    if (text) setText(text, kTexts[type <= FTM_PATH_REMOTE ? type : 0]);
}

void _FTM_PRIORITY_TO_STRING(uint32_t priority, uint8_t *text)
{
    if (!text) return;
    switch (priority) {
    case 100: setText(text, "Low"); break;
    case 200: setText(text, "Normal"); break;
    case 300: setText(text, "High"); break;
    case 10000: setText(text, "Sub Transfer"); break;
    default: setText(text, "???"); break;
    }
}

void _FTM_STATUS_TO_STRING(uint32_t status, uint8_t *text)
{
    static const char *const kTexts[] = {"???",    "Unresolved", "Initializing...", "Queued",
                                         "Executing...", "Distributing...", "Distributed", "Done",
                                         "Failed", "Aborted", "Done", "Failed", "Aborted"};
    if (text) setText(text, kTexts[status < std::size(kTexts) ? status : 0]);
}

void _FTM_FLAGS_TO_STRING(uint32_t flags, uint8_t *text)
{
    if (!text) return;
    // "-" is for no flags at all. Flags that have no word here give an empty text instead.
    std::string s = flags ? "" : "-";
    if (flags & FTM_FLAG_DELETE) s += "[DELETE] ";
    if (flags & FTM_FLAG_NO_SUB_TRANSFER) s += "[NO SUB TRANSFER] ";
    setText(text, s.c_str());
}

void _FTM_CPFSOBJURL_TO_STRING(const char *url, uint8_t *text)
{
    if (!text) return;
    // The length byte can say 255 at most, so a longer URL is shown cut. A null URL gives an empty
    // text.
    const size_t n = url ? strnlen(url, 255) : 0;
    text[0] = uint8_t(n);
    if (n) memcpy(text + 1, url, n);
}

/* ---- logons of this station's connections ------------------------------------------------ */

int32_t _FTM_LOGON_BEGIN(FTM_LOGON *l, CLS_CLIENT *c)
{
    // Sends the registration and the logon's start, then leaves the rest to _FTM_LOGON_DATA, which
    // gets the answers. With 0 nothing is to be waited for, and the caller must go on without a
    // logon, as agentStatus does.
    if (!l) return 0;
    // Cleared before anything can fail: until a new start is sent, a challenge or result that
    // still arrives is taken but has no effect.
    l->waiting = 0;
    if (!c || !KELDACM_SESSION_START(&l->start)) return 0;
    // The access manager takes a logon only from a registered application.
    KELDACM_APPL_INFO info = gKELD_APPL_INFO;
    KELDACM_APPL_INFO_SWIXEL(&info);
    if (!CLS_CLIENT_SEND(c, &info, KELDACM_MSG_APPL_REGISTER, sizeof info) ||
        !CLS_CLIENT_SEND(c, &l->start, KELDACM_MSG_AUTH_START, sizeof l->start)) {
        CP_CORE_ERRORC("[FTM] Cannot log on to another station's server", -1, kLocation);
        return 0;
    }
    l->waiting = 1;
    return 1;
}

// The result tells whether the message belonged to the logon, not whether the logon went well.
// *ended turns true once, when the logon is over either way, and the caller then goes on with its
// handshake. The data stays the caller's to free.
int32_t _FTM_LOGON_DATA(FTM_LOGON *l, CLS_CLIENT *c, uint32_t type, const void *data, uint32_t size, bool *ended,
                        const char *refusedText)
{
    *ended = false;
    uint32_t user = 0;
    switch (type) {
    case KELDACM_MSG_APPL_ANSWER:   // the registration's: nothing in it is for a transfer
        return 1;
    case KELDACM_MSG_AUTH_CHALLENGE: {
        if (!l->waiting) return 1;
        KELDACM_AUTH_PROOF proof;
        // After a proof is sent the logon goes on waiting, now for the result. A proof that cannot
        // be made or sent ends it with user 0, as a refusal would.
        if (KELDACM_SESSION_PROOF(&l->start, data, size, &proof) &&
            CLS_CLIENT_SEND(c, &proof, KELDACM_MSG_AUTH_PROOF, sizeof proof))
            return 1;
        break;   // no proof to give: the logon is over
    }
    case KELDACM_MSG_AUTH_RESULT:
        if (!l->waiting) return 1;
        // The user is read from the first four bytes, big-endian. A result of another size leaves
        // user at 0 and counts as refused.
        if (data && size == sizeof(KELDACM_AUTH_RESULT)) user = CORE_GET_BE32(static_cast<const uint8_t *>(data));
        break;
    default:
        return 0;
    }
    l->waiting = 0;
    *ended = true;
    // A refusal is only reported. The function still returns 1 with *ended set, so the connection
    // stays in use without a proven user.
    if (!user) {
        uint8_t dotted[32] = {0};
        CLS_IP2IPS(c && c->pipe ? c->pipe->peerIP : 0, dotted);
        CP_CORE_MESSAGEC(refusedText ? refusedText
                                     : "[FTM] Another station did not take this station's logon: it serves it no "
                                       "transfer requests",
                         0, pstr(dotted).c_str(), kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    }
    return 1;
}

// Where no access manager runs nobody can check a proof: a logon's start
// is refused at once, so that the station asking goes on without one.
void _FTM_REFUSE_LOGON(CLS_SERVER *server, CLS_PIPE *pipe)
{
    // The zeroed record has user 0, which _FTM_LOGON_DATA at the other end reads as a refusal. It
    // is sent at full size because a result of another size is not read there.
    KELDACM_AUTH_RESULT r{};
    KELDACM_AUTH_RESULT_SWIXEL(&r);
    CLS_SERVER_SEND(server, pipe, &r, KELDACM_MSG_AUTH_RESULT, sizeof r);
}

/* ---- the server ------------------------------------------------------------------------ */

int32_t _FTM_PEER_ALLOWED(const FTM_MOD *m, uint32_t ip)
{
    // Address 0 stands for no address and is turned away before the comparisons, where an unset
    // field could equal it.
    if (!m || !ip) return 0;
    if ((ip >> 24) == 127) return 1;
    if (gCLS)
        for (uint32_t local : gCLS->localIPs) {
            // The list of local addresses ends at its first 0.
            if (!local) break;
            if (local == ip) return 1;
        }
    for (const FTM_AGENT *a : m->agents) {
        // An agent is known by any of three addresses: its resolved one, the IPv4 address written
        // as its host, or that of the pipe now open to it. The last two still match when the name
        // has not been resolved.
        if (a->address.resolved && a->address.ip[0] == ip) return 1;
        if (CLS_IS_REAL_IP(a->address.host) && CLS_IPS2IP(a->address.host) == ip) return 1;
        if (a->client && a->client->pipe && a->client->pipe->peerIP == ip) return 1;
    }
    return std::find(m->peers.begin(), m->peers.end(), ip) != m->peers.end() ? 1 : 0;
}

FTM_CONN *_FTM_CONN_FIND(FTM_MOD *m, uint32_t pipe)
{
    if (!m) return nullptr;
    for (FTM_CONN &c : m->connections)
        if (pipe && c.pipe == pipe) return &c;
    return nullptr;
}

namespace {

FTM_CONN *connOf(FTM_MOD *m, CLS_PIPE *pipe)
{
    // A record is made by the pipe's opening or by its first message, whichever comes first, and
    // found again after that. The pointer is for use at once: serverStatus erases the record when
    // the pipe closes.
    if (FTM_CONN *c = _FTM_CONN_FIND(m, pipe->handle)) return c;
    m->connections.push_back(FTM_CONN{});
    m->connections.back().pipe = pipe->handle;
    setText(m->connections.back().info, "n/a");
    connectionsChanged(m);
    return &m->connections.back();
}

void copyName(uint8_t *to, uint32_t size, const uint8_t *from) { FTM_PSTR_SET(to, size, from); }

// What this station is and where its files lie are told only to a pipe
// that proved a user; another hears the reply without them (the agent
// info without a machine or drop folder, every path illegal), and the
// log says so.
bool provedFor(CLS_PIPE *pipe, const char *what)
{
    // The proof belongs to the pipe, not to the address, so a peer passed by _FTM_PEER_ALLOWED may
    // still fail here.
    if (KELDACM_PIPE_PROVED(pipe->handle)) return true;
    CP_CORE_MESSAGEC("[FTM] Not logged on: answered without", -1, what, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    return false;
}

void answerAgentInfo(FTM_MOD *m, CLS_PIPE *pipe, const FTM_MSG_REQUEST_AGENT_INFO *q)
{
    // The sender's name and address are recorded before any check of its version or proof, so the
    // connections list shows incompatible stations too.
    FTM_CONN *c = connOf(m, pipe);
    c->kind = FTM_CONN_CONTROL;
    copyName(c->name, sizeof c->name, q->machine);
    c->ip = q->ip;
    FTM_MSG_REPLY_AGENT_INFO r;
    FTM_MSG_INIT(FTM_REPLY_AGENT_INFO, &r);
    if (provedFor(pipe, "the machine and its drop folder")) {
        uint8_t name[256] = {0};
        CLS_GET_MACHINE_NAME(name);
        FTM_PSTR_SET(r.machine, sizeof r.machine, name);
        memcpy(r.dropFolder, m->dropFolderUrl, sizeof r.dropFolder);
        // The copy has a fixed size and takes no account of the URL's length, so the last byte is
        // set to zero to end the text in any case.
        r.dropFolder[sizeof r.dropFolder - 1] = 0;
    }
    CLS_SERVER_SEND(m->server, pipe, &r, FTM_REPLY_AGENT_INFO, sizeof r);
    // A station of another protocol version still gets its reply, from which it can see the
    // difference, but it does not set off the transfers' callbacks.
    if (q->version == FTM_PROTOCOL_VERSION) _FTM_TRANSFER_CALLBACK_TRIGGER(m);
}

void answerObjectPath(FTM_MOD *m, CLS_PIPE *pipe, const FTM_MSG_REQUEST_OBJECT_PATH *q)
{
    FTM_MSG_REPLY_OBJECT_PATH r;
    FTM_MSG_INIT(FTM_REPLY_OBJECT_PATH, &r);
    // The record id goes back unchanged, so that the asker can match the answer to its transfer.
    r.recordId = q->recordId;
    if (provedFor(pipe, "the kinds of its paths")) {
        uint32_t second = 0;
        r.sourceType = _FTM_RESOLVE_OBJECT_PATH(q->source, &second);
        r.sourceSecond = second;
        r.destType = _FTM_RESOLVE_OBJECT_PATH(q->dest, &second);
        r.destSecond = second;
    }
    CLS_SERVER_SEND(m->server, pipe, &r, FTM_REPLY_OBJECT_PATH, sizeof r);
}

void answerClientInfo(FTM_MOD *m, CLS_PIPE *pipe, const FTM_MSG_CLIENT_INFO *q)
{
    FTM_CONN *c = connOf(m, pipe);
    // The same pipe may have been recorded as a control connection; this message makes it a
    // user's, with its info and instance.
    c->kind = FTM_CONN_USER;
    copyName(c->name, sizeof c->name, q->machine);
    copyName(c->info, sizeof c->info, q->info);
    c->ip = q->ip;
    c->instance = q->instance;
    FTM_MSG_REPLY_CLIENT_INFO r;
    FTM_MSG_INIT(FTM_REPLY_CLIENT_INFO, &r);
    CLS_SERVER_SEND(m->server, pipe, &r, FTM_REPLY_CLIENT_INFO, sizeof r);
    if (q->version == FTM_PROTOCOL_VERSION) _FTM_TRANSFER_CALLBACK_TRIGGER(m);
}

// The access manager's logon, which a station makes over its own pipe
// before it may ask for a transfer; served where the access manager runs.
bool logonMessage(uint32_t type)
{
    switch (type) {
    case KELDACM_MSG_APPL_REGISTER: case KELDACM_MSG_CLIENT_REGISTER: case KELDACM_MSG_CLIENT_UNREGISTER:
    case KELDACM_MSG_AUTH_START: case KELDACM_MSG_AUTH_PROOF:
        return true;
    default:
        return false;
    }
}


// The codes that travel to a server; replies and the direct forms never do.
bool serverRequest(uint32_t type)
{
    switch (type) {
    case FTM_REQUEST_AGENT_INFO: case FTM_REQUEST_OBJECT_PATH: case FTM_REQUEST_TRANSFER:
    case FTM_REQUEST_OPEN_FILE: case FTM_REQUEST_FILE_BLOCK: case FTM_CLIENT_INFO:
    case FTM_REQUEST_CLIENT_TRANSFER:
        return true;
    default:
        return false;
    }
}

// Each message passes three gates in order: a known type while the manager is running, an allowed
// peer, and then either the access manager or FTM_MSG_ACCEPT. The casts below rely on that last
// check of type and size, so a new message type must go through it as well. What fails a gate gets
// no answer, and only a peer that is not allowed is logged.
void serverData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    FTM_MOD *m = gFTM;
    if (m && pipe && !m->shuttingDown && (serverRequest(type) || logonMessage(type))) {
        if (!_FTM_PEER_ALLOWED(m, pipe->peerIP)) {
            uint8_t dotted[32];
            CLS_IP2IPS(pipe->peerIP, dotted);
            CP_CORE_ERRORC("[FTM] Message from a peer that is not allowed", -1, pstr(dotted).c_str());
        } else if (logonMessage(type)) {
            // A nonzero result means that the access manager took the data and freed it, so the
            // pointer is cleared to keep the end of this function from freeing it again. When it
            // did not take the message, a logon's start still gets its refusal; the other logon
            // messages are dropped.
            if (KELDACM_CLS_SRV_DATA(m->server, type, data, size, pipe)) data = nullptr;   // freed there
            else if (type == KELDACM_MSG_AUTH_START) _FTM_REFUSE_LOGON(m->server, pipe);
        } else if (FTM_MSG_ACCEPT(type, data, size)) {
            if (type == FTM_REQUEST_AGENT_INFO)
                answerAgentInfo(m, pipe, static_cast<const FTM_MSG_REQUEST_AGENT_INFO *>(data));
            else if (type == FTM_REQUEST_OBJECT_PATH)
                answerObjectPath(m, pipe, static_cast<const FTM_MSG_REQUEST_OBJECT_PATH *>(data));
            else if (type == FTM_CLIENT_INFO)
                answerClientInfo(m, pipe, static_cast<const FTM_MSG_CLIENT_INFO *>(data));
            else if (type == FTM_REQUEST_OPEN_FILE || type == FTM_REQUEST_FILE_BLOCK)
                _FTM_SERVER_FILE_DATA(m, type, data, size, pipe, 0);
            else   // FTM_REQUEST_TRANSFER, FTM_REQUEST_CLIENT_TRANSFER
                _FTM_TRANSFER_REQUESTED(m, pipe, type, static_cast<const FTM_MSG_REQUEST_TRANSFER *>(data));
        }
    }
    // The data is this function's to free on every path, so the answering functions only borrow it
    // and must copy what they keep.
    MEM_DISPOSE_PTR(&data);
}

// shuttingDown is not tested here: FTM_KILL ends the server while gFTM is still set, and pipes
// closed by that are cleaned up in the same way.
void serverStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t)
{
    FTM_MOD *m = gFTM;
    if (!m || !pipe) return;
    if (code == CLS_PIPE_S_OPENED || code == CLS_PIPE_S_REOPENED) {
        connOf(m, pipe);
    } else if (code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_LOST) {
        const uint32_t handle = pipe->handle;
        // The connection's file state is released through its record, so this comes before the
        // record is erased. The handle was copied because the records know a pipe by handle, not
        // by pointer.
        _FTM_SERVER_CONNECTION_FILE_DISPOSE(m, _FTM_CONN_FIND(m, handle));
        KELDACM_CLS_SRV_STATUS(pipe, KELD_PIPE_CLOSED);   // its logon goes with it
        std::erase_if(m->connections, [&](const FTM_CONN &c) { return c.pipe == handle; });
        connectionsChanged(m);
    }
}

}   // namespace

/* ---- agents --------------------------------------------------------------------------------- */

namespace {

// Declared ahead because the two functions call each other: the delay runs agentRetry, which may
// schedule another delay.
int32_t agentRetry(int32_t result, uintptr_t refcon);

void scheduleRetry(FTM_AGENT *a)
{
    CPD wait{};
    wait.seconds = uint8_t(FTM_AGENT_RETRY_SECONDS);
    a->status = FTM_AGENT_WAITING;
    // The agent's pointer travels with the delay, so the agent must outlive it; agentFree aborts
    // the delay first. If no delay can be made the agent is marked failed, since nothing would
    // wake it, and no longer counts as connecting.
    if (!CP_ASYNC_NEW_DELAY(&a->retryDelay, 0, &wait, agentRetry, reinterpret_cast<uintptr_t>(a))) {
        a->retryDelay = nullptr;
        a->status = FTM_AGENT_FAILED;
    }
}

int32_t agentRetry(int32_t result, uintptr_t refcon)
{
    auto *a = reinterpret_cast<FTM_AGENT *>(refcon);
    // The delay is over, so the pointer is cleared before anything else; otherwise agentFree would
    // abort a delay that has already run.
    a->retryDelay = nullptr;
    if (result != 0) return 0;   // aborted: the agent goes
    a->status = FTM_AGENT_CONNECTING;
    // A retry that cannot start is tried again later without counting.
    if (!a->client || !CLS_CLIENT_OPEN_ASYNC(a->client, &a->address)) scheduleRetry(a);
    agentsChanged(a->module);
    return 0;
}

void agentStatus(CLS_PIPE *, uint16_t code, uintptr_t user)
{
    auto *a = reinterpret_cast<FTM_AGENT *>(user);
    FTM_MOD *m = a->module;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED:
        // Every new pipe logs on again before the handshake.
        a->status = FTM_AGENT_HANDSHAKE;
        // When a logon has begun, the agent info is asked for by agentData once the logon has
        // ended. Without one it is asked for here, or the agent would stay at the handshake.
        if (!_FTM_LOGON_BEGIN(&a->logon, a->client)) _FTM_AGENT_REQUEST_AGENT_INFO(a);
        break;
    case CLS_PIPE_S_LOST:
        a->status = FTM_AGENT_SUSPENDED;
        break;
    case CLS_PIPE_S_CLOSED:
        // _FTM_AGENT_IDLE_ALL closes the client of an incompatible agent. Keeping the status
        // leaves the reason to be seen, where "Connection closed" would hide it.
        if (a->status != FTM_AGENT_INCOMPATIBLE) a->status = FTM_AGENT_CLOSED;
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        // _FTM_AGENT_NEW makes the first attempt and each retry uses up one of FTM_AGENT_RETRIES,
        // so the message counts one more than that constant. With 2 retries it would say 3
        // attempts.
        if (a->retriesLeft) {
            a->retriesLeft--;
            scheduleRetry(a);
        } else {
            a->status = FTM_AGENT_FAILED;
            char line[96];
            snprintf(line, sizeof line, "%s: %u attempts", pstr(a->name).c_str(), FTM_AGENT_RETRIES + 1);
            CP_CORE_MESSAGEC("[FTM] Agent cannot be reached", 0, line, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
            // A failed agent no longer counts as connecting, so _FTM_IS_STABLE may change with it;
            // the transfers are triggered to look again.
            triggerTransfers(m);
        }
        break;
    default:
        // Other codes change no status, so the UI is not told.
        return;
    }
    agentsChanged(m);
}

void agentInfoReply(FTM_AGENT *a, const FTM_MSG_REPLY_AGENT_INFO *r)
{
    FTM_MOD *m = a->module;
    if (r->version == FTM_PROTOCOL_VERSION) {
        a->status = FTM_AGENT_READY;
        // The drop folder is taken only from a station of the same version. It may be empty, as a
        // station leaves it out for a pipe without a proven user.
        memcpy(a->dropFolder, r->dropFolder, sizeof a->dropFolder);
    } else {
        a->status = FTM_AGENT_INCOMPATIBLE;
        char line[96];
        snprintf(line, sizeof line, "%s: version %u", pstr(r->machine).c_str(), r->version);
        CP_CORE_MESSAGEC("[FTM] Incompatible versions!", 0, line, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    }
    // An empty machine name means that the other station withheld it, and the agent then keeps the
    // name it has.
    if (r->machine[0]) FTM_PSTR_SET(a->name, sizeof a->name, r->machine);
    _FTM_DB_AGENT_UPDATE(m, a->id, a->name);
    agentsChanged(m);
    // Triggered for an incompatible agent too: it has stopped connecting, and transfers need not
    // wait for it any more.
    triggerTransfers(m);
}

void agentData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    auto *a = reinterpret_cast<FTM_AGENT *>(user);
    const bool mine = type == FTM_REPLY_AGENT_INFO || type == FTM_REPLY_OBJECT_PATH || type == FTM_REPLY_TRANSFER ||
                      type == FTM_TRANSFER_DONE;
    bool ended = false;
    // Logon messages are tried first, because they are not among the types in mine. Whether the
    // logon was taken or refused, its end leads to the agent info request.
    if (a && _FTM_LOGON_DATA(&a->logon, a->client, type, data, size, &ended)) {
        if (ended && !a->module->shuttingDown) _FTM_AGENT_REQUEST_AGENT_INFO(a);
    } else if (a && mine && !a->module->shuttingDown && FTM_MSG_ACCEPT(type, data, size)) {
        if (type == FTM_REPLY_AGENT_INFO)
            agentInfoReply(a, static_cast<const FTM_MSG_REPLY_AGENT_INFO *>(data));
        else if (gFTM_AGENT_REPLY)
            gFTM_AGENT_REPLY(a, type, data);
    }
    // Freed here on all paths, so the reply procedure gets the data only for the length of its
    // call.
    MEM_DISPOSE_PTR(&data);
}

void agentFree(FTM_AGENT *a)
{
    // The delay and the client both hold the agent's pointer for their callbacks. They go before
    // the agent is deleted, or a late callback would use freed memory.
    if (a->retryDelay) CP_ASYNC_ABORT(a->retryDelay, 0);
    a->retryDelay = nullptr;
    if (a->client) CLS_CLIENT_KILL(a->client);
    a->client = nullptr;
    delete a;
}

}   // namespace

FTM_AGENT *_FTM_AGENT_NEW(FTM_MOD *m, uint32_t id, const uint8_t *name, const CLS_ADR *address)
{
    if (!m || !address) return nullptr;
    auto *a = new (std::nothrow) FTM_AGENT{};
    if (!a) return nullptr;
    // The agent is in the list before its connection opens, so it counts as connecting from the
    // start. An agent whose connection cannot be started stays there as failed and is still
    // returned; null means no module, no address or no memory.
    m->agents.push_back(a);
    a->module = m;
    a->id = id;
    FTM_PSTR_SET(a->name, sizeof a->name, name);
    a->address = *address;
    a->status = FTM_AGENT_CONNECTING;
    a->retriesLeft = FTM_AGENT_RETRIES;
    // The client's callbacks get the agent's address as their user value. The list holds pointers
    // for this reason too: it may grow without moving an agent.
    a->client = CLS_CLIENT_INIT(agentData, nullptr, agentStatus, reinterpret_cast<uintptr_t>(a));
    if (a->client) a->client->reconnect = 1;
    if (!a->client || !CLS_CLIENT_OPEN_ASYNC(a->client, &a->address)) {
        a->status = FTM_AGENT_FAILED;
        CP_CORE_ERRORC("[FTM] Cannot open a connection to an agent", -1, pstr(a->name).c_str());
    }
    agentsChanged(m);
    return a;
}

FTM_AGENT *_FTM_AGENT_FIND_BY_ID(FTM_MOD *m, uint32_t id)
{
    if (!m) return nullptr;
    for (FTM_AGENT *a : m->agents)
        if (a->id == id) return a;
    return nullptr;
}

void _FTM_AGENT_DISPOSE(FTM_MOD *m, uint32_t id)
{
    FTM_AGENT *a = _FTM_AGENT_FIND_BY_ID(m, id);
    if (!a) return;
    // Taken off the list first, so that a search made while the client is being killed no longer
    // finds it. The transfers are triggered at the end, when the agent is really gone.
    std::erase(m->agents, a);
    agentFree(a);
    agentsChanged(m);
    triggerTransfers(m);
}

void _FTM_AGENT_KILL_ALL(FTM_MOD *m)
{
    if (!m) return;
    while (!m->agents.empty()) _FTM_AGENT_DISPOSE(m, m->agents.front()->id);
}

void _FTM_AGENT_IDLE_ALL(FTM_MOD *m)
{
    if (!m) return;
    // By index: a handler called from an idle may add or remove agents.
    for (size_t i = 0; i < m->agents.size(); i++) {
        // When an agent is removed during the loop the later ones move down, and one of them may
        // be passed over until the next idle.
        FTM_AGENT *a = m->agents[i];
        if (!a->client) continue;
        if (a->status == FTM_AGENT_INCOMPATIBLE) {
            // agentInfoReply runs inside a call from this client and therefore only sets the
            // status; the client is killed here, outside that call. The agent lets go of the
            // pointer before the close, so nothing reached from there can use the client through
            // the agent.
            CLS_CLIENT *c = a->client;
            a->client = nullptr;
            CLS_CLIENT_CLOSE(c);
            CLS_CLIENT_KILL(c);
            agentsChanged(m);
        } else {
            CLS_CLIENT_IDLE(a->client);
        }
    }
}

uint32_t _FTM_AGENT_COUNT_CONNECTING_AGENTS(const FTM_MOD *m)
{
    if (!m) return 0;
    return uint32_t(std::count_if(m->agents.begin(), m->agents.end(), [](const FTM_AGENT *a) {
        // A suspended agent counts as connecting, because its pipe was lost and may open again;
        // closed, failed, incompatible and ready ones do not.
        return a->status == FTM_AGENT_WAITING || a->status == FTM_AGENT_CONNECTING ||
               a->status == FTM_AGENT_HANDSHAKE || a->status == FTM_AGENT_SUSPENDED;
    }));
}

int32_t _FTM_AGENT_REQUEST_AGENT_INFO(FTM_AGENT *a)
{
    if (!a || !a->client) return 0;
    FTM_MSG_REQUEST_AGENT_INFO q;
    FTM_MSG_INIT(FTM_REQUEST_AGENT_INFO, &q);
    uint8_t name[256] = {0};
    CLS_GET_MACHINE_NAME(name);
    FTM_PSTR_SET(q.machine, sizeof q.machine, name);
    // The address is what this station takes for its own; the other side stores it with the
    // connection's record.
    q.ip = CLS_GET_LOCAL_IPADR(nullptr, nullptr);
    return CLS_CLIENT_SEND(a->client, &q, FTM_REQUEST_AGENT_INFO, sizeof q);
}

uint32_t _FTM_AGENT_REQUEST_OBJECT_PATH(FTM_MOD *m, uint32_t recordId, const char *source, const char *dest,
                                        uint32_t flags)
{
    if (!m) return 0;
    FTM_MSG_REQUEST_OBJECT_PATH q;
    FTM_MSG_INIT(FTM_REQUEST_OBJECT_PATH, &q);
    q.recordId = recordId;
    q.flags = flags;
    // At most size minus one characters are copied, so a URL that fills the field depends on
    // FTM_MSG_INIT for the zero in its last byte.
    if (source) strncpy(q.source, source, sizeof q.source - 1);
    if (dest) strncpy(q.dest, dest, sizeof q.dest - 1);
    uint32_t sent = 0;
    // Every ready agent is asked the same question. The result counts the messages that went out,
    // and so the replies that can be expected; 0 means that nobody will answer.
    for (FTM_AGENT *a : m->agents)
        if (a->status == FTM_AGENT_READY && a->client && CLS_CLIENT_SEND(a->client, &q, FTM_REQUEST_OBJECT_PATH, sizeof q))
            sent++;
    return sent;
}

int32_t _FTM_AGENT_REQUEST_TRANSFER(FTM_MOD *m, FTM_AGENT *a, uint32_t recordId, const char *source,
                                    const char *dest, uint32_t priority, uint32_t flags,
                                    const FTM_AGENT_ADR *destAgent)
{
    // Only the client is tested, not the agent's status, so the caller chooses an agent that is
    // ready. A null destAgent leaves that field as FTM_MSG_INIT made it.
    if (!m || !a || !a->client) return 0;
    FTM_MSG_REQUEST_TRANSFER q;
    FTM_MSG_INIT(FTM_REQUEST_TRANSFER, &q);
    q.recordId = recordId;
    q.ip = CLS_GET_LOCAL_IPADR(nullptr, nullptr);
    q.flags = flags;
    q.priority = priority;
    if (source) strncpy(q.source, source, sizeof q.source - 1);
    if (dest) strncpy(q.dest, dest, sizeof q.dest - 1);
    if (destAgent) q.destAgent = *destAgent;
    return CLS_CLIENT_SEND(a->client, &q, FTM_REQUEST_TRANSFER, sizeof q);
}

/* ---- start and end ---------------------------------------------------------------------------- */

namespace {

int32_t intervalHook(int32_t result, uintptr_t)
{
    FTM_MOD *m = gFTM;
    // A result other than 0 comes from an abort and not from the timer, so nothing is removed
    // then. The preferences are read at every run, and a change to them works from the next minute
    // on without a restart.
    if (result != 0 || !m || m->shuttingDown) return 0;
    if (m->prefs.autoRemove) _FTM_DB_TRANSFER_REMOVE_FINISHED(m, m->prefs.hours);
    return 0;
}

bool startServer(FTM_MOD *m)
{
    // The server is started from a copy, so the preferences keep what was loaded or set.
    CLS_SERVER_SETTINGS set = m->prefs.server;
    CLS_SET_LISTEN_ALL(gKELD_APPL_OPTIONS.listenAll);
    m->server = CLS_SERVER_INIT(&set, serverData, nullptr, serverStatus, nullptr, 0);
    if (!m->server) return false;
    // Where the logon is checked, a pipe that does not make it in time goes
    // as it does from the access manager's server.
    if (gKELDACM_ENG) CLS_SERVER_SET_GUARD(m->server, &KELDACM_SERVER_GUARD);
    if (!(set.transports & CLS_SERVER_T_TCPIP)) return true;
    // The listener binds at once or not at all: a port that is taken is a
    // failed start, not a server that nobody reaches.
    CLS_EARS_IDLE(&m->server->ears);
    for (CLS_EAR *e = m->server->ears; e; e = reinterpret_cast<CLS_EAR *>(e->links.next))
        if (e->kind == CLS_PIPE_KIND_TCPIP && e->port) return true;
    char port[16];
    snprintf(port, sizeof port, "%d", set.tcpPort);
    CP_CORE_ERRORC("[FTM] The server cannot listen on its TCP port", -1, port);
    return false;
}

bool fail(const char *what, const char *info)
{
    // Always false, so that a step can report its failure and leave in one statement.
    CP_CORE_ERRORC(what, -1, info);
    return false;
}

bool startSteps(FTM_MOD *m)
{
    // The order counts: the server's transports and port come from the preferences, and
    // answerAgentInfo sends the drop folder's URL as soon as a peer asks. A step that fails undoes
    // nothing itself; FTM_INIT calls FTM_KILL for whatever was made.
    if (!FTM_PREFS_LOAD()) return fail("[FTM] Cannot read the settings", "FTM Settings");
    uint8_t name[64];
    setText(name, gcFTM_DROP_FOLDER);
    if (!homeFolder(&m->home) || !FT_GET_DIR_ID(&m->home, name, &m->dropFolder, 1))
        return fail("[FTM] Cannot make the drop folder", gcFTM_DROP_FOLDER);
    // A drop folder without a URL does not stop the start; the URL is then empty, and that is what
    // the other stations are told.
    if (!CP_FS_OBJ_OBJURL_FROM_FSPEC(&m->dropFolder, m->dropFolderUrl, 0)) m->dropFolderUrl[0] = 0;
    _FTM_FILE_ROOTS_LOAD(m);
    // The window is made early but shown last, after every other step has worked, so a failed
    // start never shows it. A program without window handlers skips both.
    if (gFTM_UI_HANDLERS.windowNew && !gFTM_UI_HANDLERS.windowNew(m)) return fail("[FTM] Cannot make the window", kLocation);
    m->blockPool = MEM_POOL_NEW(FTM_BLOCK_SIZE, FTM_BLOCK_POOL_KEEP, 0);
    if (!m->blockPool) return fail("[FTM] Cannot make the block pool", kLocation);
    if (!startServer(m)) return false;
    if (!_FTM_DB_INIT(m)) return fail("[FTM] Cannot open the database", kLocation);
    if (!_FTM_HANDLERS_INIT(m)) return fail("[FTM] Cannot register the default handler", kLocation);
    CPD minute{};
    minute.minutes = 1;
    if (!CP_ASYNC_NEW_INTERVAL(&m->interval, 0, &minute, intervalHook, 0))
        return fail("[FTM] Cannot start the interval timer", kLocation);
    if (gFTM_UI_HANDLERS.windowShow) gFTM_UI_HANDLERS.windowShow(m);
    return true;
}

}   // namespace

int32_t FTM_INIT(uint32_t, FTM_COMPLETION callback, uint32_t refcon)
{
    // A second call while the manager runs is a success and changes nothing; its callback and
    // refcon are not taken.
    if (gFTM) return 1;
    // The braces set the record to zero. FTM_KILL depends on that after a failed start, when it
    // must tell the parts that were made from those that were not.
    auto *m = new (std::nothrow) FTM_MOD{};
    if (!m) {
        CP_CORE_ERRORC("Out of memory for the file transfer manager", -108, kLocation);
        return 0;
    }
    // Set before the steps run, because FTM_PREFS_LOAD and the server's callbacks find the module
    // through gFTM.
    gFTM = m;
    m->callback = callback;
    m->callbackRefcon = refcon;
    m->idCounter = 1;
    if (!startSteps(m)) {
        FTM_KILL();
        return 0;
    }
    CP_CORE_ERRORC("Running File Transfer Manager engine", 0, gcFTM_VERSION);
    return 1;
}

void FTM_KILL(void)
{
    FTM_MOD *m = gFTM;
    if (!m) return;
    // Set before anything is taken down: while the parts below end, serverData and agentData then
    // drop messages, the interval does no work and no new agent info is requested.
    m->shuttingDown = 1;
    // The timers go first, so that none fires into parts that are already gone.
    if (m->interval) CP_ASYNC_ABORT(m->interval, 0);
    m->interval = nullptr;
    _FTM_DB_TRANSFER_REMOVE_FINISHED_DISPOSE(m);
    if (m->triggerDelay) CP_ASYNC_ABORT(m->triggerDelay, 0);
    m->triggerDelay = nullptr;
    _FTM_HANDLERS_KILL(m);
    // Disposing of an agent triggers the transfers and tells the UI, so the agents go while the
    // database and the window are still there.
    _FTM_AGENT_KILL_ALL(m);
    _FTM_DB_KILL(m);
    _FTM_FILE_TRANSFER_KILL_ALL(m);
    // The connections' file state is released before the server and its pipes, and before the
    // block pool is disposed of.
    for (FTM_CONN &c : m->connections) _FTM_SERVER_CONNECTION_FILE_DISPOSE(m, &c);
    if (m->server) CLS_SERVER_KILL(m->server);
    m->server = nullptr;
    m->connections.clear();
    MEM_POOL_DISPOSE(&m->blockPool);
    if (gFTM_UI_HANDLERS.windowKill) gFTM_UI_HANDLERS.windowKill(m);
    // Cleared only now, because callbacks that come while the server is killed still look the
    // module up here. Afterwards FTM_INIT can start anew.
    gFTM = nullptr;
    delete m;
}

void FTM_IDLE(void)
{
    FTM_MOD *m = gFTM;
    if (!m) return;
    // Sockets are served before the file transfers, so messages that arrive in this round are seen
    // by the transfers in the same round.
    if (m->server) CLS_SERVER_IDLE(m->server);
    _FTM_AGENT_IDLE_ALL(m);
    _FTM_FILE_TRANSFER_IDLE_ALL(m);
}

// Static, so all its pointers start as null. Each is tested before its call, and the manager runs
// without any user interface.
FTM_UI_HANDLERS gFTM_UI_HANDLERS;

void _FTM_UI_TRANSFERS_CHANGED(FTM_MOD *m)
{
    if (gFTM_UI_HANDLERS.transfersChanged) gFTM_UI_HANDLERS.transfersChanged(m);
}

void _FTM_UI_AGENTS_CHANGED(FTM_MOD *m)
{
    if (gFTM_UI_HANDLERS.agentsChanged) gFTM_UI_HANDLERS.agentsChanged(m);
}

void _FTM_UI_CONNECTIONS_CHANGED(FTM_MOD *m)
{
    if (gFTM_UI_HANDLERS.connectionsChanged) gFTM_UI_HANDLERS.connectionsChanged(m);
}

void FTM_REGISTER(void)
{
    _FTM_TRANSFER_REGISTER();
    _FTM_HANDLERS_REGISTER();
    KELD_FTM_REGISTER();   // the application starts the manager through the glue
}
