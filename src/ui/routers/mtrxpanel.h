/*
 * mtrxpanel.h -- an older router's view window (7050, kind 'MTRX'): the
 * crosspoint grid of mtrxview.h over the router's table and names, titled
 * after the router. Dragging over the grid sets crosspoints unless the
 * router's settings mark the view read-only; changes redraw it on the
 * idle message. Opened by the hardware manager through gMTRX_HANDLERS,
 * closed by MTRX_DISPOSE.
 *
 * While the window lives the router's owner hook is the window's link,
 * which passes every call on to the hook it displaced; the window puts
 * that hook back whoever closes it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;
struct MTRX_ROUTER;
struct MTRX_VIEW;

constexpr int16_t MTRX_PANEL_DLOG = 7050;
constexpr uint32_t MTRX_PANEL_KIND = 0x4D545258;   // 'MTRX'
constexpr int16_t MTRX_PANEL_MIN_WIDTH = 100;
constexpr int16_t MTRX_PANEL_EDGE = 5;            // right of the view

enum : uint16_t { MTRX_PANEL_E_GRID = 1, MTRX_PANEL_E_TABS = 2 };

// The window, or null (no router, no memory, no window).
CPWIND *MTRX_PANEL_ATTACH(MTRX_ROUTER *router);
void MTRX_PANEL_DETTACH(MTRX_ROUTER *router);

// The router's view window, or null; its view.
CPWIND *_MTRX_PANEL_OF(const MTRX_ROUTER *router);
MTRX_VIEW *_MTRX_PANEL_VIEW(CPWIND *window);
// Whether a redraw waits for the idle message.
bool _MTRX_PANEL_REDRAW_PENDING(CPWIND *window);

uint32_t _MTRX_PANEL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
int32_t _MTRX_PANEL_EVENT(MTRX_ROUTER *router, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          uint32_t refcon);
void _MTRX_PANEL_TRACK_HOOK(uint16_t output, uint16_t input, uint16_t layer, uintptr_t refcon);
