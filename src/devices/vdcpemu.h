/*
 * vdcpemu.h -- VDCP_EMU_: the VDCP disk-server emulator. Answers on a
 * serial line (or any pipe) as a VDCP disk server, so an automation system
 * can cue, play and record this workstation's movies as clips of a server.
 * Its clip list is filled by its owner and from recordings it made; every
 * transport action goes to the owner (the VDCP emulation port of the
 * player layer), which runs it on a real player and reports the clip
 * openings back through VDCP_EMU_ACTION_COMPLETED.
 *
 * Settings: the VDCP_PREFS of the controller (vdcp.h), of which the
 * emulator uses the connection, the play port (470, the selected port at
 * start) and the fields past the controller's own:
 *   OFFSET SIZE DESCRIPTION
 *   482    500  watch folder, object address ("File (Recording) Path")
 *   982    500  backup folder, object address ("Backup Path")
 *   1484   4    option bits: VDCP_EMU_OPT_*
 *   1488   500  recording folder, object address (empty: the watch folder)
 *
 * Owner hook: hook(emulator, kind, query, code, data, refcon, clip):
 *   kind 2 (VDCP_EMU_K_ACTION), code one of VDCP_EMU_A_*: play, still,
 *     shuttle (data: f32 percent), step (data: i16 count), open play clip
 *     and open record clip (data: VDCP_EMU_CLIP), close clip, recording
 *     start and stop, close the record clip, may I take remote control
 *     (data: u8 answer preset 1), remote on and off;
 *   kind 3 (VDCP_EMU_K_QUERY), query VDCP_EMU_Q_POSITION (data: u32 time
 *     code, 0xFFFFFFFF none) or VDCP_EMU_Q_STATE (data: u32, VDCP_EMU_T_*).
 *
 * Invariants:
 *  (1) every answer is queued inside the command handler and written in
 *      the same step: each received command gets exactly one answer.
 *  (2) added and deleted IDs are published only after the list has been
 *      quiet VDCP_EMU_QUIET_SECONDS, and each published list is served once.
 *  (3) a clip the owner opens stays the owner's: the emulator only keeps
 *      its reference and hands it back with the actions.
 *
 * Threading: main thread only; the owner calls VDCP_EMU_IDLE from its idle.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/fsspec.h"
#include "core/hotfolder.h"
#include "core/objurl.h"
#include "devices/vdcp.h"

struct CLS_PIPE;
struct STDP_PORT;
struct VDCP_EMULATOR;

constexpr uint32_t VDCP_EMU_WATCH_OFFSET = 482, VDCP_EMU_BACKUP_OFFSET = 982, VDCP_EMU_OPTIONS_OFFSET = 1484,
                   VDCP_EMU_RECORDING_OFFSET = 1488;
static_assert(VDCP_EMU_RECORDING_OFFSET + OBJURL_SIZE == VDCP_PREFS_SIZE);

// Option bits (1 and 2 are kept for the settings dialog only).
enum : uint32_t {
    VDCP_EMU_OPT_1 = 0x01,
    VDCP_EMU_OPT_2 = 0x02,
    VDCP_EMU_OPT_LOG = 0x04,          // every command and reply to the log
    VDCP_EMU_OPT_ASK_REMOTE = 0x08,   // ask the owner before taking remote control
    VDCP_EMU_OPT_KEEP_EXT = 0x10,     // file names keep their extensions
};

// Hook kinds, actions and queries.
enum : int32_t {
    VDCP_EMU_K_ACTION = 2,
    VDCP_EMU_K_QUERY = 3,
    VDCP_EMU_A_PLAY = 1,
    VDCP_EMU_A_STILL = 3,
    VDCP_EMU_A_SHUTTLE = 4,
    VDCP_EMU_A_STEP = 8,
    VDCP_EMU_A_OPEN_PLAY = 10,
    VDCP_EMU_A_CLOSE = 11,
    VDCP_EMU_A_OPEN_RECORD = 15,
    VDCP_EMU_A_RECORD_START = 16,
    VDCP_EMU_A_RECORD_STOP = 17,
    VDCP_EMU_A_RECORD_CLOSE = 18,
    VDCP_EMU_A_MAY_REMOTE = 21,
    VDCP_EMU_A_REMOTE_ON = 22,
    VDCP_EMU_A_REMOTE_OFF = 23,
    VDCP_EMU_Q_POSITION = 1,
    VDCP_EMU_Q_STATE = 3,
};
// Transport bits of the state query.
enum : uint32_t {
    VDCP_EMU_T_PLAYING = 0x01,
    VDCP_EMU_T_IDLE = 0x02,
    VDCP_EMU_T_BIT5 = 0x20,           // shuttling
    VDCP_EMU_T_FFWD = 0x80,
    VDCP_EMU_T_REWIND = 0x100,
    VDCP_EMU_T_STILL = 0x40,
    VDCP_EMU_T_FAST = 0x200,
    VDCP_EMU_T_FAST2 = 0x400,         // searching for a position
    VDCP_EMU_T_RECORDING = 0x2000,
    VDCP_EMU_T_PAUSED = 0x4000,       // the player's 0x800
};
// VDCP_EMU_CLIP flags.
enum : uint32_t {
    VDCP_EMU_CF_NAME = 0x01,
    VDCP_EMU_CF_POINTS = 0x10,     // an in or out point is given
    VDCP_EMU_CF_IN = 0x20,
    VDCP_EMU_CF_OUT = 0x40,
    VDCP_EMU_CF_URL = 0x80,        // a recording: `url` names the file to make
};
// Port status byte 1 bits and the error bits raised.
enum : uint8_t {
    VDCP_EMU_S1_IDLE = 0x01,
    VDCP_EMU_S1_CUE_INIT = 0x02,
    VDCP_EMU_S1_BUSY = 0x40,
    VDCP_EMU_S1_DONE = 0x80,
    VDCP_EMU_EB_FAILED = 0x40,      // error byte b: the cue failed or timed out
    VDCP_EMU_EB_NOT_FOUND = 0x01,   // error byte b: the ID is not on the server
    VDCP_EMU_EA_RENAME = 0x80,      // error byte a: rename is not supported
    VDCP_EMU_EB_DELETE = 0x80,      // error byte b: delete is not supported
};

constexpr uint32_t VDCP_EMU_CUE_SECONDS = 10, VDCP_EMU_REMOTE_SECONDS = 15, VDCP_EMU_QUIET_SECONDS = 2;
constexpr uint32_t VDCP_EMU_ADD_NAME_MAX = 36, VDCP_EMU_PART_MAX = 100, VDCP_EMU_FIXED_ID = 8;

// What the owner opens for actions 10 and 15: a file (a listed clip) with
// its points, or for a recording the file to make with its duration.
struct VDCP_EMU_CLIP {
    uint32_t flags;
    uint8_t name[VDCP_NAME_MAX + 1];
    CP_FSSPEC file;
    OBJURL url;
    uint32_t uid;
    uint32_t in, out;   // time codes
};

// A clip entry: its name, file, duration and start time codes.
struct VDCP_EMU_ENTRY {
    uint8_t name[VDCP_NAME_MAX + 1];
    CP_FSSPEC file;
    uint32_t duration;
    uint32_t start;
};

// A list of entries (clip, backup, added, deleted).
struct VDCP_EMU_LIST {
    VDCP_EMU_ENTRY *items;
    uint16_t count;
};

// A clip the owner opened: its reference, name, start and duration.
struct VDCP_EMU_OPENED {
    uintptr_t ref;
    uint8_t name[VDCP_NAME_MAX + 1];
    uint32_t start, duration;
    uint8_t set;
};

typedef void (*VDCP_EMU_HOOK)(VDCP_EMULATOR *emulator, int32_t kind, int32_t query, int32_t code, void *data,
                              uintptr_t refcon, uintptr_t clip);

struct VDCP_EMULATOR {
    VDCP_PREFS prefs;
    CLS_PIPE *pipe;
    STDP_PORT *port;
    uint8_t pipeOpen;
    VDCP_EMU_HOOK hook;
    uintptr_t refcon;
    void *monitor;
    VDCP_EMU_LIST clips, backup, pendingAdded, added, pendingDeleted, deleted;
    uint8_t addedPublished, deletedPublished;
    VDCP_EMU_LIST serving;
    uint16_t remaining, readIndex;
    uint8_t lastPart[VDCP_EMU_PART_MAX];
    uint32_t lastPartLength;
    uint8_t lastPartType;
    uint8_t status1, errors[3];
    uint8_t selectedPort;
    VDCP_EMU_ENTRY cued;
    uint32_t recordDuration;
    uint32_t cueDeadline;
    uint16_t pendingCues, cueActive;
    VDCP_EMU_OPENED current, next;
    uint8_t recording, recordStarted;
    uint8_t remote;
    uint32_t remoteDeadline;
    uint32_t quietDeadline;
    CP_FSSPEC recordFolder;
    // The watch and backup folders' hot folders, and their first-scan
    // marks (set until the first pass over the folder ends).
    CP_FS_OBJ_HOTFOLDER *watch, *backupWatch;
    uint32_t watchFirstScan, backupFirstScan;
    uint8_t changed;
    // Ours beside the record: the cookie that names it to its pipe and port,
    // and the depth of calls running into it.
    uint32_t cookie;
    uint8_t depth, dead;
};

// Filled by the window storey (ui/devices): the setup dialog 6019 on the
// settings (1 confirmed, the settings changed in place), and the monitor
// window 6018, shown (null: none, as on a server without a display).
struct VDCP_EMU_HANDLERS {
    int32_t (*editPrefs)(VDCP_PREFS *prefs);
    void *(*monitorOpen)(VDCP_EMULATOR *emulator);
    void (*monitorKill)(void *monitor);
};
extern VDCP_EMU_HANDLERS gVDCP_EMU_HANDLERS;

// The option bits of the settings, and set.
uint32_t VDCP_EMU_OPTIONS(const VDCP_PREFS *prefs);
void VDCP_EMU_SET_OPTIONS(VDCP_PREFS *prefs, uint32_t options);
// A folder's object address in the settings (offset one of the _OFFSET
// constants above).
char *VDCP_EMU_FOLDER(VDCP_PREFS *prefs, uint32_t offset);

// Null when it could not be made (the reason logged).
VDCP_EMULATOR *VDCP_EMU_NEW(const VDCP_PREFS *prefs, VDCP_EMU_HOOK hook, uintptr_t refcon);
void VDCP_EMU_KILL(VDCP_EMULATOR **emulator);
void VDCP_EMU_IDLE(VDCP_EMULATOR *emulator);
// The setup dialog on the settings: 1 confirmed; 0 cancelled or without windows.
int32_t VDCP_EMU_EDIT_PREFS(VDCP_PREFS *prefs);
// A file (or, with a name, an entry by that name) added or updated; 1 when
// listed.
int32_t VDCP_EMU_ADD_FILE(VDCP_EMULATOR *emulator, const CP_FSSPEC *file, int32_t reportAdded, const uint8_t *name,
                          uint32_t duration, uint32_t start);
// The first entry of that name (case-blind) removed; 1 when one was.
int32_t VDCP_EMU_DEL_FILE(VDCP_EMULATOR *emulator, uint32_t ignored, uint32_t ignored2, const uint8_t *name);
// The owner's report on action 10 or 15 (error 0: opened, clip its reference).
void VDCP_EMU_ACTION_COMPLETED(VDCP_EMULATOR *emulator, int32_t action, int32_t error, uintptr_t clip);
