// headless_start.h -- the GUI started headless on one screen with the
// application's resources and every control kind, for programs without the
// test fixtures (fuzz targets, benchmarks) that need windows. Header only:
// those programs do not link the test support.
#pragma once
#include <cstdlib>

#include "controls/controls.h"
#include "core/core.h"
#include "core/desktop.h"
#include "core/resources.h"
#include "core/shell.h"
#include "gui/gui.h"
#include "platform/headless.h"

// True once the GUI runs; resources is the folder of the resource sources.
inline bool HEADLESS_GUI_START(const char *resources)
{
    gMACOS = static_cast<CP_MACOS *>(calloc(1, sizeof(CP_MACOS)));
    STD_APP_REGISTER(nullptr);
    if (!gMACOS || !_CP_CORE_CREATE()) return false;
    const PLAT_SCREEN s = {0, 0, 768, 1024, 0, 0, 768, 1024, 32};
    PLAT_HL_INSTALL(&s, 1);
    _CP_DESKTOP_INIT();
    CP_RES_RESET();
    if (CP_RES_LOAD_FOLDER(resources) != 1) return false;
    CP_GUI_REGISTER();
    CP_CONTROLS_REGISTER();
    gCP_CORE_HANDLERS.guiInit();
    ap.running = 1;
    return true;
}
