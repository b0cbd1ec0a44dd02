// The playout product and our own server (keld with the content, access and
// resource bits) over loopback: the link's creates through the
// workstation's logged-on connection get the server's 103; the link's own
// connection, which never logs on, is not answered; a connection to the
// database port carries database traffic; and a python stand-in of the
// product announces files as a logged-on station and as the guest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "com_fixture.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "comm/tcp.h"
#include "content/content.h"
#include "content/content_server.h"
#include "core/async.h"
#include "core/cpt.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "content/dirsetup.h"
#include "core/objurl.h"
#include "engine/comcont.h"
#include "app/complink.h"

namespace complink_remote_test {

constexpr uint32_t kPrMCON = CP_FOURCC("MCON"), kPrMEDI = CP_FOURCC("MEDI");
constexpr uint32_t kPrContainer = 12;

// A clock for the wait without an answer: every reading runs the network
// and moves on a second.
CPT gPrStart;
uint32_t gPrSeconds;
bool gPrInside;
uint32_t PR_CLOCK(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    if (!gPrInside) {
        gPrInside = true;
        _OT_IDLE(0);
        gPrSeconds++;
        gPrInside = false;
    }
    CPT now = gPrStart;
    CPT_ADD_SECONDS(&now, gPrSeconds);
    if (out) *out = now;
    return 0;
}

struct PlayoutRemote : ContentServer {
    std::string media, volume, serverDir, adminKey;

    // The server's access base made here before it starts, so that this
    // test knows the Administrator's client key; the server opens it then.
    void makeAccessBase()
    {
        serverDir = dir + "/server";
        ASSERT_NE(KELD_TEST_OPEN_ACCESS_BASE(serverDir), nullptr);
        adminKey = KELD_TEST_CLIENT_KEY("Administrator", KELD_TEST_ADMIN_PASSWORD(serverDir));
        KELDACM_KILL();
        gSHELL_OPTIONS = {};
        ASSERT_FALSE(adminKey.empty());
    }

    void TearDown() override
    {
        _KELDTV_REMOTE_KILL();
        gKELDTV_DATABASE_PORT = KELDTV_DATABASE_PORT;
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        ContentServer::TearDown();
    }
    static CLS_CLIENT *server() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    CLS_ADR address() const
    {
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(port);
        return a;
    }
    // The server up, the workstation logged on as the Administrator, and a
    // container record named volume made by the workstation on the server:
    // a folder container onto media (mounted there), or one of kind 0.
    void up(const char *mask = "0x31", bool folder = false)
    {
        media = TEST_TEMP_DIR("playmedia");
        for (const char *f : {"take.wav", "late.wav", "short.wav", "memo.wav", "guest.wav"})
            std::ofstream(media + "/" + f) << "take";
        ASSERT_NO_FATAL_FAILURE(begin(mask));
        KELD_CONTENT_REGISTER();
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        volume = "Vol";
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPrMCON, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, server(), nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        const uint32_t id = kPrContainer;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, TEST_PSTR(volume.c_str()), 0, 0);
        if (folder) {
            ASSERT_NO_FATAL_FAILURE(makeFolder(c));
        }
        ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        if (folder) {
            ASSERT_TRUE(mounted());
        }
    }
    // The selection's row 0 a folder container onto media.
    void makeFolder(NTM_CURS *c) const
    {
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(media.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("KIND"), 0, &kind, sizeof kind, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, setup.data(), uint32_t(setup.size()), 0);
    }
    // Mounted, the server writes the folder's space into the record.
    static bool mounted()
    {
        return TEST_WAIT_UNTIL([] { return !texts(server(), kPrMCON, CP_FOURCC("DESC"))[kPrContainer].empty(); }, 30);
    }
    // A text field of every record of a table on the server, by record id.
    static std::map<uint32_t, std::string> texts(CLS_CLIENT *client, uint32_t table, uint32_t field)
    {
        std::map<uint32_t, std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, client, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t p[256] = {};
            NTM_CURS_FIELD_GET(c, 0, field, i, p, sizeof p);
            out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = STR_TEXT(p);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    // The container's materials on the server: file name -> material id.
    static std::map<std::string, uint32_t> materials(CLS_CLIENT *client)
    {
        std::map<std::string, uint32_t> out;
        const auto containers = COM_TEST_COLUMN(client, kPrMEDI, CP_FOURCC("MCON"));
        for (const auto &[id, file] : texts(client, kPrMEDI, CP_FOURCC("FNAM")))
            if (containers.count(id) && containers.at(id) == kPrContainer) out[file] = id;
        return out;
    }
};

// A folder container the workstation made on the server is mounted there;
// the link's creates on the workstation's logged-on connection get the
// server's 103: 1234 with the file registered for 484 and 488 bytes, 0 for
// 652 bytes (no record the server takes). The link's own connection never
// logs on: its create is not answered, gives 0 after the 60 seconds of the
// test's clock, and registers nothing.
TEST_F(PlayoutRemote, LinkCreatesAreAnsweredByOurServer)
{
    ASSERT_NO_FATAL_FAILURE(up("0x31", true));
    const CLS_ADR adr = address();
    const uint32_t frames = 250;
    struct Case {
        const char *file;
        const uint32_t *extra;
        bool category;
        uint32_t answer;
    } cases[] = {
        {"take.wav", nullptr, false, KELDACM_CONT_FILE_ANSWER},
        {"late.wav", &frames, false, KELDACM_CONT_FILE_ANSWER},
        {"memo.wav", nullptr, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        KELDTV_CLIP_CREATE clip{};
        const std::string name = std::string("Clip ") + c.file;
        clip.name = TEST_PSTR(name.c_str());
        clip.volume = TEST_PSTR(volume.c_str());
        clip.file = TEST_PSTR(c.file);
        clip.extra = c.extra;
        if (c.category) clip.category[3] = TEST_PSTR("a memo");
        uint32_t id = 99;
        EXPECT_EQ(KELDTV_REMOTE_CREATE_CLIP_5(&adr, gKELDACM_CLIENT, &clip, &id), 1);
        EXPECT_EQ(id, c.answer);
    }
    EXPECT_EQ(KELDTV_REMOTE_CNXN_COUNT(), 0u) << "a given connection is used as it is";
    const auto registered = materials(server());
    EXPECT_EQ(registered.count("take.wav"), 1u);
    EXPECT_EQ(registered.count("late.wav"), 1u);
    EXPECT_EQ(registered.count("memo.wav"), 0u);

    KELDTV_CLIP_CREATE clip{};
    clip.name = TEST_PSTR("Unproved");
    clip.volume = TEST_PSTR(volume.c_str());
    clip.file = TEST_PSTR("guest.wav");
    CPT_RTC_GET(&gPrStart);
    gPrSeconds = 0;
    CP_ASYNC_CLOCK_SET_SOURCE(PR_CLOCK, 0);
    uint32_t id = 99;
    EXPECT_EQ(KELDTV_REMOTE_CREATE_CLIP_5(&adr, nullptr, &clip, &id), 0);
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    EXPECT_EQ(id, 0u);
    EXPECT_GE(gPrSeconds, KELDTV_REPLY_SECONDS);
    EXPECT_EQ(KELDTV_REMOTE_CNXN_COUNT(), 1u);
    settle();
    EXPECT_EQ(materials(server()).count("guest.wav"), 0u);
}

// A station changes a container of kind 0 into a folder container: the
// server mounts it (the change does not wait for the mount's own write) and
// registers an announced file of the folder.
TEST_F(PlayoutRemote, AContainerChangedIntoAFolderIsMounted)
{
    ASSERT_NO_FATAL_FAILURE(up());
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPrMCON, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, server(), nullptr, 0);
    ASSERT_NE(c, nullptr);
    const uint32_t id = kPrContainer;
    ASSERT_TRUE(NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
    ASSERT_NO_FATAL_FAILURE(makeFolder(c));
    EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    ASSERT_TRUE(mounted());
    const CLS_ADR adr = address();
    KELDTV_CLIP_CREATE clip{};
    clip.name = TEST_PSTR("Take");
    clip.volume = TEST_PSTR(volume.c_str());
    clip.file = TEST_PSTR("take.wav");
    uint32_t answer = 99;
    EXPECT_EQ(KELDTV_REMOTE_CREATE_CLIP_5(&adr, gKELDACM_CLIENT, &clip, &answer), 1);
    EXPECT_EQ(answer, uint32_t(KELDACM_CONT_FILE_ANSWER));
    EXPECT_EQ(materials(server()).count("take.wav"), 1u);
}

// A server at the database port (8026; here the fixture's, chosen at run
// time): the link's connection to it carries database traffic, so a
// station's logon and a cursor of the content base work on it.
TEST_F(PlayoutRemote, DatabasePortCarriesDatabaseTraffic)
{
    gKELDTV_DATABASE_PORT = port;
    ASSERT_NO_FATAL_FAILURE(up());
    const CLS_ADR adr = address();
    CLS_CLIENT *link = _KELDTV_REMOTE_CREATE_CNXN(&adr);
    ASSERT_NE(link, nullptr);
    KELDACM_APPL_INFO info{};
    info.mask = KELD_MOD_CLIENT_UI;
    KELDACM_APPL_INFO_SWIXEL(&info);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *answer = CLS_CLIENT_SYNC_RETRIEVE(link, KELDACM_MSG_APPL_REGISTER, &info, sizeof info,
                                            KELDACM_MSG_APPL_ANSWER, KELDACM_MSG_APPL_ANSWER, &timedOut, &type);
    ASSERT_NE(answer, nullptr);
    MEM_DISPOSE_PTR(&answer);
    ASSERT_NE(KELD_TEST_PROVE(link, "Administrator", adminPassword()), 0u);
    EXPECT_EQ(texts(link, kPrMCON, CP_FOURCC("NAME")).at(kPrContainer), volume);
    EXPECT_EQ(_KELDTV_REMOTE_CREATE_CNXN(&adr), link) << "one connection per address";
}

// The product's stand-in logs on and announces files: each is answered;
// names of more than one component, unknown containers, 652 bytes and the
// guest get 0; nothing is registered without a mounted container.
TEST_F(PlayoutRemote, ProductStandInAnnouncesItsFiles)
{
    ASSERT_NO_FATAL_FAILURE(makeAccessBase());
    ASSERT_NO_FATAL_FAILURE(up());
    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/engine/playout_peer.py' " + std::to_string(port) +
                            " " + adminKey + " '" + volume + "' 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, f)) out += line;
    const int status = pclose(f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("0 failed"), std::string::npos) << out;
    settle();
    EXPECT_TRUE(materials(server()).empty());
}

}  // namespace complink_remote_test
