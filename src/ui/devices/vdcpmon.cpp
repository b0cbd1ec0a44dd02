/*
 * vdcpmon.cpp -- the monitor windows of the disk-server controllers.
 */
#include "ui/devices/vdcpmon.h"

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/memory.h"
#include "devices/vdcp.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "platform/display.h"

namespace {
// Shows the state of a disk-server controller in a window laid out for VDCP or for AMP.
// VDCP_MONITOR_OPEN picks dialog and hook by the device's amp flag and passes the device along as
// the hook's user value. At init the hook builds the number fields; on a window idle it copies the
// device's values into the elements if the changed flag is set, clearing that flag first. Both
// hooks hand what they don't finish themselves to common, which hides the window on close and
// detaches it from the device when it is killed.
constexpr uint8_t kRecordBase = 128;
constexpr uint16_t kLatchedLamps = 24, kByteLamps = 8;

// The two dialogs number the same three fields differently (41, 42, 43 against 1, 2, 3), so the
// shared helpers take the element numbers from here.
struct Fields {
    uint16_t remain, port, clips;
};
constexpr Fields kVdcpFields = {VDCP_MON_REMAIN, VDCP_MON_PORT, VDCP_MON_CLIPS};
constexpr Fields kAmpFields = {VDCP_AMP_MON_REMAIN, VDCP_AMP_MON_PORT, VDCP_AMP_MON_CLIPS};

N_TN *field(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

void initFields(CPWIND *w, const Fields &f)
{
    // A Pascal string: \x0B is the length, 11 for "Time Remain", and has to change with the text.
    N_TN_INIT(nullptr, w, f.remain, reinterpret_cast<const uint8_t *>("\x0B" "Time Remain"), N_TN_K_SMPTE,
              N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0, 0);
    N_TN_INIT(nullptr, w, f.port, reinterpret_cast<const uint8_t *>("\x0D" "Selected Port"), N_TN_K_INT,
              N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, -255, 255);
    N_TN_INIT(nullptr, w, f.clips, reinterpret_cast<const uint8_t *>("\x0A" "Open Clips"), N_TN_K_INT,
              N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0, 4294967295.0);
    for (uint16_t i : {f.remain, f.port, f.clips}) CP_ELEMENT_SET_PROPERTY_BY_VAL(w, i, CP_ELEMENT_P_READONLY, 1);
}

void showFields(CPWIND *w, const Fields &f, const VDCP_DEVICE *c)
{
    if (N_TN *t = field(w, f.remain)) N_TN_SETVALSMPTE(t, c->remaining);
    if (N_TN *t = field(w, f.port)) N_TN_SETVAL(t, c->selectedPort);
    if (N_TN *t = field(w, f.clips)) N_TN_SETVAL(t, MEM_LLD_COUNT(c->clips));
}

// Bit 7 first: lamps first .. first + 7.
void showByte(CPWIND *w, uint16_t first, uint8_t bits, bool latch)
{
    for (uint16_t i = 0; i < kByteLamps; i++) {
        // Bit 7 belongs to the first lamp: bits 0x05 with first 25 light lamps 30 and 32.
        const bool on = bits & (0x80 >> i);
        // With latch a clear bit leaves its lamp alone, so one lit by an earlier update stays lit.
        if (on || !latch) CP_ELEMENT_SETVAL(w, first + i, on ? 1 : 0);
    }
}

bool isLamp(int16_t index)
{
    return (index >= VDCP_MON_BYTE3 && index < VDCP_MON_REMAIN) || index == VDCP_MON_RECORD;
}

uint32_t common(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, VDCP_DEVICE *c)
{
    if (msg == CP_WM_CLOSE) {
        CP_WIND_HIDE(w);   // the controller keeps it until it goes
        return 1;
    }
    // The comparison keeps the death of some other window from clearing the device's pointer.
    if (msg == CP_WM_KILLBEGIN && c && c->monitor == w) c->monitor = nullptr;
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
}  // namespace

void *VDCP_MONITOR_OPEN(VDCP_DEVICE *device)
{
    // A server without a display opens no window.
    if (!device || gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    CPWIND *w = device->amp ? CP_WIND_NEW_EXT(VDCP_AMP_MONITOR_DLOG, VDCP_MONITOR_KIND, _VDCP_AMP_MONITOR_HOOK, device,
                                              0, nullptr, VDCP_AMP_MONITOR_CLASS)
                            : CP_WIND_NEW_EXT(VDCP_MONITOR_DLOG, VDCP_MONITOR_KIND, _VDCP_MONITOR_HOOK, device, 0,
                                              nullptr, VDCP_MONITOR_CLASS);
    if (!w) return nullptr;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, device->name);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void VDCP_MONITOR_KILL(void *window) { CP_WIND_KILL(static_cast<CPWIND *>(window)); }   // an unknown one is ignored

uint32_t _VDCP_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *c = static_cast<VDCP_DEVICE *>(user);
    switch (msg) {
    case CP_WM_INIT: initFields(w, kVdcpFields); break;
    case CP_WM_IDLE:
        if (!c || !c->changed) break;
        // Cleared before the values are read, so a change raised during the update brings another
        // one on the next idle.
        c->changed = 0;
        showFields(w, kVdcpFields, c);
        // Strictly above the base: port 129 lights the lamp, 128 does not.
        CP_ELEMENT_SETVAL(w, VDCP_MON_RECORD, c->selectedPort > kRecordBase ? 1 : 0);
        showByte(w, VDCP_MON_BYTE1, c->status1, false);
        showByte(w, VDCP_MON_BYTE2, c->status2, false);
        // The three bytes start at lamps 1, 9 and 17.
        for (uint16_t i = 0; i < 3; i++) showByte(w, uint16_t(VDCP_MON_BYTE3 + kByteLamps * i), c->status3[i], true);
        break;
    case CP_WM_HIT:
        // The lamps show the server, not the clicks; a click puts a latched one out.
        if (index >= VDCP_MON_BYTE3 && index < VDCP_MON_BYTE3 + kLatchedLamps) CP_ELEMENT_SETVAL(w, index, 0);
        // Returning here keeps lamp clicks away from the standard handling in common.
        if (isLamp(index)) return 1;
        break;
    default: break;
    }
    return common(w, msg, a, index, e, b, c);
}

uint32_t _VDCP_AMP_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *c = static_cast<VDCP_DEVICE *>(user);
    if (msg == CP_WM_INIT) initFields(w, kAmpFields);
    if (msg == CP_WM_IDLE && c && c->changed) {
        c->changed = 0;
        showFields(w, kAmpFields, c);
    }
    return common(w, msg, a, index, e, b, c);
}
