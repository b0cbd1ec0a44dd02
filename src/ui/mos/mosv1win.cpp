/*
 * mosv1win.cpp -- the playout link's status window (mosv1win.h): item list
 * 3417 with the connection state in a read-only text field (1), a light
 * for the link (2: green ready, yellow resynchronising, red error) and a
 * light for the driver's message block (3: red while NCS messages are
 * held back). Closing it only hides it. Context menu 3323: resynchronise
 * with the NCS, air reset, close.
 */
#include <cstring>

#include "controls/textfield.h"
#include "core/strings.h"
#include "gui/ctxmenu.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "mos/mosdrv.h"
#include "mos/mosv1.h"
#include "ui/mos/mosv1win.h"

namespace {

// Runs one status window for a playout link record, tied to it through r->window. The hook is
// created without user data: it fetches the record with _KELD_MOS_V1x_GET and ignores it unless
// its window is the one being handled. State flows one way, from the record through
// _KELD_MOS_V1x_WIND_SHOW_STATE to the elements, while the context menu sends commands back to the
// link and the driver.
constexpr uint32_t kWindowKind = 71;
constexpr uint32_t kLabelMax = 10;
constexpr double kFieldMax = 40;
enum : int16_t { kState = 1, kLinkLight = 2, kBlockLight = 3 };
constexpr CP_RGB kRed = {0xFFFF, 0, 0}, kGreen = {0, 0xFFFF, 0}, kYellow = {0xFFFF, 0xFFFF, 0};

void light(CPWIND *w, int16_t index, CP_RGB colour)
{
    CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(index), CP_VT_COLOUR, &colour);
}

void setUp(CPWIND *w)
{
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, GETRESSTR(KELD_MOS_V1X_STRINGS, KELD_MOS_V1X_STR_TITLE));
    uint8_t label[32];
    // The cut to ten characters keeps the label small: with the length byte and the two characters
    // added next it takes at most 13 of the 32 bytes.
    STR_COPY_MAX(label, GETRESSTR(KELD_MOS_V1X_STRINGS, KELD_MOS_V1X_STR_LABEL), kLabelMax);
    STR_ADD(label, reinterpret_cast<const uint8_t *>("\x02: "));
    N_TN_INIT(nullptr, w, kState, label, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, kFieldMax);
    CP_ELEMENT_SET_PROPERTY_BY_VAL(w, kState, CP_ELEMENT_P_READONLY, 1);
    for (int16_t index : {kLinkLight, kBlockLight}) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PROGRESS, uint32_t(index), nullptr, 0, nullptr, nullptr);
        // A light is a progress bar with maximum 1 and value 1, so it stays full and its colour
        // alone shows the state.
        uint32_t full = 1;
        CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(index), CP_VT_MAX, &full);
        CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(index), CP_VT_U32, &full);
    }
    CP_CTXM_REGISTER_BY_WIND(w, 0, KELD_MOS_V1X_MENU);
}

// Used both to enable the menu items and to check the chosen one. A link that is synchronised with
// its upper port open still gives false while the resync flag is set, so a second request cannot
// start on top of the first.
bool canResync(const KELD_MOS_V1X *r)
{
    const uint32_t f = r->flags;
    return (f & KELD_MOS_V1X_F_SYNCHRONISED) && (f & KELD_MOS_V1X_F_UPPER_OPEN) && !(f & KELD_MOS_V1X_F_RESYNC);
}

uint32_t hook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    KELD_MOS_V1X *r = _KELD_MOS_V1x_GET();
    if (r && r->window != w) r = nullptr;
    switch (msg) {
    // Returning 1 keeps the close from standard handling; the window lives on and can still be
    // updated and shown.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_HIT:
        if (index == kLinkLight) return 1;
        break;
    case CP_WM_KILLED:
        if (r) r->window = nullptr;
        break;
    case CP_WM_CTXOFFER:
        // For this message b carries the menu about to appear. Air reset needs everything
        // resynchronising needs and the OCTEXT setting as well.
        if (auto *menu = reinterpret_cast<CPMENU *>(b)) {
            const bool resync = r && canResync(r);
            CP_MENU_SET_ITEM_ENABLE(menu, KELD_MOS_V1X_MENU_RESYNC, resync);
            CP_MENU_SET_ITEM_ENABLE(menu, KELD_MOS_V1X_MENU_AIR_RESET,
                                    resync && KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(nullptr));
        }
        return 0;
    case CP_WM_CTXCHOSEN:
        // The conditions are tested again because the link may have changed while the menu was
        // open. If one fails, the choice has no effect but still counts as handled.
        if (a == KELD_MOS_V1X_MENU_CLOSE) CP_WIND_HIDE(w);
        else if (a == KELD_MOS_V1X_MENU_RESYNC && r && canResync(r) && _KELD_MOS_V1x_RO_IN_PLACE().roResync)
            _KELD_MOS_V1x_RO_IN_PLACE().roResync(r);
        else if (a == KELD_MOS_V1X_MENU_AIR_RESET && r && canResync(r) && KELD_MOS_PREFS_OCTEXT_RO_MESSAGES(nullptr))
            MOS_SEND_OCTEXT_RO_AIR_RESET(r->ncsID);
        return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

}   // namespace

// Does not set r->window; the caller has to store the result there, and until then the hook treats
// the window as having no record.
CPWIND *_KELD_MOS_V1x_WIND_NEW(KELD_MOS_V1X *r)
{
    if (!r) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(KELD_MOS_V1X_WINDOW, kWindowKind, hook, nullptr, 0, nullptr, 0);
    if (w) setUp(w);
    return w;
}

void _KELD_MOS_V1x_WIND_SHOW(KELD_MOS_V1X *r)
{
    if (r && r->window && CP_WIND_EXISTS(r->window)) CP_WIND_SHOW_PREFERED(r->window);
}

void _KELD_MOS_V1x_WIND_KILL(KELD_MOS_V1X *r)
{
    if (!r || !r->window) return;
    CPWIND *w = r->window;
    // Cleared before the kill, so the hook no longer matches the record to this window when
    // CP_WM_KILLED arrives.
    r->window = nullptr;
    if (!CP_WIND_EXISTS(w)) return;
    CP_CTXM_UNREGISTER_BY_WIND(w, 0);
    CP_WIND_KILL(w);
}

void _KELD_MOS_V1x_WIND_SHOW_STATE(KELD_MOS_V1X *r, uint8_t gatewayStatus)
{
    CPWIND *w = r && r->window && CP_WIND_EXISTS(r->window) ? r->window : nullptr;
    if (!w) return;
    // Keeps the index into the table of state texts below 8; a state of 9, for example, shows the
    // text for closed.
    const uint32_t state = r->state < 8 ? r->state : KELD_MOS_V1X_CLOSED;
    if (N_TN *f = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, kState)))
        N_TN_SETTEXT(f, GETRESSTR(KELD_MOS_V1X_STRINGS, KELD_MOS_V1X_STATE_TEXT[state]));
    // Any status other than resync and error gives green. The second light does not depend on r:
    // it asks the driver for its message block.
    light(w, kLinkLight, gatewayStatus == KELD_MOS_V1X_GATEWAY_RESYNC ? kYellow
                         : gatewayStatus == KELD_MOS_V1X_GATEWAY_ERROR ? kRed
                                                                       : kGreen);
    light(w, kBlockLight, MOS_GET_MESSAGE_BLOCK() ? kRed : kGreen);
}
