/*
 * serpipe.cpp -- the serial pipe transport over the connection manager.
 */
#include "comm/serpipe.h"

#include <algorithm>
#include <new>

// Adapts one connection of the connection manager to the pipe interface through the function table
// at the end. Each pipe's record hangs on its transport field, from a successful init until the
// kill. Init starts a listening pipe's line, while an outgoing one gets its line at open. Reads
// and counts only mark a loss in the record; the idle turns that mark into a closed message, so
// the idle must keep running for losses to be told.
static CLS_PIPE_CMTB *recordOf(const CLS_PIPE *pipe)
{
    return pipe ? static_cast<CLS_PIPE_CMTB *>(pipe->transport) : nullptr;
}

// A buffer size of 2000 gives 2000 and one of 64 is raised to 128; a null connection gets the
// fixed size for others.
uint32_t CLS_PIPE_CMTB_PACKET_SIZE(const C_CON *con)
{
    if (!con || con->type != C_TYPE_SERIAL || con->modem) return CLS_SERIAL_PACKET_OTHER;
    return std::max<uint32_t>(con->bufferSize, CLS_SERIAL_PACKET_MIN);
}

// Does nothing for an outgoing pipe, so the shared closing path can call it for both sorts.
static void listenAgain(CLS_PIPE_CMTB *t)
{
    if (t->listening) t->con = C_LISTEN(int16_t(t->index));
}

// The end of a connection, by the owner or by a loss: closed message, the
// line closed, and a listening pipe listens again.
static void endConnection(CLS_PIPE *pipe, CLS_PIPE_CMTB *t)
{
    // Cleared first, or the old loss would end the next connection on this record as well.
    t->lost = 0;
    pipe->flags &= ~CLS_PIPE_F_OPEN;
    CLS_PIPE_MSG_CLOSED(pipe);
    C_CLOSE(&t->con);
    t->con = nullptr;
    listenAgain(t);
}

int32_t CLS_PIPE_CMTB_INIT(CLS_PIPE *pipe, uint16_t index, int32_t listen)
{
    if (!pipe) return 0;
    auto *t = new (std::nothrow) CLS_PIPE_CMTB{};
    if (!t) return 0;
    t->index = index;
    if (listen) {
        t->listening = 1;
        t->con = C_LISTEN(int16_t(index));
        if (!t->con) {
            delete t;
            return 0;
        }
        pipe->flags |= CLS_PIPE_F_LISTENING;
    }
    // Attached only on success: a failed init leaves the pipe's transport field as it was.
    pipe->transport = t;
    return 1;
}

int32_t CLS_PIPE_CMTB_OPEN(CLS_PIPE *pipe, CLS_ADR *adr)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    if (!t || !adr || t->listening) return 0;
    if (t->con) CLS_PIPE_CMTB_CLOSE(pipe);
    t->con = C_OPEN(C_INDEX_FROM_NAME(adr->serialPort), adr->serialConnection);
    if (!t->con) {
        pipe->flags &= ~CLS_PIPE_F_OPEN;
        return 0;
    }
    pipe->flags |= CLS_PIPE_F_OPEN;
    CLS_PIPE_MSG_OPENED(pipe);
    pipe->maxPacket = CLS_PIPE_CMTB_PACKET_SIZE(t->con);
    return 1;
}

// Returns 0 for a listening pipe without a caller and leaves its line listening; only the kill
// stops that.
int32_t CLS_PIPE_CMTB_CLOSE(CLS_PIPE *pipe)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    if (!t || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    endConnection(pipe, t);
    return 1;
}

// Unlike a close, this sends no closed message and does not listen again. With the transport null,
// later calls find no record and return 0.
void CLS_PIPE_CMTB_KILL(CLS_PIPE *pipe)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    if (!t) return;
    if (t->con) C_CLOSE(&t->con);
    delete t;
    pipe->transport = nullptr;
}

int32_t CLS_PIPE_CMTB_READ(CLS_PIPE *pipe, void *buffer, uint32_t *size)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    if (!t || !CLS_PIPE_IS_OPEN(pipe)) {
        *size = 0;
        return 0;
    }
    if (!C_RECEIVE_DATA(t->con, C_DATA_RAW, buffer, size)) {
        // The pipe stays open here; the next idle closes it.
        t->lost = 1;
        *size = 0;
        return 0;
    }
    return 1;
}

int32_t CLS_PIPE_CMTB_WRITE(CLS_PIPE *pipe, const void *buffer, uint32_t *size)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    if (!t || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    // A failed send does not mark the connection lost.
    return C_SEND_DATA_ASYNC(t->con, C_DATA_RAW, buffer, size);
}

int32_t CLS_PIPE_CMTB_COUNT(CLS_PIPE *pipe, uint32_t *count)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    *count = 0;
    if (!t || !CLS_PIPE_IS_OPEN(pipe) || !t->con) return 0;
    // A line the driver reports gone is lost as a failed read would be:
    // nothing is waiting, so no read would ever tell.
    if (!C_IDLE(t->con) && t->con->lineFailed) t->lost = 1;
    *count = C_GETINPUTSIZE_CON(t->con);
    return 1;
}

// Without a connection this gives 0, which means done, not failed.
int16_t CLS_PIPE_CMTB_WDONE(CLS_PIPE *pipe)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    return t && t->con ? int16_t(C_SEND_DATA_ASYNC_TEST(t->con)) : 0;
}

// Returns 1 only in the pass that accepts a caller.
int32_t CLS_PIPE_CMTB_IDLE(CLS_PIPE *pipe)
{
    CLS_PIPE_CMTB *t = recordOf(pipe);
    if (!t) return 0;
    if (t->con && !C_IDLE(t->con) && t->con->lineFailed && CLS_PIPE_IS_OPEN(pipe)) t->lost = 1;
    if (t->listening && !CLS_PIPE_IS_OPEN(pipe)) {
        if (t->con && C_LISTEN_DONE(t->con)) {
            if (C_ACCEPT(t->con)) {
                pipe->flags |= CLS_PIPE_F_OPEN;
                CLS_PIPE_MSG_OPENED(pipe);
                pipe->maxPacket = CLS_PIPE_CMTB_PACKET_SIZE(t->con);
                return 1;
            }
            // No closed message here, since the opened one was never sent.
            C_CLOSE(&t->con);
            t->con = nullptr;
            listenAgain(t);
        }
        return 0;
    }
    // A loss marked above is ended in this same pass.
    if (t->lost && CLS_PIPE_IS_OPEN(pipe)) endConnection(pipe, t);
    return 0;
}

static int32_t serialInit(CLS_PIPE *pipe, int32_t listen, uint32_t port, const uint8_t *, const uint8_t *)
{
    // The port number's low 16 bits are the connection index: 0x10003 gives 3.
    return CLS_PIPE_CMTB_INIT(pipe, uint16_t(port & 0xFFFF), listen);
}
// Opens at once, so the result is already final when it returns.
static int32_t serialOpenAsync(CLS_PIPE *pipe) { return CLS_PIPE_CMTB_OPEN(pipe, &pipe->address); }

const CLS_PIPE_TRANSPORT gCLS_SERIAL_TRANSPORT = {
    .name = "serial",
    .init = serialInit,
    .read = CLS_PIPE_CMTB_READ,
    .write = CLS_PIPE_CMTB_WRITE,
    .count = CLS_PIPE_CMTB_COUNT,
    .writeDone = CLS_PIPE_CMTB_WDONE,
    .open = CLS_PIPE_CMTB_OPEN,
    .openAsync = serialOpenAsync,
    .close = CLS_PIPE_CMTB_CLOSE,
    .idle = CLS_PIPE_CMTB_IDLE,
    .kill = CLS_PIPE_CMTB_KILL,
    .earInit = nullptr,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 0,
    .pending = nullptr,
    .holdRelease = nullptr,
};
