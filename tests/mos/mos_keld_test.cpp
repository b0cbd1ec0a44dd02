// A newsroom system against keld with the newsroom bit (--mask 0x100),
// headless, its settings written with keld --set as a person sets up a
// server without a window: the MOS ID, the listeners' ports and one NCS.
// The glue runs without media objects here, so a roCreate is answered "OK"
// (the driver keeps the running order), a heartbeat with one, and
// reqMachInfo with the glue's texts, the machine's address and the
// driver's own revisions.
#include <sys/socket.h>

#include "app/keld_child.h"
#include "comm/address.h"
#include "comm/pypeer.h"
#include "core/shell.h"
#include "mos/mos_keld.h"

namespace {

TEST(MosKeld, NcsTalksToAHeadlessServerSetUpFromTheCommandLine)
{
    const std::string dir = TEST_TEMP_DIR("moskeld");
    const std::string settings = dir + "/server";
    const uint16_t upper = KELD_TEST_FREE_PORT(), lower = KELD_TEST_FREE_PORT();
    // The glue without media objects (the version 1.x one would hold the NCS
    // back until a playout server is there); nobody listens for the driver
    // at the NCS's ports: it keeps trying.
    const std::string ncsLower = std::to_string(KELD_TEST_FREE_PORT()), ncsUpper = std::to_string(KELD_TEST_FREE_PORT());
    ASSERT_TRUE(KELD_TEST_SET(settings, {"KELD Setup.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT()),
                                         "MOS Settings.mosID=KELD", "MOS Settings.loggingOn=0",
                                         "MOS Settings.lowerTcpPort=" + std::to_string(lower),
                                         "MOS Settings.upperTcpPort=" + std::to_string(upper),
                                         "MOS NCS List[0].ncsID=NCS1", "MOS NCS List[0].lowerHost=127.0.0.1",
                                         "MOS NCS List[0].lowerPort=" + ncsLower, "MOS NCS List[0].upperHost=127.0.0.1",
                                         "MOS NCS List[0].upperPort=" + ncsUpper, "KELD-MOS Settings.mediaObjects=0"}));
    const pid_t keld = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x100"});
    KeldGroupGuard guard{keld};
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(upper); }, 30)) << "the listener does not answer";

    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = MOS_TEST_ASK(py, "connect " + std::to_string(upper)).substr(5);
    ASSERT_EQ(MOS_TEST_ASK(py, "send " + up + " " +
                                 TEST_HEX(MOS_TEST_DOC("<roCreate><roID>RO1</roID><roSlug>News</roSlug>"
                                                       "<story><storyID>A</storyID></story>"
                                                       "<story><storyID>B</storyID></story></roCreate>"))),
              "sent");
    std::string l = MOS_TEST_ASK(py, "recv " + up + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    EXPECT_NE(TEST_UNHEX(l.substr(4)).find("<roStatus>OK</roStatus>"), std::string::npos) << TEST_UNHEX(l.substr(4));
    // A swap the driver made in its running order is answered as made.
    ASSERT_EQ(MOS_TEST_ASK(py, "send " + up + " " +
                                 TEST_HEX(MOS_TEST_DOC("<roStorySwap><roID>RO1</roID><storyID>A</storyID>"
                                                       "<storyID>B</storyID></roStorySwap>"))),
              "sent");
    l = MOS_TEST_ASK(py, "recv " + up + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    EXPECT_NE(TEST_UNHEX(l.substr(4)).find("<roStatus>OK</roStatus>"), std::string::npos) << TEST_UNHEX(l.substr(4));

    ASSERT_EQ(MOS_TEST_ASK(py, "send " + up + " " +
                                 TEST_HEX(MOS_TEST_DOC("<heartbeat><time>2026-12-29T10:00:00,000</time></heartbeat>"))),
              "sent");
    l = MOS_TEST_ASK(py, "recv " + up + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    EXPECT_NE(TEST_UNHEX(l.substr(4)).find("<heartbeat>"), std::string::npos) << TEST_UNHEX(l.substr(4));

    ASSERT_EQ(MOS_TEST_ASK(py, "send " + up + " " + TEST_HEX(MOS_TEST_DOC("<reqMachInfo/>"))), "sent");
    l = MOS_TEST_ASK(py, "recv " + up + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    const std::string info = TEST_UNHEX(l.substr(4));
    EXPECT_NE(info.find("<swRev>V1.6.3</swRev>"), std::string::npos) << info;
    EXPECT_NE(info.find("<manufacturer>Quorvantelbrix B.V.</manufacturer>"), std::string::npos);
    EXPECT_NE(info.find("<model>KELD Zorezirevu Media Object Server</model>"), std::string::npos);
    EXPECT_NE(info.find("<hwRev>n/a</hwRev>"), std::string::npos);
    EXPECT_NE(info.find("<SN>n/a</SN>"), std::string::npos);
    uint8_t ip[256] = {0};
    CLS_GET_LOCAL_IPADR(ip, nullptr);
    EXPECT_NE(info.find("<ID>" + STR_TEXT(ip) + "</ID>"), std::string::npos);
    EXPECT_NE(info.find("<mosRev>V2.8</mosRev>"), std::string::npos);
    EXPECT_NE(info.find("<mosProfile4>YES</mosProfile4>"), std::string::npos);
    KELD_TEST_STOP(keld);
}

}   // namespace
