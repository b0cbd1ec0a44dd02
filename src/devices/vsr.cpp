/*
 * vsr.cpp -- the slot-server chassis (see vsr.h): opening and sharing a
 * chassis, the poll cycle and its replies, the slot states and boards
 * reported to the owners, the macro engine and its result texts, clip ids,
 * the clip list, clip information and the chassis clock.
 */
#include "devices/vsr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/msgqueue.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "devices/srs422a.h"
#include "devices/stdp.h"

VSR_HANDLERS gVSR_HANDLERS;

namespace {

// Packs four characters into one number, first character in the top byte, so "stat" becomes
// 0x73746174. The array parameter takes a literal of exactly four characters plus its terminator;
// another length doesn't compile. The casts to uint8_t keep a negative char from spreading its
// sign over the higher bytes.
constexpr uint32_t tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}
// Job tags that travel with each queued command and come back with its reply. stdpDone picks the
// handler by the tag, so two questions that share a command byte still need separate tags.
constexpr uint32_t kStat = tag("stat"), kMsta = tag("msta"), kSlts = tag("slts"), kIpad = tag("ipad"),
                   kDisk = tag("disk"), kSsta = tag("ssta"), kCltc = tag("cltc"), kVsta = tag("vsta"),
                   kVttc = tag("vttc"), kClst = tag("clst"), kCnfo = tag("cnfo"), kDate = tag("date"),
                   kMacr = tag("macr");
// Command bytes. kCmdVtr serves both kVsta and kVttc, told apart by the data byte kVtrStatus or
// kVtrTc, and kCmdStat with the data byte kMstaAsk asks for the macro list instead of the general
// status.
constexpr uint8_t kCmdStat = 0x61, kCmdSlts = 0x6E, kCmdIpad = 0x6B, kCmdDisk = 0x6A, kCmdSsta = 0x68,
                  kCmdCltc = 0x66, kCmdVtr = 0x6D, kCmdClst = 0x64, kCmdCnfo = 0x65, kCmdDate = 0x63;
constexpr uint8_t kMstaAsk = 0xF0, kDiskAsk = 0x40, kVtrStatus = 0x00, kVtrTc = 0x10, kListTag = 0x60,
                  kListAll = 0x10, kInfoTag = 0x60, kNoneFinished = 0xFF, kRefused = 0xFF;
// Reply lengths the tables name.
constexpr uint32_t kStatBytes = 12, kSltsBytes = 17, kIpadBytes = 18, kDiskBytes = 12, kSstaBytes = 15,
                   kCltcBytes = 5, kVstaBytes = 2, kVttcBytes = 5, kDateBytes = 9, kInfoBytes = 66,
                   kListHead = 4;
// The value _SRS422A_BCD2TC yields for a time code that _VSR_POSITION reports as SMPTE_NO_TIME. It
// is compared after the conversion, not with the raw reply bytes.
constexpr uint32_t kNoTc = 0x2D55552D;
constexpr uint8_t kStatusReady = 0x01, kStatusRebooted = 0x02, kStatusBit7 = 0x80;

CLS_PIPE *sPipes;
// The open chassis, linked through their links. VSR_NEW searches this list by address so that
// slots on one address share a chassis, and VSR_KILL unlinks a chassis with its last slot.
VSR_CHASSIS *sChassis;

// Callbacks carry the cookie instead of a pointer, because dispose may have deleted the chassis by
// the time one runs. Callers must test the result for null.
VSR_CHASSIS *fromCookie(uint32_t cookie) { return static_cast<VSR_CHASSIS *>(CP_ASYNC_FIND_COOKIE(cookie)); }

const char *nameOf(const VSR_CHASSIS *c, char *buf)
{
    // The buffer must hold a whole Pascal string and a terminator, so the callers pass 256 bytes.
    STR_P2C(c->name, buf);
    return buf;
}
// A progress message with the chassis's name: with the log flag, or always.
void say(const VSR_CHASSIS *c, const char *text, int32_t code = 0, bool always = false)
{
    if (!always && !c->prefs.log) return;
    char n[256];
    CP_CORE_MESSAGEC(text, code, nameOf(c, n), nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}
void fail(const VSR_CHASSIS *c, const char *text, int32_t code, bool always = false)
{
    if (!always && !c->prefs.log) return;
    char n[256];
    CP_CORE_ERRORC(text, code, nameOf(c, n));
}

uint32_t be32(const uint8_t *b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
void putBe32(uint32_t v, uint8_t *b)
{
    for (int i = 0; i < 4; i++) b[i] = uint8_t(v >> (24 - 8 * i));
}
// Reads n bytes of two decimal digits each, most significant first: 0x01 0x23 gives 1 * 100 + 23 =
// 123.
uint32_t bcdDigits(const uint8_t *b, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v = v * 100 + _VSR_UNBCD(b[i]);
    return v;
}

void stdpDone(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length,
              uint32_t refcon);

int32_t queue(VSR_CHASSIS *c, uint32_t job, uint8_t cmd1, const void *data = nullptr, uint32_t count = 0,
              uint32_t refcon2 = 0)
{
    // The chassis's cookie goes along as refcon, and stdpDone finds the chassis by it. refcon2 is
    // free for the single command; the clock request puts its pending id there. Callers take a
    // zero result as "not queued".
    return STDP_CMD_VSR(c->port, job, cmd1, 0, data, count, stdpDone, c->cookie, refcon2);
}

/* ---- slots and the owners' hooks ---------------------------------------------------------- */

// The first slot record with the number (events for a slot number go to it).
VSR_SLOT *slotOf(VSR_CHASSIS *c, uint16_t number)
{
    for (VSR_SLOT *s = c->slotList; s; s = reinterpret_cast<VSR_SLOT *>(s->links.next))
        if (s->prefs.slot == number) return s;
    return nullptr;
}
// _VSR_BASE_CALL_SLOT_HOOK.
void callHook(VSR_CHASSIS *c, uint16_t number, int32_t event, int32_t code, const void *data)
{
    // The data pointer mostly leads to a local of the caller, so a hook must copy what it wants to
    // keep. A hook may also close slots, the last one included, which is why callers look at
    // c->dead before they go on.
    VSR_SLOT *s = slotOf(c, number);
    if (s && s->hook) s->hook(s, event, code, 0, data, s->refcon);
}

struct FlagBit {
    uint8_t bit;
    uint32_t flag;
};
// Maps the bits of status1 to chassis flags; bit 0x04 has no entry and is ignored. A status1 of
// 0x82 gives VSR_CF_4000 | VSR_CF_1000.
constexpr FlagBit kFlags[] = {
    {0x80, VSR_CF_4000}, {0x40, VSR_CF_0200}, {0x20, VSR_CF_0100}, {0x10, VSR_CF_0400},
    {0x08, VSR_CF_2000}, {0x02, VSR_CF_1000}, {0x01, VSR_CF_0800},
};

// _VSR_BASE_SLOT_STATE_CHANGED.
void slotChanged(VSR_CHASSIS *c, uint32_t i, bool forced)
{
    // Compares with c->previous, so processStatus must update that entry after this call and not
    // before. The values handed to the hooks are copies.
    const VSR_SLOT_STATUS now = c->slots[i], &was = c->previous[i];
    const uint16_t number = uint16_t(i + 1);
    // The owner gets the slot state and the chassis flags in one word. A forced call with an
    // unchanged state therefore still reports, as VSR_HOOK_STATE_AGAIN, since the flags half may
    // have changed.
    if (now.state != was.state || forced) {
        const uint32_t word = now.state | c->flags;
        callHook(c, number, VSR_EV_STATUS, now.state != was.state ? VSR_HOOK_STATE : VSR_HOOK_STATE_AGAIN, &word);
        if (c->dead) return;
    }
    if (now.position != was.position) {
        const uint32_t p = now.position;
        callHook(c, number, VSR_EV_STATUS, VSR_HOOK_POSITION, &p);
    }
    if (now.board != was.board) c->windowRefresh = 1;
}

// Turns the raw bytes stored by the reply handlers into flags and hook calls. chassisIdle runs it
// when newStatus is set, so several replies taken in one idle end in one round of reports. A
// change in either status byte forces a report for each slot, because the flags are part of each
// slot's state word.
void processStatus(VSR_CHASSIS *c)
{
    bool forced = false;
    if (c->status0 != c->lastStatus0 || c->status1 != c->lastStatus1) {
        // Built up from zero each time, so that a flag whose bit has gone off disappears.
        c->flags = 0;
        c->ready = c->status0 & kStatusReady;
        c->rebooted = (c->status0 & kStatusRebooted) != 0;
        c->bit7 = (c->status0 & kStatusBit7) != 0;
        if (c->rebooted) say(c, "[VSR] Rebooted", 0, true);
        for (const FlagBit &f : kFlags)
            if (c->status1 & f.bit) c->flags |= f.flag;
        c->windowRefresh = 1;
        c->lastStatus0 = c->status0;
        c->lastStatus1 = c->status1;
        forced = true;
    }
    for (uint32_t i = 0; i < VSR_SLOTS && !c->dead; i++) {
        if (!forced && c->slots[i] == c->previous[i]) continue;
        // Copied before the hooks run, so that what is remembered as reported is the value the
        // slot had at that moment.
        const VSR_SLOT_STATUS now = c->slots[i];
        slotChanged(c, i, forced);
        c->previous[i] = now;
    }
    c->newStatus = 0;
}

/* ---- the macro engine ----------------------------------------------------------------------- */

bool numberOk(const VSR_CHASSIS *c, uint8_t number, VSR_MACRO **out)
{
    // Macro numbers travel as BCD, and entry v - 1 of the table holds number v. The digit test is
    // needed because _VSR_UNBCD accepts other nibbles: 0x1A would read as 20. The out pointer is
    // written on success and left alone otherwise.
    const uint32_t v = _VSR_UNBCD(number);
    if ((number & 0x0F) > 9 || (number >> 4) > 9 || v < 1 || v > VSR_MACROS) {
        fail(c, "[VSR] Macronum out off range", -1);
        return false;
    }
    VSR_MACRO *m = const_cast<VSR_MACRO *>(&c->macros[v - 1]);
    if (m->number != number) {
        fail(c, "[VSR] Macronum not correct", -1);
        return false;
    }
    *out = m;
    return true;
}
void callDone(VSR_COMPLETION_PROC done, int32_t result, uintptr_t refcon)
{
    if (done) done(result, nullptr, refcon);
}

// _VSR_BASE_MACRO_STARTED.
void macroStarted(VSR_CHASSIS *c, uint8_t number)
{
    // The chassis accepted the command. For the kinds marked atStart this already counts as
    // success, so their completion runs here; the others wait for macroFinished. The completion is
    // cleared before the call, so it can't run a second time when the macro ends.
    VSR_MACRO *m;
    if (!numberOk(c, number, &m)) return;
    m->running = 1;
    if (m->atStart && m->completion) {
        const VSR_COMPLETION_PROC done = m->completion;
        m->completion = nullptr;
        done(VSR_OK, nullptr, m->refcon);
    }
}
// _VSR_BASE_MACRO_ABORTED.
void macroAborted(VSR_CHASSIS *c, uint8_t number)
{
    // Reached on a NAK, and also straight from _VSR_BASE_MACRO_CMD when the command can't be
    // queued. The entry is released before the completion runs, so the completion may start
    // another macro in it.
    VSR_MACRO *m;
    if (!numberOk(c, number, &m)) return;
    fail(c, "[VSR] Macro Abort", int32_t(_VSR_UNBCD(number)));
    const VSR_COMPLETION_PROC done = m->completion;
    m->completion = nullptr;
    m->inUse = m->running = 0;
    callDone(done, VSR_ERR_FAILED, m->refcon);
}
// _VSR_BASE_MACRO_FINISHED.
void macroFinished(VSR_CHASSIS *c, uint8_t number, uint8_t result)
{
    // Called from the status poll with the number and result of a finished macro. A bad result is
    // logged first, even when the entry turns out not to be one that runs here.
    VSR_MACRO *m;
    if (!numberOk(c, number, &m)) return;
    if (result != VSR_OK && result != VSR_R_DONE) {
        char t[256];
        _VSR_MACROCODE_TO_TEXT(result, t, sizeof t);
        fail(c, t, -int32_t(result), true);
    }
    if (!(m->inUse && m->running)) {
        say(c, "[VSR] Unlisted Macro Finsihed");
        return;
    }
    // The chassis already uses this number, so the same command is started again under another
    // one. This entry stays inUse and running, which makes the search for a free entry pass over
    // it.
    if (result == VSR_R_NUMBER_IN_USE) {
        say(c, "[VSR] Macro Retry");
        const uint8_t code = m->code, slot = m->slot, length = m->length;
        uint8_t data[VSR_MACRO_DATA_MAX];
        memcpy(data, m->data, length);
        const VSR_COMPLETION_PROC done = m->completion;
        const uintptr_t refcon = m->refcon;
        // With the code zeroed, this still occupied entry no longer counts as the same macro in
        // the duplicate test of _VSR_BASE_MACRO_CMD. With the completion removed, it belongs to
        // the new entry alone.
        m->code = 0;
        m->completion = nullptr;
        // A zero result means the new start was refused and the completion was not called, so it
        // is called here with VSR_ERR_RETRY.
        if (!_VSR_BASE_MACRO_CMD(c, code, data, length, done, refcon, slot)) callDone(done, VSR_ERR_RETRY, refcon);
        return;
    }
    if (result != VSR_OK && result != VSR_R_DONE) fail(c, "[VSR] Macro Fail", result, true);
    // An atStart macro has already told its owner in macroStarted.
    const VSR_COMPLETION_PROC done = m->atStart ? nullptr : m->completion;
    const uintptr_t refcon = m->refcon;
    m->completion = nullptr;
    m->inUse = m->running = 0;
    // Failures reach the owner as the negative result code, so result 161 arrives as -161; both
    // good results become VSR_OK.
    callDone(done, result == VSR_OK || result == VSR_R_DONE ? VSR_OK : -int32_t(result), refcon);
}
// Counts the entries believed to be running here; statReply compares it with the chassis's own
// count to notice when the two have drifted apart.
uint32_t runningCount(const VSR_CHASSIS *c)
{
    uint32_t n = 0;
    for (const VSR_MACRO &m : c->macros) n += m.running != 0;
    return n;
}
// The 'msta' reply: the macros the chassis runs.
void macroSync(VSR_CHASSIS *c, const uint8_t *data, uint32_t length)
{
    // Numbers start at byte 1, so a reply shorter than two bytes lists no macro.
    if (length < 2) {
        // The chassis runs none: the entries it no longer knows end failed
        // (their owners' commands would otherwise wait for ever).
        for (VSR_MACRO &m : c->macros) {
            // An earlier completion in this loop may have closed the last slot; the rest are then
            // left alone.
            if (!m.running || c->dead) continue;
            fail(c, "[VSR] Macro was in running state", -1);
            const VSR_COMPLETION_PROC done = m.completion;
            m.completion = nullptr;
            m.inUse = m.running = 0;
            callDone(done, VSR_ERR_FAILED, m.refcon);
        }
        return;
    }
    for (uint32_t i = 1; i < length; i++) {
        VSR_MACRO *m;
        // A macro the chassis runs but this table has as free is marked as taken, so that no new
        // command gets its number. It has no completion and is released by its finish report or by
        // a later empty list.
        if (!numberOk(c, data[i], &m) || m->inUse || m->running) continue;
        m->inUse = m->running = 1;
        say(c, "[VSR] Sync Macro's Check", -int32_t(data[i]));
    }
}

// Ends the waiting completions and puts the chassis back to a state from which coming online loads
// everything afresh. The macro entries keep their inUse and running marks; if the chassis then
// reports that it runs none, macroSync releases the running ones, without a second call because
// the completions are gone.
void offline(VSR_CHASSIS *c)
{
    say(c, "[VSR] Offline", 0, true);
    for (VSR_MACRO &m : c->macros) {
        if (c->dead) return;
        const VSR_COMPLETION_PROC done = m.completion;
        m.completion = nullptr;
        callDone(done, VSR_ERR_FAILED, m.refcon);
    }
    if (c->dead) return;
    // The next online idle loads the clip list again.
    c->listRequest = 1;
    c->ready = 0;
    c->status0 = 0;
    c->status1 = kStatusRebooted;   // chassis flag 0x1000 at the next idle
    c->newStatus = 1;
    // With the board types and the reported marks cleared, reportBoard announces the boards again
    // once the chassis is ready and has answered the slot question.
    for (VSR_SLOT_STATUS &s : c->slots) s.board = 0;
    for (VSR_SLOT *s = c->slotList; s; s = reinterpret_cast<VSR_SLOT *>(s->links.next)) s->boardReported = 0;
}

/* ---- the clip list ----------------------------------------------------------------------------- */

void listFailed(VSR_CHASSIS *c)
{
    // Drops the partial list but leaves c->clips as it was, so the last complete list stays in use
    // until the retry at the next online idle succeeds.
    c->listRequest = 1;
    c->loading.clear();
    c->loading.shrink_to_fit();
    c->listBusy = 0;
    c->windowRefresh = 1;
}
// Asks for the page of ids that starts at a 1-based index, sent as two BCD bytes: index 1234 goes
// out as 0x12 0x34. Four digits are the limit of this form.
int32_t askList(VSR_CHASSIS *c, uint16_t index)
{
    const uint8_t d[4] = {kListTag, _VSR_BCD(index / 100), _VSR_BCD(index % 100), kListAll};
    c->nextIndex = index;
    return queue(c, kClst, kCmdClst, d, sizeof d);
}
// _VSR_CLIPLIST_LOAD_COMPLETION: the chassis prepared its list.
void listPrepared(int32_t result, const void *, uintptr_t refcon)
{
    // Runs when the VSR_M_LIST macro has finished, because the pages can be read after the chassis
    // has prepared the list. The refcon is the cookie, looked up again since the chassis may be
    // gone by then.
    VSR_CHASSIS *c = fromCookie(uint32_t(refcon));
    if (!c) return;
    c->loading.clear();
    if (result != VSR_OK || !askList(c, 1)) listFailed(c);
}
// _VSR_CLIPLIST_LIST_COMPLETION.
void listReply(VSR_CHASSIS *c, int32_t code, const uint8_t *data, uint32_t length)
{
    if (code != STDP_C_REPLY || length < kListHead || data[0] == kRefused) return listFailed(c);
    // A page has a head of four bytes (tag, start index in two BCD bytes, BCD count) and then four
    // bytes for each id. A count of zero means the index lies past the end and the list is
    // complete.
    const uint32_t n = _VSR_UNBCD(data[3]);
    if (n > 0) {
        // Only the ids the reply carries, whatever its count says.
        const uint32_t carried = (length - kListHead) / 4;
        for (uint32_t i = 0; i < n && i < carried; i++) c->loading.push_back(be32(data + kListHead + 4 * i));
        // The next page starts where this one ends: start 1 with count 0x10, which is ten, asks
        // for index 11 next.
        const uint32_t start = bcdDigits(data + 1, 2);
        if (!askList(c, uint16_t(start + n))) c->listRequest = 1;
        return;
    }
    // The new list replaces the old one in a single step after the last page, so users of c->clips
    // don't see a half-loaded list.
    c->clips.swap(c->loading);
    c->loading.clear();
    c->listBusy = 0;
    c->windowRefresh = 1;
    say(c, "[VSR] Get Clip ID's is Done", int32_t(c->clips.size()));
}

/* ---- clip information --------------------------------------------------------------------- */

void infoEnd(VSR_CHASSIS *c, int32_t result)
{
    // infoDone also marks that a load is under way. It is taken out before the call so that the
    // completion may start a new load. The table passed on is c->info itself, which the next load
    // overwrites, so the receiver must copy what it needs.
    const VSR_COMPLETION_PROC done = c->infoDone;
    const uintptr_t refcon = c->infoRefcon;
    c->infoDone = nullptr;
    c->listBusy = 0;
    c->windowRefresh = 1;
    if (done) done(result, result == VSR_OK ? c->info.data() : nullptr, refcon);
}
void infoLoaded(int32_t result, const void *, uintptr_t refcon);
void infoReply(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *data, uint32_t length, uint32_t refcon);
// Starts one round for the clip at infoIndex, which must be below the size of c->info: the
// VSR_M_INFO macro, then infoLoaded queues the question, then infoReply stores the answer and
// calls this again for the next clip. The chain ends in infoEnd.
bool infoNext(VSR_CHASSIS *c, uint8_t slot)
{
    uint8_t id[4];
    putBe32(c->info[c->infoIndex].id, id);
    return _VSR_BASE_MACRO_CMD(c, VSR_M_INFO, id, 4, infoLoaded, c->cookie, slot) != 0;
}
// _VSR_CLIPLIST_LOAD_INFO_COMPLETION.
void infoLoaded(int32_t result, const void *, uintptr_t refcon)
{
    VSR_CHASSIS *c = fromCookie(uint32_t(refcon));
    // Without infoDone the load has already ended, and a late callback must not touch the table.
    if (!c || !c->infoDone) return;
    if (result != VSR_OK) return infoEnd(c, VSR_ERR_LIST);
    if (!_VSR_QUEUE_CLIPINFO(c, c->info[c->infoIndex].id, infoReply, c->cookie)) infoEnd(c, VSR_ERR_LIST);
}
// _VSR_CLIPLIST_INFO_COMPLETION.
void infoReply(STDP_PORT *, int32_t code, const STDP_CMD *, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    VSR_CHASSIS *c = fromCookie(refcon);
    if (!c || !c->infoDone) return;
    if (code != STDP_C_REPLY) return infoEnd(c, VSR_ERR_LIST);
    // A reply of the wrong length or tag leaves the entry with just its id, and the chain goes on
    // with the next clip.
    _VSR_READ_CLIPINFO(data, length, &c->info[c->infoIndex], VSR_CLIPNAME_MAX);
    if (++c->infoIndex >= c->info.size()) return infoEnd(c, VSR_OK);
    if (!infoNext(c, 0)) infoEnd(c, VSR_ERR_LIST);
}
int32_t loadInfo(VSR_CHASSIS *c, uint8_t slot, VSR_COMPLETION_PROC done, uintptr_t refcon)
{
    // One load runs at a time, as infoIndex and the table are shared. A refusal is told through
    // the completion, so the function returns 1 here as well and the caller must not report the
    // failure again.
    if (c->infoDone || c->clips.empty()) {
        if (done) done(VSR_ERR_LIST, nullptr, refcon);
        return 1;
    }
    c->infoIndex = 0;
    // The ids are copied first, so a clip deleted from c->clips during the load doesn't shift the
    // entries under infoIndex.
    c->info.assign(c->clips.size(), VSR_CLIPINFO{});
    for (size_t i = 0; i < c->clips.size(); i++) c->info[i].id = c->clips[i];
    // Must be set before infoNext: if the macro command can't be queued, infoLoaded runs before
    // infoNext returns, and it needs infoDone to pass the failure on.
    c->infoDone = done;
    c->infoRefcon = refcon;
    c->listBusy = 1;
    c->windowRefresh = 1;
    if (!infoNext(c, slot)) {
        c->infoDone = nullptr;
        c->listBusy = 0;
        if (done) done(VSR_ERR_LIST, nullptr, refcon);
    }
    return 1;
}

/* ---- the clock ------------------------------------------------------------------------------ */

// _VSR_BASE_STDP_CLOCK_COMPLETION.
void clockReply(VSR_CHASSIS *c, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length)
{
    // Several clock requests may be waiting, so the reply is matched by the id that
    // VSR_BASE_CONTROL sent as refcon2. The entry is erased before its completion runs, which
    // leaves the completion free to ask again.
    VSR_COMPLETION_PROC done = nullptr;
    uintptr_t refcon = 0;
    for (size_t i = 0; i < c->pending.size(); i++)
        if (c->pending[i].id == cmd->refcon2) {
            done = c->pending[i].done;
            refcon = c->pending[i].refcon;
            c->pending.erase(c->pending.begin() + long(i));
            break;
        }
    if (!done) return;
    if (code != STDP_C_REPLY || length < kDateBytes) return done(VSR_ERR_FAILED, nullptr, refcon);
    DT_DATE d{};
    // The year comes in two BCD bytes, the hundreds in the later one: 0x20 in byte 8 and 0x24 in
    // byte 7 make 2024.
    d.year = int16_t(_VSR_UNBCD(data[8]) * 100 + _VSR_UNBCD(data[7]));
    d.month = int16_t(_VSR_UNBCD(data[6]));
    d.day = int16_t(_VSR_UNBCD(data[5]));
    // Fills in d.gdn from year, month and day; the result carries the date as this day number.
    DT_DATE_TO_GDN(&d);
    // The converted time code holds one binary field per byte, hours on top: 0x0A1E0F05 is
    // 10:30:15:05.
    const uint32_t tc = _SRS422A_BCD2TC(data + 1);
    CPT t{};
    t.hours = uint8_t(tc >> 24);
    t.minutes = uint8_t(tc >> 16);
    t.seconds = uint8_t(tc >> 8);
    t.frames = uint8_t(tc);
    t.day = d.gdn;
    done(VSR_OK, &t, refcon);
}

/* ---- replies ---------------------------------------------------------------------------------- */

void statReply(VSR_CHASSIS *c, const uint8_t *data, uint32_t length)
{
    // Byte layout as used here: 0 and 1 status, 2 and 3 number and result of a finished macro, 4
    // the running count, 7 to 11 the states of the first five slots. The VTR slot's state comes
    // from its own question below. The bytes are just stored; processStatus reports them later.
    if (length < kStatBytes) return;
    c->status0 = data[0];
    c->status1 = data[1];
    c->runningReported = data[4];
    for (uint32_t i = 0; i < 5; i++) c->slots[i].state = data[7 + i];
    c->newStatus = 1;
    // Must come before the count is compared. Otherwise the macro that has just finished would
    // still count as running here and cause a needless sync.
    if (data[2] != kNoneFinished) macroFinished(c, data[2], data[3]);
    if (c->dead) return;
    if (data[4] != runningCount(c)) {
        say(c, "[VSR] Sync Macro's");
        queue(c, kMsta, kCmdStat, &kMstaAsk, 1);
    }
    // Each poll goes on with the details of the slots that have an owner; the answers lead to the
    // position questions in slotReply and stdpDone.
    for (VSR_SLOT *s = c->slotList; s; s = reinterpret_cast<VSR_SLOT *>(s->links.next)) {
        const uint8_t n = uint8_t(s->prefs.slot);
        if (n == VSR_VTR_SLOT) queue(c, kVsta, kCmdVtr, &kVtrStatus, 1);
        else queue(c, kSsta, kCmdSsta, &n, 1);
    }
}
void sltsReply(VSR_CHASSIS *c, const uint8_t *data, uint32_t length)
{
    if (length < kSltsBytes) return;
    c->version[0] = data[2];
    c->version[1] = data[3];
    // One board type every three bytes from byte 4, so the fifth lies in byte 16, the last of the
    // 17 bytes required above.
    for (uint32_t i = 0; i < 5; i++) c->slots[i].board = data[4 + 3 * i];
    // The reply is not asked about the VTR slot; its board type is fixed.
    c->slots[VSR_VTR_SLOT - 1].board = VSR_BOARD_VTR;
    c->newStatus = 1;
    c->windowRefresh = 1;
}
void ipadReply(VSR_CHASSIS *c, const uint8_t *data, uint32_t length)
{
    if (length < kIpadBytes) return;
    memcpy(c->identity, data, sizeof c->identity);
    c->ip = be32(data + 6);
    c->address2 = be32(data + 10);
    c->address3 = be32(data + 14);
    c->windowRefresh = 1;
}
// All numbers are BCD: the clip count in bytes 1 and 2, the size in 3 to 5 and the used space in 6
// to 8. A new clip count just refreshes the window, while a new size or usage is also reported to
// the owners.
void diskReply(VSR_CHASSIS *c, const uint8_t *data, uint32_t length)
{
    if (length != kDiskBytes) return;
    const int32_t count = int32_t(bcdDigits(data + 1, 2));
    const int32_t size = int32_t(bcdDigits(data + 3, 3)), used = int32_t(bcdDigits(data + 6, 3));
    if (count != c->clipCount) {
        c->clipCount = count;
        c->windowRefresh = 1;
    }
    if (size == c->diskSize && used == c->diskUsed) return;
    c->diskSize = size;
    c->diskUsed = used;
    c->windowRefresh = 1;
    // Used 250 of 1000 gives 25. A size of zero would divide by zero, so it reads as 100, a full
    // disk.
    const float percent = size ? float(used) / float(size) * 100.0f : 100.0f;
    // Goes up to, but not including, slot VSR_SLOTS. The loop stops as soon as a hook has closed
    // the chassis.
    for (uint16_t n = 1; n < VSR_SLOTS && !c->dead; n++) callHook(c, n, VSR_EV_STATUS, VSR_HOOK_DISK, &percent);
}
// A decoder or encoder slot is asked in two steps: the kSsta reply names what is loaded, and its
// four bytes go back out with the slot number to ask for the position, which the kCltc reply
// brings. With SMPTE_NO_TIME as the loaded value there is no second question, and the position
// keeps its last value.
void slotReply(VSR_CHASSIS *c, uint32_t job, const uint8_t *data, uint32_t length)
{
    const uint8_t n = length ? data[0] : 0;
    // An empty reply counts as slot 0 and is dropped here too. The test also keeps the index below
    // within the slots before the VTR.
    if (n < 1 || n >= VSR_VTR_SLOT) return;
    VSR_SLOT_STATUS &s = c->slots[n - 1];
    if (job == kSsta) {
        if (length != kSstaBytes) return;
        s.loaded = be32(data + 1);
        if (s.loaded == SMPTE_NO_TIME) return;
        uint8_t d[5] = {n};
        memcpy(d + 1, data + 1, 4);
        queue(c, kCltc, kCmdCltc, d, sizeof d);
    } else if (length == kCltcBytes) {
        s.position = _VSR_POSITION(data + 1);
    }
}
// Folds the VTR's status codes into the slot states the owners know; a code without a case becomes
// VSR_ST_OTHER.
uint8_t vtrState(uint8_t code)
{
    switch (code) {
    case 0x00:
    case 0x05:
    case 0x15: return VSR_ST_IDLE;
    case 0x10: return VSR_ST_PLAYING;
    case 0x12:
    case 0x13:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28: return VSR_ST_SHUTTLE;
    case 0x17: return VSR_ST_VTR_17;
    case 0x40: return VSR_ST_STILL;
    default: return VSR_ST_OTHER;
    }
}

// _VSR_BASE_STDP_COMPLETION.
void stdpDone(STDP_PORT *, int32_t code, const STDP_CMD *cmd, const uint8_t *data, uint32_t length, uint32_t refcon)
{
    VSR_CHASSIS *c = fromCookie(refcon);
    if (!c || c->dead) return;
    const uint32_t job = cmd->job;
    // Macro, clock and list answers are handled before the test for STDP_C_REPLY, because somebody
    // waits for them and must hear of a failure too. The status questions are simply dropped on
    // failure, as the next poll asks again.
    if (job == kMacr) {
        // cmd2 carries the macro's BCD number, put there by _VSR_BASE_MACRO_CMD.
        if (code == STDP_C_NAK) macroAborted(c, cmd->cmd2);
        else macroStarted(c, cmd->cmd2);
        return;
    }
    if (job == kDate) return clockReply(c, code, cmd, data, length);
    if (job == kClst) return listReply(c, code, data, length);
    if (code != STDP_C_REPLY) return;
    VSR_SLOT_STATUS &vtr = c->slots[VSR_VTR_SLOT - 1];
    if (job == kStat) statReply(c, data, length);
    else if (job == kSlts) sltsReply(c, data, length);
    else if (job == kIpad) ipadReply(c, data, length);
    else if (job == kDisk) diskReply(c, data, length);
    else if (job == kSsta || job == kCltc) slotReply(c, job, data, length);
    else if (job == kVsta && length >= kVstaBytes) {
        vtr.state = vtrState(data[1]);
        // The time code is asked for after the status has arrived, so each poll updates the VTR in
        // two steps.
        queue(c, kVttc, kCmdVtr, &kVtrTc, 1);
    } else if (job == kVttc && length >= kVttcBytes) {
        vtr.position = _VSR_POSITION(data + 1);
    } else if (job == kMsta) {
        macroSync(c, data, length);
    }
}

void askIdentity(VSR_CHASSIS *c)
{
    queue(c, kSlts, kCmdSlts);
    queue(c, kIpad, kCmdIpad);
}

// _VSR_BASE_STDP_STATUS: the poll cycle.
void lineStatus(STDP_PORT *, int32_t code, int32_t, uint32_t refcon, STDP_CMD **)
{
    // Each time the line is idle and online, one round of questions is queued. identityRequest,
    // diskRequest and listRequest are one-shot wishes set elsewhere and served here; the status
    // question goes out every time and keeps slots and macros current.
    VSR_CHASSIS *c = fromCookie(refcon);
    if (!c || c->dead) return;
    switch (code) {
    case STDP_S_IDLE_ONLINE:
        if (c->identityRequest) {
            askIdentity(c);
            c->identityRequest = 0;
        }
        if (c->diskRequest) {
            queue(c, kDisk, kCmdDisk, &kDiskAsk, 1);
            c->diskRequest = 0;
        }
        queue(c, kStat, kCmdStat);
        if (c->listRequest) {
            c->listBusy = 1;
            c->windowRefresh = 1;
            c->nextIndex = 1;
            // The wish stays set when the macro is refused, for example with no free entry, and is
            // tried again at the next idle.
            if (_VSR_BASE_MACRO_CMD(c, VSR_M_LIST, nullptr, 0, listPrepared, c->cookie, 0)) c->listRequest = 0;
        }
        break;
    case STDP_S_IDLE_OFFLINE:
        say(c, "[VSR] Looking for VSR", 0, true);
        // While offline, the identity questions serve as the call that a chassis coming back can
        // answer.
        askIdentity(c);
        break;
    case STDP_S_OFFLINE: offline(c); break;
    case STDP_S_ONLINE: say(c, "[VSR] Online", 0, true); break;
    default: break;
    }
}

// _VSR_BASE_PIPE_STATUS.
void pipeStatus(CLS_PIPE *, uint16_t code, uint32_t owner)
{
    VSR_CHASSIS *c = fromCookie(owner);
    if (!c) return;
    // pipeOpen decides whether chassisIdle drives the port or the pipe. Other codes leave it
    // unchanged.
    if (code == CLS_PIPE_S_OPENED) c->pipeOpen = 1;
    else if (code == CLS_PIPE_S_OPEN_FAILED) c->pipeOpen = 0;
}

// Frees a chassis that VSR_KILL has already unlinked. The cookie goes before the port and the
// pipe, so that a callback made while they close no longer finds the chassis, and the port goes
// before the pipe it was made on.
void dispose(VSR_CHASSIS *c)
{
    if (c->monitor && gVSR_HANDLERS.monitorKill) gVSR_HANDLERS.monitorKill(c->monitor);
    c->monitor = nullptr;
    CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
    c->pipe->status = nullptr;
    STDP_PORT_KILL(&c->port);
    CLS_PIPE_KILL(c->pipe, &sPipes);
    delete c;
}
using Busy = STDP_HOLD<VSR_CHASSIS, dispose>;

// _VSR_BASE_CREATE: a new chassis on the address, or null.
VSR_CHASSIS *create(const VSR_PREFS *prefs)
{
    STDP_LINE_38400_8(&prefs->adr, C_PARITY_EVEN);
    auto *c = new (std::nothrow) VSR_CHASSIS{};
    if (!c) {
        CP_CORE_ERRORC("[VSR] No memory for a chassis", -108, nullptr);
        return nullptr;
    }
    // Entry i gets the BCD form of i + 1, so entry 9 has number 0x10. numberOk relies on this.
    for (uint32_t i = 0; i < VSR_MACROS; i++) c->macros[i].number = _VSR_BCD(i + 1);
    c->prefs = *prefs;
    // Registered before the pipe and the port are made, since both are given the cookie for their
    // callbacks. Each failure below undoes what has been made so far.
    c->cookie = CP_ASYNC_REGISTER_COOKIE(c);
    c->pipe = CLS_PIPE_NEW(&sPipes, prefs->adr.kind, pipeStatus, c->cookie, 0, 0);
    if (!c->pipe) {
        CP_CORE_ERRORC("[VSR] No pipe for the chassis", -1, nullptr);
        CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
        delete c;
        return nullptr;
    }
    uint8_t adr[256];
    CLS_ADR_TO_STRING(&prefs->adr, adr);
    char a[256], n[300];
    STR_P2C(adr, a);
    snprintf(n, sizeof n, "VSR @ %s", a);
    STR_C2P_MAX(n, c->name, VSR_NAME_MAX);
    STDP_SETTINGS s{};
    s.type = STDP_TYPE_VSR;
    s.role = STDP_ROLE_CONTROLLER;
    c->port = STDP_PORT_NEW(&s, c->pipe, lineStatus, c->cookie, nullptr);
    if (!c->port) {
        CP_CORE_ERRORC("[VSR] No port for the chassis", -1, n);
        CLS_PIPE_KILL(c->pipe, &sPipes);
        CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
        delete c;
        return nullptr;
    }
    CLS_ADR copy = prefs->adr;
    CLS_PIPE_OPEN_ASYNC(c->pipe, &copy);
    // Linked after the last step that can fail, so the error paths above have nothing to unlink.
    MEM_LLD_LINK_END(c, &sChassis);
    // These make the first online idle ask for the boards, the addresses and the clip list.
    c->identityRequest = 1;
    c->listRequest = 1;
    if (gVSR_HANDLERS.monitorOpen) c->monitor = gVSR_HANDLERS.monitorOpen(c);
    return c;
}

// Drives the pipe until it is open and the port from then on. The status is processed afterwards,
// so replies taken in this call are reported in the same idle, unless a callback has closed the
// chassis meanwhile.
void chassisIdle(VSR_CHASSIS *c)
{
    if (c->pipeOpen) STDP_PORT_IDLE(c->port);
    else CLS_PIPE_IDLE(c->pipe);
    if (!c->dead && c->newStatus) processStatus(c);
}

// Tells an owner once which board sits in its slot, after the chassis is ready and the type is
// known; offline makes it due again. An empty slot or an unrecognized board comes as
// VSR_EV_NO_BOARD with the same record. The VTR counts as a decoder as well.
void reportBoard(VSR_SLOT *s)
{
    VSR_CHASSIS *c = s->chassis;
    const uint8_t type = s->status->board;
    if (s->boardReported || !c->ready || !type) return;
    VSR_BOARD b{};
    STR_C2P_MAX(_VSR_BOARD_NAME(type), b.name, VSR_NAME_MAX);
    b.encoder = type == VSR_BOARD_SDI_ENCODER || type == VSR_BOARD_ANALOG_ENCODER;
    b.vtr = type == VSR_BOARD_VTR;
    if (type == VSR_BOARD_VTR || type == VSR_BOARD_ANALOG_DECODER || type == VSR_BOARD_SDI_DECODER) s->decoder = 1;
    if (type == VSR_BOARD_VTR) s->vtr = 1;
    s->boardReported = 1;
    const bool none = type == VSR_BOARD_UNRECOGNIZED || type == VSR_BOARD_EMPTY;
    // Must stay the last use of the slot, because the hook may close it.
    if (s->hook) s->hook(s, none ? VSR_EV_NO_BOARD : VSR_EV_BOARD, 0, 0, &b, s->refcon);
}

struct ResultText {
    uint8_t code;
    const char *text;
};
// Keyed by the decimal result code, while the message prints it in hex: code 161 shows as [a1].
const ResultText kTexts[] = {
    {16, "The reason unknown (DISK)"},
    {18, "This Clip ID doesn't exist. Please check Clip ID."},
    {19, "The Clip ID changed in Rename Clip is being used. Please check Clip ID."},
    {20, "Cannot execute this command during operation in process.\tPlease wait a minute."},
    {21, "Time Code exceeds the range of Clip Length. Please check Time Code."},
    {22, "Lack of file entry items. Please check the remainder."},
    {23, "Lack of record entry items. Please check the remainder."},
    {32, "The Clip is not opened."},
    {33, "The Clip ID doesn't exist. Please Check Clip ID."},
    {34, "The Clip ID already exists. Please Check Clip ID."},
    {35, " The Clip ID is write-protected. "},
    {36, "Cannot open any more clips."},
    {37, "Disk full. Cannot register any more clips. Please check the remainder."},
    {38, "The clip is already opened in another mode."},
    {39, "The clip is already opened in another mode."},
    {40, "The clip is already opened in another mode."},
    {41, "The clip is already opened in another mode."},
    {42, "Drive not ready."},
    {43, "Other Error (FileSystem)."},
    {45, "Cannot register clips. Number of Clips exceeds the limit. (Cannot change Encoding Set.)"},
    {47, "The clip cannot be used now, or is failed to be encoded or transferred via FTP."},
    {48, "Fail (ExecutionStatus)."},
    {49, "Irregular data given."},
    {50, "CurrentStatus Error."},
    {51, "Clip Open Mode Error."},
    {81, "Input Video Signal Error. Encoding Error. Please check Input Video Signal."},
    {82, "Input Signal Phase Error. Encoding Error. Please Check Input Video or Reference Signal."},
    {83, "No Input Video Signal. Encoding Error. Please Check Input Video Connection."},
    {84, "SDI EDH Error. Encoding Error."},
    {85, "DCC Command Error."},
    {86, "DATA Error."},
    {87, "IC Error."},
    {97, "Audio Fs doesn't correspond to System Fs. Decoding Error. Clip may be damaged."},
    {98, "Audio Data CRC Error."},
    {99, "Audio Stream Header Error."},
    {100, "Video Data CRC Error."},
    {101, "Video Stream Header Error."},
    {102, "WING Header Error."},
    {103, "DCC Error."},
    {129, "ClipFTC is the same as EndTC or OutTC."},
    {130, "Irregular Time Code of Clip FTC."},
    {131, "Irregular Time Code Duration."},
    {132, "Clip FTC exceeded End TC or Out TC."},
    {145, "VTR power is off or incorrect connection w/VSR-2000. Please check VTR power and connection with "
          "VSR-2000."},
    {146, "VTR is in LOCAL MODE. Please check VTR setting: Set VTR in remote mode."},
    {147, "No tape in VTR.\tInsert tape into VTR."},
    {148, "VTR Time Code Error. Please check Time Code."},
    {149, "Sending request while sending the VTR command. Please send the VTR command again."},
    {154, "Failed in REC closing."},
    {155, "Cannot register a Clip shorter than 3 seconds. Please encode a Clip of 3 seconds or longer."},
    {156, "No reference. Encoding stopped. Please check reference"},
    {157, "Disk full. Encoding stopped."},
    {158, "Encoding for more than 24 hours cannot be performed."},
    {160, "This Macro No is not BCD or beyond the range."},
    {161, "This Macro No is being used."},
    {162, "No appropriate board on the specified slot.\tThis command wasn't carried out."},
    {163, "Command Length Error."},
    {164, "Cannot accept this command with the current status.\t"},
    {165, "Next Play command cannot be received duirng 3sec after issuing the previous Next Play command..\t"},
    {167, "Release command cannot be received during the last 4 frames of a clip"},
    {168, "Command rejected during continuous play."},
    {169, "Play Que Over for the specified slot."},
    {170, "Not in time for continuous play."},
    {171, "Played to the File End."},
    {172, "Received Next Play command and play queue was cleared."},
    {175, "Other VSR Error"},
    {176, "Irregular parameter of Command."},
    {177, "Incorrect Clip ID."},
    {178, "Incorrect Output Channel."},
    {179, "Incorrect Number of Repeat Times."},
    {180, "Incorrect Start Time."},
    {181, "Incorrect Start Time FTC."},
    {182, "Incorrect End Time FTC."},
    {183, "Incorrect End Time FTC counted from the Start Time."},
    {184, "Incorrect Sequence No."},
    {185, "Incorrect designation of Time Code"},
    {186, "Same Slot specified."},
    {188, "Incorrect Length of Start Encode specified."},
    {189, "Incorrect Start Mode of Start Encode specified."},
    {190, "Incorrect Time Code of Start Encode specified."},
    {191, "Incorrect TRM of Cue Up specified."},
    {192, "Cannot format while formatting."},
    {193, "Cannot rename while formatting."},
    {194, "Cannot delete while formatting."},
    {195, "Error occurs with some HDDs or VSR-2000 is not ready. Please check HDD Hot Swap or VSR-2000 status."},
    {253, "Logical error in VSR-2000 software 1."},
    {254, "Logical error in VSR-2000 software 2."},
    {255, "Logical error in VSR-2000 software 3."},
};

}  // namespace

/* ---- helpers ----------------------------------------------------------------------------------- */

bool operator==(const VSR_SLOT_STATUS &a, const VSR_SLOT_STATUS &b)
{
    // Compared field by field, so padding bytes don't matter. processStatus uses the result to
    // skip unchanged slots, so a new field that should lead to a report must be added here.
    const auto same = [](const CPT &x, const CPT &y) {
        return x.hours == y.hours && x.minutes == y.minutes && x.seconds == y.seconds && x.frames == y.frames &&
               x.day == y.day;
    };
    return a.state == b.state && a.position == b.position && a.loaded == b.loaded && a.selected == b.selected &&
           a.board == b.board && same(a.recordStart, b.recordStart) && same(a.recordStop, b.recordStop);
}

// Keeps the last two decimal digits: 23 gives 0x23, and so does 123. Larger numbers must be split
// first, as askList does.
uint8_t _VSR_BCD(uint32_t v) { return uint8_t(((v / 10 % 10) << 4) | (v % 10)); }
// Doesn't check the nibbles: 0x23 gives 23, but 0x1A gives 20. numberOk tests them itself for that
// reason.
uint32_t _VSR_UNBCD(uint8_t b) { return uint32_t(b >> 4) * 10 + (b & 0x0F); }

uint32_t _VSR_POSITION(const uint8_t in[4])
{
    const uint32_t tc = _SRS422A_BCD2TC(in);
    return tc == kNoTc ? SMPTE_NO_TIME : tc;
}

// Cuts the text to size, terminator included. Code 161 gives: [VSR] Error: "This Macro No is being
// used." [a1]. A code without an entry gets the default text.
void _VSR_MACROCODE_TO_TEXT(uint8_t code, char *text, uint32_t size)
{
    const char *m = "Unlisted error.";
    for (const ResultText &r : kTexts)
        if (r.code == code) m = r.text;
    snprintf(text, size, "[VSR] Error: \"%s\" [%02x]", m, unsigned(code));
}

const char *_VSR_BOARD_NAME(uint8_t type)
{
    switch (type) {
    case VSR_BOARD_VTR: return "VTR Controller";
    case VSR_BOARD_ANALOG_DECODER: return "Analog Decoder";
    case VSR_BOARD_SDI_ENCODER: return "SDI Encoder";
    case VSR_BOARD_ANALOG_ENCODER: return "Analog Encoder";
    case VSR_BOARD_SDI_DECODER: return "SDI Decoder";
    case VSR_BOARD_UNRECOGNIZED: return "Unrecognized Board";
    case VSR_BOARD_EMPTY: return "empty";
    default: return "";
    }
}

VSR_SLOT *_VSR_SLOT_FROM_COOKIE(uint32_t cookie) { return static_cast<VSR_SLOT *>(CP_ASYNC_FIND_COOKIE(cookie)); }

// The reply goes straight to the given completion and not through stdpDone, so that completion
// must find and check its own chassis. The id is sent high byte first, after the tag.
int32_t _VSR_QUEUE_CLIPINFO(VSR_CHASSIS *c, uint32_t id, STDP_COMPLETION_PROC done, uint32_t refcon)
{
    uint8_t d[5] = {kInfoTag};
    putBe32(id, d + 1);
    return STDP_CMD_VSR(c->port, kCnfo, kCmdCnfo, 0, d, sizeof d, done, refcon, 0);
}

// Fills code, time code and name but not the id, which the caller sets. On a wrong length or tag
// it returns false and leaves the record untouched.
bool _VSR_READ_CLIPINFO(const uint8_t *data, uint32_t length, VSR_CLIPINFO *info, uint32_t nameMax)
{
    if (length != kInfoBytes || data[0] != kInfoTag) return false;
    info->code = data[6];
    info->tc = _SRS422A_BCD2TC(data + 7);
    uint32_t n = 0;
    while (n < nameMax && n < kInfoBytes - 11 && data[11 + n]) n++;
    // The name becomes a Pascal string. It ends at a zero byte, at nameMax or at the 66 - 11 = 55
    // bytes the reply has for it, so the field needs room for nameMax + 1 bytes.
    info->name[0] = uint8_t(n);
    memcpy(info->name + 1, data + 11, n);
    return true;
}

/* ---- the macro engine's start ----------------------------------------------------------------- */

int32_t _VSR_BASE_MACRO_CMD(VSR_CHASSIS *c, uint8_t code, const void *data, uint32_t length,
                            VSR_COMPLETION_PROC completion, uintptr_t refcon, uint8_t slot)
{
    // For these kinds the completion runs when the chassis accepts the command, not when the macro
    // ends. A return of 0 means refused with the completion not called; 1 means the completion, if
    // there is one, has been or will be used for the outcome.
    const bool atStart = code == VSR_M_PLAY || code == VSR_M_PLAY_AT || code == VSR_M_RECORD ||
                         code == VSR_M_NEXT || code == VSR_M_SHUTTLE;
    uint32_t same = 0;
    for (const VSR_MACRO &m : c->macros) same += m.inUse && m.slot == slot && m.code == code;
    const bool multiple = code == VSR_M_DELETE || code == VSR_M_NAME || code == VSR_M_INFO;
    // One macro of a kind may be open for each slot. Delete, name and info may repeat freely, and
    // VSR_M_NEXT may be open twice: with one open another is accepted, with two it is refused.
    if (same && !multiple && (code != VSR_M_NEXT || same > 1)) {
        fail(c, " [VSR] Same Macro Already Started", -1);
        return 0;
    }
    VSR_MACRO *m = nullptr;
    // Both marks must be clear. An entry left running after a retry, or taken over by macroSync,
    // has a number the chassis still uses.
    for (VSR_MACRO &e : c->macros)
        if (!e.inUse && !e.running) {
            m = &e;
            break;
        }
    if (!m) {
        fail(c, "[VSR] All Macro's running", -1);
        return 0;
    }
    m->inUse = 1;
    m->running = 0;
    m->completion = completion;
    m->refcon = refcon;
    m->atStart = atStart;
    m->code = code;
    m->slot = slot;
    m->length = 0;
    // The data is kept so that macroFinished can send the command again under another number.
    if (length >= 1 && length <= VSR_MACRO_DATA_MAX) {
        memcpy(m->data, data, length);
        m->length = uint8_t(length);
    }
    // If queuing fails, the completion has already run with VSR_ERR_FAILED when this returns 1.
    // Callers must have their own state ready before the call.
    if (!STDP_CMD_VSR(c->port, kMacr, code, m->number, data, length % 256, stdpDone, c->cookie, 0))
        macroAborted(c, m->number);
    return 1;
}

// Writes the counter as eight BCD digits, so 12345 becomes 0x00012345, and counts on while that id
// is in c->clips. The counter has moved past the returned id, so the next call gives another one
// even if this clip isn't in the list yet.
uint32_t _VSR_BASE_GET_FREECLIP_ID(VSR_CHASSIS *c)
{
    uint32_t id;
    do {
        uint32_t n = ++c->lastClip;
        id = 0;
        for (int i = 0; i < 8; i++, n /= 10) id |= (n % 10) << (4 * i);
    } while (std::find(c->clips.begin(), c->clips.end(), id) != c->clips.end());
    char hex[16];
    uint8_t h[16];
    HEX_LONG2STRING(id, h);
    STR_P2C(h, hex);
    if (c->prefs.log) CP_CORE_MESSAGEC("[VSR] New Generated Clip ID", 0, hex, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
    return id;
}

/* ---- settings, opening and closing ----------------------------------------------------------- */

void VSR_INIT_PREFS(VSR_PREFS *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, sizeof *prefs);
    CLS_ADR_INIT(&prefs->adr);
    prefs->slot = 1;
}

// The stored form is the record's memory image with the slot number in big-endian order and the
// address rewritten in its own stored form. The address is written at the start of the buffer,
// which requires adr to be the first member of VSR_PREFS.
void VSR_PREFS_TO_STORED(const VSR_PREFS *prefs, uint8_t out[VSR_PREFS_SIZE])
{
    VSR_PREFS p = *prefs;
    p.slot = CORE_BE(p.slot);
    memcpy(out, &p, sizeof p);
    CLS_ADR_TO_STORED(&prefs->adr, out);
}

// The reverse of VSR_PREFS_TO_STORED. CORE_BE serves both ways, since swapping the bytes twice
// restores them.
void VSR_PREFS_FROM_STORED(const uint8_t in[VSR_PREFS_SIZE], VSR_PREFS *prefs)
{
    memcpy(prefs, in, sizeof *prefs);
    prefs->slot = CORE_BE(prefs->slot);
    CLS_ADR_FROM_STORED(in, &prefs->adr);
}

int32_t VSR_EDIT_PREFS(VSR_PREFS *prefs)
{
    if (!prefs || !gVSR_HANDLERS.editPrefs) return 0;
    return gVSR_HANDLERS.editPrefs(prefs);
}

VSR_SLOT *VSR_NEW(const VSR_PREFS *prefs, VSR_SLOT_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    if (prefs->slot < 1 || prefs->slot > VSR_SLOTS) {
        if (prefs->log) CP_CORE_ERRORC("[VSR] Invalid Slotnumber", prefs->slot, nullptr);
        return nullptr;
    }
    // Allocated before a chassis is looked for or made, so that a failure here can't leave a
    // chassis without a slot.
    auto *s = static_cast<VSR_SLOT *>(MEM_NEW_PTR(sizeof(VSR_SLOT), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!s) {
        CP_CORE_ERRORC("[VSR] No memory for a slot", -108, nullptr);
        return nullptr;
    }
    s->prefs = *prefs;
    VSR_CHASSIS *c = sChassis;
    // A slot on a known address joins the chassis already there. That chassis keeps the settings
    // of the slot that created it, so the log flag of a later slot has no effect on the chassis's
    // messages.
    while (c && (c->dead || !CLS_ADR_COMPARE(&c->prefs.adr, &prefs->adr)))
        c = reinterpret_cast<VSR_CHASSIS *>(c->links.next);
    if (!c) c = create(prefs);
    if (!c) {
        MEM_DISPOSE_PTR(&s);
        return nullptr;
    }
    s->chassis = c;
    // Points into the chassis's own table. This holds because the chassis lives at least as long
    // as its last slot.
    s->status = &c->slots[prefs->slot - 1];
    s->cookie = CP_ASYNC_REGISTER_COOKIE(s);
    MEM_LLD_LINK_END(s, &c->slotList);
    c->diskRequest = 1;
    s->hook = hook;
    s->refcon = refcon;
    return s;
}

// Clears the caller's pointer and frees the slot. The chassis goes with its last slot: it is
// unlinked at once, so VSR_NEW can't join it any more, and marked dead for the code still working
// on it.
void VSR_KILL(VSR_SLOT **slot)
{
    if (!slot || !*slot) return;
    VSR_SLOT *s = *slot;
    *slot = nullptr;
    VSR_CHASSIS *c = s->chassis;
    MEM_LLD_UNLINK(s, &c->slotList);
    CP_ASYNC_UNREGISTER_COOKIE(s->cookie);
    MEM_DISPOSE_PTR(&s);
    if (c->slotList) return;
    MEM_LLD_UNLINK(c, &sChassis);
    c->dead = 1;
    // While depth is not zero, the close comes from a callback inside VSR_IDLE, whose code still
    // uses the chassis. Its hold then does the disposing.
    if (!c->depth) dispose(c);
}

void VSR_IDLE(VSR_SLOT *s)
{
    if (!s) return;
    VSR_CHASSIS *c = s->chassis;
    // Copied now, because a hook called below may free the slot.
    const uint32_t cookie = s->cookie;
    {
        const Busy busy(c);
        chassisIdle(c);
        // The chassis may live on through other slots while this one was closed, so both are
        // checked before the slot is used again.
        if (c->dead || !_VSR_SLOT_FROM_COOKIE(cookie)) return;
    }
    reportBoard(s);
}

int32_t VSR_BASE_CONTROL(VSR_SLOT *s, int32_t selector, const void *argument, VSR_COMPLETION_PROC completion,
                         uintptr_t refcon)
{
    // Nothing is accepted until the chassis has reported ready. A return of 0 means the completion
    // will not be called.
    if (!s || !s->chassis->ready) return 0;
    VSR_CHASSIS *c = s->chassis;
    switch (selector) {
    case VSR_BC_CLOCK: {
        // The id ties the reply to this request. The entry is added after the command was queued,
        // so a failed request leaves nothing behind in the pending list.
        const uint32_t id = ++c->pendingIds;
        if (!queue(c, kDate, kCmdDate, nullptr, 0, id)) return 0;
        c->pending.push_back({id, completion, refcon});
        return 1;
    }
    case VSR_BC_CLIPINFO: return loadInfo(c, uint8_t(s->prefs.slot), completion, refcon);
    case VSR_BC_DELETE: {
        if (!argument) return 0;
        uint32_t id;
        memcpy(&id, argument, sizeof id);
        // The id is taken out of the list being loaded as well, or the swap at the end of the load
        // would bring it back.
        for (std::vector<uint32_t> *l : {&c->clips, &c->loading})
            l->erase(std::remove(l->begin(), l->end(), id), l->end());
        uint8_t d[4];
        putBe32(id, d);
        if (!_VSR_BASE_MACRO_CMD(c, VSR_M_DELETE, d, 4, completion, refcon, uint8_t(s->prefs.slot))) return 0;
        // The next online idle asks for the clip count and the disk usage again.
        c->diskRequest = 1;
        return 1;
    }
    default: return 0;
    }
}

void VSR_MONITOR_SET_NETWORK(VSR_CHASSIS *c, uint8_t kind, const uint8_t *text)
{
    if (!c) return;
    uint8_t d[5] = {kind};
    // Sends the kind and then the address high byte first; without a text the address is zero. No
    // completion is given, so a failure shows up in the log alone.
    putBe32(text ? CLS_IPS2IP(text) : 0, d + 1);
    _VSR_BASE_MACRO_CMD(c, VSR_M_NETWORK, d, sizeof d, nullptr, 0, 0);
}

void VSR_MONITOR_ASK_DISK(VSR_CHASSIS *c)
{
    if (c) c->diskRequest = 1;
}
