// vdcpemu_fixture.h -- VDCP frames for the disk-server emulator's tests:
// frames written from hex text and the emulator's answers read back.
#pragma once
#include <cstdint>
#include <string>

#include "devices/emu_fixture.h"

namespace emu_test {

// A VDCP frame of "30 08 ..." hex text (CMD-1, CMD-2, data): STX, byte
// count, the bytes and their checksum.
inline std::string vdcpFrame(const std::string &hex, bool badSum = false)
{
    const std::string b = emuBytes(hex);
    uint8_t sum = 0;
    for (char c : b) sum = uint8_t(sum + uint8_t(c));
    return std::string(1, '\x02') + char(b.size()) + b + char(uint8_t(-sum) + (badSum ? 1 : 0));
}
inline std::string idHex(const char *id)
{
    std::string s;
    char t[4];
    for (const char *p = id; *p; p++) {
        snprintf(t, sizeof t, " %02X", unsigned(uint8_t(*p)));
        s += t;
    }
    return s;
}

// A whole answer at the front of `from`: an ACK, a NAK and its byte, or a frame.
inline bool vdcpWhole(const std::string &from)
{
    if (from.empty()) return false;
    if (from[0] == '\x04') return true;
    if (from[0] == '\x05') return from.size() >= 2;
    return from.size() >= 2 && from.size() >= size_t(3 + uint8_t(from[1]));
}
// That answer taken off `from`: "ACK", "NAK 01" or the frame's CMD-1, CMD-2
// and data as hex.
inline std::string vdcpTake(std::string &from)
{
    if (from[0] == '\x04') {
        from.erase(0, 1);
        return "ACK";
    }
    if (from[0] == '\x05') {
        const std::string s = "NAK " + emuHex(from.substr(1, 1));
        from.erase(0, 2);
        return s;
    }
    const size_t n = 3 + uint8_t(from[1]);
    const std::string f = from.substr(2, n - 3);
    from.erase(0, n);
    return emuHex(f);
}

}  // namespace emu_test
