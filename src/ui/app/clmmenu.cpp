/*
 * clmmenu.cpp -- the client menu (see clmmenu.h).
 */
#include "ui/app/clmmenu.h"

#include "app/acmlink.h"
#include "app/clm.h"
#include "app/clmsess.h"
#include "core/resources.h"
#include "gui/menu.h"

// Sets the client menu's first item from the registration and logon state, then enables later
// items by their class; logging off cuts the menu back to that first item.
void KELDCLM_MENU_ADJUST(void)
{
    CPMENU *menu = CP_MENU_GET_REF(int16_t(KELDCLM_MENU_CLIENT));
    if (!menu) return;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    const bool registered = ctx && ctx->applId;
    const bool loggedOn = KELDCLM_GET_CURRENT() != nullptr;
    uint8_t text[256];
    GET_IND_STRING(text, KELDCLM_STRINGS,
                   !registered ? KELDCLM_STR_LOGON_DISABLED : loggedOn ? KELDCLM_STR_LOGOFF : KELDCLM_STR_LOGON);
    if (text[0]) CP_MENU_SET_ITEM_TEXT(menu, 1, text);
    CP_MENU_SET_ITEM_ENABLE(menu, 1, registered ? 1 : 0);
    const uint32_t option1 = ctx ? ctx->settings.uiMasks[0] : 0;
    const int16_t count = CP_MENU_COUNT_ITEMS(menu);
    for (int16_t item = 3; item <= count; item++) {
        uint32_t cls = 0;
        // Items without a class property keep their state.
        if (!CP_MENU_GET_PROPERTY(menu, uint32_t(item), 1, &cls)) continue;
        const int32_t allowed = KELDCLM_MENU_CLASS_ALLOWED(cls, loggedOn, option1);
        // A negative answer means no ruling, so the item stays as it was.
        if (allowed >= 0) CP_MENU_SET_ITEM_ENABLE(menu, item, allowed);
    }
}

void _KELDCLM_MENU_LOGGED_OFF(void)
{
    // Later items move up after each deletion, so index 2 is deleted repeatedly: five items take
    // four passes.
    if (CPMENU *menu = CP_MENU_GET_REF(int16_t(KELDCLM_MENU_CLIENT)))
        while (CP_MENU_COUNT_ITEMS(menu) >= 2) CP_MENU_DELETE_ITEM(menu, 2);
}
