// AV monitor panes of a station logged on to a real server with the
// hardware, content, access and resource engines (keld --mask 0x3D): each
// pane becomes a destination (a DEST row of kind 13 owned by the station,
// its components, DSTC rows for the kinds of material its players show);
// two panes are numbered one after the other; hiding and showing keeps the
// destination; a pane killed before the answer and a killed pane leave no
// row behind. Any logged-on station registers monitors, whatever its
// user's hardware rights, but only for the clients registered on it.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "hardware/hamlocal.h"
#include "hardware/hamrec.h"
#include "hardware/hardware.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "ui/ingest/avmon.h"
#include "ui/ingest/avmon_host.h"

namespace avmon_keld_test {

constexpr uint16_t kHost = AVMON_TEST_HOST_FIRST;
constexpr MPR_KIND_DESC kVideo = {2, "pane video", {testKindMain, testKindControl}, nullptr};
constexpr MPR_KIND_DESC kPrompter = {26, "pane prompter", {testKindMain, testKindControl}, nullptr};

struct AvMonKeld : ContentServer {
    CPWIND *host = nullptr;
    KELDACM_CLIENT_INFO *info = nullptr;
    std::vector<KELDGUI_AVMONITOR *> panes;

    void up(const char *user = "Administrator", const std::string &password = {})
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x3D"));
        // This station's 'mham' entry, as the start-up registers it where the engine does not run.
        KELDHAM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
        ASSERT_TRUE(logOn(user, password.empty() ? adminPassword() : password)) << TEST_FILED_MESSAGES();
        info = KELDCLM_GET_CURRENT_INFO();
        ASSERT_NE(info, nullptr);
        // The logon registered this computer in the server's resource base.
        ASSERT_TRUE(pump([&] { return KELDHAM_FIND_THIS_COMPUTER(info, nullptr, nullptr, nullptr, 0) != 0; }, 20));
        MPR_KIND_REGISTER(&kVideo);
        MPR_KIND_REGISTER(&kPrompter);
        ASSERT_EQ(MPR_INIT(0), 1);
        host = AVMON_TEST_HOST();
        ASSERT_NE(host, nullptr);
        gKELDGUI_AVMON_SEQUENCE = 0;
    }
    void TearDown() override
    {
        for (KELDGUI_AVMONITOR *&p : panes) KELDGUI_AVMONITOR_PANE_KILL(&p);
        settle(0.3);
        MPR_KILL();
        gKELD_APPL_HARDWARE = {};
        ContentServer::TearDown();
    }
    KELDGUI_AVMONITOR *pane(uint32_t options)
    {
        KELDGUI_AVMONITOR *p = KELDGUI_AVMONITOR_PANE_NEW(info, host, uint32_t(kHost + panes.size()), options, nullptr);
        EXPECT_NE(p, nullptr);
        panes.push_back(p);
        return p;
    }
    // A monitor's registration for client, sent by a station made by hand
    // as its bus would.
    static void askForMonitor(CLS_CLIENT *c, uint32_t client, uint32_t videoPlayer = 0)
    {
        KELDACM_IMC_HEADER h{};
        h.module = KELD_IMC_ID_HARDWARE;
        h.code = KELDHAM_MSG_AVMON_CREATE;
        h.uid = 0x4243;
        h.size = KELDHAM_AVMON_SIZE;
        h.order = KELDACM_IMC_NATIVE;
        _KELDACM_IMC_SWIXEL(&h);
        KELDHAM_AVMON r{};
        r.clientId = client;
        r.videoPlayer = videoPlayer;
        STR_C2P("By hand", r.name);
        if constexpr (std::endian::native == std::endian::little) KELDHAM_AVMON_SWIXEL(&r);
        std::vector<uint8_t> p(sizeof h + sizeof r);
        memcpy(p.data(), &h, sizeof h);
        memcpy(p.data() + sizeof h, &r, sizeof r);
        CLS_CLIENT_SEND(c, p.data(), KELDACM_MSG_IMC_SEND, uint32_t(p.size()));
    }
    // The DEST rows named "By hand": their ids.
    static std::vector<uint32_t> byHand()
    {
        std::vector<uint32_t> ids;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, CP_FOURCC("DEST"), resources(), NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t t[256] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, t, sizeof t);
            if (STR_TEXT(t) == "By hand") ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return ids;
    }
    static CLS_CLIENT *resources() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_RESOURCE]; }
    // The server's DEST row: its kind, owner and name ("" when there is none).
    struct Dest {
        uint16_t kind = 0;
        uint32_t owner = 0;
        std::string name;
    };
    static Dest dest(uint32_t id)
    {
        Dest d;
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELDREM_BASE_ID, CP_FOURCC("DEST"), resources(), id, NTM_CURS_F_RAW);
        if (!c) return d;
        if (NTM_CURS_RECORD_COUNT(c, 0)) {
            std::vector<uint8_t> data(8368);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), 0, data.data(), uint32_t(data.size()));
            memcpy(&d.kind, data.data(), 2);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DESC"), 0, &d.owner, 4);
            uint8_t name[256] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), 0, name, sizeof name);
            d.name = STR_TEXT(name);
        }
        NTM_CURS_DISPOSE(&c);
        return d;
    }
    // The components of a destination's DSTC rows, by the material's flavour.
    static std::multiset<std::pair<uint32_t, uint32_t>> materials(uint32_t destination)
    {
        std::multiset<std::pair<uint32_t, uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW_WHERE(KELDREM_BASE_ID, CP_FOURCC("DSTC"), NTM_CURS_F_RAW, resources(),
                                         CP_FOURCC("DEST"), destination);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            KELD_MATERIAL_SPEC s{};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), i, &s, sizeof s);
            out.insert({s.component, s.flavor});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    // What a video player's destination rows should be: every COMP row of
    // base flavour VISO, TITL (seen) and AUDI (heard).
    static std::multiset<std::pair<uint32_t, uint32_t>> videoMaterials()
    {
        std::multiset<std::pair<uint32_t, uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, CP_FOURCC("COMP"), resources(), NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t base = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("BFLV"), i, &base, 4);
            if (base == CP_FOURCC("VISO") || base == CP_FOURCC("TITL"))
                out.insert({NTM_CURS_RECORD_GET_ID(c, 0, i), CP_FOURCC("EYE?")});
            if (base == CP_FOURCC("AUDI")) out.insert({NTM_CURS_RECORD_GET_ID(c, 0, i), CP_FOURCC("EAR?")});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(AvMonKeld, PanesBecomeTheStationsDestinationsAndGoWithoutATrace)
{
    ASSERT_NO_FATAL_FAILURE(up());
    KELDGUI_AVMONITOR *a = pane(0x4);
    KELDGUI_AVMONITOR *b = pane(0x106);
    // Killed before the server answered: the late answer disposes of it.
    KELDGUI_AVMONITOR *gone = pane(0x4);
    ASSERT_TRUE(pump([&] { return gone->cookie == 0 || gone->block.name[0]; }, 20));
    const std::string goneName = STR_TEXT(gone->block.name);
    KELDGUI_AVMONITOR_PANE_KILL(&panes.back());
    ASSERT_TRUE(pump([&] { return KELDGUI_AVMONITOR_PANE_GET_DESTINATION(a, nullptr, nullptr) &&
                                  KELDGUI_AVMONITOR_PANE_GET_DESTINATION(b, nullptr, nullptr); }, 20))
        << TEST_FILED_MESSAGES();
    const uint32_t da = KELDGUI_AVMONITOR_PANE_GET_DESTINATION(a, nullptr, nullptr);
    const uint32_t db = KELDGUI_AVMONITOR_PANE_GET_DESTINATION(b, nullptr, nullptr);
    EXPECT_NE(da, db);
    const Dest rowA = dest(da), rowB = dest(db);
    EXPECT_EQ(rowA.kind, 13);
    EXPECT_EQ(rowA.owner, info->clientId);
    EXPECT_EQ(rowA.name, "Administrator Monitor 1");
    EXPECT_EQ(rowB.name, "Administrator Monitor 2");
    EXPECT_EQ(goneName, "Administrator Monitor 3");
    EXPECT_NE(a->block.videoComponent, 0u);
    EXPECT_EQ(a->block.prompterComponent, 0u);
    EXPECT_NE(b->block.videoComponent, 0u);
    EXPECT_NE(b->block.prompterComponent, 0u);
    EXPECT_NE(b->block.videoComponent, b->block.prompterComponent);
    EXPECT_EQ(materials(da), videoMaterials());

    KELDGUI_AVMONITOR_PANE_SET_VISIBLE(a, 0);
    KELDGUI_AVMONITOR_PANE_SET_VISIBLE(a, 1);
    settle(0.3);
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(a, nullptr, nullptr), da);
    EXPECT_EQ(dest(da).kind, 13);

    // No row of the pane killed early; a pane killed takes its rows along.
    auto namedRows = [&](const std::string &name) {
        int n = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, CP_FOURCC("DEST"), resources(), NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t t[256] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, t, sizeof t);
            n += STR_TEXT(t) == name;
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return n;
    };
    EXPECT_TRUE(pump([&] { return namedRows(goneName) == 0; }, 10));
    KELDGUI_AVMONITOR_PANE_KILL(&panes[0]);
    EXPECT_TRUE(pump([&] { return dest(da).name.empty() && materials(da).empty(); }, 10));
    EXPECT_EQ(dest(db).kind, 13) << "the other pane's stays";
}

TEST_F(AvMonKeld, AnyLoggedOnStationRegistersMonitorsOfItsOwnClientsOnly)
{
    // An editor who may only browse the hardware and the resources, in the
    // access base before the server starts: the workstation is logged on as
    // that editor.
    constexpr const char *kPassword = "Two monitors";
    NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(dir + "/server");
    ASSERT_NE(b, nullptr);
    uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
    rights[KELDACM_RIGHTS_HARDWARE] = rights[KELDACM_RIGHTS_RESOURCES] = NTM_ACCESS_BROWSE;
    ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, kPassword, rights));
    KELDACM_KILL();
    TEST_RESET_PROCESS();
    ASSERT_NO_FATAL_FAILURE(up("editor", kPassword));
    KELDGUI_AVMONITOR *own = pane(0x4);
    ASSERT_TRUE(pump([&] { return KELDGUI_AVMONITOR_PANE_GET_DESTINATION(own, nullptr, nullptr) != 0; }, 20))
        << serverLog();
    EXPECT_EQ(dest(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(own, nullptr, nullptr)).owner, info->clientId);

    // Another station speaks for the workstation's client; one not logged on for nobody.
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    CLS_CLIENT *anonymous = station(nullptr, "");
    ASSERT_TRUE(admin && anonymous);
    askForMonitor(admin, info->clientId);
    askForMonitor(anonymous, info->clientId);
    EXPECT_TRUE(pump([&] {
        const std::string log = serverLog();
        return log.find("not logged on") != std::string::npos &&
               log.find("another client's monitor") != std::string::npos;
    }, 20)) << serverLog();
    settle(0.3);
    int monitors = 0;
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, CP_FOURCC("DEST"), resources(), NTM_CURS_F_RAW);
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t t[256] = {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), i, t, sizeof t);
        monitors += STR_TEXT(t) == "By hand";
    }
    if (c) NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(monitors, 0);
}

// A station that leaves without disposing of its monitor: the server drops
// the client's destination with its DSTC rows; the workstation's stays.
TEST_F(AvMonKeld, ADepartedStationsMonitorGoesWithItsMaterialRows)
{
    ASSERT_NO_FATAL_FAILURE(up());
    KELDGUI_AVMONITOR *own = pane(0x4);
    CLS_CLIENT *other = station("Administrator", adminPassword());
    ASSERT_NE(other, nullptr);
    KELDACM_CLIENT_INFO ci{};
    STR_C2P("Administrator", ci.userName);
    ci.userId = info->userId;
    ci.locationId = info->locationId;
    KELDACM_CLIENT_INFO_SWIXEL(&ci);
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *reply = CLS_CLIENT_SYNC_RETRIEVE(other, KELDACM_MSG_CLIENT_REGISTER, &ci, sizeof ci, KELDACM_MSG_CLIENT_ANSWER,
                                           KELDACM_MSG_CLIENT_ANSWER, &timedOut, &type);
    const uint32_t client = reply && MEM_GET_SIZE_PTR(reply) >= 4 ? CORE_GET_BE32(static_cast<uint8_t *>(reply)) : 0;
    MEM_DISPOSE_PTR(&reply);
    ASSERT_NE(client, 0u) << serverLog();
    askForMonitor(other, client, 7);
    std::vector<uint32_t> rows;
    ASSERT_TRUE(pump([&] { return (rows = byHand()).size() == 1 && !materials(rows[0]).empty() &&
                                  KELDGUI_AVMONITOR_PANE_GET_DESTINATION(own, nullptr, nullptr) != 0; }, 20))
        << serverLog();
    const uint32_t departed = rows[0], stays = KELDGUI_AVMONITOR_PANE_GET_DESTINATION(own, nullptr, nullptr);
    EXPECT_EQ(dest(departed).owner, client);
    EXPECT_EQ(materials(departed), videoMaterials());

    CLS_CLIENT_KILL(other);   // gone, its monitor left behind
    stations.clear();
    EXPECT_TRUE(pump([&] { return byHand().empty() && materials(departed).empty(); }, 20)) << serverLog();
    EXPECT_EQ(dest(stays).kind, 13);
    EXPECT_EQ(materials(stays), videoMaterials());
}

}  // namespace avmon_keld_test
