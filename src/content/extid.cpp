/*
 * extid.cpp -- external keys of things (extid.h).
 *
 * One request per registration, owned by the list until its write is done
 * (or its cursor goes). The cursor's hook drives it: mounted -> query ->
 * insert, modify, delete or nothing -> done. On the local base the mount
 * notice comes inside NTM_CURS_NEW: an ending found there waits until the
 * cursor is returned.
 */
#include "content/extid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "content/comids.h"
#include "core/msgqueue.h"
#include "core/types.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

// Writes, replaces or deletes the row that holds a thing's key for one service, with one cursor
// and one Request per call. KELDCOM_EXTID_REGISTER lists the request before it makes the cursor;
// from then on keysHook moves it along by the cursor's notices, query() and write() start the next
// step and end() closes it. The request's address is the hook's user word, so membership of
// sRequests decides whether a notice still has an owner.
KELDCOM_SBIN_HANDLERS gKELDCOM_SBIN_HANDLERS;

namespace {

constexpr const char *kTag = "[EXTID]";
constexpr uint32_t kKeys = CP_FOURCC("THID");
enum : uint32_t {
    kThingType = CP_FOURCC("FLAV"),
    kThing = CP_FOURCC("ID  "),
    kService = CP_FOURCC("SERV"),
    kNumber = CP_FOURCC("NUMB"),
    kText = CP_FOURCC("TEXT"),
    kFlag = CP_FOURCC("BOOL"),
    kFree = CP_FOURCC("FREE"),
};
constexpr uint32_t kFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_MOUNT_NO_WAIT;
static_assert(kFlags == 0x20083);

struct Request {
    uint32_t thingType;
    uint32_t thing;
    uint32_t service;
    uint32_t number;
    uint8_t text[256];
    uint8_t flag;
    NTM_CURS *cursor;
    bool creating;   // inside NTM_CURS_NEW
    bool ended;      // ended while creating: freed after it returns
};
std::vector<Request *> sRequests;

// Compares addresses only and never reads through r, so it may be asked about a request that is
// already freed.
bool live(Request *r) { return std::find(sRequests.begin(), sRequests.end(), r) != sRequests.end(); }

void report(const char *what, const Request *r)
{
    char info[64];
    snprintf(info, sizeof info, "%s thing %u, service %u", kTag, r->thing, r->service);
    CP_CORE_ERRORC(what, -1, info);
}

// The request leaves; with a write done the smart bins hear of the thing.
void end(Request *r, NTM_CURS *c, bool written)
{
    // NTM_CURS_NEW is still running and its caller does not have the cursor yet, so the ending is
    // only noted; KELDCOM_EXTID_REGISTER calls again once creating is false.
    if (r->creating) {
        r->ended = true;
        return;
    }
    // Unlisted before the cursor is disposed: should the disposal send a notice to keysHook,
    // live() fails there and the request is not deleted a second time.
    std::erase(sRequests, r);
    if (c && _NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    // The request has left the list by now, so the callback may start another registration; r is
    // still read for the arguments, which is why the delete comes last.
    if (written && gKELDCOM_SBIN_HANDLERS.thingChanged) gKELDCOM_SBIN_HANDLERS.thingChanged(r->thingType, r->thing);
    delete r;
}

bool query(Request *r, NTM_CURS *c)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE_EXT(q, kThingType, NTM_KEY_EQUAL, &r->thingType, nullptr, NTM_QK_F_NO_INDEX) ||
        !NTM_QUERY_SET_KEY_VALUE_EXT(q, kService, NTM_KEY_EQUAL, &r->service, nullptr, NTM_QK_F_NO_INDEX) ||
        !NTM_QUERY_SET_KEY_VALUE(q, kThing, NTM_KEY_EQUAL, &r->thing, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        return false;
    }
    NTM_CURS_SET_QUERY(c, q);
    return NTM_CURS_QUERY(c, nullptr, 0) != 0;
}

// The keys into row i of the selection: the text key, else the number.
void setKeys(Request *r, NTM_CURS *c, uint32_t i)
{
    const uint8_t none[256] = {};
    const uint8_t no = 0;
    // The text wins when both keys are given: text "AB" with number 7 stores "AB" and 0. The other
    // key is always emptied, so a row never keeps a stale one beside the new.
    if (r->text[0]) {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kText, i, r->text, r->text[0] + 1u, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kNumber, i, 0);
    } else {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kText, i, none, 1, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kNumber, i, r->number);
    }
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFlag, i, &r->flag, 1, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kFree, i, &no, 1, 0);
}

// The query's answer: the write it asks for, begun; false when none was.
bool write(Request *r, NTM_CURS *c)
{
    const uint32_t found = NTM_CURS_RECORD_COUNT(c, 0);
    const bool keyed = r->text[0] || r->number;
    if (!found) {
        // Neither a row nor a key: there is nothing to delete, and false here is no error.
        // keysHook tells the two apart.
        if (!keyed) return false;
        if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) return false;
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kService, 0, r->service);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kThingType, 0, r->thingType);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kThing, 0, r->thing);
        setKeys(r, c, 0);
        return NTM_CURS_SELECTION_INSERT(c, 0) != 0;
    }
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) return false;
    if (!keyed) return NTM_CURS_SELECTION_DELETE(c, 0) != 0;
    // Should the query have found several rows for the same thing and service, each gets the same
    // keys.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++) setKeys(r, c, i);
    return NTM_CURS_SELECTION_MODIFY(c, 0) != 0;
}

int32_t keysHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    auto *r = reinterpret_cast<Request *>(user);
    // live() has to be asked first, since r may be gone. A request that ended while being created
    // is still listed, and its later notices are dropped here.
    if (!live(r) || r->ended) return 0;
    const auto *n = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        r->cursor = c;
        if (!query(r, c)) {
            report("The thing keys were not queried", r);
            end(r, c, false);
        }
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        if (!write(r, c)) {
            // Silent only when no key was given and no row was found, which is removing a key that
            // does not exist.
            const bool keyed = r->text[0] || r->number;
            if (keyed || NTM_CURS_RECORD_COUNT(c, 0)) report("The thing key was not written", r);
            end(r, c, false);
        }
        break;
    case NTM_CURS_MSG_ABORTED:
        end(r, c, false);
        break;
    case NTM_CURS_MSG_INSERTED:
    case NTM_CURS_MSG_MODIFIED:
    case NTM_CURS_MSG_DELETED:
        // A notice without a parameter block is not reported as failed, but it does not count as
        // written either, so the smart bins hear nothing.
        if (n && !n->flag) report("The thing key's write failed", r);
        end(r, c, n && n->flag);
        break;
    case NTM_CURS_MSG_DISPOSED:
        // The cursor went under us (its connection closed).
        r->cursor = nullptr;
        // end() is not used here: the cursor is already going and must not be disposed again.
        std::erase(sRequests, r);
        delete r;
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

NTM_CURS *KELDCOM_EXTID_REGISTER(uint32_t thingType, uint32_t thingId, uint32_t serviceId, const uint8_t *textKey,
                                 uint32_t numberKey, uint8_t flag)
{
    auto *r = new (std::nothrow) Request{};
    if (!r) {
        CP_CORE_ERRORC("No memory for a thing key", -108, kTag);
        return nullptr;
    }
    r->thingType = thingType;
    r->thing = thingId;
    r->service = serviceId;
    r->number = numberKey;
    // The length byte plus at most 255 characters fills text exactly; without a key the zeroed
    // request already holds an empty string.
    if (textKey) memcpy(r->text, textKey, textKey[0] + 1u);
    r->flag = flag;
    r->creating = true;
    // Listed before the cursor is made, because a mount notice sent inside NTM_CURS_NEW would
    // otherwise fail live() and be lost.
    sRequests.push_back(r);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kKeys, kFlags, KELDACM_CLIENT_CONNECTION(nullptr, KELDACM_CONN_CONTENT),
                               keysHook, reinterpret_cast<uintptr_t>(r));
    r->creating = false;
    if (!c) {
        report("No cursor on the thing keys", r);
        std::erase(sRequests, r);
        delete r;
        return nullptr;
    }
    if (r->ended) {
        // Ended while the cursor was being made: nothing was written.
        r->ended = false;
        end(r, c, false);
        // Null can therefore also mean a removal that found no row before the cursor was returned.
        return nullptr;
    }
    return c;
}

NTM_CURS *KELDCOM_EXTID_UNREGISTER(uint32_t thingType, uint32_t thingId, uint32_t serviceId)
{
    // With neither key, write() deletes the rows it finds.
    return KELDCOM_EXTID_REGISTER(thingType, thingId, serviceId, nullptr, 0, 0);
}

uint32_t _KELDCOM_EXTID_COUNT(void) { return uint32_t(sRequests.size()); }

void _KELDCOM_EXTID_RESET(void)
{
    for (Request *r : sRequests) {
        if (r->cursor && _NTM_CURS_EXISTS(r->cursor)) {
            // The hook goes first: a disposal notice reaching keysHook would erase from sRequests
            // while this loop walks it, and delete r twice.
            NTM_CURS_REM_HOOK(r->cursor, keysHook, reinterpret_cast<uintptr_t>(r));
            NTM_CURS_DISPOSE(&r->cursor);
        }
        delete r;
    }
    sRequests.clear();
}
