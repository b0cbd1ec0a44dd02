/*
 * vacpemu.cpp -- the archive-device emulator (see vacpemu.h): creation and
 * end, the clip table, the command handler with its answers and the idle.
 */
#include "devices/vacpemu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "devices/stdp.h"

namespace {

constexpr uint32_t kTagReply = 0x7661656D;   // 'vaem'
// The bullet between the command's two bytes in its log line (Mac OS Roman).
constexpr char kBullet = '\xA5';
constexpr char kDeviceType[] = "QZT:";
constexpr uint8_t kReplyBit = 0x80;
constexpr uint32_t kFrameData = 253;         // data bytes a frame holds (its count byte is data + 2)
constexpr uint8_t kMacroCopying = 0x02, kMacroDone = 0x08;

// Commands (CMD-2).
enum : uint8_t {
    kAbort = 0x00, kIdStatus = 0x01, kNextId = 0x02, kStatus = 0x05, kCopying = 0x07, kDeviceTypeCmd = 0x08,
    kSystemStatus = 0x10, kFirstId = 0x11, kIdDuration = 0x14, kAdded = 0x18, kDeleted = 0x19, kRename = 0x1D,
    kSortMode = 0x20, kAck21 = 0x21, kMacroStatus = 0x22, kCopyFrom = 0x27, kCopyTo = 0x2A, kDelete = 0x34,
    kProtect = 0x35, kUnprotect = 0x36,
};

CLS_PIPE *sPipes;
// Zero means that no copy was asked for; an abort sets it back to zero.
uint32_t sCopyDeadline;   // one for every emulator: an archive copy was asked for lately

void dispose(VACP_EMU *e);
using Hold = STDP_HOLD<VACP_EMU, dispose>;

// Callbacks carry this cookie instead of a pointer, so they must test for null before using the
// emulator.
VACP_EMU *fromCookie(uint32_t cookie) { return static_cast<VACP_EMU *>(CP_ASYNC_FIND_COOKIE(cookie)); }

void note(const char *text, const std::string &info, int32_t code = 0)
{
    CP_CORE_MESSAGEC(text, code, info.c_str(), nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}

bool copyRunning() { return sCopyDeadline && !TIMEOUT_IS_EXPIRED(sCopyDeadline); }

/* ---- the clip table ---------------------------------------------------------------------- */

void dropTable(VACP_EMU *e)
{
    // The entries come from the owner's hook but belong to the emulator afterwards, so the hook
    // must hand over memory that free() accepts. Clearing held makes the next VACP_EMU_IDLE with
    // an open pipe fetch a new table.
    free(e->clips);
    e->clips = nullptr;
    e->count = 0;
    e->held = 0;
    e->idsChanged = e->statusChanged = 0;
    e->dropWhenDone = 0;
}

// Asks the owner for its clips. To be called only while no table is held, because the old pointer
// is overwritten without being freed.
void fetchTable(VACP_EMU *e)
{
    VACP_EMU_LIST list{};
    if (e->hook) e->hook(e, VACP_EMU_MSG_LIST, &list, e->refcon);
    e->clips = list.entries;
    e->count = list.entries ? list.count : 0;
    // Set even for an empty list; otherwise the owner would be asked again at every idle.
    e->held = 1;
}

// A length-prefixed ID at `data` (at most `count` bytes); false when it runs past them.
bool readId(const uint8_t *data, uint32_t count, uint8_t *id)
{
    // The length byte counts towards count: with 5 bytes an ID of 4 fits and one of 5 is refused.
    // A longer ID than VACP_EMU_TEXT_MAX is cut, not refused.
    if (!count || data[0] >= count) return false;
    const uint32_t n = data[0] < VACP_EMU_TEXT_MAX ? data[0] : VACP_EMU_TEXT_MAX;
    id[0] = uint8_t(n);
    memcpy(id + 1, data + 1, n);
    return true;
}

// Returns the first clip with that ID, as a pointer into the table that is good only until
// dropTable. Null covers both an unreadable and an unknown ID.
VACP_EMU_CLIP *findClip(VACP_EMU *e, const uint8_t *data, uint32_t count)
{
    uint8_t id[VACP_EMU_TEXT_MAX + 1];
    if (!readId(data, count, id)) return nullptr;
    for (uint32_t i = 0; i < e->count; i++) {
        uint8_t own[VACP_EMU_TEXT_MAX + 1];
        // The table's ID is cut to the same length as the one received, so that long IDs still
        // match.
        STR_COPY_MAX(own, e->clips[i].id, VACP_EMU_TEXT_MAX);
        if (STR_COMPARE(own, id) == 0) return &e->clips[i];
    }
    return nullptr;
}

/* ---- answers ----------------------------------------------------------------------------- */

// A reply's data, built only as far as a frame holds it.
struct Reply {
    uint8_t b[kFrameData];
    uint32_t n = 0;
    bool add(const void *p, uint32_t count)
    {
        // All or nothing: with 250 bytes held, 3 more fit and 4 are refused whole.
        if (n + count > sizeof b) return false;
        memcpy(b + n, p, count);
        n += count;
        return true;
    }
    bool byte(uint8_t v) { return add(&v, 1); }
    bool text(const uint8_t *t)
    {
        const uint8_t len = t[0] < VACP_EMU_TEXT_MAX ? t[0] : uint8_t(VACP_EMU_TEXT_MAX);
        // Room for length and text is checked together, so a length byte never goes out without
        // its text.
        if (n + 1u + len > sizeof b) return false;
        byte(len);
        return add(t + 1, len);
    }
};

void answer(VACP_EMU *e, uint8_t cmd1, uint8_t cmd2, const Reply &r)
{
    // A reply carries the command's own number with the top bit set: 0x14 is answered by 0x94.
    STDP_CMD_VACP(e->port, kTagReply, cmd1, uint8_t(cmd2 + kReplyBit), r.b, r.n, nullptr, 0, 0);
}
void ack(VACP_EMU *e) { STDP_CMD_VACP(e->port, kTagReply, STDP_CMD1_SPECIAL, STDP_CMD2_ACK, nullptr, 0, nullptr, 0, 0); }
void nak(VACP_EMU *e)
{
    const uint8_t err = STDP_NAK_UNDEFINED;
    STDP_CMD_VACP(e->port, kTagReply, STDP_CMD1_SPECIAL, STDP_CMD2_NAK, &err, 1, nullptr, 0, 0);
}

// 0x11 and 0x02: one ID of the listing with the count still to come.
void listing(VACP_EMU *e, bool first, Reply &r)
{
    // Two zero bytes with no ID mark an empty or finished listing.
    const auto none = [&] {
        e->listing = 0;
        r.byte(0);
        r.byte(0);
    };
    // With three clips the first request answers clip 0 and 2 to come, the next ones clip 1 with 1
    // and clip 2 with 0; a further one gets the empty answer. A new first request starts over at
    // any time.
    if (first) {
        if (!e->count) return none();
        e->listing = 1;
        e->readIndex = 0;
        e->remaining = int16_t(e->count - 1);
    } else {
        // The index is also checked against the table itself, which may have been dropped and
        // fetched again since the listing began.
        if (e->remaining <= 0 || e->readIndex >= e->count) return none();
        e->remaining--;
    }
    r.byte(0);
    r.byte(uint8_t(e->remaining));
    r.text(e->clips[e->readIndex++].id);
    // While listing is set, a flush waits. With a single clip it stays set after the first answer,
    // and the next request clears it through none().
    if (!first && e->remaining == 0) e->listing = 0;
}

// The macro number: the first two data bytes, signed.
int16_t macroOf(const uint8_t *data, uint32_t count)
{
    // High byte first: 0x01 0x02 gives 258. With fewer than two bytes the number is 0.
    return count >= 2 ? int16_t(uint16_t(data[0] << 8 | data[1])) : 0;
}

// _VACP_EMU_STDP_CMD.
void command(STDP_PORT *, int32_t code, STDP_CMD *rec, const uint8_t *data, uint32_t count, uint32_t refcon)
{
    VACP_EMU *e = fromCookie(refcon);
    if (!e || code != STDP_C_DEVICE || !rec || e->dead) return;
    // The owner's hook may call VACP_EMU_KILL from below. During the hold that only marks the
    // emulator dead, so e can still be read here; the tests of dead keep the port from being used
    // after that.
    Hold hold(e);
    const std::string text = STDP_CMD_TEXT("CMD: ", rec->cmd1, kBullet, rec->cmd2, data, count);
    const uint8_t zeros[4] = {0, 0, 0, 0};
    Reply r;
    // True sends the data gathered in r, even if there is none; false sends a bare
    // acknowledgement.
    bool reply = true;
    switch (rec->cmd2) {
    case kAbort:
        note("[VACP EMU] Abort Macro#", text);
        sCopyDeadline = 0;
        reply = false;
        break;
    case kIdStatus:
        note("[VACP EMU] ID Status Request", text);
        // The request's data is sent back, followed by two fixed bytes and the clip's texts. The
        // first text that does not fit ends the list, so none is skipped in the middle. An unknown
        // ID gets no texts.
        r.add(data, count);
        r.byte(0x01);
        r.byte(0x01);
        if (const VACP_EMU_CLIP *c = findClip(e, data, count))
            for (const uint8_t *t : c->text)
                if (!r.text(t)) break;
        break;
    case kNextId: listing(e, false, r); break;
    case kFirstId: listing(e, true, r); break;
    case kStatus: {
        const uint8_t map = count ? data[0] : 0;
        const uint8_t bytes[6] = {map, 0x01, 0, 0, 0, 0};
        // The map is repeated, and its low three bits add 1, 1 and 2 bytes: 0x07 gives five bytes,
        // 07 01 00 00 00.
        r.add(bytes, 1u + (map & 0x01 ? 1 : 0) + (map & 0x02 ? 1 : 0) + (map & 0x04 ? 2 : 0));
        break;
    }
    case kCopying:
        r.byte(0x00);
        r.byte(sCopyDeadline ? 0x01 : 0x00);
        break;
    case kDeviceTypeCmd: r.add(kDeviceType, sizeof kDeviceType - 1); break;
    case kSystemStatus: {
        const uint8_t map = count ? data[0] : 0;
        r.byte(map);
        static constexpr uint8_t kMore[5] = {2, 2, 1, 2, 4};   // bytes of bits 0 to 4
        // Each bit asked for adds its number of zero bytes: map 0x13 gives 2 + 2 + 4 = 8 after the
        // map itself.
        for (uint32_t bit = 0; bit < 5; bit++)
            if (map & (1u << bit)) r.add(zeros, kMore[bit]);
        break;
    }
    case kIdDuration:
        note("[VACP EMU] ID Duration", text);
        // Frames go first and hours last, each as two BCD digits: 25 becomes 0x25. An unknown ID
        // is answered without data.
        if (const VACP_EMU_CLIP *c = findClip(e, data, count))
            for (uint8_t v : {c->duration.frames, c->duration.seconds, c->duration.minutes, c->duration.hours})
                r.byte(DEC2BCD_C(uint8_t(v % 100)));
        break;
    case kAdded: note("[VACP EMU] ID's Added", text); break;
    case kDeleted: note("[VACP EMU] ID's Deleted", text); break;
    case kRename:
        note("[VACP EMU] Rename ID", text);
        reply = false;
        break;
    case kSortMode:
        note("[VACP EMU] Sort Mode", text);
        reply = false;
        break;
    case kAck21: reply = false; break;
    case kMacroStatus:
        note("[VACP EMU] Macro Status", text, macroOf(data, count));
        // The macro number is returned, then the copying code until VACP_EMU_COPY_SECONDS have
        // passed since the last copy request, and the done code afterwards. The number itself
        // plays no part in the choice.
        r.add(data, count < 2 ? count : 2);
        r.byte(copyRunning() ? kMacroCopying : kMacroDone);
        break;
    case kCopyFrom:
        note("[VACP EMU] Copy from Archive", text, macroOf(data, count));
        sCopyDeadline = TIMEOUT_MARK(0, VACP_EMU_COPY_SECONDS);
        // The ID starts after the two bytes of the macro number. The time above starts even when
        // no such clip is found.
        if (count > 2)
            if (VACP_EMU_CLIP *c = findClip(e, data + 2, count - 2))
                if (e->hook) e->hook(e, VACP_EMU_MSG_RETRIEVE, c, e->refcon);
        reply = false;
        break;
    case kCopyTo:
        note("[VACP EMU] Copy to Archive", text);
        sCopyDeadline = TIMEOUT_MARK(0, VACP_EMU_COPY_SECONDS);
        reply = false;
        break;
    case kDelete:
        note("[VACP EMU] Delete from Archive", text);
        // The owner is told which clip to delete; the table is not changed here. A flush through
        // VACP_EMU_TRIGGER makes the emulator fetch the new list.
        if (VACP_EMU_CLIP *c = findClip(e, data, count))
            if (e->hook) e->hook(e, VACP_EMU_MSG_DELETE, c, e->refcon);
        reply = false;
        break;
    case kProtect:
        note("[VACP EMU] Delete Protect ID", text);
        reply = false;
        break;
    case kUnprotect:
        note("[VACP EMU] UnDelete Protect ID", text);
        reply = false;
        break;
    default:
        note("[VACP EMU] Unhandled Command , sending Nack", text);
        if (!e->dead) nak(e);
        if (!e->dead) STDP_PORT_IDLE(e->port);
        return;
    }
    if (e->dead) return;   // the owner killed it from its hook
    if (reply) answer(e, rec->cmd1, rec->cmd2, r);
    else ack(e);
    // Gives the port a turn right after the answer instead of waiting for the next VACP_EMU_IDLE.
    STDP_PORT_IDLE(e->port);
}

// _VACP_EMU_PIPE_STATUS.
void pipeStatus(CLS_PIPE *, uint16_t code, uint32_t owner)
{
    VACP_EMU *e = fromCookie(owner);
    if (!e) return;
    // Other codes leave pipeOpen as it is. VACP_EMU_IDLE uses it to choose between idling the port
    // and idling the bare pipe.
    if (code == CLS_PIPE_S_OPENED) e->pipeOpen = 1;
    else if (code == CLS_PIPE_S_OPEN_FAILED) e->pipeOpen = 0;
}

void dispose(VACP_EMU *e)
{
    // Also called by VACP_EMU_NEW for an emulator whose line could not be made, so pipe may be
    // null here.
    STDP_PORT_KILL(&e->port);
    if (e->pipe) CLS_PIPE_KILL(e->pipe, &sPipes);
    dropTable(e);
    CP_ASYNC_UNREGISTER_COOKIE(e->cookie);
    MEM_DISPOSE_PTR(&e);
}

}  // namespace

VACP_EMU *VACP_EMU_NEW(const uint8_t *storedAdr, VACP_EMU_HOOK hook, uintptr_t refcon)
{
    if (!storedAdr) return nullptr;
    CLS_ADR adr;
    CLS_ADR_FROM_STORED(storedAdr, &adr);
    if (adr.kind == 0 || adr.kind == CLS_ADR_KIND_NONE) return nullptr;   // no archive line
    STDP_LINE_38400_8O(&adr);
    // Cleared memory matters: no table held, no listing, pipe not open, not dead and depth 0 are
    // all the zero state.
    auto *e = static_cast<VACP_EMU *>(MEM_NEW_PTR(sizeof(VACP_EMU), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) {
        CP_CORE_ERRORC("[VACP EMU] No memory for an emulator", -108, "VACP_EMU_NEW");
        return nullptr;
    }
    e->adr = adr;
    // Registered before the line is made, because the pipe and port callbacks are given this
    // cookie.
    e->cookie = CP_ASYNC_REGISTER_COOKIE(e);
    if (!STDP_DEVICE_LINE_NEW(&adr, STDP_TYPE_VACP, &sPipes, pipeStatus, e->cookie, command, "VACP_EMU_NEW", &e->pipe,
                              &e->port)) {
        dispose(e);
        return nullptr;
    }
    e->hook = hook;
    e->refcon = refcon;
    CLS_PIPE_OPEN_ASYNC(e->pipe, &adr);
    return e;
}

void VACP_EMU_KILL(VACP_EMU **emulator)
{
    if (!emulator || !*emulator) return;
    VACP_EMU *e = *emulator;
    *emulator = nullptr;
    // Inside a hold the emulator is only marked; freeing it now would leave the running command or
    // idle with a dangling pointer. The caller's pointer is cleared either way.
    if (e->depth) e->dead = 1;
    else dispose(e);
}

void VACP_EMU_IDLE(VACP_EMU *e)
{
    if (!e || e->dead) return;
    Hold hold(e);
    if (e->pipeOpen) STDP_PORT_IDLE(e->port);
    else CLS_PIPE_IDLE(e->pipe);
    // Idling the port can run command() and, through it, an owner's hook that kills the emulator.
    if (e->dead) return;
    // A flush put off during a listing is done here once the listing has ended. It clears held, so
    // the new table is fetched in the same pass if the pipe is open.
    if (!e->listing && e->dropWhenDone) dropTable(e);
    if (e->pipeOpen && !e->held) fetchTable(e);
}

void VACP_EMU_TRIGGER(VACP_EMU *e, int32_t what)
{
    if (!e) return;
    switch (what) {
    case VACP_EMU_TRIGGER_IDS: e->idsChanged = 1; break;
    case VACP_EMU_TRIGGER_STATUS: e->statusChanged = 1; break;
    case VACP_EMU_TRIGGER_FLUSH:
        // A listing in progress counts through the present table, so dropping it now would cut the
        // listing short; the flush is remembered for VACP_EMU_IDLE.
        if (e->listing) e->dropWhenDone = 1;
        else dropTable(e);
        break;
    default: break;
    }
}
