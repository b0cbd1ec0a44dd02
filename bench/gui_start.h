/*
 * gui_start.h -- the GUI started for a benchmark as the program starts it:
 * one headless 1024 x 768 screen, the application's resources, every
 * control kind and the default look in a face every machine has.
 */
#pragma once
#include <cstdlib>

#include "controls/controls.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/gui.h"
#include "platform/headless.h"

// False when the resources could not be read.
inline bool BENCH_GUI_START(void)
{
    gMACOS = static_cast<CP_MACOS *>(std::calloc(1, sizeof(CP_MACOS)));
    ap.running = ap.foreground = 1;
    _CP_CORE_CREATE();
    gMACOS->idleInterval = 0.01;
    gMACOS->qdVersion = 0x0A00;
    const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
    PLAT_HL_INSTALL(&s, 1);
    _CP_DESKTOP_INIT();
    if (!CP_RES_LOAD_FOLDER(KELD_BENCH_RESOURCES)) return false;
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    gCP_CORE_HANDLERS.guiInit();
    CP_APBE_APPE look;
    CP_APBE_APPE_DEFAULT(&look);
    for (int i = 0; i < 5; i++) STR_C2P("DejaVu Sans", look.fontName[i]);
    CP_APBE_APPE_APPLY(&look);
    return true;
}
