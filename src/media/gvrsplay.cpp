/*
 * gvrsplay.cpp -- the audio sample player stream module (gvrsplay.h).
 *
 * Sockets: "Audio Player #id" (raw audio in, instantiating), "... Volume"
 * and "... Pitch" (level values in, second key 'volu' / 'pitc'), "... VU"
 * (stereo VU readings out, polled every frame). Queue slot 0 holds the
 * newest block; a block takes a reference when it enters the queue and
 * gives it up when it has been played, pushed out unplayed or dropped.
 */
#include "media/gvrsplay.h"

#include <cstring>

#include "core/strings.h"
#include "media/smout.h"

namespace {

// Plays audio blocks arriving at a socket through one sound output channel. audioHook passes a
// block to receive, which queues it; nextBlock hands the oldest queued block to the channel,
// called from receive while silent and from soundDone after each block. The volume, pitch and VU
// hooks act on the same channel. The queue, the current block and the playing flag are shared with
// the completion, so they are used under the mutex until disposePlayer has killed the channel.
constexpr uint32_t kRadi = CP_FOURCC("radi"), kSlev = CP_FOURCC("SLEV"), kStvu = CP_FOURCC("stvu");
// One reading is two 16-bit halves, left in the lower and right in the upper.
constexpr uint32_t kVuBytes = 4;
constexpr uint32_t kFillSmall = 3, kFillNothing = 2;   // answers to a timer poll
constexpr uint32_t kUnity = 0x10000;                    // pitch 1.0, 16.16
// Multiplying by this puts a 16-bit volume into both halves of the word.
constexpr uint32_t kVolumeBothSides = 0x10001;

struct SplayPriv {
    SM_OUT *channel;
    GVR_SOCKET *audio, *volume, *pitch, *vu;
    // 1 from the first description until the disconnect; blocks outside that time are ignored.
    uint32_t described;
    DATA_DESCRIPTION desc;
    uint8_t playing;          // under the mutex
    uint32_t pitchValue;      // 16.16
    CP_ASYNC_MUTEX mutex;
    MEM_OBJ *queue[MST_SPLAY_QUEUE];   // slot 0 newest; under the mutex
    MEM_OBJ *current;                  // the block being played; under the mutex
};

MST_TRANSCODER *instOf(uintptr_t context) { return reinterpret_cast<MST_TRANSCODER *>(context); }
SplayPriv *splayOf(uintptr_t context) { return reinterpret_cast<SplayPriv *>(instOf(context)->priv); }

// Holds the mutex for a scope. The mutex is made at MST_SEL_START, so it cannot be used before
// that.
class QueueLock {
  public:
    explicit QueueLock(SplayPriv *p) : m_(p->mutex) { CP_ASYNC_MUTEX_LOCK(m_, 0, 0); }
    ~QueueLock() { CP_ASYNC_MUTEX_UNLOCK(m_); }
    QueueLock(const QueueLock &) = delete;
    QueueLock &operator=(const QueueLock &) = delete;

  private:
    CP_ASYNC_MUTEX m_;
};

// Takes the next block: after each received block while silent, and at
// each completion. Playback starts only from a full queue; slot 0 stays.
void nextBlock(SplayPriv *p)
{
    MEM_OBJ *played = nullptr, *refused = nullptr;
    {
        QueueLock g(p);
        // The finished block is taken out under the lock and released after it.
        played = p->current;
        p->current = nullptr;
        MEM_OBJ *next = nullptr;
        // Take four slots as an example: blocks a, b, c, d fill them, and a starts. Without new
        // blocks b and c follow; d stays in slot 0, nothing is found and playing falls to 0. Three
        // more blocks must come before the last slot is full and sound starts again.
        if (p->playing || p->queue[MST_SPLAY_QUEUE - 1])
            for (uint32_t i = MST_SPLAY_QUEUE - 1; i >= 1 && !next; i--) std::swap(next, p->queue[i]);
        p->playing = next ? 1 : 0;
        if (next) {
            const uint32_t frames = SM_OUT_BYTES2FRAMES(p->channel, MEM_OBJ_GET_ACTUAL_SIZE(next));
            // The lock is held across the call, so a completion on another thread waits until
            // current names the new block.
            if (SM_OUT_PLAY_BUFFER(p->channel, MEM_OBJ_GET_BASE(next), frames)) {
                p->current = next;
            } else {
                // After a refusal the player counts as silent and waits for a full queue again;
                // the block is given up, not tried again.
                p->playing = 0;
                refused = next;
            }
        }
    }
    MEM_OBJ_REFCOUNT_DEC(&refused);
    MEM_OBJ_REFCOUNT_DEC(&played);
}

void soundDone(SM_OUT *, void *refcon) { nextBlock(static_cast<SplayPriv *>(refcon)); }

// Stops the channel and gives every block up.
void empty(SplayPriv *p)
{
    // One place more than the queue, for the block being played.
    MEM_OBJ *blocks[MST_SPLAY_QUEUE + 1] = {};
    {
        QueueLock g(p);
        SM_OUT_STOP(p->channel);
        // Swapping leaves null in the slots, so a reference cannot be given up a second time.
        for (uint32_t i = 0; i < MST_SPLAY_QUEUE; i++) std::swap(blocks[i], p->queue[i]);
        std::swap(blocks[MST_SPLAY_QUEUE], p->current);
        p->playing = 0;
    }
    for (MEM_OBJ *&b : blocks) MEM_OBJ_REFCOUNT_DEC(&b);
}

void receive(SplayPriv *p, MEM_OBJ *obj)
{
    // Tested before a reference is taken, so a compressed block needs no cleanup.
    if (!MST_SOUND_UNCOMPRESSED(p->desc.soundCompression)) return;
    MEM_OBJ_REFCOUNT_INC(obj);
    MEM_OBJ *dropped = nullptr;
    bool silent;
    {
        QueueLock g(p);
        // With four slots holding d, c, b, a and e arriving, a is pushed out unplayed and the
        // queue becomes e, d, c, b. The slot is null while the queue is not full.
        dropped = p->queue[MST_SPLAY_QUEUE - 1];
        std::memmove(&p->queue[1], &p->queue[0], sizeof(MEM_OBJ *) * (MST_SPLAY_QUEUE - 1));
        p->queue[0] = obj;
        // Read under the lock but acted on after it, because nextBlock takes the lock itself.
        silent = !p->playing;
    }
    MEM_OBJ_REFCOUNT_DEC(&dropped);
    if (silent) nextBlock(p);
}

uint32_t audioHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *obj,
                   uintptr_t context, uint8_t *, uint32_t)
{
    SplayPriv *p = splayOf(context);
    switch (selector) {
    case GVR_SEL_DESCRIPTION: {
        std::memcpy(&p->desc, data, sizeof p->desc);
        p->described = 1;
        // Not under the queue's lock: a new rate reopens the device output,
        // which waits for a pull that may be waiting for that lock.
        SM_OUT_SETUP_BY_PARAM(p->channel, p->desc.sampleRate, p->desc.channels, p->desc.sampleBits,
                              p->desc.soundCompression);
        QueueLock g(p);
        // Playback in the new format waits for a full queue again; blocks already queued stay
        // there.
        p->playing = 0;
        break;
    }
    case GVR_SEL_DISCONNECTED:
        p->described = 0;
        // A pitch set for the old source does not carry over to the next one.
        p->pitchValue = kUnity;
        empty(p);
        SM_OUT_PITCH(p->channel, kUnity);
        break;
    case GVR_SEL_DATA:
        // The queue holds object references, so data pushed without an object, such as a timer
        // output's block, cannot be played.
        if (*size && obj && p->described) receive(p, obj);
        break;
    default: break;
    }
    return 1;
}

float valueOf(const void *data)
{
    float v;
    // Copied bytewise because data need not be aligned for a float.
    std::memcpy(&v, data, sizeof v);
    return v;
}

uint32_t volumeHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                    uintptr_t context, uint8_t *, uint32_t)
{
    if (selector == GVR_SEL_DATA && *size >= sizeof(float)) {
        // The value is a percentage: 50 gives 128 (0x80), sent as 0x00800080, and 100 gives 256,
        // sent as 0x01000100.
        const auto volume = uint32_t(int32_t(valueOf(data) / 100 * 256));
        SM_OUT_VOLUME(splayOf(context)->channel, volume * kVolumeBothSides);
    }
    return 1;
}

uint32_t pitchHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                   uintptr_t context, uint8_t *, uint32_t)
{
    if (selector == GVR_SEL_DATA && *size >= sizeof(float)) {
        SplayPriv *p = splayOf(context);
        // Percent to 16.16: 100 gives 0x10000, 50 gives 0x8000.
        p->pitchValue = uint32_t(valueOf(data) / 100 * kUnity);
        SM_OUT_PITCH(p->channel, p->pitchValue);
    }
    return 1;
}

uint32_t vuHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_FILL) return 1;
    // _GVR_TIMER sends the block only for answer 1, so this answer and the next one skip the
    // frame.
    if (*size < kVuBytes) return kFillSmall;
    uint8_t left = 0, right = 0;
    SplayPriv *p = splayOf(context);
    if (!p->channel || !SM_OUT_GET_VU(p->channel, &left, &right)) return kFillNothing;
    // Left 0x40 and right 0x20 become 0x00200040.
    const uint32_t v = uint32_t(right) << 16 | left;
    std::memcpy(data, &v, sizeof v);
    *size = kVuBytes;
    return 1;
}

void disposePlayer(SplayPriv *p)
{
    // The sockets go first: unregistering a connected audio socket calls audioHook with
    // GVR_SEL_DISCONNECTED, which still needs the channel and the mutex.
    GVR_SOCKET_UNREGISTER(&p->vu);
    GVR_SOCKET_UNREGISTER(&p->audio);
    GVR_SOCKET_UNREGISTER(&p->volume);
    GVR_SOCKET_UNREGISTER(&p->pitch);
    SM_OUT_KILL(&p->channel);   // no completion runs after this
    // Without a mutex MST_SEL_START has not set the player up, and the queue holds nothing. No
    // lock is taken, since the channel is already gone.
    if (p->mutex) {
        for (MEM_OBJ *&b : p->queue) MEM_OBJ_REFCOUNT_DEC(&b);
        MEM_OBJ_REFCOUNT_DEC(&p->current);
        CP_ASYNC_MUTEX_DISPOSE(&p->mutex);
    }
}

uint32_t playerModule(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv, uintptr_t, void *,
                      uint32_t)
{
    auto *p = static_cast<SplayPriv *>(priv);
    switch (selector) {
    case MST_SEL_DESCRIBE:
        STR_C2P("Audio Sample Player", d->name);
        d->flags = MST_F_ON_DEMAND;
        d->kind = MST_KIND_AUDIO_PLAYER;
        d->privateSize = sizeof(SplayPriv);
        return 1;
    case MST_SEL_REGISTERED:
        p->audio = MST_MODULE_SOCKET(inst, d, {"Audio Player #", kRadi, GVR_DIR_INPUT, 0, 0, audioHook, 1, 0, 0, 0, nullptr});
        p->volume = MST_MODULE_SOCKET(inst, d,
                                      {"Audio Player #", kSlev, GVR_DIR_INPUT, 0, 0, volumeHook, 0,
                                       MST_SPLAY_VOLUME_KEY, 0, 0, " Volume"});
        p->pitch = MST_MODULE_SOCKET(inst, d,
                                     {"Audio Player #", kSlev, GVR_DIR_INPUT, 0, 0, pitchHook, 0, MST_SPLAY_PITCH_KEY,
                                      0, 0, " Pitch"});
        p->vu = MST_MODULE_SOCKET(
            inst, d, {"Audio Player #", kStvu, GVR_DIR_OUTPUT, GVR_MODE_TIMER, 0, vuHook, 0, 0, kVuBytes, 1, " VU"});
        // The player needs all four sockets. If one is missing the others are taken back;
        // GVR_SOCKET_UNREGISTER simply answers 0 for a null one.
        if (p->audio && p->volume && p->pitch && p->vu) return 1;
        disposePlayer(p);
        return 0;
    case MST_SEL_START:
        p->pitchValue = kUnity;
        // Made before the channel, whose completion locks it.
        p->mutex = CP_ASYNC_MUTEX_CREATE();
        // The format given here is a start value; audioHook sets the channel up again when a
        // description arrives. p comes back as soundDone's refcon.
        p->channel = SM_OUT_NEW(0, SM_OUT_MODE_MONO, 2, soundDone, p);
        return 1;
    case MST_SEL_DISPOSE: disposePlayer(p); return 1;
    default: return 1;
    }
}

}   // namespace

SM_OUT *MST_SPLAY_CHANNEL(const MST_TRANSCODER *inst)
{
    // The kind is tested before priv is read as a SplayPriv, because other modules keep other
    // records there.
    return inst && inst->description.kind == MST_KIND_AUDIO_PLAYER ? reinterpret_cast<SplayPriv *>(inst->priv)->channel
                                                                   : nullptr;
}

uint32_t MST_SPLAY_QUEUED(const MST_TRANSCODER *inst, uint8_t *playing)
{
    if (playing) *playing = 0;
    if (!inst || inst->description.kind != MST_KIND_AUDIO_PLAYER) return 0;
    auto *p = reinterpret_cast<SplayPriv *>(inst->priv);
    // Before MST_SEL_START there is no lock to take and nothing is queued.
    if (!p->mutex) return 0;
    QueueLock g(p);
    uint32_t n = 0;
    // Counts the waiting blocks including slot 0; the block being played has left the queue and is
    // not in the number.
    for (MEM_OBJ *b : p->queue) n += b ? 1 : 0;
    if (playing) *playing = p->playing;
    return n;
}

const MST_MODULE_DESC gMST_AUDIO_PLAYER = {MST_KIND_AUDIO_PLAYER, playerModule};
