/*
 * vdcpemu.cpp -- the VDCP disk-server emulator (see vdcpemu.h): creation
 * and end, the clip lists, the command handler and its answers, cues and
 * record preparations, the owner's reports and the idle step.
 */
#include "devices/vdcpemu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "devices/stdp.h"
#include "media/dff.h"
#include "media/fileformat.h"

namespace {

constexpr uint32_t kTagReply = 0x76656D79;   // 'vemy'
constexpr uint32_t kMovie = 0x4D6F6F56;      // 'MooV'
// The bullet between the command's two bytes in its log line (Windows Latin 1).
constexpr char kBullet = '\x95';
constexpr char kDeviceType[] = "Omneon:Director";
constexpr uint8_t kStorageHours = 0x23;      // remaining storage 23:00:00:00
// Preset for the position query: if it comes back unchanged the owner gave no position, and
// position() reports 0.
constexpr uint32_t kPositionNone = 0xFFFFFFFF;
// Variable play: a 24-bit value of 2^21 is play speed.
constexpr double kShuttleUnit = double(1u << 21);
constexpr uint32_t kExtensionChars = 4;      // ".mov"
constexpr uint32_t kFirstScanSeconds = 5;

// Command types (CMD-1's high nibble); the variable-ID forms add 8.
enum : uint8_t {
    kSystem = 0x0,
    kImmediate = 0x1,
    kPreset = 0x2,
    kSense = 0x3,
    kVariable = 0x8,
};
// Commands.
enum : uint8_t {
    // Numbers repeat between the groups: 0x01 is kPlay as an immediate command and kOpenPort as a
    // sense command. command() therefore picks the group before looking at the number.
    kStop = 0x00, kPlay = 0x01, kRecord = 0x02, kStill = 0x04, kStep = 0x05, kContinue = 0x06, kJog = 0x07,
    kVarPlay = 0x08, kImmediateNop = 0x0A,
    kRename = 0x1D, kSelectPort = 0x21, kSelectPort2 = 0x22, kRecordInit = 0x23, kCue = 0x24, kCueData = 0x25,
    kDelete = 0x26, kPresetNop = 0x43,
    kOpenPort = 0x01, kNextList = 0x02, kLastList = 0x03, kPortStatus = 0x05, kPosition = 0x06, kActiveId = 0x07,
    kDeviceTypeCmd = 0x08, kSystemStatus = 0x10, kList = 0x11, kIdSize = 0x14, kIdKnown = 0x16, kAdded = 0x18,
    kDeleted = 0x19,
};

// Pipe list shared by the emulators: creation passes it to STDP_DEVICE_LINE_NEW, and dispose
// passes it to CLS_PIPE_KILL.
CLS_PIPE *sPipes;

void dispose(VDCP_EMULATOR *e);
using Hold = STDP_HOLD<VDCP_EMULATOR, dispose>;

// Callbacks hold a cookie instead of a pointer. dispose unregisters it, so a late callback gets
// null here and must return.
VDCP_EMULATOR *fromCookie(uint32_t cookie) { return static_cast<VDCP_EMULATOR *>(CP_ASYNC_FIND_COOKIE(cookie)); }

uint32_t options(const VDCP_EMULATOR *e) { return VDCP_EMU_OPTIONS(&e->prefs); }

void note(const char *text, const char *info = "", int32_t code = 0)
{
    CP_CORE_MESSAGEC(text, code, info, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}
void noteName(const char *text, const uint8_t *name)
{
    char c[256];
    STR_P2C(name, c);
    note(text, c);
}

void call(VDCP_EMULATOR *e, int32_t kind, int32_t query, int32_t code, void *data, uintptr_t clip)
{
    if (e->hook) e->hook(e, kind, query, code, data, e->refcon, clip);
}
void action(VDCP_EMULATOR *e, int32_t code, void *data = nullptr, uintptr_t clip = 0)
{
    call(e, VDCP_EMU_K_ACTION, 0, code, data, clip);
}
// The owner writes its answer over v. Without a hook, or if the owner leaves it alone, the preset
// is returned.
uint32_t query(VDCP_EMULATOR *e, int32_t what, uint32_t preset, uintptr_t clip)
{
    uint32_t v = preset;
    call(e, VDCP_EMU_K_QUERY, what, 0, &v, clip);
    return v;
}

// A name of at most `max` characters.
void setName(uint8_t *dst, const uint8_t *src, uint32_t max)
{
    // dst needs max + 1 bytes; a longer name is cut, not refused.
    const uint32_t n = src[0] < max ? src[0] : max;
    dst[0] = uint8_t(n);
    memcpy(dst + 1, src + 1, n);
}
// Both lengths are cut to the limit before they are compared, and case is ignored. With a limit of
// 8, "PROMO_01A" and "promo_01B" are the same name, which lets an eight-character ID find a clip
// with a longer name.
bool sameName(const uint8_t *a, const uint8_t *b, uint32_t limit)
{
    const uint32_t na = a[0] < limit ? a[0] : limit, nb = b[0] < limit ? b[0] : limit;
    if (na != nb) return false;
    for (uint32_t i = 1; i <= na; i++)
        if (CHAR_TO_LOWER(a[i]) != CHAR_TO_LOWER(b[i])) return false;
    return true;
}

/* ---- lists ------------------------------------------------------------------------------- */

bool append(VDCP_EMU_LIST *l, const VDCP_EMU_ENTRY &entry)
{
    // The count is 16 bits wide, so a list holds at most 65535 entries. Each append moves the list
    // to a new block, so pointers and references to its entries are stale afterwards. On failure
    // the list is unchanged.
    if (l->count == UINT16_MAX) return false;
    auto *grown = static_cast<VDCP_EMU_ENTRY *>(
        MEM_NEW_PTR(sizeof(VDCP_EMU_ENTRY) * (l->count + 1u), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!grown) {
        CP_CORE_ERRORC("[VDCP EMU] No memory for a clip entry", -108, "VDCP_EMU");
        return false;
    }
    if (l->count) memcpy(grown, l->items, sizeof(VDCP_EMU_ENTRY) * l->count);
    // Copied before the old block is released, so entry may itself lie in this list.
    grown[l->count] = entry;
    // Tests items, not count: removeAt can bring the count to 0 and leave the block allocated.
    if (l->items) MEM_DISPOSE_PTR(&l->items);
    l->items = grown;
    l->count++;
    return true;
}
// Closes the gap and keeps the order. The entries behind i move down, so an index or pointer taken
// earlier no longer fits.
void removeAt(VDCP_EMU_LIST *l, uint16_t i)
{
    if (i >= l->count) return;
    memmove(l->items + i, l->items + i + 1, sizeof(VDCP_EMU_ENTRY) * (l->count - i - 1u));
    l->count--;
}
void clear(VDCP_EMU_LIST *l)
{
    if (l->items) MEM_DISPOSE_PTR(&l->items);
    l->items = nullptr;
    l->count = 0;
}
// `from` handed over to `to` (which is cleared first); `from` is left empty.
void takeOver(VDCP_EMU_LIST *to, VDCP_EMU_LIST *from)
{
    // The block changes hands without any copying, so this cannot fail for want of memory. The two
    // lists must be different ones, or clearing the target would destroy the source.
    clear(to);
    *to = *from;
    *from = {};
}
bool copyList(VDCP_EMU_LIST *to, const VDCP_EMU_LIST &from)
{
    clear(to);
    // If memory runs out, the entries copied so far stay in the target and false is returned.
    for (uint16_t i = 0; i < from.count; i++)
        if (!append(to, from.items[i])) return false;
    return true;
}

int32_t findName(const VDCP_EMU_LIST &l, const uint8_t *name, uint32_t limit)
{
    for (uint16_t i = 0; i < l.count; i++)
        if (sameName(l.items[i].name, name, limit)) return i;
    return -1;
}

// _VDCP_EMU_FIND_CLIP: the clip list first, then the backup list; null when
// the ID is in neither (backup set when found there).
const VDCP_EMU_ENTRY *findClip(const VDCP_EMULATOR *e, const uint8_t *id, bool fixed, bool *backup)
{
    // Fixed IDs are compared on their first VDCP_EMU_FIXED_ID characters, so the first listed clip
    // that matches wins. The pointer returned lies inside a list and is good until that list
    // changes.
    const uint32_t limit = fixed ? VDCP_EMU_FIXED_ID : VDCP_NAME_MAX;
    *backup = false;
    int32_t i = findName(e->clips, id, limit);
    if (i >= 0) return &e->clips.items[i];
    i = findName(e->backup, id, limit);
    if (i < 0) return nullptr;
    *backup = true;
    return &e->backup.items[i];
}

// Restarts the quiet period. List changes and list reads call it, and VDCP_EMU_IDLE publishes
// added and deleted IDs once the period has run out, so a burst of changes comes out as one lot.
void quiet(VDCP_EMULATOR *e) { e->quietDeadline = TIMEOUT_MARK(0, VDCP_EMU_QUIET_SECONDS); }

/* ---- answers ----------------------------------------------------------------------------- */

std::string hexText(const char *head, uint8_t cmd1, uint8_t cmd2, const uint8_t *data, uint32_t count)
{
    return STDP_CMD_TEXT(head, cmd1, kBullet, cmd2, data, count);
}

// The answer is queued on the port without a completion; command() then runs the port so that it
// can leave.
void ack(VDCP_EMULATOR *e)
{
    STDP_CMD_TYPE1(e->port, kTagReply, STDP_CMD1_SPECIAL, STDP_CMD2_ACK, nullptr, 0, nullptr, 0, 0);
    if (options(e) & VDCP_EMU_OPT_LOG) note("[VDCP EMU] Ret", hexText("Cmd: ", 0xFF, 0x00, nullptr, 0).c_str());
}
void nak(VDCP_EMULATOR *e)
{
    const uint8_t err = STDP_NAK_UNDEFINED;
    STDP_CMD_TYPE1(e->port, kTagReply, STDP_CMD1_SPECIAL, STDP_CMD2_NAK, &err, 1, nullptr, 0, 0);
    if (options(e) & VDCP_EMU_OPT_LOG) note("[VDCP EMU] Ret", hexText("Cmd: ", 0xFF, 0x01, &err, 1).c_str());
}
void reply(VDCP_EMULATOR *e, uint8_t type, uint8_t cmd2, const uint8_t *data, uint32_t count)
{
    // An answer repeats the question's number with the top bit set: 0x05 is answered as 0x85.
    const uint8_t c2 = uint8_t(cmd2 | 0x80);
    STDP_CMD_TYPE1(e->port, kTagReply, type, c2, data, count, nullptr, 0, 0);
    if (options(e) & VDCP_EMU_OPT_LOG)
        note("[VDCP EMU] Ret",
             hexText("Cmd: ", uint8_t(type << 4 | (count + 2 > 0x0F ? 0x0F : count + 2)), c2, data, count).c_str());
}

/* ---- clips the owner opens -------------------------------------------------------------- */

void closeOpened(VDCP_EMULATOR *e, VDCP_EMU_OPENED *o)
{
    // The owner hears of a close only for a clip that is set; the record is emptied either way, so
    // a second call is harmless.
    if (o->set) action(e, VDCP_EMU_A_CLOSE, nullptr, o->ref);
    *o = {};
    e->changed = 1;
}
void closeBoth(VDCP_EMULATOR *e)
{
    closeOpened(e, &e->current);
    closeOpened(e, &e->next);
}

// Takes back the two cue bits and leaves an error bit, which the controller finds in its next port
// status that asks for errors.
void failCue(VDCP_EMULATOR *e)
{
    e->status1 &= uint8_t(~(VDCP_EMU_S1_CUE_INIT | VDCP_EMU_S1_BUSY));
    e->errors[1] |= VDCP_EMU_EB_FAILED;
}

// The ID of a command: fixed (8 characters, trailing blanks dropped) or
// length byte and characters; the bytes it took (0: too short).
uint32_t readId(const uint8_t *data, uint32_t count, bool fixed, uint8_t *id)
{
    if (fixed) {
        if (count < VDCP_EMU_FIXED_ID) return 0;
        uint32_t n = VDCP_EMU_FIXED_ID;
        while (n && (data[n - 1] == ' ' || data[n - 1] == 0)) n--;
        id[0] = uint8_t(n);
        memcpy(id + 1, data, n);
        return VDCP_EMU_FIXED_ID;
    }
    // The length byte must be covered by the data: a stated length of 5 needs 6 bytes, so with 5
    // the command counts as too short.
    if (!count || 1u + data[0] > count) return 0;
    setName(id, data, VDCP_NAME_MAX);
    // Returns the length as sent, even if the stored name was cut, so that fields after the ID are
    // found at the right place. 03 and "ABC" give 4.
    return 1u + data[0];
}
// Reads an optional timecode. If fewer than four bytes are left, present is false and the value is
// 0, so a caller can tell a missing field from a zero one.
uint32_t bcdAt(const uint8_t *data, uint32_t count, uint32_t at, bool *present)
{
    *present = at + 4 <= count;
    return *present ? _VDCP_BCD2TC(data + at) : 0;
}

// 2X.23: the recording's clip opened in the recording folder.
void recordInit(VDCP_EMULATOR *e, const uint8_t *data, uint32_t count, bool fixed)
{
    // Prepares a recording in steps: read the ID, mark the port busy, build the clip and its file,
    // close what is open, then ask the owner to open it. The cue ends in
    // VDCP_EMU_ACTION_COMPLETED, or in VDCP_EMU_IDLE when the deadline passes. A command without a
    // usable ID changes nothing.
    uint8_t id[VDCP_ID_MAX + 1];
    const uint32_t used = readId(data, count, fixed, id);
    if (!used) return;
    bool hasDuration = false;
    const uint32_t duration = bcdAt(data, count, used, &hasDuration);
    e->status1 = VDCP_EMU_S1_CUE_INIT | VDCP_EMU_S1_BUSY;
    e->cueDeadline = TIMEOUT_MARK(0, VDCP_EMU_CUE_SECONDS);
    e->cueActive = 1;
    // Stays 0 until a record command arrives; a stop before that takes the clip off the list
    // again.
    e->recordStarted = 0;
    uint8_t name[VDCP_ID_MAX + 1];
    memcpy(name, id, id[0] + 1u);
    if (fixed) STR_CLEANUP_EXTENDED(name, STR_CLEAN_TRAIL_BLANK | STR_CLEAN_LEAD_BLANK);
    name[0] = uint8_t(name[0] < VDCP_NAME_MAX ? name[0] : VDCP_NAME_MAX);
    VDCP_EMU_CLIP clip{};
    clip.flags = VDCP_EMU_CF_NAME | VDCP_EMU_CF_URL;
    memcpy(clip.name, name, name[0] + 1u);
    // The ID names one file inside the recording folder, never a path.
    uint8_t file[256];
    // A separate copy is altered for the file system, so the clip keeps the ID as the controller
    // sent it.
    memcpy(file, name, name[0] + 1u);
    FT_FIX_FILENAME(file);
    while (file[0] && file[1] == '.') file[1] = '_';
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, &e->recordFolder, file, &clip.file);
    CP_FS_OBJ_OBJURL_FROM_FSPEC(&clip.file, clip.url, 0);
    clip.uid = GET_UID();
    if (hasDuration) {
        clip.flags |= VDCP_EMU_CF_POINTS | VDCP_EMU_CF_OUT;
        // No in point is set, so the duration itself serves as the out point.
        clip.out = duration;
    }
    // Recording takes over the port, so the clips open for play are closed before the owner is
    // asked for the new one.
    closeBoth(e);
    e->recordDuration = duration;
    // Filled before the owner is called, because VDCP_EMU_ACTION_COMPLETED reads these fields and
    // a hook may report from inside the call.
    e->cued = {};
    memcpy(e->cued.name, name, name[0] + 1u);
    e->cued.file = clip.file;
    e->cued.duration = duration;
    action(e, VDCP_EMU_A_OPEN_RECORD, &clip);
    e->recording = 1;
}

// 2X.24, 2X.25: a listed clip opened for play.
void cue(VDCP_EMULATOR *e, uint8_t cmd2, const uint8_t *data, uint32_t count, bool fixed)
{
    uint8_t id[VDCP_ID_MAX + 1];
    const uint32_t used = readId(data, count, fixed, id);
    bool backup = false;
    const VDCP_EMU_ENTRY *found = used ? findClip(e, id, fixed, &backup) : nullptr;
    if (!found) {
        noteName("[VDCP EMU] ID Not Found", id);
        e->errors[1] |= VDCP_EMU_EB_NOT_FOUND;
        return;
    }
    uint32_t start = 0, duration = 0;
    bool hasStart = false, hasDuration = false;
    // kCueData brings its points in the command, the duration four bytes after the start. A plain
    // cue takes the listed ones, where 0 means none. A backup clip cued plainly gets no points.
    if (cmd2 == kCueData) {
        start = bcdAt(data, count, used, &hasStart);
        duration = bcdAt(data, count, used + 4, &hasDuration);
    } else if (!backup) {
        start = found->start;
        duration = found->duration;
        hasStart = start != 0;
        hasDuration = duration != 0;
    }
    // Copied by value, because the lists can change before the owner reports the clip as open.
    e->cued = *found;
    e->cued.start = start;
    e->cued.duration = duration;
    e->status1 = VDCP_EMU_S1_CUE_INIT | VDCP_EMU_S1_BUSY;
    e->cueDeadline = TIMEOUT_MARK(0, VDCP_EMU_CUE_SECONDS);
    e->cueActive = 1;
    // Counts the loads under way. VDCP_EMU_ACTION_COMPLETED uses it to drop a clip when a later
    // cue has overtaken it.
    e->pendingCues++;
    VDCP_EMU_CLIP clip{};
    clip.flags = VDCP_EMU_CF_NAME;
    memcpy(clip.name, e->cued.name, e->cued.name[0] + 1u);
    clip.file = e->cued.file;
    if (hasStart) {
        clip.flags |= VDCP_EMU_CF_POINTS | VDCP_EMU_CF_IN;
        clip.in = start;
    }
    if (hasDuration) {
        clip.flags |= VDCP_EMU_CF_POINTS | VDCP_EMU_CF_OUT;
        // The out point is a position, not a length: start 00:00:10:00 with duration 00:00:05:00
        // gives 00:00:15:00.
        clip.out = SMPTE_WORD_ADD(start, SMPTE_WORD2FRAMES(duration));
    }
    action(e, VDCP_EMU_A_OPEN_PLAY, &clip);
}

// Passes transport commands to the owner, mostly for the current clip. Values handed over by
// address, such as the step count, are locals and hold only during the hook call.
void immediate(VDCP_EMULATOR *e, uint8_t cmd2, const uint8_t *data, uint32_t count)
{
    switch (cmd2) {
    case kStop:
        if (e->recording) {
            // The clip was listed when its recording was opened. If nothing was recorded, that
            // entry is removed so the list does not offer an empty clip.
            if (!e->recordStarted) {
                const int32_t i = findName(e->clips, e->cued.name, VDCP_NAME_MAX);
                if (i >= 0) removeAt(&e->clips, uint16_t(i));
            }
            action(e, VDCP_EMU_A_RECORD_STOP, nullptr, e->current.ref);
            action(e, VDCP_EMU_A_RECORD_CLOSE, nullptr, e->current.ref);
            e->recording = 0;
            // Emptied directly and not through closeBoth, since the owner has just been told to
            // close the recording.
            e->current = {};
            e->next = {};
            e->changed = 1;
        } else {
            closeBoth(e);
        }
        break;
    case kPlay:
        // A waiting clip starts before the old one is closed, so the owner has the new picture
        // running when the old one goes. It then becomes current. Without a waiting clip, play
        // acts like continue.
        if (e->next.set) {
            action(e, VDCP_EMU_A_PLAY, nullptr, e->next.ref);
            if (e->current.set) action(e, VDCP_EMU_A_CLOSE, nullptr, e->current.ref);
            e->current = e->next;
            e->next = {};
            e->changed = 1;
            break;
        }
        [[fallthrough]];
    case kContinue: action(e, VDCP_EMU_A_PLAY, nullptr, e->current.ref); break;
    case kRecord:
        if (e->recording) {
            e->recordStarted = 1;
            action(e, VDCP_EMU_A_RECORD_START, nullptr, e->current.ref);
        }
        break;
    case kStill: action(e, VDCP_EMU_A_STILL, nullptr, e->current.ref); break;
    case kStep: {
        int16_t n = 1;
        action(e, VDCP_EMU_A_STEP, &n, e->current.ref);
        break;
    }
    case kJog: {
        int32_t n = 0;
        // Four bytes are a signed big-endian count; with one to three, only the first is read, as
        // a signed byte, so FE means -2.
        if (count >= 4) n = int32_t(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
        else if (count >= 1) n = int8_t(data[0]);
        // The step goes to the owner as 16 bits, so it is clamped instead of wrapped: 40000
        // becomes 32767.
        int16_t c = int16_t(n < INT16_MIN ? INT16_MIN : n > INT16_MAX ? INT16_MAX : n);
        if (options(e) & VDCP_EMU_OPT_LOG) note("[VDCP EMU] Step", "", n);
        action(e, VDCP_EMU_A_STEP, &c, e->current.ref);
        break;
    }
    case kVarPlay: {
        if (count < 3) break;
        int32_t raw = int32_t(uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2]);
        // Extends the sign of the 24-bit value. E00000 becomes -2097152, which is a speed of -100;
        // 100000 gives 50.
        if (raw & 0x800000) raw -= 0x1000000;
        float speed = float(double(raw) / kShuttleUnit * 100.0);
        if (options(e) & VDCP_EMU_OPT_LOG) {
            char t[32];
            snprintf(t, sizeof t, "%g", double(speed));
            note("[VDCP EMU] Shuttle Raw", "", raw);
            note("[VDCP EMU] Shuttle", t);
        }
        action(e, VDCP_EMU_A_SHUTTLE, &speed, e->current.ref);
        break;
    }
    case kImmediateNop: break;
    default: note("[VDCP EMU] Immediate Cmd", "", cmd2); break;
    }
}

// Preset commands carry no result of their own: command() acknowledges them whatever happens here.
// Rename and delete are turned down by setting error bits, which the controller sees in the port
// status.
void preset(VDCP_EMULATOR *e, uint8_t cmd2, const uint8_t *data, uint32_t count, bool fixed)
{
    switch (cmd2) {
    case kRename:
        note("[VDCP EMU] Rename ID");
        e->errors[0] |= VDCP_EMU_EA_RENAME;
        break;
    case kSelectPort:
    case kSelectPort2:
        if (count) e->selectedPort = data[0];
        break;
    case kRecordInit: recordInit(e, data, count, fixed); break;
    case kCue:
    case kCueData: cue(e, cmd2, data, count, fixed); break;
    case kDelete:
        note("[VDCP EMU] Delete ID");
        e->errors[1] |= VDCP_EMU_EB_DELETE;
        break;
    case kPresetNop: break;
    default: note("[VDCP EMU] Preset Cmd", "", cmd2); break;
    }
}

// One part of the list being served: the remaining count, then one ID.
uint32_t listPart(VDCP_EMULATOR *e, bool fixed, uint8_t *out)
{
    // The count leaves out the ID in this part, so a list of three is served with 2, 1 and 0. Past
    // the end the count is 0, and the variable form adds an empty ID.
    const uint16_t rem = e->remaining ? uint16_t(e->remaining - 1) : 0;
    out[0] = uint8_t(rem >> 8);
    out[1] = uint8_t(rem);
    uint32_t n = 2;
    if (e->remaining && e->readIndex < e->serving.count) {
        const uint8_t *name = e->serving.items[e->readIndex++].name;
        e->remaining--;
        if (fixed) {
            memset(out + n, ' ', VDCP_EMU_FIXED_ID);
            memcpy(out + n, name + 1, name[0] < VDCP_EMU_FIXED_ID ? name[0] : VDCP_EMU_FIXED_ID);
            n += VDCP_EMU_FIXED_ID;
        } else {
            // Three bytes are kept for the count and the length byte, so a part does not exceed
            // VDCP_EMU_PART_MAX and can be stored whole for a repeat.
            const uint32_t len = name[0] < VDCP_EMU_PART_MAX - 3 ? name[0] : VDCP_EMU_PART_MAX - 3;
            out[n++] = uint8_t(len);
            memcpy(out + n, name + 1, len);
            n += len;
        }
    } else {
        e->remaining = 0;
        if (!fixed) out[n++] = 0;
    }
    return n;
}
// Freezes a list for reading, so that changes to the clips cannot disturb a controller fetching it
// part by part. Reading also restarts the quiet period, which holds back new reports meanwhile.
void serve(VDCP_EMULATOR *e, uint8_t cmd2)
{
    clear(&e->serving);
    quiet(e);
    if (cmd2 == kList) {
        // The full list already contains the published news, so the published added and deleted
        // lists are dropped along with their flags.
        clear(&e->added);
        clear(&e->deleted);
        e->addedPublished = e->deletedPublished = 0;
        copyList(&e->serving, e->clips);
    } else if (cmd2 == kAdded) {
        // Moved, not copied, so each published lot is served once and the next pending lot can
        // take its place.
        takeOver(&e->serving, &e->added);
        e->addedPublished = 0;
    } else {
        takeOver(&e->serving, &e->deleted);
        e->deletedPublished = 0;
    }
    e->readIndex = 0;
    e->remaining = e->serving.count;
}

// Reduces the owner's flags to one bit, the first match winning. Playing with still gives 0x04,
// recording with still and without pause gives 0x08, and no flag at all gives 0x01.
uint8_t transportBit(uint32_t t)
{
    if (t & (VDCP_EMU_T_FAST | VDCP_EMU_T_FAST2)) return 0x10;
    if (t & VDCP_EMU_T_BIT5) return 0x20;
    if ((t & VDCP_EMU_T_PLAYING) || ((t & VDCP_EMU_T_RECORDING) && !(t & VDCP_EMU_T_STILL))) return 0x04;
    if (t & VDCP_EMU_T_PAUSED) return 0x01;
    if (t & VDCP_EMU_T_STILL) return 0x08;
    return 0x01;
}

// The request's first byte is a map of the groups wanted, and the answer begins with that map. A
// map of 7F fills the buffer exactly: 1 + 2 + 1 + 3 + 1 + 4 + 1 + 3 = 16 bytes, so a new group
// needs a larger one.
void portStatus(VDCP_EMULATOR *e, uint8_t type, const uint8_t *data, uint32_t count)
{
    const uint8_t map = count ? data[0] : 0;
    uint8_t out[16];
    uint32_t n = 0;
    out[n++] = map;
    if (map & 0x01) {
        const uint32_t t = query(e, VDCP_EMU_Q_STATE, 0, e->current.ref);
        uint8_t bit = transportBit(t);
        // A cued clip makes the port no longer idle: a controller takes
        // "done" with "idle" for a cue still to come.
        if (bit == VDCP_EMU_S1_IDLE && (e->status1 & VDCP_EMU_S1_DONE) && (e->current.set || e->next.set)) bit = 0;
        out[n++] = uint8_t(e->status1 | bit);
        out[n++] = e->selectedPort;
    }
    if (map & 0x02) out[n++] = uint8_t((e->deletedPublished ? 0x04 : 0) | (e->addedPublished ? 0x02 : 0));
    if (map & 0x04) {
        memcpy(out + n, e->errors, 3);
        n += 3;
        // Errors are reported once: sending them clears them.
        memset(e->errors, 0, 3);
    }
    // Groups without data are sent as zeros so that later ones keep their place. The order is that
    // of the answer, in which 0x40 comes before 0x20.
    const struct {
        uint8_t bit, bytes;
    } zeros[] = {{0x08, 1}, {0x10, 4}, {0x40, 1}, {0x20, 3}};
    for (const auto &z : zeros)
        if (map & z.bit) {
            memset(out + n, 0, z.bytes);
            n += z.bytes;
        }
    reply(e, type, kPortStatus, out, n);
}

void position(VDCP_EMULATOR *e, uint8_t type, const uint8_t *data, uint32_t count)
{
    uint32_t p = query(e, VDCP_EMU_Q_POSITION, kPositionNone, e->current.ref);
    if (p == kPositionNone) p = 0;
    const uint8_t req = count ? data[0] : 0;
    uint32_t tc = p;
    // Request 0 asks for the time left. Differences are taken in frames and stop at 0: duration
    // 250 and position 100 leave 150, and position 300 leaves 0.
    if (req == 0) tc = SMPTE_FRAMES2TIME(uint32_t(SMPTE_WORD2FRAMES(e->current.duration) > SMPTE_WORD2FRAMES(p)
                                                      ? SMPTE_WORD2FRAMES(e->current.duration) - SMPTE_WORD2FRAMES(p)
                                                      : 0));
    else if (req == 1 && e->current.start)
        tc = SMPTE_FRAMES2TIME(uint32_t(SMPTE_WORD2FRAMES(p) > SMPTE_WORD2FRAMES(e->current.start)
                                            ? SMPTE_WORD2FRAMES(p) - SMPTE_WORD2FRAMES(e->current.start)
                                            : 0));
    uint8_t out[5];
    out[0] = req;
    _VDCP_TC2BCD(tc, out + 1);
    reply(e, type, kPosition, out, sizeof out);
}

// Answers a map of groups with zeros, apart from the storage hours. All groups together need 26 of
// the 40 bytes.
void systemStatus(VDCP_EMULATOR *e, uint8_t type, const uint8_t *data, uint32_t count)
{
    const uint8_t map = count ? data[0] : 0;
    uint8_t out[40] = {};
    uint32_t n = 1;
    out[0] = map;
    if (map & 0x01) {
        // The hours are the last byte of a four-byte timecode, so the three bytes before them stay
        // 0.
        out[n + 3] = kStorageHours;
        n += 8;
    }
    const struct {
        uint8_t bit, bytes;
    } more[] = {{0x40, 6}, {0x02, 2}, {0x04, 1}, {0x08, 2}, {0x10, 4}, {0x20, 2}};
    for (const auto &m : more)
        if (map & m.bit) n += m.bytes;
    reply(e, type, kSystemStatus, out, n);
}

// Each sense command gets exactly one answer, a NAK if it is unknown. Unlike the immediate and
// preset groups, it is served even when remote control was not granted.
void sense(VDCP_EMULATOR *e, uint8_t type, uint8_t cmd2, const uint8_t *data, uint32_t count, bool fixed)
{
    uint8_t out[VDCP_ID_MAX + 4];
    switch (cmd2) {
    case kOpenPort: {
        const uint8_t one = 0x01;
        reply(e, type, cmd2, &one, 1);
        break;
    }
    case kNextList: {
        const uint32_t n = listPart(e, fixed, out);
        // The part is kept so that kLastList can send it again without moving on in the list.
        e->lastPartLength = n < VDCP_EMU_PART_MAX ? n : VDCP_EMU_PART_MAX;
        memcpy(e->lastPart, out, e->lastPartLength);
        e->lastPartType = type;
        reply(e, type, cmd2, out, n);
        break;
    }
    case kLastList:
        quiet(e);
        reply(e, type, cmd2, e->lastPart, e->lastPartLength);
        break;
    case kPortStatus: portStatus(e, type, data, count); break;
    case kPosition: position(e, type, data, count); break;
    case kActiveId: {
        uint32_t n = 0;
        if (!e->current.set) {
            out[n++] = 0x00;
        } else {
            out[n++] = 0x01;
            // The fixed form has no length byte, so a short name is filled up with blanks and a
            // long one is cut.
            if (fixed) {
                memset(out + n, ' ', VDCP_EMU_FIXED_ID);
                memcpy(out + n, e->current.name + 1,
                       e->current.name[0] < VDCP_EMU_FIXED_ID ? e->current.name[0] : VDCP_EMU_FIXED_ID);
                n += VDCP_EMU_FIXED_ID;
            } else {
                memcpy(out + n, e->current.name, e->current.name[0] + 1u);
                n += e->current.name[0] + 1u;
            }
        }
        reply(e, type, cmd2, out, n);
        break;
    }
    case kDeviceTypeCmd:
        reply(e, type, cmd2, reinterpret_cast<const uint8_t *>(kDeviceType), sizeof kDeviceType - 1);
        break;
    case kSystemStatus: systemStatus(e, type, data, count); break;
    case kList:
    case kAdded:
    case kDeleted: {
        // The reply carries the first ID as well as the count; kNextList fetches the rest one by
        // one.
        serve(e, cmd2);
        const uint32_t n = listPart(e, fixed, out);
        e->lastPartLength = n < VDCP_EMU_PART_MAX ? n : VDCP_EMU_PART_MAX;
        memcpy(e->lastPart, out, e->lastPartLength);
        reply(e, type, cmd2, out, n);
        break;
    }
    case kIdSize: {
        uint8_t id[VDCP_ID_MAX + 1];
        bool backup = false;
        const VDCP_EMU_ENTRY *f = readId(data, count, fixed, id) ? findClip(e, id, fixed, &backup) : nullptr;
        // An ID that is unknown or unreadable is answered with a zero duration, not with a NAK.
        memset(out, 0, 4);
        if (f) _VDCP_TC2BCD(f->duration, out);
        reply(e, type, cmd2, out, 4);
        break;
    }
    case kIdKnown: {
        uint8_t id[VDCP_ID_MAX + 1];
        bool backup = false;
        const bool known = readId(data, count, fixed, id) && findClip(e, id, fixed, &backup);
        const uint8_t yes[3] = {0x01, 0x00, 0x00}, no[3] = {0x00, 0x01, 0x00};
        reply(e, type, cmd2, known ? yes : no, 3);
        break;
    }
    default:
        note("[VDCP EMU] Sense Cmd", "", cmd2);
        nak(e);
        break;
    }
}

// _VDCP_EMU_STDP_CMD.
void command(STDP_PORT *, int32_t code, STDP_CMD *rec, const uint8_t *data, uint32_t count, uint32_t refcon)
{
    // Entry for the controller's commands. It renews the remote deadline, asks for remote control
    // when needed, then goes by group to a handler and sends the answer.
    VDCP_EMULATOR *e = fromCookie(refcon);
    if (!e || code != STDP_C_DEVICE || !rec || e->dead) return;
    // The owner may kill the emulator from inside a hook. While the hold lasts, VDCP_EMU_KILL just
    // sets dead, and the memory stays valid until this function is done.
    Hold hold(e);
    e->remoteDeadline = TIMEOUT_MARK(0, VDCP_EMU_REMOTE_SECONDS);
    if (!e->remote) {
        // Preset to yes, so remote control is granted unless the option is on and the owner sets
        // it to 0. After a refusal the next command asks again.
        uint8_t may = 1;
        if (options(e) & VDCP_EMU_OPT_ASK_REMOTE) action(e, VDCP_EMU_A_MAY_REMOTE, &may);
        if (may) {
            e->remote = 1;
            e->changed = 1;
            action(e, VDCP_EMU_A_REMOTE_ON);
        }
    }
    if (options(e) & VDCP_EMU_OPT_LOG) note("[VDCP EMU] Cmd", hexText("CMD: ", rec->cmd1, rec->cmd2, data, count).c_str());
    const uint8_t type = uint8_t(rec->cmd1 >> 4);
    // The top bit of the type tells how IDs are written: type 2 carries the fixed form, type A the
    // same commands with a length byte.
    const bool fixed = !(type & kVariable);
    switch (uint8_t(type & ~kVariable)) {
    case kSystem:
        note("[VDCP EMU] System Cmd", "", rec->cmd2);
        ack(e);
        break;
    case kImmediate:
        // Without remote control the command has no effect but is still acknowledged, so the
        // controller does not see a line error.
        if (e->remote) immediate(e, rec->cmd2, data, count);
        ack(e);
        break;
    case kPreset:
        if (e->remote) preset(e, rec->cmd2, data, count, fixed);
        ack(e);
        break;
    case kSense: sense(e, type, rec->cmd2, data, count, fixed); break;
    default:
        note("[VDCP EMU] Unhandled Command Group", "", type);
        nak(e);
        break;
    }
    // Runs the port now so the answer does not wait for the next idle step; skipped if a hook has
    // killed the emulator.
    if (!e->dead) STDP_PORT_IDLE(e->port);
}

// Keeps the flag by which VDCP_EMU_IDLE chooses between running the port and running the pipe.
void pipeStatus(CLS_PIPE *, uint16_t code, uint32_t owner)
{
    VDCP_EMULATOR *e = fromCookie(owner);
    if (!e) return;
    if (code == CLS_PIPE_S_OPENED) e->pipeOpen = 1;
    else if (code == CLS_PIPE_S_OPEN_FAILED) e->pipeOpen = 0;
}

// Frees everything the emulator owns. VDCP_EMU_NEW also calls it for a half-built one, so the
// monitor and pipe are tested first. The port goes before the pipe it runs on, and the cookie is
// withdrawn before the memory is released.
void dispose(VDCP_EMULATOR *e)
{
    if (e->monitor && gVDCP_EMU_HANDLERS.monitorKill) gVDCP_EMU_HANDLERS.monitorKill(e->monitor);
    e->monitor = nullptr;
    CP_FS_OBJ_HOTFOLDER_KILL(&e->watch);
    CP_FS_OBJ_HOTFOLDER_KILL(&e->backupWatch);
    STDP_PORT_KILL(&e->port);
    if (e->pipe) CLS_PIPE_KILL(e->pipe, &sPipes);
    for (VDCP_EMU_LIST *l : {&e->clips, &e->backup, &e->pendingAdded, &e->added, &e->pendingDeleted, &e->deleted,
                             &e->serving})
        clear(l);
    CP_ASYNC_UNREGISTER_COOKIE(e->cookie);
    MEM_DISPOSE_PTR(&e);
}

// A file's name as a clip name: without a three-character extension unless kept.
void nameOfFile(const VDCP_EMULATOR *e, const CP_FSSPEC *file, uint8_t *name)
{
    setName(name, file->name, VDCP_NAME_MAX);
    const uint32_t n = file->name[0];
    // Positions count from 1, so n - 3 is the fourth character from the end. "clip.mov" has 8
    // characters and a dot at 5, and becomes "clip"; a bare ".mov" is kept whole.
    if (!(options(e) & VDCP_EMU_OPT_KEEP_EXT) && n > kExtensionChars && file->name[n - 3] == '.') {
        const uint32_t cut = n - kExtensionChars;
        name[0] = uint8_t(cut < VDCP_NAME_MAX ? cut : VDCP_NAME_MAX);
    }
}

// Matches by folder and file name, not by clip name, so an entry listed under another name is
// still found for its file.
int32_t findFile(const VDCP_EMU_LIST &l, const CP_FSSPEC *file)
{
    for (uint16_t k = 0; k < l.count; k++)
        if (CP_FS_OBJ_EQUAL(&l.items[k].file, file, CP_FS_OBJ_EQ_NAME | CP_FS_OBJ_EQ_FOLDER)) return k;
    return -1;
}

// A file found or ready in a watched folder: during the folder's first
// scan (mark set) a file seen is taken; afterwards one that became ready.
bool taken(uint32_t code, uint32_t firstScan)
{
    return firstScan ? code == CP_FS_OBJ_HF_NEW : code == CP_FS_OBJ_HF_READY;
}

// _VDCP_EMU_FOLDERHOOK: the watch folder feeds the clip list; files that
// arrive after the first scan are reported as added, files that go as
// deleted.
uint32_t watchHook(CP_FS_OBJ_HOTFOLDER_ITEM *item, uint32_t code, uint32_t, uint32_t refcon)
{
    VDCP_EMULATOR *e = fromCookie(refcon);
    if (!e || e->dead) return 0;
    if (code == CP_FS_OBJ_HF_PASS_END) {
        // The end of the first pass changes what taken() accepts: from here on a file counts when
        // it turns ready, and it can be reported as added.
        e->watchFirstScan = 0;
        return 0;
    }
    if (!item) return 0;
    if (taken(code, e->watchFirstScan)) {
        // A file listed at the first scan is not news when it turns ready.
        const bool report = !e->watchFirstScan && findFile(e->clips, &item->spec) < 0;
        VDCP_EMU_ADD_FILE(e, &item->spec, report ? 1 : 0, nullptr, 0, 0);
    } else if (code == CP_FS_OBJ_HF_GONE) {
        const int32_t i = findFile(e->clips, &item->spec);
        if (i < 0) return 0;
        quiet(e);
        // The entry is copied to the pending list first; after removeAt, index i belongs to the
        // next clip.
        append(&e->pendingDeleted, e->clips.items[i]);
        removeAt(&e->clips, uint16_t(i));
        note("[VDCP EMU] File Removed");
        e->changed = 1;
    }
    return 0;
}

// _VDCP_EMU_BU_FOLDERHOOK: the backup folder feeds the backup list, never
// reported.
uint32_t backupHook(CP_FS_OBJ_HOTFOLDER_ITEM *item, uint32_t code, uint32_t, uint32_t refcon)
{
    VDCP_EMULATOR *e = fromCookie(refcon);
    if (!e || e->dead) return 0;
    if (code == CP_FS_OBJ_HF_PASS_END) {
        e->backupFirstScan = 0;
        return 0;
    }
    if (!item) return 0;
    if (taken(code, e->backupFirstScan)) {
        DATA_DESCRIPTION d{};
        // Files already listed, files that are not movies and files that cannot be described are
        // passed over. Describing comes last, after the other two tests have let the file through.
        if (findFile(e->backup, &item->spec) >= 0 || DEF_FILEFORMATS_DETECT(&item->spec, nullptr) != kMovie ||
            !DFF_DESCRIBE(&item->spec, 0, &d))
            return 0;
        VDCP_EMU_ENTRY entry{};
        nameOfFile(e, &item->spec, entry.name);
        entry.duration = SMPTE_FRAMES2TIME(CPD_TO_FRAMES(&d.duration));
        entry.file = item->spec;
        if (append(&e->backup, entry)) note("[VDCP EMU] Backup File Added");
    } else if (code == CP_FS_OBJ_HF_GONE) {
        const int32_t i = findFile(e->backup, &item->spec);
        if (i < 0) return 0;
        removeAt(&e->backup, uint16_t(i));
        note("[VDCP EMU] Backup File Removed");
    }
    return 0;
}

// A hot folder (ready once stable) on the folder of the settings' object
// address at `offset`; null when none is set or it cannot be watched.
CP_FS_OBJ_HOTFOLDER *watchFolder(VDCP_EMULATOR *e, uint32_t offset, CP_FS_OBJ_HOTFOLDER_PROC hook, uint32_t *mark)
{
    const char *url = VDCP_EMU_FOLDER(&e->prefs, offset);
    CP_FSSPEC folder{};
    if (!url[0] || !CP_FS_OBJ_OBJURL_TO_FSPEC(url, &folder, 0, 0)) return nullptr;
    CP_FS_OBJ_HOTFOLDER *hf = CP_FS_OBJ_HOTFOLDER_SETUP(&folder, CP_FS_OBJ_HF_STABLE, hook, e->cookie);
    if (!hf) {
        CP_CORE_ERRORC("[VDCP EMU] The folder cannot be watched", -43, url);
        return nullptr;
    }
    *mark = TIMEOUT_MARK(0, kFirstScanSeconds) | 1;   // never 0 while the first scan runs
    return hf;
}

}  // namespace

VDCP_EMU_HANDLERS gVDCP_EMU_HANDLERS;

/* ---- settings ------------------------------------------------------------------------------ */

int32_t VDCP_EMU_EDIT_PREFS(VDCP_PREFS *prefs)
{
    if (!prefs || !gVDCP_EMU_HANDLERS.editPrefs) return 0;
    return gVDCP_EMU_HANDLERS.editPrefs(prefs);
}

uint32_t VDCP_EMU_OPTIONS(const VDCP_PREFS *prefs)
{
    uint32_t v = 0;
    // Copied bytewise, since the options live at a plain offset inside the settings block and need
    // not be aligned for a 32-bit read.
    if (prefs) memcpy(&v, reinterpret_cast<const uint8_t *>(prefs) + VDCP_EMU_OPTIONS_OFFSET, sizeof v);
    return v;
}
void VDCP_EMU_SET_OPTIONS(VDCP_PREFS *prefs, uint32_t value)
{
    if (prefs) memcpy(reinterpret_cast<uint8_t *>(prefs) + VDCP_EMU_OPTIONS_OFFSET, &value, sizeof value);
}
char *VDCP_EMU_FOLDER(VDCP_PREFS *prefs, uint32_t offset)
{
    // Points into the settings themselves, so writing through it changes them and it lasts as long
    // as they do.
    return reinterpret_cast<char *>(prefs) + offset;
}

/* ---- creation and end ---------------------------------------------------------------------- */

VDCP_EMULATOR *VDCP_EMU_NEW(const VDCP_PREFS *prefs, VDCP_EMU_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    STDP_LINE_38400_8O(&prefs->adr);
    auto *e = static_cast<VDCP_EMULATOR *>(MEM_NEW_PTR(sizeof(VDCP_EMULATOR), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) {
        CP_CORE_ERRORC("[VDCP EMU] No memory for an emulator", -108, "VDCP_EMU_NEW");
        return nullptr;
    }
    e->prefs = *prefs;
    // Registered before the line is made, because the pipe and port callbacks receive the cookie.
    e->cookie = CP_ASYNC_REGISTER_COOKIE(e);
    if (!STDP_DEVICE_LINE_NEW(&prefs->adr, STDP_TYPE_VDCP, &sPipes, pipeStatus, e->cookie, command, "VDCP_EMU_NEW",
                              &e->pipe, &e->port)) {
        dispose(e);
        return nullptr;
    }
    // The hook is set once the line exists, so a failed creation makes no call to the owner.
    e->hook = hook;
    e->refcon = refcon;
    e->selectedPort = prefs->playPort;
    // The recording folder, else the watch folder.
    VDCP_PREFS *p = &e->prefs;
    const char *rec = VDCP_EMU_FOLDER(p, VDCP_EMU_RECORDING_OFFSET);
    if (!rec[0]) rec = VDCP_EMU_FOLDER(p, VDCP_EMU_WATCH_OFFSET);
    if (rec[0]) CP_FS_OBJ_OBJURL_TO_FSPEC(rec, &e->recordFolder, 0, 0);
    CLS_ADR a = prefs->adr;
    CLS_PIPE_OPEN_ASYNC(e->pipe, &a);
    if (gVDCP_EMU_HANDLERS.monitorOpen) e->monitor = gVDCP_EMU_HANDLERS.monitorOpen(e);
    e->watch = watchFolder(e, VDCP_EMU_WATCH_OFFSET, watchHook, &e->watchFirstScan);
    e->backupWatch = watchFolder(e, VDCP_EMU_BACKUP_OFFSET, backupHook, &e->backupFirstScan);
    return e;
}

void VDCP_EMU_KILL(VDCP_EMULATOR **emulator)
{
    if (!emulator || !*emulator) return;
    // The caller's pointer is emptied first. If a command or idle step is running, the emulator is
    // only marked dead, and the hold in that step disposes of it at the end.
    VDCP_EMULATOR *e = *emulator;
    *emulator = nullptr;
    if (e->depth) e->dead = 1;
    else dispose(e);
}

/* ---- the clip list ----------------------------------------------------------------------- */

int32_t VDCP_EMU_ADD_FILE(VDCP_EMULATOR *e, const CP_FSSPEC *file, int32_t reportAdded, const uint8_t *name,
                          uint32_t duration, uint32_t start)
{
    // Adds or updates one clip. With a name the entry is looked up by name, otherwise by file; a
    // new one is appended if none is found. Zero for start or duration means not given and keeps
    // the listed value, though a file's own duration is read when none is given.
    if (!e) return 0;
    quiet(e);
    uint8_t given[VDCP_NAME_MAX + 1] = {0};
    if (name) setName(given, name, VDCP_EMU_ADD_NAME_MAX);
    note(file ? "[VDCP EMU] File Add" : "[VDCP EMU] File Modifiy");
    // Anything but a movie file is turned down before the list is touched. An entry without a file
    // is allowed.
    if (file && DEF_FILEFORMATS_DETECT(file, nullptr) != kMovie) return 0;
    int32_t i = -1;
    if (name) i = findName(e->clips, given, VDCP_NAME_MAX);
    else if (file)
        i = findFile(e->clips, file);
    if (i >= 0) {
        note("[VDCP EMU] File Updated");
    } else {
        if (!append(&e->clips, VDCP_EMU_ENTRY{})) return 0;
        i = e->clips.count - 1;
        note("[VDCP EMU] File Added");
    }
    // Taken after the append, which moves the block. The later append goes to a different list, so
    // the reference stays good.
    VDCP_EMU_ENTRY &entry = e->clips.items[i];
    if (start) entry.start = start;
    if (duration) {
        entry.duration = duration;
    } else if (file) {
        DATA_DESCRIPTION d{};
        if (DFF_DESCRIBE(file, 0, &d)) entry.duration = SMPTE_FRAMES2TIME(CPD_TO_FRAMES(&d.duration));
    }
    if (name) setName(entry.name, given, VDCP_NAME_MAX);
    else if (file) nameOfFile(e, file, entry.name);
    else STR_C2P("error", entry.name);
    if (file) entry.file = *file;
    if (reportAdded) append(&e->pendingAdded, entry);
    e->changed = 1;
    return 1;
}

int32_t VDCP_EMU_DEL_FILE(VDCP_EMULATOR *e, uint32_t, uint32_t, const uint8_t *name)
{
    if (!e || !name) return 0;
    quiet(e);
    uint8_t n[VDCP_NAME_MAX + 1];
    // Cut to the same length as in VDCP_EMU_ADD_FILE, so that a long name finds the entry stored
    // under its shortened form.
    setName(n, name, VDCP_EMU_ADD_NAME_MAX);
    note("[VDCP EMU] File Remove");
    const int32_t i = findName(e->clips, n, VDCP_NAME_MAX);
    if (i < 0) return 0;
    append(&e->pendingDeleted, e->clips.items[i]);
    removeAt(&e->clips, uint16_t(i));
    note("[VDCP EMU] File Removed");
    e->changed = 1;
    return 1;
}

/* ---- the owner's reports ------------------------------------------------------------------- */

void VDCP_EMU_ACTION_COMPLETED(VDCP_EMULATOR *e, int32_t act, int32_t error, uintptr_t clip)
{
    // The owner calls this when an open it was asked for has ended. Reports for other actions are
    // ignored, and so are those that come when no cue is waiting, for instance after its deadline.
    if (!e || (act != VDCP_EMU_A_OPEN_PLAY && act != VDCP_EMU_A_OPEN_RECORD)) return;
    if (!e->cueActive || !e->cueDeadline) return;
    // With two play cues under way the count goes from 2 to 1 at the first report, whose clip is
    // closed below; the second brings it to 0 and is kept.
    if (e->pendingCues) e->pendingCues--;
    if (e->pendingCues && !error) {
        // A later cue is on its way: this clip is not wanted; the later
        // one keeps the deadline and its report.
        note("[VDCP EMU] Previous Clip Load Cancelled");
        action(e, VDCP_EMU_A_CLOSE, nullptr, clip);
        return;
    }
    e->cueDeadline = 0;
    e->cueActive = 0;
    if (!error) {
        if (e->next.set) action(e, VDCP_EMU_A_CLOSE, nullptr, e->next.ref);
        e->next = {};
        e->next.set = 1;
        e->next.ref = clip;
        memcpy(e->next.name, e->cued.name, e->cued.name[0] + 1u);
        e->next.start = e->cued.start;
        e->next.duration = e->cued.duration;
        // Done replaces the cue bits only if they are still set, so a status changed in the
        // meantime is not overwritten.
        if (e->status1 & VDCP_EMU_S1_CUE_INIT) e->status1 = VDCP_EMU_S1_DONE;
        bool closed = false;
        if (e->current.set) {
            const uint32_t t = query(e, VDCP_EMU_Q_STATE, 0, e->current.ref);
            // A clip that is not running, or is held still, gives way at once and the new one is
            // shown as a still. A playing clip goes on, and the new one waits in next for the play
            // command.
            if (!(t & VDCP_EMU_T_PLAYING) || (t & VDCP_EMU_T_STILL)) {
                action(e, VDCP_EMU_A_CLOSE, nullptr, e->current.ref);
                action(e, VDCP_EMU_A_STILL, nullptr, e->next.ref);
                e->current = {};
                closed = true;
            }
        }
        if (!e->current.set || closed) {
            e->current = e->next;
            e->next = {};
        }
        // A recording is listed as soon as it is opened, with the duration from the command, and
        // is also queued to be reported as added.
        if (act == VDCP_EMU_A_OPEN_RECORD) {
            note("[VDCP EMU] File Added (by Record)");
            VDCP_EMU_ENTRY entry{};
            entry.duration = e->recordDuration;
            entry.file = e->cued.file;
            memcpy(entry.name, e->cued.name, e->cued.name[0] + 1u);
            if (append(&e->clips, entry)) append(&e->pendingAdded, entry);
        }
    } else {
        failCue(e);
    }
    e->changed = 1;
}

/* ---- the idle step -------------------------------------------------------------------------- */

void VDCP_EMU_IDLE(VDCP_EMULATOR *e)
{
    // Runs the timed work: overdue cues, folders, line, reports and remote control. Hooks called
    // on the way may kill the emulator, so dead is checked again between the steps while the hold
    // keeps the memory valid.
    if (!e || e->dead) return;
    Hold hold(e);
    // 1. A cue the owner never reported fails.
    if (e->cueDeadline && TIMEOUT_IS_EXPIRED(e->cueDeadline)) {
        e->cueDeadline = 0;
        if (e->cueActive) {
            e->cueActive = 0;
            // The count is reset so that loads given up here do not make the next cue look
            // overtaken.
            e->pendingCues = 0;
            failCue(e);
        }
    }
    // 2. The watched folders.
    CP_FS_OBJ_HOTFOLDER_SCAN(e->watch);
    if (!e->dead) CP_FS_OBJ_HOTFOLDER_SCAN(e->backupWatch);
    if (e->dead) return;
    // 3.
    if (e->pipeOpen) STDP_PORT_IDLE(e->port);
    else CLS_PIPE_IDLE(e->pipe);
    if (e->dead) return;
    // 4. Added and deleted IDs published after the list was quiet.
    if (e->quietDeadline && TIMEOUT_IS_EXPIRED(e->quietDeadline)) {
        e->quietDeadline = 0;
        // New IDs are published only when the previous lot has been fetched. Otherwise they stay
        // pending; the read that fetches the old lot restarts the quiet period, and they come out
        // after it.
        if (e->pendingAdded.count && !e->added.count) {
            takeOver(&e->added, &e->pendingAdded);
            e->addedPublished = 1;
        }
        if (e->pendingDeleted.count && !e->deleted.count) {
            takeOver(&e->deleted, &e->pendingDeleted);
            e->deletedPublished = 1;
        }
    }
    // Remote control lapses 15 s after the last command.
    if (e->remote && e->remoteDeadline && TIMEOUT_IS_EXPIRED(e->remoteDeadline)) {
        e->remote = 0;
        e->remoteDeadline = 0;
        e->changed = 1;
        // If the owner is asked for remote control, it is also told of its end, after its clips
        // are closed. Without the option only the flag falls and the clips stay open.
        if (options(e) & VDCP_EMU_OPT_ASK_REMOTE) {
            closeBoth(e);
            action(e, VDCP_EMU_A_REMOTE_OFF);
        }
    }
}
