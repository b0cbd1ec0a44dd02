// The render manager's pane on the headless application: its three lists
// with the machines' and jobs' rows, the reload button, and a job's row
// removed ending the job as failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appl.h"
#include "comm/address.h"
#include "controls/treeview.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "render/prmapi.h"
#include "render/prmeng.h"
#include "render/prmgen.h"
#include "render/prmrfu.h"
#include "render/render.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/app/applmon.h"
#include "ui/render/prmpane.h"
#include "ui/render/uirender.h"

namespace {

// Filled by ended in call order. It is a global that outlives the fixture, so SetUp empties it
// before each test.
std::vector<std::pair<uint32_t, int32_t>> gEnds;
// Drops the job pointer and the context word. The tests then compare plain id and result pairs,
// and a second or missing call shows up as a different vector.
void ended(uint32_t id, KELD_RFU_JOB *, int32_t result, uintptr_t) { gEnds.emplace_back(id, result); }

struct PrmPane : ::testing::Test {
    std::string dir;
    CP_FSSPEC folder{};

    // The order matters: the GUI comes first, the folder must be resolved before KELDPRM_INIT
    // takes it, and the application flags are set before the engine starts. A failed ASSERT here
    // makes googletest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        dir = TEST_TEMP_DIR("prmpane");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        // Emptied ahead of the register calls, since clearing it after them would throw away
        // anything they put there.
        gKELDPRM_UI = {};
        gEnds.clear();
        KELDPRM_REGISTER();
        KELD_UI_RENDER_REGISTER();
        gKELD_APPL_FLAGS = KELD_MOD_PROXY | KELD_MOD_ACCESS;
        KELDPRM_INIT(&folder);
        ASSERT_NE(gKELDPRM_ENG, nullptr);
    }
    void TearDown() override
    {
        KELDPRM_KILL();
        KELD_APPL_MONITOR_KILL();
        gKELDPRM_UI = {};
        gKELD_APPL_RENDER = {};
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // Gives null when there is no monitor pane, so callers assert on the result. The window
    // returned is that of the selected pane, which the button hook is later called with.
    static CPWIND *show()
    {
        if (!gKELD_APPL_MONITOR_PANE) return nullptr;
        CP_PANE_SELECT(gKELD_APPL_MONITOR_PANE, int32_t(KELDPRM_PANE_ID), 1);
        CP_WIND_SHOW(gKELD_APPL_MONITOR);
        return CP_PANE_GET_SELECTED_WIND(gKELD_APPL_MONITOR_PANE);
    }
    // Walks the root items only; child rows need a walk of their own. The text is looked up by the
    // item's userWord. A missing tree gives an empty vector, so a size check fails instead of a
    // null being followed.
    static std::vector<std::string> rows(uint16_t element)
    {
        std::vector<std::string> out;
        N_TV *t = _KELDPRM_MONITOR_TREE(element);
        if (t)
            for (N_TV_ITEM *i = N_TV_GET_FIRST_ROOT_ITEM(t); i; i = i->next)
                out.push_back(_KELDPRM_MONITOR_ITEM_TEXT(t, i->userWord));
        return out;
    }
    // An ASSERT in this helper returns from the helper alone, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    static void machineRow(const char *name)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_RFUS, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
        uint8_t n[64];
        STR_C2P(name, n);
        // The name is stored as a Pascal string, and the size counts its length byte: "Render 1"
        // is 8 characters, so 9 bytes are written.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_NAME, 0, n, n[0] + 1u, NTM_CURS_SET_QUIET);
        CLS_ADR adr;
        CLS_ADR_INIT(&adr);   // no address: the link cannot open
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDPRM_F_DATA, 0, &adr, sizeof adr, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
};

TEST_F(PrmPane, TheListsShowMachinesAndJobsAndARemovedJobFails)
{
    CPWIND *w = show();
    ASSERT_NE(w, nullptr);
    for (uint16_t e : {KELDPRM_PANE_MACHINES, KELDPRM_PANE_GENERATIONS, KELDPRM_PANE_JOBS})
        EXPECT_NE(_KELDPRM_MONITOR_TREE(e), nullptr) << e;
    ASSERT_NO_FATAL_FAILURE(machineRow("Render 1"));
    KELDPRM_IDLE();   // the machines are loaded on the flag set at start
    ASSERT_EQ(rows(KELDPRM_PANE_MACHINES).size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // "Render 1 - " is left open.
    EXPECT_EQ(rows(KELDPRM_PANE_MACHINES)[0].rfind("Render 1 - ", 0), 0u) << rows(KELDPRM_PANE_MACHINES)[0];
    KELD_RFU_JOB job{};
    job.type = KELD_RFU_T_FLATTEN;
    // The length byte is a literal of its own because a hex escape takes every hex digit after it:
    // written together, the E of "Export" would be read as part of the number. "Export A" has 8
    // characters.
    const uint8_t name[] = "\x08" "Export A";
    const uint32_t first = _KELDPRM_ADD_RENDER_JOB(name, 3, 60, &job, nullptr, ended, 0);
    // Without a name the row reads "Render Job". The 1 and the 0 appear as "[1]" and the closing
    // "0", as 3 and 60 do for the first job.
    const uint32_t second = _KELDPRM_ADD_RENDER_JOB(nullptr, 1, 0, &job, nullptr, ended, 0);
    KELDPRM_IDLE();
    EXPECT_EQ(rows(KELDPRM_PANE_JOBS),
              (std::vector<std::string>{"[3] Export A @  - Waiting - 60", "[1] Render Job @  - Waiting - 0"}));
    // Removing the first job's row ends it as failed.
    N_TV *jobs = _KELDPRM_MONITOR_TREE(KELDPRM_PANE_JOBS);
    N_TV_ITEM *item = N_TV_GET_FIRST_ROOT_ITEM(jobs);
    ASSERT_NE(item, nullptr);
    jobs->proc(jobs, N_TV_C_REMOVE, item, item->userWord, 0, 0, 0, 0);
    // Comparing the whole vector also proves that the second job was not ended and that the first
    // was reported once.
    EXPECT_EQ(gEnds, (std::vector<std::pair<uint32_t, int32_t>>{{first, int32_t(KELDPRM_RESULT_FAILED)}}));
    KELDPRM_IDLE();
    EXPECT_EQ(rows(KELDPRM_PANE_JOBS), (std::vector<std::string>{"[1] Render Job @  - Waiting - 0"}));
    EXPECT_NE(_KELDPRM_FIND_RENDER_JOB(second), nullptr);
    // The reload button sets the engine's flag.
    gKELDPRM_ENG->reloadMachines = 0;
    // The flag was set to 0 just before, so the 1 can come only from this call. No idle pass runs
    // between, as that is where the flag is acted on.
    _KELDPRM_MONITOR_HOOK(w, CP_WM_HIT, 0, KELDPRM_PANE_RELOAD, nullptr, 0, nullptr);
    EXPECT_EQ(gKELDPRM_ENG->reloadMachines, 1);
}

// A generation's row and its chunks' rows under it.
TEST_F(PrmPane, AGenerationsRowHoldsItsChunksRows)
{
    ASSERT_NE(show(), nullptr);
    // The generation also stands in the engine's own list, as the size of 1 checked below shows,
    // so the test does not free it.
    KELD_PRM_GENPROXY *g = _KELDPRM_GENPROXY_NEW(7, 5, 0, nullptr, 0);
    ASSERT_NE(g, nullptr);
    STR_C2P("News", g->clipName);
    // Video goes in first, so component 0 is the video track and component 1 the audio track. The
    // chunk table refers to them by these indexes.
    for (const bool video : {true, false}) {
        KELDPRM_COMPONENT c{};
        c.video = video;
        c.audio = !video;
        g->components.push_back(c);
    }
    const struct {
        uint32_t component;
        const char *file;
        uint8_t external, done, failed, inProgress;
    } chunks[] = {{0, "news.1.mov", 0, 1, 0, 0}, {1, "news.2.mov", 1, 0, 0, 1}, {1, "news.3.mov", 0, 1, 1, 0}};
    for (const auto &k : chunks) {
        KELDPRM_CHUNK c{};
        c.number = uint32_t(g->chunks.size() + 1);
        c.component = k.component;
        STR_C2P(k.file, c.file.name);
        c.external = k.external;
        c.done = k.done;
        c.failed = k.failed;
        c.inProgress = k.inProgress;
        g->chunks.push_back(c);
    }
    // The chunks were pushed straight into the structure, so the list is marked for redrawing by
    // hand. The OR keeps other lists' pending bits.
    gKELDPRM_ENG->redrawLists |= KELDPRM_LIST_GENERATIONS;
    KELDPRM_IDLE();
    N_TV *t = _KELDPRM_MONITOR_TREE(KELDPRM_PANE_GENERATIONS);
    ASSERT_NE(t, nullptr);
    N_TV_ITEM *row = N_TV_GET_FIRST_ROOT_ITEM(t);
    ASSERT_NE(row, nullptr);
    // The tracks counted are the components, 2 here, not the 3 chunks.
    EXPECT_EQ(_KELDPRM_MONITOR_GENERATION_ROW_TEXT(row), "Proxy: News 2 tracks");
    std::vector<std::string> texts;
    for (N_TV_ITEM *c = row->child; c; c = c->next) texts.push_back(_KELDPRM_MONITOR_GENERATION_ROW_TEXT(c));
    // The third chunk has both done and failed set and reads "Failed", so failure wins over done.
    EXPECT_EQ(texts, (std::vector<std::string>{"Chunk: news.1.mov [V] Done", "External Transcoder: news.2.mov [A] In Progress",
                                               "Chunk: news.3.mov [A] Failed"}));
    // A chunk's row stays when removed; the generation's cancels it.
    t->proc(t, N_TV_C_REMOVE, row->child, row->child->userWord, 0, 0, 0, 0);
    EXPECT_EQ(KELDPRM_GENERATIONS().size(), 1u);
    // This ends the generation, so neither g nor its rows may be used afterwards.
    t->proc(t, N_TV_C_REMOVE, row, row->userWord, 0, 0, 0, 0);
    EXPECT_TRUE(KELDPRM_GENERATIONS().empty());
}

}  // namespace
