/*
 * xmlipanel.cpp -- the XML interface's panel "XML Interface" of the
 * preferences dialog (xmlipanel.h).
 */
#include "ui/xmli/xmlipanel.h"

#include <algorithm>

#include "app/acmrec.h"
#include "app/appl.h"
#include "controls/buttons.h"
#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/prefpanels.h"
#include "xmli/xmlitr.h"

namespace {
// Offers the administrator a preferences panel and moves values between its items and
// gKELD_XMLI_PREFS. KELD_XMLI_PREFS_APPEND passes that record along with the window hook, which
// finds it again as its user pointer. The hook copies the record into the items at CP_WM_INIT and
// back at CP_WM_PANEDONE; in between, edits live in the items only.
const uint8_t kPanelName[] = "\x0D" "XML Interface";
const uint8_t kGroupTitle[] = "\x0A" "Interfaces";
const uint8_t kPortLabel[] = "\x04" "Port";
const uint8_t kMaxLabel[] = "\x0F" "Max Connections";
constexpr uint32_t kAdministrator = 1;

N_TN *numberField(CPWIND *w, uint16_t index, const uint8_t *label, uint16_t value)
{
    N_TN *f = N_TN_INIT(nullptr, w, index, label, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0,
                        1, 65535);
    if (f) N_TN_SETVAL(f, value);
    return f;
}

// Reads a number back from its field. A field that is not found keeps the old setting; otherwise 0
// becomes 1, 70000 becomes 65535, and a fraction is cut off by the cast.
uint16_t numberOf(CPWIND *w, uint16_t index, uint16_t old)
{
    N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index));
    if (!f) return old;
    // Must come before the read of f->value, which otherwise may lag behind the text typed.
    _N_TN_TEXTTOVAL(f);
    return uint16_t(std::clamp<double>(f->value, 1, 65535));
}

// The port and maximum of a transport only while it is on.
void enableFields(CPWIND *w, uint16_t box)
{
    const int32_t on = CP_ELEMENT_GETVAL(w, box) ? 1 : 0;
    const uint16_t first = box == KELD_XMLI_EL_TCP ? KELD_XMLI_EL_TCP_PORT : KELD_XMLI_EL_HTTP_PORT;
    CP_ELEMENT_SETSTATE(w, first, on);
    // Relies on each transport's maximum having the index right after its port.
    CP_ELEMENT_SETSTATE(w, first + 1, on);
}
}  // namespace

int32_t KELD_XMLI_PREFS_APPEND(PP_DIALOG *d)
{
    // Without the call or a current user nobody can be shown to be the administrator, so no panel
    // is added.
    if (!d || !gKELD_APPL_CLM.getCurrentInfo) return 0;
    const KELDACM_CLIENT_INFO *info = gKELD_APPL_CLM.getCurrentInfo();
    if (!info || info->userId != kAdministrator) return 0;
    PP_ADD_PANEL(d, kPanelName, KELD_XMLI_PREFS_DITL, KELD_XMLI_PREFS_ICON, _KELD_XMLI_PREFS_WIND_HOOK,
                 &gKELD_XMLI_PREFS, KELD_XMLI_PREFS_PANEL);
    return 1;
}

uint32_t _KELD_XMLI_PREFS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *p = static_cast<KELD_XMLI_PREFS *>(user);
    if (!p) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_XMLI_EL_HTTP_MAX)) break;   // items not there yet
        CPGUI_MAKE_GROUP(w, KELD_XMLI_EL_GROUP, kGroupTitle);
        CP_ELEMENT_SETVAL(w, KELD_XMLI_EL_AE, p->appleEvents ? 1 : 0);
        CP_ELEMENT_SETVAL(w, KELD_XMLI_EL_TCP, p->rawTcp ? 1 : 0);
        CP_ELEMENT_SETVAL(w, KELD_XMLI_EL_HTTP, p->http ? 1 : 0);
        numberField(w, KELD_XMLI_EL_TCP_PORT, kPortLabel, p->tcpPort);
        numberField(w, KELD_XMLI_EL_TCP_MAX, kMaxLabel, p->tcpMax);
        numberField(w, KELD_XMLI_EL_HTTP_PORT, kPortLabel, p->httpPort);
        numberField(w, KELD_XMLI_EL_HTTP_MAX, kMaxLabel, p->httpMax);
        // Needs the number fields made above, since it sets their state from the two boxes.
        enableFields(w, KELD_XMLI_EL_TCP);
        enableFields(w, KELD_XMLI_EL_HTTP);
        for (uint16_t i : {KELD_XMLI_EL_AE, KELD_XMLI_EL_TCP, KELD_XMLI_EL_TCP_PORT, KELD_XMLI_EL_TCP_MAX,
                           KELD_XMLI_EL_HTTP, KELD_XMLI_EL_HTTP_PORT, KELD_XMLI_EL_HTTP_MAX})
            CP_WIND_ADD_FOCUS(w, i);
        break;
    case CP_WM_HIT:
    case CP_WM_VALUE:
        if (index == KELD_XMLI_EL_TCP || index == KELD_XMLI_EL_HTTP) {
            // The standard handling runs first, so that enableFields reads the box as this event
            // leaves it.
            const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            enableFields(w, uint16_t(index));
            return r;
        }
        break;
    case CP_WM_PANEDONE:
        // The last item stands for all of them: without it the panel was not filled, and reading
        // it back would overwrite good settings.
        if (!CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_XMLI_EL_HTTP_MAX)) break;
        p->appleEvents = CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_AE) ? 1 : 0;
        p->rawTcp = CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_TCP) ? 1 : 0;
        p->http = CP_ELEMENT_GETVAL(w, KELD_XMLI_EL_HTTP) ? 1 : 0;
        // The present setting goes in as the fallback, so a missing field changes nothing.
        p->tcpPort = numberOf(w, KELD_XMLI_EL_TCP_PORT, p->tcpPort);
        p->tcpMax = numberOf(w, KELD_XMLI_EL_TCP_MAX, p->tcpMax);
        p->httpPort = numberOf(w, KELD_XMLI_EL_HTTP_PORT, p->httpPort);
        p->httpMax = numberOf(w, KELD_XMLI_EL_HTTP_MAX, p->httpMax);
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
