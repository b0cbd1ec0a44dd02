// A property form of a real server's resource base (keld with the access
// and resource bits on a loopback port chosen at run time): this test
// process is the logged-on workstation, and the form's cursors are remote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clm.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/propform.h"
#include "comm/client.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "app/remdata.h"
#include "app/keld_child.h"
#include "platform/ticks.h"
#include "support/appgui.h"
#include "support/support.h"

namespace {

// Runs a property form against a server in a child process, with this process logged on as its
// workstation. Cursors deliver the form's items from the server, each item leads to a comPropGet
// request that is only queued in gReads, and the test answers these by hand through their
// completions. What the form tells its owner is collected in gMsgs. The callbacks have no fixture
// to refer to, so they share these file-level variables, which SetUp clears.
std::string gPropformRemotePassword;
std::vector<int32_t> gMsgs;
uint32_t gPropformRemoteNotes;
// A property request waiting for its answer. The completion has to be given back the job and
// refcon stored with it, so that the form can match the value to its request.
struct Read {
    uint32_t job, property;
    KELD_COM_PROP_COMPLETION done;
    uint32_t refcon;
};
std::vector<Read> gReads;

// Takes the place of the logon window: it answers at once with the password read from the server's
// folder and returns 1 only if the check succeeds.
int32_t propformRemoteLogonDialog(KELDACM_CLIENT_INFO *info)
{
    uint8_t n[256], p[256];
    STR_C2P("Administrator", n);
    STR_C2P(gPropformRemotePassword.c_str(), p);
    return KELDACM_CLIENT_VERIFY(info, n, p, 0) != 0;
}

// Records only the message number, in order of arrival, so the test can compare whole sequences.
int32_t owner(uint32_t, int32_t msg, void *, void *, uintptr_t)
{
    gMsgs.push_back(msg);
    return 0;
}

struct RemoteForms : ::testing::Test {
    void SetUp() override
    {
        dir = TEST_TEMP_DIR("propform");
        port = KELD_TEST_FREE_PORT();
        KELD_TEST_WRITE_SETUP(dir + "/server", port);
        server = KELD_TEST_START_SERVER(dir + "/server", dir + "/server.err", {"--mask", "48"}, port);
        ASSERT_GT(server, 0) << "the server does not listen";
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        mkdir((dir + "/station").c_str(), 0755);
        settings = dir + "/station";
        // The option holds a bare pointer into settings, so that string is a fixture member and
        // must not change while it is in use. TearDown clears the option before the string is
        // destroyed.
        gSHELL_OPTIONS.settingsDir = settings.c_str();
        STDSetAppParams();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        gKELD_APPL_CLM.logonDialog = propformRemoteLogonDialog;
        gPropformRemotePassword = KELD_TEST_ADMIN_PASSWORD(dir + "/server");
        gMsgs.clear();
        gReads.clear();
        gPropformRemoteNotes = 0;
        ASSERT_TRUE(CLS_INIT());
        gKELD_APPL_CONTENT.comPropGet = [](uint32_t, uint32_t, uint32_t property, uint32_t, uint32_t,
                                            KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t) {
            // The job number is the size before the push plus one, and the size after it is
            // returned, so both agree: the first request is stored as 1 and returns 1.
            gReads.push_back({uint32_t(gReads.size() + 1), property, done, refcon});
            return uint32_t(gReads.size());
        };
    }
    void TearDown() override
    {
        // The form, the logon and the links are reset while the server is still running; it is
        // stopped only after them.
        _KELD_REM_PROP_FORM_RESET();
        _KELDCLM_RESET();
        _KELDACM_LINK_RESET();
        _KELDACM_IMC_RESET();
        KELD_TEST_STOP(server);
        _KELD_APPL_RESET();
        gSHELL_OPTIONS = {};
        TEST_APP_GUI_DOWN();
    }
    static bool pump(const std::function<bool()> &done, double seconds)
    {
        return KELD_TEST_PUMP_STATION(done, seconds);
    }
    bool loggedOn()
    {
        // Registered before the station is, so that a logon notice arriving early is still
        // counted.
        KELDCLM_LOGON_NOTIFICATION_ADD([](int32_t, uintptr_t) { gPropformRemoteNotes++; }, 0);
        KELD_TEST_REGISTER_STATION(dir + "/station", port);
        // A notice alone is not enough, since gFCL must be set as well; either one missing within
        // 60 seconds gives false.
        return pump([] { return gPropformRemoteNotes > 0; }, 60) && gFCL;
    }
    std::string dir, settings;
    uint16_t port = 0;
    pid_t server = -1;
};

}  // namespace

TEST_F(RemoteForms, TheDefaultFormLoadsFromTheServerAndItsValuesFollow)
{
    ASSERT_TRUE(loggedOn()) << TEST_FILED_MESSAGES();
    ASSERT_NE(KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_RESOURCE], nullptr) << "the resource manager is remote";
    const uint32_t id = KELD_REM_PROP_FORM_OPEN(0, 77, CP_FOURCC("clip"), 0, 0, owner, 0);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(KELD_REM_PROP_FORM_SELECT(id, 1), 1) << "chosen before the cursors mounted: loaded once";
    ASSERT_TRUE(pump([] { return gReads.size() == 4; }, 30)) << "messages " << gMsgs.size();
    EXPECT_EQ(gMsgs, (std::vector<int32_t>{0, 2, 4, 6}));
    std::vector<uint32_t> properties;
    for (const Read &r : gReads) properties.push_back(r.property);
    EXPECT_EQ(properties, (std::vector<uint32_t>{CP_FOURCC("NAME"), CP_FOURCC("DESC"), CP_FOURCC("DURA"),
                                                 CP_FOURCC("CREA")}));
    uint8_t name[8];
    STR_C2P("Name", name);
    // Walks over a copy, because a completion may lead to another comPropGet call, and growing
    // gReads would invalidate the loop's iterators.
    for (const Read &r : std::vector<Read>(gReads))
        r.done(KELD_COM_PROP_VALUE, r.job, KELD_PROP_DATA_NEW(CP_FOURCC("STRG"), name, "\001x", 2), r.refcon);
    // Nothing was cleared since opening, so the first four messages are still in front: the four
    // values add a 5 each, and a single 3 follows the last.
    EXPECT_EQ(gMsgs, (std::vector<int32_t>{0, 2, 4, 6, 5, 5, 5, 5, 3}));
    // An item added on the server is read and told; its removal is told.
    NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("PRFI"), NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY,
                               KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_RESOURCE], nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
    // Ties the new item to form 1, the one selected above, so the open form has to notice it.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PRFO"), 0, 1);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PROP"), 0, CP_FOURCC("TITL"));
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("IDXx"), 0, 5);
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    // Kept because this cursor is disposed before the removal; the record is then opened again by
    // this ID.
    const uint32_t added = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    ASSERT_TRUE(pump([] { return gReads.size() == 5; }, 30)) << "no read of the new item";
    EXPECT_EQ(gReads[4].property, CP_FOURCC("TITL"));
    gMsgs.clear();
    gReads[4].done(KELD_COM_PROP_VALUE, gReads[4].job, KELD_PROP_DATA_NEW(CP_FOURCC("STRG"), name, "\001y", 2),
                   gReads[4].refcon);
    EXPECT_EQ(gMsgs, (std::vector<int32_t>{5, 6}));
    uint32_t *list = nullptr, count = 0;
    ASSERT_EQ(KELD_REM_PROP_FORM_PROPERTY_LIST_GET(id, &list, &count), 1);
    // The four items of the default form and the one just added.
    EXPECT_EQ(count, 5u);
    // The list is handed over to the caller, who has to release it.
    MEM_DISPOSE_PTR(&list);
    NTM_CURS_DISPOSE(&c);
    c = NTM_CURS_NEW_BY_ID(KELDREM_BASE_ID, CP_FOURCC("PRFI"), KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_RESOURCE],
                           added, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    gMsgs.clear();   // the echo may come while the delete waits
    NTM_CURS_RECORD_DELETE(c, 0, 1);
    ASSERT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    ASSERT_TRUE(pump([] { return !gMsgs.empty(); }, 30)) << "the removal was not told";
    EXPECT_EQ(gMsgs, (std::vector<int32_t>{6}));

    // The presets came over too.
    ASSERT_TRUE(pump([] { return gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS->recordCount == 4; }, 30));
    uint8_t pal[KELD_VISUAL_SETTINGS_SIZE], t[256];
    ASSERT_EQ(KELD_REM_PROP_FORM_VISUAL_SETTINGS_GET_BY_ID(pal, 1), 1);
    KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(pal, t, 0, 7);
    EXPECT_EQ(STR_TEXT(t), "(4:3) - 720 x 576 (702 x 576)");
    EXPECT_EQ(KELD_REM_PROP_FORM_CLOSE(id), 1);
}
