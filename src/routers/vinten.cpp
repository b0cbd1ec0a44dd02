/*
 * vinten.cpp -- the BCS100 panel driver (vinten.h) and the layer's kind-8
 * device "BCS100 @ ..." that turns its reports into controls.
 */
#include "routers/vinten.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "comm/pipe.h"
#include "comm/serial.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "routers/hifd.h"

namespace {
const char *const kTag = "[VINTEN]";
constexpr uint8_t kStart = 0x02, kEnd = 0x03;
// Shot codes fill 7 to 14 and memo codes 15 to 22, with the pan axis next at 23, so a larger
// number would make the runs overlap.
constexpr uint32_t kShotCodes = 8;

// The length counts the command byte: 3 leaves d[0] and d[1], 5 leaves d[0] to d[3], 8 leaves d[0]
// to d[6]. handle() indexes its data relying on this.
uint16_t lengthOf(uint8_t command)
{
    switch (command) {
    case VINT_CMD_STATUS:
    case VINT_CMD_215: return 8;
    case VINT_CMD_SHOT:
    case VINT_CMD_STORE: return 5;
    default: return 3;
    }
}

void report(VINT_BCS100_DRVR *r, int32_t message, int32_t code, int32_t value)
{
    if (r->hook) r->hook(r, message, code, value, r->refcon);
}

void switches(VINT_BCS100_DRVR *r, uint8_t b)
{
    report(r, VINT_MSG_SWITCH, VINT_C_IRIS_MODE, (b >> 2) & 1);
    report(r, VINT_MSG_SWITCH, VINT_C_AUX2, (b >> 1) & 1);
    report(r, VINT_MSG_SWITCH, VINT_C_AUX1, b & 1);
}

// Both codes go out for each byte, so the one that no longer holds returns to 0: 100 gives close
// 0, open 1; 200 gives close 1, open 0.
void iris(VINT_BCS100_DRVR *r, uint8_t b)
{
    report(r, VINT_MSG_SWITCH, VINT_C_IRIS_CLOSE, b < 128 ? 0 : b > 128 ? 1 : 0);
    report(r, VINT_MSG_SWITCH, VINT_C_IRIS_OPEN, b < 128 ? 1 : 0);
}

// Shot recall and memory store share one deadline.
void shot(VINT_BCS100_DRVR *r, int32_t code)
{
    // A press inside the deadline is dropped and does not extend it.
    if (r->shotBy && !TIMEOUT_IS_EXPIRED(r->shotBy)) return;
    r->shotBy = TIMEOUT_MARK(0, VINT_SHOT_SECONDS);
    // 0 means no deadline, so a mark that lands on 0 becomes 1; otherwise the next press would
    // pass unchecked.
    if (!r->shotBy) r->shotBy = 1;
    report(r, VINT_MSG_SWITCH, code, 1);
}

void handle(VINT_BCS100_DRVR *r)
{
    const uint8_t *d = r->frame + 1;
    switch (r->frame[0]) {
    case VINT_CMD_SWITCHES: switches(r, d[1]); break;
    case VINT_CMD_IRIS: iris(r, d[1]); break;
    case VINT_CMD_STATUS:
        report(r, VINT_MSG_AXIS, VINT_C_TILT, d[0]);
        report(r, VINT_MSG_AXIS, VINT_C_PAN, d[1]);
        report(r, VINT_MSG_AXIS, VINT_C_FOCUS, d[2]);
        report(r, VINT_MSG_AXIS, VINT_C_ZOOM, d[3]);
        switches(r, d[5]);
        iris(r, d[6]);
        break;
    case VINT_CMD_215: break;
    // The remainder keeps any byte within the eight codes: d[2] of 10 gives 2, so code 9, the
    // control named "Shot 3".
    case VINT_CMD_SHOT: shot(r, VINT_C_SHOT1 + int32_t(d[2] % kShotCodes)); break;
    case VINT_CMD_STORE: shot(r, VINT_C_MEMO1 + int32_t(d[2] % kShotCodes)); break;
    default: {
        std::string hex;
        char t[4];
        for (uint32_t i = 0; i < r->count; i++) {
            snprintf(t, sizeof t, "%02X", r->frame[i]);
            hex += (i ? " " : "") + std::string(t);
        }
        CP_CORE_MESSAGEC("Vinten Cmd", r->frame[0], hex.c_str(), kTag, 0, CP_MSG_LEVEL_3);
    }
    }
}
}  // namespace

VINT_BCS100_DRVR *VINT_BCS100_DRVR_NEW(const CLS_ADR *adr, CLS_PIPE *pipe, VINT_HOOK hook, uintptr_t refcon)
{
    if (!adr && !pipe) return nullptr;
    auto *r = new (std::nothrow) VINT_BCS100_DRVR();
    if (!r) return nullptr;
    r->hook = hook;
    r->refcon = refcon;
    // A pipe passed in wins over the address and stays the caller's: sharedPipe keeps
    // VINT_BCS100_DRVR_KILL from closing it.
    if (pipe) {
        r->pipe = pipe;
        r->sharedPipe = 1;
    } else if (!(r->pipe = HIFD_PANEL_PIPE_OPEN(adr, C_BAUD_2400, kTag))) {
        delete r;
        return nullptr;
    }
    return r;
}

void VINT_BCS100_DRVR_IDLE(VINT_BCS100_DRVR *r)
{
    if (!r || !r->pipe) return;
    CLS_PIPE_IDLE(r->pipe);
    uint32_t waiting = 0;
    if (!CLS_PIPE_COUNT(r->pipe, &waiting) || !waiting) return;
    uint8_t bytes[VINT_READ_MAX];
    // One pass takes at most VINT_READ_MAX bytes. n goes in as the room in the buffer and is then
    // used as the number of bytes read.
    uint32_t n = waiting < VINT_READ_MAX ? waiting : VINT_READ_MAX;
    if (CLS_PIPE_READ(r->pipe, bytes, &n) && n) VINT_BCS100_DRVR_READ(r, bytes, n);
}

// Progress is kept in the driver, so a frame may be split over several calls. The hook runs inside
// this loop and must not kill the driver, which is written to again after handle() returns.
void VINT_BCS100_DRVR_READ(VINT_BCS100_DRVR *r, const uint8_t *bytes, uint32_t count)
{
    if (!r || !bytes) return;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        if (r->state == 0) {
            if (b == kStart) {
                r->state = 1;
                r->count = 0;
            }
            continue;
        }
        // Inside a frame 0x02 is plain data, and so is an early 0x03. In 02 C4 00 03 03 the first
        // 03 arrives at count 2 and is stored; the second finds count 3 equal to the expected 3
        // and ends the frame.
        if (r->count == 0) r->expected = lengthOf(b);
        else if (b == kEnd && r->count == r->expected) {
            handle(r);
            r->state = 0;
            continue;
        }
        // A frame without its end byte at the due place outgrows its expected length and can no
        // longer match, so it collects until the buffer is full. The byte that finds it full is
        // dropped too.
        if (r->count >= VINT_FRAME_MAX) {   // too long: abandoned
            r->state = 0;
            continue;
        }
        r->frame[r->count++] = b;
    }
}

void VINT_BCS100_DRVR_KILL(VINT_BCS100_DRVR **driver)
{
    if (!driver || !*driver) return;
    VINT_BCS100_DRVR *r = *driver;
    if (!r->sharedPipe) HIFD_PANEL_PIPE_CLOSE(&r->pipe);
    delete r;
    *driver = nullptr;
}

/* ---- the layer's device ------------------------------------------------------------------------ */

namespace {
void deviceHook(VINT_BCS100_DRVR *, int32_t, int32_t code, int32_t value, uintptr_t refcon)
{
    HIFD_PANEL_READING(reinterpret_cast<HIFD_DEVICE *>(refcon), uint16_t(code), value);
}
void deviceIdle(HIFD_DEVICE *d) { VINT_BCS100_DRVR_IDLE(static_cast<VINT_BCS100_DRVR *>(d->panel)); }
void deviceKill(HIFD_DEVICE *d)
{
    auto *r = static_cast<VINT_BCS100_DRVR *>(d->panel);
    VINT_BCS100_DRVR_KILL(&r);
    // With the pointer cleared, a later deviceIdle passes null, which the driver's idle call
    // ignores.
    d->panel = nullptr;
}

void add(HIFD_DEVICE *d, uint32_t kind, uint32_t caps, const char *name, int32_t code, int32_t max, int32_t centre)
{
    // Room for a length byte and at most 31 characters.
    uint8_t n[32];
    STR_C2P_MAX(name, n, 31);
    HIFD_ADD_CONTROL(d, kind, caps, n, uint16_t(code), 0, max, centre);
}
}  // namespace

int32_t HIFD_BCS100_START(HIFD_DEVICE *d)
{
    CLS_ADR a;
    CLS_ADR_FROM_STORED(d->record + HIFD_PANEL_ADR, &a);
    HIFD_PANEL_NAME(d, "BCS100 @ ", "Vinten");
    VINT_BCS100_DRVR *r = VINT_BCS100_DRVR_NEW(&a, nullptr, deviceHook, reinterpret_cast<uintptr_t>(d));
    if (!r) return 0;
    d->panel = r;
    d->panelIdle = deviceIdle;
    d->panelKill = deviceKill;
    // The list is emptied first, so starting the same device again does not double its controls.
    d->controls.clear();
    const std::pair<const char *, int32_t> axes[] = {
        {"Pan", VINT_C_PAN}, {"Tilt", VINT_C_TILT}, {"Zoom", VINT_C_ZOOM}, {"Focus", VINT_C_FOCUS}};
    for (const auto &x : axes) add(d, HIFD_K_AXIS, 0, x.first, x.second, 255, 128);
    add(d, HIFD_K_BUTTON, 0, "Iris Open", VINT_C_IRIS_OPEN, 1, 0);
    add(d, HIFD_K_BUTTON, 0, "Iris Close", VINT_C_IRIS_CLOSE, 1, 0);
    char t[16];
    for (int32_t i = 0; i < int32_t(kShotCodes); i++) {
        snprintf(t, sizeof t, "Shot %d", int(i + 1));
        add(d, HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, t, VINT_C_SHOT1 + i, 1, 0);
    }
    for (int32_t i = 0; i < int32_t(kShotCodes); i++) {
        snprintf(t, sizeof t, "Memo %d", int(i + 1));
        add(d, HIFD_K_BUTTON, HIFD_CAP_MOMENTARY, t, VINT_C_MEMO1 + i, 1, 0);
    }
    add(d, HIFD_K_VALUE, 0, "Aux 1", VINT_C_AUX1, 1, 0);
    add(d, HIFD_K_VALUE, 0, "Aux 2", VINT_C_AUX2, 1, 0);
    add(d, HIFD_K_VALUE, 0, "Iris Auto/Manual", VINT_C_IRIS_MODE, 1, 0);
    return 1;
}
