/*
 * appl.cpp -- the application's entry points into the core shell: its
 * parameters, start, idle, menus, documents and quit, and its hook.
 */
#include "app/appl.h"

#include <cstdio>
#include <cstring>

#include "core/apbe.h"
#include "core/core.h"
#include "core/message.h"
#include "core/strings.h"
#include "controls/stddlg.h"
#include "gui/wind.h"
#include "platform/display.h"

uint32_t gKELD_MODULE_MASK = KELD_MASK_CLIENT_UI;
uint8_t gKELD_QUITTING;
KELD_APPL_HANDLERS gKELD_APPL_HANDLERS;

void STDSetAppParams(void)
{
    STR_C2P("KELD", ap.appName);
    STR_C2P("KELD", ap.settingsFolder);
    ap.creator = CP_FOURCC("KeLd");
    ap.menuBarID = 128;
    ap.flags = CP_AP_F_SETTINGS_HERE;
    ap.appHook = KELD_APPL_APP_HOOK;
}

void STDInitAp(void)
{
    char info[48];
    snprintf(info, sizeof info, "module mask %u", gKELD_MODULE_MASK);
    CP_CORE_MESSAGEC("Application started", 0, info, "KELD CLT", 0, 1);
}

void STDNullAp(void) {}

// Nobody can answer the quit question when a signal asked (the system
// decided) or when no display shows it (a headless process quits when
// told to).
static bool userCanAnswer(void) { return !PLAT_QUIT_SIGNALLED() && gPLAT_DISPLAY != &gPLAT_HEADLESS; }

int32_t STDKillAp(void)
{
    if (!gKELD_QUITTING && gKELD_APPL_HANDLERS.askQuestion && userCanAnswer()) {
        uint8_t q[256];
        const char *text = "Quit KELD?";
        STR_C2P(text, q);
        if (!gKELD_APPL_HANDLERS.askQuestion(q, 0, 0)) return 0;
    }
    gKELD_QUITTING = 1;
    return 1;
}

void STDDoApKey(uint16_t) {}
void STDSuspendResumeEvent(int32_t) {}

void STDHandleMenu(uint32_t menu, uint32_t item)
{
    if (item > 14) return;
    if (menu == 129) {   // File: broadcasts to the active windows
        switch (item) {
        case 1: CP_WIND_SEND_EVENT(3326, 0, 0, 0, 0, 0); break;
        case 2: CP_WIND_SEND_EVENT(3342, 0, 0, 0, 0, 0); break;
        case 3:
            if (CPWIND *w = CP_WIND_GET_TOP_WINDOW()) CP_WIND_HIT_CLOSEBOX(w);
            break;
        case 5: CP_WIND_SEND_EVENT(64, 0, 0, 0, 0, 0); break;    // save
        case 6: CP_WIND_SEND_EVENT(65, 0, 0, 0, 0, 0); break;    // save as
        case 8: CP_WIND_SEND_EVENT(70, 1, 0, 0, 0, 0); break;    // import
        case 9: CP_WIND_SEND_EVENT(69, 1, 0, 0, 0, 0); break;    // export
        case 11: CP_WIND_SEND_EVENT(67, 0, 0, 0, 0, 0); break;   // page set-up
        case 12: CP_WIND_SEND_EVENT(66, 0, 0, 0, 0, 0); break;   // print
        case 14: CP_CORE_PROC_QUIT(); break;
        default: break;
        }
    } else if (menu == 130) {   // Edit: undo, redo, cut, copy, paste, clear, select all
        static const uint16_t kEdit[15] = {0, 58, 59, 0, 55, 53, 54, 0, 57, 0, 56, 0, 0, 0, 0};
        if (kEdit[item]) CP_WIND_HANDLE_EDIT_MENU(kEdit[item]);
        if (item == 14) {   // Preferences...: the "pref" command, as the system's application menu sends it
            PLAT_EVENT e{};
            e.kind = PLAT_EV_COMMAND;
            e.aeID = CP_FOURCC("pref");
            PLAT_POST_EVENT(e);
        }
    }
}

void STDAdjustMenus(void) {}
int32_t STDOpenDoc(CP_FSSPEC *) { return 0; }
void STDAboutMe(void) {}
void STDInitLibs(void) {}


uint32_t KELD_APPL_APP_HOOK(uint16_t code, uint32_t, uint32_t, uint32_t, uint32_t, void *p)
{
    switch (code) {
    case 13:
        CP_APBE_PRESET(static_cast<CP_APBE_APPE *>(p), 9);
        return 0;
    case 14:
        if (auto *b = static_cast<CP_APBE_BEHA *>(p)) {
            b->windowFlags = 4;
            b->beamSync = 0;
        }
        return 0;
    case 17:
    case 18:
        // Texts cross to and from the display in Windows Latin 1 here: the
        // platform layer itself converts them to UTF-8 where Linux shows or
        // returns text, so they pass through unchanged.
        return 0;
    default:
        return 0;
    }
}

void KELD_APPL_REGISTER(void)
{
    static const STD_APP_HANDLERS h = {
        .SetAppParams = STDSetAppParams,
        .InitAp = STDInitAp,
        .NullAp = STDNullAp,
        .KillAp = STDKillAp,
        .DoApKey = STDDoApKey,
        .SuspendResumeEvent = STDSuspendResumeEvent,
        .HandleMenu = STDHandleMenu,
        .AdjustMenus = STDAdjustMenus,
        .OpenDoc = STDOpenDoc,
        .AboutMe = STDAboutMe,
        .InitLibs = STDInitLibs,
    };
    STD_APP_REGISTER(&h);
    gKELD_APPL_HANDLERS.askQuestion = CP_STDDLG_ASK_QUESTION;
}
