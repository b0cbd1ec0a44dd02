/*
 * dbui.cpp -- NTM_UI_REGISTER (see dbui.h).
 */
#include "dbui/dbui.h"

#include "controls/msgbox.h"
#include "controls/stddlg.h"
#include "core/notice.h"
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
    if (base->monitor) CP_WIND_SET_PROPERTY(base->monitor, CP_WIND_P_TITLE, 0, base->name);
}

void baseClosing(NTM_BASE *base)
{
    if (base->monitor && CP_WIND_EXISTS(base->monitor)) CP_WIND_KILL(base->monitor);
    base->monitor = nullptr;
}

void *progressOpen(const uint8_t *title) { return PROG_SETUP(title); }
void progressText(void *shown, const uint8_t *text) { PROG_SETUP_BOX_TITLE(static_cast<CPWIND *>(shown), text); }
void progressDraw(void *shown, double total, double done) { PROG_DRAW(static_cast<CPWIND *>(shown), total, done); }
void progressClose(void *shown) { PROG_EXIT(static_cast<CPWIND *>(shown)); }
void alert(const uint8_t *text) { CP_STDDLG_ALERT(text, 0, 0, 0); }

}  // namespace

void NTM_UI_REGISTER(void)
{
    gNTM_UI_HANDLERS.baseOpened = baseOpened;
    gNTM_UI_HANDLERS.baseClosing = baseClosing;
    gNTM_UI_HANDLERS.clientClosing = NTM_UI_WIND_KILL_ALL_FOR_CLIENT;
    gNTM_UI_HANDLERS.exportDialog = NTM_EXCHANGE_EXPORT_DLG;
    gNTM_UI_HANDLERS.importDialog = NTM_EXCHANGE_IMPORT_DLG;
    gNTM_UI_HANDLERS.askImportFormat = _NTM_EXCHANGE_ASK_IMPORT_FORMAT;

    gCP_NOTICE_HANDLERS.progressOpen = progressOpen;
    gCP_NOTICE_HANDLERS.progressText = progressText;
    gCP_NOTICE_HANDLERS.progressDraw = progressDraw;
    gCP_NOTICE_HANDLERS.progressClose = progressClose;
    gCP_NOTICE_HANDLERS.busyGet = CU_GET;
    gCP_NOTICE_HANDLERS.busySet = CU_SET;
    gCP_NOTICE_HANDLERS.busyReset = CU_RESET;
    gCP_NOTICE_HANDLERS.alert = alert;
}
