/*
 * gvrvu.cpp -- the VU and peak meter stream module (gvrvu.h).
 *
 * The input "Audio VU & Peak #id" (instantiating) measures each block once
 * its window has been set up; the window (ui/media/gvrvuwin.h, through
 * gMST_VU_WINDOW) shows the readings at its idle. The
 * listen switch connects whatever feeds the input to the audio input of
 * the waiting sample player, which the connection starts; switched off it
 * clears that crosspoint, and the player goes at the next idle.
 */
#include "media/gvrvu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/byteorder.h"
#include "core/strings.h"
#include "core/timers.h"

namespace {

constexpr uint32_t kRadi = CP_FOURCC("radi");
constexpr uint32_t kFullScale = 32767;
constexpr uint32_t kOverloadPeak = 30000;
constexpr float kLevelMax = 200.0f;
constexpr uint32_t kMeterMax = 255;
constexpr uint32_t kHoldSeconds = 1, kActivitySeconds = 5;
constexpr uint32_t kRefused = 4;

// Derives from the meter struct the window handlers receive, so MST_VU_LISTEN can cast a meter
// back to this type; that holds only for meters living in this module's private block.
struct VuPriv : MST_VU_METER {
    GVR_SOCKET *input;
    uint16_t level;        // the input's level on the default router
    uint16_t playerPort;   // the player input the listen switch connected; 0 none
};

// Widening to 32 bits before taking the magnitude matters for -32768: its magnitude 32768 does not
// fit int16_t and is clamped to 32767.
uint32_t magnitude16(int16_t v) { return std::min<uint32_t>(uint32_t(std::abs(int32_t(v))), kFullScale); }

}   // namespace

void MST_VU_PEAKS(const DATA_DESCRIPTION *d, const uint8_t *data, uint32_t size, uint32_t *p1, uint32_t *p2)
{
    *p1 = *p2 = 0;
    const uint32_t channels = d->channels, bits = d->sampleBits, c = d->soundCompression;
    if (!channels || !data) return;
    if (bits == 16 && (c == CP_FOURCC("twos") || c == CP_FOURCC("NONE") || c == CP_FOURCC("sowt"))) {
        const bool little = c == CP_FOURCC("sowt");
        // Integer division drops an incomplete last frame: 10 bytes of stereo give 10 / 2 / 2 = 2
        // frames, and the last two bytes are not read.
        const uint32_t frames = size / channels / 2;
        auto sample = [&](uint32_t i) {
            const uint8_t *s = data + 2 * size_t(i);
            return magnitude16(int16_t(little ? uint16_t(s[0] | s[1] << 8) : CORE_GET_BE16(s)));
        };
        for (uint32_t f = 0; f < frames; f++) {
            *p1 = std::max(*p1, sample(f * channels));
            *p2 = std::max(*p2, sample(f * channels + (channels > 1 ? 1 : 0)));
        }
        return;
    }
    if (bits == 8 && channels <= 2 && (c == CP_FOURCC("NONE") || c == CP_FOURCC("raw "))) {
        const bool raw = c == CP_FOURCC("raw ");
        // The clamp catches the lowest 'raw ' byte: 0 lies 128 from the middle, and 128 * 256 =
        // 32768 is one above full scale.
        auto sample = [&](uint8_t b) {
            return std::min<uint32_t>((raw ? uint32_t(std::abs(int32_t(b) - 128)) : b) * 256, kFullScale);
        };
        const uint32_t frames = size / channels;
        for (uint32_t f = 0; f < frames; f++) {
            *p1 = std::max(*p1, sample(data[f * channels]));
            *p2 = std::max(*p2, sample(data[f * channels + channels - 1]));
        }
    }
}

void MST_VU_MEASURE(MST_VU_LEVELS *v, const DATA_DESCRIPTION *d, const uint8_t *data, uint32_t size)
{
    v->activityTimeout = TIMEOUT_MARK(0, kActivitySeconds);
    // Read once and used for all three lamp decisions. While the hold runs, a loud block neither
    // clears the lamp nor extends the hold; the first block after it clears the lamp and relights
    // it only if that block is itself above the threshold.
    const bool holdPassed = TIMEOUT_IS_EXPIRED(v->holdTimeout);
    if (holdPassed) v->overload = 0;
    uint32_t p1, p2;
    MST_VU_PEAKS(d, data, size, &p1, &p2);
    if (holdPassed && (p1 > kOverloadPeak || p2 > kOverloadPeak)) v->overload = 1;
    // Averaging with the previous level smooths the movement. From 0, repeated peaks of 8192
    // (about a quarter of full scale, root 0.5, target 100) read about 50, then 75, then 87.5.
    v->first = (std::sqrt(float(p1) / kFullScale) * kLevelMax + v->first) / 2;
    v->second = (std::sqrt(float(p2) / kFullScale) * kLevelMax + v->second) / 2;
    if (v->overload && holdPassed) v->holdTimeout = TIMEOUT_MARK(0, kHoldSeconds);
}

void MST_VU_EXPIRE(MST_VU_LEVELS *v)
{
    // A zero mark means no block has come since the last reset, so the readings are cleared once
    // per silence and not at each call.
    if (!v->activityTimeout || !TIMEOUT_IS_EXPIRED(v->activityTimeout)) return;
    v->activityTimeout = 0;
    v->overload = 0;
    v->first = v->second = 0;
}

uint32_t MST_VU_BAR(float level)
{
    // Both ends are bounded before the value is used: a negative level gives 0, 200 gives 255, and
    // 100 gives 127.5, cut to 127.
    return std::min<uint32_t>(uint32_t(std::max(level, 0.0f) / kLevelMax * kMeterMax), kMeterMax);
}

namespace {

VuPriv *vuOf(uintptr_t context)
{
    return reinterpret_cast<VuPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

void listenOff(VuPriv *p)
{
    // A zero port means the switch made no connection, so repeated calls, and the one at disposal,
    // leave the router alone.
    if (!p->playerPort) return;
    GVR_ROUTER_SET_CROSS(GVR_DEFAULT_ROUTER, 0, p->playerPort, p->level);
    p->playerPort = 0;
}

// Joins the source directly to the player, so the sound does not pass through the meter. Any
// lookup that fails leaves playerPort at 0, and a later switch-on tries again.
void listenOn(VuPriv *p)
{
    uint16_t port = 0;
    // Also stores the level, which listenOff needs later to clear the same crosspoint.
    if (!GVR_SOCKET_FIND_INDEX(p->input, GVR_DEFAULT_ROUTER, &port, &p->level)) return;
    MST_DESCRIPTION player{};
    if (!MST_TRANSCODER_FIND_BY_KIND(MST_KIND_AUDIO_PLAYER, 0, 0, &player) || !player.socketCount) return;
    GVR_SOCKET *source = GVR_ROUTER_GET_CROSS(GVR_DEFAULT_ROUTER, nullptr, port, p->level);
    GVR_SOCKET *playerIn = _GVR_SOCKET_FROM_SERIAL(player.sockets[0].socket);
    if (!source || !playerIn) return;
    if (GVR_ROUTER_SET_CROSS_BY_SOCKETS(GVR_DEFAULT_ROUTER, source, playerIn)) p->playerPort = player.sockets[0].port;
}

uint32_t vuInputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                     uintptr_t context, uint8_t *, uint32_t)
{
    VuPriv *p = vuOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        std::memcpy(&p->desc, data, sizeof p->desc);
        if (gMST_VU_WINDOW.describe) gMST_VU_WINDOW.describe(p);
    } else if (selector == GVR_SEL_DATA) {
        // An empty block is turned away before measuring, so it does not renew the activity
        // timeout.
        if (!*size) return kRefused;
        if (p->desc.dataType && p->windowReady)
            MST_VU_MEASURE(&p->levels, &p->desc, static_cast<const uint8_t *>(data), *size);
    }
    return 1;
}

uint32_t vuModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *, uint32_t)
{
    auto *p = static_cast<VuPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Audio VU & Peak Meter", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_AUDIO_VU;
        d->privateSize = sizeof(VuPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->input = MST_MODULE_SOCKET(
            inst, d, {"Audio VU & Peak #", kRadi, GVR_DIR_INPUT, 0, 0, vuInputHook, 1, 0, 0, 0, nullptr});
        return p->input != nullptr;
    case MST_SEL_START:
        if (gMST_VU_WINDOW.open) gMST_VU_WINDOW.open(p);
        return 1;
    case MST_SEL_DISPOSE:
        listenOff(p);   // the player listened for this meter
        if (gMST_VU_WINDOW.close) gMST_VU_WINDOW.close(p);
        // Cleared only after the close handler has run, because that handler is given the meter
        // and with it this pointer.
        p->window = nullptr;
        GVR_SOCKET_UNREGISTER(&p->input);
        return 1;
    default: return 1;
    }
}

}   // namespace

void MST_VU_LISTEN(MST_VU_METER *meter, int32_t on)
{
    auto *p = static_cast<VuPriv *>(meter);
    if (!on) listenOff(p);
    else if (!p->playerPort) listenOn(p);
}

MST_VU_WINDOW_HANDLERS gMST_VU_WINDOW = {};

const MST_MODULE_DESC gMST_AUDIO_VU = {MST_KIND_AUDIO_VU, vuModule};
