/*
 * fwdvwin.cpp -- the monitor window of a FireWire DV device (fwdvwin.h).
 *
 * Elements: 1 receiving, 2 transmitting, 3 not open (buttons: input,
 * output, stop), 4 a buffer load under way, 5 the unique id, 6 the
 * preview, 7 preview on, 8 stream alive, 9 frames dropped (clicked: the
 * count is cleared), 10 capture buffers in use.
 */
#include "ui/media/fwdvwin.h"

#include <cstdio>

#include "controls/textfield.h"
#include "controls/vumeter.h"
#include "core/codes.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/elemvalue.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "media/fwdv.h"
#include "media/gvrvideo.h"
#include "media/mst.h"

namespace {

// Shows a FWDV_DEVICE's live state in a window and turns clicks into start and stop calls on that
// device. The device travels as the window's user data, and the device holds the window in
// `monitor`; closing cuts both links before the window is killed. The window procedure looks the
// device up in gFWDVS on every message before it uses it. State is polled: idle messages copy the
// device's fields into the elements.
constexpr uint32_t kClass = CP_FOURCC("FIRm");
constexpr int32_t kLightProperty = 17;
constexpr uint32_t kMeterOptions = 3;
constexpr int32_t kPreviewColour = 33;   // black, until the preview draws
enum : uint32_t {
    E_INPUT = 1, E_OUTPUT, E_STOP, E_LOADING, E_ID, E_PREVIEW, E_PREVIEW_ON, E_ALIVE, E_DROPPED, E_METER,
};

// Compares addresses only and never reads through `data`, so null or a pointer to a device no
// longer listed gives nullptr, and the caller falls back to standard handling.
FWDV_DEVICE *deviceOf(void *data)
{
    for (FWDV_DEVICE *d = gFWDVS; d; d = d->next)
        if (d == data) return d;
    return nullptr;
}

void init(CPWIND *w, FWDV_DEVICE *d)
{
    for (uint32_t e : {E_LOADING, E_ALIVE, E_DROPPED}) CP_ELEMENT_SET_PROPERTY_BY_VAL(w, e, kLightProperty, 1);
    const uint32_t size = FWDV_SETUP_CAPTURE_BUFFER(&d->setup);
    // The meter's marks follow the capture buffer count of the setup: a size of 200 gives 0, 150,
    // 175 and 200. They are worked out once here, while idle feeds only the value.
    N_VU_INIT(nullptr, w, E_METER, kMeterOptions, 0, size - 50, size - 25, size);
    uint16_t green[3] = {0, 65535, 0};
    CP_ELEMENT_SETVAL_BY_TYPE(w, E_ALIVE, 15, green);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(d->uniqueId));
    if (N_TN *tn = N_TN_INIT(nullptr, w, E_ID, nullptr, N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0,
                             FWDV_NAME_MAX)) {
        // Holds a length byte and the 16 digits; zero padding keeps the length fixed, so 0x1A2B
        // reads 0000000000001A2B.
        uint8_t text[32];
        STR_C2P(hex, text);
        N_TN_SETTEXT(tn, text);
    }
    if (!(d->flags & FWDV_SF_PREVIEW)) CP_ELEMENT_SETVIS(w, E_PREVIEW_ON, 0);
}

// The preview's place: a shadow frame around it, painted black.
void drawPreview(CPWIND *w, FWDV_DEVICE *d)
{
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, E_PREVIEW);
    if (!e || !d->transcoderId || !(d->flags & FWDV_SF_PREVIEW) || !w->view) return;
    CP_VIEW_SHADOWRECT(w->view, &e->rect, 1, 0, 1);
    CPGDI *gdi = CP_WIND_GET_GDI(w);
    if (!gdi) return;
    CPGDISAVE save;
    // Every early return lies above this line, so enter and leave stay paired and the colour
    // change is undone through `save`.
    GDI_ENTER(gdi, &save);
    GDI_FORE_COLOR(gdi, kPreviewColour);
    DRW_PAINT_RECT(gdi, &e->rect);
    GDI_LEAVE(gdi, &save);
}

void idle(CPWIND *w, FWDV_DEVICE *d)
{
    const bool open = d->deviceOpen;
    // The pool's count is read only once the pool is made and the device receives; otherwise the
    // meter keeps its last value.
    if (open && d->capturePoolMade && d->ioMode & FWDV_IO_RECEIVE)
        CP_ELEMENT_SETVAL(w, E_METER, int32_t(d->capturePool.usedCount));
    CP_ELEMENT_SETVAL(w, E_INPUT, d->receiving);
    CP_ELEMENT_SETVAL(w, E_OUTPUT, d->transmitting);
    CP_ELEMENT_SETVAL(w, E_STOP, !open);
    CP_ELEMENT_SETVAL(w, E_LOADING, d->currentFile && d->currentFile->loading);
    CP_ELEMENT_SETVAL(w, E_ALIVE, open && d->streamAlive);
    // The && chain yields 0 or 1, so 37 dropped frames light the element just as one does. The
    // light also goes out when the stream stops, though the count is kept.
    CP_ELEMENT_SETVAL(w, E_DROPPED, open && d->streamAlive && d->droppedFrames);
}

}  // namespace

int32_t _FWDV_MONITOR_OPEN(FWDV_DEVICE *d)
{
    CPWIND *w = CP_WIND_NEW_EXT(FWDV_MONITOR_DLOG, FWDV_MONITOR_KIND, _FWDV_DEVICE_MONITOR, d, 0, nullptr, kClass);
    if (!w) return 0;
    d->monitor = w;
    uint8_t title[256];
    _FWDV_MONITOR_TITLE(d, title);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    CP_WIND_SHOW_PREFERED(w);
    return 1;
}

void _FWDV_MONITOR_CLOSE(FWDV_DEVICE *d)
{
    CPWIND *w = d->monitor;
    d->monitor = nullptr;
    if (w && CP_WIND_EXISTS(w)) {
        // With no user data, messages sent while the window dies find no device and get standard
        // handling.
        w->userData = nullptr;
        CP_WIND_KILL(w);
    }
}

uint32_t _FWDV_DEVICE_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *data)
{
    FWDV_DEVICE *d = deviceOf(data);
    const auto standard = [&] {
        return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
    };
    if (!d) return standard();
    switch (msg) {
    case CP_WM_INIT: init(w, d); return 0;
    case CP_WM_UPDATE: drawPreview(w, d); return 0;
    case CP_WM_HIT:
        switch (index) {
        // Input and output both stop the device first, so a change of direction never starts on
        // top of running I/O.
        case E_INPUT: FWDV_DEVICE_DV_IO_STOP(d); FWDV_DEVICE_DV_IO_START(d, FWDV_IO_RECEIVE); return 0;
        case E_OUTPUT: FWDV_DEVICE_DV_IO_STOP(d); FWDV_DEVICE_DV_IO_START(d, FWDV_IO_TRANSMIT); return 0;
        case E_STOP: FWDV_DEVICE_DV_IO_STOP(d); return 0;
        case E_DROPPED: d->droppedFrames = 0; return 0;
        default: return standard();
        }
    case CP_WM_IDLE: idle(w, d); return 0;
    case CP_WM_VALUE:
        if (index == E_PREVIEW_ON && d->transcoderId && d->flags & FWDV_SF_PREVIEW) {
            const bool on = CP_ELEMENT_GETVAL(w, E_PREVIEW_ON);
            // Null takes the display away from the transcoder; the element makes it draw there.
            MST_TRANSCODER_SET_PROPERTY(d->transcoderId, MST_VIDEO_PROP_DISPLAY,
                                        on ? CP_ELEMENT_FIND_BY_INDEX(w->elements, E_PREVIEW) : nullptr);
            d->previewEnabled = on;
        }
        return 0;
    // Reached when the window goes by itself, so that `monitor` does not keep a dead window.
    case CP_WM_KILLED: d->monitor = nullptr; return 0;
    default: return standard();
    }
}

void _FWDV_MONITOR_REGISTER(void) { gFWDV_MONITOR = {_FWDV_MONITOR_OPEN, _FWDV_MONITOR_CLOSE}; }
