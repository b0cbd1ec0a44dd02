/*
 * msgqueue.cpp -- the message queue (see msgqueue.h).
 *
 * Invariant: the queue holds at most CP_MSG_QUEUE_MAX messages in a ring of
 * that many cells, each with a sequence number saying whether it is free
 * for the poster at a position or filled for the filer (no lock; a poster
 * claims its cell by advancing sPostAt and fills it without holding
 * anything).
 *
 * Threading: posting and CP_CORE_MESSAGE_PENDING on any thread; taking on
 * the main thread.
 */
#include "core/msgqueue.h"

#include <atomic>
#include <cstring>

#include "core/async.h"

namespace {
// (1) A cell at position p (cell p % CP_MSG_QUEUE_MAX) is free for a poster
// while its sequence is p, filled while it is p + 1; taking it sets it to
// p + CP_MSG_QUEUE_MAX, freeing it for the next round.
struct QueueRing {
    std::atomic<uint64_t> seq[CP_MSG_QUEUE_MAX];
    CP_CORE_MSG cells[CP_MSG_QUEUE_MAX];
    QueueRing()
    {
        for (uint32_t i = 0; i < CP_MSG_QUEUE_MAX; i++) seq[i].store(i, std::memory_order_relaxed);
    }
};
QueueRing sRing;
std::atomic<uint64_t> sPostAt;   // the next position a poster claims
std::atomic<uint64_t> sTakeAt;   // the next position filed (main thread writes)
}  // namespace

/* ---- making and queueing ------------------------------------------------------ */

// Texts reach the queue from everywhere, peers' names and lines among
// them, so control bytes are escaped here, once for every message: "\r",
// "\n", "\t" and "\xHH" for the rest (DEL too). A filed line is then
// always one line. An escape that does not fit is left out whole.
static void setP(uint8_t *dst, const uint8_t *chars, size_t n, size_t max)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t out = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = chars[i];
        char esc[4];
        size_t len = 0;
        if (c >= 0x20 && c != 0x7F) esc[len++] = char(c);
        else if (c == '\r') esc[len++] = '\\', esc[len++] = 'r';
        else if (c == '\n') esc[len++] = '\\', esc[len++] = 'n';
        else if (c == '\t') esc[len++] = '\\', esc[len++] = 't';
        else esc[len++] = '\\', esc[len++] = 'x', esc[len++] = kHex[c >> 4], esc[len++] = kHex[c & 15];
        if (max - out < len) break;
        memcpy(dst + 1 + out, esc, len);
        out += len;
    }
    dst[0] = uint8_t(out);
}
static void fromP(uint8_t *dst, const uint8_t *src, size_t max)
{
    if (src) setP(dst, src + 1, src[0], max);
    else dst[0] = 0;
}
static void fromC(uint8_t *dst, const char *src, size_t max)
{
    if (src) setP(dst, reinterpret_cast<const uint8_t *>(src), strnlen(src, max), max);
    else dst[0] = 0;
}

// Claims the next free cell, or null when CP_MSG_QUEUE_MAX wait.
static CP_CORE_MSG *claimCell(uint64_t *position)
{
    uint64_t pos = sPostAt.load(std::memory_order_relaxed);
    for (;;) {
        if (pos - sTakeAt.load(std::memory_order_acquire) >= CP_MSG_QUEUE_MAX) return nullptr;
        const uint64_t seq = sRing.seq[pos % CP_MSG_QUEUE_MAX].load(std::memory_order_acquire);
        if (seq != pos) {   // still being taken, or another poster got there first
            pos = sPostAt.load(std::memory_order_relaxed);
            continue;
        }
        if (sPostAt.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    }
    *position = pos;
    return &sRing.cells[pos % CP_MSG_QUEUE_MAX];
}

static void postCell(uint64_t position)
{
    sRing.seq[position % CP_MSG_QUEUE_MAX].store(position + 1, std::memory_order_release);
}

int32_t _CP_CORE_MESSAGE_TAKE(CP_CORE_MSG *out)
{
    const uint64_t pos = sTakeAt.load(std::memory_order_relaxed);
    std::atomic<uint64_t> &seq = sRing.seq[pos % CP_MSG_QUEUE_MAX];
    if (seq.load(std::memory_order_acquire) != pos + 1) return 0;
    if (out) *out = sRing.cells[pos % CP_MSG_QUEUE_MAX];
    seq.store(pos + CP_MSG_QUEUE_MAX, std::memory_order_release);
    sTakeAt.store(pos + 1, std::memory_order_release);
    return 1;
}

// The message is made in its queue cell; a full queue drops it.
template <typename Fill>
static void queueMsg(int32_t code, uint32_t flags, uint32_t level, Fill fill)
{
    uint64_t position;
    CP_CORE_MSG *m = claimCell(&position);
    if (!m) return;
    fill(*m);
    m->code = code;
    m->flags = flags;
    m->level = level;
    m->repeat = 0;
    const uint32_t us = CP_ASYNC_CLOCK_TIME(&m->time);
    m->ms = uint16_t((us / 1000) % 1000);
    postCell(position);
}

void CP_CORE_MESSAGE(const uint8_t *text, int32_t code, const uint8_t *info,
                     const uint8_t *location, uint32_t flags, uint32_t level)
{
    queueMsg(code, flags, level, [&](CP_CORE_MSG &m) {
        if (text) fromP(m.text, text, 255);
        else fromC(m.text, "-", 255);
        fromP(m.info, info, 255);
        fromP(m.location, location, 15);
    });
}

void CP_CORE_MESSAGEC(const char *text, int32_t code, const char *info,
                      const char *location, uint32_t flags, uint32_t level)
{
    queueMsg(code, flags, level, [&](CP_CORE_MSG &m) {
        fromC(m.text, text ? text : "-", 255);
        fromC(m.info, info, 255);
        fromC(m.location, location, 15);
    });
}

void CP_CORE_ERROR(const uint8_t *text, int32_t code, const uint8_t *info)
{
    queueMsg(code, 0, code < 0 ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE, [&](CP_CORE_MSG &m) {
        fromP(m.text, text, 255);
        if (!m.text[0]) fromC(m.text, "No Info", 255);
        fromP(m.info, info, 255);
        m.location[0] = 0;
    });
}

void CP_CORE_ERRORC(const char *text, int32_t code, const char *info)
{
    queueMsg(code, 0, code < 0 ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE, [&](CP_CORE_MSG &m) {
        fromC(m.text, text, 255);
        if (!m.text[0]) fromC(m.text, "No Info", 255);
        fromC(m.info, info, 255);
        m.location[0] = 0;
    });
}

// Cells claimed and not yet filed, including any still being filled.
uint32_t CP_CORE_MESSAGE_PENDING(void)
{
    const uint64_t taken = sTakeAt.load(std::memory_order_acquire);
    return uint32_t(sPostAt.load(std::memory_order_acquire) - taken);
}

