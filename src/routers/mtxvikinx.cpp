/*
 * mtxvikinx.cpp -- the Vikinx router (type 11): a crosspoint is three
 * bytes, a level code with the Dev ID (A0 video, 90 audio), destination
 * and source counting from 0; C0 00 asks for the status once, 5 seconds
 * after opening; reports are three bytes of the same shape.
 */
#include "routers/mtxmakes.h"

namespace {

// Turns crosspoints into three-byte frames and rebuilds them from the bytes that come back.
// vikinxDriver answers the layer's selectors: a set goes out through sendCross(), and incoming
// bytes pass one at a time through parse(), which reports a finished crosspoint with
// _MTX_STATE_SET. The Vikinx struct holds the parser's place between calls, so a report split over
// two reads is still put together.
constexpr uint32_t kStatusSeconds = 5;

struct Vikinx {
    // 0 waits for the level code, 1 for the destination, 2 for the source.
    uint8_t state;
    uint8_t video, audio;
    uint8_t destination, source;
    uint32_t statusTime;   // tick deadline, 0 none
};

int32_t sendCross(MTX_ROUTER *router, const MTX_PREFS *prefs, uint8_t code, uint32_t source, uint32_t destination,
                  uint32_t level)
{
    const MTX_LEVEL &l = MTX_LEVEL_OF(prefs, level);
    // With Dev ID 0 and zero offsets, video destination 3 from source 5 goes out as A0 02 04.
    const uint8_t f[] = {uint8_t(code + (prefs->devId & 0x0F)), uint8_t(int32_t(destination) + l.outOffset - 1),
                         uint8_t(int32_t(source) + l.inOffset - 1)};
    return MTX_SEND(router, f);
}

void parse(MTX_ROUTER *router, Vikinx *v, uint8_t b)
{
    if (v->state == 0) {
        // A byte without the top bit cannot start a report, so stray data is dropped until a level
        // code comes.
        if (!(b & 0x80)) return;
        const bool one = router->prefs.levels == 1;
        v->video = one ? (b & 0xA0) == 0xA0 : (b & 0xB0) == 0xB0;
        v->audio = !one && !v->video;
        if (v->video || v->audio) v->state = 1;
        return;
    }
    if (v->state == 1) {
        v->destination = b;
        v->state = 2;
        return;
    }
    v->state = 0;
    // The source changes from counting at 0 to counting at 1, while the destination stays as
    // received: A0 02 04 on a one-level router sets destination 2 to source 5.
    _MTX_STATE_SET(router, uint16_t(b + 1), v->destination, v->video ? 1 : 2, 1);
}

uint32_t vikinxDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                      uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv)
{
    auto *v = static_cast<Vikinx *>(priv);
    switch (selector) {
    case MTX_SEL_DESCRIBE:
        return MTX_DESCRIBE(router, &gMTX_MAKE_VIKINX);
    case MTX_SEL_OPEN:
        v->statusTime = TIMEOUT_MARK(0, kStatusSeconds);
        return 1;
    case MTX_SEL_SET_CROSS: {
        const uint32_t source = uint32_t(a1), destination = uint32_t(a2), level = uint32_t(a3);
        if (level == 1) return uint32_t(sendCross(router, prefs, 0xA0, source, destination, 1));
        if (level == 2) return uint32_t(sendCross(router, prefs, 0x90, source, destination, 2));
        if (level > 2) return 1;
        // Level 0 means both, which takes a video frame and an audio frame, built with level 0's
        // offsets.
        sendCross(router, prefs, 0xA0, source, destination, 0);
        return uint32_t(sendCross(router, prefs, 0x90, source, destination, 0));
    }
    case MTX_SEL_IDLE:
        if (MTX_DUE(&v->statusTime)) {
            const uint8_t f[] = {uint8_t(0xC0 + (prefs->devId & 0x0F)), 0x00};
            MTX_SEND(router, f);
        }
        return 0;
    case MTX_SEL_BYTES_IN: {
        const auto *b = reinterpret_cast<const uint8_t *>(a4);
        for (uintptr_t i = 0; i < a5; i++) parse(router, v, b[i]);
        return 1;
    }
    default:
        return MTX_DEFAULT_ANSWER(selector);
    }
}

}  // namespace

const MTX_MAKE gMTX_MAKE_VIKINX = {
    .name = "Vikinx",
    .types = {11},
    .capabilities = 33,
    .flags = MTX_F_PIPE | MTX_F_READ | MTX_F_QUEUE,
    .privateSize = sizeof(Vikinx),
    .line = {0, C_DATA_8, C_PARITY_NONE, 1, C_FLOW_NONE, 50},
    .driver = vikinxDriver,
};
