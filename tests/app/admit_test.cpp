// What a real server admits: stations made by hand in python (standard
// library only, admit_peer.py) against keld with the access and resource
// engines, before and after their logons, as the Administrator, the guest
// and an editor, and the events they raise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/acmauth.h"
#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/job.h"
#include "db/record.h"
#include "keld_child.h"
#include "support/support.h"

namespace {

struct Admission : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        dir = TEST_TEMP_DIR("admit");
        server = dir + "/server";
        mkdir(server.c_str(), 0700);
    }
    void TearDown() override
    {
        if (gKELDACM_ENG) KELDACM_KILL();
        KELD_TEST_STOP(pid);
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    std::string dir, server;
    pid_t pid = -1;
};

}  // namespace

TEST_F(Admission, APeerGetsWhatItsLogonAllows)
{
    // The server's access base, made here first: the editor, in a group
    // that may browse and change the resources, and nothing else.
    NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(server);
    ASSERT_NE(b, nullptr);
    uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
    rights[KELDACM_RIGHTS_RESOURCES] = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY;
    ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, "Five cuts a day", rights));
    const std::string adminKey = KELD_TEST_CLIENT_KEY("Administrator", KELD_TEST_ADMIN_PASSWORD(server));
    const std::string editorKey = KELD_TEST_CLIENT_KEY("editor", "Five cuts a day");
    ASSERT_FALSE(adminKey.empty());
    ASSERT_FALSE(editorKey.empty());
    KELDACM_KILL();

    uint16_t port = KELD_TEST_FREE_PORT();
    KELD_TEST_WRITE_SETUP(server, port);
    pid = KELD_TEST_START_SERVER(server, dir + "/server.err", {"--mask", "48"}, port);
    ASSERT_GT(pid, 0) << "the server does not listen";

    const std::string cmd = "python3 '" KELD_SOURCE_DIR "/tests/app/admit_peer.py' " + std::to_string(port) + " " +
                            adminKey + " editor " + editorKey + " 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, f)) out += line;
    const int status = pclose(f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("0 failed"), std::string::npos) << out;
    // The server lived through all of it.
    const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/server.err");
    EXPECT_EQ(KELD_TEST_WAIT(pid, 0), -1) << std::string(err.begin(), err.end());
}
