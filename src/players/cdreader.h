/*
 * cdreader.h -- CD_AUDIO_: the audio CD reader. It finds the drives that
 * hold an audio CD (platform/cddrive.h: the system's drives and the disc
 * images the setting "CD Images" lists, one cue sheet or toc file a
 * line), lists a disc's tracks with their start addresses and lengths,
 * follows the drive's state (disc in or out, audio status, track and
 * position) and drives its playback. Every change goes to the owner hook.
 *
 * Disc addresses are minutes, seconds and CD frames (75 a second); they
 * become SMPTE words with hours 1 and minutes - 60 from the 60th minute on
 * and the frames scaled to the current time-code format.
 *
 * Track files: each listed track's file specification names "Track
 * nn.wav" in the folder "CD <disc id>" of the temporary items; the drive
 * seam extracts it when it is first opened (QT_CONVERT_CD_AUDIO asks).
 *
 * A status call that fails reports error 6 once until the drive answers
 * again (an idle that polls a dead drive does not fill the log); a
 * control call that fails reports error 8.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fsspec.h"

struct CDD_DRIVE;
struct CD_AUDIO_PLAYER;

// Owner messages (data in brackets).
enum : int32_t {
    CD_AUDIO_MSG_OPENED = 1,
    CD_AUDIO_MSG_CLOSING = 2,
    CD_AUDIO_MSG_INSERTED = 3,
    CD_AUDIO_MSG_REMOVED = 4,
    CD_AUDIO_MSG_ERROR = 5,          // (u32 error)
    CD_AUDIO_MSG_AUDIO_STATUS = 6,   // (u32 status)
    CD_AUDIO_MSG_PLAY_MODE = 7,      // (u32 mode)
    CD_AUDIO_MSG_CONTROL = 8,        // (u8)
    CD_AUDIO_MSG_TRACK_POS = 9,      // (u32 SMPTE word)
    CD_AUDIO_MSG_DISC_POS = 10,      // (u32 SMPTE word)
    CD_AUDIO_MSG_TRACK = 11,         // (u8)
    CD_AUDIO_MSG_INDEX = 12,         // (u8)
};

// Errors (CD_AUDIO_MSG_ERROR).
enum : uint32_t {
    CD_AUDIO_ERR_STATUS_CALLS = 0,
    CD_AUDIO_ERR_INIT = 1,
    CD_AUDIO_ERR_NO_STATUS = 6,
    CD_AUDIO_ERR_NO_CONTROL = 8,
    CD_AUDIO_ERR_SILENT = 10,
    CD_AUDIO_ERR_NO_DRIVE = 11,
    CD_AUDIO_ERR_BAD_INDEX = 12,
};

// Audio status values.
enum : uint32_t {
    CD_AUDIO_PLAYING = 0,
    CD_AUDIO_PAUSED = 1,
    CD_AUDIO_COMPLETED = 3,
    CD_AUDIO_NO_PLAY = 5,
};

// Property codes of CD_AUDIO_GET_PROPERTY.
enum : uint32_t {
    CD_AUDIO_P_TRACK = 0,          // u8
    CD_AUDIO_P_INDEX = 1,          // u8
    CD_AUDIO_P_TRACKS = 2,         // u8: the last track number, the track count
    CD_AUDIO_P_TRACK_POS = 3,      // u32 SMPTE
    CD_AUDIO_P_DISC_POS = 4,       // u32 SMPTE
    CD_AUDIO_P_TOTAL = 5,          // u32 SMPTE, from the lead-out
    CD_AUDIO_P_AUDIO_STATUS = 6,   // u32
    CD_AUDIO_P_PLAY_MODE = 7,      // u32
    CD_AUDIO_P_CONTROL = 8,        // u8
    CD_AUDIO_P_VOLUME = 9,         // u8[2]: left, right
    CD_AUDIO_P_DISC = 10,          // u8
};

// Transport modes.
enum : int32_t {
    CD_AUDIO_T_PLAY = 0,
    CD_AUDIO_T_PLAY_RANGE = 1,
    CD_AUDIO_T_STOP = 2,
    CD_AUDIO_T_PAUSE = 3,
    CD_AUDIO_T_EJECT = 4,
    CD_AUDIO_T_PREVIOUS = 5,
    CD_AUDIO_T_NEXT = 6,
    CD_AUDIO_T_CUE_RANGE = 7,
};

constexpr uint32_t CD_AUDIO_OPT_IDLE = 1;   // the reader's own idle hook
constexpr const char *CD_AUDIO_IMAGES_KEY = "CD Images";
constexpr uint32_t CD_AUDIO_IMAGE_PATH = 256;   // a "CD Images" entry: a length-prefixed path

// (reader, message, data, reference): 1 handled an error (no log line).
typedef int32_t (*CD_AUDIO_HOOK)(CD_AUDIO_PLAYER *reader, int32_t message, const void *data, uintptr_t refcon);

struct CD_AUDIO_PLAYER {
    CDD_DRIVE *drive;          // the driver's place: the drive seam's record
    uint16_t volume;           // the drive number it was opened on
    uint32_t idleHook;
    uint32_t cookie;           // names the reader to its idle hook
    CD_AUDIO_HOOK hook;
    uintptr_t refcon;
    uint32_t discPresent;
    uint32_t audioStatus;      // 5 at creation
    uint32_t playMode;         // 9 at creation
    uint8_t control;
    uint8_t trackPos[3];       // minutes, seconds, frames, decimal
    uint8_t firstTrack, lastTrack;
    uint8_t leadOut[3];
    uint8_t track, index;
    uint8_t discPos[3];
    uint8_t failing;           // a status call failed and was reported
    std::string device;
};

#pragma pack(push, 2)
struct CD_AUDIO_DRIVE {
    uint8_t name[64];          // length-prefixed
    uint16_t drive;            // from 1, in list order
    uint16_t volume;           // the same number: the seam's list names the drive
    uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(CD_AUDIO_DRIVE) == 70);

struct CD_AUDIO_TRACK {
    uint8_t name[64];          // "Track nn.wav", length-prefixed
    uint16_t number;           // from 1
    uint32_t length;           // SMPTE word
    uint8_t start[3];          // minutes, seconds, frames, decimal
    uint8_t pad;
    CP_FSSPEC file;
    uint8_t reserved[2];
};
static_assert(sizeof(CD_AUDIO_TRACK) == 600 && offsetof(CD_AUDIO_TRACK, file) == 76);

// Disc address (minutes may pass 60) to an SMPTE word of the current format.
uint32_t CD_AUDIO_MSF2SMPTE(uint32_t minutes, uint32_t seconds, uint32_t frames);

// The drives holding an audio CD; *array (when given) a new block
// (core/memory.h) the caller frees.
uint8_t CD_AUDIO_LIST_DRIVES(CD_AUDIO_DRIVE **array);
CD_AUDIO_PLAYER *CD_AUDIO_INIT(CD_AUDIO_HOOK hook, uint16_t drive, uint32_t options, uintptr_t refcon);
void CD_AUDIO_KILL(CD_AUDIO_PLAYER *reader);
int32_t CD_AUDIO_IDLE(CD_AUDIO_PLAYER *reader);
int32_t CD_AUDIO_GET_PROPERTY(CD_AUDIO_PLAYER *reader, uint32_t code, void *out);
// The tracks; *array (when given) a new block the caller frees.
uint8_t CD_AUDIO_LIST_TRACKS(CD_AUDIO_PLAYER *reader, CD_AUDIO_TRACK **array);
int32_t CD_AUDIO_TRANSPORT(CD_AUDIO_PLAYER *reader, int32_t mode, uint16_t trackA, uint16_t trackB, uint32_t timeA,
                           uint32_t timeB);

// The CD database's disc id of a track list and the disc's total time (an
// SMPTE word): the digit sums of each start's seconds mod 255 in the top
// byte, the playing time after the first start in seconds, the count.
uint32_t CD_AUDIO_DISC_ID(const CD_AUDIO_TRACK *tracks, uint32_t count, uint32_t total);

// "CD Images" for the settings command (a list of paths).
extern const struct CP_SETREC_DESC gcCD_AUDIO_IMAGES_SETREC;
