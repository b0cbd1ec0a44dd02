/*
 * vdcpamp.cpp -- the AMP disk-server controller (see vdcp.h): one channel
 * of a video server over AMP on TCP, with the VDCP controller's record,
 * interface, clips, requests and completions. Its start-up chain opens the
 * channel, asks the device type and name, switches to the folder
 * "default" (waiting while the server is busy), asks the clip count, the
 * command latency and sets auto mode; online, the status and position are
 * polled once a frame and the storage every 5 s.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/async.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "devices/stdp.h"
#include "devices/vdcp.h"
#include "devices/vdcpint.h"

namespace {

constexpr auto tag = _VDCP_TAG;
using namespace vdcp_tags;
// Each command carries one of these tags as its job, and the completions read it back from
// cmd->job to learn which question was answered. Tags used below but not listed here, such as
// kStat and kPlay, come from vdcp_tags. "rew " carries a blank to fill its four characters.
constexpr uint32_t kOpen = tag("Open"), kDevt = tag("devt"), kDevn = tag("devn"), kSetf = tag("setf"), kSetd = tag("setd"), kChkb = tag("chkb"), kClic = tag("clic"), kLate = tag("late"), kAuto = tag("auto"), kSpac = tag("spac"), kClil = tag("clil"), kLfir = tag("lfir"), kLnex = tag("lnex"), kDura = tag("dura"), kPout = tag("pout"), kRdur = tag("rdur"), kIddu = tag("iddu"), kNext = tag("next"), kEjec = tag("ejec"), kCueu = tag("cueu"), kRew = tag("rew ");

struct Cmd {
    uint8_t cmd1, cmd2, form;
};
// Still and forward shuttle share the bytes 2/13: a still is a shuttle whose speed byte is zero,
// which is how VDCP_AMP_PORT_CONTROL sends both.
constexpr Cmd cDevt{0x0, 0x11, 0}, cDevn{0xA, 0x2C, 0}, cSetf{0xA, 0x0E, 1}, cSense{0x6, 0x20, 0},
    cClic{0xA, 0x26, 0}, cLate{0x6, 0x0B, 0}, cAuto{0x4, 0x41, 0}, cTime{0x6, 0x0C, 0}, cSpac{0xA, 0x1C, 0},
    cLfir{0xA, 0x14, 1}, cLnex{0xA, 0x15, 1}, cDura{0xA, 0x17, 1}, cLoad{0xA, 0x04, 2}, cPout{0xA, 0x05, 0},
    cRecp{0xA, 0x02, 2}, cRdur{0xA, 0x1D, 0}, cDele{0xA, 0x10, 2}, cNext{0xA, 0x01, 0}, cPlay{0x2, 0x01, 0},
    cStill{0x2, 0x13, 0}, cEject{0x2, 0x0F, 0}, cShutFwd{0x2, 0x13, 0}, cShutRev{0x2, 0x23, 0},
    cJogFwd{0x2, 0x11, 0}, cJogRev{0x2, 0x21, 0}, cCue{0x2, 0x31, 0}, cFfd{0x2, 0x10, 0}, cRew{0x2, 0x20, 0},
    cRecs{0x2, 0x02, 0}, cRece{0x2, 0x00, 0};
constexpr uint8_t kStatusBytes = 0x0F, kTimeWhich = 0x01;
constexpr uint32_t kAmpStringMax = 250;
constexpr uint32_t kBusySeconds = 30, kSpaceSeconds = 5, kPauseSeconds = 3;
constexpr uint32_t kAmpNameMax = 63;
constexpr double kSpeedScale = 128.0;
constexpr char kFolder[] = "default";

void general(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length, uint32_t refcon);
void control(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon);
void cueCheck(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *, uint32_t, uint32_t refcon);
void busyLoop(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *data, uint32_t length, uint32_t refcon);

// Queues one AMP command and returns 0 when it could not be queued. The completion gets the
// device's cookie, not its pointer, so an answer that arrives after the device is gone finds
// nothing instead of freed memory. refcon2 carries a request ID for control; a null done means
// nobody needs the answer.
int32_t send(VDCP_DEVICE *c, uint32_t job, Cmd k, const void *data, uint32_t length, STDP_COMPLETION_PROC done,
             uint32_t refcon2 = 0)
{
    return STDP_CMD_AMP(c->port, job, k.cmd1, k.cmd2, data, length, done, c->cookie, refcon2, k.form);
}
int32_t sendGeneral(VDCP_DEVICE *c, uint32_t job, Cmd k, const void *data = nullptr, uint32_t length = 0)
{
    return send(c, job, k, data, length, general);
}

// _VDCP_AMP_CPSTR2AMPSTR: a 16-bit big-endian length and the characters.
uint32_t ampString(const uint8_t *p, uint8_t *out)
{
    // The input is a Pascal string with its length in p[0], and out needs two bytes more than the
    // characters. "default" becomes 00 07 and seven characters, and the 9 returned is the data
    // length to send.
    const uint32_t n = p[0] > kAmpStringMax ? kAmpStringMax : p[0];
    out[0] = uint8_t(n >> 8);
    out[1] = uint8_t(n);
    memcpy(out + 2, p + 1, n);
    return n + 2;
}

// Starts or continues a wait for the server. A nonzero seconds sets the deadline and the tag of
// the step to run afterwards; zero only polls again. The next poll is sent from busyLoop when the
// previous answer is in, so one poll is under way at a time.
void loopWhileBusy(VDCP_DEVICE *c, uint32_t seconds, uint32_t next)
{
    if (seconds) {
        c->busy = 1;
        c->busyDeadline = TIMEOUT_MARK(0, seconds);
        c->pendingTag = next;
    }
    const uint8_t b = kStatusBytes;
    send(c, kChkb, cSense, &b, 1, busyLoop);
}

void continueWith(VDCP_DEVICE *c, uint32_t job, int32_t code);

void folderErrors(VDCP_DEVICE *c, const uint8_t *data, uint32_t length)
{
    if (length > 3 && (data[3] & 0x04)) _VDCP_FAIL(c, "[AMP] Specified Folder Exists");
    if (length > 3 && (data[3] & 0x08)) _VDCP_FAIL(c, "[AMP] Invalid Folder Name");
}

// _VDCP_AMP_STDP_LOOP_WHILE_BUSY's completion.
void busyLoop(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    // Ends the wait in one of three ways: the deadline passes, a reply comes without the busy bit,
    // or the server answers NAK. Each of them runs the pending step, so the start-up chain goes on
    // even when the folder switch was refused.
    VDCP_DEVICE *c = _VDCP_FROM_COOKIE(refcon);
    if (!c) return;
    // Tested before the reply is read, so a server that stays busy cannot hold the chain longer
    // than the deadline; the content of that last reply is ignored.
    if (c->busyDeadline && TIMEOUT_IS_EXPIRED(c->busyDeadline)) {
        c->busy = 0;
        c->busyDeadline = 0;
    } else if (code == STDP_C_REPLY) {
        folderErrors(c, data, length);
        if (length > 0 && (data[0] & 0x80)) {
            c->busy = 1;
            _VDCP_SAY(c, "[AMP] Port Busy", nullptr, true);
            // Zero seconds keeps the first deadline and the pending tag. Passing a time here would
            // push the deadline forward with each busy answer, and the wait might not end.
            loopWhileBusy(c, 0, 0);
            return;
        }
        c->busy = 0;
    }
    if ((!c->busy && c->pendingTag) || code == STDP_C_NAK) {
        const uint32_t next = c->pendingTag;
        // Cleared before the step runs, so a late second answer cannot run the same step twice.
        c->pendingTag = 0;
        if (next) continueWith(c, next, code == STDP_C_NAK ? STDP_C_NAK : STDP_C_REPLY);
    }
}

// The status word of the 9-pin style status bytes.
uint32_t statusWord(const VDCP_DEVICE *c, const uint8_t *b, uint32_t n)
{
    // Bytes past the end of a short reply read as 0, so a missing byte sets no flag.
    auto at = [&](uint32_t i) { return i < n ? b[i] : uint8_t(0); };
    // The offline bit comes from the line, not from the server's status bytes. It is carried over
    // here, and lineStatus is what sets and clears it.
    uint32_t s = c->status & VDCP_S_OFFLINE;
    if (at(0) & 0x20) s |= VDCP_S_AMP_NO_MEDIUM;
    if (at(0) & 0x01) s |= VDCP_S_PORT_DOWN;
    if (at(1) & 0x01) s |= VDCP_S_PLAYING;
    if (at(1) & 0x20) s |= VDCP_S_IDLE;
    // Idle wins over still: byte 1 = 0x20 with byte 2 = 0x02 gives VDCP_S_IDLE alone, while byte 1
    // = 0 with the same byte 2 gives VDCP_S_STILL.
    if ((at(2) & 0x02) && !(at(1) & 0x20)) s |= VDCP_S_STILL;
    if (at(2) & 0x20) s |= VDCP_S_BIT5;
    if (at(1) & 0x04) s |= VDCP_S_AMP_FFWD;
    if (at(1) & 0x08) s |= VDCP_S_AMP_REWIND;
    if (at(1) & 0x02) s |= VDCP_S_RECORDING;
    if (at(3) & 0x40) s |= VDCP_S_B2_BIT5;
    return s;
}

// Turns a status answer into the device's status and drives the second half of a cue. An empty
// reply only releases statusOutstanding and leaves the last status standing.
void statusReply(VDCP_DEVICE *c, const uint8_t *data, uint32_t length)
{
    c->statusOutstanding = 0;
    if (!length) return;
    c->statusValid = 1;
    folderErrors(c, data, length);
    if (data[0] & 0x80) _VDCP_SAY(c, "[AMP] Busy", nullptr, true);
    if (length > 3 && !(data[3] & 0x80)) _VDCP_FAIL(c, "[AMP] Auto Mode = Off");
    const uint32_t s = statusWord(c, data, length);
    const bool cued = (length > 2 && (data[2] & 0x01)) || (length > 9 && (data[9] & 0x01));
    // A cue ends here, not when the server accepts the load. The flag counts once cueState has
    // reached VDCP_CUE_FLAG and the server is no longer busy.
    if (!(data[0] & 0x80) && cued && c->cueState == VDCP_CUE_FLAG) {
        _VDCP_SAY(c, "[VDCP AMP] In Preview Done");
        _VDCP_AMP_CUE_CLIP_DONE(c, false);
    }
    _VDCP_SET_STATUS(c, s);
    // Comes after the test above, so the first status reply after the acceptance cannot finish the
    // cue; the next one can. A flag still up from an earlier clip is thereby passed over for one
    // reply.
    if (c->cueState == VDCP_CUE_ACKED) c->cueState = VDCP_CUE_FLAG;
}

void listRestart(VDCP_DEVICE *c)
{
    c->listState = VDCP_LIST_REQUESTED;
    _VDCP_LIST_DROP(c);
    sendGeneral(c, kClil, cClic);
}

// Asks for the duration of entry listState - 1, so the list is filled from its last entry down to
// its first.
void queueDuration(VDCP_DEVICE *c)
{
    uint8_t b[VDCP_ID_MAX + 3];
    sendGeneral(c, kDura, cDura, b, ampString(c->list[c->listState - 1].id, b));
}

// Runs the clip list as a chain in which each reply sends the next question. listState is reused:
// first it counts the IDs still to come, then the durations still to come. With 3 clips it goes 3,
// 2, 1, 0 while IDs arrive, is set back to 3, and goes down to 0 again with the durations, which
// ends the list.
void listReply(VDCP_DEVICE *c, uint32_t job, const uint8_t *data, uint32_t length)
{
    if (!c->listDone) return;
    if (job == kClil) {
        // A reply too short for a count is taken as 0, and an empty list ends at once with
        // VDCP_OK.
        c->listState = length >= 2 ? uint16_t(data[0] << 8 | data[1]) : 0;
        if (!c->listState) return _VDCP_LIST_END(c, VDCP_OK);
        if (!_VDCP_LIST_GROW(c, c->listState)) return _VDCP_LIST_END(c, VDCP_ERR_FAILED);
        sendGeneral(c, kLfir, cLfir);
        return;
    }
    if (job == kLfir || job == kLnex) {
        c->listState--;
        VDCP_CLIPSPEC &e = c->list[c->listCount++];
        // The name has a two-byte length of which the low byte is read; the value is then capped
        // at kAmpNameMax.
        uint32_t n = length > 1 ? data[1] : 0;
        if (n > kAmpNameMax) n = kAmpNameMax;
        // With length 10 and a stated 12 characters, 2 + 12 > 10, so n becomes 8.
        if (2 + n > length) n = length > 2 ? length - 2 : 0;   // cut at the reply's end
        e.id[0] = uint8_t(n);
        memcpy(e.id + 1, data + 2, n);
        if (c->listState) {
            const uint8_t one = 1;
            sendGeneral(c, kLnex, cLnex, &one, 1);
        } else {
            c->listState = c->listCount;
            queueDuration(c);
        }
        return;
    }
    c->listState--;   // dura
    // A short reply leaves this duration as it was, and the chain still goes on to the next entry.
    if (length >= 4) c->list[c->listState].duration = _VDCP_BCD2TC(data);
    if (c->listState) queueDuration(c);
    else _VDCP_LIST_END(c, VDCP_OK);
}

void continueWith(VDCP_DEVICE *c, uint32_t job, int32_t)
{
    if (job == kSetd) {
        _VDCP_SAY(c, "[AMP] Switched Folder", nullptr, true);
        sendGeneral(c, kClic, cClic);
    }
}

// _VDCP_AMP_STDP_GENERAL_COMPLETION.
void general(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    // Each start-up reply sends the next question, so those commands go out one at a time and a
    // refused one stops the chain. The reply to kAuto has no branch because the chain ends there.
    // Polls and list replies are handed to their own handlers.
    VDCP_DEVICE *c = _VDCP_FROM_COOKIE(refcon);
    if (!c) return;
    const uint32_t j = cmd->job;
    if (code != STDP_C_REPLY) {
        if (j == kStat) c->statusOutstanding = 0;
        // While a list runs, a failed answer throws away what was gathered and begins again at the
        // count. listDeadline is not renewed, so repeated tries do not extend the time the list
        // was given.
        if (c->listDone) {
            _VDCP_FAIL(c, "[AMP] Redoing Cliplist");
            listRestart(c);
        } else {
            _VDCP_SAY(c, "[AMP] Nack", nullptr, true);
        }
        return;
    }
    char t[80];
    if (j == kOpen) {
        c->k2 = 1;
        if (c->prefs.playPort) c->portOpened = 1;
        _VDCP_SAY(c, "[AMP] Opened port", nullptr, true);
        sendGeneral(c, kDevt, cDevt);
    } else if (j == kDevt) {
        sendGeneral(c, kDevn, cDevn);
    } else if (j == kDevn) {
        uint32_t n = length ? data[0] : 0;
        if (n > kAmpNameMax) n = kAmpNameMax;
        // The name is cut at the reply's end: with length 5 and a stated 9 characters, n becomes
        // 4. An empty reply gives an empty name.
        if (1 + n > length) n = length ? length - 1 : 0;
        c->deviceType[0] = uint8_t(n);
        memcpy(c->deviceType + 1, data + 1, n);
        c->changed = 1;
        STR_P2C(c->deviceType, t);
        _VDCP_SAY(c, "[AMP] Device Name", t, true);
        uint8_t folder[16], b[20];
        STR_C2P(kFolder, folder);
        sendGeneral(c, kSetf, cSetf, b, ampString(folder, b));
    } else if (j == kSetf) {
        // The clip count is not asked here: busyLoop asks for it through continueWith once the
        // folder switch has settled.
        loopWhileBusy(c, kBusySeconds, kSetd);
    } else if (j == kClic && length >= 2) {
        snprintf(t, sizeof t, "%u", unsigned(data[0] << 8 | data[1]));
        _VDCP_SAY(c, "[AMP] Clipcount", t, true);
        sendGeneral(c, kLate, cLate);
    } else if (j == kLate) {
        c->latency = length ? data[0] : 0;
        snprintf(t, sizeof t, "%u", unsigned(c->latency));
        _VDCP_SAY(c, "[AMP] CMD Latency", t, true);
        sendGeneral(c, kAuto, cAuto);
    } else if (j == kStat) {
        statusReply(c, data, length);
    } else if (j == kTime) {
        if (length >= 4) _VDCP_SET_POSITION(c, _VDCP_BCD2TC(data));
    } else if (j == kSpac) {
        if (length >= 4) {
            c->remaining = _VDCP_BCD2TC(data);
            c->changed = 1;
        }
    } else if (j == kClil || j == kLfir || j == kLnex || j == kDura) {
        listReply(c, j, data, length);
    }
}

// _VDCP_AMP_CONTROL_COMPLETION: the request ends with 0 whatever came back
// only when the server answered; a NAK or no answer ends it with -1.
void control(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon)
{
    VDCP_DEVICE *c = _VDCP_FROM_COOKIE(refcon);
    if (!c) return;
    const uint32_t j = cmd->job;
    if (j == kEjec) c->current = 0;
    // Playing or recording ends a polling pause early, whatever the server answered.
    if (j == kRecs || j == kRece || j == kPlay || j == kCont) c->pauseDeadline = 0;
    // The request is looked up by its ID because it may have been removed while the command was
    // under way; then there is nobody left to tell.
    if (VDCP_REQUEST *r = _VDCP_REQUEST_FIND(c, cmd->refcon2))
        _VDCP_REQUEST_FINISH(c, r, code == STDP_C_REPLY ? VDCP_OK : VDCP_ERR_FAILED);
}

// _VDCP_AMP_CUE_CLIP_CHECK.
void cueCheck(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *, uint32_t, uint32_t refcon)
{
    VDCP_DEVICE *c = _VDCP_FROM_COOKIE(refcon);
    if (!c || !c->cueDone) return;
    // A reply means that the server took the load, not that the clip is ready. The deadline starts
    // afresh, and statusReply then watches for the cue flag.
    if (code == STDP_C_REPLY) {
        c->cueState = VDCP_CUE_ACKED;
        c->cueDeadline = TIMEOUT_MARK(0, VDCP_CUE_SECONDS);
        _VDCP_SAY(c, "[VDCP AMP] Waiting for Cue/Init Flag going up");
    } else {
        _VDCP_SAY(c, "[VDCP] Cue = Nack", nullptr, true);
    }
}

// _VDCP_AMP_STDP_STATUS.
void lineStatus(STDP_PORT *, int32_t code, int32_t, uint32_t refcon, STDP_CMD **)
{
    VDCP_DEVICE *c = _VDCP_FROM_COOKIE(refcon);
    if (!c) return;
    switch (code) {
    case STDP_S_IDLE_OFFLINE:
        // Once the open has been answered, an offline line is probed with the device type
        // question, whose reply runs the start-up chain again.
        if (c->k2) sendGeneral(c, kDevt, cDevt);
        else STDP_CMD_AMP(c->port, kOpen, STDP_CMD1_SPECIAL, STDP_CMD2_AMP_CRAT, nullptr, 0, general, c->cookie, 0, 0);
        break;
    case STDP_S_IDLE_ONLINE: {
        const uint32_t frame = CP_ASYNC_CLOCK_CYCLE();
        // The line can report idle more than once within a frame; comparing the clock cycle keeps
        // the polls to one round per frame.
        if (frame == c->lastFrame) break;
        c->lastFrame = frame;
        const uint8_t b = kStatusBytes, which = kTimeWhich;
        c->statusOutstanding = uint8_t(sendGeneral(c, kStat, cSense, &b, 1));
        if (c->prefs.playPort) sendGeneral(c, kTime, cTime, &which, 1);
        // A zero deadline means the storage was not asked yet, so the first round asks at once.
        if (!c->spaceDeadline || TIMEOUT_IS_EXPIRED(c->spaceDeadline)) {
            c->spaceDeadline = TIMEOUT_MARK(0, kSpaceSeconds);
            sendGeneral(c, kSpac, cSpac);
        }
        break;
    }
    case STDP_S_OFFLINE:
        c->portOpened = c->statusValid = c->busy = c->statusOutstanding = 0;
        _VDCP_SAY(c, "[AMP] Offline", nullptr, true);
        _VDCP_SET_STATUS(c, c->status | VDCP_S_OFFLINE);
        _VDCP_SET_POSITION(c, SMPTE_NO_TIME);
        break;
    case STDP_S_ONLINE:
        _VDCP_SAY(c, "[AMP] Online", nullptr, true);
        _VDCP_SET_STATUS(c, c->status & ~VDCP_S_OFFLINE);
        break;
    default: break;
    }
}

// Begins a playback cue; cueCheck, statusReply and _VDCP_AMP_CUE_CLIP_DONE carry it on. One cue
// can be open at a time, and cueDone doubles as the mark for it, so a second call returns 0
// without calling its completion. The spec is copied, as it is needed long after this call
// returns.
int32_t cueClip(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, VDCP_COMPLETION done, uintptr_t refcon)
{
    if (c->cueDone) return 0;
    c->cueDone = done;
    c->cueRefcon = refcon;
    c->followUp = 0;
    c->cueState = VDCP_CUE_NONE;
    c->cueForRecord = 0;
    c->cueDeadline = TIMEOUT_MARK(0, VDCP_CUE_SECONDS);
    c->cueSpec = *spec;
    _VDCP_SAY(c, "[AMP] Cueing Playback");
    sendGeneral(c, kAuto, cAuto);
    uint8_t b[VDCP_ID_MAX + 8];
    const uint8_t n = spec->id[0];
    b[0] = 0x0E;
    b[1] = 0x00;
    b[2] = n;
    // The start takes bytes 3 to 6 and the ID begins at 7, hence the length 7 + n: an ID of 8
    // characters makes 15 bytes.
    _VDCP_TC2BCD(spec->start, b + 3);
    memcpy(b + 7, spec->id + 1, n);
    if (!send(c, kLoad, cLoad, b, 7u + n, cueCheck)) {
        // Without this undo the failed cue would still count as open and later cues would be
        // refused.
        c->cueDone = nullptr;
        c->cueDeadline = 0;
        return 0;
    }
    if (spec->duration) {
        uint8_t d[4];
        _VDCP_TC2BCD(spec->duration, d);
        send(c, kPout, cPout, d, 4, nullptr);
    }
    return 1;
}

// Shares the cue fields and cueCheck with cueClip; cueForRecord tells the final step which kind it
// was. The ID's length goes to byte 5 after five zero bytes, and the duration follows later, once
// the clip is open.
int32_t recordClip(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, VDCP_COMPLETION done, uintptr_t refcon)
{
    if (c->cueDone) return 0;
    c->cueForRecord = 1;
    c->cueDone = done;
    c->cueRefcon = refcon;
    c->cueState = VDCP_CUE_NONE;
    c->cueSpec = *spec;
    _VDCP_SAY(c, "[AMP] Cueing Record");
    uint8_t b[VDCP_ID_MAX + 8] = {};
    const uint8_t n = spec->id[0];
    b[5] = n;
    memcpy(b + 6, spec->id + 1, n);
    if (!send(c, kRecp, cRecp, b, 6u + n, cueCheck)) {
        c->cueDone = nullptr;
        c->cueForRecord = 0;
        return 0;
    }
    return 1;
}

}  // namespace

void _VDCP_AMP_CUE_CLIP_DONE(VDCP_DEVICE *c, bool failed)
{
    VDCP_COMPLETION done;
    uintptr_t refcon;
    // The cue is cleared before the completion is called, so the completion can start another cue.
    _VDCP_CUE_CLEAR(c, &done, &refcon);
    const bool record = c->cueForRecord;
    c->cueForRecord = 0;
    const int32_t action = record ? VDCP_LOAD_FOR_RECORD : VDCP_LOAD_FOR_PLAY;
    VDCP_CLIP *k = failed ? nullptr : _VDCP_OPEN_CLIP(c, &c->cueSpec, record ? 1 : 0);
    if (!k) {
        if (done) done(c, action, VDCP_ERR_CUE, nullptr, 0, refcon);
        return;
    }
    if (record && k->spec.duration) {
        uint8_t d[4];
        _VDCP_TC2BCD(k->spec.duration, d);
        send(c, kRdur, cRdur, d, 4, nullptr);
    }
    if (!record) {
        c->cued = k->id;
        // With no other clip open the new one becomes current at once; otherwise the current clip
        // stays and this one is just noted as cued.
        if (_VDCP_CLIP_COUNT(c) == 1) c->current = k->id;
    }
    if (done) done(c, action, VDCP_OK, &k->spec, k->id, refcon);
}

// The VDCP defaults go in first, because the address kind and port set afterwards replace theirs.
void VDCP_AMP_INIT_PREFS(VDCP_PREFS *prefs)
{
    if (!prefs) return;
    VDCP_INIT_PREFS(prefs);
    prefs->adr.kind = CLS_ADR_KIND_TCPIP;
    prefs->adr.port = int16_t(VDCP_AMP_PORT);
}

int32_t VDCP_AMP_EDIT_PREFS(VDCP_PREFS *prefs) { return VDCP_EDIT_PREFS(prefs); }

VDCP_DEVICE *VDCP_AMP_NEW(const VDCP_PREFS *prefs, VDCP_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    STDP_SETTINGS s{};
    s.type = STDP_TYPE_AMP;
    s.role = STDP_ROLE_CONTROLLER;
    s.ampChannel = prefs->playPort;
    VDCP_DEVICE *c = _VDCP_CREATE(prefs, hook, refcon, "AMP @ ", &s, lineStatus);
    if (!c) return nullptr;
    c->amp = 1;
    c->prefs.log = 1;
    // Opened last, when the device is already marked as AMP, so that line reports meet a finished
    // device.
    _VDCP_OPEN(c);
    return c;
}

void VDCP_AMP_KILL(VDCP_DEVICE **device) { VDCP_KILL(device); }
void VDCP_AMP_IDLE(VDCP_DEVICE *device) { VDCP_IDLE(device); }
int32_t VDCP_AMP_ABORT_ALL(VDCP_DEVICE *device) { return VDCP_ABORT_ALL(device); }

// Accepts a list request and nothing else. It is refused while another list runs; 1 means that the
// result will come through the completion.
int32_t VDCP_AMP_DISK_CONTROL(VDCP_DEVICE *c, int32_t action, uint32_t, VDCP_COMPLETION completion,
                              uintptr_t refcon)
{
    if (!c || action != VDCP_LIST || c->listDone || c->listState) return 0;
    c->listDone = completion;
    c->listRefcon = refcon;
    c->listDeadline = TIMEOUT_MARK(0, VDCP_LIST_SECONDS);
    listRestart(c);
    return 1;
}

// Loads take the cue path. Other actions get a request record whose ID travels with the command,
// so that control can finish the right one. A return of 0 means refused, and the completion is not
// called. Without a play port only deletes are accepted.
int32_t VDCP_AMP_PORT_CONTROL(VDCP_DEVICE *c, int32_t action, uint32_t, const void *argument, uint32_t id,
                              VDCP_COMPLETION done, uintptr_t refcon, double speed)
{
    if (!c || c->dead) return 0;
    if (!c->prefs.playPort && action != VDCP_DELETE) return 0;
    const auto *spec = static_cast<const VDCP_CLIPSPEC *>(argument);
    if (action == VDCP_LOAD_FOR_PLAY) {
        if (!spec) return 0;
        _VDCP_SAY(c, "[AMP] Cue Clip", "kVDCP_LOAD_FOR_PLAY");
        return cueClip(c, spec, done, refcon);
    }
    if (action == VDCP_LOAD_FOR_RECORD) return spec ? recordClip(c, spec, done, refcon) : 0;
    VDCP_CLIP *clip = _VDCP_CLIP_FIND(c, id);
    VDCP_REQUEST *r = _VDCP_REQUEST_NEW(c, action, done, refcon);
    if (!r) return 0;
    auto refuse = [&] {
        _VDCP_REQUEST_REMOVE(c, r);
        return 0;
    };
    auto queue = [&](uint32_t job, Cmd k, const void *data = nullptr, uint32_t n = 0) {
        if (send(c, job, k, data, n, control, r->id)) return 1;
        return refuse();
    };
    const uint8_t zero = 0;
    switch (action) {
    case VDCP_PLAY: return queue(kPlay, cPlay);
    case VDCP_STOP: return c->clips ? queue(kStop, cStill, &zero, 1) : queue(kEjec, cEject);
    case VDCP_STILL: return queue(kStop, cStill, &zero, 1);
    case VDCP_SHUTTLE: {
        if (speed == 0) return queue(kShut, cShutFwd, &zero, 1);
        // Written as a negated range so that a NaN speed, which fails both comparisons, is refused
        // too.
        if (!(speed >= -100 && speed <= 100)) return refuse();
        // The direction is in the command, so the byte holds the size alone: 50 gives 64, and 100
        // gives 128, which still fits.
        const uint8_t b = uint8_t(std::trunc(std::fabs(speed) / 100.0 * kSpeedScale));
        return queue(kShut, speed >= 0 ? cShutFwd : cShutRev, &b, 1);
    }
    case VDCP_GOTO: {
        if (!argument) return refuse();
        uint8_t b[4];
        _VDCP_TC2BCD(*static_cast<const uint32_t *>(argument), b);
        return queue(kCueu, cCue, b, 4);
    }
    case VDCP_FFWD: return queue(kFfd, cFfd);
    case VDCP_REWIND: return queue(kRew, cRew);
    case VDCP_JOG: {
        // Below 1e9 the doubled value stays under 2^31 and the casts are defined; NaN is refused
        // as well.
        if (!(std::fabs(speed) < 1e9)) return refuse();
        // The count goes out doubled: a jog of -3.7 is cut to 3 and sent as 6 with the reverse
        // command.
        const uint32_t v = uint32_t(2 * int32_t(std::trunc(std::fabs(speed))));
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return queue(kJogg, speed >= 0 ? cJogFwd : cJogRev, b, 4);
    }
    case VDCP_CLOSE_CLIP:
        // Counted before the clip is removed, so closing the last open clip also ejects on the
        // server.
        if (_VDCP_CLIP_COUNT(c) == 1) send(c, kEjec, cEject, nullptr, 0, nullptr);
        if (clip) _VDCP_CLIP_REMOVE(c, clip);
        _VDCP_REQUEST_REMOVE(c, r);
        if (done) done(c, VDCP_CLOSE_CLIP, VDCP_OK, nullptr, id, refcon);
        return 1;
    case VDCP_NEXTPLAY:
    case VDCP_NEXTSTILL: return queue(kNext, cNext);
    case VDCP_DELETE: {
        if (!spec) return refuse();
        uint8_t b[VDCP_ID_MAX + 3];
        return queue(kDele, cDele, b, ampString(spec->id, b));
    }
    case VDCP_RECORD_START:
        if (!clip || !clip->record) return refuse();
        return queue(kRecs, cRecs);
    case VDCP_RECORD_END:
        if (!clip || !clip->record) return refuse();
        return queue(kRece, cRece);
    case VDCP_CLOSE_RECORD: {
        send(c, kStop, cEject, nullptr, 0, nullptr);
        // Kept in the request for the shared completion that closes the recording when the
        // recorded clip's duration arrives.
        r->clip = clip;
        if (!clip || !clip->record) return refuse();
        uint8_t b[VDCP_ID_MAX + 3];
        if (send(c, kIddu, cDura, b, ampString(clip->spec.id, b), _VDCP_CLOSE_RECORD_CLIP_COMPLETION(), r->id))
            return 1;
        return refuse();
    }
    case VDCP_PAUSE_POLLING:
        c->pauseDeadline = TIMEOUT_MARK(0, kPauseSeconds);
        _VDCP_REQUEST_FINISH(c, r, VDCP_OK);
        return 1;
    default: return refuse();
    }
}
