/*
 * mprqrcpui.cpp -- the server port kind's setup dialog and monitor (see
 * mprqrcpui.h).
 */
#include "ui/players/mprqrcpui.h"

#include <cstdio>
#include <cstring>

#include "comm/address.h"
#include "commui/hostsel.h"
#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "core/timers.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "platform/display.h"

namespace {

constexpr uint32_t kDialogKind = 0x10;
constexpr uint16_t kLampVariant = 1, kTextLimit = 63;
constexpr CP_RGB kGreen{0, 65535, 0};
const char *const kUnknown = "-?-";

/* ---- the setup dialog ---------------------------------------------------------------------------- */

struct Number {
    uint16_t element;
    const char *label;
    int32_t lo, hi;
};
// A new row also needs a case in both numberOf and setNumber, because their default branch stands
// for the temporary clip number.
const Number kNumbers[] = {
    {QRCP_EL_DEVICE_ID, "Device ID", 0, QRCP_DEVICE_ID_MAX},
    {QRCP_EL_PORT, "Port #", 1, QRCP_PORT_MAX},
    {QRCP_EL_LEAD, "Frames", 0, QRCP_FRAMES_MAX},
    {QRCP_EL_DELAY, "Frames", 0, QRCP_FRAMES_MAX},
    {QRCP_EL_TEMP, "Temp. Number", int32_t(QRCP_TEMP_MIN), int32_t(QRCP_TEMP_DEFAULT)},
};

// Ties a check box to the place of its setting within QRCP_PREFS, so that one loop can load all
// the boxes and another can store them.
struct Check {
    uint16_t element;
    size_t offset;
};
const Check kChecks[] = {
    {QRCP_EL_AUDIO, offsetof(QRCP_PREFS, audio) + 0},     {QRCP_EL_AUDIO + 1, offsetof(QRCP_PREFS, audio) + 1},
    {QRCP_EL_AUDIO + 2, offsetof(QRCP_PREFS, audio) + 2}, {QRCP_EL_AUDIO + 3, offsetof(QRCP_PREFS, audio) + 3},
    {QRCP_EL_ADDRESS_PORT, offsetof(QRCP_PREFS, addressPort)}, {QRCP_EL_CHECKSUM, offsetof(QRCP_PREFS, checksum)},
    {QRCP_EL_LIST, offsetof(QRCP_PREFS, listAtConnect)},  {QRCP_EL_DELAY_START, offsetof(QRCP_PREFS, delayStart)},
    {QRCP_EL_LOG, offsetof(QRCP_PREFS, log)},             {QRCP_EL_WATCH, offsetof(QRCP_PREFS, watch)},
    {QRCP_EL_REQUEST, offsetof(QRCP_PREFS, requestControl)},
};

// Reaches a setting by its offset as a single byte. Members listed in kChecks must therefore stay
// one byte wide; a wider one would be read and written in part.
uint8_t &byteOf(QRCP_PREFS &p, size_t offset) { return reinterpret_cast<uint8_t *>(&p)[offset]; }

int32_t numberOf(const QRCP_PREFS &p, uint16_t element)
{
    switch (element) {
    case QRCP_EL_DEVICE_ID: return p.deviceId;
    case QRCP_EL_PORT: return p.port;
    case QRCP_EL_LEAD: return p.timedLead;
    case QRCP_EL_DELAY: return p.startDelay;
    default: return int32_t(p.tempNumber);
    }
}
// The casts drop the upper bits, so the value has to be within its limits already; acceptSetup
// clamps it before the call.
void setNumber(QRCP_PREFS &p, uint16_t element, int32_t v)
{
    switch (element) {
    case QRCP_EL_DEVICE_ID: p.deviceId = uint16_t(v); break;
    case QRCP_EL_PORT: p.port = uint16_t(v); break;
    case QRCP_EL_LEAD: p.timedLead = uint16_t(v); break;
    case QRCP_EL_DELAY: p.startDelay = uint16_t(v); break;
    default: p.tempNumber = uint32_t(v); break;
    }
}

// Looks the field up in the window each time instead of keeping pointers. Callers test the result
// for null before they use it.
N_TN *field(CPWIND *w, uint16_t element) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element)); }

// The settings hold the address in its stored form, which has to be unpacked before it can be
// written out as text. Called at the start and again after a new host was chosen.
void showAddress(CPWIND *w, const QRCP_PREFS &p)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(p.address, &a);
    uint8_t text[256];
    CLS_ADR_TO_STRING(&a, text);
    _CP_ELEMENT_SETTEXT(w, QRCP_EL_CONNECTION, text);
}

// Sets both buttons in one go, so that exactly one of them is on.
void setRadio(CPWIND *w, bool fromArrival)
{
    CP_ELEMENT_SETVAL(w, QRCP_EL_FROM_ARRIVAL, fromArrival ? 1 : 0);
    CP_ELEMENT_SETVAL(w, QRCP_EL_FROM_TIME, fromArrival ? 0 : 1);
}

// Loads the controls from the settings. Fields are made in the order of kNumbers, with the record
// length put in just before the temporary clip number.
void initSetup(CPWIND *w, QRCP_PREFS &p)
{
    uint8_t t[64];
    STR_C2P("Driver Settings", t);
    _CP_ELEMENT_SETTEXT(w, QRCP_EL_LABEL, t);
    showAddress(w, p);
    for (const Number &n : kNumbers) {
        // The record length is a time code and not a plain number, so it has no row in kNumbers.
        // It is stored in frames and converted here for display; acceptSetup converts it back.
        if (n.element == QRCP_EL_TEMP) {
            STR_C2P("Open Rec. Time", t);
            if (N_TN *f = N_TN_INIT(nullptr, w, QRCP_EL_OPEN_REC, t, N_TN_K_SMPTE, N_TN_O_SINGLE, nullptr, nullptr, 0,
                                    0, 0))
                N_TN_SETVALSMPTE(f, SMPTE_FRAMES2TIME(p.openRecTime));
        }
        STR_C2P(n.label, t);
        if (N_TN *f = N_TN_INIT(nullptr, w, n.element, t, N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0, n.lo, n.hi))
            N_TN_SETVAL(f, numberOf(p, n.element));
    }
    // The fields join the window's focus list in this order, and the first of them gets the focus.
    constexpr uint16_t kFocus[] = {QRCP_EL_DEVICE_ID, QRCP_EL_PORT,     QRCP_EL_LEAD,
                                   QRCP_EL_DELAY,     QRCP_EL_OPEN_REC, QRCP_EL_TEMP};
    for (const uint16_t i : kFocus) CP_WIND_ADD_FOCUS(w, i);
    for (const Check &c : kChecks) CP_ELEMENT_SETVAL(w, c.element, byteOf(p, c.offset) ? 1 : 0);
    setRadio(w, p.timedFromArrival != 0);
    CP_WIND_SETFOCUS(w, QRCP_EL_DEVICE_ID);
}

// Stores the controls into the working copy. Reading a field takes two steps: its text is
// converted to a value, then the value is taken.
void acceptSetup(CPWIND *w, QRCP_PREFS &p)
{
    for (const Number &n : kNumbers)
        if (N_TN *f = field(w, n.element)) {
            _N_TN_TEXTTOVAL(f);
            // Clamps to the row's limits: a port typed as 0 is stored as 1, and a number above the
            // upper limit is stored as that limit.
            setNumber(p, n.element, f->value < n.lo ? n.lo : f->value > n.hi ? n.hi : int32_t(f->value));
        }
    if (N_TN *f = field(w, QRCP_EL_OPEN_REC)) {
        _N_TN_TEXTTOVAL(f);
        p.openRecTime = uint32_t(SMPTE_WORD2FRAMES(f->timeCode));
    }
    for (const Check &c : kChecks) byteOf(p, c.offset) = CP_ELEMENT_GETVAL(w, c.element) ? 1 : 0;
    // One button is enough to read, since setRadio keeps the other one opposite.
    p.timedFromArrival = CP_ELEMENT_GETVAL(w, QRCP_EL_FROM_ARRIVAL) ? 1 : 0;
}

/* ---- the monitor ----------------------------------------------------------------------------------- */

struct Label {
    uint16_t element;
    const char *text;
};
const Label kLabels[] = {{1, "Device Info"}, {10, "Device Status"}, {6, "Driver Status"}, {18, "Driver Control"}};
const Label kTexts[] = {
    {QRCP_MON_NAME, "Device Name"}, {QRCP_MON_VERSION, "Version"},     {QRCP_MON_STANDARD, "Standard"},
    {QRCP_MON_DOMINANCE, "Dominance"}, {QRCP_MON_PORT, "Port"},        {QRCP_MON_DISK_SIZE, "Disk Size"},
    {QRCP_MON_DISK_USED, "Disk Used"}, {QRCP_MON_FILES, "Files"},      {QRCP_MON_FREE, "Free Time"},
    {QRCP_MON_STATUS, "Status"},    {QRCP_MON_TC, "Time Code"},        {QRCP_MON_CLIPS, "Clips"},
    {QRCP_MON_DEST_TC, "Dest.TC"},
};
constexpr uint16_t kLamps[] = {7, 8, 9, 14, 15, 16, 20, 21, 22, 24, 25, 26, 31};
// The lamps of kLamps missing here (9, 14, 15 and 16: ready wait, error, time-out and negative
// acknowledgement) are not given the green and keep the colour they have.
constexpr uint16_t kGreenLamps[] = {7, 8, 20, 21, 22, 24, 25, 26, 31};

// Puts a text into one of the monitor's fields, cut to 63 characters; a field that is not there is
// passed over.
void show(CPWIND *w, uint16_t element, const std::string &text)
{
    N_TN *t = field(w, element);
    if (!t) return;
    uint8_t p[256];
    STR_C2P_MAX(text.c_str(), p, kTextLimit);
    N_TN_SETTEXT(t, p);
}
void lamp(CPWIND *w, uint16_t element, bool on) { CP_ELEMENT_SETVAL(w, element, on ? 1 : 0); }

// Turns a packed time code word into its display text.
std::string tc(uint32_t w)
{
    uint8_t t[32];
    const SMPTERec r = SMPTE_FROM_WORD(w);
    SMPTE_TIME2STRING(&r, t, 1);
    return STR_TEXT(t);
}

// Names the groups, makes the text fields and sets up the lamps. The values come later, from
// _MPR_QRCP_MONI_UPDATE.
void initMonitor(CPWIND *w)
{
    for (const Label &l : kLabels) {
        uint8_t t[64];
        STR_C2P(l.text, t);
        _CP_ELEMENT_SETTEXT(w, l.element, t);
    }
    for (const Label &l : kTexts) {
        uint8_t label[64];
        STR_C2P(l.text, label);
        N_TN_INIT(nullptr, w, l.element, label, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0,
                  kTextLimit);
        // The fields only show what the link reports, so typing into them is turned off.
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, l.element, CP_ELEMENT_P_READONLY, 1);
    }
    for (uint16_t i : kLamps)
        if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, i)) e->variant = kLampVariant;
    CP_RGB green = kGreen;
    for (uint16_t i : kGreenLamps) CP_ELEMENT_SETVAL_BY_TYPE(w, i, CP_VT_COLOUR, &green);
}

}  // namespace

int32_t _MPR_QRCP_DRV_PREF_RUN(QRCP_PREFS *prefs)
{
    if (!prefs) return 0;
    // The dialog edits this copy, which includes the address changed by the Connection button.
    // Anything but OK drops the copy and leaves the caller's settings as they were.
    QRCP_PREFS work = *prefs;
    if (CP_DLG_DO(QRCP_PREFS_DLOG, kDialogKind, _MPR_QRCP_DRV_PREF_DLG, &work) != 1) return 0;
    *prefs = work;
    return 1;
}

// The user pointer is the working copy made by _MPR_QRCP_DRV_PREF_RUN. Number fields and check
// boxes reach it on OK only, while a newly chosen address is put into it at once.
uint32_t _MPR_QRCP_DRV_PREF_DLG(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *p = static_cast<QRCP_PREFS *>(user);
    switch (msg) {
    case CP_WM_INIT:
        if (p) initSetup(w, *p);
        return 0;
    case CP_WM_HIT:
        if (!p) break;
        if (index == QRCP_EL_OK || index == QRCP_EL_CANCEL) {
            if (index == QRCP_EL_OK) acceptSetup(w, *p);
            CP_DLG_DONE(w, index == QRCP_EL_OK ? 1 : 0);
            return 1;
        }
        if (index == QRCP_EL_CONNECTION) {
            CLS_ADR adr;
            CLS_ADR_FROM_STORED(p->address, &adr);
            uint8_t prompt[32];
            STR_C2P("Connection", prompt);
            // The address is stored and shown again only when a host was chosen; leaving the host
            // dialog keeps the former one.
            if (CLS_SELECT_HOST(&adr, prompt)) {
                CLS_ADR_TO_STORED(&adr, p->address);
                showAddress(w, *p);
            }
            return 1;
        }
        if (index == QRCP_EL_FROM_ARRIVAL || index == QRCP_EL_FROM_TIME) {
            setRadio(w, index == QRCP_EL_FROM_ARRIVAL);
            return 1;
        }
        break;
    // Closing the window counts as Cancel.
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// Makes the window and fills it before it is shown. The window is returned and not stored in the
// driver here; that is left to the caller.
void *_MPR_QRCP_MONI_OPEN(QRCP_DRIVER *d)
{
    if (!d || gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(QRCP_MONITOR_DLOG, QRCP_MONITOR_VIEW_FLAGS, _MPR_QRCP_MONI_WIND, d, 0, nullptr,
                                QRCP_MONITOR_CLASS);
    if (!w) return nullptr;
    // Marks all parts, since a new window has nothing in it yet. Without this only the parts the
    // link happened to have marked would be drawn.
    d->monitor.dirty = QRCP_MD_ALL;
    _MPR_QRCP_MONI_UPDATE(w, d);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void _MPR_QRCP_MONI_CLOSE(void *window)
{
    // The window may have gone already, so it is looked up before it is killed.
    if (window && CP_WIND_EXISTS(window)) CP_WIND_KILL(static_cast<CPWIND *>(window));
}

// Called from the window's idle, and once on opening. The link changes its data and marks a part
// in the dirty bits; this redraws the marked parts and nothing else.
void _MPR_QRCP_MONI_UPDATE(CPWIND *w, QRCP_DRIVER *d)
{
    if (!w || !d) return;
    QRCP_MONITOR &m = d->monitor;
    // Runs before the bits are read, so that a lamp whose time is over goes out in this same pass.
    for (QRCP_LAMP &l : m.lamps)
        if (l.lit && TIMEOUT_IS_EXPIRED(l.deadline)) {
            l.lit = 0;
            m.dirty |= QRCP_MD_LAMPS;
        }
    // The marks are taken and cleared before drawing. A mark set while the fields are being filled
    // then stays for the next pass and is not lost.
    const uint32_t dirty = m.dirty;
    m.dirty = 0;
    // Until the link is initialised the device's figures mean nothing, so placeholders are shown
    // in their stead.
    const bool known = d->initialised != 0;
    char b[64];
    if ((dirty & QRCP_MD_TITLE) && d->player) CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, d->player->setup.name);
    if (dirty & QRCP_MD_DEVICE) {
        show(w, QRCP_MON_NAME, known ? STR_TEXT(d->product) : "(unknown)");
        show(w, QRCP_MON_VERSION, known ? STR_TEXT(d->version) : "(unknown)");
        show(w, QRCP_MON_STANDARD, known ? (d->ntsc ? "NTSC" : "PAL") : kUnknown);
        show(w, QRCP_MON_DOMINANCE, known ? (d->secondField ? "EVEN" : "ODD") : kUnknown);
        show(w, QRCP_MON_PORT, STR_TEXT(d->portText));
        // The two arrays run in parallel: figure i goes into element i.
        const uint32_t figures[] = {d->diskSize, d->diskUsed, d->files};
        const uint16_t elements[] = {QRCP_MON_DISK_SIZE, QRCP_MON_DISK_USED, QRCP_MON_FILES};
        for (size_t i = 0; i < 3; i++) {
            snprintf(b, sizeof b, "%u", unsigned(figures[i]));
            show(w, elements[i], known ? b : kUnknown);
        }
        show(w, QRCP_MON_FREE, known ? tc(SMPTE_FRAMES2TIME(d->freeTime)) : kUnknown);
    }
    if (dirty & QRCP_MD_TRANSPORT) {
        lamp(w, QRCP_MON_LAMP_READY, d->readyWait);
        show(w, QRCP_MON_STATUS, STR_TEXT(m.status));
        show(w, QRCP_MON_TC, tc(m.timeCode));
        lamp(w, QRCP_MON_LAMP_PLAY_SIDE, d->mode == 1);
        lamp(w, QRCP_MON_LAMP_RECORD_SIDE, d->mode == 2);
    }
    if (dirty & QRCP_MD_DRIVER) {
        lamp(w, QRCP_MON_LAMP_CONTROL, d->controlGranted);
        lamp(w, QRCP_MON_LAMP_SCAN, d->scan != QRCP_SCAN_OFF);
        lamp(w, QRCP_MON_LAMP_CLIP, d->controlClip != QRCP_NONE);
        lamp(w, QRCP_MON_LAMP_PLAYING, d->playing);
        lamp(w, QRCP_MON_LAMP_CUE, d->cueNeeded);
        lamp(w, QRCP_MON_LAMP_ATTENTION, d->attention || d->imminent);
        lamp(w, QRCP_MON_LAMP_OPENING, d->openingClip != QRCP_NONE);
        snprintf(b, sizeof b, "%u", unsigned(d->list.size()));
        show(w, QRCP_MON_CLIPS, b);
        // frontClip is an index into the slots only while it is below QRCP_SLOTS; other values
        // mean there is no front clip, and dashes are shown.
        show(w, QRCP_MON_DEST_TC,
             d->frontClip < QRCP_SLOTS ? tc(d->slots[d->frontClip].startTime) : std::string("--:--:--:--"));
    }
    if (dirty & QRCP_MD_LAMPS) {
        lamp(w, QRCP_MON_LAMP_ERROR, m.lamps[QRCP_LAMP_ERROR].lit);
        lamp(w, QRCP_MON_LAMP_TIMEOUT, m.lamps[QRCP_LAMP_TIMEOUT].lit);
        lamp(w, QRCP_MON_LAMP_NAK, m.lamps[QRCP_LAMP_NAK].lit);
    }
}

// The user pointer is the driver. Idle and the four buttons are answered here, and what remains
// goes to the standard handler, including the start message once the controls are made.
uint32_t _MPR_QRCP_MONI_WIND(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                             void *user)
{
    auto *d = static_cast<QRCP_DRIVER *>(user);
    switch (msg) {
    case CP_WM_INIT: initMonitor(w); break;
    case CP_WM_IDLE:
        if (d) _MPR_QRCP_MONI_UPDATE(w, d);
        return 1;
    case CP_WM_HIT:
        if (!d) break;
        switch (index) {
        case QRCP_MON_LIST: QRCP_MONI_CLICK_LIST(d); return 1;
        case QRCP_MON_RESET: QRCP_MONI_CLICK_RESET(d); return 1;
        case QRCP_MON_SCAN: QRCP_MONI_CLICK_SCAN(d); return 1;
        case QRCP_MON_RELEASE: QRCP_MONI_CLICK_RELEASE(d); return 1;
        default: break;
        }
        break;
    case CP_WM_KILLBEGIN:
        // The driver must not keep a pointer to a window that is going away. The comparison keeps
        // a pointer to another window untouched.
        if (d && d->monitor.window == w) d->monitor.window = nullptr;
        return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
