// bench/dvsound_bench.cpp: the sound of DV frames, ours against libavformat.
//
// Both work on the same 250 PAL frames with 48 kHz stereo sound (ten
// seconds from ffmpeg's test sources), held in memory. Ours describes each
// frame, takes its sound out and puts it back in (DV_STD_FRAME2DATA-
// DESCRIPTION, DV_STD_EXTRACT_AUDIO_SAMPLES, DV_STD_MUX_AUDIO_SAMPLES); the
// peer is libavformat's DV demuxer reading the frames from memory and
// delivering their sound as packets (it takes the sound out only). Items
// are frames; the per-frame time is noted.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ratio.h"
#include "media/dvframe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace {
// Runs the same generated DV frames through two sound paths. One helper makes the frames with the
// ffmpeg command and keeps them for both benchmarks, which skip when it returns nothing. Ours
// works on a private copy, frame by frame; the peer reads the shared bytes through a callback that
// acts as its file.
constexpr uint32_t kFrames = 250;

const std::vector<uint8_t> &palFrames()
{
    // Filled by the first call that succeeds; after a failure it stays empty, and the next call
    // tries again.
    static std::vector<uint8_t> bytes;
    if (!bytes.empty()) return bytes;
    char t[] = "/tmp/keld-dvbench-XXXXXX";
    const std::string dir = mkdtemp(t);
    const std::string file = dir + "/pal.dif";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                            "'aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*997*t):s=48000' -t " +
                            std::to_string(kFrames / 25) + " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv " + file;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The file goes first, as a folder can only be removed when empty.
    std::remove(file.c_str());
    std::remove(dir.c_str());
    // Anything but exactly 250 whole frames is dropped, so indexing by frame stays inside the
    // buffer.
    if (bytes.size() != size_t(kFrames) * DV_FRAME_625) bytes.clear();
    return bytes;
}

void BM_DvSoundOurs(benchmark::State &st)
{
    // A copy, because the sound is written back into the frames and the peer must read them
    // unchanged.
    std::vector<uint8_t> frames = palFrames();
    if (frames.empty()) return st.SkipWithError("no ffmpeg");
    std::vector<uint8_t> sound(DV_AUDIO_SAMPLES_MAX * 2);
    for (auto _ : st) {
        for (uint32_t k = 0; k < kFrames; k++) {
            uint8_t *f = &frames[size_t(k) * DV_FRAME_625];
            DATA_DESCRIPTION d{};
            // Comes first: the description guides the extraction and gives the count for putting
            // the sound back. With 1920 sound frames in a picture, 3840 and 1920 are passed below.
            DV_STD_FRAME2DATADESCRIPTION(f, DV_FRAME_625, &d);
            DV_STD_EXTRACT_AUDIO_SAMPLES(0, f, sound.data(), nullptr, nullptr, &d, nullptr);
            DV_STD_MUX_AUDIO_SAMPLES(f, sound.data(), d.audioFramesPerSample * 2, 48000, 2, 16, 0,
                                     d.audioFramesPerSample);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    keld_bench::note("ours: " + std::to_string(kFrames) + " PAL frames, sound out and back in");
}

// A read position over bytes it does not own; at never passes size.
struct Memory {
    const uint8_t *data;
    size_t size, at;
};
int readMemory(void *opaque, uint8_t *buf, int n)
{
    auto *m = static_cast<Memory *>(opaque);
    const size_t left = m->size - m->at;
    // The end must be reported as AVERROR_EOF, since libavformat does not take 0 bytes as the end.
    if (!left) return AVERROR_EOF;
    const size_t take = std::min(left, size_t(n));
    memcpy(buf, m->data + m->at, take);
    m->at += take;
    return int(take);
}

void BM_DvSoundLibavformat(benchmark::State &st)
{
    const std::vector<uint8_t> &frames = palFrames();
    if (frames.empty()) return st.SkipWithError("no ffmpeg");
    const AVInputFormat *dv = av_find_input_format("dv");
    size_t soundBytes = 0;
    for (auto _ : st) {
        // Made anew each pass, so reading starts again at the first frame.
        Memory m{frames.data(), frames.size(), 0};
        constexpr int kBuffer = 1 << 16;
        auto *buffer = static_cast<uint8_t *>(av_malloc(kBuffer));
        AVIOContext *io = avio_alloc_context(buffer, kBuffer, 0, &m, readMemory, nullptr, nullptr);
        AVFormatContext *fc = avformat_alloc_context();
        // Set before opening, which makes this custom input: closing the format context leaves io
        // to be freed here.
        fc->pb = io;
        if (avformat_open_input(&fc, nullptr, dv, nullptr) < 0) return st.SkipWithError("not opened");
        AVPacket *p = av_packet_alloc();
        soundBytes = 0;
        while (av_read_frame(fc, p) >= 0) {
            // Picture packets are read too but not counted.
            if (fc->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) soundBytes += size_t(p->size);
            av_packet_unref(p);
        }
        av_packet_free(&p);
        avformat_close_input(&fc);
        // Freed through io, not through buffer, because libavformat may have replaced the block it
        // was given.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kFrames);
    keld_bench::note("libavformat: " + std::to_string(soundBytes) + " sound bytes delivered per pass");
}
}   // namespace

BENCHMARK(BM_DvSoundOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DvSoundLibavformat)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_DvSoundOurs", "BM_DvSoundLibavformat", "DV sound out and in / libavformat's DV demuxer");
KELD_BENCH_MAIN()
