/*
 * clipnew.cpp -- new clips from the clip trim pane's shown clip
 * (cliptrim.h): the split at the player's position, the sub-clip copy and
 * the clip from the marked range, their names and the clip name dialog.
 *
 * Every new clip is a copy of the shown clip's records made on the server
 * through a thing object, flagged a sub-clip, with its own name; the
 * server decides whether the user may write it.
 */
#include <algorithm>
#include <cstring>

#include "app/acmrec.h"
#include "app/appl.h"
#include "content/clipres.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/markerobj.h"
#include "content/markreq.h"
#include "content/thingobj.h"
#include "controls/slider.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/wind.h"
#include "ui/content/cliptrim.h"
#include "ui/content/clipview.h"
#include "ui/content/guicodes.h"

namespace {

constexpr char kLocation[] = "[CLIP TRIM]";
// Kind passed to CP_DLG_DO for the name dialog.
constexpr uint32_t kNameDialogKind = 16;
// Names over 53 characters are cut to 50 plus three dots, which is 53 again. That leaves ten
// characters below the limit of 63 for an ending such as " #001".
constexpr uint32_t kNameCut = 53, kNameKeep = 50, kNameMax = 63;
constexpr uint32_t kThingClip = CP_FOURCC("clip");

// Items of STR 3438.
enum : int16_t {
    kStrTitleTwo = 29, kStrTitleOne = 30, kStrFirst = 31, kStrSecond = 32, kStrNoFirst = 33, kStrNoSecond = 34,
    kStrSameNames = 35, kStrExists1 = 36, kStrExists2 = 37, kStrExists3 = 38, kStrExists4 = 39,
};

// The dialog's check boxes and the options they stand for.
constexpr struct {
    uint16_t element;
    uint32_t option;
} kBoxes[] = {
    {KELDGUI_CLIPTRIM_NAME_MARK_MASTERS, KELDGUI_CLIPTRIM_O_MARK_MASTERS},
    {KELDGUI_CLIPTRIM_NAME_MARK_CURRENT, KELDGUI_CLIPTRIM_O_MARK_CURRENT},
    {KELDGUI_CLIPTRIM_NAME_KEEP_NAMES, KELDGUI_CLIPTRIM_O_KEEP_NAMES},
    {KELDGUI_CLIPTRIM_NAME_CONTINUE, KELDGUI_CLIPTRIM_O_CONTINUE},
    {KELDGUI_CLIPTRIM_NAME_KEEP_RANGE, KELDGUI_CLIPTRIM_O_KEEP_RANGE},
};

// Appends one length-prefixed string to another and drops what goes past 255 characters. The limit
// is that of the length byte, not of the buffer: a caller with a 64-byte name must make sure that
// the result fits.
void append(uint8_t *to, const uint8_t *s)
{
    for (uint32_t i = 1; i <= s[0] && to[0] < 255; i++) to[++to[0]] = s[i];
}
void appendC(uint8_t *to, const char *s)
{
    uint8_t t[256];
    STR_C2P(s, t);
    append(to, t);
}
// Copies a name into a buffer of at least 64 bytes, cutting it to 63 characters; a 70-character
// name keeps its first 63. The target is cleared before the source is read, so the two must not be
// the same buffer.
void copyName(uint8_t *to, const uint8_t *from)
{
    memset(to, 0, 64);
    to[0] = uint8_t(std::min<uint32_t>(from[0], kNameMax));
    memcpy(to + 1, from + 1, to[0]);
}

// Shared precondition of the three commands: a pane with a shown clip and a client that holds the
// right to make clips. It also covers a null pane, so the commands can use p after it.
bool mayMake(const KELDGUI_CLIPTRIM_PANE *p)
{
    return p && p->currentClip && p->client && (p->client->rights[KELDACM_RIGHTS_CLIPS] & KELDGUI_CLIP_RIGHT_MAKE);
}

// Full length of the shown clip in frames, before any trims.
uint32_t clipLength(const KELDGUI_CLIPTRIM_PANE *p) { return CPD_TO_FRAMES(&p->length); }

SMPTERec timeOf(uint32_t frames) { return SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames)); }

/* ---- the dialog ---- */

struct NameDialog {
    // The caller's buffers of at least 64 bytes. They are written only when the dialog is
    // confirmed.
    uint8_t *first, *second;   // second null: one name
    uint32_t *options;
    // Nonzero when the shown clip is itself a master; the box for marking the masters is then not
    // offered.
    int32_t master;
    N_TN firstField, secondField;
};

// Fills the dialog for one or two names. Both text fields are made in either case, and the
// elements that don't apply are then disabled, not left out.
void nameOpening(CPWIND *w, NameDialog *d)
{
    uint8_t title[256];
    GET_IND_STRING(title, KELDGUI_CLIPTRIM_STR, d->second ? kStrTitleTwo : kStrTitleOne);
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, title);
    const auto field = [&](N_TN *rec, uint16_t element, int16_t label, const uint8_t *name) {
        uint8_t t[256];
        GET_IND_STRING(t, KELDGUI_CLIPTRIM_STR, label);
        if (!N_TN_INIT_EXTENDED(rec, w, element, t, N_TN_K_TEXT, N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0,
                                kNameMax)) {
            CP_CORE_ERRORC("[CLIP TRIM] The clip name dialog's field cannot be made", element, kLocation);
            return;
        }
        // With one name the second field is made but stays empty.
        if (name) N_TN_SETTEXT(rec, name);
    };
    field(&d->firstField, KELDGUI_CLIPTRIM_NAME_FIRST, kStrFirst, d->first);
    field(&d->secondField, KELDGUI_CLIPTRIM_NAME_SECOND, kStrSecond, d->second);
    for (const auto &b : kBoxes) CP_ELEMENT_SETVAL(w, b.element, (*d->options & b.option) ? 1 : 0);
    // The box is shown unticked, but the stored option is not touched; nameConfirm skips this box
    // for the same reason.
    if (d->master) {
        CP_ELEMENT_SETVAL(w, KELDGUI_CLIPTRIM_NAME_MARK_MASTERS, 0);
        CP_ELEMENT_SETSTATE(w, KELDGUI_CLIPTRIM_NAME_MARK_MASTERS, 0);
    }
    // Continue and keep range have no part in a split. The boxes still show their stored values,
    // so reading them back on confirm leaves those options as they were.
    if (d->second) {
        CP_ELEMENT_SETSTATE(w, KELDGUI_CLIPTRIM_NAME_CONTINUE, 0);
        CP_ELEMENT_SETSTATE(w, KELDGUI_CLIPTRIM_NAME_KEEP_RANGE, 0);
    } else {
        CP_ELEMENT_SETSTATE(w, KELDGUI_CLIPTRIM_NAME_SECOND, 0);
    }
    for (uint16_t e : {KELDGUI_CLIPTRIM_NAME_OK, KELDGUI_CLIPTRIM_NAME_CANCEL, KELDGUI_CLIPTRIM_NAME_FIRST})
        CP_WIND_ADD_FOCUS(w, e);
    // The focus list takes only elements left enabled for this case.
    if (d->second) CP_WIND_ADD_FOCUS(w, KELDGUI_CLIPTRIM_NAME_SECOND);
    CP_WIND_ADD_FOCUS(w, KELDGUI_CLIPTRIM_NAME_KEEP_NAMES);
    if (!d->master) CP_WIND_ADD_FOCUS(w, KELDGUI_CLIPTRIM_NAME_MARK_MASTERS);
    CP_WIND_ADD_FOCUS(w, KELDGUI_CLIPTRIM_NAME_MARK_CURRENT);
}

// A name of a field, as the server takes it: false to stay in the dialog.
bool acceptName(N_TN *field, int16_t emptyAlert, uint8_t *name)
{
    uint8_t typed[256] = {0};
    N_TN_GETTEXT(field, typed);
    if (!typed[0]) {
        CP_STDDLG_ALERT(nullptr, KELDGUI_CLIPTRIM_STR, emptyAlert, 0);
        return false;
    }
    // The check works on a copy, so what the user typed can still be compared with what the check
    // made of it. A different result is put to the user as a question.
    uint8_t server[256] = {0};
    copyName(server, typed);
    if (KELDCOM_CHECK_CLIPNAME(server, kThingClip) && STR_COMPARE(server, typed) != 0) {
        uint8_t question[256];
        _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_CLIP_EXISTS_QUESTION_STRING(typed, server, question);
        // Any answer but 1 keeps the dialog open with the typed name unchanged.
        if (CP_STDDLG_ASK_QUESTION(question, 0, 0) != 1) return false;
        // The field takes the new name too, so it shows what was agreed if the dialog stays open
        // because of the second name.
        N_TN_SETTEXT(field, server);
        copyName(name, server);
        return true;
    }
    copyName(name, typed);
    return true;
}

// Checks everything into local buffers first and writes to the caller only when all of it has
// passed. A refused name, or two equal names, therefore leaves the dialog open and the caller's
// names and options unchanged.
void nameConfirm(CPWIND *w, NameDialog *d)
{
    uint8_t first[64] = {0}, second[64] = {0};
    if (!acceptName(&d->firstField, kStrNoFirst, first)) return;
    if (d->second) {
        if (!acceptName(&d->secondField, kStrNoSecond, second)) return;
        if (STR_COMPARE(first, second) == 0) {
            CP_STDDLG_ALERT(nullptr, KELDGUI_CLIPTRIM_STR, kStrSameNames, 0);
            return;
        }
    }
    // Starts from the stored options so that bits without a box survive, as does the masters bit
    // when its box is disabled.
    uint32_t options = *d->options;
    for (const auto &b : kBoxes) {
        if (b.element == KELDGUI_CLIPTRIM_NAME_MARK_MASTERS && d->master) continue;
        if (CP_ELEMENT_GETVAL(w, b.element)) options |= b.option;
        else options &= ~b.option;
    }
    *d->options = options;
    copyName(d->first, first);
    if (d->second) copyName(d->second, second);
    CP_DLG_DONE(w, 1);
}

/* ---- making clips ---- */

struct NewClip {
    // Both trims count frames inward from their own end of the clip. With a length of 100, from 10
    // and to 20 leave 70 frames.
    uint32_t from, to, frames;   // trims and duration; copy: the stored ones kept
    // When set, from, to and frames are ignored and the replicated record's own values stay.
    bool copy;
    // Borrowed, not copied: the commands point it into the pane's preferences, so it is valid only
    // while that pane exists.
    const uint8_t *name;
    uint32_t markerFrames;       // the markers' time code, in frames
    bool markCurrent;            // the marker on the shown clip
    int32_t saveOption;          // KELD_COM_OBJ_SAVE_EXT's
};

// The copy on the server and what goes with it; the new clip's id or 0.
uint32_t makeClip(KELDGUI_CLIPTRIM_PANE *p, const NewClip &c, bool master)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(p->client, KELD_COM_OBJ_CLIP, p->currentClip, 0, 0, 0);
    if (!o) return 0;   // reported by the object
    uint32_t made = 0;
    if (KELD_COM_OBJ_REPLICATE(o)) {
        // Read after the replication, when the object stands for the copy and no longer for the
        // shown clip.
        made = KELD_COM_OBJ_GET_ID(o);
        bool ok = true;
        if (!c.copy) {
            CPD d{};
            CPD_MAKE_FROM_FRAMES(&d, c.frames);
            ok = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, c.from, nullptr) &&
                 KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, c.to, nullptr) &&
                 KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, 0, &d);
        }
        uint8_t name[256];
        copyName(name, c.name);
        // The ok chain stops at the first property that fails, and the copy is then cancelled
        // below instead of being saved half set.
        ok = ok && KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, KELDGUI_CLIP_F_SUBCLIP, nullptr) &&
             KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, 0, name);
        // The copy is touched only when the pane is not set to keep dates.
        if (ok && !p->keepDates) KELD_COM_OBJ_TOUCH(o);
        if (!ok || !KELD_COM_OBJ_SAVE_EXT(o, c.saveOption)) {
            CP_CORE_ERRORC("[CLIP TRIM] The new clip was not written", int32_t(made), kLocation);
            KELD_COM_OBJ_CANCEL(o);
            // Zero makes the code below return before any marker or event names a clip that was
            // not written.
            made = 0;
        }
    }
    KELD_COM_OBJ_KILL(&o);
    if (!made) return 0;
    const SMPTERec at = timeOf(c.markerFrames);
    if (c.markCurrent)
        KELD_COM_MARKER_QUICK_ITEM_ADD(p->currentClip, &at, KELD_MARKER_TYPE_SUB_CLIP, 0, c.name, made, nullptr);
    // Master clips are marked only from a clip that is not a master itself, even if the option is
    // still stored from an earlier clip.
    if (!master && (p->prefs.options & KELDGUI_CLIPTRIM_O_MARK_MASTERS))
        _KELDGUI_CLIPTRIM_PANE_ADD_MARKER_TO_MASTER_CLIPS(p, SMPTE_TO_WORD(&at), c.name, made);
    if (p->client && p->client->userName[0]) KELDCOM_CLIP_SET_CREATOR(made, p->client->userName);
    // This station's windows hear of the new clip; the others see it come through their clip cursors.
    uint8_t event[KELDGUI_CLIPTRIM_SUBCLIP_EVENT_SIZE] = {};
    // Event layout: the source clip's id in bytes 0 to 3, the new clip's id in bytes 4 to 7.
    memcpy(event, &p->currentClip, 4);
    memcpy(event + 4, &made, 4);
    CP_WIND_SEND_EVENT(KELD_GUI_WM_SUBCLIP_MADE, sizeof event, 0, reinterpret_cast<uintptr_t>(event), 1, 0);
    return made;
}

// Adds the new clips to the pane's list in the shown clip's group, or in group 0 when the shown
// clip has no entry. Outside list mode nothing happens.
void joinList(KELDGUI_CLIPTRIM_PANE *p, const uint32_t *clips, uint32_t count)
{
    if (!count || !p->listMode) return;
    const KELDGUI_CLIPTRIM_LIST_ENTRY *e = KELDGUI_CLIPTRIM_PANE_ENTRY(p, p->currentClip);
    KELDGUI_CLIPTRIM_PANE_ADD_LIST(p, clips, count, e ? e->group : 0, 1);
}

// The names asked for; false when cancelled. The preferences keep them.
bool askNames(KELDGUI_CLIPTRIM_PANE *p, bool two, bool master)
{
    // The pane can go away while the dialog runs, so it is looked up again by its serial before it
    // is written to. Only this function's own p is renewed; callers must repeat the lookup for
    // theirs.
    const uint32_t serial = p->serial;
    uint8_t first[64], second[64];
    // The dialog edits copies, so cancelling leaves the preferences as they were.
    copyName(first, p->prefs.firstName);
    copyName(second, p->prefs.secondName);
    uint32_t options = p->prefs.options;
    const int32_t answer = _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME(first, two ? second : nullptr, &options, master);
    if (!answer || !(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return false;
    copyName(p->prefs.firstName, first);
    // With one name asked, the stored second name is left alone.
    if (two) copyName(p->prefs.secondName, second);
    p->prefs.options = options;
    KELDGUI_CLIPTRIM_PREFS_SAVE(p);
    return true;
}

}  // namespace

/* ---- names ---- */

void KELDGUI_CLIPTRIM_NAME_CUT(const uint8_t *name, uint8_t *out)
{
    memset(out, 0, 64);
    if (!name) return;
    if (name[0] <= kNameCut) {
        memcpy(out, name, name[0] + 1u);
        return;
    }
    out[0] = uint8_t(kNameKeep);
    memcpy(out + 1, name + 1, kNameKeep);
    appendC(out, "...");
}

// Makes "Beach #001" from "Beach". The longest result is 53 + 5 = 58 characters, which fits a
// 64-byte name.
void KELDGUI_CLIPTRIM_NAME_PROPOSE(const uint8_t *name, uint8_t *out)
{
    KELDGUI_CLIPTRIM_NAME_CUT(name, out);
    appendC(out, " #001");
}

// Prepares the first name before each command asks for it. A stored name is kept only if it is not
// empty and the option to keep names is set; otherwise it is proposed anew from the shown clip's
// name.
void _KELDGUI_CLIPTRIM_PANE_SET_NEW_CLIP_NAME(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!p || (p->prefs.firstName[0] && (p->prefs.options & KELDGUI_CLIPTRIM_O_KEEP_NAMES))) return;
    KELDGUI_CLIPTRIM_NAME_PROPOSE(p->clipName, p->prefs.firstName);
}

// A master is a list entry without the sub-clip flag. Outside list mode, or for a clip that is not
// in the list, the answer is false.
bool _KELDGUI_CLIPTRIM_PANE_CURRENT_IS_MASTER(const KELDGUI_CLIPTRIM_PANE *p)
{
    if (!p || !p->listMode || !p->currentClip) return false;
    // The cast is needed because the lookup takes a pane that is not const; the entry is only read
    // here.
    const KELDGUI_CLIPTRIM_LIST_ENTRY *e = KELDGUI_CLIPTRIM_PANE_ENTRY(const_cast<KELDGUI_CLIPTRIM_PANE *>(p),
                                                                        p->currentClip);
    return e && !(e->flags & KELDGUI_CLIP_F_SUBCLIP);
}

// Builds two lines, each with a quoted name between two resource strings: the typed name in the
// first, the checked one in the second. The output must hold 256 bytes, as append stops only at
// 255 characters.
void _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_CLIP_EXISTS_QUESTION_STRING(const uint8_t *typed, const uint8_t *server,
                                                                      uint8_t *out)
{
    out[0] = 0;
    uint8_t t[256];
    const auto item = [&](int16_t n) {
        GET_IND_STRING(t, KELDGUI_CLIPTRIM_STR, n);
        append(out, t);
    };
    const auto quoted = [&](const uint8_t *name) {
        appendC(out, " \"");
        append(out, name);
        appendC(out, "\" ");
    };
    item(kStrExists1);
    quoted(typed);
    item(kStrExists2);
    appendC(out, "\r");
    item(kStrExists3);
    quoted(server);
    item(kStrExists4);
}

// Runs the name dialog over a NameDialog passed as user. OK ends it only through nameConfirm, with
// 1; Cancel and closing the window end it with 0.
uint32_t _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                         CPELEMENT *e, uintptr_t b, void *user)
{
    auto *d = static_cast<NameDialog *>(user);
    if (!d) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT: nameOpening(w, d); break;
    case CP_WM_HIT:
        if (index == KELDGUI_CLIPTRIM_NAME_OK) {
            nameConfirm(w, d);
            return 1;
        }
        if (index == KELDGUI_CLIPTRIM_NAME_CANCEL) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Asks for one name, or for two when second is given. The names are checked before the dialog
// opens, so the fields start with the checked form. Returns 1 only on confirmation; a null first
// or options gives 0.
int32_t _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME(uint8_t *first, uint8_t *second, uint32_t *options, int32_t master)
{
    if (!first || !options) return 0;
    for (uint8_t *name : {first, second})
        if (name) KELDCOM_CHECK_CLIPNAME(name, kThingClip);
    NameDialog d{first, second, options, master, {}, {}};
    return CP_DLG_DO(KELDGUI_CLIPTRIM_NAME_DLOG, kNameDialogKind, _KELDGUI_CLIPTRIM_PANE_ASK_CLIP_NAME_DIALOG_HOOK, &d) ==
                   1
               ? 1
               : 0;
}

// Marks every listed clip that is neither a sub-clip nor the shown clip. The shown clip is left
// out because its marker is an option of its own, handled in makeClip.
void _KELDGUI_CLIPTRIM_PANE_ADD_MARKER_TO_MASTER_CLIPS(KELDGUI_CLIPTRIM_PANE *p, uint32_t timeCode,
                                                       const uint8_t *name, uint32_t newClip)
{
    if (!p || !p->listMode) return;
    const SMPTERec at = SMPTE_FROM_WORD(timeCode);
    for (const KELDGUI_CLIPTRIM_LIST_ENTRY &e : p->list)
        if (e.clip != p->currentClip && !(e.flags & KELDGUI_CLIP_F_SUBCLIP))
            KELD_COM_MARKER_QUICK_ITEM_ADD(e.clip, &at, KELD_MARKER_TYPE_SUB_CLIP, 0, name, newClip, nullptr);
}

/* ---- the three commands ---- */

int32_t _KELDGUI_CLIPTRIM_PANE_SPLIT(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!mayMake(p) || !p->slider) return 0;
    const uint32_t length = clipLength(p), s = N_SL_GETVAL(p->slider);
    // At either end of the clip one half would have no frames.
    if (s == 0 || s >= length) return 0;
    _KELDGUI_CLIPTRIM_PANE_SET_NEW_CLIP_NAME(p);
    const bool master = _KELDGUI_CLIPTRIM_PANE_CURRENT_IS_MASTER(p);
    if (!p->prefs.secondName[0] || !(p->prefs.options & KELDGUI_CLIPTRIM_O_KEEP_NAMES)) {
        // The first name is checked before the second is derived from it, so "Beach #001" leads to
        // "Beach #001a" on the checked form.
        KELDCOM_CHECK_CLIPNAME(p->prefs.firstName, kThingClip);
        KELDGUI_CLIPTRIM_NAME_CUT(p->prefs.firstName, p->prefs.secondName);
        appendC(p->prefs.secondName, "a");
    }
    const uint32_t serial = p->serial;
    if (!askNames(p, true, master) || !(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
    // The limits keep the unsigned subtractions below from wrapping: s - from and length - s - to
    // cannot go under zero.
    const uint32_t from = std::min(p->inTrim, s), to = std::min(p->outTrim, length - s);
    const bool markCurrent = p->prefs.options & KELDGUI_CLIPTRIM_O_MARK_CURRENT;
    uint32_t made[2] = {};
    uint32_t count = 0;
    NewClip first{from, length - s, s - from, false, p->prefs.firstName, from, markCurrent, 1};
    // Making a clip sends an event to the windows, so the pane is looked up again before each
    // further use.
    if ((made[0] = makeClip(p, first, master))) count++;
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return count ? 1 : 0;
    // The second's marker on the shown clip only beside the first's.
    NewClip second{s, to, length - s - to, false, p->prefs.secondName, s, markCurrent && made[0], 1};
    // Ids are packed from the front: if the first clip failed, the second takes slot 0 and
    // joinList still gets a gapless array.
    if (const uint32_t id = makeClip(p, second, master)) made[count++] = id;
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return count ? 1 : 0;
    joinList(p, made, count);
    return count ? 1 : 0;
}

// Makes a plain copy of the shown clip under a new name. The pane's in trim is used only for the
// marker's time code.
int32_t _KELDGUI_CLIPTRIM_PANE_NEW_SUBCLIP(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!mayMake(p)) return 0;
    _KELDGUI_CLIPTRIM_PANE_SET_NEW_CLIP_NAME(p);
    const bool master = _KELDGUI_CLIPTRIM_PANE_CURRENT_IS_MASTER(p);
    const uint32_t serial = p->serial;
    if (!askNames(p, false, master) || !(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
    // The copy keeps the trims the server holds for the shown clip, not the unsaved ones.
    NewClip c{0, 0, 0, true, p->prefs.firstName, p->inTrim,
              (p->prefs.options & KELDGUI_CLIPTRIM_O_MARK_CURRENT) != 0, 1};
    const uint32_t made = makeClip(p, c, master);
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return made ? 1 : 0;
    joinList(p, &made, made ? 1 : 0);
    return made ? 1 : 0;
}

// Makes a clip from the marked range or, with keep range, saves the range to the shown clip and
// makes the new clip from what follows it. With length 100 and trims 10 and 30, the new clip is
// normally frames 10 to 70; with keep range it starts at 70 and runs to the end.
int32_t _KELDGUI_CLIPTRIM_PANE_RANGE_CLIP(KELDGUI_CLIPTRIM_PANE *p)
{
    if (!mayMake(p)) return 0;
    _KELDGUI_CLIPTRIM_PANE_SET_NEW_CLIP_NAME(p);
    const bool master = _KELDGUI_CLIPTRIM_PANE_CURRENT_IS_MASTER(p);
    const uint32_t serial = p->serial;
    if (!askNames(p, false, master) || !(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
    // The options are copied here because the pane may be replaced or gone by the time they are
    // tested again.
    const uint32_t length = clipLength(p), options = p->prefs.options;
    // The pane's trims go with the command: nothing is left unsaved.
    const bool wasDirty = p->dirty;
    p->dirty = 0;
    KELDGUI_CLIPTRIM_PANE_SORT(p);
    // Captures p by reference, so after a new lookup it works on the pane just found.
    const auto rest = [&] {
        // The pane goes on with what follows the out point.
        p->inTrim = length - std::min(p->outTrim, length);
        p->outTrim = 0;
        CPD_MAKE_FROM_FRAMES(&p->duration, length - p->inTrim);
        _KELDGUI_CLIPTRIM_PANE_SET_TRIM_ELEMENTS(p);
    };
    if (options & KELDGUI_CLIPTRIM_O_KEEP_RANGE) {
        // The shown clip keeps the range; the new clip takes the rest.
        KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(p->client, KELD_COM_OBJ_CLIP, p->currentClip, 0, 0, 0);
        const bool kept = o && KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, p->inTrim, nullptr) &&
                          KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, p->outTrim, nullptr) &&
                          KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, 0, &p->duration) &&
                          KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_OFFS, 0, &p->length) && KELD_COM_OBJ_SAVE(o);
        // Killed whether or not the save succeeded, and before the pane is looked up again.
        if (o) KELD_COM_OBJ_KILL(&o);
        if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return 0;
        if (!kept) {
            CP_CORE_ERRORC("[CLIP TRIM] The shown clip's range was not saved", int32_t(p->currentClip), kLocation);
            p->dirty = wasDirty;   // nothing was made: the user's trims stay his to save
            return 0;
        }
        // Must run before the new clip is described below, which then takes the moved trims.
        rest();
    }
    NewClip c{p->inTrim, p->outTrim, KELDGUI_CLIPTRIM_TRIMS_DURATION(length, {p->inTrim, p->outTrim}), false,
              p->prefs.firstName, p->inTrim, (options & KELDGUI_CLIPTRIM_O_MARK_CURRENT) != 0, 1};
    const uint32_t made = makeClip(p, c, master);
    if (!(p = _KELDGUI_CLIPTRIM_PANE_FIND(serial))) return made ? 1 : 0;
    joinList(p, &made, made ? 1 : 0);
    // With keep range, rest has already run. A second run would read the cleared out trim and move
    // the in trim to the full length, leaving a duration of zero.
    if ((options & KELDGUI_CLIPTRIM_O_CONTINUE) && !(options & KELDGUI_CLIPTRIM_O_KEEP_RANGE)) rest();
    return made ? 1 : 0;
}

/* ---- the Clips menu ---- */

void KELDGUI_CLIPTRIM_PANE_MENU_SETUP(KELDGUI_CLIPTRIM_PANE *p, CPMENU *menu)
{
    if (!menu) return;
    const auto on = [p](uint16_t element) { return p && p->window && CP_ELEMENT_GETSTATE(p->window, element) != 0; };
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPS_ITEM_SPLIT, on(KELDGUI_CLIPTRIM_E_SPLIT));
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPS_ITEM_NEW_SUBCLIP, on(KELDGUI_CLIPTRIM_E_NEW_SUBCLIP));
    CP_MENU_SET_ITEM_ENABLE(menu, KELDGUI_CLIPS_ITEM_RANGE_CLIP, on(KELDGUI_CLIPTRIM_E_RANGE_CLIP));
}

// Turns a menu item into a hit on the matching button, so menu and button share one path. Returns
// 1 for the three items handled here, and 0 for others or when there is no window.
int32_t KELDGUI_CLIPTRIM_PANE_MENU_HANDLE(KELDGUI_CLIPTRIM_PANE *p, uint32_t item)
{
    if (!p || !p->window) return 0;
    switch (item) {
    case KELDGUI_CLIPS_ITEM_SPLIT: CP_WIND_HIT_ELEMENT(p->window, KELDGUI_CLIPTRIM_E_SPLIT); return 1;
    case KELDGUI_CLIPS_ITEM_NEW_SUBCLIP: CP_WIND_HIT_ELEMENT(p->window, KELDGUI_CLIPTRIM_E_NEW_SUBCLIP); return 1;
    case KELDGUI_CLIPS_ITEM_RANGE_CLIP: CP_WIND_HIT_ELEMENT(p->window, KELDGUI_CLIPTRIM_E_RANGE_CLIP); return 1;
    default: return 0;
    }
}
