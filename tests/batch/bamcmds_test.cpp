// The basic script commands in this process on the script base and a
// content base of clips, stepped on the simulated clock: what each sends
// (requests to the project, content and render managers are caught here),
// reports and logs, and how it ends. HTTP POST goes to a python3 server on
// loopback; a launch on the server runs an opener found first on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "batch/bamcmds.h"
#include "batch/bamcons.h"
#include "batch/bamdm.h"
#include "batch/bamexec.h"
#include "batch/bamstr.h"
#include "comm/http.h"
#include "comm/pypeer.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "content/comreq.h"
#include "content/projreq.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "render/prmapi.h"

#include "bam_fixture.h"

namespace bamcmds_test {

using bam_test::kClip;
// The simulated clock starts at this second. step() adds its running offset to it, so times in a
// run depend on the steps taken and not on the real clock.
constexpr int64_t kStartSecond = 1800000000;
// kMe is the station's client id, which SetUp also puts into sInfo. A run started with kServer has
// no station to report to.
constexpr uint32_t kMe = 5, kServer = 0;
// start() counts script ids up from here and gives the steps the ids script * 10 + order: script
// 60 has 601, 602 and script 61 has 611. Up to ten steps a script keep those ids apart.
constexpr uint32_t kScript = 60;
constexpr uint32_t kProxy = 6, kMessage = KELDBAM_CMD_MESSAGE, kDelete = 24, kProps = 26;

// One script info event, its four numbers already read from big-endian.
struct Report {
    uint32_t kind, level, value, total;
    std::string text;
};
// One system message as logged. failure() and line() search these by code and text.
struct Line {
    int32_t code;
    std::string text, detail;
    uint32_t message;
};
// One request to a manager. The bytes are copied, because the message they came in may be released
// before the test looks at them.
struct Request {
    uint32_t module, code;
    std::vector<uint8_t> data;
};
// The catchers are plain functions without a fixture pointer, so what they catch is kept at
// namespace scope and SetUp empties it before each test.
std::vector<Report> sReports;
std::vector<Line> sLines;
std::vector<std::string> sUrls, sExports;
std::vector<Request> sRequests;
// Proxy messages not yet released. A test replies through them, and TearDown releases those still
// listed, so a message closed by its final reply has to be taken off the list first.
std::vector<KELDACM_IMC_MSG *> sProxyAsks;
KELDACM_CLIENT_INFO sInfo;
KELDACM_CLIENT_INFO *currentInfo() { return &sInfo; }

// Sorts what arrives by mode, code and size. Events are recorded and answered with 0, a
// well-formed system message with 1, and everything else is ignored with 0.
int32_t catchAll(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (mode == KELD_IMC_MODE_EVENT && code == KELDCLM_EVENT_SCRIPT_INFO && size == KELDBAM_INFO_SIZE) {
        sReports.push_back({CORE_GET_BE32(b + KELDBAM_INFO_KIND), CORE_GET_BE32(b + KELDBAM_INFO_LEVEL),
                            CORE_GET_BE32(b + KELDBAM_INFO_VALUE), CORE_GET_BE32(b + KELDBAM_INFO_TOTAL),
                            STR_TEXT(b + KELDBAM_INFO_TEXT)});
        return 0;
    }
    // The XML is taken by its size, with no terminator expected.
    if (mode == KELD_IMC_MODE_EVENT && code == KELDCLM_EVENT_EXPORT) {
        sExports.emplace_back(reinterpret_cast<const char *>(b), size);
        return 0;
    }
    // The size of an address counts its closing byte, which is dropped here. The test for a size
    // above zero keeps size - 1 from wrapping round.
    if (mode == KELD_IMC_MODE_EVENT && code == KELDCLM_EVENT_URL && size) {
        sUrls.emplace_back(reinterpret_cast<const char *>(b), size - 1);
        return 0;
    }
    // The exact size is required because the bytes are copied whole into the struct below.
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    // The byte order is changed in the local copy, so the sender's data stays as it was, and it
    // must happen before code and messageId are read.
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    sLines.push_back({int32_t(m.code), STR_TEXT(m.text), STR_TEXT(m.detail), m.messageId});
    return 1;
}

// The managers' requests (refcon: the module); a proxy request is kept
// for the test to answer.
int32_t catchManager(void *message, uint32_t code, void *data, uint32_t size, uint32_t module, uint32_t, int32_t mode)
{
    // Events and replies are not recorded, so the counts in the tests are of requests alone.
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    sRequests.push_back({module, code, std::vector<uint8_t>(b, b + size)});
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    // A proxy message stays open so that the test can send progress and a final reply through it.
    // Those of the other managers need no answer and are released at once.
    if (module == KELD_IMC_ID_PROXY) sProxyAsks.push_back(m);
    else KELDACM_IMC_RELEASE(m);
    return 1;
}

// Property reads the content client would send: kept to be answered.
struct PropAsk {
    uint32_t thing, type, property;
    KELD_COM_PROP_COMPLETION done;
    uint32_t refcon;
};
// Reads in the order they were asked. Each entry keeps the completion and its refcon, which the
// test must hand back to answer that read.
std::vector<PropAsk> sPropAsks;
uint32_t fakePropGet(uint32_t thing, uint32_t type, uint32_t property, uint32_t, uint32_t,
                     KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t)
{
    sPropAsks.push_back({thing, type, property, done, refcon});
    // The result is the number of reads so far, so it is 1 for the first and never 0.
    return uint32_t(sPropAsks.size());
}

using Bytes = std::vector<uint8_t>;
// An all-zero setup: counts are 0, flags are off and texts are empty until a test fills them in.
Bytes blank() { return Bytes(KELDBAM_COMMAND_SETUP_SIZE, 0); }
void put32(Bytes &s, uint32_t at, uint32_t v) { CORE_PUT_BE32(&s[at], v); }
// Writes a Pascal string, a length byte and then the text, of at most 255 characters.
void putP(Bytes &s, uint32_t at, const std::string &t) { STR_SET_TEXT(&s[at], t, 255); }
// Writes a C string with its terminator. Nothing checks the room left, so the text and its zero
// byte must fit in the field at that offset.
void putC(Bytes &s, uint32_t at, const std::string &t) { memcpy(&s[at], t.c_str(), t.size() + 1); }

struct Cmds : ::testing::Test {
    // Settings, fixed clocks and catchers are in place before the bases open, and the clips are
    // inserted last because they need an open content base.
    void SetUp() override
    {
        dir = bam_test::processUp("bamcmds");
        bam_test::processSettings(dir);
        sReports.clear();
        sLines.clear();
        sUrls.clear();
        sExports.clear();
        sRequests.clear();
        sProxyAsks.clear();
        sPropAsks.clear();
        sInfo = {};
        sInfo.clientId = kMe;
        gKELD_APPL_CLM.getCurrentInfo = currentInfo;
        // Both clocks are fixed. step() moves only the wall clock on; the ticks stay at 1000.
        PLAT_WALLCLOCK_FIX(1, kStartSecond, 0, 0);
        PLAT_TICKS_FIX(1, 1000);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchAll, 0, 0, 0, 0, 0);
        // The module id is registered as the refcon too, which is how the one catcher tells the
        // three managers apart.
        for (uint32_t m : {KELD_IMC_ID_PROJECT, uint32_t(KELD_IMC_ID_CONTENT), uint32_t(KELD_IMC_ID_PROXY)})
            KELDACM_IMC_REGISTER_MODULE_EXT(m, catchManager, 0, 0, 0, m, 0);
        bam_test::basesUp(dir, &kldb, &content, {"CLIP", "PROJ", "PBIN"});
        // A fatal assertion inside basesUp returns only from that helper, so it is checked here
        // before rows go into a base that may not be open.
        ASSERT_FALSE(HasFatalFailure());
        bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), 101, {{CP_FOURCC("NAME"), bam_test::name("Clip 101")}});
        // The ampersand and the space make this name differ once it is percent-encoded
        // (a%26b%20c), so tests can tell encoded values from plain ones.
        bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), 102, {{CP_FOURCC("NAME"), bam_test::name("a&b c")}});
        bam_test::insertRow(CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), 103, {{CP_FOURCC("NAME"), bam_test::name("Clip 103")}});
    }
    void TearDown() override
    {
        // Messages a test left open are released before the scripts are run out and the bases
        // closed.
        for (KELDACM_IMC_MSG *m : sProxyAsks) KELDACM_IMC_RELEASE(m);
        sProxyAsks.clear();
        // A thousand steps are 250 simulated seconds. The hour-long delays some tests use would
        // outlast that, so those tests end them by hand.
        for (int i = 0; i < 1000 && !gKELD_BAM_SCRIPTs.empty(); i++) step();
        EXPECT_TRUE(gKELD_BAM_SCRIPTs.empty());
        _KELDBAM_CMDS_RESET();
        _KELDBAM_CONS_RESET();
        _KELDBAM_DM_RESET();
        _KELD_BAM_STR_RESET();
        // The hook is global and would otherwise still point to the fake in the next test.
        gKELD_APPL_CONTENT.comPropGet = nullptr;
        // The bases go only after the scripts have ended and the batch modules are reset.
        NTM_BASE_KILL(&content);
        NTM_BASE_KILL(&kldb);
        bam_test::processDown();
    }

    // A script of the commands (type and setup, in order) started on the
    // clips for a station (or the server).
    void start(const std::vector<std::pair<uint32_t, Bytes>> &commands, uint32_t client = kMe,
               std::vector<uint32_t> ids = {101, 102, 103}, uint32_t flags = 0)
    {
        const uint32_t script = kScript + scripts++;   // a new script each time
        bam_test::insertRow(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, script,
                            {{KELDBAM_F_NAME, bam_test::name("Deliver")}, {KELDBAM_F_FLAG, bam_test::bytes(flags)}});
        // Raised before use, so the first command has order 1.
        uint16_t order = 0;
        for (const auto &[type, s] : commands) {
            const uint32_t id = script * 10 + ++order;
            // In a step row the NAME field holds the script's id, DESC the command type, TO the
            // order and DATA the setup block.
            bam_test::insertRow(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, id,
                                {{KELDBAM_F_NAME, bam_test::bytes(script)}, {KELDBAM_F_DESC, bam_test::bytes(type)},
                                 {KELDBAM_F_TO, bam_test::bytes(order)}, {KELDBAM_F_DATA, s}});
        }
        ASSERT_EQ(KELDBAM_EXECUTE_ACTIONS(kClip, script, client, ids.data(), uint32_t(ids.size()), 0, nullptr), 1);
    }
    // The newest run, or null when none is left. The pointer is good only while that run lasts, so
    // tests fetch it again after stepping to an end.
    static KELDBAM_SCRIPT_RUNTIME *run() { return gKELD_BAM_SCRIPTs.empty() ? nullptr : gKELD_BAM_SCRIPTs.back(); }
    // A quarter second on, then the timers' pass (a step is 6 frames).
    void step()
    {
        usec += 250000;
        // The offset is split into whole seconds and microseconds: after five steps usec is
        // 1250000, which gives one second and 250000.
        PLAT_WALLCLOCK_FIX(1, kStartSecond + usec / 1000000, int32_t(usec % 1000000), 0);
        _CP_ASYNC_TASKS();
    }
    // Steps until the condition holds (at most n steps); pass runs after each.
    bool stepUntil(const std::function<bool()> &f, int n = 400, const std::function<void()> &pass = nullptr)
    {
        // The condition is tested before each step, so one that already holds costs no simulated
        // time, and once more after the last step.
        for (int i = 0; i < n; i++) {
            if (f()) return true;
            step();
            if (pass) pass();
        }
        return f();
    }
    // The default limit of 400 steps is 100 simulated seconds, so a run that waits longer makes
    // this return false.
    bool finish() { return stepUntil([] { return run() == nullptr; }); }
    // The failure the run logged (code -8), "" for none.
    static std::string failure()
    {
        // Takes the first match. The code alone is not enough; the text has to begin with the
        // script prefix as well.
        for (const Line &l : sLines)
            if (l.code == -8 && l.text.rfind("[SCR] ", 0) == 0) return l.text;
        return "";
    }
    static const Line *line(const std::string &text)
    {
        // The result points into sLines, so it must be used before another line is logged or the
        // list is cleared.
        for (const Line &l : sLines)
            if (l.text == text) return &l;
        return nullptr;
    }
    static std::string commandFailure(uint32_t type, const char *reason)
    {
        // The name comes back as a Pascal string, for which 256 bytes hold the length and the
        // longest text.
        uint8_t name[256] = {};
        KELDBAM_GET_CMD_NAME(type, name);
        return "[SCR] " + STR_TEXT(name) + " - " + reason;
    }
    static std::vector<Request> requestsOf(uint32_t module)
    {
        std::vector<Request> out;
        for (const Request &r : sRequests)
            if (r.module == module) out.push_back(r);
        return out;
    }

    std::string dir;
    NTM_BASE *kldb = nullptr, *content = nullptr;
    // Simulated microseconds since the start. It only grows within a test, across all the scripts
    // the test starts.
    int64_t usec = 0;
    uint32_t scripts = 0;
};


// A message goes to the station as a warning and a progress report; a run
// the server started has nobody to tell. Done either way.
TEST_F(Cmds, AMessageReachesOnlyAStation)
{
    for (const uint32_t client : {kMe, kServer}) {
        SCOPED_TRACE(client);
        sReports.clear();
        sLines.clear();
        Bytes s = blank();
        putP(s, KELDBAM_SETUP_MESSAGE, "Tape 4 is ready");
        start({{kMessage, s}}, client);
        ASSERT_TRUE(finish());
        EXPECT_EQ(failure(), "");
        // Other kinds of report may come in between, so only the two under test are picked out, in
        // the order they arrived.
        std::vector<Report> said;
        for (const Report &r : sReports)
            if (r.kind == KELDBAM_REPORT_MESSAGE || r.kind == KELDBAM_REPORT_PROGRESS) said.push_back(r);
        if (client == kServer) {
            EXPECT_TRUE(sReports.empty());
            continue;
        }
        // One message and one progress report although the script runs on three clips: the command
        // speaks once a run, not once an object.
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0].level, KELDBAM_LEVEL_WARNING);
        EXPECT_EQ(said[0].text, "Tape 4 is ready");
        EXPECT_EQ(said[1].text, "Message");
        EXPECT_EQ(said[1].value, 1u);
        EXPECT_EQ(said[1].total, 1u);
    }
}

// One request a clip and bin, with the bin's option word on an add; no
// bins, no requests. Stored counts beyond 256 stop at 256.
TEST_F(Cmds, BinCommandsSendOneRequestPerObjectAndBin)
{
    const struct {
        uint32_t type, bins;
        size_t requests;
        uint32_t code;
    } cases[] = {
        {KELDBAM_CMD_BINS_ADD, 0, 0, 0},
        {KELDBAM_CMD_BINS_ADD, 2, 6, KELD_COM_PROJECT_QUICK_ADD},
        {KELDBAM_CMD_BINS_REMOVE, 2, 6, KELD_COM_PROJECT_QUICK_REMOVE},
        {KELDBAM_CMD_BINS_ADD, 0xFFFF, 3 * KELDBAM_BINS_MAX, KELD_COM_PROJECT_QUICK_ADD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bins);
        sRequests.clear();
        sLines.clear();
        Bytes s = blank();
        put32(s, KELDBAM_SETUP_BIN_COUNT, c.bins);
        // Every slot is filled, whatever the count says, so the cut-off case reads real ids up to
        // the last bin.
        for (uint32_t i = 0; i < KELDBAM_BINS_MAX; i++) {
            put32(s, KELDBAM_SETUP_BIN_IDS + 4 * i, 900 + i);
            put32(s, KELDBAM_SETUP_BIN_OPTIONS + 4 * i, 70 + i);
        }
        start({{c.type, s}});
        ASSERT_TRUE(finish());
        EXPECT_EQ(failure(), "");
        const std::vector<Request> r = requestsOf(KELD_IMC_ID_PROJECT);
        ASSERT_EQ(r.size(), c.requests);
        // Without requests there is no first entry to look at.
        if (!c.requests) continue;
        EXPECT_EQ(r[0].code, c.code);
        // The second bin of the second clip.
        const uint8_t *last = r[c.requests / 3 + 1].data.data();
        // Requests run through all bins of a clip before the next clip. With six, index 6 / 3 + 1
        // = 3 is clip 102 with its second bin, 900 + 1 = 901.
        EXPECT_EQ(CORE_GET_BE32(last + KELD_COM_PROJECT_REQ_BIN), 901u);
        EXPECT_EQ(CORE_GET_BE32(last + KELD_COM_PROJECT_REQ_THING), 102u);
        EXPECT_EQ(CORE_GET_BE32(last + KELD_COM_PROJECT_REQ_TYPE), kClip);
        // The option word of the second bin is 70 + 1 = 71. A removal sends 0 there, although the
        // setup holds the same options.
        EXPECT_EQ(CORE_GET_BE32(last + KELD_COM_PROJECT_REQ_DISPLAY),
                  c.code == KELD_COM_PROJECT_QUICK_ADD ? 71u : 0u);
    }
}

// A delete request for each object with the setup's flags; with nobody to
// take it the command fails.
TEST_F(Cmds, DeleteAsksTheContentManagerForEachObject)
{
    Bytes s = blank();
    put32(s, KELDBAM_SETUP_DELETE_FLAGS, 0x11);
    start({{kDelete, s}}, kMe, {101, 103});
    ASSERT_TRUE(finish());
    EXPECT_EQ(failure(), "");
    const std::vector<Request> r = requestsOf(KELD_IMC_ID_CONTENT);
    ASSERT_EQ(r.size(), 2u);
    // The requests follow the order of the ids given to start(), each with the object id, the
    // flags and the type as three big-endian words.
    for (size_t i = 0; i < r.size(); i++) {
        EXPECT_EQ(r[i].code, KELDCOM_REQ_DELETE);
        EXPECT_EQ(CORE_GET_BE32(r[i].data.data()), i ? 103u : 101u);
        EXPECT_EQ(CORE_GET_BE32(r[i].data.data() + 4), 0x11u);
        EXPECT_EQ(CORE_GET_BE32(r[i].data.data() + 8), kClip);
    }

    // This drops every registered module. Only the log catcher is put back, so the next delete
    // finds no content manager.
    _KELDACM_IMC_RESET();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchAll, 0, 0, 0, 0, 0);
    sLines.clear();
    start({{kDelete, s}}, kMe, {101});
    ASSERT_TRUE(finish());
    EXPECT_EQ(failure(), commandFailure(kDelete, "Failed to initialize Command"));
}

// Each property read's answer becomes an item variable of its object named
// as the property: a 'TEXT' and a 'STRG' as text, a value-less answer sets
// nothing. The command waits for the last answer; without reads it is done.
TEST_F(Cmds, PropertiesBecomeItemVariablesWhenAllAnswered)
{
    gKELD_APPL_CONTENT.comPropGet = fakePropGet;
    Bytes none = blank();
    start({{kProps, none}});
    ASSERT_TRUE(finish());
    EXPECT_EQ(failure(), "");
    EXPECT_TRUE(sPropAsks.empty());

    Bytes s = blank();
    put32(s, KELDBAM_SETUP_PROP_COUNT, 2);
    put32(s, KELDBAM_SETUP_PROP_IDS, 31);
    put32(s, KELDBAM_SETUP_PROP_IDS + 4, 32);
    Bytes wait = blank();
    CPD long_{};
    // 90000 frames are an hour at 25 a second. This second command keeps the run alive after the
    // properties are in, because item variables can be read only from a living run.
    CPD_MAKE_FROM_FRAMES(&long_, 25 * 3600);
    KELDBAM_SETUP_SET_DURATION(wait.data(), &long_);
    start({{kProps, s}, {KELDBAM_CMD_DELAY, wait}}, kMe, {101, 102});
    // Two clips with two properties each. They are asked clip by clip: 101 with 31 and 32, then
    // 102 with 31 and 32, so entry 2 is the first read of clip 102.
    ASSERT_TRUE(stepUntil([] { return sPropAsks.size() == 4; }));
    EXPECT_EQ(sPropAsks[2].thing, 102u);
    EXPECT_EQ(sPropAsks[2].type, kClip);
    EXPECT_EQ(sPropAsks[3].property, 32u);
    const auto answer = [](const PropAsk &a, int32_t status, uint32_t format, const char *name, const void *v,
                           uint32_t n) {
        // Only an answer with a value carries a data handle; the empty one passes null. The
        // variable takes its name from this data and not from the property number.
        a.done(status, 1, status == KELD_COM_PROP_VALUE ? KELD_PROP_DATA_NEW(format, TEST_PSTR(name), v, n) : nullptr,
               a.refcon);
    };
    // The length 11 is the ten characters and the closing zero.
    answer(sPropAsks[0], KELD_COM_PROP_VALUE, CP_FOURCC("TEXT"), "Title", "Night News", 11);
    answer(sPropAsks[1], KELD_COM_PROP_EMPTY, 0, "", nullptr, 0);
    // Here the first byte is the length, so five letters make six bytes.
    answer(sPropAsks[2], KELD_COM_PROP_VALUE, CP_FOURCC("STRG"), "Title", "\x05Sport", 6);
    KELDBAM_SCRIPT_RUNTIME *r = run();
    ASSERT_NE(r, nullptr);
    // Three of four answers are in, one of them empty, and the run must still stand at the
    // property command.
    EXPECT_EQ(r->type, uint32_t(kProps));   // one answer is still out
    answer(sPropAsks[3], KELD_COM_PROP_VALUE, CP_FOURCC("TEXT"), "Desk", "Foreign", 8);
    // The run moves on only in the timers' pass, so it is stepped until the delay has taken over.
    ASSERT_TRUE(stepUntil([r] { return r->type == KELDBAM_CMD_DELAY; }));
    const auto item = [r](uint32_t object, const char *name) {
        // An unset variable comes back as null and is shown as a dash, which keeps it apart from
        // one set to empty text.
        const char *v = _KELD_BAM_SCRIPT_GET_VAR(r, 0, object, TEST_PSTR(name), nullptr);
        return std::string(v ? v : "-");
    };
    EXPECT_EQ(item(101, "Title"), "Night News");
    EXPECT_EQ(item(101, "Desk"), "-");
    EXPECT_EQ(item(102, "Title"), "Sport");
    EXPECT_EQ(item(102, "Desk"), "Foreign");
    EXPECT_EQ(failure(), "");
    // Ends the pending delay as done. Left alone, it would outlast the steps TearDown allows.
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(r, 1, nullptr);   // the long delay cut short
}

// A delay waits its duration, reporting "Delay" progress meanwhile.
TEST_F(Cmds, ADelayWaitsItsDurationReportingProgress)
{
    Bytes s = blank();
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, 50);   // two seconds
    KELDBAM_SETUP_SET_DURATION(s.data(), &d);
    start({{KELDBAM_CMD_DELAY, s}});
    const int64_t begun = usec;
    // The delay has begun once its frame count is set; only then is there something to wait for.
    ASSERT_TRUE(stepUntil([] { return run() && run()->delayFrames; }));
    ASSERT_TRUE(finish());
    // Measured in simulated time, so a slow machine does not change the result.
    EXPECT_GE(usec - begun, 2000000);
    EXPECT_EQ(failure(), "");
    std::vector<uint32_t> values;
    for (const Report &r : sReports)
        if (r.kind == KELDBAM_REPORT_PROGRESS && r.text == "Delay") {
            // Totals and values are in frames, 50 for the two seconds.
            EXPECT_EQ(r.total, 50u);
            values.push_back(r.value);
        }
    // Steps of a quarter second give room for about eight reports, so three is a loose lower limit
    // that does not depend on their exact spacing.
    ASSERT_GE(values.size(), 3u);
    EXPECT_LT(values.front(), values.back());
}

// Launch URL: each object's address (values percent-encoded) goes to the
// station; a server run without the flag only logs; templates whose host
// or scheme is not written out, or an empty one, fail.
TEST_F(Cmds, LaunchUrlSendsEachAddressToTheStation)
{
    // A null failed means the run must end without a failure; a null logged means the log is not
    // checked.
    const struct {
        const char *what, *url;
        uint32_t client;
        std::vector<std::string> urls;
        const char *failed, *logged;
    } cases[] = {
        {"to the station", "http://archive.example/find?q=%name%", kMe,
         {"http://archive.example/find?q=Clip%20101", "http://archive.example/find?q=a%26b%20c"}, nullptr,
         "Launch URL: Sending URL to Client"},
        {"server run", "archive.example/find?q=%name%", kServer, {}, nullptr,
         "Launch URL: Not allowed to lauch URL on Server"},
        {"host from a value", "http://%name%/find", kMe, {}, "Failed to create URL", "Launch URL: Failed to create URL"},
        {"no scheme, host from a value", "%name%.example/find", kMe, {}, "Failed to create URL", nullptr},
        {"file address", "file:///etc/%name%", kMe, {}, "Failed to create URL", nullptr},
        {"empty", "", kMe, {}, "Failed to initialize Command", "Launch URL: URL is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sUrls.clear();
        sLines.clear();
        Bytes s = blank();
        putC(s, KELDBAM_SETUP_URL, c.url);
        start({{KELDBAM_CMD_LAUNCH_URL, s}}, c.client, {101, 102});
        ASSERT_TRUE(finish());
        EXPECT_EQ(sUrls, c.urls);
        // An empty address is refused when the command is set up, the others when the address is
        // built, so the reasons differ.
        EXPECT_EQ(failure(), c.failed ? commandFailure(KELDBAM_CMD_LAUNCH_URL, c.failed) : "");
        if (c.logged) {
            EXPECT_NE(line(c.logged), nullptr);
        }
    }
}

// On the server the opener gets the address as its one argument; a file
// address never reaches it.
TEST_F(Cmds, LaunchUrlOnTheServerOpensOnlyWebAddresses)
{
    const std::string bin = dir + "/bin", record = dir + "/opened";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    {
        // The block closes the file before it is made executable and run; a script still open for
        // writing could be refused by the system.
        std::ofstream f(bin + "/xdg-open");
        // The script records the number of its arguments and the first one, so an address split by
        // a shell would show as a count other than 1.
        f << "#!/bin/sh\necho \"$#:$1\" >> '" << record << "'\n";
    }
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char *old = getenv("PATH");
    // Copied, because the pointer from getenv may no longer be good after setenv.
    const std::string saved = old ? old : "";
    // The directory goes in front, so this opener is found before any the machine has.
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    // The file address goes first, so the web address's line, which is waited for below, comes
    // from the later launch.
    for (const char *url : {"file:///etc/passwd", "http://archive.example/find?q=%name%"}) {
        Bytes s = blank();
        putC(s, KELDBAM_SETUP_URL, url);
        s[KELDBAM_SETUP_LAUNCH_ON_SERVER] = 1;
        start({{KELDBAM_CMD_LAUNCH_URL, s}}, kServer, {102});
        ASSERT_TRUE(finish());
    }
    // The opener runs on its own; wait for its line (bounded).
    std::string opened;
    // The opener is a separate process that the simulated clock cannot hurry, so this waits in
    // real time, 400 times 5 ms or about two seconds.
    for (int i = 0; i < 400 && opened.empty(); i++) {
        std::ifstream in(record);
        std::getline(in, opened);
        if (opened.empty()) usleep(5000);
    }
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(opened, "1:http://archive.example/find?q=a%26b%20c");
    std::ifstream in(record);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole record is read here, since the wait above looked only at its first line.
    EXPECT_EQ(all.find("file:"), std::string::npos);
    EXPECT_EQ(line("Launch URL: Launching URL on Server") != nullptr, true);
}

// HTTP POST to a python3 server on loopback.
struct Post : Cmds {
    void SetUp() override
    {
        Cmds::SetUp();
        // A fatal failure in the base SetUp returns only from there, so it is checked before the
        // network is started.
        ASSERT_FALSE(HasFatalFailure());
        _CP_CORE_CREATE();
        ASSERT_TRUE(CLS_INIT());
        web = std::make_unique<TEST_PY_PEER>("../batch/bamhttp_peer.py", std::vector<std::string>{});
        // The peer's first line is the port it listens on. Later lines are one for each request it
        // received.
        const std::string p = web->line(30);
        ASSERT_FALSE(p.empty());
        port = std::stoi(p);
    }
    void TearDown() override
    {
        // Clients still open are aborted and given idle passes to go away, before the peer and
        // then the network are taken down. The base class comes last.
        for (int i = 0; i < 100 && gHTTP_CLIENTs; i++) {
            HTTP_ABORT(gHTTP_CLIENTs->id);
            idle();
        }
        web.reset();
        _CLS_KILL(0);
        Cmds::TearDown();
    }
    // One pass of the network's work. Stepping the simulated clock alone does not move an HTTP
    // exchange on, so it is called after each step.
    static void idle()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        _CLS_WAIT(2);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    Bytes post(const std::string &path, uint16_t timeout = 10)
    {
        Bytes s = blank();
        // The address carries the port, which the system may choose anew for each peer, so it is
        // built when the setup is made.
        putC(s, KELDBAM_SETUP_URL, url(path));
        putC(s, KELDBAM_SETUP_HTTP_BODY, "clip=%name%");
        CORE_PUT_BE16(&s[KELDBAM_SETUP_HTTP_TIMEOUT], timeout);
        return s;
    }
    // Steps and idles until the run ends (bounded in real time by the peer).
    bool finishPosting() { return stepUntil([] { return run() == nullptr; }, 4000, idle); }
    std::unique_ptr<TEST_PY_PEER> web;
    int port = 0;
};

// Body, content type and Host arrive; the URL's values are encoded, the
// body's are not; each reply lands in its object's item variable.
TEST_F(Post, EachObjectIsPostedAndItsReplyKept)
{
    Bytes s = post("/in/%name%");
    s[KELDBAM_SETUP_HTTP_ITEM_VAR] = 1;
    putP(s, KELDBAM_SETUP_HTTP_VAR, "Reply");
    Bytes wait = blank();
    CPD long_{};
    CPD_MAKE_FROM_FRAMES(&long_, 25 * 3600);
    KELDBAM_SETUP_SET_DURATION(wait.data(), &long_);
    start({{KELDBAM_CMD_HTTP_POST, s}, {KELDBAM_CMD_DELAY, wait}}, kMe, {101, 102});
    // The delay that follows the post keeps the run alive, so that the replies can be read from
    // its variables.
    ASSERT_TRUE(stepUntil([] { return run() && run()->type == KELDBAM_CMD_DELAY; }, 4000, idle)) << failure();
    // Keyed by the line's beginning up to the host, so the check does not depend on the order the
    // two posts arrive in.
    std::map<std::string, std::string> got;   // path -> the line
    for (int i = 0; i < 2; i++) {
        const std::string l = web->line(10);
        got[l.substr(0, l.find("\"host\""))] = l;
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The same name is a%26b%20c in the path and a&b c in the body. A missing line would give an
    // empty string here and fail the comparison.
    EXPECT_EQ(got["{\"path\": \"/in/a%26b%20c\", "],
              "{\"path\": \"/in/a%26b%20c\", \"host\": \"" + host +
                  "\", \"type\": \"text/plain\", \"body\": \"clip=a&b c\"}");
    EXPECT_EQ(got.count("{\"path\": \"/in/Clip%20101\", "), 1u);
    KELDBAM_SCRIPT_RUNTIME *r = run();
    ASSERT_NE(r, nullptr);
    // The peer answers with "got " and the body it received, so each object's variable shows that
    // it holds its own reply.
    for (const auto &[object, body] : {std::pair<uint32_t, const char *>{101, "got clip=Clip 101"}, {102, "got clip=a&b c"}}) {
        const char *v = _KELD_BAM_SCRIPT_GET_VAR(r, 0, object, TEST_PSTR("Reply"), nullptr);
        EXPECT_STREQ(v ? v : "", body);
    }
    EXPECT_EQ(failure(), "");
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(r, 1, nullptr);
}

// Time-outs outside 1 to 300 become 30 seconds; a 404 fails the command;
// a host from a value and an https address are refused.
TEST_F(Post, TimeOutsErrorsAndRefusedAddresses)
{
    const struct {
        const char *what;
        std::string path;
        uint16_t timeout;
        const char *failed;
        const char *logged;
    } cases[] = {
        {"time-out 0", "/in", 0, nullptr, nullptr},
        {"time-out 301", "/in", 301, nullptr, nullptr},
        {"time-out 5", "/in", 5, nullptr, nullptr},
        {"not found", "/missing", 10, "HTTP error", "HTTP Post: The server returned an error: 404 Not Found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sLines.clear();
        start({{KELDBAM_CMD_HTTP_POST, post(c.path, c.timeout)}}, kMe, {101});
        // Stops as soon as the client exists, without idling, so its time-out can be read before
        // the exchange ends and the client goes.
        ASSERT_TRUE(stepUntil([] { return gHTTP_CLIENTs != nullptr; }));
        // 0 and 301 lie just outside the range and give the default; 5 and 10 are kept as they
        // are.
        EXPECT_EQ(gHTTP_CLIENTs->timeout, c.timeout == 5 ? 5 : (c.timeout == 10 ? 10 : KELDBAM_HTTP_TIMEOUT_DEFAULT));
        ASSERT_TRUE(finishPosting());
        // Takes this request's line off the peer's output, so the next case does not read it as
        // its own.
        EXPECT_FALSE(web->line(10).empty());
        EXPECT_EQ(failure(), c.failed ? commandFailure(KELDBAM_CMD_HTTP_POST, c.failed) : "");
        if (c.logged) {
            const Line *l = line(c.logged);
            ASSERT_NE(l, nullptr);
            // The server's error is logged with its own code, -11, beside the line with -8 that
            // ends the run.
            EXPECT_EQ(l->code, -11);
        }
    }
    const struct {
        std::string url;
        const char *failed, *logged;
    } refused[] = {
        {"http://%name%:" + std::to_string(port) + "/in", "Failed to create URL", "HTTP Post: Failed to create URL"},
        {"https://127.0.0.1:" + std::to_string(port) + "/in", "Failed to initialize Command",
         "HTTP Post: Failed to initialize"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.url);
        sLines.clear();
        Bytes s = post("/in");
        // Overwrites the address post() wrote. The new terminator ends the text, so what may
        // remain of the old one behind it does not count.
        putC(s, KELDBAM_SETUP_URL, c.url);
        start({{KELDBAM_CMD_HTTP_POST, s}}, kMe, {101});
        ASSERT_TRUE(finishPosting());
        EXPECT_EQ(failure(), commandFailure(KELDBAM_CMD_HTTP_POST, c.failed));
        EXPECT_NE(line(c.logged), nullptr);
        // No client may be left over from a refused address.
        EXPECT_EQ(gHTTP_CLIENTs, nullptr);
    }
}

// Proxy: one request a clip in turn, each reported; progress passes to the
// station; the outcome is the last clip's.
TEST_F(Cmds, ProxyAsksForEachClipInTurnAndEndsByTheLastReply)
{
    // In the first case the middle clip fails and the run still ends well; in the second only the
    // last one fails, and so does the run.
    const struct {
        std::vector<uint32_t> replies;
        const char *failed;
    } cases[] = {
        {{KELDPRM_MSG_PROXY_MADE, KELDPRM_MSG_PROXY_NOT_MADE, KELDPRM_MSG_PROXY_MADE}, nullptr},
        {{KELDPRM_MSG_PROXY_MADE, KELDPRM_MSG_PROXY_MADE, KELDPRM_MSG_PROXY_NOT_MADE}, "Render error"},
    };
    for (const auto &c : cases) {
        sLines.clear();
        sReports.clear();
        sRequests.clear();
        Bytes s = blank();
        put32(s, KELDBAM_SETUP_PROXY_CONTAINER, 44);
        put32(s, KELDBAM_SETUP_PROXY_FORMAT, 9);
        start({{kProxy, s}});
        for (size_t i = 0; i < c.replies.size(); i++) {
            // The next request appears only after the previous clip's final reply, so exactly i +
            // 1 are expected here.
            ASSERT_TRUE(stepUntil([i] { return sProxyAsks.size() == i + 1; }));
            const std::vector<Request> r = requestsOf(KELD_IMC_ID_PROXY);
            // The size is that of a request for one clip, whose id follows the header.
            ASSERT_EQ(r.back().data.size(), KELDPRM_CREATE_SIZE(1));
            EXPECT_EQ(CORE_GET_BE32(r.back().data.data() + KELDPRM_CREATE_HEADER), 101u + i);
            EXPECT_EQ(CORE_GET_BE32(r.back().data.data() + offsetof(KELDPRM_CREATE_REQUEST, container)), 44u);
            EXPECT_EQ(CORE_GET_BE32(r.back().data.data() + offsetof(KELDPRM_CREATE_REQUEST, format)), 9u);
            KELDACM_IMC_MSG *m = sProxyAsks.back();
            uint8_t progress[KELD_PRM_PROGRESS_SIZE] = {};
            // A progress block is the value, the total and then the text as a Pascal string at
            // byte 8: 3 of 4, "Encoding".
            CORE_PUT_BE32(progress, 3);
            CORE_PUT_BE32(progress + 4, 4);
            STR_C2P("Encoding", progress + 8);
            KELDACM_IMC_REPLY_EXT(m, KELDPRM_MSG_PROGRESS, progress, sizeof progress, 0, 0);
            // A short final reply is not taken.
            KELDACM_IMC_REPLY_EXT(m, c.replies[i], progress, 8, 0, 0);
            uint8_t info[KELD_PRM_PROXY_INFO_SIZE] = {};
            // The full final reply begins with the clip's id. Unlike the replies before it, it is
            // sent with 1 as the last argument, which closes the message.
            CORE_PUT_BE32(info, 101 + uint32_t(i));
            KELDACM_IMC_REPLY_EXT(m, c.replies[i], info, sizeof info, 0, 1);
        }
        ASSERT_TRUE(finish());
        // The final replies have closed these messages, so they are forgotten here without a
        // release; otherwise TearDown would release them again.
        sProxyAsks.clear();
        EXPECT_EQ(failure(), c.failed ? commandFailure(kProxy, c.failed) : "");
        size_t objects = 0, progress = 0;
        // Each comparison adds 0 or 1, so the sums count the matching reports.
        for (const Report &r : sReports) {
            objects += r.kind == KELDBAM_REPORT_OBJECT;
            progress += r.kind == KELDBAM_REPORT_PROGRESS && r.text == "Encoding" && r.value == 3 && r.total == 4;
        }
        // Every clip is reported, also the one whose proxy was not made.
        EXPECT_EQ(objects, 3u);
        EXPECT_GE(progress, 1u);
    }
}

// The completions of the commands whose work is done elsewhere end the
// pending command: the export's XML goes to the station (none made: system
// message 36 and a failure), the packager's and the common outcome.
TEST_F(Cmds, CompletionsEndThePendingCommand)
{
    // The export case passes a pointer to this text and its size, so the string has to outlive the
    // calls.
    const std::string xml = "<xmeml version=\"4\"/>";
    using Done = std::function<void(uintptr_t)>;
    const struct {
        const char *what;
        Done done;
        const char *failed;
    } cases[] = {
        {"export", [&](uintptr_t id) { KELDBAM_FCP_EXPORT_DONE(id, xml.data(), uint32_t(xml.size())); }, nullptr},
        {"no export", [](uintptr_t id) { KELDBAM_FCP_EXPORT_DONE(id, nullptr, 0); },
         "Failed to create XML for Final Cut Pro"},
        {"packaged", [](uintptr_t id) { KELDBAM_PACKAGER_DONE(1, id); }, nullptr},
        {"not packaged", [](uintptr_t id) { KELDBAM_PACKAGER_DONE(0, id); }, "Packager error"},
        {"common 0", [](uintptr_t id) { KELDBAM_COMMON_DONE(0, id); }, nullptr},
        {"common 5", [](uintptr_t id) { KELDBAM_COMMON_DONE(5, id); }, "No error information available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sLines.clear();
        sExports.clear();
        // A long delay stands for the command whose work is elsewhere.
        Bytes wait = blank();
        CPD long_{};
        CPD_MAKE_FROM_FRAMES(&long_, 25 * 3600);
        KELDBAM_SETUP_SET_DURATION(wait.data(), &long_);
        start({{KELDBAM_CMD_DELAY, wait}});
        ASSERT_TRUE(stepUntil([] { return run() && run()->delayFrames; }));
        // The completions find their run by this id, which is therefore read while the run is
        // still pending.
        c.done(run()->runtimeId);
        // The delay lasts an hour and finish() steps only 100 seconds, so the run can end in time
        // only through the completion.
        ASSERT_TRUE(finish());
        if (!c.failed) {
            EXPECT_EQ(failure(), "");
        } else if (std::string(c.what) == "common 5") {
            // The common outcome's text follows the prefix directly, without the command's name
            // that the other failures carry.
            EXPECT_EQ(failure(), std::string("[SCR] ") + c.failed);
        } else {
            // The name is that of the delay, since it is the command that was pending.
            EXPECT_EQ(failure(), commandFailure(KELDBAM_CMD_DELAY, c.failed));
        }
        const bool exported = std::string(c.what) == "export";
        // An export without XML must send nothing to the station, not even an empty text.
        EXPECT_EQ(sExports, exported ? std::vector<std::string>{xml} : std::vector<std::string>{});
        size_t fcpMessages = 0;
        for (const Line &l : sLines) fcpMessages += l.message == KELDBAM_SMES_FCP_FAILED;
        // The system message belongs to the failed export alone; the other failures must not raise
        // it.
        EXPECT_EQ(fcpMessages, std::string(c.what) == "no export" ? 1u : 0u);
    }
}

}  // namespace bamcmds_test
