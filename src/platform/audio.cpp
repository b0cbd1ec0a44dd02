/*
 * audio.cpp -- AUD_: sound output through SDL2's audio (audio.h).
 */
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

// Plays frames pulled from the caller and records into buffers the caller arms, both in callbacks
// that SDL runs on its own thread. enter and leave count the users of SDL's audio subsystem: a
// device query holds it briefly, an open output or capture until its close. An output hands its
// counters and peaks to other threads through atomics. A capture guards its armed buffer with a
// lock, and disarm takes the buffer out before its completion runs, so it is completed at most
// once. Closing shuts the SDL device before the object is freed, because the callback uses that
// object.
struct AUD_OUTPUT {
    SDL_AudioDeviceID dev = 0;
    int32_t channels = 2;
    AUD_PULL pull = nullptr;
    void *ref = nullptr;
    std::atomic<uint64_t> pulled{0};
    std::atomic<float> peaks[AUD_MAX_CHANNELS] = {};
    std::atomic<float> mix{0};
};

static std::mutex sLock;   // the subsystem's users
static int32_t sUsers;

// Raises a held peak (the audio thread is its only writer).
static void hold(std::atomic<float> &held, float v)
{
    float old = held.load();
    // A failed exchange loads the current value into old and the test runs again. So when
    // AUD_LEVELS resets the peak in between, v is still stored against the new zero.
    while (v > old && !held.compare_exchange_weak(old, v)) {
    }
}

static void callback(void *user, Uint8 *stream, int len)
{
    auto *o = static_cast<AUD_OUTPUT *>(user);
    auto *frames = reinterpret_cast<int16_t *>(stream);
    // A frame is one 16-bit sample per channel: 4096 bytes of stereo are 1024 frames.
    const uint32_t count = uint32_t(len) / (2u * uint32_t(o->channels));
    // The limit guards against a pull that answers more than it was asked for. The rest is zeroed
    // because SDL does not clear the stream beforehand.
    const uint32_t got = std::min(count, o->pull(o->ref, frames, count));
    memset(frames + size_t(got) * o->channels, 0, size_t(count - got) * o->channels * 2);
    float peak[AUD_MAX_CHANNELS] = {}, mix = 0;
    for (uint32_t i = 0; i < got; i++) {
        float sum = 0;
        for (int32_t c = 0; c < o->channels; c++) {
            const float v = float(frames[size_t(i) * o->channels + c]) / 32768.f;
            peak[c] = std::max(peak[c], std::abs(v));
            sum += v;
        }
        // The mix averages signed samples, so channels can cancel: 0.5 and -0.5 give a mix of 0
        // while both channel peaks are 0.5.
        mix = std::max(mix, std::abs(sum) / float(o->channels));
    }
    for (int32_t c = 0; c < o->channels; c++) hold(o->peaks[c], peak[c]);
    hold(o->mix, mix);
    o->pulled += got;
}

// Starts SDL's audio for one more user; false when it cannot start.
static bool enter()
{
    std::lock_guard<std::mutex> g(sLock);
    // A failed start leaves the count at 0, so only a caller that got true may call leave.
    if (sUsers == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    sUsers++;
    return true;
}

static void leave()
{
    std::lock_guard<std::mutex> g(sLock);
    if (--sUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int32_t AUD_OPEN(const char *device, int32_t rate, int32_t channels, AUD_PULL pull, void *ref, AUD_OUTPUT **out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!pull || rate <= 0 || channels < 1 || channels > AUD_MAX_CHANNELS) return -1;
    if (!enter()) return -1;
    auto *o = new AUD_OUTPUT;
    o->channels = channels;
    o->pull = pull;
    o->ref = ref;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    want.samples = 1024;
    want.callback = callback;
    want.userdata = o;
    // The last 0 allows no change of format, so SDL converts where the device differs and the
    // callback can rely on the requested channels. The object is filled in before this because SDL
    // gets it as userdata.
    o->dev = SDL_OpenAudioDevice(device, 0, &want, &have, 0);
    if (!o->dev) {
        // With dev still 0 this only frees the object and gives back the enter above.
        AUD_CLOSE(o);
        return -1;
    }
    *out = o;
    return 0;
}

void AUD_PAUSE(AUD_OUTPUT *o, bool paused)
{
    if (o && o->dev) SDL_PauseAudioDevice(o->dev, paused ? 1 : 0);
}

void AUD_CLOSE(AUD_OUTPUT *o)
{
    if (!o) return;
    if (o->dev) SDL_CloseAudioDevice(o->dev);   // waits for a running callback
    delete o;
    leave();
}

uint64_t AUD_FRAMES_PULLED(AUD_OUTPUT *o) { return o ? o->pulled.load() : 0; }

void AUD_LEVELS(AUD_OUTPUT *o, float *channels, float *mix)
{
    if (!o) return;
    for (int32_t c = 0; c < AUD_MAX_CHANNELS; c++) {
        // Reading and resetting are one step, so a peak raised meanwhile falls into this reading
        // or the next. Channels the output does not have read 0.
        const float v = o->peaks[c].exchange(0.f);
        if (channels) channels[c] = v;
    }
    const float m = o->mix.exchange(0.f);
    if (mix) *mix = m;
}

int32_t AUD_DEVICE_COUNT(void)
{
    if (!enter()) return 0;
    const int n = SDL_GetNumAudioDevices(0);
    leave();
    return n > 0 ? n : 0;
}

int32_t AUD_DEVICE_NAME(int32_t index, char *out, uint32_t size)
{
    if (!out || !size) return 0;
    out[0] = 0;
    if (index < 0 || !enter()) return 0;
    const char *name = index < SDL_GetNumAudioDevices(0) ? SDL_GetAudioDeviceName(index, 0) : nullptr;
    // Copied before leave, since the string belongs to SDL and may go with the subsystem.
    if (name) SDL_strlcpy(out, name, size);
    leave();
    return name ? 1 : 0;
}

/* ---- capture ---------------------------------------------------------------- */

constexpr int kCaptureFrames = 1024;   // frames SDL hands over at a time

// A buffer that is not null means armed. lock covers buffer, length, filled, done and ref, but not
// the device, its format or paused.
struct AUD_CAPTURE {
    char name[256];                    // the full device name; empty: the default
    SDL_AudioDeviceID dev = 0;
    int32_t rate = 0, channels = 0, bits = 0;
    bool paused = false;               // by AUD_CAPTURE_STOP (never while a callback runs)
    std::mutex lock;                   // the armed buffer
    uint8_t *buffer = nullptr;
    uint32_t length = 0, filled = 0;
    AUD_CAPTURE_DONE done = nullptr;
    void *ref = nullptr;
};

// Takes the armed buffer out under the lock; true when there was one.
static bool disarm(AUD_CAPTURE *c, uint8_t **buffer, uint32_t *filled, AUD_CAPTURE_DONE *done, void **ref)
{
    // The callback and AUD_CAPTURE_STOP both take the buffer through here, and whichever comes
    // second gets false.
    std::lock_guard<std::mutex> g(c->lock);
    if (!c->buffer) return false;
    *buffer = c->buffer, *filled = c->filled, *done = c->done, *ref = c->ref;
    c->buffer = nullptr;
    c->filled = c->length = 0;
    return true;
}

static void captureCallback(void *user, Uint8 *stream, int len)
{
    auto *c = static_cast<AUD_CAPTURE *>(user);
    uint32_t left = uint32_t(len);
    // One delivery can span buffers: of 2048 bytes with 500 free, 500 complete the first buffer,
    // and the other 1548 go into the one its completion arms, or are dropped.
    while (left) {
        bool full = false;
        {
            std::lock_guard<std::mutex> g(c->lock);
            if (!c->buffer) return;   // nothing armed: dropped
            const uint32_t n = std::min(left, c->length - c->filled);
            memcpy(c->buffer + c->filled, stream, n);
            c->filled += n, stream += n, left -= n;
            full = c->filled == c->length;
        }
        uint8_t *buffer;
        uint32_t filled;
        AUD_CAPTURE_DONE done;
        void *ref;
        // Called with the lock released, because the completion may arm the next buffer and
        // AUD_CAPTURE_RECORD takes the same lock.
        if (full && disarm(c, &buffer, &filled, &done, &ref)) done(ref, buffer, filled, 0);
    }
}

int32_t AUD_CAPTURE_DEVICE_COUNT(void)
{
    if (!enter()) return 0;
    const int n = SDL_GetNumAudioDevices(1);
    leave();
    return n > 0 ? n : 0;
}

int32_t AUD_CAPTURE_DEVICE_NAME(int32_t index, char *out, uint32_t size)
{
    if (!out || !size) return 0;
    out[0] = 0;
    if (index < 0 || !enter()) return 0;
    const char *name = index < SDL_GetNumAudioDevices(1) ? SDL_GetAudioDeviceName(index, 1) : nullptr;
    if (name) SDL_strlcpy(out, name, size);
    leave();
    return name ? 1 : 0;
}

int32_t AUD_CAPTURE_DEVICE_FORMAT(int32_t index, int32_t *rate, int32_t *channels)
{
    if (rate) *rate = 0;
    if (channels) *channels = 0;
    if (index < 0 || !enter()) return 0;
    int32_t ok = index < SDL_GetNumAudioDevices(1) ? 1 : 0;
    SDL_AudioSpec spec{};
    // A device in the list answers 1 even if SDL has no format for it; rate and channels then stay
    // 0.
    if (ok && SDL_GetAudioDeviceSpec(index, 1, &spec) == 0) {
        if (rate) *rate = spec.freq;
        if (channels) *channels = spec.channels;
    }
    leave();
    return ok;
}

int32_t AUD_CAPTURE_OPEN(const char *device, AUD_CAPTURE **out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!device || !enter()) return -1;
    const size_t want = strlen(device);
    const int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; i++) {
        const char *name = SDL_GetAudioDeviceName(i, 1);
        if (!name || strncmp(name, device, want) != 0) continue;
        auto *c = new AUD_CAPTURE;
        // The full name is kept because SDL opens the device by it later, while the caller may
        // have given only its start. The enter above is held until AUD_CAPTURE_CLOSE.
        SDL_strlcpy(c->name, name, sizeof c->name);
        *out = c;
        return 0;
    }
    leave();
    return -1;
}

uint32_t AUD_CAPTURE_DEVICE_BUFFER(int32_t, int32_t channels, int32_t bits)
{
    // 16-bit stereo gives 1024 * 2 * 2 = 4096 bytes, 8-bit mono 1024. The rate has no part in it.
    return uint32_t(kCaptureFrames) * uint32_t(std::max(channels, 1)) * uint32_t(bits == 8 ? 1 : 2);
}

// Opens the device in the format (closing one of another format); true when open.
static bool captureFormat(AUD_CAPTURE *c, int32_t rate, int32_t channels, int32_t bits)
{
    if (c->dev && c->rate == rate && c->channels == channels && c->bits == bits) return true;
    if (c->dev) SDL_CloseAudioDevice(c->dev);
    c->dev = 0;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = Uint8(channels);
    want.samples = kCaptureFrames;
    want.callback = captureCallback;
    want.userdata = c;
    c->dev = SDL_OpenAudioDevice(c->name, 1, &want, &have, 0);
    if (!c->dev) return false;
    c->rate = rate, c->channels = channels, c->bits = bits;
    c->paused = false;
    SDL_PauseAudioDevice(c->dev, 0);
    return true;
}

int32_t AUD_CAPTURE_RECORD(AUD_CAPTURE *c, int32_t rate, int32_t channels, int32_t bits, uint8_t *buffer,
                           uint32_t length, AUD_CAPTURE_DONE done, void *ref)
{
    if (!c || !buffer || !length || !done || rate <= 0 || channels < 1 || channels > 2 || (bits != 8 && bits != 16))
        return -1;
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (c->buffer) return -1;
        // Armed before the device opens or resumes, so that the first delivery already has a place
        // to go.
        c->buffer = buffer, c->length = length, c->filled = 0, c->done = done, c->ref = ref;
    }
    // Inside a completion the device runs in this format already and
    // nothing here touches SDL (its thread holds the device's lock).
    if (c->dev && c->rate == rate && c->channels == channels && c->bits == bits) {
        if (c->paused) SDL_PauseAudioDevice(c->dev, 0);
        c->paused = false;
        return 0;
    }
    if (captureFormat(c, rate, channels, bits)) return 0;
    std::lock_guard<std::mutex> g(c->lock);
    // Takes the arming back, or the next call would be refused as armed already. The completion is
    // not called for this buffer.
    c->buffer = nullptr;
    return -1;
}

void AUD_CAPTURE_STOP(AUD_CAPTURE *c)
{
    if (!c) return;
    // Pausing comes before disarm, so the completion below cannot overlap one on SDL's thread. It
    // runs even if nothing was filled yet.
    if (c->dev) SDL_PauseAudioDevice(c->dev, 1);   // waits for a running callback
    c->paused = true;
    uint8_t *buffer;
    uint32_t filled;
    AUD_CAPTURE_DONE done;
    void *ref;
    if (disarm(c, &buffer, &filled, &done, &ref)) done(ref, buffer, filled, AUD_CAPTURE_ABORTED);
}

void AUD_CAPTURE_CLOSE(AUD_CAPTURE *c)
{
    if (!c) return;
    // A buffer still armed is not handed to its completion here; AUD_CAPTURE_STOP does that if
    // called first.
    if (c->dev) SDL_CloseAudioDevice(c->dev);   // waits for a running callback
    delete c;
    leave();
}
