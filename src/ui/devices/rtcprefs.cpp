/*
 * rtcprefs.cpp -- the "RTC" and "TC Reader" panels.
 */
#include "ui/devices/rtcprefs.h"

#include <cstring>
#include <iterator>

#include "app/applsetup.h"
#include "commui/hostsel.h"
#include "controls/popup.h"
#include "controls/ppdialog.h"
#include "core/codes.h"
#include "devices/rtc.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/prefpanels.h"

namespace {
const uint8_t kRtcName[] = "\x03" "RTC";
const uint8_t kReaderName[] = "\x0A" "\tTC Reader";
const uint8_t kReaderTitle[] = "\x13" "TC Reader Settings:";
const uint8_t kHostPrompt[] = "\x11" "Setup Connection:";

struct FlagBox {
    uint16_t element;
    uint32_t flag;
};
constexpr FlagBox kFlagBoxes[] = {
    {RTC_EL_MONITOR, RTC_F_MONITOR}, {RTC_EL_SOURCE, RTC_F_CLOCK_SOURCE}, {RTC_EL_FIXED, RTC_F_FIXED_DATE},
    {RTC_EL_JUMPS, RTC_F_JUMPS},     {RTC_EL_LOG, RTC_F_FULL_LOG},
};
constexpr uint16_t kSourceElements[3] = {RTC_EL_SOURCE1, RTC_EL_SOURCE2, RTC_EL_SOURCE3};
constexpr int16_t kSourceMenus[3] = {RTC_MENU_SOURCE1, RTC_MENU_SOURCE2, RTC_MENU_SOURCE3};

// The dialog's copy of "KELD Setup"'s clock bytes.
uint8_t sWork[RTC_SETTINGS_SIZE];

N_PU *popupOf(CPWIND *w, uint16_t index)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, index);
    return e ? static_cast<N_PU *>(e->control) : nullptr;
}

uint16_t itemOfSource(uint16_t source)
{
    for (uint16_t i = 0; i < std::size(RTC_SOURCE_ITEMS); i++)
        if (RTC_SOURCE_ITEMS[i] == source) return uint16_t(i + 1);
    return 1;   // anything else is the computer clock
}

uint16_t sourceOfItem(uint16_t item)
{
    return item >= 1 && item <= std::size(RTC_SOURCE_ITEMS) ? RTC_SOURCE_ITEMS[item - 1] : uint16_t(RTC_SRC_COMPUTER);
}

void selectHost(uint8_t *stored)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(stored, &a);
    if (CLS_SELECT_HOST(&a, kHostPrompt)) CLS_ADR_TO_STORED(&a, stored);
}

void addRtc(PP_DIALOG *d)
{
    memcpy(sWork, gKELD_APPL_SETUP.rtc, sizeof sWork);
    RTC_APPEND_PREFS(d, sWork);
}

void applyRtc(void) { memcpy(gKELD_APPL_SETUP.rtc, sWork, sizeof sWork); }
}  // namespace

const KELD_APPL_PREFS_MODULE gRTC_PREFS_MODULE = {.add = addRtc, .apply = applyRtc, .reload = nullptr};

void RTC_APPEND_PREFS(PP_DIALOG *d, uint8_t *settings)
{
    if (d && settings) PP_ADD_PANEL(d, kRtcName, RTC_PREFS_DITL, RTC_PREFS_ICON, _RTC_EDIT_PREFS, settings, RTC_PREFS_PANEL);
}

void TC100_APPEND_PREFS(PP_DIALOG *d, uint8_t *settings)
{
    if (d && settings)
        PP_ADD_PANEL(d, kReaderName, TC100_PREFS_DITL, TC100_PREFS_ICON, _TC100_EDIT_PREFS, settings, RTC_PREFS_PANEL);
}

void TC100_EDIT_PREFS(uint8_t *settings)
{
    PP_DIALOG *d = PP_INIT(0, 0, kReaderTitle);
    if (!d) return;
    TC100_APPEND_PREFS(d, settings);
    PP_HANDLE_PANEL(d);
    PP_KILL(d);
}

uint32_t _RTC_EDIT_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *stored = static_cast<uint8_t *>(user);
    const bool ours = stored && CP_ELEMENT_FIND_BY_INDEX(w->elements, RTC_EL_LOG);   // the panel's items are there
    if (!ours) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    RTC_SETTINGS s;
    switch (msg) {
    case CP_WM_INIT:
        RTC_SETTINGS_FROM_STORED(stored, &s);
        for (int i = 0; i < 3; i++)
            if (N_PU *pu = N_PU_INIT(nullptr, kSourceMenus[i], w, kSourceElements[i], 0))
                N_PU_SETVAL(pu, itemOfSource(s.source[i]));
        for (const FlagBox &f : kFlagBoxes) CP_ELEMENT_SETVAL(w, f.element, (s.flags & f.flag) ? 1 : 0);
        break;
    case CP_WM_PANEDONE:
        RTC_SETTINGS_FROM_STORED(stored, &s);
        for (const FlagBox &f : kFlagBoxes) {
            s.flags &= ~f.flag;
            if (CP_ELEMENT_GETVAL(w, f.element)) s.flags |= f.flag;
        }
        for (int i = 0; i < 3; i++)
            if (N_PU *pu = popupOf(w, kSourceElements[i])) s.source[i] = sourceOfItem(N_PU_GETVAL(pu));
        RTC_SETTINGS_TO_STORED(&s, stored);
        break;
    case CP_WM_HIT:
        if (index == RTC_EL_MASTER) {
            selectHost(stored + offsetof(RTC_SETTINGS, master));
            return 0;
        }
        if (index == RTC_EL_SETUP2 || index == RTC_EL_SETUP3) {
            N_PU *pu = popupOf(w, index == RTC_EL_SETUP2 ? RTC_EL_SOURCE2 : RTC_EL_SOURCE3);
            if (pu && sourceOfItem(N_PU_GETVAL(pu)) == RTC_SRC_READER) TC100_EDIT_PREFS(stored + offsetof(RTC_SETTINGS, reader));
            else selectHost(stored + offsetof(RTC_SETTINGS, master));
            return 0;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _TC100_EDIT_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *stored = static_cast<uint8_t *>(user);
    const bool ours = stored && CP_ELEMENT_FIND_BY_INDEX(w->elements, TC100_EL_CONNECTION);
    if (!ours) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    TC100_SETTINGS s;
    switch (msg) {
    case CP_WM_INIT:
        TC100_SETTINGS_FROM_STORED(stored, &s);
        if (N_PU *pu = N_PU_INIT(nullptr, TC100_MENU_TYPE, w, TC100_EL_TYPE, 0)) N_PU_SETVAL(pu, s.type);
        break;
    case CP_WM_PANEDONE:
        TC100_SETTINGS_FROM_STORED(stored, &s);
        if (N_PU *pu = popupOf(w, TC100_EL_TYPE)) s.type = N_PU_GETVAL(pu);
        TC100_SETTINGS_TO_STORED(&s, stored);
        break;
    case CP_WM_HIT:
        if (index == TC100_EL_CONNECTION) {
            selectHost(stored + TC100_SET_ADR);
            return 0;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
