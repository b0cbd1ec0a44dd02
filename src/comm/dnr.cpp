/*
 * dnr.cpp -- the name resolver: request queue, idle step, look-up workers
 * and the name cache.
 *
 * Short cuts that never queue: "localhost" and 127.0.0.1 (either way), a
 * forward dotted quad (its own canonical name), a cache hit. A reverse
 * request needs a dotted quad.
 *
 * Divisions: look-ups (worker threads), the cache, starting a request, the
 * idle step, the entry points.
 */
#include "comm/dnr.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/types.h"

// Resolves host names to addresses and addresses to names, with the network calls made on worker
// threads. The entry points call begin, which answers at once or queues a request; CLS_DNR_IDLE
// picks the first waiting request and moves it one state per call. A state that needs the network
// calls startJob, whose worker fills a Job, and the wait state after it returns early until
// pollJob has seen the answer. finish maps the result, caches it and runs the completion. Queue,
// cache, host slots and current job are shared without locks, so all but the worker belongs on the
// main thread.
CLS_DNR_REQ *gDNRQ;
CLS_DNR_REQ *gDNS_CUR;

namespace {
const uint8_t kCacheName[] = "\x0d" "DNR-Cache.dat";
const uint8_t kLocalhost[] = "\x09" "localhost";
const uint8_t kLoopbackText[] = "\x09" "127.0.0.1";
const char kUnknownName[] = "unknown.machine.name";
constexpr uint32_t kCacheTag = CP_FOURCC("CASH");
constexpr uint32_t kCacheHeader = 12;
constexpr uint32_t kLoopback = 0x7F000001;
// Longest host that fits a slot of sHosts, which has one more byte for the terminating zero.
constexpr uint32_t kHostMax = 63;
constexpr uint32_t kCanonicalMax = 65;
constexpr uint32_t kStampDay = 4;
// Must not exceed CLS_DNR_HOSTS: the exchangers are copied into sHosts without a further bound
// check.
constexpr uint32_t kMxMax = 4;

enum : int { kLookupA = 1, kLookupMX = 2, kLookupPTR = 3 };

// One look-up on a worker thread. The worker writes only here; the main
// thread reads the answer once done is set, and only for the current
// request's generation.
struct Job {
    int kind;
    uint32_t generation;
    std::string name;
    uint32_t ip;           // reverse: the address looked up
    uint32_t nsIP;
    uint16_t nsPort;
    int32_t result;
    uint32_t addr;
    std::string canonical;
    std::vector<std::pair<uint16_t, std::string>> mx;
    // Set last by the worker. The atomic store makes the plain fields written before it visible to
    // the main thread once it reads true.
    std::atomic<bool> done{false};
};

// The main thread's share of the job. The worker holds its own, so dropping this one during a
// look-up leaves the Job alive until the worker returns.
std::shared_ptr<Job> sJob;
uint32_t sGeneration;
uint32_t sNsIP;
uint16_t sNsPort;
uint8_t sResolvingSync;
char sHosts[CLS_DNR_HOSTS][kHostMax + 1];
uint16_t sHostCount;

// Characters and label lengths a host name may have.
bool wellFormed(const std::string &n)
{
    if (n.empty() || n.size() > 253) return false;
    size_t label = 0;
    for (char c : n) {
        if (c == '.') {
            if (!label) return false;
            label = 0;
            continue;
        }
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
        if (++label > 63) return false;
    }
    return true;
}

int32_t fromHerrno(int h)
{
    // A missing name and a name without records of the wanted type count as the same answer;
    // everything else, such as a temporary server failure, becomes the general error.
    return h == HOST_NOT_FOUND || h == NO_DATA ? CLS_DNR_ERR_NO_DATA : CLS_DNR_ERR_OTHER;
}

// A query to the configured name server; the answer's length or -1.
int query(const Job &j, const char *name, int type, uint8_t *answer, int size, int32_t *err)
{
    // Each query has its own resolver state, so the server override below touches neither the
    // process-wide state nor another worker.
    struct __res_state st {};
    if (res_ninit(&st) != 0) {
        *err = CLS_DNR_ERR_OTHER;
        return -1;
    }
    // Without a configured server the state keeps what res_ninit loaded from the system. Address
    // and port are held in host order and swapped here.
    if (j.nsIP) {
        st.nscount = 1;
        st.nsaddr_list[0].sin_family = AF_INET;
        st.nsaddr_list[0].sin_addr.s_addr = htonl(j.nsIP);
        st.nsaddr_list[0].sin_port = htons(j.nsPort);
        st.retry = 2;
        st.retrans = 2;
    }
    const int n = res_nquery(&st, name, ns_c_in, type, answer, size);
    // The error code lives in the state, so it is read before res_nclose.
    if (n < 0) *err = fromHerrno(st.res_h_errno);
    res_nclose(&st);
    return n;
}

// Walks the answer section: f(record) for each record of the type.
template <class F> bool eachAnswer(const uint8_t *answer, int len, int type, F f)
{
    ns_msg msg;
    if (ns_initparse(answer, len, &msg) != 0) return false;
    const int count = ns_msg_count(msg, ns_s_an);
    for (int i = 0; i < count; i++) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) return false;
        // Other types in the section are skipped, for example the CNAME records that lead to an
        // address. A record that can't be parsed ends the walk with false, but f has already run
        // for those before it.
        if (ns_rr_type(rr) == type) f(msg, rr);
    }
    return true;
}

// Fills addr and canonical with the first IPv4 address found. Both branches take addr still being
// 0 as "nothing found", which works because make_shared value-initialises the Job.
void lookupA(Job &j)
{
    if (!wellFormed(j.name)) {
        j.result = CLS_DNR_ERR_BAD_NAME;
        return;
    }
    if (j.nsIP) {
        uint8_t answer[NS_PACKETSZ * 4];
        const int n = query(j, j.name.c_str(), ns_t_a, answer, sizeof answer, &j.result);
        if (n < 0) return;
        eachAnswer(answer, n, ns_t_a, [&j](ns_msg &, ns_rr &rr) {
            // Only the first four-byte address counts. Its owner name serves as the canonical
            // name: if www is an alias of host, the address record is owned by host.
            if (j.addr || ns_rr_rdlen(rr) != 4) return;
            j.addr = CORE_GET_BE32(ns_rr_rdata(rr));
            j.canonical = ns_rr_name(rr);
        });
        j.result = j.addr ? 0 : CLS_DNR_ERR_NO_DATA;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *res = nullptr;
    const int rc = getaddrinfo(j.name.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
        j.result = rc == EAI_NONAME || rc == EAI_NODATA ? CLS_DNR_ERR_NO_DATA : CLS_DNR_ERR_OTHER;
        return;
    }
    for (addrinfo *a = res; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        j.addr = ntohl(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
        break;
    }
    // When the system gives no canonical name, the name asked for stands in, so a successful
    // look-up doesn't leave the field empty.
    j.canonical = res->ai_canonname ? res->ai_canonname : j.name;
    freeaddrinfo(res);
    j.result = j.addr ? 0 : CLS_DNR_ERR_NO_DATA;
}

void lookupMX(Job &j)
{
    if (!wellFormed(j.name)) {
        j.result = CLS_DNR_ERR_BAD_NAME;
        return;
    }
    uint8_t answer[NS_PACKETSZ * 4];
    const int n = query(j, j.name.c_str(), ns_t_mx, answer, sizeof answer, &j.result);
    if (n < 0) return;
    eachAnswer(answer, n, ns_t_mx, [&j, &answer, n](ns_msg &, ns_rr &rr) {
        // The record data is a two-byte preference followed by the exchanger's name, so fewer than
        // three bytes can't hold a name. The first four usable records are kept in answer order;
        // the idle step sorts them.
        if (j.mx.size() >= kMxMax || ns_rr_rdlen(rr) < 3) return;
        char host[NS_MAXDNAME];
        // Names in a reply may be compressed with pointers to earlier bytes, so the expansion
        // needs the whole message and not just this record.
        if (dn_expand(answer, answer + n, ns_rr_rdata(rr) + 2, host, sizeof host) < 0) return;
        j.mx.emplace_back(CORE_GET_BE16(ns_rr_rdata(rr)), host);
    });
    // An answer without usable exchangers is still a success; the idle step sees the empty list
    // and falls back to the host itself.
    j.result = 0;
}

void lookupPTR(Job &j)
{
    if (j.nsIP) {
        char name[64];
        std::snprintf(name, sizeof name, "%u.%u.%u.%u.in-addr.arpa", j.ip & 0xFF, (j.ip >> 8) & 0xFF,
                      (j.ip >> 16) & 0xFF, j.ip >> 24);
        uint8_t answer[NS_PACKETSZ * 4];
        const int n = query(j, name, ns_t_ptr, answer, sizeof answer, &j.result);
        if (n < 0) return;
        eachAnswer(answer, n, ns_t_ptr, [&j, &answer, n](ns_msg &, ns_rr &rr) {
            char host[NS_MAXDNAME];
            if (j.canonical.empty() && dn_expand(answer, answer + n, ns_rr_rdata(rr), host, sizeof host) >= 0)
                j.canonical = host;
        });
        j.result = j.canonical.empty() ? CLS_DNR_ERR_NO_DATA : 0;
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(j.ip);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name an error; otherwise getnameinfo would hand back the numeric
    // address as if it were a name.
    const int rc = getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) {
        j.result = rc == EAI_NONAME ? CLS_DNR_ERR_NO_DATA : CLS_DNR_ERR_OTHER;
        return;
    }
    j.canonical = host;
    j.result = 0;
}

void work(std::shared_ptr<Job> j)
{
    switch (j->kind) {
    case kLookupA: lookupA(*j); break;
    case kLookupMX: lookupMX(*j); break;
    default: lookupPTR(*j); break;
    }
    // The flag is set before the wake-ups, so a main thread roused by them finds the answer ready.
    j->done = true;
    CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    _CLS_WAKE();
}

// Starts a look-up for the current request; false when refused at once.
bool startJob(int kind, const std::string &name, uint32_t ip)
{
    auto j = std::make_shared<Job>();
    j->kind = kind;
    j->generation = sGeneration;
    j->name = name;
    j->ip = ip;
    // The server settings are copied into the job, so the worker never reads the globals that
    // CLS_DNR_SET_NAMESERVER changes.
    j->nsIP = sNsIP;
    j->nsPort = sNsPort;
    // The wait states hold while this is set, and for a finished look-up pollJob clears it. If no
    // thread can be started it is cleared here, as no answer would come to do so.
    gCLS->dnrBusy = 1;
    try {
        std::thread(work, j).detach();
    } catch (...) {
        gCLS->dnrBusy = 0;
        return false;
    }
    sJob = std::move(j);
    return true;
}

// The answer of the current look-up, when there is one (done, same generation).
void pollJob(void)
{
    // Runs at the top of each idle step. It may see the same finished job more than once, which
    // only stores the same result again.
    if (!sJob || !sJob->done || sJob->generation != sGeneration) return;
    gCLS->dnrResult = sJob->result;
    gCLS->dnrBusy = 0;
}

std::string textOf(const uint8_t *p) { return STR_TEXT(p); }

// A name into a length-prefixed field of `max` characters, without one trailing dot.
void setName(uint8_t *field, std::string s, uint32_t max)
{
    // The dot goes before the cut, so a name of exactly max characters plus its dot is kept whole.
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s.size() > max) s.resize(max);
    STR_SET_TEXT(field, s, max);
}

/* ---- the cache ------------------------------------------------------------------- */

bool cacheOn(void) { return gCLS && !gCLS->cacheDisabled; }

uint32_t cacheCount(void) { return MEM_DB_OBJCOUNT(gCLS->cache, CLS_DNR_CACHE_ENTRY_SIZE); }

CLS_DNR_CACHE_ENTRY *cacheAt(uint32_t i) { return static_cast<CLS_DNR_CACHE_ENTRY *>(gCLS->cache) + i; }

int32_t today(void)
{
    CPT now;
    _CLS_NOW(&now);
    return now.day;
}

void stampNow(CLS_DNR_CACHE_ENTRY *e)
{
    CPT now;
    _CLS_NOW(&now);
    e->stamp[0] = now.hours;
    e->stamp[1] = now.minutes;
    e->stamp[2] = now.seconds;
    e->stamp[3] = now.frames;
    // The day follows the four time bytes at offset 4 in big-endian order, where purge reads it
    // back.
    CORE_PUT_BE32(e->stamp + kStampDay, uint32_t(now.day));
}

void copyAnswer(CLS_ADR *adr, const CLS_ADR &from)
{
    std::memcpy(adr->canonical, from.canonical, sizeof adr->canonical);
    std::memcpy(adr->ipText, from.ipText, sizeof adr->ipText);
    std::memcpy(adr->ip, from.ip, sizeof adr->ip);
    adr->resolved = 1;
}

// Splits the cache into two kinds. A mail answer for a domain holds its exchangers' addresses,
// which would be wrong for an ordinary connection to the same name.
bool isMail(int16_t port) { return port == CLS_DNR_MAIL_PORT; }

// Deletes expired entries; one rewrite when any went.
void purge(void)
{
    const uint32_t now = uint32_t(today());
    bool changed = false;
    // Runs from the end, because a deletion shifts the later entries down and those have been
    // visited already.
    for (uint32_t i = cacheCount(); i-- > 0;) {
        const CLS_DNR_CACHE_ENTRY *e = cacheAt(i);
        const uint32_t life = CORE_GET_BE32(e->lifetime);
        const uint32_t day = CORE_GET_BE32(e->stamp + kStampDay);
        // An entry stamped on day 100 with a life of 7 is kept through day 107 and goes on day
        // 108.
        if (life && day + life < now) {
            MEM_DB_DELETE_BY_INDEX(&gCLS->cache, CLS_DNR_CACHE_ENTRY_SIZE, i);
            changed = true;
        }
    }
    if (changed) CLS_DNR_CACHE_WRITE();
}

bool cacheFindForward(CLS_ADR *adr)
{
    for (uint32_t i = 0; i < cacheCount(); i++) {
        CLS_ADR e;
        CLS_ADR_FROM_STORED(cacheAt(i)->adr, &e);
        if (isMail(e.port) != isMail(adr->port)) continue;
        // A canonical match counts too, so an answer cached for an alias also serves a request for
        // the name it leads to.
        if (STR_COMPARE(e.host, adr->host) == 0 || STR_COMPARE(e.canonical, adr->host) == 0) {
            copyAnswer(adr, e);
            return true;
        }
    }
    return false;
}

bool cacheFindReverse(CLS_ADR *adr, uint32_t ip)
{
    for (uint32_t i = 0; i < cacheCount(); i++) {
        CLS_ADR e;
        CLS_ADR_FROM_STORED(cacheAt(i)->adr, &e);
        // Only the first address is compared, and the port isn't looked at, so a mail answer can
        // serve a reverse request.
        if (e.ip[0] != ip) continue;
        stampNow(cacheAt(i));   // in memory; the file gets it with the next write
        copyAnswer(adr, e);
        return true;
    }
    return false;
}

void cacheAdd(const CLS_ADR &adr)
{
    // Without memory for the entry the answer is simply not cached; the request itself is
    // unaffected.
    if (!MEM_DB_ADD_AT_END(&gCLS->cache, CLS_DNR_CACHE_ENTRY_SIZE, MEM_F_ALLOC | MEM_F_CLEAR)) return;
    CLS_DNR_CACHE_ENTRY *e = cacheAt(cacheCount() - 1);
    CLS_ADR_TO_STORED(&adr, e->adr);
    stampNow(e);
    CORE_PUT_BE32(e->lifetime, CLS_DNR_LIFETIME_DAYS);
    CLS_DNR_CACHE_WRITE();
}

/* ---- starting a request ------------------------------------------------------------- */

void clearAnswer(CLS_ADR *adr)
{
    adr->resolved = 0;
    std::memset(adr->ip, 0, sizeof adr->ip);
    std::memset(adr->ipText, 0, sizeof adr->ipText);
    std::memset(adr->canonical, 0, sizeof adr->canonical);
}

CLS_DNR_REQ *queue(const CLS_ADR *adr, int16_t state)
{
    auto *r = new (std::nothrow) CLS_DNR_REQ{};
    if (!r) return nullptr;
    // The request works on a copy, so the caller's record may go away while it waits. The answer
    // reaches the caller only through the completion.
    r->adr = *adr;
    r->state = state;
    MEM_LLD_LINK_END(r, &gDNRQ);
    return r;
}

// Null means there is nothing to wait for: adr->resolved is 1 if the answer was immediate and 0 if
// the request was refused or couldn't be queued.
CLS_DNR_REQ *begin(CLS_ADR *adr, int32_t reverse)
{
    if (!CLS_TCPIP_AVAILABLE()) return nullptr;
    // Cleared ahead of every test below, so a refusal can't leave an earlier answer in the record.
    clearAnswer(adr);
    if (reverse && !CLS_IS_REAL_IP(adr->host)) return nullptr;
    if (STR_COMPARE(adr->host, kLoopbackText) == 0 || STR_COMPARE(adr->host, kLocalhost) == 0) {
        STR_COPY(adr->canonical, kLocalhost);
        STR_COPY(adr->ipText[0], kLoopbackText);
        adr->ip[0] = kLoopback;
        adr->resolved = 1;
        return nullptr;
    }
    if (reverse) {
        if (cacheOn() && cacheFindReverse(adr, CLS_IPS2IP(adr->host))) return nullptr;
        return queue(adr, CLS_DNR_S_REVERSE);
    }
    if (CLS_IS_REAL_IP(adr->host)) {
        const uint32_t ip = CLS_IPS2IP(adr->host);
        if (!ip) return nullptr;   // not an address (a component over 255)
        STR_COPY_MAX(adr->canonical, adr->host, kCanonicalMax);
        CLS_IP2IPS(ip, adr->ipText[0]);
        adr->ip[0] = ip;
        adr->resolved = 1;
        return nullptr;
    }
    if (cacheOn()) {
        // Expired entries go before the search, so a forward request can't be served by one.
        purge();
        if (cacheFindForward(adr)) return nullptr;
    }
    return queue(adr, CLS_DNR_S_FORWARD);
}

/* ---- the idle step -------------------------------------------------------------------- */

void finish(CLS_DNR_REQ *r)
{
    r->state = CLS_DNR_S_DONE;
    // The platform codes become the public results: -3162 gives 100, -3170 gives 101, 0 stays 0,
    // and all else gives 103, including the 103 that a timeout stores.
    int32_t res = r->result;
    res = res == CLS_DNR_ERR_NO_DATA    ? CLS_DNR_NO_NAME
          : res == CLS_DNR_ERR_BAD_NAME ? CLS_DNR_BAD_NAME
          : res == 0                    ? CLS_DNR_OK
                                        : CLS_DNR_FAILED;
    CLS_ADR &a = r->adr;
    if (res == CLS_DNR_OK && (!a.canonical[0] || !a.ip[0])) res = CLS_DNR_NO_NAME;
    if (res) CP_CORE_ERRORC("[OT DNR]", res, textOf(a.host).c_str());
    // Rests on the addresses and not on the result, so a mail request whose second exchanger
    // failed still counts as resolved through its first.
    a.resolved = (a.ip[0] || a.ip[1] || a.ip[2] || a.ip[3]) ? 1 : 0;
    // The first byte is the length, so it also indexes the last character, and lowering it by one
    // drops a trailing dot.
    if (a.canonical[0] && a.canonical[a.canonical[0]] == '.') a.canonical[0]--;
    for (uint32_t i = 0; i < CLS_DNR_HOSTS; i++) CLS_IP2IPS(a.ip[i], a.ipText[i]);
    if (a.resolved && cacheOn()) cacheAdd(a);
    // The request leaves the queue and stops being current before its completion runs, so a
    // completion may start another request. The record passed to it is part of the request and
    // dies with the delete below.
    MEM_LLD_UNLINK(r, &gDNRQ);
    gDNS_CUR = nullptr;
    sJob.reset();
    if (r->completion) r->completion(&r->adr, int16_t(res), r->refcon);
    delete r;
}

// The host list is the host name alone.
void hostAlone(const CLS_ADR &a)
{
    STR_P2C(a.host, sHosts[0]);
    sHostCount = 1;
}

void lookupHost(CLS_DNR_REQ *r, uint32_t i)
{
    if (startJob(kLookupA, sHosts[i], 0)) {
        // A host's wait state is its look-up state plus one.
        r->state++;
    } else {
        r->result = int16_t(gCLS->dnrResult.load());
        r->state = CLS_DNR_S_FINISH;
    }
}
}  // namespace

void CLS_DNR_IDLE(void)
{
    if (!gCLS || !gCLS->tcpAvailable) return;
    pollJob();
    if (!gDNS_CUR) {
        CLS_DNR_REQ *r = gDNRQ;
        // Takes the oldest request still in a start state, which keeps the order of arrival.
        while (r && r->state != CLS_DNR_S_FORWARD && r->state != CLS_DNR_S_REVERSE)
            r = reinterpret_cast<CLS_DNR_REQ *>(r->links.next);
        if (!r) return;
        gDNS_CUR = r;
        // The time limit starts here, so time spent waiting in the queue doesn't count. It covers
        // the whole request, with all its exchangers, not each look-up.
        r->deadline = TIMEOUT_MARK(0, CLS_DNR_TIMEOUT_SECONDS);
        ++sGeneration;   // any answer still under way belongs to an older request
        sJob.reset();
        gCLS->dnrBusy = 0;
    }
    CLS_DNR_REQ *r = gDNS_CUR;
    if (r->deadline && TIMEOUT_IS_EXPIRED(r->deadline)) {
        CP_CORE_ERRORC("[DNR] Timeout after 120 seconds", 0, textOf(r->adr.host).c_str());
        gCLS->dnrBusy = 0;
        ++sGeneration;   // the look-up in flight is left to finish unheard
        sJob.reset();
        // Zero switches the limit off for this request. The finish state falls through the switch
        // to finish in this same call.
        r->deadline = 0;
        r->state = CLS_DNR_S_FINISH;
        r->result = CLS_DNR_FAILED;
    }
    CLS_ADR &a = r->adr;
    switch (r->state) {
    case CLS_DNR_S_FORWARD:
        // The first byte is the length: an empty or one-character host is rejected without any
        // look-up.
        if (a.host[0] < 2) {
            MEM_LLD_UNLINK(r, &gDNRQ);
            gDNS_CUR = nullptr;
            if (r->completion) r->completion(&r->adr, CLS_DNR_BAD_NAME, r->refcon);
            delete r;
            return;
        }
        hostAlone(a);
        if (!isMail(a.port)) {
            r->state = CLS_DNR_S_HOST1;
        } else if (startJob(kLookupMX, sHosts[0], 0)) {
            r->state = CLS_DNR_S_MX_WAIT;
        } else {
            r->state = CLS_DNR_S_HOST1;
        }
        break;
    case CLS_DNR_S_MX_WAIT: {
        if (gCLS->dnrBusy) return;
        std::vector<std::pair<uint16_t, std::string>> mx;
        if (sJob && sJob->result == 0) mx = sJob->mx;
        // A failed or empty exchanger look-up is no failure of the request; the mail host's own
        // address is tried instead.
        if (mx.empty() || mx[0].second.empty()) {
            hostAlone(a);
            r->result = 0;
        } else {
            // The lowest preference is the best exchanger and gets slot 0. Equal ones keep the
            // order of the answer: 20, 10, 10 becomes the two tens as received, then the 20.
            std::stable_sort(mx.begin(), mx.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
            // Provisional: the first host's successful look-up replaces it below, and it stays if
            // that look-up fails.
            setName(a.canonical, mx[0].second, kCanonicalMax);
            sHostCount = 0;
            for (auto &m : mx) {
                std::string h = m.second;
                if (!h.empty() && h.back() == '.') h.pop_back();
                if (h.empty() || h.size() > kHostMax) continue;   // does not fit a host slot
                std::strcpy(sHosts[sHostCount++], h.c_str());
            }
            if (!sHostCount) hostAlone(a);
        }
        r->state = CLS_DNR_S_HOST1;
        break;
    }
    case 2:
    case 4:
    case 6:
    // Even states from 2 start host (state - 2) / 2, so state 6 looks up slot 2; the odd state
    // after each waits for the same slot.
    case 8: lookupHost(r, uint32_t(r->state - CLS_DNR_S_HOST1) / 2); break;
    case 3:
    case 5:
    case 7:
    case 9: {
        if (gCLS->dnrBusy) return;
        const uint32_t i = uint32_t(r->state - CLS_DNR_S_HOST1) / 2;
        if (sJob && sJob->result == 0) {
            a.ip[i] = sJob->addr;
            // The canonical name is the first host's (with exchangers: the best one's).
            if (i == 0) setName(a.canonical, sJob->canonical, kCanonicalMax);
        } else {
            r->result = int16_t(sJob ? sJob->result : gCLS->dnrResult.load());
        }
        // With two hosts the states run 2, 3, 4, 5, then 12. A failed host doesn't stop the walk,
        // but its error stays in the result unless a later failure replaces it.
        r->state = i + 1 < sHostCount ? int16_t(r->state + 1) : int16_t(CLS_DNR_S_FINISH);
        break;
    }
    case CLS_DNR_S_REVERSE:
        // Set in advance, so a reverse look-up that fails still leaves a name in the record.
        setName(a.canonical, kUnknownName, kCanonicalMax);
        if (startJob(kLookupPTR, std::string(), CLS_IPS2IP(a.host))) {
            r->state = CLS_DNR_S_REV_WAIT;
        } else {
            r->result = int16_t(gCLS->dnrResult.load());
            r->state = CLS_DNR_S_FINISH;
        }
        break;
    case CLS_DNR_S_REV_WAIT:
        if (gCLS->dnrBusy) return;
        if (sJob && sJob->result == 0) {
            setName(a.canonical, sJob->canonical, kCanonicalMax);
            a.ip[0] = sJob->ip;
        }
        r->result = int16_t(sJob ? sJob->result : gCLS->dnrResult.load());
        r->state = CLS_DNR_S_FINISH;
        break;
    default: break;
    }
    if (r->state == CLS_DNR_S_FINISH) finish(r);
}

/* ---- entry points ------------------------------------------------------------------------ */

int32_t CLS_DNR_RESOLVE_ADRES_CB(CLS_ADR *adr, int32_t reverse, CLS_DNR_PROC completion, uintptr_t refcon)
{
    if (!adr) return 1;
    if (adr->kind != CLS_ADR_KIND_TCPIP) {
        adr->resolved = 1;
        if (completion) completion(adr, CLS_DNR_OK, refcon);
        return 1;
    }
    adr->resolved = 0;
    if (CLS_DNR_REQ *r = begin(adr, reverse)) {
        // Set after queueing, which is sound because requests only advance in the idle step, on
        // this same thread.
        r->completion = completion;
        r->refcon = refcon;
    } else if (completion) {
        completion(adr, adr->resolved ? CLS_DNR_OK : CLS_DNR_FAILED, refcon);
    }
    return 1;
}

namespace {
// A synchronous wait; detached (target null) when the wait was cancelled,
// then the late completion only frees it.
struct Wait {
    CLS_ADR *target;
    bool done;
};

void syncDone(CLS_ADR *record, int16_t, uintptr_t refcon)
{
    auto *w = reinterpret_cast<Wait *>(refcon);
    if (!w->target) {
        delete w;
        return;
    }
    // An immediate answer is written straight into the caller's record, while a queued one arrives
    // in the request's copy and has to be carried over before that is deleted.
    if (record != w->target) *w->target = *record;
    w->done = true;
    sResolvingSync = 0;
}
}  // namespace

uint8_t CLS_DNR_RESOLVE_ADRES(CLS_ADR *adr, int32_t reverse)
{
    if (!adr || !CLS_TCPIP_AVAILABLE()) return 0;
    // On the heap because a cancelled wait can return while the queued request still refers to it.
    auto *w = new (std::nothrow) Wait{adr, false};
    if (!w) return 0;
    sResolvingSync = 1;
    CLS_DNR_RESOLVE_ADRES_CB(adr, reverse, syncDone, reinterpret_cast<uintptr_t>(w));
    if (w->done) {   // answered at once: no wait, no cursor
        delete w;
        return adr->resolved;
    }
    CP_BUSY_SET(CLS_CURSOR_WAIT);
    for (;;) {
        if (w->done) {
            delete w;
            CP_BUSY_RESET();
            return adr->resolved;
        }
        // The wait drives the queue itself. Requests ahead of this one are worked off first, so
        // their completions can run inside this call.
        CLS_DNR_IDLE();
        if (w->done) continue;
        CP_CORE_YIELD_TO_OS();
        if (CP_CORE_USER_ABORTED() || !gCLS || !gCLS->tcpAvailable) {
            // From here the late completion owns the Wait and frees it, and the caller's record is
            // no longer touched.
            w->target = nullptr;   // the request stays queued; its answer goes nowhere
            sResolvingSync = 0;
            CP_BUSY_RESET();
            return 0;
        }
        _CLS_WAIT(5);
    }
}

void CLS_DNR_CACHE_READ(void)
{
    if (!gCLS) return;
    gCLS->cacheLoaded = 1;
    if (gCLS->cacheDisabled) return;
    void *whole = nullptr;
    FT_PREFS_READ_EX(nullptr, kCacheHeader + uint64_t(0xFFFF) * CLS_DNR_CACHE_ENTRY_SIZE, kCacheName, nullptr, 2, &whole,
                     nullptr);
    if (!whole) return;
    const auto *p = static_cast<const uint8_t *>(whole);
    const uint32_t length = MEM_GET_SIZE_PTR(whole);
    // The cache in memory is replaced only after the length, tag, entry size and count have all
    // passed; otherwise it stays as it was.
    if (length >= kCacheHeader && CORE_GET_BE32(p) == kCacheTag &&
        CORE_GET_BE32(p + 4) == CLS_DNR_CACHE_ENTRY_SIZE) {
        const uint32_t count = CORE_GET_BE32(p + 8);
        // A count the file cannot hold empties the cache.
        if (count && count <= (length - kCacheHeader) / CLS_DNR_CACHE_ENTRY_SIZE) {
            MEM_DISPOSE_PTR(&gCLS->cache);
            gCLS->cache = MEM_COPY_MEM(p + kCacheHeader, count * CLS_DNR_CACHE_ENTRY_SIZE, MEM_F_ALLOC);
        }
    }
    MEM_DISPOSE_PTR(&whole);
}

int32_t CLS_DNR_CACHE_WRITE(void)
{
    // A disabled cache has nothing to save and reports success.
    if (!cacheOn()) return 1;
    const uint32_t n = cacheCount();
    // An empty cache still writes its 12-byte header, so entries deleted from memory don't survive
    // in the file.
    std::vector<uint8_t> bytes(kCacheHeader + size_t(n) * CLS_DNR_CACHE_ENTRY_SIZE);
    CORE_PUT_BE32(bytes.data(), kCacheTag);
    CORE_PUT_BE32(bytes.data() + 4, CLS_DNR_CACHE_ENTRY_SIZE);
    CORE_PUT_BE32(bytes.data() + 8, n);
    if (n) std::memcpy(bytes.data() + kCacheHeader, gCLS->cache, size_t(n) * CLS_DNR_CACHE_ENTRY_SIZE);
    if (_CLS_WRITE_PREFS_FILE(kCacheName, bytes.data(), uint32_t(bytes.size()))) return 1;
    CP_CORE_ERRORC("Name cache not written", -1, "CLS_DNR_CACHE_WRITE");
    return 0;
}

// Waiting requests are dropped without running their completions, so a caller must not count on
// hearing back after this.
void _CLS_DNR_KILL(void)
{
    while (CLS_DNR_REQ *r = gDNRQ) {
        MEM_LLD_UNLINK(r, &gDNRQ);
        if (r->completion == syncDone) {   // a detached wait's record
            auto *w = reinterpret_cast<Wait *>(r->refcon);
            // A wait that still has its target is in use by the loop in CLS_DNR_RESOLVE_ADRES, so
            // only a detached one is freed here.
            if (!w->target) delete w;
        }
        delete r;
    }
    gDNS_CUR = nullptr;
    // Workers may still be running; they finish into their own share of the Job, and nothing polls
    // it any more.
    ++sGeneration;
    sJob.reset();
    if (gCLS) MEM_DISPOSE_PTR(&gCLS->cache);
}

void CLS_DNR_SET_NAMESERVER(uint32_t ip, uint16_t port)
{
    // Takes effect with the next look-up started, even in the middle of a request; one already
    // running keeps the server it was given.
    sNsIP = ip;
    sNsPort = port;
}
