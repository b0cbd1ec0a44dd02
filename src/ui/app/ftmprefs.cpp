/*
 * ftmprefs.cpp -- the file transfer manager's two panels of the
 * preferences dialog: "FTM Settings" (automatic removal of finished
 * transfers and their age) and "FTM Network ID" (the server's settings,
 * the communication layer's own panel). Both edit the module's record;
 * confirmed, the record is written, cancelled, read back.
 */
#include "ui/app/ftmprefs.h"

#include "app/ftm.h"
#include "app/ftmglue.h"

#include <algorithm>

#include "app/appl.h"
#include "commui/srvprefs.h"
#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/resources.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/prefpanels.h"

namespace {

enum : uint16_t { kAutoRemove = 1, kHours = 2 };
enum : int16_t { kStrPanel = 1, kStrNetwork = 2, kStrHours = 3, kStrUnit = 4 };
// Element property: the unit text after a number.
constexpr int32_t kPropUnit = 46;

// The hours field only while removal is on.
void dimHours(CPWIND *w) { CP_ELEMENT_SETSTATE(w, kHours, CP_ELEMENT_GETVAL(w, kAutoRemove) ? 1 : 0); }

void readBack(CPWIND *w, FTM_SETTINGS *s)
{
    s->autoRemove = CP_ELEMENT_GETVAL(w, kAutoRemove) ? 1 : 0;
    if (N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, kHours))) {
        _N_TN_TEXTTOVAL(f);
        s->hours = uint16_t(std::clamp<double>(f->value, FTM_HOURS_MIN, FTM_HOURS_MAX));
    }
}

}   // namespace

uint32_t _FTM_PREFS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user)
{
    auto *s = static_cast<FTM_SETTINGS *>(user);
    if (!s) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: {
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, kHours)) break;   // items not there yet
        CP_ELEMENT_SETVAL(w, kAutoRemove, s->autoRemove ? 1 : 0);
        if (N_TN *f = N_TN_INIT_STR(nullptr, w, kHours, FTM_PREFS_STRINGS, kStrHours, N_TN_K_INT,
                                    N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, FTM_HOURS_MIN,
                                    FTM_HOURS_MAX)) {
            N_TN_SETVAL(f, s->hours);
            uint8_t unit[256];
            GET_IND_STRING(unit, FTM_PREFS_STRINGS, kStrUnit);
            CP_ELEMENT_SET_PROPERTY(w, kHours, kPropUnit, unit);
        }
        CP_WIND_ADD_FOCUS(w, kHours);
        dimHours(w);
        break;
    }
    case CP_WM_HIT:
        if (index == kAutoRemove) {
            const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the check box flips
            dimHours(w);
            readBack(w, s);
            return r;
        }
        break;
    case CP_WM_KILLBEGIN: readBack(w, s); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t FTM_PREFS_APPEND(PP_DIALOG *d)
{
    FTM_MOD *m = gFTM;
    if (!m || !d) return 0;
    uint8_t name[256];
    GET_IND_STRING(name, FTM_PREFS_STRINGS, kStrPanel);
    PP_ADD_PANEL(d, name, FTM_PREFS_DITL, FTM_PREFS_ICON, _FTM_PREFS_WIND_HOOK, &m->prefs, FTM_PREFS_PANEL);
    GET_IND_STRING(name, FTM_PREFS_STRINGS, kStrNetwork);
    PP_ADD_PANEL(d, name, CLS_SERVER_PANEL, CLS_SERVER_PANEL, CLS_SERVER_PREFS, &m->prefs.server,
                 FTM_PREFS_NETWORK_PANEL);
    return 1;
}

PP_DIALOG *KELD_FTM_PREFS_APPEND(PP_DIALOG *d)
{
    if (_FTM_GET()) FTM_PREFS_APPEND(d);
    return d;
}

void _FTM_PREFS_REGISTER(void)
{
    gKELD_APPL_FTM.prefs = {
        .add = [](PP_DIALOG *d) { KELD_FTM_PREFS_APPEND(d); },
        .apply = [] { KELD_FTM_PREFS_SAVE(); },
        .reload = [] { KELD_FTM_PREFS_LOAD(); },
    };
}
