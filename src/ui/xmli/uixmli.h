/*
 * uixmli.h -- the XML interface as the application sees it: the window
 * storey's side of src/xmli.
 *
 * KELD_UI_XMLI_REGISTER fills the application's record of the interface's
 * preferences panel (gKELD_APPL_XMLI.xmliPrefs); main calls it after
 * KELD_XMLI_REGISTER.
 */
#pragma once

void KELD_UI_XMLI_REGISTER(void);
