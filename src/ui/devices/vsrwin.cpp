/*
 * vsrwin.cpp -- the slot-server driver's setup dialog and chassis monitor
 * (see vsrwin.h).
 */
#include "ui/devices/vsrwin.h"

#include <cstdio>
#include <cstring>

#include "comm/address.h"
#include "controls/fieldvalue.h"
#include "controls/stddlg.h"
#include "controls/textfield.h"
#include "core/codes.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "devices/vsr.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "platform/display.h"
#include "ui/devices/devsetup.h"

namespace {
// Provides the slot driver's setup dialog and the monitor window of a chassis. The dialog hands
// its messages to the shared device-setup code, with initSetup and acceptSetup moving the slot
// number and log flag between settings and elements. The monitor is built by initMonitor with
// placeholder texts, and showChassis refills it on an idle once the chassis has raised
// windowRefresh. Clicks on the address or disk fields send requests through the driver instead of
// changing the window directly.
const uint8_t kPrompt[] = "\x16" "Select VSR Connection:";
const uint8_t kSlotLabel[] = "\x05" "Slot#";
constexpr int32_t kLampColour = 0x155;
constexpr uint16_t kLampVariant = 1, kTextLimit = 63;

/* ---- the setup dialog ---------------------------------------------------------------------------- */

void initSetup(CPWIND *w, const VSR_PREFS &p)
{
    if (N_TN *t = N_TN_INIT(nullptr, w, VSR_EL_SLOT, kSlotLabel, N_TN_K_INT, N_TN_O_SINGLE, nullptr, nullptr, 0, 1,
                            VSR_SLOTS))
        N_TN_SETVAL(t, p.slot);
    CP_ELEMENT_SETVAL(w, VSR_EL_LOG, p.log ? 1 : 0);
}
void acceptSetup(CPWIND *w, VSR_PREFS &p)
{
    if (N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, VSR_EL_SLOT))) {
        // The typed text has to be parsed before t->value is read. Without the field the slot
        // number stays as it was.
        _N_TN_TEXTTOVAL(t);
        p.slot = uint16_t(t->value);
    }
    p.log = CP_ELEMENT_GETVAL(w, VSR_EL_LOG) ? 1 : 0;
}

/* ---- the monitor ----------------------------------------------------------------------------------- */

struct Text {
    uint16_t element;
    const char *label;
};
// The six board rows carry no label; row VSR_MON_BOARDS + i belongs to slots[i].
const Text kTexts[] = {
    {VSR_MON_VERSION, "Version"}, {VSR_MON_IP, "IP Address"},        {VSR_MON_BOARDS, ""},
    {VSR_MON_BOARDS + 1, ""},     {VSR_MON_BOARDS + 2, ""},          {VSR_MON_BOARDS + 3, ""},
    {VSR_MON_BOARDS + 4, ""},     {VSR_MON_BOARDS + 5, ""},          {VSR_MON_DISK_SIZE, "Disk Size"},
    {VSR_MON_DISK_USED, "Disk Used"}, {VSR_MON_CLIPS, "Clip Count"},
};
constexpr uint16_t kLamps[] = {2, 3, 4, 5, 6, 7, 8, 9, VSR_MON_LAMP_LIST};
// Order matters: entry i drives lamp VSR_MON_LAMP_FLAGS + i, so VSR_CF_4000 is lamp 4 and
// VSR_CF_0100 lamp 9.
constexpr uint32_t kFlagLamps[] = {VSR_CF_4000, VSR_CF_2000, VSR_CF_1000, VSR_CF_0400, VSR_CF_0200, VSR_CF_0100};

void show(CPWIND *w, uint16_t element, const char *text)
{
    N_TN *t = N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, element));
    if (!t) return;
    uint8_t p[256];
    // Text beyond 63 characters is cut, the same limit the fields are created with.
    STR_C2P_MAX(text, p, kTextLimit);
    N_TN_SETTEXT(t, p);
}

void initMonitor(CPWIND *w)
{
    // The bar is created here in code under its element number, by which showChassis later sets
    // it.
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_PROGRESS, VSR_MON_BAR, nullptr, 0, nullptr, nullptr);
    for (const Text &t : kTexts) {
        uint8_t label[64];
        STR_C2P(t.label, label);
        N_TN_INIT(nullptr, w, t.element, label, N_TN_K_TEXT, N_TN_O_SINGLE | N_TN_O_NOARROWS, nullptr, nullptr, 0, 0,
                  kTextLimit);
        CP_ELEMENT_SET_PROPERTY_BY_VAL(w, t.element, CP_ELEMENT_P_READONLY, 1);
    }
    // These placeholders stand until the chassis has a version and an address, because showChassis
    // skips both while they are zero.
    show(w, VSR_MON_VERSION, "---");
    show(w, VSR_MON_IP, "x.x.x.x");
    for (uint16_t i : kLamps)
        if (CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(w->elements, i)) e->variant = kLampVariant;
    CP_RGB colour;
    GDI_COLOR_2_RGB(&colour, kLampColour);
    for (uint16_t i = VSR_MON_LAMP_BIT7; i <= VSR_MON_LAMP_FLAGS; i++)
        CP_ELEMENT_SETVAL_BY_TYPE(w, i, CP_VT_COLOUR, &colour);
}

void showChassis(CPWIND *w, const VSR_CHASSIS *c)
{
    CP_ELEMENT_SETVAL(w, VSR_MON_LAMP_BIT7, c->bit7 ? 1 : 0);
    CP_ELEMENT_SETVAL(w, VSR_MON_LAMP_READY, c->ready ? 1 : 0);
    // Flags holding VSR_CF_4000 and VSR_CF_0400 light lamps 4 and 7 and put out the other four.
    for (uint16_t i = 0; i < 6; i++) CP_ELEMENT_SETVAL(w, VSR_MON_LAMP_FLAGS + i, (c->flags & kFlagLamps[i]) ? 1 : 0);
    CP_ELEMENT_SETVAL(w, VSR_MON_LAMP_LIST, c->listBusy ? 1 : 0);
    for (uint16_t i = 0; i < VSR_SLOTS; i++) {
        const char *name = _VSR_BOARD_NAME(c->slots[i].board);
        // A board without a name leaves the row's present text in place.
        if (*name) show(w, uint16_t(VSR_MON_BOARDS + i), name);
    }
    // Two zero bytes mean that no version is known yet.
    if (c->version[0] || c->version[1]) {
        // The converter takes four bytes; the chassis supplies the first two and the others are
        // fixed.
        const uint8_t v[4] = {c->version[0], c->version[1], 0x80, 0};
        uint8_t text[256];
        VERSION2STRING(v, text);
        char s[256];
        // VERSION2STRING gives a Pascal string while show takes a C string, hence the step through
        // s.
        STR_P2C(text, s);
        show(w, VSR_MON_VERSION, s);
    }
    if (c->ip) {
        uint8_t text[256];
        CLS_IP2IPS(c->ip, text);
        char s[256];
        STR_P2C(text, s);
        show(w, VSR_MON_IP, s);
    }
    // Roomy enough: the longest number, -2147483648, with " Clips" takes 17 characters and the
    // closing zero.
    char b[32];
    snprintf(b, sizeof b, "%d Clips", int(c->clipCount));
    show(w, VSR_MON_CLIPS, b);
    snprintf(b, sizeof b, "%d Mb", int(c->diskSize));
    show(w, VSR_MON_DISK_SIZE, b);
    snprintf(b, sizeof b, "%d Mb", int(c->diskUsed));
    show(w, VSR_MON_DISK_USED, b);
    CP_ELEMENT_SETBAR(w, VSR_MON_BAR, double(c->diskUsed), double(c->diskSize));
}

// The three network questions, each answered or cancelled on its own.
void askNetwork(VSR_CHASSIS *c)
{
    const struct {
        uint8_t kind;
        const char *prompt, *preset;
    } questions[] = {
        {1, "Set IP Address", "x.x.x.x"},
        {2, "Set Gateway Address", "0.0.0.0"},
        {3, "Set Network Mask", "255.255.255.0"},
    };
    for (const auto &q : questions) {
        // answer works both ways: it goes in as the preset and comes back as the typed text. 256
        // bytes hold the longest Pascal string, a length byte and 255 characters.
        uint8_t prompt[64], answer[256];
        STR_C2P(q.prompt, prompt);
        STR_C2P(q.preset, answer);
        // Cancelling skips this question alone; the loop goes on to the next, so an address
        // already sent stays sent.
        if (CP_STDDLG_ASK_STRING(answer, prompt)) VSR_MONITOR_SET_NETWORK(c, q.kind, answer);
    }
}
}  // namespace

uint32_t _VSR_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    static const DEVICE_SETUP<VSR_PREFS> kSetup = {VSR_EL_CONNECTION, kPrompt, initSetup, acceptSetup};
    return DEVICE_SETUP_EVENT(kSetup, w, msg, a, index, e, b, static_cast<VSR_PREFS *>(user));
}

int32_t _VSR_EDIT_PREFS_HOOK(VSR_PREFS *prefs) { return DEVICE_SETUP_RUN(VSR_PREFS_DLOG, _VSR_SETUP_HOOK, prefs); }

// The window is returned, not stored: the chassis's monitor field is the caller's to set. The hook
// receives the chassis as user.
void *VSR_MONITOR_OPEN(VSR_CHASSIS *chassis)
{
    if (!chassis || gPLAT_DISPLAY == &gPLAT_HEADLESS) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(VSR_MONITOR_DLOG, VSR_MONITOR_KIND, _VSR_BASE_MONITOR_HOOK, chassis, 0, nullptr,
                                VSR_MONITOR_CLASS);
    if (!w) return nullptr;
    CP_WIND_SET_PROPERTY(w, CP_WIND_P_TITLE, 0, chassis->name);
    CP_WIND_SHOW_PREFERED(w);
    return w;
}

void VSR_MONITOR_KILL(void *window)
{
    // The existence test comes before the kill, so a pointer to a window that has already gone is
    // ignored.
    if (window && CP_WIND_EXISTS(window)) CP_WIND_KILL(static_cast<CPWIND *>(window));
}

uint32_t _VSR_BASE_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user)
{
    auto *c = static_cast<VSR_CHASSIS *>(user);
    switch (msg) {
    case CP_WM_INIT: initMonitor(w); break;
    case CP_WM_IDLE:
        if (c && c->windowRefresh) {
            // Cleared before the drawing, so a refresh asked for meanwhile is kept for the next
            // idle.
            c->windowRefresh = 0;
            showChassis(w, c);
        }
        // Idle, hit and kill-begin messages end in this hook; the rest, closing among them, go to
        // the standard handling below.
        return 1;
    case CP_WM_HIT:
        if (c && index == VSR_MON_IP) askNetwork(c);
        // This just sends the request; new figures show on an idle after windowRefresh is raised
        // again.
        if (c && (index == VSR_MON_DISK_SIZE || index == VSR_MON_DISK_USED)) VSR_MONITOR_ASK_DISK(c);
        return 1;
    case CP_WM_KILLBEGIN:
        // Cleared only if it still names this window, so a newer monitor keeps its pointer.
        if (c && c->monitor == w) c->monitor = nullptr;
        return 1;
    default: break;
    }
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}
