/*
 * prmgen.cpp -- proxy generations: start, the content cursors' hook, the
 * source, the existing proxy, names, components and the proxy's records.
 */
#include "render/prmgen.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/imc.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/thingobj.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "render/prmapi.h"
#include "render/prmeng.h"

namespace {

// Takes a literal of exactly four characters plus its terminator, so a shorter field name must be
// padded with blanks, as "TO  " is below, or it will not compile.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_MOUNT_NO_WAIT;
// The combined value is pinned, so a change to one of the flag constants stops the build instead
// of altering how the content cursors behave.
static_assert(kCursorFlags == 0x20083);
const char kLocation[] = "PRM";

enum : uint32_t {
    fMEDI = T("MEDI"), fCLIP = T("CLIP"), fCOMP = T("COMP"), fTRCK = T("TRCK"), fOFFS = T("OFFS"),
    fTRIM = T("TRIM"), fMCON = T("MCON"), fFNAM = T("FNAM"), fNAME = T("NAME"), fMSTA = T("MSTA"),
    fFLAG = T("FLAG"), fFLAV = T("FLAV"), fSTYP = T("STYP"), fDURA = T("DURA"), fFROM = T("FROM"),
    fTO = T("TO  "), fBAWI = T("BAWI"),
};

// Holds a generation from _KELDPRM_GENPROXY_NEW until _KELDPRM_GENPROXY_RELEASE erases it. An
// entry may already be marked ended, so code that walks the list has to test that itself.
std::vector<KELD_PRM_GENPROXY *> sJobs;
std::vector<KELD_PRM_GENPROXY *> sEnded;   // freed once no hook of theirs is on the stack
// Set while KELDPRM_GENERATIONS_KILL runs: a release then disposes of its cursors at once and
// schedules no deferred callback, because the kill calls reap itself.
bool sKilling;

void reap(void)
{
    for (KELD_PRM_GENPROXY *j : sEnded) delete j;
    sEnded.clear();
}

// Hooks carry a cookie instead of a pointer. Looking it up here means that a message arriving
// after a generation has ended finds null and touches no freed record.
KELD_PRM_GENPROXY *byCookie(uintptr_t cookie)
{
    for (KELD_PRM_GENPROXY *j : sJobs)
        if (j->cookie == cookie && !j->ended) return j;
    return nullptr;
}

void redraw(void) { _KELDPRM_GENPROXY_REDRAW(); }

void debug(const char *text, int32_t code = 0) { _KELDPRM_DEBUG(text, nullptr, code); }

}  // namespace

void _KELDPRM_GENPROXY_REDRAW(void)
{
    // Sets a bit and draws nothing, so many changes within one pass cost one redraw. Without an
    // engine the request is dropped.
    if (gKELDPRM_ENG) gKELDPRM_ENG->redrawLists |= KELDPRM_LIST_GENERATIONS;
}

// Copies the length byte and the characters after it. No limit is applied, so `dst` must have room
// for src[0] + 1 bytes.
void _KELDPRM_PSTR_COPY(uint8_t *dst, const uint8_t *src) { memcpy(dst, src, src[0] + 1u); }

// Appends a blank and the decimal index: "Chunk" with 3 becomes "Chunk 3". The longest number
// needs 11 characters, which fits both buffers with the length byte or terminator.
void _KELDPRM_PSTR_INDEX(uint8_t *text, uint32_t index)
{
    char n[16];
    snprintf(n, sizeof n, " %u", index);
    uint8_t t[16];
    STR_C2P(n, t);
    STR_ADD(text, t);
}

// Disposal is put off because the caller may be running inside this cursor's own hook. The cursor
// may be gone by the time the callback runs, hence the second look at whether it exists.
void _KELDPRM_CURS_DISPOSE_LATER(NTM_CURS *c)
{
    if (!c) return;
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, uintptr_t(c), 0, 0, 0, [](uintptr_t cursor, uintptr_t, uintptr_t, uintptr_t) {
        auto *dead = reinterpret_cast<NTM_CURS *>(cursor);
        if (_NTM_CURS_EXISTS(dead)) NTM_CURS_DISPOSE(&dead);
    });
}

namespace {

/* ---- texts ---- */

void pAppend(uint8_t *p, const uint8_t *tail, uint32_t max)
{
    // Stops silently at `max`: a text of 62 characters given "abc" with a limit of 63 takes just
    // the "a". The buffer needs max + 1 bytes, one of them for the length.
    for (uint32_t i = 1; i <= tail[0] && p[0] < max; i++) p[++p[0]] = tail[i];
}
void pAppendC(uint8_t *p, const char *tail, uint32_t max)
{
    for (; *tail && p[0] < max; tail++) p[++p[0]] = uint8_t(*tail);
}
void pCut(uint8_t *p, uint32_t max)
{
    // Lowers the length byte alone; the characters beyond it stay in the buffer.
    if (p[0] > max) p[0] = uint8_t(max);
}
// Without its extension: a point as the fourth-last of more than 4 characters.
void cutExtension(uint8_t *p)
{
    // For "clip.mov" the length is 8 and p[5] is the point, so the length becomes 4. "clip.aiff"
    // keeps its extension, since p[6] is an "a", and a bare ".mov" is too short to be cut.
    if (p[0] > 4 && p[p[0] - 3] == '.') p[0] = uint8_t(p[0] - 4);
}
// Writes eight digits with leading zeros, so 255 gives "000000ff". File names use the lower-case
// form and the material's name in the base the upper-case one.
void pHex(uint8_t *p, uint32_t value, bool upper, uint32_t max)
{
    char hex[12];
    snprintf(hex, sizeof hex, upper ? "%08X" : "%08x", value);
    pAppendC(p, hex, max);
}

constexpr uint32_t kNameMax = 63;

// The extension by type; the format's own wins when given and allowed.
void appendTypeExtension(uint8_t *p, const KELD_PRM_SETUP &s, bool formatsAlways)
{
    // The setup's extension is stored without its point, which is added here. For the chunks type
    // it is passed over unless the caller sets `formatsAlways`, and the type then decides.
    if (s.extension[0] && (formatsAlways || s.proxyType != KELD_PRM_TYPE_CHUNKS)) {
        pAppendC(p, ".", kNameMax);
        uint8_t ext[8];
        memcpy(ext, s.extension, sizeof ext);
        // The length byte comes from stored settings. It is held to the seven characters just
        // copied, so that pAppend cannot read past `ext`.
        pCut(ext, sizeof ext - 1);
        pAppend(p, ext, kNameMax);
        return;
    }
    // Types without a case of their own keep this extension.
    const char *byType = ".mov";
    switch (s.proxyType) {
    case 2: byType = ".avi"; break;
    case 3:
    case 4: byType = ".mpg"; break;
    case 5: byType = ".mp4"; break;
    case 6: byType = ".wm9"; break;
    case 15: byType = ".wav"; break;
    case 16: byType = ".aiff"; break;
    case 17: byType = ".mxf"; break;
    default: break;
    }
    pAppendC(p, byType, kNameMax);
}

// `max` lets the caller keep room for what follows: 57 leaves six characters for ".f.mov", 58
// leaves five for ".aiff", within the 63 of a name.
void appendSuffix(uint8_t *p, const KELD_PRM_SETUP &s, uint32_t max)
{
    uint8_t suffix[64];
    memcpy(suffix, s.suffix, sizeof suffix);
    pCut(suffix, sizeof suffix - 1);
    pAppend(p, suffix, max);
}

/* ---- reading the cursors ---- */

uint32_t word(const NTM_CURS *c, uint32_t field, uint32_t i) { return KELDCOM_ROWS_WORD(c, 0, field, i); }

// `out` must hold 64 bytes. It is cleared first, so a field that yields nothing reads as an empty
// string, and the length is held to 63 whatever the row contains.
void text(const NTM_CURS *c, uint32_t field, uint32_t i, uint8_t *out)
{
    memset(out, 0, 64);
    NTM_CURS_FIELD_GET(c, 0, field, i, out, 64);
    pCut(out, kNameMax);
}

// The rows are copied out of the cursor because the same cursor is used again later, to insert the
// proxy's entries and to change their tracks.
void readEntries(KELD_PRM_GENPROXY *j, const NTM_CURS *c)
{
    j->entries.clear();
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
        j->entries.push_back({word(c, fCLIP, i), word(c, fMEDI, i), word(c, fCOMP, i), word(c, fTRCK, i),
                              int32_t(word(c, fOFFS, i)), word(c, fTRIM, i)});
}

// Each record starts zeroed, so a date or duration that cannot be read stays zero and is treated
// further on as no length.
void readMaterials(KELD_PRM_GENPROXY *j, const NTM_CURS *c)
{
    j->materials.clear();
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        KELDPRM_MATERIAL m{};
        m.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        m.media = word(c, fMEDI, i);
        m.container = word(c, fMCON, i);
        m.status = word(c, fMSTA, i);
        m.flags = word(c, fFLAG, i);
        m.flavour = word(c, fFLAV, i);
        m.format = word(c, fSTYP, i);
        text(c, fFNAM, i, m.fileName);
        text(c, fNAME, i, m.name);
        NTM_CURS_FIELD_GET(c, 0, fDURA, i, &m.duration, sizeof m.duration);
        NTM_CURS_FIELD_GET(c, 0, fFROM, i, &m.from, sizeof m.from);
        NTM_CURS_FIELD_GET(c, 0, fTO, i, &m.to, sizeof m.to);
        j->materials.push_back(m);
    }
}

// Matches the media number, not the record id. A proxy's row usually repeats its source's media
// number, so several materials can share one; the first in the list is returned.
const KELDPRM_MATERIAL *materialByMedia(const KELD_PRM_GENPROXY *j, uint32_t media)
{
    for (const KELDPRM_MATERIAL &m : j->materials)
        if (m.media == media) return &m;
    return nullptr;
}

// An entry's 'MEDI' is the record id of its material.
const KELDPRM_MATERIAL *materialOf(const KELD_PRM_GENPROXY *j, const KELDPRM_CLIP_ENTRY &e)
{
    for (const KELDPRM_MATERIAL &m : j->materials)
        if (m.id == e.media) return &m;
    return nullptr;
}

bool movie(uint32_t flavour) { return flavour == KELDPRM_FLAV_MOOV || flavour == KELDPRM_FLAV_MOOW; }

// The order of the clip's entries decides, not that of the materials. Materials flagged as proxies
// are passed over, so that a proxy is not made from another proxy; an entry whose material was not
// fetched is skipped.
const KELDPRM_MATERIAL *firstWith(const KELD_PRM_GENPROXY *j, uint32_t status, bool (*flavourFits)(uint32_t))
{
    for (const KELDPRM_CLIP_ENTRY &e : j->entries) {
        const KELDPRM_MATERIAL *m = materialOf(j, e);
        if (m && m->status == status && !(m->flags & KELDPRM_MATERIAL_F_PROXY) && flavourFits(m->flavour)) return m;
    }
    return nullptr;
}

// The source material (step 3); null none.
const KELDPRM_MATERIAL *chooseSource(KELD_PRM_GENPROXY *j)
{
    // This type accepts a finished MXF material and nothing else. The other types look for a
    // finished movie and then for one still recording.
    if (j->setup.proxyType == KELD_PRM_TYPE_MXF_SOURCE)
        return firstWith(j, KELDPRM_MSTA_READY, [](uint32_t f) { return f == KELDPRM_FLAV_MXF; });
    if (const KELDPRM_MATERIAL *m = firstWith(j, KELDPRM_MSTA_READY, movie)) return m;
    const KELDPRM_MATERIAL *m = firstWith(j, KELDPRM_MSTA_RECORDING, movie);
    if (!m) return nullptr;
    // From here the job describes a recording in progress: materialsDone leaves `sourceRecord` at
    // zero and keeps the duration and start set below instead of the material's own.
    j->growing = 1;
    CPD d{};
    CPT_COMPARE(&m->to, &m->from, &d);
    j->recordStart = m->from;
    // A recording that states no duration, or whose two times lie no whole frame apart, gets the
    // nominal length built from `two`, and its start is replaced by what CPT_GET returns.
    if ((m->flags & KELDPRM_MATERIAL_F_NO_DURATION) || !CPD_TO_FRAMES(&d)) {
        const SMPTERec two{0, 0, 2, 0};
        CPD_MAKE_FROM_FRAMES(&d, SMPTE_TIME2FRAMES(&two));
        CPT_GET(&j->recordStart);
    }
    j->duration = d;
    return m;
}

// Bits of `mounted`, set one by one as the cursors report in to _KELDPRM_GENPROXY_CURS.
enum : uint8_t { kMountedMaterials = 1, kMountedEntries = 2, kMountedClip = 4 };

bool opened(const KELD_PRM_GENPROXY *j)
{
    // The clip's own cursor counts only when KELD_PRM_F_CLIP_RANGE is set, the same flag that
    // makes KELDPRM_GENPROXY_FOR_CLIP open it. The mask is 3 without the flag and 7 with it; if
    // the two conditions differed, the queries would wait for a cursor that was not opened.
    const uint8_t all = kMountedMaterials | kMountedEntries | ((j->setup.flags & KELD_PRM_F_CLIP_RANGE) ? kMountedClip : 0);
    return (j->mounted & all) == all;
}

// Both (or all three) cursors there: the clip's record and its entries.
void startQueries(KELD_PRM_GENPROXY *j)
{
    // Asked before the entries, so that the clip's name can be there when materialsDone looks for
    // it. If it is not, the name stays empty and the source's file name serves.
    if (j->clipCursor) NTM_CURS_FETCH_BY_ID(j->clipCursor, &j->clip, 1, 0, 0);
    NTM_QUERY *q = NTM_QUERY_NEW(&j->come->desc);
    const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, fCLIP, NTM_KEY_EQUAL, &j->clip, nullptr);
    // On success the query is handed to the cursor, so it is disposed of here only when it could
    // not be built.
    if (ok) NTM_CURS_SET_QUERY(j->come, q);
    else NTM_QUERY_DISPOSE(&q);
    if (!ok || !NTM_CURS_QUERY(j->come, nullptr, 0)) {
        CP_CORE_ERRORC("[PROX] Cannot query the clip's materials", -1, kLocation);
        _KELDPRM_GENPROXY_END(j, 1);
    }
}

void entriesDone(KELD_PRM_GENPROXY *j)
{
    // Once the components exist this cursor is used again for the proxy's own rows, and an answer
    // to that must not start the generation a second time.
    if (!j->components.empty()) return;
    readEntries(j, j->come);
    // Having nothing to do ends the generation with 0, whereas a query that cannot be made ends it
    // with 1. The same split is kept in the steps that follow.
    if (j->entries.empty()) {
        debug("No Material for Clip to generate Proxy");
        _KELDPRM_GENPROXY_END(j, 0);
        return;
    }
    // Each material is asked for once: entries with the media 7, 7, 0 and 9 give the ids 7 and 9.
    std::vector<uint32_t> ids;
    for (const KELDPRM_CLIP_ENTRY &e : j->entries)
        if (e.media && std::find(ids.begin(), ids.end(), e.media) == ids.end()) ids.push_back(e.media);
    // One fetch asks for every material at once.
    if (ids.empty() || !NTM_CURS_FETCH_BY_ID(j->medi, ids.data(), uint32_t(ids.size()), 0, 0)) {
        debug("Can't Query Materials");
        _KELDPRM_GENPROXY_END(j, 0);
        return;
    }
    j->fetchesAsked++;
}

void materialsDone(KELD_PRM_GENPROXY *j)
{
    // The generation goes on when the answers draw level with the requests. A further answer on
    // this cursor, the second to a single request, makes the counts differ and is ignored.
    if (++j->fetchesAnswered != j->fetchesAsked) return;
    readMaterials(j, j->medi);
    if (j->clipCursor && NTM_CURS_RECORD_COUNT(j->clipCursor, 0)) text(j->clipCursor, fNAME, 0, j->clipOwnName);
    const KELDPRM_MATERIAL *source = chooseSource(j);
    if (source) {
        // For a growing source chooseSource has already set the duration. `sourceRecord` stays
        // zero, which _KELDPRM_GENPROXY_TRACKS reads as "not finished yet".
        if (!j->growing) {
            j->sourceRecord = source->id;
            j->duration = source->duration;
            // A finished source whose duration comes to no frames is taken as one frame long,
            // since a source without length would get no chunks.
            if (!CPD_TO_FRAMES(&j->duration)) CPD_MAKE_FROM_FRAMES(&j->duration, 1);
        }
        j->media = source->media;
        _KELDPRM_GENPROXY_MAKE_NAME(j, source->container == j->container, source->fileName, source->media);
    }
    std::erase_if(j->entries, [j](const KELDPRM_CLIP_ENTRY &e) { return e.media != j->media; });
    if (!source || !j->proxyName[0] || !j->media) {
        debug("Can't Find related Material for a proxy");
        _KELDPRM_GENPROXY_END(j, 0);
        return;
    }
    for (const KELDPRM_MATERIAL &m : j->materials) {
        // A material counts as the existing proxy if it has the wanted file name in the target
        // container, or if it was made with the same format, in whatever container it lies. Format
        // 0 is left out of the second test, so with the set-up the file name alone decides.
        const bool sameName = m.container == j->container && !STR_COMPARE(m.fileName, j->proxyName);
        if (!sameName && !(j->format && m.format == j->format)) continue;
        if (!(j->setup.flags & KELD_PRM_F_REPLACE)) {
            debug("Proxy already available");
            _KELDPRM_GENPROXY_END(j, 0);
            return;
        }
        // A failed delete is reported and the generation goes on. The loop stops after the first
        // match, so at most one old proxy is removed.
        if (!KELDCOM_DELETE(m.id, 0, 0)) CP_CORE_ERRORC("[PROX] The old proxy was not deleted", -1, kLocation);
        break;
    }
    // A zero from the track step also covers a job that is waiting for its recording to finish.
    // That one must stay in the list, so `waiting` is tested before ending it. Reading `j` here is
    // possible even after an end, because the record is freed later by reap.
    if (!_KELDPRM_GENPROXY_TRACKS(j) && !j->ended && !j->waiting) {
        debug("No Proxies to generate");
        _KELDPRM_GENPROXY_END(j, 0);
    }
}

// A code that names its track wins over the track stored in the entry: "AUS3" gives the first
// audio track plus 2 and "AUD8" plus 7. "AUS5" is outside its range of four, so the stored track
// is returned.
uint32_t trackOfCode(uint32_t code, uint32_t track)
{
    if (code == KELDPRM_COMP_VIDEO) return KELDPRM_TRACK_VIDEO_1;
    const uint8_t c0 = uint8_t(code >> 24), c1 = uint8_t(code >> 16), c2 = uint8_t(code >> 8), d = uint8_t(code);
    if (c0 == 'A' && c1 == 'U' && (c2 == 'S' || c2 == 'D') && d >= '1' && d <= (c2 == 'S' ? '4' : '8'))
        return KELDPRM_TRACK_AUDIO_1 + uint32_t(d - '1');
    return track;
}

void takeMaterial(KELD_PRM_GENPROXY *j, KELDPRM_COMPONENT *c, const KELDPRM_MATERIAL &m)
{
    c->container = m.container;
    memcpy(c->fileName, m.fileName, sizeof c->fileName);
    // The first component whose material has a name supplies it.
    // _KELDPRM_GENPROXY_CREATE_DB_ENTRIES builds the proxy material's name from this text.
    if (!j->clipName[0]) memcpy(j->clipName, m.name, sizeof j->clipName);
}

// Types above KELD_PRM_TYPE_CHUNKS are made as one whole file, and the flag asks the same of the
// lower ones.
bool perTrack(const KELD_PRM_GENPROXY *j)
{
    return !(j->setup.flags & KELD_PRM_F_WHOLE_CLIP) && j->setup.proxyType <= KELD_PRM_TYPE_CHUNKS;
}

// Prepares one row in selection 1 without sending it; the caller adds its remaining fields and
// inserts it. A zero can leave a half-filled selection behind, which the caller disposes of.
int32_t insertRow(NTM_CURS *c, const std::vector<std::pair<uint32_t, uint32_t>> &words, uint32_t *id = nullptr)
{
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    for (const auto &[field, value] : words)
        if (!NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, 0, value)) return 0;
    // The id can be read before the row is inserted, which is what lets a new material store its
    // own id as its media.
    if (id) *id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    return 1;
}

// The rows go in as one insert, and a field that cannot be set stops it before anything is sent.
// Selection 1 is emptied before and after, because the cursor is shared with
// _KELDPRM_GENPROXY_MODIFY_DB_ENTRIES. No rows counts as success.
int32_t insertEntries(KELD_PRM_GENPROXY *j, const std::vector<KELDPRM_CLIP_ENTRY> &rows)
{
    NTM_CURS *c = j->come;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (rows.empty()) return 1;
    bool ok = NTM_CURS_SELECTION_CREATE(c, uint32_t(rows.size()), 1) != 0;
    for (uint32_t i = 0; ok && i < rows.size(); i++) {
        const KELDPRM_CLIP_ENTRY &r = rows[i];
        ok = NTM_CURS_FIELD_SET_BY_VAL(c, 1, fCLIP, i, r.clip) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMEDI, i, r.media) &&
             NTM_CURS_FIELD_SET_BY_VAL(c, 1, fCOMP, i, r.component) &&
             NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTRCK, i, r.track) &&
             NTM_CURS_FIELD_SET_BY_VAL(c, 1, fOFFS, i, uint32_t(r.offset)) &&
             NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTRIM, i, r.trim);
    }
    ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DATA_DISPOSE(c, 1);
    return ok;
}

// Flag 0x20000: the proxy goes to a copy of the clip named with ".nuendo".
bool replicateClip(KELD_PRM_GENPROXY *j)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, j->clip, 0, 0, 0);
    if (!o) return false;
    uint8_t name[256] = {};
    bool ok = KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, name) && KELD_COM_OBJ_REPLICATE_EXT(o, 1);
    if (ok) {
        // The property may fill the 256-byte buffer, so it is cut first; the finished name has at
        // most 63 characters, suffix included.
        pCut(name, kNameMax);
        pAppendC(name, ".nuendo", kNameMax);
        ok = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, 0, name) && KELD_COM_OBJ_SAVE(o);
    }
    const uint32_t copy = ok ? KELD_COM_OBJ_GET_ID(o) : 0;
    KELD_COM_OBJ_KILL(&o);
    // From here the job works on the copy, so the entries written afterwards belong to it and the
    // first clip keeps its own. On failure the job's clip is unchanged.
    if (copy) j->clip = copy;
    return copy != 0;
}

// One row per component, all pointing at the one proxy material. `proxyMaterial` must therefore be
// set before this is called.
std::vector<KELDPRM_CLIP_ENTRY> perTrackRows(const KELD_PRM_GENPROXY *j)
{
    std::vector<KELDPRM_CLIP_ENTRY> rows;
    for (const KELDPRM_COMPONENT &c : j->components)
        rows.push_back({j->clip, j->proxyMaterial, c.code, c.proxyTrack, 0, 0});
    return rows;
}

}  // namespace

// This is the live list, not a copy: it can contain ended generations, and starting or releasing
// one invalidates iterators into it.
const std::vector<KELD_PRM_GENPROXY *> &KELDPRM_GENERATIONS(void) { return sJobs; }

// Builds two names from one stem: `proxyName` for the proxy and `finalName`, which mostly ends in
// ".f.mov". The flags are tested from top to bottom and the first one set decides, so the order of
// the branches is also their rank.
void _KELDPRM_GENPROXY_MAKE_NAME(KELD_PRM_GENPROXY *j, int32_t sameContainer, const uint8_t *sourceName,
                                 uint32_t media)
{
    const KELD_PRM_SETUP &s = j->setup;
    uint8_t source[64] = {};
    memcpy(source, sourceName, std::min<uint32_t>(sourceName[0], kNameMax) + 1u);
    uint8_t *p = j->proxyName, *f = j->finalName;
    p[0] = f[0] = 0;
    // In the source's own container the naming flags are ignored. The last branch adds the
    // format's id to the stem, which sets the proxy apart from the file it is made from.
    const uint32_t mode = sameContainer ? 0 : s.flags;
    if (mode & KELD_PRM_F_NAME_CLIP) {
        if (j->clipOwnName[0]) {
            pAppend(p, j->clipOwnName, kNameMax);
        } else {
            pAppend(p, source, kNameMax);
            cutExtension(p);
        }
        pCut(p, KELDPRM_NAME_CLIP_MAX);
        appendSuffix(p, s, 57);
        pAppend(f, p, kNameMax);
        // For chunks with an extension of their own, the final name takes that extension while the
        // proxy name takes the one of the type.
        if (s.extension[0] && s.proxyType == KELD_PRM_TYPE_CHUNKS) appendTypeExtension(f, s, true);
        else pAppendC(f, ".f.mov", kNameMax);
        appendTypeExtension(p, s, false);
    } else if (mode & KELD_PRM_F_NAME_MEDIA_SOURCE) {
        pHex(p, media, false, kNameMax);
        pAppendC(p, "-", kNameMax);
        pAppend(p, source, kNameMax);
        // The extension is looked for in the source name, which stands at the end of the stem.
        // Media 0x2A with "shot.mov" gives "0000002a-shot.mov", then "0000002a-shot".
        if (source[0] >= 4 && source[source[0] - 3] == '.') p[0] = uint8_t(p[0] - 4);
        pCut(p, KELDPRM_NAME_CLIP_MAX);
        pAppend(f, p, kNameMax);
        appendTypeExtension(p, s, true);
    } else if (mode & KELD_PRM_F_NAME_MEDIA) {
        pHex(p, media, false, kNameMax);
        pAppend(f, p, kNameMax);
        appendTypeExtension(p, s, true);
    } else {
        pAppend(p, source, kNameMax);
        cutExtension(p);
        pCut(p, KELDPRM_NAME_SOURCE_MAX);
        // With "shot.mov" and format 0x12 the stem is "shot-00000012" and the final name
        // "shot-00000012.f.mov". The setup's suffix goes into the proxy name alone, because the
        // stem is copied before it is added.
        pAppendC(p, "-", kNameMax);
        pHex(p, j->format, false, kNameMax);
        pAppend(f, p, kNameMax);
        pAppendC(f, ".f.mov", kNameMax);
        appendSuffix(p, s, 58);
        appendTypeExtension(p, s, false);
    }
    // A name that cleans to nothing is no name.
    for (uint8_t *n : {p, f})
        if (n[0]) FT_FIX_FILENAME(n);
}

// Returns 1 when the generation went ahead or has already been ended here, and 0 when there is
// nothing to make or the job has to wait. `waiting` tells the last two apart.
int32_t _KELDPRM_GENPROXY_TRACKS(KELD_PRM_GENPROXY *j)
{
    j->components.clear();
    j->videoCount = j->audioCount = 0;
    if (perTrack(j)) {
        j->append = 1;
        // Sorting by component code makes the numbering of the proxy's tracks independent of the
        // order of the rows. The sort is stable, so among entries with the same code the earlier
        // one is still tried first.
        std::vector<KELDPRM_CLIP_ENTRY> sorted = j->entries;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const KELDPRM_CLIP_ENTRY &a, const KELDPRM_CLIP_ENTRY &b) { return a.component < b.component; });
        for (const KELDPRM_CLIP_ENTRY &e : sorted) {
            // Video tracks after the first are left out of a proxy made track by track.
            const bool laterVideo = e.track >= KELDPRM_TRACK_VIDEO_1 + 1 && e.track <= KELDPRM_TRACK_VIDEO_LAST;
            const bool known = std::any_of(j->components.begin(), j->components.end(),
                                           [&e](const KELDPRM_COMPONENT &c) { return c.code == e.component; });
            if (e.component == KELDPRM_COMP_TIME || laterVideo || !e.media || known) continue;
            KELDPRM_COMPONENT c{};
            c.code = e.component;
            const KELDPRM_MATERIAL *m = nullptr;
            // The entry that opened this component may have no fetched material, so every entry
            // with the same code is tried until one has.
            for (const KELDPRM_CLIP_ENTRY &same : sorted)
                if (same.component == e.component && (m = materialOf(j, same)) != nullptr) {
                    c.media = same.media;
                    c.sourceTrack = same.track;
                    break;
                }
            c.sourceTrack = trackOfCode(c.code, c.sourceTrack);
            if (c.sourceTrack >= KELDPRM_TRACK_VIDEO_1 && c.sourceTrack <= KELDPRM_TRACK_VIDEO_LAST) {
                c.video = 1;
                c.proxyTrack = KELDPRM_TRACK_VIDEO_1 + j->videoCount++;
            } else if (c.sourceTrack >= KELDPRM_TRACK_AUDIO_1 && c.sourceTrack < KELDPRM_TRACK_AUDIO_END) {
                c.audio = 1;
                // Proxy tracks are numbered by a running count, not by the source's track. If
                // "AUS2" and "AUS4" are the clip's only audio and both have material, they read
                // the second and fourth source tracks and become the first and second of the
                // proxy.
                c.proxyTrack = KELDPRM_TRACK_AUDIO_1 + j->audioCount++;
            }
            if (m) takeMaterial(j, &c, *m);
            // A component without a fetched material or a known track is left out and gets no row
            // in the base.
            if (c.media && c.sourceTrack) j->components.push_back(c);
        }
    } else {
        // A single file for the whole clip needs a finished source; KELD_PRM_TYPE_MXF is the
        // exception and may start on a growing one. The job stays in the list with `waiting` set.
        if ((j->growing || !j->sourceRecord) && j->setup.proxyType != KELD_PRM_TYPE_MXF) {
            debug("Proxy can't be made, still ingesting");
            j->waiting = 1;
            return 0;
        }
        KELDPRM_COMPONENT c{};
        c.code = KELDPRM_COMP_WHOLE;
        c.media = j->media;
        c.video = 1;
        c.proxyTrack = KELDPRM_TRACK_VIDEO_1;
        if (const KELDPRM_MATERIAL *m = materialByMedia(j, j->media)) takeMaterial(j, &c, *m);
        j->components.push_back(c);
        // Tells the record steps that one component stands for all tracks: other entry rows are
        // written, and _KELDPRM_GENPROXY_MODIFY_DB_ENTRIES has nothing to do.
        j->whole = 1;
    }
    if (j->components.empty()) return 0;
    // The records come before the chunks, so a refusal by the base ends the generation before any
    // chunk is made. The 1 returned after that end keeps the caller from ending it again.
    if (!_KELDPRM_GENPROXY_CREATE_DB_ENTRIES(j)) {
        CP_CORE_ERRORC("[PROX] The proxy's records were not written", -1, kLocation);
        _KELDPRM_GENPROXY_END(j, 1);
        return 1;
    }
    _KELDPRM_GENPROXY_CREATE_CHUNKS(j);
    // A source of no length gets no chunks and waits until it is cancelled.
    if (j->chunks.empty()) j->waiting = 1;
    else _KELDPRM_GENPROXY_CREATE_MOVIES(j);
    redraw();
    return 1;
}

int32_t _KELDPRM_GENPROXY_CREATE_DB_ENTRIES(KELD_PRM_GENPROXY *j)
{
    const KELD_PRM_SETUP &s = j->setup;
    // A second call writes nothing once the material exists, and a file-only proxy succeeds
    // without a record.
    if (j->proxyMaterial || (s.flags & KELD_PRM_F_FILE_ONLY)) return 1;
    if ((s.flags & KELD_PRM_F_NEW_CLIP) && !replicateClip(j)) return 0;
    uint8_t name[64] = {};
    pAppend(name, j->clipName, kNameMax);
    // Cuts at the last point, however long the extension is: "Reel 1.final.mov" becomes "Reel
    // 1.final". With format 0x1A2B the finished name is "Reel 1.final-00001A2B.pxy".
    for (uint32_t i = name[0]; i >= 1; i--)
        if (name[i] == '.') {
            name[0] = uint8_t(i - 1);
            break;
        }
    if (j->format) {
        pAppendC(name, "-", kNameMax);
        pHex(name, j->format, true, kNameMax);
    }
    pAppendC(name, s.proxyType == KELD_PRM_TYPE_FLATTEN ? ".slf" : ".pxy", kNameMax);
    NTM_CURS *c = j->medi;
    NTM_CURS_DATA_DISPOSE(c, 1);
    uint32_t id = 0;
    // The row goes in with the recording status. Unless it is to be an ordinary material it
    // carries the proxy flag, by which firstWith passes it over when a later generation looks for
    // a source.
    bool ok = insertRow(c,
                        {{fMCON, j->container},
                         {fBAWI, 1},
                         {fFLAV, KELDPRM_FLAV_MOOW},
                         {fSTYP, j->format},
                         {fMSTA, KELDPRM_MSTA_RECORDING},
                         {fFLAG, (s.flags & KELD_PRM_F_ORDINARY_MATERIAL) ? 0u : KELDPRM_MATERIAL_F_PROXY}},
                        &id) != 0;
    // The proxy shares its source's media number, except for KELD_PRM_TYPE_MXF_SOURCE, where the
    // new record's own id becomes the media.
    ok = ok && NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMEDI, 0, s.proxyType == KELD_PRM_TYPE_MXF_SOURCE ? id : j->media) &&
         NTM_CURS_FIELD_SET_EXTENDED(c, 1, fNAME, 0, name, name[0] + 1u, NTM_CURS_SET_QUIET) &&
         NTM_CURS_FIELD_SET_EXTENDED(c, 1, fFNAM, 0, j->proxyName, j->proxyName[0] + 1u, NTM_CURS_SET_QUIET) &&
         NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDURA, 0, &j->duration, sizeof j->duration, NTM_CURS_SET_QUIET) &&
         NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!ok) return 0;
    // Set once the material row is in and before its entries are written, since perTrackRows puts
    // this id into them.
    j->proxyMaterial = id;
    std::vector<KELDPRM_CLIP_ENTRY> rows;
    if (!j->whole) {
        rows = perTrackRows(j);
    } else if (s.proxyType == KELD_PRM_TYPE_PICTURE_STAMP) {
        rows.push_back({j->clip, id, KELDPRM_COMP_STILL, KELDPRM_COMP_VIDEO, 0, 0});
    } else if (s.proxyType == KELD_PRM_TYPE_FLATTEN || s.proxyType == KELD_PRM_TYPE_TRANSCODER_COPY ||
               s.proxyType == KELD_PRM_TYPE_TRANSCODER_FLATTEN || s.proxyType == KELD_PRM_TYPE_TRANSCODER_RENDER) {
        // These types keep the layout of the source, so the clip's entries are repeated for the
        // new material with their components and tracks.
        for (KELDPRM_CLIP_ENTRY e : j->entries) {
            e.clip = j->clip;
            e.media = id;
            rows.push_back(e);
        }
    } else {
        rows.push_back({j->clip, id, KELDPRM_COMP_WHOLE, KELDPRM_TRACK_VIDEO_1, 0, 0});
        rows.push_back({j->clip, id, KELDPRM_COMP_MIX, KELDPRM_TRACK_AUDIO_1, 0, 0});
    }
    // The repeated entries bring along the offset and trim that belonged to the source file; for
    // the proxy both start at zero.
    for (KELDPRM_CLIP_ENTRY &r : rows) r.offset = 0, r.trim = 0;
    return insertEntries(j, rows);
}

// Runs after the entries were written: reads them back by the proxy's material, gives each the
// track of the component with the same code and saves them in one go. A row whose code matches no
// component keeps its track.
int32_t _KELDPRM_GENPROXY_MODIFY_DB_ENTRIES(KELD_PRM_GENPROXY *j)
{
    if (j->whole || (j->setup.flags & KELD_PRM_F_FILE_ONLY) || !j->proxyMaterial) return 1;
    NTM_CURS *c = j->come;
    NTM_CURS_DATA_DISPOSE(c, 0);
    const bool read = KELDCOM_ROWS_WHERE(c, fMEDI, j->proxyMaterial) != 0;
    if (!read) return 0;
    // The rows in place: the component's row takes its track id now.
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) return 0;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++) {
        uint32_t code = 0;
        NTM_CURS_FIELD_GET(c, 1, fCOMP, i, &code, sizeof code);
        for (const KELDPRM_COMPONENT &k : j->components)
            if (k.code == code) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTRCK, i, k.proxyTrack);
    }
    const bool ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    NTM_CURS_DATA_DISPOSE(c, 1);
    return ok;
}

// Drives the start of a generation: when the needed cursors are mounted it starts the queries, the
// answered entries lead to the materials, and those to the tracks and records. A cookie without a
// running generation is ignored.
int32_t _KELDPRM_GENPROXY_CURS(NTM_CURS *c, int32_t code, void *, uintptr_t cookie)
{
    KELD_PRM_GENPROXY *j = byCookie(cookie);
    if (!j) return 0;
    const uint32_t table = c->desc.d.tableId;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: {
        // The state is taken before and after the bit is set, so the queries start on the one
        // message that completes the set. Going from 1 to 3 with a mask of 3 starts them; a
        // repeated message at 3 does not.
        const bool wasOpen = opened(j);
        // The pointer is stored here as well as in KELDPRM_GENPROXY_FOR_CLIP, because a local
        // cursor reports in before NTM_CURS_NEW has returned it, and startQueries needs it at
        // once.
        if (table == KELD_COM_T_MATERIAL) j->medi = c, j->mounted |= kMountedMaterials;
        else if (table == KELD_COM_T_CLIP_MATERIAL) j->come = c, j->mounted |= kMountedEntries;
        else if (table == KELD_COM_T_CLIP) j->clipCursor = c, j->mounted |= kMountedClip;
        if (!wasOpen && opened(j)) startQueries(j);
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE:
        if (c == j->come) entriesDone(j);
        else if (c == j->medi) materialsDone(j);
        break;
    case NTM_CURS_MSG_ABORTED:
        CP_CORE_ERRORC("[PROX] A query of the clip's materials was aborted", -1, kLocation);
        _KELDPRM_GENPROXY_END(j, 1);
        break;
    case NTM_CURS_MSG_DISPOSED:
        // Forgetting the pointer keeps _KELDPRM_GENPROXY_RELEASE from disposing of this cursor a
        // second time.
        if (c == j->medi) j->medi = nullptr;
        if (c == j->come) j->come = nullptr;
        if (c == j->clipCursor) j->clipCursor = nullptr;
        break;
    default: break;
    }
    return 0;
}

void _KELDPRM_GENPROXY_END(KELD_PRM_GENPROXY *j, int32_t failed) { _KELDPRM_GENPROXY_CLEANUP(j, failed); }

// Takes the job out of the list but leaves its memory to reap, since a hook or one of the steps
// above may still be using it further up the stack.
void _KELDPRM_GENPROXY_RELEASE(KELD_PRM_GENPROXY *j)
{
    // Set first, so that messages caused by the disposals below no longer find the job in
    // byCookie.
    j->ended = 1;
    for (NTM_CURS *c : {j->medi, j->come, j->clipCursor}) {
        if (!sKilling) _KELDPRM_CURS_DISPOSE_LATER(c);
        else if (c && _NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    }
    j->medi = j->come = j->clipCursor = nullptr;
    CP_ASYNC_UNREGISTER_COOKIE(j->cookie);
    std::erase(sJobs, j);
    redraw();
    sEnded.push_back(j);
    // The callback is scheduled by the first job put into the empty list and frees whatever is
    // there when it runs: three generations released together share one callback.
    if (sEnded.size() == 1 && !sKilling)
        CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, [](uintptr_t, uintptr_t, uintptr_t, uintptr_t) { reap(); });
}

KELD_PRM_GENPROXY *_KELDPRM_GENPROXY_FIND(uint32_t id)
{
    // An ended generation can still be found while its playout link is open.
    for (KELD_PRM_GENPROXY *j : sJobs)
        if (j->id == id && (!j->ended || j->playout)) return j;
    return nullptr;
}

void _KELDPRM_GENPROXY_DEBUG(const char *text, const uint8_t *detail, int32_t code)
{
    _KELDPRM_DEBUG(text, detail, code);
}

KELD_PRM_GENPROXY *_KELDPRM_GENPROXY_NEW(uint32_t clip, uint32_t container, uint32_t format, KELDACM_IMC_MSG *reply,
                                          int16_t priority)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    auto *j = e ? new (std::nothrow) KELD_PRM_GENPROXY{} : nullptr;
    if (!j) {
        if (e) CP_CORE_ERRORC("[PROX] No memory for a proxy generation", -108, kLocation);
        return nullptr;
    }
    // Listed at once, so that a failure in the caller's next steps can end the job in the usual
    // way. The limit and the check for duplicates are the caller's task.
    sJobs.push_back(j);
    j->priority = priority;
    j->reply = reply;
    j->clip = clip;
    j->container = container;
    j->format = format;
    j->id = ++e->generationCounter;
    j->cookie = CP_ASYNC_REGISTER_COOKIE(j);
    return j;
}

// Returns 0 for requests turned away before a job exists. After that the job holds `reply`, so
// failures go through _KELDPRM_GENPROXY_END and the result is 1.
int32_t KELDPRM_GENPROXY_FOR_CLIP(uint32_t clip, uint32_t container, void *contentPipe, uint32_t format,
                                  KELDACM_IMC_MSG *reply, int16_t priority)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e || !clip || !container) return 0;
    if (!format && e->setup.proxyType == KELD_PRM_TYPE_NONE) {
        debug("Invalid Input Settings", -1);
        return 0;
    }
    // A running generation keeps the one reply it was started with. A repeated request that wants
    // an answer is therefore refused, while one without a reply counts as already running.
    for (const KELD_PRM_GENPROXY *r : sJobs)
        if (!r->ended && r->clip == clip && r->container == container && r->format == format) return reply ? 0 : 1;
    // Ended generations still in the list count towards the limit.
    if (sJobs.size() >= KELDPRM_GENERATIONS_MAX) {
        CP_CORE_ERRORC("[PROX] Too many proxy generations at once", -1, kLocation);
        return 0;
    }
    // 2. 3.
    KELD_PRM_GENPROXY *j = _KELDPRM_GENPROXY_NEW(clip, container, format, reply, priority);
    if (!j) return 0;
    if (!KELDCOM_RESOLVE_CONTAINER(0, container, &j->destination)) {
        debug("Can't Resolve Destination Container", -1);
        _KELDPRM_GENPROXY_END(j, 1);
        return 1;
    }
    // 4.
    bool read = false;
    if (format) {
        NTM_CURS *c = NTM_CURS_NEW(KELD_PRM_BASE_ID, KELDPRM_TABLE_PXYT, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        if (c && NTM_CURS_FETCH_BY_ID(c, &format, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0))
            read = NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_DATA, 0, &j->setup, sizeof j->setup) != 0;
        if (c) NTM_CURS_DISPOSE(&c);
        // Rows are big-endian, while the engine's setup is already native; the swap must stay tied
        // to a row that was read.
        if (read && std::endian::native == std::endian::little) KELD_SWIXEL_PRM_SETUP(&j->setup);
    }
    // Serves format 0 and also a format whose row is missing or unreadable.
    if (!read) j->setup = e->setup;
    // 5.
    if (j->setup.proxyType == KELD_PRM_TYPE_MXF) j->setup.audioSize = 1;
    const uint32_t t = j->setup.proxyType;
    if (!j->setup.audioSize && !j->setup.videoSize && t != 7 && t != 8 && t != 10 && t != 12 && t != 13 && t != 18) {
        debug("Invalid Settings", -1);
        _KELDPRM_GENPROXY_END(j, 1);
        return 1;
    }
    // 7. (before the cursors: a local one answers while it is made)
    if (!j->setup.width) j->setup.width = KELD_PRM_WIDTH_DEFAULT;
    if (!j->setup.height) j->setup.height = KELD_PRM_HEIGHT_DEFAULT;
    redraw();
    // 6.
    auto *pipe = static_cast<CLS_CLIENT *>(contentPipe);
    std::vector<uint32_t> tables{KELD_COM_T_MATERIAL, KELD_COM_T_CLIP_MATERIAL};
    if (j->setup.flags & KELD_PRM_F_CLIP_RANGE) tables.push_back(KELD_COM_T_CLIP);
    // Copied before the loop because the job may end inside NTM_CURS_NEW. The lookup by cookie
    // then decides whether to go on, and no further cursor is opened for an ended job.
    const uint32_t cookie = j->cookie;
    for (uint32_t table : tables) {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, pipe, _KELDPRM_GENPROXY_CURS, cookie);
        if (!byCookie(cookie)) return 1;   // ended inside
        if (c && table == KELD_COM_T_MATERIAL) j->medi = c;
        else if (c && table == KELD_COM_T_CLIP_MATERIAL) j->come = c;
        else if (c) j->clipCursor = c;
        if (!c) {
            CP_CORE_ERRORC("[PROX] Cannot open the content base for a proxy", -1, kLocation);
            _KELDPRM_GENPROXY_END(j, 1);
            return 1;
        }
    }
    return 1;
}

void KELDPRM_GENERATIONS_KILL(void)
{
    sKilling = true;
    // The front is fetched anew each round because releasing a job erases it from the list. A job
    // that its end leaves listed as ended is closed and released in the next round.
    while (!sJobs.empty()) {
        KELD_PRM_GENPROXY *j = sJobs.front();
        if (j->ended) {
            // Its playout link still open: closed now.
            _KELDPRM_GENPROXY_KTV_CLOSE(j);
            _KELDPRM_GENPROXY_RELEASE(j);
        } else {
            _KELDPRM_GENPROXY_END(j, 1);
        }
    }
    // No callback was scheduled during the loop, so the records are freed here, after the last
    // release.
    reap();
    sKilling = false;
}
