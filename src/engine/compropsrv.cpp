/*
 * compropsrv.cpp -- the property server (compropsrv.h).
 *
 * Divisions, in order: the state; definitions (the property cursor);
 * answers and update entries; built-in properties; free properties (get,
 * set, clone); the queues and their scheduling; the start with its
 * conversion of stored booleans; the entry points.
 *
 * A job's base work runs in its deferred turn on local cursors of the
 * content base, synchronously: the job is answered before that turn ends.
 */
#include "engine/compropsrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <new>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "content/comids.h"
#include "content/propdata.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/fieldtext.h"
#include "db/query.h"
#include "db/record.h"
#include "db/swixel.h"
#include "engine/comeng.h"
#include "engine/comimc.h"
#include "engine/comprop.h"


namespace {

// Serves get, set, clone and abort requests for property values that hang on things in the content
// base. A request is checked and turned into a Job, waits in the read or write queue, moves to the
// running list and does its base work in a deferred turn, after which endJob frees its place and
// starts the next. A pair of thing type and property listed in kBuiltIns reads or writes a field
// of the thing's own record; other pairs live as PLNK rows whose kind comes from a PROP
// definition. Changes collect in the pending list and go out as one event once no write is
// waiting. All state hangs on sSrv, which is null before the start and after the kill, so code
// that may run across either tests it first.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kPROP = T("PROP"), kPLNK = T("PLNK"), kFLTR = T("FLTR");
constexpr uint32_t kName = T("NAME"), kDesc = T("DESC"), kFlav = T("FLAV"), kFlag = T("FLAG"), kFrom = T("FROM"),
                   kTo = T("TO  "), kIdx = T("IDXx"), kData = T("DATA"), kNumb = T("NUMB");
constexpr uint32_t kEventBase = T("KLDE");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kRequestSize = KELD_COM_PROP_REQUEST_SIZE;
// Names are length-prefixed: one byte of the array holds the length, which leaves this many for
// characters.
constexpr uint8_t kNameMax = KELD_COM_PROP_NAME_SIZE - 1;

const char kLocation[] = "KELD PROPSRV";

enum Sort : uint8_t { kRead = 1, kWrite = 2 };

// A job is owned by the one list that holds it: reads or writes while it waits, running once
// launched. Whoever takes it off its list answers it and deletes it.
struct Job {
    uint32_t serial;              // the deferred turn finds the job by it
    Sort sort;
    uint32_t code;
    KELDACM_IMC_MSG *message;     // null: answered already
    // An abort finds its jobs by this pair; the server's own serial plays no part there.
    uint32_t client, jobId;
    bool mayCreate;               // the sender may define a property by name
    // A clone uses these words differently: thing and thingType are the source, property is the
    // target thing and kind the target's type.
    KELD_COM_PROP_INFO info;      // native
    std::vector<uint8_t> value;   // 68: the value as sent
};

struct PropServer {
    std::deque<Job *> reads, writes;
    std::list<Job *> running;
    // Counts of the jobs in running, by sort. They rise in launch and fall in endJob, together
    // with the list, and startNext compares them with the limit; a change to the list without the
    // count would lose a place for good.
    uint16_t runningReads, runningWrites;
    // Changes not yet announced. Entries are appended by queueUpdate and leave from the front once
    // broadcast has sent them.
    std::vector<KELD_PROP_UPDATE> pending;
    NTM_CURS *props;      // PROP of the resource base, every row
    NTM_CURS *deletion;   // PLNK, the values of deleted things
};
PropServer *sSrv;
uint32_t sSerial;   // not reset by a restart: an old deferred turn finds no job

void failed(const char *text, uint32_t value)
{
    char info[48];
    snprintf(info, sizeof info, "%u", value);
    CP_CORE_MESSAGEC(text, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// Widens a field of 1, 2 or at least 4 bytes to 32 bits; of a longer field the first four bytes
// count. A missing field, a missing row and a 3-byte field give 0, so a caller cannot tell these
// from a stored 0. In the cursor calls here sel 0 means the fetched rows and sel 1 the selection
// being built for writing.
uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t index)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, field);
    const uint8_t *v = NTM_CURS_FIELD_GET_PTR(c, sel, field, index);
    if (!f || !v) return 0;
    switch (f->size) {
    case 1: return v[0];
    case 2: return NTM_GET<uint16_t>(v);
    default: return f->size >= 4 ? NTM_GET<uint32_t>(v) : 0;
    }
}
// Writes record 0 of the selection, so the selection must hold the row to be changed there;
// callers empty it before they create or copy that row.
void setWord(NTM_CURS *c, uint32_t field, uint32_t value)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, &value, 4, NTM_CURS_SET_QUIET);
}

/* ---- definitions ---- */

struct Definition {
    uint32_t id, kind, flags;
    uint8_t name[KELD_COM_PROP_NAME_SIZE];
    uint8_t description[KELD_COM_PROP_TEXT_SIZE];
};

bool definitionAt(uint32_t at, Definition *d)
{
    NTM_CURS *c = sSrv->props;
    // The texts may be shorter than their arrays, and carryDefinition copies the arrays whole into
    // answers. Zeroing first keeps leftover stack bytes out of them.
    memset(d, 0, sizeof *d);
    d->id = NTM_CURS_RECORD_GET_ID(c, 0, at);
    d->kind = wordOf(c, 0, kFlav, at);
    d->flags = wordOf(c, 0, kFlag, at);
    if (const uint8_t *n = NTM_CURS_FIELD_GET_PTR(c, 0, kName, at)) STR_COPY_MAX(d->name, n, kNameMax);
    if (const uint8_t *t = NTM_CURS_FIELD_GET_PTR(c, 0, kDesc, at)) STR_COPY_MAX(d->description, t, 255);
    return true;
}

// Id 0 stands for no definition, which lets callers pass the result of wordOf straight in. The
// lookup runs on the definitions read at the start or at the last reload, not on the base.
bool definitionById(uint32_t id, Definition *d)
{
    if (!sSrv || !sSrv->props || !id) return false;
    const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(sSrv->props, 0, id);
    return at >= 0 && definitionAt(uint32_t(at), d);
}

// Walks the rows in cursor order and returns the first whose name matches, so with duplicate names
// the earlier row wins. An empty name matches nothing, even if a row without a name exists.
bool definitionByName(const uint8_t *name, Definition *d)
{
    if (!sSrv || !sSrv->props || !name[0]) return false;
    NTM_CURS *c = sSrv->props;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        const uint8_t *n = NTM_CURS_FIELD_GET_PTR(c, 0, kName, i);
        if (n && STR_COMPARE(n, name) == 0) return definitionAt(i, d);
    }
    return false;
}

// The property cursor over every PROP row of the resource base.
bool readDefinitions(void)
{
    NTM_CURS_DISPOSE(&sSrv->props);
    // When this fails props stays null: both lookups then find nothing and
    // KELD_COM_PROP_SRV_HANDLE declines requests by returning 0.
    sSrv->props = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, kPROP, nullptr, NTM_CURS_F_RAW);
    return sSrv->props != nullptr;
}

// A definition made by name: description 3353/1, flags 0.
bool defineByName(const uint8_t *name, uint32_t kind, Definition *d)
{
    NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, kPROP, kCursorFlags, nullptr, nullptr, 0);
    uint8_t description[256];
    GET_IND_STRING(description, KELD_PROP_STR_SERVER, KELD_PROP_STR_MADE_BY_NAME);
    bool ok = c && NTM_CURS_SELECTION_CREATE(c, 1, 1);
    if (ok) {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, name, 0, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDesc, 0, description, 0, NTM_CURS_SET_QUIET);
        setWord(c, kFlav, kind);
        setWord(c, kFlag, 0);
        ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    }
    NTM_CURS_DISPOSE(&c);
    if (!ok) {
        failed("[PROPSRV] A property could not be defined by its name", kind);
        return false;
    }
    // The new row is not in the loaded cursor yet. Reading all definitions again and looking the
    // name up yields the definition with the id the base gave it; should the reload fail, the
    // lookup returns false and the caller treats the property as undefined.
    readDefinitions();
    return definitionByName(name, d);
}

// Replaces what the sender wrote in these fields. From here on info.kind is the definition's kind,
// and conversion, filtering and storage in setFree go by it, so this must run before the value is
// touched.
void carryDefinition(KELD_COM_PROP_INFO *info, const Definition &d)
{
    info->property = d.id;
    info->kind = d.kind;
    info->propFlags = d.flags;
    memcpy(info->name, d.name, sizeof info->name);
    memcpy(info->description, d.description, sizeof info->description);
}

/* ---- answers and updates ---- */

void answer(Job *j, uint32_t code, const KELD_COM_PROP_INFO *info = nullptr, const std::vector<uint8_t> *value = nullptr)
{
    // A job is answered once. Later calls end here, which is what lets endJob and the handlers
    // both answer without knowing of each other.
    if (!j->message) return;
    std::vector<uint8_t> out;
    if (info) {
        KELD_COM_PROP_INFO head = *info;
        // The size is taken from the value that really follows, not from the request. A 4-byte
        // number goes out as the info block with size 4 and then its 4 bytes; without a value the
        // size is 0 and nothing follows. Without info the reply is a bare code.
        head.size = value ? uint32_t(value->size()) : 0;
        head.zero = 0;
        const auto *p = reinterpret_cast<const uint8_t *>(&head);
        out.assign(p, p + sizeof head);
        if (value) out.insert(out.end(), value->begin(), value->end());
    }
    KELDACM_IMC_REPLY(j->message, code, out.empty() ? nullptr : out.data(), uint32_t(out.size()), 0);
    j->message = nullptr;
}

// The default covers set requests and also an abort with a bad payload, since refuse sends that
// code through here too.
uint32_t failureOf(uint32_t code)
{
    switch (code) {
    case KELD_COM_PROP_GET_REQ: return KELD_COM_PROP_ANS_GET_FAILED;
    case KELD_COM_PROP_CLONE_REQ: return KELD_COM_PROP_ANS_CLONE_FAILED;
    default: return KELD_COM_PROP_ANS_SET_FAILED;
    }
}

void queueUpdate(uint32_t change, uint32_t thing, uint32_t type, uint32_t property, uint32_t valueId, uint32_t kind,
                 uint32_t flags)
{
    sSrv->pending.push_back({change, thing, type, property, valueId, kind, flags});
}

void broadcast(void)
{
    if (!sSrv || sSrv->pending.empty()) return;
    // A copy is sent because the calls below leave this code: they may add entries to pending,
    // which could move its storage, or end the server. Only the number of entries copied is erased
    // afterwards, and only if sSrv still exists. With 3 entries sent and 1 added meanwhile, the
    // first 3 go and the new one waits for the next round.
    const std::vector<KELD_PROP_UPDATE> entries = sSrv->pending;
    // The word index hears them first, where it is in place.
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::propertyUpdate>(KELDCOM_MOD_FINDER, entries.data(), uint32_t(entries.size()));
    // Kept for the next broadcast when the event could not go out.
    if (KELDACM_IMC_BROADCAST_EVENT(KELDCOM_EVENT_PROPERTY, entries.data(),
                                    uint32_t(entries.size() * sizeof(KELD_PROP_UPDATE)), 0) && sSrv)
        sSrv->pending.erase(sSrv->pending.begin(), sSrv->pending.begin() + ptrdiff_t(entries.size()));
}

/* ---- built-in properties ---- */

enum Special : uint8_t { kField, kLock, kRating, kContainer };

// Maps what a request names (type, property) to where the value sits (base, table, field).
// Property and field may differ: for 'clip', 'COLO' is read from the field 'USER', and 'LOCK' is a
// single bit of 'FLAG'. The bit depends on the type, 0x100 for 'clip' and 0x400 for 'mate'.
struct BuiltIn {
    uint32_t type, base, table, property, field, kind;
    Special special;
    uint32_t bit;   // kLock
};

constexpr uint32_t kC = KELD_COM_BASE_ID, kUL = KELD_PROP_KIND_UL, kStrg = KELD_PROP_KIND_STRG,
                   kDura = KELD_PROP_KIND_DURA, kStamp = KELD_PROP_KIND_CPTT;
// The kind here is what a get reports. A set prefers the kind of the PROP definition with the same
// id and falls back to this one. A new row needs a pair of type and property not yet listed, as
// the first match is taken.
const BuiltIn kBuiltIns[] = {
    {T("clip"), kC, T("CLIP"), T("KIND"), T("KIND"), kUL, kField, 0},
    {T("clip"), kC, T("CLIP"), T("DATE"), T("DATE"), kStamp, kField, 0},
    {T("clip"), kC, T("CLIP"), T("COLO"), T("USER"), kUL, kField, 0},
    {T("clip"), kC, T("CLIP"), T("DURA"), T("DURA"), kDura, kField, 0},
    {T("clip"), kC, T("CLIP"), T("FLAG"), T("FLAG"), 0, kField, 0},
    {T("clip"), kC, T("CLIP"), T("LOCK"), T("FLAG"), KELD_PROP_KIND_BOOL, kLock, 0x100},
    {T("clip"), kC, T("CLIP"), T("MAST"), T("MEDI"), T("NTM0"), kField, 0},
    {T("clip"), kC, T("CLIP"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("clip"), kC, T("CLIP"), T("NUMB"), T("NUMB"), kStrg, kField, 0},
    {T("clip"), kC, T("CLIP"), T("OFFS"), T("OFFS"), kDura, kField, 0},
    {T("mate"), kC, T("MEDI"), T("FLAG"), T("FLAG"), 0, kField, 0},
    {T("mate"), kC, T("MEDI"), T("DATA"), T("DATA"), T("ANY "), kContainer, 0},
    {T("mate"), kC, T("MEDI"), T("COLO"), T("USER"), kUL, kField, 0},
    {T("mate"), kC, T("MEDI"), T("DATE"), T("DATE"), kStamp, kField, 0},
    {T("mate"), kC, T("MEDI"), T("DURA"), T("DURA"), kDura, kField, 0},
    {T("mate"), kC, T("MEDI"), T("LOCK"), T("FLAG"), KELD_PROP_KIND_BOOL, kLock, 0x400},
    {T("mate"), kC, T("MEDI"), T("KIND"), T("KIND"), kUL, kField, 0},
    {T("mate"), kC, T("MEDI"), T("MAST"), T("MEDI"), T("NTM0"), kField, 0},
    {T("mate"), kC, T("MEDI"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("mark"), kC, T("MARK"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("mark"), kC, T("MARK"), T("RATI"), T("FLAG"), kUL, kRating, 0},
    {T("mark"), kC, T("MARK"), T("COLO"), T("USER"), kUL, kField, 0},
    {T("mcon"), kC, T("MCON"), T("KIND"), T("KIND"), kUL, kField, 0},
    {T("mcon"), kC, T("MCON"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("mcon"), kC, T("MCON"), T("DURA"), T("DURA"), kDura, kField, 0},
    {T("proj"), kC, T("PROJ"), T("DURA"), T("DURA"), kDura, kField, 0},
    {T("proj"), kC, T("PROJ"), T("COLO"), T("COLO"), kUL, kField, 0},
    {T("proj"), kC, T("PROJ"), T("DATE"), T("FROM"), kStamp, kField, 0},
    {T("proj"), kC, T("PROJ"), T("FLAG"), T("FLAG"), 0, kField, 0},
    {T("proj"), kC, T("PROJ"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("timl"), kC, T("TLIN"), T("DURA"), T("DURA"), kDura, kField, 0},
    {T("timl"), kC, T("TLIN"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("timl"), kC, T("TLIN"), T("COLO"), T("USER"), kUL, kField, 0},
    {T("plst"), kEventBase, T("PLST"), T("DURA"), T("DURA"), kDura, kField, 0},
    {T("plst"), kEventBase, T("PLST"), T("COLO"), T("USER"), kUL, kField, 0},
    {T("plst"), kEventBase, T("PLST"), T("DATE"), T("DATE"), kStamp, kField, 0},
    {T("plst"), kEventBase, T("PLST"), T("NAME"), T("NAME"), kStrg, kField, 0},
    {T("plst"), kEventBase, T("PLST"), T("NUMB"), T("NUMB"), kStrg, kField, 0},
};

// Null sends the request down the PLNK path. A request that gives just a name has property 0,
// which no row carries, so it lands there as well.
const BuiltIn *builtIn(uint32_t type, uint32_t property)
{
    for (const BuiltIn &b : kBuiltIns)
        if (b.type == type && b.property == property) return &b;
    return nullptr;
}

// The thing's record in a cursor of its own (record 0), or null.
NTM_CURS *fetchThing(const BuiltIn &b, uint32_t thing, bool *cursorOpened)
{
    // Two failures are kept apart: no cursor at all leaves *cursorOpened false, while a thing that
    // was not found leaves it true with a null result. getBuiltIn answers the first as a failure
    // and the second as no value. The caller disposes the cursor.
    NTM_CURS *c = NTM_CURS_NEW(b.base, b.table, kCursorFlags, nullptr, nullptr, 0);
    *cursorOpened = c != nullptr;
    if (c && (!NTM_CURS_FETCH_BY_ID(c, &thing, 1, 1, 0) || !NTM_CURS_RECORD_COUNT(c, 0))) NTM_CURS_DISPOSE(&c);
    return c;
}

// Relies on the text types standing next to each other in the type enumeration, from
// NTM_TYPE_STR15 to NTM_TYPE_PASSWORD.
bool isTextField(const NTM_FIELD *f) { return f->type >= NTM_TYPE_STR15 && f->type <= NTM_TYPE_PASSWORD; }

// The field's value in wire order, as a get answers it; false when empty.
bool fieldValue(NTM_CURS *c, const BuiltIn &b, std::vector<uint8_t> *value, uint8_t *index)
{
    value->clear();
    memset(index, 0, KELD_COM_PROP_TEXT_SIZE);
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, b.field);
    uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, b.field, 0);
    if (!f || !p || !NTM_CURS_FIELD_IS_FILLED(c, 0, b.field, 0) || !f->size) return false;
    switch (b.special) {
    case kLock:
        // The flag word shrinks to one byte: 'FLAG' 0x500 with bit 0x100 gives 1, 0x400 gives 0.
        // The index text then comes from the routine that free booleans use, so both kinds of
        // boolean show the same words.
        value->push_back((NTM_GET<uint32_t>(p) & b.bit) ? 1 : 0);
        KELD_PROP_STORED s;
        KELD_COM_PROP_DATA_TO_DATA_INDEX(KELD_PROP_KIND_BOOL, value->data(), 1, &s);
        STR_COPY_MAX(index, s.index, 255);
        return true;
    case kRating: {
        value->resize(4);
        // The rating is the lowest three bits, 0 to 7. 'FLAG' 0x1D gives 5 and goes out as 00 00
        // 00 05; the remaining bits belong to other uses of the word and stay out of the answer.
        CORE_PUT_BE32(value->data(), NTM_GET<uint32_t>(p) & 7);
        KELD_PROP_STORED s;
        KELD_COM_PROP_DATA_TO_DATA_INDEX(KELD_PROP_KIND_UL, value->data(), 4, &s);
        STR_COPY_MAX(index, s.index, 255);
        return true;
    }
    case kContainer: {
        uint32_t size = 0;
        // A container of size 0 counts as no value, like an unfilled field. For a container the
        // index stays zero, as it has no text form here.
        if (!NTM_CURS_CONTAINER_GET_SIZE(c, 0, b.field, 0, &size) || !size) return false;
        void *data = nullptr;
        if (!NTM_CURS_CONTAINER_GET_CONTENT(c, 0, b.field, 0, &data, 0) || !data) return false;
        const auto *d = static_cast<const uint8_t *>(data);
        value->assign(d, d + size);
        MEM_DISPOSE_PTR(&data);
        return true;
    }
    case kField:
        break;
    }
    NTM_CURS_FIELD_DATA_TO_STRING(c, b.field, p, index);
    if (isTextField(f)) {
        // Sends the length byte and the characters, not the unused rest of the field: "Abc" in a
        // 32-byte field goes out as 4 bytes. The minimum keeps a length byte larger than the field
        // from reading past it.
        value->assign(p, p + std::min<uint32_t>(f->size, uint32_t(p[0]) + 1));
    } else {
        // The byte order is changed in a copy, since p points into the cursor's record and that
        // must stay native. The last argument of the conversion is 0 on the way out; putField
        // passes 1 for the way in.
        std::vector<uint8_t> wire(p, p + f->size);
        _NTM_SWIXEL_FIELD_DATA(f, wire.data(), b.table, &c->desc, _NTM_CURS_RECORD_AT(c, 0, 0), 0);
        *value = wire;
    }
    return !value->empty();
}

void getBuiltIn(Job *j, const BuiltIn &b)
{
    KELD_COM_PROP_INFO info = j->info;
    Definition d;
    // Only the name is taken from the definition; the kind stays that of the table, so a get also
    // works for a built-in property without a PROP row.
    if (definitionById(b.property, &d)) memcpy(info.name, d.name, sizeof info.name);
    info.kind = b.kind;
    bool opened = false;
    NTM_CURS *c = fetchThing(b, info.thing, &opened);
    if (!opened) {
        answer(j, KELD_COM_PROP_ANS_GET_FAILED);
        return;
    }
    std::vector<uint8_t> value;
    if (!c || !fieldValue(c, b, &value, info.index)) {
        NTM_CURS_DISPOSE(&c);
        answer(j, KELD_COM_PROP_ANS_NO_VALUE, &info);
        return;
    }
    NTM_CURS_DISPOSE(&c);
    uint32_t size = uint32_t(value.size());
    // The filter works in place and reports the shorter length through size. The vector does not
    // know of it, so it has to be cut here or the removed bytes' tail would be sent.
    if (KELD_COM_PROP_SRV_FILTER_DATA(value.data(), b.kind, &size)) value.resize(size);
    answer(j, KELD_COM_PROP_ANS_VALUE, &info, &value);
}

// Writes the new value into the fetched record (selection 0); false on a
// value that does not fit the field. *changed: the record differs.
bool putField(NTM_CURS *c, const BuiltIn &b, uint32_t kind, const std::vector<uint8_t> &value, bool *changed)
{
    *changed = false;
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, b.field);
    uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 1, b.field, 0);
    if (!f || !p) return false;
    const uint32_t flags = NTM_GET<uint32_t>(p);
    switch (b.special) {
    case kLock: {
        if (b.type != T("clip") && b.type != T("mate")) return true;
        if (value.empty()) return false;
        // Only the one bit moves. For 'clip', flags 0x003 and value 1 give 0x103; value 0 brings
        // 0x103 back to 0x003. When the word comes out the same nothing is written.
        const uint32_t now = value[0] ? (flags | b.bit) : (flags & ~b.bit);
        *changed = now != flags;
        if (*changed) setWord(c, b.field, now);
        return true;
    }
    case kRating: {
        if (value.size() != 4) return false;
        // The three rating bits are replaced and the others kept: flags 0x18 with the value 00 00
        // 00 05 give 0x1D. Higher bits of the sent number are dropped, so 9 is stored as 1.
        const uint32_t now = (flags & ~7u) | (CORE_GET_BE32(value.data()) & 7u);
        *changed = now != flags;
        if (*changed) setWord(c, b.field, now);
        return true;
    }
    case kContainer: {
        std::vector<uint8_t> old;
        uint8_t index[KELD_COM_PROP_TEXT_SIZE];
        const bool had = fieldValue(c, b, &old, index);
        // An equal container is left alone, as is an empty one that should become empty. A field
        // that cannot be read counts as holding nothing and is written.
        if (had && old == value) return true;
        if (!had && value.empty()) return true;
        *changed = true;
        // The content is stored by this call itself, which is why setBuiltIn does not modify the
        // selection afterwards for containers. With an empty value the call's result does not
        // decide the outcome.
        return NTM_CURS_CONTAINER_SET_CONTENT(c, 1, b.field, 0, value.empty() ? nullptr : value.data(),
                                              uint32_t(value.size()), nullptr, 0, 0, 0) != 0 ||
               value.empty();
    }
    case kField:
        break;
    }
    // An empty value clears the field. This has to stay ahead of the text check below, where
    // size() - 1 of an empty vector would wrap to a huge number and value[0] would not exist.
    if (value.empty()) {
        *changed = NTM_CURS_FIELD_IS_FILLED(c, 1, b.field, 0) != 0;
        if (*changed) NTM_CURS_FIELD_SET_EXTENDED(c, 1, b.field, 0, nullptr, 0, NTM_CURS_SET_QUIET);
        return true;
    }
    std::vector<uint8_t> now;
    if (isTextField(f)) {
        // The length byte must not promise more characters than were sent, and the whole value
        // must fit the field. A length of 5 in a 3-byte value fails, since 5 > 2.
        if (value[0] > value.size() - 1 || value.size() > f->size) return false;
        now = value;
        const uint8_t *held = p;
        const bool same = NTM_CURS_FIELD_IS_FILLED(c, 1, b.field, 0) &&
                          (kind == KELD_PROP_KIND_STRG ? STR_COMPARE(held, now.data()) == 0
                                                       : STR_COMPARE_CASE(held, now.data()) == 0);
        *changed = !same;
    } else {
        // A field that is not text takes exactly its own size; a shorter or longer value is
        // refused, not padded or cut.
        if (value.size() != f->size) return false;
        now = value;
        // The sent bytes are turned native first, so that the comparison with the record and the
        // write below both work in the record's own byte order.
        _NTM_SWIXEL_FIELD_DATA(f, now.data(), b.table, &c->desc, _NTM_CURS_RECORD_AT(c, 1, 0), 1);
        *changed = !NTM_CURS_FIELD_IS_FILLED(c, 1, b.field, 0) || memcmp(p, now.data(), f->size) != 0;
    }
    if (*changed) NTM_CURS_FIELD_SET_EXTENDED(c, 1, b.field, 0, now.data(), uint32_t(now.size()), NTM_CURS_SET_QUIET);
    return true;
}

void setBuiltIn(Job *j, const BuiltIn &b)
{
    KELD_COM_PROP_INFO info = j->info;
    Definition d;
    const bool defined = definitionById(b.property, &d);
    // The definition decides how the value is filtered and how texts are compared; the table's
    // kind steps in when there is no PROP row of that id.
    const uint32_t kind = defined ? d.kind : b.kind;
    bool opened = false;
    NTM_CURS *c = fetchThing(b, info.thing, &opened);
    if (!c) {
        answer(j, KELD_COM_PROP_ANS_SET_FAILED);
        return;
    }
    std::vector<uint8_t> value = j->value;
    uint32_t size = uint32_t(value.size());
    if (KELD_COM_PROP_SRV_FILTER_DATA(value.data(), kind, &size)) value.resize(size);
    bool changed = false;
    // The selection is emptied so that the copied record becomes its record 0, the one putField
    // and setWord address. The fetched row itself is left untouched.
    NTM_CURS_DATA_DISPOSE(c, 1);
    bool ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) && putField(c, b, kind, value, &changed);
    // Nothing is written when the value was already there. A container has been stored by putField
    // at this point and needs no modify.
    if (ok && changed && b.special != kContainer) ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    if (!ok) {
        NTM_CURS_DISPOSE(&c);
        failed("[PROPSRV] A built-in property could not be written", b.property);
        answer(j, KELD_COM_PROP_ANS_SET_FAILED);
        return;
    }
    // Read back as a get would.
    NTM_CURS_DISPOSE(&c);
    // A second fetch in a fresh cursor makes the answer show what the base holds now, including
    // the index text, and not merely what was sent. A thing that has gone meanwhile gives an empty
    // value.
    c = fetchThing(b, info.thing, &opened);
    std::vector<uint8_t> back;
    if (c) fieldValue(c, b, &back, info.index);
    NTM_CURS_DISPOSE(&c);
    if (defined) carryDefinition(&info, d);
    info.kind = kind;
    // The value id is 0 because a built-in property has no PLNK row. The entry is queued also when
    // the record was already equal, whereas setFree returns early in that case.
    queueUpdate(KELD_PROP_CHANGE_CHANGED, info.thing, info.thingType, b.property, 0, kind, info.propFlags);
    answer(j, KELD_COM_PROP_ANS_SET, &info, &back);
}

/* ---- free properties ---- */

// The cursor's records: the PLNK rows of the thing, of that type and
// property (0: any). Queried by the thing alone, the selective key; the
// type and property are matched here (their keys would gather and sort
// every row of a type or property). False when the query failed.
bool thingRows(NTM_CURS *c, uint32_t thing, uint32_t type, uint32_t property)
{
    // The cursor may be used again for another thing, as the deletion cursor is, so both the
    // fetched rows and the selection of the last use are dropped first.
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kFrom, NTM_KEY_EQUAL, &thing, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        return false;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, nullptr, 1) || !_NTM_CURS_EXISTS(c)) return false;
    // Runs from the last row to the first, because removing a row moves the later ones down. With
    // rows 0 to 3, removing row 2 leaves rows 1 and 0 where they were. The test i-- > 0 also ends
    // properly at zero rows, where an unsigned i >= 0 would not.
    for (uint32_t i = NTM_CURS_RECORD_COUNT(c, 0); i-- > 0;)
        if ((property && wordOf(c, 0, kPROP, i) != property) || (type && wordOf(c, 0, kFlav, i) != type))
            NTM_CURS_DATA_REMOVE_ONE(c, 0, i);
    // No rows left is still a success; callers look at the record count to learn whether the thing
    // has values.
    return true;
}

// The PLNK rows of the request's thing and property (or its value id).
NTM_CURS *queryRows(const KELD_COM_PROP_INFO &info, bool byValueId)
{
    // Null means the query failed, whereas a cursor with no records means that no value is stored;
    // callers answer the two differently. The caller disposes the cursor.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPLNK, kCursorFlags, nullptr, nullptr, 0);
    if (!c) return nullptr;
    const bool ok = byValueId ? NTM_CURS_FETCH_BY_ID(c, &info.valueId, 1, 1, 0) != 0
                              : thingRows(c, info.thing, info.thingType, info.property);
    if (!ok || !_NTM_CURS_EXISTS(c)) {
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    return c;
}

// 0 stands for no container and also for a size that cannot be read; in both cases the callers go
// on with the index.
uint32_t containerSize(NTM_CURS *c, int32_t sel, uint32_t index)
{
    uint32_t size = 0;
    if (!NTM_CURS_FIELD_IS_FILLED(c, sel, kData, index) || !NTM_CURS_CONTAINER_GET_SIZE(c, sel, kData, index, &size))
        return 0;
    return size;
}

// The size must be the one containerSize gave for the same row, since that many bytes are copied
// from the buffer before it is freed.
bool readContainer(NTM_CURS *c, uint32_t index, uint32_t size, std::vector<uint8_t> *value)
{
    void *data = nullptr;
    if (!NTM_CURS_CONTAINER_GET_CONTENT(c, 0, kData, index, &data, 0) || !data) return false;
    const auto *d = static_cast<const uint8_t *>(data);
    value->assign(d, d + size);
    MEM_DISPOSE_PTR(&data);
    return true;
}

// The value row `index` holds; false when its container cannot be read.
bool readValue(NTM_CURS *c, uint32_t index, uint32_t kind, std::vector<uint8_t> *value)
{
    value->clear();
    const uint8_t *idx = NTM_CURS_FIELD_GET_PTR(c, 0, kIdx, index);
    const uint32_t held = containerSize(c, 0, index);
    // The container is used when there is one, except for texts short enough to stand whole in the
    // index: a 'STRG' with a 120-byte container is read from the index, a 'TEXT' with 300 bytes
    // from the container. With neither container nor index the value is empty and the call still
    // succeeds.
    if (held && !KELD_COM_PROP_READS_INDEX(kind, held)) {
        if (!readContainer(c, index, held, value)) return false;
    } else if (idx) {
        KELD_COM_PROP_INDEX_TO_DATA(kind, idx, value);
    }
    uint32_t size = uint32_t(value->size());
    // Cleans only the copy on its way out; the stored row keeps its bytes until it is next set.
    if (KELD_COM_PROP_SRV_FILTER_DATA(value->data(), kind, &size)) value->resize(size);
    return true;
}

// The definition a request names (id, else name); false none.
bool requested(const KELD_COM_PROP_INFO &info, Definition *d)
{
    // An id takes precedence over a name. If the id is unknown the request fails, and the name
    // beside it is not tried.
    if (info.property) return definitionById(info.property, d);
    return info.name[0] && definitionByName(info.name, d);
}

void getFree(Job *j)
{
    KELD_COM_PROP_INFO info = j->info;
    Definition d;
    // A request addresses its value by property (id or name) or, with neither, by the id of the
    // PLNK row. An unknown property counts as no value here, not as a failure.
    const bool named = info.property || info.name[0];
    if ((named && !requested(info, &d)) || (!named && !info.valueId)) {
        answer(j, KELD_COM_PROP_ANS_NO_VALUE, &info);
        return;
    }
    if (named) carryDefinition(&info, d);
    NTM_CURS *c = queryRows(info, !named);
    if (!c) {
        answer(j, KELD_COM_PROP_ANS_GET_FAILED);
        return;
    }
    if (!NTM_CURS_RECORD_COUNT(c, 0)) {
        NTM_CURS_DISPOSE(&c);
        answer(j, KELD_COM_PROP_ANS_NO_VALUE, &info);
        return;
    }
    // For a request by value id the property is known only now that the row has been read. The
    // kind must be in info before readValue, which chooses between index and container by it.
    if (!named && definitionById(wordOf(c, 0, kPROP, 0), &d)) carryDefinition(&info, d);
    info.valueId = NTM_CURS_RECORD_GET_ID(c, 0, 0);
    if (const uint8_t *idx = NTM_CURS_FIELD_GET_PTR(c, 0, kIdx, 0)) memcpy(info.index, idx, sizeof info.index);
    std::vector<uint8_t> value;
    // The sender wants the index text alone: the container is not read and the answer carries a
    // value size of 0.
    const bool indexOnly = info.flags & KELD_COM_PROP_F_INDEX_ONLY;
    const bool ok = indexOnly || readValue(c, 0, info.kind, &value);
    NTM_CURS_DISPOSE(&c);
    if (!ok) {
        failed("[PROPSRV] A value's container could not be read", info.valueId);
        answer(j, KELD_COM_PROP_ANS_GET_FAILED);
        return;
    }
    answer(j, KELD_COM_PROP_ANS_VALUE, &info, &value);
}

// Index, compare key and container of the value into selection 0; the
// container is written by storeContainer once the row is in the table.
void fillRow(NTM_CURS *c, const KELD_PROP_STORED &s)
{
    // All 256 bytes are written at their raw size because the inline bytes lie behind the text.
    // The number 12 has a 3-byte text at 0 and its four value bytes at 55 to 58; a write cut to
    // the text's length would lose them.
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kIdx, 0, s.index, sizeof s.index, NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
    if (s.keyed) NTM_CURS_FIELD_SET_EXTENDED(c, 1, kNumb, 0, &s.key, sizeof s.key, NTM_CURS_SET_QUIET);
}
bool storeContainer(NTM_CURS *c, const KELD_PROP_STORED &s, const std::vector<uint8_t> &value, bool had)
{
    if (s.container)
        return NTM_CURS_CONTAINER_SET_CONTENT(c, 1, kData, 0, value.data(), uint32_t(value.size()), nullptr, 0, 0, 0) != 0;
    // The new value fits the index but the row had a container. It is emptied, otherwise a later
    // read would find its size and could return the old content in place of the new value.
    if (had) NTM_CURS_CONTAINER_SET_CONTENT(c, 1, kData, 0, nullptr, 0, nullptr, 0, 0, 0);
    return true;
}

void setFree(Job *j)
{
    KELD_COM_PROP_INFO info = j->info;
    Definition d;
    const bool named = info.property || info.name[0];
    bool found = named && requested(info, &d);
    // A property is created only for a name without an id, when the sender asks for it and held
    // the create right for that thing type at intake. An unknown id is not a reason to create one.
    if (named && !found && !info.property && (info.flags & KELD_COM_PROP_F_CREATE) && j->mayCreate) {
        // A value sent as text, or without a kind, makes the new property a 'STRG'; otherwise the
        // sender's kind is taken.
        const uint32_t kind = (info.flags & KELD_COM_PROP_F_TEXT) || !info.kind ? KELD_PROP_KIND_STRG : info.kind;
        found = defineByName(info.name, kind, &d);
    }
    if ((named && !found) || (!named && !info.valueId)) {
        answer(j, KELD_COM_PROP_ANS_SET_FAILED);
        return;
    }
    if (found) carryDefinition(&info, d);
    NTM_CURS *c = queryRows(info, !named);
    if (!c) {
        answer(j, KELD_COM_PROP_ANS_SET_FAILED);
        return;
    }
    if (!named && NTM_CURS_RECORD_COUNT(c, 0) && definitionById(wordOf(c, 0, kPROP, 0), &d)) carryDefinition(&info, d);
    // The value in the definition's kind, cleaned.
    std::vector<uint8_t> value = j->value;
    // The text is read from j->value and the result goes to a separate vector, so input and output
    // do not overlap. An empty text skips the conversion, because an empty value means removal
    // whatever the kind.
    if ((info.flags & KELD_COM_PROP_F_TEXT) && !value.empty() &&
        !KELD_COM_PROP_TEXT_TO_DATA(info.kind, j->value.data(), uint32_t(j->value.size()), &value)) {
        NTM_CURS_DISPOSE(&c);
        answer(j, KELD_COM_PROP_ANS_NOT_TEXT, &info);
        return;
    }
    uint32_t size = uint32_t(value.size());
    if (KELD_COM_PROP_SRV_FILTER_DATA(value.data(), info.kind, &size)) value.resize(size);
    const uint32_t rows = NTM_CURS_RECORD_COUNT(c, 0);
    bool ok = true;
    uint32_t change = 0;
    if (!rows) {
        // Removing what is not there succeeds: the answer says removed, but no update is queued
        // since nothing changed.
        if (value.empty()) {
            NTM_CURS_DISPOSE(&c);
            info.valueId = 0;
            answer(j, KELD_COM_PROP_ANS_REMOVED, &info);
            return;
        }
        if (!named) {   // the value id named a row that is gone
            NTM_CURS_DISPOSE(&c);
            answer(j, KELD_COM_PROP_ANS_SET_FAILED);
            return;
        }
        KELD_PROP_STORED s;
        KELD_COM_PROP_DATA_TO_DATA_INDEX(info.kind, value.data(), uint32_t(value.size()), &s);
        ok = NTM_CURS_SELECTION_CREATE(c, 1, 1);
        if (ok) {
            setWord(c, kFrom, info.thing);
            setWord(c, kPROP, info.property);
            // A type of 0 is left unfilled in the new row.
            if (info.thingType) setWord(c, kFlav, info.thingType);
            fillRow(c, s);
            // The order matters: the row is inserted first, then its container is attached, and
            // the id is read after the insert. A failure in either step turns the whole request
            // into a failed set.
            ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1 && storeContainer(c, s, value, false);
            info.valueId = NTM_CURS_RECORD_GET_ID(c, 1, 0);
            memcpy(info.index, s.index, sizeof info.index);
        }
        change = KELD_PROP_CHANGE_ADDED;
    } else if (value.empty()) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1);
        info.valueId = 0;
        change = KELD_PROP_CHANGE_REMOVED;
    } else {
        const uint8_t *idx = NTM_CURS_FIELD_GET_PTR(c, 0, kIdx, 0);
        const uint32_t held = containerSize(c, 0, 0);
        info.valueId = NTM_CURS_RECORD_GET_ID(c, 0, 0);
        std::vector<uint8_t> old;
        // With a container the sizes are compared first, so a stored 300 bytes against a new 280
        // is settled without reading the content. Without one the index decides, but an empty
        // index text counts as different.
        const bool equal = held ? held == value.size() && readContainer(c, 0, held, &old) && old == value
                                : idx && idx[0] && KELD_COM_PROP_EQUALS_INDEX(info.kind, idx, value.data(), size);
        if (equal) {
            // idx points into the cursor's row, so it has to be copied before the cursor is
            // disposed. An equal value ends here, without a write and without an update entry.
            if (idx) memcpy(info.index, idx, sizeof info.index);
            NTM_CURS_DISPOSE(&c);
            answer(j, KELD_COM_PROP_ANS_SET, &info, &value);
            return;
        }
        KELD_PROP_STORED s;
        KELD_COM_PROP_DATA_TO_DATA_INDEX(info.kind, value.data(), uint32_t(value.size()), &s);
        NTM_CURS_DATA_DISPOSE(c, 1);
        ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        if (ok) {
            fillRow(c, s);
            // A value without a compare key must not keep the key of an earlier one, or the row
            // would still be found and sorted by the old value. A new row has no key yet, so the
            // insert above does without this step.
            if (!s.keyed) NTM_CURS_FIELD_SET_EXTENDED(c, 1, kNumb, 0, nullptr, 0, NTM_CURS_SET_QUIET);
            ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1 && storeContainer(c, s, value, held != 0);
            memcpy(info.index, s.index, sizeof info.index);
        }
        change = KELD_PROP_CHANGE_CHANGED;
    }
    NTM_CURS_DISPOSE(&c);
    if (!ok) {
        failed("[PROPSRV] A property value could not be written", info.property);
        answer(j, KELD_COM_PROP_ANS_SET_FAILED);
        return;
    }
    queueUpdate(change, info.thing, info.thingType, info.property, info.valueId, info.kind, info.propFlags);
    if (change == KELD_PROP_CHANGE_REMOVED) answer(j, KELD_COM_PROP_ANS_REMOVED, &info);
    else answer(j, KELD_COM_PROP_ANS_SET, &info, &value);
}

// 81: the rows of the source whose definition has 0x400, copied to the
// target without their compare key.
void cloneRows(Job *j)
{
    // The request block is read with a clone's meaning: property holds the target thing and kind
    // its type. A source type of 0 takes the rows of any type, as in thingRows.
    const uint32_t source = j->info.thing, sourceType = j->info.thingType;
    const uint32_t target = j->info.property, targetType = j->info.kind;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPLNK, kCursorFlags, nullptr, nullptr, 0);
    bool ok = c && thingRows(c, source, sourceType, 0);
    std::vector<uint32_t> kept;
    std::vector<Definition> defs;
    // The rows to copy are chosen first, each with its definition, and copied in the second loop.
    // kept and defs run in parallel, so entry k of one belongs to entry k of the other. Rows whose
    // definition is gone are left out.
    for (uint32_t i = 0; ok && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        Definition d;
        if (definitionById(wordOf(c, 0, kPROP, i), &d) && (d.flags & KELD_PROP_DEF_F_CLONED)) {
            kept.push_back(i);
            defs.push_back(d);
        }
    }
    for (size_t k = 0; ok && k < kept.size(); k++) {
        const uint32_t i = kept[k];
        std::vector<uint8_t> data;
        const uint32_t held = containerSize(c, 0, i);
        ok = !held || readContainer(c, i, held, &data);
        // Each copy is built in an emptied selection, so the insert writes one row and the
        // container call finds it as record 0.
        NTM_CURS_DATA_DISPOSE(c, 1);
        ok = ok && NTM_CURS_SELECTION_CREATE(c, 1, 1);
        if (!ok) break;
        setWord(c, kPROP, defs[k].id);
        setWord(c, kFlav, targetType);
        setWord(c, kFrom, target);
        if (const uint8_t *idx = NTM_CURS_FIELD_GET_PTR(c, 0, kIdx, i))
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kIdx, 0, idx, KELD_COM_PROP_INDEX_SIZE,
                                        NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
        // Rows are inserted one at a time. The first failure ends the loop; copies made before it
        // stay and have their update entries, though the answer is a failed clone.
        ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
        if (ok && held)
            ok = NTM_CURS_CONTAINER_SET_CONTENT(c, 1, kData, 0, data.data(), held, nullptr, 0, 0, 0) != 0;
        if (ok) queueUpdate(KELD_PROP_CHANGE_ADDED, target, targetType, defs[k].id, 0, defs[k].kind, defs[k].flags);
    }
    NTM_CURS_DISPOSE(&c);
    if (!ok) failed("[PROPSRV] Properties could not be cloned", source);
    answer(j, ok ? KELD_COM_PROP_ANS_CLONED : KELD_COM_PROP_ANS_CLONE_FAILED);
}

/* ---- the queues ---- */

void startNext(void);

// A deferred turn carries a serial and not a pointer, because the job may have been deleted by the
// time it runs. A serial that is no longer in running gives null and the turn does nothing.
Job *runningJob(uint32_t serial)
{
    if (!sSrv) return nullptr;
    for (Job *j : sSrv->running)
        if (j->serial == serial) return j;
    return nullptr;
}

// The job answered: its place goes to the next of its sort.
void endJob(Job *j)
{
    // The list, the count and the memory are settled before startNext, which relies on the free
    // place and on writeRuns no longer seeing this job.
    if (j->message) answer(j, failureOf(j->code));   // (3): never left unanswered
    sSrv->running.remove(j);
    if (j->sort == kWrite) sSrv->runningWrites--;
    else sSrv->runningReads--;
    delete j;
    startNext();
}

void runJob(uintptr_t serial, uintptr_t, uintptr_t, uintptr_t)
{
    Job *j = runningJob(uint32_t(serial));
    if (!j) return;
    // For a clone the property word is the target thing, so this lookup says nothing about it; the
    // default branch does not use b.
    const BuiltIn *b = builtIn(j->info.thingType, j->info.property);
    switch (j->code) {
    case KELD_COM_PROP_GET_REQ:
        if (b) getBuiltIn(j, *b);
        else getFree(j);
        break;
    case KELD_COM_PROP_SET_REQ:
        if (b) setBuiltIn(j, *b);
        else setFree(j);
        break;
    default:
        cloneRows(j);
        break;
    }
    endJob(j);
}

// Of the running jobs only writes block. A write thus keeps later reads and writes of the same
// thing waiting, while a running read holds nobody up.
bool writeRuns(uint32_t thing)
{
    for (const Job *r : sSrv->running)
        if (r->sort == kWrite && r->info.thing == thing) return true;
    return false;
}

// The first waiting job of the queue that may start, or the end.
std::deque<Job *>::iterator startable(std::deque<Job *> &queue)
{
    // Blocked jobs are passed over, not waited for. With a write on thing A running and the queue
    // A, A, B, the job for B starts; the two for A keep their order.
    return std::find_if(queue.begin(), queue.end(), [](const Job *j) { return !writeRuns(j->info.thing); });
}

bool launch(std::deque<Job *> &queue, std::deque<Job *>::iterator it)
{
    Job *j = *it;
    queue.erase(it);
    sSrv->running.push_back(j);
    (j->sort == kWrite ? sSrv->runningWrites : sSrv->runningReads)++;
    // The job is in running and counted before its turn is requested, so runJob can find it and
    // endJob can undo it. On failure endJob answers, deletes the job and calls startNext itself;
    // false then tells the outer loop to stop, since the nested call has already filled the
    // places.
    if (CP_ASYNC_NEW_DEFERRED_CALLBACK(0, j->serial, 0, 0, 0, runJob)) return true;
    failed("[PROPSRV] A job could not be scheduled", j->code);
    endJob(j);
    return false;
}

void startNext(void)
{
    if (!sSrv) return;
    // Updates are held while writes wait, so a series of sets goes out as one event. The call may
    // end the server, hence the tests of sSrv in the loops that follow.
    if (sSrv->writes.empty()) broadcast();
    // Writes are launched before reads, so a read queued beside a write of the same thing waits
    // for it and sees the new value.
    while (sSrv && sSrv->runningWrites < KELD_COM_PROP_SRV_MAX_RUNNING) {
        auto it = startable(sSrv->writes);
        if (it == sSrv->writes.end() || !launch(sSrv->writes, it)) break;
    }
    while (sSrv && sSrv->runningReads < KELD_COM_PROP_SRV_MAX_RUNNING) {
        auto it = startable(sSrv->reads);
        if (it == sSrv->reads.end() || !launch(sSrv->reads, it)) break;
    }
}

// The value id settles it alone; otherwise the thing must agree and then the property id or the
// name. One request with just an id and another with just a name for the same property are not
// recognised as equal.
bool sameProperty(const KELD_COM_PROP_INFO &a, const KELD_COM_PROP_INFO &b)
{
    if (a.valueId && a.valueId == b.valueId) return true;
    if (a.thing != b.thing) return false;
    if (a.property && a.property == b.property) return true;
    return a.name[0] && STR_COMPARE(a.name, b.name) == 0;
}

// A queued write of the same code and property of the same thing is
// answered 69 and dropped: the newer one replaces it.
void replaceQueued(const Job &newer)
{
    auto &q = sSrv->writes;
    for (auto it = q.begin(); it != q.end();) {
        Job *old = *it;
        if (old->code == newer.code && sameProperty(old->info, newer.info)) {
            // The replaced request is told its set succeeded, with its own info but no value. Only
            // waiting jobs are looked at; a write already running finishes, and the newer one
            // follows it.
            answer(old, KELD_COM_PROP_ANS_SET, &old->info);
            delete old;
            it = q.erase(it);
        } else {
            ++it;
        }
    }
}

/* ---- intake ---- */

// Reads need a user logged on to the request's pipe (the guest too);
// changes a user proved there with the right on things of that type. A
// request of this process passes.
bool loggedOn(KELDACM_IMC_MSG *m)
{
    const uint32_t pipe = m ? KELDACM_IMC_MSG_PIPE(m) : 0;
    return !pipe || KELDACM_PIPE_USER(pipe);
}
bool mayDo(KELDACM_IMC_MSG *m, uint32_t type, uint32_t right)
{
    return KELDACM_IMC_PERMITTED(m, KELDCOM_IMC_AREA(type), right) != 0;
}

// Used before a Job exists, so it replies to the message directly and nothing else may answer it
// afterwards.
void refuse(KELDACM_IMC_MSG *m, uint32_t code, const char *why, uint32_t value)
{
    char info[80];
    snprintf(info, sizeof info, "code %u: %s %u", code, why, value);
    CP_CORE_MESSAGEC("[PROPSRV] Request refused", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
    KELDACM_IMC_REPLY(m, failureOf(code), nullptr, 0, 0);
}

int32_t abortJob(KELDACM_IMC_MSG *m, const uint8_t *data, uint32_t size)
{
    if (!data || size != KELD_COM_PROP_ABORT_SIZE) {
        refuse(m, KELD_COM_PROP_ABORT_REQ, "payload of size", size);
        return 1;
    }
    uint32_t head[2];
    memcpy(head, data, sizeof head);
    // Only waiting jobs can be aborted; one that is running ends with its normal answer. Each job
    // taken out is answered with 0, and so is the abort itself, even if nothing matched.
    for (auto *q : {&sSrv->reads, &sSrv->writes}) {
        for (auto it = q->begin(); it != q->end();) {
            Job *j = *it;
            if (j->client == head[0] && j->jobId == head[1]) {
                answer(j, 0);
                delete j;
                it = q->erase(it);
            } else {
                ++it;
            }
        }
    }
    KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
    return 1;
}

int32_t take(KELDACM_IMC_MSG *m, uint32_t code, const uint8_t *data, uint32_t size)
{
    // Has to precede the memcpy below, which reads a full request block from the payload.
    if (!data || size < kRequestSize) {
        refuse(m, code, "payload of size", size);
        return 1;
    }
    KELD_COM_PROP_REQUEST r;
    memcpy(&r, data, sizeof r);
    const uint32_t exact = code == KELD_COM_PROP_SET_REQ ? kRequestSize + r.info.size : kRequestSize;
    // The sum in exact can wrap: a stated size of 0xFFFFFFFF would give kRequestSize - 1. The
    // first test refuses such sizes. After it, a set must bring exactly its stated value bytes and
    // the other requests none.
    if (r.info.size > UINT32_MAX - kRequestSize || size != exact) {
        refuse(m, code, "payload not as its value size says, bytes", size);
        return 1;
    }
    // The length byte comes from the sender and later drives comparisons and copies of the name,
    // so it must not reach past the array.
    if (r.info.name[0] > kNameMax) {
        refuse(m, code, "name length", r.info.name[0]);
        return 1;
    }
    const bool write = code != KELD_COM_PROP_GET_REQ;
    // A clone changes its target, whose type is in the kind's word.
    const uint32_t changed = code == KELD_COM_PROP_CLONE_REQ ? r.info.kind : r.info.thingType;
    if (write ? !mayDo(m, changed, NTM_ACCESS_MODIFY) : !loggedOn(m)) {
        refuse(m, code, "no right for thing type", r.info.thingType);
        return 1;
    }
    auto *j = new (std::nothrow) Job{};
    if (!j) {
        refuse(m, code, "no memory, bytes", size);
        return 1;
    }
    j->serial = ++sSerial;
    j->sort = write ? kWrite : kRead;
    j->code = code;
    j->message = m;
    j->client = r.client;
    j->jobId = r.job;
    j->info = r.info;
    j->info.zero = 0;
    if (code == KELD_COM_PROP_SET_REQ) {
        j->value.assign(data + kRequestSize, data + size);
        // The create right is settled here and kept with the job, as the work happens in a later
        // turn.
        j->mayCreate = mayDo(m, r.info.thingType, NTM_ACCESS_CREATE);
        // Must run before the new job is queued, or the job would match itself and be dropped.
        replaceQueued(*j);
    }
    (write ? sSrv->writes : sSrv->reads).push_back(j);
    return 1;
}

/* ---- the start ---- */

// Stored booleans of one definition: the PLNK rows without a compare key
// and the smart-bin filter rows, by their text.
void convertBooleans(uint32_t property)
{
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kPLNK, nullptr, kPROP, &property, kCursorFlags);
    uint32_t fixed = 0;
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        // A row with a key has been converted or was written with one. Skipping it makes the
        // conversion repeatable: a second start leaves these rows alone.
        if (NTM_CURS_FIELD_IS_FILLED(c, 0, kNumb, i)) continue;
        const uint8_t *idx = NTM_CURS_FIELD_GET_PTR(c, 0, kIdx, i);
        if (!idx) continue;
        KELD_PROP_STORED s;
        KELD_COM_PROP_BOOL_FROM_INDEX(idx, &s);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0)) continue;
        // Each converted row is added to the selection, so the latest one is last: after the third
        // copy the count is 3 and the row is at 2. All of them are written by the one modify after
        // the loop.
        const uint32_t at = NTM_CURS_RECORD_COUNT(c, 1) - 1;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kIdx, at, s.index, sizeof s.index, NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kNumb, at, &s.key, sizeof s.key, NTM_CURS_SET_QUIET);
        fixed++;
    }
    if (fixed && NTM_CURS_SELECTION_MODIFY(c, 1) != 1) failed("[PROPSRV] Stored booleans could not be converted", property);
    NTM_CURS_DISPOSE(&c);
    // Filter rows: a text of more than one character becomes one byte.
    NTM_CURS *f = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kFLTR, nullptr, kPROP, &property, kCursorFlags);
    uint8_t yes[256];
    GET_IND_STRING(yes, KELD_PROP_STR_BOOL, KELD_PROP_STR_YES);
    fixed = 0;
    for (uint32_t i = 0; f && i < NTM_CURS_RECORD_COUNT(f, 0); i++) {
        const uint8_t *from = NTM_CURS_FIELD_GET_PTR(f, 0, kFrom, i), *to = NTM_CURS_FIELD_GET_PTR(f, 0, kTo, i);
        // Texts of length 0 or 1 are taken as converted. That fits what is written below, where
        // the first byte becomes 1 or 0 and so passes this test at the next start.
        if (!from || !to || (from[0] <= 1 && to[0] <= 1)) continue;
        if (!NTM_CURS_RECORD_TO_SELECTION(f, f, i, 0)) continue;
        const uint32_t at = NTM_CURS_RECORD_COUNT(f, 1) - 1;
        for (uint32_t field : {kFrom, kTo}) {
            const uint8_t *text = NTM_CURS_FIELD_GET_PTR(f, 1, field, at);
            uint8_t b[64] = {};
            // A text equal to resource 3350/12 becomes 1 and anything else 0, an empty one
            // included. The rest of the 64 bytes is written as zeros over the old text.
            b[0] = STR_COMPARE(text, yes) == 0 ? 1 : 0;
            NTM_CURS_FIELD_SET_EXTENDED(f, 1, field, at, b, sizeof b, NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
        }
        fixed++;
    }
    if (fixed && NTM_CURS_SELECTION_MODIFY(f, 1) != 1) failed("[PROPSRV] Boolean filters could not be converted", property);
    NTM_CURS_DISPOSE(&f);
}

}  // namespace

void KELD_COM_PROP_SRV_INIT(void)
{
    // A second call while the server runs changes nothing.
    if (sSrv) return;
    sSrv = new (std::nothrow) PropServer{};
    if (!sSrv) {
        failed("[PROPSRV] No memory for the property server", 0);
        return;
    }
    const uint32_t boolKind = KELD_PROP_KIND_BOOL;
    // The conversion uses cursors of its own and runs before props is read. Until then the handler
    // declines requests, so no job meets a half-converted boolean.
    if (NTM_CURS *b = NTM_CURS_NEW_BY_FIELD(KELDREM_BASE_ID, kPROP, nullptr, kFlav, &boolKind, NTM_CURS_F_RAW)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(b, 0); i++) convertBooleans(NTM_CURS_RECORD_GET_ID(b, 0, i));
        NTM_CURS_DISPOSE(&b);
    }
    sSrv->deletion = NTM_CURS_NEW(KELD_COM_BASE_ID, kPLNK, kCursorFlags, nullptr, nullptr, 0);
    if (!readDefinitions() || !sSrv->deletion) {
        failed("[PROPSRV] The property server cannot read the definitions or the values", 0);
        // Takes the half-built server down again, which leaves sSrv null as if it had not been
        // started.
        KELD_COM_PROP_SRV_KILL();
    }
}

void KELD_COM_PROP_SRV_KILL(void)
{
    PropServer *s = sSrv;
    if (!s) return;
    sSrv = nullptr;   // deferred turns of running jobs find nothing
    // Every job still held is answered: the stations' jobs end.
    const auto drop = [](Job *j) {
        answer(j, failureOf(j->code));
        delete j;
    };
    // Each job is in exactly one of the three lists, so each is answered and deleted once. A job
    // already answered has no message left and is just deleted.
    for (auto *q : {&s->reads, &s->writes})
        for (Job *j : *q) drop(j);
    for (Job *j : s->running) drop(j);
    NTM_CURS_DISPOSE(&s->props);
    NTM_CURS_DISPOSE(&s->deletion);
    delete s;
}

int32_t KELD_COM_PROP_SRV_HANDLE(KELDACM_IMC_MSG *message, uint32_t code, void *payload, uint32_t size)
{
    // 0 tells the caller that the message was not taken and is still unanswered; 1 means it was
    // answered or is held by a job that will answer it.
    if (!sSrv || !sSrv->props) return 0;
    const auto *data = static_cast<const uint8_t *>(payload);
    switch (code) {
    case KELD_COM_PROP_ABORT_REQ:
        return abortJob(message, data, data ? size : 0);
    case KELD_COM_PROP_GET_REQ:
    case KELD_COM_PROP_SET_REQ:
    case KELD_COM_PROP_CLONE_REQ:
        take(message, code, data, data ? size : 0);
        // Runs after a refused request as well, which gives waiting jobs and unsent updates
        // another chance.
        startNext();
        return 1;
    default:
        return 0;
    }
}

int32_t KELD_COM_PROP_SRV_SWIXEL(uint32_t code, void *payload, uint32_t size)
{
    return KELD_COM_PROP_REQUEST_SWIXEL(code, payload, size);
}

void KELD_COM_PROP_SRV_HANDLE_THING_DELETE(const uint8_t *pairs, uint32_t count)
{
    if (!sSrv || !sSrv->deletion || !pairs) return;
    NTM_CURS *c = sSrv->deletion;
    for (uint32_t i = 0; i < count; i++) {
        // Each pair takes 8 bytes in big-endian order, the thing and then its type; pair 1 is read
        // from bytes 8 to 11 and 12 to 15. The caller must supply 8 * count bytes.
        const uint32_t thing = CORE_GET_BE32(pairs + 8 * i), type = CORE_GET_BE32(pairs + 8 * i + 4);
        bool ok = thingRows(c, thing, type, 0);
        const uint32_t rows = ok ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
        for (uint32_t r = 0; r < rows; r++) {
            const uint32_t property = wordOf(c, 0, kPROP, r);
            Definition d;
            const uint32_t kind = definitionById(property, &d) ? d.kind : 0;
            // The entries are made while the rows can still be read. The type is taken from the
            // row, since a type of 0 in the pair matches rows of several types; a property without
            // a definition is reported with kind 0.
            queueUpdate(KELD_PROP_CHANGE_THING_DELETED, wordOf(c, 0, kFrom, r), wordOf(c, 0, kFlav, r), property, 0,
                        kind, 0);
        }
        if (rows && !(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1)))
            ok = false;
        if (!ok) failed("[PROPSRV] The values of a deleted thing could not be removed", thing);
    }
    // Sent at once instead of waiting for the write queue to empty. Entries left by earlier writes
    // go out with it.
    broadcast();
}

// The loaded definitions come first. Without a server, or for an id they lack, the built-in table
// is searched up to its closing row with id 0; an id found in neither gives 0.
uint32_t KELD_COM_PROP_SRV_PROP_FLAVOR(uint32_t property)
{
    Definition d;
    if (definitionById(property, &d)) return d.kind;
    for (const KELDINIT_PROP_ROW *r = gcKELDINIT_PROP; r->id; r++)
        if (r->id == property) return r->format;
    return 0;
}

int32_t _KELD_COM_PROP_SRV_STATUS(KELD_COM_PROP_SRV_STATUS *out)
{
    if (!out) return 0;
    *out = {};
    // Without a server the result is 0, but *out has been zeroed by then and can be read as an
    // idle server that is not ready.
    if (!sSrv) return 0;
    out->queuedReads = uint32_t(sSrv->reads.size());
    out->queuedWrites = uint32_t(sSrv->writes.size());
    out->runningReads = sSrv->runningReads;
    out->runningWrites = sSrv->runningWrites;
    out->pendingUpdates = uint32_t(sSrv->pending.size());
    out->ready = sSrv->props != nullptr;
    return 1;
}
