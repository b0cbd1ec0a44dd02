// End to end: a python3 NCS and `keld --mask 0x100`, whose version 1.x
// media object is linked to the stand-in playout server (mos_playout.h)
// with one station: the NCS asks for the playout server's clips on the
// lower port, and its running orders on the upper port become records of
// the playout server.
#include <memory>

#include "app/keld_child.h"
#include "comm/pypeer.h"
#include "db/clsclient.h"
#include "mos/mos_keld.h"
#include "mos/mos_playout.h"
#include "mos/mosglue.h"
#include "mos/mosv1ro.h"

namespace {

// Tests keld as a child process between a python peer, which plays the NCS, and a playout server
// process. A message goes from the peer to one of keld's two ports, and keld works on the playout
// server; control, a second client of that server, places clips and reads records back, so results
// are checked without keld's help. SetUp starts only the playout server. Each test calls launch
// after placing its clips, and ask and exchange need the peer that launch creates last.
struct MosV1Keld : ::testing::Test {
    MosDriverWorld world;
    std::unique_ptr<MosPlayoutProcess> playout;
    CLS_CLIENT *control = nullptr;
    std::string dir;
    uint16_t lower = 0, upper = 0;
    // Stays -1 until launch has started the child; TearDown runs even if it never did.
    pid_t keld = -1;
    std::unique_ptr<TEST_PY_PEER> py;

    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
        playout = std::make_unique<MosPlayoutProcess>(1);
        ASSERT_NE(playout->port, 0);
        control = PLAYOUT_TEST_CONTROL(uint16_t(playout->port), nullptr);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override
    {
        // keld stops first, so its log is complete when it is read, and its link ends while the
        // playout server is still running.
        KELD_TEST_STOP(keld);
        if (HasFailure()) {
            const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/keld.err");
            ADD_FAILURE() << "keld's log:\n" << std::string(err.begin(), err.end());
        }
        py.reset();
        // The client goes before the server process it is connected to.
        if (control) CLS_CLIENT_KILL(control);
        playout.reset();
        world.leave();
    }
    // keld with the driver's and the glue's settings, as the panels would
    // write them, and the NCS.
    void launch()
    {
        dir = TEST_TEMP_DIR("mosv1keld");
        const std::string settings = dir + "/server";
        KELD_TEST_WRITE_SETUP(settings, KELD_TEST_FREE_PORT());
        upper = KELD_TEST_FREE_PORT();
        lower = KELD_TEST_FREE_PORT();
        // Points this process at the directory the child will use, so the driver started here
        // saves its settings where keld looks for them. The option only borrows the text of a
        // local string.
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        ASSERT_TRUE(world.start());
        ASSERT_NO_FATAL_FAILURE(
            MOS_TEST_SAVE_KELD_SETTINGS({lower, upper, 0, 0, KELD_MOS_OBJECT_V1X, uint16_t(playout->port)}));
        MOS_KILL();
        // Necessary before launch returns, as settingsDir would otherwise point into a string that
        // is gone.
        gSHELL_OPTIONS = {};
        keld = KELD_TEST_START(settings, dir + "/keld.err", {"--mask", "0x100"});
        // Both ports must accept a connection, for up to 30 seconds, before the peer may be asked
        // to connect.
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(lower) && KELD_TEST_CONNECTS(upper); }, 30))
            << "the listeners do not answer";
        py = std::make_unique<TEST_PY_PEER>("../mos/mos_ncs.py", std::vector<std::string>{});
    }
    std::string ask(const std::string &command) { return MOS_TEST_ASK(*py, command); }
    // The NCS sends body and gets the next message on sock.
    std::string exchange(const std::string &sock, const std::string &body, int seconds = 40)
    {
        // The document travels as hex, since the peer takes its commands as text with spaces
        // between the parts, and XML contains spaces itself.
        EXPECT_EQ(ask("send " + sock + " " + TEST_HEX(MOS_TEST_DOC(body))), "sent");
        const std::string l = ask("recv " + sock + " " + std::to_string(seconds));
        EXPECT_EQ(l.substr(0, 4), "msg ") << l;
        // Anything but a message is returned as it came, so the caller's own check fails and
        // prints the peer's words.
        return l.substr(0, 4) == "msg " ? TEST_UNHEX(l.substr(4)) : l;
    }
    // Uses the glue's own conversion from record number to object ID, so the tests follow its
    // format.
    static std::string objID(uint32_t id)
    {
        uint8_t t[256];
        _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(id, t);
        return STR_TEXT(t);
    }
};

}  // namespace

TEST_F(MosV1Keld, NcsSeesThePlayoutServersClips)
{
    // Placed before keld starts, so the clip is already there when the link synchronises.
    const uint32_t logo = PLAYOUT_TEST_CLIP(control, "Logo", KELD_MOS_V1X_OPTI_STILL, 1);
    ASSERT_NE(logo, 0u);
    ASSERT_NO_FATAL_FAILURE(launch());
    // The peer's reply has five characters in front of the socket's name, which is what later
    // commands need.
    const std::string sock = ask("connect " + std::to_string(lower)).substr(5);
    // Held back until the link has synchronised, then answered.
    const std::string obj = exchange(sock, "<mosReqObj><objID>" + objID(logo) + "</objID></mosReqObj>");
    EXPECT_NE(obj.find("<objID>" + objID(logo) + "</objID>"), std::string::npos) << obj;
    EXPECT_NE(obj.find("<objType>STILL</objType>"), std::string::npos) << obj;
    EXPECT_NE(obj.find("<objTB>0</objTB>"), std::string::npos) << obj;
    EXPECT_NE(obj.find("<objDur>1</objDur>"), std::string::npos) << obj;
    // An ID of the right form for a record the playout server does not hold is refused, not left
    // without an answer.
    const std::string other = exchange(sock, "<mosReqObj><objID>KELD1_OBJECT_0x00FFFFFF</objID></mosReqObj>", 30);
    EXPECT_NE(other.find("NACK"), std::string::npos) << other;
}

// roCreate, roReplace and roDelete are answered "OK" once the playout
// server holds what they wrote: the running order's record and its blocks.
TEST_F(MosV1Keld, NcsRunningOrdersBecomePlayoutRecords)
{
    const uint32_t fire = PLAYOUT_TEST_CLIP(control, "Fire", 0, 250);
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string up = ask("connect " + std::to_string(upper)).substr(5);
    const auto item = [](const char *id, const std::string &obj, const char *mos) {
        return std::string("<item><itemID>") + id + "</itemID><itemSlug>Clip</itemSlug><objID>" + obj +
               "</objID><mosID>" + mos + "</mosID><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item>";
    };
    // I1 names the clip made above under this MOS, while I2 names an object of another one. Both
    // must become blocks, but only I1 can get a clip.
    const std::string s1 = "<story><storyID>S1</storyID><storySlug>First</storySlug>" + item("I1", objID(fire), "KELD") +
                           item("I2", "ELSEWHERE_7", "OTHER") + "</story>";
    const std::string s2 = "<story><storyID>S2</storyID><storySlug>Second</storySlug></story>";
    const auto ro = [](const char *kind, const std::string &stories) {
        return std::string("<") + kind + "><roID>RO1</roID><roSlug>Evening news</roSlug>" + stories + "</" + kind +
               ">";
    };
    // Each record becomes one text: first the numbers, order and clip, then the story and item
    // IDs, with a space after every field. An empty item ID therefore leaves two spaces at the
    // end.
    const auto blocks = [&] {
        return PLAYOUT_TEST_RECORDS(control, BASE_PLAYOUT_BLCK_TABLE, {KELD_MOS_V1X_F_MSid, KELD_MOS_V1X_F_MSii},
                                    {KELD_MOS_V1X_F_ORDR, KELD_MOS_V1X_F_CLIP});
    };

    std::string m = exchange(up, ro("roCreate", s1 + s2), 60);
    EXPECT_NE(m.find("<roStatus>OK</roStatus>"), std::string::npos) << m;
    EXPECT_EQ(PLAYOUT_TEST_RECORDS(control, BASE_PLAYOUT_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI, KELD_MOS_V1X_F_NAME}, {}),
              (std::vector<std::string>{"RO1 Evening news "}));
    const std::string clip = std::to_string(fire);
    // A story takes a block of its own, followed by one for each item: S1 is 1, I1 is 2 with the
    // clip, I2 is 3 with clip 0, and the empty S2 is 4.
    EXPECT_EQ(blocks(), (std::vector<std::string>{"1 0 S1  ", "2 " + clip + " S1 I1 ", "3 0 S1 I2 ", "4 0 S2  "}));

    m = exchange(up, ro("roCreate", s1));
    EXPECT_NE(m.find("allready exists</roStatus>"), std::string::npos) << m;   // the driver keeps it too

    m = exchange(up, ro("roReplace", s1));
    EXPECT_NE(m.find("<roStatus>OK</roStatus>"), std::string::npos) << m;
    // The block of S2 is gone and the numbering starts at 1 again, so the replacement left nothing
    // of the former list.
    EXPECT_EQ(blocks(), (std::vector<std::string>{"1 0 S1  ", "2 " + clip + " S1 I1 ", "3 0 S1 I2 "}));

    m = exchange(up, "<roDelete><roID>RO1</roID></roDelete>");
    EXPECT_NE(m.find("<roStatus>OK</roStatus>"), std::string::npos) << m;
    // Read right after the answer without waiting, because "OK" is sent only once the record has
    // been removed.
    EXPECT_TRUE(PLAYOUT_TEST_RECORDS(control, BASE_PLAYOUT_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI}, {}).empty());
}
