/*
 * umd.cpp -- the under-monitor displays (see umd.h).
 */
#include "devices/umd.h"

#include <cstring>
#include <new>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/datetext.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"

// Each display made by UMD_NEW is linked here, and UMD_KILL takes the empty list as its sign to
// close the shared connections.
UMD_DISPLAY *gUMDRVRS = nullptr;
UMD_CONNECTION *gUMDRVRSCONNEXION = nullptr;
UMD_HANDLERS gUMD_HANDLERS;

namespace {

CLS_PIPE *sPipes = nullptr;
// Set by the first UMD_NEW and kept after the last display is gone; idleAll then just walks an
// empty list.
uint32_t sHook = 0;

constexpr uint8_t kCR = 0x0D;
constexpr const char *kTextHead = "ZD001";
constexpr const char *kGreeting = "g\r";

void pipeStatus(CLS_PIPE *, uint16_t, uint32_t) {}

// _UMD_IDLE_ALL.
void idleAll(uint32_t)
{
    for (UMD_CONNECTION *c = gUMDRVRSCONNEXION; c; c = c->next)
        if (c->pipe) CLS_PIPE_IDLE(c->pipe);
}

// Finds the connection with the same address or opens a new one. A new one is linked only once it
// has a pipe, so a failed open leaves nothing in the list and the next display on that address
// tries again.
UMD_CONNECTION *connectionFor(const CLS_ADR &adr)
{
    for (UMD_CONNECTION *c = gUMDRVRSCONNEXION; c; c = c->next)
        if (CLS_ADR_COMPARE(&c->adr, &adr)) return c;
    auto *c = new (std::nothrow) UMD_CONNECTION{};
    if (!c) return nullptr;
    c->adr = adr;
    CLS_ADR a = adr;
    c->pipe = CLS_PIPE_NEW_AND_OPEN(&sPipes, pipeStatus, 0, &a);
    if (!c->pipe) {
        CP_CORE_ERRORC("[UMD] Connection not opened", -1, nullptr);
        delete c;
        return nullptr;
    }
    MEM_LLD_LINK_END(c, &gUMDRVRSCONNEXION);
    return c;
}

// Appends to a length-prefixed string: p[0] is the count and grows with each byte. At 255 the rest
// of s is dropped.
void appendC(uint8_t *p, const char *s)
{
    for (; *s && p[0] < 255; s++) p[++p[0]] = uint8_t(*s);
}

}  // namespace

void UMD_SETTINGS_TO_STORED(const UMD_SETTINGS *s, uint8_t out[UMD_SETTINGS_SIZE])
{
    memset(out, 0, UMD_SETTINGS_SIZE);
    CORE_PUT_BE16(out, s->type);
    CORE_PUT_BE16(out + 2, s->reserved);
    CLS_ADR_TO_STORED(&s->adr, out + 4);
}

void UMD_SETTINGS_FROM_STORED(const uint8_t in[UMD_SETTINGS_SIZE], UMD_SETTINGS *s)
{
    s->type = CORE_GET_BE16(in);
    s->reserved = CORE_GET_BE16(in + 2);
    CLS_ADR_FROM_STORED(in + 4, &s->adr);
}

void UMD_INIT_PREFS(UMD_SETTINGS *settings)
{
    if (!settings) return;
    memset(settings, 0, sizeof *settings);
    CLS_ADR_INIT(&settings->adr);
    settings->type = UMD_TYPE_NONE;
}

int32_t UMD_EDIT_PREFS(UMD_SETTINGS *settings)
{
    if (!settings) return 1;
    if (gUMD_HANDLERS.editAddress && gUMD_HANDLERS.editAddress(&settings->adr)) {
        settings->type = UMD_TYPE_TEXT;
        if (settings->adr.kind == CLS_ADR_KIND_TCPIP) settings->type = UMD_TYPE_TIMECODE;
    }
    return 1;
}

UMD_DISPLAY *UMD_NEW(const UMD_SETTINGS *settings)
{
    if (!settings) return nullptr;
    auto *d = new (std::nothrow) UMD_DISPLAY{};
    if (!d) {
        CP_CORE_ERRORC("[UMD] No memory for a display", -108, nullptr);
        return nullptr;
    }
    d->settings = *settings;
    // Neither type none nor a failed open stops the display from being made and linked; UMD_TXD
    // returns 0 for it later.
    if (settings->type != UMD_TYPE_NONE) d->connection = connectionFor(settings->adr);
    if (!sHook) {
        uint8_t name[8];
        STR_C2P("UMD", name);
        sHook = CP_CORE_HOOK_REGISTER(idleAll, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name);
    }
    MEM_LLD_LINK_END(d, &gUMDRVRS);
    return d;
}

void UMD_KILL(UMD_DISPLAY **display)
{
    if (!display || !*display) return;
    UMD_DISPLAY *d = *display;
    *display = nullptr;
    MEM_LLD_UNLINK(d, &gUMDRVRS);
    delete d;
    // Connections keep no count of their displays. One stays open while any display is left, even
    // if none uses its address any more.
    if (gUMDRVRS) return;
    while (UMD_CONNECTION *c = gUMDRVRSCONNEXION) {
        MEM_LLD_UNLINK(c, &gUMDRVRSCONNEXION);
        CLS_PIPE_KILL(c->pipe, &sPipes);
        delete c;
    }
}

int32_t UMD_SET_PROPERTY(UMD_DISPLAY *d, int32_t property, const void *value)
{
    // The property is tested before the pointers, so an unknown one gives 0 even with a null
    // display.
    if (property != UMD_P_TEXT && property != UMD_P_TIMECODE) return 0;
    if (!d || !value) return 1;
    uint8_t frame[256] = {0};
    if (property == UMD_P_TEXT) {
        if (d->settings.type != UMD_TYPE_TEXT) return 1;
        const auto *text = static_cast<const uint8_t *>(value);
        appendC(frame, kTextHead);
        // Exactly eight characters go out: "CAM1" is followed by four spaces, a longer text is
        // cut. With the head and the CR the frame is 5 + 8 + 1 = 14 bytes.
        for (uint16_t i = 0; i < UMD_TEXT_LENGTH; i++) frame[++frame[0]] = i < text[0] ? text[1 + i] : ' ';
        frame[++frame[0]] = kCR;
    } else {
        if (d->settings.type != UMD_TYPE_TIMECODE) return 1;
        // The greeting shares the frame with the first time code and is kept per display, so two
        // displays on one connection each send it once.
        if (!d->initialised) {
            appendC(frame, kGreeting);
            d->initialised = 1;
        }
        // One number per byte, highest byte first: 0x01020304 fills the first four fields with 1,
        // 2, 3 and 4.
        const uint32_t tc = *static_cast<const uint32_t *>(value);
        const CPT t{uint8_t(tc >> 24), uint8_t(tc >> 16), uint8_t(tc >> 8), uint8_t(tc), 0};
        uint8_t pattern[16], digits[64];
        STR_C2P("HHMMSSFF", pattern);
        CPT_TO_FORMAT_STRING(&t, pattern, digits);
        frame[++frame[0]] = 'U';
        // Stopping at 254 leaves room for the CR.
        for (uint8_t i = 1; i <= digits[0] && frame[0] < 254; i++) frame[++frame[0]] = digits[i];
        frame[++frame[0]] = kCR;
    }
    UMD_TXD(d, frame);
    return 1;
}

int32_t UMD_GET_PROPERTY(UMD_DISPLAY *, int32_t property, void *value)
{
    if (property != UMD_P_TEXT_LENGTH) return 0;
    if (value) *static_cast<uint16_t *>(value) = UMD_TEXT_LENGTH;
    return 1;
}

int32_t UMD_TXD(UMD_DISPLAY *d, const uint8_t *text)
{
    if (!d || !d->connection || !d->connection->pipe || !text) return 0;
    UMD_CONNECTION *c = d->connection;
    // The length byte is copied too, at most 256 bytes in all, which just fits. The buffer belongs
    // to the connection, so displays sharing it overwrite each other's last text; the length byte
    // itself is not written to the pipe.
    memcpy(c->text, text, size_t(text[0]) + 1);
    uint32_t n = c->text[0];
    CLS_PIPE_WRITE(c->pipe, c->text + 1, &n);
    return 1;
}
