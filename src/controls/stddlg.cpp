/*
 * stddlg.cpp -- the standard modal dialogs (see stddlg.h).
 *
 * Divisions, in order: alert and question; shake; registration.
 *
 * Each dialog's hook sets its items up at window message 18, reacts to
 * hits (14) and hands every other message to the standard handling,
 * which ends the dialog for the default (result 1) and cancel (result 0)
 * buttons. The caller's value is copied back only after an OK.
 */
#include "controls/stddlg.h"

#include <cstring>

#include "core/numbers.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/tools.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/fonts.h"
#include "gui/view.h"

namespace {

constexpr int16_t kAlertDialog = 2004;
constexpr int32_t kPropTitle = 20;

// Item numbers of dialog 2004.
enum : uint16_t { kAlertYes = 1, kAlertNo = 3, kAlertMessage = 5, kAlertGroup = 6, kAlertSeconds = 7 };

bool faceless(void) { return ap.flags & CP_AP_F_FACELESS; }

void setTitle(CPWIND *w, uint16_t index, const uint8_t *title)
{
    CP_ELEMENT_SET_PROPERTY(w, index, kPropTitle, const_cast<uint8_t *>(title));
}

}  // namespace

/* ---------------------------------------------------------------- alert and question */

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

static void alertInit(CPWIND *w, CP_STDDLG_ALERT_REC *r)
{
    static const uint8_t kEmpty[1] = {0};
    const uint8_t *msg = r->message ? r->message : kEmpty;
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, kAlertMessage, nullptr, 0, msg, nullptr);
    if (r->flags & CP_STDDLG_F_TIMED) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, kAlertSeconds, nullptr, 0, nullptr, nullptr);
        showSecondsLeft(w, r);
    }
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, kAlertGroup, nullptr, 0, nullptr, nullptr);
    if (r->flags & CP_STDDLG_F_ALERT) {
        CP_ELEMENT_SETVIS(w, kAlertNo, 0);
        setTitle(w, kAlertGroup, GETRESSTR(2004, 6));
    } else {
        setTitle(w, kAlertGroup, GETRESSTR(2004, 7));
        setTitle(w, kAlertYes, GETRESSTR(2004, 10));
        setTitle(w, kAlertNo, GETRESSTR(2004, 11));
    }
}

uint32_t _CP_STDDLG_ALERT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *userData)
{
    auto *r = static_cast<CP_STDDLG_ALERT_REC *>(userData);
    switch (msg) {
    case CP_WM_INIT:
        if (!r) return 1;
        alertInit(w, r);
        return 0;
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
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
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
