/*
 * dirsetupdlg.cpp -- the directory-server set-up dialog (dirsetupdlg.h).
 */
#include "ui/content/dirsetupdlg.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/appl.h"
#include "comm/address.h"
#include "commui/hostsel.h"
#include "content/dirsetup.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/texted.h"
#include "gui/view.h"
#include "gui/wind.h"

namespace {

constexpr uint32_t kDialogKind = 16;
constexpr int32_t kPropTitle = 20;

// Strings of list 2610.
enum : int16_t {
    kStrTitle = 1,
    kStrPath = 2,
    kStrServer = 3,
    kStrPlayer = 4,
    kStrNameLength = 5,
    kStrMprGroup = 6,
    kStrServerGroup = 7,
    kStrPathTitle = 8,
    kStrRemote = 9,
};

// The check boxes and the flags they stand for.
const struct {
    uint16_t item;
    uint32_t flag;
} kChecks[] = {
    {DIR_SERVER_SETUP_MPR_DELETE, DIR_SERVER_F_PLAYER_DELETE},
    {DIR_SERVER_SETUP_MPR_LIST, DIR_SERVER_F_PLAYER_LIST},
    {DIR_SERVER_SETUP_MPR_DETECT, DIR_SERVER_F_PLAYER_DETECT_NEW},
    {DIR_SERVER_SETUP_MPR_SPACE, DIR_SERVER_F_PLAYER_SPACE},
    {DIR_SERVER_SETUP_SERVER_NEW, DIR_SERVER_F_REPORT_ADDED},
};

// The kind 1 items, usable only for that kind.
constexpr uint16_t kFolderItems[] = {DIR_SERVER_SETUP_PATH, DIR_SERVER_SETUP_PATH_BUTTON, DIR_SERVER_SETUP_SERVER,
                                     DIR_SERVER_SETUP_PLAYER, DIR_SERVER_SETUP_NAME_LENGTH};

// Lives on the caller's stack for as long as the dialog runs. The setup is the caller's own
// record, not a copy: some controls write to it at once, others only when OK is pressed.
struct Dialog {
    uint8_t *setup;
    N_PU *kind;
    N_TN path, server, player, length;
};

uint32_t get32(const uint8_t *setup, uint32_t at)
{
    // Copied byte by byte because the record is a plain byte array, in which a field's offset need
    // not suit a 32-bit read.
    uint32_t v;
    memcpy(&v, setup + at, sizeof v);
    return v;
}

void put32(uint8_t *setup, uint32_t at, uint32_t v) { memcpy(setup + at, &v, sizeof v); }

// The folder's address, which may fill its 500 bytes without an end.
std::vector<uint8_t> pathOf(const uint8_t *setup)
{
    const auto *p = setup + DIR_SERVER_SETUP_FOLDER;
    return std::vector<uint8_t>(p, p + strnlen(reinterpret_cast<const char *>(p), OBJURL_MAX));
}

void setPath(Dialog *d, const std::vector<uint8_t> &text)
{
    if (d->path.editor) CP_TEXTED_SET_TEXT(d->path.editor, text.data(), uint32_t(text.size()));
}

std::vector<uint8_t> pathShown(Dialog *d)
{
    if (!d->path.editor) return {};
    // Cut to OBJURL_MAX bytes, the same limit pathOf uses, so that longer text in the editor
    // cannot overrun the buffers the callers copy it into.
    std::vector<uint8_t> text(std::min<uint32_t>(CP_TEXTED_COUNT_TEXT(d->path.editor), OBJURL_MAX));
    if (!text.empty()) CP_TEXTED_GET_TEXT(d->path.editor, text.data(), uint32_t(text.size()), 0);
    text.erase(std::find(text.begin(), text.end(), 0), text.end());   // a zero byte would end the address early
    return text;
}

void showPlayerName(CPWIND *w, const Dialog *d)
{
    uint8_t name[DIR_SERVER_SETUP_NAME_SIZE];
    STR_COPY_MAX(name, d->setup + DIR_SERVER_SETUP_DEVICE_NAME, DIR_SERVER_SETUP_NAME_SIZE - 1);
    CP_ELEMENT_SET_PROPERTY(w, DIR_SERVER_SETUP_PLAYER_NAME, kPropTitle, name);
}

// The record shown: every item from the record.
void show(CPWIND *w, Dialog *d)
{
    const uint8_t *s = d->setup;
    const uint32_t kind = get32(s, DIR_SERVER_SETUP_KIND);
    // A kind outside the known range is shown as 1. The record keeps its own value for now; accept
    // later stores what the menu holds.
    if (d->kind) N_PU_SETVAL(d->kind, kind >= DIR_SERVER_KIND_FOLDER && kind <= DIR_SERVER_KIND_DUMMY ? kind : 1);
    setPath(d, pathOf(s));
    uint8_t name[DIR_SERVER_SETUP_NAME_SIZE];
    STR_COPY_MAX(name, s + DIR_SERVER_SETUP_MEDIA_SERVER, DIR_SERVER_SETUP_NAME_SIZE - 1);
    N_TN_SETTEXT(&d->server, name);
    STR_COPY_MAX(name, s + DIR_SERVER_SETUP_MEDIA_PLAYER, DIR_SERVER_SETUP_NAME_SIZE - 1);
    N_TN_SETTEXT(&d->player, name);
    uint16_t length;
    memcpy(&length, s + DIR_SERVER_SETUP_MAX_NAME_LEN, sizeof length);
    // A stored length above the limit is shown as the limit. The record is not changed by this,
    // only by accept.
    int32_t shown = std::min<int32_t>(length, DIR_SERVER_SETUP_MAX_NAME_LIMIT);
    CP_ELEMENT_SETVAL_BY_TYPE(w, DIR_SERVER_SETUP_NAME_LENGTH, CP_VT_S32, &shown);
    const uint32_t flags = get32(s, DIR_SERVER_SETUP_FLAGS);
    for (const auto &c : kChecks) CP_ELEMENT_SETVAL(w, c.item, (flags & c.flag) ? 1 : 0);
    // The state follows the record's kind, so this routine has to run again after each change of
    // kind, as kindChosen does.
    for (uint16_t item : kFolderItems) CP_ELEMENT_SETSTATE(w, item, kind == DIR_SERVER_KIND_FOLDER ? 1 : 0);
    showPlayerName(w, d);
}

N_TN *field(CPWIND *w, N_TN *rec, uint16_t index, int16_t label, uint16_t kind, double maximum)
{
    // The label is passed by string number and the size and font are the application's. For the
    // two names the maximum is one below the field size, matching the limit used when accept
    // copies them.
    return N_TN_INIT_EXTENDED(rec, w, index, GETRESSTR(DIR_SERVER_SETUP_STRINGS, label), kind, N_TN_O_SINGLE,
                              ap.fontSize[1], ap.fontName[1], 0, 0, maximum);
}

void opening(CPWIND *w, Dialog *d)
{
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0, GETRESSTR(DIR_SERVER_SETUP_STRINGS, kStrTitle));
    d->kind = N_PU_INIT(nullptr, DIR_SERVER_SETUP_KIND_MENU, w, DIR_SERVER_SETUP_KIND_POPUP, 0);
    // Made in order, and the first failure stops the rest. The error is logged and the function
    // returns before the record is shown or any item takes the focus.
    if (!d->kind || !field(w, &d->path, DIR_SERVER_SETUP_PATH, kStrPath, N_TN_K_TEXT, OBJURL_MAX) ||
        !field(w, &d->server, DIR_SERVER_SETUP_SERVER, kStrServer, N_TN_K_TEXT, DIR_SERVER_SETUP_NAME_SIZE - 1) ||
        !field(w, &d->player, DIR_SERVER_SETUP_PLAYER, kStrPlayer, N_TN_K_TEXT, DIR_SERVER_SETUP_NAME_SIZE - 1) ||
        !field(w, &d->length, DIR_SERVER_SETUP_NAME_LENGTH, kStrNameLength, N_TN_K_INT,
               DIR_SERVER_SETUP_MAX_NAME_LIMIT)) {
        CP_CORE_ERRORC("The directory-server set-up's fields cannot be made", -108, "[DIRSETUP]");
        return;
    }
    for (const auto &[item, label] : {std::pair{DIR_SERVER_SETUP_MPR_GROUP, kStrMprGroup},
                                     std::pair{DIR_SERVER_SETUP_SERVER_GROUP, kStrServerGroup}}) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, item, nullptr, 0, nullptr, nullptr);
        CP_ELEMENT_SET_PROPERTY(w, item, kPropTitle, GETRESSTR(DIR_SERVER_SETUP_STRINGS, label));
    }
    // Walks the item numbers from OK to the remote button, so the tab order is the numeric order.
    // The two groups and the player's name only display and are left out; a new display-only item
    // in this range needs its own exception.
    for (uint16_t item = DIR_SERVER_SETUP_OK; item <= DIR_SERVER_SETUP_REMOTE; item++)
        if (item != DIR_SERVER_SETUP_MPR_GROUP && item != DIR_SERVER_SETUP_SERVER_GROUP &&
            item != DIR_SERVER_SETUP_PLAYER_NAME)
            CP_WIND_ADD_FOCUS(w, item);
    // Comes last, because it writes into the fields and check boxes made above.
    show(w, d);
}

// Another kind: the record starts again for it.
void kindChosen(CPWIND *w, Dialog *d)
{
    const uint32_t kind = N_PU_GETVAL(d->kind);
    // Choosing the kind already in the record changes nothing. Without this test, picking the same
    // entry again would wipe what the user has set.
    if (kind == get32(d->setup, DIR_SERVER_SETUP_KIND)) return;
    // Starts the whole record afresh, so a player or remote address chosen before the change is
    // replaced as well. Cancel still restores everything from the copy taken at the start.
    DIR_SERVER_OBJECT_SETUP_INIT(d->setup, kind);
    show(w, d);
}

void askPath(Dialog *d)
{
    char url[OBJURL_SIZE] = {};
    const std::vector<uint8_t> shown = pathShown(d);
    // The text comes without an ending zero; the zeroed buffer provides it.
    memcpy(url, shown.data(), shown.size());
    // The chosen address goes into the field only. It reaches the record when OK is pressed, so it
    // can still be edited by hand.
    if (CP_STDDLG_ASK_OBJURL(url, GETRESSTR(DIR_SERVER_SETUP_STRINGS, kStrPathTitle), 2))
        setPath(d, std::vector<uint8_t>(url, url + strnlen(url, OBJURL_MAX)));
}

void pickPlayer(CPWIND *w, Dialog *d)
{
    if (!gKELD_APPL_PLAYERS.mprDevicePicker) return;   // no players on this station
    uint8_t name[256] = {};
    const uint32_t device = gKELD_APPL_PLAYERS.mprDevicePicker(name);
    // Zero means no player was chosen, and the record keeps the one it had.
    if (!device) return;
    // Written to the record at once, as no field holds the device id until OK. Cancel undoes it
    // through the saved copy.
    put32(d->setup, DIR_SERVER_SETUP_DEVICE_ID, device);
    // Cleared first so that a short name leaves no tail of a longer one behind it: after "Studio",
    // "A" would otherwise keep the old letters past its end.
    memset(d->setup + DIR_SERVER_SETUP_DEVICE_NAME, 0, DIR_SERVER_SETUP_NAME_SIZE);
    STR_COPY_MAX(d->setup + DIR_SERVER_SETUP_DEVICE_NAME, name, DIR_SERVER_SETUP_NAME_SIZE - 1);
    showPlayerName(w, d);
}

void editRemote(Dialog *d)
{
    CLS_ADR adr;
    memcpy(&adr, d->setup + DIR_SERVER_SETUP_PLAYER_ADR, sizeof adr);
    // The address is edited in a local copy and written back only on a result of 1, so leaving the
    // host dialog any other way keeps the old address.
    if (CLS_SELECT_HOST(&adr, GETRESSTR(DIR_SERVER_SETUP_STRINGS, kStrRemote)) == 1)
        memcpy(d->setup + DIR_SERVER_SETUP_PLAYER_ADR, &adr, sizeof adr);
}

void accept(CPWIND *w, Dialog *d)
{
    uint8_t *s = d->setup;
    const uint32_t kind = d->kind ? N_PU_GETVAL(d->kind) : get32(s, DIR_SERVER_SETUP_KIND);
    put32(s, DIR_SERVER_SETUP_KIND, kind);
    // The path, names and length are read only for the folder kind. For other kinds these items
    // are disabled, and the record's own values stay.
    if (kind == DIR_SERVER_KIND_FOLDER) {
        const std::vector<uint8_t> path = pathShown(d);
        // The rest of the field is zeroed, which ends a path shorter than the field. A path of
        // full length has no end, and pathOf reads it with a bound for that reason.
        memset(s + DIR_SERVER_SETUP_FOLDER, 0, DIR_SERVER_SETUP_FOLDER_SIZE);
        memcpy(s + DIR_SERVER_SETUP_FOLDER, path.data(), path.size());
        for (const auto &[field, at] : {std::pair{&d->server, DIR_SERVER_SETUP_MEDIA_SERVER},
                                       std::pair{&d->player, DIR_SERVER_SETUP_MEDIA_PLAYER}}) {
            uint8_t name[256] = {};
            N_TN_GETTEXT(field, name);
            memset(s + at, 0, DIR_SERVER_SETUP_NAME_SIZE);
            STR_COPY_MAX(s + at, name, DIR_SERVER_SETUP_NAME_SIZE - 1);
        }
        int32_t length = 0;
        CP_ELEMENT_GETVAL_BY_TYPE(w, DIR_SERVER_SETUP_NAME_LENGTH, CP_VT_S32, &length);
        // The clamp has to come before the cast: a typed -1 is kept as 0, where the bare cast
        // would give 65535.
        const uint16_t kept = uint16_t(std::clamp<int32_t>(length, 0, DIR_SERVER_SETUP_MAX_NAME_LIMIT));
        memcpy(s + DIR_SERVER_SETUP_MAX_NAME_LEN, &kept, sizeof kept);
    }
    // The word is built from zero out of the boxes, so a flag has to have its row in kChecks to be
    // kept.
    uint32_t flags = 0;
    for (const auto &c : kChecks)
        if (CP_ELEMENT_GETVAL(w, c.item)) flags |= c.flag;
    put32(s, DIR_SERVER_SETUP_FLAGS, flags);
    CP_DLG_DONE(w, 1);
}

}  // namespace

uint32_t _DIR_SERVER_OBJECT_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                       void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT: opening(w, d); break;
    case CP_WM_VALUE:
        // The menu pointer is null until opening has made the menu, so a value message that comes
        // earlier goes to the standard handling.
        if (a && index == DIR_SERVER_SETUP_KIND_POPUP && d->kind) {
            kindChosen(w, d);
            return 1;
        }
        break;
    case CP_WM_HIT:
        switch (index) {
        case DIR_SERVER_SETUP_OK: accept(w, d); return 1;
        case DIR_SERVER_SETUP_CANCEL: CP_DLG_DONE(w, 0); return 1;
        case DIR_SERVER_SETUP_PATH_BUTTON: askPath(d); return 1;
        case DIR_SERVER_SETUP_PICK_PLAYER: pickPlayer(w, d); return 1;
        case DIR_SERVER_SETUP_REMOTE: editRemote(d); return 1;
        default: break;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t DIR_SERVER_OBJECT_SETUP(uint8_t *setup)
{
    if (!setup) return 0;
    // The controls change the caller's record while the dialog is open, so Cancel needs the whole
    // record as it was.
    const std::vector<uint8_t> saved(setup, setup + DIR_SERVER_OBJECT_SETUP_SIZE);
    Dialog d{setup, nullptr, {}, {}, {}, {}};
    // Only a result of 1, given by accept, keeps the changes. Any other, from Cancel or the close
    // box for instance, puts the saved bytes back and returns 0.
    if (CP_DLG_DO(DIR_SERVER_SETUP_DLOG, kDialogKind, _DIR_SERVER_OBJECT_SETUP_HOOK, &d) == 1) return 1;
    memcpy(setup, saved.data(), saved.size());
    return 0;
}
