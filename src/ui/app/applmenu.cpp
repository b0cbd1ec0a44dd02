/*
 * applmenu.cpp -- the View and File menus of the application.
 */
#include "ui/app/applmenu.h"

#include "app/appl.h"
#include "core/core.h"
#include "core/resources.h"
#include "core/shell.h"
#include "dbui/recwind.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "platform/display.h"

uint8_t gKELD_APPL_MENU_VIEW_SETUP;

// The items that carry the "abou" and "pref" commands.
constexpr int16_t kAppleMenu = 128;
constexpr uint32_t kAboutItem = 1, kPreferencesItem = 14;

int32_t KELD_APPL_MENU_VIEW_ITEM_APPEND(const uint8_t *text, uint32_t value, int32_t ticked)
{
    if (!gKELD_APPL_MENU_VIEW_SETUP || !text) return 0;
    CPMENU *view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
    if (!view) return 0;
    CP_MENU_APPEND_ITEM(view, text, value, 0);
    if (ticked) CP_MENU_SET_ITEM_CHECK(view, uint32_t(CP_MENU_COUNT_ITEMS(view)), 1);
    return 1;
}

static void viewSetup(CPWIND *top)
{
    CPMENU *view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
    if (!view) return;
    CP_MENU_DEL_ITEMS(view);
    if (top) {
        gKELD_APPL_MENU_VIEW_SETUP = 1;
        top->hook(top, int16_t(KELD_APPL_WM_VIEW_SETUP), 0, 0, nullptr, 0, top->userData);
        gKELD_APPL_MENU_VIEW_SETUP = 0;
    }
    if (CP_MENU_COUNT_ITEMS(view) > 0) {
        static const uint8_t kSeparator[] = {1, '-'};
        CP_MENU_APPEND_ITEM(view, kSeparator, 0, 0);
        CP_MENU_SET_ITEM_ENABLE(view, CP_MENU_COUNT_ITEMS(view), 0);
    }
    uint8_t last[256];
    GET_IND_STRING(last, int16_t(KELD_APPL_STR_LIST), int16_t(KELD_APPL_STR_VIEW_LAST));
    CP_MENU_APPEND_ITEM(view, last, 0, 0);
    CP_MENU_SET_ITEM_ENABLE(view, CP_MENU_COUNT_ITEMS(view), 0);
}

// File items by the class of the top window: 1 new, 2 by class, 3 close,
// 5 and 6 save, 8 and 9 import and export.
static void fileSetup(CPWIND *top)
{
    CPMENU *file = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_FILE));
    if (!file) return;
    static const int32_t kByWindow[] = {1, 2, 3, 5, 6, 8, 9};
    // Item 1 reads as the top window's subsystem says, else as first built.
    static uint8_t sNewText[256];
    if (!sNewText[0]) CP_MENU_GET_ITEM_TEXT(file, 1, sNewText);
    uint8_t text[256] = {0};
    const bool own = top && gKELD_APPL_GUI.tleFileMenuNewGetText && gKELD_APPL_GUI.tleFileMenuNewGetText(top, text);
    CP_MENU_SET_ITEM_TEXT(file, 1, own && text[0] ? text : sNewText);
    if (!top) {
        for (int32_t item : kByWindow) CP_MENU_SET_ITEM_ENABLE(file, item, 0);
        return;
    }
    const uint32_t cls = top->classID;
    CP_MENU_SET_ITEM_ENABLE(file, 1, gKELD_APPL_GUI.fileNewFor && gKELD_APPL_GUI.fileNewFor(top));
    CP_MENU_SET_ITEM_ENABLE(file, 2, cls == KELD_APPL_CLASS_LIVE_ASSIST);
    CP_MENU_SET_ITEM_ENABLE(file, 3, 1);
    // A record list imports and exports as its user's rights allow.
    const bool navigator = cls == KELD_APPL_CLASS_NAVIGATOR;
    CP_MENU_SET_ITEM_ENABLE(file, 8, navigator || NTM_UI_WIND_ACCEPTS(top, CP_WM_IMPORT));
    CP_MENU_SET_ITEM_ENABLE(file, 9, navigator || NTM_UI_WIND_ACCEPTS(top, CP_WM_EXPORT) ||
                                         top == ap.errorWindow);   // the error window exports its list
    // Saving belongs to windows that report a dirty state.
    CP_MENU_SET_ITEM_ENABLE(file, 5, gKELD_APPL_GUI.fileSaveFor && gKELD_APPL_GUI.fileSaveFor(top));
    CP_MENU_SET_ITEM_ENABLE(file, 6, 0);
}

void KELD_APPL_MENU_ENABLE(void)
{
    CPWIND *top = CP_WIND_GET_TOP_WINDOW();
    viewSetup(top);
    fileSetup(top);
    // About and Preferences wait while one of the two commands runs.
    const bool busy = gMACOS && gMACOS->commandBusy;
    if (CPMENU *edit = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_EDIT))) {
        CP_MENU_SET_ITEM_ENABLE(edit, 12, gKELD_APPL_GUI.editFind != nullptr);
        CP_MENU_SET_ITEM_ENABLE(edit, kPreferencesItem, !busy);
    }
    if (CPMENU *apple = CP_MENU_GET_REF(kAppleMenu)) CP_MENU_SET_ITEM_ENABLE(apple, kAboutItem, !busy);
}

void KELD_APPL_MENU(uint32_t menu, uint32_t item)
{
    if (menu != KELD_APPL_MENU_VIEW) return;
    CPMENU *view = CP_MENU_GET_REF(int16_t(KELD_APPL_MENU_VIEW));
    CPWIND *top = CP_WIND_GET_TOP_WINDOW();
    uint32_t value = 0;
    if (!view || !top || !CP_MENU_GET_PROPERTY(view, item, 1, &value)) return;
    top->hook(top, int16_t(KELD_APPL_WM_VIEW_CHOSEN), 0, 0, nullptr, value, top->userData);
}

void KELD_APPL_HANDLE_MENU(uint32_t menu, uint32_t item)
{
    KELD_APPL_MENU(menu, item);
    if (item > 14) return;
    if (menu == uint32_t(CP_MENU_ID_FILE)) {   // File: broadcasts to the active windows
        switch (item) {
        case 1: CP_WIND_SEND_EVENT(KELD_APPL_WM_FILE_NEW, 0, 0, 0, 0, 0); break;
        case 2: CP_WIND_SEND_EVENT(KELD_APPL_WM_FILE_RELOAD, 0, 0, 0, 0, 0); break;
        case 3:
            if (CPWIND *w = CP_WIND_GET_TOP_WINDOW()) CP_WIND_HIT_CLOSEBOX(w);
            break;
        case 5: CP_WIND_SEND_EVENT(CP_WM_SAVE, 0, 0, 0, 0, 0); break;
        case 6: CP_WIND_SEND_EVENT(CP_WM_SAVEAS, 0, 0, 0, 0, 0); break;
        case 8: CP_WIND_SEND_EVENT(CP_WM_IMPORT, 1, 0, 0, 0, 0); break;
        case 9: CP_WIND_SEND_EVENT(CP_WM_EXPORT, 1, 0, 0, 0, 0); break;
        case 11: CP_WIND_SEND_EVENT(CP_WM_PAGESETUP, 0, 0, 0, 0, 0); break;
        case 12: CP_WIND_SEND_EVENT(CP_WM_PRINT, 0, 0, 0, 0, 0); break;
        case 14: CP_CORE_PROC_QUIT(); break;
        default: break;
        }
    } else if (menu == uint32_t(CP_MENU_ID_EDIT)) {   // Edit: undo, redo, cut, copy, paste, clear, select all
        static const uint16_t kEdit[15] = {0, CP_WM_UNDO, CP_WM_REDO, 0, CP_WM_CUT, CP_WM_COPY, CP_WM_PASTE, 0,
                                            CP_WM_CLEAR, 0, CP_WM_SELECTALL, 0, 0, 0, 0};
        if (kEdit[item]) CP_WIND_HANDLE_EDIT_MENU(kEdit[item]);
        if (item == 12 && gKELD_APPL_GUI.editFind) gKELD_APPL_GUI.editFind();
        if (item == 14) {   // Preferences...: the "pref" command, as the system's application menu sends it
            PLAT_EVENT e{};
            e.kind = PLAT_EV_COMMAND;
            e.aeID = CP_FOURCC("pref");
            PLAT_POST_EVENT(e);
        }
    }
}
