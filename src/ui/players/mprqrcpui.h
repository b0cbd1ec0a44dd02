/*
 * mprqrcpui.h -- the windows of the server port kind (players/qrcp.h):
 * KELD_UI_PLAYERS_REGISTER hands them to the link's handlers (gQRCP_UI).
 *
 * The setup dialog (4211) on the link's settings: 3 its label "Driver
 * Settings", 4 the connection (a click runs the host dialog "Connection"),
 * number fields 19 device id (0..100), 5 port (1..99), 14 the timed-play
 * lead and 17 the start delay (frames, 0..100), 22 the temporary clip
 * number (12..8999), 21 the default record length (a time code); check
 * boxes 6-9 record audio 1-4, 10 address the port, 11 checksum mode, 15
 * list the clips at connection, 16 delay play and record start, 18 log,
 * 20 watch for clip changes, 23 request control; radio 12 (the lead counts
 * from the command's arrival) and 13 (from the command's time). 1 OK stores
 * every item, 2 Cancel nothing.
 *
 * The monitor (4212, titled with the player's name), one per player: the
 * device texts 2-5, 17, 27-29, 32; the status 11, time code 12, clip count
 * 13 and the front clip's start 30; lamps 7 control, 8 scan, 9 ready wait,
 * 14 error, 15 time-out, 16 negative acknowledgement, 20 control clip, 21
 * playing, 22 cue needed, 24 play side, 25 record side, 26 attention or a
 * timed play about to start, 31 a clip being opened. Its idle puts out a
 * lamp one second after it lit and redraws the parts the link marked.
 * Buttons: 23 a full clip listing, 19 forget the open clips and reset, 33
 * a clip-list scan, 34 release. Without a display (a server) none opens.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"
#include "players/qrcp.h"

constexpr int32_t QRCP_PREFS_DLOG = 4211;
constexpr int16_t QRCP_MONITOR_DLOG = 4212;
constexpr uint32_t QRCP_MONITOR_VIEW_FLAGS = 73;
constexpr uint32_t QRCP_MONITOR_CLASS = 0x5152434D;   // 'QRCM'

enum : uint16_t {
    QRCP_EL_OK = 1, QRCP_EL_CANCEL = 2, QRCP_EL_LABEL = 3, QRCP_EL_CONNECTION = 4, QRCP_EL_PORT = 5,
    QRCP_EL_AUDIO = 6,   // 6..9
    QRCP_EL_ADDRESS_PORT = 10, QRCP_EL_CHECKSUM = 11, QRCP_EL_FROM_ARRIVAL = 12, QRCP_EL_FROM_TIME = 13,
    QRCP_EL_LEAD = 14, QRCP_EL_LIST = 15, QRCP_EL_DELAY_START = 16, QRCP_EL_DELAY = 17, QRCP_EL_LOG = 18,
    QRCP_EL_DEVICE_ID = 19, QRCP_EL_WATCH = 20, QRCP_EL_OPEN_REC = 21, QRCP_EL_TEMP = 22, QRCP_EL_REQUEST = 23,
};
enum : uint16_t {
    QRCP_MON_NAME = 2, QRCP_MON_VERSION = 3, QRCP_MON_STANDARD = 4, QRCP_MON_DOMINANCE = 5,
    QRCP_MON_LAMP_CONTROL = 7, QRCP_MON_LAMP_SCAN = 8, QRCP_MON_LAMP_READY = 9, QRCP_MON_STATUS = 11,
    QRCP_MON_TC = 12, QRCP_MON_CLIPS = 13, QRCP_MON_LAMP_ERROR = 14, QRCP_MON_LAMP_TIMEOUT = 15,
    QRCP_MON_LAMP_NAK = 16, QRCP_MON_PORT = 17, QRCP_MON_RESET = 19, QRCP_MON_LAMP_CLIP = 20,
    QRCP_MON_LAMP_PLAYING = 21, QRCP_MON_LAMP_CUE = 22, QRCP_MON_LIST = 23, QRCP_MON_LAMP_PLAY_SIDE = 24,
    QRCP_MON_LAMP_RECORD_SIDE = 25, QRCP_MON_LAMP_ATTENTION = 26, QRCP_MON_DISK_SIZE = 27,
    QRCP_MON_DISK_USED = 28, QRCP_MON_FILES = 29, QRCP_MON_DEST_TC = 30, QRCP_MON_LAMP_OPENING = 31,
    QRCP_MON_FREE = 32, QRCP_MON_SCAN = 33, QRCP_MON_RELEASE = 34,
};

// The setup dialog on a copy: 1 and the copy kept on OK.
int32_t _MPR_QRCP_DRV_PREF_RUN(QRCP_PREFS *prefs);
uint32_t _MPR_QRCP_DRV_PREF_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
// The monitor on the driver, shown; null without a display.
void *_MPR_QRCP_MONI_OPEN(QRCP_DRIVER *driver);
void _MPR_QRCP_MONI_CLOSE(void *window);
// The marked parts redrawn, lamps put out when their second is over.
void _MPR_QRCP_MONI_UPDATE(CPWIND *w, QRCP_DRIVER *driver);
uint32_t _MPR_QRCP_MONI_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                             void *user);
