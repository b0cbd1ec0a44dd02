// A final version made for real: the seeded server with the event manager
// (keld --mask 0x35), logged on as the editor; the editor window on a
// project whose default timeline holds the seeded clip, an editor
// destination whose reference movie is the result; the project pane's
// button opens the final-version window, Make flattens the timeline on the
// server, the clip made is filed into the project's "Clips" bin and, with
// the project-name choice, becomes the project's final version; ffprobe
// reads the movie made.
#include <dirent.h>

#include <algorithm>
#include <set>

#include "app/remdata.h"
#include "app/swixel.h"
#include "content/binlist.h"
#include "controls/stddlg.h"
#include "events/evmflat.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "ui/gui_server.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlewind.h"

namespace tlemfvflatten {

// The fixture swaps the server mask for its suite, logs on as the editor and hooks a callback that
// closes each alert it recognises, so the test body can drive the windows without being stopped by
// a modal dialog. The test first writes rows and a preference, then opens the windows, which
// depend on them. After that it presses buttons and polls with pump, because results arrive
// asynchronously. The movie folder is listed before and after, so the new file is found by
// difference. The movie file, the window's state and the server's rows are each checked
// separately.
constexpr uint32_t kProj = CP_FOURCC("PROJ"), kTlin = CP_FOURCC("TLIN"), kName = CP_FOURCC("NAME");
// Expected length at 25 frames a second: two seconds of movie give 2 * 25 = 50 frames.
constexpr uint32_t kSeededFrames = GuiServer::kMovieSeconds * 25;

struct RealFlatten : GuiServer {
    // Static because the hook callback has no fixture pointer; SetUp must therefore empty it for
    // each test.
    static inline std::vector<std::string> sAlerts;
    uint32_t hook = 0;
    KELD_GUI_TLE_WINDOW *t = nullptr;

    static void SetUpTestSuite()
    {
        // Set before the base class starts the suite, and put back only after it has ended,
        // because the mask is static and would outlive this suite.
        sMask = "0x35";
        GuiServer::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        GuiServer::TearDownTestSuite();
        sMask = "0x31";
    }
    void SetUp() override
    {
        GuiServer::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it has to
        // be checked here. Leaving early keeps hook at 0, which TearDown, run even then, tests
        // for.
        if (HasFatalFailure() || IsSkipped()) return;
        sAlerts.clear();
        _KELDEVM_TL_FLATTEN_CLIENT_RESET();
        hook = CP_CORE_HOOK_REGISTER(answerAlerts, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_TRUE(logOn("editor", password("editor"))) << TEST_FILED_MESSAGES();
    }
    void TearDown() override
    {
        if (hook) CP_CORE_HOOK_UNREGISTER(hook);
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_MFV_CLASS);
        CP_WIND_KILL_ALL_BY_ID(KELD_GUI_TLE_CLASS);
        _KELDEVM_TL_FLATTEN_CLIENT_RESET();
        GuiServer::TearDown();
    }
    static void answerAlerts(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        // Only a modal standard alert is answered; other dialogs on top are left alone.
        if (!d || !(d->flags & CP_WIND_F_MODAL) || d->hook != _CP_STDDLG_ALERT_HOOK) return;
        const auto *a = static_cast<const CP_STDDLG_ALERT_REC *>(d->userData);
        // The message is a length-prefixed string: bytes 3, 'a', 'b', 'c' give "abc". A missing
        // message still adds an empty entry, so a wait for any alert ends.
        sAlerts.push_back(a && a->message ? std::string(reinterpret_cast<const char *>(a->message + 1), a->message[0]) : "");
        CP_DLG_DONE(d, 1);
    }
    static CLS_CLIENT *conn(uint32_t which) { return KELDACM_APPL_CONTEXT_GET()->conn[which]; }
    // Walks the whole list and keeps the last match, so the result relies on later windows
    // standing further along; null when none has the class.
    static CPWIND *newest(uint32_t cls)
    {
        CPWIND *w = nullptr;
        for (CPWIND *x = CP_WIND_GET_LIST_HEADER(); x; x = x->next)
            if (x->classID == cls) w = x;
        return w;
    }
    static std::set<std::string> movies(const std::string &folder)
    {
        std::set<std::string> out;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                // The size test keeps the subtraction from wrapping on short names and leaves out
                // a bare ".mov"; "a.mov" is accepted. A folder that cannot be opened yields an
                // empty set.
                if (n.size() > 4 && n.substr(n.size() - 4) == ".mov") out.insert(n);
            }
            closedir(d);
        }
        return out;
    }
    // An editor destination (kind 9) whose output goes to the seeded
    // movies' folder as a reference movie (render and clip kinds 1).
    uint32_t editorDestination()
    {
        std::vector<uint8_t> data(KELD_SWXL_DESTPROP_SIZE, 0);
        const uint16_t kind = KELD_GUI_TLE_EDITOR_DESTINATION;
        memcpy(data.data(), &kind, sizeof kind);
        KELDEVM_FLAT_DEST d{};
        d.container = d.renderContainer = seeded().container;
        d.audioKind = d.videoKind = d.clipKind = 1;
        memcpy(data.data() + KELDEVM_FLAT_DEST_AT, &d, sizeof d);
        CLS_CLIENT *admin = station("Administrator", adminPassword());   // the editor only browses resources
        EXPECT_NE(admin, nullptr);
        // EXPECT does not leave the function, hence the explicit return; the caller asserts that
        // the id is not 0.
        if (!admin) return 0;
        return putRow(admin, KELDREM_BASE_ID, CP_FOURCC("DEST"),
                      {{kName, 0, "Final cut"}, {CP_FOURCC("DATA"), 0, nullptr, data}});
    }
};

TEST_F(RealFlatten, TheFinalVersionIsAMovieFiledAndMadeTheProjectsFinal)
{
    const GUI_TEST_SEED &s = seeded();
    const std::string folder = sWorld.dir + "/media";
    const std::set<std::string> before = movies(folder);
    const uint32_t destination = editorDestination();
    ASSERT_NE(destination, 0u);
    CLS_CLIENT *me = conn(KELDACM_CONN_CONTENT);
    const uint32_t project = putRow(me, KELD_COM_BASE_ID, kProj, {{kName, 0, "Late news"}, {kTlin, s.timeline}});
    ASSERT_NE(project, 0u);
    const uint32_t root = putRow(me, KELD_COM_BASE_ID, CP_FOURCC("PBIN"),
                                 {{kName, 0, "Late news"}, {kProj, project},
                                  {CP_FOURCC("DATA"), 0, nullptr, binSettings(KELD_BIN_ROOT)}});
    ASSERT_NE(root, 0u);
    // Project and root bin refer to each other, so the project is written first without a bin and
    // updated here once the bin's id is known.
    putRow(me, KELD_COM_BASE_ID, kProj, {{CP_FOURCC("PBIN"), root}}, project);
    // The preference holds the id in big-endian order and is set before the editor window opens.
    reinterpret_cast<KELD_GUI_TLE_PREFS *>(
        KELDCLM_READ_PREFERENCE(KELDCLM_GET_CURRENT_INFO(), KELD_GUI_TLE_CLASS, KELD_GUI_TLE_PREFS_SIZE))
        ->destination = CORE_BE(destination);

    ASSERT_EQ(KELD_GUI_TLE_VIEW(project, nullptr), 1);
    t = _KELD_GUI_TLE_OF(newest(KELD_GUI_TLE_CLASS));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(pump([&] {
        const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(t->projectObject);
        return t->timeline == s.timeline && t->projectPane &&
               CP_ELEMENT_GETSTATE(t->projectPane, KELD_GUI_TLE_PP_MAKE_FINAL) == 1 && p && p->root &&
               p->info.id == project;
    }, 30)) << "the project and its timeline never showed";
    ASSERT_NE(_KELD_GUI_TLE_PROJECT_GET_BIN(t, KELD_GUI_TLE_BIN_CLIPS, "Clips"), 0u);
    uint32_t clips = 0;
    // The predicate also stores the bin's id, which is compared with the request here and with the
    // filed rows later.
    ASSERT_TRUE(pump([&] { return (clips = KELD_COM_PROJECT_BIN_FIND(t->projectObject, KELD_GUI_TLE_BIN_CLIPS)) != 0; }, 20));

    CP_WIND_HIT_ELEMENT(t->projectPane, KELD_GUI_TLE_PP_MAKE_FINAL);
    CPWIND *w = newest(KELD_GUI_TLE_MFV_CLASS);
    ASSERT_NE(w, nullptr) << "the project pane's button opens the final-version window";
    auto *r = static_cast<KELD_GUI_TLE_MFV_REQUEST *>(w->userData);
    EXPECT_EQ(r->clipsBin, clips);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, KELD_GUI_TLE_MFV_RADIO_PROJECT), 1) << "the project's name by default";
    CP_WIND_HIT_ELEMENT(w, KELD_GUI_TLE_MFV_MAKE);
    ASSERT_TRUE(pump([&] { return !sAlerts.empty(); }, 120)) << "no end of the flatten";
    // Any alert ends the wait above, so success is judged separately, by a clip id and a lamp at
    // 0.
    ASSERT_TRUE(r->clip != 0 && CP_ELEMENT_GETVAL(w, KELD_GUI_TLE_MFV_LAMP_FIRST + 3) == 0)
        << "the flatten never succeeded: " << TEST_FILED_MESSAGES() << suiteLog();
    EXPECT_EQ(sAlerts.size(), 1u);
    const uint32_t made = r->clip;

    // The movie on disk, read by ffprobe: the timeline's two seconds of video.
    std::set<std::string> after = movies(folder);
    std::vector<std::string> added;
    // Needs sorted ranges, which std::set provides.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u) << "one movie made in the destination's folder";
    const auto probe = MEDIA_PROBE(folder + "/" + added[0]);
    int video = 0;
    // Looks at streams 0 to 3; absent and non-video ones are skipped, so sound tracks do not
    // affect the count.
    for (int stream = 0; stream < 4; stream++) {
        const auto kind = probe.find(std::to_string(stream) + ".codec_type");
        if (kind == probe.end() || kind->second != "video") continue;
        video++;
        const auto frames = probe.find(std::to_string(stream) + ".nb_frames");
        ASSERT_NE(frames, probe.end());
        EXPECT_EQ(std::atoi(frames->second.c_str()), int(kSeededFrames));
    }
    EXPECT_EQ(video, 1) << added[0];

    // Filed into "Clips" and made the final version, as the server has them.
    EXPECT_TRUE(pump([&] { return t->finalClip == made; }, 30)) << "the project's final version";
    EXPECT_TRUE(pump([&] {
        // A new cursor is opened on every poll and disposed before returning; a null cursor counts
        // as not filed yet, and polling goes on.
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("INBI"), me, NTM_CURS_F_RAW);
        bool filed = false;
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t inBin = 0, thing = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("PBIN"), i, &inBin, 4);
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("ID  "), i, &thing, 4);
            filed = filed || (inBin == clips && thing == made);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return filed;
    }, 30)) << "the clip made is not in \"Clips\"";
    // The alert can come before the job is cleared, and the close box is refused while a flatten
    // runs, so this wait must precede the close. The request r belongs to the window and is not
    // read afterwards.
    EXPECT_TRUE(pump([&] { return r->job == 0 && CP_ELEMENT_GETSTATE(w, KELD_GUI_TLE_MFV_MAKE) == 1; }, 30))
        << "idle again once the flattener closed";
    CP_WIND_HIT_CLOSEBOX(w);
    EXPECT_FALSE(CP_WIND_EXISTS(w));
}

}  // namespace tlemfvflatten
