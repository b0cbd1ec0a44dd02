/*
 * engpanes.cpp -- the engine modules' monitor panes. See engpanes.h.
 */
#include "ui/content/engpanes.h"

#include "app/acmrec.h"
#include "ui/app/applmon.h"
#include "app/clmsess.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/record.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"

namespace {

// Runs the DATIQ pane of the monitor window on a data record that the engine passes in. The record
// is kept by pointer, so it must stay valid until the pane is removed. The hook fills the name
// fields from it, hands the typed number and title to its restore callback, and writes the names
// back when the pane hides or closes.
constexpr uint32_t kNameMax = 63;
const KELDCOM_DATIQ_PANE_DATA *sDatiq;
CPWIND *sDatiqWindow;   // the pane while it lives

N_TN *fieldAt(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

// Clearing the first byte makes a missing field read as empty instead of leaving the buffer unset.
void textOf(CPWIND *w, uint16_t index, uint8_t *out)
{
    out[0] = 0;
    if (N_TN *f = fieldAt(w, index)) N_TN_GETTEXTMAX(f, out, kNameMax);
}

// Restores make clips as the engine itself: only for a logged-on user
// who may create clips.
bool mayRestore(void)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    // No session, user 0 or a missing right all refuse; either of the two access bits is enough.
    return info && info->userId &&
           (info->rights[KELDACM_RIGHTS_CLIPS] & (NTM_ACCESS_FULL | NTM_ACCESS_CREATE));
}

void storeNames(CPWIND *w)
{
    if (!sDatiq) return;
    // A name whose field doesn't exist is skipped, since textOf would replace it with an empty
    // string.
    for (uint16_t i = 0; i < KELDCOM_DATIQ_PANE_NAMES; i++)
        if (sDatiq->names[i] && fieldAt(w, uint16_t(KELDCOM_DATIQ_PANE_NAME1 + i)))
            textOf(w, uint16_t(KELDCOM_DATIQ_PANE_NAME1 + i), sDatiq->names[i]);
}

uint32_t datiqHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    switch (msg) {
    case CP_WM_INIT:
        sDatiqWindow = w;
        for (uint16_t i = KELDCOM_DATIQ_PANE_NUMBER; i < KELDCOM_DATIQ_PANE_NOTE; i++) {
            // String 1 is the pane's own title, so each field's label is one above its item
            // number.
            N_TN *f = N_TN_INIT(nullptr, w, i, GETRESSTR(KELDCOM_DATIQ_PANE_STR, int16_t(i + 1)), N_TN_K_TEXT,
                                N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, kNameMax);
            if (f && i >= KELDCOM_DATIQ_PANE_NAME1 && sDatiq && sDatiq->names[i - KELDCOM_DATIQ_PANE_NAME1])
                N_TN_SETTEXT(f, sDatiq->names[i - KELDCOM_DATIQ_PANE_NAME1]);
        }
        CP_ELEMENT_SET_PROPERTY(w, KELDCOM_DATIQ_PANE_NOTE, CP_ELEMENT_P_TITLE, GETRESSTR(KELDCOM_DATIQ_PANE_STR, 8));
        break;
    case CP_WM_HIT:
        if (index == KELDCOM_DATIQ_PANE_RESTORE && sDatiq && sDatiq->restore) {
            if (!mayRestore()) {
                CP_CORE_ERRORC("Restoring needs a logged-on user who may create clips", -1, "KELD DATIQ");
                return 0;
            }
            uint8_t number[64], title[64];
            textOf(w, KELDCOM_DATIQ_PANE_NUMBER, number);
            textOf(w, KELDCOM_DATIQ_PANE_TITLE, title);
            sDatiq->restore(number, title);
            return 0;
        }
        break;
    case CP_WM_WILLHIDE:
    case CP_WM_KILLBEGIN:
        storeNames(w);
        // Cleared so that KELDCOM_DATIQ_PANE_REMOVE doesn't read fields from a window that is
        // going away.
        sDatiqWindow = nullptr;
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

int32_t KELDCOM_DATIQ_PANE_ADD(const KELDCOM_DATIQ_PANE_DATA *data)
{
    // Set before the pane is added, because the hook reads it on CP_WM_INIT.
    sDatiq = data;
    return KELD_APPL_ADD_MONITOR_PANE(GETRESSTR(KELDCOM_DATIQ_PANE_STR, 1), KELDCOM_DATIQ_PANE_ID,
                                      KELDCOM_DATIQ_PANE_DITL, datiqHook, nullptr);
}

void KELDCOM_DATIQ_PANE_REMOVE(void)
{
    if (sDatiqWindow) storeNames(sDatiqWindow);   // what was typed and not yet left
    KELD_APPL_REM_MONITOR_PANE(KELDCOM_DATIQ_PANE_ID);
    // Dropped last: storing the names needs the record, also when the hook does it during the
    // removal.
    sDatiq = nullptr;
}
