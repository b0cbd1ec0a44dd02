// File > Import and Export with a record-list window in front: enabled as
// the user's rights allow.
#include <string>

#include "app/appl.h"
#include "ui/app/uiapp.h"
#include "ui/app/applmenu.h"
#include "controls/gui_world.h"
#include "core/files.h"
#include "db/queryjob_fixture.h"
#include "dbui/recwind.h"
#include "gui/menu.h"

namespace {

// Fixture with a small table of three records and the application's menus set up over it. The File
// menu is looked up after _CP_MENU_INIT, since the tests read the state of its items.
struct RecordWindowMenus : WithWindows<QueryWorld> {
    void SetUp() override
    {
        QueryWorld::SetUp();
        makeItems();
        for (uint32_t i = 1; i <= 3; i++) addItem(100 + i, i, 0, ("t" + std::to_string(i)).c_str(), "");
        ASSERT_EQ(NTM_BASE_TABLE_SET_FLAGS(base, kItems, NTM_TABLE_F_LIST_ALL, NTM_TABLE_F_LIST_ALL), 1);
        KELD_APPL_REGISTER();
        KELD_UI_APP_REGISTER();
        STDSetAppParams();
        _CP_MENU_INIT();
        file = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_FILE));
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override
    {
        _CP_MENU_KILL();
        QueryWorld::TearDown();
    }
    // Opens a list window with the given rights and brings it to the front. Null results are
    // reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the
    // caller checks the window instead.
    CPWIND *front(uint32_t access)
    {
        NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, kItems, 0, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        CPWIND *w = NTM_UI_WIND_ATTACH(c, nullptr, access, 0, 1);
        EXPECT_NE(w, nullptr);
        run(3);
        drain();
        run(3);
        CP_WIND_SELECT(w);
        run(3);
        EXPECT_EQ(CP_WIND_GET_TOP_WINDOW(), w);
        return w;
    }
    CPMENU *file = nullptr;
};

}  // namespace

TEST_F(RecordWindowMenus, ImportAndExportFollowTheFrontListsRights)
{
    struct Case {
        const char *what;
        uint32_t access;
        int32_t import, exports;
    };
    // Import depends on the right to create and Export on the right to browse. Modifying alone
    // enables neither.
    const Case cases[] = {
        {"full", NTM_ACCESS_FULL, 1, 1},
        {"browse only", NTM_ACCESS_BROWSE, 0, 1},
        {"create only", NTM_ACCESS_CREATE, 1, 0},
        {"modify only", NTM_ACCESS_MODIFY, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CPWIND *w = front(k.access);
        ASSERT_NE(w, nullptr);
        KELD_APPL_MENU_ENABLE();
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 8), k.import);
        EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 9), k.exports);
        CP_WIND_KILL(w);
    }
    // The items keep their old state until KELD_APPL_MENU_ENABLE runs, so it has to be called
    // again once the last window is gone.
    KELD_APPL_MENU_ENABLE();
    EXPECT_EQ(CP_MENU_GET_ITEM_ENABLE(file, 9), 0) << "no window in front";
}
