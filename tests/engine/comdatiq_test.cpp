// The archive gateway on the engine's own base in this process: curl calls
// its HTTP host as the archive would, the render manager is a 'mprm' hook
// of this process that keeps the job's request open for the test to answer.
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "engine/comaddmat.h"
#include "content/engpanes.h"
#include "engine/comdatiq.h"
#include "engine/engine.h"
#include "comm/loopback.h"
#include "comm/tcp.h"
#include "platform/ticks.h"
#include "render/prmapi.h"
#include "tl_world.h"

namespace comdatiq_test {

using namespace tlw;

constexpr uint32_t kDqMCON = CP_FOURCC("MCON"), kDqMEDI = CP_FOURCC("MEDI");
enum : uint32_t {
    fDqName = CP_FOURCC("NAME"),
    fDqFile = CP_FOURCC("FNAM"),
    fDqContainer = CP_FOURCC("MCON"),
    fDqNumber = CP_FOURCC("NUMB"),
    fDqFlags = CP_FOURCC("FLAG"),
    fDqFlavour = CP_FOURCC("FLAV"),
};
// The gateway is given container names, not these ids; the tests compare them with the container
// field of the materials it makes.
constexpr uint32_t kDqLowRes = 61, kDqHighRes = 62, kDqRestore = 63, kDqIngest = 64;

// The render manager's module here: the last job as it came and its
// request, open until the test answers it.
struct DqRender {
    // A copy, so the bytes can be examined after the hook has returned.
    std::vector<uint8_t> job;
    // Null until a job has come, so the tests assert calls == 1 before they answer it.
    KELDACM_IMC_MSG *request = nullptr;
    int calls = 0;
};
DqRender gDqRender;
// Takes a render job request that has data and returns 1 without replying, which leaves the
// transfer pending. Anything else gets 0. A second job would overwrite the first, and calls would
// show it.
int32_t DQ_MPRM_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDPRM_MSG_RENDER_JOB || !data) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gDqRender.job.assign(p, p + size);
    gDqRender.request = static_cast<KELDACM_IMC_MSG *>(message);
    gDqRender.calls++;
    return 1;
}

struct DqReply {
    std::string status, body;
};

struct DatiqGate : World {
    uint16_t port = 0;
    KELDCOM_ENGINE_PANES savedPanes{};

    void SetUp() override
    {
        World::SetUp();
        // No monitor pane here (another test may have registered them): the
        // settings are the gateway's own.
        savedPanes = gKELDCOM_ENGINE_PANES;
        // Cleared before start(), and put back in TearDown so that later tests find the panes they
        // registered.
        gKELDCOM_ENGINE_PANES = {};
        ASSERT_NO_FATAL_FAILURE(start());
        gKELDCOM_MODULES[KELDCOM_MOD_ADD] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_ADD];
        ASSERT_TRUE(CLS_INIT());
        // Reset before the hook is registered, so a job of an earlier test is not counted in this
        // one.
        gDqRender = {};
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, DQ_MPRM_HOOK, 0, 0, 0, 0, 0);
        // The settings as an earlier run left them: a port of our own.
        port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        KELDCOM_DATIQ_SETUP s;
        KELDCOM_DATIQ_SETUP_DEFAULTS(&s);
        s.host.port = CORE_BE(port);
        CP_FSSPEC folder{};
        // The names are Pascal strings with the length written out: 0x0C is 12 for "HTTP Gateway",
        // 0x0A is 10 for "HTTP Setup". Change the text and the length has to follow.
        ASSERT_TRUE(FT_GET_DIR_ID(&modules, reinterpret_cast<const uint8_t *>("\x0C" "HTTP Gateway"), &folder, 1));
        ASSERT_TRUE(FT_PREFS_WRITE(&s, sizeof s, reinterpret_cast<const uint8_t *>("\x0A" "HTTP Setup"), nullptr, 0,
                                   &folder));
        // curl here stands for the archive: this machine is its host.
        const char kHost[] = "127.0.0.1\n";
        // The size leaves out the literal's closing zero, so the file holds text only.
        ASSERT_TRUE(FT_PREFS_WRITE(kHost, sizeof kHost - 1, TEST_PSTR(KELDCOM_DATIQ_HOSTS_KEY), nullptr, 0, &folder));
        // Both files must be written by now, because the gateway reads its settings when it
        // starts. The port check that follows proves that it took them and not the defaults.
        KELDCOM_DATIQ_INIT(&modules);
        ASSERT_EQ(KELDCOM_DATIQ_PORT_GET(), port) << TEST_FILED_MESSAGES();
    }
    void TearDown() override
    {
        // The gateway stops first, while the engine and the network layer it works with are still
        // up; stopping also writes its settings.
        KELDCOM_DATIQ_KILL();
        gKELDCOM_ENGINE_PANES = savedPanes;
        _CLS_KILL(0);
        World::TearDown();
    }
    void containers(std::initializer_list<std::pair<uint32_t, const char *>> list)
    {
        for (const auto &[id, name] : list) put(kDqMCON, id, {T(fDqName, name)});
    }
    // curl as the archive calls; the host and the base run meanwhile.
    DqReply curl(const std::string &pathAndQuery, const std::string *post = nullptr)
    {
        const std::string tmp = TEST_TEMP_DIR("dqcurl");
        const std::string out = tmp + "/body", head = tmp + "/head", in = tmp + "/post";
        // --path-as-is keeps curl from folding dot segments in the path before it sends the
        // request.
        std::vector<std::string> argv = {"curl", "-s", "--path-as-is", "-o", out, "-D", head};
        if (post) {
            std::ofstream(in, std::ios::binary) << *post;
            // Without this header curl would label the body as form data.
            argv.insert(argv.end(), {"-H", "Content-Type: text/xml", "--data-binary", "@" + in});
        }
        argv.push_back("http://127.0.0.1:" + std::to_string(port) + "/" + pathAndQuery);
        const int pid = TEST_SPAWN(argv);
        EXPECT_GT(pid, 0);
        int status = -1;
        // The HTTP host runs on this thread, so a blocking wait for curl would never end: curl
        // would wait for a reply that nobody gives. Each round takes one idle() turn instead, for
        // at most 30 seconds.
        const double end = PLAT_SECONDS() + 30;
        while (waitpid(pid, &status, WNOHANG) != pid && PLAT_SECONDS() < end) idle();
        for (int i = 0; i < 20; i++) idle();   // what the request set going
        std::stringstream b, h;
        b << std::ifstream(out).rdbuf();
        h << std::ifstream(head).rdbuf();
        std::string line = h.str();
        line = line.substr(0, line.find('\r'));
        // Drops the version, so "HTTP/1.1 404 Not Found" becomes "404 Not Found". If curl wrote no
        // headers both strings are empty, and the caller's comparison fails.
        return {line.substr(std::min(line.size(), line.find(' ') + 1)), b.str()};
    }
    // One turn of the process. The network steps come before drain(), so that requests they bring
    // in can be worked on in the same turn.
    void idle()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        _CLS_WAIT(2);
        drain();
    }
    // Rows of a table whose text field is the value.
    static std::vector<Bytes> rowsWhere(uint32_t table, uint32_t f, const std::string &value)
    {
        std::vector<Bytes> out;
        for (const auto &[id, r] : records(table))
            if (text(table, r, f) == value) out.push_back(r);
        return out;
    }
};

TEST(DatiqPath, DecodesAndSplitsTheRequestPath)
{
    struct Case {
        const char *raw, *page, *container, *path, *folder, *file;
    };
    // The file is what follows the last backslash and the folder what precedes it: "D:\clips\"
    // gives the folder "D:\clips" and an empty file, and a bare "plain.mpg" an empty folder. A
    // parameter ends at "&", so "more" is not part of the path.
    const Case cases[] = {
        {"keldimport.asp?cname=Archief%20Lo-Res&fpath=D:%5Cclips%5Cnew%20one.mpg", "keldimport.asp",
         "Archief Lo-Res", "D:\\clips\\new one.mpg", "D:\\clips", "new one.mpg"},
        {"other.asp?cname=Box&fpath=plain.mpg&more", "other.asp", "Box", "plain.mpg", "", "plain.mpg"},
        {"keldimport.asp?cname=Box&fpath=D:%5Cclips%5C", "keldimport.asp", "Box", "D:\\clips\\", "D:\\clips", ""},
        {"keldimport.asp", "keldimport.asp", "", "", "", ""},
        {"keldimport.asp?cname=Box", "keldimport.asp", "Box", "", "", ""},
    };
    for (const Case &c : cases) {
        // Decoding comes first, because the backslashes that separate folder and file arrive as
        // %5C.
        const KELDCOM_DATIQ_REQUEST r = _KELDCOM_DATIQ_SPLIT(_KELDCOM_DATIQ_DECODE(c.raw));
        EXPECT_EQ(r.page, c.page) << c.raw;
        EXPECT_EQ(r.container, c.container) << c.raw;
        EXPECT_EQ(r.path, c.path) << c.raw;
        EXPECT_EQ(r.folder, c.folder) << c.raw;
        EXPECT_EQ(r.file, c.file) << c.raw;
    }
    // "%2x" has only one hex digit and "%4" is cut short; neither is decoded or dropped.
    EXPECT_EQ(_KELDCOM_DATIQ_DECODE("a%2x%4"), "a%2x%4") << "a bad escape stays as it is";
    for (const char *bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_EQ(_KELDCOM_DATIQ_NAME_OK(bad), 0) << bad;
    // The explicit length keeps the zero byte in the string; from a plain literal only "a" would
    // arrive.
    EXPECT_EQ(_KELDCOM_DATIQ_NAME_OK(std::string("a\0b", 3)), 0);
    // Leading dots alone are no reason to refuse: only the whole names "." and ".." are.
    EXPECT_EQ(_KELDCOM_DATIQ_NAME_OK("..clip.mpg"), 1);
}

TEST_F(DatiqGate, ARegistrationAddsTheFileToAKnownContainerOnly)
{
    containers({{kDqIngest, "Archief Lo-Res"}});
    const DqReply ok = curl("keldimport.asp?cname=Archief%20Lo-Res&fpath=D:%5Cmedia%5Cnew%20clip.mpg");
    EXPECT_EQ(ok.status, "200 OK");
    EXPECT_EQ(ok.body, KELDCOM_DATIQ_REPLY);
    // No drain() is needed here, since curl() ends with idle turns of its own.
    const std::vector<Bytes> added = rowsWhere(kDqMEDI, fDqFile, "new clip.mpg");
    ASSERT_EQ(added.size(), 1u) << "both specifications name one file: one material";
    EXPECT_EQ(word(kDqMEDI, added[0], fDqContainer), kDqIngest);

    struct Refused {
        const char *query, *why;
    };
    // Each query fails on one point. In the third, %2F decodes to a slash and the last backslash
    // follows "D:", so the file name is "x/../passwd" and its slashes rule it out.
    const Refused refused[] = {
        {"keldimport.asp?cname=Nowhere&fpath=D:%5Cother.mpg", "no such container"},
        {"keldimport.asp?cname=Archief%20Lo-Res&fpath=D:%5Cmedia%5C..", "a parent folder"},
        {"keldimport.asp?cname=Archief%20Lo-Res&fpath=D:%5Cx%2F..%2Fpasswd", "a slash in the name"},
        {"keldimport.asp?cname=Archief%20Lo-Res&fpath=D:%5Cmedia%5C", "no name"},
    };
    for (const Refused &r : refused) {
        const DqReply no = curl(r.query);
        EXPECT_EQ(no.status, "404 Not Found") << r.why;
        // The body is the same as for an accepted file, so only the status tells the archive that
        // it was refused.
        EXPECT_EQ(no.body, KELDCOM_DATIQ_REPLY) << r.why;
    }
    EXPECT_EQ(records(kDqMEDI).size(), 1u) << "nothing else was added";
}

TEST_F(DatiqGate, TheSettingsAreWrittenAtStopAndReadAtStart)
{
    // Changes the running gateway's settings in memory; the stop on the next line is what brings
    // them to disk.
    STR_C2P("Terug 2", KELDCOM_DATIQ_SETUP_GET()->restore);
    KELDCOM_DATIQ_KILL();
    EXPECT_EQ(KELDCOM_DATIQ_SETUP_GET(), nullptr);
    KELDCOM_DATIQ_INIT(&modules);
    // The old pointer ended with the stop, so the settings are fetched anew after each start.
    ASSERT_NE(KELDCOM_DATIQ_SETUP_GET(), nullptr);
    EXPECT_EQ(STR_TEXT(KELDCOM_DATIQ_SETUP_GET()->restore), "Terug 2");
    // A value the test never touched has to survive the round trip as well.
    EXPECT_EQ(STR_TEXT(KELDCOM_DATIQ_SETUP_GET()->bin), "Van Archief");
    EXPECT_EQ(KELDCOM_DATIQ_PORT_GET(), port) << "the port kept too";
    const std::vector<uint8_t> stored = TEST_READ_FILE(dir + "/HTTP Gateway/HTTP Setup");
    ASSERT_EQ(stored.size(), sizeof(KELDCOM_DATIQ_SETUP));
    // Pins the file's layout: big-endian, with the kind in 4 bytes at 460, the port in 2 at 464,
    // the connections in 2 at 466 and the timeout in 4 at 468. Moving a field in the struct would
    // make settings already on disk unreadable.
    EXPECT_EQ(CORE_GET_BE32(stored.data() + 460), IHOST_KIND_HTTP);
    EXPECT_EQ(CORE_GET_BE16(stored.data() + 464), port);
    EXPECT_EQ(CORE_GET_BE16(stored.data() + 466), KELDCOM_DATIQ_CONNECTIONS);
    EXPECT_EQ(CORE_GET_BE32(stored.data() + 468), KELDCOM_DATIQ_TIMEOUT);
}

TEST_F(DatiqGate, APostedRestoreMakesTheClipOnceAndTheTransferStoresTheMaterial)
{
    // All three containers are needed for a transfer: the proxy goes to the low-resolution one,
    // the finished material to the restore one.
    containers({{kDqLowRes, "Archief Lo-Res"}, {kDqHighRes, "Archief Hi-Res"}, {kDqRestore, "Archief Terug"}});
    const std::string body = "<clips><id>12</id><title>Tom & Jerry</title></clips>";
    const DqReply r = curl("", &body);
    EXPECT_EQ(r.status, "204 No Response");
    EXPECT_EQ(r.body, "");
    const std::vector<Bytes> clips = rowsWhere(kCLIP, fDqNumber, "12");
    ASSERT_EQ(clips.size(), 1u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(text(kCLIP, clips[0], fDqName), "Tom + Jerry");
    EXPECT_EQ(word(kCLIP, clips[0], fDqFlags), KELDCOM_DATIQ_CLIP_FLAGS);
    const std::vector<Bytes> proxy = rowsWhere(kDqMEDI, fDqName, "Tom + Jerry.pxy");
    ASSERT_EQ(proxy.size(), 1u);
    // The file name comes from the clip's number, the material's name from its title.
    EXPECT_EQ(text(kDqMEDI, proxy[0], fDqFile), "12.mov");
    EXPECT_EQ(word(kDqMEDI, proxy[0], fDqContainer), kDqLowRes);
    EXPECT_EQ(word(kDqMEDI, proxy[0], fDqFlavour), CP_FOURCC("MooV"));

    // The transfer's job, 'mprm' 5: type 9 big-endian, both files "[f=12.mov]".
    ASSERT_EQ(gDqRender.calls, 1);
    ASSERT_EQ(KELDCOM_DATIQ_JOB_COUNT(), 1u);
    ASSERT_EQ(gDqRender.job.size(), KELD_RFU_JOB_SIZE);
    EXPECT_EQ(CORE_GET_BE16(gDqRender.job.data() + offsetof(KELD_RFU_JOB, type)), KELD_RFU_T_FILE_COPY);
    for (size_t at : {offsetof(KELD_RFU_JOB, output), offsetof(KELD_RFU_JOB, input)}) {
        // The address is read up to its first zero byte, so ends_with looks at the text and not at
        // the rest of the field.
        const std::string address(reinterpret_cast<const char *>(gDqRender.job.data() + at));
        EXPECT_TRUE(address.ends_with("[f=12.mov]")) << address;
    }
    // Progress changes nothing; the final 5 without payload is done.
    KELD_PRM_PROGRESS progress{};
    progress.done = CORE_BE(uint32_t(50));
    progress.total = CORE_BE(uint32_t(100));
    // A progress reply leaves the request open, so the same request can be answered again below.
    KELDACM_IMC_REPLY_EXT(gDqRender.request, KELDPRM_MSG_PROGRESS, &progress, sizeof progress, 0, 0);
    drain();
    EXPECT_EQ(KELDCOM_DATIQ_JOB_COUNT(), 1u);
    EXPECT_TRUE(rowsWhere(kDqMEDI, fDqName, "Tom + Jerry.slf").empty()) << "stored only when the transfer ends";
    // The final answer carries the job's own code. No payload means success; a failure sends a
    // result code instead.
    KELDACM_IMC_REPLY(gDqRender.request, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0);
    drain();
    EXPECT_EQ(KELDCOM_DATIQ_JOB_COUNT(), 0u);
    const std::vector<Bytes> high = rowsWhere(kDqMEDI, fDqName, "Tom + Jerry.slf");
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(word(kDqMEDI, high[0], fDqContainer), kDqRestore);

    // Again: nothing changes.
    TEST_FILED_MESSAGES();
    // Counted after the transfer has ended, so it includes both the proxy and the high-resolution
    // material.
    const size_t materials = records(kDqMEDI).size();
    curl("", &body);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Clip was prevously Restored from Archive to Storage"), std::string::npos);
    EXPECT_EQ(rowsWhere(kCLIP, fDqNumber, "12").size(), 1u);
    EXPECT_EQ(records(kDqMEDI).size(), materials);
    // Still the first job: a repeated restore must not start a second transfer either.
    EXPECT_EQ(gDqRender.calls, 1);
}

TEST_F(DatiqGate, AFailedTransferDropsTheHighResolutionMaterial)
{
    containers({{kDqLowRes, "Archief Lo-Res"}, {kDqHighRes, "Archief Hi-Res"}, {kDqRestore, "Archief Terug"}});
    // 60 characters are more than a clip name keeps: the clip is expected to carry the first 50.
    // The buffer of 64 holds them with their length byte.
    const std::string title(60, 'T');
    uint8_t number[16], name[64];
    STR_C2P("77", number);
    STR_C2P(title.c_str(), name);
    // Calls the restore directly: with no document the number and name are passed as Pascal
    // strings. No curl() runs here, so drain() has to give the base its turn.
    ASSERT_EQ(KELDCOM_ARCHIVE_RESTORE(nullptr, 0, number, name), 1);
    drain();
    const std::vector<Bytes> clips = rowsWhere(kCLIP, fDqNumber, "77");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(text(kCLIP, clips[0], fDqName), title.substr(0, 50));
    ASSERT_EQ(gDqRender.calls, 1);
    const uint32_t failed = CORE_BE(uint32_t(KELDPRM_RESULT_FAILED));
    KELDACM_IMC_REPLY(gDqRender.request, KELDPRM_MSG_RENDER_JOB, &failed, sizeof failed, 0);
    drain();
    EXPECT_NE(TEST_FILED_MESSAGES().find("Transfer from Archive to Storage failed"), std::string::npos);
    // The proxy in the low-resolution container may stay. Any material left in the restore
    // container would stand for a file that never arrived.
    for (const auto &[id, r] : records(kDqMEDI)) EXPECT_EQ(word(kDqMEDI, r, fDqContainer), kDqLowRes) << id;
    EXPECT_EQ(KELDCOM_DATIQ_JOB_COUNT(), 0u);
}

TEST_F(DatiqGate, WithoutTheRestoreContainersOnlyClipAndProxyAreMade)
{
    containers({{kDqLowRes, "Archief Lo-Res"}});
    uint8_t number[16], name[64];
    STR_C2P("5", number);
    STR_C2P("Five", name);
    ASSERT_EQ(KELDCOM_ARCHIVE_RESTORE(nullptr, 0, number, name), 1);
    drain();
    EXPECT_EQ(rowsWhere(kCLIP, fDqNumber, "5").size(), 1u);
    EXPECT_EQ(rowsWhere(kDqMEDI, fDqName, "Five.pxy").size(), 1u);
    // The proxy is the only material: with no restore containers there is no high-resolution one,
    // and no job is sent.
    EXPECT_EQ(records(kDqMEDI).size(), 1u);
    EXPECT_EQ(gDqRender.calls, 0);
    // A request without a title, or not a "clips" document, makes nothing.
    for (const char *bad : {"<clips><id>6</id></clips>", "<clip><id>6</id><title>x</title></clip>", "<clips"})
        EXPECT_EQ(KELDCOM_ARCHIVE_RESTORE(bad, uint32_t(strlen(bad)), nullptr, nullptr), 0) << bad;
    // Two of the refused documents carry the number 6, so a clip made before the refusal would
    // show up here.
    EXPECT_TRUE(rowsWhere(kCLIP, fDqNumber, "6").empty());
}

}  // namespace comdatiq_test
