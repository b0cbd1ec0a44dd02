/*
 * binitems.cpp -- fields of bin items and project items, display
 * attributes, and the project items' insert, delete, move and field set.
 */
#include "content/binitems.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "content/comrows.h"
#include "content/evmciso.h"
#include "content/itemcols.h"
#include "content/project.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {

constexpr const char *kWhere = "[PROJ ITEMS]";

constexpr uint32_t kFId = CP_FOURCC("ID  ");
constexpr uint32_t kFType = CP_FOURCC("TYPE");
constexpr uint32_t kFUser = CP_FOURCC("USER");
constexpr uint32_t kFBool = CP_FOURCC("BOOL");
constexpr uint32_t kFName = KELD_COM_F_NAME;
constexpr uint32_t kFDura = CP_FOURCC("DURA");
constexpr uint32_t kFNumb = CP_FOURCC("NUMB");
constexpr uint32_t kFDesc = CP_FOURCC("DESC");
constexpr uint32_t kFFrom = CP_FOURCC("FROM");
constexpr uint32_t kFKind = CP_FOURCC("KIND");
constexpr uint32_t kFFlag = CP_FOURCC("FLAG");
constexpr uint32_t kFClip = CP_FOURCC("CLIP");
constexpr uint32_t kFDate = CP_FOURCC("DATE");
constexpr uint32_t kFProj = CP_FOURCC("PROJ");
constexpr uint32_t kFIndex = CP_FOURCC("IDXx");
constexpr uint32_t kFFlav = CP_FOURCC("FLAV");

// Kind rows with fields of their own.
enum : uint32_t { kKindClip = 0, kKindProject = 1, kKindMarker = 3, kKindMaterial = 5 };

// Flags of clips and materials.
enum : uint32_t {
    kClipPlaceholder = 0x4,
    kClipLocked = 0x100,
    kClipSubclip = 0x200,
    kMaterialLocked = 0x400,
};
// Ingest statuses that count as scheduled.
constexpr uint32_t kIngestTranscoding = 6, kIngestScheduled = 7;

KELD_COM_PROJECT_OBJ *find(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    return p && !p->closing ? p : nullptr;
}

void putWord(void *buffer, uint32_t v) { memcpy(buffer, &v, sizeof v); }

void putText(void *buffer, const char *s) { STR_C2P(s, static_cast<uint8_t *>(buffer)); }

// A text field into a length-prefixed buffer; false when the table has none.
bool getText(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void *buffer)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fieldId);
    if (!f) return false;
    uint8_t text[256] = {};
    NTM_CURS_FIELD_GET(c, sel, fieldId, index, text, std::min<uint32_t>(f->size, sizeof text));
    memcpy(buffer, text, size_t(text[0]) + 1);
    return true;
}

// The duration field when the table has one of the duration type.
bool getDuration(const NTM_CURS *c, uint32_t index, CPD *d)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, kFDura);
    if (!f || f->type != NTM_TYPE_CPD) return false;
    *d = {};
    NTM_CURS_FIELD_GET(c, 0, kFDura, index, d, sizeof *d);
    return true;
}

// The kind's date field when the table keeps it as a time stamp, else the
// record's creation stamp.
CPT thingDate(const NTM_CURS *c, uint32_t kind, uint32_t index)
{
    CPT t{};
    const uint32_t field = gKELD_COM_PROJECT_THINGS[kind].dateField;
    if (const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field); f && f->type == NTM_TYPE_CPT) {
        NTM_CURS_FIELD_GET(c, 0, field, index, &t, sizeof t);
    } else if (const uint8_t *r = NTM_CURS_RECORD_GET_Nth(c, 0, index)) {
        memcpy(&t, r + offsetof(NTM_RECORD_HEADER, created), sizeof t);
    }
    return t;
}

void dateText(const KELD_COM_PROJECT_OBJ *p, const CPT &t, void *buffer)
{
    if (!t.day)
        putText(buffer, KELD_ITEM_NO_DATE);
    else
        CPT_TO_FORMAT_STRING(&t, p->dateFormat, static_cast<uint8_t *>(buffer));
}

// Index of the thing with that id among the records appended for the
// kind (ascending ids); -1 when not there.
int32_t thingIndex(const KELD_COM_PROJECT_OBJ *p, uint32_t kind, uint32_t thingId)
{
    const NTM_CURS *t = p->things[kind];
    if (!t) return -1;
    uint32_t lo = 0, hi = std::min(p->thingsAppended[kind], t->recordCount);
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(t, 0, mid);
        if (id == thingId) return int32_t(mid);
        if (id < thingId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// Field 33: the clip's ingest item is transcoding or scheduled for it.
int32_t scheduledFlag(uint32_t clipId, uint8_t *out)
{
    const uint32_t list = gKELD_COM_PROJECT_EVM_CISO_ID;
    uint32_t item = 0;
    if (!list || !gKELD_COM_EVM.cisoItemIndexFindById || !gKELD_COM_EVM.cisoItemIndexFindById(list, 0, &item, clipId))
        return 1;
    uint32_t status = 0;
    if (!gKELD_COM_EVM.cisoItemFieldGet || !gKELD_COM_EVM.cisoItemFieldGet(list, KELD_EVM_CISO_FIELD_STATUS, item, &status))
        return 0;
    *out = status == kIngestTranscoding || status == kIngestScheduled;
    return 1;
}

// The field of a thing record, per the table of bin item fields.
int32_t thingField(const KELD_COM_PROJECT_OBJ *p, uint32_t kind, uint32_t at, uint32_t field, uint32_t thingId,
                   void *buffer)
{
    const NTM_CURS *t = p->things[kind];
    auto *flag = static_cast<uint8_t *>(buffer);
    const uint32_t flags = _KELD_COM_PROJECT_WORD(t, 0, kFFlag, at);
    CPD d;
    switch (field) {
    case KELD_ITEM_F_NAME: return getText(t, 0, kFName, at, buffer) ? 1 : 0;
    case KELD_ITEM_F_DATE: {
        const CPT date = thingDate(t, kind, at);
        memcpy(buffer, &date, sizeof date);
        return 1;
    }
    case KELD_ITEM_F_DATE_TEXT: dateText(p, thingDate(t, kind, at), buffer); return 1;
    case KELD_ITEM_F_DURATION:
        if (getDuration(t, at, &d))
            memcpy(buffer, &d, sizeof d);
        else
            putText(buffer, KELD_ITEM_NOT_AVAILABLE);
        return 1;
    case KELD_ITEM_F_DURATION_TEXT:
        if (getDuration(t, at, &d))
            CPD_TO_STRING(&d, static_cast<uint8_t *>(buffer));
        else
            putText(buffer, KELD_ITEM_NOT_AVAILABLE);
        return 1;
    case KELD_ITEM_F_NUMBER:
    case KELD_ITEM_F_DESCRIPTION:
        if (!getText(t, 0, field == KELD_ITEM_F_NUMBER ? kFNumb : kFDesc, at, buffer))
            putText(buffer, KELD_ITEM_NOT_AVAILABLE);
        return 1;
    case KELD_ITEM_F_FROM:
        if (kind != kKindClip) return 0;
        putWord(buffer, _KELD_COM_PROJECT_WORD(t, 0, kFFrom, at));
        return 1;
    case KELD_ITEM_F_KIND:
        if (kind != kKindClip && kind != kKindMarker) return 0;
        putWord(buffer, _KELD_COM_PROJECT_WORD(t, 0, kind == kKindClip ? kFKind : kFType, at));
        return 1;
    case KELD_ITEM_F_PLACEHOLDER:
    case KELD_ITEM_F_SUBCLIP:
        if (kind != kKindClip) return 0;
        *flag = (flags & (field == KELD_ITEM_F_PLACEHOLDER ? kClipPlaceholder : kClipSubclip)) != 0;
        return 1;
    case KELD_ITEM_F_LOCKED:
        if (kind != kKindClip && kind != kKindMaterial) return 0;
        *flag = (flags & (kind == kKindClip ? kClipLocked : kMaterialLocked)) != 0;
        return 1;
    case KELD_ITEM_F_SCHEDULED: return kind == kKindClip ? scheduledFlag(thingId, flag) : 0;
    case KELD_ITEM_F_MARKER_CLIP:
    case KELD_ITEM_F_MARKER_DATE:
        if (kind != kKindMarker) return 0;
        putWord(buffer, _KELD_COM_PROJECT_WORD(t, 0, field == KELD_ITEM_F_MARKER_CLIP ? kFClip : kFDate, at));
        return 1;
    case KELD_ITEM_F_OWNER:
        if (kind != kKindProject) return 0;
        putWord(buffer, _KELD_COM_PROJECT_WORD(t, 0, kFUser, at));
        return 1;
    case KELD_ITEM_F_DISPLAY:
        putWord(buffer, _KELD_COM_PROJECT_WORD(t, 0, gKELD_COM_PROJECT_THINGS[kind].displayField, at));
        return 1;
    default: return 0;
    }
}

// Writes the selection of the project-item cursor and clears it; 1 when
// written (an empty selection is nothing to write).
int32_t writeSelection(NTM_CURS *c)
{
    if (!c->selectionCount) return 1;
    const int32_t ok = NTM_CURS_SELECTION_MODIFY(c, 1);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!ok) CP_CORE_ERRORC("The project items were not written", -1, kWhere);
    return ok ? 1 : 0;
}

// Copies result record i to the end of the selection with a new order number.
bool toSelection(NTM_CURS *c, uint32_t i, uint32_t order)
{
    if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, i, 0)) return false;
    return NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFIndex, c->selectionCount - 1, order) != 0;
}

}  // namespace

/* ---- bin items ------------------------------------------------------------------------------ */

int32_t _KELD_COM_PROJECT_ITEM_FIELD_GET(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t field, uint32_t index,
                                         void *buffer)
{
    NTM_CURS *links = p ? p->links : nullptr;
    if (!links || !buffer) return 0;
    if (field == KELD_ITEM_F_PLACEHOLDER || field == KELD_ITEM_F_SUBCLIP || field == KELD_ITEM_F_LOCKED ||
        field == KELD_ITEM_F_SCHEDULED)
        *static_cast<uint8_t *>(buffer) = 0;
    const int32_t sel = list ? 1 : 0;
    if (!NTM_CURS_FIELD_GET_PTR(links, sel, kFId, index) || !NTM_CURS_FIELD_GET_PTR(links, sel, kFType, index))
        return 0;
    const uint32_t thingId = _KELD_COM_PROJECT_WORD(links, sel, kFId, index);
    const uint32_t type = _KELD_COM_PROJECT_WORD(links, sel, kFType, index);
    if (field >= KELD_ITEM_F_COLUMN && field <= KELD_ITEM_F_COLUMN_LAST)
        return _KELD_COM_PROJECT_PROPERTY_GET(p, sel, field - KELD_ITEM_F_COLUMN, index, buffer);
    switch (field) {
    case KELD_ITEM_F_TYPE: putWord(buffer, type); return 1;
    case KELD_ITEM_F_ID: putWord(buffer, thingId); return 1;
    case KELD_ITEM_F_LINKED: *static_cast<uint8_t *>(buffer) = uint8_t(_KELD_COM_PROJECT_WORD(links, sel, kFBool, index)); return 1;
    default: break;
    }
    const int32_t kind = KELD_COM_PROJECT_KIND_OF(type);
    if (kind < 0 || field > KELD_ITEM_F_DISPLAY) return 0;
    const int32_t at = thingIndex(p, uint32_t(kind), thingId);
    if (at < 0) return 0;
    return thingField(p, uint32_t(kind), uint32_t(at), field, thingId, buffer);
}

int32_t _KELD_COM_PROJECT_ITEM_EXISTS(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t index)
{
    NTM_CURS *links = p ? p->links : nullptr;
    const int32_t sel = list ? 1 : 0;
    if (!links || !NTM_CURS_FIELD_GET_PTR(links, sel, kFId, index)) return 0;
    const int32_t kind = KELD_COM_PROJECT_KIND_OF(_KELD_COM_PROJECT_WORD(links, sel, kFType, index));
    return kind >= 0 && thingIndex(p, uint32_t(kind), _KELD_COM_PROJECT_WORD(links, sel, kFId, index)) >= 0;
}

int32_t KELD_COM_PROJECT_ITEM_FIELD_GET(uint32_t id, uint32_t field, uint32_t index, void *buffer)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    if (!p || !p->links || index >= p->links->selectionCount) return 0;
    return _KELD_COM_PROJECT_ITEM_FIELD_GET(p, 1, field, index, buffer);
}

int32_t KELD_COM_PROJECT_ITEM_GET_DISPATTR(uint32_t id, uint32_t index, uint32_t *value)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    if (!p || !value || !p->links || index >= p->links->selectionCount) return 0;
    if (p->current && (p->current->bin.info.flags & KELD_BIN_F_THING_DISPLAY))
        return _KELD_COM_PROJECT_ITEM_FIELD_GET(p, 1, KELD_ITEM_F_DISPLAY, index, value);
    *value = NTM_CURS_FIELD_IS_FILLED(p->links, 1, kFUser, index) ? _KELD_COM_PROJECT_WORD(p->links, 1, kFUser, index)
                                                                    : 0;
    return 1;
}

int32_t KELD_COM_PROJECT_ITEM_SET_DISPATTR(uint32_t id, uint32_t index, uint32_t value)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    if (!p || !p->links || index >= p->links->selectionCount) return 0;
    NTM_CURS *target = p->display;
    uint32_t field = kFUser;
    uint32_t recordId = NTM_CURS_RECORD_GET_ID(p->links, 1, index);
    if (p->current && (p->current->bin.info.flags & KELD_BIN_F_THING_DISPLAY)) {
        const int32_t kind = KELD_COM_PROJECT_KIND_OF(_KELD_COM_PROJECT_WORD(p->links, 1, kFType, index));
        if (kind < 0) return 0;
        target = p->things[kind];
        field = gKELD_COM_PROJECT_THINGS[kind].displayField;
        recordId = _KELD_COM_PROJECT_WORD(p->links, 1, kFId, index);
    }
    if (!target) return 0;
    int32_t at = NTM_CURS_RECORD_FIND_BY_ID(target, 1, recordId);
    if (at < 0) {
        // A blank record writing only this field: every field marked unchanged first.
        if (!NTM_CURS_SELECTION_CREATE_MORE(target, 1, 0)) return 0;
        at = int32_t(target->selectionCount - 1);
        NTM_CURS_FIELD_SET_FLAGS(target, 1, 0, uint32_t(at), NTM_FILL_TOUCHED, NTM_FILL_TOUCHED);
        NTM_CURS_FIELD_SET_EXTENDED(target, 1, NTM_HEADER_ID, uint32_t(at), &recordId, sizeof recordId, 0);
    }
    if (!NTM_CURS_FIELD_SET_BY_VAL(target, 1, field, uint32_t(at), value)) return 0;
    _KELD_COM_PROJECT_SCHEDULE(p, KELD_COM_PROJECT_DELAY_DISPLAY, 1);
    return 1;
}

void _KELD_COM_PROJECT_DISPLAY_WRITE(KELD_COM_PROJECT_OBJ *p)
{
    const uint32_t id = p->id;
    NTM_CURS *targets[1 + KELD_COM_PROJECT_KINDS] = {p->display};
    std::copy(std::begin(p->things), std::end(p->things), targets + 1);
    for (NTM_CURS *c : targets) {
        if (!c || !c->selectionCount) continue;
        if (!NTM_CURS_SELECTION_MODIFY(c, 0)) CP_CORE_ERRORC("The display attributes were not written", -1, kWhere);
        NTM_CURS_DATA_DISPOSE(c, 1);
        if (!find(id)) return;
    }
}

/* ---- project items ------------------------------------------------------------------------- */

int32_t KELD_COM_PROJECT_PRIT_FIELD_GET(uint32_t id, uint32_t field, uint32_t index, void *buffer)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    NTM_CURS *c = p ? p->prits : nullptr;
    if (!c || !buffer || index >= c->recordCount) return 0;
    switch (field) {
    case KELD_ITEM_F_PRIT_HEADER: memcpy(buffer, NTM_CURS_RECORD_GET_Nth(c, 0, index), NTM_HEADER_SIZE); return 1;
    case KELD_ITEM_F_PRIT_ORDER: putWord(buffer, _KELD_COM_PROJECT_WORD(c, 0, kFIndex, index)); return 1;
    case KELD_ITEM_F_PRIT_ITEM_ID: putWord(buffer, _KELD_COM_PROJECT_WORD(c, 0, kFId, index)); return 1;
    case KELD_ITEM_F_PRIT_NAME: return getText(c, 0, kFName, index, buffer) ? 1 : 0;
    case KELD_ITEM_F_PRIT_CHANNEL: putWord(buffer, _KELD_COM_PROJECT_WORD(c, 0, kFFlav, index)); return 1;
    default: break;
    }
    if (field >= KELD_ITEM_F_COLUMN && field <= KELD_ITEM_F_COLUMN_LAST) return 0;
    const uint32_t clipId = _KELD_COM_PROJECT_WORD(c, 0, kFClip, index);
    const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(p->clip, 0, clipId);
    if (at < 0) return 1;   // not fetched yet
    NTM_CURS *clip = p->clip;
    CPD d;
    switch (field) {
    case KELD_ITEM_F_ID: putWord(buffer, clipId); return 1;
    case KELD_ITEM_F_TYPE: putWord(buffer, gKELD_COM_PROJECT_THINGS[kKindClip].thingType); return 1;
    case KELD_ITEM_F_NAME: return getText(clip, 0, kFName, uint32_t(at), buffer) ? 1 : 0;
    case KELD_ITEM_F_DATE_TEXT: {
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(clip, kFDate);
        if (!f || f->type != NTM_TYPE_CPT || !NTM_CURS_FIELD_IS_FILLED(clip, 0, kFDate, uint32_t(at))) return 0;
        CPT t{};
        NTM_CURS_FIELD_GET(clip, 0, kFDate, uint32_t(at), &t, sizeof t);
        dateText(p, t, buffer);
        return 1;
    }
    case KELD_ITEM_F_DURATION:
        if (!getDuration(clip, uint32_t(at), &d)) return 0;
        memcpy(buffer, &d, sizeof d);
        return 1;
    case KELD_ITEM_F_DURATION_TEXT:
        if (!getDuration(clip, uint32_t(at), &d)) return 0;
        CPD_TO_STRING(&d, static_cast<uint8_t *>(buffer));
        return 1;
    case KELD_ITEM_F_KIND: putWord(buffer, _KELD_COM_PROJECT_WORD(clip, 0, kFKind, uint32_t(at))); return 1;
    case KELD_ITEM_F_PLACEHOLDER:
        *static_cast<uint8_t *>(buffer) = (_KELD_COM_PROJECT_WORD(clip, 0, kFFlag, uint32_t(at)) & kClipPlaceholder) != 0;
        return 1;
    default: return 0;
    }
}

int32_t KELD_COM_PROJECT_PRIT_FIELD_SET(uint32_t id, uint32_t field, uint32_t index, const void *value)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    NTM_CURS *c = p ? p->prits : nullptr;
    if (!c || !value || index >= c->recordCount) return 0;
    if (field != KELD_ITEM_F_PRIT_NAME && field != KELD_ITEM_F_PRIT_CHANNEL) return 0;
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, index, 0)) return 0;
    const int32_t set = field == KELD_ITEM_F_PRIT_NAME
                            ? NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFName, 0, value,
                                                          uint32_t(static_cast<const uint8_t *>(value)[0]) + 1, 0)
                            : NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFFlav, 0, *static_cast<const uint32_t *>(value));
    if (!set) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        return 0;
    }
    return writeSelection(c);
}

int32_t KELD_COM_PROJECT_PRIT_INSERT(uint32_t id, const uint32_t *clipIds, uint32_t count, uint32_t after)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    NTM_CURS *c = p ? p->prits : nullptr;
    if (!c || !clipIds || !count) return 0;
    // The items after the place move up by count; their old numbers kept
    // to put them back when the new items cannot be inserted.
    std::vector<std::pair<uint32_t, uint32_t>> shifted;   // (record id, old order)
    NTM_CURS_DATA_DISPOSE(c, 1);
    for (uint32_t i = 0; i < c->recordCount; i++) {
        const uint32_t order = _KELD_COM_PROJECT_WORD(c, 0, kFIndex, i);
        if (order <= after) continue;
        shifted.push_back({NTM_CURS_RECORD_GET_ID(c, 0, i), order});
        if (!toSelection(c, i, order + count)) {
            NTM_CURS_DATA_DISPOSE(c, 1);
            return 0;
        }
    }
    if (!writeSelection(c)) return 0;
    int32_t ok = NTM_CURS_SELECTION_CREATE(c, count, 1);
    for (uint32_t i = 0; ok && i < count; i++) {
        ok = NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFProj, i, p->info.id) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFClip, i, clipIds[i]) &&
             NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFIndex, i, after + 1 + i);
    }
    if (ok) ok = NTM_CURS_SELECTION_INSERT(c, 1);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (ok) return 1;
    CP_CORE_ERRORC("The project items were not inserted", -1, kWhere);
    if (!find(id)) return 0;
    for (const auto &[recordId, order] : shifted) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 0, recordId);
        if (at >= 0) toSelection(c, uint32_t(at), order);
    }
    writeSelection(c);
    return 0;
}

int32_t KELD_COM_PROJECT_PRIT_DELETE(uint32_t id, const uint32_t *recordIds, uint32_t count)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    NTM_CURS *c = p ? p->prits : nullptr;
    if (!c || !recordIds || !count) return 0;
    const std::vector<uint32_t> gone(recordIds, recordIds + count);
    std::vector<uint32_t> kept;
    NTM_CURS_DATA_DISPOSE(c, 1);
    for (uint32_t i = 0; i < c->recordCount; i++) {
        const uint32_t rid = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (std::find(gone.begin(), gone.end(), rid) != gone.end())
            NTM_CURS_RECORD_DELETE_BY_ID(c, rid);
        else
            kept.push_back(rid);
    }
    // Deleted first: the rest is renumbered only once they are gone.
    if (c->deleteCount && !NTM_CURS_DELETED_DELETE(c, 1)) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        CP_CORE_ERRORC("The project items were not deleted", -1, kWhere);
        return 0;
    }
    if (!find(id)) return 0;
    NTM_CURS_DATA_DISPOSE(c, 1);
    for (uint32_t k = 0; k < kept.size(); k++) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 0, kept[k]);
        if (at < 0 || !toSelection(c, uint32_t(at), k + 1)) {
            NTM_CURS_DATA_DISPOSE(c, 1);
            return 0;
        }
    }
    return writeSelection(c);
}

int32_t KELD_COM_PROJECT_PRIT_MOVE(uint32_t id, const uint32_t *indexes, uint32_t count, uint32_t target)
{
    KELD_COM_PROJECT_OBJ *p = find(id);
    NTM_CURS *c = p ? p->prits : nullptr;
    if (!c || !indexes || !count || target > c->recordCount) return 0;
    std::vector<uint32_t> moved(indexes, indexes + count);
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    if (moved.back() >= c->recordCount) return 0;
    const uint32_t n = uint32_t(moved.size());
    const uint32_t below = uint32_t(std::lower_bound(moved.begin(), moved.end(), target) - moved.begin());
    const uint32_t place = target - below;   // the block's first number - 1
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 1)) return 0;
    // Items before start keep their numbers; the block takes place + 1 ..,
    // the others count on from start, jumping over the block.
    const uint32_t start = std::min(moved.front(), place);
    uint32_t next = start, block = place;
    for (uint32_t i = start; i < c->selectionCount; i++) {
        uint32_t order;
        if (std::binary_search(moved.begin(), moved.end(), i)) {
            order = ++block;
        } else {
            if (next == place) next += n;
            order = ++next;
        }
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFIndex, i, order);
    }
    return writeSelection(c);
}
