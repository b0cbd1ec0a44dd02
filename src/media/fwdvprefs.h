/*
 * fwdvprefs.h -- FWDV_: the settings of a FireWire DV device, the device
 * list's entries, the flags, and the serial auto switch's command.
 *
 * The settings record is stored by the media players with a device's
 * settings, so it is kept as its stored bytes (big-endian) and read and
 * written through the accessors below; nothing here depends on the host's
 * byte order.
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      8    device unique id (0 = the first device on the bus)
 *   8      4    playback buffer size in frames (1..500; 0 reads as 25)
 *   12     1    reserved
 *   13     1    device mode: 0 DV device, 1 deck, 2 DV device behind a switch
 *   14     2    reserved
 *   16     456  auto switch address (CLS_ADR, stored form); kind word at 470
 *   472    4    setup flags (FWDV_SF_*)
 *   476    2    length of the streaming compression settings
 *   478    4000 streaming compression settings
 *   4478   2    streaming TCP/IP port
 *   4480   4    capture buffer size in frames (125..10000; 0 reads as 125)
 *   4484   4    recording file format (0 or a wrapper code)
 *   4488   64   mirror volume, length-prefixed (empty: no mirror)
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/types.h"

constexpr uint32_t FWDV_SETUP_SIZE = 4552;
constexpr uint32_t FWDV_SETUP_ADR_OFFSET = 16;
constexpr uint32_t FWDV_SETUP_ADR_KIND_OFFSET = 470;
constexpr uint32_t FWDV_SETUP_COMPRESSION_MAX = 4000;
constexpr uint32_t FWDV_NAME_MAX = 63;

struct FWDV_SETUP {
    uint8_t bytes[FWDV_SETUP_SIZE];
};
static_assert(sizeof(FWDV_SETUP) == FWDV_SETUP_SIZE);

// Setup flags (also added to a DV device's device flags).
enum : uint32_t {
    FWDV_SF_PREVIEW = 0x4,         // decode the received DV into the monitor window
    FWDV_SF_STREAMING = 0x8,       // send the preview's compressed output to the TCP/IP port
    FWDV_SF_TC_SEARCH = 0x20,      // the deck searches time codes itself
    FWDV_SF_LOOP = 0x40,           // playing loops at the end of the selection
    FWDV_SF_METER = 0x80,          // audio meter on the received DV's sound
    FWDV_SF_START_INPUT = 0x100,   // start receiving at the open
    FWDV_SF_FORMAT_BIT = 0x200,    // recording formats get bit 0x100
    FWDV_SF_KEEP_SOUND = 0x400,    // a still frame keeps its sound after jog and shuttle
    FWDV_SF_ANY_FILE = 0x800,      // play movie files and short raw DV files
    FWDV_SF_DIALOG = 0x1000,
    FWDV_SF_NO_MONITOR = 0x2000,
    FWDV_SF_DEFAULT = 0x804,
};
// Device modes.
enum : uint8_t {
    FWDV_MODE_DV = 0,
    FWDV_MODE_DECK = 1,
    FWDV_MODE_SWITCHED = 2,
};
// Recording file formats offered by the settings.
constexpr uint32_t FWDV_FORMAT_DUAL_MONO = 0xFF000002, FWDV_FORMAT_STEREO = 0xFF000012,
                   FWDV_FORMAT_WRAPPED = 0xFF000000, FWDV_FORMAT_BIT = 0x100;

constexpr uint32_t FWDV_PLAY_BUFFER_DEFAULT = 25, FWDV_PLAY_BUFFER_MAX = 500;
constexpr uint32_t FWDV_CAPTURE_BUFFER_MIN = 125, FWDV_CAPTURE_BUFFER_MAX = 10000;

// One entry of the device list, 72 bytes.
#pragma pack(push, 4)
struct FWDV_LIST_ENTRY {
    uint8_t name[64];   // length-prefixed
    uint64_t uniqueId;
};
#pragma pack(pop)
static_assert(sizeof(FWDV_LIST_ENTRY) == 72);

// Zero-fills the record and sets the default flags.
void FWDV_INIT_PREFS(FWDV_SETUP *setup);

uint64_t FWDV_SETUP_GET_ID(const FWDV_SETUP *s);
void FWDV_SETUP_SET_ID(FWDV_SETUP *s, uint64_t id);
// As stored; FWDV_SETUP_PLAY_BUFFER answers the size in use (0 -> 25).
uint32_t FWDV_SETUP_GET_PLAY_BUFFER(const FWDV_SETUP *s);
uint32_t FWDV_SETUP_PLAY_BUFFER(const FWDV_SETUP *s);
void FWDV_SETUP_SET_PLAY_BUFFER(FWDV_SETUP *s, uint32_t frames);
uint8_t FWDV_SETUP_GET_MODE(const FWDV_SETUP *s);
void FWDV_SETUP_SET_MODE(FWDV_SETUP *s, uint8_t mode);
void FWDV_SETUP_GET_ADR(const FWDV_SETUP *s, CLS_ADR *adr);
void FWDV_SETUP_SET_ADR(FWDV_SETUP *s, const CLS_ADR *adr);
// The address's kind word: non-zero when the switch is to be used.
uint16_t FWDV_SETUP_ADR_KIND(const FWDV_SETUP *s);
uint32_t FWDV_SETUP_GET_FLAGS(const FWDV_SETUP *s);
void FWDV_SETUP_SET_FLAGS(FWDV_SETUP *s, uint32_t flags);
// The settings and their length; a longer block is refused (0).
const uint8_t *FWDV_SETUP_COMPRESSION(const FWDV_SETUP *s, uint16_t *length);
int32_t FWDV_SETUP_SET_COMPRESSION(FWDV_SETUP *s, const void *data, uint32_t length);
uint16_t FWDV_SETUP_GET_PORT(const FWDV_SETUP *s);
void FWDV_SETUP_SET_PORT(FWDV_SETUP *s, uint16_t port);
// As stored; FWDV_SETUP_CAPTURE_BUFFER answers the size in use (at least 125).
uint32_t FWDV_SETUP_GET_CAPTURE_BUFFER(const FWDV_SETUP *s);
uint32_t FWDV_SETUP_CAPTURE_BUFFER(const FWDV_SETUP *s);
void FWDV_SETUP_SET_CAPTURE_BUFFER(FWDV_SETUP *s, uint32_t frames);
uint32_t FWDV_SETUP_GET_FORMAT(const FWDV_SETUP *s);
void FWDV_SETUP_SET_FORMAT(FWDV_SETUP *s, uint32_t format);
// Length-prefixed, at most 63 characters (longer names are cut).
const uint8_t *FWDV_SETUP_MIRROR(const FWDV_SETUP *s);
void FWDV_SETUP_SET_MIRROR(FWDV_SETUP *s, const uint8_t *volume);

// The auto switch's five-byte command: AA 05 01 d (B0 + d), d = 0 to
// route the switch for output, 1 for input; the last byte is the low byte
// of the sum of the first four.
constexpr uint32_t FWDV_SWITCH_COMMAND_SIZE = 5;
void FWDV_SWITCH_COMMAND(int32_t input, uint8_t out[FWDV_SWITCH_COMMAND_SIZE]);
