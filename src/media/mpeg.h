/*
 * mpeg.h -- MPEG streams in media file access ('mpg ', 'mpa ', 'mpv ',
 * 'vob ' read; those and 'mp4 ' written), and a small demultiplexer
 * framework with the parsers of the system layer's pack header and system
 * header.
 *
 * The file side is thin: the description reads the first 100000 bytes
 * (delivered to the client as an ordinary read, event 3, before event 1)
 * and marks the file as multiplexed ('muxd'); sample reads address samples
 * of the description's sample size; writes append at the write position.
 *
 * No scanner feeds the demultiplexer yet: its hook parses the headers it is
 * handed (messages 4 and 5, the bytes from the start code on) and logs the
 * streams found (messages 8 to 14).
 *
 * Main thread only; the parse state is one per process.
 */
#pragma once
#include <cstdint>

#include "media/dff.h"

extern const DFF_FORMAT_DESC gDFF_MPEG_FORMAT;

constexpr uint32_t DFF_MPEG_DESCRIBE_BYTES = 100000;

struct MPEG_DEMUX;
// (demultiplexer, message, a, b, c, d, context) -> 1.
typedef int32_t (*MPEG_DEMUX_HOOK)(MPEG_DEMUX *demux, uint32_t message, uintptr_t a, uint32_t b, uintptr_t c,
                                   uintptr_t d, uintptr_t context);

// Demultiplexer messages.
enum : uint32_t {
    MPEG_DMUX_NEW           = 0,    // clears the parse state
    MPEG_DMUX_KILL          = 1,
    MPEG_DMUX_PACK_HEADER   = 4,    // b = size, c = header bytes
    MPEG_DMUX_SYSTEM_HEADER = 5,    // b = size, c = header bytes
    MPEG_DMUX_FOUND_RESERVED = 8,   // 8..14: a stream was found, b = size
    MPEG_DMUX_FOUND_PRIVATE1 = 9,
    MPEG_DMUX_FOUND_PRIVATE2 = 10,
    MPEG_DMUX_FOUND_PADDING  = 11,
    MPEG_DMUX_FOUND_AUDIO    = 12,
    MPEG_DMUX_FOUND_VIDEO    = 13,
    MPEG_DMUX_FOUND_UNKNOWN  = 14,
};

struct MPEG_DEMUX {
    MPEG_DEMUX *next, *prev;   // in gMPEG_DEMUX
    uint32_t word;             // given at creation
    MPEG_DEMUX_HOOK hook;
    uintptr_t context;
    uint32_t zero;
};
extern MPEG_DEMUX *gMPEG_DEMUX;   // the living demultiplexers, newest first

// Stream flags and found flags of the parse state.
enum : uint32_t {
    MPEG_SF_MPEG1 = 1,
    MPEG_SF_MPEG2 = 2,
    MPEG_SF_FIXED = 4,
    MPEG_SF_AUDIO = 8,
    MPEG_SF_VIDEO = 16,
    MPEG_FOUND_PACK   = 1,
    MPEG_FOUND_SYSTEM = 2,
};

struct MPEG_PARSE_STATE {
    uint32_t streamFlags;
    uint32_t foundFlags;
    uint64_t scr;           // system clock reference, its low 32 bits
    uint32_t muxRate;       // bytes per second: the field x 50
    uint32_t rateBound;     // bytes per second: the field x 50
    uint8_t lastVideoId;
    uint8_t lastAudioId;
};
extern MPEG_PARSE_STATE gMPEG_PARSE_STATE;

// 0 without a hook or memory. Linked into the list; message 0 is sent.
MPEG_DEMUX *MPEG_DEMUX_NEW(MPEG_DEMUX_HOOK hook, uintptr_t context, uint32_t word);
// Message 1, then unlinked and freed.
void MPEG_DEMUX_KILL(MPEG_DEMUX *demux);
int32_t _MPEG_DEMUX_SEND_MESSAGE(MPEG_DEMUX *demux, uint32_t message, uintptr_t a, uint32_t b, uintptr_t c,
                                 uintptr_t d);
// The hook the file description installs (parses into gMPEG_PARSE_STATE).
int32_t _DFF_MPG_HEADER_TO_PROPS_READ_DMUX(MPEG_DEMUX *demux, uint32_t message, uintptr_t a, uint32_t b, uintptr_t c,
                                           uintptr_t d, uintptr_t context);

// The next `count` bits (at most 32), most significant first. Bits past
// `size` read as 0 and the position stays at `size`. Null bytes: the
// reader goes to byte 4, bit 7 (just after a start code) and 0 is returned.
uint32_t _MPEG_GET_BITS(uint32_t count, const uint8_t *bytes, uint32_t size, uint32_t *bytePos, uint32_t *bitPos);
// A pack header (despite the name), bytes from its start code on. 1; 0
// when a marker bit is 0.
int32_t _MPEG_PARSE_PES_HEADER(MPEG_PARSE_STATE *state, const uint8_t *bytes, uint32_t size);
// A system header, bytes from its start code on. 1; 0 when a marker bit is 0.
int32_t _MPEG_PARSE_SYSTEM_HEADER(MPEG_PARSE_STATE *state, const uint8_t *bytes, uint32_t size);

int32_t _DFF_MPG_DESCRIBE(DFF_FILE *file);
