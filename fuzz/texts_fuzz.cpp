// libFuzzer target: texts from outside. Typed and mail-style dates, HTML
// to text, and desktop clipboard and drop texts (UTF-8 <-> Latin 1). A date
// read is a real one and reads back (day and month) from its own short form; HTML to text
// never grows; a Latin-1 text made from UTF-8 comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/html.h"
#include "fuzz_pipe.h"
#include "platform/text1252.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The core files what the readers report; the queue is emptied after each input.
    // The local date conventions are read at start-up, as the program does.
    static const bool started = _CP_CORE_CREATE() != 0 && (_DTU_INIT(), true);
    if (!started) abort();
    if (size > 4096) return 0;
    // Typed dates: a length-prefixed text.
    uint8_t text[256];
    text[0] = uint8_t(size > 255 ? 255 : size);
    memcpy(text + 1, data, text[0]);
    DT_DATE d{};
    if (DT_STRING_TO_DATE(text, &d)) {
        if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) abort();
        uint8_t again[256];
        DT_DATE_TO_STRING(&d, 0, again);
        DT_DATE e{};   // the short form may shorten the year, never the rest
        if (!DT_STRING_TO_DATE(again, &e) || e.month != d.month || e.day != d.day) abort();
    }
    // Mail-style dates: a zero-terminated text.
    const std::string z(reinterpret_cast<const char *>(data), size);
    CPT t{};
    if (CPT_STRING_TO_CPT_RFC822(z.c_str(), &t) && (t.hours > 23 || t.minutes > 59 || t.seconds > 60)) abort();
    // HTML to text, in an exact-size buffer with room for the final zero.
    std::vector<char> html(data, data + size);
    html.push_back(0);
    int32_t length = int32_t(size);
    STR_HTML2TEXT(html.data(), &length);
    if (length < 0 || size_t(length) > size || html[size_t(length)] != 0) abort();
    // Clipboard and drop texts.
    std::string latin;
    if (PLAT_UTF8_TO_1252(reinterpret_cast<const char *>(data), size, latin)) {
        std::string utf8, back;
        if (!PLAT_1252_TO_UTF8(reinterpret_cast<const uint8_t *>(latin.data()), latin.size(), utf8) ||
            !PLAT_UTF8_TO_1252(utf8.data(), utf8.size(), back) || back != latin)
            abort();
    }
    std::string utf8;
    if (PLAT_1252_TO_UTF8(data, size, utf8)) {
        std::string back;
        if (!PLAT_UTF8_TO_1252(utf8.data(), utf8.size(), back) || back != std::string(z)) abort();
    }
    fuzz::drainMessages();
    return 0;
}
