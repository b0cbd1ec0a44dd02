// File types, names, specifications and whole-file operations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/fsobj.h"
#include "core/fsops.h"
#include "core/message.h"
#include "platform/adouble.h"
#include "platform/fsys.h"
#include "support/support.h"

// Byte 0 holds the length and the text starts at byte 1, so the length decides where it ends, not
// a zero byte.
static std::string str(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
// Turning the code into text makes a failed comparison print readable types.
static std::string fourcc(uint32_t t)
{
    uint8_t s[8];
    FT_OSType_TO_TEXT(t, s);
    return str(s);
}
// An existing file is emptied first. The stream is a temporary, so the bytes are written and the
// file closed before the next statement runs.
static void touch(const std::string &path, const std::string &bytes = "")
{
    std::ofstream(path, std::ios::binary) << bytes;
}
// With asFolder set, the specification names the folder itself and its name stays empty. Otherwise
// it holds the parent folder's id and the item's name. A failure is recorded, but the test goes on
// with whatever s holds.
static CP_FSSPEC specOf(const std::string &path, int32_t asFolder = 0)
{
    CP_FSSPEC s{};
    EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, asFolder), 0) << path;
    return s;
}

TEST(FilesTypes, ExtensionToTypeAndBack)
{
    const struct {
        const char *name, *type;
    } cases[] = {
        {"clip.MOV", "MooV"},          {"notes.markdown", "mark"}, {"README", "????"},
        {"ends.", "    "},             {"", "????"},               {"film.MPG", "mpg "},
        {"old.LIB", "iLIB"},           {"a.b.xyz", "xyz "},          {"x.JPG", "JPEG"},
    };
    for (const auto &c : cases) EXPECT_EQ(fourcc(FT_EXT2OSType(TEST_PSTR(c.name))), c.type) << c.name;

    // A registration wins when typing a name; the built-in list wins when a
    // type is given its extension.
    ASSERT_EQ(FT_FILETYPE_REGISTER(CP_FOURCC("AIFC"), TEST_PSTR(".aiff"), TEST_PSTR("Audio")), 1);
    EXPECT_EQ(fourcc(FT_EXT2OSType(TEST_PSTR("song.AIFF"))), "AIFC");
    uint8_t ext[16];
    FT_OSType2EXT(CP_FOURCC("AIFF"), ext);
    EXPECT_EQ(str(ext), ".aiff");
    FT_OSType2EXT(CP_FOURCC("AIFC"), ext);
    EXPECT_EQ(str(ext), ".aiff");
    // A type nobody knows yields an empty extension.
    FT_OSType2EXT(CP_FOURCC("zzzz"), ext);
    EXPECT_EQ(str(ext), "");

    // The general type BINA gives way to the one the extension suggests, while a specific type
    // such as JPEG is kept even when the extension disagrees.
    uint32_t t = CP_FOURCC("BINA");
    FT_FIX_FILETYPE(TEST_PSTR("a.txt"), &t);
    EXPECT_EQ(fourcc(t), "TEXT");
    t = CP_FOURCC("JPEG");
    FT_FIX_FILETYPE(TEST_PSTR("a.txt"), &t);
    EXPECT_EQ(fourcc(t), "JPEG");

    // The text is padded to four characters in place, so the buffer needs room for five bytes even
    // when the text is shorter.
    uint8_t text[8] = {2, 'a', 'b'};
    EXPECT_EQ(fourcc(FT_TEXT_TO_OSType(text)), "ab??");
    EXPECT_EQ(str(text), "ab??");

    // The extension is written out even when the answer is 0: "c" and "mpeg2" are refused but
    // still returned. The accepted ones here have three or four characters.
    const struct {
        const char *name, *ext;
        int32_t ok;
    } exts[] = {{"a.jpeg", "jpeg", 1}, {"a.c", "c", 0}, {"a.mpeg2", "mpeg2", 0}, {"none", "", 0}, {"a.mov", "mov", 1}};
    for (const auto &c : exts) {
        uint8_t out[40];
        EXPECT_EQ(FT_GET_FILENAME_EXTENSION(TEST_PSTR(c.name), out), c.ok) << c.name;
        EXPECT_EQ(str(out), c.ext) << c.name;
    }
}

TEST(FilesNames, FixersKeepOneSafeComponent)
{
    // Each row holds the input, the result of FT_FIX_FILENAME and that of FT_FIKS_FILENAME. The
    // second also replaces "?" and "|", turns accented letters into plain ones and drops a tab,
    // but leaves ".", ".." and the empty name alone, which the first turns into "_".
    const struct {
        const char *in, *fix, *fiks;
    } cases[] = {
        {"a/b:c#d", "a_b_c-d", "a_b_c_d"},
        {"a:b?", "a_b?", "a_b_"},
        {"\xE9t\xD1", "_t_", "etN"},
        {"x\x8Ey", "x_y", "x_y"},
        {"tab\there", "tab_here", "tabhere"},
        {"end|", "end|", "end_"},
        {".", "_", "."},
        {"..", "_", ".."},
        {"", "_", ""},
    };
    for (const auto &c : cases) {
        uint8_t a[256], b[256];
        // The length byte plus the characters make strlen + 1 bytes. Both fixers work in place, so
        // each gets its own copy.
        memcpy(a, TEST_PSTR(c.in), strlen(c.in) + 1);
        memcpy(b, a, sizeof a);
        FT_FIX_FILENAME(a);
        FT_FIKS_FILENAME(b);
        EXPECT_EQ(str(a), c.fix) << c.in;
        EXPECT_EQ(str(b), c.fiks) << c.in;
    }
}

TEST(FilesNames, SystemNamesMapToOneUtf8Component)
{
    std::string out;
    const struct {
        const char *latin, *unix;
        int16_t err;
    } cases[] = {
        {"caf\xE9", "caf\xC3\xA9", 0},   // Latin-1 e-acute
        {"\x80uro", "\xE2\x82\xACuro", 0},
        {"a/b", "a:b", 0},               // "/" is kept as ":" on disk
        {"..", "", PFS_ERR_BAD_NAME},
        {".", "", PFS_ERR_BAD_NAME},
        {"", "", PFS_ERR_BAD_NAME},
        {"bad\x81", "", PFS_ERR_BAD_NAME},   // undefined in the code page
    };
    for (const auto &c : cases) {
        out.clear();
        EXPECT_EQ(PFS_NAME_TO_UNIX(TEST_PSTR(c.latin), out), c.err) << c.latin;
        if (!c.err) {
            EXPECT_EQ(out, c.unix);
        }
    }
    // A zero byte inside the name must be refused, because a C path would end there and name a
    // different file.
    uint8_t nul[4] = {3, 'a', 0, 'b'};
    EXPECT_EQ(PFS_NAME_TO_UNIX(nul, out), PFS_ERR_BAD_NAME);
    uint8_t back[256];
    EXPECT_EQ(PFS_NAME_FROM_UNIX("a:b", back), 0);
    EXPECT_EQ(str(back), "a/b");
    EXPECT_EQ(PFS_NAME_FROM_UNIX("\xE6\x97\xA5", back), PFS_ERR_BAD_NAME);   // outside Latin-1
    EXPECT_EQ(PFS_NAME_FROM_UNIX("\xC3", back), PFS_ERR_BAD_NAME);           // broken UTF-8
    // 200 e-acutes are 200 Latin-1 bytes but 400 UTF-8 bytes: too long on disk
    std::string longName(200, '\xE9');
    // What counts is the length after conversion: Linux file systems commonly allow 255 bytes in
    // one name.
    EXPECT_EQ(PFS_NAME_TO_UNIX(TEST_PSTR(longName.c_str()), out), PFS_ERR_BAD_NAME);
}

class FilesDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("files");
        folder = specOf(dir, 1);
    }
    // Only the name is filled into a copy of the folder's specification, so the file need not
    // exist. Tests use this for files still to be made and for names that must be refused.
    CP_FSSPEC in(const char *name)
    {
        CP_FSSPEC s = folder;
        memcpy(s.name, TEST_PSTR(name), strlen(name) + 1);
        return s;
    }
    std::string dir;
    CP_FSSPEC folder;
};

TEST_F(FilesDisk, InfoTypesAndFolders)
{
    touch(dir + "/clip.mov", "12345");
    CP_FSSPEC s = in("clip.mov");
    FT_FINFO info{};
    uint64_t size = 0;
    // Both dates start at zero, so the check on mod.day below fails if no date is written.
    CPT mod{}, cre{};
    ASSERT_EQ(FT_GET_FINFO(&s, &mod, &cre, &info, &size, nullptr), 1);
    EXPECT_EQ(fourcc(info.fdType), "MooV");   // no stored type: from the extension
    EXPECT_EQ(size, 5u);
    // The file was made just now, so its day must lie at least 36500 days after the 1904 mark. A
    // date counted from the wrong starting year would miss this.
    EXPECT_GE(mod.day, CPT_DAY_1904 + 365 * 100);

    // A type stored with the file wins over the extension.
    FT_FINFO set = info;
    set.fdType = CP_FOURCC("TEXT");
    set.fdCreator = CP_FOURCC("KeLd");
    ASSERT_EQ(FT_SET_FINFO(&s, nullptr, nullptr, &set), 1);
    char raw[16];
    // Not every file system takes user attributes. Where the 16-byte record cannot be read back,
    // these checks are skipped rather than failed.
    if (getxattr((dir + "/clip.mov").c_str(), "user.keld.finfo", raw, sizeof raw) == 16) {
        EXPECT_EQ(std::string(raw, 8), "TEXTKeLd");   // big-endian on disk
        ASSERT_EQ(FT_GET_FINFO(&s, nullptr, nullptr, &info, nullptr, nullptr), 1);
        EXPECT_EQ(fourcc(info.fdType), "TEXT");
        EXPECT_EQ(fourcc(info.fdCreator), "KeLd");
    }

    // A folder: false, and the specification now names the folder itself.
    mkdir((dir + "/Sub").c_str(), 0755);
    CP_FSSPEC f = in("Sub");
    EXPECT_EQ(FT_GET_FINFO(&f, nullptr, nullptr, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.fdType, FT_TYPE_FOLDER);
    EXPECT_EQ(f.name[0], 0);
    EXPECT_NE(int32_t(f.parID), int32_t(folder.parID));
    std::string p;
    EXPECT_EQ(FT_SPEC_TO_PATH(&f, p), 0);
    EXPECT_EQ(p, dir + "/Sub");
    // Type and creator can be set on files only; the same call with a folder is refused.
    EXPECT_EQ(FT_SET_FINFO(&f, nullptr, nullptr, &set), 0);

    // Names that would leave the folder never reach the disk.
    CP_FSSPEC up = in("..");
    EXPECT_EQ(FT_SPEC_TO_PATH(&up, p), PFS_ERR_BAD_NAME);
    EXPECT_EQ(FT_FILE_EXISTS(&up), 0);
}

TEST_F(FilesDisk, DeleteRenameCopy)
{
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    CP_FSSPEC missing = in("missing");
    // Deleting what is not there counts as done and files no message.
    EXPECT_EQ(FT_DELETE(&missing), 1);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before);

    mkdir((dir + "/full").c_str(), 0755);
    touch(dir + "/full/x");
    CP_FSSPEC full = in("full");
    EXPECT_EQ(FT_DELETE(&full), 0);   // a folder with items stays, and says so
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);

    std::string data(100000, 'x');
    // The pattern repeats only every 256 bytes, so a copy with bytes lost or shifted shows up,
    // which a run of one letter would hide.
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7);
    touch(dir + "/a.wav", data);
    CP_FSSPEC a = in("a.wav"), b = in("b.wav");
    EXPECT_EQ(FT_FILE_DATA_EQUAL(&a, &b), 0);   // one is missing
    // The last argument asks for the resource stream as well as the data.
    ASSERT_EQ(FT_COPY(&a, &b, 1, 1), 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/b.wav").size(), data.size());
    EXPECT_EQ(TEST_READ_FILE(dir + "/b.wav"), TEST_READ_FILE(dir + "/a.wav"));
    EXPECT_EQ(FT_FILE_DATA_EQUAL(&a, &b), 1);   // dates and type came along
    EXPECT_EQ(FT_COPY(&a, &a, 1, 1), 0);         // onto itself: refused, not emptied
    EXPECT_EQ(TEST_READ_FILE(dir + "/a.wav").size(), data.size());

    // A copy that cannot finish answers 0 instead of success.
    mkdir((dir + "/ro").c_str(), 0555);
    CP_FSSPEC denied = specOf(dir + "/ro", 1);
    // Six bytes are the length byte and the five characters of "c.wav". The specification now
    // names a new file inside the read-only folder.
    memcpy(denied.name, TEST_PSTR("c.wav"), 6);
    // Root may write into the folder despite its mode, so the copy would succeed and the check
    // would mean nothing.
    if (geteuid() != 0) {
        EXPECT_EQ(FT_COPY(&a, &denied, 1, 1), 0);
    }

    // Rename (in the folder holding the specification's object) never
    // replaces; a renamed folder keeps its id.
    EXPECT_EQ(FT_RENAME(&a, TEST_PSTR("a.wav"), TEST_PSTR("b.wav")), PFS_ERR_EXISTS);
    mkdir((dir + "/Old").c_str(), 0755);
    CP_FSSPEC old = specOf(dir + "/Old", 1);
    EXPECT_EQ(FT_RENAME(&old, TEST_PSTR("Old"), TEST_PSTR("New")), 0);   // a folder spec: in its parent
    std::string p;
    // The specification was not updated after the rename, yet it leads to the new path because it
    // holds the folder's id and not its name.
    ASSERT_EQ(FT_SPEC_TO_PATH(&old, p), 0);
    EXPECT_EQ(p, dir + "/New");
    EXPECT_EQ(FT_RENAME(&a, TEST_PSTR("New"), TEST_PSTR("..")), PFS_ERR_BAD_NAME);
}

// A file's resource stream is a byte stream of its own that goes wherever
// its file goes: copies (when asked), renames, moves, deletes.
TEST_F(FilesDisk, ResourceStreamFollowsItsFile)
{
    std::vector<uint8_t> bytes(30000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 13);
    CP_FSSPEC a = in("a.snd");
    FT_FILEREF *ref = nullptr;
    // The fifth argument selects the resource stream, and the last one chooses between starting
    // afresh (0) and appending (1).
    ASSERT_EQ(FT_W_OPEN_EXTENDED(&a, CP_FOURCC("KeLd"), CP_FOURCC("sfil"), &ref, 1, 0), 1);
    ASSERT_EQ(FT_W_WRITEOBJ(ref, uint32_t(bytes.size()), bytes.data()), 1);
    ASSERT_EQ(FT_W_CLOSE_EXTENDED(&ref), 1);
    // Appending continues the stream; the data stream stays empty.
    ASSERT_EQ(FT_W_OPEN_EXTENDED(&a, CP_FOURCC("KeLd"), CP_FOURCC("sfil"), &ref, 1, 1), 1);
    ASSERT_EQ(FT_W_WRITEOBJ(ref, 2, "ok"), 1);
    ASSERT_EQ(FT_W_CLOSE_EXTENDED(&ref), 1);
    bytes.push_back('o');
    bytes.push_back('k');
    // Reads the whole resource stream and checks on the way that the data stream is empty. The
    // sizes start at 9, so an output that is never written is noticed. The specification is passed
    // by value because FT_GET_FINFO may rewrite the one it is given.
    auto rsrcOf = [&](CP_FSSPEC s) {
        uint64_t data = 9, rsrc = 9;
        EXPECT_EQ(FT_GET_FINFO(&s, nullptr, nullptr, nullptr, &data, &rsrc), 1) << str(s.name);
        EXPECT_EQ(data, 0u);
        std::vector<uint8_t> got(rsrc);
        FT_FILEREF *r = nullptr;
        // A stream that cannot be opened comes back as one odd byte, so it equals neither an empty
        // stream nor the expected bytes.
        if (!FT_R_OPEN_EXTENDED(&s, &r, 1)) return std::vector<uint8_t>{0xEE};
        EXPECT_EQ(FT_GET_EOF(r), rsrc);
        if (rsrc) {
            EXPECT_EQ(FT_R_READOBJ(r, uint32_t(rsrc), got.data()), 1);
        }
        FT_R_CLOSE(&r);
        return got;
    };
    EXPECT_EQ(rsrcOf(a), bytes);

    CP_FSSPEC b = in("b.snd"), c = in("c.snd");
    ASSERT_EQ(FT_COPY(&a, &b, 1, 1), 1);
    EXPECT_EQ(rsrcOf(b), bytes);
    ASSERT_EQ(FT_COPY(&a, &c, 1, 0), 1);   // the data stream alone
    EXPECT_EQ(rsrcOf(c), std::vector<uint8_t>{});

    ASSERT_EQ(FT_RENAME(&b, TEST_PSTR("b.snd"), TEST_PSTR("r.snd")), 0);
    CP_FSSPEC r = in("r.snd");
    EXPECT_EQ(rsrcOf(r), bytes);
    mkdir((dir + "/Sub").c_str(), 0755);
    const CP_FSSPEC sub = specOf(dir + "/Sub", 1);
    ASSERT_EQ(CP_FS_OBJ_MOVE(&r, &sub, nullptr, 0), 1);
    // The move is given r and the target folder, so the file's new place is put together by hand
    // from the folder's specification and the name.
    CP_FSSPEC moved = sub;
    memcpy(moved.name, TEST_PSTR("r.snd"), 6);
    EXPECT_EQ(rsrcOf(moved), bytes);
    ASSERT_EQ(CP_FS_OBJ_RENAME(&moved, TEST_PSTR("s.snd"), 0), 1);
    memcpy(moved.name, TEST_PSTR("s.snd"), 6);
    EXPECT_EQ(rsrcOf(moved), bytes);

    std::vector<std::string> names;
    ASSERT_EQ(PFS_LIST(dir, names), 0);
    // The listing leaves out the "._" companions and sorts without regard to case, so "Sub" comes
    // after "c.snd". The file once called b.snd is gone from here, since it was renamed and then
    // moved.
    EXPECT_EQ(names, (std::vector<std::string>{"a.snd", "c.snd", "Sub"}));
    ASSERT_EQ(PFS_LIST(dir + "/Sub", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"s.snd"});

    // Deleted with its file; a new file of the name starts with none.
    ASSERT_EQ(FT_DELETE(&a), 1);
    ASSERT_EQ(CP_FS_OBJ_DELETE(&moved, 0), 1);
    struct stat st;
    // The disk is asked directly because the listing hides companions, so one left behind would go
    // unseen there.
    EXPECT_NE(lstat((dir + "/._a.snd").c_str(), &st), 0);
    EXPECT_NE(lstat((dir + "/Sub/._s.snd").c_str(), &st), 0);
    // This leaves a companion without its file. Creating a.snd again must not pick up the old
    // contents.
    touch(dir + "/._a.snd", "stale");
    ASSERT_EQ(FT_CREATE(&a, 0, 0), 0);
    EXPECT_EQ(rsrcOf(a), std::vector<uint8_t>{});
}

static size_t countOf(const std::string &log, const std::string &text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
}

// A companion that is not well formed blocks neither a save nor a copy:
// the save sets it aside and writes a new one, the copy goes on without
// it; each says so once.
TEST_F(FilesDisk, DamagedCompanionBlocksNoSaveOrCopy)
{
    _FT_REGISTER();
    touch(dir + "/a.snd", "data");
    touch(dir + "/._a.snd", "junk");
    CP_FSSPEC a = in("a.snd");
    FT_FILEREF *ref = nullptr;
    // The file is opened to start a new resource stream while the companion beside it is
    // unreadable, and every step of the save must still succeed.
    ASSERT_EQ(FT_W_OPEN_EXTENDED(&a, CP_FOURCC("KeLd"), CP_FOURCC("sfil"), &ref, 1, 0), 1);
    ASSERT_EQ(FT_W_WRITEOBJ(ref, 2, "ok"), 1);
    ASSERT_EQ(FT_W_CLOSE_EXTENDED(&ref), 1);
    std::vector<uint8_t> back;
    // This reads the stream below the file calls, straight from the path, which shows that the new
    // companion is well formed on disk.
    ASSERT_EQ(PFS_RSRC_READ(dir + "/a.snd", back), 0);
    EXPECT_EQ(back, (std::vector<uint8_t>{'o', 'k'}));
    // The damaged bytes are kept under another name instead of being thrown away.
    EXPECT_EQ(TEST_READ_FILE(dir + "/._a.snd.damaged"), (std::vector<uint8_t>{'j', 'u', 'n', 'k'}));

    touch(dir + "/b.snd", "data");
    touch(dir + "/._b.snd", "junk");
    CP_FSSPEC b = in("b.snd"), c = in("c.snd");
    // The resource stream was asked for and cannot be had, but the data still arrives and the copy
    // answers 1.
    EXPECT_EQ(FT_COPY(&b, &c, 1, 1), 1);
    EXPECT_EQ(TEST_READ_FILE(dir + "/c.snd"), (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_EQ(countOf(log, "Damaged Resource Stream Set Aside"), 1u) << log;
    EXPECT_EQ(countOf(log, "Damaged Resource Stream Not Copied"), 1u) << log;
}

// A folder that lists empty but still holds companions of files gone is
// deleted with them, by either delete.
TEST_F(FilesDisk, FolderHoldingOnlyOrphanCompanionsDeletes)
{
    // The lambdas give both deletes the same signature, so a single body can test them.
    const struct {
        const char *what;
        std::function<int32_t(const CP_FSSPEC *)> remove;
    } cases[] = {
        {"FT_DELETE", [](const CP_FSSPEC *s) { return FT_DELETE(s); }},
        {"CP_FS_OBJ_DELETE", [](const CP_FSSPEC *s) { return CP_FS_OBJ_DELETE(s, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir((dir + "/Sub").c_str(), 0755), 0);
        touch(dir + "/Sub/._gone.mov", "x");
        const CP_FSSPEC sub = specOf(dir + "/Sub", 1);
        // The companion is not counted, but the folder is not empty for the system, and a plain
        // rmdir would refuse it. The delete has to remove the companion first.
        EXPECT_EQ(FT_COUNT_FILES_IN_DIR(&sub), 0u);
        EXPECT_EQ(c.remove(&sub), 1);
        struct stat st;
        EXPECT_NE(stat((dir + "/Sub").c_str(), &st), 0);
    }
    // Clearing out such leftovers is routine and must not file any message.
    EXPECT_EQ(TEST_FILED_MESSAGES(), "");
}

// A file a folder copy cannot write is reported, not dropped in silence.
TEST_F(FilesDisk, TreeCopyReportsAFileItCouldNotCopy)
{
    mkdir((dir + "/Src").c_str(), 0755);
    touch(dir + "/Src/x.txt", "abc");
    mkdir((dir + "/Dst").c_str(), 0755);
    mkdir((dir + "/Dst/Src").c_str(), 0755);
    // A folder already stands where the file should go, so writing the file must fail, whoever
    // runs the test.
    mkdir((dir + "/Dst/Src/x.txt").c_str(), 0755);   // in the way
    const CP_FSSPEC src = specOf(dir + "/Src", 1), dst = specOf(dir + "/Dst", 1);
    // The callback accepts every item, so x.txt is missing from the result only because it could
    // not be written.
    EXPECT_EQ(FT_COPY_TREE(&src, &dst, [](const CP_FSSPEC *, const CP_FSSPEC *, const FT_FINFO *, int32_t, int32_t,
                                          uint32_t) -> int32_t { return 1; },
                           0, nullptr, 0),
              1);
    const std::string log = TEST_FILED_MESSAGES();
    // The message must carry the file's name too, or a reader could not tell which item of the
    // tree failed.
    EXPECT_NE(log.find("Copy Destination Error"), std::string::npos) << log;
    EXPECT_NE(log.find("x.txt"), std::string::npos) << log;
}

// The same trip on the disk's file system and on a memory file system:
// path -> specification -> ":" path -> specification -> path.
TEST(FilesPaths, RoundTripOnExt4AndTmpfs)
{
    TEST_RESET_CORE();
    char shm[] = "/dev/shm/keld-files-XXXXXX";
    // mkdtemp fills in the X's of shm itself. If it fails, for example because /dev/shm is
    // missing, the root stays empty and the loop skips it.
    const std::string roots[] = {TEST_TEMP_DIR("trip"), mkdtemp(shm) ? std::string(shm) : std::string()};
    for (const std::string &root : roots) {
        if (root.empty()) continue;
        SCOPED_TRACE(root);
        mkdir((root + "/Caf\xC3\xA9").c_str(), 0755);
        // On disk the name holds a colon, which separates folders in ":" paths. In the
        // specification it therefore appears as "/", and the last step must turn it back.
        const std::string file = root + "/Caf\xC3\xA9/clip:1.mov";
        touch(file);
        const CP_FSSPEC s = specOf(file);
        EXPECT_EQ(str(s.name), "clip/1.mov");
        // One length byte and at most 255 characters.
        uint8_t colon[256];
        ASSERT_EQ(FT_FSSpec2PATHNAME(&s, colon), 0);
        // Only the end of the path is compared, since the volume and the folders above depend on
        // the machine. The two UTF-8 bytes of the accented letter have become the single Latin-1
        // byte E9.
        EXPECT_NE(str(colon).find(":Caf\xE9:clip/1.mov"), std::string::npos) << str(colon);
        CP_FSSPEC back{};
        ASSERT_EQ(FT_PATHNAME2FSSpec(colon, &back, 0), 1) << str(colon);
        EXPECT_EQ(back.vRefNum, s.vRefNum);
        EXPECT_EQ(int32_t(back.parID), int32_t(s.parID));
        EXPECT_EQ(str(back.name), str(s.name));
        std::string p;
        ASSERT_EQ(FT_SPEC_TO_PATH(&back, p), 0);
        EXPECT_EQ(p, file);
        unlink(file.c_str());
    }
    // The second root was made here with mkdtemp, so the test removes it itself.
    if (!roots[1].empty()) std::filesystem::remove_all(roots[1]);
}
