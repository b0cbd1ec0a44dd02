/*
 * snmp.cpp -- the SNMP manager over net-snmp's single-session calls.
 *
 * The library is used without its configuration files and MIB modules
 * (object identifiers are numeric, parsed here). Its own time-outs are
 * left long (they only free requests we gave up on); the manager's
 * deadline runs on the tick clock, so a simulated clock drives it.
 */
#include "devices/snmp.h"

// net-snmp's headers first, in the order the library asks.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"

// Sends integer GET and SET requests to one SNMP agent and hands the outcome to a callback,
// without waiting for the network. A manager copies the caller's list, sends it and keeps the
// library's request id together with a tick deadline. SNMP_MGR_IDLE has to be called again and
// again: it reads waiting datagrams, which reach received(), and it resends or gives up once the
// deadline has passed. Both paths end in finish(), which marks the manager idle before calling
// back. The id joins the two halves: 0 means idle, and a reply with another id is dropped.
struct SNMP_VAR {
    std::vector<oid> name;
    int32_t type = SNMP_TYPE_NONE;
    int32_t value = 0;
    uint8_t answered = 0;
};

struct SNMP_VARLIST {
    // Held by value, so copying a list into request or answer leaves the caller free to dispose of
    // its own.
    std::vector<SNMP_VAR> vars;
};

struct SNMP_MGR {
    void *session = nullptr;
    SNMP_MGR_CALLBACK callback = nullptr;
    uintptr_t refcon = 0;
    int reqid = 0;            // the request in flight, 0 none
    int32_t op = 0;
    // Sends still allowed after the first one; request() refills it.
    uint32_t retriesLeft = 0;
    uint32_t deadline = 0;
    SNMP_VARLIST request;     // what is in flight
    SNMP_VARLIST answer;      // what the callback reads
    // Network byte order, whereas port below is in host order and goes through htons when used.
    in_addr_t peer = 0;
    uint16_t port = 0;
};

namespace {
constexpr const char *kLocation = "SNMP";
// 30 s, well beyond the manager's own limit of two sends of 2 s each, so the library does not
// expire a request that is still wanted here.
constexpr long kLibraryTimeoutUs = 30L * 1000 * 1000;

bool sLibraryReady;

// The library's own lines (warnings and worse) go to the core's queue,
// never to the terminal; none of them carries the community word.
int libraryLine(int, int, void *serverarg, void *)
{
    const auto *m = static_cast<const snmp_log_message *>(serverarg);
    // Syslog priorities grow as they get less serious, so a larger number than LOG_WARNING is a
    // notice or debug line and is dropped.
    if (!m || !m->msg || m->priority > LOG_WARNING) return 1;
    std::string line(m->msg);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    CP_CORE_MESSAGEC("[SNMP] The SNMP library says", m->priority, line.substr(0, 200).c_str(), "SNMP", 0,
                     CP_MSG_LEVEL_ERROR);
    return 1;
}

void libraryInit()
{
    if (sLibraryReady) return;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, libraryLine, nullptr);
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    // These switches are process-wide and are set before SNMP_MGR_NEW opens its first session.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    sLibraryReady = true;
}

// Turns ".1.3.6" into {1, 3, 6}; the leading dot is optional. "1..3", "1.3." and "1" are refused.
// On failure the output may hold the arcs read so far, so it must not be used.
bool parseOid(const char *text, std::vector<oid> *out)
{
    out->clear();
    if (!text) return false;
    const char *p = text;
    if (*p == '.') p++;
    while (*p) {
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + uint64_t(*p - '0');
            // Tested after each digit, so the 64-bit sum cannot overflow however long the number
            // is.
            if (v > 0xFFFFFFFFu) return false;
            p++;
        }
        out->push_back(oid(v));
        if (out->size() > MAX_OID_LEN) return false;
        if (*p == '.') {
            p++;
            if (!*p) return false;
        } else if (*p) {
            return false;
        }
    }
    // BER packs the first two arcs into one, so an identifier needs at least two; this also
    // refuses an empty text.
    return out->size() >= 2;
}

void report(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
}

bool send(SNMP_MGR *m);

void finish(SNMP_MGR *m, int32_t result)
{
    // The operation is copied and the state cleared before the call, so a callback may start its
    // next request and the new id is not wiped afterwards. That request leaves the answer list
    // alone until its own reply or time-out.
    const int32_t op = m->op;
    m->reqid = 0;
    m->op = 0;
    if (m->callback) m->callback(m, op, result, &m->answer, m->refcon);
}

// The library's callback: only the answer to the request in flight counts.
int received(int operation, netsnmp_session *, int reqid, netsnmp_pdu *pdu, void *magic)
{
    auto *m = static_cast<SNMP_MGR *>(magic);
    // A retry goes out under a new id, so a late reply to the first send is dropped here, as are
    // the library's own time-out notices. Returning 1 tells the library that it is finished with
    // the request.
    if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !pdu || reqid != m->reqid || !m->reqid) return 1;
    if (pdu->command != SNMP_MSG_RESPONSE) return 1;
    // The copy supplies the names to compare with; with the types set to NONE, SNMP_VARLIST_GETVAL
    // refuses the requested values until real ones replace them.
    m->answer = m->request;
    for (SNMP_VAR &v : m->answer.vars) v.type = SNMP_TYPE_NONE;
    if (pdu->errstat != SNMP_ERR_NOERROR) {
        finish(m, SNMP_R_REFUSED);
        return 1;
    }
    int32_t result = SNMP_R_OK;
    netsnmp_variable_list *v = pdu->variables;
    // Reply and request are walked in step, so the agent must keep the order asked for. If the
    // second of three variables does not match, the first stays readable, the other two stay NONE
    // and the result is BAD_REPLY.
    for (SNMP_VAR &want : m->answer.vars) {
        if (!v || v->name_length != want.name.size() ||
            memcmp(v->name, want.name.data(), want.name.size() * sizeof(oid)) != 0 || v->type != ASN_INTEGER ||
            !v->val.integer) {
            result = SNMP_R_BAD_REPLY;
            break;
        }
        want.value = int32_t(*v->val.integer);
        want.type = SNMP_TYPE_INTEGER;
        want.answered = 1;
        v = v->next_variable;
    }
    finish(m, result);
    return 1;
}

bool send(SNMP_MGR *m)
{
    netsnmp_pdu *pdu = snmp_pdu_create(m->op == SNMP_OP_SET ? SNMP_MSG_SET : SNMP_MSG_GET);
    if (!pdu) return false;
    for (const SNMP_VAR &v : m->request.vars) {
        if (m->op == SNMP_OP_SET) {
            // The library expects an ASN_INTEGER as a long, so the 32-bit value is widened first.
            const long value = v.value;
            snmp_pdu_add_variable(pdu, v.name.data(), v.name.size(), ASN_INTEGER, &value, sizeof value);
        } else {
            snmp_add_null_var(pdu, v.name.data(), v.name.size());
        }
    }
    const int id = snmp_sess_async_send(m->session, pdu, received, m);
    // An id of 0 means the library did not take the message, so it is freed here; after a
    // successful send it belongs to the library.
    if (!id) {
        snmp_free_pdu(pdu);
        report("[SNMP] A request could not be sent", m->op);
        return false;
    }
    m->reqid = id;
    // The deadline starts anew with each send: with one retry an unanswered request ends after
    // about 4 s.
    m->deadline = TIMEOUT_MARK(0, SNMP_TIMEOUT_SECONDS);
    return true;
}

int32_t request(SNMP_MGR *m, const SNMP_VARLIST *list, int32_t op)
{
    if (!m || !m->session || !list || list->vars.empty()) return 0;
    // A SET is refused as a whole when one variable has no integer, before the request in flight
    // is disturbed.
    if (op == SNMP_OP_SET)
        for (const SNMP_VAR &v : list->vars)
            if (v.type != SNMP_TYPE_INTEGER) return 0;
    // Kept as a copy because a retry builds its message from it, perhaps after the caller's list
    // is gone.
    m->request = *list;
    m->op = op;
    m->retriesLeft = SNMP_RETRIES;
    // From here a reply to an older request no longer matches, even if the send below fails.
    m->reqid = 0;
    if (send(m)) return 1;
    m->op = 0;
    return 0;
}

// The agent's address: a dotted host, or the first address it resolved.
bool peerOf(const CLS_ADR *a, in_addr_t *ip)
{
    const std::string host = STR_TEXT(a->host);
    in_addr in{};
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), &in) == 1) {
        *ip = in.s_addr;
        return true;
    }
    // The resolved address is in host order, unlike the result of inet_pton.
    if (a->resolved && a->ip[0]) {
        *ip = htonl(a->ip[0]);
        return true;
    }
    return false;
}
}  // namespace

SNMP_MGR *SNMP_MGR_NEW(const CLS_ADR *address, const uint8_t *community, SNMP_MGR_CALLBACK callback, uintptr_t refcon)
{
    if (!address || !community || !community[0]) return nullptr;
    in_addr_t ip = 0;
    if (!peerOf(address, &ip)) {
        report("[SNMP] The agent's address is not a numeric IPv4 address", 0);
        return nullptr;
    }
    libraryInit();
    auto *m = new (std::nothrow) SNMP_MGR;
    if (!m) return nullptr;
    m->callback = callback;
    m->refcon = refcon;
    m->peer = ip;
    m->port = address->port > 0 ? uint16_t(address->port) : SNMP_DEFAULT_PORT;
    char ipText[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = ip;
    inet_ntop(AF_INET, &in, ipText, sizeof ipText);
    std::string peer = "udp:" + std::string(ipText) + ":" + std::to_string(m->port);
    // The community is a counted string: the bytes 3, 'a', 'b', 'c' give "abc".
    std::string word(reinterpret_cast<const char *>(community + 1), community[0]);
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.peername = peer.data();
    s.community = reinterpret_cast<u_char *>(word.data());
    s.community_len = word.size();
    // Resending is left to SNMP_MGR_IDLE, which gives each try its own id and deadline.
    s.retries = 0;
    s.timeout = kLibraryTimeoutUs;
    // The library copies the session's strings, so the local peer name and community need not
    // outlive this call.
    m->session = snmp_sess_open(&s);
    std::fill(word.begin(), word.end(), '\0');
    if (!m->session) {
        report("[SNMP] No session for the agent", 0);
        delete m;
        return nullptr;
    }
    // Answers only from the agent: the kernel drops every other datagram.
    netsnmp_transport *tr = snmp_sess_transport(m->session);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(m->port);
    if (!tr || tr->sock < 0 || connect(tr->sock, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        report("[SNMP] The session's socket could not be tied to the agent", 0);
        snmp_sess_close(m->session);
        delete m;
        return nullptr;
    }
    return m;
}

void SNMP_MGR_DISPOSE(SNMP_MGR **mgr)
{
    if (!mgr || !*mgr) return;
    SNMP_MGR *m = *mgr;
    m->reqid = 0;   // closing calls back for what is pending: ignored
    m->callback = nullptr;
    // The session closes before the record is deleted, because pending requests carry the record
    // as their callback argument.
    if (m->session) snmp_sess_close(m->session);
    delete m;
    *mgr = nullptr;
}

int32_t SNMP_MGR_GET(SNMP_MGR *mgr, const SNMP_VARLIST *list) { return request(mgr, list, SNMP_OP_GET); }
int32_t SNMP_MGR_SET(SNMP_MGR *mgr, const SNMP_VARLIST *list) { return request(mgr, list, SNMP_OP_SET); }
int32_t SNMP_MGR_BUSY(const SNMP_MGR *mgr) { return mgr && mgr->reqid ? 1 : 0; }
int32_t SNMP_MGR_REQUEST_ID(const SNMP_MGR *mgr) { return mgr ? mgr->reqid : 0; }

void SNMP_MGR_IDLE(SNMP_MGR *m)
{
    if (!m || !m->session) return;
    netsnmp_transport *tr = snmp_sess_transport(m->session);
    if (tr && tr->sock >= 0) {
        // At most eight datagrams per call, so a busy socket cannot hold up the main thread.
        for (int i = 0; i < 8; i++) {
            pollfd p{tr->sock, POLLIN, 0};
            // A poll with no wait comes before each read, so the read finds a datagram ready.
            if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(tr->sock, &set);
            snmp_sess_read(m->session, &set);
        }
    }
    snmp_sess_timeout(m->session);   // frees what the library holds past its long time-out
    // Checked after reading, so an answer already waiting in the socket wins over an expired
    // deadline.
    if (!m->reqid || !TIMEOUT_IS_EXPIRED(m->deadline)) return;
    // A retry that cannot be sent is used up as well, and the request then ends as a time-out.
    if (m->retriesLeft) {
        m->retriesLeft--;
        if (send(m)) return;
    }
    m->answer = m->request;
    for (SNMP_VAR &v : m->answer.vars) v.type = SNMP_TYPE_NONE;   // nothing was read
    finish(m, SNMP_R_TIMEOUT);
}

uint16_t SNMP_MGR_LOCAL_PORT(const SNMP_MGR *m)
{
    if (!m || !m->session) return 0;
    netsnmp_transport *tr = snmp_sess_transport(m->session);
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    if (!tr || getsockname(tr->sock, reinterpret_cast<sockaddr *>(&sa), &n) != 0) return 0;
    return ntohs(sa.sin_port);
}

SNMP_VAR *SNMP_VAR_NEW(const char *oidText, int32_t type, const void *value)
{
    auto *v = new (std::nothrow) SNMP_VAR;
    if (!v) return nullptr;
    if (!parseOid(oidText, &v->name)) {
        report("[SNMP] Not an object identifier", 0);
        delete v;
        return nullptr;
    }
    // Any other type becomes NONE, which is enough for a GET; an integer given without a value
    // stays 0.
    v->type = type == SNMP_TYPE_INTEGER ? SNMP_TYPE_INTEGER : SNMP_TYPE_NONE;
    if (v->type == SNMP_TYPE_INTEGER && value) memcpy(&v->value, value, sizeof v->value);
    return v;
}

void SNMP_VAR_DISPOSE(SNMP_VAR **var)
{
    if (!var || !*var) return;
    delete *var;
    *var = nullptr;
}

SNMP_VARLIST *SNMP_VARLIST_NEW(void) { return new (std::nothrow) SNMP_VARLIST; }

int32_t SNMP_VARLIST_ADD(SNMP_VARLIST *list, SNMP_VAR **var, int32_t dispose)
{
    int32_t r = 0;
    if (list && var && *var && list->vars.size() < SNMP_VARLIST_MAX) {
        list->vars.push_back(**var);
        r = 1;
    }
    // Runs after a refusal too, so the caller's pointer is null afterwards whether or not the list
    // took the copy.
    if (dispose) SNMP_VAR_DISPOSE(var);
    return r;
}

void SNMP_VARLIST_DISPOSE(SNMP_VARLIST **list)
{
    if (!list || !*list) return;
    delete *list;
    *list = nullptr;
}

uint32_t SNMP_VARLIST_COUNT(const SNMP_VARLIST *list) { return list ? uint32_t(list->vars.size()) : 0; }

int32_t SNMP_VARLIST_GETVAL(const SNMP_VARLIST *list, uint32_t index, int32_t type, void *value)
{
    if (!list || !value || index >= list->vars.size() || type != SNMP_TYPE_INTEGER) return 0;
    const SNMP_VAR &v = list->vars[index];
    // A variable the agent did not answer is still NONE here, and the caller's value is left
    // untouched.
    if (v.type != SNMP_TYPE_INTEGER) return 0;
    memcpy(value, &v.value, sizeof v.value);
    return 1;
}
