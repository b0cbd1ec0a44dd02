/*
 * audio.cpp -- AUD_: sound output through SDL2's audio (audio.h).
 */
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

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
    while (v > old && !held.compare_exchange_weak(old, v)) {
    }
}

static void callback(void *user, Uint8 *stream, int len)
{
    auto *o = static_cast<AUD_OUTPUT *>(user);
    auto *frames = reinterpret_cast<int16_t *>(stream);
    const uint32_t count = uint32_t(len) / (2u * uint32_t(o->channels));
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
    o->dev = SDL_OpenAudioDevice(device, 0, &want, &have, 0);
    if (!o->dev) {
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
    if (name) SDL_strlcpy(out, name, size);
    leave();
    return name ? 1 : 0;
}
