/*
 * mprmirror.h -- the mirrored player (kind 25) as its windows reach it:
 * the kind settings, its settings dialog and its monitor window (window
 * storey, ui/players, through gMPR_MIRROR_UI), and the state each of the
 * monitor's two panes shows.
 *
 * Kind settings, the first 268 bytes of the kind area, big-endian: 0 u32
 * main id, 4 u32 backup id, 8 main name, 72 backup name, 136 volume
 * replacement for the main, 200 for the backup (length-prefixed, 64 each),
 * 264 reserved.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

constexpr uint16_t MPR_KIND_MIRRORED = 25;
enum : uint32_t {
    MPR_MIRROR_MAIN_ID = 0,
    MPR_MIRROR_BACKUP_ID = 4,
    MPR_MIRROR_MAIN_NAME = 8,
    MPR_MIRROR_BACKUP_NAME = 72,
    MPR_MIRROR_MAIN_VOLUME = 136,
    MPR_MIRROR_BACKUP_VOLUME = 200,
    MPR_MIRROR_SETTINGS_SIZE = 268,
};
constexpr uint32_t MPR_MIRROR_TEXT_MAX = 63;

// The two players of a mirror.
enum : int32_t {
    MPR_MIRROR_MAIN = 0,
    MPR_MIRROR_BACKUP = 1,
};

// What one pane of the monitor shows.
struct MPR_MIRROR_PANE {
    uint8_t name[64];     // the player's name (length-prefixed)
    uint8_t online;       // the player is not offline
    uint8_t active;       // the mirror follows it
    uint32_t position;    // its position (a time value)
};

// 1 when pane `player` of the mirror was marked for redrawing since the
// last call (the mark is then cleared and out filled); 0 otherwise, and
// when the mirror is gone.
int32_t MPR_MIRROR_PANE_TAKE(uint32_t mirror, int32_t player, MPR_MIRROR_PANE *out);
// The mirror's monitor window went (closed by the user): the mirror
// forgets it.
void MPR_MIRROR_MONITOR_GONE(uint32_t mirror, void *window);

// Filled once by the window storey; unfilled, edit setup answers 0 and no
// monitor opens.
struct MPR_MIRROR_UI_HANDLERS {
    // The settings dialog on the kind settings (stored form); non-zero when
    // confirmed.
    int32_t (*editSetup)(uint8_t *settings);
    // The monitor window of the mirror (shown), or null; and its closing.
    void *(*monitorOpen)(MPR_DEVICE *mirror);
    void (*monitorClose)(void *window);
};
extern MPR_MIRROR_UI_HANDLERS gMPR_MIRROR_UI;
