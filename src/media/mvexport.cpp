/*
 * mvexport.cpp -- MV_MOVIE_EXPORT_*: exporters onto the libraries' muxers
 * (mvexport.h).
 */
#include "media/mvexport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/mvaudio.h"
#include "media/mvcomp.h"
#include "media/mvdesc.h"
#include "media/mvsndcv.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Turns a movie into another format along one of two paths: the sound mix, pulled from an audio
// extraction, converted and muxed as 16-bit PCM, or the DV samples copied byte for byte into a
// plain file. MV_MOVIE_EXPORT_TO_FILE checks the thread, the exporter and the path, then hands
// either path a temporary name in the target's folder. A result of 0 lets the temporary be renamed
// over the target; any other outcome removes it. Sound settings travel as a flat atom container
// that one function writes and another reads back.
static int32_t fail(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_ERRORC(text, code, info.c_str());
    return code;
}

static bool soundFormat(uint32_t s) { return s == MV_FOUR("WAVE") || s == MV_FOUR("AIFF"); }

// A registered exporter without sound settings gets a container with nothing under its root, so
// callers can treat all subtypes alike.
int32_t MV_MOVIE_EXPORT_GET_SETTINGS(uint32_t subtype, std::vector<uint8_t> *settings)
{
    const MV_COMPONENT_DESC d{MV_FOUR("spit"), subtype, 0, 0, 0};
    if (!settings || !MV_FIND_NEXT_COMPONENT(nullptr, &d)) return fail("No such exporter", MV_ERR_PARAM, "settings");
    MV_ATOM_CONTAINER c = nullptr;
    int32_t rc = MV_ATOM_CONTAINER_NEW(&c);
    if (!rc && soundFormat(subtype)) {
        MV_ATOM soun = 0;
        // Big-endian values: 0x0002 is two channels, and 0xBB80 in the upper half of a 16.16
        // number is 48000.
        const uint8_t channels[2] = {0, 2}, rate[4] = {0xBB, 0x80, 0, 0};
        rc = MV_ATOM_INSERT_CHILD(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("soun"), 1, 0, nullptr, 0, &soun);
        if (!rc) rc = MV_ATOM_INSERT_CHILD(c, soun, MV_FOUR("sscc"), 1, 0, channels, 2, nullptr);
        if (!rc) rc = MV_ATOM_INSERT_CHILD(c, soun, MV_FOUR("ssrt"), 1, 0, rate, 4, nullptr);
    }
    if (!rc) rc = MV_ATOM_CONTAINER_FLATTEN(c, settings);
    MV_ATOM_CONTAINER_DISPOSE(c);
    return rc;
}

// Channels and rate from the settings; the defaults where they say nothing.
static void readSoundSettings(const std::vector<uint8_t> &settings, int *channels, int *rate)
{
    *channels = 2;
    *rate = MV_EXTRACT_RATE;
    MV_ATOM_CONTAINER c = nullptr;
    // Empty or unparsable settings are no failure: the defaults set above stand.
    if (settings.empty() || MV_ATOM_CONTAINER_FROM_BYTES(settings.data(), settings.size(), &c) != 0) return;
    const MV_ATOM soun = MV_ATOM_FIND_CHILD_BY_INDEX(c, MV_ATOM_CONTAINER_ROOT, MV_FOUR("soun"), 1, nullptr);
    const uint8_t *d = nullptr;
    uint32_t n = 0;
    // Data shorter than its field is ignored. A channel count other than 1 becomes 2, so a stored
    // 6 gives stereo.
    if (soun && !MV_ATOM_GET_DATA(c, MV_ATOM_FIND_CHILD_BY_INDEX(c, soun, MV_FOUR("sscc"), 1, nullptr), &d, &n) && n >= 2)
        *channels = CORE_GET_BE16(d) == 1 ? 1 : 2;
    // The whole part of the 16.16 rate is kept: 0xAC440000 gives 44100. The range is left to
    // exportSound to check.
    if (soun && !MV_ATOM_GET_DATA(c, MV_ATOM_FIND_CHILD_BY_INDEX(c, soun, MV_FOUR("ssrt"), 1, nullptr), &d, &n) && n >= 4)
        *rate = int(CORE_GET_BE32(d) >> 16);
    MV_ATOM_CONTAINER_DISPOSE(c);
}

// The sound mix through the muxer, converted to the settings' channels
// and rate by one sound converter over the whole export (drained at the
// end); the file holds exactly the movie's duration at that rate.
static int32_t exportSound(MV_MOVIE m, const char *muxer, const std::vector<uint8_t> &settings, const std::string &tmp)
{
    int channels = 2, rate = MV_EXTRACT_RATE;
    readSoundSettings(settings, &channels, &rate);
    // Tested before anything is allocated, so this return has nothing to release.
    if (rate < 8000 || rate > 192000) return fail("A sound rate the exporter does not take", MV_ERR_PARAM, tmp);
    AVFormatContext *fc = nullptr;
    if (avformat_alloc_output_context2(&fc, nullptr, muxer, tmp.c_str()) < 0) return fail("No muxer", MV_ERR_PARAM, muxer);
    AVStream *st = avformat_new_stream(fc, nullptr);
    // AIFF takes big-endian samples and WAVE little-endian ones; the codec id here and the
    // converter's target format below must agree on it.
    const bool big = std::string(muxer) == "aiff";
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = big ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = rate;
    av_channel_layout_default(&st->codecpar->ch_layout, channels);
    st->codecpar->bits_per_coded_sample = 16;
    st->codecpar->block_align = 2 * channels;
    st->time_base = {1, rate};
    int32_t rc = 0;
    if (avio_open(&fc->pb, tmp.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(fc, nullptr) < 0) rc = MV_ERR_BAD_FILE;
    MV_AUDIO_EXTRACTION *x = nullptr;
    if (!rc) rc = MV_MOVIE_AUDIO_EXTRACTION_BEGIN(m, &x);
    MV_SOUND_CONVERTER *cv = nullptr;
    const MV_SOUND_FORMAT from{MV_FOUR("twos"), MV_EXTRACT_RATE, MV_EXTRACT_CHANNELS};
    const MV_SOUND_FORMAT to{big ? MV_FOUR("twos") : MV_FOUR("sowt"), rate, channels};
    if (!rc) rc = MV_SOUND_CONVERTER_OPEN(from, to, &cv);
    const size_t frameBytes = size_t(2 * channels);
    // The length in output frames: 6000 units at a movie scale of 600 are 10 seconds, or 480000
    // frames at 48 kHz.
    const auto total = uint64_t(MV_CONVERT_TIME_SCALE(m->duration(), m->timeScale, rate));
    uint64_t written = 0;
    std::vector<uint8_t> in(4096 * 4), out;
    AVPacket *pkt = av_packet_alloc();
    bool end = false, drained = false;
    while (!rc && !drained && written < total) {
        uint32_t n = 4096;
        out.clear();
        if (!end && (rc = MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(x, in.data(), &n, &end)) != 0) break;
        if (n) rc = MV_SOUND_CONVERTER_CONVERT(cv, in.data(), n, &out);
        // The last fill can return frames and raise end together, so those frames are converted
        // before the converter is drained.
        if (!rc && end) {
            rc = MV_SOUND_CONVERTER_CONVERT(cv, nullptr, 0, &out);   // the filter's tail
            drained = true;
        }
        if (rc) break;
        // Exactly the duration: what the converter gives past it is cut,
        // what it gives short of it becomes silence.
        uint64_t frames = std::min<uint64_t>(out.size() / frameBytes, total - written);
        // With 1000 frames still owed and 600 converted, the last pass appends 400 frames of
        // zeros; a surplus is cut by the same resize.
        if (drained) out.resize(size_t(total - written) * frameBytes, 0), frames = total - written;
        // A converter may hold input back and give nothing in a pass; no empty packet is written
        // for it.
        if (!frames) continue;
        av_new_packet(pkt, int(frames * frameBytes));
        memcpy(pkt->data, out.data(), size_t(frames) * frameBytes);
        pkt->stream_index = 0;
        if (av_write_frame(fc, pkt) < 0) rc = MV_ERR_BAD_FILE;
        av_packet_unref(pkt);
        written += frames;
    }
    av_packet_free(&pkt);
    MV_SOUND_CONVERTER_CLOSE(cv);
    MV_MOVIE_AUDIO_EXTRACTION_END(x);
    // pb is null when the output could not be opened. The trailer is written only after a clean
    // run, since it completes the header's sizes.
    if (fc->pb) {
        if (!rc && av_write_trailer(fc) < 0) rc = MV_ERR_BAD_FILE;
        avio_closep(&fc->pb);
    }
    avformat_free_context(fc);
    return rc;
}

// The DV frames shown at each frame time of the video track, as they lie.
static int32_t exportDv(MV_MOVIE m, const std::string &tmp)
{
    MV_TRACK t = nullptr;
    // Stops at the first enabled video track; t is null when there is none.
    for (int32_t i = 1; (t = MV_GET_MOVIE_INDTRACK_TYPE(m, i, MV_VIDEO_TYPE)) && !t->enabled; i++) {
    }
    if (!t || t->media->samples.empty()) return fail("No video to export", MV_ERR_PARAM, tmp);
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) return fail("The export cannot be written", MV_ERR_FILE_NOT_FOUND, tmp);
    const uint32_t frame = t->media->samples[0].duration;   // media units of one frame
    // Whole frames that fit the track: 300000 media units at 1001 a frame give 299. The divisor is
    // at least 1, so a zero duration cannot divide by zero.
    const int64_t frames = MV_CONVERT_TIME_SCALE(t->duration(), m->timeScale, t->media->timeScale) / std::max<uint32_t>(frame, 1);
    int32_t rc = 0;
    std::vector<uint8_t> b;
    for (int64_t n = 0; !rc && n < frames; n++) {
        // Frame times go through movie time and the track's edits, so the output follows what is
        // shown, with repeated or skipped frames where edits ask for them.
        const int64_t movieTime = MV_CONVERT_TIME_SCALE(n * frame, t->media->timeScale, m->timeScale);
        const int64_t mt = MV_TRACK_TIME_TO_MEDIA_TIME(t, movieTime, nullptr);
        if (mt < 0) continue;   // an empty stretch has no frame
        const uint32_t format = MV_DESC_FORMAT(t->media->descs[t->media->samples[0].desc - 1u]);
        // The upper half holds the first two characters, so 'dvc ' and 'dvcp' both pass; another
        // format ends the loop with MV_ERR_PARAM.
        if ((format >> 16) != ((uint32_t('d') << 8) | 'v') && format != MV_FOUR("AVdv")) rc = MV_ERR_PARAM;
        if (!rc) rc = MV_GET_MEDIA_SAMPLE2(t->media.get(), mt, &b, nullptr, nullptr, nullptr);
        if (!rc && fwrite(b.data(), 1, b.size(), f) != b.size()) rc = MV_ERR_BAD_FILE;
    }
    // Buffered bytes may first fail to reach the disk at the close, so its result counts, but an
    // earlier error is kept.
    if (fclose(f) != 0 && !rc) rc = MV_ERR_BAD_FILE;
    return rc;
}

int32_t MV_MOVIE_EXPORT_TO_FILE(MV_MOVIE m, uint32_t subtype, const std::vector<uint8_t> &settings, const std::string &path)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    const MV_COMPONENT_DESC d{MV_FOUR("spit"), subtype, 0, 0, 0};
    const MV_COMPONENT *c = MV_FIND_NEXT_COMPONENT(nullptr, &d);
    if (!c || (!soundFormat(subtype) && subtype != MV_FOUR("dvc!"))) return fail("No such exporter", MV_ERR_PARAM, path);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return fail("An export needs a whole path", MV_ERR_PARAM, path);
    // For process 42, "/a/b.wav" is written as "/a/.mvexport.42.b.wav". Sharing the folder keeps
    // the rename within one file system.
    const std::string tmp = path.substr(0, slash + 1) + ".mvexport." + std::to_string(getpid()) + "." + path.substr(slash + 1);
    const int32_t rc = subtype == MV_FOUR("dvc!") ? exportDv(m, tmp) : exportSound(m, c->lib, settings, tmp);
    if (rc || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return rc ? rc : fail("The export cannot be written", MV_ERR_BAD_FILE, path);
    }
    return 0;
}
