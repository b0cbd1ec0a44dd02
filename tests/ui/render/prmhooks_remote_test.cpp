// The render base's field texts on a workstation of a real server (render,
// content, access and resources: keld --mask 0xB1): this process runs no
// render engine, yet its record views of 'KLDP' show a proxy format's
// settings and a render machine's kinds as the server's own views do (the
// Administrator's, whose configuration window lists these tables).
#include <gtest/gtest.h>

#include <string>

#include "core/strings.h"
#include "db/fieldtext.h"
#include "render/prmeng.h"
#include "render/prmrec.h"
#include "ui/gui_server.h"
#include "ui/render/uirender.h"

namespace prmhooks_remote {

std::string text(int16_t item)
{
    uint8_t t[256] = {0};
    GET_IND_STRING(t, KELD_PRM_TEXT_LIST, item);
    return STR_TEXT(t);
}

struct PrmHooksRemote : GuiServer {
    static void SetUpTestSuite()
    {
        sMask = "0xB1";
        GuiServer::SetUpTestSuite();
        sMask = "0x31";
    }
    void SetUp() override
    {
        GuiServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        KELD_UI_RENDER_REGISTER();
    }
};

// A field's value as a record view of the server's table shows it.
TEST_F(PrmHooksRemote, TheRenderBasesFieldsShowAsTextsWithoutTheEngine)
{
    ASSERT_EQ(gKELDPRM_ENG, nullptr);
    ASSERT_TRUE(logOn("Administrator", password("Administrator")));
    CLS_CLIENT *link = KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_RENDER);
    ASSERT_NE(link, nullptr);
    const uint32_t kinds = 0x2 | 0x4;
    const std::string kindsText = "6 " + text(KELD_RFU_KIND_TEXT_ITEM(0x2)) + " " +
                                  text(KELD_RFU_KIND_TEXT_ITEM(0x4));
    const std::vector<uint8_t> settings(KELD_PRM_SETUP_SIZE, 0x5A);
    struct Case {
        const char *what;
        uint32_t table, field;
        const void *value;
        std::string shown;
    } const cases[] = {
        {"a proxy format's settings", KELDPRM_TABLE_PXYT, KELDPRM_F_DATA, settings.data(),
         text(KELDPRM_TEXT_SETTINGS)},
        {"a render machine's kinds", KELDPRM_TABLE_RFUS, KELDPRM_F_FLAG, &kinds, kindsText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.shown.empty() || c.shown == "6  ") << "no texts in the resources";
        NTM_CURS *cur = NTM_CURS_NEW(KELD_PRM_BASE_ID, c.table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, link,
                                     nullptr, 0);
        ASSERT_NE(cur, nullptr) << TEST_FILED_MESSAGES();
        uint8_t shown[256] = {0};
        EXPECT_EQ(NTM_CURS_FIELD_DATA_TO_STRING(cur, c.field, c.value, shown), 1);
        EXPECT_EQ(STR_TEXT(shown), c.shown);
        NTM_CURS_DISPOSE(&cur);
    }
}

}  // namespace prmhooks_remote
