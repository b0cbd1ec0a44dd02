/*
 * qtmtools.cpp -- movie tools (see qtmtools.h).
 */
#include "media/qtmtools.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "media/dataformat.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/qtpdisp.h"
#include "media/qtplay.h"
#include "media/qtsave.h"
#include "media/qtutil.h"

namespace {
// The path of a file that need not exist yet (its folder must).
std::string specPath(const CP_FSSPEC *spec)
{
    // An empty path stands for every failure here, a null spec or a folder that cannot be found.
    if (!spec) return {};
    CP_FSSPEC folder{};
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_FOLDER, spec, nullptr, &folder);
    std::string p;
    if (FT_SPEC_TO_PATH(&folder, p) != 0) return {};
    char name[256];
    STR_P2C(spec->name, name);
    return p + "/" + name;
}

// The time-code definition of the current time-code format.
MV_TIMECODE_DEF currentDefinition()
{
    // Drop frame counts 30 numbers a second while 30000 / 1001 gives about 29.97 real frames.
    if (SMPTE_GET_FORMAT() == SMPTE_F_2997_DROP)
        return {MV_TC_24_HOUR | MV_TC_NEGATIVE | MV_TC_DROP_FRAME, 30000, 1001, 30};
    return {MV_TC_24_HOUR | MV_TC_NEGATIVE, 2500, 100, 25};
}

// Whether dst may take src's samples: the same media type and, for sound,
// the same channels, sample size and rate; for video the same size.
bool sameKind(MV_TRACK src, MV_TRACK dst)
{
    const MV_MEDIA a = MV_GET_TRACK_MEDIA(src), b = MV_GET_TRACK_MEDIA(dst);
    if (!a || !b || a->handler != b->handler) return false;
    // Track dimensions are compared as 16.16 values, so a fractional difference also counts as
    // another size.
    if (a->handler == MV_VIDEO_TYPE) return src->width == dst->width && src->height == dst->height;
    // For types other than video and sound, the same handler is enough.
    if (a->handler != MV_SOUND_TYPE) return true;
    if (a->descs.empty() || b->descs.empty()) return false;
    MV_SOUND_DESC sa{}, sb{};
    if (MV_SOUND_DESC_READ(a->descs[0], &sa) == 0 && MV_SOUND_DESC_READ(b->descs[0], &sb) == 0)
        return sa.channels == sb.channels && sa.sampleSize == sb.sampleSize && sa.sampleRate == sb.sampleRate;
    // Descriptions this layer does not read agree when equal but for their data reference.
    std::vector<uint8_t> da = a->descs[0], db = b->descs[0];
    if (da.size() != db.size() || da.size() < 16) return false;
    // Bytes 14 and 15 of a sample description hold its data reference index. It may differ between
    // two files with the same format, so it is blanked in both copies; the size test above keeps
    // these writes inside the buffers.
    da[14] = db[14] = da[15] = db[15] = 0;
    return da == db;
}

// The graphics mode the options ask for (0x20, 0x40, 0x80: the first set wins); 0: none.
int16_t graphicsModeOf(uint32_t options)
{
    if (options & QT_APPEND_MODE_ALPHA) return QT_GRAPHICS_ALPHA;
    if (options & QT_APPEND_MODE_ALPHA_BLEND) return QT_GRAPHICS_ALPHA_BLEND;
    if (options & QT_APPEND_MODE_BLEND) return QT_GRAPHICS_BLEND;
    return 0;
}

// The track's matrix showing its picture letterboxed in width x height.
void letterbox(MV_TRACK t, int16_t width, int16_t height)
{
    // Track dimensions are 16.16 fixed point; the shift leaves whole pixels. Rectangles are in the
    // order top, left, bottom, right.
    const CP_RECT source{0, 0, int16_t(t->height >> 16), int16_t(t->width >> 16)};
    const CP_RECT area{0, 0, height, width};
    CP_RECT at{};
    DRW_LETTERBOX_RECT(&source, &area, &at);
    // Source width and height are the divisors below, so a track without an area keeps its matrix.
    if (source.right <= 0 || source.bottom <= 0) return;
    // Scales are 16.16 as well: a 640 wide picture fitted into 320 gives (320 << 16) / 640 =
    // 32768, that is 0.5. The 64-bit product keeps the shift from overflowing.
    t->matrix[0] = int32_t((int64_t(at.right - at.left) << 16) / source.right);
    t->matrix[4] = int32_t((int64_t(at.bottom - at.top) << 16) / source.bottom);
    // Elements 6 and 7 move the scaled picture to its place in the area, leaving the bars around
    // it.
    t->matrix[6] = int32_t(at.left) << 16;
    t->matrix[7] = int32_t(at.top) << 16;
}

// The segment put into dst at *at as the options ask; 0 or the layer's error.
int32_t insertSegment(MV_TRACK src, MV_TRACK dst, MV_MOVIE sm, MV_MOVIE dm, uint32_t srcIn, uint32_t srcFrames,
                      uint32_t destFrames, uint32_t options, int64_t at)
{
    const int64_t srcDur = MV_GET_TRACK_DURATION(src);
    const int64_t in = _QT_MOVIE_TC2MOVIETIME(sm, srcIn, nullptr);
    // No source frame count means everything from the in point to the end of the track.
    const int64_t length = srcFrames ? _QT_MOVIE_TC2MOVIETIME(sm, srcFrames, nullptr) : srcDur - in;
    // Speed changes only when both options and counts call for it; equal counts go on to the plain
    // insertion.
    if ((options & QT_APPEND_CHANGE_SPEED) && destFrames && destFrames != srcFrames) {
        // Inserted at its natural length first, then stretched or squeezed. With 50 source frames
        // and 100 destination frames in a 25 frame format, two seconds become four and play at
        // half speed.
        if (int32_t rc = MV_INSERT_TRACK_SEGMENT(src, dst, in, length, at)) return rc;
        // Scaled in the destination's time: what was inserted is the length in its scale.
        const int64_t had = MV_CONVERT_TIME_SCALE(length, sm->timeScale, dm->timeScale);
        return MV_SCALE_TRACK_SEGMENT(dst, at, had, _QT_MOVIE_TC2MOVIETIME(dm, destFrames, nullptr));
    }
    if (srcDur == 1 && destFrames != 1) {
        // A still: its one unit shown for one destination frame, destFrames times.
        const int64_t frame = std::max<int64_t>(1, _QT_MOVIE_TC2MOVIETIME(dm, 1, nullptr));
        // One source unit can round down to 0 in a coarser destination scale, and a segment of no
        // length could not be scaled, hence the minimum of 1.
        const int64_t unit = std::max<int64_t>(1, MV_CONVERT_TIME_SCALE(1, sm->timeScale, dm->timeScale));
        // With destFrames 0 the loop does not run, so a still adds nothing and the call still
        // succeeds.
        for (uint32_t i = 0; i < destFrames; i++, at += frame) {
            // Each copy is brought to full frame length before the next is inserted behind it. In
            // two movies of scale 30000 with frames of 1001, a copy arrives 1 unit long, is scaled
            // to 1001, and the next goes in at 1001 further on.
            if (int32_t rc = MV_INSERT_TRACK_SEGMENT(src, dst, 0, 1, at)) return rc;
            if (unit != frame)
                if (int32_t rc = MV_SCALE_TRACK_SEGMENT(dst, at, unit, frame)) return rc;
        }
        return 0;
    }
    return MV_INSERT_TRACK_SEGMENT(src, dst, in, length, at);
}

// Appends into dest from the source movie (see QT_MOVIE_APPEND_MOVIE_TRACK).
bool appendTrack(QT_MOVIE *so, QT_MOVIE *dest, uint32_t srcCode, uint32_t *destCode, uint32_t srcIn,
                 uint32_t srcFrames, uint32_t destIn, uint32_t destFrames, uint32_t options, int16_t lbWidth,
                 int16_t lbHeight, int16_t layer, const uint8_t *name)
{
    const MV_MOVIE sm = so->movie, dm = dest->movie;
    if (!sm) return false;
    MV_TRACK src = nullptr;
    if (srcCode) {
        // A track code that does not exist is a failure; only code 0 falls back to the first
        // track.
        if (!QT_MOVIE_CODE_2_INDEX(sm, srcCode, &src, nullptr)) return false;
    } else {
        src = MV_GET_MOVIE_INDTRACK(sm, 1);
    }
    if (!src || !src->media) return false;
    if (options & QT_APPEND_PROXY)
        if (MV_TRACK proxy = QT_MOVIE_PROXY_OF(sm, src, 0, 0, 0); proxy && proxy->media) src = proxy;
    MV_TRACK dst = nullptr;
    // The destination track is reused only if it exists and can take these samples. Otherwise a
    // new one is made and its code is handed back through destCode, so the caller's next append
    // continues in it.
    if (destCode && *destCode && QT_MOVIE_CODE_2_INDEX(dm, *destCode, &dst, nullptr) && !sameKind(src, dst))
        dst = nullptr;
    const bool made = !dst;
    if (made) {
        MV_MEDIA md = nullptr;
        if (MV_NEW_MOVIE_TRACK(dm, src->width, src->height, 0x100, &dst) != 0) return false;
        // The media gets the source's handler type, which sameKind requires of later appends, and
        // its time scale. If it cannot be made, the track goes too, so no track without media
        // stays behind.
        if (MV_NEW_TRACK_MEDIA(dst, src->media->handler, src->media->timeScale, nullptr, &md) != 0) {
            MV_DISPOSE_MOVIE_TRACK(dst);
            return false;
        }
        // The name is a Pascal string: its length is in byte 0 and the text starts at byte 1.
        if (name && name[0]) MV_ADD_USER_DATA(dm, dst, MV_FOUR("name"), name + 1, name[0]);
    }
    // With QT_APPEND_AT_END the destIn value is ignored.
    const int64_t at = (options & QT_APPEND_AT_END) ? MV_GET_TRACK_DURATION(dst)
                                                    : _QT_MOVIE_TC2MOVIETIME(dm, destIn, nullptr);
    // The span to be replaced is cut out first and the insertion then fills its place. Past the
    // end of the track, or with destFrames 0, there is nothing to cut.
    if ((options & QT_APPEND_OVERWRITE) && destFrames && at < MV_GET_TRACK_DURATION(dst))
        MV_DELETE_TRACK_SEGMENT(dst, at, _QT_MOVIE_TC2MOVIETIME(dm, destFrames, nullptr));
    if (const int32_t rc = insertSegment(src, dst, sm, dm, srcIn, srcFrames, destFrames, options, at)) {
        CP_CORE_ERRORC("[QT] InsertTrackSegment error", rc, nullptr);
        // Only a track made by this call is removed; one the caller named stays in the movie.
        if (made) MV_DISPOSE_MOVIE_TRACK(dst);
        return false;
    }
    // The insertion may have changed the movie's length, so the active segment and the selection
    // are set to the whole of it again.
    const int64_t whole = MV_GET_MOVIE_DURATION(dm);
    MV_SET_MOVIE_ACTIVE_SEGMENT(dm, 0, whole);
    MV_SET_MOVIE_SELECTION(dm, 0, whole);
    const bool video = dst->media->handler == MV_VIDEO_TYPE;
    if (const int16_t mode = graphicsModeOf(options)) dst->media->graphicsMode = mode;
    if (destCode) *destCode = QT_MOVIE_TRACK_2_CODE(dm, dst, 0);
    if ((options & QT_APPEND_LETTERBOX) && video && lbWidth && lbHeight) letterbox(dst, lbWidth, lbHeight);
    if ((options & QT_APPEND_HIGH_QUALITY) && video) dst->playHints |= MV_HINT_HIGH_QUALITY;
    // The layer is applied only to a track made here, so appending more to an existing track does
    // not move it. Layer 0 means none was asked for.
    if (made && dst->media->handler != MV_SOUND_TYPE && layer) dst->layer = layer;
    return true;
}

// The frame rate of the current time-code format as a media's time scale
// and one frame's duration: whole frames, 30000/1001 for the 29.97 formats.
void formatScale(int32_t *scale, uint32_t *frame)
{
    uint32_t num = 25, den = 1;
    // An unknown format, or one with a zero in its ratio, counts as 25 frames a second, so the
    // divisions below cannot meet a zero.
    if (!DEF_DATAFORMATS_TIMEBASE_INFO(SMPTE_GET_FORMAT(), nullptr, nullptr, &num, &den) || !num || !den) num = 25, den = 1;
    // 30000 / 1001 leaves a remainder, so the scale is 30000 and a frame lasts 1001. A ratio that
    // divides evenly, such as 2500 / 100, becomes scale 25 with frames of 1.
    if (den > 1 && num % den != 0) {
        *scale = int32_t(num);
        *frame = den;
    } else {
        *scale = int32_t(num / den);
        *frame = 1;
    }
}

// 4 bytes at offset 0 of the file at path (made or cut to them).
bool writeFrameNumber(const std::string &path, uint32_t frame)
{
    uint8_t be[4];
    // QuickTime data is big-endian, whatever the machine's own byte order.
    CORE_PUT_BE32(be, frame);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, be, 4) == 4;
    // The close stands first so that it runs even after a failed write; its own error also makes
    // the result false.
    return ::close(fd) == 0 && ok;
}
}   // namespace

int32_t QT_MOVIE_FROM_FILE(const CP_FSSPEC *file, const CP_FSSPEC *dest)
{
    if (!file) return 0;
    uint64_t size = 0;
    CP_FSSPEC probe = *file;
    // A missing or empty file is refused before any movie is opened for it.
    if (!FT_GET_FINFO(&probe, nullptr, nullptr, nullptr, &size, nullptr) || !size) return 0;
    CP_FSSPEC target = *file;
    if (dest) {
        target = *dest;
    } else {
        uint8_t ext[256] = {0};
        // Shortening the length byte cuts off the extension and its dot: "clip.avi" has length 8,
        // 8 - 3 - 1 leaves "clip", and the result is "clip.mov". Extensions of other lengths stay,
        // so "clip.movie" becomes "clip.movie.mov".
        if (FT_GET_FILENAME_EXTENSION(file->name, ext) && ext[0] >= 2 && ext[0] <= 4)
            target.name[0] = uint8_t(target.name[0] - ext[0] - 1);
        uint8_t mov[8];
        STR_C2P(".mov", mov);
        STR_ADD(target.name, mov);
    }
    QT_MOVIE *o = QT_MOVIE_OPEN(file, QT_MOVIE_F_INACTIVE | QT_MOVIE_F_RESOLVE);
    if (!o) return 0;
    // The new file must be set before the save, which would otherwise not be aimed at target.
    // Success needs both steps, and the movie is disposed of either way.
    const int32_t ok = QT_MOVIE_SET_NEW_FILE(o, &target) && QT_MOVIE_SAVE_EXT(o, 0);
    QT_MOVIE_DISPOSE(&o);
    return ok ? 1 : 0;
}

// On entry spec is the movie's file, against which an alias is resolved; on return it is the file
// referred to. Flags are added to what is there, so one variable can collect over many references.
// The result 1 also covers cases where spec is left alone: a bad index, the movie's own data, or a
// reference that is not an alias.
int32_t _QT_MOVIE_ANALYZE_GET_DATAREF(MV_MEDIA media, int32_t index, CP_FSSPEC *spec, uint32_t *flags,
                                      int32_t testExists)
{
    if (!media || index < 1 || size_t(index) > media->dataRefs.size() || !spec) return 1;
    const MV_DATA_REF &ref = media->dataRefs[size_t(index) - 1];
    if (ref.flags & MV_DATA_REF_SELF) {
        if (flags) *flags |= QT_REFS_OWN_MEDIA;
        return 1;
    }
    if (ref.type != MV_ALIAS_REF) return 1;
    if (flags) *flags |= QT_REFS_OTHER_FILES;
    // Resolving works on a copy, so the media keeps its reference as it was.
    MV_DATA_REF r = ref;
    const int32_t rc = MV_DATA_REF_RESOLVE(&r, specPath(spec));
    // A file that is not found is acceptable as long as the reference yields a path.
    if ((rc != 0 && rc != MV_ERR_FILE_NOT_FOUND) || r.path.empty()) return 0;
    // A file not there yet keeps its place: its folder is named.
    CP_FSSPEC folder{};
    const std::string dir = MV_PATH_FOLDER(r.path);
    if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) != 0) return 0;
    uint8_t name[256];
    // The + 1 skips the slash: for "/a/b.mov" the folder "/a" has size 2 and the name starts at 3.
    STR_C2P(r.path.substr(dir.size() + 1).c_str(), name);
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, &folder, name, spec);
    // With testExists the file itself must be there; without it a spec that could be built is
    // enough.
    return testExists ? (rc == 0 && CP_FS_OBJ_EXISTS(spec) == 1) : 1;
}

// The result 1 says that the movie could be examined, not that it is a wrapper; that is for the
// caller to read from flags. The list and count are filled only when files is given.
int32_t QT_MOVIE_ANALYZE_IS_WRAPPER(const CP_FSSPEC *movie, uint32_t *flags, std::vector<CP_FSSPEC> *files,
                                    uint16_t *count)
{
    if (flags) *flags = 0;
    if (count) *count = 0;
    if (files) files->clear();
    if (!movie) return 0;
    QT_MOVIE *o = QT_MOVIE_OPEN(movie, QT_MOVIE_F_INACTIVE);
    if (!o) return 0;
    uint32_t found = 0;
    for (int32_t t = 1; o->movie && t <= MV_GET_MOVIE_TRACK_COUNT(o->movie); t++) {
        MV_MEDIA md = MV_GET_TRACK_MEDIA(MV_GET_MOVIE_INDTRACK(o->movie, t));
        // Tracks without media have no data references to look at.
        if (!md) continue;
        for (size_t r = 1; r <= md->dataRefs.size(); r++) {
            // Set afresh for each reference, because the call below reads it as the movie's file
            // and overwrites it with the target.
            CP_FSSPEC s = *movie;
            const bool self = md->dataRefs[r - 1].flags & MV_DATA_REF_SELF;
            // The call comes before the test of self so that a reference to the movie's own data
            // still leaves its mark in found, although it is never listed.
            if (!_QT_MOVIE_ANALYZE_GET_DATAREF(md, int32_t(r), &s, &found, 0) || self) continue;
            if (md->dataRefs[r - 1].type != MV_ALIAS_REF || CP_FS_OBJ_FSPEC_EQUAL(&s, movie) || !files) continue;
            // Several tracks often refer to the same file, which is listed once.
            const bool listed = std::any_of(files->begin(), files->end(),
                                            [&](const CP_FSSPEC &f) { return CP_FS_OBJ_FSPEC_EQUAL(&f, &s) != 0; });
            if (!listed) files->push_back(s);
        }
    }
    QT_MOVIE_DISPOSE(&o);
    if (flags) *flags = found;
    // The count is 16 bits wide, so it stops at 65535 while the list itself may be longer.
    if (count && files) *count = uint16_t(std::min<size_t>(files->size(), UINT16_MAX));
    return 1;
}

int32_t QT_MOVIE_ADD_TIMECODE_TRACK(const CP_FSSPEC *movieFile, QT_MOVIE *movie, const uint8_t tc[4],
                                    uint32_t options, int16_t width, int16_t height)
{
    if ((!movieFile && !movie) || !tc) return 0;
    CP_FSSPEC file = movieFile ? *movieFile : movie->spec;
    CP_FSSPEC qtc = file;
    // The last four characters are taken for the extension without being looked at: "clip.mov"
    // becomes "clip.qtc". Shorter names are kept whole.
    if (qtc.name[0] >= 4) qtc.name[0] = uint8_t(qtc.name[0] - 4);
    uint8_t ext[8];
    STR_C2P(".qtc", ext);
    STR_ADD(qtc.name, ext);
    QT_MOVIE *o = movie ? movie : QT_MOVIE_OPEN(&file, QT_MOVIE_F_INACTIVE);
    if (!o || !o->movie) return 0;
    // Common exit once the movie is there. A movie opened here is saved only after success and
    // disposed of in both cases; a movie passed in is only changed, and saving it is left to the
    // caller.
    auto done = [&](int32_t result) {
        if (!movie) {
            if (result) result = QT_MOVIE_SAVE_EXT(o, 0);
            QT_MOVIE_DISPOSE(&o);
        }
        return result;
    };
    MV_MOVIE m = o->movie;
    // The movie's box stands in for a width or height of 0.
    const int16_t w = width ? width : int16_t(m->box.right - m->box.left);
    const int16_t h = height ? height : int16_t(m->box.bottom - m->box.top);
    MV_DATA_REF ref;
    const std::string qtcPath = specPath(&qtc), moviePath = specPath(&file);
    if (qtcPath.empty()) return done(0);
    // The file may come later (or never, with option 0x2): its folder is enough.
    const int32_t made = MV_DATA_REF_FROM_PATH(qtcPath, moviePath, &ref);
    if ((made != 0 && made != MV_ERR_FILE_NOT_FOUND) || ref.data.empty()) return done(0);
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    if (MV_NEW_MOVIE_TRACK(m, int32_t(w) << 16, 20 << 16, 0, &t) != 0) return done(0);
    // The media uses the movie's time scale, so the movie's duration can serve below as a sample
    // duration without conversion.
    if (MV_NEW_TRACK_MEDIA(t, MV_TIMECODE_TYPE, m->timeScale, &ref, &md) != 0) {
        MV_DISPOSE_MOVIE_TRACK(t);
        return done(0);
    }
    const MV_TIMECODE_DEF def = currentDefinition();
    md->tcDisplay.size = 10;
    md->tcDisplay.face = 1;   // bold
    md->tcDisplay.fore[0] = md->tcDisplay.fore[1] = md->tcDisplay.fore[2] = 0xFFFF;
    const bool shown = options & QT_TC_OPT_SHOW;
    md->tcDisplay.flags = shown ? MV_TC_SHOW_TIMECODE : 0;
    if (shown) {
        // The start code's text plus 30 wide, a line plus 10 high, centred at the bottom.
        const int32_t tw = int32_t(MV_TIMECODE_TEXT(def, 0).size()) * 6 + 30, th = 12 + 10;
        // For a text of 11 characters the box is 11 x 6 + 30 = 96 wide and 22 high.
        MV_SET_TRACK_DIMENSIONS(t, tw << 16, th << 16);
        // In a 720 x 576 picture a 96 x 22 box lands at (720 - 96) / 2 = 312 across and 576 - 22 =
        // 554 down.
        t->matrix[6] = ((w - tw) / 2) << 16;
        t->matrix[7] = (h - th) << 16;
    }
    // Without QT_TC_OPT_SHOW the track is still in the movie and carries the time code, but it is
    // disabled.
    MV_SET_TRACK_ENABLED(t, shown);
    // The description also goes into an empty track: a media without one
    // does not read back.
    const std::vector<uint8_t> desc = MV_TIMECODE_DESC_MAKE(def, 1);
    uint16_t descIndex = 0;
    if (MV_ADD_MEDIA_SAMPLE_DESCRIPTION(md, desc, &descIndex) != 0) return done(0);
    // With QT_TC_OPT_NO_FILE no sample is added and the track stays empty, holding just its
    // description.
    if (!(options & QT_TC_OPT_NO_FILE)) {
        // The bytes of tc are hours, minutes, seconds and frames. The start code is stored as a
        // single frame number, the whole content of the .qtc file.
        const int64_t frame = MV_TIMECODE_TO_FRAME(def, tc[0], tc[1], tc[2], tc[3]);
        if (!writeFrameNumber(qtcPath, uint32_t(frame))) return done(0);
        const uint32_t creator = CP_FOURCC("ZAZU"), type = CP_FOURCC("Cach");
        CP_FS_OBJ_SET_PROPERTY(&qtc, CP_FS_OBJ_P_CREATOR, &creator, 0, 0);
        CP_FS_OBJ_SET_PROPERTY(&qtc, CP_FS_OBJ_P_TYPE, &type, 0, 0);
        // At least 1, because a movie that is still empty would otherwise give a sample of no
        // duration.
        const int64_t length = std::max<int64_t>(MV_GET_MOVIE_DURATION(m), 1);
        MV_BEGIN_MEDIA_EDITS(md);
        // One sample, the 4 bytes at offset 0 of the .qtc file, lasts for the whole movie;
        // QuickTime counts on from its frame number.
        const int32_t rc = MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 4, uint32_t(length), desc, 1, true, nullptr);
        // The edit session is closed before rc is looked at, so a failure does not leave it open.
        MV_END_MEDIA_EDITS(md);
        if (rc != 0) return done(0);
        MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    }
    // QuickTime draws lower layers in front, so the time code lies over the picture.
    t->layer = -100;
    return done(1);
}

int32_t QT_MOVIE_ADD_TEXT_TRACK(QT_MOVIE *movie, const QT_TEXT_ENTRY *entries, uint32_t count, uint32_t,
                                int16_t width, int16_t height)
{
    if (!movie || !movie->movie || (count && !entries)) return 0;
    const int16_t w = width ? width : int16_t(360), h = height ? height : int16_t(40);
    const uint16_t fmt = SMPTE_GET_FORMAT();
    const bool ntsc = fmt == SMPTE_F_2997_DROP || fmt == SMPTE_F_2997;
    // These values stand for formats the switch does not name; the two 29.97 formats are set after
    // it.
    uint32_t num = 25, den = 1;
    switch (fmt) {
    case SMPTE_F_24: num = 24; break;
    case SMPTE_F_30: num = 30; break;
    case SMPTE_F_5994: case SMPTE_F_60: num = 60; break;
    case SMPTE_F_50: num = 50; break;
    default: break;
    }
    if (ntsc) {
        num = 30000;
        den = 1001;
    }
    MV_TRACK t = nullptr;
    MV_MEDIA md = nullptr;
    if (MV_NEW_MOVIE_TRACK(movie->movie, int32_t(w) << 16, int32_t(h) << 16, 0, &t) != 0) return 0;
    // The numerator is the media's time scale and each entry lasts frames x den units: 10 frames
    // are 10010 units of 1/30000 second in the 29.97 formats and 10 units of 1/25 second at 25.
    if (MV_NEW_TRACK_MEDIA(t, MV_TEXT_TYPE, int32_t(num), nullptr, &md) != 0) {
        MV_DISPOSE_MOVIE_TRACK(t);
        return 0;
    }
    MV_SET_TRACK_ENABLED(t, true);
    MV_TEXT_DESC d{};
    // The box is in the order top, left, bottom, right, so the text area starts 20 below the
    // track's upper edge and reaches its full width.
    d.box[0] = 20;
    d.box[1] = 0;
    d.box[2] = h;
    d.box[3] = w;
    d.displayFlags = 0x201A;   // anti-aliased, box shrunk to fit, the movie's background, no scaling
    d.justification = 1;       // centred
    d.fore[0] = d.fore[1] = d.fore[2] = 0xFFFF;
    d.back[0] = d.back[1] = d.back[2] = 0;
    const std::vector<uint8_t> desc = MV_TEXT_DESC_MAKE(d);
    MV_BEGIN_MEDIA_EDITS(md);
    int32_t rc = 0;
    // Entries follow one another without start times of their own, and the first error ends the
    // loop.
    for (uint32_t i = 0; i < count && rc == 0; i++) {
        char text[256] = "";
        // An entry without text still adds an empty sample, which keeps the later entries at their
        // times.
        if (entries[i].text) STR_P2C(entries[i].text, text);
        const std::vector<uint8_t> sample = MV_TEXT_SAMPLE_MAKE(text);
        rc = MV_ADD_MEDIA_SAMPLE(md, sample.data(), uint32_t(sample.size()), entries[i].frames * den, desc, 1, true,
                                 nullptr);
    }
    MV_END_MEDIA_EDITS(md);
    // With no entries, or only entries of 0 frames, there is nothing to insert; the call succeeds
    // and leaves an empty track.
    if (rc == 0 && MV_GET_MEDIA_DURATION(md) > 0)
        rc = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    return rc == 0 ? 1 : 0;
}

bool QT_MOVIE_APPEND_MOVIE_TRACK(const CP_FSSPEC *srcFile, QT_MOVIE *dest, uint32_t srcCode, uint32_t *destCode,
                                 uint32_t srcIn, uint32_t srcFrames, uint32_t destIn, uint32_t destFrames,
                                 QT_MOVIE *source, uint32_t options, int16_t lbWidth, int16_t lbHeight, int16_t layer,
                                 const uint8_t *name)
{
    if (!dest || !dest->movie) return false;
    // A movie passed as source is used even when srcFile is given too, and it stays the caller's:
    // only one opened here is disposed of below.
    QT_MOVIE *so = source;
    if (!so) {
        if (!srcFile) return false;
        so = QT_MOVIE_OPEN(srcFile, QT_MOVIE_F_INACTIVE | QT_MOVIE_F_RESOLVE);
        if (!so) return false;
    }
    const bool ok = appendTrack(so, dest, srcCode, destCode, srcIn, srcFrames, destIn, destFrames, options, lbWidth,
                                lbHeight, layer, name);
    if (!source) QT_MOVIE_DISPOSE(&so);
    return ok;
}

bool QT_MOVIE_SET_BACKGROUND(QT_MOVIE *movie, uint32_t kind, int16_t width, int16_t height, int64_t duration,
                             int32_t enable)
{
    if (!enable || !movie || !movie->movie || !movie->storage) return false;
    const MV_MOVIE m = movie->movie;
    // The object's own box is preferred; the movie's is used while the object's has no right edge.
    const MV_RECT box = movie->box.right ? movie->box : m->box;
    if (!width) width = int16_t(box.right - box.left);
    if (!height) height = int16_t(box.bottom - box.top);
    if (width <= 0 || height <= 0 || kind == 0 || kind == 5) return false;
    // Read while an earlier background is still in the movie, so that track counts towards the
    // length too. If the result is 0, the new background keeps the length of one frame.
    if (!duration) duration = MV_GET_MOVIE_DURATION(m);
    // Kinds from QT_BG_FIRST_PICTURE up are themselves the number of the picture to load, and the
    // drawing call is then told CP_QT_BG_PICTURE instead.
    CP_PICTURE *picture = kind >= QT_BG_FIRST_PICTURE ? GETPICTURE(int16_t(kind)) : nullptr;
    std::vector<uint8_t> desc, data;
    const int32_t drawn = CP_QT_BACKGROUND_IMAGE(kind >= QT_BG_FIRST_PICTURE ? uint32_t(CP_QT_BG_PICTURE) : kind,
                                                 picture, width, height, QT_BG_CHESS_SQUARES, &desc, &data);
    // Released before the result is tested, so a failed drawing does not keep it.
    if (picture) DISPOSEPICTURE(picture);
    if (!drawn) return false;
    MV_TRACK t = nullptr;
    // The background is recognised by its layer alone. An existing one is refilled, so repeated
    // calls do not pile up tracks, and any other track put on this layer would be taken for it.
    for (int32_t i = 1; i <= MV_GET_MOVIE_TRACK_COUNT(m) && !t; i++)
        if (MV_TRACK c = MV_GET_MOVIE_INDTRACK(m, i); c->layer == CP_QT_BACKGROUND_LAYER) t = c;
    if (t) {
        // The old media goes with every edit that showed it.
        t->edits.clear();
        t->media.reset();
    } else {
        if (MV_NEW_MOVIE_TRACK(m, int32_t(width) << 16, int32_t(height) << 16, 0x100, &t) != 0) return false;
        t->layer = CP_QT_BACKGROUND_LAYER;
    }
    int32_t scale = 25;
    uint32_t frame = 1;
    formatScale(&scale, &frame);
    MV_MEDIA md = nullptr;
    int32_t rc = MV_NEW_TRACK_MEDIA(t, MV_VIDEO_TYPE, scale, nullptr, &md);
    if (rc == 0) {
        MV_BEGIN_MEDIA_EDITS(md);
        // The picture is stored once, as a single key frame of one frame's duration.
        rc = MV_ADD_MEDIA_SAMPLE(md, data.data(), uint32_t(data.size()), frame, desc, 1, true, nullptr);
        MV_END_MEDIA_EDITS(md);
    }
    if (rc == 0) rc = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, frame, MV_FIXED_ONE);
    const int64_t one = MV_GET_TRACK_DURATION(t);
    // The one-frame edit is stretched over the whole duration instead of repeating the sample: for
    // 10 seconds at 25 frames a second it becomes 250 times as long while the data stays one
    // picture.
    if (rc == 0 && duration > 0 && duration != one) rc = MV_SCALE_TRACK_SEGMENT(t, 0, one, duration);
    return rc == 0;
}
