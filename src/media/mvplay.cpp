/*
 * mvplay.cpp -- MV_ playback: the time base and video output (mvplay.h).
 */
#include "media/mvplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "media/mvaudio.h"
#include "media/mvcodec.h"
#include "media/mvdesc.h"
#include "media/mvtcdraw.h"
#include "platform/audio.h"
#include "platform/compositor.h"
#include "platform/ticks.h"

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

MV_CLOCK gMV_CLOCK = PLAT_SECONDS;

// Frames read ahead for the sound output: filled on the movie's thread,
// emptied on the audio thread.
struct SoundRing {
    std::mutex lock;
    std::vector<int16_t> buf = std::vector<int16_t>(size_t(MV_SOUND_AHEAD) * MV_EXTRACT_CHANNELS);
    size_t head = 0, count = 0;   // in frames
};

static uint32_t pullSound(void *ref, int16_t *out, uint32_t frames)
{
    auto *r = static_cast<SoundRing *>(ref);
    std::lock_guard<std::mutex> g(r->lock);
    const uint32_t n = uint32_t(std::min<size_t>(frames, r->count));
    const size_t cap = MV_SOUND_AHEAD;
    for (uint32_t i = 0; i < n; i++) {
        const size_t at = (r->head + i) % cap;
        out[2 * i] = r->buf[2 * at];
        out[2 * i + 1] = r->buf[2 * at + 1];
    }
    r->head = (r->head + n) % cap;
    r->count -= n;
    return n;
}

// One sound output: what it plays read ahead into its ring.
struct SoundOut {
    AUD_OUTPUT *out = nullptr;
    MV_AUDIO_EXTRACTION *extract = nullptr;
    SoundRing *ring = nullptr;
    bool extractEnd = false;
    MV_TRACK track = nullptr;          // a routed track; null: the movie's mix
};

// A video media's decoder, kept across the samples it decodes in turn: a
// delta frame decodes onto the frames before it. Each picture comes out
// with the time it is shown at (its decode time plus its sample's offset),
// which tells which sample it is when the codec reorders them.
struct TrackDecoder {
    MV_MEDIA media = nullptr;
    AVCodecContext *codec = nullptr;
    uint16_t desc = 0;          // the sample description it was opened for
    uint32_t sendNext = 0;      // the next sample to send
    int64_t sendTime = 0;       // ... and its media time
    bool drained = false;       // the end was sent: the pictures held still come out
    bool ended = false;         // ... and all have (or it failed): it starts afresh before more
    int64_t shownAt = INT64_MIN;   // the time the frame's picture is shown at
    size_t samples = 0;         // the media's sample count it decoded for
    // Samples in the order they are shown (time shown, sample), for a
    // media whose samples are shown otherwise than decoded; made for
    // orderFor samples.
    std::vector<std::pair<int64_t, uint32_t>> order;
    size_t orderFor = SIZE_MAX;
    bool reordered = false;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    std::vector<uint8_t> bytes;   // the sample read last (its room kept for the next)
    SwsContext *sws = nullptr;  // the picture to its place among the tracks
};

static void decoderFree(TrackDecoder &d)
{
    avcodec_free_context(&d.codec);
    av_frame_free(&d.frame);
    av_packet_free(&d.packet);
    sws_freeContext(d.sws);
}

struct MV_PLAY_REC {
    int32_t rate = 0;
    double anchorClock = 0;
    int64_t anchorTime = 0;
    uint32_t flags = 0;
    bool active = true, done = false;
    MV_PIXELS px{};
    bool hasPixels = false;
    PLAT_SURFACE *surface = nullptr;   // when the video goes to a surface
    bool ownSurface = false;           // full screen: ours to dispose
    MV_MOVIE boxedIn = nullptr;        // the video goes to this movie's box inside the content
    std::vector<int64_t> shown; // what each track drawn last showed (MV_MOVIES_TASK redraws on a change)
    uint8_t *shownBase = nullptr;      // ... and where it went
    int32_t shownWidth = 0, shownHeight = 0;
    std::vector<TrackDecoder> decoders;   // one per video media drawn
    SwsContext *sws = nullptr;         // the pictures to the pixels' layout
    std::vector<uint8_t> canvas, piece;   // tracks composed in 32-bit ARGB
    SoundOut sound;                    // the movie's mix
    std::vector<SoundOut> routed;      // tracks on devices of their own
};

static void soundClose(SoundOut &o)
{
    AUD_CLOSE(o.out);   // no pull runs after it
    o.out = nullptr;
    MV_MOVIE_AUDIO_EXTRACTION_END(o.extract);
    o.extract = nullptr;
    delete o.ring;
    o.ring = nullptr;
}

static void soundCloseAll(MV_PLAY_REC *p)
{
    soundClose(p->sound);
    for (SoundOut &o : p->routed) {
        soundClose(o);
        o.track->soundDevice.clear();
    }
    p->routed.clear();
}

// Every open output (the mix and the routed tracks) paused or playing.
static void soundPause(MV_PLAY_REC *p, bool paused)
{
    if (p->sound.out) AUD_PAUSE(p->sound.out, paused);
    for (SoundOut &o : p->routed) AUD_PAUSE(o.out, paused);
}

void MV_PLAY_DISPOSE(MV_PLAY_REC *p)
{
    if (!p) return;
    soundCloseAll(p);
    if (p->ownSurface) PLAT_COMP_DISPOSE(&p->surface);
    for (TrackDecoder &d : p->decoders) decoderFree(d);
    sws_freeContext(p->sws);
    delete p;
}

static int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

static MV_PLAY_REC *playOf(MV_MOVIE m)
{
    if (!m->play) m->play = new MV_PLAY_REC;
    return m->play;
}

int32_t MV_PIXELS_FROM_GDI(const CPGDI *gdi, MV_PIXELS *out)
{
    if (!gdi || !out || !gdi->pixelBase || gdi->depth != 32) return fail("Video draws into 32-bit pixels only", MV_ERR_PARAM, "MV_PIXELS_FROM_GDI");
    *out = {gdi->pixelBase, gdi->rowBytes, gdi->bounds.right - gdi->bounds.left, gdi->bounds.bottom - gdi->bounds.top, MV_PIXELS_32};
    return 0;
}

/* ---------------------------------------------------------------- the time base */

// The active segment's ends.
static void segment(MV_MOVIE m, int64_t *start, int64_t *end)
{
    *start = m->activeSegmentTime < 0 ? 0 : m->activeSegmentTime;
    *end = m->activeSegmentTime < 0 ? m->duration() : std::min(m->duration(), *start + m->activeSegmentDuration);
}

// Moves the current time to the clock's now; stops or loops at the ends.
// The anchor moves only when the time base stops, so that frequent calls
// lose nothing to rounding.
static void advance(MV_MOVIE m)
{
    MV_PLAY_REC *p = playOf(m);
    const double now = gMV_CLOCK();
    if (!p->rate || !p->active) {
        p->anchorClock = now;
        p->anchorTime = m->currentTime;
        return;
    }
    const double units = (now - p->anchorClock) * m->timeScale * (double(p->rate) / MV_FIXED_ONE);
    // Down to whole units, past the clock's rounding noise.
    int64_t t = p->anchorTime + int64_t(std::floor(units + 1e-6));
    int64_t start, end;
    segment(m, &start, &end);
    if (t >= end || t < start) {
        if ((p->flags & MV_LOOP_TIME_BASE) && end > start) {
            const int64_t span = end - start;
            t = start + (((t - start) % span) + span) % span;
        } else {
            t = p->rate > 0 ? end : start;
            p->rate = 0;
            m->rate = 0;
            p->done = true;
            p->anchorClock = now;
            p->anchorTime = t;
        }
    }
    m->currentTime = t;
}

// Before a change of rate, time or flags: the time base starts afresh from now.
static MV_PLAY_REC *reanchor(MV_MOVIE m)
{
    advance(m);
    MV_PLAY_REC *p = m->play;
    p->anchorClock = gMV_CLOCK();
    p->anchorTime = m->currentTime;
    return p;
}

/* ---------------------------------------------------------------- sound */

// Reads an output's sound ahead into its ring, as far as it has room.
static void soundFill(SoundOut &o)
{
    if (!o.out) return;
    std::vector<uint8_t> be(4096 * 4);
    for (;;) {
        size_t room;
        {
            std::lock_guard<std::mutex> g(o.ring->lock);
            room = MV_SOUND_AHEAD - o.ring->count;
        }
        if (o.extractEnd || room < 4096) return;
        uint32_t n = 4096;
        if (MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(o.extract, be.data(), &n, &o.extractEnd) != 0) {
            o.extractEnd = true;
            return;
        }
        std::lock_guard<std::mutex> g(o.ring->lock);
        for (uint32_t i = 0; i < n; i++) {
            const size_t at = (o.ring->head + o.ring->count + i) % MV_SOUND_AHEAD;
            o.ring->buf[2 * at] = int16_t(CORE_GET_BE16(&be[4 * i]));
            o.ring->buf[2 * at + 1] = int16_t(CORE_GET_BE16(&be[4 * i + 2]));
        }
        o.ring->count += n;
    }
}

static void soundFill(MV_MOVIE m)
{
    soundFill(m->play->sound);
    for (SoundOut &o : m->play->routed) soundFill(o);
}

// After a jump: the sound starts afresh at the movie's time.
static void soundSeek(MV_MOVIE m, SoundOut &o)
{
    if (!o.out) return;
    {
        std::lock_guard<std::mutex> g(o.ring->lock);
        o.ring->head = o.ring->count = 0;
    }
    MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(o.extract, m->currentTime);
    o.extractEnd = false;
}

static void soundSeek(MV_MOVIE m)
{
    soundSeek(m, m->play->sound);
    for (SoundOut &o : m->play->routed) soundSeek(m, o);
}

// Opens o on device for its track (or the movie's mix), placed at the
// movie's time.
static int32_t soundOpen(MV_MOVIE m, const char *device, SoundOut &o)
{
    o.ring = new SoundRing;
    int32_t rc = o.track ? MV_TRACK_AUDIO_EXTRACTION_BEGIN(o.track, &o.extract) : MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &o.extract);
    if (!rc && AUD_OPEN(device, MV_EXTRACT_RATE, MV_EXTRACT_CHANNELS, pullSound, o.ring, &o.out) != 0)
        rc = fail("The sound output does not open", MV_ERR_PARAM, device ? device : "default");
    if (rc) {
        soundClose(o);
        return rc;
    }
    soundSeek(m, o);
    AUD_PAUSE(o.out, m->play->rate == 0);
    return 0;
}

int32_t MV_SET_MOVIE_SOUND_OUTPUT(MV_MOVIE m, const char *device)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_PLAY_REC *p = playOf(m);
    soundClose(p->sound);
    if (device && !*device) return 0;
    return soundOpen(m, device, p->sound);
}

// The mix read afresh after a track joined or left it.
static void soundRemix(MV_MOVIE m)
{
    SoundOut &o = m->play->sound;
    if (!o.out) return;
    MV_AUDIO_EXTRACTION *x = nullptr;
    if (MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x) != 0) return;
    {
        std::lock_guard<std::mutex> g(o.ring->lock);
        o.ring->head = o.ring->count = 0;
    }
    MV_MOVIE_AUDIO_EXTRACTION_END(o.extract);
    o.extract = x;
    soundSeek(m, o);
    soundFill(o);
}

// Closes the track's own output, when it has one.
static void dropRouted(MV_PLAY_REC *p, MV_TRACK t)
{
    for (auto it = p->routed.begin(); it != p->routed.end(); ++it) {
        if (it->track != t) continue;
        soundClose(*it);
        p->routed.erase(it);
        return;
    }
}

static bool deviceListed(const char *device)
{
    char name[256];
    for (int32_t i = 0; AUD_DEVICE_NAME(i, name, sizeof name); i++)
        if (!strcmp(name, device)) return true;
    return false;
}

int32_t MV_SET_TRACK_SOUND_OUTPUT(MV_TRACK t, const char *device)
{
    if (!t || !t->movie || !t->media || t->media->handler != MV_SOUND_TYPE)
        return fail("Only a sound track has a sound output", MV_ERR_PARAM, "MV_SET_TRACK_SOUND_OUTPUT");
    MV_MOVIE m = t->movie;
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_PLAY_REC *p = playOf(m);
    const bool wasRouted = !t->soundDevice.empty();
    dropRouted(p, t);
    t->soundDevice.clear();
    int32_t rc = 0;
    if (device && *device) {
        SoundOut o;
        o.track = t;
        if (!deviceListed(device)) {
            rc = fail("No such sound output device: the track plays in the movie's mix", MV_ERR_PARAM, device);
        } else if ((rc = soundOpen(m, device, o)) == 0) {
            t->soundDevice = device;
            p->routed.push_back(o);
            soundFill(o);
        }
    }
    if (wasRouted || !t->soundDevice.empty()) soundRemix(m);
    return rc;
}

void MV_PLAY_TRACK_GONE(MV_MOVIE m, MV_TRACK t)
{
    if (!m->play) return;
    MV_PLAY_REC *p = m->play;
    dropRouted(p, t);
    for (auto it = p->decoders.begin(); it != p->decoders.end(); ++it) {
        if (it->media != t->media.get()) continue;
        decoderFree(*it);
        p->decoders.erase(it);
        break;
    }
    soundRemix(m);
}

const char *MV_GET_TRACK_SOUND_OUTPUT(MV_TRACK t) { return t && !t->soundDevice.empty() ? t->soundDevice.c_str() : nullptr; }

static const SoundOut *routedOut(MV_TRACK t)
{
    if (!t || !t->movie || !t->movie->play) return nullptr;
    for (const SoundOut &o : t->movie->play->routed)
        if (o.track == t) return &o;
    return nullptr;
}

uint64_t MV_GET_TRACK_SOUND_FRAMES(MV_TRACK t)
{
    const SoundOut *o = routedOut(t);
    return o ? AUD_FRAMES_PULLED(o->out) : 0;
}

int32_t MV_GET_TRACK_OUTPUT_LEVELS(MV_TRACK t, float *left, float *right, float *mix)
{
    if (!t || !t->movie) return fail("No track", MV_ERR_PARAM, "MV_GET_TRACK_OUTPUT_LEVELS");
    if (int32_t rc = MV_CHECK_THREAD(t->movie)) return rc;
    float ch[AUD_MAX_CHANNELS] = {}, mx = 0;
    if (const SoundOut *o = routedOut(t)) AUD_LEVELS(o->out, ch, &mx);
    if (left) *left = ch[0];
    if (right) *right = ch[1];
    if (mix) *mix = mx;
    return 0;
}

int32_t MV_GET_MOVIE_AUDIO_LEVELS(MV_MOVIE m, float *left, float *right, float *mix)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    float ch[AUD_MAX_CHANNELS] = {}, mx = 0;
    if (m->play && m->play->sound.out) AUD_LEVELS(m->play->sound.out, ch, &mx);
    if (left) *left = ch[0];
    if (right) *right = ch[1];
    if (mix) *mix = mx;
    return 0;
}

uint64_t MV_GET_MOVIE_SOUND_FRAMES(MV_MOVIE m) { return m && m->play ? AUD_FRAMES_PULLED(m->play->sound.out) : 0; }

int32_t MV_SET_MOVIE_RATE(MV_MOVIE m, int32_t rate)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    reanchor(m)->rate = rate;
    m->rate = rate;
    if (rate) m->play->done = false;
    soundFill(m);
    soundPause(m->play, rate == 0);
    return 0;
}

int32_t MV_GET_MOVIE_RATE(MV_MOVIE m)
{
    if (MV_CHECK_THREAD(m)) return 0;
    advance(m);
    return m->play->rate;
}

int32_t MV_SET_MOVIE_TIME(MV_MOVIE m, int64_t time)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    reanchor(m);
    m->currentTime = std::clamp<int64_t>(time, 0, m->duration());
    m->play->anchorTime = m->currentTime;
    m->play->done = false;
    soundSeek(m);
    return 0;
}

int64_t MV_GET_MOVIE_TIME(MV_MOVIE m)
{
    if (MV_CHECK_THREAD(m)) return 0;
    advance(m);
    return m->currentTime;
}

int32_t MV_SET_TIME_BASE_FLAGS(MV_MOVIE m, uint32_t flags)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    reanchor(m)->flags = flags;
    return 0;
}

int32_t MV_SET_MOVIE_ACTIVE(MV_MOVIE m, bool on)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    reanchor(m)->active = on;
    return 0;
}

int32_t MV_START_MOVIE(MV_MOVIE m) { return MV_SET_MOVIE_RATE(m, m ? m->preferredRate : 0); }
int32_t MV_STOP_MOVIE(MV_MOVIE m) { return MV_SET_MOVIE_RATE(m, 0); }

int32_t MV_GO_TO_BEGINNING_OF_MOVIE(MV_MOVIE m)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    int64_t start, end;
    segment(m, &start, &end);
    return MV_SET_MOVIE_TIME(m, start);
}

int32_t MV_GO_TO_END_OF_MOVIE(MV_MOVIE m)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    int64_t start, end;
    segment(m, &start, &end);
    return MV_SET_MOVIE_TIME(m, end);
}

int32_t MV_IS_MOVIE_DONE(MV_MOVIE m)
{
    if (MV_CHECK_THREAD(m)) return 0;
    advance(m);
    return m->play->done ? 1 : 0;
}

/* ---------------------------------------------------------------- video */

// Each 16 bytes of a v210 row hold six pixels as four little-endian words
// of three 10-bit components: U Y V, Y U Y, V Y U, Y V Y.
void MV_PACK_V210(const AVFrame *f, const MV_PIXELS *px)
{
    for (int32_t y = 0; y < px->height; y++) {
        const auto *Y = reinterpret_cast<const uint16_t *>(f->data[0] + y * f->linesize[0]);
        const auto *U = reinterpret_cast<const uint16_t *>(f->data[1] + y * f->linesize[1]);
        const auto *V = reinterpret_cast<const uint16_t *>(f->data[2] + y * f->linesize[2]);
        uint8_t *row = px->base + ptrdiff_t(y) * px->rowBytes;
        for (int32_t x = 0; x + 6 <= px->width; x += 6) {
            const uint16_t c[12] = {U[x / 2], Y[x], V[x / 2], Y[x + 1], U[x / 2 + 1], Y[x + 2],
                                    V[x / 2 + 1], Y[x + 3], U[x / 2 + 2], Y[x + 4], V[x / 2 + 2], Y[x + 5]};
            for (int w = 0; w < 4; w++) {
                const uint32_t v = uint32_t(c[3 * w] & 0x3FF) | (uint32_t(c[3 * w + 1] & 0x3FF) << 10) |
                                   (uint32_t(c[3 * w + 2] & 0x3FF) << 20);
                uint8_t *o = row + (x / 6) * 16 + 4 * w;
                o[0] = uint8_t(v), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v >> 16), o[3] = uint8_t(v >> 24);
            }
        }
    }
}

void MV_UNPACK_V210(const MV_PIXELS *px, AVFrame *f)
{
    for (int32_t y = 0; y < px->height; y++) {
        auto *Y = reinterpret_cast<uint16_t *>(f->data[0] + y * f->linesize[0]);
        auto *U = reinterpret_cast<uint16_t *>(f->data[1] + y * f->linesize[1]);
        auto *V = reinterpret_cast<uint16_t *>(f->data[2] + y * f->linesize[2]);
        const uint8_t *row = px->base + ptrdiff_t(y) * px->rowBytes;
        for (int32_t x = 0; x + 6 <= px->width; x += 6) {
            uint16_t c[12];
            for (int w = 0; w < 4; w++) {
                const uint8_t *i = row + (x / 6) * 16 + 4 * w;
                const uint32_t v = uint32_t(i[0]) | uint32_t(i[1]) << 8 | uint32_t(i[2]) << 16 | uint32_t(i[3]) << 24;
                for (int k = 0; k < 3; k++) c[3 * w + k] = uint16_t((v >> (10 * k)) & 0x3FF);
            }
            U[x / 2] = c[0], Y[x] = c[1], V[x / 2] = c[2], Y[x + 1] = c[3], U[x / 2 + 1] = c[4], Y[x + 2] = c[5];
            V[x / 2 + 1] = c[6], Y[x + 3] = c[7], U[x / 2 + 2] = c[8], Y[x + 4] = c[9], V[x / 2 + 2] = c[10];
            Y[x + 5] = c[11];
        }
    }
}

static TrackDecoder &decoderOf(MV_PLAY_REC *p, MV_MEDIA md)
{
    for (TrackDecoder &d : p->decoders)
        if (d.media == md) return d;
    p->decoders.push_back({});
    p->decoders.back().media = md;
    return p->decoders.back();
}

// The key frame at or before sample i (the first sample when none is marked).
static uint32_t keyBefore(MV_MEDIA md, uint32_t i)
{
    for (uint32_t k = i + 1; k-- > 0;)
        if (md->samples[k].sync) return k;
    return 0;
}

// The sample shown at a media time: the last one whose time shown is not
// after it (the first before them all); its index and the time it is shown at.
static int32_t shownSampleAt(TrackDecoder &d, int64_t mediaTime, uint32_t *index, int64_t *at)
{
    MV_MEDIA md = d.media;
    if (d.orderFor != md->samples.size()) {
        d.order.clear();
        d.reordered = std::any_of(md->samples.begin(), md->samples.end(), [](const MV_SAMPLE &s) { return s.shownAfter; });
        int64_t t = 0;
        for (uint32_t i = 0; d.reordered && i < md->samples.size(); t += md->samples[i++].duration)
            d.order.push_back({t + md->samples[i].shownAfter, i});
        std::sort(d.order.begin(), d.order.end());
        d.orderFor = md->samples.size();
    }
    if (!d.reordered) return MV_GET_MEDIA_SAMPLE2(md, mediaTime, nullptr, index, at, nullptr);
    if (d.order.empty()) return fail("The video has no samples", MV_ERR_PARAM, "shownSampleAt");
    auto it = std::upper_bound(d.order.begin(), d.order.end(), std::make_pair(mediaTime, UINT32_MAX));
    if (it != d.order.begin()) --it;
    *index = it->second;
    *at = it->first;
    return 0;
}

// The decoder placed at the key frame before sample i, opened for its
// description when it was not.
static int32_t decoderRestart(TrackDecoder &d, uint32_t i)
{
    MV_MEDIA md = d.media;
    const uint32_t key = keyBefore(md, i);
    const uint16_t desc = md->samples[key].desc;
    if (!d.codec || d.desc != desc) {
        avcodec_free_context(&d.codec);
        if (!desc || desc > md->descs.size()) return fail("A video sample without its description", MV_ERR_BAD_FILE, "drawSample");
        if (!(d.codec = MV_OPEN_VIDEO_DECODER(md->descs[desc - 1u], 0))) return MV_ERR_PARAM;
        d.desc = desc;
    } else {
        avcodec_flush_buffers(d.codec);
    }
    if (!d.frame) d.frame = av_frame_alloc();
    if (!d.packet) d.packet = av_packet_alloc();
    if (!d.frame || !d.packet) return fail("No memory for a video decoder", MV_ERR_MEM_FULL, "drawSample");
    d.sendNext = key;
    d.sendTime = 0;
    for (uint32_t k = 0; k < key; k++) d.sendTime += md->samples[k].duration;
    d.drained = d.ended = false;
    d.shownAt = INT64_MIN;
    d.samples = md->samples.size();
    return 0;
}

// The picture of sample i, shown at `at`, into d.frame: on from the
// samples decoded last when it follows them, from its key frame otherwise.
static int32_t decodeSample(TrackDecoder &d, uint32_t i, int64_t at)
{
    MV_MEDIA md = d.media;
    const bool same = d.codec && d.samples == md->samples.size();   // the samples were not edited
    if (same && d.shownAt == at) return 0;
    const bool onward = same && !d.ended && d.shownAt < at && keyBefore(md, i) <= d.sendNext &&
                        md->samples[i].desc == d.desc;
    if (!onward)
        if (int32_t rc = decoderRestart(d, i)) return rc;
    std::vector<uint8_t> &bytes = d.bytes;
    for (;;) {
        int rc = avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) {
            // A picture shown at or after the one asked for ends the search
            // (a codec that drops a picture shows the next).
            const int64_t pts = d.frame->pts == AV_NOPTS_VALUE ? at : d.frame->pts;
            if (pts >= at) {
                d.shownAt = pts;
                return 0;
            }
            continue;
        }
        if (rc != AVERROR(EAGAIN) || d.drained) break;
        if (d.sendNext >= md->samples.size()) {
            avcodec_send_packet(d.codec, nullptr);   // the pictures still held come out
            d.drained = true;
            continue;
        }
        if (MV_GET_MEDIA_SAMPLE2(md, d.sendTime, &bytes, nullptr, nullptr, nullptr)) return MV_ERR_BAD_FILE;
        av_packet_unref(d.packet);
        if (av_new_packet(d.packet, int(bytes.size())) < 0) return fail("No memory for a video sample", MV_ERR_MEM_FULL, "drawSample");
        memcpy(d.packet->data, bytes.data(), bytes.size());
        const MV_SAMPLE &smp = md->samples[d.sendNext++];
        if (smp.sync) d.packet->flags |= AV_PKT_FLAG_KEY;
        d.packet->dts = d.sendTime;
        d.packet->pts = d.sendTime + smp.shownAfter;
        d.packet->duration = smp.duration;
        d.sendTime += smp.duration;
        if (avcodec_send_packet(d.codec, d.packet) < 0) break;
    }
    d.ended = true;   // a decoder that failed or gave all it held starts afresh next time
    return fail("A video sample does not decode", MV_ERR_BAD_FILE, "drawSample");
}

// A picture (of any layout libswscale reads) scaled into the pixels.
static int32_t toPixels(MV_PLAY_REC *p, const uint8_t *const data[], const int lines[], AVPixelFormat from, int32_t w,
                        int32_t h, const MV_PIXELS *px)
{
    const char *info = "drawSample";
    const AVPixelFormat to = px->format == MV_PIXELS_32     ? AV_PIX_FMT_ARGB
                             : px->format == MV_PIXELS_2VUY ? AV_PIX_FMT_UYVY422
                                                            : AV_PIX_FMT_YUV422P10LE;
    p->sws = sws_getCachedContext(p->sws, w, h, from, px->width, px->height, to, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
    if (!p->sws) return fail("The video cannot be scaled", MV_ERR_PARAM, info);
    if (px->format == MV_PIXELS_V210) {
        AVFrame *tmp = av_frame_alloc();
        if (!tmp) return fail("No memory for a video frame", MV_ERR_MEM_FULL, info);
        tmp->format = to, tmp->width = px->width, tmp->height = px->height;
        if (av_frame_get_buffer(tmp, 0) < 0) {
            av_frame_free(&tmp);
            return fail("No memory for a video frame", MV_ERR_MEM_FULL, info);
        }
        sws_scale(p->sws, data, lines, 0, h, tmp->data, tmp->linesize);
        MV_PACK_V210(tmp, px);
        av_frame_free(&tmp);
    } else {
        uint8_t *dst[4] = {px->base};
        int dstLines[4] = {px->rowBytes};
        sws_scale(p->sws, data, lines, 0, h, dst, dstLines);
    }
    return 0;
}

/* ---------------------------------------------------------------- the tracks drawn */

// Where a track's picture lies in the movie: its rectangle through its
// matrix (scaled and moved; a rotation is not drawn).
struct Place {
    double left, top, right, bottom;
};
static Place placeOf(const MV_TRACK_REC &t)
{
    const double sx = t.matrix[0] / 65536.0, sy = t.matrix[4] / 65536.0;
    const double tx = t.matrix[6] / 65536.0, ty = t.matrix[7] / 65536.0;
    return {tx, ty, tx + t.width / 65536.0 * sx, ty + t.height / 65536.0 * sy};
}

// A track that draws a picture: enabled video, text, and a time code set to show.
static bool drawsPicture(const MV_TRACK_REC &t)
{
    if (!t.enabled || !t.media) return false;
    const uint32_t h = t.media->handler;
    return h == MV_VIDEO_TYPE || h == MV_TEXT_TYPE || (h == MV_TIMECODE_TYPE && (t.media->tcDisplay.flags & MV_TC_SHOW_TIMECODE));
}

// One track's part of a frame: where it goes in the pixels and what it shows.
struct Layer {
    MV_TRACK track;
    int64_t mediaTime;
    int32_t left, top, width, height;   // in the pixels
};

// The tracks that show something at a movie time, back to front: the
// higher layer behind, tracks of one layer in their order. The movie's
// picture is the rectangle round all their places, scaled to the pixels;
// tracks without a size fill the pixels.
static std::vector<Layer> layersAt(MV_MOVIE m, int64_t time, const MV_PIXELS *px, bool *any)
{
    std::vector<MV_TRACK> tracks;
    for (auto &t : m->tracks)
        if (drawsPicture(*t)) tracks.push_back(t.get());
    *any = !tracks.empty();
    std::stable_sort(tracks.begin(), tracks.end(), [](MV_TRACK a, MV_TRACK b) { return a->layer > b->layer; });
    Place box{0, 0, 0, 0};
    bool boxed = false;
    for (MV_TRACK t : tracks) {
        const Place pl = placeOf(*t);
        if (pl.right <= pl.left || pl.bottom <= pl.top) continue;
        if (!boxed) box = pl;
        box = {std::min(box.left, pl.left), std::min(box.top, pl.top), std::max(box.right, pl.right),
               std::max(box.bottom, pl.bottom)};
        boxed = true;
    }
    std::vector<Layer> out;
    for (MV_TRACK t : tracks) {
        const int64_t mt = MV_TRACK_TIME_TO_MEDIA_TIME(t, time, nullptr);
        if (mt < 0) continue;
        Layer l{t, mt, 0, 0, px->width, px->height};
        const Place pl = placeOf(*t);
        if (boxed && pl.right > pl.left && pl.bottom > pl.top) {
            const double sx = px->width / (box.right - box.left), sy = px->height / (box.bottom - box.top);
            l.left = int32_t(std::lround((pl.left - box.left) * sx));
            l.top = int32_t(std::lround((pl.top - box.top) * sy));
            l.width = std::min(int32_t(std::lround((pl.right - box.left) * sx)), px->width) - l.left;
            l.height = std::min(int32_t(std::lround((pl.bottom - box.top) * sy)), px->height) - l.top;
        }
        if (l.width > 0 && l.height > 0) out.push_back(l);
    }
    return out;
}

// The graphics modes a video track is drawn with; any other copies.
enum : int16_t { kModeBlend = 0x20, kModeStraightAlpha = 0x100, kModeStraightAlphaBlend = 0x104 };
// The blend weight of the movies this layer writes and reads (their op colour's 0x8000 of 0xFFFF).
constexpr uint32_t kOpWeight = 0x8000 * 255 / 0xFFFF;

// An ARGB picture of the layer's size blended into the canvas at its place.
static void blendPiece(MV_PLAY_REC *p, const Layer &l, int32_t canvasWidth, int16_t mode)
{
    for (int32_t y = 0; y < l.height; y++) {
        const uint8_t *s = p->piece.data() + size_t(y) * size_t(l.width) * 4;
        uint8_t *d = p->canvas.data() + (size_t(l.top + y) * size_t(canvasWidth) + size_t(l.left)) * 4;
        if (mode != kModeBlend && mode != kModeStraightAlpha && mode != kModeStraightAlphaBlend) {
            memcpy(d, s, size_t(l.width) * 4);
            for (int32_t x = 0; x < l.width; x++) d[4 * x] = 0xFF;
            continue;
        }
        for (int32_t x = 0; x < l.width; x++, s += 4, d += 4) {
            uint32_t a = mode == kModeBlend ? kOpWeight : s[0];
            if (mode == kModeStraightAlphaBlend) a = a * kOpWeight / 255;
            for (int c = 1; c < 4; c++) d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
        }
    }
}

// A track's decoded picture at its place in the canvas.
static int32_t composeVideo(MV_PLAY_REC *p, const Layer &l, int32_t canvasWidth)
{
    TrackDecoder &d = decoderOf(p, l.track->media.get());
    uint32_t index = 0;
    int64_t at = 0;
    if (int32_t rc = shownSampleAt(d, l.mediaTime, &index, &at)) return rc;
    if (int32_t rc = decodeSample(d, index, at)) return rc;
    AVFrame *f = d.frame;
    d.sws = sws_getCachedContext(d.sws, f->width, f->height, AVPixelFormat(f->format), l.width, l.height,
                                 AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d.sws) return fail("The video cannot be scaled", MV_ERR_PARAM, "drawSample");
    p->piece.resize(size_t(l.width) * size_t(l.height) * 4);
    uint8_t *dst[4] = {p->piece.data()};
    int lines[4] = {l.width * 4};
    sws_scale(d.sws, f->data, f->linesize, 0, f->height, dst, lines);
    blendPiece(p, l, canvasWidth, l.track->media->graphicsMode);
    return 0;
}

// Text samples carry no size: drawn at the size the text tracks are made with.
constexpr uint16_t kTextSize = 18;

// A time-code or text track's picture: its colours behind, its text drawn
// by the GUI's text drawing, opaque at its place in the canvas.
static int32_t composeText(MV_PLAY_REC *p, const Layer &l, int32_t canvasWidth, int64_t time)
{
    MV_MEDIA md = l.track->media.get();
    const bool tc = md->handler == MV_TIMECODE_TYPE;
    std::string text;
    MV_TEXT_DESC td{};
    if (!tc) {
        std::vector<uint8_t> bytes;
        uint32_t index = 0;
        if (int32_t rc = MV_GET_MEDIA_SAMPLE2(md, l.mediaTime, &bytes, &index, nullptr, nullptr)) return rc;
        const uint16_t desc = md->samples[index].desc;
        if (!MV_TEXT_DESC_READ(md->descs[desc - 1u], &td)) return fail("A text sample without its description", MV_ERR_BAD_FILE, "drawText");
        text = MV_TEXT_SAMPLE_READ(bytes);
    }
    const MV_TC_DISPLAY &tcd = md->tcDisplay;
    const uint16_t *back = tc ? tcd.back : td.back, *fore = tc ? tcd.fore : td.fore;
    CPGDI g{};
    if (GDI_NEW(&g, uint16_t(l.width), uint16_t(l.height), 7, 0) != 1) return fail("No memory for a text picture", MV_ERR_MEM_FULL, "drawText");
    CPGDISAVE save{};
    GDI_ENTER(&g, &save);
    const CP_RGB keep = g.port->fore;
    g.port->fore = {back[0], back[1], back[2]};
    RAS_PAINT_RECT(g.port, &g.bounds);
    g.port->fore = keep;
    GDI_SET_FORE_RGB(&g, fore[0], fore[1], fore[2]);
    int32_t rc = 0;
    if (tc) {
        GDI_SET_TEXT_SPECS(&g, nullptr, tcd.face, uint16_t(tcd.size ? tcd.size : 10));
        rc = MV_TIMECODE_DRAW(l.track, time, &g, g.bounds);
    } else {
        GDI_SET_TEXT_SPECS(&g, nullptr, 0, kTextSize);
        uint8_t pstr[256];
        pstr[0] = uint8_t(std::min<size_t>(text.size(), 255));
        memcpy(pstr + 1, text.data(), pstr[0]);
        rc = DRW_STRING_BOX(&g, pstr, g.bounds, td.justification == 1);
    }
    p->piece.resize(size_t(l.width) * size_t(l.height) * 4);
    for (int32_t y = 0; y < l.height; y++)
        for (int32_t x = 0; x < l.width; x++) {
            const uint32_t v = RAS_GET_PIXEL(g.port, x, y);
            uint8_t *o = p->piece.data() + (size_t(y) * size_t(l.width) + size_t(x)) * 4;
            o[0] = 0xFF, o[1] = uint8_t(v >> 16), o[2] = uint8_t(v >> 8), o[3] = uint8_t(v);
        }
    GDI_LEAVE(&g, &save);
    GDI_DISPOSE(&g);
    if (rc) return rc;
    blendPiece(p, l, canvasWidth, 0);
    return 0;
}

// What a layer shows at its media time (redrawn when it changes): the
// sample of a video or text track, the frame of a time code.
static int64_t shownKey(MV_PLAY_REC *p, const Layer &l)
{
    MV_MEDIA md = l.track->media.get();
    uint32_t index = 0;
    int64_t at = 0;
    if (md->handler == MV_VIDEO_TYPE) {
        if (shownSampleAt(decoderOf(p, md), l.mediaTime, &index, &at)) return -1;
        return index;
    }
    if (md->handler == MV_TEXT_TYPE) return MV_GET_MEDIA_SAMPLE2(md, l.mediaTime, nullptr, &index, nullptr, nullptr) ? -1 : index;
    MV_TIMECODE_DEF def{};
    if (md->descs.empty() || !MV_TIMECODE_DESC_READ(md->descs[0], &def) || !def.frameDuration) return -1;
    return int64_t(__int128(l.mediaTime) * def.timeScale / (__int128(md->timeScale) * def.frameDuration));
}

static std::vector<int64_t> shownKeys(MV_PLAY_REC *p, const std::vector<Layer> &layers)
{
    std::vector<int64_t> keys;
    for (const Layer &l : layers) keys.insert(keys.end(), {int64_t(l.track->id), shownKey(p, l)});
    return keys;
}

// The movie's frame at a movie time into the pixels: every track that
// draws a picture, back to front over black, each with its graphics mode.
// A lone video track copied over the whole picture goes straight into the
// pixels.
static int32_t drawMovie(MV_MOVIE m, int64_t time, const MV_PIXELS *px)
{
    MV_PLAY_REC *p = playOf(m);
    bool any = false;
    const std::vector<Layer> layers = layersAt(m, time, px, &any);
    if (!any) return fail("The movie has no video", MV_ERR_PARAM, "MV_GET_MOVIE_FRAME");
    if (layers.empty()) return fail("The video shows nothing at that time", MV_ERR_PARAM, "MV_GET_MOVIE_FRAME");
    const Layer &only = layers[0];
    const int16_t mode = only.track->media->graphicsMode;
    if (layers.size() == 1 && only.track->media->handler == MV_VIDEO_TYPE && only.width == px->width &&
        only.height == px->height && mode != kModeBlend && mode != kModeStraightAlpha && mode != kModeStraightAlphaBlend) {
        TrackDecoder &d = decoderOf(p, only.track->media.get());
        uint32_t index = 0;
        int64_t at = 0;
        if (int32_t rc = shownSampleAt(d, only.mediaTime, &index, &at)) return rc;
        if (int32_t rc = decodeSample(d, index, at)) return rc;
        if (int32_t rc = toPixels(p, d.frame->data, d.frame->linesize, AVPixelFormat(d.frame->format), d.frame->width,
                                  d.frame->height, px))
            return rc;
    } else {
        p->canvas.assign(size_t(px->width) * size_t(px->height) * 4, 0);
        for (size_t i = 0; i < p->canvas.size(); i += 4) p->canvas[i] = 0xFF;
        for (const Layer &l : layers) {
            const int32_t rc = l.track->media->handler == MV_VIDEO_TYPE ? composeVideo(p, l, px->width)
                                                                        : composeText(p, l, px->width, time);
            if (rc) return rc;
        }
        const uint8_t *data[4] = {p->canvas.data()};
        const int lines[4] = {px->width * 4};
        if (px->format == MV_PIXELS_32) {
            for (int32_t y = 0; y < px->height; y++)
                memcpy(px->base + ptrdiff_t(y) * px->rowBytes, p->canvas.data() + size_t(y) * size_t(lines[0]),
                       size_t(lines[0]));
        } else if (int32_t rc = toPixels(p, data, lines, AV_PIX_FMT_ARGB, px->width, px->height, px)) {
            return rc;
        }
    }
    p->shown = shownKeys(p, layers);
    p->shownBase = px->base, p->shownWidth = px->width, p->shownHeight = px->height;
    return 0;
}

static bool pixelsFit(const MV_PIXELS *px)
{
    if (!px || !px->base || px->width <= 0 || px->height <= 0) return false;
    const int64_t need = px->format == MV_PIXELS_32 ? int64_t(px->width) * 4
                         : px->format == MV_PIXELS_2VUY ? int64_t(px->width) * 2
                         : px->format == MV_PIXELS_V210 ? (int64_t(px->width) + 47) / 48 * 128
                                                        : -1;
    return need > 0 && px->rowBytes >= need && (px->format != MV_PIXELS_V210 || px->width % 6 == 0);
}

int32_t MV_SET_MOVIE_GWORLD(MV_MOVIE m, const MV_PIXELS *px)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (px && !pixelsFit(px)) return fail("Pixels the video cannot be drawn into", MV_ERR_PARAM, "MV_SET_MOVIE_GWORLD");
    MV_PLAY_REC *p = playOf(m);
    if (p->ownSurface) return fail("The movie is full screen", MV_ERR_PARAM, "MV_SET_MOVIE_GWORLD");
    p->surface = nullptr;
    p->boxedIn = nullptr;
    p->hasPixels = px != nullptr;
    if (px) p->px = *px;
    p->shown.clear();
    return 0;
}

// The content pixels of the movie's surface, as they are now.
static bool surfacePixels(MV_PLAY_REC *p)
{
    if (!p->surface) return p->hasPixels;
    int32_t rowBytes = 0;
    uint8_t *base = PLAT_COMP_PIXELS(p->surface, &rowBytes);
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(p->surface), st = PLAT_COMP_GET_STRUCTURE(p->surface);
    if (!base || c.right <= c.left || c.bottom <= c.top) return false;
    int32_t top = 0, left = 0, bottom = c.bottom - c.top, right = c.right - c.left;
    if (p->boxedIn) {
        // The box in content coordinates, clipped to the content.
        const MV_RECT &b = p->boxedIn->box;
        top = std::max<int32_t>(top, b.top), left = std::max<int32_t>(left, b.left);
        bottom = std::min<int32_t>(bottom, b.bottom), right = std::min<int32_t>(right, b.right);
        if (right <= left || bottom <= top) return false;
    }
    p->px = {base + ptrdiff_t(c.top - st.top + top) * rowBytes + ptrdiff_t(c.left - st.left + left) * 4, rowBytes,
             right - left, bottom - top, MV_PIXELS_32};
    return true;
}

// Whether the pixels moved or changed size since the last frame drawn.
static bool pixelsMoved(const MV_PLAY_REC *p)
{
    return p->px.base != p->shownBase || p->px.width != p->shownWidth || p->px.height != p->shownHeight;
}

// After a frame went to the surface: its content is to be composed again.
static void surfaceDrawn(MV_PLAY_REC *p)
{
    if (!p->surface) return;
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(p->surface), st = PLAT_COMP_GET_STRUCTURE(p->surface);
    const PLAT_RECT local = {int16_t(c.top - st.top), int16_t(c.left - st.left), int16_t(c.bottom - st.top),
                             int16_t(c.right - st.left)};
    PLAT_COMP_INVAL(p->surface, &local);
}

int32_t MV_SET_MOVIE_SURFACE(MV_MOVIE m, PLAT_SURFACE *s)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_PLAY_REC *p = playOf(m);
    if (p->ownSurface) return fail("The movie is full screen", MV_ERR_PARAM, "MV_SET_MOVIE_SURFACE");
    p->surface = s;
    p->boxedIn = nullptr;
    p->hasPixels = s != nullptr;
    p->shown.clear();
    return 0;
}

int32_t MV_SET_MOVIE_SURFACE_BOXED(MV_MOVIE m, PLAT_SURFACE *s)
{
    if (int32_t rc = MV_SET_MOVIE_SURFACE(m, s)) return rc;
    m->play->boxedIn = s ? m : nullptr;
    return 0;
}

int32_t MV_BEGIN_FULL_SCREEN(MV_MOVIE m, PLAT_SURFACE **out)
{
    if (out) *out = nullptr;
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_PLAY_REC *p = playOf(m);
    if (p->ownSurface) return fail("The movie is full screen already", MV_ERR_PARAM, "MV_BEGIN_FULL_SCREEN");
    PLAT_SURFACE *s = PLAT_COMP_NEW(PLAT_COMP_GET_DESKTOP(), 0);
    if (!s) return fail("No surface for full screen", MV_ERR_MEM_FULL, "MV_BEGIN_FULL_SCREEN");
    PLAT_COMP_SET_FRAME(s, 0, 0, 0, 0);
    PLAT_COMP_SHOW(s, 1);
    MV_SET_MOVIE_SURFACE(m, s);
    p->ownSurface = true;
    if (out) *out = s;
    return 0;
}

int32_t MV_END_FULL_SCREEN(MV_MOVIE m)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_PLAY_REC *p = playOf(m);
    if (!p->ownSurface) return fail("The movie is not full screen", MV_ERR_PARAM, "MV_END_FULL_SCREEN");
    PLAT_COMP_DISPOSE(&p->surface);
    p->ownSurface = false;
    p->hasPixels = false;
    return 0;
}

int32_t MV_GET_MOVIE_FRAME(MV_MOVIE m, int64_t time, const MV_PIXELS *px)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (!pixelsFit(px)) return fail("Pixels the video cannot be drawn into", MV_ERR_PARAM, "MV_GET_MOVIE_FRAME");
    return drawMovie(m, time, px);
}

int32_t MV_PREROLL_MOVIE(MV_MOVIE m, int64_t time, int32_t rate)
{
    if (int32_t rc = MV_SET_MOVIE_TIME(m, time)) return rc;
    (void)rate;
    MV_PLAY_REC *p = playOf(m);
    soundFill(m);
    if (!p->hasPixels || !surfacePixels(p)) return 0;
    const int32_t rc = MV_GET_MOVIE_FRAME(m, m->currentTime, &p->px);
    if (!rc) surfaceDrawn(p);
    return rc;
}

int32_t MV_MOVIES_TASK(MV_MOVIE m)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    advance(m);
    MV_PLAY_REC *p = m->play;
    soundFill(m);
    if (p->rate == 0 && !p->done) soundPause(p, true);   // at the end the tail still plays
    if (!p->hasPixels || !p->active) return 0;
    // Draw only when the current time shows something else.
    if (!surfacePixels(p)) return 0;
    const int64_t time = std::min(m->currentTime, m->duration() - 1);
    bool any = false;
    const std::vector<Layer> layers = layersAt(m, time, &p->px, &any);
    if (layers.empty() || (shownKeys(p, layers) == p->shown && !pixelsMoved(p))) return 0;
    const int32_t rc = drawMovie(m, time, &p->px);
    if (!rc) surfaceDrawn(p);
    return rc;
}

int32_t MV_UPDATE_MOVIE(MV_MOVIE m)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_PLAY_REC *p = playOf(m);
    p->shown.clear();
    if (!p->hasPixels || !p->active) return 0;
    return MV_MOVIES_TASK(m);
}
