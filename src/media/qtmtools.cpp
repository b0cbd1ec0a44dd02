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
#include "core/smpte.h"
#include "core/strings.h"
#include "media/mvdesc.h"
#include "media/mvdref.h"
#include "media/qtsave.h"
#include "media/qtutil.h"

namespace {
// The path of a file that need not exist yet (its folder must).
std::string specPath(const CP_FSSPEC *spec)
{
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
    if (SMPTE_GET_FORMAT() == SMPTE_F_2997_DROP)
        return {MV_TC_24_HOUR | MV_TC_NEGATIVE | MV_TC_DROP_FRAME, 30000, 1001, 30};
    return {MV_TC_24_HOUR | MV_TC_NEGATIVE, 2500, 100, 25};
}

// 4 bytes at offset 0 of the file at path (made or cut to them).
bool writeFrameNumber(const std::string &path, uint32_t frame)
{
    uint8_t be[4];
    CORE_PUT_BE32(be, frame);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, be, 4) == 4;
    return ::close(fd) == 0 && ok;
}
}   // namespace

int32_t QT_MOVIE_FROM_FILE(const CP_FSSPEC *file, const CP_FSSPEC *dest)
{
    if (!file) return 0;
    uint64_t size = 0;
    CP_FSSPEC probe = *file;
    if (!FT_GET_FINFO(&probe, nullptr, nullptr, nullptr, &size, nullptr) || !size) return 0;
    CP_FSSPEC target = *file;
    if (dest) {
        target = *dest;
    } else {
        uint8_t ext[256] = {0};
        if (FT_GET_FILENAME_EXTENSION(file->name, ext) && ext[0] >= 2 && ext[0] <= 4)
            target.name[0] = uint8_t(target.name[0] - ext[0] - 1);
        uint8_t mov[8];
        STR_C2P(".mov", mov);
        STR_ADD(target.name, mov);
    }
    QT_MOVIE *o = QT_MOVIE_OPEN(file, QT_MOVIE_F_INACTIVE | QT_MOVIE_F_RESOLVE);
    if (!o) return 0;
    const int32_t ok = QT_MOVIE_SET_NEW_FILE(o, &target) && QT_MOVIE_SAVE_EXT(o, 0);
    QT_MOVIE_DISPOSE(&o);
    return ok ? 1 : 0;
}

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
    MV_DATA_REF r = ref;
    const int32_t rc = MV_DATA_REF_RESOLVE(&r, specPath(spec));
    if ((rc != 0 && rc != MV_ERR_FILE_NOT_FOUND) || r.path.empty()) return 0;
    // A file not there yet keeps its place: its folder is named.
    CP_FSSPEC folder{};
    const std::string dir = MV_PATH_FOLDER(r.path);
    if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) != 0) return 0;
    uint8_t name[256];
    STR_C2P(r.path.substr(dir.size() + 1).c_str(), name);
    CP_FS_OBJ_FSPEC_MAKE(CP_FS_OBJ_KIND_NAMED, &folder, name, spec);
    return testExists ? (rc == 0 && CP_FS_OBJ_EXISTS(spec) == 1) : 1;
}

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
        if (!md) continue;
        for (size_t r = 1; r <= md->dataRefs.size(); r++) {
            CP_FSSPEC s = *movie;
            const bool self = md->dataRefs[r - 1].flags & MV_DATA_REF_SELF;
            if (!_QT_MOVIE_ANALYZE_GET_DATAREF(md, int32_t(r), &s, &found, 0) || self) continue;
            if (md->dataRefs[r - 1].type != MV_ALIAS_REF || CP_FS_OBJ_FSPEC_EQUAL(&s, movie) || !files) continue;
            const bool listed = std::any_of(files->begin(), files->end(),
                                            [&](const CP_FSSPEC &f) { return CP_FS_OBJ_FSPEC_EQUAL(&f, &s) != 0; });
            if (!listed) files->push_back(s);
        }
    }
    QT_MOVIE_DISPOSE(&o);
    if (flags) *flags = found;
    if (count && files) *count = uint16_t(std::min<size_t>(files->size(), UINT16_MAX));
    return 1;
}

int32_t QT_MOVIE_ADD_TIMECODE_TRACK(const CP_FSSPEC *movieFile, QT_MOVIE *movie, const uint8_t tc[4],
                                    uint32_t options, int16_t width, int16_t height)
{
    if ((!movieFile && !movie) || !tc) return 0;
    CP_FSSPEC file = movieFile ? *movieFile : movie->spec;
    CP_FSSPEC qtc = file;
    if (qtc.name[0] >= 4) qtc.name[0] = uint8_t(qtc.name[0] - 4);
    uint8_t ext[8];
    STR_C2P(".qtc", ext);
    STR_ADD(qtc.name, ext);
    QT_MOVIE *o = movie ? movie : QT_MOVIE_OPEN(&file, QT_MOVIE_F_INACTIVE);
    if (!o || !o->movie) return 0;
    auto done = [&](int32_t result) {
        if (!movie) {
            if (result) result = QT_MOVIE_SAVE_EXT(o, 0);
            QT_MOVIE_DISPOSE(&o);
        }
        return result;
    };
    MV_MOVIE m = o->movie;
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
        MV_SET_TRACK_DIMENSIONS(t, tw << 16, th << 16);
        t->matrix[6] = ((w - tw) / 2) << 16;
        t->matrix[7] = (h - th) << 16;
    }
    MV_SET_TRACK_ENABLED(t, shown);
    // The description also goes into an empty track: a media without one
    // does not read back.
    const std::vector<uint8_t> desc = MV_TIMECODE_DESC_MAKE(def, 1);
    uint16_t descIndex = 0;
    if (MV_ADD_MEDIA_SAMPLE_DESCRIPTION(md, desc, &descIndex) != 0) return done(0);
    if (!(options & QT_TC_OPT_NO_FILE)) {
        const int64_t frame = MV_TIMECODE_TO_FRAME(def, tc[0], tc[1], tc[2], tc[3]);
        if (!writeFrameNumber(qtcPath, uint32_t(frame))) return done(0);
        const uint32_t creator = CP_FOURCC("ZAZU"), type = CP_FOURCC("Cach");
        CP_FS_OBJ_SET_PROPERTY(&qtc, CP_FS_OBJ_P_CREATOR, &creator, 0, 0);
        CP_FS_OBJ_SET_PROPERTY(&qtc, CP_FS_OBJ_P_TYPE, &type, 0, 0);
        const int64_t length = std::max<int64_t>(MV_GET_MOVIE_DURATION(m), 1);
        MV_BEGIN_MEDIA_EDITS(md);
        const int32_t rc = MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, 4, uint32_t(length), desc, 1, true, nullptr);
        MV_END_MEDIA_EDITS(md);
        if (rc != 0) return done(0);
        MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    }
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
    if (MV_NEW_TRACK_MEDIA(t, MV_TEXT_TYPE, int32_t(num), nullptr, &md) != 0) {
        MV_DISPOSE_MOVIE_TRACK(t);
        return 0;
    }
    MV_SET_TRACK_ENABLED(t, true);
    MV_TEXT_DESC d{};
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
    for (uint32_t i = 0; i < count && rc == 0; i++) {
        char text[256] = "";
        if (entries[i].text) STR_P2C(entries[i].text, text);
        const std::vector<uint8_t> sample = MV_TEXT_SAMPLE_MAKE(text);
        rc = MV_ADD_MEDIA_SAMPLE(md, sample.data(), uint32_t(sample.size()), entries[i].frames * den, desc, 1, true,
                                 nullptr);
    }
    MV_END_MEDIA_EDITS(md);
    if (rc == 0 && MV_GET_MEDIA_DURATION(md) > 0)
        rc = MV_INSERT_MEDIA_INTO_TRACK(t, 0, 0, MV_GET_MEDIA_DURATION(md), MV_FIXED_ONE);
    return rc == 0 ? 1 : 0;
}
