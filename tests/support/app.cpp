/*
 * app.cpp -- the application's part of the test support: the modules'
 * records and handler tables kept at start, and the reset of the session,
 * the access manager's lookups and the messages between modules. Headless:
 * the windows' part is appgui.cpp.
 */
#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/ftm.h"
#include "app/ftmblock.h"
#include "app/ftmhand.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/ms.h"
#include "app/remhooks.h"
#include "comm/pipe.h"
#include "comm/serial.h"
#include "comm/xmlparse.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/notice.h"
#include "core/resources.h"
#include "db/cursor.h"
#include "keld_paths.h"
#include "platform/headless.h"
#include "support/app.h"
#include "support/support.h"

namespace {
const bool sKept = [] {
    // The modules' records, filled by the registrations.
    TEST_KEEP_START(&gKELD_APPL_UI, sizeof gKELD_APPL_UI);
    TEST_KEEP_START(&gKELD_APPL_NTM, sizeof gKELD_APPL_NTM);
    TEST_KEEP_START(&gKELD_APPL_ACM, sizeof gKELD_APPL_ACM);
    TEST_KEEP_START(&gKELD_APPL_CLM, sizeof gKELD_APPL_CLM);
    TEST_KEEP_START(&gKELD_APPL_REM, sizeof gKELD_APPL_REM);
    TEST_KEEP_START(&gKELD_APPL_FTM, sizeof gKELD_APPL_FTM);
    TEST_KEEP_START(&gKELD_APPL_MS, sizeof gKELD_APPL_MS);
    TEST_KEEP_START(&gKELD_APPL_MEDIA, sizeof gKELD_APPL_MEDIA);
    TEST_KEEP_START(&gKELD_APPL_DEVICES, sizeof gKELD_APPL_DEVICES);
    TEST_KEEP_START(&gKELD_APPL_ROUTERS, sizeof gKELD_APPL_ROUTERS);
    TEST_KEEP_START(&gKELD_APPL_PLAYERS, sizeof gKELD_APPL_PLAYERS);
    TEST_KEEP_START(&gKELD_APPL_CONTENT, sizeof gKELD_APPL_CONTENT);
    TEST_KEEP_START(&gKELD_APPL_ENGINE, sizeof gKELD_APPL_ENGINE);
    TEST_KEEP_START(&gKELD_APPL_EVENTS, sizeof gKELD_APPL_EVENTS);
    TEST_KEEP_START(&gKELD_APPL_HARDWARE, sizeof gKELD_APPL_HARDWARE);
    TEST_KEEP_START(&gKELD_APPL_BATCH, sizeof gKELD_APPL_BATCH);
    TEST_KEEP_START(&gKELD_APPL_RENDER, sizeof gKELD_APPL_RENDER);
    TEST_KEEP_START(&gKELD_APPL_MOS, sizeof gKELD_APPL_MOS);
    TEST_KEEP_START(&gKELD_APPL_XMLI, sizeof gKELD_APPL_XMLI);
    TEST_KEEP_START(&gKELD_APPL_GUI, sizeof gKELD_APPL_GUI);
    // The bases' admission rules that the engines registered.
    TEST_KEEP_START(gKELDACM_DB_RULES, sizeof gKELDACM_DB_RULES);
    // The calls of the resource manager's and the material's modules.
    TEST_KEEP_START(&gKELDREM_HANDLERS, sizeof gKELDREM_HANDLERS);
    TEST_KEEP_START(&gKELD_MATERIAL_HANDLERS, sizeof gKELD_MATERIAL_HANDLERS);
    TEST_KEEP_START(&gFTM_AGENT_REPLY, sizeof gFTM_AGENT_REPLY);
    TEST_KEEP_START(&gFTM_FILE_TRANSFER_NEW, sizeof gFTM_FILE_TRANSFER_NEW);
    TEST_KEEP_START(&gFTM_FILE_TRANSFER_REPORT, sizeof gFTM_FILE_TRANSFER_REPORT);
    // What the engines tell their windows, filled by the windows' registration.
    TEST_KEEP_START(&gFTM_UI_HANDLERS, sizeof gFTM_UI_HANDLERS);
    TEST_KEEP_START(&gKELDCLM_UI, sizeof gKELDCLM_UI);
    TEST_KEEP_START(&gKELDACM_ENG_UI, sizeof gKELDACM_ENG_UI);
    TEST_KEEP_START(&gKELD_MS_UI, sizeof gKELD_MS_UI);
    return true;
}();
// Nobody logged on, before the windows go.
const TEST_RESET_STEP sApp(TEST_LAYER_APP, [] {
    _KELDCLM_RESET();
    // The access lookup's cursors of a logon: a fixture that disposed every
    // cursor took them already.
    for (NTM_CURS **kept : {&gKELD_ACM_THING_ACCESS_HIDE_CURS, &gKELD_ACM_THING_ACCESS_USER2GROUP_CURS}) {
        bool listed = false;
        for (NTM_CURS *c = gCURSORS; c && !listed; c = c->next) listed = c == *kept;
        if (!listed) *kept = nullptr;
    }
    _KELDACM_THING_ACCESS_RESET();
    // Messages between modules and the access manager's link: an engine
    // started by one test registered its modules there.
    _KELDACM_IMC_RESET();
    _KELDACM_LINK_RESET();
});
}  // namespace

TEST_APP_WINDOWS gTEST_APP_WINDOWS;

int32_t TEST_APP_UP(void)
{
    TEST_RESET_CORE();
    _CP_CORE_CREATE();
    gMACOS->idleInterval = 0.01;
    PLAT_HL_INSTALL(nullptr, 0);
    _CP_DESKTOP_INIT();
    CP_RES_RESET();
    if (CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources") != 1) return 0;
    KELD_APPL_REGISTER();
    if (gTEST_APP_WINDOWS.registered) gTEST_APP_WINDOWS.registered();
    STDSetAppParams();
    if (gTEST_APP_WINDOWS.up) gTEST_APP_WINDOWS.up();
    ap.running = 1;
    return CP_CORE_HOOK_REGISTER(_CP_CORE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, nullptr) != 0;
}

void TEST_APP_DOWN(void)
{
    if (gTEST_APP_WINDOWS.down) gTEST_APP_WINDOWS.down();
    _CLS_KILL(0);   // the registration's look-up of this machine started the network layer
    gCP_CORE_HANDLERS = {};
    gCP_NOTICE_HANDLERS = {};
    gXML_VIEW_HANDLERS = {};
    gC_LIST_WATCH = nullptr;
    _KELD_APPL_UNREGISTER();
    PLAT_HL_UNINSTALL();
    TEST_FILED_MESSAGES();
    CP_RES_RESET();
    TEST_RESET_CORE();
}
