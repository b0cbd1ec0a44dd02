// libFuzzer target: object addresses from outside. The input is an address,
// a zero byte and a value; its first byte picks the field. Reading, masking
// and resolving never crash or run past the text; a value written is read
// back as written (an "=" is dropped on reading), and the text stays
// within its limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fsspec.h"
#include "core/objurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 2 * OBJURL_SIZE) return 0;
    const uint32_t field = data[0] % 20;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t zero = rest.find('\0');
    OBJURL url = {};
    const std::string head = rest.substr(0, zero);
    if (head.size() > OBJURL_MAX) return 0;
    memcpy(url, head.data(), head.size());
    const std::string value = zero == std::string::npos ? std::string() : rest.substr(zero + 1, 255);

    uint8_t out[256];
    for (int32_t f = 0; f <= 19; f++)
        if (f != OBJURL_PASSWORD) CP_FS_OBJ_OBJURL_GET_VAL(url, f, int32_t(field % 4), out);
    OBJURL masked;
    CP_FS_OBJ_OBJURL_MASK(url, masked);
    if (strnlen(masked, OBJURL_SIZE) > OBJURL_MAX) abort();
    CP_FSSPEC spec;
    CP_FS_OBJ_OBJURL_TO_FSPEC(url, &spec, 0, int32_t(field & 1));
    uint8_t path[256];
    CP_FS_OBJ_OBJURL_GET_PATHNAME(url, field % 4, path, 1);

    // Passwords go to the user's credentials file: not written here.
    if (field == OBJURL_PASSWORD) return 0;
    uint8_t v[256];
    v[0] = uint8_t(value.size());
    memcpy(v + 1, value.data(), value.size());
    if (CP_FS_OBJ_OBJURL_SET_VAL(url, field, v)) {
        if (strnlen(url, OBJURL_SIZE) > OBJURL_MAX) abort();
        std::string want;
        for (char c : value)
            if (c != '=') want += c;
        // An empty value removes the first field of its key; a later one
        // of the same key may then be read.
        CP_FS_OBJ_OBJURL_GET_VAL(url, int32_t(field), OBJURL_STYLE_COLON, out);
        if (!value.empty() && std::string(reinterpret_cast<char *>(out + 1), out[0]) != want) abort();
    }
    return 0;
}
