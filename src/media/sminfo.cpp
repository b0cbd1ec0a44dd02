/*
 * sminfo.cpp -- sound file information (sminfo.h).
 *
 * AIFF and AIFF-C (big-endian):
 *   "FORM" size u32, form type "AIFF" | "AIFC"; then chunks (id, size u32,
 *   data padded to even):
 *   "COMM" channels u16, sample frames u32, sample size u16, rate 80-bit
 *          extended; AIFF-C: compression type (4) after them
 *   "SSND" offset u32, block size u32, then the samples
 * WAVE (little-endian):
 *   "RIFF" size u32 "WAVE"; then chunks (id, size u32, data padded to even):
 *   "fmt " tag u16 (1 PCM, 0xFFFE extensible), channels u16, rate u32,
 *          bytes per second u32, block align u16, bits u16 (absent in the
 *          14-byte form: 8 bits); extensible: at 24 the sub-format GUID,
 *          whose first two bytes are the tag
 *   "data" the samples
 * 'snd ' resource (big-endian):
 *   format 1: format u16, data formats u16, each 6 bytes; commands u16,
 *   each 8 (command u16, param1 u16, param2 u32). Format 2: format u16,
 *   reference count u16, commands u16, commands. The first sound or
 *   buffer command with the data-offset bit (0x8000) gives the header's
 *   offset in param2.
 *   standard header: sample pointer 0, length 4, rate 8 (16.16), loop
 *     start 12, loop end 16, encode 20, base note 21, samples at 22
 *   extended header: channels at 4, frames at 22, sample size at 48,
 *     samples at 64 (the rest as the standard header)
 */
#include "media/sminfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/movie.h"
#include "media/mvdesc.h"
#include "media/qtmovie.h"
#include "media/smplay.h"
#include "platform/resfile.h"

namespace {

constexpr uint32_t kRate44100 = 0xAC440000;
constexpr uint32_t kRateZeroHertz = 22254;   // what a rate of 0 converts as
constexpr uint32_t kNone = CP_FOURCC("NONE");
constexpr uint16_t kWavePcm = 1, kWaveExtensible = 0xFFFE;
constexpr uint16_t kSndDataOffsetFlag = 0x8000, kSndSoundCmd = 80, kSndBufferCmd = 81;
constexpr uint32_t kSndStandardSize = 22, kSndExtendedSize = 64;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void rateTooHigh(double hertz)
{
    char info[48];
    snprintf(info, sizeof info, "%.0f Hz", hertz);
    CP_CORE_ERRORC("[SM] sample rate of 65536 Hz or more", SM_ERR_IO, info);
}

// A file's data stream as a source of the parsers.
struct FileSource {
    FT_FILEREF *ref;
};
int32_t readFile(void *context, uint64_t pos, void *buf, uint32_t n)
{
    auto *f = static_cast<FileSource *>(context);
    return FT_SET_FPOS(f->ref, pos) && FT_R_READOBJ(f->ref, n, buf) ? 1 : 0;
}

// Opens the data stream and runs a parser over it.
int16_t parseFile(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info,
                  int16_t (*parse)(DFF_AIFF_READER, void *, uint64_t, MEDIA_AUDIO_INFO *))
{
    FileSource f{nullptr};
    if (!FT_R_OPEN_EXTENDED(spec, &f.ref, 0) || !f.ref) return SM_ERR_IO;
    const int16_t rc = parse(readFile, &f, FT_GET_EOF(f.ref), info);
    FT_R_CLOSE(&f.ref);
    return rc;
}

uint32_t wholeHertz(uint32_t rate)
{
    const uint32_t r = rate >> 16;
    return r ? r : kRateZeroHertz;
}

float framesPerSecond() { return gSMTPE[SMPTE_GET_FORMAT()].perSecond; }

}  // namespace

/* ---- conversions ------------------------------------------------------------------- */

// Bytes of one sample frame: each channel's sample in whole bytes (a
// header's zero bits count as one byte).
static uint32_t frameBytesOf(uint32_t channels, uint32_t bits) { return channels * std::max(1u, (bits + 7) / 8); }

uint32_t _SM_TRUNC(float x)
{
    if (!(x > 0)) return 0;
    return x >= 4294967296.f ? UINT32_MAX : uint32_t(x);
}

uint32_t SM_VF2AF(uint32_t rate, uint32_t videoFrames)
{
    const uint32_t r = wholeHertz(rate);
    const SMPTERec t = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(videoFrames));
    const float part = float(t.frames) * (float(r) / framesPerSecond());
    const uint32_t whole = r * (3600u * t.hours + 60u * t.minutes + t.seconds);
    return _SM_TRUNC(part + float(whole));
}

uint32_t SM_AF2VF(uint32_t rate, uint32_t sampleFrames)
{
    const uint32_t r = wholeHertz(rate);
    const float fps = framesPerSecond();
    const uint32_t s = sampleFrames / r, rest = sampleFrames - r * s;
    const uint32_t whole = _SM_TRUNC(float(s) * fps);
    // Below the frame rate one sample spans more than one video frame.
    const uint32_t perFrame = _SM_TRUNC(float(r) / fps);
    return whole + (perFrame ? rest / perFrame : _SM_TRUNC(float(rest) * fps / float(r)));
}

void SM_CALC_INFO(MEDIA_AUDIO_INFO *info)
{
    if (!info) return;
    info->bytesPerFrame = uint16_t(frameBytesOf(info->channels, info->sampleSize));
    if (!info->loopEnd) info->loopEnd = info->sampleFrames;
    info->durationFrames = SM_AF2VF(info->sampleRate, info->sampleFrames);
    info->durationSmpte = SMPTE_FRAMES2TIME(info->durationFrames);
}

/* ---- AIFF ---------------------------------------------------------------------------- */

int16_t _SM_EX80_TO_FIXED(const uint8_t ex[10], uint32_t *rate)
{
    const double x = _DFF_AIFF_EX80_TO_DOUBLE(ex);
    if (x >= 65536.0) {
        rateTooHigh(x);
        return SM_ERR_IO;
    }
    uint32_t r = 0;
    if (x > 0 && std::isfinite(x)) {
        const auto whole = uint32_t(x);
        r = whole << 16 | uint32_t((x - whole) * 1000.0);
    }
    *rate = r ? r : kRate44100;
    return 0;
}

int16_t _SM_AIFF_PARSE(DFF_AIFF_READER read, void *context, uint64_t length, MEDIA_AUDIO_INFO *info)
{
    bool aifc = false, sound = false;
    int16_t rc = 0;
    uint64_t pos = 0;
    uint8_t h[30];
    while (pos <= length && length - pos >= 8 && read(context, pos, h, 8)) {
        const uint32_t id = CORE_GET_BE32(h), size = CORE_GET_BE32(h + 4);
        if (id == CP_FOURCC("FORM")) {
            if (length - pos < 12 || !read(context, pos, h, 12)) break;
            const uint32_t form = CORE_GET_BE32(h + 8);
            if (form != CP_FOURCC("AIFF") && form != CP_FOURCC("AIFC")) return SM_ERR_AIFF_FORM;
            aifc = form == CP_FOURCC("AIFC");
            pos += 12;
            continue;
        }
        if (id == CP_FOURCC("SSND") || id == CP_FOURCC("APCM")) {
            if (length - pos < 16 || !read(context, pos, h, 16)) break;
            info->dataOffset = uint32_t(std::min<uint64_t>(pos + 16, UINT32_MAX));
            rc = size ? 0 : SM_ERR_AIFF_EMPTY;
            sound = true;
            break;
        }
        if (id == CP_FOURCC("COMM")) {
            const uint32_t want = aifc ? 30 : 26;
            if (length - pos < want || !read(context, pos, h, want)) break;
            info->channels = CORE_GET_BE16(h + 8);
            info->sampleFrames = CORE_GET_BE32(h + 10);
            info->sampleSize = CORE_GET_BE16(h + 14);
            if (_SM_EX80_TO_FIXED(h + 16, &info->sampleRate)) return SM_ERR_IO;
            info->compression = aifc ? CORE_GET_BE32(h + 26) : kNone;
        }
        const uint64_t next = pos + 8 + uint64_t(size) + (size & 1);
        if (next > length) {
            info->sampleFrames = 0;
            return SM_ERR_AIFF_FORM;
        }
        pos = next;
    }
    if (sound) {
        // A file cut short holds fewer frames than "COMM" says: only those play.
        const uint64_t frameBytes = frameBytesOf(info->channels, info->sampleSize);
        if (frameBytes && info->sampleFrames > (length - std::min<uint64_t>(length, info->dataOffset)) / frameBytes)
            info->sampleFrames = uint32_t((length - std::min<uint64_t>(length, info->dataOffset)) / frameBytes);
    }
    if (sound && info->sampleFrames) SM_CALC_INFO(info);
    return rc;
}

int16_t SM_AIFF_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info)
{
    if (!info) return SM_ERR_IO;
    info->sourceKind = MEDIA_AUDIO_SOURCE_AIFF;
    return parseFile(spec, info, _SM_AIFF_PARSE);
}

/* ---- WAVE ---------------------------------------------------------------------------- */

int16_t _SM_WAVE_PARSE(DFF_AIFF_READER read, void *context, uint64_t length, MEDIA_AUDIO_INFO *info)
{
    uint8_t h[40];
    if (length < 12 || !read(context, 0, h, 12)) return SM_ERR_IO;
    if (CORE_GET_BE32(h) != CP_FOURCC("RIFF") || CORE_GET_BE32(h + 8) != CP_FOURCC("WAVE")) return SM_ERR_NOT_WAVE;
    bool format = false;
    for (uint64_t pos = 12;;) {
        if (pos > length || length - pos < 8 || !read(context, pos, h, 8)) return SM_ERR_NO_DATA;
        const uint32_t id = CORE_GET_BE32(h), size = le32(h + 4);
        const uint64_t body = pos + 8;
        if (id == CP_FOURCC("fmt ")) {
            const uint32_t n = std::min<uint32_t>(size, 40);
            if (n < 14 || length - body < n || !read(context, body, h, n)) return SM_ERR_NOT_PCM;
            uint16_t tag = le16(h);
            if (tag == kWaveExtensible) tag = n >= 26 ? le16(h + 24) : 0;
            const uint32_t hertz = le32(h + 4);
            if (tag != kWavePcm || !le16(h + 2)) return SM_ERR_NOT_PCM;
            if (hertz >= 65536) {
                rateTooHigh(hertz);
                return SM_ERR_IO;
            }
            info->channels = le16(h + 2);
            info->sampleRate = hertz << 16;
            info->sampleSize = n >= 16 ? le16(h + 14) : 8;
            info->compression = kNone;
            format = true;
        } else if (id == CP_FOURCC("data")) {
            if (!format) return SM_ERR_NO_FMT;
            info->dataOffset = uint32_t(std::min<uint64_t>(body, UINT32_MAX));
            const uint64_t bytes = std::min<uint64_t>(size, length - std::min(length, body));
            const uint32_t frameBytes = frameBytesOf(info->channels, info->sampleSize);
            info->sampleFrames = uint32_t(bytes / frameBytes);
            SM_CALC_INFO(info);
            return 0;
        }
        pos = body + uint64_t(size) + (size & 1);
    }
}

int16_t SM_WAVE_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info)
{
    if (!info) return SM_ERR_IO;
    info->sourceKind = MEDIA_AUDIO_SOURCE_WAVE;
    return parseFile(spec, info, _SM_WAVE_PARSE);
}

/* ---- Sound Designer II ------------------------------------------------------------------ */

namespace {

// A string resource as text.
int16_t resourceText(const PLAT_RESFILE *f, int16_t id, std::string &out)
{
    std::vector<uint8_t> b;
    if (const int16_t err = PLAT_RESFILE_GET(f, SM_RESOURCE_STR, id, b)) return err;
    out.assign(b.empty() ? "" : reinterpret_cast<const char *>(b.data() + 1), b.empty() ? 0 : std::min<size_t>(b[0], b.size() - 1));
    return 0;
}

uint32_t decimal(const std::string &s)
{
    uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') break;
        v = std::min<uint64_t>(v * 10 + uint64_t(ch - '0'), UINT32_MAX);
    }
    return uint32_t(v);
}

int16_t openResources(const CP_FSSPEC *spec, PLAT_RESFILE **res)
{
    std::string path;
    if (const int16_t err = FT_SPEC_TO_PATH(spec, path)) return err;
    return PLAT_RESFILE_OPEN(path, res);
}

}  // namespace

int16_t SM_SDII_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info)
{
    if (!info || !spec) return SM_ERR_IO;
    info->sourceKind = MEDIA_AUDIO_SOURCE_SD2;
    CP_FSSPEC s = *spec;
    uint64_t dataBytes = 0;
    if (!FT_GET_FINFO(&s, nullptr, nullptr, nullptr, &dataBytes, nullptr)) return SM_ERR_IO;
    info->sampleFrames = uint32_t(std::min<uint64_t>(dataBytes, UINT32_MAX));
    PLAT_RESFILE *res = nullptr;
    if (const int16_t err = openResources(spec, &res)) return err;
    std::string text;
    int16_t rc = resourceText(res, SM_SD2_CHANNELS, text);
    if (!rc) info->channels = uint16_t(std::min<uint32_t>(decimal(text), 0xFFFF));
    uint32_t sampleBytes = 0;
    if (!rc && !(rc = resourceText(res, SM_SD2_SAMPLE_BYTES, text))) {
        sampleBytes = decimal(text);
        info->sampleSize = uint16_t(std::min<uint32_t>(sampleBytes, 0x1FFF) * 8);
        if (!info->channels || !sampleBytes) {
            CP_CORE_ERRORC("[SM] Sound Designer II file without channels or sample size", SM_ERR_IO, text.c_str());
            rc = SM_ERR_IO;
        } else {
            info->sampleFrames = uint32_t(dataBytes / info->channels / sampleBytes);
        }
    }
    if (!rc && !(rc = resourceText(res, SM_SD2_RATE, text))) {
        const size_t point = text.find_first_of(",.");
        const uint32_t whole = decimal(text.substr(0, point));
        if (whole >= 65536) {
            rateTooHigh(whole);
            rc = SM_ERR_IO;
        } else {
            const uint32_t fraction = point == std::string::npos ? 0 : decimal(text.substr(point + 1));
            info->sampleRate = whole << 16 | (fraction & 0xFFFF);
        }
    }
    PLAT_RESFILE_CLOSE(&res);
    info->dataOffset = 0;
    if (!rc) SM_CALC_INFO(info);
    return rc;
}

/* ---- 'snd ' resources ----------------------------------------------------------------- */

int16_t SM_SND_GET_RESOURCE(const CP_FSSPEC *spec, int32_t partial, std::vector<uint8_t> &out)
{
    out.clear();
    PLAT_RESFILE *res = nullptr;
    if (const int16_t err = openResources(spec, &res)) return err;
    int16_t id = 0;
    const int16_t err = PLAT_RESFILE_GET_FIRST(res, SM_RESOURCE_SND, &id, out);
    PLAT_RESFILE_CLOSE(&res);
    if (!err && partial && out.size() > 100) out.resize(100);
    return err;
}

int16_t _SM_SND_PARSE(std::span<const uint8_t> r, MEDIA_AUDIO_INFO *info)
{
    // The header's offset: the first sound or buffer command that points into the resource.
    size_t at = 0;
    if (r.size() < 4) return SM_ERR_SND_HEADER;
    const uint16_t format = CORE_GET_BE16(&r[0]);
    if (format == 1) at = 4 + size_t(CORE_GET_BE16(&r[2])) * 6;
    else if (format == 2) at = 4;
    else return SM_ERR_SND_HEADER;
    if (at > r.size() || r.size() - at < 2) return SM_ERR_SND_HEADER;
    const uint16_t commands = CORE_GET_BE16(&r[at]);
    at += 2;
    if (size_t(commands) * 8 > r.size() - at) return SM_ERR_SND_HEADER;
    size_t header = SIZE_MAX;
    for (uint16_t i = 0; i < commands && header == SIZE_MAX; i++, at += 8) {
        const uint16_t cmd = CORE_GET_BE16(&r[at]);
        if ((cmd & kSndDataOffsetFlag) && ((cmd & 0x7FFF) == kSndSoundCmd || (cmd & 0x7FFF) == kSndBufferCmd))
            header = CORE_GET_BE32(&r[at + 4]);
    }
    if (header == SIZE_MAX || header > r.size() || r.size() - header < kSndStandardSize) return SM_ERR_SND_HEADER;
    const uint8_t *h = &r[header];
    const uint8_t encode = h[20];
    if (encode == SM_SND_COMPRESSED) return SM_ERR_SND_COMPRESSED;
    if (encode == SM_SND_STANDARD || encode == SM_SND_EXTENDED) {
        const bool extended = encode == SM_SND_EXTENDED;
        const uint32_t size = extended ? kSndExtendedSize : kSndStandardSize;
        if (r.size() - header < size) return SM_ERR_SND_HEADER;
        info->channels = uint16_t(extended ? std::min<uint32_t>(CORE_GET_BE32(h + 4), 0xFFFF) : 1);
        info->sampleSize = extended ? CORE_GET_BE16(h + 48) : 8;
        info->compression = kNone;
        info->sampleRate = CORE_GET_BE32(h + 8);
        info->loopStart = CORE_GET_BE32(h + 12);
        info->loopEnd = CORE_GET_BE32(h + 16);
        info->baseNote = h[21];
        info->sampleFrames = extended ? CORE_GET_BE32(h + 22) : CORE_GET_BE32(h + 4);
        info->dataOffset = uint32_t(header + size);
        // The samples must lie inside the resource.
        const uint64_t frameBytes = frameBytesOf(info->channels, info->sampleSize);
        if (!frameBytes || uint64_t(info->sampleFrames) * frameBytes > r.size() - header - size) {
            char text[64];
            snprintf(text, sizeof text, "%u frames in %zu bytes", info->sampleFrames, r.size() - header - size);
            CP_CORE_ERRORC("[SM] 'snd ' samples run past the resource", SM_ERR_SND_HEADER, text);
            info->sampleFrames = 0;
            return SM_ERR_SND_HEADER;
        }
    }
    SM_CALC_INFO(info);
    return 0;
}

int16_t SM_SND_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info)
{
    if (!info) return SM_ERR_IO;
    info->sourceKind = MEDIA_AUDIO_SOURCE_SND;
    std::vector<uint8_t> r;
    if (SM_SND_GET_RESOURCE(spec, 0, r)) return SM_ERR_SND_HEADER;
    const int16_t rc = _SM_SND_PARSE(r, info);
    if (rc == SM_ERR_SND_COMPRESSED) {
        _SM_SET_LAST_RESULT(SM_ERR_SND_COMPRESSED);
        return SM_ERR_SND_HEADER;
    }
    return rc;
}

/* ---- movies ------------------------------------------------------------------------------ */

int16_t SM_QT_GET_INFO(const CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info)
{
    if (!info) return SM_ERR_IO;
    QT_MOVIE *o = QT_MOVIE_OPEN(spec, QT_MOVIE_F_INACTIVE);
    if (!o) return SM_ERR_MOVIE;
    info->sourceKind = MEDIA_AUDIO_SOURCE_MOVIE;
    MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(o->movie, 1, MV_SOUND_TYPE);
    MV_MEDIA md = t ? MV_GET_TRACK_MEDIA(t) : nullptr;
    std::vector<uint8_t> d;
    MV_SOUND_DESC s{};
    if (md && MV_GET_MEDIA_SAMPLE_DESCRIPTION(md, 1, &d) == 0 && MV_SOUND_DESC_READ(d, &s)) {
        info->channels = s.channels;
        info->sampleSize = s.sampleSize;
        info->compression = s.format;
        if ((s.sampleRate >> 16) && o->movie->timeScale > 0) {
            // As much of the media as the track's edits show, not all it
            // holds (the edits count in the station's frames: each is cut
            // at the media's end).
            info->sampleRate = s.sampleRate & 0xFFFF0000u;
            const int64_t mediaEnd = MV_GET_MEDIA_DURATION(md);
            int64_t shown = 0;
            for (const MV_EDIT &e : t->edits) {
                if (e.mediaTime < 0 || e.mediaTime >= mediaEnd) continue;
                const int64_t span = MV_CONVERT_TIME_SCALE(e.duration, o->movie->timeScale, md->timeScale) * e.rate / MV_FIXED_ONE;
                shown += std::min(span, mediaEnd - e.mediaTime);
            }
            const int64_t frames = MV_CONVERT_TIME_SCALE(shown, md->timeScale, int32_t(s.sampleRate >> 16));
            info->sampleFrames = uint32_t(std::clamp<int64_t>(frames, 1, UINT32_MAX));
        }
    }
    if (!info->sampleFrames) info->sampleFrames = 1;
    SM_CALC_INFO(info);
    QT_MOVIE_DISPOSE(&o);
    return 0;
}

/* ---- the choice of reader ------------------------------------------------------------------ */

int32_t SM_SFGET_FILEFILTER(const CP_FSSPEC *, uint32_t type)
{
    static constexpr uint32_t kPlayed[] = {SM_TYPE_AIFF,       CP_FOURCC("MPEG"), CP_FOURCC("MPG3"), CP_FOURCC("MooV"),
                                           CP_FOURCC("Mp3 "), CP_FOURCC("PLAY"), SM_TYPE_SD2,       SM_TYPE_WAVE,
                                           SM_TYPE_DV,        SM_TYPE_SND};
    for (uint32_t t : kPlayed)
        if (t == type) return 0;
    return 1;
}

int16_t SM_INFO(CP_FSSPEC *spec, MEDIA_AUDIO_INFO *info)
{
    if (!spec || !info || !SM_INIT()) return SM_ERR_IO;
    _SM_SET_LAST_RESULT(SM_ERR_BUSY);
    MEDIA_INIT_AUDIO_INFO(info);
    info->sourceKind = MEDIA_AUDIO_SOURCE_NONE;
    info->bytesPerFrame = 0;
    FT_FINFO f{};
    uint32_t type = FT_GET_FINFO(spec, nullptr, nullptr, &f, nullptr, nullptr) ? f.fdType : 0;
    if (!type || type == CP_FOURCC("????")) type = FT_EXT2OSType(spec->name);
    const bool allMovies = gSM && gSM->prefs.allThroughMovies;
    int16_t rc = SM_NO_FRAMES;
    if (type == SM_TYPE_AIFF && !allMovies) rc = SM_AIFF_GET_INFO(spec, info);
    else if (type == SM_TYPE_WAVE && !allMovies) rc = SM_WAVE_GET_INFO(spec, info);
    else if (type == SM_TYPE_SD2 && !allMovies) rc = SM_SDII_GET_INFO(spec, info);
    else if (type == SM_TYPE_SND) rc = SM_SND_GET_INFO(spec, info);
    else if (!SM_SFGET_FILEFILTER(spec, type)) rc = SM_QT_GET_INFO(spec, info);
    if (!info->sampleFrames) rc = SM_NO_FRAMES;
    _SM_SET_LAST_RESULT(rc);
    return rc;
}

void SM_REGISTER_FILETYPES(void)
{
    struct Entry {
        uint32_t type;
        const char *extension, *description;
    };
    static constexpr Entry kTypes[] = {
        {SM_TYPE_AIFF, ".aiff", "Audio Interchange File Format"},
        {SM_TYPE_AIFF, ".aif", "Audio Interchange File Format"},
        {SM_TYPE_SD2, ".sd", "SoundDesigner Format"},
        {SM_TYPE_WAVE, ".wav", "Windows WAVE Format"},
        {SM_TYPE_SND, ".sfil", "Macintosh Format"},
        {SM_TYPE_DV, ".dv", "DV Video + Audio"},
    };
    for (const Entry &e : kTypes) {
        uint8_t ext[16], text[64];
        STR_C2P(e.extension, ext);
        STR_C2P(e.description, text);
        FT_FILETYPE_REGISTER(e.type, ext, text);
    }
}
