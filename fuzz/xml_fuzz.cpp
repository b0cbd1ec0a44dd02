// libFuzzer target: outside bytes through the XML parser into a hidden
// document, written back as text when they parse; nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "core/memory.h"
#include "support/headless_start.h"

namespace {

// The GUI, and the one-time caches of the libraries under it (fonts for the
// error titles), before the first input is measured.
bool start(void)
{
    if (!HEADLESS_GUI_START(KELD_SOURCE_DIR "/resources")) return false;
    static const char *const warm[] = {"<?xml version=\"1.0\" encoding=\"x-none\"?><a/>", "<a></b>", "<a>caf\xe9</a>"};
    for (const char *doc : warm) {
        XML_PARSER *p = XML_PARSE_INIT(nullptr, XML_F_HIDDEN);
        if (!p) return false;
        XML_PARSE_DATA(p, doc, uint32_t(strlen(doc)));
        XML_PARSE_KILL(p);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    if (size > (1u << 20)) return 0;
    // Flags from the first byte: the lenient and raw readings too.
    uint32_t flags = XML_F_HIDDEN;
    if (size && (data[0] & 1)) flags |= XML_F_STOP_AFTER_ROOT | XML_F_KEEP_BAD_ENTITIES | XML_F_MIXED_CONTENT;
    if (size && (data[0] & 2)) flags |= XML_F_RAW_TEXT | XML_F_DROP_BREAKS | XML_F_TRIM_SPACES;
    XML_PARSER *p = XML_PARSE_INIT(nullptr, flags);
    if (!p) abort();
    // An exact-size block, so that ASan sees any read past it.
    void *in = MEM_COPY_MEM(data, uint32_t(size), MEM_F_ALLOC);
    if (in && XML_PARSE_DATA(p, in, uint32_t(size))) {
        uint32_t n = 0;
        void *text = XML_TO_TEXT(p, &n);
        MEM_DISPOSE_PTR(&text);
    }
    MEM_DISPOSE_PTR(&in);
    XML_PARSE_KILL(p);
    return 0;
}
