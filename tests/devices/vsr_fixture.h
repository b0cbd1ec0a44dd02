// vsr_fixture.h -- the slot-server driver against the python chassis of
// vsr_peer.py on a pseudo-terminal named ttyV0: the settings for a slot of
// it and the macros the chassis took.
#pragma once
#include <cstdio>
#include <string>

#include "core/strings.h"
#include "devices/vsr.h"
#include "devices/vtr_fixture.h"

namespace vtr_test {

struct VsrLine : VtrLine {
    VSR_PREFS prefs;

    // The chassis started; prefs name its line. Requests (cmd1 6X) and the
    // clip list's preparation count as polls: commands() gives the macros.
    bool upVsr(const char *folder)
    {
        script = "../devices/vsr_peer.py";
        polls = {"cmd 6", "cmd 44 "};
        timePoll = "cmd 61 ";
        if (!up(folder)) return false;
        VSR_INIT_PREFS(&prefs);
        prefs.adr.kind = CLS_ADR_KIND_SERIAL;
        STR_C2P("ttyV0", prefs.adr.serialPort);
        return true;
    }
    // The next macro of the code the chassis took, without its number:
    // "(none)" when it did not come.
    std::string nextMacro(uint8_t code)
    {
        char want[16];
        snprintf(want, sizeof want, "cmd %02X ", code);
        std::string found = "(none)";
        pump([&] {
            for (; seen < lines.size(); seen++) {
                const std::string &l = lines[seen];
                if (l.rfind(want, 0) != 0) continue;
                // cmd, number, data; without the checksum
                const std::string c = l.substr(4, l.size() - 4 - checksumChars);
                found = c.substr(0, 2);
                if (c.size() > 6) found += " " + c.substr(6);
                seen++;
                return true;
            }
            return false;
        });
        return found;
    }
    // The lines the chassis printed that start with the text.
    size_t heard(const std::string &prefix) const
    {
        size_t n = 0;
        for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

}  // namespace vtr_test
