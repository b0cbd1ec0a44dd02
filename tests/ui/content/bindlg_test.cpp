// The bin edit dialog on the headless application, answered by a script
// on its idle passes; the check boxes and flags both ways; icons and the
// dynamic pane's day fields; the GUI calls declining while unfilled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/comgui.h"
#include "content/comhooks.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/bindlg.h"
#include "ui/content/binpanes.h"

namespace bindlg_test {

// Box on = flag set for 9, 14, 15; box on = flag clear for the others.
TEST(BinEditBoxes, FlagsBothWays)
{
    struct Case {
        uint16_t item;
        uint32_t flag;
        bool onWhenSet;
    } cases[] = {{9, 0x1, true},   {14, 0x80, true},  {15, 0x100, true}, {10, 0x8, false}, {11, 0x4, false},
                 {12, 0x2, false}, {13, 0x10, false}, {17, 0x20, false}, {19, 0x400, false}};
    ASSERT_EQ(gKELD_COM_BIN_BOX_COUNT, std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        int32_t values[16] = {};
        uint32_t at = 0;
        for (uint32_t i = 0; i < gKELD_COM_BIN_BOX_COUNT; i++) {
            const KELD_COM_BIN_BOX &b = gKELD_COM_BIN_BOXES[i];
            values[i] = KELD_COM_BIN_BOX_VALUE(b, c.flag);   // only this flag set
            if (b.item == c.item) at = i;
        }
        EXPECT_EQ(values[at], c.onWhenSet ? 1 : 0);
        EXPECT_EQ(KELD_COM_BIN_FLAGS_FROM_BOXES(values), c.flag) << "the boxes give the flags back";
    }
}

TEST(BinEditBoxes, IconsTypesAndDynamicDays)
{
    EXPECT_EQ(KELD_COM_BIN_ICON_STEP(0, -1), 17);
    EXPECT_EQ(KELD_COM_BIN_ICON_STEP(17, 1), 0);
    EXPECT_EQ(KELD_COM_BIN_ICON_STEP(4, 1), 5);
    EXPECT_EQ(KELD_COM_BIN_ICON_STEP(900, 1), 1) << "an index out of range starts from 0";
    EXPECT_EQ(KELD_COM_BIN_TYPE_ITEM(KELD_BIN_QUERY_FORM), 3);
    EXPECT_EQ(KELD_COM_BIN_TYPE_ITEM(KELD_BIN_ROOT), 1);
    EXPECT_EQ(KELD_COM_BIN_TYPE_OF_ITEM(1, false), KELD_BIN_ROOT);
    EXPECT_EQ(KELD_COM_BIN_TYPE_OF_ITEM(1, true), KELD_BIN_STANDARD);
    EXPECT_EQ(KELD_COM_BIN_DYNAMIC_TO(5, 3), 6);
    EXPECT_EQ(KELD_COM_BIN_DYNAMIC_TO(5, 5), 6);
    EXPECT_EQ(KELD_COM_BIN_DYNAMIC_TO(5, 9), 9);
    EXPECT_EQ(KELD_COM_BIN_DYNAMIC_TO(5, 0), 0);
}

struct BinEditDialog : ::testing::Test {
    static inline std::vector<std::function<void(CPWIND *)>> sSteps;
    static inline size_t sStep;
    uint32_t hook = 0;

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        gKELDCOM_GUI_HANDLERS = {};   // whatever windows an earlier test registered
        sSteps.clear();
        sStep = 0;
        hook = CP_CORE_HOOK_REGISTER(step, 0, 1 | 2 | 0x10, nullptr);
        ASSERT_NE(hook, 0u);
    }
    void TearDown() override
    {
        gKELDCOM_GUI_HANDLERS = {};
        CP_CORE_HOOK_UNREGISTER(hook);
        sSteps.clear();
        TEST_APP_GUI_DOWN();
    }
    // One step on each idle pass while a dialog is up (the bin dialog or an alert over it).
    static void step(uint32_t)
    {
        CPWIND *d = CP_WIND_GET_TOP_DIALOG();
        if (!d || sStep >= sSteps.size()) return;
        if (!binDialog(d) && d->hook != _CP_STDDLG_ALERT_HOOK) return;
        sSteps[sStep++](d);
    }
    // The dialog's own hook, or the pane host's in front of it.
    static bool binDialog(CPWIND *d)
    {
        return d->hook == _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK || d->savedHook == _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK;
    }
    static void type(CPWIND *d, const char *name)
    {
        N_TN_SETTEXT(N_TN_OF(_CP_ELEMENT_GET(d, KELD_COM_BIN_EDIT_NAME)), TEST_PSTR(name));
    }
    static void chooseType(CPWIND *d, int32_t item)
    {
        N_PU_SETVAL(static_cast<N_PU *>(_CP_ELEMENT_GET(d, KELD_COM_BIN_EDIT_TYPE)->hookData), item);
        d->hook(d, CP_WM_VALUE, 1, KELD_COM_BIN_EDIT_TYPE, nullptr, 0, d->userData);
    }
    static KELD_COM_BIN_RECORD bin(uint32_t id, uint32_t type, uint32_t flags)
    {
        KELD_COM_BIN_RECORD b{};
        b.info.id = id;
        b.info.type = b.settings.type = type;
        b.info.flags = flags;
        STR_C2P("News", b.info.name);
        return b;
    }
    static std::string title(CPWIND *d)
    {
        uint8_t t[256] = {};
        CP_VIEW_GET_PROPERTY(d->view, CP_VIEW_P_TITLE, t);
        return STR_TEXT(t);
    }
};

// The root bin: the type pop-up is disabled and OK keeps 'bin0'; previous
// on icon 0 gives 17; the title follows the name typed.
TEST_F(BinEditDialog, RootBinKeepsItsTypeAndIconsWrap)
{
    KELD_COM_BIN_RECORD b = bin(3, KELD_BIN_ROOT, KELD_BIN_F_THING_DISPLAY);
    static int32_t sTypeState;
    static std::string sTitle;
    sSteps = {[](CPWIND *d) {
                  sTypeState = CP_ELEMENT_GETSTATE(d, KELD_COM_BIN_EDIT_TYPE);
                  CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_ICON_PREV);
                  type(d, "Archive");
                  d->hook(d, CP_WM_VALUE, 1, KELD_COM_BIN_EDIT_NAME, nullptr, 0, d->userData);
                  sTitle = title(d);
              },
              [](CPWIND *d) { CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK); }};
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 1);
    EXPECT_EQ(sTypeState, 0);
    EXPECT_EQ(sTitle, "Edit Bin: Archive");
    EXPECT_EQ(b.info.type, KELD_BIN_ROOT);
    EXPECT_EQ(b.settings.type, KELD_BIN_ROOT);
    EXPECT_EQ(b.settings.icon, 17);
    EXPECT_EQ(STR_TEXT(b.info.name), "Archive");
    EXPECT_EQ(b.info.flags, KELD_BIN_F_THING_DISPLAY);
}

// An empty name alerts and the dialog stays; a smart bin turned standard
// frees boxes 11, 14, 15; Cancel keeps the record as it was.
TEST_F(BinEditDialog, EmptyNameAlertsAndTypeFreesTheBoxes)
{
    KELD_COM_BIN_RECORD b = bin(42, KELD_BIN_SMART, KELD_BIN_F_LOCKED);
    static std::string sAlert;
    static std::vector<int32_t> sStates;
    static bool sStayed;
    sStates.clear();
    sSteps = {[](CPWIND *d) {
                  for (uint16_t item : {11, 14, 15}) sStates.push_back(CP_ELEMENT_GETSTATE(d, item));
                  chooseType(d, 1);
                  for (uint16_t item : {11, 14, 15}) sStates.push_back(CP_ELEMENT_GETSTATE(d, item));
                  type(d, "");
                  CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
              },
              [](CPWIND *a) {
                  ASSERT_EQ(a->hook, _CP_STDDLG_ALERT_HOOK);
                  uint8_t t[256];
                  N_TN_GETTEXT(&static_cast<CP_STDDLG_ALERT_REC *>(a->userData)->field, t);
                  sAlert = STR_TEXT(t);
                  CP_WIND_HIT_ELEMENT(a, 1);
              },
              [](CPWIND *d) {
                  sStayed = binDialog(d);
                  type(d, "Plain");
                  CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
              }};
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 1);
    EXPECT_EQ(sAlert, "Please enter a name.");
    EXPECT_TRUE(sStayed);
    EXPECT_EQ(sStates, (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(b.info.type, KELD_BIN_STANDARD);
    EXPECT_EQ(b.info.flags & KELD_BIN_F_LOCKED, KELD_BIN_F_LOCKED) << "box 14 shows the flag again for a standard bin";

    KELD_COM_BIN_RECORD kept = bin(43, KELD_BIN_SMART, 0);
    sStep = 0;
    sSteps = {[](CPWIND *d) {
        chooseType(d, 1);
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
    }};
    EXPECT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &kept, 0), 0);
    EXPECT_EQ(kept.info.type, KELD_BIN_SMART);
}

// The access-rights button reaches the administration GUI's dialog for
// ('pbin', id, name); without it the call reports and answers 0.
TEST_F(BinEditDialog, AccessRightsThroughTheGuiTable)
{
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    EXPECT_EQ(KELDCOM_GUI_REM_AXES_DLG(CP_FOURCC("pbin"), 1, TEST_PSTR("x")), 0);
    EXPECT_EQ(KELDCOM_GUI_PROJECT_WIND_NEW(1, nullptr, 0), nullptr);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 2);

    static std::vector<std::string> sAsked;
    sAsked.clear();
    gKELDCOM_GUI_HANDLERS.remAxesDlg = [](uint32_t thing, uint32_t record, const uint8_t *name) {
        sAsked.push_back(std::to_string(thing == CP_FOURCC("pbin")) + ":" + std::to_string(record) + ":" +
                         STR_TEXT(name));
        return int32_t(1);
    };
    KELD_COM_BIN_RECORD b = bin(7, KELD_BIN_STANDARD, 0);
    sSteps = {[](CPWIND *d) {
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_RIGHTS);
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
    }};
    EXPECT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &b, 0), 0);
    EXPECT_EQ(sAsked, std::vector<std::string>{"1:7:News"});
}

// The type's pane: a root bin's standard pane is locked; the dynamic pane
// turns a second day not above the first into the first + 1.
TEST_F(BinEditDialog, TypePanes)
{
    static std::vector<int32_t> sSeen;
    sSeen.clear();
    auto paneOf = [](CPWIND *d) { return CP_PANE_GET_SELECTED_WIND(static_cast<CPPANE *>(d->paneContainers)); };
    static CPWIND *(*sPane)(CPWIND *) = paneOf;
    KELD_COM_BIN_RECORD root = bin(3, KELD_BIN_ROOT, 0);
    root.settings.options = KELD_BIN_OPT_DEFAULT_CONTAINER;
    root.settings.container = 9;
    sSteps = {[](CPWIND *d) {
        CPWIND *p = sPane(d);
        if (!p) {
            ADD_FAILURE() << "no pane";
            CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
            return;
        }
        sSeen.push_back(int32_t(CP_PANE_GET_SELECTED(static_cast<CPPANE *>(d->paneContainers))));
        for (uint16_t item : {KELD_COM_BIN_STD_DEFAULT, KELD_COM_BIN_STD_CONTAINER})
            sSeen.push_back(CP_ELEMENT_GETSTATE(p, item));
        sSeen.push_back(CP_ELEMENT_GETVAL(p, KELD_COM_BIN_STD_DEFAULT));
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_OK);
    }};
    ASSERT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &root, 0), 1);
    EXPECT_EQ(sSeen, (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(root.settings.container, 0u) << "a root bin has no default container";
    EXPECT_EQ(root.settings.options & KELD_BIN_OPT_DEFAULT_CONTAINER, 0u);

    sSeen.clear();
    sStep = 0;
    KELD_COM_BIN_RECORD dynamic = bin(5, KELD_BIN_DYNAMIC, 0);
    sSteps = {[](CPWIND *d) {
        CPWIND *p = sPane(d);
        if (!p) {
            ADD_FAILURE() << "no pane";
            CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
            return;
        }
        sSeen.push_back(int32_t(CP_PANE_GET_SELECTED(static_cast<CPPANE *>(d->paneContainers))));
        CP_WIND_HIT_ELEMENT(p, 2);   // the day range
        sSeen.push_back(CP_ELEMENT_GETSTATE(p, KELD_COM_BIN_DYN_FROM));
        for (auto [item, value] : {std::pair{KELD_COM_BIN_DYN_FROM, 5}, std::pair{KELD_COM_BIN_DYN_TO, 3}}) {
            int32_t v = value;
            CP_ELEMENT_SETVAL_BY_TYPE(p, item, CP_VT_S32, &v);
            p->hook(p, CP_WM_VALUE, 0, int16_t(item), nullptr, 0, p->userData);
        }
        int32_t to = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(p, KELD_COM_BIN_DYN_TO, CP_VT_S32, &to);
        sSeen.push_back(to);
        CP_WIND_HIT_ELEMENT(d, KELD_COM_BIN_EDIT_CANCEL);
    }};
    EXPECT_EQ(KELD_COM_PROJECT_BIN_EDIT_DIALOG(nullptr, &dynamic, 0), 0);
    EXPECT_EQ(sSeen, (std::vector<int32_t>{2, 1, 6}));
}

}  // namespace bindlg_test
