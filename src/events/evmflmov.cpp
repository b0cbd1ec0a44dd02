/*
 * evmflmov.cpp -- the work of a started flattener (see evmflat.h): the
 * reference movie appended track by track and content by content from the
 * timeline's clips, its component rows, the graphics sequence events, the
 * volume and pan tween tracks, and the renders into the destination's
 * audio, video and clip formats with their completions.
 *
 * Source movies are opened once per clip and kept until the clean-up;
 * containers are resolved once per container in a row.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/appl.h"
#include "app/imc.h"
#include "content/clipres.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "events/evmflat.h"
#include "media/dataformat.h"
#include "media/movie.h"
#include "media/qtmovie.h"
#include "media/qtmtools.h"
#include "media/qtsave.h"
#include "media/qttween.h"
#include "players/mprspec.h"
#include "render/prmapi.h"
#include "routers/rvp.h"
#include "routers/rvpstore.h"

namespace {

constexpr uint32_t kVISO = CP_FOURCC("VISO"), kTITL = CP_FOURCC("TITL"), kTIME = CP_FOURCC("TIME"),
                   kMIXL = CP_FOURCC("MIXL"), kVIDE = CP_FOURCC("VIDE"), kAUS1 = CP_FOURCC("AUS1");
constexpr uint32_t kMooV = CP_FOURCC("MooV"), kMooW = CP_FOURCC("MooW"), kTPIC = CP_FOURCC("TPIC"),
                   kKGGS = CP_FOURCC("KGGS");
constexpr uint32_t kCOME = CP_FOURCC("COME"), kCLIP = CP_FOURCC("CLIP"), kMEDI = CP_FOURCC("MEDI"),
                   kCOMP = CP_FOURCC("COMP"), kTRCK = CP_FOURCC("TRCK"), kTRIM = CP_FOURCC("TRIM"),
                   kOFFS = CP_FOURCC("OFFS"), kNAME = CP_FOURCC("NAME"), kTO = CP_FOURCC("TO  "),
                   kDURA = CP_FOURCC("DURA"), kFLAG = CP_FOURCC("FLAG");
constexpr uint32_t kMaterialProxy = 0x1, kContainerSkip = 0x200, kContainerMediaFolder = 0x40;
constexpr uint32_t kTrackEnabled = 0x1, kClipFlagFlattened = 8;
// The upper half of a track id tells the kind and the lower half counts from 1, so there is room
// here for eight video ids and ten audio ids.
constexpr uint32_t kVideoFirst = 0x10001, kVideoLast = 0x10008, kAudioFirst = 0x20001, kAudioLast = 0x2000A;
constexpr uint32_t kTweenFirst = 0x40001, kTextTrack = 0x50001, kTimecodeTrack = 0x60001;
constexpr uint32_t kAudioTrackLast = 0x30000;
constexpr uint32_t kGraphicsContainerRequest = 6;
constexpr uint32_t kTimeMode30 = 8;   // the time mode a 30-frame movie counts in
constexpr uint16_t kDefaultWidth = 720, kDefaultHeight = 576;
constexpr uint32_t kTweenOpenFlags = 0x4C00;
constexpr uint32_t kMaterialFlags = 0x100, kStatusReady = 2;
constexpr uint16_t kAudioKindKeep = 16;
constexpr uint16_t kStepRender = 1, kStepFinal = 4, kStepDv = 5;

void log(const char *text, const char *info, int32_t code) { _KELDEVM_TL_FLATTEN_LOG(text, info, code); }

// Turns a length-prefixed string into a std::string; the byte in front is the length and is not
// copied.
std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Frames since the start of day 0, with a negative day counted as 0. The length of a day follows
// the current SMPTE format: at 25 frames a second it is 2160000, so day 1 at 00:00:01:00 gives
// 2160025.
uint64_t framesOf(const CPT &t)
{
    const uint64_t perDay = uint64_t(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perDay);
    const SMPTERec tc = CPT_TC(&t);
    return uint64_t(std::max<int32_t>(t.day, 0)) * perDay + SMPTE_TIME2FRAMES(&tc);
}

/* ---- clips and materials ---------------------------------------------------------------------- */

KELDEVM_FLAT_CLIP *clipOf(KELDEVM_FLATTENER *f, uint32_t clipId)
{
    // The clip list serves as a cache. A clip whose materials could not be read is stored as well,
    // with empty lists, so the database is not asked for it again during the run.
    for (KELDEVM_FLAT_CLIP &c : f->clips)
        if (c.clipId == clipId) return &c;
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint16_t count = 0;
    KELDCOM_CLIP2MATERIALS(nullptr, clipId, &specs, &count, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    KELDEVM_FLAT_CLIP c{clipId, {}, {}, nullptr, -1};
    if (specs && count) {
        // Full-quality materials come first and, among them, the highest bandwidth, which lets
        // materialFor take the first one that fits.
        _KELDEVM_TL_FLATTEN_ORDER_CLIPMATERIALS(specs, count, 1);
        for (uint16_t i = 0; i < count; i++) {
            // The stored material is a copy. Its data block is copied into a vector and then
            // disposed, and the copy's handle is set to 0 so that nothing refers to the released
            // block.
            KELD_MATERIAL_SPEC m = specs[i];
            std::vector<uint8_t> data;
            uint32_t size = 0;
            if (m.dataBlock)
                if (const void *p = KELD_MATERIAL_DATA_GET(m.dataBlock, &size))
                    data.assign(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + size);
            KELD_MATERIAL_DATA_DISPOSE(&specs[i].dataBlock);
            m.dataBlock = 0;
            m.dataSize = uint32_t(data.size());
            c.materials.push_back(m);
            // An entry is added even when there is no data, because data[i] has to belong to
            // materials[i].
            c.data.push_back(std::move(data));
        }
    }
    if (specs) MEM_DISPOSE_PTR(&specs);
    f->clips.push_back(std::move(c));
    return &f->clips.back();
}

// The file of a material, its container read again only when it differs
// from the last one; false for a container that is to be skipped.
struct ContainerCache {
    uint32_t id = 0;
    bool ok = false;
    KELDCOM_CONTAINER_INFO info{};
    bool fileOf(const KELD_MATERIAL_SPEC &m, CP_FSSPEC *spec)
    {
        // A failed lookup is remembered like a good one, so a row of materials in an unreachable
        // container costs one attempt. Id 0 is looked up each time, since it also stands for the
        // empty cache.
        if (m.containerId != id || !id) {
            id = m.containerId;
            ok = KELDCOM_RESOLVE_CONTAINER(0, id, &info) != 0;
        }
        if (!ok || (info.flags & kContainerSkip)) return false;
        return KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, m.fileName, spec, nullptr) != 0;
    }
};

bool usable(const KELDEVM_FLATTENER *f, const KELD_MATERIAL_SPEC &m, uint32_t trackKind)
{
    // Decides by flavour which materials the options let in. A 'MooV' on a title track counts as a
    // still and needs the stills option, while on other tracks it is accepted as a movie.
    if (m.flavor == kKGGS) return (f->options & KELDEVM_FLAT_O_GRAPHICS) != 0;
    if (m.flavor == kTPIC) return (f->options & KELDEVM_FLAT_O_STILLS) != 0;
    if (m.flavor == kMooV && trackKind == kTITL) return (f->options & KELDEVM_FLAT_O_STILLS) != 0;
    return m.flavor == kMooV || m.flavor == kMooW;
}

int32_t materialFor(const KELDEVM_FLATTENER *f, const KELDEVM_FLAT_CLIP &c, uint32_t component, uint32_t trackKind)
{
    // Returns the index of the first match, or -1. As the list is sorted, that is the best one:
    // with full materials of bandwidth 8000 and 2000 and a proxy, index 0 is the 8000 one. An
    // index is returned because the caller needs it for the data and for movieIndex as well.
    for (size_t i = 0; i < c.materials.size(); i++) {
        const KELD_MATERIAL_SPEC &m = c.materials[i];
        if (m.component != component) continue;
        if ((m.materialFlags & kMaterialProxy) && !(f->options & KELDEVM_FLAT_O_PROXIES)) continue;
        if (usable(f, m, trackKind)) return int32_t(i);
    }
    return -1;
}

/* ---- graphics ------------------------------------------------------------------------------------ */

void graphicsOf(KELDEVM_FLATTENER *f, const KELDEVM_FLAT_CLIP &c, size_t material, const ContentData &content)
{
    // The container's id is asked for when the first graphics content turns up. The request waits,
    // so the reply hook can have filled in graphicsContainer by the time the sequence is written;
    // while it is still 0, the next graphics content asks again.
    if (!f->graphicsContainer)
        KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, kGraphicsContainerRequest, nullptr, 0,
                         _KELDEVM_TL_FLATTEN_DO_GS_IMCM_REPLY_HOOK, f->id, KELDACM_IMC_F_WAIT);
    const std::vector<uint8_t> &data = c.data[material];
    uint32_t count = 0;
    // The block is checked here because the writer later trusts its count and reads that many tags
    // without looking at the size.
    if (data.empty() || !KELDEVM_GS_TAG_COUNT(data.data(), uint32_t(data.size()), &count)) return;
    // The count as the writer reads it.
    memcpy(const_cast<uint8_t *>(data.data()) + KELDEVM_GS_COUNT_AT, &count, 4);
    // Each content gives two events on the same block, shown at its start and hidden at its end.
    // They hold plain pointers into the clip's data, so f->clips must not be cleared before the
    // sequence file is written.
    f->graphics.push_back({content.start, 0, 0, data.data()});
    f->graphics.push_back({content.end, 1, 0, data.data()});
}

/* ---- the component rows -------------------------------------------------------------------------- */

void componentRow(KELDEVM_FLATTENER *f, uint32_t component, uint32_t track)
{
    // Takes over the first row not used in this run, whatever it held before, and keeps its
    // database id, so the row is rewritten instead of being deleted and inserted. A row added to
    // the list has id 0, which writeComponents takes as new.
    for (KELDEVM_FLAT_COMPONENT &c : f->components)
        if (!c.used) {
            c.component = component;
            c.track = track;
            c.used = 1;
            return;
        }
    f->components.push_back({0, component, track, 1});
}

// Sets the six fields of a row in the cursor's selection; nothing reaches the database until the
// caller modifies or inserts the selection.
bool setRow(NTM_CURS *c, uint32_t i, const KELDEVM_FLATTENER *f, const KELDEVM_FLAT_COMPONENT &k)
{
    return NTM_CURS_FIELD_SET_BY_VAL(c, 1, kCLIP, i, f->clipId) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kMEDI, i, f->materialId) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kCOMP, i, k.component) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kTRCK, i, k.track) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kTRIM, i, 0) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kOFFS, i, 0);
}

// Brings the database in line with the list in three steps: delete, rewrite, insert. Each step has
// its own progress flag, and one with nothing to do still counts as done if the cursor could be
// made.
void writeComponents(KELDEVM_FLATTENER *f)
{
    std::vector<uint32_t> surplus;
    // These point into f->components, so the list must not grow or shrink until all rows are
    // written; the unused rows are erased at the very end.
    std::vector<const KELDEVM_FLAT_COMPONENT *> kept, fresh;
    for (const KELDEVM_FLAT_COMPONENT &c : f->components) {
        if (!c.used && c.id) surplus.push_back(c.id);
        else if (c.used && c.id) kept.push_back(&c);
        else if (c.used) fresh.push_back(&c);
    }
    // Surplus rows.
    NTM_CURS *c = KELDCOM_ROWS_NEW(kCOME, KELD_COM_NO_TURN);
    if (c && (surplus.empty() || KELDCOM_ROWS_DELETE(c, surplus))) f->progress |= KELDEVM_FLAT_P_COMPONENTS_DELETED;
    else f->failed = 1;
    // Rows written back.
    bool ok = c != nullptr;
    for (const KELDEVM_FLAT_COMPONENT *k : kept) {
        uint32_t id = k->id;
        // Exactly one record must come back for the id. A row that has vanished ends the
        // rewriting, and the rows after it are not tried.
        ok = ok && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1 &&
             KELDCOM_ROWS_SELECT(c, 0) && setRow(c, 0, f, *k) && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    }
    if (ok) f->progress |= KELDEVM_FLAT_P_COMPONENTS_WRITTEN;
    else f->failed = 1;
    // New rows.
    ok = c != nullptr;
    if (ok && !fresh.empty()) {
        // The cursor still holds the last row fetched above; that is dropped before a selection
        // for the new rows is made.
        NTM_CURS_DATA_DISPOSE(c, 1);
        ok = NTM_CURS_SELECTION_CREATE(c, uint32_t(fresh.size()), 1) != 0;
        // All new rows are filled in first and inserted by one call, so a field that cannot be set
        // means that none of them is inserted.
        for (uint32_t i = 0; ok && i < fresh.size(); i++) ok = setRow(c, i, f, *fresh[i]);
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    }
    if (ok) f->progress |= KELDEVM_FLAT_P_COMPONENTS_NEW;
    else f->failed = 1;
    if (c) NTM_CURS_DISPOSE(&c);
    if (!ok) log("Flatten: the component rows were not written", nullptr, -1);
    f->components.erase(std::remove_if(f->components.begin(), f->components.end(),
                                       [](const KELDEVM_FLAT_COMPONENT &k) { return !k.used; }),
                        f->components.end());
}

// Writes the finished movie's duration into the output clip's row, and the name too when named is
// set. Success is shown by the clip's progress flag; a failure is logged and leaves the flag
// unset.
void updateClip(KELDEVM_FLATTENER *f, bool named)
{
    NTM_CURS *c = KELDCOM_ROWS_NEW(kCLIP, KELD_COM_NO_TURN);
    uint32_t id = f->clipId;
    bool ok = c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1 &&
              KELDCOM_ROWS_SELECT(c, 0);
    // The present flags are read first so that the flattened bit is added to them: 0x3 becomes
    // 0xB.
    const uint32_t flags = ok ? KELDCOM_ROWS_WORD(c, 1, kFLAG, 0) : 0;
    ok = ok && (!named || NTM_CURS_FIELD_SET_EXTENDED(c, 1, kNAME, 0, f->outputName, f->outputName[0] + 1u, NTM_CURS_SET_QUIET)) &&
         NTM_CURS_FIELD_SET_BY_VAL(c, 1, kTO, 0, 0) &&
         NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDURA, 0, &f->movieDuration, sizeof(CPD), NTM_CURS_SET_QUIET) &&
         NTM_CURS_FIELD_SET_EXTENDED(c, 1, kOFFS, 0, &f->movieDuration, sizeof(CPD), NTM_CURS_SET_QUIET) &&
         NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFLAG, 0, flags | kClipFlagFlattened) && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    if (c) NTM_CURS_DISPOSE(&c);
    if (ok) f->progress |= KELDEVM_FLAT_P_CLIP;
    else log("Flatten: the output clip was not written", nullptr, -1);
}

/* ---- appending ------------------------------------------------------------------------------------- */

struct Build {
    // What one run carries from track to track. The flattener is borrowed; the output movie is
    // made and disposed by _KELDEVM_TL_FLATTEN_DO_QTANDOMNEON.
    KELDEVM_FLATTENER *f;
    QT_MOVIE *out;
    ContainerCache containers;
    // Output track id of the first 'VISO' track that got content, 0 until then.
    uint32_t firstVideo = 0;
    bool videoMerged = false;   // a 'VISO' track took the first video track's id
    bool used = false;          // some content was appended
    // The start of the flattened range in frames; it is taken off each content's start to get the
    // place in the movie.
    uint64_t rangeStart = 0;
    int16_t width = kDefaultWidth, height = kDefaultHeight;
};

// Puts one content into the output movie, or into the graphics events. A content that fails marks
// the run as failed and returns, so the ones after it are still tried.
void appendContent(Build &b, KELDEVM_FLAT_TRACK &t, size_t index)
{
    KELDEVM_FLATTENER *f = b.f;
    const ContentData &content = t.contents[index];
    const uint32_t kind = t.info.componentId;
    // A content may name a source component of its own; 0 means that of the track it lies on.
    const uint32_t component = content.sourceComponentId ? content.sourceComponentId : kind;
    KELDEVM_FLAT_CLIP *clip = clipOf(f, content.sourceClipId);
    const int32_t mi = materialFor(f, *clip, component, kind);
    if (mi < 0) {
        f->failed = 1;
        log("Error finding clip materials for timeline track.", text(content.name).c_str(), -1);
        return;
    }
    const KELD_MATERIAL_SPEC &m = clip->materials[size_t(mi)];
    // Graphics go into the sequence file and not into the movie, so they neither set b.used nor
    // get a component row.
    if (m.flavor == kKGGS) {
        graphicsOf(f, *clip, size_t(mi), content);
        return;
    }
    CP_FSSPEC spec{};
    // A content in a container to be skipped, or with a file that cannot be resolved, is left out
    // without marking the run as failed.
    if (!b.containers.fileOf(m, &spec)) return;
    // The first material used from a clip has its movie kept open, and movieIndex remembers which
    // one that was.
    if (!clip->movie) {
        clip->movie = QT_MOVIE_OPEN(&spec, QT_MOVIE_F_INACTIVE);
        clip->movieIndex = mi;
    }
    // When the content needs another material of the clip, the open movie is the wrong one and the
    // file specification alone is passed.
    QT_MOVIE *source = clip->movieIndex == mi ? clip->movie : nullptr;
    // A merged video track may already hold pictures at this place, so there the append has to
    // overwrite.
    uint32_t options = QT_APPEND_HIGH_QUALITY | (b.videoMerged ? QT_APPEND_LETTERBOX | QT_APPEND_OVERWRITE : QT_APPEND_LETTERBOX);
    if (kind == kTITL) options |= m.track == kTextTrack ? QT_APPEND_MODE_BLEND : QT_APPEND_MODE_ALPHA;
    const uint64_t start = framesOf(content.start);
    // With a range starting at frame 90000, a content at 90250 lands on frame 250; one that starts
    // before the range lands on 0 instead of wrapping round.
    const uint32_t destIn = uint32_t(start > b.rangeStart ? start - b.rangeStart : 0);
    const uint32_t duration = CPD_TO_FRAMES(&content.duration);
    const uint32_t srcIn = CPD_TO_FRAMES(&content.sourceIn);
    // A rate of 0 means that no speed was set and is treated like 1.
    const bool plain = content.rate == 0 || content.rate == 1;
    const uint32_t before = t.outputId;
    bool ok;
    if (plain) {
        // The output id is passed by address: it is 0 for the first content of a fresh track, and
        // the id that comes back leads the later contents into the same output track.
        ok = QT_MOVIE_APPEND_MOVIE_TRACK(&spec, b.out, m.track, &t.outputId, srcIn, duration, destIn, duration, source,
                                         options, b.width, b.height, 0, nullptr);
        if (!ok) {
            const std::string what = text(f->timelineName) + " - " + text(content.name);
            log("Error while creating movie tracks.", what.c_str(), -1);
        } else if ((f->options & KELDEVM_FLAT_O_TIMECODE) && kind == kVISO) {
            // The source's time-code track is copied alongside the picture. Its result is not
            // looked at, so a source without one does not fail the content.
            uint32_t tc = kTimecodeTrack;
            QT_MOVIE_APPEND_MOVIE_TRACK(&spec, b.out, kTimecodeTrack, &tc, srcIn, duration, destIn, duration, source, 0,
                                        0, 0, 0, nullptr);
        }
    } else {
        // The source frames needed to fill the duration: 100 frames at rate 2 take 200 source
        // frames, at 0.5 they take 50. The sign of the rate is dropped, and a product below 1 is
        // raised to one frame.
        const uint32_t length = std::max<uint32_t>(1, uint32_t(double(duration) * std::fabs(double(content.rate))));
        ok = QT_MOVIE_APPEND_MOVIE_TRACK(&spec, b.out, m.track, &t.outputId, srcIn, length, destIn, duration, source,
                                         options | QT_APPEND_CHANGE_SPEED, b.width, b.height, 0, nullptr);
        // A changed speed is noted for the flattener, whether or not the append worked.
        f->needsRender = 1;
    }
    if (!ok) {
        f->failed = 1;
        return;
    }
    b.used = true;
    // Leaves a mark for proxyTracks, which runs after all the tracks have been appended.
    if ((f->options & KELDEVM_FLAT_O_PROXY_TRACKS) && kind == kVISO && index < t.proxyMarks.size())
        t.proxyMarks[index] = 1;
    if (t.outputId >= kVideoFirst && t.outputId <= kVideoLast) f->hasVideo = 1;
    if (t.outputId >= kAudioFirst && t.outputId <= kAudioLast) f->hasAudio = 1;
    // A changed id means that a new output track was begun, so a row is added per output track and
    // not per content. A track merged into the first video keeps its id and adds no row.
    if (t.outputId != before) {
        if (kind == kVISO && !b.firstVideo) b.firstVideo = t.outputId;
        if ((f->options & KELDEVM_FLAT_O_ONE_VIDEO) && kind == kVISO && t.outputId != b.firstVideo)
            log("Different video track IDs or something.. This used to be an error.", nullptr, -1);
        componentRow(f, t.info.componentId, t.outputId);
    }
}

void appendTrack(Build &b, KELDEVM_FLAT_TRACK &t)
{
    KELDEVM_FLATTENER *f = b.f;
    const uint32_t kind = t.info.componentId;
    // Disabled tracks, the time track and empty tracks leave nothing in the movie.
    if (!(t.info.flags & kTrackEnabled) || kind == kTIME || t.contents.empty()) return;
    t.outputId = 0;
    // Under the one-video option each later video track starts with the first one's id, so its
    // contents are laid over what is already there.
    if ((f->options & KELDEVM_FLAT_O_ONE_VIDEO) && kind == kVISO && b.firstVideo) {
        t.outputId = b.firstVideo;
        b.videoMerged = true;
    }
    // Contents without a source clip are skipped; their place in the movie stays as it is.
    for (size_t i = 0; i < t.contents.size(); i++)
        if (t.contents[i].sourceClipId) appendContent(b, t, i);
}

// Disabled proxy tracks for the marked contents of the video tracks.
void proxyTracks(Build &b)
{
    KELDEVM_FLATTENER *f = b.f;
    for (KELDEVM_FLAT_TRACK &t : f->tracks) {
        if (t.info.componentId != kVISO) continue;
        for (size_t i = 0; i < t.contents.size() && i < t.proxyMarks.size(); i++) {
            if (!t.proxyMarks[i]) continue;
            const ContentData &content = t.contents[i];
            KELDEVM_FLAT_CLIP *clip = clipOf(f, content.sourceClipId);
            // The materials are tried in their sorted order until one offers a proxy track. Unlike
            // materialFor, this ignores the proxy option and takes movie flavours alone.
            for (size_t mi = 0; mi < clip->materials.size(); mi++) {
                const KELD_MATERIAL_SPEC &m = clip->materials[mi];
                if (m.component != (content.sourceComponentId ? content.sourceComponentId : kVISO) ||
                    (m.flavor != kMooV && m.flavor != kMooW))
                    continue;
                CP_FSSPEC spec{};
                if (!b.containers.fileOf(m, &spec)) continue;
                // The clip's open movie is borrowed when it is the right one; otherwise the file
                // is opened for this content and disposed below. Just the one in opened may be
                // disposed, as the other still belongs to the clip.
                QT_MOVIE *source = clip->movie && clip->movieIndex == int32_t(mi) ? clip->movie : nullptr;
                QT_MOVIE *opened = source ? nullptr : QT_MOVIE_OPEN(&spec, QT_MOVIE_F_INACTIVE);
                QT_MOVIE *from = source ? source : opened;
                // In a proxy material the material's own track is the proxy. In a full one the
                // movie is searched for a proxy of that track, and 0 says that there is none.
                const uint32_t track = (m.materialFlags & kMaterialProxy) ? m.track : (from ? QT_MOVIE_FIND_PROXY_TRACK(from, m.track) : 0);
                bool ok = false;
                // Starts at 0 for each content, so a content does not carry on the proxy track of
                // the one before.
                uint32_t proxy = 0;
                if (track) {
                    const uint64_t start = framesOf(content.start);
                    const uint32_t destIn = uint32_t(start > b.rangeStart ? start - b.rangeStart : 0);
                    const uint32_t duration = CPD_TO_FRAMES(&content.duration);
                    ok = QT_MOVIE_APPEND_MOVIE_TRACK(&spec, b.out, track, &proxy, CPD_TO_FRAMES(&content.sourceIn),
                                                     duration, destIn, duration, from, QT_APPEND_LETTERBOX, b.width,
                                                     b.height, 0, nullptr);
                    MV_TRACK pt = nullptr;
                    uint32_t ptId = 0;
                    if (ok && QT_MOVIE_CODE_2_INDEX(b.out->movie, proxy, &pt, &ptId) && pt) {
                        // The track is switched off so that it does not play beside the real one,
                        // and its user data holds the id of the track it stands for, high byte
                        // first: 0x10001 is stored as 00 01 00 01.
                        MV_SET_TRACK_ENABLED(pt, false);
                        uint8_t served[4];
                        CORE_PUT_BE32(served, t.outputId);
                        MV_ADD_USER_DATA(b.out->movie, pt, QT_PROXY_UDATA, served, 4);
                    }
                }
                if (opened) QT_MOVIE_DISPOSE(&opened);
                // A proxy track that was found ends the search even if it could not be appended;
                // without one the next material gets its turn.
                if (track) {
                    if (!ok) {
                        f->failed = 1;
                        log("Error while creating proxy movie tracks.", text(content.name).c_str(), -1);
                    }
                    break;
                }
            }
        }
    }
}

}  // namespace

// With flag set, full materials go before proxies and high bandwidth before low; with flag 0 both
// orders are reversed. Fulls of 2000 and 8000 and a proxy of 500 come out as 8000, 2000, 500, or
// as 500, 2000, 8000. Equal entries keep their order.
void _KELDEVM_TL_FLATTEN_ORDER_CLIPMATERIALS(KELD_MATERIAL_SPEC *materials, uint32_t count, int32_t flag)
{
    if (!materials || count < 2) return;
    std::stable_sort(materials, materials + count, [flag](const KELD_MATERIAL_SPEC &a, const KELD_MATERIAL_SPEC &b) {
        const bool pa = a.materialFlags & kMaterialProxy, pb = b.materialFlags & kMaterialProxy;
        if (pa != pb) return flag ? !pa : pa;
        return flag ? a.bandwidth > b.bandwidth : a.bandwidth < b.bandwidth;
    });
}

// The movies are plain pointers, so they are disposed before the list that holds them is cleared.
// Graphics events point into the clips' data and must not be used after this.
void _KELDEVM_TL_FLATTEN_RELEASE_MOVIES(KELDEVM_FLATTENER *f)
{
    for (KELDEVM_FLAT_CLIP &c : f->clips)
        if (c.movie) QT_MOVIE_DISPOSE(&c.movie);
    f->clips.clear();
    f->tracks.clear();
}

// One whole run: reset, new movie, tracks, proxies, save, graphics file, component rows, clip row.
// It returns 0 only when the movie cannot be made; later trouble sets f->failed while the
// remaining steps still run, so the rows are brought up to date even then.
int32_t _KELDEVM_TL_FLATTEN_DO_QTANDOMNEON(KELDEVM_FLATTENER *f)
{
    const uint32_t id = f->id;
    // 1.
    f->progress &= KELDEVM_FLAT_P_MATERIAL | KELDEVM_FLAT_P_CLIP;
    // A flattener can be run again, so the results and stage marks of an earlier run are cleared
    // first.
    f->failed = f->hasAudio = f->hasVideo = f->needsRender = 0;
    f->clipStageRan = f->audioEnded = f->videoEnded = 0;
    f->audioBase = f->videoBase = 0;
    f->graphics.clear();
    // The rows stay in the list with their ids but count as free, ready for componentRow to take
    // over; those still free at the end are deleted.
    for (KELDEVM_FLAT_COMPONENT &c : f->components) c.used = 0;
    for (KELDEVM_FLAT_CLIP &c : f->clips)
        if (c.movie) QT_MOVIE_DISPOSE(&c.movie);
    f->clips.clear();
    // 2.
    Build b{f, nullptr, {}};
    // A size of 0 in the destination keeps the default of 720 by 576.
    if (f->dest.width) b.width = int16_t(f->dest.width);
    if (f->dest.height) b.height = int16_t(f->dest.height);
    b.rangeStart = framesOf(f->first);
    b.out = QT_MOVIE_NEW(&f->movieFile, QT_MOVIE_F_STORAGE);
    if (!b.out) {
        log("Flatten: the output movie could not be made", text(f->movieName).c_str(), -1);
        return 0;
    }
    // A 30-frame format: the movie counts in the time mode of its own.
    if (SMPTE_GET_FORMAT() == SMPTE_F_30) {
        uint32_t numerator = 0, denominator = 0;
        // If the time base cannot be found, the movie keeps the time scale it was made with. This
        // comes before any track is added.
        if (DEF_DATAFORMATS_TIMEBASE_INFO(kTimeMode30, nullptr, nullptr, &numerator, &denominator) && numerator)
            MV_SET_MOVIE_TIME_SCALE(b.out->movie, int32_t(numerator));
    }
    if (f->options & KELDEVM_FLAT_O_TIMECODE) {
        uint8_t tc[4];
        CORE_PUT_BE32(tc, f->startTimeCode);
        QT_MOVIE_ADD_TIMECODE_TRACK(nullptr, b.out, tc, 0, b.width, b.height);
    }
    // 3.
    for (KELDEVM_FLAT_TRACK &t : f->tracks) appendTrack(b, t);
    // 4.
    if ((f->options & KELDEVM_FLAT_O_PROXY_TRACKS) && f->hasVideo && !f->failed) proxyTracks(b);
    // 5.
    uint32_t duration = 0;
    // Read after the last append and before the movie is disposed; the clip row, the renders and
    // the track replacement work with this value.
    QT_MOVIE_GET_PROPERTY(b.out, QT_MP_DURATION_FRAMES, &duration);
    CPD_MAKE_FROM_FRAMES(&f->movieDuration, duration);
    if (f->dest.background) QT_MOVIE_SET_BACKGROUND(b.out, f->dest.background, b.width, b.height, 0, 1);
    // A failed save is recorded, but the run goes on to write the rows.
    if (!QT_MOVIE_SAVE_EXT(b.out, 0)) {
        f->failed = 1;
        log("Flatten: the output movie could not be saved", text(f->movieName).c_str(), -1);
    }
    // Closed before anything else opens the file: the tween tracks and the render stages open it
    // again by its file specification.
    QT_MOVIE_DISPOSE(&b.out);
    // 6.
    if ((f->options & KELDEVM_FLAT_O_GRAPHICS) && !f->graphics.empty() &&
        _KELDEVM_TL_FLATTEN_DO_GS_SEQ(f, uint16_t(std::min<size_t>(f->graphics.size(), 0xFFFF)), f->graphics.data()))
        log("Error while creating Graphics Server Sequence File.", nullptr, -1);
    // 7.
    if (std::none_of(f->components.begin(), f->components.end(), [](const KELDEVM_FLAT_COMPONENT &c) { return c.used; }))
        componentRow(f, kVISO, kVideoFirst);
    // 8.
    writeComponents(f);
    // 9.
    f->progress |= KELDEVM_FLAT_P_MOVIE;
    // The reset above kept this flag. It is dropped here so that afterwards it tells whether this
    // run's clip row was written.
    f->progress &= ~KELDEVM_FLAT_P_CLIP;
    updateClip(f, f->named != 0);
    _KELDEVM_TL_FLATTEN_SET_ORIGIN(f);
    // A movie without a single appended content counts as failed, even if each step went through.
    if (!b.used) f->failed = 1;
    if (KELDEVM_TL_FLATTEN_FIND(id)) _KELDEVM_TL_FLATTEN_FINISH_CHECK(f);
    return 1;
}

/* ---- tween tracks ------------------------------------------------------------------------------------- */

void _KELDEVM_TL_FLATTEN_CREATE_TWEEN_TRACKS(KELDEVM_FLATTENER *f)
{
    // Goes by the component rows that the movie run left in the list, so it has to come after that
    // run. The same id range is tested here as in the loop below.
    const bool anyAudio = std::any_of(f->components.begin(), f->components.end(), [](const KELDEVM_FLAT_COMPONENT &c) {
        return c.track >= kAudioFirst && c.track <= kAudioTrackLast;
    });
    if (f->components.empty()) {
        log("[EVM] No Components for Tween Track found", nullptr, -1);
        return;
    }
    uint8_t *data = nullptr;
    uint32_t set = 0;
    // The level data comes from the timeline's memory if it can be had; otherwise the timeline's
    // level file is opened.
    if (!KELD_COM_TL_RVP_DATA_GET(f->timeline, &data) || !data) {
        log("[EVM] Could not get RVP data from KELD_COM_TL_API", nullptr, -1);
    } else {
        set = RVP_OPEN(RVP_KIND_MEMORY, data, 0, nullptr, 0, 0);
    }
    // The block is released right after the open, so this relies on the opened set not needing it
    // any more.
    if (data) MEM_DISPOSE_PTR(&data);
    if (!set) {
        char name[64];
        // Timeline 0x1a2b gives "(TL 00001a2b).lvl".
        snprintf(name, sizeof name, "(TL %08x).lvl", f->timelineId);
        uint8_t p[64];
        STR_C2P(name, p);
        CP_FSSPEC file{};
        // A missing file is logged and nothing more, as a timeline may have no levels; a file that
        // is there but cannot be opened marks the run as failed.
        if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&f->containerInfo, p, &file, nullptr, 1)) {
            log("Flatten Tween, no RVP file", name, -1);
            return;
        }
        set = RVP_OPEN(RVP_KIND_FILE, &file, 0, nullptr, 0, 0);
        if (!set) {
            f->failed = 1;
            log("RVP file for Tween Tracks In-Use", name, -1);
            return;
        }
    }
    // Without audio no movie is opened and o stays null; the loop below then passes over each row,
    // so o is not used.
    QT_MOVIE *o = anyAudio ? QT_MOVIE_OPEN(&f->movieFile, kTweenOpenFlags) : nullptr;
    if (anyAudio && !o) {
        f->failed = 1;
        log("Destination Movie for Tween Tracks In-Use", text(f->movieName).c_str(), -1);
        RVP_CLOSE(set);
        return;
    }
    for (const KELDEVM_FLAT_COMPONENT &c : f->components) {
        if (c.track < kAudioFirst || c.track > kAudioTrackLast) continue;
        uint8_t name[64] = {};
        const bool named = f->options & KELDEVM_FLAT_O_NAME_TWEENS;
        // Builds the tween track's name from the timeline track of the same component, "Dialog"
        // giving "Dialog Volume". The track's name is cut at 50 characters to leave room for the
        // suffix. Without the option the name stays empty.
        const auto nameFor = [&](const char *suffix) {
            name[0] = 0;
            if (!named) return;
            for (const KELDEVM_FLAT_TRACK &t : f->tracks)
                if (t.info.componentId == c.component) {
                    STR_COPY_MAX(name, t.info.name, 50);
                    break;
                }
            uint8_t s[16];
            STR_C2P(suffix, s);
            STR_ADD_MAX(name, s, 63);
        };
        nameFor(" Volume");
        if (!QT_TWEEN_ADD_RVP2SNDTRACK(o, set, c.track, c.component, 0, name))
            log("Flatten Tween Track NOT Added", nullptr, -1);
        if (f->options & KELDEVM_FLAT_O_PAN) {
            nameFor(" Pan");
            // Pan is asked for under the component's number plus 100, with 1 in place of the 0
            // passed for volume. A track that cannot be added is logged and the others still
            // follow.
            if (!QT_TWEEN_ADD_RVP2SNDTRACK(o, set, c.track, c.component + 100, 1, name))
                log("Flatten Tween Track NOT Added", nullptr, -1);
        }
    }
    if (o) {
        QT_MOVIE_SAVE_EXT(o, 0);
        QT_MOVIE_DISPOSE(&o);
    }
    RVP_CLOSE(set);
}

/* ---- renders ------------------------------------------------------------------------------------------ */

namespace {

// Each value is the stage's "done" bit in f->progress, and shifted left by 3 it is the "running"
// bit: audio 0x200 and 0x1000, video 0x100 and 0x800, clip 0x80 and 0x400. It is also the part
// number sent with the job.
enum Stage : uint32_t { kAudio = 0x200, kVideo = 0x100, kClip = 0x80 };

// A file extension and the export kind that goes with it in the render job.
struct Target {
    const char *extension;
    uint32_t format;
};

bool renderContainer(KELDEVM_FLATTENER *f, KELDCOM_CONTAINER_INFO *info)
{
    return KELDCOM_RESOLVE_CONTAINER(0, f->dest.renderContainer, info) != 0;
}

// Makes the output's file name in the render container. Later stages find a rendered file by
// building its name again, so the same extension must give the same name each time.
void nameWith(const KELDEVM_FLATTENER *f, const char *extension, uint8_t *name)
{
    // 54 characters and the longest extension used, ".fin.mov" with 8, come to 62 and stay within
    // the 63 that the buffer holds.
    STR_COPY_MAX(name, f->outputName, 54);
    // Path separators and control characters become underscores: "A/B:1" with ".mov" gives
    // "A_B_1.mov".
    for (uint32_t i = 1; i <= name[0]; i++)
        if (name[i] == '/' || name[i] == ':' || name[i] < 0x20) name[i] = '_';
    uint8_t e[16];
    STR_C2P(extension, e);
    STR_ADD_MAX(name, e, 63);
}

// The address of a file in a container, with the media folder where the
// container keeps one.
bool addressOf(const KELDCOM_CONTAINER_INFO &info, const uint8_t *name, char *address, CP_FSSPEC *spec)
{
    // The address is built in a local buffer, so the caller's stays as it was when the lookup
    // fails or yields nothing.
    char a[OBJURL_SIZE] = {};
    if (!KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, name, spec, a, 0) || !a[0]) return false;
    memcpy(address, a, OBJURL_SIZE);
    return true;
}

void progressReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t last);

// The job sent: the stage runs (marked before: an answer may come at
// once). A job that cannot be sent ends the stage failed. After it the
// flattener may be gone: the caller finds it again by id.
void sendRender(KELDEVM_FLATTENER *f, uint32_t stage, uint16_t step, const char *source, const char *target,
                uint32_t format, const uint8_t *params);

// A stage that cannot run: done, and failed when it had to.
void stageDone(KELDEVM_FLATTENER *f, uint32_t stage, bool failed)
{
    // Done and running exclude each other. A stage that was not wanted is also marked done, with
    // failed false, because the clip stage waits for the audio and video bits.
    f->progress |= stage;
    f->progress &= ~(stage << 3);
    if (failed) f->failed = 1;
}

void attach(KELDEVM_FLATTENER *f, const uint8_t *fileName, const std::vector<std::pair<uint32_t, uint32_t>> &parts)
{
    // One material per pair of track and component, all naming the same file in the render
    // container.
    std::vector<KELD_MATERIAL_SPEC> specs(parts.size());
    for (size_t i = 0; i < parts.size(); i++) {
        KELD_MATERIAL_SPEC &m = specs[i];
        m.kind = KELD_MATERIAL_KIND_FILE;
        m.materialFlags = kMaterialFlags;
        m.flavor = kMooV;
        m.status = kStatusReady;
        STR_COPY_MAX(m.name, f->outputName, 63);
        STR_COPY_MAX(m.fileName, fileName, 63);
        m.containerId = f->dest.renderContainer;
        m.track = parts[i].first;
        m.component = parts[i].second;
    }
    KELDCOM_ADD_MATERIAL(f->clipId, 0, uint16_t(specs.size()), specs.data(), nullptr, nullptr, nullptr);
}

// Indexed by clip kind less 3, so the order is fixed: kind 6 takes entry 3, ".mp4" with export
// kind 5. Kinds 3 to 12 need all ten entries.
const Target kClipTargets[] = {
    {".mov", 1}, {".dv", 4}, {".avi", 6}, {".mp4", 5}, {".aif", 2}, {".wav", 3},
    {".mpg", 7}, {".wmf", 8}, {".mpg", 9}, {".mpg", 10},
};

void clipRenderDone(KELDEVM_FLATTENER *f, bool ok)
{
    const uint16_t kind = f->dest.clipKind;
    if (ok && kind >= 3 && kind <= 12) {
        uint8_t name[64];
        nameWith(f, kClipTargets[kind - 3].extension, name);
        // The track ids depend on the file: a .mov is described by numbered movie tracks, the
        // audio files of kinds 7 and 8 by a sound track alone, the rest by one picture and one
        // sound track.
        if (kind == 3) attach(f, name, {{kVideoFirst, kVISO}, {kAudioFirst, kMIXL}});
        else if (kind == 7 || kind == 8) attach(f, name, {{kAUS1, kMIXL}});
        else attach(f, name, {{kVIDE, kVISO}, {kAUS1, kMIXL}});
    } else if (ok && kind == 15) {
        uint8_t name[64];
        nameWith(f, ".dv", name);
        attach(f, name, {{kVIDE, kVISO}, {kAUS1, kMIXL}});
    } else if (kind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER) {
        KELDCOM_CONTAINER_INFO info{};
        uint8_t name[64];
        // The ".fin.mov" file is the input of the final render and is deleted after it, whether
        // the render succeeded or not.
        nameWith(f, ".fin.mov", name);
        CP_FSSPEC spec{};
        if (renderContainer(f, &info) && KELDCOM_RESOLVE_MATERIAL_FILESPEC(&info, name, &spec, nullptr)) FT_DELETE(&spec);
    }
}

void progressReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder, int32_t last)
{
    // The reference carries the flattener's id above the lower 16 bits and the stage within them:
    // id 0x12 with the audio stage is 0x120200. A flattener that has ended is not found, and the
    // message is dropped.
    KELDEVM_FLATTENER *f = KELDEVM_TL_FLATTEN_FIND(uint32_t(refcon >> 16));
    const uint32_t stage = uint32_t(refcon & 0xFFFF);
    if (!f) return;
    KELD_PRM_PROGRESS p{};
    // Progress of the three stages is shown on one running scale. With audio at 250, video at 100
    // of 250 is reported as 350 of 500; with both bases at 250, the clip stage at 10 of 250 is
    // reported as 510 of 750.
    if (!last && KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p)) {
        uint32_t from = p.done, to = p.total;
        const char *what = "Flattening Clip";
        if (stage == kAudio) {
            f->audioBase = uint16_t(from);
            what = "Rendering Audio";
        } else if (stage == kVideo) {
            f->videoBase = uint16_t(from);
            from += f->audioBase;
            to += f->audioBase;
            what = "Rendering Video";
        } else {
            from += f->audioBase + f->videoBase;
            to += f->audioBase + f->videoBase;
        }
        _KELDEVM_TL_FLATTEN_EVENT(f, KELDEVM_FLAT_S_PROGRESS, from, to, what);
        return;
    }
    // An answer that is neither progress nor the last one is ignored.
    if (!last) return;
    const bool ok = KELDPRM_RENDER_RESULT(code, data, size, foreignOrder) == KELDPRM_RESULT_DONE;
    stageDone(f, stage, !ok);
    // Set for a failed render too, but not for a stage that was passed over; finalStage uses it to
    // tell whether there may be a rendered file to take tracks from.
    if (stage == kAudio) f->audioEnded = 1;
    if (stage == kVideo) {
        f->videoEnded = 1;
        // The temporary copy has served its render. Clearing the specification keeps it from being
        // deleted a second time.
        if (f->videoSource.name[0]) FT_DELETE(&f->videoSource);
        f->videoSource = CP_FSSPEC{};
    }
    if (stage == kClip) clipRenderDone(f, ok);
    // This check can end the flattener, so f is not touched after it.
    _KELDEVM_TL_FLATTEN_FINISH_CHECK(f);
}

void sendRender(KELDEVM_FLATTENER *f, uint32_t stage, uint16_t step, const char *source, const char *target,
                uint32_t format, const uint8_t *params)
{
    auto job = std::make_unique<KELD_RFU_JOB>();
    memset(job.get(), 0, sizeof *job);
    job->reference = f->id;
    job->part = stage;
    job->type = int16_t(step);
    // Both addresses are copied at full size, so the caller must pass buffers of OBJURL_SIZE bytes
    // and not just a terminated string.
    memcpy(job->output, target, OBJURL_SIZE);
    memcpy(job->input, source, OBJURL_SIZE);
    job->u.exp.exportKind = format;
    if (params) {
        // The parameters begin with a two-byte length, followed by the settings. The length is
        // held to the room behind it, and without parameters the job's settings size stays 0.
        uint16_t n = 0;
        memcpy(&n, params, 2);
        n = std::min<uint16_t>(n, KELDEVM_FLAT_PARAMS_ROOM - 2);
        job->u.exp.settingsSize = n;
        memcpy(job->u.exp.settings, params + 2, n);
    }
    const uint32_t id = f->id;
    f->progress |= stage << 3;   // running
    _KELDEVM_TL_FLATTEN_EVENT(f, KELDEVM_FLAT_S_RENDER_STARTED, f->clipId, 1, nullptr);
    const uintptr_t ref = (uintptr_t(id) << 16) | stage;
    if (KELDPRM_EXECUTE_RFU_JOB(job.get(), progressReply, ref)) return;
    f = KELDEVM_TL_FLATTEN_FIND(id);
    // The reply may already have ended the stage before the call returned; if the running bit is
    // gone, its result stands.
    if (f && (f->progress & (stage << 3))) stageDone(f, stage, true);
}

// Sources are looked up in the flattener's own container, while targets go to the destination's
// render container.
bool sourceAddress(KELDEVM_FLATTENER *f, const uint8_t *name, char *address)
{
    CP_FSSPEC spec{};
    return addressOf(f->containerInfo, name, address, &spec);
}

bool targetAddress(KELDEVM_FLATTENER *f, const char *extension, char *address, CP_FSSPEC *spec = nullptr)
{
    KELDCOM_CONTAINER_INFO info{};
    uint8_t name[64];
    nameWith(f, extension, name);
    CP_FSSPEC s{};
    if (!renderContainer(f, &info) || !addressOf(info, name, address, spec ? spec : &s)) return false;
    if (info.flags & kContainerMediaFolder) {
        // The file goes into the container's media folder: its paths end in it.
        for (const int32_t field : {OBJURL_LOCALPATH, OBJURL_SHAREPATH}) {
            uint8_t v[256] = {};
            // A form of the path that the address does not have is passed over. "Disk:Jobs"
            // becomes "Disk:Jobs:media.dir"; the address alone is changed, not the file
            // specification.
            if (!CP_FS_OBJ_OBJURL_GET_VAL(address, field, OBJURL_STYLE_NATIVE, v) || !v[0]) continue;
            STR_ADD_MAX(v, reinterpret_cast<const uint8_t *>("\x0A:media.dir"), 255);
            CP_FS_OBJ_OBJURL_SET_VAL(address, uint32_t(field), v);
        }
    }
    return true;
}

void audioStage(KELDEVM_FLATTENER *f)
{
    static const Target kTargets[] = {{".mov", 1}, {".aif", 2}, {".wav", 3}};
    const uint16_t kind = f->dest.audioKind;
    // Kinds 3, 7 and 8 call for a separate audio file. Any other kind needs no render here, and
    // the stage is done at once without a failure.
    const Target *t = kind == 3 ? &kTargets[0] : kind == 7 ? &kTargets[1] : kind == 8 ? &kTargets[2] : nullptr;
    if (!t) {
        stageDone(f, kAudio, false);
        return;
    }
    char source[OBJURL_SIZE] = {}, target[OBJURL_SIZE] = {};
    if (!sourceAddress(f, f->movieName, source) || !targetAddress(f, t->extension, target)) {
        stageDone(f, kAudio, true);
        return;
    }
    sendRender(f, kAudio, kStepRender, source, target, t->format, f->dest.audioParams);
}

void videoStage(KELDEVM_FLATTENER *f)
{
    static const Target kTargets[] = {{".dv", 4}, {".avi", 6}, {".mp4", 5}};
    const uint16_t kind = f->dest.videoKind;
    // Kinds 4, 5 and 6 map to .dv, .avi and .mp4; other kinds need no separate video render.
    const Target *t = kind >= 4 && kind <= 6 ? &kTargets[kind - 4] : nullptr;
    if (!t) {
        stageDone(f, kVideo, false);
        return;
    }
    // The source: a copy of the movie without its audio (kept for audio kind 16).
    char name[32];
    // The id and the start ticks make up the name, so that flatteners working at the same time get
    // copies of their own.
    snprintf(name, sizeof name, "%08x%08x.mov", f->id, f->startTicks);
    uint8_t copyName[64];
    STR_C2P(name, copyName);
    CP_FSSPEC copy{};
    char source[OBJURL_SIZE] = {}, target[OBJURL_SIZE] = {};
    bool ok = addressOf(f->containerInfo, copyName, source, &copy);
    QT_MOVIE *o = ok ? QT_MOVIE_OPEN(&f->movieFile, QT_MOVIE_F_INACTIVE) : nullptr;
    if (o) {
        if (f->dest.audioKind != kAudioKindKeep) {
            // The tween tracks steer the sound, so they go together with it.
            QT_MOVIE_TRACK_REMOVE(o, kAudioFirst, 1);
            QT_MOVIE_TRACK_REMOVE(o, kTweenFirst, 1);
        }
        // The new file is set before saving, so the changes go into the copy and the reference
        // movie keeps its audio.
        ok = QT_MOVIE_SET_NEW_FILE(o, &copy) && QT_MOVIE_SAVE_EXT(o, 0);
        QT_MOVIE_DISPOSE(&o);
    } else {
        ok = false;
    }
    if (!ok || !targetAddress(f, t->extension, target)) {
        // No render will run whose end would delete the copy, so it is deleted here.
        if (ok) FT_DELETE(&copy);
        stageDone(f, kVideo, true);
        return;
    }
    // Set before the job is sent, because the reply may come during the call and looks here for
    // the file to delete.
    f->videoSource = copy;   // deleted when the render ends
    sendRender(f, kVideo, kStepRender, source, target, t->format, f->dest.videoParams);
}

// The tracks of a render's target in place of the copy's own of that kind.
void replaceTracks(QT_MOVIE *copy, KELDEVM_FLATTENER *f, const char *extension, uint32_t removeA, uint32_t removeB,
                   uint32_t append)
{
    KELDCOM_CONTAINER_INFO info{};
    uint8_t name[64];
    nameWith(f, extension, name);
    CP_FSSPEC spec{};
    if (!renderContainer(f, &info) || !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, name, &spec, nullptr, 1))
        return;   // nothing made: the copy keeps its own tracks of that kind
    // The old tracks are removed only once the rendered file has been found. The tween tracks
    // belong to the old sound and go with it when removeB names them.
    QT_MOVIE_TRACK_REMOVE(copy, removeA, 1);
    if (removeB) QT_MOVIE_TRACK_REMOVE(copy, removeB, 1);
    uint32_t into = 0;
    QT_MOVIE_APPEND_MOVIE_TRACK(&spec, copy, append, &into, 0, 0, 0, CPD_TO_FRAMES(&f->movieDuration), nullptr, 0, 0,
                                0, 0, nullptr);
}

// Puts the separately rendered audio and video into a copy of the reference movie, then ends the
// clip stage itself or sends one more render. Each way out either marks the stage done or hands it
// to sendRender.
void finalStage(KELDEVM_FLATTENER *f)
{
    const uint16_t kind = f->dest.clipKind;
    const KELDEVM_FLAT_DEST &d = f->dest;
    uint8_t finalName[64];
    nameWith(f, ".mov", finalName);
    // Starts as the reference movie, which is the final file when neither audio nor video had a
    // different kind.
    CP_FSSPEC finalFile = f->movieFile;
    bool copied = false;
    if (!(d.audioKind == 1 && d.videoKind == 1)) {
        KELDCOM_CONTAINER_INFO info{};
        QT_MOVIE *o = renderContainer(f, &info) && KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, finalName, &finalFile, nullptr, 0)
                          ? QT_MOVIE_OPEN(&f->movieFile, QT_MOVIE_F_INACTIVE)
                          : nullptr;
        if (!o) {
            f->failed = 1;
        } else {
            if (f->hasVideo && d.videoKind != 1 && f->videoEnded) {
                replaceTracks(o, f, d.videoKind == 4 ? ".dv" : d.videoKind == 5 ? ".avi" : ".mp4", kVideoFirst, 0,
                              kVideoFirst);
                // The .dv file was rendered from a copy that kept its sound, so here the audio is
                // taken from that file as well.
                if (d.audioKind == kAudioKindKeep && d.videoKind == 4)
                    replaceTracks(o, f, ".dv", kAudioFirst, kTweenFirst, kAudioFirst);
            }
            if (f->hasAudio && d.audioKind != 1 && d.audioKind != kAudioKindKeep && f->audioEnded)
                replaceTracks(o, f, d.audioKind == 3 ? ".mov" : d.audioKind == 7 ? ".aif" : ".wav", kAudioFirst,
                              kTweenFirst, kAudioFirst);
            // Saved under the final name, so the reference movie stays unchanged.
            copied = QT_MOVIE_SET_NEW_FILE(o, &finalFile) && QT_MOVIE_SAVE_EXT(o, 0);
            if (!copied) f->failed = 1;
            QT_MOVIE_DISPOSE(&o);
        }
    }
    if (kind == 15) {
        // The movie in the render container becomes the source of a further DV render. The reply
        // ends the stage, hence the return without marking it done.
        char source[OBJURL_SIZE] = {}, target[OBJURL_SIZE] = {};
        KELDCOM_CONTAINER_INFO info{};
        if (renderContainer(f, &info) && addressOf(info, finalName, source, &finalFile) &&
            targetAddress(f, ".dv", target))
            sendRender(f, kClip, kStepDv, source, target, KELD_RFU_DV_FILE_TYPE, f->dest.clipParams);
        else
            stageDone(f, kClip, true);
        return;
    }
    if (!f->failed && (kind == 1 || kind == 2 || kind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER)) {
        // The reference movie carries its time-code track already (option 0x4000).
        if (f->startTimeCode && finalName[0] && (copied || !(f->options & KELDEVM_FLAT_O_TIMECODE))) {
            uint8_t tc[4];
            // The start time code is stored high byte first, as for the reference movie.
            CORE_PUT_BE32(tc, f->startTimeCode);
            QT_MOVIE_ADD_TIMECODE_TRACK(&finalFile, nullptr, tc, 0, 0, 0);
        }
        // The output clip gets the movie's first video and first audio track as materials; a
        // simple flatten adds none.
        if ((kind == 1 || kind == 2) && !f->simple) attach(f, finalName, {{kVideoFirst, kVISO}, {kAudioFirst, kMIXL}});
    }
    if (kind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER) {
        char fin[OBJURL_SIZE] = {}, target[OBJURL_SIZE] = {};
        if (targetAddress(f, ".fin.mov", fin) && targetAddress(f, ".mov", target))
            sendRender(f, kClip, kStepFinal, fin, target, 0, f->dest.clipParams);
        else
            stageDone(f, kClip, true);
        return;
    }
    // Kinds 1 and 2 send no job from here, so no reply will come and the stage is ended directly.
    stageDone(f, kClip, false);
}

void clipStage(KELDEVM_FLATTENER *f)
{
    // Set before any job is sent: a reply can lead back to the render check while this stage is
    // still starting, and the mark keeps it from starting twice.
    f->clipStageRan = 1;
    const uint16_t kind = f->dest.clipKind;
    if (kind >= 3 && kind <= 12) {
        // Kinds 3 to 12 render the reference movie straight into one file; the assembled copy of
        // finalStage is not needed for them.
        const Target &t = kClipTargets[kind - 3];
        char source[OBJURL_SIZE] = {}, target[OBJURL_SIZE] = {};
        if (sourceAddress(f, f->movieName, source) && targetAddress(f, t.extension, target))
            sendRender(f, kClip, kStepRender, source, target, t.format, f->dest.clipParams);
        else
            stageDone(f, kClip, true);
    } else if (kind == 1 || kind == 2 || kind == KELDEVM_FLAT_CLIP_KIND_FINAL_RENDER || kind == 15) {
        finalStage(f);
    } else {
        stageDone(f, kClip, false);
    }
}

}  // namespace

// Starts whatever may run now and can be called again after each change. Audio and video are
// started once each, guarded by their done and running bits; the clip stage follows when both are
// done.
void _KELDEVM_TL_FLATTEN_FINISH_RENDER_CHECK(KELDEVM_FLATTENER *f)
{
    // All the bits of the mask must be set; a single one still open means that the movie is not
    // ready to be rendered.
    if ((f->progress & KELDEVM_FLAT_P_READY_TO_RENDER) != KELDEVM_FLAT_P_READY_TO_RENDER) return;
    // A render answered at once may end the flattener: it is found again after each stage.
    const uint32_t id = f->id;
    if (!(f->progress & (KELDEVM_FLAT_P_AUDIO_RENDER | KELDEVM_FLAT_P_AUDIO_RUNNING))) audioStage(f);
    if (!(f = KELDEVM_TL_FLATTEN_FIND(id))) return;
    if (!(f->progress & (KELDEVM_FLAT_P_VIDEO_RENDER | KELDEVM_FLAT_P_VIDEO_RUNNING))) videoStage(f);
    if (!(f = KELDEVM_TL_FLATTEN_FIND(id))) return;
    const uint32_t av = KELDEVM_FLAT_P_AUDIO_RENDER | KELDEVM_FLAT_P_VIDEO_RENDER;
    // Done includes failed and passed over, so with audio finished and video still running nothing
    // happens here until the video bit is set as well.
    if ((f->progress & av) == av && !f->clipStageRan) {
        clipStage(f);
        // A clip stage that sent no job gets no reply to carry on from, so the finish check is
        // called from here; while a job runs, its last reply does that.
        if ((f = KELDEVM_TL_FLATTEN_FIND(id)) &&
            (f->progress & (KELDEVM_FLAT_P_COMPLETE | KELDEVM_FLAT_P_CLIP_RUNNING)) == KELDEVM_FLAT_P_COMPLETE)
            _KELDEVM_TL_FLATTEN_FINISH_CHECK(f);
    }
}
