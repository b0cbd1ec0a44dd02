// The application and logging jobs on a station of this process: what the
// about list holds by the module mask, the logged-on user, a logon that
// answers at once or after the session's notification, and the trace
// switch that only the batch manager's export knows.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/clmsess.h"
#include "batch/bamfcp.h"
#include "core/async.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/fsobj.h"
#include "core/shell.h"
#include "core/strings.h"
#include "support/support.h"
#include "xmli/xmlireq.h"

namespace {

// The reply callback is a plain function, so replies collect in this one list, in order of
// arrival. SetUp and ask empty it; a test that calls send directly must clear it before it counts.
std::vector<std::string> sAppReplies;

// Copies the text by its length, so the entry outlives the callback and needs no terminator. A
// null text still adds an empty entry, so the number of entries equals the number of callbacks.
void keepAppReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    sAppReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// SetUp creates the core and resets the session before it starts the interface; TearDown stops the
// interface first and then puts back the global flags and the session. Tests change those globals
// freely and rely on this.
struct XmliApp : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        sAppReplies.clear();
        _KELDCLM_RESET();
        KELD_XMLI_INIT();
        gKELD_XMLI_SERVER_CONNECTED = 1;
    }
    void TearDown() override
    {
        KELD_XMLI_KILL();
        gKELD_XMLI_SERVER_CONNECTED = 0;
        gKELD_APPL_FLAGS = 0;
        _KELDCLM_RESET();
        // Lets work still queued run now, within this test, instead of leaving it for the next
        // one.
        settle();
        TEST_FILED_MESSAGES();
    }
    static void settle()
    {
        // More than one pass, because a task may queue further work. The count is fixed, so a
        // longer chain of tasks would need more passes.
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    }
    // Wraps the job in its group and the root element without escaping, so the job must be
    // well-formed XML. The result is the request's id, which an abort takes; the tests treat 0 as
    // a failure.
    static uint32_t send(const std::string &group, const std::string &job)
    {
        const std::string doc = "<KELDXMLInterface><" + group + ">" + job + "</" + group + "></KELDXMLInterface>";
        return KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepAppReply, 0);
    }
    // The one reply of a job answered at once, without line breaks.
    static std::string ask(const std::string &group, const std::string &job)
    {
        sAppReplies.clear();
        EXPECT_NE(send(group, job), 0u);
        settle();
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The next line
        // therefore has to cope with an empty list.
        EXPECT_EQ(sAppReplies.size(), 1u);
        return sAppReplies.empty() ? "" : flat(sAppReplies.back());
    }
    // Spaces stay, so texts such as "No user logged on" can still be searched for as written.
    static std::string flat(const std::string &reply)
    {
        std::string out;
        for (char c : reply)
            if (c != '\r' && c != '\n' && c != '\t') out += c;
        return out;
    }
    // Someone logged on, as the session holds them.
    static void logOn(uint32_t userId, const char *name)
    {
        // Replaces the pointer without looking at an earlier session, so each call needs a
        // _KELDCLM_RESET before it.
        gFCL = new KELDCLM_SESSION{};
        gFCL->info.userId = userId;
        STR_C2P(name, gFCL->info.userName);
    }
};

// Matches a name only directly after its info tag, so the reply must have gone through flat first.
// Names come back in document order, which the caller compares.
std::vector<std::string> infoNames(const std::string &reply)
{
    std::vector<std::string> names;
    const std::regex name("<info><name>([^<]*)</name>");
    for (auto it = std::sregex_iterator(reply.begin(), reply.end(), name); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST_F(XmliApp, AboutListsTheModulesRunningHereInTableOrder)
{
    _Mac_FIND_APPSPEC();   // this test program stands for the application
    gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    const std::string client = ask("application", "<about/>");
    const std::vector<std::string> two = infoNames(client);
    // Stops the test here on a wrong count, because two[0] is read further down.
    ASSERT_EQ(two.size(), 2u) << client;
    // The closing infoList tag in the searched text also proves that this entry is the last one.
    EXPECT_NE(client.find("<info><name>KELD XML Interface</name><version>V 1.3.1.2</version><description/></info>"
                          "</infoList>"),
              std::string::npos)
        << client;

    // The application's file: its name, and its creation date as yymmddHH.MM.
    const CP_FSSPEC *app = CP_CORE_GET_CURAPPFILE();
    ASSERT_NE(app, nullptr);
    CPT created{};
    ASSERT_TRUE(CP_FS_OBJ_GET_PROPERTY(app, CP_FS_OBJ_P_CREATED, &created));
    CPT_INFO when{};
    CPT_TO_CPT_INFO(&created, &when);
    char date[32];
    // Two digits each with leading zeros: 5 March 2024, 14:07 becomes 24030514.07.
    snprintf(date, sizeof date, "%02d%02d%02d%02d.%02d", int(when.year % 100), int(when.month), int(when.day),
             int(when.hours), int(when.minutes));
    EXPECT_EQ(two[0], STR_TEXT(app->name));
    EXPECT_NE(client.find("<version>" + std::string(date) + "</version><description>Application</description>"),
              std::string::npos)
        << client;

    gKELD_APPL_FLAGS = KELD_MOD_CONTENT | KELD_MOD_ACCESS | KELD_MOD_RESOURCE | KELD_MOD_BATCH;
    const std::string server = ask("application", "<about/>");
    const std::vector<std::string> names = infoNames(server);
    // Seven entries from four mask bits: the application, the four modules, the interface itself
    // and the export. The order is not that of the bits above, where content comes first.
    const std::vector<std::string> expected = {two[0], "ACM", "BAM", "COM", "REM", "KELD XML Interface", "FCP Export"};
    EXPECT_EQ(names, expected) << server;
    EXPECT_NE(server.find("<name>FCP Export</name><version>V 1.8.1</version>"), std::string::npos) << server;
    EXPECT_NE(server.find("<name>COM</name><version/><description>Core Module: Content Manager</description>"),
              std::string::npos)
        << server;
}

TEST_F(XmliApp, CurrentUserAndALogonThatAnswersAtOnce)
{
    EXPECT_NE(ask("application", "<currentUser/>").find("<error code=\"-90\">No user logged on</error>"),
              std::string::npos);
    // Nobody, and no server to log on with: the logon fails.
    EXPECT_NE(ask("application", "<logonUser/>").find("code=\"-91\""), std::string::npos);

    // 0x2a is 42 in decimal; the reply must show it as eight lower-case hex digits, which a
    // decimal or upper-case form would fail.
    logOn(0x2a, "Editor");
    const std::string user = ask("application", "<currentUser/>");
    EXPECT_NE(user.find("<currentUser><userData><recordID>0000002a</recordID><name>Editor</name></userData>"
                        "</currentUser>"),
              std::string::npos)
        << user;
    EXPECT_NE(ask("application", "<logonUser/>").find("<error code=\"-92\">User already logged on</error>"),
              std::string::npos);
}

TEST_F(XmliApp, ALogonThatGoesOnAnswersAfterItsNotification)
{
    struct Case {
        int32_t result;
        std::string reply;
    };
    const Case cases[] = {
        {KELDCLM_NOTE_LOGGED_ON, "<logonUser><userData><recordID>00000007</recordID><name>Night</name>"},
        {KELDCLM_NOTE_CANCELLED, "<error code=\"-93\">User aborted logon</error>"},
        {KELDCLM_NOTE_FAILED, "<error code=\"-91\">Logon failed</error>"},
        {KELDCLM_NOTE_BUSY, "<error code=\"-92\">User already logged on</error>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        sAppReplies.clear();
        gKELD_CLM_LOGON_IN_PROGRESS = 1;   // the logon dialog is open
        ASSERT_NE(send("application", "<logonUser/>"), 0u);
        settle();
        EXPECT_TRUE(sAppReplies.empty()) << "waits for the logon";
        // The notification carries only a result code, so the session must already hold the user
        // when it is called: id 7 and "Night" in the reply come from there.
        if (c.result == KELDCLM_NOTE_LOGGED_ON) logOn(7, "Night");
        gKELD_CLM_LOGON_IN_PROGRESS = 0;
        _KELDCLM_LOGON_NOTIFICATIONS_CALL(c.result);
        // No settle comes before this check: the reply must arrive within the notification call
        // itself.
        ASSERT_EQ(sAppReplies.size(), 1u);
        EXPECT_NE(flat(sAppReplies[0]).find(c.reply), std::string::npos) << sAppReplies[0];
        // Without this the user of the first case would stay logged on, and the next logon could
        // be answered with -92 at once instead of waiting.
        _KELDCLM_RESET();
    }

    // The request went before the logon ended: its notification finds nothing.
    sAppReplies.clear();
    gKELD_CLM_LOGON_IN_PROGRESS = 1;
    const uint32_t id = send("application", "<logonUser/>");
    settle();
    KELD_XMLI_REQUEST_ABORT(id, 0, 0, nullptr);
    // With a user in place the notification would have a full success reply to give, so silence
    // shows that the aborted request is really gone.
    logOn(7, "Night");
    _KELDCLM_LOGON_NOTIFICATIONS_CALL(KELDCLM_NOTE_LOGGED_ON);
    EXPECT_TRUE(sAppReplies.empty());
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

TEST_F(XmliApp, SetCrossPointKnowsOnlyTheExportOfALocalBatchManager)
{
    struct Case {
        const char *what;
        uint32_t flags;
        std::string job;
        std::string error;
    };
    // The first case fails by its mask alone, as the same caller is accepted below with the batch
    // manager. In the third, TRACE is valid, so the error shows that checking goes on past the
    // first level.
    const Case cases[] = {
        {"no batch manager here", KELD_MOD_CLIENT_UI, "<setCrossPoint><caller>FCP Export</caller></setCrossPoint>",
         "<error code=\"-13\">caller element contains unknown caller: FCP Export</error>"},
        {"another caller", KELD_MOD_BATCH, "<setCrossPoint><caller>Router</caller></setCrossPoint>",
         "<error code=\"-13\">caller element contains unknown caller: Router</error>"},
        {"the second level unknown", KELD_MOD_BATCH,
         "<setCrossPoint><levelList><level>TRACE</level><level>debug</level></levelList></setCrossPoint>",
         "<error code=\"-13\">level element contains unknown log level: debug</error>"},
        {"an empty level", KELD_MOD_BATCH, "<setCrossPoint><levelList><level/></levelList></setCrossPoint>",
         "<error code=\"-13\">levelList element has empty level element</error>"},
    };
    for (const Case &c : cases) {
        gKELD_APPL_FLAGS = c.flags;
        const std::string reply = ask("logging", c.job);
        EXPECT_NE(reply.find(c.error), std::string::npos) << c.what << ": " << reply;
    }
    // Where the batch manager runs, the export's trace goes on (the trace
    // level, also without a list) and off (an empty list).
    uint8_t trace = 9;
    gKELD_APPL_FLAGS = KELD_MOD_BATCH;
    // The expected values alternate 1, 0, 1, 0, so a job without effect would leave the previous
    // value and fail. The lower-case caller shows that case is ignored, and the last two jobs that
    // the caller may be left out.
    for (const auto &[job, on] :
         {std::pair{"<setCrossPoint><caller>fcp export</caller></setCrossPoint>", 1},
          std::pair{"<setCrossPoint><caller>FCP Export</caller><levelList/></setCrossPoint>", 0},
          std::pair{"<setCrossPoint><levelList><level>TRACE</level></levelList></setCrossPoint>", 1},
          std::pair{"<setCrossPoint><levelList/></setCrossPoint>", 0}}) {
        const std::string reply = ask("logging", job);
        EXPECT_EQ(reply.find("<error"), std::string::npos) << reply;
        // The variable starts at 9, neither on nor off, so a first read that stored nothing could
        // not pass.
        ASSERT_EQ(KELD_BAM_FCP4_PROPERTY_GET(KELD_BAM_FCP4_P_TRACE, &trace), 1);
        EXPECT_EQ(trace, on) << job;
    }
}

} // namespace
