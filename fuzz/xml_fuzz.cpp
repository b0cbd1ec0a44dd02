// libFuzzer target: outside bytes through the XML parser into a document's
// tree, written back as text when they parse; nothing may crash or leak.
// The engine alone, as a server has it: no display and no window, so each
// input costs only the parse.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "core/core.h"
#include "core/memory.h"
#include "fuzz_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    if (!started) abort();
    if (size > (1u << 20)) return 0;
    // Flags from the first byte: the lenient and raw readings too.
    uint32_t flags = XML_F_HIDDEN;
    if (size && (data[0] & 1)) flags |= XML_F_STOP_AFTER_ROOT | XML_F_KEEP_BAD_ENTITIES | XML_F_MIXED_CONTENT;
    if (size && (data[0] & 2)) flags |= XML_F_RAW_TEXT | XML_F_DROP_BREAKS | XML_F_TRIM_SPACES;
    // One parser for every input, emptied before each: its tokenizer is
    // built once.
    static XML_PARSER *p = XML_PARSE_INIT(nullptr, XML_F_HIDDEN);
    if (!p || p->window) abort();
    XML_PARSE_CLEAR(p);
    p->flags = flags;
    // An exact-size block, so that ASan sees any read past it.
    void *in = MEM_COPY_MEM(data, uint32_t(size), MEM_F_ALLOC);
    if (in && XML_PARSE_DATA(p, in, uint32_t(size))) {
        uint32_t n = 0;
        void *text = XML_TO_TEXT(p, &n);
        MEM_DISPOSE_PTR(&text);
    }
    MEM_DISPOSE_PTR(&in);
    fuzz::drainMessages();
    return 0;
}
