/*
 * draw.cpp -- DRW_: primitives, strings, composed figures and rectangle
 * arithmetic (see draw.h).
 */
#include "draw/draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/numbers.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/fonts.h"
#include "draw/gdi.h"

/* ---------------------------------------------------------------- simple drawing */

int32_t DRW_FRAME_RECT(CPGDI *gdi, const CP_RECT *r)
{
    // The check takes the address of gdi and may point it at the override context, so the port is
    // read only after it passes.
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_FRAME_RECT(gdi->port, r);
    return 0;
}

int32_t DRW_PAINT_RECT(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_PAINT_RECT(gdi->port, r);
    return 0;
}

int32_t DRW_FRAME_OVAL(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_FRAME_OVAL(gdi->port, r);
    return 0;
}

int32_t DRW_PAINT_OVAL(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_PAINT_OVAL(gdi->port, r);
    return 0;
}

int32_t DRW_MOVETO(CPGDI *gdi, int16_t h, int16_t v)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // A point stores v before h, the reverse of the argument order. The context's pen and the
    // port's pen are set together to stay in step.
    gdi->penPos = {v, h};
    RAS_MOVE_TO(gdi->port, h, v);
    return 0;
}

int32_t DRW_LINETO(CPGDI *gdi, int16_t h, int16_t v)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_LINE_TO(gdi->port, h, v);
    gdi->penPos = {v, h};
    return 0;
}

int32_t DRW_PIXEL(CPGDI *gdi, int16_t h, int16_t v)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // Black stands if GDI_GET_FORE leaves c untouched.
    CP_RGB c{0, 0, 0};
    GDI_GET_FORE(gdi, &c);
    RAS_SET_CPIXEL(gdi->port, h, v, &c);
    gdi->penPos = {v, h};
    return 0;
}

int32_t DRW_INVERT_RECT(CPGDI *gdi, const CP_RECT *r)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    RAS_INVERT_RECT(gdi->port, r);
    return 0;
}

// Draws 32-bit pixels into r, scaled; with blend, the alpha byte mixes
// them over what is there (icons), else they are copied (pictures).
static void drawImage(RAS_PORT *port, const CP_RECT &r, const CP_PICTURE *img, bool blend)
{
    if (!port) return;
    RAS_PORT src;
    // Wraps the caller's pixels in place at four bytes each, so img must stay alive until the copy
    // is done.
    RAS_WRAP(img->pixels, img->width, img->height, int32_t(img->width) * 4, 32, &src);
    // The copy runs with black on white. The port's own colours are kept here and put back at the
    // end, or later shapes would lose theirs.
    const CP_RGB fore = port->fore, back = port->back;
    port->fore = {0, 0, 0};
    port->back = {65535, 65535, 65535};
    if (!blend) {
        // The target port is current only for the copy; the caller's current port comes back
        // straight after.
        RAS_PORT *prev = RAS_GET_PORT();
        RAS_SET_PORT(port);
        RAS_COPY_BITS(&src, port, &src.bounds, &r, RAS_SRC_COPY, nullptr, nullptr);
        RAS_SET_PORT(prev);
    } else {
        // The icon's alpha as a grey mask: 255 (opaque) is black, which
        // takes the source.
        std::vector<uint8_t> mask(size_t(img->width) * img->height * 4);
        for (size_t i = 0, n = size_t(img->width) * img->height; i < n; i++) {
            // Alpha is the first of each pixel's four bytes. Alpha 255 gives grey 0, alpha 64
            // gives 191, and alpha 0 gives 255, which leaves the background.
            const uint8_t g = uint8_t(255 - img->pixels[4 * i]);
            mask[4 * i] = 0xFF;
            mask[4 * i + 1] = mask[4 * i + 2] = mask[4 * i + 3] = g;
        }
        // m points into the mask vector, which therefore has to outlive the copy below.
        RAS_PORT m;
        RAS_WRAP(mask.data(), img->width, img->height, int32_t(img->width) * 4, 32, &m);
        RAS_PORT *prev = RAS_GET_PORT();
        RAS_SET_PORT(port);
        RAS_COPY_BITS(&src, port, &src.bounds, &r, RAS_SRC_COPY, &m, &m.bounds);
        RAS_SET_PORT(prev);
    }
    port->fore = fore;
    port->back = back;
}

int32_t DRW_DRAW_CICON(CPGDI *gdi, CP_RECT r, const CP_CICON *icon)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // A missing icon or one without pixels draws nothing and still returns 0.
    if (icon && icon->pixels) drawImage(gdi->port, r, icon, true);
    return 0;
}

int32_t DRW_DRAW_PICTURE(CPGDI *gdi, CP_RECT r, const CP_PICTURE *pic)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (pic && pic->pixels) drawImage(gdi->port, r, pic, false);
    return 0;
}

int32_t DRW_PAINT_POLYPOINT(CPGDI *gdi, const CP_POINT *pts, int32_t count)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // A null list or a count outside 1 to 30 draws nothing and returns 0.
    if (!pts || count <= 0 || count > 30) return 0;
    // The outline is drawn as well as the interior. DRW_DRAWARROW relies on this pair, as it
    // places its vertices on the last pixels to be covered.
    RAS_FRAME_POLY(gdi->port, pts, count);
    RAS_PAINT_POLY(gdi->port, pts, count);
    return 0;
}

/* ---------------------------------------------------------------- strings */

uint8_t gSTRCAPSTATE;
STR255 gSTRCAP;

// The string capture takes the next string drawn, before the draw lock counts.
static void capture(const uint8_t *s)
{
    // A null string leaves the flag set, so the capture waits for the next real one. An empty
    // string does count and clears it.
    if (!gSTRCAPSTATE || !s) return;
    STR_COPY(gSTRCAP, s);
    gSTRCAPSTATE = 0;
}

int32_t DRW_STRING(CPGDI *gdi, const uint8_t *s)
{
    // Must come before the early returns, so that an empty string or a refused context still feeds
    // the capture.
    capture(s);
    if (!s || !s[0]) return 0;
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    const uint8_t *chars = s + 1;
    const uint8_t len = s[0];
    if (ap.appHook) {
        // Display translation: the hook may point us at other characters.
        const uint8_t *p = chars;
        // The hook is given the original length and can only change the pointer, so replacement
        // text must supply len characters. If it sets the pointer to null, the original text is
        // drawn.
        ap.appHook(CP_APP_HOOK_TEXT_TO_OS, 0, 0, 0, len, &p);
        if (p) chars = p;
    }
    if (!gdi->port) return 0;
    CP_FONTS_DRAW_TEXT(gdi->port, chars, len);
    // Drawing text advances the port's pen; copying it back lets the next string or line continue
    // from where this one ended.
    gdi->penPos = gdi->port->penLoc;
    return 0;
}

int32_t DRW_STRING_FIT(CPGDI *gdi, const uint8_t *s, int16_t right)
{
    // When nothing can be measured, DRW_STRING still runs, so the capture is served and the
    // check's answer is returned. The port is tested last because gdi is only usable once the
    // check has passed.
    if (!s || !s[0] || _GDI_CHECKGDI(&gdi) || !gdi->port) return DRW_STRING(gdi, s);
    // The space runs from the pen, not from a cell's left edge, so the caller must move the pen
    // first. With the pen at 150 and right at 200, room is 50.
    const int32_t room = right - gdi->port->penLoc.h;
    if (GDI_GET_TEXT_WIDTH(gdi, s) <= room) return DRW_STRING(gdi, s);
    static const uint8_t kEllipsis[] = {1, 0x85};   // Windows Latin 1
    const int32_t dots = GDI_GET_TEXT_WIDTH(gdi, kEllipsis);
    STR255 cut;
    uint8_t n = s[0];
    // The whole string is known to be too wide, so at least one character goes before the first
    // test. With room 50 and dots 8, characters are dropped until the rest measures 42 or less. At
    // n = 0 the ellipsis is drawn alone, even if it is wider than the room. Having dropped one,
    // cut holds at most 254 characters, which leaves space for the ellipsis.
    do {
        cut[0] = --n;
        std::memcpy(cut + 1, s + 1, n);
    } while (n > 0 && GDI_GET_TEXT_WIDTH(gdi, cut) + dots > room);
    while (cut[0] > 0 && cut[cut[0]] == ' ') cut[0]--;   // no space before the dots
    STR_ADD(cut, kEllipsis);
    // If the capture is set, it takes this shortened text, not the caller's string.
    return DRW_STRING(gdi, cut);
}

int32_t DRW_NUM(CPGDI *gdi, int32_t n)
{
    STR255 s;
    NUM_TO_STRING(n, s);
    return DRW_STRING(gdi, s);
}

// The height of the context's font at its size.
static int16_t fontHeight(CPGDI *gdi)
{
    return CP_FONTS_GET_HEIGHT(CP_FONTS_FIND_BY_NAME(gdi->fontName), gdi->textSize);
}

int32_t DRW_STRING_BOX(CPGDI *gdi, const uint8_t *s, CP_RECT r, int32_t centred)
{
    capture(s);   // whole: the box's own lines are not taken again
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (!s) return 0;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // A carriage return (13) forces the line-by-line path below, however short the text is.
    const bool multi = std::memchr(s + 1, 13, s[0]) != nullptr;
    // The margins are 3 pixels a side when centred and 5 a side when not.
    const int32_t avail = w - (centred ? 6 : 10);
    const int32_t tw = multi ? 0 : GDI_GET_TEXT_WIDTH(gdi, s);
    if (!multi && tw <= avail) {
        // A string 40 wide in a box from 10 to 110 starts at 10 + 50 - 20 = 40. The baseline sits
        // 4 below the middle: 14 in a box from 0 to 20.
        if (centred) DRW_MOVETO(gdi, int16_t(r.left + w / 2 - tw / 2), int16_t(r.top + h / 2 + 4));
        else DRW_MOVETO(gdi, int16_t(r.left + 5), int16_t(r.top + fontHeight(gdi)));
        return DRW_STRING(gdi, s);
    }
    const int32_t lh = fontHeight(gdi);
    if (lh <= 0) return 0;   // no font height: no lines
    // Only whole lines are counted: a centred box 46 high with a line height of 12 has (46 - 6) /
    // 12 = 3. Text beyond them is not drawn.
    const int32_t lines = (h - (centred ? 6 : 10)) / lh;
    if (lines <= 0) return 0;
    // From here on there must be no return before GDI_RESTORE_CLIP, or the box's clip would stay
    // in the context.
    GDI_SET_CLIP_RECT(gdi, &r);
    // Positions are 1-based because byte 0 is the length. They are 32-bit so that end can reach
    // 256 for a full string without wrapping.
    uint32_t at = 1;
    const uint32_t end = 1u + s[0];
    for (int32_t i = 0; i < lines && at < end; i++) {
        STR255 line;
        line[0] = 0;
        while (at < end) {
            const uint8_t c = s[at];
            if (c == 13) { at++; break; }
            // Line feeds are dropped anywhere, spaces only at the start of a line. Breaks fall at
            // the character that reaches the width, so a word can be split; DRW_TEXTBOX is the one
            // that wraps words.
            if (c == 10 || (c == ' ' && line[0] == 0)) { at++; continue; }
            line[++line[0]] = c;
            if (GDI_GET_TEXT_WIDTH(gdi, line) >= avail) {   // taken back: it begins the next line
                line[0]--;
                break;
            }
            at++;
        }
        if (line[0] == 0 && at < end && s[at] != 13 && s[at] != 10 && s[at] != ' ') at++;   // one character too wide
        if (line[0]) {
            const int32_t lw = GDI_GET_TEXT_WIDTH(gdi, line);
            const int32_t x = centred ? r.left + w / 2 - lw / 2 : r.left + 5;
            // Line i has its baseline i + 1 line heights below the top: with top 20 and height 12,
            // at 32, 44 and 56.
            DRW_MOVETO(gdi, int16_t(x), int16_t(r.top + lh * (i + 1)));
            DRW_STRING(gdi, line);
        }
    }
    GDI_RESTORE_CLIP(gdi);
    return 0;
}

int32_t DRW_TEXTBOX(CPGDI *gdi, const uint8_t *text, int32_t len, const CP_RECT *r, int16_t just)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (!text || len <= 0 || !r || !gdi->port) return 0;
    int16_t ascent, descent, widMax, leading;
    CP_FONTS_INFO(gdi->port, &ascent, &descent, &widMax, &leading);
    const int32_t lh = ascent + descent + leading;
    // Without a positive line height the baseline would never move down the box.
    if (lh <= 0) return 0;
    const CP_RECT saved = gdi->port->clip;
    CP_RECT clip;
    // The new clip is the overlap of the box and the current clip, so text never shows outside
    // what the caller allowed. With no overlap this returns before the port's clip has been
    // touched.
    if (!DRW_SECTRECT(r, &saved, &clip)) return 0;
    gdi->port->clip = clip;
    const int16_t width = int16_t(r->right - r->left);
    int32_t pos = 0, base = r->top + ascent;
    STR255 line;
    // The test is on the line's top edge, so a last line that fits only in part is still drawn and
    // the clip cuts it. With top 0, bottom 30, ascent 10 and line height 14, lines start at 0, 14
    // and 28, and the third shows two rows.
    while (pos < len && base - ascent < r->bottom) {
        // Takes pos by address and moves it past the text used; the loop depends on that to reach
        // len.
        _GDI_NEXT_LINE(gdi, text, len, &pos, width, line);
        while (line[0] && line[line[0]] == ' ') line[0]--;   // the break's space
        const int32_t lw = GDI_GET_TEXT_WIDTH(gdi, line);
        // Measured after the trailing spaces are gone, so they don't shift centred or
        // right-aligned text. Values other than 1 and -1 fall to the left edge.
        const int32_t x = just == 1 ? r->left + (width - lw) / 2 : just == -1 ? r->right - lw : r->left;
        DRW_MOVETO(gdi, int16_t(x), int16_t(base));
        DRW_STRING(gdi, line);
        base += lh;
    }
    gdi->port->clip = saved;
    return 0;
}

/* ---------------------------------------------------------------- composed figures */

int32_t DRW_COLORBAR(CPGDI *gdi, CP_RECT r, int32_t strip, int32_t full)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    // Full intensity needs full set and strip clear; otherwise the coloured bars are at 75%. The
    // white bar stays at 65535 either way.
    const uint16_t L = (!strip && full) ? 65535 : 49151;
    const CP_RGB bars[8] = {{65535, 65535, 65535}, {L, L, 0}, {0, L, L}, {0, L, 0},
                            {L, 0, L},             {L, 0, 0}, {0, 0, L}, {0, 0, 0}};
    const int32_t bw = (r.right - r.left) / 8;
    for (int32_t i = 0; i < 8; i++) {
        // The last bar runs to the right edge to take up the division's remainder: a width of 100
        // gives seven bars of 12 and a last one of 16.
        const CP_RECT b{r.top, int16_t(r.left + bw * i), r.bottom, i == 7 ? r.right : int16_t(r.left + bw * (i + 1))};
        GDI_SET_FORE_RGB(gdi, bars[i].red, bars[i].green, bars[i].blue);
        DRW_PAINT_RECT(gdi, &b);
    }
    if (strip) {
        // Painted after the bars, over their lower part. At a height of 100 the red strip starts
        // 67 rows down. The foreground colour is not restored afterwards, here or in the figures
        // below that set it.
        const CP_RECT s{int16_t(r.top + int32_t(float(r.bottom - r.top) * 0.6788f)), r.left, r.bottom, r.right};
        GDI_SET_FORE_RGB(gdi, L, 0, 0);
        DRW_PAINT_RECT(gdi, &s);
    }
    return 0;
}

int32_t DRW_CHESS_RECT(CPGDI *gdi, const CP_RECT *r, int16_t cellSize, int16_t cellCount)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (!r) return 0;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    // A positive cellSize wins, then the width divided by cellCount, then 24. Width 200 with a
    // count of 8 gives 25.
    int32_t cell = cellSize > 0 ? cellSize : 24;
    if (cellSize <= 0 && cellCount > 0) cell = w / cellCount;
    // More cells than pixels makes cell 0; leaving here also prevents a division by zero below.
    if (cell <= 0 || w <= 0 || h <= 0) return 0;
    const int32_t cols = w / cell, rows = h / cell;
    // One pass per grey, so the colour is set twice, not once per cell. Pass 0 paints the cells
    // whose column and row add up to an even number.
    for (int32_t pass = 0; pass < 2; pass++) {
        if (pass == 0) GDI_SET_FORE_RGB(gdi, 32768, 32768, 32768);
        else GDI_SET_FORE_RGB(gdi, 49152, 49152, 49152);
        // Runs one past the whole cells to cover a partial one at the edge: width 100 with cell 24
        // has a fifth column, 96 to 100. When the division is exact, the test on t and l below
        // skips it.
        for (int32_t c = 0; c <= cols; c++)
            for (int32_t rw = 0; rw <= rows; rw++) {
                if ((c + rw) % 2 != pass) continue;
                const int32_t t = r->top + rw * cell, l = r->left + c * cell;
                if (t >= r->bottom || l >= r->right) continue;
                // Far edges are held to 32767 because a coordinate has 16 bits.
                CP_RECT b{int16_t(t), int16_t(l), int16_t(std::min<int32_t>(t + cell, 32767)),
                          int16_t(std::min<int32_t>(l + cell, 32767))};
                DRW_CLIP_RECT_TO_RECT(&b, r);
                DRW_PAINT_RECT(gdi, &b);
            }
    }
    return 0;
}

int32_t DRW_GRADIENT_RECT(CPGDI *gdi, const CP_RECT *r, const CP_RGB *colour, int16_t from, int16_t to,
                          int16_t direction)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (!r || !colour || (direction != 4 && direction != 5)) return 0;
    const int32_t n = direction == 4 ? r->right - r->left : r->bottom - r->top;
    if (n <= 0) return 0;
    const float step = float(std::abs(int32_t(to) - int32_t(from))) / float(n);
    for (int32_t i = 0; i < n; i++) {
        // Runs from the first percentage towards the second and stops one step short: 0 to 100
        // over 50 lines goes up by 2 and ends at 98.
        const int32_t pct = int32_t(from > to ? float(from) - step * float(i) : float(from) + step * float(i));
        CP_RGB c;
        GDI_FADE_RGB(colour, &c, pct);
        GDI_SET_FORE_RGB(gdi, c.red, c.green, c.blue);
        if (direction == 4) {
            DRW_MOVETO(gdi, int16_t(r->left + i), r->top);
            DRW_LINETO(gdi, int16_t(r->left + i), int16_t(r->bottom - 1));
        } else {
            DRW_MOVETO(gdi, r->left, int16_t(r->top + i));
            DRW_LINETO(gdi, int16_t(r->right - 1), int16_t(r->top + i));
        }
    }
    return 0;
}

int32_t DRW_DRAW_LED(CPGDI *gdi, const CP_RGB *colour, const CP_RECT *r, int32_t lit)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (!colour || !r) return 0;
    // Percentages of the colour, from the rim inwards, so the middle is brightest in both states.
    static const int16_t kLit[5] = {40, 70, 80, 90, 100}, kDark[5] = {10, 20, 30, 40, 50};
    CP_RECT ring = *r;
    for (int32_t i = 0; i < 5; i++) {
        CP_RGB c;
        GDI_FADE_RGB(colour, &c, lit ? kLit[i] : kDark[i]);
        GDI_SET_FORE_RGB(gdi, c.red, c.green, c.blue);
        DRW_FRAME_OVAL(gdi, &ring);
        // Once a small LED has no room left, DRW_INSETRECT turns ring into zeros and it stays so;
        // all five rings need at least 9 pixels each way.
        DRW_INSETRECT(&ring, 1, 1);
    }
    return 0;
}

int32_t DRW_DRAWARROW(CPGDI *gdi, CP_RECT r, int16_t direction)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    DRW_INSETRECT(&r, 1, 1);
    if (DRW_EMPTYRECT(&r)) return 0;
    // Vertices are pixel centres: the last row and column are bottom - 1
    // and right - 1.
    const int16_t t = r.top, l = r.left, b = int16_t(r.bottom - 1), rt = int16_t(r.right - 1);
    const bool vertical = direction == 0 || direction == 1;
    const int32_t base = vertical ? r.right - r.left : r.bottom - r.top;
    // Columns 10 to 17 make a base of 8, so mid is 13 and the tip covers 13 and 14. With a base of
    // 7, 10 to 16, the tip is 13 alone.
    const int32_t mid = vertical ? l + (base - 1) / 2 : t + (base - 1) / 2;   // first apex pixel
    const bool two = (base % 2) == 0;
    CP_POINT p[4];
    int32_t n = 0;
    auto pt = [&](int32_t h, int32_t v) { p[n++] = CP_POINT{int16_t(v), int16_t(h)}; };
    switch (direction) {
    case 0:   // down: base along the top
        pt(l, t); pt(rt, t);
        // The tip pixel nearer the previous corner comes first, so the outline doesn't cross
        // itself. The other directions keep the same order.
        if (two) { pt(mid + 1, b); pt(mid, b); } else pt(mid, b);
        break;
    case 1:   // up: base along the bottom
        pt(l, b); pt(rt, b);
        if (two) { pt(mid + 1, t); pt(mid, t); } else pt(mid, t);
        break;
    case 2:   // left: base along the right
        pt(rt, t); pt(rt, b);
        if (two) { pt(l, mid + 1); pt(l, mid); } else pt(l, mid);
        break;
    case 3:   // right: base along the left
        pt(l, t); pt(l, b);
        if (two) { pt(rt, mid + 1); pt(rt, mid); } else pt(rt, mid);
        break;
    default: return 0;
    }
    return DRW_PAINT_POLYPOINT(gdi, p, n);
}

void _DRW_STD_ICON_POS_RECT(CP_RECT r, int16_t quarters, int16_t cells, int16_t first, int16_t last, CP_RECT *out)
{
    if (!out) return;
    // The width follows from the height, not from r's width, and is centred in r. For r 100 wide
    // and 40 high, with 3 quarters and 3 cells, the group is 30 wide from 35 and each cell is 10.
    // Cells 2 to 3 then span 55 to 65, as last is exclusive.
    const int32_t bw = (r.bottom - r.top) * quarters / 4;
    const int32_t bl = (r.left + r.right - bw) / 2;
    const int32_t cell = cells > 0 ? bw / cells : 0;
    *out = {r.top, int16_t(bl + cell * first), r.bottom, int16_t(bl + cell * last)};
}

int32_t DRW_STD_ICON(CPGDI *gdi, CP_RECT r, const uint8_t *name)
{
    if (const int32_t rc = _GDI_CHECKGDI(&gdi)) return rc;
    if (!name) return 0;
    // Differing parity means an odd height; dropping a row makes it even.
    if ((r.top & 1) != (r.bottom & 1)) r.bottom--;
    // An eighth is kept free above and below: a height of 40 leaves 30 for the figure.
    const int16_t inset = int16_t((r.bottom - r.top) / 8);
    r.top = int16_t(r.top + inset);
    r.bottom = int16_t(r.bottom - inset);
    const int32_t h = r.bottom - r.top;
    auto is = [name](const char *n) {
        STR255 s;
        STR_C2P(n, s);
        return STR_COMPARE(name, s) == 0;
    };
    CP_RECT a;
    if (is(">")) {
        _DRW_STD_ICON_POS_RECT(r, 2, 1, 0, 1, &a);
        DRW_DRAWARROW(gdi, a, 3);
    } else if (is("||")) {
        // Bars fill cells 0 and 2 of three, with cell 1 as the gap.
        for (int16_t c : {0, 2}) {
            _DRW_STD_ICON_POS_RECT(r, 3, 3, c, int16_t(c + 1), &a);
            // Matches the one-pixel margin that DRW_DRAWARROW takes off its own rectangle.
            DRW_INSETRECT(&a, 0, 1);
            DRW_PAINT_RECT(gdi, &a);
        }
    } else if (is(">>") || is("<<")) {
        const int16_t dir = is(">>") ? 3 : 2;
        // Two arrows of two cells each, 0 to 2 and 3 to 5, leaving cell 2 empty between them.
        for (int16_t c : {0, 3}) {
            _DRW_STD_ICON_POS_RECT(r, 5, 5, c, int16_t(c + 2), &a);
            DRW_DRAWARROW(gdi, a, dir);
        }
    } else if (is("<||")) {
        _DRW_STD_ICON_POS_RECT(r, 6, 6, 0, 2, &a);
        DRW_DRAWARROW(gdi, a, 2);
        for (int16_t c : {3, 5}) {
            _DRW_STD_ICON_POS_RECT(r, 6, 6, c, int16_t(c + 1), &a);
            DRW_PAINT_RECT(gdi, &a);
        }
    } else if (is("^")) {
        // For h = 40 the arrow is 20 high and 40 wide, starting 5 below the top.
        const int32_t hh = h / 2, cx = (r.left + r.right) / 2, top = r.top + hh / 4;
        a = {int16_t(top), int16_t(cx - hh), int16_t(top + hh), int16_t(cx + hh)};
        DRW_DRAWARROW(gdi, a, 1);
    } else if (is("->")) {
        _DRW_STD_ICON_POS_RECT(r, 6, 6, 0, 2, &a);
        // a spans the stem's two cells and the head starts at its right edge. With h = 40 the stem
        // is 20 long and 10 thick, and the head's rectangle is 38 wide.
        const int32_t cell = (a.right - a.left) / 2;
        const int32_t arrowLeft = a.right;
        CP_RECT arrow{r.top, int16_t(arrowLeft), r.bottom, int16_t(arrowLeft + h - 2)};
        DRW_DRAWARROW(gdi, arrow, 3);
        const int32_t thick = h / 4, cy = (r.top + r.bottom) / 2;
        CP_RECT stem{int16_t(cy - thick / 2), int16_t(a.left), int16_t(cy - thick / 2 + thick), int16_t(a.left + 2 * cell)};
        DRW_PAINT_RECT(gdi, &stem);
    } else {
        // A name that matches no figure is written as centred text, sized from the height: 40
        // gives 33. The context keeps these text settings afterwards.
        GDI_SET_TEXT_SPECS(gdi, ap.fontName[1], 1, uint16_t(double(h) / 1.2));
        DRW_STRING_BOX(gdi, name, r, 1);
    }
    return 0;
}

/* ---------------------------------------------------------------- rectangle arithmetic */

void DRW_SETRECT(CP_RECT *r, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    if (r) *r = {top, left, bottom, right};
}

void DRW_OFFSETRECT(CP_RECT *r, int16_t dh, int16_t dv)
{
    if (!r) return;
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right + dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom + dv);
}

void DRW_INSETRECT(CP_RECT *r, int16_t dh, int16_t dv)
{
    if (!r) return;
    r->left = int16_t(r->left + dh);
    r->right = int16_t(r->right - dh);
    r->top = int16_t(r->top + dv);
    r->bottom = int16_t(r->bottom - dv);
    // A rectangle inset to nothing loses its position as well as its size. Negative amounts
    // enlarge it.
    if (DRW_EMPTYRECT(r)) *r = {0, 0, 0, 0};
}

int32_t DRW_SECTRECT(const CP_RECT *a, const CP_RECT *b, CP_RECT *out)
{
    if (!a || !b || !out) return 0;
    const CP_RECT s{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
                    std::min(a->right, b->right)};
    // Rectangles that only share an edge, such as 0 to 10 and 10 to 20, do not intersect. s is
    // complete before out is written, so out may be a or b.
    if (DRW_EMPTYRECT(&s)) {
        *out = {0, 0, 0, 0};
        return 0;
    }
    *out = s;
    return 1;
}

void DRW_UNIONRECT(const CP_RECT *a, const CP_RECT *b, CP_RECT *out)
{
    // Empty inputs are not left out: the zeros from a failed DRW_SECTRECT would stretch the union
    // to the origin.
    if (!a || !b || !out) return;
    *out = {std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
            std::max(a->right, b->right)};
}

int32_t DRW_EMPTYRECT(const CP_RECT *r)
{
    return !r || r->bottom <= r->top || r->right <= r->left ? 1 : 0;
}

bool DRW_POINT_IN_RECT(const CP_RECT &r, CP_POINT p)
{
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

int32_t DRW_PTINRECT(uint32_t pt, const CP_RECT *r)
{
    // 0x000A0014 unpacks to v 10, h 20. The 16-bit casts keep negative coordinates negative.
    return r && DRW_POINT_IN_RECT(*r, CP_POINT{int16_t(pt >> 16), int16_t(pt & 0xFFFF)}) ? 1 : 0;
}

void DRW_CLIP_RECT_TO_RECT(CP_RECT *a, const CP_RECT *b)
{
    // Unlike DRW_SECTRECT, this doesn't reset a rectangle with no overlap; its edges may end up
    // crossed, which DRW_EMPTYRECT reports as empty.
    if (!a || !b) return;
    a->right = std::min(a->right, b->right);
    a->left = std::max(a->left, b->left);
    a->top = std::max(a->top, b->top);
    a->bottom = std::min(a->bottom, b->bottom);
}

void DRW_FIT_RECT(CP_RECT *a, CP_RECT *b, int32_t mode)
{
    if (!a || !b) return;
    // A non-zero mode cuts b down to a; zero grows a until it encloses b. The other rectangle is
    // left as it was.
    if (mode) {
        b->left = std::max(b->left, a->left);
        b->top = std::max(b->top, a->top);
        b->right = std::min(b->right, a->right);
        b->bottom = std::min(b->bottom, a->bottom);
    } else {
        a->left = std::min(a->left, b->left);
        a->top = std::min(a->top, b->top);
        a->right = std::max(a->right, b->right);
        a->bottom = std::max(a->bottom, b->bottom);
    }
}

void DRW_CENTRE_RECT(CP_RECT outer, CP_RECT *r)
{
    if (!r) return;
    // The size is kept even if r is larger than outer; the offset is then negative and r sticks
    // out on both sides.
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    const int32_t top = outer.top + ((outer.bottom - outer.top) - h) / 2;
    const int32_t left = outer.left + ((outer.right - outer.left) - w) / 2;
    *r = {int16_t(top), int16_t(left), int16_t(top + h), int16_t(left + w)};
}

// A source without width or height gives an empty rectangle at the
// area's centre.
void DRW_LETTERBOX_RECT(const CP_RECT *source, const CP_RECT *area, CP_RECT *out)
{
    if (!source || !area || !out) return;
    const int32_t w0 = source->right - source->left, h0 = source->bottom - source->top;
    const int32_t aw = area->right - area->left, ah = area->bottom - area->top;
    int32_t w = 0, h = 0;
    if (w0 > 0 && h0 > 0) {
        // Fits the width first, then falls back to the height. A 1920 by 1080 source in a 400 by
        // 200 area gives h = 225, too tall, so it becomes 355 by 200. The 64-bit product prevents
        // overflow.
        h = int32_t(int64_t(h0) * aw / w0);
        if (h > ah) {
            w = int32_t(int64_t(ah) * w0 / h0);
            h = ah;
        } else {
            w = aw;
        }
    }
    CP_RECT r{0, 0, int16_t(h), int16_t(w)};
    DRW_CENTRE_RECT(*area, &r);
    *out = r;
}

// Zero counts give cell 0 and an empty rectangle at the top-left.
void DRW_INDEX_RECT(CP_RECT r, CP_RECT *out, int16_t columns, int16_t rows, int16_t column, int16_t row)
{
    if (!out) return;
    // Division remainders stay unused at the right and bottom: 100 wide in 3 columns gives 33
    // each, and column 2 spans 66 to 99. The indices are not range-checked.
    const int32_t cw = columns > 0 ? (r.right - r.left) / columns : 0;
    const int32_t ch = rows > 0 ? (r.bottom - r.top) / rows : 0;
    const int32_t top = r.top + row * ch, left = r.left + column * cw;
    *out = {int16_t(top), int16_t(left), int16_t(top + ch), int16_t(left + cw)};
}

void DRW_INDEX_RECT_P(uint32_t pt, CP_RECT r, CP_RECT *out, int16_t columns, int16_t rows, int16_t *column,
                      int16_t *row)
{
    const int16_t v = int16_t(pt >> 16), h = int16_t(pt & 0xFFFF);
    const int32_t cw = columns > 0 ? (r.right - r.left) / columns : 0;
    const int32_t ch = rows > 0 ? (r.bottom - r.top) / rows : 0;
    // Points outside r, or in the remainder strip, go to the nearest cell: at h = 99 in that same
    // grid, 99 / 33 = 3 is held to 2. A positive cw implies at least one column, so the clamp's
    // bounds stay in order.
    const int32_t c = cw > 0 ? std::clamp<int32_t>((h - r.left) / cw, 0, columns - 1) : 0;
    const int32_t w = ch > 0 ? std::clamp<int32_t>((v - r.top) / ch, 0, rows - 1) : 0;
    if (column) *column = int16_t(c);
    if (row) *row = int16_t(w);
    // out is filled only when both index pointers are given.
    if (out && column && row) DRW_INDEX_RECT(r, out, columns, rows, int16_t(c), int16_t(w));
}
