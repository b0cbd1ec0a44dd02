// The CD database client against a CDDB server in python3 on a loopback
// port (tests/players/freedb_peer.py), looking up the disc of a cue/bin
// image through the CD reader: the disc id and query line, exact and
// inexact matches, the failures' codes, the site list and the safe forms
// of what goes back to the server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cd_image.h"
#include "comm/address.h"
#include "comm/pypeer.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/engine_world.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/smpte.h"
#include "core/byteorder.h"
#include "mpr_station.h"
#include "mpr_world.h"
#include "players/cdreader.h"
#include "players/freedb.h"

namespace {

// A copy of one callback's result in plain strings, which stays valid after the client's record is
// disposed of. info tells whether a record came at all.
struct Answer {
    int32_t code;
    bool info;
    std::string artist, title, extended, category, discId;
    std::vector<std::string> tracks, extTracks;
};

// Runs the client, the CD reader and the peer server together. The callbacks are static functions
// without a fixture pointer, so what they record and the choice they make are static too.
struct FreeDb : EngineWorld {
    MprWorld *world = nullptr;
    std::string dir;
    CD_AUDIO_PLAYER *reader = nullptr;
    TEST_PY_PEER *peer = nullptr;
    uint16_t port = 0;
    static inline std::vector<Answer> answers;
    static inline std::vector<std::vector<std::string>> offered;   // the matches each selection showed
    static inline int32_t pick = -2;                               // -2: no window takes it
    // Copies the record, then disposes of it, since the receiver owns it. Failures are stored as
    // well, with info false, so a waiting lookup ends either way.
    static void callback(int32_t code, uintptr_t, FREEDB_CD_INFO *info)
    {
        Answer a{code, info != nullptr, {}, {}, {}, {}, {}, {}, {}};
        if (info) {
            a.artist = STR_TEXT(info->artist), a.title = STR_TEXT(info->title);
            a.extended = STR_TEXT(info->extended), a.category = STR_TEXT(info->category);
            a.discId = STR_TEXT(info->discId);
            for (uint16_t i = 0; i < info->trackCount; i++) {
                a.tracks.push_back(STR_TEXT(info->tracks[i].title));
                a.extTracks.push_back(STR_TEXT(info->tracks[i].extended));
            }
            FREEDB_DISPOSE_CD_INFO(info);
        }
        answers.push_back(a);
    }
    // Stands in for the window that shows inexact matches. It notes what was offered, then either
    // declines with 0 or makes the choice at once, within the call, and returns 1.
    static int32_t choose(uint32_t lookup, const FREEDB_MATCH *m, uint32_t count)
    {
        std::vector<std::string> titles;
        for (uint32_t i = 0; i < count; i++) titles.push_back(STR_TEXT(m[i].category) + "|" + STR_TEXT(m[i].title));
        offered.push_back(titles);
        if (pick == -2) return 0;
        // pick is a zero-based index into the matches; -1 goes through as the user's cancel.
        FREEDB_CHOOSE(lookup, pick);
        return 1;
    }
    void SetUpAbove() override
    {
        _CP_ASYNC_INIT();
        // Static members outlive a test, so the results of the one before must go.
        answers.clear(), offered.clear();
        pick = -2;
        world = new MprWorld;
        dir = TEST_TEMP_DIR("freedb");
        ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
        gFREEDB_UI = {};
        gFREEDB_UI.chooseMatch = choose;
    }
    void TearDownAbove() override
    {
        // The client goes first, while the reader and server it works with still exist; the world
        // goes last.
        FREEDB_KILL();
        CD_AUDIO_KILL(reader);
        delete peer;
        gFREEDB_UI = {};
        delete world;
        TEST_FILED_MESSAGES();
    }
    // The server in `mode`, the client's main server on it, the disc of
    // three tracks at 0:02:00, 5:10:30 and 9:00:00 and 12 minutes in.
    // With asMirror the server is the first mirror and the main server's
    // port is mainPort.
    struct Mirror {
        std::string host;
        uint16_t port;
    };
    void start(const char *mode, std::vector<Mirror> servers = {}, uint16_t mainPort = 0, bool asMirror = false)
    {
        peer = new TEST_PY_PEER("../players/freedb_peer.py", {mode});
        const std::string first = peer->line(10);
        // The server's first line names the port it listens on, "PORT " and the number, so nothing
        // connects before it is ready.
        ASSERT_EQ(first.rfind("PORT ", 0), 0u) << first;
        port = uint16_t(std::stoi(first.substr(5)));
        if (asMirror) servers.insert(servers.begin(), {"localhost", port});
        // The settings command writes the client's settings and the image list.
        for (const CP_SETREC_DESC *r : {&gcFREEDB_PREFS_SETREC, &gcFREEDB_SERVERS_SETREC, &gcCD_AUDIO_IMAGES_SETREC})
            ASSERT_EQ(CP_SETREC_REGISTER(r), 1);
        // Turns minutes, seconds and frames into a sector, with 75 frames a second and the two
        // seconds before the first track taken off: 0:02:00 gives 0, and 5:10:30 gives 22500 + 750
        // + 30 - 150 = 23130.
        const auto lsn = [](uint32_t m, uint32_t s, uint32_t f) { return m * 4500 + s * 75 + f - 150; };
        const CD_TEST_IMAGE img = CD_TEST_MAKE_IMAGE(dir, "disc", {0, lsn(5, 10, 30), lsn(9, 0, 0)}, lsn(12, 0, 0), 0);
        std::vector<CP_SETREC_OP> ops = {
            {CP_SETREC_OP_SET, "FreeDB.host=127.0.0.1"},
            {CP_SETREC_OP_SET, "FreeDB.port=" + std::to_string(mainPort ? mainPort : port)},
            {CP_SETREC_OP_SET, "FreeDB.count=" + std::to_string(servers.size())},
            {CP_SETREC_OP_SET, "CD Images[0].path=" + img.cue},
        };
        for (size_t i = 0; i < servers.size(); i++) {
            const std::string e = "FreeDB Servers[" + std::to_string(i) + "].";
            ops.push_back({CP_SETREC_OP_SET, e + "host=" + servers[i].host});
            ops.push_back({CP_SETREC_OP_SET, e + "port=" + std::to_string(servers[i].port)});
        }
        CP_FSSPEC settings{};
        ASSERT_TRUE(FT_GET_SETTINGS_FOLDER(&settings));
        FILE *out = tmpfile();
        // The settings must be on disk before the reader and the client start, as both take theirs
        // from there.
        ASSERT_EQ(CP_SETREC_RUN(ops, &settings, out, stderr), CP_SETREC_OK);
        fclose(out);
        reader = CD_AUDIO_INIT(nullptr, 1, 0, 0);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(CD_AUDIO_IDLE(reader), 1);
        ASSERT_EQ(FREEDB_INIT(0), 1);
        ASSERT_EQ(FREEDB_CONNECTIONS(), 0u) << "the settings were read: no server list fetched";
    }
    // Idles the network layer before each look at the condition, as the client makes no progress
    // between steps by itself.
    bool pump(const std::function<bool()> &done)
    {
        return runUntil([&] {
            _OT_IDLE(0);
            return done();
        }, 15);
    }
    // Runs one lookup to its end and returns the first answer, or code -1 if none came. Tests that
    // count answers look at the static list afterwards.
    Answer lookup()
    {
        answers.clear();
        EXPECT_EQ(FREEDB_GET_CD_INFO(reader, callback, 5), 1);
        EXPECT_TRUE(pump([] { return !answers.empty(); })) << TEST_FILED_MESSAGES();
        // The answer can arrive before the connection closes. Waiting for the close lets the
        // sign-off reach the server before heard() is read, and lets a second callback show up.
        pump([] { return FREEDB_CONNECTIONS() == 0; });
        return answers.empty() ? Answer{-1, false, {}, {}, {}, {}, {}, {}, {}} : answers.front();
    }
    // Everything the server heard so far, a line each (its LF taken off).
    std::vector<std::string> heard()
    {
        std::vector<std::string> out;
        // The server has no end mark, so 0.3 seconds without a line counts as the end.
        for (std::string l; !(l = peer->line(0.3)).empty();) {
            // Commands come back in hex, which keeps their CR and other control bytes intact
            // through a line-based pipe.
            if (l.rfind("HEARD ", 0) == 0) out.push_back(TEST_UNHEX(l.substr(6)));
            else out.push_back(l);
        }
        return out;
    }
};

TEST_F(FreeDb, TheDiscIdAndQueryLineComeFromTheTrackStartsAndTheTotalTime)
{
    // A fatal check inside start() returns from start() alone; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(start("exact"));
    const std::vector<uint8_t> q = FREEDB_QUERY_LINE(reader);
    // The starts are at 2, 310 and 540 seconds, whose digit sums 2 + 4 + 9 make 15, or 0f. The
    // time from first start to end is 720 - 2 = 718, or 02ce, and 03 is the track count. The
    // offsets after it are in frames and include the 150 before track one.
    EXPECT_EQ(std::string(q.begin(), q.end()), "cddb query 0f02ce03 3 150 23280 40500 720");
}

TEST_F(FreeDb, AnExactMatchReadsTitlesAndExtendedData)
{
    ASSERT_NO_FATAL_FAILURE(start("exact"));
    // The logged-on user as the application hands it down, letters and digits only.
    const uint8_t user[] = "\x0A" "Ann O'Lee!";
    CP_CORE_VAR_REGISTER_STRING(TEST_PSTR("User Name"), CP_VAR_USER_NAME, user);
    const Answer a = lookup();
    ASSERT_EQ(a.code, FREEDB_OK);
    EXPECT_EQ(a.artist, "The Artist");
    EXPECT_EQ(a.title, "The Title");
    EXPECT_EQ(a.category, "rock");
    EXPECT_EQ(a.discId, "0f02ce03");
    EXPECT_EQ(a.extended, "line one line two line three");
    EXPECT_EQ(a.tracks, (std::vector<std::string>{"First", "Second", "Third"}));
    // Tracks without extended data keep an empty entry, so both lists share their indexes.
    EXPECT_EQ(a.extTracks, (std::vector<std::string>{"about the first", "", ""}));
    const std::vector<std::string> h = heard();
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0].rfind("cddb hello AnnOLee ", 0), 0u) << h[0];
    // The line end is CR LF on the wire; the LF went when the line was read, so the CR is still
    // there.
    EXPECT_EQ(h[0].substr(h[0].size() - 4), " V1\r");
    EXPECT_EQ(h[1], "cddb query 0f02ce03 3 150 23280 40500 720\r") << "the server agreed on the id";
    EXPECT_EQ(h[2], "cddb read rock 0f02ce03\r");
    EXPECT_EQ(h[3], "quit\r");
}

TEST_F(FreeDb, InexactMatchesAreOfferedOnceAndTheChoiceIsRead)
{
    ASSERT_NO_FATAL_FAILURE(start("inexact"));
    // Set after the fixture's reset to -2, and picks the second match, the jazz one.
    pick = 1;
    const Answer a = lookup();
    ASSERT_EQ(a.code, FREEDB_OK);
    // A second offer for the same lookup would show up here.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (std::vector<std::string>{"rock|First Artist / One", "jazz|Second Artist / Two"}));
    EXPECT_EQ(a.category, "jazz");
    EXPECT_EQ(a.artist, "Second Artist");
    EXPECT_EQ(a.title, "Two");
    const std::vector<std::string> h = heard();
    ASSERT_GE(h.size(), 3u);
    // After the greeting and the query, the read must name the category of the chosen match, not
    // of the first.
    EXPECT_EQ(h[2], "cddb read jazz 0f02ce03\r");
}

TEST_F(FreeDb, FailuresEndWithTheirCodes)
{
    struct Case {
        const char *mode;
        int32_t pick;
        int32_t code;
    };
    // No window takes the matches, or the user cancels: 9. No match: 7. A
    // refused sign-on: lost, 2. A track past the disc: the read failed, 8.
    for (const Case &c : {Case{"inexact", -2, FREEDB_E_CANCELLED}, Case{"inexact", -1, FREEDB_E_CANCELLED},
                          Case{"nomatch", -2, FREEDB_E_NO_MATCH}, Case{"refuse", -2, FREEDB_E_LOST},
                          Case{"badtrack", -2, FREEDB_E_READ}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(start(c.mode));
        pick = c.pick;
        const Answer a = lookup();
        EXPECT_EQ(a.code, c.code);
        EXPECT_FALSE(a.info);
        // A failure is reported once, not again when the connection closes.
        EXPECT_EQ(answers.size(), 1u);
        FREEDB_KILL();
        CD_AUDIO_KILL(reader);
        // Cleared because start() sets it late: if the next round stopped before that, the
        // teardown would kill the same reader twice.
        reader = nullptr;
        delete peer;
        peer = nullptr;
    }
}

TEST_F(FreeDb, ATitleWithoutASlashIsArtistAndTitleAndARepliedCategoryLosesItsControlBytes)
{
    ASSERT_NO_FATAL_FAILURE(start("notitle"));
    Answer a = lookup();
    ASSERT_EQ(a.code, FREEDB_OK);
    EXPECT_EQ(a.artist, "Just One Name");
    // With no slash to split at, the whole text serves as both.
    EXPECT_EQ(a.title, "Just One Name");
    FREEDB_KILL();
    CD_AUDIO_KILL(reader);
    reader = nullptr;
    delete peer;

    ASSERT_NO_FATAL_FAILURE(start("crcat"));
    a = lookup();
    ASSERT_EQ(a.code, FREEDB_OK);
    EXPECT_EQ(a.category, "rock");
    const std::vector<std::string> h = heard();
    ASSERT_GE(h.size(), 3u);
    // The category from the reply goes back out in this command, where a CR left inside it would
    // end the line early.
    EXPECT_EQ(h[2], "cddb read rock 0f02ce03\r");
}

// The main server's port is closed: the lookup reaches the server as the
// first mirror.
TEST_F(FreeDb, ALookupUsesTheFirstMirror)
{
    uint16_t closed = 0;
    {
        // Started only to learn a free port. It ends with the block, so the number is one nobody
        // listens on.
        TEST_PY_PEER gone("../players/freedb_peer.py", {"exact"});
        closed = uint16_t(std::stoi(gone.line(10).substr(5)));
    }
    ASSERT_NO_FATAL_FAILURE(start("exact", {}, closed, true));
    EXPECT_EQ(lookup().code, FREEDB_OK) << "answered by the mirror";
}

TEST_F(FreeDb, TheSiteListLeavesTheMainHostOutAndIsKept)
{
    ASSERT_NO_FATAL_FAILURE(start("sites", {}));
    ASSERT_EQ(FREEDB_FETCH_SERVERS(), 1);
    ASSERT_TRUE(pump([] { return FREEDB_CONNECTIONS() == 0; }));
    // The stored count and the list held in memory must agree, after a fetch as after a load.
    ASSERT_EQ(gFREEDB->prefs.count, 2u);
    ASSERT_EQ(gFREEDB->servers.size(), 2u);
    CLS_ADR a;
    // Addresses are kept in a stored form, so the test unpacks one to see host, port and kind.
    CLS_ADR_FROM_STORED(gFREEDB->servers[1].address, &a);
    EXPECT_EQ(STR_TEXT(a.host), "mirror.two.test");
    EXPECT_EQ(a.port, 888);
    EXPECT_EQ(a.kind, CLS_ADR_KIND_TCPIP);
    EXPECT_EQ(STR_TEXT(gFREEDB->servers[1].latitude), "S010.30");
    EXPECT_EQ(STR_TEXT(gFREEDB->servers[0].description), "First Mirror, Somewhere");
    // Saved whole, and read back by the next start.
    FREEDB_KILL();
    ASSERT_EQ(FREEDB_INIT(0), 1);
    EXPECT_EQ(gFREEDB->servers.size(), 2u);
    // No connection means the list came from the saved settings rather than from a new fetch.
    EXPECT_EQ(FREEDB_CONNECTIONS(), 0u);
}

TEST_F(FreeDb, ASiteListLostAfterItsAnswerKeepsTheCountAtTheEntriesHeld)
{
    ASSERT_NO_FATAL_FAILURE(start("siteslost", {{"old.one.test", 8880}, {"old.two.test", 8880}}));
    // Both old entries must be loaded first, or the drop to one below would prove nothing.
    ASSERT_EQ(gFREEDB->prefs.count, 2u);
    ASSERT_EQ(FREEDB_FETCH_SERVERS(), 1);
    ASSERT_TRUE(pump([] { return FREEDB_CONNECTIONS() == 0; }));
    // The new list had one entry when the connection went, and it replaces the old two. A count
    // left at 2 would reach past the entries held.
    EXPECT_EQ(gFREEDB->prefs.count, 1u);
    ASSERT_EQ(gFREEDB->servers.size(), 1u);
    CLS_ADR a;
    CLS_ADR_FROM_STORED(gFREEDB->servers[0].address, &a);
    EXPECT_EQ(STR_TEXT(a.host), "mirror.one.test");
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection unexpectedly lost."), std::string::npos);
}

}  // namespace

namespace {
// Without settings there is no main server: the start fetches nothing and
// no request can start.
TEST_F(FreeDb, WithoutSettingsNoServerIsAsked)
{
    // start() isn't called, so there is no peer and no settings have been written.
    ASSERT_EQ(FREEDB_INIT(0), 1);
    EXPECT_EQ(FREEDB_CONNECTIONS(), 0u);
    EXPECT_EQ(STR_TEXT(gFREEDB->prefs.host), "");
    // The port gets its default even without settings; the empty host is what marks the main
    // server as absent.
    EXPECT_EQ(gFREEDB->prefs.port, FREEDB_DEFAULT_PORT);
    EXPECT_EQ(FREEDB_FETCH_SERVERS(), 0);
    EXPECT_EQ(FREEDB_CONNECTIONS(), 0u);
}
}  // namespace
