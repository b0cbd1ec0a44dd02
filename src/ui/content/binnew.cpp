/*
 * binnew.cpp -- a new bin through the bin edit dialog (binnew.h).
 */
#include "ui/content/binnew.h"

#include <new>
#include <string>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "content/comgui.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/wind.h"
#include "ui/content/bindlg.h"

namespace {

constexpr const char *kWhere = "[BIN NEW]";
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_MOUNT_NO_WAIT;
constexpr uint32_t kBinTable = CP_FOURCC("PBIN");
constexpr uint16_t kSearchIcon = 4;
// Blank, "at" kept as text, blank, date, blank, time.
constexpr const char *kTimePattern = " \"at\" yyyymmdd HH:MM:SS";

// Carries one new bin through the steps that run at different times: the mount in the cursor hook,
// dialogLater, then the insert's completion. It is allocated in KELD_COM_PROJECT_BIN_NEW and
// travels as the user value of both the cursor and the delayed call.
struct Creation {
    KELD_COM_BIN_RECORD bin;
    uint32_t parent;
    NTM_CURS *cursor;
    uint8_t waitsForInsert;
};

// Ends a creation: disposes the cursor if one is still held and frees k, which must not be used
// afterwards. Callers that find the cursor gone set k->cursor to null first, so that it is not
// disposed twice.
void finish(Creation *k)
{
    if (k->cursor) NTM_CURS_DISPOSE(&k->cursor);
    delete k;
}

bool writeFields(NTM_CURS *c, const KELD_COM_BIN_RECORD &b, uint32_t parent)
{
    // The settings are converted in a local copy just before writing, so the record in b keeps the
    // form the rest of the code uses.
    KELD_COM_BIN_SETTINGS s = b.settings;
    KELD_COM_BIN_SETTINGS_SWIXEL(&s);
    // The owner is written for a saved search alone; for other parents the first test is already
    // true and the field is left unset. The chain below stops at the first field that fails.
    bool ok = parent != KELD_COM_BIN_SEARCHES || NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("USER"), 0, b.info.owner);
    return ok && NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PROJ"), 0, b.info.project) &&
           NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELD_COM_F_NAME, 0, b.info.name, uint32_t(b.info.name[0]) + 1, 0) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("IDXx"), 0, b.info.index) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), 0, b.info.flags) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("TYPE"), 0, b.info.type) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBinTable, 0, parent) &&
           NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATA"), 0, &s, sizeof s, NTM_CURS_SET_RAW_SIZE);
}

// The record preset by its parent; the dialog's title (null: its own) and options.
const uint8_t *preset(Creation *k, uint32_t *options, uint8_t *title)
{
    KELD_COM_BIN_RECORD &b = k->bin;
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    // The box of this flag is inverted, so it opens unticked, while the other inverted boxes open
    // ticked unless the type fixes them.
    b.info.flags = KELD_BIN_F_THING_DISPLAY;
    if (k->parent == KELD_COM_BIN_SEARCHES) {
        b.info.type = KELD_BIN_SMART;
        b.settings.icon = kSearchIcon;
        uint8_t when[256], pattern[64];
        STR_C2P(kTimePattern, pattern);
        CPT_TO_FORMAT_STRING(nullptr, pattern, when);
        // Joins the list's text, the user's name and the time. Without client information the user
        // part is empty, and the result is cut to the size of the name field.
        const std::string name = STR_TEXT(GETRESSTR(KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_SEARCH_NAME)) +
                                 (info ? STR_TEXT(info->userName) : std::string()) + STR_TEXT(when);
        STR_SET_TEXT(b.info.name, name, sizeof b.info.name - 1);
        GET_IND_STRING(title, KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_SEARCH_TITLE);
        *options = KELD_COM_BIN_EDIT_O_NO_TYPE;
    } else if (k->parent == KELD_COM_BIN_QUERY_FORMS) {
        b.info.type = KELD_BIN_QUERY_FORM;
        b.settings.icon = kSearchIcon;
        GET_IND_STRING(b.info.name, KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_FORM_NAME);
        GET_IND_STRING(title, KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_FORM_TITLE);
        *options = KELD_COM_BIN_EDIT_O_NO_TYPE;
    } else {
        b.info.type = KELD_BIN_STANDARD;
        GET_IND_STRING(b.info.name, KELD_COM_PROJECT_STRINGS, KELD_COM_BIN_STR_NEW_NAME);
        *options = KELD_COM_BIN_EDIT_O_NEW;
        // Clears just the local pointer, which is then returned; the dialog takes null as a
        // request for its default title, here the one for a new bin.
        title = nullptr;
    }
    b.settings.type = b.info.type;
    return title;
}

// The dialog on the pass after the mount; the insert when confirmed.
int32_t dialogLater(int32_t, uintptr_t refcon)
{
    auto *k = reinterpret_cast<Creation *>(refcon);
    // The cursor may have gone between the scheduling and this pass, so it is checked before
    // anything uses it. The same check follows the dialog, because the cursor can also disappear
    // while the user is still editing.
    if (!_NTM_CURS_EXISTS(k->cursor)) {
        k->cursor = nullptr;
        finish(k);
        return 0;
    }
    uint32_t options = 0;
    uint8_t titleText[256];
    const uint8_t *title = preset(k, &options, titleText);
    if (KELD_COM_PROJECT_BIN_EDIT_DIALOG(title, &k->bin, options) != 1 || !_NTM_CURS_EXISTS(k->cursor)) {
        if (!_NTM_CURS_EXISTS(k->cursor)) k->cursor = nullptr;
        finish(k);
        return 0;
    }
    if (k->parent == KELD_COM_BIN_SEARCHES) {
        const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
        // Set after the dialog so that it belongs to the client current at confirmation; without
        // client information it is 0.
        k->bin.info.owner = info ? info->clientId : 0;
    }
    if (!writeFields(k->cursor, k->bin, k->parent)) {
        CP_CORE_ERRORC("The new bin's fields cannot be set", -1, kWhere);
        finish(k);
        return 0;
    }
    // Decides who frees k. For a search the hook does so on NTM_CURS_MSG_INSERTED, after showing
    // the result; for other parents the flag is 0, the hook ignores that message and k is freed
    // below. An insert that could not be sent also ends here.
    k->waitsForInsert = k->parent == KELD_COM_BIN_SEARCHES;
    NTM_CURS *c = k->cursor;
    const int32_t sent = NTM_CURS_SELECTION_INSERT(c, 0);
    if (!sent) CP_CORE_ERRORC("The new bin cannot be written", -1, kWhere);
    // A search waits for the insert's completion; the rest ends here.
    if (!sent || !k->waitsForInsert) finish(k);
    return 0;
}

// Opens a window on the root project and selects the new search in it by the id taken at the
// mount. If the window cannot be made, the search is still stored.
void showSearch(const Creation *k)
{
    CPWIND *w = KELDCOM_GUI_PROJECT_WIND_NEW(KELD_COM_ROOT_PROJECT, KELDCLM_GET_CURRENT_INFO(),
                                              KELD_COM_BIN_NEW_WINDOW_OPTIONS);
    if (!w) return;
    KELDCOM_GUI_PROJECT_BIN_SELECT(KELDCOM_GUI_PROJECT_ELEMENT_GET(w), nullptr, k->bin.info.id);
    w->flags |= CP_WIND_F_MODIFIED;
}

}  // namespace

int32_t _KELD_COM_PROJECT_BIN_NEW_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    auto *k = reinterpret_cast<Creation *>(user);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        if (n && n->flag) break;   // mounted again: the record is made already
        k->cursor = c;
        if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            CP_CORE_ERRORC("The new bin's record cannot be made", -108, kWhere);
            return 0;
        }
        // The id is known before the insert, and the dialog needs it: the filter editor and the
        // access-rights button both work by the bin's id.
        k->bin.info.id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        // The dialog waits for the user, so it is put off with a delay of 0 and not run inside the
        // cursor's hook.
        if (!CP_ASYNC_NEW_DELAY(nullptr, 0, nullptr, dialogLater, reinterpret_cast<uintptr_t>(k)))
            CP_CORE_ERRORC("The new bin's dialog cannot be scheduled", -1, kWhere);
        break;
    case NTM_CURS_MSG_INSERTED:
        if (!k->waitsForInsert) break;
        k->waitsForInsert = 0;
        // The message's flag decides whether the search is shown; the creation ends either way.
        if (n && n->flag) showSearch(k);
        finish(k);
        break;
    default: break;
    }
    return 0;
}

// Returns as soon as the cursor is opened, before the user has seen the dialog, so a non-null
// result does not mean that a bin was made. Null means that memory or the cursor could not be had.
NTM_CURS *KELD_COM_PROJECT_BIN_NEW(uint32_t object, uint32_t parent)
{
    auto *k = new (std::nothrow) Creation{};
    if (!k) return nullptr;
    k->parent = parent;
    const KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(object);
    // An object that is not found puts the bin into the root project.
    k->bin.info.project = p ? p->info.id : KELD_COM_ROOT_PROJECT;
    k->bin.info.parent = parent;
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kBinTable, kCursorFlags,
                               info ? KELDACM_CLIENT_CONNECTION(info, KELDACM_CONN_CONTENT) : nullptr,
                               _KELD_COM_PROJECT_BIN_NEW_CURS, reinterpret_cast<uintptr_t>(k));
    if (!c) {
        CP_CORE_ERRORC("The bins cannot be opened for a new bin", -1, kWhere);
        delete k;
        return nullptr;
    }
    k->cursor = c;
    return c;
}
