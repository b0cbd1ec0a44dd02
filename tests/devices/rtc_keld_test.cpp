// The house clock of this process against a real central server (keld with
// the access-manager, content and resource engines) on a loopback port
// chosen at run time: the server answers clock requests before any logon,
// gives a stranger no hardware word and no database. A headless station
// whose clock was set with the settings command asks the master clock it
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/keld_child.h"
#include "app/sysmess.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "db/clsproto.h"
#include "db/swixel.h"
#include "devices/rtc.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/support.h"

namespace {
struct KeldHeard {
    uint32_t type;
    std::vector<uint8_t> data;
};
std::vector<KeldHeard> gKeldHeard;

void keldStationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    const auto *b = static_cast<const uint8_t *>(data);
    gKeldHeard.push_back({type, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>()});
    MEM_DISPOSE_PTR(&data);
}

bool keldPump(const std::function<bool()> &done, double seconds = 20)
{
    const double end = PLAT_SECONDS() + seconds;
    while (!done()) {
        if (PLAT_SECONDS() > end) return false;
        for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
        _OT_IDLE(0);
        _CLS_WAIT(1);
    }
    return true;
}
}  // namespace

TEST(RtcKeld, StationClockSettlesOnAServerWithoutLogon)
{
    TEST_RESET_CORE();
    _CLS_KILL(0);
    gKeldHeard.clear();
    const std::string dir = TEST_TEMP_DIR("rtc-keld");
    uint16_t port = KELD_TEST_FREE_PORT();
    KELD_TEST_WRITE_SETUP(dir + "/server", port);
    KeldGroupGuard server{KELD_TEST_START_SERVER(dir + "/server", dir + "/server.err", {"--mask", "0x31"}, port)};
    ASSERT_GT(server.pid, 0) << "the server does not listen";

    // A station's clock on the master clock, installed as the clock source.
    uint8_t stored[RTC_SETTINGS_SIZE];
    RTC_INIT_PREFS(stored);
    RTC_SETTINGS s;
    RTC_SETTINGS_FROM_STORED(stored, &s);
    s.flags = RTC_F_CLOCK_SOURCE;
    for (uint16_t &v : s.source) v = RTC_SRC_MASTER;
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    CLS_ADR_TO_STORED(&a, s.master);
    RTC_SETTINGS_TO_STORED(&s, stored);
    uint32_t ticks = 1000;
    PLAT_TICKS_FIX(1, ticks);
    RTC_CLOCK *clock = RTC_NEW(stored);
    ASSERT_NE(clock, nullptr);
    ASSERT_TRUE(keldPump([&] { return CLS_CLIENT_IS_ONLINE(clock->client) != 0; }));
    // One request a second of the tick counter. The wall clock the
    // turnaround is measured on stands still, so a busy machine's slow
    // answers are not dropped (else more than the server's ten answers a
    // second were asked for, and the server drops a stranger asking more).
    int64_t sec = 0;
    int32_t usec = 0;
    ASSERT_EQ(PLAT_TIME_OF_DAY(&sec, &usec), 1);
    struct Unfix {
        ~Unfix() { PLAT_WALLCLOCK_FIX(0, 0, 0, 0); }
    } unfix;
    PLAT_WALLCLOCK_FIX(1, sec, usec, PLAT_GMT_OFFSET(sec));
    int answered = 0;
    for (int round = 0; round < 100 && !clock->synchronised; round++) {
        PLAT_TICKS_FIX(1, ticks += 60);
        _RTC_TM_IDLE(clock);
        ASSERT_EQ(clock->inFlight, 1) << round;
        ASSERT_TRUE(keldPump([&] { return clock->inFlight == 0; })) << "the server answers before any logon";
        answered++;
    }
    EXPECT_EQ(clock->synchronised, 1) << answered << " answers, the last after " << clock->turnaroundUs << " us";
    EXPECT_TRUE(CLS_CLIENT_IS_ONLINE(clock->client));
    EXPECT_LT(clock->offsetUs, 5000000u) << "the same machine's clock";

    // A stranger's pipe that has sent its identification and clock
    // requests: no hardware word, and no database.
    CLS_CLIENT *plain = CLS_CLIENT_INIT_AND_OPEN(&a, keldStationData, nullptr, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(keldPump([&] { return CLS_CLIENT_IS_ONLINE(plain) != 0; }));
    CLS_PAD_SND_IDENT_MSG(plain->pipe, nullptr, TEST_PSTR("RTC Time-Syncher"), 0);
    ASSERT_TRUE(CLS_CLIENT_SEND(plain, nullptr, RTC_MSG_TIME, 0));
    ASSERT_TRUE(keldPump([&] { return !gKeldHeard.empty(); }));
    ASSERT_EQ(gKeldHeard[0].type, RTC_MSG_TIME);
    ASSERT_EQ(gKeldHeard[0].data.size(), sizeof(RTC_TIME_ANSWER));
    RTC_TIME_ANSWER got;
    memcpy(&got, gKeldHeard[0].data.data(), sizeof got);
    RTC_TIME_ANSWER_SWIXEL(&got);
    EXPECT_EQ(got.hardware, 0u);
    EXPECT_LT(got.hours, 24u);
    NTM_CLS_CURS req{};
    req.baseId = KELDACM_BASE_ID;
    req.tableId = KELDACM_SMES_TABLE;
    req.cursorId = 1;
    req.desc.fieldCount = NTM_CLS_VERSION;
    _NTM_SWIXEL_CLS_CURS(&req);
    ASSERT_TRUE(CLS_CLIENT_SEND(plain, &req, NTM_MSG_OPEN, sizeof req));
    ASSERT_TRUE(keldPump([&] { return gKeldHeard.size() >= 2; }));
    EXPECT_EQ(gKeldHeard[1].type, NTM_MSG_OPENED);
    EXPECT_TRUE(gKeldHeard[1].data.empty()) << "the table is not opened for a stranger";

    CLS_PIPE_CLOSE(plain->pipe);
    CLS_CLIENT_KILL(plain);
    CLS_PIPE_CLOSE(clock->client->pipe);
    RTC_KILL(&clock);
    _CLS_KILL(0);
    PLAT_TICKS_FIX(0, 0);
    const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/server.err");
    EXPECT_EQ(KELD_TEST_WAIT(server.pid, 0), -1) << std::string(err.begin(), err.end());
}

TEST(RtcKeld, AHeadlessStationCallsTheMasterClockSetWithTheSettingsCommand)
{
    // The master clock: a listener of the test on a loopback port chosen now.
    sockaddr_in at;
    const int listener = TEST_LOOPBACK_SOCKET(SOCK_STREAM | SOCK_NONBLOCK, 4, &at);
    ASSERT_GE(listener, 0);
    const std::string port = std::to_string(ntohs(at.sin_port));

    const std::string dir = TEST_TEMP_DIR("rtc-keld"), station = dir + "/station";
    ASSERT_TRUE(KELD_TEST_SET(station, {"KELD Setup.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT()),
                                        "KELD Setup.rtcSource1=master", "KELD Setup.rtcSource2=master",
                                        "KELD Setup.rtcSource3=master", "KELD Setup.rtcMasterHost=127.0.0.1",
                                        "KELD Setup.rtcMasterPort=" + port, "KELD Setup.tcReaderType=5"}));
    const KELD_TEST_CLI got = KELD_TEST_SETTINGS(station, {"--get", "KELD Setup"});
    const std::vector<std::string> lines = {"KELD Setup.rtcSource2=master", "KELD Setup.rtcMasterKind=tcpip",
                                            "KELD Setup.rtcMasterPort=" + port, "KELD Setup.tcReaderType=5",
                                            "KELD Setup.rtcFlags=0"};
    for (const std::string &line : lines)
        EXPECT_NE(got.out.find(line + "\n"), std::string::npos) << line << got.out;

    KeldGroupGuard guard{KELD_TEST_START(station, dir + "/station.err", {})};
    ASSERT_GT(guard.pid, 0);
    int peer = -1;
    std::string heard;
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            if (peer < 0) peer = accept(listener, nullptr, nullptr);
            char b[512];
            const ssize_t n = peer < 0 ? -1 : recv(peer, b, sizeof b, MSG_DONTWAIT);
            if (n > 0) heard.append(b, size_t(n));
            return heard.find("RTC Time-Syncher") != std::string::npos;
        },
        20))
        << "the station's clock named itself to the master clock: " << heard.size() << " bytes";
    if (peer >= 0) close(peer);
    close(listener);
    const int status = KELD_TEST_STOP(guard.pid);
    if (status != -1) guard.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
