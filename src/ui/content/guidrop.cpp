/*
 * guidrop.cpp -- dropped things (guidrop.h).
 */
#include "ui/content/guidrop.h"

#include <cstring>

#include "core/byteorder.h"
#include "core/memory.h"
#include "db/cursor.h"
#include "dbui/recdrag.h"
#include "gui/drag.h"

namespace {

// Turns what was dropped on a content window into an array of KELD_GUI_DROPPED_THING records.
// KELDGUI_GET_DROPPED_THINGS walks the drop's flavours and hands the first one it knows to one of
// three converters: a record list read through a database cursor, an array of finished records in
// big-endian order, or a list of files. The converters share newThings, so fields they do not fill
// stay zero, and they write the count only together with an array.
constexpr uint32_t kName = CP_FOURCC("NAME");
// One byte of the 64-byte name holds the length, which leaves 63 for characters.
constexpr uint8_t kNameMax = 63;

// The record-list tables and the thing types of their records.
constexpr struct {
    uint32_t table, type;
} kTables[] = {
    {CP_FOURCC("PROJ"), KELD_GUI_THING_PROJECT},   {CP_FOURCC("CLIP"), KELD_GUI_THING_CLIP},
    {CP_FOURCC("MCON"), KELD_GUI_THING_CONTAINER}, {CP_FOURCC("MEDI"), KELD_GUI_THING_MATERIAL},
    {CP_FOURCC("TLIN"), KELD_GUI_THING_TIMELINE},
};

uint32_t thingOfTable(uint32_t table)
{
    for (const auto &t : kTables)
        if (t.table == table) return t.type;
    // 0 doubles as "not a record list", which the walk over the flavours tests for.
    return 0;
}

KELD_GUI_DROPPED_THING *newThings(uint32_t n)
{
    return static_cast<KELD_GUI_DROPPED_THING *>(
        MEM_NEW_PTR(uint32_t(n * sizeof(KELD_GUI_DROPPED_THING)), MEM_F_ALLOC | MEM_F_CLEAR));
}

KELD_GUI_DROPPED_THING *fromRecordList(CPDD_FLAVOR *entries, int32_t entryCount, uint32_t type, uint32_t *count)
{
    // The cursor is built from the whole drop, not from the one entry that matched.
    NTM_CURS *c = NTM_UI_CURSOR_FROM_DROP(entries, entryCount);
    const uint32_t n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
    KELD_GUI_DROPPED_THING *things = n ? newThings(n) : nullptr;
    for (uint32_t i = 0; things && i < n; i++) {
        KELD_GUI_DROPPED_THING &t = things[i];
        t.type = type;
        t.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (NTM_CURS_FIELD_IS_FILLED(c, 0, kName, i) == 1) {
            NTM_CURS_FIELD_GET(c, 0, kName, i, t.name, sizeof t.name);
            // A longer length byte would lead readers past the 64-byte field, so 200 becomes 63.
            if (t.name[0] > kNameMax) t.name[0] = kNameMax;
        }
    }
    // The records are copied by now, so the cursor goes after a success and after a failed
    // allocation alike.
    if (c) NTM_CURS_DISPOSE(&c);
    if (things) *count = n;
    return things;
}

KELD_GUI_DROPPED_THING *fromThings(const CPDD_FLAVOR &e, uint32_t *count)
{
    // Whole records only.
    const uint32_t n = e.data ? e.size / uint32_t(sizeof(KELD_GUI_DROPPED_THING)) : 0;
    // A size of 1300 bytes gives two records of 608; the last 84 bytes are ignored.
    KELD_GUI_DROPPED_THING *things = n ? newThings(n) : nullptr;
    if (!things) return nullptr;
    memcpy(things, reinterpret_cast<const void *>(e.data), n * sizeof *things);
    // The swap works on the copy, so the drag's own data keeps its big-endian order.
    KELD_GUI_DROPPED_THING_SWAP(things, n);
    for (uint32_t i = 0; i < n; i++)
        if (things[i].name[0] > kNameMax) things[i].name[0] = kNameMax;
    *count = n;
    return things;
}

KELD_GUI_DROPPED_THING *fromFiles(const CPDD_FLAVOR &e, uint32_t *count)
{
    const uint32_t n = e.data ? e.size / uint32_t(sizeof(CPDD_HFSITEM)) : 0;
    KELD_GUI_DROPPED_THING *things = n ? newThings(n) : nullptr;
    if (!things) return nullptr;
    const auto *items = reinterpret_cast<const CPDD_HFSITEM *>(e.data);
    for (uint32_t i = 0; i < n; i++) {
        things[i].type = KELD_GUI_THING_FILE;
        things[i].spec = items[i].spec;
    }
    *count = n;
    return things;
}

}  // namespace

void KELD_GUI_DROPPED_THING_SWAP(KELD_GUI_DROPPED_THING *things, uint32_t count)
{
    for (uint32_t i = 0; things && i < count; i++) {
        KELD_GUI_DROPPED_THING &t = things[i];
        for (uint32_t *w : {&t.type, &t.id, &t.owner, &t.dispAttr, &t.extra}) *w = CORE_BE(*w);
        t.spec.vRefNum = CORE_BE(t.spec.vRefNum);
        t.spec.parID = CORE_BE(t.spec.parID);
    }
}

KELD_GUI_DROPPED_THING *KELDGUI_GET_DROPPED_THINGS(CPDD_FLAVOR *entries, int32_t entryCount, uint32_t *count)
{
    uint32_t n = 0;
    if (count) *count = 0;
    KELD_GUI_DROPPED_THING *things = nullptr;
    for (int32_t i = 0; entries && i < entryCount; i++) {
        const CPDD_FLAVOR &e = entries[i];
        // A known flavour ends the walk even when its converter returns null; later flavours are
        // not tried instead.
        if (const uint32_t type = thingOfTable(e.flavor)) things = fromRecordList(entries, entryCount, type, &n);
        else if (e.flavor == KELD_GUI_FLAVOR_THINGS) things = fromThings(e, &n);
        else if (e.flavor == CPDD_FLAVOR_HFS) things = fromFiles(e, &n);
        else continue;
        break;
    }
    if (count) *count = things ? n : 0;
    return things;
}
