// A newsroom system against keld with the newsroom bit (--mask 0x100):
// its settings name the listeners' ports and the NCS. The glue runs
// without media objects here, so a roCreate is answered "OK" (the driver
// keeps the running order) and reqMachInfo with the glue's texts, the
// machine's address and the driver's own revisions.
#include <sys/socket.h>

#include "app/keld_child.h"
#include "comm/address.h"
#include "comm/pypeer.h"
#include "core/shell.h"
#include "mos/mos_keld.h"

namespace {

TEST(MosKeld, NcsTalksToTheNewsroomServer)
{
    const std::string dir = TEST_TEMP_DIR("moskeld");
    const std::string settings = dir + "/server";
    KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
    const uint16_t upper = KELD_TEST_FREE_PORT(), lower = KELD_TEST_FREE_PORT();
    // The glue without media objects (the version 1.x one would hold the NCS
    // back until a playout server is there); nobody listens for the driver:
    // it keeps trying.
    ASSERT_NO_FATAL_FAILURE(MOS_TEST_WRITE_KELD_SETTINGS(settings, {lower, upper, 0, 0, 0, 0}));
    const pid_t keld = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x100"});
    KeldGroupGuard guard{keld};
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(upper); }, 30)) << "the listener does not answer";

    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = MOS_TEST_ASK(py, "connect " + std::to_string(upper)).substr(5);
    ASSERT_EQ(MOS_TEST_ASK(py, "send " + up + " " +
                                 TEST_HEX(MOS_TEST_DOC("<roCreate><roID>RO1</roID><roSlug>News</roSlug></roCreate>"))),
              "sent");
    std::string l = MOS_TEST_ASK(py, "recv " + up + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    EXPECT_NE(TEST_UNHEX(l.substr(4)).find("<roStatus>OK</roStatus>"), std::string::npos) << TEST_UNHEX(l.substr(4));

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
