/*
 * uirouters.h -- the routers as the application shows them: the window
 * storey's side of src/routers.
 *
 * KELD_UI_ROUTERS_REGISTER fills the TX5xx switcher's transitions window
 * (gMTX_TX5XX_HANDLERS) and the control surfaces' window and keyboard
 * device (gHIFD_HANDLERS); main calls it after KELD_ROUTERS_REGISTER.
 */
#pragma once

void KELD_UI_ROUTERS_REGISTER(void);
