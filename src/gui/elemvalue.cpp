/*
 * elemvalue.cpp -- element values, states, visibility, position and
 * properties (see elemvalue.h).
 *
 * Property ids the library answers itself (CP_ELEMENT_P_* in element.h;
 * others go to the kind's hook, CP_EM_SETPROP and CP_EM_GETPROP, a = id):
 *
 *   id  set                                          get
 *   11  pictures: the hook shows 'PICT' i16 id       hook
 *   12  pop-up menu := pointer, then hook (pop-ups   menu pointer
 *       take it as their menu)
 *   13  container := pointer, result 1               container pointer
 *   14  visible := byte (CP_ELEMENT_SETVIS), 1       byte
 *   15  two-bit field := byte & 3, then hook         byte
 *   16  clickable := byte != 0, then hook            byte
 *   17  variant := u16 (labels: field), then hook    u16
 *   18  cursor := u16, then hook                     hook
 *   19  group := u16, then hook                      u16
 *   20  title := string, result 1                    string
 *   28  tooltip := string (63 at most), result 1     hook
 *   29  mark := byte != 0, result 1                  hook
 *   30  font size := u16, then hook                  hook
 *   31  font style := u16, then hook                 hook
 *   32  font name := string, then hook               hook
 *   37  maximum := u16, then hook                    hook
 *   39  raised := pointer != null, then hook         hook
 *
 * A hook's answer 0 makes the property call's result 1, anything else 0.
 */
#include "gui/elemvalue.h"

#include <cmath>
#include <cstring>

#include "core/strings.h"
#include "core/tools.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "platform/compositor.h"

// Reads and changes an element's value, state, visibility, rectangles and properties on behalf of
// screens. Each entry point first resolves (window, index) to an element and then usually gives
// the element's kind a say through a message, where answer 0 generally means the library carries
// on with storing or drawing. Value changes made by the 16-bit setter are also reported to the
// window's hook. Such a hook may destroy the element or its window, so code that goes on after a
// report has to check both again. The flags word on the element is shared by nearly all of this,
// and by the focus code.
static constexpr uint32_t kFieldShift = 22;

static bool frozen(const CPELEMENT *e) { return e->flags & CP_ELEMENT_F_FROZEN; }

// The element is still one of the window's: a hook may kill either.
static bool alive(CPWIND *w, const CPELEMENT *e)
{
    // The window is checked first because its element list may be read only while it exists. The
    // element is then sought by comparing addresses, so e itself is never dereferenced and may
    // already be gone.
    if (!CP_WIND_EXISTS(w)) return false;
    for (const CPELEMENT *o = w->elements; o; o = o->next)
        if (o == e) return true;
    return false;
}

// An element without a window counts as suspended, so visibility reads as 0 and a move does not
// draw.
static bool suspended(const CPELEMENT *e) { return !e->window || (e->window->flags & CP_WIND_F_SUSPENDED); }

// Message 35 to the element's window: a, the index the caller gave, b.
static void report(CPELEMENT *e, int16_t a, uint32_t index, uint32_t b)
{
    // The index is passed on as the caller gave it, so a call with index 0 reports 0 and the hook
    // has to identify the element by the pointer. It is narrowed to 16 signed bits: 40000 arrives
    // as -25536 and is recovered by casting back to uint16_t.
    CPWIND *w = e->window;
    if (CP_WIND_EXISTS(w) && w->hook)
        w->hook(w, CP_WM_VALUE, a, int16_t(index), e, uintptr_t(b), w->userData);
}

/* ---------------------------------------------------------------- values */

uint16_t CP_ELEMENT_GETVAL(CPWIND *window, uint32_t index)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    return e ? uint16_t(e->value) : 0;
}

// The value is cut to 16 bits before anything else, so 65537 is handled as 1 and 65536 as 0. An
// unchanged value ends the call early, without message, redraw, report or group pass.
void CP_ELEMENT_SETVAL(CPWIND *window, uint32_t index, int32_t value)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e) return;
    CPWIND *w = e->window;
    uint16_t v = uint16_t(value);
    if (e->value == v || frozen(e)) return;
    if (e->type == CP_ELEMENT_T_RADIO && e->group && v == 0) return;
    // The kind is asked before the value is stored. Any answer but 0 leaves e->value as it was and
    // skips the redraw and the report.
    if (CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_SETVALUE, int16_t(CP_VT_U16), &v, 0) == 0) {
        e->value = v;
        CP_ELEMENT_DRAW(e);
        report(e, 0, index, v);
    }
    // The rest of the group goes off, even when the kind refused the value.
    if (v == 0 || !alive(w, e) || e->group == 0) return;
    // The other members are cleared directly, without asking their kind and without calling this
    // setter, which would refuse 0 for a grouped radio button. With values 1, 0, 0 in a group and
    // the third set to 1, the third is reported first, then the first goes to 0 and is reported.
    for (CPELEMENT *o = w->elements; o;) {
        CPELEMENT *next = o->next;
        if (o != e && o->group == e->group && o->value != 0 && !frozen(o)) {
            // Taken before the report, whose hook may destroy the element. Unlike the report for
            // e, this one carries the element's own index.
            const uint16_t oi = o->index;
            o->value = 0;
            CP_ELEMENT_DRAW(o);
            report(o, 0, oi, 0);
            // Either element may have gone in the hook. Without o the walk has lost its place, and
            // without e there is no group number left to compare with.
            if (!alive(w, o) || !alive(w, e)) return;
        }
        o = next;
    }
}

// Passes a typed value straight to the kind. Nothing is stored, drawn or reported here, and index
// 0 is turned away, so the element itself cannot be given as first argument.
void CP_ELEMENT_SETVAL_BY_TYPE(CPWIND *window, uint32_t index, uint32_t type, void *p)
{
    if (!window || index == 0) return;
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e || frozen(e)) return;
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_SETVALUE, int16_t(type), p, 0);
}

// Reads work on frozen elements too. When no element is found, p is left unwritten, so a caller
// that cannot be sure of the index should preset it.
void CP_ELEMENT_GETVAL_BY_TYPE(CPWIND *window, uint32_t index, uint32_t type, void *p)
{
    if (!window || index == 0) return;
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (e) CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_GETVALUE, int16_t(type), p, 0);
}

// Any nonzero value flips to 0, and 0 flips to 1. The result is read back because the setter may
// refuse: a grouped radio button at 1 stays at 1, returns 1 and sends just the a = 1 report. An
// accepted flip sends a = 0 first and then a = 1.
uint16_t CP_ELEMENT_FLIP(CPWIND *window, uint32_t index)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e) return 0;
    CPWIND *w = e->window;
    CP_ELEMENT_SETVAL(window, index, uint16_t(e->value) ? 0 : 1);
    if (!alive(w, e)) return 0;
    const uint16_t now = uint16_t(e->value);
    report(e, 1, index, now);
    return now;
}

// The kind's value without reports: used by the short press.
static void setShown(CPELEMENT *e, int32_t v)
{
    uint16_t u = uint16_t(v);
    // The kind sees 16 bits, but the full v is stored, so putting back an old value restores it
    // whole.
    if (CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_SETVALUE, int16_t(CP_VT_U16), &u, 0) == 0) e->value = v;
    CP_ELEMENT_DRAW(e);
}

// Shows value 4 for four frames and then the old value again, for three element types only. The
// window hook hears nothing of either change from here.
void CP_ELEMENT_HILITESHORT(CPWIND *window, uint32_t index)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e) return;
    if (e->type != CP_ELEMENT_T_BUTTON && e->type != CP_ELEMENT_T_ICON && e->type != CP_ELEMENT_T_HOUSEBUTTON)
        return;
    const int32_t old = e->value;
    setShown(e, 4);
    if (CPVIEW *v = e->window ? e->window->view : nullptr; v && v->window) {
        // The picture has to be presented before the wait. Otherwise the pressed look could be
        // replaced by the old one without ever reaching the screen.
        PLAT_COMP_INVAL(v->window, nullptr);
        PLAT_COMP_PRESENT();
    }
    WAIT_FRAMES(4);
    setShown(e, old);
}

// A bar's double as u32: 2^31 and more stay unsigned; not a number is
// 0x80000000; out of range is clamped.
static uint32_t barWord(double d)
{
    // This test must come first: comparisons with a NaN are false, so it would fall through to the
    // cast, which is undefined for it.
    if (std::isnan(d)) return 0x80000000u;
    if (d >= 4294967295.0) return 0xFFFFFFFFu;
    if (d <= -2147483648.0) return 0x80000000u;
    // Going through int64_t keeps negative values defined, since a direct cast from a negative
    // double to uint32_t is not. -1.0 becomes 0xFFFFFFFF, 3000000000.0 stays 3000000000, and 2.9
    // is cut to 2.
    return uint32_t(int64_t(d));
}

void CP_ELEMENT_SETBAR(CPWIND *window, uint32_t index, double value, double maximum)
{
    uint32_t m = barWord(maximum), v = barWord(value);
    // The maximum goes first, so that the kind already has the new one when the value arrives.
    CP_ELEMENT_SETVAL_BY_TYPE(window, index, CP_VT_MAX, &m);
    CP_ELEMENT_SETVAL_BY_TYPE(window, index, CP_VT_U32, &v);
}

/* ---------------------------------------------------------------- state, visibility, position */

int32_t CP_ELEMENT_GETSTATE(CPWIND *window, uint32_t index)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    return e && (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0;
}

// Only bit 0 of state counts, so 2 disables and 3 enables. The message to the kind nevertheless
// carries state as given, cut to 16 bits.
void CP_ELEMENT_SETSTATE(CPWIND *window, uint32_t index, int32_t state)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e || frozen(e)) return;
    const bool on = state & 1;
    if (on == bool(e->flags & CP_ELEMENT_F_ENABLED)) return;
    // Focus must be given up while the element is still enabled: _CP_ELEMENT_SETFOCUS ignores
    // disabled elements of every type but the plain one, so the focus flag would otherwise stay
    // set. Hooks run during the change, hence the check that follows.
    if (!on && (e->flags & CP_ELEMENT_F_FOCUS)) {
        CPWIND *w = e->window;
        CP_WIND_SETFOCUS(w, 0);
        if (!alive(w, e)) return;
    }
    if (on) e->flags |= CP_ELEMENT_F_ENABLED;
    else e->flags &= ~CP_ELEMENT_F_ENABLED;
    if (CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_ENABLED, int16_t(state), nullptr, 0) == 0) CP_ELEMENT_DRAW(e);
}

// Answers whether the element can be seen now: a visible element in a suspended window gives 0.
// The visible property reads the flag alone and gives 1 there.
int32_t CP_ELEMENT_GETVIS(CPWIND *window, uint32_t index)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    return e && (e->flags & CP_ELEMENT_F_VISIBLE) && !suspended(e) ? 1 : 0;
}

void CP_ELEMENT_SETVIS(CPWIND *window, uint32_t index, int32_t visible)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e || frozen(e)) return;
    const bool on = visible & 1;
    if (on == bool(e->flags & CP_ELEMENT_F_VISIBLE)) return;
    if (on) e->flags |= CP_ELEMENT_F_VISIBLE;
    else e->flags &= ~CP_ELEMENT_F_VISIBLE;
    // The flag is already changed when the kind is told. A nonzero answer leaves the drawing or
    // erasing undone here.
    if (CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_VISIBLE, int16_t(on), nullptr, 0) != 0) return;
    if (on) CP_ELEMENT_DRAW(e);
    else CP_ELEMENT_UNDRAW(e);
}

int32_t CP_ELEMENT_GETPOS(CPWIND *window, uint32_t index, CP_RECT *rect)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e || !rect) return 0;
    *rect = e->rect;
    return 1;
}

// A null rect keeps all three rectangles but still sends the message and, if asked, erases and
// redraws.
void CP_ELEMENT_SETPOS_EXTENDED(CPWIND *window, uint32_t index, const CP_RECT *rect, uint32_t redraw)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e || frozen(e)) return;
    const bool erased = redraw && !suspended(e) && (e->flags & CP_ELEMENT_F_VISIBLE);
    // Erasing must come before the rectangles change, because afterwards the old place is no
    // longer known.
    if (erased) CP_ELEMENT_UNDRAW(e);
    if (rect) {
        e->rect = e->hitRect = *rect;
        e->frameRect = CP_ELEMENT_FRAME_RECT(*rect);
    }
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, erased ? 1 : 0, nullptr, 0);
    if (erased) CP_ELEMENT_DRAW(e);
}

/* ---------------------------------------------------------------- properties */

static int32_t askHook(CPELEMENT *e, int16_t msg, int32_t id, void *p)
{
    // Turns the answer round: the kind's 0 becomes the property call's 1.
    return CP_ELEMENT_DISPATCH_MESSAGE(e, msg, int16_t(id), p, 0) == 0 ? 1 : 0;
}

// A null pointer reads as 0 here and in wordAt, so setting the visible property with null hides
// the element.
static uint8_t byteAt(const void *p) { return p ? *static_cast<const uint8_t *>(p) : 0; }
static uint16_t wordAt(const void *p) { return p ? *static_cast<const uint16_t *>(p) : 0; }

static void setFlag(CPELEMENT *e, uint32_t flag, bool on)
{
    if (on) e->flags |= flag;
    else e->flags &= ~flag;
}

// Copies a length-prefixed string into a field of `size` bytes.
static void copyLimited(uint8_t *dst, const uint8_t *src, uint32_t size)
{
    // One byte of the field holds the length, so at most size - 1 characters fit: with a field of
    // 64, a source of 200 is cut to 63. A null source gives an empty string, and bytes past the
    // new length keep their old content.
    const uint32_t n = src ? (src[0] < size - 1 ? src[0] : size - 1) : 0;
    dst[0] = uint8_t(n);
    if (n) std::memcpy(dst + 1, src + 1, n);
}

// Cases that return are settled here; those that break go on to the kind's hook, which therefore
// sees the element already changed. Apart from visibility and title, no case here looks at the
// frozen flag.
int32_t CP_ELEMENT_SET_PROPERTY(CPWIND *window, uint32_t index, int32_t id, void *p)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e) return 0;
    switch (id) {
    case CP_ELEMENT_P_POPUPMENU:
        // The pointer itself is kept, not what it points to, as with the container below. The
        // target has to stay valid for as long as the element refers to it.
        e->popupMenu = p;
        break;
    case CP_ELEMENT_P_CONTAINER:
        e->container = static_cast<CPELEMENT *>(p);
        return 1;
    case CP_ELEMENT_P_VISIBLE:
        CP_ELEMENT_SETVIS(window, index, byteAt(p));
        return 1;
    case CP_ELEMENT_P_FIELD:
        // The mask keeps stray bits out of the neighbouring flags: byte 6 becomes 6 & 3 = 2,
        // stored as 2 << 22 = 0x800000.
        e->flags = (e->flags & ~CP_ELEMENT_F_KINDFIELD) | (uint32_t(byteAt(p) & 3) << kFieldShift);
        break;
    case CP_ELEMENT_P_CLICKABLE:
        setFlag(e, CP_ELEMENT_F_NOCLICK, byteAt(p) == 0);
        break;
    case CP_ELEMENT_P_VARIANT: {
        const uint16_t v = wordAt(p);
        // An unchanged variant skips the redraw, but the hook is still asked. For labels the
        // two-bit field follows the variant, 1 for variant 1 and 0 for others, replacing what the
        // field property had set.
        if (v != e->variant) {
            e->variant = v;
            if (e->type == CP_ELEMENT_T_LABEL) {
                e->flags = (e->flags & ~CP_ELEMENT_F_KINDFIELD) | (uint32_t(v == 1 ? 1 : 0) << kFieldShift);
                CP_ELEMENT_DRAW(e);
            }
        }
        break;
    }
    case CP_ELEMENT_P_CURSOR: e->cursor = wordAt(p); break;
    case CP_ELEMENT_P_GROUP: e->group = wordAt(p); break;
    case CP_ELEMENT_P_TITLE:
        _CP_ELEMENT_SETTEXT(window, index, static_cast<const uint8_t *>(p));
        return 1;
    case CP_ELEMENT_P_TOOLTIP:
        copyLimited(e->tooltip, static_cast<const uint8_t *>(p), sizeof e->tooltip);
        return 1;
    case CP_ELEMENT_P_MARK: {
        const bool was = e->flags & CP_ELEMENT_F_MARK, on = byteAt(p) != 0;
        setFlag(e, CP_ELEMENT_F_MARK, on);
        // Only taking a mark away redraws. Setting one leaves the screen as it is until the next
        // draw.
        if (was && !on) CP_ELEMENT_DRAW(e);
        return 1;
    }
    case CP_ELEMENT_P_FONTSIZE: e->fontSize = wordAt(p); break;
    case CP_ELEMENT_P_FONTSTYLE: e->fontStyle = wordAt(p); break;
    case CP_ELEMENT_P_FONTNAME: copyLimited(e->fontName, static_cast<const uint8_t *>(p), sizeof e->fontName); break;
    case CP_ELEMENT_P_MAXIMUM: e->maximum = wordAt(p); break;
    // The pointer itself is the value, so a pointer to a zero byte still raises the element.
    case CP_ELEMENT_P_RAISED: setFlag(e, CP_ELEMENT_F_RAISED, p != nullptr); break;
    default: break;
    }
    return askHook(e, CP_EM_SETPROP, id, p);
}

int32_t CP_ELEMENT_GET_PROPERTY(CPWIND *window, uint32_t index, int32_t id, void *out)
{
    CPELEMENT *e = _CP_ELEMENT_GET(window, index);
    if (!e) return 0;
    // With a null out every id goes to the hook. Otherwise out must point to the form of the id: a
    // pointer, a byte, a u16 or a string.
    if (out) switch (id) {
        case CP_ELEMENT_P_POPUPMENU: *static_cast<void **>(out) = e->popupMenu; return 1;
        case CP_ELEMENT_P_CONTAINER: *static_cast<CPELEMENT **>(out) = e->container; return 1;
        case CP_ELEMENT_P_VISIBLE: *static_cast<uint8_t *>(out) = (e->flags & CP_ELEMENT_F_VISIBLE) ? 1 : 0; return 1;
        case CP_ELEMENT_P_FIELD:
            *static_cast<uint8_t *>(out) = uint8_t((e->flags & CP_ELEMENT_F_KINDFIELD) >> kFieldShift);
            return 1;
        case CP_ELEMENT_P_CLICKABLE: *static_cast<uint8_t *>(out) = (e->flags & CP_ELEMENT_F_NOCLICK) ? 0 : 1; return 1;
        case CP_ELEMENT_P_VARIANT: *static_cast<uint16_t *>(out) = e->variant; return 1;
        case CP_ELEMENT_P_GROUP: *static_cast<uint16_t *>(out) = e->group; return 1;
        // No size is passed, so out needs room for the whole title and its length byte.
        case CP_ELEMENT_P_TITLE: STR_COPY(static_cast<uint8_t *>(out), e->title); return 1;
        default: break;
        }
    return askHook(e, CP_EM_GETPROP, id, out);
}

// Lets callers pass a number for ids that take a byte or a word. The kind gets a pointer to a
// local variable, valid only during the call. The value is cut to the width of the id: 256 for
// visible becomes byte 0 and hides the element.
int32_t CP_ELEMENT_SET_PROPERTY_BY_VAL(CPWIND *window, uint32_t index, int32_t id, int32_t value)
{
    if (!_CP_ELEMENT_GET(window, index)) return 0;
    uint16_t word = uint16_t(value);
    uint8_t byte = uint8_t(value);
    switch (id) {
    case CP_ELEMENT_P_PICTURE:
    case CP_ELEMENT_P_VARIANT:
    case CP_ELEMENT_P_CURSOR:
    case CP_ELEMENT_P_GROUP:
    case CP_ELEMENT_P_KIND_WORD:
    case CP_ELEMENT_P_PIXELS_PER_UNIT:
    case CP_ELEMENT_P_WHEEL_STEP:
    case CP_ELEMENT_P_KIND_WORD2:
        return CP_ELEMENT_SET_PROPERTY(window, index, id, &word);
    case CP_ELEMENT_P_VISIBLE:
    case CP_ELEMENT_P_FIELD:
    case CP_ELEMENT_P_CLICKABLE:
    case CP_ELEMENT_P_MARK:
    case CP_ELEMENT_P_READONLY:
    case CP_ELEMENT_P_KEEP_RECT:
        return CP_ELEMENT_SET_PROPERTY(window, index, id, &byte);
    default:
        // Ids that take strings or pointers end here, as do the font size, font style and maximum.
        return 0;
    }
}

// Uses the two-bit field, so only the low two bits count: 4 is stored as 0.
int32_t CP_ELEMENT_SETSHADOWICON(CPWIND *window, uint32_t index, int32_t value)
{
    uint8_t byte = uint8_t(value);
    return CP_ELEMENT_SET_PROPERTY(window, index, CP_ELEMENT_P_FIELD, &byte);
}

int32_t CP_ELEMENT_SETVARIANT(CPWIND *window, uint32_t index, int32_t value)
{
    uint16_t word = uint16_t(value);
    return CP_ELEMENT_SET_PROPERTY(window, index, CP_ELEMENT_P_VARIANT, &word);
}

// Group 0 takes the element out of any group, after which a radio button can be set to 0 directly.
// The values of the members are not touched here.
int32_t CP_ELEMENT_SETGROUP(CPWIND *window, uint32_t index, int32_t value)
{
    uint16_t word = uint16_t(value);
    return CP_ELEMENT_SET_PROPERTY(window, index, CP_ELEMENT_P_GROUP, &word);
}
