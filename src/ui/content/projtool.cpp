/*
 * projtool.cpp -- the project element's toolbar (projelem.h): buttons on
 * the item list's selection, the search field and the two filter check
 * boxes that set the project object's display filters.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "content/binitems.h"
#include "content/itemfilt.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/elemvalue.h"
#include "gui/element.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/wind.h"
#include "ui/app/tabsel.h"
#include "ui/content/dispattr.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/content/projelem.h"

namespace {

using E = KELD_GUI_COM_PROJECT_ELEMENT;

constexpr int32_t kPaneFlags = 46;
// Limits both the typing in the search field and the text read back from it.
constexpr uint16_t kSearchMax = 63;
constexpr int16_t kFirstLeft = 18, kFirstTop = 16, kSeparatorLeft = 10, kSeparatorRight = 5;
constexpr int16_t kSeparatorHigh = 2, kUpperSeparator = 10, kLowerSeparator = 46;
constexpr uint32_t kClipViewFlags = 2, kNoPosition = 0xFFFFFFFF;
constexpr uint16_t kRed = 49152;
constexpr const char *kWhere = "[PROJECT TOOLBAR]";
// The first byte, 0x0F, is the length of the 15 characters that follow; the literal is split so
// that the hex escape ends there.
const uint8_t kPaneTitle[] = "\x0F" "Project toolbar";

// The sending order of the kinds.
const uint32_t kSendOrder[] = {KELD_GUI_THING_CLIP,     KELD_GUI_THING_PROJECT,  KELD_GUI_THING_PLAYLIST,
                               KELD_GUI_THING_MARKER,   KELD_GUI_THING_TIMELINE, KELD_GUI_THING_MATERIAL};
// The controls that keep their places relative to button 1, and the focus order.
const uint16_t kControls[] = {KELD_GUI_COM_PROJECT_T_SEND, KELD_GUI_COM_PROJECT_T_VIEW, KELD_GUI_COM_PROJECT_T_SEARCH,
                              KELD_GUI_COM_PROJECT_T_DISPATTR, KELD_GUI_COM_PROJECT_T_MARKERS,
                              KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, KELD_GUI_COM_PROJECT_T_SUBCLIPS};
// Differs from kControls in that the markers and display attribute buttons get the focus before
// the search field.
const uint16_t kFocusOrder[] = {KELD_GUI_COM_PROJECT_T_SEND, KELD_GUI_COM_PROJECT_T_VIEW, KELD_GUI_COM_PROJECT_T_MARKERS,
                                KELD_GUI_COM_PROJECT_T_DISPATTR, KELD_GUI_COM_PROJECT_T_SEARCH,
                                KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, KELD_GUI_COM_PROJECT_T_SUBCLIPS};

// A null element counts as closing, so callers need no null test of their own.
bool closing(const E *e) { return !e || e->flags[KELD_GUI_COM_PROJECT_B_CLOSING]; }

// Null when the element has no toolbar window or the window has no such control.
N_TN *searchField(const E *e)
{
    CPWIND *w = e ? e->toolbarWindow : nullptr;
    return w ? N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_COM_PROJECT_T_SEARCH)) : nullptr;
}

// A control that the window does not contain is passed over, so callers can run through fixed
// index lists.
void enable(CPWIND *w, uint16_t index, bool on)
{
    if (w && CP_ELEMENT_FIND_BY_INDEX(w->elements, index)) CP_ELEMENT_SETSTATE(w, index, on ? 1 : 0);
}

// The ids of the selected rows of a kind, in row order.
std::vector<uint32_t> selectedOf(E *e, uint32_t kind)
{
    std::vector<uint32_t> ids;
    // The list is tested in the loop condition, so an element without an item list gives an empty
    // result.
    for (uint32_t r = 0; e->rv && r < e->rv->rowCount; r++) {
        uint32_t type = 0, id = 0;
        if (N_RV_GET_SELECTED(e->rv, r) && KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_TYPE, r, &type) &&
            type == kind && KELD_COM_PROJECT_ITEM_FIELD_GET(e->object, KELD_ITEM_F_ID, r, &id))
            ids.push_back(id);
    }
    return ids;
}

// The groups are collected before the first send and live in the loop's own temporary, so
// replacing the element pointer inside the loop does not disturb them.
void send(E *e)
{
    for (const auto &[kind, ids] : KELD_GUI_COM_PROJECT_SEND_GROUPS(e)) {
        const uint32_t id = e->id;
        KELD_UTIL_SEND_TO_DROPTARGET(ids.data(), uint32_t(ids.size()), kind);
        // Sending can run code that closes the element. It is looked up by id after each group,
        // and the remaining groups are dropped if it is gone.
        if (!(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id)) || closing(e)) return;
    }
}

void viewClips(E *e)
{
    const std::vector<uint32_t> clips = selectedOf(e, KELD_GUI_THING_CLIP);
    if (!clips.empty()) KELDGUI_HANDLERS_CLIP_VIEW_EXT2(clips.data(), uint32_t(clips.size()), e->client, kClipViewFlags, kNoPosition);
}

// The dialog opens with the attributes of the first selected row, and its result is then written
// to every row selected at that moment, so differing attributes among the rows become the same.
void editDisplay(E *e)
{
    uint32_t first = 0;
    if (!e->rv || !N_RV_GET_FIRST_SELECTED_X(e->rv, &first)) return;
    KELD_GUI_DISPATTR word = 0;
    KELD_COM_PROJECT_ITEM_GET_DISPATTR(e->object, first, &word);
    const uint32_t id = e->id;
    // The element and its list are fetched again because the dialog may have outlived them. The
    // selection is also read after the dialog, not before it.
    if (!KELD_GUI_COM_EDIT_DISPATTR(&word) || !(e = _KELD_GUI_COM_PROJECT_ELEMENT_FIND(id)) || closing(e) || !e->rv) return;
    for (uint32_t r = 0; r < e->rv->rowCount; r++)
        if (N_RV_GET_SELECTED(e->rv, r)) KELD_COM_PROJECT_ITEM_SET_DISPATTR(e->object, r, word);
}

// A filter check box: unchecked keeps only the items whose flag is 0.
void flagFilter(E *e, uint16_t box, uint32_t field)
{
    // Checked means no restriction, so the filter on that field is removed. With the box
    // unchecked, a filter asks for the flag to equal 0, which hides placeholders or subclips.
    if (CP_ELEMENT_GETVAL(e->toolbarWindow, box)) {
        KELD_COM_PROJECT_FILTER_REMOVE(e->object, field);
    } else {
        const uint8_t zero = 0;
        KELD_COM_PROJECT_FILTER_ADD(e->object, field, KELD_FILTER_EQUAL, &zero, nullptr);
    }
    _KELD_GUI_COM_PROJECT_PREFS_SAVE(e);
    // Adding or removing a filter comes first and applying it last, so the list is rebuilt once
    // with the final set.
    KELD_COM_PROJECT_FILTER_APPLY(e->object);
}

// Redraws the control only when its colour really changes, which keeps repeated calls from
// flickering.
void setTextColour(CPWIND *w, uint16_t index, bool red)
{
    CPELEMENT *el = w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, index) : nullptr;
    if (!el) return;
    const CP_RGB colour = red ? CP_RGB{kRed, 0, 0} : CP_RGB{0, 0, 0};
    if (!memcmp(&el->textColour, &colour, sizeof colour)) return;
    el->textColour = colour;
    CP_ELEMENT_DRAW(el);
}

// Places the separators from the pane's rectangle and shifts the other controls as one block,
// keeping their distances from each other.
void layout(E *e, CPWIND *w)
{
    CP_RECT pane{};
    if (!e->toolbarPane || !CP_PANE_GET_POS(e->toolbarPane, &pane)) return;
    const int16_t top = pane.top;
    const CP_RECT upper{int16_t(top + kUpperSeparator), int16_t(pane.left + kSeparatorLeft),
                        int16_t(top + kUpperSeparator + kSeparatorHigh), int16_t(pane.right - kSeparatorRight)};
    const CP_RECT lower{int16_t(top + kLowerSeparator), upper.left, int16_t(top + kLowerSeparator + kSeparatorHigh),
                        upper.right};
    // The rectangles are built in the order top, left, bottom, right.
    CP_ELEMENT_SETPOS_EXTENDED(w, KELD_GUI_COM_PROJECT_T_SEPARATOR_SEARCH, &upper, 0);
    CP_ELEMENT_SETPOS_EXTENDED(w, KELD_GUI_COM_PROJECT_T_SEPARATOR_SHOW, &lower, 0);
    CPELEMENT *first = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_COM_PROJECT_T_SEND);
    if (!first) return;
    // The send button is the anchor for the whole block. With the pane's top at 100 and the
    // button's top at 96, dv is 100 + 16 - 96 = 20, and each control moves down by 20. Both
    // offsets must be computed before the loop, because the loop moves the anchor too.
    const int16_t dv = int16_t(top + kFirstTop - first->rect.top), dh = int16_t(pane.left + kFirstLeft - first->rect.left);
    // Once the block is in place both offsets are 0, so a repeated size message moves nothing.
    if (!dv && !dh) return;
    for (uint16_t i : kControls) {
        CPELEMENT *el = CP_ELEMENT_FIND_BY_INDEX(w->elements, i);
        if (!el) continue;
        CP_RECT r = el->rect;
        r.top = int16_t(r.top + dv);
        r.bottom = int16_t(r.bottom + dv);
        r.left = int16_t(r.left + dh);
        r.right = int16_t(r.right + dh);
        CP_ELEMENT_SETPOS_EXTENDED(w, i, &r, 0);
    }
}

// Runs on the window's init message and returns 0 on success, 1 on failure. It stores the window
// first, since _KELD_GUI_COM_PROJECT_TOOLBAR_MAKE takes an unset toolbarWindow as a failed start.
uint32_t init(E *e, CPWIND *w)
{
    e->toolbarWindow = w;
    // Everything starts disabled. _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION later enables the
    // selection buttons, and _KELD_GUI_COM_PROJECT_TOOLBAR_FILTERING the search field and check
    // boxes.
    for (uint16_t i : kControls) enable(w, i, false);
    CP_ELEMENT_SETVIS(w, KELD_GUI_COM_PROJECT_T_SEPARATOR_FINDER, 0);   // the finder row comes with the finder
    CP_ELEMENT_SETVIS(w, KELD_GUI_COM_PROJECT_T_FINDER, 0);
    uint8_t title[256];
    GET_IND_STRING(title, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_SEPARATOR_SHOW);
    CP_ELEMENT_SET_PROPERTY(w, KELD_GUI_COM_PROJECT_T_SEPARATOR_SHOW, CP_ELEMENT_P_TITLE, title);
    GET_IND_STRING(title, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_SEPARATOR_SEARCH);
    CP_ELEMENT_SET_PROPERTY(w, KELD_GUI_COM_PROJECT_T_SEPARATOR_SEARCH, CP_ELEMENT_P_TITLE, title);
    if (!N_TN_INIT_STR(nullptr, w, KELD_GUI_COM_PROJECT_T_SEARCH, KELD_GUI_COM_PROJECT_STR, KELD_GUI_COM_PROJECT_STR_NAME,
                       N_TN_K_TEXT, 0, nullptr, nullptr, 0, 0, kSearchMax)) {
        CP_CORE_ERRORC("The search field cannot be made", -1, kWhere);
        return 1;
    }
    enable(w, KELD_GUI_COM_PROJECT_T_SEARCH, false);
    // Both boxes start checked, which matches a project object without flag filters.
    CP_ELEMENT_SETVAL(w, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, 1);
    CP_ELEMENT_SETVAL(w, KELD_GUI_COM_PROJECT_T_SUBCLIPS, 1);
    for (uint16_t i : kFocusOrder) CP_WIND_ADD_FOCUS(w, i);
    layout(e, w);
    return 0;
}

}  // namespace

/* ---- the toolbar ------------------------------------------------------------------------------- */

int32_t _KELD_GUI_COM_PROJECT_TOOLBAR_MAKE(E *e, CPWIND *w)
{
    if (!e || !w) return 0;
    e->toolbarPane = CP_PANE_NEW(w, KELD_GUI_COM_PROJECT_E_TOOLBAR, nullptr, kPaneFlags);
    // The order matters: adding the page registers the hook with the element as its user pointer,
    // and selecting the page brings up the window whose init message sets toolbarWindow. The last
    // test therefore has a value to look at only after the selection.
    if (!e->toolbarPane ||
        !CP_PANE_ADD(e->toolbarPane, kPaneTitle, 1, uint32_t(KELD_GUI_COM_PROJECT_TOOLBAR_DITL), 0,
                     _KELD_GUI_COM_PROJECT_TOOLBAR_HOOK, e) ||
        !CP_PANE_SELECT(e->toolbarPane, 1, 0) || !e->toolbarWindow) {
        CP_CORE_ERRORC("The project toolbar cannot be made", -1, kWhere);
        return 0;
    }
    return 1;
}

void _KELD_GUI_COM_PROJECT_TOOLBAR_KILL(E *e)
{
    CPPANE *pane = e ? e->toolbarPane : nullptr;
    if (!pane) return;
    // Both fields are cleared before the pane is killed, so messages that reach the hook during
    // the teardown find no live toolbar. A second call finds a null pane and returns.
    e->toolbarPane = nullptr;
    e->toolbarWindow = nullptr;
    CP_PANE_KILL(pane);
}

// Works in place on a length-prefixed string and keeps the printable ASCII characters 32 to 126.
// The write position cannot overtake the read position: for the bytes a, tab, b, blank the kept
// length goes 1, 1, 2, 3, and the trailing blank is left to the cleanup call.
void KELD_GUI_COM_PROJECT_SEARCH_CLEAN(uint8_t *text)
{
    if (!text) return;
    uint8_t kept = 0;
    for (uint32_t i = 1; i <= text[0]; i++)
        if (text[i] >= 32 && text[i] <= 126) text[++kept] = text[i];
    text[0] = kept;
    STR_CLEANUP_EXTENDED(text, STR_CLEAN_TRAIL_BLANK);
}

// One entry per kind that has selected rows, in the order of kSendOrder; kinds without any are
// left out, so no group is empty. Ids within a group follow the row order.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> KELD_GUI_COM_PROJECT_SEND_GROUPS(E *e)
{
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    if (closing(e)) return out;
    for (uint32_t kind : kSendOrder) {
        std::vector<uint32_t> ids = selectedOf(e, kind);
        if (!ids.empty()) out.emplace_back(kind, std::move(ids));
    }
    return out;
}

void _KELD_GUI_COM_PROJECT_TOOLBAR_SEARCH(E *e)
{
    N_TN *tn = closing(e) ? nullptr : searchField(e);
    if (!tn) return;
    uint8_t text[256] = {0};
    N_TN_GETTEXTMAX(tn, text, kSearchMax);
    uint8_t cleaned[256];
    // The text as typed is kept beside the cleaned one, so that the field is rewritten only when
    // cleaning changed something.
    memcpy(cleaned, text, sizeof cleaned);
    KELD_GUI_COM_PROJECT_SEARCH_CLEAN(cleaned);
    if (STR_COMPARE_CASE(cleaned, text) != 0) N_TN_SETTEXT(tn, cleaned);
    // An empty search removes the name filter, since there is nothing to look for; any other text
    // adds a filter for names containing it.
    if (!cleaned[0]) KELD_COM_PROJECT_FILTER_REMOVE(e->object, KELD_ITEM_F_NAME);
    else KELD_COM_PROJECT_FILTER_ADD(e->object, KELD_ITEM_F_NAME, KELD_FILTER_CONTAINS, cleaned, nullptr);
    _KELD_GUI_COM_PROJECT_PREFS_SAVE(e);
    KELD_COM_PROJECT_FILTER_APPLY(e->object);
}

// To be called when the item list's selection changes. Viewing needs at least one selected clip,
// and the rows are scanned for that only if something is selected at all.
void _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION(E *e)
{
    CPWIND *w = closing(e) ? nullptr : e->toolbarWindow;
    if (!w) return;
    uint32_t first = 0;
    const bool any = e->rv && N_RV_GET_FIRST_SELECTED_X(e->rv, &first);
    enable(w, KELD_GUI_COM_PROJECT_T_SEND, any);
    enable(w, KELD_GUI_COM_PROJECT_T_DISPATTR, any);
    enable(w, KELD_GUI_COM_PROJECT_T_VIEW, any && !selectedOf(e, KELD_GUI_THING_CLIP).empty());
    enable(w, KELD_GUI_COM_PROJECT_T_MARKERS, false);   // the marker window comes with the marker element
}

void _KELD_GUI_COM_PROJECT_TOOLBAR_FILTERING(E *e, int32_t on)
{
    CPWIND *w = closing(e) ? nullptr : e->toolbarWindow;
    if (!w) return;
    // Filtering off is itself expressed as a filter entry on field 0, so switching it on means
    // removing that entry. The bins tree calls this with 0 when its selection empties, and
    // otherwise with whether the bin's items could be listed.
    if (on) KELD_COM_PROJECT_FILTER_REMOVE(e->object, 0);
    else KELD_COM_PROJECT_FILTER_ADD(e->object, 0, 0, nullptr, nullptr);
    for (uint16_t i : {KELD_GUI_COM_PROJECT_T_SEARCH, KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, KELD_GUI_COM_PROJECT_T_SUBCLIPS})
        enable(w, i, on != 0);
}

// Red marks the controls that are narrowing the list at the moment.
void _KELD_GUI_COM_PROJECT_TOOLBAR_SHOW_FILTERS(E *e)
{
    CPWIND *w = closing(e) ? nullptr : e->toolbarWindow;
    N_TN *tn = searchField(e);
    if (!w) return;
    if (tn) {
        uint8_t text[256] = {0};
        N_TN_GETTEXT(tn, text);
        const bool red = text[0] != 0;
        // The field's text colour lives in its style and not in the control's textColour, so
        // setTextColour cannot be used and the control is redrawn here.
        tn->style.color = red ? CP_RGB{kRed, 0, 0} : CP_RGB{0, 0, 0};
        if (CPELEMENT *el = CP_ELEMENT_FIND_BY_INDEX(w->elements, KELD_GUI_COM_PROJECT_T_SEARCH)) CP_ELEMENT_DRAW(el);
    }
    // An unchecked box is the one that filters, hence red at value 0.
    for (uint16_t box : {KELD_GUI_COM_PROJECT_T_PLACEHOLDERS, KELD_GUI_COM_PROJECT_T_SUBCLIPS})
        setTextColour(w, box, CP_ELEMENT_GETVAL(w, box) == 0);
}

// Handled messages return directly; all others, and those without an element, fall through to the
// standard window event.
uint32_t _KELD_GUI_COM_PROJECT_TOOLBAR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                            uintptr_t b, void *user)
{
    auto *e = static_cast<E *>(user);
    if (!e) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    // Requires that the element is not closing and that the message comes from its current toolbar
    // window. Init is not held to this, because toolbarWindow is set only during init.
    const bool live = !closing(e) && e->toolbarWindow == w;
    switch (msg) {
    case CP_WM_INIT: return init(e, w);
    case CP_WM_SIZE:
        if (live) layout(e, w);
        break;
    case CP_WM_HIT:
        // A hit on a toolbar that is no longer live is consumed without any action.
        if (!live) return 1;
        switch (index) {
        case KELD_GUI_COM_PROJECT_T_SEND: send(e); return 1;
        case KELD_GUI_COM_PROJECT_T_VIEW: viewClips(e); return 1;
        case KELD_GUI_COM_PROJECT_T_DISPATTR: editDisplay(e); return 1;
        case KELD_GUI_COM_PROJECT_T_MARKERS: return 1;
        case KELD_GUI_COM_PROJECT_T_PLACEHOLDERS: flagFilter(e, uint16_t(index), KELD_ITEM_F_PLACEHOLDER); return 1;
        case KELD_GUI_COM_PROJECT_T_SUBCLIPS: flagFilter(e, uint16_t(index), KELD_ITEM_F_SUBCLIP); return 1;
        default: break;
        }
        break;
    case CP_WM_VALUE:
        if (live && index == KELD_GUI_COM_PROJECT_T_SEARCH && a) {
            _KELD_GUI_COM_PROJECT_TOOLBAR_SEARCH(e);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        // The window is forgotten as soon as its end begins, and the standard handling still runs
        // afterwards.
        if (e->toolbarWindow == w) e->toolbarWindow = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}
