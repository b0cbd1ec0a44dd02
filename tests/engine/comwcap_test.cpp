// RSS and Atom feeds on the engine's own base in this process, polling a
// python3 HTTP server of the test: the clips, keys and text materials of
// the items, a second poll, key pruning, redirections, failures and the
// limit of polls at once.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>

#include "keld_paths.h"
#include "comm/http.h"
#include "comm/loopback.h"
#include "comm/pypeer.h"
#include "comm/tcp.h"
#include "core/core.h"
#include "content/container.h"
#include "engine/comanal.h"
#include "engine/comrss.h"
#include "engine/comwcap.h"
#include "engine/engine.h"
#include "feed_world.h"

namespace comwcap_test {

using namespace tlw;
namespace fs = std::filesystem;

constexpr uint32_t kFdWCAP = CP_FOURCC("WCAP"), kFdCLIP = CP_FOURCC("CLIP"), kFdTHID = CP_FOURCC("THID"),
                   kFdMEDI = CP_FOURCC("MEDI");
enum : uint32_t {
    fFdName = CP_FOURCC("NAME"),
    fFdStat = CP_FOURCC("STAT"),
    fFdType = CP_FOURCC("TYPE"),
    fFdUrl = CP_FOURCC("SRCE"),
    fFdTime = CP_FOURCC("TIME"),
    fFdSeen = CP_FOURCC("SEEN"),
    fFdKind = CP_FOURCC("KIND"),
    fFdMedi = CP_FOURCC("MEDI"),
    fFdFlag = CP_FOURCC("FLAG"),
    fFdText = CP_FOURCC("TEXT"),
    fFdServ = CP_FOURCC("SERV"),
    fFdCount = CP_FOURCC("TO  "),
    fFdThing = CP_FOURCC("ID  "),
};

struct NewsFeeds : World {
    std::string served;
    std::unique_ptr<TEST_PY_PEER> web;
    uint16_t port = 0;

    void SetUp() override
    {
        World::SetUp();
        _CP_CORE_CREATE();
        ASSERT_TRUE(CLS_INIT());
        served = TEST_TEMP_DIR("feeds-web");
        for (const char *f : {"rss2.xml", "rss1.xml", "atom.xml"}) copyFixture(f, f);
        web = std::make_unique<TEST_PY_PEER>("../engine/feed_server.py", std::vector<std::string>{served});
        const std::string p = web->line(30);
        ASSERT_FALSE(p.empty());
        port = uint16_t(std::stoi(p));
        gKELDCOM_MODULES[KELDCOM_MOD_WCAP] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_WCAP];
        ASSERT_NO_FATAL_FAILURE(start());
        drain();
    }
    void TearDown() override
    {
        KELDCOM_KILL();
        for (int i = 0; i < 100 && gHTTP_CLIENTs; i++) {
            HTTP_ABORT(gHTTP_CLIENTs->id);
            idle();
        }
        web.reset();
        _CLS_KILL(0);
        World::TearDown();
    }
    void copyFixture(const char *from, const std::string &to)
    {
        std::ifstream in(std::string(KELD_SOURCE_DIR "/tests/engine/rss/") + from, std::ios::binary);
        std::ofstream(served + "/" + to, std::ios::binary) << in.rdbuf();
    }
    void serve(const std::string &name, const std::string &text) { std::ofstream(served + "/" + name, std::ios::binary) << text; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // An enabled RSS feed row, polled at once and then every period (0:
    // at every pass).
    void feed(uint32_t id, const std::string &name, const std::string &path, uint32_t periodFrames = 0)
    {
        put(kFdWCAP, id, {T(fFdName, name), W(fFdStat, 1), W(fFdType, KELDCOM_WCAP_TYPE_RSS), T(fFdUrl, url(path)),
                          F(fFdTime, periodFrames)});
        drain();
    }
    void idle()
    {
        if (gKELDCOM_ENG) _KELDCOM_WCAP_IDLE();
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        _CLS_WAIT(2);
        if (gKELDCOM_ENG) drain();
    }
    // Idles until `polls` more polls have ended; the most polls seen at once.
    uint32_t polls(uint32_t more)
    {
        const uint32_t until = _KELDCOM_WCAP_POLLS_ENDED() + more;
        uint32_t most = 0;
        EXPECT_TRUE(TEST_WAIT_UNTIL(
            [&] {
                idle();
                most = std::max(most, _KELDCOM_WCAP_POLLS_RUNNING());
                return _KELDCOM_WCAP_POLLS_ENDED() >= until;
            },
            30));
        return most;
    }
    static uint16_t half(uint32_t table, const Bytes &r, uint32_t f)
    {
        uint16_t v;
        memcpy(&v, r.data() + field(table, f)->offset, 2);
        return v;
    }
    // Enclosures are fetched from this machine only where "Feed Hosts"
    // lists it; a cap in "Feed Bytes" when one is given.
    void listLoopback(uint64_t cap = 0)
    {
        std::ofstream(path(KELDCOM_WCAP_HOSTS_KEY)) << "# the test's web server\n127.0.0.1\n";
        if (cap) std::ofstream(path(KELDCOM_WCAP_BYTES_KEY)) << cap << "\n";
    }
    // A feed of items, each with one enclosure of the test's server at its
    // path, into container 40 on `media`; idles until every download ended.
    void enclosureFeed(const std::string &media, const std::vector<std::pair<std::string, std::string>> &items)
    {
        FEED_FOLDER_CONTAINER(40, media);
        std::string doc = "<rss><channel><title>Media</title>";
        for (const auto &[title, at] : items)
            doc += "<item><title>" + title + "</title><guid>" + title + "</guid><enclosure url=\"" + url(at) +
                   "\" type=\"video/quicktime\"/></item>";
        serve("caps.xml", doc + "</channel></rss>");
        put(kFdWCAP, 7, {T(fFdName, "Caps"), W(fFdStat, 1), W(fFdType, KELDCOM_WCAP_TYPE_RSS),
                         T(fFdUrl, url("/caps.xml")), F(fFdTime, 25 * 3600), W(CP_FOURCC("MCON"), 40)});
        drain();
        polls(1);
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { idle(); return _KELDCOM_WCAP_DOWNLOADS() == 0; }, 30));
    }
    // The enclosures' materials: name -> status.
    static std::map<std::string, uint32_t> mediaStatus()
    {
        std::map<std::string, uint32_t> out;
        for (const auto &[id, r] : records(kFdMEDI))
            if (word(kFdMEDI, r, CP_FOURCC("FLAV")) != KELDCOM_RSS_FLAV_TEXT)
                out[text(kFdMEDI, r, fFdName)] = word(kFdMEDI, r, CP_FOURCC("MSTA"));
        return out;
    }
    // The requests the test's server heard since the last call.
    std::vector<std::string> heard()
    {
        std::vector<std::string> out;
        for (std::string l; !(l = web->line(0.5)).empty();) out.push_back(l);
        return out;
    }
    static std::map<std::string, Bytes> clipsByName()
    {
        std::map<std::string, Bytes> out;
        for (const auto &[id, r] : records(kFdCLIP)) out[text(kFdCLIP, r, fFdName)] = r;
        return out;
    }
};

TEST_F(NewsFeeds, ItemsBecomeClipsOnceWithKeysAndTextMaterials)
{
    feed(1, "Desk", "/hop/1/rss2.xml");   // one redirection on the way
    polls(1);
    auto clips = clipsByName();
    ASSERT_EQ(clips.size(), 2u);
    const Bytes &a = clips.at("Harbour & quay reopen");
    EXPECT_EQ(half(kFdCLIP, a, fFdSeen), KELDCOM_WCAP_SEEN);
    EXPECT_EQ(half(kFdCLIP, a, fFdKind), KELDCOM_WCAP_KIND_PROMPT);   // content beat description
    EXPECT_EQ(word(kFdCLIP, a, fFdFlag), KELDCOM_WCAP_CLIP_FLAGS);
    // With enclosures the kind is the last one's (a picture); they download
    // from nowhere here (a closed port) and leave the clip its text.
    EXPECT_EQ(half(kFdCLIP, clips.at("No guid here"), fFdKind), KELD_COM_CLIPKIND_FROM_FLAVOR(KELDCOM_RSS_FLAV_JPEG));
    // Each clip's base material holds its text in the record.
    const auto materials = records(kFdMEDI);
    const uint32_t textId = word(kFdCLIP, a, fFdMedi);
    ASSERT_TRUE(materials.count(textId));
    EXPECT_EQ(word(kFdMEDI, materials.at(textId), fFdFlag), KELDCOM_WCAP_TEXT_MATERIAL_FLAGS);
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X-", NTM_GET<uint32_t>(a.data()));
    EXPECT_EQ(text(kFdMEDI, materials.at(textId), fFdName), std::string(prefix) + "Harbour & quay reopen - cont.txt.rec");
    // The keys: by guid, and by feed name, date and title without one.
    std::set<std::string> keys;
    for (const auto &[id, r] : records(kFdTHID)) {
        EXPECT_EQ(word(kFdTHID, r, fFdServ), 1u);
        keys.insert(text(kFdTHID, r, fFdText));
    }
    EXPECT_EQ(keys, (std::set<std::string>{"RSS-http://example.test/a1",
                                           "RSS-Desk-Wed, 11 Jun 2003 05:00:00 GMT-No guid here"}));

    // A second poll makes nothing new; a changed title without guid is a new item.
    polls(1);
    EXPECT_EQ(records(kFdCLIP).size(), 2u);
    EXPECT_EQ(records(kFdMEDI).size(), 2u);
    std::string doc;
    {
        std::ifstream in(served + "/rss2.xml");
        std::stringstream ss;
        ss << in.rdbuf();
        doc = ss.str();
    }
    doc.replace(doc.find("No guid here"), 12, "No guid now");
    serve("rss2.xml", doc);
    polls(1);
    EXPECT_EQ(records(kFdCLIP).size(), 3u);
    EXPECT_EQ(records(kFdTHID).size(), 3u);
}

// The mark on a new item's clip asks the clip analysis for it, which takes
// it off again in its own time: the mark is a request, not a lasting state,
// and later polls of the item neither put it back nor make a second clip.
TEST_F(NewsFeeds, TheAnalysisTakesANewClipsMarkAndLaterPollsLeaveItOff)
{
    feed(6, "Desk", "/rss2.xml");
    polls(1);
    auto marks = [] {
        std::map<std::string, uint16_t> out;
        for (const auto &[name, r] : clipsByName()) out[name] = half(kFdCLIP, r, fFdSeen);
        return out;
    };
    using Marks = std::map<std::string, uint16_t>;
    ASSERT_EQ(marks(), (Marks{{"Harbour & quay reopen", KELDCOM_WCAP_SEEN}, {"No guid here", KELDCOM_WCAP_SEEN}}));

    static const KELDCOM_MODULE clanStop = {"clip analysis", nullptr, KELDCOM_CLAN_KILL, nullptr};
    gKELDCOM_MODULES[KELDCOM_MOD_CLAN] = &clanStop;   // stopped with the engine
    KELDCOM_CLAN_INIT(gKELDCOM_ENG);
    const Marks off = {{"Harbour & quay reopen", 0}, {"No guid here", 0}};
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        KELDCOM_CLAN_IDLE();
        idle();
        return _KELDCOM_CLAN_JOBS().empty() && marks() == off;
    }, 30));
    polls(2);
    EXPECT_EQ(marks(), off);
}

TEST_F(NewsFeeds, MissedKeysGoAtTheSixthPoll)
{
    feed(2, "Atom", "/atom.xml");
    polls(1);
    ASSERT_EQ(records(kFdTHID).size(), 2u);
    serve("atom.xml", "<feed><title>empty now</title></feed>");
    for (uint16_t miss = 1; miss <= 5; miss++) {
        polls(1);
        const auto keys = records(kFdTHID);
        ASSERT_EQ(keys.size(), 2u) << miss;
        for (const auto &[id, r] : keys) EXPECT_EQ(half(kFdTHID, r, fFdCount), miss);
    }
    polls(1);
    EXPECT_TRUE(records(kFdTHID).empty());
    EXPECT_EQ(records(kFdCLIP).size(), 2u);   // the clips stay
}

TEST_F(NewsFeeds, FailedPollsTouchNothing)
{
    serve("bad.xml", "<rss><channel><item><title>x</title></channel></rss>");
    feed(3, "Broken Feed", "/bad.xml");
    feed(4, "Gone", "/missing.xml");
    feed(5, "Far", "/hop/6/rss2.xml");   // the sixth redirection is not followed
    polls(3);
    EXPECT_TRUE(records(kFdCLIP).empty());
    EXPECT_TRUE(records(kFdTHID).empty());
    // The unread document is kept for inspection.
    std::ifstream kept(path("RSS-Broken Feed.xml"));
    std::stringstream ss;
    ss << kept.rdbuf();
    EXPECT_EQ(ss.str(), "<rss><channel><item><title>x</title></channel></rss>");
    TEST_FILED_MESSAGES();
}

TEST_F(NewsFeeds, RowsKeepTheirFeedsInStep)
{
    feed(30, "Steps", "/rss1.xml", 25 * 3600);
    EXPECT_EQ(_KELDCOM_WCAP_FEED_COUNT(), 1u);
    // A row changed by another cursor: disabled, enabled again, deleted.
    auto edit = [&](auto change) {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kFdWCAP, nullptr, 30, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 1u);
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        change(c);
        NTM_CURS_DISPOSE(&c);
        drain();
    };
    edit([](NTM_CURS *c) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFdStat, 0, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    });
    EXPECT_EQ(_KELDCOM_WCAP_FEED_COUNT(), 0u);
    edit([](NTM_CURS *c) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFdStat, 0, 1);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    });
    EXPECT_EQ(_KELDCOM_WCAP_FEED_COUNT(), 1u);
    edit([](NTM_CURS *c) { EXPECT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1); });
    EXPECT_EQ(_KELDCOM_WCAP_FEED_COUNT(), 0u);
}

TEST_F(NewsFeeds, ThreePollsHoldAFourth)
{
    for (uint32_t id = 10; id < 14; id++) feed(id, "Slow " + std::to_string(id), "/slow/rss1.xml", 25 * 3600);
    EXPECT_EQ(polls(4), KELDCOM_WCAP_POLLS_MAX);
    // Two items a feed; the last poll's writes may still be on their way.
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { idle(); return records(kFdCLIP).size() >= 8; }, 30));
    EXPECT_EQ(records(kFdCLIP).size(), 8u);
    // A disabled row loses its feed.
    put(kFdWCAP, 20, {T(fFdName, "off"), W(fFdStat, 0), W(fFdType, KELDCOM_WCAP_TYPE_RSS)});
    drain();
    EXPECT_EQ(_KELDCOM_WCAP_FEED_COUNT(), 4u);
}

TEST_F(NewsFeeds, EnclosuresDownloadOnceIntoTheContainer)
{
    listLoopback();
    const std::string media = TEST_TEMP_DIR("feeds-media");
    FEED_FOLDER_CONTAINER(40, media);
    std::string audio;
    for (int i = 0; i < 3000; i++) audio += "audio-" + std::to_string(i);   // several parts
    mkdir((served + "/media").c_str(), 0755);
    serve("media/a.mp3", audio);
    serve("media/b.mov", "short movie");
    const std::string enc = "<enclosure url=\"" + url("/media/a.mp3") + "\" type=\"audio/mpeg\"/>";
    serve("enc.xml", "<rss><channel><title>Media</title>"
                     "<item><title>With audio</title><guid>g1</guid><pubDate>Wed, 11 Jun 2003 05:00:00 GMT</pubDate>" +
                         enc + enc + "</item>"
                     "<item><title>Missing media</title><guid>g2</guid><enclosure url=\"" + url("/missing.mp3") +
                         "\"/></item>"
                     "<item><title>Cut media</title><guid>g3</guid><enclosure url=\"" + url("/cut/media/b.mov") +
                         "\" type=\"video/quicktime\"/></item>"
                     "</channel></rss>");
    put(kFdWCAP, 6, {T(fFdName, "Media"), W(fFdStat, 1), W(fFdType, KELDCOM_WCAP_TYPE_RSS), T(fFdUrl, url("/enc.xml")),
                     F(fFdTime, 25 * 3600), W(CP_FOURCC("MCON"), 40)});
    drain();
    polls(1);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { idle(); return _KELDCOM_WCAP_DOWNLOADS() == 0; }, 30));
    const auto clips = clipsByName();
    ASSERT_EQ(clips.size(), 3u);
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X-", NTM_GET<uint32_t>(clips.at("With audio").data()));
    std::ifstream got(media + "/" + prefix + "With audio.mp3", std::ios::binary);
    std::stringstream ss;
    ss << got.rdbuf();
    EXPECT_EQ(ss.str(), audio);
    std::map<std::string, uint32_t> statusByName = mediaStatus();
    EXPECT_EQ(statusByName.size(), 2u);   // none for the 404
    EXPECT_EQ(statusByName[std::string(prefix) + "With audio.mp3.file"], KELDCOM_WCAP_MATERIAL_READY);
    snprintf(prefix, sizeof prefix, "%08X-", NTM_GET<uint32_t>(clips.at("Cut media").data()));
    EXPECT_EQ(statusByName[std::string(prefix) + "Cut media.mov.file"], KELDCOM_WCAP_MATERIAL_MISSING);
    EXPECT_FALSE(fs::exists(media + "/" + prefix + "Cut media.mov"));
    // The audio was asked for once although the item names it twice.
    const std::vector<std::string> gets = heard();
    EXPECT_EQ(std::count(gets.begin(), gets.end(), "GET /media/a.mp3"), 1);
}

// Without "Feed Hosts" the test's server, on this machine, is not asked
// for the enclosure, first or at the end of a redirection; it is said, and
// the clip keeps its text.
TEST_F(NewsFeeds, AnEnclosureOfThisMachineIsNotFetchedUnlessListed)
{
    const std::string media = TEST_TEMP_DIR("feeds-media");
    mkdir((served + "/media").c_str(), 0755);
    serve("media/a.mov", "movie");
    (void)TEST_FILED_MESSAGES();
    ASSERT_NO_FATAL_FAILURE(enclosureFeed(media, {{"Inward", "/media/a.mov"}}));
    EXPECT_EQ(clipsByName().count("Inward"), 1u);
    EXPECT_TRUE(mediaStatus().empty());
    const std::vector<std::string> gets = heard();
    EXPECT_EQ(std::count(gets.begin(), gets.end(), "GET /media/a.mov"), 0) << ::testing::PrintToString(gets);
    EXPECT_NE(TEST_FILED_MESSAGES().find("private network is not fetched"), std::string::npos);
}

// With a cap of 1000 bytes: an enclosure that declares 5000 is refused
// before its body, one of 5000 with no length declared is cut at the cap
// (file gone, material missing), one of 10 bytes arrives; each refusal said.
TEST_F(NewsFeeds, AFeedsEnclosuresAreHeldToItsCap)
{
    listLoopback(1000);
    const std::string media = TEST_TEMP_DIR("feeds-media");
    mkdir((served + "/media").c_str(), 0755);
    std::string big;
    for (int i = 0; i < 500; i++) big += "0123456789";
    serve("media/big.mov", big);
    serve("media/small.mov", "ten bytes!");
    (void)TEST_FILED_MESSAGES();
    ASSERT_NO_FATAL_FAILURE(enclosureFeed(
        media, {{"Declared", "/media/big.mov"}, {"Undeclared", "/open/media/big.mov"}, {"Small", "/media/small.mov"}}));
    const auto clips = clipsByName();
    ASSERT_EQ(clips.size(), 3u);
    const auto prefix = [&](const char *title) {
        char p[16];
        snprintf(p, sizeof p, "%08X-", NTM_GET<uint32_t>(clips.at(title).data()));
        return std::string(p) + title;
    };
    const std::map<std::string, uint32_t> status = mediaStatus();
    const std::map<std::string, uint32_t> expected = {
        {prefix("Undeclared") + ".mov.file", KELDCOM_WCAP_MATERIAL_MISSING},
        {prefix("Small") + ".mov.file", KELDCOM_WCAP_MATERIAL_READY},
    };
    EXPECT_EQ(status, expected);
    EXPECT_FALSE(fs::exists(media + "/" + prefix("Undeclared") + ".mov"));
    EXPECT_FALSE(fs::exists(media + "/" + prefix("Declared") + ".mov"));
    EXPECT_EQ(fs::file_size(media + "/" + prefix("Small") + ".mov"), 10u);
    const std::string said = TEST_FILED_MESSAGES();
    EXPECT_NE(said.find("over its feed's cap is not fetched"), std::string::npos) << said;
    EXPECT_NE(said.find("5000 bytes, the feed's cap 1000"), std::string::npos) << said;
    EXPECT_NE(said.find("over its feed's cap is cut"), std::string::npos) << said;
}

}  // namespace comwcap_test
