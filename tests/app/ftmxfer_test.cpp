// Transfers and their handlers: execution here by the handler of the
// source's format, one file at a time for the default handler, a movie
// and the files it references as sub-transfers, the failure texts, the
// results as the application and other stations get them, and a transfer
// run by another station over loopback. File data moves through a
// recorded stand-in the test ends at will (file blocks have tests of their
// own); formats and movie references
// come from stand-ins in the application's handlers table. Time is
// simulated: the 2-second trigger fires when the test moves the clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/ftm.h"
#include "app/ftmblock.h"
#include "app/ftmdb.h"
#include "app/ftmhand.h"
#include "app/ftmxfer.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "db/cursor.h"
#include "ftm_fixture.h"
#include "keld_child.h"
#include "support/support.h"

namespace {

CPT gFtmxferNow;
uint32_t ftmxferFakeClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gFtmxferNow;
    return 1;
}

// File transfers as the handlers start them; the test ends them.
struct Started {
    FTM_HANDLER *handler;
    uint32_t id;
    std::string source, dest;
    uint32_t flags;
    FTM_AGENT_ADR destAgent;
};
std::vector<Started> gStarted;
int32_t recordFileTransfer(FTM_MOD *, FTM_HANDLER *h, uint32_t id, const char *source, const char *dest,
                           uint32_t flags, const FTM_AGENT_ADR *destAgent)
{
    gStarted.push_back({h, id, source, dest, flags, *destAgent});
    return 1;
}

// Formats by the name's ending; a movie references gReferenced.
uint32_t detectFormat(const CP_FSSPEC *f)
{
    const std::string name(reinterpret_cast<const char *>(f->name + 1), f->name[0]);
    if (name.ends_with(".mov")) return FTM_FORMAT_MOVIE;
    if (name.ends_with(".tst")) return 0x54455354;   // 'TEST'
    return 0;
}
std::vector<CP_FSSPEC> gReferenced;
int32_t describeMovie(const CP_FSSPEC *, std::vector<CP_FSSPEC> *out)
{
    *out = gReferenced;
    return 1;
}

struct Result {
    uint32_t id;
    int32_t code;
    std::string text;
    uint32_t reference;
};
std::vector<Result> gResults;
int32_t completion(uint32_t id, int32_t code, uint32_t, const uint8_t *text, uint32_t, uint32_t reference)
{
    gResults.push_back({id, code, text ? FTM_TEST_TEXT(text) : "", reference});
    return 0;
}

std::string urlOfPath(const std::string &path, bool folder)
{
    CP_FSSPEC spec;
    char url[OBJURL_SIZE] = {0};
    if (FT_PATH_TO_SPEC(path.c_str(), &spec, folder ? 1 : 0) == 0) CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0);
    return url;
}

// The address of a file (which need not exist) in an existing folder.
std::string urlIn(const std::string &folder, const std::string &name)
{
    CP_FSSPEC spec;
    char url[OBJURL_SIZE] = {0};
    if (FT_PATH_TO_SPEC(folder.c_str(), &spec, 1) != 0) return url;
    spec.name[0] = uint8_t(name.size());
    memcpy(spec.name + 1, name.data(), name.size());
    spec.path[0] = 0;
    CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0);
    return url;
}

CP_FSSPEC specOf(const std::string &path)
{
    CP_FSSPEC spec{};
    FT_PATH_TO_SPEC(path.c_str(), &spec, 0);
    return spec;
}

// A second station over loopback: answers agent information, counts path
// requests (answering "remote"), accepts transfer requests and keeps them.
struct Peer {
    CLS_SERVER *server = nullptr;
    CLS_PIPE *pipe = nullptr;
    uint32_t pathRequests = 0;
    uint16_t sourceType = FTM_PATH_REMOTE, destType = FTM_PATH_REMOTE;   // its answers
    std::vector<FTM_MSG_REQUEST_TRANSFER> transfers;
};
Peer *gPeer;
void peerData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    Peer *p = gPeer;
    if (p && FTM_MSG_ACCEPT(type, data, size)) {
        p->pipe = pipe;
        if (type == FTM_REQUEST_AGENT_INFO) {
            FTM_MSG_REPLY_AGENT_INFO r;
            FTM_MSG_INIT(FTM_REPLY_AGENT_INFO, &r);
            FTM_PSTR_SET(r.machine, sizeof r.machine, TEST_PSTR("Peer Station"));
            CLS_SERVER_SEND(p->server, pipe, &r, FTM_REPLY_AGENT_INFO, sizeof r);
        } else if (type == FTM_REQUEST_OBJECT_PATH) {
            p->pathRequests++;
            FTM_MSG_REPLY_OBJECT_PATH r;
            FTM_MSG_INIT(FTM_REPLY_OBJECT_PATH, &r);
            r.recordId = static_cast<const FTM_MSG_REQUEST_OBJECT_PATH *>(data)->recordId;
            r.sourceType = p->sourceType;
            r.destType = p->destType;
            CLS_SERVER_SEND(p->server, pipe, &r, FTM_REPLY_OBJECT_PATH, sizeof r);
        } else if (type == FTM_REQUEST_TRANSFER) {
            const auto *q = static_cast<const FTM_MSG_REQUEST_TRANSFER *>(data);
            p->transfers.push_back(*q);
            FTM_MSG_REPLY_TRANSFER r;
            FTM_MSG_INIT(FTM_REPLY_TRANSFER, &r);
            r.recordId = q->recordId;
            r.reference = q->reference;
            r.accepted = 1;
            CLS_SERVER_SEND(p->server, pipe, &r, FTM_REPLY_TRANSFER, sizeof r);
        }
    }
    MEM_DISPOSE_PTR(&data);
}

struct FtmXfer : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gFtmxferNow = CPT{10, 0, 0, 0, 150000};
        CP_ASYNC_CLOCK_SET_SOURCE(ftmxferFakeClock, 0);
        dir = TEST_TEMP_DIR("ftmxfer");
        settings = dir + "/settings";
        mkdir(settings.c_str(), 0755);
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        ASSERT_TRUE(CLS_INIT());
        _FTM_TRANSFER_REGISTER();
        _FTM_HANDLERS_REGISTER();
        gFTM_FILE_TRANSFER_NEW = recordFileTransfer;
        gKELD_APPL_MEDIA.dffFileFormatsDetect = detectFormat;
        gKELD_APPL_MEDIA.dffDescribeReferences = describeMovie;
        gStarted.clear();
        gResults.clear();
        gReferenced.clear();
        FTM_TEST_WRITE_SETTINGS(settings, 0);
        TEST_WRITE_FILE(settings + "/FTM Roots", std::vector<uint8_t>(dir.begin(), dir.end()));   // sources here
        ASSERT_EQ(FTM_INIT(0, completion, 0), 1) << TEST_FILED_MESSAGES();
        ASSERT_TRUE(pump(FTM_TEST_READY, 20));
    }
    void TearDown() override
    {
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);   // closing connections waits on real time
        if (peer.server) {
            // First, and our agent sees it go: a client's close waits for its server.
            CLS_SERVER_KILL(peer.server);
            peer.server = nullptr;
            pump([] { return !gFTM || gFTM->agents.empty() || gFTM->agents[0]->status != FTM_AGENT_READY; }, 10);
        }
        FTM_KILL();
        gPeer = nullptr;
        gFTM_AGENT_REPLY = nullptr;
        gFTM_FILE_TRANSFER_NEW = _FTM_FILE_TRANSFER_NEW;
        gFTM_FILE_TRANSFER_REPORT = nullptr;
        gKELD_APPL_MEDIA.dffFileFormatsDetect = nullptr;
        gKELD_APPL_MEDIA.dffDescribeReferences = nullptr;
        _CLS_KILL(0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    bool pump(const std::function<bool()> &done, double seconds)
    {
        return FTM_TEST_PUMP([&] {
            if (peer.server) CLS_SERVER_IDLE(peer.server);
            return done();
        }, seconds);
    }
    // The 2-second trigger's pass.
    void trigger()
    {
        _FTM_TRANSFER_TRIGGER(gFTM);
        CPT_ADD_SECONDS(&gFtmxferNow, FTM_TRIGGER_SECONDS + 1);
        // Passed: none pending, or only one scheduled since, due later.
        pump([] { return !gFTM->triggerDelay || CPT_AFTER(&gFTM->triggerDelay->due, &gFtmxferNow); }, 5);
    }
    // Ends the file transfer started k-th, as file blocks would.
    static void endFile(size_t k, const char *failure = nullptr)
    {
        ASSERT_LT(k, gStarted.size());
        uint32_t id = gStarted[k].id;
        _FTM_HANDLER_SEND_MESSAGE(gStarted[k].handler, failure ? FTM_HMSG_FILE_FAILED : FTM_HMSG_FILE_DONE, &id,
                                  failure ? const_cast<uint8_t *>(TEST_PSTR(failure)) : nullptr);
    }
    std::string file(const std::string &name, const std::string &content = "data")
    {
        const std::string path = dir + "/" + name;
        TEST_WRITE_FILE(path, std::vector<uint8_t>(content.begin(), content.end()));
        return path;
    }
    // A file's place in the output folder.
    static uint16_t serverPort()
    {
        for (CLS_EAR *e = gFTM->server->ears; e; e = reinterpret_cast<CLS_EAR *>(e->links.next))
            if (e->kind == CLS_PIPE_KIND_TCPIP) return e->port;
        return 0;
    }
    std::string outUrl(const std::string &name)
    {
        mkdir((dir + "/out").c_str(), 0755);
        return urlIn(dir + "/out", name);
    }
    // Fields of a transfer as the transfers cursor holds it (0 or "" when gone).
    static uint32_t num(uint32_t id, uint32_t field)
    {
        NTM_CURS *c = gFTM->transfersCurs;
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
        if (i < 0) return 0;
        uint32_t v = 0;
        if (field == FTM_FIELD_SOURCE_AGENT || field == FTM_FIELD_FLAGS) {
            NTM_CURS_FIELD_GET(c, 0, field, uint32_t(i), &v, 4);
            return v;
        }
        uint16_t s = 0;
        NTM_CURS_FIELD_GET(c, 0, field, uint32_t(i), &s, 2);
        return s;
    }
    static uint32_t status(uint32_t id) { return num(id, FTM_FIELD_STATUS); }
    // Queued as the table has it: its echo has asked for the trigger.
    static bool queued(uint32_t id) { return status(id) == FTM_STATUS_QUEUED && gFTM->triggerDelay; }
    static std::string text(uint32_t id)
    {
        NTM_CURS *c = gFTM->transfersCurs;
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
        uint8_t t[64] = {0};
        if (i >= 0) NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_MESSAGE, uint32_t(i), t, sizeof t);
        return FTM_TEST_TEXT(t);
    }
    static std::string url(uint32_t id, uint32_t field)
    {
        NTM_CURS *c = gFTM->transfersCurs;
        const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
        char u[FTM_URL_SIZE + 1] = {0};
        if (i >= 0) NTM_CURS_FIELD_GET(c, 0, field, uint32_t(i), u, FTM_URL_SIZE);
        return u;
    }
    // The sub-transfers of a parent, by their callback.
    static std::vector<uint32_t> subsOf(uint32_t parent)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = gFTM->transfersCurs;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t raw[FTM_CALLBACK_SIZE];
            NTM_CURS_FIELD_GET(c, 0, FTM_FIELD_CALLBACK, i, raw, sizeof raw);
            FTM_CALLBACK cb;
            FTM_CALLBACK_UNPACK(raw, &cb);
            if (!cb.remote && cb.recordId == parent) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        }
        return out;
    }
    // The peer listening, our agent for it ready.
    FTM_AGENT *startPeer()
    {
        gPeer = &peer;
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 2;
        peer.server = CLS_SERVER_INIT(&s, peerData, nullptr, nullptr, nullptr, 0);
        if (!peer.server) return nullptr;
        CLS_EARS_IDLE(&peer.server->ears);
        const CLS_ADR adr = FTM_TEST_LOOPBACK(peer.server->ears ? peer.server->ears->port : 0);
        if (!_FTM_DB_AGENT_ADD(gFTM, &adr)) return nullptr;
        if (!pump([] { return gFTM->agents.size() == 1 && gFTM->agents[0]->status == FTM_AGENT_READY; }, 20))
            return nullptr;
        return gFTM->agents[0];
    }
    // The movie News/clip.mov referencing three files in News/Media.
    std::string movieWithThreeFiles()
    {
        mkdir((dir + "/News").c_str(), 0755);
        mkdir((dir + "/News/Media").c_str(), 0755);
        const std::string movie = file("News/clip.mov");
        for (const char *n : {"a1.wav", "a2.wav", "v1.dv"}) gReferenced.push_back(specOf(file(std::string("News/Media/") + n)));
        return urlOfPath(movie, false);
    }
    std::string dir, settings;
    Peer peer;
};

TEST(FtmRelativeDest, AReferencedFileKeepsItsPlaceBesideTheMovie)
{
    TEST_RESET_CORE();
    const std::string dir = TEST_TEMP_DIR("ftmrel");
    for (const char *d : {"/News", "/News/Media", "/News/Media/Audio", "/Other"}) mkdir((dir + d).c_str(), 0755);
    for (const char *f : {"/News/clip.mov", "/News/Media/Audio/a.wav", "/News/b.wav", "/Other/c.wav"})
        TEST_WRITE_FILE(dir + f, {'x'});
    const CP_FSSPEC movie = specOf(dir + "/News/clip.mov");
    struct Case {
        const char *referenced;
        const char *movieDest;
        const char *want;
    };
    const Case cases[] = {
        {"/News/Media/Audio/a.wav", "[f=clip.mov][v=Vol][l=Out:News]", "[f=a.wav][v=Vol][l=Out:News:Media:Audio]"},
        {"/News/Media/Audio/a.wav", "[f=clip.mov][l=Out:]", "[f=a.wav][l=Out:Media:Audio]"},
        {"/News/Media/Audio/a.wav", "[f=clip.mov][h=srv][s=Share][p=Dir]", "[f=a.wav][p=Dir:Media:Audio][s=Share][h=srv]"},
        {"/News/Media/Audio/a.wav", "[f=clip.mov][v=Vol]", "[f=a.wav][v=Vol][l=Media:Audio]"},
        {"/News/Media/Audio/a.wav", "[y=Y][o=1][l=L][h=H][v=V][d=D][a=A][f=clip.mov]",
         "[f=a.wav][a=A][d=D][v=V][h=H][l=L:Media:Audio][o=1][y=Y]"},
        {"/News/b.wav", "[f=clip.mov][v=Vol][l=Out]", "[f=b.wav][v=Vol][l=Out]"},
        {"/News/b.wav", "[f=clip.mov][v=Vol]", "[f=b.wav][v=Vol]"},
        {"/Other/c.wav", "[f=clip.mov][l=Out]", "[f=c.wav][l=Out]"},
    };
    for (const Case &c : cases) {
        const CP_FSSPEC ref = specOf(dir + c.referenced);
        char out[OBJURL_SIZE] = {0};
        EXPECT_EQ(FTM_HANDLER_CALC_RELATIVE_DEST_OBJURL(&movie, &ref, c.movieDest, out), 1);
        EXPECT_STREQ(out, c.want) << c.referenced << " for " << c.movieDest;
    }
    TEST_FILED_MESSAGES();
    TEST_RESET_CORE();
}

// With no agent, what cannot be found fails the transfer with a text that
// says so, and the application hears it with the transfer's refcon.
TEST_F(FtmXfer, AFailedExecutionNamesWhatWasNotFound)
{
    const std::string here = urlOfPath(file("here.dat"), false), out = outUrl("copy.dat");
    EXPECT_EQ(FTM_TRANSFER("", out.c_str(), 0, 200, 0), 0u);
    EXPECT_EQ(FTM_TRANSFER(here.c_str(), "", 0, 200, 0), 0u);
    struct Case {
        std::string source, dest;
        uint32_t flags;
        const char *want;
    };
    const Case cases[] = {
        {"[f=x.dat]", "[f=y.dat]", 0, "No source and destination found!"},
        {"[f=x.dat]", out, 0, "No source found!"},
        {here, "[f=y.dat]", 0, "No destination found!"},
        {"[f=x.dat]", "", FTM_FLAG_DELETE, "No source found!"},
        {"[v=NoSuchVolume][l=Media][f=x.dat]", out, 0, "Path outside the allowed folders!"},
    };
    uint32_t refcon = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want + (" from " + c.source));
        gResults.clear();
        const uint32_t id = FTM_TRANSFER(c.source.c_str(), c.dest.c_str(), c.flags, 200, ++refcon);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(pump([&] { return queued(id); }, 20)) << status(id);
        EXPECT_EQ(num(id, FTM_FIELD_SOURCE_AGENT), FTM_THIS_STATION);
        trigger();
        ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_FAILED_DELIVERED; }, 20)) << status(id);
        EXPECT_EQ(text(id), c.want);
        ASSERT_EQ(gResults.size(), 1u);
        EXPECT_EQ(gResults[0].id, id);
        EXPECT_EQ(gResults[0].code, FTM_RESULT_FAILED);
        EXPECT_EQ(gResults[0].text, c.want);
        EXPECT_EQ(gResults[0].reference, refcon);
    }
    EXPECT_TRUE(gStarted.empty());
}

// Two local transfers with a ready agent about: neither asks it, and the
// default handler runs them one after the other.
TEST_F(FtmXfer, LocalTransfersAskNoAgentAndRunOneAtATime)
{
    ASSERT_NE(startPeer(), nullptr);
    const std::string a = urlOfPath(file("a.dat"), false), b = urlOfPath(file("b.dat"), false);
    const uint32_t first = FTM_TRANSFER(a.c_str(), outUrl("a.dat").c_str(), 0, 200, 1);
    const uint32_t second = FTM_TRANSFER(b.c_str(), outUrl("b.dat").c_str(), 0, 200, 2);
    ASSERT_TRUE(pump([&] { return queued(first) && queued(second); }, 20));
    trigger();
    ASSERT_TRUE(pump([] { return gStarted.size() == 1; }, 20));
    const uint32_t running = gStarted[0].id, waiting = running == first ? second : first;
    EXPECT_TRUE(pump([&] { return status(running) == FTM_STATUS_EXECUTING; }, 20));
    EXPECT_EQ(gStarted[0].destAgent.name[0], 0) << "the destination is this station";
    trigger();
    EXPECT_EQ(status(waiting), FTM_STATUS_QUEUED) << "the default handler is busy";
    EXPECT_EQ(gStarted.size(), 1u);

    endFile(0);
    ASSERT_TRUE(pump([&] { return status(running) == FTM_STATUS_DONE_DELIVERED; }, 20)) << status(running);
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(gResults[0].code, FTM_RESULT_DONE);
    EXPECT_EQ(gResults[0].reference, running == first ? 1u : 2u);
    trigger();
    ASSERT_TRUE(pump([] { return gStarted.size() == 2; }, 20));
    EXPECT_EQ(gStarted[1].id, waiting);
    endFile(1, "Could not write to destination file!");
    ASSERT_TRUE(pump([&] { return status(waiting) == FTM_STATUS_FAILED_DELIVERED; }, 20)) << status(waiting);
    EXPECT_EQ(text(waiting), "Could not write to destination file!");
    ASSERT_EQ(gResults.size(), 2u);
    EXPECT_EQ(gResults[1].code, FTM_RESULT_FAILED);
    EXPECT_EQ(gResults[1].text, "Could not write to destination file!");
    EXPECT_EQ(peer.pathRequests, 0u) << "both paths are local";
}

// A handler of its own format: registered once, asked before each start,
// and a refusal leaves the transfer queued for a later trigger; the
// no-sub-transfers flag sends the same file to the default handler.
uint32_t gTestMessages[16];
bool gTestAllow;
FTM_TRANSFER_INFO gTestInfo;
uint32_t testHook(FTM_HANDLER *, uint32_t message, void *data, void *, uintptr_t)
{
    if (message < 16) gTestMessages[message]++;
    if (message == FTM_HMSG_MAY_START) return gTestAllow;
    if (message == FTM_HMSG_START) gTestInfo = *static_cast<const FTM_TRANSFER_INFO *>(data);
    return message == FTM_HMSG_START;
}

TEST_F(FtmXfer, AHandlerThatSaysNotNowKeepsItsTransferQueued)
{
    memset(gTestMessages, 0, sizeof gTestMessages);
    gTestAllow = false;
    EXPECT_EQ(FTM_HANDLER_REGISTER(0x54455354, nullptr, 0), 0);
    ASSERT_EQ(FTM_HANDLER_REGISTER(0x54455354, testHook, 0), 1);
    EXPECT_EQ(FTM_HANDLER_REGISTER(0x54455354, testHook, 0), 0) << "one handler per format";
    EXPECT_EQ(gTestMessages[FTM_HMSG_REGISTERED], 1u);
    const std::string source = urlOfPath(file("take.tst"), false), dest = outUrl("take.tst");
    const uint32_t id = FTM_TRANSFER(source.c_str(), dest.c_str(), 0, 300, 0);
    ASSERT_TRUE(pump([&] { return queued(id); }, 20));
    trigger();
    trigger();
    EXPECT_GE(gTestMessages[FTM_HMSG_MAY_START], 2u);
    EXPECT_EQ(gTestMessages[FTM_HMSG_START], 0u);
    EXPECT_EQ(status(id), FTM_STATUS_QUEUED);
    gTestAllow = true;
    trigger();
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_EXECUTING; }, 20)) << status(id);
    EXPECT_EQ(gTestInfo.recordId, id);
    EXPECT_EQ(gTestInfo.source, source);
    EXPECT_EQ(gTestInfo.dest, dest);
    EXPECT_EQ(FTM_HANDLER_TRANSFER_COMPLETED(id, 1, nullptr), 1);
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_DONE_DELIVERED; }, 20)) << status(id);

    const uint32_t plain = FTM_TRANSFER(source.c_str(), dest.c_str(), FTM_FLAG_NO_SUB_TRANSFER, 300, 0);
    ASSERT_TRUE(pump([&] { return queued(plain); }, 20));
    trigger();
    ASSERT_TRUE(pump([] { return gStarted.size() == 1; }, 20));
    EXPECT_EQ(gStarted[0].handler, _FTM_HANDLER_GET_DEFAULT(gFTM));
    EXPECT_EQ(gTestMessages[FTM_HMSG_START], 1u);
    FTM_KILL();
    EXPECT_EQ(gTestMessages[FTM_HMSG_UNREGISTERED], 1u);
}

// A movie referencing three files: three sub-transfers that sort first,
// 3 in 'FTM5', and done only when the fourth part (movie file or last
// sub-transfer) ends; the sub-transfers' results go to the movie handler.
TEST_F(FtmXfer, AMovieIsDoneWhenItsFileAndItsThreeSubTransfersAre)
{
    ASSERT_EQ(FTM_HANDLER_QT_REGISTER(), 1);
    const std::string movie = movieWithThreeFiles(), dest = outUrl("clip.mov");
    const uint32_t id = FTM_TRANSFER(movie.c_str(), dest.c_str(), 0, 200, 9);
    ASSERT_TRUE(pump([&] { return queued(id); }, 20));
    trigger();
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_EXECUTING && subsOf(id).size() == 3; }, 20))
        << status(id) << " " << subsOf(id).size() << " " << text(id) << TEST_FILED_MESSAGES();
    EXPECT_EQ(num(id, FTM_FIELD_DISTRIBUTED), 3u);
    EXPECT_EQ(FTM_HANDLER_TRANSFER_COMPLETED(id, 1, nullptr), 0) << "not while its sub-transfers run";
    EXPECT_EQ(status(id), FTM_STATUS_EXECUTING);
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0].handler->format, FTM_FORMAT_MOVIE);
    EXPECT_EQ(NTM_CURS_RECORD_GET_ID(gFTM->transfersCurs, 0, 0) != id, true) << "sub-transfers sort first";
    for (uint32_t sub : subsOf(id)) {
        EXPECT_EQ(num(sub, FTM_FIELD_PRIORITY), FTM_PRIORITY_SUB);
        EXPECT_NE(url(sub, FTM_FIELD_DEST).find("out:Media]"), std::string::npos) << url(sub, FTM_FIELD_DEST);
    }
    endFile(0);   // the movie file first: its transfer still waits
    for (size_t k = 1; k <= 3; k++) {
        trigger();
        ASSERT_TRUE(pump([&] { return gStarted.size() == k + 1; }, 20)) << "part " << k;
        EXPECT_EQ(status(id), FTM_STATUS_EXECUTING);
        endFile(k);
        ASSERT_TRUE(pump([&] { return num(id, FTM_FIELD_DISTRIBUTED) == 3 - k; }, 20));
    }
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_DONE_DELIVERED; }, 20)) << status(id);
    for (uint32_t sub : subsOf(id)) EXPECT_TRUE(pump([&] { return status(sub) == FTM_STATUS_DONE_DELIVERED; }, 20));
    ASSERT_EQ(gResults.size(), 1u) << "sub-transfers never reach the application";
    EXPECT_EQ(gResults[0].id, id);
    EXPECT_EQ(gResults[0].code, FTM_RESULT_DONE);
}

// A sub-transfer that fails aborts its siblings that have not finished;
// the movie fails with its text once its own file has ended too.
TEST_F(FtmXfer, AFailedSubTransferAbortsItsSiblingsAndFailsTheMovie)
{
    ASSERT_EQ(FTM_HANDLER_QT_REGISTER(), 1);
    const std::string movie = movieWithThreeFiles();
    const uint32_t id = FTM_TRANSFER(movie.c_str(), outUrl("clip.mov").c_str(), 0, 200, 0);
    ASSERT_TRUE(pump([&] { return queued(id); }, 20));
    trigger();
    ASSERT_TRUE(pump([&] { return subsOf(id).size() == 3; }, 20));
    trigger();
    ASSERT_TRUE(pump([] { return gStarted.size() == 2; }, 20));
    const uint32_t failing = gStarted[1].id;
    endFile(1, "Could not read source file!");
    for (uint32_t sub : subsOf(id)) {
        const uint32_t want = sub == failing ? FTM_STATUS_FAILED_DELIVERED : FTM_STATUS_ABORTED_DELIVERED;
        EXPECT_TRUE(pump([&] { return status(sub) == want; }, 20)) << status(sub);
        EXPECT_EQ(text(sub), "Could not read source file!");
    }
    EXPECT_EQ(status(id), FTM_STATUS_EXECUTING) << "its own file still runs";
    endFile(0);
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_FAILED_DELIVERED; }, 20)) << status(id);
    EXPECT_EQ(text(id), "Could not read source file!");
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(gResults[0].id, id);
    EXPECT_EQ(gResults[0].text, "Could not read source file!");
}

// A referenced file whose destination address cannot be made: the one
// sub-transfer made is aborted and the movie fails at once.
TEST_F(FtmXfer, AMovieWhoseSubTransfersCannotAllBeMadeFails)
{
    ASSERT_EQ(FTM_HANDLER_QT_REGISTER(), 1);
    const std::string movie = movieWithThreeFiles();
    gReferenced.resize(1);
    gReferenced.push_back(CP_FSSPEC{});   // a file the description names but nobody can address
    const uint32_t id = FTM_TRANSFER(movie.c_str(), outUrl("clip.mov").c_str(), 0, 200, 0);
    ASSERT_TRUE(pump([&] { return queued(id); }, 20));
    trigger();
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_FAILED_DELIVERED; }, 20)) << status(id);
    EXPECT_EQ(text(id), "Could not start transfer!");
    ASSERT_TRUE(pump([&] { return subsOf(id).size() == 1; }, 20));
    const uint32_t sub = subsOf(id)[0];
    EXPECT_TRUE(pump([&] { return status(sub) == FTM_STATUS_ABORTED_DELIVERED; }, 20)) << status(sub);
    trigger();
    EXPECT_TRUE(gStarted.empty()) << "nothing was copied";
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(gResults[0].id, id);
}

// Another station holds the source: the transfer goes to it at once (no
// trigger), with this station filled in as the destination, shows
// "Distributed" once accepted and is done when that station says so.
TEST_F(FtmXfer, ATransferWhoseSourceIsAtAnotherStationIsDistributed)
{
    FTM_AGENT *agent = startPeer();
    ASSERT_NE(agent, nullptr);
    const uint32_t id = _FTM_DB_TRANSFER_ADD(gFTM, "[v=Peer][l=Media][f=take.mov]", outUrl("take.mov").c_str(), 200,
                                             FTM_STATUS_QUEUED, 0, agent->id, nullptr, nullptr);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_DISTRIBUTED; }, 20)) << status(id);
    uint8_t shown[256];
    _FTM_STATUS_TO_STRING(status(id), shown);
    EXPECT_EQ(FTM_TEST_TEXT(shown), "Distributed");
    ASSERT_EQ(peer.transfers.size(), 1u);
    const FTM_MSG_REQUEST_TRANSFER &q = peer.transfers[0];
    EXPECT_EQ(q.recordId, id);
    EXPECT_EQ(q.priority, 200u);
    CLS_ADR there;
    memcpy(&there, q.destAgent.adr, sizeof there);
    uint8_t machine[256] = {0}, dotted[32] = {0};
    CLS_GET_MACHINE_NAME(machine);
    CLS_IP2IPS(CLS_GET_LOCAL_IPADR(nullptr, nullptr), dotted);
    EXPECT_EQ(FTM_TEST_TEXT(q.destAgent.name), FTM_TEST_TEXT(machine));
    EXPECT_EQ(there.kind, CLS_ADR_KIND_TCPIP);
    EXPECT_NE(there.port, 0);
    EXPECT_EQ(FTM_TEST_TEXT(there.host), FTM_TEST_TEXT(dotted));

    FTM_MSG_TRANSFER_DONE done;
    FTM_MSG_INIT(FTM_TRANSFER_DONE, &done);
    done.success = 1;
    done.recordId = id;
    ASSERT_TRUE(CLS_SERVER_SEND(peer.server, peer.pipe, &done, FTM_TRANSFER_DONE, sizeof done));
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_DONE_DELIVERED; }, 20)) << status(id);
    EXPECT_EQ(num(id, FTM_FIELD_DISTRIBUTED), 0u);
}

// The source has no path here and the destination is on a server; the
// agent holds both: it becomes the source agent and the destination agent,
// and the transfer is distributed to it with its own address as the
// destination's.
TEST_F(FtmXfer, AnAgentsBetterPathsMakeItTheHolder)
{
    FTM_AGENT *agent = startPeer();
    ASSERT_NE(agent, nullptr);
    peer.sourceType = FTM_PATH_LOCAL;
    peer.destType = FTM_PATH_LOCAL;
    const uint32_t id = FTM_TRANSFER("[f=take.mov]", "[h=peer.example][s=Out][f=take.mov]", 0, 200, 0);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump([&] { return queued(id); }, 20)) << status(id);
    EXPECT_EQ(peer.pathRequests, 1u);
    EXPECT_EQ(num(id, FTM_FIELD_SOURCE_AGENT), agent->id);
    EXPECT_EQ(num(id, FTM_FIELD_SOURCE_TYPE), uint32_t(FTM_PATH_LOCAL));
    EXPECT_EQ(num(id, FTM_FIELD_DEST_TYPE), uint32_t(FTM_PATH_LOCAL));
    trigger();
    ASSERT_TRUE(pump([&] { return status(id) == FTM_STATUS_DISTRIBUTED; }, 20)) << status(id) << " " << text(id);
    ASSERT_EQ(peer.transfers.size(), 1u);
    EXPECT_EQ(FTM_TEST_TEXT(peer.transfers[0].destAgent.name), "Peer Station");
    EXPECT_EQ(memcmp(peer.transfers[0].destAgent.adr, &agent->address, sizeof agent->address), 0);
    EXPECT_TRUE(gStarted.empty()) << "nothing runs here";
}

// Another station asks this one twice for the same transfer: one row,
// both requests accepted; the result reaches the requester once it
// announces itself.
TEST_F(FtmXfer, ARepeatedRequestIsAcceptedOnceAndItsResultGoesBack)
{
    FTM_TEST_ACCESS access(dir + "/modules");
    FTM_TEST_HEARD heard;
    CLS_CLIENT *c = FTM_TEST_CLIENT(&heard);
    ASSERT_NE(c, nullptr);
    CLS_ADR adr = FTM_TEST_LOOPBACK(serverPort());
    ASSERT_TRUE(CLS_CLIENT_OPEN(c, &adr));
    ASSERT_NE(FTM_TEST_LOG_ON(c, &heard, [&](std::function<bool()> done) {
                  return pump([&] { CLS_CLIENT_IDLE(c); return done(); }, 20);
              }),
              0u);
    FTM_MSG_REQUEST_TRANSFER q;
    FTM_MSG_INIT(FTM_REQUEST_TRANSFER, &q);
    q.recordId = 77;
    q.reference = 0x1234;
    q.ip = 0x7F000001;
    q.priority = 200;
    strcpy(q.source, urlIn(dir, "gone.dat").c_str());
    strcpy(q.dest, outUrl("gone.dat").c_str());
    CLS_CLIENT_SEND(c, &q, FTM_REQUEST_TRANSFER, sizeof q);
    CLS_CLIENT_SEND(c, &q, FTM_REQUEST_TRANSFER, sizeof q);
    auto idle = [&] { CLS_CLIENT_IDLE(c); };
    ASSERT_TRUE(pump([&] { idle(); return heard.size() == 2; }, 20));
    for (const auto &[type, bytes] : heard) {
        ASSERT_EQ(type, FTM_REPLY_TRANSFER);
        FTM_MSG_REPLY_TRANSFER r;
        memcpy(&r, bytes.data(), sizeof r);
        EXPECT_EQ(r.recordId, 77u);
        EXPECT_EQ(r.reference, 0x1234u);
        EXPECT_EQ(r.accepted, 1);
    }
    // Run here: its source is gone, so it fails; no connection has said who
    // the requester is yet, so the result waits.
    ASSERT_TRUE(pump([&] {
        idle();
        return _FTM_TRANSFER_FIND(gFTM, 77, 0x7F000001) >= 0;
    }, 20));
    const uint32_t id = NTM_CURS_RECORD_GET_ID(gFTM->transfersCurs, 0, uint32_t(_FTM_TRANSFER_FIND(gFTM, 77, 0x7F000001)));
    ASSERT_TRUE(pump([&] { idle(); return status(id) == FTM_STATUS_FAILED; }, 20)) << status(id);
    EXPECT_EQ(NTM_CURS_RECORD_COUNT(gFTM->transfersCurs, 0), 1u) << "one transfer for both requests";

    FTM_MSG_CLIENT_INFO ci;
    FTM_MSG_INIT(FTM_CLIENT_INFO, &ci);
    ci.ip = 0x7F000001;
    CLS_CLIENT_SEND(c, &ci, FTM_CLIENT_INFO, sizeof ci);
    ASSERT_TRUE(pump([&] { idle(); return heard.size() == 4; }, 20)) << heard.size();
    EXPECT_EQ(heard[2].first, FTM_REPLY_CLIENT_INFO);
    ASSERT_EQ(heard[3].first, FTM_TRANSFER_DONE);
    FTM_MSG_TRANSFER_DONE d;
    memcpy(&d, heard[3].second.data(), sizeof d);
    EXPECT_EQ(d.success, 0);
    EXPECT_EQ(d.recordId, 77u);
    EXPECT_EQ(d.reference, 0x1234u);
    EXPECT_EQ(FTM_TEST_TEXT(d.text), "Source file not found!");
    EXPECT_TRUE(pump([&] { idle(); return status(id) == FTM_STATUS_FAILED_DELIVERED; }, 20)) << status(id);
    FTM_KILL();
    EXPECT_TRUE(pump([&] { idle(); return !CLS_PIPE_IS_OPEN(c->pipe); }, 20));
    CLS_CLIENT_KILL(c);
}

// Requests over loopback are refused when the station did not log on over
// its pipe, or a path it names on this station lies outside the roots,
// however it is spelled; nothing is queued for them.
TEST_F(FtmXfer, RequestsFromStationsNotLoggedOnOrForPathsOutsideTheRootsAreRefused)
{
    FTM_TEST_ACCESS access(dir + "/modules");
    const std::string outside = TEST_TEMP_DIR("ftmxfer-outside");
    TEST_WRITE_FILE(outside + "/secret.dat", {'s'});
    file("inside.dat");
    ASSERT_EQ(symlink((outside + "/secret.dat").c_str(), (dir + "/link.dat").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/linkdir").c_str()), 0);
    const std::string out = dir + "/out";
    mkdir(out.c_str(), 0755);
    // This folder, then up and into the outside folder by name.
    char dotdot[OBJURL_SIZE];
    strcpy(dotdot, urlIn(dir, "secret.dat").c_str());
    uint8_t l[256];
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_GET_VAL(dotdot, OBJURL_LOCALPATH, OBJURL_STYLE_NATIVE, l));
    const std::string up = FTM_TEST_TEXT(l) + ":..:" + std::filesystem::path(outside).filename().string();
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_SET_VAL(dotdot, OBJURL_LOCALPATH, TEST_PSTR(up.c_str())));

    std::vector<CLS_CLIENT *> clients;
    std::vector<FTM_TEST_HEARD> heard(2);
    for (FTM_TEST_HEARD &h : heard) {
        clients.push_back(FTM_TEST_CLIENT(&h));
        CLS_ADR adr = FTM_TEST_LOOPBACK(serverPort());
        ASSERT_TRUE(CLS_CLIENT_OPEN(clients.back(), &adr));
    }
    auto idle = [&] { for (CLS_CLIENT *c : clients) CLS_CLIENT_IDLE(c); };
    // Client 1 logs on; client 0 only tries, with a wrong password (after
    // it, so that the failure's wait on the name does not hold client 1).
    ASSERT_NE(FTM_TEST_LOG_ON(clients[1], &heard[1], [&](std::function<bool()> done) {
                  return pump([&] { idle(); return done(); }, 20);
              }),
              0u);
    EXPECT_EQ(FTM_TEST_LOG_ON(clients[0], &heard[0], [&](std::function<bool()> done) {
                  return pump([&] { idle(); return done(); }, 20);
              }, "wrong horse"),
              0u);

    const char *kOutside = "Path outside the allowed folders!";
    struct Case {
        const char *what;
        size_t client;
        uint32_t code, flags;
        std::string source, dest;
        const char *text;   // null: accepted
    } cases[] = {
        {"not logged on", 0, FTM_REQUEST_TRANSFER, 0, urlIn(dir, "inside.dat"), urlIn(out, "a.dat"), "Not logged on!"},
        {"client program not logged on", 0, FTM_REQUEST_CLIENT_TRANSFER, 0, urlIn(dir, "inside.dat"), urlIn(out, "a.dat"),
         "Not logged on!"},
        {"source outside", 1, FTM_REQUEST_TRANSFER, 0, urlIn(outside, "secret.dat"), urlIn(out, "b.dat"),
         kOutside},
        {"source through ..", 1, FTM_REQUEST_TRANSFER, 0, dotdot, urlIn(out, "c.dat"), kOutside},
        {"source through a linked file", 1, FTM_REQUEST_TRANSFER, 0, urlIn(dir, "link.dat"), urlIn(out, "d.dat"), kOutside},
        {"source through a linked folder", 1, FTM_REQUEST_TRANSFER, 0, urlIn(dir + "/linkdir", "secret.dat"),
         urlIn(out, "e.dat"), kOutside},
        {"client program's source outside", 1, FTM_REQUEST_CLIENT_TRANSFER, 0,
         urlIn(outside, "secret.dat"), urlIn(out, "f.dat"), kOutside},
        {"client program's destination outside", 1, FTM_REQUEST_CLIENT_TRANSFER, 0, urlIn(dir, "inside.dat"),
         urlIn(outside, "g.dat"), kOutside},
        {"a delete outside", 1, FTM_REQUEST_TRANSFER, FTM_FLAG_DELETE, urlIn(dir, "link.dat"), "", kOutside},
        {"inside, logged on", 1, FTM_REQUEST_TRANSFER, 0, urlIn(dir, "inside.dat"), urlIn(out, "h.dat"), nullptr},
    };
    uint32_t recordId = 500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recordId++;
        FTM_MSG_REQUEST_TRANSFER q;
        FTM_MSG_INIT(c.code, &q);
        q.recordId = recordId;
        q.ip = 0x7F000001;
        q.priority = 200;
        q.flags = c.flags;
        strcpy(q.source, c.source.c_str());
        strcpy(q.dest, c.dest.c_str());
        FTM_TEST_HEARD &h = heard[c.client];
        h.clear();
        CLS_CLIENT_SEND(clients[c.client], &q, c.code, sizeof q);
        ASSERT_TRUE(pump([&] { idle(); return !h.empty(); }, 20));
        ASSERT_EQ(h[0].first, FTM_REPLY_TRANSFER);
        FTM_MSG_REPLY_TRANSFER r;
        memcpy(&r, h[0].second.data(), sizeof r);
        EXPECT_EQ(r.recordId, recordId);
        EXPECT_EQ(r.accepted, c.text ? 0 : 1);
        if (c.text) {
            EXPECT_EQ(FTM_TEST_TEXT(r.text), c.text);
        }
        // A refusal is decided before anything is stored.
        if (c.text) {
            EXPECT_LT(_FTM_TRANSFER_FIND(gFTM, recordId, q.ip), 0);
        } else {
            EXPECT_TRUE(pump([&] { idle(); return _FTM_TRANSFER_FIND(gFTM, recordId, q.ip) >= 0; }, 20));
        }
    }
    EXPECT_TRUE(KELD_TEST_EXISTS(outside + "/secret.dat"));
    // The logon goes with its pipe.
    uint32_t loggedOn = 0;
    for (const FTM_CONN &c : gFTM->connections)
        if (KELDACM_PIPE_PROVED(c.pipe)) loggedOn = c.pipe;
    ASSERT_NE(loggedOn, 0u);
    FTM_KILL();
    EXPECT_TRUE(pump([&] { idle(); return !CLS_PIPE_IS_OPEN(clients[0]->pipe) && !CLS_PIPE_IS_OPEN(clients[1]->pipe); }, 20));
    EXPECT_EQ(KELDACM_PIPE_PROVED(loggedOn), 0);
    for (CLS_CLIENT *c : clients) CLS_CLIENT_KILL(c);
}

// Where the access manager runs, silent connections to the transfer port
// are bounded as on its own server: one address holds a few, the rest
// close at once, those left close when their time is up; a station that
// logs on meanwhile has its transfer taken and its pipe kept.
TEST_F(FtmXfer, SquattersOnTheTransferPortLeaveRoomForAStationThatLogsOn)
{
    FTM_KILL();
    FTM_TEST_ACCESS access(dir + "/modules");
    ASSERT_EQ(FTM_INIT(0, completion, 0), 1) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(pump(FTM_TEST_READY, 20));
    const CLS_SERVER_GUARD &g = KELDACM_SERVER_GUARD;
    constexpr uint32_t kSquatter = 0x7F000009;   // 127.0.0.9
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> squatters;
    for (uint32_t i = 0; i < g.perPeer + 4u; i++) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(kSquatter);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        squatters.push_back(fd);
    }
    auto heldBySquatters = [] {
        uint32_t n = 0;
        for (CLS_PIPE *p = gFTM->server->pipes; p; p = reinterpret_cast<CLS_PIPE *>(p->links.next))
            n += CLS_PIPE_IS_OPEN(p) && p->peerIP == kSquatter ? 1 : 0;
        return n;
    };
    // Those the server closed: whatever it sent first is read and dropped.
    auto cutSquatters = [&] {
        uint32_t n = 0;
        char b[512];
        for (int fd : squatters) {
            ssize_t got;
            while ((got = recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) {
            }
            n += got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(pump([&] { return cutSquatters() == squatters.size() - g.perPeer; }, 20)) << heldBySquatters();
    EXPECT_EQ(heldBySquatters(), g.perPeer);

    FTM_TEST_HEARD heard;
    CLS_CLIENT *c = FTM_TEST_CLIENT(&heard);
    ASSERT_NE(c, nullptr);
    CLS_ADR adr = FTM_TEST_LOOPBACK(serverPort());
    ASSERT_TRUE(CLS_CLIENT_OPEN(c, &adr));
    auto idle = [&] { CLS_CLIENT_IDLE(c); };
    ASSERT_NE(FTM_TEST_LOG_ON(c, &heard, [&](std::function<bool()> done) {
                  return pump([&] { idle(); return done(); }, 20);
              }),
              0u);
    FTM_MSG_REQUEST_TRANSFER q;
    FTM_MSG_INIT(FTM_REQUEST_TRANSFER, &q);
    q.recordId = 90;
    q.ip = 0x7F000001;
    q.priority = 200;
    strcpy(q.source, urlIn(dir, file("kept.dat").substr(dir.size() + 1)).c_str());
    strcpy(q.dest, outUrl("kept.dat").c_str());
    CLS_CLIENT_SEND(c, &q, FTM_REQUEST_TRANSFER, sizeof q);
    ASSERT_TRUE(pump([&] { idle(); return !heard.empty(); }, 20));
    ASSERT_EQ(heard[0].first, FTM_REPLY_TRANSFER);
    FTM_MSG_REPLY_TRANSFER r;
    memcpy(&r, heard[0].second.data(), sizeof r);
    EXPECT_EQ(r.accepted, 1) << FTM_TEST_TEXT(r.text);

    CPT_ADD_SECONDS(&gFtmxferNow, g.admitSeconds + 1);
    EXPECT_TRUE(pump([&] { idle(); return cutSquatters() == squatters.size(); }, 20)) << heldBySquatters();
    EXPECT_EQ(heldBySquatters(), 0u);
    EXPECT_TRUE(CLS_PIPE_IS_OPEN(c->pipe)) << "the station that logged on stays";
    for (int fd : squatters) close(fd);
    FTM_KILL();
    EXPECT_TRUE(pump([&] { idle(); return !CLS_PIPE_IS_OPEN(c->pipe); }, 20));
    CLS_CLIENT_KILL(c);
}

// Where no access manager runs, a logon's start is refused at once, so
// that another station's manager that logs on for its user goes on.
TEST_F(FtmXfer, AServerWithoutTheAccessManagerRefusesALogonAtOnce)
{
    FTM_TEST_HEARD heard;
    CLS_CLIENT *c = FTM_TEST_CLIENT(&heard);
    ASSERT_NE(c, nullptr);
    CLS_ADR adr = FTM_TEST_LOOPBACK(serverPort());
    ASSERT_TRUE(CLS_CLIENT_OPEN(c, &adr));
    KELDACM_AUTH_START start{};
    STR_C2P(FTM_TEST_ACCESS::kName, start.name);
    CLS_CLIENT_SEND(c, &start, KELDACM_MSG_AUTH_START, sizeof start);
    ASSERT_TRUE(pump([&] { CLS_CLIENT_IDLE(c); return !heard.empty(); }, 20));
    ASSERT_EQ(heard[0].first, KELDACM_MSG_AUTH_RESULT);
    ASSERT_EQ(heard[0].second.size(), sizeof(KELDACM_AUTH_RESULT));
    EXPECT_EQ(CORE_GET_BE32(heard[0].second.data()), 0u) << "nobody proved";
    FTM_KILL();
    EXPECT_TRUE(pump([&] { CLS_CLIENT_IDLE(c); return !CLS_PIPE_IS_OPEN(c->pipe); }, 20));
    CLS_CLIENT_KILL(c);
}

// Another station's transfer manager asks a server's (keld with the access
// manager and the transfer manager, a process of its own) to run a transfer
// whose source lies there: refused while nobody is logged on at this
// station; once a user is, the agent's pipe logs on for that user and the
// file arrives here.
TEST_F(FtmXfer, AnotherStationsManagerIsServedOnlyForTheUserLoggedOnThere)
{
    const std::string srv = dir + "/server", served = dir + "/served";
    mkdir(served.c_str(), 0755);
    TEST_WRITE_FILE(served + "/take.dat", {'t', 'a', 'k', 'e'});
    uint16_t acmPort = 0, ftmPort = 0;
    auto place = [&] {
        acmPort = KELD_TEST_FREE_PORT();
        ftmPort = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(srv, acmPort);
        FTM_TEST_WRITE_SETTINGS(srv, ftmPort);
        return true;
    };
    place();
    TEST_WRITE_FILE(srv + "/FTM Roots", std::vector<uint8_t>(served.begin(), served.end()));
    KeldGroupGuard child{KELD_TEST_START_LISTENING(srv, dir + "/server.err", {"--mask", "0x210"},
                                                   [&] { return std::vector<uint16_t>{acmPort, ftmPort}; }, place)};
    ASSERT_GT(child.pid, 0) << "the server does not listen";

    // This process is a station of that server as well.
    struct LinkBack {
        KELD_APPL_ACM_HANDLERS saved = gKELD_APPL_ACM;
        ~LinkBack()
        {
            _KELDACM_LINK_RESET();
            gKELD_APPL_ACM = saved;
        }
    } linkBack;
    gKELD_APPL_ACM.clientData = KELDACM_CLIENT_DATA;
    gKELD_APPL_ACM.clientStatus = KELDACM_CLIENT_STATUS;
    KELD_TEST_REGISTER_STATION(dir + "/station", acmPort);
    auto run = [](const std::function<bool()> &done, double seconds) {
        return FTM_TEST_PUMP([&] { KELDACM_APPL_IDLE(); return done(); }, seconds, true);
    };
    ASSERT_TRUE(run([] { return KELDACM_APPL_CONTEXT_GET()->applId != 0; }, 30)) << "no registration answer";

    // The destination is this station's server on loopback.
    FTM_AGENT_ADR here{};
    FTM_PSTR_SET(here.name, sizeof here.name, TEST_PSTR("here"));
    const CLS_ADR back = FTM_TEST_LOOPBACK(serverPort());
    memcpy(here.adr, &back, sizeof back);
    // A new agent for the server (its pipe logs on when it opens) asks for
    // the transfer; the transfer's row once its result is in.
    auto askServer = [&](const std::string &name) -> uint32_t {
        for (const FTM_AGENT *a : gFTM->agents) _FTM_DB_AGENT_REMOVE(gFTM, a->id);
        EXPECT_TRUE(run([] { return gFTM->agents.empty(); }, 20));
        const CLS_ADR adr = FTM_TEST_LOOPBACK(ftmPort);
        EXPECT_TRUE(_FTM_DB_AGENT_ADD(gFTM, &adr));
        if (!run([] { return gFTM->agents.size() == 1 && gFTM->agents[0]->status == FTM_AGENT_READY; }, 30)) return 0;
        const uint32_t id = _FTM_DB_TRANSFER_ADD(gFTM, urlIn(served, "take.dat").c_str(), outUrl(name).c_str(), 200,
                                                 FTM_STATUS_QUEUED, 0, gFTM->agents[0]->id, &here, nullptr);
        EXPECT_TRUE(run([&] { return status(id) == FTM_STATUS_DONE_DELIVERED || status(id) == FTM_STATUS_FAILED_DELIVERED; },
                        60))
            << status(id) << " " << text(id);
        return id;
    };

    uint32_t id = askServer("before.dat");
    ASSERT_NE(id, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(status(id), uint32_t(FTM_STATUS_FAILED_DELIVERED));
    EXPECT_EQ(text(id), "Not logged on!");
    EXPECT_FALSE(KELD_TEST_EXISTS(dir + "/out/before.dat"));
    EXPECT_STREQ(gFTM->agents[0]->dropFolder, "") << "nor where the server's files lie";

    uint8_t name[256], password[256];
    STR_C2P("Administrator", name);
    STR_C2P(KELD_TEST_ADMIN_PASSWORD(srv).c_str(), password);
    KELDACM_CLIENT_INFO info{};
    ASSERT_EQ(KELDACM_CLIENT_VERIFY(&info, name, password, 0), KELDACM_USER_ADMIN);
    id = askServer("after.dat");
    ASSERT_NE(id, 0u) << TEST_FILED_MESSAGES();
    EXPECT_EQ(status(id), uint32_t(FTM_STATUS_DONE_DELIVERED)) << text(id);
    EXPECT_EQ(TEST_READ_FILE(dir + "/out/after.dat"), (std::vector<uint8_t>{'t', 'a', 'k', 'e'}));
    EXPECT_NE(std::string(gFTM->agents[0]->dropFolder).find("FTM Drop Folder"), std::string::npos);
}

}   // namespace
