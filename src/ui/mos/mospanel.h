/*
 * mospanel.h -- the newsroom driver's preferences panels: its settings
 * and the NCS list.
 *
 * Main thread only.
 */
#pragma once

struct PP_DIALOG;

// The four panels of the preferences dialog; nothing while stopped.
void MOS_PREFS_APPEND(PP_DIALOG *dialog);
