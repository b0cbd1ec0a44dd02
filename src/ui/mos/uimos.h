/*
 * uimos.h -- the newsroom interface as the application sees it: the
 * window storey's side of src/mos.
 *
 * KELD_UI_MOS_REGISTER fills the driver's table of windows
 * (gKELD_MOS_WINDOWS) and the application's record of the preferences
 * panels (gKELD_APPL_MOS.mosPrefs); main calls it after KELD_MOS_REGISTER.
 */
#pragma once

void KELD_UI_MOS_REGISTER(void);
