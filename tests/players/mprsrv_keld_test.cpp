// Real keld processes serving a simulation player: a headless workstation
// on its player server (the settings' port + 1), and a station running the
// hardware manager on the server it lends the players. This process is the
// other station: it lists, subscribes and sends Stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "players/mprsrv.h"

namespace {

constexpr uint32_t kSimId = 3;

void playersFolder(const std::string &folder, uint16_t serverPort)
{
    std::vector<std::string> values = {"MPR Device Setup[0].kind=14", "MPR Device Setup[0].name=Sim",
                                       "MPR Device Setup[0].deviceId=" + std::to_string(kSimId)};
    if (serverPort) values.push_back("MPR Server Setup.serverTcpPort=" + std::to_string(serverPort));
    ASSERT_TRUE(KELD_TEST_SET(folder, values));
}

// The list, a subscription and a Stop on the player server at the port;
// with an administrator's password the station proves it first, and a list
// asked before that is not answered.
void driveSim(uint16_t port, const std::string &adminPassword = "")
{
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(port); }, 20)) << "nothing serves players";
    SrvStation st;
    ASSERT_TRUE(st.open(port));
    std::vector<uint8_t> got;
    if (!adminPassword.empty()) {
        st.send(MPR_MSG_LIST, {});
        // The station registers, then proves its user, as a logon does.
        KELDACM_APPL_INFO info{};
        info.mask = KELD_MOD_CLIENT_UI;
        KELDACM_APPL_INFO_SWIXEL(&info);
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *answer = CLS_CLIENT_SYNC_RETRIEVE(st.client, KELDACM_MSG_APPL_REGISTER, &info, sizeof info,
                                                KELDACM_MSG_APPL_ANSWER, KELDACM_MSG_APPL_ANSWER, &timedOut, &type);
        ASSERT_NE(answer, nullptr);
        MEM_DISPOSE_PTR(&answer);
        ASSERT_EQ(KELD_TEST_PROVE(st.client, "Administrator", adminPassword), KELDACM_USER_ADMIN);
    }
    st.send(MPR_MSG_LIST, {});
    ASSERT_TRUE(st.take(MPR_MSG_LIST_REPLY, got));
    ASSERT_EQ(got.size(), MPR_DEVICE_ENTRY_SIZE);
    EXPECT_EQ(st.count(MPR_MSG_LIST_REPLY), 0u) << "a list answered before the logon";
    EXPECT_EQ(STR_TEXT(got.data()), "Sim");
    EXPECT_EQ(CORE_GET_BE32(&got[64]), kSimId);
    EXPECT_EQ(CORE_GET_BE16(&got[72]), 14);

    st.send(MPR_MSG_SUBSCRIBE, mprEntry(kSimId));
    ASSERT_TRUE(st.take(MPR_MSG_SUBSCRIBED, got));
    ASSERT_EQ(got.size(), MPR_SUBSCRIPTION_SIZE);
    EXPECT_EQ(CORE_GET_BE32(&got[sizeof(MPR_DESCRIPTION)]), kSimId);

    const std::vector<uint8_t> stop = mprRequest(kSimId, MPR_CMD_STOP);
    st.send(MPR_MSG_COMMAND, stop);
    ASSERT_TRUE(st.take(MPR_MSG_COMMAND, got));
    EXPECT_EQ(got, stop);
    ASSERT_TRUE(st.take(MPR_MSG_COMPLETION, got));
    ASSERT_EQ(got.size(), MPR_REQ_HEAD);
    EXPECT_EQ(int32_t(CORE_GET_BE32(&got[MPR_REQ_RESULT])), MPR_OK);
    EXPECT_EQ(CORE_GET_BE32(&got[MPR_REQ_CONTEXT]), 0x12345678u);
}

TEST(MprServerKeld, AWorkstationServesItsPlayersOnTheNextPort)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("mprsrv-keld"), settings = dir + "/settings";
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_NE(port, 0);
    playersFolder(settings, port);
    KeldGroupGuard keld{KELD_TEST_START(settings, dir + "/stderr.txt", {})};
    ASSERT_GT(keld.pid, 0);
    driveSim(uint16_t(port + 1));
    EXPECT_FALSE(KELD_TEST_CONNECTS(port)) << "only the next port serves players";
}

TEST(MprServerKeld, TheHardwareManagersServerAnswersTheSame)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("mprsrv-keld"), folder = dir + "/station";
    uint16_t port = KELD_TEST_FREE_PORT();
    KELD_TEST_WRITE_SETUP(folder, port);
    playersFolder(folder, 0);
    KeldGroupGuard keld{KELD_TEST_START_SERVER(folder, dir + "/stderr.txt", {"--mask", "0x18"}, port)};
    ASSERT_GT(keld.pid, 0) << "the station does not listen";
    driveSim(port, KELD_TEST_ADMIN_PASSWORD(folder));
}

}  // namespace

namespace {

// Whether a TCP connection to the address and port is taken.
bool connectsAt(uint32_t ip, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST(MprServerPeers, OnlyAPeersFileOpensTheServerBeyondLoopbackAndOnlyToItsPeers)
{
    MprWorld world;
    const uint32_t here = CLS_GET_LOCAL_IPADR(nullptr, nullptr);
    const bool beyond = here && (here >> 24) != 127;
    // Without a file: loopback only, and no stranger.
    uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_EQ(MPR_INIT_EXT(MPR_INIT_F_SERVER, port), 1);
    EXPECT_EQ(_MPR_SRV_PEER_ALLOWED(0x0A010203), 0);
    EXPECT_EQ(_MPR_SRV_PEER_ALLOWED(0x7F000001), 1);
    EXPECT_TRUE(KELD_TEST_CONNECTS(port));
    if (beyond) {
        EXPECT_FALSE(connectsAt(here, port));
    }
    MPR_KILL();

    // The settings command writes the file the server reads.
    ASSERT_TRUE(KELD_TEST_SET(world.dir, {"MPR Server Peers[0].address=10.1.2.3"}));
    const std::vector<uint8_t> file = TEST_READ_FILE(world.file("MPR Server Peers"));
    EXPECT_EQ(std::string(file.begin(), file.end()), "10.1.2.3\n");
    port = KELD_TEST_FREE_PORT();
    ASSERT_EQ(MPR_INIT_EXT(MPR_INIT_F_SERVER, port), 1);
    EXPECT_EQ(_MPR_SRV_PEER_ALLOWED(0x0A010203), 1);
    EXPECT_EQ(_MPR_SRV_PEER_ALLOWED(0x0A010204), 0) << "a peer off the file";
    EXPECT_EQ(_MPR_SRV_PEER_ALLOWED(0x7F000001), 1);
    if (beyond) {
        EXPECT_TRUE(connectsAt(here, port));
    }
    EXPECT_EQ(gCLS->listenAll, 0) << "other listeners keep loopback";
}

}  // namespace
