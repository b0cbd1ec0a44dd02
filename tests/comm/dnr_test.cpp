// Name resolution: the short cuts, look-ups against dnsmasq on a loopback
// port, the cache file and its lifetime on an injected clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/dnr.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "comm/loopback.h"
#include "support/support.h"

namespace {
using Bytes = std::vector<uint8_t>;
CPT sNow;
// One finished request: its result code and a copy of the record as it stood at completion.
struct Done {
    int16_t result;
    CLS_ADR adr;
};
std::vector<Done> sDone;

uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}
// Copies the record, because the caller's one is often a local that is gone by the time a test
// looks at sDone.
void completed(CLS_ADR *record, int16_t result, uintptr_t) { sDone.push_back({result, *record}); }

// dnsmasq answering for .test on a loopback port; killed with the test.
struct Dnsmasq {
    pid_t pid = -1;
    uint16_t port = 0;
    Dnsmasq()
    {
        // Look-ups go over UDP, so the free port is sought for that socket type.
        port = TEST_LOOPBACK_FREE_PORT(SOCK_DGRAM);
        // dnsmasq is told to run as the current user and group, so it needs no account of its own.
        // An id without an entry falls back to root.
        const passwd *pw = getpwuid(getuid());
        const group *gr = getgrgid(getgid());
        TEST_SPAWN_IO io;
        io.errFile = "/dev/null";
        // Nothing is read from the machine's configuration, resolver list or hosts file, and the
        // two local zones are answered here without asking another server. The mail exchangers are
        // listed as 20, 10, 30 on purpose, so that the order of the answer has to come from their
        // preferences.
        pid = TEST_SPAWN({"dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                          "--listen-address=127.0.0.1", "--bind-interfaces", "--port=" + std::to_string(port),
                          "--pid-file=", std::string("--user=") + (pw ? pw->pw_name : "root"),
                          std::string("--group=") + (gr ? gr->gr_name : "root"), "--local=/test/",
                          "--local=/10.in-addr.arpa/", "--host-record=alpha.test,10.1.2.4",
                          "--host-record=mx10.test,10.0.0.10", "--host-record=mx20.test,10.0.0.20",
                          "--host-record=mx30.test,10.0.0.30", "--mx-host=mail.test,mx20.test,20",
                          "--mx-host=mail.test,mx10.test,10", "--mx-host=mail.test,mx30.test,30",
                          "--log-facility=/dev/null"},
                         io);
        // A busy machine can take seconds to start it: ready once its socket
        // is bound at the port.
        if (pid > 0) TEST_WAIT_UNTIL([this] { return bound(); }, 30);
    }
    bool bound(void) const
    {
        const Bytes table = TEST_READ_FILE("/proc/net/udp");
        char local[24];
        snprintf(local, sizeof local, "0100007F:%04X ", port);
        return std::string(table.begin(), table.end()).find(local) != std::string::npos;
    }
    ~Dnsmasq()
    {
        if (pid > 0) {
            // The wait after the kill reaps the process, so no zombie is left behind.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Dnr : ::testing::Test {
    // CLS_INIT is left to start(), because some tests must first write a cache file or move the
    // clock.
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("comm-dnr");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        sNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
        sDone.clear();
    }
    // The communication layer goes down first, while its clock, name server and settings folder
    // are still in place.
    void TearDown() override
    {
        _CLS_KILL(0);
        CLS_DNR_SET_NAMESERVER(0, 0);
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        gSHELL_OPTIONS = {};
    }
    // Port 0 stands for no name server of the test's own. A failed assertion in here ends just
    // this helper; the calling test goes on.
    void start(uint16_t nsPort)
    {
        CLS_DNR_SET_NAMESERVER(nsPort ? INADDR_LOOPBACK : 0, nsPort);
        ASSERT_TRUE(CLS_INIT());
        ASSERT_TRUE(CLS_TCPIP_AVAILABLE());
    }
    // The port matters to the result: look-ups for port 25 ask for mail exchangers, so the default
    // of 80 keeps them plain.
    static CLS_ADR named(const char *host, int16_t port = 80)
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P(host, a.host);
        a.port = port;
        return a;
    }
    // Starts a request and idles until the queue is empty (or 20 s); its
    // completion, or result -1.
    Done resolve(const char *host, int32_t reverse, int16_t port = 80)
    {
        CLS_ADR a = named(host, port);
        // Completions up to this point belong to earlier requests and are not searched.
        const size_t before = sDone.size();
        CLS_DNR_RESOLVE_ADRES_CB(&a, reverse, completed, 0);
        TEST_WAIT_UNTIL(
            [] {
                CLS_DNR_IDLE();
                return gDNRQ == nullptr;
            },
            20);
        // Newest first, and matched by host and port, because emptying the queue can also finish a
        // request another part of the test left waiting.
        for (size_t i = sDone.size(); i-- > before;)
            if (STR_COMPARE(sDone[i].adr.host, a.host) == 0 && sDone[i].adr.port == port) return sDone[i];
        return Done{-1, a};
    }
    std::string path(void) const { return dir + "/DNR-Cache.dat"; }
    // A cache file of one entry: host, first address, stamp day, lifetime.
    void writeCache(const char *host, uint32_t ip, int32_t day, uint32_t life)
    {
        CLS_ADR a = named(host);
        a.resolved = 1;
        STR_C2P(host, a.canonical);
        a.ip[0] = ip;
        // A header of 12 bytes and one entry of 468: the stored address record of 456, a stamp of
        // 8 with the day in its second half, and the lifetime in the last 4.
        Bytes f(12 + 468, 0);
        memcpy(f.data(), "CASH", 4);
        CORE_PUT_BE32(&f[4], 468);
        CORE_PUT_BE32(&f[8], 1);
        CLS_ADR_TO_STORED(&a, &f[12]);
        CORE_PUT_BE32(&f[12 + 460], uint32_t(day));
        CORE_PUT_BE32(&f[12 + 464], life);
        TEST_WRITE_FILE(path(), f);
    }
    std::string dir;
};
std::string dnrText(const uint8_t *p) { return STR_TEXT(p); }
}  // namespace

TEST_F(Dnr, ShortCutsAnswerAtOnceWithoutCache)
{
    start(0);
    // Names are compared without regard to case. A reverse request needs an address, so
    // "localhost" fails there. A dotted quad asked for forwards is its own canonical name, and one
    // with a part above 255 fails at once without being looked up.
    const struct {
        const char *host;
        int32_t reverse;
        int16_t result;
        const char *canonical;
        uint32_t ip;
    } cases[] = {
        {"LOCALHOST", 0, CLS_DNR_OK, "localhost", 0x7F000001},
        {"127.0.0.1", 0, CLS_DNR_OK, "localhost", 0x7F000001},
        {"127.0.0.1", 1, CLS_DNR_OK, "localhost", 0x7F000001},
        {"localhost", 1, CLS_DNR_FAILED, "", 0},
        {"10.1.2.3", 0, CLS_DNR_OK, "10.1.2.3", 0x0A010203},
        {"10.300.2.3", 0, CLS_DNR_FAILED, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.reverse ? " reverse" : ""));
        CLS_ADR a = named(c.host);
        sDone.clear();
        CLS_DNR_RESOLVE_ADRES_CB(&a, c.reverse, completed, 0);
        // No idle has run, so the completion must have been called from inside the request itself.
        ASSERT_EQ(sDone.size(), 1u) << "not answered at once";
        EXPECT_EQ(sDone[0].result, c.result);
        EXPECT_EQ(dnrText(a.canonical), c.canonical);
        EXPECT_EQ(a.ip[0], c.ip);
        EXPECT_EQ(a.resolved, c.ip ? 1 : 0);
        EXPECT_EQ(gDNRQ, nullptr);
    }
    CLS_ADR loop = named("127.0.0.1");
    // This form returns 1 or 0 and not one of the result codes.
    EXPECT_EQ(CLS_DNR_RESOLVE_ADRES(&loop, 0), 1);
    EXPECT_EQ(dnrText(loop.ipText[0]), "127.0.0.1");

    // One character: 101, out of the queue, no look-up.
    EXPECT_EQ(resolve("a", 0).result, CLS_DNR_BAD_NAME);
    EXPECT_EQ(gDNRQ, nullptr);
    CLS_ADR one = named("b");
    EXPECT_EQ(CLS_DNR_RESOLVE_ADRES(&one, 0), 0);

    // Another kind is resolved as it stands.
    CLS_ADR serial;
    CLS_ADR_INIT(&serial);
    serial.kind = CLS_ADR_KIND_SERIAL;
    EXPECT_EQ(CLS_DNR_RESOLVE_ADRES(&serial, 0), 1);
    // A file that does not exist reads as empty.
    EXPECT_TRUE(TEST_READ_FILE(path()).empty()) << "no cache entry for short cuts";
}

TEST_F(Dnr, LookupsAgainstANameServer)
{
    // Started before start(), which needs its port.
    Dnsmasq dns;
    start(dns.port);
    // A first try may still fail while dnsmasq starts: failed tries are forgotten.
    Done d{-1, {}};
    for (int i = 0; i < 50 && d.result != CLS_DNR_OK; i++) {
        _CLS_DNR_KILL();   // forget failed tries and any cache entry
        d = resolve("alpha.test", 0);
    }
    ASSERT_EQ(d.result, CLS_DNR_OK);
    EXPECT_EQ(d.adr.ip[0], 0x0A010204u);
    EXPECT_EQ(dnrText(d.adr.canonical), "alpha.test");
    EXPECT_EQ(dnrText(d.adr.ipText[0]), "10.1.2.4");
    // Slots without an address carry the text of address zero, not an empty text.
    EXPECT_EQ(dnrText(d.adr.ipText[1]), "0.0.0.0");

    d = resolve("10.1.2.4", 1);
    EXPECT_EQ(d.result, CLS_DNR_OK);
    EXPECT_EQ(dnrText(d.adr.canonical), "alpha.test");

    // Port 25 makes this a mail look-up. The addresses come in order of preference, 10, 20 and 30,
    // the fourth slot stays zero, and the canonical name is that of the preferred exchanger.
    d = resolve("mail.test", 0, 25);
    ASSERT_EQ(d.result, CLS_DNR_OK);
    EXPECT_EQ(d.adr.ip[0], 0x0A00000Au);
    EXPECT_EQ(d.adr.ip[1], 0x0A000014u);
    EXPECT_EQ(d.adr.ip[2], 0x0A00001Eu);
    EXPECT_EQ(d.adr.ip[3], 0u);
    EXPECT_EQ(dnrText(d.adr.canonical), "mx10.test");

    // The mail answer is cached for mail look-ups only.
    CLS_ADR web = named("mail.test", 80);
    CLS_DNR_RESOLVE_ADRES_CB(&web, 0, completed, 0);
    EXPECT_NE(gDNRQ, nullptr) << "an exchanger answer served another port";
    d = resolve("mail.test", 0, 25);
    EXPECT_EQ(d.adr.ip[0], 0x0A00000Au);

    // Three different failures: a name the server does not know, a name with an empty label, and
    // an address without a name.
    EXPECT_EQ(resolve("nosuch.test", 0).result, CLS_DNR_NO_NAME);
    EXPECT_EQ(resolve("bad..name", 0).result, CLS_DNR_BAD_NAME);
    EXPECT_EQ(resolve("10.9.9.9", 1).result, CLS_DNR_NO_NAME);
}

TEST_F(Dnr, CacheFileBytesLifetimeAndRefresh)
{
    // Kept apart because sNow moves; the days below are all counted from it.
    const int32_t day = sNow.day;
    writeCache("cached.test", 0x0A090909, day, 7);
    const Bytes written = TEST_READ_FILE(path());
    // Set before start(). An age equal to the lifetime still counts as valid: 7 days old with a
    // lifetime of 7.
    sNow.day = day + 7;
    start(0);
    // Seven days on: still served, at once.
    CLS_ADR a = named("CACHED.test");
    CLS_DNR_RESOLVE_ADRES_CB(&a, 0, completed, 0);
    ASSERT_EQ(sDone.size(), 1u);
    EXPECT_EQ(a.ip[0], 0x0A090909u);
    // A reverse hit refreshes the stamp in memory; the file stays as it was.
    sNow.hours = 11;
    // The reverse request is matched by the cached address and gets the entry's name.
    CLS_ADR r = named("10.9.9.9");
    CLS_DNR_RESOLVE_ADRES_CB(&r, 1, completed, 0);
    ASSERT_EQ(sDone.size(), 2u);
    EXPECT_EQ(dnrText(r.canonical), "cached.test");
    EXPECT_EQ(TEST_READ_FILE(path()), written);
    const auto *e = static_cast<const CLS_DNR_CACHE_ENTRY *>(gCLS->cache);
    EXPECT_EQ(e->stamp[0], 11);
    // The day is held high byte first in memory too, the same as in the file.
    EXPECT_EQ(CORE_GET_BE32(e->stamp + 4), uint32_t(day + 7));

    // Eight days after its stamp (refreshed to day + 7): purged at day + 15.
    sNow.day = day + 15;
    // An unrelated name is enough to trigger the purge, and the file is rewritten at once: just
    // the 12-byte header with a count of 0.
    CLS_ADR other = named("some.other.name");
    CLS_DNR_RESOLVE_ADRES_CB(&other, 0, completed, 0);
    const Bytes after = TEST_READ_FILE(path());
    ASSERT_EQ(after.size(), 12u);
    EXPECT_EQ(CORE_GET_BE32(&after[8]), 0u);
    CLS_ADR again = named("cached.test");
    CLS_DNR_RESOLVE_ADRES_CB(&again, 0, completed, 0);
    // The entry is gone from memory as well, or this request would have been answered at once.
    EXPECT_FALSE(again.resolved);
}

// A cache file whose texts claim more than their fields hold: a hit gives
// them cut to their fields, nothing of the bytes behind.
TEST_F(Dnr, CacheHitsKeepTextsInsideTheirFields)
{
    writeCache("long.test", 0x0A080808, sNow.day, 7);
    Bytes f = TEST_READ_FILE(path());
    // The stored record has the same offsets as the one in memory, so offsetof plus the 12 header
    // bytes finds a field in the file.
    const size_t canonical = 12 + offsetof(CLS_ADR, canonical), ipText = 12 + offsetof(CLS_ADR, ipText);
    // The canonical field has 66 bytes, so 255 claims far more than the 65 characters it can hold.
    // Filling them all with 'c' leaves no zero byte at which a reader could stop early.
    f[canonical] = 255;
    std::fill(f.begin() + long(canonical) + 1, f.begin() + long(canonical) + 66, 'c');
    for (size_t i = 0; i < 4; i++) {
        // The same for the four address texts: 200 claimed, 32 possible in a field of 33 bytes.
        f[ipText + i * 33] = 200;
        std::fill(f.begin() + long(ipText + i * 33) + 1, f.begin() + long(ipText + i * 33) + 33, '9');
    }
    TEST_WRITE_FILE(path(), f);
    start(0);
    // Forward and reverse hits are both tried, since each has to deliver the cut texts. The
    // reverse one finds the entry by its address, 10.8.8.8.
    for (int32_t reverse : {0, 1}) {
        SCOPED_TRACE(reverse);
        CLS_ADR a = named(reverse ? "10.8.8.8" : "long.test");
        CLS_DNR_RESOLVE_ADRES_CB(&a, reverse, completed, 0);
        ASSERT_TRUE(a.resolved);
        EXPECT_EQ(a.canonical[0], sizeof a.canonical - 1);
        for (const auto &t : a.ipText) {
            EXPECT_EQ(t[0], sizeof t - 1);
            EXPECT_EQ(STR_TEXT(t), std::string(sizeof t - 1, '9'));
        }
    }
}

TEST_F(Dnr, WrittenEntryAndDisabledCache)
{
    Dnsmasq dns;
    start(dns.port);
    Done d{-1, {}};
    for (int i = 0; i < 50 && d.result != CLS_DNR_OK; i++) d = resolve("alpha.test", 0);
    ASSERT_EQ(d.result, CLS_DNR_OK);
    const Bytes f = TEST_READ_FILE(path());
    ASSERT_EQ(f.size(), 12u + 468);
    // The tag, then 0x1D4 = 468 as the entry size, then a count of 1.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 12), (Bytes{'C', 'A', 'S', 'H', 0, 0, 1, 0xD4, 0, 0, 0, 1}));
    uint8_t stored[456];
    CLS_ADR_TO_STORED(&d.adr, stored);
    EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 12 + 456), Bytes(stored, stored + 456));
    // The stamp is the time of the look-up, hour 10 from SetUp and the day high byte first,
    // followed by a lifetime of 7 days.
    EXPECT_EQ(Bytes(f.begin() + 12 + 456, f.end()),
              (Bytes{10, 0, 0, 0, uint8_t(sNow.day >> 24), uint8_t(sNow.day >> 16), uint8_t(sNow.day >> 8),
                     uint8_t(sNow.day), 0, 0, 0, 7}));

    // Disabled by the behaviour settings: the file is neither read nor written.
    _CLS_KILL(0);
    // This entry is still within its lifetime and would be a hit if the cache were in use.
    writeCache("cached.test", 0x0A090909, sNow.day, 7);
    const Bytes before = TEST_READ_FILE(path());
    ASSERT_TRUE(_CP_CORE_CREATE());
    CP_CORE_GET_BEHAVIOR()->logFlags |= 8;
    start(dns.port);
    CLS_ADR a = named("cached.test");
    CLS_DNR_RESOLVE_ADRES_CB(&a, 0, completed, 0);
    EXPECT_FALSE(a.resolved) << "the cache was read";
    // A successful look-up is what added an entry to the file above; here the bytes must stay as
    // they were.
    d = resolve("alpha.test", 0);
    EXPECT_EQ(d.result, CLS_DNR_OK);
    EXPECT_EQ(TEST_READ_FILE(path()), before);
    CP_CORE_GET_BEHAVIOR()->logFlags &= ~8u;
}

TEST_F(Dnr, TimedOutLookupsAnswerIsNotTakenByTheNext)
{
    sockaddr_in sa;
    // The socket is bound but never read. A closed port could be refused at once, while this one
    // leaves the look-up waiting for its full time.
    const int silent = TEST_LOOPBACK_SOCKET(SOCK_DGRAM, -1, &sa);   // a name server that never answers
    ASSERT_GE(silent, 0);
    start(ntohs(sa.sin_port));
    CLS_ADR a = named("slow.test");
    CLS_DNR_RESOLVE_ADRES_CB(&a, 0, completed, 0);
    // A few idles move the request from the queue into a running look-up.
    for (int i = 0; i < 3; i++) CLS_DNR_IDLE();
    ASSERT_TRUE(gCLS->dnrBusy) << "no look-up in flight";
    // The waiting time runs on the platform clock and not on sNow, so that is the clock to move.
    PLAT_CLOCK_ADVANCE(121);
    CLS_DNR_IDLE();
    ASSERT_EQ(sDone.size(), 1u);
    EXPECT_EQ(sDone[0].result, CLS_DNR_FAILED);
    EXPECT_FALSE(sDone[0].adr.resolved);
    // The look-up that timed out is no longer the current one, so the next request can start its
    // own.
    EXPECT_EQ(gDNS_CUR, nullptr);

    // The next request's look-up is its own: the silent one never answers it.
    Dnsmasq dns;
    // Changed while the layer is running; the look-ups that follow go to the new server.
    CLS_DNR_SET_NAMESERVER(INADDR_LOOPBACK, dns.port);
    Done d{-1, {}};
    for (int i = 0; i < 50 && d.result != CLS_DNR_OK; i++) d = resolve("alpha.test", 0);
    EXPECT_EQ(d.result, CLS_DNR_OK);
    EXPECT_EQ(d.adr.ip[0], 0x0A010204u);
    // Kept open until here, so the first look-up stays unanswered while the second one runs.
    close(silent);
}
