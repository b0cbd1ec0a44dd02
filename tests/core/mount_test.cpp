/*
 * Checks how an object URL's share is mounted by an outside helper program, using shell scripts in
 * place of the real mount.cifs and mount.nfs. Each script writes its arguments to a "calls" file,
 * and the tests compare that record with the command they expect, or expect it to be empty when no
 * helper may run. They also cover the password's path, the memory of shares already mounted,
 * refused URLs, and volumes on AFP servers. Helper folder, mount root and credentials path are
 * process-wide settings, so the fixture sets them before each test and clears them after it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/mount.h"
#include "core/objurl.h"
#include "support/support.h"

namespace {

std::string readText(const std::string &path)
{
    const std::vector<uint8_t> bytes = TEST_READ_FILE(path);
    return std::string(bytes.begin(), bytes.end());
}

// Splits at line feeds; a final line feed does not add an empty last line.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Fake mount helpers in a helper folder: each call appends "CALL", its
// name, its arguments one per line, and for a credentials file the file's
// mode and contents, to "calls"; it exits with the status in "status".
class MountTest : public ::testing::Test {
protected:
    std::string dir, helpers, root;

    void SetUp() override
    {
        TEST_RESET_CORE();
        // The remembered shares are global. One left from an earlier test would make a mount
        // succeed without running a helper.
        MEM_DISPOSE_PTR(&gCPFSTEMPVOLS);
        gCPFSTEMPVOLS_COUNT = 0;
        dir = TEST_TEMP_DIR("mount");
        ASSERT_FALSE(dir.empty());
        helpers = dir + "/sbin";
        // The mount root is only named here, not created, so the tests also show that mounting
        // makes the folders it needs.
        root = dir + "/Volumes";
        mkdir(helpers.c_str(), 0755);
        // The fourth argument is the option text after "-o". If it starts with "credentials=", the
        // path up to the first comma is taken from it. The script must read that file during the
        // call, since it is removed once the helper has ended.
        const std::string fake =
            "#!/bin/sh\n"
            "d=\"" + dir + "\"\n"
            "{ echo CALL; basename \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
            "  case \"$4\" in credentials=*) f=${4#credentials=}; f=${f%%,*}; echo \"FILE $f\";\n"
            "    stat -c %a \"$f\"; cat \"$f\";; esac; } >> \"$d/calls\"\n"
            "[ -f \"$d/status\" ] && exit \"$(cat \"$d/status\")\"\nexit 0\n";
        for (const char *name : {"mount.cifs", "mount.nfs"}) {
            std::ofstream(helpers + "/" + name) << fake;
            // A file made by ofstream is not executable, and the helper has to be. The stream is a
            // temporary, so the script is closed and complete by this point.
            chmod((helpers + "/" + name).c_str(), 0755);
        }
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(root.c_str());
        CP_FS_OBJ_MOUNT_SET_HELPER_DIR(helpers.c_str());
        CP_FS_OBJ_CRED_SET_FILE((dir + "/creds").c_str());
        // These two values are how the mount code knows its own machine when a URL names it as
        // host.
        CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_HOSTNAME, TEST_PSTR("edit-3"));
        CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_IP_ADDRESS, TEST_PSTR("192.0.2.7"));
    }
    void TearDown() override
    {
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(nullptr);
        CP_FS_OBJ_MOUNT_SET_HELPER_DIR(nullptr);
        CP_FS_OBJ_CRED_SET_FILE(nullptr);
        while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
    }
    // A call without a credentials file gives 6 lines: "CALL", the helper's name, the source, the
    // folder, "-o" and the options. Before the first call there is no file, which has to read as
    // empty.
    std::vector<std::string> calls() { return lines(readText(dir + "/calls")); }
};

}  // namespace

TEST_F(MountTest, ArgumentVectorPerKind)
{
    struct Case {
        const char *what, *url;
        std::vector<std::string> want;   // "@" stands for the mount root
    } const cases[] = {
        {"NFS export", "[n=Archive][h=nas1][f=a.mov][p=x]",
         {"mount.nfs", "nas1:/Volumes/Archive", "@/Archive/", "-o", "noac"}},
        {"NFS wins over AFP", "[a=Other][n=Exp][h=nas1]", {"mount.nfs", "nas1:/Volumes/Exp", "@/Exp/", "-o", "noac"}},
        {"SMB as guest", "[s=News][h=srv]", {"mount.cifs", "//srv/News", "@/News", "-o", "guest"}},
        {"SMB user without password: no user part", "[s=Sport][h=srv][u=bob]",
         {"mount.cifs", "//srv/Sport", "@/Sport", "-o", "guest"}},
        {"SMB workgroup", "[s=Promo][h=srv][g=NEWSROOM]",
         {"mount.cifs", "//srv/Promo", "@/Promo", "-o", "guest,domain=NEWSROOM"}},
        {"shell characters stay inert", "[s=x\";touch pwned;\"$(id)][h=srv]",
         {"mount.cifs", "//srv/x\";touch pwned;\"$(id)", "@/x\";touch pwned;\"$(id)", "-o", "guest"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts a new record for each row, so that calls() holds one helper run.
        unlink((dir + "/calls").c_str());
        EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE(c.url, 0));
        std::vector<std::string> want{"CALL"};
        // Only a leading "@" is replaced, so "@/News" becomes the mount root followed by "/News".
        for (std::string w : c.want) want.push_back(w[0] == '@' ? root + w.substr(1) : w);
        EXPECT_EQ(calls(), want);
    }
    // Had a shell parsed the share name, "touch pwned" would have left this file in the current
    // directory.
    EXPECT_NE(access("pwned", F_OK), 0);
    struct stat st;
    // lstat does not follow a link, so this proves a real folder. The mask 07777 takes in the
    // set-id and sticky bits too, which must be off.
    ASSERT_EQ(lstat((root + "/News").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(MountTest, PasswordTravelsOnlyInAPrivateCredentialsFile)
{
    char url[OBJURL_SIZE] = "[s=Media][h=srv][g=WG][u=anna]";
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_PASSWORD, TEST_PSTR("pa55;word")));
    // Files what is already waiting and ignores the result, so that log holds just the messages of
    // this mount.
    TEST_FILED_MESSAGES();
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE(url, 0));
    const std::string log = TEST_FILED_MESSAGES();

    const std::vector<std::string> got = calls();
    // The 6 lines of any call, then "FILE" with the path, the mode, and the two lines of the
    // credentials file.
    ASSERT_EQ(got.size(), 10u) << readText(dir + "/calls");
    EXPECT_EQ(got[1], "mount.cifs");
    EXPECT_EQ(got[2], "//srv/Media");
    ASSERT_EQ(got[6].rfind("FILE ", 0), 0u);
    const std::string file = got[6].substr(5);
    // The path is random to the test, so it is taken from the script's own output and compared
    // with the option text.
    EXPECT_EQ(got[5], "credentials=" + file + ",domain=WG");
    EXPECT_EQ(got[7], "600");
    EXPECT_EQ(got[8], "username=anna");
    EXPECT_EQ(got[9], "password=pa55;word");
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "removed once the helper ended";
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(got[i].find("pa55"), std::string::npos) << got[i];
    EXPECT_NE(log.find("Mount Command"), std::string::npos);
    EXPECT_EQ(log.find("pa55"), std::string::npos) << log;
}

TEST_F(MountTest, NothingToMountAnswersTrueWithoutAHelper)
{
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE("[f=a.mov][v=Media][l=News]", 0));   // no share
    // The host is given in capitals while the registered name is "edit-3", so the comparison
    // ignores case.
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE("[s=News][h=EDIT-3]", 0));           // this machine by name
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE("[n=Exp][h=192.0.2.7]", 0));         // ... by address
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE("[s=News][h=srv][v=Root]", 0));      // its volume is there ("/")
    EXPECT_TRUE(calls().empty());

    // Mounted once, remembered: the second call runs nothing.
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE("[s=Daily][h=srv]", 0));
    // Shares are remembered by name alone, whatever the case: "daily" on srv2 counts as the
    // "Daily" already mounted from srv. The 6 lines below are therefore one call, not two.
    EXPECT_TRUE(_CP_FS_OBJ_MOUNT_SHARE("[s=daily][h=srv2]", 0));
    EXPECT_EQ(calls().size(), 6u);
    ASSERT_EQ(gCPFSTEMPVOLS_COUNT, 1);
    EXPECT_TRUE(_CP_FS_OBJ_TEMPVOL_FIND(TEST_PSTR("DAILY")));
}

TEST_F(MountTest, AddressLookUpMountsFirstAndKnowsTheShare)
{
    CP_FSSPEC spec;
    // The same URL is looked up twice, and only the flag differs: without OBJURL_F_MOUNT no helper
    // may run.
    CP_FS_OBJ_OBJURL_TO_FSPEC("[s=Clips][h=srv][f=a.mov]", &spec, 0, CP_FS_OBJ_KIND_NAMED);
    EXPECT_TRUE(calls().empty());   // not asked to mount
    CP_FS_OBJ_OBJURL_TO_FSPEC("[s=Clips][h=srv][f=a.mov]", &spec, OBJURL_F_MOUNT, CP_FS_OBJ_KIND_NAMED);
    ASSERT_EQ(calls().size(), 6u);
    EXPECT_EQ(calls()[2], "//srv/Clips");
    // 7 is a marker. A remembered share is found but has no volume number, so the variable must
    // keep its value.
    int16_t vRefNum = 7;
    EXPECT_TRUE(_CP_FS_OBJ_MAC_FINDVOLUME(TEST_PSTR("clips"), &vRefNum));   // remembered, no number
    EXPECT_EQ(vRefNum, 7);
}

TEST_F(MountTest, RefusedFieldsAndFailuresAnswerFalse)
{
    // Each row must be refused before a helper starts. A comma would begin a further mount option,
    // a line break a further line in the credentials file, and a leading "-" could be read as a
    // switch.
    struct Case {
        const char *what, *url;
    } const cases[] = {
        {"no host", "[s=News]"},
        {"AFP share", "[a=Shows][h=srv]"},
        {"host with a blank", "[s=News][h=srv -o x]"},
        {"host like an option", "[s=News][h=-oremount]"},
        {"host with shell text", "[s=News][h=srv;id]"},
        {"share climbing out", "[s=..][h=srv]"},
        {"share with a slash", "[s=a/../../etc][h=srv]"},
        {"share with a backslash", "[s=a\\b][h=srv]"},
        {"share like an option", "[s=-rw][h=srv]"},
        {"user with a comma", "[s=News][h=srv][u=a,uid=0][w=x]"},
        {"workgroup with a comma", "[s=News][h=srv][g=WG,uid=0]"},
        {"password with a line break", "[s=News][h=srv][u=bob][w=a\nusername=root]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(_CP_FS_OBJ_MOUNT_SHARE(c.url, 0));
    }
    EXPECT_TRUE(calls().empty());
    // From the mount root, "a/../../etc" leads to "etc" beside it, so this shows that no folder
    // was made there either.
    EXPECT_NE(access((dir + "/etc").c_str(), F_OK), 0);

    // The helper fails: false, and the share is not remembered.
    std::ofstream(dir + "/status") << "32";
    EXPECT_FALSE(_CP_FS_OBJ_MOUNT_SHARE("[s=News][h=srv]", 0));
    EXPECT_EQ(gCPFSTEMPVOLS_COUNT, 0);
    // Removed so that the next failure can come only from the missing mount.nfs.
    unlink((dir + "/status").c_str());
    // No helper at all.
    unlink((helpers + "/mount.nfs").c_str());
    EXPECT_FALSE(_CP_FS_OBJ_MOUNT_SHARE("[n=Exp][h=srv]", 0));
    EXPECT_EQ(gCPFSTEMPVOLS_COUNT, 0);
}

TEST_F(MountTest, MountFolderNeverALink)
{
    // The root is made by hand here because the link must be in place before the mount is tried.
    // The refusal has to come before the helper runs, or the share would be mounted in
    // "elsewhere".
    mkdir(root.c_str(), 0755);
    mkdir((dir + "/elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (root + "/News").c_str()), 0);
    EXPECT_FALSE(_CP_FS_OBJ_MOUNT_SHARE("[s=News][h=srv]", 0));
    EXPECT_TRUE(calls().empty());
}

// AFP volumes are not mounted at all: the call answers true for a volume that is already there, as
// "Root" is, and otherwise false with one message queued.
TEST(AfpMount, UnsupportedUnlessMounted)
{
    TEST_RESET_CORE();
    EXPECT_TRUE(FT_AFP_MOUNT_VOLUME(TEST_PSTR("u"), TEST_PSTR("p"), TEST_PSTR("Root"), TEST_PSTR("srv"),
                                    TEST_PSTR("*"), 0));
    // Counted after the successful call, so that the checks below measure just the failures, one
    // message each.
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    EXPECT_FALSE(FT_AFP_MOUNT_VOLUME(TEST_PSTR("u"), TEST_PSTR("p"), TEST_PSTR("NoSuchVolume"), TEST_PSTR("srv"),
                                     TEST_PSTR("*"), 0));
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);

    // A stored specification on a server volume that is not there.
    FT_FSPEC_EXT ext{};
    ext.spec.vRefNum = -31000;
    ext.spec.parID = 2;
    memcpy(ext.spec.name, "\x05a.mov", 6);
    // Byte 0 is the length: 0x0c is 12 for "NoSuchVolume", so 13 bytes are copied.
    memcpy(ext.volumeName, "\x0cNoSuchVolume", 13);
    memcpy(ext.serverVolume, "\x0cNoSuchVolume", 13);
    memcpy(ext.server, "\x03srv", 4);
    // Marks the volume as one on a server, so that resolving it takes the AFP path and fails with
    // a message of its own.
    ext.flags = FT_FSPEC_SERVER;
    EXPECT_FALSE(FT_FSPEC_RESOLVE(&ext));
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 2);   // said why
}
