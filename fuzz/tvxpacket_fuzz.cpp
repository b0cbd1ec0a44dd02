// libFuzzer target: TVX packets from outside. The reader touches only the
// packet's bytes (the input copied to a block of exactly its size), and
// what it accepts lies wholly inside: descriptions whole, data within.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/gvrtvx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> packet(data, data + size);
    TVX_PACKET_VIEW v;
    if (!TVX_PACKET_READ(packet.data(), uint32_t(packet.size()), &v)) return 0;
    const uint8_t *end = packet.data() + packet.size();
    if (v.audioLength && (v.audio < packet.data() || v.audio + v.audioLength > end)) abort();
    if (v.videoLength && (v.video < packet.data() || v.video + v.videoLength > end)) abort();
    for (const DATA_DESCRIPTION *d : {v.hasAudioDesc ? &v.audioDesc : nullptr, v.hasVideoDesc ? &v.videoDesc : nullptr})
        if (d && (d->size != DD_SIZE || d->codecDataLength > DD_CODEC_DATA_MAX || d->name[0] > 63)) abort();
    // What was read writes back to a packet the reader takes again.
    const uint32_t n = TVX_PACKET_WRITE(nullptr, v.values, v.hasAudioDesc ? &v.audioDesc : nullptr,
                                        v.hasVideoDesc ? &v.videoDesc : nullptr, v.audio, v.audioLength, v.video,
                                        v.videoLength);
    std::vector<uint8_t> again(n);
    TVX_PACKET_WRITE(again.data(), v.values, v.hasAudioDesc ? &v.audioDesc : nullptr,
                     v.hasVideoDesc ? &v.videoDesc : nullptr, v.audio, v.audioLength, v.video, v.videoLength);
    TVX_PACKET_VIEW w;
    if (!TVX_PACKET_READ(again.data(), n, &w) || w.audioLength != v.audioLength || w.videoLength != v.videoLength)
        abort();
    return 0;
}
