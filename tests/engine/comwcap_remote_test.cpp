// A news feed on a real server (keld --mask 0x31): the administrator's
// station sets up an RSS feed in WCAP, the server fetches it from a python3
// HTTP server of the test, and the station finds the items as text clips
// with their text materials and keys; the polls that follow make nothing
// twice.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "com_fixture.h"
#include "comm/pypeer.h"
#include "content/content_server.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comwcap.h"
#include "tl_world.h"

namespace {

constexpr uint32_t kFrWCAP = CP_FOURCC("WCAP"), kFrCLIP = CP_FOURCC("CLIP"), kFrTHID = CP_FOURCC("THID"),
                   kFrMEDI = CP_FOURCC("MEDI");
constexpr uint32_t kFrFeed = 41;
enum : uint32_t {
    fFrName = CP_FOURCC("NAME"),
    fFrSeen = CP_FOURCC("SEEN"),
    fFrMedi = CP_FOURCC("MEDI"),
    fFrFlag = CP_FOURCC("FLAG"),
    fFrServ = CP_FOURCC("SERV"),
};

struct FeedRemote : ContentServer {
    CLS_CLIENT *admin = nullptr;
    std::unique_ptr<TEST_PY_PEER> web;
    uint16_t webPort = 0;
    uint32_t gets = 0;

    void serveFixture(const std::string &served, const char *name)
    {
        std::ifstream in(std::string(KELD_SOURCE_DIR "/tests/engine/rss/") + name, std::ios::binary);
        std::ofstream(served + "/" + name, std::ios::binary) << in.rdbuf();
    }
    // The web server's request lines heard so far, counted.
    void hear()
    {
        for (std::string l; !(l = web->line(0.05)).empty();)
            if (l.rfind("GET ", 0) == 0) gets++;
    }
    std::map<uint32_t, std::string> clipNames() const
    {
        std::map<uint32_t, std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kFrCLIP, admin, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t n[64] = {};
            NTM_CURS_FIELD_GET(c, 0, fFrName, i, n, sizeof n);
            out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = STR_TEXT(n);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

}  // namespace

TEST_F(FeedRemote, AnRssFeedSetUpFromAStationBecomesTextClipsOnce)
{
    const std::string served = TEST_TEMP_DIR("feed-remote-web");
    serveFixture(served, "rss2.xml");
    web = std::make_unique<TEST_PY_PEER>("../engine/feed_server.py", std::vector<std::string>{served});
    const std::string p = web->line(30);
    ASSERT_FALSE(p.empty());
    webPort = uint16_t(std::stoi(p));

    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    // Polled at once, then every second.
    const std::string url = "http://127.0.0.1:" + std::to_string(webPort) + "/rss2.xml";
    ASSERT_NO_FATAL_FAILURE(tlw::World::put(kFrWCAP, kFrFeed,
                                            {tlw::T(fFrName, "Evening desk"), tlw::W(CP_FOURCC("STAT"), 1),
                                             tlw::W(CP_FOURCC("TYPE"), KELDCOM_WCAP_TYPE_RSS),
                                             tlw::T(CP_FOURCC("SRCE"), url), tlw::F(CP_FOURCC("TIME"), 25)},
                                            admin));

    const std::set<std::string> want = {"Harbour & quay reopen", "No guid here"};
    auto names = [&] {
        std::set<std::string> s;
        for (const auto &[id, n] : clipNames()) s.insert(n);
        return s;
    };
    ASSERT_TRUE(pump([&] { return names() == want; }, 30)) << serverLog();
    // Each clip: seen by the feed, its text in a material of its own.
    const auto seen = COM_TEST_COLUMN(admin, kFrCLIP, fFrSeen), base = COM_TEST_COLUMN(admin, kFrCLIP, fFrMedi);
    const auto textFlags = COM_TEST_COLUMN(admin, kFrMEDI, fFrFlag);
    for (const auto &[id, n] : clipNames()) {
        EXPECT_EQ(seen.at(id) & 0xFFFF, KELDCOM_WCAP_SEEN) << n;   // a 16-bit field read into a word
        ASSERT_TRUE(textFlags.count(base.at(id))) << n;
        EXPECT_EQ(textFlags.at(base.at(id)), KELDCOM_WCAP_TEXT_MATERIAL_FLAGS) << n;
    }
    // The feed's keys name the row.
    for (const auto &[id, serv] : COM_TEST_COLUMN(admin, kFrTHID, fFrServ)) EXPECT_EQ(serv, kFrFeed);
    EXPECT_EQ(COM_TEST_COLUMN(admin, kFrTHID, fFrServ).size(), 2u);

    // Later polls find the same items: no clip twice.
    ASSERT_TRUE(pump([&] {
        hear();
        return gets >= 3;
    }, 30)) << serverLog();
    settle();
    EXPECT_EQ(clipNames().size(), 2u);
    EXPECT_EQ(COM_TEST_COLUMN(admin, kFrTHID, fFrServ).size(), 2u);
}
