/*
 * tuner.cpp -- the satellite receiver layer: the record, its pipe, the
 * out queue with one reply per frame, the owner hook's filters, the preset
 * and bouquet files and the bit-rate conversions.
 *
 * One pass (_TUNER_IDLE):
 *   1 the pipe is stepped;
 *   2 writing and the pipe's write is done: ready, the make hears WRITTEN
 *     with the frame's bytes and the frame is freed;
 *   3 bytes waiting: up to 255 go to the make (RECEIVED);
 *   4 ready and no reply awaited: a queued frame whose gap has passed is
 *     written (reply awaited, 10 s deadline, gap = its wait), or with an
 *     empty queue the make hears IDLE;
 *   5 a reply awaited past its deadline: no longer awaited, the make hears
 *     TIMEOUT (unless closed), and an online receiver goes offline.
 */
#include "devices/tuner.h"

#include <cstring>
#include <strings.h>
#include <iterator>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "devices/tunerdrv.h"

namespace {
// Drives a satellite receiver through a table of makes: shared code owns the pipe, the queue and
// the deadlines, while the make's driver gets messages and answers with frames and events. Frames
// enter through _TUNER_DRV_WRITE, wait in queue, move to writing while the pipe sends them, and
// are freed once written, timed out or cut off. Events go back through _TUNER_CALL_HOOK, which
// keeps online and tunePending and drops repeats before the owner hears them. The pipe and the
// core hook know the receiver by its cookie only, so a late call finds nothing after TUNER_KILL.
// Presets and bouquets are kept in host order and swapped at the file boundary.
constexpr const char *kLocation = "TUNER";
constexpr int16_t kPrefsKind = 2;
constexpr double kBitsPerSymbol = 1843.137254901961;   // 2 * 188/204 * 1000
// Indexed by the fec code; code 0 applies no code-rate reduction.
constexpr double kFec[TUNER_FEC_MAX + 1] = {1.0, 1.0 / 2, 2.0 / 3, 3.0 / 4, 5.0 / 6, 7.0 / 8};

// Indexed by receiver type. The empty slot 0 makes TUNER_NEW refuse type 0.
const TUNER_MAKE *const kMakes[TUNER_TYPE_MAX + 1] = {
    nullptr,
    &gcTUNER_MAKE_ROVER_DSR,
    &gcTUNER_MAKE_STR601,
    &gcTUNER_MAKE_TT1100,
    &gcTUNER_MAKE_TDR6,
    &gcTUNER_MAKE_ALTEIA,
    &gcTUNER_MAKE_NTC2197,
    &gcTUNER_MAKE_IRD2600,
};

CLS_PIPE *sPipes;   // the receivers' pipes

// "<name><suffix>" as a preference key.
void keyOf(const uint8_t *name, const char *suffix, uint8_t *key)
{
    STR_SET_TEXT(key, STR_TEXT(name) + suffix, 255);
}

// A file of stored TUNER_PARAMS as a native block; count 0 and null when
// there is none (or it is not a whole number of records).
TUNER_PARAMS *readList(const uint8_t *name, const char *suffix, uint16_t *count)
{
    *count = 0;
    uint8_t key[256];
    keyOf(name, suffix, key);
    void *whole = nullptr;
    const int32_t r = FT_PREFS_READ_EX(nullptr, 0, key, nullptr, kPrefsKind, &whole, nullptr);
    const uint32_t size = r && whole ? MEM_GET_SIZE_PTR(whole) : 0;
    // The record count has to fit the 16-bit count handed back, hence the upper bound beside the
    // whole-record test.
    if (!size || size % TUNER_PARAMS_SIZE || size / TUNER_PARAMS_SIZE > 0xFFFF) {
        if (size) CP_CORE_MESSAGEC("[TUNER] A list file is not whole records", int32_t(size), STR_TEXT(key).c_str(),
                                   kLocation, 0, CP_MSG_LEVEL_ERROR);
        MEM_DISPOSE_PTR(&whole);
        return nullptr;
    }
    // The block that was read becomes the list itself, converted in place; the caller owns it and
    // frees it.
    auto *list = static_cast<TUNER_PARAMS *>(whole);
    *count = uint16_t(size / TUNER_PARAMS_SIZE);
    for (uint16_t i = 0; i < *count; i++) {
        TUNER_PARAMS_SWIXEL(&list[i]);
        // A length byte from the file is cut to the field, so later readers of the name stay
        // inside the record.
        if (list[i].name[0] > TUNER_NAME_MAX) list[i].name[0] = TUNER_NAME_MAX;
    }
    return list;
}

TUNER_PARAMS *copyList(const TUNER_PARAMS *list, uint16_t count)
{
    if (!list || !count) return nullptr;
    auto *c = static_cast<TUNER_PARAMS *>(MEM_NEW_PTR(count * TUNER_PARAMS_SIZE, MEM_F_ALLOC));
    if (c) memcpy(c, list, count * TUNER_PARAMS_SIZE);
    return c;
}

// A receiver without a driver answers 0, which TUNER_TUNE takes as not accepted.
uint32_t callDriver(TUNER *t, uint32_t message, uintptr_t argument)
{
    return t->make && t->make->driver ? t->make->driver(t, message, argument) : 0;
}

void dropWriting(TUNER *t) { MEM_DISPOSE_PTR(&t->writing); }

void idleHook(uint32_t cookie)
{
    if (auto *t = static_cast<TUNER *>(CP_ASYNC_FIND_COOKIE(cookie))) _TUNER_IDLE(t);
}

void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t cookie)
{
    auto *t = static_cast<TUNER *>(CP_ASYNC_FIND_COOKIE(cookie));
    if (!t) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    // Only the state changes here; the first queued frame goes out from the idle pass.
    case CLS_PIPE_S_REOPENED: t->state = TUNER_S_READY; break;
    case CLS_PIPE_S_CLOSED:
    case CLS_PIPE_S_LOST:
        // Nothing can be written until the pipe opens again (a lost one
        // by itself, 10 s on): the owner hears offline now, not never.
        t->state = TUNER_S_CLOSED;
        t->awaitingReply = 0;
        dropWriting(t);
        // Called last, so the owner's hook finds the receiver already closed with no frame in
        // flight and no reply awaited.
        if (t->online) _TUNER_CALL_HOOK(t, TUNER_H_OFFLINE, 0);
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        // The pipe tries again in 10 s.
        t->state = TUNER_S_CLOSED;
        _CLS_LATER(&pipe->reconnectTime, CLS_RECONNECT_SECONDS);
        pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
        break;
    default: break;
    }
}

// Hands the driver one length-prefixed block: buf[0] holds the count and the bytes follow.
// Whatever exceeds the maximum stays in the pipe for the next pass. The buffer lives on the stack,
// so the driver must copy what it wants to keep.
void readInput(TUNER *t)
{
    uint32_t count = 0;
    if (!CLS_PIPE_COUNT(t->pipe, &count) || !count) return;
    uint8_t buf[TUNER_READ_MAX + 1];
    uint32_t n = count < TUNER_READ_MAX ? count : TUNER_READ_MAX;
    if (!CLS_PIPE_READ(t->pipe, buf + 1, &n) || !n) return;
    buf[0] = uint8_t(n);
    callDriver(t, TUNER_M_RECEIVED, reinterpret_cast<uintptr_t>(buf));
}

// Step 4's write: the first frame goes in flight.
void writeNext(TUNER *t)
{
    TUNER_FRAME *f = t->queue;
    MEM_LLD_UNLINK(f, &t->queue);
    uint32_t n = f->length;
    if (!t->pipe || !CLS_PIPE_WRITE(t->pipe, f->bytes, &n)) {
        // Put back at the head, so the order of frames survives a refused write; state and
        // deadlines are still untouched.
        MEM_LLD_LINK_BEFORE(f, &t->queue);   // the pipe is busy or gone: next pass
        return;
    }
    t->writing = f;
    t->state = TUNER_S_WRITING;
    t->awaitingReply = 1;
    t->replyDeadline = TIMEOUT_MARK(0, TUNER_REPLY_SECONDS);
    // The gap belongs to the frame just sent and runs from the start of its write: it delays the
    // next frame, not this one.
    t->gapDeadline = TIMEOUT_MARK(f->wait, 0);
}
}  // namespace

// Swapping is its own inverse, so the same call serves reading and writing. Calling it twice on
// one record restores the stored order, so convert each copy exactly once.
void TUNER_PARAMS_SWIXEL(TUNER_PARAMS *p)
{
    if (!p) return;
    p->fec = CORE_BE(p->fec);
    p->inversion = CORE_BE(p->inversion);
    p->fields = CORE_BE(p->fields);
    p->modulation = CORE_BE(p->modulation);
    for (uint32_t *w : {&p->lnbFrequency, &p->service, &p->symbolRate, &p->lnbPower, &p->frequency,
                        &p->filterWidth, &p->lineStandard, &p->filterValue, &p->strRate, &p->deemphasis})
        *w = CORE_BE(*w);
}

const TUNER_MAKE *TUNER_MAKE_OF(uint32_t type) { return type <= TUNER_TYPE_MAX ? kMakes[type] : nullptr; }

// Builds the record, loads its lists and starts the connection. Null means a missing setup, an
// unknown type or no memory, with the caller's setup unchanged. A connection that fails is only
// reported: the receiver is still returned, in the closed state. The setup's bouquets pointer must
// be null or a block of its own, since it is freed and replaced here.
TUNER *TUNER_NEW(TUNER_SETUP *setup, TUNER_HOOK hook, uintptr_t refcon)
{
    if (!setup) return nullptr;
    const TUNER_MAKE *make = TUNER_MAKE_OF(setup->type);
    if (!make) return nullptr;
    auto *t = static_cast<TUNER *>(MEM_NEW_PTR(sizeof(TUNER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t) return nullptr;
    t->make = make;
    t->hook = hook;
    t->refcon = refcon;
    t->setup = *setup;
    if (t->setup.name[0] > sizeof t->setup.name - 1) t->setup.name[0] = sizeof t->setup.name - 1;
    // Replaces the pointer copied from the caller's setup, so the two records never share a block.
    t->setup.bouquets = readList(t->setup.name, " Bouquets", &t->setup.bouquetCount);
    // The caller's copy: its own block, so each is freed once.
    MEM_DISPOSE_PTR(&setup->bouquets);
    setup->bouquets = copyList(t->setup.bouquets, t->setup.bouquetCount);
    setup->bouquetCount = setup->bouquets ? t->setup.bouquetCount : 0;
    _TUNER_PRESETS_READ(t);
    t->state = TUNER_S_CLOSED;
    // Registered before the driver and the pipe start, as pipeStatus looks the receiver up by this
    // cookie.
    t->cookie = CP_ASYNC_REGISTER_COOKIE(t);
    t->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idleHook, t->cookie, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                                 reinterpret_cast<const uint8_t *>("\x05Tuner"), TUNER_IDLE_DIVIDER);
    callDriver(t, TUNER_M_OPEN, 0);
    // A driver that has taken the state out of closed during its open message needs no pipe from
    // here.
    if (t->state == TUNER_S_CLOSED && make->type != TUNER_TYPE_TT1100) {
        t->pipe = CLS_PIPE_NEW(&sPipes, t->setup.address.kind, pipeStatus, t->cookie, 0, 0);
        if (t->pipe) {
            t->pipe->flags |= CLS_PIPE_F_RECONNECT;
            if (!CLS_PIPE_OPEN_ASYNC(t->pipe, &t->setup.address))
                CP_CORE_MESSAGEC("[TUNER] The receiver's connection could not be opened", t->setup.address.kind,
                                 STR_TEXT(t->setup.name).c_str(), kLocation, 0, CP_MSG_LEVEL_ERROR);
        } else {
            CP_CORE_MESSAGEC("[TUNER] No connection for the receiver", t->setup.address.kind,
                             STR_TEXT(t->setup.name).c_str(), kLocation, 0, CP_MSG_LEVEL_ERROR);
        }
    }
    return t;
}

void TUNER_KILL(TUNER **tp)
{
    if (!tp || !*tp) return;
    TUNER *t = *tp;
    // The cookie first: the pipe's last news during its kill finds no receiver.
    CP_ASYNC_UNREGISTER_COOKIE(t->cookie);
    CP_CORE_HOOK_UNREGISTER(t->idleHook);
    // The pipe goes before the frame in flight is freed, because the transport may still be
    // reading that frame's bytes.
    if (t->pipe) CLS_PIPE_KILL(t->pipe, &sPipes);
    if (t->make && t->make->close) t->make->close(t);
    MEM_LLD_DISPOSE(&t->queue);
    dropWriting(t);
    MEM_DISPOSE_PTR(&t->presets);
    MEM_DISPOSE_PTR(&t->setup.bouquets);
    MEM_DISPOSE_PTR(tp);
}

uint32_t TUNER_TUNE(TUNER *t, const TUNER_PARAMS *tuning)
{
    if (!t || !tuning || !t->make || !t->make->driver || t->state == TUNER_S_CLOSED) return 0;
    // The driver gets the address of this copy, which stays valid as long as the receiver does,
    // unlike the caller's record.
    t->wanted = *tuning;
    if (t->wanted.name[0] > TUNER_NAME_MAX) t->wanted.name[0] = TUNER_NAME_MAX;
    const uint32_t r = callDriver(t, TUNER_M_TUNE, reinterpret_cast<uintptr_t>(&t->wanted));
    // Lets the next TUNED event through to the owner; without an accepted request _TUNER_CALL_HOOK
    // swallows it.
    t->tunePending = r ? 1 : 0;
    return r;
}

uint32_t TUNER_SCAN(TUNER *t) { return t ? callDriver(t, TUNER_M_SCAN, 0) : 0; }

uint32_t TUNER_SYMRATE_2_BANDWIDTH(uint32_t symbolRate, uint16_t fec)
{
    if (fec > TUNER_FEC_MAX) return 0;
    // Truncated: symbol rate 27500 with fec 3 (3/4) gives 38014705.88, returned as 38014705.
    return uint32_t(double(symbolRate) * kBitsPerSymbol * kFec[fec]);
}

uint32_t TUNER_BANDWIDTH_2_SYMRATE(uint32_t bitRate, uint16_t fec)
{
    if (fec > TUNER_FEC_MAX) return 0;
    // Truncated as well, so a round trip can come out one lower: 38014705 with fec 3 gives
    // 27499.999, returned as 27499.
    return uint32_t(double(bitRate) / kBitsPerSymbol / kFec[fec]);
}

void _TUNER_IDLE(TUNER *t)
{
    if (!t) return;
    if (t->pipe) {
        // Stepping the pipe may run pipeStatus, so the state is tested only after it.
        CLS_PIPE_IDLE(t->pipe);
        if (t->state == TUNER_S_WRITING && CLS_PIPE_IS_WRITE_DONE(t->pipe)) {
            t->state = TUNER_S_READY;
            if (TUNER_FRAME *f = t->writing) {
                // Sent before the input is read, so the driver hears that its frame went out
                // before it sees a reply. The bytes are valid only during this call.
                callDriver(t, TUNER_M_WRITTEN, reinterpret_cast<uintptr_t>(f->bytes));
                dropWriting(t);
            }
        }
        // Reading input does not end the wait for a reply. A driver that wants the next frame out
        // before the deadline has to clear awaitingReply itself.
        readInput(t);
    }
    if (t->state == TUNER_S_READY && !t->awaitingReply) {
        if (t->queue) {
            if (TIMEOUT_IS_EXPIRED(t->gapDeadline)) writeNext(t);
        } else {
            // A frame the driver queues in answer to this goes out on a later pass, as the queue
            // has already been looked at.
            callDriver(t, TUNER_M_IDLE, 0);
        }
        if (!t->awaitingReply) return;
    }
    if (t->awaitingReply && TIMEOUT_IS_EXPIRED(t->replyDeadline)) {
        t->awaitingReply = 0;
        if (t->state != TUNER_S_CLOSED) {
            // A frame the pipe is still writing from stays until its write
            // is done (the transport reads its bytes till then).
            if (t->state != TUNER_S_WRITING || !t->pipe || CLS_PIPE_IS_WRITE_DONE(t->pipe)) {
                t->state = TUNER_S_READY;
                dropWriting(t);
            }
            callDriver(t, TUNER_M_TIMEOUT, 0);
        }
        // Comes after the driver's timeout message and empties the queue, so frames queued by the
        // driver in that message are lost if the receiver was online.
        if (t->online) _TUNER_CALL_HOOK(t, TUNER_H_OFFLINE, 0);
    }
}

// Copies the bytes into a frame at the end of the queue, so the caller may reuse its buffer at
// once. Null bytes are accepted with length 0. The frame in flight has left the queue and does not
// count towards the limit. 0 means nothing was queued.
int32_t _TUNER_DRV_WRITE(TUNER *t, const void *bytes, uint16_t length, uint16_t wait)
{
    if (!t || (!bytes && length)) return 0;
    if (MEM_LLD_COUNT(t->queue) >= TUNER_QUEUE_MAX) {
        CP_CORE_MESSAGEC("[TUNER] The receiver's queue is full; a frame is dropped", int32_t(length),
                         STR_TEXT(t->setup.name).c_str(), kLocation, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    auto *f = static_cast<TUNER_FRAME *>(
        MEM_LLD_CREATE_END(&t->queue, uint32_t(offsetof(TUNER_FRAME, bytes) + length + 1), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!f) return 0;
    f->wait = wait;
    f->length = length;
    if (length) memcpy(f->bytes, bytes, length);
    return 1;
}

int32_t _TUNER_DRV_WRITE_PSTR(TUNER *t, const uint8_t *text, uint16_t wait)
{
    return text ? _TUNER_DRV_WRITE(t, text + 1, text[0], wait) : 0;
}

// Drops waiting frames only; one already being written stays in flight.
void _TUNER_QUEUE_EMPTY(TUNER *t)
{
    if (t) MEM_LLD_DISPOSE(&t->queue);
}

// Updates the flags before the owner is called, and passes ONLINE and OFFLINE on only when they
// change something. TUNED passes once for an accepted tune: a second one finds tunePending 0 and
// stops here. FAILED and codes not listed always pass.
void _TUNER_CALL_HOOK(TUNER *t, int32_t code, uintptr_t argument)
{
    if (!t) return;
    switch (code) {
    case TUNER_H_ONLINE:
        if (t->online) return;
        t->online = 1;
        t->tunePending = 0;
        // Frames queued before the change of state are discarded, here as on going offline.
        _TUNER_QUEUE_EMPTY(t);
        break;
    case TUNER_H_OFFLINE:
        if (!t->online) return;
        _TUNER_QUEUE_EMPTY(t);
        t->tunePending = 0;
        t->online = 0;
        break;
    case TUNER_H_TUNED:
        if (!t->tunePending) return;
        t->tunePending = 0;
        break;
    case TUNER_H_FAILED:
        t->tunePending = 0;
        _TUNER_QUEUE_EMPTY(t);
        break;
    default: break;
    }
    if (t->hook) t->hook(t, code, argument, t->refcon);
}

// Adds to the list in memory only; _TUNER_PRESETS_WRITE stores it. Growing may move the block, so
// pointers into presets do not outlast this call. On failure the count stays as it was.
int32_t _TUNER_PRESETS_ADD(TUNER *t, const TUNER_PARAMS *tuning)
{
    if (!t || !tuning || t->presetCount == 0xFFFF) return 0;
    const uint32_t size = (uint32_t(t->presetCount) + 1) * TUNER_PARAMS_SIZE;
    if (!t->presets) {
        t->presets = static_cast<TUNER_PARAMS *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!t->presets) return 0;
    } else if (!MEM_SET_SIZE_PTR(&t->presets, size)) {
        return 0;
    }
    t->presets[t->presetCount++] = *tuning;
    return 1;
}

int32_t _TUNER_PRESETS_WRITE(TUNER *t)
{
    if (!t) return 0;
    uint8_t key[256];
    keyOf(t->setup.name, " Presets", key);
    std::string stored(size_t(t->presetCount) * TUNER_PARAMS_SIZE, '\0');
    for (uint16_t i = 0; i < t->presetCount; i++) {
        // Swapped in a copy, so the live list stays in host order.
        TUNER_PARAMS p = t->presets[i];
        TUNER_PARAMS_SWIXEL(&p);
        memcpy(&stored[size_t(i) * TUNER_PARAMS_SIZE], &p, TUNER_PARAMS_SIZE);
    }
    // With no presets this writes zero bytes, which readList later takes as an empty list.
    if (FT_PREFS_WRITE(stored.data(), stored.size(), key, nullptr, kPrefsKind, nullptr)) return 1;
    CP_CORE_MESSAGEC("[TUNER] The presets could not be written", 0, STR_TEXT(key).c_str(), kLocation, 0,
                     CP_MSG_LEVEL_ERROR);
    return 0;
}

int32_t _TUNER_PRESETS_READ(TUNER *t)
{
    if (!t) return 0;
    // The old list goes first, so after a missing or damaged file the receiver has no presets
    // rather than the previous ones.
    MEM_DISPOSE_PTR(&t->presets);
    t->presets = readList(t->setup.name, " Presets", &t->presetCount);
    return t->presets ? 1 : 0;
}

void TUNER_SNMP_COMMUNITY(const uint8_t *name, uint8_t *community)
{
    if (!community) return;
    // The default is set first and stands when there is no name, no stored record, or an empty or
    // overlong entry.
    STR_C2P("private", community);
    if (!name) return;
    uint8_t key[256];
    keyOf(name, " SNMP", key);
    TUNER_SNMP_SETUP s{};
    if (FT_PREFS_READ_EX(&s, sizeof s, key, nullptr, kPrefsKind, nullptr, nullptr) == 1 && s.community[0] &&
        s.community[0] < sizeof s.community)
        STR_COPY(community, s.community);
    // Wipes the stack copy; a plain memset on a record not read again could be optimised away.
    explicit_bzero(&s, sizeof s);
}

int32_t TUNER_SNMP_COMMUNITY_WRITE(const uint8_t *name, const uint8_t *community)
{
    // An overlong community is refused rather than cut, using the same bound as the reader. An
    // empty one is stored, and reads back as the default.
    if (!name || !community || community[0] >= sizeof(TUNER_SNMP_SETUP::community)) return 0;
    uint8_t key[256];
    keyOf(name, " SNMP", key);
    TUNER_SNMP_SETUP s{};
    STR_COPY(s.community, community);
    return FT_PREFS_WRITE(&s, sizeof s, key, nullptr, kPrefsKind, nullptr);
}

/* ---- helpers of the makes ----------------------------------------------------------------------- */

namespace {
const char *const kFecText[TUNER_FEC_MAX + 1] = {nullptr, "1/2", "2/3", "3/4", "5/6", "7/8"};
}

const char *_TUNER_FEC_TEXT(uint16_t fec) { return fec <= TUNER_FEC_MAX ? kFecText[fec] : nullptr; }

uint16_t _TUNER_FEC_OF_TEXT(const std::string &text, uint16_t keep)
{
    // Starts at 1 because slot 0 is null and cannot be compared. The whole text must match apart
    // from case: "3/4" gives 3, while "3/4 " with a trailing blank gives keep.
    for (uint16_t i = 1; i <= TUNER_FEC_MAX; i++)
        if (strcasecmp(text.c_str(), kFecText[i]) == 0) return i;
    return keep;
}

bool _TUNER_HAS_PREFIX(const std::string &s, const char *prefix)
{
    const size_t n = strlen(prefix);
    // The size test comes first; an empty prefix matches any text.
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// Reads leading digits and stops at the first other character: "27500 x" gives 27500, while "-5"
// and an empty text give 0.
uint32_t _TUNER_DECIMAL(const std::string &s)
{
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + uint64_t(c - '0');
        // Checked after each digit, so v never nears the 64-bit limit; "4294967296" gives
        // 0xFFFFFFFF instead of wrapping to 0.
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return uint32_t(v);
}

void _TUNER_SET_TIMER(uint32_t *deadline, uint32_t seconds) { *deadline = TIMEOUT_MARK(0, seconds); }

bool _TUNER_TIMER_RAN_OUT(uint32_t deadline) { return TIMEOUT_IS_EXPIRED(deadline) != 0; }

// Needs a receiver: t is read without a null test, unlike in most helpers above.
void _TUNER_ERROR(TUNER *t, const char *text) { CP_CORE_ERRORC(text, 0, STR_TEXT(t->setup.name).c_str()); }
