/*
 * keldgcui.cpp -- the graphics-server link's prefs dialog (see keldgcui.h).
 */
#include "ui/players/keldgcui.h"

#include <cstring>

#include "comm/address.h"
#include "commui/hostsel.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "players/keldgc.h"

namespace {

// Edits a copy of the graphics-server settings in a modal dialog, so that Cancel leaves the
// caller's bytes alone. _KELD_GC_EDIT_PREF_WIND makes the copy, runs the hook on it and writes it
// back only on result 1. A chosen server enters the copy at once, while the name is read from its
// field only on OK.
N_TN *field(CPWIND *w, uint16_t item) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, item)); }

// Rebuilds the text from the stored address, so the field shows what the copy holds, both at the
// start and after a new choice.
void showServer(CPWIND *w, const uint8_t *prefs)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(prefs + KELD_GC_PREFS_ADDRESS, &a);
    uint8_t text[256];
    CLS_ADR_TO_STRING(&a, text);
    if (N_TN *f = field(w, KELD_GC_E_SERVER)) N_TN_SETTEXT(f, text);
}

void init(CPWIND *w, uint8_t *prefs)
{
    uint8_t label[256];
    STR_COPY(label, GETRESSTR(KELD_GC_STRINGS, KELD_GC_STR_NAME_LABEL));
    if (N_TN *f = N_TN_INIT(nullptr, w, KELD_GC_E_NAME, label, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr,
                            nullptr, 0, 0, KELD_GC_NAME_MAX))
        N_TN_SETTEXT(f, prefs + KELD_GC_PREFS_NAME);
    STR_COPY(label, GETRESSTR(KELD_GC_STRINGS, KELD_GC_STR_SERVER_LABEL));
    N_TN_INIT(nullptr, w, KELD_GC_E_SERVER, label, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0,
              0, 255);
    // Typing is barred because accept reads only the name; the address changes through
    // selectServer alone.
    CP_ELEMENT_SET_PROPERTY_BY_VAL(w, KELD_GC_E_SERVER, CP_ELEMENT_P_READONLY, 1);
    showServer(w, prefs);
    _CP_ELEMENT_SETTEXT(w, KELD_GC_E_SELECT, GETRESSTR(KELD_GC_STRINGS, KELD_GC_STR_SELECT));
    CP_WIND_ADD_FOCUS(w, KELD_GC_E_NAME);
    CP_WIND_SETFOCUS(w, KELD_GC_E_NAME);
}

void accept(CPWIND *w, uint8_t *prefs)
{
    N_TN *f = field(w, KELD_GC_E_NAME);
    if (!f) return;
    uint8_t t[256] = {0};
    N_TN_GETTEXT(f, t);
    // Zeroes the old name first, so a shorter new one leaves no tail of it in the block.
    memset(prefs + KELD_GC_PREFS_NAME, 0, KELD_GC_PREFS_ADDRESS);
    STR_COPY_MAX(prefs + KELD_GC_PREFS_NAME, t, KELD_GC_NAME_MAX);
}

void selectServer(CPWIND *w, uint8_t *prefs)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(prefs + KELD_GC_PREFS_ADDRESS, &a);
    uint8_t prompt[256];
    STR_COPY(prompt, GETRESSTR(KELD_GC_STRINGS, KELD_GC_STR_HOST_PROMPT));
    // The host dialog starts from the current address; when it is cancelled, copy and field stay
    // as they are.
    if (!CLS_SELECT_HOST(&a, prompt)) return;
    CLS_ADR_TO_STORED(&a, prefs + KELD_GC_PREFS_ADDRESS);
    showServer(w, prefs);
}

}  // namespace

int32_t _KELD_GC_EDIT_PREF_WIND(uint8_t *prefs)
{
    if (!prefs) return 0;
    uint8_t work[KELD_GC_PREFS_SIZE];
    memcpy(work, prefs, sizeof work);
    if (CP_DLG_DO(KELD_GC_PREFS_DLOG, KELD_GC_PREFS_DLOG_KIND, _KELD_GC_EDIT_PREF_HOOK, work) != 1) return 0;
    memcpy(prefs, work, sizeof work);
    return 1;
}

uint32_t _KELD_GC_EDIT_PREF_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *user)
{
    auto *prefs = static_cast<uint8_t *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (prefs) init(w, prefs);
        return 0;
    case CP_WM_HIT:
        if (!prefs) break;
        if (index == KELD_GC_E_OK || index == KELD_GC_E_CANCEL) {
            // The name has to reach the copy before the dialog ends, since the caller copies the
            // block back right after.
            if (index == KELD_GC_E_OK) accept(w, prefs);
            CP_DLG_DONE(w, index == KELD_GC_E_OK ? 1 : 0);
            return 1;
        }
        if (index == KELD_GC_E_SELECT) {
            selectServer(w, prefs);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
