// The router glue of a real keld (the glue's module bit alone): two Kramer
// 2000 routers simulated by the test on loopback TCP, set up by the
// settings command; a crosspoint the first reports is set on the second's
// wire by a rule with multiplier 2 and offset 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/keld_child.h"
#include "core/byteorder.h"
#include "engine/comrtrglue.h"
#include "engine/rtr_peer.h"

namespace comrtrglue_keld_test {

std::vector<std::string> routerSets(int entry, uint32_t id, const char *name, uint16_t port)
{
    const std::string r = "Routers[" + std::to_string(entry) + "].";
    return {"--set", r + "id=" + std::to_string(id),     "--set", r + "router.name=" + name,
            "--set", r + "router.type=16",               "--set", r + "router.levels=1",
            "--set", r + "router.connectionHost=127.0.0.1", "--set", r + "router.connectionPort=" + std::to_string(port),
            "--set", r + "router.connectionKind=tcpip"};
}

TEST(RouterGlueKeld, ACrosspointReportedOnOneRouterIsSetOnTheOther)
{
    const std::string dir = TEST_TEMP_DIR("rtrglue-keld");
    const std::string settings = dir + "/settings";
    KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
    RTR_TEST_PEER a, b;
    ASSERT_TRUE(a.port && b.port);
    std::vector<std::string> sets = routerSets(0, 1, "A", a.port);
    const std::vector<std::string> more = routerSets(1, 2, "B", b.port);
    sets.insert(sets.end(), more.begin(), more.end());
    const KELD_TEST_CLI set = KELD_TEST_SETTINGS(settings, sets);
    ASSERT_EQ(set.status, 0) << set.err;

    // One rule: A's level 1 onto B's level 1, numbers x 2 + 0 (less 1).
    KELDCOM_RTRGLUE_RULE rule{};
    rule.flags = CORE_BE(uint32_t(KELDCOM_RTRGLUE_RULE_ENABLED));
    rule.source = CORE_BE(uint32_t(1));
    rule.destination = CORE_BE(uint32_t(2));
    rule.level = rule.destinationLevel = CORE_BE(uint16_t(1));
    rule.multiplier = CORE_BE(uint16_t(2));
    rule.multiplier2 = CORE_BE(uint16_t(1));
    const auto *p = reinterpret_cast<const uint8_t *>(&rule);
    TEST_WRITE_FILE(settings + "/KELD Modules/Router Glue/Rules", std::vector<uint8_t>(p, p + sizeof rule));

    const pid_t pid = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x800"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(a.accepted(30)) << "router A never called";
    ASSERT_TRUE(b.accepted(30)) << "router B never called";
    // A reports source 3 on destination 5 of level 1.
    const char report[] = {0x41, char(0x83), char(0x85), char(0x81)};
    ASSERT_EQ(write(a.conn, report, sizeof report), ssize_t(sizeof report));
    const std::string got = b.read(4, 20);
    EXPECT_EQ(got, std::string("\x01\x89\x85\x81", 4)) << "destination 9, source 5 on level 1";
    EXPECT_EQ(KELD_TEST_STOP(pid), 0);
}

}  // namespace comrtrglue_keld_test
