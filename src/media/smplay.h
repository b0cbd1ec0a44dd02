/*
 * smplay.h -- SM_: the sound layer and its players. A player plays a
 * sound file, or a selection of it, once or in a loop, through an output
 * channel (smout.h), reading the file ahead in blocks of a few seconds;
 * files no reader of sminfo.h takes play through a movie instead.
 *
 * Blocks: the file is cut into index entries of B frames (B = the rate x
 * the preference's seconds); N read buffers (the preference) carry them.
 * A file of N blocks or fewer, and a whole-file player, has one buffer
 * and one entry for all of it. A free buffer that is still loaded keeps
 * its block and is reused without a read when that block comes again, so
 * a looping selection that fits the buffers is read once.
 *
 * Statuses reach the status hook from the main thread only: the block
 * completion (audio thread) flags what happened and the idle sends it.
 *
 * Invariants:
 *  (1) the completion and the main thread touch the entries, buffers
 *      and flags of a player only under its lock; nothing holds that
 *      lock while it waits for the audio thread (hold, kill).
 *  (2) at most one read is in progress (`reading`); its buffer is
 *      attached to its entry and in state SM_BUF_NEW until it completes.
 *  (3) a buffer is attached to at most one entry and that entry points
 *      back to it; a buffer without an entry is free.
 *  (4) the player list changes only on the main thread; a close raises
 *      gSM_PLAYER_CLOSED so that the idle stops walking a list that a
 *      status hook changed.
 *
 * Threading: main thread, except the completion (audio thread).
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/filesio.h"
#include "media/mediainfo.h"

struct ACAP;
struct CPWIND;
struct QT_MOVIE;
struct SM_OUT;
struct SM_PLAYER;
struct SM_BUFFER;
struct SM_UI;

// Statuses sent to the status hook.
enum : uint32_t {
    SM_STATUS_STARTED = 100,
    SM_STATUS_STOPPED = 101,
    SM_STATUS_PAUSED = 102,
    SM_STATUS_RESUMED = 103,
    SM_STATUS_CLOSED = 104,
    SM_STATUS_OPENED = 105,
    SM_STATUS_UNDERRUN = 107,
    SM_STATUS_FINISHED = 109,
    SM_STATUS_RECORDING = 112,
    SM_STATUS_RECORDING_PAUSED = 113,
};

// File hook messages.
enum : uint32_t {
    SM_FILE_CLOSE = 104,
    SM_FILE_OPEN = 105,
    SM_FILE_LOAD = 106,   // the whole sound into a buffer ('snd ')
};

// Buffer states.
enum : uint32_t { SM_BUF_NEW = 1, SM_BUF_LOADED = 3, SM_BUF_FAILED = 4 };

// Properties of SM_GET_PROPERTY / SM_SET_PROPERTY.
enum : uint32_t { SM_PROP_SMPTE = 1, SM_PROP_FRAMES = 2 };

constexpr uint32_t SM_LOOP = 1;
constexpr int32_t SM_MONITOR_SLOTS = 18;

typedef void (*SM_STATUS_HOOK)(SM_PLAYER *p, uint32_t status);
typedef int32_t (*SM_FILE_HOOK)(SM_PLAYER *p, uint32_t message, SM_BUFFER *buffer, uint32_t value);
typedef void (*SM_SAMPLE_HOOK)(const uint8_t *samples, uint32_t bytes, SM_PLAYER *p);
typedef void (*SM_BUFFER_HOOK)(SM_PLAYER *p, SM_BUFFER *buffer);

// "Sound System" preferences, 20 bytes, big-endian in the file.
struct SM_PREFS {
    uint8_t reserved[8];
    uint16_t bufferCount;       // 2 at least
    uint8_t repeatOnUnderrun;   // play the current block again when the next is not ready
    uint8_t silenceKeepers;     // keep every output device busy with silence
    uint8_t allThroughMovies;   // play every file through a movie
    uint8_t asyncReads;
    uint8_t openMonitor;        // open the Sound Monitor at start-up
    uint8_t reserved2;
    uint16_t localSeconds;      // seconds per block on local volumes
    uint16_t serverSeconds;     // on server volumes
};
static_assert(sizeof(SM_PREFS) == 20);
void SM_PREFS_SWAP(SM_PREFS *p);   // host <-> big-endian, its own inverse
extern const uint8_t SM_PREFS_KEY[];   // "Sound System", length-prefixed

struct SM_INDEX {
    uint32_t frames;
    uint32_t start;
    SM_BUFFER *buffer;          // holding its data, or none
};

struct SM_BUFFER {
    SM_INDEX *entry;            // served; none: free
    uint32_t state;             // SM_BUF_*
    uint32_t start;             // first frame of the data held
    uint32_t capacity;          // bytes
    uint32_t frames;
    uint64_t offset;            // in the file
    uint8_t *data;
};

struct SM_PLAYER {
    SM_PLAYER *next;            // the layer's list, most recent first
    SM_STATUS_HOOK statusHook;
    SM_FILE_HOOK fileHook;
    SM_SAMPLE_HOOK sampleHook;
    SM_BUFFER_HOOK bufferHook;
    uint8_t playing, paused, finished, wholeFile, underrun, repeat, recording, open;
    QT_MOVIE *movie;            // movie players only
    SM_OUT *channel;
    std::vector<SM_BUFFER> buffers;
    SM_BUFFER *reading;         // invariant (2)
    std::vector<SM_INDEX> index;
    SM_INDEX *playingEntry, *waiting, *first, *last;
    uint32_t blockStart;        // sample frame at which the playing block starts
    uint32_t framesToPlay;
    uint32_t loopCounter;
    CPT blockClock;             // when the playing block started
    uint32_t lastSmpte, lastFrames;
    uint32_t loopMode, loopCount;   // SM_LOOP; 0 = endless
    uint32_t volume;
    uint32_t selStart, selEnd;  // sample frames
    MEDIA_AUDIO_INFO info;
    CP_FSSPEC spec;
    FT_FILEREF *stream;
    void *owner;
    SM_UI *ui;
    int32_t slot;               // Sound Monitor slot, -1: none
    uint32_t cookie;            // the player to an asynchronous read's completion
    ACAP *capture;              // recording players (smrec.h): the capture
    uint32_t storage;           // and the stream storage module's id
    std::mutex lock;            // invariant (1)
};

// A user interface attached to a player: its window and the status hook
// it replaced.
struct SM_UI {
    CPWIND *window;
    SM_STATUS_HOOK savedHook;
    SM_PLAYER *player;
};

// The sound layer's windows, filled by the window storey
// (KELD_UI_MEDIA_REGISTER): the Sound Monitor (ui/media/smmoni.h) opened at
// start-up when the settings ask, closed at the end, its idle, a slot's
// player came or went; and the close of a window attached to a player (one
// that still exists). A null entry: no window, nothing to do.
struct SM_WINDOW_HANDLERS {
    void (*monitorOpen)(void);
    void (*monitorClose)(void);
    void (*monitorIdle)(void);
    void (*monitorSlotChanged)(int32_t slot);
    void (*windowKill)(CPWIND *window);
};
extern SM_WINDOW_HANDLERS gSM_WINDOWS;

struct SM_STATE {
    SM_PLAYER *players;         // most recent first
    uint16_t withChannel;       // players with a channel, counted at each idle
    uint16_t readingCount;      // of those, reading
    int16_t lastResult;
    uint32_t idleHook, killHook;
    SM_PREFS prefs;
    CPWIND *monitor;
    void *monitorPanes[SM_MONITOR_SLOTS];   // the monitor's pane containers
    SM_PLAYER *slots[SM_MONITOR_SLOTS];
};
extern SM_STATE *gSM;
extern std::atomic<uint8_t> gSM_PLAYER_CLOSED;

// Starts the layer once: 1, or 0 when it cannot.
int32_t SM_INIT(void);
void _SM_SET_LAST_RESULT(int16_t rc);

SM_PLAYER *SM_OPEN(const CP_FSSPEC *spec, uint32_t mode, uint32_t deviceIndex, uint32_t wholeFile,
                   SM_STATUS_HOOK hook, void *owner);
void SM_CLOSE(SM_PLAYER **handle);
// A player record at the front of the list (null: SM_INIT failed, or no
// memory with last result 2); dropped (unlinked, freed, no status) again;
// taken out of the list only.
SM_PLAYER *_SM_PLAYER_NEW(const CP_FSSPEC *spec, SM_STATUS_HOOK hook, void *owner);
void _SM_PLAYER_DROP(SM_PLAYER *p);
void _SM_PLAYER_UNLINK(SM_PLAYER *p);
uint8_t SM_START(SM_PLAYER *p);
void SM_STOP(SM_PLAYER *p);
void SM_PAUSE(SM_PLAYER *p);
void SM_REW(SM_PLAYER *p);
void SM_PREROLL(SM_PLAYER *p);
int32_t SM_GET_PLAY_STATUS(SM_PLAYER *p);
int32_t SM_SET_SELECTION_AF(SM_PLAYER *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t loopCount,
                            uint32_t loopMode);
int32_t SM_SET_SELECTION_VF(SM_PLAYER *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t loopCount,
                            uint32_t loopMode);
int32_t SM_GET_PROPERTY(SM_PLAYER *p, uint32_t property, uint32_t *out);
int32_t SM_SET_PROPERTY(SM_PLAYER *p, uint32_t property, uint32_t value);
void SM_SET_PITCH(SM_PLAYER *p, uint32_t rate);
void SM_GET_VULEVEL(SM_PLAYER *p, uint8_t *right, uint8_t *left, uint32_t);
void SM_UI_DETTACH(SM_UI **attachment);

// The file hooks of the readers.
int32_t SM_AIFF_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *buffer, uint32_t value);
int32_t SM_WAVE_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *buffer, uint32_t value);
int32_t SM_SDII_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *buffer, uint32_t value);
int32_t SM_SND_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *buffer, uint32_t value);

// The layer's hooks: idle (foreground and background) and exit.
void _SM_IDLE(uint32_t refcon);
void _SM_KILL(uint32_t refcon);
// Read-ahead: 1 when a read is in progress or was made by this call.
int32_t _SM_BUF_CHECK(SM_PLAYER *p);
