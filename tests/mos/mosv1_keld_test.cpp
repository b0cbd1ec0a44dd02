// End to end: a python3 NCS on the lower port of `keld --mask 0x100`,
// whose version 1.x media object is linked to the stand-in playout server
// (mos_playout.h) holding a still clip.
#include <sys/socket.h>

#include "app/keld_child.h"
#include "comm/address.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/tcp.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "db/clsclient.h"
#include "mos/mos_driver.h"
#include "mos/mos_playout.h"
#include "mos/mosglue.h"

namespace {

void keldControlData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
void keldControlStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); }

std::string keldMosAsk(TEST_PY_PEER &py, const std::string &command)
{
    py.send((command + "\n").c_str());
    return py.line(60);
}

std::string keldMosDoc(const std::string &body)
{
    return "<mos><mosID>KELD</mosID><ncsID>NCS1</ncsID><messageID>1</messageID>" + body + "</mos>";
}

TEST(MosV1Keld, NcsSeesThePlayoutServersClips)
{
    MosDriverWorld world;
    world.enter();
    ASSERT_TRUE(CLS_INIT());
    NTM_CLS_INSTALL();
    PlayoutProcess playout(0);
    ASSERT_NE(playout.port, 0);

    // A still clip on the playout server, written through a client of ours.
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(playout.port);
    CLS_CLIENT *control = CLS_CLIENT_INIT_AND_OPEN(&a, keldControlData, nullptr, keldControlStatus, 0);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            CLS_CLIENT_IDLE(control);
            _OT_IDLE(0);
            return CLS_CLIENT_IS_ONLINE(control) != 0;
        },
        20));
    NTM_CURS *c = NTM_CURS_NEW(KELD_MOS_V1X_BASE_ID, KELD_MOS_V1X_CLIP_TABLE, NTM_CURS_F_RAW, control, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("CLIP"), 0, TEST_PSTR("Logo"), 5, 0);
    uint8_t opti[KELD_MOS_V1X_OPTI_SIZE] = {0};
    CORE_PUT_BE32(opti + KELD_MOS_V1X_OPTI_FLAGS_AT, KELD_MOS_V1X_OPTI_STILL);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("OPTI"), 0, opti, sizeof opti, 0);
    const uint32_t logo = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);

    // The driver's and the glue's settings, as the panels would write them.
    const std::string dir = TEST_TEMP_DIR("mosv1keld");
    const std::string settings = dir + "/server";
    KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
    const uint16_t upper = KELD_TEST_FREE_PORT(), lower = KELD_TEST_FREE_PORT();
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    ASSERT_TRUE(world.start());
    strcpy(gMOS->settings.mosID, "KELD");
    gMOS->settings.lower.tcpPort = int16_t(lower);
    gMOS->settings.upper.tcpPort = int16_t(upper);
    gMOS->settings.loggingOn = 0;
    ASSERT_TRUE(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS1").data()));
    for (int side = 0; side < 2; side++) {
        CLS_ADR *n = side ? &gMOS->ncs[0].upper : &gMOS->ncs[0].lower;
        _MOS_PREFS_NCS_LIST_INIT_CONNECTION(n, side);
        STR_C2P("127.0.0.1", n->host);
        n->port = int16_t(KELD_TEST_FREE_PORT());
    }
    ASSERT_EQ(MOS_PREFS_SAVE(), 1);
    KELD_MOS_SETTINGS glue;
    _KELD_MOS_PREFS_DEFAULTS(&glue);
    glue.mediaObjects = KELD_MOS_OBJECT_V1X;
    glue.playout.port = int16_t(playout.port);
    _KELD_MOS_PREFS_SWIXEL(&glue);
    ASSERT_GT(FT_PREFS_WRITE(&glue, sizeof glue, TEST_PSTR("KELD-MOS Settings"), nullptr, 0, nullptr), 0);
    MOS_KILL();
    gSHELL_OPTIONS = {};

    const pid_t keld = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x100"});
    KeldGroupGuard guard{keld};
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(lower); }, 30)) << "the listener does not answer";

    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string sock = keldMosAsk(py, "connect " + std::to_string(lower)).substr(5);
    uint8_t id[256];
    _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(logo, id);
    // Held back until the link has synchronised, then answered.
    ASSERT_EQ(keldMosAsk(py, "send " + sock + " " +
                                 TEST_HEX(keldMosDoc("<mosReqObj><objID>" + STR_TEXT(id) + "</objID></mosReqObj>"))),
              "sent");
    std::string l = keldMosAsk(py, "recv " + sock + " 40");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    const std::string obj = TEST_UNHEX(l.substr(4));
    EXPECT_NE(obj.find("<objID>" + STR_TEXT(id) + "</objID>"), std::string::npos) << obj;
    EXPECT_NE(obj.find("<objType>STILL</objType>"), std::string::npos) << obj;
    EXPECT_NE(obj.find("<objTB>0</objTB>"), std::string::npos) << obj;
    EXPECT_NE(obj.find("<objDur>1</objDur>"), std::string::npos) << obj;

    ASSERT_EQ(keldMosAsk(py, "send " + sock + " " +
                                 TEST_HEX(keldMosDoc("<mosReqObj><objID>KELD1_OBJECT_0x00FFFFFF</objID></mosReqObj>"))),
              "sent");
    l = keldMosAsk(py, "recv " + sock + " 30");
    ASSERT_EQ(l.substr(0, 4), "msg ") << l;
    EXPECT_NE(TEST_UNHEX(l.substr(4)).find("NACK"), std::string::npos) << TEST_UNHEX(l.substr(4));
    KELD_TEST_STOP(keld);
    CLS_CLIENT_KILL(control);
    world.leave();
}

}   // namespace
