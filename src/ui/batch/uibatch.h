/*
 * uibatch.h -- the batch manager as the application sees it: the window
 * storey's side of src/batch.
 *
 * KELD_UI_BATCH_REGISTER fills the engine's tables of its windows
 * (gKELDBAM_PROG_UI: the progress windows of the scripts this station
 * started; gKELDBAM_UI_EDITORS: the script tables' pop-ups, the object
 * dialog and the text and duration editors; gKELDBAM_WATCH_UI: the
 * restore watches' message boxes); main calls it after
 * KELDBAM_REGISTER.
 */
#pragma once

void KELD_UI_BATCH_REGISTER(void);
