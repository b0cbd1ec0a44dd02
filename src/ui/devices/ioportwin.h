/*
 * ioportwin.h -- the GPI/GPO ports' windows (devices/ioport.h):
 * KELD_UI_DEVICES_REGISTER hands them to the ports' handlers.
 *
 * The status panel (dialog 7065, class 'IOPO', titled with the port's
 * name), one per port: element n is channel n (48 of them for the 48-channel
 * boards and the string device, 32 for the 16-in/16-out board, 16 for the
 * Ethernet box, 8 for the others), a check box for a channel of an output
 * byte port and a lamp for an input. Labels: the pin (pin board), byte
 * port "-" channel (the other boards), "Out n" (string device), else the
 * output names of channels 1 to 8. A click drives the output to the
 * opposite of its state. While open the panel holds the port's hook: it
 * passes every change on to the hook it found there, then shows it; when
 * the window goes the port gets that hook and its reference value back.
 * Without a display (a server) none is opened.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct IOPORT;

constexpr int16_t IOPORT_PANEL_DLOG = 7065;
constexpr uint32_t IOPORT_PANEL_KIND = 0x4061;
constexpr uint32_t IOPORT_PANEL_CLASS = 0x494F504F;   // 'IOPO'

// How many elements the port's panel shows.
uint32_t IOPORT_PANEL_CHANNELS(const IOPORT *port);
// The port's panel, shown (an open one is brought up); null when it
// cannot be made or there is no display.
void *_IOPORT_PANEL_ATTACH(IOPORT *port);
void _IOPORT_PANEL_DETTACH(IOPORT *port);
// The hook the panel puts on its port; refcon is the panel's context.
void _IOPORT_PANEL_EVENT(IOPORT *port, int32_t message, int32_t channel, int32_t value, uintptr_t refcon);
uint32_t _IOPORT_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                            void *user);
