/*
 * mtrxview.cpp -- the crosspoint grid (see mtrxview.h).
 *
 * Cell (output o, input i), from 1, covers buffer pixels
 * [(o - 1) c, o c) x [(i - 1) c, i c) with c = f + 2; the grid rectangle
 * is the buffer's place in the window.
 */
#include "ui/routers/mtrxview.h"

#include <algorithm>
#include <cstring>

#include "controls/mousetrack.h"
#include "controls/tabs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

namespace {

constexpr uint16_t kFontSizeFallback = 9;
constexpr uint16_t kBufferFormat = 7;   // 32-bit
constexpr int16_t kTabExtra = 12;
constexpr int16_t kInputNameGap = 3;

// A zero size in the application's settings falls back to 9, so text and cells keep a usable
// height.
uint16_t fontSize() { return ap.fontSize[0] ? ap.fontSize[0] : kFontSizeFallback; }

// A number of 0 leaves that part out: (k, i, 0) asks for an input name, (k, 0, o) for an output
// name and (k, 0, 0) for the layer's own. The result can be null, which textOf and colourOf turn
// into empty text and black.
const MTRX_NAME *nameOf(const MTRX_VIEW *v, uint16_t layer, uint16_t input, uint16_t output)
{
    return MTRX_GET_NAME(v->names, layer, input, output, v->layers, v->inputs, v->outputs);
}

void textOf(const MTRX_NAME *n, uint8_t *out)
{
    // Strings carry their length in byte 0, so a missing name becomes a valid empty string.
    // Callers pass 64-byte buffers.
    out[0] = 0;
    if (n) STR_COPY_MAX(out, n->name, 33);
}

int16_t textWidth(const MTRX_VIEW *v, const uint8_t *text)
{
    return _N_TB_TEXT_WIDTH(v->window ? v->window->view : nullptr, ap.fontName[0], 0, uint16_t(v->fontSize), text);
}

// The widest input name of all layers.
int16_t widestInput(const MTRX_VIEW *v)
{
    int16_t widest = 0;
    uint8_t t[64];
    for (uint16_t k = 1; k <= v->layers; k++)
        for (uint16_t i = 1; i <= v->inputs; i++) {
            textOf(nameOf(v, k, i, 0), t);
            widest = std::max(widest, textWidth(v, t));
        }
    return widest;
}

// Counts characters, not pixels, because output names are written one character per line. All
// layers are searched, so the area's height does not depend on which tab is selected.
uint16_t longestOutput(const MTRX_VIEW *v)
{
    uint16_t longest = 0;
    for (uint16_t k = 1; k <= v->layers; k++)
        for (uint16_t o = 1; o <= v->outputs; o++)
            if (const MTRX_NAME *n = nameOf(v, k, 0, o)) longest = std::max<uint16_t>(longest, n->name[0]);
    return longest;
}

uint16_t sourceOf(const MTRX_VIEW *v, uint16_t layer, uint16_t output)
{
    // The table holds all outputs of layer 1, then those of layer 2, and so on: with 16 outputs,
    // layer 2 output 3 is entry 1 * 16 + 2 = 18. Neither number is checked, so both must start
    // from 1.
    return v->table[uint32_t(layer - 1) * v->outputs + (output - 1)].source;
}

bool allSelected(const MTRX_VIEW *v)
{
    for (uint16_t k = 1; k <= v->layers; k++)
        if (!MTRX_VIEW_LAYER_SELECTED(v, k)) return false;
    return true;
}

CP_RGB colourOf(const MTRX_NAME *n)
{
    return n ? CP_RGB{n->red, n->green, n->blue} : CP_RGB{0, 0, 0};
}

void setFore(CPGDI *g, const CP_RGB &c) { GDI_SET_FORE_RGB(g, c.red, c.green, c.blue); }

// The cell under a window point; false outside the grid.
bool cellAt(const MTRX_VIEW *v, CP_POINT local, uint16_t *output, uint16_t *input)
{
    // The rectangle test comes first, so the differences below cannot be negative, and the cell
    // test prevents a division by zero. With cell 11 and grid.left 100, h = 122 gives 22 / 11 + 1
    // = output 3.
    if (!DRW_POINT_IN_RECT(v->grid, local) || v->cell <= 0) return false;
    *output = uint16_t((local.h - v->grid.left) / v->cell + 1);
    *input = uint16_t((local.v - v->grid.top) / v->cell + 1);
    return *output <= v->outputs && *input <= v->inputs;
}

void crossed(MTRX_VIEW *v, uint16_t output, uint16_t input)
{
    // Without a hook the full selection also goes through the loop below, which then writes every
    // layer.
    if (allSelected(v) && v->track) {
        v->track(output, input, 0, v->refcon);
        return;
    }
    for (uint16_t k = 1; k <= v->layers; k++) {
        if (!MTRX_VIEW_LAYER_SELECTED(v, k)) continue;
        if (v->track) {
            v->track(output, input, k, v->refcon);
        } else {
            // Only this branch changes the table and redraws. With a hook, the view leaves both to
            // the hook.
            v->table[uint32_t(k - 1) * v->outputs + (output - 1)].source = input;
            MTRX_VIEW_DRAW(v);
        }
    }
}

}  // namespace

bool MTRX_VIEW_LAYER_SELECTED(const MTRX_VIEW *view, uint16_t layer)
{
    // A missing view or tab bar counts as nothing selected, so the drawing loops can call this
    // without their own checks.
    return view && view->tabBar && N_TB_GET_TAB_STATE(view->tabBar, layer) == N_TB_SELECTED;
}

CP_RECT MTRX_VIEW_CELL(const MTRX_VIEW *view, uint16_t output, uint16_t input)
{
    const int16_t c = view->cell;
    // The order is top, left, bottom, right: inputs set the vertical pair and outputs the
    // horizontal one. With c = 11, output 3 and input 2 give {11, 22, 22, 33}.
    return CP_RECT{int16_t((input - 1) * c), int16_t((output - 1) * c), int16_t(input * c), int16_t(output * c)};
}

int32_t MTRX_VIEW_NEW(MTRX_VIEW *view, CPWIND *window, uint16_t gridElement, uint16_t tabElement,
                      MTRX_VIEW_TRACK track, uintptr_t refcon)
{
    // The early returns leave bufferMade as the caller had it, so it must be 0 beforehand for
    // MTRX_VIEW_DRAW and MTRX_VIEW_KILL to skip the buffer.
    if (!view || !window || !view->table || !view->layers || !view->inputs || !view->outputs) return 0;
    view->window = window;
    view->gridElement = gridElement;
    view->tabElement = tabElement;
    view->track = track;
    view->refcon = refcon;
    // 1. The standard font.
    view->fontSize = int16_t(fontSize());
    view->cell = int16_t(view->fontSize + 2);
    CP_RECT at{};
    // Only the top left corner of this position is used; the element gets its final size from the
    // computed grid further down.
    if (!CP_ELEMENT_GETPOS(window, gridElement, &at)) return 0;
    // 2. The tab bar, a tab per layer, all selected.
    const int16_t widest = widestInput(view);
    view->tabs.top = int16_t(at.top + MTRX_VIEW_GAP);
    view->tabs.left = at.left;
    // For a widest name of 60, cell 11 and 8 outputs, the requested width is 60 + 88 + 12 = 160,
    // four pixels past the grid's right edge at 60 + 8 + 88 = 156.
    view->tabs.right = int16_t(at.left + widest + view->cell * view->outputs + kTabExtra);
    view->tabs.bottom = int16_t(view->tabs.top + view->fontSize);
    CP_ELEMENT_SETPOS_EXTENDED(window, tabElement, &view->tabs, 0);
    view->tabBar = N_TB_INIT(nullptr, window, tabElement, N_TB_TOP, N_TB_TOGGLE);
    if (!view->tabBar || !view->tabBar->element) return 0;
    view->tabBar->element->fontSize = uint16_t(view->fontSize);
    for (uint16_t k = 1; k <= view->layers; k++) {
        uint8_t t[64];
        textOf(nameOf(view, k, 0, 0), t);
        // Tabs are added in layer order, so a layer's number also serves as its tab number in
        // MTRX_VIEW_LAYER_SELECTED.
        N_TB_ADD_TAB(view->tabBar, t, k);
        N_TB_SET_TAB_STATE(view->tabBar, k, N_TB_SELECTED);
    }
    _N_TB_CALC_RECTS(view->tabBar);   // the bar's height is its style's
    // Read back before the grid is placed, since the grid's top follows from the bar's final
    // bottom.
    view->tabs = view->tabBar->element->rect;
    // 3. The grid and the output-name area below it.
    view->grid.top = int16_t(view->tabs.bottom + MTRX_VIEW_GAP);
    view->grid.left = int16_t(view->tabs.left + widest + MTRX_VIEW_NAME_GAP);
    view->grid.right = int16_t(view->grid.left + view->cell * view->outputs);
    view->grid.bottom = int16_t(view->grid.top + view->cell * view->inputs);
    CP_ELEMENT_SETPOS_EXTENDED(window, gridElement, &view->grid, 0);
    // With the grid's bottom at 200, a longest name of 6 characters and font size 9, this is 200 +
    // 54 + 5 = 259.
    view->namesBottom = int16_t(view->grid.bottom + longestOutput(view) * view->fontSize + MTRX_VIEW_GAP);
    // The off-screen buffer.
    view->bufferMade = uint8_t(GDI_NEW(&view->buffer, uint16_t(view->cell * view->outputs),
                                       uint16_t(view->cell * view->inputs), kBufferFormat, 0) == 1);
    return view->bufferMade ? 1 : 0;
}

void MTRX_VIEW_DRAW(MTRX_VIEW *view)
{
    if (!view || !view->bufferMade) return;
    CPGDI *g = &view->buffer;
    const int16_t c = view->cell, width = int16_t(c * view->outputs), height = int16_t(c * view->inputs);
    CPGDISAVE save;
    GDI_ENTER(g, &save);
    // 1. The view colour and the wires.
    const CP_RECT all{0, 0, height, width};
    setFore(g, ap.field);
    DRW_PAINT_RECT(g, &all);
    setFore(g, ap.dimmedText);
    // Wires run through the cell centres: with c = 11 the first lies at 5 and the third at 27.
    for (uint16_t o = 0; o < view->outputs; o++) {
        DRW_MOVETO(g, int16_t(o * c + c / 2), 0);
        DRW_LINETO(g, int16_t(o * c + c / 2), int16_t(height - 1));
    }
    for (uint16_t i = 0; i < view->inputs; i++) {
        DRW_MOVETO(g, 0, int16_t(i * c + c / 2));
        DRW_LINETO(g, int16_t(width - 1), int16_t(i * c + c / 2));
    }
    // 2. The ovals, last layer first.
    const bool every = allSelected(view);
    CP_RGB highlight;
    GDI_GET_HILITE_COLOR(&highlight);
    // Counting down paints layer 1 last, so lower-numbered layers lie on top where ovals overlap.
    for (uint16_t k = view->layers; k >= 1; k--) {
        if (!MTRX_VIEW_LAYER_SELECTED(view, k)) continue;
        for (uint16_t o = 1; o <= view->outputs; o++) {
            const uint16_t s = sourceOf(view, k, o);
            // Source 0 or a number beyond the inputs has no cell in the grid, so the output gets
            // no oval for this layer.
            if (!s || s > view->inputs) continue;
            bool agree = every;
            for (uint16_t j = 1; j <= view->layers && agree; j++) agree = sourceOf(view, j, o) == s;
            // Counts the selected lower-numbered layers with the same source. If layers 1 to 3 of
            // 4 are selected and all use input 5, layer 3 moves by 2, layer 2 by 1 and layer 1
            // stays, so each remains visible.
            int16_t moved = 0;
            for (uint16_t j = 1; j < k && !agree; j++)
                if (MTRX_VIEW_LAYER_SELECTED(view, j) && sourceOf(view, j, o) == s) moved++;
            CP_RECT r = MTRX_VIEW_CELL(view, o, s);
            r.top = int16_t(r.top + MTRX_VIEW_OVAL_INSET + moved);
            r.left = int16_t(r.left + MTRX_VIEW_OVAL_INSET + moved);
            // In an 11-pixel cell an unmoved oval runs from 3 to 11 - 3 + 1 = 9. Moved by 2 it
            // runs from 5 to 11 and still fits the cell.
            r.bottom = int16_t(r.bottom - MTRX_VIEW_OVAL_INSET + 1 + moved);
            r.right = int16_t(r.right - MTRX_VIEW_OVAL_INSET + 1 + moved);
            setFore(g, agree ? highlight : colourOf(nameOf(view, k, 0, 0)));
            DRW_PAINT_OVAL(g, &r);
        }
    }
    GDI_LEAVE(g, &save);
    // The buffer to the window, in a shadow frame.
    CPGDI *to = view->window ? CP_WIND_GET_GDI(view->window) : nullptr;
    if (!to) return;
    GDI_COPYBITS_EXTENDED(g, nullptr, to, all, view->grid, 0, 0, nullptr, nullptr);
    if (view->window->view) CP_VIEW_SHADOWRECT(view->window->view, &view->grid, 1, 1, 1);
}

void MTRX_VIEW_DRAW_NAME(MTRX_VIEW *view)
{
    if (!view || !view->window) return;
    CPGDI *g = CP_WIND_GET_GDI(view->window);
    uint16_t layer = 0;
    // The first selected layer supplies the names for the whole grid. With no tab selected,
    // nothing is drawn.
    for (uint16_t k = 1; k <= view->layers && !layer; k++)
        if (MTRX_VIEW_LAYER_SELECTED(view, k)) layer = k;
    if (!g || !layer) return;
    CPGDISAVE save;
    GDI_ENTER(g, &save);
    GDI_SET_TEXT_SPECS(g, ap.fontName[0], 0, uint16_t(view->fontSize));
    const int16_t c = view->cell;
    uint8_t t[64];
    // The inputs, right-aligned left of the grid.
    for (uint16_t i = 1; i <= view->inputs; i++) {
        const MTRX_NAME *n = nameOf(view, layer, i, 0);
        textOf(n, t);
        setFore(g, colourOf(n));
        const int16_t right = int16_t(view->grid.left - kInputNameGap);
        // The text's own width is subtracted to align it right; its baseline lies two pixels above
        // the bottom of row i.
        DRW_MOVETO(g, int16_t(right - GDI_GET_TEXT_WIDTH(g, t)), int16_t(view->grid.top + i * c - 2));
        DRW_STRING(g, t);
    }
    // The outputs below the grid, one character per line.
    for (uint16_t o = 1; o <= view->outputs; o++) {
        const MTRX_NAME *n = nameOf(view, layer, 0, o);
        textOf(n, t);
        setFore(g, colourOf(n));
        for (uint16_t ch = 1; ch <= t[0]; ch++) {
            // A one-character string with its length byte, so each letter can be measured and
            // centred by itself: 5 pixels wide in an 11-pixel cell starts 3 in.
            const uint8_t one[2] = {1, t[ch]};
            const int16_t x = int16_t(view->grid.left + (o - 1) * c + (c - GDI_GET_TEXT_WIDTH(g, one)) / 2);
            DRW_MOVETO(g, x, int16_t(view->grid.bottom + ch * view->fontSize));
            DRW_STRING(g, one);
        }
    }
    GDI_LEAVE(g, &save);
}

void MTRX_VIEW_HANDLE(MTRX_VIEW *view, uint16_t element)
{
    if (!view || !view->window || !view->window->view) return;
    CPVIEW *wv = view->window->view;
    CP_POINT local = wv->lastClick[0];
    uint16_t output = 0, input = 0;
    // A click that hits no cell is offered to the tab bar. Grid and names are redrawn only when
    // the bar reports a result, because both depend on the selected tabs.
    if (element != view->gridElement || !cellAt(view, local, &output, &input)) {
        if (view->tabBar && N_TB_HANDLE(view->tabBar)) {
            MTRX_VIEW_DRAW(view);
            MTRX_VIEW_DRAW_NAME(view);
        }
        return;
    }
    // While the button is down: every new cell under the mouse.
    CP_MOUSE_TRACKING tracking;
    // Cells count from 1, so 0 matches none and the cell first clicked is always reported.
    uint16_t lastOutput = 0, lastInput = 0;
    CP_POINT global{};
    // The loop works from global points, so the click is converted first and the first pass
    // handles the click itself.
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(wv, &local, &global);
    bool down = true;
    while (down) {
        CP_VIEW_GLOBAL_TO_LOCAL_POINT(wv, &global, &local);
        // The last cell is kept while the mouse is outside the grid, so coming back to the same
        // cell does not report it again.
        if (cellAt(view, local, &output, &input) && (output != lastOutput || input != lastInput)) {
            lastOutput = output;
            lastInput = input;
            crossed(view, output, input);
        }
        // Tested at the end, so even a click released at once sets its cell.
        down = CP_MOUSE_STILLDOWN(&global) != 0;
    }
}

void MTRX_VIEW_KILL(MTRX_VIEW *view)
{
    if (!view) return;
    if (view->bufferMade) GDI_DISPOSE(&view->buffer);
    // Clearing the flag keeps a second call from disposing the buffer twice and makes
    // MTRX_VIEW_DRAW return at once. The table and names are the router's and stay untouched.
    view->bufferMade = 0;
    view->tabBar = nullptr;   // the tab element's
    view->window = nullptr;
}
