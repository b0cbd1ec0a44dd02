/*
 * mprprefs.cpp -- the player settings dialog.
 */
#include "ui/players/mprprefs.h"

#include <cstring>

#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"

namespace {

// Characters, not counting the length byte of a length-prefixed string. The name field's limit and
// the copy into the setup on OK both use it, so a name of 63 characters passes and a longer one is
// cut.
constexpr uint32_t kNameMax = 63;

// The kind menu: item and kind.
struct KindItem {
    uint16_t item, kind;
};
// Items count lines of the menu, and numbers such as 3, 7 and 12 have no kind. Each item and each
// kind stands here once, so the two lookups undo each other: item 5 gives kind 20, and kind 20
// gives item 5. Neither column holds 0, which leaves 0 free to mean none.
constexpr KindItem kKinds[] = {
    {1, 1},   {2, 2},   {4, 3},   {5, 20},  {6, 19},  {8, 6},   {9, 7},   {10, 8},  {11, 5},
    {13, 9},  {14, 17}, {16, 10}, {17, 18}, {18, 29}, {19, 31}, {21, 13}, {22, 14}, {23, 15},
    {24, 25}, {26, 21}, {27, 11}, {29, 22}, {30, 23}, {31, 24}, {32, 26}, {33, 27}, {34, 30},
};

// The time fields: item, label, general setting.
struct TimeField {
    uint16_t item;
    const char *label;
    uint16_t setting;
};
// The row's position is also the index into Dialog::times. Items need not run on: 21 is left out
// because that element is the Simulation check box.
constexpr TimeField kTimes[] = {
    {9, "Open Play Duration", MPR_GS_OPEN_PLAY_DURATION},
    {10, "Open Record Duration", MPR_GS_OPEN_RECORD_DURATION},
    {11, "Preroll", MPR_GS_PREROLL},
    {12, "Timed Play Latency", MPR_GS_TIMED_PLAY_LATENCY},
    {13, "Timed Still Latency", MPR_GS_TIMED_STILL_LATENCY},
    {14, "Postroll", MPR_GS_POSTROLL},
    {15, "Search Duration", MPR_GS_SEARCH_DURATION},
    {16, "Play Latency", MPR_GS_PLAY_LATENCY},
    {17, "Still Latency", MPR_GS_STILL_LATENCY},
    {18, "Rec Start Latency", MPR_GS_REC_START_LATENCY},
    {19, "Rec Stop Latency", MPR_GS_REC_STOP_LATENCY},
    {20, "File Available Delay", MPR_GS_FILE_AVAILABLE_DELAY},
    {22, "File Update Interval", MPR_GS_FILE_UPDATE_INTERVAL},
    {23, "Record TC Latency", MPR_GS_RECORD_TC_LATENCY},
};
constexpr size_t kTimeCount = sizeof kTimes / sizeof kTimes[0];

// The check boxes and their setup flags.
struct Flag {
    uint16_t item;
    uint32_t flag;
};
// OK rewrites just the flags listed here; other bits in the setup's flags keep their value.
constexpr Flag kFlags[] = {
    {MPR_PREFS_E_PANES, MPR_SETUP_F_PANES},
    {MPR_PREFS_E_PANES_DISPLAY, MPR_SETUP_F_PANES_DISPLAY},
    {MPR_PREFS_E_SIMULATION, MPR_SETUP_F_SIMULATION},
    {MPR_PREFS_E_CLIP_DETECT, MPR_SETUP_F_CLIP_DETECT},
};

// Lives on the stack of _MPR_EDIT_PREFS while the modal dialog runs. A null device means a new one
// is being set up; a control that could not be made stays null and is skipped on OK.
struct Dialog {
    MPR_DEVICE_SETUP *setup;
    MPR_DEVICE *device;
    N_TN *name;
    N_PU *kind;
    N_TN *times[kTimeCount];
};

// Returns the caller's buffer, so the next call with the same buffer overwrites the text. Callers
// pass 64 bytes, which a label and its length byte must fit.
const uint8_t *pstr(const char *c, uint8_t *buf)
{
    STR_C2P(c, buf);
    return buf;
}

// Fills the window from the setup. The kind can be picked for a new device only, while the times
// and the kind's own settings are enabled for an existing one only.
void opening(CPWIND *w, Dialog *d)
{
    const MPR_DEVICE_SETUP &s = *d->setup;
    const bool existing = d->device != nullptr;
    uint8_t t[64];
    d->name = N_TN_INIT(nullptr, w, MPR_PREFS_E_NAME, pstr("Device Name", t), N_TN_K_TEXT, N_TN_O_SINGLE, nullptr,
                        nullptr, 0, 0, kNameMax);
    if (d->name) N_TN_SETTEXT(d->name, s.name);
    d->kind = N_PU_INIT(nullptr, MPR_PREFS_KIND_MENU, w, MPR_PREFS_E_KIND, 0);
    if (d->kind) N_PU_SETVAL(d->kind, MPR_PREFS_KIND_TO_ITEM(s.kind));
    _CP_ELEMENT_SETTEXT(w, MPR_PREFS_E_GENERAL, pstr("General Device Settings:", t));
    for (const Flag &f : kFlags) CP_ELEMENT_SETVAL(w, f.item, (s.flags & f.flag) ? 1 : 0);
    // The display box has a meaning only while Panes is set; the hook keeps the two in step after
    // each click on Panes.
    CP_ELEMENT_SETSTATE(w, MPR_PREFS_E_PANES_DISPLAY, (s.flags & MPR_SETUP_F_PANES) ? 1 : 0);
    CP_ELEMENT_SETSTATE(w, MPR_PREFS_E_SIMULATION, existing && s.kind != MPR_KIND_SIMULATION);
    for (size_t i = 0; i < kTimeCount; i++) {
        d->times[i] = N_TN_INIT(nullptr, w, kTimes[i].item, pstr(kTimes[i].label, t), N_TN_K_SMPTE, N_TN_O_SINGLE,
                                nullptr, nullptr, 0, 0, 0);
        if (d->times[i]) N_TN_SETVALSMPTE(d->times[i], s.general.value[kTimes[i].setting]);
        CP_ELEMENT_SETSTATE(w, kTimes[i].item, existing);
    }
    CP_ELEMENT_SETSTATE(w, MPR_PREFS_E_KIND_SETTINGS, existing);
    CP_ELEMENT_SETSTATE(w, MPR_PREFS_E_KIND, !existing);
    CP_WIND_SETFOCUS(w, MPR_PREFS_E_NAME);
}

// Writes the controls back to the setup. For a new device it ends after the kind; for an existing
// one it also carries the name over to the open device.
void confirmed(CPWIND *w, Dialog *d)
{
    MPR_DEVICE_SETUP &s = *d->setup;
    // Kept so that the exclusive-or further down can tell whether the Simulation bit really
    // changed.
    const uint32_t before = s.flags;
    for (size_t i = 0; i < kTimeCount; i++)
        if (d->times[i]) {
            // The typed text is turned into a value first, because the next line reads the field's
            // timeCode directly.
            _N_TN_TEXTTOVAL(d->times[i]);
            s.general.value[kTimes[i].setting] = d->times[i]->timeCode;
        }
    for (const Flag &f : kFlags) {
        if (CP_ELEMENT_GETVAL(w, f.item)) s.flags |= f.flag;
        else s.flags &= ~f.flag;
    }
    if (d->name) {
        uint8_t name[256];
        N_TN_GETTEXT(d->name, name);
        STR_COPY_MAX(s.name, name, kNameMax);
    }
    if (!d->device) {
        // A menu item without a kind gives 0, and the setup then keeps the kind it came with.
        if (const uint16_t kind = d->kind ? MPR_PREFS_ITEM_TO_KIND(N_PU_GETVAL(d->kind)) : 0) s.kind = kind;
        return;
    }
    // The open device holds its own copy of the name, which would otherwise go on showing the old
    // one.
    STR_COPY(d->device->description.name, s.name);
    if ((before ^ s.flags) & MPR_SETUP_F_SIMULATION) {
        uint8_t t[64];
        CP_STDDLG_ALERT(pstr("Please re-launch to change Simulation mode...", t), 0, 0, 0);
    }
}

}  // namespace

uint16_t MPR_PREFS_KIND_TO_ITEM(uint16_t kind)
{
    for (const KindItem &k : kKinds)
        if (k.kind == kind) return k.item;
    return 0;
}

uint16_t MPR_PREFS_ITEM_TO_KIND(uint16_t item)
{
    for (const KindItem &k : kKinds)
        if (k.item == item) return k.kind;
    return 0;
}

// Returns 1 only when the dialog ended with the 1 that the hook passes for OK; Cancel and a null
// setup both give 0.
int32_t _MPR_EDIT_PREFS(MPR_DEVICE_SETUP *setup, MPR_DEVICE *device)
{
    if (!setup) return 0;
    Dialog d{};
    d.setup = setup;
    d.device = device;
    return CP_DLG_DO(int32_t(MPR_PREFS_DLOG), MPR_PREFS_OPTIONS, _MPR_EDIT_PREFS_HOOK, &d) == 1 ? 1 : 0;
}

uint32_t _MPR_EDIT_PREFS_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *user)
{
    auto *d = static_cast<Dialog *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (d) opening(w, d);
        return 0;
    case CP_WM_HIT:
        if (!d) break;
        if (index == MPR_PREFS_E_OK) {
            confirmed(w, d);
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == MPR_PREFS_E_CANCEL) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        if (index == MPR_PREFS_E_KIND_SETTINGS) {
            // The driver's own function edits the kind's settings. With no device or no such
            // function the click is still taken as handled.
            if (d->device && d->device->main) d->device->main(d->device, MPR_SEL_EDIT_SETUP, d->setup);
            return 1;
        }
        if (index == MPR_PREFS_E_PANES) {
            // The standard handling has to run first, since it changes the box; only then does its
            // value tell whether the display box is to be enabled.
            const uint32_t r = CP_WIND_STD_EVENT(w, msg, a, index, e, b);
            CP_ELEMENT_SETSTATE(w, MPR_PREFS_E_PANES_DISPLAY, CP_ELEMENT_GETVAL(w, MPR_PREFS_E_PANES) ? 1 : 0);
            return r;
        }
        break;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
