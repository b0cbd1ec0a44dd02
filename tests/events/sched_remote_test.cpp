// The scheduler in a real server (keld --mask 0x35): an Administrator's
// station writes a feed server, its station, a rundown of two clips and a
// schedule dated now into the server's bases; within a few of the
// server's one-second passes the feed file is there, and a feed reader
// reads it.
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
#include "keld_paths.h"

namespace schedremote {

enum : uint32_t {
    fName = CP_FOURCC("NAME"), fData = CP_FOURCC("DATA"), fStat = CP_FOURCC("STAT"), fServ = CP_FOURCC("SERV"),
    fBcch = CP_FOURCC("BCCH"), fPlst = CP_FOURCC("PLST"), fDate = CP_FOURCC("DATE"), fBool = CP_FOURCC("BOOL"),
    fIdx = CP_FOURCC("IDXx"), fClip = CP_FOURCC("CLIP"), fTo = CP_FOURCC("TO  "),
};

template <class T> std::vector<uint8_t> bytesOf(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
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
    std::vector<uint8_t> data(KELDEVM_SCHED_DATA_SIZE, 0);
    CORE_PUT_BE16(data.data(), KELDEVM_SCHED_KIND_RSS);
    memcpy(data.data() + KELDEVM_SERV_FOLDER, url, strlen(url));
    CPD ahead{};
    ahead.minutes = 10;
    CPD_SWIXEL(&ahead);
    memcpy(data.data() + KELDEVM_SERV_LOOK_AHEAD, &ahead, sizeof ahead);
    memcpy(data.data() + KELDEVM_SERV_LOOK_BEHIND, &ahead, sizeof ahead);
    CPD age{};
    age.days = 1;
    CPD_SWIXEL(&age);
    memcpy(data.data() + KELDEVM_SERV_DELETE_AGE, &age, sizeof age);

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

}  // namespace schedremote
