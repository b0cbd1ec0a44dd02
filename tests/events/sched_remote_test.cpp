// The scheduler in a real server (keld --mask 0x35): an Administrator's
// station writes a server, its station, a rundown of clips and a schedule
// dated now into the server's bases; within a few of the server's
// one-second passes the feed file is there, and a feed reader reads it;
// or the rundown stands, tagged, in the running order of the stand-in
// playout system (a child process) the server's playout link reaches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "content/comids.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/objurl.h"
#include "events/evm_server.h"
#include "events/evmdb.h"
#include "events/evmsched.h"
#include "events/playout_lines.h"
#include "keld_paths.h"
#include "support/playout.h"
#include "support/pty.h"

namespace schedremote {

enum : uint32_t {
    fName = CP_FOURCC("NAME"), fData = CP_FOURCC("DATA"), fStat = CP_FOURCC("STAT"), fServ = CP_FOURCC("SERV"),
    fBcch = CP_FOURCC("BCCH"), fPlst = CP_FOURCC("PLST"), fDate = CP_FOURCC("DATE"), fBool = CP_FOURCC("BOOL"),
    fIdx = CP_FOURCC("IDXx"), fClip = CP_FOURCC("CLIP"), fTo = CP_FOURCC("TO  "), fThing = CP_FOURCC("ID  "),
    fNumb = CP_FOURCC("NUMB"), tThid = CP_FOURCC("THID"),
};

template <class T> std::vector<uint8_t> bytesOf(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}

// A server's settings of a kind: ten minutes ahead and behind, a day
// before deletion.
std::vector<uint8_t> serverData(uint16_t kind)
{
    std::vector<uint8_t> data(KELDEVM_SCHED_DATA_SIZE, 0);
    CORE_PUT_BE16(data.data(), kind);
    CPD ahead{};
    ahead.minutes = 10;
    CPD_SWIXEL(&ahead);
    memcpy(data.data() + KELDEVM_SERV_LOOK_AHEAD, &ahead, sizeof ahead);
    memcpy(data.data() + KELDEVM_SERV_LOOK_BEHIND, &ahead, sizeof ahead);
    CPD age{};
    age.days = 1;
    CPD_SWIXEL(&age);
    memcpy(data.data() + KELDEVM_SERV_DELETE_AGE, &age, sizeof age);
    return data;
}

struct SchedServer : EvmServer {};

TEST_F(SchedServer, TheServerWritesTheFeedWhenTheScheduleComes)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    const std::string feeds = TEST_TEMP_DIR("schedfeeds");
    CP_FSSPEC spec{};
    ASSERT_TRUE(TEST_PATH_SPEC(feeds + "/placeholder", &spec));
    OBJURL url{};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0));
    std::vector<uint8_t> data = serverData(KELDEVM_SCHED_KIND_RSS);
    memcpy(data.data() + KELDEVM_SERV_FOLDER, url, strlen(url));

    const uint32_t serv = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_SERV,
                                 {{fName, 0, "Web"}, {fData, 0, nullptr, data}, {fStat, 0, nullptr, {1}}});
    const uint32_t stn = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_BCCH,
                                {{fName, 0, "Podcast"}, {fServ, serv}, {fData, 0, "news.xml"}});
    const uint32_t plst = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_PLST, {{fName, 0, "Morning & More"}});
    for (uint32_t i = 1; i <= 2; i++) {
        const std::string name = "Clip " + std::to_string(i);
        const uint32_t clip = putRow(admin, KELD_COM_BASE_ID, fClip, {{fName, 0, name.c_str()}, {fTo, 250}});
        putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_PLEV, {{fPlst, plst}, {fIdx, i}, {fClip, clip}, {fTo, 250}});
    }
    CPT now;
    CPT_GET(&now);
    putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC,
           {{fBcch, stn}, {fPlst, plst}, {fDate, 0, nullptr, bytesOf(now)}, {fBool, 0, nullptr, {0}}});
    const std::string file = feeds + "/news.xml";
    struct stat st{};
    ASSERT_TRUE(pump([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }, 20)) << serverLog();
    const auto read = TEST_SPAWN_PAIRS({"/usr/bin/python3", KELD_SOURCE_DIR "/tests/events/rss_check.py", file});
    const std::map<std::string, std::string> seen(read.begin(), read.end());
    EXPECT_EQ(seen.at("xmllint"), "0 ");
    EXPECT_EQ(seen.at("bozo").substr(0, 1), "0") << seen.at("bozo");
    EXPECT_EQ(seen.at("title"), "Morning & More");
    EXPECT_EQ(seen.at("entries"), "2");
    EXPECT_EQ(seen.at("entry0").substr(9), "Clip 2|-|-");
}

// A playout server (kind 1) on the stand-in playout system, its station
// "station 1" the playout system's "Station 1", where the block of the
// rundown "Evening" was placed: the rundown scheduled now through the
// Administrator's station comes into that running order under its block,
// every line tagged with the playlist, item and event ids; a clip without
// its number at the playout system is marked. Its event removed on the
// server, exactly its line goes. A rundown scheduled before its block is
// placed comes into the running order when the block is placed.
TEST_F(SchedServer, APlayoutServerRundownReachesThePlayoutStation)
{
    PlayoutProcess playout("events_tests", "KeldtvPlayout.DISABLED_Serve", 1);
    ASSERT_NE(playout.port, 0);
    ASSERT_NO_FATAL_FAILURE(start(true));
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    CLS_CLIENT *control = PLAYOUT_TEST_CONTROL(playout.port, nullptr);
    ASSERT_NE(control, nullptr);
    struct Control {
        CLS_CLIENT *c;
        ~Control() { CLS_CLIENT_KILL(c); }
    } down{control};

    CPT now;
    CPT_GET(&now);
    const uint32_t plst = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_PLST, {{fName, 0, "Evening"}});
    ASSERT_NE(plst, 0u);
    ASSERT_TRUE(PLAYOUT_TEST_PLACE_BLOCK(control, 1, plst, "Evening", now, 10));

    std::vector<uint8_t> data = serverData(KELDEVM_SCHED_KIND_PLAYOUT);
    const CLS_ADR a = TEST_LOOPBACK_ADR(playout.port);
    CLS_ADR_TO_STORED(&a, data.data() + KELDEVM_SERV_ADDRESS);
    const uint32_t serv = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_SERV,
                                 {{fName, 0, "Playout"}, {fData, 0, nullptr, data}, {fStat, 0, nullptr, {1}}});
    const uint32_t stn = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_BCCH,
                                {{fName, 0, "Air"}, {fServ, serv}, {fData, 0, "station 1"}});
    const char *names[] = {"Opener", "News"};
    uint32_t clips[2], events[2];
    for (uint32_t i = 0; i < 2; i++) {
        clips[i] = putRow(admin, KELD_COM_BASE_ID, fClip, {{fName, 0, names[i]}, {fTo, 50}});
        events[i] = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_PLEV,
                           {{fPlst, plst}, {fIdx, i + 1}, {fClip, clips[i]}, {fTo, 50}});
    }
    putRow(admin, KELD_COM_BASE_ID, tThid, {{fThing, clips[0]}, {fServ, serv}, {fNumb, 77}});
    putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC,
           {{fBcch, stn}, {fPlst, plst}, {fDate, 0, nullptr, bytesOf(now)}, {fBool, 0, nullptr, {0}}});

    const std::string p = "MOS=" + PLAYOUT_TEST_HEX8(plst) + "&";
    const auto tag = [&](uint32_t item, uint32_t event) {
        return p + PLAYOUT_TEST_HEX8(item) + "&" + PLAYOUT_TEST_HEX8(event);
    };
    // The running order, read every quarter second while all runs, until
    // it is `want`.
    std::vector<std::string> lines;
    std::map<uint32_t, uint32_t> ids;
    const auto until = [&](const std::vector<std::string> &want) {
        double next = 0;
        return pump([&] {
            CLS_CLIENT_IDLE(control);
            if (PLAT_SECONDS() < next) return false;
            next = PLAT_SECONDS() + 0.25;
            ids.clear();
            lines = PLAYOUT_TEST_STATION_LINES(control, 1, &ids, true);
            return lines == want;
        }, 30);
    };
    // The header as placed, the rundown's own line (no item), then its clips.
    const std::string head = "10|Evening|0|" + p + "unpacked", rundown = "11|    Evening|0|" + tag(0, plst);
    ASSERT_TRUE(until({head, rundown, "12|    Opener|77|" + tag(clips[0], events[0]),
                       "13| !  News|0|" + tag(clips[1], events[1])}))
        << ::testing::PrintToString(lines) << PLAYOUT_TEST_HEARD(control) << serverLog();
    EXPECT_EQ(gKELDEVM_SCHED, nullptr) << "the scheduler runs in the server, not here";
    const std::map<uint32_t, uint32_t> before = ids;

    // The opener's event removed: its line goes, the others stay as they were.
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_PLEV, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, admin,
                                   nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, &events[0], 1, 1, 0) && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        EXPECT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    ASSERT_TRUE(until({head, rundown, "12| !  News|0|" + tag(clips[1], events[1])}))
        << ::testing::PrintToString(lines) << PLAYOUT_TEST_HEARD(control) << serverLog();
    EXPECT_EQ(ids.at(10), before.at(10));
    EXPECT_EQ(ids.at(11), before.at(11));
    EXPECT_EQ(ids.at(12), before.at(13));   // the news line moved up, not made again

    // A rundown scheduled before the playout system placed its block: its
    // block record and lines are written, the running order waits for the
    // header; once the header is placed the rundown comes under it.
    const uint32_t late = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_PLST, {{fName, 0, "Late"}});
    ASSERT_NE(late, 0u);
    const uint32_t lateEvent = putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_PLEV,
                                      {{fPlst, late}, {fIdx, 1}, {fClip, clips[1]}, {fTo, 50}});
    putRow(admin, KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC,
           {{fBcch, stn}, {fPlst, late}, {fDate, 0, nullptr, bytesOf(now)}, {fBool, 0, nullptr, {0}}});
    const std::string lateHex = PLAYOUT_TEST_HEX8(late);
    ASSERT_TRUE(pump([&] {
        CLS_CLIENT_IDLE(control);
        size_t n = 0;
        for (const std::string &r : PLAYOUT_TEST_RECORDS(control, BASE_PLAYOUT_BLCK_TABLE, {CP_FOURCC("MSii")}, {}))
            n += r.find(PLAYOUT_TEST_HEX8(lateEvent)) != std::string::npos;
        return n == 1;
    }, 30)) << serverLog();
    std::vector<std::string> waiting = {head, rundown, "12| !  News|0|" + tag(clips[1], events[1])};
    EXPECT_EQ(PLAYOUT_TEST_STATION_LINES(control, 1, nullptr, true), waiting) << "no header yet";
    CPT later = now;
    CPT_ADD_SECONDS(&later, 3600);
    ASSERT_TRUE(PLAYOUT_TEST_PLACE_BLOCK(control, 1, late, "Late", later, 20));
    const std::string lp = "MOS=" + lateHex + "&";
    std::vector<std::string> placed = waiting;
    placed.insert(placed.end(), {"20|Late|0|" + lp + "unpacked", "21|    Late|0|" + lp + PLAYOUT_TEST_HEX8(0) + "&" + lateHex,
                                 "22| !  News|0|" + lp + PLAYOUT_TEST_HEX8(clips[1]) + "&" + PLAYOUT_TEST_HEX8(lateEvent)});
    ASSERT_TRUE(until(placed)) << ::testing::PrintToString(lines) << PLAYOUT_TEST_HEARD(control) << serverLog();
}

}  // namespace schedremote
