/*
 * plstwind.cpp -- the playlist window (plstwind.h).
 */
#include "ui/events/plstwind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/clmsess.h"
#include "content/comhooks.h"
#include "controls/divider.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/hooks.h"
#include "draw/gdi.h"
#include "events/evmdb.h"
#include "events/evmhooks.h"
#include "events/evmplst.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/content/guidrop.h"
#include "ui/content/projwind.h"
#include "ui/events/batchwind.h"
#include "ui/events/seqwind.h"
#include "ui/events/uievents.h"

namespace {

// Window layer 7: close, zoom and grow boxes; the view files a kind without
// a layer among the document windows.
constexpr uint32_t kWindowKind = CP_VIEW_K_CLOSE | CP_VIEW_K_ZOOM | CP_VIEW_K_GROW;
constexpr int32_t kWindowPaneStyle = 14, kElementPaneStyle = 46;
// The columns run in the order of KELD_GUI_EVM_PLST_CELL_TEXT: order number, type, start,
// duration, name, channel, clip name. This table, kTitleItems and that switch must change
// together.
constexpr uint16_t kWidths[KELD_GUI_EVM_PLST_COLUMNS] = {24, 90, 90, 90, 150, 24, 150};
// Indexes into the string list, by column. Column 0 has no entry because drawRow writes "#"
// itself; column 4 takes item 3, the same string that rename shows as its prompt.
constexpr uint16_t kTitleItems[KELD_GUI_EVM_PLST_COLUMNS] = {0, 1, 2, 5, 3, 6, 4};
constexpr uint16_t kRvFlagsOption = 0x812, kRvFlags = 0x802;
constexpr uint32_t kThingPlev = CP_FOURCC("plev"), kThingClip = CP_FOURCC("clip"), kThingProj = CP_FOURCC("proj");
// Offset of the length-prefixed name in a dropped-thing record; the type lies at 0 and the id at
// 4.
constexpr uint32_t kDroppedName = 20;
constexpr uint32_t kClipFlagRed = 4;
// Colour components run to 0xFFFF. kGreenBright is the half-way mark by which drawRow tells light
// text from dark.
constexpr uint16_t kRed = 0xC000, kBrightRed = 0xFFFF, kGreenBright = 0x8000;
constexpr int16_t kRenamePrompt = 3;
// Elements: the window's list, info and divider; the list pane's row
// view and its buttons; the info pane's duration.
enum : uint16_t {
    kWindList = 1, kWindInfo = 2, kWindDivider = 3,
    kListRows = 1, kListVBar = 2, kListHBar = 3, kListOpen = 4, kListDelete = 5,
    kInfoForm = 1, kInfoDurationLabel = 2, kInfoDuration = 3,
};
// The info pane's bottom band that keeps the duration in sight below the form.
constexpr int16_t kInfoBand = 24, kInfoLabelLeft = 8, kInfoLabelRight = 80, kInfoValueLeft = 88, kInfoValueRight = 240;
// The first byte is the length of the 15 characters after it and must follow any change of the
// text. windowPlstHook copies the array with its closing zero into 32 bytes, so the text may have
// 30 characters at most.
const uint8_t kDeletedTitle[] = "\x0F" "Rundown Deleted";

void setText(uint8_t *p, const char *s) { STR_C2P_MAX(s, p, 255); }

// The target must already hold a valid length byte and have room for 256 bytes. Text that would
// take the length past 255 is cut off silently.
void append(uint8_t *p, const char *s)
{
    const size_t n = strlen(s);
    for (size_t i = 0; i < n && p[0] < 255; i++) p[++p[0]] = uint8_t(s[i]);
}

void appendP(uint8_t *p, const uint8_t *s)
{
    for (uint32_t i = 1; i <= s[0] && p[0] < 255; i++) p[++p[0]] = s[i];
}

// Days are folded into the hours, so one day and two hours reads 26:00:00:00 rather than starting
// again at 02.
void timecode(uint8_t *p, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    char t[32];
    snprintf(t, sizeof t, "%02u:%02u:%02u:%02u", unsigned(d.hours + 24u * d.days), unsigned(d.minutes),
             unsigned(d.seconds), unsigned(d.frames));
    setText(p, t);
}

/* ---- the list element ---- */

KELD_GUI_EVM_PLST_ELEM *elemOf(N_RV *rv) { return rv ? reinterpret_cast<KELD_GUI_EVM_PLST_ELEM *>(rv->userData) : nullptr; }

// Null when the element is missing or no playlist is attached. Callers take null as "no event
// here" and skip the row, which also keeps them from using a null e->object.
const KELDEVM_PLST_EVENT *rowEvent(const KELD_GUI_EVM_PLST_ELEM *e, uint32_t row)
{
    return e && e->object ? KELDEVM_PLST_EVENT_GET(e->object, row) : nullptr;
}

// Rows of these types show their times in the row view's alternate text colour.
bool altTimes(uint32_t type)
{
    return type == KELDEVM_PLST_ETYPE_RUNDOWN || type == KELDEVM_PLST_ETYPE_PROJECT || type == KELDEVM_PLST_ETYPE_LABEL;
}

// The row view calls this for the header and for each cell. The element comes back through the row
// view's userData, and the text is worked out afresh from the playlist event on every draw, so
// nothing is cached here.
void drawRow(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour)
{
    const int16_t right = int16_t(cell.right - 2);   // texts end with an ellipsis before the cell's edge
    KELD_GUI_EVM_PLST_ELEM *e = elemOf(rv);
    uint8_t text[256] = {};
    if (code == N_RV_CODE_HEADER) {
        if (column == 0) setText(text, "#");
        else if (column < KELD_GUI_EVM_PLST_COLUMNS) GET_IND_STRING(text, KELD_GUI_EVM_PLST_STR, int16_t(kTitleItems[column]));
        N_RV_DRAW_TEXT(rv, text, right);
        return;
    }
    if (code != N_RV_CODE_CELL) return;
    const KELDEVM_PLST_EVENT *ev = rowEvent(e, row);
    if (!ev) return;
    bool red = false;
    KELD_GUI_EVM_PLST_CELL_TEXT(ev, column, text, &red);
    // Columns 2 and 3 are the start and the duration. CELL_TEXT reports red for column 6 only, so
    // this colour and the red below never meet in one cell.
    if ((column == 2 || column == 3) && altTimes(ev->type)) {
        // The alternate colour: dimmed unless selected, then the selection's own text colour.
        const int32_t selected = N_RV_GET_SELECTED(rv, row);
        N_RV_SET_DRAW_COLOR(rv, selected, 1, selected ? 1 : 0, colour);
    }
    if (red) {
        // Red that stays readable on a dark appearance (light text).
        CPGDI *gdi = N_RV_GET_GDI(rv);
        CP_RGB fg{};
        GDI_GET_FORE(gdi, &fg);
        // The current text colour decides the shade: black text has green 0 and gives the darker
        // 0xC000, white text has green 0xFFFF and gives the full 0xFFFF.
        GDI_SET_FORE_RGB(gdi, fg.green >= kGreenBright ? kBrightRed : kRed, 0, 0);
    }
    N_RV_DRAW_TEXT(rv, text, right);
}

// The owner events of the selected rows, once each, in row order.
std::vector<uint32_t> selectedOwners(KELD_GUI_EVM_PLST_ELEM *e)
{
    std::vector<uint32_t> out;
    if (!e->rv) return out;
    for (uint32_t r = 0; r < e->rv->rowCount; r++) {
        const KELDEVM_PLST_EVENT *ev = N_RV_GET_SELECTED(e->rv, r) ? rowEvent(e, r) : nullptr;
        // Only the last owner collected is compared, which is enough while the rows of one owner
        // lie together: three selected story items of one project event give one entry. Rows with
        // owner 0 are left out.
        if (ev && ev->ownerEvent && (out.empty() || out.back() != ev->ownerEvent)) out.push_back(ev->ownerEvent);
    }
    return out;
}

// The event that dropped things go in front of. It is the owner of the first selected row, so a
// drop at a story item lands before its whole project event, not between its items. Zero means
// nothing is selected, and the things go to the end.
uint32_t anchor(KELD_GUI_EVM_PLST_ELEM *e)
{
    uint32_t row = 0;
    if (!e->rv || !N_RV_GET_FIRST_SELECTED_X(e->rv, &row)) return 0;
    const KELDEVM_PLST_EVENT *ev = rowEvent(e, row);
    return ev ? ev->ownerEvent : 0;
}

void dragOut(N_RV *rv)
{
    KELD_GUI_EVM_PLST_ELEM *e = elemOf(rv);
    std::vector<uint8_t> data = _KELD_GUI_EVM_PLST_LIST_DRAG_DATA(e);
    // No selected row with an event means there is nothing to carry, so no drag is started.
    if (data.empty()) return;
    CPDD_FLAVOR f{};
    f.flavor = KELD_GUI_EVM_PLST_DRAG_FLAVOR;
    // The flavour holds a bare pointer into the local vector, so data must stay alive and
    // unchanged until CP_DRAG has returned.
    f.data = reinterpret_cast<uintptr_t>(data.data());
    f.size = uint32_t(data.size());
    CP_DRAG(rv->window, rv->element, &f, 1, nullptr, nullptr, 0);
}

void rename(KELD_GUI_EVM_PLST_ELEM *e, const KELDEVM_PLST_EVENT *ev)
{
    uint8_t name[256], prompt[256];
    memcpy(name, ev->name, sizeof ev->name);
    GET_IND_STRING(prompt, KELD_GUI_EVM_PLST_STR, kRenamePrompt);
    // A cancelled prompt leaves the event as it was and sends nothing.
    if (!CP_STDDLG_ASK_STRING(name, prompt)) return;
    // The edit is made in a copy because the event itself belongs to the playlist. The last
    // argument of KELDEVM_PLST_EVENT_SET_DATA tells which field of the copy counts.
    KELDEVM_PLST_EVENT changed = *ev;
    memcpy(changed.name, name, std::min<size_t>(size_t(name[0]) + 1, sizeof changed.name));
    // This must follow the memcpy, which brings the prompt's unclamped length byte along. A field
    // of n bytes holds n - 1 characters, so a longer name is cut and its length set to n - 1.
    changed.name[0] = uint8_t(std::min<uint32_t>(name[0], sizeof changed.name - 1));
    KELDEVM_PLST_EVENT_SET_DATA(e->object, &changed, KELDEVM_PLST_SET_NAME);
}

void editChannel(KELD_GUI_EVM_PLST_ELEM *e, const KELDEVM_PLST_EVENT *ev)
{
    KELDEVM_PLST_EVENT changed = *ev;
    // The dialog edits the channel in the copy. Only the result 1 sends it on; any other result
    // drops the copy.
    if (KELD_GUI_COM_PROJECT_ITEM_CHAN_EDIT(&changed.channel) == 1)
        KELDEVM_PLST_EVENT_SET_DATA(e->object, &changed, KELDEVM_PLST_SET_CHANNEL);
}

}  // namespace

// Acts on every selected row, not just the one clicked, so with two clips selected a double click
// in the name column asks for two names.
void _KELD_GUI_EVM_PLST_LIST_DOUBLE_CLICK(KELD_GUI_EVM_PLST_ELEM *e, uint16_t column)
{
    for (uint32_t r = 0; e->rv && r < e->rv->rowCount; r++) {
        const KELDEVM_PLST_EVENT *ev = N_RV_GET_SELECTED(e->rv, r) ? rowEvent(e, r) : nullptr;
        if (!ev) continue;
        if (ev->clip) {
            // Only story items and plain clips can be renamed. A final version that has a clip
            // falls through on column 4 and opens the clip instead, as a click in any column but 4
            // and 5 does.
            const bool named = ev->type == KELDEVM_PLST_ETYPE_STORY_ITEM || ev->type == KELDEVM_PLST_ETYPE_CLIP;
            if (column == 4 && named) rename(e, ev);
            else if (column == 5) editChannel(e, ev);
            else if (gKELDCOM_GUI_HANDLERS.clipView) gKELDCOM_GUI_HANDLERS.clipView(ev->clip, KELDCLM_GET_CURRENT_INFO(), 0);
        } else if (ev->project && gKELDCOM_GUI_HANDLERS.tleView) {
            gKELDCOM_GUI_HANDLERS.tleView(ev->project, KELDCLM_GET_CURRENT_INFO());
        }
    }
}

// Dropped things in host order: playlist events move, clips and projects are added, before the anchor.
void dropThings(KELD_GUI_EVM_PLST_ELEM *e, const KELD_GUI_DROPPED_THING *things, uint32_t count)
{
    if (!e || !e->object) return;
    // Taken once, before the playlist starts to change. Each thing then goes before the same
    // event, which keeps the order: A and B dropped before X give A, B, X.
    const uint32_t before = anchor(e);
    for (uint32_t i = 0; i < count; i++) {
        const KELD_GUI_DROPPED_THING &t = things[i];
        if (t.type == kThingPlev) KELDEVM_PLST_EVENT_MOVE(e->object, t.id, before);
        else if (t.type == kThingClip || t.type == kThingProj) KELDEVM_PLST_EVENT_ADD(e->object, t.type, t.id, before);
    }
}

// Unlike selectedOwners this does not fold rows of one owner: two selected story items of one
// project event give two records with the same id. An empty result means no drag.
std::vector<uint8_t> _KELD_GUI_EVM_PLST_LIST_DRAG_DATA(KELD_GUI_EVM_PLST_ELEM *e)
{
    std::vector<uint8_t> data;
    if (!e || !e->object || !e->rv) return data;
    for (uint32_t r = 0; r < e->rv->rowCount; r++) {
        const KELDEVM_PLST_EVENT *ev = N_RV_GET_SELECTED(e->rv, r) ? rowEvent(e, r) : nullptr;
        if (!ev) continue;
        uint8_t rec[KELD_GUI_EVM_PLST_DROPPED_SIZE] = {};
        // Type and id are stored big-endian, whatever the machine's own order. Bytes not written
        // here stay zero from the initialiser.
        CORE_PUT_BE32(rec, kThingPlev);
        CORE_PUT_BE32(rec + 4, ev->ownerEvent);
        uint8_t name[256] = {};
        // The name is the text of the list's name column, so it carries the "- " or "= " mark and
        // falls back to the clip's name where the event has none.
        KELD_GUI_EVM_PLST_CELL_TEXT(ev, 4, name, nullptr);
        // At most the length byte and 63 characters are copied, bytes 20 to 83 of the record. A
        // name of 80 characters copies 64 bytes, after which the length byte is corrected from 80
        // to 63.
        memcpy(rec + kDroppedName, name, size_t(std::min<uint32_t>(name[0], 63)) + 1);
        rec[kDroppedName] = uint8_t(std::min<uint32_t>(name[0], 63));
        data.insert(data.end(), rec, rec + sizeof rec);
    }
    return data;
}

namespace {

void fill(KELD_GUI_EVM_PLST_ELEM *e, CPWIND *w, uint32_t element)
{
    CP_RECT r{};
    if (CP_PANE_GET_POS(e->pane, &r)) CP_ELEMENT_SETPOS_EXTENDED(w, element, &r, 1);
}

// The user pointer is the element, which must therefore outlive its pane. Cases that return 1 have
// dealt with the message; those that break go on to the standard handler.
uint32_t listPaneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *e = static_cast<KELD_GUI_EVM_PLST_ELEM *>(user);
    switch (msg) {
    case CP_WM_INIT:
        // The element learns its window only here, not in elemInit. Until then showInfo has
        // nothing to write to and returns.
        e->window = w;
        // The element is handed over as the row view's user value, which is how drawRow and
        // dragOut find it again through elemOf. A null result is tolerated: everything that uses
        // e->rv tests it first.
        e->rv = N_RV_INIT_NEW(w, kListRows, kListVBar, kListHBar, kListOpen, kListDelete, 0, 0,
                              KELD_GUI_EVM_PLST_COLUMNS, 0, drawRow, reinterpret_cast<uintptr_t>(e));
        if (e->rv) {
            e->rv->flags = (e->options & 1) ? kRvFlagsOption : kRvFlags;
            e->rv->headerHeight = 16;
            for (uint16_t i = 0; i < KELD_GUI_EVM_PLST_COLUMNS; i++)
                e->rv->slots[i] = N_RV_SLOT{kWidths[i], uint16_t(i << 3)};
        }
        CP_DRAG_ADD_ELEMENT_FLAVOR(w, kListRows, KELD_GUI_EVM_PLST_DRAG_FLAVOR);
        break;
    case CP_WM_SIZE: fill(e, w, kListRows); break;
    case CP_WM_HIT:
        if (index == kListDelete) {
            // The owners are collected in full before the first deletion, so rows that shift or
            // lose their selection meanwhile do no harm. With no playlist attached the list is
            // empty and the null object is never used.
            for (const uint32_t owner : selectedOwners(e)) KELDEVM_PLST_EVENT_DEL(e->object, owner);
            return 1;
        }
        if (index == kListOpen) return 1;
        if (index == kListRows && e->rv) {
            uint16_t column = 0;
            // The row view does the tracking and calls dragOut itself when rows are pulled out.
            // Only the "open" result counts as a double click, and column then says where it fell.
            if (N_RV_HANDLE_EXTENDED(e->rv, nullptr, dragOut, &column) == N_RV_R_OPEN)
                _KELD_GUI_EVM_PLST_LIST_DOUBLE_CLICK(e, column);
            return 1;
        }
        break;
    case CP_WM_DROP: {
        if (index != kListRows) break;
        uint32_t count = 0;
        KELD_GUI_DROPPED_THING *things = KELDGUI_GET_DROPPED_THINGS(reinterpret_cast<CPDD_FLAVOR *>(b), a, &count);
        // The array belongs to this code once returned and is disposed of after use. A drop that
        // holds no usable things is still taken as handled.
        if (things) {
            dropThings(e, things, count);
            MEM_DISPOSE_PTR(&things);
        }
        return 1;
    }
    case CP_WM_RVMOVED: {
        if (index != kListRows) break;
        // The source row comes in the signed 16-bit a, so it is cast back to unsigned: row 40000
        // arrives as -25536 and becomes 40000 again. The target row comes in b.
        const KELDEVM_PLST_EVENT *from = rowEvent(e, uint16_t(a)), *to = rowEvent(e, uint32_t(b));
        // Both ends are turned into owner events, so dragging one story item moves its whole
        // project event. If either row has no event, nothing moves.
        if (from && to) KELDEVM_PLST_EVENT_MOVE(e->object, from->ownerEvent, to->ownerEvent);
        return 1;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

// Keeps the row count in step with the playlist; the rows' contents are read later by drawRow.
// After a deletion the count is set to 0 without asking the object for its info.
void listHook(KELDEVM_PLST *o, int32_t code, uintptr_t refcon)
{
    auto *e = reinterpret_cast<KELD_GUI_EVM_PLST_ELEM *>(refcon);
    // The object test drops notifications that arrive after elemRelease has cleared e->object, or
    // that concern a playlist attached earlier.
    if (!e || o != e->object || !e->rv) return;
    if (code == KELDEVM_PLST_HOOK_CREATED || code == KELDEVM_PLST_HOOK_OPENED || code == KELDEVM_PLST_HOOK_LIST ||
        code == KELDEVM_PLST_HOOK_DELETED)
        N_RV_SETMAX(e->rv, code == KELDEVM_PLST_HOOK_DELETED ? 0 : KELDEVM_PLST_GET_INFO(o)->eventCount);
}

/* ---- the info element ---- */

void showInfo(KELD_GUI_EVM_PLST_ELEM *e)
{
    if (!e->window) return;
    uint8_t text[256] = {};
    if (e->object) CPD_TO_STRING(&KELDEVM_PLST_GET_INFO(e->object)->duration, text);
    _CP_ELEMENT_SETTEXT(e->window, kInfoDuration, text);
    // The loop needs the form, label and value to keep consecutive element numbers. With no
    // playlist all three are disabled and the duration is blank.
    for (uint32_t i = kInfoForm; i <= kInfoDuration; i++) CP_ELEMENT_SETSTATE(e->window, i, e->object ? 1 : 0);
}

// The form fills the pane above a band at its bottom where the duration
// line lies (a form over the whole pane hid the duration).
void layOutInfo(KELD_GUI_EVM_PLST_ELEM *e, CPWIND *w)
{
    CP_RECT r{};
    if (!CP_PANE_GET_POS(e->pane, &r)) return;
    // A pane from 0 to 120 gives a form from 0 to 96 and the duration line from 100 to 116. A pane
    // lower than the band gets an empty form instead of one with its bottom above its top.
    const int16_t band = int16_t(std::max<int>(r.top, r.bottom - kInfoBand));
    const CP_RECT form{r.top, r.left, band, r.right};
    CP_ELEMENT_SETPOS_EXTENDED(w, kInfoForm, &form, 1);
    const int16_t top = int16_t(band + 4), bottom = int16_t(band + 20);
    const CP_RECT label{top, int16_t(r.left + kInfoLabelLeft), bottom, int16_t(r.left + kInfoLabelRight)},
        value{top, int16_t(r.left + kInfoValueLeft), bottom, int16_t(r.left + kInfoValueRight)};
    CP_ELEMENT_SETPOS_EXTENDED(w, kInfoDurationLabel, &label, 1);
    CP_ELEMENT_SETPOS_EXTENDED(w, kInfoDuration, &value, 1);
}

uint32_t infoPaneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *e = static_cast<KELD_GUI_EVM_PLST_ELEM *>(user);
    if (msg == CP_WM_INIT) {
        e->window = w;
        // No playlist is attached yet at this point, so this sets the empty, disabled look that
        // lasts until elemAttach.
        showInfo(e);
    } else if (msg == CP_WM_SIZE) {
        layOutInfo(e, w);
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

void infoHook(KELDEVM_PLST *o, int32_t code, uintptr_t refcon)
{
    auto *e = reinterpret_cast<KELD_GUI_EVM_PLST_ELEM *>(refcon);
    if (!e || o != e->object) return;
    // The test is a range, so it depends on the numeric order of the hook codes in their own
    // header. A code added between these two would refresh the duration as well.
    if (code >= KELDEVM_PLST_HOOK_CREATED && code <= KELDEVM_PLST_HOOK_INFO) showInfo(e);
}

// Makes either kind of element; list picks the dialog and the hook. It returns null with
// everything released if the pane or its contents cannot be made.
KELD_GUI_EVM_PLST_ELEM *elemInit(CPWIND *window, uint32_t element, uint32_t options, bool list)
{
    auto *e = new (std::nothrow) KELD_GUI_EVM_PLST_ELEM{};
    if (!e) return nullptr;
    e->options = options;
    e->list = list;
    e->pane = CP_PANE_NEW(window, int32_t(element), nullptr, kElementPaneStyle);
    const uint8_t empty[1] = {0};
    if (!e->pane || !CP_PANE_ADD(e->pane, empty, 1, list ? KELD_GUI_EVM_PLST_LIST_DITL : KELD_GUI_EVM_PLST_INFO_DITL,
                                 0, list ? listPaneHook : infoPaneHook, e)) {
        // The pane goes before the element, because the pane's hook holds a pointer to it.
        if (e->pane) CP_PANE_KILL(e->pane);
        delete e;
        return nullptr;
    }
    CP_PANE_SELECT(e->pane, 1, 0);
    return e;
}

// Shares a playlist that someone else holds, so owns stays 0. Whatever was attached before is
// released first, and a null playlist just detaches.
void elemAttach(KELD_GUI_EVM_PLST_ELEM *e, KELDEVM_PLST *o)
{
    if (!e) return;
    if (e->list) KELD_GUI_EVM_PLST_LIST_ELEM_RELEASE(e);
    else KELD_GUI_EVM_PLST_INFO_ELEM_RELEASE(e);
    if (!o) return;
    // Set before the hook is registered, since both hooks ignore a playlist that is not e->object.
    e->object = o;
    e->owns = 0;
    KELDEVM_PLST_ATTACH(o, e->list ? listHook : infoHook, reinterpret_cast<uintptr_t>(e));
    // The list hook is called by hand to show the present rows at once, without waiting for the
    // playlist's next change.
    if (e->list) listHook(o, KELDEVM_PLST_HOOK_LIST, reinterpret_cast<uintptr_t>(e));
    else showInfo(e);
}

void elemRelease(KELD_GUI_EVM_PLST_ELEM *e)
{
    if (!e || !e->object) return;
    KELDEVM_PLST *o = e->object;
    // Cleared first, so that a notification sent during the close or release finds no match and a
    // second call does nothing.
    e->object = nullptr;
    // An owner closes the playlist; a sharer only takes its own hook off. The hook and refcon must
    // be the same pair that elemAttach registered.
    if (e->owns) KELDEVM_PLST_CLOSE(o);
    else KELDEVM_PLST_RELEASE(o, e->list ? listHook : infoHook, reinterpret_cast<uintptr_t>(e));
    e->owns = 0;
    if (e->list && e->rv) N_RV_SETMAX(e->rv, 0);
    if (!e->list) showInfo(e);
}

void elemKill(KELD_GUI_EVM_PLST_ELEM **pe)
{
    KELD_GUI_EVM_PLST_ELEM *e = pe ? *pe : nullptr;
    if (!e) return;
    *pe = nullptr;
    // Must come before the pane is killed: the release still empties the row view or the duration
    // text, which live in that pane.
    elemRelease(e);
    if (e->pane) CP_PANE_KILL(e->pane);
    delete e;
}

/* ---- the window ---- */

void layout(CPWIND *w)
{
    CP_RECT all{}, divider{};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_RECT, &all);
    // The divider's present place is the only record of how the window is split. Without it
    // nothing can be laid out, and the elements stay where they are.
    if (!CP_ELEMENT_GETPOS(w, kWindDivider, &divider)) return;
    const int16_t band = int16_t(divider.bottom - divider.top);
    int16_t top = divider.top;
    top = std::max<int16_t>(top, int16_t(all.top + KELD_GUI_EVM_PLST_MIN_EXTENT));
    // The lower limit is applied last, so the list keeps its extent when there is not room for
    // both. With a divider 6 high, a window of 500 allows tops from 120 to 374; one of 200 forces
    // the top to 74, leaving the info 74 and the list 120.
    top = std::min<int16_t>(top, int16_t(all.bottom - KELD_GUI_EVM_PLST_MIN_EXTENT - band));
    const CP_RECT info{all.top, all.left, top, all.right}, div{top, all.left, int16_t(top + band), all.right},
        list{int16_t(top + band), all.left, all.bottom, all.right};
    CP_ELEMENT_SETPOS_EXTENDED(w, kWindInfo, &info, 1);
    CP_ELEMENT_SETPOS_EXTENDED(w, kWindDivider, &div, 1);
    CP_ELEMENT_SETPOS_EXTENDED(w, kWindList, &list, 1);
}

void windowPlstHook(KELDEVM_PLST *o, int32_t code, uintptr_t refcon)
{
    auto *pw = reinterpret_cast<KELD_GUI_EVM_PLST_WIND *>(refcon);
    if (!pw || o != pw->object) return;
    // A window of its own is used directly; in the pane form the title goes to the window inside
    // the pane.
    CPWIND *w = pw->window ? pw->window : (pw->pane ? CP_PANE_GET_SELECTED_WIND(pw->pane) : nullptr);
    if (code == KELDEVM_PLST_HOOK_CREATED || code == KELDEVM_PLST_HOOK_OPENED) {
        uint8_t title[256];
        memcpy(title, KELDEVM_PLST_GET_INFO(o)->name, sizeof KELDEVM_PLST_GET_INFO(o)->name);
        if (w) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
        // The elements share the window's playlist here. As elemAttach releases first, getting
        // both the created and the opened code does not register a hook twice.
        elemAttach(pw->info, o);
        elemAttach(pw->list, o);
    } else if (code == KELDEVM_PLST_HOOK_DELETED) {
        uint8_t title[32];
        memcpy(title, kDeletedTitle, sizeof kDeletedTitle);
        // Only the title changes here. The list empties through its own hook, and the playlist
        // object stays held until closeObject.
        if (w) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    }
}

// Clears the pointer before closing, as elemRelease does, so that it can be called repeatedly: the
// kill path does so from the window's hook and again afterwards.
void closeObject(KELD_GUI_EVM_PLST_WIND *pw)
{
    KELDEVM_PLST *o = pw->object;
    pw->object = nullptr;
    if (o && pw->owns) KELDEVM_PLST_CLOSE(o);
    else if (o) KELDEVM_PLST_RELEASE(o, windowPlstHook, reinterpret_cast<uintptr_t>(pw));
    pw->owns = 0;
}

uint32_t windowHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *pw = static_cast<KELD_GUI_EVM_PLST_WIND *>(user);
    switch (msg) {
    case CP_WM_INIT:
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, KELD_GUI_EVM_PLST_WIND_CLASS, nullptr);
        if (pw) {
            // The two elements are made empty; windowPlstHook attaches the playlist later. Option
            // 1 on the list selects kRvFlagsOption.
            pw->info = KELD_GUI_EVM_PLST_INFO_ELEM_INIT(w, kWindInfo, 0);
            pw->list = KELD_GUI_EVM_PLST_LIST_ELEM_INIT(w, kWindList, 1);
        }
        if (N_DIV_INIT(nullptr, w, kWindDivider, N_DIV_HORIZONTAL, 0)) {
            CP_ELEMENT_SET_PROPERTY_BY_VAL(w, kWindDivider, CP_ELEMENT_P_LIMIT_TOP, KELD_GUI_EVM_PLST_MIN_EXTENT);
            CP_ELEMENT_SET_PROPERTY_BY_VAL(w, kWindDivider, CP_ELEMENT_P_LIMIT_BOTTOM, KELD_GUI_EVM_PLST_MIN_EXTENT);
        } else {
            CP_CORE_ERRORC("The playlist window's divider cannot be made", -1, "KELD_GUI_EVM_PLST_WIND");
        }
        layout(w);
        break;
    case CP_WM_SIZE:
    // Resizing and dragging the divider need the same work, because layout reads the divider's new
    // place and clamps it again.
    case CP_WM_DIVIDER: layout(w); break;
    case CP_WM_CLOSE:
        // A pane inside another window does not kill itself here; that is left to its holder. For
        // a window of its own the record is deleted by this call, so pw must not be touched
        // afterwards.
        if (pw && pw->window) {
            KELD_GUI_EVM_PLST_WIND *self = pw;
            KELD_GUI_EVM_PLST_WIND_KILL(&self);
        }
        return 1;
    case CP_WM_KILLBEGIN:
        if (pw) {
            // The elements go first, since they have hooks on the playlist that closeObject
            // closes.
            KELD_GUI_EVM_PLST_INFO_ELEM_KILL(&pw->info);
            KELD_GUI_EVM_PLST_LIST_ELEM_KILL(&pw->list);
            closeObject(pw);
            // A window of its own killed from elsewhere (the desktop closing) takes its record along.
            if (pw->window && !pw->killing) delete pw;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

int32_t rundownEdit(NTM_HOOK_PARAM *p)
{
    if (!p || !p->cursor) return 0;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(p->cursor, p->listFlag, p->index);
    KELD_GUI_EVM_PLST_WIND *pw = KELD_GUI_EVM_PLST_WIND_NEW(nullptr, 0);
    if (!pw) return 0;
    // A window whose playlist cannot be opened is taken away again, yet the result is still 1.
    // Zero is returned only when there is no cursor or no window could be made.
    if (!KELD_GUI_EVM_PLST_WIND_OPEN(pw, id, 1)) KELD_GUI_EVM_PLST_WIND_KILL(&pw);
    return 1;
}

}  // namespace

// The text and the red flag are reset first, so every early way out leaves an empty, uncoloured
// cell. The buffer must hold 256 bytes; red may be null.
void KELD_GUI_EVM_PLST_CELL_TEXT(const KELDEVM_PLST_EVENT *ev, uint16_t column, uint8_t *text, bool *red)
{
    text[0] = 0;
    if (red) *red = false;
    if (!ev) return;
    char t[64];
    switch (column) {
    case 0:
        // With order 3 and suborder 2 a story item shows 3.2, a final version 3.F and anything
        // else 3.
        if (ev->type == KELDEVM_PLST_ETYPE_STORY_ITEM) snprintf(t, sizeof t, "%u.%u", ev->order, ev->subOrder);
        else if (ev->type == KELDEVM_PLST_ETYPE_FINAL_VERSION) snprintf(t, sizeof t, "%u.F", ev->order);
        else snprintf(t, sizeof t, "%u", ev->order);
        setText(text, t);
        break;
    case 1: appendP(text, KELDEVM_PLST_ETYPE2STRING(ev->type)); break;
    case 2: timecode(text, ev->start); break;
    case 3: timecode(text, ev->out - ev->in); break;
    case 4:
        if (ev->type == KELDEVM_PLST_ETYPE_STORY_ITEM) append(text, "- ");
        else if (ev->type == KELDEVM_PLST_ETYPE_FINAL_VERSION) append(text, "= ");
        // The event's own name wins; the clip's name stands in only when that is empty and there
        // is a clip.
        appendP(text, ev->name[0] || !ev->clip ? ev->name : ev->clipName);
        break;
    case 5:
        if (!ev->clip || !ev->channel) break;
        // Channels above 32 are shown as a character, so 65 gives 'A' in quotes; low ones are
        // shown as ordinals, so 2 gives 2nd. Channel 0 leaves the cell blank.
        if (ev->channel > 32) {
            snprintf(t, sizeof t, "'%c'", char(ev->channel & 0xFF));
        } else {
            const uint32_t c = ev->channel;
            snprintf(t, sizeof t, "%u%s", c, c == 1 ? "st" : c == 2 ? "nd" : c == 3 ? "rd" : "th");
        }
        setText(text, t);
        break;
    case 6:
        if (!ev->clip) break;
        appendP(text, ev->clipName);
        if (red) *red = (ev->clipFlags & kClipFlagRed) != 0;
        break;
    default: break;
    }
}


// Makes a pane if both a host and an element are given, otherwise a window of its own. A pane that
// fails does not fall back to a window: the record is deleted and null returned.
KELD_GUI_EVM_PLST_WIND *KELD_GUI_EVM_PLST_WIND_NEW(CPWIND *host, uint32_t hostElement)
{
    auto *pw = new (std::nothrow) KELD_GUI_EVM_PLST_WIND{};
    if (!pw) return nullptr;
    if (host && hostElement) {
        pw->pane = CP_PANE_NEW(host, int32_t(hostElement), nullptr, kWindowPaneStyle);
        const uint8_t empty[1] = {0};
        if (pw->pane && CP_PANE_ADD(pw->pane, empty, 1, KELD_GUI_EVM_PLST_WIND_DITL, 0, windowHook, pw)) {
            CP_PANE_SELECT(pw->pane, 1, 0);
            return pw;
        }
        if (pw->pane) CP_PANE_KILL(pw->pane);
    } else {
        pw->window = CP_WIND_NEW_EXT(KELD_GUI_EVM_PLST_WIND_DITL, kWindowKind, windowHook, pw, 0, nullptr,
                                     KELD_GUI_EVM_PLST_WIND_CLASS);
        if (pw->window) {
            CP_WIND_SHOW(pw->window);
            return pw;
        }
    }
    delete pw;
    return nullptr;
}

int32_t KELD_GUI_EVM_PLST_WIND_OPEN(KELD_GUI_EVM_PLST_WIND *pw, uint32_t playlistId, uint32_t resolveLevel)
{
    if (!pw) return 0;
    // The elements let go of the old playlist before closeObject closes it. This happens for id 0
    // too, so opening 0 empties the window and returns 0.
    KELD_GUI_EVM_PLST_INFO_ELEM_RELEASE(pw->info);
    KELD_GUI_EVM_PLST_LIST_ELEM_RELEASE(pw->list);
    closeObject(pw);
    if (!playlistId) return 0;
    // Title and elements are filled by windowPlstHook, which ignores any playlist other than
    // pw->object. That is set only when this call returns, so a notification sent during it has no
    // effect.
    pw->object = KELDEVM_PLST_OPEN(playlistId, resolveLevel, windowPlstHook, reinterpret_cast<uintptr_t>(pw));
    pw->owns = pw->object ? 1 : 0;
    return pw->object ? 1 : 0;
}

KELDEVM_PLST *KELD_GUI_EVM_PLST_WIND_GET_PLST(const KELD_GUI_EVM_PLST_WIND *pw) { return pw ? pw->object : nullptr; }

void KELD_GUI_EVM_PLST_WIND_KILL(KELD_GUI_EVM_PLST_WIND **ppw)
{
    KELD_GUI_EVM_PLST_WIND *pw = ppw ? *ppw : nullptr;
    if (!pw) return;
    *ppw = nullptr;
    // Tells the window's hook to leave the record alone. Without it the hook would delete pw
    // during the kill, and the lines below would work on freed memory.
    pw->killing = 1;
    if (pw->pane) CP_PANE_KILL(pw->pane);
    else if (pw->window && CP_WIND_EXISTS(pw->window)) CP_WIND_KILL(pw->window);
    // The hook's dispose killed the elements and closed the object; again for a window that had gone.
    KELD_GUI_EVM_PLST_INFO_ELEM_KILL(&pw->info);
    // Killing twice is harmless, because the first kill set the pointers to null.
    KELD_GUI_EVM_PLST_LIST_ELEM_KILL(&pw->list);
    closeObject(pw);
    delete pw;
}

KELD_GUI_EVM_PLST_ELEM *KELD_GUI_EVM_PLST_INFO_ELEM_INIT(CPWIND *window, uint32_t element, uint32_t options)
{
    return elemInit(window, element, options, false);
}
KELD_GUI_EVM_PLST_ELEM *KELD_GUI_EVM_PLST_LIST_ELEM_INIT(CPWIND *window, uint32_t element, uint32_t options)
{
    return elemInit(window, element, options, true);
}
// The info and list forms of attach, release and kill share one body each; the list flag set by
// elemInit decides what is done, not the name called.
void KELD_GUI_EVM_PLST_INFO_ELEM_ATTACH(KELD_GUI_EVM_PLST_ELEM *e, KELDEVM_PLST *o) { elemAttach(e, o); }
void KELD_GUI_EVM_PLST_LIST_ELEM_ATTACH(KELD_GUI_EVM_PLST_ELEM *e, KELDEVM_PLST *o) { elemAttach(e, o); }
void KELD_GUI_EVM_PLST_INFO_ELEM_RELEASE(KELD_GUI_EVM_PLST_ELEM *e) { elemRelease(e); }
void KELD_GUI_EVM_PLST_LIST_ELEM_RELEASE(KELD_GUI_EVM_PLST_ELEM *e) { elemRelease(e); }
void KELD_GUI_EVM_PLST_INFO_ELEM_KILL(KELD_GUI_EVM_PLST_ELEM **e) { elemKill(e); }
void KELD_GUI_EVM_PLST_LIST_ELEM_KILL(KELD_GUI_EVM_PLST_ELEM **e) { elemKill(e); }

void KELD_UI_EVENTS_REGISTER(void)
{
    gKELDEVM_UI.plstRecordEdit = rundownEdit;
    // A workstation without the event engine still needs the event base's
    // table hooks for its record lists: a rundown's Edit opens this window,
    // not the generic record editor.
    KELDEVM_DB_INSTALL_HOOKS();
    _KELD_GUI_EVM_BATCH_REGISTER();
    _KELD_GUI_EVM_SEQ_REGISTER();
}
