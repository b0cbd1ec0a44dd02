/*
 * mvfile.cpp -- MV_ movie files: writing, reading and importing (file
 * layout in mvfile.h).
 *
 * Divisions: the atom writer; the movie writer; the atom reader; the movie
 * reader; import through the libraries.
 */
#include "media/mvfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>

#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "media/dvframe.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Moves movies between files and the in-memory model. Saving writes the samples first, noting
// where each one lands, and then builds the movie atom from those places, all in a temporary file
// that replaces the target at the end. Opening finds the movie atom, parses it with bounds-checked
// spans that throw BadAtom on damage, and resolves the data references; a file that does not start
// like a movie goes to libavformat for import. Samples are shared state throughout: a pending one
// has its offset in the media's pending buffer, any other in a file.
static int32_t fail(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_ERRORC(text, code, info.c_str());
    return code;
}

// Joins two big-endian halves: 00 00 00 01 00 00 00 02 reads as 4294967298.
static uint64_t getBE64(const uint8_t *p) { return (uint64_t(CORE_GET_BE32(p)) << 32) | CORE_GET_BE32(p + 4); }

/* ---------------------------------------------------------------- the atom writer */

namespace {
// Appends atoms to a buffer; begin/end bracket a container.
struct Out {
    std::vector<uint8_t> b;
    // Start positions of the atoms not yet ended, innermost last. They are indexes, not pointers,
    // because b may move in memory as it grows.
    std::vector<size_t> open;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
    void u32(uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); }
    void u64(uint64_t v) { u32(uint32_t(v >> 32)), u32(uint32_t(v)); }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    void bytes(const std::vector<uint8_t> &v) { b.insert(b.end(), v.begin(), v.end()); }
    // Writes a zero size that the matching end() fills in. Atoms nest, so calls must pair up like
    // brackets.
    void begin(uint32_t type)
    {
        open.push_back(b.size());
        u32(0);
        u32(type);
    }
    // The flags share a word with the version and are cut to 24 bits, so stray high bits cannot
    // change the version.
    void full(uint32_t type, uint8_t version, uint32_t flags)   // begin + version and flags
    {
        begin(type);
        u32((uint32_t(version) << 24) | (flags & 0xFFFFFF));
    }
    // Patches the size, header included: an atom begun at 100 with b now 120 bytes long gets 20.
    // Calling it without an open atom is undefined, as open would be empty.
    void end()
    {
        const size_t at = open.back();
        open.pop_back();
        CORE_PUT_BE32(b.data() + at, uint32_t(b.size() - at));
    }
    void matrix(const int32_t m[9])
    {
        for (int i = 0; i < 9; i++) u32(uint32_t(m[i]));
    }
};

// Where a media's samples go in the new file.
struct Placed {
    // Runs parallel to the media's samples. An entry is a position in whichever file the sample's
    // data reference names, so it may lie in another file than the one being written.
    std::vector<uint64_t> offset;   // per sample
};
}  // namespace

// Negative values fail too. Writers use the answer to choose between version 0 atoms with 32-bit
// times and version 1 atoms with 64-bit ones.
static bool fits32(int64_t v) { return v >= 0 && v <= int64_t(UINT32_MAX); }

// Media header kind by handler: video-like, sound-like or general.
static bool videoLike(uint32_t h) { return h == MV_VIDEO_TYPE || h == MV_MPEG_TYPE || h == MV_M2V_TYPE; }
// Besides choosing the media header, this tells the sample table reader whether a size of 0 or 1
// may stand for a whole sound frame.
static bool soundLike(uint32_t h) { return h == MV_SOUND_TYPE || h == MV_MUSIC_TYPE; }

// The name is stored behind a one-byte length, so it must stay under 256 characters; an empty name
// leaves just the zero length byte.
static void writeHdlr(Out &o, uint32_t kind, uint32_t subtype, const char *name)
{
    o.full(MV_FOUR("hdlr"), 0, 0);
    o.u32(kind);
    o.u32(subtype);
    o.zeros(12);
    const size_t n = strlen(name);
    o.u8(uint8_t(n));
    o.b.insert(o.b.end(), name, name + n);
    o.end();
}

// Items become atoms of their own type, in list order, which readUserData turns back into the same
// list. An empty list writes no atom at all.
static void writeUserData(Out &o, const std::vector<MV_USER_DATA_ITEM> &ud)
{
    if (ud.empty()) return;
    o.begin(MV_FOUR("udta"));
    for (const MV_USER_DATA_ITEM &i : ud) {
        o.begin(i.type);
        o.bytes(i.data);
        o.end();
    }
    o.end();
}

// Order matters here: sample descriptions name a data reference by its position, counted from 1.
static void writeDref(Out &o, const MV_MEDIA_REC &md)
{
    o.begin(MV_FOUR("dinf"));
    o.full(MV_FOUR("dref"), 0, 0);
    o.u32(uint32_t(md.dataRefs.size()));
    for (const MV_DATA_REF &r : md.dataRefs) {
        o.full(r.type, 0, r.flags);
        // A self reference is its bare 12-byte header of size, type and flags, which is also the
        // smallest entry readMedia accepts.
        if (!(r.flags & MV_DATA_REF_SELF)) o.bytes(r.data);
        o.end();
    }
    o.end();
    o.end();
}

// Sample table: chunks are runs of samples that lie one after another in
// one file under one description, at most kChunkBytes each.
static void writeStbl(Out &o, const MV_MEDIA_REC &md, const Placed &pl)
{
    // The cap applies to joining only: a sample larger than 1 MiB still gets a chunk, with itself
    // alone in it.
    constexpr uint64_t kChunkBytes = 1u << 20;
    const std::vector<MV_SAMPLE> &ss = md.samples;
    o.begin(MV_FOUR("stbl"));
    o.full(MV_FOUR("stsd"), 0, 0);
    o.u32(uint32_t(md.descs.size()));
    for (const auto &d : md.descs) o.bytes(d);
    o.end();

    // A field of every sample in runs of equal values: count, value.
    const auto writeRuns = [&](uint32_t type, uint8_t version, uint32_t (*value)(const MV_SAMPLE &)) {
        // Durations 100, 100, 200 come out as the pairs (2, 100) and (1, 200). The version is
        // passed in because the offsets table needs 1 for its signed values.
        o.full(type, version, 0);
        std::vector<std::pair<uint32_t, uint32_t>> rs;
        for (const MV_SAMPLE &s : ss) {
            if (!rs.empty() && rs.back().second == value(s)) rs.back().first++;
            else rs.push_back({1, value(s)});
        }
        o.u32(uint32_t(rs.size()));
        for (auto [n, v] : rs) o.u32(n), o.u32(v);
        o.end();
    };
    writeRuns(MV_FOUR("stts"), 0, [](const MV_SAMPLE &s) { return s.duration; });
    // Samples shown later than they decode (pictures reordered by their
    // codec): version 1, signed offsets.
    if (std::any_of(ss.begin(), ss.end(), [](const MV_SAMPLE &s) { return s.shownAfter != 0; }))
        writeRuns(MV_FOUR("ctts"), 1, [](const MV_SAMPLE &s) { return uint32_t(s.shownAfter); });

    // Leaving the table out means that every sample is a sync sample, and the reader takes it so.
    // If no sample is one, the table must still be there with a count of 0.
    if (std::any_of(ss.begin(), ss.end(), [](const MV_SAMPLE &s) { return !s.sync; })) {
        o.full(MV_FOUR("stss"), 0, 0);
        o.u32(uint32_t(std::count_if(ss.begin(), ss.end(), [](const MV_SAMPLE &s) { return s.sync; })));
        for (size_t i = 0; i < ss.size(); i++)
            if (ss[i].sync) o.u32(uint32_t(i + 1));
        o.end();
    }

    std::vector<uint64_t> chunks;
    std::vector<std::pair<uint32_t, uint16_t>> perChunk;   // samples, description
    uint64_t chunkBytes = 0;
    for (size_t i = 0; i < ss.size(); i++) {
        // A sample joins when it starts where the previous one ended: after 100 bytes at 1000, one
        // at 1100 joins and one at 1108 opens a new chunk. Offsets can only be compared within one
        // data reference, hence the test on the descriptions.
        const bool joins = i > 0 && ss[i].desc == ss[i - 1].desc &&
                           MV_DESC_DATA_REF(md.descs[ss[i].desc - 1u]) == MV_DESC_DATA_REF(md.descs[ss[i - 1].desc - 1u]) &&
                           pl.offset[i] == pl.offset[i - 1] + ss[i - 1].size && chunkBytes + ss[i].size <= kChunkBytes;
        if (joins) {
            perChunk.back().first++;
            chunkBytes += ss[i].size;
        } else {
            chunks.push_back(pl.offset[i]);
            perChunk.push_back({1, ss[i].desc});
            chunkBytes = ss[i].size;
        }
    }
    o.full(MV_FOUR("stsc"), 0, 0);
    // The number of runs is known after the merge below, so a zero holds its place. Its index is
    // kept, as a pointer would not survive the buffer growing.
    const size_t countAt = o.b.size();
    o.u32(0);
    uint32_t runs = 0;
    for (size_t c = 0; c < perChunk.size(); c++) {
        // Equal neighbours share the entry of the first: chunks holding 5, 5 and 3 samples of one
        // description give an entry for chunk 1 with 5 and one for chunk 3 with 3.
        if (c > 0 && perChunk[c] == perChunk[c - 1]) continue;
        o.u32(uint32_t(c + 1));
        o.u32(perChunk[c].first);
        o.u32(perChunk[c].second);
        runs++;
    }
    CORE_PUT_BE32(o.b.data() + countAt, runs);
    o.end();

    o.full(MV_FOUR("stsz"), 0, 0);
    // Equal sizes are stored once in place of a table: 300 samples of 4 bytes need just the size 4
    // and the count 300.
    const bool same = !ss.empty() && std::all_of(ss.begin(), ss.end(), [&](const MV_SAMPLE &s) { return s.size == ss[0].size; });
    o.u32(same ? ss[0].size : 0);
    o.u32(uint32_t(ss.size()));
    if (!same)
        for (const MV_SAMPLE &s : ss) o.u32(s.size);
    o.end();

    // One chunk beyond 32 bits turns the whole table into 8-byte entries, since the atom's type
    // settles the width for all of them.
    const bool wide = std::any_of(chunks.begin(), chunks.end(), [](uint64_t c) { return c > UINT32_MAX; });
    o.full(wide ? MV_FOUR("co64") : MV_FOUR("stco"), 0, 0);
    o.u32(uint32_t(chunks.size()));
    for (uint64_t c : chunks) wide ? o.u64(c) : o.u32(uint32_t(c));
    o.end();
    o.end();
}

// Takes the track's sample places as final, because they go straight into the chunk offsets. The
// track must have a media; buildMoov passes no other.
static void writeTrack(Out &o, const MV_MOVIE_REC &m, const MV_TRACK_REC &t, const Placed &pl)
{
    const int64_t dur = t.duration();
    o.begin(MV_FOUR("trak"));
    // Version 1 widens the two dates and the duration to 64 bits. The dates are written as zero in
    // both forms.
    const uint8_t tv = fits32(dur) ? 0 : 1;
    // The lowest bit carries the enabled state, which readTrack takes back; the bits 2 and 4 are
    // set on every track written.
    o.full(MV_FOUR("tkhd"), tv, (t.enabled ? 1u : 0u) | 2u | 4u);
    if (tv) o.u64(0), o.u64(0), o.u32(t.id), o.u32(0), o.u64(uint64_t(dur));
    else o.u32(0), o.u32(0), o.u32(t.id), o.u32(0), o.u32(uint32_t(dur));
    o.zeros(8);
    o.u16(uint16_t(t.layer));
    o.u16(uint16_t(t.alternateGroup));
    o.u16(uint16_t(t.volume));
    o.u16(0);
    o.matrix(t.matrix);
    o.u32(uint32_t(t.width));
    o.u32(uint32_t(t.height));
    o.end();

    if (!t.edits.empty()) {
        // A single long edit moves the whole list to 64-bit entries, as the version holds for all
        // of them.
        const bool v1 = std::any_of(t.edits.begin(), t.edits.end(),
                                    [](const MV_EDIT &e) { return !fits32(e.duration) || e.mediaTime > INT32_MAX; });
        o.begin(MV_FOUR("edts"));
        o.full(MV_FOUR("elst"), v1 ? 1 : 0, 0);
        o.u32(uint32_t(t.edits.size()));
        for (const MV_EDIT &e : t.edits) {
            // An empty edit has media time -1. In the narrow form it becomes 0xFFFFFFFF, which
            // readTrack sign-extends back to -1.
            if (v1) o.u64(uint64_t(e.duration)), o.u64(uint64_t(e.mediaTime));
            else o.u32(uint32_t(e.duration)), o.u32(uint32_t(int32_t(e.mediaTime)));
            o.u32(uint32_t(e.rate));
        }
        o.end();
        o.end();
    }
    // Zero ids name no track and are not written, so a list made up of zeros must not open the
    // atom.
    bool anyRef = false;
    for (const auto &r : t.refs) anyRef |= std::any_of(r.second.begin(), r.second.end(), [](uint32_t id) { return id != 0; });
    if (anyRef) {
        o.begin(MV_FOUR("tref"));
        for (const auto &r : t.refs) {
            o.begin(r.first);
            for (uint32_t id : r.second)
                if (id) o.u32(id);
            o.end();
        }
        o.end();
    }
    if (t.playHints) {
        // Load settings: preload time, duration and flags, then the hints.
        o.begin(MV_FOUR("load"));
        // The hints are the fourth word, which is why readTrack looks for them at byte 12 of the
        // body.
        o.u32(0), o.u32(0), o.u32(0), o.u32(t.playHints);
        o.end();
    }
    writeUserData(o, t.userData);
    // The input map: the container's atoms without its header and root.
    constexpr size_t kRootEnd = MV_ATOM_CONTAINER_HEADER_SIZE + MV_ATOM_HEADER_SIZE;
    if (t.media->inputMap.size() > kRootEnd) {
        o.begin(MV_FOUR("imap"));
        o.b.insert(o.b.end(), t.media->inputMap.begin() + kRootEnd, t.media->inputMap.end());
        o.end();
    }

    const MV_MEDIA_REC &md = *t.media;
    const int64_t mdur = int64_t(md.duration());
    o.begin(MV_FOUR("mdia"));
    // Chosen apart from the track header's version because the scales differ: at 30000 units a
    // second 32 bits last about 39 hours, at 600 about 82 days.
    const uint8_t mv = fits32(mdur) ? 0 : 1;
    o.full(MV_FOUR("mdhd"), mv, 0);
    if (mv) o.u64(0), o.u64(0), o.u32(uint32_t(md.timeScale)), o.u64(uint64_t(mdur));
    else o.u32(0), o.u32(0), o.u32(uint32_t(md.timeScale)), o.u32(uint32_t(mdur));
    o.u16(md.language);
    o.u16(0);
    o.end();
    writeHdlr(o, MV_FOUR("mhlr"), md.handler, "");
    o.begin(MV_FOUR("minf"));
    // Exactly one media header is written: the video, the sound or the general one. The general
    // header also carries the time-code text settings when the handler asks for them.
    if (videoLike(md.handler)) {
        o.full(MV_FOUR("vmhd"), 0, 1);
        o.u16(uint16_t(md.graphicsMode));
        o.u16(0x8000), o.u16(0x8000), o.u16(0x8000);
        o.end();
    } else if (soundLike(md.handler)) {
        o.full(MV_FOUR("smhd"), 0, 0);
        o.u16(uint16_t(md.balance));
        o.u16(0);
        o.end();
    } else {
        o.begin(MV_FOUR("gmhd"));
        o.full(MV_FOUR("gmin"), 0, 0);
        o.u16(uint16_t(md.graphicsMode));
        o.u16(0x8000), o.u16(0x8000), o.u16(0x8000);
        o.u16(0);
        o.u16(0);
        o.end();
        if (md.handler == MV_TIMECODE_TYPE) {
            o.begin(MV_FOUR("tmcd"));
            o.full(MV_FOUR("tcmi"), 0, 0);
            o.u16(0), o.u16(0), o.u16(12), o.u16(0);
            o.u16(0xFFFF), o.u16(0xFFFF), o.u16(0xFFFF);   // text colour
            o.u16(0), o.u16(0), o.u16(0);                  // background
            o.u8(0);                                       // font name
            o.end();
            o.end();
        }
        o.end();
    }
    // A second handler atom, inside 'minf', names the data handler. It is the alias type whatever
    // references the list holds; readMedia looks for its handler directly under 'mdia' and so does
    // not meet this one.
    writeHdlr(o, MV_FOUR("dhlr"), MV_ALIAS_REF, "");
    writeDref(o, md);
    writeStbl(o, md, pl);
    o.end();
    o.end();
    o.end();
    (void)m;
}

// Call it once all sample bytes are placed: placed runs parallel to the movie's tracks, and its
// offsets are copied into the tables as they stand.
static std::vector<uint8_t> buildMoov(const MV_MOVIE_REC &m, const std::vector<Placed> &placed)
{
    Out o;
    const int64_t dur = m.duration();
    o.begin(MV_FOUR("moov"));
    // As in the tracks, a duration that needs more than 32 bits selects the header with 64-bit
    // dates and duration.
    const uint8_t v = fits32(dur) ? 0 : 1;
    o.full(MV_FOUR("mvhd"), v, 0);
    if (v) o.u64(0), o.u64(0), o.u32(uint32_t(m.timeScale)), o.u64(uint64_t(dur));
    else o.u32(0), o.u32(0), o.u32(uint32_t(m.timeScale)), o.u32(uint32_t(dur));
    o.u32(uint32_t(m.preferredRate));
    o.u16(uint16_t(m.preferredVolume));
    o.zeros(10);
    o.matrix(m.matrix);
    o.u32(0), o.u32(0), o.u32(0);   // preview time and duration, poster time
    o.u32(uint32_t(m.selectionTime)), o.u32(uint32_t(m.selectionDuration));
    o.u32(uint32_t(m.currentTime));
    uint32_t next = 1;
    // One past the largest id in use, or 1 for a movie without tracks, so a track added later
    // cannot clash.
    for (const auto &t : m.tracks) next = std::max(next, t->id + 1);
    o.u32(next);
    o.end();
    // Tracks without a media are left out of the file, though their ids still counted for the next
    // id above.
    for (size_t i = 0; i < m.tracks.size(); i++)
        if (m.tracks[i]->media) writeTrack(o, m, *m.tracks[i], placed[i]);
    writeUserData(o, m.userData);
    o.end();
    return std::move(o.b);
}

/* ---------------------------------------------------------------- the movie writer */

// Writes all of buf at the file's end; false on any error.
static bool writeAll(int fd, const uint8_t *p, size_t n)
{
    while (n) {
        const ssize_t w = write(fd, p, n);
        // A short write is no error, and the loop goes on with the rest. A result of 0 or less
        // ends it, which also keeps it from spinning without progress.
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Copies size bytes at offset of the file `from` into fd.
static bool copyRange(int from, uint64_t offset, uint64_t size, int fd, std::vector<uint8_t> &buf)
{
    while (size) {
        // The buffer sets the step, so it must not be empty: a step of 0 would never finish.
        const size_t n = size_t(std::min<uint64_t>(size, buf.size()));
        const ssize_t r = pread(from, buf.data(), n, off_t(offset));
        // pread leaves the descriptor's position alone. Fewer bytes than asked for means the
        // source ends before the sample does, and the copy fails.
        if (r != ssize_t(n) || !writeAll(fd, buf.data(), n)) return false;
        offset += n;
        size -= n;
    }
    return true;
}

// The order carries the guarantees: samples, movie atom, sync and rename come first, and the
// model's sample places change last. A save that fails before or at the rename leaves the old
// file, the pending bytes and the sample offsets as they were.
static int32_t writeMovie(MV_MOVIE m, const std::string &path)
{
    if (int32_t rc = MV_CHECK_THREAD(m)) return rc;
    if (path.empty() || path[0] != '/') return fail("A movie file needs a whole path", MV_ERR_PARAM, path);
    // The samples the movie holds itself: their bytes come from memory or
    // from the movie's present file.
    uint64_t selfBytes = 0;
    // The total is needed in advance because the size in the 'mdat' header is written before the
    // bytes it covers.
    for (const auto &t : m->tracks) {
        if (!t->media) continue;
        for (const MV_SAMPLE &s : t->media->samples)
            if (t->media->dataRefs[MV_DESC_DATA_REF(t->media->descs[s.desc - 1u]) - 1u].flags & MV_DATA_REF_SELF) selfBytes += s.size;
    }
    // Held samples that are not pending are read from here. No file is fine as long as no sample
    // needs one. When the target is this same file, the old content stays readable through the
    // descriptor.
    const int old = m->file.empty() ? -1 : open(m->file.c_str(), O_RDONLY | O_CLOEXEC);
    // Created in the target's folder, so that the rename stays within one file system and replaces
    // the target in one step. mkostemp puts the real name into tmp itself.
    std::string tmp = MV_PATH_FOLDER(path) + "/.mvsave.XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (old >= 0) close(old);
        return fail("The movie file cannot be written", MV_ERR_FILE_NOT_FOUND, path);
    }
    // mkostemp makes a file only its owner can open; this gives the saved movie the usual read
    // permission for others.
    fchmod(fd, 0644);
    bool ok = true;
    Out head;
    head.begin(MV_FOUR("ftyp"));
    head.u32(MV_FOUR("qt  "));
    head.u32(0x200);
    head.u32(MV_FOUR("qt  "));
    head.end();
    // The 32-bit size counts the 8 header bytes too, so the samples may take at most UINT32_MAX -
    // 8.
    const bool big = selfBytes > UINT32_MAX - 8;
    if (big) {
        head.u32(1);
        head.u32(MV_FOUR("mdat"));
        head.u64(selfBytes + 16);
    } else {
        // An empty 'wide' atom and a short 'mdat' header take 16 bytes, as much as the one 64-bit
        // header does. After the 20 bytes of 'ftyp' the samples begin at byte 36 in either form.
        head.u32(8);
        head.u32(MV_FOUR("wide"));
        head.u32(uint32_t(selfBytes + 8));
        head.u32(MV_FOUR("mdat"));
    }
    ok = writeAll(fd, head.b.data(), head.b.size());
    // The file position of the next sample; it must move in step with every byte written below.
    uint64_t at = head.b.size();
    std::vector<Placed> placed(m->tracks.size());
    std::vector<uint8_t> buf(1u << 20);
    for (size_t ti = 0; ok && ti < m->tracks.size(); ti++) {
        MV_MEDIA md = m->tracks[ti]->media.get();
        if (!md) continue;
        placed[ti].offset.resize(md->samples.size());
        for (size_t i = 0; ok && i < md->samples.size(); i++) {
            const MV_SAMPLE &s = md->samples[i];
            if (!(md->dataRefs[MV_DESC_DATA_REF(md->descs[s.desc - 1u]) - 1u].flags & MV_DATA_REF_SELF)) {
                // A sample in another file keeps its offset there, and its bytes are not copied.
                placed[ti].offset[i] = s.offset;
                continue;
            }
            placed[ti].offset[i] = at;
            // For a pending sample the offset is an index into the media's pending buffer;
            // otherwise it is a place in the movie's present file.
            if (s.pending) ok = writeAll(fd, md->pending.data() + s.offset, s.size);
            else ok = old >= 0 && copyRange(old, s.offset, s.size, fd, buf);
            at += s.size;
        }
    }
    // Aliases are remade from the new file, so their levels hold from it.
    std::vector<std::vector<MV_DATA_REF>> refs;
    for (const auto &t : m->tracks) {
        if (!t->media) continue;
        for (MV_DATA_REF &r : t->media->dataRefs) {
            // A reference that never got a path cannot be remade and keeps the record it was read
            // with.
            if (r.type != MV_ALIAS_REF || (r.flags & MV_DATA_REF_SELF) || r.path.empty()) continue;
            std::vector<uint8_t> again;
            const int32_t rc = MV_ALIAS_MAKE(r.path, path, &again);
            // A target not written yet is accepted, since a recording may name its file in
            // advance. After another error the old record stays.
            if (rc == 0 || rc == MV_ERR_FILE_NOT_FOUND) r.data = std::move(again);
        }
    }
    // The movie atom comes after the samples because its tables need their places, and after the
    // aliases because it stores their bytes. The sync before the rename keeps a crash from leaving
    // the new name on unwritten data.
    if (ok) {
        const std::vector<uint8_t> moov = buildMoov(*m, placed);
        ok = writeAll(fd, moov.data(), moov.size()) && fsync(fd) == 0;
    }
    if (old >= 0) close(old);
    // close stands first in the expression so that it runs even when the save has already failed.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return fail("The movie file cannot be written", MV_ERR_BAD_FILE, path);
    }
    // Syncing the folder makes the rename itself last through a crash. Its failure is not
    // reported, as the new file is already in place.
    const int dfd = open(MV_PATH_FOLDER(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) fsync(dfd), close(dfd);
    // The model now names the new file.
    for (size_t ti = 0; ti < m->tracks.size(); ti++) {
        MV_MEDIA md = m->tracks[ti]->media.get();
        if (!md) continue;
        for (size_t i = 0; i < md->samples.size(); i++) {
            // Held samples now point into the new file and the others get back the offset they
            // had; clearing pending makes the next save read them from a file.
            md->samples[i].offset = placed[ti].offset[i];
            md->samples[i].pending = 0;
        }
        // Can be freed only now that no sample's offset refers to it any more.
        md->pending.clear();
        md->pending.shrink_to_fit();
        MV_MEDIA_CLOSE_FILES(md);   // the file it read may be the one replaced
        for (MV_DATA_REF &r : md->dataRefs)
            if (r.flags & MV_DATA_REF_SELF) r.path = path;
    }
    // The next save reads the held samples from this path, so it must change together with the
    // offsets above.
    m->file = path;
    return 0;
}

// Nothing is created on disk: the path is just remembered, and the first save makes the file. A
// path not starting at the root is refused, and the new movie is disposed of.
int32_t MV_CREATE_MOVIE_STORAGE(const std::string &path, MV_MOVIE *out)
{
    if (int32_t rc = MV_NEW_MOVIE(out)) return rc;
    if (path.empty() || path[0] != '/') {
        MV_DISPOSE_MOVIE(*out);
        *out = nullptr;
        return fail("A movie file needs a whole path", MV_ERR_PARAM, path);
    }
    (*out)->file = path;
    return 0;
}

// Saves over the movie's own file. A movie that never had one is refused by the path check in
// writeMovie.
int32_t MV_UPDATE_MOVIE_IN_STORAGE(MV_MOVIE m)
{
    if (!m) return fail("No movie", MV_ERR_PARAM, "MV_UPDATE_MOVIE_IN_STORAGE");
    return writeMovie(m, m->file);
}

// This is a move rather than an export: after success the movie's file is path, and later updates
// go there.
int32_t MV_PUT_MOVIE_INTO_FILE(MV_MOVIE m, const std::string &path) { return writeMovie(m, path); }

/* ---------------------------------------------------------------- the atom reader */

namespace {
using Bytes = std::span<const uint8_t>;
// Thrown by the parsing helpers and caught by parseMoov. why is not copied, so it must point to a
// string literal; type is the atom named in the message.
struct BadAtom {
    const char *why;
    uint32_t type;
};
// Calls fn(type, body) for each atom of b; a size that leaves b throws
// BadAtom, caught at the reader's top. Size 0 runs to the parent's end.
void eachAtom(Bytes b, const std::function<void(uint32_t, Bytes)> &fn)
{
    // Fewer than 8 bytes left over cannot hold a header and are passed over, such as the 4 zero
    // bytes that may end a user data list.
    size_t at = 0;
    while (b.size() - at >= 8) {
        uint64_t size = CORE_GET_BE32(&b[at]);
        const uint32_t type = CORE_GET_BE32(&b[at + 4]);
        size_t head = 8;
        if (size == 1) {
            // The long form needs its 16 header bytes present before the size behind the type is
            // read.
            if (b.size() - at < 16) throw BadAtom{"64-bit size cut short", type};
            size = getBE64(&b[at + 8]);
            head = 16;
        } else if (size == 0) {
            size = b.size() - at;
        }
        // The lower bound makes each step move on by at least 8 bytes, so the loop ends. Comparing
        // with what is left, instead of adding to at, cannot overflow.
        if (size < head || size > b.size() - at) throw BadAtom{"atom size outside its parent", type};
        fn(type, b.subspan(at + head, size_t(size) - head));
        at += size_t(size);
    }
}
// The first child of that type, or an empty span.
Bytes child(Bytes b, uint32_t type, bool *found = nullptr)
{
    Bytes out;
    bool got = false;
    // The walk goes on after the match, so damage in a later sibling still throws.
    eachAtom(b, [&](uint32_t t, Bytes body) {
        if (!got && t == type) out = body, got = true;
    });
    // An absent atom and an empty one both give an empty span; found tells them apart. Callers
    // that need fields rely on need() to reject either.
    if (found) *found = got;
    return out;
}
// Must come before any indexing into b, since spans do not check their bounds. An absent required
// atom is also caught here, because its span is empty.
void need(Bytes b, size_t n, uint32_t type)
{
    if (b.size() < n) throw BadAtom{"atom shorter than its fields", type};
}
// A count of entries of size each, checked against what follows at.
uint32_t countOf(Bytes b, size_t at, size_t each, uint32_t cap, uint32_t type)
{
    need(b, at + 4, type);
    const uint32_t n = CORE_GET_BE32(&b[at]);
    if (n > cap) throw BadAtom{"more entries than allowed", type};
    // Divides instead of multiplying, so a huge count cannot wrap: with 20 bytes, the count at 4
    // and 4-byte entries, at most (20 - 8) / 4 = 3 pass. An entry size of 0 skips the test for
    // tables that hold no entries.
    if (each && n > (b.size() - at - 4) / each) throw BadAtom{"entry count past the atom", type};
    return n;
}
}  // namespace

/* ---------------------------------------------------------------- the movie reader */

static std::vector<MV_USER_DATA_ITEM> readUserData(Bytes b)
{
    std::vector<MV_USER_DATA_ITEM> out;
    eachAtom(b, [&](uint32_t t, Bytes body) {
        // Items past 1024 are dropped without an error, and the movie still opens.
        if (out.size() < 1024) out.push_back({t, std::vector<uint8_t>(body.begin(), body.end())});
    });
    return out;
}

// Expands the compact tables into one entry per sample. The media's data references and handler
// must be read already, because descriptions are checked against the one and sound sizes depend on
// the other.
static void readSampleTable(Bytes stbl, MV_MEDIA md)
{
    const uint32_t tStsd = MV_FOUR("stsd");
    Bytes stsd = child(stbl, tStsd);
    const uint32_t nd = countOf(stsd, 4, 16, MV_MAX_DESCRIPTIONS, tStsd);
    size_t at = 8;
    for (uint32_t i = 0; i < nd; i++) {
        need(stsd, at + 16, tStsd);
        const uint32_t size = CORE_GET_BE32(&stsd[at]);
        if (size < 16 || size > stsd.size() - at) throw BadAtom{"sample description outside its atom", tStsd};
        std::vector<uint8_t> d(stsd.begin() + ptrdiff_t(at), stsd.begin() + ptrdiff_t(at + size));
        const uint16_t ref = MV_DESC_DATA_REF(d);
        // Counted from 1. Later code indexes dataRefs with this number less one and no further
        // test, so a bad one must stop here.
        if (ref < 1 || ref > md->dataRefs.size()) throw BadAtom{"sample description names no data reference", tStsd};
        md->descs.push_back(std::move(d));
        at += size;
    }
    // Durations.
    const uint32_t tStts = MV_FOUR("stts");
    Bytes stts = child(stbl, tStts);
    // Durations stay as runs of (count, duration) and are used up sample by sample in the loop
    // below.
    const uint32_t nt = countOf(stts, 4, 8, MV_MAX_SAMPLES, tStts);
    std::vector<std::pair<uint32_t, uint32_t>> durations;
    for (uint32_t i = 0; i < nt; i++) durations.push_back({CORE_GET_BE32(&stts[8 + 8 * i]), CORE_GET_BE32(&stts[12 + 8 * i])});
    // Sizes.
    const uint32_t tStsz = MV_FOUR("stsz");
    Bytes stsz = child(stbl, tStsz);
    need(stsz, 12, tStsz);
    const uint32_t fixed = CORE_GET_BE32(&stsz[4]);
    // A nonzero fixed size means there is no table behind the count, so only the cap limits the
    // number of samples.
    const uint32_t ns = countOf(stsz, 8, fixed ? 0 : 4, MV_MAX_SAMPLES, tStsz);
    // Chunks.
    bool wide = false;
    Bytes co = child(stbl, MV_FOUR("stco"), &wide);
    // The flag came back as "32-bit table found"; turned around it says whether the 64-bit table
    // is to be used. With neither there, the count below throws.
    wide = !wide;
    if (wide) co = child(stbl, MV_FOUR("co64"));
    const uint32_t tCo = wide ? MV_FOUR("co64") : MV_FOUR("stco");
    const uint32_t nc = countOf(co, 4, wide ? 8 : 4, MV_MAX_SAMPLES, tCo);
    const uint32_t tStsc = MV_FOUR("stsc");
    Bytes stsc = child(stbl, tStsc);
    const uint32_t nr = countOf(stsc, 4, 12, MV_MAX_SAMPLES, tStsc);
    std::vector<uint32_t> syncs;
    bool hasSync = false;
    Bytes stss = child(stbl, MV_FOUR("stss"), &hasSync);
    if (hasSync) {
        const uint32_t n = countOf(stss, 4, 4, MV_MAX_SAMPLES, MV_FOUR("stss"));
        for (uint32_t i = 0; i < n; i++) syncs.push_back(CORE_GET_BE32(&stss[8 + 4 * i]));
        // Sorted because the loop looks samples up by binary search, and the file need not keep
        // them in order.
        std::sort(syncs.begin(), syncs.end());
    }
    // Uncompressed sound written one frame a sample with size 1: the real
    // size is the description's frame. Samples of many frames keep their
    // sizes.
    uint32_t soundFrame = 0;
    MV_SOUND_DESC sd;
    if (soundLike(md->handler) && fixed <= 1 && !md->descs.empty() && MV_SOUND_DESC_READ(md->descs[0], &sd)) {
        // Where the description's own frame size cannot be used (packets of several samples, a
        // zero, or version 0 at byte 16), the frame is worked out: 2 channels of 16 bits make 4
        // bytes.
        soundFrame = sd.samplesPerPacket > 1 || sd.bytesPerFrame == 0 || CORE_GET_BE16(md->descs[0].data() + 16) == 0
                         ? uint32_t(sd.channels) * (sd.sampleSize / 8)
                         : sd.bytesPerFrame;
    }
    // Composition offsets, in runs (version 0 unsigned, 1 signed: both read as signed).
    const uint32_t tCtts = MV_FOUR("ctts");
    bool hasOffsets = false;
    Bytes ctts = child(stbl, tCtts, &hasOffsets);
    std::vector<std::pair<uint32_t, int32_t>> offsets;
    if (hasOffsets) {
        const uint32_t n = countOf(ctts, 4, 8, MV_MAX_SAMPLES, tCtts);
        for (uint32_t i = 0; i < n; i++)
            offsets.push_back({CORE_GET_BE32(&ctts[8 + 8 * i]), int32_t(CORE_GET_BE32(&ctts[12 + 8 * i]))});
    }
    size_t oi = 0;
    // oi and oleft walk the offset runs, di and dleft the duration runs: the current run, and how
    // many samples it still covers.
    uint32_t oleft = offsets.empty() ? 0 : offsets[0].first;
    md->samples.reserve(ns);
    size_t di = 0;
    uint32_t dleft = durations.empty() ? 0 : durations[0].first;
    uint32_t sample = 0;
    for (uint32_t r = 0; r < nr && sample < ns; r++) {
        const uint32_t first = CORE_GET_BE32(&stsc[8 + 12 * r]);
        const uint32_t per = CORE_GET_BE32(&stsc[12 + 12 * r]);
        const uint32_t desc = CORE_GET_BE32(&stsc[16 + 12 * r]);
        // Exclusive end of the run: the next entry's first chunk, or one past the last chunk. With
        // 4 chunks and entries starting at 1 and 3, the first covers chunks 1 and 2, the second 3
        // and 4.
        const uint32_t last = r + 1 < nr ? CORE_GET_BE32(&stsc[20 + 12 * r]) : nc + 1;
        // Chunk and description numbers count from 1. These bounds are what keep the reads of co,
        // and later uses of the description number, inside their arrays.
        if (first < 1 || last < first || last > nc + 1 || desc < 1 || desc > md->descs.size())
            throw BadAtom{"sample-to-chunk entry out of range", tStsc};
        for (uint32_t c = first; c < last && sample < ns; c++) {
            // The table gives the chunk's start; samples in it lie back to back, so off grows by
            // each size. A chunk at 1000 with sizes 50 and 70 puts them at 1000 and 1050.
            uint64_t off = wide ? getBE64(&co[8 + 8 * (c - 1)]) : CORE_GET_BE32(&co[8 + 4 * (c - 1)]);
            for (uint32_t k = 0; k < per && sample < ns; k++, sample++) {
                uint32_t size = fixed ? fixed : CORE_GET_BE32(&stsz[12 + 4 * sample]);
                if (soundFrame && size <= 1) size = soundFrame;
                while (dleft == 0 && di + 1 < durations.size()) dleft = durations[++di].first;
                // Runs with a count of 0 have been stepped over, so a zero here means the table
                // has ended too early.
                if (dleft == 0) throw BadAtom{"fewer durations than samples", tStts};
                dleft--;
                // The table lists sample numbers from 1 while sample counts from 0. Without a
                // table, all samples are sync samples.
                const bool sync = !hasSync || std::binary_search(syncs.begin(), syncs.end(), sample + 1);
                while (oleft == 0 && oi + 1 < offsets.size()) oleft = offsets[++oi].first;
                int32_t shownAfter = 0;
                if (oleft) shownAfter = offsets[oi].second, oleft--;   // past the runs: shown as decoded
                md->samples.push_back({off, size, durations[di].second, uint16_t(desc), uint8_t(sync), 0, shownAfter});
                // Checked before the addition, so that off cannot wrap round to a small offset.
                if (size > UINT64_MAX - off) throw BadAtom{"sample past any file", tCo};
                off += size;
            }
        }
    }
    // Places beyond the sample count are ignored by the loops, but too few would leave samples
    // without bytes.
    if (sample < ns) throw BadAtom{"fewer chunk places than samples", tStsc};
}

// Header and handler are checked before the media is created, and the data references are read
// before the sample table that refers to them.
static void readMedia(Bytes mdia, MV_TRACK t)
{
    const uint32_t tMdhd = MV_FOUR("mdhd");
    Bytes mdhd = child(mdia, tMdhd);
    need(mdhd, 24, tMdhd);
    // Version 1 has two 8-byte dates and an 8-byte duration, which moves the scale from byte 12 to
    // 20 and the language from 20 to 32.
    const bool v1 = mdhd[0] == 1;
    if (v1) need(mdhd, 36, tMdhd);
    const int32_t scale = int32_t(CORE_GET_BE32(&mdhd[v1 ? 20 : 12]));
    // The scale divides in time conversions, so zero or less cannot be let in.
    if (scale <= 0) throw BadAtom{"media time scale not positive", tMdhd};
    const uint32_t tHdlr = MV_FOUR("hdlr");
    Bytes hdlr = child(mdia, tHdlr);
    need(hdlr, 12, tHdlr);
    t->media = std::make_unique<MV_MEDIA_REC>();
    MV_MEDIA md = t->media.get();
    md->track = t;
    md->handler = CORE_GET_BE32(&hdlr[8]);
    md->timeScale = scale;
    md->language = CORE_GET_BE16(&mdhd[v1 ? 32 : 20]);
    Bytes minf = child(mdia, MV_FOUR("minf"));
    bool has = false;
    Bytes vmhd = child(minf, MV_FOUR("vmhd"), &has);
    // A missing or short header is no error: the field keeps the value the new media came with.
    if (has && vmhd.size() >= 6) md->graphicsMode = int16_t(CORE_GET_BE16(&vmhd[4]));
    Bytes smhd = child(minf, MV_FOUR("smhd"), &has);
    if (has && smhd.size() >= 6) md->balance = int16_t(CORE_GET_BE16(&smhd[4]));
    const uint32_t tDref = MV_FOUR("dref");
    Bytes dref = child(child(minf, MV_FOUR("dinf")), tDref);
    const uint32_t nr = countOf(dref, 4, 12, MV_MAX_DATA_REFS, tDref);
    size_t at = 8;
    for (uint32_t i = 0; i < nr; i++) {
        need(dref, at + 12, tDref);
        const uint32_t size = CORE_GET_BE32(&dref[at]);
        if (size < 12 || size > dref.size() - at) throw BadAtom{"data reference outside its atom", tDref};
        MV_DATA_REF r;
        r.type = CORE_GET_BE32(&dref[at + 4]);
        // The top byte is the version and is masked off. The path stays empty until resolveRefs
        // fills it in.
        r.flags = CORE_GET_BE32(&dref[at + 8]) & 0xFFFFFF;
        r.data.assign(dref.begin() + ptrdiff_t(at + 12), dref.begin() + ptrdiff_t(at + size));
        md->dataRefs.push_back(std::move(r));
        at += size;
    }
    readSampleTable(child(minf, MV_FOUR("stbl")), md);
}

// Reads the header, edits, references and hints, then the media. A BadAtom may leave a half-read
// track in the movie, which parseMoov then disposes of whole.
static void readTrack(Bytes trak, MV_MOVIE m)
{
    const uint32_t tTkhd = MV_FOUR("tkhd");
    Bytes tkhd = child(trak, tTkhd);
    const bool v1 = !tkhd.empty() && tkhd[0] == 1;
    need(tkhd, v1 ? 92 : 84, tTkhd);
    if (m->tracks.size() >= MV_MAX_TRACKS) throw BadAtom{"too many tracks", MV_FOUR("trak")};
    auto t = std::make_unique<MV_TRACK_REC>();
    t->movie = m;
    const uint8_t *p = tkhd.data() + (v1 ? 12 : 0);   // version 1: three fields 4 bytes wider
    t->enabled = tkhd[3] & 1;
    t->id = CORE_GET_BE32(v1 ? &tkhd[20] : &tkhd[12]);
    // Id 0 stands for no track in reference lists, and a repeated id would make them ambiguous.
    // The test runs before the track joins the movie, so it cannot find itself.
    if (!t->id || MV_GET_MOVIE_TRACK(m, t->id)) throw BadAtom{"track id 0 or twice", tTkhd};
    t->layer = int16_t(CORE_GET_BE16(p + 32));
    t->alternateGroup = int16_t(CORE_GET_BE16(p + 34));
    t->volume = int16_t(CORE_GET_BE16(p + 36));
    for (int i = 0; i < 9; i++) t->matrix[i] = int32_t(CORE_GET_BE32(p + 40 + 4 * i));
    t->width = int32_t(CORE_GET_BE32(p + 76));
    t->height = int32_t(CORE_GET_BE32(p + 80));
    bool has = false;
    const uint32_t tElst = MV_FOUR("elst");
    Bytes elst = child(child(trak, MV_FOUR("edts")), tElst, &has);
    if (has) {
        need(elst, 8, tElst);
        const bool e1 = elst[0] == 1;
        const uint32_t n = countOf(elst, 4, e1 ? 20 : 12, MV_MAX_EDITS, tElst);
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t *e = &elst[8 + (e1 ? 20 : 12) * i];
            MV_EDIT ed;
            ed.duration = e1 ? int64_t(getBE64(e)) : int64_t(CORE_GET_BE32(e));
            // The 32-bit form is sign-extended: 0xFFFFFFFF must become -1, an empty edit, and not
            // a time near the 32-bit limit.
            ed.mediaTime = e1 ? int64_t(getBE64(e + 8)) : int64_t(int32_t(CORE_GET_BE32(e + 4)));
            ed.rate = int32_t(CORE_GET_BE32(e + (e1 ? 16 : 8)));
            if (ed.duration < 0 || ed.mediaTime < -1) throw BadAtom{"edit out of range", tElst};
            // A rate of zero or less is read as normal speed instead of failing the movie.
            if (ed.rate <= 0) ed.rate = MV_FIXED_ONE;
            // Edits of no length show nothing and are dropped.
            if (ed.duration) t->edits.push_back(ed);
        }
    }
    Bytes tref = child(trak, MV_FOUR("tref"), &has);
    if (has) {
        eachAtom(tref, [&](uint32_t type, Bytes ids) {
            std::vector<uint32_t> v;
            // Ids are kept as found, since a named track may come later in the file. A tail
            // shorter than 4 bytes is ignored.
            for (size_t i = 0; i + 4 <= ids.size() && v.size() < MV_MAX_TRACKS; i += 4) v.push_back(CORE_GET_BE32(&ids[i]));
            t->refs.push_back({type, std::move(v)});
        });
    }
    Bytes load = child(trak, MV_FOUR("load"), &has);
    if (has && load.size() >= 16) t->playHints = CORE_GET_BE32(&load[12]);
    Bytes udta = child(trak, MV_FOUR("udta"), &has);
    if (has) t->userData = readUserData(udta);
    Bytes mdia = child(trak, MV_FOUR("mdia"), &has);
    MV_TRACK tp = t.get();
    // The movie takes ownership here, so from now on the track is reached through tp; t is empty
    // after the move.
    m->tracks.push_back(std::move(t));
    if (has) readMedia(mdia, tp);
    Bytes imap = child(trak, MV_FOUR("imap"), &has);
    if (has && tp->media) {
        std::vector<uint8_t> flat(MV_ATOM_CONTAINER_HEADER_SIZE, 0);
        flat.insert(flat.end(), imap.begin(), imap.end());
        MV_ATOM_CONTAINER c = nullptr;
        // The bytes are parsed as a container before they are kept, so a damaged map rejects the
        // movie at opening and not at first use.
        if (MV_ATOM_CONTAINER_FROM_BYTES(flat.data(), flat.size(), &c) != 0) throw BadAtom{"a bad input map", MV_FOUR("imap")};
        MV_ATOM_CONTAINER_FLATTEN(c, &tp->media->inputMap);
        MV_ATOM_CONTAINER_DISPOSE(c);
    }
    // An edit past its media is cut off at the reading, not at playing.
    if (tp->media) {
        // The edit keeps its duration and becomes empty, so the edits after it stay at their
        // times. With 1000 units of media, an edit starting at 1200 turns into -1.
        const int64_t md = int64_t(tp->media->duration());
        for (MV_EDIT &e : tp->edits)
            if (e.mediaTime >= md) e.mediaTime = -1;
    }
    // The header's next id is not relied on: whatever it says, it ends up above every track read.
    if (tp->id >= m->nextTrackId) m->nextTrackId = tp->id + 1;
}

// The movie header is read first wherever it lies in the atom, because reading the tracks raises
// the next track id set from it.
static void readMoov(Bytes moov, MV_MOVIE m)
{
    const uint32_t tMvhd = MV_FOUR("mvhd");
    Bytes mvhd = child(moov, tMvhd);
    need(mvhd, 100, tMvhd);
    const bool v1 = mvhd[0] == 1;
    if (v1) need(mvhd, 112, tMvhd);
    // Version 1 is 12 bytes longer ahead of the fields used here, so moving p lets both versions
    // share the same offsets.
    const uint8_t *p = mvhd.data() + (v1 ? 12 : 0);
    m->timeScale = int32_t(CORE_GET_BE32(p + 12));
    if (m->timeScale <= 0) throw BadAtom{"movie time scale not positive", tMvhd};
    m->preferredRate = int32_t(CORE_GET_BE32(p + 20));
    m->preferredVolume = int16_t(CORE_GET_BE16(p + 24));
    for (int i = 0; i < 9; i++) m->matrix[i] = int32_t(CORE_GET_BE32(p + 36 + 4 * i));
    m->selectionTime = CORE_GET_BE32(p + 84);
    m->selectionDuration = CORE_GET_BE32(p + 88);
    m->nextTrackId = CORE_GET_BE32(p + 96);
    // Tracks join the movie in file order; atoms of other types are passed over.
    eachAtom(moov, [&](uint32_t type, Bytes body) {
        if (type == MV_FOUR("trak")) readTrack(body, m);
        else if (type == MV_FOUR("udta")) m->userData = readUserData(body);
    });
}

// Parses a 'moov' body into a new movie; 0 or MV_ERR_BAD_FILE (queued).
static int32_t parseMoov(Bytes moov, const std::string &name, MV_MOVIE *out)
{
    if (int32_t rc = MV_NEW_MOVIE(out)) return rc;
    try {
        readMoov(moov, *out);
    } catch (const BadAtom &bad) {
        // Tracks read before the damage are released with the movie, so the caller never gets half
        // a movie.
        MV_DISPOSE_MOVIE(*out);
        *out = nullptr;
        char info[160];
        // The atom's type is a number with its first character in the top byte; the shifts spell
        // it out for the message.
        snprintf(info, sizeof info, "%s: %c%c%c%c %s", name.c_str(), char(bad.type >> 24), char(bad.type >> 16),
                 char(bad.type >> 8), char(bad.type), bad.why);
        return fail("A bad movie file", MV_ERR_BAD_FILE, info);
    }
    return 0;
}

// Resolves every data reference from the movie's file; the first failure.
static int32_t resolveRefs(MV_MOVIE m)
{
    // Goes on after a failure so that all references that can be resolved get their path. Any
    // failure is reported as MV_ERR_UNRESOLVED_REF, even where the folder was found and just the
    // file is missing.
    int32_t result = 0;
    for (auto &t : m->tracks) {
        if (!t->media) continue;
        for (MV_DATA_REF &r : t->media->dataRefs) {
            if (MV_DATA_REF_RESOLVE(&r, m->file) != 0 && result == 0) {
                result = fail("Missing reference file", MV_ERR_UNRESOLVED_REF, r.path.empty() ? m->file : r.path);
            }
        }
    }
    return result;
}

static int32_t importFile(const std::string &path, MV_MOVIE *out);

// One flag per reader, indexed by its number. They start out false, so both readers count as
// thread safe until told otherwise; being atomic, they may be set from another thread.
static std::atomic<bool> sReaderUnsafe[2];

void MV_SET_READER_THREAD_SAFE(uint32_t reader, bool safe)
{
    // A number beyond the last reader is ignored, which keeps the index inside the array.
    if (reader <= MV_READER_IMPORT) sReaderUnsafe[reader] = !safe;
}

static int32_t checkReader(uint32_t reader, const std::string &path)
{
    // Both conditions are needed to refuse: the reader is marked unsafe, and MV_MOVIES_ON_THREAD()
    // holds.
    if (!sReaderUnsafe[reader] || !MV_MOVIES_ON_THREAD()) return 0;
    return fail("The reader is not thread safe", MV_ERR_NOT_THREAD_SAFE, path);
}

// An offset of 0 searches the top-level atoms; another offset must point at the movie atom itself.
// MV_ERR_UNRESOLVED_REF can come back with a usable movie in *out, which the caller must then
// dispose of; after other failures *out is null.
int32_t MV_NEW_MOVIE_FROM_FILE(const std::string &path, uint64_t offset, MV_MOVIE *out)
{
    if (!out) return fail("No place for the movie", MV_ERR_PARAM, path);
    *out = nullptr;
    if (!MV_MOVIES_ENTERED()) return fail("The movie layer is not entered", MV_ERR_NOT_INSTALLED, path);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return fail("The movie file is not there", MV_ERR_FILE_NOT_FOUND, path);
    }
    const uint64_t fileSize = uint64_t(st.st_size);
    // Top-level atoms: headers only, until 'moov'.
    uint64_t at = offset, moovAt = 0, moovSize = 0;
    bool sawAtom = false;
    while (at < fileSize && fileSize - at >= 8) {
        uint8_t h[16];
        // Near the file's end fewer than 16 bytes may come back. Eight are enough for a plain
        // header, and the long form checks the remaining length itself.
        if (pread(fd, h, 16, off_t(at)) < 8) break;
        uint64_t size = CORE_GET_BE32(h);
        const uint32_t type = CORE_GET_BE32(h + 4);
        uint64_t head = 8;
        if (size == 1) {
            if (fileSize - at < 16) break;
            size = getBE64(h + 8);
            head = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < head || size > fileSize - at) break;
        static const uint32_t kTop[] = {MV_FOUR("ftyp"), MV_FOUR("wide"), MV_FOUR("mdat"), MV_FOUR("moov"),
                                        MV_FOUR("free"), MV_FOUR("skip"), MV_FOUR("pnot"), MV_FOUR("uuid")};
        // Only the first atom is tested for a known type. If it fails, the file is not taken for a
        // movie and goes to the import.
        if (!sawAtom && std::find(std::begin(kTop), std::end(kTop), type) == std::end(kTop)) break;
        sawAtom = true;
        if (type == MV_FOUR("moov")) {
            // The body starts at least 8 bytes into the file, so 0 can mean that no movie atom was
            // found.
            moovAt = at + head;
            moovSize = size - head;
            break;
        }
        if (offset) break;   // the movie resource must be where we were told
        at += size;
    }
    if (!moovAt) {
        close(fd);
        // A file that began like a movie but holds no movie atom is an error; it is not offered to
        // the libraries.
        if (sawAtom) return fail("The movie file has no movie", MV_ERR_BAD_FILE, path);
        if (int32_t rc = checkReader(MV_READER_IMPORT, path)) return rc;
        return importFile(path, out);
    }
    if (int32_t rc = checkReader(MV_READER_MOVIE, path)) {
        close(fd);
        return rc;
    }
    // Tested before the allocation, so a size from the file cannot demand unlimited memory.
    if (moovSize > MV_MAX_MOOV_BYTES) {
        close(fd);
        return fail("The movie atom is too large", MV_ERR_MEM_FULL, path);
    }
    std::vector<uint8_t> moov(moovSize);
    const ssize_t n = pread(fd, moov.data(), moovSize, off_t(moovAt));
    close(fd);
    if (n != ssize_t(moovSize)) return fail("The movie file cannot be read", MV_ERR_BAD_FILE, path);
    if (int32_t rc = parseMoov(moov, path, out)) return rc;
    (*out)->file = path;
    // References are resolved relative to the movie's own file, so its path has to be set first.
    return resolveRefs(*out);
}

// The bytes need not outlive the call: the samples they hold are copied into the movie. References
// to other files are left unresolved, and the movie has no file of its own.
int32_t MV_NEW_MOVIE_FROM_MEMORY(const uint8_t *bytes, size_t size, MV_MOVIE *out)
{
    if (!out) return fail("No place for the movie", MV_ERR_PARAM, "memory");
    *out = nullptr;
    if (!MV_MOVIES_ENTERED()) return fail("The movie layer is not entered", MV_ERR_NOT_INSTALLED, "memory");
    if (!bytes || size > MV_MAX_MOOV_BYTES) return fail("Bad movie bytes", MV_ERR_PARAM, "memory");
    Bytes all(bytes, size), moov;
    bool found = false;
    try {
        // Damage among the top-level atoms is treated like a missing movie atom, even when it lies
        // after one.
        moov = child(all, MV_FOUR("moov"), &found);
    } catch (const BadAtom &) {
        found = false;
    }
    if (!found) return fail("The bytes hold no movie", MV_ERR_BAD_FILE, "memory");
    if (int32_t rc = parseMoov(moov, "memory", out)) return rc;
    // Samples of the movie's own bytes are copied; others stay references.
    for (auto &t : (*out)->tracks) {
        if (!t->media) continue;
        MV_MEDIA md = t->media.get();
        for (MV_SAMPLE &s : md->samples) {
            if (!(md->dataRefs[MV_DESC_DATA_REF(md->descs[s.desc - 1u]) - 1u].flags & MV_DATA_REF_SELF)) continue;
            // Subtracting after the first test avoids an overflow in offset plus size. The third
            // test stops a movie whose samples overlap from growing the buffer without end.
            if (s.offset > size || s.size > size - s.offset || md->pending.size() > (uint64_t(1) << 31)) {
                MV_DISPOSE_MOVIE(*out);
                *out = nullptr;
                return fail("A sample lies outside the movie's bytes", MV_ERR_BAD_FILE, "memory");
            }
            const uint64_t at = md->pending.size();
            md->pending.insert(md->pending.end(), bytes + s.offset, bytes + s.offset + s.size);
            // The offset changes meaning from a place in bytes to one in pending: a sample at 5000
            // becomes 300 when 300 bytes are already held. The flag must change with it, as the
            // writer chooses its source by it.
            s.offset = at;
            s.pending = 1;
        }
    }
    return 0;
}

// Reads the sample at media time 0, without going through the track's edits.
int32_t MV_TIMECODE_TRACK_START(MV_TRACK t, int64_t *frame)
{
    MV_MEDIA md = MV_GET_TRACK_MEDIA(t);
    if (!md || md->handler != MV_TIMECODE_TYPE || md->samples.empty() || !frame)
        return fail("No time-code track", MV_ERR_PARAM, "MV_TIMECODE_TRACK_START");
    std::vector<uint8_t> b;
    if (int32_t rc = MV_GET_MEDIA_SAMPLE2(md, 0, &b, nullptr, nullptr, nullptr)) return rc;
    // The sample's first 4 bytes are a big-endian frame number.
    if (b.size() < 4) return fail("A short time-code sample", MV_ERR_BAD_FILE, "MV_TIMECODE_TRACK_START");
    *frame = int64_t(CORE_GET_BE32(b.data()));
    return 0;
}

int32_t MV_TIMECODE_AT_TIME(MV_MEDIA md, int64_t mediaTime, MV_TIMECODE_DEF *def, int64_t *frame)
{
    if (!md || md->handler != MV_TIMECODE_TYPE || !def || !frame || md->timeScale <= 0)
        return fail("No time-code media", MV_ERR_PARAM, "MV_TIMECODE_AT_TIME");
    std::vector<uint8_t> b;
    uint32_t index = 0;
    int64_t at = 0;
    // Gives back the sample's index, for its description, and the time at that the count starts
    // from.
    if (int32_t rc = MV_GET_MEDIA_SAMPLE2(md, mediaTime, &b, &index, &at, nullptr)) return rc;
    if (b.size() < 4 || !MV_TIMECODE_DESC_READ(md->descs[md->samples[index].desc - 1u], def) || def->timeScale <= 0 ||
        def->frameDuration <= 0)
        return fail("A time-code sample without a frame number", MV_ERR_BAD_FILE, "MV_TIMECODE_AT_TIME");
    // Whole frames since that time: 30030 units at a scale of 30000, with 1001 units a frame, are
    // 30. The product of a 64-bit time and a scale can pass 64 bits, hence the 128-bit type.
    const __int128 units = __int128(mediaTime - at) * def->timeScale;
    *frame = int64_t(CORE_GET_BE32(b.data())) + int64_t(units / (__int128(md->timeScale) * def->frameDuration));
    return 0;
}

// Writes at a given place without moving the descriptor's position, and goes on after short
// writes. With n at 0 it succeeds without writing.
bool MV_WRITE_ALL_AT(int fd, const uint8_t *b, size_t n, uint64_t at)
{
    while (n) {
        const ssize_t k = pwrite(fd, b, n, off_t(at));
        if (k <= 0) return false;
        b += k, n -= size_t(k), at += uint64_t(k);
    }
    return true;
}

// data must hold size times count bytes. *end moves on only when the bytes are written and the
// media has taken the samples, so after a failure the next call writes over the same place.
int32_t MV_APPEND_SAMPLES_ATOM(int fd, uint64_t *end, MV_MEDIA md, const void *data, uint32_t size, uint32_t count,
                               uint32_t duration, const std::vector<uint8_t> &desc, bool sync)
{
    // Widened before multiplying, as two 32-bit numbers could wrap and slip past the test below.
    const uint64_t bytes = uint64_t(size) * count;
    if (bytes > UINT32_MAX - 8) return fail("Samples too large for one atom", MV_ERR_PARAM, "MV_APPEND_SAMPLES_ATOM");
    uint8_t atom[8];
    CORE_PUT_BE32(atom, uint32_t(bytes + 8));
    CORE_PUT_BE32(atom + 4, MV_FOUR("mdat"));
    if (!MV_WRITE_ALL_AT(fd, atom, 8, *end) || !MV_WRITE_ALL_AT(fd, static_cast<const uint8_t *>(data), size_t(bytes), *end + 8))
        return MV_ERR_BAD_FILE;
    // The references start after the 8-byte atom header. A failed write above returns its code
    // without queuing a message here.
    const int32_t err = MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, *end + 8, size, duration, desc, count, sync, nullptr);
    if (!err) *end += 8 + bytes;
    return err;
}

/* ---------------------------------------------------------------- import */

namespace {
// One stream of a file being imported. Its packets are referenced where
// they lie only when every one is the file's own bytes there (a program
// stream's packets join pieces between pack and PES headers; the DV
// reader's sound is unshuffled out of the frames); otherwise video frames
// are copied into the movie and sound is decoded into 16-bit PCM.
struct ImportStream {
    uint32_t handler = 0;        // 0: a stream the import leaves out
    int32_t scale = 600;         // the media's time scale
    uint32_t frameDuration = 1;  // a video frame's length when its packet gives none
    // Starts as a guess for video and is set from the codec for sound; the first packet that
    // differs from the file's bytes clears it for good.
    bool byReference = true;
    // One packet: the place the demuxer gives for it, its size, its length in the media's scale,
    // and whether it is a key frame.
    struct Piece { int64_t pos; uint32_t size, duration; bool sync; };
    std::vector<Piece> pieces;
    std::vector<uint8_t> firstPacket;   // a video stream's first frame, to describe it
};

// Whether the file holds these bytes at pos.
bool fileHolds(int fd, int64_t pos, const uint8_t *data, int size)
{
    // libavformat gives a negative position when it does not know one, and such a packet cannot be
    // referenced.
    if (pos < 0 || size <= 0) return false;
    std::vector<uint8_t> b(static_cast<size_t>(size));
    return pread(fd, b.data(), b.size(), off_t(pos)) == ssize_t(size) && memcmp(b.data(), data, b.size()) == 0;
}

// Sound the file holds as 16-bit PCM the movie layer reads where it lies.
uint32_t referencedSoundFormat(AVCodecID id)
{
    // 0 means the sound must be decoded and held in the movie.
    return id == AV_CODEC_ID_PCM_S16BE ? MV_FOUR("twos") : id == AV_CODEC_ID_PCM_S16LE ? MV_FOUR("sowt") : 0;
}

// The video kind a movie names the stream by.
uint32_t videoKind(const AVCodecParameters *cp, const std::vector<uint8_t> &frame)
{
    if (cp->codec_id == AV_CODEC_ID_DVVIDEO) {
        DATA_DESCRIPTION d{};
        // The frame itself tells the DV kind best; when it does not, the picture height decides
        // between 'dvc ' and 'dvcp'.
        if (DV_STD_FRAME2DATADESCRIPTION(frame.data(), uint32_t(frame.size()), &d) && d.videoCodec) return d.videoCodec;
        return cp->height == 480 ? MV_FOUR("dvc ") : MV_FOUR("dvcp");
    }
    if (cp->codec_id == AV_CODEC_ID_MPEG1VIDEO) return MV_FOUR("m1v ");
    if (cp->codec_id == AV_CODEC_ID_MPEG2VIDEO && !cp->codec_tag) return MV_FOUR("m2v1");
    // libavformat keeps a tag's first character in the lowest byte and the movie layer in the
    // highest, hence the conversion.
    return cp->codec_tag ? CORE_BE(uint32_t(cp->codec_tag)) : MV_FOUR("raw ");
}

// A decoded frame's samples, interleaved big-endian 16-bit, onto pcm.
void appendPcm16(const AVFrame *f, std::vector<uint8_t> &pcm)
{
    const auto fmt = AVSampleFormat(f->format);
    const int channels = f->ch_layout.nb_channels, bytes = av_get_bytes_per_sample(fmt);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < f->nb_samples; i++)
        for (int c = 0; c < channels; c++) {
            // Planar sound has a plane per channel, packed sound one for all: in 16-bit stereo,
            // channel 1 of frame 3 lies at byte (3 * 2 + 1) * 2 = 14.
            const uint8_t *p = planar ? f->extended_data[c] + size_t(i) * size_t(bytes)
                                      : f->extended_data[0] + (size_t(i) * size_t(channels) + size_t(c)) * size_t(bytes);
            double v = 0;
            // Asking for the packed equivalent lets one case serve both layouts. Values are
            // brought to the range -1 to 1; a format not listed gives silence.
            switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_U8: v = (int(*p) - 128) / 128.0; break;
            case AV_SAMPLE_FMT_S16: { int16_t x; memcpy(&x, p, 2); v = x / 32768.0; break; }
            case AV_SAMPLE_FMT_S32: { int32_t x; memcpy(&x, p, 4); v = x / 2147483648.0; break; }
            case AV_SAMPLE_FMT_S64: { int64_t x; memcpy(&x, p, 8); v = double(x) / 9223372036854775808.0; break; }
            case AV_SAMPLE_FMT_FLT: { float x; memcpy(&x, p, 4); v = x; break; }
            case AV_SAMPLE_FMT_DBL: memcpy(&v, p, 8); break;
            default: break;
            }
            // Full scale 1.0 would round to 32768, one more than 16 bits hold, so it is clamped to
            // 32767.
            const auto s = uint16_t(int16_t(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L)));
            pcm.push_back(uint8_t(s >> 8));
            pcm.push_back(uint8_t(s));
        }
}

// The sound the decoder gives back so far, added to the media.
int32_t drainSound(AVCodecContext *dc, AVFrame *f, MV_MEDIA md, const std::vector<uint8_t> &desc)
{
    std::vector<uint8_t> pcm;
    // Ends when the decoder wants more input, has been emptied or reports an error; these are not
    // told apart.
    while (avcodec_receive_frame(dc, f) >= 0) {
        appendPcm16(f, pcm);
        av_frame_unref(f);
    }
    const uint32_t frameBytes = 2u * uint32_t(dc->ch_layout.nb_channels);
    // No output is normal, as a decoder may hold back its first packets, so this is success.
    if (pcm.size() < frameBytes) return 0;
    return MV_ADD_MEDIA_SAMPLE(md, pcm.data(), frameBytes, 1, desc, uint32_t(pcm.size() / frameBytes), true, nullptr);
}
}   // namespace

// A file the libraries read becomes a movie: one track per video or sound
// stream, its samples referenced where they lie in the file or, where the
// file's bytes are not the samples, held in the movie.
static int32_t importFile(const std::string &path, MV_MOVIE *out)
{
    // Reads the file once to learn where the packets lie, builds the tracks, and reads it a second
    // time only if some stream must be held in the movie.
    AVFormatContext *fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0)
        return fail("The file is neither a movie nor a file the libraries read", MV_ERR_BAD_FILE, path);
    const auto closeAll = [&fc](int fd) {
        avformat_close_input(&fc);
        if (fd >= 0) close(fd);
    };
    // A descriptor apart from the library's, used to compare packets with the raw bytes of the
    // file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || avformat_find_stream_info(fc, nullptr) < 0) {
        closeAll(fd);
        return fail("The file's streams cannot be read", MV_ERR_BAD_FILE, path);
    }
    std::vector<ImportStream> streams(fc->nb_streams);
    for (unsigned i = 0; i < fc->nb_streams; i++) {
        const AVStream *st = fc->streams[i];
        const AVCodecParameters *cp = st->codecpar;
        ImportStream &s = streams[i];
        if (cp->codec_type == AVMEDIA_TYPE_VIDEO && cp->width > 0 && cp->height > 0) {
            // Frames counted at the frame rate: the media's scale is the rate's.
            const AVRational fr = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
            s.handler = MV_VIDEO_TYPE;
            // A rate of 30000/1001 gives a scale of 30000 and 1001 units a frame, so frame times
            // stay exact.
            if (fr.num > 0 && fr.den > 0) {
                s.scale = fr.num;
                s.frameDuration = uint32_t(fr.den);
            } else if (st->time_base.num == 1 && st->time_base.den > 0) {
                s.scale = st->time_base.den;
            }
        } else if (cp->codec_type == AVMEDIA_TYPE_AUDIO && cp->sample_rate > 0 && cp->ch_layout.nb_channels > 0) {
            s.handler = MV_SOUND_TYPE;
            s.scale = cp->sample_rate;
            // Only 16-bit PCM can be used where it lies; other sound is marked for decoding before
            // any packet is seen.
            s.byReference = referencedSoundFormat(cp->codec_id) != 0;
        }
    }
    // The packets' places: a stream stays by reference while each packet
    // is the file's bytes where it says it lies.
    AVPacket *pkt = av_packet_alloc();
    while (pkt && av_read_frame(fc, pkt) >= 0) {
        const unsigned i = unsigned(pkt->stream_index);
        if (i < streams.size() && streams[i].handler && pkt->size > 0) {
            ImportStream &s = streams[i];
            if (s.handler == MV_VIDEO_TYPE && s.firstPacket.empty()) s.firstPacket.assign(pkt->data, pkt->data + pkt->size);
            // One differing packet is enough to copy the entire stream, because a media here is
            // either all references or all held.
            if (s.byReference && !fileHolds(fd, pkt->pos, pkt->data, pkt->size)) s.byReference = false;
            const int64_t d = pkt->duration > 0 ? av_rescale_q(pkt->duration, fc->streams[i]->time_base, AVRational{1, s.scale}) : 0;
            // Recorded for copied streams too: the second pass takes a video frame's length and
            // key flag from here.
            s.pieces.push_back({pkt->pos, uint32_t(pkt->size), d > 0 ? uint32_t(d) : s.frameDuration,
                                (pkt->flags & AV_PKT_FLAG_KEY) != 0});
        }
        av_packet_unref(pkt);
    }
    // A failed packet allocation is turned into an error code, so one branch cleans up after both
    // failures.
    if (int32_t rc = pkt ? MV_NEW_MOVIE(out) : MV_ERR_MEM_FULL) {
        av_packet_free(&pkt);
        closeAll(fd);
        return rc == MV_ERR_MEM_FULL ? fail("No memory for the import", rc, path) : rc;
    }
    MV_MOVIE m = *out;
    MV_DATA_REF ref;
    MV_DATA_REF_FROM_PATH(path, "", &ref);
    std::vector<MV_MEDIA> media(streams.size(), nullptr);
    std::vector<std::vector<uint8_t>> descs(streams.size());
    bool copying = false;
    int32_t result = 0;
    for (unsigned i = 0; i < streams.size() && !result; i++) {
        const ImportStream &s = streams[i];
        const AVCodecParameters *cp = fc->streams[i]->codecpar;
        // Streams of other kinds or without packets get no track. Their media entry stays null,
        // which the second pass tests.
        if (!s.handler || s.pieces.empty()) continue;
        MV_TRACK t = nullptr;
        const bool video = s.handler == MV_VIDEO_TYPE;
        // Sizes are 16.16 numbers, so 720 becomes 720 << 16; 0x100 is a volume of 1.0 in 8.8 form.
        MV_NEW_MOVIE_TRACK(m, video ? cp->width << 16 : 0, video ? cp->height << 16 : 0, video ? 0 : 0x100, &t);
        MV_NEW_TRACK_MEDIA(t, s.handler, s.scale, s.byReference ? &ref : nullptr, &media[i]);
        if (video) {
            MV_IMAGE_DESC d{};
            d.codec = videoKind(cp, s.firstPacket);
            d.width = uint16_t(cp->width);
            d.height = uint16_t(cp->height);
            descs[i] = MV_IMAGE_DESC_MAKE(d);
        } else {
            MV_SOUND_DESC d{};
            // Decoded sound is described as 'twos' because appendPcm16 writes big-endian samples.
            d.format = s.byReference ? referencedSoundFormat(cp->codec_id) : MV_FOUR("twos");
            d.channels = uint16_t(cp->ch_layout.nb_channels);
            d.sampleSize = 16;
            d.sampleRate = uint32_t(cp->sample_rate) << 16;
            d.bytesPerPacket = 2;
            d.bytesPerFrame = 2u * d.channels;
            d.bytesPerSample = 2;
            descs[i] = MV_SOUND_DESC_MAKE(d);
        }
        if (!s.byReference) {
            copying = true;
            continue;
        }
        for (const ImportStream::Piece &p : s.pieces) {
            // Uncompressed sound: one sample a sound frame.
            const uint32_t frame = video ? p.size : 2u * uint32_t(cp->ch_layout.nb_channels);
            // A packet of 4096 bytes in stereo is 1024 samples of 4 bytes, each lasting 1 unit;
            // bytes short of a whole frame are dropped.
            const uint32_t count = video ? 1 : p.size / frame;
            if (count && (result = MV_ADD_MEDIA_SAMPLE_REFERENCES64(media[i], uint64_t(p.pos), frame, video ? p.duration : 1,
                                                                    descs[i], count, p.sync, nullptr)))
                break;
        }
    }
    // The streams held in the movie, read again from the start.
    std::vector<AVCodecContext *> decoders(streams.size(), nullptr);
    AVFrame *frame = copying ? av_frame_alloc() : nullptr;
    if (!result && copying) {
        // Opening the file anew returns to the start even in formats that cannot seek. The stream
        // count must match, since all the arrays here are indexed by stream number.
        avformat_close_input(&fc);
        if (!frame || avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(fc, nullptr) < 0 || fc->nb_streams != streams.size())
            result = fail("The file cannot be read again", MV_ERR_BAD_FILE, path);
    }
    for (unsigned i = 0; i < streams.size() && !result && copying; i++) {
        // Only copied sound needs a decoder; copied video goes into the movie as packets.
        if (!media[i] || streams[i].byReference || streams[i].handler != MV_SOUND_TYPE) continue;
        const AVCodec *codec = avcodec_find_decoder(fc->streams[i]->codecpar->codec_id);
        decoders[i] = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoders[i] || avcodec_parameters_to_context(decoders[i], fc->streams[i]->codecpar) < 0 ||
            avcodec_open2(decoders[i], codec, nullptr) < 0)
            result = fail("The file's sound is in a form that cannot be decoded", MV_ERR_BAD_FILE, path);
    }
    std::vector<size_t> next(streams.size(), 0);
    while (!result && copying && av_read_frame(fc, pkt) >= 0) {
        const unsigned i = unsigned(pkt->stream_index);
        if (i < streams.size() && media[i] && !streams[i].byReference && pkt->size > 0) {
            if (decoders[i]) {
                // A packet the decoder refuses is skipped and does not fail the import.
                if (avcodec_send_packet(decoders[i], pkt) >= 0) result = drainSound(decoders[i], frame, media[i], descs[i]);
            } else if (next[i] < streams[i].pieces.size()) {
                // Pairs the nth packet with the nth piece of the first pass. Both passes skip
                // empty packets, which keeps them in step.
                const ImportStream::Piece &p = streams[i].pieces[next[i]++];
                result = MV_ADD_MEDIA_SAMPLE(media[i], pkt->data, uint32_t(pkt->size), p.duration, descs[i], 1, p.sync, nullptr);
            }
        }
        av_packet_unref(pkt);
    }
    for (unsigned i = 0; i < streams.size(); i++) {
        // A null packet tells the decoder that the input is over, and it then gives up the sound
        // it still held. After a failure this is left out, but the decoders are freed all the
        // same.
        if (decoders[i] && !result && avcodec_send_packet(decoders[i], nullptr) >= 0)
            result = drainSound(decoders[i], frame, media[i], descs[i]);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    closeAll(fd);
    // A failure at any step after the movie was made ends here, so the caller gets either a whole
    // movie or null.
    if (result) {
        MV_DISPOSE_MOVIE(m);
        *out = nullptr;
        return result;
    }
    // Comes last because a media's duration is known only when all its samples are in. The whole
    // media is placed at the track's start at normal speed.
    for (auto &t : m->tracks)
        if (t->media && !t->media->samples.empty())
            MV_INSERT_MEDIA_INTO_TRACK(t.get(), 0, 0, int64_t(t->media->duration()), MV_FIXED_ONE);
    return 0;
}
