/*
 * packet.h -- CLS_PAD: typed messages framed into packets on a pipe.
 *
 * A message (a four-character type and a block of bytes) is compressed as
 * the pipe's flags say, cut into packets of at most the pipe's maximum
 * packet size, queued and written one at a time; the receiver reads headers
 * and bodies as bytes arrive, resynchronises on damage, collects the parts
 * of each message and hands it whole to the owner's data procedure. Link
 * control (linkctl.h) and file packets (filepkt.h) use the same header and
 * the same loops.
 *
 * Packet header, 44 bytes, big-endian on the wire:
 *   OFFSET SIZE DESCRIPTION
 *   0      8    nothing; the receiver ignores it
 *   8      4    local delivery: the receiving pipe's handle; else nothing
 *   12     2    wire length: 44 + data length
 *   14     2    nothing
 *   16     4    magic 'MwAf'
 *   20     4    message type; 0 marks a raw packet (sent without header)
 *   24     4    flags, CLS_PAD_F_*
 *   28     4    total length of the message as sent, over all its parts
 *   32     4    data length of this packet (at most 65491)
 *   36     4    part count, at least 1
 *   40     4    part number, 1 .. part count
 *
 * While the peer takes bundles, a message of one packet made for the out
 * queue is written straight into the open bundle at the queue's tail (one
 * is opened when there is none or it is full), so that a run of small
 * messages costs one copy each and no packet of its own; a bundle that
 * holds one message when it is written goes as that message's packet. A
 * replacing message looks for its predecessor inside open bundles too.
 * A received bundle's plain messages are delivered from the bundle itself
 * (it waits in the in queue until its last is out).
 *
 * Received parts of a multi-part message that arrive in order are read
 * straight into the block of the whole message (the pipe's assembly);
 * once every part is in, one packet holding that block (CLS_PACKET::message)
 * waits in the in queue for delivery. Parts out of order, repeated or of
 * another message first turn what the assembly holds back into queued
 * part packets, so that the rules below apply to them unchanged.
 *
 * In memory a packet is one pointer block: a CLS_PACKET (queue links, the
 * pipe, the receive fill count, the written mark and the header in host
 * order), then the 44 wire bytes of the header, then the data. The wire
 * bytes are made from the host header just before the packet is written,
 * so header and data go out in one write.
 *
 * Invariants:
 *  (1) a packet is in at most one queue, or is a pipe's current or partly
 *      received packet, never two of these at once;
 *  (2) the current out packet stays untouched from its write until the
 *      transport's write-done answer releases it (one packet in flight);
 *  (3) head.length bytes of data follow the wire header; a received
 *      packet's fill runs from 44 to 44 + head.length.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/pipe.h"
#include "core/memory.h"

constexpr uint32_t CLS_PAD_HEADER_SIZE = 44;
constexpr uint32_t CLS_PAD_MAGIC = 0x4D774166;          // 'MwAf'
constexpr uint32_t CLS_PAD_MAX_DATA = 65535 - CLS_PAD_HEADER_SIZE;   // 65491
constexpr uint32_t CLS_PAD_DEFAULT_MAX_MESSAGE = 64u << 20;          // reassembly cap
constexpr uint32_t CLS_PAD_KEPT_LEAST = 4096;   // wire bytes of a packet sent from itself (TCP), not copied
constexpr uint32_t CLS_PAD_SEND_NOW_LEAST = 32u << 10;   // a multi-part message sent straight from its bytes (TCP)
constexpr uint32_t CLS_PAD_OUT_BUDGET = 1u << 20;                   // bytes written per pump
constexpr uint32_t CLS_PAD_OUT_WAIT_FRAMES = 1;                    // the longest a producer's message waits
constexpr uint32_t CLS_PAD_IN_BUDGET = 1u << 20;                    // bytes read per pump (and one packet)

// Message types the layer itself uses.
constexpr uint32_t CLS_PAD_TYPE_RAW = 0;
constexpr uint32_t CLS_PAD_TYPE_BUNDLE = 0x50434B53;   // 'PCKS'
constexpr uint32_t CLS_PAD_TYPE_POLL = 0x504F4C4C;     // 'POLL'
constexpr uint32_t CLS_PAD_TYPE_CONFIG = 0x4E494C4C;   // 'NILL'
constexpr uint32_t CLS_PAD_TYPE_NULL = 0x4E554C4C;     // 'NULL'

// Header flags.
enum : uint32_t {
    CLS_PAD_F_EMPTY = 0x1,        // no data at all
    CLS_PAD_F_FILE = 0x2,         // file start (part 1) or data-stream packet
    CLS_PAD_F_FILE_RSRC = 0x4,    // resource-stream packet
    CLS_PAD_F_URGENT = 0x8,
    CLS_PAD_F_RESET = 0x10,
    CLS_PAD_F_POLL_REQUEST = 0x20,
    CLS_PAD_F_POLL_REPLY = 0x40,
    CLS_PAD_F_RLE = 0x80,         // message run-length packed
    CLS_PAD_F_ENCIPHERED = 0x100,
    CLS_PAD_F_CONFIG = 0x200,
    CLS_PAD_F_HUFFMAN = 0x400,
    CLS_PAD_F_PRIVATE = 0x800,    // private control message; the type is its code
    CLS_PAD_F_BUNDLE = 0x1000,
};

// Error codes of the packet layer's reports.
enum : int32_t {
    CLS_PAD_ERR_BUNDLE = -1,
    CLS_PAD_ERR_MISSING = -2998,
    CLS_PAD_ERR_RETRY = -2999,
    CLS_PAD_ERR_INPUT = -3000,
};

struct CLS_PAD_HEADER {
    uint8_t unused0[8];
    uint32_t pipe;          // local delivery: the receiving pipe's handle
    uint16_t wireLength;
    uint16_t unused14;
    uint32_t magic;
    uint32_t type;
    uint32_t flags;
    uint32_t total;
    uint32_t length;
    uint32_t partCount;
    uint32_t partNumber;
};
static_assert(sizeof(CLS_PAD_HEADER) == 44 && offsetof(CLS_PAD_HEADER, wireLength) == 12 &&
              offsetof(CLS_PAD_HEADER, magic) == 16 && offsetof(CLS_PAD_HEADER, partNumber) == 40);

// Host <-> big-endian; its own inverse.
void CLS_PAD_HEADER_SWIXEL(CLS_PAD_HEADER *h);
// The 44 wire bytes of a host-order header, and back.
void CLS_PAD_HEADER_TO_WIRE(const CLS_PAD_HEADER *h, uint8_t *wire);
void CLS_PAD_HEADER_FROM_WIRE(const uint8_t *wire, CLS_PAD_HEADER *h);

struct CLS_PACKET {
    LLD links;
    CLS_PIPE *pipe;
    uint32_t fill;          // receiving: bytes in so far, from 44
    uint8_t written;        // sending: handed to the transport
    uint8_t plainMembers;   // received bundle: every member a whole plain message, checked
    uint8_t reserved[2];
    CLS_PAD_HEADER head;    // host order
    // A received message put together as its parts arrived: the whole
    // message's block (head.total bytes), owned by the packet; then the
    // packet has no data of its own. Null otherwise.
    void *message;
    // A bundle's messages ('PCKS'): sending, those it holds (an open bundle
    // in the out queue takes the small messages made after it, see
    // CLS_PAD_MAKE); received, those still to be delivered from it (fill
    // is then the offset of the next). 0 for any other packet.
    uint32_t members;
    uint32_t memberType;    // sending: the type all its messages share, else 0
    // then 44 wire header bytes, then head.length data bytes
};

inline uint8_t *CLS_PAD_WIRE(CLS_PACKET *p) { return reinterpret_cast<uint8_t *>(p + 1); }
inline uint8_t *CLS_PAD_DATA(CLS_PACKET *p) { return CLS_PAD_WIRE(p) + CLS_PAD_HEADER_SIZE; }

// The pipe's packet slots, which the pipe keeps untyped.
inline CLS_PACKET *&CLS_PAD_OUT_QUEUE(CLS_PIPE *p) { return reinterpret_cast<CLS_PACKET *&>(p->outQueue); }
inline CLS_PACKET *&CLS_PAD_IN_QUEUE(CLS_PIPE *p) { return reinterpret_cast<CLS_PACKET *&>(p->inQueue); }
inline CLS_PACKET *&CLS_PAD_CURRENT(CLS_PIPE *p) { return reinterpret_cast<CLS_PACKET *&>(p->curOut); }
inline CLS_PACKET *&CLS_PAD_PARTIAL(CLS_PIPE *p) { return reinterpret_cast<CLS_PACKET *&>(p->partIn); }
inline CLS_PACKET *&CLS_PAD_FILE_REQUEST(CLS_PIPE *p) { return reinterpret_cast<CLS_PACKET *&>(p->fileRequest); }

// A new zeroed packet with room for length data bytes, the magic set and
// part 1 of 1; null when memory fails.
CLS_PACKET *CLS_PAD_NEW(CLS_PIPE *pipe, uint32_t type, uint32_t flags, uint32_t length);

/*
 * The data procedure receives every complete message and owns the block
 * from then on (null for an empty message).
 */
typedef void (*CLS_DATAPROC)(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
// The file procedure (filepkt.h); declared here for the pump's signature.
struct CP_FSSPEC;
typedef uint32_t (*CLS_FILEPROC)(uintptr_t user, uint16_t code, CP_FSSPEC *spec, uint32_t type,
                                 uint32_t announced, CLS_PIPE *pipe, uint32_t extraLength, const void *extra);
// (message type, queued data, new data) -> non-zero: the queued one may be overwritten.
typedef int32_t (*CLS_PAD_COMPARE)(uint32_t type, const void *queued, const void *fresh);

int32_t CLS_PAD_MAKE(CLS_PACKET **queue, CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t type,
                     uint32_t maxPacketSize, int32_t urgent);
// The run-length items of a message's bytes from .. to - 1, packed before
// the message was put together (MEM_RLE_ENCODE_AROUND): a pipe that packs
// runs packs only the bytes around them.
struct CLS_PAD_PREPACKED {
    uint32_t from, to;
    const uint8_t *items;
    uint32_t length;
};
int32_t CLS_PAD_MAKE_EXTENDED(CLS_PACKET **queue, CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t type,
                              uint32_t maxPacketSize, int32_t urgent, int32_t front, int32_t replace,
                              CLS_PAD_COMPARE compare, const CLS_PAD_PREPACKED *prepacked = nullptr);
// Non-zero when the pipe's messages travel run-length packed.
int32_t CLS_PAD_PACKS_RUNS(const CLS_PIPE *pipe);
// What a queue holds, with every message a bundle holds counted on its own:
// the packets as they were made, and the messages (a multi-part message
// once, by its first part).
uint32_t CLS_PAD_QUEUED_PACKETS(const CLS_PACKET *queue);
uint32_t CLS_PAD_QUEUED_MESSAGES(const CLS_PACKET *queue);
// Puts a packet into a queue by the insertion rules; may free it (replace).
void _CLS_PAD_INSERT_IN_QUE(CLS_PACKET **queue, CLS_PACKET *packet, int32_t urgent, int32_t front,
                            int32_t replace, CLS_PAD_COMPARE compare);
void CLS_PAD_DISPOSE(CLS_PACKET **queue);
// Frees one packet that is in no queue.
void CLS_PAD_FREE(CLS_PACKET **packet);

int32_t CLS_PROCESS_PIPE_PACKETS(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user);
int32_t CLS_PROCESS_PIPE_IN_PACKETS(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user);
int32_t CLS_PROCESS_PIPE_OUT_PACKETS(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user);
// A producer sending a long run of messages of one type (a query's parts)
// lets them wait in the transport, to leave in whole segments, while it is
// still making the next (on 1); on 0 it is done, and what waits goes out.
// Any other message sent meanwhile pushes what waits before it, and
// nothing waits longer than CLS_PAD_OUT_WAIT_FRAMES. Producers
// of one pipe count up and down; the pipe's cleanup ends every wait.
void CLS_PIPE_OUTPUT_WAIT(CLS_PIPE *pipe, uint32_t type, int32_t on);
int32_t CLS_PAD_CHECK(CLS_PACKET **inQueue, CLS_PIPE *pipe, CLS_DATAPROC data, uintptr_t user);

// Dispatches a complete received packet (bundles, polls, control, file
// packets, or the in queue); takes the packet.
void _CLS_PROCESS_PIPE_IN_COMPLETE(CLS_PIPE *pipe, CLS_PACKET *packet, CLS_DATAPROC data, CLS_FILEPROC file,
                                   uintptr_t user);

/*
 * What a pipe's unfinished input holds: the data of the packets waiting
 * for reassembly and of the packet being read. A pipe holds the parts of
 * one multi-part message at a time, at most its cap (the pipe's heldMax,
 * or the message cap): a part of another message drops the parts of an
 * unfinished one, and a message over the cap (or a part beyond its
 * message's total) refuses the pipe's input and closes it.
 */
uint32_t CLS_PAD_HELD_BYTES(CLS_PIPE *pipe);

/*
 * The largest message reassembly accepts (after compression, and the most
 * a decoder may produce); larger ones are refused like a missing part.
 */
void CLS_PAD_SET_MAX_MESSAGE(uint32_t bytes);
uint32_t CLS_PAD_GET_MAX_MESSAGE(void);

// "PAD Input error (Missed data)" with the header's bytes, to the debug log,
// within the pipe's report limit (pipe.h, CLS_PIPE_REPORT).
void CLS_PAD_REPORT_MISSED_DATA(CLS_PIPE *pipe, const char *location, const uint8_t *header, uint32_t length);

// The packet layer's part of a pipe's cleanup: queues, the current and the
// partly received packet, the file state (filepkt.h).
void CLS_PAD_PIPE_CLEANUP(CLS_PIPE *pipe);
