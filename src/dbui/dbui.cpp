/*
 * dbui.cpp -- NTM_UI_REGISTER (see dbui.h).
 */
#include "dbui/dbui.h"

#include "db/base.h"
#include "db/record.h"
#include "db/uinotice.h"
#include "dbui/basemon.h"
#include "dbui/exchdlg.h"
#include "dbui/recwind.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// The base's monitor, made hidden with it and titled with its name.
void baseOpened(NTM_BASE *base)
{
    base->monitor = CP_WIND_NEW_EXT(uint32_t(NTM_BASE_MONITOR_DLOG), NTM_BASE_MONITOR_KIND, _NTM_BASE_MON_HOOK, base, 0,
                                    nullptr, NTM_BASE_MONITOR_CLASS);
    // If no window could be made, the monitor stays null and the base simply has none; baseClosing
    // copes with that.
    if (base->monitor) CP_WIND_SET_PROPERTY(base->monitor, CP_WIND_P_TITLE, 0, base->name);
}

void baseClosing(NTM_BASE *base)
{
    // A non-null pointer does not prove the window still exists, so that is asked before the kill.
    // Clearing the pointer afterwards makes a second call do nothing.
    if (base->monitor && CP_WIND_EXISTS(base->monitor)) CP_WIND_KILL(base->monitor);
    base->monitor = nullptr;
}

}  // namespace

// Only stores function pointers, so a repeated call leaves the same table and no window appears
// until a handler is called.
void NTM_UI_REGISTER(void)
{
    gNTM_UI_HANDLERS.baseOpened = baseOpened;
    gNTM_UI_HANDLERS.baseClosing = baseClosing;
    gNTM_UI_HANDLERS.clientClosing = NTM_UI_WIND_KILL_ALL_FOR_CLIENT;
    gNTM_UI_HANDLERS.exportDialog = NTM_EXCHANGE_EXPORT_DLG;
    gNTM_UI_HANDLERS.importDialog = NTM_EXCHANGE_IMPORT_DLG;
    gNTM_UI_HANDLERS.askImportFormat = _NTM_EXCHANGE_ASK_IMPORT_FORMAT;
}
