/*
 * Runs real programs and checks what the launching code reports about them. Each launch goes
 * through a small shell script, or a standard tool, that leaves its arguments in a file of the
 * test's temporary folder; the tests then wait for those lines and compare them. Ids are looked up
 * in the shared process list, whose entries pair an id with a serial number made from the pid. The
 * fixture empties that list and puts its own folder first on PATH before each test, and afterwards
 * ends whatever is still running.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/mount.h"
#include "core/proc.h"
#include "core/shell.h"
#include "core/tools.h"
#include "core/types.h"
#include "support/support.h"

namespace {

std::string readText(const std::string &path)
{
    const std::vector<uint8_t> bytes = TEST_READ_FILE(path);
    return std::string(bytes.begin(), bytes.end());
}

// The stream is a temporary object, closed at the end of its statement, so the script is complete
// before it is made executable and started.
void writeScript(const std::string &path, const std::string &body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

// A name that does not exist yet converts as well, which the tests with a missing document use.
// EXPECT is used because ASSERT cannot leave a function that returns a value.
CP_FSSPEC specOf(const std::string &path)
{
    CP_FSSPEC s{};
    EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 0), 0) << path;
    return s;
}

// Waits (bounded) until a file has at least n lines.
std::vector<std::string> linesOf(const std::string &path, size_t n = 1)
{
    std::vector<std::string> lines;
    // 500 rounds of 10 milliseconds, about five seconds at most. After that the lines found so far
    // are returned, and the caller's comparison reports the failure.
    for (int i = 0; i < 500; i++) {
        lines.clear();
        std::istringstream in(readText(path));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        if (lines.size() >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
}

void drainMessages()
{
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
}

// A folder with a fake "xdg-open" first on PATH: it writes each argument
// on a line of "opened" and exits with the status in "status" (0 if none).
class ProcTest : public ::testing::Test {
protected:
    std::string dir, oldPath;

    void SetUp() override
    {
        TEST_RESET_CORE();
        ap.creator = CP_FOURCC("KeLd");
        // Block and count are reset together; a count left over from an earlier test would make
        // the loops below walk a list that is gone.
        MEM_DISPOSE_PTR(&gCP_PROC_MAC_ID_LIST);
        gCP_PROC_MAC_ID_LIST_COUNT = 0;
        gCP_TOOLS_HANDLERS.uidWrite = [](uint32_t) -> int32_t { return 1; };   // ids kept in memory only
        gUID = 5000;
        dir = TEST_TEMP_DIR("proc");
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/bin").c_str(), 0755);
        // The script finds its folder from its own path, so it needs nothing from the environment.
        // Writing one argument per line lets a test see whether an argument was split.
        writeScript(dir + "/bin/xdg-open",
                    "d=$(dirname \"$0\")/..\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$d/opened\"\n"
                    "[ -f \"$d/status\" ] && exit \"$(cat \"$d/status\")\"\nexit 0\n");
        const char *p = getenv("PATH");
        oldPath = p ? p : "/usr/bin:/bin";
        // PATH is extended and not replaced, because the scripts still need dirname, cat and
        // sleep.
        setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    }
    // The minus sign addresses the whole process group, so the sleep started by a script ends with
    // it. Serial numbers of 0 or 1 are passed over: kill would take 0 as the test's own group and
    // -1 as every process it may signal.
    void TearDown() override
    {
        // Every program started here leads a session of its own: those in
        // the process list (also one that has not noted its pid yet) and
        // those that noted their pid.
        for (uint32_t i = 0; i < gCP_PROC_MAC_ID_LIST_COUNT; i++)
            if (gCP_PROC_MAC_ID_LIST[i].psnLow > 1) kill(-pid_t(gCP_PROC_MAC_ID_LIST[i].psnLow), SIGKILL);
        std::istringstream pids(readText(dir + "/pids"));
        for (long pid; pids >> pid;) kill(pid_t(-pid), SIGKILL);
        setenv("PATH", oldPath.c_str(), 1);
        gCP_TOOLS_HANDLERS = {};
        drainMessages();
    }
    // A program that writes its arguments to "args-<name>" and stays up.
    std::string makeApp(const char *name)
    {
        const std::string path = dir + "/" + name;
        // The pid is noted before the arguments, so a test that has seen the arguments knows that
        // TearDown will find the pid. The sleep ends the program by itself after 30 seconds in any
        // case.
        writeScript(path, "echo $$ >> \"" + dir + "/pids\"\necho \"$@\" >> \"" + dir + "/args-" + name +
                              "\"\nsleep 30\n");
        return path;
    }
    // Returns the serial number stored for an id. An unknown id fails the test but still gives {0,
    // 0}, a pair that stands for no process.
    CP_PSN entryPsn(uint32_t id)
    {
        for (uint32_t i = 0; i < gCP_PROC_MAC_ID_LIST_COUNT; i++)
            if (gCP_PROC_MAC_ID_LIST[i].id == id) return {gCP_PROC_MAC_ID_LIST[i].psnHigh, gCP_PROC_MAC_ID_LIST[i].psnLow};
        ADD_FAILURE() << "no entry for id " << id;
        return {0, 0};
    }
};

}  // namespace

TEST(HostVars, NameRegisteredAndCompared)
{
    TEST_RESET_CORE();
    _CP_FS_OBJ_HOST_VARS_INIT();
    // The buffer starts zeroed and its last byte is held back, so a cut-off host name still ends
    // properly.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    uint8_t got[256] = {};
    ASSERT_TRUE(CP_CORE_VAR_GET_STRING(CP_VAR_HOSTNAME, got));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got + 1), got[0]), name);

    // Fixed values replace the real ones, so the cases do not depend on the machine running them.
    CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_HOSTNAME, TEST_PSTR("Studio-7"));
    CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_IP_ADDRESS, TEST_PSTR("10.1.2.3"));
    const struct {
        const char *host;
        int32_t local;
    } cases[] = {
        {"studio-7", 1}, {"STUDIO-7", 1}, {"10.1.2.3", 1},
        {"10.1.2.30", 0}, {"studio", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(_CP_FS_OBJ_IS_LOCAL_HOST(TEST_PSTR(c.host)), c.local);
    }
    EXPECT_FALSE(_CP_FS_OBJ_IS_LOCAL_HOST(nullptr));
}

TEST_F(ProcTest, LaunchRegistersIdsWithLiveSerialNumbers)
{
    const CP_FSSPEC app = specOf(makeApp("app"));
    // Starts as 9, so a 0 afterwards must have been written by the launch.
    uint8_t err = 9;
    const uint32_t id1 = CP_PROC_LAUNCH(&app, nullptr, CP_PROC_MODE_APP, &err, 0);
    ASSERT_NE(id1, 0u);
    EXPECT_EQ(err, 0);
    const CP_PSN p1 = entryPsn(id1);
    // The low half of a serial number is the pid. The high half has to come out the same when
    // asked for again, which ties the number to this process and not just to its pid.
    EXPECT_EQ(CP_PROC_PSN_OF_PID(int32_t(p1.low)).high, p1.high);
    linesOf(dir + "/args-app");   // it runs

    // The running program is found by its file (a script: through its interpreter).
    CP_PSN found;
    ASSERT_TRUE(CP_PROC_MAC_FIND_PROCESS(0, 0, &app, &found));
    EXPECT_EQ(found.low, p1.low);
    EXPECT_EQ(found.high, p1.high);

    // Launching the same application again starts a second copy with an id of its own, added after
    // the first in the list.
    const uint32_t id2 = CP_PROC_LAUNCH(&app, nullptr, CP_PROC_MODE_APP, &err, CP_PROC_F_BACKGROUND);
    ASSERT_NE(id2, 0u);
    EXPECT_NE(id1, id2);
    EXPECT_EQ(gCP_PROC_MAC_ID_LIST_COUNT, 2u);
    EXPECT_EQ(gCP_PROC_MAC_ID_LIST[0].id, id1);   // launch order

    // Gone: the serial number no longer stands for a process.
    kill(-pid_t(p1.low), SIGKILL);
    for (int i = 0; i < 200 && CP_PROC_PSN_OF_PID(int32_t(p1.low)).high; i++) {
        // No entry has the id 999; the call is made only because it collects ended children on the
        // way.
        CP_PROC_SET_FRONT_PROCESS(999, 0);   // reaps
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(CP_PROC_PSN_OF_PID(int32_t(p1.low)).low, 0u);
    // The id was handed out and may still be listed, but an ended process cannot be brought to the
    // front.
    EXPECT_FALSE(CP_PROC_SET_FRONT_PROCESS(id1, 0));
}

TEST_F(ProcTest, ChildrenThatEndAreReaped)
{
    const CP_FSSPEC app = specOf("/bin/true");
    uint8_t err;
    const uint32_t id = CP_PROC_LAUNCH(&app, nullptr, CP_PROC_MODE_APP, &err, 0);
    ASSERT_NE(id, 0u);
    const pid_t pid = pid_t(entryPsn(id).low);
    // A zombie keeps its /proc entry until its parent waits for it.
    const std::string entry = "/proc/" + std::to_string(pid);
    bool reaped = false;
    // Waits up to three seconds, since the program needs a moment to end and each call collects
    // only what has ended by then.
    for (int i = 0; i < 300 && !reaped; i++) {
        CP_PROC_SET_FRONT_PROCESS(id, 0);
        reaped = access(entry.c_str(), F_OK) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reaped) << "no zombie may stay behind";
}

TEST_F(ProcTest, LaunchFailuresSetTheErrorByte)
{
    const std::string plain = dir + "/plain.txt";
    std::ofstream(plain) << "not a program";
    // doc and notProgram name the same text file, which is a valid document but cannot be run.
    const CP_FSSPEC app = specOf("/bin/true"), doc = specOf(plain), notProgram = specOf(plain);
    const struct {
        const char *what;
        const CP_FSSPEC *app, *doc;
        uint32_t mode;
    } cases[] = {
        {"mode 0 without application", nullptr, &doc, 0},
        {"mode 0 with a file that is no program", &notProgram, nullptr, 0},
        {"mode 1 without document", &app, nullptr, 1},
        {"mode 2 without document", &app, nullptr, 2},
        {"mode 2 without application", nullptr, &doc, 2},
        {"unknown mode", &app, &doc, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as 0, so each failing case has to set the byte itself.
        uint8_t err = 0;
        EXPECT_EQ(CP_PROC_LAUNCH(c.app, c.doc, c.mode, &err, 0), 0u);
        EXPECT_EQ(err, 1);
    }
    // No failed launch may leave an entry behind.
    EXPECT_EQ(gCP_PROC_MAC_ID_LIST_COUNT, 0u);
}

TEST_F(ProcTest, DocumentGoesToTheOpenerAsOneArgument)
{
    // A name a shell would take apart; the opener must get it whole.
    const std::string doc = dir + "/a \"b\"; touch pwned; $(id).mov";
    std::ofstream(doc) << "x";
    const CP_FSSPEC spec = specOf(doc);
    uint8_t err = 9;
    EXPECT_EQ(CP_PROC_LAUNCH(nullptr, &spec, CP_PROC_MODE_DOC, &err, 0), 0u);   // mode 1: no id
    EXPECT_EQ(err, 0);
    // Exactly one line, equal to the path, shows that quotes, spaces and semicolons were not taken
    // apart.
    EXPECT_EQ(linesOf(dir + "/opened"), std::vector<std::string>{doc});
    // The name is relative because a shell running the embedded command would create the file in
    // the current folder.
    EXPECT_NE(access("pwned", F_OK), 0);

    // Printing hands the document to the print command, after its options.
    writeScript(dir + "/bin/lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + dir + "/printed\"\n");
    EXPECT_TRUE(_CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(&spec, 1));
    // The "--" ends the options, so a document whose name begins with a dash is not mistaken for
    // one.
    EXPECT_EQ(linesOf(dir + "/printed"), (std::vector<std::string>{"--", doc}));

    std::ofstream(dir + "/status") << "3";   // the opener fails
    EXPECT_EQ(CP_PROC_LAUNCH(nullptr, &spec, CP_PROC_MODE_DOC, &err, 0), 0u);
    // The launch learns of the opener's exit status 3, but the error byte only says that it
    // failed.
    EXPECT_EQ(err, 1);
}

TEST_F(ProcTest, DocumentWithApplicationStartsOrReachesIt)
{
    const std::string doc = dir + "/clip one.mov";
    std::ofstream(doc) << "x";
    const CP_FSSPEC app = specOf(makeApp("player")), docSpec = specOf(doc);
    uint8_t err = 9;

    // Not running: started with the document; its serial number is kept.
    const uint32_t id1 = CP_PROC_LAUNCH(&app, &docSpec, CP_PROC_MODE_DOC_WITH_APP, &err, 0);
    ASSERT_NE(id1, 0u);
    EXPECT_EQ(err, 0);
    EXPECT_NE(entryPsn(id1).low, 0u);
    EXPECT_EQ(linesOf(dir + "/args-player"), std::vector<std::string>{doc});

    // Running: the document reaches it, and the id has no serial number.
    const uint32_t id2 = CP_PROC_LAUNCH(&app, &docSpec, CP_PROC_MODE_DOC_WITH_APP, &err, 0);
    ASSERT_NE(id2, 0u);
    EXPECT_EQ(err, 0);
    const CP_PSN p2 = entryPsn(id2);
    EXPECT_EQ(p2.high, 0u);
    EXPECT_EQ(p2.low, 0u);
    // The script writes a line only when it starts, so a second line means the program's file was
    // run again with the document. The new id stands for that delivery and not for a process.
    EXPECT_EQ(linesOf(dir + "/args-player", 2).size(), 2u);
    EXPECT_FALSE(CP_PROC_SET_FRONT_PROCESS(id2, 0));   // no serial number to activate
    EXPECT_FALSE(CP_PROC_SET_FRONT_PROCESS(12345, 0)); // never handed out

    // A missing document makes no alias: nothing starts.
    const CP_FSSPEC missing = specOf(dir + "/gone.mov");
    EXPECT_EQ(CP_PROC_LAUNCH(&app, &missing, CP_PROC_MODE_DOC_WITH_APP, &err, 0), 0u);
    EXPECT_EQ(err, 1);
}

TEST_F(ProcTest, FindProcessByCreatorAndArguments)
{
    CP_PSN out;
    EXPECT_FALSE(CP_PROC_MAC_FIND_PROCESS(0, 0, nullptr, &out));                   // nothing to look for
    EXPECT_FALSE(CP_PROC_MAC_FIND_PROCESS(0, CP_FOURCC("KeLd"), nullptr, nullptr));   // nowhere to put it
    ASSERT_TRUE(CP_PROC_MAC_FIND_PROCESS(0, CP_FOURCC("KeLd"), nullptr, &out));    // this application
    EXPECT_EQ(out.low, uint32_t(getpid()));
    ASSERT_TRUE(CP_PROC_MAC_FIND_PROCESS(CP_FOURCC("APPL"), 0, nullptr, &out));
    EXPECT_FALSE(CP_PROC_MAC_FIND_PROCESS(0, CP_FOURCC("Zz9!"), nullptr, &out));
    // out still held this process's pid from the successful search before, so a failed search must
    // overwrite it.
    EXPECT_EQ(out.low, 0u);   // cleared
    // A program that merely names the script (an editor, a viewer) does not run it.
    const std::string idle = makeApp("idle");
    const CP_FSSPEC notRunning = specOf(idle);
    CP_PSN viewer;
    // The command line of tail contains the script's path, so a search through the arguments alone
    // would wrongly match it.
    ASSERT_EQ(_CP_PROC_RUN({"tail", "-f", idle}, 0, &viewer, nullptr, 1), CP_PROC_RUN_RUNNING);
    EXPECT_FALSE(CP_PROC_MAC_FIND_PROCESS(0, 0, &notRunning, &out));
    // tail does not write to the "pids" file as the scripts do, so it is ended here.
    kill(pid_t(viewer.low), SIGKILL);
}

TEST_F(ProcTest, WebAddressesOnlyOfAllowedSchemesReachTheOpener)
{
    const std::string tricky = "https://example.test/a?q=\"x\"&y=$(touch " + dir + "/pwned)";
    CP_PROC_LAUNCH_WEBURL("http://example.test/");
    EXPECT_EQ(linesOf(dir + "/opened", 1), std::vector<std::string>{"http://example.test/"});
    CP_PROC_LAUNCH_WEBURL(tricky.c_str());
    EXPECT_EQ(linesOf(dir + "/opened", 2).back(), tricky);
    CP_PROC_LAUNCH_WEBURL("FILE:///tmp/x.html");
    // The scheme is compared without regard to case, but the address is handed on as it was
    // written.
    EXPECT_EQ(linesOf(dir + "/opened", 3).back(), "FILE:///tmp/x.html");

    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    for (const char *refused : {"javascript:alert(1)", "ftp://h/x", "--help", "smb://h/s", "", "httpx://a"})
        CP_PROC_LAUNCH_WEBURL(refused);
    CP_PROC_LAUNCH_WEBURL(nullptr);
    // Six addresses are refused with one message each, the empty one included; the null pointer
    // adds none. "httpx" shows that the scheme must match whole and not just begin with "http".
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 6);
    // Gives an opener started by mistake time to write its line before the lines are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(linesOf(dir + "/opened", 3).size(), 3u);
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
}

TEST_F(ProcTest, ShowFileOpensItsFolder)
{
    mkdir((dir + "/Shows").c_str(), 0755);
    std::ofstream(dir + "/Shows/clip.mov") << "x";
    const CP_FSSPEC clip = specOf(dir + "/Shows/clip.mov");
    EXPECT_TRUE(CP_PROC_SHOW_FILE(&clip));
    // The opener is handed the folder, not the file, which it would open in some program.
    EXPECT_EQ(linesOf(dir + "/opened"), std::vector<std::string>{dir + "/Shows"});

    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    const CP_FSSPEC gone = specOf(dir + "/Shows/gone.mov");
    EXPECT_FALSE(CP_PROC_SHOW_FILE(&gone));
    std::ofstream(dir + "/status") << "4";
    EXPECT_FALSE(CP_PROC_SHOW_FILE(&clip));
    // One message for the missing file and one for the opener's status 4.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 2);
    EXPECT_FALSE(CP_PROC_SHOW_FILE(nullptr));
}
