/*
 * mstreamui.cpp -- the media stream player's settings dialog (see
 * mstreamui.h).
 */
#include "ui/players/mstreamui.h"

#include "controls/popup.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "ui/media/acapdlg.h"

namespace {

// Runs a modal dialog on a copy of the caller's area and writes the copy back only when OK ended
// it. _MPR_MSTREAM_EDIT_SETUP makes the copy and hands it to _MPR_MSTREAM_EDIT_HOOK as the user
// pointer. The hook sets up the pop-up on CP_WM_INIT, and the two settings buttons work on the
// same copy.
struct Dialog {
    MPR_MSTREAM_AREA area;
    N_PU *source;
};

}  // namespace

int32_t _MPR_MSTREAM_EDIT_SETUP(MPR_MSTREAM_AREA *area)
{
    if (!area) return 0;
    Dialog d{*area, nullptr};
    // A result other than 1, such as the 0 of Cancel or the close message, leaves *area untouched.
    if (CP_DLG_DO(MPR_MSTREAM_DLOG, MPR_MSTREAM_DLOG_KIND, _MPR_MSTREAM_EDIT_HOOK, &d) != 1) return 0;
    *area = d.area;
    return 1;
}

uint32_t _MPR_MSTREAM_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        if (!d) return 0;
        uint8_t t[32];
        STR_C2P("Settings:", t);
        _CP_ELEMENT_SETTEXT(w, MPR_MSTREAM_E_SETTINGS, t);
        d->source = N_PU_INIT(nullptr, MPR_MSTREAM_SOURCE_MENU, w, MPR_MSTREAM_E_SOURCE, 0);
        if (d->source)
            N_PU_SETVAL(d->source, d->area.source == MPR_MSTREAM_MEDIA_CAPTURE ? MPR_MSTREAM_ITEM_MEDIA_CAPTURE
                                                                              : MPR_MSTREAM_ITEM_SOUND_INPUT);
        return 0;
    }
    case CP_WM_HIT:
        if (!d) break;
        switch (index) {
        case MPR_MSTREAM_E_OK:
            // Without a pop-up the copy keeps the source it came with; with one, whatever is not
            // media capture counts as sound input.
            if (d->source)
                d->area.source = N_PU_GETVAL(d->source) == MPR_MSTREAM_ITEM_MEDIA_CAPTURE ? MPR_MSTREAM_MEDIA_CAPTURE
                                                                                        : MPR_MSTREAM_SOUND_INPUT;
            CP_DLG_DONE(w, 1);
            return 1;
        case MPR_MSTREAM_E_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case MPR_MSTREAM_E_SOUND: ACAP_CONFIG(&d->area.capture); return 1;
        case MPR_MSTREAM_E_MEDIA: MCAP_CONFIG(&d->area.media); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
