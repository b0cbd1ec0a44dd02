/*
 * avmon.h -- KELDGUI_AVMONITOR: the AV monitor pane, a picture area that
 * any window embeds to watch what the hardware manager routes to it.
 *
 * A pane makes local players for its picture (movie 2, network stream 24,
 * prompter 26, text 27, by its option flags) and registers itself with the
 * hardware manager as a destination ('mham' 4, a KELDHAM_AVMON block) with
 * one device component per player, reached through this station's player
 * server. The owner routes material to the destination id the reply
 * brings; what arrives plays in the pane. The registration waits first
 * for this computer's device row, then for the reply, each under a cookie,
 * so that an answer for a pane killed meanwhile is known: a reply for it is
 * disposed of at once ('mham' 5). Only a 176-byte reply counts.
 *
 * A click toggles Play and Still (option 0x10) or sends Still; a drag
 * shuttles at a quarter of the distance (at most 150.0) and ends in Still.
 * The context menu (3311) holds the full view, full screen, quality and
 * player-controls items, the transport items and, with option 0x80, the
 * site's destinations to route to: the choice is one value for every pane,
 * kept in client preference 3365.
 *
 * Window event 3327 (every window, a = 1, b a KELDGUI_AVMONITOR_EVENT):
 * code 0 the picture was clicked, 1 settings changed, controls asked for
 * or the registration answered: the owner reloads what it shows.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"
#include "hardware/hamrec.h"

struct CPWIND;
struct CPPANE;
struct CPMENU;
struct CPELEMENT;
struct KELDACM_CLIENT_INFO;

// Option flags.
enum : uint32_t {
    KELDGUI_AVMON_O_VIDEO = 0x2,
    KELDGUI_AVMON_O_VIDEO_VIEWS = 0x4,    // a video player, and the view items
    KELDGUI_AVMON_O_NO_QUALITY = 0x8,
    KELDGUI_AVMON_O_TRANSPORT = 0x10,
    KELDGUI_AVMON_O_STREAM = 0x20,
    KELDGUI_AVMON_O_NO_LOCAL = 0x40,      // no video, prompter or text player
    KELDGUI_AVMON_O_DESTINATIONS = 0x80,
    KELDGUI_AVMON_O_PROMPTER = 0x100,
    KELDGUI_AVMON_O_TEXT = 0x200,
    KELDGUI_AVMON_O_MUTED = 0x1000,
};

// Resources.
enum : int16_t {
    KELDGUI_AVMON_DITL = 3365,
    KELDGUI_AVMON_VIEW_DLOG = 3356,
    KELDGUI_AVMON_FULL_DLOG = 3373,
    KELDGUI_AVMON_MENU = 3311,
    KELDGUI_AVMON_STRINGS = 3442,   // 1 window title, 2 monitor, 3 play, 4 still, 5 rewind, 6 none
    KELDGUI_AVMON_CURS_FORWARD = 3302,
    KELDGUI_AVMON_CURS_BACKWARD = 3303,
    KELDGUI_AVMON_CURS_REST = 3304,
    KELDGUI_AVMON_CURS_STILL = 3308,
    KELDGUI_AVMON_CURS_PLAYING = 3309,
    KELDGUI_AVMON_CURS_OPTION = 2007,
};
constexpr uint32_t KELDGUI_AVMON_PREFERENCE = 3365;   // the chosen destination, 4 bytes
constexpr uint32_t KELDGUI_AVMON_VIEW_CLASS = 3316;
constexpr uint32_t KELDGUI_AVMON_WM_EVENT = 3327;
constexpr uint16_t KELDGUI_AVMON_PICTURE = 1;         // the page's element over the picture
constexpr float KELDGUI_AVMON_SHUTTLE_MAX = 150.0f;
constexpr uint32_t KELDGUI_AVMON_THING_DEST = 0x64657374;   // 'dest'
constexpr uint32_t KELDGUI_AVMON_HIDDEN = 0x4;              // the user's hidden flag of a destination

// Items of menu 3311.
enum : int16_t {
    KELDGUI_AVMON_I_FULL_VIEW = 1,
    KELDGUI_AVMON_I_FULL_SCREEN = 2,
    KELDGUI_AVMON_I_QUALITY = 3,
    KELDGUI_AVMON_I_CONTROLS = 4,
    KELDGUI_AVMON_I_PLAY = 6,
    KELDGUI_AVMON_I_STILL = 7,
    KELDGUI_AVMON_I_REWIND = 8,
};
constexpr uint32_t KELDGUI_AVMON_NONE_COMMAND = 1;   // the destination list's "none"

// Event codes of 3327.
enum : uint32_t {
    KELDGUI_AVMON_EV_CLICK = 0,
    KELDGUI_AVMON_EV_SETTINGS = 1,
};

struct KELDGUI_AVMONITOR {
    CPWIND *paneWindow;
    CPWIND *fullView;
    KELDACM_CLIENT_INFO *client;
    uint16_t cursor;
    CPPANE *pane;
    uint32_t options;
    KELDHAM_AVMON block;      // host order
    uint32_t cookie;          // the registration's, 0 while none waits
    uint8_t title[256];
    uint8_t name[64];
    uint8_t highQuality;
    uint8_t menuExtras;
    uint8_t still;
    uint8_t fullScreen;
    CP_RECT picture;
    uint32_t video, stream, prompter, text;   // local players, 0 none
    uint32_t sequence;
    uint32_t destination;
    uint32_t ownDestination;
    uint8_t selected;
    int16_t separator;
    CPMENU *menu;
    uint32_t self;            // the record's cookie for the players' answers
    uint32_t windowCookie;    // the pane window's and the full view's, for 'WIND'
    uint32_t fullCookie;
    CP_FSSPEC file;           // the file on display, as the last drag found it
};

struct KELDGUI_AVMONITOR_EVENT {
    uint32_t code;
    uint32_t monitor;   // the pane's handle, as its owner knows it (the record's self)
    KELDGUI_AVMONITOR *pane;
};

KELDGUI_AVMONITOR *KELDGUI_AVMONITOR_PANE_NEW2(KELDACM_CLIENT_INFO *client, CPWIND *window, uint32_t hostElement,
                                               uint32_t options, uint32_t *destination, const uint8_t *name);
KELDGUI_AVMONITOR *KELDGUI_AVMONITOR_PANE_NEW(KELDACM_CLIENT_INFO *client, CPWIND *window, uint32_t hostElement,
                                              uint32_t options, uint32_t *destination);
void KELDGUI_AVMONITOR_PANE_KILL(KELDGUI_AVMONITOR **pane);
// The destination id (0 for null or before the answer); the quality flag;
// chosen set to 1 when a listed destination is chosen (never cleared).
uint32_t KELDGUI_AVMONITOR_PANE_GET_DESTINATION(const KELDGUI_AVMONITOR *pane, uint8_t *quality, uint8_t *chosen);
uint32_t KELDGUI_AVMONITOR_PANE_GET_INTERESTING_MPRID(const KELDGUI_AVMONITOR *pane);
void KELDGUI_AVMONITOR_PANE_SET_TITLE(KELDGUI_AVMONITOR *pane, const uint8_t *title);
void KELDGUI_AVMONITOR_PANE_CLEAR(KELDGUI_AVMONITOR *pane);
void KELDGUI_AVMONITOR_PANE_SET_VISIBLE(KELDGUI_AVMONITOR *pane, int32_t on);
void KELDGUI_AVMONITOR_PANE_SETPOS(KELDGUI_AVMONITOR *pane, const CP_RECT *rect);
void KELDGUI_AVMONITOR_PANE_SETSELECT(KELDGUI_AVMONITOR *pane, int32_t on);

// A window of its own holding one pane: its user data (the window, the
// pane), 0 on failure.
struct KELDGUI_AVMONITOR_VIEW_DATA {
    CPWIND *window;
    KELDGUI_AVMONITOR *pane;
};
KELDGUI_AVMONITOR_VIEW_DATA *KELDGUI_AVMONITOR_VIEW(KELDACM_CLIENT_INFO *client, uint32_t options,
                                                   const uint8_t *title);

// The page's hook (user data: the record), and the registration's reply
// (refcon: the cookie).
uint32_t _KELDGUI_AVMONITOR_PANE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                      uintptr_t b, void *userData);
void _KELDGUI_AVMONITOR_REPLY(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                              int32_t last);
// The destination chosen for every pane (0 none); tests start afresh.
extern uint32_t gKELDGUI_AVMON_CHOSEN;
extern uint32_t gKELDGUI_AVMON_SEQUENCE;
