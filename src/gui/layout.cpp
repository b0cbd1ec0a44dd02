/*
 * layout.cpp -- the layout script's interpreter (see layout.h).
 *
 * Rectangles are worked in 32 bits and stored back as the window's 16-bit
 * coordinates. A node reads exactly its own arguments and children; a
 * "dry" node reads them and changes nothing.
 */
#include "gui/layout.h"

#include <algorithm>

#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"

namespace {

// Walks a script of integers recursively: node() reads an opcode and passes the rectangle to the
// matching function, which reads its arguments and calls node() again for its children, until
// element() moves a window element. All levels read through one shared va_list, so the order of
// the next() calls is the script's grammar, and a missed read would shift everything after it.
// Rectangles go down by reference and come back with bottom and right changed to what was used;
// left and top stay as the parent set them.
struct Box {
    int32_t top, left, bottom, right;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right == left || bottom == top; }
};

// Saturates where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

Box fromRect(const CP_RECT &r) { return {r.top, r.left, r.bottom, r.right}; }
CP_RECT toRect(const Box &b) { return {clamp16(b.top), clamp16(b.left), clamp16(b.bottom), clamp16(b.right)}; }

struct Script {
    CPWIND *w;
    va_list *args;
    int32_t next() { return va_arg(*args, int32_t); }
};

void node(Script &s, Box &r, bool dry);

bool horizontal(int32_t edge) { return edge == CP_LAY_LEFT || edge == CP_LAY_RIGHT; }
bool knownEdge(int32_t edge) { return edge >= CP_LAY_LEFT && edge <= CP_LAY_BOTTOM; }

void place(Script &s, uint32_t index, const Box &b)
{
    const CP_RECT r = toRect(b);
    CP_ELEMENT_SETPOS_EXTENDED(s.w, index, &r, 0);
}

// The kind's margin, in (out = false) or back out (out = true).
Box margin(const CPELEMENT *e, Box b, bool out)
{
    // The order is top, left, bottom, right. With the default of 3, a box from 10 to 50 shrinks to
    // 13 to 47.
    int16_t m[4] = {3, 3, 3, 3};
    if (const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_GET(e->type); d && d->margins) d->margins(e, m);
    const int32_t s = out ? -1 : 1;
    return {b.top + m[0] * s, b.left + m[1] * s, b.bottom - m[2] * s, b.right - m[3] * s};
}

void element(Script &s, Box &r, bool dry)
{
    const int32_t index = s.next();
    if (dry || index <= 0 || index > 0xFFFF || r.empty()) return;
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(s.w->elements, uint32_t(index));
    if (!e) return;
    place(s, uint32_t(index), margin(e, r, false));
    // A kind that knows better says what it really occupies.
    CP_RECT used = e->rect;
    // used starts as the element's stored rectangle, which remains the answer if the property call
    // writes nothing.
    CP_ELEMENT_GET_PROPERTY(s.w, uint32_t(index), 36, &used);
    const Box back = margin(e, fromRect(used), true);
    // The margin is added back before reporting: with a margin of 3 in a box from 0 to 100, a kind
    // that says it ends at 50 reports 53.
    r.bottom = back.bottom;
    r.right = back.right;
}

void group(Script &s, Box &r, bool dry)
{
    const int32_t index = s.next();
    Box child{r.top + 16, r.left + 8, r.bottom - 8, r.right - 8};
    // The child runs before the box is placed, because the box is set 4 pixels around what the
    // child reports as used.
    node(s, child, dry);
    if (dry || r.empty() || index <= 0 || index > 0xFFFF) return;
    if (CP_ELEMENT_FIND_BY_INDEX(s.w->elements, uint32_t(index)))
        place(s, uint32_t(index), {child.top - 4, child.left - 4, child.bottom + 4, child.right + 4});
}

void marginNode(Script &s, Box &r, bool dry)
{
    // Separate declarators are evaluated from left to right, so the four reads keep the script's
    // order; as arguments of one function call they would have no fixed order.
    const int32_t l = s.next(), t = s.next(), rr = s.next(), b = s.next();
    Box child{r.top + t, r.left + l, r.bottom - b, r.right - rr};
    node(s, child, dry);
    if (!dry && !r.empty()) r.bottom = child.bottom + b;
}

// The strip of `size` at the edge of b, over b's other extent.
Box strip(const Box &b, int32_t edge, int32_t size)
{
    switch (edge) {
    case CP_LAY_LEFT: return {b.top, b.left, b.bottom, b.left + size};
    case CP_LAY_TOP: return {b.top, b.left, b.top + size, b.right};
    case CP_LAY_RIGHT: return {b.top, b.right - size, b.bottom, b.right};
    default: return {b.bottom - size, b.left, b.bottom, b.right};
    }
}

void split(Script &s, Box &r, bool dry, bool atElement)
{
    const int32_t edge = s.next();
    const int32_t extent = horizontal(edge) ? r.width() : r.height();
    int32_t size, restMin, splitter = 0;
    if (!atElement) {
        const int32_t mode = s.next();
        size = s.next();
        // The minimum is a further script argument, read in percent mode only. With an extent of
        // 300, 25 percent and a minimum of 100, 75 is raised to 100.
        if (mode == CP_LAY_PERCENT) size = std::max(extent * size / 100, s.next());
        restMin = s.next();
    } else {
        splitter = s.next();
        const int32_t minSize = s.next();
        restMin = s.next();
        size = minSize;
        // The size follows from where the splitter stands now, so a moved splitter keeps its
        // place: at the left edge, a splitter at 120 in a rectangle starting at 20 gives 100.
        if (CPELEMENT *e = splitter > 0 && splitter <= 0xFFFF
                               ? CP_ELEMENT_FIND_BY_INDEX(s.w->elements, uint32_t(splitter)) : nullptr) {
            const CP_RECT &q = e->rect;
            switch (edge) {
            case CP_LAY_LEFT: size = q.left - r.left; break;
            case CP_LAY_RIGHT: size = r.right - q.right; break;
            case CP_LAY_TOP: size = q.top - r.top; break;
            case CP_LAY_BOTTOM: size = r.bottom - q.bottom; break;
            default: break;
            }
            size = std::max(size, minSize);
        } else {
            splitter = 0;
        }
    }
    if (dry || !knownEdge(edge)) {
        Box none = r;
        node(s, none, true);
        node(s, none, true);
        return;
    }
    // The rest keeps its minimum: the working rectangle grows on its side.
    Box work = r;
    int32_t rest = extent - size;
    // An extent of 200 with size 150 and a rest minimum of 80 leaves 50, so the rest becomes 80
    // and work grows to 230, beyond r.
    if (rest < restMin) {
        rest = restMin;
        if (edge == CP_LAY_LEFT) work.right = work.left + size + restMin;
        else if (edge == CP_LAY_TOP) work.bottom = work.top + size + restMin;
        else if (edge == CP_LAY_RIGHT) work.left = work.right - size - restMin;
        else work.top = work.bottom - size - restMin;
    }
    Box first = strip(work, edge, size);
    node(s, first, false);
    // With a splitter, a 4-pixel strip for it follows the first part.
    const int32_t bar = atElement ? 4 : 0;
    // Starts from first as its child left it, so a child that used less at a left or top edge
    // pulls the second part along.
    Box between;
    switch (edge) {
    case CP_LAY_LEFT: between = {work.top, first.right, work.bottom, first.right + bar}; break;
    case CP_LAY_TOP: between = {first.bottom, work.left, first.bottom + bar, work.right}; break;
    case CP_LAY_RIGHT: between = {work.top, first.left - bar, work.bottom, first.left}; break;
    default: between = {first.top - bar, work.left, first.top, work.right}; break;
    }
    if (atElement) {
        if (splitter) place(s, uint32_t(splitter), between);
        rest -= bar;
    }
    Box second;
    switch (edge) {
    case CP_LAY_LEFT: second = {work.top, between.right, work.bottom, between.right + rest}; break;
    case CP_LAY_TOP: second = {between.bottom, work.left, between.bottom + rest, work.right}; break;
    case CP_LAY_RIGHT: second = {work.top, work.left, work.bottom, between.left}; break;
    default: second = {work.top, work.left, between.top, work.right}; break;
    }
    node(s, second, false);
    // Only a top split reports back, and min keeps r from growing: with r ending at 300 and the
    // parts at 40 and 180, r ends at 180.
    if (edge == CP_LAY_TOP) {
        r.bottom = std::min(r.bottom, std::max(first.bottom, second.bottom));
        r.right = std::min(r.right, std::max(first.right, second.right));
    }
}

void grid(Script &s, Box &r, bool dry)
{
    const int32_t edge = s.next(), count = s.next(), gap = s.next();
    if (count <= 0) return;
    const bool columns = horizontal(edge);
    // Whole division leaves the remainder unused at the end: 100 pixels in 3 columns give steps of
    // 33, and the last column ends at 99.
    const int32_t step = (columns ? r.width() : r.height()) / count;
    Box cell = r;
    for (int32_t i = 0; i < count; i++) {
        // Cells are computed from r, not from the cell before, so what a child reports does not
        // move its neighbours. The gap lies before each cell, the first included.
        if (columns) cell = {r.top, r.left + i * step + gap, r.bottom, r.left + (i + 1) * step};
        else cell = {r.top + i * step + gap, r.left, r.top + (i + 1) * step, r.right};
        node(s, cell, dry);
    }
    if (!dry && !columns) r.bottom = cell.bottom;
}

void stack(Script &s, Box &r, bool dry)
{
    const int32_t edge = s.next(), count = s.next(), size = s.next();
    dry = dry || !knownEdge(edge);
    Box cell = strip(r, knownEdge(edge) ? edge : CP_LAY_TOP, size);
    for (int32_t i = 0; i < count; i++) {
        const Box was = cell;
        node(s, cell, dry);
        // From the top or left the next cell starts where the child ended: with size 20 and a
        // child reporting 14, it covers 14 to 34. Otherwise it steps by the full size.
        switch (edge) {
        case CP_LAY_TOP: cell = {cell.bottom, r.left, cell.bottom + size, r.right}; break;
        case CP_LAY_LEFT: cell = {r.top, cell.right, r.bottom, cell.right + size}; break;
        case CP_LAY_RIGHT: cell = {r.top, was.left - size, r.bottom, was.left}; break;
        default: cell = {was.top - size, r.left, was.top, r.right}; break;
        }
    }
}

void centre(Script &s, Box &r, bool dry)
{
    const int32_t edge = s.next(), size = s.next();
    dry = dry || !knownEdge(edge);
    const bool across = horizontal(edge);
    // A size above the extent makes m negative: 100 in 50 gives -25, so the middle sticks out on
    // both sides and node() collapses both bands to nothing.
    const int32_t m = ((across ? r.width() : r.height()) - size) / 2;
    Box mid, lead, trail;   // lead: left or top band
    if (across) {
        mid = {r.top, r.left + m, r.bottom, r.left + m + size};
        lead = {r.top, r.left, r.bottom, r.left + m};
        trail = {r.top, r.left + m + size, r.bottom, r.right};
    } else {
        mid = {r.top + m, r.left, r.top + m + size, r.right};
        lead = {r.top, r.left, r.top + m, r.right};
        trail = {r.top + m + size, r.left, r.bottom, r.right};
    }
    node(s, mid, dry);
    const bool leadFirst = edge == CP_LAY_LEFT || edge == CP_LAY_TOP;
    node(s, leadFirst ? lead : trail, dry);
    node(s, leadFirst ? trail : lead, dry);
}

void node(Script &s, Box &r, bool dry)
{
    // Insets larger than the box would turn it inside out: a left of 10 and a right of 4 become 10
    // and 10, so that empty() holds.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    switch (s.next()) {
    case CP_LAY_ELEMENT: element(s, r, dry); break;
    case CP_LAY_GROUP: group(s, r, dry); break;
    case CP_LAY_MARGIN: marginNode(s, r, dry); break;
    case CP_LAY_SPLIT: split(s, r, dry, false); break;
    case CP_LAY_GRID: grid(s, r, dry); break;
    case CP_LAY_STACK: stack(s, r, dry); break;
    case CP_LAY_CENTRE: centre(s, r, dry); break;
    case CP_LAY_SPLITTER: split(s, r, dry, true); break;
    default: break;
    }
}

}   // namespace

void _CP_WIND_LAYOUT_RECT(CPWIND *window, CP_RECT *rect, va_list *args)
{
    if (!window || !rect || !args) return;
    Script s{window, args};
    Box b = fromRect(*rect);
    node(s, b, false);
    *rect = toRect(b);
}

void CP_WIND_LAYOUT(CPWIND *window, const CP_RECT *rect, ...)
{
    if (!window) return;
    CP_RECT r{};
    if (rect) r = *rect;
    else CP_WIND_GET_PROPERTY(window, CP_WIND_P_RECT, &r);
    va_list args;
    va_start(args, rect);
    _CP_WIND_LAYOUT_RECT(window, &r, &args);
    va_end(args);
}
