/*
 * backupsetup.cpp -- the backup set-up dialog (see backupsetup.h).
 */
#include "dbui/backupsetup.h"

#include <string>

#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/datetext.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/strings.h"
#include "db/base.h"
#include "dbui/basemon.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"

namespace {

// Fills the dialog from the base's set-up record on CP_WM_INIT, then turns clicks into changes of
// that record. A change reads a copy with NTM_BASE_SETUP_GET, alters it and hands the whole copy
// back through NTM_BASE_SETUP_PUT. The folder and schedule clicks do this while the dialog is
// still open, so OK has to read the record afresh; a copy kept from set-up would undo them. The
// hook receives the base as its user pointer, and the value given to CP_DLG_DONE decides the
// caller's result.
constexpr uint32_t kDialogKind = 16;
constexpr int32_t kPropTitle = 20;

N_TN *fieldOf(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

// A missing field is passed over, so callers need not test whether its set-up succeeded.
void setText(CPWIND *w, uint16_t index, const uint8_t *text)
{
    if (N_TN *tn = fieldOf(w, index)) N_TN_SETTEXT(tn, text);
}

void showFolder(CPWIND *w, const NTM_BASE_SETUP &s)
{
    FT_FSPEC_EXT ext{};
    std::string path;
    // The order matters, each step working on what the one before left in ext. FT_SPEC_TO_PATH
    // reports success as 0, the other two as non-zero.
    if (!FT_FSPEC_MAKE(&ext, &s.backupFolder) || !FT_FSPEC_RESOLVE(&ext) || FT_SPEC_TO_PATH(&ext.spec, path) != 0) {
        setText(w, NTM_BS_FOLDER, GETRESSTR(NTM_BASE_MON_STRINGS, NTM_BS_STR_NO_FOLDER));
        return;
    }
    // Keeps the tail, because the end of a path names the folder itself: of 300 characters the
    // first 45 go. The cut also makes the path fit text, which holds a length byte and 255
    // characters.
    if (path.size() > NTM_BS_TEXT_CHARS) path = path.substr(path.size() - NTM_BS_TEXT_CHARS);
    uint8_t text[256];
    STR_C2P(path.c_str(), text);
    setText(w, NTM_BS_FOLDER, text);
}

void setUp(CPWIND *w, NTM_BASE *base)
{
    const NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, NTM_BS_FRAME, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, NTM_BS_FRAME, kPropTitle, GETRESSTR(NTM_BASE_MON_STRINGS, NTM_BS_STR_FRAME));
    // Shown, never typed: a click on it chooses the folder.
    if (N_TN *folder = N_TN_INIT_STR(nullptr, w, NTM_BS_FOLDER, NTM_BASE_MON_STRINGS, NTM_BS_STR_FOLDER, N_TN_K_TEXT,
                                     N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, NTM_BS_TEXT_CHARS))
        folder->state |= N_TN_S_READONLY;
    N_TN *last = N_TN_INIT_STR(nullptr, w, NTM_BS_LAST, NTM_BASE_MON_STRINGS, NTM_BS_STR_LAST, N_TN_K_TEXT,
                               N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, NTM_BS_TEXT_CHARS);
    if (last) last->state |= N_TN_S_READONLY;
    showFolder(w, s);
    uint8_t when[256];
    if (s.lastBackup.day == 0) STR_COPY(when, GETRESSTR(NTM_BASE_MON_STRINGS, NTM_BS_STR_NO_BACKUP));
    else CPT_TO_FORMAT_STRING(&s.lastBackup, NTM_BS_LAST_FORMAT, when);
    setText(w, NTM_BS_LAST, when);
    CP_ELEMENT_SETVAL(w, NTM_BS_SCHEDULED, s.scheduled ? 1 : 0);
    CP_ELEMENT_SETVAL(w, NTM_BS_COPY_INTO, s.copyIntoFolder ? 1 : 0);
}

void chooseFolder(CPWIND *w, NTM_BASE *base)
{
    CP_FSSPEC spec{};
    if (FT_GET_DIRECTORY(&spec) != 1) return;
    // Read after the chooser has closed, so only the folder differs from the record as it stands
    // now.
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    s.backupFolder = spec;
    NTM_BASE_SETUP_PUT(base, &s);
    showFolder(w, s);
}

void editSchedule(NTM_BASE *base)
{
    // The question edits this copy, so a refusal leaves the base's record untouched.
    NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
    if (!CP_STDDLG_ASK_SLOT(&s.schedule, NTM_BS_SLOT_MODE, GETRESSTR(NTM_BASE_MON_STRINGS, NTM_BS_STR_SCHEDULE)))
        return;
    s.lastSlot = 0;   // the next check compares afresh
    NTM_BASE_SETUP_PUT(base, &s);
}

}  // namespace

uint32_t _NTM_BASE_BACKUP_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                     void *user)
{
    auto *base = static_cast<NTM_BASE *>(user);
    switch (msg) {
    case CP_WM_INIT: setUp(w, base); break;
    case CP_WM_HIT:
        switch (index) {
        case NTM_BS_OK: {
            NTM_BASE_SETUP s = NTM_BASE_SETUP_GET(base);
            s.scheduled = CP_ELEMENT_GETVAL(w, NTM_BS_SCHEDULED) ? 1 : 0;
            s.copyIntoFolder = CP_ELEMENT_GETVAL(w, NTM_BS_COPY_INTO) ? 1 : 0;
            NTM_BASE_SETUP_PUT(base, &s);
            // Takes only the base, so the options must have been put into its record before.
            _NTM_BASE_SETUP_WRITE(base);
            CP_DLG_DONE(w, 1);
            return 1;
        }
        case NTM_BS_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case NTM_BS_FOLDER: chooseFolder(w, base); return 1;
        case NTM_BS_SCHEDULE: editSchedule(base); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    // Cases that break, such as CP_WM_INIT or a hit on one of the two option boxes, still need the
    // standard handling. The boxes are read only at OK.
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t NTM_BASE_BACKUP_SETUP(NTM_BASE *base)
{
    if (!base) return 0;
    return CP_DLG_DO(NTM_BACKUP_SETUP_DLOG, kDialogKind, _NTM_BASE_BACKUP_SETUP_HOOK, base) == 1 ? 1 : 0;
}
