// keld as a process: starts headless with a fresh settings folder, keeps
// its crash marker while running, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace {
bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

pid_t startKeld(const std::string &settings, const std::string &errFile, std::vector<std::string> extra)
{
    std::vector<std::string> args = {"keld", "--headless", "--settings", settings};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KELD_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to `seconds` for the child; its status, or -1 when it still runs.
int waitFor(pid_t pid, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

TEST(KeldProcess, RunsHeadlessAndQuitsCleanlyOnSigterm)
{
    const std::string dir = TEST_TEMP_DIR("proc");
    const std::string err = dir + "/stderr.txt";
    const std::string missing = dir + "/no-such-clip.mov";
    const pid_t pid = startKeld(dir + "/settings", err, {missing});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return exists(dir + "/settings/Crashcheck"); }, 20)) << "no crash marker";
    // the missing document is reported, not a crash
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            const auto b = TEST_READ_FILE(err);
            return std::string(b.begin(), b.end()).find("Document not found") != std::string::npos;
        },
        20));
    kill(pid, SIGTERM);
    const int status = waitFor(pid, 20);
    if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(dir + "/settings/Crashcheck"));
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
        const pid_t pid = startKeld(settings, dir + "/stderr.txt", {"--mask", mask, "--convert"});
        ASSERT_GT(pid, 0);
        const bool up = TEST_WAIT_UNTIL(
            [&] { return exists(settings + "/Crashcheck") && exists(settings + "/KELD Modules"); }, 20);
        kill(pid, SIGTERM);
        const int status = waitFor(pid, 20);
        if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        ASSERT_TRUE(up) << "did not start";
        ASSERT_NE(status, -1) << "keld did not end after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(exists(settings + "/Crashcheck"));
    }
}

TEST(KeldProcess, HelpAndBadOptions)
{
    EXPECT_EQ(system((std::string(KELD_BINARY) + " --help >/dev/null").c_str()), 0);
    const int rc = system((std::string(KELD_BINARY) + " --mask nope 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 2);
}
