/*
 * smsnd.cpp -- SM_PLAY_SND (see smsnd.h).
 */
#include "media/smsnd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <vector>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "media/mediainfo.h"
#include "media/sminfo.h"
#include "platform/audio.h"

namespace {
// The samples handed to the output, then silence; done once a pull came
// after the last of them (the output has taken them all in).
struct SndPlay {
    std::vector<int16_t> samples;   // interleaved
    uint32_t channels = 1;
    size_t next = 0;                // in samples
    bool done = false;
    std::mutex lock;
    std::condition_variable ended;
};

uint32_t pullSnd(void *ref, int16_t *out, uint32_t frames)
{
    auto *p = static_cast<SndPlay *>(ref);
    std::lock_guard<std::mutex> g(p->lock);
    const size_t want = size_t(frames) * p->channels;
    if (p->next >= p->samples.size() && !p->done) {
        p->done = true;
        p->ended.notify_all();
    }
    const size_t n = std::min(want, p->samples.size() - p->next);
    std::copy(p->samples.begin() + ptrdiff_t(p->next), p->samples.begin() + ptrdiff_t(p->next + n), out);
    std::fill(out + n, out + want, int16_t(0));
    p->next += n;
    return frames;
}
}  // namespace

int32_t SM_PLAY_SND(int16_t id)
{
    uint32_t size = 0;
    const auto *bytes = static_cast<const uint8_t *>(CP_RES_GET_BYTES(SM_RESOURCE_SND, id, &size));
    if (!bytes) return 0;
    MEDIA_AUDIO_INFO info{};
    if (_SM_SND_PARSE(std::span<const uint8_t>(bytes, size), &info) != 0 || !info.sampleFrames || !info.channels ||
        (info.sampleSize != 8 && info.sampleSize != 16) || !(info.sampleRate >> 16))
        return 0;
    SndPlay p;
    p.channels = info.channels;
    const size_t count = size_t(info.sampleFrames) * info.channels;
    p.samples.resize(count);
    const uint8_t *data = bytes + info.dataOffset;   // inside the resource: the parser checked it
    for (size_t i = 0; i < count; i++)
        p.samples[i] = info.sampleSize == 8 ? int16_t((int(data[i]) - 128) << 8) : int16_t(CORE_GET_BE16(data + 2 * i));
    AUD_OUTPUT *out = nullptr;
    if (AUD_OPEN(nullptr, int32_t(info.sampleRate >> 16), int32_t(info.channels), pullSnd, &p, &out) != 0) {
        char text[32];
        snprintf(text, sizeof text, "sound %d", id);
        CP_CORE_MESSAGEC("No sound output", -1, text, "SM", 0, 2);
        return 0;
    }
    AUD_PAUSE(out, false);
    // Its length and a second more at most: an output that stops pulling does not hold the caller.
    const auto limit = std::chrono::milliseconds(1000 + uint64_t(info.sampleFrames) * 1000 / (info.sampleRate >> 16));
    {
        std::unique_lock<std::mutex> g(p.lock);
        p.ended.wait_for(g, limit, [&] { return p.done; });
    }
    AUD_CLOSE(out);
    return 1;
}
