/*
 * dv_fixtures.h -- DV media made by ffmpeg for the DV tests, once per test
 * program (in a folder of their own, removed when the program ends), and
 * ffmpeg's own decoding of their sound. The files are only read.
 */
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/media_tools.h"
#include "support/support.h"

enum class DvKind { Pal, Ntsc, Dvcpro50, Hd1080i50, PalAvi, NtscAvi };

// The file of a kind, made at its first use; "" when ffmpeg failed.
inline std::string DV_FIXTURE(DvKind kind)
{
    static std::map<DvKind, std::string> made;
    // Not a test's folder: those go when their test ends.
    static const struct Folder {
        std::string path;
        Folder()
        {
            const char *tmp = getenv("TMPDIR");
            path = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvfix-" + std::to_string(getpid());
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    const std::string &dir = folder.path;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    const std::vector<std::string> pal = {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25"};
    const std::vector<std::string> ntsc = {"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001"};
    const std::vector<std::string> hd = {"-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=25"};
    // Stereo with different tones left and right: 48 kHz in DV frames, 44.1 kHz beside them in AVI files.
    const bool avi = kind == DvKind::PalAvi || kind == DvKind::NtscAvi;
    const std::vector<std::string> sound = {
        "-f", "lavfi", "-i",
        std::string("aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*997*t):s=") + (avi ? "44100" : "48000")};
    std::vector<std::string> args, picture;
    std::string name;
    switch (kind) {
    case DvKind::Pal: name = "pal.dif"; picture = pal; args = {"-pix_fmt", "yuv420p", "-f", "dv"}; break;
    case DvKind::Ntsc: name = "ntsc.dif"; picture = ntsc; args = {"-pix_fmt", "yuv411p", "-f", "dv"}; break;
    case DvKind::Dvcpro50: name = "d50.dif"; picture = pal; args = {"-pix_fmt", "yuv422p", "-f", "dv"}; break;
    case DvKind::Hd1080i50:
        name = "hd.dif";
        picture = hd;
        args = {"-pix_fmt", "yuv422p", "-flags", "+ildct", "-f", "dv"};
        break;
    case DvKind::PalAvi:
        name = "pal.avi";
        picture = pal;
        args = {"-pix_fmt", "yuv420p", "-f", "avi"};
        break;
    case DvKind::NtscAvi:
        name = "ntsc.avi";
        picture = ntsc;
        args = {"-pix_fmt", "yuv411p", "-f", "avi"};
        break;
    }
    std::vector<std::string> argv = picture;
    argv.insert(argv.end(), sound.begin(), sound.end());
    argv.insert(argv.end(), {"-t", "0.4", "-c:v", "dvvideo", "-c:a", "pcm_s16le"});
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(dir + "/" + name);
    const std::string path = MEDIA_FFMPEG(argv) == 0 ? dir + "/" + name : "";
    made[kind] = path;
    return path;
}

// ffmpeg's decoding of a file's first sound stream: big-endian 16-bit values.
inline std::vector<uint8_t> DV_FFMPEG_SOUND(const std::string &file, const std::string &scratchDir)
{
    const std::string out = scratchDir + "/sound.raw";
    if (MEDIA_FFMPEG({"-i", file, "-map", "0:a:0", "-f", "s16be", "-c:a", "pcm_s16be", out}) != 0) return {};
    return TEST_READ_FILE(out);
}

// The frames of a raw DV file of frames of `frameSize` bytes.
inline std::vector<std::vector<uint8_t>> DV_FRAMES(const std::string &file, size_t frameSize)
{
    const std::vector<uint8_t> all = TEST_READ_FILE(file);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; frameSize && at + frameSize <= all.size(); at += frameSize)
        frames.emplace_back(all.begin() + long(at), all.begin() + long(at + frameSize));
    return frames;
}
