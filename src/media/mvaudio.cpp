/*
 * mvaudio.cpp -- MV_MOVIE_AUDIO_EXTRACTION_* and MV_TWEEN_TRACK_ADD: a
 * movie's sound mixed to 48 kHz stereo big-endian PCM (mvaudio.h).
 */
#include "media/mvaudio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/mvdref.h"
#include "media/mvdesc.h"
#include "media/mvsndcv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

static constexpr uint32_t kIn = 0x0000696E;     // '  in'
static constexpr uint32_t kTy = 0x00007479;     // '  ty'
static constexpr uint32_t kSubi = MV_FOUR("subi");

static int32_t fail(const char *text, int32_t code, const char *info)
{
    CP_CORE_ERRORC(text, code, info);
    return code;
}

namespace {
// A tween track and the sample last read of it.
struct Tween {
    MV_TRACK track = nullptr;
    int64_t start = 0, end = -1;   // media times of the cached sample
    double from = 0, to = 0;
};
// Where a media frame lies in a sound media's samples. A sample may hold
// many frames (its duration): then the end of every sample is kept, added
// to as the media grows; while every sample is one frame the frame number
// is the sample number and nothing is kept.
struct FrameMap {
    size_t seen = 0;               // samples looked at
    bool unit = true;              // every sample so far one frame
    std::vector<int64_t> ends;     // media time after each sample (when not unit)
};
struct ConverterClose {
    void operator()(MV_SOUND_CONVERTER *c) const { MV_SOUND_CONVERTER_CLOSE(c); }
};
// How one uncompressed sample lies in a sound media: its width, byte
// order and kind.
struct PcmLayout {
    uint32_t bytes = 2;
    bool little = false, isFloat = false, offsetBinary = false;   // offset binary: 'raw ' 8-bit
};

// The layout of a sound description's samples; false for a format that
// is not uncompressed sound. 'in24', 'in32', 'fl32' and 'fl64' are
// big-endian unless the description's 'enda' atom says little.
bool pcmLayoutOf(const std::vector<uint8_t> &desc, const MV_SOUND_DESC &d, PcmLayout *out)
{
    struct Row {
        uint32_t format;
        uint32_t bytes;   // 0: the description's sample size
        bool little, isFloat, offsetBinary, enda;
    };
    static const Row kRows[] = {
        {MV_FOUR("twos"), 0, false, false, false, false}, {MV_FOUR("sowt"), 0, true, false, false, false},
        {MV_FOUR("NONE"), 0, false, false, false, false}, {MV_FOUR("raw "), 1, false, false, true, false},
        {MV_FOUR("in24"), 3, false, false, false, true},  {MV_FOUR("in32"), 4, false, false, false, true},
        {MV_FOUR("fl32"), 4, false, true, false, true},   {MV_FOUR("fl64"), 8, false, true, false, true},
    };
    for (const Row &r : kRows) {
        if (r.format != d.format) continue;
        PcmLayout l;
        l.bytes = r.bytes ? r.bytes : d.sampleSize / 8u;
        l.little = r.little || (d.format == MV_FOUR("NONE") && d.sampleSize == 16);
        l.isFloat = r.isFloat;
        l.offsetBinary = r.offsetBinary;
        if (r.enda)
            for (size_t at = 4; at + 10 <= desc.size(); at++)
                if (CORE_GET_BE32(&desc[at]) == MV_FOUR("enda") && CORE_GET_BE32(&desc[at - 4]) == 10) l.little = CORE_GET_BE16(&desc[at + 4]) != 0;
        if (l.isFloat ? l.bytes != 4 && l.bytes != 8 : l.bytes < 1 || l.bytes > 4) return false;
        *out = l;
        return true;
    }
    return false;
}

// One sample of that layout as a signed 16-bit value.
int16_t pcmSample(const PcmLayout &l, const uint8_t *p)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < l.bytes; i++) v = (v << 8) | p[l.little ? l.bytes - 1 - i : i];
    if (l.isFloat) {
        double f;
        if (l.bytes == 4) {
            float g;
            const auto u = uint32_t(v);
            memcpy(&g, &u, 4);
            f = g;
        } else {
            memcpy(&f, &v, 8);
        }
        // As the reference converter: scaled by 32768, rounded, held to 16 bits.
        return int16_t(std::clamp(std::lrint(f * 32768.0), -32768L, 32767L));
    }
    if (l.offsetBinary) return int16_t((int(v) - 128) * 256);
    // The top 16 bits of a two's complement value of l.bytes bytes.
    const uint32_t bits = 8 * l.bytes;
    const auto top = int64_t(v << (64 - bits)) >> 48;
    return int16_t(top);
}

// A compressed sound media's decoder and the sample it decoded last, as
// host-order 16-bit frames of the converter's channels.
struct SoundDecoder {
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int64_t index = -1;
    std::vector<int16_t> pcm;
    ~SoundDecoder()
    {
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// The codec's setup bytes of an 'esds' atom in a sound description (its
// decoder-specific descriptor, tag 5); empty when there is none.
std::vector<uint8_t> esdsConfig(const std::vector<uint8_t> &desc)
{
    for (size_t at = 4; at + 12 <= desc.size(); at++) {
        if (CORE_GET_BE32(&desc[at]) != MV_FOUR("esds")) continue;
        const size_t size = CORE_GET_BE32(&desc[at - 4]);
        if (size < 12 || size > desc.size() - (at - 4)) return {};
        const size_t end = at - 4 + size;
        size_t p = at + 8;   // past version and flags
        while (p + 2 <= end) {
            const uint8_t tag = desc[p++];
            size_t len = 0;
            for (int k = 0; k < 4 && p < end; k++) {
                const uint8_t b = desc[p++];
                len = (len << 7) | (b & 0x7F);
                if (!(b & 0x80)) break;
            }
            if (tag == 5) return len <= end - p ? std::vector<uint8_t>(desc.begin() + ptrdiff_t(p), desc.begin() + ptrdiff_t(p + len)) : std::vector<uint8_t>{};
            if (tag == 3) p += 3;           // ES id and flags, then its descriptors
            else if (tag == 4) p += 13;     // object type .. average bit rate, then its descriptors
            else p += len;
        }
        return {};
    }
    return {};
}

// A decoder for a compressed sound description the library takes; null
// for any other.
std::unique_ptr<SoundDecoder> soundDecoderOf(const std::vector<uint8_t> &desc, const MV_SOUND_DESC &d)
{
    const AVCodecTag *const tables[] = {avformat_get_mov_audio_tags(), nullptr};
    const uint32_t f = d.format;
    const AVCodec *dec = avcodec_find_decoder(av_codec_get_id(tables, MKTAG(char(f >> 24), char(f >> 16), char(f >> 8), char(f))));
    if (!dec) return nullptr;
    auto sd = std::make_unique<SoundDecoder>();
    sd->codec = avcodec_alloc_context3(dec);
    sd->packet = av_packet_alloc();
    sd->frame = av_frame_alloc();
    if (!sd->codec || !sd->packet || !sd->frame) return nullptr;
    sd->codec->sample_rate = int(d.sampleRate >> 16);
    av_channel_layout_default(&sd->codec->ch_layout, d.channels);
    std::vector<uint8_t> config = esdsConfig(desc);
    // Lossless sound's setup is its whole 'alac' atom (inside the description's extensions).
    for (size_t at = 12; config.empty() && at + 32 <= desc.size(); at++)
        if (CORE_GET_BE32(&desc[at]) == MV_FOUR("alac") && CORE_GET_BE32(&desc[at - 4]) == 36)
            config.assign(desc.begin() + ptrdiff_t(at - 4), desc.begin() + ptrdiff_t(at + 32));
    if (!config.empty()) {
        sd->codec->extradata = static_cast<uint8_t *>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!sd->codec->extradata) return nullptr;
        memcpy(sd->codec->extradata, config.data(), config.size());
        sd->codec->extradata_size = int(config.size());
    }
    if (avcodec_open2(sd->codec, dec, nullptr) < 0) return nullptr;
    return sd;
}

// One decoded sample of the library's layouts as 16-bit value ch of frame i.
int16_t decodedSample(const AVFrame *fr, int i, int ch)
{
    const auto fmt = AVSampleFormat(fr->format);
    const int channels = fr->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const uint8_t *base = planar ? fr->extended_data[ch] : fr->extended_data[0];
    const int at = planar ? i : i * channels + ch;
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t *>(base)[at];
    case AV_SAMPLE_FMT_S32: return int16_t(reinterpret_cast<const int32_t *>(base)[at] >> 16);
    case AV_SAMPLE_FMT_FLT:
        return int16_t(std::lround(std::clamp(double(reinterpret_cast<const float *>(base)[at]), -1.0, 1.0) * 32767.0));
    case AV_SAMPLE_FMT_DBL: return int16_t(std::lround(std::clamp(reinterpret_cast<const double *>(base)[at], -1.0, 1.0) * 32767.0));
    case AV_SAMPLE_FMT_U8: return int16_t((int(base[at]) - 128) * 256);
    default: return 0;
    }
}

// One sound track as the mixer reads it. Its frames go through a rate
// converter of its own, one edit at a time: within an edit successive
// buffers join seamlessly, and the converter is drained at the edit's end
// (a jump or the next edit starts a fresh one).
struct Source {
    MV_TRACK track;
    MV_SOUND_DESC desc;
    uint32_t frameBytes;
    PcmLayout pcm;
    std::unique_ptr<SoundDecoder> decoder;   // compressed sound; null for uncompressed
    std::vector<float> gainL, gainR;   // per source channel
    Tween volume, balance;
    FrameMap map;
    // More channels than a converter takes are placed left and right
    // before the conversion (placing is linear, so the order is free).
    bool premix = false;
    int32_t convChannels = 0;          // channels through the converter
    std::unique_ptr<MV_SOUND_CONVERTER, ConverterClose> cv;
    int64_t at = -1;                   // output frame the queue's front stands for
    int64_t editEnd = 0;               // output frame where the current edit ends
    int64_t feed = 0, feedEnd = 0;     // next media frame to convert, end of the edit's frames
    bool drained = true;               // nothing more comes out before editEnd
    bool rateReported = false;
    std::vector<int16_t> queue;        // converted frames at the output rate
    size_t head = 0;                   // samples of the queue already mixed
};

// The sample holding media frame `frame` and the frames before it in that
// sample; false past the media.
bool locateFrame(const MV_MEDIA_REC *md, FrameMap &m, int64_t frame, size_t *index, uint32_t *within)
{
    const size_t n = md->samples.size();
    for (; m.seen < n; m.seen++) {
        const uint32_t d = md->samples[m.seen].duration;
        if (m.unit && d == 1) continue;
        if (m.unit) {
            m.unit = false;
            m.ends.reserve(m.seen + 1);
            for (size_t i = 0; i < m.seen; i++) m.ends.push_back(int64_t(i) + 1);
        }
        m.ends.push_back((m.ends.empty() ? 0 : m.ends.back()) + d);
    }
    if (frame < 0) return false;
    if (m.unit) {
        if (uint64_t(frame) >= n) return false;
        *index = size_t(frame);
        *within = 0;
        return true;
    }
    const auto it = std::upper_bound(m.ends.begin(), m.ends.end(), frame);
    if (it == m.ends.end()) return false;
    *index = size_t(it - m.ends.begin());
    *within = uint32_t(frame - (*index ? m.ends[*index - 1] : 0));
    return true;
}
}  // namespace

struct MV_AUDIO_EXTRACTION {
    MV_MOVIE movie;
    int64_t position = 0;   // in 48 kHz frames
    std::vector<Source> sources;
    std::map<std::string, int> files;
    ~MV_AUDIO_EXTRACTION()
    {
        for (auto &f : files) close(f.second);
    }
};

/* ---------------------------------------------------------------- tweens */

// The tween value at a movie time, or fallback outside the tween track.
static double tweenAt(Tween &tw, int64_t movieTime, double fallback)
{
    if (!tw.track || !tw.track->media) return fallback;
    const int64_t mt = MV_TRACK_TIME_TO_MEDIA_TIME(tw.track, movieTime, nullptr);
    if (mt < 0) return fallback;
    if (mt < tw.start || mt >= tw.end) {
        std::vector<uint8_t> b;
        uint32_t dur = 0;
        if (MV_GET_MEDIA_SAMPLE2(tw.track->media.get(), mt, &b, nullptr, &tw.start, &dur) != 0) return fallback;
        tw.end = tw.start + std::max<uint32_t>(dur, 1);
        tw.from = tw.to = fallback;
        MV_ATOM_CONTAINER c = nullptr;
        if (MV_ATOM_CONTAINER_FROM_BYTES(b.data(), b.size(), &c) != 0) return fallback;
        const MV_ATOM a = MV_ATOM_FIND_CHILD_BY_ID(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("twen"), 1);
        const uint8_t *d = nullptr;
        uint32_t n = 0;
        if (a && MV_ATOM_GET_DATA(c, MV_ATOM_FIND_CHILD_BY_INDEX(c, a, MV_FOUR("data"), 1, nullptr), &d, &n) == 0 && n >= 4) {
            tw.from = int16_t(CORE_GET_BE16(d));
            tw.to = int16_t(CORE_GET_BE16(d + 2));
        }
        MV_ATOM_CONTAINER_DISPOSE(c);
    }
    return tw.from + (tw.to - tw.from) * double(mt - tw.start) / double(tw.end - tw.start);
}

// The tween tracks the sound media's input map names.
static void findTweens(Source &s)
{
    MV_MEDIA md = s.track->media.get();
    if (md->inputMap.empty()) return;
    MV_ATOM_CONTAINER c = nullptr;
    if (MV_ATOM_CONTAINER_FROM_BYTES(md->inputMap.data(), md->inputMap.size(), &c) != 0) return;
    for (int16_t i = 1; i <= MV_ATOM_COUNT_CHILDREN_OF_TYPE(c, MV_ATOM_CONTAINER_ROOT, kIn); i++) {
        uint32_t id = 0;
        const MV_ATOM in = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, kIn, i, &id);
        const uint8_t *d = nullptr;
        uint32_t n = 0;
        if (MV_ATOM_GET_DATA(c, MV_ATOM_FIND_CHILD_BY_INDEX(c, in, kTy, 1, nullptr), &d, &n) || n < 4) continue;
        MV_TRACK tween = MV_GET_TRACK_REFERENCE(s.track, MV_SOURCE_REF, int32_t(id));
        if (CORE_GET_BE32(d) == MV_INPUT_VOLUME) s.volume.track = tween;
        if (CORE_GET_BE32(d) == MV_INPUT_BALANCE) s.balance.track = tween;
    }
    MV_ATOM_CONTAINER_DISPOSE(c);
}

static int32_t addTweenSample(MV_MEDIA md, const std::vector<uint8_t> &desc, const MV_TWEEN_STEP &st)
{
    MV_ATOM_CONTAINER c = nullptr;
    MV_ATOM tw = 0;
    uint8_t type[4] = {0, 0, 0, 1}, data[4];
    CORE_PUT_BE16(data, uint16_t(st.from));
    CORE_PUT_BE16(data + 2, uint16_t(st.to));
    std::vector<uint8_t> flat;
    int32_t rc = MV_ATOM_CONTAINER_NEW(&c);
    if (!rc) rc = MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("twen"), 1, 0, nullptr, 0, &tw);
    if (!rc) rc = MV_ATOM_INSERT_CHILD(c, tw, MV_FOUR("twnt"), 1, 0, type, 4, nullptr);
    if (!rc) rc = MV_ATOM_INSERT_CHILD(c, tw, MV_FOUR("data"), 1, 0, data, 4, nullptr);
    if (!rc) rc = MV_ATOM_CONTAINER_FLATTEN(c, &flat);
    MV_ATOM_CONTAINER_DISPOSE(c);
    if (!rc) rc = MV_ADD_MEDIA_SAMPLE(md, flat.data(), uint32_t(flat.size()), st.duration, desc, 1, true, nullptr);
    return rc;
}

int32_t MV_TWEEN_TRACK_ADD(MV_TRACK sound, uint32_t type, const MV_TWEEN_STEP *steps, uint32_t count, MV_TRACK *out)
{
    if (out) *out = nullptr;
    MV_MEDIA sm = MV_GET_TRACK_MEDIA(sound);
    if (!sm || sm->handler != MV_SOUND_TYPE || !steps || !count || (type != MV_INPUT_VOLUME && type != MV_INPUT_BALANCE))
        return fail("A tween needs a sound track and steps", MV_ERR_PARAM, "MV_TWEEN_TRACK_ADD");
    if (int32_t rc = MV_CHECK_THREAD(sound->movie)) return rc;
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    if (int32_t rc = MV_NEW_MOVIE_TRACK(sound->movie, 0, 0, 0, &t)) return rc;
    int32_t rc = MV_NEW_TRACK_MEDIA(t, MV_TWEEN_TYPE, sm->timeScale, nullptr, &md);
    std::vector<uint8_t> desc(16, 0);
    CORE_PUT_BE32(desc.data(), 16);
    CORE_PUT_BE32(desc.data() + 4, MV_FOUR("twen"));
    CORE_PUT_BE16(desc.data() + 14, 1);
    for (uint32_t i = 0; !rc && i < count; i++) rc = addTweenSample(md, desc, steps[i]);
    if (!rc) rc = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    if (!rc) rc = MV_ADD_TRACK_REFERENCE(sound, t, MV_SOURCE_REF);
    // The input map: the new entry beside what the map held.
    MV_ATOM_CONTAINER map = nullptr;
    if (!rc) {
        rc = sm->inputMap.empty() ? MV_ATOM_CONTAINER_NEW(&map)
                                  : MV_ATOM_CONTAINER_FROM_BYTES(sm->inputMap.data(), sm->inputMap.size(), &map);
    }
    if (!rc) {
        int32_t refIndex = 0;
        while (MV_GET_TRACK_REFERENCE(sound, MV_SOURCE_REF, refIndex + 1)) refIndex++;
        MV_ATOM in = 0;
        uint8_t ty[4], subi[4] = {0, 0, 0, 1};
        CORE_PUT_BE32(ty, type);
        rc = MV_ATOM_INSERT_CHILD(map, MV_ATOM_CONTAINER_ROOT, kIn, uint32_t(refIndex), 0, nullptr, 0, &in);
        if (!rc) rc = MV_ATOM_INSERT_CHILD(map, in, kTy, 1, 0, ty, 4, nullptr);
        if (!rc) rc = MV_ATOM_INSERT_CHILD(map, in, kSubi, 1, 0, subi, 4, nullptr);
        if (!rc) rc = MV_ATOM_CONTAINER_FLATTEN(map, &sm->inputMap);
    }
    MV_ATOM_CONTAINER_DISPOSE(map);
    if (rc) return rc;   // the tween track stays, without its effect
    if (out) *out = t;
    return 0;
}

/* ---------------------------------------------------------------- extraction */

// A sound track as the mixer reads it; false for a track it cannot read
// (reported when told to).
static bool makeSource(MV_TRACK t, bool report, Source *out)
{
    MV_MEDIA md = t->media.get();
    if (!t->enabled || !md || md->handler != MV_SOUND_TYPE || md->descs.empty()) return false;
    Source s{};
    s.track = t;
    if (!MV_SOUND_DESC_READ(md->descs[0], &s.desc) || !s.desc.channels || s.desc.channels > 64) return false;
    if (!pcmLayoutOf(md->descs[0], s.desc, &s.pcm) && !(s.decoder = soundDecoderOf(md->descs[0], s.desc))) {
        if (report) {
            char info[48];
            snprintf(info, sizeof info, "track %u", t->id);
            CP_CORE_MESSAGEC("A sound track this mixer cannot read is left out", -1, info, "MV", 0, 2);
        }
        return false;
    }
    s.frameBytes = uint32_t(s.desc.channels) * s.pcm.bytes;
    for (uint16_t c = 0; c < s.desc.channels; c++) {
        const uint32_t label = c < s.desc.labels.size() ? s.desc.labels[c] : MV_CHANNEL_UNUSED;
        bool left = label == MV_CHANNEL_LEFT, right = label == MV_CHANNEL_RIGHT;
        if (label == MV_CHANNEL_MONO || s.desc.channels == 1) left = right = true;
        else if (label == MV_CHANNEL_UNUSED || label > MV_CHANNEL_DISCRETE) left = c % 2 == 0, right = c % 2 == 1;
        s.gainL.push_back(left ? 1.f : 0.f);
        s.gainR.push_back(right ? 1.f : 0.f);
    }
    s.premix = s.desc.channels > 8;
    s.convChannels = s.premix ? 2 : int32_t(s.desc.channels);
    findTweens(s);
    *out = std::move(s);
    return true;
}

bool MV_TRACK_SOUND_MIXED(MV_TRACK t)
{
    Source s{};
    return t && makeSource(t, false, &s);
}

int32_t MV_MOVIE_AUDIO_EXTRACTION_BEGIN(MV_MOVIE m, MV_AUDIO_EXTRACTION **out)
{
    if (!out) return fail("No place for the extraction", MV_ERR_PARAM, "MV_MOVIE_AUDIO_EXTRACTION_BEGIN");
    *out = nullptr;
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    auto *x = new MV_AUDIO_EXTRACTION;
    x->movie = m;
    for (auto &t : m->tracks) {
        Source s{};
        if (t->soundDevice.empty() && makeSource(t.get(), true, &s)) x->sources.push_back(std::move(s));
    }
    *out = x;
    return 0;
}

int32_t MV_TRACK_AUDIO_EXTRACTION_BEGIN(MV_TRACK t, MV_AUDIO_EXTRACTION **out)
{
    if (!out || !t || !t->movie) return fail("No track to extract", MV_ERR_PARAM, "MV_TRACK_AUDIO_EXTRACTION_BEGIN");
    *out = nullptr;
    if (int32_t rc = MV_CHECK_THREAD(t->movie)) return rc;
    auto *x = new MV_AUDIO_EXTRACTION;
    x->movie = t->movie;
    Source s{};
    if (makeSource(t, true, &s)) x->sources.push_back(std::move(s));
    *out = x;
    return 0;
}

int32_t MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(MV_AUDIO_EXTRACTION *x, int64_t movieTime)
{
    if (!x || movieTime < 0) return fail("Bad extraction time", MV_ERR_PARAM, "MV_MOVIE_AUDIO_EXTRACTION_SET_TIME");
    x->position = MV_CONVERT_TIME_SCALE(movieTime, x->movie->timeScale, MV_EXTRACT_RATE);
    return 0;
}

void MV_MOVIE_AUDIO_EXTRACTION_END(MV_AUDIO_EXTRACTION *x) { delete x; }

// The bytes of `bytes` at offset of a sample's data into b; false when
// they cannot be read.
static bool readBytes(MV_AUDIO_EXTRACTION *x, MV_MEDIA md, const MV_SAMPLE &smp, uint64_t offset, uint32_t bytes,
                      uint8_t *b)
{
    if (smp.pending) {
        if (offset + bytes > md->pending.size()) return false;
        std::copy_n(md->pending.begin() + ptrdiff_t(offset), bytes, b);
        return true;
    }
    const MV_DATA_REF &r = md->dataRefs[MV_DESC_DATA_REF(md->descs[smp.desc - 1u]) - 1u];
    if (r.type == MV_PTR_REF && !(r.flags & MV_DATA_REF_SELF)) return MV_MEMORY_REF_READ(r, offset, b, bytes);
    const std::string &path = (r.flags & MV_DATA_REF_SELF) ? x->movie->file : r.path;
    auto it = x->files.find(path);
    if (it == x->files.end()) it = x->files.emplace(path, open(path.c_str(), O_RDONLY | O_CLOEXEC)).first;
    return it->second >= 0 && pread(it->second, b, bytes, off_t(offset)) == ssize_t(bytes);
}

// Up to count media frames from `frame` as host-order 16-bit samples of
// the converter's channels into out; answers the frames read (fewer past
// the media or at a sample that cannot be read). Samples lying one after
// the other in the same place are read at one go.
// One frame of the source's channels (valueOf(c) for channel c) into o,
// placed left and right first when the converter takes fewer.
template <typename ValueOf> static void placeFrame(const Source &s, const ValueOf &valueOf, int16_t *o)
{
    int32_t l = 0, r = 0;
    for (uint16_t c = 0; c < s.desc.channels; c++) {
        const int16_t v = valueOf(c);
        if (!s.premix) o[c] = v;
        else l += int32_t(v * s.gainL[c]), r += int32_t(v * s.gainR[c]);
    }
    if (s.premix) o[0] = int16_t(std::clamp(l, -32768, 32767)), o[1] = int16_t(std::clamp(r, -32768, 32767));
}

// Compressed sound: sample `index` decoded into the decoder's frames. On
// from the sample decoded last when it follows it; after a jump the sample
// before is decoded first, so the decoder starts from its state.
static bool decodeSoundSample(MV_AUDIO_EXTRACTION *x, Source &s, size_t index)
{
    SoundDecoder &d = *s.decoder;
    if (d.index == int64_t(index)) return true;
    MV_MEDIA md = s.track->media.get();
    size_t from = index;
    if (d.index + 1 != int64_t(index)) {
        avcodec_flush_buffers(d.codec);
        from = index ? index - 1 : 0;
    }
    std::vector<uint8_t> b;
    for (size_t i = from; i <= index; i++) {
        const MV_SAMPLE &smp = md->samples[i];
        b.resize(smp.size);
        d.index = -1;
        if (!readBytes(x, md, smp, smp.offset, smp.size, b.data())) return false;
        av_packet_unref(d.packet);
        if (av_new_packet(d.packet, int(b.size())) < 0) return false;
        memcpy(d.packet->data, b.data(), b.size());
        if (avcodec_send_packet(d.codec, d.packet) < 0) return false;
        d.pcm.clear();
        while (avcodec_receive_frame(d.codec, d.frame) == 0) {
            const AVFrame *fr = d.frame;
            if (fr->ch_layout.nb_channels != s.desc.channels) continue;
            const size_t at = d.pcm.size();
            d.pcm.resize(at + size_t(fr->nb_samples) * size_t(s.convChannels));
            for (int f = 0; f < fr->nb_samples; f++)
                placeFrame(s, [&](uint16_t c) { return decodedSample(fr, f, c); }, &d.pcm[at + size_t(f) * size_t(s.convChannels)]);
        }
        d.index = int64_t(i);
    }
    return true;
}

static uint32_t readDecoded(MV_AUDIO_EXTRACTION *x, Source &s, int64_t frame, uint32_t count, int16_t *out)
{
    MV_MEDIA md = s.track->media.get();
    const auto ch = size_t(s.convChannels);
    uint32_t done = 0;
    while (done < count) {
        size_t index = 0;
        uint32_t within = 0;
        if (!locateFrame(md, s.map, frame + done, &index, &within) || !decodeSoundSample(x, s, index)) break;
        const size_t have = s.decoder->pcm.size() / ch;
        // A sample that decodes short (the decoder's start-up) is silent to its end.
        const auto n = uint32_t(std::min<uint64_t>(md->samples[index].duration - within, count - done));
        for (uint32_t f = 0; f < n; f++)
            for (size_t c = 0; c < ch; c++)
                out[(done + f) * ch + c] = within + f < have ? s.decoder->pcm[(within + f) * ch + c] : int16_t(0);
        done += n;
    }
    return done;
}

static uint32_t readFrames(MV_AUDIO_EXTRACTION *x, Source &s, int64_t frame, uint32_t count, int16_t *out)
{
    if (s.decoder) return readDecoded(x, s, frame, count, out);
    MV_MEDIA md = s.track->media.get();
    std::vector<uint8_t> b;
    uint32_t done = 0;
    while (done < count) {
        size_t index = 0;
        uint32_t within = 0;
        if (!locateFrame(md, s.map, frame + done, &index, &within)) break;
        const MV_SAMPLE &first = md->samples[index];
        const uint64_t offset = first.offset + uint64_t(within) * s.frameBytes;
        if (first.size < uint64_t(within + 1) * s.frameBytes) break;
        uint64_t run = first.size / s.frameBytes - within;   // frames readable at offset
        for (size_t i = index + 1; run < count - done && i < md->samples.size(); i++) {
            const MV_SAMPLE &prev = md->samples[i - 1], &next = md->samples[i];
            if (next.pending != prev.pending || next.desc != prev.desc || next.offset != prev.offset + prev.size ||
                next.size % s.frameBytes) break;
            run += next.size / s.frameBytes;
        }
        const auto n = uint32_t(std::min<uint64_t>(run, count - done));
        b.resize(size_t(n) * s.frameBytes);
        if (!readBytes(x, md, first, offset, uint32_t(b.size()), b.data())) break;
        for (uint32_t f = 0; f < n; f++) {
            const uint8_t *p = &b[size_t(f) * s.frameBytes];
            placeFrame(s, [&](uint16_t c) { return pcmSample(s.pcm, p + size_t(c) * s.pcm.bytes); },
                       out + size_t(done + f) * size_t(s.convChannels));
        }
        done += n;
    }
    return done;
}

// Places the source at output frame `at` (48 kHz units from the movie's
// start): the edit holding it, its end, the media frame it starts at and a
// fresh converter from the edit's rate. Reckoned in whole numbers, so a
// movie time scale that 48000 does not divide loses nothing to rounding.
// An empty stretch, a time past the track or a rate no converter takes
// plays silence up to the edit's end.
constexpr int64_t kFilterFrames = 32;   // at least half the converter's filter
static void sourceSeek(Source &s, int32_t movieScale, int64_t at)
{
    s.cv.reset();
    s.queue.clear();
    s.head = 0;
    s.at = at;
    s.drained = true;
    s.editEnd = INT64_MAX;
    const int32_t mediaScale = s.track->media->timeScale;
    if (movieScale <= 0 || mediaScale <= 0) return;
    const __int128 atMovie = __int128(at) * movieScale;   // movie units x 48000
    __int128 start = 0;
    for (const MV_EDIT &e : s.track->edits) {
        const __int128 end = start + __int128(e.duration) * MV_EXTRACT_RATE;
        if (atMovie >= end) {
            start = end;
            continue;
        }
        s.editEnd = int64_t((end + movieScale - 1) / movieScale);
        if (e.mediaTime < 0 || e.rate <= 0) return;
        const __int128 den = __int128(MV_EXTRACT_RATE) * movieScale * MV_FIXED_ONE;
        s.feed = e.mediaTime + int64_t((atMovie - start) * mediaScale * e.rate / den);
        const __int128 span = __int128(e.duration) * mediaScale * e.rate;
        // A few frames past the edit, where the media has them, end the
        // filter on the sound that follows rather than on silence; what
        // they give past the edit's end is dropped.
        s.feedEnd = e.mediaTime + int64_t((span + __int128(movieScale) * MV_FIXED_ONE - 1) / (__int128(movieScale) * MV_FIXED_ONE)) +
                    kFilterFrames;
        const int64_t rate = (int64_t(mediaScale) * e.rate + MV_FIXED_ONE / 2) / MV_FIXED_ONE;
        const MV_SOUND_FORMAT from{MV_FOUR("sowt"), int32_t(std::clamp<int64_t>(rate, 0, INT32_MAX)), s.convChannels};
        const MV_SOUND_FORMAT to{MV_FOUR("sowt"), MV_EXTRACT_RATE, s.convChannels};
        if (from.rate < 1000 || from.rate > 384000) {
            if (!s.rateReported) {
                char info[48];
                snprintf(info, sizeof info, "track %u", s.track->id);
                CP_CORE_MESSAGEC("A sound rate the mixer cannot convert is left silent", -1, info, "MV", 0, 2);
                s.rateReported = true;
            }
            return;
        }
        MV_SOUND_CONVERTER *c = nullptr;
        if (MV_SOUND_CONVERTER_OPEN(from, to, &c) != 0) return;
        s.cv.reset(c);
        s.drained = false;
        return;
    }
}

// Converts until the queue holds `need` frames or the edit's frames are
// all through the converter and drained.
static void sourceFill(MV_AUDIO_EXTRACTION *x, Source &s, uint32_t need)
{
    constexpr uint32_t kChunk = 4096;
    const auto ch = size_t(s.convChannels);
    std::vector<int16_t> in;
    std::vector<uint8_t> out;
    while (!s.drained && (s.queue.size() - s.head) / ch < need) {
        out.clear();
        uint32_t got = 0;
        if (s.feed < s.feedEnd) {
            const auto n = uint32_t(std::min<int64_t>(kChunk, s.feedEnd - s.feed));
            in.resize(size_t(n) * ch);
            got = readFrames(x, s, s.feed, n, in.data());
            if (!got) s.feedEnd = s.feed;   // the media ends early: drain
            s.feed += got;
        }
        if (got && MV_SOUND_CONVERTER_CONVERT(s.cv.get(), reinterpret_cast<const uint8_t *>(in.data()), got, &out) != 0)
            s.feedEnd = s.feed;
        if (!got) {
            MV_SOUND_CONVERTER_CONVERT(s.cv.get(), nullptr, 0, &out);
            s.drained = true;
        }
        if (s.head) {
            s.queue.erase(s.queue.begin(), s.queue.begin() + ptrdiff_t(s.head));
            s.head = 0;
        }
        const size_t at = s.queue.size();
        s.queue.resize(at + out.size() / 2);
        MV_SOUND_TO_S16(MV_FOUR("sowt"), out.data(), uint32_t(out.size() / 2), s.queue.data() + at);
    }
}

// n frames of one source from the extraction's position, added into mix
// (left, right pairs) at its volumes, balance and tweens.
static void mixSource(MV_AUDIO_EXTRACTION *x, Source &s, uint32_t n, float *mix)
{
    MV_MOVIE m = x->movie;
    const double movieGain = m->preferredVolume / 256.0;
    const auto ch = size_t(s.convChannels);
    for (uint32_t i = 0; i < n;) {
        const int64_t cur = x->position + i;
        if (s.at != cur || cur >= s.editEnd) sourceSeek(s, m->timeScale, cur);
        const auto k = uint32_t(std::min<int64_t>(n - i, s.editEnd - cur));
        sourceFill(x, s, k);
        const auto have = uint32_t(std::min<size_t>(k, (s.queue.size() - s.head) / ch));
        const int16_t *q = s.queue.data() + s.head;
        for (uint32_t j = 0; j < have; j++, q += ch) {
            const int64_t movieTime = (cur + j) * m->timeScale / MV_EXTRACT_RATE;
            double gain = movieGain * (s.track->volume / 256.0);
            gain *= tweenAt(s.volume, movieTime, 256.0) / 256.0;
            const double balance = std::clamp(tweenAt(s.balance, movieTime, s.track->media->balance) / 256.0, -1.0, 1.0);
            const float gl = float(gain * std::min(1.0, 1.0 - balance)), gr = float(gain * std::min(1.0, 1.0 + balance));
            float *o = mix + 2 * size_t(i + j);
            if (s.premix) {
                o[0] += float(q[0]) / 32768.f * gl;
                o[1] += float(q[1]) / 32768.f * gr;
                continue;
            }
            for (size_t c = 0; c < ch; c++) {
                const float v = float(q[c]) / 32768.f;
                o[0] += v * s.gainL[c] * gl;
                o[1] += v * s.gainR[c] * gr;
            }
        }
        s.head += size_t(have) * ch;   // what the converter did not give is silence
        i += k;
        s.at = cur + k;
    }
}

int32_t MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(MV_AUDIO_EXTRACTION *x, uint8_t *out, uint32_t *frames, bool *end)
{
    if (!x || !out || !frames) return fail("Bad extraction buffer", MV_ERR_PARAM, "MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER");
    if (int32_t rc = MV_CHECK_THREAD(x->movie)) return rc;
    MV_MOVIE m = x->movie;
    const int64_t total = MV_CONVERT_TIME_SCALE(m->duration(), m->timeScale, MV_EXTRACT_RATE);
    const uint32_t n = uint32_t(std::clamp<int64_t>(total - x->position, 0, *frames));
    std::vector<float> mix(size_t(n) * 2, 0.f);
    for (Source &s : x->sources) mixSource(x, s, n, mix.data());
    for (size_t k = 0; k < mix.size(); k++) {
        const long v = std::lround(std::clamp(mix[k], -1.f, 1.f) * 32767.f);
        CORE_PUT_BE16(out + 2 * k, uint16_t(int16_t(v)));
    }
    x->position += n;
    *frames = n;
    if (end) *end = x->position >= total;
    return 0;
}

int32_t MV_GET_TRACK_AUDIO_LEVELS(MV_TRACK t, float *left, float *right, uint16_t *channels)
{
    if (left) *left = 0;
    if (right) *right = 0;
    if (channels) *channels = 0;
    if (!t || !t->movie) return fail("No track", MV_ERR_PARAM, "MV_GET_TRACK_AUDIO_LEVELS");
    MV_MOVIE m = t->movie;
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    MV_AUDIO_EXTRACTION x;
    x.movie = m;
    Source s{};
    if (!makeSource(t, false, &s)) return 0;
    if (channels) *channels = s.desc.channels;
    if (m->rate == 0) return 0;   // nothing sounds
    const int64_t now = MV_CONVERT_TIME_SCALE(m->currentTime, m->timeScale, MV_EXTRACT_RATE);
    x.position = std::max<int64_t>(0, now - MV_LEVEL_SPAN);
    const uint32_t n = uint32_t(now - x.position);
    std::vector<float> mix(size_t(n) * 2, 0.f);
    mixSource(&x, s, n, mix.data());
    float l = 0, r = 0;
    for (uint32_t i = 0; i < n; i++) {
        l = std::max(l, std::fabs(mix[2 * i]));
        r = std::max(r, std::fabs(mix[2 * i + 1]));
    }
    if (left) *left = std::min(l, 1.f);
    if (right) *right = std::min(r, 1.f);
    return 0;
}
