/*
 * tlcedit.cpp -- the content edit dialog; see tlcedit.h.
 *
 * The dialog edits a copy of the contents' descriptions; OK compares the
 * copy with the descriptions as they were and sends the differences. The
 * track pop-up's items stand for track ids (popupTracks), so two tracks of
 * one name are told apart.
 */
#include "ui/timeline/tlcedit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tllevels.h"

namespace {

// Pascal strings: the first byte is the length, 16 here and 17 below, and must be changed with the
// text. Splitting the literal keeps the hex escape from running on into a title that begins with a
// hex digit.
constexpr uint8_t kGlobalTitle[] = "\x10" "Global Data Pane";
constexpr uint8_t kSpecialTitle[] = "\x11" "Special Data Pane";
constexpr uint8_t kPercent[] = "\x01" "%";
constexpr int32_t kPaneFlags = 14;
constexpr uint16_t kColumnWidth = 200;
// A rate of 1.0 is shown as 100 percent; the field holds whole percents, the description a factor.
constexpr double kPercentPerRate = 100.0;

// The list carries the dialog in its userData, which opening() sets before it initialises the
// list.
KELD_GUI_TIMELINE_CONTENT_DIALOG *dialogOf(const N_RV *rv)
{
    return reinterpret_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(rv->userData);
}

// Null without a pane, so the callers need the pane to be open before they use the field.
N_TN *fieldOf(CPWIND *pane, uint16_t item) { return pane ? N_TN_OF(_CP_ELEMENT_GET(pane, item)) : nullptr; }

// Sixteen bytes are enough: the largest 32-bit number has ten digits, and the length byte comes
// before them.
void setNumber(N_TN *tn, uint32_t v)
{
    uint8_t text[16];
    STR_C2P(std::to_string(v).c_str(), text);
    N_TN_SETTEXT(tn, text);
}

// Takes the leading digits and stops at the first other character: "150%" gives 150, an empty
// field or "-5" gives 0. Capping at 100000 after each digit keeps the next multiplication by ten
// well inside 32 bits, however many digits were typed.
uint32_t numberOf(N_TN *tn)
{
    uint8_t text[256];
    N_TN_GETTEXT(tn, text);
    uint32_t v = 0;
    for (uint8_t i = 1; i <= text[0] && text[i] >= '0' && text[i] <= '9'; i++) v = std::min<uint32_t>(v * 10 + (text[i] - '0'), 100000);
    return v;
}

// Relies on KELD_GUI_TIMELINE_CEDIT_NO_ROW being no smaller than the number of contents, so that
// it fails this test.
bool hasRow(const KELD_GUI_TIMELINE_CONTENT_DIALOG *d) { return d->row < d->edited.size(); }

// Message 34: the row's values into the pane.
void showRow(KELD_GUI_TIMELINE_CONTENT_DIALOG *d, uint16_t row)
{
    // The row is noted before the fields are filled, because CP_WM_VALUE writes into the content
    // that d->row names. A row past the end counts as no row.
    d->row = row < d->edited.size() ? row : KELD_GUI_TIMELINE_CEDIT_NO_ROW;
    CPWIND *p = d->globalPane;
    if (!p) return;
    const bool on = hasRow(d);
    if (on) {
        const ContentData &c = d->edited[row];
        N_TN_SETTEXT(fieldOf(p, KELD_GUI_TIMELINE_CEDIT_NAME), c.name);
        // Rounded, not cut: 0.29 as a float times 100 lies just below 29 and would otherwise show
        // as 28.
        setNumber(fieldOf(p, KELD_GUI_TIMELINE_CEDIT_RATE), uint32_t(std::lround(double(c.rate) * kPercentPerRate)));
        // Taken from the description as it was, so that the limit does not depend on what has been
        // edited so far.
        d->fillLimit = _KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(d->unedited[row]);
    } else {
        static const uint8_t kEmpty[1] = {0};
        N_TN_SETTEXT(fieldOf(p, KELD_GUI_TIMELINE_CEDIT_NAME), kEmpty);
        setNumber(fieldOf(p, KELD_GUI_TIMELINE_CEDIT_RATE), uint32_t(kPercentPerRate));
    }
    // Also called without a row: the pop-up then gets its one disabled item, and the three fields
    // are switched off below.
    _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_TRACK_POPUP_REBUILT(d, d->row);
    for (uint16_t item : {KELD_GUI_TIMELINE_CEDIT_NAME, KELD_GUI_TIMELINE_CEDIT_TRACK, KELD_GUI_TIMELINE_CEDIT_RATE})
        CP_ELEMENT_SETSTATE(p, item, on ? 1 : 0);
}

// Builds the dialog. The panes come before the list, since the global pane's hook stores
// globalPane and showRow, called at the end, fills the fields only when that is set.
void opening(CPWIND *w, KELD_GUI_TIMELINE_CONTENT_DIALOG *d)
{
    d->window = w;
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0,
                         GETRESSTR(KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_CEDIT_TITLE));
    d->globalSet = CP_PANE_NEW(w, KELD_GUI_TIMELINE_CEDIT_GLOBAL_AREA, nullptr, kPaneFlags);
    d->specialSet = CP_PANE_NEW(w, KELD_GUI_TIMELINE_CEDIT_SPECIAL_AREA, nullptr, kPaneFlags);
    if (d->globalSet) {
        CP_PANE_ADD(d->globalSet, kGlobalTitle, KELD_GUI_TIMELINE_CEDIT_GLOBAL, KELD_GUI_TIMELINE_CEDIT_GLOBAL_DITL, 0,
                    _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK, d);
        CP_PANE_SELECT(d->globalSet, int32_t(KELD_GUI_TIMELINE_CEDIT_GLOBAL), 1);
    }
    if (d->specialSet) {
        CP_PANE_ADD(d->specialSet, kSpecialTitle, KELD_GUI_TIMELINE_CEDIT_SPECIAL, KELD_GUI_TIMELINE_CEDIT_SPECIAL_DITL,
                    0, _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_SPECIAL_DATA_PANE_HOOK, d);
        CP_PANE_SELECT(d->specialSet, int32_t(KELD_GUI_TIMELINE_CEDIT_SPECIAL), 1);
    }
    CP_ELEMENT_SET_PROPERTY(w, KELD_GUI_TIMELINE_CEDIT_LABEL, CP_ELEMENT_P_TITLE,
                            GETRESSTR(KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_CEDIT_LABEL));
    N_RV &rv = d->rv;
    rv.element = KELD_GUI_TIMELINE_CEDIT_LIST;
    rv.columnCount = 1;
    rv.rowHeight = uint16_t(ap.fontSize[0] + 4);
    rv.headerHeight = uint16_t(ap.fontSize[0] + 4);
    // Has to be in place before the initialisation, as the list's hook finds the names to draw
    // through it.
    rv.userData = reinterpret_cast<uintptr_t>(d);
    // The dialog stays open without its list. No row is then selected, so the fields change
    // nothing and OK finds no differences to send.
    if (!N_RV_INIT_EXTENDED(&rv, w, _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_RV_HOOK, 0)) {
        CP_CORE_ERRORC("The content list cannot be shown", -108, "[TLCEDIT]");
        return;
    }
    rv.slots[0].width = kColumnWidth;
    for (uint16_t item : {KELD_GUI_TIMELINE_CEDIT_OK, KELD_GUI_TIMELINE_CEDIT_CANCEL, KELD_GUI_TIMELINE_CEDIT_LIST})
        CP_WIND_ADD_FOCUS(w, item);
    N_RV_SETMAX(&rv, uint32_t(d->edited.size()));
    // The content the dialog was opened for is selected and shown. If its id is not among the
    // contents, the list's own first selected row is used, or none.
    for (uint16_t r = 0; r < d->edited.size(); r++)
        if (d->edited[r].contentId == d->firstId) {
            N_RV_SELECT_NONE_BUT_ONE(&rv, r, 1);
            showRow(d, r);
            return;
        }
    uint32_t first = 0;
    showRow(d, N_RV_GET_FIRST_SELECTED_X(&rv, &first) ? uint16_t(first) : KELD_GUI_TIMELINE_CEDIT_NO_ROW);
}

// The pointers are cleared along with the panes because showRow, allOn and the pop-up's rebuilding
// test them before use. The pop-up goes with the global pane.
void closing(KELD_GUI_TIMELINE_CONTENT_DIALOG *d)
{
    if (d->globalSet) CP_PANE_KILL(d->globalSet);
    if (d->specialSet) CP_PANE_KILL(d->specialSet);
    d->globalSet = d->specialSet = nullptr;
    d->globalPane = d->specialPane = nullptr;
    d->trackPopup = nullptr;
}

bool allOn(const KELD_GUI_TIMELINE_CONTENT_DIALOG *d)
{
    return d->globalPane && CP_ELEMENT_GETVAL(d->globalPane, KELD_GUI_TIMELINE_CEDIT_ALL) != 0;
}

}  // namespace

/* ---- what the dialog computes ---------------------------------------------------------------------------- */

uint16_t _KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(const ContentData &c)
{
    // The highest rate in whole percent at which the duration times the rate still fits the size:
    // a duration of 50 frames and a size of 75 allow 150. It rounds down, so 300 and 100 give 33.
    // The product is formed in 64 bits, the result is held to 16, and a zero duration gets the
    // general maximum instead of a division by zero.
    const uint32_t D = CPD_TO_FRAMES(&c.duration), M = CPD_TO_FRAMES(&c.size);
    if (D == 0) return KELD_GUI_TIMELINE_RATE_MAX;
    return uint16_t(std::min<uint64_t>(uint64_t(M) * 100 / D, UINT16_MAX));
}

int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_TRACK_IS_FREE(KELD_GUI_TIMELINE_CONTENT_DIALOG *d,
                                                             const ContentData &c, uint32_t trackId)
{
    if (!d || !d->element || !d->element->timelineObject) return 0;
    // The content's own track counts as free without a query, which would find the content itself
    // there.
    if (trackId == c.trackId) return 1;
    // Over the span from a frame after its start to a frame before its end.
    const uint32_t start = _KELD_GUI_TIMELINE_FRAMES(c.start), end = _KELD_GUI_TIMELINE_FRAMES(c.end);
    // Leaving out a frame at each end lets contents that merely touch this one pass: 100 to 200 is
    // asked for as 101 to 199. For a very short content the end is held at the start: 100 to 101
    // asks for 101 to 101.
    const CPT from = _KELD_GUI_TIMELINE_AT_FRAMES(start + 1), to = _KELD_GUI_TIMELINE_AT_FRAMES(end > start + 1 ? end - 1 : start + 1);
    ContentData *found = nullptr;
    uint16_t n = 0;
    // When the query fails the track counts as taken, and the pop-up does not offer it.
    if (!KELD_COM_TL_TRACK_CONTENT_GET_DATA(d->element->timelineObject, trackId, &from, &to, &found, &n)) return 0;
    // The number of contents is all that is needed; the descriptions that came with it are
    // released at once.
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&found);
    return n == 0 ? 1 : 0;
}

void _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_TRACK_POPUP_REBUILT(KELD_GUI_TIMELINE_CONTENT_DIALOG *d, uint16_t row)
{
    if (!d) return;
    // popupTracks runs in step with the menu: item n stands for popupTracks[n - 1]. Both are
    // emptied here and must be filled together.
    d->popupTracks.clear();
    CPMENU *menu = d->trackPopup ? N_PU_GET_MENU(d->trackPopup) : nullptr;
    if (menu) CP_MENU_DEL_ITEMS(menu);
    uint16_t current = 1;
    KELD_GUI_TIMELINE_ELEMENT *e = d->element;
    // The disabled item has no entry in popupTracks, so the pane's hook cannot take it for a
    // track.
    if (row >= d->unedited.size() || !e || !e->control) {
        if (menu) {
            CP_MENU_APPEND_ITEM(menu, GETRESSTR(KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_NO_TRACK), 0, 0);
            CP_MENU_SET_ITEM_ENABLE(menu, 1, 0);
        }
    } else {
        // Whether a track suits is judged by the content as it was, while the item marked as
        // current further down comes from the edited copy.
        const ContentData &c = d->unedited[row];
        uint32_t channels = 0, other = 0;
        const uint32_t flavour = _KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(e, c.trackId, &channels);
        for (uint16_t i = 0; i < e->control->trackCount; i++) {
            const uint32_t id = e->control->tracks[i].id;
            const KELD_GUI_TIMELINE_TRACK_DATA *t = _KELD_GUI_TIMELINE_TRACK_DATA_OF(e, id);
            // A track is offered when it has data, its base flavour and channel count equal those
            // of the content's track, and it is free over the content's span.
            if (!t || _KELD_GUI_TIMELINE_TRACKS_GET_BASE_FLAVOR(e, id, &other) != flavour || other != channels ||
                !_KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_TRACK_IS_FREE(d, c, id))
                continue;
            d->popupTracks.push_back(id);
            if (menu) CP_MENU_APPEND_ITEM(menu, e->control->tracks[i].name, 0, 0);
            // The size just after the push is the item's number, counted from 1: the third track
            // accepted is item 3. If the edited track is not offered, the first item stays
            // current.
            if (id == d->edited[row].trackId) current = uint16_t(d->popupTracks.size());
        }
    }
    if (d->trackPopup) {
        // The pop-up is told of its new items before the value is set, as the value refers to
        // them.
        N_PU_MENU_CHANGED(d->trackPopup, 0);
        N_PU_SETVAL(d->trackPopup, current);
    }
}

// Gives every content the rate in the field while the box for all is on, and does nothing
// otherwise.
void _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK_APPLY_RATE_TO_ALL(KELD_GUI_TIMELINE_CONTENT_DIALOG *d)
{
    if (!d || !allOn(d)) return;
    uint32_t limit = KELD_GUI_TIMELINE_RATE_MAX;
    // One rate has to suit all the contents, so the smallest limit holds: with limits of 150, 120
    // and 300 a field of 200 sets them all to 1.2.
    for (const ContentData &c : d->unedited) limit = std::min<uint32_t>(limit, _KELD_GUI_TIMELINE_CONTENT_FILL_LIMIT(c));
    const uint32_t value = std::min(numberOf(fieldOf(d->globalPane, KELD_GUI_TIMELINE_CEDIT_RATE)), limit);
    for (ContentData &c : d->edited) c.rate = float(double(value) / kPercentPerRate);
}

// Compares the two arrays index by index, so the edited copy must keep the order and the number of
// the original. Each entry's mask tells which of its fields are set; a content without a change
// gets no entry. A null array gives an empty list.
std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GET_CONTENT_MODIFY_LIST(
    const ContentData *unedited, const ContentData *edited, uint32_t count)
{
    std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> out;
    for (uint32_t i = 0; unedited && edited && i < count; i++) {
        KELD_COM_TL_CONTENT_MODIFY_INFO m{};
        m.contentId = unedited[i].contentId;
        if (STR_COMPARE_CASE(unedited[i].name, edited[i].name) != 0) {
            m.changeMask |= KELD_COM_TL_MODIFY_NAME;
            STR_COPY(m.name, edited[i].name);
        }
        if (unedited[i].trackId != edited[i].trackId) {
            m.changeMask |= KELD_COM_TL_MODIFY_TRACK;
            m.trackId = edited[i].trackId;
        }
        // An exact comparison: a rate nobody touched is bit for bit the same. A rate of 1.004,
        // shown as 100 and confirmed in the field, becomes 1.0 and is sent as a change.
        if (unedited[i].rate != edited[i].rate) {
            m.changeMask |= KELD_COM_TL_MODIFY_RATE;
            m.rate = edited[i].rate;
        }
        if (m.changeMask) out.push_back(m);
    }
    return out;
}

/* ---- the windows ------------------------------------------------------------------------------------------ */

void _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t, CP_RECT cell,
                                                    uint32_t)
{
    const int16_t right = int16_t(cell.right - 2);
    if (code == N_RV_CODE_HEADER) {
        N_RV_DRAW_TEXT(rv, GETRESSTR(KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_CEDIT_HEADER), right);
        return;
    }
    const KELD_GUI_TIMELINE_CONTENT_DIALOG *d = dialogOf(rv);
    // The name comes from the edited copy, so a redraw of the list is enough to show a new one.
    if (code == N_RV_CODE_CELL && d && row < d->edited.size()) N_RV_DRAW_TEXT(rv, d->edited[row].name, right);
}

uint32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el,
                                                     uintptr_t b, void *userData)
{
    auto *d = static_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(userData);
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    // Closing the window counts as Cancel. The result 1, which OK alone gives, is what the caller
    // takes as leave to send the changes.
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    case CP_WM_HIT:
        switch (index) {
        case KELD_GUI_TIMELINE_CEDIT_OK: CP_DLG_DONE(w, 1); return 1;
        case KELD_GUI_TIMELINE_CEDIT_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case KELD_GUI_TIMELINE_CEDIT_LIST:
            // The window is not set when the list could not be initialised, and there is then
            // nothing to handle.
            if (d->rv.window) N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr);
            return 1;
        default: break;
        }
        break;
    case CP_WM_RVSELECT: {
        uint32_t row = 0;
        // The pane shows one content, so with several rows selected it is the first of them.
        showRow(d, N_RV_GET_FIRST_SELECTED_X(&d->rv, &row) ? uint16_t(row) : KELD_GUI_TIMELINE_CEDIT_NO_ROW);
        return 1;
    }
    case CP_WM_RVEMPTY: showRow(d, KELD_GUI_TIMELINE_CEDIT_NO_ROW); return 1;
    case CP_WM_KILLBEGIN: closing(d); break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

uint32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                                      CPELEMENT *el, uintptr_t b, void *userData)
{
    auto *d = static_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(userData);
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
    switch (msg) {
    case CP_WM_INIT: {
        // From here on showRow, allOn and the rate for all can reach the fields.
        d->globalPane = w;
        N_TN_INIT_STR(nullptr, w, KELD_GUI_TIMELINE_CEDIT_NAME, KELD_GUI_TIMELINE_STRINGS, KELD_GUI_TIMELINE_STR_CEDIT_NAME,
                      N_TN_K_TEXT, N_TN_O_SINGLE, nullptr, nullptr, 0, 0, KELD_GUI_TIMELINE_CEDIT_NAME_MAX);
        d->trackPopup = N_PU_INIT(nullptr, KELD_GUI_TIMELINE_CEDIT_TRACK_MENU, w, KELD_GUI_TIMELINE_CEDIT_TRACK, 0);
        if (N_TN *rate = N_TN_INIT_STR(nullptr, w, KELD_GUI_TIMELINE_CEDIT_RATE, KELD_GUI_TIMELINE_STRINGS,
                                       KELD_GUI_TIMELINE_STR_CEDIT_RATE, N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0,
                                       KELD_GUI_TIMELINE_RATE_MIN, KELD_GUI_TIMELINE_RATE_MAX))
            STR_COPY(rate->unit, kPercent);
        // Goes through the items by number, so name, track, rate and the box for all must keep
        // consecutive numbers, in the order the focus is to take.
        for (uint16_t item = KELD_GUI_TIMELINE_CEDIT_NAME; item <= KELD_GUI_TIMELINE_CEDIT_ALL; item++)
            CP_WIND_ADD_FOCUS(w, item);
        return 0;
    }
    case CP_WM_VALUE: {
        // With no row shown there is no content to write to, and the message takes the standard
        // way.
        if (!hasRow(d)) break;
        ContentData &c = d->edited[d->row];
        // A non-zero argument marks the finished value. Name, track and rate are stored then;
        // before that, the rate is merely held to its limit on screen.
        const bool final = a != 0;
        switch (index) {
        case KELD_GUI_TIMELINE_CEDIT_NAME:
            if (!final) break;
            N_TN_GETTEXTMAX(fieldOf(w, index), c.name, KELD_GUI_TIMELINE_CEDIT_NAME_MAX);
            if (d->rv.window) N_RV_REDRAW(&d->rv);
            break;
        case KELD_GUI_TIMELINE_CEDIT_TRACK: {
            const uint16_t item = d->trackPopup ? N_PU_GETVAL(d->trackPopup) : 0;
            // The test against popupTracks rejects the item that stands for no track, as well as a
            // pop-up without a value.
            if (final && item >= 1 && item <= d->popupTracks.size()) c.trackId = d->popupTracks[item - 1u];
            break;
        }
        case KELD_GUI_TIMELINE_CEDIT_RATE: {
            N_TN *tn = fieldOf(w, index);
            const uint32_t v = numberOf(tn);
            // The fill limit can go up to 65535, so the general maximum is applied as well. With a
            // limit of 150 a typed 200 turns into 150 in the field at once.
            const uint32_t limit = std::min<uint32_t>(d->fillLimit, KELD_GUI_TIMELINE_RATE_MAX);
            if (v > limit) setNumber(tn, limit);
            if (final) {
                c.rate = float(double(std::min(v, limit)) / kPercentPerRate);
                _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK_APPLY_RATE_TO_ALL(d);
            }
            break;
        }
        case KELD_GUI_TIMELINE_CEDIT_ALL:
            // Switching the box on applies the field's rate right away. Switching it off changes
            // nothing: the contents keep the rates they were given.
            _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GLOBAL_DATA_PANE_HOOK_APPLY_RATE_TO_ALL(d);
            break;
        default: break;
        }
        return 1;
    }
    case CP_WM_KILLBEGIN:
        // The pop-up was made in this window, so its pointer is dropped together with the pane's.
        if (d->globalPane == w) d->globalPane = nullptr, d->trackPopup = nullptr;
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

// This pane has no fields of its own to serve: the hook notes the window when it opens, forgets it
// when it goes, and leaves the rest to the standard handling.
uint32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_SPECIAL_DATA_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a,
                                                                       int16_t index, CPELEMENT *el, uintptr_t b,
                                                                       void *userData)
{
    auto *d = static_cast<KELD_GUI_TIMELINE_CONTENT_DIALOG *>(userData);
    if (d && msg == CP_WM_INIT) {
        d->specialPane = w;
        return 0;
    }
    if (d && msg == CP_WM_KILLBEGIN && d->specialPane == w) d->specialPane = nullptr;
    return CP_WIND_STD_EVENT(w, msg, a, index, el, b);
}

/* ---- running it ------------------------------------------------------------------------------------------- */

int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData *contents,
                                               uint32_t count, uint32_t firstId)
{
    if (!e || !e->timelineObject || !contents || !count) return 0;
    KELD_GUI_TIMELINE_CONTENT_DIALOG d{};
    d.element = e;
    d.levelTrackSet = e->levelTrackSet;
    d.firstId = firstId;
    // Set before the dialog runs: a zero would name the first content before any row has been
    // chosen.
    d.row = KELD_GUI_TIMELINE_CEDIT_NO_ROW;
    d.unedited.assign(contents, contents + count);
    // The original stays untouched beside the copy, as the differences, the limits and the choice
    // of tracks are all worked out from it.
    d.edited = d.unedited;
    const uint32_t ok = CP_DLG_DO(KELD_GUI_TIMELINE_CEDIT_DLOG, KELD_GUI_TIMELINE_CEDIT_KIND,
                                  _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_HOOK, &d);
    // The element or its timeline may have gone while the dialog ran.
    bool alive = false;
    // Compares addresses against the list of living elements without reading through e, which may
    // point to a closed one.
    for (auto *x = gKELD_GUI_TIMELINE_ELEMENTS; x && !alive; x = reinterpret_cast<KELD_GUI_TIMELINE_ELEMENT *>(x->links.next))
        alive = x == e;
    // The order counts: e is read only after alive has shown that it still exists.
    if (ok != 1 || !alive || !e->timelineObject) return 0;
    KELD_GUI_TIMELINE_UNDO_DATA *before = nullptr, *after = nullptr;
    if (!_KELD_GUI_TIMELINE_UNDO_NEW_PTRS(&before, &after)) return 0;
    // The state for undo is taken before anything is changed or sent, so that it describes the
    // timeline as it was.
    _KELD_GUI_TIMELINE_UNDO_GET_DATA(e, before);
    _KELD_GUI_TIMELINE_RVP_SNAPSHOT(e, before);
    _KELD_GUI_TIMELINE_CUSTOM_JOB_LOCK(e);
    const std::vector<KELD_COM_TL_CONTENT_MODIFY_INFO> entries =
        _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG_GET_CONTENT_MODIFY_LIST(d.unedited.data(), d.edited.data(), count);
    // Stays 0 when there is no difference or when the retracking does not return 1. Either way
    // _KELD_GUI_TIMELINE_SENT is called with both undo blocks, so no path may return between here
    // and that call.
    int32_t sent = 0;
    if (!entries.empty() && _KELD_GUI_TIMELINE_RVP_RETRACK(e, entries.data(), uint32_t(entries.size())) == 1)
        sent = KELD_COM_TL_CONTENT_MODIFY(e->timelineObject, uint32_t(entries.size()), entries.data(), 0,
                                          _KELD_GUI_TIMELINE_OWNER(e, before, after));
    if (!_KELD_GUI_TIMELINE_SENT(e, sent, before, after, 1)) return 0;
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    return 1;
}

int32_t _KELD_GUI_TIMELINE_CONTENT_EDIT_GROUP(KELD_GUI_TIMELINE_ELEMENT *e, const ContentData *contents, uint32_t count,
                                              uint32_t firstId)
{
    if (!e || !contents || !count) return 0;
    // The group takes the place of the selection while the dialog is open, so that the user sees
    // which contents it concerns. The earlier selection is not kept: afterwards nothing is
    // selected.
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    for (uint32_t i = 0; i < count; i++) _KELD_GUI_TIMELINE_CONTENT_SELECT(e, contents[i].contentId, contents[i].trackId, 1);
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    const int32_t sent = _KELD_GUI_TIMELINE_CONTENT_EDIT_DIALOG(e, contents, count, firstId);
    _KELD_GUI_TIMELINE_CONTENT_DESELECT_ALL(e);
    _KELD_GUI_TIMELINE_BUTTONS_SET_STATE(e);
    KELD_GUI_TIMELINE_ELEMENT_REDRAW(e);
    return sent;
}
