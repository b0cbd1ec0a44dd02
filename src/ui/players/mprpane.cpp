/*
 * mprpane.cpp -- the player control pane and the audio pane.
 */
#include "ui/players/mprpane.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commui/srvprefs.h"
#include "controls/lcd.h"
#include "controls/ppdialog.h"
#include "controls/slider.h"
#include "controls/fieldvalue.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "controls/vumeter.h"
#include "core/applrecs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "gui/ctxmenu.h"
#include "gui/dialog.h"
#include "gui/drag.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"
#include "gui/prefpanels.h"
#include "gui/view.h"
#include "media/dataformat.h"
#include "players/mprclip.h"
#include "players/mprstat.h"
#include "ui/players/mprpick.h"

// Runs the on-screen control and audio panes of a player: clicks, keys, drops, menus and
// control-surface actions become device commands, and device status comes back as lamps, read-out
// and slider. Panes are records linked on gMPR_PANES, and the hooks look a pointer up there before
// they use it. MPR_PANE_NEW builds a pane, MPR_PANE_ATTACH gives it a device and a control
// function, and its commands then pass through send. Updates store the new status and set redraw;
// _MPR_PANE_IDLE draws it later. Completions find their pane by serial, not by pointer.
MPR_PANE *gMPR_PANES;

namespace {

constexpr uint32_t kPaneId = 1;
constexpr uint16_t kOwnHost = 1;
constexpr uint32_t kAlertSeconds = 10;
constexpr uint16_t kFileOffset = 10;   // a dropped 'hfs ' flavour: the file specification after 10 bytes
// The deviceState bits that light the Alarm element in _MPR_PANE_IDLE; one of them is enough.
constexpr uint32_t kAlarmStates = 0x04 | 0x08 | 0x20 | 0x40;
constexpr float kPlaySpeed = 100.0f;
constexpr uint32_t kMeterMin = 165, kMeterLevel1 = 239, kMeterMax = 255;
constexpr uint16_t kMeterChannels = 8, kMixLeft = 100, kMixRight = 101;
constexpr uint16_t kKeyReturn = 13, kKeyEnter = 3, kKeyEscape = 27;
constexpr uint32_t kTimeCells = 8;
// Last serial handed out. MPR_PANE_NEW increments before use, so the first pane gets 1 and the
// context 0 that send passes without a completion matches no early pane.
uint32_t sSerials;

// Returns buf so that the conversion can stand inside a call. Two strings needed in the same call
// need two buffers, as title and info in _MPR_PANE_COMPLETION.
const uint8_t *pstr(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}

// Compares addresses without dereferencing p, so it can be asked about a pane that has already
// been killed. Anything that may run foreign code (a broadcast, a dialog, a standard event) can
// kill the pane, so callers ask again afterwards.
bool listed(const MPR_PANE *p)
{
    for (const MPR_PANE *x = gMPR_PANES; x; x = x->next)
        if (x == p) return true;
    return false;
}

// Null when the pane has no window or the window is gone, which is the case after an own window
// was killed from outside while the record lives on. Code that touches elements starts here and
// gives up on null.
CPWIND *win(const MPR_PANE *p) { return p && p->window && CP_WIND_EXISTS(p->window) ? p->window : nullptr; }
bool audio(const MPR_PANE *p) { return p->flags & MPR_PANE_F_AUDIO; }
bool compact(const MPR_PANE *p) { return p->flags & MPR_PANE_F_COMPACT; }
bool knownTime(uint32_t t) { return t != SMPTE_NO_TIME; }

// A time word holds its fields in separate bytes (see showDigits), so differences are taken in
// frames and offsets added through SMPTE_WORD_ADD; plain arithmetic would not carry from frames
// into seconds.
int32_t frames(uint32_t t) { return SMPTE_WORD2FRAMES(t); }
uint32_t addFrames(uint32_t t, int32_t n) { return SMPTE_WORD_ADD(t, n); }

// The event names the device, not the pane. It lives on this stack frame, so a receiver must copy
// what it wants to keep, and a receiver may kill the pane before this returns.
void broadcast(const MPR_PANE *p, uint16_t code, uint32_t timeCode)
{
    MPR_PANE_EVENT ev{timeCode, code, p->device};
    CP_WIND_SEND_EVENT(MPR_PANE_EVENT_MSG, 0, 0, reinterpret_cast<uintptr_t>(&ev), 1, 0);
}

void alert(const char *text)
{
    uint8_t t[256];
    CP_STDDLG_ALERT(pstr(text, t), 0, 0, kAlertSeconds);
}

// The seven steps every command of a pane goes through.
int32_t send(MPR_PANE *p, uint16_t command, uint32_t clipRef, const void *data, bool withCompletion = true)
{
    // Without a control function (a detached pane) nothing is sent and the result is 0. A disabled
    // pane swallows the command and reports 1, so the caller sees no failure and the user hears no
    // beep.
    if (!p->control) return 0;
    if (p->flags & MPR_PANE_F_DISABLED) return 1;
    // Any command that gets this far ends a running J/L speed ladder. That is why jkl reads the
    // step before it sends and stores the new one afterwards.
    p->jklStep = 0;
    // Abort goes out ahead of the state checks, so it also reaches a device that is local, offline
    // or without medium. It carries no completion and leaves pending as it is.
    if (command == MPR_CMD_ABORT) {
        p->control(p->device, MPR_CMD_ABORT, 0, nullptr, nullptr, nullptr, 0, p->controlContext);
        return 1;
    }
    const uint32_t state = p->status.deviceState;
    if (state & MPR_DS_LOCAL) return alert("Device is in Local Mode"), 0;
    if (state & MPR_DS_OFFLINE) return alert("Device is offline"), 0;
    if (state & MPR_DS_NO_MEDIUM) return alert("Device has no Media"), 0;
    MPR_COMPLETION_HOOK hook = withCompletion ? _MPR_PANE_COMPLETION : nullptr;
    // Counted before the call, so that a completion arriving during it finds its own count to take
    // off. A refused command is taken off again below, otherwise the Busy lamp would stay lit.
    if (hook) p->pending++;
    // The serial travels as the context, not the pane's address: a completion that arrives after
    // the pane was killed then matches no pane instead of pointing at freed memory.
    if (p->control(p->device, command, clipRef, data, nullptr, hook, hook ? p->serial : 0, p->controlContext))
        return 1;
    if (hook && p->pending) p->pending--;
    SYS_BEEP(1);
    return 0;
}

int32_t sendOnClip(MPR_PANE *p, uint16_t command, const void *data = nullptr)
{
    return send(p, command, p->selectedClip, data);
}

int32_t sendGoto(MPR_PANE *p, uint32_t timeCode)
{
    // The zeroed block marks just the position as given, and the time is a position on the device.
    // Callers take display offsets off first, as _MPR_PANE_KEY does.
    MPR_POSITION go{};
    go.flags = MPR_POS_F_POSITION;
    go.position = timeCode;
    return sendOnClip(p, MPR_CMD_GOTO, &go);
}

int32_t sendShuttle(MPR_PANE *p, float speed) { return sendOnClip(p, MPR_CMD_SHUTTLE, &speed); }
int32_t sendPlay(MPR_PANE *p, float speed) { return sendOnClip(p, MPR_CMD_PLAY, &speed); }

int32_t sendStep(MPR_PANE *p, int32_t count)
{
    // The command is given the address of a 16-bit count, so the int is narrowed here. Negative
    // counts step backwards.
    const int16_t n = int16_t(count);
    return sendOnClip(p, MPR_CMD_STEP, &n);
}

// Speed is twice the distance from the centre, in the scale where kPlaySpeed, 100, is normal play:
// 25 above the centre gives 50, 50 below it gives -100, and the centre itself gives 0.
float sliderSpeed(uint32_t value) { return 2.0f * (float(value) - float(MPR_PANE_SLIDER_CENTRE)); }

// Sends the audio pane's property block: 'VOLU' with a value, 'asel' with a word.
void sendProperty(MPR_PANE *p, uint32_t code, float value, uint32_t data)
{
    // The block sits in the pane and not on the stack, so it stays in place after this returns
    // until the next property overwrites it. It goes out without a completion, so neither the Busy
    // lamp nor the completion's error report covers it.
    memset(&p->property, 0, sizeof p->property);
    p->property.code = code;
    p->property.value = value;
    p->property.data = data;
    send(p, MPR_CMD_SET_PROPERTY, uint32_t(-1), &p->property, false);
}

void setSlider(MPR_PANE *p, uint32_t maximum, uint32_t value)
{
    if (!p->slider) return;
    // The maximum goes first, so that the value is set against its own range and not against that
    // of the previous slider mode.
    N_SL_SETMAX(p->slider, maximum);
    N_SL_SETVAL(p->slider, value);
}

uint32_t sliderValue(const MPR_PANE *p) { return p->slider ? N_SL_GETVAL(p->slider) : 0; }

/* ---- element states ------------------------------------------------------------------------- */

void setState(CPWIND *w, uint16_t item, bool on) { CP_ELEMENT_SETSTATE(w, item, on ? 1 : 0); }

// Enables elements from three sources: the pane's enabled flag, the description's capability and
// feature bits, and for the control pane the no-medium state. Call it after any of them changes;
// it sets states and leaves values to the idle drawing.
void updateStates(MPR_PANE *p)
{
    CPWIND *w = win(p);
    if (!w) return;
    const bool enabled = p->enabled;
    const uint32_t caps = p->description.capabilities, feats = p->description.features;
    if (audio(p)) {
        setState(w, MPR_AUDIO_E_MUTE, enabled && (caps & MPR_CAP_AUDIO));
        setState(w, MPR_AUDIO_E_VOLUME, enabled && (caps & MPR_CAP_AUDIO));
        // One run over both rows of mixdown toggles, from the first left to the last right one. It
        // relies on the item numbers of the two rows having nothing else between them, as does the
        // range test in audioHit.
        for (uint16_t i = MPR_AUDIO_E_LEFT1; i < MPR_AUDIO_E_RIGHT1 + kMeterChannels; i++)
            setState(w, i, enabled && (feats & MPR_FEAT_MIXDOWN));
        for (uint16_t i = MPR_AUDIO_E_METER1; i < MPR_AUDIO_E_METER1 + kMeterChannels; i++)
            setState(w, i, enabled && (feats & MPR_FEAT_AUDIO_LEVELS));
        setState(w, MPR_AUDIO_E_MIX_LEFT, enabled && (feats & MPR_FEAT_AUDIO_LEVELS));
        setState(w, MPR_AUDIO_E_MIX_RIGHT, enabled && (feats & MPR_FEAT_AUDIO_LEVELS));
        return;
    }
    const bool active = enabled && !(p->status.deviceState & MPR_DS_NO_MEDIUM);
    setState(w, MPR_PANE_E_STILL, active && (caps & MPR_CAP_PLAY));
    setState(w, MPR_PANE_E_PLAY, active && (caps & MPR_CAP_PLAY));
    setState(w, MPR_PANE_E_REW, active && (caps & MPR_CAP_REWIND));
    setState(w, MPR_PANE_E_FFD, active && (caps & MPR_CAP_FFWD));
    setState(w, MPR_PANE_E_STEP_BACK, active && (caps & MPR_CAP_STEP));
    setState(w, MPR_PANE_E_STEP_FWD, active && (caps & MPR_CAP_STEP));
    setState(w, MPR_PANE_E_SLIDER, active && (caps & MPR_CAP_SHUTTLE));
    setState(w, MPR_PANE_E_EJECT, active && (feats & MPR_FEAT_EJECT));
    // Load hangs on enabled and not on active, so it stays lit without a medium, unlike the
    // transport buttons above. The group that follows needs enabled alone.
    setState(w, MPR_PANE_E_LOAD, enabled && (caps & MPR_CAP_OPEN_CLIPS));
    for (uint16_t i : {MPR_PANE_E_STOP, MPR_PANE_E_TIME, MPR_PANE_E_BUSY, MPR_PANE_E_MARK_IN, MPR_PANE_E_MARK_OUT,
                       MPR_PANE_E_EXTRAS, MPR_PANE_E_ALARM, MPR_PANE_E_GOTO_IN, MPR_PANE_E_GOTO_OUT})
        setState(w, i, enabled);
}

bool clipListed(const MPR_STATUS &s, uint32_t ref)
{
    // Reference 0 stands for no clip selected and must not match an empty slot, whose ref may be 0
    // as well. The loop is bounded by the array size too, in case playCount is larger.
    if (!ref) return false;
    if (s.record.ref == ref) return true;
    for (uint16_t i = 0; i < s.playCount && i < MPR_OPEN_PLAY_MAX; i++)
        if (s.play[i].ref == ref) return true;
    return false;
}

/* ---- the drop target -------------------------------------------------------------------------- */

void takeFiles(MPR_PANE *p)
{
    CPWIND *w = win(p);
    // Files can be dropped on Load just for a device that takes files, and not on an audio or
    // disabled pane. MPR_PANE_DETTACH takes the flavour off again, so the next device starts
    // without it.
    if (!w || audio(p) || (p->flags & MPR_PANE_F_DISABLED) || !(p->description.capabilities & MPR_CAP_FILES)) return;
    CP_DRAG_ADD_ELEMENT_FLAVOR(w, MPR_PANE_E_LOAD, CPDD_FLAVOR_HFS);
}

/* ---- the read-out ----------------------------------------------------------------------------- */

void showDigits(MPR_PANE *p)
{
    if (!p->readout) return;
    uint32_t t = 0;
    // Packs the eight digits two by two into a time word, first pair in the top byte: 0 1 0 0 0 0
    // 1 2 gives 0x0100000C, one hour and twelve frames.
    for (int i = 0; i < 8; i += 2) t = t << 8 | uint32_t(p->digits[i] * 10 + p->digits[i + 1]);
    // showMode may have left the user offset here; typed digits have to show exactly as typed.
    p->readout->frameOffset = 0;
    N_LC_SETVAL_SMPTE(p->readout, t);
}

void cancelEntry(MPR_PANE *p)
{
    p->entry = 0;
    p->entryDeadline = 0;
    p->digitCount = 0;
    // The digits stay on the read-out until the next idle, where the redraw lets showMode put the
    // running time back.
    p->redraw = 1;
}

void showMode(MPR_PANE *p)
{
    if (!p->readout) return;
    const MPR_STATUS &s = p->status;
    // Mode 2 is the position shown with the user offset added by the read-out; the status itself
    // is untouched. The other modes must reset the offset, or it would carry over into them.
    p->readout->frameOffset = p->displayMode == 2 ? p->userOffset : 0;
    switch (p->displayMode) {
    case 3: N_LC_SETVAL_SMPTE(p->readout, s.reference); break;
    case 4: {
        uint8_t codes[kTimeCells];
        // Splits the 32-bit word into eight nibbles, highest first, one per cell: 0x12345678 shows
        // as 1 2 3 4 5 6 7 8.
        for (uint32_t i = 0; i < kTimeCells; i++) codes[i] = uint8_t((s.second >> (28 - 4 * i)) & 0xF);
        N_LC_SETVAL_BCD(p->readout, codes, kTimeCells);
        break;
    }
    case 5: N_LC_SETVAL_SMPTE(p->readout, s.start); break;
    case 6: N_LC_SETVAL_SMPTE(p->readout, s.end); break;
    default: N_LC_SETVAL_SMPTE(p->readout, s.position); break;
    }
}

void setDisplayMode(MPR_PANE *p, int16_t mode)
{
    // A mode outside 1 to 6 leaves the current one in place. Setting the mode that is already
    // active is still useful: it asks for a redraw, which MPR_PANE_SET_PROPERTY uses after
    // changing the offset.
    if (mode < 1 || mode > 6) return;
    p->displayMode = mode;
    p->redraw = 1;
}

void setSliderMode(MPR_PANE *p, int16_t mode)
{
    if (mode < 1 || mode > 3) return;
    // Mode 1 is the shuttle, which rests at the centre. The others take the position range; in
    // mode 2 _MPR_PANE_IDLE soon narrows it to the length of the material.
    if (mode == 1) setSlider(p, MPR_PANE_SLIDER_MAX, MPR_PANE_SLIDER_CENTRE);
    else if (p->slider) N_SL_SETMAX(p->slider, MPR_PANE_POSITION_MAX);
    p->sliderMode = mode;
    p->redraw = 1;
}

/* ---- context menus ---------------------------------------------------------------------------- */

enum : int16_t {
    kMenuClips = 4200, kMenuDisplay = 4201, kMenuSteps = 4202, kMenuSlider = 4204, kMenuExtras = 4205,
};
struct CtxMenu {
    uint16_t item;
    int16_t menu;
};
// Registered by buildControl and unregistered when the window dies. Both step buttons share one
// menu, since they share stepSize and differ just in sign.
constexpr CtxMenu kCtxMenus[] = {
    {MPR_PANE_E_TIME, kMenuDisplay}, {MPR_PANE_E_SLIDER, kMenuSlider},   {MPR_PANE_E_STEP_BACK, kMenuSteps},
    {MPR_PANE_E_STEP_FWD, kMenuSteps}, {MPR_PANE_E_EXTRAS, kMenuExtras}, {MPR_PANE_E_LOAD, kMenuClips},
};
// Indexed by menu item less one, in offerMenu for the check mark and in menuChosen for the choice;
// item 6 sets 10 frames. The table must keep the order and number of the menu's items.
constexpr int16_t kStepSizes[] = {1, 2, 3, 4, 5, 10, 25};
// These are menu item numbers, so 5 is left out on purpose of the numbering: extra ignores an item
// it has no case for.
enum : int16_t { kExtraNew = 1, kExtraOn, kExtraOff, kExtraClose, kExtraProperties = 6 };

void newRecording(MPR_PANE *p, uint32_t maxDuration, bool withDuration)
{
    MPR_CLIPSPEC clip{};
    uint8_t t[64];
    // A device that records to files gets a URL from the save dialog; another gets a clip name
    // typed by the user. Cancelling either dialog sends nothing.
    if (p->description.recordBits & MPR_REC_FILES) {
        CP_FSSPEC spec{};
        if (!FT_SFSAVE(&spec, pstr("Save As", t))) return;
        clip.flags = MPR_CLIP_F_URL | MPR_CLIP_F_NAME;
        STR_COPY_MAX(clip.name, spec.name, 63);
        clip.path[0] = 1;
        char url[OBJURL_SIZE] = {0};
        CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 1);
        // Copies at most one byte less than the field holds. The clip was zeroed at the start, so
        // the URL stays terminated even when it is cut.
        memcpy(clip.url, url, std::min(sizeof clip.url - 1, strnlen(url, sizeof url)));
    } else {
        uint8_t name[256] = {0};
        if (!CP_STDDLG_ASK_STRING(name, pstr("Enter Clipname:", t))) return;
        clip.flags = MPR_CLIP_F_MATERIAL;
        STR_COPY_MAX(clip.name, name, 63);
    }
    if (withDuration) clip.outPoint = maxDuration;
    // Sent with reference 0 and not with the selected clip, because the clip to record does not
    // exist yet.
    send(p, MPR_CMD_OPEN_RECORD, 0, &clip);
}

// The record dialog: its buttons, and the longest recording its first takes.
enum : uint16_t { kRecNew = 1, kRecOn, kRecOff, kRecClose, kRecDuration, kRecDone };
constexpr int32_t kRecordDialog = 4213;
constexpr uint32_t kRecordDialogOptions = 16;
// Lives in the stack frame of click for as long as CP_DLG_DO runs. The duration field is filled in
// when the dialog initialises and stays null until then.
struct RecordDialog {
    MPR_PANE *pane;
    N_TN *duration;
};

uint32_t recordHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *r = static_cast<RecordDialog *>(user);
    if (msg == CP_WM_INIT && r) {
        uint8_t t[32];
        r->duration = N_TN_INIT(nullptr, w, kRecDuration, pstr("Max Duration", t), N_TN_K_SMPTE, N_TN_O_SINGLE, nullptr,
                                nullptr, 0, 0, 4294967295.0);
        CP_WIND_SETFOCUS(w, kRecDuration);
        return 0;
    }
    // The pane can be killed while the dialog is open, so each hit checks it before use; with the
    // pane gone the dialog gets standard handling.
    if (msg != CP_WM_HIT || !r || !listed(r->pane)) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    MPR_PANE *p = r->pane;
    switch (index) {
    case kRecNew: {
        uint32_t duration = 0;
        if (r->duration) {
            // The text has to be converted first: timeCode holds the last converted value, not
            // what stands in the field now.
            _N_TN_TEXTTOVAL(r->duration);
            duration = r->duration->timeCode;
        }
        // Starting a recording leaves the dialog open, so On, Off and Close can follow from it.
        // Close and Done are the buttons that end it.
        newRecording(p, duration, true);
        return 1;
    }
    case kRecOn: sendOnClip(p, MPR_CMD_RECORD_ON); return 1;
    case kRecOff: sendOnClip(p, MPR_CMD_RECORD_OFF); return 1;
    case kRecClose:
        sendOnClip(p, MPR_CMD_CLOSE_RECORD);
        CP_DLG_DONE(w, 1);
        return 1;
    case kRecDone: CP_DLG_DONE(w, 0); return 1;
    default: return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    }
}

void extra(MPR_PANE *p, int16_t item)
{
    switch (item) {
    case kExtraNew: newRecording(p, 0, false); break;
    case kExtraOn: sendOnClip(p, MPR_CMD_RECORD_ON); break;
    case kExtraOff: sendOnClip(p, MPR_CMD_RECORD_OFF); break;
    case kExtraClose: sendOnClip(p, MPR_CMD_CLOSE_RECORD); break;
    case kExtraProperties: send(p, MPR_CMD_GET_PROPERTY, 0, nullptr); break;
    default: break;
    }
}

// Before a context menu shows: checks and enabling as the pane stands.
void offerMenu(MPR_PANE *p, int16_t menuID, CPMENU *menu)
{
    if (!menu) return;
    const uint32_t caps = p->description.capabilities, rec = p->description.recordBits;
    switch (menuID) {
    case kMenuDisplay:
        for (int16_t i = 1; i <= 6; i++) CP_MENU_SET_ITEM_CHECK(menu, uint32_t(i), p->displayMode == i);
        // Mode 2 differs from mode 1 by the user offset alone, so with an offset of 0 it is not
        // offered.
        CP_MENU_SET_ITEM_ENABLE(menu, 2, p->userOffset != 0);
        break;
    case kMenuSlider:
        for (int16_t i = 1; i <= 3; i++) CP_MENU_SET_ITEM_CHECK(menu, uint32_t(i), p->sliderMode == i);
        CP_MENU_SET_ITEM_ENABLE(menu, 1, (caps & MPR_CAP_SHUTTLE) != 0);
        CP_MENU_SET_ITEM_ENABLE(menu, 2, (caps & MPR_CAP_SLIDER2) != 0);
        break;
    case kMenuSteps:
        for (int16_t i = 1; i <= 7; i++) CP_MENU_SET_ITEM_CHECK(menu, uint32_t(i), p->stepSize == kStepSizes[i - 1]);
        break;
    case kMenuExtras:
        // New and Close ask for both record bits, hence the comparison with the whole mask; On and
        // Off make do with the first one.
        CP_MENU_SET_ITEM_ENABLE(menu, kExtraNew, (rec & (MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS)) == (MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS));
        CP_MENU_SET_ITEM_ENABLE(menu, kExtraOn, (rec & MPR_REC_RECORDS) != 0);
        CP_MENU_SET_ITEM_ENABLE(menu, kExtraOff, (rec & MPR_REC_RECORDS) != 0);
        CP_MENU_SET_ITEM_ENABLE(menu, kExtraClose, (rec & (MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS)) == (MPR_REC_RECORDS | MPR_REC_OPEN_CLIPS));
        CP_MENU_SET_ITEM_ENABLE(menu, kExtraProperties, (p->description.features & MPR_FEAT_PROPERTIES) != 0);
        break;
    case kMenuClips:
        // Rebuilt at each offer, so that item n stands for play[n - 1]. menuChosen maps the item
        // back the same way and checks it against the count, as the status may have changed while
        // the menu was open.
        CP_MENU_DEL_ITEMS(menu);
        for (uint16_t i = 0; i < p->status.playCount && i < MPR_OPEN_PLAY_MAX; i++) {
            CP_MENU_APPEND_ITEM(menu, p->status.play[i].name, 0, 0);
            CP_MENU_SET_ITEM_CHECK(menu, uint32_t(i + 1), p->status.play[i].ref == p->selectedClip);
        }
        break;
    default: break;
    }
}

void menuChosen(MPR_PANE *p, int16_t menuID, int16_t item)
{
    switch (menuID) {
    case kMenuDisplay: setDisplayMode(p, item); break;
    case kMenuSlider: setSliderMode(p, item); break;
    case kMenuSteps:
        if (item >= 1 && item <= 7) p->stepSize = kStepSizes[item - 1];
        break;
    case kMenuExtras: extra(p, item); break;
    case kMenuClips:
        if (item >= 1 && item <= p->status.playCount && item <= MPR_OPEN_PLAY_MAX)
            MPR_PANE_SELECT_CLIP(p, p->status.play[item - 1].ref);
        break;
    default: break;
    }
}

/* ---- clicks ----------------------------------------------------------------------------------- */

void loadClip(MPR_PANE *p)
{
    // The clip chooser comes first. Where the device has none, or the chooser returns 0, the file
    // picker follows if the device takes files.
    if (p->flags & MPR_PANE_F_DISABLED) return;
    MPR_CLIPSPEC clip{};
    if ((p->description.features & MPR_FEAT_CLIP_CHOOSER) && MPR_CHOOSE_CLIP(p->device, &clip)) {
        send(p, MPR_CMD_OPEN_PLAY, 0, &clip);
        return;
    }
    if ((p->description.capabilities & MPR_CAP_FILES) && MPR_FILE_PICKER(&clip, p->device))
        send(p, MPR_CMD_OPEN_PLAY, 0, &clip);
}

// "Server Settings:": the layer's player server settings on the
// client/server panel; confirmed, they are written as the settings
// command writes "MPR Server Setup".
constexpr uint32_t kServerPanelCode = 0x434C5353;   // 'CLSS'
void serverSettings(void)
{
    if (!gMPRSYS) return;
    uint8_t t[256];
    PP_DIALOG *d = PP_INIT(0, 0, pstr("Server Settings:", t));
    if (!d) return;
    // The dialog works on a copy, so cancelling leaves the live settings as they were.
    CLS_SERVER_SETTINGS edited = gMPRSYS->serverSettings;
    GET_IND_STRING(t, CLS_SERVER_PANEL, 1);
    PP_ADD_PANEL(d, t, CLS_SERVER_PANEL, CLS_SERVER_PANEL, CLS_SERVER_PREFS, &edited, kServerPanelCode);
    const bool ok = PP_HANDLE_PANEL(d);
    PP_KILL(d);
    // Checked again because the player layer may have shut down while the dialog was up.
    if (!ok || !gMPRSYS) return;
    gMPRSYS->serverSettings = edited;
    // SWIXEL converts a second copy for storage; run on the live settings it would leave the
    // running layer with the stored form.
    CLS_SERVER_SETTINGS stored = edited;
    CLS_SERVER_SETTINGS_SWIXEL(&stored);
    std::vector<uint8_t> bytes(sizeof stored);
    memcpy(bytes.data(), &stored, sizeof stored);
    uint8_t info[8] = {0};
    if (!gcMPR_SERVER_SETREC.save(nullptr, bytes)) CP_CORE_ERROR(pstr("[MPR] Server Settings not saved", t), -1, info);
}

void mark(MPR_PANE *p, uint16_t code)
{
    // The time comes from the read-out and not from status.position, so a mark follows the display
    // mode and whatever the user sees. An unknown time sends no event.
    const uint32_t t = p->readout ? N_LC_GETVAL_SMPTE(p->readout) : SMPTE_NO_TIME;
    if (knownTime(t)) broadcast(p, code, t);
}

// An element of the control pane clicked (or its click simulated): 1 handled.
bool click(MPR_PANE *p, CPWIND *w, uint16_t item)
{
    broadcast(p, MPR_PANE_EV_CLICK, 0);
    // Receivers of the click event may have killed the pane or its window. Returning true keeps
    // paneHook from handing the dead window on to the standard handler.
    if (!listed(p) || !CP_WIND_EXISTS(w)) return true;
    const uint32_t caps = p->description.capabilities;
    switch (item) {
    case MPR_PANE_E_PLAY:
        // The compact pane's Play button is a toggle. On the full pane, modifier key 0 turns play
        // into reverse play.
        if (compact(p) && (p->status.transport & MPR_TR_PLAYING)) sendOnClip(p, MPR_CMD_STILL);
        else sendPlay(p, TEST_KEYMODIFIER(0) ? -kPlaySpeed : kPlaySpeed);
        return true;
    case MPR_PANE_E_STOP: sendOnClip(p, MPR_CMD_STOP); return true;
    case MPR_PANE_E_SLIDER:
        p->tracking = 0;
        if (p->sliderMode == 1) {
            // With shuttle release the device gets one speed, taken when the slider is let go, and
            // the slider stays there until Still centres it. Otherwise sliderMoved has been
            // sending speeds during the drag, so letting go sends speed 0 and springs back. In the
            // other modes this click merely ends tracking.
            if (caps & MPR_CAP_SHUTTLE_RELEASE) {
                sendShuttle(p, sliderSpeed(sliderValue(p)));
            } else {
                sendShuttle(p, 0.0f);
                setSlider(p, MPR_PANE_SLIDER_MAX, MPR_PANE_SLIDER_CENTRE);
            }
        }
        return true;
    case MPR_PANE_E_LOAD: loadClip(p); return true;
    case MPR_PANE_E_EJECT:
        // Ejects just when no clip is open; with clips open the button closes the play clip
        // instead. A loaded clip thus takes one click to close and another to eject.
        if ((p->description.features & MPR_FEAT_EJECT) && !p->status.playCount && !p->status.recordCount)
            sendOnClip(p, MPR_CMD_EJECT);
        else
            sendOnClip(p, MPR_CMD_CLOSE_PLAY);
        return true;
    case MPR_PANE_E_TIME:
        if (caps & MPR_CAP_GOTO) {
            p->entry = 1;
            p->digitCount = 0;
            memset(p->digits, 0, sizeof p->digits);
            showDigits(p);
            // The deadline marks the entry as pending, so the first digit in _MPR_PANE_KEY
            // continues this entry. If it runs out with nothing typed, the idle cancels the entry.
            p->entryDeadline = TIMEOUT_MARK(0, MPR_PANE_ENTRY_SECONDS);
        }
        return true;
    case MPR_PANE_E_BUSY: send(p, MPR_CMD_ABORT, 0, nullptr); return true;
    case MPR_PANE_E_STILL:
        if (p->sliderMode == 1 && (caps & MPR_CAP_SHUTTLE_RELEASE))
            setSlider(p, MPR_PANE_SLIDER_MAX, MPR_PANE_SLIDER_CENTRE);
        sendOnClip(p, MPR_CMD_STILL);
        return true;
    case MPR_PANE_E_REW: sendOnClip(p, MPR_CMD_REW); return true;
    case MPR_PANE_E_FFD: sendOnClip(p, MPR_CMD_FFD); return true;
    case MPR_PANE_E_STEP_BACK: sendStep(p, -p->stepSize); return true;
    case MPR_PANE_E_STEP_FWD: sendStep(p, p->stepSize); return true;
    case MPR_PANE_E_MARK_IN: mark(p, MPR_PANE_EV_MARK_IN); return true;
    case MPR_PANE_E_MARK_OUT: mark(p, MPR_PANE_EV_MARK_OUT); return true;
    case MPR_PANE_E_SERVER: serverSettings(); return true;
    case MPR_PANE_E_EXTRAS: {
        // The record dialog's hook gets the pane through this struct; user data of a window hook
        // is a single pointer.
        RecordDialog r{p, nullptr};
        CP_DLG_DO(kRecordDialog, kRecordDialogOptions, recordHook, &r);
        return true;
    }
    case MPR_PANE_E_GOTO_IN: broadcast(p, MPR_PANE_EV_GOTO_IN, 0); return true;
    case MPR_PANE_E_GOTO_OUT: broadcast(p, MPR_PANE_EV_GOTO_OUT, 0); return true;
    default: return false;
    }
}

// A value the user gave the slider while tracking.
void sliderMoved(MPR_PANE *p)
{
    const uint32_t v = sliderValue(p);
    // Devices with shuttle release are left alone here, since click sends their speed at the end.
    // In mode 2 the value counts frames from the start of the material: value 50 goes to start
    // plus 50 frames. Mode 3 sends nothing.
    if (p->sliderMode == 1 && !(p->description.capabilities & MPR_CAP_SHUTTLE_RELEASE)) {
        sendShuttle(p, sliderSpeed(v));
    } else if (p->sliderMode == 2) {
        sendGoto(p, addFrames(p->status.start, int32_t(v)));
    }
}

void dropped(MPR_PANE *p, const void *flavour, uint32_t size)
{
    if (!flavour || size < kFileOffset + sizeof(CP_FSSPEC)) return;   // a short flavour names no file
    CP_FSSPEC spec;
    // Copied out bytewise because the specification lies at an odd offset in the flavour, where a
    // direct cast could be misaligned.
    memcpy(&spec, static_cast<const uint8_t *>(flavour) + kFileOffset, sizeof spec);
    MPR_CLIPSPEC clip{};
    if (MPR_FSPEC_TO_CLIPSPEC(&spec, &clip)) send(p, MPR_CMD_OPEN_PLAY, 0, &clip);
}

/* ---- the audio pane --------------------------------------------------------------------------- */

uint32_t mixdownWord(CPWIND *w)
{
    // Left channel n sets bit n - 1 and right channel n sets bit n + 15: left 1 and right 2 give
    // 0x00020001. audioRefresh takes status.mixdown apart the same way, so the two have to change
    // together.
    uint32_t word = 0;
    for (uint16_t n = 0; n < kMeterChannels; n++) {
        if (CP_ELEMENT_GETVAL(w, MPR_AUDIO_E_LEFT1 + n)) word |= 1u << n;
        if (CP_ELEMENT_GETVAL(w, MPR_AUDIO_E_RIGHT1 + n)) word |= 1u << (16 + n);
    }
    return word;
}

void audioRefresh(MPR_PANE *p, CPWIND *w)
{
    // Meters are read on each idle of a visible pane, ahead of the redraw test, since levels move
    // without any change of status. Toggles and volume wait for redraw.
    if (p->description.features & MPR_FEAT_AUDIO_LEVELS) {
        MPR_AUDIO_LEVELS levels{};
        if (MPR_GET_VUMETER_LEVELS(p->device, &levels)) {
            for (uint16_t i = 0; i < levels.count && i < MPR_LEVELS_MAX; i++) {
                const uint16_t ch = levels.channel[i];
                uint16_t item = 0;
                // Channels 1 to 8 go to their own meters, 100 and 101 to the mix meters. Any other
                // number leaves item at 0 and is skipped.
                if (ch >= 1 && ch <= kMeterChannels) item = uint16_t(MPR_AUDIO_E_METER1 + ch - 1);
                else if (ch == kMixLeft) item = MPR_AUDIO_E_MIX_LEFT;
                else if (ch == kMixRight) item = MPR_AUDIO_E_MIX_RIGHT;
                if (item) CP_ELEMENT_SETVAL(w, item, int32_t(DEF_DATAFORMATS_CALCULATE_VU(levels.format, 1, 0, nullptr, nullptr, levels.level[i])));
            }
        }
    }
    if (!p->redraw) return;
    for (uint16_t n = 0; n < kMeterChannels; n++) {
        CP_ELEMENT_SETVAL(w, MPR_AUDIO_E_LEFT1 + n, (p->status.mixdown >> n) & 1);
        CP_ELEMENT_SETVAL(w, MPR_AUDIO_E_RIGHT1 + n, (p->status.mixdown >> (16 + n)) & 1);
    }
    if (p->slider) N_SL_SETVAL(p->slider, p->status.volume);
    // Mute has no status of its own; volume 0 shows as muted, also when the slider was simply
    // pulled down.
    CP_ELEMENT_SETVAL(w, MPR_AUDIO_E_MUTE, p->status.volume == 0);
    p->redraw = 0;
}

void audioHit(MPR_PANE *p, CPWIND *w, uint16_t item)
{
    if (item == MPR_AUDIO_E_MUTE) {
        if (CP_ELEMENT_GETVAL(w, MPR_AUDIO_E_MUTE)) {
            setState(w, MPR_AUDIO_E_VOLUME, false);
            // Remembered before the volume goes to 0, because the status that follows moves the
            // slider to 0 as well. Unmuting sends this value back, or 100 when it was 0.
            p->volume = uint16_t(sliderValue(p));
            sendProperty(p, MPR_PROP_VOLUME, 0.0f, 0);
        } else {
            setState(w, MPR_AUDIO_E_VOLUME, true);
            sendProperty(p, MPR_PROP_VOLUME, p->volume ? float(p->volume) : 100.0f, 0);
        }
    } else if (item >= MPR_AUDIO_E_LEFT1 && item < MPR_AUDIO_E_RIGHT1 + kMeterChannels) {
        // A click on one toggle sends the whole selection, read from the toggles. This needs the
        // clicked one to have flipped already, which paneHook sees to.
        sendProperty(p, MPR_PROP_ASEL, 0.0f, mixdownWord(w));
    }
}

/* ---- the pane's windows ----------------------------------------------------------------------- */

struct Help {
    uint16_t item;
    const char *text;
};
constexpr Help kControlHelp[] = {
    {MPR_PANE_E_PLAY, "Play"},
    {MPR_PANE_E_STOP, "Stop"},
    {MPR_PANE_E_SLIDER, "Shuttle, Context Menu for extras"},
    {MPR_PANE_E_LOAD, "Load Clip, Hold down to Select Clip"},
    {MPR_PANE_E_EJECT, "Eject"},
    {MPR_PANE_E_TIME, "Current Time, Click to Search to TC, Context Menu to Select Mode"},
    {MPR_PANE_E_BUSY, "Busy, Click to Abort"},
    {MPR_PANE_E_STILL, "Still"},
    {MPR_PANE_E_REW, "Rewind"},
    {MPR_PANE_E_FFD, "Fast Forward"},
    {MPR_PANE_E_STEP_BACK, "Step Backwards, Context Menu to Select Stepcount"},
    {MPR_PANE_E_STEP_FWD, "Step Forward, Context Menu to Select Stepsize"},
    {MPR_PANE_E_MARK_IN, "Mark In"},
    {MPR_PANE_E_MARK_OUT, "Mark Out"},
    {MPR_PANE_E_EXTRAS, "Extra Features"},
    {MPR_PANE_E_ALARM, "Hardware Alarm"},
    {MPR_PANE_E_GOTO_IN, "Goto In"},
    {MPR_PANE_E_GOTO_OUT, "Goto Out"},
};
constexpr int32_t kTooltipProperty = 28;

void setHelp(CPWIND *w, uint16_t item, const char *text)
{
    // The text is held to 63 characters because the length byte takes the first of the 64.
    uint8_t t[64];
    STR_C2P_MAX(text, t, 63);
    CP_ELEMENT_SET_PROPERTY(w, item, kTooltipProperty, t);
}

void buildControl(MPR_PANE *p, CPWIND *w)
{
    for (const Help &h : kControlHelp) setHelp(w, h.item, h.text);
    // The widgets are made before anything sets them: setSlider and the read-out functions do
    // nothing while their pointers are null.
    p->slider = N_SL_INIT(nullptr, w, nullptr, MPR_PANE_E_SLIDER, N_SL_K_HTHIN, MPR_PANE_SLIDER_MAX, 0, nullptr);
    setSlider(p, MPR_PANE_SLIDER_MAX, MPR_PANE_SLIDER_CENTRE);
    p->readout = N_LC_INIT(nullptr, w, MPR_PANE_E_TIME, N_LC_M_TIMECODE, kTimeCells, nullptr, compact(p) ? 1 : 0);
    const bool c = compact(p);
    // The compact pane trades Load, Eject and Extras for Goto In and Goto Out; both sets are
    // stated so that each layout ends with the right one.
    for (uint16_t i : {MPR_PANE_E_LOAD, MPR_PANE_E_EJECT, MPR_PANE_E_EXTRAS}) CP_ELEMENT_SETVIS(w, i, !c);
    for (uint16_t i : {MPR_PANE_E_GOTO_IN, MPR_PANE_E_GOTO_OUT}) CP_ELEMENT_SETVIS(w, i, c);
    CP_ELEMENT_SETVIS(w, MPR_PANE_E_TEMPLATE, 0);
    // The title label is an embedded pane's: an own window carries the title itself.
    if ((p->flags & MPR_PANE_F_NOTITLE) || p->ownWindow) CP_ELEMENT_SETVIS(w, MPR_PANE_E_TITLE, 0);
    else {
        uint8_t t[32];
        _CP_ELEMENT_SETTEXT(w, MPR_PANE_E_TITLE, pstr("Control Disabled", t));
    }
    for (const CtxMenu &m : kCtxMenus) CP_CTXM_REGISTER_BY_WIND(w, int16_t(m.item), m.menu);
    CP_WIND_SETFOCUS(w, MPR_PANE_E_TIME);
}

void buildAudio(MPR_PANE *p, CPWIND *w)
{
    p->slider = N_SL_INIT(nullptr, w, nullptr, MPR_AUDIO_E_VOLUME, N_SL_K_VTHIN, 100, 0, nullptr);
    for (uint16_t i = 0; i < kMeterChannels; i++)
        N_VU_INIT(nullptr, w, MPR_AUDIO_E_METER1 + i, 0, kMeterMin, kMeterLevel1, kMeterLevel1, kMeterMax);
    for (uint16_t i : {MPR_AUDIO_E_MIX_LEFT, MPR_AUDIO_E_MIX_RIGHT})
        N_VU_INIT(nullptr, w, i, 0, kMeterMin, kMeterLevel1, kMeterLevel1, kMeterMax);
    CP_ELEMENT_SETVIS(w, 3, 0);
    setHelp(w, MPR_AUDIO_E_MUTE, "Mute / Unmute");
    setHelp(w, MPR_AUDIO_E_VOLUME, "Monitor Volume");
    for (uint16_t i = 0; i < kMeterChannels; i++) {
        char t[16];
        snprintf(t, sizeof t, "Channel %u", i + 1u);
        setHelp(w, uint16_t(MPR_AUDIO_E_METER1 + i), t);
        setHelp(w, uint16_t(MPR_AUDIO_E_LEFT1 + i), "Mixdown Selection");
        setHelp(w, uint16_t(MPR_AUDIO_E_RIGHT1 + i), "Mixdown Selection");
    }
    setHelp(w, MPR_AUDIO_E_MIX_LEFT, "Left Mixdow");
    setHelp(w, MPR_AUDIO_E_MIX_RIGHT, "Right Mixdown");
}

uint32_t paneHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *p = static_cast<MPR_PANE *>(user);
    // Events can still reach the window of a pane that is no longer on the list; they get standard
    // handling and the record is not touched.
    if (!p || !listed(p)) return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
    switch (msg) {
    case CP_WM_INIT:
        // MPR_PANE_NEW tests this pointer to learn whether the pane came up, and the builders and
        // updateStates depend on it.
        p->window = w;
        if (audio(p)) buildAudio(p, w);
        else buildControl(p, w);
        p->enabled = 0;
        updateStates(p);
        return 0;
    case CP_WM_KILLBEGIN:
        if (!audio(p))
            for (const CtxMenu &m : kCtxMenus) CP_CTXM_UNREGISTER_BY_WIND(w, int16_t(m.item));
        // Slider and read-out were set up on this window and go out of use with it. Clearing them
        // turns later calls into no-ops; the record itself lives until MPR_PANE_KILL.
        if (p->window == w) {
            p->window = nullptr;
            p->readout = nullptr;
            p->slider = nullptr;
        }
        break;
    case CP_WM_IDLE:
        _MPR_PANE_IDLE(p);
        break;
    case CP_WM_PREHIT:
        // While tracking is set the idle leaves the slider where the user holds it; click clears
        // it again on release.
        if (!audio(p) && index == MPR_PANE_E_SLIDER) p->tracking = 1;
        break;
    case CP_WM_HIT:
        if (audio(p)) {
            CP_WIND_STD_EVENT(w, msg, a, index, e, b);   // the toggle flips first
            // The standard event may have run other code, so pane and window are checked again
            // before the toggles are read.
            if (listed(p) && CP_WIND_EXISTS(w)) audioHit(p, w, uint16_t(index));
            return 1;
        }
        if (click(p, w, uint16_t(index))) return 1;
        break;
    case CP_WM_VALUE:
        if (a && index == (audio(p) ? int16_t(MPR_AUDIO_E_VOLUME) : int16_t(MPR_PANE_E_SLIDER))) {
            if (audio(p)) sendProperty(p, MPR_PROP_VOLUME, float(sliderValue(p)), 0);
            else sliderMoved(p);
        }
        break;
    case CP_WM_CTXOFFER:
        // The two menu messages carry their numbers the other way round: an offer has the menu ID
        // in a, a choice has the item in a and the menu ID in b.
        if (!audio(p)) offerMenu(p, a, reinterpret_cast<CPMENU *>(b));
        return 0;
    case CP_WM_CTXCHOSEN:
        if (!audio(p)) {
            menuChosen(p, int16_t(b), a);
            return 1;
        }
        break;
    case CP_WM_KEY:
        // Keys count just while the time read-out has the focus; what _MPR_PANE_KEY declines goes
        // on to the standard handler.
        if (!audio(p) && gFOCUSWINDOW == w && gFOCUSINDEX == MPR_PANE_E_TIME && _MPR_PANE_KEY(p, uint16_t(a)))
            return 1;
        break;
    case CP_WM_DROP:
        if (!audio(p) && index == MPR_PANE_E_LOAD && !(p->flags & MPR_PANE_F_DISABLED) && b) {
            const auto *entries = reinterpret_cast<const CPDD_FLAVOR *>(b);
            // The first file among the flavours is taken and the rest are passed over: one drop
            // opens one clip.
            for (int16_t i = 0; i < a; i++)
                if (entries[i].flavor == CPDD_FLAVOR_HFS) {
                    dropped(p, reinterpret_cast<const void *>(entries[i].data), entries[i].size);
                    break;
                }
            return 1;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t ownWindowHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    auto *p = static_cast<MPR_PANE *>(user);
    switch (msg) {
    case CP_WM_CLOSE:
        if (p && listed(p) && p->ownWindow == w) {
            // Kills through the local copy of the pointer, so whoever else holds the pane is not
            // told; they find out through the list.
            MPR_PANE_KILL(&p);
            return 1;
        }
        break;
    case CP_WM_KILLBEGIN:
        // Killed from outside: the host pane goes with it, the record stays.
        if (p && listed(p) && p->ownWindow == w) {
            if (p->host) CP_PANE_KILL(p->host);
            p->host = nullptr;
            p->ownWindow = nullptr;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

void removeNeeds(MPR_PANE *p)
{
    // The registration is identified by hook and pane address, so it must go before the record is
    // freed and the address is used anew.
    if (gKELD_APPL_ROUTERS.hifdRemoveNeeds)
        gKELD_APPL_ROUTERS.hifdRemoveNeeds(_MPR_PANE_NEED_HOOK, reinterpret_cast<uintptr_t>(p));
}

struct Need {
    const char *action;
    uint32_t code;
    uint32_t kind;
};
constexpr uint32_t kButton = 1, kAxis = 3;
// The codes come back to _MPR_PANE_NEED_HOOK. Low ones without a case there are passed unchanged
// to MPR_PANE_CONTROL and so have to agree with the MPR_PANE_C codes; from 109 up they are the
// pane's own.
constexpr Need kNeeds[] = {
    {"Play", 3, kButton}, {"Stop", 2, kButton}, {"Rewind", 7, kButton}, {"Fast Forward", 14, kButton},
    {"Step Forward", 8, kButton}, {"Step Backwards", 9, kButton}, {"Mark In", 5, kButton}, {"Mark Out", 6, kButton},
    {"Jog", 10, kAxis}, {"Shuttle", 11, kAxis},
    {"Step Forward 1 Frame", 109, kButton}, {"Step Forward 10 Frames", 110, kButton},
    {"Step Forward 25 Frames", 111, kButton}, {"Step Backwards 1 Frame", 112, kButton},
    {"Step Backwards 10 Frames", 113, kButton}, {"Step Backwards 25 Frames", 114, kButton},
    {"Play/Pause", 115, kButton}, {"Goto In", 116, kButton}, {"Goto Out", 117, kButton},
    {"Shuttle - 0.1", 121, kButton}, {"Shuttle - 0.2", 122, kButton}, {"Shuttle - 0.4", 123, kButton},
    {"Shuttle - 0.5", 124, kButton}, {"Shuttle - 0.7", 125, kButton}, {"Shuttle - 1.0", 126, kButton},
    {"Shuttle - 1.2", 127, kButton}, {"Shuttle - 2.0", 128, kButton},
    {"Shuttle + 0.1", 131, kButton}, {"Shuttle + 0.2", 132, kButton}, {"Shuttle + 0.4", 133, kButton},
    {"Shuttle + 0.5", 134, kButton}, {"Shuttle + 0.7", 135, kButton}, {"Shuttle + 1.0", 136, kButton},
    {"Shuttle + 1.2", 137, kButton}, {"Shuttle + 2.0", 138, kButton},
    {"J", 139, kButton}, {"K", 140, kButton}, {"L", 141, kButton},
};
// Hundredths of play speed, in the order of both shuttle runs: code 124 is entry 3 and sends -50,
// code 134 sends 50.
constexpr int16_t kShuttleSteps[] = {10, 20, 40, 50, 70, 100, 120, 200};
enum : uint32_t {
    kNeedJog = 10, kNeedShuttle = 11, kNeedStepFirst = 109, kNeedPlayPause = 115, kNeedGotoIn = 116,
    kNeedGotoOut = 117, kNeedShuttleBack = 121, kNeedShuttleFwd = 131, kNeedJ = 139, kNeedK = 140, kNeedL = 141,
};
// Indexed by code less 109: code 113 is entry 4, ten frames back.
constexpr int16_t kNeedSteps[] = {1, 10, 25, -1, -10, -25};

void addNeeds(MPR_PANE *p)
{
    // Actions are filed under the title given to MPR_PANE_NEW, which later device names do not
    // change. A pane without a title registers none.
    if (!gKELD_APPL_ROUTERS.hifdAddNeeds || !p->title[0]) return;
    for (const Need &n : kNeeds) {
        uint8_t action[64];
        gKELD_APPL_ROUTERS.hifdAddNeeds(p->title, pstr(n.action, action), n.code, n.kind, _MPR_PANE_NEED_HOOK,
                                        reinterpret_cast<uintptr_t>(p));
    }
}

void jkl(MPR_PANE *p, uint32_t code, bool press)
{
    if (code == kNeedK) {
        // K works both ways: pressed during a ladder it sends Still, which also resets the step to
        // 0, and while it is held J and L step single clicks instead of changing speed.
        p->jklHold = press;
        if (press && p->jklStep) sendOnClip(p, MPR_CMD_STILL);
        return;
    }
    if (!press) return;
    if (p->jklHold) {
        if (CPWIND *w = win(p)) CP_WIND_HIT_ELEMENT(w, code == kNeedJ ? MPR_PANE_E_STEP_BACK : MPR_PANE_E_STEP_FWD);
        return;
    }
    const int16_t was = p->jklStep;
    int16_t step = int16_t(was + (code == kNeedL ? 1 : -1));
    // The ladder has no 0: from 1, J goes straight to -1, and from -1, L goes to 1. From 2, J
    // gives 1, which is play at 100. Beyond the maximum the step stays put and the same speed is
    // sent again.
    if (step == 0) step = code == kNeedL ? 1 : -1;
    if (step > MPR_PANE_JKL_MAX) step = MPR_PANE_JKL_MAX;
    if (step < -MPR_PANE_JKL_MAX) step = -MPR_PANE_JKL_MAX;
    sendPlay(p, float(step) * kPlaySpeed);
    // Stored after the send, because send has just cleared it.
    p->jklStep = step;
}

// Several panes can register the same actions. This lets the surface drive those in the top
// window's view and keeps the others still.
bool viewActive(const MPR_PANE *p)
{
    CPWIND *w = win(p);
    return w && w->view && CP_WIND_GET_TOP_WINDOW() && CP_WIND_GET_TOP_WINDOW()->view == w->view;
}

}  // namespace

/* ---- making and killing ----------------------------------------------------------------------- */

MPR_PANE *MPR_PANE_NEW(CPWIND *parent, int16_t hostIndex, uint32_t flags, const uint8_t *title,
                       uint32_t windowOptions)
{
    if (flags & MPR_PANE_F_COMPACT) flags |= MPR_PANE_F_NOTITLE;
    auto *p = static_cast<MPR_PANE *>(MEM_NEW_PTR(sizeof(MPR_PANE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    p->flags = flags;
    p->displayMode = 1;
    p->sliderMode = 1;
    p->stepSize = 1;
    p->serial = ++sSerials;
    if (title) STR_COPY_MAX(p->title, title, 63);
    // Linked before any window exists, because paneHook ignores a pane that is not on the list and
    // would miss the initialisation that sets window.
    p->next = gMPR_PANES;
    gMPR_PANES = p;
    const bool isAudio = flags & MPR_PANE_F_AUDIO;
    CPWIND *host = parent;
    if (!host) {
        host = CP_WIND_NEW_EXT(isAudio ? MPR_PANE_WIND_AUDIO : MPR_PANE_WIND,
                               windowOptions ? windowOptions : MPR_PANE_WIND_OPTIONS, ownWindowHook, p, 0, nullptr,
                               MPR_PANE_WIND_CLASS);
        p->ownWindow = host;
        // In an own window the host item is fixed, and the caller's hostIndex applies to a
        // parent's window alone.
        hostIndex = kOwnHost;
        if (host && title && title[0]) CP_WIND_SET_PROPERTY(host, CP_WIND_P_TITLE, 0, const_cast<uint8_t *>(title));
    }
    static const uint8_t kNoTab[1] = {0};
    const uint32_t ditl = isAudio ? MPR_PANE_DITL_AUDIO : (flags & MPR_PANE_F_COMPACT) ? MPR_PANE_DITL_COMPACT : MPR_PANE_DITL;
    if (host) p->host = CP_PANE_NEW(host, hostIndex, nullptr, MPR_PANE_HOST_OPTIONS);
    // Each step needs the one before it, and a missing window at the end means the pane never
    // initialised. A failure at any step goes to MPR_PANE_KILL, which copes with a half-built
    // pane.
    if (!p->host || !CP_PANE_ADD(p->host, kNoTab, kPaneId, ditl, 0, isAudio ? _MPR_PANE_AUDIO_WIND : _MPR_PANE_WIND, p) ||
        !CP_PANE_SELECT(p->host, kPaneId, 0) || !p->window) {
        MPR_PANE_KILL(&p);
        return nullptr;
    }
    if (p->ownWindow) CP_WIND_SHOW(p->ownWindow);
    if (flags & MPR_PANE_F_ACTIONS) addNeeds(p);
    return p;
}

void MPR_PANE_KILL(MPR_PANE **pane)
{
    if (!pane || !*pane) return;
    MPR_PANE *p = *pane;
    *pane = nullptr;
    // A pointer to a pane that is already gone is cleared for the caller and nothing more happens.
    if (!listed(p)) return;
    removeNeeds(p);
    // The record stays on the list while its windows go, so that their hooks can still unregister
    // menus and clear pointers; it is unlinked and freed last.
    if (p->host) CP_PANE_KILL(p->host);
    p->host = nullptr;
    p->window = nullptr;
    CPWIND *own = p->ownWindow;
    p->ownWindow = nullptr;
    if (own && CP_WIND_EXISTS(own)) CP_WIND_KILL(own);
    for (MPR_PANE **link = &gMPR_PANES; *link; link = &(*link)->next)
        if (*link == p) {
            *link = p->next;
            break;
        }
    MEM_DISPOSE_PTR(&p);
}

/* ---- attaching -------------------------------------------------------------------------------- */

int32_t MPR_PANE_ATTACH(MPR_PANE *p, const MPR_DESCRIPTION *description, MPR_PANE_CONTROL_FN control,
                        void *controlContext)
{
    if (!p || !description || !control || !listed(p)) return 0;
    // Attaching the same device again succeeds without taking the new description or control
    // function; the description has MPR_PANE_UPDATE_DESCRIPTION for that.
    if (p->device && p->device == description->deviceId) return 1;
    // Clears status, selected clip and pending of the previous device, whose clip references mean
    // nothing to the next one. The pane then stays disabled until a status update enables it.
    if (p->device) MPR_PANE_DETTACH(p);
    if (!audio(p)) {
        if (p->sliderMode < 1) p->sliderMode = 1;
        setSlider(p, MPR_PANE_SLIDER_MAX, MPR_PANE_SLIDER_CENTRE);
    }
    p->device = description->deviceId;
    p->control = control;
    p->controlContext = controlContext;
    p->description = *description;
    MPR_PANE_SET_TITLE(p, description->name);
    takeFiles(p);
    return 1;
}

int32_t MPR_PANE_DETTACH(MPR_PANE *p)
{
    if (!p || !listed(p) || !p->device) return 0;
    CPWIND *w = win(p);
    if (w && !audio(p)) CP_DRAG_REMOVE_ELEMENT_FLAVOR(w, MPR_PANE_E_LOAD, CPDD_FLAVOR_HFS);
    memset(&p->status, 0, sizeof p->status);
    if (w && !p->ownWindow && !(p->flags & MPR_PANE_F_NOTITLE) && !audio(p)) {
        uint8_t t[32];
        _CP_ELEMENT_SETTEXT(w, MPR_PANE_E_TITLE, pstr("Control Disabled", t));
    }
    p->device = 0;
    p->control = nullptr;
    p->controlContext = nullptr;
    // Completions still under way will not be counted off: with device 0 they fail the device test
    // in _MPR_PANE_COMPLETION, which then just frees their data.
    p->pending = 0;
    p->selectedClip = 0;
    p->userOffset = 0;
    p->enabled = 0;
    updateStates(p);
    return 1;
}

int32_t MPR_PANE_DEVICE_REMOVED(uint32_t device)
{
    if (!device) return 1;
    for (bool again = true; again;) {
        again = false;
        for (MPR_PANE *p = gMPR_PANES; p; p = p->next) {
            if (p->device != device) continue;
            MPR_PANE_DETTACH(p);
            // Control panes in windows of their own go with the device. Embedded panes and audio
            // panes stay, detached, ready for another one.
            if (!audio(p) && p->ownWindow) {
                MPR_PANE_KILL(&p);
                // The walk starts over because p is freed. It comes to an end, since each pane
                // dealt with has device 0 and no longer matches.
                again = true;   // the list changed under the walk
                break;
            }
        }
    }
    return 1;
}

/* ---- updates ---------------------------------------------------------------------------------- */

int32_t MPR_PANE_UPDATE_STATUS(MPR_PANE *p, const MPR_STATUS *status, int32_t enabled)
{
    if (!p) {
        if (!status) return 0;
        int32_t took = 0;
        // Without a pane the status goes to each pane on that device, and each keeps its own
        // enabled flag. The result is 1 if at least one took it.
        for (MPR_PANE *x = gMPR_PANES; x; x = x->next)
            if (x->device && x->device == status->deviceId) took |= MPR_PANE_UPDATE_STATUS(x, status, x->enabled);
        return took;
    }
    if (!listed(p)) return 0;
    const bool flagChanged = p->enabled != (enabled ? 1 : 0);
    p->enabled = enabled ? 1 : 0;
    if (flagChanged) p->redraw = 1;
    if (status && memcmp(status, &p->status, sizeof *status) != 0) {
        // Judged by the selection as it was before this status. A selected clip that has just
        // closed therefore leaves the selection at 0, and a later changed status picks the next
        // one.
        const bool autoSelect = !p->selectedClip && (status->playCount || status->recordCount);
        p->status = *status;
        if (!clipListed(p->status, p->selectedClip)) p->selectedClip = 0;
        p->redraw = 1;
        if (autoSelect && !audio(p)) {
            // An open record clip wins over the play clips, so that Record On and Off reach it
            // without the user choosing it.
            if (p->status.record.ref && p->status.recordCount) MPR_PANE_SELECT_CLIP(p, p->status.record.ref);
            else if (p->status.playCount) MPR_PANE_SELECT_CLIP(p, p->status.play[0].ref);
        }
        // How far the reference runs ahead of the position, in frames. _MPR_PANE_KEY takes it off
        // a time typed in mode 3; with either time unknown it is 0 and the typed time goes out as
        // it is.
        p->timeDifference = knownTime(p->status.reference) && knownTime(p->status.position)
                                ? frames(p->status.reference) - frames(p->status.position)
                                : 0;
    } else if (!flagChanged) {
        return 1;
    }
    updateStates(p);
    return 1;
}

int32_t MPR_PANE_UPDATE_DESCRIPTION(MPR_PANE *p, const MPR_DESCRIPTION *description)
{
    if (!description) return 0;
    if (!p) {
        for (MPR_PANE *x = gMPR_PANES; x; x = x->next)
            if (x->device && x->device == description->deviceId) MPR_PANE_UPDATE_DESCRIPTION(x, description);
        return 1;
    }
    if (!listed(p) || p->device != description->deviceId || !memcmp(&p->description, description, sizeof *description))
        return 1;
    p->description = *description;
    MPR_PANE_SET_TITLE(p, description->name);
    takeFiles(p);
    p->redraw = 1;
    return 1;
}

void MPR_PANE_SET_TITLE(MPR_PANE *p, const uint8_t *text)
{
    // The no-title flag silences control panes. An audio pane carrying it still gets its name in
    // the window title, below.
    if (!p || !text || !listed(p) || (p->flags & MPR_PANE_F_NOTITLE && !audio(p))) return;
    if (p->ownWindow) {
        uint8_t t[256];
        STR_COPY_MAX(t, text, 63);
        uint8_t tail[16];
        STR_ADD(t, pstr(audio(p) ? " - Audio" : " - Control", tail));
        // The first byte is the length. The suffix can push the text past 63, and cutting the
        // length drops the end: a name of 60 characters keeps just " - " of it.
        if (t[0] > 63) t[0] = 63;
        CP_WIND_SET_PROPERTY(p->ownWindow, CP_WIND_P_TITLE, 0, t);
        return;
    }
    if (CPWIND *w = win(p); w && !audio(p)) {
        _CP_ELEMENT_SETTEXT(w, MPR_PANE_E_TITLE, text);
        CP_WIND_UPDATE(w);
    }
}

int32_t MPR_PANE_SELECT_CLIP(MPR_PANE *p, uint32_t clipRef)
{
    if (!p || !listed(p) || audio(p)) return 0;
    p->selectedClip = clipRef;
    // A reference that is not in the status is accepted too, but the next changed status resets it
    // to 0.
    if (clipListed(p->status, clipRef)) p->redraw = 1;
    return 1;
}

int32_t MPR_PANE_GET_PROPERTY(MPR_PANE *p, int32_t code, uint16_t *out)
{
    if (!p || !out || !listed(p)) return 0;
    if (code == MPR_PANE_P_SLIDER_MODE) *out = uint16_t(p->sliderMode);
    else if (code == MPR_PANE_P_DISPLAY_MODE) *out = uint16_t(p->displayMode);
    else return 0;
    return 1;
}

int32_t MPR_PANE_SET_PROPERTY(MPR_PANE *p, int32_t code, const void *in)
{
    if (!p || !in || !listed(p)) return 0;
    int16_t mode;
    switch (code) {
    case MPR_PANE_P_SLIDER_MODE:
        // Copied because in is untyped: modes are read as 16 bits and the user offset as 32, so
        // the caller must supply that many. A mode out of range is ignored, yet the result is
        // still 1.
        memcpy(&mode, in, sizeof mode);
        setSliderMode(p, mode);
        return 1;
    case MPR_PANE_P_DISPLAY_MODE:
        memcpy(&mode, in, sizeof mode);
        setDisplayMode(p, mode);
        return 1;
    case MPR_PANE_P_USER_OFFSET: {
        uint32_t offset;
        memcpy(&offset, in, sizeof offset);
        p->userOffset = int32_t(offset);
        setDisplayMode(p, p->displayMode);
        return 1;
    }
    default: return 0;
    }
}

int32_t MPR_PANE_CONTROL(MPR_PANE *p, int32_t code, const void *data, float value)
{
    // Panes are added at the head, so without a pane the newest one is meant; if that is an audio
    // pane the result is 0.
    if (!p) p = gMPR_PANES;
    if (!p || !listed(p) || audio(p)) return 0;
    CPWIND *w = win(p);
    // Goes through the element as a mouse click would, so the click event and the pane's modes
    // apply. Goto, shuttle and review carry data a click cannot and are sent directly.
    auto hit = [w](uint16_t item) {
        if (w) CP_WIND_HIT_ELEMENT(w, item);
    };
    switch (code) {
    case MPR_PANE_C_LOAD: hit(MPR_PANE_E_LOAD); break;
    case MPR_PANE_C_STOP: hit(MPR_PANE_E_STOP); break;
    case MPR_PANE_C_PLAY: hit(MPR_PANE_E_PLAY); break;
    case MPR_PANE_C_GOTO:
        if (data) {
            uint32_t t;
            memcpy(&t, data, sizeof t);
            sendGoto(p, t);
        }
        break;
    case MPR_PANE_C_MARK_IN: hit(MPR_PANE_E_MARK_IN); break;
    case MPR_PANE_C_MARK_OUT: hit(MPR_PANE_E_MARK_OUT); break;
    case MPR_PANE_C_REW: hit(MPR_PANE_E_REW); break;
    case MPR_PANE_C_STEP_FWD: hit(MPR_PANE_E_STEP_FWD); break;
    case MPR_PANE_C_STEP_BACK: hit(MPR_PANE_E_STEP_BACK); break;
    case MPR_PANE_C_SHUTTLE: sendShuttle(p, value); break;
    case MPR_PANE_C_STILL: hit(MPR_PANE_E_STILL); break;
    case MPR_PANE_C_REVIEW:
        if (data) sendOnClip(p, MPR_CMD_REVIEW, data);
        break;
    case MPR_PANE_C_FFD: hit(MPR_PANE_E_FFD); break;
    default: break;
    }
    return 1;
}

/* ---- the player layer's control function and the completion ---------------------------------- */

uint32_t _MPR_MONITOR_CONTROL(uint32_t device, uint16_t command, uint32_t clipRef, const void *data,
                              const MPR_WHEN *when, MPR_COMPLETION_HOOK completion, uint32_t context, void *)
{
    // Has the eight arguments send calls with; the last, the pane's controlContext, is dropped
    // because MPR_CONTROL has no use for it.
    return MPR_CONTROL(device, command, clipRef, data, when, completion, context);
}

void _MPR_PANE_COMPLETION(uint32_t device, int32_t result, uint32_t command, uint32_t, void *data, uint32_t size,
                          uint32_t context)
{
    MPR_PANE *p = gMPR_PANES;
    while (p && p->serial != context) p = p->next;
    // The pane was killed, or has moved to another device. The data still belongs to the
    // completion and has to be freed for those commands that hand it over.
    if (!p || p->device != device) {
        if (MPR_COMPLETION_OWNS_DATA(command)) MEM_DISPOSE_PTR(&data);
        return;
    }
    uint8_t title[64], info[256];
    if (result) {
        MPR_ERROR2TEXT(result, info);
        CP_CORE_ERROR(pstr("[MPR] Control failed", title), result, info);
    }
    if (command == MPR_CMD_CLOSE_RECORD) {
        // Stays at zero when the data is missing or too short, so the message then reports a time
        // of zero. It appears after a failure as well, with the result in it.
        SMPTERec out{};
        if (data && size >= sizeof(MPR_CLIPSPEC)) {
            MPR_CLIPSPEC clip;
            memcpy(&clip, data, sizeof clip);
            out = SMPTE_FROM_WORD(clip.outPoint);
        }
        SMPTE_TIME2STRING(&out, info, 1);
        CP_CORE_ERROR(pstr("[MPR] Record Clip Closed", title), result, info);
        MEM_DISPOSE_PTR(&data);   // the completion's (MPR_COMPLETION_OWNS_DATA)
    }
    if (command == MPR_CMD_GET_PROPERTY && data) {
        // The data is an array of properties; a remainder shorter than one entry is left out.
        const uint32_t n = size / sizeof(MPR_PROPERTY);
        for (uint32_t i = 0; i < n; i++) {
            MPR_PROPERTY e;
            memcpy(&e, static_cast<uint8_t *>(data) + i * sizeof e, sizeof e);
            uint8_t name[33];
            STR_COPY_MAX(name, e.name, 31);
            pstr("Property: ", info);
            STR_ADD(info, name);
            CP_CORE_ERROR(pstr("[MPR] Properties", title), 0, info);
        }
        MEM_DISPOSE_PTR(&data);
    }
    if (p->pending) p->pending--;
}

/* ---- keys, idle, control surfaces ------------------------------------------------------------- */

int32_t _MPR_PANE_KEY(MPR_PANE *p, uint16_t key)
{
    if (!p || !listed(p) || audio(p)) return 0;
    if (key >= '0' && key <= '9') {
        // A digit continues an entry whose deadline still runs. Otherwise it starts a new one from
        // zeros, also when the idle has not yet cancelled the expired entry.
        const bool pending = p->entryDeadline && !TIMEOUT_IS_EXPIRED(p->entryDeadline);
        if (pending && p->digitCount >= 8) return 1;
        p->entry = 1;
        if (!pending) {
            memset(p->digits, 0, sizeof p->digits);
            p->digitCount = 1;
        } else {
            p->digitCount++;
        }
        if (p->digitCount < 9) {
            // Digits come in from the right, as on a calculator: 1 0 0 0 0 reads 00:01:00:00. Once
            // eight are in, further ones are swallowed until the entry ends.
            memmove(p->digits, p->digits + 1, 7);
            p->digits[7] = uint8_t(key - '0');
            showDigits(p);
        }
        p->entryDeadline = TIMEOUT_MARK(0, p->digitCount >= 8 ? MPR_PANE_ENTRY_SECONDS : MPR_PANE_DIGIT_SECONDS);
        return 1;
    }
    if (key == kKeyEscape && p->entry) {
        cancelEntry(p);
        return 1;
    }
    if ((key == kKeyReturn || key == kKeyEnter || key == 's') && p->entry &&
        (p->description.capabilities & MPR_CAP_GOTO)) {
        const uint8_t *d = p->digits;
        const SMPTERec r{uint8_t(d[0] * 10 + d[1]), uint8_t(d[2] * 10 + d[3]), uint8_t(d[4] * 10 + d[5]),
                         uint8_t(d[6] * 10 + d[7])};
        uint32_t t = SMPTE_TO_WORD(&r);
        // The user types what the display would show, so the display's offset is taken off again.
        // In mode 3, with the reference one hour ahead, 01:00:20:00 goes to position 00:00:20:00.
        // In modes 4 to 6 the time is taken as a position.
        if (p->displayMode == 2) t = addFrames(t, -p->userOffset);
        else if (p->displayMode == 3) t = addFrames(t, -p->timeDifference);
        cancelEntry(p);
        sendGoto(p, t);
        return 1;
    }
    return 0;
}

void _MPR_PANE_IDLE(MPR_PANE *p)
{
    CPWIND *w = win(p);
    if (!w) return;
    if (audio(p)) {
        if (w->view && CP_VIEW_IS_VISIBLE(w->view)) audioRefresh(p, w);
        return;
    }
    // Busy and Alarm are set on each idle, ahead of the redraw test, because pending changes
    // without one.
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_BUSY, p->pending ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_ALARM, (p->status.deviceState & kAlarmStates) ? 1 : 0);
    if (p->entry && p->entryDeadline && TIMEOUT_IS_EXPIRED(p->entryDeadline)) cancelEntry(p);
    if (!p->redraw) return;
    const MPR_STATUS &s = p->status;
    if (p->sliderMode == 2 && !p->tracking && p->slider) {
        const int32_t span = frames(s.end) - frames(s.start);
        // The last frame is span - 1: material from frame 0 to 100 gives a maximum of 99. An empty
        // or reversed span gives 0, and a position ahead of the start is held at 0.
        N_SL_SETMAX(p->slider, span > 0 ? uint32_t(span - 1) : 0);
        if (knownTime(s.position)) N_SL_SETVAL(p->slider, uint32_t(std::max(0, frames(s.position) - frames(s.start))));
    }
    // During an entry the typed digits stay. The redraw is used up all the same; cancelEntry asks
    // for another when the entry ends.
    if (!p->entry) showMode(p);
    const uint32_t t = s.transport;
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_PLAY, (t & MPR_TR_RECORDING) ? 2 : (t & MPR_TR_PLAYING) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_STOP, (t & MPR_TR_IDLE) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_STILL, (t & MPR_TR_STILL) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_REW, (t & MPR_TR_REWIND) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_FFD, (t & MPR_TR_FFWD) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_STEP_BACK, (t & MPR_TR_LOCATE_SHUTTLE) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, MPR_PANE_E_STEP_FWD, (t & MPR_TR_LOCATE_SHUTTLE) ? 1 : 0);
    p->redraw = 0;
}

void _MPR_PANE_NEED_HOOK(void *, void *, uint32_t code, uintptr_t refcon, double value)
{
    auto *p = reinterpret_cast<MPR_PANE *>(refcon);
    // The refcon is a bare address, so the list is asked before anything is read from it.
    if (!listed(p) || audio(p) || !viewActive(p)) return;
    CPWIND *w = win(p);
    if (code == kNeedJog) {
        // The fraction is cut off: 0.05 gives 5 frames, and movements below about 0.01 give 0.
        sendStep(p, int32_t(value * 101.0));
        return;
    }
    if (code == kNeedShuttle) {
        sendShuttle(p, float(value * 100.0));
        return;
    }
    // K needs its release as well, so the J, K and L codes go to jkl before releases are dropped
    // for the buttons below.
    const bool press = value != 0.0;
    if (code == kNeedK || code == kNeedJ || code == kNeedL) {
        jkl(p, code, press);
        return;
    }
    if (!press) return;
    if (code >= kNeedStepFirst && code < kNeedStepFirst + 6) {
        sendStep(p, kNeedSteps[code - kNeedStepFirst]);
    } else if (code == kNeedPlayPause) {
        if (p->status.transport & MPR_TR_PLAYING) sendOnClip(p, MPR_CMD_STILL);
        else sendOnClip(p, MPR_CMD_PLAY);
    } else if (code == kNeedGotoIn || code == kNeedGotoOut) {
        if (w) CP_WIND_HIT_ELEMENT(w, code == kNeedGotoIn ? MPR_PANE_E_GOTO_IN : MPR_PANE_E_GOTO_OUT);
    } else if (code >= kNeedShuttleBack && code < kNeedShuttleBack + 8) {
        sendShuttle(p, -float(kShuttleSteps[code - kNeedShuttleBack]));
    } else if (code >= kNeedShuttleFwd && code < kNeedShuttleFwd + 8) {
        sendShuttle(p, float(kShuttleSteps[code - kNeedShuttleFwd]));
    } else if (code <= MPR_PANE_C_FFD) {
        // What is left of the low codes: Play, Stop, Rewind, Fast Forward, the steps and the
        // marks, each ending as a click on its element.
        MPR_PANE_CONTROL(p, int32_t(code), nullptr, 0.0f);
    }
}

uint32_t _MPR_PANE_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    return paneHook(w, msg, a, index, e, b, user);
}

uint32_t _MPR_PANE_AUDIO_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user)
{
    return paneHook(w, msg, a, index, e, b, user);
}
