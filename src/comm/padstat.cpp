/*
 * padstat.cpp -- the packet layer's counting calls (see padstat.h).
 */
#include "comm/padstat.h"

#include "comm/pipe.h"

// A null pipe is ignored here, so the calls below pass theirs on unchecked; counter itself must be
// a valid index into stats.
static void add(CLS_PIPE *pipe, uint16_t counter, uint32_t n)
{
    if (pipe) pipe->stats[counter] += n;
}

void CLS_PAD_STAT_PACK_SENT(CLS_PIPE *pipe, uint32_t bytes)
{
    add(pipe, CLS_STAT_SENT, 1);
    add(pipe, CLS_STAT_BYTES_WRITTEN, bytes);
}

void CLS_PAD_STAT_PACK_DELIVERED(CLS_PIPE *pipe, uint32_t bytes)
{
    add(pipe, CLS_STAT_DELIVERED, 1);
    add(pipe, CLS_STAT_BYTES_DELIVERED, bytes);
}

void CLS_PAD_STAT_PACK_ENCAPSULATED(CLS_PIPE *pipe, int16_t direction, uint32_t count)
{
    // Any direction other than CLS_STAT_RECEIVED counts as sending.
    add(pipe, direction == CLS_STAT_RECEIVED ? CLS_STAT_RECV_BUNDLED : CLS_STAT_SENT_BUNDLED, count);
}

// Both sizes come in processing order, so their meaning flips with direction: 1000 bytes packed to
// 400 are (1000, 400) when sending, (400, 1000) when received.
void CLS_PAD_STAT_COMPRESSION(CLS_PIPE *pipe, int16_t direction, uint32_t first, uint32_t second)
{
    if (direction == CLS_STAT_RECEIVED) {
        add(pipe, CLS_STAT_RECV_AS_SENT, first);
        add(pipe, CLS_STAT_RECV_UNPACKED, second);
    } else {
        add(pipe, CLS_STAT_SEND_UNPACKED, first);
        add(pipe, CLS_STAT_SEND_PACKED, second);
    }
}
