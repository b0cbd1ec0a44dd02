/*
 * colorpicker.cpp -- N_CP: the colour picker element (see colorpicker.h).
 *
 * Divisions: the fields (freezing, the value they show), layout and
 * drawing, the element hook, initialisation, the click (fields,
 * clipboard, drag, colour dialog), registration.
 */
#include "controls/colorpicker.h"

#include <cstring>

#include "controls/fieldvalue.h"
#include "controls/stddlg.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pen.h"
#include "gui/clipboard.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "platform/compositor.h"

namespace {

constexpr int16_t kSwatchWidth = 40;
constexpr int16_t kFieldGap = 12;     // swatch to the field column
constexpr int16_t kFieldWidth = 30;
constexpr int16_t kFieldTextWidth = 35;
constexpr uint32_t kStrings = 2002;   // 1 the dialog's prompt, 2..4 the labels

// Looked up afresh at each call, so a field that has left the window gives null instead of a stale
// pointer. It also gives null once the picker's element is cleared, and callers must test for
// that.
CPELEMENT *fieldElement(const N_CP *p, uint16_t index)
{
    return p->element && p->element->window ? CP_ELEMENT_FIND_BY_INDEX(p->element->window->elements, index)
                                            : nullptr;
}

// Maps loop positions 0, 1, 2 to R, G, B. The red index is stored signed, and the cast brings back
// its unsigned value: 40000 is held as -25536 and returned as 40000.
uint16_t fieldIndex(const N_CP *p, int i)
{
    return i == 0 ? uint16_t(p->rIndex) : i == 1 ? p->gIndex : p->bIndex;
}

N_TN *fieldRecord(N_CP *p, int i) { return i == 0 ? &p->rField : i == 1 ? &p->gField : &p->bField; }

// Invariant (2): the picker's own changes to its fields run between these.
void thaw(N_CP *p)
{
    // Dropped before the fields change, so that _N_CP_HANDLE_PROC returns early while they are
    // being set. Otherwise it could copy a half-updated triple, such as the new red with the old
    // green and blue.
    p->live = 0;
    for (int i = 0; i < 3; i++)
        if (CPELEMENT *f = fieldElement(p, fieldIndex(p, i))) f->flags &= ~CP_ELEMENT_F_FROZEN;
}

void freeze(N_CP *p)
{
    for (int i = 0; i < 3; i++)
        if (CPELEMENT *f = fieldElement(p, fieldIndex(p, i))) f->flags |= CP_ELEMENT_F_FROZEN;
    // Raised last, once the fields are frozen again. No nesting count is kept: a freeze inside
    // another thawed stretch would end that stretch too.
    p->live = 1;
}

bool shown(const CPELEMENT *e)
{
    const CPWIND *w = e->window;
    if (!w || !w->view || !(e->flags & CP_ELEMENT_F_VISIBLE)) return false;
    // A suspended window gets no drawing unless the GDI override is in force.
    return !(w->flags & CP_WIND_F_SUSPENDED) || GDI_IS_OVERIDE();
}

// The window server composes what was drawn outside an update.
void showChanges(CPVIEW *v)
{
    if (v && v->window) PLAT_COMP_INVAL(v->window, nullptr);
}

/* ---------------------------------------------------------------- layout and drawing */

int16_t lineHeight(void) { return int16_t(ap.fontSize[0] + 6); }

// Derives everything from the swatch's top left corner and the font size; the element's incoming
// width and height are overwritten. With font size 9, a line is 15 high: the swatch is 47 high and
// the fields start 0, 17 and 34 below its top. A swatch at left 20 ends at 60, and the fields span
// 72 to 102.
void layout(N_CP *p, int16_t undrawFirst)
{
    CPELEMENT *e = p->element;
    const int16_t h = lineHeight();
    // A reference, so the assignments below resize the element itself.
    CP_RECT &s = e->rect;
    s.right = int16_t(s.left + kSwatchWidth);
    s.bottom = int16_t(s.top + 3 * h + 2);
    const int16_t left = int16_t(s.right + kFieldGap);
    for (int i = 0; i < 3; i++) {
        const int16_t top = int16_t(s.top + i * (h + 2));
        const CP_RECT r{top, left, int16_t(top + h), int16_t(left + kFieldWidth)};
        CP_ELEMENT_SETPOS_EXTENDED(e->window, fieldIndex(p, i), &r, undrawFirst ? 1 : 0);
    }
    e->frameRect = e->hitRect = CP_ELEMENT_FRAME_RECT(s);
    // With a title the rectangle grows upwards over the title line (13 pixels at font size 9) and
    // rightwards past the fields. _N_CP_DRAW passes it on as the area to draw. The hook's own hit
    // test reads rect, so this growth does not widen what it accepts.
    if (e->title[0]) {
        e->hitRect.top = int16_t(e->hitRect.top - (ap.fontSize[0] + 4));
        e->hitRect.right = int16_t(left + kFieldWidth + 10);
    }
}

// Carries the picker and its drawing context through the untyped data pointer of the monitor
// callback.
struct DrawPass {
    N_CP *p;
    CPGDI *gdi;
};

void frameAndTitle(CPVIEW *view, int32_t colour, int16_t, void *data)
{
    const DrawPass &d = *static_cast<DrawPass *>(data);
    const CPELEMENT *e = d.p->element;
    const uint32_t enabled = (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0;
    CP_VIEW_APPEARANCE_SHADOWRECT_EXT(view, &e->rect, 1, 1, 1, colour, enabled, d.gdi);
    if (!e->title[0]) return;
    GDI_SET_TEXT_SPECS(d.gdi, ap.fontName[0], 0, ap.fontSize[0]);
    CP_VIEW_APPEARANCE_SET_PEN_EXT(view, 6, colour, enabled, d.gdi);
    DRW_MOVETO(d.gdi, e->rect.left, int16_t(e->rect.top - 4));
    DRW_STRING(d.gdi, e->title);
}

} // namespace

// Repaints the swatch's inside only, which is enough after a colour change; frame and title are
// left to _N_CP_DRAW.
void _N_CP_DRAW_COLOR(N_CP *p)
{
    if (!p || !p->element || !shown(p->element)) return;
    CPELEMENT *e = p->element;
    CPVIEW *view = e->window->view;
    CPGDI *gdi = &view->gdi;
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    // The pen takes its colour from the record at each drawing, so code that changes the colour
    // never has to update the pen. The mask limits the change to that one attribute.
    if (p->pen) {
        CPPENATTR a{};
        a.mask = CP_PEN_A_COLOR;
        a.color = p->colour;
        CP_PEN_CHANGE(p->pen, &a);
        CP_PEN_SELECT(p->pen, gdi);
        DRW_PAINT_RECT(gdi, &e->rect);
    }
    // Dimming comes after the paint, which would otherwise cover it.
    if (!(e->flags & CP_ELEMENT_F_ENABLED)) CP_VIEW_APPEARANCE_DIM_RECT_EXT(view, &e->rect, gdi);
    GDI_LEAVE(gdi, &save);
    showChanges(view);
}

void _N_CP_DRAW(N_CP *p)
{
    if (!p || !p->element || !shown(p->element)) return;
    // The colour goes first, within its own enter and leave pair, so that the frame lies on top of
    // it.
    _N_CP_DRAW_COLOR(p);
    CPELEMENT *e = p->element;
    CPVIEW *view = e->window->view;
    CPGDISAVE save;
    GDI_ENTER(&view->gdi, &save);
    DrawPass d{p, &view->gdi};
    CP_VIEW_MULTI_MONITOR_DRAW(view, e->hitRect, frameAndTitle, &d);
    GDI_LEAVE(&view->gdi, &save);
    showChanges(view);
}

void _N_CP_COLOUR_TEXT(const CP_RGB *c, uint8_t *out)
{
    // The output starts as an empty string, which is also the result for a null colour; the loop
    // then only appends. The longest result, with all three components at 65535, has 23
    // characters.
    out[0] = 0;
    if (!c) return;
    uint8_t n[32];
    const struct {
        const char *label;
        uint16_t v;
    } parts[] = {{"R=", c->red}, {",G=", c->green}, {",B=", c->blue}};
    for (const auto &part : parts) {
        uint8_t label[8];
        STR_C2P(part.label, label);
        STR_ADD(out, label);
        NUM_TO_STRING(part.v, n);
        STR_ADD(out, n);
    }
}

/* ---------------------------------------------------------------- the element hook */

static void setColour(N_CP *p, const CP_RGB *c)
{
    thaw(p);
    const uint16_t v[3] = {c->red, c->green, c->blue};
    for (int i = 0; i < 3; i++)
        if (fieldElement(p, fieldIndex(p, i))) N_TN_SETVAL(fieldRecord(p, i), double(v[i]));
    // Assigned directly rather than through the fields: their procedure does nothing while live is
    // 0, and a component whose field is missing must still be kept.
    p->colour = *c;
    freeze(p);
    _N_CP_DRAW_COLOR(p);
}

static void kill(N_CP *p, CPELEMENT *e)
{
    CPWIND *w = e->window;
    // Cleared first, so that the fields' procedure, N_CP_SETVAL and N_CP_HANDLE do nothing from
    // here on. It also makes fieldElement return null, which is why the loop searches the window
    // itself.
    p->element = nullptr;
    for (int i = 0; i < 3; i++) {
        CPELEMENT *f = w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, fieldIndex(p, i)) : nullptr;
        if (!f) continue;
        f->flags &= ~CP_ELEMENT_F_FROZEN;
        CP_ELEMENT_UNUSE(f);
    }
    if (w) CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, e->index, CPDD_FLAVOR_RGBA);
    if (p->pen) CP_PEN_DISPOSE(p->pen);
    p->pen = nullptr;
    // The element lets go of the record before the memory is freed. A record supplied by the
    // caller is not freed.
    CP_ELEMENT_RELEASE_RECORD(e, p);
    if (p->owned) MEM_DISPOSE_PTR(&p);
}

uint32_t _N_CP_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t a, void *data, void *hookData)
{
    auto *p = static_cast<N_CP *>(hookData);
    if (!p || !e) return 0;
    switch (msg) {
    case CP_EM_DRAW:
    case CP_EM_TITLE:
        _N_CP_DRAW(p);
        return 0;
    case CP_EM_TRACK:
        return 1;
    case CP_EM_HITTEST: {
        // Only the swatch counts as a hit, not the title or the gap beside it.
        const auto *pt = static_cast<const CP_POINT *>(data);
        return pt && DRW_POINT_IN_RECT(e->rect, *pt) ? 1 : 0;
    }
    case CP_EM_KILL:
        kill(p, e);
        return 0;
    case CP_EM_ENABLED: {
        thaw(p);
        // The new state is read from the element's flags, whereas the visibility message below
        // takes it from its argument.
        const int32_t on = (e->flags & CP_ELEMENT_F_ENABLED) ? 1 : 0;
        for (int i = 0; i < 3; i++) CP_ELEMENT_SETSTATE(e->window, fieldIndex(p, i), on);
        freeze(p);
        return 0;
    }
    case CP_EM_VISIBLE:
        thaw(p);
        for (int i = 0; i < 3; i++) CP_ELEMENT_SETVIS(e->window, fieldIndex(p, i), a);
        freeze(p);
        return 0;
    case CP_EM_SETVALUE:
        // Other value types are ignored. The colour is copied into the record, so the caller's
        // buffer need not outlive the message.
        if (a == CP_VT_COLOUR && data) setColour(p, static_cast<const CP_RGB *>(data));
        return 0;
    case CP_EM_GETVALUE:
        if (a == CP_VT_COLOUR && data) std::memcpy(data, &p->colour, sizeof(CP_RGB));
        return 0;
    case CP_EM_RECT:
        thaw(p);
        layout(p, a);
        freeze(p);
        return 0;
    default:
        return 0;
    }
}

/* ---------------------------------------------------------------- the fields' procedure */

// The picker whose record holds this field record: the field's window's
// pickers are asked (a field's user word is too narrow for a pointer).
static N_CP *pickerOf(const N_TN *field)
{
    const CPWIND *w = field && field->element ? field->element->window : nullptr;
    for (CPELEMENT *e = w ? w->elements : nullptr; e; e = e->next) {
        // Type and hook are both checked before the control pointer is cast, because the window's
        // list holds other kinds of element as well.
        auto *p = e->type == CP_ELEMENT_T_COLORPICKER && e->hook == _N_CP_ELEMENT_HOOK
                      ? static_cast<N_CP *>(e->control)
                      : nullptr;
        if (p && (field == &p->rField || field == &p->gField || field == &p->bField)) return p;
    }
    return nullptr;
}

void _N_CP_HANDLE_PROC(N_TN *field)
{
    N_CP *p = pickerOf(field);
    // Leaves the colour alone when no picker owns the field, while the picker itself is changing
    // its fields, and after its kill.
    if (!p || !p->live || !p->element) return;
    // The conversion drops any fraction, so 12.7 gives 12. The fields' range of 0 to 65535, set in
    // N_CP_INIT, keeps the value within 16 bits.
    auto component = [](const N_TN &f) { return uint16_t(int64_t(f.value)); };
    p->colour = {component(p->rField), component(p->gField), component(p->bField)};
    _N_CP_DRAW_COLOR(p);
}

/* ---------------------------------------------------------------- initialisation */

N_CP *N_CP_INIT(N_CP *record, CPWIND *window, const uint8_t *title, uint16_t swatch, uint16_t rIndex,
                uint16_t gIndex, uint16_t bIndex, uint16_t userWord)
{
    CPELEMENT *e = window ? CP_ELEMENT_FIND_BY_INDEX(window->elements, swatch) : nullptr;
    if (!e) return nullptr;
    // All the fields are checked before anything is written, so a refusal leaves the swatch
    // element as it was. A field may not be the swatch itself.
    for (uint16_t f : {rIndex, gIndex, bIndex})
        if (!CP_ELEMENT_FIND_BY_INDEX(window->elements, f) || f == swatch) {
            CP_CORE_ERRORC("colour picker field missing", -1, "N_CP_INIT");
            return nullptr;
        }
    N_CP *p = record;
    if (!p) {
        p = static_cast<N_CP *>(MEM_NEW_PTR(sizeof(N_CP), MEM_F_ALLOC | MEM_F_CLEAR));
        if (!p) return nullptr;
        p->owned = 1;
    }
    e->type = CP_ELEMENT_T_COLORPICKER;
    e->hook = _N_CP_ELEMENT_HOOK;
    e->control = e->hookData = p;
    // Only a record allocated here is handed over as kindData; the caller's own record must not be
    // freed with the element.
    if (p->owned) e->kindData = p;
    e->title[0] = 0;
    if (title) STR_COPY(e->title, title);
    CP_DRAG_ADD_ELEMENT_FLAVOR(window, swatch, CPDD_FLAVOR_RGBA);
    p->element = e;
    // Stays 0 while the field records are being set up, so that their first drawing cannot write
    // into the colour.
    p->live = 0;
    p->rIndex = int16_t(rIndex);
    p->gIndex = gIndex;
    p->bIndex = bIndex;
    p->userWord = userWord;
    p->colour = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        const uint16_t idx = fieldIndex(p, i);
        CPELEMENT *f = CP_ELEMENT_FIND_BY_INDEX(window->elements, idx);
        f->flags &= ~CP_ELEMENT_F_FROZEN;
        N_TN *rec = fieldRecord(p, i);
        // Each field stays hidden until the layout below has placed it, so it does not appear at
        // its old position.
        CP_ELEMENT_SETVIS(window, idx, 0);
        uint8_t label[256];
        // Strings 2, 3 and 4 of the list label R, G and B.
        STR_COPY(label, GETRESSTR(int16_t(kStrings), int16_t(2 + i)));
        N_TN_INIT(rec, window, idx, label, N_TN_K_INT, 1, nullptr, _N_CP_HANDLE_PROC, kFieldTextWidth, 0, 65535);
        rec->step = 100;
    }
    p->pen = CP_PEN_CLONE(CP_PEN_GET_STD(0), nullptr);
    // The picker sends itself the rectangle message to run the layout. That handler ends by
    // freezing the fields, so they must be thawed again before they are shown.
    CP_ELEMENT_DISPATCH_MESSAGE(e, CP_EM_RECT, 0, nullptr, 0);
    thaw(p);
    // The fields appear only if the swatch is visible; a picker set up hidden keeps them hidden.
    const int32_t visible = (e->flags & CP_ELEMENT_F_VISIBLE) ? 1 : 0;
    for (int i = 0; i < 3; i++) CP_ELEMENT_SETVIS(window, fieldIndex(p, i), visible);
    freeze(p);
    return p;
}

void N_CP_SETVAL(N_CP *p, const CP_RGB *colour)
{
    if (p && p->element && colour)
        CP_ELEMENT_DISPATCH_MESSAGE(p->element, CP_EM_SETVALUE, int16_t(CP_VT_COLOUR), const_cast<CP_RGB *>(colour), 0);
}

/* ---------------------------------------------------------------- the click */

static void dragColour(N_CP *p)
{
    CPELEMENT *e = p->element;
    // A copy, so the drag offers the colour it began with. Both entries point at locals of this
    // function, which must last until CP_DRAG returns.
    CP_RGB colour = p->colour;
    uint8_t text[256];
    _N_CP_COLOUR_TEXT(&colour, text);
    CPDD_FLAVOR entries[2] = {};
    entries[0].flavor = CPDD_FLAVOR_RGBA;
    entries[0].data = reinterpret_cast<uintptr_t>(&colour);
    entries[0].size = sizeof colour;
    entries[1].flavor = CPDD_FLAVOR_TEXT;
    // Skips the length byte and passes the length separately: R=1,G=2,B=3 is offered as 11 bytes.
    entries[1].data = reinterpret_cast<uintptr_t>(text + 1);
    entries[1].size = text[0];
    CP_DRAG(e->window, e->index, entries, 2, nullptr, &e->rect, 0);
}

void N_CP_HANDLE(N_CP *p, uint32_t index)
{
    if (!p || !p->element) return;
    CPELEMENT *e = p->element;
    CPWIND *w = e->window;
    // Fields are matched before the modifier keys are read, so Option or Command held on a field
    // neither copies nor pastes.
    for (int i = 0; i < 3; i++)
        if (index == fieldIndex(p, i)) {
            if (fieldElement(p, uint16_t(index))) N_TN_HANDLE(fieldRecord(p, i));
            return;
        }
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    // Tested before Command, so with both keys held the colour is copied. Copying changes nothing
    // and reports nothing.
    if (mods & CP_MODKEY_OPTION) {
        CP_CLIP_CLEAR();
        CP_CLIP_SET(&p->colour, sizeof(CP_RGB), CP_CLIP_RGBC);
        return;
    }
    if (mods & CP_MODKEY_CMD) {
        uint32_t size = 0;
        if (void *data = CP_CLIP_GET(&size, CP_CLIP_RGBC)) {
            // Data of another size is ignored, but the block is disposed of either way.
            if (size == sizeof(CP_RGB)) {
                CP_RGB c;
                std::memcpy(&c, data, sizeof c);
                N_CP_SETVAL(p, &c);
            }
            MEM_DISPOSE_PTR(&data);
        }
        if (CP_WIND_EXISTS(w) && p->element) CP_ELEMENT_DISPATCH_VALCHANGED(p->element, 1);
        return;
    }
    // Tested before the dialog, so that a press that turns into a drag does not open it.
    if (CP_DRAG_TEST_DRAG_START(w, e->index)) {
        dragColour(p);
        return;
    }
    CP_RGB c = p->colour;
    // The dialog edits a local copy, so cancelling leaves the picker unchanged. The window may
    // close meanwhile, so it is tested before the record is read again.
    if (CP_STDDLG_ASK_COLOR(&c, nullptr) && CP_WIND_EXISTS(w) && p->element) {
        N_CP_SETVAL(p, &c);
        // Reported separately because setting the value never reports a change.
        CP_ELEMENT_DISPATCH_VALCHANGED(p->element, 1);
    }
}

/* ---------------------------------------------------------------- registration */

static const CP_ELEMENT_KIND_DESC kPickerKind = {
    .hit =
        [](CPELEMENT *e, uint16_t index) {
            if (e && e->type == CP_ELEMENT_T_COLORPICKER) N_CP_HANDLE(static_cast<N_CP *>(e->control), index);
        },
    .focusFields = [](CPELEMENT *e, uint16_t indexes[3]) -> int32_t {
        const auto *p = e && e->type == CP_ELEMENT_T_COLORPICKER ? static_cast<const N_CP *>(e->control) : nullptr;
        if (!p || !indexes) return 0;
        indexes[0] = uint16_t(p->rIndex);
        indexes[1] = p->gIndex;
        indexes[2] = p->bIndex;
        return 1;
    },
    // A dropped colour becomes the picker's.
    .dropFlavor = CPDD_FLAVOR_RGBA,
    .takeDrop =
        [](CPELEMENT *e, const void *data, uint32_t size) {
            // Longer data is accepted and only its first CP_RGB is used; shorter data is refused,
            // since the copy would read past its end.
            if (!e || e->type != CP_ELEMENT_T_COLORPICKER || size < sizeof(CP_RGB)) return;
            CP_RGB c;
            std::memcpy(&c, data, sizeof c);
            // Sets the colour and the fields; no change is reported from here.
            N_CP_SETVAL(static_cast<N_CP *>(e->control), &c);
        },
};

void N_CP_REGISTER(void)
{
    CP_ELEMENT_KIND_REGISTER(CP_ELEMENT_T_COLORPICKER, &kPickerKind);
}
