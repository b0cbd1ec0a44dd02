/*
 * packet.cpp -- CLS_PAD: making, queueing, bundling, writing, reading,
 * reassembling and delivering packets on a pipe.
 *
 * Divisions, in order: the header and its byte order; making messages
 * and the insertion rules; sending and bundling; receiving, resynchronising
 * and dispatch; reassembly and delivery; the pump.
 *
 * Distrust of the peer: a header is refused like one without the magic
 * when its data length exceeds 65491 or its part number lies outside
 * 1 .. part count; reassembly refuses totals above the cap and parts that
 * overrun their total, as a missing part; a bundle member must lie wholly
 * inside its bundle. Refusing a header discards all waiting input and all
 * incomplete messages; the next bytes are read as a new header. A pipe
 * holds one unfinished message at a time, within its cap (packet.h,
 * CLS_PAD_HELD_BYTES); one pump reads at most CLS_PAD_IN_BUDGET bytes, so
 * complete messages are delivered before more is read.
 */
#include "comm/packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "comm/filepkt.h"
#include "comm/linkctl.h"
#include "comm/padstat.h"
#include "comm/tcp.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/message.h"
#include "core/packers.h"
#include "core/strings.h"
#include "core/tools.h"

static uint32_t sMaxMessage = CLS_PAD_DEFAULT_MAX_MESSAGE;
constexpr uint32_t UNBUNDLE_LIMIT = 10000;
constexpr uint32_t COMPRESS_NONE = 0, COMPRESS_RLE = 1, COMPRESS_HUFFMAN = 2;

void CLS_PAD_SET_MAX_MESSAGE(uint32_t bytes) { sMaxMessage = bytes ? bytes : CLS_PAD_DEFAULT_MAX_MESSAGE; }
uint32_t CLS_PAD_GET_MAX_MESSAGE(void) { return sMaxMessage; }

/* ---- header --------------------------------------------------------------- */

void CLS_PAD_HEADER_SWIXEL(CLS_PAD_HEADER *h)
{
    if (!h) return;
    h->pipe = CORE_BE(h->pipe);
    h->wireLength = CORE_BE(h->wireLength);
    h->unused14 = CORE_BE(h->unused14);
    h->magic = CORE_BE(h->magic);
    h->type = CORE_BE(h->type);
    h->flags = CORE_BE(h->flags);
    h->total = CORE_BE(h->total);
    h->length = CORE_BE(h->length);
    h->partCount = CORE_BE(h->partCount);
    h->partNumber = CORE_BE(h->partNumber);
}

void CLS_PAD_HEADER_TO_WIRE(const CLS_PAD_HEADER *h, uint8_t *wire)
{
    CLS_PAD_HEADER w = *h;
    CLS_PAD_HEADER_SWIXEL(&w);
    std::memcpy(wire, &w, CLS_PAD_HEADER_SIZE);
}

void CLS_PAD_HEADER_FROM_WIRE(const uint8_t *wire, CLS_PAD_HEADER *h)
{
    std::memcpy(h, wire, CLS_PAD_HEADER_SIZE);
    CLS_PAD_HEADER_SWIXEL(h);
}

// A header the receiver can take: the magic, a data length that fits one
// packet and a part number inside its count.
static bool headerAcceptable(const CLS_PAD_HEADER &h)
{
    return h.magic == CLS_PAD_MAGIC && h.length <= CLS_PAD_MAX_DATA && h.partCount >= 1 && h.partNumber >= 1 &&
           h.partNumber <= h.partCount;
}

// A packet's head for one whole message of `length` bytes; `p`'s head is
// zeroed unless `cleared`.
static CLS_PACKET *initPacket(CLS_PACKET *p, CLS_PIPE *pipe, uint32_t type, uint32_t flags, uint32_t length,
                              bool cleared)
{
    if (!cleared) std::memset(static_cast<void *>(p), 0, sizeof(CLS_PACKET) + CLS_PAD_HEADER_SIZE);
    p->pipe = pipe;
    p->head.magic = CLS_PAD_MAGIC;
    p->head.type = type;
    p->head.flags = flags;
    p->head.total = length;
    p->head.length = length;
    p->head.partCount = 1;
    p->head.partNumber = 1;
    p->head.wireLength = uint16_t(CLS_PAD_HEADER_SIZE + length);
    return p;
}

// A new packet; its data is zeroed only when asked (the callers that fill
// all of it at once, or read it from the wire, skip that pass).
static CLS_PACKET *newPacket(CLS_PIPE *pipe, uint32_t type, uint32_t flags, uint32_t length, bool clearData)
{
    const uint32_t head = uint32_t(sizeof(CLS_PACKET)) + CLS_PAD_HEADER_SIZE;
    auto *p = static_cast<CLS_PACKET *>(MEM_NEW_PTR(head + length, MEM_F_ALLOC | (clearData ? uint32_t(MEM_F_CLEAR) : 0u)));
    return p ? initPacket(p, pipe, type, flags, length, clearData) : nullptr;
}

CLS_PACKET *CLS_PAD_NEW(CLS_PIPE *pipe, uint32_t type, uint32_t flags, uint32_t length)
{
    return newPacket(pipe, type, flags, length, true);
}

void CLS_PAD_FREE(CLS_PACKET **packet)
{
    if (!packet || !*packet) return;
    MEM_DISPOSE_PTR(&(*packet)->message);
    MEM_DISPOSE_PTR(packet);
}

static void unlinkPacket(CLS_PACKET **queue, CLS_PACKET *p) { MEM_LLD_UNLINK(p, queue); }

static CLS_PACKET *nextPacket(CLS_PACKET *p) { return reinterpret_cast<CLS_PACKET *>(p->links.next); }

void CLS_PAD_DISPOSE(CLS_PACKET **queue)
{
    if (!queue) return;
    while (*queue) {
        CLS_PACKET *p = *queue;
        unlinkPacket(queue, p);
        CLS_PAD_FREE(&p);
    }
}

// Reports about what a pipe's peer sent go through the pipe's rate limit.
static void reportC(CLS_PIPE *pipe, const char *text, int32_t code, const char *info)
{
    CLS_PIPE_REPORT(pipe, text, code, info, nullptr);
}

static void reportAt(CLS_PIPE *pipe, const char *text, int32_t code, const char *location)
{
    CLS_PIPE_REPORT(pipe, text, code, "", location);
}

void CLS_PAD_REPORT_MISSED_DATA(CLS_PIPE *pipe, const char *location, const uint8_t *header, uint32_t length)
{
    if (!CLS_PIPE_REPORT_DUE(pipe)) return;
    uint8_t text[64], where[64];
    STR_C2P("PAD Input error (Missed data)", text);
    STR_C2P(location, where);
    CP_CORE_DEBUG(text, CLS_PAD_ERR_INPUT, where, header, length);
}

/* ---- making messages ----------------------------------------------------- */

static bool singlePart(const CLS_PACKET *p) { return p->head.partCount == 1; }

static uint32_t messagePacking(const CLS_PIPE *pipe)
{
    return pipe ? (pipe->flags & CLS_PIPE_F_MSG_COMP_MASK) >> CLS_PIPE_F_MSG_COMP_SHIFT : COMPRESS_NONE;
}

int32_t CLS_PAD_PACKS_RUNS(const CLS_PIPE *pipe) { return messagePacking(pipe) == COMPRESS_RLE; }

// A member's header as it travels in a bundle: one packet of one message.
// Written field by field: the bytes of CLS_PAD_HEADER_TO_WIRE, without the
// header's round trip through memory.
static void memberHeader(uint8_t *wire, uint32_t type, uint32_t flags, uint32_t length)
{
    std::memset(wire, 0, 16);
    CORE_PUT_BE16(wire + offsetof(CLS_PAD_HEADER, wireLength), uint16_t(CLS_PAD_HEADER_SIZE + length));
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, magic), CLS_PAD_MAGIC);
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, type), type);
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, flags), flags);
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, total), length);
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, length), length);
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, partCount), 1);
    CORE_PUT_BE32(wire + offsetof(CLS_PAD_HEADER, partNumber), 1);
}

// The data of the first message in an open bundle that a replacing
// single-part packet overwrites, by the rules for queued packets; null
// when none.
static uint8_t *bundledPredecessor(CLS_PACKET *bundle, CLS_PACKET *packet, CLS_PAD_COMPARE compare)
{
    const CLS_PAD_HEADER &h = packet->head;
    const bool packedOrCiphered = h.flags & (CLS_PAD_F_RLE | CLS_PAD_F_ENCIPHERED);
    uint8_t *at = CLS_PAD_DATA(bundle);
    for (uint32_t i = 0; i < bundle->members; i++) {
        CLS_PAD_HEADER m;
        CLS_PAD_HEADER_FROM_WIRE(at, &m);
        uint8_t *data = at + CLS_PAD_HEADER_SIZE;
        at = data + m.length;
        if (m.type != h.type || m.length != h.length) continue;
        if (packedOrCiphered ? m.flags != h.flags : compare && !compare(h.type, data, CLS_PAD_DATA(packet))) continue;
        return data;
    }
    return nullptr;
}

// The open bundle at the tail of an out queue when it takes `add` more
// bytes within `room` (its data's most), else null.
static CLS_PACKET *openBundleWithRoom(CLS_PACKET *queue, uint32_t add, uint32_t room)
{
    CLS_PACKET *bundle = queue ? reinterpret_cast<CLS_PACKET *>(queue->links.prev) : nullptr;
    if (!bundle || !bundle->members || bundle->written || bundle->head.length + add > room) return nullptr;
    return bundle;
}

// A message of one packet written behind the messages of an open bundle.
static inline void appendMember(CLS_PACKET *bundle, uint32_t type, uint32_t flags, const uint8_t *data, uint32_t length)
{
    uint8_t *out = CLS_PAD_DATA(bundle) + bundle->head.length;
    memberHeader(out, type, flags, length);
    if (length) {
        std::memcpy(out + CLS_PAD_HEADER_SIZE, data, length);
        if (flags & CLS_PAD_F_ENCIPHERED) MEM_ENCRYPT(out + CLS_PAD_HEADER_SIZE, length);
    }
    bundle->head.length += CLS_PAD_HEADER_SIZE + length;
    bundle->head.total = bundle->head.length;
    bundle->head.wireLength = uint16_t(CLS_PAD_HEADER_SIZE + bundle->head.length);
    if (bundle->members++ && bundle->memberType != type) bundle->memberType = 0;
}

// A message of one packet written into the open bundle at the tail of the
// pipe's out queue (a new one when there is none or it has no room); false
// when it is not to be bundled.
static bool bundleMessage(CLS_PACKET **queue, CLS_PIPE *pipe, uint32_t type, uint32_t flags, const uint8_t *data,
                          uint32_t length)
{
    if (!pipe || !(pipe->flags & CLS_PIPE_F_BUNDLING) || queue != &CLS_PAD_OUT_QUEUE(pipe) ||
        type == CLS_PAD_TYPE_RAW)
        return false;
    const uint32_t room = std::min(pipe->maxPacket, uint32_t(65535));
    const uint32_t add = CLS_PAD_HEADER_SIZE + length;
    if (room <= CLS_PAD_HEADER_SIZE || add > room - CLS_PAD_HEADER_SIZE) return false;
    CLS_PACKET *bundle = openBundleWithRoom(*queue, add, room - CLS_PAD_HEADER_SIZE);
    if (!bundle) {
        bundle = newPacket(pipe, CLS_PAD_TYPE_BUNDLE, CLS_PAD_F_BUNDLE, room - CLS_PAD_HEADER_SIZE, false);
        if (!bundle) return false;
        bundle->head.total = bundle->head.length = 0;
        bundle->memberType = type;
        if (!*queue) CP_CORE_YIELD_NO_SLEEP();
        MEM_LLD_LINK_END(bundle, queue);
    }
    appendMember(bundle, type, flags, data, length);
    return true;
}

uint32_t CLS_PAD_QUEUED_PACKETS(const CLS_PACKET *queue)
{
    uint32_t n = 0;
    for (const CLS_PACKET *p = queue; p; p = reinterpret_cast<const CLS_PACKET *>(p->links.next))
        n += p->members ? p->members : 1;
    return n;
}

uint32_t CLS_PAD_QUEUED_MESSAGES(const CLS_PACKET *queue)
{
    uint32_t n = 0;
    for (const CLS_PACKET *p = queue; p; p = reinterpret_cast<const CLS_PACKET *>(p->links.next))
        n += p->members ? p->members : p->head.partNumber <= 1;
    return n;
}

void _CLS_PAD_INSERT_IN_QUE(CLS_PACKET **queue, CLS_PACKET *packet, int32_t urgent, int32_t front,
                            int32_t replace, CLS_PAD_COMPARE compare)
{
    (void)urgent;
    if (!queue || !packet) return;
    const CLS_PAD_HEADER &h = packet->head;
    if (replace) {
        if (h.partCount > 1 && h.partNumber == 1) {
            // The first queued message of that type goes with all its parts.
            for (CLS_PACKET *q = *queue; q; q = nextPacket(q)) {
                if (q->head.type != h.type || q->head.partNumber != 1 || q->head.partCount < 2) continue;
                const uint32_t total = q->head.total, type = q->head.type, count = q->head.partCount;
                for (uint32_t part = 1; part <= count; part++) {
                    for (CLS_PACKET *r = *queue; r; r = nextPacket(r)) {
                        if (r->head.type == type && r->head.total == total && r->head.partNumber == part) {
                            unlinkPacket(queue, r);
                            CLS_PAD_FREE(&r);
                            break;
                        }
                    }
                }
                break;
            }
        } else if (h.partCount == 1) {
            const bool packedOrCiphered = h.flags & (CLS_PAD_F_RLE | CLS_PAD_F_ENCIPHERED);
            if (!packedOrCiphered || !compare) {
                for (CLS_PACKET *q = *queue; q; q = nextPacket(q)) {
                    if (q->members && !q->written) {
                        if (uint8_t *queued = bundledPredecessor(q, packet, compare)) {
                            std::memcpy(queued, CLS_PAD_DATA(packet), h.length);
                            CLS_PAD_FREE(&packet);
                            return;
                        }
                        continue;
                    }
                    if (q->written || !singlePart(q) || q->head.type != h.type || q->head.length != h.length)
                        continue;
                    if (packedOrCiphered) {
                        if (q->head.flags != h.flags) continue;
                    } else if (compare && !compare(h.type, CLS_PAD_DATA(q), CLS_PAD_DATA(packet))) {
                        continue;
                    }
                    std::memcpy(CLS_PAD_DATA(q), CLS_PAD_DATA(packet), h.length);
                    CLS_PAD_FREE(&packet);
                    return;
                }
            }
        }
    }
    if (!*queue) CP_CORE_YIELD_NO_SLEEP();
    if (front && singlePart(packet)) MEM_LLD_LINK_BEFORE(packet, queue);
    else MEM_LLD_LINK_END(packet, queue);
}

// Kept out of line, so that the usual case above costs few instructions.
[[gnu::noinline]] static int32_t makeMessage(CLS_PACKET **queue, CLS_PIPE *pipe, const void *data, uint32_t size,
                                             uint32_t type, uint32_t maxPacketSize, int32_t urgent, int32_t front,
                                             int32_t replace, CLS_PAD_COMPARE compare,
                                             const CLS_PAD_PREPACKED *prepacked);

int32_t CLS_PAD_MAKE_EXTENDED(CLS_PACKET **queue, CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t type,
                              uint32_t maxPacketSize, int32_t urgent, int32_t front, int32_t replace,
                              CLS_PAD_COMPARE compare, const CLS_PAD_PREPACKED *prepacked)
{
    // The usual small message, on a bundling pipe that packs and enciphers
    // nothing, while the open bundle has room: straight behind its last.
    constexpr uint32_t kPlainBundling = CLS_PIPE_F_BUNDLING | CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_MSG_CRYPT;
    if (pipe && queue == &CLS_PAD_OUT_QUEUE(pipe) && size && data && !front && !replace &&
        (pipe->flags & kPlainBundling) == CLS_PIPE_F_BUNDLING && type != CLS_PAD_TYPE_RAW &&
        maxPacketSize > CLS_PAD_HEADER_SIZE && size <= std::min(maxPacketSize, uint32_t(65535)) - CLS_PAD_HEADER_SIZE) {
        const uint32_t room = std::min(pipe->maxPacket, uint32_t(65535));
        if (room > CLS_PAD_HEADER_SIZE)
            if (CLS_PACKET *bundle = openBundleWithRoom(*queue, CLS_PAD_HEADER_SIZE + size, room - CLS_PAD_HEADER_SIZE)) {
                appendMember(bundle, type, urgent ? uint32_t(CLS_PAD_F_URGENT) : 0u, static_cast<const uint8_t *>(data),
                             size);
                CLS_PAD_STAT_COMPRESSION(pipe, CLS_STAT_SENDING, size, size);
                return 1;
            }
    }
    return makeMessage(queue, pipe, data, size, type, maxPacketSize, urgent, front, replace, compare, prepacked);
}

// The wire header of a message's part.
static void partHeader(uint8_t *wire, uint32_t type, uint32_t flags, uint32_t total, uint32_t count, uint32_t number,
                       uint32_t length)
{
    CLS_PAD_HEADER h{};
    h.magic = CLS_PAD_MAGIC;
    h.type = type;
    h.flags = flags;
    h.total = total;
    h.length = length;
    h.partCount = count;
    h.partNumber = number;
    h.wireLength = uint16_t(CLS_PAD_HEADER_SIZE + length);
    CLS_PAD_HEADER_TO_WIRE(&h, wire);
}

// A large message with nothing before it on a TCP pipe goes out at once,
// straight from its bytes with each part's header between them, as far as
// the socket takes it: the kernel's is then its only copy. Returns the wire
// bytes taken (0: none; the caller makes packets of the rest).
static uint64_t sendPartsNow(CLS_PIPE *pipe, uint32_t type, uint32_t flags, const uint8_t *send, uint32_t sendSize,
                             uint32_t partSize, uint32_t count)
{
    if (!pipe || pipe->ops != &gCLS_TCP_TRANSPORT || (pipe->flags & (CLS_PIPE_F_LOCAL | CLS_PIPE_F_RESET_PENDING)) ||
        !CLS_PIPE_IS_OPEN(pipe) || CLS_PAD_OUT_QUEUE(pipe) || CLS_PAD_CURRENT(pipe) || CLS_PAD_FILE_SENDING(pipe) ||
        (pipe->outputWaiters && type == pipe->outputWaitType))   // a producer's messages wait for its next
        return 0;
    const uint32_t parts = std::min(count, OT_SEND_NOW_PIECES / 2);
    std::vector<uint8_t> heads(size_t(parts) * CLS_PAD_HEADER_SIZE);
    std::vector<OT_WRITE_PIECE> pieces(size_t(parts) * 2);
    // Each part's header is the first one's with its number (and the last
    // one's length) in place.
    partHeader(heads.data(), type, flags, sendSize, count, 1, std::min(partSize, sendSize));
    for (uint32_t i = 0; i < parts; i++) {
        const uint32_t length = std::min(partSize, sendSize - i * partSize);
        uint8_t *head = &heads[size_t(i) * CLS_PAD_HEADER_SIZE];
        if (i) {
            std::memcpy(head, heads.data(), CLS_PAD_HEADER_SIZE);
            CORE_PUT_BE32(head + offsetof(CLS_PAD_HEADER, partNumber), i + 1);
            if (length != partSize) {
                CORE_PUT_BE16(head + offsetof(CLS_PAD_HEADER, wireLength), uint16_t(CLS_PAD_HEADER_SIZE + length));
                CORE_PUT_BE32(head + offsetof(CLS_PAD_HEADER, length), length);
            }
        }
        pieces[2 * i] = {head, CLS_PAD_HEADER_SIZE};
        pieces[2 * i + 1] = {send + size_t(i) * partSize, length};
    }
    const int64_t n = CLS_PIPE_TCP_SEND_NOW(pipe, pieces.data(), parts * 2);
    if (n <= 0) return 0;
    CLS_PAD_STAT_ADD(pipe, CLS_STAT_BYTES_WRITTEN, uint32_t(n));
    return uint64_t(n);
}

// The general case of CLS_PAD_MAKE_EXTENDED.
static int32_t makeMessage(CLS_PACKET **queue, CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t type,
                           uint32_t maxPacketSize, int32_t urgent, int32_t front, int32_t replace,
                           CLS_PAD_COMPARE compare, const CLS_PAD_PREPACKED *prepacked)
{
    if (!queue) return 0;
    const uint32_t urgentFlag = urgent ? uint32_t(CLS_PAD_F_URGENT) : 0u;
    // No bytes, from a null block or not, travel as one empty message.
    if (size == 0) {
        if (!front && !replace && bundleMessage(queue, pipe, type, CLS_PAD_F_EMPTY | urgentFlag, nullptr, 0))
            return 1;
        CLS_PACKET *p = CLS_PAD_NEW(pipe, type, CLS_PAD_F_EMPTY | urgentFlag, 0);
        if (!p) return 0;
        _CLS_PAD_INSERT_IN_QUE(queue, p, urgent, front, replace, compare);
        return 1;
    }
    if (!data) return 0;
    // A maximum below a header and a byte would make parts of size 0.
    if (maxPacketSize <= CLS_PAD_HEADER_SIZE) {
        char info[48];
        std::snprintf(info, sizeof info, "maximum packet size %u", maxPacketSize);
        reportC(nullptr, "PAD Make error, packet size too small", CLS_PAD_ERR_INPUT, info);
        return 0;
    }
    const uint32_t partSize = std::min(maxPacketSize, uint32_t(65535)) - CLS_PAD_HEADER_SIZE;

    const uint8_t *send = static_cast<const uint8_t *>(data);
    uint32_t sendSize = size;
    void *packed = nullptr;
    uint32_t packFlag = 0;
    const uint32_t mode = messagePacking(pipe);
    if (size && mode == COMPRESS_RLE) {
        uint32_t n = 0;
        const int32_t rc = prepacked ? MEM_RLE_ENCODE_AROUND(data, size, prepacked->from, prepacked->to,
                                                             prepacked->items, prepacked->length, &packed, &n)
                                     : MEM_RLE_ENCODE(data, size, &packed, &n);
        if (rc == MEM_PACK_OK) sendSize = n, packFlag = CLS_PAD_F_RLE;
    } else if (size && mode == COMPRESS_HUFFMAN) {
        uint32_t n = 0;
        if (MEM_HUF_ENCODE(data, size, &packed, &n) == MEM_PACK_OK) sendSize = n, packFlag = CLS_PAD_F_HUFFMAN;
    }
    if (packFlag) send = static_cast<const uint8_t *>(packed);
    else if (packed) MEM_DISPOSE_PTR(&packed);
    CLS_PAD_STAT_COMPRESSION(pipe, CLS_STAT_SENDING, size, sendSize);

    const uint32_t count = sendSize <= partSize ? 1 : sendSize / partSize + (sendSize % partSize ? 1 : 0);
    const uint32_t cipher = pipe && (pipe->flags & CLS_PIPE_F_MSG_CRYPT) ? uint32_t(CLS_PAD_F_ENCIPHERED) : 0u;
    if (count == 1 && !front && !replace &&
        bundleMessage(queue, pipe, type, urgentFlag | packFlag | cipher, send, sendSize)) {
        if (packed) MEM_DISPOSE_PTR(&packed);
        return 1;
    }
    uint32_t first = 1;
    if (count > 1 && sendSize >= CLS_PAD_SEND_NOW_LEAST && !cipher && !front && !replace && type != CLS_PAD_TYPE_RAW &&
        pipe && queue == &CLS_PAD_OUT_QUEUE(pipe)) {
        uint64_t taken = sendPartsNow(pipe, type, urgentFlag | packFlag, send, sendSize, partSize, count);
        first = uint32_t(taken / (CLS_PAD_HEADER_SIZE + partSize)) + 1;
        taken %= CLS_PAD_HEADER_SIZE + partSize;
        const uint32_t len = first <= count ? std::min(partSize, sendSize - (first - 1) * partSize) : 0;
        if (taken && taken == CLS_PAD_HEADER_SIZE + len) {   // the last part, shorter, went whole
            first++;
            taken = 0;
        }
        CLS_PAD_STAT_ADD(pipe, CLS_STAT_SENT, first - 1);   // the parts gone whole (a cut one's rest counts when sent)
        // The part the socket took some of goes on as its rest of wire bytes.
        if (taken) {
            const uint32_t rest = CLS_PAD_HEADER_SIZE + len - uint32_t(taken);
            CLS_PACKET *p = newPacket(pipe, CLS_PAD_TYPE_RAW, 0, rest, false);
            if (!p) {
                MEM_DISPOSE_PTR(&packed);
                return 0;
            }
            uint8_t head[CLS_PAD_HEADER_SIZE];
            partHeader(head, type, urgentFlag | packFlag, sendSize, count, first, len);
            const uint32_t fromHead = taken < CLS_PAD_HEADER_SIZE ? CLS_PAD_HEADER_SIZE - uint32_t(taken) : 0;
            std::memcpy(CLS_PAD_DATA(p), head + (CLS_PAD_HEADER_SIZE - fromHead), fromHead);
            std::memcpy(CLS_PAD_DATA(p) + fromHead, send + size_t(first - 1) * partSize + (len - (rest - fromHead)),
                        rest - fromHead);
            _CLS_PAD_INSERT_IN_QUE(queue, p, urgent, front, replace, compare);
            first++;
        }
    }
    for (uint32_t i = first; i <= count; i++) {
        const uint32_t offset = (i - 1) * partSize;
        const uint32_t len = std::min(partSize, sendSize - offset);
        CLS_PACKET *p = newPacket(pipe, type, urgentFlag | packFlag | cipher, len, false);
        if (!p) {
            MEM_DISPOSE_PTR(&packed);
            return 0;
        }
        p->head.total = sendSize;
        p->head.partCount = count;
        p->head.partNumber = i;
        std::memcpy(CLS_PAD_DATA(p), send + offset, len);
        if (cipher) MEM_ENCRYPT(CLS_PAD_DATA(p), len);
        _CLS_PAD_INSERT_IN_QUE(queue, p, urgent, front, replace, compare);
    }
    MEM_DISPOSE_PTR(&packed);
    return 1;
}

int32_t CLS_PAD_MAKE(CLS_PACKET **queue, CLS_PIPE *pipe, const void *data, uint32_t size, uint32_t type,
                     uint32_t maxPacketSize, int32_t urgent)
{
    return CLS_PAD_MAKE_EXTENDED(queue, pipe, data, size, type, maxPacketSize, urgent, 0, 0, nullptr);
}

/* ---- sending --------------------------------------------------------------- */

static bool isFilePacket(const CLS_PACKET *p) { return p->head.flags & (CLS_PAD_F_FILE | CLS_PAD_F_FILE_RSRC); }

// Small packets at the head of the out queue travel as one 'PCKS' bundle.
static CLS_PACKET *makeBundle(CLS_PIPE *pipe)
{
    CLS_PACKET **queue = &CLS_PAD_OUT_QUEUE(pipe);
    const uint32_t max = std::min(pipe->maxPacket, uint32_t(65535));
    if (!*queue || max <= CLS_PAD_HEADER_SIZE) return nullptr;
    uint32_t size = CLS_PAD_HEADER_SIZE, count = 0;
    for (CLS_PACKET *q = *queue; q; q = nextPacket(q)) {
        if (isFilePacket(q)) continue;
        if (q->members) {   // a bundle made as its messages were: it goes as it is, after these
            if (count) break;
            unlinkPacket(queue, q);
            return q;
        }
        if (q->head.length < q->head.total) return nullptr;   // a part of a larger message
        if (q->head.type == CLS_PAD_TYPE_RAW) break;
        const uint32_t add = CLS_PAD_HEADER_SIZE + q->head.length;
        if (size + add > max) break;
        size += add;
        count++;
    }
    if (count < 2) return nullptr;
    CLS_PAD_STAT_PACK_ENCAPSULATED(pipe, CLS_STAT_SENDING, count - 1);
    CLS_PACKET *bundle = newPacket(pipe, CLS_PAD_TYPE_BUNDLE, CLS_PAD_F_BUNDLE, size - CLS_PAD_HEADER_SIZE, false);
    if (!bundle) return nullptr;
    uint8_t *out = CLS_PAD_DATA(bundle);
    CLS_PACKET *q = *queue;
    for (uint32_t taken = 0; taken < count;) {
        CLS_PACKET *next = nextPacket(q);
        if (!isFilePacket(q)) {
            q->head.wireLength = uint16_t(CLS_PAD_HEADER_SIZE + q->head.length);
            CLS_PAD_HEADER_TO_WIRE(&q->head, out);
            std::memcpy(out + CLS_PAD_HEADER_SIZE, CLS_PAD_DATA(q), q->head.length);
            out += CLS_PAD_HEADER_SIZE + q->head.length;
            unlinkPacket(queue, q);
            CLS_PAD_FREE(&q);
            taken++;
        }
        q = next;
    }
    return bundle;
}

// A bundle made as its messages were, about to be written: one message
// goes as its own packet, more are counted as bundled.
static void closeBundle(CLS_PIPE *pipe, CLS_PACKET *bundle)
{
    if (bundle->members > 1) {
        CLS_PAD_STAT_PACK_ENCAPSULATED(pipe, CLS_STAT_SENDING, bundle->members - 1);
        return;
    }
    uint8_t *data = CLS_PAD_DATA(bundle);
    CLS_PAD_HEADER_FROM_WIRE(data, &bundle->head);
    std::memmove(data, data + CLS_PAD_HEADER_SIZE, bundle->head.length);
    bundle->members = bundle->memberType = 0;
}

// The next packet to write, taken out of the out queue; file requests start
// a file send instead.
static void chooseNext(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    CLS_PACKET **queue = &CLS_PAD_OUT_QUEUE(pipe);
    CLS_PACKET *chosen = nullptr;
    if (pipe->flags & CLS_PIPE_F_BUNDLING) chosen = makeBundle(pipe);
    if (!chosen) {
        if (!CLS_PAD_FILE_SENDING(pipe)) {
            chosen = *queue;
            if (chosen) {
                unlinkPacket(queue, chosen);
                if (!*queue) CLS_PIPE_STATUS(pipe, CLS_PIPE_S_OUT_EMPTY);
            }
        } else {
            for (CLS_PACKET *q = *queue; q; q = nextPacket(q))
                if (!(q->head.flags & CLS_PAD_F_FILE)) {
                    chosen = q;
                    break;
                }
            if (chosen) unlinkPacket(queue, chosen);
            else {
                _CLS_PROCESS_PIPE_OUT_FILE_PACKET_CONT(pipe, data, file, user);
                return;
            }
        }
    }
    if (!chosen) return;
    if (chosen->members) closeBundle(pipe, chosen);
    if ((chosen->head.flags & CLS_PAD_F_FILE) && chosen->head.type != CLS_PAD_TYPE_BUNDLE) {
        CLS_PAD_FILE_REQUEST(pipe) = chosen;   // the file layer takes it over
        _CLS_PROCESS_PIPE_OUT_FILE_PACKET_START(pipe, data, file, user);
        return;
    }
    CLS_PAD_CURRENT(pipe) = chosen;
}

// A packet the transport sent from itself, given back.
static void freeKept(void *keep)
{
    auto *p = static_cast<CLS_PACKET *>(keep);
    CLS_PAD_FREE(&p);
}

// One sending step: finishes the current packet when its write is done,
// chooses the next and writes it. *wrote is set when a packet went to the
// transport (or to the peer process).
// *held is set when the write went with more to follow, *push when a packet
// went that may not wait for its producer's next (the pump then pushes).
static int32_t outStep(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user, uint32_t *wrote,
                       bool *held, bool *push)
{
    *wrote = 0;
    CLS_PACKET *&cur = CLS_PAD_CURRENT(pipe);
    if (!CLS_PIPE_IS_OPEN(pipe)) {
        CLS_PAD_FREE(&cur);
        return 0;
    }
    int32_t result = 0;
    const bool local = pipe->flags & CLS_PIPE_F_LOCAL;
    if (cur && cur->written) {
        int32_t done = 0;
        if (!local && pipe->ops && pipe->ops->writeDone) done = pipe->ops->writeDone(pipe);
        if (!cur) return 0;   // the transport closed the pipe meanwhile: its packets are gone
        if (done < 0) {
            reportAt(pipe, "PAD Data out _DONEWRITE error, retrying", CLS_PAD_ERR_RETRY, "CLS_PROCESS_PIPE_OUT_PACKETS");
            cur->written = 0;
        } else if (done == 0) {
            const bool filePacket = isFilePacket(cur);
            CLS_PAD_FREE(&cur);
            if (filePacket) _CLS_PAD_FILE_PACKET_SENT(pipe, file, user);
            if (!local) CLS_PIPE_STATUS(pipe, CLS_PIPE_S_PACKET_SENT);
            result = 1;
        }
    }
    if (!cur && CLS_PIPE_IS_OPEN(pipe) && !(pipe->flags & CLS_PIPE_F_RESET_PENDING))
        chooseNext(pipe, data, file, user);
    if (cur && !cur->written) {
        const bool raw = cur->head.type == CLS_PAD_TYPE_RAW;
        cur->head.wireLength = uint16_t(raw ? cur->head.length : CLS_PAD_HEADER_SIZE + cur->head.length);
        if (isFilePacket(cur)) _CLS_PAD_FILE_PROGRESS(pipe);
        CLS_PAD_HEADER_TO_WIRE(&cur->head, CLS_PAD_WIRE(cur));
        if (!local) {
            CLS_PIPE_STATUS(pipe, CLS_PIPE_S_PACKET_WRITING);
            if (!cur) return result;   // the owner closed the pipe meanwhile
            uint32_t size = cur->head.wireLength;
            uint8_t *from = raw ? CLS_PAD_DATA(cur) : CLS_PAD_WIRE(cur);
            // Packets queued behind this one fill the segments with it, and
            // so does the next message of a producer still making it.
            const bool waits = pipe->outputWaiters && (cur->members ? cur->memberType : cur->head.type) ==
                                                          pipe->outputWaitType;
            if (!waits) *push = true;
            const bool more = pipe->ops == &gCLS_TCP_TRANSPORT && (CLS_PAD_OUT_QUEUE(pipe) || waits);
            // A large packet with more to follow is sent from itself, not
            // copied: the transport keeps it and frees it once sent.
            if (more && size >= CLS_PAD_KEPT_LEAST && !isFilePacket(cur) && cur->head.type != CLS_PAD_TYPE_BUNDLE) {
                const int32_t kept = CLS_PIPE_TCP_WRITE_KEPT(pipe, from, size, cur, freeKept);
                if (kept >= 0) {
                    if (!kept) return result;   // no room yet
                    CLS_PAD_STAT_PACK_SENT(pipe, size);
                    *held = true;
                    *wrote = cur->head.wireLength;
                    cur = nullptr;
                    CLS_PIPE_STATUS(pipe, CLS_PIPE_S_PACKET_SENT);
                    return 1;
                }
            }
            const int32_t ok = more                                ? CLS_PIPE_TCP_WRITE_MORE(pipe, from, &size)
                               : pipe->ops && pipe->ops->write ? pipe->ops->write(pipe, from, &size)
                                                               : 0;
            if (ok && more) *held = true;
            CLS_PAD_STAT_PACK_SENT(pipe, size);
            if (ok) {
                cur->written = 1;
                *wrote = cur->head.wireLength;
                result = 1;
            }
        } else {
            // A full queue at the peer leaves the packet to be posted again.
            if (_CLS_PROCESS_PIPE_OUT_LOCAL(pipe)) {
                cur->written = 1;
                CLS_PAD_STAT_PACK_SENT(pipe, cur->head.wireLength);
                *wrote = cur->head.wireLength;
                result = 1;
            }
        }
    }
    return result;
}

// Sends what the transport holds back for the packets to follow.
static void pushWaiting(CLS_PIPE *pipe)
{
    pipe->outputWaiting = 0;
    if (pipe->ops == &gCLS_TCP_TRANSPORT) CLS_PIPE_TCP_PUSH(pipe);
}

int32_t CLS_PROCESS_PIPE_OUT_PACKETS(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    if (!pipe) return 0;
    const CLS_PIPE_HELD hold(pipe);   // a status or file procedure may kill it
    // The transport holds one packet at a time, but a write it takes whole
    // is done at once: the next packet follows in the same pump, until the
    // transport is busy, the queue is empty or the budget is spent (so one
    // busy pipe leaves room for the others).
    // Packets written in one pump leave in as few segments as they fill.
    int32_t result = 0;
    bool held = false, push = false;
    for (uint32_t budget = CLS_PAD_OUT_BUDGET;;) {
        uint32_t wrote = 0;
        result |= outStep(pipe, data, file, user, &wrote, &held, &push);
        if (!wrote || wrote >= budget) break;
        budget -= wrote;
    }
    if ((push && held) || (pipe->outputWaiting && (push || _CLS_PASSED(&pipe->outputWaitBy)))) {
        pushWaiting(pipe);
    } else if (held && !pipe->outputWaiting) {
        pipe->outputWaiting = 1;
        _CLS_NOW(&pipe->outputWaitBy);
        CPT_ADD_FRAMES(&pipe->outputWaitBy, CLS_PAD_OUT_WAIT_FRAMES);
    }
    return result;
}

void CLS_PIPE_OUTPUT_WAIT(CLS_PIPE *pipe, uint32_t type, int32_t on)
{
    if (!pipe) return;
    if (on) {
        pipe->outputWaitType = type;
        pipe->outputWaiters++;
        return;
    }
    if (!pipe->outputWaiters || type != pipe->outputWaitType) return;
    // Queued packets go at the next pump, which pushes them all.
    if (!--pipe->outputWaiters && !CLS_PAD_OUT_QUEUE(pipe)) pushWaiting(pipe);
}

/* ---- receiving ----------------------------------------------------------- */

static bool refused(const CLS_PIPE *pipe) { return pipe->flags & CLS_PIPE_F_INPUT_REFUSED; }

// The parts of one multi-part message read in order straight into the
// block of the whole message. Each part's header (host order and as it
// came) is kept, so that the parts can be queued as they would have been
// (spill) when something out of the usual order arrives.
struct Assembly {
    struct Part {
        CLS_PAD_HEADER head;
        uint8_t wire[CLS_PAD_HEADER_SIZE];
    };
    std::vector<Part> parts;   // the last one is being read while `reading`
    void *block = nullptr;     // room bytes, got of them filled by whole parts
    uint32_t room = 0, got = 0;
    uint32_t partFill = 0;     // bytes of the part being read
    bool reading = false;
};
// The most a first part makes room for before more parts have come: a
// header alone does not make the pipe hold a large block.
constexpr uint32_t ASSEMBLY_UPFRONT = 4u << 20;
constexpr uint32_t ASSEMBLY_PARTS_UPFRONT = 256;   // and room for the heads of this many parts

static Assembly *&assemblyOf(CLS_PIPE *pipe) { return reinterpret_cast<Assembly *&>(pipe->assembly); }

static void dropAssembly(CLS_PIPE *pipe)
{
    Assembly *&a = assemblyOf(pipe);
    if (!a) return;
    MEM_DISPOSE_PTR(&a->block);
    delete a;
    a = nullptr;
}

// The whole parts the assembly holds, queued as part packets. The part
// being read is dropped (like a half-read packet), or, with keepReading,
// stays the assembly's only part, to be read on.
static void spillAssembly(CLS_PIPE *pipe, bool keepReading = false)
{
    Assembly *a = assemblyOf(pipe);
    if (!a) return;
    const size_t whole = a->parts.size() - (a->reading ? 1 : 0);
    uint32_t offset = 0;
    for (size_t i = 0; i < whole; i++) {
        const Assembly::Part &part = a->parts[i];
        const uint32_t len = part.head.length;
        CLS_PACKET *p = newPacket(pipe, part.head.type, part.head.flags, len, false);
        if (!p) {
            reportC(pipe, "PAD Input error, MEM Error", CLS_PAD_ERR_INPUT, "");
            break;
        }
        p->head = part.head;
        std::memcpy(CLS_PAD_WIRE(p), part.wire, CLS_PAD_HEADER_SIZE);
        std::memcpy(CLS_PAD_DATA(p), static_cast<const uint8_t *>(a->block) + offset, len);
        p->fill = CLS_PAD_HEADER_SIZE + len;
        MEM_LLD_LINK_END(p, &CLS_PAD_IN_QUEUE(pipe));
        offset += len;
    }
    if (keepReading && a->reading) {
        uint8_t *block = static_cast<uint8_t *>(a->block);
        std::memmove(block, block + a->got, a->partFill);
        a->parts.erase(a->parts.begin(), a->parts.end() - 1);
        a->got = 0;
        return;
    }
    dropAssembly(pipe);
}

// A part the dispatcher would hold for reassembly (no control, file or
// bundle packet), by the same tests in the same order.
static bool plainPart(const CLS_PAD_HEADER &h)
{
    if (h.partCount < 2) return false;
    if (h.type == CLS_PAD_TYPE_BUNDLE && (h.flags & CLS_PAD_F_BUNDLE)) return false;
    if (h.type == CLS_PAD_TYPE_POLL && (h.flags & (CLS_PAD_F_POLL_REQUEST | CLS_PAD_F_POLL_REPLY))) return false;
    return !(h.flags & (CLS_PAD_F_RESET | CLS_PAD_F_CONFIG | CLS_PAD_F_FILE | CLS_PAD_F_FILE_RSRC | CLS_PAD_F_PRIVATE));
}

static uint32_t heldCap(const CLS_PIPE *pipe)
{
    return pipe->heldMax ? std::min(pipe->heldMax, sMaxMessage) : sMaxMessage;
}

static bool queueHoldsParts(CLS_PIPE *pipe)
{
    for (CLS_PACKET *q = CLS_PAD_IN_QUEUE(pipe); q; q = nextPacket(q))
        if (q->head.partCount > 1) return true;
    return false;
}

// Whether a part's header is that of the next part of the message the
// assembly holds.
static bool continuesAssembly(const Assembly *a, const CLS_PAD_HEADER &h)
{
    const CLS_PAD_HEADER &last = a->parts.back().head;
    return h.type == last.type && h.total == last.total && h.partCount == last.partCount &&
           h.partNumber == last.partNumber + 1 && h.length != 0 && h.length <= h.total - a->got;
}

// Whether the assembly takes the part whose header just came: the first
// part of a message while no other parts wait, or the next part of the
// message it holds. A part it does not take while it holds one turns what
// it holds into queued parts first.
static bool assemblyTakes(CLS_PIPE *pipe, const CLS_PAD_HEADER &h, const uint8_t *wire)
{
    Assembly *a = assemblyOf(pipe);
    if (!plainPart(h)) return false;
    if (!a) {
        if (h.partNumber != 1 || h.length == 0 || h.length > h.total || h.total > heldCap(pipe) ||
            queueHoldsParts(pipe))
            return false;
        a = new (std::nothrow) Assembly;
        if (!a) return false;
        a->room = std::min(h.total, std::max(ASSEMBLY_UPFRONT, h.length));
        a->block = MEM_NEW_PTR(a->room, MEM_F_ALLOC);
        if (!a->block) {
            delete a;
            return false;
        }
        a->parts.reserve(std::min(h.partCount, ASSEMBLY_PARTS_UPFRONT));
        assemblyOf(pipe) = a;
    } else {
        if (!continuesAssembly(a, h)) {
            spillAssembly(pipe);
            return false;
        }
        if (a->got + h.length > a->room) {
            const uint32_t room = std::min(h.total, std::max(a->room * 2, a->got + h.length));
            if (!MEM_SET_SIZE_PTR(&a->block, room)) {
                spillAssembly(pipe);
                return false;
            }
            a->room = room;
        }
    }
    Assembly::Part part;
    part.head = h;
    std::memset(part.head.unused0, 0, sizeof part.head.unused0);
    part.head.pipe = 0;
    std::memcpy(part.wire, wire, CLS_PAD_HEADER_SIZE);
    a->parts.push_back(part);
    a->partFill = 0;
    a->reading = true;
    return true;
}

// The part being read is in: the last part finishes the message, which
// waits in the in queue as one packet holding the whole block. The arrival
// is noted unless the read that brought it noted one already.
static void assemblyPartDone(CLS_PIPE *pipe, bool noteArrival = true)
{
    Assembly *a = assemblyOf(pipe);
    const CLS_PAD_HEADER h = a->parts.back().head;
    a->reading = false;
    a->got += h.length;
    if (noteArrival) _CLS_PAD_POLL_RECEIVED_SOMETHING(pipe);
    if (h.partNumber < h.partCount) return;
    if (a->got != h.total) {   // parts that do not add up: reassembly reports it
        spillAssembly(pipe);
        return;
    }
    CLS_PACKET *p = newPacket(pipe, h.type, h.flags, 0, false);
    if (!p) {
        reportC(pipe, "PAD Input error, MEM Error", CLS_PAD_ERR_INPUT, "");
        dropAssembly(pipe);
        return;
    }
    uint32_t offset = 0;
    for (const Assembly::Part &part : a->parts) {
        if (part.head.flags & CLS_PAD_F_ENCIPHERED)
            MEM_DECRYPT(static_cast<uint8_t *>(a->block) + offset, part.head.length);
        offset += part.head.length;
    }
    p->head = h;
    p->head.flags &= ~uint32_t(CLS_PAD_F_ENCIPHERED);
    p->head.partCount = p->head.partNumber = 1;
    p->head.length = h.total;
    p->fill = CLS_PAD_HEADER_SIZE;
    MEM_SET_SIZE_PTR(&a->block, h.total);
    p->message = a->block;
    a->block = nullptr;
    dropAssembly(pipe);
    MEM_LLD_LINK_END(p, &CLS_PAD_IN_QUEUE(pipe));
}

/*
 * The rest of the part being read (the last part's too) and the parts after
 * it, or between two parts the next ones, in one read straight into the
 * message's block: each later part's header is expected (the next number,
 * as long as the first part, the last the rest), read into a place of its
 * own and checked once in; from the first one that is not as expected (or
 * is cut short), what was read goes back to the transport and is read again
 * as usual.
 */
constexpr uint32_t READ_AHEAD_PARTS = (OT_PIECES_MAX - 1) / 2;
enum PartsRead : int32_t {
    PARTS_FAILED = -1,
    PARTS_NOT_DONE = 0,   // the part is read as usual
    PARTS_READ = 1,       // *got bytes read
    PARTS_NONE_YET = 2,   // nothing waits now (or the input ended: the transport reports it)
};

static int32_t readParts(CLS_PIPE *pipe, uint32_t *got)
{
    Assembly *a = assemblyOf(pipe);
    const CLS_PAD_HEADER cur = a->parts.back().head;
    const uint32_t partSize = a->parts.front().head.length;
    auto lengthOf = [&](uint32_t part) {
        return part < cur.partCount ? partSize : cur.total - (cur.partCount - 1) * partSize;
    };
    // Between two parts the read starts with the next one's header.
    const uint32_t first = a->reading ? cur.partNumber : cur.partNumber + 1;
    if (a->parts.front().head.partNumber != 1 || first > cur.partCount ||
        uint64_t(partSize) * cur.partCount < cur.total || uint64_t(partSize) * (cur.partCount - 1) >= cur.total ||
        a->got != (first - 1) * partSize || cur.length != lengthOf(cur.partNumber))
        return PARTS_NOT_DONE;
    uint8_t *block = static_cast<uint8_t *>(a->block);
    uint8_t heads[READ_AHEAD_PARTS][CLS_PAD_HEADER_SIZE];
    OT_PIECE pieces[OT_PIECES_MAX];
    bool isHead[OT_PIECES_MAX];
    uint32_t count = 0, bytes = 0;
    if (a->reading) {
        bytes = cur.length - a->partFill;
        isHead[count] = false;
        pieces[count++] = {block + a->got + a->partFill, bytes};
    }
    for (uint32_t part = cur.partNumber + 1, k = 0; part <= cur.partCount && k < READ_AHEAD_PARTS; part++, k++) {
        const uint32_t len = lengthOf(part), at = (part - 1) * partSize;
        if (at + len > a->room || bytes + CLS_PAD_HEADER_SIZE + len > OT_INPUT_SIZE) break;
        isHead[count] = true;
        pieces[count++] = {heads[k], CLS_PAD_HEADER_SIZE};
        isHead[count] = false;
        pieces[count++] = {block + at, len};
        bytes += CLS_PAD_HEADER_SIZE + len;
    }
    if (!count) return PARTS_NOT_DONE;
    if (!CLS_PIPE_TCP_READ_PIECES(pipe, pieces, count, got) || !*got) return PARTS_NONE_YET;
    uint32_t left = *got;
    bool noted = false;   // the parts of one read arrived together
    for (uint32_t i = 0; left; i++) {
        if (isHead[i]) {   // an expected header
            const uint8_t *wire = static_cast<const uint8_t *>(pieces[i].at);
            CLS_PAD_HEADER h;
            bool asExpected = left >= CLS_PAD_HEADER_SIZE;
            if (asExpected) {
                CLS_PAD_HEADER_FROM_WIRE(wire, &h);
                const Assembly *now = assemblyOf(pipe);
                asExpected = headerAcceptable(h) && plainPart(h) && continuesAssembly(now, h) &&
                             h.length == pieces[i + 1].size && now->got + h.length <= now->room;
            }
            if (!asExpected) {
                std::vector<uint8_t> back;
                for (uint32_t j = i; left; j++) {
                    const uint32_t n = std::min(left, pieces[j].size);
                    const uint8_t *from = static_cast<const uint8_t *>(pieces[j].at);
                    back.insert(back.end(), from, from + n);
                    left -= n;
                }
                if (!CLS_PIPE_TCP_UNREAD(pipe, back.data(), uint32_t(back.size()))) return PARTS_FAILED;
                *got -= uint32_t(back.size());
                return *got ? PARTS_READ : PARTS_NOT_DONE;   // nothing of the message: read as usual
            }
            assemblyTakes(pipe, h, wire);
            left -= CLS_PAD_HEADER_SIZE;
            continue;
        }
        const uint32_t n = std::min(left, pieces[i].size);
        Assembly *now = assemblyOf(pipe);
        now->partFill += n;
        left -= n;
        if (now->partFill >= now->parts.back().head.length) {
            assemblyPartDone(pipe, !noted);
            noted = true;
        }
    }
    return PARTS_READ;
}

// A TCP pipe inside a message read straight into its block, whose socket
// may hold more of it now: in a part, or, when `between`, between two with
// nothing read ahead (a header read ahead is read as usual).
static bool readsOnInMessage(CLS_PIPE *pipe, bool between)
{
    const Assembly *a = assemblyOf(pipe);
    if (!a || pipe->ops != &gCLS_TCP_TRANSPORT) return false;
    const int32_t may = CLS_PIPE_TCP_MAY_READ(pipe);
    return a->reading ? may != 0 : between && may == OT_READ_SOCKET;
}

static void dropInput(CLS_PIPE *pipe)
{
    CLS_PIPE_FLUSH(pipe);
    CLS_PAD_DISPOSE(&CLS_PAD_IN_QUEUE(pipe));
    dropAssembly(pipe);
}

// Reads and checks a header; false (reported) when it cannot be read or
// taken.
static bool readHeader(CLS_PIPE *pipe, CLS_PAD_HEADER *h, uint8_t *wire)
{
    uint32_t size = CLS_PAD_HEADER_SIZE;
    const bool serial = pipe->kind == CLS_PIPE_KIND_SERIAL;
    if (!CLS_PIPE_READ(pipe, wire, &size) || size != CLS_PAD_HEADER_SIZE) {
        if (!serial) {
            reportAt(pipe, "PAD Input error, Read Error", CLS_PAD_ERR_INPUT, "_CLS_PROCESS_PIPE_IN_NEW_PACKET");
            CLS_PIPE_CLOSE(pipe);
        }
        return false;
    }
    CLS_PAD_HEADER_FROM_WIRE(wire, h);
    if (!headerAcceptable(*h)) {
        if (!serial)
            CLS_PAD_REPORT_MISSED_DATA(pipe, "_CLS_PROCESS_PIPE_IN_NEW_PACKET", wire,
                          CLS_PAD_HEADER_SIZE);
        return false;
    }
    return true;
}

// The packet a header read from the wire starts; null (reported) when
// memory fails.
static CLS_PACKET *packetFor(CLS_PIPE *pipe, const CLS_PAD_HEADER &h, const uint8_t *wire)
{
    CLS_PACKET *p = newPacket(pipe, h.type, h.flags, h.length, false);   // filled from the wire
    if (!p) {
        reportC(pipe, "PAD Input error, MEM Error", CLS_PAD_ERR_INPUT, "");
        return nullptr;
    }
    p->head = h;
    std::memset(p->head.unused0, 0, sizeof p->head.unused0);
    p->head.pipe = 0;
    std::memcpy(CLS_PAD_WIRE(p), wire, CLS_PAD_HEADER_SIZE);
    p->fill = CLS_PAD_HEADER_SIZE;
    return p;
}


// How much of a body to ask the transport for: a TCP pipe's read takes
// what the socket holds beyond the counted bytes, straight into the body.
static uint32_t bodyAsk(const CLS_PIPE *pipe, uint32_t want, uint32_t waiting)
{
    return pipe->ops == &gCLS_TCP_TRANSPORT ? want : std::min(want, waiting);
}

// readParts, with a failed read reported and the pipe's input dropped.
static int32_t readPartsOrDrop(CLS_PIPE *pipe, uint32_t *got)
{
    const int32_t done = readParts(pipe, got);
    if (done == PARTS_FAILED) {
        reportAt(pipe, "PAD Data error, Read Error.", CLS_PAD_ERR_INPUT, "CLS_PROCESS_PIPE_IN_PACKETS");
        dropInput(pipe);
    }
    return done;
}

int32_t CLS_PROCESS_PIPE_IN_PACKETS(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    if (!pipe || refused(pipe)) return 0;
    const CLS_PIPE_HELD hold(pipe);   // a status or file procedure may kill it
    CLS_PACKET *&partial = CLS_PAD_PARTIAL(pipe);
    int32_t any = 0;
    uint32_t budget = CLS_PAD_IN_BUDGET;
    // Parts read straight into their message are read without a count
    // first, as long as the message lasts: the read itself finds what
    // waits, the socket's end too.
    while (!partial && readsOnInMessage(pipe, true)) {
        uint32_t got = 0;
        const int32_t done = readPartsOrDrop(pipe, &got);
        if (done == PARTS_FAILED) return 0;
        if (done == PARTS_NONE_YET) return any;
        if (done != PARTS_READ) break;
        any = 1;
        budget -= std::min(budget, got);
    }
    uint32_t waiting = 0;
    if (!CLS_PIPE_COUNT(pipe, &waiting)) {
        // A failed count: what was half read cannot be finished.
        CLS_PAD_FREE(&partial);
        if (assemblyOf(pipe) && assemblyOf(pipe)->reading) spillAssembly(pipe);
        return any;
    }
    while (waiting > 0) {
        if (refused(pipe)) return 1;
        Assembly *a = assemblyOf(pipe);
        const bool assembling = a && a->reading;
        if (!partial && !assembling) {
            if (!budget) return 1;   // the rest at the next pump, after delivery
            if (waiting < CLS_PAD_HEADER_SIZE) return 1;
            CLS_PAD_HEADER h;
            uint8_t wire[CLS_PAD_HEADER_SIZE];
            any = 1;
            if (!readHeader(pipe, &h, wire)) {
                dropInput(pipe);
                return 0;
            }
            // Parts read straight into their message leave the read-ahead
            // small; packets of their own have it take all it can again.
            if (h.partCount == 1 && pipe->ops == &gCLS_TCP_TRANSPORT) CLS_PIPE_TCP_READ_WHOLE(pipe);
            if (!assemblyTakes(pipe, h, wire)) {
                CLS_PACKET *p = packetFor(pipe, h, wire);
                if (!p) {
                    dropInput(pipe);
                    return 0;
                }
                if (p->head.length == 0) {
                    _CLS_PROCESS_PIPE_IN_COMPLETE(pipe, p, data, file, user);
                    if (!CLS_PIPE_COUNT(pipe, &waiting)) return 1;
                    continue;
                }
                partial = p;
            }
            if (!CLS_PIPE_COUNT(pipe, &waiting)) return 1;
            if (!waiting) break;
            continue;
        }
        if (assembling && pipe->ops == &gCLS_TCP_TRANSPORT) {
            uint32_t got = 0;
            const int32_t done = readPartsOrDrop(pipe, &got);
            if (done == PARTS_FAILED) return 0;
            if (done == PARTS_NONE_YET) return any;
            if (done == PARTS_READ) {
                any = 1;
                budget -= std::min(budget, got);
                if (readsOnInMessage(pipe, false)) continue;
                if (!CLS_PIPE_COUNT(pipe, &waiting)) break;
                continue;
            }
        }
        uint8_t *into;
        uint32_t want;
        if (assembling) {
            const uint32_t length = a->parts.back().head.length;
            into = static_cast<uint8_t *>(a->block) + a->got + a->partFill;
            want = length - a->partFill;
        } else {
            into = CLS_PAD_WIRE(partial) + partial->fill;
            want = CLS_PAD_HEADER_SIZE + partial->head.length - partial->fill;
        }
        uint32_t size = bodyAsk(pipe, want, waiting);
        if (!CLS_PIPE_READ(pipe, into, &size) || size == 0) {
            reportAt(pipe, "PAD Data error, Read Error.", CLS_PAD_ERR_INPUT, "CLS_PROCESS_PIPE_IN_PACKETS");
            CLS_PAD_FREE(&partial);
            dropInput(pipe);
            return 0;
        }
        any = 1;
        budget -= std::min(budget, size);
        if (assembling) {
            a->partFill += size;
            if (a->partFill >= a->parts.back().head.length) assemblyPartDone(pipe);
        } else {
            partial->fill += size;
            if (partial->fill >= CLS_PAD_HEADER_SIZE + partial->head.length) {
                CLS_PACKET *p = partial;
                partial = nullptr;
                _CLS_PROCESS_PIPE_IN_COMPLETE(pipe, p, data, file, user);
            }
        }
        if (!CLS_PIPE_COUNT(pipe, &waiting)) break;
    }
    return any;
}

static void dispatch(CLS_PIPE *pipe, CLS_PACKET *packet, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user);

// A packet the dispatcher appends to the in queue as one whole message
// (no control, file or bundle packet, no part of a larger one).
static bool queuedWhole(const CLS_PAD_HEADER &h)
{
    return h.partCount == 1 && !(h.type == CLS_PAD_TYPE_BUNDLE && (h.flags & CLS_PAD_F_BUNDLE)) &&
           !(h.type == CLS_PAD_TYPE_POLL && (h.flags & (CLS_PAD_F_POLL_REQUEST | CLS_PAD_F_POLL_REPLY))) &&
           !(h.flags & (CLS_PAD_F_RESET | CLS_PAD_F_CONFIG | CLS_PAD_F_FILE | CLS_PAD_F_FILE_RSRC | CLS_PAD_F_PRIVATE));
}

// A bundle member's header as the receiver stores it: the bytes that carry
// no meaning (0 to 11) left zero.
static void memberFromWire(const uint8_t *wire, CLS_PAD_HEADER *h)
{
    CLS_PAD_HEADER_FROM_WIRE(wire, h);
    std::memset(h->unused0, 0, sizeof h->unused0);
    h->pipe = 0;
}

// The walk over a bundle's members, from `offset`: the next member's header
// and data, offset moved past it. Stops (false) at the end, at the walk's
// limit, or at a member that does not fit (reported when `report`); a
// member without the magic is reported and passed over (*usable false).
namespace {
struct BundleWalk {
    CLS_PIPE *pipe;
    const uint8_t *base;
    uint32_t total, offset = 0, turns = 0;
    bool report;
    bool ended = false;   // stopped at the bundle's end, not at its limit or a cut member
    bool next(CLS_PAD_HEADER *h, const uint8_t **data, bool *usable)
    {
        if (offset >= total) {
            ended = true;
            return false;
        }
        if (++turns > UNBUNDLE_LIMIT) {
            if (report)
                reportAt(pipe, "Encapsulation Error, max == 0 ", CLS_PAD_ERR_BUNDLE, "_CLS_PROCESS_PIPE_IN_COMPLETE");
            return false;
        }
        if (total - offset < CLS_PAD_HEADER_SIZE) {
            if (report) reportAt(pipe, "Decapsulation Error", CLS_PAD_ERR_BUNDLE, "_CLS_PROCESS_PIPE_IN_COMPLETE");
            return false;
        }
        memberFromWire(base + offset, h);
        const uint32_t room = total - offset - CLS_PAD_HEADER_SIZE;
        *usable = headerAcceptable(*h) && h->length <= room;
        if (!*usable && report) reportAt(pipe, "Decapsulation Error", CLS_PAD_ERR_BUNDLE, "_CLS_PROCESS_PIPE_IN_COMPLETE");
        *data = base + offset + CLS_PAD_HEADER_SIZE;
        if (h->length > room) {   // nothing after it can be trusted
            offset = total;
            return true;
        }
        offset += CLS_PAD_HEADER_SIZE + h->length;
        return true;
    }
};
}  // namespace

// Whether a bundle's bytes are whole plain messages to their end, one
// packet each, within the walk's limit (what the walk over it would find
// with every member usable and queued whole), and how many: the fields the
// tests need, read where they lie.
static bool plainBundle(const uint8_t *base, uint32_t total, uint32_t *members)
{
    constexpr uint32_t kNotWhole = CLS_PAD_F_RESET | CLS_PAD_F_CONFIG | CLS_PAD_F_FILE | CLS_PAD_F_FILE_RSRC |
                                   CLS_PAD_F_PRIVATE;
    uint32_t n = 0, offset = 0;
    while (offset < total) {
        if (++n > UNBUNDLE_LIMIT || total - offset < CLS_PAD_HEADER_SIZE) return false;
        const uint8_t *at = base + offset;
        const uint32_t type = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, type));
        const uint32_t flags = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, flags));
        const uint32_t length = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, length));
        if (CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, magic)) != CLS_PAD_MAGIC ||
            CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, partCount)) != 1 ||
            CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, partNumber)) != 1 || length > CLS_PAD_MAX_DATA ||
            length > total - offset - CLS_PAD_HEADER_SIZE || (flags & kNotWhole) ||
            (type == CLS_PAD_TYPE_BUNDLE && (flags & CLS_PAD_F_BUNDLE)) ||
            (type == CLS_PAD_TYPE_POLL && (flags & (CLS_PAD_F_POLL_REQUEST | CLS_PAD_F_POLL_REPLY))))
            return false;
        offset += CLS_PAD_HEADER_SIZE + length;
    }
    *members = n;
    return true;
}

// Takes the packets of a bundle apart and dispatches each. Whole plain
// messages stay in the bundle, which waits in the in queue for their
// delivery; when the bundle also holds parts of larger messages, every
// member is dispatched as a packet of its own, so that the parts meet the
// rules of reassembly in their order.
static void unbundle(CLS_PIPE *pipe, CLS_PACKET *bundle, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    const uint32_t total = std::min(bundle->head.total, bundle->head.length);
    const uint8_t *base = CLS_PAD_DATA(bundle);
    CLS_PAD_HEADER h;
    const uint8_t *at;
    bool usable, keep = true, allHeld = true;
    uint32_t members = 0;
    bool plain = plainBundle(base, total, &members);
    if (!plain) {
        members = 0;
        BundleWalk scan{pipe, base, total, 0, 0, false};
        while (keep && scan.next(&h, &at, &usable)) {
            keep = !usable || h.partCount == 1;
            allHeld = allHeld && usable && queuedWhole(h);
            members++;
        }
        plain = keep && allHeld && scan.ended;
    }
    uint32_t dispatched = 0, held = 0;
    // The usual bundle, whole plain messages to its end: they all wait in
    // it, and nothing is to be dispatched or reported.
    plain = plain && !refused(pipe);
    if (plain) dispatched = held = members;
    for (BundleWalk walk{pipe, base, total, 0, 0, true}; !plain && !refused(pipe) && walk.next(&h, &at, &usable);) {
        if (!usable) continue;
        if (keep && queuedWhole(h)) {
            held++;
            dispatched++;
            continue;
        }
        CLS_PACKET *p = newPacket(pipe, h.type, h.flags, h.length, false);
        if (!p) continue;
        p->head = h;
        std::memset(p->head.unused0, 0, sizeof p->head.unused0);
        p->head.pipe = 0;
        std::memcpy(CLS_PAD_WIRE(p), at - CLS_PAD_HEADER_SIZE, CLS_PAD_HEADER_SIZE + h.length);
        p->fill = CLS_PAD_HEADER_SIZE + h.length;
        dispatch(pipe, p, data, file, user);
        dispatched++;
    }
    if (dispatched) CLS_PAD_STAT_PACK_ENCAPSULATED(pipe, CLS_STAT_RECEIVED, dispatched - 1);
    if (held && !refused(pipe)) {
        bundle->members = held;
        bundle->fill = 0;
        bundle->memberType = 0;
        bundle->plainMembers = plain;
        MEM_LLD_LINK_END(bundle, &CLS_PAD_IN_QUEUE(pipe));
    } else {
        CLS_PAD_FREE(&bundle);
    }
}

// The next message waiting in a received bundle, taken: its header and a
// block of its data (null when it has none); false when none is left.
// The next message of a checked bundle (plainMembers, members left).
static inline bool takePlain(CLS_PIPE *pipe, CLS_PACKET *bundle, CLS_PAD_HEADER *h, void **block)
{
    // Every member was checked when the bundle came: the next one is at fill.
    // Delivery reads the type, the flags and the lengths.
    const uint8_t *at = CLS_PAD_DATA(bundle) + bundle->fill;
    h->type = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, type));
    h->flags = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, flags));
    h->total = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, total));
    h->length = CORE_GET_BE32(at + offsetof(CLS_PAD_HEADER, length));
    bundle->fill += CLS_PAD_HEADER_SIZE + h->length;
    bundle->members--;
    *block = nullptr;
    if ((h->flags & CLS_PAD_F_EMPTY) || h->length == 0) return true;
    *block = MEM_NEW_PTR(h->length, MEM_F_ALLOC);
    if (!*block) {
        reportC(pipe, "PAD Input error, MEM Error", CLS_PAD_ERR_INPUT, "");
        return false;
    }
    std::memcpy(*block, at + CLS_PAD_HEADER_SIZE, h->length);
    if (h->flags & CLS_PAD_F_ENCIPHERED) MEM_DECRYPT(*block, h->length);
    return true;
}

static bool takeHeld(CLS_PIPE *pipe, CLS_PACKET *bundle, CLS_PAD_HEADER *h, void **block)
{
    *block = nullptr;
    if (bundle->plainMembers && bundle->members) return takePlain(pipe, bundle, h, block);
    BundleWalk walk{pipe, CLS_PAD_DATA(bundle), std::min(bundle->head.total, bundle->head.length), bundle->fill, 0,
                    false};
    const uint8_t *at;
    bool usable;
    while (bundle->members && walk.next(h, &at, &usable)) {
        if (!usable || !queuedWhole(*h)) continue;
        bundle->fill = walk.offset;
        bundle->members--;
        if ((h->flags & CLS_PAD_F_EMPTY) || h->length == 0) return true;
        *block = MEM_NEW_PTR(h->length, MEM_F_ALLOC);
        if (!*block) {
            reportC(pipe, "PAD Input error, MEM Error", CLS_PAD_ERR_INPUT, "");
            return false;
        }
        std::memcpy(*block, at, h->length);
        if (h->flags & CLS_PAD_F_ENCIPHERED) MEM_DECRYPT(*block, h->length);
        return true;
    }
    bundle->members = 0;
    return false;
}

// Input refused: what the pipe holds goes, and so does the pipe.
static void refuseInput(CLS_PIPE *pipe, const CLS_PAD_HEADER &h, uint32_t held, uint32_t cap)
{
    char info[96];
    std::snprintf(info, sizeof info, "type %08x, part %u of %u, %u bytes held, cap %u", h.type, h.partNumber,
                  h.partCount, held, cap);
    // The pipe's last line: never left out by its limit.
    reportC(nullptr, "PAD Input error, unfinished messages over the cap; pipe closed", CLS_PAD_ERR_INPUT, info);
    pipe->flags |= CLS_PIPE_F_INPUT_REFUSED;
    CLS_PAD_DISPOSE(&CLS_PAD_IN_QUEUE(pipe));
    CLS_PAD_FREE(&CLS_PAD_PARTIAL(pipe));
    dropAssembly(pipe);
    CLS_PIPE_CLOSE(pipe);
}

// The general case of holdPart: stale parts go; what the message holds
// unfinished is returned.
static uint64_t dropStale(CLS_PIPE *pipe, const CLS_PAD_HEADER &h)
{
    CLS_PACKET *&queue = CLS_PAD_IN_QUEUE(pipe);
    using Key = std::tuple<uint32_t, uint32_t, uint32_t>;   // type, total, part count
    auto keyOf = [](const CLS_PAD_HEADER &x) { return Key{x.type, x.total, x.partCount}; };
    std::map<Key, std::map<uint32_t, uint32_t>> parts;   // part number -> copies queued
    for (CLS_PACKET *q = queue; q; q = nextPacket(q))
        if (q->head.partCount > 1) parts[keyOf(q->head)][q->head.partNumber]++;
    // Finished copies: every part number of its count is there that often.
    auto finished = [&](const CLS_PAD_HEADER &m) {
        const auto f = parts.find(keyOf(m));
        if (f == parts.end() || f->second.size() != m.partCount) return 0u;
        uint32_t copies = UINT32_MAX;
        for (const auto &[number, n] : f->second) copies = std::min(copies, n);
        return copies;
    };
    auto sameMessage = [&](const CLS_PAD_HEADER &a, const CLS_PAD_HEADER &b) { return keyOf(a) == keyOf(b); };
    uint32_t stale = 0;
    for (CLS_PACKET *q = queue, *next; q; q = next) {
        next = nextPacket(q);
        if (q->head.partCount == 1) continue;
        const bool same = sameMessage(q->head, h);
        if ((same && q->head.partNumber != h.partNumber) || finished(q->head) > 0) continue;
        stale++;
        unlinkPacket(&queue, q);
        CLS_PAD_FREE(&q);
    }
    if (stale) {
        char info[64];
        std::snprintf(info, sizeof info, "%u parts before type %08x", stale, h.type);
        reportC(pipe, "PAD Input, an unfinished message was dropped", CLS_PAD_ERR_MISSING, info);
    }
    // What this message holds unfinished: its parts beyond the finished
    // copies waiting for delivery.
    uint64_t held = 0;
    for (CLS_PACKET *q = queue; q; q = nextPacket(q))
        if (q->head.partCount > 1 && sameMessage(q->head, h)) held += q->head.length;
    held -= std::min<uint64_t>(held, uint64_t(finished(h)) * h.total);
    return held;
}

// A part of a multi-part message, checked against what the pipe may hold.
// A message is finished when every part of it is queued (it waits for the
// pump's delivery, and the next message of the same type and size may
// follow it); parts of an unfinished message of another type or size, or
// an earlier copy of this part in an unfinished one, are stale and go.
// false: the packet was freed (the pipe's input was refused).
static bool holdPart(CLS_PIPE *pipe, CLS_PACKET *packet)
{
    const CLS_PAD_HEADER h = packet->head;
    const uint32_t cap = heldCap(pipe);
    CLS_PACKET *&queue = CLS_PAD_IN_QUEUE(pipe);
    // The usual case, one pass: the queue holds other parts of this message
    // only, none finished (every one's number differs from this part's),
    // so nothing is stale.
    uint64_t heldSoFar = 0;
    bool usual = true;
    for (CLS_PACKET *q = queue; q && usual; q = nextPacket(q)) {
        if (q->head.partCount == 1) continue;
        usual = q->head.type == h.type && q->head.total == h.total && q->head.partCount == h.partCount &&
                q->head.partNumber != h.partNumber;
        heldSoFar += q->head.length;
    }
    if (!usual) heldSoFar = dropStale(pipe, h);
    if (h.total > cap || h.length > h.total - std::min<uint64_t>(heldSoFar, h.total)) {
        CLS_PAD_FREE(&packet);
        refuseInput(pipe, h, uint32_t(std::min<uint64_t>(heldSoFar, UINT32_MAX)), cap);
        return false;
    }
    return true;
}

void _CLS_PROCESS_PIPE_IN_COMPLETE(CLS_PIPE *pipe, CLS_PACKET *packet, CLS_DATAPROC data, CLS_FILEPROC file,
                                   uintptr_t user)
{
    if (!pipe || !packet) {
        CLS_PAD_FREE(&packet);
        return;
    }
    _CLS_PAD_POLL_RECEIVED_SOMETHING(pipe);
    dispatch(pipe, packet, data, file, user);
}

// A complete packet to its handler; the caller has noted the arrival (a
// bundle once for all its members: the clock is read once, not per message).
static void dispatch(CLS_PIPE *pipe, CLS_PACKET *packet, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    packet->pipe = pipe;
    const CLS_PAD_HEADER &h = packet->head;
    if (h.type == CLS_PAD_TYPE_BUNDLE && (h.flags & CLS_PAD_F_BUNDLE)) {
        unbundle(pipe, packet, data, file, user);   // takes the packet
    } else if (h.type == CLS_PAD_TYPE_POLL && (h.flags & (CLS_PAD_F_POLL_REQUEST | CLS_PAD_F_POLL_REPLY))) {
        _CLS_PAD_RECEIVE_POLL(pipe, packet);
    } else if (h.flags & CLS_PAD_F_RESET) {
        _CLS_PAD_RECEIVE_RESET(pipe, packet);
    } else if (h.flags & CLS_PAD_F_CONFIG) {
        _CLS_PAD_RECEIVE_CONFIG(pipe, packet);
    } else if (h.flags & CLS_PAD_F_FILE) {
        if (h.partNumber == 1) _CLS_PROCESS_PIPE_IN_FILE_PACKET_START(packet, pipe, file, user);
        else _CLS_PROCESS_PIPE_IN_FILE_PACKET_DATA(packet, pipe, file, user);
    } else if (h.flags & CLS_PAD_F_FILE_RSRC) {
        _CLS_PROCESS_PIPE_IN_FILE_PACKET_RSRC(packet, pipe, file, user);
    } else if (h.flags & CLS_PAD_F_PRIVATE) {
        _CLS_PAD_RECEIVE_PRIVATE(pipe, packet);
    } else {
        if (h.partCount > 1) spillAssembly(pipe, true);   // parts from elsewhere meet the held ones as queued parts
        if (h.partCount == 1 || holdPart(pipe, packet)) MEM_LLD_LINK_END(packet, &CLS_PAD_IN_QUEUE(pipe));
    }
}

uint32_t CLS_PAD_HELD_BYTES(CLS_PIPE *pipe)
{
    if (!pipe) return 0;
    uint32_t held = 0;
    for (CLS_PACKET *p = CLS_PAD_IN_QUEUE(pipe); p; p = nextPacket(p))
        held += p->members ? p->head.length - std::min(p->fill, p->head.length) : p->head.length;
    if (const CLS_PACKET *p = CLS_PAD_PARTIAL(pipe)) held += p->head.length;
    if (const Assembly *a = assemblyOf(pipe)) held += a->got + (a->reading ? a->parts.back().head.length : 0);
    return held;
}

/* ---- reassembly and delivery ------------------------------------------- */

// Kept out of line: the usual message (nothing to unpack, no data chain)
// is delivered by deliverUnpacked.
[[gnu::noinline]] static void deliver(CLS_PIPE *pipe, const CLS_PAD_HEADER &h, void *block, uint32_t size,
                                      CLS_DATAPROC data, uintptr_t user)
{
    if (block && (h.flags & (CLS_PAD_F_RLE | CLS_PAD_F_HUFFMAN))) {
        void *out = nullptr;
        uint32_t outSize = 0;
        const int32_t rc = (h.flags & CLS_PAD_F_RLE) ? MEM_RLE_DECODE(block, size, &out, &outSize, sMaxMessage)
                                                     : MEM_HUF_DECODE(block, size, &out, &outSize, sMaxMessage);
        if (rc == MEM_PACK_OK) {
            MEM_DISPOSE_PTR(&block);
            block = out;
            size = outSize;
        } else if (rc != MEM_PACK_NOT_PACKED) {
            char info[48];
            std::snprintf(info, sizeof info, "type %08x, %u bytes", h.type, size);
            reportC(pipe, "PAD Data error, cannot unpack the message", CLS_PAD_ERR_INPUT, info);
            MEM_DISPOSE_PTR(&block);
            return;
        }
    }
    CLS_PAD_STAT_COMPRESSION(pipe, CLS_STAT_RECEIVED, h.total, size);
    for (uint32_t i = 0; i < pipe->chainCount; i++) {
        const CLS_PIPE_CHAIN entry = pipe->chain[i];
        if (!entry.skip && entry.function && entry.function(entry.reference, h.type, block, size, pipe)) return;
    }
    // Counted before the call: the data procedure may close or kill the pipe.
    if (data && !CLS_PIPE_IS_KILLED(pipe)) {
        CLS_PAD_STAT_PACK_DELIVERED(pipe, h.total);
        data(user, h.type, block, size, pipe);
    } else {
        MEM_DISPOSE_PTR(&block);
    }
}

// deliver, the usual case inline.
static inline void deliverUnpacked(CLS_PIPE *pipe, const CLS_PAD_HEADER &h, void *block, uint32_t size,
                                   CLS_DATAPROC data, uintptr_t user)
{
    if ((h.flags & (CLS_PAD_F_RLE | CLS_PAD_F_HUFFMAN)) || pipe->chainCount || !data) {
        deliver(pipe, h, block, size, data, user);
        return;
    }
    CLS_PAD_STAT_COMPRESSION(pipe, CLS_STAT_RECEIVED, h.total, size);
    if (CLS_PIPE_IS_KILLED(pipe)) {
        MEM_DISPOSE_PTR(&block);
        return;
    }
    CLS_PAD_STAT_PACK_DELIVERED(pipe, h.total);
    data(user, h.type, block, size, pipe);
}

static void missingPart(CLS_PIPE *pipe, CLS_PACKET **inQueue, void **block)
{
    reportAt(pipe, "Missing Packet in PAD", CLS_PAD_ERR_MISSING, "CLS_PAD_CHECK");
    CLS_PAD_DISPOSE(inQueue);
    if (pipe && inQueue == &CLS_PAD_IN_QUEUE(pipe)) dropAssembly(pipe);
    MEM_DISPOSE_PTR(block);
}

// Kept out of line, so that the usual case below costs few instructions.
[[gnu::noinline]] static int32_t checkQueue(CLS_PACKET **inQueue, CLS_PIPE *pipe, CLS_DATAPROC data, uintptr_t user);

// The messages of a checked bundle at the head of the in queue, handed out
// one after another while such a bundle stays there, at most `most`: the
// last one taken frees the bundle before it is delivered. The number
// delivered; -1 when a message's block could not be made (that message is
// lost, as a copy that fails loses it).
static int32_t deliverHeld(CLS_PACKET **inQueue, CLS_PIPE *pipe, CLS_DATAPROC data, uintptr_t user, uint32_t most)
{
    uint32_t n = 0;
    for (CLS_PACKET *p; n < most && (p = *inQueue) && p->plainMembers && p->members && p->head.magic == CLS_PAD_MAGIC;) {
        CLS_PAD_HEADER m;
        void *block;
        const bool taken = takePlain(pipe, p, &m, &block);
        if (!p->members) {
            unlinkPacket(inQueue, p);
            CLS_PAD_FREE(&p);
        }
        if (!taken) return -1;
        deliverUnpacked(pipe, m, block, block ? m.length : 0, data, user);
        n++;
    }
    return int32_t(std::min(n, uint32_t(INT32_MAX)));
}

int32_t CLS_PAD_CHECK(CLS_PACKET **inQueue, CLS_PIPE *pipe, CLS_DATAPROC data, uintptr_t user)
{
    // The usual case: the next message of a checked bundle at the head.
    if (!inQueue) return 0;
    if (const int32_t n = deliverHeld(inQueue, pipe, data, user, 1)) return n > 0;
    return checkQueue(inQueue, pipe, data, user);
}

// The general case of CLS_PAD_CHECK: the walk over the whole in queue.
static int32_t checkQueue(CLS_PACKET **inQueue, CLS_PIPE *pipe, CLS_DATAPROC data, uintptr_t user)
{
    if (!inQueue) return 0;
    for (CLS_PACKET *p = *inQueue; p; p = nextPacket(p)) {
        if (p->head.magic != CLS_PAD_MAGIC) {
            SYS_BEEP(1);
            unlinkPacket(inQueue, p);
            CLS_PAD_FREE(&p);
            return 0;
        }
        if (p->members) {   // a received bundle's messages, one a call
            CLS_PAD_HEADER m{};
            void *block;
            const bool taken = takeHeld(pipe, p, &m, &block);
            if (!p->members) {
                unlinkPacket(inQueue, p);
                CLS_PAD_FREE(&p);
            }
            if (!taken) return 0;
            deliver(pipe, m, block, block ? m.length : 0, data, user);
            return 1;
        }
        const CLS_PAD_HEADER h = p->head;
        if (h.partCount == 0 || h.partCount != h.partNumber || p->pipe != pipe || (h.flags & CLS_PAD_F_FILE))
            continue;
        if (p->message) {   // put together as its parts came
            unlinkPacket(inQueue, p);
            void *block = p->message;
            p->message = nullptr;
            CLS_PAD_FREE(&p);
            deliver(pipe, h, block, h.total, data, user);
            return 1;
        }
        if (h.partCount == 1) {
            unlinkPacket(inQueue, p);
            if ((h.flags & CLS_PAD_F_EMPTY) || h.length == 0) {
                CLS_PAD_FREE(&p);
                deliver(pipe, h, nullptr, 0, data, user);
                return 1;
            }
            void *block = p;
            std::memmove(block, CLS_PAD_DATA(p), h.length);
            MEM_SET_SIZE_PTR(&block, h.length);
            if (h.flags & CLS_PAD_F_ENCIPHERED) MEM_DECRYPT(block, h.length);
            deliver(pipe, h, block, h.length, data, user);
            return 1;
        }
        void *block = nullptr;
        if (h.total == 0 || h.total > sMaxMessage) {
            missingPart(pipe, inQueue, &block);
            return 0;
        }
        block = MEM_NEW_PTR(h.total, MEM_F_ALLOC);
        if (!block) {
            reportC(pipe, "PAD Input error, MEM Error", CLS_PAD_ERR_INPUT, "");
            return 0;
        }
        uint32_t collected = 0;
        for (uint32_t part = 1; collected < h.total; part++) {
            CLS_PACKET *q = *inQueue;
            while (q && !(q->head.type == h.type && q->head.total == h.total && q->head.partNumber == part &&
                          q->pipe == pipe && !(q->head.flags & CLS_PAD_F_FILE)))
                q = nextPacket(q);
            if (!q || part > h.partCount || q->head.length > h.total - collected) {
                missingPart(pipe, inQueue, &block);
                return 0;
            }
            uint8_t *dst = static_cast<uint8_t *>(block) + collected;
            std::memcpy(dst, CLS_PAD_DATA(q), q->head.length);
            if (q->head.flags & CLS_PAD_F_ENCIPHERED) MEM_DECRYPT(dst, q->head.length);
            collected += q->head.length;
            unlinkPacket(inQueue, q);
            CLS_PAD_FREE(&q);
        }
        deliver(pipe, h, block, h.total, data, user);
        return 1;
    }
    return 0;
}

/* ---- the pump --------------------------------------------------------------- */

int32_t CLS_PROCESS_PIPE_PACKETS(CLS_PIPE *pipe, CLS_DATAPROC data, CLS_FILEPROC file, uintptr_t user)
{
    if (!pipe) return 0;
    // The procedures called from here may close or kill the pipe: a close
    // drops what it held, a kill leaves the record until the pump is done.
    const CLS_PIPE_HELD hold(pipe);
    int32_t any = CLS_PROCESS_PIPE_IN_PACKETS(pipe, data, file, user);
    // Every complete message goes out now: a peer's close found by the next
    // idle would otherwise drop messages whose arrival was already confirmed.
    // A checked bundle's messages go in one run.
    for (CLS_PACKET **in = &CLS_PAD_IN_QUEUE(pipe); data && *in;) {
        const int32_t n = deliverHeld(in, pipe, data, user, UINT32_MAX);
        if (!n && !checkQueue(in, pipe, data, user)) break;
        any = 1;   // a message lost to memory counts as taken
        if (n < 0) break;
    }
    if (CLS_PIPE_IS_KILLED(pipe)) return 1;
    any |= _CLS_PAD_KEEPALIVE(pipe);
    any |= CLS_PROCESS_PIPE_OUT_PACKETS(pipe, data, file, user);
    if ((pipe->flags & CLS_PIPE_F_RESET_PENDING) && !CLS_PAD_CURRENT(pipe)) {
        _CLS_PAD_RESET_CLEANUP(pipe);
        pipe->flags &= ~CLS_PIPE_F_RESET_PENDING;
    }
    return any;
}

void CLS_PAD_PIPE_CLEANUP(CLS_PIPE *pipe)
{
    if (!pipe) return;
    CLS_PAD_DISPOSE(&CLS_PAD_OUT_QUEUE(pipe));
    CLS_PAD_DISPOSE(&CLS_PAD_IN_QUEUE(pipe));
    CLS_PAD_FREE(&CLS_PAD_CURRENT(pipe));
    CLS_PAD_FREE(&CLS_PAD_PARTIAL(pipe));
    dropAssembly(pipe);
    _CLS_PAD_FILE_CLEANUP(pipe);
    pipe->flags &= ~CLS_PIPE_F_BUNDLING;
    pipe->outputWaiters = 0;
    pipe->outputWaiting = 0;
}

// The pipe layer hands its packet slots to this module at every cleanup.
static const struct PadCleanupInstaller {
    PadCleanupInstaller() { gCLS_PIPE_PACKET_CLEANUP = CLS_PAD_PIPE_CLEANUP; }
} sPadCleanupInstaller;
