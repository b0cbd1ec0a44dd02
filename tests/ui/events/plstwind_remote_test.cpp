// The playlist window on a workstation of a real server (events, content,
// access and resources: keld --mask 0x35): a rundown's Edit in the
// record-list window of 'KLDE' PLST opens the playlist window on it; the
// Administrator's rundown with two events on SDL2 under Xvfb.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "controls/rowview.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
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

// The rundown named `rundown` opened as the user would: the record list of
// 'KLDE' PLST, its row selected, Edit. The playlist window once its object
// is the rundown, else null (what failed into *why).
KELD_GUI_EVM_PLST_WIND *openFromRecordList(std::string *why, const uint8_t *rundown = kRundown)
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
            if (STR_TEXT(name) == STR_TEXT(rundown)) {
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
    EXPECT_EQ(pw->window->view->kind, CP_VIEW_K_CLOSE | CP_VIEW_K_ZOOM | CP_VIEW_K_GROW | CP_VIEW_K_DOCUMENT)
        << "a window with its boxes among the documents";
    EXPECT_TRUE(KELD_TEST_PUMP_STATION([&] { return pw->object->ready; }, 30)) << TEST_FILED_MESSAGES();
}

// The child of the screenshot: as the Administrator on SDL2 under the
// parent's Xvfb, the rundown kShownRundown opened from its record list,
// the two seeded clips added through its playlist object, and once both
// events are listed under the rundown's own row, the desktop rectangles of
// the list's first four rows and of the duration written where the parent
// said.
const uint8_t kShownRundown[] = "\x0D" "On the screen";
constexpr const char *kShotVar = "KELD_PLST_SHOT";   // first clip|second clip|note file

TEST(PlstScreenChild, Run)
{
    GUI_TEST_SDL_CHILD([] {
        const char *v = std::getenv(kShotVar);
        if (!v) _exit(8);
        const std::string s = v;
        const size_t a = s.find('|'), b = s.rfind('|');
        if (a == std::string::npos || a == b) _exit(8);
        const uint32_t clips[] = {uint32_t(std::stoul(s.substr(0, a))), uint32_t(std::stoul(s.substr(a + 1, b - a - 1)))};
        KELD_UI_CONTENT_REGISTER();
        KELD_UI_EVENTS_REGISTER();
        std::string why;
        KELD_GUI_EVM_PLST_WIND *pw = openFromRecordList(&why, kShownRundown);
        if (!pw || !KELD_TEST_PUMP_STATION([&] { return pw->object->ready; }, 30)) _exit(10);
        CP_VIEW_SET_POS_EXTENDED(pw->window->view, 60, 60, 0);
        for (const uint32_t clip : clips)
            if (KELDEVM_PLST_EVENT_ADD(pw->object, CP_FOURCC("clip"), clip, 0) != 1) _exit(11);
        N_RV *rv = pw->list ? pw->list->rv : nullptr;
        if (!rv || !KELD_TEST_PUMP_STATION([&] {
                // The rundown's own row, then the two clips'.
                return KELDEVM_PLST_GET_INFO(pw->object)->eventCount == 3 && rv->rowCount == 3;
            }, 30)) {
            std::ofstream said(s.substr(b + 1));
            said << "events " << KELDEVM_PLST_GET_INFO(pw->object)->eventCount << " rows " << (rv ? rv->rowCount : 0);
            for (uint32_t i = 0; i < KELDEVM_PLST_GET_INFO(pw->object)->eventCount; i++)
                if (const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(pw->object, i))
                    said << " (" << e->type << " " << e->recordId << " " << e->ownerEvent << " " << STR_TEXT(e->name) << ")";
            said.close();
            _exit(12);
        }
        N_RV_SELECT_NONE(rv, 1);   // the rows in their own colours
        KELD_TEST_PUMP_STATION([] { return false; }, 0.5);
        std::ofstream note(s.substr(b + 1));
        for (uint32_t row = 0; row < 4; row++) {
            CP_RECT r{};
            if (!N_RV_GET_RECT(rv, 0, KELD_GUI_EVM_PLST_COLUMNS - 1, row, row, &r)) _exit(13);
            CP_VIEW_RECT_TO_GLOBAL(rv->window->view, &r);
            note << r.top << " " << r.left << " " << r.bottom << " " << r.right << " ";
        }
        // The info pane's duration (its element 3).
        CP_RECT d{};
        if (!pw->info || !pw->info->window || !CP_ELEMENT_GETPOS(pw->info->window, 3, &d)) _exit(14);
        CP_VIEW_RECT_TO_GLOBAL(pw->info->window->view, &d);
        note << d.top << " " << d.left << " " << d.bottom << " " << d.right << " end\n";
    });
}

// The Administrator's rundown on SDL2 under Xvfb: the screen, saved as a
// picture, shows its duration in the info pane and its two events, each
// listed row with its texts drawn (more colours than the empty row below
// them) and the two unlike. A
// suite of its own, so a server of its own (the rundown keeps its events).
struct PlstOnX : PlstRemote {};

TEST_F(PlstOnX, TheAdministratorsRundownOnAnXScreen)
{
    ASSERT_TRUE(logOn("Administrator", password("Administrator")));
    ASSERT_NE(put(eventLink(), KELD_EVM_BASE_ID, CP_FOURCC("PLST"),
                  {{CP_FOURCC("NAME"), std::vector<uint8_t>(kShownRundown, kShownRundown + kShownRundown[0] + 1)}}),
              0u);
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string png = (keep ? std::string(keep) : TEST_TEMP_DIR("plstshot")) + "/rundown.png",
                      note = settings + "/rows.note";
    setenv(kShotVar, (std::to_string(seeded().clips[0]) + "|" + std::to_string(seeded().clips[1]) + "|" + note).c_str(), 1);
    TEST_SHOT shot;
    const bool shown = screenshotOnX("ui_events_tests", "PlstScreenChild.Run", "Administrator", png, &shot);
    unsetenv(kShotVar);
    ASSERT_TRUE(shown) << [&] {
        const std::vector<uint8_t> said = TEST_READ_FILE(note);
        return std::string(said.begin(), said.end());
    }();
    std::ifstream in(note);
    // The desktop (1024 x 768) lies in the middle of the screen.
    const int dv = (shot.height - 768) / 2, dh = (shot.width - 1024) / 2;
    std::vector<std::vector<uint32_t>> rows;
    std::vector<size_t> colours;
    for (int row = 0; row < 4; row++) {
        int top = 0, left = 0, bottom = 0, right = 0;
        ASSERT_TRUE(in >> top >> left >> bottom >> right) << "the child listed no events; " << png;
        ASSERT_TRUE(top >= 0 && left >= 0 && bottom <= 768 && right <= 1024 && bottom > top && right > left)
            << "row " << row << " off the desktop";
        rows.emplace_back();
        for (int v = top; v < bottom; v++)
            for (int h = left; h < right; h++) rows.back().push_back(shot.rgb(dv + v, dh + h));
        colours.push_back(std::set<uint32_t>(rows.back().begin(), rows.back().end()).size());
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    std::string end;
    ASSERT_TRUE(in >> top >> left >> bottom >> right >> end && end == "end");
    std::set<uint32_t> duration;
    for (int v = top; v < bottom; v++)
        for (int h = left; h < right; h++) duration.insert(shot.rgb(dv + v, dh + h));
    EXPECT_GT(duration.size(), 2u) << "the rundown's duration is shown below its form, " << png;
    EXPECT_GT(colours[1], colours[3]) << "the first event's texts, " << png;
    EXPECT_GT(colours[2], colours[3]) << "the second event's texts, " << png;
    EXPECT_NE(rows[1], rows[2]) << "two events, two texts, " << png;
}

}  // namespace plstremote
