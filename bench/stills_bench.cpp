// Still images: decoding a 720 x 576 JPEG file through our file source
// against the JPEG library's own stdio source (both open the same file,
// decode every row into one pixel block and close it); our GIF LZW
// compressor against FFmpeg's GIF encoder on the same 720 x 576 eight-bit
// picture (both compress every pixel once, with a 256-colour table).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "media/cpimage.h"
#include "media/imggif.h"
#include "media/imgjpeg.h"

namespace {

constexpr int kW = 720, kH = 576;

// A picture with gradients and some texture: rows of red, green, blue.
std::vector<uint8_t> stillsPicture(int comps)
{
    // Rows are packed without padding, comps bytes to a pixel.
    std::vector<uint8_t> p(size_t(kW) * kH * comps);
    // The fixed seed gives the same picture on every call, so both GIF encoders compress identical
    // bytes.
    uint32_t seed = 1;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            seed = seed * 1103515245u + 12345u;
            // Texture of 0 to 7, taken from bits 16 to 18 because the low bits of such a generator
            // repeat after short periods.
            const uint8_t t = uint8_t((seed >> 16) & 7);
            uint8_t *q = &p[(size_t(y) * kW + x) * comps];
            // The gradient reaches 254 at x = 719. With a texture of 7 the sum is 261, which the
            // cast to eight bits stores as 5.
            q[0] = uint8_t(x * 255 / kW + t);
            if (comps == 3) q[1] = uint8_t(y * 255 / kH + t), q[2] = uint8_t((x + y) / 6 + t);
        }
    return p;
}

// The test file, written once with the library's own stdio destination.
const std::string &stillsJpegFile()
{
    // The lambda runs on the first call only, and later calls return the same path. The process id
    // in the name keeps runs at the same time from sharing a file.
    static const std::string path = [] {
        const char *tmp = getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/stills_bench." + std::to_string(getpid()) + ".jpg";
        const std::vector<uint8_t> px = stillsPicture(3);
        FILE *f = fopen(p.c_str(), "wb");
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        // The error handler goes in before the create call, which may already report through it.
        // The standard handler ends the process on a fatal error.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = kW, c.image_height = kH, c.input_components = 3, c.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first. They also reset the
        // quality, so jpeg_set_quality has to follow.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 85, FALSE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            // The row type has no const, but compression only reads the samples.
            // jpeg_write_scanlines advances next_scanline, which ends the loop.
            JSAMPROW row = const_cast<uint8_t *>(&px[size_t(c.next_scanline) * kW * 3]);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // The library does not close the stream, and jpeg_finish_compress still writes to it, so
        // it is closed last.
        fclose(f);
        return p;
    }();
    return path;
}

void stillsCore()
{
    // The static makes the core start once, however many times the benchmark function is entered.
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
}

void BM_StillsOurJpegDecode(benchmark::State &st)
{
    stillsCore();
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC(stillsJpegFile().c_str(), &spec, 0)) {
        st.SkipWithError("no test file");
        return;
    }
    // One block of 1,244,160 bytes serves all iterations and is allocated before the timing, like
    // the vector on the library's side.
    void *pixels = MEM_NEW_PTR(kW * kH * 3, MEM_F_ALLOC);
    for (auto _ : st) {
        uint32_t size = 0;
        if (!_CP_IMAGE_JPEG_DECODE(nullptr, nullptr, &pixels, &size, nullptr, &spec, nullptr, 0)) st.SkipWithError("decode");
        benchmark::DoNotOptimize(size);
    }
    MEM_DISPOSE_PTR(&pixels);
    // Takes queued core messages until none is left, after the timed loop.
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
}

void BM_StillsLibjpegStdioDecode(benchmark::State &st)
{
    std::vector<uint8_t> pixels(size_t(kW) * kH * 3);
    const std::string &path = stillsJpegFile();
    for (auto _ : st) {
        FILE *f = fopen(path.c_str(), "rb");
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        // jpeg_start_decompress has set output_height. Every row must be read, as
        // jpeg_finish_decompress treats a picture with rows left over as an error.
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &pixels[size_t(d.output_scanline) * kW * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        fclose(f);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_StillsOurGifEncode(benchmark::State &st)
{
    const std::vector<uint8_t> px = stillsPicture(1);
    std::vector<uint8_t> out;
    for (auto _ : st) {
        // clear keeps the vector's capacity, so later iterations need not grow it again for the
        // same output.
        out.clear();
        _CP_IMAGE_EXT_SAVE_GIF_CMP_IM(px.data(), kW, kW, kH, &out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the pixels that go in, 414,720 bytes a picture, not the GIF bytes that come out, so
    // both encoders' rates have the same base.
    st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH);
}

void BM_StillsFfmpegGifEncode(benchmark::State &st)
{
    const std::vector<uint8_t> px = stillsPicture(1);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec) {
        st.SkipWithError("no GIF encoder");
        return;
    }
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_PAL8, frame->width = kW, frame->height = kH;
    // The buffer is sized from the format, width and height, so those must already be set.
    av_frame_get_buffer(frame, 0);
    // Copied row by row because linesize may be wider than 720 where rows are padded for
    // alignment.
    for (int y = 0; y < kH; y++) memcpy(frame->data[0] + size_t(y) * frame->linesize[0], &px[size_t(y) * kW], kW);
    auto *pal = reinterpret_cast<uint32_t *>(frame->data[1]);
    // A paletted frame keeps its table in data[1], one 32-bit entry a colour with alpha on top.
    // These are opaque greys: entry 128 is 0xFF808080.
    for (uint32_t i = 0; i < 256; i++) pal[i] = 0xFF000000u | i << 16 | i << 8 | i;
    AVPacket *pkt = av_packet_alloc();
    for (auto _ : st) {
        // A fresh encoder each time: each picture is a whole, independent image.
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->width = kW, ctx->height = kH, ctx->pix_fmt = AV_PIX_FMT_PAL8, ctx->time_base = {1, 25};
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            st.SkipWithError("open");
            avcodec_free_context(&ctx);
            break;
        }
        // The loop after this takes packets until the encoder reports that it has none left.
        avcodec_send_frame(ctx, frame);
        while (avcodec_receive_packet(ctx, pkt) >= 0) av_packet_unref(pkt);
        avcodec_free_context(&ctx);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kW * kH);
    av_packet_free(&pkt);
    av_frame_free(&frame);
}

}  // namespace

BENCHMARK(BM_StillsOurJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillsLibjpegStdioDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillsOurGifEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillsFfmpegGifEncode)->Unit(benchmark::kMillisecond);

// Written out instead of using the library's main macro, so that the test file can be removed
// after the runs.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If no JPEG benchmark was selected, this call writes the file first and then removes it.
    unlink(stillsJpegFile().c_str());
    return 0;
}
