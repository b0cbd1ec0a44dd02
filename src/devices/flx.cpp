/*
 * flx.cpp -- the cassette robot driver: the connection and its queues,
 * the receiver, the robot's reports and the moves.
 *
 * Everything the robot tells arrives as a framed message; the receiver
 * queues whole frames whose checksum holds and the dispatcher reads each
 * one only as far as its bytes go. Every message to the robot waits in the
 * send queue until the line is ready: one frame is written, then the
 * driver waits for the acknowledgement (or the reply of a request) at most
 * 300 ticks before it goes on with the next.
 */
#include "devices/flx.h"

#include <cstring>
#include <initializer_list>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/timers.h"

namespace {
constexpr const char *kLocation = "FLEXICART";
constexpr uint32_t kWaitTicks = 300;
constexpr uint32_t kRefusedTicks = 3;
// At most this much is read per idle pass; what is left in the pipe waits for the next pass.
constexpr uint32_t kReadMax = 256;

// Categories and commands.
constexpr uint8_t kCmdMove = 0x10;
constexpr uint8_t kCmdCartStatus = 0x71;      // category 0
constexpr uint8_t kCmdControlMode = 0x79;     // category 0
// The same number as kCmdCartStatus, so a command can only be told apart together with its
// category.
constexpr uint8_t kCmdController = 0x71;      // category 1
constexpr uint8_t kCmdBinStatus = 0x72;       // category 1
constexpr uint8_t kCmdConsole = 0x7F;         // category 1
constexpr uint8_t kCmdEndOfInit = 0x50;       // category 0

// Move references.
constexpr uint8_t kRefFiling = 0x01;
constexpr uint8_t kRefToPlayer = 0x10;   // + player
constexpr uint8_t kRefReturn = 0x20;     // + player
constexpr uint8_t kRefNone = 0xFF;

// The console's one bin range.
constexpr uint16_t kConsoleFirst = 0x6001;
// Bin numbers are BCD in the low byte: 0x6001 to 0x6030 stands for 30 bins, as 0x600A to 0x600F
// and the like are skipped.
constexpr uint16_t kConsoleLast = 0x6030;
constexpr uint8_t kConsoleTypes = 15;

CLS_PIPE *sPipes;   // the robots' pipes

void logError(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// The hook runs in the middle of the driver's work, and several callers go on using r afterwards,
// so a hook must not free the robot with FLX_KILL.
void call(FLX_CART *r, int32_t code, int32_t a, int32_t b)
{
    if (r->hook) r->hook(r, code, a, b, r->refcon);
}

bool validBcd(uint8_t b) { return (b >> 4) <= 9 && (b & 15) <= 9; }

uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }

// 1 means that the message is queued, not that it was written or acknowledged.
int32_t send(FLX_CART *r, std::initializer_list<uint8_t> data) { return FLX_CNXN_SEND_MSG(r, data.begin(), uint32_t(data.size())); }

// Appends a message to a queue of at most FLX_QUEUE_MAX; the first refusal
// of a run is logged.
bool enqueue(FLX_MSG **queue, uint8_t *fullLogged, const uint8_t *bytes, uint32_t n, const char *which)
{
    // A full queue refuses the new message and keeps the old ones. The log flag is cleared by the
    // next message that gets in, so a later run of refusals is logged again.
    if (MEM_LLD_COUNT(*queue) >= FLX_QUEUE_MAX) {
        if (!*fullLogged) logError(which, int32_t(FLX_QUEUE_MAX));
        *fullLogged = 1;
        return false;
    }
    auto *m = static_cast<FLX_MSG *>(MEM_LLD_CREATE_END(queue, sizeof(FLX_MSG), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!m) return false;
    *fullLogged = 0;
    m->length = uint16_t(n);
    // n is not checked here: callers pass a built frame or a received body of at most 255 bytes.
    memcpy(m->bytes, bytes, n);
    return true;
}

// Starts the first queued message if the line is ready. The message stays at the head of the queue
// until written() removes it, and when the pipe does not take it the state stays ready, so a later
// call tries again.
void writeNext(FLX_CART *r)
{
    FLX_CNXN &c = r->cnxn;
    if (c.state != FLX_S_READY || !c.outQ) return;
    uint32_t n = c.outQ->length;
    if (CLS_PIPE_WRITE(c.pipe, c.outQ->bytes, &n)) c.state = FLX_S_WRITING;
}

void binReportRequest(FLX_CART *r, uint16_t bin) { send(r, {0x01, 0x62, 0x01, hi(bin), lo(bin), 0x0D}); }

// Also true for a cassette whose move to a player is only queued, because FLX_CASS_2_PLAYER fills
// the slot at once.
bool inAPlayer(const FLX_CART *r, const FLX_CASS *cass)
{
    for (const FLX_SLOT &s : r->players)
        if (s.cass == cass) return true;
    return false;
}

FLX_CASS *newCass()
{
    auto *c = static_cast<FLX_CASS *>(MEM_NEW_PTR(sizeof(FLX_CASS), MEM_F_ALLOC | MEM_F_CLEAR));
    if (c) c->player = FLX_NO_PLAYER;
    return c;
}

/* ---- the robot's reports ----------------------------------------------------------------------- */

// A bounded reader of one received message.
struct Reader {
    // b is the message, n its length and at the next byte to read. Handlers take the reader by
    // value, so each one moves its own position. has() tests at against n first, as the unsigned
    // difference would wrap once a handler has stepped past the end.
    const uint8_t *b;
    uint32_t n, at;
    bool has(uint32_t k) const { return at <= n && n - at >= k; }
};

// Ends the move named by ref. A result other than 0 only clears the under-way flag; 0 also carries
// the move out in the records and tells the hook.
void moveResult(FLX_CART *r, uint8_t ref, uint8_t result)
{
    const int32_t unit = r->settings.unit;
    if (ref == kRefFiling) {
        r->filingUnderWay = 0;
        if (result) return;
        // During initialisation the result belongs to the 0x1D message of FLX_INIT, which has the
        // same reference as a filing, and the next step of the sequence follows.
        if (r->initialising) {
            send(r, {0x01, 0x6F, 0x01});
            return;
        }
        if (FLX_CASS *c = r->entry) {
            r->entry = nullptr;
            // The cassette passes from the entry to the list, which owns it from here on. Its bin
            // is already the new one, set by FLX_CASS_FILE.
            MEM_LLD_LINK_END(c, &r->cassettes);
            call(r, FLX_H_FILED, unit, c->bin);
        }
        r->filingPending = 0;
        return;
    }
    if (ref == kRefNone) return;
    // The reference holds direction and player: 0x12 is a move to player 2, 0x21 a return from
    // player 1. Players count from 1, slots from 0.
    const bool toPlayer = ref > kRefToPlayer && ref <= kRefToPlayer + FLX_PLAYERS;
    const bool back = ref > kRefReturn && ref <= kRefReturn + FLX_PLAYERS;
    if (!toPlayer && !back) return;
    const uint16_t p = uint16_t(ref - (toPlayer ? kRefToPlayer : kRefReturn));
    FLX_SLOT &slot = r->players[p - 1];
    if (toPlayer) r->toPlayerUnderWay[p - 1] = 0;
    else r->returnUnderWay[p - 1] = 0;
    if (result) return;
    // A slot may have no cassette record; the hook then gets bin 0.
    FLX_CASS *c = slot.cass;
    if (toPlayer) {
        slot.loaded = 1;
        if (c) c->player = p;
        call(r, FLX_H_IN_PLAYER, p, c ? c->bin : 0);
    } else {
        slot.loaded = 0;
        slot.cass = nullptr;
        if (c) c->player = FLX_NO_PLAYER;
        call(r, FLX_H_RETURNED, p, c ? c->bin : 0);
    }
}

// Byte 4 is a set of flags, each announcing a block, and the blocks follow in bit order. A block
// of no interest must still be stepped over, or the later ones are read at the wrong place. With
// flags 0x0A the move block is at 5 to 7, the bin block at 8 to 10 and the rest starts at 11.
void cartStatus(FLX_CART *r, Reader m)
{
    if (!m.has(5)) return;
    const uint8_t f = m.b[4];
    // The first block is two bytes long and not read. This may step past the end of a short
    // message; the next has() catches that.
    m.at = (f & 1) ? 7 : 5;
    if (f & 2) {
        if (!m.has(3)) return;
        moveResult(r, m.b[m.at], m.b[m.at + 1]);
        m.at += 3;
    }
    if (f & 4) {
        if (!m.has(3)) return;
        m.at += 3;
    }
    if (f & 8) {
        if (!m.has(3)) return;
        const uint16_t bin = uint16_t(m.b[m.at + 1] << 8 | m.b[m.at + 2]);
        // The message only names a bin; what is in it comes with the bin status that is asked for
        // here. Bin 0 asks for nothing.
        if (bin) binReportRequest(r, bin);
        m.at += 3;
    }
    if (f & 16) {
        if (!m.has(1)) return;
        const uint8_t e = m.b[m.at++];
        if (e & 1) send(r, {0x01, 0x61, 0x01, 0x01});
        if (e & 16) send(r, {0x01, 0x63, 0x01, 0x80});
    }
    for (const uint8_t bit : {uint8_t(32), uint8_t(64)}) {
        if (!(f & bit)) continue;
        if (!m.has(2)) return;
        m.at += 2;
    }
    if (f & 128) {
        if (!m.has(1)) return;
        m.at += 1;
    }
    // The last two bytes have no flag of their own, so a message that ends before them is complete
    // too.
    if (m.has(2) && (m.b[m.at] & 1) && m.b[m.at + 1]) send(r, {0x00, 0x65, 0x4B});
}

void controllerStatus(FLX_CART *r, Reader m)
{
    if (!m.has(8) || !(m.b[5] & 1)) return;
    const uint8_t s = m.b[7];
    const uint8_t open = s & 1;
    // Taken before the test for a change of the door, so it stays current even when the door did
    // not move.
    r->controllerBit1 = (s >> 1) & 1;
    if (open == r->doorOpen) return;
    r->doorOpen = open;
    // Remembered until the next move is queued. Only with this flag set does binStatus take an
    // empty bin to mean that somebody removed the cassette.
    if (open && r->online) r->doorOpenedSinceMove = 1;
    call(r, FLX_H_CONTROLLER, s, 0);
}

void controlMode(FLX_CART *r, Reader m)
{
    if (!m.has(5)) return;
    // One bit per player, lowest first: 0x02 means that player 2 is remote and player 1 is not.
    for (uint32_t i = 0; i < FLX_PLAYERS; i++) r->players[i].remote = (m.b[4] >> i) & 1;
}

// Reacts to the arrival of the message alone; the bin range is the fixed one above. The 30 bins
// give two messages each, so with the closing one the send queue needs room for 61.
void consoleConfiguration(FLX_CART *r)
{
    if (!r->initialising) return;
    r->ranges[0] = {kConsoleFirst, kConsoleLast, kConsoleTypes};
    r->rangeCount = 1;
    r->players[0].typeMask = r->players[1].typeMask = kConsoleTypes;
    for (uint16_t bin = kConsoleLast; bin >= kConsoleFirst; bin--) {
        if (!validBcd(lo(bin))) continue;
        binReportRequest(r, bin);
        send(r, {0x01, 0x09, 0x01, hi(bin), lo(bin), 0x03});
    }
    // Must be queued last: written() puts the robot on line as soon as this message has gone out,
    // and by then all bin messages were written before it.
    send(r, {0x00, kCmdEndOfInit});
}

// Takes the report of one bin or player: updates a known cassette, adds a new one or removes one
// that was taken out. The blocks after the flags in byte 7 follow in bit order, as in cartStatus.
void binStatus(FLX_CART *r, Reader m)
{
    if (!m.has(8)) return;
    const int32_t unit = r->settings.unit;
    const uint16_t a = uint16_t(m.b[5] << 8 | m.b[6]);
    const bool inPlayer = a <= FLX_PLAYER_ADDRESS_MAX;
    FLX_CASS *known = nullptr;
    if (inPlayer) {
        if ((a & 7) < FLX_PLAYERS) known = r->players[a & 7].cass;
    } else {
        known = FLX_FIND_CASS_BY_BIN_NR(r, a);
    }
    // A cassette not known yet is read into a scratch record, so the decoding below is the same
    // for both and nothing is allocated before the report turns out to be worth keeping.
    FLX_CASS scratch{};
    FLX_CASS *c = known ? known : &scratch;
    const uint8_t g = m.b[7];
    m.at = 8;
    bool reported = false, present = false;
    if (g & 1) {
        if (!m.has(1)) return;
        const uint8_t s = m.b[m.at++];
        reported = true;
        present = (s & 2) != 0;
        if (present) {
            c->status6 = (s >> 6) & 1;
            c->status7 = (s >> 7) & 1;
            c->player = inPlayer ? uint16_t(a & 7) : FLX_NO_PLAYER;
        }
        // Each bin report is answered with the bin's address and 1 for occupied or 0 for empty,
        // whether the cassette was known or not.
        if (!inPlayer) send(r, {0x01, 0x09, 0x01, hi(a), lo(a), uint8_t(present ? 1 : 0)});
    }
    if (g & 2) {
        if (!m.has(2)) return;
        m.at += 2;
    }
    if (g & 4) {
        if (!m.has(1)) return;
        // The type and the label are kept only when a cassette is present, so a report of an empty
        // bin does not overwrite the known record.
        if (present) c->type = m.b[m.at] & 7;
        m.at++;
    }
    if (g & 8) {
        if (!m.has(1 + FLX_LABEL_LENGTH)) return;
        if (present) {
            c->attribute = m.b[m.at];
            c->label[0] = FLX_LABEL_LENGTH;
            memcpy(c->label + 1, m.b + m.at + 1, FLX_LABEL_LENGTH);
        }
    }
    // Without the presence byte nothing can be said about the bin, so no cassette is added or
    // removed.
    if (!reported) return;
    if (!present) {
        // A cassette standing in a player has left its home bin empty on purpose.
        if (known && !inPlayer && r->doorOpenedSinceMove && !inAPlayer(r, known)) {
            call(r, FLX_H_TAKEN_OUT, unit, a);
            // The hook comes first, so it can still look the cassette up by its bin. No player
            // slot points to the record, as tested above, so none is left dangling.
            MEM_LLD_DELETE(known, &r->cassettes);
        }
        return;
    }
    // A new cassette is recorded only with bit 7 set and bit 6 clear in its status byte: 0x82 is
    // taken, 0xC2 is not.
    if (known || !c->status7 || c->status6) return;
    FLX_CASS *fresh = newCass();
    if (!fresh) return;
    *fresh = scratch;
    if (!inPlayer) fresh->bin = a;
    // The copy above replaced the whole record, its links too, so linking has to come after it.
    MEM_LLD_LINK_END(fresh, &r->cassettes);
    call(r, inPlayer ? FLX_H_FOUND_IN_PLAYER : FLX_H_FOUND_IN_BIN, unit, inPlayer ? (a & 7) : a);
}

// Dispatches and removes every received message.
void processInQ(FLX_CART *r)
{
    while (FLX_MSG *m = r->cnxn.inQ) {
        // Unlinked before it is handled, so a hook that leads back here does not meet the same
        // message again.
        MEM_LLD_UNLINK(m, &r->cnxn.inQ);
        const Reader rd{m->bytes, m->length, 0};
        if (rd.has(4)) {
            // Received messages are stored without start byte and length, so category and command
            // are at 2 and 3, not at 4 and 5 as in a sent frame.
            const uint8_t category = m->bytes[2], command = m->bytes[3];
            if ((command >> 4) != 7) call(r, FLX_H_OTHER, r->settings.unit, 0);
            else if (category == 0 && command == kCmdCartStatus) cartStatus(r, rd);
            else if (category == 0 && command == kCmdControlMode) controlMode(r, rd);
            else if (category == 1 && command == kCmdBinStatus) binStatus(r, rd);
            else if (category == 1 && command == kCmdConsole) consoleConfiguration(r);
            else if (category == 1 && command == kCmdController) controllerStatus(r, rd);
        }
        MEM_DISPOSE_PTR(&m);
    }
}

/* ---- the connection ------------------------------------------------------------------------------ */

// The pipe's news: an open line is ready to send; a closed one takes the
// robot off line and drops what waited to be sent.
void pipeStatus(CLS_PIPE *, uint16_t code, uint32_t cookie)
{
    // The pipe holds a cookie and no pointer, so news for a robot that is no longer registered
    // finds nothing and is dropped.
    auto *r = static_cast<FLX_CART *>(CP_ASYNC_FIND_COOKIE(cookie));
    if (!r) return;
    FLX_CNXN &c = r->cnxn;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED:
        c.state = FLX_S_READY;
        // Half a frame from before the line opened must not be joined to the first new bytes.
        c.received = c.frameLength = 0;
        call(r, FLX_H_OPENED, 0, 0);
        break;
    case CLS_PIPE_S_CLOSED:
    case CLS_PIPE_S_LOST:
        c.state = FLX_S_CLOSED;
        // A robot that comes back needs FLX_INIT again before it takes moves.
        r->online = r->initialising = 0;
        MEM_LLD_DISPOSE(&c.outQ);
        call(r, FLX_H_CLOSED, 0, 0);
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        call(r, FLX_H_OPEN_FAILED, 0, 0);
        break;
    default:
        break;
    }
}

// The written message leaves the queue; what it was says what comes next.
void written(FLX_CART *r)
{
    FLX_CNXN &c = r->cnxn;
    FLX_MSG *m = c.outQ;
    if (!m) {
        c.state = FLX_S_READY;
        return;
    }
    MEM_LLD_UNLINK(m, &c.outQ);
    if (m->length == 1 && (m->bytes[0] == FLX_ACK || m->bytes[0] == FLX_NAK)) {
        c.state = FLX_S_READY;
    } else if (m->length > 6) {
        // Four header bytes come before the data. With only two data bytes, byte 6 is the
        // checksum; that does no harm, as ref is read only for commands 0x10 to 0x1F.
        const uint8_t category = m->bytes[4], command = m->bytes[5], ref = m->bytes[6];
        if ((command >> 4) == 1) {
            // A move counts as under way from here, when it has been written, not from when it was
            // queued.
            if (ref == kRefFiling) r->filingUnderWay = 1;
            else if (ref > kRefToPlayer && ref <= kRefToPlayer + FLX_PLAYERS) r->toPlayerUnderWay[ref - kRefToPlayer - 1] = 1;
            else if (ref > kRefReturn && ref <= kRefReturn + FLX_PLAYERS) r->returnUnderWay[ref - kRefReturn - 1] = 1;
        }
        // Commands 0x60 to 0x6F are requests, and the next valid frame ends the wait; everything
        // else waits for the acknowledgement byte.
        c.state = (command >> 4) == 6 ? FLX_S_WAIT_REPLY : FLX_S_WAIT_ACK;
        if (r->initialising && category == 0 && command == kCmdEndOfInit) {
            r->initialising = 0;
            r->online = 1;
            c.deadline = TIMEOUT_MARK(kWaitTicks, 0);
            MEM_DISPOSE_PTR(&m);
            // The hook may send at once, so the deadline is set and the message freed before it
            // runs.
            call(r, FLX_H_READY, r->settings.unit, 0);
            return;
        }
    } else {
        c.state = FLX_S_WAIT_ACK;
    }
    c.deadline = TIMEOUT_MARK(kWaitTicks, 0);
    MEM_DISPOSE_PTR(&m);
}

void idleOne(FLX_CART *r)
{
    FLX_CNXN &c = r->cnxn;
    // Run first, since it can bring news through pipeStatus that changes the state tested below.
    CLS_PIPE_IDLE(c.pipe);
    if (c.state == FLX_S_CLOSED) return;
    if (c.state == FLX_S_WRITING) {
        if (CLS_PIPE_IS_WRITE_DONE(c.pipe)) written(r);
    } else if (c.state != FLX_S_READY && TIMEOUT_IS_EXPIRED(c.deadline)) {
        // Ends the wait for an answer as well as the short pause after a refusal. The message has
        // already left the queue, so it is not sent again.
        c.state = FLX_S_READY;
    }
    uint32_t count = 0;
    CLS_PIPE_COUNT(c.pipe, &count);
    if (count) {
        if (count > kReadMax) count = kReadMax;
        uint8_t buf[kReadMax];
        CLS_PIPE_READ(c.pipe, buf, &count);
        FLX_CNXN_PARSE_DATA(r, buf, count);
    }
    // Tested again because the reading and the hooks above can have closed the line.
    if (c.state == FLX_S_CLOSED) return;
    writeNext(r);
    processInQ(r);
    // With nothing else to send, the robot is asked for its state. The request waits for a reply,
    // so there is only one at a time, and queued messages go first.
    if (c.state == FLX_S_READY && !c.outQ) send(r, {0x00, 0x61, 0xBA, 0x80});
}
}  // namespace

// settings must have room for a whole FLX_SETTINGS; it is copied as bytes, so it needs no
// alignment.
void FLX_INIT_PREFS(uint8_t *settings)
{
    if (!settings) return;
    FLX_SETTINGS s{};
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    CLS_ADR_TO_STORED(&a, s.adr);
    s.unit = 1;
    memcpy(settings, &s, sizeof s);
}

FLX_CART *FLX_NEW(FLX_CART **list, const uint8_t *settings, FLX_HOOK hook, uintptr_t refcon)
{
    if (!list || !settings) return nullptr;
    auto *r = static_cast<FLX_CART *>(MEM_NEW_PTR(sizeof(FLX_CART), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) return nullptr;
    memcpy(&r->settings, settings, sizeof r->settings);
    r->hook = hook;
    r->refcon = refcon;
    r->cookie = CP_ASYNC_REGISTER_COOKIE(r);
    CLS_ADR a;
    CLS_ADR_FROM_STORED(r->settings.adr, &a);
    // The kind of pipe is fixed here by the stored address, though FLX_CONNECT reads the address
    // again. The cookie has to exist before, as the pipe is given it.
    r->cnxn.pipe = CLS_PIPE_NEW(&sPipes, a.kind, pipeStatus, r->cookie, 0, 0);
    if (!r->cnxn.pipe) {
        logError("No connection for the robot", a.kind);
        CP_ASYNC_UNREGISTER_COOKIE(r->cookie);
        MEM_DISPOSE_PTR(&r);
        return nullptr;
    }
    r->cnxn.state = FLX_S_CLOSED;
    MEM_LLD_LINK_END(r, list);
    return r;
}

// For TCP/IP the result only says whether opening began; FLX_H_OPENED or FLX_H_OPEN_FAILED tells
// the outcome. Other lines open before the call returns. A line that is already open gives 1.
int32_t FLX_CONNECT(FLX_CART *r)
{
    if (!r) return 0;
    if (r->cnxn.state != FLX_S_CLOSED) return 1;
    CLS_ADR a;
    CLS_ADR_FROM_STORED(r->settings.adr, &a);
    if (a.kind == CLS_ADR_KIND_TCPIP) return CLS_PIPE_OPEN_ASYNC(r->cnxn.pipe, &a);
    if (CLS_PIPE_OPEN(r->cnxn.pipe, &a)) return 1;
    logError("The robot's line did not open", a.kind);
    return 0;
}

// Starts the sequence, which then runs on the robot's answers: the result of 0x1D makes moveResult
// send 0x6F, the console message makes consoleConfiguration queue the bins and 0x50, and with 0x50
// written the robot is on line.
int32_t FLX_INIT(FLX_CART *r)
{
    if (!r || r->cnxn.state == FLX_S_CLOSED || r->initialising || r->online) return 0;
    r->initialising = 1;
    send(r, {0x00, 0x00});
    send(r, {0x01, 0x00});
    send(r, {0x00, 0x09, uint8_t(r->settings.initFlag ? 0x00 : 0x3F)});
    send(r, {0x01, 0x1D, 0x01, 0x01, 0x00});
    return 1;
}

void FLX_IDLE(FLX_CART **list)
{
    if (!list) return;
    for (FLX_CART *r = *list, *next; r; r = next) {
        next = reinterpret_cast<FLX_CART *>(r->links.next);
        idleOne(r);
    }
}

void FLX_KILL(FLX_CART **list, FLX_CART *r)
{
    if (!list || !r) return;
    // The hook gets its last call while the records are still whole.
    call(r, FLX_H_CLOSING, 0, 0);
    CLS_PIPE_KILL(r->cnxn.pipe, &sPipes);
    r->cnxn.pipe = nullptr;
    MEM_LLD_DISPOSE(&r->cnxn.inQ);
    MEM_LLD_DISPOSE(&r->cnxn.outQ);
    MEM_LLD_DISPOSE(&r->cassettes);
    // The entry is not in the cassette list and is freed by itself. The player slots only point to
    // cassettes the list owns.
    MEM_DISPOSE_PTR(&r->entry);
    CP_ASYNC_UNREGISTER_COOKIE(r->cookie);
    MEM_LLD_UNLINK(r, list);
    MEM_DISPOSE_PTR(&r);
}

int32_t FLX_SET_ON_AIR_LAMP(FLX_CART *r, int32_t on)
{
    if (!r) return 0;
    // The robot's value is inverted: 0 for on, 1 for off.
    return send(r, {0x00, 0x0A, uint8_t(on ? 0 : 1), 0x80});
}

// 1 means the move is queued; FLX_H_IN_PLAYER tells when it is done. The cassette keeps its bin
// number as the home FLX_CASS_RETURN brings it back to.
int32_t FLX_CASS_2_PLAYER(FLX_CART *r, uint16_t bin, uint16_t player)
{
    if (!r || !r->online || r->doorOpen || player < 1 || player > FLX_PLAYERS) return 0;
    FLX_SLOT &slot = r->players[player - 1];
    if (slot.loaded || r->toPlayerUnderWay[player - 1] || r->returnUnderWay[player - 1]) return 0;
    FLX_CASS *c = FLX_FIND_CASS_BY_BIN_NR(r, bin);
    if (!c || inAPlayer(r, c)) return 0;
    const uint8_t p = uint8_t(player);
    // Reference, source and target. Bin 0x6012 to player 2 gives 01 10 12 01 60 12 01 01 02; the
    // return has the two places exchanged and reference 22.
    if (!send(r, {0x01, kCmdMove, uint8_t(kRefToPlayer + p), 0x01, hi(bin), lo(bin), 0x01, 0x01, p})) return 0;
    slot.cass = c;
    r->doorOpenedSinceMove = 0;
    return 1;
}

int32_t FLX_CASS_RETURN(FLX_CART *r, uint16_t player)
{
    if (!r || !r->online || r->doorOpen || player < 1 || player > FLX_PLAYERS) return 0;
    FLX_SLOT &slot = r->players[player - 1];
    if (!slot.loaded || !slot.cass || r->returnUnderWay[player - 1]) return 0;
    const uint8_t p = uint8_t(player);
    const uint16_t bin = slot.cass->bin;
    if (!send(r, {0x01, kCmdMove, uint8_t(kRefReturn + p), 0x01, 0x01, p, 0x01, hi(bin), lo(bin)})) return 0;
    r->doorOpenedSinceMove = 0;
    return 1;
}

int32_t FLX_CASS_FILE(FLX_CART *r)
{
    if (!r || !r->online || !r->entry || r->doorOpen) return 0;
    FLX_CASS *c = r->entry;
    // The type becomes a one-bit mask to compare with the ranges: type 2 gives 4.
    const uint16_t bin = FLX_FIND_FREE_BIN(r, uint8_t(1u << c->type));
    if (!bin) return 0;
    const uint16_t from = c->bin;
    if (!send(r, {0x01, kCmdMove, kRefFiling, 0x01, hi(from), lo(from), 0x01, hi(bin), lo(bin)})) return 0;
    // The new bin is entered when the move is queued, after the old one was used as its source.
    c->bin = bin;
    c->player = FLX_NO_PLAYER;
    r->filingPending = 1;
    r->doorOpenedSinceMove = 0;
    return 1;
}

// Finds a cassette by its home bin, even while it stands in a player. The cast relies on the links
// being the first member of FLX_CASS.
FLX_CASS *FLX_FIND_CASS_BY_BIN_NR(FLX_CART *r, uint16_t bin)
{
    if (!r) return nullptr;
    for (LLD *l = reinterpret_cast<LLD *>(r->cassettes); l; l = l->next) {
        auto *c = reinterpret_cast<FLX_CASS *>(l);
        if (c->bin == bin) return c;
    }
    return nullptr;
}

FLX_CASS *FLX_GET_BIN_CONTENTS(FLX_CART *r, uint16_t bin) { return FLX_FIND_CASS_BY_BIN_NR(r, bin); }

// Searches each suitable range from its last bin down and returns 0 when none is free.
uint16_t FLX_FIND_FREE_BIN(FLX_CART *r, uint8_t mask)
{
    if (!r) return 0;
    const uint16_t ranges = r->rangeCount < FLX_RANGES_MAX ? r->rangeCount : uint16_t(FLX_RANGES_MAX);
    for (uint16_t i = 0; i < ranges; i++) {
        const FLX_RANGE &g = r->ranges[i];
        if (!(g.typeMask & mask)) continue;
        for (uint32_t n = g.last; n >= g.first && n > 0; n--) {
            const uint16_t bin = uint16_t(n);
            if (!validBcd(lo(bin)) || FLX_FIND_CASS_BY_BIN_NR(r, bin)) continue;
            bool shared = false;
            for (uint16_t k = 0; k < ranges && !shared; k++) {
                const FLX_RANGE &q = r->ranges[k];
                if (q.typeMask == 1 && mask == 1) continue;
                // A bin is also refused when a cassette has the same low byte in another range:
                // with ranges at 0x6001 and 0x7001, one in 0x7012 blocks 0x6012. Ranges for type 0
                // alone do not block a type 0 cassette.
                shared = FLX_FIND_CASS_BY_BIN_NR(r, uint16_t(hi(q.first) << 8 | lo(bin))) != nullptr;
            }
            if (!shared) return bin;
        }
    }
    return 0;
}

// The length counts address and data, so n is at most 253. Length to checksum add up to 0 modulo
// 256: for unit 1 and data 00 50 the bytes 04 01 01 00 50 make 0x56, and the checksum is 0xAA.
int32_t FLX_CNXN_SEND_MSG(FLX_CART *r, const uint8_t *data, uint32_t n)
{
    if (!r || !data || r->cnxn.state == FLX_S_CLOSED || n + 2 > 255) return 0;
    uint8_t frame[FLX_FRAME_MAX];
    frame[0] = FLX_STX;
    frame[1] = uint8_t(n + 2);
    frame[2] = 0x01;
    frame[3] = r->settings.unit;
    memcpy(frame + 4, data, n);
    uint8_t sum = 0;
    for (uint32_t i = 1; i < n + 4; i++) sum = uint8_t(sum + frame[i]);
    frame[n + 4] = uint8_t(-sum);
    FLX_CNXN &c = r->cnxn;
    if (!enqueue(&c.outQ, &c.outFullLogged, frame, n + 5, "The robot's send queue is full")) return 0;
    writeNext(r);
    return 1;
}

// The position is kept in the connection, so a frame may arrive in pieces over several calls.
// received is 0 between frames, 1 after the start byte and 2 plus the body bytes so far after the
// length.
void FLX_CNXN_PARSE_DATA(FLX_CART *r, const uint8_t *bytes, uint32_t count)
{
    if (!r || !bytes) return;
    FLX_CNXN &c = r->cnxn;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        if (c.received == 0) {
            if (b == FLX_STX) {
                c.received = 1;
            } else if (b == FLX_ACK) {
                if (c.state == FLX_S_WAIT_ACK) {
                    c.state = FLX_S_READY;
                    writeNext(r);
                }
            } else if (b == FLX_NAK) {
                // After a refusal the line rests until idleOne finds the deadline over; FLX_NOTICE
                // below lets the next message go at once.
                c.state = FLX_S_REFUSED;
                c.deadline = TIMEOUT_MARK(kRefusedTicks, 0);
                call(r, FLX_H_REFUSED, 0, 0);
            } else if (b == FLX_NOTICE) {
                c.state = FLX_S_READY;
                call(r, FLX_H_REFUSED, 0, 0);
                writeNext(r);
            }
            continue;
        }
        if (c.received == 1) {
            c.frameLength = b;
            c.received = 2;
            continue;
        }
        const uint32_t got = c.received - 2u;
        // Inside a frame every byte is data, so one equal to the start or acknowledgement byte has
        // no special effect here.
        if (got < c.frameLength) {
            c.buffer[got] = b;
            c.received++;
            continue;
        }
        // b is the checksum.
        uint8_t sum = uint8_t(c.frameLength + b);
        for (uint32_t k = 0; k < got; k++) sum = uint8_t(sum + c.buffer[k]);
        c.received = 0;
        // A damaged frame is dropped without an answer; a request that waited for it goes on at
        // its deadline.
        if (sum != 0) continue;
        if (!enqueue(&c.inQ, &c.inFullLogged, c.buffer, got, "The robot's received queue is full")) continue;
        processInQ(r);
        // After the dispatch, so what the handlers queued can go out now. Any valid frame ends the
        // wait, not just the one asked for.
        if (c.state == FLX_S_WAIT_REPLY) {
            c.state = FLX_S_READY;
            writeNext(r);
        }
    }
}

// Writes a fixed layout with the high byte first on any host: bin 0x6012 puts 0x60 at 48 and 0x12
// at 49. Bytes not filled are 0, and a null cassette gives all zeros.
void FLX_CASS_TO_BYTES(const FLX_CASS *c, uint8_t out[FLX_CASS_BYTES])
{
    memset(out, 0, FLX_CASS_BYTES);
    if (!c) return;
    out[8] = c->type;
    out[9] = c->status7;
    out[10] = c->status6;
    memcpy(out + 11, c->label, sizeof c->label);
    const uint16_t words[3] = {c->attribute, c->bin, c->player};
    for (uint32_t i = 0; i < 3; i++) {
        out[46 + 2 * i] = hi(words[i]);
        out[47 + 2 * i] = lo(words[i]);
    }
}
