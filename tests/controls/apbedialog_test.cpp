// The appearance and behaviour editor and the preference-panel dialog,
// run modally with a scripted user: Defaults then Cancel changes nothing,
// OK applies and stores, Apply follows the file-dialog flag into tab 5,
// presets move the pickers' enabling, and the panel dialog's frame and
// list follow the number of panels.
#include "controls/apbedialog.h"

#include <algorithm>
#include <filesystem>

#include "controls/ppdialog.h"
#include "controls/rowview.h"
#include "controls/tabs.h"
#include "core/apbe.h"
#include "core/prefs.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui_world.h"

namespace {

// The editor's steps capture nothing, so what they see is left in these variables and checked once
// the modal call has returned.
std::string sPng;
int32_t sShot;
uint32_t sBoxPixel, sBackground;

// Turns a point in the window's own coordinates, vertical first, into the screen coordinates that
// PLAT_HL_PIXEL is read with.
CP_POINT global(CPWIND *w, int v, int h)
{
    const CP_POINT l{int16_t(v), int16_t(h)};
    CP_POINT g{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &l, &g);
    return g;
}

// Each test starts from default settings in `a` and `b`, changes what it needs and hands both to
// CP_APBE_EDIT, which runs the scripted steps before it returns.
struct EditorTest : GuiWorld {
    CP_APBE_APPE a{};
    CP_APBE_BEHA b{};
    std::string settings;
    void SetUp() override
    {
        GuiWorld::SetUp();
        settings = TEST_TEMP_DIR("apbedialog");
        CP_APBE_APPE_DEFAULT(&a);
        CP_APBE_BEHA_DEFAULT(&b);
    }
    // The cast holds only while the editor is the open dialog: the panel dialog keeps a PP_DIALOG
    // in the same userData. With no dialog up the result is null, and so is pane().
    static CP_APBE_EDIT_STATE *state(void)
    {
        return dialog() ? static_cast<CP_APBE_EDIT_STATE *>(dialog()->userData) : nullptr;
    }
    static CPWIND *pane(void) { return state() ? state()->currentPane : nullptr; }
    // Unlike pane(), this does not check for a missing dialog, so call it only from a step that
    // runs while the editor is open.
    static void select(uint32_t paneID) { CP_PANE_SELECT(state()->panes, int32_t(paneID), 1); }
    // Looks the pane up by its ID, because the tab control is asked by position. The -1 for an ID
    // that is not listed stays distinct from state 0, which the Apply test looks for.
    static int32_t tabState(uint32_t paneID)
    {
        CPPANE *p = state()->panes;
        for (uint16_t k = 0; k < p->count; k++)
            if (p->panes[k].paneID == paneID)
                return N_TB_GET_TAB_STATE(static_cast<N_TB *>(p->tabs), p->panes[k].position);
        return -1;
    }
};

TEST_F(EditorTest, DefaultsThenCancelChangesNothing)
{
    // Values set away from the defaults, so that a Defaults click which leaked into the caller's
    // structures would show in the byte comparison below.
    a.look = 3;
    a.fontSize[0] = 11;
    b.windowFlags = 0x1FF;
    b.logFlags = 0;   // the error window off; the default has it on
    const CP_APBE_APPE a0 = a;
    const CP_APBE_BEHA b0 = b;
    static uint32_t shownBefore, shownAfter;
    play({[] {},
          [] {
              shownBefore = CP_ELEMENT_GETVAL(pane(), 4);   // the error-window box
              // Element numbers belong to a window: 5 and 2 are buttons of the dialog, while 4 is
              // looked up in the pane inside it. With logFlags 0 the box reads 0, then 1 after
              // Defaults, and Cancel leaves logFlags at 0.
              CP_WIND_HIT_ELEMENT(dialog(), 5);              // Defaults on the application pane
              shownAfter = CP_ELEMENT_GETVAL(pane(), 4);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_FALSE(CP_APBE_EDIT(&a, &b));
    EXPECT_EQ(memcmp(&a, &a0, sizeof a), 0);
    EXPECT_EQ(memcmp(&b, &b0, sizeof b), 0);
    EXPECT_EQ(shownBefore, 0u);
    EXPECT_EQ(shownAfter, 1u) << "Defaults reach the controls only";
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(EditorTest, OkStoresTheShownPaneAndApplies)
{
    // The flag has to be on to begin with, or finding it cleared after OK would prove nothing.
    ASSERT_TRUE(b.logFlags & 4);
    play({[] {},
          [] {
              EXPECT_EQ(CP_ELEMENT_GETVAL(pane(), 4), 1);
              CP_ELEMENT_SETVAL(pane(), 4, 0);    // error window off
              // The pop-up counts its items from 1 and the stored format from 0, so item 3 comes
              // back as smpteFormat 2.
              CP_ELEMENT_SETVAL(pane(), 7, 3);    // SMPTE format 2 (restart)
              // The changed SMPTE format makes OK raise the restart alert. In the next step
              // dialog() is that alert, and its button 1 has to be hit as well before the editor
              // can finish.
              CP_WIND_HIT_ELEMENT(dialog(), 1);
          },
          [] { CP_WIND_HIT_ELEMENT(dialog(), 1); }});   // the restart alert
    EXPECT_TRUE(CP_APBE_EDIT(&a, &b));
    EXPECT_FALSE(b.logFlags & 4);
    EXPECT_EQ(b.smpteFormat, 2);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(EditorTest, ApplyFollowsTheFileDialogFlagIntoTabFive)
{
    static int32_t before, after;
    play({[] {},
          [] {
              before = tabState(CP_APBE_PANE_FILES);
              CP_ELEMENT_SETVAL(pane(), 2, 0);    // own file dialogs off
              CP_WIND_HIT_ELEMENT(dialog(), 3);
              // Read in the same step as the hit, so Apply must have updated the tab by the time
              // the hit returns, with the dialog still open.
              after = tabState(CP_APBE_PANE_FILES);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    // The result tells how the dialog was closed: Cancel gives false even though Apply was used
    // before it.
    EXPECT_FALSE(CP_APBE_EDIT(&a, &b));
    EXPECT_NE(before, 0);
    EXPECT_EQ(after, 0);
}

TEST_F(EditorTest, PresetSevenSwapsTheFacePickers)
{
    static int32_t face, alternate;
    play({[] {},
          [] { select(CP_APBE_PANE_COLOURS); },
          [] {
              CPWIND *p = pane();
              // Sends the pane the message for a chosen preset directly, without opening a menu;
              // the hook therefore has to be given its userData by hand.
              p->hook(p, CP_WM_CTXCHOSEN, 7, 1, nullptr, 0, p->userData);
              face = CP_ELEMENT_GETSTATE(p, 35);
              alternate = CP_ELEMENT_GETSTATE(p, 26);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_FALSE(CP_APBE_EDIT(&a, &b));
    EXPECT_EQ(face, 0);
    EXPECT_EQ(alternate, 1);
}

TEST_F(EditorTest, EveryPaneOpensWithItsControls)
{
    static std::vector<uint16_t> types;
    play({[] {},
          [] {
              types.clear();
              // The application pane comes last on purpose: the element checks after the loop and
              // the screenshot step both use pane() and expect that one.
              for (uint32_t id : {CP_APBE_PANE_BEHAVIOUR, CP_APBE_PANE_FONTS, CP_APBE_PANE_COLOURS,
                                  CP_APBE_PANE_VERSION, CP_APBE_PANE_APPLICATION}) {
                  select(id);
                  CPWIND *p = CP_PANE_GET_SELECTED_WIND(state()->panes);   // the version pane is not "current"
                  // A pane with no window or no elements is recorded as 0, so it shows up as a
                  // wrong entry in the final comparison.
                  types.push_back(p ? p->elements ? CP_ELEMENT_FIND_BY_INDEX(p->elements, 1)->type : 0 : 0);
              }
              types.push_back(element(pane(), 8)->type);    // idle-rate slider
              types.push_back(element(pane(), 7)->type);    // SMPTE pop-up
              types.push_back(element(pane(), 10)->type);   // group
              types.push_back(element(pane(), 14)->type);   // threshold field
          },
          [] {},
          [] {
              // The application pane under its tabs: a check box drawn in
              // the face colour's pane, the tab strip above it.
              sPng = TEST_TEMP_DIR("apbedialog") + "/editor.png";
              sShot = PLAT_HL_SAVE_PNG(sPng.c_str());
              CPWIND *d = dialog();
              const CP_POINT bg = global(d, 2, 2);
              sBackground = PLAT_HL_PIXEL(bg.v, bg.h) & 0xFFFFFF;
              CPELEMENT *box = element(pane(), 1);
              // Starting from the background colour lets both loops stop at the first pixel that
              // differs. If none does, the two stay equal and the check after the run fails. Only
              // the first 12 columns are searched, so a title farther right cannot pass for the
              // box.
              sBoxPixel = sBackground;
              for (int v = box->rect.top; v < box->rect.bottom && sBoxPixel == sBackground; v++)
                  for (int h = box->rect.left; h < box->rect.left + 12 && sBoxPixel == sBackground; h++) {
                      const CP_POINT at = global(d, v, h);
                      sBoxPixel = PLAT_HL_PIXEL(at.v, at.h) & 0xFFFFFF;
                  }
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_FALSE(CP_APBE_EDIT(&a, &b));
    EXPECT_EQ(sShot, 1);
    EXPECT_NE(sBackground, 0u) << "the dialog is drawn";
    EXPECT_NE(sBoxPixel, sBackground) << "the check box is drawn";
    // Nine entries: the first element of each of the five panes in the order selected, then
    // elements 8, 7, 10 and 14 of the application pane.
    EXPECT_EQ(types, (std::vector<uint16_t>{CP_ELEMENT_T_CHECK, CP_ELEMENT_T_TEXT, CP_ELEMENT_T_PLAIN,
                                            CP_ELEMENT_T_TEXT, CP_ELEMENT_T_CHECK, CP_ELEMENT_T_SLIDER,
                                            CP_ELEMENT_T_POPUP, CP_ELEMENT_T_GROUP, CP_ELEMENT_T_TEXT}));
}

struct PanelsTest : EditorTest {};

// Records each message in the vector given as the panel's user pointer, which must therefore
// outlive the dialog; a null pointer records nothing. Returning 0 leaves every message unanswered.
uint32_t panelHook(CPWIND *, int16_t msg, int16_t, int16_t, CPELEMENT *, uintptr_t, void *user)
{
    if (user) static_cast<std::vector<int16_t> *>(user)->push_back(msg);
    return 0;
}

TEST_F(PanelsTest, OnePanelHasNoListAndItsNameOnTheFrame)
{
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Settings"));
    static std::vector<int16_t> seen;
    // Static so that the steps can reach it, and therefore emptied here in case the test runs more
    // than once in a process.
    seen.clear();
    PP_ADD_PANEL(d, TEST_PSTR("Ingest"), 2029, 0, panelHook, &seen, CP_FOURCC("test"));
    static std::string frame, okTitle;
    static int32_t listShown;
    play({[] {},
          [] {
              frame = pstr(element(dialog(), PP_E_FRAME)->title);
              okTitle = pstr(element(dialog(), PP_E_OK)->title);
              listShown = CP_ELEMENT_GETVIS(dialog(), PP_E_LIST);
              CP_WIND_HIT_ELEMENT(dialog(), PP_E_OK);
          }});
    EXPECT_TRUE(PP_HANDLE_PANEL(d));
    EXPECT_EQ(frame, "Ingest:");
    EXPECT_EQ(okTitle, "OK");
    EXPECT_EQ(listShown, 0);
    const auto init = std::find(seen.begin(), seen.end(), CP_WM_INIT);
    ASSERT_NE(init, seen.end());
    // The search starts at the init message, so a shown message that came only before it would not
    // count.
    EXPECT_NE(std::find(init, seen.end(), CP_WM_SHOWN), seen.end()) << "18, then 8";
    EXPECT_NE(std::find(seen.begin(), seen.end(), CP_WM_PANEDONE), seen.end()) << "OK confirms the panel";
    PP_KILL(d);
}

TEST_F(PanelsTest, TwoPanelsSwitchThroughTheList)
{
    PP_DIALOG *d = PP_INIT(0, 0, TEST_PSTR("Settings"));
    static std::vector<int16_t> first, second;
    first.clear();
    second.clear();
    PP_ADD_PANEL(d, TEST_PSTR("One"), 2029, 0, panelHook, &first, CP_FOURCC("one "));
    PP_ADD_PANEL(d, TEST_PSTR("Two"), 2030, 0, panelHook, &second, CP_FOURCC("two "));
    static std::string frame;
    play({[] {},
          [] {
              frame = pstr(element(dialog(), PP_E_FRAME)->title);
              auto *dd = static_cast<PP_DIALOG *>(dialog()->userData);
              // Rows count from 0, so this picks "Two". The frame title was read before the switch
              // and is the dialog's own, not a panel's name as with a single panel.
              N_RV_SELECT_ITEM(dd->list, 1);
          },
          [] { CP_WIND_HIT_ELEMENT(dialog(), PP_E_CANCEL); }});
    EXPECT_FALSE(PP_HANDLE_PANEL(d));
    EXPECT_EQ(frame, "Settings");
    // The first panel is left with confirmation: 9, 38, 19.
    const std::vector<int16_t> left = {CP_WM_WILLHIDE, CP_WM_PANEDONE, CP_WM_KILLED};
    // std::search wants the three messages next to each other and in this order. Switching panels
    // has thus already confirmed the first one, and the later Cancel reaches the second as
    // CP_WM_PANEGONE.
    EXPECT_NE(std::search(first.begin(), first.end(), left.begin(), left.end()), first.end());
    EXPECT_NE(std::find(second.begin(), second.end(), CP_WM_PANEGONE), second.end()) << "Cancel: 39";
    PP_KILL(d);
}

// A null panel dialog opens the appearance editor instead, recognised by its window title, and its
// Cancel comes back as false.
TEST_F(PanelsTest, NoPanelsRunsTheEditor)
{
    static std::string title;
    play({[] {},
          [] {
              // Room for the longest Pascal string: a length byte and 255 characters.
              uint8_t t[256] = {};
              CP_WIND_GET_PROPERTY(dialog(), CP_WIND_P_TITLE, t);
              title = pstr(t);
              CP_WIND_HIT_ELEMENT(dialog(), 2);
          }});
    EXPECT_FALSE(PP_HANDLE_PANEL(nullptr));
    EXPECT_EQ(title, "Appearance & Behavior");
}

}  // namespace
