// fuzz_input.h -- the fuzzer's input as a source of bytes for the media
// readers that read through a callback: a read inside the input copies,
// one past its end answers 0; every read is counted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t reads;
};

inline int32_t readInput(void *context, uint64_t pos, void *buf, uint32_t n)
{
    auto *in = static_cast<Input *>(context);
    in->reads++;
    if (pos > in->size || n > in->size - pos) return 0;
    memcpy(buf, in->data + pos, n);
    return 1;
}

}  // namespace fuzz
