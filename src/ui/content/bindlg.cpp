/*
 * bindlg.cpp -- the bin edit dialog (bindlg.h).
 */
#include "ui/content/bindlg.h"

#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "content/comgui.h"
#include "content/sbinrows.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "ui/content/binpanes.h"
#include "ui/content/sbingui.h"

namespace {

constexpr uint32_t kDialogKind = 16;
constexpr uint32_t kNameMax = 63;
constexpr double kIndexMax = 50000;
constexpr uint16_t kBoxShownForForms = 17;
// Boxes that a dynamic or smart bin fixes: 11 off, 14 and 15 on.
constexpr uint16_t kBoxAllowAdd = 11, kBoxFixedOn1 = 14, kBoxFixedOn2 = 15;
constexpr uint32_t kFirstUser = 1;
constexpr uint32_t kRightsThing = CP_FOURCC("pbin");

enum : uint16_t { kItemStandard = 1, kItemDynamic = 2, kItemSmart = 3 };
// The pane host's panes: their ids are the type pop-up's items.
constexpr int32_t kPaneOptions = CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_KEEP;
// Without icon, type and flags the dialog loses this much height.
constexpr int16_t kBareShrink = 155;
constexpr uint32_t kBare = KELD_COM_BIN_EDIT_O_NO_ICON | KELD_COM_BIN_EDIT_O_NO_TYPE | KELD_COM_BIN_EDIT_O_NO_FLAGS;

// State of one open dialog. It is a local of KELD_COM_PROJECT_BIN_EDIT_DIALOG and reaches the hook
// as user. The panes and the editor hold addresses inside it, so it must stay in place until
// closing has taken them down. bin is edited here, and the caller's record is not touched before
// OK.
struct Dialog {
    KELD_COM_BIN_RECORD bin;   // the copy edited
    uint32_t options;
    std::string prefix;        // the title before ": " and the name
    N_PU *type;
    N_TN name, index;
    CPPANE *host;
    KELDCOM_SBIN_GUI_EDITOR *editor;
    CP_CICON *icon;
};

// Drops the icon held before fetching the next, so it serves both the opening and the icon
// buttons. An icon index outside the table falls back to entry 0. With the no-icon option the
// pointer stays null and drawIcon paints nothing.
void loadIcon(Dialog *d)
{
    if (d->icon) DISPOSECICON(d->icon);
    d->icon = nullptr;
    if (d->options & KELD_COM_BIN_EDIT_O_NO_ICON) return;
    const uint16_t at = d->bin.settings.icon < KELD_COM_PROJECT_ICON_COUNT ? d->bin.settings.icon : 0;
    d->icon = GETCICON(int16_t(gKELD_COM_PROJECT_ICONS[at]));
}

void drawIcon(CPWIND *w, Dialog *d)
{
    CP_RECT r{};
    CPGDI *g = CP_WIND_GET_GDI(w);
    if (!d->icon || !g || !CP_ELEMENT_GETPOS(w, KELD_COM_BIN_EDIT_ICON, &r)) return;
    DRW_DRAW_CICON(g, r, d->icon);
}

// The panes of the three types; the smart bin's comes once the property
// lists are there, and is then selected when the host shows no other.
void makePanes(CPWIND *w, Dialog *d)
{
    // Both plain panes get the address of d->bin as their user value, so they work on the same
    // copy that accept completes. If the host or one of them fails, the function returns before
    // the editor exists; typeChosen and closing therefore test d->host, and accept tests
    // d->editor.
    d->host = CP_PANE_NEW(w, KELD_COM_BIN_EDIT_PANE, nullptr, kPaneOptions);
    if (!d->host ||
        !CP_PANE_ADD(d->host, nullptr, kItemStandard, KELD_COM_BIN_STD_PANE_DITL, 0,
                     _KELD_COM_PROJECT_BIN_EDIT_STD_BIN_PANE_HOOK, &d->bin) ||
        !CP_PANE_ADD(d->host, nullptr, kItemDynamic, KELD_COM_BIN_DYNAMIC_PANE_DITL, 0,
                     _KELD_COM_PROJECT_BIN_EDIT_DYNAMIC_BIN_PANE_HOOK, &d->bin)) {
        CP_CORE_ERRORC("The bin dialog's panes cannot be made", -108, "[BIN EDIT]");
        return;
    }
    d->editor = KELDCOM_SBIN_GUI_SETUP_ADD_PANE(d->host, kItemSmart, d->bin.info.id, d->bin.info.type == KELD_BIN_QUERY_FORM);
    if (d->editor) d->editor->owner = &d->editor;
    // A query form has no item of its own: it maps to item 3 and shares the smart bin's pane. The
    // selection needs the panes to be added already.
    CP_PANE_SELECT(d->host, KELD_COM_BIN_TYPE_ITEM(d->bin.info.type), 0);
}

// Runs for both CP_WM_KILLBEGIN and CP_WM_KILLED. The host and icon pointers are cleared after use
// so that the second call does not free them again. The host goes before the editor, since its
// panes still use the editor while they are killed.
void closing(Dialog *d)
{
    if (d->host) CP_PANE_KILL(d->host);   // the panes read back and the editor writes when confirmed
    d->host = nullptr;
    KELDCOM_SBIN_GUI_EDITOR_RELEASE(&d->editor);
    if (d->icon) DISPOSECICON(d->icon);
    d->icon = nullptr;
}

// Without icon, type and flags the buttons move up and the dialog shrinks.
void shrink(CPWIND *w)
{
    for (uint16_t item : {KELD_COM_BIN_EDIT_OK, KELD_COM_BIN_EDIT_CANCEL}) {
        CP_RECT r{};
        if (!CP_ELEMENT_GETPOS(w, item, &r)) continue;
        DRW_OFFSETRECT(&r, 0, int16_t(-kBareShrink));
        CP_ELEMENT_SETPOS_EXTENDED(w, item, &r, 0);
    }
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    CP_VIEW_SET_SIZE(w->view, int16_t(width), int16_t(height - kBareShrink), 0);
}

std::string nameShown(Dialog *d)
{
    uint8_t t[256] = {};
    N_TN_GETTEXT(&d->name, t);
    return STR_TEXT(t);
}

// The buffer holds a length byte and up to 255 characters, so a longer prefix and name are cut at
// 255. The name comes from the record at opening and from the field while the user types.
void showTitle(CPWIND *w, Dialog *d, const std::string &name)
{
    uint8_t t[256];
    STR_SET_TEXT(t, d->prefix + ": " + name, 255);
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0, t);
}

bool fixedTypes(uint32_t type)
{
    return type == KELD_BIN_DYNAMIC || type == KELD_BIN_SMART || type == KELD_BIN_QUERY_FORM;
}

// Boxes 11, 14 and 15 follow the type: their flags for a standard bin, fixed otherwise.
void showTypeBoxes(CPWIND *w, Dialog *d, bool fixed)
{
    for (uint32_t i = 0; i < gKELD_COM_BIN_BOX_COUNT; i++) {
        const KELD_COM_BIN_BOX &box = gKELD_COM_BIN_BOXES[i];
        if (box.item != kBoxAllowAdd && box.item != kBoxFixedOn1 && box.item != kBoxFixedOn2) continue;
        CP_ELEMENT_SETVAL(w, box.item, fixed ? box.item != kBoxAllowAdd : KELD_COM_BIN_BOX_VALUE(box, d->bin.info.flags));
        CP_ELEMENT_SETSTATE(w, box.item, fixed ? 0 : 1);
    }
}

void opening(CPWIND *w, Dialog *d)
{
    const uint32_t type = d->bin.info.type;
    // The three controls are made first because the rest of the opening fills them. If one fails
    // the dialog ends with 0, which the caller takes as a cancel, and neither icon nor panes have
    // been made by then.
    if (!N_TN_INIT_EXTENDED(&d->name, w, KELD_COM_BIN_EDIT_NAME,
                            GETRESSTR(KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_NAME_PROMPT), N_TN_K_TEXT,
                            N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, kNameMax) ||
        !N_TN_INIT_EXTENDED(&d->index, w, KELD_COM_BIN_EDIT_INDEX,
                            GETRESSTR(KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_INDEX_PROMPT), N_TN_K_INT,
                            N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, kIndexMax) ||
        !(d->type = N_PU_INIT(nullptr, KELD_COM_BIN_TYPE_MENU, w, KELD_COM_BIN_EDIT_TYPE, 0))) {
        CP_CORE_ERRORC("The bin dialog's fields cannot be made", -108, "[BIN EDIT]");
        CP_DLG_DONE(w, 0);
        return;
    }
    N_TN_SETTEXT(&d->name, d->bin.info.name);
    int32_t index = int32_t(d->bin.info.index);
    CP_ELEMENT_SETVAL_BY_TYPE(w, KELD_COM_BIN_EDIT_INDEX, CP_VT_S32, &index);
    N_PU_SETVAL(d->type, KELD_COM_BIN_TYPE_ITEM(type));
    // The disabled pop-up is also how accept recognises the root bin: KELD_COM_BIN_TYPE_OF_ITEM
    // turns item 1 into the root type when the element's state is 0. Enabling it elsewhere would
    // turn the root into a standard bin on OK.
    if (type == KELD_BIN_ROOT) CP_ELEMENT_SETSTATE(w, KELD_COM_BIN_EDIT_TYPE, 0);
    if (d->options & KELD_COM_BIN_EDIT_O_NO_ICON)
        for (uint16_t item : {KELD_COM_BIN_EDIT_ICON_PREV, KELD_COM_BIN_EDIT_ICON_NEXT}) CP_ELEMENT_SETVIS(w, item, 0);
    if (d->options & KELD_COM_BIN_EDIT_O_NO_TYPE)
        for (uint16_t item : {KELD_COM_BIN_EDIT_TYPE, KELD_COM_BIN_EDIT_INDEX}) CP_ELEMENT_SETVIS(w, item, 0);
    // Hidden boxes are filled too, because accept rebuilds the flags from all boxes of the table,
    // shown or not. Without these values, a dialog opened with the no-flags option would change
    // the bin's flags on OK.
    for (uint32_t i = 0; i < gKELD_COM_BIN_BOX_COUNT; i++) {
        const KELD_COM_BIN_BOX &box = gKELD_COM_BIN_BOXES[i];
        CP_ELEMENT_SETVAL(w, box.item, KELD_COM_BIN_BOX_VALUE(box, d->bin.info.flags));
        if (d->options & KELD_COM_BIN_EDIT_O_NO_FLAGS) CP_ELEMENT_SETVIS(w, box.item, 0);
    }
    if (!(d->options & KELD_COM_BIN_EDIT_O_NO_FLAGS)) {
        CP_ELEMENT_SETVIS(w, kBoxShownForForms, type == KELD_BIN_QUERY_FORM);
        // Hiding the bins of flag 8 is for the first user alone to change.
        const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
        // Index 3 of the table is item 10, the box of flag 8, so this line depends on the table's
        // order. showTypeBoxes leaves that item alone, so a later type change does not enable it
        // again.
        if (!info || info->userId != kFirstUser)
            CP_ELEMENT_SETSTATE(w, gKELD_COM_BIN_BOXES[3].item, 0);
        showTypeBoxes(w, d, fixedTypes(type));
    }
    // Walks the item numbers 1 to 18, so the Tab order follows the numbering. The icon and the
    // pane host are left out, and the name field as well when the caller asks for it.
    for (uint16_t item = KELD_COM_BIN_EDIT_OK; item <= KELD_COM_BIN_EDIT_RIGHTS; item++)
        if (item != KELD_COM_BIN_EDIT_ICON && item != KELD_COM_BIN_EDIT_PANE &&
            !(item == KELD_COM_BIN_EDIT_NAME && (d->options & KELD_COM_BIN_EDIT_O_NAME_PROP)))
            CP_WIND_ADD_FOCUS(w, item);
    loadIcon(d);
    makePanes(w, d);
    if ((d->options & kBare) == kBare) shrink(w);
    showTitle(w, d, STR_TEXT(d->bin.info.name));
}

// The pop-up's value is at once the id of the pane to show. The host is tested because opening
// sets the pop-up before makePanes has run. Anything but item 1 fixes the three type boxes, which
// matches fixedTypes for the types behind items 2 and 3.
void typeChosen(CPWIND *w, Dialog *d)
{
    if (d->host) CP_PANE_SELECT(d->host, N_PU_GETVAL(d->type), 0);
    if (!(d->options & KELD_COM_BIN_EDIT_O_NO_FLAGS)) showTypeBoxes(w, d, N_PU_GETVAL(d->type) != kItemStandard);
}

void accept(CPWIND *w, Dialog *d)
{
    const std::string name = nameShown(d);
    // An empty name gives an alert and returns without CP_DLG_DONE, so the dialog stays open and
    // the copy is still unchanged.
    if (name.empty()) {
        CP_STDDLG_ALERT(nullptr, KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_EMPTY_NAME, 0);
        return;
    }
    KELD_COM_BIN_INFO &info = d->bin.info;
    STR_SET_TEXT(info.name, name, kNameMax);
    int32_t index = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, KELD_COM_BIN_EDIT_INDEX, CP_VT_S32, &index);
    // The index is read as a signed number and clamped before the cast: -5 becomes 0 and 60000
    // becomes 50000. Without the lower bound a negative value would turn into a huge unsigned one.
    info.index = uint32_t(index < 0 ? 0 : index > int32_t(kIndexMax) ? int32_t(kIndexMax) : index);
    // The pop-up cannot express a query form, since item 3 gives the smart type, so a query form
    // skips the translation and keeps its type.
    if (info.type != KELD_BIN_QUERY_FORM)
        info.type = KELD_COM_BIN_TYPE_OF_ITEM(N_PU_GETVAL(d->type), CP_ELEMENT_GETSTATE(w, KELD_COM_BIN_EDIT_TYPE) != 0);
    // Filled in table order, as KELD_COM_BIN_FLAGS_FROM_BOXES expects. The array has room for 16
    // boxes and the table has 9; a table grown beyond 16 needs a larger array.
    int32_t values[16] = {};
    for (uint32_t i = 0; i < gKELD_COM_BIN_BOX_COUNT; i++) values[i] = CP_ELEMENT_GETVAL(w, gKELD_COM_BIN_BOXES[i].item);
    info.flags = KELD_COM_BIN_FLAGS_FROM_BOXES(values);
    d->bin.settings.type = info.type;
    // Rows of a bin that is no longer smart go with the dialog (bindlg.h): the editor writes none.
    if (d->editor && info.type != KELD_BIN_SMART && info.type != KELD_BIN_QUERY_FORM) d->editor->discard = 1;
    CP_DLG_DONE(w, 1);
}

void stepIcon(CPWIND *w, Dialog *d, int32_t step)
{
    d->bin.settings.icon = KELD_COM_BIN_ICON_STEP(d->bin.settings.icon, step);
    loadIcon(d);
    CP_WIND_UPDATE(w);
}

}  // namespace

// Columns are item, flag and inverted. The order matters twice: the value arrays are indexed by
// it, and opening picks the box of flag 8 by position.
const KELD_COM_BIN_BOX gKELD_COM_BIN_BOXES[] = {
    {9, KELD_BIN_F_1, 0},   {14, KELD_BIN_F_LOCKED, 0}, {15, KELD_BIN_F_100, 0},
    {10, KELD_BIN_F_8, 1},  {11, KELD_BIN_F_4, 1},      {12, KELD_BIN_F_2, 1},
    {13, KELD_BIN_F_16, 1}, {17, KELD_BIN_F_32, 1},     {19, KELD_BIN_F_THING_DISPLAY, 1},
};
const uint32_t gKELD_COM_BIN_BOX_COUNT = sizeof gKELD_COM_BIN_BOXES / sizeof gKELD_COM_BIN_BOXES[0];

// The second comparison flips the result for inverted boxes. Box 10 with flag 8 clear gives 0 !=
// 1, so it is on; box 14 with its flag clear gives 0 != 0, so it is off.
int32_t KELD_COM_BIN_BOX_VALUE(const KELD_COM_BIN_BOX &box, uint32_t flags)
{
    return ((flags & box.flag) != 0) != (box.inverted != 0);
}

// The reverse of KELD_COM_BIN_BOX_VALUE: box 10 off gives 0 != 1 and sets flag 8. Since the result
// starts from zero, a bit without a box in the table is not carried over.
uint32_t KELD_COM_BIN_FLAGS_FROM_BOXES(const int32_t *values)
{
    uint32_t flags = 0;
    for (uint32_t i = 0; i < gKELD_COM_BIN_BOX_COUNT; i++)
        if ((values[i] != 0) != (gKELD_COM_BIN_BOXES[i].inverted != 0)) flags |= gKELD_COM_BIN_BOXES[i].flag;
    return flags;
}

uint16_t KELD_COM_BIN_ICON_STEP(uint16_t icon, int32_t step)
{
    const int32_t n = int32_t(KELD_COM_PROJECT_ICON_COUNT);
    const int32_t at = icon < n ? icon : 0;
    // In C++ the remainder of a negative number is negative, hence the added n and the second
    // remainder. With 10 icons, stepping back from 0 gives -1, then 9; stepping on from 9 gives
    // 10, then 0.
    return uint16_t(((at + step) % n + n) % n);
}

uint16_t KELD_COM_BIN_TYPE_ITEM(uint32_t type)
{
    if (type == KELD_BIN_DYNAMIC) return kItemDynamic;
    if (type == KELD_BIN_SMART || type == KELD_BIN_QUERY_FORM) return kItemSmart;
    return kItemStandard;
}

uint32_t KELD_COM_BIN_TYPE_OF_ITEM(uint16_t item, bool enabled)
{
    if (item == kItemDynamic) return KELD_BIN_DYNAMIC;
    if (item == kItemSmart) return KELD_BIN_SMART;
    return enabled ? KELD_BIN_STANDARD : KELD_BIN_ROOT;
}

// A zero in the second field stays zero. From 5, a second value of 3 or 5 becomes 6, while 9 is
// kept.
int32_t KELD_COM_BIN_DYNAMIC_TO(int32_t from, int32_t to) { return to && to <= from ? from + 1 : to; }

uint32_t _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                uintptr_t b, void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_VALUE:
        if (index == KELD_COM_BIN_EDIT_TYPE && d->type) {
            typeChosen(w, d);
            return 1;
        }
        if (index == KELD_COM_BIN_EDIT_NAME) showTitle(w, d, nameShown(d));
        break;
    case CP_WM_HIT:
        switch (index) {
        case KELD_COM_BIN_EDIT_OK: accept(w, d); return 1;
        case KELD_COM_BIN_EDIT_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case KELD_COM_BIN_EDIT_ICON_PREV: stepIcon(w, d, -1); return 1;
        case KELD_COM_BIN_EDIT_ICON_NEXT: stepIcon(w, d, 1); return 1;
        // Passes the id and name of the copy. A name typed but not yet confirmed is not in it,
        // because accept is what stores the field's text.
        case KELD_COM_BIN_EDIT_RIGHTS: KELDCOM_GUI_REM_AXES_DLG(kRightsThing, d->bin.info.id, d->bin.info.name); return 1;
        default: break;
        }
        break;
    case CP_WM_UPDATE: {
        // The standard drawing comes first so that the icon is painted over it and not covered by
        // it.
        const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
        drawIcon(w, d);
        return r;
    }
    case CP_WM_KILLBEGIN:
    case CP_WM_KILLED: closing(d); break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t KELD_COM_PROJECT_BIN_EDIT_DIALOG(const uint8_t *title, KELD_COM_BIN_RECORD *bin, uint32_t options)
{
    if (!bin) return 0;
    Dialog d{*bin, options, {}, nullptr, {}, {}, nullptr, nullptr, nullptr};
    if (options & KELD_COM_BIN_EDIT_O_NEW) {
        GET_IND_STRING(d.bin.info.name, KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_NEW_NAME);
        d.bin.info.type = d.bin.settings.type = KELD_BIN_STANDARD;
    }
    d.prefix = title ? STR_TEXT(title)
                     : STR_TEXT(GETRESSTR(KELD_COM_PROJECT_STRINGS, options & KELD_COM_BIN_EDIT_O_NEW
                                                                         ? KELD_COM_BIN_STR_NEW_TITLE
                                                                         : KELD_COM_BIN_STR_EDIT_TITLE));
    // Only accept ends the dialog with 1, so any other result leaves the caller's record as it
    // was.
    if (CP_DLG_DO(KELD_COM_BIN_EDIT_DLOG, kDialogKind, _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK, &d) != 1) return 0;
    // The old type has to be read before the copy overwrites the record; afterwards the change
    // away from a smart bin or query form could not be seen and its rows would stay.
    const uint32_t was = bin->info.type;
    *bin = d.bin;
    if ((was == KELD_BIN_SMART || was == KELD_BIN_QUERY_FORM) && bin->info.type != KELD_BIN_SMART &&
        bin->info.type != KELD_BIN_QUERY_FORM)
        KELDCOM_SBIN_GUI_SETUP_CLEAR(bin->info.id);
    return 1;
}
