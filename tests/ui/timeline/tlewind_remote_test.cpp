// The timeline editor window against the seeded server, logged on as the
// editor: the project record's default timeline loaded into the edit pane
// and unloaded as the record changes on the server, the remembered pane,
// the title; and the clips the ingest pane's filing pane reports filed once
// into the project's "Ingested Clips" bin on the server.
#include <algorithm>
#include <map>

#include "app/acmlink.h"
#include "app/clmsess.h"
#include "content/binlist.h"
#include "content/projreq.h"
#include "controls/tabs.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "ui/app/tabpop.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/gui_server.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlewind.h"

namespace {

constexpr uint32_t kFilingPane = 77;
constexpr uint32_t kProj = CP_FOURCC("PROJ"), kTlin = CP_FOURCC("TLIN"), kName = CP_FOURCC("NAME");

struct EditorServer : GuiServer {
    static inline std::vector<uint32_t> sFiled;   // clips of the quick adds sent
    KELD_GUI_TLE_WINDOW *t = nullptr;

    void SetUp() override
    {
        GuiServer::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(logOn("editor", password("editor"))) << TEST_FILED_MESSAGES();
        sFiled.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT, spy, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);
        gKELDGUI_HANDLERS.filingPaneAdd = nullptr;
        gKELDGUI_HANDLERS.filingPaneRemove = nullptr;
        GuiServer::TearDown();
    }
    // Sees every quick add on its way to the server (takes none).
    static int32_t spy(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode == KELD_IMC_MODE_REQUEST && code == KELD_COM_PROJECT_QUICK_ADD && data &&
            size >= KELD_COM_PROJECT_REQUEST_SIZE)
            sFiled.push_back(CORE_GET_BE32(static_cast<const uint8_t *>(data) + KELD_COM_PROJECT_REQ_THING));
        return 0;
    }
    static CLS_CLIENT *me() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    static KELD_GUI_TLE_PREFS *prefs()
    {
        return reinterpret_cast<KELD_GUI_TLE_PREFS *>(
            KELDCLM_READ_PREFERENCE(KELDCLM_GET_CURRENT_INFO(), KELD_GUI_TLE_CLASS, KELD_GUI_TLE_PREFS_SIZE));
    }
    static void rights(uint32_t word3) { KELDACM_APPL_CONTEXT_GET()->settings.uiMasks[1] = word3; }

    void open(uint32_t project)
    {
        ASSERT_EQ(KELD_GUI_TLE_VIEW(project, nullptr), 1);
        CPWIND *w = nullptr;
        for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
            if (x->classID == KELD_GUI_TLE_CLASS) w = x;
        t = _KELD_GUI_TLE_OF(w);
        ASSERT_NE(t, nullptr);
    }
    uint32_t shownObject() const { return t->timelineElement ? t->timelineElement->timelineObject : 0; }
    // The edit pane shows the timeline (0: none) as the window says.
    bool shows(uint32_t timeline)
    {
        return pump([&] { return t->timeline == timeline && (shownObject() != 0) == (timeline != 0); }, 20);
    }
    std::string title() const
    {
        uint8_t s[256] = {0};
        CP_VIEW_GET_PROPERTY(t->window->view, CP_VIEW_P_TITLE, s);
        return STR_TEXT(s);
    }
    bool editTabOn() const
    {
        const auto *tabs = static_cast<const N_TB *>(t->panes->tabs);
        for (uint16_t k = 0; k < t->panes->count; k++)
            if (t->panes->panes[k].paneID == KELD_GUI_TLE_PANE_EDIT) return N_TB_GET_TAB_STATE(tabs, k) != 0;
        return false;
    }
};

}  // namespace

// A default timeline loads on the remembered pane; the record losing it
// unloads it on the project pane with the edit tab off; another default
// replacing the shown one only retitles; another project without one
// unloads it too.
TEST_F(EditorServer, TheProjectRecordsDefaultTimelineLoadsAndUnloads)
{
    const GUI_TEST_SEED &s = seeded();
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Transitions"}, {kTlin, s.timeline}});
    const uint32_t bare = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Bare"}});
    const uint32_t second = putRow(me(), KELD_COM_BASE_ID, kTlin, {{kName, 0, "Late show"}});
    ASSERT_TRUE(project && bare && second);
    rights(0x7);
    KELD_GUI_TLE_PREF_SET(prefs()->lastPane, uint32_t(KELD_GUI_TLE_PANE_TITLES));

    ASSERT_NO_FATAL_FAILURE(open(project));
    ASSERT_TRUE(shows(s.timeline)) << "the default timeline never loaded";
    EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), KELD_GUI_TLE_PANE_TITLES) << "the remembered pane";
    EXPECT_EQ(title(), "Timeline Editor: \"Transitions - Seeded timeline\"");
    EXPECT_TRUE(editTabOn());
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(prefs()->lastProject), project);

    // The record loses its default timeline (-1 counts as none too).
    for (const uint32_t none : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(none);
        putRow(me(), KELD_COM_BASE_ID, kProj, {{kTlin, none}}, project);
        ASSERT_TRUE(shows(0)) << "the timeline stayed";
        EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), KELD_GUI_TLE_PANE_PROJECT);
        EXPECT_FALSE(editTabOn());
        EXPECT_EQ(title(), "Timeline Editor: \"Transitions\"");
        putRow(me(), KELD_COM_BASE_ID, kProj, {{kTlin, s.timeline}}, project);
        ASSERT_TRUE(shows(s.timeline)) << "the timeline did not come back";
        EXPECT_TRUE(editTabOn());
    }

    // Another default while one is shown: the title only.
    putRow(me(), KELD_COM_BASE_ID, kProj, {{kTlin, second}}, project);
    ASSERT_TRUE(pump([&] { return title() == "Timeline Editor: \"Transitions - Late show\""; }, 20)) << title();
    EXPECT_EQ(t->timeline, s.timeline);
    EXPECT_NE(shownObject(), 0u);

    // Another project without a default timeline: unloaded as if it went.
    ASSERT_EQ(_KELD_GUI_TLE_VIEW_SELECT(t, bare), 1);
    ASSERT_TRUE(shows(0));
    ASSERT_TRUE(pump([&] { return title() == "Timeline Editor: \"Bare\""; }, 20)) << title();
    EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), KELD_GUI_TLE_PANE_PROJECT);
    EXPECT_FALSE(editTabOn());

    // Reopened through VIEW_OPEN: the same window, the project changed.
    ASSERT_EQ(KELD_GUI_TLE_VIEW_OPEN(project, nullptr), 1);
    ASSERT_TRUE(shows(second)) << "its default now";
    size_t editors = 0;
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next) editors += x->classID == KELD_GUI_TLE_CLASS;
    EXPECT_EQ(editors, 1u);
}

// A pane remembered that the rights no longer give: the project pane.
TEST_F(EditorServer, ARememberedPaneWithoutItsRightOpensTheProjectPane)
{
    const uint32_t project =
        putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Remembered"}, {kTlin, seeded().timeline}});
    ASSERT_NE(project, 0u);
    rights(KELD_GUI_TLE_RIGHT_SPOT | KELD_GUI_TLE_RIGHT_TITLES);
    KELD_GUI_TLE_PREF_SET(prefs()->lastPane, uint32_t(KELD_GUI_TLE_PANE_LIVEPROD));
    ASSERT_NO_FATAL_FAILURE(open(project));
    ASSERT_TRUE(shows(seeded().timeline));
    EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), KELD_GUI_TLE_PANE_PROJECT);
}

// Each clip the pane's filing pane reports is filed into "Ingested
// Clips" (made once, flag 0x08000000): the same clip twice in a row once,
// again after another; another window's filing pane or no project: nothing.
TEST_F(EditorServer, IngestedClipsAreFiledOnceIntoTheirBin)
{
    gKELDGUI_HANDLERS.filingPaneAdd = [](CPWIND *, uint16_t element, KELDACM_CLIENT_INFO *, uint32_t pages) -> uint32_t {
        return element == KELD_GUI_TLE_SPOT_HOST && pages == KELD_GUI_TLE_SPOT_PAGES ? kFilingPane : 0;
    };
    static std::vector<uint32_t> sRemoved;
    sRemoved.clear();
    gKELDGUI_HANDLERS.filingPaneRemove = [](uint32_t pane) { sRemoved.push_back(pane); };
    rights(KELD_GUI_TLE_RIGHT_SPOT);
    const GUI_TEST_SEED &s = seeded();
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Ingest"}});
    ASSERT_NE(project, 0u);
    KELD_COM_BIN_SETTINGS settings{};
    settings.type = KELD_BIN_ROOT;
    KELD_COM_BIN_SETTINGS_SWIXEL(&settings);
    const auto *raw = reinterpret_cast<const uint8_t *>(&settings);
    const uint32_t root = putRow(me(), KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                 {{kName, 0, "Ingest"}, {kProj, project},
                                  {CP_FOURCC("DATA"), 0, nullptr, std::vector<uint8_t>(raw, raw + sizeof settings)}});
    ASSERT_NE(root, 0u);
    putRow(me(), KELD_COM_BASE_ID, kProj, {{CP_FOURCC("PBIN"), root}}, project);
    ASSERT_NO_FATAL_FAILURE(open(project));
    EXPECT_EQ(t->filingPane, kFilingPane);
    ASSERT_TRUE(pump([&] {
        const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(t->projectObject);
        return p && p->root && p->info.id == project;
    }, 20)) << "the project's bins never loaded";

    const auto report = [](uint32_t clip, uint32_t creator) {
        KELD_GUI_TIMELINE_BROADCAST m{};
        m.timelineId = clip;
        m.p[0] = creator;
        CP_WIND_SEND_EVENT(KELD_GUI_WM_CLIP_CREATED, 0, 0, reinterpret_cast<uintptr_t>(&m), 1, 0);
    };
    const uint32_t a = s.clips[0], b = s.clips[1];
    report(a, kFilingPane + 1);   // another window's filing pane
    report(a, kFilingPane);
    report(a, kFilingPane);
    report(b, kFilingPane);
    report(a, kFilingPane);
    EXPECT_EQ(sFiled, (std::vector<uint32_t>{a, b, a}));
    // On the server: one bin with the flag, holding both clips.
    uint32_t bin = 0;
    ASSERT_TRUE(pump([&] {
        bin = KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_INGESTED);
        if (!bin) return false;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("INBI"), me(), NTM_CURS_F_RAW);
        std::vector<uint32_t> held;
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t inBin = 0, thing = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("PBIN"), i, &inBin, 4);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("ID  "), i, &thing, 4);
            if (inBin == bin) held.push_back(thing);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        return held == std::vector<uint32_t>{std::min(a, b), std::max(a, b)};
    }, 20)) << "the clips were not filed on the server";
    KELD_COM_BIN_INFO info{};
    ASSERT_TRUE(KELD_COM_PROJECT_BIN_GET_INFO(t->projectObject, bin, &info));
    EXPECT_EQ(STR_TEXT(info.name), "Ingested Clips");
    EXPECT_TRUE(info.flags & KELD_GUI_TLE_BIN_INGESTED);
    uint32_t bins = 0;
    KELD_COM_BIN_INFO *list = KELD_COM_PROJECT_BIN_LIST_GET(t->projectObject, KELD_BIN_MASK_ALL, &bins, 0);
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < bins; i++) flagged += (list[i].flags & KELD_GUI_TLE_BIN_INGESTED) != 0;
    KELD_COM_PROJECT_BIN_LIST_DISPOSE(&list);
    EXPECT_EQ(flagged, 1u) << "the bin is made once";

    // Without a project: nothing, and the last clip filed stays.
    t->project = 0;
    report(b, kFilingPane);
    EXPECT_EQ(sFiled.size(), 3u);
    EXPECT_EQ(t->lastFiled, a);
    CP_WIND_KILL(t->window);
    EXPECT_EQ(sRemoved, (std::vector<uint32_t>{kFilingPane}));
}

// The project pane on a project without a timeline: its element shows the
// project, the navigator the main project; the destination chosen is
// remembered; a new timeline is made on the server, filed into "Time
// Lines", becomes the project's default and loads in the edit pane, which
// turns the final-version button on; a drop whose third thing is a clip
// makes that clip the final version, Clear takes it away.
TEST_F(EditorServer, TheProjectPaneShowsTheProjectAndMakesItsTimeline)
{
    const GUI_TEST_SEED &s = seeded();
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Pane one"}});
    ASSERT_NE(project, 0u);
    KELD_COM_BIN_SETTINGS settings{};
    settings.type = KELD_BIN_ROOT;
    KELD_COM_BIN_SETTINGS_SWIXEL(&settings);
    const auto *raw = reinterpret_cast<const uint8_t *>(&settings);
    const uint32_t root = putRow(me(), KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                 {{kName, 0, "Pane one"}, {kProj, project},
                                  {CP_FOURCC("DATA"), 0, nullptr, std::vector<uint8_t>(raw, raw + sizeof settings)}});
    ASSERT_NE(root, 0u);
    putRow(me(), KELD_COM_BASE_ID, kProj, {{CP_FOURCC("PBIN"), root}}, project);
    ASSERT_NO_FATAL_FAILURE(open(project));
    CPWIND *pane = t->projectPane;
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(t->navigator, nullptr);
    ASSERT_TRUE(pump([&] { return t->projectElement != nullptr; }, 20)) << "made once the project is read";
    uint32_t shown = 0;
    KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(t->navigator, KELD_GUI_COM_PROJECT_P_PROJECT, &shown);
    EXPECT_EQ(shown, KELD_GUI_TLE_MAIN_PROJECT);
    ASSERT_TRUE(pump([&] {
        const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(t->projectObject);
        return t->projectObject == t->projectElement->object && p && p->root && p->info.id == project;
    }, 20)) << "the pane's element never showed the project";
    EXPECT_EQ(CP_PANE_GET_SELECTED(t->panes), KELD_GUI_TLE_PANE_PROJECT);
    for (const auto &[element, on] : {std::pair{KELD_GUI_TLE_PP_NEW_TIMELINE, 1}, {KELD_GUI_TLE_PP_FROM_CLIPS, 1},
                                      {KELD_GUI_TLE_PP_SEND, 1}, {KELD_GUI_TLE_PP_MAKE_FINAL, 0}}) {
        SCOPED_TRACE(element);
        EXPECT_EQ(CP_ELEMENT_GETSTATE(pane, element), on);
    }

    // The destination pop-up's choice goes to offset 16.
    const uint32_t editorDestination = s.destinations[3];
    KELD_UTIL_TABTEXTPOP_SETSELECTED(pane, KELD_GUI_TLE_PP_DESTINATION, editorDestination);
    pane->hook(pane, CP_WM_VALUE, 0, KELD_GUI_TLE_PP_DESTINATION, nullptr, 0, pane->userData);
    EXPECT_EQ(KELD_GUI_TLE_PREF_GET(prefs()->destination), editorDestination);

    // A new timeline, named after the project, of the project's duration.
    const uint32_t timeline = _KELD_GUI_TLE_NEW_TIMELINE(t, 0, 0);
    ASSERT_NE(timeline, 0u) << TEST_FILED_MESSAGES();
    ASSERT_TRUE(shows(timeline)) << "the new timeline never loaded in the edit pane";
    EXPECT_TRUE(pump([&] { return where(me(), KELD_COM_BASE_ID, kProj, kTlin, timeline) == std::vector<uint32_t>{project}; }, 20))
        << "the project's default on the server" << TEST_FILED_MESSAGES();
    EXPECT_TRUE(pump([&] { return title() == "Timeline Editor: \"Pane one - Pane one\""; }, 20)) << title();
    const uint32_t timelines = KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_TIMELINES);
    EXPECT_NE(timelines, 0u);
    EXPECT_NE(std::find(sFiled.begin(), sFiled.end(), timeline), sFiled.end()) << "filed into \"Time Lines\"";
    EXPECT_TRUE(pump([&] { return CP_ELEMENT_GETSTATE(pane, KELD_GUI_TLE_PP_MAKE_FINAL) == 1; }, 20));

    // The third dropped thing is the clip: the final version.
    std::vector<KELD_GUI_DROPPED_THING> wire(3);
    wire[0].type = KELD_GUI_THING_BIN;
    wire[0].id = root;
    wire[1].type = KELD_GUI_THING_TIMELINE;
    wire[1].id = timeline;
    wire[2].type = KELD_GUI_THING_CLIP;
    wire[2].id = s.clips[1];
    KELD_GUI_DROPPED_THING_SWAP(wire.data(), uint32_t(wire.size()));
    CPDD_FLAVOR entry{};
    entry.flavor = KELD_GUI_FLAVOR_THINGS;
    entry.data = reinterpret_cast<uintptr_t>(wire.data());
    entry.size = uint32_t(wire.size() * sizeof(KELD_GUI_DROPPED_THING));
    EXPECT_EQ(pane->hook(pane, CP_WM_DROP, 1, KELD_GUI_TLE_PP_FINAL_DROP, nullptr, reinterpret_cast<uintptr_t>(&entry),
                         pane->userData),
              1u);
    ASSERT_TRUE(pump([&] { return t->finalClip == s.clips[1]; }, 20)) << "the final version never came back";
    EXPECT_NE(t->finalName[0], 0);
    pane->hook(pane, CP_WM_CLEAR, 0, 0, nullptr, 0, pane->userData);
    EXPECT_TRUE(pump([&] { return t->finalClip == 0; }, 20)) << "Clear kept the final version";
}

namespace {

// The child's editor: on the project named "Seeded", the edit tab
// remembered, shown until its timeline is on the tab.
void showEditor()
{
    KELD_GUI_TLE_PREFS *p = reinterpret_cast<KELD_GUI_TLE_PREFS *>(
        KELDCLM_READ_PREFERENCE(KELDCLM_GET_CURRENT_INFO(), KELD_GUI_TLE_CLASS, KELD_GUI_TLE_PREFS_SIZE));
    if (!p) return;
    KELD_GUI_TLE_PREF_SET(p->lastPane, uint32_t(KELD_GUI_TLE_PANE_EDIT));
    CLS_CLIENT *c = KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT];
    NTM_CURS *projects = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kProj, c, NTM_CURS_F_RAW);
    uint32_t seeded = 0;
    for (uint32_t i = 0; projects && i < NTM_CURS_RECORD_COUNT(projects, 0); i++) {
        uint8_t name[256] = {0};
        NTM_CURS_FIELD_GET(projects, 0, kName, i, name, sizeof name);
        if (STR_TEXT(name) == "Seeded") seeded = NTM_CURS_RECORD_GET_ID(projects, 0, i);
    }
    if (projects) NTM_CURS_DISPOSE(&projects);
    if (!seeded || !KELD_GUI_TLE_VIEW(seeded, nullptr)) return;
    KELD_GUI_TLE_WINDOW *t = nullptr;
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
        if (x->classID == KELD_GUI_TLE_CLASS) t = _KELD_GUI_TLE_OF(x);
    if (!t) return;
    CP_VIEW_SET_POS_EXTENDED(t->window->view, 0, 40, 0);
    KELD_TEST_PUMP_STATION([t] {
        const KELD_GUI_TIMELINE_ELEMENT *e = t->timelineElement;
        return e && e->control && e->control->trackCount == 2 && CP_PANE_GET_SELECTED(t->panes) == KELD_GUI_TLE_PANE_EDIT;
    }, 30);
}

}  // namespace

TEST(EditorScreenChild, Run)
{
    GUI_TEST_SDL_CHILD(showEditor);
}

// The editor on SDL2 under Xvfb on the seeded project, its timeline on the
// edit tab: the X screen holds the window's light pane and the tracks'
// rows drawn in it.
TEST_F(EditorServer, TheEditorOnAnXScreen)
{
    const GUI_TEST_SEED &s = seeded();
    putRow(me(), KELD_COM_BASE_ID, kProj, {{kTlin, s.timeline}}, s.project);
    const char *keep = std::getenv("KELD_TEST_SHOTS");   // a folder that keeps the picture
    const std::string png = (keep ? std::string(keep) : TEST_TEMP_DIR("tleshot")) + "/editor.png";
    TEST_SHOT shot;
    const bool shown = screenshotOnX("ui_timeline_tests", "EditorScreenChild.Run", "editor", png, &shot);
    putRow(me(), KELD_COM_BASE_ID, kProj, {{kTlin, 0}}, s.project);   // the seeded rows as they were
    ASSERT_TRUE(shown);
    std::map<uint32_t, int> colours;
    for (int v = 0; v < shot.height; v++)
        for (int h = 0; h < shot.width; h++) colours[shot.rgb(v, h)]++;
    EXPECT_GT(colours.size(), 8u) << "a window with its tabs and tracks, " << png;
}

// The final version of the shown timeline: its destination pop-up lists
// the editor destinations (kind 9) of the server's DEST rows only, and
// shows the one chosen in the preferences.
TEST_F(EditorServer, TheFinalVersionOffersEditorDestinationsOnly)
{
    const GUI_TEST_SEED &s = seeded();
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Final"}, {kTlin, s.timeline}});
    ASSERT_NE(project, 0u);
    ASSERT_NO_FATAL_FAILURE(open(project));
    ASSERT_TRUE(shows(s.timeline));
    const uint32_t editorDestination = s.destinations[3];   // kinds 1, 3, 5, 9
    KELD_GUI_TLE_PREF_SET(prefs()->destination, editorDestination);
    ASSERT_EQ(_KELD_GUI_TLE_MAKE_FINAL_VERSION(t), 1);
    CPWIND *w = nullptr;
    for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
        if (x->classID == KELD_GUI_TLE_MFV_CLASS) w = x;
    ASSERT_NE(w, nullptr);
    NTM_CURS *c = KELD_UTIL_TABTEXTPOP_GET_CURSOR(w, KELD_GUI_TLE_MFV_DESTINATION);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(c, 0) >= s.destinations.size() && !c->pendingCount; }, 20));
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        if (!_KELD_GUI_TLE_DEST_FILTER(c, i, 0)) kept.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    EXPECT_EQ(kept, std::vector<uint32_t>{editorDestination});
    EXPECT_TRUE(pump([&] { return KELD_UTIL_TABTEXTPOP_GETSELECTED(w, KELD_GUI_TLE_MFV_DESTINATION) == int32_t(editorDestination); }, 20))
        << "the preferences' destination is shown";
    CP_WIND_KILL(w);
}
