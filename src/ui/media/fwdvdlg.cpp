/*
 * fwdvdlg.cpp -- the settings dialogs of a FireWire DV device: the deck's
 * (dialog 4903) and the DV device's (dialog 4902), and the choice of a
 * device from the bus's list (fwdvdlg.h).
 *
 * Both edit a copy of the settings: Cancel leaves the caller's alone.
 */
#include "ui/media/fwdvdlg.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/popup.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "gui/dialog.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "media/fwdv.h"
#include "media/qtconv.h"

namespace {

// Runs the two FireWire DV settings dialogs on a working copy and copies it back on OK.
// FWDV_EDIT_PREFS picks the deck's or the device's dialog and passes its hook an Edit record
// holding the copy and the device list. Most controls are read only on OK, but the sub-dialogs for
// device, address and compression write to the copy as soon as they are confirmed. After nearly
// every event in the DV dialog, one function works out again which controls are enabled.
constexpr uint32_t kDialogKind = 0x10;
constexpr int16_t kFormatMenu = 4900;
enum : uint16_t { kOk = 1, kCancel = 2, kChoose = 3 };
// The deck's dialog.
enum : uint16_t { kVtrTitle = 4, kVtrAny = 5, kVtrSearch = 6 };
// The DV device's dialog.
enum : uint16_t {
    kAddress = 4, kModeDv = 5, kModeDeck = 6, kModeSwitch = 7, kTitle = 8, kAny = 9, kPreview = 10,
    kStreaming = 11, kPlayBuffer = 12, kCompression = 13, kCaptureBuffer = 14, kTypeTitle = 16, kPort = 17,
    kMeter = 18, kFormat = 20, kMirror = 24,
};
// Check boxes and the setup flags they carry.
const struct {
    // One row per box, used both to show the flags and to read them back, so a new flag box in the
    // DV dialog needs only a row here.
    uint16_t element;
    uint32_t flag;
} kChecks[] = {{10, FWDV_SF_PREVIEW},   {11, FWDV_SF_STREAMING}, {15, FWDV_SF_LOOP},
               {18, FWDV_SF_METER},     {19, FWDV_SF_START_INPUT}, {21, FWDV_SF_FORMAT_BIT},
               {22, FWDV_SF_KEEP_SOUND}, {23, FWDV_SF_ANY_FILE}, {25, FWDV_SF_DIALOG}};
// Pop-up items 3..5 and the formats they stand for; any other item is 0.
const uint32_t kFormats[] = {FWDV_FORMAT_DUAL_MONO, FWDV_FORMAT_STEREO, FWDV_FORMAT_WRAPPED};
// Item 3 stands for kFormats[0] and item 5 for kFormats[2]. The order of kFormats must therefore
// follow the menu's.
constexpr uint16_t kFirstFormatItem = 3;

struct Numeric {
    uint16_t element;
    const char *label;
    double minimum, maximum;
    const char *unit;
};
// dvInit() pairs these rows by position with its values and dvAccept() reads them as 0, 1 and 2,
// so the order port, playback, capture must be kept in all three places.
const Numeric kNumbers[] = {{kPort, "Streaming TCP/IP Port", 0, 65535, nullptr},
                            {kPlayBuffer, "Playback Buffer Size", 1, FWDV_PLAY_BUFFER_MAX, "Frames"},
                            {kCaptureBuffer, "Capture Buffer Size", FWDV_CAPTURE_BUFFER_MIN,
                             FWDV_CAPTURE_BUFFER_MAX, "Frames"}};
constexpr int32_t kPropUnit = 16;
constexpr int32_t kStreamingExport = 1;   // any format without a row of its own: a plain movie

// setup is the working copy. list stays null until a device is first chosen, and FWDV_EDIT_PREFS
// disposes of it after the dialog.
struct Edit {
    FWDV_SETUP *setup;
    std::vector<FWDV_LIST_ENTRY> *list;
};

bool on(CPWIND *w, uint16_t e) { return CP_ELEMENT_GETVAL(w, e) != 0; }
void set(CPWIND *w, uint16_t e, bool v) { CP_ELEMENT_SETVAL(w, e, v ? 1 : 0); }
void enable(CPWIND *w, uint16_t e, bool v) { CP_ELEMENT_SETSTATE(w, e, v ? 1 : 0); }

// The text must fit a 64-byte length-prefixed string, which leaves 63 characters.
void title(CPWIND *w, uint16_t index, const char *text)
{
    uint8_t p[64];
    STR_C2P(text, p);
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, index, nullptr, 0, p, nullptr);
}

// ref is the list that choose() passes to the list dialog, and item is a zero-based index into it.
void drawEntry(CPGDI *gdi, void *ref, int32_t item, uint32_t, uint32_t, uint32_t)
{
    uint8_t line[256];
    _FWDV_DEVICE_PREFS_PICK(&(*static_cast<std::vector<FWDV_LIST_ENTRY> *>(ref))[size_t(item)], line);
    DRW_STRING(gdi, line);
}

// The device list dialog; the chosen id into the settings. Answers whether an id is set.
bool choose(Edit *e)
{
    // The list is fetched on first use and kept for the rest of the dialog, so choosing again
    // shows the same devices. A failed fetch leaves it null and is tried again next time.
    if (!e->list) e->list = FWDV_DEVICE_LIST();
    const uint64_t id = FWDV_SETUP_GET_ID(e->setup);
    if (e->list) {
        // Preselects the device now set. If its id is not in the list, or none is set, the first
        // row is preselected.
        uint16_t current = 0;
        for (size_t i = 0; i < e->list->size(); i++)
            if ((*e->list)[i].uniqueId == id) current = uint16_t(i);
        uint8_t prompt[64];
        STR_C2P("Select a FireWire DV Device", prompt);
        if (CP_STDDLG_ASK_LIST_ITEM(prompt, &current, uint16_t(e->list->size()), e->list, drawEntry))
            FWDV_SETUP_SET_ID(e->setup, (*e->list)[current].uniqueId);
    }
    // Cancelling the list keeps the earlier id, so the answer can still be true. It is false only
    // when no id is set at all, and the callers then switch the "any device" box on.
    return FWDV_SETUP_GET_ID(e->setup) != 0;
}

// Parses the typed text before reading the value and holds it within the row's limits, so a port
// typed as 70000 becomes 65535. A missing field gives the minimum.
double number(CPWIND *w, const Numeric &n)
{
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, n.element));
    if (!t) return n.minimum;
    _N_TN_TEXTTOVAL(t);
    return std::clamp(t->value, n.minimum, n.maximum);
}

// Works out each enabled state from the current values alone, so it can be called after any event
// and any number of times. Compression and port need both preview and streaming; switching preview
// off disables the streaming box but leaves its tick, so port and compression test both.
void dvRules(CPWIND *w)
{
    enable(w, kChoose, !on(w, kAny));
    enable(w, kAddress, on(w, kModeSwitch));
    enable(w, kMeter, on(w, kPreview));
    enable(w, kStreaming, on(w, kPreview));
    enable(w, kCompression, on(w, kPreview) && on(w, kStreaming));
    enable(w, kPort, on(w, kPreview) && on(w, kStreaming));
}

void dvInit(CPWIND *w, Edit *e)
{
    FWDV_SETUP &s = *e->setup;
    title(w, kTitle, "DV Settings:");
    title(w, kTypeTitle, "Device Type:");
    // A stored size of 0 means it was never set, and it lies below the playback field's minimum of
    // 1. The default goes into the working copy before the values are read for the fields.
    if (!FWDV_SETUP_GET_PLAY_BUFFER(&s)) FWDV_SETUP_SET_PLAY_BUFFER(&s, FWDV_PLAY_BUFFER_DEFAULT);
    if (!FWDV_SETUP_GET_CAPTURE_BUFFER(&s)) FWDV_SETUP_SET_CAPTURE_BUFFER(&s, FWDV_CAPTURE_BUFFER_MIN);
    // In the order of kNumbers, which the loop below walks with the same index.
    const double values[] = {double(FWDV_SETUP_GET_PORT(&s)), double(FWDV_SETUP_GET_PLAY_BUFFER(&s)),
                             double(FWDV_SETUP_GET_CAPTURE_BUFFER(&s))};
    for (size_t i = 0; i < std::size(kNumbers); i++) {
        const Numeric &n = kNumbers[i];
        uint8_t label[64];
        STR_C2P(n.label, label);
        if (N_TN *t = N_TN_INIT(nullptr, w, n.element, label, N_TN_K_INT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr,
                                nullptr, 0, n.minimum, n.maximum))
            N_TN_SETVAL(t, values[i]);
        if (n.unit) {
            uint8_t unit[16];
            STR_C2P(n.unit, unit);
            CP_ELEMENT_SET_PROPERTY(w, n.element, kPropUnit, unit);
        }
    }
    uint8_t label[64];
    STR_C2P("Mirror Storage Path", label);
    if (N_TN *t = N_TN_INIT(nullptr, w, kMirror, label, N_TN_K_TEXT, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr,
                            nullptr, 0, 0, FWDV_NAME_MAX))
        N_TN_SETTEXT(t, FWDV_SETUP_MIRROR(&s));
    // A stored format outside kFormats shows item 1, and dvAccept() turns items below 3 back into
    // 0.
    if (N_PU *pu = N_PU_INIT(nullptr, kFormatMenu, w, kFormat, 0)) {
        uint16_t item = 1;
        for (size_t i = 0; i < std::size(kFormats); i++)
            if (FWDV_SETUP_GET_FORMAT(&s) == kFormats[i]) item = uint16_t(kFirstFormatItem + i);
        N_PU_SETVAL(pu, item);
    }
    const uint8_t mode = FWDV_SETUP_GET_MODE(&s);
    set(w, kModeDv, mode == FWDV_MODE_DV);
    set(w, kModeDeck, mode == FWDV_MODE_DECK);
    set(w, kModeSwitch, mode == FWDV_MODE_SWITCHED);
    set(w, kAny, FWDV_SETUP_GET_ID(&s) == 0);
    // The flags are spread over the boxes through kChecks before dvRules() runs, since that reads
    // the preview and streaming boxes.
    const uint32_t flags = FWDV_SETUP_GET_FLAGS(&s);
    for (const auto &c : kChecks) set(w, c.element, flags & c.flag);
    dvRules(w);
}

void dvAccept(CPWIND *w, Edit *e)
{
    FWDV_SETUP &s = *e->setup;
    // An id picked with the choose button is already in the working copy, so only the "any device"
    // case is left to store, as id 0.
    if (on(w, kAny)) FWDV_SETUP_SET_ID(&s, 0);
    FWDV_SETUP_SET_PORT(&s, uint16_t(number(w, kNumbers[0])));
    FWDV_SETUP_SET_PLAY_BUFFER(&s, uint32_t(number(w, kNumbers[1])));
    FWDV_SETUP_SET_CAPTURE_BUFFER(&s, uint32_t(number(w, kNumbers[2])));
    if (N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, kMirror))) {
        uint8_t text[256];
        N_TN_GETTEXTMAX(t, text, FWDV_NAME_MAX);
        FWDV_SETUP_SET_MIRROR(&s, text);
    }
    const CPELEMENT *pe = CP_ELEMENT_FIND_BY_INDEX(w->elements, kFormat);
    const N_PU *pu = pe && pe->type == CP_ELEMENT_T_POPUP ? static_cast<const N_PU *>(pe->hookData) : nullptr;
    const uint16_t item = pu ? N_PU_GETVAL(pu) : 0;
    // The range check comes before the subtraction: item 4 gives kFormats[1], while 1, 2 or a
    // missing pop-up (0) gives format 0.
    const bool known = item >= kFirstFormatItem && item < kFirstFormatItem + std::size(kFormats);
    FWDV_SETUP_SET_FORMAT(&s, known ? kFormats[item - kFirstFormatItem] : 0);
    // Tested in this order, with plain DV as the result when neither of the other two buttons is
    // on.
    FWDV_SETUP_SET_MODE(&s, on(w, kModeSwitch) ? FWDV_MODE_SWITCHED : on(w, kModeDeck) ? FWDV_MODE_DECK
                                                                                     : FWDV_MODE_DV);
    uint32_t flags = FWDV_SETUP_GET_FLAGS(&s);
    // Starts from the stored flags and changes only the bits listed in kChecks, so flags that this
    // dialog has no box for are kept.
    for (const auto &c : kChecks) flags = on(w, c.element) ? flags | c.flag : flags & ~c.flag;
    FWDV_SETUP_SET_FLAGS(&s, flags);
}

uint32_t standard(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), el, reinterpret_cast<void *>(b));
}

}  // namespace

void _FWDV_DEVICE_PREFS_PICK(const FWDV_LIST_ENTRY *entry, uint8_t *line)
{
    // 16 hex digits and the closing zero. The id is padded, so 0x1A2B reads 0000000000001A2B.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(entry->uniqueId));
    STR_COPY(line, entry->name);
    // Holds the 3 characters of the dash and the 16 digits with a length byte, 20 bytes in all.
    uint8_t tail[32];
    STR_C2P((std::string(" - ") + hex).c_str(), tail);
    STR_ADD(line, tail);
}

uint32_t _FWDV_DEVICE_VTR_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b,
                                void *user)
{
    auto *e = static_cast<Edit *>(user);
    switch (msg) {
    case CP_WM_INIT:
        title(w, kVtrTitle, "VTR Settings:");
        set(w, kVtrAny, FWDV_SETUP_GET_ID(e->setup) == 0);
        // A particular device can be chosen only while "any device" is off, which at the start
        // means that an id is set.
        enable(w, kChoose, FWDV_SETUP_GET_ID(e->setup) != 0);
        set(w, kVtrSearch, FWDV_SETUP_GET_FLAGS(e->setup) & FWDV_SF_TC_SEARCH);
        return 0;
    case CP_WM_HIT:
        if (index == kOk || index == kCancel) {
            if (index == kOk) {
                // With the box on, id 0 replaces a device chosen earlier in the same dialog.
                if (on(w, kVtrAny)) FWDV_SETUP_SET_ID(e->setup, 0);
                const uint32_t f = FWDV_SETUP_GET_FLAGS(e->setup);
                // Changes only the search bit; the flags edited in the DV device's dialog pass
                // through as they were.
                FWDV_SETUP_SET_FLAGS(e->setup, on(w, kVtrSearch) ? f | FWDV_SF_TC_SEARCH : f & ~FWDV_SF_TC_SEARCH);
            }
            CP_DLG_DONE(w, index == kOk ? 1 : 0);
            return 1;
        }
        if (index == kChoose) {
            // If no device came out of the choice, the box goes back on, so that the dialog shows
            // what id 0 means.
            if (!choose(e)) set(w, kVtrAny, true);
            return 0;
        }
        return standard(w, msg, a, index, el, b);
    case CP_WM_VALUE:
        // Follows the box as its value changes, so the choose button can't be used while any
        // device is accepted.
        if (index == kVtrAny) enable(w, kChoose, !on(w, kVtrAny));
        return 0;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: return standard(w, msg, a, index, el, b);
    }
}

uint32_t _FWDV_DEVICE_PREFS(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *el, uintptr_t b, void *user)
{
    auto *e = static_cast<Edit *>(user);
    switch (msg) {
    case CP_WM_INIT: dvInit(w, e); return 0;
    case CP_WM_HIT:
        switch (index) {
        case kOk:
        case kCancel:
            if (index == kOk) dvAccept(w, e);
            CP_DLG_DONE(w, index == kOk ? 1 : 0);
            return 1;
        case kChoose:
            // Refreshes the rules as well, because switching the box on here must also disable the
            // choose button.
            if (!choose(e)) set(w, kAny, true);
            dvRules(w);
            return 0;
        case kCompression: {   // the streaming compression, kept with the settings on OK
            // Edited in a local block, so that a cancelled sub-dialog leaves the stored
            // compression alone.
            uint8_t block[FWDV_SETUP_COMPRESSION_MAX];
            uint16_t length = 0;
            const uint8_t *now = FWDV_SETUP_COMPRESSION(e->setup, &length);
            // The stored settings serve as the starting point. length is passed by address: it
            // carries the current size in and the new size out.
            if (length) std::copy(now, now + length, block);
            if (QT_MOVIE_CONVERT_CONFIG(kStreamingExport, 0, 1, block, &length, sizeof block))
                FWDV_SETUP_SET_COMPRESSION(e->setup, block, length);
            return 0;
        }
        // The loop relies on the three mode buttons having consecutive numbers, 5 to 7. A click on
        // 6 sets 6 and clears 5 and 7; the address button is then enabled only if 7 was clicked.
        case kModeDv:
        case kModeDeck:
        case kModeSwitch:
            // One device mode at a time.
            for (uint16_t m = kModeDv; m <= kModeSwitch; m++) set(w, m, m == index);
            dvRules(w);
            return 0;
        case kAddress: {
            CLS_ADR adr;
            // The host dialog starts from the current address, and the copy is updated only if it
            // is confirmed.
            FWDV_SETUP_GET_ADR(e->setup, &adr);
            uint8_t prompt[32];
            STR_C2P("Set Auto Switch", prompt);
            if (CLS_SELECT_HOST(&adr, prompt)) FWDV_SETUP_SET_ADR(e->setup, &adr);
            return 0;
        }
        default: {
            // The standard handling runs before the rules, so that they see the values it leaves,
            // for instance after a click on the preview box.
            const uint32_t r = standard(w, msg, a, index, el, b);
            dvRules(w);
            return r;
        }
        }
    case CP_WM_VALUE: dvRules(w); return 0;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: return standard(w, msg, a, index, el, b);
    }
}

// A nonzero deck selects the deck's dialog, zero the DV device's. A null set-up returns 0 without
// opening either.
int32_t FWDV_EDIT_PREFS(FWDV_SETUP *setup, int32_t deck)
{
    if (!setup) return 0;
    FWDV_SETUP work = *setup;
    Edit e{&work, nullptr};
    const uint32_t r = deck ? CP_DLG_DO(FWDV_VTR_PREFS_DLOG, kDialogKind, _FWDV_DEVICE_VTR_PREFS, &e)
                            : CP_DLG_DO(FWDV_PREFS_DLOG, kDialogKind, _FWDV_DEVICE_PREFS, &e);
    // Done on OK and Cancel alike. The list can be dropped here because the chosen device's id has
    // been stored in the working copy.
    FWDV_DEVICE_LIST_DISPOSE(&e.list);
    // Only a result of 1 copies the work back; any other leaves the caller's settings as they
    // were.
    if (r == 1) *setup = work;
    return int32_t(r);
}
