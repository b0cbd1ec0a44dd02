/*
 * vdcpprefs.cpp -- the setup dialog of the disk-server controller (see
 * vdcpprefs.h).
 */
#include "ui/devices/vdcpprefs.h"

#include <iterator>

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "ui/devices/devsetup.h"

namespace {
// Runs the setup dialog on a VDCP_PREFS. _VDCP_EDIT_PREFS_HOOK starts the shared device-setup
// code, whose window messages come back through _VDCP_SETUP_HOOK and are passed on with init and
// accept as the two callbacks. init builds the number fields from a table and fills them from the
// settings; accept parses the fields and writes them back. Fields are matched to settings by
// position, so the tables must keep one order.
const uint8_t kPrompt[] = "\x17" "Select VDCP Connection:";
const uint8_t kPercent[] = "\x01" "%";
// Total Storage's hours are kept in one byte: the field takes no more.
constexpr double kHoursMax = 255;

// A slot is an index into kNumbers, and the values in init follow the same order. A new field goes
// to the same place in all three.
enum Slot { kPlayPort, kRecPort, kLatencyPlaying, kLatencyCued, kLatencyFix, kHours, kMinutes, kMaxShuttle };
struct Numeric {
    uint16_t element;
    const char *label;
    uint16_t kind;
    double minimum, maximum;
};
const Numeric kNumbers[] = {
    {VDCP_EL_PLAY_PORT, "Play Port ID", N_TN_K_INT, 0, 255},
    {VDCP_EL_REC_PORT, "Rec Port ID", N_TN_K_INT, 0, 255},
    {VDCP_EL_LATENCY_PLAYING, "Play Latency When Playing", N_TN_K_INT, 0, 255},
    {VDCP_EL_LATENCY_CUED, "Play Latency When Cued", N_TN_K_INT, 0, 255},
    {VDCP_EL_LATENCY_FIX, "Latency Fix", N_TN_K_INT, -100, 100},
    {VDCP_EL_STORAGE_HOURS, "Total Storage (H)", N_TN_K_INT, 0, kHoursMax},
    {VDCP_EL_STORAGE_MINUTES, "M", N_TN_K_INT, 1, 59},
    {VDCP_EL_MAX_SHUTTLE, "Max Shuttle", N_TN_K_FLOAT, 1, 100},
};
// The member pointer lets one loop load the flags and another store them; a further check box
// needs just a row in kChecks.
struct Check {
    uint16_t element;
    uint8_t VDCP_PREFS::*flag;
};
const Check kChecks[] = {
    {VDCP_EL_STOP_AS_STILL, &VDCP_PREFS::stopAsStill},
    {VDCP_EL_LOG, &VDCP_PREFS::log},
    {VDCP_EL_PREROLL, &VDCP_PREFS::preroll},
};

// What was typed, taken at the nearest end of the field's range; the
// settings' value where the field could not be made.
template <class T> void take(CPWIND *w, Slot slot, T *value)
{
    if (N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, kNumbers[slot].element))) {
        // Parses the text first, since t->value is what gets stored and may lag behind what was
        // typed.
        _N_TN_TEXTTOVAL(t);
        *value = T(t->value);
    }
}

void init(CPWIND *w, const VDCP_PREFS &p)
{
    // A play port of 0 counts as unset: with playPort 0 and legacyPort 3 the field shows 3, and
    // accept then stores 3 in playPort, leaving legacyPort as it was. A shuttle of 0 likewise
    // shows the default.
    const double values[] = {
        double(p.playPort ? p.playPort : p.legacyPort), double(p.recPort), double(p.latencyPlaying),
        double(p.latencyCued), double(p.latencyFix), double(p.totalStorage[0]), double(p.totalStorage[1]),
        double(p.maxShuttle == 0.0f ? VDCP_MAX_SHUTTLE_DEFAULT : p.maxShuttle),
    };
    // Catches a missing or extra value, but not two in the wrong order.
    static_assert(std::size(values) == std::size(kNumbers));
    for (size_t i = 0; i < std::size(kNumbers); i++) {
        const Numeric &n = kNumbers[i];
        uint8_t label[64];
        STR_C2P(n.label, label);
        N_TN *t = N_TN_INIT(nullptr, w, n.element, label, n.kind, N_TN_O_SINGLE, nullptr, nullptr, 0, n.minimum,
                            n.maximum);
        // A field that could not be made is passed over here, and take later leaves its setting
        // unchanged.
        if (!t) continue;
        if (n.element == VDCP_EL_MAX_SHUTTLE)   // the unit first: the value's text carries it
            CP_ELEMENT_SET_PROPERTY(w, n.element, CP_ELEMENT_P_UNIT, const_cast<uint8_t *>(kPercent));
        N_TN_SETVAL(t, values[i]);   // held to the field's range
    }
    for (const Check &c : kChecks) CP_ELEMENT_SETVAL(w, c.element, p.*c.flag ? 1 : 0);
}

void accept(CPWIND *w, VDCP_PREFS &p)
{
    take(w, kPlayPort, &p.playPort);
    take(w, kRecPort, &p.recPort);
    take(w, kLatencyPlaying, &p.latencyPlaying);
    take(w, kLatencyCued, &p.latencyCued);
    take(w, kLatencyFix, &p.latencyFix);
    take(w, kHours, &p.totalStorage[0]);
    take(w, kMinutes, &p.totalStorage[1]);
    take(w, kMaxShuttle, &p.maxShuttle);
    for (const Check &c : kChecks) p.*c.flag = CP_ELEMENT_GETVAL(w, c.element) ? 1 : 0;
}
}  // namespace

uint32_t _VDCP_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    // Holds nothing of a single dialog, so one static copy serves them all; the settings travel in
    // user.
    static const DEVICE_SETUP<VDCP_PREFS> kSetup = {VDCP_EL_CONNECTION, kPrompt, init, accept};
    return DEVICE_SETUP_EVENT(kSetup, w, msg, a, index, e, b, static_cast<VDCP_PREFS *>(user));
}

int32_t _VDCP_EDIT_PREFS_HOOK(VDCP_PREFS *prefs) { return DEVICE_SETUP_RUN(VDCP_PREFS_DLOG, _VDCP_SETUP_HOOK, prefs); }
