/*
 * sbindlgs.cpp -- the flag-pattern and week-day dialogs (sbindlgs.h).
 */
#include "ui/content/sbindlgs.h"

#include "content/sbinnames.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"

namespace {

constexpr uint32_t kDialogKind = 16;
constexpr int32_t kPropTitle = 20;
constexpr uint16_t kOk = 1, kCancel = 2;
constexpr uint16_t kDowText = 3;
constexpr int16_t kStrDowText = 21;
constexpr int16_t kStrFirstLongDay = 45;   // Monday .. Sunday: 45 .. 51
constexpr uint32_t kDays = 7;

enum : uint32_t { kGroupClip, kGroupMaterial, kGroupProject };

// Returns a pointer into the pattern, so callers can test a bit or set it in place. A group that
// is neither clip nor material is taken as project.
uint32_t *setWord(KELDCOM_SBIN_FLAG_PATTERN *p, uint32_t group)
{
    return group == kGroupClip ? &p->clipSet : group == kGroupMaterial ? &p->materialSet : &p->projectSet;
}
uint32_t *clearWord(KELDCOM_SBIN_FLAG_PATTERN *p, uint32_t group)
{
    return group == kGroupClip ? &p->clipClear : group == kGroupMaterial ? &p->materialClear : &p->projectClear;
}

// Tells the flag boxes, set or clear, from the dialog's other items, which go to the standard
// handler unchanged.
bool isFlagBox(uint16_t item)
{
    for (uint32_t i = 0; i < gKELDCOM_SBIN_FLAG_BOX_COUNT; i++)
        if (gKELDCOM_SBIN_FLAG_BOXES[i].setItem == item || gKELDCOM_SBIN_FLAG_BOXES[i].clearItem == item) return true;
    return false;
}

}  // namespace

uint32_t _KELDCOM_SBIN_GUI_SETUP_FLAGS_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                           uintptr_t b, void *user)
{
    auto *p = static_cast<KELDCOM_SBIN_FLAG_PATTERN *>(user);
    switch (msg) {
    case CP_WM_INIT:
        for (uint32_t i = 0; i < gKELDCOM_SBIN_FLAG_BOX_COUNT; i++) {
            const KELDCOM_SBIN_FLAG_BOX &box = gKELDCOM_SBIN_FLAG_BOXES[i];
            // Set wins when a pattern has the same bit in both words: the set box is ticked and
            // the clear box is not, so a pair never starts with both on.
            const bool set = *setWord(p, box.group) & box.bit;
            CP_ELEMENT_SETVAL(w, box.setItem, set);
            CP_ELEMENT_SETVAL(w, box.clearItem, !set && (*clearWord(p, box.group) & box.bit));
        }
        break;
    case CP_WM_HIT:
        if (index == kOk) {
            // The result starts at zero, so a bit that has no box in the table does not survive
            // OK.
            KELDCOM_SBIN_FLAG_PATTERN out{};
            for (uint32_t i = 0; i < gKELDCOM_SBIN_FLAG_BOX_COUNT; i++) {
                const KELDCOM_SBIN_FLAG_BOX &box = gKELDCOM_SBIN_FLAG_BOXES[i];
                // With neither box ticked, the bit stays out of both words.
                if (CP_ELEMENT_GETVAL(w, box.setItem))
                    *setWord(&out, box.group) |= box.bit;
                else if (CP_ELEMENT_GETVAL(w, box.clearItem))
                    *clearWord(&out, box.group) |= box.bit;
            }
            *p = out;
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == kCancel) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        if (isFlagBox(uint16_t(index))) {
            // Returning here instead of breaking keeps the standard handler at the end from
            // handling the same click a second time.
            const uint32_t done = CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the box turns first
            // Read after the toggle, this is the new state. Unticking a box leaves its partner
            // alone, so both can be off.
            if (CP_ELEMENT_GETVAL(w, uint32_t(index))) CP_ELEMENT_SETVAL(w, KELDCOM_SBIN_FLAG_BOX_PARTNER(uint16_t(index)), 0);
            return done;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _KELDCOM_SBIN_GUI_SETUP_DOW_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                         uintptr_t b, void *user)
{
    auto *days = static_cast<uint32_t *>(user);
    switch (msg) {
    case CP_WM_INIT:
        CP_ELEMENT_SET_PROPERTY(w, kDowText, kPropTitle, GETRESSTR(KELDCOM_SBIN_STR, kStrDowText));
        for (uint32_t k = 0; k < kDays; k++) {
            // Box, name and bit run in step: k = 0 is box 4, string 45 and bit 0 for Monday; k = 6
            // is box 10, string 51 and bit 6 for Sunday.
            const uint16_t item = uint16_t(KELDCOM_SBIN_DOW_FIRST_BOX + k);
            CP_ELEMENT_SET_PROPERTY(w, item, kPropTitle, GETRESSTR(KELDCOM_SBIN_STR, int16_t(kStrFirstLongDay + k)));
            CP_ELEMENT_SETVAL(w, item, (*days >> k) & 1);
        }
        break;
    case CP_WM_HIT:
        if (index == kOk) {
            uint32_t out = 0;
            // Monday and Wednesday ticked give 1 | 4 = 5.
            for (uint32_t k = 0; k < kDays; k++)
                if (CP_ELEMENT_GETVAL(w, KELDCOM_SBIN_DOW_FIRST_BOX + k)) out |= 1u << k;
            *days = out;
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == kCancel) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELDCOM_SBIN_FLAGS_DIALOG(KELDCOM_SBIN_FLAG_PATTERN *pattern)
{
    if (!pattern) return 0;
    // The hook writes into this copy, and the caller's pattern changes only once the dialog has
    // answered 1.
    KELDCOM_SBIN_FLAG_PATTERN edited = *pattern;
    if (CP_DLG_DO(KELDCOM_SBIN_FLAGS_DLOG, kDialogKind, _KELDCOM_SBIN_GUI_SETUP_FLAGS_DLG, &edited) != 1) return 0;
    *pattern = edited;
    return 1;
}

int32_t KELDCOM_SBIN_DOW_DIALOG(uint32_t *days)
{
    if (!days) return 0;
    // Bits outside KELDCOM_SBIN_WEEKDAYS are dropped from the copy. After a cancel the caller's
    // word still has them.
    uint32_t edited = *days & KELDCOM_SBIN_WEEKDAYS;
    if (CP_DLG_DO(KELDCOM_SBIN_DOW_DLOG, kDialogKind, _KELDCOM_SBIN_GUI_SETUP_DOW_DLG, &edited) != 1) return 0;
    *days = edited;
    return 1;
}
