// libFuzzer target: a server's response bytes through the response parser
// and the in-place chunk decoder, from every starting position the client
// could have after a header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/http.h"
#include "core/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // An exact-size block, so that ASan sees any read past it.
    void *in = MEM_COPY_MEM(data, uint32_t(size), MEM_F_ALLOC);
    if (!in && size) return 0;
    HTTP_CONTENT *c = HTTP_CONTENT_PARSE(in, uint32_t(size));
    if (c && (c->reason[0] > 255 || (c->body && c->bodySize > size))) abort();
    HTTP_CONTENT_DISPOSE(&c);
    MEM_DISPOSE_PTR(&in);

    std::vector<uint8_t> b(data, data + size);
    uint32_t count = uint32_t(b.size()), pos = size ? data[0] % (uint32_t(size) + 1) : 0;
    uint8_t last = 0;
    if (count) _HTTP_DECHUNK(b.data(), &count, &pos, &last);
    if (count > size) abort();   // decoding only ever removes bytes
    return 0;
}
