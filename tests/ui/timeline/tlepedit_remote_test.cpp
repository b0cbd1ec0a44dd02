// The edit pane against the seeded server, logged on as the editor: a
// clip loaded while the player has no monitor takes its marks from its
// trims, and a recorder range longer than what is left of the clip after
// the player's mark in stops the source at the clip's end.
#include "app/acmlink.h"
#include "content/binlist.h"
#include "content/project.h"
#include "content/projreq.h"
#include "ui/content/projelem.h"
#include "ui/content/tldlg.h"
#include "controls/textfield.h"
#include "gui/dialog.h"
#include "content/thingobj.h"
#include "controls/lcd.h"
#include "core/smpte.h"
#include "gui/pane.h"
#include "ui/gui_server.h"
#include "ui/timeline/tlelem.h"
#include "content/tlreq.h"
#include "content/tltools.h"
#include "ui/content/guidrop.h"
#include "content/tlobj.h"
#include "controls/timeline.h"
#include "ui/timeline/tlepedit.h"
#include "ui/timeline/tlepmenu.h"
#include "ui/timeline/tlewind.h"

namespace {

constexpr uint32_t kProj = CP_FOURCC("PROJ"), kTlin = CP_FOURCC("TLIN"), kName = CP_FOURCC("NAME");

struct EditPaneServer : GuiServer {
    KELD_GUI_TLE_WINDOW *t = nullptr;
    virtual const char *user() const { return "editor"; }

    void SetUp() override
    {
        GuiServer::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(logOn(user(), password(user()))) << TEST_FILED_MESSAGES();
        sFiled.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT, spy, 0, 0, 0, 0, 0);
    }
    static inline std::vector<uint32_t> sFiled;   // clips of the quick adds sent
    // Sees every quick add on its way to the server (takes none).
    static int32_t spy(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
    {
        if (mode == KELD_IMC_MODE_REQUEST && code == KELD_COM_PROJECT_QUICK_ADD && data &&
            size >= KELD_COM_PROJECT_REQUEST_SIZE)
            sFiled.push_back(CORE_GET_BE32(static_cast<const uint8_t *>(data) + KELD_COM_PROJECT_REQ_THING));
        return 0;
    }
    void open(uint32_t project)
    {
        ASSERT_EQ(KELD_GUI_TLE_VIEW(project, nullptr), 1);
        for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
            if (x->classID == KELD_GUI_TLE_CLASS) t = _KELD_GUI_TLE_OF(x);
        ASSERT_NE(t, nullptr);
        CP_PANE_SELECT(t->panes, int32_t(KELD_GUI_TLE_PANE_EDIT), 1);
        ASSERT_TRUE(pump([&] { return t->edit.timelineObject != 0; }, 20)) << "the timeline never loaded";
    }
    void TearDown() override
    {
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);
        GuiServer::TearDown();
    }
    static CLS_CLIENT *me() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    static uint32_t mark(const N_LC *lc) { return lc ? N_LC_GETVAL_SMPTE(lc) : 0; }
    // The create of an empty timeline of ten seconds by that name.
    uint8_t newName[32] = {};
    CPD tenSeconds{};
    TimelineCreate newTimeline(const char *name)
    {
        CPD_MAKE_FROM_FRAMES(&tenSeconds, 250);
        STR_C2P(name, newName);
        TimelineCreate c{};
        c.name = newName;
        c.duration = &tenSeconds;
        return c;
    }
};

}  // namespace

TEST_F(EditPaneServer, AClipTakesItsTrimsAndARecorderRangeStopsAtTheClipsEnd)
{
    const GUI_TEST_SEED &s = seeded();
    ASSERT_FALSE(s.clips.empty());
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Cuts"}, {kTlin, s.timeline}});
    ASSERT_NE(project, 0u);
    ASSERT_NO_FATAL_FAILURE(open(project));

    // The clip's record as a thing object reads it.
    const uint32_t clip = s.clips[0];
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, 1, clip, 0, 0, 0);
    ASSERT_NE(o, nullptr);
    CPD longest{};
    uint32_t head = 0, tail = 0;
    KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, &longest);
    KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, &head);
    KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, &tail);
    KELD_COM_OBJ_KILL(&o);
    const uint32_t total = CPD_TO_FRAMES(&longest);
    ASSERT_GT(total, 20u);

    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, clip, nullptr, 1, -1);
    EXPECT_EQ(mark(t->edit.player.in), head ? SMPTE_FRAMES2TIME(head) : 0u) << "head trim 0 gives 00:00:00:00";
    EXPECT_EQ(mark(t->edit.player.out), SMPTE_FRAMES2TIME(total - tail));

    const uint32_t in = SMPTE_FRAMES2TIME(total - 10), rin = SMPTE_FRAMES2TIME(0), rout = SMPTE_FRAMES2TIME(50);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_PLAYER_OUT, nullptr, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_IN, &in, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_IN, &rin, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_OUT, &rout, 1);
    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_MARKS(t), 0xDu);
    ASSERT_EQ(_KELD_GUI_TLE_PANE_EDIT_CONTROL_RECORD(t, 0), 1) << TEST_FILED_MESSAGES();
    // The element's mark in moves to the edit's end: ten frames, not fifty.
    EXPECT_EQ(mark(t->edit.recorder.in), SMPTE_FRAMES2TIME(10));
    EXPECT_TRUE(pump([&] { return t->timelineElement && t->timelineElement->pendingJobs == 0; }, 20))
        << "the clip add never completed";
}

// A clip dropped on the timeline from outside the project's bins is filed
// once into its "Clips" bin; one from a bin of the project is not. The
// window's project object is the project pane's element's, beside the
// edit pane's own element on the same project.
TEST_F(EditPaneServer, AClipFromOutsideTheProjectIsFiledIntoClips)
{
    const GUI_TEST_SEED &s = seeded();
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Drops"}, {kTlin, s.timeline}});
    ASSERT_NE(project, 0u);
    KELD_COM_BIN_SETTINGS settings{};
    settings.type = KELD_BIN_ROOT;
    KELD_COM_BIN_SETTINGS_SWIXEL(&settings);
    const auto *raw = reinterpret_cast<const uint8_t *>(&settings);
    const uint32_t root = putRow(me(), KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                 {{kName, 0, "Drops"}, {kProj, project},
                                  {CP_FOURCC("DATA"), 0, nullptr, std::vector<uint8_t>(raw, raw + sizeof settings)}});
    ASSERT_NE(root, 0u);
    putRow(me(), KELD_COM_BASE_ID, kProj, {{CP_FOURCC("PBIN"), root}}, project);
    ASSERT_NO_FATAL_FAILURE(open(project));
    ASSERT_NE(t->edit.project, nullptr) << "the pane's project element";
    ASSERT_NE(t->projectElement, nullptr) << "the project pane's";
    EXPECT_EQ(t->projectObject, t->projectElement->object);
    EXPECT_NE(t->edit.project->object, t->projectObject);
    ASSERT_TRUE(pump([&] {
        const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(t->projectObject);
        return p && p->root && p->info.id == project;
    }, 20)) << "the project's bins never loaded";

    const auto dropped = [&](uint32_t clip, uint32_t bin) {
        KELD_GUI_TIMELINE_BROADCAST m{};
        m.timelineId = s.timeline;
        m.p[0] = t->timelineElement->control->ownerData;
        m.p[1] = clip;
        m.p[2] = bin;
        CP_WIND_SEND_EVENT(KELD_GUI_WM_TL_CLIP_DROPPED, 0, 0, reinterpret_cast<uintptr_t>(&m), 1, 0);
    };
    dropped(s.clips[0], root);
    EXPECT_TRUE(sFiled.empty()) << "a clip of the project's own bin";
    dropped(s.clips[1], 0x7777);
    EXPECT_EQ(sFiled, std::vector<uint32_t>{s.clips[1]});
    EXPECT_TRUE(pump([&] { return KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_CLIPS) != 0; }, 20))
        << "no \"Clips\" bin on the server";
}

// Two clips dropped on the edit pane's timeline, a new one of ten seconds
// without tracks: the server adds the first at the drop's frame, making
// the tracks of its picture and sound; the drag came from another
// project's bin, so the clip is filed into this project's "Clips".
TEST_F(EditPaneServer, ADropOfTwoClipsAddsTheFirstOnTheServer)
{
    const GUI_TEST_SEED &s = seeded();
    const uint32_t timeline = KELD_COM_TL_TIMELINE_CREATE(newTimeline("Drops"), nullptr);
    ASSERT_NE(timeline, 0u) << TEST_FILED_MESSAGES();
    const uint32_t project = putRow(me(), KELD_COM_BASE_ID, kProj, {{kName, 0, "Drops"}, {kTlin, timeline}});
    const uint32_t root = putRow(me(), KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                 {{kName, 0, "Drops"}, {kProj, project}, {CP_FOURCC("DATA"), 0, nullptr, binSettings(KELD_BIN_ROOT)}});
    ASSERT_TRUE(project && root);
    putRow(me(), KELD_COM_BASE_ID, kProj, {{CP_FOURCC("PBIN"), root}}, project);
    ASSERT_NO_FATAL_FAILURE(open(project));
    ASSERT_TRUE(pump([&] {
        const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(t->projectObject);
        return p && p->info.id == project && p->root && KELD_COM_TL_HAS_DATA(t->edit.timelineObject, nullptr, nullptr) == 1;
    }, 20)) << "the project or the timeline never loaded";

    std::vector<KELD_GUI_DROPPED_THING> things(3);
    things[0].type = KELD_GUI_THING_BIN;
    things[0].id = s.bins[1];
    things[1].type = things[2].type = KELD_GUI_THING_CLIP;
    things[1].id = s.clips[1];
    things[2].id = s.clips[0];
    const int32_t beeps = PLAT_HL_BEEPS();
    const CPT at70{0, 0, 2, 20, 0};
    EXPECT_EQ(_KELD_GUI_TIMELINE_HANDLE_DROP(t->timelineElement, things.data(), uint32_t(things.size()), &at70),
              uint32_t(N_TIMELINE_A_DEFAULT));
    EXPECT_EQ(PLAT_HL_BEEPS(), beeps);
    EXPECT_EQ(sFiled, std::vector<uint32_t>{s.clips[1]}) << "filed into this project's \"Clips\"";
    // Each track's contents as (start, end) frames.
    const auto spans = [](uint32_t object) {
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> found;
        const auto framesOf = [](const CPT &x) {
            CPD d{};
            CPD_SET_TC(&d, CPT_TC(&x));
            return CPD_TO_FRAMES(&d);
        };
        TimelineTrackInfo info{};
        const CPT from{}, to{0, 0, 10, 0, 0};
        for (uint32_t track = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, 0, &info); track;
             track = KELD_COM_TL_TRACK_GET_NEXT_BY_ID(object, track, &info)) {
            ContentData *c = nullptr;
            uint16_t n = 0;
            found.emplace_back();
            if (KELD_COM_TL_TRACK_CONTENT_GET_DATA(object, track, &from, &to, &c, &n))
                for (uint16_t i = 0; i < n; i++) found.back().push_back({framesOf(c[i].start), framesOf(c[i].end)});
            KELD_COM_TL_CONTENT_DISPOSE_DATA(&c);
        }
        return found;
    };
    using Spans = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>;
    EXPECT_TRUE(pump([&] {
        return t->timelineElement->pendingJobs == 0 && spans(t->edit.timelineObject) == Spans{{{70, 120}}, {{70, 120}}};
    }, 30)) << "the first clip's picture and sound at 70 on tracks of their own";
}

// Timeline > Duplicate with the copy's name dialog answered: the result
// of the filing, and the beeps heard meanwhile. The project (its root bin
// made, its default the seeded timeline) is written by the Administrator.
struct DuplicateServer : EditPaneServer {
    static inline CPWIND *sAnswered = nullptr;
    static void nameTheCopy(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || d->hook != _KELD_COM_TL_TIMELINE_CREATE_DIALOG_HOOK || d == sAnswered) return;
        sAnswered = d;
        uint8_t name[32];
        STR_C2P("Copy", name);
        if (N_TN *f = N_TN_OF(_CP_ELEMENT_GET(d, KELD_COM_TL_DLG_NAME))) N_TN_SETTEXT(f, name);
        CP_WIND_HIT_ELEMENT(d, KELD_COM_TL_DLG_OK);
    }
    int32_t duplicate()
    {
        CLS_CLIENT *admin = station("Administrator", adminPassword());
        EXPECT_NE(admin, nullptr);
        if (!admin) return -1;
        const uint32_t project = putRow(admin, KELD_COM_BASE_ID, kProj, {{kName, 0, "Copies"}, {kTlin, seeded().timeline}});
        const uint32_t root = putRow(admin, KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                     {{kName, 0, "Copies"}, {kProj, project}, {CP_FOURCC("DATA"), 0, nullptr, binSettings(KELD_BIN_ROOT)}});
        putRow(admin, KELD_COM_BASE_ID, kProj, {{CP_FOURCC("PBIN"), root}}, project);
        EXPECT_TRUE(project && root);
        open(project);
        if (HasFatalFailure()) return -1;
        EXPECT_TRUE(pump([&] {
            const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(t->projectObject);
            return p && p->info.id == project && p->root;
        }, 20)) << "the project never loaded";
        sFiled.clear();
        sAnswered = nullptr;
        const int32_t beeps = PLAT_HL_BEEPS();
        const uint32_t hook = CP_CORE_HOOK_REGISTER(nameTheCopy, 0, 1 | 2 | 0x10, nullptr);
        EXPECT_EQ(_KELD_GUI_TLE_PANE_EDIT_MENU(t, KELD_GUI_TLE_MENU_TIMELINE, KELD_GUI_TLE_I_DUPLICATE), 1);
        CP_CORE_HOOK_UNREGISTER(hook);
        EXPECT_NE(sAnswered, nullptr) << "the copy's name was asked for";
        return PLAT_HL_BEEPS() - beeps;
    }
};
struct DuplicateAsViewer : DuplicateServer {
    const char *user() const override { return "viewer"; }
};

// The editor's copy is filed into the project's "Time Lines" bin, made on
// the server (its id may have the high bit set).
TEST_F(DuplicateServer, ADuplicatedTimelineIsFiledIntoTimeLines)
{
    const int32_t beeps = duplicate();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(beeps, 0);
    ASSERT_EQ(sFiled.size(), 1u) << "the copy filed" << TEST_FILED_MESSAGES();
    EXPECT_NE(sFiled[0], seeded().timeline);
    EXPECT_TRUE(pump([&] { return KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_TIMELINES) != 0; }, 20))
        << "no \"Time Lines\" bin on the server";
}

// A browsing user gets no record id for a copy: the item beeps once, says
// why, and files nothing.
TEST_F(DuplicateAsViewer, ARefusedCopyBeepsAndIsNotFiled)
{
    TEST_FILED_MESSAGES();
    const int32_t beeps = duplicate();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(sFiled.empty());
    EXPECT_EQ(beeps, 1) << "the refused copy beeps";
    EXPECT_NE(TEST_FILED_MESSAGES().find("No record id for a new timeline"), std::string::npos);
    EXPECT_EQ(KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_TIMELINES), 0u);
}

// A copy of a timeline the server does not have: the caller's hook hears
// the server's refusal, the call answers no id and says why, and no record
// is made.
TEST_F(EditPaneServer, ACopyTheServerRefusesAnswersNoId)
{
    static std::vector<uint32_t> heard;
    heard.clear();
    TimelineCreate create = newTimeline("Refused");
    create.sourceId = 0x7FFF7777;   // no such timeline
    create.reply = [](uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { heard.push_back(code); };
    TEST_FILED_MESSAGES();
    EXPECT_EQ(KELD_COM_TL_TIMELINE_CREATE(create, nullptr), 0u);
    EXPECT_EQ(heard, std::vector<uint32_t>{KELD_COM_TL_TIMELINE_CREATE_FAILED});
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("The server did not make the new timeline"), std::string::npos) << filed;
    EXPECT_NE(filed.find("answer " + std::to_string(KELD_COM_TL_TIMELINE_CREATE_FAILED)), std::string::npos) << filed;
    EXPECT_EQ(KELD_COM_TL_TIMELINE_EXISTS(newName), 0);
}
