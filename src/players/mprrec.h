/*
 * mprrec.h -- the media players' fixed records: a player's settings, its
 * description, the general settings, the audio levels, the position, the
 * start condition, the timed block, the property and the status block.
 *
 * Every record lies in memory in host order with these exact offsets;
 * stored and sent it is big-endian, crossing through its converter (each
 * converter is its own inverse, apart from the settings, whose kind decides
 * the address's form). Time values are SMPTE words (hours << 24 | minutes
 * << 16 | seconds << 8 | frames); -1 means unknown.
 *
 * MPR_DEVICE_SETUP, 5396 bytes ("MPR Device Setup", "MPR Emulator Setup"):
 *   OFFSET SIZE DESCRIPTION
 *   0      5000 kind area (the kind's own settings). Kinds 6, 13 and 24 begin
 *               it with a CLS_ADR in its stored form; kind 6 has a u16 at 458,
 *               kind 13 the u32 remote device id at 456 and the remote
 *               player's name (length-prefixed) at 460
 *   5000   2    u16 kind
 *   5002   64   name, length-prefixed (63 at most)
 *   5066   2    padding
 *   5068   4    u32 device id (0 none)
 *   5072   4    u32 flags MPR_SETUP_F_*
 *   5076   120  MPR_GENERAL_SETTINGS
 *   5196   4    u32 attached player id (emulators)
 *   5200   196  reserved
 *
 * MPR_GENERAL_SETTINGS, 120 bytes: fourteen u32 time values (MPR_GS_*),
 * then 64 reserved bytes.
 *
 * MPR_DESCRIPTION, 624 bytes:
 *   0 name (64), 64 kind text (256), 320 u16 kind, 322 padding,
 *   324 u32 device id, 328 u32 features MPR_FEAT_*, 332 u32 capabilities
 *   MPR_CAP_*, 336 u32 record bits MPR_REC_*, 340 u16 maximum open play
 *   clips, 342 u16 maximum open record clips, 344 twenty u32 file formats,
 *   424 reserved (80), 504 MPR_GENERAL_SETTINGS.
 *
 * MPR_AUDIO_LEVELS, 120 bytes: 0 u32 data format, 4 u16 entries,
 *   6 + 2i u16 channel of entry i (1-8 channels, 100/101 the mixdowns),
 *   44 + 4i f32 level of entry i; room for 19 entries.
 *
 * MPR_POSITION, 20 bytes: 0 u32 flags MPR_POS_F_*, 4 start limit,
 *   8 end limit, 12 position, 16 reserved.
 *
 * MPR_WHEN, 16 bytes: 0 u32 player id, 4 CPT (time bytes, s32 day at 8),
 *   12 u32 milliseconds (time of day) or a time value (position). A day
 *   other than 0, or player 0, makes a time-of-day condition.
 *
 * MPR_TIMED, 28 bytes: 0 u32 flags (8: the start at 16 is given),
 *   4 twelve bytes for the kinds, 16 CPT start, 24 reserved.
 *
 * MPR_PROPERTY, 56 bytes: 0 name (32, length-prefixed), 32 u32 kind,
 *   36 u32 code ('WIND', 'FULL', 'VOLU' ...), 40 f32 minimum, 44 f32
 *   maximum, 48 f32 value, 52 u32 data word: a 32-bit handle (a cookie
 *   of core/async.h), never a pointer.
 *
 * MPR_STATUS, 1648 bytes:
 *   0 u32 device id, 4 u32 transport bits MPR_TR_*, 8 kind value (f32 or
 *   u32), 12 u32 device-state bits MPR_DS_*, 16 position, 20 second time
 *   value, 24 reference time value, 28 start limit, 32 end limit, 36 u32
 *   kind value, 40 u16 monitor volume, 42 u16 for the kinds, 44 u32
 *   mixdown selection, 48 u16 open play clips listed, 50 u16 open record
 *   clips, 52 twenty play entries of 76 bytes (u32 reference, name 64,
 *   u32 in point, u32 out point), 1572 the record entry.
 *
 * No state; any thread.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"

constexpr uint32_t MPR_KIND_AREA_SIZE = 5000;
constexpr uint32_t MPR_NAME_MAX = 63;

// The general settings, in their stored order.
enum : uint32_t {
    MPR_GS_OPEN_PLAY_DURATION = 0,
    MPR_GS_OPEN_RECORD_DURATION = 1,
    MPR_GS_TIMED_PLAY_LATENCY = 2,
    MPR_GS_TIMED_STILL_LATENCY = 3,
    MPR_GS_PLAY_LATENCY = 4,
    MPR_GS_SEARCH_DURATION = 5,
    MPR_GS_STILL_LATENCY = 6,
    MPR_GS_REC_START_LATENCY = 7,
    MPR_GS_REC_STOP_LATENCY = 8,
    MPR_GS_PREROLL = 9,
    MPR_GS_POSTROLL = 10,
    MPR_GS_FILE_AVAILABLE_DELAY = 11,
    MPR_GS_FILE_UPDATE_INTERVAL = 12,
    MPR_GS_RECORD_TC_LATENCY = 13,
    MPR_GS_COUNT = 14,
};

struct MPR_GENERAL_SETTINGS {
    uint32_t value[MPR_GS_COUNT];
    uint8_t reserved[64];
};
static_assert(sizeof(MPR_GENERAL_SETTINGS) == 120);

// Setup flags.
enum : uint32_t {
    MPR_SETUP_F_PANES = 0x1,          // two panes open with the player
    MPR_SETUP_F_PANES_DISPLAY = 0x2,  // those panes' controls disabled
    MPR_SETUP_F_SIMULATION = 0x4,     // the simulation driver replaces the kind's
    MPR_SETUP_F_NOT_AT_START = 0x8,   // not created at start-up
    MPR_SETUP_F_CLIP_DETECT = 0x10,   // automatic clip detection
};

struct MPR_DEVICE_SETUP {
    uint8_t kindArea[MPR_KIND_AREA_SIZE];
    uint16_t kind;
    uint8_t name[64];
    uint8_t pad[2];
    uint32_t deviceId;
    uint32_t flags;
    MPR_GENERAL_SETTINGS general;
    uint32_t attachedPlayer;
    uint8_t reserved[196];
};
static_assert(sizeof(MPR_DEVICE_SETUP) == 5396 && offsetof(MPR_DEVICE_SETUP, kind) == 5000 &&
              offsetof(MPR_DEVICE_SETUP, name) == 5002 && offsetof(MPR_DEVICE_SETUP, deviceId) == 5068 &&
              offsetof(MPR_DEVICE_SETUP, flags) == 5072 && offsetof(MPR_DEVICE_SETUP, general) == 5076 &&
              offsetof(MPR_DEVICE_SETUP, attachedPlayer) == 5196 && offsetof(MPR_DEVICE_SETUP, reserved) == 5200);

// The kind area of kinds 6 and 13 after their address.
constexpr uint32_t MPR_SETUP_TAPE_WORD = 458;       // kind 6: u16
constexpr uint32_t MPR_SETUP_REMOTE_ID = 456;       // kind 13: u32 remote device id
constexpr uint32_t MPR_SETUP_REMOTE_NAME = 460;     // kind 13: the remote player's name

// Feature bits of the description.
enum : uint32_t {
    MPR_FEAT_CLIP_CHOOSER = 0x1,
    MPR_FEAT_EJECT = 0x10,
    MPR_FEAT_PROPERTIES = 0x40,
    MPR_FEAT_AUDIO_LEVELS = 0x200,
    MPR_FEAT_MIXDOWN = 0x400,
    MPR_FEAT_LISTS_CLIPS = 0x800,
};
// Capability bits.
enum : uint32_t {
    MPR_CAP_PLAY = 0x1,
    MPR_CAP_GOTO = 0x2,
    MPR_CAP_SHUTTLE = 0x4,
    MPR_CAP_OPEN_CLIPS = 0x20,
    MPR_CAP_REWIND = 0x40,
    MPR_CAP_FFWD = 0x80,
    MPR_CAP_STEP = 0x100,
    MPR_CAP_FILES = 0x200,
    MPR_CAP_SLIDER2 = 0x400,
    MPR_CAP_TIMED_START = 0x800,
    MPR_CAP_TIMED_PLAY = 0x1000,
    MPR_CAP_SHUTTLE_RELEASE = 0x2000,
    MPR_CAP_AUDIO = 0x8000,
};
// Record bits.
enum : uint32_t {
    MPR_REC_RECORDS = 0x1,
    MPR_REC_PLAY_AND_RECORD = 0x2,
    MPR_REC_OPEN_CLIPS = 0x4,
    MPR_REC_FILES = 0x8,
};

constexpr uint32_t MPR_FORMATS_MAX = 20;
constexpr uint16_t MPR_OPEN_PLAY_MAX = 20;   // the status's play entries

struct MPR_DESCRIPTION {
    uint8_t name[64];
    uint8_t kindText[256];
    uint16_t kind;
    uint8_t pad[2];
    uint32_t deviceId;
    uint32_t features;
    uint32_t capabilities;
    uint32_t recordBits;
    uint16_t maxPlayClips;
    uint16_t maxRecordClips;
    uint32_t formats[MPR_FORMATS_MAX];
    uint8_t reserved[80];
    MPR_GENERAL_SETTINGS general;
};
static_assert(sizeof(MPR_DESCRIPTION) == 624 && offsetof(MPR_DESCRIPTION, kind) == 320 &&
              offsetof(MPR_DESCRIPTION, deviceId) == 324 && offsetof(MPR_DESCRIPTION, maxPlayClips) == 340 &&
              offsetof(MPR_DESCRIPTION, formats) == 344 && offsetof(MPR_DESCRIPTION, general) == 504);

constexpr uint32_t MPR_LEVELS_MAX = 19;
enum : uint16_t {
    MPR_LEVEL_MIX_LEFT = 100,
    MPR_LEVEL_MIX_RIGHT = 101,
};
struct MPR_AUDIO_LEVELS {
    uint32_t format;
    uint16_t count;
    uint16_t channel[MPR_LEVELS_MAX];
    float level[MPR_LEVELS_MAX];
};
static_assert(sizeof(MPR_AUDIO_LEVELS) == 120 && offsetof(MPR_AUDIO_LEVELS, channel) == 6 &&
              offsetof(MPR_AUDIO_LEVELS, level) == 44);

enum : uint32_t {
    MPR_POS_F_START = 0x1,
    MPR_POS_F_END = 0x2,
    MPR_POS_F_POSITION = 0x4,
    MPR_POS_F_KEEP_PLAYING = 0x8,
};
struct MPR_POSITION {
    uint32_t flags;
    uint32_t start;
    uint32_t end;
    uint32_t position;
    uint32_t reserved;
};
static_assert(sizeof(MPR_POSITION) == 20);

struct MPR_WHEN {
    uint32_t player;
    CPT when;
    uint32_t value;
};
static_assert(sizeof(MPR_WHEN) == 16 && offsetof(MPR_WHEN, when) == 4 && offsetof(MPR_WHEN, value) == 12);

constexpr uint32_t MPR_TIMED_F_START = 0x8;
struct MPR_TIMED {
    uint32_t flags;
    uint8_t kinds[12];
    CPT start;
    uint32_t reserved;
};
static_assert(sizeof(MPR_TIMED) == 28 && offsetof(MPR_TIMED, start) == 16);

struct MPR_PROPERTY {
    uint8_t name[32];
    uint32_t kind;
    uint32_t code;
    float minimum;
    float maximum;
    float value;
    uint32_t data;
};
static_assert(sizeof(MPR_PROPERTY) == 56 && offsetof(MPR_PROPERTY, code) == 36 && offsetof(MPR_PROPERTY, data) == 52);

// Property codes the layer itself sends.
constexpr uint32_t MPR_PROP_WIND = 0x57494E44;   // 'WIND': output window (data: its cookie)
constexpr uint32_t MPR_PROP_VOLUME = 0x564F4C55;   // 'VOLU': float value
constexpr uint32_t MPR_PROP_ASEL = 0x6173656C;     // 'asel': data word, left bits 0..7, right 16..23

// Transport bits of the status.
enum : uint32_t {
    MPR_TR_IDLE = 0x1,
    MPR_TR_PLAYING = 0x2,
    MPR_TR_STILL = 0x8,
    MPR_TR_SHUTTLE = 0x10,
    MPR_TR_REWIND = 0x20,
    MPR_TR_FFWD = 0x40,
    MPR_TR_LOCATE_SHUTTLE = 0x80,
    MPR_TR_LOCATE_SEARCH = 0x100,
    MPR_TR_RECORDING = 0x200,
};
// Device-state bits.
enum : uint32_t {
    MPR_DS_OFFLINE = 0x1,
    MPR_DS_LOCAL = 0x2,
    MPR_DS_NO_MEDIUM = 0x10,
    MPR_DS_REMOVED = 0x80,
    MPR_DS_CLIPS_ADDED = 0x200,
    MPR_DS_CLIPS_REMOVED = 0x400,
    MPR_DS_REMOTE = 0x2000,          // under an emulation port's remote control
};

struct MPR_STATUS_CLIP {
    uint32_t ref;
    uint8_t name[64];
    uint32_t inPoint;
    uint32_t outPoint;
};
static_assert(sizeof(MPR_STATUS_CLIP) == 76);

struct MPR_STATUS {
    uint32_t deviceId;
    uint32_t transport;
    uint32_t kindValue8;
    uint32_t deviceState;
    uint32_t position;
    uint32_t second;
    uint32_t reference;
    uint32_t start;
    uint32_t end;
    uint32_t kindValue36;
    uint16_t volume;
    uint16_t kindHalf;
    uint32_t mixdown;
    uint16_t playCount;
    uint16_t recordCount;
    MPR_STATUS_CLIP play[MPR_OPEN_PLAY_MAX];
    MPR_STATUS_CLIP record;
};
static_assert(sizeof(MPR_STATUS) == 1648 && offsetof(MPR_STATUS, volume) == 40 &&
              offsetof(MPR_STATUS, playCount) == 48 && offsetof(MPR_STATUS, play) == 52 &&
              offsetof(MPR_STATUS, record) == 1572);

// Host order <-> stored. toStored: the record is in host order and leaves
// for a file or the wire; else it came in. The address of kinds 6 and 13
// crosses in CLS_ADR_TO_STORED form, with the words after it.
void MPR_SWIXEL_DEVSETUP(MPR_DEVICE_SETUP *s, int32_t toStored);
// The fields a little-endian writer left in its own order, for a setup
// whose kind read above 100: kind, device id, flags, and the address and
// its word of kinds 6 and 13.
void _MPR_SWIXEL_DEVSETUP(MPR_DEVICE_SETUP *s);
void MPR_SWIXEL_GENERAL(MPR_GENERAL_SETTINGS *g);
void MPR_SWIXEL_DESCRIPTION(MPR_DESCRIPTION *d);
void MPR_SWIXEL_LEVELS(MPR_AUDIO_LEVELS *l);
void MPR_SWIXEL_POSITION(MPR_POSITION *p);
void MPR_SWIXEL_WHEN(MPR_WHEN *w);
void MPR_SWIXEL_TIMED(MPR_TIMED *t);
void MPR_SWIXEL_PROPERTY(MPR_PROPERTY *p);
void MPR_SWIXEL_STATUS(MPR_STATUS *s);
