// keld as a process: starts headless with a fresh settings folder, keeps
// its crash marker while running, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keld_paths.h"
#include "app/appl.h"
#include "core/slots.h"
#include "db/base.h"
#include "keld_child.h"
#include "support/support.h"
#include "support/xvfb.h"

namespace {
bool exists(const std::string &p) { return KELD_TEST_EXISTS(p); }
pid_t startKeld(const std::string &settings, const std::string &errFile, std::vector<std::string> extra)
{
    return KELD_TEST_START(settings, errFile, std::move(extra));
}
int waitFor(pid_t pid, double seconds) { return KELD_TEST_WAIT(pid, seconds); }
uint16_t freePort() { return KELD_TEST_FREE_PORT(); }
bool connects(uint16_t port) { return KELD_TEST_CONNECTS(port); }

// Kills and reaps the child when the test leaves early (a failed check).
struct ChildGuard {
    pid_t pid;
    ~ChildGuard()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
};

}  // namespace

TEST(KeldProcess, RunsHeadlessAndQuitsCleanlyOnSigterm)
{
    const std::string dir = TEST_TEMP_DIR("proc");
    const std::string err = dir + "/stderr.txt";
    const std::string missing = dir + "/no-such-clip.mov";
    const pid_t pid = startKeld(dir + "/settings/made/here", err, {missing, dir});
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    const std::string settings = dir + "/settings/made/here";   // made with its parents, owner only
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return exists(settings + "/Crashcheck"); }, 20)) << "no crash marker";
    struct stat st{};
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // the missing document and the folder given as one are reported, not a crash
    auto said = [&](const char *what) {
        const auto b = TEST_READ_FILE(err);
        const std::string t(b.begin(), b.end());
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return said("Document not found") && said("A folder is not a document"); }, 20));
    EXPECT_EQ(said("A folder is not a document"), 1u);
    kill(pid, SIGTERM);
    const int status = waitFor(pid, 20);
    if (status != -1) guard.pid = -1;   // reaped
    ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(settings + "/Crashcheck"));
    EXPECT_TRUE(exists(settings + "/Behavior"));   // the preferences are saved there
}

// The workstation and a process with every engine bit start their modules
// with a fresh settings folder (the modules' folder appears beside the
// settings) and end cleanly on SIGTERM.
TEST(KeldProcess, StartsUnderEachMaskAndEndsCleanly)
{
    for (const char *mask : {"2", "0x1FFF"}) {
        SCOPED_TRACE(mask);
        const std::string dir = TEST_TEMP_DIR("mask");
        const std::string settings = dir + "/settings";
        // Ports of this run's own: a server does not start at a port another process holds.
        ASSERT_TRUE(KELD_TEST_SET(settings, {"KELD Setup.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT()),
                                             "FTM Settings.serverTcpPort=" + std::to_string(KELD_TEST_FREE_PORT())}));
        const pid_t pid = startKeld(settings, dir + "/stderr.txt", {"--mask", mask, "--convert"});
        ASSERT_GT(pid, 0);
        const bool up = TEST_WAIT_UNTIL(
            [&] { return exists(settings + "/Crashcheck") && exists(settings + "/KELD Modules"); }, 20);
        kill(pid, SIGTERM);
        const int status = waitFor(pid, 20);
        if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        const auto said = TEST_READ_FILE(dir + "/stderr.txt");
        ASSERT_TRUE(up) << "did not start; it said:\n" << std::string(said.begin(), said.end());
        ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(exists(settings + "/Crashcheck"));
    }
}

// The local addresses listening on a TCP port, as /proc/net/tcp names them
// ("0100007F" is 127.0.0.1).
std::vector<std::string> listeners(uint16_t port)
{
    std::vector<std::string> out;
    const auto bytes = TEST_READ_FILE("/proc/net/tcp");
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    char want[8];
    snprintf(want, sizeof want, "%04X", port);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        if (!(f >> slot >> local >> remote >> state) || state != "0A") continue;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && local.substr(colon + 1) == want) out.push_back(local.substr(0, colon));
    }
    return out;
}

// With the access bit the process's server listens at the port of its
// "KELD Setup", on loopback unless the command line opens it.
TEST(KeldProcess, TheAccessBitListensAtTheSetPortOnLoopbackUnlessOpened)
{
    struct Case { std::vector<std::string> extra; const char *address; };
    const Case cases[] = {
        {{}, "0100007F"},
        {{"--listen-all"}, "00000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const std::string dir = TEST_TEMP_DIR("server");
        const std::string settings = dir + "/settings";
        const uint16_t port = freePort();
        KELD_TEST_WRITE_SETUP(settings, port);

        std::vector<std::string> args = {"--mask", "16"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const pid_t pid = startKeld(settings, dir + "/stderr.txt", args);
        ASSERT_GT(pid, 0);
        const bool up = TEST_WAIT_UNTIL([&] { return connects(port); }, 20);
        const std::vector<std::string> where = listeners(port);
        kill(pid, SIGTERM);
        const int status = waitFor(pid, 20);
        if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        ASSERT_TRUE(up) << "nothing answers on port " << port;
        EXPECT_EQ(where, std::vector<std::string>{c.address});
        ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(KeldProcess, HelpAndBadOptions)
{
    EXPECT_EQ(system((std::string(KELD_BINARY) + " --help >/dev/null").c_str()), 0);
    const std::string dir = TEST_TEMP_DIR("opts");
    struct Case { const char *args, *said; };
    const Case cases[] = {
        {" --mask nope", "--mask needs a number"},
        {" --mask -1", "--mask needs a number"},
        {" --mask 0x2000", "--mask 0x2000 has bits no module answers to"},
        {" --mask 0x100000000", "--mask needs a number"},
        {" --mask", "--mask needs a value"},
        {" --headless --settings", "--settings needs a value"},
        {" --xml-port", "--xml-port needs a value"},
        {" --xml-port 0", "from 1 to 65535"},
        {" --xml-port 70000", "from 1 to 65535"},
        {" --xml-port 12x", "from 1 to 65535"},
        {" --accept-table-loss", "--accept-table-loss needs a value"},
        {" --accept-table-loss KLDA", "--accept-table-loss needs BASE:TABLE"},
        {" --accept-table-loss KLDA:GRUPS", "--accept-table-loss needs BASE:TABLE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const int rc = system((std::string(KELD_BINARY) + c.args + " 2>'" + dir + "/err'").c_str());
        EXPECT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), 2);
        const auto b = TEST_READ_FILE(dir + "/err");
        EXPECT_NE(std::string(b.begin(), b.end()).find(c.said), std::string::npos) << std::string(b.begin(), b.end());
    }
}

// Without --settings the user's own folders hold a process's files: the
// workstation's under the configuration folder, a server's under the data
// folder, never the current folder.
TEST(KeldProcess, WithoutSettingsTheUsersFoldersAreUsed)
{
    struct Case { const char *mask, *folder; };
    for (const Case &c : {Case{"2", "/config/keld"}, Case{"0x200", "/data/keld/server"}}) {
        SCOPED_TRACE(c.mask);
        const std::string dir = TEST_TEMP_DIR("home");
        mkdir((dir + "/cwd").c_str(), 0755);
        TEST_SPAWN_IO io;
        io.ownGroup = true;
        io.errFile = dir + "/stderr.txt";
        io.env = {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_DATA_HOME=" + dir + "/data"};
        const std::string cwd = dir + "/cwd";
        const pid_t pid = TEST_SPAWN({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd, KELD_BINARY, "--headless",
                                      "--mask", c.mask, "--xml-port", std::to_string(freePort())},
                                     io);
        ASSERT_GT(pid, 0);
        KeldGroupGuard guard{pid};
        const std::string settings = dir + c.folder;
        EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return exists(settings + "/Crashcheck"); }, 30));
        const int status = KELD_TEST_STOP(pid);
        guard.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(exists(settings + "/Behavior"));
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_empty(cwd, ec)) << "files in the current folder";
    }
}

// Two servers on one machine: with different ports both run, their file
// transfer managers included (each at the port of its "FTM Settings"); a
// second one at a port that is taken says so and ends with status 1.
TEST(KeldProcess, ASecondServerRunsBesideOnItsOwnPortsOrEndsOnATakenOne)
{
    const std::string dir = TEST_TEMP_DIR("two");
    KeldGroupGuard guards[3] = {{-1}, {-1}, {-1}};
    size_t started = 0;
    const auto start = [&](const std::string &name, uint16_t port, uint16_t ftm) {
        const std::string settings = dir + "/" + name;
        KELD_TEST_SET(settings, {"KELD Setup.serverTcpPort=" + std::to_string(port),
                                 "FTM Settings.serverTcpPort=" + std::to_string(ftm)});
        const pid_t pid = startKeld(settings, settings + ".err", {"--mask", "0x210"});
        guards[started++].pid = pid;
        return pid;
    };
    const uint16_t a = freePort(), aFtm = freePort(), b = freePort(), bFtm = freePort();
    const pid_t first = start("a", a, aFtm);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return connects(a) && connects(aFtm); }, 30));
    const pid_t second = start("b", b, bFtm);
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return connects(b) && connects(bFtm); }, 30)) << "the second server's ports";
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);

    const pid_t third = start("c", a, freePort());
    const int status = waitFor(third, 20);
    ASSERT_NE(status, -1) << "a server at a taken port runs on";
    guards[2].pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    const auto err = TEST_READ_FILE(dir + "/c.err");
    EXPECT_NE(std::string(err.begin(), err.end()).find("TCP port " + std::to_string(a) + " is taken"), std::string::npos);
    EXPECT_FALSE(exists(dir + "/c/KELD Modules")) << "nothing opened before it ended";
    for (pid_t p : {first, second}) EXPECT_EQ(KELD_TEST_STOP(p), 0);
    for (auto &g : guards) g.pid = -1;
}

// The tests' servers are started at a port chosen free; another program can
// take it first. Here this process holds it: the server is started again at
// another port, and only a server that listens itself counts as up.
TEST(KeldProcess, ATestServerWhosePortIsTakenMovesToAnother)
{
    const std::string dir = TEST_TEMP_DIR("moved");
    uint16_t port = freePort();
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 4), 0);
    EXPECT_TRUE(KELD_TEST_LISTENS(getpid(), port));
    const uint16_t taken = port;
    KELD_TEST_WRITE_SETUP(dir + "/server", port);
    KeldGroupGuard fixed{KELD_TEST_START_SERVER(dir + "/server", dir + "/fixed.err", {"--mask", "16"}, port, false)};
    EXPECT_EQ(fixed.pid, -1) << "a server kept at a taken port is not up";
    EXPECT_EQ(port, taken);
    KeldGroupGuard moved{KELD_TEST_START_SERVER(dir + "/server", dir + "/moved.err", {"--mask", "16"}, port)};
    ASSERT_GT(moved.pid, 0);
    EXPECT_NE(port, taken);
    EXPECT_TRUE(KELD_TEST_LISTENS(moved.pid, port));
    EXPECT_TRUE(connects(port));
    close(holder);
    EXPECT_EQ(KELD_TEST_STOP(moved.pid), 0);
    moved.pid = -1;
}

// A settings path that cannot be a folder (a file, or under one) is refused
// before anything starts, with a message naming it.
TEST(KeldProcess, SettingsFolderThatCannotBeMadeIsRefused)
{
    const std::string dir = TEST_TEMP_DIR("proc");
    const std::string file = dir + "/plain";
    TEST_WRITE_FILE(file, {uint8_t('x')});
    for (const std::string &bad : {file, file + "/below"}) {
        const std::string err = dir + "/stderr.txt";
        const pid_t pid = startKeld(bad, err, {});
        ASSERT_GT(pid, 0);
        ChildGuard guard{pid};
        const int status = waitFor(pid, 20);
        if (status != -1) guard.pid = -1;
        ASSERT_NE(status, -1) << bad;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << bad;
        const auto b = TEST_READ_FILE(err);
        const std::string said(b.begin(), b.end());
        EXPECT_NE(said.find(file + " is not a folder"), std::string::npos) << said;
    }
}

// Damaged settings files: keld starts, quits on SIGTERM, files one message
// per damaged file and keeps each beside the new one as ".damaged".
TEST(KeldProcess, DamagedSettingsFilesAreReportedAndKeptAside)
{
    static constexpr size_t kSizes[4] = {440, 1416, 104, 136};   // Appearance, Behavior, Desktop Layout, Listview Layouts 2
    static const char *const kFiles[4] = {"Appearance", "Behavior", "Desktop Layout", "Listview Layouts 2"};
    uint32_t seed = 7;
    auto random = [&seed](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto &c : v) c = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        return v;
    };
    // Records in host order: a look, a time-code format, a height and a
    // layout version that no byte-swapped reading accepts.
    auto hostOrder = [](size_t i) {
        std::vector<uint8_t> v(kSizes[i], 0);
        const uint16_t word = i == 0 ? 1 : i == 1 ? 1 : i == 2 ? 200 : 4;
        const size_t at = i == 0 ? 4 : i == 1 ? 122 : i == 2 ? 20 : 6;
        std::memcpy(&v[at], &word, 2);
        return v;
    };
    struct Case {
        const char *what;
        std::function<std::vector<uint8_t>(size_t)> bytes;
        uint64_t sparse;
    } const cases[] = {
        {"one byte short", [](size_t i) { return std::vector<uint8_t>(kSizes[i] - 1, 0); }, 0},
        {"one byte over", [](size_t i) { return std::vector<uint8_t>(kSizes[i] + 1, 0); }, 0},
        {"wrong byte order", hostOrder, 0},
        {"all 0xFF", [](size_t i) { return std::vector<uint8_t>(kSizes[i], 0xFF); }, 0},
        {"random", [&](size_t i) { return random(kSizes[i] * 3); }, 0},
        {"3 GiB sparse", [](size_t) { return std::vector<uint8_t>(); }, 3ull << 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = TEST_TEMP_DIR("damaged"), settings = dir + "/settings", err = dir + "/stderr.txt";
        ASSERT_EQ(mkdir(settings.c_str(), 0755), 0);
        for (size_t i = 0; i < 4; i++) {
            const std::string path = settings + "/" + kFiles[i];
            TEST_WRITE_FILE(path, c.bytes(i));
            if (c.sparse) {
                ASSERT_EQ(truncate(path.c_str(), off_t(c.sparse)), 0);
            }
        }
        const pid_t pid = startKeld(settings, err, {});
        ASSERT_GT(pid, 0);
        ChildGuard guard{pid};
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return exists(settings + "/Crashcheck"); }, 20)) << "not started";
        // The messages are filed as start-up goes on: wait for the fourth.
        const auto filed = [&] {
            const std::vector<uint8_t> e = TEST_READ_FILE(err);
            std::string text(e.begin(), e.end());
            size_t n = 0;
            for (size_t at = 0; (at = text.find("Settings file", at)) != std::string::npos; at++) n++;
            return n;
        };
        EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return filed() >= 4; }, 20));
        kill(pid, SIGTERM);
        const int status = waitFor(pid, 20);
        if (status != -1) guard.pid = -1;
        ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::vector<uint8_t> e = TEST_READ_FILE(err);
        std::istringstream lines(std::string(e.begin(), e.end()));
        size_t reported[4] = {};
        for (std::string line; std::getline(lines, line);)
            if (line.find("Settings file") != std::string::npos)
                for (size_t i = 0; i < 4; i++) reported[i] += line.find(std::string(kFiles[i]) + ":") != std::string::npos;
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(reported[i], 1u) << kFiles[i] << "\n" << std::string(e.begin(), e.end());
            EXPECT_TRUE(exists(settings + "/" + kFiles[i] + ".damaged")) << kFiles[i];
        }
    }
}

// A server without a display runs the access base's scheduled backup: the
// tables are copied and the progress is in its log, where no window is.
TEST(KeldProcess, ServerWithoutADisplayReportsABackupsProgressInItsLog)
{
    const std::string dir = TEST_TEMP_DIR("backup"), settings = dir + "/settings", backups = dir + "/backups";
    KELD_TEST_WRITE_SETUP(settings, freePort());
    const std::string setupDir = settings + "/KELD Modules/ACM/ACM DB/Database-Setup";
    std::error_code ec;
    std::filesystem::create_directories(setupDir, ec);
    std::filesystem::create_directories(backups, ec);
    // The whole of every day is one slot: the first statistics pass backs up.
    NTM_BASE_SETUP s{};
    CPS_INIT(&s.schedule);
    for (auto &day : s.schedule.days) {
        for (CPS_RANGE &r : day) r = CPS_RANGE{{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
        day[0] = CPS_RANGE{{0, 0, 0, 0}, {23, 59, 59, 0}};
    }
    s.scheduled = 1;
    s.copyIntoFolder = 1;
    // Folder ids are the process's own: the server finds the folder by its path.
    snprintf(s.backupFolder.path, sizeof s.backupFolder.path, "%s", backups.c_str());
    NTM_BASE_SETUP_SWIXEL(&s);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&s);
    TEST_WRITE_FILE(setupDir + "/Base Setup", std::vector<uint8_t>(bytes, bytes + sizeof s));
    ASSERT_TRUE(exists(setupDir + "/Base Setup")) << ec.message();

    const pid_t pid = startKeld(settings, dir + "/stderr.txt", {"--mask", "16"});
    ASSERT_GT(pid, 0);
    KeldGroupGuard guard{pid};
    // The log's lines of the backup, in the order filed.
    const auto progress = [&] {
        std::vector<std::string> out;
        std::error_code e;
        for (const auto &f : std::filesystem::recursive_directory_iterator(settings, e)) {
            const std::string name = f.path().filename().string();
            if (name.rfind("Main Log", 0) != 0 || f.path().extension() != ".txt") continue;
            const std::vector<uint8_t> text = TEST_READ_FILE(f.path().string());
            std::string line;
            for (char c : std::string(text.begin(), text.end())) {
                if (c != '\r' && c != '\n') {
                    line += c;
                    continue;
                }
                const size_t at = line.find("Backing up base ACM DB - ");
                if (at != std::string::npos) out.push_back(line.substr(at + 25));
                line.clear();
            }
        }
        return out;
    };
    const bool ended = TEST_WAIT_UNTIL(
        [&] {
            const std::vector<std::string> p = progress();
            return !p.empty() && p.back() == "done in progress";
        },
        30);
    const int status = KELD_TEST_STOP(pid);
    guard.pid = -1;
    ASSERT_TRUE(ended) << "no backup in the log: " << TEST_READ_FILE(dir + "/stderr.txt").size() << " bytes on stderr";
    ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::error_code ec2;
    EXPECT_TRUE(std::filesystem::exists(backups + "/Users/Users.dat", ec2)) << "the tables are copied";
    // Opened, a line at each tenth passed (a step a table), closed.
    const std::vector<std::string> lines = progress();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "started in progress");
    EXPECT_EQ(lines[lines.size() - 2], "100% in progress");
    EXPECT_EQ(lines.back(), "done in progress");
}

// A server whose table folder went missing starts without that table and
// says which; it never makes the table afresh until told to accept the loss.
TEST(KeldProcess, AServerRefusesAMissingTableUntilItsLossIsAccepted)
{
    const std::string dir = TEST_TEMP_DIR("tableloss"), settings = dir + "/settings", err = dir + "/stderr.txt";
    const std::string acm = settings + "/KELD Modules/ACM/ACM DB", groups = acm + "/Groups";
    uint16_t port = freePort();
    KELD_TEST_WRITE_SETUP(settings, port);
    // One start, until it listens (its bases are up by then), and its end.
    const auto run = [&](const std::vector<std::string> &extra) {
        std::filesystem::remove(err);
        KeldGroupGuard guard{KELD_TEST_START_SERVER(settings, err, extra, port)};
        EXPECT_GT(guard.pid, 0) << "keld did not come to listen";
        if (guard.pid <= 0) return;
        const int status = KELD_TEST_STOP(guard.pid);
        guard.pid = -1;
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    const auto logged = [&](const std::string &what) {
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(settings, ec)) {
            if (f.path().filename().string().rfind("Main Log", 0) != 0) continue;
            const std::vector<uint8_t> text = TEST_READ_FILE(f.path().string());
            if (std::string(text.begin(), text.end()).find(what) != std::string::npos) return true;
        }
        return false;
    };
    run({"--mask", "16"});
    ASSERT_TRUE(exists(groups + "/Groups.dat")) << "the access base is made";
    std::filesystem::remove_all(groups);

    run({"--mask", "16"});
    const std::vector<uint8_t> e = TEST_READ_FILE(err);
    const std::string said(e.begin(), e.end());
    EXPECT_NE(said.find("Table not mounted: ACM DB:Groups ('KLDA':'GRUP') [-5106] its folder is missing"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("--accept-table-loss KLDA:GRUP"), std::string::npos) << said;
    EXPECT_FALSE(exists(groups)) << "nothing made in its place";
    EXPECT_TRUE(exists(acm + "/Users/Users.dat"));

    run({"--mask", "16", "--accept-table-loss", "KLDA:GRUP"});
    EXPECT_TRUE(exists(groups + "/Groups.dat"));
    EXPECT_TRUE(logged("Table loss accepted, started afresh: ACM DB:Groups"));
}

// A first start as scripts/run makes it (keld --set): new folders for a server with the
// engine bits and a workstation naming it, on a private X server when there
// is one (windows, fonts, icons and all), else headless. Once the station
// has registered, neither log holds an error (a message with a negative
// code, an "Error" row of the error window).
TEST(KeldProcess, AFreshServerAndStationLogNoError)
{
    const std::string dir = TEST_TEMP_DIR("fresh"), server = dir + "/server", station = dir + "/station";
    TEST_XVFB x;
    const bool windows = TEST_XVFB_START(dir, 1280, 1024, &x);
    const std::vector<std::string> env = windows ? std::vector<std::string>{"DISPLAY=:" + std::to_string(x.display)}
                                                 : std::vector<std::string>{};
    const std::vector<std::string> view = windows ? std::vector<std::string>{} : std::vector<std::string>{"--headless"};
    const uint16_t port = freePort(), ftm = freePort();
    KELD_TEST_SET(server, {"KELD Setup.serverTcpPort=" + std::to_string(port),
                           "FTM Settings.serverTcpPort=" + std::to_string(ftm)});
    KELD_TEST_SET(station, {"KELD Setup.accessHost=127.0.0.1", "KELD Setup.accessPort=" + std::to_string(port)});
    const auto start = [&](const std::string &folder, std::vector<std::string> extra) {
        std::vector<std::string> args = {KELD_BINARY, "--settings", folder, "--xml-port", std::to_string(freePort())};
        args.insert(args.end(), view.begin(), view.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return KELD_TEST_SPAWN(args, folder + ".err", env);
    };
    // Every line of the folder's main logs.
    const auto logLines = [](const std::string &folder) {
        std::vector<std::string> out;
        std::error_code e;
        for (const auto &f : std::filesystem::directory_iterator(folder, e)) {
            const std::string name = f.path().filename().string();
            if (name.rfind("Main Log", 0) != 0 || f.path().extension() != ".txt") continue;
            const std::vector<uint8_t> text = TEST_READ_FILE(f.path().string());
            std::istringstream in(std::string(text.begin(), text.end()));
            for (std::string line; std::getline(in, line);) out.push_back(line);
        }
        return out;
    };
    const auto holds = [&](const std::string &folder, const char *text) {
        for (const std::string &l : logLines(folder))
            if (l.find(text) != std::string::npos) return true;
        return false;
    };

    KeldGroupGuard serverGuard{start(server, {"--mask", "0x3FD"})};
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return connects(port); }, 60)) << "the server does not answer";
    KeldGroupGuard stationGuard{start(station, {})};
    const bool registered =
        TEST_WAIT_UNTIL([&] { return holds(station, "Registered with the access-manager server"); }, 60);
    // What follows the registration (the logon dialog, the server's answer)
    // has a moment to be filed.
    TEST_WAIT_UNTIL([] { return false; }, 3);
    // Both end by themselves; under a display the leak checker reports the
    // system's D-Bus library's block at exit (status 1), which is not ours.
    for (pid_t pid : {stationGuard.pid, serverGuard.pid}) {
        const int status = KELD_TEST_STOP(pid);
        EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || windows)) << status;
    }
    stationGuard.pid = serverGuard.pid = -1;
    if (windows) TEST_XVFB_STOP(&x);
    EXPECT_TRUE(registered) << "the station did not register";
    for (const std::string &folder : {server, station}) {
        SCOPED_TRACE(folder);
        for (const std::string &l : logLines(folder)) {
            const size_t at = l.find(" [-");
            EXPECT_TRUE(at == std::string::npos || !std::isdigit(uint8_t(l[at + 3]))) << l;
        }
    }
}
