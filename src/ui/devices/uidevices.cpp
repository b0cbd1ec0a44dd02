/*
 * uidevices.cpp -- the folder's one register function.
 */
#include "ui/devices/uidevices.h"

#include "app/acmeng.h"
#include "app/appl.h"
#include "app/applsetup.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/strings.h"
#include "commui/hostsel.h"
#include "devices/devmancl.h"
#include "devices/ioport.h"
#include "devices/rtc.h"
#include "devices/srs422a.h"
#include "devices/srs422aemu.h"
#include "devices/umd.h"
#include "devices/uvw.h"
#include "ui/devices/devmandlg.h"
#include "ui/devices/ioportprefs.h"
#include "ui/devices/ioportwin.h"
#include "ui/devices/promptwin.h"
#include "devices/vdcp.h"
#include "devices/vdcpemu.h"
#include "ui/devices/rtcmon.h"
#include "ui/devices/rtcprefs.h"
#include "ui/devices/srs422aprefs.h"
#include "ui/devices/srs422aemuprefs.h"
#include "ui/devices/vdcpemuwin.h"
#include "ui/devices/vdcpmon.h"
#include "ui/devices/vdcpprefs.h"
#include "devices/vsr.h"
#include "ui/devices/vsrwin.h"

namespace {
void *rtcNew(const uint8_t *settings) { return RTC_NEW(settings); }

void rtcKill(void **clock)
{
    auto *c = static_cast<RTC_CLOCK *>(clock ? *clock : nullptr);
    RTC_KILL(&c);
    if (clock) *clock = nullptr;
}

int32_t timLock(void *server, uint32_t type, void *data, void *pipe)
{
    return TIM_LOCK_HANDLE_SERVER_MESSAGE(static_cast<CLS_SERVER *>(server), type, data, static_cast<CLS_PIPE *>(pipe));
}
// The host dialogs of the UVW-1400 VTR and of an under-monitor display.
int32_t selectHost(CLS_ADR *adr, const char *prompt)
{
    uint8_t p[64];
    STR_C2P(prompt, p);
    return CLS_SELECT_HOST(adr, p) == 1;
}
int32_t uvwEditPrefs(CLS_ADR *adr) { return selectHost(adr, "Device Connection"); }
int32_t umdEditAddress(CLS_ADR *adr) { return selectHost(adr, "Select UMD Connection"); }

constexpr uint32_t kClock = offsetof(KELD_APPL_SETUP_REC, rtc);
const CP_SETREC_FIELD kClockFields[] = {RTC_SETREC_FIELDS(kClock)};
}  // namespace

void KELD_UI_DEVICES_REGISTER(void)
{
    KELD_APPL_SETUP_ADD_FIELDS(kClockFields, sizeof kClockFields / sizeof kClockFields[0],
                               [](uint8_t *rec, const CP_SETREC_FIELD *f) { RTC_SETREC_CHANGED(rec, kClock, f); });
    gKELD_APPL_DEVICES = {
        .rtcInitPrefs = RTC_INIT_PREFS,
        .rtcNew = rtcNew,
        .rtcKill = rtcKill,
        .timLockServerMessage = timLock,
        .rtcPrefs = gRTC_PREFS_MODULE,
    };
    gRTC_HANDLERS = {
        .pipeProved = KELDACM_PIPE_PROVED,
        .monitorOpen = RTC_MONITOR_OPEN,
        .monitorKill = RTC_MONITOR_KILL,
    };
    gSRS422A_HANDLERS = {.editPrefs = SRS422A_EDIT_PREFS};
    gSRS422A_EMU_HANDLERS = {.editPrefs = SRS422A_EMU_EDIT_PREFS_DIALOG};
    gDEVMAN_CL_WINDOWS = {
        .selectHost = CLS_SELECT_HOST,
        .chooser = DEVMAN_CL_CHOOSER,
    };
    gVDCP_HANDLERS = {
        .editPrefs = _VDCP_EDIT_PREFS_HOOK,
        .monitorOpen = VDCP_MONITOR_OPEN,
        .monitorKill = VDCP_MONITOR_KILL,
    };
    gVDCP_EMU_HANDLERS = {
        .editPrefs = VDCP_EMU_EDIT_PREFS_DIALOG,
        .monitorOpen = VDCP_EMU_MONITOR_OPEN,
        .monitorKill = VDCP_EMU_MONITOR_KILL,
    };
    gVSR_HANDLERS = {
        .editPrefs = _VSR_EDIT_PREFS_HOOK,
        .monitorOpen = VSR_MONITOR_OPEN,
        .monitorKill = VSR_MONITOR_KILL,
    };
    gUVW_HANDLERS = {.editPrefs = uvwEditPrefs};
    gUMD_HANDLERS = {.editAddress = umdEditAddress};
    PROMPT_WINDOWS_REGISTER();
    gIOPORT_HANDLERS = {
        .panelAttach = _IOPORT_PANEL_ATTACH,
        .panelDettach = _IOPORT_PANEL_DETTACH,
        .prefs = _IOPORT_PREFS_HOOK,
    };
}
