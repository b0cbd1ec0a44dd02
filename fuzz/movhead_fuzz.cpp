// libFuzzer target: the movie-file atom walker of media file access over the
// input as a file, data references followed. Every read lies inside the
// file and holds at most one chunk; each moves the walk on, so there are at
// most as many reads as bytes; the references never name more files than
// the input has entries room for.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/msgqueue.h"
#include "media/dffqt.h"

namespace {
struct MovInput {
    const uint8_t *data;
    size_t size;
    size_t reads;
};

int32_t readMovInput(void *context, uint64_t pos, void *buf, uint32_t n)
{
    auto *in = static_cast<MovInput *>(context);
    in->reads++;
    if (n > DFF_MOV_READ_CHUNK || pos > in->size || n > in->size - pos) abort();
    memcpy(buf, in->data + pos, n);
    return 1;
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    MovInput in{data, size, 0};
    DATA_DESCRIPTION d{};
    DFF_MOV_INFO info{};
    uint8_t isMovie = 0;
    if (!_DFF_MOV_PARSE(readMovInput, &in, size, nullptr, &d, &info, &isMovie, 1)) abort();
    if (in.reads > size + 1 || isMovie > 1) abort();
    if (info.referenced.size() > size / 12 + 1 || info.tracks.size() > size / 8 + 1) abort();
    if (d.dataSize != d.sampleCount * d.sampleSize) abort();
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
    return 0;
}
