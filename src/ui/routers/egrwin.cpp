/*
 * egrwin.cpp -- the console status window (egrwin.h). The window's user
 * data is its driver; the driver's `window` names the window while it
 * lives, and the window's end clears it.
 */
#include "ui/routers/egrwin.h"

#include <cstdio>

#include "controls/vumeter.h"
#include "core/strings.h"
#include "gui/ctxmenu.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "routers/egr.h"

namespace {
// Shows one console driver's current values in a window and passes two context-menu commands back
// to that driver. EGR_WIN_OPEN links the pair both ways, the driver as the window's user data and
// the window in the driver, and driverOf accepts a window while both links still agree. The change
// and close notices go through that check, then show rewrites the texts and meters straight from
// the driver, so no copy of its state is kept here.
constexpr uint32_t kZone1 = 40000, kZone2 = 60000;

// Existence is tested before the window's fields are read, so a pointer to a window that has gone
// is not followed. Null is accepted too, and EGR_WIN_CHANGED and EGR_WIN_CLOSE rely on that when
// they get no driver.
EGR_HEAD_DRVR *driverOf(CPWIND *w)
{
    if (!w || !CP_WIND_EXISTS(w) || w->classID != EGR_WIN_CLASS) return nullptr;
    auto *r = static_cast<EGR_HEAD_DRVR *>(w->userData);
    return r && r->window == w ? r : nullptr;
}

void setText(CPWIND *w, int16_t index, const std::string &text)
{
    uint8_t t[256];
    STR_C2P_MAX(text.c_str(), t, 255);
    CP_ELEMENT_SET_PROPERTY(w, uint32_t(index), CP_ELEMENT_P_TITLE, t);
}

void show(CPWIND *w, const EGR_HEAD_DRVR *r)
{
    const char *const names[] = {"Pan", "Tilt", "Roll", "Rail"};
    std::string positions, limits = "Limits:";
    for (int i = 0; i < 4; i++) {
        positions += std::string(i ? "  " : "") + names[i] + " " + std::to_string(r->axis[i].position);
        // Flag bit 4 marks an axis at its limit: with it set on axes 0 and 2 the line reads
        // "Limits: Pan Roll", with none set it stays "Limits:".
        if (r->axis[i].flags & 4) limits += std::string(" ") + names[i];
    }
    setText(w, EGR_WIN_E_POSITIONS, positions);
    setText(w, EGR_WIN_E_HEAD, "Head Select " + std::to_string((r->options & EGR_OPT_CONSOLE) ? r->headSelect
                                                                                              : r->lastHeadSelect));
    setText(w, EGR_WIN_E_LIMITS, limits);
    setText(w, EGR_WIN_E_RATE, "Status replies per second " + std::to_string(r->perSecond));
    for (int i = 0; i < 2; i++) {
        uint32_t v = r->axis[i].extra;
        CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(EGR_WIN_E_METER1 + i), CP_VT_U32, &v);
    }
}
}  // namespace

uint32_t _EGR_WIN_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    // Null for a message that arrives before EGR_WIN_OPEN has stored the window in the driver, so
    // the cases below must test r before they use it.
    EGR_HEAD_DRVR *r = driverOf(w);
    switch (msg) {
    case CP_WM_CTXCHOSEN:
        if (r && a == EGR_WIN_CTX_F1) EGR_HEAD_DRVR_SND(r, nullptr, 0, EGR_CMD_F1_CHECK, 0, 0);
        else if (r && a == EGR_WIN_CTX_HOME) EGR_HEAD_DRVR_GOTO_HOME(r, 0, EGR_HEAD_ALL);
        return 1;
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    case CP_WM_KILLBEGIN:
        CP_CTXM_UNREGISTER_BY_WIND(w, 0);
        // Unlinking here makes later notices find no window, and lets EGR_WIN_OPEN create a new
        // one.
        if (r) r->window = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

void EGR_WIN_OPEN(EGR_HEAD_DRVR *r)
{
    if (!r || r->window) return;
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(EGR_WIN_DLOG), CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, _EGR_WIN_HOOK, r, 0,
                                nullptr, EGR_WIN_CLASS);
    if (!w) return;
    r->window = w;
    uint8_t title[256];
    EGR_WINDOW_TITLE(r, title);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    for (int16_t i : {EGR_WIN_E_METER1, EGR_WIN_E_METER2})
        N_VU_INIT(nullptr, w, uint32_t(i), 0, 0, kZone1, kZone2, EGR_WIN_METER_MAX);
    CP_CTXM_REGISTER_BY_WIND(w, 0, EGR_WIN_MENU);
    show(w, r);
    CP_WIND_SHOW(w);
}

void EGR_WIN_CHANGED(EGR_HEAD_DRVR *r)
{
    auto *w = static_cast<CPWIND *>(r ? r->window : nullptr);
    if (driverOf(w)) show(w, r);
}

void EGR_WIN_CLOSE(EGR_HEAD_DRVR *r)
{
    auto *w = static_cast<CPWIND *>(r ? r->window : nullptr);
    if (!driverOf(w)) return;
    CP_WIND_KILL(w);
    r->window = nullptr;
}

std::string EGR_WIN_TEXT(CPWIND *w, int16_t index)
{
    uint8_t t[256] = {0};
    CP_ELEMENT_GET_PROPERTY(w, uint32_t(index), CP_ELEMENT_P_TITLE, t);
    return STR_TEXT(t);
}
