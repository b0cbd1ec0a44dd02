/*
 * mvsndcv.cpp -- MV_SOUND_CONVERTER_*: sound conversion over libswresample
 * (formats in mvsndcv.h). Samples pass through host-order 16-bit, which
 * every format here fits.
 */
#include "media/mvsndcv.h"

#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/movie.h"

// The frames one call takes, so sizes stay well inside int.
constexpr uint32_t kMaxFrames = 1u << 22;

// One converter serves one stream at a time: swr carries the filter's tail from call to call, so
// two sounds fed through it in turn would run into each other. in and out are scratch buffers,
// kept here only to reuse their storage.
struct MV_SOUND_CONVERTER {
    SwrContext *swr = nullptr;
    MV_SOUND_FORMAT from{}, to{};
    std::vector<int16_t> in, out;
};

static int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

int32_t MV_SOUND_BYTES_PER_SAMPLE(uint32_t format)
{
    return format == MV_FOUR("twos") || format == MV_FOUR("sowt") ? 2 : format == MV_FOUR("raw ") ? 1 : 0;
}

// Whatever is neither 'twos' nor 'sowt' is read as 8-bit, so callers check the format with
// MV_SOUND_BYTES_PER_SAMPLE first. An 8-bit 128 is silence and gives 0; 0 gives -32768 and 255
// gives 32512.
void MV_SOUND_TO_S16(uint32_t format, const uint8_t *in, uint32_t count, int16_t *out)
{
    for (uint32_t i = 0; i < count; i++) {
        if (format == MV_FOUR("twos")) out[i] = int16_t(CORE_GET_BE16(in + 2 * i));
        else if (format == MV_FOUR("sowt")) out[i] = int16_t(uint16_t(in[2 * i] | (in[2 * i + 1] << 8)));
        else out[i] = int16_t((int(in[i]) - 128) * 256);
    }
}

static bool valid(const MV_SOUND_FORMAT &f)
{
    return MV_SOUND_BYTES_PER_SAMPLE(f.format) && f.rate >= 1000 && f.rate <= 384000 && f.channels >= 1 && f.channels <= 8;
}

int32_t MV_SOUND_CONVERTER_OPEN(const MV_SOUND_FORMAT &from, const MV_SOUND_FORMAT &to, MV_SOUND_CONVERTER **out)
{
    if (!out) return fail("No place for the sound converter", MV_ERR_PARAM, "MV_SOUND_CONVERTER_OPEN");
    *out = nullptr;
    if (!valid(from) || !valid(to)) return fail("A sound format no converter takes", MV_ERR_PARAM, "MV_SOUND_CONVERTER_OPEN");
    auto *c = new MV_SOUND_CONVERTER;
    c->from = from;
    c->to = to;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, to.channels);
    int rc = swr_alloc_set_opts2(&c->swr, &outLayout, AV_SAMPLE_FMT_S16, to.rate, &inLayout, AV_SAMPLE_FMT_S16,
                                 from.rate, 0, nullptr);
    // Mono and stereo as the mixer places them: mono copied to both sides,
    // the sides averaged into mono.
    static const double kMonoToStereo[2] = {1.0, 1.0}, kStereoToMono[2] = {0.5, 0.5};
    // The matrix has one row for each output channel, and the last argument is the step between
    // rows, here the input channel count. It must be set before swr_init, which otherwise builds a
    // mix of its own.
    if (rc >= 0 && from.channels == 1 && to.channels == 2) rc = swr_set_matrix(c->swr, kMonoToStereo, 1);
    if (rc >= 0 && from.channels == 2 && to.channels == 1) rc = swr_set_matrix(c->swr, kStereoToMono, 2);
    if (rc >= 0) rc = swr_init(c->swr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0) {
        // swr_free accepts a null context, so this also clears up when the allocation itself
        // failed. *out has been null since entry and stays so.
        MV_SOUND_CONVERTER_CLOSE(c);
        return fail("The sound converter does not start", MV_ERR_PARAM, "swr_init");
    }
    *out = c;
    return 0;
}

int32_t MV_SOUND_CONVERTER_CONVERT(MV_SOUND_CONVERTER *c, const uint8_t *in, uint32_t frames, std::vector<uint8_t> *out)
{
    if (!c || !out || (frames && !in) || frames > kMaxFrames)
        return fail("No sound to convert", MV_ERR_PARAM, "MV_SOUND_CONVERTER_CONVERT");
    // The frame limit keeps the product in range: 4194304 frames of 8 channels are 33554432
    // samples.
    const uint32_t inSamples = frames * uint32_t(c->from.channels);
    c->in.resize(inSamples);
    MV_SOUND_TO_S16(c->from.format, in, inSamples, c->in.data());
    // An upper bound that counts the samples swr already holds as well as this input. frames alone
    // would not do, since a rate change alters the count: 1000 frames at 22050 become about 2000
    // at 44100.
    const int room = swr_get_out_samples(c->swr, int(frames));
    if (room < 0) return fail("The sound converter failed", MV_ERR_PARAM, "swr_get_out_samples");
    c->out.resize(size_t(room + 1) * size_t(c->to.channels));
    // A null input, not merely a count of zero, is what tells swr_convert to flush the samples it
    // holds.
    const uint8_t *src = frames ? reinterpret_cast<const uint8_t *>(c->in.data()) : nullptr;
    auto *dst = reinterpret_cast<uint8_t *>(c->out.data());
    const int got = swr_convert(c->swr, &dst, room + 1, frames ? &src : nullptr, int(frames));
    if (got < 0) return fail("The sound converter failed", MV_ERR_PARAM, "swr_convert");
    // got is what was really delivered, often less than room; the rest of c->out is stale and must
    // not be copied.
    const size_t outSamples = size_t(got) * size_t(c->to.channels);
    const size_t at = out->size();
    out->resize(at + outSamples * size_t(MV_SOUND_BYTES_PER_SAMPLE(c->to.format)));
    uint8_t *o = out->data() + at;
    for (size_t i = 0; i < outSamples; i++) {
        // The 8-bit case keeps the high byte and moves zero to 128, so -32768 gives 0 and 32512
        // gives 255. This undoes MV_SOUND_TO_S16 exactly.
        const auto v = uint16_t(c->out[i]);
        if (c->to.format == MV_FOUR("twos")) CORE_PUT_BE16(o + 2 * i, v);
        else if (c->to.format == MV_FOUR("sowt")) o[2 * i] = uint8_t(v), o[2 * i + 1] = uint8_t(v >> 8);
        else o[i] = uint8_t((c->out[i] >> 8) + 128);
    }
    return 0;
}

void MV_SOUND_CONVERTER_CLOSE(MV_SOUND_CONVERTER *c)
{
    if (!c) return;
    swr_free(&c->swr);
    delete c;
}
