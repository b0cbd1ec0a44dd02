/*
 * mfwrap.cpp -- the multi-file wrapper writer (see mfwrap.h).
 *
 * Divisions: the records; slots and names; the per-file hook; the movie's
 * hook and tracks; appending samples and pre-record; the calls dff.cpp
 * routes here; closing.
 */
#include "media/mfwrap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "media/dataformat.h"
#include "media/fileformat.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/qtpctl.h"
#include "media/qtplay.h"
#include "media/qtpwork.h"

namespace {
constexpr uint32_t kDv = CP_FOURCC("dvc!"), kData = CP_FOURCC("DATA"), kYuv = CP_FOURCC("2yuv"),
                   kMpg = CP_FOURCC("mpg "), kAiff = CP_FOURCC("AIFF"), kQtc = CP_FOURCC(".qtc");
constexpr uint32_t kPresetType = CP_FOURCC("real");

struct Wrapper;
struct RingEntry {
    uint64_t offset;
    uint32_t size;
};

// One media file of the wrapper, with its pre-record ring and its movie track. The slot's address
// is the refcon of its file's hook, so a slot must not move while the file is open; the fixed
// array in Wrapper guarantees that.
struct Slot {
    Wrapper *wrapper = nullptr;
    DFF_FILE *file = nullptr;
    uint8_t open = 0, reportsWrites = 0, failed = 0, started = 0;
    uint8_t video = 0, timecode = 0, audio = 0, mono = 0, left = 0;
    std::vector<uint8_t> dvAudio;
    CP_FSSPEC spec{};
    DATA_DESCRIPTION desc{};
    uint32_t format = 0, mask = 0, ordinal = 0;
    uint16_t proxy = 0;
    uint64_t written = 0;
    // Pre-record ring.
    std::vector<RingEntry> ring;
    // ringIndex is the entry written next; ringFilled counts the valid entries and stops at the
    // ring's size.
    uint32_t ringIndex = 0, ringFilled = 0;
    // sinceWrap counts the writes since the file went back to its data start, counter the writes
    // made during pre-record, and startMark is the counter value of the first frame to be recorded
    // normally.
    uint64_t sinceWrap = 0, counter = 0, startMark = 0;
    uint8_t markSet = 0, preActive = 0;
    uint64_t bytesSeen = 0, skipBytes = 0;   // completions counted; those of pre-record writes still due
    // Track.
    uint8_t initTried = 0, ready = 0, dvSound = 0, appendsDone = 0, tcTaken = 0, altLabels = 0;
    // Refers to the slot's own file; a DV file's video and sound tracks share it.
    MV_DATA_REF ref;
    MV_TRACK track = nullptr, track2 = nullptr;
    MV_MEDIA media = nullptr, media2 = nullptr;
    uint32_t timeScale = 0, duration = 0, duration2 = 0;
    // The first time-code record written; its scale and frame duration time the samples in
    // appendSample.
    DFF_WRAP_TC tc1{};
    uint8_t haveTc1 = 0;
    std::vector<uint8_t> sdesc, sdesc2;
};

// State shared by the file hooks, the movie hook and the calls at the end. It goes from OPENING to
// OPEN when the movie has its tracks, or to FAILED, and to CLOSED when the last file is gone. Once
// disposing is set, closeCheck does nothing and no further header is stored.
struct Wrapper {
    std::array<Slot, DFF_WRAP_MAX_SLOTS> slots;
    uint16_t count = 0, state = DFF_WRAP_OPENING, opened = 0, failedCount = 0;
    uint8_t allStarted = 0, someStarted = 0, presetWritten = 0;
    DFF_FILE *file = nullptr;
    uint32_t flags = 0, preroll = 0;
    CP_QT *movie = nullptr;
    std::string moviePath;
    uint8_t disposing = 0;
};

// Null for a null file, for a file that is no wrapper and for one whose wrapper has been released,
// so callers test just the result.
Wrapper *wrapperOf(const DFF_FILE *f) { return f && f->isWrapper ? static_cast<Wrapper *>(f->wrapper) : nullptr; }


/* ---- slots and names ------------------------------------------------------------ */

const char *extensionOf(uint32_t format)
{
    switch (format) {
    case kMpg: return "mpg";
    case kData: return "dat";
    case kYuv: return "yuv";
    case kAiff: return "aif";
    case kQtc: return "qtc";
    default: return "dv";
    }
}

uint32_t videoFormat(uint32_t flags)
{
    // With the whole mask set there is no video file, and planSlots then makes no proxy either.
    // Values without a case, 0 included, mean DV.
    switch (flags & DFF_WRAP_VIDEO_FORMAT) {
    case 0x1000: return kMpg;
    case 0x2000: return kData;
    case 0x3000: return kYuv;
    case DFF_WRAP_VIDEO_FORMAT: return 0;
    default: return kDv;
    }
}

// The movie's name without its extension, one cleaned path component.
void baseName(const CP_FSSPEC *movie, uint8_t *out)
{
    STR_COPY(out, movie->name);
    // The search runs from the end and stops before the first character, so the last dot counts
    // and a leading dot stays part of the name. "take.1.mov" has its last dot at 7, so the length
    // becomes 6: "take.1".
    for (uint32_t i = out[0]; i > 1; i--)
        if (out[i] == '.') {
            out[0] = uint8_t(i - 1);
            break;
        }
    // The suffix and extension still fit the name's 63 characters.
    if (out[0] > 52) out[0] = 52;
    CP_FS_OBJ_VALIDATE_FILENAME(nullptr, out);
}

void slotSpec(const CP_FSSPEC *folder, const uint8_t *base, const char *suffix, uint32_t format, CP_FSSPEC *out)
{
    char b[256];
    STR_P2C(base, b);
    // A base of "Take" gives Take.dv, Takep.dat for the proxy, Take1.aif and Take2.aif for sound
    // and Take.qtc for time code.
    const std::string name = std::string(b) + suffix + "." + extensionOf(format);
    uint8_t p[256];
    STR_C2P(name.c_str(), p);
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, folder, p, out);
}

std::string pathOf(const CP_FSSPEC *spec)
{
    std::string p;
    return FT_SPEC_TO_PATH(spec, p) == 0 ? p : std::string();
}

// The slots in their order: video, proxy, audio files, time code.
void planSlots(Wrapper *w, const CP_FSSPEC *folder, const uint8_t *base)
{
    const uint32_t flags = w->flags;
    // Returns null once the slot array is full; callers then go without that file.
    auto add = [&](uint32_t format, const char *suffix) -> Slot * {
        if (w->count >= DFF_WRAP_MAX_SLOTS) return nullptr;
        Slot &s = w->slots[w->count++];
        s.wrapper = w;
        s.format = format;
        slotSpec(folder, base, suffix, format, &s.spec);
        return &s;
    };
    if (const uint32_t v = videoFormat(flags)) {
        if (Slot *s = add(v, "")) s->video = 1;
        if (flags & DFF_WRAP_PROXY)
            if (Slot *s = add(kData, "p")) {
                s->video = 1;
                s->proxy = 1;
            }
    }
    const bool pairs = flags & DEF_WRAP_STEREO_PAIRS;
    const uint32_t channels = flags & DEF_WRAP_AUDIO_COUNT;
    // Pairs take two channels per file, and the division drops an odd last channel.
    const uint32_t files = pairs ? channels / 2 : channels;
    for (uint32_t i = 1; i <= files; i++) {
        const std::string suffix = std::to_string(i);
        Slot *s = add(kAiff, suffix.c_str());
        if (!s) break;
        s->audio = 1;
        s->ordinal = i;
        s->mono = !pairs;
        // Channel bits of this file: as pairs, files 1 and 2 get 0x3 and 0xC; as mono files, 1 to
        // 4 get 0x1, 0x2, 0x4 and 0x8.
        s->mask = pairs ? 3u << (2 * (i - 1)) : 1u << (i - 1);
        // Odd files are the left side. This matters for mono files, both for their labels and for
        // the channel taken from DV sound.
        s->left = i & 1;
        s->altLabels = (flags & DFF_WRAP_LR_LABELS) != 0;
    }
    if (flags & (DFF_WRAP_TC_PRESET | DFF_WRAP_TC_SAMPLES))
        if (Slot *s = add(kQtc, "")) s->timecode = 1;
}

/* ---- the movie and its tracks ----------------------------------------------------- */

// The movie for the main thread: waits until the task thread has nothing
// of it queued or running (a save may be under way).
MV_MOVIE movieHere(Wrapper *w)
{
    CP_QT *o = w->movie;
    if (!o || !o->movie) return nullptr;
    auto quiet = [o] {
        CP_ASYNC_CRITSECT_ENTER(o->cs);
        const bool q = o->activeTasks == 0 && o->tasks.empty();
        CP_ASYNC_CRITSECT_LEAVE(o->cs);
        return q;
    };
    // The wait's predicate enters o->cs while finishedMx is held, so the lock order is finishedMx,
    // then cs. Code that takes them the other way round can deadlock with this.
    if (!quiet()) {
        std::unique_lock<std::mutex> l(o->finishedMx);
        o->finished.wait(l, quiet);
    }
    // The movie has to be moved to the calling thread before use; if that fails the caller gets
    // null and must leave the movie alone.
    return _CP_QT_TASK_MOVIE_TO_THREAD(o->movie) == 0 ? o->movie : nullptr;
}

uint32_t rateScale(uint32_t rate16)
{
    // The fraction of the 16.16 rate is dropped. A rate other than 44100 or 32000, a missing 0
    // included, yields 48000.
    const uint32_t hz = rate16 >> 16;
    return hz == 44100 ? 44100u : hz == 32000 ? 32000u : 48000u;
}

// The time-code definition of a time mode.
MV_TIMECODE_DEF tcDefinition(uint32_t mode)
{
    // Scale over frame duration is the real rate, the last value the counted frames: 5994 / 100 is
    // 59.94, counted as 60 with dropped numbers. Modes without a case get 29.97 drop-frame.
    switch (mode) {
    case SMPTE_F_25: return {MV_TC_24_HOUR | MV_TC_NEGATIVE, 2500, 100, 25};
    case SMPTE_F_50: return {MV_TC_24_HOUR | MV_TC_NEGATIVE, 2500, 50, 50};
    case SMPTE_F_5994: return {MV_TC_24_HOUR | MV_TC_NEGATIVE | MV_TC_DROP_FRAME, 5994, 100, 60};
    default: return {MV_TC_24_HOUR | MV_TC_NEGATIVE | MV_TC_DROP_FRAME, 30000, 1001, 30};
    }
}

// One row maps a data subtype, and a codec unless that is 0, to its frame timing: 30000 / 1001 is
// 29.97 frames a second. embedded marks frames that may carry their own sound.
struct VideoRate {
    uint32_t subType, codec, scale, duration;
    uint8_t embedded;
};
constexpr VideoRate kVideoRates[] = {
    {CP_FOURCC("dph5"), 0, 2500, 100, 1},          {CP_FOURCC("dp25"), 0, 2500, 100, 1},
    {CP_FOURCC("dp55"), 0, 2500, 100, 1},          {CP_FOURCC("sd50"), 0, 2500, 100, 1},
    {CP_FOURCC("dp26"), 0, 30000, 1001, 1},        {CP_FOURCC("dp56"), 0, 30000, 1001, 1},
    {CP_FOURCC("sd60"), 0, 30000, 1001, 1},        {CP_FOURCC("dph6"), 0, 2997, 100, 1},
    {CP_FOURCC("qtvi"), CP_FOURCC("mx3p"), 2500, 100, 0}, {CP_FOURCC("qtvi"), CP_FOURCC("mx4p"), 2500, 100, 0},
    {CP_FOURCC("qtvi"), CP_FOURCC("mx5p"), 2500, 100, 0}, {CP_FOURCC("qtvi"), CP_FOURCC("2vuy"), 2500, 100, 0},
    {CP_FOURCC("qtvi"), CP_FOURCC("dvc "), 30000, 1001, 1}, {CP_FOURCC("qtvi"), CP_FOURCC("dvh6"), 30000, 1001, 1},
};

bool initVideo(Wrapper *w, Slot &s, MV_MOVIE m)
{
    const DATA_DESCRIPTION &d = s.desc;
    // Codec data are taken over as a finished image description just when they are long enough,
    // flagged and not JPEG; otherwise a description is built from the codec and the dimensions.
    if (d.codecDataLength >= MV_IMAGE_DESC_SIZE && (d.audioFlags & 0x8) && d.videoCodec != CP_FOURCC("jpeg")) {
        s.sdesc.assign(d.codecData, d.codecData + d.codecDataLength);
    } else {
        MV_IMAGE_DESC id{d.videoCodec ? d.videoCodec : CP_FOURCC("dvc "), d.width, d.height};
        id.vendor = CP_FOURCC("appl");
        id.version = 1;
        id.spatialQuality = 0x400;
        s.sdesc = MV_IMAGE_DESC_MAKE(id);
    }
    // The timing is settled in rising priority: 25 frames a second, then the wrapper's time mode,
    // then a row of the table, where the first match wins. The 59.94 case below applies just when
    // no row matched.
    uint32_t scale = 2500, duration = 100, num = 0, den = 0;
    if (DEF_DATAFORMATS_TIMEBASE_INFO(w->file->timeMode, nullptr, nullptr, &num, &den) && num && den) {
        scale = num;
        duration = den;
    }
    uint8_t embedded = 0;
    bool known = false;
    for (const VideoRate &r : kVideoRates)
        if (r.subType == d.subType && (!r.codec || r.codec == d.videoCodec)) {
            scale = r.scale;
            duration = r.duration;
            embedded = r.embedded;
            known = true;
            break;
        }
    if (!known && d.subType == CP_FOURCC("qtvi") && s.file && s.file->timeMode == SMPTE_F_5994) {
        scale = 5994;
        duration = 100;
    }
    s.timeScale = scale;
    s.duration = duration;
    // The movie takes the video's scale. A time-code track set up later reads it back from the
    // movie.
    MV_SET_MOVIE_TIME_SCALE(m, int32_t(scale));
    MV_SET_TRACK_DIMENSIONS(s.track, int32_t(d.width) << 16, int32_t(d.height) << 16);
    if (MV_NEW_TRACK_MEDIA(s.track, MV_VIDEO_TYPE, int32_t(scale), &s.ref, &s.media) != 0) return false;
    // Sound inside the frames gets a track of its own only when the video file is the sole slot;
    // with more slots this step is skipped.
    if (w->count == 1 && embedded && d.audioFramesPerSample) {
        MV_SOUND_DESC sd{};
        sd.format = CP_FOURCC("vdva");
        sd.channels = d.channels ? d.channels : uint16_t(2);
        sd.sampleSize = d.sampleBits ? d.sampleBits : uint16_t(16);
        sd.sampleRate = d.sampleRate;
        sd.compressionId = -2;
        sd.samplesPerPacket = d.audioFramesPerSample;
        sd.bytesPerPacket = d.audioBytesPerSample;
        sd.bytesPerFrame = d.frameSize;
        sd.bytesPerSample = 2;
        s.sdesc2 = MV_SOUND_DESC_MAKE(sd);
        // If either call fails, dvSound stays 0 and the video track goes on without sound;
        // initVideo still succeeds.
        if (MV_NEW_MOVIE_TRACK(m, 0, 0, 0x100, &s.track2) == 0 &&
            MV_NEW_TRACK_MEDIA(s.track2, MV_SOUND_TYPE, int32_t(rateScale(d.sampleRate)), &s.ref, &s.media2) == 0) {
            s.dvSound = 1;
            // One video frame lasts this many units of the sound media: 1920 at 48000 hertz and 25
            // frames a second.
            s.duration2 = d.audioFramesPerSample;
        }
    }
    if (s.proxy) {
        // The proxy shows the same pictures as the main video, so its track starts disabled.
        MV_SET_TRACK_ENABLED(s.track, false);
        s.track->layer = 1;
        uint8_t code[4];
        CORE_PUT_BE32(code, 0x10001);
        MV_ADD_USER_DATA(m, s.track, MV_FOUR("qztp"), code, 4);
    } else {
        MV_SET_TRACK_ENABLED(s.track, true);
    }
    return true;
}

bool initAudio(Slot &s)
{
    const DATA_DESCRIPTION &d = s.desc;
    const uint16_t channels = d.channels ? d.channels : 1;
    MV_SOUND_DESC sd{};
    sd.format = d.soundCompression ? d.soundCompression : CP_FOURCC("twos");
    sd.channels = channels;
    sd.sampleSize = d.sampleBits ? d.sampleBits : uint16_t(16);
    sd.sampleRate = d.sampleRate;
    sd.bytesPerFrame = uint32_t(channels) * 2;
    // A mono file is labelled left or right by its ordinal when such labels were asked for, and
    // plain mono otherwise.
    if (channels == 1) {
        sd.labels = {s.altLabels ? (s.left ? MV_CHANNEL_LEFT : MV_CHANNEL_RIGHT) : MV_CHANNEL_MONO};
    } else if (channels == 2 && s.altLabels) {
        sd.labels = {MV_CHANNEL_LEFT, MV_CHANNEL_RIGHT};
    } else {
        // Discrete labels count channels across the files: two stereo
        // files never share one.
        const uint32_t first = (s.ordinal - 1) * channels;
        for (uint32_t c = 0; c < channels; c++) sd.labels.push_back(MV_CHANNEL_DISCRETE + first + c);
    }
    s.sdesc = MV_SOUND_DESC_MAKE(sd);
    // The media scale equals the sample rate, so durations in this track count sample frames.
    s.timeScale = rateScale(d.sampleRate);
    s.duration = 1;
    if (MV_NEW_TRACK_MEDIA(s.track, MV_SOUND_TYPE, int32_t(s.timeScale), &s.ref, &s.media) != 0) return false;
    MV_SET_TRACK_ENABLED(s.track, true);
    return true;
}

bool initTimecode(Wrapper *w, Slot &s, MV_MOVIE m)
{
    s.timeScale = uint32_t(m->timeScale);
    // Dimensions are 16.16: as wide as the movie's present box and 20 high.
    MV_SET_TRACK_DIMENSIONS(s.track, int32_t(m->box.right - m->box.left) << 16, 20 << 16);
    if (MV_NEW_TRACK_MEDIA(s.track, MV_TIMECODE_TYPE, m->timeScale, &s.ref, &s.media) != 0) return false;
    s.track->layer = -100;
    // An open file has the wrapper's time mode, copied when it was made; without a file the
    // wrapper is asked directly.
    const MV_TIMECODE_DEF def = tcDefinition(s.file ? s.file->timeMode : w->file->timeMode);
    s.sdesc = MV_TIMECODE_DESC_MAKE(def, 1);
    const bool shown = (w->flags & DFF_WRAP_TC_SHOWN) != 0;
    s.media->tcDisplay.size = 10;
    s.media->tcDisplay.face = 1;
    s.media->tcDisplay.fore[0] = s.media->tcDisplay.fore[1] = s.media->tcDisplay.fore[2] = 0xFFFF;
    s.media->tcDisplay.flags = shown ? MV_TC_SHOW_TIMECODE : 0;
    // A hidden time-code track is still written, just disabled.
    MV_SET_TRACK_ENABLED(s.track, shown);
    return true;
}

// Once per slot, on its first data: the track's media and description.
void trackInit(Wrapper *w, Slot &s)
{
    // Not before the movie's tracks exist.
    if (s.initTried || !s.track) return;
    // Set before the steps that can fail, so a failure is not tried again. ready then stays 0 and
    // appendSample ignores the slot, while its file is still written. The return above leaves the
    // mark unset, so later data try once more.
    s.initTried = 1;
    MV_MOVIE m = movieHere(w);
    if (!m) return;
    std::string path = pathOf(&s.spec);
    if (path.empty() || MV_DATA_REF_FROM_PATH(path, w->moviePath, &s.ref) != 0) return;
    bool ok = false;
    // The data must be of the slot's kind; with another data type the slot does not become ready.
    if (s.timecode) ok = initTimecode(w, s, m);
    else if (s.audio && s.desc.dataType == CP_FOURCC("radi")) ok = initAudio(s);
    else if (s.video && (s.desc.dataType == CP_FOURCC("dv25") || s.desc.dataType == CP_FOURCC("cvid")))
        ok = initVideo(w, s, m);
    s.ready = ok;
}

void queueRef(Wrapper *w, Slot &s, MV_MEDIA md, MV_TRACK t, const std::vector<uint8_t> &desc, uint64_t offset,
              uint32_t size, uint32_t duration, uint32_t count)
{
    const CP_QT_SAMPLE_REF_REC rec{offset, size, duration, count, 0};
    (void)s;
    CP_QT_APPEND_MEDIA_SAMPLES(w->movie, 0, &rec, md, t, desc, duration, count);
}

// A written sample (or the maximum duration of them, described in advance).
void appendSample(Wrapper *w, Slot &s, uint32_t size, uint64_t offset, bool advance, uint64_t maxDuration)
{
    if (!s.ready || s.appendsDone) return;
    // In advance mode the whole maximum duration is described at once, as equal samples lying one
    // after the other: size 1000 at offset 0 and a maximum of 3 give offsets 0, 1000 and 2000. A
    // maximum of 0 still describes one. Time code is left out, as its samples are appended singly.
    const uint64_t times = advance && !s.timecode ? std::max<uint64_t>(maxDuration, 1) : 1;
    for (uint64_t i = 0; i < times; i++) {
        const uint64_t at = offset + i * size;
        if (s.audio) {
            const uint32_t bytesPerFrame = std::max<uint32_t>(1, uint32_t(s.desc.sampleBits / 8) *
                                                                    std::max<uint16_t>(s.desc.channels, 1));
            // One movie sample per write, holding all its sample frames: a
            // media takes at most MV_MAX_SAMPLES samples, which one sample
            // per frame would fill within minutes.
            const uint32_t n = size / bytesPerFrame;
            // 7680 bytes of 16-bit stereo are 4 bytes a frame, so n is 1920: one sample lasting
            // 1920 units. Bytes beyond the last full frame are not described, and a write shorter
            // than one frame adds nothing.
            if (n) queueRef(w, s, s.media, s.track, s.sdesc, at, n * bytesPerFrame, n, 1);
        } else if (s.video) {
            queueRef(w, s, s.media, s.track, s.sdesc, at, size, s.duration, 1);
            // The sound sample covers the same bytes as the picture; only the media, description
            // and duration differ.
            if (s.dvSound) queueRef(w, s, s.media2, s.track2, s.sdesc2, at, size, s.duration2, 1);
        } else if (s.timecode) {
            // The first time-code record sets the duration. Without a usable one s.duration is
            // still 0 and the sample lasts 1 unit.
            if (s.haveTc1 && s.tc1.timeScale && s.tc1.frameDuration) {
                s.timeScale = s.tc1.timeScale;
                s.duration = s.tc1.frameDuration;
            }
            queueRef(w, s, s.media, s.track, s.sdesc, at, size, s.duration ? s.duration : 1, 1);
        }
    }
    // The samples still to come are described already; a further append would describe them twice.
    if (advance && !s.timecode) s.appendsDone = 1;
}

/* ---- pre-record ----------------------------------------------------------------------- */

void preRecordCheck(Wrapper *w, Slot &s, uint32_t size)
{
    // Called after a write of size bytes. During pre-record it notes the write in the ring and
    // sends the file back to its data start after each preroll writes, so the file holds just the
    // latest ones. At the start mark it hands the ring to the movie and ends pre-record for this
    // slot.
    if (!s.preActive || !s.file) return;
    s.sinceWrap++;
    s.counter++;
    if (!s.markSet || s.counter < s.startMark) {
        // writePos already stands behind the write, so the sample began size bytes earlier.
        s.ring[s.ringIndex] = {s.file->writePos - size, size};
        s.ringIndex = (s.ringIndex + 1) % uint32_t(s.ring.size());
        if (s.ringFilled < s.ring.size()) s.ringFilled++;
        // With a preroll of 3 the fourth write lands on the first one's place. Once the mark is
        // set the file must not go back, or frames still in the ring would be overwritten.
        if (!s.markSet && s.sinceWrap >= w->preroll) {
            DFF_CONTROL(s.file, DFF_CTL_TO_DATA_START);
            s.sinceWrap = 0;
        }
        return;
    }
    // The start frame: the ring, oldest first, then the recording goes on at
    // the end of the data. The track may not have seen its first completion.
    if (!s.initTried) {
        s.desc = s.file->desc;
        trackInit(w, s);
    }
    const uint32_t cap = uint32_t(s.ring.size());
    // In a full ring the next entry to write is the oldest. With 3 entries and 5 writes ringIndex
    // is 2, and entries 2, 0, 1 hold writes 3, 4 and 5. A ring not yet full starts at entry 0.
    const bool full = s.ringFilled == cap;
    for (uint32_t i = 0; i < s.ringFilled; i++) {
        const RingEntry &e = s.ring[full ? (s.ringIndex + i) % cap : i];
        appendSample(w, s, e.size, e.offset, false, 0);
    }
    DFF_CONTROL(s.file, DFF_CTL_TO_DATA_END);
    // From here on the file's completions append the samples, beginning with the start frame. With
    // counter 11 and 8 completions seen, 10 writes belong to pre-record, so the next 2 completions
    // are skipped. This relies on completions arriving in the order of the writes.
    s.preActive = 0;
    // Writes of the ring whose completions are still due are described already.
    s.skipBytes = s.counter - 1 > s.bytesSeen ? s.counter - 1 - s.bytesSeen : 0;
}

/* ---- time code -------------------------------------------------------------------------- */

int32_t writeTc(Wrapper *w, const DFF_WRAP_TC &tc, const DATA_DESCRIPTION *desc)
{
    Slot *slot = nullptr;
    for (uint16_t i = 0; i < w->count && !slot; i++)
        if (w->slots[i].timecode) slot = &w->slots[i];
    // Without an open time-code file nothing is written and the answer is 0.
    if (!slot || !slot->file) return 0;
    Slot &s = *slot;
    // With a description the track can be set up now; otherwise that waits for the first
    // completion in perFileHook.
    if (desc && !s.initTried) {
        s.desc = *desc;
        trackInit(w, s);
    }
    MV_TIMECODE_DEF def{MV_TC_24_HOUR | MV_TC_NEGATIVE | (tc.flags & 1 ? uint32_t(MV_TC_DROP_FRAME) : 0u),
                        int32_t(tc.timeScale), int32_t(tc.frameDuration), 0};
    // Drop-frame numbers are counted on the rounded rate, 60 or 30, not on the real one.
    if (tc.flags & 1) def.frames = tc.timeScale == 5994 ? 60 : 30;
    else def.frames = uint8_t(tc.frameDuration ? tc.timeScale / tc.frameDuration : 25);
    // A record without scale or frame duration falls back to the wrapper's time mode.
    if (!def.timeScale || !def.frameDuration) def = tcDefinition(w->file->timeMode);
    // The description is rebuilt from this record, so the sample appended on completion carries
    // its definition. Before the track is ready there is none to replace.
    if (s.ready) s.sdesc = MV_TIMECODE_DESC_MAKE(def, 1);
    if (!s.haveTc1) {
        s.tc1 = tc;
        s.haveTc1 = 1;
    }
    // The sample is a big-endian frame number: 01:00:00:00 at 25 frames a second is 90000, stored
    // as 00 01 5F 90.
    const int64_t frame = MV_TIMECODE_TO_FRAME(def, tc.hours & 0xFF, tc.minutes & 0xFF, tc.seconds & 0xFF,
                                               tc.frames & 0xFF);
    uint8_t be[4];
    CORE_PUT_BE32(be, uint32_t(frame));
    // A preset is one sample at the start of the data; writing it again replaces the earlier one.
    if (w->flags & DFF_WRAP_TC_PRESET) DFF_CONTROL(s.file, DFF_CTL_TO_DATA_START);
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    d.dataType = CP_FOURCC("time");
    const int32_t r = DFF_WRITE_TC_SAMPLES(s.file, be, 4, 0, nullptr, 0, desc ? desc : &d);
    preRecordCheck(w, s, 4);
    return r;
}

// The preset start time code, once the wrapper file has one.
void checkTcSample(Wrapper *w)
{
    if (!(w->flags & DFF_WRAP_TC_PRESET) || w->presetWritten) return;
    const CPT &st = w->file->startTc;
    // A start time of zeros without a day counts as not set, and the next write of samples looks
    // again.
    if (!st.hours && !st.minutes && !st.seconds && !st.frames && !st.day) return;
    const uint16_t fmt = SMPTE_GET_FORMAT();
    const bool drop = fmt == SMPTE_F_2997_DROP;
    const MV_TIMECODE_DEF def = tcDefinition(drop ? uint32_t(SMPTE_F_2997) : uint32_t(fmt));
    // Drop-frame travels in bit 0 of the record's flags, where writeTc reads it.
    const DFF_WRAP_TC tc{kPresetType, drop ? 1u : 0u, st.hours, st.minutes, st.seconds, st.frames,
                         uint32_t(def.timeScale), uint32_t(def.frameDuration)};
    // A write that fails leaves this 0, so it is tried again with the next video or audio samples.
    w->presetWritten = writeTc(w, tc, nullptr) != 0;
}

/* ---- storing, closing ---------------------------------------------------------------------- */

void storeMovie(Wrapper *w)
{
    if (w->movie) CP_QT_STORE(w->movie, (w->flags & DFF_WRAP_LOCKED) ? CP_QT_STORE_LOCKED : 0u, &w->file->spec);
}

void releaseWrapper(Wrapper *w)
{
    // Cleared before the delete, so wrapperOf answers null while the file record itself is
    // closing.
    if (w->file) w->file->wrapper = nullptr;
    delete w;
}

// The wrapper goes, then its file record closes as any written file does
// (deleted when it never had data, event 5, released).
void finish(Wrapper *w)
{
    // Fetched first: w is gone after releaseWrapper, but its file record is still needed.
    DFF_FILE *f = w->file;
    releaseWrapper(w);
    _DFF_FILE_WRITE_HOOK(nullptr, CP_FS_FILE_CLOSED, nullptr, 0, 0, 0, reinterpret_cast<uintptr_t>(f), 0);
}

void closeCheck(Wrapper *w)
{
    // Keeps the teardown from running twice, and leaves it to _DFF_WRAPPER_NEW when a synchronous
    // open has failed.
    if (w->disposing) return;
    for (uint16_t i = 0; i < w->count; i++)
        if (w->slots[i].file) return;
    w->state = DFF_WRAP_CLOSED;
    if (!w->movie) {
        // No movie was made (a file failed): nothing to store.
        finish(w);
        return;
    }
    w->disposing = 1;
    // If no file received data there is nothing to describe, and the movie is disposed of unsaved.
    if (w->someStarted) storeMovie(w);
    // The disposal gets a local copy, so w->movie stays set until the disposed event. That event
    // releases the wrapper through finish, so w must not be used after this call.
    CP_QT *o = w->movie;
    CP_QT_DISPOSE(&o, 1);
}

/* ---- hooks ------------------------------------------------------------------------------------- */

void openAnswered(Wrapper *w);

int32_t perFileHook(DFF_FILE *file, uint32_t event, uintptr_t, uint32_t b, uint32_t c, uintptr_t d, int32_t e,
                    uintptr_t, uintptr_t refcon)
{
    Slot &s = *reinterpret_cast<Slot *>(refcon);
    Wrapper *w = s.wrapper;
    switch (event) {
    case DFF_EV_MADE:
        // The file is made for its slot, but preroll and time mode belong to the whole wrapper and
        // are handed down here.
        file->preroll = w->preroll;
        file->timeMode = w->file->timeMode;
        break;
    case DFF_EV_OPEN:
        s.open = 1;
        if (s.audio) file->audioMask = s.mask;
        w->opened++;
        openAnswered(w);
        break;
    case DFF_EV_FAILED:
        // Only a file that has not opened yet counts as an answer to the open; a later failure
        // must not change the tally.
        if (!s.open) {
            s.failed = 1;
            w->failedCount++;
            openAnswered(w);
        }
        break;
    case DFF_EV_STARTED: {
        s.started = 1;
        w->someStarted = 1;
        bool all = true;
        for (uint16_t i = 0; i < w->count; i++) all = all && w->slots[i].started;
        // The first header waits until the last file has data. allStarted must be set before the
        // call, which stores nothing without it.
        if (all && !w->allStarted) {
            w->allStarted = 1;
            _DFF_WRAPPER_WRITE_HEADER(w->file);
        }
        break;
    }
    case DFF_EV_BYTES: {
        // Counted ahead of the exits below, since preRecordCheck compares it with the writes made.
        s.bytesSeen++;
        if (!s.initTried) {
            s.desc = file->desc;
            trackInit(w, s);
        }
        if (s.appendsDone || s.tcTaken) break;
        // Only the first completion of a preset becomes a sample; later ones rewrite the same
        // bytes.
        if (s.timecode && (w->flags & DFF_WRAP_TC_PRESET)) s.tcTaken = 1;
        // During pre-record the ring keeps track of the writes, and a sample appended here could
        // be overwritten later.
        if (s.preActive) break;
        if (s.skipBytes) {
            s.skipBytes--;
            break;
        }
        // The byte count arrives in two halves, b the high and c the low 32 bits. d is the address
        // of a 64-bit offset, copied bytewise; without it the offset is 0.
        const uint64_t bytes = (uint64_t(b) << 32) | c;
        uint64_t at = 0;
        if (d) memcpy(&at, reinterpret_cast<const void *>(d), sizeof at);
        appendSample(w, s, uint32_t(bytes), at, (w->file->openFlags & DFF_OPEN_F_WRAP_OPT) != 0,
                     w->file->maxDuration);
        break;
    }
    case DFF_EV_WRITTEN:
        s.written++;
        // Just the first slot reports, so the caller sees one completion per write instead of one
        // per file.
        if (s.reportsWrites && !s.preActive)
            _DFF_FILE_WRITE_HOOK(nullptr, CP_FS_FILE_WRITE_DONE, nullptr, 0, 0, e,
                                 reinterpret_cast<uintptr_t>(w->file), 0);
        break;
    case DFF_EV_CLOSED:
        s.open = 0;
        // Must be null before closeCheck, which takes a slot with a file as still open.
        s.file = nullptr;
        s.dvAudio.clear();
        s.dvAudio.shrink_to_fit();
        closeCheck(w);
        break;
    default:
        break;
    }
    return 1;
}

uint32_t movieHook(CP_QT *o, uint32_t code, uint32_t, int32_t result, void *, uint32_t, uintptr_t refCon)
{
    auto *w = reinterpret_cast<Wrapper *>(refCon);
    switch (code) {
    case CP_QT_HOOK_OPENED: {
        // Tracks are made once, for each slot, before the caller hears of the open. trackInit
        // depends on them and sets their dimensions and media on the first data.
        if (w->state != DFF_WRAP_OPENING) break;
        MV_MOVIE m = movieHere(w);
        if (!m) break;
        for (uint16_t i = 0; i < w->count; i++) {
            Slot &s = w->slots[i];
            MV_NEW_MOVIE_TRACK(m, 0, 0, s.audio ? 0x100 : 0, &s.track);
        }
        w->state = DFF_WRAP_OPEN;
        _DFF_CALL_HOOK(w->file, DFF_EV_OPEN, 0, 0, 0, 0, 0, 0);
        break;
    }
    case CP_QT_HOOK_SAVED:
        // The wrapper file receives no samples itself, so a successful save is what marks it as
        // started and written. A failed save leaves it as it was and sends no header event.
        if (result == 0) {
            w->file->bytesWritten += 1;
            w->file->started = 1;
            w->file->firstWriteDone = 1;
            _DFF_CALL_HOOK(w->file, DFF_EV_HEADER, 0, 0, 0, 0, 0, 0);
        }
        break;
    case CP_QT_HOOK_DISPOSED: {
        (void)o;
        // Cleared before finish, which deletes w; nothing may follow but the return.
        w->movie = nullptr;
        finish(w);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Every file answered: the movie is made, or the open fails.
void openAnswered(Wrapper *w)
{
    // With 3 files, 2 open and 1 failed make 3 answers, and the open fails. A state other than
    // OPENING means it was settled before. On success the open completes later, when movieHook
    // gets the opened event.
    if (w->state != DFF_WRAP_OPENING || w->opened + w->failedCount < w->count) return;
    if (!w->failedCount) w->movie = CP_QT_CREATE(0, nullptr, movieHook, reinterpret_cast<uintptr_t>(w));
    if (w->failedCount || !w->movie) {
        w->state = DFF_WRAP_FAILED;
        _DFF_CALL_HOOK(w->file, DFF_EV_FAILED, 0, 0, 0, 0, -1, 0);
    }
}

void closeSlots(Wrapper *w, uint32_t options)
{
    for (uint16_t i = 0; i < w->count; i++)
        if (w->slots[i].file) {
            // The close gets a copy, because the slot's own pointer is cleared by the closed event
            // and tells closeCheck which files are left.
            DFF_FILE *f = w->slots[i].file;
            DFF_CLOSE(&f, options);
        }
}
}   // namespace

/* ---- the calls of dff.cpp ---------------------------------------------------------------------- */

int32_t _DFF_WRAPPER_NEW(DFF_FILE **variable)
{
    // Turns an opened file record into a wrapper and starts its media files. On an early failure
    // it returns 0 and leaves the record with the caller; a failed synchronous open releases the
    // record too and clears the variable. Without the synchronous flag, 1 means just that the open
    // is under way.
    DFF_FILE *f = variable ? *variable : nullptr;
    if (!f || !DEF_FILEFORMAT_IS_WRAPPER(f->format)) return 0;
    Wrapper *w = new (std::nothrow) Wrapper{};
    if (!w) {
        _DFF_REPORT(f, "[DFF] No memory for the wrapper", DFF_ERR_FORMAT);
        return 0;
    }
    f->isWrapper = 1;
    f->wrapper = w;
    w->file = f;
    // The low 24 bits of a wrapper format are its options, and videoFormat and planSlots read
    // them.
    w->flags = f->format & 0xFFFFFF;
    w->preroll = f->preroll;
    w->moviePath = pathOf(&f->spec);
    CP_FSSPEC folder{}, media{};
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_FOLDER, &f->spec, nullptr, &folder);
    media = folder;
    const char *child = (w->flags & DEF_WRAP_MEDIA_DIR) ? "media.dir" : (w->flags & DEF_WRAP_MEDIA_FOLDER) ? "Media"
                                                                                                         : nullptr;
    if (child) {
        uint8_t name[256];
        STR_C2P(child, name);
        if (!CP_FS_OBJ_GET_CHILD(&folder, &media, name, 4)) {
            _DFF_REPORT(f, "[DFF] The media folder cannot be made", DFF_ERR_FORMAT);
            f->isWrapper = 0;
            f->wrapper = nullptr;
            delete w;
            return 0;
        }
    }
    uint8_t base[256];
    baseName(&f->spec, base);
    planSlots(w, &media, base);
    w->state = DFF_WRAP_OPENING;
    if (w->count) w->slots[0].reportsWrites = 1;
    for (uint16_t i = 0; i < w->count; i++) {
        Slot &s = w->slots[i];
        if (w->preroll) {
            // preActive is set only after the ring has its entries, so the ring index is never
            // taken modulo 0. Without memory the slot records with no pre-record.
            try {
                s.ring.assign(w->preroll, RingEntry{0, 0});
                s.preActive = 1;
            } catch (...) {
                s.ring.clear();
            }
        }
        s.file = DFF_NEW(&s.spec, s.format, 0, perFileHook, reinterpret_cast<uintptr_t>(&s));
        if (!s.file) {
            s.failed = 1;
            w->failedCount++;
        }
    }
    // Without slots no file event would come, so the movie is made at once.
    if (!w->count) openAnswered(w);
    if (f->openFlags & DFF_OPEN_F_SYNC) {
        const uint32_t deadline = TIMEOUT_MARK(0, DFF_WRAP_OPEN_SECONDS);
        // The yield lets the open events arrive; the loop ends on success, on the first failure or
        // at the deadline.
        while (w->state == DFF_WRAP_OPENING && !w->failedCount && !TIMEOUT_IS_EXPIRED(deadline))
            CP_CORE_YIELD_TO_ME();
        if (w->failedCount || w->state != DFF_WRAP_OPEN) {
            w->disposing = 1;   // the files' close events leave the wrapper to this path
            closeSlots(w, DFF_CLOSE_F_SYNC);
            if (w->movie) {
                // Without this the disposal could call movieHook with a wrapper that is deleted
                // just below.
                w->movie->hook = nullptr;
                CP_QT_DISPOSE(&w->movie, 0);
            }
            delete w;
            _DFF_RELEASE(f);
            *variable = nullptr;
            return 0;
        }
    } else if (w->failedCount && w->opened + w->failedCount >= w->count) {
        // Files that could not even be made send no event, so the last answer may have been
        // counted in the loop above.
        openAnswered(w);
    }
    return 1;
}

int32_t _DFF_WRAPPER_CONTROL(DFF_FILE *file, uint32_t control)
{
    Wrapper *w = wrapperOf(file);
    if (!w || control != DFF_CTL_TO_DATA_END) return 1;
    uint64_t mark = 0;
    // The slots may have seen different numbers of writes, so they share one mark. With counters
    // of 40 and 38 both start at 41, and the second slot still puts writes 39 and 40 into its
    // ring.
    for (uint16_t i = 0; i < w->count; i++) mark = std::max(mark, w->slots[i].counter);
    for (uint16_t i = 0; i < w->count; i++) {
        Slot &s = w->slots[i];
        s.startMark = mark + 1;
        s.markSet = 1;
        // What is written from now on lands past the retained frames, the
        // start frame too: in place it would overwrite the oldest of them.
        if (s.preActive && s.file) DFF_CONTROL(s.file, DFF_CTL_TO_DATA_END);
    }
    return 1;
}

int32_t _DFF_WRAPPER_WRITE_HEADER(DFF_FILE *file)
{
    Wrapper *w = wrapperOf(file);
    // The movie is not stored until each file has data, nor once its disposal has begun.
    if (w && w->allStarted && !w->disposing) storeMovie(w);
    return 1;
}

int32_t _DFF_WRAPPER_WRITE_VIDEO_SAMPLES(DFF_FILE *file, uint64_t first, uint64_t count, const void *data,
                                         uint64_t bytes, MEM_OBJ *object, const DATA_DESCRIPTION *desc,
                                         uint16_t proxy)
{
    Wrapper *w = wrapperOf(file);
    if (!w) return 0;
    if (object && !data) data = MEM_OBJ_GET_BASE(object);
    for (uint16_t i = 0; i < w->count; i++) {
        Slot &s = w->slots[i];
        if (!s.video || s.proxy != proxy || !s.file) continue;
        const uint64_t before = s.file->writePos;
        // The growth of writePos is the size really written, which the ring needs.
        if (DFF_WRITE_VIDEO_SAMPLES2(s.file, first, count, data, bytes, object, desc, proxy))
            preRecordCheck(w, s, uint32_t(s.file->writePos - before));
    }
    // Sound inside DV frames also goes to the audio files, unless the flags forbid it. The frame
    // must have at least the smaller frame size and a length that fits the 32-bit parameter.
    if (!(w->flags & DFF_WRAP_NO_DV_SPLIT) && data && bytes >= DV_FRAME_525 && bytes <= UINT32_MAX) {
        auto *frame = const_cast<uint8_t *>(static_cast<const uint8_t *>(data));
        DATA_DESCRIPTION fd{};
        fd.size = DD_SIZE;
        // The frame must be recognised, carry sound and be long enough for its sound data, or the
        // extraction would read past its end.
        const bool sound = DV_STD_FRAME2DATADESCRIPTION(frame, uint32_t(bytes), &fd) && fd.audioFramesPerSample &&
                           bytes >= DV_STD_SOUND_BYTES(frame);
        for (uint16_t i = 0; sound && i < w->count; i++) {
            Slot &s = w->slots[i];
            if (!s.audio || !s.file) continue;
            // The low 14 bits are the sample frames; a stereo file takes two values for each.
            const uint32_t values = (fd.audioFramesPerSample & 0x3FFF) * (s.mono ? 1 : 2);
            if (s.dvAudio.empty()) {
                try {
                    // Two bytes per value and room for three times the first frame's sound: 1920
                    // stereo frames are 3840 values and a buffer of 23040 bytes. The buffer is
                    // kept until the file closes.
                    s.dvAudio.assign(size_t(values) * 2 * 3, 0);
                } catch (...) {
                    continue;
                }
            }
            DATA_DESCRIPTION sd{};
            sd.size = DD_SIZE;
            uint8_t *buf = s.dvAudio.data();
            // The extraction clears bits of byte 3: it works on a copy of that byte.
            const uint8_t keep = frame[3];
            // A stereo file gets both channels in one buffer, a mono file just its own side.
            DV_STD_EXTRACT_AUDIO_SAMPLES(s.mono ? 1 : 0, frame, s.mono ? nullptr : buf,
                                         s.mono && s.left ? buf : nullptr, s.mono && !s.left ? buf : nullptr, &fd,
                                         &sd);
            frame[3] = keep;
            const uint32_t n = std::min<uint32_t>(values * 2, uint32_t(s.dvAudio.size()));
            if (DFF_WRITE_AUDIO_SAMPLES(s.file, buf, n, 0, nullptr, s.mask, &sd)) preRecordCheck(w, s, n);
        }
    }
    checkTcSample(w);
    return 1;
}

int32_t _DFF_WRAPPER_WRITE_AUDIO_SAMPLES(DFF_FILE *file, const void *data, uint32_t bytes, uint32_t position,
                                         MEM_OBJ *object, uint32_t channelMask, const DATA_DESCRIPTION *desc)
{
    Wrapper *w = wrapperOf(file);
    if (!w) return 0;
    for (uint16_t i = 0; i < w->count; i++) {
        Slot &s = w->slots[i];
        if (!s.audio || !s.file) continue;
        const uint64_t before = s.file->writePos;
        // A file can accept the call without writing anything, and that must not count as a
        // pre-record write.
        if (DFF_WRITE_AUDIO_SAMPLES(s.file, data, bytes, position, object, channelMask, desc) &&
            s.file->writePos != before)
            preRecordCheck(w, s, uint32_t(s.file->writePos - before));
    }
    checkTcSample(w);
    return 1;
}

int32_t _DFF_WRAPPER_WRITE_TC_SAMPLES(DFF_FILE *file, const void *record, uint32_t size,
                                      const DATA_DESCRIPTION *desc)
{
    Wrapper *w = wrapperOf(file);
    // A longer record is accepted and its tail ignored. The copy below frees the caller from any
    // alignment.
    if (!w || !record || size < sizeof(DFF_WRAP_TC)) return 0;
    DFF_WRAP_TC tc;
    memcpy(&tc, record, sizeof tc);
    writeTc(w, tc, desc);
    return 1;
}

void _DFF_WRAPPER_RESET_TCPRESET(DFF_FILE *file)
{
    // The next video or audio write then stores the current start time over the old preset.
    if (Wrapper *w = wrapperOf(file)) w->presetWritten = 0;
}

int32_t _DFF_WRAPPER_CLOSE(DFF_FILE **variable, uint32_t options)
{
    if (!variable || !*variable) return 0;
    Wrapper *w = wrapperOf(*variable);
    *variable = nullptr;
    if (!w) return 0;
    closeSlots(w, options);
    // Needed when no file was open any more, since no closed event would then finish the wrapper.
    closeCheck(w);
    return 1;
}

int32_t _DFF_WRAPPER_INFO(const DFF_FILE *file, uint16_t *state, uint16_t *slots)
{
    const Wrapper *w = wrapperOf(file);
    if (!w) return 0;
    if (state) *state = w->state;
    if (slots) *slots = w->count;
    return 1;
}

int32_t _DFF_WRAPPER_SLOT_INFO(const DFF_FILE *file, uint16_t slot, CP_FSSPEC *spec, uint32_t *format,
                               uint32_t *mask)
{
    const Wrapper *w = wrapperOf(file);
    // Callers can walk the slots from 0 until this answers 0.
    if (!w || slot >= w->count) return 0;
    const Slot &s = w->slots[slot];
    if (spec) *spec = s.spec;
    if (format) *format = s.format;
    if (mask) *mask = s.mask;
    return 1;
}
