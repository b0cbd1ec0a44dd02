/*
 * dispattr.cpp -- display attributes and their editor (dispattr.h).
 */
#include "ui/content/dispattr.h"

#include <utility>

#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "ui/app/logondlg.h"
#include "ui/content/guiglue.h"

namespace {

// Turns an attribute word into a row's background and text style, and runs the modal editor that
// changes such a word. The editor works on a copy: the dialog hands its address to the hook,
// clicks change it there, and the buttons are set again from it after each change. The caller's
// word is written only once the dialog ends with 1. Palette, preview and list rows get their
// colours from the same level arithmetic, so a picked swatch matches the row under the same
// appearance.
constexpr uint16_t kLightText = 32768, kDarkBase = 25600, kLevelStep = 12800;
constexpr int16_t kCell = 16, kSwatchFirst = 1, kSwatchLast = 13;
constexpr int16_t kColumns = 16, kRows = 4;

// Labels of the style buttons ('STR#' 3410) and the style each is drawn in.
constexpr struct {
    uint16_t item;
    int16_t text;
    uint16_t face;
} kStyleButtons[] = {
    {KELD_GUI_DISPATTR_NO_STYLE, 19, 0},
    {KELD_GUI_DISPATTR_BOLD_BUTTON, 20, KELD_GUI_DISPATTR_BOLD >> KELD_GUI_DISPATTR_STYLE_SHIFT},
    {KELD_GUI_DISPATTR_ITALIC_BUTTON, 21, KELD_GUI_DISPATTR_ITALIC >> KELD_GUI_DISPATTR_STYLE_SHIFT},
    {KELD_GUI_DISPATTR_UNDERLINE_BUTTON, 22, KELD_GUI_DISPATTR_UNDERLINE >> KELD_GUI_DISPATTR_STYLE_SHIFT},
    {KELD_GUI_DISPATTR_NO_COLOR, 19, 0},
};
constexpr int16_t kStrStyleBox = 17, kStrColorBox = 18;

// The appearance is read at each call, so one stored word gives other colours when the text colour
// changes. Levels must be 0 to 3: behind dark text level 3 gives 25600 + 3 x 12800 = 64000, while
// 4 would give 76800 and wrap in 16 bits.
uint16_t component(uint32_t level)
{
    const uint16_t base = ap.text.green >= kLightText ? 0 : kDarkBase;
    return uint16_t(base + level * kLevelStep);
}

CP_RGB colourOfLevels(uint32_t red, uint32_t green, uint32_t blue)
{
    return {component(red), component(green), component(blue)};
}

// Each level takes two bits, so each must be 0 to 3. Red 2, green 1, blue 3 give 32 + 4 + 3 = 39,
// which KELD_GUI_DISPATTR_COLOR splits back into the same levels.
uint32_t colourBits(uint32_t red, uint32_t green, uint32_t blue) { return red * 16 + green * 4 + blue; }

// Leaves the foreground colour changed; a caller that needs the old one must save it first.
void paint(CPGDI *gdi, const CP_RECT &r, const CP_RGB &c)
{
    GDI_SET_FORE_RGB(gdi, c.red, c.green, c.blue);
    DRW_PAINT_RECT(gdi, &r);
}

void line(CPGDI *gdi, int32_t h1, int32_t v1, int32_t h2, int32_t v2)
{
    DRW_MOVETO(gdi, int16_t(h1), int16_t(v1));
    DRW_LINETO(gdi, int16_t(h2), int16_t(v2));
}

// An item that isn't found gives an all-zero rectangle, not an error.
CP_RECT rectOf(CPWIND *w, uint16_t item)
{
    const CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, item);
    return e ? e->rect : CP_RECT{};
}

// The palette's grid and swatches, and the preview.
void draw(CPWIND *w, KELD_GUI_DISPATTR word)
{
    CPGDI *gdi = CP_WIND_GET_GDI(w);
    if (!gdi || !w->view) return;
    const CP_RECT p = rectOf(w, KELD_GUI_DISPATTR_PALETTE);
    CPGDISAVE save;
    // Pairs with GDI_LEAVE at the end. The early return stands before it, so no path leaves
    // between the two.
    GDI_ENTER(gdi, &save);
    const auto pen = [&](uint32_t part) { CP_VIEW_APPEARANCE_SET_PEN_EXT(w->view, part, 1, 1, gdi); };
    pen(2);
    // Grid lines lie at offsets 0, 14 and 15 of a cell and the swatches cover 1 to 13, so neither
    // paints over the other.
    for (int k = 0; k < kColumns; k++) line(gdi, p.left + 14 + kCell * k, p.top, p.left + 14 + kCell * k, p.bottom - 2);
    for (int k = 0; k < kRows; k++) line(gdi, p.left, p.top + 14 + kCell * k, p.right - 2, p.top + 14 + kCell * k);
    pen(0);
    for (int k = 0; k < kColumns; k++) line(gdi, p.left + kCell * k, p.top, p.left + kCell * k, p.bottom - 2);
    for (int k = 0; k < kRows; k++) line(gdi, p.left, p.top + kCell * k, p.right - 2, p.top + kCell * k);
    pen(4);
    // One line fewer each way: the line at offset 15 parts two neighbouring cells, and the last
    // column and row have no neighbour.
    for (int k = 0; k < kColumns - 1; k++) line(gdi, p.left + 15 + kCell * k, p.top, p.left + 15 + kCell * k, p.bottom);
    for (int k = 0; k < kRows - 1; k++) line(gdi, p.left, p.top + 15 + kCell * k, p.right, p.top + 15 + kCell * k);
    for (int c = 0; c < kColumns; c++)
        for (int r = 0; r < kRows; r++) {
            // The rectangle's order is top, left, bottom, right, with the far edges one past the
            // last pixel. Column 5, row 2 of a palette at 0, 0 gives 33, 81, 46, 94, a swatch of
            // 13 x 13 in red 1, green 1, blue 2.
            const CP_RECT s{int16_t(p.top + kCell * r + kSwatchFirst), int16_t(p.left + kCell * c + kSwatchFirst),
                            int16_t(p.top + kCell * r + kSwatchLast + 1), int16_t(p.left + kCell * c + kSwatchLast + 1)};
            paint(gdi, s, colourOfLevels(uint32_t(c / 4), uint32_t(c % 4), uint32_t(r)));
        }
    CP_RECT v = rectOf(w, KELD_GUI_DISPATTR_PREVIEW);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &v, 1, 1, 0, 1, 1, gdi);
    // The fill is inset by one pixel so that it doesn't cover the edge of the shadow rectangle.
    v = {int16_t(v.top + 1), int16_t(v.left + 1), int16_t(v.bottom - 1), int16_t(v.right - 1)};
    if (word & KELD_GUI_DISPATTR_COLOR_ON) {
        paint(gdi, v, KELD_GUI_DISPATTR_COLOR(word));
    } else {
        pen(5);
        DRW_PAINT_RECT(gdi, &v);
    }
    GDI_LEAVE(gdi, &save);
}

void redraw(CPWIND *w)
{
    if (w->view) CP_VIEW_DRAW(w->view);
}

// Derives each button from the word alone. Style bits without the style switch show as off: 0x100
// lights "no style", 0x900 lights bold, and 0x800 lights no style button at all, which means
// forced plain text.
void setButtons(CPWIND *w, KELD_GUI_DISPATTR word)
{
    const bool styled = (word & KELD_GUI_DISPATTR_STYLE_ON) != 0;
    CP_ELEMENT_SETVAL(w, KELD_GUI_DISPATTR_NO_COLOR, !(word & KELD_GUI_DISPATTR_COLOR_ON));
    CP_ELEMENT_SETVAL(w, KELD_GUI_DISPATTR_NO_STYLE, !styled);
    CP_ELEMENT_SETVAL(w, KELD_GUI_DISPATTR_BOLD_BUTTON, styled && (word & KELD_GUI_DISPATTR_BOLD));
    CP_ELEMENT_SETVAL(w, KELD_GUI_DISPATTR_ITALIC_BUTTON, styled && (word & KELD_GUI_DISPATTR_ITALIC));
    CP_ELEMENT_SETVAL(w, KELD_GUI_DISPATTR_UNDERLINE_BUTTON, styled && (word & KELD_GUI_DISPATTR_UNDERLINE));
}

void init(CPWIND *w, KELD_GUI_DISPATTR word)
{
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, GETRESSTR(KELDGUI_STRINGS, KELDGUI_STR_DISPATTR_TITLE));
    // The group boxes frame, they take no click (the palette lies in one).
    for (const auto &[box, text] : {std::pair{KELD_GUI_DISPATTR_STYLE_BOX, kStrStyleBox}, {KELD_GUI_DISPATTR_COLOR_BOX, kStrColorBox}}) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, box, nullptr, 0, nullptr, nullptr);
        CP_ELEMENT_SET_PROPERTY(w, box, CP_ELEMENT_P_TITLE, GETRESSTR(KELDGUI_STRINGS, text));
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, box, CP_ELEMENT_P_CLICKABLE, 0);
    }
    for (const auto &b : kStyleButtons) {
        CP_ELEMENT_SET_PROPERTY(w, b.item, CP_ELEMENT_P_TITLE, GETRESSTR(KELDGUI_STRINGS, b.text));
        CP_ELEMENT_SET_PROPERTY(w, b.item, CP_ELEMENT_P_FONTNAME, ap.fontName[1]);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, b.item, CP_ELEMENT_P_FONTSIZE, ap.fontSize[1]);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, b.item, CP_ELEMENT_P_FONTSTYLE, b.face);
    }
    CP_ELEMENT_SETSTATE(w, KELD_GUI_DISPATTR_PALETTE, 1);   // takes clicks
    CP_WIND_ADD_FOCUS(w, KELD_GUI_DISPATTR_OK);
    CP_WIND_ADD_FOCUS(w, KELD_GUI_DISPATTR_CANCEL);
    setButtons(w, word);
}

// One click on an item, judged by the button's state before it.
void hit(CPWIND *w, uint16_t item, KELD_GUI_DISPATTR *word, const CP_POINT *at)
{
    // Must be read before setButtons below overwrites the button states.
    const bool on = CP_ELEMENT_GETVAL(w, item) != 0;
    KELD_GUI_DISPATTR &d = *word;
    // Setting a bit also turns the style switch on, but clearing one leaves the switch alone. From
    // 0, a click on bold gives 0x900 and a second one 0x800, plain text, not "no style".
    const auto styleBit = [&](uint32_t bit) {
        if (on) d &= ~bit;
        else d |= KELD_GUI_DISPATTR_STYLE_ON | bit;
    };
    switch (item) {
    case KELD_GUI_DISPATTR_NO_STYLE:
        if (on) d |= KELD_GUI_DISPATTR_STYLE_ON;
        else d &= ~(KELD_GUI_DISPATTR_STYLE_ON | KELD_GUI_DISPATTR_STYLE_MASK);
        break;
    case KELD_GUI_DISPATTR_BOLD_BUTTON: styleBit(KELD_GUI_DISPATTR_BOLD); break;
    case KELD_GUI_DISPATTR_ITALIC_BUTTON: styleBit(KELD_GUI_DISPATTR_ITALIC); break;
    case KELD_GUI_DISPATTR_UNDERLINE_BUTTON: styleBit(KELD_GUI_DISPATTR_UNDERLINE); break;
    case KELD_GUI_DISPATTR_NO_COLOR:
        // The colour bits stay when the colour is switched off, so a second click brings the same
        // colour back: 0xA7000 becomes 0x27000, then 0xA7000 again.
        if (on) d |= KELD_GUI_DISPATTR_COLOR_ON;
        else d &= ~KELD_GUI_DISPATTR_COLOR_ON;
        break;
    case KELD_GUI_DISPATTR_PALETTE: {
        if (!at) return;
        const CP_RECT p = rectOf(w, KELD_GUI_DISPATTR_PALETTE);
        const int32_t bits = _KELD_GUI_DISPATTR_PALETTE_HIT(at->h - p.left, at->v - p.top);
        // A click on a grid line changes neither word nor buttons.
        if (bits < 0) return;
        // Old colour bits are cleared before the new ones go in, or the two would mix; the style
        // bits are kept.
        d = (d & ~KELD_GUI_DISPATTR_COLOR_MASK) | uint32_t(bits) << KELD_GUI_DISPATTR_COLOR_SHIFT |
            KELD_GUI_DISPATTR_COLOR_ON;
        break;
    }
    default: return;
    }
    setButtons(w, d);
    // The preview shows only the colour, so style clicks need no redraw.
    if (item == KELD_GUI_DISPATTR_NO_COLOR || item == KELD_GUI_DISPATTR_PALETTE) redraw(w);
}

uint32_t hook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *userData)
{
    auto *word = static_cast<KELD_GUI_DISPATTR *>(userData);
    // Without a word there is nothing to edit, and no message reaches the code below that
    // dereferences it.
    if (!word) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: init(w, *word); return 0;
    case CP_WM_UPDATE: draw(w, *word); break;
    case CP_WM_HIT:
        if (index == KELD_GUI_DISPATTR_OK || index == KELD_GUI_DISPATTR_CANCEL) {
            CP_DLG_DONE(w, index == KELD_GUI_DISPATTR_OK ? 1 : 0);
            return 1;
        }
        // For a hit, b carries the address of the click point, which the palette needs; it may be
        // null.
        hit(w, uint16_t(index), word, reinterpret_cast<const CP_POINT *>(b));
        return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

// Ignores the colour switch, so callers test KELD_GUI_DISPATTR_COLOR_ON themselves.
CP_RGB KELD_GUI_DISPATTR_COLOR(KELD_GUI_DISPATTR word)
{
    const uint32_t bits = (word & KELD_GUI_DISPATTR_COLOR_MASK) >> KELD_GUI_DISPATTR_COLOR_SHIFT;
    return colourOfLevels(bits >> 4 & 3, bits >> 2 & 3, bits & 3);
}

int32_t KELD_GUI_COM_SET_RV_DISPATTR(CPGDI *gdi, const CP_RECT *r, KELD_GUI_DISPATTR word, int32_t selected)
{
    if (!gdi) return 0;
    int32_t painted = 0;
    if (!selected && (word & KELD_GUI_DISPATTR_COLOR_ON) && r) {
        CP_RGB saved;
        // The old foreground is put back after painting, or the row's text would be drawn in its
        // own background colour.
        GDI_GET_FORE(gdi, &saved);
        paint(gdi, *r, KELD_GUI_DISPATTR_COLOR(word));
        GDI_SET_FORE_RGB(gdi, saved.red, saved.green, saved.blue);
        painted = 1;
    }
    // Only the style changes; font and size are passed back as they are. It isn't restored here,
    // and the result doesn't report it, since 1 stands for a painted background only.
    if (word & KELD_GUI_DISPATTR_STYLE_ON)
        GDI_SET_TEXT_SPECS(gdi, gdi->fontName,
                           uint16_t((word & KELD_GUI_DISPATTR_STYLE_MASK) >> KELD_GUI_DISPATTR_STYLE_SHIFT), gdi->textSize);
    return painted;
}

int32_t KELD_GUI_COM_EDIT_DISPATTR(KELD_GUI_DISPATTR *word)
{
    if (!word) return 0;
    KELD_GUI_DISPATTR edited = *word;
    if (CP_DLG_DO(KELD_GUI_DISPATTR_DIALOG, CP_VIEW_K_DIALOG, hook, &edited) != 1) return 0;
    *word = edited;
    return 1;
}

int32_t _KELD_GUI_DISPATTR_PALETTE_HIT(int32_t dx, int32_t dy)
{
    // The range test comes first because the remainder of a negative offset would be negative too.
    if (dx < 0 || dy < 0 || dx >= kCell * kColumns || dy >= kCell * kRows) return -1;
    const int32_t x = dx % kCell, y = dy % kCell;
    if (x < kSwatchFirst || x > kSwatchLast || y < kSwatchFirst || y > kSwatchLast) return -1;
    // Four columns, 64 pixels, make one red level. A click at 85, 37 lies at 5, 5 in its cell and
    // gives red 1, green 1, blue 2, so 22; at 94, 37 the offset is 14 and the click misses.
    return int32_t(colourBits(uint32_t(dx / 64), uint32_t(dx % 64 / 16), uint32_t(dy / 16)));
}
