// An XML import watch folder on a real server (keld --mask 0x31): the
// administrator's station sets the folder up in XMLI, a document dropped
// into it becomes clips in the "Inbox" bin that the station sees, and a
// file that does not parse is moved into "Skipped Files". The server's
// settings bring its first look into the folders forward to a second.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "com_fixture.h"
#include "content/content_server.h"
#include "content/project.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comsetup.h"

namespace comxwatch_remote_test {

namespace fs = std::filesystem;

constexpr uint32_t kXrXMLI = CP_FOURCC("XMLI"), kXrCLIP = CP_FOURCC("CLIP"), kXrPBIN = CP_FOURCC("PBIN"),
                   kXrINBI = CP_FOURCC("INBI");
constexpr uint32_t kXrGeneralBins = 3;   // of the server's first project
enum : uint32_t { fXrName = CP_FOURCC("NAME"), fXrPath = CP_FOURCC("PATH"), fXrItem = CP_FOURCC("ID  ") };

struct WatchFolderRemote : ContentServer {
    CLS_CLIENT *admin = nullptr;
    std::string watched;

    // The server's engine settings, written before it starts: the first
    // look into the watch folders a second after the start.
    void settingsFirstScanSoon()
    {
        const std::string com = dir + "/server/KELD Modules/COM";
        fs::create_directories(com);
        KELDCOM_SETUP s;
        KELDCOM_SETUP_DEFAULTS(&s);
        s.xmlImportFirstScan = CORE_BE(uint32_t(1));
        const auto *p = reinterpret_cast<const uint8_t *>(&s);
        TEST_WRITE_FILE(com + "/COM Setup", std::vector<uint8_t>(p, p + sizeof s));
    }
    // The folder's XMLI row, written by the administrator's station.
    void watchRow(const std::string &name, const std::string &folder)
    {
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        OBJURL url{};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0));
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kXrXMLI, NTM_CURS_F_RAW, admin, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
        uint8_t p[256];
        STR_C2P(name.c_str(), p);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fXrName, 0, p, p[0] + 1u, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fXrPath, 0, url, uint32_t(strlen(url) + 1), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // A bin of the first project under "General Bins", made by the station.
    void binRow(const std::string &name)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kXrPBIN, NTM_CURS_F_RAW, admin, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
        uint8_t p[256];
        STR_C2P(name.c_str(), p);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fXrName, 0, p, p[0] + 1u, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PROJ"), 0, 1);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kXrPBIN, 0, kXrGeneralBins);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("TYPE"), 0, KELD_BIN_STANDARD);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // Every record's name of a content table, by id, as the station reads it.
    std::map<uint32_t, std::string> names(uint32_t table) const
    {
        std::map<uint32_t, std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, admin, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t n[64] = {};
            NTM_CURS_FIELD_GET(c, 0, fXrName, i, n, sizeof n);
            out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = STR_TEXT(n);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    // The names of the clips filed in the bins called `bin`.
    std::set<std::string> clipsIn(const std::string &bin) const
    {
        const auto bins = names(kXrPBIN), clips = names(kXrCLIP);
        const auto items = COM_TEST_COLUMN(admin, kXrINBI, fXrItem), rowBins = COM_TEST_COLUMN(admin, kXrINBI, kXrPBIN);
        std::set<std::string> out;
        for (const auto &[row, item] : items) {
            const auto b = bins.find(rowBins.at(row));
            const auto c = clips.find(item);
            if (b != bins.end() && b->second == bin && c != clips.end()) out.insert(c->second);
        }
        return out;
    }
};

TEST_F(WatchFolderRemote, ADroppedDocumentBecomesInboxClipsAndAnUnreadableOneIsSkipped)
{
    settingsFirstScanSoon();
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    // The bin the import files into by default is the administrator's to make.
    ASSERT_NO_FATAL_FAILURE(binRow("Inbox"));
    watched = dir + "/drop";
    fs::create_directories(watched);
    std::ofstream(watched + "/evening.xml") << "<?xml version=\"1.0\"?><KELDImport>"
                                               "<clip><name>Harbour at dawn</name></clip>"
                                               "<clip><name>Quay reopens</name><navigatorBin>Inbox</navigatorBin></clip>"
                                               "</KELDImport>";
    std::ofstream(watched + "/story.xml") << "<KELDImport><clip>";
    ASSERT_NO_FATAL_FAILURE(watchRow("Newsroom drop", watched));

    // One file a scan: both are gone from the folder within a few scans.
    const std::set<std::string> want = {"Harbour at dawn", "Quay reopens"};
    ASSERT_TRUE(pump([&] { return clipsIn("Inbox") == want; }, 40)) << serverLog();
    ASSERT_TRUE(pump([&] { return fs::exists(watched + "/Skipped Files/story.xml"); }, 20)) << serverLog();
    EXPECT_FALSE(fs::exists(watched + "/evening.xml")) << "an imported document is deleted";
    EXPECT_FALSE(fs::exists(watched + "/story.xml"));
}

}  // namespace comxwatch_remote_test
