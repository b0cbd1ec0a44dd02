// The container services that need no base: the anamorphic test, clip
// kinds and their texts, a material's file address in a folder container,
// the hand-over to the desktop's opener (a recording "xdg-open" first on
// PATH), and the bytes of the requests about a clip's materials (84, 93,
// 94, 99) against an encoder written here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/flav.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "content/clipres.h"
#include "content/comkinds.h"
#include "content/comreq.h"
#include "content/container.h"
#include "content_world.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/strings.h"
#include "support/support.h"

namespace container_test {

using Bytes = std::vector<uint8_t>;

// Byte 0 holds the length and the characters follow it, so no terminator is looked for. The result
// is a copy, which lets a test reuse the buffer for its next call.
std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

struct Containers : ::testing::Test {
    void SetUp() override { TEST_RESET_CORE(); }
    void TearDown() override
    {
        // The fixtures built on this one call this TearDown last, after undoing their own setup.
        // ClipRequests registers a module and does not take it out itself; it leaves that to this
        // reset.
        _KELDACM_IMC_RESET();
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
};

TEST_F(Containers, AnamorphicOnlyForAWideAspectOnANarrowFrame)
{
    struct Case {
        const char *what;
        KELD_COM_PICTURE picture;
        int32_t anamorphic;
    };
    // The picture's fields are width, height, top and bottom crops, left and right crops, then the
    // aspect as two numbers. What counts is the frame left after the crops: 720/576 is 1.25 and
    // narrow, but crops of 48 and 48 leave 720/480, which is 1.5 and too wide. Crops of 100 and
    // 100 leave 520/576, below 1, and crops of 300 and 300 leave a negative height; both give 0.
    // The aspect must lie above 7:4, so 16:9 passes and 7:4 itself does not.
    const Case cases[] = {
        {"720 x 576 at 16:9", {720, 576, 0, 0, 0, 0, 16, 9}, 1},
        {"720 x 576 at 4:3", {720, 576, 0, 0, 0, 0, 4, 3}, 0},
        {"1024 x 576 at 16:9: square pixels", {1024, 576, 0, 0, 0, 0, 16, 9}, 0},
        {"letterbox crops make it wide", {720, 576, 48, 48, 0, 0, 16, 9}, 0},
        {"side crops keep it narrow", {720, 576, 0, 0, 8, 8, 16, 9}, 1},
        {"crops that leave it taller than wide", {720, 576, 0, 0, 100, 100, 16, 9}, 0},
        {"crops over the whole frame", {720, 576, 300, 300, 0, 0, 16, 9}, 0},
        {"no aspect", {720, 576, 0, 0, 0, 0, 16, 0}, 0},
        {"aspect just at 7:4", {720, 576, 0, 0, 0, 0, 7, 4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KELD_COM_UTILS_IS_ANAMORPHIC(&c.picture), c.anamorphic);
    }
    EXPECT_EQ(KELD_COM_UTILS_IS_ANAMORPHIC(nullptr), 0);
}

TEST_F(Containers, ClipKindsOfFileTypesAndKindTexts)
{
    // Case matters in a type code: "PNGf" is kind 6, "pngf" is unknown and gives 0, as does a code
    // of 0. Several types may share a kind, as the two with 6 do.
    const std::pair<uint32_t, uint32_t> kinds[] = {
        {CP_FOURCC("PNGf"), 6}, {CP_FOURCC("WIRE"), 3}, {CP_FOURCC("MooV"), 1}, {CP_FOURCC("mpa "), 2},
        {CP_FOURCC("PRMP"), 4}, {CP_FOURCC(".mtn"), 5}, {CP_FOURCC("wBMP"), 6}, {CP_FOURCC("pngf"), 0},
        {0, 0},
    };
    for (const auto &[type, kind] : kinds) EXPECT_EQ(KELD_COM_CLIPKIND_FROM_FLAVOR(type), kind) << std::hex << type;

    // Reads the expected text straight from the string list, so the test compares list positions
    // and holds no wording that would have to follow a change of the texts.
    const auto item = [](int16_t index) {
        uint8_t t[256];
        GET_IND_STRING(t, KELDCOM_KIND_STR, index);
        return text(t);
    };
    uint8_t t[256];
    KELDCOM_CLIPKIND_TO_TEXT(9, t);
    // Kind 9 is outside the kinds 1 to 6 in the table above, and it gets the text of item 7
    // instead of an empty one.
    EXPECT_EQ(text(t), item(7));
    KELDCOM_CLIPKIND_TO_TEXT(KELD_COM_CLIPKIND_FROM_FLAVOR(CP_FOURCC("PNGf")), t);
    EXPECT_EQ(text(t), item(6));
    KELDCOM_MATEKIND_TO_TEXT(4, t);
    // Material kinds have their texts further on in the same list: kind 4 reads item 10, not item
    // 4.
    EXPECT_EQ(text(t), item(10));
    // Without these two checks the comparisons above would also pass if the list could not be read
    // and each text came back empty.
    EXPECT_FALSE(item(7).empty());
    EXPECT_NE(item(6), item(7));
}

TEST_F(Containers, MaterialFileAddressOnlyInAFolder)
{
    const std::string dir = TEST_TEMP_DIR("contfile");
    mkdir((dir + "/News").c_str(), 0755);
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the first existence test.
    std::ofstream(dir + "/News/a.mov") << "x";
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/News").c_str(), &folder, 1), 0);

    KELDCOM_CONTAINER_INFO info{};
    info.kind = 5;
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, info.url, 2));
    uint8_t name[256];
    STR_C2P("a.mov", name);
    CP_FSSPEC spec{};
    // The 77 here and the 'z' fill below are marks: if they survive a call, the call left its
    // outputs alone.
    spec.parID = 77;
    char address[OBJURL_SIZE];
    memset(address, 'z', sizeof address);
    // Not a folder: 1, nothing touched.
    EXPECT_EQ(KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, name, &spec, address), 1);
    // EXPECT_EQ binds its arguments by reference, which a member of a packed record does not
    // allow, so the value is copied first.
    const int32_t par = spec.parID;   // packed record
    EXPECT_EQ(par, 77);
    EXPECT_EQ(address[0], 'z');

    info.kind = KELDCOM_CONTAINER_KIND_FOLDER;
    // Only the kind differs from the call before, and both return 1. The result alone therefore
    // does not tell a caller whether the spec and the address were filled.
    ASSERT_EQ(KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, name, &spec, address), 1);
    // The file's address is the container's own address with one more field, "[f=" and the name
    // and "]".
    EXPECT_EQ(std::string(address), std::string(info.url) + "[f=a.mov]");
    std::string path;
    ASSERT_EQ(FT_SPEC_TO_PATH(&spec, path), 0);
    EXPECT_EQ(path, dir + "/News/a.mov");

    // A file that is not there: only without the existence test.
    STR_C2P("b.mov", name);
    // The address is optional: null is accepted here and in the next call. The last argument of
    // the longer form, 0, is what lets a name without a file resolve.
    EXPECT_EQ(KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, name, &spec, nullptr), 0);
    EXPECT_EQ(KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, name, &spec, nullptr, 0), 1);
    EXPECT_EQ(text(spec.name), "b.mov");

    // Balanced brackets are part of a name; a name that would close its
    // field and add another is refused.
    STR_C2P("Take [2].mov", name);
    ASSERT_EQ(KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, name, &spec, address, 0), 1);
    EXPECT_EQ(std::string(address), std::string(info.url) + "[f=Take [2].mov]");
    EXPECT_EQ(text(spec.name), "Take [2].mov");
    // Put into the field as it stands, this name would read "[f=a.mov][l=Elsewhere]", two fields
    // where one was meant. The refusal must come before the address is written, which the fresh
    // 'z' fill shows.
    STR_C2P("a.mov][l=Elsewhere", name);
    memset(address, 'z', sizeof address);
    EXPECT_EQ(KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, name, &spec, address, 0), 0);
    EXPECT_EQ(address[0], 'z');
}

// The opener records each argument it gets on a line of "opened".
struct Editor : Containers {
    std::string dir, oldPath;
    void SetUp() override
    {
        Containers::SetUp();
        dir = TEST_TEMP_DIR("editor");
        mkdir((dir + "/bin").c_str(), 0755);
        const std::string opener = dir + "/bin/xdg-open";
        // The quoted "$@" keeps each argument whole, so a path that was split on the way would
        // show as several lines. The output is appended, so a second call would show as well.
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" << dir
                              << "/opened\"\nexit 0\n";
        chmod(opener.c_str(), 0755);
        const char *p = getenv("PATH");
        oldPath = p ? p : "/usr/bin:/bin";
        // The script's folder goes in front of the old PATH, so a search for xdg-open meets it
        // before one installed on the machine.
        setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        Containers::TearDown();
    }
    std::string opened() const
    {
        // A test in which the opener never ran has no such file, and the comparison with "" then
        // relies on a missing file being read as empty.
        const Bytes b = TEST_READ_FILE(dir + "/opened");
        return std::string(b.begin(), b.end());
    }
    CP_FSSPEC file(const std::string &folder, const std::string &name)
    {
        // Makes up to two levels, for "Media/News" first Media and then Media/News. The results of
        // mkdir are ignored because the folders may be there from an earlier call. A name without
        // a slash just asks for the same folder twice.
        mkdir((dir + "/" + folder.substr(0, folder.find('/'))).c_str(), 0755);
        mkdir((dir + "/" + folder).c_str(), 0755);
        const std::string path = dir + "/" + folder + "/" + name;
        std::ofstream(path) << "x";
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 0), 0);
        return spec;
    }
};

TEST_F(Editor, PathArrivesAsOneArgumentWithoutAShell)
{
    const CP_FSSPEC movie = file("Media/News", "a.mov");
    EXPECT_EQ(KELDCOM_TRANSFER_FILE_TO_EDITOR(0, &movie), 1);
    // The record is read at once, without waiting, so the transfer must not return before the
    // opener has written its line.
    EXPECT_EQ(opened(), dir + "/Media/News/a.mov\n");

    // The script appends, so the first path has to go before the second can be compared alone.
    unlink((dir + "/opened").c_str());
    // A shell would act on the quote, the $( ) and the semicolon in this name and leave files
    // behind. The checks below look for them beside the movie and in the working directory.
    const std::string odd = "q\"uote $(touch made) ; touch made2.mov";
    const CP_FSSPEC strange = file("Media/News", odd);
    EXPECT_EQ(KELDCOM_TRANSFER_FILE_TO_EDITOR(0, &strange), 1);
    EXPECT_EQ(opened(), dir + "/Media/News/" + odd + "\n");
    struct stat st;
    EXPECT_NE(stat((dir + "/Media/News/made").c_str(), &st), 0);
    EXPECT_NE(stat("made", &st), 0);
    EXPECT_NE(stat("made2.mov", &st), 0);
}

TEST_F(Editor, MissingFileOrFolderIsRefusedAndReported)
{
    // The file is made first and then deleted, which gives a well-formed spec whose file is gone.
    const CP_FSSPEC gone = file("Media/News", "gone.mov");
    unlink((dir + "/Media/News/gone.mov").c_str());
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/Media").c_str(), &folder, 1), 0);
    const CP_FSSPEC *cases[] = {&gone, &folder, nullptr};
    for (const CP_FSSPEC *s : cases) {
        // Counted anew for each case, so each refusal has to file a message of its own.
        const uint32_t before = CP_CORE_MESSAGE_PENDING();
        EXPECT_EQ(KELDCOM_TRANSFER_FILE_TO_EDITOR(0, s), 0);
        EXPECT_GT(CP_CORE_MESSAGE_PENDING(), before);
    }
    EXPECT_EQ(opened(), "");
}

/* ---- the requests' bytes ---- */

struct Sent {
    uint32_t code;
    Bytes data;
};
// Global because the module that fills it is a plain function without a fixture; SetUp empties it
// for each test.
std::vector<Sent> sSent;

int32_t recordingModule(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    // The bytes are copied before the message is released, since the data may go with it. A
    // request without data is kept as an empty block.
    sSent.push_back({code, p ? Bytes(p, p + size) : Bytes()});
    KELDACM_IMC_RELEASE(static_cast<KELDACM_IMC_MSG *>(m));
    return 1;
}

// Writes each word high byte first whatever the machine's own order: 0x81020304 becomes 81 02 03
// 04.
Bytes be(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words) b.insert(b.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    return b;
}

struct ClipRequests : Containers {
    void SetUp() override
    {
        Containers::SetUp();
        sSent.clear();
        // Jobs are kept outside the fixture, so they are cleared before and after each test;
        // otherwise a job left open would count in the next one.
        _KELDCOM_CLIP_FETCH_RELATED_RESET();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, recordingModule, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        _KELDCOM_CLIP_FETCH_RELATED_RESET();
        Containers::TearDown();
    }
};

TEST_F(ClipRequests, BytesOfRelatedCopyAndCreator)
{
    // Ids with the top bit set show that they pass through as unsigned words.
    const uint32_t components[] = {0x80000001, 7};
    const uint32_t job = KELDCOM_CLIP_FETCH_RELATED(0x81020304, components, 2, [](auto...) {}, 0);
    ASSERT_NE(job, 0u);
    EXPECT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(0x90000001, 0xA0000002, 1, 0xB0000003), 1);
    EXPECT_EQ(KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(0, 5, 0, 0), 1);
    // 70 characters are more than the 63 that the request's name field holds, so the name has to
    // be shortened.
    uint8_t name[256] = {70};
    memset(name + 1, 'n', 70);
    EXPECT_EQ(KELDCOM_CLIP_SET_CREATOR(0x80000009, name), 1);

    ASSERT_EQ(sSent.size(), 4u);
    EXPECT_EQ(sSent[0].code, 84u);
    // The job's number travels as the second word, which lets the answer be matched to it. The
    // component count, 2, stands before the ids.
    EXPECT_EQ(sSent[0].data, be({0x81020304, job, 0, 2, 0x80000001, 7}));
    EXPECT_EQ(sSent[1].code, 94u);
    EXPECT_EQ(sSent[1].data, be({0x90000001, 0, 0xA0000002, 0xB0000003}));
    EXPECT_EQ(sSent[2].code, 93u);
    EXPECT_EQ(sSent[2].data, be({0, 0, 5, 0}));
    EXPECT_EQ(sSent[3].code, 99u);
    // The record is 576 bytes: 8 of head, zeros up to 508, then a length byte and 63 characters.
    // The long name is cut to 60 characters and three dots, 60 + 3 = 63, filling 509 to 571; the
    // last four bytes stay zero.
    Bytes creator(576, 0);
    const Bytes head = be({CP_FOURCC("clip"), 0x80000009});
    std::copy(head.begin(), head.end(), creator.begin());
    creator[508] = 63;
    memset(creator.data() + 509, 'n', 60);
    memset(creator.data() + 569, '.', 3);
    EXPECT_EQ(sSent[3].data, creator);
}

TEST_F(ClipRequests, RefusedArgumentsSendNothing)
{
    const uint8_t empty[1] = {0}, named[3] = {2, 'e', 'd'};
    EXPECT_EQ(KELDCOM_CLIP_SET_CREATOR(0, named), 0);
    EXPECT_EQ(KELDCOM_CLIP_SET_CREATOR(0xFFFFFFFF, named), 0);
    EXPECT_EQ(KELDCOM_CLIP_SET_CREATOR(4, empty), 0);
    // Each of these calls has one bad argument: clip 0, no hook, or a count of 2 without a list. A
    // null list with a count of 0 is valid and is used in the test below.
    EXPECT_EQ(KELDCOM_CLIP_FETCH_RELATED(0, nullptr, 0, [](auto...) {}, 0), 0u);
    EXPECT_EQ(KELDCOM_CLIP_FETCH_RELATED(4, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(KELDCOM_CLIP_FETCH_RELATED(4, nullptr, 2, [](auto...) {}, 0), 0u);
    EXPECT_TRUE(sSent.empty());
}

// Answers 85 to the requester: the hook hears once, the ids it gets are no
// more than the answer holds, and an aborted job hears nothing.
struct Heard {
    uint32_t job, found, clip, count;
    std::vector<uint32_t> ids;
};
std::vector<Heard> sHeard;
void relatedHook(uint32_t job, uint32_t found, uint32_t clip, uint32_t *ids, uint32_t count, uintptr_t)
{
    // The hook owns the ids it is given, so it copies them into the record first and then disposes
    // of the block.
    sHeard.push_back({job, found, clip, count, ids ? std::vector<uint32_t>(ids, ids + count) : std::vector<uint32_t>{}});
    MEM_DISPOSE_PTR(&ids);
}

TEST_F(ClipRequests, AnswersReachTheirJobOnce)
{
    sHeard.clear();
    const uint32_t a = KELDCOM_CLIP_FETCH_RELATED(10, nullptr, 0, relatedHook, 0);
    const uint32_t b = KELDCOM_CLIP_FETCH_RELATED(11, nullptr, 0, relatedHook, 0);
    const uint32_t c = KELDCOM_CLIP_FETCH_RELATED(12, nullptr, 0, relatedHook, 0);
    ASSERT_TRUE(a && b && c);
    KELDCOM_CLIP_FETCH_RELATED_ABORT(c);
    // The words are clip, job, found, count, then the ids. Found is the first byte of its word:
    // 0x01000000 reads as 1, while the plain 1 in the next answer reads as 0. The 24 bytes leave
    // room for (24 - 16) / 4 = 2 ids, whatever the count says.
    Bytes overCounted = be({10, a, 0x01000000, 5, 21, 22});   // says 5, holds 2
    Bytes none = be({11, b, 1, 0});
    _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK(85, overCounted.data(), uint32_t(overCounted.size()), a, 0, 1);
    // The first answer closed job a, so the same answer again finds no job and the hook stays
    // silent.
    _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK(85, overCounted.data(), uint32_t(overCounted.size()), a, 0, 1);
    _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK(85, none.data(), uint32_t(none.size()), b, 0, 1);
    _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK(85, none.data(), uint32_t(none.size()), c, 0, 1);
    ASSERT_EQ(sHeard.size(), 2u);
    EXPECT_EQ(sHeard[0].job, a);
    EXPECT_EQ(sHeard[0].found, 1u);
    EXPECT_EQ(sHeard[0].clip, 10u);
    EXPECT_EQ(sHeard[0].ids, (std::vector<uint32_t>{21, 22}));
    EXPECT_EQ(sHeard[1].found, 0u);
    EXPECT_EQ(sHeard[1].count, 0u);
    // Two jobs were answered and one aborted, and none of them may stay in the list.
    EXPECT_EQ(_KELDCOM_CLIP_FETCH_RELATED_JOBS(), 0u);
}

// A flavour's row read from the resource base: the built-in rows it was
// filled from, and nothing for a code it does not hold.
struct Flavours : ContentWorld {};

TEST_F(Flavours, ReadFromTheResourceBase)
{
    ASSERT_TRUE(KELD_FLAV_ADD_TABLES(resource, KELDREM_BASE_ID));
    ASSERT_TRUE(KELD_FLAV_FILL_TABLES(KELDREM_BASE_ID));
    pump();
    // The path starts with length 9 so that the 0 expected below proves it was written. The other
    // outputs start empty.
    uint8_t name[256] = {}, path[256] = {9}, builtIn[256] = {};
    uint32_t code = 0, flags = 0, builtInFlags = 0;
    ASSERT_EQ(KELDCOM_RESOLVE_FLAVORTYPE(nullptr, CP_FOURCC("MooV"), name, path, &code, &flags), 1);
    ASSERT_EQ(KELD_FLAV_2_TEXT(CP_FOURCC("MooV"), builtIn, &builtInFlags), 1);
    EXPECT_EQ(text(name), text(builtIn));
    EXPECT_EQ(code, CP_FOURCC("MooV"));
    EXPECT_EQ(flags, builtInFlags);
    EXPECT_EQ(path[0], 0);
    // The outputs are optional: null is accepted for the path, the code and the flags.
    EXPECT_EQ(KELDCOM_RESOLVE_FLAVORTYPE(nullptr, CP_FOURCC("zzzz"), name, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(KELDCOM_RESOLVE_FLAVORTYPE(nullptr, 0, name, nullptr, nullptr, nullptr), 0);
}

}  // namespace container_test
