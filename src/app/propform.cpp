/*
 * propform.cpp -- property forms.
 */
#include "app/propform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/remdata.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/compare.h"

// Raised before each use, so the first form gets id 1 and 0 stays free as the "not opened" result
// of KELD_REM_PROP_FORM_OPEN. Hooks and read completions carry this id instead of a pointer.
uint32_t gKELD_REM_PROP_FORM_ID;
// Shared by the forms: the first KELD_REM_PROP_FORM_OPEN makes them and closing a form leaves them
// alone; only _KELD_REM_PROP_FORM_RESET disposes them.
NTM_CURS *gKELD_REM_PROP_FORM_VAL_CURS, *gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS;
// Set once the catcher is registered, so that later opens do not register it again.
uint8_t gKELD_REM_PROP_FORM_EVENT_CATCHER;

namespace {
constexpr uint32_t kBase = KELDREM_BASE_ID;
constexpr uint32_t kName = CP_FOURCC("NAME"), kDesc = CP_FOURCC("DESC"), kFlag = CP_FOURCC("FLAG"),
                   kData = CP_FOURCC("DATA"), kProp = CP_FOURCC("PROP"), kPrfo = CP_FOURCC("PRFO"),
                   kPrfi = CP_FOURCC("PRFI"), kBool = CP_FOURCC("BOOL"), kSize = CP_FOURCC("SIZE"),
                   kIndex = CP_FOURCC("IDXx");
constexpr uint32_t kFormCursFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_RAW;
constexpr uint32_t kItemCursFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY;
constexpr uint32_t kSharedCursFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW;
constexpr uint32_t kCatcher = CP_FOURCC("mrpf");
constexpr uint32_t kClip = CP_FOURCC("clip"), kMaterial = CP_FOURCC("mate");

std::vector<KELD_REM_PROP_FORM *> sForms;   // gKELD_REM_PROP_FORM, in opening order

/* ---- telling the owner -------------------------------------------------------------------- */

void tell(KELD_REM_PROP_FORM *f, int32_t msg, void *data = nullptr, void *extra = nullptr)
{
    // A closed form stays silent while it waits for its last answers. The pointers handed to the
    // hook often lead to locals of the caller, so the owner must copy what it wants to keep.
    if (!f->closed && f->hook) f->hook(f->id, msg, data, extra, f->context);
}
void tellEnd(KELD_REM_PROP_FORM *f, uint32_t status, const uint8_t *text = nullptr)
{
    // Status 0 is a load that ended well, 1 a failed one; the text comes only with a failure.
    tell(f, KELD_PF_MSG_LOAD_END, &status, const_cast<uint8_t *>(text));
}
void tellCount(KELD_REM_PROP_FORM *f)
{
    uint32_t n = f->itemCount;
    tell(f, KELD_PF_MSG_ITEMS, &n);
}
void failedWith(KELD_REM_PROP_FORM *f, int16_t index)
{
    uint8_t text[256];
    GET_IND_STRING(text, KELD_PF_STR, index);
    tellEnd(f, 1, text);
}

/* ---- items -------------------------------------------------------------------------------- */

void abortRead(KELD_REM_PROP_FORM_ITEM &it)
{
    if (it.job && gKELD_APPL_CONTENT.comPropAbort) gKELD_APPL_CONTENT.comPropAbort(it.job);
    // Cleared even when there is no abort entry: an answer that still arrives then matches no item
    // and readDone just frees its value.
    it.job = 0;
}

// The form owns its items' values and running reads, so both go before the array does. The count
// is zeroed along with it, since the searches below trust the count alone.
void dropItems(KELD_REM_PROP_FORM *f)
{
    for (uint32_t i = 0; i < f->itemCount; i++) {
        abortRead(f->items[i]);
        KELD_PROP_DATA_FREE(&f->items[i].value);
    }
    MEM_DISPOSE_PTR(&f->items);
    f->itemCount = 0;
}

KELD_REM_PROP_FORM_ITEM *itemByRecord(KELD_REM_PROP_FORM *f, uint32_t recordId)
{
    for (uint32_t i = 0; i < f->itemCount; i++)
        if (f->items[i].recordId == recordId) return &f->items[i];
    return nullptr;
}
KELD_REM_PROP_FORM_ITEM *itemByProperty(KELD_REM_PROP_FORM *f, uint32_t property)
{
    for (uint32_t i = 0; i < f->itemCount; i++)
        if (f->items[i].property == property) return &f->items[i];
    return nullptr;
}
KELD_REM_PROP_FORM_ITEM *itemByJob(KELD_REM_PROP_FORM *f, uint32_t job)
{
    // Job 0 means that no read is running, which is true of many items at once, so it must not
    // match one.
    for (uint32_t i = 0; job && i < f->itemCount; i++)
        if (f->items[i].job == job) return &f->items[i];
    return nullptr;
}

// The item of 'PRFI' record i of the item cursor.
KELD_REM_PROP_FORM_ITEM itemOf(NTM_CURS *c, uint32_t i)
{
    KELD_REM_PROP_FORM_ITEM it{};
    it.recordId = NTM_CURS_RECORD_GET_ID(c, 0, i);
    // Takes the record id behind the link, which identifies the property; reading the same field
    // with NTM_CURS_FIELD_GET gives the name that is shown in messages.
    it.property = uint32_t(NTM_CURS_FIELD_GET_VIEW_RECID(c, 0, kProp, i));
    NTM_CURS_FIELD_GET(c, 0, kBool, i, &it.mandatory, sizeof it.mandatory);
    NTM_CURS_FIELD_GET(c, 0, kFlag, i, &it.flags, sizeof it.flags);
    // An item without a stored size keeps the height 0 from the initialiser.
    if (NTM_CURS_FIELD_IS_FILLED(c, 0, kSize, i)) NTM_CURS_FIELD_GET(c, 0, kSize, i, &it.height, sizeof it.height);
    return it;
}

bool appendItem(KELD_REM_PROP_FORM *f, const KELD_REM_PROP_FORM_ITEM &it)
{
    // Grows by one item through a fresh block. The old entries are copied bytewise, so their
    // values and jobs pass to the new block and only the old array is disposed. Any item pointer
    // taken before the call is stale afterwards. On failure the form is unchanged.
    void *grown = MEM_NEW_PTR(sizeof(KELD_REM_PROP_FORM_ITEM) * (f->itemCount + 1), MEM_F_ALLOC | MEM_F_CLEAR);
    if (!grown) return false;
    if (f->itemCount) memcpy(grown, f->items, sizeof(KELD_REM_PROP_FORM_ITEM) * f->itemCount);
    MEM_DISPOSE_PTR(&f->items);
    f->items = static_cast<KELD_REM_PROP_FORM_ITEM *>(grown);
    f->items[f->itemCount++] = it;
    return true;
}

void removeItem(KELD_REM_PROP_FORM *f, KELD_REM_PROP_FORM_ITEM *it)
{
    abortRead(*it);
    KELD_PROP_DATA_FREE(&it->value);
    const uint32_t at = uint32_t(it - f->items);
    // Closes the gap: with 5 items and at = 1, the 3 items behind it move down. Afterwards the
    // caller's pointer denotes the next item, or the end of the list, so nothing about the removed
    // one may be read through it.
    memmove(f->items + at, f->items + at + 1, sizeof(KELD_REM_PROP_FORM_ITEM) * (f->itemCount - at - 1));
    f->itemCount--;
}

void readDone(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t formId);

// Starts the read of an item's property; false when it cannot start.
bool startRead(KELD_REM_PROP_FORM *f, KELD_REM_PROP_FORM_ITEM &it)
{
    // Passes the form's id as the reference, so an answer that comes after the form was disposed
    // finds no form and touches no freed memory.
    const uint32_t job = KELD_COM_PROP_GET(f->thingId, f->thingType, it.property, 0, 0, readDone, f->id, 0);
    if (!job) return false;
    it.job = job;
    return true;
}

/* ---- lifecycle ---------------------------------------------------------------------------- */

void dispose(KELD_REM_PROP_FORM *f)
{
    const bool wasLoaded = f->loaded;
    // Off the list first: cursor hooks that run while the cursors are disposed, and an owner that
    // calls back on the CLOSED message, then no longer find this id.
    sForms.erase(std::remove(sForms.begin(), sForms.end(), f), sForms.end());
    dropItems(f);
    if (f->formCurs) NTM_CURS_DISPOSE(&f->formCurs);
    if (f->itemCurs) NTM_CURS_DISPOSE(&f->itemCurs);
    // Tells the owner only if it was told LOADED before. A close that had to wait has already sent
    // the message and set closed, so tell drops this second one.
    if (wasLoaded) tell(f, KELD_PF_MSG_CLOSED);
    MEM_DISPOSE_PTR(&f);
}

// A pending close completes; true when the form is gone.
bool closeIfPending(KELD_REM_PROP_FORM *f)
{
    if (!f->closing) return false;
    dispose(f);
    return true;
}

// Rebuilds the item list from the item cursor and starts one read per item; pending counts the
// reads and readDone counts them down. The load ends here only when there are no records or a read
// cannot start.
void readProperties(KELD_REM_PROP_FORM *f)
{
    f->ready = 0;
    f->pending = 0;
    dropItems(f);
    // The flag has two uses: another thing was chosen during a load, and LOAD_BEGIN has already
    // been sent. Here it is the second; it must be cleared, or readDone would discard the answers
    // of the new reads as belonging to an old thing.
    if (f->state & KELD_PF_THING_CHANGED) f->state &= ~KELD_PF_THING_CHANGED;
    else tell(f, KELD_PF_MSG_LOAD_BEGIN);
    NTM_CURS *c = f->itemCurs;
    const uint32_t n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
    if (!n) {
        f->ready = 1;
        tellEnd(f, 0);
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        KELD_REM_PROP_FORM_ITEM it = itemOf(c, i);
        if (!appendItem(f, it)) continue;
        if (startRead(f, f->items[f->itemCount - 1])) {
            f->pending++;
            continue;
        }
        // The item just appended has neither a job nor a value, so lowering the count is enough to
        // remove it. Items before it stay, and with pending at 0 their answers are still stored
        // but no longer end a load.
        f->itemCount--;   // dropped
        f->pending = 0;
        f->ready = 1;
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(c, 0, kProp, i, name, sizeof name);
        uint8_t text[256];
        STR_SET_TEXT(text, "Failed to retreive value for property: \"" + STR_TEXT(name) + "\".", 255);
        tellEnd(f, 1, text);
        return;
    }
}

// First of three steps: fetch the form record, query its items (formFetched), read their
// properties (itemsQueried). The first two go on from the cursors' QUERY_DONE message, so this
// returns before the load is over.
void load(KELD_REM_PROP_FORM *f)
{
    NTM_CURS_DATA_DISPOSE(f->formCurs, 0);
    NTM_CURS_DATA_DISPOSE(f->itemCurs, 0);
    for (uint32_t i = 0; i < f->itemCount; i++) abortRead(f->items[i]);   // their answers count for no load
    f->ready = 0;
    tell(f, KELD_PF_MSG_LOAD_BEGIN);
    // Form 0 stands for no form: the load ends at once and without an error.
    if (!f->selectedForm) {
        f->ready = 1;
        tellEnd(f, 0);
        return;
    }
    // Counted before the call, so that formFetched finds the request counted even if the cursor
    // answers inside it; taken back when the fetch is refused.
    f->pending++;
    const uint32_t id = f->selectedForm;
    if (!NTM_CURS_FETCH_BY_ID(f->formCurs, &id, 1, 0, 0)) {
        f->pending--;
        f->ready = 1;
        failedWith(f, KELD_PF_STR_NO_FORM);
    }
}

// A form asked for during the load runs now; true when it did.
bool requestedNow(KELD_REM_PROP_FORM *f)
{
    if (!f->requestedForm) return false;
    f->selectedForm = f->requestedForm;
    // Cleared before the load, or the next answer would find the same request and start it all
    // over again.
    f->requestedForm = 0;
    load(f);
    return true;
}

void infoOf(NTM_CURS *c, uint32_t i, KELD_REM_PROP_FORM_INFO *info)
{
    *info = {};
    info->id = NTM_CURS_RECORD_GET_ID(c, 0, i);
    NTM_CURS_FIELD_GET(c, 0, kName, i, info->name, sizeof info->name);
    NTM_CURS_FIELD_GET(c, 0, kDesc, i, info->description, sizeof info->description);
    NTM_CURS_FIELD_GET(c, 0, kFlag, i, &info->flags, sizeof info->flags);
}

void formFetched(KELD_REM_PROP_FORM *f)
{
    if (f->pending) f->pending--;
    // The close is checked first, because it disposes the form; a newer request then makes the
    // fetched record useless, so it is not even announced.
    if (closeIfPending(f) || requestedNow(f)) return;
    const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(f->formCurs, 0, f->selectedForm);
    if (at < 0) {
        f->ready = 1;
        failedWith(f, KELD_PF_STR_NO_FORM);
        return;
    }
    KELD_REM_PROP_FORM_INFO info;
    infoOf(f->formCurs, uint32_t(at), &info);
    tell(f, KELD_PF_MSG_DEFINITION, &info);
    NTM_QUERY *q = NTM_QUERY_NEW(&f->itemCurs->desc);
    const uint32_t form = f->selectedForm;
    // Limits the items to those whose link field holds the record id of the selected form. Until
    // NTM_CURS_SET_QUERY hands the query to the cursor it belongs to this function, which disposes
    // it on failure.
    if (!q || !NTM_QUERY_SET_KEY_VALUE_EXT(q, kPrfo, NTM_KEY_EQUAL, &form, nullptr, NTM_QK_F_RELATED_ID)) {
        NTM_QUERY_DISPOSE(&q);
        f->ready = 1;
        failedWith(f, KELD_PF_STR_NO_FORM);
        return;
    }
    NTM_CURS_SET_QUERY(f->itemCurs, q);
    f->pending++;
    if (!NTM_CURS_QUERY(f->itemCurs, q, 0)) {
        f->pending--;
        f->ready = 1;
        failedWith(f, KELD_PF_STR_NO_FORM);
    }
}

void itemsQueried(KELD_REM_PROP_FORM *f)
{
    if (f->pending) f->pending--;
    if (closeIfPending(f) || requestedNow(f)) return;
    if (!NTM_CURS_RECORD_COUNT(f->itemCurs, 0)) {
        dropItems(f);
        f->ready = 1;
        tellCount(f);
        tellEnd(f, 0);
        return;
    }
    // Sorts by the field chosen when the cursor mounted, so the item list built next, and the
    // order the owner sees, follow the items' index.
    NTM_CURS_SORT(f->itemCurs, 0, 0, 0, NTM_CURS_SORT_NOW);
    f->state |= KELD_PF_THING_CHANGED;   // message 2 went out with the load
    readProperties(f);
    // Comes after the list was rebuilt, so the owner can fetch the property list from within the
    // message.
    tellCount(f);
}

// Both cursor hooks and the open call this, in whatever order the mounts come. It does nothing
// until both cursors are mounted and stored in the form, and the loaded flag lets it pass just
// once.
void mounted(KELD_REM_PROP_FORM *f)
{
    if (f->loaded || !f->formCurs || !f->itemCurs ||
        (f->state & (KELD_PF_FORM_MOUNTED | KELD_PF_ITEMS_MOUNTED)) != (KELD_PF_FORM_MOUNTED | KELD_PF_ITEMS_MOUNTED))
        return;
    // Releases the count of 1 that KELD_REM_PROP_FORM_OPEN set for the mounting.
    if (f->pending) f->pending--;
    // Sent before loaded is set: an owner that selects a form or a thing from within this message
    // only changes the fields, and the load below picks them up.
    tell(f, KELD_PF_MSG_LOADED);
    f->loaded = 1;
    if (closeIfPending(f)) return;
    load(f);
}

// The read of an item again, after a live change. While a load runs, a
// read that was not running is one more answer the load waits for.
void restartRead(KELD_REM_PROP_FORM *f, KELD_REM_PROP_FORM_ITEM *it)
{
    const uint32_t old = it->job;
    it->job = 0;
    // The old read is stopped only once the new one runs; if that fails, the old job goes back and
    // its answer still counts. With pending at 3 during a load, replacing a running read leaves 3,
    // while re-reading an item that had its answer makes 4.
    if (startRead(f, *it)) {
        if (old && gKELD_APPL_CONTENT.comPropAbort) gKELD_APPL_CONTENT.comPropAbort(old);
        else if (!old && !f->ready) f->pending++;
        // Makes readDone send the ITEMS message when the fresh value arrives after the load, so
        // the owner knows to look again.
        it->tell = 1;
    } else {
        it->job = old;
    }
}

// The reads of a thing chosen while the last ones ran.
void readNewThing(KELD_REM_PROP_FORM *f)
{
    f->state &= ~KELD_PF_THING_CHANGED;
    // Sent here, the message reaches the owner while the old items still exist; readProperties
    // would send it only after dropping them. Setting the flag again then keeps it from being sent
    // twice.
    tell(f, KELD_PF_MSG_LOAD_BEGIN);
    f->state |= KELD_PF_THING_CHANGED;   // message 2 went out
    readProperties(f);
}

// The last awaited answer came or its item went: a pending close
// completes, the reads of another thing start, or the load ends.
void readsDone(KELD_REM_PROP_FORM *f)
{
    if (closeIfPending(f)) return;
    if (f->state & KELD_PF_THING_CHANGED) {
        readNewThing(f);
        return;
    }
    if (!f->ready) {
        f->ready = 1;
        tellEnd(f, 0);
    }
}

// Takes over the value in every case: it is either freed here or stored in the item. An answer
// whose form is gone or whose job no longer belongs to an item is dropped.
void readDone(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t formId)
{
    KELD_REM_PROP_FORM *f = _KELD_REM_PROP_FORM_FIND(formId);
    KELD_REM_PROP_FORM_ITEM *it = f ? itemByJob(f, job) : nullptr;
    if (!it) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    it->job = 0;
    // One failed read fails the whole load, without waiting for the others. After a load, when a
    // single item is read again, a failure sends nothing and the item keeps its former value.
    if (status == KELD_COM_PROP_FAILED && !(f->state & KELD_PF_THING_CHANGED)) {
        KELD_PROP_DATA_FREE(&value);
        f->pending = 0;
        if (closeIfPending(f)) return;
        if (!f->ready) {
            f->ready = 1;
            failedWith(f, KELD_PF_STR_READ_FAILED);
        }
        return;
    }
    if (status != KELD_COM_PROP_FAILED && status != KELD_COM_PROP_VALUE && status != KELD_COM_PROP_EMPTY) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    // Another thing meanwhile: its reads start once the running ones end
    // (a failed read of the old thing fails nothing of the new one).
    if (f->state & KELD_PF_THING_CHANGED) {
        KELD_PROP_DATA_FREE(&value);
        if (f->pending) f->pending--;
        if (!f->pending) readsDone(f);
        return;
    }
    KELD_PROP_DATA_FREE(&it->value);
    it->value = value;
    // An empty property has no value block, so it clears the cached value without a VALUE message.
    if (value) tell(f, KELD_PF_MSG_VALUE, value);
    // Above 0 only while a load runs. The last answer ends the load; later ones, from live
    // changes, go on to the tell flag below.
    if (f->pending) {
        if (--f->pending == 0) readsDone(f);
        return;
    }
    if (it->tell) {
        it->tell = 0;
        tellCount(f);
    }
}

/* ---- cursor hooks ------------------------------------------------------------------------- */

int32_t formCursHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    KELD_REM_PROP_FORM *f = _KELD_REM_PROP_FORM_FIND(uint32_t(user));
    if (!f) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        f->state |= KELD_PF_FORM_MOUNTED;
        mounted(f);
        break;
    case NTM_CURS_MSG_QUERY_DONE: formFetched(f); break;
    case NTM_CURS_MSG_CHANGED: {
        const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
        const uint32_t i = p ? p->index : 0;
        // Only the selected form's record matters, and the index is checked first because the
        // cursor may have been emptied by a load.
        if (i < NTM_CURS_RECORD_COUNT(c, 0) && NTM_CURS_RECORD_GET_ID(c, 0, i) == f->selectedForm) {
            KELD_REM_PROP_FORM_INFO info;
            infoOf(c, i, &info);
            tell(f, KELD_PF_MSG_DEFINITION, &info);
        }
        break;
    }
    default: break;
    }
    return 0;
}

// A 'PRFI' record inserted or modified: its item added or brought up to date.
void itemEcho(KELD_REM_PROP_FORM *f, NTM_CURS *c, uint32_t i)
{
    if (f->closed || i >= NTM_CURS_RECORD_COUNT(c, 0)) return;
    // Read before sorting, since the sort may move the record away from index i; from here on it
    // is known by its record id.
    const KELD_REM_PROP_FORM_ITEM now = itemOf(c, i);
    NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
    KELD_REM_PROP_FORM_ITEM *it = itemByRecord(f, now.recordId);
    if (!it) {
        // The owner is not told of the new item yet: restartRead marks it, and the ITEMS message
        // follows when its value arrives.
        if (!appendItem(f, now)) return;
        restartRead(f, &f->items[f->itemCount - 1]);
        return;
    }
    if (it->property != now.property) {
        it->property = now.property;
        // The cached value belongs to the former property and must not be shown under the new one
        // while the read runs.
        KELD_PROP_DATA_FREE(&it->value);
        restartRead(f, it);
        return;
    }
    if (it->flags != now.flags || it->height != now.height || it->mandatory != now.mandatory) {
        it->flags = now.flags;
        it->height = now.height;
        it->mandatory = now.mandatory;
        tellCount(f);
    }
}

int32_t itemCursHook(NTM_CURS *c, int32_t code, void *param, uintptr_t user)
{
    KELD_REM_PROP_FORM *f = _KELD_REM_PROP_FORM_FIND(uint32_t(user));
    if (!f) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        f->state |= KELD_PF_ITEMS_MOUNTED;
        // Only sets the sort field; the later calls with NTM_CURS_SORT_NOW pass field 0 and sort
        // by this one.
        NTM_CURS_SORT(c, 0, kIndex, 0, NTM_CURS_SORT_SET);
        mounted(f);
        break;
    case NTM_CURS_MSG_QUERY_DONE: itemsQueried(f); break;
    // The added record is the last one. Should the cursor be empty, count - 1 wraps to 0xFFFFFFFF,
    // which itemEcho refuses as out of range.
    case NTM_CURS_MSG_ECHO_ADDED: itemEcho(f, c, NTM_CURS_RECORD_COUNT(c, 0) - 1); break;
    case NTM_CURS_MSG_CHANGED: itemEcho(f, c, p ? p->index : 0); break;
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (KELD_REM_PROP_FORM_ITEM *it = !f->closed && p ? itemByRecord(f, p->recordId) : nullptr) {
            // Worked out before removeItem, which moves the following items over this one.
            const bool awaited = it->job && !f->ready;   // the load no longer waits for it
            removeItem(f, it);
            tellCount(f);
            // No answer will come for the removed item. Without this count-down a load whose last
            // awaited item was deleted would never end.
            if (awaited && f->pending && --f->pending == 0) readsDone(f);
        }
        break;
    default: break;
    }
    return 0;
}

int32_t valuesCursHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        NTM_CURS_SORT(c, 0, kData, 0, NTM_CURS_SORT_SET);
        // The query carries no key value, so the cursor is not limited to one item;
        // KELD_REM_PROP_FORM_PRE_DEFINED_VALUES_GET picks the rows of an item itself. An existing
        // query is used again on a further mount.
        if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0);
        break;
    case NTM_CURS_MSG_CHANGED: case NTM_CURS_MSG_ECHO_ADDED: case NTM_CURS_MSG_RECEIVED: case NTM_CURS_MSG_QUERY_DONE:
        NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        break;
    default: break;
    }
    return 0;
}

int32_t visualCursHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_MOUNTED) {
        if (!NTM_CURS_GET_QUERY(c)) NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        NTM_CURS_QUERY(c, NTM_CURS_GET_QUERY(c), 0);
    }
    return 0;
}

// The content manager's property updates: the reads of the items concerned
// again ('LOCK' and 'FLAG' of clips and materials go together).
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_SWAP_EVENT) return KELD_COM_PROPERTY_EVENT_SWIXEL(code, data, size);
    if (mode != KELD_IMC_MODE_EVENT || code != KELD_COM_EVENT_PROPERTY || !data) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    // The data is an array of fixed-size records; an incomplete one at the end is ignored. The
    // words are copied out because the buffer need not be aligned.
    for (uint32_t off = 0; off + KELD_COM_PROPERTY_EVENT_SIZE <= size; off += KELD_COM_PROPERTY_EVENT_SIZE) {
        uint32_t w[4];
        memcpy(w, b + off, sizeof w);
        const uint32_t thing = w[1], type = w[2], property = w[3];
        const std::vector<KELD_REM_PROP_FORM *> forms = sForms;
        for (KELD_REM_PROP_FORM *f : forms) {
            if (!_KELD_REM_PROP_FORM_FIND(f->id) || f->closed || f->thingId != thing) continue;
            std::vector<uint32_t> props{property};
            if (type == kClip || type == kMaterial) {
                // Both conditions test the property of the event, not the list, so each adds its
                // partner once: 'LOCK' reads 'LOCK' and 'FLAG', and the other way round.
                if (property == CP_FOURCC("LOCK")) props.push_back(kFlag);
                if (property == kFlag) props.push_back(CP_FOURCC("LOCK"));
            }
            for (uint32_t pr : props)
                if (KELD_REM_PROP_FORM_ITEM *it = itemByProperty(f, pr)) restartRead(f, it);
        }
    }
    return 0;
}

}  // namespace

// Reverses the four words of each complete record in place, for example 0x01020304 to 0x04030201.
// Running it twice restores the original, so data must pass through it exactly once per change of
// byte order. Returns 0 for other events, which stay untouched.
int32_t KELD_COM_PROPERTY_EVENT_SWIXEL(uint32_t code, void *data, uint32_t size)
{
    if (code != KELD_COM_EVENT_PROPERTY || !data) return 0;
    auto *b = static_cast<uint8_t *>(data);
    for (uint32_t off = 0; off + KELD_COM_PROPERTY_EVENT_SIZE <= size; off += KELD_COM_PROPERTY_EVENT_SIZE) {
        for (uint32_t w = 0; w < 4; w++) {
            uint32_t v;
            memcpy(&v, b + off + 4 * w, sizeof v);
            v = __builtin_bswap32(v);
            memcpy(b + off + 4 * w, &v, sizeof v);
        }
    }
    return 1;
}

namespace {

/* ---- read-only rule ----------------------------------------------------------------------- */

struct ReadOnlyRow {
    uint32_t property;
    // Unused places are 0: the 'NAME' row has two types and four zeros. 'RATI' fills all six, so a
    // seventh type needs a larger array.
    uint32_t types[6];
};
constexpr ReadOnlyRow kReadOnly[] = {
    {CP_FOURCC("NAME"), {CP_FOURCC("mate"), CP_FOURCC("mcon")}},
    {CP_FOURCC("NUMB"), {CP_FOURCC("mcon"), CP_FOURCC("proj"), CP_FOURCC("timl"), CP_FOURCC("mark"), CP_FOURCC("mate")}},
    {CP_FOURCC("RATI"),
     {CP_FOURCC("mcon"), CP_FOURCC("proj"), CP_FOURCC("timl"), CP_FOURCC("plst"), CP_FOURCC("clip"), CP_FOURCC("mate")}},
    {CP_FOURCC("DURA"), {CP_FOURCC("mark"), CP_FOURCC("clip"), CP_FOURCC("mate"), CP_FOURCC("mcon")}},
    {CP_FOURCC("DATE"), {CP_FOURCC("mate"), CP_FOURCC("mcon"), CP_FOURCC("timl"), CP_FOURCC("mark")}},
    {CP_FOURCC("FLAG"), {CP_FOURCC("mcon"), CP_FOURCC("plst"), CP_FOURCC("timl"), CP_FOURCC("mark")}},
};
// Read-only whatever the type of the thing; the table above depends on the type.
constexpr uint32_t kAlwaysReadOnly[] = {CP_FOURCC("KIND"), CP_FOURCC("DATA"), CP_FOURCC("FLAV"),
                                        CP_FOURCC("MAST"), CP_FOURCC("SRVR"), CP_FOURCC("OFFS")};

bool missing(const KELD_PROP_DATA *v)
{
    if (!v || !v->value) return true;   // a value that could not be read counts as missing
    // A string whose first byte is 0 is empty, even if its size is not 0. Formats other than these
    // two count as filled as soon as they have a value.
    if (v->format == CP_FOURCC("STRG")) return v->size == 0 || v->value[0] == 0;
    if (v->format == CP_FOURCC("TEXT")) return v->size == 0 || v->value[0] == 0;
    return false;
}

/* ---- visual settings ---------------------------------------------------------------------- */

std::string visualText(const KELD_VISUAL_SETTINGS &v, uint32_t parts)
{
    std::string s;
    if (parts & KELD_VS_ASPECT) {
        s += '(';
        s += std::to_string(v.aspectH);
        s += ':';
        s += std::to_string(v.aspectV);
        s += ')';
    }
    bool size = false;
    if (parts & KELD_VS_SIZE) {
        if (!s.empty()) s += " - ";
        s += std::to_string(v.width) + " x " + std::to_string(v.height);
        size = true;
    }
    // The active area is the size less its borders, here 1080 - 140 - 140 = 800 lines. It is left
    // out when all four borders are 0, as it would only repeat the size.
    if ((parts & KELD_VS_ACTIVE) && (v.top || v.bottom || v.left || v.right)) {
        if (size) s += " ";
        else if (!s.empty()) s += " - ";
        s += '(';
        s += std::to_string(v.width - v.left - v.right);
        s += " x ";
        s += std::to_string(v.height - v.top - v.bottom);
        s += ')';
    }
    if ((parts & KELD_VS_MARGINS) && (v.margins[0] || v.margins[1] || v.margins[2] || v.margins[3])) {
        static const char *const kSides[] = {"T: ", "B: ", "L: ", "R: "};
        if (!s.empty()) s += " - ";
        s += "(";
        bool first = true;
        for (int k = 0; k < 4; k++) {
            if (!v.margins[k]) continue;
            if (!first) s += ", ";
            // Margins are stored in hundredths of a percent and cut to whole ones: 250 gives "2%",
            // and 50 still appears, as "0%".
            s += kSides[k] + std::to_string(v.margins[k] / 100) + "%";
            first = false;
        }
        s += ")";
    }
    return s;
}
}  // namespace

/* ---- value blocks and the content manager's calls ----------------------------------------- */

KELD_PROP_DATA *KELD_PROP_DATA_NEW(uint32_t format, const uint8_t *name, const void *value, uint32_t size)
{
    // Header and value share one block, so a single dispose frees both and the value pointer must
    // never be freed by itself. The extra byte stays 0 behind the value. For 5 bytes of value the
    // block is the header plus 6.
    auto *d = static_cast<KELD_PROP_DATA *>(MEM_NEW_PTR(sizeof(KELD_PROP_DATA) + size + 1, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!d) return nullptr;
    d->format = format;
    if (name) STR_COPY_MAX(d->name, name, sizeof d->name - 1);
    d->size = size;
    d->value = reinterpret_cast<uint8_t *>(d + 1);
    if (value && size) memcpy(d->value, value, size);
    // Without a source the pointer is null although size keeps what the caller gave, so readers
    // must test the pointer before they use the size.
    if (!value) d->value = nullptr;
    return d;
}

KELD_PROP_DATA *KELD_PROP_DATA_COPY(const KELD_PROP_DATA *d)
{
    if (!d) return nullptr;
    KELD_PROP_DATA *copy = KELD_PROP_DATA_NEW(d->format, d->name, d->value, d->value ? d->size : 0);
    if (copy) {
        copy->linkId = d->linkId;
        copy->propertyId = d->propertyId;
    }
    return copy;
}

void KELD_PROP_DATA_FREE(KELD_PROP_DATA **d)
{
    if (d && *d) MEM_DISPOSE_PTR(d);
}

uint32_t KELD_COM_PROP_GET(uint32_t thing, uint32_t type, uint32_t property, uint32_t a, uint32_t b,
                           KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t c)
{
    // A missing entry looks like a read that could not start: job 0, which startRead turns into a
    // failure.
    if (!gKELD_APPL_CONTENT.comPropGet) return 0;
    return gKELD_APPL_CONTENT.comPropGet(thing, type, property, a, b, done, refcon, c);
}

int32_t KELD_COM_PROP_SET(uint32_t thing, uint32_t type, const void *value, uint32_t size, uint32_t property,
                          uint32_t word)
{
    if (!gKELD_APPL_CONTENT.comPropSet) return 0;
    return gKELD_APPL_CONTENT.comPropSet(thing, type, value, size, property, word);
}

/* ---- forms -------------------------------------------------------------------------------- */

KELD_REM_PROP_FORM *_KELD_REM_PROP_FORM_FIND(uint32_t formId)
{
    for (KELD_REM_PROP_FORM *f : sForms)
        if (f->id == formId) return f;
    return nullptr;
}

namespace {
KELD_REM_PROP_FORM *openForm(uint32_t formId)
{
    KELD_REM_PROP_FORM *f = _KELD_REM_PROP_FORM_FIND(formId);
    // The public calls see a form as gone from the moment it is closed, while the hooks still find
    // it through _KELD_REM_PROP_FORM_FIND to finish its pending answers.
    return f && !f->closed ? f : nullptr;
}
}  // namespace

uint32_t KELD_REM_PROP_FORM_OPEN(uint32_t formRecordId, uint32_t thingId, uint32_t thingType, uint32_t word1,
                                 uint32_t word2, KELD_REM_PROP_FORM_HOOK hook, uintptr_t context)
{
    if (formRecordId == 0xFFFFFFFF || !hook) return 0;
    auto *f = static_cast<KELD_REM_PROP_FORM *>(MEM_NEW_PTR(sizeof(KELD_REM_PROP_FORM), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!f) return 0;
    f->id = ++gKELD_REM_PROP_FORM_ID;
    f->selectedForm = formRecordId;
    f->thingId = thingId;
    f->thingType = thingType;
    f->word1 = word1;
    f->word2 = word2;
    f->hook = hook;
    f->context = context;
    // Stands for the mounting of the cursors, which mounted takes off; a close before then is put
    // off instead of disposing the form at once.
    f->pending = 1;
    sForms.push_back(f);
    const uint32_t id = f->id;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr;
    NTM_CURS *form = NTM_CURS_NEW(kBase, kPrfo, kFormCursFlags, client, formCursHook, id);
    NTM_CURS *items = form ? NTM_CURS_NEW(kBase, kPrfi, kItemCursFlags, client, itemCursHook, id) : nullptr;
    if (!gKELD_REM_PROP_FORM_VAL_CURS)
        gKELD_REM_PROP_FORM_VAL_CURS = NTM_CURS_NEW(kBase, CP_FOURCC("PRFV"), kSharedCursFlags, client, valuesCursHook, 0);
    if (!gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS)
        gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS =
            NTM_CURS_NEW(kBase, CP_FOURCC("VISE"), kSharedCursFlags, client, visualCursHook, 0);
    if (!gKELD_REM_PROP_FORM_EVENT_CATCHER &&
        KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, catcher, 0, 0, 0, 0, 0))
        gKELD_REM_PROP_FORM_EVENT_CATCHER = 1;
    // Looked up again because hooks may have run while the cursors were made. They find the form
    // by its id, but its cursor fields are still null, so mounted has only noted the state bits so
    // far.
    f = _KELD_REM_PROP_FORM_FIND(id);
    if (!f) return 0;
    f->formCurs = form;
    f->itemCurs = items;
    if (!form || !items || !gKELD_REM_PROP_FORM_VAL_CURS || !gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS ||
        !gKELD_REM_PROP_FORM_EVENT_CATCHER) {
        // Silences the form: the owner learns of the failure from the result 0 alone. The cursors
        // were stored above so that dispose frees whichever was made.
        f->closed = 1;
        dispose(f);
        CP_CORE_ERRORC("A property form cannot be opened", -1, nullptr);
        return 0;
    }
    mounted(f);   // a cursor of this process mounted while it was made
    return id;
}

int32_t KELD_REM_PROP_FORM_CLOSE(uint32_t formId)
{
    KELD_REM_PROP_FORM *f = openForm(formId);
    if (!f) return 0;
    f->closing = 1;
    if (!f->pending) {
        dispose(f);
        return 1;
    }
    // Sent before closed is set, since tell is silent afterwards. The owner thus hears of the
    // close now, while the form itself lives on until its awaited answer arrives.
    if (f->loaded) tell(f, KELD_PF_MSG_CLOSED);
    f->closed = 1;
    return 1;
}

int32_t KELD_REM_PROP_FORM_SELECT(uint32_t formId, uint32_t formRecordId)
{
    KELD_REM_PROP_FORM *f = openForm(formId);
    if (!f) return 0;
    if (!f->loaded) {   // the first load takes it
        f->selectedForm = formRecordId;
        return 1;
    }
    if (!f->ready) {
        f->requestedForm = formRecordId;
        return 1;
    }
    f->selectedForm = formRecordId;
    load(f);
    return 1;
}

int32_t KELD_REM_PROP_FORM_SELECT_THING(uint32_t formId, uint32_t thingId, uint32_t thingType)
{
    KELD_REM_PROP_FORM *f = openForm(formId);
    if (!f) return 0;
    if (f->thingId == thingId) return 1;
    f->thingId = thingId;
    f->thingType = thingType;
    // Before the first load nothing has been read yet; that load uses the thing set here.
    if (!f->loaded) return 1;
    if (!f->ready) {
        // The running reads belong to the former thing. readDone discards their answers, and when
        // the last one is in, readsDone starts the reads of the new thing.
        f->state |= KELD_PF_THING_CHANGED;
        return 1;
    }
    readProperties(f);
    return 1;
}

int32_t KELD_REM_PROP_FORM_PROPERTY_LIST_GET(uint32_t formId, uint32_t **list, uint32_t *count)
{
    KELD_REM_PROP_FORM *f = openForm(formId);
    if (!f || !list || !count) return 0;
    *list = nullptr;
    *count = 0;
    // An empty form is a success with a null list and count 0. Otherwise the list is a new block
    // that the caller has to dispose.
    if (!f->itemCount) return 1;
    *list = static_cast<uint32_t *>(MEM_NEW_PTR(sizeof(uint32_t) * f->itemCount, MEM_F_ALLOC));
    if (!*list) return 0;
    for (uint32_t i = 0; i < f->itemCount; i++) (*list)[i] = f->items[i].property;
    *count = f->itemCount;
    return 1;
}

KELD_PROP_DATA *KELD_REM_PROP_FORM_PROPERTY_GET(uint32_t formId, uint32_t property, uint8_t *mandatory,
                                                uint32_t *flags, uint32_t *itemRecordId, uint8_t *readOnly,
                                                uint16_t *height)
{
    KELD_REM_PROP_FORM *f = openForm(formId);
    KELD_REM_PROP_FORM_ITEM *it = f ? itemByProperty(f, property) : nullptr;
    // Null has two meanings: no such item, with the outputs left untouched, or an item without a
    // value, with the outputs filled in.
    if (!it) return nullptr;
    if (mandatory) *mandatory = it->mandatory;
    if (flags) *flags = it->flags;
    if (itemRecordId) *itemRecordId = it->recordId;
    if (height) *height = it->height;
    if (readOnly)
        *readOnly = uint8_t(_KELD_REM_PROP_FORM_ITEM_IS_READ_ONLY(f, it->value ? it->value->format : 0, property,
                                                                  it->flags));
    // The block still belongs to the form. A new read, a write or a reload frees it, so callers
    // that keep it longer need KELD_PROP_DATA_COPY.
    return it->value;
}

int32_t KELD_REM_PROP_FORM_PROPERTY_SET(uint32_t formId, uint32_t property, const void *value, uint32_t size,
                                        uint32_t word)
{
    KELD_REM_PROP_FORM *f = openForm(formId);
    KELD_REM_PROP_FORM_ITEM *it = f && f->ready ? itemByProperty(f, property) : nullptr;
    if (!it || !KELD_COM_PROP_SET(f->thingId, f->thingType, value, size, property, word)) return 0;
    // The cached value follows the write; an item without a value yet keeps
    // none (its format and name are not known here).
    if (it->value) {
        // Built before the old block is freed, because the name, and perhaps the caller's value
        // too, lies in that block. If memory runs out the old value stays cached, though the write
        // itself succeeded.
        KELD_PROP_DATA *copy = KELD_PROP_DATA_NEW(it->value->format, it->value->name, value, size);
        if (copy) {
            KELD_PROP_DATA_FREE(&it->value);
            it->value = copy;
        }
    }
    return 1;
}

int32_t _KELD_REM_PROP_FORM_ITEM_IS_READ_ONLY(const KELD_REM_PROP_FORM *form, uint32_t format, uint32_t property,
                                              uint32_t flags)
{
    if (flags & KELD_PF_ITEM_READ_ONLY) return 1;
    if (format == CP_FOURCC("MORI") || format == CP_FOURCC("POFR")) return 1;
    for (uint32_t p : kAlwaysReadOnly)
        if (p == property) return 1;
    const uint32_t type = form ? form->thingType : 0;
    for (const ReadOnlyRow &r : kReadOnly)
        if (r.property == property)
            for (uint32_t t : r.types)
                if (t && t == type) return 1;
    return 0;
}

// The result tells whether the check could be made, and *valid what it found. A closed form, or
// one still loading, gives 0 with *valid at 0, so a caller that looks only at *valid does not take
// it for complete.
int32_t KELD_REM_PROP_FORM_VALIDATE(uint32_t formId, uint8_t *valid, uint8_t *message, uint8_t *blocking)
{
    if (valid) *valid = 0;
    if (blocking) *blocking = 0;
    if (message) message[0] = 0;
    KELD_REM_PROP_FORM *f = openForm(formId);
    if (!f) return 0;
    // Without a thing there is nothing to fill in, so the form counts as valid even before it is
    // loaded.
    if (f->thingId == 0 || f->thingId == 0xFFFFFFFF) {
        if (valid) *valid = 1;
        return 1;
    }
    if (!f->ready) return 0;
    if (valid) *valid = 1;
    std::string list;
    uint32_t names = 0;
    NTM_CURS *c = f->itemCurs;
    for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint8_t mandatory = 0;
        if (!NTM_CURS_FIELD_IS_FILLED(c, 0, kBool, i) || !NTM_CURS_FIELD_GET(c, 0, kBool, i, &mandatory, 1) ||
            !mandatory)
            continue;
        const KELD_REM_PROP_FORM_ITEM *it = itemByRecord(f, NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (!it || !it->mandatory) continue;
        // The user could not fill in a read-only property, so it is not demanded even if
        // mandatory.
        if (_KELD_REM_PROP_FORM_ITEM_IS_READ_ONLY(f, it->value ? it->value->format : 0, it->property, it->flags))
            continue;
        if (!missing(it->value)) continue;
        if (valid) *valid = 0;
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(c, 0, kProp, i, name, sizeof name);
        if (it->flags & KELD_PF_ITEM_BLOCKING) {
            if (blocking) *blocking = 1;
            if (message) {
                uint8_t before[256], after[256];
                GET_IND_STRING(before, KELD_PF_STR, KELD_PF_STR_BLOCKING_BEFORE);
                GET_IND_STRING(after, KELD_PF_STR, KELD_PF_STR_BLOCKING_AFTER);
                STR_SET_TEXT(message, STR_TEXT(before) + STR_TEXT(name) + STR_TEXT(after), 255);
            }
            // The first blocking item settles the result: its own message replaces the list of
            // names gathered so far.
            return 1;
        }
        std::string quoted = names ? " - \"" : "\"";
        quoted += STR_TEXT(name);
        quoted += '"';
        // Leaves room for the closing text within the 255 characters of the message. A name that
        // does not fit is skipped, but *valid is already 0, and a shorter one after it may still
        // be added.
        if (list.size() + quoted.size() <= 172) {
            list += quoted;
            names++;
        }
    }
    if (names && message) {
        uint8_t tail[256];
        if (names == 1) {
            GET_IND_STRING(tail, KELD_PF_STR, KELD_PF_STR_MISSING_ONE);
        } else {
            const size_t dash = list.rfind(" - ");
            // Turns the last separator into an ampersand: "Title" - "Owner" becomes "Title" &
            // "Owner".
            if (dash != std::string::npos) list[dash + 1] = '&';
            GET_IND_STRING(tail, KELD_PF_STR, KELD_PF_STR_MISSING_MANY);
        }
        STR_SET_TEXT(message, list + STR_TEXT(tail), 255);
    }
    return 1;
}

int32_t KELD_REM_PROP_FORM_PRE_DEFINED_VALUES_GET(uint32_t itemRecordId, uint8_t **values, uint32_t *count)
{
    NTM_CURS *c = gKELD_REM_PROP_FORM_VAL_CURS;
    if (!c || !values || !count) return 0;
    *values = nullptr;
    *count = 0;
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint32_t item = 0;
        NTM_CURS_FIELD_GET(c, 0, kPrfi, i, &item, sizeof item);
        if (item == itemRecordId) rows.push_back(i);
    }
    if (rows.empty()) return 1;
    *values = static_cast<uint8_t *>(MEM_NEW_PTR(256 * rows.size(), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!*values) return 0;
    for (size_t k = 0; k < rows.size(); k++) NTM_CURS_FIELD_GET(c, 0, kData, rows[k], *values + 256 * k, 256);
    *count = uint32_t(rows.size());
    return 1;
}

/* ---- visual settings ---------------------------------------------------------------------- */

void KELD_VISUAL_SETTINGS_READ(const uint8_t *b, KELD_VISUAL_SETTINGS *v)
{
    // Walks eight 16-bit fields as an array from width on, so they must stay adjacent and in
    // stored order in the structure. They fill bytes 0 to 15, the four margins bytes 16 to 23.
    int16_t *w = &v->width;
    for (int k = 0; k < 8; k++) w[k] = int16_t(CORE_GET_BE16(b + 2 * k));
    for (int k = 0; k < 4; k++) v->margins[k] = int16_t(CORE_GET_BE16(b + 16 + 2 * k));
}

void KELD_VISUAL_SETTINGS_WRITE(const KELD_VISUAL_SETTINGS *v, uint8_t *b)
{
    // Clears the whole record first, so bytes beyond the 24 written below are stored as 0.
    memset(b, 0, KELD_VISUAL_SETTINGS_SIZE);
    const int16_t *w = &v->width;
    for (int k = 0; k < 8; k++) CORE_PUT_BE16(b + 2 * k, uint16_t(w[k]));
    for (int k = 0; k < 4; k++) CORE_PUT_BE16(b + 16 + 2 * k, uint16_t(v->margins[k]));
}

int32_t KELD_REM_PROP_FORM_VISUAL_SETTINGS_TO_STRING(const void *record, uint8_t *text, uint32_t capacity,
                                                     uint32_t parts)
{
    if (!record || !text) return 0;
    KELD_VISUAL_SETTINGS v;
    KELD_VISUAL_SETTINGS_READ(static_cast<const uint8_t *>(record), &v);
    // Capacity 0 means the full 255 characters and larger values are cut to that: 64 stays 64, 300
    // becomes 255.
    STR_SET_TEXT(text, visualText(v, parts), capacity ? std::min<uint32_t>(capacity, 255) : 255);
    return 1;
}

int32_t KELD_REM_PROP_FORM_VISUAL_SETTINGS_GET_BY_ID(void *record, uint32_t presetId)
{
    NTM_CURS *c = gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS;
    const int32_t at = c && record ? NTM_CURS_RECORD_FIND_BY_ID(c, 0, presetId) : -1;
    if (at < 0) return 0;
    // Hands out the stored big-endian bytes as they are, ready for KELD_VISUAL_SETTINGS_READ; the
    // caller's buffer must hold KELD_VISUAL_SETTINGS_SIZE bytes.
    return NTM_CURS_FIELD_GET(c, 0, kData, uint32_t(at), record, KELD_VISUAL_SETTINGS_SIZE) ? 1 : 0;
}

void _KELD_REM_PROP_FORM_RESET(void)
{
    while (!sForms.empty()) {
        KELD_REM_PROP_FORM *f = sForms.back();
        // Set first so that no owner is called during the reset. The loop ends because dispose
        // takes the form off the list.
        f->closed = 1;
        dispose(f);
    }
    if (gKELD_REM_PROP_FORM_VAL_CURS) NTM_CURS_DISPOSE(&gKELD_REM_PROP_FORM_VAL_CURS);
    if (gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS) NTM_CURS_DISPOSE(&gKELD_REM_PROP_FORM_VISUAL_SETTINGS_CURS);
    gKELD_REM_PROP_FORM_EVENT_CATCHER = 0;
    gKELD_REM_PROP_FORM_ID = 0;
}
