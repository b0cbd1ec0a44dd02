/*
 * Checks the address text made of [key=value] fields: reading a field, replacing, removing or
 * appending one in place, joining texts, and masking passwords. Reads go through getVal(), which
 * also checks the reader's answer, and the write tests use it to read back what they set.
 * Passwords take another path: setting one removes its field from the text and stores it in a
 * credentials file, where reading finds it by the other fields. The fixture gives each password
 * test a file of its own. Refused calls must leave the text as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/objurl.h"
#include "support/support.h"

static std::string pstr(const uint8_t *s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

static std::string getVal(const char *url, int32_t field, int32_t style = 1)
{
    // One length byte and up to 255 characters, the most a value can have when read.
    uint8_t out[256];
    const int32_t ok = CP_FS_OBJ_OBJURL_GET_VAL(url, field, style, out);
    // The reader answers 1 for a value with text and 0 otherwise, so an empty value and an absent
    // field look the same to callers.
    EXPECT_EQ(ok, out[0] != 0) << url;
    return pstr(out);
}

TEST(ObjUrlRead, FieldsByKeyAndStyle)
{
    // Style 1 keeps the colons of a path, 2 turns them into backslashes and 3 into slashes. Ids 0
    // and 19 stand for no field and read as empty.
    struct Case {
        const char *url;
        int32_t field, style;
        const char *want;
    } const cases[] = {
        {"[f=clip.mov][v=Media][l=Projects:News]", OBJURL_VOLUME, 1, "Media"},
        {"[F=a.mov]", OBJURL_FILE, 1, "a.mov"},                       // key in either case
        {"[l=Shows:[x]:Raw]", OBJURL_LOCALPATH, 1, "Shows:[x]:Raw"},  // nested brackets kept
        {"[l=Shows:[x]:Raw]", OBJURL_LOCALPATH, 3, "Shows/[x]/Raw"},
        {"[p=a:b]", OBJURL_SHAREPATH, 2, "a\\b"},
        {"[v=a:b]", OBJURL_VOLUME, 3, "a:b"},                         // only f, p, l are paths
        {"[l=a=b=c]", OBJURL_LOCALPATH, 1, "abc"},                    // "=" dropped
        {"junk [v=x]tail[h=y]", OBJURL_HOST, 1, "y"},                 // text outside ignored
        {"x][f=a]", OBJURL_FILE, 1, "a"},                             // a stray "]" hides nothing
        {"[f][v=x]", OBJURL_FILE, 1, ""},                             // a key without value is no field
        {"[f][v=x]", OBJURL_VOLUME, 1, "x"},
        {"[v=a][v=b]", OBJURL_VOLUME, 1, "a"},                        // the first one
        {"[v=open", OBJURL_VOLUME, 1, ""},                            // never closed: absent
        {"[b=Second]", OBJURL_VOLUME2, 1, "Second"},
        {"[v=a]", 0, 1, ""},
        {"[v=a]", 19, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.url) + " field " + std::to_string(c.field));
        EXPECT_EQ(getVal(c.url, c.field, c.style), c.want);
    }
}

TEST(ObjUrlRead, ValueCutAt255)
{
    // The copy stops at 255 characters, but the scan must go on through the other 45 to the
    // closing bracket, or the volume after it would not be found.
    const std::string url = "[l=" + std::string(300, 'a') + "][v=after]";
    EXPECT_EQ(getVal(url.c_str(), OBJURL_LOCALPATH), std::string(255, 'a'));
    EXPECT_EQ(getVal(url.c_str(), OBJURL_VOLUME), "after");
}

TEST(ObjUrlWrite, ReplacesRemovesAppends)
{
    struct Case {
        const char *what, *url;
        uint32_t field;
        const char *value, *want;
    } const cases[] = {
        {"longer value", "[f=a][v=Media][l=x]", OBJURL_VOLUME, "Archive", "[f=a][v=Archive][l=x]"},
        {"shorter value", "[f=a][v=Media][l=x]", OBJURL_VOLUME, "M", "[f=a][v=M][l=x]"},
        {"upper-case key kept", "[F=a.mov]", OBJURL_FILE, "b.mov", "[F=b.mov]"},
        {"empty removes field", "[f=a][p=b][h=c]", OBJURL_SHAREPATH, "", "[f=a][h=c]"},
        {"last field removed", "[p=b]", OBJURL_SHAREPATH, "", ""},
        {"appended at the end", "[v=Media]", OBJURL_FILE, "x", "[v=Media][f=x]"},
        {"empty appended too", "[v=Media]", OBJURL_FILE, "", "[v=Media][f=]"},
        {"nested value replaced whole", "[l=a:[b]:c][f=z]", OBJURL_LOCALPATH, "d", "[l=d][f=z]"},
        {"value with brackets", "", OBJURL_LOCALPATH, "a:[b]", "[l=a:[b]]"},
        {"second volume key", "", OBJURL_VOLUME2, "B", "[b=B]"},
        {"an \"=\" in a bracket after the key starts no value", "[b[o=]:c]", OBJURL_VOLUME2, "x", "[b[o=]:c][b=x]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The field is changed inside this buffer, so it has to be a full OBJURL with room to
        // grow, not the literal.
        OBJURL url;
        strcpy(url, c.url);
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, c.field, TEST_PSTR(c.value)));
        EXPECT_STREQ(url, c.want);
        // This holds for the removed fields too, since an absent field reads as "". Values with
        // brackets come back whole because theirs are balanced.
        EXPECT_EQ(getVal(url, int32_t(c.field)), c.value);   // read back as set
    }
}

TEST(ObjUrlWrite, RefusalsLeaveTheTextAlone)
{
    struct Case {
        const char *what;
        uint32_t field;
        const char *value;
    } const cases[] = {
        {"origin", OBJURL_ORIGIN, "1"},
        {"player path", OBJURL_PLAYERPATH, "x"},
        {"extension", OBJURL_EXTENSION, "mov"},
        {"id 0", 0, "x"},
        {"id 19", 19, "x"},
        {"unclosed bracket", OBJURL_FILE, "a[b"},
        {"closing bracket would end the field", OBJURL_FILE, "x][h=evil"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh text for each case, so one wrongly accepted value can't hide behind the next.
        OBJURL url = "[f=a][v=Media]";
        EXPECT_FALSE(CP_FS_OBJ_OBJURL_SET_VAL(url, c.field, TEST_PSTR(c.value)));
        EXPECT_STREQ(url, "[f=a][v=Media]");
    }
    // After an unclosed field a new one could never be read back.
    for (const char *open : {"[x=abc", "[f=a][x", "[", "[l=a[b]"}) {
        // In "[l=a[b]" the one closing bracket ends the inner pair, so the outer field is still
        // open and would take in whatever is appended.
        SCOPED_TRACE(open);
        OBJURL url;
        strcpy(url, open);
        EXPECT_FALSE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_VOLUME, TEST_PSTR("v")));
        EXPECT_STREQ(url, open);
    }
    OBJURL url = "[f=a]";
    // A null text or a null value is refused; an empty value is something else and removes the
    // field.
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_SET_VAL(nullptr, OBJURL_FILE, TEST_PSTR("x")));
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, nullptr));
}

TEST(ObjUrlWrite, WrittenEqualsSignReadsBackWithout)
{
    OBJURL url = "";
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_SHAREPATH, TEST_PSTR("a=b")));
    EXPECT_STREQ(url, "[p=a=b]");
    // Writing keeps the "=" in the text and reading drops it, so reading a value and setting it
    // again can change it: "a=b" becomes "ab".
    EXPECT_EQ(getVal(url, OBJURL_SHAREPATH), "ab");
}

TEST(ObjUrlWrite, NeverPastTheLimit)
{
    // 484 characters of text: a 15-character append ("[f=" + 11 + "]") reaches 499.
    OBJURL url;
    // 3 characters of "[v=", 480 of value and the closing bracket.
    const std::string base = "[v=" + std::string(480, 'v') + "]";
    ASSERT_EQ(base.size(), 484u);
    strcpy(url, base.c_str());
    // 12 characters make a field of 16, and 484 + 16 = 500 is one too many.
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, TEST_PSTR("123456789012")));
    EXPECT_STREQ(url, base.c_str());
    EXPECT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, TEST_PSTR("12345678901")));
    // The limit counts characters without the closing zero, and a text may reach it exactly.
    EXPECT_EQ(strlen(url), OBJURL_MAX);
    // Growing a value in place is held to the same limit; shrinking always works.
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, TEST_PSTR("123456789012")));
    EXPECT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_FILE, TEST_PSTR("1")));
    // The value went from 11 characters to 1, and the text closed up behind it: 499 - 10 = 489.
    EXPECT_EQ(strlen(url), OBJURL_MAX - 10);
}

TEST(ObjUrlConcat, UpTo499Characters)
{
    OBJURL url;
    memset(url, 'x', 495);
    // 495 characters leave room for 4 more; a fifth would pass 499.
    url[495] = 0;
    OBJURL out;
    EXPECT_TRUE(CP_FS_OBJ_OBJURL_CONCAT(url, "abcd", out));
    EXPECT_EQ(strlen(out), 499u);
    EXPECT_STREQ(out + 495, "abcd");
    // Source and result are the same buffer here, so the length has to be checked before anything
    // is written, or the refused text would be damaged.
    EXPECT_FALSE(CP_FS_OBJ_OBJURL_CONCAT(url, "abcde", url));   // in place, refused
    EXPECT_EQ(strlen(url), 495u);
    EXPECT_TRUE(CP_FS_OBJ_OBJURL_CONCAT(url, "abcd", url));     // in place
    EXPECT_STREQ(url + 495, "abcd");
}

// Passwords are kept outside the text, so each test here starts with a credentials file in a
// temporary directory.
class ObjUrlCredentials : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = TEST_TEMP_DIR("cred");
        file = dir + "/creds";
        CP_FS_OBJ_CRED_SET_FILE(file.c_str());
    }
    // The file is set through a free function and not held by the fixture, so the setting has to
    // be taken back after each test.
    void TearDown() override { CP_FS_OBJ_CRED_SET_FILE(nullptr); }
    std::string dir, file;
};

TEST_F(ObjUrlCredentials, PasswordGoesToTheUserOnlyFileNotTheText)
{
    OBJURL url = "[h=Server][s=Media][w=old]";
    // The "]" would get this value refused in an ordinary field. It is taken here because a
    // password is not written into the text.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_PASSWORD, TEST_PSTR("s3cr]et")));
    EXPECT_STREQ(url, "[h=Server][s=Media]");   // the old field goes too
    // The text has no password field any more, so this value comes from the file.
    EXPECT_EQ(getVal(url, OBJURL_PASSWORD), "s3cr]et");

    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Reading and writing for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<uint8_t> bytes = TEST_READ_FILE(file);
    // Even the start of the password must not stand readable in the file.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("s3cr"), std::string::npos);

    // Keyed by host and share, ignoring case; an old record's field still wins.
    EXPECT_EQ(getVal("[h=SERVER][s=media]", OBJURL_PASSWORD), "s3cr]et");
    // The same host with another share is another key.
    EXPECT_EQ(getVal("[h=Server][s=Other]", OBJURL_PASSWORD), "");
    EXPECT_EQ(getVal("[h=Server][s=Media][w=legacy]", OBJURL_PASSWORD), "legacy");

    // An empty password forgets the entry.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_PASSWORD, TEST_PSTR("")));
    // Neither a field nor an entry is left, so the password reads as empty.
    EXPECT_EQ(getVal(url, OBJURL_PASSWORD), "");
}

// An address without a share (an FTP server's) keys its password by its
// user; a share's password stays the share's whoever logs on.
TEST_F(ObjUrlCredentials, WithoutAShareTheUserIsTheKey)
{
    // The password field in the text is dropped by the set below, as in the test above.
    OBJURL ftp = "[h=files][m=ftp][u=editor][w=one]";
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(ftp, OBJURL_PASSWORD, TEST_PSTR("one")));
    EXPECT_STREQ(ftp, "[h=files][m=ftp][u=editor]");
    // Same host and user as the FTP address. If the share were not part of the key, "two" would
    // replace "one".
    OBJURL share = "[h=files][s=Media][u=editor]";
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(share, OBJURL_PASSWORD, TEST_PSTR("two")));
    // Host and user match in either case; the added path and the missing "m" field play no part in
    // the key.
    EXPECT_EQ(getVal("[h=FILES][u=Editor][l=in]", OBJURL_PASSWORD), "one");
    EXPECT_EQ(getVal("[h=files][u=guest]", OBJURL_PASSWORD), "");
    // With a share in the address the user is ignored, so a guest, or no user at all, gets the
    // share's password.
    EXPECT_EQ(getVal("[h=files][s=Media][u=guest]", OBJURL_PASSWORD), "two");
    EXPECT_EQ(getVal("[h=files][s=Media]", OBJURL_PASSWORD), "two");
}

TEST_F(ObjUrlCredentials, MaskHidesEveryPassword)
{
    OBJURL out;
    // The mask is four stars whatever the length, so it doesn't show how long a password is. Keys
    // match in either case and keep theirs, and "t[w]o" goes as a whole, its inner brackets
    // included.
    CP_FS_OBJ_OBJURL_MASK("[h=a][w=one][W=t[w]o][u=bob]", out);
    EXPECT_STREQ(out, "[h=a][w=****][W=****][u=bob]");
}
