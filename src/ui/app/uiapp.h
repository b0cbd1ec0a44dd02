/*
 * uiapp.h -- the application's windows: the window storey's side of
 * src/app.
 *
 * KELD_UI_APP_REGISTER fills what the application, its session, the file
 * transfer manager, the access and resource managers and the mirroring
 * server tell their windows (gKELD_APPL_UI, gKELDCLM_UI, gFTM_UI_HANDLERS,
 * gKELDACM_ENG_UI, gKELDREM_HANDLERS' editors, gKELD_MS_UI) and the
 * preferences panels of the access manager and the file transfer manager;
 * main calls it after KELD_APPL_REGISTER. The application folder cannot:
 * it needs no symbol of a folder with windows.
 */
#pragma once

void KELD_UI_APP_REGISTER(void);
