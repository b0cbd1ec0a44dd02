// libFuzzer target: outside lines through the FTP command, reply and
// data-address parsers; nothing may crash, and what they give back holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const FTP_COMMAND cmd = _FTP_CTRL_PARSE_COMMAND(text);
    if (cmd.argument.size() > text.size()) abort();
    uint32_t multi = 0, code = 0;
    std::string reply;
    size_t start = 0;
    while (start <= text.size()) {   // line by line, as the control channel splits them
        size_t e = text.find_first_of("\r\n", start);
        if (e == std::string::npos) e = text.size();
        if (_FTP_CTRL_PARSE_REPLY(text.substr(start, e - start), &code, &reply, &multi) && code > 999) abort();
        start = e + 1;
    }
    uint32_t ip = 0;
    uint16_t port = 0;
    _FTP_PARSE_ADDRESS(text, &ip, &port);
    return 0;
}
