/*
 * poster.cpp -- the poster frame element, its property requests and
 * replies, and the poster editor: its dialog, picture, crop outline and
 * crop dragging.
 */
#include "ui/content/poster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/propform.h"
#include "app/swixel.h"
#include "content/thingprop.h"
#include "controls/mousetrack.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "render/prxitems.h"
#include "ui/content/guidrop.h"

namespace {

constexpr const char *kLocation = "poster.cpp";
constexpr int32_t kPaneOptions = 46;
constexpr uint32_t kPaneId = 1;
// Both titles are Pascal strings whose first byte is the length in octal: \006 counts the 6
// letters of "Poster", \015 is 13 for "Poster editor". Changing a text means changing its length
// byte too.
const uint8_t kPaneTitle[] = "\006Poster";
const uint8_t kEditTitle[] = "\015Poster editor";
constexpr uint32_t kClipThing = CP_FOURCC("clip"), kVideo = CP_FOURCC("VISO");
// The picture is 360 by 288, which gives the aspect of 1.25. The other two are in percent of the
// picture, not pixels: how near the mouse must come to an edge or the centre, and the smallest
// width or height a crop drag may leave.
constexpr float kAspect = 1.25f, kNear = 1.5f, kMinimum = 10.0f;
constexpr int16_t kPictureWidth = 360, kPictureHeight = 288, kPictureDepth = 32;
constexpr int16_t kCursorEdgeH = 2004, kCursorEdgeV = 2022, kCursorMove = 2007;
constexpr uint32_t kDialogKind = 16;

// Elements and editors: one list, one counter.
struct Entry {
    // Each entry carries one of the two pointers and leaves the other null. The ids come from the
    // shared counter, so a lookup or removal by id cannot confuse an element with an editor.
    KELD_GUI_POSTER_ELEMENT *element;
    KELD_GUI_POSTER_EDIT_ELEMENT *editor;
};
std::vector<Entry> sEntries;
// Raised before use, so the first id is 1 and the add functions can return 0 for failure.
uint32_t sLastId;

KELD_GUI_POSTER_EDIT_ELEMENT *findEditor(uint32_t id)
{
    for (const Entry &e : sEntries)
        if (e.editor && e.editor->id == id) return e.editor;
    return nullptr;
}
// Takes the entry out without freeing the object. The removers call it first, so that callbacks
// arriving while the pane or the requester goes down no longer find the object.
void forget(uint32_t id)
{
    sEntries.erase(std::remove_if(sEntries.begin(), sEntries.end(),
                                  [&](const Entry &e) {
                                      return (e.element && e.element->id == id) || (e.editor && e.editor->id == id);
                                  }),
                   sEntries.end());
}

// Remove and Edit share one flag because both need an existing value. Without a pane window
// nothing happens, so the function can be called before the pane's init or after its kill has
// begun.
void setButtons(KELD_GUI_POSTER_ELEMENT *p, bool set, bool removeEdit, bool go)
{
    CPWIND *w = p->paneWindow;
    if (!w) return;
    CP_ELEMENT_SETSTATE(w, KELD_GUI_POSTER_E_SET, set);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_POSTER_E_REMOVE, removeEdit);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_POSTER_E_EDIT, removeEdit);
    CP_ELEMENT_SETSTATE(w, KELD_GUI_POSTER_E_GOTO, go);
}

// The result points into the reply held in p->data, so it lasts only until that data is freed or
// replaced; fetch it again after anything that may bring a new reply. A missing value or one
// shorter than the record gives null.
KELD_GUI_POSTER_FRAME *keptRecord(KELD_GUI_POSTER_ELEMENT *p)
{
    if (!p->data || !p->data->value || p->data->size < KELD_GUI_POSTER_RECORD_SIZE) return nullptr;
    return reinterpret_cast<KELD_GUI_POSTER_FRAME *>(p->data->value);
}

// A write of the record (null: the value removed); the buttons wait for its reply.
void write(KELD_GUI_POSTER_ELEMENT *p, const KELD_GUI_POSTER_FRAME *record)
{
    // With the buttons off the user cannot start a second request from here while p->job, which
    // has room for one job number, waits for this one. The completion turns them on again.
    setButtons(p, false, false, false);
    p->job = KELD_COM_PROP_SET_EXT(p->clip, kClipThing, record, record ? KELD_GUI_POSTER_RECORD_SIZE : 0,
                                   KELD_GUI_POSTER_PROPERTY, nullptr, 0, _KELD_GUI_POSTER_ELEMENT_PROP_COMPLETION,
                                   p->id, 0, KELD_GUI_POSTER_KIND);
    // On this path no job is left to wait for, so the buttons stay off until a later clip change
    // brings a new reply.
    if (!p->job) CP_CORE_ERRORC("[POSTER] The poster frame could not be written", int32_t(p->clip), kLocation);
}

bool askQuestion(int16_t item)
{
    uint8_t text[256];
    GET_IND_STRING(text, KELD_GUI_POSTER_STR, item);
    return CP_STDDLG_ASK_QUESTION(text, 0, 0) == 1;
}

// Questions, the owner's hook and the editor dialog can all run other code that removes the
// element. The id is therefore saved first, and p is looked up again before it is used after such
// a call.
void clicked(KELD_GUI_POSTER_ELEMENT *p, int16_t index)
{
    const uint32_t id = p->id;
    switch (index) {
    case KELD_GUI_POSTER_E_SET: {
        // An enabled Remove button means the clip already has a poster frame, so that state serves
        // as the test for asking before it is replaced.
        if (p->paneWindow && CP_ELEMENT_GETSTATE(p->paneWindow, KELD_GUI_POSTER_E_REMOVE) &&
            (!askQuestion(KELD_GUI_POSTER_STR_REPLACE) || !(p = _KELD_GUI_POSTER_ELEMENT_FIND(id))))
            return;
        uint32_t clip = p->clip, frame = 0;
        const uint32_t answer = p->hook ? p->hook(p->id, KELD_GUI_POSTER_MSG_FRAME, &clip, &frame, p->refcon) : 0;
        if (!(p = _KELD_GUI_POSTER_ELEMENT_FIND(id))) return;
        // The owner's answer picks the outcome: 1 stores the frame it filled in, 0 (also used when
        // there is no hook) beeps, and another value ends quietly, for instance when the owner has
        // dealt with the matter itself.
        if (answer == 1) {
            const KELD_GUI_POSTER_FRAME record = KELD_GUI_POSTER_FRAME_NEW(frame);
            write(p, &record);
        } else if (answer == 0) {
            SYS_BEEP(1);
        }
        return;
    }
    case KELD_GUI_POSTER_E_REMOVE:
        if (askQuestion(KELD_GUI_POSTER_STR_REMOVE) && (p = _KELD_GUI_POSTER_ELEMENT_FIND(id))) write(p, nullptr);
        return;
    case KELD_GUI_POSTER_E_EDIT: {
        KELD_GUI_POSTER_FRAME *record = keptRecord(p);
        if (!record) return;
        // The dialog works on a copy, because the kept record lives in reply data that may be
        // freed or replaced while the dialog is open.
        KELD_GUI_POSTER_FRAME edited = *record;
        if (KELD_GUI_POSTER_EDIT_DIALOG(p->clip, &edited, nullptr) && (p = _KELD_GUI_POSTER_ELEMENT_FIND(id))) {
            // The record is fetched anew for the same reason, and when it is still there it takes
            // the edited values without waiting for the server's reply.
            if ((record = keptRecord(p))) *record = edited;
            write(p, &edited);
        }
        return;
    }
    case KELD_GUI_POSTER_E_GOTO: {
        uint32_t clip = p->clip, frame = p->posterFrame;
        // The hook is the last thing done here, so p needs no second lookup even if the owner
        // removes the element.
        if (p->hook) p->hook(p->id, KELD_GUI_POSTER_MSG_SHOW, &clip, &frame, p->refcon);
        return;
    }
    default: return;
    }
}

/* ---- the editor ---- */

CP_RECT pictureRect(KELD_GUI_POSTER_EDIT_ELEMENT *e)
{
    // Stays an empty rectangle when there is no pane window; percentAt guards its divisions
    // against that.
    CP_RECT r{};
    if (e->paneWindow) CP_ELEMENT_GETPOS(e->paneWindow, KELD_GUI_POSTER_EDIT_E_PICTURE, &r);
    return r;
}

CP_RECT cropRect(KELD_GUI_POSTER_EDIT_ELEMENT *e)
{
    const CP_RECT p = pictureRect(e);
    const float w = float(p.right - p.left), h = float(p.bottom - p.top);
    const KELD_GUI_POSTER_FRAME &r = *e->record;
    // Offsets are cut toward zero to whole pixels. In a picture rectangle 360 wide, left 25 and
    // width 50 give edges at 90 and 270 from the picture's left side. Right and bottom are
    // computed from the sum, not from a rounded width, so rounding errors do not add up.
    const auto cut = [](float v) { return int16_t(std::trunc(v)); };
    return CP_RECT{int16_t(p.top + cut(h * r.top / 100.0f)), int16_t(p.left + cut(w * r.left / 100.0f)),
                   int16_t(p.top + cut(h * (r.top + r.height) / 100.0f)),
                   int16_t(p.left + cut(w * (r.left + r.width) / 100.0f))};
}

// The outline by inversion: drawn twice it is gone.
void invertOutline(KELD_GUI_POSTER_EDIT_ELEMENT *e)
{
    CPGDI *g = e->paneWindow ? CP_WIND_GET_GDI(e->paneWindow) : nullptr;
    if (!g) return;
    // The outline is computed from the record at this moment. Erasing works only if the record
    // still holds the crop that was drawn, so it must be erased before the crop changes.
    const CP_RECT c = cropRect(e);
    // The two side strips start one pixel below the top strip and end one above the bottom strip.
    // If they overlapped at the corners, those pixels would be inverted twice and show no outline.
    const CP_RECT edges[] = {{c.top, c.left, int16_t(c.top + 1), c.right},
                             {int16_t(c.bottom - 1), c.left, c.bottom, c.right},
                             {int16_t(c.top + 1), c.left, int16_t(c.bottom - 1), int16_t(c.left + 1)},
                             {int16_t(c.top + 1), int16_t(c.right - 1), int16_t(c.bottom - 1), c.right}};
    for (const CP_RECT &r : edges) DRW_INVERT_RECT(g, &r);
    // A 6 by 6 square marks the centre, the spot where KELD_GUI_POSTER_HIT_AREA answers with the
    // move area.
    const int16_t v = int16_t((c.top + c.bottom) / 2), h = int16_t((c.left + c.right) / 2);
    const CP_RECT centre{int16_t(v - 3), int16_t(h - 3), int16_t(v + 3), int16_t(h + 3)};
    DRW_INVERT_RECT(g, &centre);
}

// Inverts only when the wanted state differs from selectionDrawn, since a second inversion would
// undo the first. Callers can ask for the same state twice without harm.
void outline(KELD_GUI_POSTER_EDIT_ELEMENT *e, bool on)
{
    if (e->selectionDrawn == (on ? 1 : 0)) return;
    if (e->paneWindow && e->paneWindow->view) {
        CP_VIEW_DRAW_SCOPE scope(e->paneWindow->view);
        invertOutline(e);
    }
    e->selectionDrawn = on ? 1 : 0;
}

void enableRatio(KELD_GUI_POSTER_EDIT_ELEMENT *e)
{
    const int32_t on = e->record->keepRatio ? 1 : 0;
    CP_ELEMENT_SETSTATE(e->paneWindow, KELD_GUI_POSTER_EDIT_E_NUMERATOR, on);
    CP_ELEMENT_SETSTATE(e->paneWindow, KELD_GUI_POSTER_EDIT_E_DENOMINATOR, on);
}

// A ratio that cannot be fitted has already cleared keepRatio in the record; the beep, the check
// box and the two number fields are brought into line with that here.
void recalc(KELD_GUI_POSTER_EDIT_ELEMENT *e)
{
    if (!KELD_GUI_POSTER_CROP_RECALC(e->record, e->aspect)) {
        SYS_BEEP(1);
        CP_ELEMENT_SETVAL(e->paneWindow, KELD_GUI_POSTER_EDIT_E_KEEP, 0);
        enableRatio(e);
    }
}

bool editorInit(KELD_GUI_POSTER_EDIT_ELEMENT *e, CPWIND *w)
{
    // Setting the window first matters: the add function takes a missing paneWindow as failure,
    // and the helpers below draw and set values through it.
    e->paneWindow = w;
    // The callback carries the editor's id, not its pointer, so a picture change that arrives
    // after the editor is gone finds nothing and does nothing.
    e->proxy = KELD_PROXY_INIT(1, 0,
                               [](uint32_t, uint32_t code, uint32_t, uint32_t, uint32_t, void *, uint32_t, uintptr_t id) {
                                   KELD_GUI_POSTER_EDIT_ELEMENT *ed = findEditor(uint32_t(id));
                                   if (ed && code == KELD_PROXY_ITEM_CHANGED && ed->paneWindow) {
                                       // The refresh repaints the picture and draws the outline
                                       // afresh, so the old outline is no longer counted as drawn.
                                       ed->selectionDrawn = 0;
                                       CP_WIND_REFRESH(ed->paneWindow);
                                   }
                               },
                               e->id);
    // Without a requester the editor is given up, whereas a picture item that could not be made is
    // tolerated: editorDraw then leaves the picture out and still draws the frame and the outline.
    if (!e->proxy) return false;
    KELD_PROXY_PARAMS params{};
    params.mask = KELD_PROXY_ALL_FIELDS;
    params.clipId = e->clip;
    params.component = kVideo;
    params.kind = KELD_PROXY_KIND_PICTURE;
    // The picture is asked for once, for the frame in the record at this point; later edits change
    // the crop and the ratio but not the frame.
    params.frame = e->record->frame;
    params.span = 1.0f;
    params.bottom = kPictureHeight;
    params.right = kPictureWidth;
    params.waveWidth = kPictureWidth - 2;
    params.depth = kPictureDepth;
    e->proxyItem = KELD_PROXY_ITEM_CREATE(e->proxy, &params, 0, 0);
    CP_ELEMENT_SETVAL(w, KELD_GUI_POSTER_EDIT_E_KEEP, e->record->keepRatio ? 1 : 0);
    const uint8_t none[] = {0}, colon[] = "\001:";
    if (!N_TN_INIT_EXTENDED(nullptr, w, KELD_GUI_POSTER_EDIT_E_NUMERATOR, none, N_TN_K_INT, N_TN_O_SINGLE, 0, nullptr,
                            0, 0, 16) ||
        !N_TN_INIT_EXTENDED(nullptr, w, KELD_GUI_POSTER_EDIT_E_DENOMINATOR, colon, N_TN_K_INT, N_TN_O_SINGLE, 0,
                            nullptr, 0, 0, 15))
        return false;
    uint32_t v = e->record->numerator;
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELD_GUI_POSTER_EDIT_E_NUMERATOR, CP_VT_U32, &v);
    v = e->record->denominator;
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELD_GUI_POSTER_EDIT_E_DENOMINATOR, CP_VT_U32, &v);
    for (uint16_t f : {KELD_GUI_POSTER_EDIT_E_KEEP, KELD_GUI_POSTER_EDIT_E_NUMERATOR, KELD_GUI_POSTER_EDIT_E_DENOMINATOR})
        CP_WIND_ADD_FOCUS(w, f);
    enableRatio(e);
    return true;
}

void editorDraw(KELD_GUI_POSTER_EDIT_ELEMENT *e, CPWIND *w)
{
    const CP_RECT r = pictureRect(e);
    if (e->proxy && e->proxyItem) KELD_PROXY_ITEM_DRAW(e->proxy, e->proxyItem, w, CP_WIND_GET_GDI(w), &r, 0, nullptr, 0);
    if (w->view) {
        CP_RECT frame = r;
        DRW_INSETRECT(&frame, -2, -2);
        CP_VIEW_APPEARANCE_SHADOWRECT_EXT(w->view, &frame, 2, 1, 0, -1, 0, CP_WIND_GET_GDI(w));
    }
    // Called directly and not through outline, which would do nothing if the flag were still 1
    // from an earlier draw.
    invertOutline(e);
    e->selectionDrawn = 1;
}

// The mouse in percent of the picture.
void percentAt(KELD_GUI_POSTER_EDIT_ELEMENT *e, CP_POINT local, float *x, float *y)
{
    // The result is not limited to 0 to 100: in a picture 360 wide, a mouse 36 pixels left of it
    // gives -10. KELD_GUI_POSTER_CROP_DRAG does the clamping. The lower limit of 1 on the divisor
    // covers an empty rectangle.
    const CP_RECT r = pictureRect(e);
    *x = 100.0f * float(local.h - r.left) / float(std::max(1, r.right - r.left));
    *y = 100.0f * float(local.v - r.top) / float(std::max(1, r.bottom - r.top));
}

// Follows a press in the picture until the button is released, changing the record as the mouse
// moves. A null point means the position is taken from the click itself.
void cropEdit(KELD_GUI_POSTER_EDIT_ELEMENT *e, const CP_POINT *at)
{
    CPWIND *w = e->paneWindow;
    if (!w || !w->view) return;
    CP_POINT local{};
    if (at) local = *at;
    else CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(w->view, &local);
    const CP_RECT r = pictureRect(e);
    if (local.h < r.left || local.h >= r.right || local.v < r.top || local.v >= r.bottom) return;
    float x = 0, y = 0;
    percentAt(e, local, &x, &y);
    const int32_t area = KELD_GUI_POSTER_HIT_AREA(e->record, x, y);
    // A press that does not turn into a drag, or one away from the edges and the centre, leaves
    // the crop alone.
    if (area == KELD_GUI_POSTER_AREA_NONE || !CP_DRAG_TEST_MOUSE_MOVE()) return;
    const uint32_t id = e->id;
    CP_MOUSE_TRACKING tracking;
    CP_POINT global{};
    while (CP_MOUSE_STILLDOWN(&global)) {
        // The editor may be removed while the button is held, so it is looked up on each turn and
        // the loop ends once it or its window is gone.
        if (!(e = findEditor(id)) || !e->paneWindow) return;
        CP_POINT now{};
        CP_VIEW_GET_LOCAL_MOUSE(w->view, &now, &global);
        percentAt(e, now, &x, &y);
        // Erase, change, draw, in this order: after the change the old outline could no longer be
        // computed from the record and would stay on the screen.
        outline(e, false);
        KELD_GUI_POSTER_CROP_DRAG(e->record, area, x, y, e->aspect);
        outline(e, true);
    }
}

void removeEditor(KELD_GUI_POSTER_EDIT_ELEMENT *e)
{
    // Unregistered first, so proxy callbacks and pane messages during the two kills no longer
    // reach the editor. The object itself is deleted last, because the pane was given its pointer
    // as user data.
    forget(e->id);
    if (e->proxy) KELD_PROXY_KILL(e->proxy);
    if (e->container) CP_PANE_KILL(e->container);
    delete e;
}

using DialogState = KELD_GUI_POSTER_EDIT_DIALOG_STATE;

}  // namespace

/* ---- the record and the crop ---- */

KELD_GUI_POSTER_FRAME KELD_GUI_POSTER_FRAME_NEW(uint32_t frame)
{
    // A new poster frame covers the whole picture: left and top stay 0, width and height are 100
    // percent. The ratio is set to 4:3, but keepRatio stays 0, so it does not bind the crop until
    // the user turns it on.
    KELD_GUI_POSTER_FRAME r{};
    r.mark = 1;
    r.numerator = 4;
    r.denominator = 3;
    r.frame = frame;
    r.width = r.height = 100.0f;
    return r;
}

int32_t KELD_GUI_POSTER_FRAME_IS_INTERNAL_JPEG(const KELD_GUI_POSTER_FRAME *record)
{
    // For such records the frame field holds a marker value and not a position in the clip, which
    // is why the completion leaves the Go to button off for them.
    return record && record->frame == KELD_GUI_POSTER_JPEG ? 1 : 0;
}

void _KELD_GUI_POSTER_FRAME_NATIVE(KELD_GUI_POSTER_FRAME *record)
{
    // A mark of 1 is what KELD_GUI_POSTER_FRAME_NEW writes and means the record can be read as it
    // is. Others are converted in place. Null is accepted, so the completion can pass on whatever
    // keptRecord gave.
    if (record && record->mark != 1) KELD_SWIXEL_POSTER_FRAME(record);
}

// Returns true also when there is nothing to do: no record, ratio not kept, or a denominator of 0.
// False means the ratio was given up, and the caller has to update its controls.
bool KELD_GUI_POSTER_CROP_RECALC(KELD_GUI_POSTER_FRAME *r, float aspect)
{
    if (!r || !r->keepRatio || !r->denominator || aspect <= 0) return true;
    // Width and height are percentages of unequal sides, so the ratio is divided by the picture's
    // aspect. For 4:3 it is 1.333 / 1.25 = 1.067: a width of 100 gives a height of 93.75, which on
    // 360 by 288 is 360 by 270 pixels, again 4:3.
    const float ratio = (float(r->numerator) / float(r->denominator)) / aspect;
    // The side that follows is chosen so that it can only shrink: above 1 the height becomes less
    // than the width, otherwise the width becomes no more than the height. With 1:1 the ratio is
    // 0.8, and a height of 100 gives a width of 80.
    if (ratio > 1) r->height = r->width / ratio;
    else r->width = ratio * r->height;
    // A crop that sticks out is moved back, not cut, since cutting would spoil the ratio just set.
    if (r->left + r->width > 100) r->left = 100 - r->width;
    if (r->top + r->height > 100) r->top = 100 - r->height;
    if (r->left >= 0 && r->top >= 0) return true;
    r->left = std::max(0.0f, r->left);
    r->top = std::max(0.0f, r->top);
    r->keepRatio = 0;
    return false;
}

int32_t KELD_GUI_POSTER_HIT_AREA(const KELD_GUI_POSTER_FRAME *r, float x, float y)
{
    if (!r) return KELD_GUI_POSTER_AREA_NONE;
    const auto near = [](float a, float b) { return std::fabs(a - b) < kNear; };
    const float right = r->left + r->width, bottom = r->top + r->height;
    const bool top = near(y, r->top), low = near(y, bottom);
    // The corners belong to no area, because a drag moves a single edge. With a crop from 25 to 75
    // both ways, (26, 50) is the left edge, (26, 26) is nothing and (50, 51) is the centre.
    if (near(x, r->left)) return top || low ? KELD_GUI_POSTER_AREA_NONE : KELD_GUI_POSTER_AREA_LEFT;
    if (near(x, right)) return top || low ? KELD_GUI_POSTER_AREA_NONE : KELD_GUI_POSTER_AREA_RIGHT;
    if (top) return KELD_GUI_POSTER_AREA_TOP;
    if (low) return KELD_GUI_POSTER_AREA_BOTTOM;
    if (near(x, r->left + r->width / 2) && near(y, r->top + r->height / 2)) return KELD_GUI_POSTER_AREA_MOVE;
    return KELD_GUI_POSTER_AREA_NONE;
}

int16_t _KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(int32_t area)
{
    switch (area) {
    case KELD_GUI_POSTER_AREA_LEFT:
    case KELD_GUI_POSTER_AREA_RIGHT: return kCursorEdgeH;
    case KELD_GUI_POSTER_AREA_TOP:
    case KELD_GUI_POSTER_AREA_BOTTOM: return kCursorEdgeV;
    case KELD_GUI_POSTER_AREA_MOVE: return kCursorMove;
    default: return 0;
    }
}

void KELD_GUI_POSTER_CROP_DRAG(KELD_GUI_POSTER_FRAME *r, int32_t area, float x, float y, float aspect)
{
    if (!r) return;
    const bool kept = r->keepRatio && r->denominator && aspect > 0;
    const float ratio = kept ? (float(r->numerator) / float(r->denominator)) / aspect : 1.0f;
    // The tolerance above 100 lets a crop that ends exactly at the picture's edge pass despite
    // rounding in the float sum.
    const auto fits = [](float from, float size) { return from >= 0 && size >= kMinimum && from + size <= 100.0001f; };
    // All changes go to a copy, so a drag that does not fit returns with the record exactly as it
    // was.
    KELD_GUI_POSTER_FRAME n = *r;
    switch (area) {
    case KELD_GUI_POSTER_AREA_LEFT: {
        // The right edge stays where it is. With left 20 and width 60, dragging to 75 stops at 70
        // and leaves the minimum width of 10.
        n.left = std::clamp(x, 0.0f, r->left + r->width - kMinimum);
        n.width = r->left + r->width - n.left;
        if (kept) {
            n.height = n.width / ratio;
            // With a kept ratio the bottom right corner is the fixed point, so the top edge moves
            // along with the height.
            n.top = r->top + r->height - n.height;
            if (!fits(n.top, n.height)) return;
        }
        break;
    }
    case KELD_GUI_POSTER_AREA_TOP: {
        n.top = std::clamp(y, 0.0f, r->top + r->height - kMinimum);
        n.height = r->top + r->height - n.top;
        if (kept) {
            n.width = n.height * ratio;
            // Here too the bottom right corner stays fixed, and the left edge gives way to the new
            // width.
            n.left = r->left + r->width - n.width;
            if (!fits(n.left, n.width)) return;
        }
        break;
    }
    case KELD_GUI_POSTER_AREA_RIGHT: {
        n.width = std::clamp(x, r->left + kMinimum, 100.0f) - r->left;
        if (kept) {
            // Left and top stay fixed. At 4:3 (ratio 1.067) and left 0, dragging to 64 gives a
            // height of 60; with top at 50 that would end at 110, so the drag is refused.
            n.height = n.width / ratio;
            if (!fits(n.top, n.height)) return;
        }
        break;
    }
    case KELD_GUI_POSTER_AREA_BOTTOM: {
        n.height = std::clamp(y, r->top + kMinimum, 100.0f) - r->top;
        if (kept) {
            n.width = n.height * ratio;
            if (!fits(n.left, n.width)) return;
        }
        break;
    }
    case KELD_GUI_POSTER_AREA_MOVE:
        // The crop is centred on the mouse and keeps its size, so the ratio needs no attention.
        n.left = std::clamp(x - r->width / 2, 0.0f, 100 - r->width);
        n.top = std::clamp(y - r->height / 2, 0.0f, 100 - r->height);
        break;
    default: return;
    }
    *r = n;
}

/* ---- the element ---- */

KELD_GUI_POSTER_EDIT_ELEMENT *_KELD_GUI_POSTER_EDIT_ELEMENT_FIND(uint32_t id) { return findEditor(id); }

KELD_GUI_POSTER_ELEMENT *_KELD_GUI_POSTER_ELEMENT_FIND(uint32_t id)
{
    for (const Entry &e : sEntries)
        if (e.element && e.element->id == id) return e.element;
    return nullptr;
}

uint32_t KELD_GUI_POSTER_ELEMENT_ADD(CPWIND *host, int16_t hostElement, uint32_t word, KELD_GUI_POSTER_HOOK hook,
                                     uintptr_t refcon)
{
    if (!host || hostElement <= 0 || !hook) return 0;
    auto *p = new (std::nothrow) KELD_GUI_POSTER_ELEMENT{};
    if (!p) return 0;
    p->id = ++sLastId;
    p->word = word;
    p->hostWindow = host;
    p->hostElement = hostElement;
    p->hook = hook;
    p->refcon = refcon;
    // Registered before the pane is made, because the pane hook ignores elements that are not in
    // the list: its init would not set paneWindow, and the check below would take that for a
    // failure.
    sEntries.push_back(Entry{p, nullptr});
    p->container = CP_PANE_NEW(host, hostElement, nullptr, kPaneOptions);
    if (!p->container ||
        !CP_PANE_ADD(p->container, kPaneTitle, kPaneId, uint32_t(KELD_GUI_POSTER_DITL), 0,
                     _KELD_GUI_POSTER_ELEMENT_PANE_HOOK, p) ||
        !CP_PANE_SELECT(p->container, int32_t(kPaneId), 0) || !p->paneWindow) {
        const uint32_t id = p->id;
        KELD_GUI_POSTER_ELEMENT_REMOVE(id);
        return 0;
    }
    return p->id;
}

void KELD_GUI_POSTER_ELEMENT_REMOVE(uint32_t id)
{
    KELD_GUI_POSTER_ELEMENT *p = _KELD_GUI_POSTER_ELEMENT_FIND(id);
    if (!p) return;
    forget(id);
    // The id is already forgotten, so a reply that still comes finds no element, and the
    // completion frees its data.
    if (p->job) KELD_COM_PROP_ABORT(p->job, 0);
    if (p->container) CP_PANE_KILL(p->container);
    if (p->data) KELD_PROP_DATA_FREE(&p->data);
    delete p;
}

int32_t KELD_GUI_POSTER_ELEMENT_SET_CLIP(uint32_t id, uint32_t clip)
{
    KELD_GUI_POSTER_ELEMENT *p = _KELD_GUI_POSTER_ELEMENT_FIND(id);
    if (!p) return 0;
    // The buttons stay off until the reply for the new clip arrives; with clip 0 nothing is asked
    // and they remain off.
    setButtons(p, false, false, false);
    if (p->data) KELD_PROP_DATA_FREE(&p->data);
    if (p->job) KELD_COM_PROP_ABORT(p->job, 0);
    p->job = 0;
    p->clip = clip;
    p->posterFrame = 0;
    if (clip) {
        p->job = KELD_COM_PROP_GET_EXT(clip, kClipThing, KELD_GUI_POSTER_PROPERTY, nullptr, 0,
                                       _KELD_GUI_POSTER_ELEMENT_PROP_COMPLETION, p->id, 0);
        if (!p->job) CP_CORE_ERRORC("[POSTER] The poster frame could not be asked for", int32_t(clip), kLocation);
    }
    return 1;
}

// Owns the data it is given: it is either kept in p->data, replacing the earlier reply, or freed.
// Reads and writes both end here, so the buttons are set in one place.
void _KELD_GUI_POSTER_ELEMENT_PROP_COMPLETION(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t id)
{
    // Only the reply to the element's own request counts: one for another
    // clip was given up when the clip changed.
    KELD_GUI_POSTER_ELEMENT *p = _KELD_GUI_POSTER_ELEMENT_FIND(id);
    if (p && p->job != job) p = nullptr;
    if (p) p->job = 0;
    // A reply without data still ends the job, but the buttons are left as they were, which is off
    // since the request began.
    if (!data || !p) {
        if (data) KELD_PROP_DATA_FREE(&data);
        return;
    }
    if (p->data) KELD_PROP_DATA_FREE(&p->data);
    p->data = data;
    KELD_GUI_POSTER_FRAME *record = keptRecord(p);
    _KELD_GUI_POSTER_FRAME_NATIVE(record);
    // The test relies on the status codes for value, written and removed lying within this range;
    // others count as failure and leave all the buttons off.
    if (status < KELD_COM_PROP_VALUE || status > KELD_COM_PROP_REMOVED) {
        setButtons(p, false, false, false);
        return;
    }
    const bool value = status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_WRITTEN;
    if (value && !record) {
        // A value that is no poster frame record: nothing to edit or go to.
        setButtons(p, true, false, false);
        p->posterFrame = 0;
        return;
    }
    p->posterFrame = value && record ? record->frame : 0;
    setButtons(p, true, value, value && !KELD_GUI_POSTER_FRAME_IS_INTERNAL_JPEG(record));
}

uint32_t _KELD_GUI_POSTER_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                            uintptr_t b, void *userData)
{
    auto *p = static_cast<KELD_GUI_POSTER_ELEMENT *>(userData);
    bool known = false;
    // Compares the pointer without following it, so a message for an element already removed goes
    // to the standard handler.
    for (const Entry &e : sEntries) known = known || e.element == p;
    if (!p || !known) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: {
        p->paneWindow = w;
        uint8_t help[256];
        for (uint16_t e = KELD_GUI_POSTER_E_SET; e <= KELD_GUI_POSTER_E_GOTO; e++) {
            GET_IND_STRING(help, KELD_GUI_POSTER_STR, int16_t(e + 1));
            CP_ELEMENT_SET_PROPERTY(w, e, CP_ELEMENT_P_TOOLTIP, help);
        }
        setButtons(p, false, false, false);
        break;
    }
    case CP_WM_KILLBEGIN: p->paneWindow = nullptr; break;
    case CP_WM_HIT:
        if (index >= KELD_GUI_POSTER_E_SET && index <= KELD_GUI_POSTER_E_GOTO) {
            // The click may have removed the element, so the hook returns at once without touching
            // p again.
            clicked(p, index);
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

/* ---- the editor ---- */

uint32_t KELD_GUI_POSTER_EDIT_ELEMENT_ADD(CPWIND *host, int16_t hostElement, uint32_t clip,
                                          KELD_GUI_POSTER_FRAME *record, uint32_t word)
{
    if (!host || hostElement <= 0 || !record) return 0;
    auto *e = new (std::nothrow) KELD_GUI_POSTER_EDIT_ELEMENT{};
    if (!e) return 0;
    e->id = ++sLastId;
    e->word = word;
    e->hostWindow = host;
    e->hostElement = hostElement;
    e->clip = clip;
    // The record is not copied: edits go straight into the caller's memory, which must outlive the
    // editor.
    e->record = record;
    e->aspect = kAspect;
    sEntries.push_back(Entry{nullptr, e});
    e->container = CP_PANE_NEW(host, hostElement, nullptr, kPaneOptions);
    if (!e->container ||
        !CP_PANE_ADD(e->container, kEditTitle, kPaneId, uint32_t(KELD_GUI_POSTER_EDIT_DITL), 0,
                     _KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK, e) ||
        !CP_PANE_SELECT(e->container, int32_t(kPaneId), 0) || !e->paneWindow) {
        removeEditor(e);
        return 0;
    }
    return e->id;
}

void KELD_GUI_POSTER_EDIT_ELEMENT_REMOVE(uint32_t id)
{
    if (KELD_GUI_POSTER_EDIT_ELEMENT *e = findEditor(id)) removeEditor(e);
}

uint32_t _KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                                 uintptr_t b, void *userData)
{
    auto *e = static_cast<KELD_GUI_POSTER_EDIT_ELEMENT *>(userData);
    bool known = false;
    for (const Entry &x : sEntries) known = known || x.editor == e;
    if (!e || !known) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT:
        if (!editorInit(e, w)) {
            // Clearing the window is what tells KELD_GUI_POSTER_EDIT_ELEMENT_ADD that the init
            // failed; it then removes the half-made editor.
            e->paneWindow = nullptr;
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN: e->paneWindow = nullptr; break;
    case CP_WM_UPDATE: {
        // The standard drawing comes first so that the picture and the outline lie on top of it.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, el, b);
        editorDraw(e, w);
        return r;
    }
    case CP_WM_VALUE:
        if (a && index >= KELD_GUI_POSTER_EDIT_E_KEEP && index <= KELD_GUI_POSTER_EDIT_E_DENOMINATOR) {
            uint32_t v = 0;
            if (index == KELD_GUI_POSTER_EDIT_E_KEEP) v = CP_ELEMENT_GETVAL(w, uint32_t(index));
            else CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(index), CP_VT_U32, &v);
            if (index == KELD_GUI_POSTER_EDIT_E_KEEP) e->record->keepRatio = v ? 1 : 0;
            else if (index == KELD_GUI_POSTER_EDIT_E_NUMERATOR) e->record->numerator = uint8_t(std::min<uint32_t>(v, 16));
            else e->record->denominator = uint8_t(std::min<uint32_t>(v, 15));
            if (index == KELD_GUI_POSTER_EDIT_E_KEEP) enableRatio(e);
            // The fields stored above do not affect the outline's position, but recalc may, so the
            // old outline has to go before it runs.
            outline(e, false);
            recalc(e);
            outline(e, true);
            return 1;
        }
        break;
    case CP_WM_HIT:
        if (index == KELD_GUI_POSTER_EDIT_E_PICTURE) {
            cropEdit(e, reinterpret_cast<const CP_POINT *>(b));
            return 1;
        }
        break;
    case CP_WM_CURSOR:
        if (index == KELD_GUI_POSTER_EDIT_E_PICTURE && w->view) {
            CP_POINT now{};
            CP_VIEW_GET_LOCAL_MOUSE(w->view, &now, nullptr);
            float x = 0, y = 0;
            percentAt(e, now, &x, &y);
            return uint32_t(_KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(KELD_GUI_POSTER_HIT_AREA(e->record, x, y)));
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

uint32_t _KELD_GUI_POSTER_EDIT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                           uintptr_t b, void *userData)
{
    auto *s = static_cast<DialogState *>(userData);
    if (!s) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: {
        uint8_t title[256];
        // The title is a Pascal string, so a first byte of 0 means empty and the default from the
        // string list is used, as it is for null.
        if (s->title && s->title[0]) STR_COPY_MAX(title, s->title, 63);
        else GET_IND_STRING(title, KELD_GUI_POSTER_STR, KELD_GUI_POSTER_STR_TITLE);
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
        s->editor = KELD_GUI_POSTER_EDIT_ELEMENT_ADD(w, KELD_GUI_POSTER_DLG_EDITOR, s->clip, s->record, 0);
        if (!s->editor) return 1;
        break;
    }
    case CP_WM_KILLBEGIN:
        if (s->editor) KELD_GUI_POSTER_EDIT_ELEMENT_REMOVE(s->editor);
        // Cleared so that a repeated kill message does not try to remove the editor again.
        s->editor = 0;
        break;
    case CP_WM_HIT:
        if (index == KELD_GUI_POSTER_DLG_OK || index == KELD_GUI_POSTER_DLG_CANCEL) {
            CP_DLG_DONE(w, index);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, KELD_GUI_POSTER_DLG_CANCEL); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

int32_t KELD_GUI_POSTER_EDIT_DIALOG(uint32_t clip, KELD_GUI_POSTER_FRAME *record, const uint8_t *title)
{
    if (!record) return 0;
    // The editor changes the caller's record while the dialog is open, so this copy is what makes
    // cancelling possible: a result other than OK puts it back.
    const KELD_GUI_POSTER_FRAME before = *record;
    DialogState state{clip, record, title, 0};
    const uint32_t result = CP_DLG_DO(KELD_GUI_POSTER_EDIT_DLOG, kDialogKind, _KELD_GUI_POSTER_EDIT_DIALOG_HOOK, &state);
    if (result == KELD_GUI_POSTER_DLG_OK) return 1;
    *record = before;
    return 0;
}
