// libFuzzer target: the run-length and Huffman decoders on outside bytes,
// and both packers on the same bytes, which must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/memory.h"
#include "core/packers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const uint32_t n = uint32_t(size);
    // An exact-size block, so that ASan sees any read past it.
    void *in = MEM_COPY_MEM(data, n, MEM_F_ALLOC);
    if (!in) return 0;

    for (auto decode : {MEM_RLE_DECODE, MEM_HUF_DECODE}) {
        void *out = nullptr;
        uint32_t len = 0;
        const int32_t rc = decode(in, n, &out, &len, 1u << 24);
        if (rc < MEM_PACK_NO_MEMORY || rc > MEM_PACK_CORRUPT) abort();
        if (rc == MEM_PACK_OK ? MEM_GET_SIZE_PTR(out) != len : out != nullptr) abort();
        MEM_DISPOSE_PTR(&out);
    }

    const struct {
        int32_t (*encode)(const void *, uint32_t, void **, uint32_t *);
        int32_t (*decode)(const void *, uint32_t, void **, uint32_t *, uint32_t);
    } packers[] = {{MEM_RLE_ENCODE, MEM_RLE_DECODE},
                   {[](const void *s, uint32_t n, void **r, uint32_t *l) { return MEM_HUF_ENCODE(s, n, r, l); },
                    MEM_HUF_DECODE}};
    for (const auto &p : packers) {
        void *packed = nullptr, *out = nullptr;
        uint32_t packedLen = 0, len = 0;
        const int32_t rc = p.encode(in, n, &packed, &packedLen);
        if (rc == MEM_PACK_OK) {
            if (packedLen > n) abort();   // run-length blocks may be as long as the data
            if (p.decode(packed, packedLen, &out, &len, 0) != MEM_PACK_OK) abort();
            if (len != n || std::memcmp(out, data, n) != 0) abort();
        } else if (rc != MEM_PACK_NOT_PACKED || packed) {
            abort();
        }
        MEM_DISPOSE_PTR(&packed);
        MEM_DISPOSE_PTR(&out);
    }
    MEM_DISPOSE_PTR(&in);
    return 0;
}
