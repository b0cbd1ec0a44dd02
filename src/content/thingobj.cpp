/*
 * thingobj.cpp -- thing objects (see thingobj.h).
 *
 * Setters are tables: for each selector the field and what the call's
 * value and pointer give it. Every base operation waits for its answer, so
 * each call knows whether the base took it.
 */
#include "content/thingobj.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "comm/client.h"
#include "content/comids.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"

// Keeps a clip, material or container record in memory as an object whose edits go to the base on
// request. Creating an object opens its cursors and fills groups, each a run of rows in a cursor's
// selection; a clip has a second group for its component rows. Setters change the selection and
// mark the group as changed, and saving writes the marked groups. Ids of inserted records are
// noted per group so that a cancel can delete them again. Killing an object neither saves nor
// cancels, so either must be called first. All live objects stand in this list, newest first.
std::vector<KELD_COM_OBJ *> gKELD_COM_OBJS;

namespace {

// Takes exactly four characters and the terminator; a shorter literal does not compile, which is
// why the field "TO  " is padded with two spaces.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kCursFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;
constexpr uint32_t kDate = F("DATE"), kName = F("NAME"), kClip = F("CLIP"), kComp = F("COMP"), kTrck = F("TRCK"),
                   kMedi = F("MEDI"), kOffs = F("OFFS"), kSize = F("SIZE");
// Passed where a cursor call chooses between its selection (1) and the list its query or fetch
// filled (0). Setters and getters work on the selection, so fetched records must be moved there
// first.
constexpr int32_t kSel = 1;    // the selection
constexpr int32_t kWait = 1;   // base operations wait for their answer

/* ---- the selector tables ------------------------------------------------------------------ */

// What a setter's value and pointer give the field.
enum class Arg : uint8_t {
    Pointer,    // the pointed data; required
    Either,     // the pointed data, else the value
    Duration,   // the pointed duration, else one made from the value's frames
    ClipName,   // the pointed string; absent or empty: the default name
    Number,     // the pointed string when not empty, else the value
};
// Ties a caller's selector to the field it sets or reads and to the way the arguments are
// interpreted. A selector missing from a table makes the call return 0.
struct Selector {
    uint32_t selector;
    uint32_t field;
    Arg arg;
};
// The name falls back to a default text, and duration and offset may come as plain frame counts.
// The date has no value form and needs a pointer.
const Selector kClipSet[] = {
    {KELD_COM_CLIP_NAME, kName, Arg::ClipName}, {KELD_COM_CLIP_DURA, F("DURA"), Arg::Duration},
    {KELD_COM_CLIP_OFFS, kOffs, Arg::Duration}, {KELD_COM_CLIP_FLAG, F("FLAG"), Arg::Either},
    {KELD_COM_CLIP_NUMB, F("NUMB"), Arg::Number}, {KELD_COM_CLIP_KIND, F("KIND"), Arg::Either},
    {KELD_COM_CLIP_SEEN, F("SEEN"), Arg::Either}, {KELD_COM_CLIP_MEDI, kMedi, Arg::Either},
    {KELD_COM_CLIP_FROM, F("FROM"), Arg::Either}, {KELD_COM_CLIP_TO, F("TO  "), Arg::Either},
    {KELD_COM_CLIP_DATE, kDate, Arg::Pointer},
};
// Reading uses only the selector and the field; the third entry has no effect here. The
// description can be read but not set through the clip tables, while number, kind, seen and date
// can be set but not read.
const Selector kClipGet[] = {
    {KELD_COM_CLIP_NAME, kName, Arg::Pointer}, {KELD_COM_CLIP_DURA, F("DURA"), Arg::Pointer},
    {KELD_COM_CLIP_OFFS, kOffs, Arg::Pointer}, {KELD_COM_CLIP_DESC, F("DESC"), Arg::Pointer},
    {KELD_COM_CLIP_FLAG, F("FLAG"), Arg::Pointer}, {KELD_COM_CLIP_MEDI, kMedi, Arg::Pointer},
    {KELD_COM_CLIP_FROM, F("FROM"), Arg::Pointer}, {KELD_COM_CLIP_TO, F("TO  "), Arg::Pointer},
};
// Unlike a clip's, a material's duration and offset must come through the pointer; a frame count
// passed as the value alone is refused with 0.
const Selector kMaterialSet[] = {
    {KELD_COM_MAT_NAME, kName, Arg::Pointer}, {KELD_COM_MAT_DURA, F("DURA"), Arg::Pointer},
    {KELD_COM_MAT_OFFS, kOffs, Arg::Pointer}, {KELD_COM_MAT_FNAM, F("FNAM"), Arg::Pointer},
    {KELD_COM_MAT_TRIM, F("TRIM"), Arg::Pointer}, {KELD_COM_MAT_FLAV, F("FLAV"), Arg::Either},
    {KELD_COM_MAT_KIND, F("KIND"), Arg::Either}, {KELD_COM_MAT_MCON, F("MCON"), Arg::Either},
    {KELD_COM_MAT_MSTA, F("MSTA"), Arg::Either}, {KELD_COM_MAT_MEDI, kMedi, Arg::Either},
    {KELD_COM_MAT_SIZE, kSize, Arg::Either},
};
const Selector kContainerSet[] = {
    {KELD_COM_CON_NAME, kName, Arg::Pointer}, {KELD_COM_CON_DURA, F("DURA"), Arg::Pointer},
    {KELD_COM_CON_DESC, F("DESC"), Arg::Pointer}, {KELD_COM_CON_PATH, F("PATH"), Arg::Pointer},
    {KELD_COM_CON_FLAV, F("FLAV"), Arg::Either}, {KELD_COM_CON_KIND, F("KIND"), Arg::Either},
    {KELD_COM_CON_LOCA, F("LOCA"), Arg::Either},
};

template <size_t N> const Selector *lookUp(const Selector (&table)[N], uint32_t selector)
{
    for (const Selector &s : table)
        if (s.selector == selector) return &s;
    return nullptr;
}

/* ---- groups ------------------------------------------------------------------------------- */

// The groups in the order save, cancel and replicate take them.
std::array<KELD_COM_THING_DATA *, 4> groupsOf(KELD_COM_OBJ *o)
{
    // The clip must stay ahead of the rows: replicating gives the clip its new id first, and the
    // rows then take that id from o->clip.firstId.
    return {&o->clip, &o->rows, &o->container, &o->material};
}

void report(const char *text, uint32_t table, uint32_t id)
{
    char detail[48];
    const uint32_t t = table;
    // The table id is printed as its four characters, highest byte first: 0x434C4950 appears as
    // 'CLIP'.
    snprintf(detail, sizeof detail, "table '%c%c%c%c', record %u", char(t >> 24), char(t >> 16), char(t >> 8),
             char(t), id);
    CP_CORE_ERRORC(text, -1, detail);
}

uint32_t tableOf(const KELD_COM_THING_DATA &g) { return g.curs ? g.curs->desc.d.tableId : 0; }

CLS_CLIENT *connectionOf(const KELDACM_CLIENT_INFO *client)
{
    return KELDACM_CLIENT_CONNECTION(client, KELDACM_CONN_CONTENT);
}

// The rows of a group inserted into the base; their ids noted.
bool insertRows(KELD_COM_THING_DATA &g)
{
    // An empty group counts as success, so a new clip without component rows is no error.
    if (!g.rowCount) return true;
    // The call names no row range, so it concerns the cursor's whole selection. That fits because
    // KELD_COM_OBJ_NEW opens a separate cursor for each group.
    if (!NTM_CURS_SELECTION_INSERT(g.curs, kWait)) {
        report("New records could not be inserted", tableOf(g), g.firstId);
        return false;
    }
    // Ids are noted only after the insert has succeeded, so a cancel never tries to delete records
    // the base refused.
    for (uint32_t i = 0; i < g.rowCount; i++)
        g.insertedIds.push_back(NTM_CURS_RECORD_GET_ID(g.curs, kSel, g.firstRow + i));
    g.inserted = 1;
    return true;
}

// A group made for a new record (recordId 0) or loaded for an existing one.
bool makeGroup(KELD_COM_OBJ *o, KELD_COM_THING_DATA &g, uint32_t kind, uint32_t recordId, NTM_CURS *c)
{
    g.present = 1;
    g.kind = kind;
    g.object = o;
    g.curs = c;
    // The group begins behind whatever the selection already holds; rows are then addressed as
    // firstRow + i.
    g.firstRow = uint16_t(c->selectionCount);
    const bool rows = kind == KELD_COM_OBJ_ROWS;
    // Component rows are found by their clip's id, so the clip's group has to be made before this
    // one.
    const uint32_t clipId = rows ? o->clip.firstId : 0;
    if (!recordId) {
        // The object's own kind gets its record; a new clip's rows start empty.
        if (kind != o->kind) return true;
        if (!NTM_CURS_SELECTION_CREATE_MORE(c, 1, 1)) {
            report("No new record id", tableOf(g), 0);
            return false;
        }
        // The row must be counted before insertRows runs, which would otherwise take the group for
        // empty and insert nothing.
        g.rowCount = 1;
        g.firstId = NTM_CURS_RECORD_GET_ID(c, kSel, g.firstRow);
        CPT now;
        CPT_GET(&now);
        NTM_CURS_FIELD_SET_EXTENDED(c, kSel, kDate, g.firstRow, &now, sizeof now, NTM_CURS_SET_QUIET);
        // Only a container gets its default name here; a clip gets one when its name is set to an
        // absent or empty text.
        if (kind == KELD_COM_OBJ_CONTAINER) {
            uint8_t name[256];
            GET_IND_STRING(name, KELD_COM_OBJ_STR, KELD_COM_OBJ_STR_CONTAINER_NAME);
            NTM_CURS_FIELD_SET_EXTENDED(c, kSel, kName, g.firstRow, name, 0, NTM_CURS_SET_QUIET);
        }
        // The record is in the base from this point, before any save. Dropping a new object
        // therefore takes a cancel, not just a kill.
        return insertRows(g);
    }
    // Existing: the record by its id, or a clip's rows by the clip's id.
    int32_t ok;
    if (rows) {
        NTM_QUERY *q = NTM_CURS_GET_QUERY(c);
        // A cursor without a query gets a new one, which stays with it; the key is then set on
        // whichever query it has.
        if (!q) NTM_CURS_SET_QUERY(c, q = NTM_QUERY_NEW(&c->desc));
        ok = q && NTM_QUERY_SET_KEY_VALUE(q, kClip, NTM_KEY_EQUAL, &clipId, nullptr) && NTM_CURS_QUERY(c, nullptr, kWait);
    } else {
        ok = NTM_CURS_FETCH_BY_ID(c, &recordId, 1, kWait, 0);
    }
    if (!ok) {
        report("Records could not be read", tableOf(g), rows ? clipId : recordId);
        return false;
    }
    const uint32_t found = NTM_CURS_RECORD_COUNT(c, 0);
    // Row positions and counts are kept in 16 bits. With firstRow 0 up to 65535 records fit; one
    // more would wrap the count to 0, so the load is refused instead.
    if (found > uint32_t(UINT16_MAX) - g.firstRow) {
        report("Too many records for one object", tableOf(g), rows ? clipId : recordId);
        return false;
    }
    // Moves the result from the list to the selection, where the setters, the save and the copy
    // expect it.
    if (found && !NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) return false;
    g.rowCount = uint16_t(found);
    g.firstId = found ? NTM_CURS_RECORD_GET_ID(c, kSel, g.firstRow) : 0;
    // Only a missing clip fails the creation. A missing material or container leaves a group with
    // no rows: the object exists, its id is 0 and its setters return 0. A clip without component
    // rows is normal.
    if (!found && kind == KELD_COM_OBJ_CLIP) {
        report("The clip does not exist", tableOf(g), recordId);
        return false;
    }
    return true;
}

NTM_CURS *openOn(KELD_COM_OBJ *o, uint32_t table)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursFlags, connectionOf(o->client), nullptr, 0);
    if (!c) report("A cursor could not be opened", table, 0);
    return c;
}

// The group's first row, null when the group has none.
KELD_COM_THING_DATA *firstRowOf(KELD_COM_THING_DATA &g) { return g.present && g.rowCount && g.curs ? &g : nullptr; }

// One setter of a group through its table.
template <size_t N>
int32_t setProperty(KELD_COM_THING_DATA *g, const Selector (&table)[N], uint32_t selector, uint32_t value,
                    const void *pointer)
{
    // An unknown selector, a group without a record and a missing required pointer all give 0 and
    // leave the group unmarked.
    const Selector *s = lookUp(table, selector);
    if (!g || !s) return 0;
    NTM_CURS *c = g->curs;
    const uint16_t row = g->firstRow;
    int32_t r = 0;
    switch (s->arg) {
    case Arg::Pointer:
        if (!pointer) return 0;
        // Only the group's first row is written; the change stays in the selection until a save.
        r = NTM_CURS_FIELD_SET_EXTENDED(c, kSel, s->field, row, pointer, 0, 0);
        break;
    case Arg::Either:
        r = pointer ? NTM_CURS_FIELD_SET_EXTENDED(c, kSel, s->field, row, pointer, 0, 0)
                    : NTM_CURS_FIELD_SET_BY_VAL(c, kSel, s->field, row, value);
        break;
    case Arg::Duration: {
        CPD d;
        // The duration is built only when no pointer was given; d stays unset otherwise and is not
        // read. A value of 48 without a pointer thus becomes a duration of 48 frames.
        if (!pointer) CPD_MAKE_FROM_FRAMES(&d, value);
        r = NTM_CURS_FIELD_SET_EXTENDED(c, kSel, s->field, row, pointer ? pointer : &d, pointer ? 0 : sizeof d, 0);
        break;
    }
    case Arg::ClipName: {
        const auto *text = static_cast<const uint8_t *>(pointer);
        uint8_t name[256];
        // The text is length-prefixed, so a first byte of 0 means an empty name, which gets the
        // default as an absent one does.
        if (!text || !text[0]) {
            GET_IND_STRING(name, KELD_COM_OBJ_STR, KELD_COM_OBJ_STR_CLIP_NAME);
            text = name;
        }
        r = NTM_CURS_FIELD_SET_EXTENDED(c, kSel, s->field, row, text, 0, 0);
        break;
    }
    case Arg::Number: {
        const auto *text = static_cast<const uint8_t *>(pointer);
        // An empty text counts as absent here: the number in value is stored, even when it is 0.
        r = text && text[0] ? NTM_CURS_FIELD_SET_EXTENDED(c, kSel, s->field, row, text, 0, 0)
                            : NTM_CURS_FIELD_SET_BY_VAL(c, kSel, s->field, row, value);
        break;
    }
    }
    // Marks the group only when the field was taken, as a save skips unmarked groups.
    if (r) g->changed = 1;
    return r ? 1 : 0;
}

// A group's rows made new records: new ids, a clip's properties cloned and
// its name marked, rows pointed at the new clip; then inserted.
bool replicateGroup(KELD_COM_OBJ *o, KELD_COM_THING_DATA &g)
{
    // Groups the object does not use, or that have no rows, are passed over as success, so callers
    // can hand in all four.
    if (!g.present || !g.rowCount) return true;
    NTM_CURS *c = g.curs;
    // Reserves a run of ids, one per row: three rows with a first id of 900 become 900, 901 and
    // 902. Both 0 and NTM_NONE mean that none were given.
    const uint32_t first = NTM_CURS_GET_NEW_IDS(c, g.rowCount);
    if (first == NTM_NONE || first == 0) {
        report("No new record ids for a copy", tableOf(g), g.firstId);
        return false;
    }
    uint8_t mark[256] = {};
    if (g.kind == KELD_COM_OBJ_CLIP) GET_IND_STRING(mark, KELD_COM_OBJ_STR, KELD_COM_OBJ_STR_COPY);
    for (uint32_t i = 0; i < g.rowCount; i++) {
        const uint16_t row = uint16_t(g.firstRow + i);
        // The old id has to be read before the header is overwritten below, because the clip's
        // properties are cloned from it.
        const uint32_t old = NTM_CURS_RECORD_GET_ID(c, kSel, row);
        if (g.kind == KELD_COM_OBJ_CLIP)
            KELD_COM_PROP_CLONE_THING_PROPERTIES(old, KELD_COM_THING_CLIP, first + i, KELD_COM_THING_CLIP, nullptr, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, kSel, NTM_HEADER_ID, row, first + i);
        if (g.kind == KELD_COM_OBJ_CLIP) {
            uint8_t name[256] = {};
            NTM_CURS_FIELD_GET(c, kSel, kName, row, name, sizeof name);
            _KELD_COM_OBJ_NAME_ADD(name, mark, KELD_COM_OBJ_NAME_MAX);
            NTM_CURS_FIELD_SET_EXTENDED(c, kSel, kName, row, name, 0, 0);
        } else if (g.kind == KELD_COM_OBJ_ROWS) {
            // By now o->clip.firstId is the copied clip's id if the clip was replicated just
            // before, so the rows belong to the copy and no longer to the source.
            NTM_CURS_FIELD_SET_BY_VAL(c, kSel, kClip, row, o->clip.firstId);
        }
    }
    // The object now stands for the copies: what it inserted before stays
    // in the base, out of reach of its cancel.
    g.firstId = first;
    // Pending edits need no later save, since the rows are inserted with their present contents.
    // The source record itself does not receive them.
    g.changed = 0;
    g.cancelled = 0;
    g.insertedIds.clear();
    g.inserted = 0;
    return insertRows(g);
}

}  // namespace

/* ---- the calls ---------------------------------------------------------------------------- */

KELD_COM_OBJ *KELD_COM_OBJ_NEW(KELDACM_CLIENT_INFO *client, uint32_t kind, uint32_t recordId, uint32_t,
                               uint32_t owner1, uint32_t owner2)
{
    auto *o = new KELD_COM_OBJ{};
    o->kind = kind;
    o->client = client;
    o->owner1 = owner1;
    o->owner2 = owner2;
    // Entered before anything can fail; the failure path below takes it out again through
    // KELD_COM_OBJ_KILL.
    gKELD_COM_OBJS.insert(gKELD_COM_OBJS.begin(), o);
    bool ok = true;
    switch (kind) {
    case KELD_COM_OBJ_CLIP:
        // Each cursor is stored in the object as soon as it is opened, so a failure further along
        // the chain still leaves it where the kill finds it. The clip's group comes before the
        // rows, which read its id.
        ok = (o->clipCurs = openOn(o, KELD_COM_T_CLIP)) && (o->rowsCurs = openOn(o, KELD_COM_T_CLIP_MATERIAL)) &&
             makeGroup(o, o->clip, KELD_COM_OBJ_CLIP, recordId, o->clipCurs) &&
             makeGroup(o, o->rows, KELD_COM_OBJ_ROWS, recordId, o->rowsCurs);
        break;
    case KELD_COM_OBJ_MATERIAL:
        ok = (o->materialCurs = openOn(o, KELD_COM_T_MATERIAL)) &&
             makeGroup(o, o->material, KELD_COM_OBJ_MATERIAL, recordId, o->materialCurs);
        break;
    case KELD_COM_OBJ_CONTAINER:
        ok = (o->containerCurs = openOn(o, KELD_COM_T_CONTAINER)) &&
             makeGroup(o, o->container, KELD_COM_OBJ_CONTAINER, recordId, o->containerCurs);
        break;
    // Other kinds give a valid object without cursors or groups; its id is 0 and its setters
    // return 0.
    default: break;
    }
    if (!ok) {
        // A half-made object goes; what it inserted goes with it.
        KELD_COM_OBJ_CANCEL(o);
        KELD_COM_OBJ_KILL(&o);
    }
    return o;
}

uint32_t KELD_COM_OBJ_GET_ID(const KELD_COM_OBJ *o)
{
    // Gives 0 for a null object, a kind without a record of its own, or a material or container
    // that was not found.
    if (!o) return 0;
    switch (o->kind) {
    case KELD_COM_OBJ_CLIP: return o->clip.firstId;
    case KELD_COM_OBJ_MATERIAL: return o->material.firstId;
    case KELD_COM_OBJ_CONTAINER: return o->container.firstId;
    default: return 0;
    }
}

int32_t KELD_COM_OBJ_GET_CLIP_PROPERTY(const KELD_COM_OBJ *o, uint32_t selector, void *out)
{
    const Selector *s = lookUp(kClipGet, selector);
    if (!o || !s || !out || !o->clip.present || !o->clip.rowCount) return 0;
    // The copy is limited to the field's full size, not to a size the caller gives, so out must
    // have room for the whole field.
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(o->clip.curs, s->field);
    return f && NTM_CURS_FIELD_GET(o->clip.curs, kSel, s->field, o->clip.firstRow, out, f->size) ? 1 : 0;
}

int32_t KELD_COM_OBJ_SET_CLIP_PROPERTY(KELD_COM_OBJ *o, uint32_t selector, uint32_t value, const void *pointer)
{
    return o ? setProperty(firstRowOf(o->clip), kClipSet, selector, value, pointer) : 0;
}

int32_t KELD_COM_OBJ_SET_MATERIAL_PROPERTY(KELD_COM_OBJ *o, uint32_t selector, uint32_t value, const void *pointer)
{
    return o ? setProperty(firstRowOf(o->material), kMaterialSet, selector, value, pointer) : 0;
}

int32_t KELD_COM_OBJ_SET_CONTAINER_PROPERTY(KELD_COM_OBJ *o, uint32_t selector, uint32_t value, const void *pointer)
{
    return o ? setProperty(firstRowOf(o->container), kContainerSet, selector, value, pointer) : 0;
}

int32_t KELD_COM_OBJ_SET_COMPONENT_MATERIAL(KELD_COM_OBJ *o, uint32_t component, uint32_t track, uint32_t material,
                                            int32_t offset, uint32_t size)
{
    if (!o || !o->rows.present || !o->rows.curs) return 0;
    KELD_COM_THING_DATA &g = o->rows;
    NTM_CURS *c = g.curs;
    // A track, material or size of 0 means leave the field alone, so none of them can be reset to
    // 0 here. The offset is written every time, since 0 is a valid offset.
    auto fill = [&](NTM_CURS *cur, uint32_t row) {
        if (track) NTM_CURS_FIELD_SET_BY_VAL(cur, kSel, kTrck, row, track);
        if (material) NTM_CURS_FIELD_SET_BY_VAL(cur, kSel, kMedi, row, material);
        if (size) NTM_CURS_FIELD_SET_BY_VAL(cur, kSel, kSize, row, size);
        NTM_CURS_FIELD_SET_EXTENDED(cur, kSel, kOffs, row, &offset, sizeof offset, 0);
    };
    for (uint32_t i = 0; i < g.rowCount; i++) {
        uint32_t comp = 0;
        NTM_CURS_FIELD_GET(c, kSel, kComp, g.firstRow + i, &comp, sizeof comp);
        // If several rows carry the same component, the first one is changed and the others stay
        // as they are.
        if (comp != component) continue;
        fill(c, g.firstRow + i);
        // An existing row is only changed in memory and needs a save, whereas a new row below goes
        // to the base at once.
        g.changed = 1;
        return 1;
    }
    // One more row would wrap the 16-bit count to 0.
    if (g.rowCount == UINT16_MAX) {
        report("Too many records for one object", KELD_COM_T_CLIP_MATERIAL, o->clip.firstId);
        return 0;
    }
    // A new row, inserted at once from a cursor of its own, then kept with
    // the group's rows.
    NTM_CURS *one = NTM_CURS_CLONE(c, 0, c->flags);
    bool ok = one && NTM_CURS_SELECTION_CREATE(one, 1, 1);
    if (ok) {
        NTM_CURS_FIELD_SET_BY_VAL(one, kSel, kClip, 0, o->clip.firstId);
        NTM_CURS_FIELD_SET_BY_VAL(one, kSel, kComp, 0, component);
        fill(one, 0);
        ok = NTM_CURS_SELECTION_INSERT(one, kWait) != 0;
    }
    const uint32_t id = ok ? NTM_CURS_RECORD_GET_ID(one, kSel, 0) : 0;
    // The added row lands at the end of the selection, and it belongs to the group only if the
    // group ends there too. With firstRow 0 and 3 rows the selection must hold exactly 3.
    if (ok && (c->selectionCount != uint32_t(g.firstRow) + g.rowCount || !NTM_CURS_SELECTION_CREATE_MORE(c, 1, 0))) {
        ok = false;   // inserted, yet not kept: delete it again
        NTM_CURS_RECORD_DELETE_BY_ID(one, id);
        NTM_CURS_DELETED_DELETE(one, kWait);
    }
    if (ok) {
        // Replaces the blank row with the whole inserted record, including the id it was given.
        // The clone has the same table and so the same record size.
        memcpy(_NTM_CURS_RECORD_AT(c, kSel, c->selectionCount - 1), _NTM_CURS_RECORD_AT(one, kSel, 0),
               c->desc.d.recordSize);
        if (!g.rowCount) g.firstId = id;
        g.rowCount++;
        // Noted like any other record the object made, so a cancel deletes the row even if the
        // clip itself existed before.
        g.insertedIds.push_back(id);
        g.inserted = 1;
    } else {
        report("A component row could not be inserted", KELD_COM_T_CLIP_MATERIAL, o->clip.firstId);
    }
    NTM_CURS_DISPOSE(&one);
    return ok ? 1 : 0;
}

void KELD_COM_OBJ_TOUCH(KELD_COM_OBJ *o)
{
    if (!o) return;
    for (KELD_COM_THING_DATA *g : {&o->clip, &o->material}) {
        if (!firstRowOf(*g)) continue;
        CPT now;
        // A cursor with a connection takes the server's time, so that dates do not depend on the
        // local clock; one on the local base uses that clock.
        if (g->curs->client) CLS_CLIENT_GET_SERVER_TIME(g->curs->client, &now);
        else CPT_GET(&now);
        // The new date is only in memory and marks the group; it reaches the base with the next
        // save. Rows and containers are not dated here.
        if (NTM_CURS_FIELD_SET_EXTENDED(g->curs, kSel, kDate, g->firstRow, &now, sizeof now, 0)) g->changed = 1;
    }
}

int32_t KELD_COM_OBJ_SAVE_EXT(KELD_COM_OBJ *o, int32_t option)
{
    if (!o) return 0;
    int32_t result = 1;
    for (KELD_COM_THING_DATA *g : groupsOf(o)) {
        // A cancelled group is skipped because its inserted records have been deleted; saving
        // after a cancel therefore writes nothing for it and still returns 1.
        if (!g->present || !g->changed || g->cancelled || !g->rowCount) continue;
        // Cleared before the call, so that a setter running meanwhile would mark the group again
        // and not have its mark wiped afterwards. A failure restores the mark, and a later save
        // tries again.
        g->changed = 0;
        if (!NTM_CURS_SELECTION_MODIFY(g->curs, option)) {
            g->changed = 1;
            report("The records were not saved", tableOf(*g), g->firstId);
            // One group's failure does not stop the others; the result tells only that at least
            // one was not saved.
            result = 0;
        }
    }
    return result;
}

int32_t KELD_COM_OBJ_SAVE(KELD_COM_OBJ *o) { return KELD_COM_OBJ_SAVE_EXT(o, kWait); }

int32_t KELD_COM_OBJ_CANCEL(KELD_COM_OBJ *o)
{
    if (!o) return 0;
    int32_t result = 1;
    for (KELD_COM_THING_DATA *g : groupsOf(o)) {
        // Groups that were loaded and have inserted nothing are left alone, so cancelling an
        // object opened on an existing record does not delete that record.
        if (!g->present || g->insertedIds.empty()) continue;
        // Marks the records by id; the single call after the loop carries out the deletion and
        // waits for the answer.
        for (uint32_t id : g->insertedIds) NTM_CURS_RECORD_DELETE_BY_ID(g->curs, id);
        if (!NTM_CURS_DELETED_DELETE(g->curs, kWait)) {
            report("Records this object made were not deleted", tableOf(*g), g->insertedIds.front());
            result = 0;
            // The ids are kept and the group is not set as cancelled, so another cancel can try
            // again.
            continue;
        }
        g->insertedIds.clear();
        g->inserted = 0;
        g->cancelled = 1;
    }
    return result;
}

void KELD_COM_OBJ_KILL(KELD_COM_OBJ **variable)
{
    if (!variable || !*variable) return;
    KELD_COM_OBJ *o = *variable;
    *variable = nullptr;
    // The cursors belong to the object; the groups only refer to them, so they are disposed of
    // here once and not per group.
    for (NTM_CURS **c : {&o->clipCurs, &o->materialCurs, &o->containerCurs, &o->rowsCurs}) NTM_CURS_DISPOSE(c);
    gKELD_COM_OBJS.erase(std::remove(gKELD_COM_OBJS.begin(), gKELD_COM_OBJS.end(), o), gKELD_COM_OBJS.end());
    delete o;
}

int32_t KELD_COM_OBJ_REPLICATE_EXT(KELD_COM_OBJ *o, int32_t clipOnly)
{
    if (!o) return 0;
    // Copies the clip's record and its cloned properties alone; the component rows in memory keep
    // the clip id they had.
    if (clipOnly) return replicateGroup(o, o->clip) ? 1 : 0;
    bool ok = true;
    // The call stands before "&& ok" so that every group is still tried after an earlier one has
    // failed.
    for (KELD_COM_THING_DATA *g : groupsOf(o)) ok = replicateGroup(o, *g) && ok;
    return ok ? 1 : 0;
}

int32_t KELD_COM_OBJ_REPLICATE(KELD_COM_OBJ *o) { return KELD_COM_OBJ_REPLICATE_EXT(o, 0); }

void _KELD_COM_OBJ_NAME_ADD(uint8_t *name, const uint8_t *mark, uint32_t max)
{
    if (!name || !mark) return;
    // The length byte cannot hold more than 255, whatever max the caller gives.
    max = std::min<uint32_t>(max, 255);
    if (uint32_t(name[0]) + mark[0] <= max) {
        STR_ADD(name, mark);
        return;
    }
    // Too long: the joined text cut so that three dots end it at max.
    uint8_t joined[512];
    memcpy(joined, name + 1, name[0]);
    memcpy(joined + name[0], mark + 1, mark[0]);
    // With max 31, a name of 28 and a mark of 7 join to 35 characters: 28 are kept and three dots
    // fill positions 29 to 31. With max 3 or less nothing is kept and the name is all dots.
    const uint32_t keep = max > 3 ? max - 3 : 0;
    memcpy(name + 1, joined, keep);
    for (uint32_t i = 0; i < max - keep; i++) name[1 + keep + i] = '.';
    name[0] = uint8_t(max);
}
