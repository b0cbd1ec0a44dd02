/*
 * comdirlocal.h -- the directory server's local folder provider (set-up
 * kind 1): a local or network folder, optionally with a media player that
 * lists, deletes and reports space for the clips stored there.
 *
 * Per object: the folder (or, with a player but no reachable folder, none),
 * the item list and the listing state, the folder watch, the files still
 * being written ("pending") and the last reported used space.
 *
 * Timing (tick deadlines, so tests drive them with the clock):
 *  - listing: the object's own idle hook takes folder entries for up to
 *    DIR_SERVER_LOCAL_LIST_SLICE_MS per pass, at least one; items go to
 *    the front of the list, so the newest entry listed comes first.
 *  - with flag 0x40 the player's clips are listed too; one list done is
 *    sent when both are in, a clip joining the folder entry of its name
 *    (its duration goes to that item's description).
 *  - the provider's idle hook runs every DIR_SERVER_LOCAL_IDLE_DIVIDER-th
 *    pass: the folder watch (flags 0x2 or 0x4) at most every 10 s, reading
 *    the folder only when its date changed; the first watch only remembers
 *    the entries. A new entry becomes pending (flag 0x2); a remembered
 *    entry that went is reported deleted when it is in the list (flag 0x4).
 *  - pending files are checked 10 s after they appear, then every 30 s:
 *    still growing: message 3 once, then 6; settled with data: message 4
 *    with a temporary item, and the file is no longer pending.
 *  - used space (flag 0x10) every 30 s, 1 s after a delete; reported when
 *    the percentage changed.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

constexpr uint32_t DIR_SERVER_LOCAL_IDLE_DIVIDER = 10;
constexpr uint32_t DIR_SERVER_LOCAL_WATCH_SECONDS = 10;
constexpr uint32_t DIR_SERVER_LOCAL_SPACE_SECONDS = 30;
constexpr uint32_t DIR_SERVER_LOCAL_PENDING_FIRST_SECONDS = 10;
constexpr uint32_t DIR_SERVER_LOCAL_PENDING_SECONDS = 30;
constexpr uint32_t DIR_SERVER_LOCAL_DELETED_SPACE_SECONDS = 1;
constexpr uint32_t DIR_SERVER_LOCAL_LIST_SLICE_MS = 5;

// Registers the provider with the server (DIR_SERVER_INIT does).
void DIR_SERVER_LOCAL_INIT(void);

