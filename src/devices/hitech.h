/*
 * hitech.h -- HITECH: the playout server's playlist link.
 *
 * Keeps a playout server's playlists in step with the station's schedule
 * over a text-line connection (TCP or serial): it asks the server for its
 * version, configuration and the clips on its disks, pushes each playlist
 * the owner hands over and, for every playlist clip the server holds, a
 * track line; then it rests 10 s and starts over.
 *
 * Lines sent end in CR LF; a received line ends at CR (LF is ignored), is
 * taken when its fourth character is ':', its first three characters are
 * the keyword and the fields after the colon are separated by ','.
 *
 *   sent                                     when
 *   "SVR:"                                   resting, every 2 s
 *   "SCR:"                                   after the version reply
 *   "CHR:"                                   after the configuration reply
 *   "CDR:" remaining count                   for each clip
 *   "PDW:" list "," tracks "," TC "," name   for each playlist
 *   "TDW:" list "," pos "," clip "," in "," out ",."   for each track
 *   "END:"                                   after the last track
 *
 * States: 0 resting, 1 waiting for the configuration, 2 for the clip
 * count, 3 ready to ask for a clip, 4 waiting for it, 5 ready to push the
 * next playlist, 6 waiting for its acknowledgement, 7 ready to push the
 * next track, 8 waiting for its acknowledgement. A waiting state whose
 * line had no answer in 10 s rests again.
 *
 * The owner's playlist, asked by hook(link, HITECH_H_PLAYLIST, n, &block,
 * refcon): a pointer block of HITECH_ENTRY_SIZE-byte entries, freed by the
 * link. Entry 0 begins with the playlist's header:
 *   OFFSET SIZE DESCRIPTION
 *   0      64   the playlist's name, length-prefixed
 *   64     4    its duration: frame, second, minute, hour bytes
 * and every entry, entry 0 included, carries a clip:
 *   80     64   the clip's name, length-prefixed
 *   144    4    u32 in point in frames, big-endian
 *   148    4    u32 out point in frames, big-endian
 *
 * Invariants:
 *  (1) a link's idle hook and cookie live from HITECH_INIT to HITECH_KILL;
 *      its pipe, when it has one, is killed before the link is freed.
 *  (2) nextTrack <= tracks.size().
 *
 * Threading: main thread only, from the core hook "Hi-Tech Connection".
 */
#pragma once
#include <cstdint>
#include <vector>

#include "comm/address.h"

struct CLS_PIPE;

constexpr uint32_t HITECH_ENTRY_SIZE = 152;
constexpr uint32_t HITECH_ENTRY_DURATION = 64;
constexpr uint32_t HITECH_ENTRY_CLIP = 80;
constexpr uint32_t HITECH_ENTRY_IN = 144;
constexpr uint32_t HITECH_ENTRY_OUT = 148;
constexpr uint32_t HITECH_LINE_MAX = 255;
constexpr uint32_t HITECH_FIELD_MAX = 63;
constexpr uint32_t HITECH_NAME_MAX = 11;   // playlist names on the server

enum : int16_t {
    HITECH_S_RESTING = 0,
    HITECH_S_WAIT_CONFIG = 1,
    HITECH_S_WAIT_COUNT = 2,
    HITECH_S_ASK_CLIP = 3,
    HITECH_S_WAIT_CLIP = 4,
    HITECH_S_PUSH_LIST = 5,
    HITECH_S_WAIT_LIST = 6,
    HITECH_S_PUSH_TRACK = 7,
    HITECH_S_WAIT_TRACK = 8,
};

// Owner hook codes.
enum : int32_t {
    HITECH_H_PLAYLIST = 1,   // a: playlist number from 1, block: where the owner puts the entries
};

struct HITECH;
// (link, code, a, block out, refcon) -> non-zero when a block was handed over.
typedef int32_t (*HITECH_HOOK)(HITECH *link, int32_t code, int32_t a, void **block, uintptr_t refcon);

struct HITECH_CLIP {
    uint8_t name[HITECH_FIELD_MAX + 1];   // length-prefixed
    int16_t number;
};

struct HITECH_TRACK {
    uint16_t playlist;
    uint16_t clip;       // the server's clip number
    uint16_t position;   // 1, 2, ... within the playlist
    uint32_t in, out;    // frames
};

struct HITECH {
    CLS_ADR address;
    CLS_PIPE *pipe;
    HITECH_HOOK hook;
    uintptr_t refcon;
    uint32_t idleHook;
    int16_t playlists;   // from the configuration reply
    int16_t state;       // HITECH_S_*
    int16_t playlist;    // the current playlist's number
    int16_t remaining;   // clips the server has left to tell
    uint32_t deadline;   // ticks
    uint8_t line[HITECH_LINE_MAX + 1];   // length-prefixed
    std::vector<HITECH_CLIP> clips;
    std::vector<HITECH_TRACK> tracks;
    uint16_t nextTrack;
    uint32_t cookie;
};

// A link to the address: its idle hook registered, a pipe of the address's
// kind opening asynchronously. Null when memory is short or the open could
// not be started; a link without a pipe (none could be made) stays silent.
HITECH *HITECH_INIT(const CLS_ADR *address, HITECH_HOOK hook, uintptr_t refcon);
// The hook unregistered, the pipe killed, the link freed; the pointer cleared.
void HITECH_KILL(HITECH **link);
// One pass of the link (its hook calls it every fifth core idle; tests too).
void _HITECH_IDLE(HITECH *link);
// The line receiver on given bytes.
void _HITECH_PARSE(HITECH *link, const uint8_t *bytes, uint32_t count);
