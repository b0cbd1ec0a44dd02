// The packager's encode requests against a content base of this process
// and a render manager that the test answers, its transfers with their
// queue, names and times, and its FTP uploads to pyftpdlib started on a
// loopback port chosen at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bameng.h"
#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "batch/bampkxfr.h"
#include "comm/ftp.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "content/dirsetup.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/record.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "render/prmapi.h"
#include "support/dblayout.h"
#include "support/support.h"

#include "bam_fixture.h"

namespace bampkxfr_test {

namespace fs = std::filesystem;
// kWeb is the row id of the format "Web" in PXYT and the STYP value of materials 11 and 12. kBox
// is the row id of the container in MCON that the materials point to through their own MCON field.
// kClient is the client that dest() fills in unless a test passes another.
constexpr uint32_t kWeb = 0x51, kBox = 0x61, kClient = 7;

struct Heard {
    uint32_t id;
    std::string text;
};
// These vectors are globals because the callbacks that fill them are plain functions without
// access to the fixture. They outlive a test, so SetUp empties them.
std::vector<Heard> sHeard;
// Takes only system message requests of exactly the structure's size and returns 0 for anything
// else. The bytes are copied into a local structure first, so the byte order conversion changes
// the copy and not the sender's data.
int32_t catchMessages(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    // Both Pascal strings are joined with one space, so a search in h.text covers the message and
    // its detail together.
    sHeard.push_back({m.messageId, STR_TEXT(m.text) + " " + STR_TEXT(m.detail)});
    return 1;
}

// The render manager of this test: its requests kept to be answered.
struct Ask {
    uint32_t code;
    std::vector<uint8_t> data;
    // Kept so that a test can reply long after renderManager has returned. A test that has sent
    // the last reply empties sAsks, which leaves TearDown only messages that still wait for an
    // answer.
    KELDACM_IMC_MSG *message;
};
std::vector<Ask> sAsks;
// Records a request and answers nothing itself; the reply comes later from the test through the
// stored message. The payload is copied so that it can be examined after this call.
int32_t renderManager(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    sAsks.push_back({code, std::vector<uint8_t>(b, b + size), static_cast<KELDACM_IMC_MSG *>(message)});
    return 1;
}

// What the askers heard.
struct Call {
    uint32_t entry;
    std::string what;   // "done <material> <file name>", "failed", "percent N", "text T"
};
std::vector<Call> sCalls;
// The kind decides how data is read: a percentage is a 32-bit number in native order, anything
// else is a Pascal string.
void proxyProgress(uint32_t entry, const void *data, uint32_t kind, uintptr_t)
{
    if (kind == KELD_BAM_PACK_PROGRESS_PERCENT)
        sCalls.push_back({entry, "percent " + std::to_string(*static_cast<const uint32_t *>(data))});
    else sCalls.push_back({entry, "text " + STR_TEXT(static_cast<const uint8_t *>(data))});
}
// The result is read only on success; a failure is noted without touching r.
void proxyDone(uint32_t entry, const KELD_BAM_PACK_PROXY_RESULT *r, int32_t success, uintptr_t)
{
    sCalls.push_back({entry, success ? "done " + std::to_string(r->materialId) + " " + STR_TEXT(r->file.name)
                                     : "failed"});
}

struct Ended {
    uint32_t request;
    int32_t success;
    std::string dest, error;
};
std::vector<Ended> sEnded;
std::vector<std::string> sSteps;   // "<request> <index> <kind> <value>"
// Flattens a step to four numbers in the order request, file index, kind, value. Percentage 50 of
// file 0 in request 9 becomes "9 0 0 50". Tests compare or parse these strings, so the order must
// not change.
void transferProgress(uint32_t id, uint32_t value, uint32_t index, uint32_t kind, uintptr_t)
{
    sSteps.push_back(std::to_string(id) + " " + std::to_string(index) + " " + std::to_string(kind) + " " +
                     std::to_string(value));
}
void transferDone(uint32_t id, const KELD_BAM_PACK_TRANSFER_RESULT *r, int32_t success, uintptr_t)
{
    sEnded.push_back({id, success, STR_TEXT(r->destName), STR_TEXT(r->error)});
}

// Expected error texts are fetched from the same string list that the transfers use, so the tests
// check which message is chosen and do not depend on its wording.
std::string item(int16_t i)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_BAM_PACK_XFER_STR_LIST, i);
    return STR_TEXT(t);
}

// A file that cannot be opened reads as an empty string, so comparing two absent files would
// succeed. The callers compare against files they have written with contents.
std::string readFile(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The term i / 251 keeps the bytes from repeating every 256. Byte 0 is 0, but byte 4096 is (28672
// + 16) & 0xFF = 16, so two blocks of 4096 bytes differ, and a block sent twice or out of order
// shows in the comparison.
std::string pattern(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

struct PackXfer : ::testing::Test {
    void SetUp() override
    {
        dir = bam_test::processUp("pkxfr");
        bam_test::processSettings(dir);
        // Points the credentials at a file in the test's own directory, so passwords stored by a
        // test stay with it. TearDown sets this back to null.
        CP_FS_OBJ_CRED_SET_FILE((dir + "/credentials").c_str());
        sHeard.clear();
        sAsks.clear();
        sCalls.clear();
        sEnded.clear();
        sSteps.clear();
        sTickStep = 0;
        sTicks = ticks;
        // Ticks and wall clock stand still from here on. Time passes for the code under test only
        // when a test moves it, which keeps time-driven reports from depending on the speed of the
        // machine.
        PLAT_TICKS_FIX(1, ticks);
        PLAT_WALLCLOCK_FIX(1, 1800000000, 0, 0);
        _CP_CORE_CREATE();
        ASSERT_TRUE(CLS_INIT());
        // The two handlers stand in for the receivers of system messages and of render requests.
        // No file transfer manager is registered, and a case of the queue test counts on that.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchMessages, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, renderManager, 0, 0, 0, 0, 0);
        // The preferences are a global that tests modify, such as the block size and the FTP log
        // level, so they start from the defaults again here.
        gKELD_BAM_PACK_PREFS = KELD_BAM_PACK_PREFS_DEFAULT;
    }
    // Takes things down from the users to what they use: open requests first, then transfers and
    // their connections, the engine, the packager, and last the content bases and the class layer
    // beneath them.
    void TearDown() override
    {
        for (Ask &a : sAsks) KELDACM_IMC_RELEASE(a.message);
        sAsks.clear();
        _KELD_BAM_PACK_TRANSFER_RESET();
        // Closing a connection takes some idle rounds, so this waits until no handle is in use.
        // The limit of 200 rounds keeps a connection that never closes from hanging the test run.
        for (int i = 0; i < 200 && ftpAlive(); i++) idle();
        KELDBAM_KILL();
        _KELD_BAM_PACK_RESET();
        // The loop variable is a reference because NTM_BASE_KILL takes the address of the pointer;
        // a copy would leave the pointer in the vector as it was.
        for (NTM_BASE *&b : bases) NTM_BASE_KILL(&b);
        _CLS_KILL(0);
        CP_FS_OBJ_CRED_SET_FILE(nullptr);
        bam_test::processDown();
    }
    // Probes handles 1 to 63 one by one and reports whether one of them still belongs to a
    // connection.
    static bool ftpAlive()
    {
        for (uint32_t h = 1; h < 64; h++)
            if (FTP_CXN_FROM_HANDLE(h)) return true;
        return false;
    }
    static inline uint32_t sTickStep = 0;   // ticks the clock moves at each idle
    static inline uint32_t sTicks = 1000;
    // One turn of the main loop: move the clock if a step is set, run the foreground hooks, run
    // the asynchronous tasks, then wait briefly. With a step of 0 the ticks stay where the last
    // step left them.
    static void idle()
    {
        if (sTickStep) PLAT_TICKS_FIX(1, sTicks += sTickStep);
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _CP_ASYNC_TASKS();
        _CLS_WAIT(1);
    }
    // Idles until done, bounded in real time.
    static bool pump(const std::function<bool()> &done, double seconds = 30)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            idle();
        }
        return true;
    }
    void passSeconds(uint32_t s)
    {
        ticks += 60 * s;
        PLAT_TICKS_FIX(1, ticks);
    }
    // Creates the folder below the test's directory, adds all tables and only then mounts the
    // base. The pointer is kept in bases so that TearDown can kill it after the engine has gone.
    NTM_BASE *base(const char *folder, const char *id,
                   const std::vector<std::pair<const char *, std::vector<TEST_DB_NEW_FIELD>>> &tables)
    {
        CP_FSSPEC top{}, f{};
        EXPECT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &top, 1), 0);
        EXPECT_TRUE(FT_GET_DIR_ID(&top, TEST_PSTR(folder), &f, 1));
        NTM_BASE *b = NTM_BASE_NEW(&f, TEST_PSTR(folder), TEST_DB_FOURCC(id));
        for (const auto &[t, fields] : tables) TEST_DB_TABLE(b, t, fields);
        EXPECT_TRUE(NTM_BASE_MOUNT_EXT(b, 0, 0));
        bases.push_back(b);
        return b;
    }
    // The batch engine with the proxy formats, and a content base whose
    // clip 1 links materials 11 (the format, state 1), 12 (the format,
    // state 2, in the folder container) and 13 (another format); clip 2
    // links only 11.
    void engineUp()
    {
        const TEST_DB_NEW_FIELD name{"NAME", NTM_TYPE_STR63, 0};
        NTM_BASE *content = base(
            "COM", "KLDC",
            {{"CLIP", {name}},
             {"MCON", {name, {"KIND", NTM_TYPE_USHORT, 0}, {"DATA", NTM_TYPE_BLOB, DIR_SERVER_OBJECT_SETUP_SIZE}}},
             {"COME", {{"CLIP", NTM_TYPE_ULONG, 0}, {"MEDI", NTM_TYPE_ULONG, 0}}},
             {"MEDI",
              {{"STYP", NTM_TYPE_ULONG, 0}, {"MSTA", NTM_TYPE_ULONG, 0}, {"MCON", NTM_TYPE_ULONG, 0},
               {"FNAM", NTM_TYPE_STR63, 0}}}});
        NTM_BASE *resources = base("RES", "KLDR", {{"FLAV", {name}}, {"COMP", {name}}});
        NTM_BASE *render = base("PRX", "KLDP", {{"PXYT", {name}}});
        using bam_test::bytes;
        bam_test::insertRow(CP_FOURCC("KLDP"), TEST_DB_FOURCC("PXYT"), kWeb, {{KELDBAM_F_NAME, bam_test::name("Web")}});
        media = dir + "/media";
        fs::create_directories(media);
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(media.c_str(), &folder, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2));
        // The setup blob is zeroed and the folder's address is written at its place inside, so the
        // address is zero-terminated. This is how the container resolves FNAM values such as
        // "web.mov" to files in the media folder.
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
        const uint16_t kind = 3;
        bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("MCON"), kBox,
                            {{CP_FOURCC("NAME"), bam_test::name("Box")}, {CP_FOURCC("KIND"), bytes(kind)},
                             {CP_FOURCC("DATA"), setup}});
        bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), 1, {{CP_FOURCC("NAME"), bam_test::name("One")}});
        bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), 2, {{CP_FOURCC("NAME"), bam_test::name("Two")}});
        const struct { uint32_t id, format, state; const char *file; } materials[] = {
            {11, kWeb, 1, "early.mov"}, {12, kWeb, 2, "web.mov"}, {13, 0x99, 2, "other.mov"}};
        for (const auto &m : materials)
            bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("MEDI"), m.id,
                                {{CP_FOURCC("STYP"), bytes(m.format)}, {CP_FOURCC("MSTA"), bytes(m.state)},
                                 {CP_FOURCC("MCON"), bytes(kBox)}, {CP_FOURCC("FNAM"), bam_test::name(m.file)}});
        // Clip 1 links its finished material of the format last, after an unfinished one and one
        // of another format, so a lookup that took the first link would give 11 instead of 12.
        // Clip 2 has nothing finished to offer.
        const struct { uint32_t id, clip, material; } links[] = {{21, 1, 11}, {22, 1, 13}, {23, 1, 12}, {24, 2, 11}};
        for (const auto &l : links)
            bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("COME"), l.id,
                                {{CP_FOURCC("CLIP"), bytes(l.clip)}, {CP_FOURCC("MEDI"), bytes(l.material)}});
        CP_FSSPEC modules{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDBAM_INIT(&modules);
        ASSERT_NE(gKELDBAM_ENG, nullptr);
        // The rows were inserted before the engine started; these rounds and the drain let pending
        // work on the bases finish before the proxy lookups are set up.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        for (NTM_BASE *b : {content, resources, render}) TEST_DB_DRAIN(b);
        ASSERT_TRUE(KELD_BAM_PACK_PROXY_INIT());
        // Messages from the start of the engine are dropped, so the tests see just what their own
        // requests cause.
        sHeard.clear();
    }
    std::string write(const std::string &name, const std::string &bytes)
    {
        const std::string path = dir + "/" + name;
        TEST_WRITE_FILE(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return path;
    }
    // Also used for files that do not exist yet, such as the archive of the zip test, so the
    // conversion has to succeed for a missing last component.
    static CP_FSSPEC specOf(const std::string &path)
    {
        CP_FSSPEC s{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &s, 0), 0) << path;
        return s;
    }
    // A destination of that kind and address with these files.
    static KELD_BAM_PACK_DEST dest(uint32_t kind, const std::string &url, const std::vector<std::string> &files,
                                   uint32_t client = kClient)
    {
        KELD_BAM_PACK_DEST d{};
        STR_C2P("Target", d.targetName);
        d.clientId = client;
        strncpy(d.url, url.c_str(), OBJURL_MAX);
        d.kind = kind;
        STR_C2P("result", d.variable);
        for (const std::string &f : files) {
            KELD_BAM_PACK_FILE_ENTRY e{};
            e.file = specOf(f);
            e.kind = KELD_BAM_PACK_FILE_CONTENT;
            d.files.push_back(e);
        }
        return d;
    }
    // Starts a transfer with the recording callbacks and returns its request number, under which
    // sSteps and sEnded file what follows.
    uint32_t add(const KELD_BAM_PACK_DEST &d, uint32_t run = 0)
    {
        return KELD_BAM_PACK_TRANSFER_ADD(run, &d, transferProgress, transferDone, 0);
    }
    // Returns the first end recorded for the request, or null while it has none. The pointer goes
    // into sEnded and may dangle once another transfer ends, so use it before pumping again.
    static const Ended *endOf(uint32_t request)
    {
        for (const Ended &e : sEnded)
            if (e.request == request) return &e;
        return nullptr;
    }
    bool ended(uint32_t request) { return pump([&] { return endOf(request) != nullptr; }); }
    // Joins the filed messages with those caught in this process, giving one text in which to look
    // for a leaked password.
    std::string everything() const
    {
        std::string s = TEST_FILED_MESSAGES();
        for (const Heard &h : sHeard) s += h.text + "\n";
        return s;
    }

    std::string dir, media;
    std::vector<NTM_BASE *> bases;
    // Sixty ticks make a second. The count starts at 1000 for each test, and SetUp copies it to
    // sTicks for the static idle().
    uint32_t ticks = 1000;
};

using bam_test::FtpServer;

}  // namespace bampkxfr_test

using namespace bampkxfr_test;

// Two askers of one clip and format share one lookup: the finished
// material of the format (state 2) is used, each asker hears once, and
// the render manager is not asked.
TEST_F(PackXfer, AskersOfOneClipShareTheFinishedProxy)
{
    engineUp();
    ASSERT_FALSE(HasFatalFailure());
    // A request without a progress callback is refused with 0 and leaves no entry behind, as the
    // count of one shared lookup further down shows.
    EXPECT_EQ(KELD_BAM_PACK_PROXY_ADD(1, kWeb, 0, nullptr, proxyDone, 0), 0u);
    const uint32_t a = KELD_BAM_PACK_PROXY_ADD(1, kWeb, 0, proxyProgress, proxyDone, 0);
    const uint32_t b = KELD_BAM_PACK_PROXY_ADD(1, kWeb, 0, proxyProgress, proxyDone, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(gKELD_BAM_PACK_PROXIES.size(), 1u);
    // Progress calls would be counted here too, so exactly two calls, both "done", also mean that
    // a finished proxy reports no progress.
    ASSERT_TRUE(pump([] { return sCalls.size() == 2; }));
    EXPECT_EQ(sCalls[0].entry, a);
    EXPECT_EQ(sCalls[1].entry, b);
    for (const Call &c : sCalls) EXPECT_EQ(c.what, "done 12 web.mov");
    EXPECT_TRUE(sAsks.empty());
    EXPECT_TRUE(gKELD_BAM_PACK_PROXIES.empty());
}

// A clip whose material of the format is not finished asks the render
// manager; one asker aborts and the other follows the progress and the
// outcome. Reply 7 without a proxy looks again and fails; 8 fails.
TEST_F(PackXfer, UnfinishedMaterialAsksTheRenderManager)
{
    engineUp();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char *what;
        uint32_t code;
        uint32_t material;
        const char *want;
    } cases[] = {
        {"made", KELDPRM_MSG_PROXY_MADE, 40, "done 40 new.mov"},
        {"made nothing", KELDPRM_MSG_PROXY_MADE, 0, "failed"},
        {"not made", KELDPRM_MSG_PROXY_NOT_MADE, 0, "failed"},
    };
    write("media/new.mov", "proxy");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sCalls.clear();
        sAsks.clear();
        // Both askers are added before any idle, so they join one lookup and a single request
        // reaches the render manager.
        const uint32_t gone = KELD_BAM_PACK_PROXY_ADD(2, kWeb, bampkxfr_test::kBox, proxyProgress, proxyDone, 0);
        const uint32_t kept = KELD_BAM_PACK_PROXY_ADD(2, kWeb, bampkxfr_test::kBox, proxyProgress, proxyDone, 0);
        ASSERT_TRUE(pump([] { return !sAsks.empty(); }));
        ASSERT_EQ(sAsks.size(), 1u);
        EXPECT_EQ(sAsks[0].code, KELDPRM_MSG_PROXY_NOW);
        ASSERT_EQ(sAsks[0].data.size(), KELDPRM_CREATE_SIZE(1));
        // The clip numbers follow the header of the request. Here there is one, clip 2, and it is
        // read as big-endian like the other fields of the request.
        EXPECT_EQ(CORE_GET_BE32(sAsks[0].data.data() + KELDPRM_CREATE_HEADER), 2u);
        EXPECT_EQ(CORE_GET_BE32(sAsks[0].data.data() + offsetof(KELDPRM_CREATE_REQUEST, container)), bampkxfr_test::kBox);
        EXPECT_EQ(CORE_GET_BE32(sAsks[0].data.data() + offsetof(KELDPRM_CREATE_REQUEST, format)), kWeb);
        // The shared entry must survive, because the second asker still waits on it. From here on
        // no call may carry the number of the asker that left.
        KELD_BAM_PACK_PROXY_ABORT(gone);
        ASSERT_EQ(gKELD_BAM_PACK_PROXIES.size(), 1u);
        KELDACM_IMC_MSG *m = sAsks[0].message;
        // The reply starts with two counts and has a Pascal string at byte 8. With zero counts and
        // the text "Queued" the asker hears the text alone.
        uint8_t progress[KELD_PRM_PROGRESS_SIZE] = {};
        STR_C2P("Queued", progress + 8);
        KELDACM_IMC_REPLY_EXT(m, KELDPRM_MSG_PROGRESS, progress, sizeof progress, 0, 0);
        // Replies in this process come in its own order.
        const uint32_t counts[2] = {3, 4};
        memcpy(progress, counts, sizeof counts);
        // A length byte of 0 empties the text, so now the counts are reported: 3 of 4 gives 75
        // percent.
        progress[8] = 0;
        KELDACM_IMC_REPLY_EXT(m, KELDPRM_MSG_PROGRESS, progress, sizeof progress, 0, 0);
        uint8_t info[KELD_PRM_PROXY_INFO_SIZE] = {};
        // The answer holds the clip, the material and the format as three words in native order,
        // followed at byte 12 by the address of the file. Material 0 means no proxy, and then no
        // address is filled in.
        const uint32_t words[3] = {2, c.material, kWeb};
        memcpy(info, words, sizeof words);
        if (c.material) {
            char url[OBJURL_SIZE] = {};
            CP_FSSPEC s = specOf(media + "/new.mov");
            ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&s, url, 0));
            memcpy(info + 12, url, strlen(url) + 1);
        }
        // The last argument is 1 here and 0 for the progress replies: this one ends the exchange.
        // The message must not be used after it, which is why sAsks is emptied at the end of the
        // round.
        KELDACM_IMC_REPLY_EXT(m, c.code, info, sizeof info, 0, 1);
        // Waits for an outcome, that is, a last call that is neither a text nor a percentage.
        ASSERT_TRUE(pump([] { return !sCalls.empty() && sCalls.back().what.rfind("text", 0) != 0 &&
                                     sCalls.back().what.rfind("percent", 0) != 0; }));
        std::vector<std::string> heard;
        for (const Call &call : sCalls) {
            EXPECT_EQ(call.entry, kept);
            heard.push_back(call.what);
        }
        EXPECT_EQ(heard, (std::vector<std::string>{"text Queued", "percent 75", c.want}));
        EXPECT_TRUE(gKELD_BAM_PACK_PROXIES.empty());
        sAsks.clear();
    }
}

// Destination names: the client's three, a variable, FTP with its port
// shown unless 21 (never the password), volumes with their paths.
TEST_F(PackXfer, DestinationNamesAndElapsedTimes)
{
    CP_FS_OBJ_CRED_SET_FILE((dir + "/credentials").c_str());
    // Client 42 shows as 0x0000002a. Port 21 is left out and 2121 is shown, while 70000 does not
    // fit a 16-bit port number and is left out as well.
    const struct {
        uint32_t kind;
        const char *url;
        const char *want;
    } names[] = {
        {KELD_BAM_PACK_XFER_CLIPBOARD, "", "client ID 0x0000002a - clipboard"},
        {KELD_BAM_PACK_XFER_PRINT, "", "client ID 0x0000002a - print"},
        {KELD_BAM_PACK_XFER_OPEN, "", "client ID 0x0000002a - open"},
        {KELD_BAM_PACK_XFER_VARIABLE, "", "result"},
        {0, "[m=ftp][h=files.example][t=21][u=keld][w=secret][p=in/box]", "files.example/in/box"},
        {0, "[m=FTP][h=files.example][t=2121][u=keld][w=secret]", "files.example:2121"},
        {0, "[m=ftp][h=files.example][t=70000][u=keld]", "files.example"},
        {0, "[v=Media][l=out:today]", "Media/out:today"},
        {0, "[d=E][p=share]", "E/share"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.want);
        KELD_BAM_PACK_DEST d = dest(n.kind, n.url, {}, 42);
        uint8_t out[256];
        _KELD_BAM_PACK_TRANSFER_GET_DEST_NAME(&d, out);
        EXPECT_EQ(STR_TEXT(out), n.want);
    }
    // The values run hours, minutes, seconds, a fraction of a second and the day, and leading
    // units that are zero are dropped. The first pair is therefore 1 minute, 5 seconds and 12
    // fractions. The last pair crosses midnight: from 23:59 to 1:00 on the next day is 1 hour and
    // 1 minute.
    const struct {
        CPT start, end;
        const char *want;
    } times[] = {
        {{10, 0, 0, 0, 150000}, {10, 1, 5, 12, 150000}, "01:05:12"},
        {{10, 0, 0, 0, 150000}, {10, 0, 3, 4, 150000}, "03:04"},
        {{23, 59, 0, 0, 150000}, {1, 0, 0, 0, 150001}, "01:01:00:00"},
    };
    for (const auto &t : times) EXPECT_EQ(_KELD_BAM_PACK_TRANSFER_EXPIRED_TIME_TO_STRING(&t.start, &t.end), t.want);
}

// The FTP upload: bytes arrive whole in the directory of the address (or
// the login directory without one, larger than a block or not); a refused
// directory, a missing password and an empty file fail with their texts;
// the password shows nowhere.
TEST_F(PackXfer, FtpUploadsAndTheirFailures)
{
    FtpServer server(dir);
    ASSERT_NE(server.port, 0) << "python3-pyftpdlib missing?";
    // Blocks of 4096 bytes split the 10000-byte file into 4096, 4096 and 1808, so the upload
    // covers full blocks and a short last one. The 4-byte file fits into a single block.
    gKELD_BAM_PACK_PREFS.readBlockSize = 4096;
    // At this level the client logs its commands. The search for the password at the end would
    // prove little if the PASS command were not logged at all.
    gKELD_BAM_PACK_PREFS.ftpLogLevel = 3;
    // The password comes from the credentials file, as the definition left it.
    char withPassword[OBJURL_SIZE] = {};
    strcpy(withPassword, server.url("[w=secret]").c_str());
    // Setting the password moves it to the credentials file and takes it out of the address, which
    // the next assertion confirms. The later uploads work only if it is found there again.
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(withPassword, OBJURL_PASSWORD, TEST_PSTR("secret")));
    ASSERT_EQ(std::string(withPassword).find("secret"), std::string::npos);
    const std::string big = pattern(10000), small = "tiny";
    const std::string bigFile = write("big.bin", big), smallFile = write("small.txt", small),
                      emptyFile = write("empty.txt", "");
    // The case without a password replaces the user "keld" by "nobody", for whom the credentials
    // file has no entry.
    const struct {
        const char *what;
        std::string url, file;
        const char *error;   // null: success
        std::string arrives;
    } cases[] = {
        {"into a directory", std::string(withPassword) + "[p=in]", bigFile, nullptr, "in/big.bin"},
        {"into the login directory", withPassword, smallFile, nullptr, "small.txt"},
        {"a refused directory", std::string(withPassword) + "[p=nowhere]", smallFile, "FTP_DIRECTORY", ""},
        {"no password", server.url("").replace(server.url("").find("keld"), 4, "nobody"), smallFile, "BAD_FTP_URL", ""},
        {"an empty file", withPassword, emptyFile, "EMPTY", ""},
    };
    const std::pair<const char *, int16_t> texts[] = {{"FTP_DIRECTORY", KELD_BAM_PACK_XS_FTP_DIRECTORY},
                                                      {"BAD_FTP_URL", KELD_BAM_PACK_XS_BAD_FTP_URL},
                                                      {"EMPTY", KELD_BAM_PACK_XS_EMPTY}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first upload on a clock that moves a minute at each idle:
        // its progress and its minute's reports.
        sTickStep = &c == &cases[0] ? 61 * 60 : 0;
        const uint32_t id = add(dest(KELD_BAM_PACK_XFER_DESTINATION, c.url, {c.file}));
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(ended(id));
        sTickStep = 0;
        const Ended *e = endOf(id);
        if (!c.error) {
            EXPECT_TRUE(e->success) << e->error;
            EXPECT_EQ(readFile(server.root + "/" + c.arrives), readFile(c.file));
            EXPECT_EQ(e->dest, "127.0.0.1:" + std::to_string(server.port) + (c.url.find("[p=in]") != std::string::npos ? "/in" : ""));
        } else {
            EXPECT_FALSE(e->success);
            std::string want;
            for (const auto &[k, i] : texts)
                if (std::string(k) == c.error) want = item(i);
            EXPECT_EQ(e->error, want);
        }
        // A failed transfer must give back its slot just like a successful one, or the queue would
        // stall for those that follow.
        EXPECT_EQ(gKELD_BAM_PACK_TRANSFER_JOBS_BUSY, 0u);
    }
    // The empty file is refused without leaving an empty copy on the server, and a missing
    // directory is not created on the way.
    EXPECT_FALSE(fs::exists(server.root + "/empty.txt"));
    EXPECT_FALSE(fs::exists(server.root + "/nowhere"));
    int done = 0, reports = 0;
    // Two of the five cases succeed, so two messages report a transfer. Progress messages count
    // only if their text contains "% - ".
    for (const bampkxfr_test::Heard &h : bampkxfr_test::sHeard) {
        done += h.id == KELD_BAM_PACK_SMES_TRANSFERRED;
        reports += h.id == KELD_BAM_PACK_SMES_PROGRESS && h.text.find("% - ") != std::string::npos;
    }
    EXPECT_EQ(done, 2);
    EXPECT_GE(reports, 1);
    // Progress of the first upload only, below 100, never twice the same.
    std::vector<uint32_t> percents;
    // Takes the strings of transferProgress apart again and keeps the percentages; the assertion
    // fails if the four-number form has changed.
    for (const std::string &step : sSteps) {
        unsigned request = 0, index = 0, kind = 0, value = 0;
        ASSERT_EQ(sscanf(step.c_str(), "%u %u %u %u", &request, &index, &kind, &value), 4);
        if (kind == KELD_BAM_PACK_XFER_PERCENT) percents.push_back(value);
    }
    ASSERT_FALSE(percents.empty());
    for (size_t i = 0; i < percents.size(); i++) {
        EXPECT_LT(percents[i], 100u);
        if (i) EXPECT_NE(percents[i], percents[i - 1]);
    }
    const std::string log = everything();
    // The masked command must appear in the log, which shows that the login was really logged and
    // that the search for "secret" covers it.
    EXPECT_NE(log.find("PASS ****"), std::string::npos) << "the client logs its commands";
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// With one transfer at a time, three files to the FTP server go one
// after another; a variable's transfer queued later runs before the
// files still waiting. Contents that are empty or have no station fail.
TEST_F(PackXfer, QueueRunsOneAtATimeAndContentsOvertake)
{
    FtpServer server(dir);
    ASSERT_NE(server.port, 0);
    // With a limit of one the order of the steps is fixed, which the exact comparison of the list
    // further down needs.
    KELD_BAM_PACK_TRANSFER_SET_PROPERTY(KELD_BAM_PACK_TP_MAX_TRANSFERS, 1);
    char url[OBJURL_SIZE] = {};
    strcpy(url, server.url("[p=in]").c_str());
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_PASSWORD, TEST_PSTR("secret")));
    std::vector<std::string> files;
    // The files are 3000, 3001 and 3002 bytes long, so contents swapped between them would be
    // noticed.
    for (int i = 0; i < 3; i++) files.push_back(write("f" + std::to_string(i) + ".bin", pattern(3000 + i)));
    const uint32_t copies = add(dest(KELD_BAM_PACK_XFER_DESTINATION, url, files));
    ASSERT_NE(copies, 0u);
    // Waits until file 0 holds the single slot before the variable is queued. Otherwise the
    // variable could run first and the expected order would not hold.
    ASSERT_TRUE(pump([] { return gKELD_BAM_PACK_TRANSFER_JOBS_BUSY == 1; }));
    const uint32_t contents = add(dest(KELD_BAM_PACK_XFER_VARIABLE, "", {write("note.txt", "hello")}));
    ASSERT_TRUE(ended(copies));
    // There is no separate wait for the variable: having overtaken files 1 and 2, it must have
    // ended by the time the copies have.
    ASSERT_NE(endOf(contents), nullptr);
    EXPECT_TRUE(endOf(copies)->success) << endOf(copies)->error;
    EXPECT_TRUE(endOf(contents)->success);
    EXPECT_EQ(endOf(contents)->dest, "result");
    std::vector<std::string> done;
    for (const std::string &s : sSteps)
        if (s.find(" 2 0") != std::string::npos) done.push_back(s);
    const std::string c = std::to_string(copies), v = std::to_string(contents);
    // The steps compared have kind 2 and value 0, with the file index as the second number. File 0
    // was already running and finishes first, then comes the variable, then files 1 and 2.
    EXPECT_EQ(done, (std::vector<std::string>{c + " 0 2 0", v + " 0 2 0", c + " 1 2 0", c + " 2 2 0"}));
    for (int i = 0; i < 3; i++) EXPECT_EQ(readFile(server.root + "/in/f" + std::to_string(i) + ".bin"), readFile(files[i]));

    // The rows build on each other: the first writes the empty none.txt that the second sends to
    // the clipboard, and note.txt comes from the variable transfer above.
    const struct {
        const char *what;
        uint32_t kind, client;
        std::string file;
        int16_t error;
    } failing[] = {
        {"an empty variable", KELD_BAM_PACK_XFER_VARIABLE, kClient, write("none.txt", ""), KELD_BAM_PACK_XS_EMPTY},
        {"an empty clipboard", KELD_BAM_PACK_XFER_CLIPBOARD, kClient, dir + "/none.txt", KELD_BAM_PACK_XS_EMPTY},
        {"no station", KELD_BAM_PACK_XFER_CLIPBOARD, 0, dir + "/note.txt", KELD_BAM_PACK_XS_NOT_SENT},
        {"no file transfer manager", KELD_BAM_PACK_XFER_DESTINATION, kClient, dir + "/note.txt",
         KELD_BAM_PACK_XS_FTM_REFUSED},
    };
    for (const auto &f : failing) {
        SCOPED_TRACE(f.what);
        // A kind of zero gets a volume address, which needs a file transfer manager; the other
        // kinds are sent to the client and have no address.
        const uint32_t id = add(dest(f.kind, f.kind ? "" : "[v=Media][l=out]", {f.file}, f.client));
        ASSERT_TRUE(ended(id));
        EXPECT_FALSE(endOf(id)->success);
        EXPECT_EQ(endOf(id)->error, item(f.error));
    }
}

// A zip destination asks for a type-6 render job listing its files with
// 0xFF between them; the archive made from that list (python3 zipfile, as
// a render machine would) is then uploaded and tests whole.
TEST_F(PackXfer, ZipDestinationsArchiveFirst)
{
    FtpServer server(dir);
    ASSERT_NE(server.port, 0);
    char url[OBJURL_SIZE] = {};
    strcpy(url, server.url("").c_str());
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(url, OBJURL_PASSWORD, TEST_PSTR("secret")));
    KELD_BAM_PACK_DEST d = dest(KELD_BAM_PACK_XFER_DESTINATION, url, {write("a.txt", "first"), write("b.bin", pattern(5000))});
    d.zip = 1;
    // The archive does not exist yet. The transfer names it as the output of the render job and
    // uploads it once that job is reported done.
    d.archive = specOf(dir + "/pack.zip");
    const uint32_t id = add(d);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump([] { return !sAsks.empty(); }));
    ASSERT_EQ(sAsks[0].code, KELDPRM_MSG_RENDER_JOB);
    ASSERT_EQ(sAsks[0].data.size(), KELD_RFU_JOB_SIZE);
    KELD_RFU_JOB job;
    memcpy(&job, sAsks[0].data.data(), sizeof job);
    KELD_RFU_SWIXEL(&job);
    EXPECT_EQ(job.type, KELD_RFU_T_ARCHIVE);
    std::vector<std::string> inputs(1);
    for (const char *p = job.input; *p; p++) {
        // The cast is needed because char may be signed; 0xFF would then read as -1 and never
        // match. The list starts with one empty name, so "a", 0xFF, "b" gives two names.
        if (uint8_t(*p) == 0xFF) inputs.emplace_back();
        else inputs.back() += *p;
    }
    ASSERT_EQ(inputs.size(), 2u);
    std::string command = "python3 -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], \"w\")\n"
                          "[z.write(p, p.split(\"/\")[-1]) for p in sys.argv[2:]]\nz.close()'";
    // The order matters: the script takes its first argument as the archive and the rest as the
    // files to put in. Each file is stored under the last part of its path.
    for (const std::string &u : {std::string(job.output), inputs[0], inputs[1]}) {
        CP_FSSPEC s{};
        std::string path;
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_TO_FSPEC(u.c_str(), &s, 0, 1)) << u;
        ASSERT_EQ(FT_SPEC_TO_PATH(&s, path), 0) << u;
        command += " '" + path + "'";
    }
    // The archive has to be on disk before the final reply goes out, since that reply starts the
    // upload.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // A progress of the render job is passed on; a request aborted while
    // its archive is made ignores the archive's end.
    uint8_t progress[KELD_PRM_PROGRESS_SIZE] = {};
    const uint32_t counts[2] = {1, 2};
    memcpy(progress, counts, sizeof counts);
    // Counts of 1 and 2 are passed on as 50 percent of file 0, the step "<id> 0 0 50" looked for
    // below.
    KELDACM_IMC_REPLY_EXT(sAsks[0].message, KELDPRM_MSG_PROGRESS, progress, sizeof progress, 0, 0);
    const uint32_t dropped = add(d);
    ASSERT_TRUE(pump([] { return sAsks.size() == 2; }));
    KELD_BAM_PACK_TRANSFER_ABORT(dropped);
    // The aborted request's job is answered before the other one, so its end has been delivered by
    // the time the first upload is awaited.
    KELDACM_IMC_REPLY_EXT(sAsks[1].message, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0, 1);
    KELDACM_IMC_REPLY_EXT(sAsks[0].message, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0, 1);
    sAsks.clear();
    ASSERT_TRUE(ended(id));
    EXPECT_TRUE(endOf(id)->success) << endOf(id)->error;
    bool archived = false;
    for (const bampkxfr_test::Heard &h : bampkxfr_test::sHeard) archived |= h.id == KELD_BAM_PACK_SMES_ARCHIVED;
    EXPECT_TRUE(archived);
    // An aborted request gets no final callback, neither success nor failure.
    EXPECT_EQ(endOf(dropped), nullptr);
    EXPECT_NE(std::find(sSteps.begin(), sSteps.end(), std::to_string(id) + " 0 0 50"), sSteps.end());
    ASSERT_TRUE(fs::exists(server.root + "/pack.zip"));
    // The test runs on the server's copy, so it checks the bytes that were uploaded and not the
    // local archive.
    EXPECT_EQ(std::system(("python3 -m zipfile -t '" + server.root + "/pack.zip' >/dev/null").c_str()), 0);
}
