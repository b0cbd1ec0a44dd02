/*
 * gdi.h -- the drawing contexts' window part: what of the display the
 * offscreen contexts (draw/gdi.h) reach through the window layer.
 */
#pragma once
#include "core/types.h"

// Fills the contexts' display call (gGDI_DISPLAY_HANDLERS): a copy from the
// main screen reads the compositor's desktop. CP_GUI_REGISTER calls it.
void _GDI_DISPLAY_REGISTER(void);
// The system's highlight colour: the desktop's (platform/theme.h).
void _GDI_GET_SYS_HILITE_COLOR(CP_RGB *out);
