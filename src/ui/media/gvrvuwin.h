/*
 * gvrvuwin.h -- the VU and peak meter's window (dialog 4910, class
 * MST_VU_KIND): a bar and a dial per channel, the overload lamp and the
 * listen switch. Its idle shows the meter's readings (gvrvu.h); the close
 * box only hides it.
 *
 * Main thread only.
 */
#pragma once

// Fills the meter's table of window calls (gMST_VU_WINDOW, gvrvu.h).
void _MST_VU_WINDOW_REGISTER(void);
