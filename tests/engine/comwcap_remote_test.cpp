// News feeds on a real server (keld --mask 0x31), set up by the
// administrator's station in WCAP: an RSS feed that the server fetches
// from a python3 HTTP server of the test, whose items the station finds as
// text clips with their text materials and keys, the polls that follow
// making nothing twice; and a telex feed whose row names a source of the
// resource base, the server connecting to the source's address (a socket
// of the test) and filing each story as a clip onto the period's wire file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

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
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comwcap.h"
#include "feed_world.h"

namespace comwcap_remote_test {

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
    // The station's echo of every clip write, and for each clip the
    // 'SEEN' of the first write that gave it a name.
    NTM_CURS *clipEcho = nullptr;
    std::map<uint32_t, uint16_t> seenWhenNamed;

    void TearDown() override
    {
        if (clipEcho) NTM_CURS_DISPOSE(&clipEcho);
        ContentServer::TearDown();
    }
    static int32_t clipWritten(NTM_CURS *c, int32_t code, void *param, uintptr_t self)
    {
        if (code != NTM_CURS_MSG_RAW_INSERT && code != NTM_CURS_MSG_RAW_MODIFY) return 0;
        auto *t = reinterpret_cast<FeedRemote *>(self);
        const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
        const NTM_FIELD *name = NTM_CURS_GET_FIELD(c, fFrName), *seen = NTM_CURS_GET_FIELD(c, fFrSeen);
        if (!name || !seen) return 0;
        const auto *records = reinterpret_cast<const uint8_t *>(p->item);
        for (uint32_t i = 0; i < p->count; i++) {
            const uint8_t *r = records + size_t(i) * c->desc.d.recordSize;
            const uint32_t id = NTM_GET<uint32_t>(r);
            if (id == NTM_NONE || !r[name->offset] || t->seenWhenNamed.count(id)) continue;
            t->seenWhenNamed[id] = NTM_GET<uint16_t>(r + seen->offset);
        }
        return 0;
    }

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
    void logOnAdmin()
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        admin = station("Administrator", adminPassword());
        ASSERT_NE(admin, nullptr);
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

TEST_F(FeedRemote, AnRssFeedSetUpFromAStationBecomesTextClipsOnce)
{
    const std::string served = TEST_TEMP_DIR("feed-remote-web");
    serveFixture(served, "rss2.xml");
    web = std::make_unique<TEST_PY_PEER>("../engine/feed_server.py", std::vector<std::string>{served});
    const std::string p = web->line(30);
    ASSERT_FALSE(p.empty());
    webPort = uint16_t(std::stoi(p));

    ASSERT_NO_FATAL_FAILURE(logOnAdmin());
    clipEcho = NTM_CURS_NEW(KELD_COM_BASE_ID, kFrCLIP, NTM_CURS_F_RAW | NTM_CURS_F_RAW_ECHO, admin, clipWritten,
                            reinterpret_cast<uintptr_t>(this));
    ASSERT_NE(clipEcho, nullptr);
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
    // Each clip: marked for the clip analysis by the write that names it,
    // its text in a material of its own (the clip's row comes before its
    // material is attached). The analysis takes the mark off again at its
    // own time, so the mark is read from the echo of that write.
    auto complete = [&] {
        if (names() != want) return false;
        const auto base = COM_TEST_COLUMN(admin, kFrCLIP, fFrMedi);
        const auto textFlags = COM_TEST_COLUMN(admin, kFrMEDI, fFrFlag);
        for (const auto &[id, n] : clipNames()) {
            const auto b = base.find(id);
            const auto s = seenWhenNamed.find(id);
            if (b == base.end() || s == seenWhenNamed.end() || s->second != KELDCOM_WCAP_SEEN) return false;
            const auto t = textFlags.find(b->second);
            if (t == textFlags.end() || t->second != KELDCOM_WCAP_TEXT_MATERIAL_FLAGS) return false;
        }
        return true;
    };
    ASSERT_TRUE(pump(complete, 90)) << serverLog();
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

// A loopback listener of the test: the telex agency's end.
struct TelexAgency {
    int listener = -1, peer = -1;
    uint16_t port = 0;
    TelexAgency()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TelexAgency()
    {
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
    }
    bool accepted()
    {
        if (peer < 0) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    bool say(const std::string &bytes) { return write(peer, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
};

CLS_ADR TELEX_TCP_ADDRESS(uint16_t port)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    return a;
}

TEST_F(FeedRemote, ATelexFeedConnectsToItsSourceAndFilesEachStory)
{
    TelexAgency agency;
    ASSERT_NE(agency.port, 0);
    const std::string files = TEST_TEMP_DIR("feed-remote-wire");
    ASSERT_NO_FATAL_FAILURE(logOnAdmin());
    const uint32_t container = 30, source = 12;
    ASSERT_NO_FATAL_FAILURE(FEED_FOLDER_CONTAINER(container, files, admin));
    // The source and its connection, in the server's resource base; the
    // row's own address is a closed port: only the source's answers.
    ASSERT_NO_FATAL_FAILURE(FEED_TELEX_SOURCE(source, "Wire", TELEX_TCP_ADDRESS(agency.port), admin));
    ASSERT_NO_FATAL_FAILURE(FEED_TELEX_ROW(container, TELEX_TCP_ADDRESS(9), source, admin));

    ASSERT_TRUE(pump([&] { return agency.accepted(); }, 30)) << serverLog();
    const std::string stories = "\x01" "Hello\r body\x04noise\x01" "Again\r2\x04";
    ASSERT_TRUE(agency.say(stories));
    auto names = [&] {
        std::set<std::string> s;
        for (const auto &[id, n] : clipNames()) s.insert(n);
        return s;
    };
    ASSERT_TRUE(pump([&] { return names() == std::set<std::string>{"Hello", "Again"}; }, 30)) << serverLog();
    // Both stories, and nothing between them, in the hour's wire file (or
    // the next hour's, when the run crossed the hour).
    std::map<std::string, std::string> wire;
    for (const auto &e : std::filesystem::directory_iterator(files)) {
        if (e.path().filename().string()[0] == '.') continue;
        std::ifstream in(e.path(), std::ios::binary);
        wire[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string all;
    for (const auto &[n, bytes] : wire) all += bytes;
    EXPECT_EQ(all, "\x01" "Hello\r body\x04\x01" "Again\r2\x04");
}

}  // namespace comwcap_remote_test
