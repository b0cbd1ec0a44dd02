/*
 * propmenu.cpp -- the visual settings menu (see propmenu.h).
 */
#include "ui/app/propmenu.h"

#include <cstring>
#include <string>

#include "app/propform.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/menu.h"

namespace {
// Fills a menu with one item per preset record, carrying the record's id, and finds the one that
// equals the current settings. If none does, a last item with id 0 stands for the current settings
// or for none.
constexpr uint32_t kName = CP_FOURCC("NAME"), kData = CP_FOURCC("DATA");
}  // namespace

int32_t KELD_REM_PROP_FORM_VISUAL_SETTINGS_MENU_ADD_ITEMS(CPMENU *menu, const void *current, uint32_t *selected)
{
    NTM_CURS *c = gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS;
    // This early answer of 0 leaves selected untouched.
    if (!menu || !c) return 0;
    if (selected) *selected = 0;
    KELD_VISUAL_SETTINGS now{};
    if (current) KELD_VISUAL_SETTINGS_READ(static_cast<const uint8_t *>(current), &now);
    bool found = false;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t data[KELD_VISUAL_SETTINGS_SIZE] = {}, name[256] = {}, shown[256], text[256];
        NTM_CURS_FIELD_GET(c, 0, kData, i, data, sizeof data);
        NTM_CURS_FIELD_GET(c, 0, kName, i, name, sizeof name);
        KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(data, text, 45, KELD_VS_ASPECT | KELD_VS_SIZE | KELD_VS_ACTIVE);
        // Leaves room for the space and the settings text within 63 characters: a text of 45 cuts
        // the name to 17, and 17 + 1 + 45 = 63.
        STR_COPY_MAX(shown, name, 62 - text[0]);
        STR_SET_TEXT(shown, STR_TEXT(shown) + " " + STR_TEXT(text), 255);
        CP_MENU_APPEND_ITEM(menu, shown, NTM_CURS_RECORD_GET_ID(c, 0, i), 0);
        KELD_VISUAL_SETTINGS preset;
        KELD_VISUAL_SETTINGS_READ(data, &preset);
        // Only the first eight 16-bit values decide, and the first equal preset wins.
        if (current && !found && memcmp(&preset, &now, 8 * sizeof(int16_t)) == 0) {
            found = true;
            if (selected) *selected = i + 1;
        }
    }
    if (found) return 1;   // the current record is a preset: no item of its own
    uint8_t item[256];
    if (current) {
        uint8_t text[256];
        KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(current, text, 0, KELD_VS_ALL);
        GET_IND_STRING(item, KELD_PF_STR, KELD_PF_STR_CUSTOM);
        STR_SET_TEXT(item, STR_TEXT(item) + " " + STR_TEXT(text), 255);
    } else {
        GET_IND_STRING(item, KELD_PF_STR, KELD_PF_STR_NONE);
        // Shortens the text in place through its length byte.
        if (item[0] > 63) item[0] = 63;
    }
    CP_MENU_APPEND_ITEM(menu, item, 0, 0);
    // The item just appended is the last one, so the count is its position.
    if (selected) *selected = uint32_t(CP_MENU_COUNT_ITEMS(menu));
    return 1;
}
