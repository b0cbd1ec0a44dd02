/*
 * acap.h -- ACAP_: audio capture into the media router, and MCAP_, the
 * hardware capture channel's socket.
 *
 * A capture reads a sound input device (SDL's capture, platform/audio.h)
 * into a 'radi' output socket on the default router and, as its set-up
 * asks, builds a chain of stream modules behind it: the audio
 * de-multiplexer to split left and right, VU meters, audio transcoders for
 * compression. Started, it records continuously into buffers of the
 * router's data object pool; each full buffer is pushed (queued) on the
 * socket from SDL's audio thread. The input "Dummy" opens and registers
 * its socket but never records.
 *
 * The set-up record, 264 bytes, kept by its owners in their settings
 * (host order in memory; ACAP_SETUP_SWAP before writing, after reading):
 *   OFFSET SIZE DESCRIPTION
 *   0      64   device name, length-prefixed ("Dummy": no device)
 *   64     2    source index
 *   66     2    sample size, 8 or 16
 *   68     2    channels, 1 or 2
 *   70     6    VOX start level, stop level, delay (1/60 s)
 *   76     4    compression ('NONE' raw)
 *   80     4    sample rate, 16.16
 *   84     4    gain, 16.16
 *   88     4    automatic gain, VOX record on, VOX stop on, spare (bytes)
 *   92     2    VOX repeat
 *   94     2    play-through volume
 *   96     2    codec entry (the codec list entry's component word)
 *   98     2    buffer duration: frames of video time per buffer, 1..250
 *   100    124  codec settings: from their offset 20 a u16 parameter
 *               length and up to 100 parameter bytes
 *   224    4    flags ACAP_F_*
 *   228    4    input kind ACAP_INPUT_* (0 counts as a device)
 *   232    32   spare, zero
 *
 * Statuses to the status hook: ACAP_ST_*.
 *
 * Invariants:
 *  (1) the completion (SDL's audio thread) touches only the capture's
 *      buffers and pending flag, under its lock, and pushes queued;
 *  (2) ACAP_STREAM_STOP returns only when no completion runs and none is
 *      pending, so kill may free what the completion used.
 *
 * Threading: main thread, except the completion.
 */
#pragma once
#include <cstdint>
#include <mutex>

#include "core/pools.h"
#include "media/datadesc.h"
#include "media/gvr.h"
#include "media/mst.h"

struct AUD_CAPTURE;

struct ACAP_SETUP {
    uint8_t deviceName[64];
    uint16_t source;
    uint16_t sampleSize;
    uint16_t channels;
    uint16_t voxStart, voxStop, voxDelay;
    uint32_t compression;
    uint32_t sampleRate;      // 16.16
    uint32_t gain;            // 16.16
    uint8_t autoGain, voxRecord, voxStopOn, spare1;
    uint16_t voxRepeat;
    uint16_t playThrough;
    uint16_t codecEntry;
    uint16_t bufferDuration;
    uint8_t codecSettings[124];
    uint32_t flags;
    uint32_t inputKind;
    uint8_t spare2[32];
};
static_assert(sizeof(ACAP_SETUP) == 264 && offsetof(ACAP_SETUP, compression) == 76 &&
              offsetof(ACAP_SETUP, voxRepeat) == 92 && offsetof(ACAP_SETUP, codecSettings) == 100 &&
              offsetof(ACAP_SETUP, flags) == 224);
void ACAP_SETUP_SWAP(ACAP_SETUP *s);   // host <-> big-endian, its own inverse
// A set-up read from settings may claim a name longer than its field:
// cut to 63 characters.
inline void ACAP_SETUP_CLAMP(ACAP_SETUP *s)
{
    if (s->deviceName[0] > sizeof s->deviceName - 1) s->deviceName[0] = sizeof s->deviceName - 1;
}

constexpr uint32_t ACAP_CODEC_PARAMS_AT = 20;   // in the codec settings
constexpr uint32_t ACAP_CODEC_PARAMS_MAX = 100;

// Set-up flags.
enum : uint32_t {
    ACAP_F_SPLIT = 4,            // left and right through the de-multiplexer
    ACAP_F_VU = 8,               // VU meters
    ACAP_F_LEFT_TO_RIGHT = 16,   // 16-bit stereo: the right takes the left
    ACAP_F_RIGHT_TO_LEFT = 32,   // 16-bit stereo: the left takes the right (16 wins)
};
// Input kinds.
enum : uint32_t { ACAP_INPUT_DUMMY = 1, ACAP_INPUT_DEVICE = 2 };
// Capture states.
enum : uint16_t { ACAP_STOPPED = 1, ACAP_RECORDING = 2 };
// Statuses.
enum : uint32_t { ACAP_ST_CLOSING = 4, ACAP_ST_STARTED = 5, ACAP_ST_STOPPED = 6, ACAP_ST_RUNNING = 7,
                  ACAP_ST_STOPPING = 8 };
constexpr uint16_t ACAP_DURATION_MAX = 250;
// Device errors (the platform gives no codes of its own).
constexpr int32_t ACAP_ERR_DEVICE = -1;
constexpr int32_t ACAP_ERR_RATE = -50;

struct ACAP;
// (capture, status, 0, 0, 0, refcon).
typedef uint32_t (*ACAP_STATUS_HOOK)(ACAP *c, uint32_t status, uint32_t, uint32_t, uint32_t, void *refcon);

struct ACAP {
    ACAP *next;                         // the capture list
    ACAP_SETUP setup;
    uint32_t callerWord;
    uint16_t inputKind;
    uint16_t state;                     // ACAP_STOPPED, ACAP_RECORDING
    uint32_t ownerRef;                  // the second caller word: the description's owner reference
    uint8_t socketName[64];
    ACAP_STATUS_HOOK hook;
    void *refcon;
    uint8_t pending;                    // a buffer is armed (under lock)
    uint8_t push;
    uint32_t bufferSize;
    GVR_SOCKET *socket;
    MST_DESCRIPTION demux, xcode1, xcode2;   // id 0: none in the chain
    uint16_t savedSource, savedPlayThrough;
    AUD_CAPTURE *device;
    MEM_OBJ *current;                   // the armed buffer (under lock)
    std::mutex lock;                    // invariant (1)
};

// One rate a device offers: its name and 16.16 value.
struct ACAP_RATE {
    uint8_t name[36];
    uint32_t rate;
};
static_assert(sizeof(ACAP_RATE) == 40);
// Device capability flags.
enum : uint32_t {
    ACAP_CAP_MONO = 1u << 31, ACAP_CAP_STEREO = 1u << 30, ACAP_CAP_8BIT = 1u << 29, ACAP_CAP_16BIT = 1u << 28,
    ACAP_CAP_GAIN = 1u << 26, ACAP_CAP_OPTIONS = 1u << 25, ACAP_CAP_AUTO_GAIN = 1u << 24,
    ACAP_CAP_ALWAYS = (1u << 23) | (1u << 22), ACAP_CAP_FAILED = 1u << 21,
};
// One entry of the device list (the last is "Dummy").
struct ACAP_DEVICE {
    uint8_t name[64];
    uint32_t caps;          // ACAP_CAP_*
    uint32_t gain;          // 16.16; 1.0 without gain
    uint8_t autoGain;
    ACAP_RATE *rates;
    uint16_t rateCount;
    uint8_t (*sources)[33];
    uint16_t sourceCount;
    uint32_t kind;          // ACAP_INPUT_*
};

void ACAP_INIT_PREFS(ACAP_SETUP *s);
ACAP *ACAP_OPEN(const ACAP_SETUP *s, uint32_t callerWord, uint32_t, uint32_t, uint32_t ownerRef,
                const uint8_t *socketName, ACAP_STATUS_HOOK hook, void *refcon);
int32_t ACAP_STREAM_START(ACAP *c, uint8_t push);
int32_t ACAP_STREAM_STOP(ACAP *c);
void ACAP_KILL(ACAP **variable);
int32_t ACAP_PLAYTHRU(ACAP *c, uint16_t volume);
void ACAP_IDLE(ACAP *c);
int32_t ACAP_GET_OUTPUT(ACAP *c, uint16_t *level, uint16_t *port, uint16_t *port2, GVR_SOCKET **socket,
                        GVR_SOCKET **socket2);
ACAP_DEVICE *ACAP_LIST_DIGITIZERS(uint16_t *count);
void ACAP_LIST_DIGITIZERS_DISPOSE(ACAP_DEVICE *list);
// A rate's name: "48KHz", "44.1KHz", ... or its value in hexadecimal.
void ACAP_RATE_NAME(uint32_t rate, uint8_t *name);
// The capture buffer: duration (0 -> 1, at most 250) x (whole rate / fps)
// x bytes per sample x channels, down to a multiple of 4; then up to the
// device buffer: device x (size / device + 1). Device 0: no rounding up.
uint32_t ACAP_BUFFER_SIZE(const ACAP_SETUP *s, uint32_t fps, uint32_t deviceBuffer);
// The capture list's first capture (the tests' view of it).
ACAP *_ACAP_FIRST(void);

/* ---- the hardware capture channel --------------------------------------------- */
struct MCAP_SETUP {
    uint16_t version;
    uint16_t spare;
};
struct MCAP {
    MCAP *next;
    MCAP_SETUP setup;
    uint32_t word1, word2;
    uint8_t running;           // nothing sets it: no source feeds the channel yet
    GVR_SOCKET *socket;
};
void MCAP_INIT_SETUP(MCAP_SETUP *s);
MCAP *MCAP_OPEN(const MCAP_SETUP *s, uint32_t, uint32_t word1, uint32_t word2);
int32_t MCAP_STREAM_START(MCAP *m);
void MCAP_STREAM_STOP(MCAP *m);
void MCAP_KILL(MCAP **variable);
int32_t MCAP_CONFIG(MCAP_SETUP *s);
void MCAP_IDLE(MCAP *m);
