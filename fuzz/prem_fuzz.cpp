// libFuzzer target: outside bytes of the object service: a PREM-XML
// connection's text cut into reads (sizes from the first byte) through
// the reader, and the same bytes as a message from the engine to a local
// client (the code from the second byte); nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/xmlparse.h"
#include "core/core.h"
#include "core/memory.h"
#include "fuzz_pipe.h"
#include "xmli/objcl.h"
#include "xmli/objrd.h"

namespace {
uint32_t sDocuments;
void countDocument(XML_PARSER *, uintptr_t) { sDocuments++; }
void ignore(KELD_PREM_CLIENT *, uint32_t, const void *, uint32_t, const KELD_PREM_HEADER *, uint32_t) {}
void noEngine(KELD_PREM_CLIENT *, uint32_t, const void *, uint32_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    if (size < 2 || size > (1u << 20)) return 0;
    const size_t step = size_t(data[0] % 64) + 1;

    KELD_PREM_XML_READER *r = KELD_PREM_XML_READER_NEW(nullptr);
    if (!r) abort();
    for (size_t at = 2; at < size; at += step) {
        const uint32_t n = uint32_t(size - at < step ? size - at : step);
        uint8_t *room = KELD_PREM_XML_READER_ROOM(r, n);
        if (!room) abort();
        std::memcpy(room, data + at, n);
        KELD_PREM_XML_READER_TAKE(r, n, countDocument, 0);
    }
    KELD_PREM_XML_READER_KILL(&r);

    gKELD_PREM_ENGINE_DATA = noEngine;
    KELD_PREM_SERVER server{};
    KELD_PREM_CLIENT *c = KELD_PREM_INIT(&server, ignore, 0);
    if (!c) abort();
    // An exact-size block, so that ASan sees any read past it.
    void *in = MEM_COPY_MEM(data + 2, uint32_t(size - 2), MEM_F_ALLOC);
    KELD_PREM_DATA(c, CP_FOURCC("kNGW") + (data[1] % 16), in, uint32_t(size - 2));
    MEM_DISPOSE_PTR(&in);
    KELD_PREM_KILL(&c);
    fuzz::drainMessages();
    return 0;
}
