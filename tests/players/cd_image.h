// cd_image.h -- audio CD images for the CD tests: a cue sheet and its raw
// data file of generated PCM, each sample a known function of its sector,
// listed in the settings folder's "CD Images" so the drive seam offers it
// as a disc. A long disc's data file is sparse (silence) past the sectors
// written.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/support.h"

constexpr uint32_t kCdSectorBytes = 2352;

// The sample word `i` (0..1175) of sector lsn.
inline int16_t cdTestSample(uint32_t lsn, uint32_t i) { return int16_t((lsn * 7919u + i * 31u) & 0xFFFF); }

struct CD_TEST_IMAGE {
    std::string cue, bin;
    std::vector<uint32_t> starts;   // the tracks' first sectors
    uint32_t leadOut = 0;           // sectors on the disc
};

// Tracks from their first sectors to leadOut; the first `filled` sectors
// hold the pattern, the rest is a hole in the file.
inline CD_TEST_IMAGE CD_TEST_MAKE_IMAGE(const std::string &dir, const std::string &name, std::vector<uint32_t> starts,
                                       uint32_t leadOut, uint32_t filled, const char *title = nullptr)
{
    CD_TEST_IMAGE img;
    img.cue = dir + "/" + name + ".cue";
    img.bin = dir + "/" + name + ".bin";
    img.starts = starts;
    img.leadOut = leadOut;
    const int fd = open(img.bin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<uint8_t> sector(kCdSectorBytes);
    for (uint32_t lsn = 0; lsn < filled && lsn < leadOut; lsn++) {
        for (uint32_t i = 0; i < kCdSectorBytes / 2; i++) {
            const uint16_t v = uint16_t(cdTestSample(lsn, i));
            sector[2 * i] = uint8_t(v), sector[2 * i + 1] = uint8_t(v >> 8);
        }
        (void)!write(fd, sector.data(), sector.size());
    }
    (void)!ftruncate(fd, off_t(leadOut) * kCdSectorBytes);
    close(fd);
    std::string cue;
    if (title) cue += std::string("TITLE \"") + title + "\"\n";
    cue += "FILE \"" + name + ".bin\" BINARY\n";
    for (size_t t = 0; t < starts.size(); t++) {
        char line[96];
        const uint32_t s = starts[t];
        snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02u:%02u:%02u\n", t + 1, s / 4500, s / 75 % 60,
                 s % 75);
        cue += line;
    }
    TEST_WRITE_FILE(img.cue, std::vector<uint8_t>(cue.begin(), cue.end()));
    return img;
}

// Evenly spaced tracks of `length` sectors each, every sector filled.
inline CD_TEST_IMAGE CD_TEST_EVEN_IMAGE(const std::string &dir, const std::string &name, uint32_t tracks,
                                       uint32_t length, const char *title = nullptr)
{
    std::vector<uint32_t> starts;
    for (uint32_t t = 0; t < tracks; t++) starts.push_back(t * length);
    return CD_TEST_MAKE_IMAGE(dir, name, starts, tracks * length, tracks * length, title);
}

// The settings folder's "CD Images" lists these images.
inline void CD_TEST_LIST_IMAGES(const std::string &settings, const std::vector<std::string> &cues)
{
    std::string text;
    for (const std::string &c : cues) text += c + "\n";
    TEST_WRITE_FILE(settings + "/CD Images", std::vector<uint8_t>(text.begin(), text.end()));
}
