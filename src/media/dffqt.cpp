/*
 * dffqt.cpp -- movie files in media file access (see dffqt.h).
 *
 * Divisions: the atom walker; opening through a movie object; sample
 * reads; writing; the format descriptor.
 */
#include "media/dffqt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/dataformat.h"
#include "media/dvframe.h"
#include "media/movie.h"
#include "media/mvaudio.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/mvfile.h"
#include "media/qtmovie.h"
#include "media/qtsave.h"

namespace {
// The array of five takes literals of exactly four characters plus the terminator, so a code of
// another length fails to compile. The result is a constant and can serve as a case label.
constexpr uint32_t FOUR(const char (&s)[5]) { return CP_FOURCC(s); }

// The names are counted strings: byte 0 is the length. Comparing it first bounds the memcmp, and
// whatever lies behind the name's last character plays no part. The comparison is by bytes, so
// case matters.
bool sameSpec(const CP_FSSPEC &a, const CP_FSSPEC &b)
{
    return a.vRefNum == b.vRefNum && a.parID == b.parID && a.name[0] == b.name[0] &&
           memcmp(a.name + 1, b.name + 1, a.name[0]) == 0;
}

std::string specName(const CP_FSSPEC *spec)
{
    char name[256] = "";
    if (spec) STR_P2C(spec->name, name);
    return name;
}

bool isDvCodec(uint32_t c)
{
    static constexpr uint32_t kDv[] = {FOUR("AVdv"), FOUR("dvcp"), FOUR("dvpp"), FOUR("dv5n"),
                                       FOUR("dv5p"), FOUR("dv1n"), FOUR("dv1p"), FOUR("dvhp"),
                                       FOUR("dvh6"), FOUR("dvh5"), FOUR("dvc ")};
    return std::find(std::begin(kDv), std::end(kDv), c) != std::end(kDv);
}

// Decides the sound per frame in beginSound: 1602 sample frames for these codecs, 1920 for others.
bool isSixtyHzDv(uint32_t c)
{
    return c == FOUR("dvc ") || c == FOUR("dv1n") || c == FOUR("dv5n") || c == FOUR("dvh6") || c == FOUR("dvhp");
}

// The sample count keeps its 64 bits, but the duration takes a 32-bit frame count and is held at
// its maximum rather than wrapped.
void describeAsMovie(DATA_DESCRIPTION *d, uint64_t frames)
{
    d->baseKind = FOUR("muxd");
    d->dataType = d->subType = FOUR("movi");
    d->sampleCount = frames;
    CPD_MAKE_FROM_FRAMES(&d->duration, uint32_t(std::min<uint64_t>(frames, UINT32_MAX)));
}

// A movie shorter than a frame still has one to show. At 25 frames a second, a duration of 5 in a
// scale of 600 counts (5 x 25 + 24) / 600 = 0 and becomes 1. A duration of 0 stays 0.
uint64_t framesAtLeastOne(int64_t scale, int64_t duration)
{
    const uint64_t frames = QT_GETMOVIE_VIDEO_FRAMECOUNT(scale, duration);
    return duration && !frames ? 1 : frames;
}
}   // namespace

uint64_t QT_GETMOVIE_VIDEO_FRAMECOUNT(int64_t timeScale, int64_t duration)
{
    if (timeScale <= 0 || duration <= 0) return 0;
    uint16_t mode = SMPTE_GET_FORMAT();
    // Drop-frame time code leaves out numbers, not frames, so the rate is that of the plain 29.97
    // format.
    if (mode == SMPTE_F_2997_DROP) mode = SMPTE_F_2997;
    // The rate as a ratio (29.97 is 30000/1001): counted in whole numbers, a
    // frame's end never falls short by the float's rounding. The duration
    // was rounded or cut to the movie's unit when it was written (1000
    // frames of 29.97 last 33366.67 ms, stored as 33367 or 33366): a frame
    // whose end lies less than a unit (at most half a frame) past it counts.
    const float perSecond = gSMTPE[mode].perSecond;
    // The table's float only chooses between an exact rate and a 1000/1001 one: 29.97 rounds to 30
    // and is 0.03 off, giving 30000/1001, while 25 is not off at all and stays 25/1.
    const auto whole = int64_t(std::lround(perSecond));
    const bool ntsc = std::fabs(perSecond - float(whole)) > 0.01f;
    const __int128 num = ntsc ? whole * 1000 : whole, den = __int128(timeScale) * (ntsc ? 1001 : 1);
    // With a scale of 1000 and a duration of 33366 at 29.97, (33366 x 30000 + 29999) / 1001000 is
    // 1000, where the bare quotient would be 999. The products are 128 bits wide because a 64-bit
    // duration times 30000 can exceed 64 bits.
    const __int128 frames = (__int128(duration) * num + std::min(num - 1, den / 2)) / den;
    return frames >= __int128(UINT64_MAX) ? UINT64_MAX : uint64_t(frames);
}

/* ---- the atom walker ---------------------------------------------------------- */

namespace {
// The states double as byte counters: 0 to 3 count the bytes of the size, 4 to 7 those of the
// type, 20 to 27 those of a 64-bit size. walkChunk steps them with ++ and compares ranges, so the
// gaps between the values must stay.
enum : uint16_t { kSize = 0, kType = 4, kSkip = 8, kCollect = 9, kSize64 = 20 };
enum : uint16_t { kKindNone = 0, kKindTrack = 1, kKindVideo = 2, kKindSound = 3 };

// All that must outlive a chunk, so an atom's header or payload may be split anywhere between two
// reads. Of the collect buffer only the first `got` bytes belong to the current atom. Both desc
// and info may be null, and interpret fills whichever is there.
struct Walk {
    uint16_t state = 0;
    uint16_t kind = kKindNone;
    uint64_t skip = 0;
    uint32_t type = 0;
    uint64_t payload = 0;
    std::vector<uint8_t> collect;
    uint32_t got = 0;
    const CP_FSSPEC *movie = nullptr;
    std::string moviePath;
    // The entry count of the track's 'elst', held until its 'vmhd' or 'smhd' tells whether it
    // belongs to video or sound. The next 'tkhd' clears it.
    int16_t edits = 0;
    uint8_t isMovie = 0, resolve = 0;
    uint8_t textInTrack = 0;   // the current track's base header has a 'text' atom
    // Tracks counted as text so far. The text flag of the description may be cleared only when
    // this falls back to 0.
    uint16_t texts = 0;
    uint32_t size32 = 0;
    uint64_t size64 = 0;
    DATA_DESCRIPTION *desc = nullptr;
    DFF_MOV_INFO *info = nullptr;
};

// For these only the header is consumed and the walk goes straight on to the first child. Nesting
// is not tracked, so nothing marks the end of a container: a new track is recognised by its 'tkhd'
// alone.
bool isContainer(uint32_t t)
{
    static constexpr uint32_t kContainers[] = {FOUR("moov"), FOUR("trak"), FOUR("mdia"), FOUR("minf"),
                                               FOUR("stbl"), FOUR("dinf"), FOUR("edts"), FOUR("gmhd")};
    return std::find(std::begin(kContainers), std::end(kContainers), t) != std::end(kContainers);
}

bool isInterpreted(uint32_t t)
{
    static constexpr uint32_t kRead[] = {FOUR("mvhd"), FOUR("tkhd"), FOUR("elst"), FOUR("hdlr"), FOUR("vmhd"),
                                         FOUR("smhd"), FOUR("stsd"), FOUR("text"), FOUR("tmcd"), FOUR("dref")};
    return std::find(std::begin(kRead), std::end(kRead), t) != std::end(kRead);
}

// Fields of the collected payload; 0 past its end.
uint32_t be32(const Walk &w, uint32_t at)
{
    // The sum is made in 64 bits so that an offset near the top of 32 bits cannot wrap and pass
    // the test.
    if (uint64_t(at) + 4 > w.got) return 0;
    const uint8_t *p = w.collect.data() + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const Walk &w, uint32_t at)
{
    if (uint64_t(at) + 2 > w.got) return 0;
    return uint16_t(w.collect[at] << 8 | w.collect[at + 1]);
}

// Points into the track vector, so it holds only until the next push_back. Null without info or
// before the first 'tkhd'.
DFF_MOV_TRACK *lastTrack(Walk &w)
{
    return w.info && !w.info->tracks.empty() ? &w.info->tracks.back() : nullptr;
}

// Resolves one alias and lists its file once. A reference that fails to resolve is logged and
// passed over, and the walk goes on. The caller must have info. `first` stays true until a file
// other than the movie is found, so a track's firstFile is its first outside file, not necessarily
// its first entry.
void addReference(Walk &w, const uint8_t *data, uint32_t length, DFF_MOV_TRACK *track, bool *first)
{
    const std::vector<uint8_t> alias(data, data + length);
    std::string path;
    if (MV_ALIAS_RESOLVE(alias, w.moviePath, &path) != 0) {
        CP_CORE_MESSAGEC("Could not resolve Datareference", -1, specName(w.movie).c_str(), "DFF", 0,
                         CP_MSG_LEVEL_3);
        return;
    }
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC(path.c_str(), &spec, 0) != 0) {
        CP_CORE_MESSAGEC("[QT PARSE]", -1, specName(w.movie).c_str(), "DFF", 0, CP_MSG_LEVEL_2);
        return;
    }
    if (w.movie && sameSpec(spec, *w.movie)) return;   // the movie's own file
    if (track && *first) {
        track->firstFile = spec;
        track->hasFile = 1;
    }
    *first = false;
    auto &list = w.info->referenced;
    // Tracks often share a media file, so the list is searched before a spec is added.
    if (std::none_of(list.begin(), list.end(), [&](const CP_FSSPEC &s) { return sameSpec(s, spec); }))
        list.push_back(spec);
}

// The entries of a 'dref' payload from offset 8.
void parseDataRefs(Walk &w, uint16_t count, DFF_MOV_TRACK *track)
{
    bool first = true;
    uint64_t at = 8;
    for (uint16_t i = 0; i < count && at + 4 <= w.got; i++) {
        const uint32_t size = be32(w, uint32_t(at));
        // An entry of size 0 would keep the loop in place, and one that runs past the collected
        // bytes cannot be read; both end the list. Sizes of 1 to 11 have no room for type and
        // flags and are only stepped over.
        if (size == 0 || at + size > w.got) break;
        if (size >= 12) {
            const uint32_t type = be32(w, uint32_t(at + 4));
            const uint32_t flags = be32(w, uint32_t(at + 8));
            // The size counts its own 12 bytes of size, type and flags: an entry of 112 carries an
            // alias of 100 bytes from offset 12. An entry marked as the movie itself names no
            // other file.
            if (!(flags & MV_DATA_REF_SELF) && (type == FOUR("alis") || type == FOUR("rsrc")))
                addReference(w, w.collect.data() + at + 12, size - 12, track, &first);
        }
        at += size;
    }
}

// Called once an atom's payload is complete. Offsets count from the payload, after the atom
// header, and fields past its end read as 0. The cases depend on the file's order: 'tkhd' opens a
// track, the media header sets its kind, and 'stsd' is read according to that kind.
void interpret(Walk &w)
{
    DATA_DESCRIPTION *d = w.desc;
    DFF_MOV_INFO *x = w.info;
    DFF_MOV_TRACK *t = lastTrack(w);
    switch (w.type) {
    case FOUR("mvhd"):
        if (d) describeAsMovie(d, framesAtLeastOne(int32_t(be32(w, 12)), int32_t(be32(w, 16))));
        break;
    case FOUR("tkhd"):
        // A new track starts here. Its kind stays undecided until a media header comes, and edit
        // count and text mark must not carry over from the track before.
        w.kind = kKindTrack;
        w.edits = 0;
        w.textInTrack = 0;
        if (x) {
            DFF_MOV_TRACK e{};
            e.trackId = be32(w, 12);
            e.versionFlags = be32(w, 0);
            x->tracks.push_back(e);
        }
        break;
    case FOUR("elst"):
        w.edits = int16_t(be32(w, 4));
        break;
    case FOUR("vmhd"):
        w.kind = kKindVideo;
        if (d) d->flags |= DD_F_VIDEO;
        if (x) {
            x->videoTracks++;
            x->videoEdits = uint16_t(w.edits);
            if (t) {
                // The counter was raised just before, so the code carries the track's number among
                // its kind, from 1: the second video track gets DFF_MOV_KIND_VIDEO + 2.
                t->kindCode = DFF_MOV_KIND_VIDEO + x->videoTracks;
                // Bit 0 of the track header's flags means enabled. Only video tracks after the
                // first are reported as disabled.
                if (!(t->versionFlags & 1) && x->videoTracks > 1) x->disabledVideo = 1;
            }
        }
        break;
    case FOUR("smhd"):
        w.kind = kKindSound;
        if (d) d->flags |= DD_F_SOUND;
        if (x) {
            x->soundTracks++;
            x->soundEdits = uint16_t(w.edits);
            if (t) t->kindCode = DFF_MOV_KIND_SOUND + x->soundTracks;
        }
        break;
    case FOUR("text"):
        w.textInTrack = 1;
        w.texts++;
        if (d) d->flags |= DD_F_TEXT;
        if (x) {
            x->textTracks++;
            if (t) t->kindCode = DFF_MOV_KIND_TEXT + x->textTracks;
        }
        break;
    case FOUR("tmcd"):
        // Time-code tracks may carry a 'text' atom beside their 'tmcd' in
        // the base header: the track is a time-code track, not text.
        if (w.textInTrack) {
            w.textInTrack = 0;
            // Takes back what the 'text' case counted for this track. With one real text track
            // before it, texts goes from 2 to 1 and the text flag stays; without one it reaches 0
            // and the flag goes. The kind code is simply overwritten below.
            w.texts--;
            if (d && !w.texts) d->flags &= ~uint32_t(DD_F_TEXT);
            if (x && x->textTracks) x->textTracks--;
        }
        if (d) d->flags |= DD_F_TIMECODE;
        if (x) {
            x->timecodeTracks++;
            if (t) t->kindCode = DFF_MOV_KIND_TIMECODE + 1;
        }
        break;
    case FOUR("stsd"):
        // Sixteen bytes reach to the first entry's format: version and flags, entry count, entry
        // size, format. Only the first entry is read. It begins at offset 8, so width at 40 is the
        // entry's byte 32, and the sound's channel count at 32 is its byte 24.
        if (!d || w.got < 16) break;
        if (w.kind == kKindVideo) {
            d->videoCodec = be32(w, 12);
            d->width = be16(w, 40);
            d->height = be16(w, 42);
            d->pixelKind = 32;
            if (d->videoCodec == FOUR("dvc ")) {
                d->frameSize = d->sampleSize = 120000;
                d->frameRate = 29.97f;
            } else if (d->videoCodec == FOUR("AVdv") || d->videoCodec == FOUR("dvcp") ||
                       d->videoCodec == FOUR("dvpp")) {
                d->frameSize = d->sampleSize = 144000;
                d->frameRate = 25.0f;
            }
        } else if (w.kind == kKindSound) {
            d->soundCompression = be32(w, 12);
            d->channels = be16(w, 32);
            d->sampleBits = be16(w, 34);
            d->sampleRate = be32(w, 40);
            // The walk sets no audioFramesPerSample of its own, so the product uses what the
            // description already held.
            d->audioBytesPerSample = d->channels * d->audioFramesPerSample * d->sampleBits / 8;
            if (t) {
                t->stereo = d->channels > 1;
                t->channels = d->channels;
            }
        }
        break;
    case FOUR("dref"):
        if (x) {
            // The largest count of any track, not the sum.
            x->maxDataRefs = uint16_t(std::max<uint32_t>(x->maxDataRefs, be32(w, 4)));
            if (w.resolve) parseDataRefs(w, uint16_t(be32(w, 4)), t);
        }
        break;
    default:   // 'hdlr': nothing derived
        break;
    }
}

// The header is complete: what to do with the payload. false ends the walk.
bool atomStart(Walk &w)
{
    // The next header is the default; only a payload to skip or collect changes the state below.
    // size32 has to be cleared here too, as the 64-bit path comes through with 1 in it.
    w.state = kSize;
    w.size32 = 0;
    if (w.type == FOUR("moov") || w.type == FOUR("free")) w.isMovie = 1;
    if (isContainer(w.type)) return true;   // the children follow
    if (isInterpreted(w.type) && !(w.type == FOUR("dref") && w.payload > DFF_MOV_COLLECT_MAX)) {
        // Only 'dref' may be too long to collect, in which case it is skipped like an unknown
        // atom. Any other interpreted atom that does not fit ends the walk, leaving what was found
        // so far.
        if (w.payload > DFF_MOV_COLLECT_MAX) {
            CP_CORE_MESSAGEC("[QT PARSE] Buffer to small", -1, specName(w.movie).c_str(), "DFF", 0, CP_MSG_LEVEL_2);
            return false;
        }
        w.got = 0;
        // An empty payload has no bytes to wait for. It is interpreted at once so that it counts
        // even when the atom is the last thing in the file.
        if (w.payload == 0) interpret(w);
        else w.state = kCollect;
        return true;
    }
    w.skip = w.payload;
    if (w.skip) w.state = kSkip;
    return true;
}
}   // namespace

namespace {
// One chunk; *skipOut: bytes to pass over after it. false ends the walk.
bool walkChunk(Walk &w, uint32_t length, const uint8_t *chunk, uint64_t *skipOut)
{
    *skipOut = 0;
    uint32_t i = 0;
    while (i < length) {
        if (w.state == kSkip) {
            const uint64_t avail = length - i;
            // The part of the skip beyond this chunk goes to the caller, which moves its read
            // position instead of reading. With 1000 bytes to skip and 400 left in the chunk, 600
            // are handed out and the state is already that of the next header.
            if (w.skip > avail) {
                *skipOut = w.skip - avail;
                w.state = kSize;
                return true;
            }
            i += uint32_t(w.skip);
            w.state = kSize;
            continue;
        }
        if (w.state == kCollect) {
            // Takes what the payload still needs or what the chunk still has, whichever is less;
            // the rest follows from the next chunk. The copy stays inside the buffer because
            // atomStart collects nothing longer than DFF_MOV_COLLECT_MAX.
            const uint32_t n = uint32_t(std::min<uint64_t>(w.payload - w.got, length - i));
            memcpy(w.collect.data() + w.got, chunk + i, n);
            w.got += n;
            i += n;
            if (w.got == w.payload) {
                interpret(w);
                w.state = kSize;
                w.size32 = 0;
            }
            continue;
        }
        const uint8_t b = chunk[i++];
        if (w.state < kType) {
            w.size32 = w.size32 << 8 | b;
            w.state++;
        } else if (w.state < kSkip) {
            w.type = (w.state == kType ? 0 : w.type << 8) | b;
            if (++w.state < kSkip) continue;
            // A 32-bit size of 1 says that the real size follows the type as eight more bytes.
            if (w.size32 == 1) {
                w.state = kSize64;
                w.size64 = 0;
                continue;
            }
            w.payload = w.size32 >= 8 ? w.size32 - 8 : w.size32;
            if (!atomStart(w)) return false;
        } else if (w.state >= kSize64) {
            w.size64 = w.size64 << 8 | b;
            if (++w.state < kSize64 + 8) continue;
            // This size includes the 16 bytes of the long header. Anything smaller would wrap in
            // the subtraction, so the walk stops.
            if (w.size64 < 16) return false;
            w.payload = w.size64 - 16;
            if (!atomStart(w)) return false;
        }
    }
    // Reached when an atom's header ended with the chunk's last byte: its whole payload is still
    // ahead and the caller passes over it.
    if (w.state == kSkip) {
        *skipOut = w.skip;
        w.state = kSize;
    }
    return true;
}
}   // namespace

// Walks the file in chunks and fills desc and info. The result is 0 only when memory runs out: a
// failed read or an atom that ends the walk still gives 1 with whatever was gathered, so the
// caller must check that something was found.
int32_t _DFF_MOV_PARSE(DFF_MOV_READER read, void *context, uint64_t length, const CP_FSSPEC *movie,
                       DATA_DESCRIPTION *desc, DFF_MOV_INFO *info, uint8_t *isMovie, int32_t resolve)
{
    std::vector<uint8_t> buffer;
    Walk w;
    try {
        buffer.resize(std::min<uint64_t>(length, DFF_MOV_READ_CHUNK));
        w.collect.resize(DFF_MOV_COLLECT_MAX);
    } catch (...) {
        return 0;
    }
    w.movie = movie;
    if (movie) FT_SPEC_TO_PATH(movie, w.moviePath);
    w.resolve = resolve ? 1 : 0;
    w.desc = desc;
    w.info = info;
    uint64_t pos = 0;
    while (pos < length) {
        const uint32_t n = uint32_t(std::min<uint64_t>(length - pos, buffer.size()));
        if (!read(context, pos, buffer.data(), n)) break;
        uint64_t skip = 0;
        if (!walkChunk(w, n, buffer.data(), &skip)) break;
        // Guards the sum below. A 64-bit atom size comes from the file and could wrap the
        // position, sending the walk back to bytes it has already read.
        if (skip > UINT64_MAX - pos - n) break;
        pos += n + skip;
    }
    // Computed after the walk because count and size come from different atoms, 'mvhd' and 'stsd'.
    if (desc) desc->dataSize = desc->sampleCount * desc->sampleSize;
    if (isMovie) *isMovie = w.isMovie;
    return 1;
}

namespace {
int32_t readFromStream(void *context, uint64_t pos, void *buf, uint32_t n)
{
    return _DFF_READ_AT(static_cast<DFF_FILE *>(context), pos, buf, n);
}
}   // namespace

/* ---- opening through a movie object ------------------------------------------------- */

namespace {
// Movie writer record (the writing half).
// The samples go to the movie's own file as they come, each in an 'mdat'
// atom of its own after a 'skip' atom that tells how to rebuild the movie
// from them: a writer that dies leaves a file the next open recovers.
// The close writes the movie over them.
struct Writer {
    MV_TRACK track = nullptr;
    MV_MEDIA media = nullptr;
    std::vector<uint8_t> imageDesc;
    uint32_t sampleDuration = 1;
    uint8_t finished = 0;
    int fd = -1;               // the movie's file, written to its end
    uint64_t end = 0;          // its length
    std::string path;
    uint32_t timeScale = 0;
    bool streamOpen = false;   // the stream has opened (and emptied) the file
    std::vector<std::vector<uint8_t>> early;   // samples that came before
};

// The 'skip' atom's body: 'rcov', the media's time scale and sample
// duration, then the image description.
constexpr uint32_t kRecovery = CP_FOURCC("rcov");
constexpr uint32_t kSkipAtom = CP_FOURCC("skip"), kMdat = CP_FOURCC("mdat"), kMoovAtom = CP_FOURCC("moov");

int32_t writerAppend(Writer *w, const void *data, uint32_t bytes);

// Once the stream has opened the file (it empties it): the 'ftyp', the
// recovery atom and the samples that came before. False when it cannot be
// written.
bool writerStart(Writer *w)
{
    // Needs two things that come in either order: the opened stream and the media. movCreate and
    // movWriteHook both call here, and the call that finds both does the work. Until then, and
    // once the file is open, it has nothing to do and answers true.
    if (w->fd >= 0 || !w->streamOpen || !w->media) return true;
    w->fd = open(w->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (w->fd < 0) return false;
    const uint32_t timeScale = w->timeScale;
    // Twenty bytes of 'ftyp', then the 'skip' atom: 8 of header, 12 of code, time scale and
    // duration, then the description. A description of 86 bytes gives an atom of 106 and a head of
    // 126. recoverMovie reads these offsets back, so the two must change together.
    std::vector<uint8_t> head(20 + 20 + w->imageDesc.size());
    CORE_PUT_BE32(&head[0], 20);
    CORE_PUT_BE32(&head[4], CP_FOURCC("ftyp"));
    CORE_PUT_BE32(&head[8], CP_FOURCC("qt  "));
    CORE_PUT_BE32(&head[12], 0x200);
    CORE_PUT_BE32(&head[16], CP_FOURCC("qt  "));
    CORE_PUT_BE32(&head[20], uint32_t(20 + w->imageDesc.size()));
    CORE_PUT_BE32(&head[24], kSkipAtom);
    CORE_PUT_BE32(&head[28], kRecovery);
    CORE_PUT_BE32(&head[32], timeScale);
    CORE_PUT_BE32(&head[36], w->sampleDuration);
    std::copy(w->imageDesc.begin(), w->imageDesc.end(), head.begin() + 40);
    if (ftruncate(w->fd, 0) != 0 || !MV_WRITE_ALL_AT(w->fd, head.data(), head.size(), 0)) return false;
    w->end = head.size();
    bool ok = true;
    // The kept samples go out in the order they came. After the first failure the rest are not
    // tried.
    for (const std::vector<uint8_t> &b : w->early) ok = ok && writerAppend(w, b.data(), uint32_t(b.size())) == 0;
    w->early.clear();
    return ok;
}

// One sample appended in its 'mdat' atom; its reference joins the media.
int32_t writerAppend(Writer *w, const void *data, uint32_t bytes)
{
    // The stream will still empty the file, so nothing can be written yet. The bytes are copied,
    // which lets the caller's buffer go as soon as this returns.
    if (w->fd < 0 && !w->streamOpen) {
        const auto *b = static_cast<const uint8_t *>(data);
        w->early.emplace_back(b, b + bytes);
        return 0;
    }
    // The stream is open but the movie's file is not: writerStart could not open it.
    if (w->fd < 0) return MV_ERR_BAD_FILE;
    return MV_APPEND_SAMPLES_ATOM(w->fd, &w->end, w->media, data, bytes, 1, w->sampleDuration, w->imageDesc, true);
}

// Hangs on DFF_FILE's movie pointer and serves both directions. Reading uses the tracks and the
// extraction, writing the writer, and a description-only open just info. movDispose frees it.
struct MovState {
    QT_MOVIE *movie = nullptr;
    MV_TRACK videoTrack = nullptr;
    MV_MEDIA videoMedia = nullptr;
    MV_AUDIO_EXTRACTION *extraction = nullptr;
    std::vector<uint8_t> audio;   // the extraction's buffer list
    // With extractedAny, tells whether the extraction already stands at the wanted frame, so that
    // frames read in sequence need no new positioning.
    uint64_t lastExtracted = 0;
    uint8_t extractSound = 0;
    uint8_t extractedAny = 0;
    uint8_t dvVideo = 0;
    // Frame n starts at n x frameDuration in units of timeScale. With 30000 and 1001, frame 10
    // starts at 10010.
    uint32_t timeScale = 0, frameDuration = 1;   // the time mode's time base
    Writer *writer = nullptr;
    // Kept here as well as in the writer because the stream may open before movCreate has made a
    // writer, which then copies it.
    bool streamOpen = false;   // the write stream has opened its file
    DFF_MOV_INFO info{};   // a description-only open with extended information
};

MovState *state(DFF_FILE *f) { return static_cast<MovState *>(f->movie); }

MovState *ensureState(DFF_FILE *f)
{
    if (!f->movie) f->movie = new (std::nothrow) MovState{};
    return state(f);
}

// Runs from movBeforeClose and again from movDispose; `finished` makes the second call do nothing.
// The samples are synced and the descriptor closed before the movie that refers to them is saved.
// The media must be inserted into the track before the save, or the track would stay empty.
// Without a writer nothing is saved, so a movie opened for reading is not written back.
void finishWriter(MovState *s)
{
    Writer *w = s->writer;
    if (!w || w->finished) return;
    w->finished = 1;
    if (w->fd >= 0) {
        fsync(w->fd);
        close(w->fd);
        w->fd = -1;
    }
    if (w->track && w->media) {
        MV_INSERT_MEDIA_INTO_TRACK(w->track, 0, 0, MV_GET_MEDIA_DURATION(w->media), MV_FIXED_ONE);
        MV_END_MEDIA_EDITS(w->media);
    }
    if (s->movie) QT_MOVIE_SAVE(s->movie);
}

// Releases what the format holds (close, a failed open). 0 when there was no movie.
int32_t movDispose(DFF_FILE *f)
{
    // The writer is finished first, since that saves the movie, and the extraction ends before the
    // movie it was begun on is disposed of. The pointer is cleared, so a second call finds nothing
    // and returns 0.
    MovState *s = state(f);
    if (!s) return 0;
    const int32_t had = s->movie != nullptr;
    finishWriter(s);
    if (s->extraction) MV_MOVIE_AUDIO_EXTRACTION_END(s->extraction);
    if (s->movie) QT_MOVIE_DISPOSE(&s->movie);
    delete s->writer;
    delete s;
    f->movie = nullptr;
    return had;
}

void timeBase(DFF_FILE *f, MovState *s)
{
    uint8_t name[64];
    uint16_t code = 0;
    uint32_t num = 0, den = 0;
    // A zero scale or duration would be useless as a time base, so it falls back to 25 frames a
    // second like an unknown mode.
    if (DEF_DATAFORMATS_TIMEBASE_INFO(f->timeMode, name, &code, &num, &den) && num && den) {
        s->timeScale = num;
        s->frameDuration = den;
    } else {
        s->timeScale = 25;
        s->frameDuration = 1;
    }
}

// The first video sample description of a track that is not chosen yet.
void takeVideoTrack(DFF_FILE *f, MovState *s, MV_TRACK t, MV_MEDIA md)
{
    std::vector<uint8_t> sd;
    // The first usable track wins. The 36 bytes reach to the end of the height, the last field
    // read here.
    if (s->videoTrack || MV_GET_MEDIA_SAMPLE_DESCRIPTION(md, 1, &sd) != 0 || sd.size() < 36) return;
    DATA_DESCRIPTION *d = &f->desc;
    auto u32 = [&](size_t at) {
        return uint32_t(sd[at]) << 24 | uint32_t(sd[at + 1]) << 16 | uint32_t(sd[at + 2]) << 8 | sd[at + 3];
    };
    d->videoCodec = u32(4);
    d->width = uint16_t(sd[32] << 8 | sd[33]);
    d->height = uint16_t(sd[34] << 8 | sd[35]);
    d->pixelKind = 32;
    std::vector<uint8_t> first;
    uint32_t index = 0;
    int64_t sampleTime = 0;
    uint32_t duration = 0;
    if (MV_GET_MEDIA_SAMPLE2(md, 0, &first, &index, &sampleTime, &duration) != 0) first.clear();
    // Frames a second: the media's time scale over a frame's length.
    d->frameRate = duration ? float(double(md->timeScale) / duration) : float(md->timeScale);
    if (isDvCodec(d->videoCodec)) {
        DATA_DESCRIPTION frame = *d;
        if (first.size() > DV_FRAME_MAX) first.resize(DV_FRAME_MAX);
        // The frame itself tells which DV it is, and its answer replaces the codec from the sample
        // description. When it is not recognised, no track is chosen: a later video track may
        // still be taken, and without one movReadSamples refuses to read.
        if (DV_STD_FRAME2DATADESCRIPTION(first.data(), uint32_t(first.size()), &frame)) {
            d->videoCodec = frame.videoCodec;
            _DFF_ADD_DATAFORMAT(f, FOUR("dv25"), frame.flags, uint32_t(first.size()), 1, &frame);
            s->videoTrack = t;
            s->videoMedia = md;
            s->dvVideo = 1;
            d->frameSize = d->sampleSize = 144000;
            // The place for a frame is 144000 bytes at most. A first sample of 120000 makes it
            // 120000.
            if (first.size() < 144000) d->frameSize = d->sampleSize = uint32_t(first.size());
        } else {
            d->frameSize = d->sampleSize = uint32_t(first.size());
        }
        return;
    }
    // The description is kept whole or not at all, since one cut short could not be used.
    if (sd.size() <= DD_CODEC_DATA_MAX) {
        memcpy(d->codecData, sd.data(), sd.size());
        d->codecDataLength = uint16_t(sd.size());
    }
    d->frameSize = d->sampleSize = uint32_t(first.size());
    s->videoTrack = t;
    s->videoMedia = md;
}

void takeStartTimecode(DFF_FILE *f, MV_TRACK t)
{
    // The frame number counts in the track's own format, whatever the
    // station's: its fields are that format's.
    int64_t frame = 0;
    MV_TIMECODE_DEF def{};
    MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
    // The media is not checked for null because movOpen has already done so for this track. On any
    // failure the start time code keeps its value.
    if (MV_TIMECODE_TRACK_START(t, &frame) != 0 || frame < 0 || md->descs.empty() ||
        !MV_TIMECODE_DESC_READ(md->descs[0], &def) || !def.frames)
        return;
    int32_t h = 0, m = 0, sec = 0, fr = 0;
    MV_TIMECODE_FROM_FRAME(def, frame, &h, &m, &sec, &fr);
    f->startTc.hours = uint8_t(h);
    f->startTc.minutes = uint8_t(m);
    f->startTc.seconds = uint8_t(sec);
    f->startTc.frames = uint8_t(fr);
}

void beginSound(DFF_FILE *f, MovState *s)
{
    DATA_DESCRIPTION *d = &f->desc;
    DATA_DESCRIPTION none{};
    _DFF_ADD_DATAFORMAT(f, FOUR("radi"), DD_F_CHANNEL1 | DD_F_CHANNEL2, 0, 1, &none);
    d->soundCompression = FOUR("twos");
    d->channels = 2;
    d->sampleBits = 16;
    d->sampleRate = uint32_t(MV_EXTRACT_RATE) << 16;
    // Sample frames per video frame: 48000 / 25 is 1920, and 48000 / 29.97 is 1601.6, held as
    // 1602. With two channels of 16 bits that makes 7680 or 6408 bytes. The codec must already be
    // the one found in the frame, so takeVideoTrack has to come first.
    d->audioFramesPerSample = isSixtyHzDv(d->videoCodec) ? 1602 : 1920;
    d->audioBytesPerSample = d->channels * d->audioFramesPerSample * 2;
    const int32_t err = MV_MOVIE_AUDIO_EXTRACTION_BEGIN(s->movie->movie, &s->extraction);
    if (err) {
        // The open still succeeds. movReadSamples tests the pointer and delivers the frames as
        // they are stored.
        s->extraction = nullptr;
        CP_CORE_ERRORC("[DFF QT] Audio Extraction Error", err, specName(&f->spec).c_str());
    }
}

// A file its writer left without a movie: the movie rebuilt from the
// samples in their 'mdat' atoms, as the recovery atom describes them, and
// written over them. An atom the writer did not finish is left out.
void recoverMovie(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    const uint64_t length = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    std::vector<uint8_t> setup;
    std::vector<std::pair<uint64_t, uint32_t>> samples;   // offset, size
    bool hasMovie = false;
    // Walks the top-level atoms only. A 'moov' anywhere means that the movie was written, and the
    // file is then left alone.
    for (uint64_t at = 0; at + 8 <= length && !hasMovie;) {
        uint8_t h[16];
        if (pread(fd, h, 16, off_t(at)) < 8) break;
        uint64_t size = CORE_GET_BE32(h);
        const uint32_t type = CORE_GET_BE32(h + 4);
        uint32_t head = 8;
        if (size == 1) size = uint64_t(CORE_GET_BE32(h + 8)) << 32 | CORE_GET_BE32(h + 12), head = 16;
        // An atom that claims more than the file holds is the one being written when the writer
        // stopped, and the scan ends before it. A size below its own header could not move the
        // scan on.
        if (size < head || size > length - at) break;
        hasMovie = type == kMoovAtom;
        // The lower bound is 8 of header, 12 of code, scale and duration, and 36 of description,
        // as the height read further down ends at byte 36. The first atom that carries the code is
        // kept.
        if (type == kSkipAtom && setup.empty() && size >= 20 + 36 && size < 8 + (1u << 16)) {
            setup.resize(size_t(size) - 8);
            if (pread(fd, setup.data(), setup.size(), off_t(at + 8)) != ssize_t(setup.size()) ||
                CORE_GET_BE32(setup.data()) != kRecovery)
                setup.clear();
        }
        // Sample data counts only after the recovery atom that describes it. Offset and size leave
        // out the header, which is 8 or 16 bytes long.
        if (type == kMdat && !setup.empty() && size - head <= UINT32_MAX) samples.push_back({at + head, uint32_t(size - head)});
        at += size;
    }
    close(fd);
    // Ordinary movies and files without recoverable samples leave here, having only been read.
    if (hasMovie || setup.empty() || samples.empty()) return;
    const uint32_t timeScale = CORE_GET_BE32(&setup[4]), duration = CORE_GET_BE32(&setup[8]);
    const std::vector<uint8_t> desc(setup.begin() + 12, setup.end());
    MV_MOVIE m = nullptr;
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    // The values are checked before the storage is created, so an unusable recovery atom leaves
    // the file as it was.
    if (!timeScale || timeScale > INT32_MAX || !duration || MV_CREATE_MOVIE_STORAGE(path, &m) != 0) return;
    int32_t err = MV_SET_MOVIE_TIME_SCALE(m, _QT_MOVIE_TIME_SCALE());   // as the writer's movie
    if (!err) err = MV_NEW_MOVIE_TRACK(m, CORE_GET_BE16(&desc[32]) << 16, CORE_GET_BE16(&desc[34]) << 16, 0, &t);
    if (!err) err = MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, int32_t(timeScale), nullptr, &md);
    // Samples are joined by offset and size and stay where they are in the file. The first error
    // ends the loop and passes over the steps after it.
    for (size_t i = 0; !err && i < samples.size(); i++)
        err = MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, samples[i].first, samples[i].second, duration, desc, 1, true, nullptr);
    if (!err) err = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    if (!err) err = MV_UPDATE_MOVIE_IN_STORAGE(m);
    MV_DISPOSE_MOVIE(m);
    CP_CORE_MESSAGEC(err ? "A movie its writer left unfinished cannot be recovered" : "A movie its writer left unfinished is recovered",
                     err, path.c_str(), "DFF", 0, CP_MSG_LEVEL_2);
}

// Where the first sample of a media lies: the file of its data reference
// resolved from the movie (empty when it does not resolve) and its offset.
std::pair<std::string, uint64_t> firstSampleAt(MV_MEDIA md, const std::string &moviePath)
{
    // Description and data reference numbers count from 1, so 0 is refused like one past the end.
    // Every failure gives an empty path, which the caller must not take for a match.
    if (md->samples.empty() || md->samples[0].desc < 1 || md->samples[0].desc > md->descs.size()) return {};
    const uint16_t index = MV_DESC_DATA_REF(md->descs[md->samples[0].desc - 1u]);
    if (index < 1 || index > md->dataRefs.size()) return {};
    MV_DATA_REF ref = md->dataRefs[index - 1u];
    if (MV_DATA_REF_RESOLVE(&ref, moviePath) != 0) return {};
    return {ref.path, md->samples[0].offset};
}

// Whether the movie has sound the mixer reads and none that is the video
// frames' own (a sound track over the same bytes as the video's).
bool mixedSoundApart(MV_MOVIE m, MV_MEDIA video, const std::string &moviePath)
{
    const auto videoAt = firstSampleAt(video, moviePath);
    bool mixed = false;
    for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(m); i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(m, i);
        MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
        if (!md || md->handler != MV_SOUND_TYPE) continue;
        // Same file and same offset as the first video sample means that the sound lies in the
        // frames. One such track settles it, whatever the others hold. The test for an empty path
        // keeps two unresolved references from comparing equal.
        if (!videoAt.first.empty() && firstSampleAt(md, moviePath) == videoAt) return false;
        mixed = mixed || MV_TRACK_SOUND_MIXED(t);
    }
    return mixed;
}

int32_t movOpen(DFF_FILE *f)
{
    MovState *s = ensureState(f);
    if (!s) return 0;
    std::string recoverPath;
    // Has to come before the open: a file left without its movie gets one here and then opens like
    // any other.
    if (FT_SPEC_TO_PATH(&f->spec, recoverPath) == 0) recoverMovie(recoverPath);
    s->movie = QT_MOVIE_OPEN(&f->spec, QT_MOVIE_F_RESOLVE);
    if (!s->movie) return 0;
    MV_MOVIE m = s->movie->movie;
    std::string moviePath;
    FT_SPEC_TO_PATH(&f->spec, moviePath);
    DATA_DESCRIPTION *d = &f->desc;
    d->baseKind = FOUR("muxd");
    d->dataType = d->subType = FOUR("movi");
    timeBase(f, s);
    // From here on track times count in the time mode's units, which is what the reads use to find
    // frame n.
    MV_SET_MOVIE_TIME_SCALE(m, int32_t(s->timeScale));
    // Counted in the file's own unit: a duration converted to a finer one
    // keeps the coarse one's rounding.
    d->sampleCount = s->movie->fileTimeScale ? framesAtLeastOne(s->movie->fileTimeScale, s->movie->fileDuration)
                                             : framesAtLeastOne(m->timeScale, MV_GET_MOVIE_DURATION(m));
    CPD_MAKE_FROM_FRAMES(&d->duration, uint32_t(std::min<uint64_t>(d->sampleCount, UINT32_MAX)));
    bool missing = false, sound = false;
    for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(m); i++) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(m, i);
        MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
        if (!md) continue;
        switch (md->handler) {
        case MV_SOUND_TYPE:
        case MV_MUSIC_TYPE:
            d->flags |= DD_F_SOUND;
            sound = true;
            break;
        case MV_VIDEO_TYPE:
            // A disabled video track does not set the flag but can still be the one whose frames
            // are read.
            if (t->enabled) d->flags |= DD_F_VIDEO;
            takeVideoTrack(f, s, t, md);
            break;
        case MV_MPEG_TYPE:
        case MV_M2V_TYPE:
            d->flags |= DD_F_VIDEO;
            break;
        case MV_TIMECODE_TYPE:
            d->flags |= DD_F_TIMECODE;
            s->movie->tcHandler = md;
            takeStartTimecode(f, t);
            break;
        default:
            break;
        }
        // A copy, so resolving does not touch the movie's own reference. The loop goes on after a
        // failure, so every missing file is logged before the open is refused.
        for (MV_DATA_REF ref : md->dataRefs) {
            if (ref.flags & MV_DATA_REF_SELF || ref.type == MV_PTR_REF) continue;
            if (MV_DATA_REF_RESOLVE(&ref, moviePath) != 0) {
                std::string name = ref.path.empty() ? specName(&f->spec) : ref.path;
                // Leaves the last path component. Without a slash rfind gives npos, and npos + 1
                // is 0, which keeps the whole name.
                name = name.substr(name.rfind('/') + 1);
                CP_CORE_ERRORC("[DFF QT] Missing Referencefile", -1, name.c_str());
                missing = true;
            }
        }
    }
    d->dataSize = d->sampleCount * d->sampleSize;
    if (missing) {
        movDispose(f);
        return 0;
    }
    // Sound goes into DV frames only (other codecs' places have no room for
    // it), and only sound the mixer reads: a sound track over the DV frames
    // themselves is the sound they carry, which stays.
    s->extractSound = sound && s->dvVideo && s->movie->sound.empty() && mixedSoundApart(m, s->videoMedia, moviePath);
    if (s->extractSound) beginSound(f, s);
    return 1;
}

/* ---- sample reads -------------------------------------------------------------------- */

void readDone(uintptr_t cookie, uintptr_t object, uintptr_t length, uintptr_t)
{
    // The file may have closed between the read and this callback, so it is looked up by cookie
    // instead of carried as a pointer. If it is gone, nobody else will take the object and it is
    // released here.
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    auto *o = reinterpret_cast<MEM_OBJ *>(object);
    if (!f) {
        if (o) MEM_OBJ_REFCOUNT_DEC(&o);
        return;
    }
    _DFF_FILE_READ_MSG(f, CP_FS_FILE_READ_DONE, o ? MEM_OBJ_GET_BASE(o) : nullptr, o ? length : 0, 0, 0, o);
}

// The sound of frame n into its place.
void extractInto(DFF_FILE *f, MovState *s, uint64_t n, uint8_t *frame)
{
    const DATA_DESCRIPTION *d = &f->desc;
    uint32_t want = d->audioFramesPerSample;
    // One frame of 1600 and four of 1602 make 8008, so frames 0, 5 and 10 get 1600. The choice
    // depends on the frame number alone and stays the same wherever reading starts. 1920 passes
    // unchanged.
    if (want <= 1604) want = (n % 5 == 0) ? 1600 : 1602;   // 8008 per five 60-Hz frames
    // Reading frames 10, 11, 12 positions once and then runs on, which keeps the sound continuous;
    // a jump to 40 positions again.
    if (!s->extractedAny || n != s->lastExtracted + 1)
        MV_MOVIE_AUDIO_EXTRACTION_SET_TIME(s->extraction, int64_t(n) * s->frameDuration);
    s->extractedAny = 1;
    s->lastExtracted = n;
    try {
        s->audio.resize(65000);
    } catch (...) {
        DV_STD_SILENCE_AUDIO_SAMPLES(0, frame);
        return;
    }
    // A sample frame is 4 bytes, two channels of 16 bits, so the buffer holds 16250, well above
    // the 1920 wanted.
    uint32_t frames = std::min<uint32_t>(want, 65000 / 4);
    bool end = false;
    // The last frames of the sound come with the end: they are muxed too.
    if (MV_MOVIE_AUDIO_EXTRACTION_FILL_BUFFER(s->extraction, s->audio.data(), &frames, &end) == 0 && frames)
        DV_STD_MUX_AUDIO_SAMPLES(frame, s->audio.data(), frames * 2, MV_EXTRACT_RATE, 2, 16, 0, want);
    else
        DV_STD_SILENCE_AUDIO_SAMPLES(0, frame);
}

// The frames are read before this returns, but delivered by a deferred callback, so the caller
// gets its event later, as with a stream read. A result of 0 means that no callback will come.
int32_t movReadSamples(DFF_FILE *f)
{
    MovState *s = state(f);
    if (!s || !s->movie || !s->videoMedia || !f->desc.frameSize || !f->poolMade) return 0;
    const uint64_t size = f->desc.frameSize;
    const uint64_t count = f->readCount ? f->readCount : 1;
    // Keeps count x size within the 32 bits that the object's size is passed in.
    if (count > UINT32_MAX / size) return 0;
    const uint32_t flags = (f->openFlags & DFF_OPEN_F_WIRED) ? MEM_OBJ_F_WIRED | 1 : 1;
    MEM_OBJ *o = MEM_OBJ_NEW(&f->pool, uint32_t(count * size), flags);
    if (!o) return 0;
    auto *base = static_cast<uint8_t *>(MEM_OBJ_GET_BASE(o));
    MV_MOVIE m = s->movie->movie;
    MV_SET_MOVIE_TIME_SCALE(m, int32_t(s->timeScale));
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < count; i++) {
        const uint64_t n = f->readFirst + i;
        const int64_t mediaTime = MV_TRACK_TIME_TO_MEDIA_TIME(s->videoTrack, int64_t(n) * s->frameDuration, nullptr);
        uint32_t index = 0, duration = 0;
        int64_t sampleTime = 0;
        // One frame that cannot be found gives up the whole read, not just the rest. The callback
        // is queued all the same, and readDone turns a null object into a length of 0.
        if (mediaTime < 0 || MV_GET_MEDIA_SAMPLE2(s->videoMedia, mediaTime, &bytes, &index, &sampleTime, &duration)) {
            MEM_OBJ_REFCOUNT_DEC(&o);
            break;
        }
        uint8_t *place = base + i * size;
        memcpy(place, bytes.data(), std::min<uint64_t>(bytes.size(), size));
        // Sound is written into the frame in place, so the sample must fill its place and the
        // frame's own layout must not reach beyond it. Otherwise the frame goes out as stored.
        if (s->extractSound && s->extraction && bytes.size() >= size && DV_STD_SOUND_BYTES(place) <= size)
            extractInto(f, s, n, place);
    }
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, f->cookie, reinterpret_cast<uintptr_t>(o), uintptr_t(count * size), 0,
                                        readDone)) {
        // With no callback queued nobody else will release the object.
        if (o) MEM_OBJ_REFCOUNT_DEC(&o);
        return 0;
    }
    return 1;
}

/* ---- writing --------------------------------------------------------------------------- */

void writeDone(uintptr_t cookie, uintptr_t data, uintptr_t size, uintptr_t failed)
{
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    if (!f) return;
    const uint64_t bytes = failed ? 0 : size;
    // A failed write is reported with 0 bytes and error -1. The caller's data pointer goes back
    // with it, so the hook can tell which write is meant.
    _DFF_CALL_HOOK(f, DFF_EV_WRITTEN, data, 0, uint32_t(bytes), 0, failed ? -1 : 0, uintptr_t(bytes));
}

// Deferred, so the hook does not run inside the call that adds the samples. Without a hook there
// is no one to tell.
void postWrite(DFF_FILE *f, const void *data, uint64_t size, bool failed)
{
    if (!f->hook) return;
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, f->cookie, reinterpret_cast<uintptr_t>(data), uintptr_t(size),
                                   failed ? 1 : 0, writeDone);
}

// Made when the description first arrives; later calls change nothing.
int32_t movCreate(DFF_FILE *f)
{
    if (!f->descGiven) return 0;
    MovState *s = ensureState(f);
    if (!s) return 0;
    if (s->movie) return 1;
    s->movie = QT_MOVIE_NEW(&f->spec, QT_MOVIE_F_STORAGE);
    s->writer = new (std::nothrow) Writer{};
    if (!s->movie || !s->writer) return 0;
    // Without video the movie has no track. With no media, movAddSamples then reports each sample
    // as failed.
    if (!(f->desc.flags & DD_F_VIDEO)) return 1;
    Writer *w = s->writer;
    timeBase(f, s);
    w->sampleDuration = s->frameDuration;
    if (MV_NEW_MOVIE_TRACK(s->movie->movie, int32_t(f->desc.width) << 16, int32_t(f->desc.height) << 16, 0,
                           &w->track) == 0 &&
        MV_NEW_TRACK_MEDIA(w->track, MV_VIDEO_TYPE, int32_t(s->timeScale), nullptr, &w->media) == 0)
        MV_BEGIN_MEDIA_EDITS(w->media);
    else
        w->track = nullptr, w->media = nullptr;
    w->imageDesc.assign(f->desc.codecData, f->desc.codecData + std::min<uint16_t>(f->desc.codecDataLength,
                                                                                  DD_CODEC_DATA_MAX));
    // The data-size field of the image description (offset 44), cleared.
    if (w->imageDesc.size() >= 48) std::fill(w->imageDesc.begin() + 44, w->imageDesc.begin() + 48, 0);
    w->timeScale = s->timeScale;
    // The stream may have opened before this writer existed. If so, writerStart below opens the
    // file now; if not, movWriteHook does it later.
    w->streamOpen = s->streamOpen;
    if (w->media && (FT_SPEC_TO_PATH(&f->spec, w->path) != 0 || !writerStart(w)))
        CP_CORE_ERRORC("The movie file cannot be written", -1, w->path.c_str());
    return 1;
}

int32_t movWriteHeader(DFF_FILE *f)
{
    movCreate(f);
    return 0;
}

// Takes one sample per call, whatever its size, and answers 1 even on failure: the outcome reaches
// the caller through the written event.
int32_t movAddSamples(DFF_FILE *f, uint64_t, uint64_t, const void *data, uint64_t bytes, MEM_OBJ *)
{
    MovState *s = state(f);
    Writer *w = s ? s->writer : nullptr;
    if (!w || !w->media || !data || w->imageDesc.size() < 8 || bytes > UINT32_MAX || w->finished) {
        postWrite(f, data, bytes, true);
        return 1;
    }
    f->framesWritten++;
    // The data-size field stays 0: sizes of their own would make every
    // size a sample description of its own.
    const int32_t err = writerAppend(w, data, uint32_t(bytes));
    if (!err) f->bytesWritten += bytes;
    postWrite(f, data, bytes, err != 0);
    return 1;
}

/* ---- the format descriptor ------------------------------------------------------------ */

int32_t movDescribe(DFF_FILE *f)
{
    // A description-only open walks the atoms and makes no movie object, so it neither recovers an
    // unfinished file nor refuses one whose media files are missing.
    if (f->openFlags & DFF_OPEN_F_DESC_ONLY) {
        uint64_t length = 0;
        CP_FS_FILE_GET_PROPERTY(f->stream, CP_FS_FILE_P_SIZE, &length);
        MovState *s = (f->openFlags & DFF_OPEN_F_EXT_INFO) ? ensureState(f) : nullptr;
        DFF_MOV_INFO *x = s ? &s->info : nullptr;
        if (!_DFF_MOV_PARSE(readFromStream, f, length, &f->spec, &f->desc, x,
                            nullptr, !(f->openFlags & DFF_OPEN_F_NO_RESOLVE)))
            return DFF_ERR_FORMAT;
        if (x) {
            const DFF_MOV_INFO &i = *x;
            // Filled by position, so the order must follow the members of DFF_MOV_EXT_COUNTS.
            const DFF_MOV_EXT_COUNTS c{uint16_t(i.referenced.size()), i.videoTracks, i.videoEdits, i.maxDataRefs,
                                       i.soundTracks, i.soundEdits, i.textTracks, i.timecodeTracks, i.disabledVideo,
                                       uint16_t(i.tracks.size())};
            memcpy(f->extInfo, &c, sizeof c);
        }
        // The walk succeeds on any bytes, so a file in which it found neither a track kind nor a
        // frame is refused here.
        return f->desc.flags || f->desc.sampleCount ? 0 : DFF_ERR_FORMAT;
    }
    return movOpen(f) ? 0 : DFF_ERR_FORMAT;
}

uint32_t movReadHook(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                     int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    // Messages that belong to _DFF_READ_AT, which the atom walk reads through, stop here and do
    // not reach the file's own handling.
    if (_DFF_READ_AT_TAKEN(message, count, error, jobRefcon)) return 0;
    // The movie goes before the closed message is passed on.
    if (message == CP_FS_FILE_CLOSED) movDispose(f);
    if (message == CP_FS_FILE_OPENED) _DFF_READ_OPENED(f, stream);
    else _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, nullptr);
    return 0;
}

uint32_t movWriteHook(DFF_FILE *f, uint32_t message, void *, uint64_t, int32_t, uintptr_t)
{
    if (message == CP_FS_FILE_OPENED)
        if (MovState *s = ensureState(f)) {
            // Noted in the state even when no writer exists yet, for movCreate to pick up.
            s->streamOpen = true;
            if (Writer *w = s->writer) {
                w->streamOpen = true;
                if (!writerStart(w)) CP_CORE_ERRORC("The movie file cannot be written", -1, w->path.c_str());
            }
        }
    if (message == CP_FS_FILE_CLOSED) movDispose(f);
    return 0;
}

// The movie is saved before the stream's close: a file that holds it is not empty.
void movBeforeClose(DFF_FILE *f)
{
    MovState *s = state(f);
    if (!s) return;
    finishWriter(s);
    // The samples go through the writer's own descriptor, and a movie may have none. The count is
    // raised only from 0, so a real one stays.
    if (s->writer && s->movie && FT_FILE_EXISTS(&f->spec) == 1 && !f->bytesWritten) f->bytesWritten = 1;
}
}   // namespace

const DFF_FORMAT_DESC gDFF_MOV_FORMAT{"movie", movReadHook, movDescribe, movReadSamples, movAddSamples,
                                      movWriteHeader, movWriteHook, nullptr, movBeforeClose, 0, 0};

const DFF_MOV_INFO *DFF_MOV_GET_INFO(DFF_FILE *file)
{
    // The movie pointer is cast to this format's state, so the format is checked first. The result
    // lives until the file closes, and holds something only after a description-only open with
    // extended information.
    const MovState *s = file && file->format == CP_FOURCC("MooV") ? state(file) : nullptr;
    return s ? &s->info : nullptr;
}

int32_t DFF_MOV_DESCRIBE_REFERENCES(const CP_FSSPEC *movie, std::vector<CP_FSSPEC> *referenced)
{
    if (!movie || !referenced) return 0;
    DFF_FILE *f = DFF_OPEN(movie, DFF_OPEN_F_SYNC | DFF_OPEN_F_DESC_ONLY | DFF_OPEN_F_EXT_INFO, nullptr, 0);
    if (!f) return 0;
    const DFF_MOV_INFO *info = DFF_MOV_GET_INFO(f);
    // The data type is set by 'mvhd', so a file without one counts as not described and the
    // caller's list is left untouched.
    const int32_t described = info && f->desc.dataType != 0;
    // Copied before the close, which frees the info together with the file's state.
    if (described) *referenced = info->referenced;
    DFF_CLOSE(&f, DFF_CLOSE_F_SYNC);
    return described;
}
