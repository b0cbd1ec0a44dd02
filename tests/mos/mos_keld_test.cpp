// A newsroom system against keld with the newsroom bit (--mask 0x100):
// its settings name the listeners' ports and the NCS. The glue runs
// without media objects here, so a roCreate is answered "OK" (the driver
// keeps the running order) and reqMachInfo with the glue's texts, the
// machine's address and the driver's own revisions.
#include <sys/socket.h>

#include "app/keld_child.h"
#include "comm/address.h"
#include "comm/pypeer.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "mos/mos_driver.h"
#include "mos/mosglue.h"

namespace {

std::string mosKeldDoc(const std::string &body)
{
    return "<mos><mosID>KELD</mosID><ncsID>NCS1</ncsID>" + body + "</mos>";
}

std::string mosKeldAsk(TEST_PY_PEER &py, const std::string &command)
{
    py.send((command + "\n").c_str());
    return py.line(60);
}

TEST(MosKeld, NcsTalksToTheNewsroomServer)
{
    const std::string dir = TEST_TEMP_DIR("moskeld");
    const std::string settings = dir + "/server";
    KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
    const uint16_t upper = KELD_TEST_FREE_PORT(), lower = KELD_TEST_FREE_PORT();
    {
        // The driver's settings and NCS list, written as the panels would.
        MosDriverWorld world;
        world.enter();
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        ASSERT_TRUE(world.start());
        strcpy(gMOS->settings.mosID, "KELD");
        gMOS->settings.lower.tcpPort = int16_t(lower);
        gMOS->settings.upper.tcpPort = int16_t(upper);
        gMOS->settings.loggingOn = 0;
        ASSERT_TRUE(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS1").data()));
        for (int side = 0; side < 2; side++) {
            CLS_ADR *a = side ? &gMOS->ncs[0].upper : &gMOS->ncs[0].lower;
            _MOS_PREFS_NCS_LIST_INIT_CONNECTION(a, side);
            STR_C2P("127.0.0.1", a->host);
            a->port = int16_t(KELD_TEST_FREE_PORT());   // nobody listens: the driver keeps trying
        }
        ASSERT_EQ(MOS_PREFS_SAVE(), 1);
        // The glue without media objects (the version 1.x one would hold the
        // NCS back until a playout server is there).
        KELD_MOS_SETTINGS glue;
        _KELD_MOS_PREFS_DEFAULTS(&glue);
        glue.mediaObjects = 0;
        _KELD_MOS_PREFS_SWIXEL(&glue);
        ASSERT_GT(FT_PREFS_WRITE(&glue, sizeof glue, TEST_PSTR("KELD-MOS Settings"), nullptr, 0, nullptr), 0);
        world.leave();
        gSHELL_OPTIONS = {};
    }
    const pid_t keld = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x100"});
    KeldGroupGuard guard{keld};
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(upper); }, 30)) << "the listener does not answer";

    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = mosKeldAsk(py, "connect " + std::to_string(upper)).substr(5);
    ASSERT_EQ(mosKeldAsk(py, "send " + up + " " +
                                 TEST_HEX(mosKeldDoc("<roCreate><roID>RO1</roID><roSlug>News</roSlug></roCreate>"))),
              "sent");
    std::string l = mosKeldAsk(py, "recv " + up + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    EXPECT_NE(TEST_UNHEX(l.substr(4)).find("<roStatus>OK</roStatus>"), std::string::npos) << TEST_UNHEX(l.substr(4));

    ASSERT_EQ(mosKeldAsk(py, "send " + up + " " + TEST_HEX(mosKeldDoc("<reqMachInfo/>"))), "sent");
    l = mosKeldAsk(py, "recv " + up + " 30");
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
