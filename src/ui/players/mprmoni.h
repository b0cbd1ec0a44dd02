/*
 * mprmoni.h -- the player layer's windows as the layer reaches them: the
 * monitor window "Media Player Status" with its device tree and control
 * pane, the "Audio Controls" pane (a floating audio pane kept from
 * start-up to shut-down), the "MPR Monitors" window of eight video cells,
 * the panes a player opens with (setup flag 1), and the pushes of status
 * and description into every attached pane.
 *
 * The tree's items carry a word: a device's id for 'main', '1emu' and
 * 'info' items, the clip reference for clip items, a key of the
 * monitor's own for 'user' items (subscribers, by name and player).
 *
 * The monitor handle the layer keeps (gMPRSYS->monitor) is an MPR_MONITOR.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "controls/treeview.h"
#include "players/mpr.h"
#include "ui/players/mprpane.h"

constexpr uint32_t MPR_AUDIO_CONTROLS_FLAGS = MPR_PANE_F_AUDIO | MPR_PANE_F_NOTITLE;
constexpr uint32_t MPR_AUDIO_CONTROLS_WIND = 0x49;

constexpr uint32_t MPR_MONITOR_DLOG = 4200;
constexpr uint32_t MPR_MONITOR_KIND = 0x4065;
constexpr uint32_t MPR_MONITOR_KIND_AT_ONCE = 0x4064;
constexpr uint32_t MPR_MONITOR_CLASS = 0x4D50524D;   // 'MPRM'
constexpr int16_t MPR_MONITOR_MIN_WIDTH = 211;
constexpr int16_t MPR_MONITOR_MIN_HEIGHT = 290;
enum : uint16_t {
    MPR_MONITOR_E_TREE = 1,
    MPR_MONITOR_E_PANE = 2,
};

constexpr uint32_t MPR_MOWI_DLOG = 4214;
constexpr uint32_t MPR_MOWI_KIND = 0x4D;
constexpr uint32_t MPR_MOWI_CLASS = 0x4D505257;   // 'MPRW'
constexpr int16_t MPR_MOWI_COLUMN = 188;
constexpr int16_t MPR_MOWI_ROW = 158;
constexpr uint16_t MPR_MOWI_CELLS = 8;
constexpr uint32_t MPR_PROP_FULL = 0x46554C4C;   // 'FULL'

// Tree item tags.
enum : uint32_t {
    MPR_TAG_PLAYERS = 0x706C7273,     // 'plrs'
    MPR_TAG_EMULATORS = 0x656D7573,   // 'emus'
    MPR_TAG_PLAYER = 0x6D61696E,      // 'main'
    MPR_TAG_EMULATOR = 0x31656D75,    // '1emu'
    MPR_TAG_INFO = 0x696E666F,        // 'info'
    MPR_TAG_CLIP = 0x636C6970,        // 'clip'
    MPR_TAG_RECORD_CLIP = 0x636C6972, // 'clir'
    MPR_TAG_USER = 0x75736572,        // 'user'
};
constexpr int16_t MPR_ICON_FIRST = 4200, MPR_ICON_LAST = 4220;

struct MPR_MONITOR_USER {
    uint32_t key;
    uint32_t device;
    uint8_t name[64];
};

struct MPR_MONITOR {
    CPWIND *window;            // "Media Player Status", null when not open
    N_TV *tree;
    N_TV_ITEM *players, *emulators;
    uint16_t icons[MPR_ICON_LAST - MPR_ICON_FIRST + 1];   // tree index by icon id; 0xFFFF none
    MPR_PANE *controlPane;     // "MPR Controller", on item 2
    MPR_PANE *audioPane;       // "Audio Controls"
    CPWIND *monitors;          // "MPR Monitors"
    uint32_t monitorsCookie;
    std::vector<MPR_MONITOR_USER> users;
    uint32_t userKeys;
};

// The layer's start-up (flags 2, 8, 0x100) and shut-down.
void *MPR_MONITOR_OPEN(int32_t flags);
void MPR_MONITOR_CLOSE(void *monitor);
// Attaches the pane (null: "Audio Controls") to the player and draws its
// status in full; 0 without such a pane.
int32_t MPR_MONITOR_PANE_ATTACH(void *pane, MPR_DEVICE *device);
// Start-up step 10: the monitor's panes on the first player.
void MPR_MONITOR_ATTACH(void *monitor, MPR_DEVICE *first);
// Setup flag 1: a control pane and an audio pane, each in its own window.
void MPR_MONITOR_DEVICE_PANES(MPR_DEVICE *device);
// The tree's items as devices, clips and subscribers come and go.
void MPR_MONITOR_DEVICE_ADDED(void *monitor, MPR_DEVICE *device);
void MPR_MONITOR_DEVICE_REMOVED(void *monitor, MPR_DEVICE *device);
void MPR_MONITOR_CLIP_ADDED(void *monitor, MPR_DEVICE *device, MPR_OPEN_CLIP *clip);
void MPR_MONITOR_CLIP_REMOVED(void *monitor, MPR_DEVICE *device, MPR_OPEN_CLIP *clip);
void *MPR_MONITOR_USER_ADDED(void *monitor, MPR_DEVICE *device, const uint8_t *user);
void MPR_MONITOR_USER_REMOVED(void *monitor, void *item);
// The device tree drawn again.
void MPR_MONITOR_REDRAW(void *monitor);
// "MPR Monitors": its cookie for command 28 'WIND' and its text items.
uint32_t MPR_MONITORS_WINDOW(void *monitor);
void MPR_MONITORS_NAME(void *monitor, int32_t item, const uint8_t *name);

// An item's text and icon as the tree shows them (text length-prefixed).
void _MPR_MONITOR_ITEM_TEXT(N_TV_ITEM *item, uint8_t *text);
int16_t _MPR_MONITOR_ITEM_ICON(N_TV_ITEM *item);
// The icon of a device kind.
int16_t _MPR_MONITOR_KIND_ICON(uint16_t kind);
uint32_t _MPR_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
int32_t _MPR_MONITOR_TV(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t b,
                        uintptr_t c, uint32_t data);
// "MPR Monitors": the cells laid out for a width.
void _MPR_MOWI_LAYOUT(CPWIND *w, int16_t width);
uint32_t _MPR_MOWI_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
