/*
 * msgbox.h -- message boxes and progress windows: small non-modal windows
 * that tell the user what long or background work is doing.
 *
 * Both are built from dialog 2011 (item 2 the text, item 1 the bar),
 * opened with view kind flags 0x2840 and without the dialog flag.
 *
 *  - A message box is one line of text. Shown with a number of seconds
 *    it closes itself after them (and the caller gets 0); shown with 0
 *    the caller closes it. Boxes stand one below the other from a sixth
 *    of the main screen down, starting at the top again when no box is
 *    open or the column reaches 100 pixels above the screen's bottom.
 *  - A progress window is a titled bar from 0 to 255; open ones are
 *    cascaded 20 pixels apart. One global progress window serves callers
 *    that keep no window of their own (PROGRESS_*).
 *
 * Every call takes a null window and then does nothing.
 *
 * Main thread only; a box's close delay ends from the asynchronous
 * layer's idle work on the main thread.
 */
#pragma once
#include <cstdint>

struct CPWIND;

// The box when seconds is 0, else 0 (it closes itself); 0 also when it
// could not be built or its close delay not started.
CPWIND *CP_STDDLG_MESSAGE_SHOW(const uint8_t *text, uint32_t seconds);
// Closes a box, after it has been shown for at least minSeconds; 1 when a
// box was closed, 0 for a null or gone window.
int32_t CP_STDDLG_MESSAGE_HIDE(CPWIND *window, uint32_t minSeconds);

CPWIND *PROG_SETUP(const uint8_t *title);
void PROG_SETUP_BOX_TITLE(CPWIND *window, const uint8_t *text);
void PROG_SETUP_WIND_TITLE(CPWIND *window, const uint8_t *text);
// Shows done of total (total > 0) on a scale of 255.
void PROG_DRAW(CPWIND *window, double total, double done);
void PROG_EXIT(CPWIND *window);

void PROGRESS_SETUP(const uint8_t *title);
void PROGRESS_DRAW(double total, double done);
void PROGRESS_EXIT(void);

// Closes the splash window once its time-out has passed or the mouse
// button is pressed; nothing when none is registered.
void CP_STDDLG_SPLASH_HIDE(void);
// Registers a splash window to close, at the latest at tick `deadline`.
void _CP_STDDLG_SPLASH_REGISTER(CPWIND *window, uint32_t deadline);

// The open counts and the next box's position (tests and the close path).
uint16_t _CP_STDDLG_MESSAGE_COUNT(void);
uint16_t _CP_STDDLG_MESSAGE_NEXT_POS(void);
uint32_t _CP_STDDLG_PROGRESS_COUNT(void);
CPWIND *_CP_STDDLG_PROGRESS_GLOBAL(void);
