// The timeline editor window on the headless desktop over the content
// client's local world: the preference blob as a python3 reader decodes
// it, the panes and View items by rights word 3, the title, the grow, File
// item 1, no project to show, and the final-version window driven by the
// flatten's reply and events as the event manager sends them.
#include <algorithm>
#include <map>
#include <string>

#include "app/acmlink.h"
#include "app/swixel.h"
#include "app/sysmess.h"
#include "content/comhooks.h"
#include "content/projreq.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/strings.h"
#include "events/evmflat.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "tl_element_world.h"
#include "ui/app/applmenu.h"
#include "ui/content/guiglue.h"
#include "ui/timeline/tlewind.h"
#include "ui/timeline/uitimeline.h"

using namespace tlew;

namespace {

std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

struct Editor : ElementWorld {
    static inline std::vector<uint32_t> sSystemMessages;
    static inline std::vector<std::string> sAlerts;
    uint32_t hook = 0;

    void SetUp() override
    {
        ElementWorld::SetUp();
        sSystemMessages.clear();
        sAlerts.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, systemMessage, 0, 0, 0, 0, 0);
        KELD_UI_TIMELINE_REGISTER();
        gFCL->prefs.loggedOn = true;
        hook = CP_CORE_HOOK_REGISTER(answerAlerts, 0, 1 | 2 | 0x10, nullptr);
    }
    void TearDown() override
    {
        CP_CORE_HOOK_UNREGISTER(hook);
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_MFV_CLASS);
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);
        rights(0);
        ElementWorld::TearDown();
    }
    static int32_t systemMessage(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
        sSystemMessages.push_back(
            CORE_GET_BE32(static_cast<const uint8_t *>(data) + offsetof(KELDACM_SYS_MESS, messageId)));
        return 1;
    }
    // Every alert is read and answered OK.
    static void answerAlerts(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || !(d->flags & CP_WIND_F_MODAL) || d->hook != _CP_STDDLG_ALERT_HOOK) return;
        const auto *a = static_cast<const CP_STDDLG_ALERT_REC *>(d->userData);
        sAlerts.push_back(a && a->message ? text(a->message) : "");
        CP_DLG_DONE(d, 1);
    }
    static void rights(uint32_t word3) { KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[1] = word3; }

    // A new editor window (no project stored: none is asked for).
    KELD_GUI_TLE_WINDOW *openEditor(uint32_t project = 0)
    {
        EXPECT_EQ(KELD_GUI_TLE_VIEW(project, nullptr), 1);
        CPWIND *w = newest(KELD_GUI_TLE_CLASS);
        EXPECT_NE(w, nullptr);
        return _KELD_GUI_TLE_OF(w);
    }
    static CPWIND *newest(uint32_t cls)
    {
        CPWIND *w = nullptr;
        for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
            if (x->classID == cls) w = x;
        return w;
    }
    static std::vector<uint32_t> paneIds(const KELD_GUI_TLE_WINDOW *t)
    {
        std::vector<uint32_t> ids;
        for (uint16_t k = 0; t->panes && k < t->panes->count; k++) ids.push_back(t->panes->panes[k].paneID);
        return ids;
    }
    static std::vector<std::string> menuTexts(int16_t id)
    {
        std::vector<std::string> out;
        CPMENU *m = CP_MENU_GET_REF(id);
        for (int32_t i = 1; m && i <= CP_MENU_COUNT_ITEMS(m); i++) {
            uint8_t t[256];
            CP_MENU_GET_ITEM_TEXT(m, i, t);
            out.push_back(text(t));
        }
        return out;
    }
    static std::string title(const KELD_GUI_TLE_WINDOW *t)
    {
        uint8_t s[256] = {0};
        CP_VIEW_GET_PROPERTY(t->window->view, CP_VIEW_P_TITLE, s);
        return text(s);
    }
};

const uint8_t *P(const std::string &s)
{
    static uint8_t buffers[4][256];
    static int next;
    uint8_t *b = buffers[next++ % 4];
    STR_C2P(s.c_str(), b);
    return b;
}

}  // namespace

// Every field at its offset, big-endian, as an outside reader finds it;
// the reserved bytes stay zero.
TEST_F(Editor, PreferencesSitAtTheirOffsetsForAnOutsideReader)
{
    KELD_GUI_TLE_PREFS p{};
    KELD_GUI_TLE_PREF_SET(p.lastProject, 0x81020304u);
    KELD_GUI_TLE_PREF_SET(p.lastPane, 5u);
    KELD_GUI_TLE_PREF_SET(p.destination, 0xFFFFFFFFu);
    KELD_GUI_TLE_PREF_SET(p.editTab, int16_t(-2));
    STR_C2P("Voice", p.voiceName);
    STR_C2P(std::string(63, 'v').c_str(), p.voiceDestination);
    KELD_GUI_TLE_PREF_SET(p.voiceDuration, 0x01020304u);
    KELD_GUI_TLE_PREF_SET(p.playerSlider, int16_t(1));
    KELD_GUI_TLE_PREF_SET(p.recorderSlider, int16_t(2));
    STR_C2P("Programme", p.liveName);
    KELD_GUI_TLE_PREF_SET(p.liveSourceId, 7u);
    KELD_GUI_TLE_PREF_SET(p.liveAudio, 0xA0B0C0D0u);
    p.livePlayback = 1;
    p.liveNoOutEvents = 1;
    const auto *b = reinterpret_cast<const uint8_t *>(&p);
    const std::map<std::string, std::string> got =
        TEST_SPAWN_PAIRS({"python3", KELD_SOURCE_DIR "/tests/ui/timeline/tleprefs_decode.py", TEST_HEX({b, b + sizeof p})});
    const std::map<std::string, std::string> want = {
        {"lastProject", std::to_string(0x81020304u)}, {"lastPane", "5"}, {"destination", std::to_string(0xFFFFFFFFu)},
        {"editTab", "-2"}, {"voiceName", "Voice"}, {"voiceSource", ""}, {"voiceDestination", std::string(63, 'v')},
        {"voiceDuration", std::to_string(0x01020304u)}, {"playerSlider", "1"}, {"recorderSlider", "2"},
        {"liveName", "Programme"}, {"liveSource", ""}, {"liveDestination", ""}, {"liveSourceId", "7"},
        {"liveDestinationId", "0"}, {"liveTitles", "0"}, {"liveVideo", "0"}, {"liveAudio", std::to_string(0xA0B0C0D0u)},
        {"livePlayback", "1"}, {"liveRecording", "0"}, {"liveOneClip", "0"}, {"liveNoOutEvents", "1"},
        {"reserved", "0"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(p.lastProject), 0x81020304u) << "read back the same way";
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(p.editTab), -2);
}

// Two windows share the logon's one blob: each remembers its pane on every
// switch and at its kill and hands the blob back whole.
TEST_F(Editor, TwoWindowsShareTheBlobAndHandItBackWhole)
{
    rights(0x7);
    KELD_GUI_TLE_WINDOW *first = openEditor(), *second = openEditor();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->prefs, second->prefs) << "one blob for every window of the user";
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(first->prefs->lastPane), 0u) << "building the panes remembers none";
    CP_PANE_SELECT(first->panes, 4, 1);
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(first->prefs->lastPane), 4u);
    CP_WIND_HIT_CLOSEBOX(first->window);
    CP_PANE_SELECT(second->panes, 2, 1);
    CP_WIND_KILL(second->window);
    pump();
    const uint8_t *blob = KELDCLM_READ_PREFERENCE(&gFCL->info, KELD_GUI_TLE_CLASS, 0);
    ASSERT_NE(blob, nullptr);
    for (const KELDCLM_PREF_BLOB &b : gFCL->prefs.blobs)
        if (b.key == KELD_GUI_TLE_CLASS) {
            EXPECT_EQ(b.data.size(), KELD_GUI_TLE_PREFS_SIZE);
        }
    EXPECT_EQ(CORE_GET_BE32(blob + 12), 2u) << "the pane the last window showed";
    EXPECT_EQ(newest(KELD_GUI_TLE_CLASS), nullptr);
}

// The panes and the View items follow rights word 3: without bits the
// project and edit panes only; a choice outside them or outside 1-5 does
// nothing; the View items follow the rights as they are at each set-up.
TEST_F(Editor, PanesAndViewItemsFollowRightsWordThree)
{
    const std::string names[] = {"", "Project", "Ingest", "Edit", "Graphics", "Live Production"};
    const struct {
        uint32_t rights;
        std::vector<uint32_t> panes;
    } cases[] = {
        {0x0, {1, 3}}, {0x1, {1, 2, 3}}, {0x2, {1, 3, 4}}, {0x4, {1, 3, 5}}, {0x7, {1, 2, 3, 4, 5}}, {0x8, {1, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rights);
        rights(c.rights);
        KELD_GUI_TLE_WINDOW *t = openEditor();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(paneIds(t), c.panes);
        KELD_APPL_MENU_ENABLE();
        std::vector<std::string> want;
        for (uint32_t id : c.panes) want.push_back(names[id]);
        want.insert(want.end(), {"-", "No View Options"});
        EXPECT_EQ(menuTexts(int16_t(KELD_APPL_MENU_VIEW)), want);
        CPMENU *view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->items[0].flags & CP_MENU_IF_CHECKED) << "the project pane shows";
        // The last pane by the View menu; pane 5 and 9 by value.
        STDHandleMenu(KELD_APPL_MENU_VIEW, int32_t(c.panes.size()));
        EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), c.panes.back());
        CP_WIND_SEND_EVENT(KELD_APPL_WM_VIEW_CHOSEN, 0, 0, 9, 0, KELD_GUI_TLE_CLASS);
        EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), c.panes.back());
        if (!(c.rights & KELD_GUI_TLE_RIGHT_LIVEPROD)) {
            CP_WIND_SEND_EVENT(KELD_APPL_WM_VIEW_CHOSEN, 0, 0, 5, 0, KELD_GUI_TLE_CLASS);
            EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), c.panes.back()) << "a pane the user lacks";
        }
        CP_WIND_KILL(t->window);
    }
    // Rights taken away since the window was built: the View menu follows them.
    rights(0x7);
    KELD_GUI_TLE_WINDOW *t = openEditor();
    ASSERT_NE(t, nullptr);
    rights(0);
    KELD_APPL_MENU_ENABLE();
    EXPECT_EQ(menuTexts(int16_t(KELD_APPL_MENU_VIEW)), (std::vector<std::string>{"Project", "Edit", "-", "No View Options"}));
}

// The title: the project part cut to leave room for the timeline, never
// below 30 characters; the whole up to the closing quote at most 62.
TEST_F(Editor, TitleCutsTheProjectNameForTheTimeline)
{
    const std::string p70(70, 'p'), t40(40, 't'), t10(10, 't');
    const struct {
        std::string project, timeline, title;
    } cases[] = {
        {"", "", "Timeline Editor"},
        {"", "Evening", "Timeline Editor"},
        {"News", "", "Timeline Editor: \"News\""},
        {"News", "Evening", "Timeline Editor: \"News - Evening\""},
        {p70, "", "Timeline Editor: \"" + std::string(41, 'p') + "...\""},
        // room for the project: 62 less the timeline's 10, the timeline cut at 62
        {p70, t10, "Timeline Editor: \"" + std::string(31, 'p') + "... - " + std::string(4, 't') + "...\""},
        // 62 less 40 is below 30: the project keeps 30
        {p70, t40, "Timeline Editor: \"" + std::string(9, 'p') + "... - " + std::string(26, 't') + "...\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.project + " / " + c.timeline);
        uint8_t out[256];
        _KELD_GUI_TLE_TITLE(P(c.project), P(c.timeline), out);
        EXPECT_EQ(text(out), c.title);
        if (!c.project.empty()) {
            EXPECT_LE(text(out).size() - 1, KELD_GUI_TLE_TITLE_MAX);
        }
    }
}

// A grow below 1024 x 740 snaps back; the container fills the window.
TEST_F(Editor, AResizeBelowTheMinimumSnapsBack)
{
    KELD_GUI_TLE_WINDOW *t = openEditor();
    ASSERT_NE(t, nullptr);
    const struct {
        uint16_t w, h, wantW, wantH;
    } cases[] = {{800, 600, 1024, 740}, {1023, 900, 1024, 900}, {1200, 739, 1200, 740}, {1300, 800, 1300, 800}};
    for (const auto &c : cases) {
        uint16_t w = c.w, h = c.h;
        ASSERT_TRUE(t->window->cleanup(t->window, &w, &h));
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        CP_RECT r{};
        ASSERT_TRUE(CP_PANE_GET_POS(t->panes, &r));
        EXPECT_EQ(r.right, int16_t(c.wantW)) << "the panes fill the window";
        EXPECT_EQ(r.bottom, int16_t(c.wantH));
    }
}

// With project 0 and none stored nothing is asked for and system message
// 41 goes to the own client; File item 1 reads by the editor's pane.
TEST_F(Editor, NoProjectToShowRaisesMessage41AndFileItemOneFollowsThePane)
{
    KELD_GUI_TLE_WINDOW *t = openEditor();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sSystemMessages, (std::vector<uint32_t>{KELD_GUI_TLE_SM_NO_PROJECT}));
    EXPECT_EQ(t->project, 0u);
    EXPECT_EQ(title(t), "Timeline Editor");
    CP_WIND_SELECT(t->window);
    const std::vector<std::string> before = menuTexts(int16_t(KELD_APPL_MENU_FILE));
    const struct {
        uint32_t pane;   // 0: the window hidden, another in front
        int16_t item;
    } cases[] = {{1, KELD_GUI_TLE_STR_NEW_PROJECT}, {3, KELD_GUI_TLE_STR_NEW_TIMELINE}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pane);
        if (c.pane) CP_PANE_SELECT(t->panes, int32_t(c.pane), 1);
        else CP_WIND_HIDE(t->window);
        KELD_APPL_MENU_ENABLE();
        uint8_t want[256];
        GET_IND_STRING(want, KELD_GUI_TLE_STRINGS, c.item);
        EXPECT_EQ(menuTexts(int16_t(KELD_APPL_MENU_FILE)).at(0), c.pane ? text(want) : before.at(0));
    }
    // A stored project is taken at 0 and no message is raised.
    sSystemMessages.clear();
    KELD_GUI_TLE_PREF_SET(t->prefs->lastProject, 0x4242u);
    KELD_GUI_TLE_WINDOW *second = openEditor();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->project, 0x4242u);
    EXPECT_TRUE(sSystemMessages.empty());
}

// The final version: refused without a project's timeline, an alert
// without an editor destination; the window's name by its radios; the
// flatten asked of the event manager (played here), its reply giving the
// job and its events followed for that job only; the close box and the
// radios wait while it runs; done sets the final version by radio 3.
TEST_F(Editor, FinalVersionFollowsItsFlattenOnly)
{
    static std::vector<KELDACM_IMC_MSG *> sFlattens;
    static std::vector<uint32_t> sProjectRequests;
    sFlattens.clear();
    sProjectRequests.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(
        KELD_IMC_ID_EVENT,
        [](void *m, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode) -> int32_t {
            if (mode != KELD_IMC_MODE_REQUEST || code != KELDEVM_MSG_TL_FLATTEN) return 0;
            sFlattens.push_back(static_cast<KELDACM_IMC_MSG *>(m));
            return 1;
        },
        0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(
        KELD_IMC_ID_PROJECT,
        [](void *m, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode) -> int32_t {
            if (mode != KELD_IMC_MODE_REQUEST) return 0;
            sProjectRequests.push_back(code);
            KELDACM_IMC_RELEASE(static_cast<KELDACM_IMC_MSG *>(m));
            return 1;
        },
        0, 0, 0, 0, 0);
    const auto reply = [this](uint32_t id) {
        ASSERT_FALSE(sFlattens.empty());
        uint8_t b[4];
        CORE_PUT_BE32(b, id);
        KELDACM_IMC_MSG *m = sFlattens.back();
        sFlattens.pop_back();
        KELDACM_IMC_REPLY(m, 0, b, 4, 0);
        pump();
    };

    KELD_GUI_TLE_WINDOW *t = openEditor();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(_KELD_GUI_TLE_MAKE_FINAL_VERSION(t), 0) << "no project";
    t->project = 0x4242;
    STR_C2P("Evening News", t->projectName);
    EXPECT_EQ(_KELD_GUI_TLE_MAKE_FINAL_VERSION(t), 0) << "no timeline shown";
    t->timeline = kTimeline;
    STR_C2P(std::string(45, 'T').c_str(), t->timelineName);
    EXPECT_EQ(_KELD_GUI_TLE_MAKE_FINAL_VERSION(t), 0);
    uint8_t s[256];
    GET_IND_STRING(s, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_NO_DESTINATION);
    EXPECT_EQ(sAlerts, (std::vector<std::string>{text(s)})) << "no editor destination";

    KELD_GUI_TLE_PREF_SET(t->prefs->destination, 0x99u);
    ASSERT_EQ(_KELD_GUI_TLE_MAKE_FINAL_VERSION(t), 1);
    CPWIND *w = newest(KELD_GUI_TLE_MFV_CLASS);
    ASSERT_NE(w, nullptr);
    N_TN *name = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_TLE_MFV_NAME));
    ASSERT_NE(name, nullptr);
    const auto nameText = [name] {
        uint8_t n[256];
        N_TN_GETTEXT(name, n);
        return text(n);
    };
    EXPECT_EQ(nameText(), "Evening News") << "radio 3 at the opening";
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_RADIO_FINAL), 0) << "no final version yet";
    for (uint16_t i = 0; i < 4; i++) {
        CP_RGB c{};
        CP_ELEMENT_GETVAL_BY_TYPE(w, KELD_GUI_TLE_MFV_LAMP_FIRST + i, CP_VT_COLOUR, &c);
        EXPECT_EQ(c.green == 65535 && c.red == 0 && c.blue == 0, i < 3) << "lamp " << i + 7;
    }
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_RADIO_DATED);
    uint8_t dated[256];
    _KELD_GUI_TLE_MFV_DATED_NAME(t->timelineName, nullptr, dated);
    EXPECT_EQ(nameText(), text(dated)) << "radio 2: the timeline and now";
    // The timeline name cut to 38 and the time, at a known time.
    _DTU_INIT();
    CPT when{};
    CPT_GET(&when);
    when.hours = 9;
    when.minutes = 5;
    when.seconds = 7;
    _KELD_GUI_TLE_MFV_DATED_NAME(t->timelineName, &when, dated);
    CPT_INFO info;
    CPT_TO_CPT_INFO(&when, &info);
    uint8_t month[256];
    DT_GETMONTHNAME(info.month, month, 1);
    char tail[64];
    snprintf(tail, sizeof tail, " - %02d %s %02d 09:05:07", int(info.day), text(month).c_str(), int(info.year % 100));
    EXPECT_EQ(text(dated), std::string(35, 'T') + "..." + tail);

    const auto event = [](uint32_t id, uint32_t state, uint32_t v1, uint32_t v2, const char *status) {
        uint8_t e[KELD_SWXL_WINDPARAM_SIZE] = {};
        CORE_PUT_BE32(e, id);
        CORE_PUT_BE32(e + 4, state);
        CORE_PUT_BE32(e + 8, v1);
        CORE_PUT_BE32(e + 12, v2);
        STR_C2P(status, e + 60);
        CP_WIND_SEND_EVENT(KELDACM_EVENT_FLATTEN_PROGRESS, sizeof e, 0, reinterpret_cast<uintptr_t>(e), 1, 0);
    };
    const auto bar = [w] {
        const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_TLE_MFV_PROGRESS);
        EXPECT_TRUE(e && e->type == CP_ELEMENT_T_PROGRESS && e->maximum == 255);
        return e ? uint32_t(e->value) : 0;
    };
    const auto lamps = [w] {
        std::string on;
        for (uint16_t i = 0; i < 4; i++) on += CP_ELEMENT_GETVAL(w, KELD_GUI_TLE_MFV_LAMP_FIRST + i) ? '1' : '0';
        return on;
    };

    // Radio 3: accepted, the reply gives the job.
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_RADIO_PROJECT);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_MAKE);
    ASSERT_EQ(sFlattens.size(), 1u);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_NAME), 0);
    EXPECT_EQ(lamps(), "1000");
    reply(0x51);
    event(0x52, KELDEVM_FLAT_S_PROGRESS, 30, 40, "other");
    EXPECT_EQ(bar(), 0u) << "another flattener's";
    event(0x51, KELDEVM_FLAT_S_PROGRESS, 20000000, 40000000, "half");
    EXPECT_EQ(bar(), 127u) << "64 bits: 32 would overflow";
    event(0x51, KELDEVM_FLAT_S_PROGRESS, 1, 0, "");
    EXPECT_EQ(bar(), 127u) << "no total: unchanged";
    event(0x51, KELDEVM_FLAT_S_RENDER_STARTED, 0, 0, "");
    EXPECT_EQ(lamps(), "1100");
    CP_WIND_HIT_CLOSEBOX(w);
    ASSERT_TRUE(CP_WIND_EXISTS(w)) << "refused while flattening";
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_RADIO_DATED);
    EXPECT_EQ(nameText(), "Evening News") << "the radios wait too";
    event(0x51, KELDEVM_FLAT_S_SUCCEEDED, 0x77, 0, "made");
    auto *r = static_cast<KELD_GUI_TLE_MFV_REQUEST *>(w->userData);
    EXPECT_EQ(r->clip, 0x77u);
    EXPECT_EQ(lamps(), "0010");
    EXPECT_EQ(bar(), 255u);
    EXPECT_EQ(sProjectRequests.size(), 1u) << "radio 3: the final version set; no Clips bin: not filed";
    GET_IND_STRING(s, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_MFV_DONE);
    EXPECT_EQ(sAlerts.back(), text(s));
    event(0x51, KELDEVM_FLAT_S_CLOSED, 0, 0, "");
    EXPECT_EQ(r->job, 0u);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 1) << "idle again";

    // Refused (id 0): idle at once.
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_MAKE);
    reply(0);
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 1);
    EXPECT_EQ(lamps(), "0000");

    // Radio 2: a failure beeps and alerts and sets nothing; cancel first
    // stops following, then closes.
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_RADIO_DATED);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_MAKE);
    reply(0x60);
    event(0x60, KELDEVM_FLAT_S_SUCCEEDED, 0x78, 0, "made");
    EXPECT_EQ(sProjectRequests.size(), 1u) << "radio 2 leaves the final version";
    event(0x60, KELDEVM_FLAT_S_FAILED, 0, 0, "render failed");
    EXPECT_EQ(lamps(), "0001");
    GET_IND_STRING(s, KELD_GUI_TLE_STRINGS, KELD_GUI_TLE_STR_MFV_FAILED);
    EXPECT_EQ(sAlerts.back(), text(s));
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_CANCEL);
    ASSERT_TRUE(CP_WIND_EXISTS(w));
    EXPECT_EQ(r->job, 0u);
    EXPECT_EQ(lamps(), "0010");
    EXPECT_EQ(CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE), 1);
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_CANCEL);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
    _KELDEVM_TL_FLATTEN_CLIENT_RESET();
}

// Progress on the scale of 255 for values a 32-bit product would wrap.
TEST_F(Editor, FlattenProgressScalesInSixtyFourBits)
{
    const struct {
        uint32_t value, total, want;
    } cases[] = {{0, 10, 0}, {5, 10, 127}, {10, 10, 255}, {20000000, 40000000, 127},
                 {0xFFFFFFFF, 0xFFFFFFFF, 255}, {7, 0, 0}, {20, 10, 255}};
    for (const auto &c : cases) EXPECT_EQ(_KELD_GUI_TLE_MFV_PROGRESS(c.value, c.total), c.want) << c.value << "/" << c.total;
}

// Met through the Specials menu's Timeline Editor item; the Timeline menu
// of the menu bar is on for an editor in
// front showing its edit tab, off for another tab, another window in
// front, or once the ingest tab shows.
TEST_F(Editor, TheSpecialsItemOpensAnEditorAndTheTimelineMenuFollowsItsEditTab)
{
    rights(KELD_GUI_TLE_RIGHT_SPOT);
    EXPECT_EQ(KELDGUI_SPECIALS_MENU_HANDLE(0, &gFCL->info, KELD_APPL_CLASS_TIMELINE_EDITOR), 1);
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_OF(newest(KELD_GUI_TLE_CLASS));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gKELDCOM_GUI_HANDLERS.tleView, &KELD_GUI_TLE_VIEW) << "a project opened from a record view";
    CPMENU *menu = CP_MENU_GET_REF(KELD_GUI_TLE_TIMELINE_MENU);
    ASSERT_NE(menu, nullptr) << "the menu bar has no Timeline menu";
    const auto top = [](CPWIND *w) { KELD_APPL_APP_HOOK(CP_APP_HOOK_TOP_WINDOW, 0, 0, 0, 0, w); };
    const struct {
        uint32_t pane;
        bool front, on;
    } cases[] = {{3, true, true}, {1, true, false}, {3, false, false}, {3, true, true}, {2, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pane);
        CP_PANE_SELECT(t->panes, int32_t(c.pane), 1);
        top(c.front ? t->window : listener);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 0), c.on ? 1 : 0);
    }
    CP_PANE_SELECT(t->panes, 3, 1);
    top(t->window);
    CP_PANE_SELECT(t->panes, 2, 1);   // showing the ingest tab turns it off by itself
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(menu, 0), 0);
}
