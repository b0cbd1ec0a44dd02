// The script executor in this process on the script base and a content base
// of clips and projects, stepped on the simulated clock: loading errors,
// the walk through the command tree, If, Then and Else, skipped and failed
// commands, object names and the reports to the initiating station.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/table.h"
#include "keld_paths.h"
#include "platform/ticks.h"
#include "platform/wallclock.h"
#include "support/dblayout.h"
#include "support/support.h"

#include "bam_fixture.h"

namespace bamexec_test {

using bam_test::kClip;
// A run in these tests is on clips, so a command with this object kind doesn't match and gets
// skipped.
constexpr uint32_t kProj = CP_FOURCC("proj");
// Base of the simulated wall clock; step() adds its elapsed microseconds to this second.
constexpr int64_t kStartSecond = 1800000000;
constexpr uint32_t kMe = 5, kOther = 6;   // this station's client id, another's
// The default record id in script(), steps() and start(). A test that loads several scripts passes
// its own ids so that their rows don't mix.
constexpr uint32_t kScript = 40;
constexpr uint32_t kUnbuilt = 7;          // a command whose handler is not here: it fails
constexpr uint32_t kIf = KELDBAM_CMD_IF, kThen = KELDBAM_CMD_THEN, kElse = KELDBAM_CMD_ELSE;

// One script info event, decoded to host byte order. The member order matters because catchAll
// fills it by position.
struct Report {
    uint32_t key, kind, level, type, number;
    std::string text;
};
// Collected in a global because the message hook is a plain function without a fixture pointer.
// Reports stay in order of arrival, which the tests rely on when they index from the front or the
// back.
std::vector<Report> sReports;
// One system message request as the hook received it. The code is signed, since loading and
// command errors arrive as negative numbers such as -3.
struct Line {
    uint32_t message, client;
    int32_t code;
    std::string text, detail;
};
std::vector<Line> sLines;
// currentInfo hands out the address of this object, so it needs static storage. SetUp zeroes it
// and puts in the station's client id.
KELDACM_CLIENT_INFO sInfo;

KELDACM_CLIENT_INFO *currentInfo() { return &sInfo; }

// Takes both kinds of traffic the executor sends: script info events go to sReports, system
// message requests to sLines. The result is 1 just for a system message it took; other codes,
// modes and sizes fall through with 0.
int32_t catchAll(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (mode == KELD_IMC_MODE_EVENT && code == KELDCLM_EVENT_SCRIPT_INFO && size == KELDBAM_INFO_SIZE) {
        // The block is big-endian with the key at offset 0; the other values are at their named
        // offsets.
        sReports.push_back({CORE_GET_BE32(b), CORE_GET_BE32(b + KELDBAM_INFO_KIND),
                            CORE_GET_BE32(b + KELDBAM_INFO_LEVEL), CORE_GET_BE32(b + KELDBAM_INFO_TYPE),
                            CORE_GET_BE32(b + KELDBAM_INFO_COMMAND_NO), STR_TEXT(b + KELDBAM_INFO_TEXT)});
        return 0;
    }
    // The size has to match exactly before the copy below, which reads a whole KELDACM_SYS_MESS
    // from the data.
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    // The byte order is changed in a local copy, which leaves the sender's block as it was and
    // needs no alignment of the data pointer.
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    sLines.push_back({m.messageId, m.clientId, int32_t(m.code), STR_TEXT(m.text), STR_TEXT(m.detail)});
    return 1;
}

// One row for the STEP table. Parent 0 puts the command at the top level, an empty setup is stored
// as zeros, and with object kind 0 the command runs on the clips of these tests.
struct Step {
    uint32_t id, parent, type;
    uint16_t order;
    std::vector<uint8_t> setup = {};
    uint32_t objectKind = 0;
};

// An If expression as operand, operator, operand. The NULL tests look at the first operand, so the
// tables give 0 and an empty text for the second.
struct Expr {
    uint16_t type1;
    const char *name1;
    uint16_t op, type2;
    const char *value2;
};
// Builds the setup block of an If: the all/any mode, the count, then the expressions at a fixed
// stride. The caller must give no more expressions than the block has room for. Slots that are not
// filled stay zero and read as incomplete expressions.
std::vector<uint8_t> ifSetup(bool all, const std::vector<Expr> &xs, uint32_t count = 0)
{
    std::vector<uint8_t> s(KELDBAM_COMMAND_SETUP_SIZE, 0);
    s[KELDBAM_IF_MODE] = all ? 1 : 0;
    // A nonzero count replaces the real number, so a test can store a count larger than the block
    // holds.
    CORE_PUT_BE32(&s[KELDBAM_IF_COUNT], count ? count : uint32_t(xs.size()));
    for (size_t i = 0; i < xs.size(); i++) {
        uint8_t *x = &s[KELDBAM_IF_FIRST + i * KELDBAM_IF_EXPRESSION_SIZE];
        CORE_PUT_BE16(x + KELDBAM_IFX_TYPE1, xs[i].type1);
        STR_C2P(xs[i].name1, x + KELDBAM_IFX_NAME1);
        CORE_PUT_BE16(x + KELDBAM_IFX_OPERATOR, xs[i].op);
        CORE_PUT_BE16(x + KELDBAM_IFX_TYPE2, xs[i].type2);
        STR_C2P(xs[i].value2, x + KELDBAM_IFX_VALUE2);
    }
    return s;
}

constexpr auto insert = bam_test::insertRow;
using bam_test::bytes;
using bam_test::name;

// What the run is at after a step that entered a command.
struct Visit {
    // Copies, not references, because the run and its object list are gone by the time a test
    // looks at the visits. The last two members hold the texts "true" or "false" from the script's
    // variables.
    uint32_t type;
    std::vector<uint32_t> objects;
    std::string failed, skipped;
};

// Each test writes script and step rows, calls start() and then moves the clock with step() or
// runToEnd(). The executor does no work on its own between the steps, so a test can set variables
// or look at the run in any state.
struct Exec : ::testing::Test {
    void SetUp() override
    {
        dir = bam_test::processUp("bamexec");
        bam_test::processSettings(dir);
        // These globals outlive a test, so whatever the one before collected has to go.
        sReports.clear();
        sLines.clear();
        sInfo = {};
        sInfo.clientId = kMe;
        // The executor learns through this call which station it is on. With kMe here, a run
        // started for kMe sends script reports to this process and one for kOther sends none.
        gKELD_APPL_CLM.getCurrentInfo = currentInfo;
        usec = 0;
        // Both time sources are fixed before the first run. From here step() moves the wall clock,
        // while the tick counter stays at 1000.
        PLAT_WALLCLOCK_FIX(1, kStartSecond, 0, 0);
        PLAT_TICKS_FIX(1, 1000);
        // The hook must be registered before a script starts, because the created report and
        // loading errors come out during the start call itself.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchAll, 0, 0, 0, 0, 0);
        bam_test::basesUp(dir, &kldb, &content, {"CLIP", "PROJ", "PBIN"});
        // A fatal assertion inside basesUp returns from that helper alone, so SetUp has to ask for
        // it before it writes rows into the bases.
        ASSERT_FALSE(HasFatalFailure());
        // The names "Clip 101" to "Clip 103" come back as message details, which is how the If
        // tests tell the objects apart.
        for (uint32_t id : {101u, 102u, 103u}) clip(id, ("Clip " + std::to_string(id)).c_str());
    }
    void TearDown() override
    {
        // A test that left early through an ASSERT may leave a run behind. It gets up to 1000
        // steps, which is 250 simulated seconds, to end while the bases it was loaded from are
        // still open.
        for (int i = 0; i < 1000 && !gKELD_BAM_SCRIPTs.empty(); i++) step();
        EXPECT_TRUE(gKELD_BAM_SCRIPTs.empty());
        NTM_BASE_KILL(&content);
        NTM_BASE_KILL(&kldb);
        bam_test::processDown();
    }

    static void clip(uint32_t id, const char *n)
    {
        insert(CP_FOURCC("KLDC"), CP_FOURCC("CLIP"), id, {{CP_FOURCC("NAME"), name(n)}});
    }
    // The flags decide whether a failed command stops the script. The fixed name "Nightly" is what
    // the built-in script name variable is checked against.
    static void script(uint32_t flags = 0, uint32_t id = kScript)
    {
        insert(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, id,
               {{KELDBAM_F_NAME, name("Nightly")}, {KELDBAM_F_FLAG, bytes(flags)}});
    }
    // The field names don't tell what a STEP row keeps in them: NAME holds the script id, DESC the
    // command type, TO the order, STEP the parent command and FROM the object kind. Rows are
    // inserted in the order given, so a test can shuffle them and leave the sorting to the loader.
    static void steps(const std::vector<Step> &rows, uint32_t scriptId = kScript)
    {
        for (const Step &s : rows) {
            std::vector<uint8_t> setup = s.setup;
            // The setup is stored at its full size whatever the test gave. An If without setup
            // therefore has a count of 0 and sends all its objects to Else.
            setup.resize(KELDBAM_COMMAND_SETUP_SIZE, 0);
            KELDBAM_OBJECT_SPEC object{s.objectKind, 0, {}};
            insert(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP, s.id,
                   {{KELDBAM_F_NAME, bytes(scriptId)}, {KELDBAM_F_DESC, bytes(s.type)}, {KELDBAM_F_TO, bytes(s.order)},
                    {KELDBAM_F_STEP, bytes(s.parent)}, {KELDBAM_F_DATA, setup}, {KELDBAM_F_FROM, bytes(object)}});
        }
    }
    // Starts a run and returns the executor's answer, 1 when the start was taken. That is also the
    // answer when loading fails, so a test has to look at run() and the messages as well. The 0x2B
    // is the user id that the built-in variable later shows as "0000002b".
    static int32_t start(uint32_t kind = kClip, std::vector<uint32_t> ids = {101, 102, 103}, uint32_t client = kMe,
                         uint32_t scriptId = kScript)
    {
        return KELDBAM_EXECUTE_ACTIONS(kind, scriptId, client, ids.data(), uint32_t(ids.size()), 0x2B, nullptr);
    }
    // The newest run, or null when none is left. A run leaves the list at its end, so ask again
    // after each step and don't keep the pointer.
    static KELDBAM_SCRIPT_RUNTIME *run() { return gKELD_BAM_SCRIPTs.empty() ? nullptr : gKELD_BAM_SCRIPTs.back(); }
    // Reads a variable of the script's scope. A missing variable and an empty one both come back
    // as an empty string; a test that must tell them apart uses the found result of
    // _KELD_BAM_SCRIPT_GET_VAR.
    static std::string scriptVar(KELDBAM_SCRIPT_RUNTIME *r, const char *n)
    {
        const char *v = _KELD_BAM_SCRIPT_GET_VAR(r, 1, 0, TEST_PSTR(n), nullptr);
        return v ? v : "";
    }
    // A quarter second on, then the timers' pass (a step is 6 frames).
    void step()
    {
        usec += 250000;
        // Second and fraction are split from one counter. After five steps usec is 1250000, which
        // gives kStartSecond + 1 and 250000. The clock has to move before the timers' pass, or no
        // timer would be due.
        PLAT_WALLCLOCK_FIX(1, kStartSecond + usec / 1000000, int32_t(usec % 1000000), 0);
        _CP_ASYNC_TASKS();
    }
    // Steps to the end of the run, noting each command it enters.
    std::vector<Visit> runToEnd()
    {
        std::vector<Visit> out;
        const KELDBAM_COMMAND_NODE *last = nullptr;
        // The limit of 400 steps, 100 simulated seconds, turns a run that hangs into a failed
        // check below instead of an endless loop.
        for (int i = 0; i < 400 && run(); i++) {
            step();
            // Asked again after the step, because the step may have ended the run.
            KELDBAM_SCRIPT_RUNTIME *r = run();
            // A command that takes several steps is noted once, when the current node changes. The
            // root is the tree's anchor and not a command, so it is left out.
            if (r && r->current != last && r->current != r->root) {
                last = r->current;
                // The variables are read after the step that entered the command. A command that
                // failed or was skipped in that same step thus shows its own result in its own
                // visit, although the names speak of the previous command.
                out.push_back({r->type, r->objects, scriptVar(r, "_KELDPreviousCommandFailed_"),
                               scriptVar(r, "_KELDPreviousCommandSkipped_")});
            }
        }
        EXPECT_EQ(run(), nullptr);
        return out;
    }
    static std::vector<uint32_t> types(const std::vector<Visit> &v)
    {
        std::vector<uint32_t> t;
        for (const Visit &x : v) t.push_back(x.type);
        return t;
    }
    static std::vector<uint32_t> kinds()
    {
        std::vector<uint32_t> k;
        for (const Report &r : sReports) k.push_back(r.kind);
        return k;
    }
    // The first message with exactly this text, or null. The pointer is good until sLines changes.
    static const Line *line(const std::string &text)
    {
        for (const Line &l : sLines)
            if (l.text == text) return &l;
        return nullptr;
    }
    // The details of each message with this text, in order of arrival. For the If messages these
    // are object names, so a comparison checks the order of the objects too.
    static std::vector<std::string> details(const std::string &text)
    {
        std::vector<std::string> d;
        for (const Line &l : sLines)
            if (l.text == text) d.push_back(l.detail);
        return d;
    }

    std::string dir;
    NTM_BASE *kldb = nullptr, *content = nullptr;
    int64_t usec = 0;
};


// Loading errors end the run with their text and code, reported as an
// error message and the end; the start itself was taken.
TEST_F(Exec, LoadingErrorsEndTheRunWithTheirTextAndCode)
{
    // The cases go one stage further each time: no IMPA row, a row without commands, then a
    // complete script started on a kind the executor doesn't know.
    const struct {
        const char *what;
        uint32_t script;
        bool scriptRow, stepRows;
        uint32_t kind;
        int32_t code;
        std::string text;
    } cases[] = {
        {"no script", 41, false, false, kClip, -3, "Error starting Script. Script not found."},
        {"no commands", 42, true, false, kClip, -4, "Error starting Script. No Script Commands found"},
        {"unknown kind", 43, true, true, CP_FOURCC("xxxx"), -5, "Error starting Script. Unknown Object kind: xxxx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sReports.clear();
        sLines.clear();
        if (c.scriptRow) script(0, c.script);
        if (c.stepRows) steps({{c.script, 0, kIf, 1}}, c.script);
        // The start answers 1 although the script can't be loaded, and the run is gone before the
        // first step.
        EXPECT_EQ(start(c.kind, {101}, kMe, c.script), 1);
        EXPECT_EQ(run(), nullptr);
        const Line *l = line("[SCR] " + c.text);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->code, c.code);
        std::vector<uint32_t> want{KELDBAM_REPORT_CREATED};
        // The name report needs the script row. Without it the sequence is created, message,
        // finished; with it the name comes second.
        if (c.scriptRow) want.push_back(KELDBAM_REPORT_NAME);
        want.insert(want.end(), {KELDBAM_REPORT_MESSAGE, KELDBAM_REPORT_FINISHED});
        ASSERT_EQ(kinds(), want);
        // The error is the last report but one, just before the finish. The comparison above has
        // proved that there are at least three reports, so the index can't wrap.
        const Report &m = sReports[sReports.size() - 2];
        EXPECT_EQ(m.level, KELDBAM_LEVEL_ERROR);
        EXPECT_EQ(m.text, c.text);
    }
}

// STEP rows in any order: children by "Order" under their "Parent", depth
// first. A failing command (no handler here) in a script that goes on.
TEST_F(Exec, CommandsRunDepthFirstByOrderUnderTheirParents)
{
    // Without this flag the first kUnbuilt would stop the script and the rest of the order could
    // not be seen.
    script(KELDBAM_SCRIPT_F_CONTINUE);
    // At the top level 1, 6 and 7 follow each other by order 1, 2 and 3. Under 1 the Else block 2
    // has order 1 and the Then block 3 has order 2, so Else runs first although its row comes
    // later. Command 5 is in Else and 4 in Then. The walk is therefore 1, 2, 5, 3, 6, 7, with 4
    // left out because Then got no objects.
    steps({{7, 0, kUnbuilt, 3},
           {3, 1, kThen, 2},
           {1, 0, kIf, 1},
           {4, 3, kUnbuilt, 1},
           {2, 1, kElse, 1},
           {5, 2, kUnbuilt, 1},
           {6, 0, kIf, 2}});
    ASSERT_EQ(start(), 1);
    ASSERT_NE(run(), nullptr);
    // The count covers all loaded rows, including the one in the block that is skipped later.
    EXPECT_EQ(run()->commands, 7u);
    const std::vector<Visit> v = runToEnd();
    // No expressions: every object goes to Else, so Then's block is skipped.
    EXPECT_EQ(types(v), (std::vector<uint32_t>{kIf, kElse, kUnbuilt, kThen, kIf, kUnbuilt}));
    EXPECT_EQ(details("[SCR] Started Script from Client").size(), 1u);
    // The start message carries the initiating client's id in its code.
    EXPECT_EQ(line("[SCR] Started Script from Client")->code, int32_t(kMe));
    EXPECT_NE(line("[SCR] Finished Script"), nullptr);
    EXPECT_EQ(sReports.back().kind, KELDBAM_REPORT_FINISHED);
    // A command report for each command entered, numbered as counted.
    std::vector<uint32_t> commandTypes;
    for (const Report &r : sReports)
        if (r.kind == KELDBAM_REPORT_COMMAND) commandTypes.push_back(r.type);
    // The reports were sent by the executor and the visits were read from the run's state, so the
    // two lists check each other.
    EXPECT_EQ(commandTypes, types(v));
}

constexpr uint16_t kScriptVar = KELDBAM_IF_OPD_SCRIPT, kItemVar = KELDBAM_IF_OPD_ITEM, kFixed = KELDBAM_IF_OPD_FIXED;
constexpr uint16_t kEq = KELDBAM_IF_EQUALS, kNe = KELDBAM_IF_DIFFERS, kNull = KELDBAM_IF_IS_NULL,
                   kNotNull = KELDBAM_IF_NOT_NULL;

// Each object's way out of an If by its expressions and variables.
TEST_F(Exec, AnIfSendsEachObjectToThenOrElseByItsExpressions)
{
    // A variable to set before the If is evaluated.
    struct Var {
        uint32_t object;   // 0: a script variable
        const char *name, *value;
    };
    // In the first two cases 101 has B set, so "A is NULL" holds and "B is NULL" doesn't: all
    // sends it to Else, any to Then. 102 has neither variable and goes to Then both times; 103 has
    // both and goes to Else both times.
    const struct {
        const char *what;
        bool all;
        std::vector<Expr> exprs;
        std::vector<Var> vars;
        std::vector<std::string> toThen, toElse;
        uint32_t count = 0;   // the stored count, 0: as many as given
    } cases[] = {
        {"all: A is NULL and B is NULL",
         true,
         {{kItemVar, "A", kNull, 0, ""}, {kItemVar, "B", kNull, 0, ""}},
         {{101, "B", "set"}, {103, "A", "x"}, {103, "B", "y"}},
         {"Clip 102"},
         {"Clip 101", "Clip 103"}},
        {"any: A is NULL or B is NULL",
         false,
         {{kItemVar, "A", kNull, 0, ""}, {kItemVar, "B", kNull, 0, ""}},
         {{101, "B", "set"}, {103, "A", "x"}, {103, "B", "y"}},
         {"Clip 101", "Clip 102"},
         {"Clip 103"}},
        {"a fixed value ignoring case; a missing variable skips the expression",
         true,
         {{kItemVar, "Status", kEq, kFixed, "DONE"}},
         {{101, "Status", "done"}, {102, "Status", "other"}},
         {"Clip 101"},
         {"Clip 102", "Clip 103"}},
        {"not equal to a script variable; an empty item variable reads as none",
         true,
         {{kItemVar, "Y", kNe, kScriptVar, "X"}},
         {{0, "X", "a"}, {101, "Y", "A"}, {102, "Y", "b"}, {103, "Y", ""}},
         {"Clip 102"},
         {"Clip 101", "Clip 103"}},
        {"is not NULL on a script variable; names keep their case",
         false,
         {{kScriptVar, "flag", kNotNull, 0, ""}},
         {{0, "Flag", "1"}},
         {},
         {"Clip 101", "Clip 102", "Clip 103"}},
        {"no expressions", true, {}, {}, {}, {"Clip 101", "Clip 102", "Clip 103"}},
        {"incomplete expressions are skipped, a stored count of 1000 reads 24",
         true,
         {{kItemVar, "", kNull, 0, ""}, {kItemVar, "A", kEq, kFixed, ""}, {kItemVar, "A", kNotNull, 0, ""}},
         {{101, "A", "x"}},
         {"Clip 101"},
         {"Clip 102", "Clip 103"},
         1000},
    };
    // The bases stay open through the loop, so each case needs its own ids. The first case is
    // script 51 with steps 511 to 513, the next one script 52 with steps 521 to 523.
    uint32_t id = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sLines.clear();
        script(0, ++id);
        const uint32_t at = id * 10;
        steps({{at + 1, 0, kIf, 1, ifSetup(c.all, c.exprs, c.count)},
               {at + 2, at + 1, kThen, 1},
               {at + 3, at + 1, kElse, 2}},
              id);
        ASSERT_EQ(start(kClip, {101, 102, 103}, kMe, id), 1);
        // The variables belong to a run, so they can be set after the start, and they must be set
        // before the first step, which may already evaluate the If. Object 0 selects the script's
        // scope.
        for (const Var &v : c.vars) _KELD_BAM_SCRIPT_SET_VAR(run(), v.object ? 0 : 1, v.object, TEST_PSTR(v.name), v.value);
        runToEnd();
        // These compare whole lists, so an object that went both ways, or neither, would fail the
        // case too.
        EXPECT_EQ(details("If Command: Adding Object to Then block"), c.toThen);
        EXPECT_EQ(details("If Command: Adding object to Else block"), c.toElse);
        if (c.count) {
            std::vector<int32_t> skipped;
            for (const Line &l : sLines)
                if (l.text == "If Command: Skipping incomplete expression") skipped.push_back(l.code);
            // Clip 101 passes the third and meets the 21 empty ones of the 24 that fit; the
            // others fail the third, which ends an all-If.
            EXPECT_EQ(skipped.size(), 23u + 2u + 2u);
            // The message's code is the expression's index from 0, and clip 101 is evaluated
            // first.
            EXPECT_EQ(skipped[0], 0);
            EXPECT_EQ(skipped[1], 1);
        }
    }
}

// Of two Then children the last gets the objects and the first is skipped
// with its commands counted; each block runs on its objects, and the
// command after the If on all of them again.
TEST_F(Exec, BlocksRunOnTheirObjectsAndTheIfsListComesBackAfterThem)
{
    script(0);
    // Each block holds one If as a marker: 5 in the first Then, 6 in the second, 7 in Else, and 8
    // follows at the top level. The four are childless, so a visit to one shows that its block was
    // entered and with which objects.
    steps({{1, 0, kIf, 1, ifSetup(true, {{kItemVar, "Pick", kNotNull, 0, ""}})},
           {2, 1, kThen, 1},
           {5, 2, kIf, 1},
           {3, 1, kThen, 2},
           {6, 3, kIf, 1},
           {4, 1, kElse, 3},
           {7, 4, kIf, 1},
           {8, 0, kIf, 2}});
    ASSERT_EQ(start(), 1);
    // Clips 101 and 103 get the variable the If asks for; 102 goes to Else.
    _KELD_BAM_SCRIPT_SET_VAR(run(), 0, 101, TEST_PSTR("Pick"), "yes");
    _KELD_BAM_SCRIPT_SET_VAR(run(), 0, 103, TEST_PSTR("Pick"), "yes");
    const std::vector<Visit> v = runToEnd();
    const std::vector<uint32_t> all{101, 102, 103}, picked{101, 103}, other{102};
    // The visits are commands 1, 2, 3, 6, 4, 7 and 8. Block 2 is visited itself, but its child 5
    // is missing because the block got no objects.
    ASSERT_EQ(types(v), (std::vector<uint32_t>{kIf, kThen, kThen, kIf, kElse, kIf, kIf}));
    EXPECT_EQ(v[0].objects, all);
    EXPECT_EQ(v[2].objects, picked);
    EXPECT_EQ(v[3].objects, picked);
    EXPECT_EQ(v[4].objects, other);
    EXPECT_EQ(v[5].objects, other);
    // The If at the end sees all three clips in their first order, so the blocks' shorter lists
    // were temporary.
    EXPECT_EQ(v[6].objects, all);
    EXPECT_NE(line("Then block: No objects assigned. Skipping block"), nullptr);
    // The code of this message is the number of objects in the block: two picked clips here, one
    // other clip below.
    EXPECT_EQ(line("Then block: Entering block")->code, 2);
    EXPECT_EQ(line("Else block: Entering block")->code, 1);
    // The skipped block's command counts: the last command is the 8th.
    uint32_t lastNumber = 0;
    for (const Report &r : sReports)
        if (r.kind == KELDBAM_REPORT_COMMAND) lastNumber = r.number;
    // There were just seven visits, yet the last number is 8, because command 5 was counted when
    // its block was skipped. The numbers therefore agree with the total of loaded commands.
    EXPECT_EQ(lastNumber, 8u);
}

// A command for projects on a run of clips is skipped with its children;
// one for clips runs.
TEST_F(Exec, ACommandOfAnotherObjectKindIsSkippedWithItsChildren)
{
    // The flags are 0 on purpose: a skipped command is no failure, so the script goes on even
    // without the continue flag.
    script(0);
    // Command 1 asks for projects and has an Else child; command 3 asks for clips. If the children
    // were walked after a skip, an Else would show up between the two Ifs.
    steps({{1, 0, kIf, 1, {}, kProj}, {2, 1, kElse, 1}, {3, 0, kIf, 2, {}, kClip}});
    ASSERT_EQ(start(), 1);
    const std::vector<Visit> v = runToEnd();
    ASSERT_EQ(types(v), (std::vector<uint32_t>{kIf, kIf}));
    // Command 1 was skipped in the step that entered it, so its own visit already says so. Skipped
    // and failed are kept apart.
    EXPECT_EQ(v[0].skipped, "true");
    EXPECT_EQ(v[0].failed, "false");
    EXPECT_EQ(v[1].skipped, "false");
    bool warned = false;
    // A prefix test: rfind with position 0 can match at the start of the text alone. What follows
    // the colon is not checked.
    for (const Report &r : sReports)
        warned |= r.kind == KELDBAM_REPORT_MESSAGE && r.level == KELDBAM_LEVEL_WARNING &&
                  r.text.rfind("Object type mismatch, skipping Command: ", 0) == 0;
    EXPECT_TRUE(warned);
    EXPECT_EQ(line("If Command: Adding object to Else block"), nullptr);   // the skipped If never ran
}

// A failed command: with flag bit 31 the script goes on and tells the next
// command; without, the station gets system message 73 and the script stops.
TEST_F(Exec, AFailedCommandStopsTheScriptUnlessItsFlagSaysGoOn)
{
    uint8_t name[256] = {};
    GET_IND_STRING(name, KELDBAM_CMD_NAMES, int16_t(kUnbuilt));   // the command's name comes from its text list
    // The executor's text is the command's name, a dash and the reason. The same text has to turn
    // up in the message, the report, the variable and the system message.
    const std::string failure = STR_TEXT(name) + " - Failed to initialize Command";
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn ? "bit 31" : "no bit 31");
        sLines.clear();
        sReports.clear();
        // Separate ids keep the rows of the two passes apart: 61 with steps 611 and 612, 62 with
        // steps 621 and 622.
        const uint32_t id = goOn ? 61 : 62;
        script(goOn ? KELDBAM_SCRIPT_F_CONTINUE : 0, id);
        steps({{id * 10 + 1, 0, kUnbuilt, 1}, {id * 10 + 2, 0, kIf, 2}}, id);
        ASSERT_EQ(start(kClip, {101}, kMe, id), 1);
        // Kept for the loop below, which reads through it just while run() is still there.
        KELDBAM_SCRIPT_RUNTIME *r = run();
        std::string lastError;
        std::vector<Visit> v;
        const KELDBAM_COMMAND_NODE *last = nullptr;
        // This repeats the walk of runToEnd because the last error's text is a variable of the run
        // and has to be copied while the run is alive.
        for (int i = 0; i < 100 && run(); i++) {
            step();
            if (run() && run()->current != last) {
                last = run()->current;
                v.push_back({r->type, r->objects, scriptVar(r, "_KELDPreviousCommandFailed_"), ""});
                lastError = scriptVar(r, "_KELDLastErrorMessage_");
            }
        }
        ASSERT_EQ(run(), nullptr);
        EXPECT_EQ(v.front().failed, "true");
        // A command that can't be initialized is logged with -8, the abort that may follow with
        // -7.
        EXPECT_EQ(line("[SCR] " + failure)->code, -8);
        bool errorReport = false;
        for (const Report &rep : sReports) errorReport |= rep.level == KELDBAM_LEVEL_ERROR && rep.text == failure;
        EXPECT_TRUE(errorReport);
        const Line *aborted = line("[SCR] Aborting Script because of error");
        const Line *system = nullptr;
        for (const Line &l : sLines)
            if (l.message == KELDBAM_SMES_SCRIPT_ERROR) system = &l;
        if (goOn) {
            ASSERT_EQ(types(v), (std::vector<uint32_t>{kUnbuilt, kIf}));
            // The If after the failure resets the failed variable to "false", but the last error
            // message stays, so a later command can still read it.
            EXPECT_EQ(v.back().failed, "false");
            EXPECT_EQ(lastError, failure);
            EXPECT_EQ(aborted, nullptr);
            EXPECT_EQ(system, nullptr);
        } else {
            EXPECT_EQ(types(v), (std::vector<uint32_t>{kUnbuilt}));
            ASSERT_NE(aborted, nullptr);
            EXPECT_EQ(aborted->code, -7);
            ASSERT_NE(system, nullptr);
            // The system message is addressed to the client that started the script and carries
            // the full failure text as its detail.
            EXPECT_EQ(system->client, kMe);
            EXPECT_EQ(system->detail, failure);
        }
        // The finish is the last report in both passes, after an abort as well as after a normal
        // end.
        EXPECT_EQ(sReports.back().kind, KELDBAM_REPORT_FINISHED);
    }
}

// Ids without a record are named after their kind and counted in a
// warning; the built-in variables; a run for another station reports
// nothing here.
TEST_F(Exec, MissingObjectsAreNamedByKindAndIdAndTheBuiltInsAreSet)
{
    script(0);
    steps({{1, 0, kIf, 1}});
    // 0x2A and 0x2B have no CLIP record. The run still starts with all three ids.
    ASSERT_EQ(start(kClip, {101, 0x2A, 0x2B}), 1);
    KELDBAM_SCRIPT_RUNTIME *r = run();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(STR_TEXT(_KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(r, 101)), "Clip 101");
    EXPECT_EQ(STR_TEXT(_KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(r, 0x2A)), "Clip #0000002A");
    // Id 7 is not among the run's objects at all, which differs from an object of the run whose
    // record is missing: that one gets its kind and its id as eight hex digits.
    EXPECT_EQ(STR_TEXT(_KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(r, 7)), "Unknown Object");
    const std::string warning = "WARNING: Unable to find 2 objects in Database!";
    EXPECT_NE(line("[SCR] " + warning), nullptr);
    // Created, name, warning: the missing objects are found while loading, before the first step.
    ASSERT_GE(sReports.size(), 3u);
    EXPECT_EQ(sReports[2].text, warning);
    EXPECT_EQ(sReports[2].level, KELDBAM_LEVEL_WARNING);
    // This is the user id given by start(), in lower-case hex. It has nothing to do with the
    // missing object of the same number.
    EXPECT_EQ(scriptVar(r, "_KELDUserID_"), "0000002b");
    EXPECT_EQ(scriptVar(r, "_KELDRuntimeID_"), std::to_string(r->runtimeId));
    EXPECT_EQ(scriptVar(r, "_KELDScriptName_"), "Nightly");
    EXPECT_EQ(_KELD_BAM_SCRIPT_FIND_VAR(r, 1, 0, TEST_PSTR("_KELDUserName_")), nullptr);
    runToEnd();

    sReports.clear();
    ASSERT_EQ(start(kClip, {101}, kOther), 1);
    runToEnd();
    EXPECT_TRUE(sReports.empty());
    EXPECT_NE(line("[SCR] Finished Script"), nullptr);
}

// Variables: two scopes, names with case, an empty value found but read as
// none, no value removing one.
TEST_F(Exec, VariablesKeepTheirScopesAndNames)
{
    script(0);
    steps({{1, 0, kIf, 1}});
    ASSERT_EQ(start(), 1);
    KELDBAM_SCRIPT_RUNTIME *r = run();
    const uint8_t *n = TEST_PSTR("V");
    // One name with three values. A lookup that mixed up the scopes or the objects would return
    // the wrong text in the table below.
    _KELD_BAM_SCRIPT_SET_VAR(r, 1, 0, n, "script");
    _KELD_BAM_SCRIPT_SET_VAR(r, 0, 101, n, "item");
    _KELD_BAM_SCRIPT_SET_VAR(r, 0, 102, n, "");
    // The scope flag decides alone: with 1 the object id is ignored, so {1, 101} still reads
    // "script". With 0 there is no way back to the script's value, so 103 finds nothing. Object
    // 102 has the empty value, which is found but read as null.
    const struct {
        int32_t script;
        uint32_t object;
        const char *name;
        int32_t found;
        const char *value;
    } reads[] = {
        {1, 0, "V", 1, "script"}, {1, 101, "V", 1, "script"}, {0, 101, "V", 1, "item"},
        {0, 102, "V", 1, nullptr}, {0, 103, "V", 0, nullptr}, {1, 0, "v", 0, nullptr},
    };
    for (const auto &x : reads) {
        // Starts at -1 so that a call that doesn't write the result can't pass for 0 or 1.
        int32_t found = -1;
        const char *v = _KELD_BAM_SCRIPT_GET_VAR(r, x.script, x.object, TEST_PSTR(x.name), &found);
        EXPECT_EQ(found, x.found) << x.script << " " << x.object << " " << x.name;
        EXPECT_EQ(v ? std::string(v) : "(none)", x.value ? std::string(x.value) : "(none)");
    }
    // Null removes the variable where an empty text would keep it. The script's variable of the
    // same name must survive.
    _KELD_BAM_SCRIPT_SET_VAR(r, 0, 101, n, nullptr);
    EXPECT_EQ(_KELD_BAM_SCRIPT_FIND_VAR(r, 0, 101, n), nullptr);
    EXPECT_NE(_KELD_BAM_SCRIPT_FIND_VAR(r, 1, 0, n), nullptr);
    runToEnd();
}

// A pending command's completion: a failure without text says so and stops
// the script; a completion for a run that is gone does nothing.
TEST_F(Exec, ACompletionWithoutTextFailsWithItsDefaultText)
{
    script(0);
    steps({{1, 0, kIf, 1}, {2, 0, kIf, 2}});
    ASSERT_EQ(start(), 1);
    KELDBAM_SCRIPT_RUNTIME *r = run();
    // Called by hand in place of a pending command, before the first step. The null text is what
    // makes the default text appear.
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(r, KELDBAM_CMD_FAILED, nullptr);
    EXPECT_EQ(scriptVar(r, "_KELDLastErrorMessage_"), "No error information available");
    // The completion just marks the run to stop. The run itself is still listed and ends in the
    // following steps.
    EXPECT_TRUE(r->stop);
    runToEnd();
    EXPECT_NE(line("[SCR] Aborting Script because of error"), nullptr);
    EXPECT_EQ(line("If Command: Adding object to Else block"), nullptr);
    sLines.clear();
    // By now r is the address of a run that has ended. The completion has to notice that from the
    // list of runs and log nothing.
    _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(r, KELDBAM_CMD_FAILED, "late");
    EXPECT_TRUE(sLines.empty());
}

}  // namespace bamexec_test
