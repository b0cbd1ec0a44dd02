/*
 * formatdlg.cpp -- the file-format choice dialog (dialog 1040).
 *
 * Audio files (group 1): none when the code's channel count is 0, else
 * stereo pairs or one mono file per channel by the stereo-pair bit, as the
 * wrapper writer makes them. Media files (group 2): in "media.dir", in
 * "Media", or beside the movie.
 */
#include "ui/media/formatdlg.h"

#include <cstring>

#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "core/shell.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/wind.h"
#include "media/fileformat.h"

namespace {
// Lets the user pick a row of the file-format table and returns that row's code. The dialog's
// record carries the current code in, the list control while the dialog is open, and the picked
// code out. Each change of selection redraws the option buttons from the row's code. The selection
// is read when the window starts to close, while the list can still be asked, and the caller's
// code is changed only after OK.
enum : int16_t { kStrLabel = 1, kStrName = 2, kStrExtension = 3 };   // list 1040
constexpr uint32_t kDialogKind = 16;
constexpr uint16_t kColumns = 2;

// Sets one button and clears the other two, so on must be a member of the group.
void setRadio(CPWIND *w, const uint16_t (&group)[3], uint16_t on)
{
    for (uint16_t i : group) CP_ELEMENT_SETVAL(w, i, i == on ? 1 : 0);
}

// The wrapper options of the selected row's code, or every option off
// and disabled for a plain format or no selection.
void showOptions(CPWIND *w, DEF_FILEFORMATS_CHOICE *c)
{
    static const uint16_t kAudio[3] = {DEF_FMT_E_STEREO, DEF_FMT_E_MONO, DEF_FMT_E_NO_AUDIO};
    static const uint16_t kMedia[3] = {DEF_FMT_E_BESIDE, DEF_FMT_E_MEDIA_DIR, DEF_FMT_E_MEDIA_FOLDER};
    uint32_t row = N_RV_NONE;
    // A list row is also the index into the format table. The range check keeps N_RV_NONE or a
    // stale row from being used as an index.
    const bool selected = c->list && N_RV_GET_FIRST_SELECTED_X(c->list, &row) && row < gDEF_FILEFORMATS_TABLE.size();
    const uint32_t code = selected ? gDEF_FILEFORMATS_TABLE[row].code : 0;
    const bool wrapper = DEF_FILEFORMAT_IS_WRAPPER(code);
    // Relies on the six option elements being numbered without a gap, 6 to 11; an element put
    // between them would be switched too.
    for (uint16_t i = DEF_FMT_E_BESIDE; i <= DEF_FMT_E_NO_AUDIO; i++) CP_ELEMENT_SETSTATE(w, i, wrapper ? 1 : 0);
    if (!wrapper) return;
    // The channel count is tested first: with a count of 0 the stereo-pair bit has no say. A count
    // of 2 with the bit set shows stereo, without it mono.
    setRadio(w, kAudio, !(code & DEF_WRAP_AUDIO_COUNT)      ? DEF_FMT_E_NO_AUDIO
                        : (code & DEF_WRAP_STEREO_PAIRS)    ? DEF_FMT_E_STEREO
                                                            : DEF_FMT_E_MONO);
    // If a code carries both media bits, the "media.dir" one decides.
    setRadio(w, kMedia, (code & DEF_WRAP_MEDIA_DIR)      ? DEF_FMT_E_MEDIA_DIR
                        : (code & DEF_WRAP_MEDIA_FOLDER) ? DEF_FMT_E_MEDIA_FOLDER
                                                         : DEF_FMT_E_BESIDE);
}

void opening(CPWIND *w, DEF_FILEFORMATS_CHOICE *c)
{
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_LABEL, DEF_FMT_E_LABEL, nullptr, 0, GETRESSTR(DEF_FILEFORMATS_STR, kStrLabel),
                   nullptr);
    // Only the leading rows of the table are offered. The count limits both the list's length and
    // the search for the current code.
    const uint32_t n = DEF_FILEFORMATS_CHOICE_COUNT();
    c->list = N_RV_INIT_NEW(w, DEF_FMT_E_LIST, DEF_FMT_E_LIST_BAR, 0, 0, 0, 0, 0, kColumns, 0,
                            _DEF_FILEFORMATS_CHOOSE_RV, 0);
    if (c->list) {
        // Derived from the font so that rows grow with it: a size of 12 gives 12 * 1.3 + 1 = 16.6,
        // cut to 16.
        c->list->rowHeight = uint16_t(double(ap.fontSize[0]) * 1.3 + 1.0);
        N_RV_SETMAX(c->list, n);
        N_RV_AUTO_SIZE_COLUMNS(c->list, 0);
        CP_WIND_ADD_FOCUS(w, DEF_FMT_E_LIST);
        uint32_t row = 0;   // the current code's first row, or none selected
        while (row < n && gDEF_FILEFORMATS_TABLE[row].code != c->code) row++;
        if (row < n) N_RV_SELECT_ITEM(c->list, row);
        else N_RV_SELECT_NONE(c->list, 1);
    }
    for (uint16_t i : {DEF_FMT_E_STEREO, DEF_FMT_E_MONO, DEF_FMT_E_NO_AUDIO})
        CP_ELEMENT_SETGROUP(w, i, DEF_FMT_GROUP_AUDIO);
    for (uint16_t i : {DEF_FMT_E_BESIDE, DEF_FMT_E_MEDIA_DIR, DEF_FMT_E_MEDIA_FOLDER})
        CP_ELEMENT_SETGROUP(w, i, DEF_FMT_GROUP_MEDIA);
    // Last, because it reads the selection made above to decide what the buttons show.
    showOptions(w, c);
}
}  // namespace

// Draws one header or body cell. Headers come from the string list and body text from the table;
// any other code, column or row draws nothing.
void _DEF_FILEFORMATS_CHOOSE_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    if (!g || column >= kColumns) return;
    uint8_t text[256];
    if (code == N_RV_CODE_HEADER) {
        STR_COPY(text, GETRESSTR(DEF_FILEFORMATS_STR, column == 0 ? kStrName : kStrExtension));
    } else if (code == N_RV_CODE_CELL && row < gDEF_FILEFORMATS_TABLE.size()) {
        const DEF_FILEFORMAT &r = gDEF_FILEFORMATS_TABLE[row];
        // The table holds C strings, while the drawing call takes a length-prefixed one.
        STR_C2P(column == 0 ? r.name : r.extension, text);
    } else {
        return;
    }
    DRW_MOVETO(g, int16_t(cell.left + 3), int16_t(cell.bottom - 3));
    N_RV_DRAW_TEXT(rv, text, int16_t(cell.right - 2));
}

uint32_t _DEF_FILEFORMATS_CHOOSE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *user)
{
    auto *c = static_cast<DEF_FILEFORMATS_CHOICE *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, c); break;
    case CP_WM_RVSELECT:
        // Keeps the buttons in step with the list whenever the selection changes.
        if (index == DEF_FMT_E_LIST) showOptions(w, c);
        break;
    case CP_WM_HIT:
        if (index == DEF_FMT_E_OK || index == DEF_FMT_E_CANCEL) {
            CP_DLG_DONE(w, index == DEF_FMT_E_OK ? 1 : 0);
            return 1;
        }
        // Clicks in the list are handed to the list control itself and end here, without the
        // standard handling.
        if (index == DEF_FMT_E_LIST && c->list) {
            uint16_t column = 0;
            N_RV_HANDLE_EXTENDED(c->list, nullptr, nullptr, &column);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    // The last moment the list is used: its selection becomes the record's code, and the pointer
    // is dropped so that later messages can't reach the control. This also runs on Cancel, where
    // the caller ignores the record. With nothing selected the code stays as it came in.
    case CP_WM_KILLBEGIN: {
        uint32_t row = N_RV_NONE;
        if (c->list && N_RV_GET_FIRST_SELECTED_X(c->list, &row) && row < gDEF_FILEFORMATS_TABLE.size())
            c->code = gDEF_FILEFORMATS_TABLE[row].code;
        c->list = nullptr;
        break;
    }
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

int32_t DEF_FILEFORMATS_CHOOSE(uint32_t *code)
{
    if (!code) return 0;
    // The hook works on this record, so *code keeps its value until OK is known.
    DEF_FILEFORMATS_CHOICE c{*code, nullptr};
    if (CP_DLG_DO(DEF_FILEFORMATS_DLOG, kDialogKind, _DEF_FILEFORMATS_CHOOSE_HOOK, &c) != 1) return 0;
    *code = c.code;
    return 1;
}
