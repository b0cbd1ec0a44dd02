/*
 * smchan.cpp -- the channel settings and the sound panels (smchan.h).
 *
 * The panels write back at window message CP_WM_PANEDONE (OK, or the
 * panel left for another); the "Settings:" dialog keeps what they wrote
 * only when it is confirmed.
 */
#include "ui/media/smchan.h"

#include <algorithm>

#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/ppdialog.h"
#include "controls/textfield.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/prefpanels.h"
#include "media/smout.h"
#include "media/smplay.h"
#include "ui/media/acapdlg.h"
#include "ui/media/smout.h"

namespace {

// Entries of string list 4506.
enum : int16_t { kStrLocal = 43, kStrServer = 44, kStrBuffers = 45, kStrSystem = 46, kStrRepeat = 47 };

struct Field {
    uint16_t element;
    int16_t label;
    double minimum, maximum;
};
// The order is fixed: systemSetUp pairs these rows with its values array by position, and
// systemAccept reads rows 0, 1 and 2 as local seconds, server seconds and buffers.
constexpr Field kFields[] = {
    {SM_SYS_E_LOCAL_SECS, kStrLocal, SM_SECS_MIN, SM_SECS_MAX},
    {SM_SYS_E_SERVER_SECS, kStrServer, SM_SECS_MIN, SM_SECS_MAX},
    {SM_SYS_E_BUFFERS, kStrBuffers, SM_BUFFERS_MIN, SM_BUFFERS_MAX},
};

// The preferences each check box shows, in element order.
uint8_t *checkField(SM_PREFS &p, uint16_t element)
{
    // The result points into p, so one mapping serves both showing and storing a switch.
    switch (element) {
    case SM_SYS_E_REPEAT: return &p.repeatOnUnderrun;
    case SM_SYS_E_SILENCE: return &p.silenceKeepers;
    case SM_SYS_E_MOVIES: return &p.allThroughMovies;
    case SM_SYS_E_ASYNC: return &p.asyncReads;
    case SM_SYS_E_MONITOR: return &p.openMonitor;
    default: return nullptr;
    }
}
// Callers dereference checkField's result unchecked, so an element listed here needs a case there.
constexpr uint16_t kChecks[] = {SM_SYS_E_REPEAT, SM_SYS_E_SILENCE, SM_SYS_E_MOVIES, SM_SYS_E_ASYNC, SM_SYS_E_MONITOR};

double numberOf(CPWIND *w, const Field &f)
{
    // Without a text field the minimum is returned. Otherwise the typed text is first turned into
    // the field's value, then held in range: 1 typed for the buffers gives 2.
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, f.element));
    if (!t) return f.minimum;
    _N_TN_TEXTTOVAL(t);
    return std::clamp(double(int64_t(t->value)), f.minimum, f.maximum);
}

void systemSetUp(CPWIND *w)
{
    // The last element of the panel stands for the whole item list being in the window. SM_INIT
    // must succeed before gSM is read below.
    if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, SM_SYS_E_MONITOR) || !SM_INIT()) return;
    const SM_PREFS &p = gSM->prefs;
    const double values[] = {double(p.localSeconds), double(p.serverSeconds), double(p.bufferCount)};
    for (size_t i = 0; i < std::size(kFields); i++) {
        const Field &f = kFields[i];
        if (N_TN *t = N_TN_INIT_STR(nullptr, w, f.element, SM_PANEL_STRINGS, f.label, N_TN_K_INT,
                                    N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, f.minimum, f.maximum))
            N_TN_SETVAL(t, values[i]);
        CP_WIND_ADD_FOCUS(w, f.element);
    }
    uint8_t title[256];
    GET_IND_STRING(title, SM_PANEL_STRINGS, kStrRepeat);
    CP_ELEMENT_SET_PROPERTY(w, SM_SYS_E_REPEAT, CP_ELEMENT_P_TITLE, title);
    // checkField wants a modifiable record, so the switches are read through a copy of the const
    // preferences.
    SM_PREFS shown = p;
    for (uint16_t e : kChecks) CP_ELEMENT_SETVAL(w, e, *checkField(shown, e) ? 1 : 0);
}

void systemAccept(CPWIND *w)
{
    // Leaving the panel does not start the sound layer: if it is not running, nothing is stored.
    if (!gSM || !CP_ELEMENT_FIND_BY_INDEX(w->elements, SM_SYS_E_MONITOR)) return;
    SM_PREFS &p = gSM->prefs;
    // The stored fields are 16 bits wide: larger seconds keep their top.
    p.localSeconds = uint16_t(std::min(numberOf(w, kFields[0]), 65535.0));
    p.serverSeconds = uint16_t(std::min(numberOf(w, kFields[1]), 65535.0));
    // No second cap is needed here, since the range already ends at 100, well inside 16 bits.
    p.bufferCount = uint16_t(numberOf(w, kFields[2]));
    for (uint16_t e : kChecks) *checkField(p, e) = CP_ELEMENT_GETVAL(w, e) ? 1 : 0;
}

N_PU *outputPopup(CPWIND *w)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, SM_CHAN_E_OUTPUT);
    // hookData is read as a popup only when the element's type says it is one.
    return e && e->type == CP_ELEMENT_T_POPUP ? static_cast<N_PU *>(e->hookData) : nullptr;
}

void channelSetUp(CPWIND *w, SM_CHANNEL_SETTINGS *s)
{
    if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, SM_CHAN_E_OUTPUT)) return;
    // The popup is created first because its menu is then filled in place; N_PU_MENU_CHANGED tells
    // it about the added items before a value is set.
    N_PU *pu = N_PU_INIT(nullptr, SM_OUTPUT_MENU, w, SM_CHAN_E_OUTPUT, 0);
    CPMENU *m = pu ? N_PU_GET_MENU(pu) : nullptr;
    if (!m) {
        if (pu) N_PU_SETVAL(pu, 1);
        return;
    }
    SM_FILL_OUTPUT_MENU(m);
    N_PU_MENU_CHANGED(pu, 0);
    // The default output and one device are the same choice.
    const int16_t devices = int16_t(CP_MENU_COUNT_ITEMS(m) - 1);
    // With one device or none the popup is switched off and shows item 1, which channelPrefs'
    // write-back at CP_WM_PANEDONE turns into device index 0.
    if (devices <= 1) {
        CP_ELEMENT_SETSTATE(w, SM_CHAN_E_OUTPUT, 0);
        N_PU_SETVAL(pu, 1);
    } else {
        // Items count from 1 and indexes from 0: index 2 shows item 3. An index beyond the list,
        // say 7 with 3 devices, is held to the last item, 4.
        N_PU_SETVAL(pu, std::min<int32_t>(s->deviceIndex + 1, devices + 1));
    }
}

}   // namespace

int32_t SM_CHANNEL_PREFS_INIT(SM_CHANNEL_SETTINGS *s)
{
    if (!s) return 0;
    // Index 1 is the first listed device; the default output would be 0.
    s->deviceIndex = 1;
    ACAP_INIT_PREFS(&s->capture);
    return 1;
}

uint32_t _SM_CHANNEL_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *s = static_cast<SM_CHANNEL_SETTINGS *>(user);
    if (s) switch (msg) {
        case CP_WM_INIT: channelSetUp(w, s); break;
        case CP_WM_PANEDONE:
            // This reverses the + 1 of channelSetUp. The floor of 0 keeps an unset popup value of
            // 0 from becoming 65535 in the 16-bit field.
            if (N_PU *pu = outputPopup(w)) s->deviceIndex = uint16_t(std::max<int32_t>(N_PU_GETVAL(pu) - 1, 0));
            break;
        case CP_WM_HIT:
            if (index == SM_CHAN_E_CAPTURE) {
                ACAP_CONFIG(&s->capture);
                return 1;
            }
            break;
        default: break;
        }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

uint32_t SM_PREFS_PANEL(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (msg == CP_WM_INIT) systemSetUp(w);
    else if (msg == CP_WM_PANEDONE) systemAccept(w);
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void SM_CHANNEL_PREFS_APPEND(PP_DIALOG *d, const uint8_t *name, SM_CHANNEL_SETTINGS *s)
{
    if (!d) return;
    PP_ADD_PANEL(d, name, SM_CHAN_DITL, SM_PANEL_ICON, _SM_CHANNEL_PREFS, s, SM_CHAN_PANEL);
    uint8_t system[256];
    GET_IND_STRING(system, SM_PANEL_STRINGS, kStrSystem);
    PP_ADD_PANEL(d, system, SM_SYSTEM_DITL, SM_PANEL_ICON, SM_PREFS_PANEL, nullptr, SM_SYSTEM_PANEL);
}

uint8_t SM_CHANNEL_PREFS(SM_CHANNEL_SETTINGS *s)
{
    // A running sound layer is required because its preferences are copied below.
    if (!s || !SM_INIT()) return 0;
    PP_DIALOG *d = PP_INIT(0, 0, reinterpret_cast<const uint8_t *>("\x09Settings:"));
    if (!d) return 0;
    // A panel left for the other one writes back at once: the dialog edits
    // copies, and only OK keeps them.
    SM_CHANNEL_SETTINGS edited = *s;
    // The system panel writes straight into gSM->prefs when it is left, so this copy is what a
    // cancelled dialog puts back.
    const SM_PREFS prefs = gSM->prefs;
    // The literal is split because C would otherwise read the C of Channel as another hex digit of
    // the length byte.
    SM_CHANNEL_PREFS_APPEND(d, reinterpret_cast<const uint8_t *>("\x07" "Channel"), &edited);
    const uint8_t result = PP_HANDLE_PANEL(d) ? 1 : 0;
    PP_KILL(d);
    // The channel settings reach the caller only here; a cancelled dialog leaves *s as it was.
    if (result) *s = edited;
    else if (gSM) gSM->prefs = prefs;
    return result;
}
