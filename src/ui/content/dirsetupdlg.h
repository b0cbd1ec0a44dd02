/*
 * dirsetupdlg.h -- the directory-server set-up dialog 2610 ("Setup
 * Dirserver:"), on a container's set-up record.
 *
 * Items: 1 OK, 2 Cancel, 3 the kind pop-up (menu 2610: 1 local path, 2 FTP
 * directory, 3 HTTP directory, 4 dummy), 4 "Local Path" (the folder's
 * object address, 499 characters), 5 the button to the address dialog
 * "Path Setup", 6 "MediaServer" and 7 "MediaPlayer" (63 characters each),
 * 8 "Max Filename Length" (0 to 255), 9 the group "MPR Notification" with
 * the check boxes 10 to 13 (flags 0x20, 0x40, 0x80, 0x100), 14 the group
 * "Omneon Notification" with check box 15 (flag 0x2), 16 the player picker,
 * 17 the chosen player's name, 18 the player's station ("Remote MPR:").
 *
 * The dialog works on the caller's record: another kind re-initialises it
 * for that kind, the picker and the station button change it at once.
 * Cancel puts the copy taken at the start back. OK stores the kind and,
 * for kind 1, the path, the names and the length, and rebuilds the flags
 * from the check boxes alone: 0x1, 0x4, 0x8 and 0x10 are the owner's and
 * are cleared.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;

constexpr int32_t DIR_SERVER_SETUP_DLOG = 2610;
constexpr int16_t DIR_SERVER_SETUP_KIND_MENU = 2610;
constexpr int16_t DIR_SERVER_SETUP_STRINGS = 2610;
enum : uint16_t {
    DIR_SERVER_SETUP_OK = 1,
    DIR_SERVER_SETUP_CANCEL = 2,
    DIR_SERVER_SETUP_KIND_POPUP = 3,
    DIR_SERVER_SETUP_PATH = 4,
    DIR_SERVER_SETUP_PATH_BUTTON = 5,
    DIR_SERVER_SETUP_SERVER = 6,
    DIR_SERVER_SETUP_PLAYER = 7,
    DIR_SERVER_SETUP_NAME_LENGTH = 8,
    DIR_SERVER_SETUP_MPR_GROUP = 9,
    DIR_SERVER_SETUP_MPR_DELETE = 10,
    DIR_SERVER_SETUP_MPR_LIST = 11,
    DIR_SERVER_SETUP_MPR_DETECT = 12,
    DIR_SERVER_SETUP_MPR_SPACE = 13,
    DIR_SERVER_SETUP_SERVER_GROUP = 14,
    DIR_SERVER_SETUP_SERVER_NEW = 15,
    DIR_SERVER_SETUP_PICK_PLAYER = 16,
    DIR_SERVER_SETUP_PLAYER_NAME = 17,
    DIR_SERVER_SETUP_REMOTE = 18,
};

// setup: native, DIR_SERVER_OBJECT_SETUP_SIZE bytes. 1 when confirmed,
// else 0 with the record as it was.
int32_t DIR_SERVER_OBJECT_SETUP(uint8_t *setup);

uint32_t _DIR_SERVER_OBJECT_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                       void *user);
