/*
 * guiglue.cpp -- the content windows' glue (guiglue.h).
 */
#include "ui/content/guiglue.h"

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/applwm.h"
#include "app/clmsess.h"
#include "content/finderwords.h"
#include "core/codes.h"
#include "core/strings.h"
#include "gui/menu.h"
#include "gui/menumgr.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "routers/hifd.h"
#include "ui/app/logondlg.h"
#include "ui/content/guicodes.h"
#include "ui/content/guihandlers.h"

namespace {

// Module rights of context word 2 (the windows a user may open).
enum : uint32_t {
    // Builds the Specials part of the client menu, opens its windows, and holds some small helpers
    // for menus, icons and closing. Three tables describe the items by right, command, text, key
    // and a test whether the window can be opened; KELDGUI_SPECIALS_MENU_APPEND filters them by
    // the user's rights and registers the matching control-surface actions. A chosen command comes
    // back through KELDGUI_SPECIALS_MENU_HANDLE and a pressed control through _KELDGUI_HIFD_HOOK,
    // and both reach the windows by way of gKELDGUI_HANDLERS or its forwarders. The actions stay
    // registered until KELDGUI_SPECIALS_ACTIONS_REMOVE is called.
    kRightTimeline = 0x1,
    kRightFiling = 0x2,
    kRightSpotter = 0x4,
    kRightNavigator = 0x8,
    kRightRouting = 0x10,
    kRightLiveAssist = 0x20,
    kRightContinuousIngest = 0x100,
    kRightEventNavigator = 0x200,
};

using Opens = bool (*)();   // whether the window's folder is there

struct Special {
    uint32_t right;     // 0: the administrator's
    uint32_t command;   // also the window's class
    int16_t text;       // string list 3410
    char key;           // 0 none
    Opens there;
};

// For windows opened through a forwarder, which reports an empty entry itself, so the item need
// not depend on the entry table.
bool always() { return true; }

// The groups of items, each after a separator of its own.
constexpr Special kWindows[] = {
    {kRightNavigator, KELD_APPL_CLASS_NAVIGATOR, 1, 'D', always},
    {kRightFiling, KELD_APPL_CLASS_FILING, 3, 'I', [] { return gKELDGUI_HANDLERS.filingView != nullptr; }},
    {kRightContinuousIngest, KELD_APPL_CLASS_CONTINUOUS_INGEST, 4, 'M',
     [] { return gKELDGUI_HANDLERS.cisoWindNew != nullptr; }},
    {kRightEventNavigator, KELD_APPL_CLASS_EVENT_NAVIGATOR, 5, 'R',
     [] { return gKELDGUI_HANDLERS.evmNaviNew != nullptr; }},
    {kRightLiveAssist, KELD_APPL_CLASS_LIVE_ASSIST, 6, 'L', [] { return gKELDGUI_HANDLERS.liveAssistWind != nullptr; }},
    {kRightTimeline, KELD_APPL_CLASS_TIMELINE_EDITOR, 7, 'E', always},
};
constexpr Special kDevices[] = {
    {kRightSpotter, KELD_APPL_CLASS_SPOTTER, 8, 0, [] { return gKELDGUI_HANDLERS.specialSpotter != nullptr; }},
    {kRightRouting, KELD_APPL_CLASS_ROUTING, 9, 0, [] { return gKELDGUI_HANDLERS.specialRouting != nullptr; }},
};
constexpr Special kAdmin[] = {
    {0, KELD_APPL_CLASS_CONFIG_NAVIGATOR, 10, 0, [] { return gKELDGUI_HANDLERS.configNaviNew != nullptr; }},
};

const uint8_t kSeparator[] = {1, '-'};

// Appends the group's usable items after a separator; none, no separator.
template <size_t N>
void appendGroup(CPMENU *menu, const Special (&group)[N], uint32_t rights, bool admin)
{
    // Set with the first item that passes, so the separator is put in late and a group without
    // usable items leaves no trace.
    bool separated = false;
    for (const Special &s : group) {
        // A right of 0 cannot be tested against the mask; it marks an item that depends on admin
        // instead.
        if (!(s.right ? (rights & s.right) != 0 : admin) || !s.there()) continue;
        if (!separated) CP_MENU_APPEND_ITEM(menu, kSeparator, 0, 0);
        separated = true;
        CP_MENU_APPEND_ITEM(menu, GETRESSTR(KELDGUI_STRINGS, s.text), s.command, 0);
        // The item just appended is the last one, so the menu's item count is its number.
        if (s.key) CP_MENU_SET_ITEM_CMD(menu, CP_MENU_COUNT_ITEMS(menu), uint32_t(uint8_t(s.key)));
    }
}

void addAction(uint32_t code)
{
    uint8_t group[256], action[256];
    GET_IND_STRING(group, KELDGUI_STRINGS, KELDGUI_STR_ACTION_GROUP);
    // The action's name follows the group's name in the string list: code 3 takes string 11 + 3 =
    // 14. A new action therefore needs its string at the matching place.
    GET_IND_STRING(action, KELDGUI_STRINGS, int16_t(KELDGUI_STR_ACTION_GROUP + code));
    HIFD_ADD_NEEDS(group, action, code, KELDGUI_ACTION_KIND_PRESS, _KELDGUI_HIFD_HOOK, 0);
}

KELDACM_CLIENT_INFO *currentInfo() { return KELDCLM_GET_CURRENT_INFO(); }

// The classes close-all kills, in order.
constexpr uint32_t kCloseOrder[] = {
    3307, KELD_GUI_CLASS_PROJECT, 3312, KELD_APPL_CLASS_SPOTTER, KELD_GUI_CLASS_CLIP_VIEW, KELD_GUI_CLASS_MATERIAL,
    3332, KELD_APPL_CLASS_NAVIGATOR, KELD_APPL_CLASS_EVENT_NAVIGATOR, KELD_APPL_CLASS_CONFIG_NAVIGATOR, 3313, 3325,
    KELD_APPL_CLASS_ROUTING, 3302, KELD_APPL_CLASS_TIMELINE_EDITOR, 3316, 3317, KELD_APPL_CLASS_FILING,
    KELD_APPL_CLASS_LIVE_ASSIST, KELD_GUI_CLASS_FINAL_VERSION, KELD_GUI_CLASS_CONTAINER, 3324, KELD_GUI_CLASS_FINDER,
    3327, KELD_GUI_CLASS_MARKER, KELD_APPL_CLASS_CONTINUOUS_INGEST,
};

}  // namespace

void KELDGUI_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    const uint32_t encoding =
        info && info->language == KELD_COM_LANG_CYRILLIC ? MM_ENC_MAC_CYRILLIC : MM_ENC_MAC_ROMAN;
    CP_MENU_APPEND_ITEM_WITH_ENCODING(menu, text, command, int16_t(subMenu), encoding);
}

void KELDGUI_CLOSE_ALL(void)
{
    for (uint32_t cls : kCloseOrder) CP_WIND_KILL_ALL_BY_ID(cls);
}

int32_t KELDGUI_SPECIALS_MENU_APPEND(CPMENU *menu)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    // Without a context the mask is 0, so the items tied to a module right are left out.
    const uint32_t rights = ctx ? ctx->settings.uiMasks[0] : 0;
    const KELDACM_CLIENT_INFO *info = currentInfo();
    const bool admin = info && (info->rights[KELDACM_RIGHTS_ADMIN_WORD] & KELDACM_RIGHTS_ADMIN_BIT);
    // A null menu skips the items only; the actions below are registered all the same.
    if (menu) {
        appendGroup(menu, kWindows, rights, admin);
        appendGroup(menu, kDevices, rights, admin);
        appendGroup(menu, kAdmin, rights, admin);
    }
    KELDGUI_SPECIALS_ACTIONS_REMOVE();   // never twice
    addAction(KELDGUI_ACTION_CLOSE);
    addAction(KELDGUI_ACTION_SAVE);
    // These two follow the same rights as their menu items, so a control cannot open a window the
    // menu withholds.
    if (rights & kRightNavigator) addAction(KELDGUI_ACTION_NAVIGATOR);
    if ((rights & kRightFiling) && gKELDGUI_HANDLERS.filingView) addAction(KELDGUI_ACTION_FILING);
    return 2;
}

int32_t KELDGUI_SPECIALS_MENU_HANDLE(uint32_t, KELDACM_CLIENT_INFO *info, uint32_t command)
{
    const KELDGUI_HANDLERS &h = gKELDGUI_HANDLERS;
    // Passes info and the further arguments to an entry of the table. The answer is 1 even when
    // the entry is empty, since it says that the command was one of the Specials, not that a
    // window opened. The zeros are written 0u to match the entries' uint32_t parameters.
    const auto call = [info](auto entry, auto... args) {
        if (entry) entry(info, args...);
        return 1;
    };
    switch (command) {
    // These two go through forwarders, which report a message when the entry is empty; the entries
    // below are skipped silently.
    case KELD_APPL_CLASS_NAVIGATOR: KELDGUI_HANDLERS_COM_NAVI_NEW(info); return 1;
    case KELD_APPL_CLASS_TIMELINE_EDITOR: KELDGUI_HANDLERS_TLE_VIEW(0, info); return 1;
    case KELD_APPL_CLASS_FILING: return call(h.filingView, 0u, 0u, 0u, 0u, 0u, 0u);
    case KELD_APPL_CLASS_CONTINUOUS_INGEST: return call(h.cisoWindNew, 0u);
    case KELD_APPL_CLASS_EVENT_NAVIGATOR: return call(h.evmNaviNew);
    case KELD_APPL_CLASS_LIVE_ASSIST: return call(h.liveAssistWind);
    case KELD_APPL_CLASS_SPOTTER: return call(h.specialSpotter);
    case KELD_APPL_CLASS_ROUTING: return call(h.specialRouting);
    case KELD_APPL_CLASS_CONFIG_NAVIGATOR: return call(h.configNaviNew);
    default: return 0;
    }
}

// Hook and reference 0 are the pair addAction registers with, so the four actions go together.
void KELDGUI_SPECIALS_ACTIONS_REMOVE(void) { HIFD_REMOVE_NEEDS(_KELDGUI_HIFD_HOOK, 0); }

void _KELDGUI_HIFD_HOOK(void *, void *, uint32_t code, uintptr_t, double value)
{
    // A control that sends 1 when pressed and 0 when let go acts once this way, not twice.
    if (value == 0) return;
    switch (code) {
    case KELDGUI_ACTION_CLOSE:
        // Works like a click on the close box instead of killing the window outright.
        if (CPWIND *w = CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(0, 0, CP_VIEW_K_DOCUMENT)) CP_WIND_HIT_CLOSEBOX(w);
        break;
    case KELDGUI_ACTION_SAVE: CP_WIND_SEND_EVENT(CP_WM_SAVE, 0, 0, 0, 0, 0); break;
    case KELDGUI_ACTION_NAVIGATOR: KELDGUI_HANDLERS_COM_NAVI_NEW(currentInfo()); break;
    case KELDGUI_ACTION_FILING:
        if (gKELDGUI_HANDLERS.filingView) gKELDGUI_HANDLERS.filingView(currentInfo(), 0, 0, 0, 0, 0, 0);
        break;
    default: break;
    }
}

CP_CICON *KELD_GUI_COM_GET_KIND_ICON(uint32_t kind)
{
    static const int16_t kIcons[] = {3311, 4200, 4218, 4216, 3350, 3351};
    static CP_CICON *sTable[7];
    static bool sLoaded;
    // Keeps the index within the table of seven, whose place 0 stays unused.
    if (kind == 0 || kind > 6) return nullptr;
    if (!sLoaded) {
        // Set before loading, so a missing icon stays null and is not looked for again on later
        // calls. Kind 3 gets kIcons[2], which is 4218.
        sLoaded = true;
        for (uint32_t k = 1; k <= 6; k++) sTable[k] = GETCICON(kIcons[k - 1]);
    }
    return sTable[kind];
}
