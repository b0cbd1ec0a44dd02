// scripts/run as a user runs it: a local central server and a workstation
// that registers with it over loopback; ending the workstation ends the
// server, and nothing is left running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "keld_child.h"
#include "support/support.h"

namespace {

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    DIR *d = opendir("/proc");
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        const pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') out.push_back(pid);
    }
    closedir(d);
    return out;
}

// A process's command line, words joined by spaces; empty when the process
// has ended meanwhile (its /proc entry may vanish between open and read, and
// a stream would throw on that read error).
std::string cmdline(pid_t pid)
{
    const int fd = open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    close(fd);
    if (n < 0) return {};
    for (char &c : s)
        if (!c) c = ' ';
    return s;
}

// Whether the command line starts a keld that runs (not one of the script's
// helpers: the shell's own, keld --set writing the settings).
bool keldRun(const std::string &cmd)
{
    return cmd.rfind(KELD_BINARY " ", 0) == 0 && cmd.find(" --set ") == std::string::npos;
}

// Whether any file under a folder holds the text.
bool someFileHolds(const std::string &folder, const std::string &text)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const auto b = TEST_READ_FILE(it->path().string());
        if (std::string(b.begin(), b.end()).find(text) != std::string::npos) return true;
    }
    return false;
}

// A folder's permission bits.
unsigned modeOf(const std::string &folder)
{
    struct stat st{};
    return stat(folder.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

}  // namespace

TEST(RunScript, ServerAndWorkstationStartRegisterAndStopCleanly)
{
    const std::string dir = TEST_TEMP_DIR("run");
    const uint16_t port = KELD_TEST_FREE_PORT();
    const pid_t run = KELD_TEST_SPAWN(
        {"/bin/bash", KELD_SOURCE_DIR "/scripts/run", "--port", std::to_string(port), "--", "--headless"},
        dir + "/run.err",
        {"KELD_BIN=" KELD_BINARY, "KELD_SETTINGS=" + dir + "/ws", "KELD_DATA=" + dir + "/data/srv"});
    ASSERT_GT(run, 0);
    const KeldGroupGuard guard{run};   // the script and both keld processes, on any failure
    pid_t server = -1, ws = -1;
    const bool both = TEST_WAIT_UNTIL(
        [&] {
            for (pid_t c : childrenOf(run)) {
                const std::string cmd = cmdline(c);
                if (!keldRun(cmd)) continue;
                if (cmd.find(dir + "/data/srv") != std::string::npos) server = c;
                else if (cmd.find(dir + "/ws") != std::string::npos) ws = c;
            }
            return server > 0 && ws > 0;
        },
        90);
    // The workstation registers: both sides log it.
    const bool registered = both && TEST_WAIT_UNTIL(
                                        [&] {
                                            return someFileHolds(dir + "/data/srv", "mask 0x2 in") &&
                                                   someFileHolds(dir + "/ws",
                                                                 "Registered with the access-manager server");
                                        },
                                        60);
    const bool listened = KELD_TEST_CONNECTS(port);
    // Ending the workstation ends the server and the script.
    if (ws > 0) kill(ws, SIGTERM);
    const int status = KELD_TEST_WAIT(run, 40);
    const auto err = TEST_READ_FILE(dir + "/run.err");
    SCOPED_TRACE(std::string(err.begin(), err.end()));
    ASSERT_TRUE(both) << "the script did not start a server and a workstation";
    EXPECT_TRUE(listened);
    EXPECT_TRUE(registered) << "no registration logged";
    ASSERT_NE(status, -1) << "the script did not end with its workstation";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(alive(server)) << "the server was left running";
    EXPECT_FALSE(alive(ws));
    EXPECT_FALSE(KELD_TEST_CONNECTS(port));
    EXPECT_TRUE(KELD_TEST_EXISTS(dir + "/data/srv/KELD Modules/ACM/ACM Setup"));   // written at its clean end
    // Both settings folders, and the parent made for the server's, are the
    // user's alone.
    for (const char *folder : {"/ws", "/data", "/data/srv"}) EXPECT_EQ(modeOf(dir + folder), 0700u) << folder;
}

// A signal to the script ends both halves too.
TEST(RunScript, SigtermToTheScriptEndsBoth)
{
    const std::string dir = TEST_TEMP_DIR("run");
    const uint16_t port = KELD_TEST_FREE_PORT();
    const pid_t run = KELD_TEST_SPAWN(
        {"/bin/bash", KELD_SOURCE_DIR "/scripts/run", "--port", std::to_string(port), "--", "--headless"},
        dir + "/run.err",
        {"KELD_BIN=" KELD_BINARY, "KELD_SETTINGS=" + dir + "/ws", "KELD_DATA=" + dir + "/srv"});
    ASSERT_GT(run, 0);
    const KeldGroupGuard guard{run};   // the script and both keld processes, on any failure
    std::vector<pid_t> kids;
    const bool up = TEST_WAIT_UNTIL(
        [&] {
            kids.clear();
            for (pid_t c : childrenOf(run))
                if (keldRun(cmdline(c))) kids.push_back(c);
            return kids.size() == 2 && KELD_TEST_CONNECTS(port);
        },
        60);
    const int status = KELD_TEST_STOP(run, 40);
    ASSERT_TRUE(up);
    ASSERT_NE(status, -1) << "the script did not end";
    for (pid_t k : kids) EXPECT_FALSE(alive(k));
    EXPECT_FALSE(KELD_TEST_CONNECTS(port));
}

// The script's own words: its help is its comment block and nothing after
// it; a wrong option is refused before anything starts.
TEST(RunScript, HelpAndRefusedOptionsStartNothing)
{
    const std::string dir = TEST_TEMP_DIR("run");
    const std::string run = "KELD_BIN=" KELD_BINARY " KELD_DATA='" + dir + "/srv' KELD_SETTINGS='" + dir +
                            "/ws' /bin/bash " KELD_SOURCE_DIR "/scripts/run";
    const auto said = [&](const std::string &args, int *code) {
        const int rc = system((run + args + " >'" + dir + "/out' 2>&1").c_str());
        *code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        const auto b = TEST_READ_FILE(dir + "/out");
        return std::string(b.begin(), b.end());
    };
    int code = -1;
    const std::string help = said(" --help", &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(help.find("--headless-server"), std::string::npos) << help;
    EXPECT_EQ(help.find("set -"), std::string::npos) << help;
    EXPECT_EQ(help.back(), '\n');
    struct Case { const char *args, *said; };
    for (const Case &c : {Case{" --bogus", "unknown option --bogus"}, Case{" -- --mask", "--mask needs a value"},
                          Case{" --port 0", "--port needs a port"}, Case{" --port x", "--port needs a number"},
                          Case{" --server", "run: --server needs a host\n"},
                          Case{" --client-only --set", "run: --set needs RECORD.FIELD=VALUE\n"}}) {
        SCOPED_TRACE(c.args);
        const std::string out = said(c.args, &code);
        EXPECT_EQ(code, 2);
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("line "), std::string::npos) << out;   // the script's words, not the shell's
        EXPECT_FALSE(KELD_TEST_EXISTS(dir + "/srv")) << "a server was set up";
    }
}
