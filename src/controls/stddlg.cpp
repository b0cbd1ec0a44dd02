/*
 * stddlg.cpp -- the standard modal dialogs (see stddlg.h).
 *
 * Divisions, in order: common helpers; alert and question; save before
 * closing; string and text; date and time; calendar, duration and time
 * slot; colour; object address; list dialogs; shake; registration.
 *
 * Each dialog's hook sets its items up at window message 18, reacts to
 * hits (14) and hands every other message to the standard handling,
 * which ends the dialog for the default (result 1) and cancel (result 0)
 * buttons. The caller's value is copied back only after an OK.
 */
#include "controls/stddlg.h"

#include <algorithm>
#include <cstring>

#include "controls/fieldvalue.h"
#include "controls/rowedit.h"
#include "controls/timepanes.h"
#include "core/async.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/desktop.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "draw/draw.h"
#include "draw/fonts.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/view.h"

/* ---------------------------------------------------------------- common helpers */

namespace {

constexpr int32_t kPropTitle = 20;
constexpr int32_t kPropReadOnly = 45;
// A counted string of length 0: the strings here carry their length in the first byte. It stands
// in wherever a caller passes null for a title or label.
constexpr uint8_t kEmpty[1] = {0};

// True when the application runs without an interface. The functions that open a dialog test this
// first and return 0, so a caller sees the same answer as for a cancelled dialog and must not read
// 0 as a deliberate "no".
bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

// A null title is replaced by kEmpty, so callers may hand on an optional prompt unchecked. The
// cast only satisfies the property call's signature.
void setTitle(CPWIND *w, uint16_t index, const uint8_t *title)
{
    CP_ELEMENT_SET_PROPERTY(w, index, kPropTitle, const_cast<uint8_t *>(title ? title : kEmpty));
}

// Item `index` as a typed text field in the dialog font; rec null: the
// element owns a new record.
N_TN *field(CPWIND *w, N_TN *rec, uint16_t index, const uint8_t *label, uint16_t kind, uint16_t options,
            double minimum, double maximum)
{
    // A null result means the field could not be made. The init handlers pass that on by returning
    // 1, so test the result before setting a value on the field.
    return N_TN_INIT_EXTENDED(rec, w, index, label ? label : kEmpty, kind, options, 0, nullptr, 0, minimum, maximum);
}

// Item `index` remade as a group box with that title.
void groupBox(CPWIND *w, uint16_t index, const uint8_t *title)
{
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, index, nullptr, 0, nullptr, nullptr);
    setTitle(w, index, title);
}

// Packs the time of day of a stamp into one 32-bit word, the form in which the time field takes
// its value. The day is not part of it, so 0 means no time of day, whatever the date.
uint32_t timeWord(const CPT *t)
{
    const SMPTERec tc = CPT_TC(t);
    return SMPTE_TO_WORD(&tc);
}

}  // namespace

/* ---------------------------------------------------------------- alert and question */

namespace {
constexpr int16_t kAlertDialog = 2004;
// Items of dialog 2004.
enum : uint16_t { kAlertYes = 1, kAlertNo = 3, kAlertMessage = 5, kAlertGroup = 6, kAlertSeconds = 7 };
}  // namespace

// Whole seconds from now to the deadline, truncated; 0 once it has passed.
static uint32_t secondsLeft(const CP_STDDLG_ALERT_REC *r)
{
    CPT now{};
    // The difference is measured in frames and divided by the frame rate of the current time code
    // format. At 25 frames a second, 125 to 149 frames left both give 5. The test on the rate
    // keeps a format without one from dividing by zero.
    CPT_GET(&now);
    CPD d{};
    if (CPT_COMPARE(&now, &r->deadline, &d) >= 0) return 0;
    const double rate = gSMTPE[SMPTE_GET_FORMAT()].perSecond;
    return rate > 0 ? uint32_t(double(CPD_TO_FRAMES(&d)) / rate) : 0;
}

// Called once at init and then on idle messages. The title is set only when the digits differ from
// those on show, so the label is left alone between two changes of the second.
static void showSecondsLeft(CPWIND *w, const CP_STDDLG_ALERT_REC *r)
{
    uint8_t text[32];
    NUM_TO_STRING(int64_t(secondsLeft(r)), text);
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, kAlertSeconds);
    if (e && STR_COMPARE_CASE(e->title, text) != 0) setTitle(w, kAlertSeconds, text);
}

// Builds the alert and the question from the same dialog; the flags decide which one appears.
// Returns 1 when the message field cannot be made and 0 when the window is ready.
static uint32_t alertInit(CPWIND *w, CP_STDDLG_ALERT_REC *r)
{
    if (!field(w, &r->field, kAlertMessage, kEmpty, N_TN_K_TEXT, 0x0001, 0, 255)) return 1;
    N_TN_SETTEXT(&r->field, r->message ? r->message : kEmpty);
    // Without a prompt the text item only displays the message and cannot be edited.
    if (!r->prompt) CP_ELEMENT_SET_PROPERTY_BY_VAL(w, kAlertMessage, kPropReadOnly, 1);
    // The seconds item becomes a label only in a timed dialog. It has to exist before
    // showSecondsLeft, which looks it up among the window's elements.
    if (r->flags & CP_STDDLG_F_TIMED) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, kAlertSeconds, nullptr, 0, nullptr, nullptr);
        showSecondsLeft(w, r);
    }
    // An alert has a single answer, so the No button is hidden and the other button keeps its
    // title. A question gives both buttons their titles from the resource strings.
    if (r->flags & CP_STDDLG_F_ALERT) {
        CP_ELEMENT_SETVIS(w, kAlertNo, 0);
        groupBox(w, kAlertGroup, GETRESSTR(2004, 6));
    } else {
        groupBox(w, kAlertGroup, GETRESSTR(2004, 7));
        setTitle(w, kAlertYes, GETRESSTR(2004, 10));
        setTitle(w, kAlertNo, GETRESSTR(2004, 11));
    }
    return 0;
}

// Adds only the set-up and the timeout to the standard handling. Button clicks fall through to
// CP_WIND_STD_EVENT, which ends the dialog, and the same path serves the simulated click at the
// deadline.
uint32_t _CP_STDDLG_ALERT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *userData)
{
    auto *r = static_cast<CP_STDDLG_ALERT_REC *>(userData);
    switch (msg) {
    case CP_WM_INIT:
        return r ? alertInit(w, r) : 1;
    case CP_WM_IDLE:
        if (r && (r->flags & CP_STDDLG_F_TIMED)) {
            CPT now{};
            CPT_GET(&now);
            // The comparison is strict, so at the exact deadline the label reads 0 and the answer
            // follows on a later idle message.
            if (CPT_COMPARE(&now, &r->deadline, nullptr) > 0) {
                // The deadline answers as a click would.
                CP_WIND_HIT_ELEMENT(w, (r->flags & CP_STDDLG_F_TIMEOUT_NO) ? kAlertNo : kAlertYes);
                // Returns straight after the hit: neither the countdown nor the standard handling
                // should work on a window that has just been answered.
                return 1;
            }
            showSecondsLeft(w, r);
        }
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// With 0 seconds no deadline is set and the dialog waits for the user. Otherwise the time runs
// from here, before the window opens, so building the dialog counts against it. The record lives
// on the caller's stack, which is enough because CP_DLG_DO returns only when the dialog is over.
static int32_t runAlert(CP_STDDLG_ALERT_REC *r, uint32_t seconds)
{
    if (seconds) {
        r->flags |= CP_STDDLG_F_TIMED;
        CPT_GET(&r->deadline);
        CPT_ADD_SECONDS(&r->deadline, seconds);
    }
    return int32_t(CP_DLG_DO(kAlertDialog, CP_VIEW_K_DIALOG, _CP_STDDLG_ALERT_HOOK, r));
}

// The message comes from one of three sources: the text itself, entry index of string list listID,
// or, with neither, the number index in digits. So a null text with listID 0 and index -43 shows
// "-43". Returns 1 when the alert was confirmed, by a click or by the deadline, and otherwise 0.
int32_t CP_STDDLG_ALERT(const uint8_t *text, int16_t listID, int32_t index, uint32_t seconds)
{
    if (faceless()) return 0;
    CP_STDDLG_ALERT_REC r;
    std::memset(&r, 0, sizeof r);
    r.flags = CP_STDDLG_F_ALERT;
    if (text) {
        r.message = text;
    } else {
        if (listID) GET_IND_STRING(r.buffer, listID, int16_t(index));
        else NUM_TO_STRING(index, r.buffer);
        r.message = r.buffer;
    }
    return runAlert(&r, seconds) == 1;
}

// Returns 1 for Yes and 0 for No. A question that runs out of time counts as Yes unless timeoutNo
// is set, so pass timeoutNo when doing nothing is the better default. The text is not copied and
// must stay valid until the call returns.
int32_t CP_STDDLG_ASK_QUESTION(const uint8_t *text, uint32_t seconds, int32_t timeoutNo)
{
    if (faceless()) return 0;
    CP_STDDLG_ALERT_REC r;
    std::memset(&r, 0, sizeof r);
    r.message = text;
    if (timeoutNo) r.flags |= CP_STDDLG_F_TIMEOUT_NO;
    return runAlert(&r, seconds) == 1;
}

/* ---------------------------------------------------------------- save before closing */

namespace {
// Items of dialog 2003.
enum : uint16_t { kCloseSave = 1, kCloseCancel = 2, kCloseDont = 3, kCloseMessage = 4, kCloseGroup = 6 };
}  // namespace

// Answers every message itself: the close box is ignored, Escape hits the
// cancel button (3), and Y, N and C hit save, don't save and cancel.
uint32_t _CP_STDDLG_ASK_DOC_CLOSE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *,
                                      uintptr_t, void *userData)
{
    switch (msg) {
    case CP_WM_INIT: {
        const auto *name = static_cast<const uint8_t *>(userData);
        // The sentence is put together from a leading part, the document name and a closing part.
        // The limit of 255 matches the length byte and the 256-byte buffer, so a very long name
        // cuts the end of the sentence short.
        uint8_t text[256];
        STR_COPY(text, GETRESSTR(2000, 13));
        STR_ADD_MAX(text, name ? name : kEmpty, 255);
        STR_ADD_MAX(text, GETRESSTR(2000, 20), 255);
        N_TN *tn = field(w, nullptr, kCloseMessage, kEmpty, N_TN_K_TEXT, 0x0001, 0, 255);
        if (!tn) return 1;
        N_TN_SETTEXT(tn, text);
        groupBox(w, kCloseGroup, GETRESSTR(2000, 21));
        setTitle(w, kCloseSave, GETRESSTR(2004, 10));
        setTitle(w, kCloseCancel, GETRESSTR(2004, 9));
        setTitle(w, kCloseDont, GETRESSTR(2004, 11));
        return 0;
    }
    // The default and cancel marks are set afresh before the window shows, so that exactly items 1
    // and 2 carry them. Clearing them on the others matters, as two marked buttons would make the
    // answer to Return or Escape ambiguous.
    case CP_WM_WILLSHOW:
        for (CPELEMENT *e = w->elements; e; e = e->next) {
            if (e->index == kCloseSave) e->flags = (e->flags & ~CP_ELEMENT_F_CANCEL) | CP_ELEMENT_F_DEFAULT;
            else if (e->index == kCloseCancel) e->flags = (e->flags & ~CP_ELEMENT_F_DEFAULT) | CP_ELEMENT_F_CANCEL;
            else e->flags &= ~(CP_ELEMENT_F_DEFAULT | CP_ELEMENT_F_CANCEL);
        }
        return 0;
    // Item numbers and results differ for two buttons: item 3, don't save, gives 2 and item 2,
    // cancel, gives 3. Hits on other items are swallowed and leave the dialog open.
    case CP_WM_HIT:
        if (index == kCloseSave) CP_DLG_DONE(w, 1);
        else if (index == kCloseDont) CP_DLG_DONE(w, 2);
        else if (index == kCloseCancel) CP_DLG_DONE(w, 3);
        return 1;
    // The hits go through CP_WIND_HIT_ELEMENT and not directly to CP_DLG_DONE, so the mapping from
    // button to result stays in one place. Other keys return 0, meaning not handled here.
    case CP_WM_KEY:
        switch (a) {
        case 'Y': case 'y': CP_WIND_HIT_ELEMENT(w, kCloseSave); return 1;
        case 'N': case 'n': CP_WIND_HIT_ELEMENT(w, kCloseDont); return 1;
        case 'C': case 'c': CP_WIND_HIT_ELEMENT(w, kCloseCancel); return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}

// Returns 1 to save, 2 to close without saving, 3 to cancel, and 0 when there is no interface to
// ask with. A caller has to treat 0 as a case of its own, since nobody made a choice.
int32_t CP_STDDLG_ASK_DOC_CLOSE(const uint8_t *docName)
{
    if (faceless()) return 0;
    return int32_t(CP_DLG_DO(2003, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_DOC_CLOSE_HOOK, const_cast<uint8_t *>(docName)));
}

/* ---------------------------------------------------------------- string and text */

namespace {
// Items of dialog 2009.
enum : uint16_t { kStringOK = 1, kStringField = 4, kStringGroup = 5 };

// State shared between askString and its hook for the length of one dialog. askString points
// string at a local copy, so what the hook writes there is not yet the caller's text.
struct StringRec {
    N_TN field;
    uint8_t *string;          // the caller's, written on OK
    const uint8_t *prompt;
    bool multiLine;
};
}  // namespace

// Makes room for several lines: the view becomes 320 wide and 150 high, and the items are laid out
// over that area. Rectangles are given as top, left, bottom, right, hence 150 before 320.
static void layoutText(CPWIND *w)
{
    CP_VIEW_SET_SIZE(w->view, 320, 150, 0);
    const CP_RECT r{0, 0, 150, 320};
    CP_WIND_LAYOUT(w, &r, 3, 11, 12, 42, 0, 2, 8, 8, 8, 8, 5, 10, 2, 80, 0, 1, 0, 3, 1, 5, 0, 4);
}

uint32_t _CP_STDDLG_ASK_STRING_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *userData)
{
    auto *r = static_cast<StringRec *>(userData);
    switch (msg) {
    case CP_WM_INIT:
        if (!r) return 1;
        // The layout comes before the field is made, so the field starts out on the enlarged
        // geometry. The single-line form keeps the size the dialog came with.
        if (r->multiLine) layoutText(w);
        if (!field(w, &r->field, kStringField, kEmpty, N_TN_K_TEXT, r->multiLine ? 0x0042 : 0x0005, 0, 255))
            return 1;
        N_TN_SETTEXT(&r->field, r->string);
        groupBox(w, kStringGroup, r->prompt);
        CP_WIND_ADD_FOCUS(w, kStringField);
        return 0;
    case CP_WM_HIT:
        // The text has to be fetched here, before the standard handling below sees the hit and
        // ends the dialog. After that the field may no longer be there to read.
        if (r && index == kStringOK) N_TN_GETTEXT(&r->field, r->string);
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Serves both the one-line and the multi-line dialog. The caller's buffer must hold 256 bytes, a
// length byte and up to 255 characters, because the field accepts that much however short the
// original string was. Returns 1 after OK and 0 otherwise, with the string untouched.
static int32_t askString(uint8_t *string, const uint8_t *prompt, bool multiLine)
{
    if (faceless() || !string) return 0;
    StringRec r;
    std::memset(&r, 0, sizeof r);
    // The dialog edits a copy: the caller's string changes only on OK.
    uint8_t copy[256];
    STR_COPY(copy, string);
    r.string = copy;
    r.prompt = prompt;
    r.multiLine = multiLine;
    if (CP_DLG_DO(2009, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_STRING_HOOK, &r) != 1) return 0;
    STR_COPY(string, copy);
    return 1;
}

int32_t CP_STDDLG_ASK_STRING(uint8_t *string, const uint8_t *prompt) { return askString(string, prompt, false); }
int32_t CP_STDDLG_ASK_TEXT(uint8_t *text, const uint8_t *prompt) { return askString(text, prompt, true); }

/* ---------------------------------------------------------------- date and time */

namespace {
// Items of dialog 2008.
enum : uint16_t {
    kDateOK = 1, kDateYear = 3, kDateMonth = 4, kDateDay = 5, kDateSummary = 6, kDateTime = 7, kDateGroup = 11,
};
// Groups of the part flags. They decide which fields are shown, what the summary line prints and
// which parts of the stamp dateTake may change.
constexpr uint32_t kDateParts = CP_STDDLG_DATE_YEAR | CP_STDDLG_DATE_MONTH | CP_STDDLG_DATE_DAY;
constexpr uint32_t kTimeParts = CP_STDDLG_DATE_HOURS | CP_STDDLG_DATE_MINUTES | CP_STDDLG_DATE_SECONDS |
                                CP_STDDLG_DATE_FRAMES;
}  // namespace

// Formats the edited stamp with only the kinds of part that were asked for: a date if a date part
// is set, a time if a time part is, and seconds only if seconds or frames are.
static void dateSummary(CP_STDDLG_DATE_REC *r)
{
    uint8_t text[256] = {0};
    CPT_TO_STRING(&r->edited, 0, (r->flags & kDateParts) != 0, (r->flags & kTimeParts) != 0,
                  (r->flags & (CP_STDDLG_DATE_SECONDS | CP_STDDLG_DATE_FRAMES)) != 0, text);
    N_TN_SETTEXT(&r->summary, text);
}

static int32_t fieldInt(CPWIND *w, uint16_t index)
{
    int32_t v = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, index, CP_VT_S32, &v);
    return v;
}

// Fills the dialog from the edited stamp. Every field is made, even for parts not asked for, and
// the unwanted ones are hidden afterwards, so the rest of the code can rely on the records being
// set up.
static uint32_t dateInit(CPWIND *w, CP_STDDLG_DATE_REC *r)
{
    DT_DATE d{};
    // The stamp holds its date as a running day number. DT_GDN_TO_DATE works in place, reading gdn
    // and filling in year, month and day.
    d.gdn = r->edited.day;
    DT_GDN_TO_DATE(&d);
    const uint32_t f = r->flags;
    if (!field(w, &r->year, kDateYear, GETRESSTR(2017, 20), N_TN_K_INT, 0, 1582, 20212) ||
        !field(w, &r->day, kDateDay, GETRESSTR(2017, 18), N_TN_K_INT, 0, 1, 31) ||
        !field(w, &r->time, kDateTime, GETRESSTR(2017, 19), N_TN_K_SMPTE, 0, 0, 4294967295.0) ||
        !field(w, &r->summary, kDateSummary, kEmpty, N_TN_K_TEXT, 0x02, 0, 63) ||
        !N_PU_INIT(&r->month, 2002, w, kDateMonth, 0))
        return 1;
    // The month names are appended in order with the numbers 1 to 12, so the menu's value is the
    // month number itself. dateTake uses it without conversion.
    for (int32_t m = 1; m <= 12; m++) {
        uint8_t name[64];
        DT_GETMONTHNAME(m, name, 0);
        CP_MENU_APPEND_ITEM(r->month.menu, name, uint32_t(m), 0);
    }
    // The pop-up must be told about the new items before a month can be selected in it.
    N_PU_MENU_CHANGED(&r->month, 0);
    N_PU_SETVAL(&r->month, d.month);
    N_TN_SETVAL(&r->year, d.year);
    // The day's upper limit follows the month from the start, for example 30 in April, instead of
    // the 31 the field was made with.
    N_TN_SETMAX(&r->day, DT_MONTHLEN(d.month, d.year));
    N_TN_SETVAL(&r->day, d.day);
    N_TN_SETVALSMPTE(&r->time, timeWord(&r->edited));
    for (uint16_t i : {kDateYear, kDateDay, kDateTime}) CP_WIND_ADD_FOCUS(w, i);
    groupBox(w, kDateGroup, r->title);
    if (!(f & CP_STDDLG_DATE_YEAR)) CP_ELEMENT_SETVIS(w, kDateYear, 0);
    if (!(f & CP_STDDLG_DATE_MONTH)) CP_ELEMENT_SETVIS(w, kDateMonth, 0);
    if (!(f & CP_STDDLG_DATE_DAY)) CP_ELEMENT_SETVIS(w, kDateDay, 0);
    if (!(f & kTimeParts)) CP_ELEMENT_SETVIS(w, kDateTime, 0);
    // Hidden fields leave the focus order again, so tabbing cannot land on an item the user does
    // not see.
    for (uint16_t i : {kDateYear, kDateDay, kDateTime})
        if (!CP_ELEMENT_GETVIS(w, i)) CP_WIND_REMOVE_FOCUS(w, i);
    dateSummary(r);
    return 0;
}

// Takes the shown parts into the edited stamp. After a change of year or
// month (changed 3 or 4) the day is kept inside the month first.
static void dateTake(CPWIND *w, CP_STDDLG_DATE_REC *r, uint16_t changed)
{
    const uint32_t f = r->flags;
    DT_DATE d{};
    d.gdn = r->edited.day;
    DT_GDN_TO_DATE(&d);
    // Starts from the date already in the stamp, so a part that was not asked for keeps its value.
    // With only the month flag set, the year and day come from here.
    int32_t year = d.year, month = d.month, day = d.day;
    if (f & CP_STDDLG_DATE_YEAR) year = fieldInt(w, kDateYear);
    if (f & CP_STDDLG_DATE_MONTH) month = N_PU_GETVAL(&r->month);
    if (f & CP_STDDLG_DATE_DAY) day = fieldInt(w, kDateDay);
    // A menu value outside 1 to 12 falls back to the previous month, because the month length and
    // the day number below need a real month.
    if (month < 1 || month > 12) month = d.month;
    // Moving from 31 January to February 2023 gives a length of 28, so the day becomes 28 in the
    // field as well as in the stamp. The new limit is set after the value, when the value already
    // fits under it.
    if (changed == kDateYear || changed == kDateMonth) {
        const int16_t len = DT_MONTHLEN(month, year);
        if (day > len) {
            day = len;
            N_TN_SETVAL(&r->day, day);
        }
        N_TN_SETMAX(&r->day, len);
    }
    if (f & kDateParts) {
        DT_DATE n{};
        n.year = int16_t(year);
        n.month = int16_t(month);
        n.day = int16_t(day);
        DT_DATE_TO_GDN(&n);
        r->edited.day = n.gdn;
    }
    if (f & kTimeParts) {
        uint32_t tw = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(w, kDateTime, CP_VT_SMPTE, &tw);
        // The time field holds a complete time code, but only the requested parts are copied. With
        // hours and minutes asked for, a stamp of 10:20:30:05 and a field of 11:45:00:00 give
        // 11:45:30:05.
        const SMPTERec tc = SMPTE_FROM_WORD(tw);
        if (f & CP_STDDLG_DATE_HOURS) r->edited.hours = tc.hours;
        if (f & CP_STDDLG_DATE_MINUTES) r->edited.minutes = tc.minutes;
        if (f & CP_STDDLG_DATE_SECONDS) r->edited.seconds = tc.seconds;
        if (f & CP_STDDLG_DATE_FRAMES) r->edited.frames = tc.frames;
    }
    dateSummary(r);
}

uint32_t _CP_STDDLG_ASK_DATE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *userData)
{
    auto *r = static_cast<CP_STDDLG_DATE_REC *>(userData);
    switch (msg) {
    case CP_WM_INIT:
        return r ? dateInit(w, r) : 1;
    case CP_WM_VALUE:
        // The summary, item 6, lies inside the range 3 to 7 but is output that dateTake itself
        // writes, so its value messages must not be taken as input.
        if (r && a && index != kDateSummary && index >= kDateYear && index <= kDateTime)
            dateTake(w, r, uint16_t(index));
        break;
    case CP_WM_HIT:
        if (index == kDateSummary) return 1;
        // What is typed but not yet reported counts too.
        if (r && index == kDateOK) dateTake(w, r, 0);
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Lets the user edit the parts named in flags. The work is done on a copy, so 0 is returned with
// *t unchanged after a cancel, including when the copy was given a new starting value below.
int32_t CP_STDDLG_ASK_DATE(CPT *t, uint32_t flags, const uint8_t *title)
{
    if (faceless() || !t) return 0;
    CP_STDDLG_DATE_REC r;
    std::memset(&r, 0, sizeof r);
    r.original = *t;
    r.edited = *t;
    // A stamp with no time of day and day 0 or -1 counts as not set. The dialog then starts from
    // the clock instead of showing a meaningless date. Midnight on an ordinary day does not match,
    // because the day is tested too.
    if (timeWord(t) == 0 && (t->day == 0 || t->day == -1)) CP_ASYNC_CLOCK_TIME(&r.edited);
    r.flags = flags;
    r.title = title;
    if (CP_DLG_DO(2008, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_DATE_HOOK, &r) != 1) return 0;
    *t = r.edited;
    return 1;
}

/* ---------------------------------------------------------------- calendar, duration and time slot */

namespace {
constexpr uint16_t kPaneHost = 3;   // the editors' host item in dialogs 2042, 2028 and 2017

// Passes the value in and out of the hook and keeps the editor pane between messages. The pane is
// made at init and given up at CP_WM_KILLBEGIN; the duration and slot records work the same way.
struct CalRec {
    CPT pair;
    CP_STDPANE_EDIT *pane;
};
struct DurationRec {
    CPD duration;
    uint32_t flags;
    const uint8_t *title;
    CP_STDPANE_EDIT *pane;
};
struct SlotRec {
    CPS slot;
    uint32_t flags;           // kept; the editor is made with flags 0
    const uint8_t *title;
    CP_STDPANE_EDIT *editor;
};
}  // namespace

// The pane follows the window's life: created and filled at init, read when item 1 is hit, removed
// when the window starts to close. Reading comes before the standard handling because that ends
// the dialog and with it the pane.
uint32_t _CP_STDDLG_ASK_CAL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *userData)
{
    auto *r = static_cast<CalRec *>(userData);
    // Without a record init reports failure with 1, and other messages are left alone, as the code
    // below uses r unchecked.
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT:
        r->pane = CP_STDPANE_EDIT_CAL_CREATE(w, kPaneHost, 0, nullptr);
        if (!r->pane) return 1;
        CP_STDPANE_EDIT_CAL_SET(r->pane, 0, &r->pair);
        return 0;
    case CP_WM_HIT:
        if (index == 1) CP_STDPANE_EDIT_CAL_GET(r->pane, 0, &r->pair);
        break;
    case CP_WM_KILLBEGIN:
        CP_STDPANE_EDIT_CAL_REMOVE(&r->pane);
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t CP_STDDLG_ASK_CAL(CPT *pair, uint32_t, const uint8_t *)
{
    if (faceless() || !pair) return 0;
    CalRec r{*pair, nullptr};
    if (CP_DLG_DO(2042, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_CAL_HOOK, &r) != 1) return 0;
    *pair = r.pair;
    return 1;
}

uint32_t _CP_STDDLG_ASK_DURATION_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *userData)
{
    auto *r = static_cast<DurationRec *>(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT:
        // Unlike the calendar and the time slot, the duration editor takes the caller's flags and
        // title itself, so they have to be in the record before the dialog opens.
        r->pane = CP_STDPANE_EDIT_CPD_CREATE(w, kPaneHost, r->flags, r->title);
        if (!r->pane) return 1;
        CP_STDPANE_EDIT_CPD_SET(r->pane, 0, &r->duration);
        return 0;
    case CP_WM_HIT:
        if (index == 1) CP_STDPANE_EDIT_CPD_GET(r->pane, 0, &r->duration);
        break;
    case CP_WM_KILLBEGIN:
        // Removal takes the address of the pointer. It has to happen at the start of closing,
        // while the host window still exists.
        CP_STDPANE_EDIT_CPD_REMOVE(&r->pane);
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t CP_STDDLG_ASK_DURATION(CPD *duration, uint32_t flags, const uint8_t *title)
{
    if (faceless() || !duration) return 0;
    DurationRec r{*duration, flags, title, nullptr};
    if (CP_DLG_DO(2028, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_DURATION_HOOK, &r) != 1) return 0;
    *duration = r.duration;
    return 1;
}

uint32_t _CP_STDDLG_ASK_SLOT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *userData)
{
    auto *r = static_cast<SlotRec *>(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT:
        // Here the title goes to the window and not to the editor. A null or empty title is
        // replaced by a resource string.
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(r->title && r->title[0] ? r->title : GETRESSTR(2017, 14)));
        r->editor = CP_STDPANE_EDIT_CPTSLOT_CREATE(w, kPaneHost, 0, nullptr);
        if (!r->editor) return 1;
        CP_STDPANE_EDIT_CPTSLOT_SET(r->editor, 0, &r->slot);
        return 0;
    case CP_WM_HIT:
        if (index == 1) CP_STDPANE_EDIT_CPTSLOT_GET(r->editor, 0, &r->slot);
        break;
    case CP_WM_KILLBEGIN:
        CP_STDPANE_EDIT_CPTSLOT_REMOVE(&r->editor);
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t CP_STDDLG_ASK_SLOT(CPS *slot, uint32_t flags, const uint8_t *title)
{
    if (faceless() || !slot) return 0;
    SlotRec r{*slot, flags, title, nullptr};
    if (CP_DLG_DO(2017, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_SLOT_HOOK, &r) != 1) return 0;
    *slot = r.slot;
    return 1;
}

/* ---------------------------------------------------------------- colour */

namespace {
// The platform's colour picker, ours: a small modal dialog (2002, its
// items made here) with the prompt, a swatch and red, green and blue
// fields of 0 to 65535.
enum : uint16_t { kColOK = 1, kColCancel = 2, kColSwatch = 3, kColRed = 4, kColGreen = 5, kColBlue = 6, kColPrompt = 7 };

struct ColorRec {
    CP_RGB colour;
    const uint8_t *prompt;
    CP_POINT where;
};

// Paints the swatch directly, both on update messages and after a changed value. Without a view or
// a position for the item it does nothing. The drawing state is saved and restored around it, so
// the colours set here do not leak into later drawing.
void drawSwatch(CPWIND *w, const CP_RGB &c)
{
    CP_RECT r{};
    if (!CP_ELEMENT_GETPOS(w, kColSwatch, &r) || !w->view) return;
    CPGDI *g = &w->view->gdi;
    CPGDISAVE save{};
    GDI_ENTER(g, &save);
    GDI_SET_FORE_RGB(g, c.red, c.green, c.blue);
    DRW_PAINT_RECT(g, &r);
    // The black frame is drawn after the fill, so a colour close to the background still shows its
    // edge.
    GDI_SET_FORE_RGB(g, 0, 0, 0);
    DRW_FRAME_RECT(g, &r);
    GDI_LEAVE(g, &save);
}

uint16_t component(CPWIND *w, uint16_t index)
{
    int32_t v = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, index, CP_VT_S32, &v);
    // Clamped before narrowing: 70000 becomes 65535, whereas the bare cast would wrap it to 4464.
    // Negative input becomes 0.
    return uint16_t(std::clamp(v, 0, 65535));
}
}  // namespace

// Builds its items at init instead of taking them from a resource, keeps r->colour in step with
// the three fields, and redraws the swatch from it.
static uint32_t colorHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *userData)
{
    auto *r = static_cast<ColorRec *>(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: {
        const CP_RECT ok{115, 210, 135, 280}, cancel{115, 125, 135, 195}, swatch{35, 20, 95, 90},
            prompt{8, 20, 26, 280};
        const uint8_t none[1] = {0};
        if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON, kColOK, &ok, 0, none, nullptr) ||
            !CP_ELEMENT_ADD(w, CP_ELEMENT_T_BUTTON, kColCancel, &cancel, 0, none, nullptr) ||
            !CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, kColSwatch, &swatch, 0, nullptr, nullptr) ||
            !CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, kColPrompt, &prompt, 0, r->prompt, nullptr))
            return 1;
        CP_VIEW_SET_SIZE(w->view, 300, 145, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, r->where.h, r->where.v, 1);
        // Copied before the loop because the value branch below rewrites r->colour from all three
        // fields. A value message raised while the fields are still being filled then cannot spoil
        // the starting values.
        const uint16_t values[3] = {r->colour.red, r->colour.green, r->colour.blue};
        for (uint16_t i = 0; i < 3; i++) {
            // Rows of 18 with a step of 22, so the tops are 35, 57 and 79. Item numbers and the
            // label strings advance with the same i, which requires red, green and blue to stay
            // consecutive.
            const CP_RECT fr{int16_t(35 + 22 * i), 110, int16_t(53 + 22 * i), 280};
            if (!CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, uint16_t(kColRed + i), &fr, 0, nullptr, nullptr)) return 1;
            N_TN *tn = field(w, nullptr, uint16_t(kColRed + i), GETRESSTR(2002, int16_t(2 + i)), N_TN_K_INT, 0, 0, 65535);
            if (!tn) return 1;
            N_TN_SETVAL(tn, values[i]);
            CP_WIND_ADD_FOCUS(w, uint16_t(kColRed + i));
        }
        return 0;
    }
    case CP_WM_UPDATE:
        drawSwatch(w, r->colour);
        break;
    case CP_WM_VALUE:
        if (index >= kColRed && index <= kColBlue) {
            r->colour = {component(w, kColRed), component(w, kColGreen), component(w, kColBlue)};
            drawSwatch(w, r->colour);
        }
        break;
    case CP_WM_HIT:
        // Reads the fields once more, so digits typed but not yet reported by a value message are
        // part of the accepted colour.
        if (index == kColOK) r->colour = {component(w, kColRed), component(w, kColGreen), component(w, kColBlue)};
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// (where, prompt, colour in, colour out) -> non-zero when the user accepted.
static int32_t getColor(CP_POINT where, const uint8_t *prompt, const CP_RGB *in, CP_RGB *out)
{
    // The input is copied into the record before the dialog runs, so in and out may be the same
    // colour, as CP_STDDLG_ASK_COLOR passes them.
    ColorRec r{*in, prompt, where};
    if (CP_DLG_DO(2002, CP_VIEW_K_DIALOG, colorHook, &r) != 1) return 0;
    *out = r.colour;
    return 1;
}

int32_t CP_STDDLG_ASK_COLOR(CP_RGB *colour, const uint8_t *prompt)
{
    if (faceless() || !colour) return 0;
    uint8_t text[256];
    // Without a prompt the first entry of string list 2002 is used. The text sits in a local
    // buffer that outlives the modal dialog.
    if (prompt) STR_COPY(text, prompt);
    else GET_IND_STRING(text, 2002, 1);
    const int32_t rc = getColor(CP_POINT{100, 100}, text, colour, colour);
    _CP_VIEW_LAYER_CHECK_Z_ORDER();
    return rc;
}

/* ---------------------------------------------------------------- object address */

namespace {
// Items of dialog 2015.
enum : uint16_t { kUrlOK = 1, kUrlBrowse = 3, kUrlFile = 4, kUrlWhole = 15 };

// Links one dialog item to one part of the address, with its label and the longest text it
// accepts. Init, display and value changes all work from this table, so a new part needs a row
// here and a place in kUrlTabs.
struct UrlField {
    uint16_t item;
    int32_t field;    // OBJURL_*
    int16_t label;    // entry of string list 2017
    uint16_t maximum;
};
constexpr UrlField kUrlFields[] = {
    {4, OBJURL_FILE, 23, 63},        {5, OBJURL_SHAREPATH, 25, 255}, {6, OBJURL_LOCALPATH, 24, 255},
    {7, OBJURL_VOLUME, 26, 63},      {8, OBJURL_DRIVE, 27, 1},       {9, OBJURL_AFP, 29, 63},
    {10, OBJURL_SMB, 28, 63},        {11, OBJURL_HOST, 30, 63},      {12, OBJURL_USER, 31, 63},
    {13, OBJURL_PASSWORD, 32, 63},   {18, OBJURL_WORKGROUP, 34, 500}, {19, OBJURL_NFS, 37, 500},
};
// The order in which items receive the focus, which is not their numeric order: item 5 follows 8,
// and 19 comes between 9 and 10.
constexpr uint16_t kUrlTabs[] = {1, 2, 3, 4, 6, 7, 8, 5, 9, 19, 10, 11, 12, 13, 18, 15};

// The address in url is the dialog's working copy and carries the real password. It is
// zero-terminated, while title is a counted string with room for 63 characters.
struct UrlRec {
    char url[OBJURL_SIZE];
    uint8_t title[64];
    int32_t mode;             // 1 file, 2 folder
};

// Returns null for items that are not parts of the address, such as the buttons, the groups and
// the whole-address field.
const UrlField *urlField(int16_t item)
{
    for (const UrlField &f : kUrlFields)
        if (f.item == item) return &f;
    return nullptr;
}

// The whole address as shown: a password it still carries is masked.
void showWholeUrl(CPWIND *w, const UrlRec *r)
{
    char text[OBJURL_SIZE];
    // Works on a copy with a forced terminator. Only the displayed text is masked; r->url keeps
    // the password for the result.
    std::memcpy(text, r->url, sizeof text);
    text[OBJURL_MAX] = 0;
    char masked[OBJURL_SIZE];
    CP_FS_OBJ_OBJURL_MASK(text, masked);
    CP_ELEMENT_SETVAL_BY_TYPE(w, kUrlWhole, CP_VT_CSTR, masked);
}

void showUrlFields(CPWIND *w, const UrlRec *r)
{
    for (const UrlField &f : kUrlFields) {
        // Cleared for every part, so one that the address does not contain shows as empty and not
        // with the text of the part before it.
        uint8_t value[256] = {0};
        CP_FS_OBJ_OBJURL_GET_VAL(r->url, f.field, OBJURL_STYLE_NATIVE, value);
        CP_ELEMENT_SETVAL_BY_TYPE(w, f.item, CP_VT_PSTR, value);
    }
    showWholeUrl(w, r);
}

// The whole address as typed in item 15; false when it is too long.
bool takeWholeUrl(CPWIND *w, UrlRec *r)
{
    // The length is checked before the text is fetched, because the buffer below has only
    // OBJURL_SIZE bytes. On false r->url is unchanged and the hook keeps the dialog open.
    uint32_t count = 0;
    CP_ELEMENT_GET_PROPERTY(w, kUrlWhole, 27, &count);
    if (count > OBJURL_MAX) {
        CP_CORE_ERRORC("[STDDLG] object address too long", int32_t(count), "CP_STDDLG_ASK_OBJURL");
        return false;
    }
    char text[OBJURL_SIZE] = {0};
    CP_ELEMENT_GETVAL_BY_TYPE(w, kUrlWhole, CP_VT_CSTR, text);
    text[OBJURL_MAX] = 0;
    // The mask left as it was shown stands for the password the address had.
    static const uint8_t kMask[] = "\x04****";
    uint8_t typed[256] = {0}, old[256] = {0};
    // If the address held the password "abc" and the user changed only the host, the typed text
    // still has the mask as its password, so "abc" is put back. A newly typed password differs
    // from the mask and stands. This must run before the copy below, which overwrites the only
    // place where the old password is kept.
    if (CP_FS_OBJ_OBJURL_GET_VAL(text, OBJURL_PASSWORD, OBJURL_STYLE_NATIVE, typed) &&
        STR_COMPARE_CASE(typed, kMask) == 0 &&
        CP_FS_OBJ_OBJURL_GET_VAL(r->url, OBJURL_PASSWORD, OBJURL_STYLE_NATIVE, old))
        CP_FS_OBJ_OBJURL_SET_VAL(text, OBJURL_PASSWORD, old);
    std::memcpy(r->url, text, sizeof text);
    return true;
}
}  // namespace

// Keeps two views of one address. A changed part is written into r->url and the whole-address
// field is shown again from it; text typed into the whole address is taken over only at OK.
uint32_t _CP_STDDLG_ASK_OBJURL_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *userData)
{
    auto *r = static_cast<UrlRec *>(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: {
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, r->title);
        for (const UrlField &f : kUrlFields) {
            // The password is typed and kept hidden, never shown.
            const uint16_t kind = f.field == OBJURL_PASSWORD ? N_TN_K_PASSWORD : N_TN_K_TEXT;
            if (!field(w, nullptr, f.item, GETRESSTR(2017, f.label), kind, 0x0002, 0, f.maximum)) return 1;
        }
        if (!field(w, nullptr, kUrlWhole, GETRESSTR(2017, 33), N_TN_K_TEXT, 0x0002, 0, OBJURL_MAX)) return 1;
        groupBox(w, 14, kEmpty);
        groupBox(w, 16, GETRESSTR(2017, 35));
        groupBox(w, 17, GETRESSTR(2017, 36));
        // The file name is switched off unless a file is asked for, since a folder address has
        // none to enter.
        if (r->mode != 1) CP_ELEMENT_SETSTATE(w, kUrlFile, 0);
        // Focus and values come last, once every field they refer to has been made.
        for (uint16_t i : kUrlTabs) CP_WIND_ADD_FOCUS(w, i);
        showUrlFields(w, r);
        return 0;
    }
    case CP_WM_VALUE:
        if (a && index != kUrlWhole) {
            if (const UrlField *f = urlField(index)) {
                uint8_t value[256] = {0};
                CP_ELEMENT_GETVAL_BY_TYPE(w, uint32_t(index), CP_VT_PSTR, value);
                CP_FS_OBJ_OBJURL_SET_VAL(r->url, uint32_t(f->field), value);
                showWholeUrl(w, r);
            }
        }
        break;
    case CP_WM_HIT:
        if (index == kUrlBrowse) {
            CP_FSSPEC spec{};
            int32_t chosen = 0;
            if (r->mode == 2) {
                chosen = FT_GET_DIRECTORY(&spec);
            } else {
                const uint32_t anyType = CP_FOURCC("    ");
                chosen = FT_SFOPEN(&spec, GETRESSTR(2017, 22), &anyType, 1);
            }
            // The window is checked again because the chooser runs in between, and the dialog may
            // be gone when it returns.
            if (chosen && CP_WIND_EXISTS(w)) {
                // Converted into a separate buffer, so a file that cannot be expressed as an
                // address leaves the current one and the fields as they were.
                char url[OBJURL_SIZE] = {0};
                if (CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, r->mode == 2 ? 2 : 1)) {
                    std::memcpy(r->url, url, sizeof url);
                    showUrlFields(w, r);
                }
            }
            return 1;
        }
        // Returning 1 here stops the hit from reaching the standard handling, so an address that
        // is too long keeps the dialog open for correction.
        if (index == kUrlOK && !takeWholeUrl(w, r)) return 1;
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The buffer at url must be OBJURL_SIZE bytes long, because the full size is copied in and, after
// OK, out again, however short the address is. Mode 2 asks for a folder and mode 1 for a file.
int32_t CP_STDDLG_ASK_OBJURL(char *url, const uint8_t *title, int32_t mode)
{
    if (faceless() || !url) return 0;
    UrlRec r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.url, url, OBJURL_SIZE);
    r.url[OBJURL_MAX] = 0;
    STR_COPY_MAX(r.title, title && title[0] ? title : GETRESSTR(2017, 21), 63);
    r.mode = mode;
    if (CP_DLG_DO(2015, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_OBJURL_HOOK, &r) != 1) return 0;
    std::memcpy(url, r.url, OBJURL_SIZE);
    return 1;
}

/* ---------------------------------------------------------------- list dialogs */

namespace {
constexpr uint32_t kListOptions = N_RV_O_BACKGROUNDS | N_RV_O_HGRID;   // 0x600
// Items of dialog 2013 and 2038.
enum : uint16_t { kOneList = 1, kOneBar = 2 };
enum : uint16_t { kMultiOK = 1, kMultiCancel = 2, kMultiGroup = 3, kMultiList = 4, kMultiBar = 5 };
// Buttons of 2038 that only an editable list shows (add, remove).
constexpr uint16_t kMultiEditButtons[] = {6, 7};

// Packs two coordinates into one word, the first in the upper half. The inner casts matter for
// negative values: 10 and -1 give 0x000AFFFF, where a sign-extended -1 would overwrite the upper
// half.
uint32_t rectWord(int16_t a, int16_t b) { return (uint32_t(uint16_t(a)) << 16) | uint16_t(b); }

// Tests the last character of a counted string: for "Name:" the length is 5 and t[5] is the colon.
// Such a title is drawn inside the window above the list, and other titles go into the title bar.
bool colonTitle(const uint8_t *t) { return t && t[0] && t[t[0]] == ':'; }

// The caller's procedure for one item's cell.
void callDraw(N_RV *rv, const CP_STDDLG_LIST_REC *r, uint16_t row, const CP_RECT &cell)
{
    if (r->draw)
        r->draw(N_RV_GET_GDI(rv), r->refValue, row, rectWord(cell.top, cell.left), rectWord(cell.bottom, cell.right),
                rv->flags);
}

// One bit per item, lowest bit first: item 10 is bit 2 of byte 1. Without a bit array nothing
// counts as marked.
bool marked(const CP_STDDLG_LIST_REC *r, uint32_t i) { return r->bits && (r->bits[i / 8] >> (i % 8)) & 1; }
}  // namespace

static void oneListDraw(N_RV *rv, uint16_t code, uint16_t row, uint16_t, CP_RECT cell, uint32_t)
{
    auto *r = reinterpret_cast<CP_STDDLG_LIST_REC *>(rv->userData);
    if (r && code == N_RV_CODE_CELL) callDraw(rv, r, row, cell);
}

// Prepares the list, fits the window around it and moves the window to the mouse. The steps depend
// on each other: the rows give the column width, that gives the list's size, that gives the
// window's size, and only then can the position be limited to the screen.
static uint32_t oneListInit(CPWIND *w, CP_STDDLG_LIST_REC *r)
{
    const bool inside = colonTitle(r->title);
    if (inside) {
        CP_RECT l{};
        CP_ELEMENT_GETPOS(w, kOneList, &l);
        // Makes room for a title inside the window. With font size 12 the list moves down by 18,
        // and the update message draws the text with its baseline at 15.
        DRW_OFFSETRECT(&l, 0, int16_t(ap.fontSize[0] + 6));
        CP_ELEMENT_SETPOS_EXTENDED(w, kOneList, &l, 0);
    } else if (r->title && r->title[0]) {
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(r->title));
    }
    r->rv.element = kOneList;
    r->rv.vBar = kOneBar;
    r->rv.columnCount = 1;
    // The drawing procedure gets only the list, so the list carries a pointer back to the record
    // that contains it. The record must therefore not be moved or copied while the dialog is open.
    r->rv.userData = reinterpret_cast<uintptr_t>(r);
    N_RV *rv = N_RV_INIT_EXTENDED(&r->rv, w, oneListDraw, kListOptions);
    if (!rv) return 1;
    N_RV_SETMAX_NO_DRAW(rv, r->count);
    N_RV_AUTO_SIZE_COLUMNS(rv, 0);
    // Between 3 and 20 rows are visible: 1 item still gives 3 rows, 7 give 7 and 50 give 20.
    const int32_t rows = r->count <= 2 ? 3 : r->count >= 20 ? 20 : r->count;
    CP_RECT l{};
    CP_ELEMENT_GETPOS(w, kOneList, &l);
    l.right = int16_t(l.left + std::max<int32_t>(150, rv->slots[0].width));
    l.bottom = int16_t(l.top + rv->headerHeight + rows * rv->rowHeight + rv->footerHeight);
    CP_ELEMENT_SETPOS_EXTENDED(w, kOneList, &l, 0);
    CP_ELEMENT_GETPOS(w, kOneList, &l);
    CP_VIEW_SET_SIZE(w->view, int16_t(l.right + 20), int16_t(l.bottom + 3), 0);
    CP_WIND_ADD_FOCUS(w, kOneList);
    N_RV_SELECT_ITEM_SPECIAL(rv, r->current, 2);
    w->flags |= CP_WIND_F_OUTSIDE;   // a click into another window cancels

    // At the mouse, kept inside the main screen.
    CP_POINT m{};
    CP_VIEW_GET_GLOBAL_MOUSE(w->view, &m);
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    // First not too far to the left or top, then not beyond the right or bottom. With a screen
    // edge at 1920, a frame of 4 and a width of 200, left is at most 1696. The second limit is
    // applied last and so wins when both cannot be met.
    int32_t left = std::max(20, m.h - 20), top = std::max(50, m.v - 50);
    const CP_RECT &screen = gDESKTOP.mainUsable;
    left = std::min<int32_t>(left, screen.right - 20 - w->view->frameRight - width);
    top = std::min<int32_t>(top, screen.bottom - 3 - w->view->frameBottom - height);
    CP_VIEW_SET_POS_EXTENDED(w->view, int16_t(left), int16_t(top), 0);
    return 0;
}

// Ends the dialog with the first selected row as the answer. With nothing selected the dialog
// simply stays open.
static void chooseFirstSelected(CPWIND *w, CP_STDDLG_LIST_REC *r)
{
    uint16_t row = 0;
    if (N_RV_GET_FIRST_SELECTED(&r->rv, &row)) {
        r->current = row;
        CP_DLG_DONE(w, 1);
    }
}

uint32_t _CP_STDDLG_ASK_LIST_ITEM_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *userData)
{
    auto *r = static_cast<CP_STDDLG_LIST_REC *>(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT:
        return oneListInit(w, r);
    case CP_WM_UPDATE:
        if (colonTitle(r->title)) {
            CPGDI *g = CP_WIND_GET_GDI(w);
            CPGDISAVE save{};
            GDI_ENTER(g, &save);
            GDI_SET_TEXT_SPECS(g, ap.fontName[0], 1, ap.fontSize[0]);
            GDI_SET_FORE_RGB(g, ap.text.red, ap.text.green, ap.text.blue);
            DRW_MOVETO(g, 3, int16_t(ap.fontSize[0] + 3));
            DRW_STRING(g, r->title);
            GDI_LEAVE(g, &save);
        }
        break;
    case CP_WM_HIT:
        // Item 1 is the list in this dialog and not an OK button, so its hits must not reach the
        // standard handling. Only a row being opened chooses; a plain selection leaves the dialog
        // up.
        if (index == kOneList) {
            if (N_RV_HANDLE_EXTENDED(&r->rv, nullptr, nullptr, nullptr) == N_RV_R_OPEN) chooseFirstSelected(w, r);
            return 1;
        }
        break;
    case CP_WM_KEY:
        if (a == 13 || a == 3) {
            chooseFirstSelected(w, r);
            return 1;
        }
        if (a == 27) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// current is both the row selected at the start and the answer. It may be null, and a value
// outside the list starts at row 0. An empty list returns 0 without opening a dialog, and after a
// cancel *current is unchanged.
int32_t CP_STDDLG_ASK_LIST_ITEM(const uint8_t *title, uint16_t *current, uint16_t count, void *refValue,
                                CP_STDDLG_LIST_PROC draw)
{
    if (faceless() || count == 0) return 0;
    CP_STDDLG_LIST_REC r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.title = title;
    r.count = count;
    r.refValue = refValue;
    r.draw = draw;
    r.current = current && *current < count ? *current : 0;
    if (CP_DLG_DO(2013, 0x2051, _CP_STDDLG_ASK_LIST_ITEM_HOOK, &r) != 1) return 0;
    if (current) *current = r.current;
    return 1;
}

// Column 0 shows the mark and column 1 belongs to the caller's procedure. If the icon could not be
// loaded, marks are still kept but not drawn.
static void multiListDraw(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    auto *r = reinterpret_cast<CP_STDDLG_LIST_REC *>(rv->userData);
    if (!r || code != N_RV_CODE_CELL) return;
    if (column == 0) {
        if (marked(r, row) && r->check) {
            CP_RECT box{cell.top, cell.left, int16_t(cell.top + 12), int16_t(cell.left + 12)};
            DRW_DRAW_CICON(N_RV_GET_GDI(rv), box, r->check);
        }
        return;
    }
    callDraw(rv, r, row, cell);
}

// Corrects a proposed window size in place and then arranges the items for it. The replacement is
// larger than the limit: a width of 139 becomes 160, while 140 is kept.
uint32_t _CP_STDDLG_ASK_LIST_MULTI_ITEMS_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height)
{
    if (*width < 140) *width = 160;
    if (*height < 80) *height = 110;
    const int16_t wd = int16_t(*width), ht = int16_t(*height);
    auto place = [w](uint16_t index, int16_t right, int16_t bottom, bool keepSize) {
        CP_RECT r{};
        if (!CP_ELEMENT_GETPOS(w, index, &r)) return;
        // Either moves the item so that its lower right corner lands on the given point, or leaves
        // its upper left corner alone and stretches it there. The buttons use the first way, the
        // group and the list the second.
        if (keepSize) DRW_OFFSETRECT(&r, int16_t(right - r.right), int16_t(bottom - r.bottom));
        else r.right = right, r.bottom = bottom;
        CP_ELEMENT_SETPOS_EXTENDED(w, index, &r, 0);
    };
    place(kMultiOK, int16_t(wd - 20), int16_t(ht - 8), true);
    place(kMultiCancel, int16_t(wd - 90), int16_t(ht - 8), true);
    CP_RECT g{};
    CP_ELEMENT_GETPOS(w, kMultiGroup, &g);
    // The right margin is made equal to the group's left one, so the group stays centred at
    // whatever width.
    place(kMultiGroup, int16_t(wd - g.left), int16_t(ht - 35), false);
    place(kMultiList, int16_t(wd - 30), int16_t(ht - 40), false);
    return 1;
}

uint32_t _CP_STDDLG_ASK_LIST_MULTI_ITEMS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *userData)
{
    auto *r = static_cast<CP_STDDLG_LIST_REC *>(userData);
    if (!r) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: {
        for (uint16_t item : kMultiEditButtons) CP_ELEMENT_SETVIS(w, item, 0);
        groupBox(w, kMultiGroup, r->title);
        r->rv.element = kMultiList;
        r->rv.vBar = kMultiBar;
        r->rv.columnCount = 2;
        r->rv.userData = reinterpret_cast<uintptr_t>(r);
        N_RV *rv = N_RV_INIT_EXTENDED(&r->rv, w, multiListDraw, kListOptions);
        if (!rv) return 1;
        N_RV_SETMAX_NO_DRAW(rv, r->count);
        rv->slots[0].width = 16;
        CP_RECT l{};
        CP_ELEMENT_GETPOS(w, kMultiList, &l);
        // The second column takes what the 16 units of the mark column leave, and at least 16 so
        // that a narrow list cannot give a negative width.
        rv->slots[1].width = uint16_t(std::max(16, l.right - l.left - 16));
        CP_WIND_ADD_FOCUS(w, kMultiList);
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLEANUP, 0, reinterpret_cast<void *>(_CP_STDDLG_ASK_LIST_MULTI_ITEMS_CLEANUP));
        return 0;
    }
    case CP_WM_HIT:
        if (index == kMultiList) {
            uint16_t column = 0;
            const uint32_t res = N_RV_HANDLE_EXTENDED(&r->rv, nullptr, nullptr, &column);
            uint16_t row = 0;
            // A click in the mark column toggles even if the row was already selected, hence both
            // results. In the other column a click only selects, and opening the row toggles it.
            const bool toggle = ((res == N_RV_R_CHANGED || res == N_RV_R_SAME) && column == 0) || res == N_RV_R_OPEN;
            if (toggle && N_RV_GET_FIRST_SELECTED(&r->rv, &row) && row < r->count) {
                // The row was checked against count, which keeps the write inside the bit array.
                // For row 10 this flips the value 4 in byte 1.
                r->bits[row / 8] = uint8_t(r->bits[row / 8] ^ (1u << (row % 8)));
                N_RV_REDRAW_ONE(&r->rv, row);
            }
            return 1;
        }
        break;
    default:
        break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// *items and *chosen go in as the marked items and come back as the new list. The numbers must
// ascend without duplicates. After OK the old block is disposed of and the caller owns the new
// one, so *items must be null or a block from MEM_NEW_PTR. A cancel or lack of memory returns 0
// and leaves both as they were.
int32_t CP_STDDLG_ASK_LIST_MULTI_ITEMS(const uint8_t *title, uint16_t **items, uint16_t *chosen, uint16_t count,
                                       void *refValue, CP_STDDLG_LIST_PROC draw)
{
    if (faceless() || count == 0 || !items || !chosen || (*chosen && !*items)) return 0;
    CP_STDDLG_LIST_REC r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.title = title;
    r.count = count;
    r.refValue = refValue;
    r.draw = draw;
    // One bit for each item, rounded up with at most one spare byte: 20 items need 3 bytes, 8
    // items get 2. Cleared memory means nothing is marked yet.
    r.bits = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(count) / 8 + 1, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r.bits) {
        CP_CORE_ERRORC("[STDDLG] no memory for the marks", count, "CP_STDDLG_ASK_LIST_MULTI_ITEMS");
        return 0;
    }
    // Walks the items and the ascending list together: an item is marked
    // when it is the list's next number.
    for (uint32_t i = 0, k = 0; i < count && k < *chosen; i++)
        if ((*items)[k] == i) {
            r.bits[i / 8] = uint8_t(r.bits[i / 8] | (1u << (i % 8)));
            k++;
        }
    r.check = GETCICON(2005);
    const uint32_t rc = CP_DLG_DO(2038, 0x2054, _CP_STDDLG_ASK_LIST_MULTI_ITEMS_HOOK, &r);
    int32_t ok = 0;
    if (rc == 1) {
        uint32_t n = 0;
        // The marks are counted first, so the new block can be allocated at its exact size, two
        // bytes per number.
        for (uint32_t i = 0; i < count; i++) n += marked(&r, i);
        auto *block = static_cast<uint16_t *>(MEM_NEW_PTR(uint32_t(n) * 2, MEM_F_ALLOC | MEM_F_CLEAR));
        // No marks at all is a valid answer, so a null block is accepted when n is 0. *items may
        // then be null with *chosen at 0.
        if (block || n == 0) {
            for (uint32_t i = 0, k = 0; i < count; i++)
                if (marked(&r, i)) block[k++] = uint16_t(i);
            // The old list is given up only now that its replacement is complete, so a failed
            // allocation cannot cost the caller its selection.
            if (*items) MEM_DISPOSE_PTR(items);
            *items = block;
            *chosen = uint16_t(n);
            ok = 1;
        } else {
            CP_CORE_ERRORC("[STDDLG] no memory for the chosen items", int32_t(n), "CP_STDDLG_ASK_LIST_MULTI_ITEMS");
        }
    }
    MEM_DISPOSE_PTR(&r.bits);
    if (r.check) DISPOSECICON(r.check);
    return ok;
}

/* ---------------------------------------------------------------- shake */

void CP_STDDLG_SHAKE(CPWIND *w, int32_t vertical)
{
    if (!CP_WIND_EXISTS(w) || !w->view) return;
    // Relative steps with sum 0. The offsets from the start are -5, -15, -20, -15, -5 and 0, so
    // the window swings to one side and back.
    static const int16_t kSteps[6] = {-5, -10, -5, 5, 10, 5};
    int16_t h = 0, v = 0;
    CP_VIEW_GET_POS(w->view, &h, &v);
    // Each pass moves by the steps in turn and so ends where it began.
    const int passes = vertical ? 2 : 3;
    int16_t off = 0;
    for (int p = 0; p < passes; p++) {
        for (int16_t step : kSteps) {
            // Tested before every move, because the window may be closed during the wait of the
            // previous step.
            if (!CP_WIND_EXISTS(w)) return;
            off = int16_t(off + step);
            CP_VIEW_SET_POS_EXTENDED(w->view, vertical ? h : int16_t(h + off), vertical ? int16_t(v + off) : v, 0);
            WAIT_FRAMES(1);
        }
    }
    if (CP_WIND_EXISTS(w)) CP_VIEW_SET_POS_EXTENDED(w->view, h, v, 0);
}

/* ---------------------------------------------------------------- registration */

namespace {
// The font list's chooser: its three-argument row procedure under the
// list dialog's cell procedure.
struct FontsRow {
    CP_FONTS_ROW_PROC row;
    void *data;
};
// Drops the cell rectangle and the flags, which the row procedure does not take. A null procedure
// leaves the rows blank.
void fontsCell(CPGDI *gdi, void *ref, int32_t item, uint32_t, uint32_t, uint32_t)
{
    const auto *f = static_cast<const FontsRow *>(ref);
    if (f->row) f->row(gdi, f->data, item);
}
}  // namespace

int32_t _CP_STDDLG_ASK_FONT(const uint8_t *title, uint16_t *index, int32_t count, void *data, CP_FONTS_ROW_PROC row)
{
    if (count <= 0) return 0;
    FontsRow f{row, data};
    // The list counts in 16 bits, so the count is limited before the cast; 65536 would otherwise
    // turn into an empty list. index and the result behave as in CP_STDDLG_ASK_LIST_ITEM.
    return CP_STDDLG_ASK_LIST_ITEM(title, index, uint16_t(std::min(count, 65535)), &f, fontsCell);
}
