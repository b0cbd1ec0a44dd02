/*
 * gvrdemux.cpp -- the audio de-multiplexer stream module (gvrdemux.h).
 *
 * Sockets: the input "Audio Demultiplexer #id" (instantiating), the
 * outputs "Audio Demultiplexed (L) #id" and "(R) #id", all 'radi'. The
 * outputs count their destinations; while none is connected the input
 * ignores blocks and allocates nothing.
 */
#include "media/gvrdemux.h"

#include <cstring>

#include "core/strings.h"

namespace {

// Splits interleaved 16-bit audio arriving on one input socket over two outputs. The input hook
// stores each description and passes an adapted one to both outputs, then cuts later blocks by
// that stored description, so a description must come before the data. Mono goes to both outputs,
// stereo is separated into its channels, and with more channels both outputs get the first two as
// a pair. The output hooks keep the destination count that decides whether blocks are processed at
// all.
constexpr uint32_t kRadi = CP_FOURCC("radi");
constexpr uint32_t kPushData = 6;   // the flags every module pushes data with
constexpr uint32_t kRefused = 4;    // a hook's answer to a block it refuses

struct DemuxPriv {
    GVR_SOCKET *input, *left, *right;
    // Destinations of both outputs added together; one on either side keeps both being fed.
    uint16_t connectedOutputs;
    DATA_DESCRIPTION inDesc, outDesc;
};

DemuxPriv *demuxOf(uintptr_t context)
{
    // The socket hooks get the module instance as their context, and the private area hangs off
    // it.
    return reinterpret_cast<DemuxPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

uint32_t demuxOutputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                         uintptr_t context, uint8_t *, uint32_t)
{
    DemuxPriv *p = demuxOf(context);
    if (selector == GVR_SEL_DEST_ADDED) p->connectedOutputs++;
    else if (selector == GVR_SEL_DEST_REMOVED && p->connectedOutputs) p->connectedOutputs--;
    return 1;
}

// One side of a stereo description: one channel, named after the input.
void describeSide(DemuxPriv *p, GVR_SOCKET *out, uint32_t flag, const char *suffix)
{
    // Works on a copy, so the flag and name of one side do not leak into the other.
    DATA_DESCRIPTION d = p->outDesc;
    d.flags = flag;
    // An unnamed input leaves the name empty instead of sending a bare suffix.
    if (p->inDesc.name[0]) STR_SET_TEXT(d.name, STR_TEXT(p->inDesc.name) + suffix, sizeof d.name - 1);
    GVR_SOCKET_DESCRIBE_DATA(out, &d, GVR_PUSH_F_RENAME);
}

void describe(DemuxPriv *p)
{
    p->outDesc = p->inDesc;
    DATA_DESCRIPTION &o = p->outDesc;
    if (p->inDesc.channels == 2) {
        o.channels = 1;
        // A stereo frame of 4 bytes becomes 2 on each side, so the byte sizes halve while the
        // frame count stays.
        o.sampleSize /= 2;
        o.audioBytesPerSample /= 2;
        describeSide(p, p->left, DD_F_CHANNEL1, " (L)");
        describeSide(p, p->right, DD_F_CHANNEL2, " (R)");
        return;
    }
    if (p->inDesc.channels > 2) {
        o.channels = 2;
        // Two 16-bit channels take 4 bytes a frame, whatever the input's channel count. This must
        // match the block layout that split builds.
        o.audioBytesPerSample = o.sampleSize = o.audioFramesPerSample * 4;
    }
    GVR_SOCKET_DESCRIBE_DATA(p->left, &o, GVR_PUSH_F_RENAME);
    GVR_SOCKET_DESCRIBE_DATA(p->right, &o, GVR_PUSH_F_RENAME);
}

// Pushes a block of ours on an output and gives our reference up.
void pushOwn(GVR_SOCKET *out, MEM_OBJ *obj, uint32_t size)
{
    // obj must not be used by the caller after this: its reference is gone, though the caller's
    // own pointer is not cleared.
    GVR_SOCKET_PUSH_DATA(out, nullptr, size, kPushData, obj);
    MEM_OBJ_REFCOUNT_DEC(&obj);
}

MEM_OBJ *newBlock(uint32_t size) { return MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), size, 0); }

uint32_t split(DemuxPriv *p, const uint8_t *data, uint32_t size, MEM_OBJ *obj)
{
    const uint32_t channels = p->inDesc.channels;
    if (channels == 1) {
        // When the block has an object, that is passed instead of the raw pointer, so both outputs
        // share it without a copy here. The reference belongs to the sender and is not given up.
        GVR_SOCKET_PUSH_DATA(p->left, obj ? nullptr : data, size, kPushData, obj);
        GVR_SOCKET_PUSH_DATA(p->right, obj ? nullptr : data, size, kPushData, obj);
        return 1;
    }
    if (channels == 2) {
        const uint32_t frames = size / 4;
        MEM_OBJ *l = newBlock(frames * 2), *r = l ? newBlock(frames * 2) : nullptr;
        // r is only tried once l exists, so this one test covers both allocations.
        if (!r) {
            MEM_OBJ_REFCOUNT_DEC(&l);
            return kRefused;
        }
        auto *lb = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(l)), *rb = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(r));
        for (uint32_t f = 0; f < frames; f++) {
            // Each frame holds left then right, 2 bytes each. A size of 10 gives 2 frames, 4 bytes
            // per side, and the odd tail is dropped.
            std::memcpy(lb + 2 * f, data + 4 * f, 2);
            std::memcpy(rb + 2 * f, data + 4 * f + 2, 2);
        }
        pushOwn(p->left, l, frames * 2);
        pushOwn(p->right, r, frames * 2);
        return 1;
    }
    const uint32_t frames = size / channels / 2;
    MEM_OBJ *pair = newBlock(frames * 4);
    if (!pair) return kRefused;
    auto *b = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(pair));
    // The stride is a whole input frame, of which the first 4 bytes are kept: 1200 bytes of 6
    // channels are 100 frames of 12 bytes and give 400.
    for (uint32_t f = 0; f < frames; f++) std::memcpy(b + 4 * f, data + size_t(f) * channels * 2, 4);
    // Our reference has to last through both pushes, so only the second one gives it up.
    GVR_SOCKET_PUSH_DATA(p->left, nullptr, frames * 4, kPushData, pair);
    pushOwn(p->right, pair, frames * 4);
    return 1;
}

uint32_t demuxInputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *obj,
                        uintptr_t context, uint8_t *, uint32_t)
{
    DemuxPriv *p = demuxOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        // Descriptions are handled even with no destination connected, so the outputs are already
        // described when one joins.
        std::memcpy(&p->inDesc, data, sizeof p->inDesc);
        describe(p);
    } else if (selector == GVR_SEL_DATA) {
        if (!*size) return kRefused;
        // Such blocks are dropped but answered as accepted. The channel test also keeps split from
        // dividing by zero.
        if (!p->inDesc.dataType || !p->connectedOutputs || p->inDesc.sampleBits != 16 || !p->inDesc.channels)
            return 1;
        return split(p, static_cast<const uint8_t *>(data), *size, obj);
    }
    return 1;
}

uint32_t demuxModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *,
                     uint32_t)
{
    auto *p = static_cast<DemuxPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Audio Demultiplexer", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_AUDIO_DEMUX;
        d->privateSize = sizeof(DemuxPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->input = MST_MODULE_SOCKET(
            inst, d, {"Audio Demultiplexer #", kRadi, GVR_DIR_INPUT, 0, 0, demuxInputHook, 1, 0, 0, 0, nullptr});
        p->left = MST_MODULE_SOCKET(
            inst, d, {"Audio Demultiplexed (L) #", kRadi, GVR_DIR_OUTPUT, 2, 0, demuxOutputHook, 0, 0, 0, 0, nullptr});
        p->right = MST_MODULE_SOCKET(
            inst, d, {"Audio Demultiplexed (R) #", kRadi, GVR_DIR_OUTPUT, 2, 0, demuxOutputHook, 0, 0, 0, 0, nullptr});
        if (p->input && p->left && p->right) return 1;
        // If any socket is missing, the others are taken down as on disposal, and the answer is 0
        // because the selector is not MST_SEL_DISPOSE.
        [[fallthrough]];
    case MST_SEL_DISPOSE:
        GVR_SOCKET_UNREGISTER(&p->input);
        GVR_SOCKET_UNREGISTER(&p->left);
        GVR_SOCKET_UNREGISTER(&p->right);
        return selector == MST_SEL_DISPOSE;
    default: return 1;
    }
}

}   // namespace

const MST_MODULE_DESC gMST_AUDIO_DEMUX = {MST_KIND_AUDIO_DEMUX, demuxModule};
