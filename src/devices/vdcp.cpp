/*
 * vdcp.cpp -- the VDCP disk-server controller (see vdcp.h): creation and
 * end, the line's supervision, the replies, cueing, the port actions, the
 * ID list and the timed starts.
 */
#include "devices/vdcp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "devices/stdp.h"
#include "devices/vdcpint.h"

// Controls a disk server over a serial line: each command goes through send() to the STDP port,
// and the answer comes back to a completion such as general, control, cueAck or recordClosed.
// Those callbacks get a cookie instead of a pointer and look the device up again with fromCookie.
// While the line is online, lineStatus polls the port status; statusReply turns the answer into
// status bits and moves a waiting cue forward until cueDone opens the clip and runs its follow-up.
// VDCP_PORT_CONTROL wraps most actions in a request whose id travels with the command, so the
// reply can find the caller's completion. The owner must keep calling VDCP_IDLE, because the port,
// the reconnecting and the time limits of cues and listings run from there.
VDCP_HANDLERS gVDCP_HANDLERS;

namespace {

constexpr auto tag = _VDCP_TAG;
using namespace vdcp_tags;
constexpr uint32_t kStil = tag("stil"), kRewi = tag("rewi"), kReve = tag("reve"), kSpor = tag("spor"), kPrll = tag("prll"), kPort = tag("port"), kPorn = tag("porn"), kDevi = tag("devi"), kSyss = tag("syss"), kList = tag("list"), kIdsi = tag("idsi"), kRecc = tag("recc");

// CMD-1 types and CMD-2 codes.
constexpr uint8_t kImmediate = 0x1, kPreset = 0x2, kSense = 0x3;
// Counterparts of kPreset and kSense for devices that take length-prefixed IDs; presetType and
// senseType choose between the pairs by c->variableIds, and listReply uses the type echoed in the
// reply to pick its parser.
constexpr uint8_t kVarPreset = 0xA, kVarSense = 0xB;
// A CMD-2 code has a meaning only together with its CMD-1 type: 0x01 is kC2Play under kImmediate
// but kC2OpenPort under kSense.
constexpr uint8_t kC2Stop = 0x00, kC2Play = 0x01, kC2Record = 0x02, kC2Still = 0x04, kC2Continue = 0x06,
                  kC2Jog = 0x07, kC2Variable = 0x08;
constexpr uint8_t kC2SelectPort = 0x22, kC2RecordInit = 0x23, kC2Cue = 0x24, kC2CueData = 0x25, kC2Delete = 0x26,
                  kC2Preroll = 0x43;
constexpr uint8_t kC2OpenPort = 0x01, kC2PortStatus = 0x05, kC2Position = 0x06, kC2DeviceType = 0x08,
                  kC2SystemStatus = 0x10, kC2List = 0x11, kC2NextList = 0x02, kC2IdSize = 0x14;
// The status request asks for blocks 0x01, 0x02 and 0x04, which are the three statusReply decodes
// into state. A block added here needs its length handled there, since blocks follow one another
// without separators.
constexpr uint8_t kStatusBlocks = 0x07, kSystemBlocks = 0x7F, kTimeWhich = 2, kTimeWhichMediaPool = 1;
constexpr uint8_t kReplyNak = 0x5;   // a reply of type 5: refused
// Record ports are stored as small numbers and moved into the upper half of a byte by subtracting
// this base modulo 256: recPort 1 goes out as uint8_t(1 - 128) = 129. statusReply relies on that
// when it takes a selected port above 128 for recording.
constexpr uint8_t kRecordBase = 128;
// Speeds are the upper three bytes of a signed 32-bit number, the form _VDCP_SHUTTLE_BYTES also
// makes. The sign is in the first byte: 0x28 is 40 and 0xD8 is -40, so rewind is fast forward with
// the sign turned, and 0xFF is -1, a slow reverse.
constexpr uint8_t kFfdSpeed[3] = {0x28, 0x00, 0x00}, kRewiSpeed[3] = {0xD8, 0x00, 0x00},
                  kReveSpeed[3] = {0xFF, 0x00, 0x00};
// This is 2 to the power 29, so full speed at a maxShuttle of 100 percent gives 0x20000000 and
// goes out as 20 00 00.
constexpr double kShuttleScale = 536870912.0;
// kLongHours caps a record duration and stands in for an unknown play duration on some devices;
// kOpenHours is the hour value written into a clip's duration once it is loaded for play.
constexpr uint8_t kLongHours = 23, kOpenHours = 4;
constexpr uint32_t kFixedIdLength = 8;
// Time codes are packed words with hours in the top byte, then minutes, seconds and frames, so
// this is 00:01:00:00.
constexpr uint32_t tcMinute = 0x00010000;

// The counters are shared by all controllers of a kind, so two devices do not hand out the same
// clip id. They are incremented before use, which leaves 0 free to mean "no clip" in findClip,
// c->current and c->cued.
uint32_t sClipIds;      // every VDCP controller's clip ids
uint32_t sAmpClipIds;   // every AMP controller's
CLS_PIPE *sPipes;

// Callbacks may arrive after the device was killed. VDCP_KILL unregisters the cookie, so every
// callback must test this result for null before it touches the record.
VDCP_DEVICE *fromCookie(uint32_t cookie) { return static_cast<VDCP_DEVICE *>(CP_ASYNC_FIND_COOKIE(cookie)); }

// The caller's buffer must hold 256 bytes, the longest Pascal string with its terminator.
const char *nameOf(const VDCP_DEVICE *c, char *buf)
{
    STR_P2C(c->name, buf);
    return buf;
}
// A progress message: with the log flag, or always.
void say(const VDCP_DEVICE *c, const char *text, const char *info = nullptr, bool always = false)
{
    if (!always && !c->prefs.log) return;
    char n[256];
    char line[sizeof n + 1 + 256];  // a name and a Pascal string's text
    snprintf(line, sizeof line, "%s%s%s", nameOf(c, n), info ? " " : "", info ? info : "");
    CP_CORE_MESSAGEC(text, 0, line, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}
void fail(const VDCP_DEVICE *c, const char *text)
{
    char n[256];
    CP_CORE_ERRORC(text, -1, nameOf(c, n));
}

// The hook runs at once, inside the caller, and data points into the live record. VDCP_KILL clears
// c->hook, so nothing is reported once the owner has let go.
void call(VDCP_DEVICE *c, int32_t code, const void *data)
{
    if (c->hook) c->hook(c, 1, code, 0, data, c->refcon);
}
// The new value is stored before the hook is called, so an owner that reads the device from its
// hook sees the same status as in the data. Equal values are not reported, which keeps the steady
// polling quiet.
void setStatus(VDCP_DEVICE *c, uint32_t s)
{
    if (s == c->status) return;
    c->status = s;
    c->changed = 1;
    call(c, VDCP_HOOK_STATUS, &c->status);
}
void setPosition(VDCP_DEVICE *c, uint32_t p)
{
    if (p == c->position) return;
    c->position = p;
    call(c, VDCP_HOOK_POSITION, &c->position);
}

// Two decimal digits go into the two halves of a byte: 23 becomes 0x23. A hundreds digit is lost,
// so 123 would also give 0x23; unbcd turns 0x23 back into 23.
uint8_t bcd(uint8_t v) { return uint8_t(((v / 10 % 10) << 4) | (v % 10)); }
uint8_t unbcd(uint8_t b) { return uint8_t((b >> 4) * 10 + (b & 0x0F)); }
// Packed time codes cannot be subtracted or divided directly, so they are turned into frame counts
// first, for the storage percentage and for the distance of a VDCP_GOTO.
uint32_t frames(uint32_t tc)
{
    const SMPTERec t = SMPTE_FROM_WORD(tc);
    return SMPTE_TIME2FRAMES(&t);
}
uint32_t be16(const uint8_t *b) { return uint32_t(b[0]) << 8 | b[1]; }

uint8_t presetType(const VDCP_DEVICE *c) { return c->variableIds ? kVarPreset : kPreset; }
uint8_t senseType(const VDCP_DEVICE *c) { return c->variableIds ? kVarSense : kSense; }

// The ID on the wire: its length byte and characters.
uint32_t putId(const uint8_t *id, uint8_t *out)
{
    // Nothing is checked here: the ID must be at most VDCP_ID_MAX long, because the callers size
    // their buffers as VDCP_ID_MAX + 1 plus whatever they append. The returned count is where that
    // appended data starts.
    out[0] = id[0];
    memcpy(out + 1, id + 1, id[0]);
    return 1u + id[0];
}

void general(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length, uint32_t refcon);
void control(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon);
void cueAck(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon);
void recordClosed(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *data, uint32_t length,
                  uint32_t refcon);

// Callers take a nonzero result as "queued". The cookie identifies the device in the completion,
// and refcon2 comes back in the command: a request id for control and recordClosed, a list
// position plus one for idSizeReply, or 0 for neither.
int32_t send(VDCP_DEVICE *c, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
             STDP_COMPLETION_PROC done, uint32_t refcon2 = 0)
{
    return STDP_CMD_TYPE1(c->port, job, cmd1, cmd2, data, count, done, c->cookie, refcon2);
}
int32_t sendGeneral(VDCP_DEVICE *c, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data = nullptr,
                    uint32_t count = 0, uint32_t refcon2 = 0)
{
    return send(c, job, cmd1, cmd2, data, count, general, refcon2);
}

/* ---- clips and requests -------------------------------------------------------------------- */

VDCP_CLIP *findClip(VDCP_DEVICE *c, uint32_t id)
{
    // Id 0 means "no clip" and must not match. The cast below takes the link pointer for the
    // record itself, so links has to stay the first member of VDCP_CLIP.
    if (!id) return nullptr;
    for (VDCP_CLIP *k = c->clips; k; k = reinterpret_cast<VDCP_CLIP *>(k->links.next))
        if (k->id == id) return k;
    return nullptr;
}
// Makes only the local record of a clip and sends nothing to the device. The spec is copied, so
// the caller's may go away; a null result means there was no memory.
VDCP_CLIP *openClip(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, uint8_t record)
{
    auto *k = static_cast<VDCP_CLIP *>(MEM_NEW_PTR(sizeof(VDCP_CLIP), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!k) return nullptr;
    k->record = record;
    k->spec = *spec;
    k->id = c->amp ? ++sAmpClipIds : ++sClipIds;
    MEM_LLD_LINK_END(k, &c->clips);
    c->changed = 1;
    return k;
}
// The record is freed here, so pointers to it are dead afterwards. c->current and c->cued hold ids
// rather than pointers, so an old value there merely finds nothing in findClip.
void removeClip(VDCP_DEVICE *c, VDCP_CLIP *k)
{
    MEM_LLD_UNLINK(k, &c->clips);
    MEM_DISPOSE_PTR(&k);
    c->changed = 1;
}
uint32_t clipCount(const VDCP_DEVICE *c) { return MEM_LLD_COUNT(c->clips); }

// Requests are named to their commands by their ids.
VDCP_REQUEST *newRequest(VDCP_DEVICE *c, int32_t action, VDCP_COMPLETION done, uintptr_t refcon)
{
    auto *r = static_cast<VDCP_REQUEST *>(MEM_NEW_PTR(sizeof(VDCP_REQUEST), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) return nullptr;
    r->action = uint32_t(action);
    r->completion = done;
    r->refcon = refcon;
    // Incremented before use, so a request does not start out with id 0. Commands sent with
    // refcon2 0 therefore match no request when they complete.
    r->id = ++c->requestIds;
    MEM_LLD_LINK_BEFORE(r, &c->requests);
    return r;
}
VDCP_REQUEST *findRequest(VDCP_DEVICE *c, uint32_t id)
{
    if (!id) return nullptr;
    for (VDCP_REQUEST *r = c->requests; r; r = reinterpret_cast<VDCP_REQUEST *>(r->links.next))
        if (r->id == id) return r;
    return nullptr;
}
void removeRequest(VDCP_DEVICE *c, VDCP_REQUEST *r)
{
    MEM_LLD_UNLINK(r, &c->requests);
    MEM_DISPOSE_PTR(&r);
}
// The fields are copied and the request is freed before the callback runs, so the callback may
// issue new commands or abort the others without meeting this request again. r must not be used
// after this call.
void finishRequest(VDCP_DEVICE *c, VDCP_REQUEST *r, int32_t result, const void *data = nullptr,
                   uint32_t clipId = 0)
{
    const VDCP_COMPLETION done = r->completion;
    const uint32_t action = r->action;
    const uintptr_t refcon = r->refcon;
    removeRequest(c, r);
    if (done) done(c, int32_t(action), result, data, clipId, refcon);
}

/* ---- the ID list ----------------------------------------------------------------------------- */

void dropList(VDCP_DEVICE *c)
{
    if (c->list) MEM_DISPOSE_PTR(&c->list);
    c->list = nullptr;
    c->listCount = 0;
}
// Makes room for more entries but leaves listCount alone; the caller advances it while filling.
// The limit comes from listCount being 16 bits wide. On failure the old list is untouched.
bool growList(VDCP_DEVICE *c, uint32_t more)
{
    const uint32_t n = c->listCount + more;
    if (n > UINT16_MAX) return false;
    auto *l = static_cast<VDCP_CLIPSPEC *>(MEM_NEW_PTR(uint32_t(n * sizeof(VDCP_CLIPSPEC)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!l) return false;
    if (c->list) {
        memcpy(l, c->list, c->listCount * sizeof(VDCP_CLIPSPEC));
        MEM_DISPOSE_PTR(&c->list);
    }
    c->list = l;
    return true;
}
// The sort works by position, so this and swapIds receive indexes into the array passed as data,
// not pointers to entries.
int32_t compareIds(int32_t i, int32_t j, void *data)
{
    auto *l = static_cast<VDCP_CLIPSPEC *>(data);
    return STR_COMPARE(l[i].id, l[j].id);
}
void swapIds(int32_t i, int32_t j, void *data)
{
    auto *l = static_cast<VDCP_CLIPSPEC *>(data);
    const VDCP_CLIPSPEC t = l[i];
    l[i] = l[j];
    l[j] = t;
}
// All listing state is cleared before the callback, because VDCP_DISK_CONTROL refuses a new
// listing while listDone or listState is set; this way the callback can ask for the next one
// itself. The list stays owned by the device, and a failed listing passes null.
void endList(VDCP_DEVICE *c, int32_t result)
{
    const VDCP_COMPLETION done = c->listDone;
    const uintptr_t r = c->listRefcon;
    c->listDone = nullptr;
    c->listRefcon = 0;
    c->listState = 0;
    c->listDeadline = 0;
    if (done) done(c, VDCP_LIST, result, result == VDCP_OK ? c->list : nullptr, 0, r);
}
void listComplete(VDCP_DEVICE *c)
{
    // Entries whose ID starts with a dot are removed by moving the others down in place: "A",
    // ".x", "B" leaves "A", "B" and a count of 2. This is done after the durations arrived, since
    // idSizeReply addresses entries by their original position.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c->listCount; i++)
        if (!(c->list[i].id[0] && c->list[i].id[1] == '.')) c->list[kept++] = c->list[i];
    c->listCount = uint16_t(kept);
    if (c->listCount > 1) QSORT(0, c->listCount, compareIds, swapIds, c->list);
    char n[16];
    snprintf(n, sizeof n, "%u", unsigned(c->listCount));
    say(c, "[VDCP] ID's + Durations received", n);
    endList(c, VDCP_OK);
}
void listReply(VDCP_DEVICE *c, const STDP_CMD *cmd, const uint8_t *data, uint32_t length)
{
    // A reply that comes in after the listing was ended or timed out finds listDone null and is
    // dropped.
    if (!length || !c->listDone) return;
    if (length < 2) return;
    // The first two bytes tell whether more IDs are waiting. The value is kept in listState, where
    // anything but 0 also keeps idSizeReply from acting.
    c->listState = uint16_t(be16(data));
    uint32_t at = 2;
    if (cmd->replyCmd1 == kVarSense) {
        // The IDs are counted first so the list grows once per reply. After the two leading bytes,
        // 03 A B C 02 D E is walked from offset 2 to 6 to 9 and gives 2. The loop that fills the
        // entries takes the same steps, so the slots match the count.
        uint32_t count = 0;
        for (uint32_t i = at; i < length; i += 1u + data[i]) count++;
        if (!growList(c, count)) return endList(c, VDCP_ERR_FAILED);
        while (at < length) {
            uint32_t n = data[at];
            if (at + 1 + n > length) n = length - at - 1;   // cut at the reply's end
            VDCP_CLIPSPEC &e = c->list[c->listCount++];
            e.id[0] = uint8_t(n);
            memcpy(e.id + 1, data + at + 1, n);
            at += 1 + n;
        }
    } else {
        // Fixed IDs come without length bytes, eight characters each: a reply of 18 bytes holds
        // (18 - 2) / 8 = 2. A remainder shorter than an ID is ignored.
        const uint32_t count = (length - 2) / kFixedIdLength;
        if (!growList(c, count)) return endList(c, VDCP_ERR_FAILED);
        for (uint32_t i = 0; i < count; i++, at += kFixedIdLength) {
            VDCP_CLIPSPEC &e = c->list[c->listCount++];
            e.id[0] = uint8_t(kFixedIdLength);
            memcpy(e.id + 1, data + at, kFixedIdLength);
        }
    }
    // The listing goes on reply by reply, each asking for the next part, until the device reports
    // nothing left. The durations are asked for only then, when listCount is final.
    if (c->listState) {
        sendGeneral(c, kList, senseType(c), kC2NextList);
        return;
    }
    // With no IDs there will be no duration reply to finish the listing, so it must be finished
    // here.
    if (!c->listCount) return listComplete(c);
    for (uint32_t i = 0; i < c->listCount; i++) {
        // One duration query per clip. The position is sent as i + 1 and comes back in refcon2; a
        // query that could not be queued is caught by the listing's time limit.
        uint8_t b[VDCP_ID_MAX + 1];
        sendGeneral(c, kIdsi, senseType(c), kC2IdSize, b, putId(c->list[i].id, b), i + 1);
    }
}
void idSizeReply(VDCP_DEVICE *c, const STDP_CMD *cmd, const uint8_t *data, uint32_t length)
{
    if (!c->listDone || c->listState) return;
    // Undoes the + 1 from listReply. A refcon2 of 0 wraps to the largest unsigned value and fails
    // the range check below.
    const uint32_t i = cmd->refcon2 - 1;
    if (i >= c->listCount) return;
    // A reply too short for a time code leaves the duration at 0 from the cleared allocation; the
    // clip stays in the list.
    if (length >= 4) c->list[i].duration = _VDCP_BCD2TC(data);
    // The answer for the last position ends the listing, which counts on replies coming in the
    // order of the queries. With 3 clips that is refcon2 3, so i is 2.
    if (i + 1 == c->listCount) listComplete(c);
}

/* ---- cues ------------------------------------------------------------------------------------ */

int32_t cueClip(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, VDCP_COMPLETION done, uintptr_t refcon,
                uint32_t followUp);
int32_t selectPort(VDCP_DEVICE *c, bool record);
void delayedStart(VDCP_DEVICE *c, const CPT *at, bool still, bool second);

// _VDCP_CUE_CLIP_DONE.
void cueDone(VDCP_DEVICE *c, bool failed)
{
    // Copied first, because _VDCP_CUE_CLEAR sets both to 0. The clearing in turn precedes every
    // callback below, so that a callback can start the next cue.
    const uint32_t followUp = c->followUp, followClip = c->followUpClip;
    VDCP_COMPLETION done;
    uintptr_t refcon;
    _VDCP_CUE_CLEAR(c, &done, &refcon);
    // A record clip gets its local record only now that the device has finished preparing; a
    // failed preparation and a lack of memory are both reported as VDCP_ERR_CUE.
    if (c->cueForRecord) {
        c->cueForRecord = 0;
        VDCP_CLIP *k = failed ? nullptr : openClip(c, &c->cueSpec, 1);
        if (done) {
            if (k) done(c, VDCP_LOAD_FOR_RECORD, VDCP_OK, &k->spec, k->id, refcon);
            else done(c, VDCP_LOAD_FOR_RECORD, VDCP_ERR_CUE, nullptr, 0, refcon);
        }
        return;
    }
    if (failed) {
        if (done) done(c, followUp ? int32_t(followUp) : VDCP_LOAD_FOR_PLAY, VDCP_ERR_CUE, nullptr, 0, refcon);
        return;
    }
    // With a follow-up the clip was opened earlier and is looked up by id, as it may have been
    // closed while the cue ran; without one, this cue is the load itself and opens the clip.
    VDCP_CLIP *k = followUp ? findClip(c, followClip) : openClip(c, &c->cueSpec, 0);
    if (!k) {
        if (done) done(c, followUp ? int32_t(followUp) : VDCP_LOAD_FOR_PLAY, VDCP_ERR_CUE, nullptr, 0, refcon);
        return;
    }
    if (followUp) c->current = k->id;
    c->cued = k->id;
    // For a MediaStream a single open clip is put into still right after the cue. VDCP_PLAY and
    // VDCP_STILL are left out because their own command follows further down.
    if (c->mediaStream && clipCount(c) == 1 && followUp != VDCP_PLAY && followUp != VDCP_STILL) {
        send(c, kStil, kImmediate, kC2Still, nullptr, 0, control);
        c->current = k->id;
    }
    if (!followUp) {
        // The minutes, seconds and frames stay and the hours become 4: 0x00013005 turns into
        // 0x04013005. Since the duration is then not zero, a later cue of this clip takes the
        // kC2CueData form in cueClip.
        k->spec.duration = (k->spec.duration & 0x00FFFFFF) | uint32_t(kOpenHours) << 24;
        if (done) done(c, VDCP_LOAD_FOR_PLAY, VDCP_OK, &k->spec, k->id, refcon);
        return;
    }
    if (followUp == VDCP_NEXTPLAY || followUp == VDCP_NEXTSTILL) {
        say(c, "[VDCP] Doing Next Play after Cue kVDCP_NEXTPLAY");
        const bool still = followUp == VDCP_NEXTSTILL;
        // A day other than 0 marks that a start time was given. The time was stored by
        // VDCP_NEXTPLAY or VDCP_NEXTSTILL and had to wait until the clip was cued.
        if (c->timedStart.day) {
            CPT at = c->timedStart;
            // The start is moved ahead by the device's reaction time plus the correction. The sum
            // may be negative: a latency of 5 and a fix of -8 give -3, and the start is moved 3
            // frames later.
            const int32_t lat = int32_t(c->prefs.latencyPlaying) + c->prefs.latencyFix;
            if (lat > 0) CPT_SUB_FRAMES(&at, uint32_t(lat));
            else CPT_ADD_FRAMES(&at, uint32_t(-lat));
            CPT now;
            CPT_GET(&now);
            // Used up here, so a later next-play does not inherit this time. If the moment is
            // already past, control falls through and playback starts at once.
            c->timedStart = CPT{};
            if (!CPT_AFTER(&now, &at)) {
                delayedStart(c, &at, still, false);
                say(c, "[VDCP] Inserted Delayed Play after load");
                if (done) done(c, int32_t(followUp), VDCP_OK, nullptr, k->id, refcon);
                return;
            }
        }
        // No completion goes with these commands: done is called right after queueing, so VDCP_OK
        // means "sent", not "confirmed by the device".
        send(c, kPlay, kImmediate, kC2Play, nullptr, 0, nullptr);
        if (still) send(c, kStil, kImmediate, kC2Still, nullptr, 0, nullptr);
        if (done) done(c, int32_t(followUp), VDCP_OK, nullptr, k->id, refcon);
        return;
    }
    if (followUp == VDCP_PLAY && c->omneon) {
        say(c, "[VDCP] Doing Play after Cue kVDCP_PLAY");
        send(c, kPlay, kImmediate, kC2Play, nullptr, 0, nullptr);
        if (done) done(c, VDCP_PLAY, VDCP_OK, nullptr, k->id, refcon);
        return;
    }
    // The remaining follow-ups go back through VDCP_PORT_CONTROL as an ordinary request. done and
    // refcon move on with it and so must not be called here.
    VDCP_PORT_CONTROL(c, int32_t(followUp), 0, nullptr, k->id, done, refcon, 0);
}

int32_t cueClip(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, VDCP_COMPLETION done, uintptr_t refcon,
                uint32_t followUp)
{
    // cueDone doubles as the mark of a running cue, so a second one is refused until cueDone(), an
    // abort or a timeout has cleared it.
    if (c->cueDone) return 0;
    selectPort(c, false);
    c->cueDone = done;
    c->cueRefcon = refcon;
    c->followUp = followUp;
    c->cueState = VDCP_CUE_NONE;
    c->cueForRecord = 0;
    // Covers the wait for the acknowledgement; cueAck starts the time afresh for the wait on the
    // status flags. VDCP_IDLE watches it.
    c->cueDeadline = TIMEOUT_MARK(0, VDCP_CUE_SECONDS);
    c->cueSpec = *spec;
    // Room for the length byte, the longest ID, and two BCD time codes of four bytes each.
    uint8_t b[VDCP_ID_MAX + 1 + 8];
    uint32_t n = putId(spec->id, b);
    int32_t ok;
    if (!spec->duration && !spec->start) {
        say(c, "[VDCP] Cueing Clip");
        ok = send(c, kLoad, presetType(c), kC2Cue, b, n, cueAck);
    } else {
        say(c, "[VDCP] Cueing Clip with data");
        uint32_t duration = spec->duration;
        // These devices get 23:00:00:00 (0x17000000) when only a start is known. It is stored in
        // cueSpec too, so the clip opened by cueDone carries the value that was sent.
        if (!duration && (c->omneon || c->profile || c->mediaPool || c->k2)) {
            duration = uint32_t(kLongHours) << 24;
            c->cueSpec.duration = duration;
        }
        _VDCP_TC2BCD(spec->start, b + n);
        _VDCP_TC2BCD(duration, b + n + 4);
        n += 8;
        ok = send(c, kLoad, presetType(c), kC2CueData, b, n, cueAck);
    }
    // Nothing was queued, so no reply will come: the cue is taken back, and the 0 tells the caller
    // that its completion will not be called.
    if (!ok) {
        c->cueDone = nullptr;
        c->cueDeadline = 0;
        c->followUp = 0;
        return 0;
    }
    return 1;
}

// Prepares a recording through the same cue state as cueClip, with cueForRecord set so statusReply
// judges errors by the record byte and cueDone opens a record clip. Only one of the two can be
// running.
int32_t recordClip(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, VDCP_COMPLETION done, uintptr_t refcon)
{
    if (c->cueDone) return 0;
    selectPort(c, true);
    c->cueForRecord = 1;
    c->cueDone = done;
    c->cueRefcon = refcon;
    c->cueState = VDCP_CUE_NONE;
    c->cueSpec = *spec;
    say(c, "[VDCP] Record Prepare");
    uint32_t duration = spec->duration;
    if (!duration) {
        // Without a given duration the remaining storage is used, with the hours limited to 23:
        // 30:15:00:00 left is asked for as 23:15:00:00.
        SMPTERec t = SMPTE_FROM_WORD(c->remaining);
        if (t.hours > kLongHours) t.hours = kLongHours;
        duration = SMPTE_TO_WORD(&t);
        c->cueSpec.duration = duration;
    } else {
        say(c, "[VDCP] Record Duration is Specified");
    }
    uint8_t b[VDCP_ID_MAX + 1 + 4];
    const uint32_t n = putId(spec->id, b);
    _VDCP_TC2BCD(duration, b + n);
    if (!send(c, kRecp, presetType(c), kC2RecordInit, b, n + 4, cueAck)) {
        c->cueDone = nullptr;
        c->cueForRecord = 0;
        return 0;
    }
    return 1;
}

// _VDCP_CUE_CLIP_COMPLETION.
void cueAck(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *, uint32_t, uint32_t refcon)
{
    VDCP_DEVICE *c = fromCookie(refcon);
    if (!c || code != STDP_C_REPLY || !c->cueDone) return;
    // The acknowledgement only says the command was taken. The status flags are looked at from
    // this state on, so flags left over from an earlier clip cannot finish the cue too early.
    c->cueState = VDCP_CUE_ACKED;
    c->cueDeadline = TIMEOUT_MARK(0, VDCP_CUE_SECONDS);
    say(c, "[VDCP] Waiting for Cue/Init Flag going up");
}

/* ---- timed starts -------------------------------------------------------------------------- */

struct Delayed {
    // The timer may fire after the device is gone, so the cookie is kept here and not the pointer.
    uint32_t cookie;
    uint8_t still, second;
};
int32_t delayedFired(int32_t, uintptr_t refcon)
{
    auto *d = reinterpret_cast<Delayed *>(refcon);
    VDCP_DEVICE *c = fromCookie(d->cookie);
    if (c) {
        // The timer has fired, so its handle is forgotten before anything else; otherwise dispose
        // would abort it later.
        c->timer = nullptr;
        if (d->still) {   // _VDCP_DELAYED_STILL
            send(c, kPlay, kImmediate, kC2Play, nullptr, 0, nullptr);
            // Still is reached by starting the clip and then halting it. The `second` case below
            // resumes a clip that stands in still with Continue, where Play is used for one that
            // does not.
            send(c, kStil, kImmediate, kC2Still, nullptr, 0, nullptr);
        } else if (d->second && ((c->status & VDCP_S_STILL) || c->lastStill)) {   // _VDCP_DELAYED_PLAY2
            send(c, kCont, kImmediate, kC2Continue, nullptr, 0, nullptr);
        } else {   // _VDCP_DELAYED_PLAY
            send(c, kPlay, kImmediate, kC2Play, nullptr, 0, nullptr);
        }
    }
    delete d;
    return 0;
}
// On success the Delayed record belongs to the timer and delayedFired deletes it; when no timer
// could be made it is deleted here.
void delayedStart(VDCP_DEVICE *c, const CPT *at, bool still, bool second)
{
    auto *d = new Delayed{c->cookie, uint8_t(still), uint8_t(second)};
    if (!CP_ASYNC_NEW_TIMER(&c->timer, 0, at, delayedFired, reinterpret_cast<uintptr_t>(d))) {
        delete d;
        c->timer = nullptr;
    }
}

/* ---- replies --------------------------------------------------------------------------------- */

bool startsCase(const uint8_t *text, const char *prefix)
{
    // text is a Pascal string, so its length byte is checked before any character is read. Only
    // ASCII letters are folded.
    const size_t n = strlen(prefix);
    if (text[0] < n) return false;
    for (size_t i = 0; i < n; i++) {
        char a = char(text[1 + i]), b = prefix[i];
        if (a >= 'a' && a <= 'z') a = char(a - 32);
        if (b >= 'a' && b <= 'z') b = char(b - 32);
        if (a != b) return false;
    }
    return true;
}
bool equalsCase(const uint8_t *text, const char *s) { return text[0] == strlen(s) && startsCase(text, s); }

void deviceReply(VDCP_DEVICE *c, const uint8_t *data, uint32_t length)
{
    c->changed = 1;
    uint32_t n = length > VDCP_NAME_MAX ? VDCP_NAME_MAX : length;
    uint8_t *t = c->deviceType;
    t[0] = uint8_t(n);
    memcpy(t + 1, data, n);
    if (equalsCase(t, "Omneon:Director")) c->variableIds = c->omneon = 1;
    if (equalsCase(t, "01:BTS MediaPool")) c->variableIds = c->mediaPool = 1;
    // Some names arrive padded with zeros, so the text ends at the first one: "HP:" followed by
    // zeros gets length 3. If no zero is found the length stays.
    if (n < VDCP_NAME_MAX)
        if (const void *z = memchr(t + 1, 0, n)) t[0] = uint8_t(static_cast<const uint8_t *>(z) - (t + 1));
    n = t[0];
    const bool k2 = equalsCase(t, "M222A") || (n >= 2 && t[1] == 'K' && t[2] == '2');
    const bool hp = startsCase(t, "HP:"), tek = startsCase(t, "TEK:");
    // The type found here changes later commands: variableIds selects the ID form, and the other
    // flags select cue durations, jog units and how a stop or resume is sent. The flags are only
    // set in this function, so an unrecognised type leaves them as they were.
    if (k2) c->k2 = 1;
    if (hp) c->mediaStream = 1;
    if (tek) c->profile = 1;
    if (k2 || hp || tek) c->variableIds = 1;
    char text[256];
    STR_P2C(t, text);
    const char *title = tek ? "[VDCP] Profile Detected"
                        : k2 ? "[VDCP] K2 Detected"
                        : hp ? "[VDCP] MediaStream Detected"
                        : c->mediaPool ? "[VDCP] MediaPool Detected"
                                       : "[VDCP] Devicetype";
    say(c, title, text, true);
}

void statusReply(VDCP_DEVICE *c, const uint8_t *data, uint32_t length)
{
    // Cleared even for an empty reply, so that the held-back queue in lineStatus can ask for the
    // status again.
    c->statusOutstanding = 0;
    if (!length || !data[0]) return;
    const uint8_t map = data[0];
    // Apart from the offline bit, which belongs to lineStatus, the status is built anew from this
    // reply; a bit whose block is absent goes away.
    uint32_t s = c->status & VDCP_S_OFFLINE;
    uint32_t at = 1;
    // Every block is checked against the reply length before it is read. A cut reply stops the
    // decoding, and what was gathered so far is still published at done.
    auto have = [&](uint32_t n) { return at + n <= length; };
    if (map & 0x01) {
        if (!have(2)) goto done;
        c->statusValid = 1;
        const uint8_t b1 = data[at], port = data[at + 1];
        at += 2;
        if (b1 != c->status1) c->changed = 1;
        c->status1 = b1;
        // A cue passes two steps after its acknowledgement: the flag 0x02 comes up, then 0x80.
        // Both may be in one reply, since b1 = 0x82 moves the state to VDCP_CUE_FLAG here and
        // satisfies the next test at once.
        if ((b1 & 0x02) && c->cueState == VDCP_CUE_ACKED) {
            c->cueState = VDCP_CUE_FLAG;
            say(c, "[VDCP] Waiting for Cue/Init Done going up");
        }
        if ((b1 & 0x80) && c->cueState == VDCP_CUE_FLAG) {
            c->cueState = VDCP_CUE_DONE;
            say(c, "[VDCP] Cue/Init Done");
            // The branch below handles a fast cue whose flag rose and fell between two polls: the
            // state is still VDCP_CUE_ACKED, but 0x80 is set while 0x01 and 0x02 are not, so the
            // cue counts as done.
            cueDone(c, false);
        } else if (!(b1 & 0x01) && (b1 & 0x80) && !(b1 & 0x02) && c->cueState == VDCP_CUE_ACKED) {
            c->cueState = VDCP_CUE_DONE;
            say(c, "[VDCP] Cue/Init Done");
            cueDone(c, false);
        }
        if (b1 & 0x01) {
            s |= VDCP_S_IDLE;
            c->current = 0;
        }
        if (b1 & 0x04) s |= c->selectedPort <= kRecordBase ? VDCP_S_PLAYING : VDCP_S_RECORDING;
        if (b1 & 0x18) s |= VDCP_S_STILL;
        if (b1 & 0x20) s |= VDCP_S_BIT5;
        // While this is set, lineStatus holds back everything except status requests.
        c->busy = (b1 & 0x40) != 0;
        if (port != c->selectedPort) {
            c->changed = 1;
            c->selectedPort = port;
            call(c, VDCP_HOOK_PORT, &c->selectedPort);
        }
    }
    if (map & 0x02) {
        if (!have(1)) goto done;
        c->statusValid = 1;
        const uint8_t b2 = data[at++];
        if (b2 != c->status2) {
            c->changed = 1;
            // Only bits that have just gone from 0 to 1 count: with 0x02 before and 0x06 now,
            // raised is 0x04. A bit that merely stays up does not drop the list again at every
            // poll.
            const uint8_t raised = uint8_t(b2 & ~c->status2);
            if (raised & 0x06) dropList(c);
            c->status2 = b2;
        }
        if (b2 & 0x10) s |= VDCP_S_B2_BIT4;
        if (b2 & 0x20) s |= VDCP_S_B2_BIT5;
        // Makes VDCP_PORT_CONTROL refuse all actions but the two loads.
        if (b2 & 0x01) s |= VDCP_S_PORT_DOWN;
    }
    if (map & 0x04) {
        if (!have(3)) goto done;
        c->statusValid = 1;
        const uint8_t *b3 = data + at;
        at += 3;
        if (memcmp(b3, c->status3, 3)) c->changed = 1;
        memcpy(c->status3, b3, 3);
        // Errors matter only while an acknowledged cue is waiting. If the first block of this same
        // reply completed it, cueState is back at VDCP_CUE_NONE and the error is traced but not
        // reported as a failed cue.
        if (c->cueState != VDCP_CUE_NONE && c->cueDone) {
            if (!c->cueForRecord && ((b3[2] & 0x20) || (b3[1] & 0x03))) {
                fail(c, "[VDCP] Cue/Init Failed");
                cueDone(c, true);
            } else if (c->cueForRecord && b3[0]) {
                fail(c, "[VDCP] Record Prepare Failed");
                cueDone(c, true);
            }
        }
        if (b3[0] || b3[1] || b3[2]) _STDP_TRACE_DUMP("[VDCP] Error Status", b3, 3);
    }
    if (map & 0x08) at++;
    if (map & 0x10) at++;
done:
    // The status is published last and once, so the owner does not see the half-built value. Cue
    // completions have already run by then and still saw the previous status.
    setStatus(c, s);
}

void systemReply(VDCP_DEVICE *c, const uint8_t *data, uint32_t length)
{
    if (!length || !data[0]) return;
    const uint8_t map = data[0];
    // Bit 0x40 is not a block of its own; it makes the count fields in other blocks twice as long.
    // The offset must be advanced correctly for each block present, or all later ones are read
    // from the wrong place.
    const bool wide = map & 0x40;
    uint32_t at = 1;
    for (uint8_t bit = 0x01; bit <= 0x20; bit = uint8_t(bit << 1)) {
        if (!(map & bit)) continue;
        if (bit == 0x01) {
            if (at + 4 > length) return;
            const uint32_t rem = _VDCP_BCD2TC(data + at);
            at += 4 + (wide ? 8 : 4);
            // An unchanged remaining time ends this block here, after the offset was moved on, so
            // the storage message and hook come only on a change.
            if (rem == c->remaining) continue;
            c->remaining = rem;
            char t[32];
            const SMPTERec r = SMPTE_FROM_WORD(rem);
            snprintf(t, sizeof t, "%02u:%02u:%02u:%02u", r.hours, r.minutes, r.seconds, r.frames);
            if (c->prefs.recPort) say(c, "[VDCP] Storage Remain", t, true);
            c->changed = 1;
            uint8_t *total = c->prefs.totalStorage;
            const uint32_t totalTc = uint32_t(total[0]) << 24 | uint32_t(total[1]) << 16 | uint32_t(total[2]) << 8 |
                                     total[3];
            // An unset total counts as a minute; a larger remaining time raises it.
            if (!totalTc) total[1] = 1;
            // The total is learned from the largest remaining time seen. Unset and with
            // 00:00:30:00 left, it becomes one minute; with 02:00:00:00 left, it is raised to two
            // hours.
            if (frames(totalTc ? totalTc : tcMinute) < frames(rem)) {
                total[0] = r.hours, total[1] = r.minutes, total[2] = r.seconds, total[3] = r.frames;
            }
            const uint32_t tt =
                uint32_t(total[0]) << 24 | uint32_t(total[1]) << 16 | uint32_t(total[2]) << 8 | total[3];
            // Percent in use: a total of 10:00:00:00 with 02:30:00:00 left gives about 75. The
            // minimum of one minute for an unset total keeps the divisor from being 0.
            const float used = (1.0f - float(frames(rem)) / float(frames(tt))) * 100.0f;
            call(c, VDCP_HOOK_STORAGE, &used);
        } else if (bit == 0x02) {
            at += wide ? 4 : 2;
        } else if (bit == 0x08) {
            at += 2;
        } else if (bit == 0x10) {
            if (at + 4 > length) return;
            const uint32_t t = _VDCP_BCD2TC(data + at);
            at += 4;
            if (t) {
                const SMPTERec r = SMPTE_FROM_WORD(t);
                char s[32];
                snprintf(s, sizeof s, "%02u:%02u:%02u:%02u", r.hours, r.minutes, r.seconds, r.frames);
                say(c, "[VDCP] Device Time", s, true);
            }
        } else {
            at += 1;
        }
    }
}

void openPortReply(VDCP_DEVICE *c, bool record, const uint8_t *data, uint32_t length)
{
    if (!length) return;
    if (data[0] == 1) say(c, record ? "[VDCP] Record Signalport Open" : "[VDCP] Playback Signalport Open");
    else if (data[0] == 0) fail(c, record ? "[VDCP] Record Signalport Open fail" : "[VDCP] Playback Signalport Open fail");
    // With both ports configured the playback port is the one to be selected at the start, so the
    // record port's reply ends here. selectPort switches over when a recording is prepared.
    if (record && c->prefs.playPort) return;
    c->portOpened = 1;
    selectPort(c, record);
}

// _VDCP_STDP_GENERAL_COMPLETION.
void general(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    VDCP_DEVICE *c = fromCookie(refcon);
    if (!c) return;
    if (code != STDP_C_REPLY) {
        // No usable answer came, so the outstanding mark must go, or lineStatus would not ask for
        // the status again while it holds back commands.
        if (cmd->job == kStat) c->statusOutstanding = 0;
        // One lost reply ends the whole listing; idSizeReply could otherwise finish it with
        // missing durations.
        if ((cmd->job == kList || cmd->job == kIdsi) && c->listDone) endList(c, VDCP_ERR_FAILED);
        return;
    }
    const uint32_t j = cmd->job;
    if (j == kDevi) deviceReply(c, data, length);
    else if (j == kStat) statusReply(c, data, length);
    else if (j == kSyss) systemReply(c, data, length);
    else if (j == kTime) {
        // A type byte and four BCD bytes are needed.
        if (length < 5 || data[0] > 9) return;
        setPosition(c, _VDCP_BCD2TC(data + 1));
    } else if (j == kPort || j == kPorn) openPortReply(c, j == kPorn, data, length);
    else if (j == kSpor) {
        if (cmd->replyCmd1 == kReplyNak) fail(c, "[VDCP] Signalport Select Failed");
        else say(c, "[VDCP] Signalport Selected");
        // The preroll is sent after each answer to a port selection. Only frames and seconds fit:
        // 30 frames at 25 a second go out as the bytes 5 and 1.
        if (c->prefs.preroll) {
            const uint32_t t = SMPTE_FRAMES2TIME(c->prefs.latencyPlaying);
            const SMPTERec r = SMPTE_FROM_WORD(t);
            const uint8_t b[2] = {r.frames, r.seconds};
            send(c, kPrll, kPreset, kC2Preroll, b, 2, nullptr);
        }
    } else if (j == kList) listReply(c, cmd, data, length);
    else if (j == kIdsi) idSizeReply(c, cmd, data, length);
}

// _VDCP_STDP_CONTROL_COMPLETION: a NAK or no answer ends the request with -1.
void control(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *, uint32_t, uint32_t refcon)
{
    VDCP_DEVICE *c = fromCookie(refcon);
    if (!c) return;
    const uint32_t j = cmd->job;
    // Remembered beside the status bits, so that a play that follows right after a still is sent
    // as Continue even before the next status reply confirms the still.
    c->lastStill = j == kStil;
    if (j == kStil) {
        // The expected state is shown at once instead of at the next poll. Clearing statusValid
        // then keeps lineStatus from asking for the position until a real status has arrived.
        c->status = (c->status | VDCP_S_STILL) & ~(VDCP_S_PLAYING | VDCP_S_IDLE);
        call(c, VDCP_HOOK_STATUS, &c->status);
        c->changed = 1;
        c->statusValid = 0;
    } else if (j == kStop) {
        c->status = (c->status | VDCP_S_IDLE) & ~(VDCP_S_PLAYING | VDCP_S_STILL);
        c->current = 0;
        call(c, VDCP_HOOK_STATUS, &c->status);
        c->changed = 1;
        c->statusValid = 0;
    }
    // Starting, resuming or a record command ends a polling pause early, since its progress has to
    // be followed again.
    if (j == kRecs || j == kRece || j == kPlay || j == kCont) c->pauseDeadline = 0;
    if (VDCP_REQUEST *r = findRequest(c, cmd->refcon2))
        finishRequest(c, r, code == STDP_C_REPLY ? VDCP_OK : VDCP_ERR_FAILED);
}

// _VDCP_CLOSE_RECORD_CLIP_COMPLETION: the clip goes whatever came back; a
// NAK or no answer ends the request with -1.
void recordClosed(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length,
                  uint32_t refcon)
{
    VDCP_DEVICE *c = fromCookie(refcon);
    if (!c) return;
    VDCP_REQUEST *r = findRequest(c, cmd->refcon2);
    if (!r) return;
    VDCP_CLIP *k = r->clip && findClip(c, r->clip->id) ? r->clip : nullptr;
    VDCP_CLIPSPEC spec{};
    if (k) {
        // The reply carries the recorded length, which replaces the planned duration before the
        // spec is handed back.
        if (code == STDP_C_REPLY && length >= 4) k->spec.duration = _VDCP_BCD2TC(data);
        // Copied before the clip is freed, because the completion gets a pointer to it. That
        // pointer is valid only during the callback.
        spec = k->spec;
        removeClip(c, k);
    }
    finishRequest(c, r, code == STDP_C_REPLY ? VDCP_OK : VDCP_ERR_FAILED, k ? &spec : nullptr);
    c->changed = 1;
}

/* ---- the line ---------------------------------------------------------------------------------- */

int32_t selectPort(VDCP_DEVICE *c, bool record)
{
    // For example recPort 1 gives 129. A port setting of 0 means none is configured, and the
    // function then answers 0.
    const uint8_t p = record ? uint8_t(c->prefs.recPort - kRecordBase) : c->prefs.playPort;
    if (record ? !c->prefs.recPort : !c->prefs.playPort) return 0;
    // Compared with the port the device last reported, so no command is sent for a port that is
    // already selected.
    if (p == c->selectedPort) return 1;
    return sendGeneral(c, kSpor, kPreset, kC2SelectPort, &p, 1);
}

// _VDCP_STDP_STATUS.
void lineStatus(STDP_PORT *, int32_t code, int32_t, uint32_t refcon, STDP_CMD **slot)
{
    VDCP_DEVICE *c = fromCookie(refcon);
    if (!c) return;
    switch (code) {
    case STDP_S_IDLE_OFFLINE:
        sendGeneral(c, kDevi, kSense, kC2DeviceType);
        sendGeneral(c, kSyss, kSense, kC2SystemStatus, &kSystemBlocks, 1);
        break;
    case STDP_S_IDLE_ONLINE: {
        // VDCP_PAUSE_POLLING set this time; until it runs out, neither status, position nor system
        // state is polled.
        if (c->pauseDeadline) {
            if (!TIMEOUT_IS_EXPIRED(c->pauseDeadline)) break;
            c->pauseDeadline = 0;
        }
        c->statusOutstanding = uint8_t(sendGeneral(c, kStat, kSense, kC2PortStatus, &kStatusBlocks, 1));
        // The position is asked for only when the last status can be believed. An idle port has
        // none, so "no time" is reported instead.
        if (c->statusValid) {
            if (!(c->status & VDCP_S_IDLE)) {
                const uint8_t which = c->mediaPool ? kTimeWhichMediaPool : kTimeWhich;
                sendGeneral(c, kTime, kSense, kC2Position, &which, 1);
            } else {
                setPosition(c, SMPTE_NO_TIME);
            }
        }
        // The system state is asked for at a slower pace than the port status; a deadline of 0
        // means it was not scheduled yet.
        if (!c->sysDeadline || TIMEOUT_IS_EXPIRED(c->sysDeadline)) {
            c->sysDeadline = TIMEOUT_MARK(0, VDCP_SYSSTAT_SECONDS);
            sendGeneral(c, kSyss, kSense, kC2SystemStatus, &kSystemBlocks, 1);
        }
        break;
    }
    case STDP_S_OFFLINE:
        // Forgotten so that selectPort sends the selection again after the line returns, when the
        // device may have another port selected.
        c->selectedPort = 0;
        c->portOpened = c->statusValid = c->busy = c->statusOutstanding = 0;
        say(c, "[VDCP] Offline", nullptr, true);
        setStatus(c, c->status | VDCP_S_OFFLINE);
        setPosition(c, SMPTE_NO_TIME);
        if (c->listDone) endList(c, VDCP_ERR_FAILED);
        break;
    // Only the questions are sent here; the port is selected when openPortReply sees the answer to
    // the open command.
    case STDP_S_ONLINE: {
        say(c, "[VDCP] Online", nullptr, true);
        setPosition(c, SMPTE_NO_TIME);
        setStatus(c, c->status & ~VDCP_S_OFFLINE);
        sendGeneral(c, kDevi, kSense, kC2DeviceType);
        if (c->prefs.playPort) {
            const uint8_t b[2] = {c->prefs.playPort, 0};
            sendGeneral(c, kPort, kSense, kC2OpenPort, b, 2);
        }
        if (c->prefs.recPort) {
            const uint8_t b[2] = {uint8_t(c->prefs.recPort - kRecordBase), 0};
            sendGeneral(c, kPorn, kSense, kC2OpenPort, b, 2);
        }
        break;
    }
    case STDP_S_OFFER: {
        STDP_CMD *offered = slot ? *slot : nullptr;
        if (!offered) break;
        const uint32_t j = offered->job;
        // While the device is busy, other commands are taken out of the slot. A status request is
        // queued unless one is already under way, because only its reply can clear c->busy again.
        if (c->busy && j != kStat) {
            *slot = nullptr;
            if (!c->statusOutstanding)
                c->statusOutstanding = uint8_t(sendGeneral(c, kStat, kSense, kC2PortStatus, &kStatusBlocks, 1));
            break;
        }
        // The regularly polled jobs are left out of the log; for the others the four characters of
        // the job code are shown.
        if (j != kStat && j != kTime && j != kList && j != kSyss) {
            const char t[5] = {char(j >> 24), char(j >> 16), char(j >> 8), char(j), 0};
            say(c, "[VDCP] Cmd", t);
        }
        break;
    }
    default: break;
    }
}

void reopenLater(CLS_PIPE *pipe) { STDP_PIPE_REOPEN_LATER(pipe, VDCP_REOPEN_SECONDS); }

// _VDCP_PIPE_STATUS.
void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    VDCP_DEVICE *c = fromCookie(owner);
    if (!c) return;
    STDP_PIPE_STATUS_RULE(pipe, code, &c->pipeOpen, VDCP_REOPEN_SECONDS);
}

void dispose(VDCP_DEVICE *c)
{
    // The timer goes first and the port before its pipe, because the port works on that pipe.
    // Reached through VDCP_KILL, directly or when the last running call ends.
    if (c->timer) CP_ASYNC_ABORT(c->timer, 0);
    c->pipe->status = nullptr;   // the port's last write (an AMP channel's stop) reports to nobody
    STDP_PORT_KILL(&c->port);
    CLS_PIPE_KILL(c->pipe, &sPipes);
    MEM_LLD_DISPOSE(&c->requests);
    MEM_LLD_DISPOSE(&c->clips);
    dropList(c);
    MEM_DISPOSE_PTR(&c);
}

using Busy = STDP_HOLD<VDCP_DEVICE, dispose>;

// A queued control command with the request as its refcon; the request
// goes when the command could not be queued.
int32_t queueControl(VDCP_DEVICE *c, VDCP_REQUEST *r, uint32_t job, uint8_t cmd2, const void *data = nullptr,
                     uint32_t count = 0)
{
    // Takes over r in both cases: queued, it is finished by control; not queued, it is freed
    // without its completion, and the 0 tells the caller so.
    if (send(c, job, kImmediate, cmd2, data, count, control, r->id)) return 1;
    removeRequest(c, r);
    return 0;
}
// For actions that need no command: the completion runs before the call returns, so callers must
// be prepared for it inside VDCP_PORT_CONTROL.
int32_t doneAtOnce(VDCP_DEVICE *c, VDCP_REQUEST *r)
{
    finishRequest(c, r, VDCP_OK);
    return 1;
}

}  // namespace

/* ---- conversions ------------------------------------------------------------------------------ */

void _VDCP_TC2BCD(uint32_t tc, uint8_t out[4])
{
    // The lowest byte goes first, so the order on the line is frames, seconds, minutes, hours:
    // 01:02:03:04 is sent as 04 03 02 01. _VDCP_BCD2TC reads it back in the same order.
    for (int i = 0; i < 4; i++) out[i] = bcd(uint8_t(tc >> (8 * i)));
}

uint32_t _VDCP_BCD2TC(const uint8_t in[4])
{
    uint32_t tc = 0;
    for (int i = 0; i < 4; i++) tc |= uint32_t(unbcd(in[i])) << (8 * i);
    return tc;
}

void _VDCP_SHUTTLE_BYTES(double speed, float maxShuttle, uint8_t out[3])
{
    // A speed of 50 with a maxShuttle of 100 gives 0x10000000, sent as 10 00 00, and -50 gives F0
    // 00 00. The lowest byte is dropped. The number fits as long as speed / 100 times maxShuttle /
    // 100 stays below 4.
    int32_t v = int32_t(std::trunc(std::fabs(speed) / 100.0 * kShuttleScale * double(maxShuttle) / 100.0));
    if (speed < 0) v = -v;
    const uint32_t u = uint32_t(v);
    out[0] = uint8_t(u >> 24);
    out[1] = uint8_t(u >> 16);
    out[2] = uint8_t(u >> 8);
}

/* ---- settings, creation and end ------------------------------------------------------------------ */

void VDCP_INIT_PREFS(VDCP_PREFS *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, sizeof *prefs);
    CLS_ADR_INIT(&prefs->adr);
    prefs->maxShuttle = VDCP_MAX_SHUTTLE_DEFAULT;
    prefs->latencyPlaying = VDCP_LATENCY_DEFAULT;
    prefs->latencyCued = VDCP_LATENCY_DEFAULT;
    // The record port stays 0 from the memset, so a new setup plays but opens no record port.
    prefs->playPort = 1;
}

namespace {
// The record's numbers swapped, the address left alone.
void swapNumbers(VDCP_PREFS *p)
{
    // The float is swapped as an integer through memcpy, since its bytes in the wrong order need
    // not be a valid float. Swapping twice gives back the start, so one function serves storing
    // and loading.
    uint32_t f;
    memcpy(&f, &p->maxShuttle, sizeof f);
    f = CORE_BE(f);
    memcpy(&p->maxShuttle, &f, sizeof f);
    p->latencyPlaying = CORE_BE(p->latencyPlaying);
    p->latencyCued = CORE_BE(p->latencyCued);
    p->latencyFix = CORE_BE(p->latencyFix);
}
}  // namespace

void VDCP_PREFS_TO_STORED(const VDCP_PREFS *prefs, uint8_t out[VDCP_PREFS_SIZE])
{
    VDCP_PREFS p = *prefs;
    swapNumbers(&p);
    memcpy(out, &p, sizeof p);
    // Must follow the memcpy: it writes the address in its stored form over the front of the
    // record.
    CLS_ADR_TO_STORED(&prefs->adr, out);
}

void VDCP_PREFS_FROM_STORED(const uint8_t in[VDCP_PREFS_SIZE], VDCP_PREFS *prefs)
{
    memcpy(prefs, in, sizeof *prefs);
    swapNumbers(prefs);
    CLS_ADR_FROM_STORED(in, &prefs->adr);
}

int32_t VDCP_EDIT_PREFS(VDCP_PREFS *prefs)
{
    if (!prefs || !gVDCP_HANDLERS.editPrefs) return 0;
    return gVDCP_HANDLERS.editPrefs(prefs);
}

VDCP_DEVICE *_VDCP_CREATE(const VDCP_PREFS *prefs, VDCP_HOOK hook, uintptr_t refcon, const char *prefix,
                          const STDP_SETTINGS *settings, STDP_STATUS_PROC status)
{
    auto *c = static_cast<VDCP_DEVICE *>(MEM_NEW_PTR(sizeof(VDCP_DEVICE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!c) {
        CP_CORE_ERRORC("[VDCP] No memory for a controller", -108, prefix);
        return nullptr;
    }
    c->prefs = *prefs;
    // Settings with a zero here would turn every shuttle into a standstill, so zero is taken as
    // "not set".
    if (c->prefs.maxShuttle == 0.0f) c->prefs.maxShuttle = VDCP_MAX_SHUTTLE_DEFAULT;
    uint8_t adr[256];
    CLS_ADR_TO_STRING(&prefs->adr, adr);
    char a[256], n[300];
    STR_P2C(adr, a);
    snprintf(n, sizeof n, "%s%s", prefix, a);
    STR_C2P_MAX(n, c->name, VDCP_NAME_MAX);
    c->position = SMPTE_NO_TIME;
    // Registered before the pipe and the port, since both are given the cookie for their
    // callbacks. Each failure below therefore has to unregister it again, along with whatever was
    // made before.
    c->cookie = CP_ASYNC_REGISTER_COOKIE(c);
    c->pipe = CLS_PIPE_NEW(&sPipes, prefs->adr.kind, pipeStatus, c->cookie, 0, 0);
    if (!c->pipe) {
        CP_CORE_ERRORC("[VDCP] No pipe for the server", -1, prefix);
        CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
        MEM_DISPOSE_PTR(&c);
        return nullptr;
    }
    c->pipe->flags |= CLS_PIPE_F_RECONNECT;
    // Until a status reply says otherwise the port counts as down, so VDCP_PORT_CONTROL accepts
    // only loads. Written directly, because there is no hook yet to tell.
    c->status = VDCP_S_PORT_DOWN;
    c->port = STDP_PORT_NEW(settings, c->pipe, status, c->cookie, nullptr);
    if (!c->port) {
        CLS_PIPE_KILL(c->pipe, &sPipes);
        CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
        MEM_DISPOSE_PTR(&c);
        return nullptr;
    }
    // Set last, so the owner is not called before it has received the device.
    c->hook = hook;
    c->refcon = refcon;
    return c;
}

void _VDCP_OPEN(VDCP_DEVICE *c)
{
    CLS_ADR copy = c->prefs.adr;
    // Opening may still be under way or fail at once. Only when it was refused and the pipe is not
    // open either is another attempt scheduled.
    if (!CLS_PIPE_OPEN_ASYNC(c->pipe, &copy) && !CLS_PIPE_IS_OPEN(c->pipe)) reopenLater(c->pipe);
    if (gVDCP_HANDLERS.monitorOpen) c->monitor = gVDCP_HANDLERS.monitorOpen(c);
}

VDCP_DEVICE *VDCP_NEW(const VDCP_PREFS *prefs, VDCP_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    STDP_LINE_38400_8O(&prefs->adr);
    STDP_SETTINGS s{};
    s.type = STDP_TYPE_VDCP;
    s.role = STDP_ROLE_CONTROLLER;
    VDCP_DEVICE *c = _VDCP_CREATE(prefs, hook, refcon, "VDCP @ ", &s, lineStatus);
    if (c) _VDCP_OPEN(c);
    return c;
}

void VDCP_KILL(VDCP_DEVICE **device)
{
    if (!device || !*device) return;
    VDCP_DEVICE *c = *device;
    *device = nullptr;
    // The device is already on its way out and waits for a running call to end, so it must not be
    // taken down twice.
    if (c->dead) return;
    if (c->monitor && gVDCP_HANDLERS.monitorKill) gVDCP_HANDLERS.monitorKill(c->monitor);
    c->monitor = nullptr;
    // From here on, late replies and timers find no device. The pending completions and the hook
    // are dropped without being called.
    CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
    c->hook = nullptr;
    c->cueDone = nullptr;
    c->listDone = nullptr;
    c->dead = 1;
    // If the owner kills the device from inside one of its callbacks, code further up the stack
    // still uses the record; the Busy hold in that call disposes of it when it ends.
    if (!c->depth) dispose(c);
}

void VDCP_IDLE(VDCP_DEVICE *c)
{
    if (!c || c->dead) return;
    // Keeps the record alive while callbacks run below, even if one of them calls VDCP_KILL.
    const Busy busy(c);
    if (c->pipeOpen) STDP_PORT_IDLE(c->port);
    else CLS_PIPE_IDLE(c->pipe);
    if (c->dead) return;
    // A cue that ran out of time is reported as failed. AMP controllers keep their own way of
    // finishing a cue, so they are sent there.
    if (c->cueDeadline && TIMEOUT_IS_EXPIRED(c->cueDeadline) && c->cueDone) {
        if (c->amp) _VDCP_AMP_CUE_CLIP_DONE(c, true);
        else cueDone(c, true);
    }
    if (c->listDone && c->listDeadline && TIMEOUT_IS_EXPIRED(c->listDeadline)) endList(c, VDCP_ERR_FAILED);
}

int32_t VDCP_ABORT_ALL(VDCP_DEVICE *c)
{
    if (!c) return 0;
    for (VDCP_REQUEST *r = c->requests; r; r = reinterpret_cast<VDCP_REQUEST *>(r->links.next)) {
        const VDCP_COMPLETION done = r->completion;
        // The request stays in the list without a completion. The command may still be answered,
        // and the reply then finds and frees it quietly; the owner has already heard
        // VDCP_ERR_ABORTED.
        r->completion = nullptr;
        if (done) done(c, int32_t(r->action), VDCP_ERR_ABORTED, nullptr, 0, r->refcon);
    }
    const VDCP_COMPLETION done = c->cueDone;
    const uintptr_t refcon = c->cueRefcon;
    // Cleared before the callback, so a new cue can be started from it. A listing in progress is
    // not touched by this function.
    c->cueDone = nullptr;
    c->cueState = VDCP_CUE_NONE;
    c->cueDeadline = 0;
    c->followUp = c->followUpClip = 0;
    c->cueForRecord = 0;
    if (done) done(c, VDCP_LOAD_FOR_PLAY, VDCP_ERR_ABORTED, nullptr, 0, refcon);
    return 1;
}

int32_t VDCP_DISK_CONTROL(VDCP_DEVICE *c, int32_t action, uint32_t, VDCP_COMPLETION completion, uintptr_t refcon)
{
    // One listing at a time, and no other action is known here.
    if (!c || action != VDCP_LIST || c->listDone || c->listState) return 0;
    c->listDone = completion;
    c->listRefcon = refcon;
    // Not 0, so duration replies still coming in from an earlier listing are ignored until this
    // one has received its IDs.
    c->listState = VDCP_LIST_REQUESTED;
    c->listDeadline = TIMEOUT_MARK(0, VDCP_LIST_SECONDS);
    dropList(c);
    if (!sendGeneral(c, kList, senseType(c), kC2List)) {
        c->listDone = nullptr;
        c->listState = 0;
        return 0;
    }
    return 1;
}

int32_t VDCP_PORT_CONTROL(VDCP_DEVICE *c, int32_t action, uint32_t, const void *argument, uint32_t id,
                          VDCP_COMPLETION done, uintptr_t refcon, double speed)
{
    // A result of 1 means the completion is called, either before the return or when the reply
    // comes; with 0 it is not called at all.
    if (!c || c->dead) return 0;
    const Busy busy(c);
    const auto *spec = static_cast<const VDCP_CLIPSPEC *>(argument);
    const bool idle = c->status & VDCP_S_IDLE;
    const bool stilled = (c->status & VDCP_S_STILL) || c->lastStill;
    if (action == VDCP_LOAD_FOR_PLAY) {
        if (!spec) return 0;
        // On an idle port the clip is cued now and done waits for it. Otherwise only the local
        // record is made, so that the running clip is not disturbed, and the cue follows when the
        // clip is played.
        if (idle) {
            say(c, "[VDCP] Cue Clip", "kVDCP_LOAD_FOR_PLAY");
            return cueClip(c, spec, done, refcon, 0);
        }
        say(c, "[VDCP] Create Clip", "kVDCP_LOAD_FOR_PLAY");
        VDCP_CLIP *k = openClip(c, spec, 0);
        if (!k) return 0;
        if (done) done(c, VDCP_LOAD_FOR_PLAY, VDCP_OK, &k->spec, k->id, refcon);
        return 1;
    }
    if (action == VDCP_LOAD_FOR_RECORD) return spec ? recordClip(c, spec, done, refcon) : 0;
    if (c->status & VDCP_S_PORT_DOWN) {
        fail(c, "[VDCP] Port Down");
        return 0;
    }
    VDCP_CLIP *clip = findClip(c, id);
    // Made before the action is looked at, so every path below must dispose of r exactly once: by
    // queueControl, doneAtOnce, refuse, removeRequest or a command that carries its id.
    VDCP_REQUEST *r = newRequest(c, action, done, refcon);
    if (!r) return 0;
    auto refuse = [&] {
        removeRequest(c, r);
        return 0;
    };
    auto cueWithFollowUp = [&](uint32_t followUp) {
        if (!clip) {
            say(c, "[VDCP] No Clip loaded");
            return refuse();
        }
        c->followUpClip = id;
        if (followUp == VDCP_PLAY) c->current = id;
        const VDCP_CLIPSPEC s = clip->spec;
        // The cue keeps done and refcon itself and makes a new request for the follow-up if it
        // needs one, so this one goes.
        removeRequest(c, r);
        return cueClip(c, &s, done, refcon, followUp);
    };
    // The transport commands act on what the port is playing. For another clip they are answered
    // with VDCP_OK and nothing is sent.
    const bool onCurrent = !idle && id == c->current;
    switch (action) {
    case VDCP_PLAY:
        if (stilled && id == c->current)
            return queueControl(c, r, kCont, c->mediaPool ? kC2Play : kC2Continue);
        // Id 0 stands for whatever clip is on the port. A clip that is already cued starts
        // directly; any other has to be cued first.
        if (!idle && (id == 0 || id == c->cued)) {
            if ((c->status & VDCP_S_PLAYING) && id == c->current) return doneAtOnce(c, r);
            // Only the sign of the speed counts here; reverse play goes at the fixed kReveSpeed.
            if (speed < 0) return queueControl(c, r, kReve, kC2Variable, kReveSpeed, 3);
            say(c, "[VDCP] Play", "kVDCP_PLAY");
            c->current = id;
            return queueControl(c, r, kPlay, kC2Play);
        }
        say(c, "[VDCP] Play with Cue", "kVDCP_PLAY");
        return cueWithFollowUp(VDCP_PLAY);
    case VDCP_STOP:
        if (idle) return doneAtOnce(c, r);
        return c->prefs.stopAsStill ? queueControl(c, r, kStil, kC2Still) : queueControl(c, r, kStop, kC2Stop);
    case VDCP_STILL:
        if (!idle && (id == 0 || id == c->cued)) {
            if (stilled) return doneAtOnce(c, r);
            c->current = id;
            return queueControl(c, r, kStil, kC2Still);
        }
        return cueWithFollowUp(VDCP_STILL);
    case VDCP_SHUTTLE: {
        if (!onCurrent) return doneAtOnce(c, r);
        if (speed == 0) {
            if (c->profile && queueControl(c, r, kStil, kC2Still)) return 1;
            // The failed queueControl has already freed r, so the zero-speed shuttle that is tried
            // instead needs a request of its own.
            if (c->profile && !(r = newRequest(c, action, done, refcon))) return 0;
            const uint8_t z[3] = {0, 0, 0};
            return queueControl(c, r, kShut, kC2Variable, z, 3);
        }
        // Written as a negated range so that a NaN is refused as well.
        if (!(speed >= -100 && speed <= 100)) return refuse();
        uint8_t b[3];
        _VDCP_SHUTTLE_BYTES(speed, c->prefs.maxShuttle, b);
        return queueControl(c, r, kShut, kC2Variable, b, 3);
    }
    case VDCP_GOTO: {
        if (!onCurrent) return doneAtOnce(c, r);
        if (!argument) return refuse();
        // The move is sent as a distance from the current position: from 00:00:08:00 to
        // 00:00:10:00 at 25 frames a second it is 50, or 00 00 00 32, and 100 for a MediaPool.
        // Backward moves are negative in two's complement.
        int32_t f = int32_t(frames(*static_cast<const uint32_t *>(argument))) - int32_t(frames(c->position));
        if (c->mediaPool) f *= 2;
        const uint8_t b[4] = {uint8_t(uint32_t(f) >> 24), uint8_t(uint32_t(f) >> 16), uint8_t(uint32_t(f) >> 8),
                              uint8_t(f)};
        return queueControl(c, r, kJogg, kC2Jog, b, 4);
    }
    case VDCP_FFWD:
        if (!onCurrent) return doneAtOnce(c, r);
        return queueControl(c, r, kFfd, kC2Variable, kFfdSpeed, 3);
    case VDCP_REWIND:
        if (!onCurrent) return doneAtOnce(c, r);
        return queueControl(c, r, kRewi, kC2Variable, kRewiSpeed, 3);
    case VDCP_JOG: {
        if (!onCurrent) return doneAtOnce(c, r);
        // The limit keeps the conversion to int32_t valid, also for the doubled MediaPool value of
        // just under 2e9. A NaN fails the comparison and is refused.
        if (speed == 0 || !(std::fabs(speed) < 1e9)) return refuse();
        if (c->mediaPool) {
            const uint8_t b = uint8_t(int32_t(std::trunc(2 * speed)));
            return queueControl(c, r, kJogg, kC2Jog, &b, 1);
        }
        const uint32_t v = uint32_t(int32_t(std::trunc(speed)));
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return queueControl(c, r, kJogg, kC2Jog, b, 4);
    }
    case VDCP_CLOSE_CLIP:
        // The stop is sent when this clip is on the port or is the only one open. It carries no
        // request id, so control updates the status but finishes no request; done is called below
        // without waiting.
        if (!idle && (id == c->current || clipCount(c) == 1)) send(c, kStop, kImmediate, kC2Stop, nullptr, 0, control);
        if (clip) removeClip(c, clip);
        removeRequest(c, r);
        if (done) done(c, VDCP_CLOSE_CLIP, VDCP_OK, nullptr, id, refcon);
        return 1;
    case VDCP_NEXTPLAY:
    case VDCP_NEXTSTILL: {
        const bool still = action == VDCP_NEXTSTILL;
        // Without an argument the time is all zero, and a day of 0 means "start now".
        c->timedStart = argument ? *static_cast<const CPT *>(argument) : CPT{};
        if (id && id != c->cued) {
            say(c, "[VDCP] Next Play with Cue");
            if (!clip) return refuse();
            c->followUpClip = id;
            const VDCP_CLIPSPEC s = clip->spec;
            removeRequest(c, r);
            return cueClip(c, &s, done, refcon, uint32_t(action));
        }
        say(c, "[VDCP] Next Play without Cue");
        if (c->timedStart.day) {
            CPT at = c->timedStart;
            // A clip that is already cued reacts with its own latency, latencyCued; cueDone uses
            // latencyPlaying for one that had to be loaded first.
            const int32_t lat = int32_t(c->prefs.latencyCued) + c->prefs.latencyFix;
            if (lat > 0) CPT_SUB_FRAMES(&at, uint32_t(lat));
            else CPT_ADD_FRAMES(&at, uint32_t(-lat));
            c->current = id;
            CPT now;
            CPT_GET(&now);
            if (!CPT_AFTER(&now, &at)) {
                // The last argument lets the timer send Continue if the clip stands in still when
                // it fires. The request is finished now, so VDCP_OK means "scheduled".
                delayedStart(c, &at, still, true);
                say(c, "[VDCP] Inserted Delayed Play From Cueup");
                c->timedStart = CPT{};
                return doneAtOnce(c, r);
            }
        }
        if (still) {
            c->current = id;
            return queueControl(c, r, kStil, kC2Still);
        }
        // Has to be worked out before c->current is overwritten, since it asks whether the halted
        // clip is the same one.
        const bool resume = stilled && id == c->current;
        c->current = id;
        return resume ? queueControl(c, r, kCont, kC2Continue) : queueControl(c, r, kPlay, kC2Play);
    }
    case VDCP_DELETE: {
        if (!spec) return refuse();
        uint8_t b[VDCP_ID_MAX + 1];
        const uint32_t n = putId(spec->id, b);
        if (send(c, kDele, presetType(c), kC2Delete, b, n, control, r->id)) return 1;
        return refuse();
    }
    case VDCP_RECORD_START:
        if (!clip || !clip->record) return refuse();
        return queueControl(c, r, kRecs, kC2Record);
    case VDCP_RECORD_END:
        if (!clip || !clip->record) return refuse();
        // The code sent is a stop, but the job is kRece, so control does not apply its kStop
        // branch: the current clip and status stay until the device reports them.
        return queueControl(c, r, kRece, kC2Stop);
    case VDCP_CLOSE_RECORD: {
        if (!c->profile && !c->k2) send(c, kStop, kImmediate, kC2Stop, nullptr, 0, nullptr);
        // recordClosed needs the clip to store its final duration and remove it, and the request
        // is the only thing that reaches it.
        r->clip = clip;
        if (!clip || !clip->record) return refuse();
        uint8_t b[VDCP_ID_MAX + 1];
        const uint32_t n = putId(clip->spec.id, b);
        if (send(c, kRecc, senseType(c), kC2IdSize, b, n, recordClosed, r->id)) return 1;
        return refuse();
    }
    case VDCP_PAUSE_POLLING:
        c->pauseDeadline = TIMEOUT_MARK(0, VDCP_PAUSE_SECONDS);
        return doneAtOnce(c, r);
    default: return refuse();
    }
}

/* ---- shared with the AMP controller (vdcpint.h) --------------------------------------------- */

void _VDCP_CUE_CLEAR(VDCP_DEVICE *c, VDCP_COMPLETION *done, uintptr_t *refcon)
{
    // Shared by both ways of finishing a cue: the completion is handed out and then forgotten, so
    // the caller can call it with the state already free for a new cue. cueForRecord and cueSpec
    // are left, because cueDone still reads them afterwards.
    c->cueDeadline = 0;
    c->followUp = c->followUpClip = 0;
    c->changed = 1;
    *done = c->cueDone;
    *refcon = c->cueRefcon;
    c->cueDone = nullptr;
    c->cueRefcon = 0;
    c->cueState = VDCP_CUE_NONE;
}

// The functions from here on only pass through to the file-local ones above, so that the AMP
// controller works on clips, requests and lists by the same rules.
VDCP_DEVICE *_VDCP_FROM_COOKIE(uint32_t cookie) { return fromCookie(cookie); }
void _VDCP_SAY(const VDCP_DEVICE *c, const char *text, const char *info, bool always) { say(c, text, info, always); }
void _VDCP_FAIL(const VDCP_DEVICE *c, const char *text) { fail(c, text); }
void _VDCP_SET_STATUS(VDCP_DEVICE *c, uint32_t status) { setStatus(c, status); }
void _VDCP_SET_POSITION(VDCP_DEVICE *c, uint32_t position) { setPosition(c, position); }
VDCP_CLIP *_VDCP_CLIP_FIND(VDCP_DEVICE *c, uint32_t id) { return findClip(c, id); }
VDCP_CLIP *_VDCP_OPEN_CLIP(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, uint8_t record)
{
    return openClip(c, spec, record);
}
void _VDCP_CLIP_REMOVE(VDCP_DEVICE *c, VDCP_CLIP *clip) { removeClip(c, clip); }
uint32_t _VDCP_CLIP_COUNT(const VDCP_DEVICE *c) { return clipCount(c); }
VDCP_REQUEST *_VDCP_REQUEST_NEW(VDCP_DEVICE *c, int32_t action, VDCP_COMPLETION done, uintptr_t refcon)
{
    return newRequest(c, action, done, refcon);
}
VDCP_REQUEST *_VDCP_REQUEST_FIND(VDCP_DEVICE *c, uint32_t id) { return findRequest(c, id); }
void _VDCP_REQUEST_REMOVE(VDCP_DEVICE *c, VDCP_REQUEST *r) { removeRequest(c, r); }
void _VDCP_REQUEST_FINISH(VDCP_DEVICE *c, VDCP_REQUEST *r, int32_t result) { finishRequest(c, r, result); }
void _VDCP_LIST_DROP(VDCP_DEVICE *c) { dropList(c); }
bool _VDCP_LIST_GROW(VDCP_DEVICE *c, uint32_t more) { return growList(c, more); }
void _VDCP_LIST_END(VDCP_DEVICE *c, int32_t result) { endList(c, result); }
// Returned as a pointer because recordClosed is local to this file. Whoever uses it must send the
// command with the device's cookie as refcon and a request id in refcon2, with r->clip set.
STDP_COMPLETION_PROC _VDCP_CLOSE_RECORD_CLIP_COMPLETION(void) { return recordClosed; }
