// libFuzzer target: media headers from outside. The AIFF chunk walk over
// the input as a file, and the MPEG system layer's pack-header and
// system-header parsers over the input as a header. The walk reads only
// inside the file, in a bounded number of reads, and describes only with a
// rate and a sample size; the parsers read only inside the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "media/datadesc.h"
#include "media/dffaiff.h"
#include "media/mpeg.h"

using fuzz::Input;
using fuzz::readInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The core files what the readers report; the queue is emptied after each input.
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    Input in{data, size, 0};
    DATA_DESCRIPTION d;
    const int32_t described = _DFF_AIFF_WALK(readInput, &in, size, &d);
    // Every step moves at least 8 bytes on, and each takes at most two reads.
    if (in.reads > 2 * (size / 8 + 2)) abort();
    if (described && (!d.sampleRate || !d.sampleBits || d.size != DD_SIZE)) abort();
    if (!described && d.dataType) abort();

    // The parsers are handed a copy of exactly the header's bytes, so that
    // the sanitizer sees any read past them.
    const uint32_t n = uint32_t(size > 4096 ? 4096 : size);
    uint8_t *copy = static_cast<uint8_t *>(malloc(n ? n : 1));
    if (!copy) return 0;
    memcpy(copy, data, n);
    MPEG_PARSE_STATE s{};
    _MPEG_PARSE_PES_HEADER(&s, copy, n);
    if ((s.streamFlags & ~uint32_t(MPEG_SF_MPEG1 | MPEG_SF_MPEG2)) || s.muxRate > 0x3FFFFFu * 50) abort();
    _MPEG_PARSE_SYSTEM_HEADER(&s, copy, n);
    if (s.rateBound > 0x3FFFFFu * 50) abort();
    free(copy);
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
    return 0;
}
