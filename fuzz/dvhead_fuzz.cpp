// libFuzzer target: the headers of DV carriers from outside. The AVI chunk
// walk over the input as a file, and the DV header test with the sound and
// metadata tools over the input as the start of a frame. The walk reads
// only inside the file, a bounded number of times, keeps at most the main
// header's frame count, and describes only DV; the tools touch only the
// frame's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "media/dffavi.h"
#include "media/dvframe.h"

using fuzz::Input;
using fuzz::readInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The core files what the walk reports; the queue is emptied after each input.
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    Input in{data, size, 0};
    DATA_DESCRIPTION d;
    uint8_t dvType = 0;
    std::vector<DFF_AVI_FRAME> index;
    const int32_t described = _DFF_AVI_WALK(readInput, &in, size, &d, &dvType, &index);
    // Every step moves at least 8 bytes on with at most two reads; an index
    // piece covers 4096 entries; the first frame is one read more.
    if (in.reads > 2 * (size / 8 + 2) + size / (4096 * 16) + 2) abort();
    if (index.size() > d.sampleCount || dvType > 2) abort();
    if (described && d.dataType != CP_FOURCC("dv25")) abort();

    // A frame of exactly the bytes its system has, starting with the input.
    std::vector<uint8_t> head(data, data + (size < DV_FRAME_625 ? size : DV_FRAME_625));
    head.resize(DV_FRAME_625);
    const uint32_t bytes = head.size() >= 4 ? DV_STD_SOUND_BYTES(head.data()) : DV_FRAME_625;
    uint8_t *frame = static_cast<uint8_t *>(malloc(bytes));
    if (!frame) return 0;
    memcpy(frame, head.data(), bytes);
    DATA_DESCRIPTION fd{};
    if (DV_STD_FRAME2DATADESCRIPTION(frame, bytes, &fd)) {
        if (fd.frameSize < bytes || fd.sampleSize != fd.frameSize) abort();
        const uint32_t frames = fd.audioFramesPerSample & 0x3FFF;
        std::vector<uint8_t> pairs(size_t(frames) * 4 + 1), left(size_t(frames) * 2 + 1), right(left.size());
        DATA_DESCRIPTION sound{};
        DV_STD_EXTRACT_AUDIO_SAMPLES(0, frame, pairs.data(), nullptr, nullptr, &fd, &sound);
        DV_STD_EXTRACT_AUDIO_SAMPLES(1, frame, nullptr, left.data(), right.data(), &fd, nullptr);
        DV_METADATA meta{};
        DV_STD_SCAN_FOR_METADATA(frame, &meta);
        DV_STD_MUX_AUDIO_SAMPLES(frame, pairs.data(), frames * 2, 48000, 2, 16, 1, frames);
        const uint8_t tc[4] = {23, 59, 59, 24};
        DV_STD_WRITE_TC_IN_FRAME(frame, tc);
        DV_STD_SILENCE_AUDIO_SAMPLES(0, frame);
    }
    free(frame);
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
    return 0;
}
