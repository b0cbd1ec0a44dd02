// Event 3331 on a station: the server asks this station's client to open
// a file. Only the server's delivery for this client, with a user logged
// on, asks the user; what the user agrees to goes to the desktop's opener
// as one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/keld_child.h"
#include "batch/bameng.h"
#include "batch/batch.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "platform/display.h"
#include "support/app.h"
#include "support/support.h"

namespace {

// A copy with the same calls as gPLAT_HEADLESS but an address of its own. The test expects a
// question while gPLAT_DISPLAY points here and none while it points at gPLAT_HEADLESS, so the
// address is what tells the two apart.
const PLAT_DISPLAY sShown = gPLAT_HEADLESS;
int sAsked;
int32_t sAgree;

// Takes the place of the user. Counting the calls separately from the answer lets a case tell "not
// asked" (0) from "asked and refused" (1 with sAgree 0).
int32_t ask(const uint8_t *, uint32_t, int32_t)
{
    sAsked++;
    return sAgree;
}

struct BamOpen : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_UP(), 1);
        dir = TEST_TEMP_DIR("bamopen");
        // Borrows the buffer of dir, so dir must not be changed from here until TearDown clears
        // gSHELL_OPTIONS.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELDBAM_REGISTER();
        // The hook is read out of gKELD_APPL_BATCH at this moment, so whatever fills that table
        // has to run first.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
        gKELD_APPL_UI.askQuestion = ask;
        sAsked = 0;
        sAgree = 1;
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.clientId = 7;
        gFCL->info.userId = 5;
        // A display the user answers on (the headless one's calls).
        before = gPLAT_DISPLAY;
        gPLAT_DISPLAY = &sShown;
    }
    void TearDown() override
    {
        gPLAT_DISPLAY = before;
        _KELDCLM_RESET();
        _KELDACM_IMC_RESET();
        _KELD_APPL_RESET();
        gSHELL_OPTIONS = {};
        TEST_APP_DOWN();
    }
    // The event as the server's connection brings it for `target`.
    static void fromServer(uint32_t target, const std::vector<uint8_t> &data)
    {
        // The header carries the event code at 0, the data's byte format at 4 and the target
        // client at 6; the payload starts right behind it.
        const uint32_t size = KELDACM_IMC_EVENT_HEADER + uint32_t(data.size());
        auto *p = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        CORE_PUT_BE32(p, KELDBAM_EVENT_OPEN_FILE);
        CORE_PUT_BE16(p + 4, KELDACM_IMC_NATIVE);
        CORE_PUT_BE32(p + 6, target);
        memcpy(p + KELDACM_IMC_EVENT_HEADER, data.data(), data.size());
        _KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, p, size);
    }
    // The payload: the client to act, the file's address at 40.
    static std::vector<uint8_t> payload(uint32_t client, const std::string &url)
    {
        std::vector<uint8_t> d(KELDBAM_OPEN_FILE_URL + 1 + url.size(), 0);
        // Copied in the host's byte order, unlike the big-endian header words; this is why
        // fromServer marks the data KELDACM_IMC_NATIVE.
        memcpy(d.data(), &client, sizeof client);
        // One length byte precedes the text and no zero follows it, so an address may have at most
        // 255 bytes.
        d[KELDBAM_OPEN_FILE_URL] = uint8_t(url.size());
        memcpy(d.data() + KELDBAM_OPEN_FILE_URL + 1, url.data(), url.size());
        return d;
    }
    std::string dir;
    const PLAT_DISPLAY *before = nullptr;
};

}  // namespace

TEST_F(BamOpen, OnlyTheServersEventForThisClientOpensTheFileTheUserAgreedTo)
{
    // The blank in the file name is deliberate: an opener called through an unquoted command line
    // would receive two arguments.
    const std::string file = dir + "/take one.mov", bin = dir + "/bin", noted = dir + "/opened";
    TEST_WRITE_FILE(file, {'x'});
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(file.c_str(), &spec, 0), 0);
    OBJURL url{};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0));
    mkdir(bin.c_str(), 0755);
    {
        std::ofstream s(bin + "/xdg-open");
        s << "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$#\" >> '" << noted << "'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0755);
    const char *p = getenv("PATH");
    const std::string oldPath = p ? p : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    // The field target goes into the event's header and client into its payload. Both must name
    // client 7 before the user is asked.
    struct Case {
        const char *what;
        uint32_t target, client, user;
        int32_t agree;
        int asked;
    };
    const Case cases[] = {
        {"for another client", 8, 8, 5, 1, 0},
        {"another client in the payload", 7, 8, 5, 1, 0},
        {"to everybody", 0, 7, 5, 1, 0},
        {"nobody logged on", 7, 7, 0, 1, 0},
        {"not agreed", 7, 7, 5, 0, 1},
    };
    // Without a display nobody is asked.
    gPLAT_DISPLAY = &gPLAT_HEADLESS;
    fromServer(7, payload(7, url));
    EXPECT_EQ(sAsked, 0) << "headless";
    gPLAT_DISPLAY = &sShown;
    for (const Case &c : cases) {
        gFCL->info.userId = c.user;
        sAgree = c.agree;
        sAsked = 0;
        fromServer(c.target, payload(c.client, url));
        EXPECT_EQ(sAsked, c.asked) << c.what;
    }
    // Raised in this process, not by the server: nothing.
    const std::vector<uint8_t> local = payload(7, url);
    KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(KELDBAM_EVENT_OPEN_FILE, local.data(), uint32_t(local.size()), 7,
                                          KELDACM_IMC_EF_LOCAL);
    // Still the 1 left by the "not agreed" case; a question for the local event would have made it
    // 2.
    EXPECT_EQ(sAsked, 1);
    gFCL->info.userId = 5;
    sAgree = 1;
    fromServer(7, payload(7, url));
    EXPECT_EQ(sAsked, 2);
    setenv("PATH", oldPath.c_str(), 1);
    // The script runs as a process of its own, so its output has to be waited for. PATH is already
    // restored, and a failure here cannot leave it changed for later tests.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_EXISTS(noted); }, 20));
    const auto opened = TEST_READ_FILE(noted);
    // The script appends, so comparing the whole text also shows a second opening or one from a
    // refused case.
    EXPECT_EQ(std::string(opened.begin(), opened.end()), file + "|1\n") << "once, the file as one argument";
}
