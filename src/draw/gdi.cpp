/*
 * gdi.cpp -- GDI_: drawing contexts (see gdi.h for the invariants).
 *
 * Divisions, in order: context life, enter and leave, the drawing check
 * and the override; clip; text settings, measurement and line breaking;
 * colour helpers; pen shortcuts; copying pixels and recording pictures.
 */
#include "draw/gdi.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/message.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/fonts.h"

// The current context, set by GDI_ENTER or by an override. _GDI_CHECKGDI compares a caller's
// context with it before drawing. GDI_LEAVE puts back the one before, taken from the caller's save
// record.
CPGDI *gCURGDI = nullptr;
uint8_t gOVERIDEGDI = 0;
CP_ASYNC_CRITSECT gGDI_CRIT_SECT = nullptr;
GDI_DISPLAY_HANDLERS gGDI_DISPLAY_HANDLERS = {nullptr};

// In this state _GDI_INIT clones no pen and _GDI_CHECKGDI refuses all drawing.
static bool faceless(void) { return (ap.flags & CP_AP_F_FACELESS) != 0; }

// The region exists from _CP_PEN_INIT on; a context used earlier (tests,
// tools) makes it here rather than run unguarded.
CP_ASYNC_CRITSECT _GDI_CRITSECT(void)
{
    static std::once_flag once;
    // call_once lets several threads arrive first together and still make one region. The test
    // inside keeps a region that already exists.
    std::call_once(once, [] {
        if (!gGDI_CRIT_SECT) gGDI_CRIT_SECT = CP_ASYNC_CRITSECT_CREATE();
    });
    return gGDI_CRIT_SECT;
}

/* ---------------------------------------------------------------- context life */

void _GDI_INIT(CPGDI *gdi)
{
    // Fields not set here, such as port, clip and drawLock, keep what the caller put in them;
    // flags only gains a bit. An earlier ownPen is overwritten without being disposed, so this is
    // for a context that holds no pen yet.
    if (!gdi) return;
    gdi->depth = 0;
    gdi->pixelFormat = 0;
    gdi->enterCount = 0;
    gdi->textFace = 0;
    gdi->textSize = 12;
    gdi->fontName[0] = 0;
    gdi->flags |= GDI_F_COLOR;
    if (!faceless()) gdi->ownPen = CP_PEN_CLONE(CP_PEN_GET_STD(0), nullptr);
    std::memset(&gdi->applied, 0xFE, sizeof gdi->applied);
}

void _GDI_KILL(CPGDI *gdi)
{
    if (!gdi) return;
    CP_PEN_DISPOSE(gdi->ownPen);
    gdi->ownPen = nullptr;
    // An imbalance is only reported; the pen is already gone by then and the context is finished
    // either way.
    if (gdi->enterCount != 0) CP_CORE_ERRORC("GDi Enter/Leave not balanced!", 0, "GDI_KILL");
}

// Takes the region first and holds it until GDI_LEAVE, even when the rest is skipped for an
// override or a null argument. A GDI_LEAVE must therefore follow each call. Nested pairs need a
// save record each and must close in reverse order, because the records form the chain back to the
// earlier context and port.
void GDI_ENTER(CPGDI *gdi, CPGDISAVE *save)
{
    CP_ASYNC_CRITSECT_ENTER(_GDI_CRITSECT());
    if (gOVERIDEGDI || !gdi || !save) return;
    if (gdi->port) {
        save->port = RAS_GET_PORT();
        save->device = nullptr;
        RAS_SET_PORT(gdi->port);
        // Kept so that GDI_LEAVE can undo a background colour changed between the two calls. The
        // foreground is not saved.
        save->back = gdi->port->back;
        gdi->pixMap = gdi->port;
    }
    gdi->enterCount++;
    save->gdi = gCURGDI;
    gCURGDI = gdi;
}

// Must get the same gdi and save as the matching GDI_ENTER: the same tests decide here whether
// there is state to restore. The region is given up last, after the globals are back in place.
void GDI_LEAVE(CPGDI *gdi, CPGDISAVE *save)
{
    if (!gOVERIDEGDI && gdi && save) {
        if (gdi->port) {
            gdi->port->back = save->back;
            RAS_SET_PORT(save->port);
        }
        gdi->enterCount--;
        gCURGDI = save->gdi;
    }
    CP_ASYNC_CRITSECT_LEAVE(_GDI_CRITSECT());
}

CPGDI *GDI_GET_CURRENT(void) { return gCURGDI; }

// Sends drawing to one context whatever context the callers pass: while it is on, _GDI_CHECKGDI
// swaps their pointer for gCURGDI, and enter and leave change nothing but the region. Overrides do
// not nest; a second one is refused with 0. Null ends the override.
int32_t GDI_SET_OVERRIDE(CPGDI *gdi)
{
    if (!gdi) {
        gOVERIDEGDI = 0;
        return 1;
    }
    if (gOVERIDEGDI) return 0;
    gCURGDI = gdi;
    gOVERIDEGDI = 1;
    return 1;
}

uint8_t GDI_IS_OVERIDE(void) { return gOVERIDEGDI; }

void GDI_SET_DRAW_LOCK(CPGDI *gdi, int32_t lock)
{
    if (!gdi) return;
    // Locks are counted, so drawing resumes when each lock has had its unlock. Surplus unlocks
    // stop at 0.
    if (lock) gdi->drawLock++;
    else if (gdi->drawLock > 0) gdi->drawLock--;
}

// Returns 0 when the caller may draw and 1 when it must skip. It takes the address of the caller's
// pointer because an override replaces it, so callers must go on with the pointer as it is after
// the call.
int32_t _GDI_CHECKGDI(CPGDI **gdi)
{
    if (gOVERIDEGDI) *gdi = gCURGDI;
    if (faceless()) return 1;
    CPGDI *g = *gdi;
    if (!g) return 1;
    if (g->enterCount == 0) CP_CORE_ERRORC("GDI is not set!", 0, "GDI_CHECKGDI");
    if (g == gCURGDI) return g->drawLock ? 1 : 0;
    // A context that is not the current one would draw into another context's port, so it is
    // refused audibly.
    SYS_BEEP(1);
    return 1;
}

/* ---------------------------------------------------------------- clip */

void GDI_SET_CLIP_RECT(CPGDI *gdi, const CP_RECT *r)
{
    if (!r) {
        GDI_RESTORE_CLIP(gdi);
        return;
    }
    if (_GDI_CHECKGDI(&gdi)) return;
    if (gdi->port) RAS_CLIP_RECT(gdi->port, r);
    gdi->clip = *r;
}

void GDI_RESTORE_CLIP(CPGDI *gdi)
{
    if (_GDI_CHECKGDI(&gdi)) return;
    // The zero rectangle records that no clip is set, while the port itself is clipped to its full
    // bounds. GDI_GET_CLIP_RECT reads this mark and answers 0.
    gdi->clip = {0, 0, 0, 0};
    if (gdi->port) RAS_CLIP_RECT(gdi->port, &gdi->port->bounds);
}

int32_t GDI_GET_CLIP_RECT(CPGDI *gdi, CP_RECT *out)
{
    if (_GDI_CHECKGDI(&gdi)) return 0;
    if (!gdi->clip.left && !gdi->clip.bottom && !gdi->clip.right) return 0;
    if (out) *out = gdi->clip;
    return 1;
}

/* ---------------------------------------------------------------- text */

void GDI_SET_TEXT_SPECS(CPGDI *gdi, const uint8_t *name, uint16_t face, uint16_t size)
{
    (void)_GDI_CHECKGDI(&gdi);
    // The check's result is ignored, since settings may change while drawing is locked; it is
    // called for the override's swap of the pointer.
    if (!gdi) return;
    if (size == 0) size = 5;
    RAS_PORT *port = RAS_GET_PORT();
    // A null name keeps the font. An unknown name still gets an entry, the first of the table, so
    // f is null only when there is no font table; then face and size stay unchanged too.
    if (name) {
        const CPFONT *f = CP_FONTS_FIND_BY_NAME(name);
        if (!f) return;
        // The context remembers the name asked for, not the name of the font found. The port is
        // written only when the value differs from the one remembered, and the same goes for face
        // and size below.
        if (STR_COMPARE(name, gdi->fontName) != 0) {
            const uint8_t n = name[0] < 63 ? name[0] : 63;
            gdi->fontName[0] = n;
            std::memcpy(gdi->fontName + 1, name + 1, n);
            if (port) port->textFont = f->number;
        }
    }
    if (face != gdi->textFace) {
        gdi->textFace = face;
        if (port) port->textFace = face;
    }
    if (size != gdi->textSize) {
        gdi->textSize = size;
        if (port) port->textSize = size;
    }
}

int16_t GDI_GET_TEXT_WIDTH(CPGDI *gdi, const uint8_t *s)
{
    (void)_GDI_CHECKGDI(&gdi);
    if (!s) return 0;
    const RAS_PORT *port = RAS_GET_PORT();
    // The current port comes first, so the width is that of the font in use there. The context's
    // own port serves when none is current.
    if (!port && gdi) port = gdi->port;
    const int32_t w = CP_FONTS_TEXT_WIDTH(port, s + 1, s[0]);
    return int16_t(w > 32767 ? 32767 : w);
}

// Line breaking. A line never holds more than 255 characters: a longer
// line that still fits ends there. Every line takes at least one
// character, so callers that loop until the end always finish.
void _GDI_NEXT_LINE(CPGDI *gdi, const uint8_t *text, int32_t len, int32_t *pos, int16_t width, uint8_t *line)
{
    line[0] = 0;
    int32_t p = *pos;
    // A call after the end gives an empty line and leaves pos alone.
    if (!text || p > len) return;
    const int32_t start = p;
    // The last place to break: the line's length before the blank, and the text position after it.
    // With "ab cd" and room for "ab" only, the blank sets 2 and 3; at the end the line is cut to
    // "ab" and pos becomes 3, so the next call gives "cd".
    int32_t breakLen = -1, breakNext = 0;
    // An empty line counts as fitting whatever the width. Widths are measured at blanks, line ends
    // and a full line, not after each character.
    auto fits = [&] { return line[0] == 0 || GDI_GET_TEXT_WIDTH(gdi, line) <= width; };
    auto overflow = [&] {
        // breakLen can be 0 when the text starts with a blank; the line is then empty, but pos
        // still moves past the blank.
        if (breakLen >= 0) {
            line[0] = uint8_t(breakLen);
            *pos = breakNext;
            return;
        }
        // One word too wide: drop characters from the end, keeping one.
        while (line[0] > 1 && GDI_GET_TEXT_WIDTH(gdi, line) > width) line[0]--;
        *pos = start + line[0];
    };
    for (;;) {
        if (p >= len) {
            // One past the end, which also ends a caller's loop on pos < len.
            if (fits()) *pos = len + 1;
            else overflow();
            return;
        }
        const uint8_t c = text[p];
        // A CR followed by LF is one line end: in "a", CR, LF, "b" pos goes from 0 to 3. The width
        // is tested first, as the last word may have to move to the next line and leave the line
        // end for later.
        if (c == 10 || c == 13) {
            if (!fits()) { overflow(); return; }
            *pos = p + 1 + ((c == 13 && p + 1 < len && text[p + 1] == 10) ? 1 : 0);
            return;
        }
        // This must come before both appends below: the length is one byte and would wrap from 255
        // to 0.
        if (line[0] == 255) {   // full: end the line before this character
            if (fits()) *pos = p;
            else overflow();
            return;
        }
        if (c == 32 || c == 9) {
            if (!fits()) { overflow(); return; }
            breakLen = line[0];
            breakNext = p + 1;
            line[++line[0]] = ' ';
            p++;
            continue;
        }
        line[++line[0]] = c;
        p++;
    }
}

void GDI_DRAW_TEXT_LINES(CPGDI *gdi, const uint8_t *text, int32_t len, const CP_RECT *r)
{
    if (!gdi || !r) return;
    CPGDISAVE save{};
    GDI_ENTER(gdi, &save);
    // The same 1.2 line height as in GDI_GET_TEXT_HEIGHT, but each baseline is cut to a whole
    // number. At size 12 from top 0 the baselines are 14, 28 and 42, while the height of three
    // lines is 43.2, returned as 43.
    const float lineHeight = 1.2f * float(gdi->textSize);
    int32_t baseline = r->top + int32_t(lineHeight);
    const int16_t width = int16_t(r->right - r->left);
    int32_t pos = 0;
    STR255 line;
    while (text && pos < len && baseline < r->bottom) {
        _GDI_NEXT_LINE(gdi, text, len, &pos, width, line);
        // Lines far above the port's origin are not drawn, but they are still broken, since that
        // is what moves pos on.
        if (float(baseline) + lineHeight >= 0) {
            DRW_MOVETO(gdi, r->left, int16_t(baseline));
            DRW_STRING(gdi, line);
        }
        baseline = int32_t(float(baseline) + lineHeight);
    }
    GDI_LEAVE(gdi, &save);
}

uint32_t GDI_GET_TEXT_HEIGHT(CPGDI *gdi, const uint8_t *text, int32_t len, int16_t width)
{
    if (!gdi) return 0;
    CPGDISAVE save{};
    // Entering makes the context's port current, and that is the port the line breaker measures
    // with.
    GDI_ENTER(gdi, &save);
    uint32_t lines = 0;
    int32_t pos = 0;
    STR255 line;
    if (text && len > 0) {
        do {
            _GDI_NEXT_LINE(gdi, text, len, &pos, width, line);
            // A line end at the very end of the text adds no empty line: "a" and LF count as one,
            // as GDI_DRAW_TEXT_LINES draws it.
            lines++;
        } while (pos < len);
    }
    const float h = float(lines) * (1.2f * float(gdi->textSize));
    GDI_LEAVE(gdi, &save);
    return uint32_t(h);
}

/* ---------------------------------------------------------------- colour helpers */

void GDI_GET_HILITE_COLOR(CP_RGB *out)
{
    if (out) *out = ap.highlight;
}

void GDI_GET_HILITE_INV_COLOR(CP_RGB *out)
{
    if (!out) return;
    *out = ap.highlight;
    GDI_RGB_INVERT(out);
}

void GDI_COLOR_2_RGB(CP_RGB *out, int32_t qd)
{
    if (!out) return;
    switch (qd) {
    case 30: *out = {65535, 65535, 65535}; break;
    case 69: *out = {65535, 65535, 0}; break;
    case 137: *out = {65535, 0, 65535}; break;
    case 205: *out = {65535, 0, 0}; break;
    case 273: *out = {0, 65535, 65535}; break;
    case 341: *out = {0, 65535, 0}; break;
    case 409: *out = {0, 0, 65535}; break;
    default: *out = {0, 0, 0}; break;
    }
}

void GDI_RGB_INVERT(CP_RGB *c)
{
    if (!c) return;
    c->red = uint16_t(65535 - c->red);
    c->green = uint16_t(65535 - c->green);
    c->blue = uint16_t(65535 - c->blue);
}

int16_t GDI_RGB_LIGHTNESS(const CP_RGB *c)
{
    if (!c) return 0;
    // Gives 0 to 100 from the plain mean of the three parts. Pure red has a mean of 21845 and
    // gives 33.
    const uint32_t mean = (uint32_t(c->red) + c->green + c->blue) / 3;
    return int16_t((mean * 100) / 65535);
}

void GDI_FADE_RGB(const CP_RGB *src, CP_RGB *dst, int32_t percent)
{
    if (!src || !dst) return;
    const float f = float(percent) / 100.0f;
    // Scales one part, cutting off fractions: 50 percent of 65535 gives 32767. Above 100 percent
    // the colour brightens until a part stops at 65535.
    auto one = [f](uint16_t c) {
        const float v = f * float(c);
        if (v > 65535.0f) return uint16_t(65535);
        if (v < 0.0f) return uint16_t(0);   // a negative percentage gives black
        return uint16_t(v);
    };
    // Copied first, so src and dst may be the same colour.
    const CP_RGB s = *src;
    *dst = {one(s.red), one(s.green), one(s.blue)};
}

/* ---------------------------------------------------------------- pen shortcuts */

static int32_t changeOwnPen(CPGDI *gdi, const CPPENATTR &a)
{
    // Hands the check's nonzero result on, so the pen shortcuts return 0 when the pen was changed
    // and selected. The mask in a names the one attribute the caller filled in.
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    CP_PEN_CHANGE(gdi->ownPen, &a);
    CP_PEN_SELECT(gdi->ownPen, gdi);
    return 0;
}

int32_t GDI_SET_FORE_RGB(CPGDI *gdi, uint16_t red, uint16_t green, uint16_t blue)
{
    CPPENATTR a{};
    a.mask = CP_PEN_A_COLOR;
    a.color = {red, green, blue};
    return changeOwnPen(gdi, a);
}

int32_t GDI_FORE_COLOR(CPGDI *gdi, int32_t qd)
{
    CP_RGB c;
    GDI_COLOR_2_RGB(&c, qd);
    return GDI_SET_FORE_RGB(gdi, c.red, c.green, c.blue);
}

int32_t GDI_SET_HILITE_RGB(CPGDI *gdi)
{
    CPPENATTR a{};
    a.mask = CP_PEN_A_COLOR;
    GDI_GET_HILITE_COLOR(&a.color);
    return changeOwnPen(gdi, a);
}

int32_t GDI_SET_HILITE_INV_RGB(CPGDI *gdi)
{
    CPPENATTR a{};
    a.mask = CP_PEN_A_COLOR;
    GDI_GET_HILITE_INV_COLOR(&a.color);
    return changeOwnPen(gdi, a);
}

int32_t GDI_SET_PENSIZE(CPGDI *gdi, int16_t width, int16_t height)
{
    CPPENATTR a{};
    a.mask = CP_PEN_A_SIZE;
    // The pen has one size, so the larger side counts: 1 by 3 gives 3.
    a.size = uint16_t(width > height ? width : height);
    return changeOwnPen(gdi, a);
}

int32_t GDI_SET_PENMODE(CPGDI *gdi, int16_t mode)
{
    CPPENATTR a{};
    a.mask = CP_PEN_A_MODE;
    a.mode = mode == 2 ? CP_PEN_MODE_COPY : mode == 3 ? CP_PEN_MODE_TWO_COLOR : CP_PEN_MODE_XOR;
    if (gdi && gdi->ownPen) a.color2 = gdi->ownPen->attr.color2;
    return changeOwnPen(gdi, a);
}

int32_t GDI_SET_PENPAT(CPGDI *gdi, int16_t pattern)
{
    CPPENATTR a{};
    a.mask = CP_PEN_A_PATTERN;
    a.patKind = pattern == 2 ? CP_PEN_PAT_SOLID : CP_PEN_PAT_GRAY;
    return changeOwnPen(gdi, a);
}

void GDI_GET_FORE(CPGDI *gdi, CP_RGB *out)
{
    // Without a live selected pen, out keeps its old value, so callers should set it beforehand.
    if (!gdi || !out || !_CP_PEN_IS_LIVE(gdi->selectedPen)) return;
    CP_PEN_GET_ATTRIB(gdi->selectedPen, CP_PEN_A_COLOR, out);
}

/* ---------------------------------------------------------------- pixels and pictures */

void GDI_COPYBITS_EXTENDED(CPGDI *src, CPGDI *mask, CPGDI *dst, CP_RECT srcRect, CP_RECT dstRect, int32_t dither,
                           int16_t mode, const CP_RGB *fore, const CP_RGB *back)
{
    const RAS_PORT *from;
    RAS_PORT screen{};
    if (mode & 0x80) {
        // The main screen: the desktop as the display last composed it
        // (none without a display).
        mode = int16_t(mode & ~0x80);
        int32_t w = 0, h = 0, rowBytes = 0;
        const uint8_t *px = gGDI_DISPLAY_HANDLERS.desktopPixels
                                ? gGDI_DISPLAY_HANDLERS.desktopPixels(&w, &h, &rowBytes)
                                : nullptr;
        from = nullptr;
        // RAS_WRAP takes 16-bit sides, so a larger desktop is refused rather than cut down. The
        // pixels are only read here, as the source of the copy.
        if (px && w > 0 && h > 0 && w <= 32767 && h <= 32767) {
            RAS_WRAP(const_cast<uint8_t *>(px), int16_t(w), int16_t(h), rowBytes, 32, &screen);
            from = &screen;
        }
    } else {
        from = src ? src->port : nullptr;
    }
    if (!from || !dst || !dst->port) return;
    // The colours for the copy are set on the current port, or on the destination when none is
    // current, and are put back at the end.
    RAS_PORT *cur = RAS_GET_PORT() ? RAS_GET_PORT() : dst->port;
    const CP_RGB savedFore = cur->fore, savedBack = cur->back;
    int16_t xfer = RAS_SRC_COPY;
    switch (mode) {
    case 1:
        // Leaves before any colour is changed, so there is nothing to restore.
        if (!fore || !back) return;
        cur->fore = *fore;
        cur->back = *back;
        break;
    case 2:
        cur->fore = {0, 0, 0};
        cur->back = {65535, 65535, 65535};
        xfer = RAS_NOT_SRC_COPY;
        break;
    case 0:
        cur->fore = {0, 0, 0};
        cur->back = {65535, 65535, 65535};
        break;
    // Other modes copy with the colours the port already has.
    default: break;
    }
    if (dither) xfer = int16_t(xfer | RAS_DITHER);
    if (!mask) {
        RAS_COPY_BITS(from, dst->port, &srcRect, &dstRect, xfer, nullptr, nullptr);
    } else if (srcRect.top == 0 && srcRect.left == 0 && mask->port) {
        // The mask is inverted for the copy and inverted again afterwards, which gives its pixels
        // back. A mask is used only with a source rectangle starting at 0, 0, since that rectangle
        // also addresses the mask; otherwise nothing is copied.
        CPGDISAVE save{};
        GDI_ENTER(mask, &save);
        DRW_INVERT_RECT(mask, &srcRect);
        GDI_LEAVE(mask, &save);
        RAS_COPY_BITS(from, dst->port, &srcRect, &dstRect, xfer, mask->port, &srcRect);
        GDI_ENTER(mask, &save);
        DRW_INVERT_RECT(mask, &srcRect);
        GDI_LEAVE(mask, &save);
    }
    cur->fore = savedFore;
    cur->back = savedBack;
}

CP_PICTURE *GDI_CREATE_PICTURE(CPGDI *gdi, CP_RECT area)
{
    if (!gdi) return nullptr;
    CPGDISAVE save{};
    GDI_ENTER(gdi, &save);
    CP_PICTURE *pic = nullptr;
    RAS_PORT *port = gdi->port;
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    // An empty or reversed area, or one wider than 8191, gives null.
    if (port && w > 0 && h > 0 && w <= 0x1FFF) {
        pic = CP_PICTURE_NEW(int16_t(w), int16_t(h));
        if (pic) {
            RAS_PORT rec{};
            // Wraps the picture's own pixels, four bytes each, so the copy below writes straight
            // into the picture.
            RAS_WRAP(pic->pixels, pic->width, pic->height, int32_t(pic->width) * 4, 32, &rec);
            rec.fore = {0, 0, 0};
            rec.back = {65535, 65535, 65535};
            RAS_PORT *prev = RAS_GET_PORT();
            RAS_SET_PORT(&rec);
            RAS_COPY_BITS(port, &rec, &area, &rec.bounds, RAS_SRC_COPY, nullptr, nullptr);
            // rec lives on the stack, so it must stop being the current port before this block
            // ends.
            RAS_SET_PORT(prev);
        }
    }
    GDI_LEAVE(gdi, &save);
    return pic;
}
