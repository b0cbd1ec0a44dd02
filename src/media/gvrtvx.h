/*
 * gvrtvx.h -- the TVX stream modules: a live audio and video stream
 * between stations. The encoder (kind 16, "TVX Encoder") pairs raw audio
 * blocks and video frames into TVX packets, serves them to every client of
 * its TCP server and pushes them on a 'tvxf' output; the decoder (kind 17,
 * "TVX Decoder") takes packets from an encoder as its client (or from a
 * 'tvxf' input) and pushes descriptions, audio blocks and video frames on
 * its two outputs. Three values travel with every packet; a decoder's
 * control message ('Amsk') changes the first.
 *
 * Packet (message type 1; one block on the router), big-endian:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    version: 2 (1: a packet without values)
 *   4      4    0
 *   8      12   values 1 to 3 ('Amsk', 'Vu12', 'Vu56' of the encoder)
 *   20     4    audio description length: 0 or 1276
 *   24     4    video description length: 0 or 1276
 *   28     4    audio data length
 *   32     4    video data length
 *   36          audio description, video description (datadesc.h, wire
 *               form), audio data, video data
 * A version word above 100 marks a peer of the other byte order: the
 * words after it and both descriptions are swapped on reading.
 *
 * Control message (type 2, decoder to encoder), 16 bytes, big-endian:
 * marker 1, value 1, two more values (the encoder keeps value 1 only); a
 * marker not reading 1 marks the other byte order.
 *
 * The encoder's server listens as the file-transfer server does: on
 * loopback unless the process listens on all interfaces, answering this
 * machine and the stations of "TVX Peers" (one IPv4 address a line,
 * beside the settings). A client sent to by more than 10 waiting messages
 * gets packets without video, past 40 nothing. A decoder 25 messages
 * behind drops packets; after a failed connection it tries again every
 * 3 s, and after each connection it describes both outputs again.
 *
 * Main thread only: router hooks, the server's and client's idles.
 */
#pragma once
#include <cstdint>

#include "media/mst.h"

constexpr uint32_t TVX_VERSION = 2;
constexpr uint32_t TVX_HEAD_SIZE = 36;
constexpr uint32_t TVX_CONTROL_SIZE = 16;
constexpr uint32_t TVX_MSG_PACKET = 1;    // message types of the client/server layer
constexpr uint32_t TVX_MSG_CONTROL = 2;
constexpr uint32_t TVX_SEND_VIDEO_BELOW = 10;   // waiting messages: full packets below
constexpr uint32_t TVX_SEND_ANY_UP_TO = 40;     // audio only up to, nothing past
constexpr uint32_t TVX_DECODE_BELOW = 25;       // the decoder's waiting messages
constexpr uint32_t TVX_RETRY_SECONDS = 3;
constexpr uint16_t TVX_SERVER_PIPES = 40;
constexpr uint32_t TVX_VALUE1_START = 0x20001;

// Module properties (MST_TRANSCODER_SET_PROPERTY codes).
constexpr uint32_t TVX_PROP_PORT = CP_FOURCC("IPPO");       // u16
constexpr uint32_t TVX_PROP_VALUE1 = CP_FOURCC("Amsk");     // u32
constexpr uint32_t TVX_PROP_VALUE2 = CP_FOURCC("Vu12");
constexpr uint32_t TVX_PROP_VALUE3 = CP_FOURCC("Vu56");
constexpr uint32_t TVX_PROP_CALLBACK = CP_FOURCC("qzts");   // the data pointer is the callback
constexpr uint32_t TVX_PROP_REFCON = CP_FOURCC("COMR");     // the data pointer is the refcon
constexpr uint32_t TVX_PROP_ADDRESS = CP_FOURCC("CLSa");    // 456-byte CLS_ADR

// (value 1, value 2, value 3, refcon)
typedef void (*TVX_CALLBACK)(uint32_t value1, uint32_t value2, uint32_t value3, uintptr_t refcon);

// A packet read: pointers into the bytes read, descriptions in this
// machine's order.
struct TVX_PACKET_VIEW {
    uint32_t version;          // as read, in the sender's order
    uint32_t values[3];        // 0 for a version-1 packet
    uint8_t hasAudioDesc, hasVideoDesc;
    DATA_DESCRIPTION audioDesc, videoDesc;
    const uint8_t *audio, *video;
    uint32_t audioLength, videoLength;
};

// Checks every length before unpacking: descriptions 0 or 1276 long and
// whole (size 1276, names, sound parameters and codec data within their
// fields), none of drawing contexts (DD_SUBTYPE_DRAWING), 36 plus all
// lengths within size. 1, or 0 for a bad packet (dropped and counted).
int32_t TVX_PACKET_READ(const uint8_t *data, uint32_t size, TVX_PACKET_VIEW *out);
// The bytes of a packet (version 2): the size it needs, and writes it
// when out is given. Descriptions and data may be null.
uint32_t TVX_PACKET_WRITE(uint8_t *out, const uint32_t values[3], const DATA_DESCRIPTION *audioDesc,
                          const DATA_DESCRIPTION *videoDesc, const uint8_t *audio, uint32_t audioLength,
                          const uint8_t *video, uint32_t videoLength);
// The control message {1, value1, value2, value3}.
void TVX_CONTROL_WRITE(uint8_t out[TVX_CONTROL_SIZE], uint32_t value1, uint32_t value2, uint32_t value3);
// Its values, in either byte order; 0 unless size is 16.
int32_t TVX_CONTROL_READ(const uint8_t *data, uint32_t size, uint32_t values[3]);

extern const MST_MODULE_DESC gMST_TVX_ENCODER;
extern const MST_MODULE_DESC gMST_TVX_DECODER;

// Bad packets the decoders of this process dropped (each also reported).
uint32_t TVX_PACKETS_DROPPED(void);
