/*
 * comclipsrv.cpp -- related clips, copied materials and clip creators on
 * the content engine's base (comclipsrv.h).
 *
 * The related-clips search runs on one asynchronous cursor of 'COME' in
 * two stages (the clip's rows, then the rows of its materials); it owns
 * the request until it answers. The copy runs at once on local cursors
 * and reports its end as a system message.
 */
#include "engine/comclipsrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/types.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "engine/comeng.h"
#include "engine/comprop.h"
#include "engine/comsetup.h"

// Serves requests about clips: finds those that share materials with a given clip, copies material
// rows between clips, and stores a clip's creator. A search stays in sSearches from its request
// until answer() replies and deletes it; meanwhile the cursor's hook leads it from the clip's own
// rows to the rows of its materials. The copy runs straight through on local cursors, which its
// entry point disposes of, and ends in an event or a reported reason. Copied rows are inserted
// through this replaceable table.
KELDCOM_CLIPSRV_OPS gKELDCOM_CLIPSRV_OPS = {[](NTM_CURS *rows) { return NTM_CURS_SELECTION_INSERT(rows, 1); }};

namespace {

constexpr uint32_t kClips = KELD_COM_T_CLIP, kRows = KELD_COM_T_CLIP_MATERIAL;
enum : uint32_t {
    kClip = CP_FOURCC("CLIP"),
    kMaterial = CP_FOURCC("MEDI"),
    kComponent = CP_FOURCC("COMP"),
    kName = KELD_COM_F_NAME,
    kFlags = CP_FOURCC("FLAG"),
    kDuration = CP_FOURCC("DURA"),
    kOffset = CP_FOURCC("OFFS"),
    kFrom = CP_FOURCC("FROM"),
    kTo = CP_FOURCC("TO  "),
};
constexpr uint32_t kRowFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;   // 131
constexpr uint32_t kClipFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;                            // 3
// The clip's property that names its creator.
constexpr uint32_t kCreator = CP_FOURCC("CREA");

uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, row, &v, sizeof v);
    return v;
}

void disposeCursor(NTM_CURS **c)
{
    // The cursor may be gone already, so its existence is asked first. The handle ends up null, so
    // a second call does nothing.
    if (*c && _NTM_CURS_EXISTS(*c)) NTM_CURS_DISPOSE(c);
    *c = nullptr;
}

// The query of the cursor: field equal to any of values.
bool keyAny(NTM_CURS *c, uint32_t field, const std::vector<uint32_t> &values)
{
    // Values 5, 7 and 9 make one query: field is 5, or 7, or 9. An empty list counts as a failure.
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    bool ok = q && !values.empty() && NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &values[0], nullptr);
    for (size_t i = 1; ok && i < values.size(); i++)
        ok = NTM_QUERY_ADD_KEY_VALUE_EXT(&q, field, NTM_KEY_EQUAL, &values[i], nullptr, NTM_QK_F_OR) != 0;
    // An incomplete query is disposed of here; a finished one goes to the cursor and is not
    // touched again.
    if (!ok) {
        NTM_QUERY_DISPOSE(&q);
        return false;
    }
    NTM_CURS_SET_QUERY(c, q);
    return true;
}

void addDistinct(std::vector<uint32_t> &list, uint32_t v)
{
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

/* ---- related clips ---- */

struct Search {
    // Held until answer() replies to it or KELDCOM_CLIP_RELATED_SRV_KILL() releases it.
    KELDACM_IMC_MSG *message;
    uint32_t clipId;
    uint32_t jobId;
    std::vector<uint32_t> components;   // empty: all
    std::vector<uint32_t> materials;
    std::vector<uint32_t> clips;
    // 0 while the clip's own rows are read, 1 for the rows of its materials.
    int stage;
    NTM_CURS *cursor;
};
// Being in this list is what makes a Search pointer valid, as answer() removes it before deleting
// it.
std::vector<Search *> sSearches;

bool live(Search *s) { return std::find(sSearches.begin(), sSearches.end(), s) != sSearches.end(); }

// The one answer: the related clips, or 16 bytes whose word at 8 says
// whether the search ended (1) or failed (0).
void answer(Search *s, bool ended)
{
    // Leaves the list first, so a hook call set off by the reply or the cursor's disposal finds it
    // no longer live and cannot answer twice. Callers must not use s afterwards.
    std::erase(sSearches, s);
    std::vector<uint8_t> out(sizeof(KELDCOM_RELATED_HEAD), 0);
    CORE_PUT_BE32(out.data(), s->clipId);
    CORE_PUT_BE32(out.data() + 4, s->jobId);
    // Two related clips give the 16-byte head plus 8 bytes of ids. Ending without a clip uses the
    // short form with 1, which tells it apart from a failure.
    if (ended && !s->clips.empty()) {
        out[offsetof(KELDCOM_RELATED_HEAD, found)] = 1;
        CORE_PUT_BE32(out.data() + offsetof(KELDCOM_RELATED_HEAD, count), uint32_t(s->clips.size()));
        for (uint32_t id : s->clips) {
            uint8_t w[4];
            CORE_PUT_BE32(w, id);
            out.insert(out.end(), w, w + 4);
        }
    } else {
        CORE_PUT_BE32(out.data() + 8, ended ? 1 : 0);
    }
    KELDACM_IMC_REPLY(s->message, KELDCOM_REQ_RELATED_ANSWER, out.data(), uint32_t(out.size()), 0);
    disposeCursor(&s->cursor);
    delete s;
}

bool wantedComponent(const Search *s, uint32_t component)
{
    return s->components.empty() ||
           std::find(s->components.begin(), s->components.end(), component) != s->components.end();
}

int32_t searchHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *s = reinterpret_cast<Search *>(user);
    // live() must come first, since it compares the pointer without following it and s may be
    // deleted.
    if (!live(s) || s->cursor != c) return 0;
    if (code == NTM_CURS_MSG_ABORTED) {
        answer(s, false);
        return 0;
    }
    if (code != NTM_CURS_MSG_QUERY_DONE) return 0;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    try {
        if (s->stage == 0) {
            for (uint32_t i = 0; i < n; i++) {
                // The component filter applies in this stage only: it picks the materials to
                // follow, and the next stage takes their clips under any component.
                const uint32_t component = wordOf(c, 0, kComponent, i), material = wordOf(c, 0, kMaterial, i);
                if (component && material && wantedComponent(s, component)) addDistinct(s->materials, material);
            }
            if (s->materials.empty()) {
                answer(s, true);
                return 0;
            }
            // Set before the query starts, because its end comes back to this hook and must reach
            // the second half.
            s->stage = 1;
            if (!keyAny(c, kMaterial, s->materials) || !NTM_CURS_QUERY(c, nullptr, 0)) answer(s, false);
            return 0;
        }
        for (uint32_t i = 0; i < n; i++) {
            // If material 5 is used by clips 10, 11, 11 and 12 and the request was for 10, the
            // answer is 11 and 12.
            const uint32_t clip = wordOf(c, 0, kClip, i);
            if (clip && clip != s->clipId) addDistinct(s->clips, clip);
        }
    } catch (const std::bad_alloc &) {
        // Running out of memory becomes a failed answer, so that exception does not pass into the
        // cursor code that called the hook.
        answer(s, false);
        return 0;
    }
    answer(s, true);
    return 0;
}

/* ---- copied materials ---- */

struct Copy {
    // Source 0 copies nothing; the destination is marked as new instead.
    uint32_t source = 0, destination = 0, clientId = 0;
    bool replace = false;
    uint8_t name[64] = {};   // the destination's, for the messages
    // copyMaterials() leaves its cursors open however it ends; its caller disposes of them.
    NTM_CURS *rows = nullptr;
    NTM_CURS *clip = nullptr;
    NTM_CURS *old = nullptr;   // the destination's earlier rows (replace)
    std::vector<uint8_t> sourceClip;
};

void tell(const Copy &k, uint32_t message, const char *reason)
{
    uint8_t text[256] = {};
    // "Intro" with "Source clip not found" makes 5 + 2 + 21 = 28 characters; anything past 255 is
    // cut. Without a name, as when the destination was not found, the reason stands alone.
    memcpy(text, k.name, std::min<uint32_t>(k.name[0], 63) + 1u);
    if (reason) {
        std::string r = text[0] ? std::string(": ") + reason : std::string(reason);
        const uint32_t room = 255u - text[0], n = std::min<uint32_t>(uint32_t(r.size()), room);
        memcpy(text + 1 + text[0], r.data(), n);
        text[0] = uint8_t(text[0] + n);
        char info[96];
        snprintf(info, sizeof info, "clip %u from %u: %s", k.destination, k.source, reason);
        CP_CORE_MESSAGEC("[COM] Materials not copied", -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
    }
    if (k.clientId) KELDACM_IMC_SYSTEM_MESSAGE(message, KELD_MOD_CONTENT, k.clientId, text);
}

// The rows of a clip queried into rows; null reason when done.
const char *queryRows(NTM_CURS *rows, uint32_t clipId)
{
    if (!keyAny(rows, kClip, {clipId})) return "Failed to set query key";
    if (!NTM_CURS_QUERY(rows, nullptr, 1)) return "Failed to execute query";
    return nullptr;
}

// One clip, alone in the clip cursor's record list; null when found.
const char *fetchClip(NTM_CURS *clip, uint32_t id, const char *failed, const char *missing)
{
    // Clears list 0 only, so the destination waiting in list 1 survives the fetch of the source.
    NTM_CURS_DATA_DISPOSE(clip, 0);
    if (!NTM_CURS_FETCH_BY_ID(clip, &id, 1, 1, 0)) return failed;
    return NTM_CURS_RECORD_COUNT(clip, 0) == 1 && NTM_CURS_RECORD_GET_ID(clip, 0, 0) == id ? nullptr : missing;
}

// The work of one copy; null when done, else the reason.
const char *copyMaterials(Copy &k)
{
    k.rows = NTM_CURS_NEW(KELD_COM_BASE_ID, kRows, kRowFlags, nullptr, nullptr, 0);
    if (!k.rows) return "Failed to create clip 2 material cursor";
    k.clip = NTM_CURS_NEW(KELD_COM_BASE_ID, kClips, kClipFlags, nullptr, nullptr, 0);
    if (!k.clip) return "Failed to create clip cursor";
    if (const char *why = fetchClip(k.clip, k.destination, "Failed to fetch destination clip",
                                    "Destination clip not found"))
        return why;
    NTM_CURS_FIELD_GET(k.clip, 0, kName, 0, k.name, sizeof k.name);
    if (!NTM_CURS_RECORD_TO_SELECTION(k.clip, k.clip, 0, 0)) return "Failed to fetch destination clip";
    if (k.source) {
        if (const char *why = fetchClip(k.clip, k.source, "Failed to fetch source clip", "Source clip not found"))
            return why;
        const uint8_t *r = NTM_CURS_RECORD_GET_Nth(k.clip, 0, 0);
        k.sourceClip.assign(r, r + k.clip->desc.d.recordSize);
    }
    // The destination's rows as they are now, to go once the copies are in.
    if (k.replace) {
        // Queried before the insert; afterwards the copies carry the destination's id too and
        // would be deleted with the old rows.
        k.old = NTM_CURS_NEW(KELD_COM_BASE_ID, kRows, kRowFlags, nullptr, nullptr, 0);
        if (!k.old) return "Failed to create clip 2 material cursor";
        if (const char *why = queryRows(k.old, k.destination)) return why;
    }
    uint32_t flags = wordOf(k.clip, 1, kFlags, 0);
    if (k.source) {
        if (const char *why = queryRows(k.rows, k.source)) return why;
        const uint32_t n = NTM_CURS_RECORD_COUNT(k.rows, 0);
        if (n) {
            if (!NTM_CURS_RECORD_TO_SELECTION(k.rows, k.rows, 0, 1)) return "Failed to clone records";
            // Fresh ids make the copies rows of their own: four rows from 900 take 900 to 903.
            const uint32_t first = NTM_CURS_GET_NEW_IDS(k.rows, n);
            if (first == NTM_NONE) return "Failed to clone records";
            for (uint32_t i = 0; i < n; i++) {
                const uint32_t id = first + i;
                NTM_CURS_FIELD_SET_EXTENDED(k.rows, 1, NTM_HEADER_ID, i, &id, 4, NTM_CURS_SET_QUIET);
                NTM_CURS_FIELD_SET_BY_VAL(k.rows, 1, kClip, i, k.destination);
            }
            if (!gKELDCOM_CLIPSRV_OPS.insert(k.rows)) return "Failed to insert cloned records";
            // A source without rows leaves this flag as it was.
            flags &= ~KELDCOM_CLIP_F_NEW;
        }
    }
    // Comes after the insert, so a failed insert leaves the destination the rows it had.
    if (k.old && NTM_CURS_RECORD_COUNT(k.old, 0)) {
        if (!NTM_CURS_RECORD_TO_SELECTION(k.old, k.old, 0, 1) || !NTM_CURS_SELECTION_DELETE(k.old, 1))
            return "Failed to delete clip to material records";
    }
    if (k.source) {
        // The source's record is still the clip cursor's record 0.
        for (uint32_t field : {kDuration, kOffset, kFrom, kTo, kMaterial}) {
            // Offset and size come from the cursor's own field description; a field it does not
            // have is passed over.
            const NTM_FIELD *f = NTM_CURS_GET_FIELD(k.clip, field);
            if (f) NTM_CURS_FIELD_SET_EXTENDED(k.clip, 1, field, 0, k.sourceClip.data() + f->offset, f->size, 0);
        }
    } else {
        flags |= KELDCOM_CLIP_F_NEW;
    }
    NTM_CURS_FIELD_SET_BY_VAL(k.clip, 1, kFlags, 0, flags);
    if (!NTM_CURS_SELECTION_MODIFY(k.clip, 1)) return "Failed to modify destination clip";
    return nullptr;
}

}  // namespace

/* ---- related clips ---------------------------------------------------------------------- */

int32_t KELDCOM_CLIP_FETCH_RELATED_SRV(KELDACM_IMC_MSG *message, const void *request, uint32_t size)
{
    const auto *p = static_cast<const uint8_t *>(request);
    // 0 means the request was not taken and no answer is sent from here. Once the search is listed
    // the result is 1, and failures too go through answer().
    if (!p || size < sizeof(KELDCOM_RELATED_HEAD)) return 0;
    const uint32_t count = CORE_GET_BE32(p + offsetof(KELDCOM_RELATED_HEAD, count));
    // Dividing the room avoids overflow in a product: 24 bytes leave (24 - 16) / 4 = 2 ids, so a
    // count of 3 is refused. The size test above keeps the subtraction from wrapping.
    if (count > (size - sizeof(KELDCOM_RELATED_HEAD)) / 4 || count > KELDCOM_RELATED_MAX) {
        char info[64];
        snprintf(info, sizeof info, "code %u: %u ids in %u bytes", KELDCOM_REQ_FETCH_RELATED, count, size);
        CP_CORE_MESSAGEC("[COM] Request not taken", -50, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    auto *s = new (std::nothrow) Search{message, CORE_GET_BE32(p), CORE_GET_BE32(p + 4), {}, {}, {}, 0, nullptr};
    if (!s) return 0;
    sSearches.push_back(s);
    try {
        for (uint32_t i = 0; i < count; i++) s->components.push_back(CORE_GET_BE32(p + 16 + 4 * i));
    } catch (const std::bad_alloc &) {
        answer(s, false);
        return 1;
    }
    // On the local base the cursor mounts inside NTM_CURS_NEW: no hook yet.
    s->cursor = NTM_CURS_NEW(KELD_COM_BASE_ID, kRows, kRowFlags, nullptr, nullptr, 0);
    // The hook goes on before the query starts, so its end is not missed.
    if (!s->cursor || !NTM_CURS_ADD_HOOK(s->cursor, searchHook, reinterpret_cast<uintptr_t>(s)) ||
        !keyAny(s->cursor, kClip, {s->clipId}) || !NTM_CURS_QUERY(s->cursor, nullptr, 0))
        answer(s, false);
    return 1;
}

uint32_t _KELDCOM_CLIP_RELATED_SRV_COUNT(void) { return uint32_t(sSearches.size()); }

void KELDCOM_CLIP_RELATED_SRV_KILL(void)
{
    // The hook comes off before the disposal, or an abort could call answer(), which erases from
    // the list this loop walks. Messages are released without a reply.
    for (Search *s : sSearches) {
        if (s->cursor && _NTM_CURS_EXISTS(s->cursor)) {
            NTM_CURS_REM_HOOK(s->cursor, searchHook, reinterpret_cast<uintptr_t>(s));
            NTM_CURS_DISPOSE(&s->cursor);
        }
        KELDACM_IMC_RELEASE(s->message);
        delete s;
    }
    sSearches.clear();
}

/* ---- copied materials ---------------------------------------------------------------------- */

void KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(uint32_t source, uint32_t destination, int32_t replace, uint32_t clientId)
{
    Copy k;
    k.source = source;
    k.destination = destination;
    k.clientId = clientId;
    k.replace = replace != 0;
    const char *why = copyMaterials(k);
    disposeCursor(&k.rows);
    disposeCursor(&k.clip);
    disposeCursor(&k.old);
    if (why) {
        tell(k, KELDCOM_SYSMESS_COPY_FAILED, why);
        return;
    }
    // Reached only after a successful copy. The destination's id fills the first four bytes, the
    // rest stay zero.
    uint8_t event[KELDCOM_EVENT_CLIP_SIZE] = {};
    CORE_PUT_BE32(event, destination);
    KELDACM_IMC_BROADCAST_EVENT(source ? uint32_t(KELDCOM_EVENT_CLIP_MATERIALS) : uint32_t(KELDCOM_EVENT_CLIP_EMPTIED), event,
                                sizeof event, 0);
    tell(k, KELDCOM_SYSMESS_COPY_DONE, nullptr);
}

/* ---- creators ----------------------------------------------------------------------------- */

void KELDCOM_CLIP_SET_CREATOR_SRV(const uint8_t *nameRecord)
{
    if (!nameRecord || !KELD_COM_SETUP_AUTO_SET_CLIP_CREATOR()) return;
    // The second word is read as a clip id only when the first word marks a clip.
    if (CORE_GET_BE32(nameRecord + offsetof(KELDCOM_NAME_RECORD, first)) != KELDCOM_THING_CLIP) return;
    const uint32_t clip = CORE_GET_BE32(nameRecord + offsetof(KELDCOM_NAME_RECORD, second));
    uint8_t name[64];
    KELDCOM_NAME_SHORTEN(nameRecord + offsetof(KELDCOM_NAME_RECORD, name), name);
    if (!name[0]) return;
    // The length byte is stored too, hence the + 1. A failure is logged here, as the function
    // returns nothing to its caller.
    if (!KELD_COM_PROP_SET_EXT(clip, KELDCOM_THING_CLIP, name, name[0] + 1u, kCreator, nullptr, 0, nullptr, 0, 0,
                               KELD_PROP_KIND_STRG)) {
        char info[32];
        snprintf(info, sizeof info, "clip %u", clip);
        CP_CORE_MESSAGEC("[COM] The clip's creator was not written", -1, info, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    }
}
