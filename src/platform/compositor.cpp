/*
 * compositor.cpp -- surfaces in one z-ordered list and the composed desktop.
 *
 * The list is a std::vector of surface pointers, front first (invariant 3
 * of the header); the dirty area is one rectangle, the union of every
 * change since the last compose.
 */
#include "platform/compositor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/display.h"

// Keeps window-like surfaces with their own pixel buffers and paints them, back to front, into one
// desktop buffer. Calls that change what is seen add the affected global rectangle to sDirty;
// PLAT_COMP_COMPOSE takes that area, repaints background, surfaces and outline inside it, and
// leaves it empty. A surface's buffer covers its structure, the content plus the frame around it,
// so geometry and buffer must change together, which rebuffer and its callers see to. Pixels drawn
// through PLAT_COMP_PIXELS reach the desktop only after PLAT_COMP_INVAL or another change marks
// them dirty.
struct PLAT_SURFACE {
    void *refCon = nullptr;
    uint32_t style = 0;
    // In global coordinates, as is the structure derived from it; top and left may be negative.
    PLAT_RECT content{};
    // Thickness of the frame on each side, never negative. All zero on a new surface, whose
    // structure then equals its content.
    int16_t frameL = 0, frameT = 0, frameR = 0, frameB = 0;
    uint8_t visible = 0, hilited = 0;
    float alpha = 1.0f;
    std::vector<uint8_t> pixels;   // structure, 4 bytes a pixel
};

namespace {
std::vector<PLAT_SURFACE *> sList;   // front first
PLAT_RECT sDesktop{};
std::vector<uint8_t> sDesk;          // desktop buffer
uint32_t sBackground = 0xFF5A6E82u;
// In global coordinates; empty means there is nothing to compose.
PLAT_RECT sDirty{};
PLAT_RECT sOutline{};                // a drag's outline; empty: none
bool sUnseen = false;                // nobody looks: nothing is shown

// Rectangles are half-open: bottom and right lie just outside, so equal edges already mean empty.
bool isEmpty(const PLAT_RECT &r) { return r.bottom <= r.top || r.right <= r.left; }

PLAT_RECT sect(const PLAT_RECT &a, const PLAT_RECT &b)
{
    PLAT_RECT r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                std::min(a.right, b.right)};
    // Rectangles that do not meet give inverted edges here; they are turned into the one zero
    // rectangle.
    if (isEmpty(r)) r = {0, 0, 0, 0};
    return r;
}

void dirty(const PLAT_RECT &r)
{
    if (isEmpty(r)) return;
    // An empty area has to be replaced, not joined, or its zero corner would stretch the union to
    // the origin.
    if (isEmpty(sDirty)) {
        sDirty = r;
        return;
    }
    // Two far corners dirty everything between them: {0, 0, 10, 10} with {90, 90, 100, 100}
    // becomes {0, 0, 100, 100}.
    sDirty.top = std::min(sDirty.top, r.top);
    sDirty.left = std::min(sDirty.left, r.left);
    sDirty.bottom = std::max(sDirty.bottom, r.bottom);
    sDirty.right = std::max(sDirty.right, r.right);
}

// With content top 100 and a top frame of 20 the structure starts at 80; bottom and right grow
// outward in the same way.
PLAT_RECT structureOf(const PLAT_SURFACE *s)
{
    return {int16_t(s->content.top - s->frameT), int16_t(s->content.left - s->frameL),
            int16_t(s->content.bottom + s->frameB), int16_t(s->content.right + s->frameR)};
}

// Computed in 32 bits, since a span from -30000 to 30000 does not fit in 16.
int32_t widthOf(const PLAT_RECT &r) { return std::max(0, int32_t(r.right) - r.left); }
int32_t heightOf(const PLAT_RECT &r) { return std::max(0, int32_t(r.bottom) - r.top); }

// Geometry changes call this before and after: first for the place being uncovered, then for the
// new one.
void dirtyIfShown(const PLAT_SURFACE *s)
{
    if (s->visible) dirty(structureOf(s));
}

// A new buffer for a new structure rectangle, keeping the pixels that
// stay at the same structure-local place.
bool rebuffer(PLAT_SURFACE *s, const PLAT_RECT &oldStruct, const PLAT_RECT &newStruct)
{
    // Leaves the surface's rectangles to the caller, which must set them to match the new buffer.
    // On failure the old pixels are untouched.
    const int32_t ow = widthOf(oldStruct), oh = heightOf(oldStruct);
    const int32_t nw = widthOf(newStruct), nh = heightOf(newStruct);
    std::vector<uint8_t> next;
    try {
        next.assign(size_t(nw) * size_t(nh) * 4, 0xFF);   // white until drawn
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Going from 100 x 50 to 80 x 60 keeps the first 80 pixels of the 50 old rows; the 10 new rows
    // stay white. Rows are copied singly because the two buffers differ in row length.
    const int32_t cw = std::min(ow, nw), ch = std::min(oh, nh);
    for (int32_t y = 0; y < ch && !s->pixels.empty(); y++)
        memcpy(&next[size_t(y) * nw * 4], &s->pixels[size_t(y) * ow * 4], size_t(cw) * 4);
    s->pixels.swap(next);
    return true;
}

bool inRect(const PLAT_RECT &r, int16_t v, int16_t h) { return v >= r.top && v < r.bottom && h >= r.left && h < r.right; }

}  // namespace

int32_t PLAT_COMP_SET_DESKTOP(PLAT_RECT bounds)
{
    if (isEmpty(bounds)) bounds = {0, 0, 0, 0};
    std::vector<uint8_t> next;
    try {
        // Built before anything is changed, so without memory the old desktop stays in use and the
        // call returns 0.
        next.assign(size_t(widthOf(bounds)) * size_t(heightOf(bounds)) * 4, 0);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    sDesk.swap(next);
    sDesktop = bounds;
    // Replaces the old dirty area, since the new buffer is blank and has to be composed in full.
    sDirty = bounds;
    return 1;
}

PLAT_RECT PLAT_COMP_GET_DESKTOP(void) { return sDesktop; }

void PLAT_COMP_SET_BACKGROUND(uint32_t argb)
{
    sBackground = argb;
    dirty(sDesktop);
}

// The new surface goes to the front but is invisible, so nothing is marked dirty until it is
// shown. An inverted rectangle is collapsed to an empty one.
PLAT_SURFACE *PLAT_COMP_NEW(PLAT_RECT content, uint32_t style)
{
    if (content.bottom < content.top) content.bottom = content.top;
    if (content.right < content.left) content.right = content.left;
    PLAT_SURFACE *s = new (std::nothrow) PLAT_SURFACE;
    if (!s) return nullptr;
    s->content = content;
    s->style = style;
    if (!rebuffer(s, {0, 0, 0, 0}, content)) {
        delete s;
        return nullptr;
    }
    try {
        sList.insert(sList.begin(), s);
    } catch (const std::bad_alloc &) {
        delete s;
        return nullptr;
    }
    return s;
}

void PLAT_COMP_DISPOSE(PLAT_SURFACE **ps)
{
    if (!ps || !*ps) return;
    PLAT_SURFACE *s = *ps;
    // Must come before the delete, because the area to repaint is worked out from the surface
    // itself.
    dirtyIfShown(s);
    sList.erase(std::remove(sList.begin(), sList.end(), s), sList.end());
    delete s;
    *ps = nullptr;
}

// Deletes the surfaces too, so pointers callers still hold are no longer valid. The background
// colour and the unseen state are kept.
void PLAT_COMP_RESET(void)
{
    for (PLAT_SURFACE *s : sList) delete s;
    sList.clear();
    sDesk.clear();
    sDesktop = sDirty = sOutline = {0, 0, 0, 0};
}

void PLAT_COMP_SET_REFCON(PLAT_SURFACE *s, void *refCon)
{
    if (s) s->refCon = refCon;
}
void *PLAT_COMP_GET_REFCON(const PLAT_SURFACE *s) { return s ? s->refCon : nullptr; }

// Marks nothing dirty: the style bits matter here for finding parts and the menu bar, not for
// composing.
void PLAT_COMP_SET_STYLE(PLAT_SURFACE *s, uint32_t style)
{
    if (s) s->style = style;
}
uint32_t PLAT_COMP_GET_STYLE(const PLAT_SURFACE *s) { return s ? s->style : 0; }

void PLAT_COMP_SET_FRAME(PLAT_SURFACE *s, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    if (!s || left < 0 || top < 0 || right < 0 || bottom < 0) return;
    // A stand-by record holding the new geometry and buffer; it never enters sList. If its buffer
    // cannot be made, the surface keeps its old frame and pixels.
    PLAT_SURFACE probe;
    probe.content = s->content;
    probe.frameL = left, probe.frameT = top, probe.frameR = right, probe.frameB = bottom;
    // The old pixels mean nothing in the new layout: start white.
    if (!rebuffer(&probe, {0, 0, 0, 0}, structureOf(&probe))) return;
    dirtyIfShown(s);
    s->frameL = left, s->frameT = top, s->frameR = right, s->frameB = bottom;
    s->pixels.swap(probe.pixels);
    dirtyIfShown(s);
}

void PLAT_COMP_GET_FRAME(const PLAT_SURFACE *s, int16_t *left, int16_t *top, int16_t *right, int16_t *bottom)
{
    if (!s) return;
    if (left) *left = s->frameL;
    if (top) *top = s->frameT;
    if (right) *right = s->frameR;
    if (bottom) *bottom = s->frameB;
}

PLAT_RECT PLAT_COMP_GET_CONTENT(const PLAT_SURFACE *s) { return s ? s->content : PLAT_RECT{}; }
PLAT_RECT PLAT_COMP_GET_STRUCTURE(const PLAT_SURFACE *s) { return s ? structureOf(s) : PLAT_RECT{}; }

void PLAT_COMP_MOVE(PLAT_SURFACE *s, int16_t h, int16_t v)
{
    // A move to the same place costs no repaint. Otherwise size and pixels stay as they are and
    // both the old and new places become dirty.
    if (!s || (s->content.left == h && s->content.top == v)) return;
    dirtyIfShown(s);
    const int16_t w = int16_t(s->content.right - s->content.left), ht = int16_t(s->content.bottom - s->content.top);
    s->content = {v, h, int16_t(v + ht), int16_t(h + w)};
    dirtyIfShown(s);
}

int32_t PLAT_COMP_SIZE(PLAT_SURFACE *s, int16_t width, int16_t height)
{
    if (!s || width < 0 || height < 0) return 0;
    const PLAT_RECT oldStruct = structureOf(s);
    PLAT_SURFACE probe;
    probe.content = s->content;
    probe.frameL = s->frameL, probe.frameT = s->frameT, probe.frameR = s->frameR, probe.frameB = s->frameB;
    probe.content.right = int16_t(s->content.left + width);
    probe.content.bottom = int16_t(s->content.top + height);
    // Comes before any other change, so a failure leaves the size as it was. The top left corner
    // stays fixed, which is what lets the old pixels keep their place.
    if (!rebuffer(s, oldStruct, structureOf(&probe))) return 0;
    dirtyIfShown(s);
    s->content = probe.content;
    dirtyIfShown(s);
    return 1;
}

void PLAT_COMP_SHOW(PLAT_SURFACE *s, int32_t show)
{
    // While unseen, a request to show is treated as one to hide, so no surface can become visible.
    if (sUnseen) show = 0;
    if (!s || s->visible == (show ? 1 : 0)) return;
    s->visible = show ? 1 : 0;
    // Needed in both directions: hiding uncovers what lies behind, showing covers it. dirtyIfShown
    // would miss the first case, as visible is already 0.
    dirty(structureOf(s));
}

int32_t PLAT_COMP_IS_VISIBLE(const PLAT_SURFACE *s) { return s && s->visible; }

// Turning this on hides the surfaces at once; turning it off does not bring them back, they must
// be shown again.
void PLAT_COMP_SET_UNSEEN(int32_t unseen)
{
    sUnseen = unseen != 0;
    if (sUnseen)
        for (PLAT_SURFACE *s : sList) PLAT_COMP_SHOW(s, 0);
}

int32_t PLAT_COMP_IS_UNSEEN(void) { return sUnseen ? 1 : 0; }

// Only records the state. A frame that looks different when hilited has to be redrawn and
// invalidated by the caller.
void PLAT_COMP_HILITE(PLAT_SURFACE *s, int32_t on)
{
    if (s) s->hilited = on ? 1 : 0;
}
int32_t PLAT_COMP_IS_HILITED(const PLAT_SURFACE *s) { return s && s->hilited; }

void PLAT_COMP_SET_ALPHA(PLAT_SURFACE *s, float alpha)
{
    if (!s) return;
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // Compared after clamping, so setting 1.5 on an opaque surface changes nothing and repaints
    // nothing.
    if (alpha == s->alpha) return;
    s->alpha = alpha;
    dirtyIfShown(s);
}
float PLAT_COMP_GET_ALPHA(const PLAT_SURFACE *s) { return s ? s->alpha : 0.0f; }

void PLAT_COMP_BRING_TO_FRONT(PLAT_SURFACE *s)
{
    auto it = std::find(sList.begin(), sList.end(), s);
    if (!s || it == sList.end() || it == sList.begin()) return;
    // Moves one surface and keeps the order of the others: bringing C forward turns A B C D into C
    // A B D.
    std::rotate(sList.begin(), it, it + 1);
    dirtyIfShown(s);
}

void PLAT_COMP_SEND_BEHIND(PLAT_SURFACE *s, PLAT_SURFACE *behind)
{
    if (!s || s == behind) return;
    auto it = std::find(sList.begin(), sList.end(), s);
    if (it == sList.end()) return;
    // Both surfaces are checked before the list is touched, so an unknown one leaves the order
    // unchanged.
    if (behind && std::find(sList.begin(), sList.end(), behind) == sList.end()) return;
    // Erasing shifts the positions, so behind is looked up again for the insert. Putting A behind
    // C turns A B C D into B C A D; a null behind means the very back.
    sList.erase(it);
    if (!behind)
        sList.push_back(s);
    else
        sList.insert(std::find(sList.begin(), sList.end(), behind) + 1, s);
    dirtyIfShown(s);
}

PLAT_SURFACE *PLAT_COMP_FRONT(void) { return sList.empty() ? nullptr : sList.front(); }

// Walks from PLAT_COMP_FRONT toward the back, hidden surfaces included; null at the end or for a
// surface not in the list.
PLAT_SURFACE *PLAT_COMP_NEXT(const PLAT_SURFACE *s)
{
    auto it = std::find(sList.begin(), sList.end(), s);
    if (it == sList.end() || it + 1 == sList.end()) return nullptr;
    return *(it + 1);
}

// The buffer starts at the structure's corner, frame included, not at the content. Changing the
// frame or size replaces it, so the pointer must be fetched again afterwards.
uint8_t *PLAT_COMP_PIXELS(PLAT_SURFACE *s, int32_t *rowBytes)
{
    if (!s) return nullptr;
    if (rowBytes) *rowBytes = widthOf(structureOf(s)) * 4;
    return s->pixels.empty() ? nullptr : s->pixels.data();
}

void PLAT_COMP_INVAL(PLAT_SURFACE *s, const PLAT_RECT *local)
{
    if (!s || !s->visible) return;
    const PLAT_RECT st = structureOf(s);
    if (!local) {
        dirty(st);
        return;
    }
    // The rectangle is local to the structure, like the pixels, and is clipped to it so that a
    // caller cannot dirty its neighbours.
    const PLAT_RECT g{int16_t(st.top + local->top), int16_t(st.left + local->left),
                      int16_t(st.top + local->bottom), int16_t(st.left + local->right)};
    dirty(sect(g, st));
}

int32_t PLAT_COMP_PART_RECT(const PLAT_SURFACE *s, int16_t part, PLAT_RECT *out)
{
    if (!s || !out) return 0;
    const PLAT_RECT st = structureOf(s);
    const int16_t t = s->frameT;
    // Leaves at least 4 rows of the title free: a title 10 high allows a box of at most 6, placed
    // 2 below the top. With a title of 4 or less there is no box, and the close and zoom parts do
    // not exist.
    const int16_t box = std::min<int16_t>(PLAT_COMP_BOX, int16_t(t > 4 ? t - 4 : 0));
    const int16_t top = int16_t(st.top + (t - box) / 2);
    switch (part) {
    case PLAT_PART_DRAG:
        if (t <= 0) return 0;
        *out = {st.top, st.left, s->content.top, st.right};
        return 1;
    case PLAT_PART_GOAWAY:
        if (!(s->style & PLAT_SURF_CLOSE) || box <= 0) return 0;
        *out = {top, int16_t(st.left + 8), int16_t(top + box), int16_t(st.left + 8 + box)};
        return 1;
    case PLAT_PART_ZOOMIN:
        if (!(s->style & PLAT_SURF_ZOOM) || box <= 0) return 0;
        *out = {top, int16_t(st.right - 8 - box), int16_t(top + box), int16_t(st.right - 8)};
        return 1;
    case PLAT_PART_GROW:
        // The grow corner lies inside the content, so PLAT_COMP_FIND answers PLAT_PART_CONTENT
        // there; a caller wanting it tests this rectangle itself.
        if (!(s->style & PLAT_SURF_GROW)) return 0;
        *out = {int16_t(s->content.bottom - PLAT_COMP_GROW), int16_t(s->content.right - PLAT_COMP_GROW),
                s->content.bottom, s->content.right};
        return 1;
    default:
        return 0;
    }
}

int16_t PLAT_COMP_FIND(int16_t v, int16_t h, PLAT_SURFACE **out)
{
    if (out) *out = nullptr;
    // Front first, so the topmost visible surface under the point settles the answer and those
    // behind are not asked.
    for (PLAT_SURFACE *s : sList) {
        if (!s->visible || !inRect(structureOf(s), v, h)) continue;
        if (out) *out = s;
        if (s->style & PLAT_SURF_MENUBAR) return PLAT_PART_MENUBAR;
        if (inRect(s->content, v, h)) return PLAT_PART_CONTENT;
        PLAT_RECT r;
        if (PLAT_COMP_PART_RECT(s, PLAT_PART_GOAWAY, &r) && inRect(r, v, h)) return PLAT_PART_GOAWAY;
        if (PLAT_COMP_PART_RECT(s, PLAT_PART_ZOOMIN, &r) && inRect(r, v, h)) return PLAT_PART_ZOOMIN;
        // Whatever is left of the frame counts as drag, the side and bottom edges as well as the
        // title.
        return PLAT_PART_DRAG;
    }
    return PLAT_PART_DESK;
}

// Measures from the desktop's top to the bottom of the frontmost visible menu bar; 0 when none is
// shown.
int16_t PLAT_COMP_MENUBAR_HEIGHT(void)
{
    for (const PLAT_SURFACE *s : sList)
        if (s->visible && (s->style & PLAT_SURF_MENUBAR)) return int16_t(std::max(0, structureOf(s).bottom - sDesktop.top));
    return 0;
}

// The outline's frame, every other pixel dark grey, inside the area.
static void drawOutline(const PLAT_RECT &area)
{
    const int32_t deskW = widthOf(sDesktop);
    const PLAT_RECT o = sOutline;
    auto dot = [&](int32_t x, int32_t y) {
        // The pattern hangs on global coordinates, so pieces drawn in separate composes join up.
        // Clipping to area, which lies within the desktop, also keeps the index below inside
        // sDesk.
        if (((x + y) & 1) || y < area.top || y >= area.bottom || x < area.left || x >= area.right) return;
        uint8_t *p = &sDesk[(size_t(y - sDesktop.top) * deskW + (x - sDesktop.left)) * 4];
        p[0] = 0xFF;
        p[1] = p[2] = p[3] = 0x40;
    };
    for (int32_t x = o.left; x < o.right; x++) dot(x, o.top), dot(x, o.bottom - 1);
    for (int32_t y = o.top; y < o.bottom; y++) dot(o.left, y), dot(o.right - 1, y);
}

void PLAT_COMP_SET_OUTLINE(const PLAT_RECT *outline)
{
    const PLAT_RECT next = outline && !isEmpty(*outline) ? *outline : PLAT_RECT{0, 0, 0, 0};
    // Empty outlines were all turned into the same zero rectangle above, so clearing twice
    // compares equal and repaints nothing.
    if (memcmp(&next, &sOutline, sizeof next) == 0) return;
    dirty(sOutline);   // where it was is composed again without it
    sOutline = next;
    dirty(sOutline);
}

int32_t PLAT_COMP_GET_OUTLINE(PLAT_RECT *out)
{
    if (out) *out = sOutline;
    return !isEmpty(sOutline);
}

int32_t PLAT_COMP_COMPOSE(PLAT_RECT *composed)
{
    const PLAT_RECT area = sect(sDirty, sDesktop);
    // Cleared even when the dirty part lies wholly outside the desktop, as there is nothing to
    // paint there.
    sDirty = {0, 0, 0, 0};
    if (isEmpty(area)) return 0;
    const int32_t deskW = widthOf(sDesktop);
    // Pixels are stored alpha first, then red, green and blue, whatever the host's byte order:
    // 0xFF5A6E82 becomes FF 5A 6E 82.
    const uint8_t bg[4] = {uint8_t(sBackground >> 24), uint8_t(sBackground >> 16), uint8_t(sBackground >> 8),
                           uint8_t(sBackground)};
    for (int32_t y = area.top; y < area.bottom; y++) {
        uint8_t *row = &sDesk[(size_t(y - sDesktop.top) * deskW + (area.left - sDesktop.left)) * 4];
        for (int32_t x = area.left; x < area.right; x++, row += 4) memcpy(row, bg, 4);
    }
    // The list is front first, so it is walked in reverse: later surfaces must paint over, and
    // blend with, those behind them.
    for (auto it = sList.rbegin(); it != sList.rend(); ++it) {
        const PLAT_SURFACE *s = *it;
        if (!s->visible || s->alpha <= 0.0f) continue;
        const PLAT_RECT st = structureOf(s);
        const PLAT_RECT r = sect(st, area);
        if (isEmpty(r)) continue;
        const int32_t sw = widthOf(st);
        // Scaled to 256 so that the blend can divide by a shift. At alpha 0.5, a is 128, and
        // source 200 over 100 gives (200 * 128 + 100 * 128) >> 8 = 150.
        const uint32_t a = uint32_t(s->alpha * 256.0f + 0.5f);   // 0..256
        for (int32_t y = r.top; y < r.bottom; y++) {
            const uint8_t *src = &s->pixels[(size_t(y - st.top) * sw + (r.left - st.left)) * 4];
            uint8_t *dst = &sDesk[(size_t(y - sDesktop.top) * deskW + (r.left - sDesktop.left)) * 4];
            const size_t n = size_t(r.right - r.left);
            if (a >= 256) {
                memcpy(dst, src, n * 4);
                continue;
            }
            for (size_t i = 0; i < n; i++, src += 4, dst += 4) {
                dst[0] = 0xFF;
                for (int c = 1; c < 4; c++) dst[c] = uint8_t((src[c] * a + dst[c] * (256 - a)) >> 8);
            }
        }
    }
    // Drawn last so that it lies over the surfaces.
    if (!isEmpty(sOutline)) drawOutline(area);
    if (composed) *composed = area;
    return 1;
}

// Composes what is dirty and shows it where a display shows anything.
static void composeAndShow(void)
{
    PLAT_RECT r;
    if (!PLAT_COMP_COMPOSE(&r) || !gPLAT_DISPLAY->present) return;
    // The display gets the whole buffer and the changed rectangle measured from the desktop's
    // corner: with the desktop's left at -800, a global left of -700 is passed as 100.
    gPLAT_DISPLAY->present(reinterpret_cast<const uint32_t *>(sDesk.data()), widthOf(sDesktop),
                           heightOf(sDesktop), widthOf(sDesktop) * 4, int16_t(r.top - sDesktop.top),
                           int16_t(r.left - sDesktop.left), int16_t(r.bottom - sDesktop.top),
                           int16_t(r.right - sDesktop.left));
}

void PLAT_COMP_PRESENT(void)
{
    // Nothing is shown: the dirty part waits for the first to read the pixels.
    if (!gPLAT_DISPLAY->present) return;
    composeAndShow();
}

const uint8_t *PLAT_COMP_DESKTOP_PIXELS(int32_t *width, int32_t *height, int32_t *rowBytes)
{
    // Brings the buffer up to date first, so changes still waiting are included. The pointer holds
    // until PLAT_COMP_SET_DESKTOP or PLAT_COMP_RESET, and is null for an empty desktop.
    composeAndShow();
    if (width) *width = widthOf(sDesktop);
    if (height) *height = heightOf(sDesktop);
    if (rowBytes) *rowBytes = widthOf(sDesktop) * 4;
    return sDesk.empty() ? nullptr : sDesk.data();
}
