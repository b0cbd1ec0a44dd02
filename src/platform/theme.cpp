/*
 * theme.cpp -- the desktop's highlight colour and scroll-bar thumb style.
 */
#include "platform/theme.h"

void PLAT_THEME_HILITE_COLOR(uint16_t *red, uint16_t *green, uint16_t *blue)
{
    if (red) *red = 0xB3B3;
    if (green) *green = 0xD7D7;
    if (blue) *blue = 0xFFFF;
}

int32_t PLAT_THEME_THUMB_STYLE(int16_t *style)
{
    if (!style) return -50;   // paramErr
    *style = PLAT_THEME_THUMB_PROPORTIONAL;
    return 0;
}
