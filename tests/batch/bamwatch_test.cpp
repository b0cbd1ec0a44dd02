// The outside archive system's web form, the watched-folder commands and
// the playout registration commands, run in this process against a real
// server (keld with the content, event, access, resource, batch and render
// manager bits) that holds the clips, materials, containers, keys,
// scheduler servers and proxy formats: the web form is a python3 server on
// loopback, the folders are temporary ones, the playout product a peer of
// the test on a loopback port, the render machine the server dispatches
// export jobs to this test program run again. The restore's watch runs on
// the test's clock: in this process on the fixed wall clock, on the server
// on the master clock the server takes its time from (this test program
// run again, which the test sets ahead).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/complink.h"
#include "app/matspec.h"
#include "app/remdata.h"
#include "app/sysmess.h"
#include "batch/bamexec.h"
#include "batch/bamtv.h"
#include "batch/bamwatch.h"
#include "batch/batch.h"
#include "comm/address.h"
#include "comm/http.h"
#include "comm/linkctl.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/container.h"
#include "content/content.h"
#include "content/dirsetup.h"
#include "content/extid.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "devices/rtc.h"
#include "engine/comdel.h"
#include "events/evmdb.h"
#include "events/evmsched.h"
#include "platform/wallclock.h"
#include "render/prmeng.h"
#include "render/prmrec.h"
#include "render/prmrfu.h"

#include "comm/pypeer.h"
#include "content/content_server.h"
#include "render/prm_machine.h"
#include "bam_fixture.h"

namespace bamwatch_test {

constexpr uint32_t kCLIP = CP_FOURCC("CLIP"), kCOME = CP_FOURCC("COME"), kMEDI = CP_FOURCC("MEDI"),
                   kMCON = CP_FOURCC("MCON"), kTHID = CP_FOURCC("THID"), kSERV = CP_FOURCC("SERV");
// Fields that point to a row carry the code of the table they point into: fClip, fMaterial,
// fContainer and fService hold ids from CLIP, MEDI, MCON and SERV. Codes are four characters long,
// so 'ID' is filled up with two blanks.
enum : uint32_t {
    fName = CP_FOURCC("NAME"), fClip = CP_FOURCC("CLIP"), fMaterial = CP_FOURCC("MEDI"), fComponent = CP_FOURCC("COMP"),
    fStatus = CP_FOURCC("MSTA"), fKind = CP_FOURCC("KIND"), fFile = CP_FOURCC("FNAM"), fContainer = CP_FOURCC("MCON"),
    fFlavour = CP_FOURCC("FLAV"), fFlag = CP_FOURCC("FLAG"), fData = CP_FOURCC("DATA"), fThing = CP_FOURCC("ID  "),
    fService = CP_FOURCC("SERV"), fNumber = CP_FOURCC("NUMB"), fText = CP_FOURCC("TEXT"), fDura = CP_FOURCC("DURA"),
    fFree = CP_FOURCC("FREE"), fFrom = CP_FOURCC("FROM"),
};
constexpr uint32_t kClipKind = CP_FOURCC("clip"), kMooV = CP_FOURCC("MooV");
// The clip number the test's playout peer hands out. An arbitrary value, so finding it in a key
// row shows that the number came back over the link.
constexpr uint32_t kPlayoutNumber = 4321;

// A file that cannot be opened reads as an empty string, so a test expecting an empty file has to
// ask exists() as well.
std::string readAll(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Debug lines and system messages of this process.
std::vector<std::string> gLines;
// Filled from two sides: by catchLines with messages of this process and by catchReports with
// those the server broadcasts.
std::vector<std::pair<uint32_t, std::string>> gSystem;   // message id, text
// Files each message as "text|detail|code", the form that logged() compares prefixes with. A
// message with an id other than 0 goes into gSystem too. The copy is converted, not the sender's
// data.
int32_t catchLines(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    if (m.messageId) gSystem.push_back({m.messageId, STR_TEXT(m.detail)});
    gLines.push_back(STR_TEXT(m.text) + "|" + STR_TEXT(m.detail) + "|" + std::to_string(int32_t(m.code)));
    return 1;
}

// The playout product: records what it hears, answers a create with
// kPlayoutNumber.
struct Playout {
    CLS_SERVER *server = nullptr;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> heard;
    // Runs on whatever thread of control idles the servers, so the peer hears nothing unless a
    // test calls CLS_SERVERS_IDLE_ALL or reads the clock through peerClock. A message without data
    // is filed with an empty body.
    static void data(uintptr_t user, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe)
    {
        auto *s = reinterpret_cast<Playout *>(user);
        const auto *p = static_cast<const uint8_t *>(d);
        s->heard.push_back({type, std::vector<uint8_t>(p, p + (d ? size : 0))});
        // Only a create gets an answer: the number as four big-endian bytes, sent back on the pipe
        // it came from.
        if (type == KELDTV_MSG_CREATE_CLIP) {
            uint8_t answer[4];
            CORE_PUT_BE32(answer, kPlayoutNumber);
            CLS_SERVER_SEND(s->server, pipe, answer, KELDTV_MSG_CREATE_ANSWER, sizeof answer);
        }
        // The handler owns the message's memory. It is released last, after the bytes have been
        // copied into `heard`.
        MEM_DISPOSE_PTR(&d);
    }
    // The object's address is given to the server as user data, so a Playout must stay where it is
    // as long as its server lives. Tests check `server` for null, the sign that the port could not
    // be opened.
    explicit Playout(uint16_t port)
    {
        CLS_SERVER_SETTINGS set{};
        set.transports = CLS_SERVER_T_TCPIP;
        set.tcpPipes = 2;
        set.tcpPort = int16_t(port);
        server = CLS_SERVER_INIT(&set, data, nullptr, nullptr, nullptr, reinterpret_cast<uintptr_t>(this));
    }
    ~Playout() { CLS_SERVER_KILL(server); }
};
// While the link waits for its answer nothing else runs the peer: the
// clock's readings do.
uint32_t peerClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    // Idling the servers can itself read the clock and come back here. The flag lets such an inner
    // reading return the time only, instead of recursing.
    static bool inside;
    if (!inside) {
        inside = true;
        _OT_IDLE(0);
        CLS_SERVERS_IDLE_ALL();
        inside = false;
    }
    if (out) CPT_RTC_GET(out);
    return 0;
}

// Reads the Pascal string that begins at byte `at`. The offset must lie inside the message.
std::string text(const std::vector<uint8_t> &m, uint32_t at) { return STR_TEXT(&m[at]); }

// The render machine: besides answering as the test says (prm_machine.h),
// it prints "JOB" and the hexadecimal bytes of each job up to the end of
// the fields the export commands fill.
constexpr uint32_t kJobShown = 1100;
void machineData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // Only a run request of the full job size is printed. Whatever the type, the message then goes
    // on to the common handler, which gives the answers.
    if (type == KELDPRM_RFU_RUN && data && size == KELD_RFU_JOB_SIZE) {
        std::string line = "JOB ";
        // Two digits and the terminator for one byte. The whole line is built first and printed in
        // one go, so 1100 bytes become "JOB " and 2200 digits.
        char h[3];
        for (uint32_t i = 0; i < kJobShown; i++) {
            snprintf(h, sizeof h, "%02X", static_cast<const uint8_t *>(data)[i]);
            line += h;
        }
        std::printf("%s\n", line.c_str());
        // Standard output is a pipe here and therefore buffered; without the flush the parent
        // could wait for a job line that is still held in this process.
        std::fflush(stdout);
    }
    prm_machine::machineData(user, type, data, size, pipe);
}
// Not a test but the body of the child program. The DISABLED_ prefix keeps it out of ordinary
// runs, and the environment variable skips it when someone runs the disabled tests by hand.
TEST(WatchMachine, DISABLED_Serve)
{
    if (!std::getenv("KELD_WATCH_MACHINE")) GTEST_SKIP();
    prm_machine::SERVE(machineData, prm_machine::answer);
}
// The parent's side of the render machine: commands go down one pipe as lines, and the jobs it
// prints come back on the other.
struct Machine {
    std::unique_ptr<TEST_CHILD_PEER> peer = std::make_unique<TEST_CHILD_PEER>(
        "batch_tests", "WatchMachine.DISABLED_Serve", "KELD_WATCH_MACHINE", std::vector<std::string>{});
    // Text read from the child and not yet used. It may end in the middle of a line, which the
    // next call of job() completes.
    std::string heard;
    void say(const std::string &line)
    {
        const std::string l = line + "\n";
        // A short write would leave half a command in the pipe, so the full length is expected.
        EXPECT_EQ(write(peer->toChild, l.data(), l.size()), ssize_t(l.size()));
    }
    // The next job the machine received (its bytes up to kJobShown), empty
    // when none came by now; read without waiting.
    std::vector<uint8_t> job()
    {
        // A timeout of 0 makes poll return at once. The loop drains what is there and stops at end
        // of file or an error.
        pollfd p{peer->fromChild, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            char tmp[4096];
            const ssize_t n = read(peer->fromChild, tmp, sizeof tmp);
            if (n <= 0) break;
            heard.append(tmp, size_t(n));
        }
        // `end` is npos both when no "JOB " has come and when its line has no newline yet. In
        // either case nothing is consumed and the caller gets an empty vector, to try again later.
        const size_t at = heard.find("JOB "), end = at == std::string::npos ? at : heard.find('\n', at);
        if (end == std::string::npos) return {};
        std::vector<uint8_t> out;
        for (size_t i = at + 4; i + 1 < end; i += 2)
            out.push_back(uint8_t(std::stoul(heard.substr(i, 2), nullptr, 16)));
        // Removes everything up to and including the job's newline, also any other output before
        // it. A second job stays for the next call.
        heard.erase(0, end + 1);
        return out;
    }
};

// The server's master clock: answers each clock request with this
// machine's time of day and the seconds it was set ahead ("ahead n").
uint32_t gAhead;
// The shift is applied to the whole time before the parts are copied, so seconds, minutes, hours
// and day carry over together: 23:59:50 set ahead by 35 becomes 00:00:25 of the next day. The
// answer is converted just before sending and must not be read afterwards.
void clockData(uintptr_t, uint32_t type, void *data, uint32_t, CLS_PIPE *pipe)
{
    if (type == RTC_MSG_TIME) {
        CPT t{};
        RTC_TIME_ANSWER a{};
        a.usec = CPT_RTC_GET(&t);
        CPT_ADD_SECONDS(&t, gAhead);
        a.hours = t.hours;
        a.minutes = t.minutes;
        a.seconds = t.seconds;
        a.frames = t.frames;
        a.day = t.day;
        RTC_TIME_ANSWER_SWIXEL(&a);
        CLS_SERVER_SEND(prm_machine::gServer, pipe, &a, RTC_MSG_TIME, sizeof a);
    }
    if (data) MEM_DISPOSE_PTR(&data);
}
// Sets the distance to the real time and does not add to it: "ahead 35" followed by "ahead 70"
// leaves the clock 70 seconds ahead. Other lines are ignored.
void clockLine(const std::string &line)
{
    if (line.rfind("ahead ", 0) == 0) gAhead = uint32_t(std::stoul(line.substr(6)));
}
// Started as a child by MasterClock, under the same two guards as the render machine's body.
TEST(WatchClock, DISABLED_Serve)
{
    if (!std::getenv("KELD_WATCH_CLOCK")) GTEST_SKIP();
    prm_machine::SERVE(clockData, clockLine);
}
struct MasterClock {
    std::unique_ptr<TEST_CHILD_PEER> peer = std::make_unique<TEST_CHILD_PEER>(
        "batch_tests", "WatchClock.DISABLED_Serve", "KELD_WATCH_CLOCK", std::vector<std::string>{});
    void ahead(uint32_t seconds)
    {
        const std::string l = "ahead " + std::to_string(seconds) + "\n";
        EXPECT_EQ(write(peer->toChild, l.data(), l.size()), ssize_t(l.size()));
    }
};

// One server serves all tests of the suite, while each test gets its own station, media folder and
// container. Rows of earlier tests therefore stay in the server's bases, and the tests go by the
// ids they created themselves.
struct Watch : ContentServer {
    // The script run that execute() reuses for each command. Its address goes into the global list
    // of scripts, so it has to leave that list before the fixture dies.
    KELDBAM_SCRIPT_RUNTIME run{};
    std::string media;
    uint32_t container = 0;
    // The seconds the fixed wall clock shows. Time stands still in this process until a test moves
    // this value and fixes the clock again.
    int64_t clock = 0;

    static inline std::string sDir;
    static inline uint16_t sPort = 0;
    static inline pid_t sServer = -1;
    static inline std::unique_ptr<Machine> sMachine;
    static inline std::unique_ptr<MasterClock> sClock;
    // The server goes first, while the machine and the clock it is connected to still run. Also
    // fit to be called when nothing was started.
    static void stopServer()
    {
        KELD_TEST_STOP(sServer);
        sServer = -1;
        sMachine.reset();
        sClock.reset();
    }
    // Uses the same folder and port each time, so a restart finds the rows written before it and
    // stations can reach it where it was.
    static pid_t startServer()
    {
        return KELD_TEST_START_SERVER(sDir + "/server", sDir + "/server.err", {"--mask", "0xF5"}, sPort);
    }
    static void SetUpTestSuite()
    {
        // Keeps a server that is already running. On a failed start sServer stays at or below 0
        // and SetUp reports it for each test, since this function returns without asserting.
        if (sServer > 0) return;
        sDir = TEST_TEMP_DIR("watchserver");
        sPort = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(sDir + "/server", sPort);
        // Both children must be up before the settings and the machine's row are written, because
        // their ports are part of them.
        sMachine = std::make_unique<Machine>();
        sClock = std::make_unique<MasterClock>();
        if (!sMachine->peer->port || !sClock->peer->port) return;
        // The server's clock is the master clock's.
        if (!KELD_TEST_SET(sDir + "/server",
                           {"KELD Setup.rtcSource1=master", "KELD Setup.rtcSource2=master",
                            "KELD Setup.rtcSource3=master", "KELD Setup.rtcMasterKind=tcpip",
                            "KELD Setup.rtcMasterHost=127.0.0.1",
                            "KELD Setup.rtcMasterPort=" + std::to_string(sClock->peer->port),
                            "KELD Setup.rtcFlags=" + std::to_string(RTC_F_CLOCK_SOURCE)}))
            return;
        sServer = startServer();
        if (sServer <= 0) return;
        // The render manager reads its machines when it starts: the
        // machine's row is written, then the server starts again.
        const std::string station = sDir + "/station";
        workstationUp(station);
        // Logs on as a station for one purpose, to write the row with the render machine's
        // address. If the log-on fails the row is missing, but the server is restarted all the
        // same.
        if (KELD_TEST_LOG_ON_STATION(station, sPort, "Administrator", KELD_TEST_ADMIN_PASSWORD(sDir + "/server"))) {
            CLS_ADR adr;
            CLS_ADR_INIT(&adr);
            adr.kind = CLS_ADR_KIND_TCPIP;
            STR_C2P("127.0.0.1", adr.host);
            // The field is a signed 16-bit number; a port above 32767 keeps its bits and merely
            // looks negative, 40000 as -25536.
            adr.port = int16_t(sMachine->peer->port);
            const auto *a = reinterpret_cast<const uint8_t *>(&adr);
            putRow(gKELDACM_CLIENT, KELD_PRM_BASE_ID, KELDPRM_TABLE_RFUS,
                   {{KELDPRM_F_NAME, 0, "Vault"},
                    {KELDPRM_F_DATA, 0, nullptr, std::vector<uint8_t>(a, a + sizeof adr)}});
        }
        // The restart is handed over as a callback to run as part of taking the station down. Both
        // starts write to sServer, so SetUp judges the second one.
        workstationDown([] {
            KELD_TEST_STOP(sServer);
            sServer = startServer();
        });
    }
    void SetUp() override
    {
        ASSERT_GT(sServer, 0) << "the server does not listen";
        dir = TEST_TEMP_DIR("watch");
        port = sPort;
        settings = dir + "/station";
        ASSERT_NO_FATAL_FAILURE(workstationUp(settings));
        ASSERT_TRUE(logOn("Administrator", KELD_TEST_ADMIN_PASSWORD(sDir + "/server"))) << TEST_FILED_MESSAGES();
        KELD_CONTENT_REGISTER();
        KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        // Events and rendering use the one connection to the test server unless a connection of
        // their own is already set.
        if (!ctx->conn[KELDACM_CONN_EVENT]) ctx->conn[KELDACM_CONN_EVENT] = gKELDACM_CLIENT;
        if (!ctx->conn[KELDACM_CONN_RENDER]) ctx->conn[KELDACM_CONN_RENDER] = gKELDACM_CLIENT;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchLines, 0, 0, 0, 0, 0);
        gLines.clear();
        gSystem.clear();
        media = dir + "/Media Files";
        // The two subfolders carry the names the watched-folder commands work with: files to
        // archive are moved into the first, requests for a restore are put into the second.
        mkdir(media.c_str(), 0755);
        mkdir((media + "/Archive These").c_str(), 0755);
        mkdir((media + "/Restore These").c_str(), 0755);
        container = folderContainer("Media", media);
        // Starts from the real time and then stops the clock, so the 30-second watch in this
        // process moves only when a test says so.
        clock = int64_t(time(nullptr));
        PLAT_WALLCLOCK_FIX(1, clock, 0, 0);
    }
    void TearDown() override
    {
        // The clock is released first, then the modules drop their watches, links and hooks while
        // the station is still connected; the base class disconnects last.
        PLAT_WALLCLOCK_FIX(0, 0, 0, 0);
        _KELDBAM_WATCH_RESET();
        _KELDBAM_TV_RESET();
        _KELDTV_REMOTE_KILL();
        gKELD_APPL_BATCH = {};
        gKELDBAM_WATCH_UI = {};
        // Takes the fixture's own run out of the global list, which would otherwise keep a pointer
        // to a destroyed member.
        std::erase(gKELD_BAM_SCRIPTs, &run);
        _KELDCOM_EXTID_RESET();
        ContentServer::TearDown();
    }
    static uint32_t put(uint32_t base, uint32_t table, std::initializer_list<RowField> fields)
    {
        return putRow(gKELDACM_CLIENT, base, table, fields);
    }
    static uint32_t folderContainer(const char *name, const std::string &path)
    {
        CP_FSSPEC folder{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &folder, 1), 0);
        // The container's setup is a block of bytes: the kind as a 32-bit 1 in this machine's byte
        // order and the folder as an object URL, each at its own offset, the rest zero.
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        const uint32_t one = 1;
        memcpy(setup.data() + DIR_SERVER_SETUP_KIND, &one, 4);
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, reinterpret_cast<char *>(&setup[DIR_SERVER_SETUP_FOLDER]), 0));
        return put(KELD_COM_BASE_ID, kMCON,
                   {{fName, 0, name}, {fKind, uint32_t(KELDCOM_CONTAINER_KIND_FOLDER)}, {fData, 0, nullptr, setup}});
    }
    // A material (file on disk when asked) on the clip's list at component.
    uint32_t material(uint32_t clip, const std::string &file, uint32_t status, bool onDisk = true,
                      uint32_t flavour = 5, uint32_t component = 1)
    {
        // The contents name the file, and with onDisk false only the row exists. That is how the
        // tests get an off-line material or one whose file is missing.
        if (onDisk) std::ofstream(media + "/" + file) << "frames of " + file;
        const uint32_t m = put(KELD_COM_BASE_ID, kMEDI,
                               {{fName, 0, "m"}, {fKind, KELD_MATERIAL_KIND_FILE}, {fStatus, status},
                                {fFile, 0, file.c_str()}, {fContainer, container}, {fFlavour, flavour}});
        // The link between clip and material is a row of its own. A test can add another such row
        // to list one material twice.
        put(KELD_COM_BASE_ID, kCOME, {{fClip, clip}, {fMaterial, m}, {fComponent, component}});
        return m;
    }
    // The raw bytes of a duration in this machine's layout, as the row stores them.
    static std::vector<uint8_t> seconds(uint8_t s)
    {
        CPD d{};
        d.seconds = s;
        std::vector<uint8_t> b(sizeof d);
        memcpy(b.data(), &d, sizeof d);
        return b;
    }
    // Four seconds long, a length the customer archive test counts on when it works out the
    // expected frames.
    uint32_t clip(const char *name) { return put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, name}, {fDura, 0, nullptr, seconds(4)}}); }
    // Reads one 32-bit field straight from the server. A missing row gives 0xFFFFFFFF, which keeps
    // it apart from a field that holds 0.
    static uint32_t word(uint32_t base, uint32_t table, uint32_t id, uint32_t field)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(base, table, gKELDACM_CLIENT, id, NTM_CURS_F_RAW);
        uint32_t v = 0xFFFFFFFF;
        if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, field, 0, &v, 4);
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }
    static uint32_t status(uint32_t m) { return word(KELD_COM_BASE_ID, kMEDI, m, fStatus); }
    static uint32_t flags(uint32_t c) { return word(KELD_COM_BASE_ID, kCLIP, c, fFlag); }
    // The key rows of a thing for a server: (number, text, free).
    struct Key {
        uint32_t number;
        std::string text;
        uint8_t free;
    };
    // Fetches the whole key table and picks the matching rows here, so the size of the result also
    // shows duplicates and removed keys.
    static std::vector<Key> keys(uint32_t thing, uint32_t serverId)
    {
        std::vector<Key> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kTHID, gKELDACM_CLIENT, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t t = 0, s = 0, n = 0;
            uint8_t txt[256] = {}, fr = 0;
            NTM_CURS_FIELD_GET(c, 0, fThing, i, &t, 4);
            NTM_CURS_FIELD_GET(c, 0, fService, i, &s, 4);
            NTM_CURS_FIELD_GET(c, 0, fNumber, i, &n, 4);
            NTM_CURS_FIELD_GET(c, 0, fText, i, txt, 64);
            NTM_CURS_FIELD_GET(c, 0, fFree, i, &fr, 1);
            if (t == thing && s == serverId) out.push_back({n, STR_TEXT(txt), fr});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    // A scheduler server of a kind (with a playout address).
    static uint32_t server(uint16_t kind, const CLS_ADR *address = nullptr)
    {
        // The kind is stored big-endian and the address in its stored form. Without an address
        // those bytes stay zero, enough for servers that get keys only.
        std::vector<uint8_t> data(KELDEVM_SERV_DATA_SIZE, 0);
        CORE_PUT_BE16(&data[KELDEVM_SERV_KIND], kind);
        if (address) CLS_ADR_TO_STORED(address, &data[KELDEVM_SERV_ADDRESS]);
        return put(KELD_EVM_BASE_ID, kSERV, {{fName, 0, "Air"}, {fData, 0, nullptr, data}});
    }
    // The playout product's scheduler server at a loopback port.
    static uint32_t playoutAt(uint16_t peerPort)
    {
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);
        adr.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", adr.host);
        adr.port = int16_t(peerPort);
        return server(KELDEVM_SCHED_KIND_PLAYOUT, &adr);
    }
    bool dated(uint32_t clipId)
    {
        // Static, because the callback is a lambda without captures. The value -1 means that no
        // answer has come yet, and it is set again before each question.
        static int32_t heard;
        heard = -1;
        const uint32_t job = KELD_COM_PROP_GET_EXT(clipId, kClipKind, CP_FOURCC("ARDA"), nullptr, 0,
                                                   [](int32_t s, uint32_t, KELD_PROP_DATA *v, uint32_t) {
                                                       heard = s;
                                                       KELD_COM_PROP_DATA_DISPOSE(&v);
                                                   },
                                                   0, 0);
        EXPECT_NE(job, 0u);
        EXPECT_TRUE(pump([] { return heard >= 0; }, 10));
        // Only an answer with a value counts as dated. Any other status, such as that of a clip
        // without the property, gives false.
        return heard == KELD_COM_PROP_VALUE;
    }
    // The command on the clips, run to its end: 1 done, 2 failed (its text in *failure).
    int32_t execute(uint32_t type, const std::vector<uint8_t> &setup, std::vector<uint32_t> clips,
                    KELDBAM_COMMAND_PROC proc, std::string *failure = nullptr,
                    const std::function<void()> &each = nullptr)
    {
        // The run may still be in the list from an earlier command of the same test; removing it
        // first avoids a second entry.
        std::erase(gKELD_BAM_SCRIPTs, &run);
        // A fresh id for each command, while the run object itself is reused with its variables.
        run.runtimeId = ++gKELD_BAM_SCRIPTS_IDs;
        run.objectKind = kClipKind;
        run.objects = clips;
        run.type = type;
        run.setup = setup;
        run.done = run.stop = 0;
        gKELD_BAM_SCRIPTs.push_back(&run);
        gLines.clear();
        // The command appends its reason to this prefix, which gives texts such as "Cmd - Server
        // not found".
        std::string f = "Cmd - ";
        const int32_t r = proc(&run, nullptr, &f);
        // A pending command goes on in the background and reports through `done` or `stop`.
        // Waiting ends after 20 seconds; `each` runs in every round, so that a peer living in this
        // process can answer meanwhile.
        if (r == KELDBAM_CMD_PENDING) {
            EXPECT_TRUE(pump([&] {
                if (each) each();
                return run.done || run.stop;
            }, 20)) << lines();
        }
        // Key and property jobs can outlast the command. Waiting for them lets the caller check
        // rows right away and keeps them from running into the next command.
        EXPECT_TRUE(pump([] { return _KELDCOM_EXTID_COUNT() == 0 && _KELD_COM_PROP_JOB_COUNT() == 0; }, 10));
        uint8_t n[64];
        STR_C2P("_KELDLastErrorMessage_", n);
        const char *t = _KELD_BAM_SCRIPT_GET_VAR(&run, 1, 0, n, nullptr);
        // A command that fails at once leaves its reason in `f`; one that fails later leaves it in
        // the script variable. Without either the text is empty.
        if (failure) *failure = r == KELDBAM_CMD_FAILED ? f : t ? t : "";
        if (r != KELDBAM_CMD_PENDING) return r;
        // `stop` outranks `done`. A result of 0 means that neither was set within the time and
        // matches none of the expected results.
        return run.stop ? KELDBAM_CMD_FAILED : run.done ? KELDBAM_CMD_DONE : 0;
    }
    static std::string lines()
    {
        std::string out;
        for (const std::string &l : gLines) out += l + "\n";
        return out;
    }
    // Compares beginnings only, so a test can give the text alone or add detail and code. The
    // lines are those since the last execute(), which clears them.
    static bool logged(const std::string &prefix)
    {
        for (const std::string &l : gLines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// All zero, so a test sets only the fields it is about and leaves the other options off.
std::vector<uint8_t> setup() { return std::vector<uint8_t>(KELDBAM_COMMAND_SETUP_SIZE, 0); }
void putP(std::vector<uint8_t> &s, uint32_t at, const std::string &t) { STR_SET_TEXT(&s[at], t, 255); }

// The web form hears the file's path and the naam value encoded; a 500
// fails the clip; a container that matches nothing sends nothing.
TEST_F(Watch, ArchiveSystemGetsTheEncodedQuery)
{
    ASSERT_TRUE(CLS_INIT());
    TEST_PY_PEER web("../batch/bamdatiq_peer.py", {});
    // The first line the python server prints is the port it listens on; the lines after that are
    // the requests it received.
    const std::string p = web.line(30);
    ASSERT_FALSE(p.empty());
    const std::string base = "http://127.0.0.1:" + p;
    const uint32_t c = clip("News");
    material(c, "a b#1.mov", KELDCOM_MSTA_READY);
    const auto form = [&](const char *path, const char *containerName) {
        std::vector<uint8_t> s = setup();
        putP(s, KELDBAM_SETUP_DATIQ_CONTAINER, containerName);
        putP(s, KELDBAM_SETUP_DATIQ_FORM, base + path);
        putP(s, KELDBAM_SETUP_DATIQ_NAAM, "a&b");
        return s;
    };
    std::string failure;
    // The setup says "MEDIA" while the container is called "Media": the names match regardless of
    // case.
    ASSERT_EQ(execute(3, form("/form.asp", "MEDIA"), {c}, KELDBAM_CMD_DATIQ_START, &failure), KELDBAM_CMD_DONE)
        << failure << lines();
    // The path in the web form's path form, every blank, "#" and "\\" encoded.
    const std::string heard = web.line(5);
    // The ampersand inside the value must arrive as %26, or the form would read "b" as a parameter
    // of its own.
    EXPECT_EQ(heard.rfind("/form.asp?naam=a%26b&file=", 0), 0u) << heard;
    EXPECT_TRUE(heard.ends_with("%5Ca%20b%231.mov")) << heard;
    EXPECT_EQ(heard.find_first_of(" #\\", 1), std::string::npos) << heard;
    EXPECT_TRUE(logged("DATIQ asp result|stored|200")) << lines();

    EXPECT_EQ(execute(3, form("/fail", "Media"), {c}, KELDBAM_CMD_DATIQ_START, &failure), KELDBAM_CMD_FAILED);
    EXPECT_EQ(web.line(5).rfind("/fail?naam=", 0), 0u);
    EXPECT_TRUE(logged("DATIQ asp result")) << lines();

    // A container that matches nothing is no failure: the command is done, and the one second of
    // waiting below must bring no request.
    EXPECT_EQ(execute(3, form("/form.asp", "Elsewhere"), {c}, KELDBAM_CMD_DATIQ_START), KELDBAM_CMD_DONE);
    EXPECT_EQ(web.line(1), "") << "nothing is sent";
    // Ends what is left of the HTTP clients before the python server goes. Each round aborts the
    // first one in the list and lets the loop run, for at most 100 rounds.
    for (int i = 0; i < 100 && gHTTP_CLIENTs; i++) {
        HTTP_ABORT(gHTTP_CLIENTs->id);
        settle(0.01);
    }
}

// Two components of one material move one file and mark clip, material
// and archive date; a missing file fails the clip and changes nothing.
TEST_F(Watch, ArchiveFolderMovesEachMaterialOnce)
{
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_WATCH_CONTAINER], container);
    const uint32_t c = clip("Tape 1");
    const uint32_t m = material(c, "tape1.mov", KELDCOM_MSTA_READY);
    // Lists the same material a second time, as component 2 of the clip. Handling it twice would
    // look for a file that has already been moved.
    put(KELD_COM_BASE_ID, kCOME, {{fClip, c}, {fMaterial, m}, {fComponent, 2}});
    std::string failure;
    ASSERT_EQ(execute(13, s, {c}, KELDBAM_CMD_WATCH_ARCHIVE_START, &failure), KELDBAM_CMD_DONE) << failure << lines();
    EXPECT_TRUE(exists(media + "/Archive These/tape1.mov"));
    EXPECT_FALSE(exists(media + "/tape1.mov"));
    EXPECT_EQ(status(m), KELDCOM_MSTA_OFFLINE);
    EXPECT_EQ(flags(c) & KELDBAM_CLIP_F_ARCHIVED, KELDBAM_CLIP_F_ARCHIVED);
    EXPECT_TRUE(dated(c));
    int moved = 0;
    // Each comparison adds 0 or 1, so the sum is the number of lines about this file. It has to be
    // 1 in spite of the two list rows.
    for (const std::string &l : gLines) moved += l.rfind("Material Moved to Archive Folder|tape1.mov", 0) == 0;
    EXPECT_EQ(moved, 1) << lines();

    const uint32_t gone = clip("Tape 2");
    // The row says ready but there is no file on disk, so the move must fail before status, flag
    // and date are touched.
    const uint32_t g = material(gone, "tape2.mov", KELDCOM_MSTA_READY, false);
    EXPECT_EQ(execute(13, s, {gone}, KELDBAM_CMD_WATCH_ARCHIVE_START, &failure), KELDBAM_CMD_FAILED);
    EXPECT_EQ(status(g), KELDCOM_MSTA_READY);
    EXPECT_EQ(flags(gone) & KELDBAM_CLIP_F_ARCHIVED, 0u);
    EXPECT_FALSE(dated(gone));
}

// A restore asks for the off-line file only; when it is back, on the
// 30-second watch, the clip and material are marked and message 89 goes
// out; the window opens and closes with the watch.
TEST_F(Watch, RestoreWaitsForTheFileOnTheClock)
{
    // Static, so that the lambdas below can reach them without captures; cleared because statics
    // outlive a run of the test.
    static std::vector<std::string> opened;
    static std::vector<uint32_t> closed;
    opened.clear();
    closed.clear();
    gKELDBAM_WATCH_UI.open = [](uint32_t, const std::string &t) { opened.push_back(t); };
    gKELDBAM_WATCH_UI.close = [](uint32_t id) { closed.push_back(id); };
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_WATCH_CONTAINER], container);
    const uint32_t c = clip("Old news");
    const uint32_t off = material(c, "old.mov", KELDCOM_MSTA_OFFLINE, false);
    // A second component that is on line. It has to come through the restore untouched and without
    // a request file.
    const uint32_t ready = material(c, "ready.mov", KELDCOM_MSTA_READY, true, 5, 2);
    run.clientId = 7;
    // The command is done as soon as the request is placed. Waiting for the file is left to the
    // watch, which lives on after the command.
    ASSERT_EQ(execute(14, s, {c}, KELDBAM_CMD_WATCH_RESTORE_START), KELDBAM_CMD_DONE) << lines();
    EXPECT_TRUE(exists(media + "/Restore These/old.mov"));
    // The request is an empty file with the name of the wanted one.
    EXPECT_EQ(readAll(media + "/Restore These/old.mov"), "");
    EXPECT_FALSE(exists(media + "/Restore These/ready.mov")) << "only status 3 is restored";
    EXPECT_EQ(_KELDBAM_WATCH_COUNT(), 1u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find(" \"old.mov\" "), std::string::npos) << opened[0];

    // Moves the fixed clock, then lets the loop run briefly so that timers see the new time.
    const auto tick = [&](int seconds) {
        PLAT_WALLCLOCK_FIX(1, clock += seconds, 0, 0);
        settle(0.05);
    };
    // With the clock at 31 seconds the watch looks for the first time, does not find the file and
    // has to stay.
    tick(31);
    EXPECT_EQ(_KELDBAM_WATCH_COUNT(), 1u) << "not back yet";
    std::ofstream(media + "/old.mov") << "back";
    // At 41 seconds the file is there, but the next look is not due before 61. The following step
    // leads to 66 and passes it.
    tick(10);
    EXPECT_EQ(_KELDBAM_WATCH_COUNT(), 1u) << "before the next tick";
    tick(25);
    EXPECT_TRUE(pump([] { return _KELDBAM_WATCH_COUNT() == 0; }, 5));
    // Status 5, then the synchronisation finds the file back.
    EXPECT_TRUE(pump([&] { return status(off) == KELDCOM_MSTA_READY; }, 10)) << status(off);
    EXPECT_EQ(status(ready), KELDCOM_MSTA_READY);
    EXPECT_EQ(flags(c) & KELDBAM_CLIP_F_RESTORED, KELDBAM_CLIP_F_RESTORED);
    ASSERT_EQ(gSystem.size(), 1u) << lines();
    EXPECT_EQ(gSystem[0].first, KELDBAM_SMES_RESTORED);
    EXPECT_EQ(gSystem[0].second, "Old news");
    EXPECT_EQ(closed.size(), 1u);
}

// The description file beside the media: frames, a tab and the
// description, "n/a" without one.
TEST_F(Watch, CustomerArchiveWritesDurationAndDescription)
{
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_WATCH_CONTAINER], container);
    const uint32_t c = clip("Interview");
    material(c, "intv.mov", KELDCOM_MSTA_READY);
    ASSERT_EQ(execute(15, s, {c}, KELDBAM_CMD_CUSTOMER_ARCHIVE_START), KELDBAM_CMD_DONE) << lines();
    // The text file is written after the command has ended, and the flag and the date follow it,
    // so each of them is waited for.
    EXPECT_TRUE(pump([&] { return exists(media + "/intv.txt"); }, 10)) << lines();
    CPD d{};
    d.seconds = 4;
    // The clip has no description, hence "n/a". The frames come from the same conversion of four
    // seconds, so the test does not depend on the frame rate.
    EXPECT_EQ(readAll(media + "/intv.txt"), std::to_string(CPD_TO_FRAMES(&d)) + "\tn/a");
    EXPECT_TRUE(pump([&] { return (flags(c) & KELDBAM_CLIP_F_ARCHIVED) != 0; }, 5));
    EXPECT_TRUE(pump([&] { return dated(c); }, 5));
}

// Thing keys: kind 5 keys by the clip id, kind 4 by "KELD.clip." and
// eight hex digits, an existing key is marked dirty; a delete marks the
// key free, and a clip without a key is logged and passed.
TEST_F(Watch, ThingKeysForOutsideServers)
{
    // Two servers of different kinds, because the kind decides what a key looks like: a number for
    // the first, a text for the second.
    const uint32_t player = server(KELDEVM_SCHED_KIND_PLAYER), other = server(KELDEVM_SCHED_KIND_OTHER);
    const uint32_t a = clip("A"), b = clip("B");
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_TV_SERVER], player);
    std::string failure;
    ASSERT_EQ(execute(1, s, {a}, KELDBAM_CMD_TV_REGISTER_START, &failure), KELDBAM_CMD_DONE) << failure << lines();
    ASSERT_EQ(keys(a, player).size(), 1u);
    EXPECT_EQ(keys(a, player)[0].number, a);
    CORE_PUT_BE32(&s[KELDBAM_TV_SERVER], other);
    ASSERT_EQ(execute(1, s, {a}, KELDBAM_CMD_TV_REGISTER_START), KELDBAM_CMD_DONE) << lines();
    ASSERT_EQ(keys(a, other).size(), 1u);
    EXPECT_EQ(keys(a, other)[0].text, _KELDBAM_TV_THING_KEY(kClipKind, a));
    EXPECT_EQ(_KELDBAM_TV_THING_KEY(kClipKind, 0x2A), "KELD.clip.0000002A");
    // Registering again must not add a row. The existing key is marked instead, and the count of
    // keys stays 1.
    ASSERT_EQ(execute(1, s, {a}, KELDBAM_CMD_TV_REGISTER_START), KELDBAM_CMD_DONE);
    EXPECT_TRUE(logged("[2KTV] Mark Thing as Dirty for External Server")) << lines();
    EXPECT_EQ(keys(a, other).size(), 1u);

    // The clip without a key comes first on purpose: it is logged and the command still goes on to
    // the second clip.
    ASSERT_EQ(execute(5, s, {b, a}, KELDBAM_CMD_TV_DELETE_START), KELDBAM_CMD_DONE) << lines();
    EXPECT_TRUE(logged("[2KTV] Thing Key not found||1")) << lines();
    // For this kind of server the row remains with its free mark set; the playout product's keys
    // are removed altogether, as the next test shows.
    ASSERT_EQ(keys(a, other).size(), 1u);
    EXPECT_EQ(keys(a, other)[0].free, 1);

    CORE_PUT_BE32(&s[KELDBAM_TV_SERVER], 999999);
    EXPECT_EQ(execute(5, s, {a}, KELDBAM_CMD_TV_DELETE_START, &failure), KELDBAM_CMD_FAILED);
    EXPECT_EQ(failure, "Cmd - Server not found");
    CORE_PUT_BE32(&s[KELDBAM_TV_SERVER], other);
    // Command 16 is the export to the playout product, which a server of this kind refuses,
    // whereas command 1 with the same setup was accepted.
    EXPECT_EQ(execute(16, s, {a}, KELDBAM_CMD_TV_REGISTER_START, &failure), KELDBAM_CMD_FAILED);
    EXPECT_EQ(failure, "Cmd - Invalid Command");
}

// Register at the playout product: the peer hears the create with the
// clip's texts (memo cut to 63, ".mov" dropped for choice 1), and its
// number becomes the clip's key; the material goes unless kept.
TEST_F(Watch, RegisterAnnouncesTheClipToThePlayoutProduct)
{
    // The batch code reaches the playout product through these three functions. The test puts in
    // the real ones and TearDown empties the whole structure again.
    gKELD_APPL_BATCH.tvRemote = {KELDTV_REMOTE_CREATE_CLIP_5, KELDTV_REMOTE_DELETE_CLIP, KELDTV_REMOTE_CLIP_SET_PROP};
    const uint16_t peerPort = KELD_TEST_FREE_PORT();
    Playout peer(peerPort);
    ASSERT_NE(peer.server, nullptr);
    const uint32_t air = playoutAt(peerPort);
    const uint32_t c = clip("Evening");
    const uint32_t m = material(c, "evening.mov", KELDCOM_MSTA_READY, true, kMooV);
    const std::string memo(70, 'm');
    static int32_t written;
    written = -1;
    // Writes the memo, creating the property's definition along the way. The length includes the
    // terminator, and the result arrives later through the callback, which also has to release the
    // value.
    ASSERT_NE(KELD_COM_PROP_SET_EXT(c, kClipKind, memo.c_str(), uint32_t(memo.size() + 1), 0, TEST_PSTR("Memo"), 0,
                                    [](int32_t st, uint32_t, KELD_PROP_DATA *v, uint32_t) {
                                        written = st;
                                        KELD_COM_PROP_DATA_DISPOSE(&v);
                                    },
                                    0, KELD_COM_PROP_F_CREATE, CP_FOURCC("TEXT")),
              0u);
    ASSERT_TRUE(pump([] { return written >= 0; }, 10));
    ASSERT_EQ(written, KELD_COM_PROP_WRITTEN);
    uint32_t memoId = 0;
    NTM_CURS *defs = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, CP_FOURCC("PROP"), gKELDACM_CLIENT, NTM_CURS_F_RAW);
    // The setup refers to a property by the id of its definition, which the write above did not
    // return. So it is looked up by name, ending at the first match.
    for (uint32_t i = 0; defs && i < NTM_CURS_RECORD_COUNT(defs, 0) && !memoId; i++) {
        uint8_t n[256] = {};
        NTM_CURS_FIELD_GET(defs, 0, fName, i, n, 64);
        if (STR_TEXT(n) == "Memo") memoId = NTM_CURS_RECORD_GET_ID(defs, 0, i);
    }
    if (defs) NTM_CURS_DISPOSE(&defs);
    ASSERT_NE(memoId, 0u);
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_TV_SERVER], air);
    CORE_PUT_BE32(&s[KELDBAM_TV_CHOICE], KELDBAM_TV_CHOICE_MOVIE_CUT);
    CORE_PUT_BE32(&s[KELDBAM_TV_MEMO], memoId);
    // Keep is set, so the material has to be ready afterwards; the server-side registration test
    // leaves it off and expects a mark. The copy list names one property to send after the clip.
    s[KELDBAM_TV_KEEP] = 1;
    s[KELDBAM_TV_COPY] = 1;
    CORE_PUT_BE16(&s[KELDBAM_TV_COPY_COUNT], 1);
    CORE_PUT_BE32(&s[KELDBAM_TV_COPY_IDS], memoId);
    // The link waits for its answer without returning to the test, and only clock readings can run
    // the peer meanwhile. The source is taken out again before the first fatal assertion, so a
    // failure cannot leave it in place for later tests.
    CP_ASYNC_CLOCK_SET_SOURCE(peerClock, 0);
    std::string failure;
    const int32_t r = execute(1, s, {c}, KELDBAM_CMD_TV_REGISTER_START, &failure, [] { CLS_SERVERS_IDLE_ALL(); });
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    ASSERT_EQ(r, KELDBAM_CMD_DONE) << failure << lines();
    ASSERT_FALSE(peer.heard.empty());
    // This refers to an element of `heard`, which can move when another message is added. It is
    // used only up to the point where the peer runs again.
    const std::vector<uint8_t> &create = peer.heard[0].second;
    EXPECT_EQ(peer.heard[0].first, uint32_t(KELDTV_MSG_CREATE_CLIP));
    ASSERT_EQ(create.size(), size_t(KELDTV_CREATE_SIZE_CATEGORIES));
    EXPECT_EQ(text(create, 0), "Evening");
    EXPECT_EQ(text(create, 68), "Media");
    EXPECT_EQ(text(create, 216), "evening");
    // The memo has 70 characters; its field in the create message takes 63 and a length byte, from
    // 584 up to 648.
    EXPECT_EQ(text(create, 584), std::string(63, 'm'));
    // The first and last byte of a 32-bit field: 0 and 1 show that the value 1 is sent big-endian.
    EXPECT_EQ(create[648 + 3], 1);
    EXPECT_EQ(create[648], 0);
    ASSERT_EQ(keys(c, air).size(), 1u);
    EXPECT_EQ(keys(c, air)[0].number, kPlayoutNumber);
    EXPECT_EQ(status(m), KELDCOM_MSTA_READY) << "kept";
    EXPECT_TRUE(logged("[2KTV] Clip Registered||1")) << lines();
    // The listed property follows to the product's clip.
    ASSERT_TRUE(pump([&] {
        CLS_SERVERS_IDLE_ALL();
        return peer.heard.size() >= 2;
    }, 10));
    EXPECT_EQ(peer.heard[1].first, uint32_t(KELDTV_MSG_SET_PROPERTY));
    // The property goes to the product's own clip number, not to the id in the base. Unlike the
    // memo field of the create message, the value travels here in full length.
    EXPECT_EQ(CORE_GET_BE32(peer.heard[1].second.data()), kPlayoutNumber);
    EXPECT_EQ(text(peer.heard[1].second, 5), "Memo");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&peer.heard[1].second[KELDTV_PROPERTY_HEAD])), memo);

    // Export into the folder the DV file already lies in: announced at
    // once, without a returned number, the file as the server's.
    const uint32_t same = clip("Same");
    // Clip name and file name agree and the target folder is the one the file is in, so source and
    // destination are the same file and nothing is rendered.
    material(same, "Same.dv", KELDCOM_MSTA_READY, true, CP_FOURCC("dvc!"));
    std::vector<uint8_t> e = setup();
    CORE_PUT_BE32(&e[KELDBAM_TV_SERVER], air);
    putP(e, KELDBAM_TV_CONTAINER, "Air Media");
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(media.c_str(), &folder, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2));
    putP(e, KELDBAM_TV_FOLDER, url);
    const size_t before = peer.heard.size();
    CP_ASYNC_CLOCK_SET_SOURCE(peerClock, 0);
    const int32_t x = execute(16, e, {same}, KELDBAM_CMD_TV_REGISTER_START, &failure, [] { CLS_SERVERS_IDLE_ALL(); });
    // The announcement may still be on its way when the command is done, so the peer is run until
    // it has heard it, with the clock source still in place.
    EXPECT_TRUE(pump([&] {
        CLS_SERVERS_IDLE_ALL();
        return peer.heard.size() > before;
    }, 10));
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    ASSERT_EQ(x, KELDBAM_CMD_DONE) << failure << lines();
    EXPECT_TRUE(logged("[2KTV] SRC==DST, Register only||1")) << lines();
    ASSERT_EQ(peer.heard.size(), before + 1);
    const std::vector<uint8_t> &again = peer.heard[before].second;
    EXPECT_EQ(text(again, 0), "Same");
    EXPECT_EQ(text(again, 68), "Air Media");
    // The export keeps the extension, while the registration above with the movie choice sent
    // "evening" for evening.mov.
    EXPECT_EQ(text(again, 216), "Same.dv");
    EXPECT_TRUE(keys(same, air).empty()) << "no number comes back";

    // A delete removes the clip at the product by its number, and its key.
    const size_t sent = peer.heard.size();
    ASSERT_EQ(execute(5, s, {c}, KELDBAM_CMD_TV_DELETE_START, &failure), KELDBAM_CMD_DONE) << failure << lines();
    EXPECT_TRUE(pump([&] {
        CLS_SERVERS_IDLE_ALL();
        return peer.heard.size() > sent;
    }, 10));
    ASSERT_EQ(peer.heard.size(), sent + 1);
    EXPECT_EQ(peer.heard[sent].first, uint32_t(KELDTV_MSG_DELETE_CLIP));
    EXPECT_EQ(CORE_GET_BE32(&peer.heard[sent].second[KELDTV_CREATE_CLIP_ID]), kPlayoutNumber);
    EXPECT_TRUE(keys(c, air).empty());
    EXPECT_TRUE(logged("[2KTV] Delete Clip fom Keld Playout||1")) << lines();
    // Has to happen here and not in TearDown, because `peer` is local to the test and is destroyed
    // before TearDown runs.
    _KELDTV_REMOTE_KILL();   // the link's connection goes before its peer
}

// Export through the render manager: the server hands the job to its
// render machine with the fields of the format (a DV export without one, a
// flatten for a format of proxy type 7, a movie export with the format's
// settings otherwise); the machine's progress reaches the run, its end
// announces the rendered file to the playout product, its failure fails
// the clip and announces nothing.
TEST_F(Watch, ExportRendersOnTheServersMachine)
{
    ASSERT_TRUE(sMachine && sMachine->peer->port);
    gKELD_APPL_BATCH.tvRemote = {KELDTV_REMOTE_CREATE_CLIP_5, KELDTV_REMOTE_DELETE_CLIP, KELDTV_REMOTE_CLIP_SET_PROP};
    const uint16_t peerPort = KELD_TEST_FREE_PORT();
    Playout peer(peerPort);
    ASSERT_NE(peer.server, nullptr);
    const uint32_t air = playoutAt(peerPort);
    const std::string renders = dir + "/Air";
    mkdir(renders.c_str(), 0755);
    // Written by hand because clip() does not set a start: 250 is the value the job's start field
    // is compared with below.
    const uint32_t c = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "Far"}, {fDura, 0, nullptr, seconds(4)}, {fFrom, 250}});
    material(c, "far.dv", KELDCOM_MSTA_READY, true, CP_FOURCC("dvc!"));
    CPD four{};
    four.seconds = 4;
    const uint32_t frames = CPD_TO_FRAMES(&four);
    // A proxy format as the render manager stores it.
    const auto format = [&](uint32_t proxyType, uint32_t track, const std::string &settings, const char *extension) {
        // Builds a complete format record: zeroed, with the settings as length and bytes,
        // converted on little-endian machines so that the stored form does not depend on the
        // machine. Returns the id of the new row.
        auto f = std::make_unique<KELD_PRM_SETUP>();
        memset(f.get(), 0, sizeof *f);
        f->proxyType = proxyType;
        f->track = track;
        f->videoSize = uint16_t(settings.size());
        memcpy(f->video, settings.data(), settings.size());
        STR_C2P(extension, f->extension);
        if (std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(f.get());
        const auto *b = reinterpret_cast<const uint8_t *>(f.get());
        return put(KELD_PRM_BASE_ID, KELDPRM_TABLE_PXYT,
                   {{KELDPRM_F_NAME, 0, "Air"}, {KELDPRM_F_DATA, 0, nullptr, std::vector<uint8_t>(b, b + sizeof *f)}});
    };
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(renders.c_str(), &folder, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, url, 2));
    // One render: the format to use, the line the machine ends the job with, the expected outcome,
    // the expected file name, and the checks of the fields that this kind of job fills.
    struct Case {
        uint32_t format;   // PXYT id, 0 none
        const char *answer;
        int32_t result;
        const char *file;
        std::function<void(const std::vector<uint8_t> &)> fields;
    };
    const uint32_t flatten = format(KELD_PRM_TYPE_FLATTEN, 77, "", "mov"), movie = format(1, 0, "ABCDE", "mp4");
    // "13" makes the job end well and "14" makes it fail. The output is the clip's name with the
    // format's extension, or "dv" without a format. Start and length stand at 1024 and 1028 in the
    // DV and export jobs but at 1020 and 1024 in the flatten job, whose track follows at 1028.
    const std::vector<Case> cases = {
        {0, "13", KELDBAM_CMD_DONE, "Far.dv", [&](const std::vector<uint8_t> &j) {
             EXPECT_EQ(CORE_GET_BE16(&j[8]), uint16_t(KELD_RFU_T_DV));
             EXPECT_EQ(CORE_GET_BE32(&j[1016]), CP_FOURCC("dvc!"));
             EXPECT_EQ(CORE_GET_BE32(&j[1024]), 250u);
             EXPECT_EQ(CORE_GET_BE32(&j[1028]), frames);
         }},
        {flatten, "14", KELDBAM_CMD_FAILED, "Far.mov", [&](const std::vector<uint8_t> &j) {
             EXPECT_EQ(CORE_GET_BE16(&j[8]), uint16_t(KELD_RFU_T_FLATTEN));
             EXPECT_EQ(CORE_GET_BE32(&j[1020]), 250u);
             EXPECT_EQ(CORE_GET_BE32(&j[1024]), frames);
             EXPECT_EQ(CORE_GET_BE32(&j[1028]), 77u);
         }},
        {movie, "13", KELDBAM_CMD_DONE, "Far.mp4", [&](const std::vector<uint8_t> &j) {
             EXPECT_EQ(CORE_GET_BE16(&j[8]), uint16_t(KELD_RFU_T_EXPORT));
             EXPECT_EQ(CORE_GET_BE32(&j[1016]), 1u);
             EXPECT_EQ(CORE_GET_BE32(&j[1024]), 250u);
             EXPECT_EQ(CORE_GET_BE32(&j[1028]), frames);
             EXPECT_EQ(CORE_GET_BE16(&j[1032]), 5u);
             EXPECT_EQ(std::string(reinterpret_cast<const char *>(&j[1034]), 5), "ABCDE");
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        std::vector<uint8_t> e = setup();
        CORE_PUT_BE32(&e[KELDBAM_TV_SERVER], air);
        putP(e, KELDBAM_TV_CONTAINER, "Air Media");
        putP(e, KELDBAM_TV_FOLDER, url);
        // The switch and the id go together: a format counts only when the switch is on, and the
        // case without one leaves both at 0.
        CORE_PUT_BE32(&e[KELDBAM_TV_BY_PROXY], k.format ? 1 : 0);
        CORE_PUT_BE32(&e[KELDBAM_TV_PROXY], k.format);
        run.clientId = 7;
        std::vector<uint8_t> job;
        const size_t before = peer.heard.size();
        std::string failure;
        // Runs in each round of waiting. Once a job has been read the closure does nothing more
        // with the machine, so progress and end are sent a single time, in that order.
        const int32_t r = execute(16, e, {c}, KELDBAM_CMD_TV_REGISTER_START, &failure, [&] {
            CLS_SERVERS_IDLE_ALL();
            if (!job.empty()) return;
            job = sMachine->job();
            if (job.empty()) return;
            sMachine->say("16 3 10 half");
            sMachine->say(k.answer);
        });
        EXPECT_EQ(r, k.result) << failure << lines();
        // An empty job here means that the server did not hand one to its machine. The check
        // stands before the field checks, which index into the bytes.
        ASSERT_EQ(job.size(), size_t(kJobShown)) << lines();
        k.fields(job);
        // The paths are read as C strings from their places in the job record, so both fields have
        // to lie within the part of the job that is printed.
        const std::string output(reinterpret_cast<const char *>(&job[offsetof(KELD_RFU_JOB, output)]));
        const std::string input(reinterpret_cast<const char *>(&job[offsetof(KELD_RFU_JOB, input)]));
        EXPECT_NE(output.find(std::string("[f=") + k.file + "]"), std::string::npos) << output;
        EXPECT_NE(input.find("far.dv"), std::string::npos) << input;
        EXPECT_EQ(run.progressSent, 1) << "the machine's progress";
        EXPECT_TRUE(logged("[2KTV] RFU Job Finished||1")) << lines();
        if (k.result != KELDBAM_CMD_DONE) {
            // An absence cannot be waited for, so the loop runs a short while to give a wrong
            // announcement time to arrive.
            settle(0.2);
            EXPECT_EQ(peer.heard.size(), before) << "a failed render announces nothing";
            continue;
        }
        EXPECT_TRUE(logged("[2KTV] Clip Registration OK||1")) << lines();
        // Unlike the failed case, the rendered file is announced, at the latest shortly after the
        // command has ended.
        ASSERT_TRUE(pump([&] {
            CLS_SERVERS_IDLE_ALL();
            return peer.heard.size() > before;
        }, 10));
        const std::vector<uint8_t> &create = peer.heard[before].second;
        EXPECT_EQ(text(create, 0), "Far");
        EXPECT_EQ(text(create, 68), "Air Media");
        EXPECT_EQ(text(create, 216), k.file);
    }
    _KELDTV_REMOTE_KILL();
}

// Reports of the server's script runs and its system messages to this station.
uint32_t gFinished;
std::vector<std::string> gReports;
// Receives events and returns 0 for all of them, leaving them open to other receivers. System
// messages end up in gSystem just as local ones do, so tests can look in one place.
int32_t catchReports(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    // The server's system messages, broadcast to every station.
    if (mode == KELD_IMC_MODE_EVENT && code == KELDACM_SYSMESS_EVENT && data && size == sizeof(KELDACM_SYS_MESS)) {
        KELDACM_SYS_MESS m;
        memcpy(&m, data, sizeof m);
        // The number may come in the other byte order. Ids are small, so one above 0xFFFF is taken
        // as reversed: 89 arriving as 0x59000000 is turned back into 0x59.
        const uint32_t id = m.messageId > 0xFFFF ? __builtin_bswap32(m.messageId) : m.messageId;
        if (id) gSystem.push_back({id, STR_TEXT(m.detail)});
        return 0;
    }
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCLM_EVENT_SCRIPT_INFO || size != KELDBAM_INFO_SIZE) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    uint32_t kind = CORE_GET_BE32(b + KELDBAM_INFO_KIND);
    if (kind > 0xFFFF) kind = __builtin_bswap32(kind);
    gFinished += kind == KELDBAM_REPORT_FINISHED;
    // Texts the script reports on its way. The tests expect none, since a failing command would
    // show up here.
    if (kind == KELDBAM_REPORT_MESSAGE) gReports.push_back(STR_TEXT(b + KELDBAM_INFO_TEXT));
    return 0;
}
// Bytes of a number in this machine's order, for fields written as raw data. Only sizes 2 and 4
// fit; the short form goes through a 16-bit variable, so the right half is taken on either byte
// order.
std::vector<uint8_t> native(uint32_t v, size_t size = 4)
{
    std::vector<uint8_t> b(size);
    if (size == 2) {
        const uint16_t h = uint16_t(v);
        memcpy(b.data(), &h, 2);
    } else {
        memcpy(b.data(), &v, 4);
    }
    return b;
}

// A one-command script bound to a bin, run on the server for the clip by
// this station's send; false when its end did not reach the station
// (`each` runs while waiting).
bool runOnServer(Watch &w, uint32_t type, const std::vector<uint8_t> &setup, uint32_t clip,
                 const std::function<void()> &each = nullptr)
{
    // The station needs the batch module and its hook to take part in the exchange, and the second
    // hook to hear the reports. Both are in place, and the counters cleared, before anything is
    // sent.
    KELDBAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchReports, 0, 0, 0, 0, 0);
    gFinished = 0;
    gReports.clear();
    const uint32_t script = Watch::put(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "To the vault"}});
    // The step is tied to its script by the script's id, which is stored in the field called NAME;
    // the command's type stands in DESC and its setup in DATA.
    Watch::put(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP,
               {{KELDBAM_F_NAME, 0, nullptr, native(script)}, {KELDBAM_F_DESC, 0, nullptr, native(type)},
                {KELDBAM_F_TO, 0, nullptr, native(1, 2)}, {KELDBAM_F_DATA, 0, nullptr, setup}});
    // The script's id is new on each call, so the bin made from it is new too and no script of an
    // earlier test hangs on it.
    const uint32_t bin = 9000 + script;
    bam_test::addTrigger(gKELDACM_CLIENT, bam_test::kPbin, bin, KELDBAM_EVENT_DROP, script);
    w.settle();
    const uint32_t clips[] = {clip};
    // A send that is not accepted ends the attempt at once, without the 20 seconds of waiting for
    // a report.
    if (_KELDBAM_TRIGGER_SEND_TO(clips, 1, kClipKind, bin, bam_test::kPbin, nullptr, 0, 0, nullptr) != 1) return false;
    return w.pump([&] {
        if (each) each();
        return gFinished > 0;
    }, 20);
}

// A script bound to a bin runs on the server: the material's file moves
// into "Archive These" there and the run's end reaches this station.
TEST_F(Watch, AScriptOnTheServerArchivesThroughTheFolder)
{
    const uint32_t c = clip("Late");
    const uint32_t m = material(c, "late.mov", KELDCOM_MSTA_READY);
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_WATCH_CONTAINER], container);
    // When the run does not end in time, the server's own error output is shown, since the work
    // happens in that process.
    ASSERT_TRUE(runOnServer(*this, 13, s, c)) << readAll(sDir + "/server.err");
    EXPECT_TRUE(exists(media + "/Archive These/late.mov"));
    EXPECT_EQ(status(m), KELDCOM_MSTA_OFFLINE);
    // The part behind << is evaluated only when the check fails, that is, when there is a first
    // report to show.
    EXPECT_TRUE(gReports.empty()) << gReports.front();
}

// Registration run by the server: its link to the playout product (the
// content engine's) announces the clip, the product's number becomes the
// clip's key in the server's base and the material not kept is marked.
TEST_F(Watch, AScriptOnTheServerRegistersAtThePlayoutProduct)
{
    const uint16_t peerPort = KELD_TEST_FREE_PORT();
    Playout peer(peerPort);
    ASSERT_NE(peer.server, nullptr);
    const uint32_t air = playoutAt(peerPort);
    // The name holds a blank, which has to come through the server's own link unchanged, in the
    // clip's name and in the file's.
    const uint32_t c = clip("Late news");
    const uint32_t m = material(c, "late news.mov", KELDCOM_MSTA_READY, true, kMooV);
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_TV_SERVER], air);
    CORE_PUT_BE32(&s[KELDBAM_TV_CHOICE], KELDBAM_TV_CHOICE_MOVIE_CUT);
    // The peer lives in this process and the server waits for its answer, so the peer is run in
    // each round of waiting. No clock source is needed, as this process does not block on the
    // link.
    ASSERT_TRUE(runOnServer(*this, 1, s, c, [] { CLS_SERVERS_IDLE_ALL(); })) << readAll(sDir + "/server.err");
    EXPECT_TRUE(gReports.empty()) << gReports.front();
    ASSERT_EQ(peer.heard.size(), 1u);
    EXPECT_EQ(peer.heard[0].first, uint32_t(KELDTV_MSG_CREATE_CLIP));
    EXPECT_EQ(text(peer.heard[0].second, 0), "Late news");
    EXPECT_EQ(text(peer.heard[0].second, 68), "Media");
    EXPECT_EQ(text(peer.heard[0].second, 216), "late news");
    ASSERT_EQ(keys(c, air).size(), 1u);
    EXPECT_EQ(keys(c, air)[0].number, kPlayoutNumber);
    // Keep is not set this time. The material is not removed at once but gets a mark in its flags,
    // which may come after the run's end.
    EXPECT_TRUE(pump([&] { return (word(KELD_COM_BASE_ID, kMEDI, m, fFlag) & KELDCOM_DEL_MF_MARKED) != 0; }, 10))
        << "the registered material is marked for deletion";
}

// A restore run by the server asks for the off-line file; the server's
// watch looks for it on the server's clock: once that is set ahead past
// the watch's 30 seconds the clip and material are marked and message 89
// reaches this station, long before the watch would have looked on the
// computer's clock.
TEST_F(Watch, AScriptOnTheServerRestoresOnTheServersClock)
{
    const uint32_t c = clip("Vault news");
    const uint32_t m = material(c, "vault.mov", KELDCOM_MSTA_OFFLINE, false);
    std::vector<uint8_t> s = setup();
    CORE_PUT_BE32(&s[KELDBAM_SETUP_WATCH_CONTAINER], container);
    // Real time, taken to show at the end that the watch did not simply wait out its 30 seconds.
    const double started = PLAT_SECONDS();
    ASSERT_TRUE(runOnServer(*this, 14, s, c)) << readAll(sDir + "/server.err");
    EXPECT_TRUE(gReports.empty()) << gReports.front();
    EXPECT_TRUE(exists(media + "/Restore These/vault.mov"));
    // The file comes back only after the request has been seen, and for one second nothing may
    // happen: its presence alone must not end the watch before the next look is due.
    std::ofstream(media + "/vault.mov") << "back";
    settle(1);
    EXPECT_TRUE(gSystem.empty()) << "the watch has not looked yet";
    EXPECT_EQ(status(m), KELDCOM_MSTA_OFFLINE);
    // The child's clock takes a total, not a step, and the server lives on between runs of this
    // test. The static sum makes a repeated run go further, 35 seconds and then 70, so that the
    // server's time does not stand still for the new watch.
    static uint32_t ahead;
    sClock->ahead(ahead += KELDBAM_WATCH_SECONDS + 5);
    // Waits for the broadcast that catchReports files; the wait of 15 seconds is itself shorter
    // than the watch's interval.
    ASSERT_TRUE(pump([] { return !gSystem.empty(); }, 15)) << lines() << readAll(sDir + "/server.err");
    EXPECT_LT(PLAT_SECONDS() - started, double(KELDBAM_WATCH_SECONDS)) << "before the computer's clock came there";
    EXPECT_EQ(gSystem[0].first, KELDBAM_SMES_RESTORED);
    EXPECT_EQ(gSystem[0].second, "Vault news");
    EXPECT_TRUE(pump([&] { return status(m) == KELDCOM_MSTA_READY; }, 10)) << status(m);
    EXPECT_EQ(flags(c) & KELDBAM_CLIP_F_RESTORED, KELDBAM_CLIP_F_RESTORED);
}

// Stops the shared server and its two children once, after all tests of the program, because the
// suite itself has no teardown.
struct StopWatchServer : ::testing::Environment {
    void TearDown() override { Watch::stopServer(); }
};
// Registered while the program's globals are set up, before the tests run. The test library takes
// over the object and deletes it, so it must not be deleted here; the variable exists only to make
// the call happen.
[[maybe_unused]] ::testing::Environment *const kStopWatchServer =
    ::testing::AddGlobalTestEnvironment(new StopWatchServer);

}  // namespace bamwatch_test
