/*
 * texted.cpp -- CP_TEXTED_: text editors (see texted.h).
 *
 * Divisions, in order: the editor's context; the element and window an
 * editor belongs to; life and lookup; text; selection, style and
 * scrolling; focus, clicks, drawing and commands.
 */
#include "gui/texted.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"

// Keeps the text editors in one global list and ties each one's TE_REC, which holds the text,
// selection and styles, to a view and an element. Work on the record mostly runs inside an
// EditorContext, which points the record at the view's drawing state for that time; methods that
// then redraw or notify the hook close the context first. CP_TEXTED_FOCUS deactivates the other
// editors before activating one, and commands, keys and idle time go to that active editor through
// CP_TEXTED_GET_THE_ONE.
CP_TEXTED *gTEXTEDS = nullptr;

/* ---------------------------------------------------------------- the editor's context */

namespace {
// GDI_ENTER of the editor's view with the port's colours saved and the
// editor's set; the destructor restores and leaves, once. Without a live
// view nothing is entered and the record draws nothing.
class EditorContext {
public:
    // Needs ed->te, so it cannot serve CP_TEXTED_NEW before the record exists; that method enters
    // the view by hand.
    explicit EditorContext(CP_TEXTED *ed) : ed_(ed)
    {
        if (!ed_->view || !CP_VIEW_EXISTS(&ed_->view)) {
            ed_->te->gdi = nullptr;
            return;
        }
        gdi_ = &ed_->view->gdi;
        ed_->te->gdi = gdi_;
        GDI_ENTER(gdi_, &save_);
        // The colours are read after GDI_ENTER and put back before GDI_LEAVE, so both steps touch
        // the same entered port.
        if (RAS_PORT *p = gdi_->port) {
            fore_ = p->fore;
            back_ = p->back;
            p->fore = ed_->fore;
            p->back = ed_->back;
        }
    }
    ~EditorContext() { leave(); }
    void leave(void)
    {
        if (!gdi_) return;
        if (RAS_PORT *p = gdi_->port) {
            p->fore = fore_;
            p->back = back_;
        }
        GDI_LEAVE(gdi_, &save_);
        // Clearing gdi_ makes a second call do nothing, which lets a method leave early and still
        // run the destructor.
        gdi_ = nullptr;
    }
    CPGDI *gdi(void) const { return gdi_; }

private:
    CP_TEXTED *ed_;
    CPGDI *gdi_ = nullptr;
    CPGDISAVE save_{};
    CP_RGB fore_{}, back_{};
};

// A text offered to the application hook (code 17) on its way in: the
// hook converts a copy of ours in place, or hands a new block (answer
// non-zero) that we free. A converted text that got shorter is padded
// with zeros at its end; they are not part of it.
class InText {
public:
    // The object owns its copy and any block the hook hands over, and frees both in the
    // destructor. Pass it by reference, as replaceAll takes it, since a copied object would free
    // the same blocks again.
    InText(const uint8_t *text, uint32_t length)
    {
        if (text && length) copy_ = static_cast<uint8_t *>(MEM_COPY_MEM(text, length, MEM_F_ALLOC));
        // Null text, zero length and a failed copy all end here, with text() null and length() 0.
        if (!copy_) return;
        uint8_t *addr = copy_;
        length_ = length;
        if (CP_APP_HOOK_CALL(CP_APP_HOOK_TEXT_TO_OS, 0, 0, 0, length, &addr) && addr != copy_) {
            owned_ = addr;
            // A hook that hands back null gives an empty text, and the trimming below then stops
            // at once.
            length_ = addr ? MEM_GET_SIZE_PTR(addr) : 0;
        }
        // Trailing zeros are dropped whether or not the hook converted anything: the five bytes a,
        // b, c, 0, 0 give a length of 3.
        text_ = addr;
        while (length_ && !text_[length_ - 1]) length_--;
    }
    ~InText()
    {
        MEM_DISPOSE_PTR(&copy_);
        MEM_DISPOSE_PTR(&owned_);
    }
    const uint8_t *text(void) const { return text_; }
    int32_t length(void) const { return int32_t(std::min<uint32_t>(length_, uint32_t(TE_MAX_TEXT))); }

private:
    uint8_t *copy_ = nullptr, *owned_ = nullptr, *text_ = nullptr;
    uint32_t length_ = 0;
};

// key is the typed key, or null when the change came from a command or a replaced text. Callers
// close their EditorContext first, so the hook runs with the view left and the port's colours
// restored.
void notify(CP_TEXTED *ed, uint16_t *key)
{
    if (ed->hook) ed->hook(ed, CP_TEXTED_H_CHANGED, key, ed->userData);
}
}  // namespace

/* ---------------------------------------------------------------- element and window */

static CPWIND *ownerWindow(const CPELEMENT *element) { return element ? element->window : nullptr; }

// The element must not be null; CP_TEXTED_FOCUS tests that before calling.
static bool inTabOrder(const CPELEMENT *element) { return (element->flags & CP_ELEMENT_F_TABLIST) != 0; }

// The element's kind keeps one line in one style (text fields).
static bool plainText(const CPELEMENT *element)
{
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_OF(element);
    return d && d->plainText;
}

// The owner window's drawing is suspended (a pane window not shown).
static bool drawSuspended(const CP_TEXTED *ed)
{
    // An editor without an element has no owner window and so never counts as suspended.
    const CPWIND *w = ownerWindow(ed->element);
    return w && (w->flags & CP_WIND_F_SUSPENDED);
}

/* ---------------------------------------------------------------- life and lookup */

CP_TEXTED *CP_TEXTED_NEW(CPVIEW *view, CPELEMENT *element, CP_RECT rect, const uint8_t *fontName, uint16_t face,
                         uint16_t size, uint32_t allocFlags, CP_TEXTED_HOOK hook, void *userData)
{
    const CPFONT *font = fontName ? CP_FONTS_FIND_BY_NAME(fontName) : nullptr;
    if (!font) {
        char name[256] = "";
        if (fontName) STR_P2C(fontName, name);
        CP_CORE_ERRORC("[TEXTED] font not in the font table", -1, name);
        return nullptr;
    }
    auto *ed = static_cast<CP_TEXTED *>(MEM_NEW_PTR(sizeof(CP_TEXTED), allocFlags | MEM_F_CLEAR));
    if (!ed) {
        CP_CORE_ERRORC("[TEXTED] no memory for an editor", -108, "CP_TEXTED_NEW");
        return nullptr;
    }
    STR_COPY_MAX(ed->fontName, fontName, 63);
    ed->size = size;
    ed->face = face;
    ed->viewRect = rect;
    ed->view = view;
    ed->element = element;
    ed->hook = hook;
    ed->userData = userData;
    ed->fore = ap.text;
    ed->back = ap.field;
    // The text starts 2 to the right of the view rectangle. CP_TEXTED_SET_VIEW_RECT uses the same
    // inset and CP_TEXTED_GET_SCROLL adds 2 to cancel it, so the three have to change together.
    const CP_RECT dest{rect.top, int16_t(rect.left + 2), rect.bottom, rect.right};
    // A size of 0 becomes 12 in the style only; ed->size keeps the 0.
    const TE_STYLE style{font->number, face, size ? size : uint16_t(12), ed->fore};
    CPGDI *gdi = view ? &view->gdi : nullptr;
    CPGDISAVE save{};
    CP_RGB fore{}, back{};
    if (gdi) {
        GDI_ENTER(gdi, &save);
        GDI_SET_TEXT_SPECS(gdi, ed->fontName, face, size);
        if (RAS_PORT *p = gdi->port) {
            fore = p->fore;
            back = p->back;
            p->fore = ed->fore;
            p->back = ed->back;
        }
    }
    ed->te = TE_STYLE_NEW(&dest, &rect, gdi, &style);
    if (ed->te) TE_AUTO_VIEW(ed->te, 1);
    if (gdi) {
        if (RAS_PORT *p = gdi->port) {
            p->fore = fore;
            p->back = back;
        }
        GDI_LEAVE(gdi, &save);
    }
    if (!ed->te) {
        MEM_DISPOSE_PTR(&ed);
        CP_CORE_ERRORC("[TEXTED] no memory for the text", -108, "CP_TEXTED_NEW");
        return nullptr;
    }
    // Linked last, so an editor found in the list has its TE_REC and the other methods can use
    // ed->te without testing it.
    MEM_LLD_LINK_BEFORE(ed, &gTEXTEDS);
    return ed;
}

void CP_TEXTED_KILL(CP_TEXTED *ed)
{
    if (!ed) return;
    TE_DISPOSE(&ed->te);
    MEM_LLD_UNLINK(ed, &gTEXTEDS);
    MEM_DISPOSE_PTR(&ed);
}

CP_TEXTED *CP_TEXTED_FIND_BY_ELEMENT(const CPELEMENT *element)
{
    // A null element matches the first editor that was made without one.
    for (CP_TEXTED *ed = gTEXTEDS; ed; ed = ed->next)
        if (ed->element == element) return ed;
    return nullptr;
}

CP_TEXTED *CP_TEXTED_GET_THE_ONE(CPWIND **window)
{
    for (CP_TEXTED *ed = gTEXTEDS; ed; ed = ed->next) {
        if (!ed->active) continue;
        // *window is written only when an active editor with an element is found; otherwise the
        // caller's value stays.
        if (window && ed->element) *window = ownerWindow(ed->element);
        return ed;
    }
    return nullptr;
}

/* ---------------------------------------------------------------- text */

uint32_t CP_TEXTED_COUNT_TEXT(const CP_TEXTED *ed) { return ed ? uint32_t(TE_LENGTH(ed->te)) : 0; }

void CP_TEXTED_GET_TEXT(const CP_TEXTED *ed, uint8_t *buffer, uint32_t length, uint32_t offset)
{
    if (!ed || !buffer || !length) return;
    const uint32_t total = uint32_t(TE_LENGTH(ed->te));
    // This test also keeps total - offset from wrapping below zero. With 10 characters, offset 8
    // and length 5, two bytes are copied; no terminator is added and no count returned, so the
    // caller works out the size from CP_TEXTED_COUNT_TEXT.
    if (offset >= total) return;
    const uint32_t n = std::min(length, total - offset);
    std::memcpy(buffer, ed->te->text.data() + offset, n);
    // The hook gets the caller's buffer, not the record, so a conversion in place leaves the
    // editor's own text as it was.
    CP_APP_HOOK_CALL(CP_APP_HOOK_TEXT_FROM_OS, 0, 0, 0, n, buffer);
}

// Step 3 of replacing the text: empty means select all and delete.
static void replaceAll(CP_TEXTED *ed, const InText &in)
{
    if (in.length() == 0) {
        TE_SET_SELECT(ed->te, 0, TE_LENGTH(ed->te));
        TE_DELETE(ed->te);
    } else {
        TE_SET_TEXT(ed->te, in.text(), in.length());
    }
}

void CP_TEXTED_SET_TEXT(CP_TEXTED *ed, const uint8_t *text, uint32_t length)
{
    if (!ed) return;
    {
        const InText in(text, length);
        // A suspended window takes the new text under a draw lock and is not redrawn here. No
        // EditorContext is opened on this path, so te->gdi has to be set by hand.
        if (drawSuspended(ed) && ed->view && CP_VIEW_EXISTS(&ed->view)) {
            CPGDI *gdi = &ed->view->gdi;
            GDI_SET_DRAW_LOCK(gdi, 1);
            ed->te->gdi = gdi;
            replaceAll(ed, in);
            GDI_SET_DRAW_LOCK(gdi, 0);
        } else {
            {
                // The inner braces close this context before CP_TEXTED_DRAW opens one of its own.
                EditorContext ctx(ed);
                replaceAll(ed, in);
            }
            CP_TEXTED_DRAW(ed);
        }
    }
    notify(ed, nullptr);
}

void CP_TEXTED_SET_TEXT_NO_DRAW(CP_TEXTED *ed, const uint8_t *text, uint32_t length)
{
    if (!ed) return;
    const InText in(text, length);
    EditorContext ctx(ed);
    if (CPGDI *gdi = ctx.gdi()) {
        // The clip is the view rectangle moved 1000 up and left, so drawing done by the
        // replacement falls outside the box: top 20, left 10, bottom 220, right 310 become -980,
        // -990, -780, -690. It has to be restored while the context is still open, which is why
        // that comes last.
        CP_RECT away = ed->viewRect;
        away.top = int16_t(away.top - 1000);
        away.bottom = int16_t(away.bottom - 1000);
        away.left = int16_t(away.left - 1000);
        away.right = int16_t(away.right - 1000);
        GDI_SET_CLIP_RECT(gdi, &away);
    }
    // Only the record is deactivated and activated again around the change; ed->active stays set,
    // so the editor keeps the focus. The hook is not told of the new text.
    if (ed->active) TE_DEACTIVATE(ed->te);
    replaceAll(ed, in);
    if (ed->active) TE_ACTIVATE(ed->te);
    if (CPGDI *gdi = ctx.gdi()) GDI_RESTORE_CLIP(gdi);
}

void CP_TEXTED_SET_INSERT_TEXT(CP_TEXTED *ed, const uint8_t *text, uint32_t length, uint32_t position)
{
    CP_TEXTED_SET_INSERT_STYLED(ed, text, length, position, nullptr, 0);
}

void CP_TEXTED_SET_INSERT_STYLED(CP_TEXTED *ed, const uint8_t *text, uint32_t length, uint32_t position,
                                 const void *scrap, uint32_t scrapSize)
{
    if (!ed) return;
    {
        const InText in(text, length);
        EditorContext ctx(ed);
        TE_REC *te = ed->te;
        // An inactive record is activated for the insertion and put back afterwards. ed->active is
        // not touched, so CP_TEXTED_GET_THE_ONE does not see the editor as focused.
        const bool wasActive = te->active;
        if (!wasActive) TE_ACTIVATE(te);
        TE_AUTO_VIEW(te, 0);
        const uint32_t n = uint32_t(in.length());
        // A text already over the limit loses as many characters from its start as are about to
        // come in, so it does not keep growing. The position moves along: with 20 new characters,
        // 500 becomes 480 and 5 becomes 0.
        if (uint32_t(TE_LENGTH(te)) > CP_TEXTED_LIMIT) {
            TE_SET_SELECT(te, 0, int32_t(n));
            TE_DELETE(te);
            position = position > n ? position - n : 0;   // never before the start
        }
        TE_AUTO_VIEW(te, 1);
        // A position past the end appends, so a caller may pass a very large number for that.
        const int32_t at = int32_t(std::min<uint32_t>(position, uint32_t(TE_LENGTH(te))));
        TE_SET_SELECT(te, at, at);
        if (scrap) TE_STYLE_INSERT(te, in.text(), in.length(), static_cast<const uint8_t *>(scrap), scrapSize);
        else TE_INSERT(te, in.text(), in.length());
        if (!wasActive) TE_DEACTIVATE(te);
    }
    CP_TEXTED_DRAW(ed);
}

void CP_TEXTED_SET_ALIGNMENT(CP_TEXTED *, int16_t) {}

/* ---------------------------------------------------------------- selection, style and scrolling */

int32_t CP_TEXTED_GET_SELECTION(const CP_TEXTED *ed, uint32_t *start, uint32_t *end)
{
    if (!ed) return 0;
    // Both ends are filled in for a bare caret too; only the answer tells it (0) from a selection
    // (1).
    if (start) *start = uint32_t(ed->te->selStart);
    if (end) *end = uint32_t(ed->te->selEnd);
    return ed->te->selStart != ed->te->selEnd ? 1 : 0;
}

void CP_TEXTED_SET_SELECTION(CP_TEXTED *ed, uint32_t start, uint32_t end)
{
    if (!ed) return;
    {
        EditorContext ctx(ed);
        // Limited before the cast, since a value such as 0xFFFFFFFF would turn negative as an
        // int32_t.
        TE_SET_SELECT(ed->te, int32_t(std::min<uint32_t>(start, uint32_t(TE_MAX_TEXT))),
                      int32_t(std::min<uint32_t>(end, uint32_t(TE_MAX_TEXT))));
    }
    CP_TEXTED_DRAW(ed);
}

void CP_TEXTED_SET_STYLE(CP_TEXTED *ed, uint32_t start, uint32_t end, CP_TEXTED_STYLE style, uint32_t mask)
{
    if (!ed) return;
    TE_STYLE s{};
    uint16_t mode = 0;
    if (mask & CP_TEXTED_S_FONT) {
        // An unknown font name leaves TE_DO_FONT out of the mode, so the font stays while the
        // other requested attributes still apply.
        if (const CPFONT *f = CP_FONTS_FIND_BY_NAME(style.fontName)) {
            s.font = f->number;
            mode |= TE_DO_FONT;
        }
    }
    if (mask & CP_TEXTED_S_SIZE) s.size = style.size, mode |= TE_DO_SIZE;
    if (mask & CP_TEXTED_S_FACE) s.face = style.face & 0xFF, mode |= TE_DO_FACE;
    if (mask & CP_TEXTED_S_COLOR) s.color = style.color, mode |= TE_DO_COLOR;
    TE_REC *te = ed->te;
    // The range to be styled is put into the record's selection for the moment, so the user's
    // selection, the anchor and the scroll position are saved here and put back at the end.
    const int32_t selA = te->selStart, selB = te->selEnd, anchor = te->anchor;
    const int16_t destTop = te->dest.top;
    EditorContext ctx(ed);
    const int32_t len = TE_LENGTH(te);
    const int32_t a = int32_t(std::min<uint32_t>(start, uint32_t(len))), b = int32_t(std::min<uint32_t>(end, uint32_t(len)));
    // Written directly instead of through CP_TEXTED_SET_SELECTION, which would redraw. start and
    // end may come in either order and are cut to the text's length.
    te->selStart = std::min(a, b);
    te->selEnd = std::max(a, b);
    const bool draw = !(mask & CP_TEXTED_S_NODRAW) && !(ctx.gdi() && ctx.gdi()->drawLock);
    TE_SET_STYLE(te, mode, &s, draw ? 1 : 0);
    te->selStart = selA;
    te->selEnd = selB;
    te->anchor = anchor;
    // Undoes any scrolling the style change caused. If top went from -40 to -28, dv is -12; moving
    // bottom by the same amount keeps the height that the new style gave.
    const int16_t dv = int16_t(destTop - te->dest.top);
    te->dest.top = int16_t(te->dest.top + dv);
    te->dest.bottom = int16_t(te->dest.bottom + dv);
}

void CP_TEXTED_GET_STYLE(const CP_TEXTED *ed, int16_t offset, CP_TEXTED_STYLE *style)
{
    if (!ed || !style) return;
    const TE_STYLE s = TE_GET_STYLE(ed->te, offset, nullptr, nullptr);
    style->size = s.size;
    style->face = s.face;
    style->color = s.color;
}

static int32_t allLinesHeight(const TE_REC *te) { return TE_GET_HEIGHT(te, TE_LINE_COUNT(te) - 1, 0); }

void CP_TEXTED_GET_BOX_SIZE(const CP_TEXTED *ed, uint16_t *width, uint16_t *height)
{
    if (!ed) return;
    if (width) *width = uint16_t(ed->te->dest.right - ed->te->dest.left);
    if (height) *height = uint16_t(allLinesHeight(ed->te));
}

void CP_TEXTED_GET_SCROLL(const CP_TEXTED *ed, uint16_t *h, uint16_t *v)
{
    if (!ed) return;
    const TE_REC *te = ed->te;
    // For an unscrolled box with view.left 10, dest.left is 12 and the result 0.
    if (h) *h = uint16_t(te->view.left - te->dest.left + 2);
    if (v) *v = uint16_t(te->view.top - te->dest.top);
}

void CP_TEXTED_GET_SCROLL_MAX(const CP_TEXTED *ed, uint16_t *h, uint16_t *v)
{
    if (!ed) return;
    const TE_REC *te = ed->te;
    const int32_t mh = (te->dest.right - te->dest.left) + 4 - (te->view.right - te->view.left);
    const int32_t mv = allLinesHeight(te) - (te->view.bottom - te->view.top);
    // A text smaller than its box gives a negative difference, which would become a large number
    // as uint16_t, so it is answered as 0. A height of 500 in a box of 200 gives 300.
    if (h) *h = uint16_t(mh > 0 ? mh : 0);
    if (v) *v = uint16_t(mv > 0 ? mv : 0);
}

void CP_TEXTED_SET_SCROLL(CP_TEXTED *ed, int32_t h, uint32_t v)
{
    if (!ed) return;
    uint16_t ch = 0, cv = 0;
    CP_TEXTED_GET_SCROLL(ed, &ch, &cv);
    EditorContext ctx(ed);
    // The casts through int16_t bring back a negative scroll that CP_TEXTED_GET_SCROLL returned as
    // unsigned: 65533 is -3 again. The difference is current minus wanted, so going from 30 to 50
    // gives -20 and moves the text up. h and v are not limited here; CP_TEXTED_GET_SCROLL_MAX
    // gives the bounds.
    const int32_t dh = int32_t(int16_t(ch)) - h, dv = int32_t(int16_t(cv)) - int32_t(v);
    if (dh || dv) TE_SCROLL(ed->te, dh, dv);
    else TE_UPDATE(ed->te, &ed->te->view);
}

void CP_TEXTED_SET_VIEW_RECT(CP_TEXTED *ed, const CP_RECT *rect)
{
    if (!ed || !rect) return;
    // Kept besides the record's own rectangles because CP_TEXTED_DRAW updates this one.
    ed->viewRect = *rect;
    const CP_RECT dest{rect->top, int16_t(rect->left + 2), rect->bottom, rect->right};
    {
        EditorContext ctx(ed);
        TE_SET_RECTS(ed->te, &dest, rect);
    }
    CP_TEXTED_DRAW(ed);
}

/* ---------------------------------------------------------------- focus, clicks, drawing, commands */

void CP_TEXTED_FOCUS(CP_TEXTED *ed)
{
    // The others lose the focus even when ed is null or cannot take it, so a null ed simply clears
    // the focus. Each defocus opens and closes its own context before the one below is opened.
    for (CP_TEXTED *o = gTEXTEDS; o; o = o->next)
        if (o != ed && o->active) CP_TEXTED_DEFOCUS(o);
    // An editor with an element takes the focus only if that element is in the Tab list; one
    // without an element always may.
    if (!ed || ed->active || (ed->element && !inTabOrder(ed->element))) return;
    EditorContext ctx(ed);
    TE_ACTIVATE(ed->te);
    ed->active = 1;
}

void CP_TEXTED_DEFOCUS(CP_TEXTED *ed)
{
    if (!ed) return;
    EditorContext ctx(ed);
    TE_DEACTIVATE(ed->te);
    ed->active = 0;
}

static bool isLive(const CP_TEXTED *ed)
{
    // Compares addresses only, so ed may point to an editor that has already been disposed of.
    for (const CP_TEXTED *o = gTEXTEDS; o; o = o->next)
        if (o == ed) return true;
    return false;
}

// While the button is held: one turn of the event cycle, then the mouse
// in the editor's view. A mouse that has not moved since the click began
// says nothing (the click's own point stands).
struct Tracking {
    CP_TEXTED *ed;
    CP_POINT mouse;
};

static int32_t trackMouse(CP_POINT *local, void *data)
{
    // The answer is 0 once the button is up, the program quits or the editor or its view is gone,
    // 2 while the button is held without movement, leaving *local unwritten, and 1 with a new
    // point in *local.
    auto *t = static_cast<Tracking *>(data);
    if (!gMACOS || !gMACOS->buttons[0] || gMACOS->quit) return 0;
    _Mac_EventCycle(0);
    // The event cycle can run code that kills the editor or its view, so both are looked up again
    // before the editor's fields are used.
    if (!isLive(t->ed) || !t->ed->view || !CP_VIEW_EXISTS(&t->ed->view)) return 0;
    // The button is tested again because the event cycle may have seen it released. After a
    // movement the new point is still reported, and the next call ends the tracking.
    if (ap.mouse.v == t->mouse.v && ap.mouse.h == t->mouse.h) return gMACOS->buttons[0] && !gMACOS->quit ? 2 : 0;
    t->mouse = ap.mouse;
    CP_VIEW_GLOBAL_TO_LOCAL_POINT(t->ed->view, &ap.mouse, local);
    return 1;
}

static bool inRegion(const std::vector<CP_RECT> &rgn, CP_POINT pt)
{
    // Right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10. An empty
    // region holds no point.
    return std::any_of(rgn.begin(), rgn.end(), [pt](const CP_RECT &r) {
        return pt.v >= r.top && pt.v < r.bottom && pt.h >= r.left && pt.h < r.right;
    });
}

// Drags the selection out of the editor: 'TEXT' (the selected characters
// where they stand in the text) and 'styl' (their style scrap). A text
// field's own editor is no drop target of its drag; any other editor is.
static void dragSelection(CP_TEXTED *ed, EditorContext &ctx, const std::vector<CP_RECT> &rgn)
{
    TE_REC *te = ed->te;
    // front() needs at least one rectangle; the caller makes sure of that by finding the click
    // inside the region first.
    CP_RECT bounds = rgn.front();
    for (const CP_RECT &r : rgn) DRW_UNIONRECT(&bounds, &r, &bounds);
    // entries[1] points into this vector, so it has to live until CP_DRAG returns.
    const std::vector<uint8_t> scrap = TE_GET_STYLE_SCRAP(te, te->selStart, te->selEnd);
    CPDD_FLAVOR entries[2] = {};
    entries[0].flavor = CPDD_FLAVOR_TEXT;
    entries[0].data = reinterpret_cast<uintptr_t>(te->text.data() + te->selStart);
    entries[0].size = uint32_t(te->selEnd - te->selStart);
    int32_t count = 1;
    if (!scrap.empty()) {
        entries[1].flavor = CPDD_FLAVOR_STYL;
        entries[1].data = reinterpret_cast<uintptr_t>(scrap.data());
        entries[1].size = uint32_t(scrap.size());
        count = 2;
    }
    // The view is left before the drag starts, so the drag runs with the port's own colours; the
    // caller's destructor then finds nothing left to do.
    ctx.leave();
    CPELEMENT *e = ed->element;
    CP_DRAG(e->window, e->index, entries, count, &bounds, nullptr, plainText(e) ? 0u : uint32_t(CPDD_F_SELFDROP));
}

int32_t CP_TEXTED_CLICK(CP_TEXTED *ed, CP_POINT local)
{
    // A click does not give the focus: CP_TEXTED_FOCUS has to come first, or the click is ignored.
    if (!ed || !ed->active) return 0;
    EditorContext ctx(ed);
    // A press in the selection that moves away with the button down drags
    // it; anywhere else, or without the move, the click places the caret.
    CPELEMENT *e = ed->element;
    // Without an element in a window there is no source for a drag, so such a click goes straight
    // to TE_CLICK.
    if (e && e->window && ed->te->selStart != ed->te->selEnd) {
        const std::vector<CP_RECT> rgn = TE_GET_HILITE_RGN(ed->te);
        if (inRegion(rgn, local) && CP_DRAG_TEST_DRAG_START(e->window, e->index)) {
            dragSelection(ed, ctx, rgn);
            return 0;
        }
    }
    Tracking t{ed, ap.mouse};
    TE_CLICK(ed->te, local, TEST_KEYMODIFIER(3), trackMouse, &t);
    return 0;
}

void CP_TEXTED_DRAW(CP_TEXTED *ed)
{
    // Quietly does nothing while the view is missing, locked or hidden or its window suspended, so
    // the callers above can ask for a redraw without testing that themselves. Nothing is
    // remembered for later.
    if (!ed || !ed->view || !CP_VIEW_EXISTS(&ed->view)) return;
    if (ed->view->gdi.drawLock || drawSuspended(ed) || !CP_VIEW_IS_VISIBLE(ed->view)) return;
    EditorContext ctx(ed);
    // The lines, and below them the rest of the view rectangle erased.
    TE_UPDATE(ed->te, &ed->viewRect);
}

void CP_TEXTED_EDIT(CP_TEXTED *ed, int16_t command)
{
    if (!ed) return;
    uint32_t start = 0, end = 0;
    const CP_ELEMENT_KIND_DESC *d = CP_ELEMENT_KIND_OF(ed->element);
    // The element's kind may name the range a command works on. It is selected before the switch,
    // in a context of its own, and applies to every command; without a range the current selection
    // stands.
    if (d && d->editRange && d->editRange(ed->element, &start, &end))
        CP_TEXTED_SET_SELECTION(ed, start, end);
    bool changed = false;
    {
        EditorContext ctx(ed);
        TE_REC *te = ed->te;
        switch (command) {
        case CP_TEXTED_CMD_COPY: TE_COPY(te); break;
        case CP_TEXTED_CMD_PASTE:
            // Only a document view pastes with styles; elsewhere the characters alone are taken.
            if (ed->view && (ed->view->kind & CP_VIEW_K_DOCUMENT)) TE_STYLE_PASTE(te);
            else TE_PASTE(te);
            changed = true;
            break;
        case CP_TEXTED_CMD_CUT: TE_CUT(te); changed = true; break;
        case CP_TEXTED_CMD_SELECTALL: TE_SET_SELECT(te, 0, TE_LENGTH(te)); break;
        case CP_TEXTED_CMD_CLEAR: TE_DELETE(te); changed = true; break;
        default: break;
        }
    }
    // Copying and selecting all leave changed false. A paste, cut or clear is reported even if it
    // found nothing to work on.
    if (changed) notify(ed, nullptr);
}

int32_t _CP_TEXTED_CMD(int16_t command)
{
    CP_TEXTED *ed = CP_TEXTED_GET_THE_ONE(nullptr);
    // 0 tells the caller that no editor has the focus; with one, the answer is 1 even for a
    // command that CP_TEXTED_EDIT does not know.
    if (!ed) return 0;
    CP_TEXTED_EDIT(ed, command);
    return 1;
}

int32_t _CP_TEXTED_KEY(uint16_t *key)
{
    CP_TEXTED *ed = CP_TEXTED_GET_THE_ONE(nullptr);
    if (!ed || !key) return 0;
    // The filter gets the key by pointer and may replace it, or set it to 0 to drop it. An answer
    // of 1 or a key of 0 returns 0, as if no editor had taken the key.
    if (ed->hook && ed->hook(ed, CP_TEXTED_H_KEYFILTER, key, ed->userData) == 1) return 0;
    if (*key == 0) return 0;
    // With its view gone the editor still takes the key, but the text does not change and the hook
    // hears nothing.
    if (!CP_VIEW_EXISTS(&ed->view)) return 1;
    {
        EditorContext ctx(ed);
        TE_KEY(ed->te, *key);
    }
    notify(ed, key);
    return 1;
}

void _CP_TEXTED_IDLE(void)
{
    CP_TEXTED *ed = CP_TEXTED_GET_THE_ONE(nullptr);
    // Only the focused editor gets idle time.
    if (!ed) return;
    EditorContext ctx(ed);
    TE_IDLE(ed->te);
}
