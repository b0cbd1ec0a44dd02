/*
 * theme.h -- what the desktop's appearance tells the program: the
 * selection (highlight) colour and the style of scroll-bar thumbs.
 *
 * Linux desktops keep no system-wide setting of either that a program can
 * read without a toolkit; these answers are the ones the desktops show:
 * the usual light blue selection and thumbs sized to the visible part.
 */
#pragma once
#include <cstdint>

// The desktop's highlight colour, 0..65535 per component.
void PLAT_THEME_HILITE_COLOR(uint16_t *red, uint16_t *green, uint16_t *blue);

enum : int16_t {
    PLAT_THEME_THUMB_FIXED = 0,
    PLAT_THEME_THUMB_PROPORTIONAL = 1,
};
// The style of scroll-bar thumbs; 0 (no error) with *style set.
int32_t PLAT_THEME_THUMB_STYLE(int16_t *style);
