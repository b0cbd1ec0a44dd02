/*
 * uiingest.h -- the ingest panes as the other windows reach them.
 *
 * KELD_UI_INGEST_REGISTER fills the AV monitor entries of the content
 * windows' table (gKELDGUI_HANDLERS): a window asks for a monitor on one
 * of its elements and gets a monitor id, which names the pane in every
 * later call. An id is the pane's own cookie, so a call for a pane killed
 * meanwhile finds nothing and does nothing. main calls it after
 * KELD_UI_CONTENT_REGISTER.
 */
#pragma once

void KELD_UI_INGEST_REGISTER(void);
