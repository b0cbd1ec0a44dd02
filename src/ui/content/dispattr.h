/*
 * dispattr.h -- the display attribute of list rows: one 32-bit word with a
 * background colour and a text style, applied while a row is drawn and
 * picked in a modal editor.
 *
 * The word is stored unchanged with bin items and in property records:
 *   bits 8, 9, 10  bold, italic, underline (the drawing layer's style bits
 *                  shifted up by 8), counted only with bit 11
 *   bit 11         style on: bits 8-10 replace the row's text style
 *   bits 12-13     blue level 0-3; 14-15 green; 16-17 red
 *   bit 19         colour on: the row's background in the colour of 12-17
 *   the rest       zero
 * Each colour component is base + level x 12800, base 25600 behind dark
 * text (pale colours) and 0 behind light text (deep ones): the appearance's
 * text colour is light when its green is 32768 or more.
 *
 * The editor (dialog 3466): OK, Cancel, the style buttons (none, bold,
 * italic, underline) in a group box, the no-colour button and a 16 x 4
 * palette of 16-pixel cells (red level = column / 4, green = column mod 4,
 * blue = row) with a preview in a second group box. A click counts only
 * inside a cell's 13 x 13 swatch (offsets 1 to 13 in the cell).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPGDI;
struct CPWIND;

typedef uint32_t KELD_GUI_DISPATTR;

enum : uint32_t {
    KELD_GUI_DISPATTR_BOLD = 1u << 8,
    KELD_GUI_DISPATTR_ITALIC = 1u << 9,
    KELD_GUI_DISPATTR_UNDERLINE = 1u << 10,
    KELD_GUI_DISPATTR_STYLE_ON = 1u << 11,
    KELD_GUI_DISPATTR_STYLE_MASK = 0x700,
    KELD_GUI_DISPATTR_COLOR_MASK = 0x3F000,
    KELD_GUI_DISPATTR_COLOR_ON = 1u << 19,
};
constexpr uint32_t KELD_GUI_DISPATTR_COLOR_SHIFT = 12, KELD_GUI_DISPATTR_STYLE_SHIFT = 8;

constexpr int16_t KELD_GUI_DISPATTR_DIALOG = 3466;

// Items of the editor.
enum : uint16_t {
    KELD_GUI_DISPATTR_OK = 1,
    KELD_GUI_DISPATTR_CANCEL = 2,
    KELD_GUI_DISPATTR_STYLE_BOX = 3,
    KELD_GUI_DISPATTR_NO_STYLE = 4,
    KELD_GUI_DISPATTR_BOLD_BUTTON = 5,
    KELD_GUI_DISPATTR_ITALIC_BUTTON = 6,
    KELD_GUI_DISPATTR_UNDERLINE_BUTTON = 7,
    KELD_GUI_DISPATTR_COLOR_BOX = 8,
    KELD_GUI_DISPATTR_NO_COLOR = 9,
    KELD_GUI_DISPATTR_PALETTE = 10,
    KELD_GUI_DISPATTR_PREVIEW = 11,
};

// The colour of a word's bits 12-17 under the current appearance.
CP_RGB KELD_GUI_DISPATTR_COLOR(KELD_GUI_DISPATTR word);

// Applies a word to the context before a row-view cell's text is drawn:
// an unselected row's rectangle painted in the word's colour (bit 19), the
// text style set (bit 11) on any row. 1 when it painted.
int32_t KELD_GUI_COM_SET_RV_DISPATTR(CPGDI *gdi, const CP_RECT *r, KELD_GUI_DISPATTR word, int32_t selected);

// Runs the editor on a copy of *word: 1 with the edited word written back
// when confirmed, 0 (word unchanged) when cancelled or word is null.
int32_t KELD_GUI_COM_EDIT_DISPATTR(KELD_GUI_DISPATTR *word);

// The colour bits (12-17) a click at (dx, dy) from the palette's top-left
// corner picks, or -1 when it misses every swatch.
int32_t _KELD_GUI_DISPATTR_PALETTE_HIT(int32_t dx, int32_t dy);
