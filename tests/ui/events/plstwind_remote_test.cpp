// The playlist window on a workstation of a real server (events, content,
// access and resources: keld --mask 0x35): a rundown's Edit in the
// record-list window of 'KLDE' PLST opens the playlist window on it.
#include <gtest/gtest.h>

#include <string>

#include "controls/rowview.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "dbui/recwind.h"
#include "events/evmdb.h"
#include "events/evmplst.h"
#include "gui/wind.h"
#include "ui/content/uicontent.h"
#include "ui/events/plstwind.h"
#include "ui/events/uievents.h"
#include "ui/gui_server.h"

namespace plstremote {

const uint8_t kRundown[] = "\x0C" "Evening news";

// The shown playlist window, if any.
KELD_GUI_EVM_PLST_WIND *shownRundown()
{
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
        if (w->classID == KELD_GUI_EVM_PLST_WIND_CLASS) return static_cast<KELD_GUI_EVM_PLST_WIND *>(w->userData);
    return nullptr;
}

CLS_CLIENT *eventLink() { return KELDACM_CLIENT_CONNECTION(gFCL ? &gFCL->info : nullptr, KELDACM_CONN_EVENT); }

// The rundown named kRundown opened as the user would: the record list of
// 'KLDE' PLST, its row selected, Edit. The playlist window once its object
// is the rundown, else null (what failed into *why).
KELD_GUI_EVM_PLST_WIND *openFromRecordList(std::string *why)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_EVM_BASE_ID, CP_FOURCC("PLST"), eventLink(), 0);
    if (!c) return *why = "no PLST cursor", nullptr;
    CPWIND *list = NTM_UI_WIND_ATTACH(c, nullptr, NTM_ACCESS_FULL, 0, 1);
    if (!list) {
        NTM_CURS_DISPOSE(&c);
        return *why = "no record list", nullptr;
    }
    uint32_t row = UINT32_MAX, id = 0;
    const auto found = [&] {
        if (c->pendingCount) return false;
        for (uint32_t r = 0; r < NTM_CURS_RECORD_COUNT(c, 0); r++) {
            uint8_t name[64] = {};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), r, name, sizeof name);
            if (STR_TEXT(name) == STR_TEXT(kRundown)) {
                row = r;
                id = NTM_CURS_RECORD_GET_ID(c, 0, r);
            }
        }
        return row != UINT32_MAX;
    };
    if (!KELD_TEST_PUMP_STATION(found, 30)) return *why = "the rundown is not listed", nullptr;
    N_RV *rv = nullptr;
    NTM_UI_WIND_GET_INFO(list, &rv, nullptr);
    if (!rv) return *why = "no list view", nullptr;
    N_RV_SELECT_ITEM(rv, row);
    CP_WIND_HIT_ELEMENT(list, NTM_UI_WIND_EDIT);
    KELD_GUI_EVM_PLST_WIND *pw = nullptr;
    const auto shown = [&] {
        pw = shownRundown();
        return pw && pw->window && pw->object && KELDEVM_PLST_GET_INFO(pw->object)->recordId == id;
    };
    if (!KELD_TEST_PUMP_STATION(shown, 30))
        return *why = "no playlist window on the rundown (window " + std::to_string(pw != nullptr) + ")", nullptr;
    return pw;
}

struct PlstRemote : GuiServer {
    static void SetUpTestSuite()
    {
        sMask = "0x35";
        GuiServer::SetUpTestSuite();
        sMask = "0x31";
    }
    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        KELD_UI_CONTENT_REGISTER();
        KELD_UI_EVENTS_REGISTER();
    }
    void TearDown() override
    {
        while (KELD_GUI_EVM_PLST_WIND *pw = shownRundown()) KELD_GUI_EVM_PLST_WIND_KILL(&pw);
        if (CLS_CLIENT *link = eventLink()) NTM_UI_WIND_KILL_ALL_FOR_CLIENT(link);
        while (gKELDEVM_PLSTS) KELDEVM_PLST_CLOSE(gKELDEVM_PLSTS);
        GuiServer::TearDown();
    }
    // The rundown on the server, made once for the suite by the editor.
    void rundownOnServer()
    {
        static uint32_t made;
        if (made) return;
        made = put(eventLink(), KELD_EVM_BASE_ID, CP_FOURCC("PLST"),
                   {{CP_FOURCC("NAME"), std::vector<uint8_t>(kRundown, kRundown + kRundown[0] + 1)}});
        ASSERT_NE(made, 0u);
    }
};

// Edit on the rundown's row opens the playlist window on that rundown (the
// event base's record-edit hook is the workstation's too), not the generic
// record editor.
TEST_F(PlstRemote, EditInTheRecordListOpensThePlaylistWindow)
{
    ASSERT_TRUE(logOn("editor", password("editor")));
    ASSERT_NO_FATAL_FAILURE(rundownOnServer());
    std::string why;
    KELD_GUI_EVM_PLST_WIND *pw = openFromRecordList(&why);
    ASSERT_NE(pw, nullptr) << why;
    EXPECT_EQ(pw->owns, 1);
    EXPECT_EQ(pw->window->classID, KELD_GUI_EVM_PLST_WIND_CLASS);
    // The editor may edit playlists but has no right on the event base's
    // other tables: the server refuses the rundown's events, and says so.
    std::string said;
    EXPECT_TRUE(KELD_TEST_PUMP_STATION([&] {
        said.clear();
        for (uint16_t i = 0; i < CP_CORE_ERROR_LIST_COUNT(); i++) {
            const CP_CORE_MSG *e = CP_CORE_ERROR_LIST_GET(i);
            said += STR_TEXT(e->text) + " " + STR_TEXT(e->info) + "\n";
        }
        return said.find("refused to open the playlist's records table PLEV") != std::string::npos;
    }, 30)) << "the refusal was not said: " << said;
    EXPECT_EQ(pw->object->ready, 0);
}

// The Administrator's rundown becomes ready in its window.
TEST_F(PlstRemote, TheAdministratorsRundownBecomesReady)
{
    ASSERT_TRUE(logOn("Administrator", password("Administrator")));
    ASSERT_NO_FATAL_FAILURE(rundownOnServer());
    std::string why;
    KELD_GUI_EVM_PLST_WIND *pw = openFromRecordList(&why);
    ASSERT_NE(pw, nullptr) << why;
    EXPECT_TRUE(KELD_TEST_PUMP_STATION([&] { return pw->object->ready; }, 30)) << TEST_FILED_MESSAGES();
}

}  // namespace plstremote
