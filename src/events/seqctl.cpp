/*
 * seqctl.cpp -- the sequence controller: an event's move request, its
 * cue, uncue, start, stop and advance, the properties and destinations,
 * and the move states of the hardware manager.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/appl.h"
#include "app/bamtrig.h"
#include "content/comreq.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/writejob.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "core/strings.h"
#include "core/files.h"
#include "core/timers.h"
#include "core/tools.h"
#include "media/fileformat.h"
#include "content/comrows.h"
#include "content/comids.h"
#include "events/seqsrv.h"
#include "hardware/hamapi.h"
#include "hardware/hamrec.h"

namespace {

// One deadline for the automatic cue of every sequence's next event.
uint32_t gCueNextDeadline;

// Base flag set of each move header; _KELDEVM_SEQ_SRV_EVT_MOVE_HEADER starts from it and adds the
// bits that depend on the event.
constexpr uint32_t kMoveFlagsAlways = KELDHAM_MMOVE_F_AUTO_DEALLOCATE | KELDHAM_MMOVE_F_KEEP;

// Marks the change at two levels: the event's own flag says which event differs, the sequence's
// flag says that there is something to look for at all. A change to an event's info that should be
// noticed has to go through here or through setStatus.
void changed(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    e->changed = 1;
    s->internal |= KELDEVM_SEQ_SF_CHANGED;
}

void setStatus(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e, uint16_t status, uint16_t error)
{
    e->info.status = status;
    e->info.error = error;
    changed(s, e);
}

// Answers whether there was a move to control, not how the hardware manager took it: 1 as soon as
// the event has a move id, 0 without one.
int32_t sendControl(const KELDEVM_SEQ_EVT *e, int16_t subCode, float value = 0.0f)
{
    if (!e->info.moveId) return 0;
    const KELD_HAM_CONTROL c{e->info.moveId, subCode, 0, value};
    KELDHAM_MMOVE_CONTROL(nullptr, &c);
    return 1;
}

// Finds the event by its address, so `e` must be an element of this sequence's own list and not a
// copy. The last event, or one that is not in the list, gives null.
KELDEVM_SEQ_EVT *nextOf(KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e)
{
    for (auto it = s->events.begin(); it != s->events.end(); ++it)
        if (&*it == e) {
            ++it;
            return it == s->events.end() ? nullptr : &*it;
        }
    return nullptr;
}

/* ---- generated file names ---- */

constexpr uint32_t kResourceBase = CP_FOURCC("KLDR");
constexpr uint32_t kNameLimit = 63;
// When the container's settings begin with this word, the byte at kContainerLimitByte replaces
// kNameLimit as the longest file name, unless that byte is 0.
constexpr uint32_t kContainerKindOwnLimit = 1;
constexpr uint32_t kContainerLimitByte = 1260;
// A 32-bit uid printed as %08x fills exactly eight digits, so the suffix buffer needs one more
// byte for the terminator.
constexpr uint32_t kSuffixDigits = 8;

// Container settings are empty while every byte is 0.
bool emptySettings(const KELD_MATERIAL_SPEC &d)
{
    for (uint8_t b : d.volume)
        if (b) return false;
    return true;
}

// The container's settings (MCON DATA); false when they cannot be read.
bool readContainer(uint32_t containerId, uint8_t *settings)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CONTAINER, NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!c) return false;
    // The chain stops at the first step that fails, and its result is kept in a variable so that
    // the cursor is disposed of on success and failure alike.
    const bool read = NTM_CURS_FETCH_BY_ID(c, &containerId, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) &&
                      NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DATA"), 0, settings, KELDEVM_SEQ_CONTAINER_SETTINGS);
    NTM_CURS_DISPOSE(&c);
    return read;
}

// The flavour's format name of the file types (TMAP NAME by FLAV); empty none.
void formatName(uint32_t flavor, uint8_t *name)
{
    // Emptied before anything can fail: the caller takes an empty name as "no format name" and
    // falls back to the file format table.
    name[0] = 0;
    NTM_CURS *c = NTM_CURS_NEW(kResourceBase, CP_FOURCC("TMAP"), NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!c) return;
    if (KELDCOM_ROWS_WHERE(c, CP_FOURCC("FLAV"), flavor) && NTM_CURS_RECORD_COUNT(c, 0))
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), 0, name, KELDEVM_SEQ_NAME_SIZE);
    NTM_CURS_DISPOSE(&c);
}

// Cuts at the last dot by shortening the length byte; the characters behind it stay in the buffer.
// "clip.v2.mxf" has length 11 and its last dot at 8, so the length becomes 7 and "clip.v2"
// remains. A name that starts with its one dot becomes empty, and a name without a dot is left as
// it is.
void dropExtension(uint8_t *name)
{
    for (uint32_t i = name[0]; i >= 1; i--)
        if (name[i] == '.') {
            name[0] = uint8_t(i - 1);
            return;
        }
}

}  // namespace

// Builds the name in stages: the destination's own name or the source's, the extension taken off,
// a unique suffix where needed, the format name put back, then the file name fixes. The length is
// settled before the format name is added, so the extension survives when a long name is cut. A
// destination without a container is left alone.
void _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAME(const KELD_MATERIAL_SPEC *src, KELD_MATERIAL_SPEC *dst, KELDEVM_SEQ_EVT *e)
{
    if (!dst->containerId) return;
    uint32_t limit = kNameLimit;
    uint32_t kind = 0;
    memcpy(&kind, dst->volume, sizeof kind);
    // The settings have to be in dst->volume by now; _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAMES reads
    // them before it calls this. With settings that are still zero the general limit of 63 stands.
    if (kind == kContainerKindOwnLimit && dst->volume[kContainerLimitByte]) limit = dst->volume[kContainerLimitByte];
    uint8_t name[256] = {};
    STR_COPY_MAX(name, dst->fileName, sizeof dst->fileName - 1);
    if (dst->specFlags & KELDEVM_SEQ_DF_SOURCE_NAME) {
        // Preference order: the source's file name, then the source's name, then the name already
        // on the destination.
        const uint8_t *from = src->fileName[0] ? src->fileName : src->name[0] ? src->name : dst->name;
        STR_COPY_MAX(name, from, sizeof dst->fileName - 1);
        dropExtension(name);
    }
    uint8_t format[KELDEVM_SEQ_NAME_SIZE] = {};
    if (dst->specFlags & KELDEVM_SEQ_DF_EXTENSION) {
        dropExtension(name);
        formatName(dst->flavor, format);
        // The table lookup appends the extension to `name` itself, and `format` stays empty in
        // that case, so no room is reserved below and nothing more is appended at the end.
        if (!format[0] && !DEF_FILEFORMATS_ADD_EXTENSION(dst->flavor, name)) {
            uint8_t text[64];
            STR_C2P("Unknown extension for Format", text);
            KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, text, name, 0);
        }
    }
    // Room for the base name and suffix is the limit less the dot and format name. With limit 63
    // and a three-letter format, used is 4 and room is 59. The comparison keeps the unsigned
    // subtraction from wrapping when the format name alone exceeds a small container limit.
    const uint32_t used = format[0] ? format[0] + 1u : 0u;
    const uint32_t room = limit > used ? limit - used : 0;
    char suffix[kSuffixDigits + 1] = {};
    // The suffix is added on request, but also when the name would be cut, since two long names
    // could become equal after cutting, and when no name is left at all.
    if ((dst->specFlags & KELDEVM_SEQ_DF_UNIQUE) || name[0] > room || !name[0]) {
        // The uid is drawn once and kept in the event, so its destinations share one suffix and a
        // later call for the same event uses the same digits again.
        if (!e->uid) e->uid = GET_UID();
        snprintf(suffix, sizeof suffix, "%08x", e->uid);
    }
    const uint32_t suffixLength = uint32_t(strlen(suffix));
    // Shortens the base name and never the suffix. With room 59 and eight digits the base keeps 51
    // characters: 51 + 8 + 1 + 3 = 63, exactly the limit.
    if (name[0] + suffixLength > room) name[0] = uint8_t(room > suffixLength ? room - suffixLength : 0);
    for (uint32_t i = 0; i < suffixLength && name[0] < 255; i++) name[++name[0]] = uint8_t(suffix[i]);
    if (format[0]) {
        name[++name[0]] = '.';
        STR_ADD_MAX(name, format, 255);
    }
    // One path component, within the limit.
    FT_FIKS_FILENAME(name);
    FT_FIX_FILENAME(name);
    STR_COPY_MAX(dst->fileName, name, sizeof dst->fileName - 1);
}

// Prepares the event's destinations for a move in three passes: drop the ones without a matching
// source, load container settings, build names. _KELDEVM_SEQ_SRV_EVT_CUE runs it before it makes
// the move header, because the header takes its destination count from the list that is left.
void _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAMES(KELDEVM_SEQ_EVT *e)
{
    // Destinations of components no source has go.
    std::vector<KELD_MATERIAL_SPEC> kept;
    // The inner break keeps a destination once even when several sources carry its component, and
    // the order of the kept destinations does not change.
    for (const auto &d : e->destinations)
        for (const auto &src : e->sources)
            if (src.component == d.component) {
                kept.push_back(d);
                break;
            }
    e->destinations.swap(kept);
    auto &dst = e->destinations;
    for (size_t i = 0; i < dst.size(); i++) {
        if (dst[i].kind != KELD_MATERIAL_KIND_FILE || !dst[i].containerId || !emptySettings(dst[i])) continue;
        if (!readContainer(dst[i].containerId, dst[i].volume)) continue;
        // Copies the settings to later destinations in the same container, so they are no longer
        // empty when their turn comes and the container is not read again. Four components going
        // to one container normally cost one read.
        for (size_t j = i + 1; j < dst.size(); j++)
            if (dst[j].containerId == dst[i].containerId) memcpy(dst[j].volume, dst[i].volume, sizeof dst[j].volume);
    }
    for (auto &d : dst)
        for (const auto &src : e->sources)
            if (src.component == d.component) {
                // A destination's own name wins; the source's name only fills an empty one. The
                // first source with the component decides, because the loop ends there.
                if (!d.name[0]) STR_COPY_MAX(d.name, src.name, sizeof d.name - 1);
                _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAME(&src, &d, e);
                break;
            }
}

namespace {

// A flag bit of the event that is either set or cleared by a property;
// whether it changed.
bool setFlag(KELDEVM_SEQ_EVT *e, uint32_t bit, bool on)
{
    // The answer tells a real change from a repeated setting. With flags 5 and bit 4, switching on
    // leaves 5 and answers false; switching off gives 1 and answers true. Callers use it to avoid
    // reporting an event that did not change.
    const uint32_t before = e->info.flags;
    e->info.flags = on ? before | bit : before & ~bit;
    return before != e->info.flags;
}

/* ---- the ingest schedule's rows ---- */


// The engine's status cursor, emptied for one write (a cursor of its own
// without one).
struct IngsCursor {
    // Selection 0 holds fetched rows and selection 1 the row being written. The engine's cursor is
    // shared, so two of these must not be alive at once: the second would empty the first one's
    // selections in the middle of its write.
    NTM_CURS *c = nullptr;
    bool own = false;
    IngsCursor()
    {
        if (gKELDEVM_ENG && gKELDEVM_ENG->statusCursor) {
            c = gKELDEVM_ENG->statusCursor;
            NTM_CURS_DATA_DISPOSE(c, 0);
            NTM_CURS_DATA_DISPOSE(c, 1);
        } else {
            c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW, nullptr, nullptr, 0);
            own = true;
        }
    }
    ~IngsCursor()
    {
        // A cursor made here is disposed of here. The engine's cursor stays the engine's, and just
        // the written row is cleared from it.
        if (own) NTM_CURS_DISPOSE(&c);
        else NTM_CURS_DATA_DISPOSE(c, 1);
    }
};

void ingsFailed(const char *what, uint32_t id)
{
    char info[64];
    snprintf(info, sizeof info, "ingest record %u", id);
    CP_CORE_MESSAGEC(what, -1, info, "KELD EVM", 0, CP_MSG_LEVEL_ERROR);
}

void setText(NTM_CURS *c, uint32_t field, const uint8_t *text)
{
    // The text is length-prefixed and the length byte is stored with it, hence the + 1: a
    // three-character text goes in as four bytes.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, text, text[0] + 1u, NTM_CURS_SET_QUIET);
}
void setTime(NTM_CURS *c, uint32_t field, const CPT &t)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, &t, sizeof t, NTM_CURS_SET_QUIET);
}

// The event's ingest-schedule row to this state (a partial write of its
// row, or a new row).
void ingsState(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e, uint32_t state, const uint8_t *description)
{
    // Without an engine no schedule is kept, and the event's ingest fields stay as they are.
    if (!gKELDEVM_ENG) return;
    IngsCursor ic;
    NTM_CURS *c = ic.c;
    // An event that already has a row gets an empty selection whose id is filled in below;
    // otherwise a new record is created and its id is read back from the selection.
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, e->info.ingestId ? 0 : 1)) {
        ingsFailed("[EVM] Cannot write the ingest schedule", e->info.ingestId);
        return;
    }
    uint8_t data[KELD_EVM_INGS_DATA_SIZE] = {};
    // Who is recording, and where, is stored only while the row is scheduled or recording. In
    // other states the zeroed block is written, which wipes the ids of the earlier state.
    if (state == KELDEVM_INGS_RECORDING || state == KELDEVM_INGS_SCHEDULED) {
        CORE_PUT_BE32(data + offsetof(KELD_EVM_INGS_DATA, clientId), s->clientId);
        CORE_PUT_BE32(data + offsetof(KELD_EVM_INGS_DATA, serverSeqId), s->serverSeqId);
        CORE_PUT_BE32(data + offsetof(KELD_EVM_INGS_DATA, eventId), e->info.eventId);
        CORE_PUT_BE32(data + offsetof(KELD_EVM_INGS_DATA, pathSourceId), e->info.pathSourceId);
    }
    CPT to = e->info.start;
    int32_t written = 0;
    if (e->info.ingestId) {
        // Only the fields written here change.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &e->info.ingestId, 4, NTM_CURS_SET_QUIET);
        // Marks the fields of the partial record as "keep" before the real values are set. The
        // order matters: the values set afterwards are the ones meant to be written.
        NTM_CURS_FIELD_SET_FLAGS(c, 1, 0, 0, NTM_FILL_KEEP, NTM_FILL_KEEP);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_MSTA, 0, state);
        // When the recording is done, the planned times give way to the real ones: a start of
        // 10:00:00 with 90 seconds recorded makes the end 10:01:30.
        if (state == KELDEVM_INGS_DONE) {
            CPD d = e->info.recorded;
            CPT_ADD_DURATION(&to, &d);
            setTime(c, KELDEVM_INGS_F_FROM, e->info.start);
            setTime(c, KELDEVM_FIELD_TO, to);
        }
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_INGS_F_DATA, 0, data, sizeof data, NTM_CURS_SET_QUIET);
        if (description) setText(c, KELDEVM_INGS_F_DESC, description);
        written = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    } else {
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        setText(c, KELDEVM_INGS_F_NAME, e->info.name);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_MSTA, 0, state);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_CLIP, 0, e->info.clipId);
        if (e->info.sourceId) NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_SORC, 0, e->info.sourceId);
        // The event's own destination goes first, with the sequence's as the fallback. The
        // triggers further down choose in the same way.
        const uint32_t dest = e->info.destinationId ? e->info.destinationId : s->destinationId;
        if (dest) NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_DEST, 0, dest);
        const uint8_t automatic = 0;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_INGS_F_BOOL, 0, &automatic, 1, NTM_CURS_SET_QUIET);
        if (s->userId) NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_USER, 0, s->userId);
        CPD d = e->info.duration;
        CPT_ADD_DURATION(&to, &d);
        setTime(c, KELDEVM_INGS_F_FROM, e->info.start);
        setTime(c, KELDEVM_FIELD_TO, to);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, KELDEVM_INGS_F_DATA, 0, data, sizeof data, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, KELDEVM_INGS_F_IDXX, 0, 0);
        if (description) setText(c, KELDEVM_INGS_F_DESC, description);
        written = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        // The id is remembered only after the insert succeeded, so a failed insert leaves the
        // event without a row and the next state tries to make one again.
        if (written) e->info.ingestId = id;
    }
    if (!written) ingsFailed("[EVM] Cannot write the ingest schedule", e->info.ingestId);
    // Scheduled and recording are the open states, in which the event stays tied to its row. Any
    // other state ends the tie, so a later ingsCleanup finds nothing to do and a new cue starts a
    // new row. A failure that comes before any row exists still inserts one, which records the
    // failure, and then lets go of it.
    if (state == KELDEVM_INGS_RECORDING || state == KELDEVM_INGS_SCHEDULED) {
        e->info.ingestState = state;
    } else {
        e->info.ingestId = 0;
        e->info.ingestState = 0;
    }
}

// A released or disposed move: a recording row is done, a scheduled one goes.
void ingsCleanup(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    // Covers events that never had a row and events whose row was already closed, for example by
    // the off-air state.
    if (!e->info.ingestId) return;
    if (e->info.ingestState == KELDEVM_INGS_RECORDING) {
        ingsState(s, e, KELDEVM_INGS_DONE, nullptr);
    } else if (e->info.ingestState == KELDEVM_INGS_SCHEDULED) {
        // The cursor object is created inside this branch only. The branch above calls ingsState,
        // which makes its own on the same shared cursor.
        IngsCursor ic;
        if (!ic.c || !NTM_CURS_SELECTION_CREATE(ic.c, 1, 0)) return;
        NTM_CURS_FIELD_SET_EXTENDED(ic.c, 1, NTM_HEADER_ID, 0, &e->info.ingestId, 4, NTM_CURS_SET_QUIET);
        if (NTM_CURS_SELECTION_DELETE(ic.c, 1) != 1) ingsFailed("[EVM] Cannot remove an ingest record", e->info.ingestId);
        e->info.ingestId = 0;
        e->info.ingestState = 0;
    }
}

/* ---- the material records ---- */

constexpr uint32_t kMaterialsRemembered = 30;
// Values for the state field of a material record: new when it is made, recording while the move
// runs, ready once the event is finished.
constexpr uint32_t kMediaReady = 2, kMediaNew = 1, kMediaRecording = 6;
constexpr uint32_t kThingClip = CP_FOURCC("clip"), kThingSource = CP_FOURCC("sorc");
constexpr uint32_t kThingDest = CP_FOURCC("dest"), kThingMaterial = CP_FOURCC("mate");
enum : uint32_t {
    kFnam = CP_FOURCC("FNAM"),
    kMcon = CP_FOURCC("MCON"),
    kFlav = CP_FOURCC("FLAV"),
    kKind = CP_FOURCC("KIND"),
    kDura = CP_FOURCC("DURA"),
    kTrim = CP_FOURCC("TRIM"),
    kBawi = CP_FOURCC("BAWI"),
    kType = CP_FOURCC("TYPE"),
    kMedi = CP_FOURCC("MEDI"),
    kTrck = CP_FOURCC("TRCK"),
    kComp = CP_FOURCC("COMP"),
    kOffs = CP_FOURCC("OFFS"),
};

// Only these two kinds get a material record; destinations of other kinds are passed over when
// records are made and when their ids are collected.
bool recorded(const KELD_MATERIAL_SPEC &d)
{
    return d.kind == KELD_MATERIAL_KIND_FILE || d.kind == KELD_MATERIAL_KIND_STORAGE;
}

bool trimmed(const KELD_MATERIAL_SPEC &d)
{
    // One non-zero word is enough. A trim of nothing but zeros counts as not set, and the duration
    // passed in is then used.
    for (size_t i = 0; i < sizeof(KELDCOM_TRIM) / 4; i++)
        if (d.trim[i]) return true;
    return false;
}

// The material's duration: its trim's length when a trim is set.
CPD materialDuration(const KELD_MATERIAL_SPEC &d, const CPD &given)
{
    if (!trimmed(d)) return given;
    KELDCOM_TRIM t;
    memcpy(&t, d.trim, sizeof t);
    CPD out{};
    KELDCOM_TRIM_CALCDURATION(&out, &t);
    return out;
}

// Holds a cursor for the length of a scope and disposes of it on each way out. `c` can be null,
// and the users below test it before they touch rows.
struct Rows {
    NTM_CURS *c;
    explicit Rows(uint32_t table) : c(KELDCOM_ROWS_NEW(table, KELD_COM_NO_TURN)) {}
    ~Rows() { NTM_CURS_DISPOSE(&c); }
};

// The distinct material ids of the destinations (at most 30).
std::vector<uint32_t> materialIds(const KELDEVM_SEQ_EVT *e)
{
    std::vector<uint32_t> ids;
    // Several destinations can share one record, so duplicates are dropped here; otherwise that
    // record would be updated and its triggers sent more than once. Ids past the cap are left out.
    for (const auto &d : e->destinations)
        if (recorded(d) && d.materialId && ids.size() < kMaterialsRemembered &&
            std::find(ids.begin(), ids.end(), d.materialId) == ids.end())
            ids.push_back(d.materialId);
    return ids;
}

// Gives each recordable destination a material id in one of three ways, tried in this order: the
// id of another destination with the same file, an existing row for that file in the container, or
// a new row. `duration` is used for destinations without a trim of their own.
void makeMaterialRecords(KELDEVM_SEQ_EVT *e, const CPD &duration)
{
    // A second ready state, as after a new cue, must not make the records again.
    if (e->internal & KELDEVM_SEQ_IF_MATERIALS) return;
    Rows r(KELD_COM_T_MATERIAL);
    if (!r.c) return;
    auto &dst = e->destinations;
    for (size_t i = 0; i < dst.size(); i++) {
        KELD_MATERIAL_SPEC &d = dst[i];
        if (!recorded(d)) continue;
        bool shared = false;
        // Two components written to one file share one record. If video and audio both go to
        // "A.mxf" in container 7, the first gets a new id, say 101, and the second finds it here
        // and takes 101 too. A destination whose id is still 0 does not match, so the search may
        // run over the whole list.
        for (size_t j = 0; j < dst.size() && !shared; j++)
            if (j != i && d.containerId && dst[j].containerId == d.containerId && dst[j].materialId &&
                !STR_COMPARE(dst[j].fileName, d.fileName)) {
                d.materialId = dst[j].materialId;
                memcpy(dst[j].name, d.name, sizeof d.name);
                shared = true;
            }
        if (shared) continue;
        // Rows fetched for the previous destination are dropped, so the loop below sees this
        // container's rows alone.
        NTM_CURS_DATA_DISPOSE(r.c, 0);
        bool found = false;
        if (KELDCOM_ROWS_WHERE(r.c, kMcon, d.containerId))
            for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(r.c, 0) && !found; k++) {
                uint8_t file[64] = {};
                NTM_CURS_FIELD_GET(r.c, 0, kFnam, k, file, sizeof file);
                // STR_COMPARE answers 0 for equal names, so a non-zero result moves on to the next
                // row.
                if (STR_COMPARE(file, d.fileName)) continue;
                d.materialId = NTM_CURS_RECORD_GET_ID(r.c, 0, k);
                NTM_CURS_FIELD_GET(r.c, 0, KELD_COM_F_NAME, k, d.name, sizeof d.name);
                found = true;
            }
        if (found) continue;
        uint8_t name[256] = {};
        // The display name falls back to the file name, and for files the extension is replaced:
        // "take1.mxf" becomes "take1.file".
        STR_COPY_MAX(name, d.name[0] ? d.name : d.fileName, 63);
        if (d.kind == KELD_MATERIAL_KIND_FILE) dropExtension(name);
        if (!name[0]) continue;   // nothing to call it: no record
        uint8_t suffix[8];
        STR_C2P(d.kind == KELD_MATERIAL_KIND_FILE ? ".file" : ".tape", suffix);
        STR_ADD_MAX(name, suffix, 63);
        NTM_CURS_DATA_DISPOSE(r.c, 1);
        if (!NTM_CURS_SELECTION_CREATE(r.c, 1, 1)) continue;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(r.c, 1, 0);
        setText(r.c, KELD_COM_F_NAME, name);
        setText(r.c, kFnam, d.fileName);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kMcon, 0, d.containerId);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kFlav, 0, d.flavor);
        setText(r.c, KELD_COM_F_DESC, e->movePlayerName);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, KELD_COM_F_MSTA, 0, kMediaNew);
        const uint16_t kind = uint16_t(d.kind);
        NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, kKind, 0, &kind, sizeof kind, NTM_CURS_SET_QUIET);
        const CPD length = materialDuration(d, duration);
        NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, kDura, 0, &length, sizeof length, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, kTrim, 0, d.trim, 32, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kBawi, 0, 0xFFFFFFFF);
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kType, 0, d.typeWord);
        CPT now, until;
        CPT_GET(&now);
        until = now;
        CPD given = duration;
        CPT_ADD_DURATION(&until, &given);
        setTime(r.c, KELD_COM_F_FROM, now);
        setTime(r.c, KELD_COM_F_TO, until);
        // A record without a master refers to itself. Its id is known before the insert because
        // the selection hands it out when the record is created.
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kMedi, 0, d.masterId ? d.masterId : id);
        if (NTM_CURS_SELECTION_INSERT(r.c, 1) == 1) {
            d.materialId = id;
            // Set once at least one insert succeeded. Both updateMaterialRecords and
            // removeMaterialRecords do nothing for an event without this flag.
            e->internal |= KELDEVM_SEQ_IF_MATERIALS;
        } else {
            ingsFailed("[EVM] Cannot make a material record", id);
        }
    }
}

// Tells the clip's relations about the ingest: clip to source when there is a source, clip to
// destination when the event or its sequence has one.
void sendTriggers(const KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e, uint32_t event)
{
    if (e->info.sourceId)
        KELDBAM_TRIGGER_THING2THING(e->info.clipId, kThingClip, e->info.sourceId, kThingSource, event, s->clientId);
    const uint32_t dest = e->info.destinationId ? e->info.destinationId : s->destinationId;
    if (dest) KELDBAM_TRIGGER_THING2THING(e->info.clipId, kThingClip, dest, kThingDest, event, s->clientId);
}

// May be called repeatedly for one event. Linking to the clip and the start and stop triggers each
// have a flag and happen once, while the records' state is written on each call. Whether the
// material is finished comes from the event's finished flag; `finalPass` only picks the code of
// the attach call.
void updateMaterialRecords(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e, bool finalPass)
{
    if (!(e->internal & KELDEVM_SEQ_IF_MATERIALS) || !(e->internal & KELDEVM_SEQ_IF_RECORDING)) return;
    const uint32_t clip = e->info.clipId;
    if (clip && !(e->internal & KELDEVM_SEQ_IF_COMPONENTS)) {
        // Set before the links are written, so the linking is attempted once per event even if an
        // insert fails.
        e->internal |= KELDEVM_SEQ_IF_COMPONENTS;
        Rows r(KELD_COM_T_CLIP_MATERIAL);
        for (const auto &d : e->destinations) {
            if (!r.c || !d.materialId) continue;
            NTM_CURS_DATA_DISPOSE(r.c, 0);
            // The clip's links are fetched again for each destination, so a link inserted for an
            // earlier one is seen. Two components sharing material 101 therefore give one link
            // row.
            bool there = false;
            if (KELDCOM_ROWS_WHERE(r.c, KELD_COM_F_CLIP, clip))
                for (uint32_t k = 0; k < NTM_CURS_RECORD_COUNT(r.c, 0); k++)
                    there = there || KELDCOM_ROWS_WORD(r.c, 0, kMedi, k) == d.materialId;
            if (there) continue;
            NTM_CURS_DATA_DISPOSE(r.c, 1);
            if (!NTM_CURS_SELECTION_CREATE(r.c, 1, 1)) continue;
            NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kMedi, 0, d.materialId);
            NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, KELD_COM_F_CLIP, 0, clip);
            NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kTrck, 0, d.track);
            NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kComp, 0, d.component);
            NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kOffs, 0, 0);
            NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, kTrim, 0, 0);
            if (NTM_CURS_SELECTION_INSERT(r.c, 1) != 1) ingsFailed("[EVM] Cannot link a material to its clip", clip);
        }
    }
    if (clip && !(e->internal & KELDEVM_SEQ_IF_START_SENT)) {
        e->internal |= KELDEVM_SEQ_IF_START_SENT;
        sendTriggers(s, e, KELDBAM_EVENT_INGEST_START);
    }
    // The start trigger above has already gone out by this point, so even an event that is
    // finished at its first update sends start before stop.
    if (clip && (e->internal & KELDEVM_SEQ_IF_FINISHED) && !(e->internal & KELDEVM_SEQ_IF_STOP_SENT)) {
        e->internal |= KELDEVM_SEQ_IF_STOP_SENT;
        sendTriggers(s, e, KELDBAM_EVENT_INGEST_STOP);
    }
    const bool finished = e->internal & KELDEVM_SEQ_IF_FINISHED;
    const uint32_t dest = e->info.destinationId ? e->info.destinationId : s->destinationId;
    Rows r(KELD_COM_T_MATERIAL);
    bool first = true;
    for (const uint32_t id : materialIds(e)) {
        if (!r.c) break;
        NTM_CURS_DATA_DISPOSE(r.c, 0);
        NTM_CURS_DATA_DISPOSE(r.c, 1);
        uint32_t want = id;
        // A record that can no longer be fetched is skipped without using up `first`, so the clip
        // is attached to the first material that is really there.
        if (!NTM_CURS_FETCH_BY_ID(r.c, &want, 1, 1, 0) || !NTM_CURS_RECORD_COUNT(r.c, 0) ||
            !NTM_CURS_RECORD_TO_SELECTION(r.c, nullptr, 0, 0))
            continue;
        NTM_CURS_FIELD_SET_BY_VAL(r.c, 1, KELD_COM_F_MSTA, 0, finished ? kMediaReady : kMediaRecording);
        if (finished) {
            const KELD_MATERIAL_SPEC *d = nullptr;
            // The ids were collected from these same destinations, so a match exists and `d` is
            // set when the loop ends. With several matches the last one supplies the trim.
            for (const auto &one : e->destinations)
                if (one.materialId == id) d = &one;
            CPT now;
            CPT_GET(&now);
            setTime(r.c, KELDEVM_FIELD_TO, now);
            const CPD length = materialDuration(*d, e->info.recorded);
            NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, kDura, 0, &length, sizeof length, NTM_CURS_SET_QUIET);
            NTM_CURS_FIELD_SET_EXTENDED(r.c, 1, kTrim, 0, d->trim, 32, NTM_CURS_SET_QUIET);
        }
        if (NTM_CURS_SELECTION_MODIFY(r.c, 1) != 1) ingsFailed("[EVM] Cannot update a material record", id);
        // One material carries the attachment to the clip; the remaining ones are synchronized. An
        // event without a clip has its materials synchronized without exception.
        if (clip && first) {
            uint8_t text[64];
            STR_C2P("Material to Clip", text);
            KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, text, e->info.name, 0);
            KELDCOM_ATTACH_MATERIAL_EXT(id, clip, finalPass ? 8 : 16, nullptr, 0);
            e->internal |= KELDEVM_SEQ_IF_ATTACHED;
        } else {
            KELDCOM_SYNCHRONIZE_MATERIAL(id, 4);
        }
        first = false;
        if (dest) KELDBAM_TRIGGER_THING2THING(id, kThingMaterial, dest, kThingDest, KELDBAM_EVENT_DROP, s->clientId);
    }
}

// Records made but never recorded go.
void removeMaterialRecords(KELDEVM_SEQ_EVT *e)
{
    // The opposite condition to updateMaterialRecords on the recording flag: for a given event one
    // of the two can act, never both.
    if (!(e->internal & KELDEVM_SEQ_IF_MATERIALS) || (e->internal & KELDEVM_SEQ_IF_RECORDING)) return;
    Rows r(KELD_COM_T_MATERIAL);
    if (r.c && !KELDCOM_ROWS_DELETE(r.c, materialIds(e))) ingsFailed("[EVM] Cannot remove unrecorded materials", 0);
}

}  // namespace

// Translates the event into the header of a hardware move. It fills the header alone; the caller
// passes the source and destination arrays separately, and their lengths must agree with the
// counts set here.
void _KELDEVM_SEQ_SRV_EVT_MOVE_HEADER(const KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e, KELDHAM_MMOVE *h)
{
    *h = KELDHAM_MMOVE{};
    // An event without destinations of its own is described with the sequence's.
    // _KELDEVM_SEQ_SRV_EVT_CUE copies them into the event first, so the count matches the array it
    // hands over.
    const auto &dst = e->destinations.empty() ? s->destinations : e->destinations;
    h->destinationCount = uint16_t(dst.size());
    h->sourceCount = uint16_t(e->sources.size());
    h->mode = KELDHAM_MODE_AUTOMATIC;
    h->startMode = KELDHAM_START_ABSOLUTE;
    uint32_t f = kMoveFlagsAlways;
    if (e->info.flags & KELDEVM_SEQ_EVF_ON_COMMAND) f |= KELDHAM_MMOVE_F_WAIT_START;
    if (e->info.flags & KELDEVM_SEQ_EVF_NO_STOP) f |= KELDHAM_MMOVE_F_NO_STOP_PLAYBACK;
    if (e->info.flags & KELDEVM_SEQ_EVF_DURATION) f |= KELDHAM_MMOVE_F_SOURCE_ID;
    if (e->info.flags & KELDEVM_SEQ_EVF_OPEN_ENDED) f |= KELDHAM_MMOVE_F_OPEN_ENDED;
    if (e->noCrosspoints) f |= KELDHAM_MMOVE_F_NO_CROSSPOINTS;
    if (e->insertEdit) f |= KELDHAM_MMOVE_F_INSERT_EDIT;
    if (e->forceUnlock) f |= KELDHAM_MMOVE_F_PRE_EMPT;
    h->flags = f;
    STR_COPY_MAX(h->name, e->info.name, sizeof h->name - 1);
    h->clientId = s->clientId;
    h->triggerCode = e->trigger;
    h->ownerId = s->serverSeqId;
    // An on-command event waits for a start control, so its start time stays at the zero the
    // header was cleared to; the matching wait flag is set above.
    if (!(e->info.flags & KELDEVM_SEQ_EVF_ON_COMMAND)) h->start = e->info.start;
    h->duration = e->info.duration;
    h->emulatorId = e->emulatorId;
    STR_COPY_MAX(h->tunerChannel, e->tuner, sizeof h->tunerChannel - 1);
}

// Puts an event back to idle so that it can be cued anew. While it has a move it is refused with
// 0, because the status then follows the hardware's states.
int32_t _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    if (e->info.moveId) return 0;
    e->info.status = KELDEVM_SEQ_ST_IDLE;
    changed(s, e);
    return 1;
}

// Starts a move for the event, or restarts it. A running move cannot be replaced on the spot: it
// is released first, and the disposed state in _KELDEVM_SEQ_SRV_HAM_EVT calls this again once the
// move is gone.
int32_t _KELDEVM_SEQ_SRV_EVT_CUE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    if (e->info.moveId) {
        // A restart is already under way, so a further request is refused rather than releasing
        // the same move twice.
        if (e->recue) return 0;
        e->recue = 1;
        _KELDEVM_SEQ_SRV_EVT_UNCUE(s, e);
        return 1;
    }
    if (e->destinations.empty() && !s->destinations.empty()) e->destinations = s->destinations;
    _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAMES(e);
    CPT now;
    CPT_GET(&now);
    // A start time that has passed is moved up to now: a start of 10:00:00 cued at 10:00:05
    // becomes 10:00:05. The event's own start is changed, so later schedule writes use the new
    // time.
    if (CPT_COMPARE(&now, &e->info.start, nullptr) > 0) e->info.start = now;
    for (auto &src : e->sources) {
        src.selStart = e->sourceWords[0];
        src.selLength = e->sourceWords[1];
    }
    KELDHAM_MMOVE h;
    _KELDEVM_SEQ_SRV_EVT_MOVE_HEADER(s, e, &h);
    if (!e->sources.empty() && !e->destinations.empty()) {
        setStatus(s, e, KELDEVM_SEQ_ST_CUED, e->info.error);
        e->info.moveId = KELDHAM_MMOVE_ALLOCATE(nullptr, &h, e->sources.data(), e->destinations.data());
        _KELDEVM_SEQ_SRV_IDLE(s);
        return e->info.moveId ? 1 : 0;
    }
    // With no sources or no destinations there is nothing to move. The event counts as finished
    // and the next one is cued in its place. This recursion ends at an event that can move, at one
    // with the components flag, or at the end of the list.
    setStatus(s, e, KELDEVM_SEQ_ST_FINISHED, e->info.error);
    KELDEVM_SEQ_EVT *next = nextOf(s, e);
    if (next && !(next->info.flags & KELDEVM_SEQ_EVF_COMPONENTS)) _KELDEVM_SEQ_SRV_EVT_CUE(s, next);
    return 1;
}

// Asks for the move to be released. The move id stays until the disposed state arrives, so the
// event still counts as moving and cannot get a second move meanwhile. The schedule row is closed
// at once.
int32_t _KELDEVM_SEQ_SRV_EVT_UNCUE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    if (!e->info.moveId) return 0;
    setStatus(s, e, KELDEVM_SEQ_ST_COMPLETED, e->info.error);
    KELDHAM_MMOVE_DEALLOCATE(nullptr, e->info.moveId);
    ingsCleanup(s, e);
    return 1;
}

// Keeps one event cued ahead of the one being recorded. It is called from several hardware states
// and decides afresh each time, so a call at the wrong moment does nothing.
void _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(KELDEVM_SEQ_SRV *s)
{
    uint32_t moving = 0;
    for (const auto &e : s->events)
        if (e.info.moveId) moving++;
    // Two moves mean that the next event is already cued. With event 1 recording alone the count
    // is 1 and event 2 may be cued; after that the count is 2 and this returns.
    if (moving > 1 || s->hold) return;
    for (auto &e : s->events) {
        if (!(e.internal & KELDEVM_SEQ_IF_RECORDING) || !e.info.moveId) continue;
        // With at most one move in the sequence, and that one belonging to `e`, the next event has
        // none. The cue below therefore allocates a move and cannot turn into a restart.
        KELDEVM_SEQ_EVT *next = nextOf(s, &e);
        if (!next || (next->info.flags & KELDEVM_SEQ_EVF_COMPONENTS)) continue;
        // The deadline is shared by the sequences, so an automatic cue in one holds back the
        // others for the same time. A call that comes too early is dropped, not queued; a later
        // hardware state has to bring the next try.
        if (!TIMEOUT_IS_EXPIRED(gCueNextDeadline)) return;
        gCueNextDeadline = TIMEOUT_MARK(0, KELDEVM_SEQ_CUE_NEXT_SECONDS);
        _KELDEVM_SEQ_SRV_EVT_CUE(s, next);
        return;
    }
}

// Cue, uncue and preflight act on the event here, while start, stop and advance are passed to its
// move and answer 0 when it has none. An unknown code also answers 0.
int32_t _KELDEVM_SEQ_SRV_EVT_CONTROL(uint32_t code, KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    switch (code) {
    case KELDEVM_SEQ_CTL_START:
        return sendControl(e, KELDHAM_CTL_START);
    case KELDEVM_SEQ_CTL_CUE:
        return _KELDEVM_SEQ_SRV_EVT_CUE(s, e);
    case KELDEVM_SEQ_CTL_UNCUE:
        return _KELDEVM_SEQ_SRV_EVT_UNCUE(s, e);
    case KELDEVM_SEQ_CTL_STOP:
        return sendControl(e, KELDHAM_CTL_STOP);
    case KELDEVM_SEQ_CTL_PREFLIGHT:
        return _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(s, e);
    case KELDEVM_SEQ_CTL_ADVANCE:
        return sendControl(e, KELDHAM_CTL_ADVANCE);
    default:
        return 0;
    }
}

int32_t _KELDEVM_SEQ_SRV_EVT_CONTROL_MPR(int16_t command, float argument, KELDEVM_SEQ_EVT *e)
{
    if (!e->info.moveId) return 0;
    return KELDHAM_MMOVE_DIRECT_MPR_CONTROL(e->info.moveId, command, argument);
}

// Replaces the event's destinations, or adds to them when `append` is set; the destination name
// and id change only on replacing. Replacing with no specifications leaves the list empty, and the
// next cue then takes the sequence's destinations.
int32_t _KELDEVM_SEQ_SRV_EVT_SET_DST(KELDEVM_SEQ_SRV *s, uint32_t eventId, const KELD_MATERIAL_SPEC *specs,
                                     uint32_t count, const uint8_t *name, uint32_t destinationId, int32_t append,
                                     uint32_t emulatorId)
{
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, eventId);
    if (!e) return 0;
    if (!append) e->destinations.clear();
    if (specs) e->destinations.insert(e->destinations.end(), specs, specs + count);
    e->info.flags |= KELDEVM_SEQ_EVF_DESTINATION;
    if (emulatorId) e->emulatorId = emulatorId;
    if (!append) {
        if (name && name[0]) STR_COPY_MAX(e->info.destinationName, name, sizeof e->info.destinationName - 1);
        e->info.destinationId = destinationId;
    }
    _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(s, e);
    // Needed as well as the call above, which does nothing while the event has a move; the new
    // destinations must be reported in that case too.
    changed(s, e);
    s->internal |= KELDEVM_SEQ_SF_RECALC;
    return 1;
}

// `mark` reports the event as changed, and `recalc` also has the sequence worked out again. Event
// id 0 is accepted without doing anything, an unknown event answers 0, and an unknown property
// code answers 1 with nothing changed.
int32_t _KELDEVM_SEQ_SRV_EVT_SET_PROP(KELDEVM_SEQ_SRV *s, uint32_t eventId, const KELDEVM_SEQ_MSG *q)
{
    if (!eventId) return 1;
    KELDEVM_SEQ_EVT *e = _KELDEVM_SEQ_FIND_EVT(s, eventId);
    if (!e) return 0;
    const uint32_t v = q->value1;
    bool mark = false, recalc = false;
    switch (q->code) {
    case KELDEVM_SEQ_PROP_OPTION:
        e->info.option = uint16_t(v);
        mark = recalc = true;
        break;
    case KELDEVM_SEQ_PROP_START_TIME:
        e->info.start = q->time;
        mark = recalc = true;
        break;
    case KELDEVM_SEQ_PROP_ON_COMMAND:
        // Both follow setFlag's answer, so setting the value the event already has causes neither
        // a report nor a recalculation.
        mark = recalc = setFlag(e, KELDEVM_SEQ_EVF_ON_COMMAND, v != 0);
        break;
    case KELDEVM_SEQ_PROP_COMPONENTS:
        mark = setFlag(e, KELDEVM_SEQ_EVF_COMPONENTS, v != 0);
        break;
    case KELDEVM_SEQ_PROP_NO_STOP:
        mark = setFlag(e, KELDEVM_SEQ_EVF_NO_STOP, v != 0);
        break;
    case KELDEVM_SEQ_PROP_OPEN_ENDED:
        mark = recalc = setFlag(e, KELDEVM_SEQ_EVF_OPEN_ENDED, v != 0);
        break;
    case KELDEVM_SEQ_PROP_NO_CROSSPOINTS:
        // Stored without a mark. Like the emulator, trigger and insert-edit values below, it is
        // read when the next move header is made, so a move that already exists does not pick it
        // up.
        e->noCrosspoints = v;
        break;
    case KELDEVM_SEQ_PROP_SOURCE_WORDS:
        e->sourceWords[0] = v;
        e->sourceWords[1] = q->value2;
        mark = recalc = true;
        break;
    case KELDEVM_SEQ_PROP_INGEST_ID:
        // Ties the event to an existing schedule row: with an id set, the next ingsState modifies
        // that row instead of inserting one.
        e->info.ingestId = v;
        break;
    case KELDEVM_SEQ_PROP_EMULATOR:
        e->emulatorId = v;
        break;
    case KELDEVM_SEQ_PROP_TRIGGER:
        e->trigger = v;
        break;
    case KELDEVM_SEQ_PROP_INSERT_EDIT:
        e->insertEdit = uint8_t(v);
        break;
    case KELDEVM_SEQ_PROP_EXTEND:
        // Acts on the current move and stores nothing in the event, so without a move, or with 0,
        // the request has no effect.
        if (e->info.moveId && v) {
            sendControl(e, KELDHAM_CTL_EXTEND, float(v));
            uint8_t text[64];
            STR_C2P("Sequence Duration Extended", text);
            KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, text, nullptr, int32_t(v));
        }
        break;
    case KELDEVM_SEQ_PROP_DURATION:
        mark = setFlag(e, KELDEVM_SEQ_EVF_DURATION, v != 0);
        break;
    default:
        break;
    }
    if (mark) changed(s, e);
    if (recalc) s->internal |= KELDEVM_SEQ_SF_RECALC | KELDEVM_SEQ_SF_CHANGED;
    return 1;
}

// Finds the event that owns the move, in whichever sequence it is, and carries the hardware's
// state over to its status, schedule row and material records. Answers 1 when an event was found,
// even for a code without a case, and 0 for a move that belongs to no event.
int32_t _KELDEVM_SEQ_SRV_HAM_EVT(const KELD_HAM_STATE *st)
{
    // Events without a move hold id 0, so a state with id 0 would match the first of them.
    if (!st->moveId) return 0;
    for (auto &s : _KELDEVM_SEQ_SERVERS())
        for (auto &e : s.events) {
            if (e.info.moveId != st->moveId) continue;
            KELDEVM_SEQ_SRV *sp = &s;
            switch (st->code) {
            case KELDHAM_STATE_READY:
                e.info.timelinePlayerId = st->playerId;
                memcpy(e.timelinePlayerName, st->playerName, sizeof e.timelinePlayerName);
                e.movePlayerId = e.info.playerId = st->pathPlayerId;
                // Must come before makeMaterialRecords below, which writes this player name as the
                // description of the new records.
                memcpy(e.movePlayerName, st->pathPlayerName, sizeof e.movePlayerName);
                e.info.pathSourceId = st->sourceId1;
                setStatus(sp, &e, KELDEVM_SEQ_ST_CUED, KELDEVM_SEQ_ERR_NONE);
                ingsState(sp, &e, KELDEVM_INGS_SCHEDULED, st->text);
                makeMaterialRecords(&e, st->total);
                break;
            case KELDHAM_STATE_NO_PATH:
            case KELDHAM_STATE_FAILED:
                // The move id is kept here, since the move still exists for the hardware manager
                // until its disposed state.
                setStatus(sp, &e, KELDEVM_SEQ_ST_IDLE,
                          st->code == KELDHAM_STATE_NO_PATH ? KELDEVM_SEQ_ERR_PATH : KELDEVM_SEQ_ERR_DEVICE);
                ingsState(sp, &e, KELDEVM_INGS_FAILED, st->text);
                _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                break;
            case KELDHAM_STATE_PATH:
                // The first pass fills in what the path knows about the matching component. The
                // second looks at the other components: one that goes to the same file in the same
                // container and has no master yet takes the master id from the path's first
                // specification.
                for (auto &d : e.destinations)
                    if (d.component == st->first.component) {
                        memcpy(d.name, st->first.name, sizeof d.name);
                        d.track = st->first.track;
                        d.duration = st->first.duration;
                        memcpy(d.trim, st->first.trim, 32);
                        d.masterId = st->second.masterId;
                    }
                for (auto &d : e.destinations)
                    if (d.component != st->first.component && !d.masterId && d.containerId == st->first.containerId &&
                        !STR_COMPARE(d.fileName, st->first.fileName))
                        d.masterId = st->first.masterId;
                break;
            case KELDHAM_STATE_DISPOSED:
                // The order in this case matters. The finished flag has to be set before
                // updateMaterialRecords, which reads it to mark the materials ready and to send
                // the stop trigger.
                e.internal |= KELDEVM_SEQ_IF_FINISHED;
                setStatus(sp, &e, KELDEVM_SEQ_ST_FINISHED, e.info.error);
                // Cleared before any new cue: _KELDEVM_SEQ_SRV_EVT_CUE would otherwise take the
                // event as still moving, and _KELDEVM_SEQ_SRV_EVT_CUE_NEXT would count the dead
                // move.
                e.info.moveId = 0;
                _KELDEVM_SEQ_SRV_EVT_RELEASE_PLAYER(&e);
                updateMaterialRecords(sp, &e, true);
                if (e.recue) {
                    // Reset first, so that a later cue request during the new move can ask for a
                    // restart again. The schedule row needs no cleanup here, since the uncue that
                    // began the restart has done it.
                    e.recue = 0;
                    _KELDEVM_SEQ_SRV_EVT_CUE(sp, &e);
                } else {
                    ingsCleanup(sp, &e);
                    _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                }
                break;
            case KELDHAM_STATE_STARTING:
                setStatus(sp, &e, KELDEVM_SEQ_ST_STARTING, KELDEVM_SEQ_ERR_NONE);
                break;
            case KELDHAM_STATE_WAITING:
                setStatus(sp, &e, KELDEVM_SEQ_ST_WAITING, KELDEVM_SEQ_ERR_NONE);
                _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                break;
            case KELDHAM_STATE_ON_AIR:
                setStatus(sp, &e, KELDEVM_SEQ_ST_ON_AIR, e.info.error);
                // Set before _KELDEVM_SEQ_SRV_EVT_CUE_NEXT, which looks for an event with this
                // flag to find the one that comes after it. It also opens updateMaterialRecords
                // for this event.
                e.internal |= KELDEVM_SEQ_IF_RECORDING;
                // The planned start gives way to the real one, against which the off-air state
                // measures the recorded length; the sequence is therefore marked for
                // recalculation.
                e.info.start = st->stamp;
                sp->internal |= KELDEVM_SEQ_SF_RECALC;
                ingsState(sp, &e, KELDEVM_INGS_RECORDING, nullptr);
                _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(sp);
                break;
            case KELDHAM_STATE_OFF_AIR: {
                setStatus(sp, &e, KELDEVM_SEQ_ST_OFF_AIR, e.info.error);
                CPD d{};
                CPT_COMPARE(&st->stamp, &e.info.start, &d);
                // Stored before the schedule write, which adds it to the start to get the row's
                // end. On air at 12:00:00 and off at 12:00:30 gives 30 seconds. The material
                // records later take the same length unless a trim is set.
                e.info.recorded = d;
                ingsState(sp, &e, KELDEVM_INGS_DONE, nullptr);
                break;
            }
            case KELDHAM_STATE_COMPLETED:
                setStatus(sp, &e, KELDEVM_SEQ_ST_COMPLETED, e.info.error);
                break;
            case KELDHAM_STATE_AVAILABLE:
                // Material can become available while the event is still recording; its records
                // then get the recording state, and the ready state follows with the disposed
                // move.
                updateMaterialRecords(sp, &e, false);
                break;
            default:
                break;
            }
            return 1;
        }
    return 0;
}

// Forgets the shared deadline, so an automatic cue made earlier no longer holds back the next one.
void _KELDEVM_SEQ_CTL_RESET(void) { gCueNextDeadline = 0; }

// Last word on an event's materials. The two calls exclude each other through the recording flag:
// records of an event that went on air are updated, those of one that never did are removed.
void _KELDEVM_SEQ_SRV_EVT_MATERIALS_GONE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e)
{
    updateMaterialRecords(s, e, false);
    removeMaterialRecords(e);
}
