/*
 * errorwin.h -- the error window: the core's list of the last 500 errors
 * and messages in a row view, above a text part that debugging output
 * appends to.
 *
 * It is a text window (dialog 2036) whose element 7 is the list, with its
 * scroll bars 8 and 11 and its remove button 10 (empties the list after a
 * question). It is made the first time a message is filed while the error
 * window is switched on, hidden by its close box and killed at exit. Its
 * context menu (2000) empties the list, clears the text, or pauses and
 * resumes filing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct N_RV;

// Makes the error window once and stores it in ap.errorWindow.
void _CP_CORE_ERROR_CREATE_GUI(void);
uint32_t _CP_CORE_ERROR_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);
void _CP_CORE_ERROR_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
// The window's layout for a new size (at least 200 by 150).
void _CP_CORE_ERROR_WINDOW_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height);

// The text of one cell of the list: column 0..6 of entry `row`; the
// header's text for row -1.
void _CP_CORE_ERROR_CELL_TEXT(int32_t row, uint16_t column, uint8_t *out);
