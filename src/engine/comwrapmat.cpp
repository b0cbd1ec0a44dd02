/*
 * comwrapmat.cpp -- wrapper movies and work containers (comwrapmat.h).
 */
#include "engine/comwrapmat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "content/clipres.h"
#include "content/comrows.h"
#include "content/dirsetup.h"
#include "core/files.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "engine/comcjob.h"
#include "engine/comdb.h"
#include "media/mvfile.h"

namespace {

// Keeps the companion materials of a material under synchronization: wrapper movies in a
// container's work folder, and rows for track files that lie outside a movie. The wrapper step
// first gets or makes the work container, then writes a movie that refers to the job's file, and
// records it as a material whose master is the job's material. The track step turns the track's
// path into a name relative to the movie and updates or adds a material and a component row. In
// these steps cursor selection 0 holds what a query found and selection 1 the records being built
// or changed, which are then written.
constexpr uint32_t kContainers = KELD_COM_T_CONTAINER, kMaterials = KELD_COM_T_MATERIAL, kRows = KELD_COM_T_CLIP_MATERIAL;
// Field codes passed to the cursor calls; fMaster links a wrapper or track material to the
// material it was made for, and on component rows it names the material.
enum : uint32_t {
    fName = KELD_COM_F_NAME,
    fFlags = CP_FOURCC("FLAG"),
    fParent = CP_FOURCC("MCON"),
    fData = CP_FOURCC("DATA"),
    fMaster = CP_FOURCC("MEDI"),
    fFlavour = CP_FOURCC("FLAV"),
    fFile = CP_FOURCC("FNAM"),
    fStatus = CP_FOURCC("MSTA"),
    fDate = CP_FOURCC("DATE"),
    fDuration = CP_FOURCC("DURA"),
    fBandwidth = CP_FOURCC("BAWI"),
    fClip = CP_FOURCC("CLIP"),
};
// Written to each wrapper row and used as a search key to find it again, so a changed value would
// leave existing wrappers unfound and make second ones.
constexpr uint32_t kWrapper = CP_FOURCC("MooW");
// Flavours that get a wrapper; for a material of another flavour the wrapper step returns 1 at
// once.
constexpr uint32_t kWrapped[] = {CP_FOURCC("dvc!"), CP_FOURCC("mpg "), CP_FOURCC("MP3f"), CP_FOURCC("m4a "),
                                 CP_FOURCC("wime"), CP_FOURCC("aGIF"), CP_FOURCC("3gpp"), CP_FOURCC("TPIC"),
                                 CP_FOURCC("JPEG"), CP_FOURCC(".mtn"), CP_FOURCC("AIFF"), CP_FOURCC("WAVE"),
                                 CP_FOURCC("mp4 "), CP_FOURCC("MooY"), CP_FOURCC("mavi")};
// For a material "Intro" with the file "Intro.mpg", the movie file is "Intro.mov" and the
// wrapper's material name "Intro.qtw". The last suffix goes on the work container's name.
constexpr char kMovieExtension[] = ".mov", kWrapperSuffix[] = ".qtw", kWorkSuffix[] = ".work";

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }
// out must have room for 64 bytes. Longer text is cut to 63, and bytes after the text are left
// unset, which is why callers store only name[0] + 1 bytes.
void pset(uint8_t *out, const std::string &s)
{
    out[0] = uint8_t(std::min<size_t>(s.size(), 63));
    memcpy(out + 1, s.data(), out[0]);
}
std::string withoutExtension(const std::string &name)
{
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.mpg" gives "a.b". A name whose only dot comes first, such
    // as ".clip", is kept whole rather than becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
void log(const char *text, const std::string &detail, int32_t code = 0)
{
    uint8_t d[256];
    d[0] = uint8_t(std::min<size_t>(detail.size(), 255));
    memcpy(d + 1, detail.data(), d[0]);
    _KELDCOM_CJOB_DEBUG(text, d, code);
}
uint32_t wordAt(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t i = 0)
{
    // Zero is what the caller sees when the get writes nothing.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, i, &v, sizeof v);
    return v;
}

// The folder address in a container's directory-server information.
std::string folderAddress(const std::vector<uint8_t> &data)
{
    const char *p = reinterpret_cast<const char *>(data.data() + DIR_SERVER_SETUP_FOLDER);
    // The length is bounded by the slot, so an address that fills it without a terminator is not
    // read past its end.
    return std::string(p, strnlen(p, DIR_SERVER_SETUP_FOLDER_SIZE));
}
std::string pathValue(const std::string &url, int32_t field)
{
    uint8_t v[256] = {};
    CP_FS_OBJ_OBJURL_GET_VAL(url.c_str(), field, OBJURL_STYLE_COLON, v);
    return pstr(v);
}

// The work folder inside the parent container's folder; whether it is there.
bool makeWorkFolder(const KELDCOM_CONTAINER_INFO &parent)
{
    std::string path;
    if (FT_SPEC_TO_PATH(&parent.folder, path) != 0) return false;
    path += std::string("/") + KELDCOM_WORK_FOLDER;
    struct stat st{};
    // A folder that already exists counts as success, so repeated calls do no harm; a plain file
    // of that name does not. mkdir makes one level only, so the parent's folder must be there.
    return mkdir(path.c_str(), 0777) == 0 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}
bool folderThere(const std::string &url)
{
    CP_FSSPEC spec{};
    std::string path;
    struct stat st{};
    return CP_FS_OBJ_OBJURL_TO_FSPEC(url.c_str(), &spec, 0, 0) && FT_SPEC_TO_PATH(&spec, path) == 0 &&
           stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Returns 1 only when the movie was written. The movie refers to the media file rather than
// holding its samples, so it depends on that file staying where it is.
int32_t KELDCOM_MAKE_WRAPPER_MOVIE(const CP_FSSPEC *media, const CP_FSSPEC *movie)
{
    std::string from, to;
    if (!media || !movie || FT_SPEC_TO_PATH(media, from) != 0 || FT_SPEC_TO_PATH(movie, to) != 0) return 0;
    // The movie library is entered on first need and is not left again here.
    if (!MV_MOVIES_ENTERED() && MV_ENTER_MOVIES() != 0) return 0;
    MV_MOVIE m = nullptr;
    // A file the libraries read is imported with its samples referenced
    // where they lie: written out, the movie names the file.
    if (MV_NEW_MOVIE_FROM_FILE(from, 0, &m) != 0 || !m) {
        if (m) MV_DISPOSE_MOVIE(m);
        return 0;
    }
    // The error is kept so that the movie can be disposed of on success and failure alike.
    const int32_t err = MV_PUT_MOVIE_INTO_FILE(m, to);
    MV_DISPOSE_MOVIE(m);
    return err == 0 ? 1 : 0;
}

// Returns the id of the work container belonging to containerId and fills info, or returns 0.
// There are three ways through: the container is itself a work container, a work row already
// exists below it, or folder and row are made now.
uint32_t _KELDCOM_MATERIAL_CREATE_WORK_CONTAINER(uint32_t containerId, KELDCOM_CONTAINER_INFO *info,
                                                 uint32_t transaction)
{
    KELDCOM_CJOB_CURSOR cur(KELD_COM_BASE_ID, kContainers);
    NTM_CURS *c = cur.c;
    if (!c || !info) return 0;
    if (!NTM_CURS_FETCH_BY_ID(c, &containerId, 1, 1, 0) || NTM_CURS_RECORD_COUNT(c, 0) != 1) return 0;
    // A work container serves as its own, which keeps work folders from nesting.
    if (wordAt(c, 0, fFlags) & KELDCOM_MCON_F_WORK) return KELDCOM_RESOLVE_CONTAINER(0, containerId, info) ? containerId : 0;
    // The record is copied out because the query below replaces selection 0, and a new work row
    // starts from these bytes.
    const std::vector<uint8_t> parentRecord(NTM_CURS_RECORD_GET_Nth(c, 0, 0),
                                            NTM_CURS_RECORD_GET_Nth(c, 0, 0) + c->desc.d.recordSize);
    std::vector<uint8_t> data(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    NTM_CURS_FIELD_GET(c, 0, fData, 0, data.data(), uint32_t(data.size()));
    uint8_t parentName[64] = {};
    NTM_CURS_FIELD_GET(c, 0, fName, 0, parentName, sizeof parentName);
    KELDCOM_CONTAINER_INFO parent{};
    KELDCOM_RESOLVE_CONTAINER(0, containerId, &parent);
    *info = {};
    info->kind = KELDCOM_CONTAINER_KIND_FOLDER;
    if (const uint32_t n = KELDCOM_CJOB_QUERY(c, {{fParent, containerId}, {fFlags, KELDCOM_MCON_F_WORK}}); n) {
        const uint32_t workId = wordAt(c, 0, NTM_HEADER_ID);
        std::vector<uint8_t> work(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        NTM_CURS_FIELD_GET(c, 0, fData, 0, work.data(), uint32_t(work.size()));
        const std::string url = folderAddress(work);
        // The row can outlive its folder on disk; the folder is then made again and the row kept,
        // so materials that name this container stay valid.
        if (!folderThere(url)) {
            log("-KELD-WORK- folder missing. Recreating:", pathValue(url, OBJURL_LOCALPATH));
            if (!makeWorkFolder(parent)) {
                log("Failed to recreate -KELD-WORK- folder:", pathValue(url, OBJURL_LOCALPATH), -2);
                return 0;
            }
        }
        return KELDCOM_RESOLVE_CONTAINER(0, workId, info) ? workId : 0;
    }
    const std::string parentUrl = folderAddress(data);
    // The folder comes before the row, so a failure here leaves no row without a folder. If the
    // insert fails later, the next call accepts the folder that is already there.
    if (!makeWorkFolder(parent)) {
        log("Failed to create -KELD-WORK- folder in folder:", pathValue(parentUrl, OBJURL_LOCALPATH), -1);
        return 0;
    }
    // The parent's address with the work folder added to its paths.
    char url[OBJURL_SIZE] = {};
    strncpy(url, parentUrl.c_str(), OBJURL_MAX);
    // Both paths get the folder added: "Vol:Media" becomes "Vol:Media:" followed by
    // KELDCOM_WORK_FOLDER. An empty path stays empty, as a lone ":" and folder name would point
    // nowhere useful.
    for (int32_t field : {OBJURL_SHAREPATH, OBJURL_LOCALPATH}) {
        const std::string v = pathValue(url, field);
        if (v.empty()) continue;
        const std::string all = v + ":" + KELDCOM_WORK_FOLDER;
        if (all.size() > 255) continue;
        uint8_t more[256] = {uint8_t(all.size())};
        memcpy(more + 1, all.data(), all.size());
        CP_FS_OBJ_OBJURL_SET_VAL(url, uint32_t(field), more);
    }
    // Clearing the whole slot first removes the tail of the parent's address; copying at most one
    // byte less than the slot leaves a terminating zero.
    memset(data.data() + DIR_SERVER_SETUP_FOLDER, 0, DIR_SERVER_SETUP_FOLDER_SIZE);
    memcpy(data.data() + DIR_SERVER_SETUP_FOLDER, url, strnlen(url, DIR_SERVER_SETUP_FOLDER_SIZE - 1));
    NTM_CURS_DATA_DISPOSE(c, 1);
    const uint32_t id = NTM_CURS_GET_NEW_ID(c);
    if (id == NTM_NONE || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return 0;
    // The new row takes over every field of the parent that is not set below. The copied bytes
    // include the parent's id, so the new id has to be set before the insert.
    memcpy(NTM_CURS_RECORD_GET_Nth(c, 1, 0), parentRecord.data(), parentRecord.size());
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, sizeof id, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fData, 0, data.data(), uint32_t(data.size()), 0);
    uint8_t name[64];
    pset(name, pstr(parentName) + kWorkSuffix);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, name, name[0] + 1u, 0);
    // The flags are replaced, not added to the parent's. Together with the parent id below, this
    // flag is what the query above finds the row by on the next call.
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, KELDCOM_MCON_F_WORK);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fParent, 0, containerId);
    NTM_CURS_SET_TRANSACTION(c, transaction);
    const int32_t inserted = NTM_CURS_SELECTION_INSERT(c, 1);
    // Reset before the result is looked at, so both outcomes leave the cursor without the caller's
    // transaction.
    NTM_CURS_SET_TRANSACTION(c, 0);
    if (!inserted) return 0;
    return KELDCOM_RESOLVE_CONTAINER(0, id, info) ? id : 0;
}

// Makes the wrapper of the job's material, or makes it again when the material changed. Returns 0
// only when there is no work container; a flavour that needs no wrapper and a movie that could not
// be written both give 1.
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_CHECKWRAPPER(KELDCOM_CJOB *j)
{
    const std::string fileName = pstr(j->file.name);
    if (std::find(std::begin(kWrapped), std::end(kWrapped), j->flavour) == std::end(kWrapped) || fileName.empty())
        return 1;
    KELDCOM_CONTAINER_INFO work{};
    const uint32_t workId = _KELDCOM_MATERIAL_CREATE_WORK_CONTAINER(j->containerId, &work, j->transaction);
    if (!workId) {
        log("Failed to create/update Wrapper because of missing -KELD-WORK- folder", pstr(j->name), -1);
        return 0;
    }
    KELDCOM_CJOB_CURSOR cur(KELD_COM_BASE_ID, kMaterials);
    NTM_CURS *c = cur.c;
    if (!c) return 1;
    const bool force = j->options & KELDCOM_CJOB_O_FORCE;
    // Only a forced job passes its clip on to the update calls below; otherwise both values are 0.
    const uint32_t options = force ? KELDCOM_CJOB_O_CLIP | KELDCOM_CJOB_O_FORCE : 0, clip = force ? j->clipId : 0;
    constexpr uint16_t kOriginWrapper = 1;
    // Work container, master and flavour together identify the wrapper, so a material has one
    // wrapper per work container.
    if (!KELDCOM_CJOB_QUERY(c, {{fParent, workId}, {fMaster, j->materialId}, {fFlavour, kWrapper}})) {
        uint8_t movieName[64];
        pset(movieName, withoutExtension(fileName) + kMovieExtension);
        CP_FSSPEC movie{};
        // The movie is written before the row is built, so a file that cannot be imported leaves
        // no wrapper row behind.
        if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&work, movieName, &movie, nullptr, 0) ||
            !KELDCOM_MAKE_WRAPPER_MOVIE(&j->file, &movie))
            return 1;
        log("Creating Wrapper for Material", pstr(j->name));
        NTM_CURS_DATA_DISPOSE(c, 1);
        const uint32_t id = NTM_CURS_GET_NEW_ID(c);
        if (id == NTM_NONE || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return 1;
        uint8_t name[64];
        pset(name, withoutExtension(pstr(j->name)) + kWrapperSuffix);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, sizeof id, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaster, 0, j->materialId);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlavour, 0, kWrapper);
        // Of the material's own flags only the no-description one carries over to the wrapper.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0,
                                  KELDCOM_MEDI_F_WRAPPER | (j->materialFlags & KELDCOM_MEDI_F_NO_DESCRIPTION));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fBandwidth, 0, 0u);
        // Status and file date are copied from the job because a later run compares them to tell
        // whether the wrapper is still current.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, j->status);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, 0, &j->fileDate, sizeof j->fileDate, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFile, 0, movieName, movieName[0] + 1u, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fParent, 0, workId);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, name, name[0] + 1u, 0);
        if (!KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_INSERT)) return 1;
        KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(id, nullptr, kOriginWrapper, options, clip, nullptr);
        // This runs once the wrapper's row exists: the clip of the first component row that uses
        // the original material gets default components for the wrapper. Without such a row
        // nothing is added.
        KELDCOM_CJOB_CURSOR rows(KELD_COM_BASE_ID, kRows);
        if (rows.c && KELDCOM_CJOB_QUERY(rows.c, {{fMaster, j->materialId}}))
            KELDCOM_MATERIAL_CREATE_DEFAULT_CLIP_COMPONENTS(wordAt(rows.c, 0, fClip), id);
        return 1;
    }
    // Made before: made again when the wrapped file changed.
    CPT date{};
    CPD duration{};
    NTM_CURS_FIELD_GET(c, 0, fDate, 0, &date, sizeof date);
    NTM_CURS_FIELD_GET(c, 0, fDuration, 0, &duration, sizeof duration);
    // Date and duration are compared byte for byte; one difference among date, duration and status
    // is enough to rebuild.
    if (!memcmp(&date, &j->fileDate, sizeof date) && !memcmp(&duration, &j->props.duration, sizeof duration) &&
        wordAt(c, 0, fStatus) == j->status)
        return 1;
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0)) return 1;
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, 0, &j->fileDate, sizeof j->fileDate, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, j->status);
    log("Re-Creating Wrapper for Material", pstr(j->name));
    uint8_t movieName[64] = {};
    // The stored file name is used again, not one derived from the job's file, so the rebuilt
    // movie goes to the path the row already names.
    NTM_CURS_FIELD_GET(c, 0, fFile, 0, movieName, sizeof movieName);
    CP_FSSPEC movie{};
    // The edited copy in selection 1 is not yet written, so when the movie fails the row keeps its
    // old date and status and the next run tries again.
    if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&work, movieName, &movie, nullptr, 0) ||
        !KELDCOM_MAKE_WRAPPER_MOVIE(&j->file, &movie))
        return 1;
    if (KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_MODIFY))
        KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(wordAt(c, 0, NTM_HEADER_ID), nullptr, kOriginWrapper, options, clip,
                                           nullptr);
    return 1;
}

// Gives the track file's name as seen from the movie's folder, with colons between folders, or ""
// when the track cannot be named that way. Both arguments need at least one slash.
std::string KELDCOM_TRACK_FILE_NAME(const std::string &moviePath, const std::string &trackPath, uint32_t containerFlags)
{
    constexpr size_t kMaxRelative = 10, kMaxName = 63;
    constexpr uint32_t kMediaDirContainer = 0x40;
    const size_t movieSlash = moviePath.rfind('/'), trackSlash = trackPath.rfind('/');
    if (movieSlash == std::string::npos || trackSlash == std::string::npos) return "";
    // The trailing slash is kept so that the prefix test below matches whole folders: "/V/a/" is
    // no prefix of "/V/ab/".
    const std::string movieFolder = moviePath.substr(0, movieSlash + 1), name = trackPath.substr(trackSlash + 1);
    const std::string trackFolder = trackPath.substr(0, trackSlash + 1);
    if (trackFolder == movieFolder) return name;
    if (trackFolder.rfind(movieFolder, 0) == 0) {
        std::string relative = trackFolder.substr(movieFolder.size());
        std::replace(relative.begin(), relative.end(), '/', ':');
        // The limit counts the last colon. For a movie in "/V/a/", the track "/V/a/audio/t1.aif"
        // gives "audio:t1.aif" (6 for the folder), while a folder "recordings" comes to 11 and is
        // not accepted here.
        if (relative.size() <= kMaxRelative) return (relative + name).substr(0, kMaxName);
    }
    // With the flag set, "/X/media.dir/t1.aif" gives "media.dir:t1.aif" wherever the movie lies.
    if ((containerFlags & kMediaDirContainer) && trackPath.find("media.dir") != std::string::npos)
        return ("media.dir:" + name).substr(0, kMaxName);
    return "";
}

// Records a track file outside the movie as a material with the movie as its master. Returns 0
// only when either file is missing or has no path; a track that cannot be named from the movie, or
// a failed write, gives 1.
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_ADD_FCP_TRACKS(KELDCOM_CJOB *j)
{
    std::string moviePath, trackPath;
    if (!j->file.name[0] || !j->track.file.name[0] || FT_SPEC_TO_PATH(&j->file, moviePath) != 0 ||
        FT_SPEC_TO_PATH(&j->track.file, trackPath) != 0)
        return 0;
    const std::string relative = KELDCOM_TRACK_FILE_NAME(moviePath, trackPath, j->container.flags);
    if (relative.empty()) return 1;
    log("Movie has External Material", pstr(j->track.file.name));
    KELDCOM_CJOB_CURSOR cur(KELD_COM_BASE_ID, kMaterials);
    NTM_CURS *c = cur.c;
    if (!c) return 1;
    // The track's materials so far: this container, this movie, this name.
    const uint32_t n = KELDCOM_CJOB_QUERY(c, {{fParent, j->containerId}, {fMaster, j->materialId}});
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, fFile, i, name, sizeof name);
        // The query cannot tell one track of the movie from another, so the relative name decides,
        // compared exactly.
        if (pstr(name) == relative) found.push_back(i);
    }
    if (!found.empty()) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        for (uint32_t i : found)
            if (!NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0)) return 1;
        // Records were added to selection 1 in the order of found, so k counts the copies there,
        // not the query's rows.
        for (uint32_t k = 0; k < found.size(); k++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, k, j->status);
        if (KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_MODIFY))
            KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(wordAt(c, 1, NTM_HEADER_ID), nullptr, 0, 0, 0, nullptr);
        return 1;
    }
    // A new material is made only when the movie has a component row for this track, since that
    // row is the pattern for the new one below.
    KELDCOM_CJOB_CURSOR rows(KELD_COM_BASE_ID, kRows);
    if (!rows.c || !KELDCOM_CJOB_QUERY(rows.c, {{fMaster, j->materialId}, {CP_FOURCC("TRCK"), j->track.code}}))
        return 1;
    NTM_CURS_DATA_DISPOSE(c, 1);
    const uint32_t id = NTM_CURS_GET_NEW_ID(c);
    if (id == NTM_NONE || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return 1;
    uint8_t fileName[64], name[64];
    // The file name may carry a folder, as in "audio:t1.aif", while the material's own name is the
    // bare file name.
    pset(fileName, relative);
    memcpy(name, j->track.file.name, sizeof name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, sizeof id, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaster, 0, j->materialId);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFile, 0, fileName, fileName[0] + 1u, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fParent, 0, j->containerId);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, KELDCOM_MEDI_F_TRACK);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, j->status);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, name, name[0] + 1u, 0);
    if (!KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_INSERT)) return 1;
    // The movie's component row for the track, for the new material.
    NTM_CURS_DATA_DISPOSE(rows.c, 1);
    // The copy keeps the fields of the movie's row, such as its track, and changes only id and
    // material. The movie's own row stays, and if no id is to be had the new material is kept
    // without a row.
    const uint32_t rowId = NTM_CURS_GET_NEW_ID(rows.c);
    if (rowId != NTM_NONE && NTM_CURS_RECORD_TO_SELECTION(rows.c, rows.c, 0, 0)) {
        NTM_CURS_FIELD_SET_EXTENDED(rows.c, 1, NTM_HEADER_ID, 0, &rowId, sizeof rowId, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(rows.c, 1, fMaster, 0, id);
        KELDCOM_CJOB_WRITE(j, rows.c, NTM_CURS_SELECTION_INSERT);
    }
    // Comes after the rows are written, and passes the track's file directly where the other
    // updates pass null.
    KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(id, &j->track.file, 0, 0, 0, nullptr);
    return 1;
}
