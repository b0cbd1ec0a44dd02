// The engine modules' monitor panes in this process's monitor window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "ui/app/applmon.h"
#include "app/clmsess.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "db/record.h"
#include "gui/element.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/engpanes.h"

namespace engpanes_test {

// Runs the archive pane inside the monitor window and checks both directions of its data: typed
// number and title reach the restore callback only for a user with enough rights, and edited names
// come back to the caller's buffers. The callback appends to this list, which outlives a single
// test, so SetUp empties it.
std::vector<std::pair<std::string, std::string>> gEpRestores;
int32_t EP_RESTORE(const uint8_t *number, const uint8_t *title)
{
    gEpRestores.emplace_back(STR_TEXT(number), STR_TEXT(title));
    return 1;
}

struct EnginePanes : ::testing::Test {
    // Pascal strings, a length byte and up to 63 characters each. The pane gets pointers to these
    // rows and writes into them as it goes, so they live in the fixture, which still exists when
    // TearDown kills the monitor.
    uint8_t names[KELDCOM_DATIQ_PANE_NAMES][64] = {};

    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        _KELD_APPL_RESET();
        gEpRestores.clear();
    }
    void TearDown() override
    {
        KELD_APPL_MONITOR_KILL();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        TEST_APP_GUI_DOWN();
    }
    static N_TN *field(CPWIND *pane, uint16_t index)
    {
        return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(pane->elements, index));
    }
    static std::string shown(CPWIND *pane, uint16_t index)
    {
        uint8_t t[256] = {0};
        // Without such a field the zeroed buffer stays an empty Pascal string, so the answer is
        // "".
        if (N_TN *f = field(pane, index)) N_TN_GETTEXT(f, t);
        return STR_TEXT(t);
    }
};

TEST_F(EnginePanes, TheArchivePaneRestoresWhatIsTypedAndKeepsTheNames)
{
    const char *defaults[] = {"Van Archief", "Archief Lo-Res", "Archief Hi-Res", "Archief Terug"};
    KELDCOM_DATIQ_PANE_DATA data{};
    for (uint32_t i = 0; i < KELDCOM_DATIQ_PANE_NAMES; i++) {
        STR_C2P(defaults[i], names[i]);
        data.names[i] = names[i];
    }
    data.restore = EP_RESTORE;
    ASSERT_EQ(KELDCOM_DATIQ_PANE_ADD(&data), 1);
    ASSERT_NE(gKELD_APPL_MONITOR_PANE, nullptr);
    CPWIND *pane = CP_PANE_GET_SELECTED_WIND(gKELD_APPL_MONITOR_PANE);
    ASSERT_NE(pane, nullptr);
    for (uint16_t i = 0; i < KELDCOM_DATIQ_PANE_NAMES; i++)
        EXPECT_EQ(shown(pane, uint16_t(KELDCOM_DATIQ_PANE_NAME1 + i)), defaults[i]);

    // Sets the text directly, without keys or a change of focus, so the field has not been left
    // afterwards.
    const auto type = [&](uint16_t index, const char *text) {
        uint8_t t[64];
        STR_C2P(text, t);
        N_TN_SETTEXT(field(pane, index), t);
    };
    type(KELDCOM_DATIQ_PANE_NUMBER, "12");
    type(KELDCOM_DATIQ_PANE_TITLE, "Rain");
    // Nobody logged on, then a user who may only browse: refused.
    KELDCLM_SESSION session{};
    session.info.userId = 7;
    session.info.rights[KELDACM_RIGHTS_CLIPS] = NTM_ACCESS_BROWSE;
    CP_WIND_HIT_ELEMENT(pane, KELDCOM_DATIQ_PANE_RESTORE);
    gFCL = &session;
    CP_WIND_HIT_ELEMENT(pane, KELDCOM_DATIQ_PANE_RESTORE);
    EXPECT_TRUE(gEpRestores.empty());
    // gFCL points at this same session, so the added right counts at the next hit.
    session.info.rights[KELDACM_RIGHTS_CLIPS] |= NTM_ACCESS_CREATE;
    CP_WIND_HIT_ELEMENT(pane, KELDCOM_DATIQ_PANE_RESTORE);
    // Cleared before the assertion below, which may return early and leave gFCL pointing at a dead
    // local.
    gFCL = nullptr;
    // One entry from three hits: the two refused ones were not kept for later.
    ASSERT_EQ(gEpRestores.size(), 1u);
    EXPECT_EQ(gEpRestores[0], (std::pair<std::string, std::string>{"12", "Rain"}));

    // A name typed and not yet left goes into the settings as the pane goes.
    type(KELDCOM_DATIQ_PANE_NAME1 + 2, "Deep Store");
    KELDCOM_DATIQ_PANE_REMOVE();
    EXPECT_EQ(STR_TEXT(names[2]), "Deep Store");
    EXPECT_EQ(STR_TEXT(names[0]), "Van Archief");
}

}  // namespace engpanes_test
