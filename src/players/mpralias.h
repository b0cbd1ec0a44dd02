/*
 * mpralias.h -- remote players (kind 13, aliases): a local player standing
 * for one player of another station's player server (mprsrv.h). It
 * subscribes to that player's description and status and shows them as
 * its own (with its own device id); MPR_CONTROL hands every command of an
 * alias to _MPR_DEV_CONTROL_REMOTE_IMMED, which sends it as a command
 * message; the server's completion, matched by sequence number, ends it
 * with the hook and context the alias kept. The server's echoed hook and
 * context words are never used.
 *
 * Kind area (in memory): the server's CLS_ADR (host order, port 8035 by
 * default), u32 remote device id at 456, remote player's name at 460.
 *
 * A request lives from its send until its completion, its deadline (-325;
 * at most one expires per idle), the alias's close (-326) or Abort (-1).
 * An alias keeps at most MPR_ALIAS_PENDING_MAX requests pending.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

constexpr uint32_t MPR_ALIAS_PENDING_MAX = 256;
constexpr uint32_t MPR_ALIAS_WAITING_MAX = 50;      // incoming packets before they are dropped
constexpr uint32_t MPR_ALIAS_CONNECT_SECONDS = 1;   // first attempt, and after an orderly close
constexpr uint32_t MPR_ALIAS_RETRY_SECONDS = 5;     // after a failed attempt to start one
constexpr uint32_t MPR_ALIAS_LOST_SECONDS = 10;     // after a lost connection
// Deadlines of a forwarded command, in seconds.
constexpr uint32_t MPR_ALIAS_LONG_SECONDS = 1000;   // Goto, list clips
constexpr uint32_t MPR_ALIAS_MOVIE_OPEN_SECONDS = 250;
constexpr uint32_t MPR_ALIAS_PLAY_SECONDS = 5;
constexpr uint32_t MPR_ALIAS_DEFAULT_SECONDS = 15;
// Device-state bit of an alias not yet subscribed.
constexpr uint32_t MPR_DS_ALIAS_UNSUBSCRIBED = 0x100;
// MPR_ALIAS_CREATE flags.
constexpr uint32_t MPR_ALIAS_F_NOT_AT_START = 0x1;

// A player of kind 13 named "Remote " + name for the player with that id
// at the station at address (456 bytes, host order; port 0: 8035), opened
// and not saved; its id, 0 when none could be made.
uint32_t MPR_ALIAS_CREATE(uint32_t device, const uint8_t *address, uint32_t flags, const uint8_t *name);

// Sends one command of an alias; 1 sent (a completion follows when one was
// given), 0 refused (not connected, closed, too many pending, no memory,
// the send failed).
uint32_t _MPR_DEV_CONTROL_REMOTE_IMMED(MPR_DEVICE *device, uint16_t command, uint32_t clipRef, const void *data,
                                       const MPR_WHEN *when, MPR_COMPLETION_HOOK completion, uint32_t context);

// The process's sequence counter of forwarded requests.
extern uint32_t gREMOTESEQID;

// Requests pending on an alias (tests and the monitor).
uint32_t _MPR_ALIAS_PENDING_COUNT(uint32_t device);
