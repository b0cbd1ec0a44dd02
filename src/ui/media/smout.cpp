/*
 * smout.cpp -- the sound outputs' menu (see smout.h).
 */
#include "ui/media/smout.h"

#include "gui/menu.h"
#include "media/smout.h"
#include "platform/audio.h"

// Fills a menu with the output devices in index order, skipping any whose name cannot be fetched;
// without a menu nothing happens.
void SM_FILL_OUTPUT_MENU(CPMENU *menu)
{
    if (!menu) return;
    const int32_t n = AUD_DEVICE_COUNT();
    for (int32_t i = 0; i < n; i++) {
        uint8_t text[256];
        if (SM_GET_OUTPUT_NAME(i, text)) CP_MENU_APPEND_ITEM(menu, text, uint32_t(i + 1), 0);
    }
}
