/*
 * logondlg.h -- the logon dialog: user name, password, location and the
 * guest box, proven through the access-manager link before it closes.
 *
 * Dialog 3352 (item list 3352): 1 OK, 2 Cancel, 3 the group box, 4 the
 * user name, 5 the password, 6 the location, 8 the application's name,
 * 9 guest. Texts from string list 3410, items 23 to 27.
 *
 * The dialog starts from the last user name and location of the
 * workstation's "KELD Client" record in the client information and, once
 * a user is verified, writes them back there; the password lives only in
 * the dialog's own field record and is wiped when the dialog ends. A
 * refused logon beeps, shakes and keeps what was typed.
 *
 * Main thread only.
 */
#pragma once
#include "app/acmlink.h"
#include <cstdint>

struct KELDACM_CLIENT_INFO;

constexpr int32_t KELDGUI_LOGON_DIALOG = 3352;
constexpr int16_t KELDGUI_STRINGS = 3410;

// Items of the logon dialog.
enum : uint16_t {
    KELDGUI_LOGON_OK = 1,
    KELDGUI_LOGON_CANCEL = 2,
    KELDGUI_LOGON_GROUP = 3,
    KELDGUI_LOGON_USER = 4,
    KELDGUI_LOGON_PASSWORD = 5,
    KELDGUI_LOGON_LOCATION = 6,
    KELDGUI_LOGON_REASON = 7,     // why the last OK did not log on
    KELDGUI_LOGON_APP_NAME = 8,
    KELDGUI_LOGON_GUEST = 9,
};

// Entries of string list 3410 the dialog uses.
enum : int16_t {
    KELDGUI_STR_LOGON_GROUP = 23,
    KELDGUI_STR_USER = 24,
    KELDGUI_STR_PASSWORD = 25,
    KELDGUI_STR_LOCATION = 26,
    KELDGUI_STR_NO_LOCATION = 27,
    KELDGUI_STR_REFUSED = 28,      // the server did not take the user name and password
    KELDGUI_STR_NO_SERVER = 29,    // no registered connection to ask
    KELDGUI_STR_RELOGON = KELDACM_LOGON_REASON_RELOGON,   // after the server came back without the session
};

constexpr uint32_t KELDGUI_USER_MAX = 63;
// The password field takes what the Administrator's generated first
// password needs.
constexpr uint32_t KELDGUI_PASSWORD_MAX = 32;
constexpr uint32_t KELDGUI_LOCATION_MAX = 63;

// The fields of the 136-byte "KELD Client" record (big-endian) the logon
// dialog reads and writes.
struct KELDGUI_LOGON_PREFS {
    uint32_t locationId;        // 0xFFFFFFFF none
    uint8_t locationName[64];   // length-prefixed
    uint32_t spare;
    uint8_t userName[64];       // length-prefixed
};
static_assert(sizeof(KELDGUI_LOGON_PREFS) == 136);
void KELDGUI_LOGON_PREFS_GET(const KELDACM_CLIENT_INFO *info, KELDGUI_LOGON_PREFS *out);
void KELDGUI_LOGON_PREFS_PUT(KELDACM_CLIENT_INFO *info, const KELDGUI_LOGON_PREFS *prefs);

// Runs the modal logon dialog on the client information of the logon under
// way: 1 when a user was verified (info then holds the user), 0 when the
// user cancelled or there is nobody to ask (no display).
int32_t KELDGUI_ACM_LOGON_DLG(KELDACM_CLIENT_INFO *info);

// The location named, looked up in the resource base's 'LOCA' table over
// the access-manager link: its record id, 0xFFFFFFFF when none has the name.
uint32_t _KELDGUI_LOCATION_FIND(const uint8_t *name);
