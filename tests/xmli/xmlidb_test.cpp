// The database jobs of request documents: field texts in by type, and the
// five jobs against a real server (keld --mask 0x31) over the workstation's
// connection, so that the server admits each read and write by the
// logged-on user's rights.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/loopback.h"
#include "content/content_server.h"
#include "core/async.h"
#include "core/cpt.h"
#include "content/project_world.h"
#include "db/compare.h"
#include "db/record.h"
#include "xmli/xmli.h"
#include "xmli/xmli_curl.h"
#include "xmli/xmlidb.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"
#include "xmli/xmlival.h"

namespace {

/* ---- field texts in ---------------------------------------------------------------------- */

struct DbTextCase {
    uint16_t type;
    // The room the field takes in a record. A string needs one byte more than its characters for
    // the length in front: 16 for 15.
    uint32_t size;
    const char *text;
    const char *reason;      // null: accepted
    uint32_t word;           // the first 32-bit word stored, when accepted and not 0
};

// Each row converts one text for a field of its type and size, then checks either the reason for
// the refusal or the bytes stored.
TEST(XmliDbFieldText, TextsEnterByTypeOrGiveTheReason)
{
    // The rows mark the limits. Hexadecimal needs eight digits, in either case, and may have
    // blanks around it: " 0000002a " gives 42, "002A" is refused. A comma serves as the decimal
    // point, so "1,5" is 1.5. A sign inside a number is refused, as in "1-2". Fifteen characters
    // fit a STR15, sixteen do not.
    static const DbTextCase kCases[] = {
        {NTM_TYPE_HEX, 4, "0000002A", nullptr, 42},
        {NTM_TYPE_RECID, 4, "002A", "Not an 8 digit hexadecimal value", 0},
        {NTM_TYPE_RECORD, 24, " 0000002a ", nullptr, 42},
        {NTM_TYPE_BOOL, 1, "TRUE", nullptr, 0},
        {NTM_TYPE_BOOL, 1, "maybe", "Cannot convert to a boolean value", 0},
        {NTM_TYPE_TIME, 4, "25:00:00:00", "Value for hours invalid", 0},
        {NTM_TYPE_TIME, 4, "1:2", "Invalid time format", 0},
        {NTM_TYPE_FLOAT, 4, "1,5", nullptr, 0},
        {NTM_TYPE_DOUBLE, 8, "-1.5", nullptr, 0},
        {NTM_TYPE_FLOAT, 4, "1.2.3", "Cannot convert to a float value", 0},
        {NTM_TYPE_DOUBLE, 8, "1-2", "Cannot convert to a double value", 0},
        {NTM_TYPE_STR15, 16, "fifteen chars..", nullptr, 0},
        {NTM_TYPE_STR15, 16, "sixteen chars...", "String too long", 0},
        {NTM_TYPE_FSPEC, 522, "/x", "Conversion not supported", 0},
    };
    for (const DbTextCase &k : kCases) {
        NTM_CURS c{};
        NTM_FIELD f{};
        f.type = k.type;
        f.size = k.size;
        f.fieldId = CP_FOURCC("TEST");
        // Zeroed for each row, so that a value left by an earlier row cannot pass for this one's.
        uint8_t data[256] = {};
        std::string reason;
        const int32_t ok = _KELD_XMLI_TOOLS_CSTRING_TO_FIELD_DATA(&c, &f, k.text, data, &reason);
        // The reason column also decides the expected result: null means accepted, which is 1, and
        // a text means refused, which is 0.
        EXPECT_EQ(ok, k.reason ? 0 : 1) << k.text;
        if (k.reason) {
            EXPECT_EQ(reason, k.reason) << k.text;
        }
        if (!ok) continue;
        // A word of 0 in the table means that nothing is compared here; such rows rely on the
        // checks by type below.
        if (k.word) {
            EXPECT_EQ(NTM_GET<uint32_t>(data), k.word) << k.text;
        }
        // The checks from here on go by type and not by row. A further accepted row must therefore
        // be a true boolean, 1.5 as float, -1.5 as double or a text of 15 characters, or these
        // lines have to change.
        if (k.type == NTM_TYPE_BOOL) {
            EXPECT_EQ(data[0], 1) << k.text;
        }
        if (k.type == NTM_TYPE_FLOAT) {
            EXPECT_FLOAT_EQ(NTM_GET<float>(data), 1.5f);
        }
        if (k.type == NTM_TYPE_DOUBLE) {
            EXPECT_DOUBLE_EQ(NTM_GET<double>(data), -1.5);
        }
        if (k.type == NTM_TYPE_STR15) {
            // The first byte of the stored string is its length.
            EXPECT_EQ(data[0], 15);
        }
    }
}

// Names in a document are turned into the four-character codes and key numbers of the database.
// Success fills the result; a failure fills the fault with a code and a text that quotes the name
// as it was written.
TEST(XmliDbFieldText, NamesOfBasesTablesAndOperatorsIgnoreCase)
{
    uint32_t id = 0;
    uint16_t key = 0;
    KELD_XMLI_FAULT fault{};
    EXPECT_TRUE(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_BASE_ID("com db", &id, &fault));
    EXPECT_EQ(id, CP_FOURCC("KLDC"));
    EXPECT_TRUE(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_TABLE_ID("user-2-GROUP", &id, &fault));
    EXPECT_EQ(id, CP_FOURCC("USGR"));
    EXPECT_TRUE(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_OPERATOR_TYPE("GreaterEqual", &key, &fault));
    EXPECT_EQ(key, NTM_KEY_GREATER_EQUAL);
    EXPECT_FALSE(_KELD_XMLI_TOOLS_ELEMENT_CONTENT_TO_TABLE_ID("Keys", &id, &fault)) << "the key table is never named";
    EXPECT_EQ(fault.code, KELD_XMLI_E_VALUE);
    EXPECT_STREQ(fault.text, "table element contains unknown table: Keys");
}

/* ---- the jobs against a server ------------------------------------------------------------- */

std::vector<std::string> sDbReplies;
// The time dbClock hands out. It stands still unless a test changes it.
CPT sDbNow;

uint32_t dbClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sDbNow;
    return 0;
}

// As the reply's length is given, the text is copied by it. A null text adds an empty entry, so
// that a waiting ask() sees the list grow.
void keepDbReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    sDbReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// A server, a workstation with the XML interface logged on as the user under test, and a second
// station that prepares the data. Tests call start() first and then send jobs with ask().
struct XmliDbServer : ContentServer {
    void SetUp() override
    {
        ContentServer::SetUp();
        sDbReplies.clear();
    }
    // The clock source comes first: a test that stops the clock does not set it going again
    // itself, and may also leave early through a failed ASSERT.
    void TearDown() override
    {
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        KELD_XMLI_KILL();
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // The interface on a workstation logged on as `user` (the guest when empty).
    void start(const std::string &user)
    {
        // A failure in begin() has to be passed on by hand, since an ASSERT inside it returns from
        // begin() alone and start() would go on.
        ASSERT_NO_FATAL_FAILURE(begin());
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        // An empty user stands for the guest and goes with an empty password.
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        // The writer is Administrator whoever the workstation is logged on as. Clips can thus be
        // added in the guest tests too, and a refusal there concerns the workstation's own
        // request.
        ProjectWorld::sWriter = station("Administrator", adminPassword());
        ASSERT_NE(ProjectWorld::sWriter, nullptr);
    }
    // One job of the database group on "COM DB", table "Clips" unless the body names one.
    std::string ask(const std::string &job, const std::string &body)
    {
        // The default base and table go in together, and just when the body has no table element.
        // A body that names a table must therefore name its base as well.
        const std::string where = body.find("<table>") == std::string::npos
                                      ? "<base>COM DB</base><table>Clips</table>"
                                      : "";
        const std::string doc =
            "<KELDXMLInterface><database><" + job + ">" + where + body + "</" + job + "></database></KELDXMLInterface>";
        // Counted before the request is sent, as the reply may already come within the call.
        const size_t before = sDbReplies.size();
        EXPECT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepDbReply, 0), 0u);
        // Without an answer the first open request is aborted. If that brings a reply, it is
        // returned below; if not, the result is an empty string.
        if (!pump([&] { return sDbReplies.size() > before; }, 20)) {
            if (gKELD_XMLIs) KELD_XMLI_REQUEST_ABORT(gKELD_XMLIs->id, 1, 0, "no answer");
        }
        // The reply without its layout.
        std::string reply = sDbReplies.size() > before ? sDbReplies.back() : "";
        // Tabs and line ends go, so that runs such as record, value, record can be searched for as
        // one string; those inside a value go too.
        std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        return reply;
    }
    static bool has(const std::string &reply, const std::string &part) { return reply.find(part) != std::string::npos; }
    // Counts every place where the part begins. The search resumes one character further on, so
    // overlapping finds count: "aa" occurs twice in "aaa".
    static size_t countOf(const std::string &reply, const std::string &part)
    {
        size_t n = 0;
        for (size_t at = reply.find(part); at != std::string::npos; at = reply.find(part, at + 1)) n++;
        return n;
    }
};

// Two lists with different fields. Values sent follow setFields: Name, Number, Trim In. Values in
// the reply follow the view: Record, name, Number. Values match their field by position, so the
// order here fixes the order in the tests' records.
constexpr const char *kNameNumberTrim =
    "<view><field>Record</field><field>name</field><field>Number</field></view>"
    "<setFields><field>Name</field><field>Number</field><field>Trim In</field></setFields>";

// Reads the clips twice: with no view, where the reply has to supply the list of fields itself,
// and by id with a view of one field.
TEST_F(XmliDbServer, SelectWithoutViewReportsEveryFieldAndAddsTheView)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    ProjectWorld::addClips({601, 602, 42});
    // An empty body: ask() adds base and table, and with neither view nor filter all three clips
    // are reported.
    const std::string all = ask("select", "");
    EXPECT_TRUE(has(all, "<result><base>COM DB</base><table>Clips</table><view><field>")) << all;
    EXPECT_TRUE(has(all, "<field>Name</field>")) << all;
    EXPECT_TRUE(has(all, "<recordList count=\"3\">")) << all;
    EXPECT_TRUE(has(all, "<value>clip 601</value>")) << all;
    // 42 is 2a in hexadecimal, and ids come back in lower case. The request below gives the same
    // id as 0000002A, which is accepted too.
    EXPECT_TRUE(has(all, "<value>0000002a</value>")) << "the record header is the id: " << all;

    const std::string one = ask("selectByID", "<view><field>Name</field></view>"
                                              "<recordIDList><recordID>0000002A</recordID></recordIDList>");
    // One field in the view gives one value in the record. The search string runs to the closing
    // recordList, so a further value or record would make it fail.
    EXPECT_TRUE(has(one, "<recordList count=\"1\"><record><value>clip 42</value></record></recordList>")) << one;
    EXPECT_TRUE(has(one, "<recordIDList>")) << "kept in the reply: " << one;
}

// The steps build on each other: three records go in, two of them are changed, the same two are
// deleted and the third must be left as it was.
TEST_F(XmliDbServer, InsertUpdateAndDeleteListTheRecordsTheyTouch)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    const std::string inserted = ask("insert", std::string(kNameNumberTrim) +
                                                   "<recordList>"
                                                   "<record><value>alpha</value><value>A</value><value>5</value></record>"
                                                   "<record><value>beta</value><value>A</value><value>9</value></record>"
                                                   "<record><value>gamma</value><value>B</value><value>9</value></record>"
                                                   "</recordList>");
    EXPECT_TRUE(has(inserted, "<recordList count=\"3\">")) << inserted;
    EXPECT_FALSE(has(inserted, "<setFields>")) << inserted;
    // The view includes Record, so each reply shows the ids given by the insert; a zero id would
    // mean that the record was listed before it had one.
    EXPECT_FALSE(has(inserted, "<value>00000000</value>")) << "fresh ids: " << inserted;

    // Two filters, one of them with an operator in another case.
    const std::string updated =
        ask("update", std::string(kNameNumberTrim) +
                          "<filterList><filter><field>Number</field><operator>Equals</operator><value>A</value></filter>"
                          "<filter><field>Trim In</field><operator>greater</operator><value>1</value></filter></filterList>"
                          "<recordList><record><value>renamed</value><value>C</value><value></value></record></recordList>");
    // A record must pass both filters. Alpha and beta have Number A and a Trim In of 5 and 9, both
    // above 1; gamma has Number B. That makes two, and the single record sent is applied to both.
    EXPECT_TRUE(has(updated, "<recordList count=\"2\">")) << updated;
    EXPECT_EQ(countOf(updated, "<value>renamed</value><value>C</value>"), 2u) << updated;
    EXPECT_FALSE(has(updated, "<setFields>")) << updated;
    EXPECT_TRUE(has(updated, "<filterList>")) << updated;

    const std::string none =
        ask("update", std::string(kNameNumberTrim) +
                          "<filterList><filter><field>Number</field><operator>equals</operator><value>A</value></filter></filterList>"
                          "<recordList><record><value>x</value><value>x</value><value>1</value></record></recordList>");
    // The update before has changed each Number A to C, so nothing matches. That is a normal reply
    // with a count of 0 and not an error. The search stops after the count because an empty list
    // may be written as a closed element.
    EXPECT_TRUE(has(none, "<recordList count=\"0\"")) << none;

    const std::string deleted = ask("delete", "<view><field>Name</field></view><filterList><filter><field>Number</field>"
                                              "<operator>equals</operator><value>C</value></filter></filterList>");
    // A delete reports the records it removed, in the fields of the view.
    EXPECT_TRUE(has(deleted, "<recordList count=\"2\">")) << deleted;
    EXPECT_EQ(countOf(deleted, "<value>renamed</value>"), 2u) << deleted;
    const std::string left = ask("select", "<view><field>Name</field><field>Trim In</field></view>");
    // Gamma kept its name and its Trim In of 9, so neither the updates nor the delete reached past
    // their filters.
    EXPECT_TRUE(has(left, "<recordList count=\"1\"><record><value>gamma</value><value>9</value></record>")) << left;
}

// One row per kind of mistake. Each must end its request with an error reply that carries the code
// and the full text, and leave no request behind.
TEST_F(XmliDbServer, BadArgumentsEndTheRequestWithTheirCode)
{
    ASSERT_NO_FATAL_FAILURE(start("Administrator"));
    // In these rows -12 goes with a missing or miscounted element, -13 with a name or value that
    // is not known or not well formed, and -24 with a text that cannot be converted for its field.
    // Element names heed case, unlike the field names within them: a Filter element is not taken
    // for a filter. Rows with a table element also give the base, as ask() then adds neither.
    const struct {
        const char *job, *body, *code, *text;
    } kBad[] = {
        {"select", "<base>NO DB</base><table>Clips</table>", "-13", "base element contains unknown base: NO DB"},
        {"select", "<base>COM DB</base><table></table>", "-12", "select element has no or empty table element"},
        {"select", "<filterList><Filter><field>Name</field><operator>equals</operator><value>a</value></Filter></filterList>",
         "-12", "filterList element has no filter element"},
        {"select", "<filterList><filter><field>Name</field><operator>like</operator><value>a</value></filter></filterList>",
         "-13", "operator element contains unknown operator: like"},
        {"select", "<view><field>Colour</field></view>", "-13", "field element contains unknown field: Colour"},
        {"selectByID", "<recordIDList><recordID>002A</recordID></recordIDList>", "-13",
         "recordID element contains invalid data (not an 8 digit hexadecimal value)"},
        {"insert", "<setFields><field>Number</field></setFields><recordList><record><value>sixteen chars...</value>"
                   "</record></recordList>",
         "-24", "Failed to convert: &apos;sixteen chars...&apos; to field data. String too long"},
        {"update", "<setFields><field>Name</field><field>Number</field></setFields><recordList><record>"
                   "<value>a</value></record></recordList>",
         "-12", "Number of field elements does not match number of value elements"},
    };
    ProjectWorld::addClips({601});
    for (const auto &b : kBad) {
        const std::string reply = ask(b.job, b.body);
        // Runs from the code to the closing tag, so the text must match to its end. Quotes in it
        // are written as &apos; in the reply.
        EXPECT_TRUE(has(reply, std::string("code=\"") + b.code + "\">" + b.text + "</error>")) << b.body << "\n"
                                                                                               << reply;
    }
    // The list of open requests is empty again after all the refusals.
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

// The server decides: the guest reads the clips but writes none of them.
TEST_F(XmliDbServer, TheServerRefusesWhatTheUserMayNotDo)
{
    ASSERT_NO_FATAL_FAILURE(start(""));
    // Added by the Administrator station, so the clips are there although the workstation's guest
    // may not write.
    ProjectWorld::addClips({601, 602});
    EXPECT_TRUE(has(ask("select", "<view><field>Name</field></view>"), "<recordList count=\"2\">"));
    const std::string insert = ask("insert", "<setFields><field>Name</field></setFields>"
                                             "<recordList><record><value>mine</value></record></recordList>");
    // The server's refusal comes back as an error of the job, with code -20.
    EXPECT_TRUE(has(insert, "code=\"-20\">Failed to insert record(s)</error>")) << insert;
    // With no filter this would apply to all clips if it were admitted, so the count of 2
    // afterwards shows that none was deleted.
    const std::string wipe = ask("delete", "");
    EXPECT_TRUE(has(wipe, "code=\"-20\"")) << wipe;
    EXPECT_TRUE(has(ask("select", "<view><field>Name</field></view>"), "<recordList count=\"2\">"))
        << "a filterless delete by the guest changes nothing";
}

// The server refuses the guest's cursor on the users: the job fails with
// the server's answer, not once the cursor's time-out ran out.
TEST_F(XmliDbServer, ACursorTheServerRefusesFailsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(""));
    // Sent without ask(), so the reply keeps its layout; the search below fits within one element.
    // The base and table names are in lower case, which the lookup accepts.
    const std::string doc = "<KELDXMLInterface><database><select><base>acm db</base><table>users</table></select>"
                            "</database></KELDXMLInterface>";
    // The present time is stored before dbClock takes over, since from then on that value is what
    // the clock shows.
    CPT_GET(&sDbNow);
    // With the clock stopped a time-out cannot run out, so an error reply has to come from the
    // server's refusal.
    CP_ASYNC_CLOCK_SET_SOURCE(dbClock, 0);   // the time-out's clock stands still
    ASSERT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepDbReply, 0), 0u);
    ASSERT_TRUE(pump([] { return !sDbReplies.empty(); }, 20));
    EXPECT_TRUE(has(sDbReplies[0], "code=\"-20\">Failed to open cursor</error>")) << sDbReplies[0];
    // The refusal also ends the request; nothing stays open for the stopped time-out to clear
    // away.
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

} // namespace

namespace {

std::string curlPost(XmliDbServer &t, uint16_t port, const std::string &doc)
{
    return XMLI_CURL_POST(t, port, doc, "xmlidbcurl");
}

// The guest's workstation reads what the server lets it and changes nothing
// the server refuses it, whatever the tool asks.
TEST_F(XmliDbServer, AToolOverHttpGetsWhatTheLoggedOnUserMayDo)
{
    ASSERT_NO_FATAL_FAILURE(start(""));
    ProjectWorld::addClips({601, 602});
    gKELD_XMLI_PREFS.http = 1;
    // A port that is free at this moment is asked for, so that the test does not depend on a fixed
    // one. The settings are filled in before the set-up call, which acts on them.
    gKELD_XMLI_PREFS.httpPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    _KELD_XMLI_INTERFACE_SETUP();
    // A null here means that the interface did not start listening; the requests below would then
    // have nothing to talk to.
    ASSERT_NE(gKELD_XMLI_INTERFACE->http, nullptr) << TEST_FILED_MESSAGES();
    const uint16_t port = gKELD_XMLI_PREFS.httpPort;
    // Whole documents, as these go past ask() and its default base and table. The externalID is
    // the sender's own mark, which must come back in the reply.
    const std::string select = "<KELDXMLInterface externalID=\"t1\"><database><select><base>COM DB</base>"
                               "<table>Clips</table><view><field>Name</field></view></select></database>"
                               "</KELDXMLInterface>";
    const std::string read = curlPost(*this, port, select);
    EXPECT_TRUE(has(read, "externalID=\"t1\"")) << read;
    // Holds the count and the first record together, so the guest gets real values over HTTP, read
    // under the workstation's log-on.
    EXPECT_TRUE(has(read, "<recordList count=\"2\"><record><value>clip 601</value></record>")) << read;

    // No filter and no externalID: a delete of all clips, refused with the same -20 as over the
    // direct call.
    const std::string wipe = curlPost(*this, port, "<KELDXMLInterface><database><delete><base>COM DB</base>"
                                                   "<table>Clips</table></delete></database></KELDXMLInterface>");
    EXPECT_TRUE(has(wipe, "code=\"-20\"")) << wipe;
    // Sends the first document again; the count is still 2, so the refused delete removed nothing.
    EXPECT_TRUE(has(curlPost(*this, port, select), "<recordList count=\"2\">")) << "nothing changed";
}

} // namespace
