// The archive gateway of a real server (keld with the gateway, router glue,
// content, access and resource bits): curl registers a file and restores a
// clip as the archive would; the records land on the server's base.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/loopback.h"
#include "content/comids.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "engine/comdatiq.h"

namespace comdatiq_remote_test {

// Drives the gateway from outside with curl and judges it by the HTTP status and by the rows that
// turn up in the server's tables. The fixture writes the gateway's port and host list to disk in
// SetUp, before the test calls begin(), so the settings are in place first. Requests run as a
// child process while pump() keeps this side's connection going. Rows are read and written over
// that same connection, so logOn() has to succeed before container() or texts() is used.
constexpr uint32_t kDrMCON = CP_FOURCC("MCON"), kDrMEDI = CP_FOURCC("MEDI"), kDrCLIP = CP_FOURCC("CLIP");
constexpr const char *kArchiveHost = "127.0.0.2";

struct DatiqRemote : ContentServer {
    uint16_t gate = 0;

    void SetUp() override
    {
        ContentServer::SetUp();
        gate = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        KELDCOM_DATIQ_SETUP s;
        KELDCOM_DATIQ_SETUP_DEFAULTS(&s);
        // The struct goes to disk byte for byte, so the port is put in big-endian order here and
        // not at the write.
        s.host.port = CORE_BE(gate);
        const std::string folder = dir + "/server/KELD Modules/HTTP Gateway";
        // mkdir makes one level only, so the parent folder comes before the gateway's own.
        mkdir((dir + "/server/KELD Modules").c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/" + KELDCOM_DATIQ_HOSTS_KEY) << "# the archive\n" << kArchiveHost << "\n";
        std::ofstream(folder + "/HTTP Setup", std::ios::binary).write(reinterpret_cast<const char *>(&s), sizeof s);
    }
    static CLS_CLIENT *server() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    // The texts of one field of every record of a table on the server.
    static std::vector<std::string> texts(uint32_t table, uint32_t f)
    {
        std::vector<std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, table, server(), NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            // A length byte and up to 255 characters fit. The buffer is fresh and zeroed for each
            // record, so a field that writes nothing gives an empty string, not the previous
            // record's text.
            uint8_t p[256] = {0};
            NTM_CURS_FIELD_GET(c, 0, f, i, p, sizeof p);
            out.emplace_back(reinterpret_cast<const char *>(p + 1), p[0]);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static void container(uint32_t id, const std::string &name)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kDrMCON, NTM_CURS_F_RAW, server(), nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        // A length byte, then the characters: "Archief Lo-Res" gives 14 in p[0]. The name may have
        // at most 63 bytes.
        uint8_t p[64] = {uint8_t(name.size())};
        memcpy(p + 1, name.data(), name.size());
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, p, 0, 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // curl's status (the line without its version) and body.
    // From 127.0.0.1, or from another address of this machine.
    std::pair<std::string, std::string> curl(const std::string &query, const std::string *post = nullptr,
                                             const char *from = nullptr)
    {
        const std::string tmp = TEST_TEMP_DIR("dqremote");
        const std::string out = tmp + "/body", head = tmp + "/head", in = tmp + "/post";
        std::vector<std::string> argv = {"curl", "-s", "-o", out, "-D", head};
        // Binds curl's end of the connection to this address, which is the one the gateway then
        // sees as its caller.
        if (from) argv.insert(argv.end(), {"--interface", from});
        if (post) {
            std::ofstream(in, std::ios::binary) << *post;
            // The @ form sends the file's bytes unchanged and turns the request into a POST;
            // without it curl sends a GET.
            argv.insert(argv.end(), {"--data-binary", "@" + in});
        }
        argv.push_back("http://127.0.0.1:" + std::to_string(gate) + "/" + query);
        const int pid = TEST_SPAWN(argv);
        int status = -1;
        // WNOHANG keeps the wait from blocking, so pump() can go on serving the connection until
        // curl ends or the time is up.
        EXPECT_TRUE(pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30));
        std::stringstream b, h;
        b << std::ifstream(out).rdbuf();
        h << std::ifstream(head).rdbuf();
        std::string line = h.str();
        // "HTTP/1.1 204 No Response" has its first space at 8, so the text from 9 is returned.
        // With no head file the line is empty, npos + 1 wraps to 0 and the status is "".
        line = line.substr(0, line.find('\r'));
        return {line.substr(std::min(line.size(), line.find(' ') + 1)), b.str()};
    }
    static bool has(const std::vector<std::string> &v, const std::string &s)
    {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

TEST_F(DatiqRemote, TheArchiveRegistersFilesAndRestoresClipsOverHttp)
{
    ASSERT_NO_FATAL_FAILURE(begin("0x1831"));
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    container(71, "Archief Lo-Res");
    const auto registered = curl("keldimport.asp?cname=Archief%20Lo-Res&fpath=E:%5Cdrop%5Cnews%20item.mpg");
    EXPECT_EQ(registered.first, "200 OK");
    EXPECT_EQ(registered.second, KELDCOM_DATIQ_REPLY);
    // The reply does not prove that the row is already visible here, so the table is polled.
    EXPECT_TRUE(pump([] { return has(texts(kDrMEDI, CP_FOURCC("FNAM")), "news item.mpg"); }, 15));
    const auto unknown = curl("keldimport.asp?cname=Elsewhere&fpath=E:%5Cx.mpg");
    EXPECT_EQ(unknown.first, "404 Not Found");

    // A restore makes a clip: this machine's 127.0.0.1 is not listed, the
    // archive host 127.0.0.2 is.
    const std::string restore = "<clips><id>12</id><title>Rain & Shine</title></clips>";
    EXPECT_EQ(curl("", &restore).first, "403 Forbidden");
    // Absence can't be polled for: without this wait a clip that came late would go unnoticed by
    // the next check.
    settle();
    EXPECT_FALSE(has(texts(kDrCLIP, CP_FOURCC("NAME")), "Rain + Shine"));
    const auto posted = curl("", &restore, kArchiveHost);
    EXPECT_EQ(posted.first, "204 No Response");
    // The title's "&" is stored as "+", so the name to look for differs from the one posted.
    EXPECT_TRUE(pump([] { return has(texts(kDrCLIP, CP_FOURCC("NAME")), "Rain + Shine"); }, 15));
    EXPECT_TRUE(has(texts(kDrMEDI, CP_FOURCC("NAME")), "Rain + Shine.pxy"));
    curl("", &restore, kArchiveHost);
    settle();
    const std::vector<std::string> numbers = texts(kDrCLIP, CP_FOURCC("NUMB"));
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "12"), 1) << "a second restore changes nothing";
}

}  // namespace comdatiq_remote_test
