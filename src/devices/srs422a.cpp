/*
 * srs422a.cpp -- the 9-pin VTR controller (see srs422a.h): creation and
 * end, the line's supervision, the replies, the commands and the cue jobs.
 */
#include "devices/srs422a.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "devices/stdp.h"

// Controls tape decks over a 9-pin serial line and reports their state through a hook.
// SRS422A_CONTROL queues commands on the deck's port, and SRS422A_IDLE, which must be called
// regularly, runs that port and watches the cue job. When the line is idle the port calls
// lineStatus, which queues the polls; their replies update the flags and the time code, and the
// idle step judges from these whether a cue has arrived. Callbacks carry a cookie instead of a
// pointer, so one that comes after SRS422A_KILL finds no record.
SRS422A_DEVICE *gSRS422A_DEVSES;
SRS422A_HANDLERS gSRS422A_HANDLERS;

namespace {

// Command tags.
constexpr uint32_t kTagPlay = 0x706C6179;   // 'play'
constexpr uint32_t kTagStop = 0x73746F70;   // 'stop'
constexpr uint32_t kTagStill = 0x7374696C;  // 'stil'
constexpr uint32_t kTagShuttle = 0x73687574; // 'shut'
constexpr uint32_t kTagEject = 0x656A6374;  // 'ejct'
constexpr uint32_t kTagFfwd = 0x66667764;   // 'ffwd'
constexpr uint32_t kTagRewind = 0x72657769; // 'rewi'
constexpr uint32_t kTagRecord = 0x7265636F; // 'reco'
constexpr uint32_t kTagEditOn = 0x65646F6E; // 'edon'
constexpr uint32_t kTagEditOff = 0x65646974; // 'edit'
constexpr uint32_t kTagSearch = 0x73656172; // 'sear'
constexpr uint32_t kTagPreset = 0x70727463; // 'prtc'
constexpr uint32_t kTagStatus = 0x73746174; // 'stat'
constexpr uint32_t kTagTime = 0x74696D65;   // 'time'
constexpr uint32_t kTagDevice = 0x64657669; // 'devi'

// The 9-pin commands: group (cmd1) and code (cmd2).
struct Cmd {
    uint8_t cmd1, cmd2;
};
constexpr Cmd kDeviceType = {0x0, 0x11};
constexpr Cmd kStop = {0x2, 0x00}, kPlay = {0x2, 0x01}, kRecord = {0x2, 0x02}, kEject = {0x2, 0x0F};
constexpr Cmd kFfwd = {0x2, 0x10}, kRewind = {0x2, 0x20}, kEditOff = {0x2, 0x64}, kEditOn = {0x2, 0x65};
constexpr Cmd kShuttleFwd = {0x2, 0x13}, kShuttleRev = {0x2, 0x23}, kSearch = {0x2, 0x31};
constexpr Cmd kEditPreset = {0x4, 0x30}, kPresetTc = {0x4, 0x04};
constexpr Cmd kStatusSense = {0x6, 0x20}, kTimeSense = {0x6, 0x0C};
// Asked for in the status poll and also the shortest reply statusReply accepts, since bytes 0 to 4
// are read.
constexpr uint8_t kStatusBytes = 0x05;   // status bytes 0-4
constexpr uint8_t kTimeWhich = 0x03;     // LTC and VITC time
// Equal to what _SRS422A_SPEED_BYTE gives for 100 percent: 32 * log10(100) = 64.
constexpr uint8_t kPlaySpeed = 0x40;     // the speed byte of play speed
constexpr double kShuttleMax = 100.0;
// The time replies' codes (cmd2) that carry a time code.
constexpr uint8_t kTimeReplies[] = {0x00, 0x04, 0x06, 0x14};
constexpr uint32_t kTimeBytes = 4, kTimeAndUserBits = 8;

// The edit preset's flags word and bytes.
constexpr uint32_t kEditInsert = 0x40, kEditVideo = 0x10, kEditAssemble = 0x20, kEditChannels = 0x0F;
constexpr uint8_t kPresetInsert = 0x20, kPresetAssemble = 0x40, kPresetVideo = 0x10, kPresetAudio = 0x04;

// Flags kept by this controller itself; a status reply must not clear them, as the deck's bytes
// say nothing about them.
constexpr uint32_t kKeptFlags = SRS422A_F_OFFLINE | SRS422A_F_CUE_SHUTTLE | SRS422A_F_CUE_SEARCH;

// The device types: (first byte & 0xF0, second byte) -> name.
struct DeviceType {
    uint8_t family, code;
    const char *name;
};
constexpr DeviceType kTypes[] = {
    {0xA0, 0x40, "BKDE-550"}, {0xA0, 0x60, "MAV-70"}, {0xA0, 0x70, "MAV-555"},
    {0xF0, 0x33, "Panasonic-D450"}, {0x10, 0x1C, "BVU-950"},
    {0x20, 0x00, "BVW-10"}, {0x20, 0x02, "BVW-11"}, {0x20, 0x03, "BVW-15"}, {0x20, 0x10, "BVW-35"},
    {0x20, 0x01, "BVW-40"}, {0x20, 0x30, "BVW-50"}, {0x20, 0x20, "BVW-60"}, {0x20, 0x21, "BVW-65"},
    {0x20, 0x22, "BVW-95"}, {0x20, 0x23, "BVW-96"}, {0x20, 0x24, "BVW-70"}, {0x20, 0x25, "BVW-75"},
    {0x20, 0x46, "BVW-D75"}, {0x20, 0x45, "BVW-D265"}, {0x20, 0x47, "BVW-9000"}, {0x20, 0x18, "BVW-35PM"},
    {0x20, 0x28, "BVW-65PM"}, {0x20, 0x29, "BVW-95PM"}, {0x20, 0x2D, "BVW-75PM"}, {0x20, 0x26, "BVW-85"},
    {0x20, 0x2C, "BVW-70S"}, {0x20, 0x2F, "WBR-700"},
    {0xB0, 0x00, "DVW-A500"}, {0xB0, 0x01, "DVW-A510"}, {0xB0, 0x03, "DVW-CA510"}, {0xB0, 0x10, "DVW-500"},
    {0xB0, 0x11, "DVW-510"}, {0xB0, 0x30, "DVW-250"}, {0xB0, 0x49, "DNW-30"}, {0xB0, 0x48, "DNW-A30"},
    {0xB0, 0x45, "DNW-A45"}, {0xB0, 0x43, "DNW-A50"}, {0xB0, 0x41, "DNW-A100"}, {0xB0, 0x4E, "DNW-75"},
    {0xB0, 0x70, "J-1"},
};
constexpr uint8_t kJ1Family = 0xB0, kJ1Code = 0x70;

CLS_PIPE *sPipes;   // the controllers' pipes

// A command's completion, waiting for its reply.
struct Pending {
    LLD links;
    // Handed to the port as the command's second refcon, which is how commandDone finds this entry
    // again.
    uint32_t id;
    SRS422A_COMPLETION done;
    uintptr_t refcon;
};

SRS422A_DEVICE *fromCookie(uint32_t cookie) { return static_cast<SRS422A_DEVICE *>(CP_ASYNC_FIND_COOKIE(cookie)); }

bool listed(const SRS422A_DEVICE *ctl)
{
    // Compares addresses without reading through ctl, so a pointer to a controller already gone
    // may be asked about.
    for (const SRS422A_DEVICE *c = gSRS422A_DEVSES; c; c = reinterpret_cast<const SRS422A_DEVICE *>(c->links.next))
        if (c == ctl) return true;
    return false;
}

void note(const char *text, const char *info = "")
{
    CP_CORE_MESSAGEC(text, 0, info, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}

void tell(SRS422A_DEVICE *c, int32_t value, const uint32_t *field)
{
    // The hook gets the address of the controller's own field, already holding the new value.
    if (c->hook) c->hook(c, 1, value, 0, field, c->refcon);
}

void setFlags(SRS422A_DEVICE *c, uint32_t flags)
{
    // The hook hears of changes, not of each poll that brings the same flags.
    if (flags == c->flags) return;
    c->flags = flags;
    tell(c, SRS422A_HOOK_FLAGS, &c->flags);
}

void setTc(SRS422A_DEVICE *c, uint32_t tc)
{
    if (tc == c->tc) return;
    c->tc = tc;
    tell(c, SRS422A_HOOK_TC, &c->tc);
}

uint32_t frameDistance(uint32_t a, uint32_t b)
{
    const SMPTERec ra = SMPTE_FROM_WORD(a), rb = SMPTE_FROM_WORD(b);
    // Signed 64-bit, so the smaller count may come first without wrapping round.
    const int64_t d = int64_t(SMPTE_TIME2FRAMES(&ra)) - int64_t(SMPTE_TIME2FRAMES(&rb));
    return uint32_t(d < 0 ? -d : d);
}

void commandDone(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon);

// Queues one command; its completion (when given) waits in the pending list.
int32_t queue(SRS422A_DEVICE *c, uint32_t tag, Cmd cmd, const uint8_t *data, uint32_t count,
              SRS422A_COMPLETION done = nullptr, uintptr_t refcon = 0)
{
    // Without a completion nobody waits for the reply, so no pending entry is made.
    if (!done) return STDP_CMD_TYPE1(c->port, tag, cmd.cmd1, cmd.cmd2, data, count, nullptr, 0, 0);
    auto *p = static_cast<Pending *>(MEM_NEW_PTR(sizeof(Pending), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return 0;
    p->id = ++c->pendingIds;
    p->done = done;
    p->refcon = refcon;
    // Linked below once the port has taken the command, so a refusal leaves no entry behind and
    // the caller's completion is not called.
    if (!STDP_CMD_TYPE1(c->port, tag, cmd.cmd1, cmd.cmd2, data, count, commandDone, c->cookie, p->id)) {
        MEM_DISPOSE_PTR(&p);
        return 0;
    }
    MEM_LLD_LINK_END(p, &c->pending);
    return 1;
}

// _SRS422A_CONTROL_COMPLETION: the caller's completion with 0 for a reply, else -1.
void commandDone(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon)
{
    SRS422A_DEVICE *c = fromCookie(refcon);
    if (!c) return;
    for (auto *p = static_cast<Pending *>(c->pending); p; p = reinterpret_cast<Pending *>(p->links.next)) {
        if (p->id != cmd->refcon2) continue;
        // The entry is copied, unlinked and freed before the call, so a completion that queues
        // another command does not meet it in the list.
        const SRS422A_COMPLETION done = p->done;
        const uintptr_t r = p->refcon;
        MEM_LLD_UNLINK(p, &c->pending);
        MEM_DISPOSE_PTR(&p);
        done(code == STDP_C_REPLY ? SRS422A_OK : SRS422A_ERR_OFFLINE, r);
        return;
    }
}

void queueStill(SRS422A_DEVICE *c)
{
    const uint8_t zero = 0;
    // Still is sent as a forward shuttle with speed 0.
    queue(c, kTagStill, kShuttleFwd, &zero, 1);
}

// _SRS422A_ABORT_JOB.
void endJob(SRS422A_DEVICE *c, int32_t result)
{
    // With no job running this does nothing, not even a still, so commands may call it first
    // without checking.
    if (c->job == SRS422A_JOB_NONE) return;
    if (c->flags & SRS422A_F_CUE_SHUTTLE) setFlags(c, c->flags & ~SRS422A_F_CUE_SHUTTLE);
    if (c->flags & SRS422A_F_CUE_SEARCH) setFlags(c, c->flags & ~SRS422A_F_CUE_SEARCH);
    queueStill(c);
    // The job's fields are cleared before its completion runs, so the completion may start a new
    // cue; cleared afterwards, they would wipe that new job.
    c->job = SRS422A_JOB_NONE;
    c->jobState = 0;
    const SRS422A_COMPLETION done = c->jobDone;
    const uintptr_t r = c->jobRefcon;
    c->jobDone = nullptr;
    c->jobRefcon = 0;
    if (done) done(result, r);
}

void startJob(SRS422A_DEVICE *c, int16_t job, uint32_t flag, uint32_t seconds, SRS422A_COMPLETION done,
              uintptr_t refcon)
{
    // The caller must have ended any earlier job, because its completion is overwritten here
    // without being called.
    setFlags(c, c->flags | flag);
    c->job = job;
    c->jobState = 1;
    c->jobDone = done;
    c->jobRefcon = refcon;
    c->deadline = TIMEOUT_MARK(0, seconds);
}

uint32_t flagsOfStatus(const uint8_t *b)
{
    // Builds the flags afresh from the bits of status bytes 0, 1, 2 and 4. For example, a second
    // byte of 0x03 gives PLAYING and RECORDING together; recording may also come from the fifth
    // byte alone.
    uint32_t f = 0;
    if (b[1] & 0x01) f |= SRS422A_F_PLAYING;
    if (b[1] & 0x20) f |= SRS422A_F_STOPPED;
    if (b[0] & 0x20) f |= SRS422A_F_NO_TAPE;
    if (b[0] & 0x01) f |= SRS422A_F_LOCAL;
    if (b[2] & 0x20) f |= SRS422A_F_SHUTTLE;
    if (b[2] & 0x02) f |= SRS422A_F_STILL;
    if (b[1] & 0x04) f |= SRS422A_F_FFWD;
    if (b[1] & 0x08) f |= SRS422A_F_REWIND;
    if ((b[1] & 0x02) || (b[4] & 0x10)) f |= SRS422A_F_RECORDING;
    return f;
}

void statusReply(SRS422A_DEVICE *c, const uint8_t *data, uint32_t length)
{
    if (length < kStatusBytes) return;
    const uint32_t old = c->flags;
    const uint32_t flags = (old & kKeptFlags) | flagsOfStatus(data);
    // Taken before the early return below, because the cue bits can change while the flags stay
    // the same.
    c->cueUp = data[2] & 0x01;
    c->status4 = data[4] & 0x01;
    // Marks a status that came after the deck answered the search; an earlier one may still
    // describe the old position.
    if (c->searchAnswered) c->searchSensed = 1;
    if (flags == old) return;
    if (old & SRS422A_F_LOCAL) endJob(c, SRS422A_ERR_ABORTED);
    // The kept flags are read again from the controller, since ending a job clears its cue flag
    // and its completion may set a new one; the copy in flags would bring back the old state.
    setFlags(c, (c->flags & kKeptFlags) | (flags & ~kKeptFlags));
}

uint32_t be32(const uint8_t *b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

void timeReply(SRS422A_DEVICE *c, const STDP_CMD *cmd, const uint8_t *data, uint32_t length)
{
    if (!memchr(kTimeReplies, cmd->replyCmd2, sizeof kTimeReplies)) return;
    // After a time preset the deck may still report its former time, so replies are dropped until
    // the mark has passed. 0 means no hold.
    if (c->holdOff) {
        if (!TIMEOUT_IS_EXPIRED(c->holdOff)) return;
        c->holdOff = 0;
    }
    if (length < kTimeBytes) return;
    // Without a tape the time bytes are ignored. The flag comes from the status poll, which is
    // queued before the time poll.
    setTc(c, c->flags & SRS422A_F_NO_TAPE ? SMPTE_NO_TIME : _SRS422A_BCD2TC(data));
    // A reply of eight bytes carries a second word after the time code; one of four ends here.
    if (length != kTimeAndUserBits) return;
    const uint32_t second = be32(data + kTimeBytes);
    if (second == c->second) return;
    c->second = second;
    tell(c, SRS422A_HOOK_SECOND, &c->second);
}

void deviceReply(SRS422A_DEVICE *c, const uint8_t *data, uint32_t length)
{
    if (length < 2) return;
    char name[32];
    _SRS422A_DEVICE_NAME(data[0], data[1], name, sizeof name);
    note("[SRS422A] Device Type", name);
    // Cleared again when the line is lost, so that the offline note appears once for a deck that
    // had named itself.
    c->known = 1;
    if ((data[0] & 0xF0) == kJ1Family && data[1] == kJ1Code) {
        c->j1 = 1;
        note("[SRS422A] vtr->ISJ3");
    }
}

// _SRS422A_STDP_COMPLETION: the polls' replies; no reply and NAK are dropped.
void pollDone(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    SRS422A_DEVICE *c = fromCookie(refcon);
    if (!c || code != STDP_C_REPLY) return;
    // The tag given when the poll was queued comes back as the command's job and selects the
    // reader of the reply.
    if (cmd->job == kTagStatus) statusReply(c, data, length);
    else if (cmd->job == kTagTime) timeReply(c, cmd, data, length);
    else if (cmd->job == kTagDevice) deviceReply(c, data, length);
}

// The deck has answered the search: from now on a status tells where it is.
void searchDone(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *, uint32_t, uint32_t refcon)
{
    SRS422A_DEVICE *c = fromCookie(refcon);
    // The job may have ended while the search command was on its way; its late answer must not
    // mark a different kind of job.
    if (!c || code != STDP_C_REPLY || c->job != SRS422A_JOB_SEARCH) return;
    c->searchAnswered = 1;
    c->searchSensed = 0;
    // A cue-up bit left from an earlier cue would otherwise pass for the end of this one.
    c->cueUp = 0;
}

// _SRS422A_STDP_STATUS: the engine's view of the line.
void lineStatus(STDP_PORT *port, int32_t code, int32_t, uint32_t refcon, STDP_CMD **)
{
    SRS422A_DEVICE *c = fromCookie(refcon);
    if (!c) return;
    switch (code) {
    case STDP_S_IDLE_OFFLINE:
        // While the deck is offline the type request serves as the poll: it names the deck as soon
        // as one answers.
        STDP_CMD_TYPE1(port, kTagDevice, kDeviceType.cmd1, kDeviceType.cmd2, nullptr, 0, pollDone, c->cookie, 0);
        break;
    case STDP_S_IDLE_ONLINE: {
        // A captured deck is no longer polled. The first idle after the capture sets silent, and
        // from then on SRS422A_IDLE leaves the port alone.
        if (c->captured) {
            if (!c->silent) note("[SRS422A] VTR Captured by Emu");
            c->silent = 1;
            break;
        }
        const uint8_t status = kStatusBytes, which = kTimeWhich;
        STDP_CMD_TYPE1(port, kTagStatus, kStatusSense.cmd1, kStatusSense.cmd2, &status, 1, pollDone, c->cookie, 0);
        STDP_CMD_TYPE1(port, kTagTime, kTimeSense.cmd1, kTimeSense.cmd2, &which, 1, pollDone, c->cookie, 0);
        break;
    }
    case STDP_S_OFFLINE:
        if (c->known) {
            c->known = 0;
            note("[SRS422A] Device went Offline");
        }
        // The job ends first, so its completion runs before the hook is told OFFLINE, and the
        // flags are read after the cue flag has gone.
        endJob(c, SRS422A_ERR_OFFLINE);
        setFlags(c, c->flags | SRS422A_F_OFFLINE);
        setTc(c, SMPTE_NO_TIME);
        break;
    case STDP_S_ONLINE:
        // Starts from no time, so a first reading after the line returns reaches the hook as a
        // change.
        setTc(c, SMPTE_NO_TIME);
        setFlags(c, c->flags & ~SRS422A_F_OFFLINE);
        break;
    default:
        break;
    }
}

void reopenLater(CLS_PIPE *pipe) { STDP_PIPE_REOPEN_LATER(pipe, SRS422A_REOPEN_SECONDS); }

// _SRS422A_PIPE_STATUS.
void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    SRS422A_DEVICE *c = fromCookie(owner);
    if (!c) return;
    // Keeps pipeOpen up to date, by which SRS422A_IDLE chooses between running the port and
    // running the bare pipe.
    STDP_PIPE_STATUS_RULE(pipe, code, &c->pipeOpen, SRS422A_REOPEN_SECONDS);
}

// One decimal digit per nibble: 57 becomes 0x57. Hundreds are dropped.
uint8_t bcd(uint8_t v) { return uint8_t(((v / 10 % 10) << 4) | (v % 10)); }
uint8_t unbcd(uint8_t b) { return uint8_t((b >> 4) * 10 + (b & 0x0F)); }

int32_t cueByShuttle(SRS422A_DEVICE *c, double speed, SRS422A_COMPLETION done, uintptr_t refcon)
{
    // A day's frames at the fastest rate bound the offset and its deadline.
    constexpr double kMaxOffset = 24.0 * 3600 * 100;
    // Written as a negated comparison so that a NaN is refused too, before the conversion to an
    // integer.
    if (!(std::fabs(speed) <= kMaxOffset)) return 0;
    // Here speed is a distance in frames, its sign the direction. The fraction is cut, so 0.9
    // becomes 0 and is refused.
    const int32_t offset = int32_t(speed);
    if (offset == 0 || (c->flags & (SRS422A_F_LOCAL | SRS422A_F_NO_TAPE))) return 0;
    // Reached after the checks, so a refused offset leaves a running job alone.
    endJob(c, SRS422A_ERR_ABORTED);
    // The target counts from the last time code read; SRS422A_IDLE ends the job when the time code
    // equals it.
    SMPTERec t = SMPTE_FROM_WORD(c->tc);
    SMPTE_TIMEADD(&t, offset);
    c->target = SMPTE_TO_WORD(&t);
    const uint8_t speedByte = c->prefs.cueSpeed ? c->prefs.cueSpeed : SRS422A_CUE_SPEED_DEFAULT;
    // The command goes out without a completion, because the caller's belongs to the whole cue and
    // is called by endJob.
    if (!queue(c, kTagShuttle, offset > 0 ? kShuttleFwd : kShuttleRev, &speedByte, 1)) return 0;
    // Two seconds are allowed per frame: an offset of -250 shuttles in reverse with a deadline of
    // 500 s.
    startJob(c, SRS422A_JOB_SHUTTLE, SRS422A_F_CUE_SHUTTLE, 2 * uint32_t(std::abs(offset)), done, refcon);
    return 1;
}

int32_t cueBySearch(SRS422A_DEVICE *c, const uint32_t *value, SRS422A_COMPLETION done, uintptr_t refcon)
{
    if (!value || (c->flags & (SRS422A_F_LOCAL | SRS422A_F_NO_TAPE))) return 0;
    endJob(c, SRS422A_ERR_ABORTED);
    c->status4 = 0;
    c->searchMark = 0;
    c->target = *value;
    // Already there: the completion is called at once, before this function returns, and no search
    // is sent or job started.
    if (c->target == c->tc) {
        if (done) done(SRS422A_OK, refcon);
        return 1;
    }
    uint8_t b[4];
    _SRS422A_TC2BCD(c->target, b);
    if (!STDP_CMD_TYPE1(c->port, kTagSearch, kSearch.cmd1, kSearch.cmd2, b, 4, searchDone, c->cookie, 0)) return 0;
    // The search counts as arrived only after two steps: the deck answers it (searchDone), then a
    // later status comes in (statusReply).
    c->searchAnswered = c->searchSensed = 0;
    startJob(c, SRS422A_JOB_SEARCH, SRS422A_F_CUE_SEARCH, SRS422A_SEARCH_SECONDS, done, refcon);
    return 1;
}

// The edit preset's two bytes of a flags word.
void editPreset(uint32_t v, uint8_t out[2])
{
    out[0] = out[1] = 0;
    // A word of 0 clears both bytes. Otherwise the low four bits become the second byte: 0x13
    // lacks the insert bit, so it gives 0x40 | 0x10 = 0x50 and then 0x03.
    if (v == 0) return;
    if (v & kEditInsert) {
        out[0] = kPresetInsert;
    } else {
        out[0] = kPresetAssemble;
        if (v & kEditVideo) out[0] |= kPresetVideo;
        if (v & kEditAssemble) out[0] |= kPresetAudio;
    }
    out[1] = uint8_t(v & kEditChannels);
}

}  // namespace

/* ---- conversions ------------------------------------------------------------------------ */

void _SRS422A_TC2BCD(uint32_t tc, uint8_t out[4])
{
    const SMPTERec t = SMPTE_FROM_WORD(tc);
    // Frames go first on the wire and hours last: 01:56:34:12 is sent as 12 34 56 01.
    out[0] = bcd(t.frames);
    out[1] = bcd(t.seconds);
    out[2] = bcd(t.minutes);
    out[3] = bcd(t.hours);
}

uint32_t _SRS422A_BCD2TC(const uint8_t in[4])
{
    SMPTERec t;
    // The masks remove the bits above each field's tens digit, which may carry flags; a frames
    // byte of 0x52 reads as 12.
    t.frames = unbcd(in[0] & 0x3F);
    t.seconds = unbcd(in[1] & 0x7F);
    t.minutes = unbcd(in[2] & 0x7F);
    t.hours = unbcd(in[3] & 0x3F);
    return SMPTE_TO_WORD(&t);
}

uint8_t _SRS422A_SPEED_BYTE(double percent)
{
    const double p = std::fabs(percent);
    // Catches 0 and NaN, for which the logarithm below has no usable value.
    if (!(p > 0)) return 0;
    // The scale is logarithmic: 10 percent gives 32 and 100 percent gives 64. At 1 percent or less
    // the result is 0, the byte that means still.
    const double n = 32.0 * std::log10(p);
    if (n <= 0) return 0;
    if (n >= 255) return 255;
    return uint8_t(std::lround(n));
}

void _SRS422A_DEVICE_NAME(uint8_t first, uint8_t second, char *out, uint32_t size)
{
    if (!out || !size) return;
    for (const DeviceType &t : kTypes) {
        // The low nibble of the first byte takes no part in the match; its lowest bit adds a "P"
        // to the name.
        if (t.family != (first & 0xF0) || t.code != second) continue;
        snprintf(out, size, "%s%s", t.name, first & 0x01 ? "P" : "");
        return;
    }
    // An unknown type is shown as its number: the bytes 0x3F and 0x12 give "3012".
    snprintf(out, size, "%04X", unsigned(((first & 0xF0) << 8) | second));
}

/* ---- settings, creation and end ------------------------------------------------------------ */

void SRS422A_INIT_PREFS(SRS422A_PREFS *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, sizeof *prefs);
    CLS_ADR_INIT(&prefs->adr);
    prefs->mark = SRS422A_PREFS_MARK;
    prefs->cueSpeed = SRS422A_CUE_SPEED_DEFAULT;
}

SRS422A_DEVICE *SRS422A_NEW(const SRS422A_PREFS *prefs, SRS422A_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    // 1. The line: 38400 8O, no flow control, its stop bits kept.
    STDP_LINE_38400_8O(&prefs->adr);
    // 2.
    auto *c = static_cast<SRS422A_DEVICE *>(MEM_NEW_PTR(sizeof(SRS422A_DEVICE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!c) {
        CP_CORE_ERRORC("[SRS422A] No memory for a controller", -108, "SRS422A_NEW");
        return nullptr;
    }
    c->prefs = *prefs;
    // Registered before the pipe and the port are made, since both take the cookie for their
    // callbacks.
    c->cookie = CP_ASYNC_REGISTER_COOKIE(c);
    // 3.
    c->pipe = CLS_PIPE_NEW(&sPipes, prefs->adr.kind, pipeStatus, c->cookie, 0, 0);
    if (!c->pipe) {
        CP_CORE_ERRORC("[SRS422A] No pipe for the VTR", -1, "SRS422A_NEW");
        CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
        MEM_DISPOSE_PTR(&c);
        return nullptr;
    }
    c->pipe->flags |= CLS_PIPE_F_RECONNECT;
    // 4.
    STDP_SETTINGS s{};
    s.type = STDP_TYPE_VTR;
    s.role = STDP_ROLE_CONTROLLER;
    c->port = STDP_PORT_NEW(&s, c->pipe, lineStatus, c->cookie, nullptr);
    if (!c->port) {
        // Undone in the reverse order of making; the record is not yet in the list, so there is
        // nothing to unlink.
        CLS_PIPE_KILL(c->pipe, &sPipes);
        CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
        MEM_DISPOSE_PTR(&c);
        return nullptr;
    }
    // 5. A line that cannot be had now is tried again as after a loss.
    c->hook = hook;
    c->refcon = refcon;
    c->links.prev = nullptr;
    // Listed before the line is opened, so the controller exists for its owner even while the deck
    // cannot be reached.
    MEM_LLD_LINK_END(c, &gSRS422A_DEVSES);
    CLS_ADR a = prefs->adr;
    if (!CLS_PIPE_OPEN_ASYNC(c->pipe, &a) && !CLS_PIPE_IS_OPEN(c->pipe)) reopenLater(c->pipe);
    return c;
}

namespace {
void dispose(SRS422A_DEVICE *c)
{
    // The port goes before the pipe it was made on. Completions still pending are freed without
    // being called.
    STDP_PORT_KILL(&c->port);
    CLS_PIPE_KILL(c->pipe, &sPipes);
    MEM_LLD_DISPOSE(&c->pending);
    MEM_DISPOSE_PTR(&c);
}

// Holds the record while a call into it runs (invariant: dead records are
// unlisted and their cookie gone, so nothing finds them).
using Busy = STDP_HOLD<SRS422A_DEVICE, dispose>;
}  // namespace

void SRS422A_KILL(SRS422A_DEVICE **controller)
{
    if (!controller || !*controller) return;
    SRS422A_DEVICE *c = *controller;
    *controller = nullptr;
    // A kill from inside one of the controller's own callbacks may be followed by another; the
    // second does nothing.
    if (c->dead) return;
    if (listed(c)) MEM_LLD_UNLINK(c, &gSRS422A_DEVSES);
    // From here fromCookie returns null, so replies and line events that are still on their way
    // are ignored.
    CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
    c->hook = nullptr;
    c->jobDone = nullptr;
    c->dead = 1;
    // While a call into the controller is running the record stays allocated, as that call still
    // reads it after the callback returns.
    if (!c->depth) dispose(c);
}

SRS422A_DEVICE *SRS422A_CAPTURE(const CLS_ADR *adr)
{
    if (!adr) return nullptr;
    for (SRS422A_DEVICE *c = gSRS422A_DEVSES; c; c = reinterpret_cast<SRS422A_DEVICE *>(c->links.next)) {
        // The first controller on this address is taken. It stays owned by its creator, and the
        // caller only borrows the pointer.
        if (!CLS_ADR_COMPARE(&c->prefs.adr, adr)) continue;
        c->captured = 1;
        return c;
    }
    return nullptr;
}

void SRS422A_RELEASE(SRS422A_DEVICE **controller)
{
    // The list check comes first because the controller may have been killed since its capture; an
    // unlisted pointer is ignored.
    if (!controller || !listed(*controller)) return;
    note("[SRS422A] VTR Released from Emu");
    (*controller)->captured = 0;
    (*controller)->silent = 0;
}

/* ---- the idle step ------------------------------------------------------------------------ */

void SRS422A_IDLE(SRS422A_DEVICE *c)
{
    if (!c || c->dead) return;
    const Busy busy(c);
    // 1.
    if (c->captured && c->silent) {
        // The pipe is still served, so the line can be held or reopened, but the port sends and
        // reads nothing.
        CLS_PIPE_IDLE(c->pipe);
        return;
    }
    // 2.
    if (c->pipeOpen) STDP_PORT_IDLE(c->port);
    else CLS_PIPE_IDLE(c->pipe);
    // Looked at after the port has run, because a reply or a lost line handled there may have
    // ended the job or started one.
    if (c->job == SRS422A_JOB_NONE) return;
    // 3.
    if (TIMEOUT_IS_EXPIRED(c->deadline)) {
        // For this deck type a search that runs out of time still succeeds if the deck reports
        // cue-up and stands within the tolerance of the target.
        if (c->job == SRS422A_JOB_SEARCH && c->j1 && c->cueUp)
            endJob(c, c->tc != SMPTE_NO_TIME && frameDistance(c->tc, c->target) <= SRS422A_J1_TOLERANCE
                          ? SRS422A_OK
                          : SRS422A_ERR_TIMEOUT);
        else endJob(c, SRS422A_ERR_TIMEOUT);
        return;
    }
    // 4. While the deck says it is cueing the search waits 5 s more; once
    // it stands on the cue point (cued up, or on the target) it is done.
    if (c->job == SRS422A_JOB_SEARCH) {
        if (c->status4) {
            c->searchMark = 1;
            // Set again on each idle step while the deck reports cueing, so the time runs from the
            // last such step.
            c->deadline = TIMEOUT_MARK(0, SRS422A_SEARCH_MORE_SECONDS);
        } else if (c->searchSensed && (c->flags & (SRS422A_F_STOPPED | SRS422A_F_STILL)) &&
                   (c->cueUp || c->tc == c->target)) {
            // Needs a status newer than the deck's answer, a deck at rest, and either its cue-up
            // bit or the exact target time.
            endJob(c, SRS422A_OK);
        }
        return;
    }
    // 5. (Ending the job stills the deck.)
    if (c->job == SRS422A_JOB_SHUTTLE && c->tc == c->target) endJob(c, SRS422A_OK);
}

/* ---- commands ----------------------------------------------------------------------------- */

int32_t SRS422A_CONTROL(SRS422A_DEVICE *c, int32_t selector, uint32_t, const uint32_t *value,
                        SRS422A_COMPLETION done, uintptr_t refcon, double speed)
{
    // A captured deck refuses commands, so whoever captured it is not disturbed.
    if (!c || c->dead || c->captured || selector < SRS422A_SEL_NONE || selector > SRS422A_SEL_LAST) return 0;
    const Busy busy(c);
    struct Plain {
        int32_t selector;
        uint32_t tag;
        Cmd cmd;
        bool abort;
    };
    // Commands without data bytes. The last field tells whether the command ends a running cue;
    // switching edit on or off does not.
    static constexpr Plain kPlain[] = {
        {SRS422A_SEL_STOP, kTagStop, kStop, true},        {SRS422A_SEL_EJECT, kTagEject, kEject, true},
        {SRS422A_SEL_FFWD, kTagFfwd, kFfwd, true},        {SRS422A_SEL_REWIND, kTagRewind, kRewind, true},
        {SRS422A_SEL_RECORD, kTagRecord, kRecord, true},  {SRS422A_SEL_EDIT_ON, kTagEditOn, kEditOn, false},
        {SRS422A_SEL_EDIT_OFF, kTagEditOff, kEditOff, false},
    };
    for (const Plain &p : kPlain) {
        if (p.selector != selector) continue;
        // The abort queues its still first, so the deck gets that before the new command.
        if (p.abort) endJob(c, SRS422A_ERR_ABORTED);
        return queue(c, p.tag, p.cmd, nullptr, 0, done, refcon);
    }
    switch (selector) {
    case SRS422A_SEL_PLAY: {
        endJob(c, SRS422A_ERR_ABORTED);
        // A negative speed plays backwards, sent as a reverse shuttle at the play speed byte.
        if (speed >= 0) return queue(c, kTagPlay, kPlay, nullptr, 0, done, refcon);
        const uint8_t b = kPlaySpeed;
        return queue(c, kTagPlay, kShuttleRev, &b, 1, done, refcon);
    }
    case SRS422A_SEL_STILL: {
        endJob(c, SRS422A_ERR_ABORTED);
        const uint8_t zero = 0;
        return queue(c, kTagStill, kShuttleFwd, &zero, 1, done, refcon);
    }
    case SRS422A_SEL_SHUTTLE: {
        // The cue ends even when the speed is then refused for being above 100 percent or NaN.
        endJob(c, SRS422A_ERR_ABORTED);
        if (!(std::fabs(speed) <= kShuttleMax)) return 0;
        const uint8_t b = _SRS422A_SPEED_BYTE(speed);
        return queue(c, kTagShuttle, speed >= 0 ? kShuttleFwd : kShuttleRev, &b, 1, done, refcon);
    }
    case SRS422A_SEL_CUE_SHUTTLE: return cueByShuttle(c, speed, done, refcon);
    case SRS422A_SEL_CUE_SEARCH: return cueBySearch(c, value, done, refcon);
    // Returns 1 even when no cue was running.
    case SRS422A_SEL_ABORT: endJob(c, SRS422A_ERR_ABORTED); return 1;
    case SRS422A_SEL_PRESET_TC: {
        if (!value) return 0;
        c->target = *value;
        // The new time is shown at once, without waiting for the deck to report it.
        setTc(c, *value);
        c->holdOff = TIMEOUT_MARK(SRS422A_HOLD_OFF_TICKS, 0);
        // A mark that falls on 0 would read as no hold, so it is moved to 1.
        if (!c->holdOff) c->holdOff = 1;
        uint8_t b[4];
        _SRS422A_TC2BCD(*value, b);
        return queue(c, kTagPreset, kPresetTc, b, 4, done, refcon);
    }
    case SRS422A_SEL_EDIT_PRESET: {
        if (!value) return 0;
        uint8_t b[2];
        editPreset(*value, b);
        return queue(c, kTagPreset, kEditPreset, b, 2, done, refcon);
    }
    default: return 0;   // selector 0: nothing to do
    }
}
