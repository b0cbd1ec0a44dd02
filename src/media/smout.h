/*
 * smout.h -- SM_OUT_*: sound output channels, one block of uncompressed
 * samples from memory at a time on one output device, with the owner
 * called back once the block has been played; the silence keepers; the
 * list of output devices.
 *
 * A channel plays through platform/audio.h: the device output pulls
 * stereo 16-bit frames on SDL's audio thread and the channel fills them
 * from its block, converting the block's format ('twos', 'sowt', 'raw ',
 * 'NONE' as 'twos', or 8 bits as 'raw '), placing its channels by the
 * channel mode, scaling by the volume and stepping through the block by
 * the rate multiplier (linear between frames; 1.0 copies them exactly).
 * When the block's last frame is given the channel clears `playing` and
 * calls the owner's hook, still on the audio thread; the owner may hand
 * the next block from inside it, which then continues in the same pull.
 *
 * Devices: index 0 is the default output, index n the n-th device of
 * AUD_DEVICE_COUNT's list (the n-th item ui/media's SM_FILL_OUTPUT_MENU appends);
 * an index past the list is the default output.
 *
 * Invariants:
 *  (1) the audio thread reads the header, volume and rate only under the
 *      channel's lock, and never holds the lock while it calls the owner;
 *      so an owner hook may take its own lock and call back into the
 *      channel.
 *  (2) `playing` is set by the hand-over and cleared by the stop or by
 *      the end of the block, before the owner hears of it.
 *  (3) no pull runs once SM_OUT_KILL has closed the device output, and
 *      the record is freed only then.
 *
 * Threading: everything on the main thread except the owner's hook (audio
 * thread) and the hand-over of a block, which the hook may make.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/types.h"
#include "media/mediainfo.h"

struct AUD_OUTPUT;
struct CODEC_DECODER;
struct SM_OUT;

// The owner's hook: (channel, refcon), on the audio thread.
typedef void (*SM_OUT_HOOK)(SM_OUT *channel, void *refcon);

// Channel modes.
enum : uint32_t {
    SM_OUT_MODE_LEFT = 0,
    SM_OUT_MODE_RIGHT = 1,
    SM_OUT_MODE_MONO = 2,     // with one channel; two channels play as stereo
    SM_OUT_MODE_STEREO = 3,
};

// Sample formats of a block.
constexpr uint32_t SM_FORMAT_TWOS = CP_FOURCC("twos");   // signed, big-endian
constexpr uint32_t SM_FORMAT_SOWT = CP_FOURCC("sowt");   // signed, little-endian
constexpr uint32_t SM_FORMAT_RAW = CP_FOURCC("raw ");    // 8-bit unsigned
constexpr uint32_t SM_FORMAT_NONE = CP_FOURCC("NONE");   // the header's default

// Commands of SM_OUT_CMD.
enum : uint16_t {
    SM_CMD_NULL = 0,
    SM_CMD_QUIET = 3,       // drop the block being played
    SM_CMD_FLUSH = 4,       // drop what is queued (nothing is queued beyond the block)
    SM_CMD_VOLUME = 46,     // parameter 2: right << 16 | left, 0x0100 unity
    SM_CMD_RATE_MULT = 86,  // parameter 2: 16.16
};

constexpr uint32_t SM_VOLUME_UNITY = 0x01000100;
constexpr uint32_t SM_RATE_NORMAL = 0x10000;
constexpr uint32_t SM_RATE_44100 = 0xAC440000;

// The block header: what the channel plays and how.
struct SM_OUT_HEADER {
    const uint8_t *samples;    // the block being played
    uint32_t frames;
    uint32_t channels;
    uint32_t sampleRate;       // 16.16 hertz
    uint8_t baseNote;          // 60 when set up by parameters
    uint32_t format;           // SM_FORMAT_*
    uint16_t sampleSize;       // bits
};

struct SM_OUT {
    AUD_OUTPUT *output;        // the device output; open at the header's rate
    int32_t outputRate;        // the rate it was opened at
    char device[256];          // its device name; empty: the default output
    uint32_t mode;             // SM_OUT_MODE_*
    SM_OUT_HEADER header;
    SM_OUT_HOOK hook;
    void *refcon;
    uint8_t restart;           // set by every set-up, cleared by its first block
    std::atomic<uint8_t> playing;
    uint8_t metering;
    std::atomic<uint8_t> busy; // a block is being handed over
    uint32_t savedRate;        // the rate multiplier a hold keeps for its release
    uint32_t rateMultiplier;   // 16.16
    uint32_t volume;           // right << 16 | left
    uint8_t held;
    CODEC_DECODER *decoder;    // released by SM_OUT_KILL
    void *blocks[2];           // released by SM_OUT_KILL
    // the audio thread's: the position in the block (16.16 frames)
    uint64_t position;
    std::mutex lock;           // invariant (1)
};

SM_OUT *SM_OUT_NEW(uint32_t deviceIndex, uint32_t mode, uint32_t channels, SM_OUT_HOOK hook, void *refcon);
// Format SM_FORMAT_NONE means 'twos'; 8-bit samples always play as 'raw '.
// 1; 0 for no channel, or when the device output cannot open at the rate.
int32_t SM_OUT_SETUP_BY_PARAM(SM_OUT *c, uint32_t rate, uint32_t channels, uint32_t sampleSize, uint32_t format);
// 'twos' for an AIFF source ('sowt' for AIFF-C 'sowt'; other AIFF-C
// compressions are refused), 'sowt' for a 16-bit WAVE source, 'NONE' for
// the others. 1, or 0 as the set-up by parameters.
int32_t SM_OUT_SETUP_BY_INFO(SM_OUT *c, const MEDIA_AUDIO_INFO *info);
// Hands one block over: 1, or 0 for a channel busy with another hand-over
// or without a device output.
int32_t SM_OUT_PLAY_BUFFER(SM_OUT *c, const void *samples, uint32_t frames);
int32_t SM_OUT_CMD(SM_OUT *c, uint16_t command, uint16_t param1, uint32_t param2);
int32_t SM_OUT_STOP(SM_OUT *c);
// On: the output stops where it is, the rate multiplier kept; off: it
// goes on at that rate.
int32_t SM_OUT_HOLD(SM_OUT *c, uint32_t on);
void SM_OUT_PITCH(SM_OUT *c, uint32_t rate);
void SM_OUT_VOLUME(SM_OUT *c, uint32_t volume);
// Peaks since the last reading, 0..255, while a block plays; else 0 and 0.
int32_t SM_OUT_GET_VU(SM_OUT *c, uint8_t *left, uint8_t *right);
uint32_t SM_OUT_BYTES2FRAMES(const SM_OUT *c, uint32_t bytes);
// Closes the device output (waiting for a running pull), frees the record
// and clears the handle. 0 for a null handle.
int32_t SM_OUT_KILL(SM_OUT **c);

int32_t SM_GET_COMPONENT_OUTPUT_COUNT(void);
// The name of the output device at index (0-based, as the menu's items):
// length-prefixed, Windows Latin 1; 0 when there is none.
int32_t SM_GET_OUTPUT_NAME(int32_t index, uint8_t *text);

// The silence keepers: one channel per output device playing one second
// of silence over and over, so no device runs dry.
struct SM_SILENCE {
    SM_OUT *channel;
    uint8_t *block;            // SM_SILENCE_BYTES zero bytes
};
constexpr uint32_t SM_SILENCE_FRAMES = 44100;
constexpr uint32_t SM_SILENCE_BYTES = SM_SILENCE_FRAMES * 4;
extern SM_SILENCE **gSM_SILENCE;   // gSM_MAX_CARDS entries, null where none could be made
extern int32_t gSM_MAX_CARDS;
void _SM_SILENCE_FIX(void);
void _SM_SILENCE_KILL(void);
