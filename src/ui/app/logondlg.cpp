/*
 * logondlg.cpp -- the logon dialog.
 */
#include "ui/app/logondlg.h"

#include <sodium.h>

#include <cstring>

#include "app/acmlink.h"
#include "app/remdata.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/view.h"
#include "platform/display.h"
#include "ui/app/tabpop.h"


namespace {

// Runs the modal logon. The entry function copies the remembered names into a Dialog record and
// hands it to hook as user data, and init builds the fields from it. A click on OK goes to
// confirm, which resolves the location, verifies the user and ends the dialog only on success, so
// a refusal leaves it open for another try. The client information carries the result: confirm
// writes the location and the remembered names to it, and the entry function checks its user id
// before answering 1.
constexpr uint32_t kNoLocation = 0xFFFFFFFF;
constexpr uint32_t kLocations = CP_FOURCC("LOCA"), kName = CP_FOURCC("NAME");
constexpr int32_t kPropTitle = 20;
constexpr uint16_t kTabOrder[] = {KELDGUI_LOGON_USER, KELDGUI_LOGON_PASSWORD, KELDGUI_LOGON_LOCATION};
constexpr uint8_t kEmpty[1] = {0};

struct Dialog {
    KELDACM_CLIENT_INFO *info;
    KELDGUI_LOGON_PREFS prefs;
    N_TN user, password, location;
    int16_t reason;   // the text under the fields, 0 none
};

// A length-prefixed text cut to the field's size, the rest zero.
void putText(uint8_t *field, uint32_t fieldSize, const uint8_t *text)
{
    // The zero fill matters because whole fields are stored in the record or used as a lookup key.
    // A 64-byte field takes the length byte and at most 63 characters.
    memset(field, 0, fieldSize);
    STR_LEFT(field, text, fieldSize - 1);
}

N_TN *field(CPWIND *w, N_TN *rec, uint16_t index, int16_t caption, uint16_t kind, uint32_t maximum)
{
    // The application's second font role.
    // One line each, so that the label of the next field stays clear of it.
    return N_TN_INIT_EXTENDED(rec, w, index, GETRESSTR(KELDGUI_STRINGS, caption), kind,
                              N_TN_O_LABELTOP | N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, maximum);
}

// The line under the fields that says why the dialog is (still) there.
void sayWhy(CPWIND *w, int16_t reason)
{
    CP_ELEMENT_SET_PROPERTY(w, KELDGUI_LOGON_REASON, CP_ELEMENT_P_TITLE,
                            const_cast<uint8_t *>(reason ? GETRESSTR(KELDGUI_STRINGS, reason) : kEmpty));
}

// A focus of 0 leaves the focus where it is.
void refuse(CPWIND *w, uint16_t focus)
{
    SYS_BEEP(1);
    if (focus) CP_WIND_SETFOCUS(w, focus);
    CP_STDDLG_SHAKE(w, 0);
}

bool guest(CPWIND *w) { return CP_ELEMENT_GETVAL(w, KELDGUI_LOGON_GUEST) != 0; }

// Answers 1 as soon as a field cannot be made, 0 once all is set up. The fields must exist before
// their texts are set and before the location list is attached.
uint32_t init(CPWIND *w, Dialog *d)
{
    if (!field(w, &d->user, KELDGUI_LOGON_USER, KELDGUI_STR_USER, N_TN_K_TEXT, KELDGUI_USER_MAX) ||
        !field(w, &d->password, KELDGUI_LOGON_PASSWORD, KELDGUI_STR_PASSWORD, N_TN_K_PASSWORD,
               KELDGUI_PASSWORD_MAX) ||
        !field(w, &d->location, KELDGUI_LOGON_LOCATION, KELDGUI_STR_LOCATION, N_TN_K_POPUP, KELDGUI_LOCATION_MAX))
        return 1;
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, KELDGUI_LOGON_GROUP, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, KELDGUI_LOGON_GROUP, kPropTitle,
                            const_cast<uint8_t *>(GETRESSTR(KELDGUI_STRINGS, KELDGUI_STR_LOGON_GROUP)));
    CP_ELEMENT_SET_PROPERTY(w, KELDGUI_LOGON_APP_NAME, kPropTitle, ap.appName);
    N_TN_SETTEXT(&d->user, d->prefs.userName);
    N_TN_SETTEXT(&d->location, d->prefs.locationName);
    // The locations listed and completed (a pipe not logged on may read them).
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    KELD_UTIL_TABTEXTPOP_ATTACH(w, KELDGUI_LOGON_LOCATION, KELDREM_BASE_ID, kLocations, 0,
                                ctx ? ctx->conn[KELDACM_CONN_ACCESS] : nullptr, kName, nullptr, 0);
    sayWhy(w, d->reason);
    for (uint16_t i : kTabOrder) CP_WIND_ADD_FOCUS(w, i);
    return 0;
}

// The location the text names: the listed one (the text then reads as its
// name), else looked up while the list is still coming; the typed text
// stays when none has the name.
uint32_t locationOf(CPWIND *w, Dialog *d, uint8_t *text)
{
    // A negative answer means that no listed row is selected. Otherwise text is overwritten from
    // the field, so that confirm remembers the name as listed.
    const int32_t listed = KELD_UTIL_TABTEXTPOP_GETSELECTED(w, KELDGUI_LOGON_LOCATION);
    if (listed >= 0) {
        N_TN_GETTEXTMAX(&d->location, text, KELDGUI_LOCATION_MAX);
        return uint32_t(listed);
    }
    N_TN_SETTEXT(&d->location, text);
    return _KELDGUI_LOCATION_FIND(text);
}

// OK: 1 when a user was verified and the dialog ends.
bool confirm(CPWIND *w, Dialog *d)
{
    uint8_t name[256], password[256] = {0}, location[256];
    N_TN_GETTEXTMAX(&d->user, name, KELDGUI_USER_MAX);
    N_TN_GETTEXTMAX(&d->location, location, KELDGUI_LOCATION_MAX);
    // An empty location is allowed and gives kNoLocation without a lookup, which is why the
    // question below is asked only when location[0] is set.
    const uint32_t locationId = location[0] ? locationOf(w, d, location) : kNoLocation;
    d->info->locationId = locationId;
    const bool asGuest = guest(w);
    if (!name[0] && !asGuest) {
        refuse(w, KELDGUI_LOGON_USER);
        return false;
    }
    if (location[0] && locationId == kNoLocation) {
        refuse(w, 0);
        // An unknown location does not bar the logon: after a yes it goes on with kNoLocation and
        // the typed name.
        if (!CP_STDDLG_ASK_QUESTION(GETRESSTR(KELDGUI_STRINGS, KELDGUI_STR_NO_LOCATION), 0, 0)) return false;
    }
    if (!asGuest) N_TN_GETTEXTMAX(&d->password, password, KELDGUI_PASSWORD_MAX);
    const uint32_t user = KELDACM_CLIENT_VERIFY(d->info, name, password, asGuest);
    // Wiped right after its one use, before either outcome is handled. Unlike a plain memset of a
    // buffer about to die, sodium_memzero is not optimised away.
    sodium_memzero(password, sizeof password);
    if (!user) {
        const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        // An application id means there was a server that refused; without a context or an id
        // nobody could be asked.
        sayWhy(w, ctx && ctx->applId ? KELDGUI_STR_REFUSED : KELDGUI_STR_NO_SERVER);
        refuse(w, KELDGUI_LOGON_PASSWORD);
        N_TN_SETTEXT(&d->password, kEmpty);
        return false;
    }
    // A guest logon keeps the remembered user name but still updates the location.
    if (!asGuest) putText(d->prefs.userName, sizeof d->prefs.userName, name);
    putText(d->prefs.locationName, sizeof d->prefs.locationName, location);
    d->prefs.locationId = locationId;
    KELDGUI_LOGON_PREFS_PUT(d->info, &d->prefs);
    CP_STDDLG_SHAKE(w, 1);
    CP_DLG_DONE(w, 1);
    return true;
}

uint32_t hook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *userData)
{
    auto *d = static_cast<Dialog *>(userData);
    if (!d) return msg == CP_WM_INIT ? 1 : 0;
    switch (msg) {
    case CP_WM_INIT: return init(w, d);
    case CP_WM_ACTIVATE: {
        const uint32_t r = CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
        // Set after the standard handling so that this choice stands. With a remembered user name
        // only the password is left to type; a guest, or a logon with no remembered name, starts
        // at the user name.
        CP_WIND_SETFOCUS(w, d->prefs.userName[0] && !guest(w) ? KELDGUI_LOGON_PASSWORD : KELDGUI_LOGON_USER);
        return r;
    }
    case CP_WM_VALUE:
        // The password can be typed only while the guest box is off.
        if (index == KELDGUI_LOGON_GUEST) CP_ELEMENT_SETSTATE(w, KELDGUI_LOGON_PASSWORD, !guest(w));
        break;
    case CP_WM_KEYFILTER:
        // A typed character that makes the text begin one listed name only completes it.
        if (index == KELDGUI_LOGON_LOCATION && a >= ' ' && a < 127 &&
            KELD_UTIL_TABTEXTPOP_AUTO_COMPLETE(w, KELDGUI_LOGON_LOCATION, uint8_t(a)) == KELD_UTIL_TABTEXTPOP_COMPLETED)
            return 2;
        break;
    case CP_WM_KILLBEGIN: KELD_UTIL_TABTEXTPOP_DETTACH(w, KELDGUI_LOGON_LOCATION); break;
    case CP_WM_HIT:
        if (index == KELDGUI_LOGON_OK) {
            // The answer is 1 whether or not the logon succeeded: confirm has already ended the
            // dialog or left it open, so the click must not reach the standard handling.
            confirm(w, d);
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

void KELDGUI_LOGON_PREFS_GET(const KELDACM_CLIENT_INFO *info, KELDGUI_LOGON_PREFS *out)
{
    memcpy(out, info->prefs, sizeof *out);
    // Both numbers are turned to host order here and back in KELDGUI_LOGON_PREFS_PUT, the spare
    // one too, so that reading and writing back leaves its bytes as they were.
    out->locationId = CORE_BE(out->locationId);
    out->spare = CORE_BE(out->spare);
    // A length byte above 63 cannot belong to a 64-byte field, so the text counts as empty. A
    // length of 200, for example, would lead a reader 137 bytes past the field.
    if (out->locationName[0] > sizeof out->locationName - 1) out->locationName[0] = 0;
    if (out->userName[0] > sizeof out->userName - 1) out->userName[0] = 0;
}

void KELDGUI_LOGON_PREFS_PUT(KELDACM_CLIENT_INFO *info, const KELDGUI_LOGON_PREFS *prefs)
{
    // Converted in a copy, so the caller's record stays in host order and usable.
    KELDGUI_LOGON_PREFS p = *prefs;
    p.locationId = CORE_BE(p.locationId);
    p.spare = CORE_BE(p.spare);
    memcpy(info->prefs, &p, sizeof p);
}

uint32_t _KELDGUI_LOCATION_FIND(const uint8_t *name)
{
    if (!name || !name[0]) return kNoLocation;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    uint8_t key[64] = {0};
    putText(key, sizeof key, name);
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELDREM_BASE_ID, kLocations, ctx ? ctx->conn[KELDACM_CONN_ACCESS] : nullptr,
                                        kName, key, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    // The id has to be read before the cursor is disposed of. A lookup that gave no cursor counts
    // as not found.
    const uint32_t id = c && NTM_CURS_RECORD_COUNT(c, 0) ? NTM_CURS_RECORD_GET_ID(c, 0, 0) : kNoLocation;
    NTM_CURS_DISPOSE(&c);
    return id;
}

int32_t KELDGUI_ACM_LOGON_DLG(KELDACM_CLIENT_INFO *info)
{
    // Headless, nobody could answer: the logon is cancelled, never left waiting.
    if (!info || gPLAT_DISPLAY == &gPLAT_HEADLESS || PLAT_QUIT_SIGNALLED()) return 0;
    Dialog d{};
    d.info = info;
    d.reason = _KELDGUI_LOGON_REASON;
    // Taken once: the reason shows in this dialog and not again in the next one.
    _KELDGUI_LOGON_REASON = 0;
    KELDGUI_LOGON_PREFS_GET(info, &d.prefs);
    const uint32_t r = CP_DLG_DO(KELDGUI_LOGON_DIALOG, CP_VIEW_K_DIALOG, hook, &d);
    // The typed password goes with the dialog.
    sodium_memzero(d.password.password, sizeof d.password.password);
    // Ending with 1 is not enough, the client information must also hold a user.
    return r == 1 && info->userId ? 1 : 0;
}
