// The XML interface's request frame: documents checked and answered only
// after the deferral, the walk over groups and jobs with a test job in the
// database group's place, the first error winning, abort and the loss of
// the server connection; replies read back by python3 and xmllint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "core/async.h"
#include "core/core.h"
#include "core/strings.h"
#include "media/media_tools.h"
#include "support/support.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlireq.h"

namespace {

struct Reply {
    uint32_t id;
    std::string text;
    uint32_t parserError;
    int32_t error;
};
std::vector<Reply> sReplies;
uint32_t sPendingJob;   // a job waiting for its callback

void keepReply(uint32_t id, const void *text, uint32_t length, uintptr_t, uint32_t parserError, int32_t error)
{
    sReplies.push_back({id, text ? std::string(static_cast<const char *>(text), length) : "", parserError, error});
}

// The test's database jobs: "select" adds <result>ok</result> and goes on
// at once, "update" waits for the test, "delete" fails.
void testJob(KELD_XMLI_REQUEST *r)
{
    switch (r->jobId) {
    case KELD_XMLI_JOB_SELECT: {
        char *text = static_cast<char *>(MEM_COPY_MEM("ok", 3, MEM_F_ALLOC));
        XML_NAVIGATE_ADD_ELEMENT(_KELD_XMLI_REQUEST_XML(r), r->job, TEST_PSTR("result"), text);
        _KELD_XMLI_GROUP_JOB_NEXT(r);
        break;
    }
    case KELD_XMLI_JOB_UPDATE: sPendingJob = r->id; break;
    default: _KELD_XMLI_HANDLE_ERROR(r, KELD_XMLI_E_CURSOR, "Failed to delete record"); break;
    }
}

struct XmliRequest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        sReplies.clear();
        sPendingJob = 0;
        KELD_XMLI_INIT();
        gKELD_XMLI_SERVER_CONNECTED = 1;
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, testJob);
    }
    void TearDown() override
    {
        KELD_XMLI_KILL();
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, nullptr);
        gKELD_XMLI_SERVER_CONNECTED = 0;
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        TEST_FILED_MESSAGES();
    }
    static uint32_t send(const std::string &doc)
    {
        return KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepReply, 0);
    }
    // Deferred calls run on the second pass that reaches them.
    static void settle()
    {
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    }
    // The one reply of a request sent and settled.
    static Reply answer(const std::string &doc)
    {
        sReplies.clear();
        const uint32_t id = send(doc);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(sReplies.empty()) << "never answered from within the call";
        settle();
        EXPECT_EQ(sReplies.size(), 1u);
        if (sReplies.size() != 1) return {};
        EXPECT_EQ(sReplies[0].id, id);
        return sReplies[0];
    }
    // The reply without its declaration and line breaks, for comparing.
    static std::string body(const std::string &reply)
    {
        std::string out;
        size_t at = reply.find("?>");
        at = reply.rfind("<?xml", 0) == 0 && at != std::string::npos ? at + 2 : 0;
        for (; at < reply.size(); at++)
            if (reply[at] != '\r' && reply[at] != '\n' && reply[at] != '\t') out += reply[at];
        return out;
    }
};

std::string errorDoc(const std::string &extId, int code, const std::string &text)
{
    return "<KELDXMLInterface" + (extId.empty() ? std::string() : " externalID=\"" + extId + "\"") +
           " version=\"1312\"><error code=\"" + std::to_string(code) + "\">" + text + "</error></KELDXMLInterface>";
}

TEST_F(XmliRequest, DocumentFrameAndErrorsAfterTheDeferral)
{
    struct Case {
        const char *what;
        std::string doc;
        std::string reply;   // the body of the reply
    };
    const std::string ok = "<database><select/></database>";
    const std::string result = "<database><select><result>ok</result></select></database>";
    const Case cases[] = {
        {"externalID first", "<KELDXMLInterface externalID=\"x&amp;1\" version=\"9\">" + ok + "</KELDXMLInterface>",
         "<KELDXMLInterface externalID=\"x&amp;1\" version=\"1312\">" + result + "</KELDXMLInterface>"},
        {"version first", "<KELDXMLInterface version=\"9\" externalID=\"x&amp;1\">" + ok + "</KELDXMLInterface>",
         "<KELDXMLInterface version=\"1312\" externalID=\"x&amp;1\">" + result + "</KELDXMLInterface>"},
        {"no version: added", "<KELDXMLInterface a=\"b\">" + ok + "</KELDXMLInterface>",
         "<KELDXMLInterface a=\"b\" version=\"1312\">" + result + "</KELDXMLInterface>"},
        {"a sent error removed", "<KELDXMLInterface><error code=\"-1\">x</error>" + ok + "</KELDXMLInterface>",
         "<KELDXMLInterface version=\"1312\">" + result + "</KELDXMLInterface>"},
        {"unknown child skipped, groups in order",
         "<KELDXMLInterface><news/>" + ok + "<database><x/><select/></database></KELDXMLInterface>",
         "<KELDXMLInterface version=\"1312\"><news/>" + result +
             "<database><x/><select><result>ok</result></select></database></KELDXMLInterface>"},
        {"root name in another case", "<keldxmlinterface>" + ok + "</keldxmlinterface>",
         errorDoc("", -12, "Invalid XML root element")},
        {"only unknown children", "<KELDXMLInterface externalID=\"e\"><news/><Database/></KELDXMLInterface>",
         errorDoc("e", -12, "KELDXMLInterface element has no or unknown element(s)")},
        {"a group without known jobs", "<KELDXMLInterface><database><Select/><about/></database></KELDXMLInterface>",
         errorDoc("", -12, "database element has no or unknown element(s)")},
        {"a later group without jobs", "<KELDXMLInterface>" + ok + "<database/></KELDXMLInterface>",
         errorDoc("", -12, "database element has no or unknown element(s)")},
        {"second job fails: only the error", "<KELDXMLInterface><database><select/><delete/></database></KELDXMLInterface>",
         errorDoc("", -20, "Failed to delete record")},
        {"a job without its argument", "<KELDXMLInterface><marker><setMarker/></marker></KELDXMLInterface>",
         errorDoc("", -12, "setMarker element has no markerData element")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = answer(c.doc);
        EXPECT_EQ(body(r.text), c.reply);
        EXPECT_EQ(r.parserError, 0u);
    }
    EXPECT_EQ(gKELD_XMLIs, nullptr) << "every request disposed";
    ASSERT_NE(gKELD_XMLI_OBJECT_CONTROLLERs, nullptr);
    EXPECT_EQ(MEM_LLD_COUNT(gKELD_XMLI_OBJECT_CONTROLLERs), 1u) << "one parser served every request";
    EXPECT_FALSE(gKELD_XMLI_OBJECT_CONTROLLERs->inUse);
}

TEST_F(XmliRequest, ParseErrorsAndTheServerConnection)
{
    Reply r = answer("<KELDXMLInterface externalID=\"e\"><database><select/></database>");
    EXPECT_EQ(r.error, -10);
    EXPECT_NE(r.parserError, 0u);
    EXPECT_EQ(body(r.text), errorDoc("", -10, "Parse error, unexpected end of file/data"))
        << "the parser's own text; no external id was read";

    gKELD_XMLI_SERVER_CONNECTED = 0;
    r = answer("<KELDXMLInterface externalID=\"e\"><database><select/></database></KELDXMLInterface>");
    EXPECT_EQ(body(r.text), errorDoc("e", -5, "No connection with KELD Zorezirevu Server"));
    r = answer("<keldxmlinterface/>");
    EXPECT_EQ(r.error, -12) << "the first error wins";

    EXPECT_EQ(KELD_XMLI_REQUEST_HANDLE(nullptr, 0, keepReply, 0), 0u);
    EXPECT_EQ(KELD_XMLI_REQUEST_HANDLE("<a/>", 4, nullptr, 0), 0u);
    settle();
    EXPECT_EQ(sReplies.size(), 1u) << "no completion for a request without an id";
}

TEST_F(XmliRequest, AbortAndLossOfTheServer)
{
    const std::string waits = "<KELDXMLInterface externalID=\"w\"><database><update/><select/></database></KELDXMLInterface>";
    // Aborted before its deferred start: answered, and the start finds nothing.
    uint32_t id = send(waits);
    KELD_XMLI_REQUEST_ABORT(id, 1, 0, nullptr);
    ASSERT_EQ(sReplies.size(), 1u);
    EXPECT_EQ(body(sReplies[0].text), errorDoc("w", -2, "Request aborted by KELD"));
    settle();
    EXPECT_EQ(sReplies.size(), 1u);
    EXPECT_EQ(sPendingJob, 0u);

    // Without a reply the request just goes.
    id = send(waits);
    settle();
    EXPECT_EQ(sPendingJob, id);
    KELD_XMLI_REQUEST_ABORT(id, 0, 0, nullptr);
    EXPECT_EQ(_KELD_XMLI_REQUEST_FIND(id), nullptr);
    EXPECT_EQ(sReplies.size(), 1u);

    // A job finishing after its wait goes on with the next.
    sReplies.clear();
    id = send(waits);
    settle();
    _KELD_XMLI_GROUP_JOB_NEXT(_KELD_XMLI_REQUEST_FIND(sPendingJob));
    ASSERT_EQ(sReplies.size(), 1u);
    EXPECT_EQ(sReplies[0].error, 0);
    KELD_XMLI_REQUEST_ABORT(id, 1, -7, "late");   // completed: nothing
    EXPECT_EQ(sReplies.size(), 1u);

    // Losing the server answers every request -4 and empties the cache.
    sReplies.clear();
    const uint32_t a = send(waits);
    const uint32_t b = send(waits);
    settle();
    const uint32_t c = send(waits);   // not started yet
    EXPECT_NE(gKELD_XMLI_OBJECT_CONTROLLERs, nullptr);
    KELD_XMLI_SERVER_CONNECTION_STATE_SET(0);
    ASSERT_EQ(sReplies.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(sReplies[i].id, (std::vector<uint32_t>{a, b, c}[i]));
        EXPECT_EQ(body(sReplies[i].text), errorDoc("w", -4, "Lost connection with KELD Zorezirevu server"));
    }
    EXPECT_EQ(gKELD_XMLIs, nullptr);
    EXPECT_EQ(gKELD_XMLI_OBJECT_CONTROLLERs, nullptr);
    settle();
    EXPECT_EQ(sReplies.size(), 3u);

    // The end of the application answers -1.
    KELD_XMLI_SERVER_CONNECTION_STATE_SET(1);
    send(waits);
    KELD_XMLI_KILL();
    ASSERT_EQ(sReplies.size(), 4u);
    EXPECT_EQ(sReplies[3].error, -1);
    EXPECT_NE(sReplies[3].text.find("KELD application quited"), std::string::npos);
}

// A request of many jobs that finish at once walks in constant stack.
TEST_F(XmliRequest, ManySynchronousJobsDoNotNest)
{
    std::string doc = "<KELDXMLInterface><database>";
    for (int i = 0; i < 50000; i++) doc += "<select/>";
    doc += "</database></KELDXMLInterface>";
    const Reply r = answer(doc);
    EXPECT_EQ(r.error, 0);
    size_t results = 0;
    for (size_t at = 0; (at = r.text.find("<result>ok</result>", at)) != std::string::npos; at++) results++;
    EXPECT_EQ(results, 50000u);
}

// Replies as outside programs read them: markup and characters outside
// Windows Latin 1 escaped or encoded, the declaration truthful.
TEST_F(XmliRequest, RepliesReadByPythonAndXmllint)
{
    const std::string dir = TEST_TEMP_DIR("xmlireply");
    const std::string docs[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KELDXMLInterface externalID=\"a &lt;&amp;&quot; \xe4\xb8\xad\">"
        "<database><select/></database></KELDXMLInterface>",
        "<KELDXMLInterface externalID=\"a &lt;&amp;&quot; \xe4\xb8\xad\"><database><delete/></database></KELDXMLInterface>",
    };
    const char *kRead = "import sys, xml.etree.ElementTree as E\n"
                        "r = E.parse(sys.argv[1]).getroot()\n"
                        "e = r.find('error')\n"
                        "out = [r.tag, r.get('externalID'), r.get('version'), e.get('code') if e is not None else '-',"
                        " r.findtext('database/select/result') or (e.text if e is not None else '')]\n"
                        "sys.stdout.buffer.write(' '.join(out).encode('utf-8'))\n";
    const std::string want[] = {"KELDXMLInterface a <&\" \xe4\xb8\xad 1312 - ok",
                                "KELDXMLInterface a <&\" \xe4\xb8\xad 1312 -20 Failed to delete record"};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const Reply r = answer(docs[i]);
        const std::string file = dir + "/reply" + std::to_string(i) + ".xml";
        TEST_WRITE_FILE(file, std::vector<uint8_t>(r.text.begin(), r.text.end()));
        EXPECT_EQ(MEDIA_TOOL({"xmllint", "--noout", file}).status, 0) << r.text;
        const MEDIA_TOOL_RUN py = MEDIA_TOOL({"python3", "-c", kRead, file});
        EXPECT_EQ(py.status, 0);
        EXPECT_EQ(py.out, want[i]) << r.text;
    }
}

TEST(XmliNames, GroupsAndJobsByIdAndUnknown)
{
    EXPECT_STREQ(_KELD_XMLI_TOOLS_GROUP_TO_STRING(KELD_XMLI_GROUP_PROPERTY), "property");
    EXPECT_STREQ(_KELD_XMLI_TOOLS_GROUP_TO_STRING(11), "unknown");
    EXPECT_STREQ(_KELD_XMLI_TOOLS_JOB_TO_STRING(KELD_XMLI_JOB_SELECT_BY_ID), "selectByID");
    EXPECT_STREQ(_KELD_XMLI_TOOLS_JOB_TO_STRING(7), "unknown");
    EXPECT_STREQ(_KELD_XMLI_TOOLS_JOB_TO_STRING(0), "unknown");
}

} // namespace
