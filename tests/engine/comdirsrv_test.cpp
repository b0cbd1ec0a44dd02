// The directory server on real folders: a listing comes newest entry first
// and answers the item calls; the watch stays silent the first time, reads
// no folder whose date holds, follows a file being written until it
// settles and reports a listed file that went; the list comparison sends
// exactly the messages its flags ask for; used space on a tmpfs of known
// size, again a second after a delete; renames that must fail; mounts that
// cannot be made; the file types of the hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "content/dirsetup.h"
#include "comm/address.h"
#include "comm/tcp.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "engine/comdirftype.h"
#include "engine/comdirlocal.h"
#include "engine/comdirsrv.h"
#include "platform/ticks.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mpr_world.h"
#include "support/support.h"
#include "app/keld_child.h"

namespace comdirsrv_test {

// One message as the callback heard it. Names and values are copied while the callback runs, so a
// test can still read them after the item or the object is gone.
struct Event {
    int32_t message;
    std::string item;   // the item's name, "" none
    uint32_t key;       // message 6 with an item
    std::string file;   // the file specification's name, "" none
    DIR_SERVER_SPACE space;
};

// The other end of a mount: its address is the context given to the callback. It must outlive the
// object, because an unmount still sends a message through it.
struct Owner {
    std::vector<Event> events;
    int32_t refuse = 0;   // the answer to message 0
    DIR_SERVER_ITEM *listed = nullptr;
    // Set by a finished listing and by a failed one alike, so waiting on it ends either way. Tests
    // that need success also look at the messages or the names.
    bool listDone = false;

    std::vector<int32_t> messages() const
    {
        std::vector<int32_t> v;
        for (const Event &e : events) v.push_back(e.message);
        return v;
    }
};

// Records each message in the Owner behind context. What value points at depends on the message,
// so each case reads it in its own way: a file specification, a 4-byte key or a space record.
int32_t ownerCallback(DIR_SERVER_OBJECT *, int32_t message, DIR_SERVER_ITEM *item, void *value, uintptr_t context)
{
    auto *o = reinterpret_cast<Owner *>(context);
    // Everything not filled in below stays empty or zero, so a field left alone by a message
    // compares as "none".
    Event e{message, item ? STR_TEXT(item->name) : "", 0, "", {}};
    switch (message) {
    case DIR_SERVER_CB_LIST_DONE:
        o->listed = item;
        o->listDone = true;
        break;
    case DIR_SERVER_CB_LIST_FAILED: o->listDone = true; break;
    case DIR_SERVER_CB_APPEARING: e.file = STR_TEXT(static_cast<CP_FSSPEC *>(value)->name); break;
    case DIR_SERVER_CB_ADDED:
    case DIR_SERVER_CB_DELETED:
        // The specification is optional here: without one the file name stays empty and only the
        // item tells which file it was.
        if (value) e.file = STR_TEXT(static_cast<CP_FSSPEC *>(value)->name);
        break;
    case DIR_SERVER_CB_MODIFIED:
        // The message has two forms. With an item, value is the key of the property that changed;
        // without one, it is the specification of a file that is still growing.
        if (item) memcpy(&e.key, value, sizeof e.key);
        else e.file = STR_TEXT(static_cast<CP_FSSPEC *>(value)->name);
        break;
    case DIR_SERVER_CB_SPACE: memcpy(&e.space, value, sizeof e.space); break;
    default: break;
    }
    o->events.push_back(e);
    // Only the mount message can be answered with a refusal; the others get 0.
    return message == DIR_SERVER_CB_MOUNTED ? o->refuse : 0;
}

// Sets access and modification date to a whole second, so dates compare exactly however fast the
// test runs. A failed ASSERT leaves only this helper, and the calling test goes on.
void setTime(const std::string &path, time_t seconds)
{
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// Fills a file with count bytes: head first, cut at count if it is longer, then 'x'. With count 3
// and no head the file is "xxx", which no type check recognises.
void writeBytes(const std::string &path, size_t count, const std::string &head = "")
{
    std::vector<uint8_t> b(count, 'x');
    memcpy(b.data(), head.data(), std::min(head.size(), count));
    TEST_WRITE_FILE(path, b);
}

// Starts the server afresh for each test with a folder of its own. The helpers drive the server by
// hand: a mount sets up the owner, idle passes run the listing and the watch, and the clock is
// moved instead of slept through.
struct DirServer : ::testing::Test {
    std::string dir;
    // Kept to the end of the test, since the stop in TearDown can still call back into owners
    // whose objects were left mounted.
    std::vector<Owner *> owners;
    // Raised before each use, so no two changes share a date: the first change is dated
    // 1700000001, the next 1700000002. It has nothing to do with the clock that later() moves.
    time_t clock = 1700000000;   // the dates the tests give files and the folder

    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_EQ(DIR_SERVER_INIT(0), 1);
        dir = TEST_TEMP_DIR("dirsrv");
    }
    void TearDown() override
    {
        // The stop comes before the owners are deleted: it unmounts what is left, and each of
        // those unmounts sends its message to an owner.
        DIR_SERVER_KILL();
        for (Owner *o : owners) delete o;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // Builds the setup block for a folder object, its fields copied in at their byte offsets. The
    // checks are EXPECTs because a gtest ASSERT cannot be used in a function that returns a value.
    std::vector<uint8_t> setup(uint32_t flags, const std::string &folder)
    {
        std::vector<uint8_t> s(DIR_SERVER_OBJECT_SETUP_SIZE);
        DIR_SERVER_OBJECT_SETUP_INIT(s.data(), DIR_SERVER_KIND_FOLDER);
        memcpy(&s[DIR_SERVER_SETUP_FLAGS], &flags, sizeof flags);
        CP_FSSPEC spec;
        EXPECT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE];
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        // Copied without its terminator; the block must already be zero behind it. Callers that
        // replace the folder later clear the whole field first, or the tail of a longer text would
        // stay.
        memcpy(&s[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        return s;
    }
    // Mounts on the given folder, or on the test's own if none is given. The owner is handed out
    // before the mount because messages arrive during it. The result is null when the mount fails.
    DIR_SERVER_OBJECT *mount(uint32_t flags, Owner **owner, const std::string &folder = "")
    {
        *owner = owners.emplace_back(new Owner);
        const std::vector<uint8_t> s = setup(flags, folder.empty() ? dir : folder);
        return DIR_SERVER_OBJECT_MOUNT(s.data(), ownerCallback, reinterpret_cast<uintptr_t>(*owner));
    }
    // One run of the provider's watch (every tenth idle pass).
    void idle()
    {
        // A full divider of passes holds one run of the watch wherever the count stood before,
        // which matters after listed() has used up some other number of passes.
        for (uint32_t i = 0; i < DIR_SERVER_LOCAL_IDLE_DIVIDER; i++) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    }
    // The clock moves first, then the watch runs once, so it sees the whole time as passed.
    // Intervals are given with 0.1 to spare to land clearly behind a limit.
    void later(double seconds)
    {
        PLAT_CLOCK_ADVANCE(seconds);
        idle();
    }
    // A folder object on the player with that id, on a volume that is not there.
    DIR_SERVER_OBJECT *mountOnPlayer(uint32_t flags, uint32_t device, Owner **owner)
    {
        std::vector<uint8_t> s = setup(flags, dir);
        const char folder[] = "[v=NoSuchVolumeHere][l=a:b]";
        // setup() has put the test folder's text here, which may be longer than the 27 characters
        // that replace it; without the clearing its end would remain.
        memset(&s[DIR_SERVER_SETUP_FOLDER], 0, DIR_SERVER_SETUP_FOLDER_SIZE);
        memcpy(&s[DIR_SERVER_SETUP_FOLDER], folder, strlen(folder));
        memcpy(&s[DIR_SERVER_SETUP_DEVICE_ID], &device, sizeof device);
        *owner = owners.emplace_back(new Owner);
        return DIR_SERVER_OBJECT_MOUNT(s.data(), ownerCallback, reinterpret_cast<uintptr_t>(*owner));
    }
    // The listing runs on idle passes until its list done.
    void listed(Owner *o)
    {
        // The limit turns a listing that never ends into a failed test instead of a hang. Only the
        // owner is read, so this also works when the object was unmounted by its own list message.
        for (int i = 0; i < 100000 && !o->listDone; i++) CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        ASSERT_TRUE(o->listDone);
    }
    // A change of the folder's entries under a date of its own.
    void folderChanged() { setTime(dir, ++clock); }
    std::vector<std::string> names(DIR_SERVER_OBJECT *object)
    {
        std::vector<std::string> v;
        // Null asks for the first item, an item asks for the one after it, and null comes back at
        // the end.
        for (DIR_SERVER_ITEM *i = DIR_SERVER_OBJECT_GET_ITEM(object, nullptr); i; i = DIR_SERVER_OBJECT_GET_ITEM(object, i))
            v.push_back(STR_TEXT(i->name));
        return v;
    }
};

// "Newest" means last put into the list, not latest by date. Read in name order without regard to
// case, the folder gives alpha, Beta.png, still, sub, take; each goes to the front, so the list
// shows them reversed. The hidden file must not appear.
TEST_F(DirServer, ListsNewestEntryFirstAndAnswersItemCalls)
{
    writeBytes(dir + "/alpha", 3);
    writeBytes(dir + "/Beta.png", 40, "\x89PNG\r\n\x1A\n");
    // The same bytes as Beta.png under a name without extension, so its type can only come from
    // the contents.
    writeBytes(dir + "/still", 40, "\x89PNG\r\n\x1A\n");
    // The length 12 is needed because the header holds zero bytes, at which a plain C string would
    // end. The RIFF size 0x38 is 56, the 64 bytes of the file less the 8 before the form type.
    writeBytes(dir + "/take", 64, std::string("RIFF\x38\0\0\0WAVE", 12));
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    writeBytes(dir + "/.hidden", 1);
    Owner *o;
    DIR_SERVER_OBJECT *obj = mount(DIR_SERVER_F_LIST_AT_MOUNT, &o);
    ASSERT_NE(obj, nullptr);
    listed(o);
    EXPECT_EQ(o->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED, DIR_SERVER_CB_LIST_DONE}));
    // The folder is read in name order; each entry goes to the front.
    EXPECT_EQ(names(obj), (std::vector<std::string>{"take", "sub", "still", "Beta.png", "alpha"}));
    // The list message hands over the first item, from which the owner can walk on.
    EXPECT_EQ(o->listed, DIR_SERVER_OBJECT_GET_ITEM(obj, nullptr));

    // Asked for in other letter case than the file has: the lookup ignores case.
    DIR_SERVER_ITEM *beta = DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR("bETA.PNG"));
    ASSERT_NE(beta, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(obj, beta, DIR_SERVER_KEY_SIZE, &size));
    EXPECT_EQ(size, 40u);
    CP_FSSPEC spec;
    EXPECT_TRUE(DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(obj, beta, DIR_SERVER_KEY_FSPEC, &spec));
    std::string path;
    EXPECT_EQ(FT_SPEC_TO_PATH(&spec, path), 0);
    EXPECT_EQ(path, dir + "/Beta.png");
    uint8_t folder = 0;
    EXPECT_TRUE(DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(obj, DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR("sub")),
                                                    DIR_SERVER_KEY_FOLDER, &folder));
    EXPECT_EQ(folder, 1);
    // File types: the media layer's, then the image and sound hooks.
    struct TypeCase {
        const char *name;
        uint32_t type;   // 0: the property fails
    } types[] = {{"Beta.png", CP_FOURCC("PNGf")},
                 {"still", CP_FOURCC("PNGf")},
                 {"take", CP_FOURCC("WAVE")},
                 {"alpha", 0}};
    for (const TypeCase &c : types) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0;
        DIR_SERVER_ITEM *item = DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR(c.name));
        // Both the answer and the value are checked. For alpha the call must fail and leave type
        // at 0.
        EXPECT_EQ(DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(obj, item, DIR_SERVER_KEY_FILE_TYPE, &type), c.type != 0);
        EXPECT_EQ(type, c.type);
    }
    // An item of no list of this object is refused.
    DIR_SERVER_ITEM stray{};
    // Named like a file that is listed, so a check by name would let it pass. It must be refused
    // because the item itself is in no list of the object.
    STR_C2P("alpha", stray.name);
    EXPECT_FALSE(DIR_SERVER_OBJECT_GET_ITEM_PROPERTY(obj, &stray, DIR_SERVER_KEY_SIZE, &size));
    EXPECT_EQ(DIR_SERVER_OBJECT_GET_ITEM(obj, &stray), nullptr);
    // Starts at 0, so the failure code seen below must have been written by the refused delete.
    int32_t result = 0;
    EXPECT_FALSE(DIR_SERVER_OBJECT_DELETE(obj, &stray, &result));
    EXPECT_EQ(result, DIR_SERVER_FAILED);
    EXPECT_EQ(DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR("gamma")), nullptr);

    DIR_SERVER_OBJECT_UNMOUNT(obj);
    EXPECT_EQ(o->events.back().message, DIR_SERVER_CB_UNMOUNTED);
    EXPECT_EQ(DIR_SERVER_OBJECT_COUNT(), 0u);
}

// The tables behind the two hooks, at their shared and their last numbers.
TEST(DirServerFileTypes, HookTablesNameImageAndSoundKinds)
{
    // Numbers 3 and 4 occur in both tables with different meanings: 3 is PICT as an image and WAVE
    // as a sound. Mixing up the hooks would show there. Numbers without a type, such as 9 and 21,
    // must give 0.
    const struct {
        uint32_t number, image, sound;
    } cases[] = {
        {1, 0, CP_FOURCC("AIFF")},         {2, 0, CP_FOURCC("sfil")},
        {3, CP_FOURCC("PICT"), CP_FOURCC("WAVE")}, {4, CP_FOURCC("8BIM"), CP_FOURCC("Sd2f")},
        {5, CP_FOURCC("wBMP"), 0},         {13, CP_FOURCC("JPEG"), 0},
        {15, CP_FOURCC("PICT"), 0},        {16, CP_FOURCC("TPIC"), 0},
        {9, 0, 0},                         {20, CP_FOURCC("PNGf"), 0},
        {21, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(DIR_SERVER_FTYPE_OF_IMAGE_FORMAT(c.number), c.image);
        EXPECT_EQ(DIR_SERVER_FTYPE_OF_SOUND_KIND(c.number), c.sound);
    }
    // A specification can be made for a file that does not exist; asking for its type then gives
    // 0.
    CP_FSSPEC missing;
    ASSERT_EQ(FT_PATH_TO_SPEC("/nonexistent-dirsrv-file", &missing, 0), 0);
    EXPECT_EQ(DIR_SERVER_FTYPE_GET(&missing), 0u);
}

// Each case takes a valid setup and overwrites kind, device and folder. The two cases with player
// 7 differ only in the flag: with it the object mounts although its folder cannot be reached,
// without it the mount fails.
TEST_F(DirServer, MountsThatCannotBeMade)
{
    struct Case {
        const char *what;
        uint32_t kind;
        const char *folder;   // null: the test's folder
        uint32_t device, flags;
        bool mounts;
    } cases[] = {
        {"FTP", DIR_SERVER_KIND_FTP, nullptr, 0, 0, false},
        {"HTTP", DIR_SERVER_KIND_HTTP, nullptr, 0, 0, false},
        {"dummy", DIR_SERVER_KIND_DUMMY, nullptr, 0, 0, false},
        {"no folder, no player", DIR_SERVER_KIND_FOLDER, "[v=NoSuchVolumeHere][l=a:b]", 0, 0, false},
        {"a player without its flags", DIR_SERVER_KIND_FOLDER, "[v=NoSuchVolumeHere][l=a:b]", 7, 0, false},
        {"no folder, a player", DIR_SERVER_KIND_FOLDER, "[v=NoSuchVolumeHere][l=a:b]", 7, DIR_SERVER_F_PLAYER_LIST,
         true},
        {"the folder", DIR_SERVER_KIND_FOLDER, nullptr, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = setup(c.flags, dir);
        memcpy(&s[DIR_SERVER_SETUP_KIND], &c.kind, sizeof c.kind);
        memcpy(&s[DIR_SERVER_SETUP_DEVICE_ID], &c.device, sizeof c.device);
        if (c.folder) {
            memset(&s[DIR_SERVER_SETUP_FOLDER], 0, DIR_SERVER_SETUP_FOLDER_SIZE);
            memcpy(&s[DIR_SERVER_SETUP_FOLDER], c.folder, strlen(c.folder));
        }
        Owner *o = owners.emplace_back(new Owner);
        DIR_SERVER_OBJECT *obj = DIR_SERVER_OBJECT_MOUNT(s.data(), ownerCallback, reinterpret_cast<uintptr_t>(o));
        EXPECT_EQ(obj != nullptr, c.mounts);
        // A mount that fails sends nothing at all, not even an unmount message.
        EXPECT_EQ(o->messages(), c.mounts ? std::vector<int32_t>{DIR_SERVER_CB_MOUNTED} : std::vector<int32_t>{});
        if (obj && c.device) {
            // Mounting needs only the player's id and flag. This test creates no player, so a
            // listing asked for afterwards has nobody to go to and must be refused.
            EXPECT_FALSE(DIR_SERVER_OBJECT_LIST(obj)) << "no player can list its clips yet";
        }
        // For the cases that do not mount, obj is null here, so the unmount has to accept null.
        DIR_SERVER_OBJECT_UNMOUNT(obj);
    }
    EXPECT_NE(TEST_FILED_MESSAGES().find("The folder cannot be reached"), std::string::npos);
    // An owner that refuses hears the unmount, and nothing is left.
    Owner *o;
    owners.emplace_back(o = new Owner);
    // Makes the callback answer the mount message with 1.
    o->refuse = 1;
    // A listing at mount is asked for as well, yet the messages below show none: the refusal takes
    // effect before any listing reports.
    const std::vector<uint8_t> s = setup(DIR_SERVER_F_LIST_AT_MOUNT, dir);
    EXPECT_EQ(DIR_SERVER_OBJECT_MOUNT(s.data(), ownerCallback, reinterpret_cast<uintptr_t>(o)), nullptr);
    EXPECT_EQ(o->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED, DIR_SERVER_CB_UNMOUNTED}));
    EXPECT_EQ(DIR_SERVER_OBJECT_COUNT(), 0u);
}

// A folder object on a player of the test kind: its list and its deletes
// go to the kind as commands 20 and 23, and the list comes back sorted by
// name, each clip an item with its duration.
TEST_F(DirServer, APlayersClipsAreListedThroughItsKindSortedAndDeletedThere)
{
    // Ends with the test body, before TearDown stops the directory server. That is why the object
    // is unmounted by hand in the last line.
    MprWorld players;
    ASSERT_EQ(MPR_INIT(66), 1);
    const uint32_t device = MPR_DEVICE_CREATE(TEST_PSTR("Server"), kTestKind, 0);
    ASSERT_NE(device, 0u);
    for (const char *n : {"zeta", "Alpha", "mid"}) {
        MPR_CLIPSPEC c{};
        STR_C2P(n, c.name);
        // The in point stays zero, so the duration expected below equals this out point.
        c.outPoint = 0x00000102;   // 00:00:01:02
        gTestKind.clips.push_back(c);
    }
    Owner *o;
    DIR_SERVER_OBJECT *obj = mountOnPlayer(DIR_SERVER_F_PLAYER_LIST | DIR_SERVER_F_PLAYER_DELETE, device, &o);
    ASSERT_NE(obj, nullptr);
    ASSERT_TRUE(DIR_SERVER_OBJECT_LIST(obj));
    listed(o);
    // Exactly one command may reach the kind, however many idle passes the listing took.
    ASSERT_EQ(gTestKind.reached.size(), 1u);
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_LIST_CLIPS);
    EXPECT_EQ(gTestKind.reached[0].count, MPR_LIST_DEVICE);
    // Given zeta, Alpha, mid: the completion had them sorted by name.
    EXPECT_EQ(names(obj), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
    DIR_SERVER_ITEM *mid = DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR("mid"));
    ASSERT_NE(mid, nullptr);
    const SMPTERec second = SMPTE_FROM_WORD(0x00000102);
    // Both sides are turned into frames by the library, so the test does not depend on a frame
    // rate.
    EXPECT_EQ(CPD_TO_FRAMES(&mid->description.duration), SMPTE_TIME2FRAMES(&second));

    int32_t result = 0;
    // What counts here is the command that arrives at the kind, checked next: the clip is
    // addressed by name, with the name and material flags set.
    DIR_SERVER_OBJECT_DELETE(obj, mid, &result);
    ASSERT_EQ(gTestKind.deleted.size(), 1u);
    EXPECT_EQ(STR_TEXT(gTestKind.deleted[0].name), "mid");
    EXPECT_EQ(gTestKind.deleted[0].flags, uint32_t(MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL));
    DIR_SERVER_OBJECT_UNMOUNT(obj);
}

// A folder object on a player of another station's player server (this
// process's own, on a run-time port): its alias lists the remote clips.
TEST_F(DirServer, ARemotePlayersClipsAreListedThroughItsAlias)
{
    MprWorld players;
    MPR_KINDS_REGISTER();
    // Server and alias must agree on this port: it goes to the player server here and into the
    // address block of the setup below.
    const uint16_t port = KELD_TEST_FREE_PORT();
    ASSERT_EQ(MPR_INIT_EXT(MPR_INIT_F_SERVER, port), 1);
    const uint32_t device = MPR_DEVICE_CREATE(TEST_PSTR("Server"), kTestKind, 0);
    for (const char *n : {"zeta", "Alpha"}) {
        MPR_CLIPSPEC c{};
        STR_C2P(n, c.name);
        gTestKind.clips.push_back(c);
    }
    // Built by hand and not with mountOnPlayer(), because a remote player also needs its name and
    // its station's address in the block.
    std::vector<uint8_t> s = setup(DIR_SERVER_F_PLAYER_LIST, dir);
    const char folder[] = "[v=NoSuchVolumeHere][l=a:b]";
    memset(&s[DIR_SERVER_SETUP_FOLDER], 0, DIR_SERVER_SETUP_FOLDER_SIZE);
    memcpy(&s[DIR_SERVER_SETUP_FOLDER], folder, strlen(folder));
    memcpy(&s[DIR_SERVER_SETUP_DEVICE_ID], &device, sizeof device);
    STR_C2P("Server", &s[DIR_SERVER_SETUP_DEVICE_NAME]);
    CLS_ADR at;
    CLS_ADR_INIT(&at);
    at.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", at.host);
    // The field is signed, so ports above 32767 are stored as negative numbers with the same 16
    // bits: 40000 becomes -25536.
    at.port = int16_t(port);
    memcpy(&s[DIR_SERVER_SETUP_PLAYER_ADR], &at, sizeof at);
    Owner *o = owners.emplace_back(new Owner);
    DIR_SERVER_OBJECT *obj = DIR_SERVER_OBJECT_MOUNT(s.data(), ownerCallback, reinterpret_cast<uintptr_t>(o));
    ASSERT_NE(obj, nullptr);
    // The mount itself creates the alias, named "Remote " and the name of the player at the other
    // station.
    MPR_DEVICE *alias = _MPR_DEV_FIND(TEST_PSTR("Remote Server"), 0, 0);
    ASSERT_NE(alias, nullptr);
    PLAT_CLOCK_ADVANCE(1);
    // Both ends run in this process, so the loop drives the foreground hook and the network idle
    // by hand. The listing is asked for only once bit 0x100 has left the alias's state.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        return !(alias->status.deviceState & 0x100);
    }, 10));
    ASSERT_TRUE(DIR_SERVER_OBJECT_LIST(obj));
    // listed() would not do here: it runs only the foreground hook, while the answer also needs
    // _OT_IDLE to travel.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        return o->listDone;
    }, 10));
    // The clips were listed by the real player behind the alias, and it was asked just once.
    ASSERT_EQ(gTestKind.reached.size(), 1u);
    EXPECT_EQ(gTestKind.reached[0].command, MPR_CMD_LIST_CLIPS);
    EXPECT_EQ(names(obj), (std::vector<std::string>{"Alpha", "zeta"}));
    DIR_SERVER_OBJECT_UNMOUNT(obj);
}

// A folder object on a simulation player reports the player's storage use:
// the kind value of its status block, read through the player layer.
TEST_F(DirServer, APlayersStorageUseIsReadFromItsStatus)
{
    MprWorld players;
    MPR_KINDS_REGISTER();
    ASSERT_EQ(MPR_INIT(66), 1);
    const uint32_t device = MPR_DEVICE_CREATE(TEST_PSTR("Sim"), MPR_KIND_SIMULATION, 0);
    ASSERT_NE(device, 0u);
    const float used = 42.5f;
    // The float's bytes are copied as they are into the status value, the form in which the
    // percentage is read back.
    memcpy(&_MPR_DEV_FIND(nullptr, device, 0)->status.kindValue8, &used, sizeof used);
    Owner *o;
    // Two flags work together: one takes the figure from the player instead of a volume, the other
    // asks for it to be reported.
    DIR_SERVER_OBJECT *obj = mountOnPlayer(DIR_SERVER_F_PLAYER_SPACE | DIR_SERVER_F_REPORT_SPACE, device, &o);
    ASSERT_NE(obj, nullptr);
    idle();
    ASSERT_FALSE(o->events.empty());
    EXPECT_EQ(o->events.back().message, DIR_SERVER_CB_SPACE);
    EXPECT_FLOAT_EQ(o->events.back().space.percent, used);
    DIR_SERVER_OBJECT_UNMOUNT(obj);
}

TEST_F(DirServer, ProvidersOnePerTypeAndTheStopUnmountsTheirObjects)
{
    // A lambda without captures turns into the plain function pointer that the registration takes.
    // It answers everything with a refusal.
    const DIR_SERVER_PROVIDER_HOOK refuses = [](DIR_SERVER_PROVIDER *, int32_t, DIR_SERVER_OBJECT *, DIR_SERVER_ITEM *,
                                                uintptr_t, void *, void *) { return int32_t(DIR_SERVER_REFUSED); };
    // Fails because SetUp's start has already registered a provider for folders. The dummy type
    // below is free, so there it is the hook's own refusal that counts.
    EXPECT_EQ(DIR_SERVER_REGISTER(DIR_SERVER_KIND_FOLDER, refuses, nullptr), nullptr) << "the folder type is taken";
    EXPECT_EQ(DIR_SERVER_REGISTER(DIR_SERVER_KIND_DUMMY, refuses, nullptr), nullptr) << "refused at registration";
    Owner *a, *b;
    ASSERT_NE(mount(0, &a), nullptr);
    ASSERT_NE(mount(0, &b), nullptr);
    // Neither object is unmounted by the test; each owner must still hear its unmount message,
    // sent by the stop.
    DIR_SERVER_KILL();
    EXPECT_EQ(a->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED, DIR_SERVER_CB_UNMOUNTED}));
    EXPECT_EQ(b->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED, DIR_SERVER_CB_UNMOUNTED}));
    EXPECT_EQ(DIR_SERVER_OBJECT_COUNT(), 0u);
    EXPECT_EQ(DIR_SERVER_INIT(0), 1) << "a new start after a stop";
    Owner *c;
    // Left mounted at the end, so the stop in TearDown unmounts it and calls this owner once more.
    EXPECT_NE(mount(0, &c), nullptr);
}

// A file written in steps: announced once, growing on later checks, added
// once its date holds while it has data; nothing on the first watch.
TEST_F(DirServer, WatchFollowsAFileUntilItSettles)
{
    writeBytes(dir + "/old", 5);
    folderChanged();
    Owner *o;
    ASSERT_NE(mount(DIR_SERVER_F_REPORT_ADDED, &o), nullptr);
    idle();   // the first watch: remembered only
    const std::string clip = dir + "/clip.mov";
    writeBytes(clip, 100);
    setTime(clip, ++clock);
    // The folder's date is set last, since creating the file has just changed it to the real time.
    folderChanged();
    later(DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);   // seen: pending from now
    EXPECT_EQ(o->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED}));
    // A step writes the file or leaves it alone, lets time pass and compares the new messages. A
    // check can report a write from an earlier step: 300 bytes are written in the second step, 1.0
    // before the check is due, and the modified message comes in the third, 1.1 later.
    struct Step {
        size_t size;   // 0: left alone
        double after;
        std::vector<int32_t> want;   // messages since the last step
    } steps[] = {
        {200, DIR_SERVER_LOCAL_PENDING_FIRST_SECONDS + 0.1, {DIR_SERVER_CB_APPEARING}},
        {300, DIR_SERVER_LOCAL_PENDING_SECONDS - 1.0, {}},   // not checked yet
        {0, 1.1, {DIR_SERVER_CB_MODIFIED}},
        {400, DIR_SERVER_LOCAL_PENDING_SECONDS + 0.1, {DIR_SERVER_CB_MODIFIED}},
        {0, DIR_SERVER_LOCAL_PENDING_SECONDS + 0.1, {DIR_SERVER_CB_ADDED}},
        {0, DIR_SERVER_LOCAL_PENDING_SECONDS + 0.1, {}},   // no longer pending
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(++n);
        if (s.size) {
            writeBytes(clip, s.size);
            setTime(clip, ++clock);
        }
        // Messages from here on belong to this step.
        const size_t before = o->events.size();
        later(s.after);
        std::vector<int32_t> got;
        for (size_t i = before; i < o->events.size(); i++) {
            got.push_back(o->events[i].message);
            EXPECT_EQ(o->events[i].file, "clip.mov");
        }
        EXPECT_EQ(got, s.want);
    }
    // The last step sends nothing, so this is still the added message. It carries an item although
    // no listing was ever asked for.
    EXPECT_EQ(o->events.back().item, "clip.mov");
}

// The watch compares the folder's date first; a listed file that went is
// reported and leaves the list.
TEST_F(DirServer, WatchReadsOnlyAChangedFolder)
{
    writeBytes(dir + "/keep", 5);
    writeBytes(dir + "/gone", 5);
    folderChanged();
    // The date the first watch will remember. Putting it back later makes a changed folder look
    // unchanged.
    const time_t quiet = clock;
    Owner *o;
    DIR_SERVER_OBJECT *obj =
        mount(DIR_SERVER_F_LIST_AT_MOUNT | DIR_SERVER_F_REPORT_ADDED | DIR_SERVER_F_REPORT_DELETED, &o);
    ASSERT_NE(obj, nullptr);
    listed(o);
    idle();
    writeBytes(dir + "/sneaky", 5);
    setTime(dir + "/sneaky", ++clock);
    setTime(dir, quiet);   // the folder's date as it was: not read
    later(DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);
    // Time enough for a file that was noticed to be reported too, so the silence shows that the
    // folder was not read.
    later(DIR_SERVER_LOCAL_PENDING_SECONDS + 0.1);
    EXPECT_EQ(o->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED, DIR_SERVER_CB_LIST_DONE}));

    ASSERT_EQ(unlink((dir + "/gone").c_str()), 0);
    // The dates so far: folder 1700000001, sneaky 1700000002, and now the folder 1700000003, which
    // differs from the remembered one.
    folderChanged();
    later(DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);   // read now: one went, one came
    // Only the deletion is new. The file "sneaky" has been seen but is still pending, so it is
    // neither reported nor in the list yet.
    ASSERT_EQ(o->events.size(), 3u);
    EXPECT_EQ(o->events[2].message, DIR_SERVER_CB_DELETED);
    EXPECT_EQ(o->events[2].item, "gone");
    EXPECT_EQ(o->events[2].file, "gone");
    EXPECT_EQ(names(obj), (std::vector<std::string>{"keep"}));
    // Unlike a file that is still being written, this one has kept its date since it was first
    // seen, so no appearing message comes before the added one.
    later(DIR_SERVER_LOCAL_PENDING_FIRST_SECONDS + 0.1);   // its date held: added at once
    ASSERT_EQ(o->events.size(), 4u);
    EXPECT_EQ(o->events[3].message, DIR_SERVER_CB_ADDED);
    EXPECT_EQ(o->events[3].file, "sneaky");
}

// Renames that must fail leave file and item as they were; a good one
// moves both, and the watch does not take the new name for a new file.
TEST_F(DirServer, RenameChecksTheNewName)
{
    writeBytes(dir + "/clip", 5);
    writeBytes(dir + "/taken", 5);
    folderChanged();
    Owner *o;
    DIR_SERVER_OBJECT *obj = mount(DIR_SERVER_F_LIST_AT_MOUNT | DIR_SERVER_F_REPORT_ADDED, &o);
    listed(o);
    idle();
    DIR_SERVER_ITEM *clip = DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR("clip"));
    ASSERT_NE(clip, nullptr);
    const std::string tooLong(DIR_SERVER_NAME_MAX + 1, 'n');
    // The length 3 keeps the zero byte inside "a\0b"; without it the name would end at "a" and be
    // a good one. "taken" is the name of another file in the folder.
    const std::string bad[] = {"", "a/b", ".", "..", std::string("a\0b", 3), tooLong, "taken"};
    for (const std::string &name : bad) {
        SCOPED_TRACE(name);
        // One length byte and up to 255 characters.
        uint8_t p[256];
        STR_SET_TEXT(p, name, 255);
        EXPECT_FALSE(DIR_SERVER_OBJECT_SET_ITEM_PROPERTY(obj, clip, DIR_SERVER_KEY_NAME, p));
        EXPECT_EQ(STR_TEXT(clip->name), "clip");
    }
    // A size can be read but not set; the value passed does not matter.
    EXPECT_FALSE(DIR_SERVER_OBJECT_SET_ITEM_PROPERTY(obj, clip, DIR_SERVER_KEY_SIZE, TEST_PSTR("x")));
    EXPECT_TRUE(DIR_SERVER_OBJECT_SET_ITEM_PROPERTY(obj, clip, DIR_SERVER_KEY_NAME, TEST_PSTR("clip 2")));
    // The item found before the rename is still the same one, only its name has changed.
    EXPECT_EQ(STR_TEXT(clip->name), "clip 2");
    struct stat st;
    EXPECT_EQ(stat((dir + "/clip 2").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/clip").c_str(), &st), 0);
    folderChanged();
    // The first wait lets the watch read the changed folder, the second gives a pending file time
    // to be reported.
    later(DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);
    later(DIR_SERVER_LOCAL_PENDING_SECONDS + 0.1);
    EXPECT_EQ(o->messages(), (std::vector<int32_t>{DIR_SERVER_CB_MOUNTED, DIR_SERVER_CB_LIST_DONE}));
}

// An owner may unmount its object from any report: the listing, the watch
// and the comparison stop there (the sanitizer sees any later touch).
TEST_F(DirServer, AnOwnerMayUnmountFromItsCallback)
{
    for (const char *n : {"a", "b", "c"}) writeBytes(dir + "/" + n, 5);
    folderChanged();
    // Static because the callback must be a plain function pointer, and a lambda that captured a
    // variable could not become one.
    static int32_t sUnmountOn;
    const DIR_SERVER_CALLBACK leaves = [](DIR_SERVER_OBJECT *o, int32_t message, DIR_SERVER_ITEM *item, void *value,
                                          uintptr_t context) {
        // The message is recorded and the answer kept before the unmount, as the object may not be
        // touched after it. The unmount calls this callback again with its own message, which
        // differs from sUnmountOn and so only gets recorded.
        const int32_t answer = ownerCallback(o, message, item, value, context);
        if (message == sUnmountOn) DIR_SERVER_OBJECT_UNMOUNT(o);
        return answer;
    };
    const uint32_t flags = DIR_SERVER_F_LIST_AT_MOUNT | DIR_SERVER_F_REPORT_DELETED;
    // The order matters: the first case leaves the three files in place, and the second removes
    // two of them.
    const struct Case {
        int32_t unmountOn;
        void (*change)(DirServer *);
    } cases[] = {
        {DIR_SERVER_CB_LIST_DONE, [](DirServer *) {}},
        {DIR_SERVER_CB_DELETED, [](DirServer *t) {   // two went: the first report ends the watch
             for (const char *n : {"a", "b"}) ASSERT_EQ(unlink((t->dir + "/" + n).c_str()), 0);
             t->folderChanged();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unmountOn);
        sUnmountOn = c.unmountOn;
        Owner *o = owners.emplace_back(new Owner);
        const std::vector<uint8_t> s = setup(flags, dir);
        ASSERT_NE(DIR_SERVER_OBJECT_MOUNT(s.data(), leaves, reinterpret_cast<uintptr_t>(o)), nullptr);
        listed(o);
        // In the first case the object is already gone here; this pass and the later ones show
        // that nothing still runs for it.
        idle();
        c.change(this);
        later(DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);
        later(DIR_SERVER_LOCAL_WATCH_SECONDS + 0.1);
        EXPECT_EQ(DIR_SERVER_OBJECT_COUNT(), 0u);
        const std::vector<int32_t> heard = o->messages();
        EXPECT_EQ(heard.back(), DIR_SERVER_CB_UNMOUNTED);
        // Two files went in the second case, but only one deletion may be heard, because the owner
        // left at the first.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), c.unmountOn), 1);
    }
}

/* ---- the list comparison ------------------------------------------------------------ */

struct Entry {
    const char *name;
    int32_t day;
    uint64_t size, rsrc;
};

// Builds an item list in the order written. A push puts the item at the front, so the entries are
// taken from the back: for A, B it pushes B, then A, and the list reads A, B. The caller disposes
// of the list.
DIR_SERVER_ITEM *listOf(std::initializer_list<Entry> entries)
{
    DIR_SERVER_ITEM *list = nullptr;
    for (auto e = std::rbegin(entries); e != std::rend(entries); ++e) {
        DIR_SERVER_ITEM *i = DIR_SERVER_ITEM_PUSH(&list);
        STR_C2P(e->name, i->name);
        i->modified.day = e->day;
        i->dataSize = e->size;
        i->rsrcSize = e->rsrc;
    }
    return list;
}

std::vector<std::string> namesOf(const DIR_SERVER_ITEM *list)
{
    std::vector<std::string> v;
    for (; list; list = list->next) v.push_back(STR_TEXT(list->name));
    return v;
}

// Compares an old with a fresh list under different flags. The objects are of the dummy kind, so
// no folder or watch adds messages of its own.
TEST_F(DirServer, CompareSendsWhatTheFlagsAsk)
{
    // Accepts everything, the registration included.
    const DIR_SERVER_PROVIDER_HOOK accepts = [](DIR_SERVER_PROVIDER *, int32_t, DIR_SERVER_OBJECT *,
                                                DIR_SERVER_ITEM *, uintptr_t, void *, void *) { return int32_t(0); };
    ASSERT_NE(DIR_SERVER_REGISTER(DIR_SERVER_KIND_DUMMY, accepts, nullptr), nullptr);
    using Got = std::vector<std::pair<int32_t, std::string>>;
    const auto six = [](const char *name, const char *key) { return std::make_pair(6, std::string(name) + " " + key); };
    // The rows use plain message numbers: 4 added, 5 deleted, 6 modified with its key. The order
    // is part of the check: the old list is walked first, each change at its entry, and added
    // items follow at the end. "Both" differs in two sizes and gives two messages.
    const struct Case {
        uint32_t flags;
        Got want;
    } cases[] = {
        {0, {}},
        {DIR_SERVER_F_REPORT_ADDED, {{4, "New"}}},
        {DIR_SERVER_F_REPORT_DELETED, {{5, "Gone"}}},
        {DIR_SERVER_F_REPORT_MODIFIED, {six("Dated", "mdat"), six("Both", "Size"), six("Both", "RSiz"),
                                        six("Rsrc", "RSiz")}},
        {DIR_SERVER_F_REPORT_ADDED | DIR_SERVER_F_REPORT_DELETED | DIR_SERVER_F_REPORT_MODIFIED,
         {six("Dated", "mdat"), {5, "Gone"}, six("Both", "Size"), six("Both", "RSiz"), six("Rsrc", "RSiz"),
          {4, "New"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<uint8_t> s(DIR_SERVER_OBJECT_SETUP_SIZE);
        DIR_SERVER_OBJECT_SETUP_INIT(s.data(), DIR_SERVER_KIND_DUMMY);
        memcpy(&s[DIR_SERVER_SETUP_FLAGS], &c.flags, sizeof c.flags);
        Owner *o = owners.emplace_back(new Owner);
        DIR_SERVER_OBJECT *obj = DIR_SERVER_OBJECT_MOUNT(s.data(), ownerCallback, reinterpret_cast<uintptr_t>(o));
        ASSERT_NE(obj, nullptr);
        // Drops the mount message, so that only the comparison's own messages remain.
        o->events.clear();
        DIR_SERVER_ITEM *old = listOf({{"Dated", 1, 5, 0}, {"Gone", 1, 5, 0}, {"Same", 1, 5, 0}, {"Both", 1, 5, 0},
                                       {"Rsrc", 1, 5, 0}});
        // Written in lower case where the old list has capitals: entries are matched without
        // regard to case. Against the old list, dated has a later day, both has sizes 6 and 1
        // instead of 5 and 0, and rsrc has 9 instead of 0.
        DIR_SERVER_ITEM *fresh = listOf({{"NEW", 1, 5, 0}, {"dated", 2, 5, 0}, {"same", 1, 5, 0}, {"both", 1, 6, 1},
                                         {"rsrc", 1, 5, 9}});
        // fresh points at its first entry, so this gives NEW the spelling expected in the rows
        // above.
        STR_C2P("New", fresh->name);
        DIR_SERVER_LIST_COMPARE(obj, &old, &fresh);
        Got got;
        for (const Event &e : o->events) {
            // Takes the key apart from the high byte down to get readable text: 0x53697A65 becomes
            // "Size".
            const char key[] = {char(e.key >> 24), char(e.key >> 16), char(e.key >> 8), char(e.key), 0};
            got.emplace_back(e.message, e.message == DIR_SERVER_CB_MODIFIED ? e.item + " " + key : e.item);
        }
        EXPECT_EQ(got, c.want);
        // The lists change whatever the flags are; flags only decide about messages. The old list
        // drops Gone, keeps its own spellings and takes over New at its end.
        EXPECT_EQ(namesOf(old), (std::vector<std::string>{"Dated", "Same", "Both", "Rsrc", "New"}));
        // New has moved to the old list and is gone from this one, so disposing of both lists
        // below frees each item once.
        EXPECT_EQ(namesOf(fresh), (std::vector<std::string>{"dated", "same", "both", "rsrc"}));
        DIR_SERVER_ITEMS_DISPOSE(&old);
        DIR_SERVER_ITEMS_DISPOSE(&fresh);
        EXPECT_EQ(fresh, nullptr);
        DIR_SERVER_OBJECT_UNMOUNT(obj);
    }
}

/* ---- used space ------------------------------------------------------------------------ */

// A tmpfs of 4 MiB holding 1 MiB: a quarter used; the delete through the
// object brings the new figure a second later, not before.
TEST_F(DirServer, SpaceOfAVolumeAndAfterADelete)
{
    const std::string vol = TEST_TEMP_DIR("dirsrv-tmpfs");
    // Written with :: because the fixture's own mount() would hide the system call. Mounting needs
    // rights the test may not have, and then it is skipped.
    if (::mount("tmpfs", vol.c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string at;
        // Runs when the test body is left, also through a failed ASSERT, and so before TearDown.
        // The detaching unmount works even if the volume is still in use then.
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmountAtEnd{vol};
    const uint64_t mib = 1 << 20;
    writeBytes(vol + "/big", mib);
    Owner *o;
    DIR_SERVER_OBJECT *obj = mount(DIR_SERVER_F_LIST_AT_MOUNT | DIR_SERVER_F_REPORT_SPACE, &o, vol);
    ASSERT_NE(obj, nullptr);
    listed(o);
    idle();
    ASSERT_EQ(o->messages().back(), DIR_SERVER_CB_SPACE);
    const DIR_SERVER_SPACE first = o->events.back().space;
    EXPECT_EQ(first.total, 4 * mib);
    EXPECT_GE(first.used, mib);
    EXPECT_LT(first.used, mib + 64 * 1024);
    // The margin of 64 KiB allows for what the file system uses beyond the file. The percentage
    // comes out at about 25, 1 MiB of 4.
    EXPECT_FLOAT_EQ(first.percent, float(double(first.used) / double(first.total) * 100.0));
    float used = 0;
    // The property gives the percentage of the last report, not a number of bytes.
    EXPECT_TRUE(DIR_SERVER_OBJECT_GET_PROPERTY(obj, DIR_SERVER_KEY_USED, &used));
    EXPECT_FLOAT_EQ(used, first.percent);

    // Starts at -1, so the 0 checked below must have been written by the delete.
    int32_t result = -1;
    ASSERT_TRUE(DIR_SERVER_OBJECT_DELETE(obj, DIR_SERVER_OBJECT_FIND_BY_FILENAME(obj, TEST_PSTR("big")), &result));
    EXPECT_EQ(result, 0);
    const size_t before = o->events.size();
    later(0.5);
    EXPECT_EQ(o->events.size(), before) << "not before the second is up";
    // With the 0.5 before, 1.1 seconds have passed since the delete: the second is up, and exactly
    // one new report may come.
    later(0.6);
    ASSERT_EQ(o->events.size(), before + 1);
    EXPECT_EQ(o->events.back().message, DIR_SERVER_CB_SPACE);
    EXPECT_LT(o->events.back().space.used, 64 * 1024u);
}

}  // namespace comdirsrv_test
