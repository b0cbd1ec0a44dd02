/*
 * stddlg.cpp -- the standard modal dialogs (see stddlg.h).
 *
 * Divisions, in order: common helpers; alert and question; save before
 * closing; string and text; date and time; shake; registration.
 *
 * Each dialog's hook sets its items up at window message 18, reacts to
 * hits (14) and hands every other message to the standard handling,
 * which ends the dialog for the default (result 1) and cancel (result 0)
 * buttons. The caller's value is copied back only after an OK.
 */
#include "controls/stddlg.h"

#include <cstring>

#include "core/async.h"
#include "core/calendar.h"
#include "core/datetext.h"
#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "controls/fieldvalue.h"
#include "gui/focus.h"
#include "gui/fonts.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/view.h"

/* ---------------------------------------------------------------- common helpers */

namespace {

constexpr int32_t kPropTitle = 20;
constexpr int32_t kPropReadOnly = 45;
constexpr int32_t kPropUnit = 46;
constexpr uint8_t kEmpty[1] = {0};

bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

void setTitle(CPWIND *w, uint16_t index, const uint8_t *title)
{
    CP_ELEMENT_SET_PROPERTY(w, index, kPropTitle, const_cast<uint8_t *>(title ? title : kEmpty));
}

// Item `index` as a typed text field in the dialog font; rec null: the
// element owns a new record.
N_TN *field(CPWIND *w, N_TN *rec, uint16_t index, const uint8_t *label, uint16_t kind, uint16_t options,
            double minimum, double maximum)
{
    return N_TN_INIT_EXTENDED(rec, w, index, label ? label : kEmpty, kind, options, 0, nullptr, 0, minimum, maximum);
}

// Item `index` remade as a group box with that title.
void groupBox(CPWIND *w, uint16_t index, const uint8_t *title)
{
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, index, nullptr, 0, nullptr, nullptr);
    setTitle(w, index, title);
}

uint32_t stdEvent(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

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
    CPT_GET(&now);
    CPD d{};
    if (CPT_COMPARE(&now, &r->deadline, &d) >= 0) return 0;
    const double rate = gSMTPE[SMPTE_GET_FORMAT()].perSecond;
    return rate > 0 ? uint32_t(double(CPD_TO_FRAMES(&d)) / rate) : 0;
}

static void showSecondsLeft(CPWIND *w, const CP_STDDLG_ALERT_REC *r)
{
    uint8_t text[32];
    NUM_TO_STRING(int64_t(secondsLeft(r)), text);
    CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, kAlertSeconds);
    if (e && STR_COMPARE_CASE(e->title, text) != 0) setTitle(w, kAlertSeconds, text);
}

static uint32_t alertInit(CPWIND *w, CP_STDDLG_ALERT_REC *r)
{
    if (!field(w, &r->field, kAlertMessage, kEmpty, N_TN_K_TEXT, 0x0001, 0, 255)) return 1;
    N_TN_SETTEXT(&r->field, r->message ? r->message : kEmpty);
    if (!r->prompt) CP_ELEMENT_SET_PROPERTY_BY_VAL(w, kAlertMessage, kPropReadOnly, 1);
    if (r->flags & CP_STDDLG_F_TIMED) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, kAlertSeconds, nullptr, 0, nullptr, nullptr);
        showSecondsLeft(w, r);
    }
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
            if (CPT_COMPARE(&now, &r->deadline, nullptr) > 0) {
                // The deadline answers as a click would.
                CP_WIND_HIT_ELEMENT(w, (r->flags & CP_STDDLG_F_TIMEOUT_NO) ? kAlertNo : kAlertYes);
                return 1;
            }
            showSecondsLeft(w, r);
        }
        break;
    default:
        break;
    }
    return stdEvent(w, msg, a, index, e, b);
}

static int32_t runAlert(CP_STDDLG_ALERT_REC *r, uint32_t seconds)
{
    if (seconds) {
        r->flags |= CP_STDDLG_F_TIMED;
        CPT_GET(&r->deadline);
        CPT_ADD_SECONDS(&r->deadline, seconds);
    }
    return int32_t(CP_DLG_DO(kAlertDialog, CP_VIEW_K_DIALOG, _CP_STDDLG_ALERT_HOOK, r));
}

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
    case CP_WM_WILLSHOW:
        for (CPELEMENT *e = w->elements; e; e = e->next) {
            if (e->index == kCloseSave) e->flags = (e->flags & ~CP_ELEMENT_F_CANCEL) | CP_ELEMENT_F_DEFAULT;
            else if (e->index == kCloseCancel) e->flags = (e->flags & ~CP_ELEMENT_F_DEFAULT) | CP_ELEMENT_F_CANCEL;
            else e->flags &= ~(CP_ELEMENT_F_DEFAULT | CP_ELEMENT_F_CANCEL);
        }
        return 0;
    case CP_WM_HIT:
        if (index == kCloseSave) CP_DLG_DONE(w, 1);
        else if (index == kCloseDont) CP_DLG_DONE(w, 2);
        else if (index == kCloseCancel) CP_DLG_DONE(w, 3);
        return 1;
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

int32_t CP_STDDLG_ASK_DOC_CLOSE(const uint8_t *docName)
{
    if (faceless()) return 0;
    return int32_t(CP_DLG_DO(2003, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_DOC_CLOSE_HOOK, const_cast<uint8_t *>(docName)));
}

/* ---------------------------------------------------------------- string and text */

namespace {
// Items of dialog 2009.
enum : uint16_t { kStringOK = 1, kStringField = 4, kStringGroup = 5 };

struct StringRec {
    N_TN field;
    uint8_t *string;          // the caller's, written on OK
    const uint8_t *prompt;
    bool multiLine;
};
}  // namespace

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
        if (r->multiLine) layoutText(w);
        if (!field(w, &r->field, kStringField, kEmpty, N_TN_K_TEXT, r->multiLine ? 0x0042 : 0x0005, 0, 255))
            return 1;
        N_TN_SETTEXT(&r->field, r->string);
        groupBox(w, kStringGroup, r->prompt);
        CP_WIND_ADD_FOCUS(w, kStringField);
        return 0;
    case CP_WM_HIT:
        if (r && index == kStringOK) N_TN_GETTEXT(&r->field, r->string);
        break;
    default:
        break;
    }
    return stdEvent(w, msg, a, index, e, b);
}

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
constexpr uint32_t kDateParts = CP_STDDLG_DATE_YEAR | CP_STDDLG_DATE_MONTH | CP_STDDLG_DATE_DAY;
constexpr uint32_t kTimeParts = CP_STDDLG_DATE_HOURS | CP_STDDLG_DATE_MINUTES | CP_STDDLG_DATE_SECONDS |
                                CP_STDDLG_DATE_FRAMES;
}  // namespace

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

static uint32_t dateInit(CPWIND *w, CP_STDDLG_DATE_REC *r)
{
    DT_DATE d{};
    d.gdn = r->edited.day;
    DT_GDN_TO_DATE(&d);
    const uint32_t f = r->flags;
    if (!field(w, &r->year, kDateYear, GETRESSTR(2017, 20), N_TN_K_INT, 0, 1582, 20212) ||
        !field(w, &r->day, kDateDay, GETRESSTR(2017, 18), N_TN_K_INT, 0, 1, 31) ||
        !field(w, &r->time, kDateTime, GETRESSTR(2017, 19), N_TN_K_SMPTE, 0, 0, 4294967295.0) ||
        !field(w, &r->summary, kDateSummary, kEmpty, N_TN_K_TEXT, 0x02, 0, 63) ||
        !N_PU_INIT(&r->month, 2002, w, kDateMonth, 0))
        return 1;
    for (int32_t m = 1; m <= 12; m++) {
        uint8_t name[64];
        DT_GETMONTHNAME(m, name, 0);
        CP_MENU_APPEND_ITEM(r->month.menu, name, uint32_t(m), 0);
    }
    N_PU_MENU_CHANGED(&r->month, 0);
    N_PU_SETVAL(&r->month, d.month);
    N_TN_SETVAL(&r->year, d.year);
    N_TN_SETMAX(&r->day, DT_MONTHLEN(d.month, d.year));
    N_TN_SETVAL(&r->day, d.day);
    N_TN_SETVALSMPTE(&r->time, timeWord(&r->edited));
    for (uint16_t i : {kDateYear, kDateDay, kDateTime}) CP_WIND_ADD_FOCUS(w, i);
    groupBox(w, kDateGroup, r->title);
    if (!(f & CP_STDDLG_DATE_YEAR)) CP_ELEMENT_SETVIS(w, kDateYear, 0);
    if (!(f & CP_STDDLG_DATE_MONTH)) CP_ELEMENT_SETVIS(w, kDateMonth, 0);
    if (!(f & CP_STDDLG_DATE_DAY)) CP_ELEMENT_SETVIS(w, kDateDay, 0);
    if (!(f & kTimeParts)) CP_ELEMENT_SETVIS(w, kDateTime, 0);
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
    int32_t year = d.year, month = d.month, day = d.day;
    if (f & CP_STDDLG_DATE_YEAR) year = fieldInt(w, kDateYear);
    if (f & CP_STDDLG_DATE_MONTH) month = N_PU_GETVAL(&r->month);
    if (f & CP_STDDLG_DATE_DAY) day = fieldInt(w, kDateDay);
    if (month < 1 || month > 12) month = d.month;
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
    return stdEvent(w, msg, a, index, e, b);
}

int32_t CP_STDDLG_ASK_DATE(CPT *t, uint32_t flags, const uint8_t *title)
{
    if (faceless() || !t) return 0;
    CP_STDDLG_DATE_REC r;
    std::memset(&r, 0, sizeof r);
    r.original = *t;
    r.edited = *t;
    if (timeWord(t) == 0 && (t->day == 0 || t->day == -1)) CP_ASYNC_CLOCK_TIME(&r.edited);
    r.flags = flags;
    r.title = title;
    if (CP_DLG_DO(2008, CP_VIEW_K_DIALOG, _CP_STDDLG_ASK_DATE_HOOK, &r) != 1) return 0;
    *t = r.edited;
    return 1;
}

/* ---------------------------------------------------------------- shake */

void CP_STDDLG_SHAKE(CPWIND *w, int32_t vertical)
{
    if (!CP_WIND_EXISTS(w) || !w->view) return;
    static const int16_t kSteps[6] = {-5, -10, -5, 5, 10, 5};
    int16_t h = 0, v = 0;
    CP_VIEW_GET_POS(w->view, &h, &v);
    // Each pass moves by the steps in turn and so ends where it began.
    const int passes = vertical ? 2 : 3;
    int16_t off = 0;
    for (int p = 0; p < passes; p++) {
        for (int16_t step : kSteps) {
            if (!CP_WIND_EXISTS(w)) return;
            off = int16_t(off + step);
            CP_VIEW_SET_POS_EXTENDED(w->view, vertical ? h : int16_t(h + off), vertical ? int16_t(v + off) : v, 0);
            WAIT_FRAMES(1);
        }
    }
    if (CP_WIND_EXISTS(w)) CP_VIEW_SET_POS_EXTENDED(w->view, h, v, 0);
}

/* ---------------------------------------------------------------- registration */

void CP_STDDLG_REGISTER(void)
{
}
