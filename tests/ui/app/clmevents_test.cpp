// Events of the 'mcli' module and the temporary files of a logged-on
// client: what the server delivers for this client only, files only in the
// private folder, and housekeeping that never deletes outside it.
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
#include "ui/app/smwindow.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/strings.h"
#include "gui/clipboard.h"
#include "app/keld_child.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Fixture that plays a logged-on client without a server: the session is made by hand, and events
// are fed in at the point where the station takes its data. Settings and temporary files go to
// folders under dir, so the real ones are not touched.
struct ClmEvents : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("clmevents");
        settings = dir + "/settings";
        tmp = dir + "/tmp";
        mkdir(settings.c_str(), 0755);
        mkdir(tmp.c_str(), 0755);
        const char *t = getenv("TMPDIR");
        // An unset variable is kept as an empty string, which TearDown turns back into unsetenv.
        oldTmp = t ? t : "";
        setenv("TMPDIR", tmp.c_str(), 1);
        // Only the pointer is stored, so settings has to stay unchanged while the options are in
        // use. TearDown clears the options before the string goes away.
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDCLM_IMC_ID, _KELDCLM_IMC_HOOK, 0, 0, 0, 0, 0);
        gFCL = new KELDCLM_SESSION{};
        // Client 7 is the one the events must be addressed to; 8 stands for somebody else.
        gFCL->info.clientId = 7;
    }
    void TearDown() override
    {
        _KELDCLM_RESET();
        _KELDACM_IMC_RESET();
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    // An event packet as the server's connection brings it.
    static void fromServer(uint32_t code, uint32_t target, const std::vector<uint8_t> &data)
    {
        // The header holds the code at offset 0, the module kind at 4 and the target client at 6,
        // all big-endian, with the data after it. Clearing the block leaves the other header bytes
        // at zero.
        const uint32_t size = KELDACM_IMC_EVENT_HEADER + uint32_t(data.size());
        auto *p = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        CORE_PUT_BE32(p, code);
        CORE_PUT_BE16(p + 4, KELDACM_IMC_NATIVE);
        CORE_PUT_BE32(p + 6, target);
        // An empty vector may return a null data pointer, which memcpy must not be given.
        if (!data.empty()) memcpy(p + KELDACM_IMC_EVENT_HEADER, data.data(), data.size());
        _KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, p, size);
    }
    // A packager record: u32, size, name (256), the text.
    static std::vector<uint8_t> packRecord(const std::string &name, const std::string &text, uint32_t claimed = 0)
    {
        // The vector starts zeroed, so the first u32 and the rest of the name field stay 0. The
        // size is at offset 4, the name's length byte at 8 and its characters from 9. A nonzero
        // claimed replaces the true size: "short" with 4096 announces 4096 bytes but carries 5.
        std::vector<uint8_t> r(KELDCLM_PACK_HEADER + text.size());
        CORE_PUT_BE32(r.data() + 4, claimed ? claimed : uint32_t(text.size()));
        r[8] = uint8_t(name.size());
        memcpy(r.data() + 9, name.data(), name.size());
        memcpy(r.data() + KELDCLM_PACK_HEADER, text.data(), text.size());
        return r;
    }
    static std::string clipboardText()
    {
        uint32_t size = 0;
        void *p = CP_CLIP_GET(&size, CP_FOURCC("TEXT"));
        // The bytes are copied into the string before the block is disposed of. No text on the
        // clipboard and an empty text both give "".
        std::string s = p ? std::string(static_cast<char *>(p), size) : "";
        MEM_DISPOSE_PTR(&p);
        return s;
    }
    static mode_t modeOf(const std::string &path)
    {
        struct stat st {};
        // A missing file gives 0, so a comparison with 0600 or 0700 also fails when the file was
        // never made.
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }
    std::string dir, settings, tmp, oldTmp;
};

}  // namespace

TEST_F(ClmEvents, OnlyTheServersEventsForThisClientCount)
{
    // Starts from an empty clipboard, so each "" below means that the event was not taken.
    CP_CLIP_CLEAR();
    fromServer(KELDCLM_EVENT_PACK_CLIP, 8, packRecord("a", "for eight"));
    EXPECT_EQ(clipboardText(), "");
    // Target 0 does not reach client 7 either: the event has to name this client.
    fromServer(KELDCLM_EVENT_PACK_CLIP, 0, packRecord("a", "for everybody"));
    EXPECT_EQ(clipboardText(), "");
    // Here the target and the record are both right, and only the origin is wrong: the event is
    // raised in this process instead of arriving from the server.
    const std::vector<uint8_t> local = packRecord("a", "from here");
    KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(KELDCLM_EVENT_PACK_CLIP, local.data(), uint32_t(local.size()), 7,
                                          KELDACM_IMC_EF_LOCAL);
    EXPECT_EQ(clipboardText(), "");
    // A size beyond the event is refused.
    fromServer(KELDCLM_EVENT_PACK_CLIP, 7, packRecord("a", "short", 4096));
    EXPECT_EQ(clipboardText(), "");
    // The same kind of record with the right target, origin and size is accepted, so the refusals
    // above come from the one thing that was wrong in each.
    fromServer(KELDCLM_EVENT_PACK_CLIP, 7, packRecord("a", "for seven"));
    EXPECT_EQ(clipboardText(), "for seven");
}

TEST_F(ClmEvents, PackagerFilesStayInThePrivateFolder)
{
    // The opener is a stand-in that notes what it was asked to open.
    const std::string bin = dir + "/bin", noted = dir + "/opened";
    mkdir(bin.c_str(), 0755);
    {
        std::ofstream s(bin + "/xdg-open");
        // The quotes around $1 keep a path with blanks in one piece. Each run overwrites the note,
        // so it holds the path opened last.
        s << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted << "'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0755);
    const char *p = getenv("PATH");
    const std::string oldPath = p ? p : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    fromServer(KELDCLM_EVENT_PACK_OPEN, 7, packRecord("../report", "text"));
    fromServer(KELDCLM_EVENT_PACK_OPEN, 7, packRecord("../report", "again"));
    // Put back before the checks, because a failed ASSERT leaves the test at once and would skip
    // it.
    setenv("PATH", oldPath.c_str(), 1);

    const std::string folder = tmp + "/KELD Client Files";
    EXPECT_EQ(modeOf(folder), 0700u);
    // The slash in the name becomes an underscore, so "../report" cannot climb out and is stored
    // as ".._report.txt". The same name a second time gets " 2" before the extension instead of
    // replacing the first file.
    const std::string first = folder + "/.._report.txt", second = folder + "/.._report 2.txt";
    EXPECT_EQ(modeOf(first), 0600u);
    EXPECT_EQ(modeOf(second), 0600u);
    EXPECT_FALSE(KELD_TEST_EXISTS(dir + "/report.txt"));
    ASSERT_EQ(gFCL->tempFiles.size(), 2u);
    // The opener runs as a process of its own, so its note may appear some time after the events
    // were handled.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_EXISTS(noted); }, 20));
    const auto opened = TEST_READ_FILE(noted);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), second);
}

TEST_F(ClmEvents, HousekeepingDropsWhatIsGoneAndNeverLeavesTheFolder)
{
    CP_FSSPEC folder;
    // SetUp makes only tmp, so the private folder is asked for before files are written into it.
    ASSERT_TRUE(_KELDCLM_TEMP_FOLDER(&folder));
    const std::string priv = tmp + "/KELD Client Files";
    TEST_WRITE_FILE(priv + "/old", {'x'});
    TEST_WRITE_FILE(priv + "/new", {'y'});
    TEST_WRITE_FILE(dir + "/outside", {'z'});

    // The list file as a former logon left it, with one entry that reaches
    // outside the folder.
    CPT now;
    CPT_GET(&now);
    CPT old = now;
    old.day -= 1;
    struct Entry { CPT when; const char *name; };
    // One entry for each case: old with a file, old with its file already gone, recent with a
    // file, and a name that climbs out of the folder.
    const Entry entries[] = {{old, "old"}, {old, "gone"}, {now, "new"}, {old, "../outside"}};
    // The list is a big-endian count followed by entries of fixed size, so entry 2 starts at 4 + 2
    // * KELDCLM_TEMP_ENTRY_SIZE.
    std::vector<uint8_t> list(4 + 4 * KELDCLM_TEMP_ENTRY_SIZE);
    CORE_PUT_BE32(list.data(), 4);
    for (int i = 0; i < 4; i++) {
        KELDCLM_TEMP_FILE e{};
        e.created = entries[i].when;
        // Only the copy in e is converted to the stored form; now stays as it is for the sweep
        // below.
        CPT_SWIXEL(&e.created);
        STR_C2P(entries[i].name, e.name);
        memcpy(list.data() + 4 + i * KELDCLM_TEMP_ENTRY_SIZE, &e, sizeof e);
    }
    TEST_WRITE_FILE(settings + "/Temporary Files", list);

    _KELDCLM_TEMP_FILE_ADMIN_READ(gFCL);
    ASSERT_EQ(gFCL->tempFiles.size(), 3u) << "the entry outside the folder is dropped at once";
    // The result counts deleted files, not dropped entries. "old" is deleted and counts, while
    // "gone" leaves the list without counting, so the list shrinks from 3 to 1 but the result is
    // 1.
    EXPECT_EQ(_KELDCLM_TEMP_FILE_SWEEP(gFCL, &now), 1);
    ASSERT_EQ(gFCL->tempFiles.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(gFCL->tempFiles[0].name + 1), gFCL->tempFiles[0].name[0]), "new");
    EXPECT_FALSE(KELD_TEST_EXISTS(priv + "/old"));
    EXPECT_TRUE(KELD_TEST_EXISTS(priv + "/new"));
    EXPECT_TRUE(KELD_TEST_EXISTS(dir + "/outside"));
    EXPECT_EQ(_KELDCLM_TEMP_FILE_SWEEP(gFCL, &now), 0);

    // The list written back holds what is left.
    _KELDCLM_TEMP_FILE_ADMIN_WRITE(gFCL);
    // Reading replaces the list in memory. If it added to it, the entry still held there and the
    // one in the file would make 2.
    _KELDCLM_TEMP_FILE_ADMIN_READ(gFCL);
    EXPECT_EQ(gFCL->tempFiles.size(), 1u);
}
