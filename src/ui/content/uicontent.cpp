/*
 * uicontent.cpp -- the folder's one register function.
 */
#include "ui/content/uicontent.h"

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clm.h"
#include "content/comhooks.h"
#include "content/contentui.h"
#include "controls/stddlg.h"
#include "db/record.h"
#include "dbui/recselect.h"
#include "gui/clipboard.h"
#include "gui/menu.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/content/clipview.h"
#include "ui/content/comnavi.h"
#include "ui/content/dirsetupdlg.h"
#include "ui/content/engpanes.h"
#include "ui/content/guiclips.h"
#include "ui/content/guiglue.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"
#include "ui/content/projwind.h"
#include "ui/content/tldlg.h"

namespace {

// Fills the tables of calls through which other folders reach these windows. The helpers here fit
// the clipboard, a popup menu and a record choice to the entries they fill; other entries take a
// function directly or a lambda that adapts it. Two tables are assigned whole, which resets
// entries not named, while the others are set entry by entry and keep what was put there
// elsewhere. The clip view and the navigator are registered by calls of their own.
constexpr uint32_t kProxyBase = CP_FOURCC("KLDP"), kProxyTable = CP_FOURCC("PXYT");

// Clears first, so that no flavour of the former contents stays beside the new one. The result is
// that of the set call.
int32_t clipboardSet(const void *data, uint32_t size, uint32_t flavour)
{
    CP_CLIP_CLEAR();
    return CP_CLIP_SET(data, size, flavour);
}

// Pops up a menu at the mouse with the current item checked. The result is 0 when no dialog is on
// top or the menu cannot be had, so callers must not take 0 for an item.
int16_t menuChoose(int16_t menuId, uint16_t current)
{
    CPWIND *dialog = CP_WIND_GET_TOP_DIALOG();
    if (!dialog) return 0;
    CPMENU *menu = CP_MENU_GET(menuId, 0);
    if (!menu) return 0;
    CP_MENU_SET_ITEM_CHECK(menu, current, 1);
    CP_POINT m{};
    CP_VIEW_GET_GLOBAL_MOUSE(dialog->view, &m);
    // The point is packed with v in the upper 16 bits and h in the lower. The casts to uint16_t
    // keep the sign of a negative h out of the upper half: v = 2 and h = -1 give 0x0002FFFF.
    const int16_t item = CP_MENU_POPUP(menu, uint32_t(uint16_t(m.v)) << 16 | uint16_t(m.h), current, nullptr);
    CP_MENU_KILL(menu);
    return item;
}

int32_t proxySelect(uint32_t *chosen)
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    // Comparing with 1 turns every other outcome into 0. Without an application context the choice
    // is made with a null connection.
    return NTM_UI_RECORD_SELECT_BY_FIELD(chosen, kProxyBase, kProxyTable, NTM_HEADER_ID,
                                         ctx ? ctx->conn[KELDACM_CONN_RENDER] : nullptr, 0xFFFFFFFFu, 0, nullptr) == 1;
}

}  // namespace

void KELD_UI_CONTENT_REGISTER(void)
{
    gKELD_CONTENT_WINDOWS = {
        .timelineDialog = KELD_COM_TL_TIMELINE_CREATE_DIALOG,
        .clipboardSet = clipboardSet,
        .menuChoose = menuChoose,
        .volumeSetup = DIR_SERVER_OBJECT_SETUP,
        .proxySelect = proxySelect,
        .askObjurl = CP_STDDLG_ASK_OBJURL,
    };
    gKELDCOM_ENGINE_PANES = {
        .datiqAdd = KELDCOM_DATIQ_PANE_ADD,
        .datiqRemove = KELDCOM_DATIQ_PANE_REMOVE,
        .rtrglueAdd = KELDCOM_RTRGLUE_PANE_ADD,
        .rtrglueRemove = KELDCOM_RTRGLUE_PANE_REMOVE,
    };
    gKELDCOM_GUI_HANDLERS.menuAppendItem = KELDGUI_MENU_APPEND_ITEM;
    // The table hands the element round as void *, so its users need not know the type; the entry
    // below casts it back and must be given only what this one returned.
    gKELDCOM_GUI_HANDLERS.projectElementGet = [](CPWIND *w) -> void * { return KELD_GUI_COM_PROJECT_ELEMENT_GET(w); };
    gKELDCOM_GUI_HANDLERS.projectBinSelect = [](void *e, const uint8_t *name, uint32_t bin) {
        return KELD_GUI_COM_PROJECT_BIN_SELECT(static_cast<KELD_GUI_COM_PROJECT_ELEMENT *>(e), name, bin);
    };
    gKELD_APPL_GUI.fileNewFor = _KELD_GUI_COM_PROJECT_FILE_NEW_FOR;
    gKELDCOM_GUI_HANDLERS.projectWindNew = KELD_GUI_COM_PROJECT_WIND_NEW;
    // The menu is looked up when the entry is called, not at registration, so no reference to it
    // is held in between.
    gKELD_APPL_GUI.guiSpecialsAppend = [] {
        KELDGUI_SPECIALS_MENU_APPEND(CP_MENU_GET_REF(int16_t(KELDCLM_MENU_CLIENT)));
        KELDGUI_COM_NAVI_AT_LOGON();
    };
    gKELD_APPL_GUI.guiSpecialsMenuHandle = KELDGUI_SPECIALS_MENU_HANDLE;
    gKELD_APPL_GUI.guiCloseAll = [] {
        KELDGUI_SPECIALS_ACTIONS_REMOVE();
        KELDGUI_CLOSE_ALL();
    };
    gKELD_APPL_GUI.clipMenuSetup = [] { KELD_GUI_CLIP_MENU_SETUP(CP_MENU_GET_REF(KELDGUI_CLIPS_MENU)); };
    gKELD_APPL_GUI.clipMenuHandle = KELD_GUI_CLIP_MENU_HANDLE;
    _KELDGUI_CLIP_VIEW_REGISTER();
    // File > Save: the windows of this folder that hold unsaved work.
    gKELD_APPL_GUI.fileSaveFor = [](CPWIND *top) -> int32_t {
        // Clip view and navigator report unsaved work themselves. For a project window the
        // modified flag decides, and it counts only if the window really is a project window.
        if (KELDGUI_CLIP_VIEW_IS_DIRTY(top) || KELDGUI_COM_NAVI_QUERY_DIRTY(top)) return 1;
        return _KELD_GUI_COM_PROJECT_WIND_OF(top) && (top->flags & CP_WIND_F_MODIFIED) ? 1 : 0;
    };
    // Zeroed first, so comNaviNew is the one entry this registration offers.
    KELDGUI_HANDLERS navigator{};
    navigator.comNaviNew = KELDGUI_COM_NAVI_NEW;
    KELDGUI_HANDLERS_REGISTER(&navigator);
}
