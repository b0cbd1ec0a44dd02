// Routers of the newer makes in a real keld: glue routers set up by the
// settings command, a Probel type 7 router simulated by the test on
// loopback TCP reporting a crosspoint, and three rules setting it on a
// TX5xx and a Probel type 8 router (simulated the same way) and on a
// router of the device server's stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/keld_child.h"
#include "core/byteorder.h"
#include "devices/devman_peer.h"
#include "engine/comrtrglue.h"
#include "engine/rtr_peer.h"

namespace mtxmakes_keld_test {

constexpr uint16_t kCmdCross = 43;

std::vector<std::string> routerSets(int entry, int type, uint16_t port, uint32_t device = 0)
{
    const std::string r = "Routers[" + std::to_string(entry) + "].";
    std::vector<std::string> s = {"--set", r + "id=" + std::to_string(entry + 1),
                                  "--set", r + "router.name=R" + std::to_string(entry + 1),
                                  "--set", r + "router.type=" + std::to_string(type),
                                  "--set", r + "router.levels=1",
                                  "--set", r + "router.connectionHost=127.0.0.1",
                                  "--set", r + "router.connectionPort=" + std::to_string(port),
                                  "--set", r + "router.connectionKind=tcpip"};
    if (device) s.insert(s.end(), {"--set", r + "router.deviceServer=" + std::to_string(device)});
    return s;
}

// Router 1's level 1 onto the router's level 1, numbers x 2 (less 1).
KELDCOM_RTRGLUE_RULE ruleTo(uint32_t destination)
{
    KELDCOM_RTRGLUE_RULE rule{};
    rule.flags = CORE_BE(uint32_t(KELDCOM_RTRGLUE_RULE_ENABLED));
    rule.source = CORE_BE(uint32_t(1));
    rule.destination = CORE_BE(destination);
    rule.level = rule.destinationLevel = CORE_BE(uint16_t(1));
    rule.multiplier = CORE_BE(uint16_t(2));
    rule.multiplier2 = CORE_BE(uint16_t(1));
    return rule;
}

std::string bytesOf(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

TEST(RouterMakesKeld, AProbelTallyIsSetOnTX5xxProbel8AndTheDeviceServer)
{
    TEST_RESET_CORE();
    ASSERT_TRUE(CLS_INIT());
    auto server = std::make_unique<DevmanServer>("engine_tests");
    ASSERT_NE(server->port, 0);
    const std::string dir = TEST_TEMP_DIR("mtxmakes-keld");
    const std::string settings = dir + "/settings";
    KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
    RTR_TEST_PEER probel7, tx5xx, probel8;
    ASSERT_TRUE(probel7.port && tx5xx.port && probel8.port);
    std::vector<std::string> sets;
    for (const std::vector<std::string> &r :
         {routerSets(0, 7, probel7.port), routerSets(1, 36, tx5xx.port), routerSets(2, 8, probel8.port),
          routerSets(3, 23, server->port, kRouter)})
        sets.insert(sets.end(), r.begin(), r.end());
    const KELD_TEST_CLI set = KELD_TEST_SETTINGS(settings, sets);
    ASSERT_EQ(set.status, 0) << set.err;
    std::vector<uint8_t> rules;
    for (uint32_t to : {2u, 3u, 4u}) {
        const KELDCOM_RTRGLUE_RULE r = ruleTo(to);
        const auto *p = reinterpret_cast<const uint8_t *>(&r);
        rules.insert(rules.end(), p, p + sizeof r);
    }
    TEST_WRITE_FILE(settings + "/KELD Modules/Router Glue/Rules", rules);

    const pid_t pid = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x831"});
    ASSERT_GT(pid, 0);
    for (RTR_TEST_PEER *p : {&probel7, &tx5xx, &probel8}) ASSERT_TRUE(p->accepted(30)) << "router never called";
    // The TX5xx's opening, then the Probel 7 router's tally: source 3 on
    // destination 5.
    EXPECT_TRUE(tx5xx.heard(bytesOf({0xFF, 0x02, 0xFF, 0x2B, 0x01, 0x01}), 20));
    const std::string tally = bytesOf({0xFF, 0x03, 0x00, 0x04, 0x02, 0x77});
    ASSERT_EQ(write(probel7.conn, tally.data(), tally.size()), ssize_t(tally.size()));
    // Destination 9, source 5 on each: the TX5xx's video bus and Cut, the
    // Probel 8 connect, the device server's command 43.
    EXPECT_TRUE(tx5xx.heard(bytesOf({0xFF, 0x0B, 0x05, 0xFF, 0x04, 0x05, 0x01, 0xFF, 0x05, 0x00, 0x01}), 20))
        << TEST_HEX_PAIRS(tx5xx.got);
    EXPECT_TRUE(tx5xx.heard(bytesOf({0xFF, 0x11}), 20)) << TEST_HEX_PAIRS(tx5xx.got);
    EXPECT_TRUE(probel8.heard(bytesOf({0x10, 0x02, 0x02, 0x00, 0x00, 0x08, 0x04, 0x05, 0xED, 0x10, 0x03}), 20))
        << TEST_HEX_PAIRS(probel8.got);
    CLS_ADR adr = server->address();
    ASSERT_EQ(DEVMAN_CL_INIT(TEST_PSTR("Test")), 1);
    DEVMAN_CL_CAPTURE_REC *asker = DEVMAN_CL_CAPTURE(&adr, kDeck, nullptr, 2, nullptr, 0);
    ASSERT_NE(asker, nullptr);
    const auto last = [&](uint32_t word) {
        DEVMAN_CL_CMD c;
        DEVMAN_CL_CMD_INIT(&c, 0);
        c.command = kCmdLastWord;
        c.param[0] = word;
        return DEVMAN_CL_CMD_EXTENDED(asker, &c, nullptr, 0, 0, nullptr, 0);
    };
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return last(0) == kCmdCross; }, 20));
    EXPECT_EQ(last(1), 9u);
    EXPECT_EQ(last(2), 5u);
    EXPECT_EQ(last(3), 1u);
    EXPECT_EQ(KELD_TEST_STOP(pid), 0);
    _DEVMAN_CL_KILL(0);
    while (gCLSC) CLS_CLIENT_KILL(gCLSC);
    _CLS_KILL(0);
}

// A TX5xx router of the list has its table of transitions set by the
// settings command, stored where the router reads it.
TEST(RouterMakesKeld, TheSettingsCommandSetsATX5xxRoutersTransitions)
{
    const std::string dir = TEST_TEMP_DIR("mtxmakes-keld-set");
    const std::string settings = dir + "/settings";
    KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
    const KELD_TEST_CLI router = KELD_TEST_SETTINGS(settings, routerSets(0, 36, 1));
    ASSERT_EQ(router.status, 0) << router.err;
    const KELD_TEST_CLI set = KELD_TEST_SETTINGS(
        settings, {"--set", "R1 Transitions[0].name=Dissolve", "--set", "R1 Transitions[0].videoOffset=25"});
    ASSERT_EQ(set.status, 0) << set.err;
    const std::vector<uint8_t> stored = TEST_READ_FILE(settings + "/R1 Transitions");
    ASSERT_EQ(stored.size(), 256u);
    EXPECT_EQ(std::string(stored.begin() + 4, stored.begin() + 13), "\x08" "Dissolve");
    EXPECT_EQ(CORE_GET_BE32(stored.data() + 84), 25u);
}

// The stand-in, run only in the child.
TEST(DevmanStandIn, DISABLED_Serve) { DEVMAN_STAND_IN_SERVE(); }

}  // namespace mtxmakes_keld_test
