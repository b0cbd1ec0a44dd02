/*
 * tlepctl.cpp -- the edit pane's player and recorder (tlepedit.h): the
 * numbered commands, the marks and their displays, the overwrite and
 * insert edits, match frame, the player's clip loading, the device hooks
 * and the follow modes of trims and slips.
 */
#include <cstring>

#include "app/imc.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "content/matorigin.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "content/tlobj.h"
#include "content/tlreq.h"
#include "controls/lcd.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/tools.h"
#include "events/evmbrows.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "players/mpr.h"
#include "players/mprstat.h"
#include "ui/content/guicodes.h"
#include "ui/content/guidrop.h"
#include "ui/content/guihandlers.h"
#include "ui/players/mprpane.h"
#include "ui/timeline/tl2qt.h"
#include "ui/timeline/tlelem.h"
#include "ui/timeline/tlepmenu.h"
#include "ui/timeline/tlerec.h"
#include "ui/timeline/tlroute.h"
#include "ui/timeline/tlewind.h"

namespace {

constexpr uint32_t kNoTime = SMPTE_NO_TIME;
constexpr int16_t kBeep = 1;
constexpr uint32_t kMoriProperty = CP_FOURCC("MORI");

KELD_GUI_TLE_EDIT_PANE &ep(KELD_GUI_TLE_WINDOW *t) { return t->edit; }

void beep() { SYS_BEEP(kBeep); }
bool mouseDown() { return gMACOS && gMACOS->buttons[0]; }

// An unset time counts as frame 0, so code that must tell unset from the start of the clip tests
// kNoTime before calling this.
uint32_t frames(uint32_t tc) { return tc == kNoTime ? 0 : uint32_t(SMPTE_WORD2FRAMES(tc)); }
uint32_t timeOf(uint32_t f) { return SMPTE_FRAMES2TIME(f); }

// Packs one byte for each field, hours highest: 0x01020304 is 1 hour, 2 minutes, 3 seconds, frame
// 4. tcOf is the exact inverse, so kNoTime survives the trip both ways, and elementMark and unset
// rely on that.
CPT cptOf(uint32_t tc)
{
    CPT t{};
    t.hours = uint8_t(tc >> 24);
    t.minutes = uint8_t(tc >> 16);
    t.seconds = uint8_t(tc >> 8);
    t.frames = uint8_t(tc);
    return t;
}
uint32_t tcOf(const CPT &t)
{
    return (uint32_t(t.hours) << 24) | (uint32_t(t.minutes) << 16) | (uint32_t(t.seconds) << 8) | t.frames;
}

// Any value that is not one of the first three marks falls through to the recorder's out display,
// so callers must pass a single mark bit and not a combination.
N_LC *displayOf(KELD_GUI_TLE_WINDOW *t, uint32_t mark)
{
    switch (mark) {
    case KELD_GUI_TLE_MARK_PLAYER_IN: return ep(t).player.in;
    case KELD_GUI_TLE_MARK_PLAYER_OUT: return ep(t).player.out;
    case KELD_GUI_TLE_MARK_RECORDER_IN: return ep(t).recorder.in;
    default: return ep(t).recorder.out;
    }
}
// The displays themselves hold the marks; the pane keeps no second copy outside a follow. A
// display that is missing, or has no element yet, reads as an unset mark.
uint32_t markValue(const KELD_GUI_TLE_WINDOW *t, uint32_t mark)
{
    const N_LC *lc = displayOf(const_cast<KELD_GUI_TLE_WINDOW *>(t), mark);
    return lc && lc->element ? N_LC_GETVAL_SMPTE(lc) : kNoTime;
}
void showMark(KELD_GUI_TLE_WINDOW *t, uint32_t mark, uint32_t tc)
{
    if (N_LC *lc = displayOf(t, mark); lc && lc->element) N_LC_SETVAL_SMPTE(lc, tc);
}

// The marks as the edit table reads them.
KELD_GUI_TLE_MARKS marksOf(const KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_MARKS m{};
    for (uint32_t bit : {KELD_GUI_TLE_MARK_PLAYER_IN, KELD_GUI_TLE_MARK_PLAYER_OUT, KELD_GUI_TLE_MARK_RECORDER_IN,
                         KELD_GUI_TLE_MARK_RECORDER_OUT}) {
        const uint32_t v = markValue(t, bit);
        // Unset marks are left out here because frames would turn them into frame 0, which is a
        // valid mark.
        if (v != kNoTime) KELD_GUI_TLE_MARKS_SET(&m, bit, frames(v));
    }
    return m;
}

// A mark set at a time code: its pair's other mark goes when out of order;
// the bits cleared so.
uint32_t setMark(KELD_GUI_TLE_WINDOW *t, uint32_t mark, uint32_t tc)
{
    // The old marks are read from the displays before the new time is shown. Comparing the set
    // bits before and after then tells which mark was dropped: with in at 100 and out at 200,
    // moving in to 300 drops out, and its display is blanked below.
    KELD_GUI_TLE_MARKS m = marksOf(t);
    const uint32_t before = m.set;
    KELD_GUI_TLE_MARKS_SET(&m, mark, frames(tc));
    showMark(t, mark, tc);
    const uint32_t cleared = before & ~m.set;
    // The marks are single bits and RECORDER_OUT must stay the highest of them, or the loop would
    // miss a cleared display.
    for (uint32_t bit = 1; bit <= KELD_GUI_TLE_MARK_RECORDER_OUT; bit <<= 1)
        if (cleared & bit) showMark(t, bit, kNoTime);
    return cleared;
}

void elementMark(KELD_GUI_TLE_WINDOW *t, uint32_t property, uint32_t tc)
{
    const CPT c = cptOf(tc);
    if (t->timelineElement) KELD_GUI_TIMELINE_SET_PROPERTY(t->timelineElement, property, &c);
}

uint32_t position(const KELD_GUI_TLE_DEVICE &d) { return d.status.position; }

void paneGoto(MPR_PANE *pane, uint32_t tc)
{
    // An unset time is ignored, which lets the goto commands pass a mark's value on without
    // testing whether the mark is set.
    if (pane && tc != kNoTime) MPR_PANE_CONTROL(pane, MPR_PANE_C_GOTO, &tc, 0);
}

void showDuration(N_LC *lc, uint32_t in, uint32_t out)
{
    if (!lc || !lc->element) return;
    // The out mark is exclusive: in at 100 and out at 125 show 25 frames. Equal or reversed marks
    // show no duration, which also keeps the unsigned subtraction from wrapping.
    const bool both = in != kNoTime && out != kNoTime && frames(in) < frames(out);
    N_LC_SETVAL_SMPTE(lc, both ? timeOf(frames(out) - frames(in)) : kNoTime);
}

void playerMark(KELD_GUI_TLE_WINDOW *t, uint32_t mark, const uint32_t *time)
{
    // Without a time the mark goes to the position last reported to the player's status hook; the
    // device itself is not asked.
    setMark(t, mark, time ? *time : position(ep(t).player));
    _KELD_GUI_TLE_PANE_EDIT_CHECK_PLAYER_INOUT(t);
}

void recorderMark(KELD_GUI_TLE_WINDOW *t, uint32_t mark, const uint32_t *time)
{
    const uint32_t tc = time ? *time : position(ep(t).recorder);
    const bool in = mark == KELD_GUI_TLE_MARK_RECORDER_IN;
    // The timeline element keeps its own copy of the recorder marks. If setMark dropped the other
    // mark of the pair, it has to be cleared there too, or the element would keep a mark that the
    // display no longer shows.
    const uint32_t cleared = setMark(t, mark, tc);
    if (cleared) elementMark(t, in ? KELD_GUI_TIMELINE_P_MARK_OUT : KELD_GUI_TIMELINE_P_MARK_IN, kNoTime);
    _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORDER_INOUT(t);
    elementMark(t, in ? KELD_GUI_TIMELINE_P_MARK_IN : KELD_GUI_TIMELINE_P_MARK_OUT, tc);
    // Saved last, so that the stored settings hold both the new mark and the clearing of the other
    // one.
    if (t->timelineElement) KELD_GUI_TIMELINE_SAVE_SETTINGS(t->timelineElement);
}

void clearRecorderMark(KELD_GUI_TLE_WINDOW *t, uint32_t mark)
{
    showMark(t, mark, kNoTime);
    elementMark(t, mark == KELD_GUI_TLE_MARK_RECORDER_IN ? KELD_GUI_TIMELINE_P_MARK_IN : KELD_GUI_TIMELINE_P_MARK_OUT,
                kNoTime);
    _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORDER_INOUT(t);
    if (t->timelineElement) KELD_GUI_TIMELINE_SAVE_SETTINGS(t->timelineElement);
}

void broadcastCommand(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TIMELINE_BROADCAST b{};
    const uintptr_t record = reinterpret_cast<uintptr_t>(t);
    std::memcpy(&b, &record, sizeof(uint32_t));   // the record's word, as the listeners compare it
    CP_WIND_SEND_EVENT(KELD_GUI_WM_TLE_PLAYER_COMMAND, 0, 0, reinterpret_cast<uintptr_t>(&b), 1, 0);
}

// The clip's marks from its trims (head trim, longest duration less the
// tail trim); 0 when no thing object could be opened.
bool marksFromTrims(KELD_GUI_TLE_WINDOW *t, uint32_t clip, bool gotoHead)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(t->client, 1, clip, 0, 0, 0);
    if (!o) return false;
    CPD longest{};
    uint32_t head = 0, tail = 0;
    KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, &longest);
    KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, &head);
    KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, &tail);
    KELD_COM_OBJ_KILL(&o);
    const uint32_t total = CPD_TO_FRAMES(&longest);
    // With a longest duration of 500 frames, a head trim of 50 and a tail trim of 100, the marks
    // are 50 and 400. A tail trim as long as the clip or longer gives an out of 0 where the
    // subtraction would wrap.
    const uint32_t in = head ? timeOf(head) : 0, out = timeOf(total > tail ? total - tail : 0);
    if (gotoHead && head) paneGoto(ep(t).player.pane, in);
    // The marks go in as unchecked commands, so displays, duration, buttons and listeners follow
    // as for a user's mark. The commands can run into other code, so PLAYER_PREPARED tests that
    // the window is alive after this returns.
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_IN, &in, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_OUT, &out, 1);
    return true;
}

void notPrepared(KELD_GUI_TLE_WINDOW *t)
{
    KELDACM_IMC_SYSTEM_MESSAGE(KELD_GUI_TLE_SM_NOT_PREPARED, 0, t->client ? t->client->clientId : 0, nullptr);
}

void setOrigin(KELD_GUI_TLE_WINDOW *t, uint32_t origin)
{
    // The origin is kept in the pane and also given to the player's in and out displays as their
    // offset. Loading a clip resets it to 0, and originRead sets the clip's own value later.
    ep(t).origin = origin;
    for (N_LC *lc : {ep(t).player.in, ep(t).player.out})
        if (lc && lc->element) {
            int32_t offset = int32_t(origin);
            CP_ELEMENT_SETVAL_BY_TYPE(lc->element->window, lc->element->index, 21, &offset);
        }
}

void originRead(int32_t status, uint32_t, KELD_PROP_DATA *value, uint32_t cookie)
{
    // The answer comes later and carries a cookie, not a pointer, so a pane that has gone in the
    // meantime is found as null. The value is disposed of on every path, including that one.
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(cookie);
    // Forgetting the finished job keeps the next PLAYER_PREPARED from aborting it.
    if (t) ep(t).originJob = 0;
    // The size test covers the four bytes copied below. They are copied with memcpy because the
    // offset need not be aligned, then converted from big-endian order.
    if (t && status == KELD_COM_PROP_VALUE && value && value->value && value->size >= KELD_PROP_MORI_IN + 4) {
        uint32_t tc = 0;
        std::memcpy(&tc, value->value + KELD_PROP_MORI_IN, 4);
        const uint32_t f = frames(CORE_BE(tc));
        // A time of 0 and an unset time both end up as 0 here and leave the origin of 0 and the
        // display mode that PLAYER_PREPARED has already set.
        if (f) {
            KELD_GUI_TLE_EDIT_PANE &e = ep(t);
            if (e.player.pane) {
                const int32_t offset = int32_t(f);
                const int16_t mode = 2;
                MPR_PANE_SET_PROPERTY(e.player.pane, MPR_PANE_P_USER_OFFSET, &offset);
                MPR_PANE_SET_PROPERTY(e.player.pane, MPR_PANE_P_DISPLAY_MODE, &mode);
            }
            setOrigin(t, f);
        }
    }
    KELD_COM_PROP_DATA_DISPOSE(&value);
}

void sendEditMode(uint32_t device)
{
    auto *block = static_cast<MPR_PROPERTY *>(MEM_NEW_PTR(sizeof(MPR_PROPERTY), MEM_F_ALLOC | MEM_F_CLEAR));
    // When there is no memory the mode is simply not sent and the caller carries on. Otherwise the
    // block belongs to this function, which disposes of it after the call.
    if (!block) return;
    block->code = KELD_GUI_TLE_EDIT_KEY;
    block->value = 1.0f;
    MPR_CONTROL(device, MPR_CMD_SET_PROPERTY, 0xFFFFFFFF, block, nullptr, nullptr, 0);
    MEM_DISPOSE_PTR(&block);
}

// (L - base) x rate + offset in whole frames, single precision.
uint32_t followFrame(uint32_t locator, const KELD_GUI_TLE_FOLLOW &f)
{
    // Both values become floats before the subtraction, so a locator before the base gives a
    // negative number instead of wrapping. With base 100, rate 2 and offset 10, locator 150 gives
    // frame 110, while locator 90 gives -10 and is held at 0.
    const float v = (float(locator) - float(f.base)) * f.rate + f.offset;
    return v > 0 ? uint32_t(v) : 0;
}

// The broadcast carries floats as raw 32-bit words. Copying the bytes keeps the bit pattern; a
// cast would convert the number instead.
float floatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

/* ---- match frame --------------------------------------------------------------------------------- */

void matchFrame(KELD_GUI_TLE_WINDOW *t)
{
    ContentData *list = nullptr;
    uint16_t count = 0;
    CPT locator{};
    if (!KELD_GUI_TIMELINE_GET_CONTENT_AT_LOCATOR(t->timelineElement, 0, 1, &list, &count, &locator) || !count ||
        !list[0].sourcePresent || !list[0].sourceClipId) {
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&list);
        beep();
        return;
    }
    // The entry is copied because the list is disposed of on the next line, while its start, rate
    // and source clip are still needed.
    const ContentData c = list[0];
    KELD_COM_TL_CONTENT_DISPOSE_DATA(&list);
    _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_PLAYER);
    CPD d{};
    CPT_COMPARE(&locator, &c.start, &d);
    uint32_t f = CPD_TO_FRAMES(&d);
    // The distance from the clip's start is scaled to source frames, then the source in is added.
    // With a start at 1000, a locator at 1100, rate 0.5 and a source in of 20, the target is 50 +
    // 20 = frame 70. Rate 1 skips the float step and stays exact.
    if (c.rate != 1.0f) f = uint32_t(float(f) * c.rate);
    const uint32_t target = timeOf(f + CPD_TO_FRAMES(&c.sourceIn));
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // The clip is already in the player, so the in mark and the picture move without a reload. The
    // out mark stays unless the new in passes it.
    if (c.sourceClipId == e.clip) {
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_IN, &target, 1);
        paneGoto(e.player.pane, target);
        return;
    }
    // Set first: without a player monitor the clip is prepared at once.
    e.savedPosition = target;
    // PLAYER_PREPARED takes this flag once the clip's trims have set the marks. It then moves the
    // in mark and the picture to savedPosition and drops the flag.
    e.player.follow.flags |= KELD_GUI_TLE_FOLLOW_TARGET;
    _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, c.sourceClipId, nullptr, 1, -1);
}

/* ---- the follow broadcasts ----------------------------------------------------------------------- */

void locatorFollowed(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_ACTIVE, nullptr, 1);
    // While this is set, the recorder's status hook moves just the locator. Without it, a position
    // reported during the goto would collapse the user's selection to a single point.
    e.locating = 1;
    const uint32_t L = _KELD_GUI_TIMELINE_FRAMES(m->timeA);
    if (e.recorder.pane) {
        // With no follow running, the recorder shows the timeline and goes to the locator itself.
        // During a trim or slip it shows a source clip, so the locator is first mapped to a frame
        // of that clip, and nothing moves until the clip is prepared.
        if (!e.recorder.follow.flags) {
            paneGoto(e.recorder.pane, tcOf(m->timeA));
            if (m->p[0] && e.pauseAfterStep) MPR_PANE_CONTROL(e.recorder.pane, MPR_PANE_C_STILL, nullptr, 0);
        } else if (!(e.recorder.follow.flags & KELD_GUI_TLE_FOLLOW_PREPARING)) {
            paneGoto(e.recorder.pane, timeOf(followFrame(L, e.recorder.follow)));
        }
    }
    if (e.player.follow.flags & (KELD_GUI_TLE_FOLLOW_TRIM | KELD_GUI_TLE_FOLLOW_SLIP) &&
        !(e.player.follow.flags & KELD_GUI_TLE_FOLLOW_PREPARING) && e.player.pane)
        paneGoto(e.player.pane, timeOf(followFrame(L, e.player.follow)));
    e.locating = 0;
}

bool unset(const CPT &c) { return tcOf(c) == kNoTime; }

void marksFollowed(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m)
{
    uint32_t in = tcOf(m->timeA), out = tcOf(m->timeB);
    if (unset(m->timeA)) _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_RECORDER_IN, nullptr, 1);
    else _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_IN, &in, 1);
    // The first command runs listeners that may end the window, so the record is tested again
    // before the second mark is handled.
    if (!_KELD_GUI_TLE_ALIVE(t)) return;
    if (unset(m->timeB)) _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_RECORDER_OUT, nullptr, 1);
    else _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_OUT, &out, 1);
}

// Starts a trim or slip. p[0] is the player's clip and p[1] to p[3] map the locator to its frames.
// For a trim, a nonzero p[4] asks for a second clip, p[5], in the recorder with its own mapping in
// p[6] to p[8]; a slip shows p[0] in both. Returns 0 when a follow is already running.
uint32_t followStart(KELD_GUI_TLE_WINDOW *t, const KELD_GUI_TIMELINE_BROADCAST *m, bool slip)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    if (e.player.follow.flags || e.recorder.follow.flags) return 0;
    const uint32_t *p = m->p;
    // The marks are read into the follow record here because loading a clip clears the displays;
    // followEnd puts them back from it.
    e.player.follow = {slip ? KELD_GUI_TLE_FOLLOW_SLIP : KELD_GUI_TLE_FOLLOW_TRIM, p[1], floatOf(p[2]),
                       floatOf(p[3]), markValue(t, KELD_GUI_TLE_MARK_PLAYER_IN),
                       markValue(t, KELD_GUI_TLE_MARK_PLAYER_OUT)};
    // Function, clip and position are noted before the switch and the load below change them.
    e.savedFunction = e.function;
    e.savedClip = e.clip;
    e.savedPosition = position(e.player);
    _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, KELD_GUI_TLE_F_PLAYER);
    if (p[0] != e.clip) {
        // Set before the load, because without a player monitor PLAYER_PREPARED runs inside
        // LOAD_CLIP and toggles this flag off there. If the clip is already loaded there is
        // nothing to wait for, and the player follows at once.
        e.player.follow.flags |= KELD_GUI_TLE_FOLLOW_PREPARING;
        _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, p[0], nullptr, 0, -1);
    }
    // Read before LOAD_CLIP_RECORDER, which clears both recorder marks in the displays and in the
    // timeline element.
    const uint32_t savedIn = markValue(t, KELD_GUI_TLE_MARK_RECORDER_IN),
                   savedOut = markValue(t, KELD_GUI_TLE_MARK_RECORDER_OUT);
    if (!slip && p[4]) {
        e.recorder.follow = {KELD_GUI_TLE_FOLLOW_TRIM | KELD_GUI_TLE_FOLLOW_PREPARING, p[6], floatOf(p[7]),
                             floatOf(p[8]), savedIn, savedOut};
        _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP_RECORDER(t, p[5]);
    } else if (slip) {
        // Both sides of a slip share the clip and the mapping, but the recorder's base is earlier
        // by p[4]. At rate 1 with p[4] at 50, the recorder shows the frame 50 after the player's.
        e.recorder.follow = {KELD_GUI_TLE_FOLLOW_SLIP | KELD_GUI_TLE_FOLLOW_PREPARING, p[1] - p[4], floatOf(p[2]),
                             floatOf(p[3]), savedIn, savedOut};
        _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP_RECORDER(t, p[0]);
    }
    return 1;
}

uint32_t followEnd(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    const KELD_GUI_TLE_FOLLOW saved = e.player.follow;
    // Cleared before any reload, so that PLAYER_PREPARED treats the clip as an ordinary one and
    // sets its marks from the trims, which it skips during a trim.
    e.player.follow.flags = 0;
    _KELD_GUI_TLE_PANE_EDIT_SWITCH_FUNC(t, e.savedFunction);
    // Three ways back: if there was no clip before, the player is emptied; if it still holds the
    // saved clip, marks and position are put back directly; otherwise the saved clip is loaded
    // again and the RESTORE flag leaves the rest to PLAYER_PREPARED.
    if (e.clip == e.savedClip || !e.savedClip) {
        e.clip = e.savedClip;
        if (!e.savedClip) {
            const uint8_t empty[1] = {0};
            _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, 0, empty, 1, -1);
        } else {
            // Shown directly and not as commands, so an unset mark comes back as unset. The check
            // afterwards brings the duration and buttons up to date.
            showMark(t, KELD_GUI_TLE_MARK_PLAYER_IN, saved.savedIn);
            showMark(t, KELD_GUI_TLE_MARK_PLAYER_OUT, saved.savedOut);
            _KELD_GUI_TLE_PANE_EDIT_CHECK_PLAYER_INOUT(t);
            paneGoto(e.player.pane, e.savedPosition);
        }
    } else {
        e.player.follow.savedIn = saved.savedIn;
        e.player.follow.savedOut = saved.savedOut;
        e.player.follow.flags = KELD_GUI_TLE_FOLLOW_RESTORE;
        _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(t, e.savedClip, nullptr, 1, -1);
    }
    // The load above may have ended the window. The recorder is reloaded only if it took part,
    // which a trim without a second clip does not ask for.
    if (_KELD_GUI_TLE_ALIVE(t) && ep(t).recorder.follow.flags) {
        ep(t).recorder.follow.flags = KELD_GUI_TLE_FOLLOW_RESTORE;
        _KELD_GUI_TLE_PANE_EDIT_RELOAD_TIMELINE(t);
    }
    return 1;
}

void transportEvent(KELD_GUI_TLE_WINDOW *t, const MPR_PANE_EVENT *ev)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // A detached player or recorder has device 0, so an event with device 0 has to be dropped
    // before the comparison or it would match one of them.
    if (!ev || !ev->device) return;
    const bool player = ev->device == e.player.device, recorder = ev->device == e.recorder.device;
    if (!player && !recorder) return;
    uint32_t action = 0;
    switch (ev->code) {
    case MPR_PANE_EV_CLICK: action = player ? KELD_GUI_TLE_C_PLAYER_ACTIVE : KELD_GUI_TLE_C_RECORDER_ACTIVE; break;
    case MPR_PANE_EV_MARK_IN: action = player ? KELD_GUI_TLE_C_PLAYER_IN : KELD_GUI_TLE_C_RECORDER_IN; break;
    case MPR_PANE_EV_MARK_OUT: action = player ? KELD_GUI_TLE_C_PLAYER_OUT : KELD_GUI_TLE_C_RECORDER_OUT; break;
    case MPR_PANE_EV_GOTO_IN: action = player ? KELD_GUI_TLE_C_GOTO_PLAYER_IN : KELD_GUI_TLE_C_GOTO_RECORDER_IN; break;
    case MPR_PANE_EV_GOTO_OUT:
        action = player ? KELD_GUI_TLE_C_GOTO_PLAYER_OUT : KELD_GUI_TLE_C_GOTO_RECORDER_OUT;
        break;
    default: return;
    }
    const uint32_t time = ev->timeCode;
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, action, &time, 1);
}

}  // namespace

/* ---- marks, buttons --------------------------------------------------------------------------------- */

uint32_t _KELD_GUI_TLE_PANE_EDIT_MARKS(const KELD_GUI_TLE_WINDOW *t) { return t ? marksOf(t).set : 0; }

void _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORD_BUTTONS(KELD_GUI_TLE_WINDOW *t)
{
    if (!t || !t->editPane) return;
    const KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // An edit needs a clip in the player, a timeline and a valid routing; the marks then decide
    // for overwrite and insert separately. This has to run again after a change to any of them,
    // which is why the mark checks and LOAD_CLIP call it.
    const bool ready = e.clip && t->timeline && KELD_GUI_TL_ROUTING_ELEMENT_IS_VALID(e.routing);
    const uint32_t set = marksOf(t).set;
    CP_ELEMENT_SETSTATE(t->editPane, KELD_GUI_TLE_E_OVERWRITE, ready && KELD_GUI_TLE_EDIT_OFFERED(set, 0));
    CP_ELEMENT_SETSTATE(t->editPane, KELD_GUI_TLE_E_INSERT, ready && KELD_GUI_TLE_EDIT_OFFERED(set, 1));
}

void _KELD_GUI_TLE_PANE_EDIT_CHECK_PLAYER_INOUT(KELD_GUI_TLE_WINDOW *t)
{
    if (!t) return;
    showDuration(ep(t).player.duration, markValue(t, KELD_GUI_TLE_MARK_PLAYER_IN),
                 markValue(t, KELD_GUI_TLE_MARK_PLAYER_OUT));
    _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORD_BUTTONS(t);
}

void _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORDER_INOUT(KELD_GUI_TLE_WINDOW *t)
{
    if (!t) return;
    showDuration(ep(t).recorder.duration, markValue(t, KELD_GUI_TLE_MARK_RECORDER_IN),
                 markValue(t, KELD_GUI_TLE_MARK_RECORDER_OUT));
    _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORD_BUTTONS(t);
}

/* ---- the commands ------------------------------------------------------------------------------------ */

void _KELD_GUI_TLE_PANE_EDIT_CONTROL(KELD_GUI_TLE_WINDOW *t, uint32_t action, const uint32_t *time, uint8_t noCheck)
{
    // A null time lets the mark commands use the device's current position. Calls from within the
    // program pass noCheck as 1, so that a command goes through even when its menu item is off.
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->editPane) return;
    _KELD_GUI_TLE_PANE_EDIT_MENU_SETUP(t);
    // A refused command is still broadcast after the beep, so listeners hear of it as they do of
    // one that was carried out.
    if (!noCheck && !_KELD_GUI_TLE_PANE_EDIT_ITEM_ON(t, action)) {
        beep();
        broadcastCommand(t);
        return;
    }
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    switch (action) {
    case KELD_GUI_TLE_C_PLAYER_IN: playerMark(t, KELD_GUI_TLE_MARK_PLAYER_IN, time); break;
    case KELD_GUI_TLE_C_PLAYER_OUT: playerMark(t, KELD_GUI_TLE_MARK_PLAYER_OUT, time); break;
    case KELD_GUI_TLE_C_GOTO_PLAYER_IN: paneGoto(e.player.pane, markValue(t, KELD_GUI_TLE_MARK_PLAYER_IN)); break;
    case KELD_GUI_TLE_C_GOTO_PLAYER_OUT: paneGoto(e.player.pane, markValue(t, KELD_GUI_TLE_MARK_PLAYER_OUT)); break;
    case KELD_GUI_TLE_C_PLAYER_ACTIVE: _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(t, 0); break;
    case KELD_GUI_TLE_C_CLEAR_PLAYER_IN:
    case KELD_GUI_TLE_C_CLEAR_PLAYER_OUT:
        // The player's marks live in its displays alone, so nothing has to be cleared in the
        // timeline or saved, unlike the recorder's.
        showMark(t, action == KELD_GUI_TLE_C_CLEAR_PLAYER_IN ? KELD_GUI_TLE_MARK_PLAYER_IN : KELD_GUI_TLE_MARK_PLAYER_OUT,
                 kNoTime);
        _KELD_GUI_TLE_PANE_EDIT_CHECK_PLAYER_INOUT(t);
        break;
    case KELD_GUI_TLE_C_RECORDER_IN: recorderMark(t, KELD_GUI_TLE_MARK_RECORDER_IN, time); break;
    case KELD_GUI_TLE_C_RECORDER_OUT: recorderMark(t, KELD_GUI_TLE_MARK_RECORDER_OUT, time); break;
    case KELD_GUI_TLE_C_GOTO_RECORDER_IN: paneGoto(e.recorder.pane, markValue(t, KELD_GUI_TLE_MARK_RECORDER_IN)); break;
    case KELD_GUI_TLE_C_GOTO_RECORDER_OUT:
        paneGoto(e.recorder.pane, markValue(t, KELD_GUI_TLE_MARK_RECORDER_OUT));
        break;
    case KELD_GUI_TLE_C_RECORDER_ACTIVE: _KELD_GUI_TLE_PANE_EDIT_SET_PR_SELECT(t, 1); break;
    case KELD_GUI_TLE_C_CLEAR_RECORDER_IN: clearRecorderMark(t, KELD_GUI_TLE_MARK_RECORDER_IN); break;
    case KELD_GUI_TLE_C_CLEAR_RECORDER_OUT: clearRecorderMark(t, KELD_GUI_TLE_MARK_RECORDER_OUT); break;
    case KELD_GUI_TLE_C_OVERWRITE: _KELD_GUI_TLE_PANE_EDIT_CONTROL_RECORD(t, 0); break;
    case KELD_GUI_TLE_C_INSERT: _KELD_GUI_TLE_PANE_EDIT_CONTROL_RECORD(t, 1); break;
    case KELD_GUI_TLE_C_MATCH_FRAME: matchFrame(t); break;
    case KELD_GUI_TLE_C_FIND_FRAME: {
        CPD at{};
        CPD_MAKE_FROM_FRAMES(&at, frames(position(e.player)));
        if (!KELD_GUI_TIMELINE_SET_LOCATOR(t->timelineElement, KELD_GUI_TIMELINE_L_CLIP_FRAME, e.clip, &at)) beep();
        break;
    }
    case KELD_GUI_TLE_C_MARKS_FROM_SELECTION: {
        CPT from{}, to{};
        // Any result other than 1 counts as no usable selection.
        if (KELD_GUI_TIMELINE_GET_SELECTION(t->timelineElement, &from, &to) != 1) {
            beep();
            break;
        }
        const uint32_t in = tcOf(from), out = tcOf(to);
        // In goes first: if the old out lies before the new in, it is dropped and the second
        // command sets it anew. Each of these commands broadcasts too, so listeners are told three
        // times in all.
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_IN, &in, 1);
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_RECORDER_OUT, &out, 1);
        break;
    }
    case KELD_GUI_TLE_C_SELECTION_FROM_MARKS: {
        const CPT from = cptOf(markValue(t, KELD_GUI_TLE_MARK_RECORDER_IN)),
                  to = cptOf(markValue(t, KELD_GUI_TLE_MARK_RECORDER_OUT));
        KELD_GUI_TIMELINE_SET_SELECTION(t->timelineElement, &from, &to);
        break;
    }
    default: break;
    }
    // The command may have ended the window, for example through a listener, so the record is
    // tested before it is used again.
    if (_KELD_GUI_TLE_ALIVE(t)) broadcastCommand(t);
}

int32_t _KELD_GUI_TLE_PANE_EDIT_CONTROL_RECORD(KELD_GUI_TLE_WINDOW *t, uint8_t insert)
{
    if (!t) return 0;
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    KELD_GUI_TLE_MARKS m = marksOf(t);
    // Tested again here although the buttons are already disabled, because unchecked commands and
    // direct calls arrive without that test. Each failure below beeps and returns 0 before
    // anything is sent.
    if (!KELD_GUI_TLE_EDIT_OFFERED(m.set, insert) || !e.clip) {
        beep();
        return 0;
    }
    // With no player marks set, the length of the source is unknown from the marks, so the clip is
    // opened to get its longest duration.
    if (m.set == KELD_GUI_TLE_MARKS_RECORDER_RANGE) {
        KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(t->client, 1, e.clip, 0, 0, 0);
        if (!o) {
            beep();
            return 0;
        }
        CPD longest{};
        KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, &longest);
        KELD_COM_OBJ_KILL(&o);
        m.clipFrames = CPD_TO_FRAMES(&longest);
    }
    KELD_GUI_TLE_EDIT edit{};
    if (!KELD_GUI_TLE_EDIT_OF_MARKS(m, insert, &edit)) {
        beep();
        return 0;
    }
    KELD_COM_TL_ROUTING_DATA *pairs = nullptr;
    uint16_t count = 0;
    if (!KELD_GUI_TL_ROUTING_ELEMENT_GET_DATA(e.routing, &pairs, &count, 0)) {
        beep();
        return 0;
    }
    // The clip record points at these three times, so they must stay in scope until CLIP_ADD has
    // returned.
    const CPT at = _KELD_GUI_TIMELINE_AT_FRAMES(edit.position), in = _KELD_GUI_TIMELINE_AT_FRAMES(edit.sourceIn),
              out = _KELD_GUI_TIMELINE_AT_FRAMES(edit.sourceOut);
    KELD_GUI_TIMELINE_CLIP clip{};
    clip.clipId = e.clip;
    clip.placement = &at;
    clip.in = &in;
    clip.out = &out;
    clip.mode = 1;
    clip.inOut = 1;
    clip.pairs = pairs;
    clip.pairCount = count;
    clip.selectedTracks = insert;
    clip.rate = edit.rate;
    const int32_t sent = KELD_GUI_TIMELINE_CLIP_ADD(t->timelineElement, clip);
    // The routing pairs belong to this function and are released whether or not the edit was sent.
    KELD_GUI_TL_ROUTING_ELEMENT_DISPOSE_DATA(&pairs);
    if (!sent) beep();
    return sent;
}

/* ---- the player's clip ----------------------------------------------------------------------------- */

void _KELD_GUI_TLE_PANE_EDIT_PREPARE_PLAYER(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    if (!e.clip) return;
    uint8_t options[2] = {0, 0};
    // The monitor is asked again at each prepare, so a changed destination is picked up. Without a
    // monitor or handler, the last destination stays in use.
    if (e.player.monitor && gKELDGUI_HANDLERS.avMonitorGetDestination)
        e.player.destination = gKELDGUI_HANDLERS.avMonitorGetDestination(e.player.monitor, options);
    // The old browser is closed before its pointer is overwritten. A null result afterwards means
    // the clip could not be prepared, and LOAD_CLIP tests for that.
    if (e.player.browser) KELDEVM_BROWSER_CLOSE(&e.player.browser);
    e.player.browser = KELDEVM_BROWSER_PREPARE(e.clip, KELD_GUI_THING_CLIP, e.player.destination, t->client,
                                               options[0] ? 1 : 0, _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_HOOK, e.cookie);
}

void _KELD_GUI_TLE_PANE_EDIT_DETACH(KELD_GUI_TLE_WINDOW *t, uint8_t recorder)
{
    KELD_GUI_TLE_DEVICE &d = recorder ? ep(t).recorder : ep(t).player;
    // The hook has to be named with the same function and cookie it was added with. It is removed
    // while the device number is still known; the zero set below marks the side as detached for
    // transportEvent and for later calls.
    if (d.device)
        MPR_DEL_STATUS_HOOK(d.device,
                            recorder ? _KELD_GUI_TLE_PANE_EDIT_MPR_RECORDER_STATUS_HOOK
                                     : _KELD_GUI_TLE_PANE_EDIT_MPR_PLAYER_STATUS_HOOK,
                            ep(t).cookie);
    if (d.pane) MPR_PANE_DETTACH(d.pane);
    d.device = 0;
}

void _KELD_GUI_TLE_PANE_EDIT_RELEASE_PLAYER(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // The slider mode is read while the pane is still attached and the clip still known, so this
    // comes before the detach.
    if (e.player.device && e.clip) {
        uint16_t mode = 0;
        if (e.player.pane && MPR_PANE_GET_PROPERTY(e.player.pane, MPR_PANE_P_SLIDER_MODE, &mode))
            KELD_GUI_TLE_PREF_SET(t->prefs->playerSlider, int16_t(mode));
    }
    _KELD_GUI_TLE_PANE_EDIT_DETACH(t, 0);
    if (e.player.browser) KELDEVM_BROWSER_CLOSE(&e.player.browser);
}

void _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP(KELD_GUI_TLE_WINDOW *t, uint32_t clip, const uint8_t *title, uint8_t routing,
                                       int32_t start)
{
    // A null title leaves the monitor's title alone, a routing of 0 gives the routing element no
    // clip, and a negative start means no position to go to. Clip 0 empties the player.
    if (!_KELD_GUI_TLE_ALIVE(t) || !t->editPane) return;
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_PLAYER_IN, nullptr, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_PLAYER_OUT, nullptr, 1);
    setOrigin(t, 0);
    // The slider mode belongs to the clip being left, so it is stored before e.clip changes and
    // before the detach sets the device to 0.
    if (e.player.device && e.clip) {
        uint16_t mode = 0;
        if (e.player.pane && MPR_PANE_GET_PROPERTY(e.player.pane, MPR_PANE_P_SLIDER_MODE, &mode))
            KELD_GUI_TLE_PREF_SET(t->prefs->playerSlider, int16_t(mode));
    }
    e.clip = clip;
    KELD_GUI_TL_ROUTING_ELEMENT_CLIP_SELECT(e.routing, routing ? clip : 0);
    _KELD_GUI_TLE_PANE_EDIT_CHECK_RECORD_BUTTONS(t);
    // Without a monitor there is no device to wait for, so the marks and any restore or target are
    // handled at once. The start position is not used in this case.
    if (!e.player.monitor) {
        _KELD_GUI_TLE_PANE_EDIT_PLAYER_PREPARED(t, nullptr, false);
        return;
    }
    // Set before preparing, because PLAYER_PREPARED reads it to decide whether to queue the first
    // goto.
    e.pending = start;
    _KELD_GUI_TLE_PANE_EDIT_DETACH(t, 0);
    if (e.player.browser) KELDEVM_BROWSER_CLOSE(&e.player.browser);
    if (title && gKELDGUI_HANDLERS.avMonitorSetTitle) gKELDGUI_HANDLERS.avMonitorSetTitle(e.player.monitor, title);
    if (!clip) return;
    _KELD_GUI_TLE_PANE_EDIT_PREPARE_PLAYER(t);
    if (!_KELD_GUI_TLE_ALIVE(t) || ep(t).player.browser) return;
    // No browser: the marks still come from the clip's trims.
    _KELD_GUI_TLE_PANE_EDIT_PLAYER_PREPARED(t, nullptr, false);
    if (_KELD_GUI_TLE_ALIVE(t)) notPrepared(t);
}

void _KELD_GUI_TLE_PANE_EDIT_PLAYER_PREPARED(KELD_GUI_TLE_WINDOW *t, const uint32_t *data, bool browser)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    setOrigin(t, 0);
    // data[0] is the prepared device. The calls that LOAD_CLIP makes itself have no device, so
    // they skip this block and go on to the follow flags and marks.
    if (browser && data) {
        e.player.device = data[0];
        if (e.player.pane) MPR_DEVICE2PANE(e.player.device, e.player.pane);
        MPR_ADD_STATUS_HOOK(e.player.device, _KELD_GUI_TLE_PANE_EDIT_MPR_PLAYER_STATUS_HOOK, e.cookie);
        const int16_t display = 1;
        if (e.player.pane) MPR_PANE_SET_PROPERTY(e.player.pane, MPR_PANE_P_DISPLAY_MODE, &display);
        sendEditMode(e.player.device);
        // A read still running would belong to the clip before; without the abort its late answer
        // could put that clip's origin on this one.
        if (e.originJob) KELD_COM_PROP_ABORT(e.originJob, 0);
        e.originJob = KELD_COM_PROP_GET(e.clip, KELD_GUI_THING_CLIP, kMoriProperty, 0, 0, originRead, e.cookie, 0);
        const int16_t slider = KELD_GUI_TLE_PREF_GET(t->prefs->playerSlider);
        if (slider && e.player.pane) MPR_PANE_SET_PROPERTY(e.player.pane, MPR_PANE_P_SLIDER_MODE, &slider);
        // The start position is applied one frame later by the delay hook. If a delay is already
        // running no second one is made, since the hook reads e.pending when it fires and so finds
        // the newest value.
        if (e.pending >= 0 && !e.delay) {
            CPD frame{};
            CPD_MAKE_FROM_FRAMES(&frame, 1);
            CP_ASYNC_NEW_DELAY(&e.delay, 0, &frame, _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_QUEUE_DELAY_HOOK, e.cookie);
        }
    }
    if (e.player.follow.flags & (KELD_GUI_TLE_FOLLOW_TRIM | KELD_GUI_TLE_FOLLOW_SLIP))
        e.player.follow.flags ^= KELD_GUI_TLE_FOLLOW_PREPARING;
    // During a trim the marks stay cleared, while a slip still shows the clip's own. This runs
    // before the two flag cases below so that restored or matched marks replace those from the
    // trims.
    if (e.clip && !(e.player.follow.flags & KELD_GUI_TLE_FOLLOW_TRIM)) {
        // The routing levels go to the player with the level module.
        marksFromTrims(t, e.clip, true);
        if (!_KELD_GUI_TLE_ALIVE(t)) return;
    }
    // A saved mark that was unset is skipped, so the mark from the clip's trims stays in its
    // place.
    if (e.player.follow.flags & KELD_GUI_TLE_FOLLOW_RESTORE) {
        e.player.follow.flags &= ~KELD_GUI_TLE_FOLLOW_RESTORE;
        const uint32_t in = e.player.follow.savedIn, out = e.player.follow.savedOut;
        if (in != kNoTime) _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_IN, &in, 1);
        if (out != kNoTime) _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_OUT, &out, 1);
        paneGoto(e.player.pane, e.savedPosition);
    }
    if (e.player.follow.flags & KELD_GUI_TLE_FOLLOW_TARGET) {
        // The flag is dropped before the commands run, so the target is used for one load alone.
        e.player.follow.flags &= ~KELD_GUI_TLE_FOLLOW_TARGET;
        const uint32_t target = e.savedPosition;
        _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_PLAYER_IN, &target, 1);
        paneGoto(e.player.pane, target);
    }
}

void _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_HOOK(KELDEVM_BROWSER *, int32_t code, const uint32_t *data, uintptr_t cookie)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(uint32_t(cookie));
    if (!t) return;
    if (code == KELDEVM_BROWSER_READY) {
        _KELD_GUI_TLE_PANE_EDIT_PLAYER_PREPARED(t, data, true);
    } else if (code == KELDEVM_BROWSER_FAILED) {
        setOrigin(t, 0);
        notPrepared(t);
        // The saved position and marks were meant for the clip that failed. Left set, these flags
        // would apply them to whichever clip is loaded next.
        ep(t).player.follow.flags &= ~(KELD_GUI_TLE_FOLLOW_RESTORE | KELD_GUI_TLE_FOLLOW_TARGET);
    }
}

int32_t _KELD_GUI_TLE_PANE_EDIT_EVM_PLAYER_QUEUE_DELAY_HOOK(int32_t status, uintptr_t cookie)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(uint32_t(cookie));
    if (status != 0 || !t) return status;
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // The delay has fired; clearing the pointer lets the next PLAYER_PREPARED queue another.
    e.delay = nullptr;
    // A later LOAD_CLIP may have set this to -1 in the meantime, in which case the player is left
    // where it is.
    if (e.pending >= 0) paneGoto(e.player.pane, timeOf(uint32_t(e.pending)));
    e.pending = -1;
    return status;
}

void _KELD_GUI_TLE_PANE_EDIT_MPR_PLAYER_STATUS_HOOK(uint32_t, const MPR_STATUS *status, const MPR_DESCRIPTION *,
                                                    uint32_t cookie)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(cookie);
    if (t && status) ep(t).player.status = *status;
}

void _KELD_GUI_TLE_PANE_EDIT_MPR_RECORDER_STATUS_HOOK(uint32_t, const MPR_STATUS *status, const MPR_DESCRIPTION *,
                                                      uint32_t cookie)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(cookie);
    if (!t || !status) return;
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    const uint32_t was = e.recorder.status.transport, now = status->transport;
    // The exclusive or picks out a change of the playing bit, so the markers are frozen or
    // released once at start and stop and not with each status.
    if ((was ^ now) & MPR_TR_PLAYING) {
        const uint8_t frozen = (now & MPR_TR_PLAYING) ? 1 : 0;
        KELD_GUI_TIMELINE_SET_PROPERTY(t->timelineElement, KELD_GUI_TIMELINE_P_MARKERS_FROZEN, &frozen);
    }
    // An unset position is taken as 0 and also stored as 0 below. Storing the raw value would make
    // a repeated unset report look like a move each time.
    const uint32_t at = status->position == kNoTime ? 0 : status->position;
    // The timeline follows only a real change of position. It is left alone during a trim or slip,
    // when the recorder shows a source clip, and while the mouse button is down.
    if (at != e.recorder.status.position && !e.recorder.follow.flags && !mouseDown()) {
        const CPT c = cptOf(at);
        // While playing, shuttling or answering a locator broadcast, just the locator moves and
        // the selection stays. Any other move, such as a step, sets an empty selection at the new
        // position.
        if ((now & (MPR_TR_PLAYING | MPR_TR_SHUTTLE)) || e.locating)
            KELD_GUI_TIMELINE_SET_PROPERTY(t->timelineElement, KELD_GUI_TIMELINE_P_LOCATOR_WITH_POINT, &c);
        else KELD_GUI_TIMELINE_SET_SELECTION(t->timelineElement, &c, &c);
    }
    // Stored last, since the tests above compare the new status with the one before.
    e.recorder.status = *status;
    e.recorder.status.position = at;
}

/* ---- the recorder ------------------------------------------------------------------------------------- */

void _KELD_GUI_TLE_PANE_EDIT_ATTACH_RECORDER(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // Detaching first removes the old status hook, so attaching again does not leave two. The
    // recorder's device comes from its monitor, not from a browser as the player's does.
    _KELD_GUI_TLE_PANE_EDIT_DETACH(t, 1);
    e.recorder.device = e.recorder.monitor && gKELDGUI_HANDLERS.avMonitorPlayer
                            ? gKELDGUI_HANDLERS.avMonitorPlayer(e.recorder.monitor)
                            : 0;
    if (!e.recorder.device) return;
    if (e.recorder.pane) MPR_DEVICE2PANE(e.recorder.device, e.recorder.pane);
    MPR_ADD_STATUS_HOOK(e.recorder.device, _KELD_GUI_TLE_PANE_EDIT_MPR_RECORDER_STATUS_HOOK, e.cookie);
    const int16_t slider = KELD_GUI_TLE_PREF_GET(t->prefs->recorderSlider);
    if (slider && e.recorder.pane) MPR_PANE_SET_PROPERTY(e.recorder.pane, MPR_PANE_P_SLIDER_MODE, &slider);
    sendEditMode(e.recorder.device);
}

void _KELD_GUI_TLE_PANE_EDIT_LOAD_CLIP_RECORDER(KELD_GUI_TLE_WINDOW *t, uint32_t clip)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    // These commands also clear the marks in the timeline element and save its settings. The
    // caller must have saved the marks beforehand, as followStart does, for RELOAD_TIMELINE to
    // bring them back.
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_RECORDER_IN, nullptr, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, KELD_GUI_TLE_C_CLEAR_RECORDER_OUT, nullptr, 1);
    if (e.recorder.browser) KELDEVM_BROWSER_CLOSE(&e.recorder.browser);
    uint8_t options[2] = {0, 0};
    if (e.recorder.monitor && gKELDGUI_HANDLERS.avMonitorGetDestination)
        e.recorder.destination = gKELDGUI_HANDLERS.avMonitorGetDestination(e.recorder.monitor, options);
    e.recorderOptions = options[0];
    e.recorder.browser = KELDEVM_BROWSER_PREPARE(clip, KELD_GUI_THING_CLIP, e.recorder.destination, t->client, 0,
                                                 _KELD_GUI_TLE_PANE_EDIT_EVM_RECORDER_TRIM_HOOK, e.cookie);
}

void _KELD_GUI_TLE_PANE_EDIT_EVM_RECORDER_TRIM_HOOK(KELDEVM_BROWSER *, int32_t code, const uint32_t *,
                                                    uintptr_t cookie)
{
    KELD_GUI_TLE_WINDOW *t = _KELD_GUI_TLE_EDIT_OF(uint32_t(cookie));
    // Until READY arrives PREPARING stays set, and locatorFollowed leaves the recorder's picture
    // alone.
    if (!t || code != KELDEVM_BROWSER_READY) return;
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    if (e.recorder.follow.flags & (KELD_GUI_TLE_FOLLOW_TRIM | KELD_GUI_TLE_FOLLOW_SLIP))
        e.recorder.follow.flags ^= KELD_GUI_TLE_FOLLOW_PREPARING;
    MPR_STATUS s{};
    // The pane is switched to the second play entry for the follow; RELOAD_TIMELINE switches it
    // back to the first.
    if (e.recorder.device && MPR_GET_STATUS(e.recorder.device, &s) && e.recorder.pane)
        MPR_PANE_SELECT_CLIP(e.recorder.pane, s.play[1].ref);
}

void _KELD_GUI_TLE_PANE_EDIT_RELOAD_TIMELINE(KELD_GUI_TLE_WINDOW *t)
{
    KELD_GUI_TLE_EDIT_PANE &e = ep(t);
    if (e.recorder.browser) KELDEVM_BROWSER_CLOSE(&e.recorder.browser);
    MPR_STATUS s{};
    if (e.recorder.device && MPR_GET_STATUS(e.recorder.device, &s) && e.recorder.pane)
        MPR_PANE_SELECT_CLIP(e.recorder.pane, s.play[0].ref);
    // The follow record is copied and then emptied, so that by the time the marks come back the
    // recorder counts as showing the timeline again and its status hook may move the locator.
    const KELD_GUI_TLE_FOLLOW saved = e.recorder.follow;
    e.recorder.follow = {};
    const uint32_t in = saved.savedIn, out = saved.savedOut;
    // An unset mark is restored by a clear command, so that displays, timeline element and saved
    // settings agree again. The clear ignores the time passed with it.
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, in == kNoTime ? KELD_GUI_TLE_C_CLEAR_RECORDER_IN : KELD_GUI_TLE_C_RECORDER_IN,
                                    &in, 1);
    _KELD_GUI_TLE_PANE_EDIT_CONTROL(t, out == kNoTime ? KELD_GUI_TLE_C_CLEAR_RECORDER_OUT : KELD_GUI_TLE_C_RECORDER_OUT,
                                    &out, 1);
    CPT locator{};
    // The recorder last stood on a frame of the source clip, so it is sent to the timeline's
    // locator to show the matching picture.
    if (_KELD_GUI_TLE_ALIVE(t) && KELD_GUI_TIMELINE_GET_PROPERTY(t->timelineElement, KELD_GUI_TIMELINE_P_LOCATOR, &locator))
        paneGoto(ep(t).recorder.pane, tcOf(locator));
}

uint32_t _KELD_GUI_TLE_PANE_EDIT_FOLLOW(KELD_GUI_TLE_WINDOW *t, int16_t msg, uintptr_t data)
{
    if (!t || !data) return 0;
    const auto *m = reinterpret_cast<const KELD_GUI_TIMELINE_BROADCAST *>(data);
    // The message is a signed 16-bit value, so each constant is cast to the same type; one such as
    // 0x8001 would otherwise compare as 32769 against -32767. Only the trim and slip messages can
    // return something other than 0.
    switch (msg) {
    case int16_t(KELD_GUI_WM_TL_LOCATOR): locatorFollowed(t, m); return 0;
    case int16_t(KELD_GUI_WM_TL_MARKS): marksFollowed(t, m); return 0;
    case int16_t(KELD_GUI_WM_TL_TRIM_START): return followStart(t, m, false);
    case int16_t(KELD_GUI_WM_TL_SLIP_START): return followStart(t, m, true);
    case int16_t(KELD_GUI_WM_TL_TRIM_END):
    case int16_t(KELD_GUI_WM_TL_SLIP_END): return followEnd(t);
    // For this message data points to a pane event and not to a timeline broadcast, so it is cast
    // again from the raw value.
    case int16_t(MPR_PANE_EVENT_MSG): transportEvent(t, reinterpret_cast<const MPR_PANE_EVENT *>(data)); return 0;
    default: return 0;
    }
}
