/*
 * content.h -- the content client as the layers below call it.
 *
 * KELD_CONTENT_REGISTER fills the application's record of this folder
 * (gKELD_APPL_CONTENT) and any other table of a lower folder that the
 * content client answers; main calls it after KELD_APPL_REGISTER. No other
 * file of this folder fills a lower table. The tables of this folder's calls
 * into windows (gKELD_CONTENT_WINDOWS, gKELDCOM_ENGINE_PANES) are filled by
 * KELD_UI_CONTENT_REGISTER (ui/content/uicontent.h).
 */
#pragma once

void KELD_CONTENT_REGISTER(void);
