/*
 * commatfile.cpp -- a material's file read for its job (commatfile.h).
 */
#include "engine/commatfile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/smpte.h"
#include "engine/comeng.h"
#include "media/dff.h"
#include "media/dffqt.h"
#include "media/mvfile.h"

namespace {

// Reads a material's base name, length and texts from its file, and a movie's tracks and start
// time code. The flavour picks the route: these stills get one frame without the file being
// opened, others go through the media layer's description or the movie layer. Lengths found on
// these routes end in setOut, which writes selection and duration together. Functions that get a
// movie from openMovie must dispose it themselves.
constexpr uint32_t kStills[] = {CP_FOURCC("TPIC"), CP_FOURCC(".SGI"), CP_FOURCC("8BIM"), CP_FOURCC("EPS "),
                                CP_FOURCC("JPEG"), CP_FOURCC("PICT"), CP_FOURCC("PNGf"), CP_FOURCC("TIFF"),
                                CP_FOURCC("aGIF"), CP_FOURCC("wBMP"), CP_FOURCC("qtif")};
constexpr uint32_t kDescribed[] = {CP_FOURCC("AIFF"), CP_FOURCC("dvc!")};
// Tested after kDescribed. Movie flavours stand in neither list, because the engine's setting
// decides their route.
constexpr uint32_t kOpened[] = {CP_FOURCC("MP3f"), CP_FOURCC("WAVE"), CP_FOURCC("m4a "),
                                CP_FOURCC("mavi"), CP_FOURCC("wime"), CP_FOURCC("mp4 "),
                                CP_FOURCC("mpv "), CP_FOURCC("mpa "), CP_FOURCC("mpg ")};
// The movie's user-data texts: artist, title, album, genre.
constexpr uint32_t kArtist = 0xA9415254, kTitle = 0xA96E616D, kAlbum = 0xA9616C62, kGenre = 0xA967656E;

template <size_t N> bool among(const uint32_t (&set)[N], uint32_t flavour)
{
    return std::find(std::begin(set), std::end(set), flavour) != std::end(set);
}

void pset(uint8_t *out, const std::string &s)
{
    // A field holds 64 bytes, one for the length and 63 for text, so 70 bytes of text are cut to
    // 63. Bytes after the text keep their old value, which is why the properties are zeroed
    // beforehand.
    const size_t n = std::min<size_t>(s.size(), 63);
    out[0] = uint8_t(n);
    memcpy(out + 1, s.data(), n);
}

// The out point at `frames`, in point 0, and the duration of that selection.
void setOut(KELDCOM_CJOB_FILEPROPS *p, uint32_t frames)
{
    // Clearing puts the in point at 0. The duration is calculated from the selection, so the out
    // point must be set before that call.
    p->selection = {};
    p->selection.out = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames));
    KELDCOM_TRIM_CALCDURATION(&p->duration, &p->selection);
}

// A user-data text item: length (16), language (16), then the text.
void userText(MV_MOVIE m, uint32_t type, uint8_t *out)
{
    std::vector<uint8_t> item;
    if (MV_GET_USER_DATA_ITEM(m, nullptr, type, 1, &item) != 0 || item.size() < 4) return;
    // The stated length is held to the bytes present: 20 stated in an item of 10 bytes gives
    // min(20, 10 - 4) = 6.
    const size_t n = std::min<size_t>(size_t(item[0]) << 8 | item[1], item.size() - 4);
    pset(out, std::string(reinterpret_cast<const char *>(item.data() + 4), n));
}

// The file's movie through the movie layer; null when it does not open.
MV_MOVIE openMovie(const CP_FSSPEC *file, int32_t *err)
{
    std::string path;
    // This return and the next leave *err unwritten, so callers start it at 0 and test the movie
    // first.
    if (FT_SPEC_TO_PATH(file, path) != 0) return nullptr;
    if (!MV_MOVIES_ENTERED() && MV_ENTER_MOVIES() != 0) return nullptr;
    MV_MOVIE m = nullptr;
    *err = MV_NEW_MOVIE_FROM_FILE(path, 0, &m);
    return m;
}

bool openedByMovieLayer(const CP_FSSPEC *file, KELDCOM_CJOB_FILEPROPS *p)
{
    int32_t err = 0;
    MV_MOVIE m = openMovie(file, &err);
    if (!m) return false;
    // A movie with unresolved references is still measured; any other error counts as 0 frames and
    // so as not read.
    const uint64_t frames = err == 0 || err == MV_ERR_UNRESOLVED_REF
                                ? QT_GETMOVIE_VIDEO_FRAMECOUNT(m->timeScale, MV_GET_MOVIE_DURATION(m))
                                : 0;
    userText(m, kArtist, p->artist);
    userText(m, kTitle, p->title);
    userText(m, kAlbum, p->album);
    userText(m, kGenre, p->mediaClass);
    // Disposed before the frame test so that both returns below release it. Texts copied above
    // stay in the properties even when the result is false.
    MV_DISPOSE_MOVIE(m);
    if (!frames) return false;
    setOut(p, uint32_t(std::min<uint64_t>(frames, UINT32_MAX)));
    return true;
}

}  // namespace

bool KELDCOM_FLAVOUR_IS_MOVIE(uint32_t flavour)
{
    return flavour == CP_FOURCC("MooV") || flavour == CP_FOURCC("MooW");
}

int32_t _KELDCOM_GET_FILE_PROPERTIES(const CP_FSSPEC *file, uint32_t flavour, KELDCOM_CJOB_FILEPROPS *props)
{
    if (!file || !props) return 0;
    *props = {};
    std::string name(reinterpret_cast<const char *>(file->name + 1), file->name[0]);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "clip.v2.mov" gives "clip.v2", while ".mov" has its dot at 0
    // and stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    pset(props->baseName, name);
    if (among(kStills, flavour)) {
        setOut(props, 1);
        return 1;
    }
    // A movie is described in full with the engine's full-description
    // setting on (as at every start), else opened by the movie layer.
    const bool movie = KELDCOM_FLAVOUR_IS_MOVIE(flavour);
    const bool inFull = !gKELDCOM_ENG || gKELDCOM_ENG->setup.fullDescription;
    if (among(kDescribed, flavour) || (movie && inFull)) {
        DATA_DESCRIPTION d{};
        if (DFF_DESCRIBE(file, 0, &d)) {
            const uint32_t frames = CPD_TO_FRAMES(&d.duration);
            if (frames) setOut(props, frames);
        }
        return 1;
    }
    // A movie gets this far only with full description off.
    if (among(kOpened, flavour) || movie) return openedByMovieLayer(file, props) ? 1 : 0;
    return 1;
}

int32_t KELDCOM_DESCRIBE_MOVIE(const CP_FSSPEC *file, KELDCOM_MOVIE_INFO *info)
{
    if (!file || !info) return 0;
    *info = {};
    DFF_FILE *f = DFF_OPEN(file, DFF_OPEN_F_SYNC | DFF_OPEN_F_DESC_ONLY | DFF_OPEN_F_EXT_INFO, nullptr, 0);
    if (!f) return 0;
    const DFF_MOV_INFO *x = DFF_MOV_GET_INFO(f);
    const int32_t described = x && f->desc.dataType != 0;
    if (described) {
        info->referenced = x->referenced;
        info->disabledVideo = x->disabledVideo ? 1 : 0;
        for (const DFF_MOV_TRACK &t : x->tracks)
            info->tracks.push_back({t.kindCode, t.versionFlags, t.firstFile, t.hasFile});
    }
    // Closed on both outcomes, and only after the tracks were copied out of x, which was obtained
    // from this open file.
    DFF_CLOSE(&f, DFF_CLOSE_F_SYNC);
    return described;
}

int32_t KELDCOM_MOVIE_START_TC(const CP_FSSPEC *file, SMPTERec *tc)
{
    int32_t err = 0;
    MV_MOVIE m = file && tc ? openMovie(file, &err) : nullptr;
    if (!m) return 0;
    int64_t frame = -1;
    const MV_TRACK t = MV_GET_MOVIE_INDTRACK_TYPE(m, 1, MV_TIMECODE_TYPE);
    // The start value -1 marks a frame that was never read. *tc is written only when a start was
    // found.
    const bool found = t && MV_TIMECODE_TRACK_START(t, &frame) == 0 && frame >= 0;
    if (found) *tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(uint32_t(frame)));
    MV_DISPOSE_MOVIE(m);
    return found ? 1 : 0;
}
