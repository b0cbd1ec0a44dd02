/*
 * comclipmat.cpp -- a material's clip and its default components (comclipmat.h).
 */
#include "engine/comclipmat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/propform.h"
#include "app/remdata.h"
#include "app/vocab.h"
#include "content/clipres.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "engine/comcjob.h"
#include "engine/comdb.h"
#include "engine/comeng.h"

namespace {

// Ties a job's material to a clip, then gives that clip its component rows. The first entry point
// edits the given clip, the clips found by the material, or a new one, and leaves the clip's id in
// componentsClipId. The second reads that id, so it has to run after the first. It gathers
// candidate rows from the movie's tracks or the mapping table, strips those the clip has already
// and inserts the rest. On the cursors, list 0 holds fetched records and list 1 the edited ones
// that get written.
constexpr uint32_t kClips = KELD_COM_T_CLIP, kRows = KELD_COM_T_CLIP_MATERIAL, kMapping = CP_FOURCC("COTR");
enum : uint32_t {
    fName = KELD_COM_F_NAME,
    fNumber = CP_FOURCC("NUMB"),
    fDate = CP_FOURCC("DATE"),
    fDuration = CP_FOURCC("DURA"),
    fMax = CP_FOURCC("OFFS"),
    fFlags = CP_FOURCC("FLAG"),
    fMaterial = CP_FOURCC("MEDI"),
    fFrom = CP_FOURCC("FROM"),
    fTo = CP_FOURCC("TO  "),
    fSeen = CP_FOURCC("SEEN"),
    fKind = CP_FOURCC("KIND"),
    fClip = CP_FOURCC("CLIP"),
    fComponent = CP_FOURCC("COMP"),
    fTrack = CP_FOURCC("TRCK"),
    fOffset = CP_FOURCC("OFFS"),
    fInClip = CP_FOURCC("TRIM"),
    fFile = CP_FOURCC("FNAM"),
    fContainer = CP_FOURCC("MCON"),
    fFlavour = CP_FOURCC("FLAV"),
    fStatus = CP_FOURCC("MSTA"),
};
constexpr uint32_t kThingClip = CP_FOURCC("clip"), kOrigin = CP_FOURCC("MORI"), kString = CP_FOURCC("STRG");
constexpr char kUntitled[] = "Untitled Clip";
constexpr char kOriginText[] = "KELD";
constexpr uint32_t cVideo = CP_FOURCC("VISO"), cGraphics = CP_FOURCC("TICG"), cCaption = CP_FOURCC("CCAP"),
                   cInsert1 = CP_FOURCC("VIS1"), cInsert2 = CP_FOURCC("VIS2"), cMix = CP_FOURCC("MIXL"),
                   cTime = CP_FOURCC("TIME"), cAudio1 = CP_FOURCC("AMO1");

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

void log(const char *text, const std::string &detail)
{
    // The length is cut to 255, the most one byte can say, so the text fits behind it in 256
    // bytes.
    uint8_t d[256] = {uint8_t(std::min<size_t>(detail.size(), 255))};
    memcpy(d + 1, detail.data(), d[0]);
    _KELDCOM_CJOB_DEBUG(text, d, 0);
}

template <typename T> T get(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t i = 0)
{
    // Starts from zero, so a read that writes nothing gives 0. Code that must tell a blank field
    // from a stored 0 asks filled() as well.
    T v{};
    NTM_CURS_FIELD_GET(c, sel, field, i, &v, sizeof v);
    return v;
}
bool filled(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t i = 0)
{
    return NTM_CURS_FIELD_IS_FILLED(c, sel, field, i);
}

void setText(uint32_t clip, uint32_t property, const uint8_t *value)
{
    // The length byte is stored too, hence the + 1. An empty text writes nothing, so a property
    // the clip already has stays.
    if (value[0]) KELD_COM_PROP_SET(clip, kThingClip, value, value[0] + 1u, property, kString);
}

/* ---- step 2 ------------------------------------------------------------------------------ */

// The clips in the cursor's edited records brought in line with the
// material; whether one changed.
bool updateClips(KELDCOM_CJOB *j, NTM_CURS *clips, const CPD *duration, const std::string &logName)
{
    // Wins over the force option: durations, trims and kind are all left alone.
    if (j->options & KELDCOM_CJOB_O_KEEP_DURATION) return false;
    const bool force = j->options & KELDCOM_CJOB_O_FORCE;
    bool changed = false;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(clips, 1); i++) {
        // Force starts both out true. Without it, durations follow only where this material is the
        // clip's base, so a clip based on another keeps its timing, and the kind is filled in only
        // where blank.
        bool durations = force, kind = force;
        if (!force) {
            durations = filled(clips, 1, fMaterial, i) && get<uint32_t>(clips, 1, fMaterial, i) == j->materialId;
            kind = !filled(clips, 1, fKind, i);
        } else if (!(j->materialFlags & KELDCOM_MEDI_F_WRAPPER)) {
            // A forced job also makes this material the clip's base. A wrapper material does not:
            // the clip keeps its base and kind, though its durations are still set.
            NTM_CURS_FIELD_SET_BY_VAL(clips, 1, fMaterial, i, j->materialId);
        } else {
            kind = false;
        }
        if (durations && duration) {
            uint32_t flags = get<uint32_t>(clips, 1, fFlags, i);
            if (flags & KELDCOM_CLIP_F_FOLLOWS_MATERIAL) {
                log("Set Clip Duration as Material", logName);
                NTM_CURS_FIELD_SET_EXTENDED(clips, 1, fDuration, i, duration, sizeof *duration, 0);
                NTM_CURS_FIELD_SET_BY_VAL(clips, 1, fFrom, i, 0u);
                NTM_CURS_FIELD_SET_BY_VAL(clips, 1, fTo, i, 0u);
            } else {
                log("Adjust Clip Trim to Material", logName);
                const CPD own = get<CPD>(clips, 1, fDuration, i);
                // The tail trim is what remains of the material after the head trim and the clip's
                // own length: 100 frames, a clip of 60 and a head trim of 10 leave 30. A material
                // that is too short gives a negative number, which is why the sum is signed; 50 -
                // 60 - 10 = -20 is stored as 0.
                const int64_t out = int64_t(CPD_TO_FRAMES(duration)) - CPD_TO_FRAMES(&own) -
                                    get<uint32_t>(clips, 1, fFrom, i);
                NTM_CURS_FIELD_SET_BY_VAL(clips, 1, fTo, i, uint32_t(std::max<int64_t>(out, 0)));
            }
            NTM_CURS_FIELD_SET_EXTENDED(clips, 1, fMax, i, duration, sizeof *duration, 0);
            flags &= ~KELDCOM_CLIP_F_DIRTY;
            NTM_CURS_FIELD_SET_BY_VAL(clips, 1, fFlags, i, flags);
            changed = true;
        }
        // A job without a flavour gives 0, which is not written, so it cannot wipe a kind the clip
        // has.
        const uint16_t clipKind = uint16_t(j->flavour ? KELD_COM_CLIPKIND_FROM_FLAVOR(j->flavour) : 0);
        if (kind && clipKind) NTM_CURS_FIELD_SET_EXTENDED(clips, 1, fKind, i, &clipKind, sizeof clipKind, 0);
    }
    return changed;
}

}  // namespace

// Returns 1 on each path, also when the record, the cursor or a new id cannot be had.
// createComponents, set once a clip is settled, marks that there is work for the component step.
int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL2CLIP(KELDCOM_CJOB *j)
{
    NTM_CURS *m = j->material;
    if (!m || !NTM_CURS_RECORD_COUNT(m, 0)) return 1;
    const int32_t sel = NTM_CURS_RECORD_COUNT(m, 1) ? 1 : 0;
    uint8_t nameBytes[64] = {};
    NTM_CURS_FIELD_GET(m, sel, fName, 0, nameBytes, sizeof nameBytes);
    const std::string name = nameBytes[0] ? pstr(nameBytes) : kUntitled;
    const bool hasDuration = filled(m, sel, fDuration);
    const CPD duration = get<CPD>(m, sel, fDuration);
    const uint32_t master = get<uint32_t>(m, sel, fMaterial);
    const bool force = j->options & KELDCOM_CJOB_O_FORCE;
    // Without force, a material with another master, a blank master field or the keep-duration
    // option leaves the clip's fields alone and only asks for components on a given clip. Material
    // 7 with master 5 stops here; with master 7 it goes on.
    if (!force && ((j->options & KELDCOM_CJOB_O_KEEP_DURATION) || !filled(m, sel, fMaterial) ||
                   master != j->materialId)) {
        if (j->clipId) {
            j->componentsClipId = j->clipId;
            j->createComponents = 1;
            log("Attaching More Material to Clip", name);
        }
        return 1;
    }
    const std::string logName = j->props.baseName[0] ? pstr(j->props.baseName) : name;
    KELDCOM_CJOB_CURSOR clips(KELD_COM_BASE_ID, kClips);
    if (!clips.c) return 1;
    NTM_CURS *c = clips.c;
    bool forProps = false, changed = false, created = false;
    const CPD *materialDuration = hasDuration ? &duration : nullptr;
    // The given clip comes first. If it cannot be fetched, the search by base material takes over,
    // and failing that a new clip is made.
    if (j->clipId && NTM_CURS_FETCH_BY_ID(c, &j->clipId, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1) {
        log("Attaching Material to Clip", logName);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0)) return 1;
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fSeen, 0, KELDCOM_CLIP_ANALYSE);
        updateClips(j, c, materialDuration, logName);
        j->componentsClipId = j->clipId;
        forProps = changed = true;
    } else if (KELDCOM_CJOB_QUERY(c, {{fMaterial, j->materialId}})) {
        log("Found Clip for Material", logName);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) return 1;
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fSeen, 0, KELDCOM_CLIP_ANALYSE);
        updateClips(j, c, materialDuration, logName);
        // Several clips can share this base material. updateClips() went over all edited ones, but
        // only the first one's id enters the job, so that clip alone gets components.
        j->clipId = j->componentsClipId = get<uint32_t>(c, 1, NTM_HEADER_ID);
        changed = true;
    } else {
        log("Creating New Clip From Material", logName);
        NTM_CURS_DATA_DISPOSE(c, 1);
        const uint32_t id = NTM_CURS_GET_NEW_ID(c);
        if (id == NTM_NONE || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) return 1;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, sizeof id, NTM_CURS_SET_QUIET);
        // Material and flags must be set before updateClips() runs: without force it compares this
        // material with the job's, and it chooses between full duration and trim by the flags.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMaterial, 0, j->materialId);
        uint8_t clipName[64] = {uint8_t(std::min<size_t>(logName.size(), 63))};
        memcpy(clipName + 1, logName.data(), clipName[0]);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fName, 0, clipName, clipName[0] + 1u, 0);
        if (j->props.number[0])
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fNumber, 0, j->props.number, j->props.number[0] + 1u, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, 0, &j->fileDate, sizeof j->fileDate, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFrom, 0, 0u);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTo, 0, 0u);
        // 0x50 contains bit 0x40, so with either value the new clip counts as following the
        // material and updateClips() takes its full-duration branch.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlags, 0,
                                  (j->options & KELDCOM_CJOB_O_CLIP_0x50) ? uint32_t(KELDCOM_CLIP_F_FOLLOWS_0x10)
                                                                           : uint32_t(KELDCOM_CLIP_F_FOLLOWS_MATERIAL));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fSeen, 0, KELDCOM_CLIP_ANALYSE);
        updateClips(j, c, materialDuration, logName);
        j->componentsClipId = id;
        forProps = created = true;
    }
    j->createComponents = 1;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++) {
        // Fills a blank maximum where updateClips() left the timing alone, for instance because of
        // the keep-duration option. A stored value is kept.
        if (hasDuration && !filled(c, 1, fMax, i) && j->status == KELDCOM_MSTA_READY) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fMax, i, &duration, sizeof duration, 0);
            changed = true;
        }
        // Clips found by their material keep the text properties they have; a given or new clip
        // takes the file's.
        if (!forProps) continue;
        const uint32_t clip = get<uint32_t>(c, 1, NTM_HEADER_ID, i);
        setText(clip, CP_FOURCC("ARTI"), j->props.artist);
        setText(clip, CP_FOURCC("TITL"), j->props.title);
        setText(clip, CP_FOURCC("ALBU"), j->props.album);
        setText(clip, CP_FOURCC("MCLS"), j->props.mediaClass);
    }
    // A new clip is not in the base yet, so the insert has to win even when the loop above set
    // changed.
    if (created) KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_INSERT);
    else if (changed) KELDCOM_CJOB_WRITE(j, c, NTM_CURS_SELECTION_MODIFY);
    if (changed) j->events |= KELDCOM_CJOB_E_CLIP;
    return 1;
}

/* ---- step 3 ------------------------------------------------------------------------------ */

namespace {

struct Row {
    uint32_t component, track, material;
};

// The movie's rows by its tracks; false when it cannot be described.
bool movieRows(const KELDCOM_CJOB *j, const CP_FSSPEC *file, bool graphics, std::vector<Row> *rows,
               bool *timecode)
{
    KELDCOM_MOVIE_INFO info;
    if (!KELDCOM_DESCRIBE_MOVIE(file, &info)) return false;
    std::vector<KELDCOM_MOVIE_TRACK> tracks;
    bool stereo = false;
    for (const KELDCOM_MOVIE_TRACK &t : info.tracks) {
        // Left out before positions are counted, so that such a track does not shift the defaults
        // below.
        if (t.code == KELDCOM_TRACK_VIDEO2 && !(t.flags & 1)) continue;
        stereo |= t.code == KELDCOM_TRACK_SOUND2;
        tracks.push_back(t);
    }
    for (size_t i = 0; i < tracks.size(); i++) {
        const uint32_t code = tracks[i].code;
        Row r{0, 0, j->materialId};
        // Position supplies a default for unknown codes, and a known code replaces it below. Two
        // tracks with unknown codes give 'VISO' and 'MIXL'; the third of three gives no row.
        if (i == 0) r = {cVideo, KELDCOM_TRACK_VIDEO1, j->materialId};
        else if (i == 1 && tracks.size() == 2) r = {cMix, KELDCOM_TRACK_SOUND1, j->materialId};
        const bool sound = code >= KELDCOM_TRACK_SOUND1 && code <= KELDCOM_TRACK_SOUND8;
        bool named = true;
        // stereo was settled over all kept tracks first, so sound 1 knows of a sound 2 that comes
        // later. Video 1, sound 1 and sound 2 give 'VISO', 'AMO1' and 'AMO2'; without sound 2 they
        // give 'VISO' and 'MIXL'.
        if (code == KELDCOM_TRACK_VIDEO1) r.component = graphics ? cGraphics : cVideo;
        else if (code == KELDCOM_TRACK_VIDEO2) r.component = (j->container.flags & 0x40) ? cCaption : cInsert1;
        else if (code == KELDCOM_TRACK_VIDEO3) r.component = cInsert2;
        else if (code == KELDCOM_TRACK_SOUND1) r.component = stereo ? cAudio1 : cMix;
        else if (sound) r.component = cAudio1 + (code - KELDCOM_TRACK_SOUND1);   // 'AMO2'..'AMO8'
        else if (code == KELDCOM_TRACK_TIMECODE) r.component = cTime;
        else named = false;
        if (named) r.track = code;
        *timecode |= code == KELDCOM_TRACK_TIMECODE;
        // A track no code names and no default covers makes no row.
        if (r.component) rows->push_back(r);
    }
    return true;
}

// The clip's origin: "KELD" and the file's preset time code.
void setOrigin(uint32_t clip, const CP_FSSPEC *file)
{
    // The value starts zeroed, with length byte 4 and the text behind it. The time code area stays
    // zero if the file yields none.
    uint8_t value[KELDCOM_MORI_SIZE] = {uint8_t(sizeof kOriginText - 1)};
    memcpy(value + 1, kOriginText, sizeof kOriginText - 1);
    SMPTERec tc{};
    if (KELDCOM_MOVIE_START_TC(file, &tc)) memcpy(value + KELDCOM_MORI_TC_AT, &tc, sizeof tc);
    KELD_COM_PROP_SET(clip, kThingClip, value, sizeof value, kOrigin, kOrigin);
}

void mappingRows(const KELDCOM_CJOB *j, uint32_t flavour, std::vector<Row> *rows)
{
    KELDCOM_CJOB_CURSOR map(KELDREM_BASE_ID, kMapping);
    if (!map.c) return;
    const uint32_t n = KELDCOM_CJOB_QUERY(map.c, {{fFlavour, flavour}});
    for (uint32_t i = 0; i < n; i++)
        rows->push_back({get<uint32_t>(map.c, 0, fComponent, i), get<uint32_t>(map.c, 0, fTrack, i), j->materialId});
}

uint32_t baseFlavour(uint32_t component)
{
    // 0 means unknown or without a base flavour. The matching tests for it, so two unknown
    // components are not taken for equal.
    KELD_COMP_INFO info{};
    return KELD_COMP_GET_INFO(component, &info) ? info.baseFlavor : 0;
}

// Drops the new rows the clip has already; with matching, a new row takes
// the code of the first existing one of its base flavour.
void againstExisting(std::vector<Row> *fresh, const std::vector<Row> &existing, bool matching)
{
    // Component and material identify a row; the track is not compared. A new 'VISO' of material 7
    // is dropped if the clip has that pair on another track, but kept beside a 'VISO' of material
    // 5.
    auto same = [&](const Row &r) {
        return std::any_of(existing.begin(), existing.end(),
                           [&](const Row &e) { return e.component == r.component && e.material == r.material; });
    };
    fresh->erase(std::remove_if(fresh->begin(), fresh->end(), same), fresh->end());
    std::vector<Row> kept;
    for (Row r : *fresh) {
        bool drop = false, renamed = false;
        for (const Row &e : existing) {
            if (e.component == r.component && e.material == r.material) {
                drop = true;
                break;
            }
            // The caller sorted existing by track, so the code comes from the lowest track with
            // this base flavour. renamed keeps later rows from changing it again.
            if (matching && !renamed && e.component != r.component && baseFlavour(e.component) &&
                baseFlavour(e.component) == baseFlavour(r.component)) {
                r.component = e.component;
                renamed = true;
            }
        }
        if (!drop) kept.push_back(r);
    }
    *fresh = kept;
}

}  // namespace

int32_t _KELDCOM_CJOB_SYNCHRONIZE_MATERIAL_CREATECOMPONENTS(KELDCOM_CJOB *j)
{
    KELDCOM_CJOB_CURSOR rowsCursor(KELD_COM_BASE_ID, kRows);
    NTM_CURS *rows = rowsCursor.c;
    if (!rows) return 0;
    const uint32_t clip = j->componentsClipId;
    // One row linking material and clip counts as done, so a repeated job adds nothing. The
    // all-components option skips this and leaves duplicates to againstExisting().
    if (!(j->options & KELDCOM_CJOB_O_ALL_COMPONENTS) && KELDCOM_CJOB_QUERY(rows, {{fMaterial, j->materialId}, {fClip, clip}}))
        return 1;
    if (!_KELDCOM_CJOB_OPEN_MATERIAL(j)) return 0;
    NTM_CURS *m = j->material;
    const int32_t sel = NTM_CURS_RECORD_COUNT(m, 1) ? 1 : 0;
    uint8_t fileName[64] = {};
    NTM_CURS_FIELD_GET(m, sel, fFile, 0, fileName, sizeof fileName);
    const uint32_t containerId = get<uint32_t>(m, sel, fContainer), flavour = get<uint32_t>(m, sel, fFlavour),
                   master = get<uint32_t>(m, sel, fMaterial);

    std::vector<Row> fresh;
    bool described = false, timecode = false;
    CP_FSSPEC file{};
    // The order matters: the file is located through the container resolved just before it, and
    // movieRows() reads that container's flags. If a test here fails, the mapping supplies the
    // rows.
    if (KELDCOM_FLAVOUR_IS_MOVIE(flavour) && fileName[0] && containerId &&
        KELDCOM_RESOLVE_CONTAINER(0, containerId, &j->container) &&
        KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&j->container, fileName, &file, nullptr, 0)) {
        bool graphics = false;
        // A material with another master checks that master's rows on this clip; one 'TICG' among
        // them makes its own video 1 'TICG' too.
        if (master && master != j->materialId) {
            const uint32_t n = KELDCOM_CJOB_QUERY(rows, {{fClip, clip}, {fMaterial, master}});
            for (uint32_t i = 0; i < n; i++) graphics |= get<uint32_t>(rows, 0, fComponent, i) == cGraphics;
        }
        described = true;
        if (movieRows(j, &file, graphics, &fresh, &timecode) && timecode) setOrigin(clip, &file);
    }
    if (!described) mappingRows(j, flavour, &fresh);

    std::vector<Row> existing;
    const uint32_t n = KELDCOM_CJOB_QUERY(rows, {{fClip, clip}});
    std::vector<uint32_t> placeholders;   // rows without a material
    for (uint32_t i = 0; i < n; i++) {
        existing.push_back({get<uint32_t>(rows, 0, fComponent, i), get<uint32_t>(rows, 0, fTrack, i),
                            get<uint32_t>(rows, 0, fMaterial, i)});
        if (!existing.back().material) placeholders.push_back(get<uint32_t>(rows, 0, NTM_HEADER_ID, i));
    }
    if (!existing.empty()) {
        auto byTrack = [](const Row &a, const Row &b) { return a.track < b.track; };
        std::stable_sort(existing.begin(), existing.end(), byTrack);
        std::stable_sort(fresh.begin(), fresh.end(), byTrack);
        againstExisting(&fresh, existing, true);
        // Placeholders go only when a new row is about to be added. An existing 'VISO' with
        // material 0 does not equal a new 'VISO' with material 9, so the new row survives and the
        // placeholder is deleted.
        if (!fresh.empty() && !placeholders.empty()) {
            NTM_CURS_DATA_DISPOSE(rows, 0);
            if (NTM_CURS_FETCH_BY_ID(rows, placeholders.data(), uint32_t(placeholders.size()), 1, 0) &&
                NTM_CURS_RECORD_TO_SELECTION(rows, rows, 0, 1))
                KELDCOM_CJOB_WRITE(j, rows, NTM_CURS_SELECTION_DELETE);
        }
    }
    if (fresh.empty()) return 1;
    NTM_CURS_DATA_DISPOSE(rows, 1);
    // Ids come as one run: three rows starting at 500 get 500, 501 and 502. On failure the job
    // goes on without new rows.
    const uint32_t first = NTM_CURS_GET_NEW_IDS(rows, uint32_t(fresh.size()));
    if (first == NTM_NONE || !NTM_CURS_SELECTION_CREATE(rows, uint32_t(fresh.size()), 0)) return 1;
    for (uint32_t i = 0; i < fresh.size(); i++) {
        const uint32_t id = first + i;
        NTM_CURS_FIELD_SET_EXTENDED(rows, 1, NTM_HEADER_ID, i, &id, sizeof id, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fClip, i, clip);
        NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fMaterial, i, fresh[i].material);
        NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fComponent, i, fresh[i].component);
        NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fTrack, i, fresh[i].track);
        NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fInClip, i, 0u);
        NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fOffset, i, 0u);
    }
    KELDCOM_CJOB_WRITE(j, rows, NTM_CURS_SELECTION_INSERT);
    return 1;
}
