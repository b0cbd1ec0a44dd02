/*
 * tldlg.cpp -- the timeline dialog (tldlg.h).
 */
#include "ui/content/tldlg.h"

#include <cstring>

#include "content/comreq.h"
#include "content/tlobj.h"
#include "controls/fieldvalue.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// Runs a modal dialog over a caller's timeline record. The entry function may first preset a dated
// name, then hands a Dialog on its own stack to CP_DLG_DO; the hook builds the fields on
// CP_WM_INIT and reads them back on OK. Apart from that dated name, the record is written only in
// accept, so a cancel leaves the rest as the caller gave it. Texts are length-prefixed: byte 0 is
// the length, and a zero there means an empty text.
constexpr uint32_t kDialogKind = 16;
constexpr int32_t kPropTitle = 20;
// The name's trims: trailing blanks and line breaks.
constexpr uint32_t kNameTrim = STR_CLEAN_TRAIL_BLANK | STR_CLEAN_TRAIL_CRLF;
constexpr uint8_t kDatePattern[] = "\x04" "ddmm";

struct Dialog {
    TimelineDialogData *data;
    N_TN name, duration, description;
};

// A length-prefixed text into a field of size bytes, cut to fit, the rest zero.
void putText(uint8_t *field, uint32_t size, const uint8_t *text)
{
    // The field is zeroed first, so a shorter text leaves no bytes of the former one behind it.
    // One byte is kept for the length: a field of 64 bytes takes at most 63 characters.
    memset(field, 0, size);
    STR_LEFT(field, text, size - 1);
}

// Makes one single-line field, labelled from the timeline's string list. A null result means
// failure, which opening tests for.
N_TN *field(CPWIND *w, N_TN *rec, uint16_t index, int16_t label, uint16_t kind, uint32_t maximum)
{
    return N_TN_INIT_EXTENDED(rec, w, index, GETRESSTR(KELD_COM_TL_STRINGS, label), kind, N_TN_O_SINGLE,
                              ap.fontSize[1], ap.fontName[1], 0, 0, maximum);
}

void opening(CPWIND *w, Dialog *d)
{
    TimelineDialogData *t = d->data;
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0,
                         t->title[0] ? t->title : GETRESSTR(KELD_COM_TL_STRINGS, KELD_COM_TL_STR_DLG_TITLE));
    if (!field(w, &d->name, KELD_COM_TL_DLG_NAME, KELD_COM_TL_STR_DLG_NAME, N_TN_K_TEXT, KELD_COM_TL_DLG_NAME_MAX) ||
        !field(w, &d->duration, KELD_COM_TL_DLG_DURATION, KELD_COM_TL_STR_DLG_DURATION, N_TN_K_SMPTE, 0) ||
        !field(w, &d->description, KELD_COM_TL_DLG_DESCRIPTION, KELD_COM_TL_STR_DLG_DESCRIPTION, N_TN_K_TEXT,
               KELD_COM_TL_DLG_DESCRIPTION_MAX)) {
        CP_CORE_ERRORC("The timeline dialog's fields cannot be made", -108, "[TLDLG]");
        return;
    }
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, KELD_COM_TL_DLG_GROUP, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, KELD_COM_TL_DLG_GROUP, kPropTitle, GETRESSTR(KELD_COM_STRINGS, KELD_COM_STR_TIMELINE));
    N_TN_SETTEXT(&d->name, t->name);
    // The record holds a CPD and the field a time code, so the value goes by way of frames; accept
    // takes the same road back.
    N_TN_SETVALSMPTE(&d->duration, SMPTE_FRAMES2TIME(CPD_TO_FRAMES(&t->duration)));
    N_TN_SETTEXT(&d->description, t->description);
    CP_WIND_ADD_FOCUS(w, KELD_COM_TL_DLG_OK);
    CP_WIND_ADD_FOCUS(w, KELD_COM_TL_DLG_CANCEL);
    const struct {
        uint16_t item;
        uint32_t fixed;
    } fields[] = {{KELD_COM_TL_DLG_NAME, KELD_COM_TL_DLG_FIXED_NAME},
                  {KELD_COM_TL_DLG_DURATION, KELD_COM_TL_DLG_FIXED_DURATION},
                  {KELD_COM_TL_DLG_DESCRIPTION, KELD_COM_TL_DLG_FIXED_DESCRIPTION}};
    // A fixed field gets state 0 and stays out of the focus order, but it is still filled and
    // accept still reads it. With only the duration fixed, the focus order is OK, Cancel, name,
    // description.
    for (const auto &f : fields) {
        if (t->options & f.fixed) CP_ELEMENT_SETSTATE(w, f.item, 0);
        else CP_WIND_ADD_FOCUS(w, f.item);
    }
}

// OK: an empty name alerts and the dialog stays; else the record is filled.
void accept(CPWIND *w, Dialog *d)
{
    uint8_t name[256] = {};
    N_TN_GETTEXT(&d->name, name);
    if (!name[0]) {
        CP_STDDLG_ALERT(nullptr, KELD_COM_TL_STRINGS, KELD_COM_TL_STR_DLG_NO_NAME, 0);
        CP_WIND_SETFOCUS(w, KELD_COM_TL_DLG_NAME);
        return;
    }
    // Trimmed before the clip-name check, so that the check sees the name without its trailing
    // blanks.
    STR_CLEANUP_EXTENDED(name, kNameTrim);
    KELDCOM_CHECK_CLIPNAME(name, KELDCOM_THING_CLIP);   // shortened and stripped in place; a failure keeps it
    TimelineDialogData *t = d->data;
    putText(t->name, sizeof t->name, name);
    uint8_t text[256] = {};
    N_TN_GETTEXT(&d->description, text);
    putText(t->description, sizeof t->description, text);
    // Turns the typed text into d->duration.timeCode; the two statements below read that value, so
    // this has to come first.
    _N_TN_TEXTTOVAL(&d->duration);
    const SMPTERec tc = SMPTE_FROM_WORD(d->duration.timeCode);
    // A field without a time code is stored as zero frames; the SMPTE_NO_TIME marker itself must
    // not be converted as if it were a time.
    CPD_MAKE_FROM_FRAMES(&t->duration, d->duration.timeCode == SMPTE_NO_TIME ? 0 : SMPTE_TIME2FRAMES(&tc));
    CP_DLG_DONE(w, 1);
}

}  // namespace

// Returning 1 keeps a message from the standard handler. CP_WM_INIT breaks out instead, so the
// standard handling runs after the fields are made, as it does for hits on items other than OK and
// Cancel.
uint32_t _KELD_COM_TL_TIMELINE_CREATE_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                  uintptr_t b, void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case KELD_COM_TL_DLG_OK: accept(w, d); return 1;
        case KELD_COM_TL_DLG_CANCEL: CP_DLG_DONE(w, 0); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELD_COM_TL_TIMELINE_CREATE_DIALOG(TimelineDialogData *data)
{
    if (!data) return 0;
    // Replaces any name already in the record with day and month and one blank, such as "0703 " on
    // 7 March. The user can type on after the blank; if nothing is added, accept trims it.
    if (data->options & KELD_COM_TL_DLG_DATED_NAME) {
        CPT now;
        CPT_GET(&now);
        uint8_t text[256] = {};
        CPT_TO_FORMAT_STRING(&now, kDatePattern, text);
        STR_ADD(text, reinterpret_cast<const uint8_t *>("\x01 "));
        putText(data->name, sizeof data->name, text);
    }
    Dialog d{data, {}, {}, {}};
    return CP_DLG_DO(KELD_COM_TL_DLG_DLOG, kDialogKind, _KELD_COM_TL_TIMELINE_CREATE_DIALOG_HOOK, &d) == 1 ? 1 : 0;
}
