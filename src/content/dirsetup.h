/*
 * dirsetup.h -- the set-up record of a directory-server object, as a
 * container keeps it in its "Dirserver Info" field, and its one-line text.
 *
 * DIR_SERVER_OBJECT_SETUP_REC, 2632 bytes, big-endian in the base (the
 * content base's byte-order hook turns it; in a cursor's record it is
 * native):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    kind (DIR_SERVER_KIND_*)
 *   4      4    flags (DIR_SERVER_F_*)
 *   108    64   media player: device name, length-prefixed
 *   172    4    media player: device id (0 none)
 *   176    456  media player: station address
 *   632    500  kind 1: object address of the folder, zero-terminated
 *                unless it fills all 500 bytes
 *   824    456  kind 2: server address (overlaps the kind 1 fields)
 *   1132   64   kind 1: media server name, length-prefixed
 *   1196   64   kind 1: media player name, length-prefixed
 *   1260   2    longest file name (0 to 255)
 *   rest        zero
 */
#pragma once
#include <cstdint>

constexpr uint32_t DIR_SERVER_OBJECT_SETUP_SIZE = 2632;
constexpr uint32_t DIR_SERVER_SETUP_KIND = 0;
constexpr uint32_t DIR_SERVER_SETUP_FLAGS = 4;
constexpr uint32_t DIR_SERVER_SETUP_FOLDER = 632;
constexpr uint32_t DIR_SERVER_SETUP_FOLDER_SIZE = 500;
constexpr uint32_t DIR_SERVER_SETUP_DEVICE_NAME = 108;
constexpr uint32_t DIR_SERVER_SETUP_DEVICE_ID = 172;
constexpr uint32_t DIR_SERVER_SETUP_PLAYER_ADR = 176;
constexpr uint32_t DIR_SERVER_SETUP_SERVER_ADR = 824;
constexpr uint32_t DIR_SERVER_SETUP_MEDIA_SERVER = 1132;
constexpr uint32_t DIR_SERVER_SETUP_MEDIA_PLAYER = 1196;
constexpr uint32_t DIR_SERVER_SETUP_NAME_SIZE = 64;   // both names and the device name
constexpr uint32_t DIR_SERVER_SETUP_MAX_NAME_LEN = 1260;
constexpr uint32_t DIR_SERVER_SETUP_MAX_NAME_LIMIT = 255;

enum : uint32_t {
    DIR_SERVER_KIND_FOLDER = 1,
    DIR_SERVER_KIND_FTP = 2,
    DIR_SERVER_KIND_HTTP = 3,
    DIR_SERVER_KIND_DUMMY = 4,
};

enum : uint32_t {
    DIR_SERVER_F_LIST_AT_MOUNT = 0x1,
    DIR_SERVER_F_REPORT_ADDED = 0x2,
    DIR_SERVER_F_REPORT_DELETED = 0x4,
    DIR_SERVER_F_REPORT_MODIFIED = 0x8,
    DIR_SERVER_F_REPORT_SPACE = 0x10,
    DIR_SERVER_F_PLAYER_DELETE = 0x20,
    DIR_SERVER_F_PLAYER_LIST = 0x40,
    DIR_SERVER_F_PLAYER_DETECT_NEW = 0x80,
    DIR_SERVER_F_PLAYER_SPACE = 0x100,
};

// Zero-fills the record (native), stores the kind and gives it a fresh
// player address; kind 2 also a fresh server address.
void DIR_SERVER_OBJECT_SETUP_INIT(uint8_t *setup, uint32_t kind);

// The set-up's text (length-prefixed, 255 at most): the folder's address
// for kind 1, the kind's name otherwise, then the media player's flags.
// setup: DIR_SERVER_OBJECT_SETUP_SIZE bytes, native. Always 1.
int32_t DIR_SERVER_OBJECT_SETUP_TO_STRING(const uint8_t *setup, uint8_t *text);
