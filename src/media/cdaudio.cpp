/*
 * cdaudio.cpp -- QT_CONVERT_CD_AUDIO.
 */
#include "media/cdaudio.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/msgqueue.h"
#include "core/notice.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"

namespace {
constexpr int16_t kBusyCursor = 4;
constexpr uint16_t kPcm = 1;
constexpr uint64_t kMaxBytes = 2u << 30;   // beyond any CD track
constexpr uint32_t kChunkFrames = 44100;   // progress steps: a second of CD audio

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

struct Pcm { uint16_t channels = 0; uint32_t rate = 0; std::vector<uint8_t> data; };

// The 16-bit PCM of a WAVE file, byte-swapped to big-endian: 0, or an
// MV_ERR_*.
int32_t readWave(const std::string &path, Pcm *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return MV_ERR_FILE_NOT_FOUND;
    const std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (f.size() < 12 || std::string(f.begin(), f.begin() + 4) != "RIFF" ||
        std::string(f.begin() + 8, f.begin() + 12) != "WAVE")
        return MV_ERR_BAD_FILE;
    bool fmt = false;
    for (size_t at = 12; at + 8 <= f.size();) {
        const std::string id(f.begin() + long(at), f.begin() + long(at) + 4);
        const uint64_t size = le32(&f[at + 4]);
        const uint8_t *p = &f[at + 8];
        if (size > f.size() - at - 8) return MV_ERR_BAD_FILE;
        if (id == "fmt " && size >= 16) {
            if (le16(p) != kPcm || le16(p + 14) != 16 || !le16(p + 2)) return MV_ERR_BAD_FILE;
            out->channels = le16(p + 2);
            out->rate = le32(p + 4);
            fmt = true;
        } else if (id == "data" && fmt) {
            if (size > kMaxBytes) return MV_ERR_MEM_FULL;
            out->data.assign(p, p + size - size % (2u * out->channels));
            for (size_t i = 0; i + 1 < out->data.size(); i += 2) std::swap(out->data[i], out->data[i + 1]);
            return out->rate ? 0 : MV_ERR_BAD_FILE;
        }
        at += 8 + size + (size & 1);
    }
    return MV_ERR_BAD_FILE;
}

int32_t writeMovie(const Pcm &pcm, const std::string &path, CP_PROGRESS *progress)
{
    MV_MOVIE m = nullptr;
    int32_t r = MV_CREATE_MOVIE_STORAGE(path, &m);
    if (r != 0) return r;
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    MV_SOUND_DESC d{};
    d.format = MV_FOUR("twos");
    d.channels = pcm.channels;
    d.sampleSize = 16;
    d.sampleRate = pcm.rate << 16;
    d.bytesPerFrame = 2u * pcm.channels;
    const std::vector<uint8_t> desc = MV_SOUND_DESC_MAKE(d);
    const uint32_t frameBytes = 2u * pcm.channels;
    const uint64_t frames = pcm.data.size() / frameBytes;
    r = MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &t);
    if (r == 0) r = MV_NEW_TRACK_MEDIA(t, MV_SOUND_TYPE, int32_t(pcm.rate), nullptr, &md);
    if (r == 0) r = MV_BEGIN_MEDIA_EDITS(md);
    for (uint64_t at = 0; r == 0 && at < frames; at += kChunkFrames) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kChunkFrames, frames - at));
        r = MV_ADD_MEDIA_SAMPLE(md, &pcm.data[at * frameBytes], frameBytes, 1, desc, n, true, nullptr);
        CP_PROGRESS_DRAW(progress, 100.0, double(at + n) * 100.0 / double(frames));
    }
    if (r == 0) r = MV_END_MEDIA_EDITS(md);
    if (r == 0 && frames) r = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, int64_t(frames), MV_FIXED_ONE);
    if (r == 0) r = MV_UPDATE_MOVIE_IN_STORAGE(m);
    MV_DISPOSE_MOVIE(m);
    return r;
}
}  // namespace

int32_t QT_CONVERT_CD_AUDIO(const CP_FSSPEC *source, const CP_FSSPEC *destination)
{
    static const uint8_t kTitle[] = "\x13" "Converting CD Audio";
    CP_PROGRESS *progress = CP_PROGRESS_OPEN(kTitle);
    std::string from, to;
    int32_t r = FT_SPEC_TO_PATH(source, from) == 0 && FT_SPEC_TO_PATH(destination, to) == 0 ? 0 : MV_ERR_PARAM;
    CP_BUSY_SET(kBusyCursor);
    Pcm pcm;
    if (r == 0) r = readWave(from, &pcm);
    const bool writing = r == 0;   // only then is a movie of ours at the destination
    if (r == 0) r = writeMovie(pcm, to, progress);
    if (r == 0) {
        FT_FINFO info{};
        FT_GET_FINFO(const_cast<CP_FSSPEC *>(destination), nullptr, nullptr, &info, nullptr, nullptr);
        info.fdType = MV_FOUR("MooV");
        info.fdCreator = QT_CD_AUDIO_CREATOR;
        FT_SET_FINFO(destination, nullptr, nullptr, &info);
    }
    CP_BUSY_RESET();
    if (r != 0) {
        if (writing) unlink(to.c_str());
        char name[256];
        STR_P2C(source->name, name);
        CP_CORE_ERRORC("[QT] QT_CONVERT_CD_AUDIO Failed", r, name);
        uint8_t number[32];
        NUM_TO_STRING(r, number);
        CP_NOTICE_ALERT(number, 0, 0);
    }
    CP_PROGRESS_CLOSE(progress);
    return r == 0 ? 1 : 0;
}
