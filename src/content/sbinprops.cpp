/*
 * sbinprops.cpp -- the shared property lists (sbinprops.h).
 */
#include "content/sbinprops.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/clmsess.h"
#include "app/remdata.h"
#include "app/curscache.h"
#include "content/comrows.h"
#include "content/sbinedit.h"
#include "content/sbinnames.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

constexpr const char *kWhere = "[FILTER PROPERTIES]";
constexpr uint32_t kDefinitions = CP_FOURCC("PROP"), kFlavours = CP_FOURCC("FLAV");
constexpr uint32_t kName = KELD_COM_F_NAME, kFlag = CP_FOURCC("FLAG"), kFlav = CP_FOURCC("FLAV");
constexpr int16_t kStrUnlisted = 22;   // list 3350: the name of a property not listed
enum : uintptr_t { kUserDefinitions = 1, kUserFlavours = 2 };

struct Shared {
    NTM_CURS *cursor = nullptr;
    uint32_t seq = 0;
    bool made = false;   // this module made it and queries it
};

struct Lists {
    Shared definitions, flavours;
    // Speaks of the definitions alone, and stays true when their cursor goes;
    // KELDCOM_SBIN_GUI_PROPS_LOADED therefore tests the cursor too.
    bool loaded = false;
    std::vector<std::pair<KELDCOM_SBIN_PROPS_READY, uintptr_t>> waiting;
};
Lists sLists;

// The sequence id catches a cursor that went away and another made at the same address, which the
// pointer alone cannot tell apart.
bool alive(const Shared &s) { return s.cursor && _NTM_CURS_EXISTS(s.cursor) && s.cursor->seqId == s.seq; }

uint32_t wordAt(NTM_CURS *c, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, row, &v, 4);
    return v;
}

// All records, sorted by name once they arrive.
void queryAll(NTM_CURS *c)
{
    // The query is made once and used again for later reads.
    if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    if (!NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0) && _NTM_CURS_EXISTS(c))
        CP_CORE_ERRORC("The property lists cannot be read", -1, kWhere);
}

// The table's cursor from the pickers' cache, or a new one put there.
bool share(Shared &s, uint32_t table, uintptr_t user)
{
    if (alive(s)) return true;
    // Forgets a cursor that is gone together with its made mark, so that a cursor borrowed below
    // is not taken for one queried here.
    s = {};
    for (KELD_UTIL_CURS_CACHE_ENTRY &e : gCURS_CACHE) {
        if (e.baseId != KELDREM_BASE_ID || e.tableId != table || !_NTM_CURS_EXISTS(e.cursor) ||
            e.cursor->seqId != e.cursorSeq)
            continue;
        // This use is given back by _KELDCOM_SBIN_GUI_PROPS_RESET, which removes the entry when
        // its count reaches zero.
        e.useCount++;
        s.cursor = e.cursor;
        s.seq = e.cursorSeq;
        NTM_CURS_ADD_HOOK(s.cursor, _KELDCOM_SBIN_GUI_SETUP_PROP_CURS, user);
        if (e.ownerGone) {   // nobody queried it: this module does
            e.ownerGone = 0;
            s.made = true;
            // The hook queries on the mount message. For a cursor that is already mounted that
            // message has passed, so the query starts here.
            if (s.cursor->mounted) queryAll(s.cursor);
        }
        return true;
    }
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    s.made = true;   // the hook may hear the mount before the cursor is returned
    s.cursor = NTM_CURS_NEW(KELDREM_BASE_ID, table, KELDCOM_SBIN_PROPS_CURSOR_FLAGS,
                            info ? KELDACM_CLIENT_CONNECTION(info, KELDACM_CONN_RESOURCE) : nullptr,
                            _KELDCOM_SBIN_GUI_SETUP_PROP_CURS, user);
    if (!s.cursor) {
        CP_CORE_ERRORC("The property lists cannot be opened", -1, kWhere);
        return false;
    }
    s.seq = s.cursor->seqId;
    // Offers the new cursor to other users of the cache, with this module counted as the first.
    gCURS_CACHE.push_back({KELDREM_BASE_ID, table, s.cursor, s.seq, 1, 0});
    return true;
}

void sortByName(NTM_CURS *c)
{
    // This runs again after changes, so the earlier keys are cleared before the name is added. The
    // cursor is shared, so its other users see this order too.
    NTM_CURS_UNSORT(c);
    NTM_CURS_SORT(c, 0, kName, 0, NTM_CURS_SORT_ADD);
    NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
}

void tellWaiting()
{
    // Moved out first, because a callback may call KELDCOM_SBIN_GUI_PROPS_INIT or
    // KELDCOM_SBIN_GUI_PROPS_FORGET and so change sLists.waiting during the loop. A callback is
    // told once and has to register again for another call.
    auto waiting = std::move(sLists.waiting);
    sLists.waiting.clear();
    for (const auto &[ready, refcon] : waiting) ready(refcon);
}

// The offered definition of the property: its row, or -1.
int32_t offeredRow(uint32_t property)
{
    if (!property || !alive(sLists.definitions)) return -1;
    NTM_CURS *c = sLists.definitions.cursor;
    // The row number found here holds only until the next sort or read, so callers use it at once
    // and do not keep it.
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++)
        if (NTM_CURS_RECORD_GET_ID(c, 0, i) == property)
            return KELDCOM_SBIN_GUI_PROP_OFFERED(i) ? int32_t(i) : -1;   // the first of an id counts
    return -1;
}

}  // namespace

int32_t _KELDCOM_SBIN_GUI_SETUP_PROP_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    // One hook serves both cursors; the user value given with it tells the lists apart.
    Shared &s = user == kUserDefinitions ? sLists.definitions : sLists.flavours;
    if (s.cursor && c != s.cursor) return 0;   // null: the cursor is being made
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        // A borrowed cursor is left to whoever queries it already.
        if (!(n && n->flag) && s.made) queryAll(c);
        break;
    case NTM_CURS_MSG_CHANGED:
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
        if (c->pendingCount) break;   // the query's end sorts
        [[fallthrough]];
    case NTM_CURS_MSG_QUERY_DONE:
        sortByName(c);
        // The definitions alone end the wait; the flavours may still be on their way when the
        // callbacks run.
        if (user == kUserDefinitions) {
            sLists.loaded = true;
            tellWaiting();
        }
        break;
    default: break;
    }
    return 0;
}

// A result of 1 means that both cursors are there, not that they are filled; ready tells that. On
// 0 the callback is not kept.
int32_t KELDCOM_SBIN_GUI_PROPS_INIT(KELDCOM_SBIN_PROPS_READY ready, uintptr_t refcon)
{
    // Has to be asked before share, which leaves both lists with a cursor when it succeeds.
    const bool existed = alive(sLists.definitions) && alive(sLists.flavours);
    if (!share(sLists.definitions, kDefinitions, kUserDefinitions) || !share(sLists.flavours, kFlavours, kUserFlavours))
        return 0;
    if (existed) {
        // Once there the lists are read again and the caller goes on at once.
        for (Shared *s : {&sLists.definitions, &sLists.flavours})
            if (s->cursor->mounted && !s->cursor->pendingCount) queryAll(s->cursor);
        // The callback works with the records held at this moment, while the new reading may still
        // be under way.
        if (ready && sLists.loaded) ready(refcon);
        else if (ready) sLists.waiting.emplace_back(ready, refcon);
        return 1;
    }
    if (ready) sLists.waiting.emplace_back(ready, refcon);
    return 1;
}

bool KELDCOM_SBIN_GUI_PROPS_LOADED(void) { return sLists.loaded && alive(sLists.definitions); }

void KELDCOM_SBIN_GUI_PROPS_FORGET(uintptr_t refcon)
{
    // Matches refcon alone, so every waiting callback with that value goes, whatever its function.
    // An owner must call this before the object behind refcon goes away.
    std::erase_if(sLists.waiting, [&](const auto &w) { return w.second == refcon; });
}

NTM_CURS *KELDCOM_SBIN_GUI_PROPS_CURSOR(void) { return alive(sLists.definitions) ? sLists.definitions.cursor : nullptr; }
NTM_CURS *KELDCOM_SBIN_GUI_FLAVORS_CURSOR(void) { return alive(sLists.flavours) ? sLists.flavours.cursor : nullptr; }

// With the ids 5, 8, 5, row 2 is refused whatever its flag says, and row 0 goes by its own flag. A
// row is compared with those before it, so asking for all rows takes time with the square of their
// number.
bool KELDCOM_SBIN_GUI_PROP_OFFERED(uint32_t row)
{
    NTM_CURS *c = KELDCOM_SBIN_GUI_PROPS_CURSOR();
    if (!c || row >= NTM_CURS_RECORD_COUNT(c, 0)) return false;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, row);
    for (uint32_t i = 0; i < row; i++)
        if (NTM_CURS_RECORD_GET_ID(c, 0, i) == id) return false;
    return (wordAt(c, kFlag, row) & KELDCOM_SBIN_PROP_LISTED) != 0;
}

uint32_t KELDCOM_SBIN_GUI_PROP_FLAVOR(uint32_t property)
{
    // Opens the lists when needed but does not wait for them, so the answer may be 0 until the
    // definitions arrive. A property that is not offered also gives 0.
    if (!KELDCOM_SBIN_GUI_PROPS_CURSOR()) KELDCOM_SBIN_GUI_PROPS_INIT(nullptr, 0);
    const int32_t row = offeredRow(property);
    return row < 0 ? 0 : wordAt(sLists.definitions.cursor, kFlav, uint32_t(row));
}

void _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(uint32_t property, uint32_t *valueType, uint32_t *propertyClass,
                                       uint8_t *name)
{
    // Asked before offeredRow, because this call may open the lists and so change whether a row is
    // found.
    uint32_t type = KELDCOM_SBIN_GUI_PROP_FLAVOR(property);
    const int32_t row = offeredRow(property);
    if (name) {
        memset(name, 0, 256);
        const uint8_t *stored = row < 0 ? nullptr : NTM_CURS_FIELD_GET_PTR(sLists.definitions.cursor, 0, kName, uint32_t(row));
        // The length byte is at most 255, so at most 256 bytes are copied, the size of name.
        if (stored) memcpy(name, stored, stored[0] + 1u);
        else GET_IND_STRING(name, KELDCOM_SBIN_STR, kStrUnlisted);
    }
    // A property that is not offered counts as text. The kind, server and flavor properties still
    // get their own class below, since KELDCOM_SBIN_CLASS tests the property first.
    if (row < 0) type = KELDCOM_SBIN_TYPE_TEXT;
    if (valueType) *valueType = type;
    if (propertyClass) *propertyClass = KELDCOM_SBIN_CLASS(property, type);
}

// Leaves the name empty when the flavour is not found. Unlike KELDCOM_SBIN_GUI_PROP_FLAVOR it does
// not open the lists.
void KELDCOM_SBIN_GUI_FLAVOR_NAME(uint32_t flavour, uint8_t *name)
{
    memset(name, 0, 256);
    NTM_CURS *c = KELDCOM_SBIN_GUI_FLAVORS_CURSOR();
    const int32_t row = c ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, flavour) : -1;
    const uint8_t *stored = row < 0 ? nullptr : NTM_CURS_FIELD_GET_PTR(c, 0, kName, uint32_t(row));
    if (stored) memcpy(name, stored, stored[0] + 1u);
}

void _KELDCOM_SBIN_GUI_PROPS_RESET(void)
{
    for (const auto &list : {std::pair{&sLists.definitions, kUserDefinitions}, std::pair{&sLists.flavours, kUserFlavours}}) {
        const auto s = list.first;
        const auto user = list.second;
        if (!alive(*s)) continue;
        // Removed before the cursor may be disposed of, so the disposal does not call back into
        // lists being taken down.
        NTM_CURS_REM_HOOK(s->cursor, _KELDCOM_SBIN_GUI_SETUP_PROP_CURS, user);
        for (KELD_UTIL_CURS_CACHE_ENTRY &e : gCURS_CACHE)
            if (e.cursor == s->cursor && e.cursorSeq == s->seq && e.useCount) e.useCount--;
        std::erase_if(gCURS_CACHE, [&](const KELD_UTIL_CURS_CACHE_ENTRY &e) {
            return e.cursor == s->cursor && e.cursorSeq == s->seq && !e.useCount;
        });
        // A cursor borrowed from another user is not disposed of here, nor is one that still has
        // an entry in the cache because others count on it.
        if (s->made && std::none_of(gCURS_CACHE.begin(), gCURS_CACHE.end(),
                                    [&](const KELD_UTIL_CURS_CACHE_ENTRY &e) { return e.cursor == s->cursor; }))
            NTM_CURS_DISPOSE(&s->cursor);
    }
    // Callbacks still waiting are dropped without being told.
    sLists = {};
}
