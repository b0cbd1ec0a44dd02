/*
 * gdi.cpp -- the drawing contexts' window part (see gdi.h).
 */
#include "gui/gdi.h"

#include "draw/gdi.h"
#include "platform/compositor.h"
#include "platform/theme.h"

void _GDI_DISPLAY_REGISTER(void) { gGDI_DISPLAY_HANDLERS.desktopPixels = PLAT_COMP_DESKTOP_PIXELS; }

void _GDI_GET_SYS_HILITE_COLOR(CP_RGB *out)
{
    if (out) PLAT_THEME_HILITE_COLOR(&out->red, &out->green, &out->blue);
}
