/*
 * draw.cpp -- the drawing part of the test support: the offscreen drawing's
 * reset (see support.h).
 */
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "support/support.h"

namespace {
const bool sKept = [] {
    TEST_KEEP_START(&gCP_FONTS_HANDLERS, sizeof gCP_FONTS_HANDLERS);
    TEST_KEEP_START(&gGDI_DISPLAY_HANDLERS, sizeof gGDI_DISPLAY_HANDLERS);
    TEST_KEEP_START(&gCURGDI, sizeof gCURGDI);
    TEST_KEEP_START(&gOVERIDEGDI, sizeof gOVERIDEGDI);
    return true;
}();

// The pens and fonts a test made (the windows' exit path takes them too
// where the GUI part runs first).
const TEST_RESET_STEP sDraw(TEST_LAYER_DRAW, [] {
    _CP_PEN_KILL();
    _CP_FONTS_KILL();
});
}  // namespace
