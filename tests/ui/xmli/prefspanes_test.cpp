// Every panel of a server's Preferences with the newsroom glue and the XML
// interface, on the headless screen as a person meets it: each panel's
// items lie inside the panel frame and apart, each check box
// ticks on one click of the mouse and back on a second, and the XML
// interface's and the media objects' boxes reach their records on OK.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/acmrec.h"
#include "ui/app/applprefs.h"
#include "controls/gui_world.h"
#include "controls/ppdialog.h"
#include "controls/rowview.h"
#include "core/files.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "mos/mos.h"
#include "mos/mosdrv.h"
#include "mos/mosglue.h"
#include "ui/mos/mos_panels.h"
#include "ui/mos/uimos.h"
#include "ui/xmli/uixmli.h"
#include "xmli/xmli.h"
#include "xmli/xmlitr.h"

namespace {

KELDACM_CLIENT_INFO gAdmin;

struct PrefsPanes : GuiWorld {
    void SetUpAbove() override
    {
        GuiWorld::SetUpAbove();
        const char *old = getenv("XDG_CONFIG_HOME");
        hadHome = old != nullptr;
        if (hadHome) savedHome = old;
        home = TEST_TEMP_DIR("prefspanes");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        gSHELL_OPTIONS.settingsDir = home.c_str();
        STDSetAppParams();
        gAdmin = {};
        gAdmin.userId = 1;   // the Administrator gets the XML interface's panel
        KELD_XMLI_REGISTER();
        KELD_UI_XMLI_REGISTER();
        gKELD_APPL_CLM.getCurrentInfo = []() -> KELDACM_CLIENT_INFO * { return &gAdmin; };
        KELD_XMLI_PREFS_LOAD();
        KELD_MOS_REGISTER();
        KELD_UI_MOS_REGISTER();
        mosPanelsQuietConnections();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI | KELD_MOD_MOS;
        CP_FSSPEC modules{};
        ASSERT_EQ(FT_PATH_TO_SPEC(home.c_str(), &modules, 1), 0);
        KELD_MOS_INIT(&modules);
        ASSERT_NE(gKELD_MOS, nullptr);
    }
    void TearDownAbove() override
    {
        KELD_MOS_KILL();
        gMOS_CLS = &gcMOS_CLS_MODULE;   // the registration's again
        gKELD_APPL_FLAGS = 0;
        gKELD_APPL_CLM = {};
        gSHELL_OPTIONS = {};
        if (hadHome) setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        TEST_FILED_MESSAGES();
        GuiWorld::TearDownAbove();
    }
    static void selectPanel(CPWIND *d, int16_t row)
    {
        auto *pd = static_cast<PP_DIALOG *>(d->userData);
        N_RV_SELECT_ITEM(pd->list, uint32_t(row));
        _PP_HANDLE_PANEL_HOOK(d, CP_WM_RVSELECT, 0, PP_E_LIST, nullptr, 0, pd);
    }
    static std::string panelName(CPWIND *d)
    {
        const auto *pd = static_cast<const PP_DIALOG *>(d->userData);
        const uint8_t *n = pd->panels[pd->current].name;
        return std::string(reinterpret_cast<const char *>(n + 1), n[0]);
    }
    // The check boxes a person can click in the shown panel: the dialog's
    // own below 1000 and those of pane windows on its view.
    struct Box {
        CPWIND *w;
        uint16_t index;
    };
    static std::vector<Box> boxes(CPWIND *d)
    {
        std::vector<Box> out;
        for (CPWIND *w = gWINDLIST; w; w = w->next) {
            if (w->view != d->view) continue;
            for (CPELEMENT *e = w->elements; e; e = e->next)
                if (e->type == CP_ELEMENT_T_CHECK && (w != d || e->index < PP_E_OK) && CP_ELEMENT_GETVIS(w, e->index) &&
                    CP_ELEMENT_GETSTATE(w, e->index))
                    out.push_back({w, e->index});
        }
        return out;
    }
    // What the shown panel has out of place: an item outside the panel
    // frame (below its title), or two items of one window over each other
    // where neither holds the other (a group box or a pane's host holds
    // its items).
    static void misplaced(CPWIND *d, std::vector<std::string> &out)
    {
        const CP_RECT f = CP_ELEMENT_FIND_BY_INDEX(d->elements, PP_E_FRAME)->rect;
        const auto inside = [](const CP_RECT &a, const CP_RECT &b) {
            return a.top >= b.top && a.left >= b.left && a.bottom <= b.bottom && a.right <= b.right;
        };
        const auto meet = [](const CP_RECT &a, const CP_RECT &b) {
            return a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
        };
        for (CPWIND *w = gWINDLIST; w; w = w->next) {
            if (w->view != d->view) continue;
            std::vector<CPELEMENT *> shown;
            for (CPELEMENT *e = w->elements; e; e = e->next)
                if ((w != d || e->index < PP_E_OK) && CP_ELEMENT_GETVIS(w, e->index) && e->hitRect.top != e->hitRect.bottom)
                    shown.push_back(e);
            const std::string where = panelName(d) + (w == d ? " item " : " pane item ");
            for (CPELEMENT *e : shown) {
                const CP_RECT r = e->hitRect;
                if (r.top < f.top + 8 || r.left < f.left || r.bottom > f.bottom || r.right > f.right)
                    out.push_back(where + std::to_string(e->index) + " outside the frame");
            }
            for (size_t i = 0; i < shown.size(); i++)
                for (size_t j = i + 1; j < shown.size(); j++) {
                    const CP_RECT a = shown[i]->hitRect, b = shown[j]->hitRect;
                    if (meet(a, b) && !inside(a, b) && !inside(b, a))
                        out.push_back(where + std::to_string(shown[i]->index) + " over " + std::to_string(shown[j]->index));
                }
        }
    }
    static void click(const Box &b)
    {
        CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(b.w->elements, b.index);
        const CP_POINT local{int16_t((e->rect.top + e->rect.bottom) / 2), int16_t(e->rect.left + 8)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(b.w->view, &local, &g);
        PLAT_HL_CLICK(g.v, g.h, 0, 0);
    }
    std::string home, savedHome;
    bool hadHome = false;
};

// Each panel in turn: its items in the frame and apart; each box clicked
// once (it must flip) and again (it must come back). A step per idle pass of the dialog's loop; a click's
// events reach the dialog on the pass after it.
TEST_F(PrefsPanes, EveryPanelLiesInItsFrameAndEveryCheckBoxTicksOnOneClick)
{
    static std::vector<std::string> faults;
    static int panels, clicked;
    static int16_t panel;
    static size_t box;
    static Box at;
    static int phase;
    static int32_t before;
    faults.clear();
    panels = clicked = 0;
    panel = 0;
    box = 0;
    phase = 0;
    before = 0;
    static void (*step)(void);
    step = [] {
        CPWIND *d = dialog();
        if (!d) return;
        auto *pd = static_cast<PP_DIALOG *>(d->userData);
        if (phase == 0) {   // show the next panel
            if (panel >= pd->panelCount) {
                CP_WIND_HIT_ELEMENT(d, PP_E_CANCEL);
                return;
            }
            selectPanel(d, panel);
            panels++;
            box = 0;
            phase = 1;
        } else {
            const std::vector<Box> all = boxes(d);
            if (phase == 1 && box == 0) misplaced(d, faults);
            if (box >= all.size()) {
                panel++;
                phase = 0;
            } else if (phase == 1) {   // the first click
                at = all[box];   // a box may make others live: the list may change meanwhile
                before = CP_ELEMENT_GETVAL(at.w, at.index);
                click(at);
                clicked++;
                phase = 2;
            } else if (phase == 2 || phase == 4) {   // the click's events reach the dialog
                phase++;
            } else if (phase == 3) {   // flipped; the second click
                if (CP_ELEMENT_GETVAL(at.w, at.index) == before)
                    faults.push_back(panelName(d) + " box " + std::to_string(at.index) + " did not tick");
                click(at);
                phase = 4;
            } else {   // back
                if (CP_ELEMENT_GETVAL(at.w, at.index) != before)
                    faults.push_back(panelName(d) + " box " + std::to_string(at.index) + " did not come back");
                box++;
                phase = 1;
            }
        }
    };
    // A step per pass, more than the panels and their boxes need.
    std::vector<std::function<void()>> steps(4000, [] { step(); });
    steps[0] = [] {};
    play(steps);
    KELD_APPL_PREFS_DIALOG(nullptr);
    run(10);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_GE(panels, 6) << "the client, the media objects, the newsroom and the XML interface at least";
    EXPECT_GE(clicked, 10);
}

// One click on a box and OK: the record's value is the other one.
TEST_F(PrefsPanes, ABoxClickedReachesItsRecordOnOk)
{
    struct Case {
        const char *panel;
        uint16_t box;
        std::function<int()> value;
    };
    static const std::vector<Case> cases = {
        {"XML Interface", KELD_XMLI_EL_AE, [] { return int(gKELD_XMLI_PREFS.appleEvents); }},
        {"XML Interface", KELD_XMLI_EL_TCP, [] { return int(gKELD_XMLI_PREFS.rawTcp); }},
        {"XML Interface", KELD_XMLI_EL_HTTP, [] { return int(gKELD_XMLI_PREFS.http); }},
        {"MOS Media Object", 2, [] { return int((gKELD_MOS->settings.mediaObjects & KELD_MOS_OBJECT_V1X) != 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " box " + std::to_string(c.box));
        const int was = c.value();
        static const Case *sCase;
        static bool found;
        sCase = &c;
        found = false;
        play({[] {},
              [] {
                  CPWIND *d = dialog();
                  auto *pd = static_cast<PP_DIALOG *>(d->userData);
                  for (int16_t i = 0; i < pd->panelCount; i++) {
                      selectPanel(d, i);
                      if (panelName(d) == sCase->panel) break;
                  }
                  for (const Box &b : boxes(d))
                      if (b.w == d && b.index == sCase->box) {
                          click(b);
                          found = true;
                      }
              },
              [] {},
              [] { CP_WIND_HIT_ELEMENT(dialog(), PP_E_OK); }});
        KELD_APPL_PREFS_DIALOG(nullptr);
        run(10);
        EXPECT_TRUE(found) << "no such box";
        EXPECT_EQ(c.value(), !was);
    }
}

}  // namespace
