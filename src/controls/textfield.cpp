/*
 * textfield.cpp -- N_TN: the typed text field as an element (see
 * textfield.h): construction, layout, drawing, focus, clicks, key routing
 * and the element messages. The value side is fieldvalue.cpp.
 *
 * Divisions, in order: helpers; construction; layout; drawing; focus;
 * clicks; keys; text; element hook; registration.
 */
#include "controls/textfield.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/buttons.h"
#include "controls/fieldvalue.h"
#include "controls/mousetrack.h"
#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "controls/slider.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/ctxmenu.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/texted.h"
#include "gui/textengine.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"

/* ---------------------------------------------------------------- helpers */


static CP_RECT grown(CP_RECT r, int16_t d)
{
    // Rectangles are ordered top, left, bottom, right. A positive d moves the four edges outward:
    // {10, 20, 26, 80} grown by 2 is {8, 18, 28, 82}.
    return {int16_t(r.top - d), int16_t(r.left - d), int16_t(r.bottom + d), int16_t(r.right + d)};
}

// Null also once the element has been killed, since kill() clears tn->element. Callers test the
// result instead of testing the record and its element apart.
static CPWIND *windowOf(const N_TN *tn) { return tn && tn->element ? tn->element->window : nullptr; }

static CPVIEW *viewOf(const N_TN *tn)
{
    CPWIND *w = windowOf(tn);
    return w ? w->view : nullptr;
}

static bool isTimeCode(const N_TN *tn) { return tn->kind == N_TN_K_SMPTE || tn->kind == N_TN_K_SMPTE_HMS; }

// Kinds that keep their value in the text: 1, 2, 9 and every unknown kind.
static bool isTextKind(uint16_t kind) { return kind < N_TN_K_INT || kind > N_TN_K_PASSWORD || kind == N_TN_K_PASSWORD; }

static bool enabled(const CPELEMENT *e) { return (e->flags & CP_ELEMENT_F_ENABLED) != 0; }

static bool enabledInTabOrder(const CPELEMENT *e)
{
    // Both bits have to be set, hence the comparison with the mask; a plain nonzero test would
    // also accept a field with just one of them.
    const uint32_t both = CP_ELEMENT_F_ENABLED | CP_ELEMENT_F_TABLIST;
    return (e->flags & both) == both;
}

static bool readOnly(const N_TN *tn) { return (tn->state & N_TN_S_READONLY) != 0; }

static bool inPlace(const N_TN *tn) { return (tn->state & N_TN_S_INPLACE) != 0; }

static bool buttonDown(void) { return gMACOS && gMACOS->buttons[0] && !gMACOS->quit; }


static uint32_t sendWindow(N_TN *tn, int16_t msg, int16_t a, uintptr_t b = 0)
{
    // tn itself must not be null here. A window without a hook gives the same 0 as a hook that
    // answers 0. The hook is foreign code and may kill the field, so callers that go on using the
    // record check N_TN_OF on the element afterwards.
    CPWIND *w = windowOf(tn);
    CPELEMENT *e = tn->element;
    return w && w->hook ? w->hook(w, msg, a, int16_t(e->index), e, b, w->userData) : 0;
}

void _N_TN_VALCHANGED(N_TN *tn, int16_t byUser)
{
    if (tn && tn->element) CP_ELEMENT_DISPATCH_VALCHANGED(tn->element, byUser);
}

N_TN *N_TN_OF(const CPELEMENT *element)
{
    // The hook address, not the element type, marks a text field. kill() leaves the hook in place
    // but clears control, so a killed field gives null as well. That makes this the test for "is
    // the record still there" after a call that can run other code; the element itself must still
    // exist for it.
    if (!element || element->hook != _N_TN_ELEMENT_HOOK) return nullptr;
    return static_cast<N_TN *>(element->control);
}

// The dialog font (appearance font 1) and the list font (font 4).
static const uint8_t *dialogFont(void) { return ap.fontName[0]; }
// An appearance size of 0 counts as unset and becomes 12, so that line heights and label positions
// stay usable.
static uint16_t dialogSize(void) { return ap.fontSize[0] ? ap.fontSize[0] : 12; }

static int16_t textWidth(CPVIEW *v, const uint8_t *font, uint16_t size, const uint8_t *s)
{
    // A missing view and an empty text both measure 0. Otherwise the view's drawing state is saved
    // around the measurement, because the font set here would else stay in force for whatever
    // draws next.
    if (!v || !s || !s[0]) return 0;
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    GDI_SET_TEXT_SPECS(&v->gdi, font, 0, size);
    const int16_t w = GDI_GET_TEXT_WIDTH(&v->gdi, s);
    GDI_LEAVE(&v->gdi, &save);
    return w;
}

/* ---------------------------------------------------------------- scroll bar */

static CPELEMENT *scrollBarElement(N_TN *tn)
{
    // The record keeps the bar's index, not its pointer, and looks it up at each use: a bar that
    // has been removed from the window gives null here instead of a stale pointer. Index 0 stands
    // for no bar.
    CPWIND *w = windowOf(tn);
    return w && tn->scrollBar ? CP_ELEMENT_FIND_BY_INDEX(w->elements, tn->scrollBar) : nullptr;
}

// The attached scroll bar follows the editor's vertical scrolling.
static void syncScrollBar(N_TN *tn)
{
    CPELEMENT *sb = tn->editor ? scrollBarElement(tn) : nullptr;
    if (!sb) return;
    uint16_t h = 0, v = 0, hMax = 0, vMax = 0;
    CP_TEXTED_GET_SCROLL_MAX(tn->editor, &hMax, &vMax);
    CP_TEXTED_GET_SCROLL(tn->editor, &h, &v);
    // The editor counts in 16 bits while the element calls here take pointers to 32-bit words,
    // hence the copies. The maximum is sent before the value so that the value is set against the
    // new range.
    uint32_t maximum = vMax, value = v;
    CP_ELEMENT_SETVAL_BY_TYPE(sb->window, sb->index, CP_VT_MAX, &maximum);
    CP_ELEMENT_SETVAL_BY_TYPE(sb->window, sb->index, CP_VT_U32, &value);
}

// A vertical scroll bar right of a multi-line field, linked back to it so
// that its changes arrive as element message 23.
static void attachScrollBar(N_TN *tn)
{
    CPELEMENT *e = tn->element;
    CPWIND *w = e->window;
    const CP_RECT r = e->rect;
    // N_TN_INIT_EXTENDED has already taken 18 pixels off the field for this: a gap of 2 and a bar
    // of 16. A field that ended at 200 now ends at 182, and its bar runs from 184 to 200.
    const CP_RECT at{int16_t(r.top - 1), int16_t(r.right + 2), r.bottom, int16_t(r.right + 18)};
    CPELEMENT *sb = CP_ELEMENT_ADD(w, CP_ELEMENT_T_SLIDER, 0, &at, 0, nullptr, nullptr);
    // A missing bar is not fatal: tn->scrollBar stays 0, which the other methods read as none, and
    // the field works on without it.
    if (!sb) {
        CP_CORE_ERRORC("[N_TN] no scroll bar for a text field", -108, "N_TN_INIT_EXTENDED");
        return;
    }
    // The bare element is taken away again when the slider cannot be set up on it, so no element
    // without a control stays in the window.
    if (!N_SL_INIT(nullptr, w, nullptr, sb->index, N_SL_K_VSCROLL, 1, 0, nullptr)) {
        CP_ELEMENT_KILL(w, sb);
        return;
    }
    sb->link = e->index;
    CP_ELEMENT_SET_PROPERTY_BY_VAL(w, sb->index, CP_ELEMENT_P_PIXELS_PER_UNIT, tn->style.size + 4);
    tn->scrollBar = sb->index;
}

/* ---------------------------------------------------------------- layout */

// The eight digit cells of "HH:MM:SS:FF" from the element's left edge.
static void layoutDigits(N_TN *tn, CP_RECT &r)
{
    // One '0' gives the width of a digit cell. The first cell is 2 pixels wider, the last 3, and a
    // colon's width is skipped before cells 2, 4 and 6. With digits of 7, colons of 4 and a left
    // edge of 10, cell 0 is 10 to 19, cell 1 is 19 to 26, cell 2 starts at 30 and cell 7 is 73 to
    // 83.
    CPVIEW *v = viewOf(tn);
    static const uint8_t kZero[] = {1, '0'}, kColon[] = {1, ':'};
    const int16_t w = textWidth(v, tn->style.fontName, uint16_t(tn->style.size), kZero);
    const int16_t c = textWidth(v, tn->style.fontName, uint16_t(tn->style.size), kColon);
    int16_t x = r.left;
    for (int i = 0; i < 8; i++) {
        if (i && i % 2 == 0) x = int16_t(x + c);
        int16_t width = w;
        if (i == 0) width = int16_t(2 + w);
        if (i == 7) width = int16_t(w + 3);
        tn->digits[i] = {r.top, x, r.bottom, int16_t(x + width)};
        x = int16_t(x + width);
    }
    // The right edge follows from the cells, so a fixed width has no effect on time codes. The
    // kind without frames ends where the frames' first cell would begin, 66 in the example above.
    r.right = tn->kind == N_TN_K_SMPTE ? tn->digits[7].right : tn->digits[6].left;
}

static void layout(N_TN *tn)
{
    // Derives the text, label, arrow and hit rectangles from the element's rectangle and writes
    // the adjusted rectangle back to the element. It has to run again after a change of title,
    // kind or position; callers then take the focus frame from the new textRect.
    CPELEMENT *e = tn->element;
    if (!e) return;
    const int16_t line = int16_t(tn->style.size + 4);
    CP_RECT r = e->rect;
    if (!inPlace(tn)) {
        if (tn->options & N_TN_O_SINGLE) {
            r.bottom = int16_t(r.top + line);
        } else {
            // The height is cut to whole lines, with one line as the least. At size 12 a line is
            // 16 pixels: a height of 50 becomes 48, a height of 10 becomes 16. A height that is
            // already a multiple stays as it is when the layout runs again.
            const int32_t lines = std::max<int32_t>(1, (r.bottom - r.top) / line);
            r.bottom = int16_t(r.top + lines * line);
        }
    } else {
        r.left = int16_t(r.left + 1);
        r.top = int16_t(r.top + (isTimeCode(tn) ? 3 : 2));
    }
    if (isTimeCode(tn)) layoutDigits(tn, r);
    else if (tn->fixedWidth) r.right = int16_t(r.left + tn->fixedWidth);
    e->rect = r;
    // The three rectangles start out equal: text stays as it is, label moves beside or above it,
    // and frame grows to enclose what belongs to the field.
    CP_RECT text = r, frame = r, label = r;
    const bool above = tn->options & N_TN_O_LABELTOP;
    if (!e->title[0]) {
        label.bottom = label.top;
    } else {
        // The label ends 3 pixels left of the text: with the text at 100 and a title 40 wide it
        // covers 57 to 97. Above the text, with dialog size 12 and the text's top at 50, it covers
        // 34 to 48.
        const int16_t width = textWidth(viewOf(tn), dialogFont(), dialogSize(), e->title);
        if (!above) {
            label.right = int16_t(text.left - 3);
            label.left = int16_t(label.right - width);
        } else {
            label.bottom = int16_t(text.top - 2);
            label.top = int16_t(text.top - dialogSize() - 4);
            label.right = int16_t(label.left + width);
        }
    }
    // The range test relies on the numeric order of the kinds from N_TN_K_POPUP to N_TN_K_DATE.
    // The drawing and the click handling use the same range, so the three have to change together.
    const bool arrows = !(tn->options & N_TN_O_NOARROWS) && tn->kind >= N_TN_K_POPUP && tn->kind <= N_TN_K_DATE;
    if (!arrows) {
        // Without arrows the rectangle is parked far outside the view, so the point test in
        // N_TN_HANDLE fails for ordinary clicks without asking about the option again.
        tn->arrowsRect = {-1000, -1000, -999, -999};
    } else {
        // The arrows sit right of the text and are 11 pixels wide. With the text ending at 200, a
        // pop-up's arrow area is 204 to 215, that of the other kinds 203 to 214. It is taken from
        // frame before the frame gets its margin below, so its height is that of the text.
        frame.right = int16_t(frame.right + (tn->kind == N_TN_K_POPUP ? 15 : 14));
        tn->arrowsRect = frame;
        tn->arrowsRect.left = int16_t(frame.right - 11);
    }
    if (!e->title[0]) {
        frame = grown(frame, 2);
    } else if (!above) {
        frame.left = label.left;
        frame.top = int16_t(frame.top - 2);
        frame.bottom = int16_t(frame.bottom + 2);
        frame.right = int16_t(frame.right + 2);
    } else {
        frame.top = label.top;
        frame.right = int16_t(std::max(frame.right, label.right) + 2);
        frame.left = int16_t(frame.left - 2);
        frame.bottom = int16_t(frame.bottom + 2);
    }
    tn->textRect = text;
    tn->labelRect = label;
    // The hit rectangle takes in label, text and arrows, so a click on the title counts as a click
    // on the field. drawField passes the same rectangle to the monitor loop, which means whatever
    // the field paints belongs inside it.
    e->hitRect = frame;
    if (tn->editor) {
        CPVIEW *v = viewOf(tn);
        // Under the draw lock the editor takes its new rectangle without painting at once; the
        // callers decide when the field is drawn.
        if (v) GDI_SET_DRAW_LOCK(&v->gdi, 1);
        CP_TEXTED_SET_VIEW_RECT(tn->editor, &tn->textRect);
        if (v) GDI_SET_DRAW_LOCK(&v->gdi, 0);
    }
    // The bar moves along with the field. During construction this finds nothing, because the bar
    // is attached after the first layout.
    if (CPELEMENT *sb = scrollBarElement(tn)) {
        const CP_RECT at{int16_t(r.top - 1), int16_t(r.right + 2), int16_t(r.bottom + 1), int16_t(r.right + 20)};
        CP_ELEMENT_SETPOS_EXTENDED(e->window, sb->index, &at, 0);
        syncScrollBar(tn);
    }
}

/* ---------------------------------------------------------------- drawing */

namespace {
// Carries the arguments of drawField through the untyped pointer of the monitor loop. It lives on
// the caller's stack, for the length of that loop.
struct DrawPass {
    N_TN *tn;
    bool full;
};
}  // namespace

static bool drawable(const N_TN *tn)
{
    // An override of drawing skips the visibility tests but not the need for an element, a view
    // and an editor. Without one, a hidden field, a suspended window or an invisible view turns
    // every draw request of the field into a no-op, so callers need not test for that.
    const CPELEMENT *e = tn->element;
    CPVIEW *v = viewOf(tn);
    if (!e || !v || !tn->editor) return false;
    if (GDI_IS_OVERIDE()) return true;
    return (e->flags & CP_ELEMENT_F_VISIBLE) && !(e->window->flags & CP_WIND_F_SUSPENDED) && CP_VIEW_IS_VISIBLE(v);
}

static void drawArrow(CPVIEW *v, CPGDI *g, int32_t colour, CP_RECT r, int16_t direction, bool active, bool on)
{
    // The shade goes down first, one pixel lower and to the right, so that the arrow itself covers
    // part of it. Inactive arrows and passes without colour get no shade.
    if (colour && active) {
        CP_RECT s = r;
        DRW_OFFSETRECT(&s, 1, 1);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 3, colour, on, g);
        DRW_DRAWARROW(g, s, direction);
    }
    CP_VIEW_APPEARANCE_SET_PEN_EXT(v, active ? 0 : 2, colour, on, g);
    DRW_DRAWARROW(g, r, direction);
}

static void drawArrowArea(N_TN *tn, CPVIEW *v, CPGDI *g, int32_t colour)
{
    const CPELEMENT *e = tn->element;
    if (g->drawLock || tn->kind < N_TN_K_POPUP || tn->kind > N_TN_K_DATE) return;
    if (tn->options & N_TN_O_NOARROWS) return;
    const CP_RECT a = tn->arrowsRect;
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &a, g);
    const bool on = enabled(e);
    if (tn->kind == N_TN_K_POPUP) {
        // The triangle is half as high as it is wide and starts 3 pixels below the area's top,
        // then moves by one pixel both ways. An area of 204 to 215 with its top at 50 gives a
        // width of 10 and, after the move, a triangle from 54 to 59 and from 205 to 215.
        const int16_t width = int16_t(a.right - 1 - a.left);
        CP_RECT t{int16_t(a.top + 3), a.left, int16_t(a.top + 3 + width / 2), int16_t(a.right - 1)};
        DRW_OFFSETRECT(&t, 1, 1);
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, on ? 0 : 3, colour, on, g);
        DRW_DRAWARROW(g, t, 0);
        if (colour) {
            CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &a, 1, 1, 1, colour, on, g);
            CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &a, 1, 0, 0, colour, on, g);
        }
        return;
    }
    // Up arrow in the first 5 rows, down arrow in the 5 rows that end one above the bottom: for an
    // area from 50 to 66 these are 50 to 55 and 60 to 65. An arrow is drawn inactive once the
    // value has reached the limit on its side.
    const CP_RECT up{a.top, int16_t(a.left + 1), int16_t(a.top + 5), int16_t(a.right - 1)};
    const CP_RECT down{int16_t(a.bottom - 6), int16_t(a.left + 1), int16_t(a.bottom - 1), int16_t(a.right - 1)};
    drawArrow(v, g, colour, up, 1, on && !(tn->state & N_TN_S_ATMAX), on);
    drawArrow(v, g, colour, down, 0, on && !(tn->state & N_TN_S_ATMIN), on);
}

static void drawTextPart(N_TN *tn, CPVIEW *v, CPGDI *g, int32_t colour)
{
    CP_TEXTED *ed = tn->editor;
    const CPELEMENT *e = tn->element;
    if (colour) {
        CP_RGB back, fore;
        // Two looks: at rest the background tells whether the field is in the Tab list and the
        // text whether it is enabled. While the editor is active, or an arrow is held, the
        // background is the editing colour (the plain one when read-only) and the text its
        // inverse. The held arrow needs its own test because stepArrows has taken the focus away
        // by then.
        if (!(tn->state & N_TN_S_ARROW) && !ed->active) {
            back = enabledInTabOrder(e) ? ap.field : ap.faceShade[4];
            fore = enabled(e) ? ap.text : ap.dimmedText;
        } else {
            back = readOnly(tn) ? ap.field : ap.field2;
            fore = back;
            GDI_RGB_INVERT(&fore);
        }
        ed->back = back;
        ed->fore = fore;
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, colour, enabled(e), g);
        tn->style.color = fore;
    } else {
        CP_VIEW_APPEARANCE_SET_PEN_EXT(v, 6, 0, 0, g);
    }
    // The whole text gets the style again at each draw, since its colour may have changed with the
    // focus or the enabled state. The no-draw flag keeps this from painting, as CP_TEXTED_DRAW
    // follows at once.
    CP_TEXTED_STYLE st{};
    std::memcpy(st.fontName, tn->style.fontName, sizeof st.fontName);
    st.size = uint16_t(tn->style.size);
    st.face = uint16_t(tn->style.face);
    st.color = tn->style.color;
    CP_TEXTED_SET_STYLE(ed, 0, CP_TEXTED_COUNT_TEXT(ed), st,
                        CP_TEXTED_S_FONT | CP_TEXTED_S_SIZE | CP_TEXTED_S_FACE | CP_TEXTED_S_COLOR | CP_TEXTED_S_NODRAW);
    CP_TEXTED_DRAW(ed);
}

static void drawOnePass(CPVIEW *v, int32_t colour, int16_t, void *data)
{
    // Runs once per pass of the monitor loop, so a field's own drawProc may be called more than
    // once for one draw and must bear that.
    auto *p = static_cast<DrawPass *>(data);
    N_TN *tn = p->tn;
    CPELEMENT *e = tn->element;
    CPGDI *g = &v->gdi;
    // Frame, label and arrows are left out while an arrow is held: painting them would wipe the
    // pressed look that holdArrow has drawn.
    if (p->full && !(tn->state & N_TN_S_ARROW)) {
        if (!(tn->options & N_TN_O_NOFRAME))
            CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &tn->textRect, 1, 1, 1, colour, enabled(e), g);
        if (e->title[0]) {
            CPGUI_ELEM_SETCOLOR(e, colour);
            GDI_SET_TEXT_SPECS(g, dialogFont(), 0, dialogSize());
            const int16_t width = GDI_GET_TEXT_WIDTH(g, e->title);
            if (!(tn->options & N_TN_O_LABELTOP))
                DRW_MOVETO(g, int16_t(tn->textRect.left - width - 3), int16_t(tn->textRect.top + tn->style.size + 1));
            else
                DRW_MOVETO(g, tn->textRect.left, int16_t(tn->textRect.top - 4));
            DRW_STRING(g, e->title);
        }
        drawArrowArea(tn, v, g, colour);
    }
    drawTextPart(tn, v, g, colour);
    if (tn->drawProc) tn->drawProc(tn);
}

static void drawField(N_TN *tn, bool full)
{
    if (!tn || !drawable(tn)) return;
    CPVIEW *v = viewOf(tn);
    // The passes change font and pens, so the view's drawing state is saved around them. The
    // scroll bar is brought up to date afterwards, because a change of text can change how far the
    // editor scrolls.
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    DrawPass pass{tn, full};
    CP_VIEW_MULTI_MONITOR_DRAW(v, tn->element->hitRect, drawOnePass, &pass);
    GDI_LEAVE(&v->gdi, &save);
    syncScrollBar(tn);
}

void _N_TN_DRAW(N_TN *tn) { drawField(tn, true); }
void _N_TN_DRAW_TEXT(N_TN *tn) { drawField(tn, false); }

/* ---------------------------------------------------------------- construction */

// The field's state on its element goes: editor, context menu, scroll bar.
static void release(N_TN *tn, bool windowClosing)
{
    // Leaves the editor null and the bar index 0, so a second call finds neither to kill. The
    // record is not freed here and its element link stays, since the callers still need both. With
    // windowClosing set, the bar is not killed from here.
    CPELEMENT *e = tn->element;
    CPWIND *w = e ? e->window : nullptr;
    if (tn->editor) CP_TEXTED_KILL(tn->editor);
    tn->editor = nullptr;
    if (w && (tn->kind == N_TN_K_SMPTE || tn->kind == N_TN_K_DATE)) CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(e->index));
    if (w && tn->scrollBar && !windowClosing)
        if (CPELEMENT *sb = CP_ELEMENT_FIND_BY_INDEX(w->elements, tn->scrollBar)) CP_ELEMENT_KILL(w, sb);
    tn->scrollBar = 0;
}

static void registerMenu(N_TN *tn)
{
    // Of the two time code kinds only the one with frames gets a menu. release() unregisters for
    // the same two kinds as here; a kind added to one belongs in the other too.
    CPELEMENT *e = tn->element;
    if (tn->kind == N_TN_K_SMPTE) CP_CTXM_REGISTER_BY_WIND(e->window, int16_t(e->index), 2012);
    else if (tn->kind == N_TN_K_DATE) CP_CTXM_REGISTER_BY_WIND(e->window, int16_t(e->index), 2009);
}

static int32_t today(void)
{
    CPT now{};
    CPT_GET(&now);
    return now.day;
}

N_TN *N_TN_INIT_EXTENDED(N_TN *rec, CPWIND *window, uint32_t index, const uint8_t *label, uint16_t kind,
                         uint16_t options, uint16_t fontSize, const uint8_t *fontName, int16_t fixedWidth,
                         double minimum, double maximum)
{
    // Index 0 is taken as no element, and the call then reports the error and returns null without
    // touching rec.
    CPELEMENT *e = window && index ? CP_ELEMENT_FIND_BY_INDEX(window->elements, index) : nullptr;
    if (!e) {
        char info[32];
        snprintf(info, sizeof info, "element %u", unsigned(index));
        CP_CORE_ERRORC("[N_TN] no element for a text field", -1, info);
        return nullptr;
    }
    // A field made again on the same element lets its former state go.
    if (N_TN *old = N_TN_OF(e)) {
        // The old state goes before rec is cleared below, because old and rec may be the same
        // record and the clearing would lose its editor. The element link is cut after release(),
        // which needs it to reach the window. The old record is freed only if the element owned it
        // and the caller did not pass it in again.
        release(old, false);
        old->element = nullptr;
        if (old->ownedByElement && old != rec) MEM_DISPOSE_PTR(&old);
        e->control = e->hookData = e->userData = nullptr;
    }
    bool owned = false;
    if (rec) {
        // The caller's word outlives the clearing. N_TN_INIT then sets the draw procedure with a
        // word of 0, which leaves it alone too.
        const uint32_t user = rec->userWord;
        std::memset(rec, 0, sizeof *rec);
        rec->userWord = user;
    } else {
        rec = static_cast<N_TN *>(MEM_NEW_PTR(sizeof(N_TN), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!rec) {
            CP_CORE_ERRORC("[N_TN] no memory for a text field", -108, "N_TN_INIT_EXTENDED");
            return nullptr;
        }
        owned = true;
    }
    N_TN *tn = rec;
    // Decides about the end of the record: kill() frees one allocated here, while a caller's
    // record is merely cut off from its element.
    tn->ownedByElement = owned;
    tn->element = e;
    e->hook = _N_TN_ELEMENT_HOOK;
    // The three pointers have to name the same record: the hook gets hookData, N_TN_OF reads
    // control, and kill() compares userData before it clears it.
    e->hookData = e->control = e->userData = tn;
    e->type = CP_ELEMENT_T_TEXT;
    tn->kind = kind;
    tn->options = options;

    // Font.
    uint16_t size = fontSize ? fontSize : dialogSize();
    const uint8_t *name = fontName && fontName[0] ? fontName : nullptr;
    if (isTimeCode(tn) || kind == N_TN_K_HEX) {
        const uint8_t *given = name ? name : dialogFont();
        const uint32_t n = given ? given[0] : 0;
        // Looks for a font name that ends in " CY". The name is length-prefixed, so for "Geneva
        // CY", length 9, the bytes 7, 8 and 9 are compared. An empty name also chooses the
        // Cyrillic font. Monaco has characters of equal width, which the digit cells need, as they
        // are measured from '0' alone.
        const bool cyrillic = n == 0 || (n >= 3 && given[n - 2] == ' ' && given[n - 1] == 'C' && given[n] == 'Y');
        STR_C2P(cyrillic ? "Monaco CY" : "Monaco", tn->style.fontName);
        if (size == 11) size = 10;
        tn->state |= N_TN_S_NODRAG;
    } else if (options & N_TN_O_INPLACE) {
        STR_COPY_MAX(tn->style.fontName, name ? name : ap.fontName[3], 63);
        // size already holds the dialog size when none was given, so it is worked out anew here
        // from the list font's size, with 10 as the last resort.
        size = fontSize ? fontSize : (ap.fontSize[3] ? ap.fontSize[3] : 10);
    } else {
        STR_COPY_MAX(tn->style.fontName, name ? name : dialogFont(), 63);
    }
    if (options & N_TN_O_INPLACE) tn->state |= N_TN_S_INPLACE;
    tn->style.size = int16_t(size);
    tn->style.face = 0;
    tn->style.color = ap.text;

    // Lines.
    const int32_t height = e->rect.bottom - e->rect.top;
    // Only kinds below N_TN_K_INT can have several lines, and only if the height is not exactly
    // one line. At size 12 the heights 16 to 31 give 1 and make the field single-line; 48 gives 3
    // and leaves it multi-line, unless the caller asked for a single line.
    if (kind < N_TN_K_INT && height / (size + 4) != 1) {
        if (!(tn->options & N_TN_O_SINGLE)) {
            if (kind == N_TN_K_TEXT) tn->state |= N_TN_S_KEEPSEL;
            // The room for the bar is taken before the editor is made and the layout is run, so
            // both already work with the narrower text.
            if (tn->options & N_TN_O_SCROLLBAR) e->rect.right = int16_t(e->rect.right - 18);
        }
    } else {
        tn->options |= N_TN_O_SINGLE;
    }
    // A single line has no use for a bar. With the option cleared here, the later tests of it need
    // not ask about the number of lines.
    if (tn->options & N_TN_O_SINGLE) tn->options &= uint16_t(~N_TN_O_SCROLLBAR);

    // Values.
    tn->day = today();
    tn->fixedWidth = fixedWidth;
    tn->step = 1.0;
    tn->value = tn->minimum = minimum;
    tn->maximum = maximum;
    // For these kinds the maximum is a text length, and 0 means none was given. 255 is the most a
    // length-prefixed text can hold.
    if (maximum == 0 && (kind == N_TN_K_TEXT || kind == N_TN_K_POPUP || kind == N_TN_K_PASSWORD)) tn->maximum = 255;
    // A date without limits gets nearly the whole signed 32-bit range. The value is set again
    // because it took the old minimum a few lines above.
    if (kind == N_TN_K_DATE && minimum == 0 && maximum == 0) {
        tn->minimum = -2147483647.0;
        tn->maximum = 2147483647.0;
        tn->value = tn->minimum;
    }

    STR_COPY_MAX(e->title, label ? label : reinterpret_cast<const uint8_t *>(""), 255);
    tn->keyFilter = _N_TN_FILTER_OF(kind);
    registerMenu(tn);

    tn->editor = CP_TEXTED_NEW(window->view, e, e->rect, tn->style.fontName, 0, size, MEM_F_ALLOC,
                               _N_TN_HANDLE_FILTER, tn);
    // Without an editor the record is still returned. The other methods test for a null editor, so
    // such a field stays empty and undrawn but can be killed as usual.
    if (tn->editor) {
        if (options & N_TN_O_ALIGN) CP_TEXTED_SET_ALIGNMENT(tn->editor, 1);
        // Automatic scrolling is switched off for time codes: the digit cells are computed from
        // the left edge and would no longer lie over the digits if the text moved.
        if (isTimeCode(tn) && tn->editor->te) TE_AUTO_VIEW(tn->editor->te, 0);
    }
    // The order matters: the focus frame is made from the textRect that layout() computes, the bar
    // is placed beside the final rectangle, and the first value is written once the editor has its
    // place.
    layout(tn);
    e->frameRect = CP_ELEMENT_FRAME_RECT(tn->textRect);
    if (tn->options & N_TN_O_SCROLLBAR) attachScrollBar(tn);
    _N_TN_VALTOTEXT(tn);
    return tn;
}

N_TN *N_TN_INIT(N_TN *rec, CPWIND *window, uint32_t index, const uint8_t *label, uint16_t kind, uint16_t options,
                N_TN_KEYFILTER filter, N_TN_DRAWPROC drawProc, int16_t fixedWidth, double minimum, double maximum)
{
    // A failed construction gives null here, which both setters accept. A null filter leaves the
    // kind's own filter in force.
    N_TN *tn = N_TN_INIT_EXTENDED(rec, window, index, label, kind, options, 0, nullptr, fixedWidth, minimum, maximum);
    N_TN_SETKEYFILTER(tn, filter);
    N_TN_SETDRAWPROC(tn, drawProc, 0);
    return tn;
}

N_TN *N_TN_INIT_STR(N_TN *rec, CPWIND *window, uint32_t index, int16_t strListID, int16_t entry, uint16_t kind,
                    uint16_t options, N_TN_KEYFILTER filter, N_TN_DRAWPROC drawProc, int16_t fixedWidth,
                    double minimum, double maximum)
{
    STR255 label;
    STR_COPY(label, GETRESSTR(strListID, entry));
    return N_TN_INIT(rec, window, index, label, kind, options, filter, drawProc, fixedWidth, minimum, maximum);
}

void N_TN_SETKEYFILTER(N_TN *tn, N_TN_KEYFILTER filter)
{
    // Null is ignored, so a filter can be replaced but not removed this way.
    if (tn && filter) tn->keyFilter = filter;
}

void N_TN_SETDRAWPROC(N_TN *tn, N_TN_DRAWPROC drawProc, uint32_t userWord)
{
    if (!tn) return;
    tn->drawProc = drawProc;
    // A word of 0 means "keep the present one". A null drawProc, in contrast, does remove the
    // procedure.
    if (userWord) tn->userWord = userWord;
}

int32_t N_TN_CHANGE_TYPE(N_TN *tn, uint16_t kind, N_TN_KEYFILTER filter, double minimum, double maximum)
{
    // Answers 0 only for a null record; a field whose element is gone gives 1 with nothing done.
    // Font, options and step are kept; value, day, password and unit start anew, and the value
    // starts at 0 even when the minimum is higher.
    if (!tn) return 0;
    CPELEMENT *e = tn->element;
    if (!e) return 1;
    CPWIND *w = e->window;
    const bool wasVisible = e->flags & CP_ELEMENT_F_VISIBLE;
    // The field is hidden for the change, so the drawing calls below are refused by drawable() and
    // the half-changed state is not seen. It is shown again only if it was visible before.
    if (wasVisible) CP_ELEMENT_SETVIS(w, e->index, 0);
    tn->kind = kind;
    tn->minimum = minimum;
    tn->maximum = maximum;
    tn->hexValue = 0;
    tn->value = 0;
    tn->timeCode = 0;
    tn->day = today();
    tn->password[0] = 0;
    tn->unit[0] = 0;
    // The old kind's menu must go before registerMenu, which adds one for the new kind but does
    // not remove any.
    CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(e->index));
    registerMenu(tn);
    tn->keyFilter = filter ? filter : _N_TN_FILTER_OF(kind);
    if (tn->editor) CP_TEXTED_SET_TEXT_NO_DRAW(tn->editor, nullptr, 0);
    layout(tn);
    e->frameRect = CP_ELEMENT_FRAME_RECT(tn->textRect);
    _N_TN_DRAW(tn);
    _N_TN_VALTOTEXT(tn);
    if (wasVisible) CP_ELEMENT_SETVIS(w, e->index, 1);
    return 1;
}

/* ---------------------------------------------------------------- focus */

void _N_TN_HANDLE_FOCUS(N_TN *tn)
{
    // An active editor is left alone, so a repeated call neither loses the selection nor clears
    // the mark of a change made since the focus came.
    if (!tn || !tn->editor || tn->editor->active) return;
    CP_TEXTED *ed = tn->editor;
    ed->back = ap.field2;
    ed->fore = ap.text;
    CP_TEXTED_FOCUS(ed);
    tn->state &= uint16_t(~N_TN_S_CHANGED);
    if (!isTimeCode(tn)) {
        if (!(tn->state & N_TN_S_KEEPSEL)) CP_TEXTED_SET_SELECTION(ed, 0, CP_TEXTED_COUNT_TEXT(ed));
    } else {
        CP_POINT pt{};
        CPVIEW *v = viewOf(tn);
        // When the press that brought the focus lies in the text, the digit under it is selected,
        // otherwise the current slot. The comma operator fetches the mouse position just before it
        // is tested, and only with the button down.
        if (v && buttonDown() && (CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &pt), DRW_POINT_IN_RECT(tn->textRect, pt)))
            _N_TN_SELECT_DIGIT_AT(tn, pt, 0);
        else
            _N_TN_SELECT_SLOT(tn);
    }
    // N_TN_HANDLE passes a click to the editor only with this mark set, and sets it at its end.
    // The click that brings the focus therefore leaves the selection made here, and the next one
    // places the caret.
    tn->state &= uint16_t(~N_TN_S_CLICKED);
    _N_TN_DRAW(tn);
}

// Focus lost: the text is committed. The arrows take the focus away for
// a moment without telling the window.
static void loseFocus(N_TN *tn, bool windowToo)
{
    if (!tn->editor) return;
    CP_TEXTED *ed = tn->editor;
    ed->back = ap.field;
    ed->fore = ap.text;
    if (ed->active) CP_TEXTED_DEFOCUS(ed);
    CPWIND *w = windowOf(tn);
    if (windowToo && w && gFOCUSWINDOW == w) gFOCUSINDEX = 0;
    // The text becomes the value before the redraw and before the report, so a handler of the
    // change reads the new value.
    _N_TN_TEXTTOVAL(tn);
    _N_TN_DRAW(tn);
    if ((tn->state & N_TN_S_CHANGED) && isTextKind(tn->kind)) {
        // The mark goes before the report: a handler that makes the field lose its focus again
        // would otherwise cause a second report of the same change.
        tn->state &= uint16_t(~N_TN_S_CHANGED);
        _N_TN_VALCHANGED(tn, 1);
    }
}

/* ---------------------------------------------------------------- clicks */

static int32_t popupList(N_TN *tn)
{
    CPELEMENT *e = tn->element;
    auto *menu = static_cast<CPMENU *>(e->popupMenu);
    CPVIEW *v = viewOf(tn);
    // The window is asked first, so it can bring the menu up to date. The menu pointer was taken
    // before this call, so the hook has to change the menu in place and not replace it. It may
    // also kill the field, hence the test that follows.
    sendWindow(tn, CP_WM_POPUPSHOW, 0, reinterpret_cast<uintptr_t>(menu));
    if (!N_TN_OF(e) || !v) return 0;
    CP_RECT in = tn->arrowsRect;
    DRW_INSETRECT(&in, 1, 1);
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &in, 2, 1, 0, CP_VIEW_IS_COLOR(v), 1, &v->gdi);
    GDI_LEAVE(&v->gdi, &save);
    const CP_POINT local{tn->arrowsRect.top, int16_t(tn->arrowsRect.right + 2)};
    CP_POINT global{};
    CP_VIEW_LOCAL_TO_GLOBAL_POINT(v, &local, &global);
    // The point is packed with v in the upper and h in the lower 16 bits. The casts to unsigned 16
    // bits keep a negative h from spilling into v: v 100 and h -5 give 0x0064FFFB.
    const int16_t item = CP_MENU_POPUP(menu, (uint32_t(uint16_t(global.v)) << 16) | uint16_t(global.h), 1, nullptr);
    if (item > 0) {
        sendWindow(tn, CP_WM_POPUPITEM, item);
        // The item is still returned when the window's hook has killed the field, but the record
        // is not touched any more.
        if (!N_TN_OF(e)) return item;
        e->value = item;
    }
    _N_TN_DRAW(tn);
    return item > 0 ? item : 0;
}

// Holds one arrow half: a step at once, then one per frame after six
// frames while the button stays down and further steps are possible.
// Returns whether the first step left room for more.
static bool holdArrow(N_TN *tn, CP_RECT half, bool up)
{
    CPELEMENT *e = tn->element;
    CPVIEW *v = viewOf(tn);
    const bool more = up ? N_TN_INCREMENT(tn) : N_TN_DECREMENT(tn);
    // A step that reaches the limit, or is refused, ends here without the pressed look or the
    // wait, and tells stepArrows that there was no more room.
    if (!more || !N_TN_OF(e) || !v) return more;
    tn->state |= N_TN_S_ARROW;
    CP_RECT pressed = half;
    if (up) pressed.bottom = int16_t(pressed.bottom - 1);
    else pressed.top = int16_t(pressed.top + 1);
    CPGDISAVE save{};
    GDI_ENTER(&v->gdi, &save);
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(v, &pressed, 1, 1, 0, CP_VIEW_IS_COLOR(v), 1, &v->gdi);
    GDI_LEAVE(&v->gdi, &save);
    drawField(tn, false);
    CP_MOUSE_TRACKING tracking;
    WAIT_FRAMES(6);
    // Yielding and the change reports let other code run, which may kill the field or make a new
    // one on the element. So the record is compared on each turn, and after the yield once more
    // before it is drawn.
    while (N_TN_OF(e) == tn && CP_MOUSE_STILLDOWN(nullptr)) {
        const bool further = up ? N_TN_INCREMENT(tn) : N_TN_DECREMENT(tn);
        CP_CORE_YIELD_TO_ALL();
        if (N_TN_OF(e) != tn) return more;
        drawField(tn, false);
        WAIT_FRAMES(1);
        if (!further) break;
    }
    if (N_TN_OF(e) != tn) return more;
    // Clears the pressed look, one pixel beyond the half on each side. The arrows are gone after
    // that until the full redraw at the end of stepArrows, which also needs the ARROW mark
    // cleared.
    const CP_RECT erase = grown(half, 1);
    GDI_ENTER(&v->gdi, &save);
    CP_VIEW_APPEARANCE_ERASE_RECT_EXT(v, &erase, &v->gdi);
    GDI_LEAVE(&v->gdi, &save);
    tn->state &= uint16_t(~N_TN_S_ARROW);
    return more;
}

static void stepArrows(N_TN *tn, CP_POINT mouse)
{
    CPELEMENT *e = tn->element;
    CP_RECT upHalf = tn->arrowsRect, downHalf = tn->arrowsRect;
    // The halves overlap in a low field: an area from 50 to 66 gives 50 to 60 for up and 56 to 66
    // for down. In the common rows up is tried first, and down only if up left no room for further
    // steps.
    upHalf.bottom = int16_t(upHalf.bottom - 6);
    downHalf.top = int16_t(downHalf.top + 6);
    // Commits what has been typed, so the step starts from the visible text. The window's focus
    // index stays as it is, because _N_TN_HANDLE_FOCUS takes the focus back below.
    loseFocus(tn, false);
    bool tryDown = true;
    if (DRW_POINT_IN_RECT(upHalf, mouse)) tryDown = !holdArrow(tn, upHalf, true);
    if (N_TN_OF(e) != tn) return;
    if (tryDown && DRW_POINT_IN_RECT(downHalf, mouse)) holdArrow(tn, downHalf, false);
    if (N_TN_OF(e) != tn) return;
    _N_TN_HANDLE_FOCUS(tn);
    _N_TN_DRAW(tn);
}

static void dragText(N_TN *tn)
{
    CPELEMENT *e = tn->element;
    uint8_t text[256] = {0};
    // The drag gets the bare characters after the length byte, at most 32 of them. They lie in
    // this method's buffer and are valid only until CP_DRAG returns.
    N_TN_GETTEXTMAX(tn, text, 32);
    CPDD_FLAVOR item{};
    item.flavor = CPDD_FLAVOR_TEXT;
    item.data = reinterpret_cast<uintptr_t>(text + 1);
    item.size = text[0];
    CP_DRAG(e->window, e->index, &item, 1, &tn->textRect, nullptr, 0);
}

int32_t N_TN_HANDLE(N_TN *tn)
{
    if (!tn || !tn->element || !tn->editor) return 0;
    CPELEMENT *e = tn->element;
    CPWIND *w = e->window;
    CPVIEW *v = viewOf(tn);
    if (!enabled(e) || !v) return 0;
    if ((w->flags & CP_WIND_F_SUSPENDED) && !GDI_IS_OVERIDE()) return 0;
    // Where the press came down (the mouse of the click being handled).
    CP_POINT mouse{};
    CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(v, &mouse);
    // A press on the arrows is dealt with here and does not reach the editor. Read-only fields and
    // pop-ups without menu items take the click but do nothing with it.
    if (buttonDown() && tn->kind >= N_TN_K_POPUP && tn->kind <= N_TN_K_DATE && DRW_POINT_IN_RECT(tn->arrowsRect, mouse)) {
        tn->state |= N_TN_S_CLICKED;
        if (readOnly(tn)) return 0;
        if (tn->kind == N_TN_K_POPUP) {
            const auto *menu = static_cast<const CPMENU *>(e->popupMenu);
            return menu && CP_MENU_COUNT_ITEMS(menu) > 0 ? popupList(tn) : 0;
        }
        stepArrows(tn, mouse);
        return 0;
    }
    if (tn->state & N_TN_S_CLICKED) {
        if (!isTimeCode(tn)) {
            CP_TEXTED_CLICK(tn->editor, mouse);
        } else {
            _N_TN_SELECT_DIGIT_AT(tn, mouse, 1);
            if (!(tn->state & N_TN_S_NODRAG) && CP_DRAG_TEST_DRAG_START(w, e->index)) dragText(tn);
        }
    }
    // The click or drag above may have ended the field, so the record is written only if the
    // element still has it.
    if (N_TN_OF(e) == tn) tn->state |= N_TN_S_CLICKED;
    return 0;
}

/* ---------------------------------------------------------------- keys */

// The row view of the window whose in-place edit is open, null for none.
static CPELEMENT *editedRowView(CPWIND *w)
{
    if (!_N_RV_IN_TEXT_ENTRY(w)) return nullptr;
    for (CPELEMENT *e = w->elements; e; e = e->next)
        if (const N_RV *rv = e->type == CP_ELEMENT_T_ROWVIEW ? N_RV_OF(e) : nullptr; rv && (rv->flags & N_RV_F_EDITING))
            return e;
    return nullptr;
}

static bool multiLineText(const N_TN *tn) { return tn->kind == N_TN_K_TEXT && !(tn->options & N_TN_O_SINGLE); }

uint32_t _N_TN_TXT_KEY_FILTER(N_TN *tn, uint16_t *key)
{
    if (!tn || !key || !tn->element) return 1;
    CPWIND *w = windowOf(tn);
    // The key is copied because *key is cleared or rewritten below, while the copy still goes to
    // the window or is compared.
    const uint16_t k = *key;
    const bool endKey = k == 9 || k == 3 || k == 27 || k == 13 || k == 30 || k == 31;
    // Fields edited in place, or with the end-key option, leave these keys to the window as the
    // end of the entry. The key is cleared first so that it has no second effect. If a row view
    // holds the open edit, the message names the row view's element instead of the field's.
    if ((inPlace(tn) || (tn->options & N_TN_O_ENDKEYS)) && endKey) {
        *key = 0;
        CPELEMENT *rowView = inPlace(tn) ? editedRowView(w) : nullptr;
        CPELEMENT *e = rowView ? rowView : tn->element;
        return w->hook ? w->hook(w, CP_WM_ENDENTRY, int16_t(k), int16_t(e->index), e, 0, w->userData) : 0;
    }
    const bool moveKey = k == 28 || k == 29 || k == 30 || k == 31 || k == 8 || k == 6 || k == 9;
    if (!moveKey) {
        if (k == 3 || k == 27 || k == 13) {
            // In a multi-line text key 13 is text, so the editor gets it. Elsewhere it ends the
            // entry like key 3: in a dialog view the focus goes, in other views the key is turned
            // into 9.
            if (k == 13 && multiLineText(tn) && !readOnly(tn)) return 0;
            if (k == 27) {
                CP_WIND_SETFOCUS(w, 0);
                return 1;
            }
            if (!w->view || !(w->view->kind & CP_VIEW_K_DIALOG)) {
                *key = 9;
                return 1;
            }
            CP_WIND_SETFOCUS(w, 0);
            return 1;
        }
        if (!tn->keyFilter || readOnly(tn)) return 1;
        return tn->keyFilter(key, tn);
    }
    // Read-only fields refuse the two keys that would delete text. Time codes are excepted here
    // because the next line hands them to their own digit handling, which has to come before the
    // tests for keys 30 and 31 below.
    if (readOnly(tn) && (k == 8 || k == 6) && !isTimeCode(tn)) return 1;
    if (isTimeCode(tn)) return _N_TN_DIGIT_KEY(tn, key);
    if (tn->kind == N_TN_K_DATE && (k == 30 || k == 31)) {
        if (k == 30) N_TN_INCREMENT(tn);
        else N_TN_DECREMENT(tn);
        return 0;
    }
    if ((tn->kind == N_TN_K_POPUP || tn->kind == N_TN_K_INT) && (k == 30 || k == 31)) {
        if (k == 30) N_TN_INCREMENT(tn);
        else N_TN_DECREMENT(tn);
        return 1;
    }
    if (k == 9) return 1;
    return tn->keyFilter ? tn->keyFilter(key, tn) : 0;
}

static void textChanged(N_TN *tn, const uint16_t *key)
{
    // A drawProc shows the value, so the value is brought up to date with each change of text.
    // Without one it waits until the focus is lost.
    if (tn->drawProc) {
        _N_TN_TEXTTOVAL(tn);
        tn->drawProc(tn);
    }
    tn->state |= N_TN_S_CHANGED;
    // The digit handling follows only a change that came with a key, not one made in another way.
    if (key && isTimeCode(tn)) _N_TN_DIGIT_TYPED(tn);
    syncScrollBar(tn);
}

uint32_t _N_TN_HANDLE_FILTER(CP_TEXTED *, uint32_t code, uint16_t *key, void *record)
{
    auto *tn = static_cast<N_TN *>(record);
    if (!tn) return 1;
    if (code == CP_TEXTED_H_KEYFILTER) return _N_TN_TXT_KEY_FILTER(tn, key);
    if (code == CP_TEXTED_H_CHANGED) {
        textChanged(tn, key);
        return 0;
    }
    return 1;
}

/* ---------------------------------------------------------------- text */

static void editorText(const N_TN *tn, uint8_t *out)
{
    out[0] = 0;
    if (!tn->editor) return;
    // One length byte limits the copy to 255 characters; out needs room for 256 bytes.
    const uint32_t n = std::min<uint32_t>(CP_TEXTED_COUNT_TEXT(tn->editor), 255);
    CP_TEXTED_GET_TEXT(tn->editor, out + 1, n, 0);
    out[0] = uint8_t(n);
}

void N_TN_SETTEXT(N_TN *tn, const uint8_t *text)
{
    if (!tn || !tn->editor) return;
    static const uint8_t kEmpty[1] = {0};
    if (!text) text = kEmpty;
    if (tn->kind == N_TN_K_PASSWORD) {
        // A password of more than 32 characters is ignored and the old one stays. The comparison
        // has to come before the copy, or no change would be seen.
        if (text[0] > 32) return;
        const bool differs = STR_COMPARE_CASE(text, tn->password) != 0;
        STR_COPY(tn->password, text);
        uint8_t bullets[16];
        // The editor gets bullets only, at most 16: a password of 20 characters shows 16. The real
        // text is kept in tn->password.
        const uint32_t n = std::min<uint32_t>(text[0], 16);
        std::memset(bullets, N_TN_PASSWORD_BULLET, n);
        CP_TEXTED_SET_TEXT_NO_DRAW(tn->editor, bullets, n);
        _N_TN_DRAW_TEXT(tn);
        if (differs) _N_TN_VALCHANGED(tn, 0);
        return;
    }
    uint8_t current[256];
    editorText(tn, current);
    // An equal text is neither drawn nor reported, which also stops a handler that sets the same
    // text again from going round in circles.
    if (STR_COMPARE_CASE(text, current) == 0) return;
    CP_TEXTED_SET_TEXT_NO_DRAW(tn->editor, text + 1, text[0]);
    _N_TN_DRAW_TEXT(tn);
    _N_TN_VALCHANGED(tn, 0);
}

void N_TN_GETTEXTMAX(N_TN *tn, uint8_t *text, int32_t n)
{
    if (!tn || !text) return;
    if (n < 0 || n > 255) n = 255;
    if (tn->kind == N_TN_K_PASSWORD) {
        // A password is given out whole or not at all. If it is longer than n, the buffer keeps
        // what it held, so the caller has to preset it as dragText does. Other kinds are cut to n
        // characters.
        if (tn->password[0] <= n) STR_COPY(text, tn->password);
        return;
    }
    text[0] = 0;
    if (!tn->editor) return;
    const uint32_t count = std::min<uint32_t>(CP_TEXTED_COUNT_TEXT(tn->editor), uint32_t(n));
    CP_TEXTED_GET_TEXT(tn->editor, text + 1, count, 0);
    text[0] = uint8_t(count);
}

void N_TN_GETTEXT(N_TN *tn, uint8_t *text)
{
    if (!tn) return;
    // Text kinds: the maximum is the length. The value kinds' maximum is a
    // value, not a length: they hand out their whole text.
    int32_t n = 255;
    if (isTextKind(tn->kind)) {
        const double m = std::trunc(tn->maximum);
        // The fraction is dropped, so 40.7 gives 40. A maximum beyond 16 bits, such as 40000,
        // gives 255, and N_TN_GETTEXTMAX turns a negative one into 255 too. The caller's buffer
        // should hold 256 bytes.
        n = m >= -32768.0 && m <= 32767.0 ? int16_t(m) : 255;
    }
    N_TN_GETTEXTMAX(tn, text, n);
}

/* ---------------------------------------------------------------- element hook */

static uint32_t toU32(double v)
{
    // Written as a negated comparison so that NaN, too, gives 0. Both limits are tested before the
    // cast, since converting a double outside the target's range is undefined.
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
}

static int32_t toI32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

static uint32_t setValue(N_TN *tn, int16_t type, void *data)
{
    if (!data) return 0;
    switch (type) {
    case 1: case 2: N_TN_SETVAL(tn, *static_cast<uint8_t *>(data)); break;
    case 3: N_TN_SETVAL(tn, *static_cast<int16_t *>(data)); break;
    case 4: N_TN_SETVAL(tn, *static_cast<uint16_t *>(data)); break;
    case 5: N_TN_SETVAL(tn, *static_cast<int32_t *>(data)); break;
    case 6:
        // A date takes this type as a signed day number, so days below 0 survive; the other kinds
        // read the same four bytes as unsigned.
        if (tn->kind == N_TN_K_DATE) N_TN_SETVALGDN(tn, *static_cast<int32_t *>(data));
        else N_TN_SETVAL(tn, *static_cast<uint32_t *>(data));
        break;
    case 7: N_TN_SETVAL(tn, *static_cast<float *>(data)); break;
    case 8: case 9: N_TN_SETVALSMPTE(tn, *static_cast<uint32_t *>(data)); break;
    case 10: case 13: N_TN_SETVALHEX(tn, *static_cast<uint32_t *>(data)); break;
    case 11: {
        const CPT *t = static_cast<const CPT *>(data);
        if (tn->kind == N_TN_K_DATE) N_TN_SETVALGDN(tn, t->day);
        else if (isTimeCode(tn)) {
            const SMPTERec tc = CPT_TC(t);
            N_TN_SETVALSMPTE(tn, SMPTE_TO_WORD(&tc));
        }
        break;
    }
    case 12: {
        const SMPTERec tc = CPD_TC(static_cast<const CPD *>(data));
        N_TN_SETVALSMPTE(tn, SMPTE_TO_WORD(&tc));
        break;
    }
    case 14: N_TN_SETTEXT(tn, static_cast<const uint8_t *>(data)); break;
    case 16: {
        const char *s = static_cast<const char *>(data);
        // A zero-terminated text goes straight to the editor. It may therefore be longer than 255
        // characters, and unlike type 14 it passes neither the password handling nor the report in
        // N_TN_SETTEXT.
        if (tn->editor) CP_TEXTED_SET_TEXT(tn->editor, reinterpret_cast<const uint8_t *>(s), uint32_t(strlen(s)));
        break;
    }
    case 17: N_TN_SETMAX(tn, *static_cast<uint32_t *>(data)); break;
    case 18: N_TN_SETMIN(tn, *static_cast<uint32_t *>(data)); break;
    case 19: tn->step = *static_cast<uint32_t *>(data); break;
    default: break;
    }
    return 0;
}

static uint32_t getValue(N_TN *tn, int16_t type, void *data)
{
    if (!data) return 0;
    switch (type) {
    // The value is cut to an integer first and then to the low bits: 3.9 gives 3, and 300 read as
    // a byte gives 44.
    case 1: case 2: *static_cast<uint8_t *>(data) = uint8_t(toI32(tn->value)); break;
    case 3: case 4: *static_cast<int16_t *>(data) = int16_t(toI32(tn->value)); break;
    case 5: *static_cast<int32_t *>(data) = toI32(tn->value); break;
    case 6:
        if (tn->kind == N_TN_K_DATE) *static_cast<int32_t *>(data) = tn->day;
        else *static_cast<uint32_t *>(data) = toU32(tn->value);
        break;
    case 7: *static_cast<float *>(data) = float(tn->value); break;
    case 8: case 9: *static_cast<uint32_t *>(data) = tn->timeCode; break;
    case 10: case 13: *static_cast<uint32_t *>(data) = tn->hexValue; break;
    case 11: {
        CPT *t = static_cast<CPT *>(data);
        // Kinds that are neither a date nor a time code leave the caller's record untouched.
        if (tn->kind == N_TN_K_DATE) {
            CPT_SET_TC(t, SMPTE_FROM_WORD(0));
            t->day = tn->day;
        } else if (isTimeCode(tn)) {
            CPT_SET_TC(t, SMPTE_FROM_WORD(tn->timeCode));
            t->day = 0;
        }
        break;
    }
    case 12: {
        CPD *d = static_cast<CPD *>(data);
        std::memset(d, 0, sizeof *d);
        const SMPTERec tc = SMPTE_FROM_WORD(tn->timeCode);
        CPD_SET_TC(d, tc);
        d->frameCount = SMPTE_TIME2FRAMES(&tc);
        break;
    }
    case 14: N_TN_GETTEXT(tn, static_cast<uint8_t *>(data)); break;
    case 16: {
        auto *out = static_cast<uint8_t *>(data);
        // Nothing limits the length here: the caller's buffer must hold the whole text and a final
        // zero byte. The text length property gives the number beforehand.
        const uint32_t n = tn->editor ? CP_TEXTED_COUNT_TEXT(tn->editor) : 0;
        if (n) CP_TEXTED_GET_TEXT(tn->editor, out, n, 0);
        out[n] = 0;
        break;
    }
    case 17: *static_cast<uint32_t *>(data) = toU32(tn->maximum); break;
    case 18: *static_cast<uint32_t *>(data) = toU32(tn->minimum); break;
    case 19: *static_cast<uint32_t *>(data) = toU32(tn->step); break;
    default: break;
    }
    return 0;
}

static uint32_t wheel(N_TN *tn, const int16_t *delta)
{
    CPELEMENT *e = tn->element;
    if (!delta || !enabledInTabOrder(e)) return 0;
    if (tn->kind == N_TN_K_TEXT) {
        CPELEMENT *sb = scrollBarElement(tn);
        if (sb) {
            uint32_t v = 0;
            CP_ELEMENT_GETVAL_BY_TYPE(e->window, sb->index, CP_VT_U32, &v);
            const int32_t d = *delta;
            // Scrolling up stops at 0, as the value is unsigned: 5 with a delta of 8 gives 0,
            // while 5 with a delta of -3 gives 8. The upper end is not limited here.
            v = d > 0 && uint32_t(d) > v ? 0 : uint32_t(int64_t(v) - d);
            CP_ELEMENT_SETVAL_BY_TYPE(e->window, sb->index, CP_VT_U32, &v);
        }
    } else if (*delta >= 0) {
        N_TN_INCREMENT(tn);
    } else {
        N_TN_DECREMENT(tn);
    }
    return 1;
}

static void kill(N_TN *tn)
{
    CPELEMENT *e = tn->element;
    CPWIND *w = e ? e->window : nullptr;
    // Comes first because it reaches the window through tn->element, which the next line clears.
    release(tn, w && (w->flags & CP_WIND_F_KILLING));
    tn->element = nullptr;
    if (!e) return;
    // Cleared only if it still points to this record; an owner may have put its own pointer there
    // since.
    if (e->userData == tn) e->userData = nullptr;
    e->control = nullptr;
    e->hookData = nullptr;
    // Only a field that owns its record also kills the pop-up menu. With a caller's record the
    // menu stays on the element and remains the caller's. After the disposal the record must not
    // be used, so this is the last step.
    if (tn->ownedByElement) {
        if (e->popupMenu) {
            CP_MENU_KILL(static_cast<CPMENU *>(e->popupMenu));
            e->popupMenu = nullptr;
        }
        MEM_DISPOSE_PTR(&tn);
    }
}

uint32_t _N_TN_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *record)
{
    auto *tn = static_cast<N_TN *>(record);
    if (!e || !tn || msg > CP_EM_GETPROP) return 0;
    switch (msg) {
    case CP_EM_DRAW: _N_TN_DRAW(tn); return 0;
    case CP_EM_FOCUSFRAME: return (tn->options & N_TN_O_NOFRAME) || inPlace(tn) ? 1 : 0;
    case CP_EM_FOCUSIN:
        // Focus through the element layer starts a time code at its first slot. The arrows call
        // _N_TN_HANDLE_FOCUS directly and so keep the slot that was selected.
        if (isTimeCode(tn)) _N_TN_SET_SLOT(tn, 0);
        _N_TN_HANDLE_FOCUS(tn);
        return 0;
    case CP_EM_FOCUSOUT: loseFocus(tn, true); return 0;
    case CP_EM_TRACK: return 1;
    case CP_EM_HITTEST: return data && DRW_POINT_IN_RECT(e->hitRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_WHEEL: return wheel(tn, static_cast<const int16_t *>(data));
    case CP_EM_KILL: kill(tn); return 0;
    case CP_EM_CURSOR: {
        const uint32_t need = CP_ELEMENT_F_VISIBLE | CP_ELEMENT_F_FOCUS;
        return data && (e->flags & need) == need && DRW_POINT_IN_RECT(tn->textRect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    }
    case CP_EM_ENABLED:
        if (CPELEMENT *sb = (tn->options & N_TN_O_SCROLLBAR) ? scrollBarElement(tn) : nullptr)
            CP_ELEMENT_SETSTATE(e->window, sb->index, a);
        return 0;
    case CP_EM_VISIBLE:
        if (CPELEMENT *sb = (tn->options & N_TN_O_SCROLLBAR) ? scrollBarElement(tn) : nullptr)
            CP_ELEMENT_SETVIS(e->window, sb->index, a);
        return 0;
    case CP_EM_SETVALUE: return setValue(tn, a, data);
    case CP_EM_GETVALUE: return getValue(tn, a, data);
    case CP_EM_TITLE:
    case CP_EM_RECT:
        // A new title matters as much as a new position, because the label's width goes into the
        // label and hit rectangles.
        layout(tn);
        e->frameRect = CP_ELEMENT_FRAME_RECT(tn->textRect);
        return 0;
    case CP_EM_CTXMENU:
        return tn->kind == N_TN_K_SMPTE || tn->kind == N_TN_K_DATE ? _N_TN_CTXM_SETUP(tn, data) : 0;
    case CP_EM_CTXCHOSEN: {
        if (tn->kind != N_TN_K_SMPTE && tn->kind != N_TN_K_DATE) return 0;
        const auto *choice = static_cast<const CP_CTXM_CHOICE *>(data);
        return _N_TN_CTXM_CHOICE(tn, a, choice ? choice->menuID : 0);
    }
    case CP_EM_LINKED:
        // The message names the linked element that changed, and only the field's own bar is
        // followed. The horizontal scroll is read first so that it can be handed back unchanged.
        if (data && tn->editor && tn->scrollBar && *static_cast<const int16_t *>(data) == int16_t(tn->scrollBar)) {
            uint32_t v = 0;
            CP_ELEMENT_GETVAL_BY_TYPE(e->window, tn->scrollBar, CP_VT_U32, &v);
            uint16_t h = 0, cur = 0;
            CP_TEXTED_GET_SCROLL(tn->editor, &h, &cur);
            CP_TEXTED_SET_SCROLL(tn->editor, h, v & 0xFFFF);
        }
        return 0;
    case CP_EM_SETPROP:
        if (!data) return 0;
        if (a == CP_ELEMENT_P_READONLY) {
            if (*static_cast<const uint8_t *>(data) & 1) tn->state |= N_TN_S_READONLY;
            else tn->state &= uint16_t(~N_TN_S_READONLY);
        } else if (a == CP_ELEMENT_P_UNIT && (tn->kind == N_TN_K_TEXT || tn->kind == N_TN_K_INT || tn->kind == N_TN_K_FLOAT)) {
            // At most 15 characters are kept, and only for kinds that can show a unit; others
            // ignore the property.
            STR_COPY_MAX(tn->unit, static_cast<const uint8_t *>(data), 15);
        }
        return 0;
    case CP_EM_GETPROP:
        if (a == CP_ELEMENT_P_TEXT_LENGTH && data) {
            *static_cast<uint32_t *>(data) = tn->editor ? CP_TEXTED_COUNT_TEXT(tn->editor) : 0;
            return 1;
        }
        return 0;
    default: return 0;
    }
}

/* ---------------------------------------------------------------- registration */

// The field's click handling: the chosen pop-up item (0 none), its data
// word and its text.
static int32_t handleClick(CPELEMENT *e, uint32_t *itemData, uint8_t *itemText)
{
    N_TN *tn = N_TN_OF(e);
    const int32_t item = N_TN_HANDLE(tn);
    // A null record gives item 0 in N_TN_HANDLE. The second test is for a window hook that killed
    // the field while the choice was reported: the item is returned without its data word and
    // text.
    if (item <= 0 || !N_TN_OF(e)) return item;
    const auto *menu = static_cast<const CPMENU *>(e->popupMenu);
    uint32_t value = 0;
    CP_MENU_GET_PROPERTY(menu, uint32_t(item), 1, &value);
    // The data word is kept as the hex value too, so that a read with value type 10 or 13 gives
    // the chosen item's word.
    tn->hexValue = value;
    if (itemData) *itemData = value;
    if (itemText) CP_MENU_GET_ITEM_TEXT(menu, item, itemText);
    return item;
}

// A hit: a pop-up field with a menu takes the chosen item's text and
// data word as its value and reports the change.
static void fieldHit(CPELEMENT *e, uint16_t)
{
    uint32_t data = 0;
    uint8_t text[256] = {0};
    if (!handleClick(e, &data, text)) return;
    const N_TN *tn = N_TN_OF(e);
    if (!tn || tn->kind != N_TN_K_POPUP || !e->popupMenu) return;
    // A different text is reported from within this call as not made by the user, while e->value
    // still holds the item number. Once the data word has replaced it, the choice is reported as
    // the user's, so a handler should rely on the second report for the value.
    N_TN_SETTEXT(N_TN_OF(e), text);
    e->value = int32_t(data);
    CP_ELEMENT_DISPATCH_VALCHANGED(e, 1);
}

// Option N_TN_O_OWNCLICKS: the field handles its clicks itself.
static int32_t fieldOwnClick(CPELEMENT *e)
{
    const N_TN *tn = N_TN_OF(e);
    if (!tn || !(tn->options & N_TN_O_OWNCLICKS)) return 0;
    // The pop-up item is still sent to the window by popupList, but the field's text does not take
    // it over. The answer 1 marks the click as dealt with.
    handleClick(e, nullptr, nullptr);
    return 1;
}

// Room for the field's frame and its unit or arrows on the right. In the
// Tab list a field takes dropped text; its editor keeps one line in one
// style, and an Edit command in a time code works on the whole of it.
static const CP_ELEMENT_KIND_DESC kFieldKind = {
    .hit = fieldHit,
    .ownClick = fieldOwnClick,
    .margins = [](const CPELEMENT *, int16_t m[4]) { CP_ELEMENT_MARGINS_FILL(m, 3, 4, 3, 15); },
    .tabFlavor = CPDD_FLAVOR_TEXT,
    .ctxMenu = CP_ELEMENT_CTX_EDIT,
    .plainText = 1,
    .editRange = [](CPELEMENT *e, uint32_t *start, uint32_t *end) -> int32_t {
        // The range 0 to 11 is the whole of "HH:MM:SS:FF", eight digits and three colons. The kind
        // without frames does not get it.
        const N_TN *tn = N_TN_OF(e);
        if (!tn || tn->kind != N_TN_K_SMPTE) return 0;
        *start = 0;
        *end = 11;
        return 1;
    },
    // Without its editor a field takes dropped text as typed text.
    .dropFlavor = CPDD_FLAVOR_TEXT,
    .takeDrop =
        [](CPELEMENT *e, const void *text, uint32_t length) {
            N_TN *tn = N_TN_OF(e);
            if (!tn) return;
            uint8_t s[256];
            // The length goes into one byte, so a longer drop is cut to its first 255 characters.
            // _N_TN_TEXTTOVAL afterwards makes the dropped text the value at once, as there is no
            // loss of focus to do it.
            s[0] = uint8_t(std::min<uint32_t>(length, 255));
            std::memcpy(s + 1, text, s[0]);
            N_TN_SETTEXT(tn, s);
            _N_TN_TEXTTOVAL(tn);
        },
};

void N_TN_REGISTER(void)
{
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_TEXT, &kFieldKind);
}
