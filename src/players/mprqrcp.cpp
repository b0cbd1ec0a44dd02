/*
 * mprqrcp.cpp -- player kind 29: one port of a disk-based editing server
 * behind the player layer through its remote-control link (qrcp.h). The
 * port plays clips stored on the server by their numbers, records new
 * clips, and keeps the layer's clip list in step with the server by
 * listing its clips and asking it for clips added, modified and deleted.
 *
 * The player's first kind pointer is the driver record; an open clip keeps
 * its slot index + 1 in its kind word.
 *
 * A command ends only while it is the player's current command and the
 * reply belongs to it: a jog, shuttle or go-to that waited for the reply to
 * the one before it ends nothing (its own command ended when it was given).
 */
#include <cstdio>
#include <cstring>

#include "core/strings.h"
#include "core/timers.h"
#include "players/mpr.h"
#include "players/mprkinds.h"
#include "players/mprstat.h"
#include "players/qrcp.h"

namespace {

constexpr const char *kUntitled = "Untitled Clip";
constexpr uint32_t kFeatures = 7;
constexpr uint32_t kCapabilities = 0x1DE7;
constexpr uint32_t kRecordBits = MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS;
constexpr uint32_t kListFlags = 0x816;
// Ties the literal to the flag names: entryToSpec fills in a catalogue number and category, a clip
// number, a name and in/out points, and this value must announce exactly those fields. A changed
// flag stops the build here.
static_assert((MPR_CLIP_F_CATALOGUE | MPR_CLIP_F_SELECTION | MPR_CLIP_F_CLIP_NUMBER | MPR_CLIP_F_MATERIAL) ==
              kListFlags);
// The transport bits that statusReply owns as one group. Each reply clears the members the new
// state lacks and sets those it has, so a bit left out of this mask would stay on after its state
// ended.
constexpr uint32_t kTransportBits = MPR_TR_IDLE | MPR_TR_PLAYING | MPR_TR_STILL | MPR_TR_SHUTTLE | MPR_TR_RECORDING;
// Shuttle value sent for a layer speed of 100 or -100; the command's curve is a square scaled to
// this figure.
constexpr uint32_t kShuttleMax = 320;
// Values of d->mode, which statusReply derives from the port's last status word. 0 stands for
// idle. The open commands test the mode to decide whether the port must be reset or the command
// refused.
constexpr uint32_t kModePlay = 1, kModeRecord = 2;
enum : uint32_t { kWatchAdded = 0, kWatchModified = 1, kWatchDeleted = 2 };

// Null once closeDriver has run, so qrcpControl tests the result before using it.
QRCP_DRIVER *drv(const MPR_DEVICE *p) { return static_cast<QRCP_DRIVER *>(p->kindPtr[0]); }

#define LOG(d, ...) _MPR_QRCP_DRV_LOG(d, nullptr, __VA_ARGS__)

void q(QRCP_DRIVER *d, uint32_t n, const std::string &arg = {}) { _MPR_QRCP_PARSE_QUEUE_CMD(d, n, arg); }

// Queued for no command: it ends none.
void qFree(QRCP_DRIVER *d, uint32_t n, const std::string &arg = {})
{
    // The queue call may return no packet. Clearing the action is what makes endFor ignore the
    // reply later.
    if (QRCP_PACKET *p = _MPR_QRCP_PARSE_QUEUE_CMD(d, n, arg)) p->action = nullptr;
}

std::string num(int64_t v) { return std::to_string(v); }
std::string devId(const QRCP_DRIVER *d) { return num(d->prefs.deviceId); }

// Prints the four bytes of a time word in decimal, so 0x01020304 becomes "01:02:03:04". Even four
// bytes of 255 need only 15 characters and the terminator, which is what the buffer holds.
std::string tcText(uint32_t w)
{
    char t[16];
    snprintf(t, sizeof t, "%02u:%02u:%02u:%02u", unsigned(w >> 24 & 0xFF), unsigned(w >> 16 & 0xFF),
             unsigned(w >> 8 & 0xFF), unsigned(w & 0xFF));
    return t;
}

uint32_t frames(uint32_t w) { return uint32_t(SMPTE_WORD2FRAMES(w)); }

// Words are C++ strings here while the parser takes length-prefixed ones, hence the conversion.
// The caller must look at the result before trusting *time.
bool wordTc(const std::string &w, uint32_t *time)
{
    uint8_t p[256];
    STR_C2P(w.c_str(), p);
    return _MPR_QRCP_PARSE_WORD_IS_TC(p, time) != 0;
}
// An empty word is no number, so a reply that is missing a field is told apart from one that says
// 0.
bool wordNum(const std::string &w, uint32_t *value)
{
    uint8_t p[256];
    STR_C2P(w.c_str(), p);
    return !w.empty() && _MPR_QRCP_PARSE_WORD_IS_NUM(p, value) != 0;
}

// The line from its position `from` (1-based), blanks skipped.
std::string restFrom(const uint8_t *line, uint32_t from)
{
    // line[0] is the length and the text runs from 1 to line[0] inclusive, hence the + 1 in the
    // count. A start beyond the end, or nothing but blanks, gives an empty string.
    uint32_t i = from;
    while (i <= line[0] && line[i] == ' ') i++;
    return i <= line[0] ? std::string(reinterpret_cast<const char *>(line + i), line[0] - i + 1) : std::string();
}
// The line after word n.
std::string afterWord(const uint8_t *line, uint32_t n)
{
    // GET_WORD moves `at` past each word it reads, so after n rounds it stands behind word n. A
    // line with fewer words gives an empty string. Inner blanks of the remainder survive, which
    // matters for titles.
    uint32_t at = 1;
    uint8_t w[256];
    for (uint32_t k = 0; k < n; k++)
        if (!_MPR_QRCP_PARSE_GET_WORD(line, &at, w)) return std::string();
    return restFrom(line, at);
}

// A clip number of 0 marks a free slot, which is why clipOpen refuses a clip numbered 0. The range
// test comes first so that an index outside the array is never read.
bool slotUsed(const QRCP_DRIVER *d, uint32_t s) { return s < QRCP_SLOTS && d->slots[s].number; }

void moniDriver(QRCP_DRIVER *d) { d->monitor.dirty |= QRCP_MD_DRIVER; }

// The control clip is the one loaded on the port: jog, shuttle and go-to act on it alone, and the
// replies to load, cue and take are booked to it. It changes when the load is queued, before the
// server has answered.
void setControl(QRCP_DRIVER *d, uint32_t s)
{
    LOG(d, "Ctrl Clip %d -> %d", int(d->controlClip), int(s));
    d->controlClip = s;
    moniDriver(d);
}
// The front clip is the one whose start time statusReply subtracts from the port's time code. It
// follows the control clip only once that clip is cued on a port that isn't playing, or taken.
void setFront(QRCP_DRIVER *d, uint32_t s)
{
    LOG(d, "Front Clip %d -> %d", int(d->frontClip), int(s));
    d->frontClip = s;
    moniDriver(d);
}

// Ends the command the packet worked for, while it is current; whether it did.
bool endFor(QRCP_DRIVER *d, const QRCP_PACKET &p, int32_t r, uint32_t ref, void *data = nullptr, uint32_t size = 0)
{
    // The pointer alone doesn't prove that the command is the same, so the command number stored
    // in the packet must match the action's too. Callers that clean up after a failed open rely on
    // the result: false means that no command was ended and nothing may be torn down.
    MPR_DEVICE *pl = d->player;
    if (!p.action || !pl || pl->current != p.action || !p.action->running || p.action->command != p.actionCommand)
        return false;
    return _MPR_DEV_CONTROL_END(pl, r, ref, data, size) != 0;
}

// Gives 0 for an index outside the slots, so replies can ask for the control clip's reference even
// when no clip is loaded.
uint32_t refOf(const QRCP_DRIVER *d, uint32_t s) { return s < QRCP_SLOTS ? d->slots[s].ref : 0; }

void nowPlus(CPT *t, uint32_t frames)
{
    CPT_GET(t);
    CPT_ADD_FRAMES(t, frames);
}
// False until the clock is after t; a deadline that equals the present moment hasn't passed yet.
bool passed(const CPT *t)
{
    CPT now;
    CPT_GET(&now);
    return CPT_AFTER(&now, t) != 0;
}

/* ---- loading, playing ------------------------------------------------------------------ */

int32_t clipLoad(QRCP_DRIVER *d, uint32_t s)
{
    // Queues the load and returns 1, or 0 for an unused slot with nothing queued. The reply starts
    // the wait for ready, and that leads on to the cue.
    if (!slotUsed(d, s)) return 0;
    const QRCP_CLIP_SLOT &c = d->slots[s];
    std::string arg = num(c.number);
    // The times go by position, so an out time alone still needs the in time before it: clip 12
    // with only an out point of five seconds is sent as "12 00:00:00:00 00:00:05:00". With both
    // zero just the number is sent.
    if (c.inTime || c.outTime) arg += " " + tcText(c.inTime);
    if (c.outTime) arg += " " + tcText(c.outTime);
    LOG(d, "LOAD (%d) -> STQREP", int(s));
    setControl(d, s);
    q(d, QRCP_STQ_REP, arg);
    return 1;
}

// Takes one step towards playing, chosen by what is still to do: load, cue, wait for the start
// time, or take. The reply handlers call it again while playPending is set, so a play of an
// unloaded clip runs load, ready, cue, take. The playing command ends on the reply to the take.
void clipPlay(QRCP_DRIVER *d, uint32_t s)
{
    if (!slotUsed(d, s)) return;
    // playPending carries the wish to play through the load and the ready wait. It stays 0 if
    // nothing was loaded, so no later reply starts a take.
    if (s != d->controlClip) {
        LOG(d, "PLAY (%d) -> LOAD", int(s));
        d->playPending = uint8_t(clipLoad(d, s));
    } else if (d->cueNeeded) {
        LOG(d, "PLAY (%d) -> CUE", int(s));
        d->playPending = 1;
        // timedPlay is still set and nothing is queued here; _MPR_QRCP_PARSE_INSERT_CMD calls
        // again when the start time has passed.
        q(d, QRCP_CUE);
    } else if (d->timedPlay && !passed(&d->startTime)) {
        LOG(d, "PLAY (%d) -> NOT YET", int(s));
    } else {
        // Cleared before the take so that the insert routine doesn't start the same play a second
        // time. The status request follows the take so that the layer sees the new transport state
        // soon.
        d->timedPlay = 0;
        LOG(d, "PLAY (%d) -> TAKE", int(s));
        d->playPending = 0;
        q(d, QRCP_TAK);
        q(d, QRCP_STS_VID);
    }
}

void clipSpan(QRCP_DRIVER *d)
{
    // Publishes the loaded clip's in and out times as the player's span. It runs when the cue or
    // the take has succeeded, so the status doesn't show a clip that failed to load.
    if (!slotUsed(d, d->controlClip) || !d->player) return;
    d->player->status.start = d->slots[d->controlClip].inTime;
    d->player->status.end = d->slots[d->controlClip].outTime;
    d->player->statusChanged = 1;
}

/* ---- jog, shuttle, go to ----------------------------------------------------------------- */

void sendJog(QRCP_DRIVER *d, int32_t steps)
{
    // inFlight allows one jog, shuttle or go-to on the link at a time; its reply clears the flag.
    // A jog ends a shuttle, so both shuttle values drop to 0, which also makes statusReply show a
    // "shuttle" status as still. The step count comes by value, so clearing jogSteps doesn't lose
    // it.
    d->inFlight = 1;
    d->jogSteps = 0;
    d->shuttleSent = d->shuttleWanted = 0;
    q(d, QRCP_JOG, num(steps));
}
void sendShuttle(QRCP_DRIVER *d)
{
    d->inFlight = 1;
    d->shuttleSent = d->shuttleWanted;
    q(d, QRCP_SHU, num(d->shuttleSent));
}
// Once sent equals wanted, sendWaiting sees no go-to left to send. The shuttle values are reset
// because going to a frame ends the shuttle.
void sendGoto(QRCP_DRIVER *d)
{
    d->inFlight = 1;
    d->gotoSent = d->gotoWanted;
    d->shuttleSent = d->shuttleWanted = 0;
    q(d, QRCP_GOT, num(d->gotoSent));
}

// What waited for the reply to the last jog, shuttle or go-to, for no command.
void sendWaiting(QRCP_DRIVER *d)
{
    // Sends at most one kind per reply, jog before go-to before shuttle; the next reply brings the
    // next one. A jog or go-to sent here also drops a waiting shuttle, since sendJog and sendGoto
    // reset it.
    const size_t before = d->queue.size();
    if (d->jogSteps) {
        q(d, QRCP_STS_VID);
        sendJog(d, d->jogSteps);
    } else if (d->gotoWanted != d->gotoSent) {
        q(d, QRCP_STS_VID);
        sendGoto(d);
    } else if (d->shuttleWanted != d->shuttleSent) {
        q(d, QRCP_STS_VID);
        sendShuttle(d);
    }
    // The send helpers queue through q, which ties packets to a command, so the packets added
    // since `before` are cut loose here. Otherwise a reply to an old jog could be taken for the
    // reply to whatever command is current now.
    for (size_t i = before; i < d->queue.size(); i++) d->queue[i].action = nullptr;
}

// Works on the loaded clip only; any other slot gives 0. The command is ended at once and the
// movement follows in its own time. Steps that arrive while one is in flight add up: +1, +1 and -3
// go out as a single jog of -1, and a sum of 0 sends nothing.
uint32_t jog(MPR_DEVICE *pl, QRCP_DRIVER *d, uint32_t s, int32_t steps, uint32_t ref)
{
    if (s != d->controlClip || !slotUsed(d, s)) return 0;
    _MPR_DEV_CONTROL_END(pl, MPR_OK, ref, nullptr, 0);
    if (!d->inFlight) {
        LOG(d, "JOG (%d,d=%d) -> NOW", int(s), int(steps));
        sendJog(d, steps + d->jogSteps);
    } else {
        d->jogSteps += steps;
        LOG(d, "JOG (%d,d=%d) -> LATER", int(s), int(d->jogSteps));
    }
    return 1;
}

// Only the last speed counts: speeds that arrive while a command is in flight overwrite
// shuttleWanted, so a quickly moved control doesn't fill the queue. sendWaiting sends the value if
// it still differs from the one last sent.
uint32_t shuttle(MPR_DEVICE *pl, QRCP_DRIVER *d, uint32_t s, int32_t speed, uint32_t ref)
{
    if (s != d->controlClip || !slotUsed(d, s)) return 0;
    _MPR_DEV_CONTROL_END(pl, MPR_OK, ref, nullptr, 0);
    d->shuttleWanted = speed;
    if (!d->inFlight) {
        LOG(d, "SHUTTLE (%d,spd=%d) -> NOW", int(s), int(speed));
        sendShuttle(d);
    } else {
        LOG(d, "SHUTTLE (%d,spd=%d) -> LATER", int(s), int(speed));
    }
    return 1;
}

// The position is a frame offset from the clip's in point, not a time code. As with the shuttle, a
// newer target replaces one that is still waiting.
uint32_t gotoFrame(MPR_DEVICE *pl, QRCP_DRIVER *d, uint32_t s, int32_t position, uint32_t ref)
{
    if (s != d->controlClip || !slotUsed(d, s)) return 0;
    _MPR_DEV_CONTROL_END(pl, MPR_OK, ref, nullptr, 0);
    d->gotoWanted = position;
    if (!d->inFlight) {
        LOG(d, "GOTO (%d,pos=%d) -> NOW", int(s), int(position));
        sendGoto(d);
    } else {
        LOG(d, "GOTO (%d,pos=%d) -> LATER", int(s), int(position));
    }
    return 1;
}

/* ---- the clip list ---------------------------------------------------------------------- */

void entryToSpec(const QRCP_CLIP_ENTRY &e, MPR_CLIPSPEC *c)
{
    // Turns a listed clip into the layer's form. The in point is 0 and the out point is the
    // duration, itself a time word. The catalogue number and category are stored as
    // length-prefixed texts at fixed offsets inside the url field, so the record is cleared first.
    memset(c, 0, sizeof *c);
    c->flags = kListFlags;
    STR_COPY_MAX(c->name, e.name, MPR_NAME_MAX);
    c->material[1] = e.number;
    c->timeFlags = MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
    c->inPoint = 0;
    c->outPoint = e.duration;
    STR_SET_TEXT(c->url + MPR_CLIP_CATALOGUE_NUMBER, num(e.number), MPR_CLIP_CATALOGUE_NUMBER_MAX);
    STR_COPY_MAX(c->url + MPR_CLIP_CATALOGUE_CATEGORY, e.category, MPR_CLIP_CATALOGUE_CATEGORY_MAX);
}

// From the watch states on, clips are reported one by one and their data goes to the spare entry,
// so the list itself changes only during a listing.
bool watching(const QRCP_DRIVER *d) { return d->scan >= QRCP_SCAN_WATCH; }
QRCP_CLIP_ENTRY *entryOf(QRCP_DRIVER *d)
{
    if (watching(d)) return &d->spare;
    // currentEntry is an index that outlives the list it was taken from: scanDone may have
    // shortened the list since, hence the range test.
    return d->currentEntry < d->list.size() ? &d->list[d->currentEntry] : nullptr;
}

// Picks up a listing after another lookup has come between. With a key it jumps back to the last
// clip read and parks the scan at OFF, so that scanStep asks nothing until the jump's reply sets
// LISTING_END. Without a key no clip was read yet and the listing starts over. The watch states
// need no such repair.
void scanResume(QRCP_DRIVER *d)
{
    if (d->scan >= QRCP_SCAN_NEXT && d->scan <= QRCP_SCAN_LISTING_END) {
        if (d->resumeKey[0]) {
            LOG(d, "SCAN RESUME -> JUMP BACK");
            d->scan = QRCP_SCAN_OFF;
            q(d, QRCP_JUM, STR_TEXT(d->resumeKey));
        } else {
            LOG(d, "SCAN RESUME -> RESTART SCAN");
            q(d, QRCP_DIR_B);
        }
    } else {
        LOG(d, "SCAN RESUME -> NOT SCANNING");
    }
}

// Called when the server has nothing more to list, in a full listing or in a watch phase. Entries
// that weren't seen since the listing began are dropped; keeping them until now leaves the old
// list usable while the new one comes in.
void scanDone(QRCP_DRIVER *d)
{
    std::vector<QRCP_CLIP_ENTRY> kept;
    for (const QRCP_CLIP_ENTRY &e : d->list)
        if (e.seen) kept.push_back(e);
    if (kept.size() != d->list.size()) moniDriver(d);
    d->list.swap(kept);
    // An empty phase sets its timer, so the server isn't asked the same question again for
    // QRCP_WATCH_SECONDS. A phase that did find a clip leaves its timer alone and is asked again
    // in the next round. After DELETED_READ the scan state stays, and scanStep returns it to
    // WATCH.
    switch (d->scan) {
    case QRCP_SCAN_ADDED_CAT:
        d->scan = QRCP_SCAN_MODIFIED;
        CP_TIMER_MARK(d->watch[kWatchAdded], 0, QRCP_WATCH_SECONDS);
        _MPR_QRCP_DRV_LOG(d, "-", "No Clips Added");
        break;
    case QRCP_SCAN_MODIFIED_CAT:
        d->scan = QRCP_SCAN_DELETED;
        CP_TIMER_MARK(d->watch[kWatchModified], 0, QRCP_WATCH_SECONDS);
        _MPR_QRCP_DRV_LOG(d, "-", "No Clips Modified");
        break;
    case QRCP_SCAN_DELETED_READ:
        CP_TIMER_MARK(d->watch[kWatchDeleted], 0, QRCP_WATCH_SECONDS);
        _MPR_QRCP_DRV_LOG(d, "-", "No Clips Deleted");
        break;
    default: d->scan = d->prefs.watch ? QRCP_SCAN_ADDED : QRCP_SCAN_OFF; break;
    }
    moniDriver(d);
}

// A "DIR" line: a clip, the listing's end, or a deleted clip.
void scanLine(QRCP_DRIVER *d, const uint8_t *line)
{
    const std::string w2 = QRCP_WORD(line, 2);
    // A second word with B as its second character closes the listing.
    if (w2.size() >= 2 && w2[1] == 'B') {
        scanDone(d);
        return;
    }
    const std::string fid = QRCP_WORD(line, 3);
    if (fid.empty()) return;
    uint32_t number = 0;
    const bool hasNumber = wordNum(QRCP_WORD(line, 5), &number) && number > 0;
    // The state on entry is kept because d->scan may step back below, while the tests at the end
    // still need to know which question this line answers.
    const uint16_t s = d->scan;
    if (hasNumber) {
        // In the deleted phase a line that still carries a number isn't reported as a deletion.
        if (s >= QRCP_SCAN_DELETED) return;
        QRCP_CLIP_ENTRY *e = nullptr;
        if (s == 2) {
            // Looks the clip up by number, so a clip known from an earlier listing is refreshed in
            // place and keeps its position. Marking it seen is what saves it in scanDone.
            size_t i = 0;
            while (i < d->list.size() && d->list[i].number != number) i++;
            if (i == d->list.size()) {
                d->list.push_back({});
                moniDriver(d);
            }
            d->currentEntry = uint32_t(i);
            e = &d->list[i];
            e->seen = 1;
        } else if (s == QRCP_SCAN_ADDED_CAT || s == QRCP_SCAN_MODIFIED_CAT) {
            d->spare = {};
            e = &d->spare;
        }
        if (e) {
            e->number = number;
            // The name stands at a fixed column and may hold blanks, so it isn't read as a word. A
            // line too short to reach that column falls back to the file id.
            const std::string name =
                line[0] <= QRCP_DIR_NAME_COLUMN ? fid : restFrom(line, QRCP_DIR_NAME_COLUMN);
            STR_SET_TEXT(e->name, name, QRCP_NAME_MAX);
        }
    } else if (s >= 1 && s <= 106) {
        // A clip without a number can't be played by this port. Stepping back one state skips the
        // category and duration questions: from 2 the scan returns to 1 and asks for the next
        // line.
        d->scan = uint16_t(s - 1);
    } else if (s == QRCP_SCAN_DELETED || s == QRCP_SCAN_DELETED_READ) {
        const std::string name = afterWord(line, 3);
        // Clips with the temporary title are the remains of this driver's own recordings, named in
        // the reply to the renumbering jump, so their deletion isn't reported to the layer.
        if (name.rfind(QRCP_TEMP_TITLE, 0) != 0) {
            _MPR_QRCP_DRV_LOG(d, "-", "Clip Deleted (%s)", name.c_str());
            MPR_CLIPSPEC c{};
            c.flags = MPR_CLIP_F_MATERIAL;
            STR_SET_TEXT(c.name, name, MPR_NAME_MAX);
            if (d->player) MPR_CLIPLIST_CHANGED(d->player->setup.deviceId, nullptr, &c, 0, 1);
        }
        q(d, QRCP_IUN, devId(d) + " " + fid);
    }
    if (s <= 106) {
        // Remembers the last clip read, which scanResume jumps back to when another lookup
        // interrupts the listing.
        STR_SET_TEXT(d->resumeKey, fid, sizeof d->resumeKey - 1);
        if (!hasNumber) _MPR_QRCP_DRV_LOG(d, "-", "Clip w/o number (fid=%s)", fid.c_str());
        q(d, QRCP_IRE, devId(d) + " " + fid);
    }
}

// Queues the next question of the scan and moves the state on at once, so that the reply finds the
// state after its question: a category asked for in state 2 arrives in 3, a duration asked for in
// 3 arrives in 4. State 4 then falls to the last branch and goes back to NEXT.
void scanStep(QRCP_DRIVER *d)
{
    for (;;) {
        const uint16_t s = d->scan;
        if (s == QRCP_SCAN_OFF) return;
        if (s == QRCP_SCAN_NEXT) {
            q(d, QRCP_DIR_F);
        } else if (s == 2 || s == QRCP_SCAN_ADDED_CAT || s == QRCP_SCAN_MODIFIED_CAT) {
            q(d, QRCP_GET_CAT);
        } else if (s == 3 || s == 103 || s == 106) {
            q(d, QRCP_GET_DUR);
        } else if (s == QRCP_SCAN_LISTING_END) {
            q(d, QRCP_DIR_S);
            // The jump has already put the server on the last clip read, so its line is read again
            // and handled like any listing line.
            d->scan = 2;
            return;
        } else if (s == QRCP_SCAN_WATCH) {
        } else if (s == QRCP_SCAN_ADDED || s == QRCP_SCAN_MODIFIED || s == QRCP_SCAN_DELETED) {
            const uint32_t w = s == QRCP_SCAN_ADDED      ? kWatchAdded
                               : s == QRCP_SCAN_MODIFIED ? kWatchModified
                                                         : kWatchDeleted;
            // A phase whose timer still runs is skipped: adding 3 goes from added to modified and
            // from modified to deleted without a command. The loop leaves at the deleted phase, so
            // with all three timers running it ends at WATCH instead of going round for ever.
            if (!CP_TIMER_EXPIRED(d->watch[w])) {
                d->scan = s == QRCP_SCAN_DELETED ? uint16_t(QRCP_SCAN_WATCH) : uint16_t(s + 3);
                if (s == QRCP_SCAN_DELETED) return;
                continue;
            }
            q(d, s == QRCP_SCAN_ADDED ? QRCP_INE : s == QRCP_SCAN_MODIFIED ? QRCP_IMO : QRCP_IDE, devId(d));
        } else if (s == QRCP_SCAN_DELETED_READ) {
            d->scan = QRCP_SCAN_WATCH;
            return;
        } else {
            d->scan = QRCP_SCAN_NEXT;
            return;
        }
        d->scan = uint16_t(s + 1);
        moniDriver(d);
        return;
    }
}

// "GET CAT" / "GET DUR" of the current or the spare entry.
void entryData(QRCP_DRIVER *d, uint32_t n, const uint8_t *line)
{
    QRCP_CLIP_ENTRY *e = entryOf(d);
    if (!e) return;
    const std::string w2 = QRCP_WORD(line, 2);
    const uint16_t last = d->scan % 10;
    if (n == QRCP_GET_CAT && (last == 3 || last == 6)) {
        STR_SET_TEXT(e->category, w2, QRCP_NAME_MAX);
    } else if (n == QRCP_GET_DUR && (last == 4 || last == 7)) {
        uint32_t t = 0;
        if (wordTc(w2, &t)) e->duration = t;
    }
    // The duration is the last item of a watched clip, so the entry is complete now. The state has
    // already moved on: MODIFIED here means that the clip came from the added phase, DELETED that
    // it came from the modified phase. The temporary number belongs to this driver's own leftovers
    // and isn't reported.
    if (n == QRCP_GET_DUR && (d->scan == QRCP_SCAN_MODIFIED || d->scan == QRCP_SCAN_DELETED) &&
        e->number != d->prefs.tempNumber && d->player) {
        MPR_CLIPSPEC c;
        entryToSpec(*e, &c);
        _MPR_QRCP_DRV_LOG(d, "-", d->scan == QRCP_SCAN_MODIFIED ? "Clip Added %d" : "Clip Modified %d",
                          int(e->number));
        MPR_CLIPLIST_CHANGED(d->player->setup.deviceId, &c, nullptr, 1, 0);
    }
}

/* ---- record ---------------------------------------------------------------------------------- */

void forgetRecordClip(QRCP_DRIVER *d)
{
    d->hasRecordClip = 0;
    memset(&d->recordSpec, 0, sizeof d->recordSpec);
    d->recordRef = 0;
}

// Sends title, description and category ahead of the create that uses them, then keeps a copy of
// the clip for the later replies. The command ends when standby is confirmed, not here. A result
// of 1 without a clip means that the command was ended with an error.
uint32_t clipCreate(MPR_DEVICE *pl, QRCP_DRIVER *d, MPR_ACTION *a)
{
    if (!a->clip) {
        _MPR_DEV_CONTROL_END(pl, MPR_ERR_FAILED, a->clipRef, nullptr, 0);
        return 1;
    }
    const MPR_CLIPSPEC &c = a->clip->spec;
    q(d, QRCP_SSE, "TIT " + ((c.flags & MPR_CLIP_F_MATERIAL) ? QRCP_CLEAN(c.name) : std::string(kUntitled)));
    // The description time is sent to the server and also kept, because statusReply subtracts it
    // from the time code while recording to get a position that starts at 0.
    d->recordDescription = 0;
    if ((c.flags & MPR_CLIP_F_SELECTION) && (c.timeFlags & MPR_CLIP_T_DESCRIPTION))
        d->recordDescription = c.reserved348;
    q(d, QRCP_SSE, "DES " + tcText(d->recordDescription));
    // Starts with the lowest permitted number; a catalogue number replaces it only if it is
    // numeric and within the range. The length byte is tested first so that a damaged field isn't
    // read past its end.
    d->recordNumber = QRCP_RECORD_NUMBER_MIN;
    std::string cat = "CAT";
    if (c.flags & MPR_CLIP_F_CATALOGUE) {
        uint32_t n = 0;
        const uint8_t *numText = c.url + MPR_CLIP_CATALOGUE_NUMBER;
        if (numText[0] <= MPR_CLIP_CATALOGUE_NUMBER_MAX && numText[0] && _MPR_QRCP_PARSE_WORD_IS_NUM(numText, &n) &&
            n >= QRCP_RECORD_NUMBER_MIN && n <= QRCP_RECORD_NUMBER_MAX)
            d->recordNumber = n;
        uint8_t category[MPR_CLIP_CATALOGUE_CATEGORY_MAX + 1];
        STR_COPY_MAX(category, c.url + MPR_CLIP_CATALOGUE_CATEGORY, MPR_CLIP_CATALOGUE_CATEGORY_MAX);
        const std::string text = QRCP_CLEAN(category);
        if (!text.empty()) cat += " " + text;
    }
    q(d, QRCP_SSE, cat);
    d->hasRecordClip = 1;
    d->recordRef = a->clip->ref;
    d->recordSpec = c;
    d->fileId[0] = 0;
    // An out point of 0 means an open-ended recording, which reserves the length from the
    // preferences. The reply to the time request compares this figure with what was really
    // recorded.
    d->plannedLength = frames(c.outPoint);
    if (!d->plannedLength) d->plannedLength = d->prefs.openRecTime;
    // With 250 frames, audio 1 and 2 enabled and clip number n, the argument is "250 COM A1 A2 n
    // REP".
    std::string arg = num(d->plannedLength) + " COM ";
    for (uint32_t i = 0; i < 4; i++)
        if (d->prefs.audio[i]) arg += "A" + num(i + 1) + " ";
    arg += num(d->recordNumber) + " REP";
    q(d, QRCP_CRE, arg);
    return 1;
}

// Opening and closing a recording use the same server command, so the argument alone tells the
// replies apart. clipCreate's arguments end in "REP" and can't be mistaken for it.
bool isClose(const QRCP_PACKET &p) { return p.argument == "0 COM"; }

void creReply(QRCP_DRIVER *d, const QRCP_PACKET &p, int32_t kind, const uint8_t *line)
{
    if (isClose(p)) {
        if (kind == QRCP_R_ERR) endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
        // The clip may be forgotten already: after a failed standby the close is still sent, and
        // its reply has nothing left to finish.
        if (kind != QRCP_R_OK || !d->hasRecordClip) return;
        LOG(d, "CREATE (CLOSE) -> OK");
        // A copy the completion owns, as every recording kind hands it.
        MPR_DEVICE *pl = d->player;
        if (p.action && pl && pl->current == p.action && p.action->running && p.action->command == p.actionCommand)
            _MPR_DEV_CONTROL_END_SPEC(pl, MPR_OK, d->recordRef, d->recordSpec);
        forgetRecordClip(d);
        // recording is 0 here if no recording was started, or if a shorter one was saved under its
        // real number and recordNumber now holds the temporary one. Either way the clip of that
        // number is a leftover, and the insert routine deletes it later.
        if (!d->recording) d->deleteList.push_back(d->recordNumber);
        return;
    }
    d->recording = 0;
    if (kind == QRCP_R_DATA) {
        LOG(d, "CREATE OK -> STANDBY");
        d->recordSpec.material[1] = d->recordNumber;
        d->recordSpec.flags |= MPR_CLIP_F_CLIP_NUMBER;
        // The file id is kept for the jump back to this clip if the recording turns out shorter or
        // longer than planned.
        STR_SET_TEXT(d->fileId, QRCP_WORD(line, 2), sizeof d->fileId - 1);
        q(d, QRCP_SBY);
    } else if (kind == QRCP_R_ERR) {
        uint32_t used = 0;
        bool found = false;
        if (QRCP_WORD(line, 2) == "1") {
            STR_SET_TEXT(d->fileId, QRCP_WORD(line, 3), sizeof d->fileId - 1);
            uint32_t last = 0;
            bool have = false;
            for (uint32_t n = 4;; n++) {
                const std::string w = QRCP_WORD(line, n);
                if (w.empty()) break;
                if (w == "used") {
                    if (have) {
                        used = last;
                        found = true;
                    }
                    break;
                }
                uint32_t v = 0;
                if (wordNum(w, &v)) {
                    last = v;
                    have = true;
                }
            }
        }
        if (found) {
            d->recordNumber = used;
            d->recordSpec.material[1] = used;
            d->recordSpec.flags |= MPR_CLIP_F_CLIP_NUMBER;
            LOG(d, "CREATE OK (num=%d) -> STANDBY", int(used));
            q(d, QRCP_SBY);
        } else {
            LOG(d, "CREATE ERR -> FAIL");
            // Ended before forgetting, because forgetRecordClip sets recordRef to 0.
            endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
            forgetRecordClip(d);
        }
    }
}

/* ---- status ----------------------------------------------------------------------------------- */

void statusReply(QRCP_DRIVER *d, const uint8_t *line)
{
    MPR_DEVICE *pl = d->player;
    const std::string w2 = QRCP_WORD(line, 2);
    uint32_t bits = 0;
    bool shown = true;
    uint8_t playing = 0, cue = 0;
    uint32_t mode = kModePlay;
    if (w2 == "idle") {
        mode = 0;
        bits = MPR_TR_IDLE;
        shown = false;
    } else if (w2 == "cued") {
        playing = 1;
        bits = MPR_TR_STILL;
    } else if (w2 == "playing") {
        playing = 1;
        bits = MPR_TR_PLAYING;
    } else if (w2 == "shuttle") {
        playing = 1;
        cue = 1;
        // The server says "shuttle" even at speed 0, which the layer should see as a still frame.
        // Such a clip needs a new cue before it can be taken, hence cue.
        bits = d->shuttleSent ? MPR_TR_SHUTTLE : MPR_TR_STILL;
    } else if (w2 == "stopped" && slotUsed(d, d->controlClip)) {
        // "stopped" depends on whether a clip is loaded: with one it is a still frame that must be
        // cued again, without one the port is idle.
        cue = 1;
        bits = MPR_TR_STILL;
    } else if (w2 == "stopped") {
        bits = MPR_TR_IDLE;
        shown = false;
    } else if (w2 == "recording") {
        playing = 1;
        mode = kModeRecord;
        bits = MPR_TR_RECORDING;
    } else if (w2 == "record") {
        mode = kModeRecord;
        bits = MPR_TR_STILL | MPR_TR_RECORDING;
    } else {
        shown = false;
    }
    d->playing = playing;
    d->cueNeeded = cue;
    if (d->mode != mode) d->monitor.dirty |= QRCP_MD_TRANSPORT;
    d->mode = mode;
    moniDriver(d);
    if (pl) {
        // Clears the bits of the old state before setting the new ones. For "playing" the other
        // four go off first and then the playing bit goes on.
        if (kTransportBits & ~bits) _MPR_DEV_MODIFY_STATUS(pl, 0, kTransportBits & ~bits, 0);
        if (bits) _MPR_DEV_MODIFY_STATUS(pl, 0, bits, 1);
    }
    // The reply to a record stop reads this word to learn whether a recording was really running.
    STR_SET_TEXT(d->lastStatus, w2, sizeof d->lastStatus - 1);
    _MPR_QRCP_MONI_STS(d, w2.c_str());
    uint32_t tc = 0;
    const bool hasTc = wordTc(QRCP_WORD(line, 3), &tc);
    if (hasTc) _MPR_QRCP_MONI_TC(d, tc);
    // The layer wants the time within the clip, the port gives the clip's own time code. With a
    // start time of 10:00:00:00 and a reply of 10:00:05:00 the position is 00:00:05:00. If no clip
    // is valid the base stays 0 and the raw time is shown.
    uint32_t position = SMPTE_NO_TIME;
    if (shown && hasTc) {
        uint32_t base = 0;
        if (mode == kModeRecord) {
            if (d->hasRecordClip) base = d->recordDescription;
            else _MPR_QRCP_DRV_LOG(d, "-", "Rec Clip not valid");
        } else if (slotUsed(d, d->frontClip)) {
            base = d->slots[d->frontClip].startTime;
        } else {
            _MPR_QRCP_DRV_LOG(d, "-", "Front Clip %d not valid", int(d->frontClip));
        }
        position = SMPTE_FRAMES2TIME(frames(tc) - frames(base));
    }
    if (pl) {
        pl->status.position = position;
        pl->statusChanged = 1;
    }
}

/* ---- start-up replies -------------------------------------------------------------------------- */

void startupReply(QRCP_DRIVER *d, uint32_t n, int32_t kind, const uint8_t *line)
{
    MPR_DEVICE *pl = d->player;
    switch (n) {
    case QRCP_STS_PRO:
    case QRCP_STS_VER:
        if (kind == QRCP_R_DATA) {
            STR_SET_TEXT(n == QRCP_STS_PRO ? d->product : d->version, afterWord(line, 1), 63);
            d->monitor.dirty |= QRCP_MD_DEVICE;
        }
        break;
    case QRCP_STS_STA:
        if (kind == QRCP_R_DATA) {
            const std::string s = QRCP_WORD(line, 2), f = QRCP_WORD(line, 3);
            // Unknown words leave the earlier settings as they are.
            if (s == "525" || s == "625") d->ntsc = s == "525";
            if (f == "F1" || f == "F2") d->secondField = f == "F2";
            d->monitor.dirty |= QRCP_MD_DEVICE;
        }
        break;
    case QRCP_REQ_NOR:
        if (kind == QRCP_R_DATA) {
            // Ends the start-up when control is requested. Marking the watch timers with 0 lets
            // the first watch round ask its questions without waiting.
            d->controlGranted = 1;
            d->initialised = 1;
            STR_SET_TEXT(d->portText, QRCP_WORD(line, 2), QRCP_PORT_TEXT_MAX);
            if (pl) _MPR_DEV_MODIFY_DEV_STATUS(pl, MPR_DS_LOCAL, 0);
            q(d, QRCP_STA_CLR);
            for (CP_TIMER *w : d->watch) CP_TIMER_MARK(w, 0, 0);
        } else if (kind == QRCP_R_ERR) {
            if (pl) _MPR_DEV_MODIFY_DEV_STATUS(pl, MPR_DS_LOCAL, 1);
            LOG(d, "AVCTRL ERR");
            // A refusal ends the start-up too, or its commands would be queued again and again.
            // controlGranted isn't set, so the insert routine stops right after its status
            // request.
            d->initialised = 1;
        }
        d->monitor.dirty |= QRCP_MD_DEVICE | QRCP_MD_DRIVER;
        break;
    case QRCP_FIL_RES:
        // Without a request for control, the reply to this last start-up command completes the
        // start-up instead.
        if (kind == QRCP_R_OK && !d->prefs.requestControl) {
            d->initialised = 1;
            _MPR_QRCP_MONI_STS(d, "(connected)");
            d->monitor.dirty |= QRCP_MD_DEVICE;
        }
        break;
    case QRCP_VOL_SPA:
        if (kind == QRCP_R_DATA) {
            uint32_t size = 0, used = 0, files = 0;
            if (!wordNum(QRCP_WORD(line, 2), &size) || !wordNum(QRCP_WORD(line, 3), &used) ||
                !wordNum(QRCP_WORD(line, 4), &files))
                break;
            d->diskSize = size;
            d->diskUsed = used;
            d->files = files;
            d->monitor.dirty |= QRCP_MD_DEVICE;
            // An unknown or zero size counts as full. With size 2000 and 500 used the result is
            // 25. The float's bits are copied into the status word, so it must be read back the
            // same way and not as an integer.
            const float pct = size ? float(used) * 100.0f / float(size) : 100.0f;
            if (pl) {
                float old;
                memcpy(&old, &pl->status.kindValue8, sizeof old);
                if (old != pct) {
                    memcpy(&pl->status.kindValue8, &pct, sizeof pct);
                    pl->statusChanged = 1;
                }
            }
        }
        break;
    case QRCP_SPA_COM:
        if (kind == QRCP_R_DATA) {
            const std::string w = QRCP_WORD(line, 2);
            uint32_t f[4] = {};
            uint32_t k = 0;
            bool ok = !w.empty();
            // Reads four fields split by colons by hand, since the hours may run past the range of
            // a time word. The test on k keeps a fifth field from being written past the array. At
            // 25 frames a second "120:00:10:05" gives 432010 * 25 + 5 = 10800255 frames.
            for (char ch : w) {
                if (ch == ':') {
                    if (++k > 3) ok = false;
                } else if (ch >= '0' && ch <= '9' && k <= 3) {
                    f[k] = f[k] * 10 + uint32_t(ch - '0');
                } else {
                    ok = false;
                }
            }
            if (!ok || k != 3) break;
            const SMPTERec second{0, 0, 1, 0};
            // The frame rate is obtained by converting one second, so it follows the conversion
            // routine's current standard.
            const uint32_t fps = SMPTE_TIME2FRAMES(&second);
            d->freeTime = (f[0] * 3600 + f[1] * 60 + f[2]) * fps + f[3];
            d->monitor.dirty |= QRCP_MD_DEVICE;
        }
        break;
    default: break;
    }
}

// Gives the port up, by the stronger command if no clip is loaded, in front or being opened. Other
// code only sets d->release; the insert routine calls this once no play, ready wait or attention
// stands in the way.
void release(QRCP_DRIVER *d)
{
    d->release = 0;
    const bool none = d->controlClip == QRCP_NONE && d->frontClip == QRCP_NONE && d->openingClip == QRCP_NONE;
    q(d, none ? QRCP_STA_CLR : QRCP_STA_FOR);
}

// An open that failed after its clip was loaded: the layer closed the
// clip, so its slot and the port's hold on it go too.
void openFailed(QRCP_DRIVER *d, uint32_t s)
{
    if (s >= QRCP_SLOTS) return;
    d->slots[s] = {};
    if (d->controlClip == s) setControl(d, QRCP_NONE);
    if (d->frontClip == s) setFront(d, QRCP_NONE);
    d->readyWait = 0;
    d->cueNeeded = 0;
    d->release = 1;
}

// A kind word of 0 means that the clip holds no slot, which is why the index is stored with 1
// added.
uint32_t slotOf(const MPR_ACTION *a) { return a->clip && a->clip->kindWord ? a->clip->kindWord - 1 : QRCP_NONE; }

// _MPR_QRCP_CLIP_OPEN.
uint32_t clipOpen(QRCP_DRIVER *d, MPR_ACTION *a)
{
    if (!a->clip || !(a->clip->spec.flags & MPR_CLIP_F_MATERIAL)) return 0;
    uint32_t s = 0;
    while (s < QRCP_SLOTS && d->slots[s].number) s++;
    const MPR_CLIPSPEC &c = a->clip->spec;
    // Tested before anything is written, so a refused open leaves no half-filled slot. Number 0
    // can't be stored because it marks a free slot.
    if (s == QRCP_SLOTS || !c.material[1]) return 0;
    QRCP_CLIP_SLOT &slot = d->slots[s];
    const bool sel = c.flags & MPR_CLIP_F_SELECTION;
    // Without a selection, or without the flag for that point, the time stays 0 and clipLoad
    // leaves the point out where it can.
    slot.inTime = sel && (c.timeFlags & MPR_CLIP_T_IN) ? c.inPoint : 0;
    slot.outTime = sel && (c.timeFlags & MPR_CLIP_T_OUT) ? c.outPoint : 0;
    slot.startTime = 0;
    slot.number = c.material[1];
    slot.ref = a->clip->ref;
    a->clip->kindWord = s + 1;
    LOG(d, "MPR-OPEN (%d) -> NSCAN", int(s));
    // While this is set, replies to the clip lookup and the start time belong to this open. The
    // open goes on from there: lookup, start time, then a load if the port holds no clip.
    d->openingClip = s;
    moniDriver(d);
    q(d, QRCP_NSC_CLI, num(slot.number));
    return 1;
}

bool hasDeviceNumber(const MPR_CLIPSPEC &c)
{
    return (c.flags & (MPR_CLIP_F_MATERIAL | MPR_CLIP_F_CLIP_NUMBER)) && c.material[1];
}

/* ---- the driver pair --------------------------------------------------------------------------- */

void closeDriver(MPR_DEVICE *pl)
{
    // The kill call takes the address of a local copy, so the player's own pointer has to be
    // cleared here.
    QRCP_DRIVER *d = drv(pl);
    _MPR_QRCP_DRV_KILL(&d);
    pl->kindPtr[0] = nullptr;
}

uint32_t openDriver(MPR_DEVICE *pl)
{
    QRCP_DRIVER *d = _MPR_QRCP_DRV_INIT(pl->setup.kindArea);
    if (!d) return 0;
    d->player = pl;
    pl->kindPtr[0] = d;
    _MPR_DEV_MODIFY_DEV_STATUS(pl, MPR_DS_OFFLINE, 1);
    _MPR_QRCP_MONI_NEW(d);
    return 1;
}

void defaults(MPR_DEVICE_SETUP *s)
{
    // Packs a time into one word, a byte each for hours, minutes, seconds and frames: four seconds
    // become 0x00000400, six frames 0x00000006.
    auto tc = [](int h, int m, int sec, int f) {
        return uint32_t(h) << 24 | uint32_t(m) << 16 | uint32_t(sec) << 8 | uint32_t(f);
    };
    uint32_t *g = s->general.value;
    g[MPR_GS_OPEN_PLAY_DURATION] = tc(0, 0, 4, 0);
    g[MPR_GS_OPEN_RECORD_DURATION] = tc(0, 0, 3, 0);
    g[MPR_GS_TIMED_PLAY_LATENCY] = tc(0, 0, 3, 0);
    g[MPR_GS_PLAY_LATENCY] = tc(0, 0, 0, 6);
    g[MPR_GS_SEARCH_DURATION] = tc(0, 0, 0, 2);
    g[MPR_GS_STILL_LATENCY] = tc(0, 0, 0, 2);
    g[MPR_GS_REC_START_LATENCY] = tc(0, 0, 0, 6);
    g[MPR_GS_REC_STOP_LATENCY] = tc(0, 0, 0, 1);
    g[MPR_GS_POSTROLL] = tc(0, 0, 1, 0);
    g[MPR_GS_FILE_AVAILABLE_DELAY] = 0;
    g[MPR_GS_FILE_UPDATE_INTERVAL] = 0;
    QRCP_PREFS p;
    QRCP_INIT_PREFS(&p);
    QRCP_PREFS_TO_STORED(&p, s->kindArea);
}

// _MPR_DEV_MAIN_QRCP.
uint32_t qrcpMain(MPR_DEVICE *pl, int32_t selector, void *arg)
{
    switch (selector) {
    case MPR_SEL_OPEN: return openDriver(pl);
    case MPR_SEL_CLOSE: closeDriver(pl); return 1;
    case MPR_SEL_IDLE: _MPR_QRCP_DRV_IDLE(drv(pl)); return 0;
    case MPR_SEL_DEFAULT_SETUP:
        if (!arg) return 0;
        defaults(static_cast<MPR_DEVICE_SETUP *>(arg));
        return 1;
    case MPR_SEL_EDIT_SETUP:
        return arg ? uint32_t(_MPR_QRCP_DRV_PREF(static_cast<MPR_DEVICE_SETUP *>(arg)->kindArea)) : 0;
    case MPR_SEL_RESET:
        // Builds a new driver from the setup. Slots, lists and queued commands of the old record
        // go with it.
        closeDriver(pl);
        _MPR_QRCP_DRV_DESCRIBE(pl, &pl->description);
        return openDriver(pl);
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(arg);
        if (!desc) return 0;
        desc->features = kFeatures;
        desc->capabilities = kCapabilities;
        desc->recordBits = kRecordBits;
        desc->maxPlayClips = QRCP_SLOTS;
        desc->maxRecordClips = 1;
        _MPR_QRCP_DRV_DESCRIBE(pl, desc);
        return 1;
    }
    default: return 0;
    }
}

// _MPR_DEV_CONTROL_QRCP.
uint32_t qrcpControl(MPR_DEVICE *pl, MPR_ACTION *a)
{
    QRCP_DRIVER *d = drv(pl);
    if (!d) return 0;
    const uint32_t s = slotOf(a);
    auto end = [&](int32_t r) { _MPR_DEV_CONTROL_END(pl, r, a->clipRef, nullptr, 0); };
    switch (a->command) {
    case MPR_CMD_OPEN_PLAY:
        // The port can't play while it records. With an own recording open the command is refused;
        // otherwise the port is reset first and the open follows in the queue.
        if (d->mode == kModeRecord) {
            if (d->hasRecordClip) {
                end(MPR_ERR_SERVER_REFUSED);
                return 1;
            }
            q(d, QRCP_RES);
        }
        return clipOpen(d, a);
    case MPR_CMD_CLOSE_PLAY:
        if (s >= QRCP_SLOTS) return 0;
        if (s == d->controlClip && slotUsed(d, s)) {
            // A playing clip has to be aborted and the abort's reply ends the command. The slot is
            // cleared below without waiting, so that reply takes the reference from the action and
            // not from the slot.
            if (d->playing) {
                LOG(d, "MPR-CLOSE (%d) -> ABORT", int(s));
                q(d, QRCP_ABO);
            } else {
                LOG(d, "MPR-CLOSE (%d) -> OK", int(s));
                end(MPR_OK);
                d->release = 1;
            }
            setControl(d, QRCP_NONE);
            setFront(d, QRCP_NONE);
        } else {
            LOG(d, "MPR-CLOSE (%d) -> OK", int(s));
            end(MPR_OK);
            d->release = 1;
        }
        if (d->frontClip == s) setFront(d, QRCP_NONE);
        if (d->openingClip == s) d->openingClip = QRCP_NONE;
        d->slots[s] = {};
        moniDriver(d);
        return 1;
    case MPR_CMD_FFD:
        if (!slotUsed(d, s)) return 0;
        // The end of the clip as an offset from its in point: in at 10 seconds and out at 15 gives
        // 125 frames at 25 a second.
        return gotoFrame(pl, d, s, int32_t(frames(d->slots[s].outTime)) - int32_t(frames(d->slots[s].inTime)),
                         a->clipRef);
    case MPR_CMD_REW: return gotoFrame(pl, d, s, 0, a->clipRef);
    case MPR_CMD_PLAY:
        if (!slotUsed(d, s)) return 0;
        // A plain play cancels a waiting timed one; with the flag left on, clipPlay could hold
        // back until the old start time.
        d->timedPlay = 0;
        if (d->prefs.delayStart) nowPlus(&d->startTime, d->prefs.startDelay);
        clipPlay(d, s);
        return 1;
    case MPR_CMD_STOP:
        if (s == d->controlClip && slotUsed(d, s) && d->playing) {
            LOG(d, "MPR-STOP (%d) -> ABORT", int(s));
            q(d, QRCP_ABO);
        } else {
            LOG(d, "MPR-STOP (%d) -> OK", int(s));
            end(MPR_OK);
            d->release = 1;
        }
        return 1;
    case MPR_CMD_STILL: return shuttle(pl, d, s, 0, a->clipRef);
    case MPR_CMD_MODIFY_CLIP: {
        if (!hasDeviceNumber(a->spec)) return 0;
        const uint32_t n = a->spec.material[1];
        bool found = false;
        // Holds one entry per clip number, the newest data replacing the waiting one. The command
        // ends at once and the insert routine does the work when the link has time for it.
        for (QRCP_MODIFY &m : d->modifyList)
            if (m.number == n) {
                m.spec = a->spec;
                found = true;
            }
        if (found) {
            _MPR_QRCP_DRV_LOG(d, "-", "Clip Modify (Override %d)", int(n));
        } else {
            d->modifyList.push_back({n, a->spec});
            _MPR_QRCP_DRV_LOG(d, "-", "Clip Modify (New Entry %d)", int(n));
        }
        end(MPR_OK);
        return 1;
    }
    case MPR_CMD_SHUTTLE: {
        const double sp = double(a->speed);
        // The square makes low speeds finer: 100 gives 320, 50 gives 80, 10 gives 3. Squaring
        // loses the sign, so it is put back afterwards.
        int32_t v = int32_t(sp * sp * kShuttleMax / 10000.0);
        if (sp < 0) v = -v;
        return shuttle(pl, d, s, v, a->clipRef);
    }
    // The count is read as a signed 16-bit number, so 0xFFFF steps one frame back.
    case MPR_CMD_STEP: return jog(pl, d, s, int16_t(a->count), a->clipRef);
    case MPR_CMD_GOTO:
        if (a->position.position == SMPTE_NO_TIME || !slotUsed(d, s)) return 0;
        return gotoFrame(pl, d, s, int32_t(frames(a->position.position)) - int32_t(frames(d->slots[s].inTime)),
                         a->clipRef);
    case MPR_CMD_SELECT:
        if (s == d->controlClip && slotUsed(d, s)) {
            LOG(d, "MPR-SELECT (%d) -> OK", int(s));
            end(MPR_OK);
            return 1;
        }
        LOG(d, "MPR-SELECT (%d) -> LOAD", int(s));
        // Loads without playing; the command ends when the clip has been cued.
        return uint32_t(clipLoad(d, s));
    case MPR_CMD_TIMED_PLAY: {
        if (!slotUsed(d, s)) return 0;
        d->timedPlay = 1;
        // The start is the requested time less the lead, since the server needs the take that much
        // earlier. If no start is given, or the preferences say so, the time counts from the
        // command's arrival plus the lead.
        if (d->prefs.timedFromArrival || !(a->timed.flags & MPR_TIMED_F_START)) {
            nowPlus(&d->startTime, d->prefs.timedLead);
        } else {
            d->startTime = a->timed.start;
            CPT_SUB_FRAMES(&d->startTime, d->prefs.timedLead);
        }
        clipPlay(d, s);
        return 1;
    }
    case MPR_CMD_OPEN_RECORD:
        if (d->mode == kModePlay) {
            // A loaded clip bars recording. In play mode without one, the port is reset before the
            // create.
            if (d->controlClip != QRCP_NONE) {
                end(MPR_ERR_SERVER_REFUSED);
                return 1;
            }
            q(d, QRCP_RES);
        }
        return clipCreate(pl, d, a);
    case MPR_CMD_RECORD_ON:
        if (!d->hasRecordClip) return 0;
        if (d->prefs.delayStart) nowPlus(&d->startTime, d->prefs.startDelay);
        q(d, QRCP_REC_STA);
        return 1;
    case MPR_CMD_RECORD_OFF:
        if (!d->hasRecordClip) return 0;
        q(d, QRCP_REC_STO);
        return 1;
    case MPR_CMD_CLOSE_RECORD:
        if (!d->hasRecordClip) return 0;
        q(d, QRCP_CRE, "0 COM");
        return 1;
    case MPR_CMD_LIST_CLIPS: {
        if (d->list.empty()) {
            end(MPR_ERR_CLIP_NOT_OPEN);
            return 1;
        }
        // The array exists only for the length of this call; the size goes over in bytes, not in
        // clips.
        std::vector<MPR_CLIPSPEC> specs(d->list.size());
        for (size_t i = 0; i < d->list.size(); i++) entryToSpec(d->list[i], &specs[i]);
        _MPR_DEV_CONTROL_END(pl, MPR_OK, a->clipRef, specs.data(), uint32_t(specs.size() * sizeof(MPR_CLIPSPEC)));
        return 1;
    }
    case MPR_CMD_DELETE_CLIP: {
        if (!hasDeviceNumber(a->spec)) return 0;
        const uint32_t n = a->spec.material[1];
        bool found = false;
        // A number is entered once, so deleting the same clip twice sends one command.
        for (uint32_t x : d->deleteList) found |= x == n;
        if (!found) d->deleteList.push_back(n);
        end(MPR_OK);
        return 1;
    }
    case MPR_CMD_KIND_29:
        LOG(d, "MPR-ATTN");
        // Holds back the release of the port until the deadline has passed.
        d->attention = 1;
        nowPlus(&d->attentionDeadline, QRCP_ATTENTION_FRAMES);
        moniDriver(d);
        end(MPR_OK);
        return 1;
    default: return 0;
    }
}

void fieldChanged(uint8_t *rec, const CP_SETREC_FIELD *field) { CLS_ADR_STORED_FIELD_CHANGED(rec, 0, field); }

#define QF(name, member, type, size, lo, hi) \
    {name, uint32_t(offsetof(QRCP_PREFS, member)), type, size, lo, hi, nullptr, 0, 0}
// One row per preference, with its offset in the stored record, its width in bytes and its limits.
// A width has to match the member in QRCP_PREFS. The audio rows are written out because they add
// an index to the offset of the array.
const CP_SETREC_FIELD kFields[] = {
    CLS_ADR_FIELDS("qrcp", 0),
    CLS_ADR_SERIAL_PORT_FIELD("qrcpSerialPort", 0),
    QF("qrcpServerPort", port, CP_SETF_UINT, 2, 1, QRCP_PORT_MAX),
    {"qrcpAudio1", offsetof(QRCP_PREFS, audio) + 0, CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"qrcpAudio2", offsetof(QRCP_PREFS, audio) + 1, CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"qrcpAudio3", offsetof(QRCP_PREFS, audio) + 2, CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    {"qrcpAudio4", offsetof(QRCP_PREFS, audio) + 3, CP_SETF_BOOL, 1, 0, 1, nullptr, 0, 0},
    QF("qrcpAddressPort", addressPort, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpChecksum", checksum, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpTimedFromArrival", timedFromArrival, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpDelayStart", delayStart, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpTimedLead", timedLead, CP_SETF_UINT, 2, 0, QRCP_FRAMES_MAX),
    QF("qrcpStartDelay", startDelay, CP_SETF_UINT, 2, 0, QRCP_FRAMES_MAX),
    QF("qrcpListAtConnect", listAtConnect, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpLog", log, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpDeviceId", deviceId, CP_SETF_UINT, 2, 0, QRCP_DEVICE_ID_MAX),
    QF("qrcpWatch", watch, CP_SETF_BOOL, 1, 0, 1),
    QF("qrcpOpenRecTime", openRecTime, CP_SETF_UINT, 4, 0, UINT32_MAX),
    QF("qrcpTempNumber", tempNumber, CP_SETF_UINT, 4, QRCP_TEMP_MIN, QRCP_TEMP_DEFAULT),
    QF("qrcpRequestControl", requestControl, CP_SETF_BOOL, 1, 0, 1),
};
#undef QF

}  // namespace

/* ---- the link's calls ------------------------------------------------------------------------------ */

void _MPR_QRCP_FORGET(QRCP_DRIVER *d)
{
    // Resets what depended on the connection: the loaded, front and opening clip, the running
    // commands and the scan. The slots, the recording and the modify and delete lists aren't
    // touched here.
    d->readyWait = 0;
    d->inFlight = 0;
    d->playing = 0;
    d->release = 0;
    d->renumber = 0;
    d->controlClip = d->frontClip = d->openingClip = QRCP_NONE;
    d->mode = 0;
    d->scan = QRCP_SCAN_OFF;
}

void _MPR_QRCP_RECOVERED(QRCP_DRIVER *d)
{
    MPR_DEVICE *pl = d->player;
    if (!pl || d->controlClip == QRCP_NONE || !pl->current || !pl->current->running) return;
    // The command and the control clip are read before the ending, which may change the player's
    // current command. An open is torn down only if it was really ended.
    const bool opening = pl->current->command == MPR_CMD_OPEN_PLAY;
    const uint32_t ctl = d->controlClip;
    if (_MPR_DEV_CONTROL_END(pl, MPR_ERR_SERVER_REFUSED, refOf(d, ctl), nullptr, 0) && opening) openFailed(d, ctl);
}

bool _MPR_QRCP_START_DUE(QRCP_DRIVER *d) { return passed(&d->startTime); }

void _MPR_QRCP_SCAN_START(QRCP_DRIVER *d, int32_t full)
{
    if (!d) return;
    q(d, QRCP_IUN, devId(d) + " ALL");
    if (full) {
        // The entries stay and only lose their mark; those the listing doesn't meet again are
        // dropped by scanDone. The empty resume key makes an interruption before the first clip
        // restart the listing.
        for (QRCP_CLIP_ENTRY &e : d->list) e.seen = 0;
        d->scan = QRCP_SCAN_NEXT;
    } else {
        d->scan = QRCP_SCAN_ADDED;
    }
    d->resumeKey[0] = 0;
    moniDriver(d);
}

// Queues the next work for the link, in order of urgency, and mostly returns after one kind. What
// stands further down waits while something above has work, so the scan comes last.
void _MPR_QRCP_PARSE_INSERT_CMD(QRCP_DRIVER *d)
{
    if (!d->initialised) {
        q(d, QRCP_STS_PRO);
        q(d, QRCP_STS_PRO);
        q(d, QRCP_STS_VER);
        q(d, QRCP_STS_STA);
        q(d, QRCP_VOL_SPA);
        q(d, QRCP_SPA_COM);
        if (d->prefs.requestControl) q(d, QRCP_REQ_NOR);
        q(d, QRCP_FIL_RES);
        // The listing starts with the reply to this command. Without it the scan goes straight to
        // watching, if that is wanted.
        if (d->prefs.listAtConnect) q(d, QRCP_DIR_B);
        else d->scan = d->prefs.watch ? QRCP_SCAN_ADDED : QRCP_SCAN_OFF;
        CP_TIMER_MARK(d->spaceTimer, 0, QRCP_SPACE_SECONDS);
        return;
    }
    const bool control = d->prefs.requestControl;
    // 1. a timed play.
    if (d->timedPlay && !d->readyWait) {
        // Splits the time before a timed play in two. Until QRCP_IMMINENT_FRAMES before the start
        // the status is still polled; inside that span nothing is queued, so that no other command
        // holds up the take. Each path returns, so lists, polls and scan rest meanwhile.
        CPT now, lead = d->startTime;
        CPT_GET(&now);
        CPT_SUB_FRAMES(&lead, QRCP_IMMINENT_FRAMES);
        if (!CPT_AFTER(&now, &lead)) {
            q(d, QRCP_STS_VID);
            return;
        }
        if (!CPT_AFTER(&now, &d->startTime)) {
            if (!d->imminent) moniDriver(d);
            d->imminent = 1;
            return;
        }
        LOG(d, "TIMED (%d) -> PLAY", int(d->controlClip));
        clipPlay(d, d->controlClip);
        return;
    }
    if (d->imminent) moniDriver(d);
    d->imminent = 0;
    if (control) q(d, QRCP_STS_VID);
    // 2. control, attention, the ready wait, release.
    if (control) {
        if (!d->controlGranted) return;
        if (d->attention && passed(&d->attentionDeadline)) {
            d->attention = 0;
            moniDriver(d);
        }
        if (d->readyWait) {
            // The load was accepted but the clip never became ready in time. The running command
            // ends with a timeout, and if it was an open its slot is given back as well. Until
            // then ready is asked for in each round, unless another clip is being opened.
            if (passed(&d->readyDeadline)) {
                d->readyWait = 0;
                moniDriver(d);
                MPR_ACTION *a = d->player ? d->player->current : nullptr;
                if (a && a->running) {
                    const bool opening = a->command == MPR_CMD_OPEN_PLAY;
                    const uint32_t ctl = d->controlClip;
                    if (_MPR_DEV_CONTROL_END(d->player, MPR_ERR_REMOTE_TIMEOUT, refOf(d, ctl), nullptr, 0) &&
                        opening)
                        openFailed(d, ctl);
                }
            } else if (d->openingClip == QRCP_NONE) {
                q(d, QRCP_REA);
            }
        } else if (d->release && !d->playPending && !d->attention) {
            release(d);
            return;
        }
    }
    // 3. the modify list.
    if (!d->modifyList.empty()) {
        // The lookup is also the first step of an open, and its reply goes to the open if one is
        // under way. Waiting here keeps the two apart. The entry is removed when the reply comes.
        if (d->openingClip != QRCP_NONE) return;
        _MPR_QRCP_DRV_LOG(d, "-", "Clip Modify (Jump to %d)", int(d->modifyList.front().number));
        qFree(d, QRCP_NSC_CLI, num(d->modifyList.front().number));
        return;
    }
    // 4. the delete list.
    if (!d->deleteList.empty()) {
        // The number stays at the front of the list until the reply removes it.
        qFree(d, QRCP_DEL, num(d->deleteList.front()));
        return;
    }
    // 5. the space poll.
    if (CP_TIMER_EXPIRED(d->spaceTimer)) {
        CP_TIMER_MARK(d->spaceTimer, 0, QRCP_SPACE_SECONDS);
        q(d, QRCP_VOL_SPA);
        q(d, QRCP_SPA_COM);
        return;
    }
    // 6. the scan.
    scanStep(d);
}

void _MPR_QRCP_PARSE_REPLY(QRCP_DRIVER *d, const QRCP_PACKET &p, int32_t kind, const uint8_t *line)
{
    const bool ok = kind == QRCP_R_OK, err = kind == QRCP_R_ERR, data = kind == QRCP_R_DATA;
    const uint32_t ctl = d->controlClip;
    switch (p.number) {
    case QRCP_STS_PRO:
    case QRCP_STS_VER:
    case QRCP_STS_STA:
    case QRCP_REQ_NOR:
    case QRCP_FIL_RES:
    case QRCP_VOL_SPA:
    case QRCP_SPA_COM: startupReply(d, p.number, kind, line); break;
    case QRCP_STS_VID:
        if (data) statusReply(d, line);
        break;
    case QRCP_DIR_B:
        if (data) _MPR_QRCP_SCAN_START(d, 1);
        break;
    case QRCP_DIR_F:
    case QRCP_DIR_S:
        if (data) scanLine(d, line);
        break;
    case QRCP_INE:
    case QRCP_IMO:
    case QRCP_IDE:
        if (data) {
            const std::string w = QRCP_WORD(line, 2);
            // A word that ends in ".0.0", such as "12.0.0", says that the server has nothing to
            // report in this phase. Otherwise the clip's line is asked for.
            if (w.size() >= 4 && w.compare(w.size() - 4, 4, ".0.0") == 0) scanDone(d);
            else q(d, QRCP_DIR_S);
        }
        break;
    case QRCP_GET_CAT:
    case QRCP_GET_DUR:
        if (data) entryData(d, p.number, line);
        break;
    case QRCP_NSC_CLI: {
        const uint32_t s = d->openingClip;
        if (s != QRCP_NONE) {
            if (data) {
                LOG(d, "NSCAN (%d) OK -> GET START", int(s));
                q(d, QRCP_GET_TIM);
            } else if (err) {
                LOG(d, "NSCAN (%d) ERR -> FAIL", int(s));
                // The reference is saved first, since clearing the slot wipes it and the ending
                // still needs it.
                const uint32_t ref = d->slots[s].ref;
                d->slots[s] = {};
                d->openingClip = QRCP_NONE;
                moniDriver(d);
                endFor(d, p, MPR_ERR_SERVER_REFUSED, ref);
                scanResume(d);
            }
        } else if (!d->modifyList.empty()) {
            const QRCP_MODIFY m = d->modifyList.front();
            // Removed whatever the reply says, so a clip the server can't find doesn't block the
            // list.
            d->modifyList.erase(d->modifyList.begin());
            if (data) {
                _MPR_QRCP_DRV_LOG(d, "-", "NSCAN (mod) OK -> SET DATA");
                uint8_t category[MPR_CLIP_CATALOGUE_CATEGORY_MAX + 1];
                STR_COPY_MAX(category, m.spec.url + MPR_CLIP_CATALOGUE_CATEGORY, MPR_CLIP_CATALOGUE_CATEGORY_MAX);
                qFree(d, QRCP_SET_CAT, QRCP_CLEAN(category));
                uint8_t numText[MPR_CLIP_CATALOGUE_NUMBER_MAX + 1];
                STR_COPY_MAX(numText, m.spec.url + MPR_CLIP_CATALOGUE_NUMBER, MPR_CLIP_CATALOGUE_NUMBER_MAX);
                // Trailing characters that aren't digits are cut off so that the comparison sees
                // the number alone. The clip is renumbered only if the result differs from its
                // present number.
                std::string digits = QRCP_CLEAN(numText);
                while (!digits.empty() && (digits.back() < '0' || digits.back() > '9')) digits.pop_back();
                if (!digits.empty() && digits != num(m.number)) qFree(d, QRCP_SET_NUM, digits);
            } else if (err) {
                _MPR_QRCP_DRV_LOG(d, "-", "NSCAN (mod) ERR");
                scanResume(d);
            }
        }
        break;
    }
    case QRCP_GET_TIM:
        if (err && d->openingClip != QRCP_NONE) {
            const uint32_t s = d->openingClip;
            LOG(d, "GET START (%d) ERR -> FAIL", int(s));
            const uint32_t ref = d->slots[s].ref;
            d->slots[s] = {};
            d->openingClip = QRCP_NONE;
            moniDriver(d);
            endFor(d, p, MPR_ERR_SERVER_REFUSED, ref);
            scanResume(d);
            break;
        }
        if (!data) break;
        if (d->openingClip != QRCP_NONE) {
            const uint32_t s = d->openingClip;
            uint32_t t = 0;
            if (wordTc(QRCP_WORD(line, 2), &t)) d->slots[s].startTime = t;
            // The first clip is loaded straight away and its open ends with the cue. If another
            // clip holds the port, the open ends here and the load waits until the clip is played
            // or selected. playPending is cleared so that the cue doesn't run on into a take.
            if (d->controlClip == QRCP_NONE) {
                LOG(d, "GET START (%d) OK -> LOAD", int(s));
                d->playPending = 0;
                clipLoad(d, s);
            } else {
                LOG(d, "GET START (%d) OK -> OK", int(s));
                endFor(d, p, MPR_OK, d->slots[s].ref);
            }
            d->openingClip = QRCP_NONE;
            moniDriver(d);
        }
        // The lookup has moved the server's place in the listing, so an interrupted listing is put
        // back.
        scanResume(d);
        break;
    case QRCP_STQ_REP:
    case QRCP_CUE:
    case QRCP_TAK:
        if (err) {
            LOG(d, "STQ/CUE/TAKE (%d) ERR -> FAIL", int(ctl));
            d->playPending = 0;
            d->timedPlay = 0;
            if (endFor(d, p, MPR_ERR_SERVER_REFUSED, refOf(d, ctl)) && p.actionCommand == MPR_CMD_OPEN_PLAY)
                openFailed(d, ctl);
        } else if (ok && p.number == QRCP_STQ_REP) {
            LOG(d, "STQREP OK -> WAIT READY");
            // The insert routine now asks for ready until the server agrees or this deadline
            // passes.
            d->readyWait = 1;
            CPT_GET(&d->readyDeadline);
            CPT_ADD_SECONDS(&d->readyDeadline, QRCP_READY_SECONDS);
            d->monitor.dirty |= QRCP_MD_TRANSPORT;
        } else if (ok && p.number == QRCP_CUE) {
            // Without a waiting play the cue was the goal and the command ends. With one,
            // cueNeeded must be cleared first, or clipPlay would queue another cue instead of the
            // take.
            if (!d->playPending) {
                clipSpan(d);
                LOG(d, "CUE (%d) OK -> OK", int(ctl));
                endFor(d, p, MPR_OK, refOf(d, ctl));
            } else {
                LOG(d, "CUE (%d) OK -> TAKE", int(ctl));
                d->cueNeeded = 0;
                clipPlay(d, ctl);
            }
            // While another clip still plays, the position belongs to that one, and the front
            // changes with the take.
            if (!d->playing) setFront(d, d->controlClip);
        } else if (ok && p.number == QRCP_TAK) {
            LOG(d, "TAKE (%d) OK -> OK", int(ctl));
            clipSpan(d);
            setFront(d, d->controlClip);
            d->playPending = 0;
            endFor(d, p, MPR_OK, refOf(d, ctl));
        }
        break;
    case QRCP_REA:
        // A reply that comes after the wait was given up is ignored. cueNeeded is set because a
        // freshly loaded clip has to be cued before it can be taken.
        if (ok && d->readyWait) {
            d->cueNeeded = 1;
            d->readyWait = 0;
            d->monitor.dirty |= QRCP_MD_TRANSPORT;
            if (d->playPending) {
                LOG(d, "READY OK -> PLAY");
                clipPlay(d, ctl);
            } else {
                LOG(d, "READY OK -> CUE");
                q(d, QRCP_CUE);
            }
        }
        break;
    case QRCP_ABO:
        if (ok) {
            LOG(d, "ABORT (%d) OK -> OK", int(ctl));
            endFor(d, p, MPR_OK, p.action ? p.action->clipRef : 0);
            d->release = 1;
        } else if (err) {
            endFor(d, p, MPR_ERR_SERVER_REFUSED, p.action ? p.action->clipRef : 0);
        }
        break;
    case QRCP_JOG:
    case QRCP_SHU:
    case QRCP_GOT:
        if (ok || err) {
            LOG(d, ok ? "JSG (%d) OK" : "JSG (%d) ERR", int(ctl));
            // An error frees the link just as success does; otherwise one refused jog would block
            // all later ones.
            d->inFlight = 0;
            sendWaiting(d);
        }
        break;
    case QRCP_DEL:
        if (ok || err) {
            uint32_t n = 0;
            wordNum(p.argument, &n);
            if (ok) _MPR_QRCP_DRV_LOG(d, "-", "DELETE OK");
            else _MPR_QRCP_DRV_LOG(d, "-", "DELETE ERR (num=%d)", int(n));
            // The number goes even on an error, so a clip that can't be deleted isn't asked for
            // again without end.
            if (!d->deleteList.empty()) d->deleteList.erase(d->deleteList.begin());
        }
        break;
    case QRCP_CRE: creReply(d, p, kind, line); break;
    case QRCP_SBY:
        if (ok) {
            LOG(d, "STANDBY OK -> OK");
            MPR_CLIPSPEC copy = d->recordSpec;
            endFor(d, p, MPR_OK, d->recordRef, &copy, sizeof copy);
        } else if (err) {
            LOG(d, "STANDBY ERR -> FAIL");
            endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
            // Forgotten after the ending, which needs the reference, and before the close is
            // queued, so that the close's reply finds no recording to finish.
            forgetRecordClip(d);
            qFree(d, QRCP_CRE, "0 COM");
        }
        break;
    case QRCP_REC_STA:
        if (ok) {
            LOG(d, "REC START OK -> OK");
            d->recording = 1;
            endFor(d, p, MPR_OK, d->recordRef);
        } else if (err) {
            LOG(d, "REC START ERR -> FAIL");
            endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
        }
        break;
    case QRCP_REC_STO:
        if (err) endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
        if (!ok) break;
        // If the port was still recording at the last status, the real length has to be asked for
        // before the command can end.
        if (STR_TEXT(d->lastStatus) == "recording") {
            LOG(d, "REC STOP OK -> REC TIME");
            q(d, QRCP_TMR);
        } else {
            LOG(d, "REC STOP OK -> OK");
            endFor(d, p, MPR_OK, d->recordRef);
        }
        break;
    case QRCP_TMR: {
        uint32_t t = 0;
        if (err) endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
        if (!data || !wordTc(QRCP_WORD(line, 2), &t)) break;
        d->recordedLength = frames(t);
        // A recording of the planned length needs no further work. Otherwise the clip must be cut
        // to its real length, which begins with a jump to its file; renumber tells that jump's
        // reply from the one of a resumed listing.
        if (d->recordedLength == d->plannedLength) {
            LOG(d, "REC TIME OK (%d fr) -> OK ", int(d->recordedLength));
            endFor(d, p, MPR_OK, d->recordRef);
        } else {
            d->recordSpec.outPoint = SMPTE_FRAMES2TIME(d->recordedLength);
            LOG(d, "REC TIME OK (%d fr) -> JUMP ", int(d->recordedLength));
            d->renumber = 1;
            q(d, QRCP_JUM, STR_TEXT(d->fileId));
        }
        break;
    }
    case QRCP_JUM:
        if (err && d->renumber) {
            d->renumber = 0;
            endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
        }
        if (!ok) break;
        if (d->renumber) {
            LOG(d, "JUMP OK -> RENUM, SAVE");
            d->renumber = 0;
            // The reserved clip moves to the temporary number, then the recorded part is saved
            // under the real one. With 100 frames recorded for number n the save reads "100 0 n".
            // The order matters: the number has to be free before the save can use it.
            q(d, QRCP_SET_NUM, num(d->prefs.tempNumber) + " =");
            q(d, QRCP_SAV, num(d->recordedLength) + " 0 " + num(d->recordNumber));
            q(d, QRCP_SET_TIT, std::string(QRCP_TEMP_TITLE) + devId(d));
            // From here on recordNumber names the leftover, and with recording at 0 the close puts
            // that number on the delete list.
            d->recording = 0;
            d->recordNumber = d->prefs.tempNumber;
            scanResume(d);
        } else {
            LOG(d, "JUMP OK -> SCAN ON");
            d->scan = QRCP_SCAN_LISTING_END;
        }
        break;
    case QRCP_SAV:
        if (ok) {
            LOG(d, "REC SAVE OK -> OK");
            endFor(d, p, MPR_OK, d->recordRef);
        } else if (err) {
            endFor(d, p, MPR_ERR_SERVER_REFUSED, d->recordRef);
        }
        break;
    default: break;
    }
}

// A const object at namespace scope is private to its source file in C++, so extern is needed for
// the player layer to reach the two records.
extern const MPR_KIND_DESC gcMPR_KIND_QRCP = {
    .kind = QRCP_KIND, .name = "qrcp", .driver = {qrcpMain, qrcpControl}, .emulatorMain = nullptr,
};
extern const MPR_KIND_FIELDS gcMPR_KIND_QRCP_FIELDS = {
    .fields = kFields,
    .count = sizeof kFields / sizeof kFields[0],
    .changed = fieldChanged,
    .emulators = MPR_SETUP_FIELDS_PLAYERS,
};
