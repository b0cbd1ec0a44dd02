/*
 * tx5xxwin.h -- the TX5xx switcher's transitions window (7032): the
 * router's table of transitions in a row view of eight columns, a row a
 * transition; Add (4) appends one, Delete (5) takes the selected one out
 * and saves; a click on a cell of the selected row edits it in place (the
 * name as text, the numbers from 0 to 999) and the table is saved when the
 * edit ends. Opened and closed through gMTX_TX5XX_HANDLERS.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct MTX_ROUTER;
struct N_RV;

enum : int16_t {
    TX5XX_WIN_E_ROWS = 1,
    TX5XX_WIN_E_VBAR = 2,
    TX5XX_WIN_E_HBAR = 3,
    TX5XX_WIN_E_ADD = 4,
    TX5XX_WIN_E_DELETE = 5,
};

void *_MTX_TX5XX_WIN_OPEN(MTX_ROUTER *router);
void _MTX_TX5XX_WIN_CLOSE(void *window);
// Tests: the window's row view.
N_RV *_MTX_TX5XX_WIN_ROWS(CPWIND *window);
