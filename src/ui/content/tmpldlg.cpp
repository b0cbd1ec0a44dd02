/*
 * tmpldlg.cpp -- the new-from-template dialog (tmpldlg.h).
 */
#include "ui/content/tmpldlg.h"

#include <string>

#include "app/appl.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/project.h"
#include "content/projreq.h"
#include "controls/rowview.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

// Lets the user pick a row of a shared template cursor and name what is made from it, then fills
// the caller's request. The cursor is a global that this code neither makes nor disposes of; a
// null one reads as an empty list. A list row is also a record index in the cursor, so rows are
// checked against the present count before use. The selected row's type decides whether "for me"
// can be used, and accept writes the request only after both row and name have passed, so a cancel
// leaves it untouched.
constexpr uint32_t kDialogKind = 16;
constexpr uint32_t kWindowClass = CP_FOURCC("NWFT");
constexpr uint32_t kListOptions = N_RV_O_HBAR | N_RV_O_BACKGROUNDS | N_RV_O_HGRID | N_RV_O_VGRID;
constexpr uint16_t kWidths[] = {150, 100};
constexpr uint32_t kNameMax = 63;
constexpr uint32_t kFName = KELD_COM_F_NAME;
constexpr uint32_t kFType = CP_FOURCC("TYPE");
constexpr uint32_t kProject = CP_FOURCC("proj");
constexpr uint32_t kMaterial = CP_FOURCC("mate");
constexpr uint32_t kClip = CP_FOURCC("clip");

// Strings of list 3349.
enum : int16_t {
    kStrProject = 2,
    kStrMaterial = 6,
    kStrTitle = 16,
    kStrNamePrompt = 17,
    kStrNoTemplate = 18,
    kStrNoName = 19,
    kStrHeaderName = 20,
    kStrHeaderKind = 21,
    kStrOther = 22,
};

struct Dialog {
    KELD_COM_NEW_FROM_TEMPLATE *request;
    uint32_t second;
    N_TN name;
    N_RV rv;
};

NTM_CURS *templates() { return gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS; }

uint32_t rowCount()
{
    NTM_CURS *c = templates();
    return c ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
}

// The result stays 0 without a cursor or for a row past the end. It then equals none of the kinds,
// so callers can compare it without a range test of their own.
uint32_t typeOf(uint32_t row)
{
    NTM_CURS *c = templates();
    uint32_t type = 0;
    if (c && row < rowCount()) NTM_CURS_FIELD_GET(c, 0, kFType, row, &type, sizeof type);
    return type;
}

// The list remembers a row number, not a record. If row 4 is current and only 3 templates are
// left, this reads as no selection, as it does while the list is not set up.
uint32_t selectedRow(const Dialog *d)
{
    return d->rv.window && d->rv.currentRow < rowCount() ? d->rv.currentRow : N_RV_NONE;
}

void drawRow(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    const int16_t right = int16_t(cell.right - 2);
    if (code == N_RV_CODE_HEADER) {
        N_RV_DRAW_TEXT(rv, GETRESSTR(KELD_COM_PROJECT_STRINGS, column ? kStrHeaderKind : kStrHeaderName), right);
        return;
    }
    if (code != N_RV_CODE_CELL || row >= rowCount()) return;
    if (!column) {
        // The buffer has room for the length byte and 63 characters. A stored length of 80 is cut
        // to 63, so that the drawing does not read past its end.
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(templates(), 0, kFName, row, name, sizeof name);
        if (name[0] > kNameMax) name[0] = kNameMax;
        N_RV_DRAW_TEXT(rv, name, right);
        return;
    }
    const uint32_t type = typeOf(row);
    // Types other than material and project get the common label, clips included.
    const int16_t kind = type == kMaterial ? kStrMaterial : type == kProject ? kStrProject : kStrOther;
    N_RV_DRAW_TEXT(rv, GETRESSTR(KELD_COM_PROJECT_STRINGS, kind), right);
}

// Depends on the selection alone, so it has to be called after whatever may change it: the
// opening, the list's select message and a click in the list.
void showForMe(CPWIND *w, const Dialog *d)
{
    const uint32_t row = selectedRow(d);
    CP_ELEMENT_SETSTATE(w, KELD_COM_TEMPLATE_FOR_ME, row != N_RV_NONE && typeOf(row) == kProject);
}

void opening(CPWIND *w, Dialog *d)
{
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_CLASS, kWindowClass, nullptr);
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0, GETRESSTR(KELD_COM_PROJECT_STRINGS, kStrTitle));
    N_RV &rv = d->rv;
    rv.element = KELD_COM_TEMPLATE_LIST;
    rv.vBar = KELD_COM_TEMPLATE_VBAR;
    rv.columnCount = 2;
    rv.headerHeight = uint16_t(ap.fontSize[3] + 4);
    rv.rowHeight = uint16_t(ap.fontSize[1] + 4);
    rv.userData = reinterpret_cast<uintptr_t>(d);
    // The list is tried only if the name field was made. A failure of either ends the dialog with
    // 0, which the caller sees as a cancel.
    if (!N_TN_INIT_EXTENDED(&d->name, w, KELD_COM_TEMPLATE_NAME, GETRESSTR(KELD_COM_PROJECT_STRINGS, kStrNamePrompt),
                            N_TN_K_TEXT, N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, kNameMax) ||
        !N_RV_INIT_EXTENDED(&rv, w, drawRow, kListOptions)) {
        CP_CORE_ERRORC("The template dialog's fields cannot be made", -108, "[TEMPLATE]");
        CP_DLG_DONE(w, 0);
        return;
    }
    for (uint16_t i = 0; i < 2; i++) rv.slots[i].width = kWidths[i];
    N_RV_SETMAX(&rv, rowCount());
    N_RV_SELECT_NONE(&rv, 1);   // nothing is chosen until the user chooses
    for (uint16_t item : {KELD_COM_TEMPLATE_OK, KELD_COM_TEMPLATE_CANCEL, KELD_COM_TEMPLATE_NAME,
                          KELD_COM_TEMPLATE_LIST, KELD_COM_TEMPLATE_FOR_ME})
        CP_WIND_ADD_FOCUS(w, item);
    // Comes after the selection is cleared, so "for me" starts switched off.
    showForMe(w, d);
}

void accept(CPWIND *w, Dialog *d)
{
    // The row is checked before the name, and each failed check alerts and leaves the dialog open
    // with its entries, so the user can go on from there.
    const uint32_t row = selectedRow(d);
    if (row == N_RV_NONE) {
        CP_STDDLG_ALERT(nullptr, KELD_COM_PROJECT_STRINGS, kStrNoTemplate, 0);
        return;
    }
    uint8_t name[256] = {};
    N_TN_GETTEXT(&d->name, name);
    if (!name[0]) {
        CP_STDDLG_ALERT(nullptr, KELD_COM_PROJECT_STRINGS, kStrNoName, 0);
        return;
    }
    if (name[0] > kNameMax) name[0] = kNameMax;
    const uint32_t type = typeOf(row);
    // Only clip names go through the check, which may change the name in place. A nonzero result
    // puts the changed name back into the field, so the user's text and the request agree.
    if (type == kClip) {
        if (KELDCOM_CHECK_CLIPNAME(name, kClip)) N_TN_SETTEXT(&d->name, name);
    }
    KELD_COM_NEW_FROM_TEMPLATE *r = d->request;
    r->templateId = NTM_CURS_RECORD_GET_ID(templates(), 0, row);
    // The check above may have altered the name, so the copy applies the limit of 63 once more.
    STR_COPY_MAX(r->name, name, kNameMax);
    // showForMe changes the element's state, not its value. A tick set on a project row can still
    // be there when a material row is confirmed; the test of the type makes the flag 0 in that
    // case.
    r->forMe = type == kProject && CP_ELEMENT_GETVAL(w, KELD_COM_TEMPLATE_FOR_ME) ? 1 : 0;
    CP_DLG_DONE(w, 1);
}

}  // namespace

uint32_t _KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                         CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    // Breaks out rather than returning, so the standard handler gets the select message as well; a
    // click in the list ends here with 1.
    case CP_WM_RVSELECT: showForMe(w, d); break;
    case CP_WM_HIT:
        switch (index) {
        case KELD_COM_TEMPLATE_OK: accept(w, d); return 1;
        case KELD_COM_TEMPLATE_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case KELD_COM_TEMPLATE_LIST:
            if (d->rv.window) N_RV_HANDLE_EXTENDED(&d->rv, nullptr, nullptr, nullptr);
            showForMe(w, d);
            return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG(KELD_COM_NEW_FROM_TEMPLATE *request, uint32_t second)
{
    if (!request) return 0;
    Dialog d{request, second, {}, {}};
    // The hook works on the local Dialog by address, so the record has to live until the dialog
    // has ended. Only the 1 that accept passes on counts as confirmed.
    return CP_DLG_DO(KELD_COM_TEMPLATE_DLOG, kDialogKind, _KELD_COM_PROJECT_NEW_FROM_TEMPLATE_DIALOG_HOOK, &d) == 1;
}
