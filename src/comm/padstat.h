/*
 * padstat.h -- the packet layer's counting calls: each adds to the ten
 * counters a pipe keeps (pipe.h, CLS_PIPE::stats), which a statistics
 * window takes and zeroes when it updates.
 *
 * Counter order: 0 messages delivered, 1 received bytes after unpacking,
 * 2 received bytes as sent, 3 bytes delivered, 4 packets received inside
 * bundles, 5 packets sent, 6 bytes to send before packing, 7 bytes to send
 * after packing, 8 bytes written, 9 packets sent inside bundles.
 *
 * Every call takes a null pipe and then counts nothing. Main thread only.
 * Inline: the layer counts on every message.
 */
#pragma once
#include <cstdint>

#include "comm/pipe.h"

enum : uint16_t {
    CLS_STAT_DELIVERED = 0,
    CLS_STAT_RECV_UNPACKED,
    CLS_STAT_RECV_AS_SENT,
    CLS_STAT_BYTES_DELIVERED,
    CLS_STAT_RECV_BUNDLED,
    CLS_STAT_SENT,
    CLS_STAT_SEND_UNPACKED,
    CLS_STAT_SEND_PACKED,
    CLS_STAT_BYTES_WRITTEN,
    CLS_STAT_SENT_BUNDLED,
};

// Directions of the two calls that count both ways.
enum : int16_t { CLS_STAT_RECEIVED = 0, CLS_STAT_SENDING = 1 };

// Adds n to one counter.
inline void CLS_PAD_STAT_ADD(CLS_PIPE *pipe, uint16_t counter, uint32_t n)
{
    if (pipe) pipe->stats[counter] += n;
}

inline void CLS_PAD_STAT_PACK_SENT(CLS_PIPE *pipe, uint32_t bytes)
{
    CLS_PAD_STAT_ADD(pipe, CLS_STAT_SENT, 1);
    CLS_PAD_STAT_ADD(pipe, CLS_STAT_BYTES_WRITTEN, bytes);
}

inline void CLS_PAD_STAT_PACK_DELIVERED(CLS_PIPE *pipe, uint32_t bytes)
{
    CLS_PAD_STAT_ADD(pipe, CLS_STAT_DELIVERED, 1);
    CLS_PAD_STAT_ADD(pipe, CLS_STAT_BYTES_DELIVERED, bytes);
}

inline void CLS_PAD_STAT_PACK_ENCAPSULATED(CLS_PIPE *pipe, int16_t direction, uint32_t count)
{
    CLS_PAD_STAT_ADD(pipe, direction == CLS_STAT_RECEIVED ? CLS_STAT_RECV_BUNDLED : CLS_STAT_SENT_BUNDLED, count);
}

inline void CLS_PAD_STAT_COMPRESSION(CLS_PIPE *pipe, int16_t direction, uint32_t first, uint32_t second)
{
    if (direction == CLS_STAT_RECEIVED) {
        CLS_PAD_STAT_ADD(pipe, CLS_STAT_RECV_AS_SENT, first);
        CLS_PAD_STAT_ADD(pipe, CLS_STAT_RECV_UNPACKED, second);
    } else {
        CLS_PAD_STAT_ADD(pipe, CLS_STAT_SEND_UNPACKED, first);
        CLS_PAD_STAT_ADD(pipe, CLS_STAT_SEND_PACKED, second);
    }
}
