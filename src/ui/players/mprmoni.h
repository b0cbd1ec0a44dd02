/*
 * mprmoni.h -- the player layer's windows as the layer reaches them: the
 * monitor's "Audio Controls" pane (a floating audio pane the layer keeps
 * from start-up to shut-down), the panes a player opens with (setup flag
 * 1), and the pushes of status and description into every attached pane.
 *
 * The monitor handle the layer keeps (gMPRSYS->monitor) is an MPR_MONITOR.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"
#include "ui/players/mprpane.h"

constexpr uint32_t MPR_AUDIO_CONTROLS_FLAGS = MPR_PANE_F_AUDIO | MPR_PANE_F_NOTITLE;
constexpr uint32_t MPR_AUDIO_CONTROLS_WIND = 0x49;

struct MPR_MONITOR {
    CPWIND *window;            // "Media Player Status", null when not open
    MPR_PANE *controlPane;     // the monitor's own, on its item 2
    MPR_PANE *audioPane;       // "Audio Controls"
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
