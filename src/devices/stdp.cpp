/*
 * stdp.cpp -- STDP_: the serial protocol engine's ports, command records
 * and the steps of its two roles (see stdp.h); the bytes are the
 * framings' (stdpframe.cpp).
 */
#include "devices/stdp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/serial.h"
#include "core/message.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "devices/stdpframe.h"

namespace {
// The tag of the NAK a device side answers a bad frame with.
constexpr uint32_t kJobChecksumNak = 0x6E616B20;   // 'nak '

// The status procedure is optional, so a port made without one runs silently. The slot is passed
// just for offers; for other codes it is null.
void status(STDP_PORT *port, int32_t code, STDP_CMD **slot = nullptr)
{
    if (port->status) port->status(port, code, 0, port->refcon, slot);
}

// The record still belongs to the port while its completion runs; callers put it back afterwards,
// so a completion must not keep the pointer or the data.
void complete(STDP_PORT *port, STDP_CMD *cmd, int32_t code, const uint8_t *data, uint32_t length)
{
    if (cmd->completion) cmd->completion(port, code, cmd, data, length, cmd->refcon);
}

void disposeList(STDP_CMD **head)
{
    // Unlinking moves the head on to the next record, which is what ends the loop.
    while (*head) {
        STDP_CMD *c = *head;
        MEM_LLD_UNLINK(c, head);
        MEM_DISPOSE_PTR(&c);
    }
}

// Keeps queueCount in step with the list. The count bounds a device's replies and the offers of
// takeNext, so a queued record must leave the queue through here.
void unlinkQueued(STDP_PORT *port, STDP_CMD *cmd)
{
    MEM_LLD_UNLINK(cmd, &port->queue);
    port->queueCount--;
}

// Compares addresses, without looking into the record, so it can test a pointer of unknown origin.
bool queued(const STDP_PORT *port, const STDP_CMD *cmd)
{
    for (const STDP_CMD *c = port->queue; c; c = reinterpret_cast<const STDP_CMD *>(c->links.next))
        if (c == cmd) return true;
    return false;
}

// The tag as text for a log line ('play').
std::string tagText(uint32_t job)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((job >> shift) & 0xFF);
        s += c >= ' ' && c < 0x7F ? c : '?';
    }
    return s;
}

void portError(const STDP_PORT *port, const char *text, int32_t code, const char *info = nullptr)
{
    char name[256];
    // Text from the caller wins over the pipe's name. With neither a port nor a text, info stays
    // null.
    if (!info && port) {
        _STDP_PIPE_NAME(port, name, sizeof name);
        info = name;
    }
    CP_CORE_ERRORC(text, code, info);
}

// Fills a new queued record; withdrawn (back to the free list) with the
// reason logged when its frame cannot be had.
int32_t build(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t length,
              uint8_t count, uint8_t form, STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2)
{
    // An answer of 1 means queued, not sent: the frame is packed and written by a later idle step,
    // and the outcome reaches the completion. After a 0 no completion is called.
    if (!port) return 0;
    if (length > STDP_DATA_MAX || (length && !data)) {
        portError(port, "[STDP] Command data too long", int32_t(length), tagText(job).c_str());
        return 0;
    }
    // The bound holds for replies alone; a controller's queue is not limited here. A controller
    // that asks faster than the line takes the answers thus costs replies, not memory.
    if (port->settings.role == STDP_ROLE_DEVICE && port->queueCount >= STDP_DEVICE_QUEUE_MAX) {
        port->repliesRefused++;
        CLS_PIPE_REPORT(port->pipe, "[STDP] Reply queue full, reply dropped", int32_t(port->repliesRefused),
                        tagText(job).c_str(), nullptr);
        return 0;
    }
    // The new record is already linked at the end of the queue, so a failure from here on must
    // unlink it again.
    STDP_CMD *c = _STDP_CMD_CREATE(port);
    if (!c) {
        portError(port, "[STDP] No memory for a command", -108, tagText(job).c_str());
        return 0;
    }
    c->completion = completion;
    c->refcon = refcon;
    c->refcon2 = refcon2;
    c->job = job;
    c->replyTime = 0;
    c->cmd1 = cmd1;
    c->cmd2 = cmd2;
    c->ampForm = form;
    // Records are recycled with their old contents. Without this, _STDP_STORE would go on writing
    // at the index where the previous reply ended.
    c->replyCmd1 = c->replyCmd2 = c->replyCount = c->replyIndex = c->replyChecksum = 0;
    c->ampReplyLength = 0;
    c->dataLength = uint16_t(length);
    c->dataCount = count;
    if (length) std::memcpy(c->data, data, length);
    // The framing is asked for the frame's size now, so that a command too big for the transmit
    // buffer is refused to its caller instead of failing at its turn to be sent.
    const uint32_t n = port->framing->length(port, c);
    if (n == 0 || n > port->txCapacity) {
        // Off the queue before going on the free list: both lists use the record's one pair of
        // links.
        unlinkQueued(port, c);
        _STDP_CMD_PUTBACK(port, c);
        portError(port, "[STDP] Command does not fit its frame", int32_t(n), tagText(job).c_str());
        return 0;
    }
    return 1;
}

// Packs the frame once for all its sends. A repeat writes the same tx bytes again, which matters
// because _STDP_STORE puts reply bytes over the command's own data.
void startCurrent(STDP_PORT *port)
{
    port->sendCount = 0;
    port->txLength = uint16_t(port->framing->packer(port, port->current, port->tx, port->txCapacity));
}

void readAndParse(STDP_PORT *port, STDP_CMD *rec, uint32_t waiting)
{
    // At most one buffer is taken in a step; what exceeds it is left for the following steps.
    uint32_t size = std::min<uint32_t>(waiting, port->rxCapacity);
    if (!CLS_PIPE_READ(port->pipe, port->rx, &size) || !size) return;
    // Marks rx as in use. A handler called from the parser may step the port again, and a nested
    // read would overwrite the bytes still being parsed.
    port->parsing++;
    port->framing->parser(port, rec, port->rx, size);
    port->parsing--;
}

void failQueued(STDP_PORT *port)
{
    // A completion may queue a new command at once, which would keep this loop going for ever; the
    // limit ends it, and what is left stays queued.
    for (uint32_t n = 0; port->queue && n < STDP_FAIL_MAX; n++) {
        STDP_CMD *c = port->queue;
        // Unlinked before its completion runs, so the completion finds a consistent queue.
        unlinkQueued(port, c);
        complete(port, c, STDP_C_NO_REPLY, nullptr, 0);
        _STDP_CMD_PUTBACK(port, c);
    }
}

// Offers the queued commands to the status procedure in order; the first
// it leaves in the slot becomes current.
void takeNext(STDP_PORT *port)
{
    // The caller has checked that the queue is not empty; without a status procedure its head is
    // simply taken.
    if (!port->status) {
        port->current = port->queue;
        unlinkQueued(port, port->current);
        return;
    }
    STDP_CMD *offer = port->queue;
    // The count is taken before the first offer, so commands queued by the status procedure cannot
    // prolong the round. If it clears the slot for the first of three commands and leaves the
    // second, the second is sent and the first and third keep their places.
    for (uint32_t left = port->queueCount; offer && left; left--) {
        port->current = offer;
        status(port, STDP_S_OFFER, &port->current);
        STDP_CMD *next = reinterpret_cast<STDP_CMD *>(offer->links.next);
        if (port->current) {
            // The procedure may put another queued command in the slot. Anything else is turned
            // down, as unlinking a record that is not in the queue would damage the list and its
            // count.
            if (port->current != offer && !queued(port, port->current)) {
                portError(port, "[STDP] The offered slot holds no queued command", 0);
                port->current = nullptr;
            } else {
                unlinkQueued(port, port->current);
                return;
            }
        }
        offer = next;
    }
}

// One command is in flight at a time. It is taken from the queue, written, waited for, and
// repeated or given up on. Each call goes as far as it can without blocking, and writePending and
// awaitingReply tell the next call where to resume.
void controllerStep(STDP_PORT *port)
{
    if (!port->current) {
        if (!port->queue) {
            uint32_t waiting = 0;
            // Exists just for a controller that takes unasked messages. They are read here when no
            // command is current or queued; otherwise incoming bytes go to the current command's
            // record.
            if (port->receive && CLS_PIPE_COUNT(port->pipe, &waiting) && waiting) {
                readAndParse(port, port->receive, waiting);
                return;
            }
            status(port, port->online ? STDP_S_IDLE_ONLINE : STDP_S_IDLE_OFFLINE);
            return;
        }
        takeNext(port);
        if (!port->current) return;   // every command held back
        startCurrent(port);
        // On failure the command has already been completed and put back, so there is nothing left
        // to tidy up.
        if (!_STDP_CMD_TXD(port)) return;
        CLS_PIPE_IDLE(port->pipe);
    }
    if (port->writePending) {
        CLS_PIPE_IDLE(port->pipe);
        if (!CLS_PIPE_IS_WRITE_DONE(port->pipe)) return;
        // The reply time starts when the write is done, not when it was begun, so a long frame on
        // a slow line does not use up its own wait.
        port->deadline = TIMEOUT_MARK(0, STDP_REPLY_SECONDS);
        port->sendCount++;
        port->writePending = 0;
        port->awaitingReply = 1;
    }
    if (!port->awaitingReply) return;
    CLS_PIPE_IDLE(port->pipe);
    uint32_t waiting = 0;
    CLS_PIPE_COUNT(port->pipe, &waiting);
    if (waiting) {
        // Each arrival restarts the short wait for the rest of the frame. It must be set before
        // parsing: _STDP_BAD_CHECKSUM zeroes the deadline from inside the parser to bring on the
        // repeat, and setting it afterwards would undo that.
        port->deadline = TIMEOUT_MARK(STDP_PARTIAL_TICKS, 0);
        readAndParse(port, port->current, waiting);
        // Any bytes count as a sign of life, even if they formed no complete reply.
        if (!port->online) {
            status(port, STDP_S_ONLINE);
            port->online = 1;
        }
        return;
    }
    if (!TIMEOUT_IS_EXPIRED(port->deadline)) return;
    // sendCount counts finished writes including the first, so STDP_SENDS_MAX is the total number
    // of sends, not of repeats. A repeat sets writePending again and the next step waits for that
    // write.
    if (port->sendCount < STDP_SENDS_MAX) {
        if (_STDP_CMD_TXD(port)) CLS_PIPE_IDLE(port->pipe);
        return;
    }
    STDP_CMD *c = port->current;
    complete(port, c, STDP_C_NO_REPLY, nullptr, 0);
    _STDP_CMD_PUTBACK(port, c);
    status(port, STDP_S_FAILED);
    // Only the change from online to offline fails the waiting commands. On a line that was
    // already offline they stay queued and are tried in turn.
    if (port->online) {
        status(port, STDP_S_OFFLINE);
        // Cleared before the queue is failed, so that completions which look at the port find it
        // offline.
        port->online = 0;
        failQueued(port);
    }
}

// Reading and answering are independent halves: commands are parsed as they arrive, and the
// replies the handler queued go out in order, at most one a step.
void deviceStep(STDP_PORT *port)
{
    // A handler may step the port from inside the parser to send its answer at once. That nested
    // step skips the reading and does the sending half.
    if (!port->parsing) {
        CLS_PIPE_IDLE(port->pipe);
        uint32_t waiting = 0;
        CLS_PIPE_COUNT(port->pipe, &waiting);
        if (waiting) {
            port->deadline = TIMEOUT_MARK(STDP_QUIET_TICKS, 0);
            if (!port->online) {
                status(port, STDP_S_ONLINE);
                port->online = 1;
            }
            readAndParse(port, port->receive, waiting);
        }
    }
    if (!port->current) {
        if (!port->queue) {
            // Idle is reported when no frame is half received (state 0) and the line has been
            // quiet for STDP_QUIET_TICKS; every arrival restarts that time.
            if (port->state == 0 && TIMEOUT_IS_EXPIRED(port->deadline))
                status(port, port->online ? STDP_S_IDLE_ONLINE : STDP_S_IDLE_OFFLINE);
            return;
        }
        port->current = port->queue;
        unlinkQueued(port, port->current);
        startCurrent(port);
        if (!_STDP_CMD_TXD(port)) return;
        CLS_PIPE_IDLE(port->pipe);
    }
    if (port->writePending) {
        CLS_PIPE_IDLE(port->pipe);
        if (CLS_PIPE_IS_WRITE_DONE(port->pipe)) {
            // Nothing answers a reply, so its record is free as soon as it is written. No
            // completion is called here; a reply's completion hears just of a failed write.
            _STDP_CMD_PUTBACK(port, port->current);
            port->writePending = 0;
        }
    }
}
}  // namespace

/* ---- ports ------------------------------------------------------------------------------- */

STDP_PORT *STDP_PORT_NEW(const STDP_SETTINGS *settings, CLS_PIPE *pipe, STDP_STATUS_PROC statusProc, uint32_t refcon,
                         STDP_DEVICE_PROC device)
{
    if (!settings) return nullptr;
    const STDP_FRAMING *f = STDP_FRAMING_OF(settings->type);
    if (!f) {
        CP_CORE_ERRORC("[STDP] Unknown protocol type", int32_t(settings->type), "STDP_PORT_NEW");
        return nullptr;
    }
    if (settings->role != STDP_ROLE_DEVICE && settings->role != STDP_ROLE_CONTROLLER) {
        CP_CORE_ERRORC("[STDP] Unknown role", settings->role, "STDP_PORT_NEW");
        return nullptr;
    }
    // Cleared memory is the starting state: offline, parser at state 0, nothing pending, lists
    // empty.
    auto *port = static_cast<STDP_PORT *>(MEM_NEW_PTR(sizeof(STDP_PORT), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!port) {
        CP_CORE_ERRORC("[STDP] No memory for a port", -108, "STDP_PORT_NEW");
        return nullptr;
    }
    // The pipe is borrowed. STDP_PORT_KILL may still write to it but does not dispose of it, so it
    // has to outlive the port.
    port->pipe = pipe;
    port->settings = *settings;
    port->status = statusProc;
    port->refcon = refcon;
    port->device = device;
    port->framing = f;
    port->txCapacity = f->txCapacity;
    port->rxCapacity = f->rxCapacity;
    port->tx = static_cast<uint8_t *>(MEM_NEW_PTR(f->txCapacity, MEM_F_ALLOC | MEM_F_CLEAR));
    port->rx = static_cast<uint8_t *>(MEM_NEW_PTR(f->rxCapacity, MEM_F_ALLOC | MEM_F_CLEAR));
    // A Probel 7 controller with a device handler also takes the router's
    // own messages, between and after the replies.
    const bool receives =
        settings->role == STDP_ROLE_DEVICE || (settings->type == STDP_TYPE_PROBEL7 && device != nullptr);
    if (receives) port->receive = static_cast<STDP_CMD *>(MEM_NEW_PTR(sizeof(STDP_CMD), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!port->tx || !port->rx || (receives && !port->receive)) {
        CP_CORE_ERRORC("[STDP] No memory for a port", -108, "STDP_PORT_NEW");
        // Kill copes with a half-made port, whose missing parts are still null.
        STDP_PORT_KILL(&port);
        return nullptr;
    }
    return port;
}

void STDP_PORT_KILL(STDP_PORT **pp)
{
    if (!pp || !*pp) return;
    STDP_PORT *port = *pp;
    // A write under way is still reading from tx, so it gets up to STDP_KILL_SECONDS to finish
    // before the buffer is reused or disposed of. A pipe that closes ends the wait early.
    if (port->writePending && port->pipe) {
        const uint32_t until = TIMEOUT_MARK(0, STDP_KILL_SECONDS);
        while (CLS_PIPE_IS_OPEN(port->pipe) && !CLS_PIPE_IS_WRITE_DONE(port->pipe) && !TIMEOUT_IS_EXPIRED(until)) {
            CLS_PIPE_IDLE(port->pipe);
            if (!CLS_PIPE_IS_WRITE_DONE(port->pipe)) _CLS_WAIT(5);
        }
    }
    // Written synchronously and past the queue, since no further idle step will come to send it.
    if (port->settings.type == STDP_TYPE_AMP && port->pipe && port->tx) {
        // The closing frame through the framing's own packer.
        STDP_CMD stop{};
        stop.cmd1 = STDP_CMD1_SPECIAL;
        stop.cmd2 = STDP_CMD2_AMP_STOP;
        const uint32_t n = port->framing->packer(port, &stop, port->tx, port->txCapacity);
        if (n && !CLS_PIPE_WRITE_SYNC(port->pipe, port->tx, n)) portError(port, "[STDP AMP] STOP not written", 0);
    }
    // The current command was unlinked when it was taken, so disposing of the queue does not reach
    // it. Neither it nor the queued ones get a completion call.
    if (port->current) MEM_DISPOSE_PTR(&port->current);
    disposeList(&port->queue);
    disposeList(&port->freeList);
    MEM_DISPOSE_PTR(&port->receive);
    MEM_DISPOSE_PTR(&port->tx);
    MEM_DISPOSE_PTR(&port->rx);
    MEM_DISPOSE_PTR(pp);
}

void STDP_PORT_IDLE(STDP_PORT *port)
{
    if (!port) return;
    if (port->settings.role == STDP_ROLE_CONTROLLER) {
        // A controller step inside its own parser is skipped whole, because it could repeat or
        // replace the command being parsed. A device step checks for this itself.
        if (!port->parsing) controllerStep(port);
    } else {
        deviceStep(port);
    }
}

/* ---- command records --------------------------------------------------------------------- */

STDP_CMD *_STDP_CMD_CREATE(STDP_PORT *port)
{
    // A recycled record comes back with its old fields; build sets them anew. Null means no
    // memory, with the queue untouched.
    STDP_CMD *c = port->freeList;
    if (c) MEM_LLD_UNLINK(c, &port->freeList);
    else c = static_cast<STDP_CMD *>(MEM_NEW_PTR(sizeof(STDP_CMD), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!c) return nullptr;
    MEM_LLD_LINK_END(c, &port->queue);
    port->queueCount++;
    return c;
}

// The record must be off the queue already. Clearing current is what lets the next step take
// another command.
void _STDP_CMD_PUTBACK(STDP_PORT *port, STDP_CMD *cmd)
{
    if (!cmd) return;
    if (cmd == port->current) port->current = nullptr;
    MEM_LLD_LINK_BEFORE(cmd, &port->freeList);
}

// Sends or repeats the packed frame of the current command. After a 0 the command may be gone,
// completed as unanswered and put back, so callers must not use it.
int32_t _STDP_CMD_TXD(STDP_PORT *port)
{
    STDP_CMD *c = port->current;
    if (!c) return 0;
    // A controller starts each send with a flushed pipe and its parser at the start. A device does
    // neither, as it may be in the middle of receiving the next command while it answers.
    if (port->settings.role == STDP_ROLE_CONTROLLER) {
        CLS_PIPE_FLUSH(port->pipe);
        port->state = 0;
    }
    port->writePending = 1;
    port->awaitingReply = 0;
    if (port->settings.trace) CP_STOPWATCH_MARK(&port->stopwatch);
    // A txLength of 0 means that the packer produced no frame; this is treated like a failed
    // write.
    if (!port->txLength || !CLS_PIPE_WRITE_EXTENDED(port->pipe, port->tx, port->txLength, 0, 0)) {
        port->writePending = 0;
        portError(port, "[STDP] Frame not written", int32_t(port->txLength));
        complete(port, c, STDP_C_NO_REPLY, nullptr, 0);
        _STDP_CMD_PUTBACK(port, c);
        return 0;
    }
    return 1;
}

/* ---- what the framings share ------------------------------------------------------------- */

int32_t _STDP_DELIVER(STDP_PORT *port, STDP_CMD *rec)
{
    // Reset before unpacking, because the handler called from there may step the port again.
    port->state = 0;
    port->framing->unpacker(port, rec);
    port->rxSumBad = 0;
    // The unpacker may complete the command and put it back. For a controller the answer says
    // whether the record is still the current one; after a 0 the parser must not go on with it.
    return port->settings.role == STDP_ROLE_CONTROLLER ? port->current == rec : 1;
}

int32_t _STDP_STORE(STDP_PORT *port, STDP_CMD *rec, uint8_t byte)
{
    // The smaller of the record's data area and the receive buffer applies. A byte past it drops
    // the frame and returns the parser to its start, and the 0 tells the framing to stop storing.
    const uint32_t limit = std::min<uint32_t>(STDP_DATA_MAX, port->rxCapacity);
    if (rec->replyIndex >= limit) {
        port->overflows++;
        port->state = 0;
        CLS_PIPE_REPORT(port->pipe, "[STDP] Buffer overflow", -1, nullptr, nullptr);
        return 0;
    }
    rec->data[rec->replyIndex++] = byte;
    return 1;
}

void _STDP_BAD_CHECKSUM(STDP_PORT *port, STDP_CMD *rec)
{
    port->badChecksums++;
    char name[256];
    _STDP_PIPE_NAME(port, name, sizeof name);
    CLS_PIPE_REPORT(port->pipe, "[STDP] Frame with a bad checksum dropped", int32_t(port->badChecksums), name, nullptr);
    if (port->settings.role == STDP_ROLE_CONTROLLER) {
        // Sent again at the next step while it has sends left.
        port->deadline = 0;
        return;
    }
    (void)rec;
    const STDP_FRAMING *f = port->framing;
    // A framing without a NAK command has 0 here, and the bad frame goes unanswered.
    if (!f->nakCmd1) return;
    const uint8_t bit = STDP_NAK_CHECKSUM;
    // The NAK joins the ordinary reply queue, behind replies already waiting, and is refused like
    // them when the queue is full.
    build(port, kJobChecksumNak, f->nakCmd1, f->nakCmd2, &bit, 1, 1, 0, nullptr, 0, 0);
}

void _STDP_NAK(STDP_PORT *port, STDP_CMD *rec, int32_t resend)
{
    struct Bit {
        uint8_t bit;
        const char *name;
    };
    static const Bit kBits[] = {
        {STDP_NAK_TIMEOUT, "Timeout"},          {STDP_NAK_FRAMING, "Framing Error"},
        {STDP_NAK_OVERRUN, "Overrun Error"},    {STDP_NAK_PARITY, "Parity Error"},
        {STDP_NAK_CHECKSUM, "Checksum Error"},  {STDP_NAK_UNDEFINED, "Undefined Cmd"},
    };
    // The first data byte holds the error bits. A NAK without data counts as 0: no error is
    // logged, but the command is still completed as refused.
    const uint8_t error = rec->replyCount ? rec->data[0] : 0;
    const char *prefix = port->framing->nakPrefix ? port->framing->nakPrefix : "[STDP] Nack: ";
    const bool named = port->settings.type == STDP_TYPE_VDCP || port->settings.type == STDP_TYPE_AMP;
    char name[256];
    _STDP_PIPE_NAME(port, name, sizeof name);
    for (const Bit &b : kBits) {
        // Several bits may be set at once; each gets its own log line.
        if (!(error & b.bit)) continue;
        const std::string text = std::string(prefix) + b.name;
        CLS_PIPE_REPORT(port->pipe, text.c_str(), 0, named && b.bit == STDP_NAK_CHECKSUM ? name : nullptr, nullptr);
    }
    // The byte passed is a local copy, valid during the call alone. With resend the command may be
    // kept after this, so its completion can be called again for the same command.
    complete(port, rec, STDP_C_NAK, &error, 1);
    // Leaving the record current is what makes controllerStep repeat it, within the same limit on
    // sends.
    if (resend && (error & STDP_NAK_LINE_ERRORS)) return;   // resent when the deadline passes
    _STDP_CMD_PUTBACK(port, rec);
}

void _STDP_PIPE_NAME(const STDP_PORT *port, char *out, uint32_t size)
{
    if (!size) return;
    // Terminated first, so a port without a pipe yields an empty name rather than an unset buffer.
    out[0] = 0;
    if (!port || !port->pipe) return;
    uint8_t text[256];
    if (port->pipe->address.kind == CLS_ADR_KIND_SERIAL) STR_COPY(text, port->pipe->address.serialPort);
    else CLS_ADR_TO_STRING(&port->pipe->address, text);
    // The text carries its length in its first byte and has no terminator to rely on, hence the
    // explicit precision. Longer names are cut to size.
    snprintf(out, size, "%.*s", int(text[0]), reinterpret_cast<const char *>(text + 1));
}

void _STDP_TRACE_DUMP(const char *title, const uint8_t *data, uint32_t length)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = title;
    CP_CORE_DEBUG_TEXT(line.data(), uint32_t(line.size()), 1);
    // Sixteen bytes a line: 40 bytes give lines of 16, 16 and 8 after the title, and a length of 0
    // gives the title alone.
    for (uint32_t at = 0; at < length; at += 16) {
        line.clear();
        for (uint32_t i = at; i < length && i < at + 16; i++) {
            line += kHex[data[i] >> 4];
            line += kHex[data[i] & 15];
            line += ' ';
        }
        CP_CORE_DEBUG_TEXT(line.data(), uint32_t(line.size()), 1);
    }
}

void _STDP_ERROR_DUMP(STDP_PORT *port, const char *title, const uint8_t *data, uint32_t length)
{
    // Asked first, so that a line producing constant errors costs no formatting while reports are
    // held back.
    if (!CLS_PIPE_REPORT_DUE(port ? port->pipe : nullptr)) return;
    uint8_t text[256];
    STR_C2P(title, text);
    char name[256];
    _STDP_PIPE_NAME(port, name, sizeof name);
    uint8_t info[256];
    STR_C2P(name, info);
    CP_CORE_DEBUG(text, 0, info, data, length);
}

/* ---- builders ---------------------------------------------------------------------------- */

int32_t STDP_CMD_TYPE1(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
                       STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2)
{
    // The count is kept in one byte and stops at 255, while the full length travels beside it: 300
    // bytes, if STDP_DATA_MAX admits them, give count 255 and length 300.
    return build(port, job, cmd1, cmd2, data, count, uint8_t(std::min<uint32_t>(count, UINT8_MAX)), 0, completion,
                 refcon, refcon2);
}

int32_t STDP_CMD_AMP(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t length,
                     STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2, uint8_t form)
{
    constexpr uint32_t kShortMax = 16;
    // The count stops at 16 but the length does not: 20 bytes are queued as count 16, length 20.
    return build(port, job, cmd1, cmd2, data, length, uint8_t(std::min(length, kShortMax)), form, completion, refcon,
                 refcon2);
}

int32_t STDP_CMD_VSR(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
                     STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2)
{
    return STDP_CMD_TYPE1(port, job, cmd1, cmd2, data, count, completion, refcon, refcon2);
}

int32_t STDP_CMD_VACP(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
                      STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2)
{
    return STDP_CMD_TYPE1(port, job, cmd1, cmd2, data, count, completion, refcon, refcon2);
}

int32_t STDP_CMD_PROBEL(STDP_PORT *port, uint32_t job, uint8_t command, const void *data, uint32_t count,
                        STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2)
{
    // This protocol has a single command byte, so the second is passed as 0.
    return STDP_CMD_TYPE1(port, job, command, 0, data, count, completion, refcon, refcon2);
}

/* ---- the serial drivers' line ------------------------------------------------------------ */

void STDP_LINE_38400_8O(const CLS_ADR *adr) { STDP_LINE_38400_8(adr, C_PARITY_ODD); }

void STDP_LINE_38400_8(const CLS_ADR *adr, uint8_t parity)
{
    // Other kinds of address have no line to set, and an unknown port name is passed over
    // silently.
    if (!adr || adr->kind != CLS_ADR_KIND_SERIAL) return;
    C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(adr->serialPort));
    if (!con) return;
    con->line.baud = C_BAUD_38400;
    con->line.dataBits = C_DATA_8;
    con->line.parity = parity;
    con->line.flow = C_FLOW_NONE;
}

std::string STDP_CMD_TEXT(const char *head, uint8_t cmd1, char bullet, uint8_t cmd2, const uint8_t *data,
                          uint32_t count)
{
    char b[8];
    // For 0x20, '.', 0x01 and the data bytes 0A 1B the result is the head followed by "20.01 DATA:
    // 0A1B".
    snprintf(b, sizeof b, "%02X%c%02X", unsigned(cmd1), bullet, unsigned(cmd2));
    std::string s = std::string(head) + b;
    if (count) {
        s += " DATA: ";
        for (uint32_t i = 0; i < count; i++) {
            snprintf(b, sizeof b, "%02X", unsigned(data[i]));
            s += b;
        }
    }
    return s;
}

// Just marks the pipe and sets the time; nothing is opened here.
void STDP_PIPE_REOPEN_LATER(CLS_PIPE *pipe, uint32_t seconds)
{
    if (!pipe) return;
    pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    _CLS_LATER(&pipe->reconnectTime, seconds);
}

namespace {
// Drops the port's own status codes. The owner of such a line follows it through the pipe's status
// procedure instead.
void deviceLineStatus(STDP_PORT *, int32_t, int32_t, uint32_t, STDP_CMD **) {}
}  // namespace

// Pipe and port get the same cookie, by which the owner recognises its callbacks. If the port
// cannot be made the answer is 0 but the new pipe stays in *pipe, for the caller to dispose of; if
// there is no pipe, *port is not written.
int32_t STDP_DEVICE_LINE_NEW(const CLS_ADR *adr, uint32_t type, CLS_PIPE **list, CLS_PIPE_STATUSPROC status,
                             uint32_t cookie, STDP_DEVICE_PROC handler, const char *who, CLS_PIPE **pipe,
                             STDP_PORT **port)
{
    *pipe = CLS_PIPE_NEW(list, adr->kind, status, cookie, 0, 0);
    if (!*pipe) {
        CP_CORE_ERRORC("[STDP] No pipe for the emulator", -1, who);
        return 0;
    }
    STDP_SETTINGS s{};
    s.type = type;
    s.role = STDP_ROLE_DEVICE;
    *port = STDP_PORT_NEW(&s, *pipe, deviceLineStatus, cookie, handler);
    return *port != nullptr;
}

// Codes other than these five leave the flag as it was.
void STDP_PIPE_STATUS_RULE(CLS_PIPE *pipe, uint16_t code, uint8_t *open, uint32_t seconds)
{
    if (code == CLS_PIPE_S_OPENED || code == CLS_PIPE_S_REOPENED) {
        *open = 1;
    } else if (code == CLS_PIPE_S_LOST || code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_OPEN_FAILED) {
        *open = 0;
        // A failed attempt to open also comes through here, so each failure schedules the next
        // attempt.
        STDP_PIPE_REOPEN_LATER(pipe, seconds);
    }
}
