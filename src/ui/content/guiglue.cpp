/*
 * guiglue.cpp -- the content windows' glue (guiglue.h).
 */
#include "ui/content/guiglue.h"

#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/finderwords.h"
#include "gui/menu.h"
#include "gui/menumgr.h"

void KELDGUI_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    const uint32_t encoding =
        info && info->language == KELD_COM_LANG_CYRILLIC ? MM_ENC_MAC_CYRILLIC : MM_ENC_MAC_ROMAN;
    CP_MENU_APPEND_ITEM_WITH_ENCODING(menu, text, command, int16_t(subMenu), encoding);
}
