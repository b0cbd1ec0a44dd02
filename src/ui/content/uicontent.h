/*
 * uicontent.h -- the content client's windows as the headless folders
 * reach them: the window storey's side of src/content.
 *
 * KELD_UI_CONTENT_REGISTER fills the content folder's table of calls into
 * its windows (gKELD_CONTENT_WINDOWS: the timeline dialog, the clipboard,
 * the field editors' menu, dialogs and record choice), the engine
 * modules' monitor panes (gKELDCOM_ENGINE_PANES), and what this folder's
 * windows answer of the content client's (gKELDCOM_GUI_HANDLERS), the
 * application's (gKELD_APPL_GUI) and the GUI entry table
 * (gKELDGUI_HANDLERS, guihandlers.h); main calls it after
 * KELD_CONTENT_REGISTER. Filling twice changes nothing. The content and
 * engine folders cannot: they need no symbol of a folder with windows.
 */
#pragma once

void KELD_UI_CONTENT_REGISTER(void);
