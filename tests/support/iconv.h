/*
 * iconv.h -- what the system's iconv makes of some bytes: the reference
 * the text-encoding tests compare the text engine's characters with.
 */
#pragma once
#include <cstdio>
#include <fstream>
#include <string>

#include "core/translation.h"
#include "platform/text1252.h"
#include "support/support.h"

// The bytes converted from the encoding (as iconv names it) to UTF-8;
// empty when iconv is not there or refuses them.
inline std::string TEST_ICONV_TO_UTF8(const char *from, const std::string &bytes)
{
    const std::string file = TEST_TEMP_DIR("iconv") + "/in";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string cmd = std::string("iconv -f ") + from + " -t UTF-8 '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (pclose(p) != 0) out.clear();
    }
    return out;
}

// The characters the text engine draws for bytes in an encoding
// (CONV_ENC_*), as UTF-8.
inline std::string TEST_DRAWN_UTF8(const std::string &bytes, uint16_t encoding)
{
    std::string out;
    for (const char b : bytes) PLAT_UNI_TO_UTF8(CONV_TXT_CODE_POINT(uint8_t(b), encoding), out);
    return out;
}
