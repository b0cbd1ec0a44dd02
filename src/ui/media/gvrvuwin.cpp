/*
 * gvrvuwin.cpp -- the VU and peak meter's window (gvrvuwin.h).
 */
#include "ui/media/gvrvuwin.h"

#include "controls/vumeter.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/gvrvu.h"

namespace {

// Shows one meter object in a window whose user data is that same object. openWindow makes the
// window and stores it in the meter; each idle message then passes the meter's levels through
// MST_VU_EXPIRE and copies them into the controls, while a change of the listen switch goes back
// to the meter. The meter reaches open, describe and close through the table filled at the end.
constexpr uint32_t kMeterMax = 255, kZone1 = 165, kZone2 = 239;
constexpr int16_t kLampVariant = 1;
constexpr int16_t kStereoWidth = 275, kMonoWidth = 137, kHeight = 105;

void setBar(CPWIND *w, uint16_t index, float level)
{
    uint32_t v = MST_VU_BAR(level);
    CP_ELEMENT_SETVAL_BY_TYPE(w, index, CP_VT_U32, &v);
}

void showLevels(CPWIND *w, MST_VU_METER *m)
{
    MST_VU_EXPIRE(&m->levels);
    CP_ELEMENT_SETVAL(w, MST_VU_E_LAMP, m->levels.overload);
    setBar(w, MST_VU_E_BAR2, m->levels.second);
    setBar(w, MST_VU_E_DIAL2, m->levels.second);
    // A single channel is shown from the second reading alone, on BAR2 and DIAL2; the other pair
    // is then left as it is.
    if (m->desc.channels >= 2) {
        setBar(w, MST_VU_E_BAR1, m->levels.first);
        setBar(w, MST_VU_E_DIAL1, m->levels.first);
    }
}

uint32_t vuWindowHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *userData)
{
    auto *m = static_cast<MST_VU_METER *>(userData);
    switch (msg) {
    case CP_WM_INIT:
        if (m) m->windowReady++;
        break;
    case CP_WM_IDLE:
        if (m) showLevels(w, m);
        break;
    case CP_WM_VALUE:
        if (m && index == MST_VU_E_LISTEN) MST_VU_LISTEN(m, CP_ELEMENT_GETVAL(w, MST_VU_E_LISTEN) ? 1 : 0);
        break;
    // Returns before the standard handler, so the window is only hidden and m->window stays set.
    case CP_WM_CLOSE: CP_WIND_HIDE(w); return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

void openWindow(MST_VU_METER *m)
{
    CPWIND *w = CP_WIND_NEW_EXT(uint32_t(MST_VU_DLOG), CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, vuWindowHook, m, 0,
                                nullptr, MST_VU_KIND);
    m->window = w;
    if (!w) return;
    for (uint16_t i : {MST_VU_E_BAR2, MST_VU_E_BAR1})
        N_VU_INIT(nullptr, w, i, N_VU_O_PEAK, 0, kZone1, kZone2, kMeterMax);
    for (uint16_t i : {MST_VU_E_DIAL2, MST_VU_E_DIAL1})
        N_VU_INIT(nullptr, w, i, N_VU_O_ANALOG, 0, kZone1, kZone2, kMeterMax);
    CP_ELEMENT_SETVARIANT(w, MST_VU_E_LAMP, kLampVariant);
    CP_WIND_SHOW(w);
}

void describeWindow(MST_VU_METER *m)
{
    // m->window can still hold the address of a killed window, so its existence is asked before
    // the view is touched.
    if (!m->window || !CP_WIND_EXISTS(m->window)) return;
    if (m->desc.name[0]) CP_WIND_SET_PROPERTY(m->window, CP_WIND_P_TITLE, 0, m->desc.name);
    CP_VIEW_SET_SIZE(m->window->view, m->desc.channels > 1 ? kStereoWidth : kMonoWidth, kHeight, 1);
}

void closeWindow(MST_VU_METER *m)
{
    if (m->window && CP_WIND_EXISTS(m->window)) CP_WIND_KILL(m->window);
}

}   // namespace

void _MST_VU_WINDOW_REGISTER(void)
{
    // Assigns the whole table at once; a field not named here gets its default.
    gMST_VU_WINDOW = {.open = openWindow, .describe = describeWindow, .close = closeWindow};
}
