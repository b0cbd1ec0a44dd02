/*
 * devsetup.h -- what the serial drivers' setup dialogs share: OK (item 1)
 * stores the dialog's fields into the settings and ends it with 1, Cancel
 * (item 2) and closing end it with 0, the connection button runs the host
 * dialog on the settings' address; the dialog edits a copy, kept only on OK.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "commui/hostsel.h"
#include "core/codes.h"
#include "gui/dialog.h"
#include "gui/wind.h"

template <class P> struct DEVICE_SETUP {
    uint16_t connection;           // the connection button's item
    const uint8_t *prompt;         // the host dialog's, length-prefixed
    void (*init)(CPWIND *w, const P &prefs);
    void (*accept)(CPWIND *w, P &prefs);
};

template <class P>
uint32_t DEVICE_SETUP_EVENT(const DEVICE_SETUP<P> &s, CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                            uintptr_t b, P *p)
{
    constexpr int16_t kOk = 1, kCancel = 2;
    switch (msg) {
    case CP_WM_INIT:
        if (p) s.init(w, *p);
        return 0;
    case CP_WM_HIT:
        if (index == kOk || index == kCancel) {
            if (index == kOk && p) s.accept(w, *p);
            CP_DLG_DONE(w, index == kOk ? 1 : 0);
            return 1;
        }
        if (index == s.connection) {
            if (p) CLS_SELECT_HOST(&p->adr, s.prompt);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The dialog run on a copy of the settings: 1 and the copy kept on OK.
template <class P> int32_t DEVICE_SETUP_RUN(int32_t dlog, CP_WIND_HOOK hook, P *prefs)
{
    constexpr uint32_t kDialogKind = 0x10;
    if (!prefs) return 0;
    P work = *prefs;
    if (CP_DLG_DO(dlog, kDialogKind, hook, &work) != 1) return 0;
    *prefs = work;
    return 1;
}
