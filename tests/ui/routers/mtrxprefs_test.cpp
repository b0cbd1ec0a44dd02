// An older router's settings panels on the headless screen, each on a
// window of its own as the panel set shows it: "General" enables by type
// and writes the settings with the packed word, "Sony DVS" follows the
// layer count, a name panel writes a names file the router layer takes,
// and the company code 'JVQ ' leaves the name panels out.
#include <gtest/gtest.h>

#include <string>

#include "controls/popup.h"
#include "controls/rowview.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/mtrx.h"
#include "support/appgui.h"
#include "support/rvedit.h"
#include "support/support.h"
#include "ui/routers/mtrxprefs.h"

namespace {

uint32_t plain(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

struct RouterPanels : ::testing::Test {
    std::string dir;
    MTRX_SETTINGS s;
    PP_DIALOG *d = nullptr;
    CPWIND *w = nullptr;
    CP_WIND_HOOK hook = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        dir = TEST_TEMP_DIR("mtrxprefs");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        MTRX_DEFAULT_PREFS(&s);
        STR_C2P("Panel", s.name);
        d = PP_INIT(0, 0, TEST_PSTR("Router Settings:"));
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        if (w) {
            send(CP_WM_KILLED);
            CP_WIND_KILL(w);
        }
        if (d) PP_KILL(d);
        gSHELL_OPTIONS = {};
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    // The panel of that code on a window of its own, started.
    void open(uint32_t code)
    {
        MTRX_PREFS_APPEND(d, &s);
        const PP_PANEL *p = nullptr;
        for (int i = 0; i < d->panelCount; i++)
            if (d->panels[i].panelID == code) p = &d->panels[i];
        ASSERT_NE(p, nullptr);
        hook = p->hook;
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, plain, &s, 0, nullptr, 0);
        ASSERT_NE(w, nullptr);
        _PP_APPEND_DITL(w, p->items);
        w->hook = hook;   // as the panel set: the panel's hook once its items are there
        send(CP_WM_INIT);
    }
    void send(int16_t msg, int16_t a = 0, int16_t index = 0) { hook(w, msg, a, index, nullptr, 0, &s); }
    int32_t number(int16_t item)
    {
        int32_t v = -1;
        CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(item), CP_VT_S32, &v);
        return v;
    }
    void setNumber(int16_t item, int32_t v) { CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(item), CP_VT_S32, &v); }
    void chooseType(uint16_t type)
    {
        N_PU_SETVAL(static_cast<N_PU *>(_CP_ELEMENT_GET(w, MTRX_GEN_E_TYPE)->hookData), type);
        send(CP_WM_VALUE, 1, MTRX_GEN_E_TYPE);
    }
    std::string title(int16_t item) { return STR_TEXT(CP_ELEMENT_FIND_BY_INDEX(w->elements, uint32_t(item))->title); }
};

// Which elements a type enables (5, 6, 7, 8, 9, 12, 13, 15, 16), and the
// chunk-size field's title for type 7.
TEST_F(RouterPanels, GeneralEnablesByType)
{
    open(MTRX_PREFS_PANEL_GENERAL);
    const int16_t items[] = {5, 6, 7, 8, 9, 12, 13, 15, 16};
    struct Case {
        uint16_t type;
        int32_t on[9];
    };
    const Case cases[] = {
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  {2, {1, 1, 1, 1, 1, 0, 0, 0, 0}}, {5, {0, 1, 0, 0, 1, 1, 1, 0, 0}},
        {7, {1, 1, 0, 0, 1, 0, 1, 0, 0}},  {9, {1, 1, 1, 0, 1, 1, 1, 0, 1}}, {11, {0, 1, 0, 0, 1, 0, 0, 0, 0}},
        {12, {1, 1, 0, 0, 1, 0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        chooseType(c.type);
        for (size_t i = 0; i < 9; i++) EXPECT_EQ(CP_ELEMENT_GETSTATE(w, uint32_t(items[i])), c.on[i]) << c.type << " " << items[i];
        EXPECT_EQ(title(MTRX_GEN_E_CHUNK), c.type == 7 ? "Leave alone:" : "Status Chunksize") << c.type;
    }
    for (int16_t always : {MTRX_GEN_E_INPUTS, MTRX_GEN_E_LAYERS, MTRX_GEN_E_READ_ONLY, MTRX_GEN_E_POLL_DELAY})
        EXPECT_EQ(CP_ELEMENT_GETSTATE(w, uint32_t(always)), 1) << always;
}

// Confirming writes the type, the numbers, the packed word (read-only,
// poll delay shifted by one, the option bit) and the addressing mode.
TEST_F(RouterPanels, GeneralWritesThePackedWord)
{
    s.packed = uint16_t(MTRX_PACKED_OPTION | (7 << 1));
    open(MTRX_PREFS_PANEL_GENERAL);
    EXPECT_EQ(number(MTRX_GEN_E_POLL_DELAY), 7);
    EXPECT_EQ(CP_ELEMENT_GETVAL(w, MTRX_GEN_E_OPTION_ON), 1);
    chooseType(9);
    setNumber(MTRX_GEN_E_INPUTS, 32);
    setNumber(MTRX_GEN_E_LAYERS, 3);
    setNumber(MTRX_GEN_E_POLL_DELAY, 4000);
    setNumber(MTRX_GEN_E_CHUNK, 12);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_READ_ONLY, 1);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_ADDRESSING1, 1);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_ADDRESSING2, 0);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_OPTION_ON, 0);
    CP_ELEMENT_SETVAL(w, MTRX_GEN_E_OPTION_OFF, 1);
    send(CP_WM_PANEDONE);
    EXPECT_EQ(s.type, 9);
    EXPECT_EQ(s.inputs, 32);
    EXPECT_EQ(s.layers, 3);
    EXPECT_EQ(s.chunkSize, 12);
    EXPECT_EQ(s.packed, uint16_t(MTRX_PACKED_READ_ONLY | (4000 << 1)));
    EXPECT_EQ(MTRX_POLL_DELAY(s.packed), 4000);
    EXPECT_EQ(s.addressing, 1);
}

// Unit n's fields are enabled only when the layers exceed n - 1; all
// twenty are written.
TEST_F(RouterPanels, SonyDvsFollowsTheLayers)
{
    s.layers = 2;
    s.numIn[1] = 9;
    open(MTRX_PREFS_PANEL_DVS);
    EXPECT_EQ(title(MTRX_DVS_E_NUM_IN + MTRX_DVS_FIELDS), "Num In 2");
    EXPECT_EQ(number(MTRX_DVS_E_NUM_IN + MTRX_DVS_FIELDS), 9);
    for (uint16_t n = 1; n <= 4; n++)
        for (int16_t f = MTRX_DVS_E_UNIT_ADR; f <= MTRX_DVS_E_OFFSET_OUT; f++)
            EXPECT_EQ(CP_ELEMENT_GETSTATE(w, uint32_t((n - 1) * MTRX_DVS_FIELDS + f)), n <= 2 ? 1 : 0) << n << " " << f;
    setNumber(3 * MTRX_DVS_FIELDS + MTRX_DVS_E_OFFSET_OUT, -31000);
    setNumber(MTRX_DVS_E_UNIT_ADR, 200);
    send(CP_WM_PANEDONE);
    EXPECT_EQ(s.offsetOut[3], -31000);
    EXPECT_EQ(s.unitAdr[0], 200);
    EXPECT_EQ(s.numIn[1], 9);
}

// The inputs panel lists layers x inputs rows; a name typed into row r
// names input r mod inputs + 1 of layer r div inputs + 1; confirming
// writes a names file the router layer takes at its exact size.
TEST_F(RouterPanels, ANamePanelWritesTheNamesFile)
{
    s.layers = 2;
    s.inputs = 3;
    s.outputs = 2;
    open(MTRX_PREFS_PANEL_INPUTS);
    N_RV *rv = _MTRX_PREFS_NAMES_ROWS(2);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->rowCount, 6u);
    CP_WIND_SHOW(w);
    CP_WIND_SELECT(w);
    N_RV_SELECT_ITEM(rv, 4);
    const CP_POINT at{int16_t(rv->rowsRect.top + 4 * rv->rowHeight - rv->firstVisible * rv->rowHeight + 4),
                      int16_t(rv->rowsRect.left + 20)};
    ASSERT_EQ(TEST_RV_EDIT_AT(w, at, "Camera 5"), MTRX_NAMES_E_ROWS);
    send(CP_WM_PANEDONE);
    MTRX_NAME *names = _MTRX_LOAD_NAMES(&s);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(STR_TEXT(MTRX_GET_NAME(names, 2, 2, 0, 2, 3, 2)->name), "Camera 5");
    MEM_DISPOSE_PTR(reinterpret_cast<void **>(&names));
}

// The company code 'JVQ ' leaves the three name panels out.
TEST_F(RouterPanels, TheCompanyCodeLeavesTheNamePanelsOut)
{
    MTRX_PREFS_APPEND(d, &s);
    EXPECT_EQ(d->panelCount, 5);
    PP_KILL(d);
    d = PP_INIT(0, 0, TEST_PSTR("Router Settings:"));
    uint8_t before[256] = {0};
    CP_CORE_VAR_GET_STRING(CP_VAR_COMPANY, before);
    CP_CORE_VAR_UNREGISTER(CP_VAR_COMPANY);
    CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_COMPANY, TEST_PSTR("JVQ "));
    MTRX_PREFS_APPEND(d, &s);
    CP_CORE_VAR_UNREGISTER(CP_VAR_COMPANY);
    CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_COMPANY, before);
    ASSERT_EQ(d->panelCount, 2);
    EXPECT_EQ(d->panels[0].panelID, MTRX_PREFS_PANEL_GENERAL);
    EXPECT_EQ(d->panels[1].panelID, MTRX_PREFS_PANEL_DVS);
}

}  // namespace
