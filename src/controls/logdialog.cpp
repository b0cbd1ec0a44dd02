/*
 * logdialog.cpp -- the log settings pane and its dialog.
 *
 * Items of list 2029: 1 name (text field), 2 folder button, 3 rotate check
 * box, 4 period pop-up (menu 2014), 5 delete check box, 6 keep pop-up
 * (menu 2015). Texts come from string list 2065.
 */
#include "controls/logdialog.h"

#include <cstring>

#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"

namespace {

// Changes the user makes in the pane go through _CP_LOG_SETTINGS_PANE_HOOK straight into the
// CP_LOG_SETTINGS record the pane points to, so that record must outlive the pane.
// CP_LOG_SETTINGS_ELEMENT_ADD builds the pane, and paneInit, run from the hook's init message,
// loads the items from the record. CP_LOG_SETTINGS_EDIT_DIALOG wraps this: its LogDialog owns the
// record being edited, and dialogHook creates the pane at init and removes it when the window's
// kill begins.
constexpr int16_t kStrings = 2065;
enum : uint16_t { kName = 1, kFolder, kRotate, kPeriod, kDelete, kKeep };

// Enabling follows the mask, and the two pop-ups their check boxes.
void enableItems(CPWIND *w, const CP_LOG_SETTINGS_PANE *p)
{
    // Reads the record, not the check boxes, so a caller must store a new rotate or deleteOld
    // value before calling. With CP_LOG_EDIT_ROTATE set and rotate 0, item 3 is enabled and item 4
    // is not.
    const CP_LOG_SETTINGS *s = p->settings;
    CP_ELEMENT_SETSTATE(w, kName, (p->mask & CP_LOG_EDIT_NAME) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, kFolder, (p->mask & CP_LOG_EDIT_FOLDER) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, kRotate, (p->mask & CP_LOG_EDIT_ROTATE) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, kPeriod, (p->mask & CP_LOG_EDIT_ROTATE) && s->rotate ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, kDelete, (p->mask & CP_LOG_EDIT_DELETE) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, kKeep, (p->mask & CP_LOG_EDIT_DELETE) && s->deleteOld ? 1 : 0);
}

void paneInit(CPWIND *w, CP_LOG_SETTINGS_PANE *p)
{
    // CP_LOG_SETTINGS_ELEMENT_ADD tests this field afterwards to learn that the init message
    // arrived.
    p->window = w;
    CP_LOG_SETTINGS *s = p->settings;
    N_TN *field = N_TN_INIT(nullptr, w, kName, GETRESSTR(kStrings, 3), N_TN_K_TEXT, 0, nullptr, nullptr, 0, 1, 32);
    if (field) N_TN_SETTEXT(field, s->name);
    p->period = N_PU_INIT(nullptr, 2014, w, kPeriod, 0);
    p->keep = N_PU_INIT(nullptr, 2015, w, kKeep, 0);
    // Keep codes beyond the menu mean the longest time (56 days): the
    // menu shows its last entry for them.
    if (p->period) N_PU_SETVAL(p->period, s->period >= 1 && s->period <= 6 ? s->period : 1);
    // Only the display is clamped: a stored keep of 9 shows entry 6 but stays 9 in the record
    // until the user picks an entry. A period outside 1 to 6 shows entry 1 in the same way.
    if (p->keep) N_PU_SETVAL(p->keep, s->keep >= 1 && s->keep <= 6 ? s->keep : 6);
    CP_ELEMENT_SETVAL(w, kRotate, s->rotate ? 1 : 0);
    CP_ELEMENT_SETVAL(w, kDelete, s->deleteOld ? 1 : 0);
    for (uint16_t i = kName; i <= kKeep; i++) CP_WIND_ADD_FOCUS(w, i);
    enableItems(w, p);
}

// Item 1 changed by the user: a usable name, and a question when a file of
// that name is there already (then the old name may come back).
void nameChanged(CPWIND *w, CP_LOG_SETTINGS_PANE *p)
{
    uint8_t name[256] = {};
    CP_ELEMENT_GETVAL_BY_TYPE(w, kName, CP_VT_PSTR, name);
    // Cleaning comes before the length cut and the empty test, so both judge the name that would
    // be stored.
    _CP_LOG_SETTINGS_CLEAN_NAME(name);
    if (name[0] > 32) name[0] = 32;
    // An unchanged name skips the question, since the log's own file may well exist under it.
    if (name[0] && STR_COMPARE_CASE(name, p->settings->name) != 0) {
        static const uint8_t kExt[] = {4, '.', 't', 'x', 't'};
        // Large enough for the longest case: a length byte, 32 characters of name and 4 of
        // extension make 37 bytes.
        uint8_t file[64];
        STR_COPY(file, name);
        STR_ADD(file, kExt);
        if (_CP_LOG_FILE_EXISTS(p->settings, file, nullptr) && !CP_STDDLG_ASK_QUESTION(GETRESSTR(kStrings, 4), 0, 0))
            STR_COPY(name, p->settings->name);
    }
    if (!name[0]) STR_COPY(name, p->settings->name);   // an empty name is no name
    STR_COPY(p->settings->name, name);
    // Writes the result back to the field, which may still show what was typed before cleaning,
    // cutting or a refusal.
    if (auto *field = static_cast<N_TN *>(CP_ELEMENT_GET_NDATA(w, kName))) N_TN_SETTEXT(field, name);
}

}  // namespace

uint32_t _CP_LOG_SETTINGS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user)
{
    auto *p = static_cast<CP_LOG_SETTINGS_PANE *>(user);
    if (p) switch (msg) {
        case CP_WM_INIT:
            paneInit(w, p);
            break;
        case CP_WM_KILLED:
            // Only the window recorded at init clears the field. The pop-up pointers are dropped
            // too, so a later value message finds null and stores nothing.
            if (p->window == w) p->window = nullptr;
            p->period = p->keep = nullptr;
            break;
        case CP_WM_VALUE:
            // With a zero, the settings stay untouched and the message goes on to the standard
            // handler.
            if (!a) break;
            switch (index) {
            case kName: nameChanged(w, p); return 1;
            case kRotate:
                // Stored first, because enableItems takes the period pop-up's state from the
                // record.
                p->settings->rotate = CP_ELEMENT_GETVAL(w, kRotate) ? 1 : 0;
                enableItems(w, p);
                return 1;
            case kPeriod:
                if (p->period) p->settings->period = N_PU_GETVAL(p->period);
                return 1;
            case kDelete:
                p->settings->deleteOld = CP_ELEMENT_GETVAL(w, kDelete) ? 1 : 0;
                enableItems(w, p);
                return 1;
            case kKeep:
                if (p->keep) p->settings->keep = N_PU_GETVAL(p->keep);
                return 1;
            default: break;
            }
            break;
        case CP_WM_HIT:
            if (index == kFolder) {
                // The chooser gets the record's own folder, so nothing is copied back here.
                CP_STDDLG_ASK_OBJURL(p->settings->folder, GETRESSTR(kStrings, 5), 2);
                return 1;
            }
            break;
        default:
            break;
        }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

CP_LOG_SETTINGS_PANE *CP_LOG_SETTINGS_ELEMENT_ADD(CPWIND *window, uint16_t hostIndex, CP_LOG_SETTINGS *settings,
                                                  uint32_t mask)
{
    if (!window || !settings) return nullptr;
    // Cleared memory matters: window stays null until paneInit runs, and a null pane lets the
    // removal below work on a half-built record.
    auto *p = static_cast<CP_LOG_SETTINGS_PANE *>(MEM_NEW_PTR(sizeof(CP_LOG_SETTINGS_PANE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    p->host = window;
    p->settings = settings;
    p->mask = mask;
    static const uint8_t kTitle[] = "\x14Log settings element";
    p->pane = CP_PANE_NEW(window, hostIndex, nullptr, 46);
    // The record is passed as user data and must be filled in before this, since paneInit reads
    // settings and mask through it. Selecting pane 1 must leave window set; otherwise the whole
    // attempt is undone.
    if (!p->pane || !CP_PANE_ADD(p->pane, kTitle, 1, 2029, 0, _CP_LOG_SETTINGS_PANE_HOOK, p) ||
        !CP_PANE_SELECT(p->pane, 1, 0) || !p->window) {
        CP_CORE_ERRORC("[LOG] the settings pane cannot be made", -108, nullptr);
        CP_LOG_SETTINGS_ELEMENT_REMOVE(&p);
        return nullptr;
    }
    return p;
}

void CP_LOG_SETTINGS_ELEMENT_REMOVE(CP_LOG_SETTINGS_PANE **pane)
{
    if (!pane || !*pane) return;
    // The pane goes before its record, because the hook still writes to the record when its window
    // is killed.
    if ((*pane)->pane) CP_PANE_KILL((*pane)->pane);
    MEM_DISPOSE_PTR(pane);
}

/* ---- the dialog ---------------------------------------------------------------------- */

namespace {

// State of one dialog run, handed to dialogHook as user data. The pane keeps a pointer to copy, so
// this block may be freed only after the pane is gone.
struct LogDialog {
    uint8_t title[64];
    uint32_t mask;
    CP_LOG_SETTINGS copy;
    CPWIND *window;
    CP_LOG_SETTINGS_PANE *pane;
};

uint32_t dialogHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<LogDialog *>(user);
    switch (msg) {
    case CP_WM_INIT:
        d->window = w;
        CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, d->title);
        d->pane = CP_LOG_SETTINGS_ELEMENT_ADD(w, 3, &d->copy, d->mask);
        return d->pane ? 0 : 1;   // no pane: the dialog is not shown
    // Removing the pane here also clears d->pane, so a repeated call would do nothing.
    case CP_WM_KILLBEGIN:
        CP_LOG_SETTINGS_ELEMENT_REMOVE(&d->pane);
        break;
    case CP_WM_CLOSE:
        CP_DLG_DONE(w, 0);
        return 1;
    case CP_WM_HIT:
        if (index == 1 || index == 2) {
            // Item 1 ends the dialog with 1, item 2 with 0, the same result as closing the window.
            CP_DLG_DONE(w, index == 1 ? 1 : 0);
            return 1;
        }
        break;
    default:
        break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

int32_t CP_LOG_SETTINGS_EDIT_DIALOG(const uint8_t *title, CP_LOG_SETTINGS *settings, uint32_t mask)
{
    if (!settings) return 0;
    auto *d = static_cast<LogDialog *>(MEM_NEW_PTR(sizeof(LogDialog), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return 0;
    // An empty title falls back to the string list like a null one. The limit of 63 leaves room
    // for the length byte in title[64].
    STR_COPY_MAX(d->title, title && title[0] ? title : GETRESSTR(kStrings, 1), 63);
    d->mask = mask;
    d->copy = *settings;
    // Any result but 1 leaves the caller's settings as they were, and so does a failed allocation
    // above.
    const int32_t ok = CP_DLG_DO(2030, 16, dialogHook, d) == 1;
    if (ok) *settings = d->copy;
    MEM_DISPOSE_PTR(&d);
    return ok;
}
