/*
 * uiingest.h -- the ingest folder's windows as the folders beside it reach
 * them: KELD_UI_INGEST_REGISTER hands the AV monitor pane's entries to the
 * GUI entry table (ui/content/guihandlers.h). A monitor is named there by
 * its record's cookie, so that a monitor killed meanwhile is known. main
 * calls it after KELD_UI_CONTENT_REGISTER; filling twice changes nothing.
 */
#pragma once

void KELD_UI_INGEST_REGISTER(void);
