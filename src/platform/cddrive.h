/*
 * cddrive.h -- CDD_: audio CD drives on libcdio, in the terms of the
 * classic CD driver's control and status calls (drive status, table of
 * contents, Q sub-channel, track search, play, pause, stop, audio status,
 * volume, eject), every number in BCD as those calls carry them.
 *
 * A drive is a system CD drive (cdio_get_devices) or a disc image the
 * caller names (a .cue sheet with its data file, or a .toc file): how a
 * machine without a drive, and every test, gets a disc. A drive that
 * plays through libcdio's audio calls does so; an image, or a drive
 * without them, is played here: its sectors are read with libcdio-
 * paranoia on the sound output's thread (platform/audio.h) and the Q
 * sub-channel follows the sectors handed to the output.
 *
 * Addresses: mode CDD_ADDR_MSF is 0x00MMSSFF in BCD, mode CDD_ADDR_TRACK
 * a track number in BCD. Audio status: CDD_AUDIO_*.
 *
 * Track files: "Track nn.wav" (16-bit stereo 44.1 kHz WAVE) in a folder
 * the caller gives; CDD_TRACK_FILE names one and remembers where its
 * sectors lie, CDD_TRACK_FILE_PREPARE extracts it when it is missing.
 *
 * Invariants:
 *  (1) the record's libcdio handle is used on the main thread only; the
 *      playback reads through a handle of its own, under the record's lock.
 *  (2) a call on a drive whose device or data file is gone fails (0) and
 *      changes nothing.
 *
 * Threading: main thread, apart from the playback's pull (SDL's audio
 * thread) and CDD_TRACK_FILE_PREPARE (any thread).
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CDD_DRIVE;

enum : uint8_t {
    CDD_ADDR_MSF = 1,
    CDD_ADDR_TRACK = 2,
};
enum : uint8_t {
    CDD_AUDIO_PLAYING = 0,
    CDD_AUDIO_PAUSED = 1,
    CDD_AUDIO_COMPLETED = 3,
    CDD_AUDIO_ERROR = 4,
    CDD_AUDIO_NONE = 5,
};
constexpr uint32_t CDD_FRAMES_PER_SECOND = 75;
constexpr uint32_t CDD_PREGAP = 150;   // the first track's address on every disc, in frames
constexpr uint32_t CDD_MAX_TRACKS = 99;
constexpr uint32_t CDD_SAMPLES_PER_SECTOR = 588;   // stereo frames of one sector

inline uint8_t CDD_BCD(uint32_t v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
inline uint8_t CDD_UNBCD(uint8_t b) { return uint8_t((b >> 4) * 10 + (b & 0xF)); }

// A drive holding an audio disc: its device (path of a system drive or of
// an image) and its name (the disc's CD-Text title, else "Audio CD").
struct CDD_DRIVE_ENTRY {
    std::string device;
    std::string name;
    uint8_t image;
};
// The system's drives, then the images, each holding a disc with audio.
std::vector<CDD_DRIVE_ENTRY> CDD_LIST(const std::vector<std::string> &images);

// A record for the device (made also when the device does not open: its
// calls then fail); null without memory.
CDD_DRIVE *CDD_OPEN(const char *device);
void CDD_CLOSE(CDD_DRIVE *d);

// Drive status: whether a disc is in. 0 when the drive does not answer.
int32_t CDD_STATUS(CDD_DRIVE *d, uint8_t *discPresent);
// Table of contents: type 1 the first and last track numbers (2 bytes),
// type 2 the lead-out address (3 bytes M, S, F), type 3 from `track` on,
// 4 bytes a track (control, M, S, F), up to `size` bytes. All BCD; the
// bytes written into *written.
int32_t CDD_READ_TOC(CDD_DRIVE *d, uint8_t type, uint8_t track, uint8_t *out, uint32_t size, uint32_t *written);

struct CDD_QSUB {
    uint8_t control;
    uint8_t track;      // BCD
    uint8_t index;      // BCD
    uint8_t rel[3];     // track-relative M, S, F, BCD
    uint8_t abs[3];     // disc-absolute M, S, F, BCD
};
int32_t CDD_READ_QSUB(CDD_DRIVE *d, CDD_QSUB *q);

struct CDD_AUDIO {
    uint8_t status;     // CDD_AUDIO_*
    uint8_t playMode;
    uint8_t control;
    uint8_t msf[3];     // the track-relative position, BCD
};
int32_t CDD_AUDIO_STATUS(CDD_DRIVE *d, CDD_AUDIO *a);

// Search to the address; play from there (to the stop address set, or
// the lead-out), or hold there paused.
int32_t CDD_SEARCH(CDD_DRIVE *d, uint8_t mode, uint32_t address, int32_t play, uint8_t playMode);
// With stopOnly, the address where play is to stop (a track: its end);
// else play from the address.
int32_t CDD_PLAY(CDD_DRIVE *d, uint8_t mode, uint32_t address, int32_t stopOnly, uint8_t playMode);
int32_t CDD_PAUSE(CDD_DRIVE *d, int32_t on);
// Stops at once.
int32_t CDD_STOP(CDD_DRIVE *d);
int32_t CDD_VOLUME(CDD_DRIVE *d, uint8_t *left, uint8_t *right);
// A drive's tray opens; an image is taken out (no disc from then on).
int32_t CDD_EJECT(CDD_DRIVE *d);

// The path of the track's file in folder ("folder/Track nn.wav"), its
// sectors remembered for CDD_TRACK_FILE_PREPARE. 0 without such a track.
int32_t CDD_TRACK_FILE(CDD_DRIVE *d, uint8_t track, const std::string &folder, std::string *path);
// 1 when path is a track file this process extracted before or has now
// extracted (a file it did not extract is replaced),
// 0 when the extraction failed, -1 when path names no track file.
int32_t CDD_TRACK_FILE_PREPARE(const char *path);
