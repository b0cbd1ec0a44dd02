/*
 * controls.h -- the control kinds and standard dialogs as the layers below
 * call them.
 *
 * CP_CONTROLS_REGISTER fills the lower layers' handler structs (the
 * standard element kinds, the row view's and text field's calls, the tab
 * control of the panes, the quit question, the text windows ...); main
 * calls it after CP_GUI_REGISTER. The element kinds register their own
 * descriptors; every other call of a lower table is filled in
 * controls.cpp, and no other file of this folder fills one.
 */
#pragma once

void CP_CONTROLS_REGISTER(void);
// The core's notices (gCP_NOTICE_HANDLERS) shown in windows: progress,
// the busy pointer, alerts and messages. Called only where a display is
// (main, with NTM_UI_REGISTER); without it they go to the log.
void CP_CONTROLS_NOTICES_REGISTER(void);
