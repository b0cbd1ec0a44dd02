/*
 * rmc950.cpp -- the RM-C950 panel driver (rmc950.h) and the layer's
 * kind-5 device "RM-C950 @ ..." that turns its reports into controls.
 */
#include "routers/rmc950.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <new>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "routers/hifd.h"

namespace {
// Collects four-character messages from the panel's bytes and turns them into control codes and
// values for a hook. RMC950_DRVR_IDLE reads the pipe and feeds RMC950_DRVR_READ, which gathers a
// message and gives it to handle(); bytes from elsewhere can be fed to RMC950_DRVR_READ directly.
// HIFD_RMC950_START wraps such a driver as a device: its idle and kill calls go to the driver, and
// deviceHook sends the reports on as panel readings.
const char *const kTag = "[RM-C950]";
constexpr uint8_t kCR = 13;

struct Knob {
    char name[3];
    bool offset;   // reported as (value - 0x80) in a byte
};
// Codes 11 to 18, in order.
const Knob kKnobs[RMC950_KNOBS] = {{"AD", true}, {"A5", true}, {"E2", false}, {"A0", true},
                                   {"A1", true}, {"85", false}, {"84", false}, {"AE", false}};
// Keys with value 1, codes 1 to 9 in order.
const char *const kKeys[] = {"SW01", "SW03", "SW04", "SW06", "SW07", "SW1P", "SW1M", "SW02", "SW20"};

// Compares exactly four characters without regard to case, so m needs no terminator.
bool sameText(const uint8_t *m, const char *text)
{
    for (int i = 0; i < 4; i++)
        if (toupper(m[i]) != toupper(uint8_t(text[i]))) return false;
    return true;
}

int hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = uint8_t(toupper(c));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

void unhandled(const uint8_t *m)
{
    // The message buffer ends right after its fourth character, so the length is given instead of
    // relying on a terminator.
    const std::string t(reinterpret_cast<const char *>(m), 4);
    CP_CORE_MESSAGEC("[RM-C950] Unhandled knob or control", 0, t.c_str(), kTag, 0, CP_MSG_LEVEL_2);
}

void handle(RMC950_DRVR *r)
{
    const uint8_t *m = r->message + 1;
    if (!r->hook || r->message[0] != 4 || sameText(m, "PING")) return;
    for (uint32_t k = 0; k < RMC950_KNOBS; k++) {
        if (m[0] != uint8_t(kKnobs[k].name[0]) || m[1] != uint8_t(kKnobs[k].name[1])) continue;
        const int hi = hexDigit(m[2]), lo = hexDigit(m[3]);
        // Leads to the unhandled notice at the end, as no knob name starts with SW.
        if (hi < 0 || lo < 0) break;   // not a position
        int32_t v = hi * 16 + lo;
        // Subtracts modulo 256, which turns a signed position into one centred on 128: 00 gives
        // 128, 7F gives 255 and 80 gives 0.
        if (kKnobs[k].offset) v = uint8_t(v - 0x80);
        // The -1 set at creation matches no position from 0 to 255, so a knob's first reading is
        // reported even when it is 0.
        if (r->knobs[k] == v) return;
        r->knobs[k] = int16_t(v);
        r->hook(r, RMC950_MSG_CONTROL, RMC950_C_FIRST_KNOB + int32_t(k), v, r->refcon);
        return;
    }
    if (m[0] == 'S' && m[1] == 'W') {
        // The place in kKeys gives the code: SW06 at index 3 is code 4.
        for (uint32_t i = 0; i < std::size(kKeys); i++)
            if (sameText(m, kKeys[i])) return r->hook(r, RMC950_MSG_CONTROL, RMC950_C_FIRST_KEY + int32_t(i), 1, r->refcon);
        if (sameText(m, "SW3A")) return r->hook(r, RMC950_MSG_CONTROL, RMC950_C_IRIS_MODE, 1, r->refcon);
        if (sameText(m, "SW3M")) return r->hook(r, RMC950_MSG_CONTROL, RMC950_C_IRIS_MODE, 0, r->refcon);
        return;   // other keys are ignored
    }
    unhandled(m);
}
}  // namespace

RMC950_DRVR *RMC950_DRVR_NEW(const CLS_ADR *adr, CLS_PIPE *pipe, RMC950_HOOK hook, uintptr_t refcon)
{
    if (!adr && !pipe) return nullptr;
    auto *r = new (std::nothrow) RMC950_DRVR();
    if (!r) return nullptr;
    r->hook = hook;
    r->refcon = refcon;
    for (int16_t &k : r->knobs) k = -1;
    // A pipe passed in wins over adr and stays its owner's; sharedPipe keeps RMC950_DRVR_KILL from
    // closing it.
    if (pipe) {
        r->pipe = pipe;
        r->sharedPipe = 1;
    } else if (!(r->pipe = HIFD_PANEL_PIPE_OPEN(adr, C_BAUD_9600, kTag))) {
        delete r;
        return nullptr;
    }
    return r;
}

void RMC950_DRVR_IDLE(RMC950_DRVR *r)
{
    if (!r || !r->pipe) return;
    CLS_PIPE_IDLE(r->pipe);
    uint32_t waiting = 0;
    if (!CLS_PIPE_COUNT(r->pipe, &waiting) || !waiting) return;
    uint8_t bytes[RMC950_READ_MAX];
    // Bytes beyond the buffer stay in the pipe for the next call.
    uint32_t n = waiting < RMC950_READ_MAX ? waiting : RMC950_READ_MAX;
    if (CLS_PIPE_READ(r->pipe, bytes, &n) && n) RMC950_DRVR_READ(r, bytes, n);
}

void RMC950_DRVR_READ(RMC950_DRVR *r, const uint8_t *bytes, uint32_t count)
{
    if (!r || !bytes) return;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        // With AD80 and a carriage return, the 0 sets state 1 and the carriage return runs
        // handle(). Changing state at four characters also keeps the index inside the five-byte
        // message. The hook runs within this loop and r is used after it, so a hook must not kill
        // the driver.
        if (r->state == 1) {   // complete: this byte (normally the CR) hands it on
            handle(r);
            r->state = 0;
            r->message[0] = 0;
        } else if (b == kCR) {
            r->message[0] = 0;   // short: discarded
        } else {
            r->message[++r->message[0]] = b;
            if (r->message[0] == 4) r->state = 1;
        }
    }
}

void RMC950_DRVR_KILL(RMC950_DRVR **driver)
{
    if (!driver || !*driver) return;
    RMC950_DRVR *r = *driver;
    if (!r->sharedPipe) HIFD_PANEL_PIPE_CLOSE(&r->pipe);
    delete r;
    *driver = nullptr;
}

/* ---- the layer's device ------------------------------------------------------------------------ */

namespace {
struct Control {
    uint16_t code;
    const char *name;
    uint32_t kind, caps;
    int32_t max, centre;
};
// The codes are the ones handle() sends, and deviceHook passes them on unchanged, so a row must
// keep the code of its knob or key. Knobs marked offset in kKnobs have their centre at 128 here.
const Control kControls[] = {
    {11, "Master Pedestal", HIFD_K_AXIS, 0, 255, 128}, {12, "Detail", HIFD_K_AXIS, 0, 255, 128},
    {13, "Gain", HIFD_K_AXIS, 0, 255, 0},               {14, "Red Gain", HIFD_K_AXIS, 0, 255, 128},
    {15, "Blue Gain", HIFD_K_AXIS, 0, 255, 128},        {16, "Zoom", HIFD_K_AXIS, 0, 255, 0},
    {17, "Focus", HIFD_K_AXIS, 0, 255, 0},              {18, "Iris", HIFD_K_AXIS, 0, 255, 0},
    {1, "Menu", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {2, "Function Up", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {3, "Function Down", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {4, "Data Up", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {5, "Data Down", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {6, "Long Exposure Up", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {7, "Long Exposure Down", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {8, "Bars", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {9, "Print/Enter", HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, 1, 0},
    {10, "Iris Auto/Manual", HIFD_K_VALUE, 0, 1, 0},
};

void deviceHook(RMC950_DRVR *, int32_t message, int32_t code, int32_t value, uintptr_t refcon)
{
    if (message == RMC950_MSG_CONTROL) HIFD_PANEL_READING(reinterpret_cast<HIFD_DEVICE *>(refcon), uint16_t(code), value);
}
void deviceIdle(HIFD_DEVICE *d) { RMC950_DRVR_IDLE(static_cast<RMC950_DRVR *>(d->panel)); }
void deviceKill(HIFD_DEVICE *d)
{
    auto *r = static_cast<RMC950_DRVR *>(d->panel);
    // The kill clears the local r, so d->panel has to be cleared on its own.
    RMC950_DRVR_KILL(&r);
    d->panel = nullptr;
}
}  // namespace

int32_t HIFD_RMC950_START(HIFD_DEVICE *d)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(d->record + HIFD_PANEL_ADR, &a);
    HIFD_PANEL_NAME(d, "RM-C950 @ ", "Sony");
    RMC950_DRVR *r = RMC950_DRVR_NEW(&a, nullptr, deviceHook, reinterpret_cast<uintptr_t>(d));
    if (!r) return 0;
    d->panel = r;
    d->panelIdle = deviceIdle;
    d->panelKill = deviceKill;
    // Emptied first, so that a second start does not list the controls twice.
    d->controls.clear();
    for (const Control &c : kControls) {
        uint8_t name[32];
        // At most 31 characters, which with the length byte fill the 32 bytes of name.
        STR_C2P_MAX(c.name, name, 31);
        HIFD_ADD_CONTROL(d, c.kind, c.caps, name, c.code, 0, c.max, c.centre);
    }
    return 1;
}
