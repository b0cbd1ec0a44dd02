// libFuzzer target: the sound file readers on outside bytes. The AIFF and
// WAVE walks over the input as a file, the 'snd ' parser over the input
// as a resource. The walks read only inside the file in a bounded number
// of reads; a sound that reads holds its samples inside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "media/sminfo.h"

using fuzz::Input;
using fuzz::readInput;

namespace {
// The samples of a sound that read lie inside the input.
void checkInside(const MEDIA_AUDIO_INFO &a, size_t size)
{
    const uint64_t frameBytes = a.sampleSize == 16 ? 2ull * a.channels : a.channels;
    if (a.sampleFrames && uint64_t(a.dataOffset) + a.sampleFrames * frameBytes > size) abort();
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The core files what the readers report; the queue is emptied after each input.
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    const std::vector<uint8_t> copy(data, data + size);   // exact size: ASan sees any read past it

    Input in{copy.data(), size, 0};
    MEDIA_AUDIO_INFO a{};
    MEDIA_INIT_AUDIO_INFO(&a);
    if (_SM_AIFF_PARSE(readInput, &in, size, &a) == 0 && a.durationFrames) checkInside(a, size);
    // Every step moves at least 8 bytes on, and each takes at most two reads.
    if (in.reads > 2 * (size / 8 + 2)) abort();

    in.reads = 0;
    MEDIA_INIT_AUDIO_INFO(&a);
    if (_SM_WAVE_PARSE(readInput, &in, size, &a) == 0) checkInside(a, size);
    if (in.reads > 2 * (size / 8 + 2)) abort();

    MEDIA_INIT_AUDIO_INFO(&a);
    if (_SM_SND_PARSE(std::span<const uint8_t>(copy.data(), size), &a) == 0) checkInside(a, size);
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
    return 0;
}
