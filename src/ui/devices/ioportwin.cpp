/*
 * ioportwin.cpp -- the GPI/GPO ports' status panel (see ioportwin.h).
 */
#include "ui/devices/ioportwin.h"

#include <cstdio>

#include "core/codes.h"
#include "core/strings.h"
#include "devices/ioport.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "platform/display.h"

namespace {
// Shows a port's channels live in a window and lets a click switch the outputs. Attaching opens
// the window, saves the port's current hook in the window's inline data and puts the panel's own
// in its place; changes then arrive through that hook, go to the saved one first and update the
// matching element. Elements are numbered by channel, while the port speaks in pins on the pin
// board, so numbers are mapped on the way in and out. Closing or detaching kills the window, and
// the start of that kill is where the port gets its old hook back.
constexpr int16_t kMargin = 5, kWidth = 90, kHeight = 20;
constexpr uint16_t kRows = 8, kLampVariant = 1;

// The panel's hold on its port (the window's inline data).
struct Panel {
    CPWIND *window;
    // Called for each message before the panel acts on it, with prevRefcon, the reference value it
    // was installed with.
    IOPORT_HOOK prevHook;
    uintptr_t prevRefcon;
    // Null once released; clicks are then swallowed without touching a port.
    IOPORT *port;
};

// Only compares addresses and never looks inside the port it is given, so it can be asked about
// one that has already gone.
bool listed(const IOPORT *port)
{
    for (const IOPORT *p = gIOPORTS; p; p = reinterpret_cast<const IOPORT *>(p->links.next))
        if (p == port) return true;
    return false;
}

CPWIND *panelOf(const IOPORT *port)
{
    // The class is tested before userData is read as a Panel, as other windows keep other data
    // there. Windows being killed are passed over, so attaching again opens a new one.
    for (CPWIND *w = gWINDLIST; w; w = w->next)
        if (w->classID == IOPORT_PANEL_CLASS && !(w->flags & (CP_WIND_F_KILLED | CP_WIND_F_KILLING)) &&
            static_cast<Panel *>(w->userData)->port == port)
            return w;
    return nullptr;
}

bool isPins(const IOPORT *port) { return port->setup.kind == IOPORT_K_DIO_PINS; }

// The number the port speaks for a channel: its pin on the pin board.
int32_t outward(const IOPORT *port, int32_t channel)
{
    return isPins(port) ? _IOPORT_1751_PIN_MAP(channel, 0) : channel;
}

// Takes a channel counted from 1, not a pin: channel 17 is (17 - 1) / 8 = 2, so bit 2 of the mask
// decides.
bool isOutput(const IOPORT *port, int32_t channel) { return (port->setup.outputMask >> ((channel - 1) / 8)) & 1; }

void label(const IOPORT *port, int32_t channel, uint8_t *title)
{
    // Stays empty for channels beyond the eight output names, which leaves elements 9 to 16 of a
    // 16-channel port without a label.
    char text[40] = "";
    switch (port->setup.kind) {
    case IOPORT_K_DIO_PINS: snprintf(text, sizeof text, "%d", int(outward(port, channel))); break;
    case IOPORT_K_DIO48:
    case IOPORT_K_DIO16: snprintf(text, sizeof text, "%d-%d", int((channel - 1) / 8), int(channel)); break;
    case IOPORT_K_STRINGS: snprintf(text, sizeof text, "Out %d", int(channel)); break;
    default:
        if (channel <= int32_t(IOPORT_OUT_NAMES)) {
            STR_COPY_MAX(title, port->setup.outNames[channel - 1], IOPORT_OUT_NAME_MAX);
            return;
        }
        break;
    }
    STR_C2P(text, title);
}

// One element a channel, in columns of eight; the window fits the last.
void build(CPWIND *w, const IOPORT *port)
{
    const uint32_t n = IOPORT_PANEL_CHANNELS(port);
    CP_RECT r{};
    for (uint32_t i = 0; i < n; i++) {
        const int32_t channel = int32_t(i) + 1;
        // Channels run down a column, then right: channel 10 (i = 9) is row 1 of column 1, at top
        // 5 + 20 = 25 and left 5 + 90 = 95.
        r.top = int16_t(kMargin + (i % kRows) * kHeight);
        r.left = int16_t(kMargin + (i / kRows) * kWidth);
        r.bottom = int16_t(r.top + kHeight);
        r.right = int16_t(r.left + kWidth);
        uint8_t title[256];
        label(port, channel, title);
        const bool out = isOutput(port, channel);
        CPELEMENT *e = CP_ELEMENT_ADD(w, out ? CP_ELEMENT_T_CHECK : CP_ELEMENT_T_RADIO, uint32_t(channel), &r, 0,
                                      title, nullptr);
        if (!e) continue;
        // The grid's cell, not the title's width: the columns line up.
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, uint32_t(channel), CP_ELEMENT_P_KEEP_RECT, 1);
        _CP_WIND_PLACE_ELEMENT(w, e, r);
        // Inputs are shown only: the radio element becomes a lamp and stops taking clicks.
        if (!out) {
            CP_ELEMENT_SETVARIANT(w, uint32_t(channel), kLampVariant);
            CP_ELEMENT_SET_PROPERTY_BY_VAL(w, uint32_t(channel), CP_ELEMENT_P_CLICKABLE, 0);
        }
        CP_ELEMENT_SETVAL(w, uint32_t(channel), IOPORT_GET_STATE(const_cast<IOPORT *>(port), outward(port, channel)));
    }
    // r still holds the last cell, which is the bottom right one as long as the count is a
    // multiple of eight. With 48 channels it ends at 545 by 165, giving a view of 550 by 170.
    if (w->view) CP_VIEW_SET_SIZE(w->view, int16_t(r.right + kMargin), int16_t(r.bottom + kMargin), 1);
}

// The port gets back the hook the panel found, unless it has moved on.
void release(Panel *panel)
{
    IOPORT *port = panel->port;
    // Cleared before anything else, so a second release finds nothing to undo.
    panel->port = nullptr;
    if (!port || !listed(port)) return;
    if (port->hook == _IOPORT_PANEL_EVENT && port->refcon == reinterpret_cast<uintptr_t>(panel)) {
        port->hook = panel->prevHook;
        port->refcon = panel->prevRefcon;
    }
}
}  // namespace

// Also the upper bound for the element numbers in both hooks. Keep the counts multiples of eight,
// or build sizes the window from a part-filled last column and cuts the others short.
uint32_t IOPORT_PANEL_CHANNELS(const IOPORT *port)
{
    switch (port ? port->setup.kind : 0) {
    case IOPORT_K_DIO48:
    case IOPORT_K_DIO_PINS:
    case IOPORT_K_STRINGS: return 48;
    case IOPORT_K_DIO16: return 32;
    case IOPORT_K_TELNET: return 16;
    default: return 8;
    }
}

void *_IOPORT_PANEL_ATTACH(IOPORT *port)
{
    if (!port || gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    if (CPWIND *open = panelOf(port)) {
        CP_WIND_SELECT(open);
        return open;
    }
    void *inlineData = nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(IOPORT_PANEL_DLOG, IOPORT_PANEL_KIND, _IOPORT_PANEL_HOOK, nullptr, sizeof(Panel),
                                &inlineData, IOPORT_PANEL_CLASS);
    // The port has not been touched yet, so a failed window leaves its hook as it was.
    if (!w) return nullptr;
    auto *panel = static_cast<Panel *>(inlineData);
    *panel = {w, port->hook, port->refcon, port};
    port->hook = _IOPORT_PANEL_EVENT;
    port->refcon = reinterpret_cast<uintptr_t>(panel);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, port->setup.name);
    build(w, port);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

// Only starts the kill; the hook is given back by the window's own kill message, the same path as
// closing by hand.
void _IOPORT_PANEL_DETTACH(IOPORT *port)
{
    if (CPWIND *w = port ? panelOf(port) : nullptr) CP_WIND_KILL(w);
}

void _IOPORT_PANEL_EVENT(IOPORT *port, int32_t message, int32_t channel, int32_t value, uintptr_t refcon)
{
    auto *panel = reinterpret_cast<Panel *>(refcon);
    if (!panel) return;
    if (panel->prevHook) panel->prevHook(port, message, channel, value, panel->prevRefcon);
    if (message != IOPORT_MSG_CHANGE || !CP_WIND_EXISTS(panel->window)) return;
    // The port reports pins on the pin board; the second argument 1 maps back from pin to channel,
    // the reverse of outward.
    const int32_t ch = isPins(port) ? _IOPORT_1751_PIN_MAP(channel, 1) : channel;
    // Messages for numbers without an element on this panel are dropped.
    if (ch < 1 || ch > int32_t(IOPORT_PANEL_CHANNELS(port))) return;
    // An output reports its line, an input what it means: both show the meaning.
    CP_ELEMENT_SETVAL(panel->window, uint32_t(ch), isOutput(port, ch) ? IOPORT_GET_STATE(port, channel) : value);
}

uint32_t _IOPORT_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                            void *user)
{
    auto *panel = static_cast<Panel *>(user);
    switch (msg) {
    case CP_WM_HIT: {
        IOPORT *port = panel ? panel->port : nullptr;
        // index is the channel itself. A hit on an input, or after the port has left the list, is
        // taken without effect.
        if (!port || !listed(port) || index < 1 || index > int32_t(IOPORT_PANEL_CHANNELS(port)) || !isOutput(port, index)) return 1;
        const int32_t n = outward(port, index);
        IOPORT_SET_OUTPUT(port, n, IOPORT_GET_STATE(port, n) ? 0 : 1);
        // The state is read again from the port, so the box shows what the port holds and not what
        // the click asked for.
        CP_ELEMENT_SETVAL(w, uint32_t(index), IOPORT_GET_STATE(port, n));
        return 1;
    }
    case CP_WM_CLOSE: CP_WIND_KILL(w); return 1;
    case CP_WM_KILLBEGIN:
        // The panel lives in the window's inline data, so the port has to let go of it before the
        // window is freed.
        if (panel) release(panel);
        return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
