/*
 * applrecs.h -- the application's records of the calls it makes into the
 * folders below it (media, devices, routers, players), which those folders'
 * registrations fill, and the command line's options that the application
 * and those folders read. Here, below every one of them, so that filling
 * or reading a record needs no header of the application (app/appl.h
 * holds the rest of the records).
 *
 * A null entry does nothing. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"

struct PP_DIALOG;

// (control, link data, the need's code, refcon, the control's value)
typedef void (*KELD_HIFD_NEED_HOOK)(void *control, void *link, uint32_t code, uintptr_t refcon, double value);

// A module's panel of the preferences dialog: adds it, saves what was
// confirmed, reloads what was cancelled. Null entries do nothing.
struct KELD_APPL_PREFS_MODULE {
    void (*add)(PP_DIALOG *dialog);
    void (*apply)(void);
    void (*reload)(void);
};

// (message, code, data, size, refcon, flags, mode) -> non-zero: handled.
typedef int32_t (*KELD_IMC_HOOK)(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                 uint32_t flags, int32_t mode);
// Client/server data and status procedures: data blocks belong to the
// procedure that answers non-zero.
typedef int32_t (*KELD_CLS_SRV_DATA)(void *server, uint32_t type, void *data, uint32_t size, void *pipe);
typedef int32_t (*KELD_CLS_CLIENT_DATA)(void *client, uint32_t type, void *data, uint32_t size, void *pipe);
typedef int32_t (*KELD_CLS_STATUS)(void *pipe, int32_t code);

// The media players' shared record: the server their player server uses
// and whether this application gave it.
struct KELD_MPR_SHARED {
    void *server;
    uint8_t given;
};

// One engine: its start, idle and end, and its bus hook, which converts the
// byte order of the module's messages also while the engine is not local
// and declines requests then (null: the application's declining hook).
struct KELD_APPL_ENGINE {
    void (*init)(const CP_FSSPEC *modules);
    void (*idle)(void);
    void (*kill)(void);
    KELD_IMC_HOOK imcHook;
};

// src/devices: the house clock, filled by src/ui/devices (the engine
// folder needs no symbol of a folder with windows).
struct KELD_APPL_DEVICES_HANDLERS {
    void (*rtcInitPrefs)(uint8_t *settings);              // KELD_SETUP_RTC_SIZE bytes
    void *(*rtcNew)(const uint8_t *settings);
    void (*rtcKill)(void **clock);
    // A clock request of another station's clock on this process's server:
    // 1 answered (the block freed), 0 not a clock request.
    int32_t (*timLockServerMessage)(void *server, uint32_t type, void *data, void *pipe);
    KELD_APPL_PREFS_MODULE rtcPrefs;   // the "RTC" panel: last of the dialog's modules
};
extern KELD_APPL_DEVICES_HANDLERS gKELD_APPL_DEVICES;

// src/routers: control surfaces, the router glue and the data interface.
// A need of a group (names length-prefixed) is an action the user can bind
// to a control; a kind 1 need's hook hears a press as a value other than
// 0. Removing takes every need of the hook and refcon.
struct KELD_APPL_ROUTERS_HANDLERS {
    void (*hifdInit)(int32_t which);
    int32_t (*hifdAddNeeds)(const uint8_t *group, const uint8_t *action, uint32_t code, uint32_t kind,
                            KELD_HIFD_NEED_HOOK hook, uintptr_t refcon);
    int32_t (*hifdRemoveNeeds)(KELD_HIFD_NEED_HOOK hook, uintptr_t refcon);
    KELD_APPL_ENGINE rtrglue, datiq;
};
extern KELD_APPL_ROUTERS_HANDLERS gKELD_APPL_ROUTERS;

// src/players: the media players: their server's
// messages on this process's server, and the picker giving the chosen
// player's id (0 cancelled) and its name (length-prefixed, 63 at most).
struct KELD_APPL_PLAYERS_HANDLERS {
    void (*mprInit)(int32_t mode);
    void (*mprKill)(int32_t flags);
    KELD_MPR_SHARED *(*mprShared)(void);
    KELD_CLS_SRV_DATA mprSrvMsg;
    KELD_CLS_STATUS mprSrvStatus;
    uint32_t (*mprDevicePicker)(uint8_t *name);
    KELD_APPL_PREFS_MODULE cddbPrefs;   // the CD database's panel (workstation)
};
extern KELD_APPL_PLAYERS_HANDLERS gKELD_APPL_PLAYERS;

// src/media: the movie layer, the stream modules and media formats.
struct KELD_APPL_MEDIA_HANDLERS {
    void (*qtInit)(void);
    void (*mstInit)(int32_t flags);
    // The format code of an existing file (0 when it is not recognised),
    // and the media files a movie references (1 when the movie could be
    // described; the list may stay empty).
    uint32_t (*dffFileFormatsDetect)(const CP_FSSPEC *file);
    int32_t (*dffDescribeReferences)(const CP_FSSPEC *movie, std::vector<CP_FSSPEC> *referenced);
};
extern KELD_APPL_MEDIA_HANDLERS gKELD_APPL_MEDIA;

// Options of the command line that the application reads.
struct KELD_APPL_OPTIONS {
    uint8_t convert;     // --convert: stands for caps lock held at start
    uint8_t listenAll;   // --listen-all: this process's server listens beyond loopback
    uint16_t xmlPort;    // --xml-port: the XML gateway's port in place of its default
    uint8_t resetAdminPassword;   // --reset-admin-password: the Administrator gets a new password at start
};
extern KELD_APPL_OPTIONS gKELD_APPL_OPTIONS;
