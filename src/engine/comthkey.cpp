/*
 * comthkey.cpp -- thing keys marked deleted or dirty; description fields
 * moved into properties.
 */
#include "engine/comthkey.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "app/appl.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/query.h"
#include "engine/comeng.h"

namespace {

constexpr uint32_t kTHID = CP_FOURCC("THID");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
// The constants are named for what this code uses the fields for, and the codes differ: the dirty
// mark is the field BOOL, the deleted mark FREE.
enum : uint32_t {
    fId = CP_FOURCC("ID  "),
    fFlav = CP_FOURCC("FLAV"),
    fDirty = CP_FOURCC("BOOL"),
    fDeleted = CP_FOURCC("FREE"),
    fDesc = CP_FOURCC("DESC"),
};
constexpr uint32_t kDescProperty = CP_FOURCC("DESC");

void debug(const char *text, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, nullptr, code);
}

/* ---- thing keys ---- */

// One of the two key cursors: the field it sets, its queue of (thing,
// type), and whether a query of it runs.
struct KeyCursor {
    uint32_t field;
    NTM_CURS *c = nullptr;
    // First in, first out; a type of 0 asks for the thing's keys of any type.
    std::deque<std::pair<uint32_t, uint32_t>> waiting;
    // Keeps each cursor to one query at a time, as every query reuses the cursor's two record
    // sets.
    bool running = false;
};
KeyCursor sDeleted{fDeleted, nullptr, {}, false}, sDirty{fDirty, nullptr, {}, false};

// Declared early because next starts a query, and the end of that query calls next again through
// keyHook.
void next(KeyCursor *k);

// The keys found: those not marked yet are marked and written back.
void mark(KeyCursor *k)
{
    NTM_CURS *c = k->c;
    NTM_CURS_DATA_DISPOSE(c, 1);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t set = 0;
        NTM_CURS_FIELD_GET(c, 0, k->field, i, &set, sizeof set);
        // Only unmarked keys enter the selection, and only the selection is written back: of three
        // keys with one marked already, two are written.
        if (!set) NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0);
    }
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 1);
    for (uint32_t i = 0; i < n; i++) NTM_CURS_FIELD_SET_BY_VAL(c, 1, k->field, i, 1);
    if (n && !NTM_CURS_SELECTION_MODIFY(c, 0))
        CP_CORE_MESSAGEC("[COM] Thing keys could not be written", -1, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    NTM_CURS_DATA_DISPOSE(c, 1);
    NTM_CURS_DATA_DISPOSE(c, 0);
}

int32_t keyHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *k = reinterpret_cast<KeyCursor *>(user);
    if (k->c != c || (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED)) return 0;
    if (code == NTM_CURS_MSG_QUERY_DONE) mark(k);
    // Cleared before next, whose loop would otherwise stop at once and leave the queue standing.
    // An aborted query marks nothing but still moves the queue on.
    k->running = false;
    next(k);
    return 0;
}

// The next waiting thing's keys asked for, unless a query runs.
void next(KeyCursor *k)
{
    // Goes round again only after a failure, as a started query leaves running set. A request that
    // fails is reported and dropped, not put back.
    while (k->c && !k->running && !k->waiting.empty()) {
        // Copied out, since pop_front destroys the entry.
        const auto [thing, type] = k->waiting.front();
        k->waiting.pop_front();
        NTM_QUERY *q = NTM_QUERY_NEW(&k->c->desc);
        const bool keyed = q && NTM_QUERY_SET_KEY_VALUE(q, fId, NTM_KEY_EQUAL, &thing, nullptr) &&
                           (!type || NTM_QUERY_SET_KEY_VALUE(q, fFlav, NTM_KEY_EQUAL, &type, nullptr));
        if (!keyed) {
            NTM_QUERY_DISPOSE(&q);
            CP_CORE_MESSAGEC("[COM] No query for a thing's keys", -1, nullptr, KELDCOM_LOCATION, 0,
                             CP_MSG_LEVEL_ERROR);
            continue;
        }
        NTM_CURS_DATA_DISPOSE(k->c, 0);
        NTM_CURS_SET_QUERY(k->c, q);
        // Set before the start: if the hook were called within NTM_CURS_QUERY, its clearing of the
        // flag must not be overwritten afterwards.
        k->running = true;
        if (!NTM_CURS_QUERY(k->c, nullptr, 0)) {
            k->running = false;
            CP_CORE_MESSAGEC("[COM] A thing's keys could not be looked for", -1, nullptr, KELDCOM_LOCATION, 0,
                             CP_MSG_LEVEL_ERROR);
        }
    }
}

void keysOpen(KeyCursor *k)
{
    k->waiting.clear();
    k->running = false;
    // The address of the KeyCursor goes to the hook as its user value, so the object has to
    // outlive the cursor; both are statics.
    k->c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTHID, kCursorFlags, nullptr, keyHook, reinterpret_cast<uintptr_t>(k));
    if (!k->c)
        CP_CORE_MESSAGEC("[COM] No cursor on the thing keys", -1, "THID", KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

void keysClose(KeyCursor *k)
{
    // Emptied before the cursor goes, so that a hook call during disposal finds nothing more to
    // start.
    k->waiting.clear();
    k->running = false;
    if (k->c) NTM_CURS_DISPOSE(&k->c);
}

/* ---- description conversion ---- */

struct Conversion {
    NTM_CURS *c = nullptr;   // null: none runs
    uint32_t table = 0;
    uint32_t requester = 0;
    uint32_t type = 0;
    uint8_t done = 0;
};
Conversion sConv;

void systemMessage(uint32_t id, uint32_t requester, uint32_t type)
{
    uint8_t name[256] = {};
    GET_IND_STRING(name, KELDCOM_THING_KIND_NAMES,
                   type == CP_FOURCC("mark") ? KELDCOM_THING_KIND_MARKER : KELDCOM_THING_KIND_CLIP);
    KELDACM_IMC_SYSTEM_MESSAGE(id, KELD_MOD_CONTENT, requester, name);
}

void finish()
{
    NTM_CURS *c = sConv.c;
    // Cleared before the disposal, so that conversionHook ignores messages of the cursor being
    // disposed of. The requester and type stay in sConv for the message below.
    sConv.c = nullptr;
    NTM_CURS_DISPOSE(&c);
    systemMessage(KELDCOM_DESC_MSG_DONE, sConv.requester, sConv.type);
}

// A part of the records: each filled, non-empty description becomes the
// thing's property and is cleared in the record.
void movePart(NTM_CURS *c)
{
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (NTM_CURS_GET_FIELD(c, fDesc)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t text[256] = {};
            if (!NTM_CURS_FIELD_IS_FILLED(c, 0, fDesc, i) || !NTM_CURS_FIELD_GET(c, 0, fDesc, i, text, sizeof text) ||
                !text[0])
                continue;
            // Room for 255 characters and a closing zero: the text 03 a b c becomes abc with its
            // zero, and its length is passed as 4.
            char value[257] = {};
            memcpy(value, text + 1, text[0]);
            const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            // The property is set first; when that fails, the record stays out of the selection
            // and keeps its description.
            if (!KELD_COM_PROP_SET(id, sConv.type, value, text[0] + 1u, kDescProperty, 0)) continue;
            if (!NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0)) continue;
            const uint8_t empty[1] = {0};
            // The record just appended is the last of the selection; a single zero byte is an
            // empty length-prefixed text.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDesc, NTM_CURS_RECORD_COUNT(c, 1) - 1, empty, 1, 0);
        }
    }
    // Empties the received part, so that the count tested when the query ends covers only records
    // not yet handled.
    NTM_CURS_DATA_DISPOSE(c, 0);
    if (NTM_CURS_RECORD_COUNT(c, 1) && !NTM_CURS_SELECTION_MODIFY(c, 0))
        CP_CORE_MESSAGEC("[COM] Moved descriptions could not be cleared", -1, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    NTM_CURS_DATA_DISPOSE(c, 1);
}

int32_t conversionHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (c != sConv.c) return 0;
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
        movePart(c);
        if (!sConv.done) NTM_CURS_CONTINUE(c);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ABORTED:
        sConv.done = 1;
        // Records still in the set are moved before the cursor goes, after an abort too.
        if (NTM_CURS_RECORD_COUNT(c, 0)) movePart(c);
        finish();
        break;
    default: break;
    }
    return 0;
}

}  // namespace

void KELDCOM_THING_KEY_INIT(ComModule *)
{
    keysOpen(&sDeleted);
    keysOpen(&sDirty);
}

void KELDCOM_THING_KEY_KILL(void)
{
    keysClose(&sDeleted);
    keysClose(&sDirty);
    // A conversion cut off here sends no done message.
    if (sConv.c) NTM_CURS_DISPOSE(&sConv.c);
    sConv = {};
}

void KELDCOM_THING_KEY_HANDLE_DIRTY(uint32_t thingId, uint32_t thingType)
{
    if (!gKELDCOM_ENG || !sDirty.c) {
        debug("Thing dirty, unable to update thing key table", -2);
        return;
    }
    // Duplicates are not filtered out; a second query finds the keys already marked and writes
    // nothing.
    sDirty.waiting.emplace_back(thingId, thingType);
    next(&sDirty);
}

void _KELD_COM_THING_KEY_HANDLE_DELETE(const uint8_t *pairs, uint32_t count)
{
    if (!gKELDCOM_ENG || !sDeleted.c) {
        debug("Thing delete, unable to update thing key table", -1);
        return;
    }
    if (!pairs) return;
    // Each pair is 8 bytes, a big-endian id and then a type: pair 2 is read at bytes 16 and 20.
    // All are queued before a query is started.
    for (uint32_t i = 0; i < count; i++)
        sDeleted.waiting.emplace_back(CORE_GET_BE32(pairs + 8 * i), CORE_GET_BE32(pairs + 8 * i + 4));
    next(&sDeleted);
}

uint32_t _KELD_COM_THING_KEY_PENDING(void)
{
    // A running request has already left its queue, so it is added apart: three waiting and one
    // running give 4.
    return uint32_t(sDeleted.waiting.size() + sDirty.waiting.size()) + (sDeleted.running ? 1 : 0) +
           (sDirty.running ? 1 : 0);
}

void _KELD_COM_DESC_FIELD_TO_PROPERTY(uint32_t table, uint32_t requester)
{
    const uint32_t type = table == CP_FOURCC("MARK") ? CP_FOURCC("mark") : CP_FOURCC("clip");
    if (sConv.c) {
        systemMessage(KELDCOM_DESC_MSG_RUNNING, requester, type);
        return;
    }
    // The cursor is still null here, so the hook ignores messages sent while it is being made.
    sConv = {nullptr, table, requester, type, 0};
    NTM_CURS *c = gKELDCOM_ENG ? NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, conversionHook, 0)
                               : nullptr;
    if (!c) {
        systemMessage(KELDCOM_DESC_MSG_NO_CURSOR, requester, type);
        return;
    }
    // Has to be set before the query starts, or the hook would turn its records away.
    sConv.c = c;
    // No key is set on this query, so it asks for every record of the table.
    NTM_QUERY *all = NTM_QUERY_NEW(&c->desc);
    if (all) NTM_CURS_SET_QUERY(c, all);
    if (!all || !NTM_CURS_QUERY(c, nullptr, 0)) {
        sConv.c = nullptr;
        NTM_CURS_DISPOSE(&c);
        systemMessage(KELDCOM_DESC_MSG_NO_CURSOR, requester, type);
        return;
    }
    systemMessage(KELDCOM_DESC_MSG_STARTED, requester, type);
}

int32_t _KELD_COM_DESC_RUNNING(void) { return sConv.c ? 1 : 0; }
