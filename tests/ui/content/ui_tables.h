/*
 * ui_tables.h -- the content folder's calls into its windows, filled for a
 * test that reaches a dialog, menu or the clipboard through a headless
 * module, and emptied after it.
 */
#pragma once

#include "app/appl.h"
#include "content/comhooks.h"
#include "content/contentui.h"
#include "content/engpanes.h"
#include "ui/content/uicontent.h"

inline void TEST_UI_CONTENT_UP(void) { KELD_UI_CONTENT_REGISTER(); }

inline void TEST_UI_CONTENT_DOWN(void)
{
    gKELD_CONTENT_WINDOWS = {};
    gKELDCOM_ENGINE_PANES = {};
    // The project windows' entries, which other tests expect empty.
    gKELDCOM_GUI_HANDLERS.projectWindNew = nullptr;
    gKELDCOM_GUI_HANDLERS.projectElementGet = nullptr;
    gKELDCOM_GUI_HANDLERS.projectBinSelect = nullptr;
    gKELD_APPL_GUI.fileNewFor = nullptr;
}
