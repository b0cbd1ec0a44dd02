// A headless station as a person sets one up for an automation system:
// keld --set names its server and switches on the XML interface's HTTP
// transport, and `--logon USER --password-file FILE` logs it on without a
// window. Its XML interface answers currentUser and logonUser with that
// user, and again after the server was restarted; a wrong password leaves
// it logged off, said on its standard error without the password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/keld_child.h"

namespace {

// The body of curl's answer to an XML document posted to the port, without
// line breaks; empty when nothing answered.
std::string stationPost(const std::string &dir, uint16_t port, const std::string &job)
{
    const std::string in = dir + "/request.xml", out = dir + "/reply.xml";
    const std::string doc = "<KELDXMLInterface><application>" + job + "</application></KELDXMLInterface>";
    TEST_WRITE_FILE(in, std::vector<uint8_t>(doc.begin(), doc.end()));
    std::filesystem::remove(out);
    const pid_t pid = TEST_SPAWN({"curl", "-s", "-m", "20", "-o", out, "-H", "Content-Type: text/xml",
                                  "--data-binary", "@" + in, "http://127.0.0.1:" + std::to_string(port) + "/"});
    if (pid <= 0 || KELD_TEST_WAIT(pid, 30) == -1) return "";
    const auto b = TEST_READ_FILE(out);
    std::string reply(b.begin(), b.end());
    std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
    return reply;
}

// The text of every file of the folder whose name starts with `prefix`.
std::string stationText(const std::string &folder, const std::string &prefix)
{
    std::string all;
    std::error_code e;
    for (const auto &f : std::filesystem::recursive_directory_iterator(folder, e)) {
        if (!f.is_regular_file() || f.path().filename().string().rfind(prefix, 0) != 0) continue;
        const auto b = TEST_READ_FILE(f.path().string());
        all.append(b.begin(), b.end());
    }
    return all;
}

size_t stationCount(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(XmliStation, LogsOnWithoutAWindowAndAnswersWithItsUserAcrossAServerRestart)
{
    const std::string dir = TEST_TEMP_DIR("xmlistation"), server = dir + "/server", station = dir + "/station";
    uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_TRUE(KELD_TEST_SET(server, {"KELD Setup.serverTcpPort=" + std::to_string(port),
                                       "FTM Settings.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT())}));
    pid_t srv = KELD_TEST_START_SERVER(server, dir + "/server.err", {"--mask", "0x31"}, port);
    KeldGroupGuard serverGuard{srv};
    ASSERT_GT(srv, 0) << "the server does not listen";
    // The Administrator's first password, as the fresh server wrote it (its owner's alone).
    const std::string passwordFile = server + "/Administrator Password";
    const std::string password = KELD_TEST_ADMIN_PASSWORD(server);
    ASSERT_FALSE(password.empty());

    const uint16_t http = KELD_TEST_FREE_PORT();
    ASSERT_TRUE(KELD_TEST_SET(station, {"KELD Setup.accessHost=127.0.0.1", "KELD Setup.accessPort=" + std::to_string(port),
                                        "KELD XMLI Settings.http=1",
                                        "KELD XMLI Settings.httpPort=" + std::to_string(http)}));
    KeldGroupGuard stationGuard{KELD_TEST_START(
        station, dir + "/station.err", {"--logon", "Administrator", "--password-file", passwordFile})};
    const std::string user = "<name>Administrator</name>";
    std::string reply;
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] {
        reply = stationPost(dir, http, "<currentUser/>");
        return reply.find(user) != std::string::npos;
    }, 60)) << reply << stationText(dir, "station.err");
    EXPECT_NE(reply.find("<currentUser><userData>"), std::string::npos) << reply;
    reply = stationPost(dir, http, "<logonUser/>");
    EXPECT_NE(reply.find("<logonUser><userData>"), std::string::npos) << reply;
    EXPECT_NE(reply.find(user), std::string::npos) << reply;

    // The server restarted: the station registers again and still answers
    // with its user.
    const size_t registered = stationCount(stationText(server, "Main Log"), "Client registered");
    KELD_TEST_STOP(srv);
    srv = serverGuard.pid = KELD_TEST_START_SERVER(server, dir + "/server2.err", {"--mask", "0x31"}, port, false);
    ASSERT_GT(srv, 0) << "the server does not listen again";
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] {
        return stationCount(stationText(server, "Main Log"), "Client registered") > registered;
    }, 60)) << "the station did not register again";
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] {
        reply = stationPost(dir, http, "<currentUser/>");
        return reply.find(user) != std::string::npos;
    }, 60)) << reply;

    // The password is in no argument, environment or log of the station.
    const std::string proc = "/proc/" + std::to_string(stationGuard.pid);
    for (const std::string &file : {proc + "/cmdline", proc + "/environ"}) {
        const auto b = TEST_READ_FILE(file);
        EXPECT_EQ(std::string(b.begin(), b.end()).find(password), std::string::npos) << file;
    }
    EXPECT_EQ(stationText(station, "").find(password), std::string::npos);
    EXPECT_EQ(stationText(dir, "station.err").find(password), std::string::npos);

    // A station with a wrong password: refused, said, and nobody logged on.
    const std::string wrongFile = dir + "/wrong", other = dir + "/other";
    const std::string wrong = "not-this-one";
    TEST_WRITE_FILE(wrongFile, std::vector<uint8_t>(wrong.begin(), wrong.end()));
    chmod(wrongFile.c_str(), 0600);
    const uint16_t otherHttp = KELD_TEST_FREE_PORT();
    ASSERT_TRUE(KELD_TEST_SET(other, {"KELD Setup.accessHost=127.0.0.1", "KELD Setup.accessPort=" + std::to_string(port),
                                      "KELD XMLI Settings.http=1",
                                      "KELD XMLI Settings.httpPort=" + std::to_string(otherHttp)}));
    KeldGroupGuard otherGuard{
        KELD_TEST_START(other, dir + "/other.err", {"--logon", "Administrator", "--password-file", wrongFile})};
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] {
        return stationText(dir, "other.err").find("the server refused the logon of \"Administrator\"") !=
               std::string::npos;
    }, 60)) << stationText(dir, "other.err");
    reply = stationPost(dir, otherHttp, "<currentUser/>");
    EXPECT_NE(reply.find("No user logged on"), std::string::npos) << reply;
    EXPECT_EQ(stationText(dir, "other.err").find(wrong), std::string::npos);

    for (pid_t pid : {otherGuard.pid, stationGuard.pid, srv}) KELD_TEST_STOP(pid);
    otherGuard.pid = stationGuard.pid = serverGuard.pid = -1;
}

}  // namespace
