/*
 * dialog.h -- CP_DLG: modal dialogs, run in a nested event loop until one
 * of their buttons ends them with a result.
 *
 * A modal dialog is a window in the dialog layer with window flag
 * CP_WIND_F_MODAL set while its loop runs. CP_DLG_DONE stores the result
 * and clears the flag; the loop ends at its next test. Loops nest: a
 * dialog opened from a dialog's hook runs its own loop inside the outer
 * one, and ending the inner one leaves the outer one running.
 *
 * A loop that ends without CP_DLG_DONE (the program quits, or the window
 * goes) answers 0, cancel: never the result of an earlier dialog, which
 * could confirm what the user never agreed to.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

extern int16_t gDLGRESULT;

uint32_t CP_DLG_DO(int32_t dlogID, uint32_t kind, CP_WIND_HOOK hook, void *userData);
void CP_DLG_HANDLE(CPWIND *window);
void _CP_DLG_HANDLE(CPWIND *window);
// Whether the Option key is held (which starts the close-all cascade).
int32_t CP_DLG_DONE(CPWIND *window, int32_t result);
int16_t CP_DLG_GETRESULT(void);
int32_t CP_DLG_DRAG(CPWIND *window);

