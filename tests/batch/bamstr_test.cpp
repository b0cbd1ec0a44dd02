// Macro texts: the finder and its arguments, the macro functions, argument
// texts, and parser jobs on local bases of clips, projects and counters
// (values, counters, object kinds, values that hold macros of their own,
// missing objects, the deferred completion).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bamstr.h"
#include "core/async.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/table.h"
#include "support/dblayout.h"
#include "support/support.h"

#include "bam_fixture.h"

namespace bamstr_test {

// Two spellings of code are in play: tables are addressed in capitals ('PROJ' in SetUp), while the
// object kind handed to a job is in small letters ('proj'). A job given a kind that is not known
// is refused, as the last test shows with 'xxxx'.
constexpr uint32_t kContent = CP_FOURCC("KLDC"), kProj = CP_FOURCC("proj");
using bam_test::kClip;

// What one finder call gave back. `macro` is 0 when nothing was found, and the other members then
// say nothing useful. `second` takes the part of a text argument after "::", so 'Proxy::Low' fills
// `text` with "Proxy" and `second` with "Low".
struct Found {
    uint32_t macro = 0, position = 0, length = 0;
    int32_t number = 0;
    std::string text, second;
    std::vector<KELD_BAM_STR_FUNCTION> functions;
};
Found findIn(const std::string &s, uint32_t kind = KELD_BAM_STR_KIND_SET_PROPS)
{
    // Both text buffers start zeroed, so they read as empty Pascal strings if the finder leaves
    // them alone.
    Found f;
    uint8_t t[256] = {}, second[256] = {};
    uint16_t pos = 0, len = 0;
    uint32_t count = 0;
    f.macro = KELD_BAM_STR_MACRO_FIND_IN_CSTRING(s.c_str(), &pos, &len, &f.number, t, second, &f.functions, &count,
                                                 kind);
    f.position = pos;
    f.length = len;
    f.text = STR_TEXT(t);
    f.second = STR_TEXT(second);
    // Checked on each call, including those that find nothing: the separate count has to agree
    // with the length of the function list.
    EXPECT_EQ(count, f.functions.size());
    return f;
}

TEST(BamStr, Finder)
{
    struct Case {
        std::string text;
        uint32_t macro, position;
    };
    // The body is what stands between the percent signs: "name '" is 6 characters, the closing
    // quote 1, so 249 letters make 256 and 248 make 255. The longer one is not found as a macro,
    // the shorter one is.
    const std::string longBody = "%name '" + std::string(249, 'a') + "'%";   // a body of 256
    const std::string fitting = "%name '" + std::string(248, 'a') + "'%";    // 255
    const Case cases[] = {
        {"%%name%%", 0, 0},
        {"%NAME%", KELD_BAM_STR_M_NAME, 0},
        {"x %name%", KELD_BAM_STR_M_NAME, 2},
        {"%nameX%", 0, 0},                              // "name", then X: malformed, the end
        {"%nameX% %id%", 0, 0},
        {"%foo% %name%", KELD_BAM_STR_M_NAME, 6},
        {"%name 'a', 'b'%", 0, 0},                      // two texts
        {"%name, 3, 4%", 0, 0},                         // two numbers
        {"%name, bogus()%", 0, 0},
        {"%description%", 0, 0},                        // not for 'SET Properties'
        {"%description% %id%", KELD_BAM_STR_M_ID, 14},
        {longBody, 0, 0},
        {fitting, KELD_BAM_STR_M_NAME, 0},
        {"%scriptItemVar 'v'%", KELD_BAM_STR_M_SCRIPT_ITEM_VAR, 0},
        {"50% done", 0, 0},
    };
    // The position is compared only where a macro is expected. It counts from 0 in the whole text:
    // in "%description% %id%" the first 13 characters are passed over with the blank after them,
    // which puts %id% at 14.
    for (const Case &c : cases) {
        const Found f = findIn(c.text);
        EXPECT_EQ(f.macro, c.macro) << c.text.substr(0, 40);
        if (c.macro) {
            EXPECT_EQ(f.position, c.position) << c.text.substr(0, 40);
        }
    }
    // A percent sign inside quotes does not end the macro. The length of 16 takes in both outer
    // percent signs and the blanks around the comma, so position 2 plus 16 is the index of the "b"
    // behind the macro.
    Found f = findIn("a %name '50%' , 5%b");
    EXPECT_EQ(f.macro, KELD_BAM_STR_M_NAME);
    EXPECT_EQ(f.text, "50%");
    EXPECT_EQ(f.number, 5);
    EXPECT_EQ(f.position, 2u);
    EXPECT_EQ(f.length, 16u);
    // An escaped quote stays within the text argument, the number may be negative, and blanks
    // around an unquoted function argument are dropped: "( 4 )" arrives as "4".
    f = findIn("%timestamp 'dd\\'mm', -2, uCase(), leftString( 4 )%");
    EXPECT_EQ(f.macro, KELD_BAM_STR_M_TIMESTAMP);
    EXPECT_EQ(f.text, "dd'mm");
    EXPECT_EQ(f.number, -2);
    ASSERT_EQ(f.functions.size(), 2u);
    EXPECT_EQ(f.functions[1].id, uint32_t(KELD_BAM_STR_F_LEFT));
    EXPECT_EQ(STR_TEXT(f.functions[1].argument), "4");
    f = findIn("%filename 'Proxy::Low', strip(' x')%", KELD_BAM_STR_KIND_METADATA);
    EXPECT_EQ(f.text, "Proxy");
    EXPECT_EQ(f.second, "Low");
    EXPECT_EQ(STR_TEXT(f.functions[0].argument), "' x'");   // blanks kept inside quotes
    // Which macros exist depends on the kind passed in: the same counter text is found for an HTTP
    // post and not for metadata, and kind 9 does not even know %name%.
    EXPECT_EQ(findIn("%counter 'Jobs'%", KELD_BAM_STR_KIND_METADATA).macro, 0u);
    EXPECT_EQ(findIn("%counter 'Jobs'%", KELD_BAM_STR_KIND_HTTP_POST).macro, uint32_t(KELD_BAM_STR_M_COUNTER));
    EXPECT_EQ(findIn("%name%", 9).macro, 0u);

    uint8_t out[256];
    // Traced through: backslash-t becomes a tab, an escaped quote or backslash becomes the bare
    // character, the unknown pair backslash-q vanishes whole, the raw tab between "e" and "f" is
    // dropped, and so is the lone backslash at the end.
    KELD_BAM_STR_STRIP_TO_STRING("a\\tb\\'c\\\\d\\qe\tf\\", out, 255);
    EXPECT_EQ(STR_TEXT(out), "a\tb'c\\def");
    // The last argument limits the characters written, not counting the length byte: 3 keeps
    // "abc".
    KELD_BAM_STR_STRIP_TO_STRING("abcdef", out, 3);
    EXPECT_EQ(STR_TEXT(out), "abc");
}

std::vector<int32_t> sCodes;
// Returns 1 only for a system message request of exactly the expected size and 0 for the rest. The
// message is copied before it is converted, so the sender's bytes stay as they were.
int32_t catchLines(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDACM_SYSMESS_REQUEST || size != sizeof(KELDACM_SYS_MESS)) return 0;
    KELDACM_SYS_MESS m;
    memcpy(&m, data, sizeof m);
    KELD_ACM_SYS_MESS_SWIXEL(&m);
    sCodes.push_back(int32_t(m.code));
    return 1;
}

// Each test starts from the same three rows: clip 101, project 201 and counter 301, which runs
// from 1 to 100 and stands at 42. The static helpers work on those bases through their codes, not
// through the two pointers.
struct Jobs : ::testing::Test {
    std::string dir;
    NTM_BASE *kldb = nullptr, *content = nullptr;
    void SetUp() override
    {
        dir = bam_test::processUp("bamstr");
        bam_test::processSettings(dir);
        sCodes.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, catchLines, 0, 0, 0, 0, 0);
        bam_test::basesUp(dir, &kldb, &content, {"CLIP", "PROJ"});
        // A fatal assertion inside a helper only leaves that helper, so the outcome is asked for
        // here before rows are written into bases that may not be open.
        ASSERT_FALSE(HasFatalFailure());
        row(kContent, CP_FOURCC("CLIP"), 101, "Evening news");
        row(kContent, CP_FOURCC("PROJ"), 201, "Story");
        counterRow(301, "Jobs", 1, 100, 42);
    }
    // Undone in reverse: the macro module drops its state while the bases are still open, then the
    // bases close, then the process settings go.
    void TearDown() override
    {
        _KELD_BAM_STR_RESET();
        NTM_BASE_KILL(&content);
        NTM_BASE_KILL(&kldb);
        bam_test::processDown();
    }
    // Inserts one row by way of the cursor's selection: create it with one row, fill in id and
    // name, insert, and expect 1 row written. The name field takes the whole 64-byte Pascal
    // buffer, so names must stay below 64 characters.
    static void row(uint32_t base, uint32_t table, uint32_t id, const char *name)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        uint8_t n[64] = {};
        STR_C2P(name, n);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), 0, n, sizeof n, NTM_CURS_SET_RAW_SIZE);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static void counterRow(uint32_t id, const char *name, uint32_t from, uint32_t to, uint32_t data)
    {
        row(KELD_BAM_BASE_ID, KELDBAM_TABLE_CUNT, id, name);
        setCounter(id, from, to, data);
    }
    // Rewrites an existing counter: the fetched record is copied into the selection, its three
    // numbers are replaced and the selection is written back. Tests call it between jobs to put
    // the counter at an edge of its range.
    static void setCounter(uint32_t id, uint32_t from, uint32_t to, uint32_t data)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_CUNT, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1);
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDBAM_F_FROM, 0, from);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDBAM_F_TO, 0, to);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDBAM_F_DATA, 0, data);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // Gives the stored number, which is the one the next job would receive. A missing row also
    // reads as 0.
    static uint32_t counterValue(uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_BAM_BASE_ID, KELDBAM_TABLE_CUNT, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        uint32_t v = 0;
        if (c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0))
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_DATA, 0, &v, sizeof v);
        if (c) NTM_CURS_DISPOSE(&c);
        return v;
    }

    // `null` is kept apart from an empty text because a job may complete with a null pointer,
    // which resolve() shows as "<null>".
    struct Done {
        uint32_t job;
        bool null;
        std::string text;
    };
    // Shared by all jobs, since completion() is a static function without access to the fixture.
    // resolve() empties it at its start, so a test that adds jobs by hand has to clear it itself.
    static std::vector<Done> &done()
    {
        static std::vector<Done> d;
        return d;
    }
    static void completion(uint32_t, uint32_t job, int32_t result, int32_t, const char *text, uintptr_t)
    {
        EXPECT_EQ(result, 1);
        done().push_back({job, text == nullptr, text ? text : ""});
    }
    // The texts of jobs on one object, in their order.
    static std::vector<std::string> resolve(const std::vector<std::string> &texts, uint32_t object = 101,
                                            uint32_t kind = kClip, KELDBAM_SCRIPT_RUNTIME *run = nullptr)
    {
        done().clear();
        const uint32_t parser = KELD_BAM_STR_PARSER_NEW(run, KELD_BAM_STR_KIND_SET_PROPS);
        EXPECT_NE(parser, 0u);
        for (const std::string &t : texts) EXPECT_NE(KELD_BAM_STR_PARSER_JOB_ADD(parser, object, kind, t.c_str(), completion, 0), 0u);
        // Adding a job must not call the completion from within the call, even when the text could
        // be resolved at once.
        EXPECT_TRUE(done().empty()) << "completions come later";
        // The completions are delivered by the async tasks. The parser may only be disposed after
        // these rounds, because a job whose parser is gone is dropped without a completion.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        KELD_BAM_STR_PARSER_DISPOSE(parser);
        std::vector<std::string> out;
        for (const Done &d : done()) out.push_back(d.null ? "<null>" : d.text);
        return out;
    }
};

TEST_F(Jobs, FunctionsOnValues)
{
    struct Case {
        const char *macro;
        std::string expected;
    };
    // Functions run from left to right on the value "Evening news". midString counts from 0, so
    // (2,3) gives "eni"; strip and replace treat their first argument as a set of single
    // characters and respect case, which is why the capital E stays. truncateHead(8) removes
    // "Evening ", and a result with nothing left reaches the completion as null. The bare 7 cuts
    // to seven characters, and id 101 is written as the eight hex digits of 0x65.
    const Case cases[] = {
        {"%name, leftString(4), uCase()%", "EVEN"},
        {"%name, uCase(), leftString(4)%", "EVEN"},
        {"%name, lCase()%", "evening news"},
        {"%name, rightString(4)%", "news"},
        {"%name, midString(2,3)%", "eni"},
        {"%name, midString(20,1)%", "<null>"},
        {"%name, strip('e ')%", "Evningnws"},
        {"%name, replace('e ','_')%", "Ev_ning_n_ws"},
        {"%name, truncateHead(' ')%", "news"},
        {"%name, truncateTail(' ')%", "Evening"},
        {"%name, truncateHead(8)%", "news"},
        {"%name, truncateTail(100)%", "<null>"},
        {"%name, isNull('none')%", "Evening news"},   // jobs pass the flag clear
        {"%name, 7%", "Evening"},
        {"[%id%]", "[00000065]"},
        {"%name, uCase(x)%", "Evening news"},         // illegal: logged, value kept
    };
    std::vector<std::string> texts;
    for (const Case &c : cases) texts.push_back(c.macro);
    const std::vector<std::string> got = resolve(texts);
    ASSERT_EQ(got.size(), texts.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], cases[i].expected) << cases[i].macro;
    // The illegal uCase(x) must have been logged with code -103, wherever it stands among the
    // lines of this batch.
    EXPECT_NE(std::find(sCodes.begin(), sCodes.end(), -103), sCodes.end());

    // The Part's own examples on values of their own.
    const auto on = [](const char *value, const char *functions) {
        // Borrows the finder only to parse the function list, then applies it directly to the
        // given value, without parser or base. On this path an emptied value stays an empty
        // string: midString(6,1) on six characters gives "", not null.
        Found f = findIn(std::string("%name, ") + functions + "%");
        std::string v = value;
        KELD_BAM_STR_MACRO_FUNCTIONS_HANDLE(f.functions, &v, 0);
        return v;
    };
    EXPECT_EQ(on("abcdef", "midString(2,3)"), "cde");
    EXPECT_EQ(on("abcdef", "midString(6,1)"), "");
    EXPECT_EQ(on("A_B_C", "truncateHead('_')"), "B_C");
    EXPECT_EQ(on("A_B_C", "truncateTail('_')"), "A_B");
    EXPECT_EQ(on("_AB", "truncateTail('_')"), "_AB");   // at the first character: unchanged
    // The number form drops that many characters from the front: 12 of the 20 letters go, from A
    // to L.
    EXPECT_EQ(on("ABCDEFGHIJKLMNOPQRST", "truncateHead(12)"), "MNOPQRST");
    EXPECT_EQ(on("it's", "truncateHead('\\'')"), "s");
    sCodes.clear();
    // The replacement "a" is itself one of the characters searched for. The value stays as it is
    // and exactly one line, with code -101, is logged.
    EXPECT_EQ(on("abc", "replace('ab','a')"), "abc");
    EXPECT_EQ(sCodes, std::vector<int32_t>{-101});
    Found f = findIn("%name, isNull('none')%");
    std::string v;
    // With the last argument set, isNull puts its text in place of the missing value.
    KELD_BAM_STR_MACRO_FUNCTIONS_HANDLE(f.functions, &v, 1);
    EXPECT_EQ(v, "none");
}

TEST_F(Jobs, CountersTypesAndVariables)
{
    // The name matches regardless of case. The job receives the stored 42, padded with zeros to
    // five digits, and the row moves on to 43.
    EXPECT_EQ(resolve({"%counter 'jobs', 5%"}), std::vector<std::string>{"00042"});
    EXPECT_EQ(counterValue(301), 43u);
    // A counter standing at its upper end of 100 starts over: the job gets 1 and 2 is stored.
    setCounter(301, 1, 100, 100);
    EXPECT_EQ(resolve({"%counter 'Jobs', 5%"}), std::vector<std::string>{"00001"});
    EXPECT_EQ(counterValue(301), 2u);
    setCounter(301, 10, 100, 0);   // below its start
    // The stored 0 lies below the start of 10, so the first job gets 10. The ten jobs share one
    // parser and still take one number each, in the order they were added.
    const std::vector<std::string> ten(10, "%counter 'Jobs'%");
    EXPECT_EQ(resolve(ten), (std::vector<std::string>{"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}));
    EXPECT_EQ(resolve({"<%counter 'Nope'%>"}), std::vector<std::string>{"<>"});

    EXPECT_EQ(resolve({"%type 'clip=Video;bin=Folder'%"}), std::vector<std::string>{"Video"});
    // A kind the list does not name falls back to its own word, here "project", which the next
    // line cuts to three characters.
    EXPECT_EQ(resolve({"%type 'clip=Video;bin=Folder'%"}, 201, kProj), std::vector<std::string>{"project"});
    EXPECT_EQ(resolve({"%type, 3%"}, 201, kProj), std::vector<std::string>{"pro"});

    KELDBAM_SCRIPT_RUNTIME run{};
    // One script-wide variable and one belonging to object 101. The first holds its own macro as
    // its value, so searching inserted values again would not come to an end; the second is longer
    // than a Pascal string could hold.
    _KELD_BAM_SCRIPT_SET_VAR(&run, 1, 0, TEST_PSTR("v"), "%scriptVar 'v'%");
    _KELD_BAM_SCRIPT_SET_VAR(&run, 0, 101, TEST_PSTR("w"), std::string(300, 'w').c_str());
    EXPECT_EQ(resolve({"a %scriptVar 'v'% b", "%scriptItemVar 'w'%", "%scriptVar 'gone'%!"}, 101, kClip, &run),
              (std::vector<std::string>{"a %scriptVar 'v'% b", std::string(300, 'w'), "!"}));
}

TEST_F(Jobs, ValuesAreNotSearchedAgainAndMissingObjectsComplete)
{
    row(kContent, CP_FOURCC("CLIP"), 102, "x%counter 'Jobs'%");
    EXPECT_EQ(resolve({"%name%"}, 102), std::vector<std::string>{"x%counter 'Jobs'%"});
    EXPECT_EQ(counterValue(301), 42u);   // untouched
    // A missing object gives no value but still completes its job: the "a" around the macro
    // survives, and a text with nothing left arrives as null.
    EXPECT_EQ(resolve({"a%name%", "%name%"}, 999), (std::vector<std::string>{"a", "<null>"}));
    // Malformed arguments end the resolution there.
    EXPECT_EQ(resolve({"%id% %nameX% %id%"}), std::vector<std::string>{"00000065 %nameX% %id%"});

    const uint32_t parser = KELD_BAM_STR_PARSER_NEW(nullptr, KELD_BAM_STR_KIND_SET_PROPS);
    // Three refusals, each answered with job number 0: an unknown object kind, a null text, and a
    // parser number that was not handed out.
    EXPECT_EQ(KELD_BAM_STR_PARSER_JOB_ADD(parser, 101, CP_FOURCC("xxxx"), "%name%", completion, 0), 0u);
    EXPECT_EQ(KELD_BAM_STR_PARSER_JOB_ADD(parser, 101, kClip, nullptr, completion, 0), 0u);
    EXPECT_EQ(KELD_BAM_STR_PARSER_JOB_ADD(parser + 100, 101, kClip, "%name%", completion, 0), 0u);
    // A parser gone before its job completes: no completion.
    done().clear();
    EXPECT_NE(KELD_BAM_STR_PARSER_JOB_ADD(parser, 101, kClip, "%name%", completion, 0), 0u);
    KELD_BAM_STR_PARSER_DISPOSE(parser);
    for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    EXPECT_TRUE(done().empty());
}

}  // namespace bamstr_test
