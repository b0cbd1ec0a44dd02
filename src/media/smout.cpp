/*
 * smout.cpp -- sound output channels, silence keepers and the output
 * device list (smout.h).
 */
#include "media/smout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/smplay.h"
#include "media/sndcodec.h"
#include "platform/audio.h"
#include "platform/text1252.h"

// Converts sample blocks in memory into the stereo 16-bit frames an output device asks for. The
// main thread creates, sets up and controls a channel; the device then calls pull, which takes
// frames from fill and calls the owner's hook when a block runs out, so a hook that hands over
// another block keeps the sound going. Both threads share the SM_OUT record, whose lock covers the
// block, position, volume and rate. A channel must be created, set up for its format and only then
// given a block. The silence keepers are ordinary channels whose hook replays one zeroed block.
SM_SILENCE **gSM_SILENCE;
int32_t gSM_MAX_CARDS;

namespace {

constexpr int32_t kDeviceChannels = 2;   // every device output is stereo
constexpr uint8_t kBaseNote = 60;
constexpr int32_t kErrNoChannel = 7;

// Rates are 16.16 fixed point and the fraction is dropped: 0xAC440000 >> 16 is 0xAC44, which is
// 44100 Hz.
int32_t wholeHertz(uint32_t rate) { return int32_t(rate >> 16); }

// One sample of channel ch of frame i, as a 16-bit value.
int32_t sampleAt(const SM_OUT_HEADER &h, uint32_t i, uint32_t ch)
{
    if (h.sampleSize <= 8) {
        // Both 8-bit encodings are widened to the 16-bit range. In offset binary 0x80 gives 0 and
        // 0xFF gives 127 * 256 = 32512; as a signed byte 0xFF gives -256.
        const uint8_t b = h.samples[size_t(i) * h.channels + ch];
        // 8-bit 'twos' (AIFF) is signed; 'raw ' and 'NONE' are offset binary
        return h.format == SM_FORMAT_TWOS ? int32_t(int8_t(b)) * 256 : (int32_t(b) - 128) * 256;
    }
    // Samples are interleaved at two bytes each. Only 'sowt' is read low byte first, so 'twos' and
    // 'NONE' both take the big-endian branch.
    const uint8_t *p = h.samples + (size_t(i) * h.channels + ch) * 2;
    return h.format == SM_FORMAT_SOWT ? int16_t(uint16_t(p[0] | p[1] << 8)) : int16_t(uint16_t(p[0] << 8 | p[1]));
}

// Frame i placed on the two sides by the mode.
void frameAt(const SM_OUT *c, uint32_t i, int32_t *l, int32_t *r)
{
    const SM_OUT_HEADER &h = c->header;
    // A one-channel block supplies its value twice, so the averages below return it unchanged and
    // the default case puts it on both sides. Channels past the second are not read.
    const int32_t a = sampleAt(h, i, 0), b = h.channels > 1 ? sampleAt(h, i, 1) : a;
    switch (c->mode) {
    case SM_OUT_MODE_LEFT: *l = (a + b) / 2, *r = 0; break;
    case SM_OUT_MODE_RIGHT: *l = 0, *r = (a + b) / 2; break;
    default: *l = a, *r = b; break;
    }
}

int16_t scaled(int64_t v, uint32_t gain)
{
    // A gain of 0x100 is unity. The product is formed in 64 bits and then clamped, so a sample of
    // 20000 at gain 0x200 becomes 40000 and is cut to 32767 instead of wrapping to a negative
    // value.
    return int16_t(std::clamp<int64_t>(v * gain / 0x100, -32768, 32767));
}

// Fills up to count frames from the block (the lock held); *ended once
// its last frame is given.
uint32_t fill(SM_OUT *c, int16_t *out, uint32_t count, bool *ended)
{
    const SM_OUT_HEADER &h = c->header;
    const uint32_t gainL = c->volume & 0xFFFF, gainR = c->volume >> 16;
    uint32_t n = 0;
    while (n < count) {
        // The upper bits of the position are the frame index and the lower 16 the fraction. An
        // empty block breaks out here at once with n = 0 and is still reported as ended.
        const uint64_t at = c->position >> 16;
        if (at >= h.frames) break;
        const auto i = uint32_t(at);
        int32_t l, r;
        frameAt(c, i, &l, &r);
        // At position 0x18000 the index is 1 and the fraction 0x8000, so values of 100 and 200 in
        // frames 1 and 2 give 150. The last frame has no neighbour to blend with and is repeated
        // unblended for any fractional steps left.
        if (const uint32_t frac = uint32_t(c->position & 0xFFFF); frac && i + 1 < h.frames) {
            int32_t l2, r2;
            frameAt(c, i + 1, &l2, &r2);
            l += int32_t((int64_t(l2 - l) * frac) >> 16);
            r += int32_t((int64_t(r2 - r) * frac) >> 16);
        }
        out[2 * n] = scaled(l, gainL);
        out[2 * n + 1] = scaled(r, gainR);
        // Stepping after the write makes the end test below true in the same call that delivers
        // the last frame, so the owner hears of it without waiting for another pull.
        c->position += c->rateMultiplier;
        n++;
    }
    *ended = (c->position >> 16) >= h.frames;
    return n;
}

// The device output's pull (audio thread): blocks one after another, the
// owner called between them with the lock released (invariant (1)).
uint32_t pull(void *ref, int16_t *frames, uint32_t count)
{
    auto *c = static_cast<SM_OUT *>(ref);
    uint32_t given = 0;
    while (given < count) {
        bool ended = false;
        {
            // The lock covers one fill at a time. A stop from the main thread therefore waits for
            // at most the current fill, and the samples are not read once dropBlock has returned.
            std::lock_guard<std::mutex> g(c->lock);
            if (!c->playing || !c->header.samples) break;
            given += fill(c, frames + 2 * size_t(given), count - given, &ended);
            if (ended) {
                c->header.samples = nullptr;
                c->playing = 0;
            }
        }
        if (!ended) break;
        // If the hook hands over a block, the loop goes on filling right behind the last frame. If
        // it does not, the next pass finds playing clear and the device gets fewer frames than it
        // asked for.
        if (c->hook) c->hook(c, c->refcon);
    }
    return given;
}

// (Re)opens the device output at rate; 1 when open.
int32_t openOutput(SM_OUT *c, int32_t rate)
{
    // An output already open at this rate is kept. Otherwise the old one is closed first, and if
    // the new one fails to open c->output stays null, which makes SM_OUT_PLAY_BUFFER refuse
    // blocks.
    if (c->output && c->outputRate == rate) return 1;
    if (c->output) AUD_CLOSE(c->output);
    c->output = nullptr;
    if (AUD_OPEN(c->device[0] ? c->device : nullptr, rate, kDeviceChannels, pull, c, &c->output) != 0) return 0;
    c->outputRate = rate;
    // A reopened output has to take over the channel's hold, or a set-up during a hold would start
    // it running.
    AUD_PAUSE(c->output, c->held != 0);
    return 1;
}

void dropBlock(SM_OUT *c)
{
    // Taking the lock waits out a fill in progress, so the caller may reuse the samples
    // afterwards. The owner's hook is not called for a block dropped this way.
    std::lock_guard<std::mutex> g(c->lock);
    c->header.samples = nullptr;
    c->header.frames = 0;
    c->position = 0;
    c->playing = 0;
}

}  // namespace

SM_OUT *SM_OUT_NEW(uint32_t deviceIndex, uint32_t mode, uint32_t channels, SM_OUT_HOOK hook, void *refcon)
{
    if (!SM_INIT()) return nullptr;
    auto *c = new (std::nothrow) SM_OUT{};
    if (!c) return nullptr;
    c->mode = mode;
    c->hook = hook;
    c->refcon = refcon;
    c->header.channels = channels ? channels : 1;
    c->header.sampleRate = SM_RATE_44100;
    c->header.baseNote = kBaseNote;
    c->header.format = SM_FORMAT_NONE;
    c->header.sampleSize = 16;
    c->rateMultiplier = c->savedRate = SM_RATE_NORMAL;
    c->volume = SM_VOLUME_UNITY;
    // Device indexes count from 1 here but from 0 in AUD_DEVICE_NAME. For 0 or an index past the
    // list the name stays empty, which openOutput passes on as null for the default output.
    if (deviceIndex > 0 && int64_t(deviceIndex) <= AUD_DEVICE_COUNT())
        AUD_DEVICE_NAME(int32_t(deviceIndex) - 1, c->device, sizeof c->device);
    if (!openOutput(c, wholeHertz(SM_RATE_44100))) {
        char info[300];
        snprintf(info, sizeof info, "device %u \"%s\"", deviceIndex, c->device);
        CP_CORE_ERRORC("Unable to create soundchannel...", kErrNoChannel, info);
        delete c;
        return nullptr;
    }
    c->metering = 1;   // the device output always measures its peaks
    return c;
}

int32_t SM_OUT_SETUP_BY_PARAM(SM_OUT *c, uint32_t rate, uint32_t channels, uint32_t sampleSize, uint32_t format)
{
    if (!c) return 0;
    // Stopping first matters because the header is rewritten below without the lock; pull reads
    // the format fields only while playing is set.
    SM_OUT_STOP(c);
    // The rate must be at least 0x10000, that is 1 Hz, since a smaller one would become 0 in
    // wholeHertz.
    if ((sampleSize != 8 && sampleSize != 16) || channels < 1 || channels > AUD_MAX_CHANNELS || rate < 0x10000) {
        char info[96];
        snprintf(info, sizeof info, "%u channels of %u bits at %u Hz", channels, sampleSize, rate >> 16);
        CP_CORE_ERRORC("[SM] sound format not playable", -1, info);
        return 0;
    }
    SM_OUT_HEADER &h = c->header;
    h.format = format == SM_FORMAT_NONE ? SM_FORMAT_TWOS : format;
    if (sampleSize == 8) h.format = SM_FORMAT_RAW;
    h.sampleRate = rate;
    h.channels = channels;
    h.sampleSize = uint16_t(sampleSize);
    h.baseNote = kBaseNote;
    c->restart = 1;
    return openOutput(c, wholeHertz(rate));
}

int32_t SM_OUT_SETUP_BY_INFO(SM_OUT *c, const MEDIA_AUDIO_INFO *info)
{
    if (!c || !info) return 0;
    uint32_t format = SM_FORMAT_NONE;
    if (info->sourceKind == MEDIA_AUDIO_SOURCE_AIFF) {
        // AIFF-C names its samples' format: little-endian 'sowt' plays as such, a compressed one not at all.
        const uint32_t c = info->compression;
        if (c != SM_FORMAT_NONE && c != SM_FORMAT_TWOS && c != SM_FORMAT_SOWT) {
            char text[8] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
            CP_CORE_ERRORC("[SM] compressed AIFF-C samples do not play", -1, text);
            return 0;
        }
        format = c == SM_FORMAT_SOWT ? SM_FORMAT_SOWT : SM_FORMAT_TWOS;
    } else if (info->sourceKind == MEDIA_AUDIO_SOURCE_WAVE && info->sampleSize == 16) {
        format = SM_FORMAT_SOWT;
    }
    if (!SM_OUT_SETUP_BY_PARAM(c, info->sampleRate, info->channels, info->sampleSize, format)) return 0;
    // The set-up by parameters has just forced 8-bit samples to 'raw '. Writing the format again
    // lets sampleAt see 'twos' and treat the bytes as signed.
    c->header.format = format;   // 8-bit AIFF stays signed ('twos'), 8-bit others offset binary
    c->header.baseNote = uint8_t(info->baseNote);
    return 1;
}

int32_t SM_OUT_PLAY_BUFFER(SM_OUT *c, const void *samples, uint32_t frames)
{
    if (!c || !c->output || !samples) return 0;
    uint8_t idle = 0;
    // The exchange lets one caller in at a time; a second hand-over fails at once instead of
    // waiting, which also keeps the audio thread from blocking on it.
    if (!c->busy.compare_exchange_strong(idle, 1)) return 0;
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (c->playing) {   // a block still plays: its end would go unreported
            c->busy = 0;
            return 0;
        }
        // Only the pointer is kept, so the memory must stay valid until the hook is called or the
        // block is dropped.
        c->header.samples = static_cast<const uint8_t *>(samples);
        c->header.frames = frames;
        c->position = 0;
        c->playing = 1;   // an empty block ends in the next pull
        c->restart = 0;
    }
    c->busy = 0;
    return 1;
}

int32_t SM_OUT_CMD(SM_OUT *c, uint16_t command, uint16_t, uint32_t param2)
{
    if (!c) return 0;
    switch (command) {
    case SM_CMD_NULL: return 1;
    case SM_CMD_QUIET:
    case SM_CMD_FLUSH: dropBlock(c); return 1;
    case SM_CMD_VOLUME: {
        std::lock_guard<std::mutex> g(c->lock);
        c->volume = param2;
        return 1;
    }
    case SM_CMD_RATE_MULT: {
        std::lock_guard<std::mutex> g(c->lock);
        c->rateMultiplier = param2;
        return 1;
    }
    default: return 0;
    }
}

int32_t SM_OUT_STOP(SM_OUT *c)
{
    if (!c) return 0;
    SM_OUT_CMD(c, SM_CMD_FLUSH, 0, 0);
    SM_OUT_CMD(c, SM_CMD_QUIET, 0, 0);
    return 1;
}

int32_t SM_OUT_HOLD(SM_OUT *c, uint32_t on)
{
    if (!c) return 0;
    if (on) {
        // A repeated hold must not save the rate again. The release puts the saved rate back, so a
        // rate set during the hold does not outlast it.
        if (!c->held) c->savedRate = c->rateMultiplier;
        c->held = 1;
    } else {
        if (c->held) SM_OUT_CMD(c, SM_CMD_RATE_MULT, 0, c->savedRate);
        c->held = 0;
    }
    if (c->output) AUD_PAUSE(c->output, c->held != 0);
    return 1;
}

void SM_OUT_PITCH(SM_OUT *c, uint32_t rate) { SM_OUT_CMD(c, SM_CMD_RATE_MULT, 0, rate); }

void SM_OUT_VOLUME(SM_OUT *c, uint32_t volume) { SM_OUT_CMD(c, SM_CMD_VOLUME, 0, volume); }

int32_t SM_OUT_GET_VU(SM_OUT *c, uint8_t *left, uint8_t *right)
{
    uint8_t l = 0, r = 0;
    if (c && c->metering && c->playing && c->output) {
        float peaks[AUD_MAX_CHANNELS] = {};
        AUD_LEVELS(c->output, peaks, nullptr);
        // Peaks are clamped before scaling so that the cast cannot leave 0..255; a peak of 0.5
        // gives 127.
        l = uint8_t(std::clamp(peaks[0], 0.f, 1.f) * 255.f);
        r = uint8_t(std::clamp(peaks[1], 0.f, 1.f) * 255.f);
    }
    if (left) *left = l;
    if (right) *right = r;
    return c ? 1 : 0;
}

uint32_t SM_OUT_BYTES2FRAMES(const SM_OUT *c, uint32_t bytes)
{
    if (!c || !c->header.channels) return 0;
    // Both divisions round down, so a partial frame is not counted. For 16-bit stereo, 176400
    // bytes are 88200 per channel and 44100 frames.
    const uint32_t perChannel = bytes / c->header.channels;
    return c->header.sampleSize == 16 ? perChannel / 2 : perChannel;
}

int32_t SM_OUT_KILL(SM_OUT **handle)
{
    if (!handle || !*handle) return 0;
    SM_OUT *c = *handle;
    *handle = nullptr;
    if (c->output) AUD_CLOSE(c->output);   // waits for a running pull (invariant (3))
    c->output = nullptr;
    CODEC_DECODER_KILL(&c->decoder);
    for (void *&b : c->blocks) MEM_DISPOSE_PTR(&b);
    delete c;
    return 1;
}

int32_t SM_GET_COMPONENT_OUTPUT_COUNT(void) { return AUD_DEVICE_COUNT(); }

int32_t SM_GET_OUTPUT_NAME(int32_t index, uint8_t *text)
{
    char name[256];
    std::string latin;
    if (!text || !AUD_DEVICE_NAME(index, name, sizeof name) || !PLAT_UTF8_TO_1252(name, strlen(name), latin)) return 0;
    STR_C2P(latin.c_str(), text);
    return 1;
}

/* ---- silence keepers ----------------------------------------------------------- */

namespace {

// Every completion hands the same silent block over again.
void silenceDone(SM_OUT *c, void *refcon)
{
    auto *k = static_cast<SM_SILENCE *>(refcon);
    // This runs inside pull after playing was cleared, so the hand-over is accepted and the
    // silence goes on within the same pull.
    SM_OUT_PLAY_BUFFER(c, k->block, SM_SILENCE_FRAMES);
}

SM_SILENCE *newKeeper(int32_t device)
{
    auto *k = static_cast<SM_SILENCE *>(MEM_NEW_PTR(sizeof(SM_SILENCE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!k) return nullptr;
    k->block = static_cast<uint8_t *>(MEM_NEW_PTR(SM_SILENCE_BYTES, MEM_F_ALLOC | MEM_F_CLEAR));
    // If the block could not be allocated, channel stays null from the cleared record and the test
    // below takes the common clean-up path. Zero bytes are silence because the set-up picks signed
    // 16-bit samples.
    if (k->block) k->channel = SM_OUT_NEW(uint32_t(device), SM_OUT_MODE_MONO, 2, silenceDone, k);
    if (!k->channel || !SM_OUT_SETUP_BY_PARAM(k->channel, SM_RATE_44100, 2, 16, SM_FORMAT_NONE) ||
        !SM_OUT_PLAY_BUFFER(k->channel, k->block, SM_SILENCE_FRAMES)) {
        SM_OUT_KILL(&k->channel);
        MEM_DISPOSE_PTR(&k->block);
        MEM_DISPOSE_PTR(&k);
        return nullptr;
    }
    SM_OUT_VOLUME(k->channel, SM_VOLUME_UNITY);
    return k;
}

}  // namespace

void _SM_SILENCE_FIX(void)
{
    _SM_SILENCE_KILL();
    const int32_t n = SM_GET_COMPONENT_OUTPUT_COUNT();
    if (n <= 0) return;
    gSM_SILENCE = static_cast<SM_SILENCE **>(MEM_NEW_PTR(uint32_t(n) * sizeof(SM_SILENCE *), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!gSM_SILENCE) return;
    gSM_MAX_CARDS = n;
    // Numbering starts at 1 because index 0 would open the default output instead of a particular
    // device.
    for (int32_t d = 1; d <= n; d++) gSM_SILENCE[d - 1] = newKeeper(d);
}

void _SM_SILENCE_KILL(void)
{
    for (int32_t i = 0; gSM_SILENCE && i < gSM_MAX_CARDS; i++) {
        SM_SILENCE *k = gSM_SILENCE[i];
        if (!k) continue;
        SM_OUT_STOP(k->channel);
        // The channel goes before its block, since silenceDone can hand the block over again until
        // the device output is closed.
        SM_OUT_KILL(&k->channel);
        MEM_DISPOSE_PTR(&k->block);
        MEM_DISPOSE_PTR(&gSM_SILENCE[i]);
    }
    MEM_DISPOSE_PTR(&gSM_SILENCE);
    gSM_MAX_CARDS = 0;
}
