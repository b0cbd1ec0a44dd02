/*
 * commui.h -- the communications' windows as the engine below calls them.
 *
 * CP_COMMUI_REGISTER fills the communications engine's handler structs:
 * the XML documents' windows and clipboard (gXML_VIEW_HANDLERS) and the
 * connections menu (gC_LIST_WATCH). main calls it after
 * CP_CONTROLS_REGISTER; without it the engine runs without windows, as a
 * server does. No other file of this folder fills an engine's table.
 */
#pragma once

void CP_COMMUI_REGISTER(void);
