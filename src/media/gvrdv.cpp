/*
 * gvrdv.cpp -- the DV de-multiplexer and multiplexer (gvrdv.h).
 *
 * De-multiplexer sockets: "DV Demux #id" ('dv25' in, instantiating),
 * "DV Audio #id" ('radi' out), "DV Video #id" ('dv25' out). Multiplexer:
 * "DV Muxed #id" ('dv25' out), "DV Audio Mux #id" ('radi' in), "DV Video
 * Mux #id" ('dv25' in), all instantiating.
 */
#include "media/gvrdv.h"

#include <algorithm>
#include <cstring>

#include "core/strings.h"
#include "media/dvframe.h"

namespace {

// Splits DV frames into sound and picture streams in one module and writes sound back into DV
// frames in the other. Router events enter through the socket hooks, which find their state in the
// instance's private data. The de-multiplexer handles each frame at once and holds none. The
// multiplexer queues copies from its two inputs, and either arrival runs the same matching loop,
// which joins the oldest frame to the oldest sound bytes. Sockets must be registered before any
// data can arrive, and dispose releases the queues before the sockets.
constexpr uint32_t kRadi = CP_FOURCC("radi");
constexpr uint32_t kDv25 = CP_FOURCC("dv25");
constexpr uint32_t kPushData = 6;   // the flags every module pushes data with
constexpr uint32_t kRefused = 4;    // a hook's answer to a block it refuses
// Sample rates are 16.16 fixed point, so 48000 sits in the upper half. The unsigned literal
// matters: 3,145,728,000 fits 32 unsigned bits but not a signed int.
constexpr uint32_t kRate48k = 48000u << 16;

// The caller owns one reference to the result and gives it up with MEM_OBJ_REFCOUNT_DEC. Null is
// possible, and the hooks answer it with kRefused.
MEM_OBJ *newBlock(uint32_t size) { return MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), size, 0); }

uint8_t *baseOf(MEM_OBJ *obj) { return static_cast<uint8_t *>(MEM_OBJ_GET_BASE(obj)); }

void countConnections(uint32_t selector, uint16_t *count)
{
    // A removal at zero is ignored, since the unsigned count would otherwise wrap to 65535 and
    // look connected.
    if (selector == GVR_SEL_DEST_ADDED) (*count)++;
    else if (selector == GVR_SEL_DEST_REMOVED && *count) (*count)--;
}

// A frame shorter than the part its system's sound tools touch is refused.
bool wholeFrame(const uint8_t *frame, uint32_t size)
{
    // The order counts: DV_STD_SOUND_BYTES is given no size, so the pointer and the minimum length
    // are checked before it looks at the frame.
    return frame && size >= DV_FRAME_525 && size >= DV_STD_SOUND_BYTES(frame);
}

/* ---- de-multiplexer ---------------------------------------------------------------------- */

struct DemuxPriv {
    GVR_SOCKET *input, *audio, *video;
    // Set by each input description and cleared once the audio output has been described from a
    // real frame.
    uint16_t audioDue;
    uint16_t audioConnections, videoConnections;
    DATA_DESCRIPTION inDesc, audioDesc, videoDesc;
};

DemuxPriv *demuxOf(uintptr_t context)
{
    return reinterpret_cast<DemuxPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

uint32_t demuxAudioOutHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                           uintptr_t context, uint8_t *, uint32_t)
{
    countConnections(selector, &demuxOf(context)->audioConnections);
    return 1;
}

uint32_t demuxVideoOutHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                           uintptr_t context, uint8_t *, uint32_t)
{
    countConnections(selector, &demuxOf(context)->videoConnections);
    return 1;
}

// Each output is served only while it has connections, so an unconnected one costs no block and no
// copy. Sound is handled first; if its block cannot be had, the frame is refused before the video
// output sees it.
uint32_t demuxInputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t flags, void *data, uint32_t *size,
                        MEM_OBJ *, uintptr_t context, uint8_t *extraInfo, uint32_t)
{
    DemuxPriv *p = demuxOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        std::memcpy(&p->inDesc, data, sizeof p->inDesc);
        p->audioDesc = p->videoDesc = p->inDesc;
        p->audioDue = 1;
        p->audioDesc.baseKind = CP_FOURCC("ears");
        p->audioDesc.dataType = kRadi;
        p->audioDesc.subType = 0;
        p->audioDesc.flags = DD_F_SOUND;
        p->videoDesc.flags = DD_F_VIDEO;
        // The video description can go out at once, but the audio one waits for the first
        // extracted frame, which supplies the fields the input description lacks.
        GVR_SOCKET_DESCRIBE_DATA(p->video, &p->videoDesc, 0);
        return 1;
    }
    if (selector != GVR_SEL_DATA) return 1;
    auto *frame = static_cast<uint8_t *>(data);
    if (!*size || !wholeFrame(frame, *size)) return kRefused;
    // Of the incoming flags only the extra-info bit is carried over, to match the extraInfo
    // pointer handed on with both pushes.
    const uint32_t pushFlags = kPushData | (flags & GVR_PUSH_F_EXTRA);
    if (p->audioConnections) {
        MEM_OBJ *sound = newBlock(*size);
        if (!sound) return kRefused;
        // Each frame's own sample count sizes its block (60-field frames differ).
        DATA_DESCRIPTION taken = p->audioDesc;
        DV_STD_EXTRACT_AUDIO_SAMPLES(0, frame, baseOf(sound), nullptr, nullptr, &p->inDesc, &taken);
        // After extraction this field is used as the byte count of the whole block. The cap keeps
        // the push within the block, which was allocated at the frame's size.
        const uint32_t bytes = std::min(taken.audioBytesPerSample, *size);
        // The description must precede the first block. If three frames pass with no audio
        // connection and one is then made, the fourth frame sends it.
        if (p->audioDue) {
            p->audioDesc = taken;
            GVR_SOCKET_DESCRIBE_DATA(p->audio, &p->audioDesc, 0);
            p->audioDue = 0;
        }
        if (bytes) GVR_SOCKET_PUSH_DATA_EXT(p->audio, nullptr, bytes, pushFlags, sound, extraInfo, 0);
        // Gives up the reference from newBlock, also when there were no bytes to push.
        MEM_OBJ_REFCOUNT_DEC(&sound);
    }
    if (p->videoConnections) {
        MEM_OBJ *copy = newBlock(*size);
        if (!copy) return kRefused;
        std::memcpy(baseOf(copy), frame, *size);
        // Silencing works on the copy, so the sender's frame keeps its sound.
        DV_STD_SILENCE_AUDIO_SAMPLES(0, baseOf(copy));
        GVR_SOCKET_PUSH_DATA_EXT(p->video, nullptr, *size, pushFlags, copy, extraInfo, 0);
        MEM_OBJ_REFCOUNT_DEC(&copy);
    }
    return 1;
}

uint32_t demuxModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *,
                     uint32_t)
{
    auto *p = static_cast<DemuxPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("DV Demultiplexer", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_DV_DEMUX;
        d->privateSize = sizeof(DemuxPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->input = MST_MODULE_SOCKET(inst, d, {"DV Demux #", kDv25, GVR_DIR_INPUT, 0, 0, demuxInputHook, 1, 0, 0, 0,
                                               nullptr});
        p->audio = MST_MODULE_SOCKET(inst, d, {"DV Audio #", kRadi, GVR_DIR_OUTPUT, 2, 0, demuxAudioOutHook, 0, 0, 0,
                                               0, nullptr});
        p->video = MST_MODULE_SOCKET(inst, d, {"DV Video #", kDv25, GVR_DIR_OUTPUT, 2, 0, demuxVideoOutHook, 0, 0, 0,
                                               0, nullptr});
        if (p->input && p->audio && p->video) return 1;
        // If any socket is missing, registration falls into the dispose code to take back the
        // others, and the return below yields 0 for failure instead of dispose's 1.
        [[fallthrough]];
    case MST_SEL_DISPOSE:
        GVR_SOCKET_UNREGISTER(&p->input);
        GVR_SOCKET_UNREGISTER(&p->audio);
        GVR_SOCKET_UNREGISTER(&p->video);
        return selector == MST_SEL_DISPOSE;
    default: return 1;
    }
}

/* ---- multiplexer ------------------------------------------------------------------------- */

struct MuxPriv {
    GVR_SOCKET *output, *audioIn, *videoIn;
    MEM_OBJ *frames[MST_DV_MUX_QUEUE];   // oldest first; sizes kept as the objects' actual sizes
    uint16_t frameCount;
    MEM_OBJ *blocks[MST_DV_MUX_QUEUE];   // oldest first, likewise
    uint16_t blockCount;
    // Stays below the size of blocks[0]: a block used to its end is popped and this returns to 0.
    uint32_t taken;                      // bytes already used of blocks[0]
    uint8_t outDescribed, videoDescribed, audioDescribed;
    uint16_t outConnections;
    DATA_DESCRIPTION outDesc, audioDesc, videoDesc;
    // Big enough for the larger case: 1920 samples of 4 bytes make 7680, while a 60-field frame
    // needs at most 1602 * 4 = 6408.
    uint8_t gather[MST_DV_MUX_BYTES_50];
    uint32_t framesMuxed;                // the place in the 60-field cadence
};

MuxPriv *muxOf(uintptr_t context)
{
    return reinterpret_cast<MuxPriv *>(reinterpret_cast<MST_TRANSCODER *>(context)->priv);
}

// Drops the oldest entry of a queue, giving its reference up.
void popFront(MEM_OBJ **queue, uint16_t *count)
{
    MEM_OBJ_REFCOUNT_DEC(&queue[0]);
    std::memmove(queue, queue + 1, sizeof *queue * (*count - 1));
    queue[--*count] = nullptr;
}

void releaseQueues(MuxPriv *p)
{
    while (p->frameCount) popFront(p->frames, &p->frameCount);
    while (p->blockCount) popFront(p->blocks, &p->blockCount);
    p->taken = 0;
}

// Any subtype not listed counts as 50-field and so takes 1920 samples a frame.
bool sixtyFields(uint32_t subType)
{
    static constexpr uint32_t kSixty[] = {CP_FOURCC("dp26"), CP_FOURCC("dp56"), CP_FOURCC("dph6"),
                                          CP_FOURCC("hd60"), CP_FOURCC("sd60")};
    return std::find(std::begin(kSixty), std::end(kSixty), subType) != std::end(kSixty);
}

// One frame, when everything it needs is there; false stops the run.
bool muxOneFrame(MuxPriv *p)
{
    // All the tests come before anything is removed, so a false return leaves both queues as they
    // were for the next arrival to try again.
    if (!p->frameCount || !p->blockCount || !p->videoDescribed || !p->audioDescribed) return false;
    const DATA_DESCRIPTION &a = p->audioDesc;
    // Sound in any other format is never written. The frames then pile up and leave silent through
    // the full-queue path in muxVideoHook.
    if (a.sampleRate != kRate48k || a.sampleBits != 16 || a.channels != 2) return false;
    const uint32_t samples = MST_DV_MUX_SAMPLES(sixtyFields(p->videoDesc.subType), p->framesMuxed);
    const uint32_t bytes = samples * 4;
    uint64_t queued = 0;
    for (uint16_t i = 0; i < p->blockCount; i++) queued += MEM_OBJ_GET_ACTUAL_SIZE(p->blocks[i]);
    // Worked case: 60-field frame 0 needs 1600 * 4 = 6400 bytes. With 4096-byte blocks one is too
    // little; two give 8192, so the frame goes ahead and 1792 bytes remain for the next.
    if (queued - p->taken < bytes) return false;

    // The frame is taken out by hand because popFront would drop its reference, which is needed
    // until after the push.
    MEM_OBJ *frameObj = p->frames[0];
    std::memmove(p->frames, p->frames + 1, sizeof *p->frames * (p->frameCount - 1));
    p->frames[--p->frameCount] = nullptr;
    uint8_t *frame = baseOf(frameObj);
    const uint32_t frameSize = MEM_OBJ_GET_ACTUAL_SIZE(frameObj);
    const uint32_t rate = a.sampleRate >> 16;
    // An untouched block of exactly the right size is used in place, without a copy through
    // gather.
    if (p->taken == 0 && MEM_OBJ_GET_ACTUAL_SIZE(p->blocks[0]) == bytes) {
        DV_STD_MUX_AUDIO_SAMPLES(frame, baseOf(p->blocks[0]), bytes / 2, rate, 2, 16, 0, samples);
        popFront(p->blocks, &p->blockCount);
    } else {
        uint32_t filled = 0;
        // The total was checked above and empty blocks are never queued, so each pass moves at
        // least one byte and blocks[0] exists. In the 4096-byte case the passes copy 4096 and then
        // 2304, leaving taken at 2304.
        while (filled < bytes) {
            const uint32_t left = MEM_OBJ_GET_ACTUAL_SIZE(p->blocks[0]) - p->taken;
            const uint32_t n = std::min(left, bytes - filled);
            std::memcpy(p->gather + filled, baseOf(p->blocks[0]) + p->taken, n);
            filled += n;
            if (n == left) {
                popFront(p->blocks, &p->blockCount);
                p->taken = 0;
            } else {
                p->taken += n;
            }
        }
        DV_STD_MUX_AUDIO_SAMPLES(frame, p->gather, bytes / 2, rate, 2, 16, 0, samples);
    }
    // Only frames given sound advance the cadence; those pushed out silent do not.
    p->framesMuxed++;
    // The first finished frame refines the video description with what the frame itself says, and
    // this is sent before that frame is pushed.
    if (!p->outDescribed) {
        p->outDesc = p->videoDesc;
        DV_STD_FRAME2DATADESCRIPTION(frame, frameSize, &p->outDesc);
        GVR_SOCKET_DESCRIBE_DATA(p->output, &p->outDesc, 0);
        p->outDescribed = 1;
    }
    GVR_SOCKET_PUSH_DATA(p->output, nullptr, frameSize, kPushData, frameObj);
    MEM_OBJ_REFCOUNT_DEC(&frameObj);
    return true;
}

void multiplex(MuxPriv *p)
{
    // Each success uses up one frame and at most MST_DV_MUX_QUEUE are held, so the bound does not
    // cut a backlog short.
    for (uint16_t n = 0; n < MST_DV_MUX_QUEUE && muxOneFrame(p); n++) {
    }
}

uint32_t muxOutputHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *,
                       uintptr_t context, uint8_t *, uint32_t)
{
    countConnections(selector, &muxOf(context)->outConnections);
    return 1;
}

uint32_t muxVideoHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                      uintptr_t context, uint8_t *, uint32_t)
{
    MuxPriv *p = muxOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        std::memcpy(&p->videoDesc, data, sizeof p->videoDesc);
        p->videoDescribed = 1;
        GVR_SOCKET_DESCRIBE_DATA(p->output, &p->videoDesc, 0);
        return 1;
    }
    if (selector != GVR_SEL_DATA) return 1;
    auto *frame = static_cast<const uint8_t *>(data);
    if (!*size || !p->videoDescribed || !wholeFrame(frame, *size)) return kRefused;
    // Room is made before the new frame is stored, which keeps the index below within the array.
    if (p->frameCount == MST_DV_MUX_QUEUE) {
        MEM_OBJ *oldest = p->frames[0];
        GVR_SOCKET_PUSH_DATA(p->output, nullptr, MEM_OBJ_GET_ACTUAL_SIZE(oldest), kPushData, oldest);
        popFront(p->frames, &p->frameCount);
    }
    MEM_OBJ *copy = newBlock(*size);
    if (!copy) return kRefused;
    std::memcpy(baseOf(copy), frame, *size);
    // The matching code reads lengths back from the object, so the size carried must be recorded
    // here.
    MEM_OBJ_SET_ACTUAL_SIZE(copy, *size);
    // Done before queueing, so that a frame pushed out for lack of sound is silent instead of
    // carrying its original audio.
    DV_STD_SILENCE_AUDIO_SAMPLES(0, baseOf(copy));
    p->frames[p->frameCount++] = copy;
    multiplex(p);
    return 1;
}

uint32_t muxAudioHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *obj,
                      uintptr_t context, uint8_t *, uint32_t)
{
    MuxPriv *p = muxOf(context);
    if (selector == GVR_SEL_DESCRIPTION) {
        std::memcpy(&p->audioDesc, data, sizeof p->audioDesc);
        p->audioDescribed = 1;
        return 1;
    }
    if (selector != GVR_SEL_DATA) return 1;
    if (!*size) return kRefused;
    // Blocks are accepted even before a description arrives; they wait, since muxOneFrame needs
    // audioDescribed. With the queue full the new block is not kept, but the hook still answers 1.
    if (p->blockCount < MST_DV_MUX_QUEUE) {
        // Our own copy: the block's object may be larger than what it carries.
        MEM_OBJ *block = newBlock(*size);
        if (!block) return kRefused;
        std::memcpy(baseOf(block), obj ? MEM_OBJ_GET_BASE(obj) : data, *size);
        MEM_OBJ_SET_ACTUAL_SIZE(block, *size);
        p->blocks[p->blockCount++] = block;
    }
    multiplex(p);
    return 1;
}

uint32_t muxModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *,
                   uint32_t)
{
    auto *p = static_cast<MuxPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("DV Multiplexer", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_DV_MUX;
        d->privateSize = sizeof(MuxPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->output = MST_MODULE_SOCKET(inst, d, {"DV Muxed #", kDv25, GVR_DIR_OUTPUT, 2, 0, muxOutputHook, 1, 0, 0, 0,
                                                nullptr});
        p->audioIn = MST_MODULE_SOCKET(inst, d, {"DV Audio Mux #", kRadi, GVR_DIR_INPUT, 0, 0, muxAudioHook, 1, 0, 0,
                                                 0, nullptr});
        p->videoIn = MST_MODULE_SOCKET(inst, d, {"DV Video Mux #", kDv25, GVR_DIR_INPUT, 0, 0, muxVideoHook, 1, 0, 0,
                                                 0, nullptr});
        if (p->output && p->audioIn && p->videoIn) return 1;
        [[fallthrough]];
    case MST_SEL_DISPOSE:
        releaseQueues(p);
        GVR_SOCKET_UNREGISTER(&p->output);
        GVR_SOCKET_UNREGISTER(&p->audioIn);
        GVR_SOCKET_UNREGISTER(&p->videoIn);
        return selector == MST_SEL_DISPOSE;
    default: return 1;
    }
}

}   // namespace

// Only the place within five matters: index 7 gives 7 % 5 = 2 and so 1602, index 10 gives 1600.
uint32_t MST_DV_MUX_SAMPLES(int32_t sixty, uint32_t frameIndex)
{
    if (!sixty) return MST_DV_MUX_BYTES_50 / 4;
    return frameIndex % 5 == 0 ? 1600 : 1602;
}

// The extern declarations in the header give these constants external linkage; without them a
// namespace-scope const would be local to this file. They are the way to the module functions,
// which the unnamed namespace hides.
const MST_MODULE_DESC gMST_DV_DEMUX = {MST_KIND_DV_DEMUX, demuxModule};
const MST_MODULE_DESC gMST_DV_MUX = {MST_KIND_DV_MUX, muxModule};
