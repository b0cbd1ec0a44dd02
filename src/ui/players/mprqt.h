/*
 * mprqt.h -- the movie player kind (2): a player that plays movie files
 * of this workstation through movie objects (media/qtmovie.h), up to
 * eight open clips at once, one of them current. Pictures go to a stage
 * window of the player's own, to an element of a window the caller names
 * ('WIND'), or to full screen on a display ('FULL'); every sound track of
 * an open clip is offered on the default media router as three sockets
 * (level, volume, balance).
 *
 * The kind draws into windows, so its driver lives in the window storey:
 * KELD_UI_PLAYERS_REGISTER registers the descriptor; a process without
 * windows lists kind-2 players but never opens them.
 *
 * Property data words ('FSPC', 'PBOX', 'WIND') are 32-bit handles: 'FSPC'
 * answers a new material-data block holding the clip's file
 * specification (the caller disposes of it), 'PBOX' fills the block its
 * handle names (8 bytes at least) with the movie's natural box, 'WIND'
 * names the window by its cookie (core/async.h).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

extern const MPR_KIND_DESC gcMPR_KIND_QT;

// Router sockets per open clip at most, sockets per sound track.
constexpr uint32_t MPR_QT_SOCKETS_MAX = 30;
// The stage window's dialog resource and its element showing the movie.
constexpr uint32_t MPR_QT_STAGE_DLOG = 4202;
constexpr int16_t MPR_QT_STAGE_ELEMENT = 2;
// A growing file is looked at again this often.
constexpr uint32_t MPR_QT_GROW_SECONDS = 5;
// Movie properties of commands 27 and 28.
enum : uint32_t {
    MPR_QT_PROP_FSPC = 0x46535043,   // 'FSPC'
    MPR_QT_PROP_PBOX = 0x50424F58,   // 'PBOX'
    MPR_QT_PROP_FULL = 0x46554C4C,   // 'FULL'
    MPR_QT_PROP_BACK = 0x4241434B,   // 'BACK'
    MPR_QT_PROP_EDIT = 0x45444954,   // 'EDIT'
    MPR_QT_PROP_VULE = 0x56554C45,   // 'VULE'
    MPR_QT_PROP_LOWR = 0x4C4F5752,   // 'LOWR'
};
// Socket selectors (the track property each one reads or sets).
enum : uint32_t {
    MPR_QT_SOCKET_VU = 22,
    MPR_QT_SOCKET_VOLUME = 20,
    MPR_QT_SOCKET_BALANCE = 21,
};
