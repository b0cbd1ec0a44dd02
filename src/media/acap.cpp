/*
 * acap.cpp -- ACAP_ and MCAP_: audio capture into the router (acap.h).
 *
 * Chain built at the open, all on the default router:
 *   VU without split:  capture -> VU meter
 *   split:             capture -> de-multiplexer; with VU its left and
 *                      right outputs -> one VU meter each
 *   compression:       without split capture -> transcoder 1; with split
 *                      left -> transcoder 1, right -> transcoder 2
 * Each connection to a template's instantiating input makes the module;
 * the unregistering of the capture socket at the kill ends them.
 */
#include "media/acap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/gvrxcode.h"
#include "platform/audio.h"

namespace {

// The capture socket carries 'radi', which is also the data type in its description; the channel
// socket of MCAP_OPEN carries 'mpeg'.
constexpr uint32_t kRadi = CP_FOURCC("radi"), kMpeg = CP_FOURCC("mpeg");
constexpr uint32_t kNone = CP_FOURCC("NONE"), kTwos = CP_FOURCC("twos"), kRaw = CP_FOURCC("raw ");
constexpr uint32_t kPushData = 6;
// A reserved device name: a set-up that holds it opens no device, and the device list ends with an
// entry of this name.
const char kDummy[] = "Dummy";

// Socket entries of the modules the chain uses.
enum : int { kDemuxIn = 0, kDemuxLeft = 1, kDemuxRight = 2 };
// These numbers index the socket table of a module's description, see entrySocket.
enum : int { kXcodeIn = 0, kXcodeCoded = 1 };
enum : int { kVuIn = 0 };

// Heads of two linked lists, newest entry first. No lock guards them, so opens and kills have to
// come from one thread.
ACAP *sCaptures;
MCAP *sChannels;

bool isDummy(const uint8_t *name) { return STR_TEXT(name) == kDummy; }

// Answers 1 to every call and reads none of its arguments, including the context that
// registerOutput hands over.
uint32_t socketHook(uint32_t, GVR_SOCKET_SETUP *, uint32_t, void *, uint32_t *, MEM_OBJ *, uintptr_t, uint8_t *,
                    uint32_t)
{
    return 1;
}

// An output socket of ours on the default router (mode 1, owner MST).
GVR_SOCKET *registerOutput(const uint8_t *name, uint32_t dataKind, void *context)
{
    // The set-up lives on this stack frame and starts zeroed, so fields not named here go in as 0.
    // Callers treat a null result as failure.
    GVR_SOCKET_SETUP ss{};
    STR_COPY(ss.name, name);
    ss.dataKind = dataKind;
    ss.owner = MST_OWNER;
    return GVR_SOCKET_REGISTER(GVR_DEFAULT_ROUTER, GVR_DIR_OUTPUT, 1, &ss, 0, socketHook,
                               reinterpret_cast<uintptr_t>(context));
}

void status(ACAP *c, uint32_t code)
{
    if (c->hook) c->hook(c, code, 0, 0, 0, c->refcon);
}

// Gives null for a module that was never connected (id 0) or an entry past its table.
// connectModule accepts that null as a source, so callers can chain the two without checks.
GVR_SOCKET *entrySocket(const MST_DESCRIPTION &d, int entry)
{
    return d.id && entry < d.socketCount ? _GVR_SOCKET_FROM_SERIAL(d.sockets[entry].socket) : nullptr;
}

// Connects source to a new module of that kind (its input entry); the
// module's description through *out. 1 when connected.
int32_t connectModule(GVR_SOCKET *source, uint16_t kind, int input, MST_DESCRIPTION *out)
{
    // The description is written out only after the connection succeeded. A failed step thus
    // leaves the caller's id at 0, which the rest of the code reads as "no such module".
    MST_DESCRIPTION d{};
    if (!source || !MST_TRANSCODER_FIND_BY_KIND(kind, 0, 0, &d)) return 0;
    GVR_SOCKET *in = entrySocket(d, input);
    if (!in || GVR_ROUTER_SET_CROSS_BY_SOCKETS(GVR_DEFAULT_ROUTER, source, in) != 1) return 0;
    if (out) *out = d;
    return 1;
}

// Failures are not reported and do not fail the open. If the de-multiplexer cannot be connected,
// its id stays 0, entrySocket gives null for both sides, and the meters and transcoders behind it
// are simply absent.
void buildChain(ACAP *c)
{
    const uint32_t f = c->setup.flags;
    const bool split = f & ACAP_F_SPLIT, vu = f & ACAP_F_VU;
    if (vu && !split) connectModule(c->socket, MST_KIND_AUDIO_VU, kVuIn, nullptr);
    // The de-multiplexer is connected for every split capture; the meter flag, tested last,
    // decides only about the two meters.
    if (split && connectModule(c->socket, MST_KIND_AUDIO_DEMUX, kDemuxIn, &c->demux) && vu) {
        connectModule(entrySocket(c->demux, kDemuxLeft), MST_KIND_AUDIO_VU, kVuIn, nullptr);
        connectModule(entrySocket(c->demux, kDemuxRight), MST_KIND_AUDIO_VU, kVuIn, nullptr);
    }
    // The transcoder ids stay 0 here, so describe sets no target and ACAP_GET_OUTPUT falls back to
    // an uncompressed socket.
    if (c->setup.compression == kNone) return;
    if (!split) {
        connectModule(c->socket, MST_KIND_AUDIO_CODEC, kXcodeIn, &c->xcode1);
        return;
    }
    connectModule(entrySocket(c->demux, kDemuxLeft), MST_KIND_AUDIO_CODEC, kXcodeIn, &c->xcode1);
    connectModule(entrySocket(c->demux, kDemuxRight), MST_KIND_AUDIO_CODEC, kXcodeIn, &c->xcode2);
}

// Needs bufferSize, so it runs at the start of the stream and not at the open. For 16-bit stereo
// with a buffer of 7056 bytes, a sample holds 7056 / 2 / 2 = 1764 frames.
void describe(ACAP *c)
{
    const ACAP_SETUP &s = c->setup;
    const uint32_t bytes = s.sampleSize == 8 ? 1 : 2, channels = std::max<uint32_t>(s.channels, 1);
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    STR_COPY_MAX(d.name, c->socketName, sizeof d.name - 1);
    d.ownerRef = c->ownerRef;
    d.baseKind = CP_FOURCC("ears");
    d.dataType = kRadi;
    d.flags = channels == 2 ? DD_F_SOUND : DD_F_CHANNEL1;
    // Has to agree with prepare, which leaves 8-bit sound alone and turns 16-bit sound into
    // big-endian 'twos'.
    d.soundCompression = s.sampleSize == 8 ? kRaw : kTwos;
    d.channels = uint16_t(channels);
    d.sampleBits = uint16_t(bytes * 8);
    d.sampleRate = s.sampleRate;
    d.sampleSize = d.audioBytesPerSample = c->bufferSize;
    d.audioFramesPerSample = c->bufferSize / channels / bytes;
    // The transcoders' target: the same sound in the set-up's compression.
    DATA_DESCRIPTION target = d;
    target.soundCompression = s.compression;
    // The codec settings hold a big-endian 16-bit count followed by that many bytes. The limit
    // keeps a larger count from copying more than the parameter maximum.
    const uint16_t n = std::min<uint16_t>(CORE_GET_BE16(s.codecSettings + ACAP_CODEC_PARAMS_AT), ACAP_CODEC_PARAMS_MAX);
    target.soundParamLength = n;
    std::memcpy(target.soundParams, s.codecSettings + ACAP_CODEC_PARAMS_AT + 2, n);
    // A transcoder that was not connected has id 0 and is passed over. The targets are set before
    // the capture socket's own description goes out below.
    for (MST_DESCRIPTION *x : {&c->xcode1, &c->xcode2})
        if (x->id) MST_TRANSCODER_SET_PROPERTY(x->id, MST_XCODE_DESC, &target);
    GVR_SOCKET_DESCRIBE_DATA(c->socket, &d, 0);
}

// The audio thread's view of a sample: 16-bit frames arrive in host order
// and leave as 'twos'; a copy flag makes one channel the other's.
void prepare(const ACAP_SETUP &s, uint8_t *b, uint32_t size)
{
    // 8-bit samples have no byte order to change. The return also means that the channel copy
    // flags have no effect on them.
    if (s.sampleSize == 8) return;
    auto *v = reinterpret_cast<int16_t *>(b);
    const uint32_t n = size / 2;
    if (s.channels == 2 && (s.flags & (ACAP_F_LEFT_TO_RIGHT | ACAP_F_RIGHT_TO_LEFT))) {
        // With both flags set, the left channel wins. A frame of 5 and 9 becomes 5 and 5 when left
        // wins, 9 and 9 otherwise.
        const bool leftWins = s.flags & ACAP_F_LEFT_TO_RIGHT;
        // The bound leaves out a last value without a partner, so a partly filled buffer is never
        // read past its end.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            if (leftWins) v[i + 1] = v[i];
            else v[i] = v[i + 1];
        }
    }
    // The value 0x1234 leaves as the bytes 12 34 on either kind of host.
    for (uint32_t i = 0; i < n; i++) v[i] = CORE_BE(v[i]);
}

// A buffer of the router's pool, counted 0 until it is pushed.
MEM_OBJ *newBuffer(uint32_t size)
{
    return MEM_OBJ_NEW(GVR_SOCKET_GET_POOL(), size, MEM_OBJ_F_WIRED | MEM_OBJ_F_NO_REF);
}

// For a buffer that was never pushed. Its count is still 0, so it is raised to 1 first and the
// decrement can then bring it back to 0, which lets the buffer go. Null is accepted.
void dropBuffer(MEM_OBJ *obj)
{
    if (!obj) return;
    MEM_OBJ_REFCOUNT_INC(obj);
    MEM_OBJ_REFCOUNT_DEC(&obj);
}

// Declared ahead because arm hands it to the device and it calls arm in turn.
void completion(void *ref, uint8_t *, uint32_t filled, int32_t error);

// Arms the current buffer; false when the device refuses.
bool arm(ACAP *c)
{
    // The caller holds the lock and has set a non-null current buffer. The device takes whole
    // hertz, so the 16.16 rate loses its fraction: 0xAC440000 gives 44100, and 0x56EE8BA3 gives
    // 22254.
    const ACAP_SETUP &s = c->setup;
    auto *base = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(c->current));
    return AUD_CAPTURE_RECORD(c->device, int32_t(s.sampleRate >> 16), s.channels, s.sampleSize, base, c->bufferSize,
                              completion, c) == 0;
}

// SDL's audio thread (or the stop's thread with AUD_CAPTURE_ABORTED).
void completion(void *ref, uint8_t *, uint32_t filled, int32_t error)
{
    // Takes over the full buffer and arms the next one under the lock, then pushes the full one
    // after letting the lock go, so that the receivers' work does not hold it.
    auto *c = static_cast<ACAP *>(ref);
    MEM_OBJ *full = nullptr;
    {
        std::lock_guard<std::mutex> g(c->lock);
        full = c->current;
        c->current = nullptr;
        c->pending = 0;
        // The state test and the re-arming share one hold of the lock. ACAP_STREAM_STOP changes
        // the state under the same lock, so it either prevents the new buffer or finds pending set
        // for it.
        if (c->state == ACAP_RECORDING && !error) {
            c->current = newBuffer(c->bufferSize);
            c->pending = 1;
            if (!c->current || !arm(c)) {
                // Without a buffer or a willing device the capture ends here by itself: the state
                // goes back to stopped, which allows a new start.
                dropBuffer(c->current);
                c->current = nullptr;
                c->state = ACAP_STOPPED, c->pending = 0;
            }
        }
    }
    if (!full) return;
    // The buffer came with count 0, so this reference keeps it alive through the conversion and
    // the push. The decrement below gives it up on every path, also when an error or a cleared
    // push flag skips the push.
    MEM_OBJ_REFCOUNT_INC(full);
    if (!error && c->push) {
        // Converts in place and only the bytes filled, which may be fewer than bufferSize.
        prepare(c->setup, static_cast<uint8_t *>(MEM_OBJ_GET_BASE(full)), filled);
        GVR_SOCKET_PUSH_DATA(c->socket, nullptr, filled, kPushData, full);
    }
    MEM_OBJ_REFCOUNT_DEC(&full);
    CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
}

// Only an exact 16.16 value gets a name; any other is written as hexadecimal digits. 32000 Hz, for
// instance, is 0x7D000000 and shows as "7D000000".
void putRateName(uint32_t rate, uint8_t *name)
{
    struct Named {
        uint32_t rate;
        const char *name;
    };
    static const Named kNamed[] = {{0xBB800000u, "48KHz"},    {0xAC440000u, "44.1KHz"}, {0x56220000u, "22.05KHz"},
                                   {0x56EE8BA3u, "22KHz"},    {0x2B7745D1u, "11KHz"},   {0x2B110000u, "11.025KHz"}};
    for (const Named &n : kNamed)
        if (n.rate == rate) return STR_C2P(n.name, name);
    char hex[16];
    snprintf(hex, sizeof hex, "%X", rate);
    STR_C2P(hex, name);
}

}   // namespace

// Applying it twice restores the original, so one function serves both directions. The fields are
// listed by hand, and a new multi-byte field must be added here. The codec settings are left out,
// since describe reads their count as big-endian at all times.
void ACAP_SETUP_SWAP(ACAP_SETUP *s)
{
    for (uint16_t *v : {&s->source, &s->sampleSize, &s->channels, &s->voxStart, &s->voxStop, &s->voxDelay,
                        &s->voxRepeat, &s->playThrough, &s->codecEntry, &s->bufferDuration})
        *v = CORE_BE(*v);
    for (uint32_t *v : {&s->compression, &s->sampleRate, &s->gain, &s->flags, &s->inputKind}) *v = CORE_BE(*v);
}

// The defaults are 16-bit stereo at 44100 Hz (0xAC44 in the upper half of the rate) without
// compression. They name the dummy, so ACAP_STREAM_START answers 0 until a real device is chosen.
void ACAP_INIT_PREFS(ACAP_SETUP *s)
{
    if (!s) return;
    *s = {};
    STR_C2P(kDummy, s->deviceName);
    s->source = 2;
    s->sampleSize = 16;
    s->channels = 2;
    s->compression = kNone;
    s->sampleRate = 0xAC440000u;
    s->gain = 0x10000u;
    s->codecEntry = 1;
    s->bufferDuration = 1;
    s->inputKind = ACAP_INPUT_DUMMY;
}

void ACAP_RATE_NAME(uint32_t rate, uint8_t *name) { putRateName(rate, name); }

// Example with duration 1, 44100 Hz, 16-bit stereo and 30 frames a second: 44100 / 30 = 1470
// sample frames, times 4 bytes is 5880. With a device buffer of 4096 the result is 4096 * (1 + 1)
// = 8192. A null set-up or a frame rate of 0 gives 0.
uint32_t ACAP_BUFFER_SIZE(const ACAP_SETUP *s, uint32_t fps, uint32_t deviceBuffer)
{
    if (!s || !fps) return 0;
    const uint32_t duration = std::clamp<uint32_t>(s->bufferDuration, 1, ACAP_DURATION_MAX);
    // The rate is divided as an integer before the multiplication, so a fraction is dropped: 44100
    // / 24 counts as 1837. The 64-bit product leaves room for the limit applied at the end.
    uint64_t size = uint64_t(duration) * ((s->sampleRate >> 16) / fps) * (s->sampleSize / 8u) * s->channels;
    // Rounds down to a multiple of 4, which is a whole number of frames for 8-bit and 16-bit sound
    // in mono or stereo.
    size &= ~uint64_t(3);
    // Goes to the next multiple above, even from an exact one: 8192 with a device buffer of 4096
    // becomes 12288. A size of 0 still yields one device buffer.
    if (deviceBuffer) size = uint64_t(deviceBuffer) * (size / deviceBuffer + 1);
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX & ~3u));
}

// The set-up is copied and the copy clamped, so the caller's record is neither changed nor kept.
// The result belongs to the caller until ACAP_KILL; null means that nothing stayed open.
ACAP *ACAP_OPEN(const ACAP_SETUP *s, uint32_t callerWord, uint32_t, uint32_t, uint32_t ownerRef,
                const uint8_t *socketName, ACAP_STATUS_HOOK hook, void *refcon)
{
    if (!s) return nullptr;
    auto *c = new ACAP{};
    c->setup = *s;
    ACAP_SETUP_CLAMP(&c->setup);
    c->callerWord = callerWord;
    c->ownerRef = ownerRef;
    c->hook = hook;
    c->refcon = refcon;
    c->state = ACAP_STOPPED;
    // The dummy's name overrides the kind given in the set-up. For other names the given kind
    // counts, and 0 means a device.
    c->inputKind = uint16_t(isDummy(c->setup.deviceName) ? ACAP_INPUT_DUMMY
                            : s->inputKind ? s->inputKind
                                           : ACAP_INPUT_DEVICE);
    if (socketName) STR_COPY_MAX(c->socketName, socketName, sizeof c->socketName - 1);
    // Other kinds still get a socket and a chain below, only no device, and so can be opened but
    // not started.
    if (c->inputKind == ACAP_INPUT_DEVICE) {
        char name[256];
        STR_P2C(c->setup.deviceName, name);
        if (AUD_CAPTURE_OPEN(name, &c->device) != 0) {
            CP_CORE_ERRORC("[ACAP] Can't open the capture device", ACAP_ERR_DEVICE, "ACAP_OPEN");
            // Nothing is linked or registered yet, so a plain delete is enough here, while the
            // later failure has to go through ACAP_KILL.
            delete c;
            return nullptr;
        }
        c->savedSource = s->source;
        c->savedPlayThrough = 0;
    }
    c->next = sCaptures;
    sCaptures = c;
    c->socket = registerOutput(c->socketName, kRadi, c);
    if (!c->socket) {
        CP_CORE_ERRORC("[ACAP] Can't register the capture socket", ACAP_ERR_DEVICE, "ACAP_OPEN");
        c->hook = nullptr;   // never opened: no statuses
        ACAP_KILL(&c);
        return nullptr;
    }
    buildChain(c);
    return c;
}

// Only a stopped capture starts, so a second start answers 0 and changes nothing. With push at 0
// the device records but the buffers go back unpushed.
int32_t ACAP_STREAM_START(ACAP *c, uint8_t push)
{
    if (!c || c->state != ACAP_STOPPED) return 0;
    c->push = push;
    // A capture without a device is declined without an error message.
    if (c->inputKind != ACAP_INPUT_DEVICE || !c->device) return 0;
    const uint32_t hertz = c->setup.sampleRate >> 16;
    if (!hertz || (c->setup.channels != 1 && c->setup.channels != 2) ||
        (c->setup.sampleSize != 8 && c->setup.sampleSize != 16)) {
        CP_CORE_ERRORC("[ACAP] The capture format is not one the device takes", ACAP_ERR_RATE, "ACAP_STREAM_START");
        return 0;
    }
    const uint32_t fps = uint32_t(SMPTE_GETIT()->perSecond);
    // Fixed before a buffer is made, because completion allocates each following buffer with the
    // same size.
    c->bufferSize = ACAP_BUFFER_SIZE(&c->setup, fps,
                                     AUD_CAPTURE_DEVICE_BUFFER(int32_t(hertz), c->setup.channels,
                                                               c->setup.sampleSize));
    // Two buffers wait in the pool; a third is armed.
    for (int i = 0; i < 2; i++) dropBuffer(newBuffer(c->bufferSize));
    // Sent before the device is armed, so the format is announced before the first sample can be
    // pushed.
    describe(c);
    {
        // Held until the arming has succeeded or been undone, so a completion on the audio thread
        // waits and sees settled fields. The device must not call completion from within the
        // arming on this thread: the mutex is not recursive.
        std::lock_guard<std::mutex> g(c->lock);
        c->current = newBuffer(c->bufferSize);
        c->state = ACAP_RECORDING;   // before the arming: the first completion re-arms
        c->pending = 1;
        if (!c->current || !arm(c)) {
            dropBuffer(c->current);
            c->current = nullptr;
            c->pending = 0;
            c->state = ACAP_STOPPED;
        }
    }
    if (c->state != ACAP_RECORDING) {
        CP_CORE_ERRORC("[ACAP] The capture device does not record", ACAP_ERR_DEVICE, "ACAP_STREAM_START");
        return 0;
    }
    status(c, ACAP_ST_STARTED);
    status(c, ACAP_ST_RUNNING);
    return 1;
}

// Also callable on a capture that is not recording: the statuses are sent all the same, and only
// the return value tells whether a recording was ended.
int32_t ACAP_STREAM_STOP(ACAP *c)
{
    if (!c) return 0;
    bool was = false;
    {
        std::lock_guard<std::mutex> g(c->lock);
        was = c->state == ACAP_RECORDING;
        // Set before the device is stopped, otherwise the completion of the returned buffer would
        // arm another one.
        c->state = ACAP_STOPPED;
    }
    status(c, ACAP_ST_STOPPING);
    if (c->device) {
        // Called without the lock, since completion may run on this very thread and takes the lock
        // itself.
        AUD_CAPTURE_STOP(c->device);   // an armed buffer comes back to the completion
        // Waits for completion to clear pending and takes the lock only for each look, so that
        // completion can get in between. A user abort ends the wait early.
        for (;;) {
            {
                std::lock_guard<std::mutex> g(c->lock);
                if (!c->pending) break;
            }
            if (CP_CORE_USER_ABORTED()) break;
            CP_CORE_YIELD_TO_OS();
        }
    }
    status(c, ACAP_ST_STOPPED);
    return was ? 1 : 0;
}

// The stream stops first because completion uses both the socket and the device released below. A
// null variable or a null capture is ignored.
void ACAP_KILL(ACAP **variable)
{
    if (!variable || !*variable) return;
    ACAP *c = *variable;
    ACAP_STREAM_STOP(c);
    ACAP_PLAYTHRU(c, 0);
    GVR_SOCKET_UNREGISTER(&c->socket);
    // The last status a hook receives; the capture is still allocated, but its socket has already
    // been unregistered.
    status(c, ACAP_ST_CLOSING);
    if (c->device) AUD_CAPTURE_CLOSE(c->device);
    c->device = nullptr;
    // Walking by the address of the link makes the head and a middle entry the same case.
    for (ACAP **p = &sCaptures; *p; p = &(*p)->next)
        if (*p == c) {
            *p = c->next;
            break;
        }
    delete c;
    *variable = nullptr;
}

int32_t ACAP_PLAYTHRU(ACAP *c, uint16_t volume)
{
    if (!c) return 0;
    c->setup.playThrough = volume;   // SDL's capture has no play-through: kept for the set-up only
    return 1;
}

// Nothing to do here: completion keeps the stream going from the audio thread.
void ACAP_IDLE(ACAP *) {}

// Answers with the last stage of the chain that exists: transcoder outputs, else the two
// de-multiplexer sides, else the capture socket. Every output pointer may be null.
int32_t ACAP_GET_OUTPUT(ACAP *c, uint16_t *level, uint16_t *port, uint16_t *port2, GVR_SOCKET **socket,
                        GVR_SOCKET **socket2)
{
    if (!c || !c->socket) return 0;
    // The second side is looked up only if the caller asks for it. A split capture without
    // transcoders gives the undivided capture socket to a caller that asks for one output.
    const bool split = c->setup.flags & ACAP_F_SPLIT, second = port2 || socket2;
    GVR_SOCKET *first = nullptr, *other = nullptr;
    if (c->xcode1.id) {
        first = entrySocket(c->xcode1, kXcodeCoded);
        if (split && second) other = entrySocket(c->xcode2, kXcodeCoded);
    } else if (split && second && c->demux.id) {
        first = entrySocket(c->demux, kDemuxLeft);
        other = entrySocket(c->demux, kDemuxRight);
    } else {
        first = c->socket;
    }
    uint16_t p = 0, l = 0, p2 = 0, l2 = 0;
    // The return value speaks for the first socket alone; a failed lookup of the second does not
    // change it.
    int32_t rc = first ? GVR_SOCKET_FIND_INDEX(first, GVR_DEFAULT_ROUTER, &p, &l) : 0;
    if (other) GVR_SOCKET_FIND_INDEX(other, GVR_DEFAULT_ROUTER, &p2, &l2);
    if (level) *level = l;
    if (port) *port = p;
    if (port2) *port2 = other ? p2 : 0;
    if (socket) *socket = first;
    if (socket2) *socket2 = other;
    return rc;
}

// Lists the capture devices followed by the dummy, so the list is never empty and the count
// includes the dummy. The caller returns it through ACAP_LIST_DIGITIZERS_DISPOSE.
ACAP_DEVICE *ACAP_LIST_DIGITIZERS(uint16_t *count)
{
    const int32_t n = AUD_CAPTURE_DEVICE_COUNT();
    auto *list = new ACAP_DEVICE[size_t(n) + 1]{};
    static const uint32_t kRates[] = {0xBB800000u, 0xAC440000u, 0x56220000u, 0x2B110000u};
    for (int32_t i = 0; i < n; i++) {
        ACAP_DEVICE &d = list[i];
        char name[256];
        AUD_CAPTURE_DEVICE_NAME(i, name, sizeof name);
        STR_C2P_MAX(name, d.name, sizeof d.name - 1);
        // The same for every device, not asked of the hardware.
        d.caps = ACAP_CAP_MONO | ACAP_CAP_STEREO | ACAP_CAP_8BIT | ACAP_CAP_16BIT | ACAP_CAP_ALWAYS;
        d.gain = 0x10000u;
        d.kind = ACAP_INPUT_DEVICE;
        int32_t own = 0, channels = 0;
        AUD_CAPTURE_DEVICE_FORMAT(i, &own, &channels);
        // One place more than the fixed rates, for the device's own rate when it is not among
        // them.
        d.rates = new ACAP_RATE[std::size(kRates) + 1]{};
        for (uint32_t r : kRates) d.rates[d.rateCount++].rate = r;
        // The whole part of 16.16 ends at 65535. A device at 96000 Hz is reported and keeps just
        // the four fixed rates.
        if (own >= 65536) {
            // The set-up and the descriptions hold rates as 16.16.
            char info[300];
            snprintf(info, sizeof info, "%s: %d Hz", name, own);
            CP_CORE_ERRORC("[ACAP] Capture rate too high, not offered", ACAP_ERR_RATE, info);
        } else if (own > 0 && std::none_of(kRates, std::end(kRates), [&](uint32_t r) { return r == uint32_t(own) << 16; })) {
            // A device at 32000 Hz gets 0x7D000000 as its fifth rate; one at 48000 Hz adds
            // nothing, as that rate is already listed.
            d.rates[d.rateCount++].rate = uint32_t(own) << 16;
        }
        for (uint16_t k = 0; k < d.rateCount; k++) putRateName(d.rates[k].rate, d.rates[k].name);
    }
    // Its rate list stays null with a count of 0. Its kind marks the end of the array for the
    // disposal, so it has to remain last.
    ACAP_DEVICE &dummy = list[n];
    STR_C2P(kDummy, dummy.name);
    dummy.caps = ACAP_CAP_MONO | ACAP_CAP_STEREO | ACAP_CAP_8BIT | ACAP_CAP_16BIT | ACAP_CAP_ALWAYS;
    dummy.gain = 0x10000u;
    dummy.kind = ACAP_INPUT_DUMMY;
    if (count) *count = uint16_t(n + 1);
    return list;
}

// Takes no count and stops at the first entry of the dummy kind, so that field must not be changed
// in a list to be disposed of.
void ACAP_LIST_DIGITIZERS_DISPOSE(ACAP_DEVICE *list)
{
    if (!list) return;
    for (ACAP_DEVICE *d = list;; d++) {
        // Done before the end test, so the last entry's arrays go too; deleting a null pointer has
        // no effect.
        delete[] d->rates;
        delete[] d->sources;
        if (d->kind == ACAP_INPUT_DUMMY) break;   // the last entry
    }
    delete[] list;
}

ACAP *_ACAP_FIRST(void) { return sCaptures; }

/* ---- the hardware capture channel --------------------------------------------- */

void MCAP_INIT_SETUP(MCAP_SETUP *s)
{
    if (!s) return;
    *s = {};
    // Marks the caller's record only: MCAP_OPEN puts 4 into its own copy.
    s->version = 2;
}

// A null set-up is allowed and leaves the channel's copy zeroed apart from the version.
MCAP *MCAP_OPEN(const MCAP_SETUP *s, uint32_t, uint32_t word1, uint32_t word2)
{
    auto *m = new MCAP{};
    if (s) m->setup = *s;
    m->setup.version = 4;
    m->word1 = word1, m->word2 = word2;
    uint8_t name[64];
    STR_C2P("PV260 Channel# ", name);
    m->socket = registerOutput(name, kMpeg, m);
    if (!m->socket) {
        CP_CORE_ERRORC("[ACAP] Can't register the capture channel's socket", ACAP_ERR_DEVICE, "MCAP_OPEN");
        delete m;
        return nullptr;
    }
    // Linked only once the socket exists, so the failure above needs no unlinking.
    m->next = sChannels;
    sChannels = m;
    return m;
}

int32_t MCAP_STREAM_START(MCAP *m) { return m && m->running; }
void MCAP_STREAM_STOP(MCAP *m)
{
    if (m) m->running = 0;
}

// Unlinks the channel before it is taken apart, so the list does not lead to a half-closed entry.
void MCAP_KILL(MCAP **variable)
{
    if (!variable || !*variable) return;
    MCAP *m = *variable;
    for (MCAP **p = &sChannels; *p; p = &(*p)->next)
        if (*p == m) {
            *p = m->next;
            break;
        }
    MCAP_STREAM_STOP(m);
    GVR_SOCKET_UNREGISTER(&m->socket);
    delete m;
    *variable = nullptr;
}

int32_t MCAP_CONFIG(MCAP_SETUP *) { return 1; }
void MCAP_IDLE(MCAP *) {}
