/*
 * mprmirrorui.h -- the mirrored player's windows (players/mprmirror.h):
 * KELD_UI_PLAYERS_REGISTER hands them to gMPR_MIRROR_UI.
 *
 * Settings dialog 4210 on the kind settings: 3 "Main" and 4 "Backup" each
 * open the local device picker and take the chosen player's id and name
 * (shown in 8 and 9), 5 the static text "Settings:", 6 and 7 the volume
 * replacements of the main and the backup ("Volume Replacement"); 1 OK
 * stores the replacements and the chosen players, 2 Cancel nothing.
 *
 * Monitor window 4208 (class 'MPRm', titled with the mirror's name): two
 * panes, items 2 (main) and 3 (backup), each of item list 4209: 1 the
 * player's name, green lamps 2 online, 3 active, 4 standby, 5 its
 * position. A pane is drawn again at the window's idle after the mirror
 * marked it. Without a display (a server) none opens.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"
#include "players/mprmirror.h"

constexpr int32_t MPR_MIRROR_DLOG = 4210;
constexpr uint32_t MPR_MIRROR_DLOG_KIND = 0x10;
constexpr int16_t MPR_MIRROR_MONITOR_DLOG = 4208;
constexpr uint32_t MPR_MIRROR_MONITOR_KIND = 0x4061;
constexpr uint32_t MPR_MIRROR_MONITOR_CLASS = 0x4D50526D;   // 'MPRm'
constexpr uint16_t MPR_MIRROR_PANE_DITL = 4209;

enum : uint16_t {
    MPR_MIRROR_E_OK = 1,
    MPR_MIRROR_E_CANCEL = 2,
    MPR_MIRROR_E_MAIN = 3,
    MPR_MIRROR_E_BACKUP = 4,
    MPR_MIRROR_E_SETTINGS = 5,
    MPR_MIRROR_E_MAIN_VOLUME = 6,
    MPR_MIRROR_E_BACKUP_VOLUME = 7,
    MPR_MIRROR_E_MAIN_NAME = 8,
    MPR_MIRROR_E_BACKUP_NAME = 9,
};
enum : uint16_t {
    MPR_MIRROR_MON_MAIN = 2,
    MPR_MIRROR_MON_BACKUP = 3,
};
enum : uint16_t {
    MPR_MIRROR_P_NAME = 1,
    MPR_MIRROR_P_ONLINE = 2,
    MPR_MIRROR_P_ACTIVE = 3,
    MPR_MIRROR_P_STANDBY = 4,
    MPR_MIRROR_P_POSITION = 5,
};

// The settings dialog on the kind settings (stored form): 1 when confirmed.
int32_t _MPR_DEV_MIRRORED_EDIT(uint8_t *settings);
uint32_t _MPR_DEV_MAIN_MIRRORED_DLG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                         uintptr_t b, void *user);
// The monitor window of the mirror, shown; null without a display.
void *_MPR_DEV_MIRRORED_MONITOR_OPEN(MPR_DEVICE *mirror);
void _MPR_DEV_MIRRORED_MONITOR_CLOSE(void *window);
// The window's pane of a player (MPR_MIRROR_MAIN or _BACKUP), null when none.
CPWIND *_MPR_DEV_MIRRORED_MONITOR_PANE_WIND(CPWIND *w, int32_t player);
uint32_t _MPR_DEV_MAIN_MIRRORED_MONITOR(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                        void *user);
uint32_t _MPR_DEV_MAIN_MIRRORED_MONITOR_PANE(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                             uintptr_t b, void *user);
