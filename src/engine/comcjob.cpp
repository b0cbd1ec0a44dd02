/*
 * comcjob.cpp -- material jobs (comcjob.h).
 *
 * Divisions: the list and its records; the file's flavour; step 0; step 1;
 * the end of a job; the transaction hook and the idle.
 */
#include "engine/comcjob.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/imc.h"
#include "app/propform.h"
#include "app/matspec.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "db/trans.h"
#include "engine/comclipmat.h"
#include "engine/comclipsrv.h"
#include "engine/comdb.h"
#include "engine/comeng.h"
#include "engine/comimc.h"
#include "engine/comwrapmat.h"
#include "media/fileformat.h"
#include "media/qtmtools.h"

namespace {

constexpr uint32_t kMaterials = KELD_COM_T_MATERIAL, kRows = KELD_COM_T_CLIP_MATERIAL;
// The tag behind fMaster serves two tables: in a material's own record it names the master, and in
// the kRows table clipsOf matches it against a material id.
enum : uint32_t {
    fName = KELD_COM_F_NAME,
    fFile = CP_FOURCC("FNAM"),
    fContainer = CP_FOURCC("MCON"),
    fFlags = CP_FOURCC("FLAG"),
    fStatus = CP_FOURCC("MSTA"),
    fKind = CP_FOURCC("KIND"),
    fFlavour = CP_FOURCC("FLAV"),
    fMaster = CP_FOURCC("MEDI"),
    fDate = CP_FOURCC("DATE"),
    fSize = CP_FOURCC("SIZE"),
    fData = CP_FOURCC("DATA"),
    fClip = CP_FOURCC("CLIP"),
    fDuration = CP_FOURCC("DURA"),
    fTrim = CP_FOURCC("TRIM"),
    fBandwidth = CP_FOURCC("BAWI"),
};
constexpr uint32_t kThingMaterial = CP_FOURCC("mate");
constexpr uint32_t kMovie = CP_FOURCC("MooV"), kMovieWrapper = CP_FOURCC("MooW"), kMovieUnreadable = CP_FOURCC("MooY");
// Container flags: both set, a movie is one frame shorter than its file says.
constexpr uint32_t kContainerShortMovies = 0x40 | 0x80;
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint16_t kKindFile = 1;
constexpr uint32_t kModuleBits = KELD_MOD_CONTENT;
constexpr char kFileSuffix[] = ".file";

// Head and tail of a doubly linked list in working order, with sCount kept in step by append and
// unlink. The idle bounds its pass by sCount, so a change to the links that skips the count would
// break the rotation.
KELDCOM_CJOB *sHead, *sTail;
uint32_t sCount;

/* ---- the list -------------------------------------------------------------------------- */

void append(KELDCOM_CJOB *j)
{
    // Both a new job and one the idle moves to the back come through here, so both links are set
    // afresh whatever they held before.
    j->next = nullptr;
    j->prev = sTail;
    if (sTail) sTail->next = j;
    else sHead = j;
    sTail = j;
    sCount++;
}

// Takes the job out without freeing it, and clears its links so that append can put the same job
// back at the tail. The job must be in the list: for one that is not, the null links would
// overwrite sHead and sTail.
void unlink(KELDCOM_CJOB *j)
{
    if (j->prev) j->prev->next = j->next;
    else sHead = j->next;
    if (j->next) j->next->prev = j->prev;
    else sTail = j->prev;
    j->next = j->prev = nullptr;
    sCount--;
}

// Expects a job already unlinked, since nothing here repairs the neighbours' pointers. The job
// owns its material cursor, which goes with it.
void disposeJob(KELDCOM_CJOB *j)
{
    if (j->material && _NTM_CURS_EXISTS(j->material)) NTM_CURS_DISPOSE(&j->material);
    delete j;
}

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Cuts by bytes, and out needs max + 1 of them for the length in front: a 64-byte field takes a
// max of 63.
void pset(uint8_t *out, const std::string &s, size_t max)
{
    const size_t n = std::min(s.size(), max);
    out[0] = uint8_t(n);
    memcpy(out + 1, s.data(), n);
}

// "[CJOB] text" with the detail (the file's or the material's name).
void debug(const std::string &text, const std::string &detail, int32_t code = 0)
{
    uint8_t d[256];
    pset(d, detail, 255);
    _KELDCOM_CJOB_DEBUG(text.c_str(), d, code);
}

std::string fileNameOf(const KELDCOM_CJOB *j) { return pstr(j->file.name); }

/* ---- fields ------------------------------------------------------------------------------ */

uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t index = 0)
{
    // Starts at 0, so a field whose get writes nothing reads as 0. Here and below, sel 0 is the
    // record as stored and sel 1 the edited copy.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, index, &v, sizeof v);
    return v;
}

bool filled(const NTM_CURS *c, int32_t sel, uint32_t field) { return NTM_CURS_FIELD_IS_FILLED(c, sel, field, 0); }

/* ---- flavour ------------------------------------------------------------------------------- */

std::string lower(std::string s)
{
    for (char &ch : s) ch = char(tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The file-type table's flavour for an extension (no dot, any case); 0 none.
uint32_t flavourOfExtension(const std::string &extension)
{
    // Compares row by row in lower case and takes the first match. The table is read on first use
    // and then stays in the cursor; as long as it is empty, each lookup queries again.
    NTM_CURS *map = gKELDCOM_ENG ? gKELDCOM_ENG->flavourMap : nullptr;
    if (!map || extension.empty()) return 0;
    if (!NTM_CURS_RECORD_COUNT(map, 0)) KELDCOM_CJOB_QUERY(map, {});   // all rows, once there are any
    const std::string want = lower(extension);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(map, 0); i++) {
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(map, 0, fName, i, name, sizeof name);
        if (lower(pstr(name)) != want) continue;
        uint32_t flavour = 0;
        NTM_CURS_FIELD_GET(map, 0, fFlavour, i, &flavour, sizeof flavour);
        return flavour;
    }
    return 0;
}

// A name's extension without its dot; empty when it has none.
std::string extensionOf(const std::string &name)
{
    // The last dot counts: "a.tar.gz" gives "gz". A leading dot is part of the name, so ".profile"
    // has no extension, and "clip." gives an empty one as well.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// The name without its extension, when something remains in front of it.
std::string baseNameOf(const std::string &name)
{
    // Splits at the same dot as extensionOf: "a.tar.gz" becomes "a.tar", while ".profile" stays
    // whole so that a name never comes out empty because of its dot.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

/* ---- step 0: resolve --------------------------------------------------------------------- */

// Whether the material cursor holds the record; opens it when needed.
bool openMaterial(KELDCOM_CJOB *j)
{
    return _KELDCOM_CJOB_OPEN_MATERIAL(j);
}
}  // namespace

bool _KELDCOM_CJOB_OPEN_MATERIAL(KELDCOM_CJOB *j)
{
    // The cursor is made once and stays with the job for its later steps and for finish.
    if (!j->material) j->material = NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterials, kCursorFlags, nullptr, nullptr, 0);
    if (!j->material) return false;
    // A record already held is used as it is. A job that returns to step 0 for a missing file
    // therefore does not fetch its material again while selection 0 still holds one record.
    if (NTM_CURS_RECORD_COUNT(j->material, 0) == 1) return true;
    NTM_CURS_DATA_DISPOSE(j->material, 0);
    return NTM_CURS_FETCH_BY_ID(j->material, &j->materialId, 1, 1, 0) && NTM_CURS_RECORD_COUNT(j->material, 0) == 1;
}

namespace {

// The file's checks: whether it exists and whether it opens for reading.
void checkFile(KELDCOM_CJOB *j)
{
    // Sets accessible only upwards, so the caller must have cleared it. A file may exist without
    // being readable: step 1 then still takes its size and date but leaves its properties unread.
    j->exists = uint8_t(CP_FS_OBJ_EXISTS(&j->file) ? 1 : 0);
    if (!j->exists) return;
    std::string path;
    if (FT_SPEC_TO_PATH(&j->file, path) == 0 && access(path.c_str(), R_OK) == 0) j->accessible = 1;
    else debug("Materialfile no access", fileNameOf(j));
}

// Ends the job only when the material has no id or no record. An unresolved container or file is
// logged and passed on, because step 1 is where a missing file is retried or settled in the
// status.
int32_t stepResolve(KELDCOM_CJOB *j)
{
    debug("Resolving Material", fileNameOf(j));
    if (!j->materialId) {
        debug("Material ID is NULL", "");
        return 0;
    }
    if (!openMaterial(j)) {
        debug("Material record not found", std::to_string(j->materialId));
        return 0;
    }
    uint8_t fileName[64] = {};
    NTM_CURS_FIELD_GET(j->material, 0, fFile, 0, fileName, sizeof fileName);
    j->containerId = wordOf(j->material, 0, fContainer);
    j->materialFlags = wordOf(j->material, 0, fFlags);
    j->exists = j->accessible = 0;
    // Such a material leaves before its container is resolved, so j->container stays as it was and
    // exists and accessible stay 0.
    if (j->materialFlags & KELDCOM_MEDI_F_NO_FILE) return 1;
    if (!KELDCOM_RESOLVE_CONTAINER(0, j->containerId, &j->container))
        debug("Materialfile not resolved KELDCOM_RESOLVE_CONTAINER", pstr(fileName));
    // A specification that came with the job, or was found on an earlier attempt, is kept; the
    // record's file name is looked up only when there is none.
    if (!j->file.name[0] && fileName[0] &&
        !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&j->container, fileName, &j->file, nullptr, 0)) {
        debug("Materialfile not resolved !KELDCOM_RESOLVE_MATERIAL_FILESPEC", pstr(fileName));
        // An empty name is how later code recognises that there is no file, so nothing of a failed
        // lookup may stay behind.
        memset(&j->file, 0, sizeof j->file);
    }
    if (j->file.name[0]) checkFile(j);
    return 1;
}

/* ---- step 1: synchronise -------------------------------------------------------------------- */

// Whether the edited record differs from the stored one.
bool recordChanged(const NTM_CURS *c)
{
    // Compares the whole records byte by byte. If either selection has no record the answer is
    // false, and nothing gets written.
    const uint8_t *stored = NTM_CURS_RECORD_GET_Nth(c, 0, 0), *edited = NTM_CURS_RECORD_GET_Nth(c, 1, 0);
    return stored && edited && memcmp(stored, edited, c->desc.d.recordSize) != 0;
}

bool usable(uint32_t status) { return status == KELDCOM_MSTA_READY || status == KELDCOM_MSTA_TRANSCODING; }

// A movie's data files: their sizes added to the material's, each
// registered as a referenced file of the material (not for a wrapper's);
// a disabled extra video track noted in the flags.
void movieReferences(KELDCOM_CJOB *j, NTM_CURS *c, uint64_t *size)
{
    // The sizes are added through the size pointer before fromFile works out the bandwidth, so the
    // rate and the stored size cover the outside data too.
    KELDCOM_MOVIE_INFO info;
    if (!KELDCOM_DESCRIBE_MOVIE(&j->file, &info)) return;
    for (const CP_FSSPEC &f : info.referenced) {
        uint64_t more = 0;
        if (CP_FS_OBJ_GET_PROPERTY(&f, CP_FS_OBJ_P_TOTAL_SIZE, &more)) *size += more;
        else debug("Can't access external datafile", pstr(f.name));
        if (j->materialFlags & KELDCOM_MEDI_F_WRAPPER) continue;
        char url[OBJURL_SIZE] = {};
        if (!CP_FS_OBJ_OBJURL_FROM_FSPEC(&f, url, 2)) {
            debug("Can't create OBJ Url", pstr(f.name));
            continue;
        }
        KELDCOM_ADD_REFERENCED_FILE(kThingMaterial, j->materialId, f.name, url, j->containerId);
    }
    // Needs the setting as well as both flags clear: neither a wrapper nor a material flagged
    // against tracks queues track jobs.
    const bool tracks = gKELDCOM_ENG && gKELDCOM_ENG->setup.trackMaterials &&
                        !(j->materialFlags & (KELDCOM_MEDI_F_WRAPPER | KELDCOM_MEDI_F_NO_TRACKS));
    // Each call appends a job at the tail while this one is still the head, so the track jobs run
    // after it. The status handed over is already settled: fromFile is reached only for a usable
    // one.
    for (const KELDCOM_MOVIE_TRACK &t : info.tracks)
        if (tracks && t.hasFile)
            _KELDCOM_MATERIAL_ADD_QT_TRACK_MATERIAL(&t, &j->file, j->materialId, j->name, &j->container, j->status);
    // The flag goes into the edited copy as well as the job, so it is stored by the same write as
    // the other changes of step 1.
    if (info.disabledVideo) {
        j->materialFlags |= KELDCOM_MEDI_F_DISABLED_VIDEO;
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0, j->materialFlags);
    }
}

// What the file's properties say of a ready material: referenced files,
// bandwidth, whether its clips changed and whether it wants a wrapper.
void fromFile(KELDCOM_CJOB *j, NTM_CURS *c, uint64_t *size)
{
    const bool movie = KELDCOM_FLAVOUR_IS_MOVIE(j->flavour);
    if (movie && !(j->materialFlags & KELDCOM_MEDI_F_NO_DESCRIPTION)) movieReferences(j, c, size);
    // Without a duration there is no rate: the test also keeps the division below from dividing by
    // zero.
    const uint32_t frames = CPD_TO_FRAMES(&j->props.duration);
    if (frames) {
        const double perSecond = gSMTPE[SMPTE_GET_FORMAT()].perSecond;
        // Bytes per frame, times frames per second, times 8. With 50,000,000 bytes, 250 frames and
        // 25 frames a second: 200,000 bytes a frame, 5,000,000 bytes a second, 40,000,000 bits a
        // second.
        const double bits = double(*size) / frames * perSecond * 8;
        // Clamped while still a double, because converting a value beyond the range of uint32_t is
        // undefined.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fBandwidth, 0, uint32_t(std::min(bits, double(UINT32_MAX))));
        if (movie) j->events |= KELDCOM_CJOB_E_CLIPS;
    }
    // Marks step 4 as wanted; for a movie or a track material the hook passes over that step.
    if (!movie && !(j->materialFlags & KELDCOM_MEDI_F_TRACK)) j->createWrapper = 1;
}

void setText(uint32_t thing, uint32_t type, uint32_t property, const uint8_t *value)
{
    // The length byte is stored with the text, hence the + 1. An empty text leaves the property
    // untouched, so a file without an artist does not clear one already there.
    if (value[0]) KELD_COM_PROP_SET(thing, type, value, value[0] + 1u, property, 0);
}

// The duration and selection read from the file, into 'DURA' and 'TRIM';
// the file's texts into the material's properties.
void durationAndSelection(KELDCOM_CJOB *j, NTM_CURS *c)
{
    KELDCOM_CJOB_FILEPROPS &p = j->props;
    uint32_t frames = CPD_TO_FRAMES(&p.duration);
    // Both container bits are required, which is why the masked value is compared with the mask
    // and not just tested. The test on frames keeps the decrement below from wrapping at 0.
    if (frames && KELDCOM_FLAVOUR_IS_MOVIE(j->flavour) &&
        (j->container.flags & kContainerShortMovies) == kContainerShortMovies) {
        debug("Material is one frame shorter", pstr(j->name));
        CPD_MAKE_FROM_FRAMES(&p.duration, --frames);
        // An end now beyond the shortened movie is pulled back. If 100 frames become 99, an end of
        // 100 becomes 99 with outFrames 0, or 89 with outFrames 10. This must precede the
        // comparison with the stored end further down.
        if (SMPTE_TIME2FRAMES(&p.selection.out) > frames)
            p.selection.out = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames - std::min(frames, p.selection.outFrames)));
    }
    if (j->exists) NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDuration, 0, &p.duration, sizeof p.duration, 0);
    // A material without a selection takes the file's; one with a selection
    // keeps its end where it was as the file grows or shrinks.
    uint8_t trim[KELDCOM_MEDI_TRIM_SIZE] = {};
    // An unfilled field leaves the buffer zero, so in, out and outFrames all start at 0.
    if (filled(c, 0, fTrim)) NTM_CURS_FIELD_GET(c, 0, fTrim, 0, trim, sizeof trim);
    KELDCOM_TRIM sel{};
    memcpy(&sel, trim, sizeof sel);
    const KELDCOM_TRIM before = sel;
    CPD storedDuration{};
    // Read from selection 0, because selection 1 may already hold the file's duration set above.
    NTM_CURS_FIELD_GET(c, 0, fDuration, 0, &storedDuration, sizeof storedDuration);
    const uint32_t storedOut = SMPTE_TIME2FRAMES(&sel.out), fileOut = SMPTE_TIME2FRAMES(&p.selection.out);
    // With outFrames 0 the stored end simply follows the file's. Taking the file's values replaces
    // in and out together and leaves outFrames at 0.
    if (!filled(c, 0, fTrim) || (!sel.outFrames && storedOut != fileOut)) {
        sel.in = p.selection.in;
        sel.out = p.selection.out;
    } else if (sel.outFrames && storedOut != fileOut) {
        // The difference in length moves into outFrames. From a stored end of 100 with outFrames
        // 10, that is frame 90: a file end of 120 gives outFrames 30, and 95 gives 5, both still
        // at 90. At 80 the minimum stops outFrames at 0 and the selection ends at 80.
        sel.outFrames = storedOut > fileOut ? sel.outFrames - std::min(sel.outFrames, storedOut - fileOut)
                                            : sel.outFrames + (fileOut - storedOut);
        sel.out = p.selection.out;
    }
    CPD d{};
    // A changed selection, or a selected length unlike the stored duration, rewrites both fields.
    // The duration written here is that of the selection, replacing the file's full length.
    if (KELDCOM_TRIM_CALCDURATION(&d, &sel) != CPD_TO_FRAMES(&storedDuration) ||
        memcmp(&sel, &before, sizeof sel) != 0) {
        memcpy(trim, &sel, sizeof sel);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTrim, 0, trim, sizeof trim, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDuration, 0, &d, sizeof d, 0);
    }
    // These go to the property store and not through the edited record, so a change in the texts
    // alone neither makes recordChanged true nor raises the material event.
    setText(j->materialId, kThingMaterial, CP_FOURCC("ARTI"), p.artist);
    setText(j->materialId, kThingMaterial, CP_FOURCC("TITL"), p.title);
    setText(j->materialId, kThingMaterial, CP_FOURCC("ALBU"), p.album);
    setText(j->materialId, kThingMaterial, CP_FOURCC("MCLS"), p.mediaClass);
}

// Settles the status first, then collects all changes in a second copy of the record, and writes
// that copy once at the end if it differs. It returns 2 to be run again from step 0, 0 to end the
// job and 1 to go on to the later steps.
int32_t stepSync(KELDCOM_CJOB *j)
{
    debug("Synchronizing Material", fileNameOf(j));
    NTM_CURS *c = j->material;
    if (!c || NTM_CURS_RECORD_COUNT(c, 0) != 1) return 0;
    if (filled(c, 0, fStatus)) j->status = wordOf(c, 0, fStatus);
    const bool noFile = j->materialFlags & KELDCOM_MEDI_F_NO_FILE;
    uint64_t size = 0;
    uint32_t macType = 0;
    if (!noFile && j->file.name[0]) {
        // A file whose size cannot be read counts as missing from here on.
        if (j->exists) j->exists = uint8_t(CP_FS_OBJ_GET_PROPERTY(&j->file, CP_FS_OBJ_P_TOTAL_SIZE, &size) ? 1 : 0);
        if (!j->status) j->status = j->exists ? KELDCOM_MSTA_READY : KELDCOM_MSTA_MISSING;
        // Only a material recorded as ready is waited for. One without a status has just become
        // missing on the line above, so it is not retried.
        if (j->status == KELDCOM_MSTA_READY && !j->exists && j->retries < KELDCOM_CJOB_RETRIES) {
            j->retries++;
            debug("Materialfile does not exists (" + std::to_string(j->retries + 1) + ") will retry..",
                  fileNameOf(j));
            // The step is set by hand and 2 is returned so that the hook does not advance it. Step
            // 0 then checks the file anew. With 25 retries 3 seconds apart, a file has at least 75
            // seconds to appear.
            j->step = KELDCOM_CJOB_STEP_RESOLVE;
            j->deadline = TIMEOUT_MARK(0, KELDCOM_CJOB_RETRY_SECONDS);
            j->retryWait = 1;
            return 2;
        }
        if (!j->exists) {
            // The retries are used up or were not due. Offline and transcoding materials are
            // expected to lack a file and keep their status.
            if (j->status != KELDCOM_MSTA_TRANSCODING && j->status != KELDCOM_MSTA_OFFLINE) {
                debug("Materialfile does not exists, marking as missing", fileNameOf(j), -1);
                j->status = KELDCOM_MSTA_MISSING;
            }
        } else {
            if (j->retries)
                debug("Materialfile exists after " + std::to_string(j->retries + 1) + " attempts", fileNameOf(j),
                      -1);
            CP_FS_OBJ_GET_PROPERTY(&j->file, CP_FS_OBJ_P_MODIFIED, &j->fileDate);
            CP_FS_OBJ_GET_PROPERTY(&j->file, CP_FS_OBJ_P_TYPE, &macType);
        }
    }
    // Without a file, the filled data field decides between ready and merely created.
    if (noFile) j->status = filled(c, 0, fData) ? KELDCOM_MSTA_READY : KELDCOM_MSTA_CREATED;
    if (!j->status) j->status = j->exists ? KELDCOM_MSTA_READY : KELDCOM_MSTA_MISSING;

    // The edited copy: every change below goes into it.
    NTM_CURS_DATA_DISPOSE(c, 1);
    // Copies the stored record into selection 1, emptied just before so that it holds exactly one.
    // recordChanged compares the two, and finish reads the file name from the copy.
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0)) return 0;
    uint16_t kind = 0;
    NTM_CURS_FIELD_GET(c, 0, fKind, 0, &kind, sizeof kind);
    if (filled(c, 0, fFlavour)) j->flavour = wordOf(c, 0, fFlavour);
    uint8_t stored[64] = {};
    if (filled(c, 0, fName)) NTM_CURS_FIELD_GET(c, 0, fName, 0, stored, sizeof stored);
    std::string name = pstr(stored);
    if (name.empty() && j->file.name[0]) name = baseNameOf(fileNameOf(j));
    // 58 characters leave room for the suffix: with the 5 of ".file" that makes 63, which fills a
    // 64-byte field together with its length byte.
    pset(j->name, name, KELDCOM_CJOB_NAME_MAX);
    // A material without a master becomes its own.
    if (!filled(c, 0, fMaster)) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaster, 0, j->materialId);
    // The local variable is set along with the field, because the tests below on kKindFile must
    // already see the default.
    if (!filled(c, 0, fKind)) {
        kind = kKindFile;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fKind, 0, &kind, sizeof kind, 0);
    }
    if (!j->exists) {
        const bool spared = (!j->file.name[0] && j->status != KELDCOM_MSTA_READY) || j->container.kind == 5 || noFile;
        // Offline and transcoding materials keep their status without a file.
        const bool kept = j->status == KELDCOM_MSTA_OFFLINE || j->status == KELDCOM_MSTA_TRANSCODING;
        // This also reaches a material that is ready but has no file name at all: the block above
        // passed it by, and here it becomes missing unless its container's kind is 5 or it is
        // flagged as having no file.
        if (kind == kKindFile && !kept && !spared) j->status = KELDCOM_MSTA_MISSING;
    } else {
        if (filled(c, 0, fFlags)) j->materialFlags = wordOf(c, 0, fFlags);
        // A wrapper keeps the date in its record instead of taking that of its file.
        if (!(j->materialFlags & KELDCOM_MEDI_F_WRAPPER))
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, 0, &j->fileDate, sizeof j->fileDate, 0);
        j->flavour = _KELDCOM_FILE_EXT2FLAVOR(macType, &j->file);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlavour, 0, j->flavour);
        // A file that has turned up makes a missing or just created material ready; offline and
        // transcoding are left alone.
        if (j->status == KELDCOM_MSTA_MISSING || j->status == KELDCOM_MSTA_CREATED) j->status = KELDCOM_MSTA_READY;
        if (j->accessible) j->propsRead = uint8_t(_KELDCOM_GET_FILE_PROPERTIES(&j->file, j->flavour, &j->props));
        // Comes before the size is stored, because fromFile may add the sizes of the referenced
        // files to it.
        if (j->propsRead && kind == kKindFile && usable(j->status)) fromFile(j, c, &size);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fSize, 0, &size, sizeof size, 0);
    }
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fStatus, 0, j->status);
    // A nameless record gets its name here: one of kind 1 based on "Interview" is stored as
    // "Interview.file", while j->name keeps the form without the suffix.
    if (!stored[0]) {
        uint8_t written[64];
        pset(written, pstr(j->name) + (kind == kKindFile ? kFileSuffix : ""), 63);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, written, written[0] + 1u, 0);
    } else {
        // The stored name may be up to 63 characters long, so this restores what the cut to 58
        // took off.
        memcpy(j->name, stored, sizeof j->name);
    }
    if (j->propsRead) durationAndSelection(j, c);
    // An unchanged record is neither written nor announced, so running a job again on an unaltered
    // file stays quiet.
    if (recordChanged(c)) {
        j->events |= KELDCOM_CJOB_E_MATERIAL;
        if (!KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_MODIFY)) return 0;
    }
    // Without a file only an offline material or one flagged as having none goes on. A missing or
    // still transcoding one ends here, and the steps for clips, components and wrappers do not
    // run.
    return j->exists || noFile || j->status == KELDCOM_MSTA_OFFLINE ? 1 : 0;
}

/* ---- the end ------------------------------------------------------------------------------------ */

// The clips that use the material, each once, in order.
std::vector<uint32_t> clipsOf(uint32_t materialId)
{
    std::vector<uint32_t> clips;
    KELDCOM_CJOB_CURSOR rows(KELD_COM_BASE_ID, kRows);
    const uint32_t n = rows.c ? KELDCOM_CJOB_QUERY(rows.c, {{fMaster, materialId}}) : 0;
    for (uint32_t i = 0; i < n; i++) clips.push_back(wordOf(rows.c, 0, fClip, i));
    // std::unique drops only equal neighbours, so the sort has to come first: 7, 3, 7 becomes 3,
    // 7, 7 and then 3, 7.
    std::sort(clips.begin(), clips.end());
    clips.erase(std::unique(clips.begin(), clips.end()), clips.end());
    return clips;
}

void broadcastClip(uint32_t code, uint32_t clipId)
{
    // The id goes big-endian into the first four bytes; the rest of the event stays zero.
    uint8_t event[KELDCOM_EVENT_CLIP_SIZE] = {};
    CORE_PUT_BE32(event, clipId);
    KELDACM_IMC_BROADCAST_EVENT(code, event, sizeof event, 0);
}

// Everything that reads the job, its cursor or its message has to come before the last two lines.
// The reply follows the broadcasts, so a requester hears the end after the events have been
// issued.
void finish(KELDCOM_CJOB *j)
{
    if (j->events & KELDCOM_CJOB_E_MATERIAL) {
        std::vector<uint8_t> spec(KELD_MATERIAL_SPEC_SIZE, 0);
        auto *s = reinterpret_cast<KELD_MATERIAL_SPEC *>(spec.data());
        s->materialId = j->materialId;
        s->containerId = j->containerId;
        // Selection 1 is filled by step 1. In a job that did not get that far the event carries an
        // empty file name.
        if (j->material && NTM_CURS_RECORD_COUNT(j->material, 1) == 1)
            NTM_CURS_FIELD_GET(j->material, 1, fFile, 0, s->fileName, sizeof s->fileName);
        KELDACM_IMC_BROADCAST_EVENT(KELDCOM_EVENT_MATERIAL, spec.data(), uint32_t(spec.size()), 0);
    }
    if (j->events & KELDCOM_CJOB_E_CLIPS)
        for (uint32_t clip : clipsOf(j->materialId)) broadcastClip(KELDCOM_EVENT_MATERIAL_CLIP, clip);
    if (j->events & KELDCOM_CJOB_E_CLIP) broadcastClip(KELDCOM_EVENT_CLIP_MATERIALS, j->clipId);
    if ((j->options & KELDCOM_CJOB_O_ANSWER) && j->message)
        KELDACM_IMC_REPLY(j->message, KELDCOM_CJOB_ANSWER_CODE, nullptr, 0, 0);
    unlink(j);
    disposeJob(j);
}

/* ---- stepping ----------------------------------------------------------------------------------- */

bool live(const KELDCOM_CJOB *j)
{
    // Compares addresses without looking into j, so it may be asked about a job that has already
    // been freed.
    for (const KELDCOM_CJOB *k = sHead; k; k = k->next)
        if (k == j) return true;
    return false;
}

// Whether a step after synchronising is wanted.
bool wanted(const KELDCOM_CJOB *j)
{
    switch (j->step) {
    case KELDCOM_CJOB_STEP_CLIP: return j->options & KELDCOM_CJOB_O_CLIP;
    case KELDCOM_CJOB_STEP_COMPONENTS: return j->createComponents;
    case KELDCOM_CJOB_STEP_WRAPPER: return j->createWrapper;
    case KELDCOM_CJOB_STEP_TRACK: return j->hasTrack;
    default: return false;
    }
}

// One step; 0 ends the job, 1 goes on, 2 leaves the step as it was set.
int32_t runStep(KELDCOM_CJOB *j)
{
    switch (j->step) {
    case KELDCOM_CJOB_STEP_RESOLVE: return stepResolve(j);
    case KELDCOM_CJOB_STEP_SYNC: return stepSync(j);
    case KELDCOM_CJOB_STEP_CLIP:
        debug("Checking Relation to Clip", fileNameOf(j));
        return _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL2CLIP(j);
    case KELDCOM_CJOB_STEP_COMPONENTS: {
        debug("Creating Default Components for Clip", fileNameOf(j));
        const int32_t result = _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_CREATECOMPONENTS(j);
        // Cleared whatever the result, so the same job does not want this step a second time; the
        // wrapper flag below is treated alike.
        j->createComponents = 0;
        return result;
    }
    case KELDCOM_CJOB_STEP_WRAPPER: {
        debug("Creating Wrappers", fileNameOf(j));
        const int32_t result = _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_CHECKWRAPPER(j);
        j->createWrapper = 0;
        return result;
    }
    case KELDCOM_CJOB_STEP_TRACK:
        debug("Creating External FCP Link", fileNameOf(j));
        return _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_ADD_FCP_TRACKS(j);
    default: return 0;
    }
}

}  // namespace

// Looks at the content first and falls back to the name only when the format is not recognised.
// The Mac type counts only for a name without an extension.
uint32_t _KELDCOM_FILE_EXT2FLAVOR(uint32_t macType, const CP_FSSPEC *file)
{
    if (!file) return 0;
    const uint32_t detected = DEF_FILEFORMATS_DETECT(file, nullptr);
    if (detected == kMovie) {
        // Described in full (the setting's default): a movie that cannot be
        // described, or one that names media in other files. Else analysed:
        // one that references media elsewhere and none of its own.
        if (gKELDCOM_ENG && !gKELDCOM_ENG->setup.fullDescription) {
            uint32_t refs = 0;
            QT_MOVIE_ANALYZE_IS_WRAPPER(file, &refs, nullptr, nullptr);
            // The two ways differ for a movie with some media of its own and some elsewhere: here
            // it stays a plain movie, while the full description below makes any referenced file
            // enough for a wrapper.
            return (refs & QT_REFS_OTHER_FILES) && !(refs & QT_REFS_OWN_MEDIA) ? kMovieWrapper : kMovie;
        }
        KELDCOM_MOVIE_INFO info;
        if (!KELDCOM_DESCRIBE_MOVIE(file, &info)) return kMovieUnreadable;
        return info.referenced.empty() ? kMovie : kMovieWrapper;
    }
    if (detected && detected != DEF_FILEFORMAT_UNKNOWN) return detected;
    std::string extension = extensionOf(pstr(file->name));
    if (extension.empty() && macType) {
        uint8_t mapped[16] = {};
        FT_OSType2EXT(macType, mapped);
        extension = pstr(mapped);
        // The lookup expects an extension without its dot.
        if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    }
    return flavourOfExtension(extension);
}

int32_t KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(uint32_t materialId, const CP_FSSPEC *file, uint16_t origin,
                                           uint32_t options, uint32_t clipId, KELDACM_IMC_MSG *message)
{
    // The braces zero the whole job: no transaction, no deadline, no cursor, and every wish for a
    // later step off.
    auto *j = new (std::nothrow) KELDCOM_CJOB{};
    if (!j) {
        CP_CORE_MESSAGEC("[CJOB] No memory for a material job", -108, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    j->materialId = materialId;
    if (file) j->file = *file;
    j->origin = origin;
    j->options = options;
    j->clipId = clipId;
    // Only the pointer is kept. With the answer option set, finish replies through it, so the
    // message must remain valid until the job ends.
    j->message = message;
    j->step = KELDCOM_CJOB_STEP_RESOLVE;
    // The setting is stored big-endian. Since retryWait stays 0, the idle lets this deadline hold
    // up the whole queue instead of moving the job aside.
    const uint32_t wait = gKELDCOM_ENG ? CORE_GET_BE32(reinterpret_cast<const uint8_t *>(
                                                           &gKELDCOM_ENG->setup.materialWait))
                                       : 0;
    if (wait) j->deadline = TIMEOUT_MARK(0, wait);
    // The two functions that queue a job at a later step pick it up as sTail right after this
    // call, so a new job has to go to the very end.
    append(j);
    return 1;
}

int32_t KELDCOM_CJOB_REQUEST(KELDACM_IMC_MSG *message, uint32_t materialId, uint32_t options, uint32_t clipId)
{
    // No file is given, so step 0 finds it from the material's record.
    return KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(materialId, nullptr, 0, options, clipId, message);
}

// Called when a requested transaction begins and again when it has ended. The begin runs one step;
// the end clears j->transaction, which is what lets the idle go on with the queue.
int32_t _KELDCOM_CJOB_TRNS(uint32_t number, int32_t msg, uintptr_t user)
{
    auto *j = reinterpret_cast<KELDCOM_CJOB *>(user);
    // The job may have been killed while its request was pending. A transaction that begins for it
    // must still be ended here, as no job is left to do so.
    if (!live(j)) {
        if (msg == kNTM_TRANSACTION_BEGIN) NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
        return 1;
    }
    if (msg == kNTM_TRANSACTION_END) {
        j->transaction = 0;
        return 1;
    }
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    j->transaction = number;
    while (j->step > KELDCOM_CJOB_STEP_SYNC && j->step < KELDCOM_CJOB_STEP_DONE && !wanted(j)) j->step++;
    if (j->step != KELDCOM_CJOB_STEP_DONE) {
        // The step is noted before it runs, and a result of 2 leaves whatever the step has set.
        // Steps not wanted were skipped just before: after step 1 with only a wrapper due, 2 and 3
        // are passed and 4 runs in this same transaction. If nothing is due, the transaction ends
        // without work.
        const int16_t step = j->step;
        const int32_t result = runStep(j);
        if (result == 0) j->step = KELDCOM_CJOB_STEP_DONE;
        else if (result == 1) j->step = int16_t(step + 1);
    }
    // Reached after a failed step too, so that the content base is not left with an open
    // transaction.
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    return 1;
}

// Does at most one thing a pass: finishes the head job or requests a transaction for it. The step
// itself runs later, in the hook.
void _KELDCOM_CJOB_IDLE(void)
{
    // A job waiting for a missing file goes behind the others until its
    // deadline passes; each job is looked at once a pass.
    for (uint32_t looked = 0; sHead && looked < sCount; looked++) {
        KELDCOM_CJOB *j = sHead;
        // While the head's transaction is pending nothing else starts, which keeps the jobs
        // strictly one at a time.
        if (j->transaction || j->busy) return;
        if (j->step == KELDCOM_CJOB_STEP_DONE) {
            finish(j);
            return;
        }
        if (j->deadline && !TIMEOUT_IS_EXPIRED(j->deadline)) {
            // Only a job waiting for its file makes way, and only if there is another to take its
            // place. With a waiting job A before B, A goes to the back and B is looked at in the
            // same pass; if both wait, the pass ends after two looks.
            if (!j->retryWait || sCount < 2) return;
            unlink(j);
            append(j);
            continue;
        }
        j->deadline = 0;
        j->retryWait = 0;
        j->transaction = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, _KELDCOM_CJOB_TRNS,
                                                      reinterpret_cast<uintptr_t>(j), 0);
        // The job stays at the head with no transaction and no deadline, so the next pass tries
        // again.
        if (!j->transaction)
            CP_CORE_MESSAGEC("[CJOB] The content base queues no transaction", -1, nullptr, KELDCOM_LOCATION, 0,
                             CP_MSG_LEVEL_ERROR);
        return;
    }
}

int32_t KELDCOM_MATERIAL_CREATE_DEFAULT_CLIP_COMPONENTS(uint32_t clipId, uint32_t materialId)
{
    if (!KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(materialId, nullptr, 0, 0, 0, nullptr)) return 0;
    // The new job is adjusted before the idle can see it. Clearing the deadline lifts the wait of
    // the settings, though jobs ahead in the list still go first. Steps 0 to 2 are skipped, so
    // step 3 starts with no material cursor open.
    KELDCOM_CJOB *j = sTail;
    j->step = KELDCOM_CJOB_STEP_COMPONENTS;
    j->deadline = 0;
    j->componentsClipId = clipId;
    j->createComponents = 1;
    return 1;
}

int32_t _KELDCOM_MATERIAL_ADD_QT_TRACK_MATERIAL(const KELDCOM_MOVIE_TRACK *track, const CP_FSSPEC *movie,
                                                uint32_t materialId, const uint8_t *name,
                                                const KELDCOM_CONTAINER_INFO *container, uint32_t status)
{
    // The arguments are tested before the call, so a refusal leaves nothing in the queue.
    if (!track || !container || !KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(materialId, movie, 0, 0, 0, nullptr)) return 0;
    KELDCOM_CJOB *j = sTail;
    j->step = KELDCOM_CJOB_STEP_TRACK;
    j->deadline = 0;
    j->hasTrack = 1;
    // Copied by value, since movieReferences passes a track from a local description that is gone
    // long before step 5 runs.
    j->track = *track;
    j->container = *container;
    j->containerId = container->id;
    j->status = status;
    if (name) memcpy(j->name, name, std::min<size_t>(name[0] + 1u, sizeof j->name));
    return 1;
}

void _KELDCOM_CJOB_DEBUG(const char *text, const uint8_t *detail, int32_t code)
{
    uint8_t t[256];
    // The prefix takes 7 of the 255 bytes, so a text is cut after 248.
    pset(t, std::string("[CJOB] ") + text, 255);
    KELDACM_IMC_DEBUG_MESSAGE(kModuleBits, t, detail, code);
}

KELDCOM_CJOB_CURSOR::KELDCOM_CJOB_CURSOR(uint32_t base, uint32_t table)
    : c(NTM_CURS_NEW(base, table, kCursorFlags, nullptr, nullptr, 0))
{
}
KELDCOM_CJOB_CURSOR::~KELDCOM_CJOB_CURSOR()
{
    if (c) NTM_CURS_DISPOSE(&c);
}

uint32_t KELDCOM_CJOB_QUERY(NTM_CURS *c, std::initializer_list<std::pair<uint32_t, uint32_t>> keys)
{
    // Rows of an earlier query are dropped first, so the count returned belongs to this one. An
    // empty key list sets no condition and gives all rows, as the flavour table needs.
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q) return 0;
    for (const auto &[field, value] : keys)
        if (!NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &value, nullptr)) {
            // The query has not reached the cursor yet and must be freed here. The 0 that follows
            // looks to the caller the same as no matching rows.
            NTM_QUERY_DISPOSE(&q);
            return 0;
        }
    NTM_CURS_SET_QUERY(c, q);
    return NTM_CURS_QUERY(c, nullptr, 1) ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
}

bool KELDCOM_CJOB_WRITE(KELDCOM_CJOB *j, NTM_CURS *c, int32_t (*op)(NTM_CURS *, int32_t))
{
    // The cursor carries the job's transaction just for this one operation and is reset whether or
    // not it succeeds. It takes the number from the job, so it belongs inside a step run by the
    // hook.
    NTM_CURS_SET_TRANSACTION(c, j->transaction);
    const int32_t done = op(c, 1);
    NTM_CURS_SET_TRANSACTION(c, 0);
    if (!done)
        CP_CORE_MESSAGEC("[CJOB] A record was not written", -1, pstr(j->name).c_str(), KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    return done;
}

uint32_t KELDCOM_CJOB_COUNT(void) { return sCount; }

// Sends no events and answers no requests. Each job leaves the list before it is freed, so a hook
// call that still arrives for it finds it no longer live.
void KELDCOM_CJOB_KILL(void)
{
    while (sHead) {
        KELDCOM_CJOB *j = sHead;
        unlink(j);
        if (j->transaction) NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, j->transaction);
        disposeJob(j);
    }
}
