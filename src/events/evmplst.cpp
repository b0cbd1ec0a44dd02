/*
 * evmplst.cpp -- the playlist object: its record, the rebuild of its event
 * list from the cursors, the playlist commands and the event status.
 */
#include "events/evmplst.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/writejob.h"

// Every playlist object is on this list from _KELDEVM_PLST_NEW until KELDEVM_PLST_CLOSE, in order
// of creation. Cursor hooks, delays and messages carry an object's handle and look it up here, so
// a call that comes after the close finds nothing and does nothing. The cursors fill in a chain
// (PLST, PLEV, then PROJ, PRIT and CLIP), and each finished chain ends in
// KELDEVM_PLST_REBUILD_FROM_CURSORS, which updates the event list and tells the hooks.
KELDEVM_PLST *gKELDEVM_PLSTS;

// Names are length-prefixed: the first byte is the count, as 0x0D for the 13 characters of "Final
// Version". Where the text begins with a hex digit (the F of Final, the C of Clip) the literal is
// split, or the escape would swallow that letter. The entry of type 0 ends the search in
// KELDEVM_PLST_ETYPE2STRING.
const KELDEVM_PLST_ETYPE gKELDEVM_PLST_ETYPES[] = {
    {KELDEVM_PLST_ETYPE_RUNDOWN, reinterpret_cast<const uint8_t *>("\x07Rundown")},
    {KELDEVM_PLST_ETYPE_PROJECT, reinterpret_cast<const uint8_t *>("\x07Project")},
    {KELDEVM_PLST_ETYPE_STORY_ITEM, reinterpret_cast<const uint8_t *>("\x0AStory Item")},
    {KELDEVM_PLST_ETYPE_FINAL_VERSION, reinterpret_cast<const uint8_t *>("\x0D" "Final Version")},
    {KELDEVM_PLST_ETYPE_CLIP, reinterpret_cast<const uint8_t *>("\x04" "Clip")},
    {KELDEVM_PLST_ETYPE_LABEL, reinterpret_cast<const uint8_t *>("\x05Label")},
    {0, nullptr},
};

namespace {

constexpr uint32_t kName = CP_FOURCC("NAME"), kFrom = CP_FOURCC("FROM"), kTo = CP_FOURCC("TO  "),
                   kProj = CP_FOURCC("PROJ"), kClip = CP_FOURCC("CLIP"), kFlag = CP_FOURCC("FLAG"),
                   kFlav = CP_FOURCC("FLAV"), kIdx = CP_FOURCC("IDXx"), kOffs = CP_FOURCC("OFFS"),
                   kItemId = CP_FOURCC("ID  ");
// Limits only the name part of a label; the handle in front of it comes on top.
constexpr uint32_t kLabelNameMax = 60;
constexpr uint32_t kEventsInitial = 256, kEventsStep = 256;
constexpr uint32_t kCmdInitial = 160;
const uint8_t kErrorName[] = "\x07!ERROR!";

// A story fetch's rows dropped (the object closes).
void forgetStories(uint32_t handle);

// The label as the text of a message's information.
const char *labelInfo(const KELDEVM_PLST *o, char (&info)[256])
{
    // The label has a length byte and no promised terminator, hence the explicit precision. The
    // result lives in the caller's buffer.
    snprintf(info, sizeof info, "%.*s", o->label[0], reinterpret_cast<const char *>(o->label + 1));
    return info;
}

/* ---- reading the cursors' rows ---- */

struct Row {
    // A Row owns nothing: rec points into memory held by the cursor or by a hook's parameter, so
    // it must not be kept once those rows are replaced. A null rec means there is no such row, and
    // word, text and frames then answer 0 or an empty name.
    const NTM_CURS *c;
    const uint8_t *rec;
    uint32_t id;
};

// Accepts a null cursor, since some resolve levels open no content cursors.
const NTM_FIELD *fieldOf(const NTM_CURS *c, uint32_t fieldId) { return c ? NTM_CURS_GET_FIELD(c, fieldId) : nullptr; }

// A filled 32-bit field; 0 when missing or empty.
uint32_t word(const Row &r, uint32_t fieldId)
{
    const NTM_FIELD *f = fieldOf(r.c, fieldId);
    if (!f || !r.rec || f->size < 4 || !NTM_FIELD_FILLED(r.rec, f)) return 0;
    // Copied rather than cast, because a field's offset need not be aligned for a 32-bit read.
    uint32_t v;
    memcpy(&v, r.rec + f->offset, sizeof v);
    return v;
}

// A filled text field into a 64-byte length-prefixed name (empty otherwise).
void text(const Row &r, uint32_t fieldId, uint8_t out[64])
{
    out[0] = 0;
    const NTM_FIELD *f = fieldOf(r.c, fieldId);
    if (!f || !r.rec || !NTM_FIELD_FILLED(r.rec, f)) return;
    const uint8_t *s = r.rec + f->offset;
    uint32_t n = s[0];
    // Two limits apply: the 63 characters that fit behind the length byte of out, and the field's
    // own size. A length byte of 200 becomes 63; in a 32-byte field a length byte of 40 becomes
    // 31, so nothing is read past the field.
    if (n > 63) n = 63;
    if (n + 1 > f->size) n = f->size ? f->size - 1 : 0;
    out[0] = uint8_t(n);
    memcpy(out + 1, s + 1, n);
}

// The frame count of a filled duration field.
uint32_t frames(const Row &r, uint32_t fieldId)
{
    const NTM_FIELD *f = fieldOf(r.c, fieldId);
    if (!f || !r.rec || f->size < sizeof(CPD) || !NTM_FIELD_FILLED(r.rec, f)) return 0;
    // The field holds a CPD, not a number of frames, so it is copied out whole and converted.
    CPD d;
    memcpy(&d, r.rec + f->offset, sizeof d);
    return CPD_TO_FRAMES(&d);
}

// List 0 of a cursor holds the rows fetched; the write paths below build their records in list 1.
uint32_t rowCount(const NTM_CURS *c) { return c ? NTM_CURS_RECORD_COUNT(c, 0) : 0; }
Row rowAt(const NTM_CURS *c, uint32_t i)
{
    return Row{c, NTM_CURS_RECORD_GET_Nth(c, 0, i), NTM_CURS_RECORD_GET_ID(c, 0, i)};
}
// The row with that id, or one with no record.
Row rowById(const NTM_CURS *c, uint32_t id)
{
    // Id 0 stands for "none" in the link fields, and word gives 0 for an empty one, so it is
    // answered without a search.
    if (!c || !id) return Row{c, nullptr, 0};
    const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, id);
    return i < 0 ? Row{c, nullptr, 0} : rowAt(c, uint32_t(i));
}

/* ---- the event list ---- */

uint32_t eventCount(const KELDEVM_PLST *o)
{
    // The buffer holds pointers, not events, so its byte size is divided by the size of a pointer.
    return o->events ? MEM_BUF_GET_DATASIZE(o->events) / uint32_t(sizeof(KELDEVM_PLST_EVENT *)) : 0;
}
// Take this pointer anew after an event was added or removed, as the array itself may move. The
// events it points to stay where they are.
KELDEVM_PLST_EVENT **eventArray(const KELDEVM_PLST *o)
{
    return o->events ? static_cast<KELDEVM_PLST_EVENT **>(MEM_BUF_GET_DATA(o->events)) : nullptr;
}

// The event starts zeroed, with type 0 and subOrder 0; the caller must set the type. The list owns
// the event, and when it cannot be listed it is freed here, so a null result leaves the list as it
// was.
KELDEVM_PLST_EVENT *newEvent(KELDEVM_PLST *o, uint32_t recordId)
{
    auto *e = static_cast<KELDEVM_PLST_EVENT *>(calloc(1, sizeof(KELDEVM_PLST_EVENT)));
    if (!e) return nullptr;
    e->recordId = recordId;
    if (!MEM_BUF_ADD_MEM(o->events, &e, sizeof e)) {
        free(e);
        return nullptr;
    }
    return e;
}

void removeEventAt(KELDEVM_PLST *o, uint32_t i)
{
    // The block goes first, while the array still holds its address. Pointers to this event that a
    // caller got from KELDEVM_PLST_EVENT_GET end here.
    free(eventArray(o)[i]);
    // MEM_BUF counts in bytes: with 8-byte pointers, event 3 sits at byte 24. The later events
    // move down by one index.
    MEM_BUF_DELETE(o->events, i * uint32_t(sizeof(KELDEVM_PLST_EVENT *)), sizeof(KELDEVM_PLST_EVENT *));
}

void removeEvent(KELDEVM_PLST *o, const KELDEVM_PLST_EVENT *e)
{
    // The count is taken once, which is right only because the loop returns as soon as it has
    // removed something.
    for (uint32_t i = 0, n = eventCount(o); i < n; i++)
        if (eventArray(o)[i] == e) return removeEventAt(o, i);
}

// A linear search that gives the first match or null. The pointer stays good while other events
// are added, until the event itself is removed.
template <class Match> KELDEVM_PLST_EVENT *findEvent(const KELDEVM_PLST *o, Match match)
{
    for (uint32_t i = 0, n = eventCount(o); i < n; i++)
        if (match(*eventArray(o)[i])) return eventArray(o)[i];
    return nullptr;
}

void callHooks(KELDEVM_PLST *o, int32_t code)
{
    // A hook may release itself: walk a copy.
    const uint32_t n = o->hookCount;
    if (!n) return;
    auto *copy = static_cast<KELDEVM_PLST_HOOK_ENTRY *>(malloc(n * sizeof(KELDEVM_PLST_HOOK_ENTRY)));
    if (!copy) return;
    // The copy also fixes who is called: a hook attached during the walk is not called in it, and
    // one released during the walk still is.
    memcpy(copy, o->hooks, n * sizeof(KELDEVM_PLST_HOOK_ENTRY));
    for (uint32_t i = 0; i < n; i++) copy[i].proc(o, code, copy[i].refcon);
    free(copy);
}

// Clip name, flags, in and out of an event from its clip row; 0 when the
// clip is not in the CLIP cursor.
int32_t takeClip(const KELDEVM_PLST *o, KELDEVM_PLST_EVENT *e, uint32_t clipId)
{
    const Row clip = rowById(o->clip, clipId);
    // The event is left untouched when the clip is not held, so an event that is only being
    // refreshed keeps its former clip values.
    if (!clip.rec) return 0;
    e->clip = clipId;
    text(clip, kName, e->clipName);
    e->clipFlags = word(clip, kFlag);
    e->in = word(clip, kFrom);
    // TO counts back from the end, so the out point is the length less that value: OFFS of 250
    // frames and TO of 50 give out 200. With FROM 10 the event then lasts 190 frames.
    e->out = frames(clip, kOffs) - word(clip, kTo);
    return 1;
}

// Takes the position from the project event and the rest from the PRIT row. Sharing the project's
// order and using IDXx as subOrder is what makes compareEvents place the items beside their
// project.
void storyItemFields(const KELDEVM_PLST *o, KELDEVM_PLST_EVENT *e, const KELDEVM_PLST_EVENT &project, const Row &item)
{
    e->ownerEvent = project.ownerEvent;
    e->order = project.order;
    e->project = project.project;
    text(item, kName, e->name);
    e->subOrder = word(item, kIdx);
    e->flags = word(item, kFlag);
    e->channel = word(item, kFlav);
    e->storyItemId = word(item, kItemId);
    takeClip(o, e, word(item, kClip));
}

// The story items and final version of one project event (events are
// blocks of their own: adding to the list moves none of them).
void buildStory(KELDEVM_PLST *o, KELDEVM_PLST_EVENT *project)
{
    // The final version has the same recordId as its project event, both being the PLEV row's id;
    // only subOrder tells the two apart.
    const uint32_t recordId = project->recordId, owner = project->ownerEvent, projectId = project->project;
    KELDEVM_PLST_EVENT *finalVersion = findEvent(o, [&](const KELDEVM_PLST_EVENT &e) {
        return e.recordId == recordId && e.subOrder == KELDEVM_PLST_FINAL_SUBORDER;
    });
    // Without a PROJ cursor at this resolve level there is nothing to resolve, and a final version
    // left in the list is dropped.
    if (!o->proj) {
        if (finalVersion) removeEvent(o, finalVersion);
        return;
    }
    int32_t foundFinal = 0;
    const Row proj = rowById(o->proj, projectId);
    if (proj.rec) {
        text(proj, kName, project->name);
        const uint32_t clipId = word(proj, kClip);
        // A final version exists only while the project names a clip and that clip is held. The
        // event already listed is reused, so that pointers to it stay good over a rebuild.
        if (clipId && rowById(o->clip, clipId).rec) {
            KELDEVM_PLST_EVENT *fv = finalVersion ? finalVersion : newEvent(o, recordId);
            if (fv) {
                fv->recordId = project->recordId;
                fv->ownerEvent = project->ownerEvent;
                fv->order = project->order;
                fv->type = KELDEVM_PLST_ETYPE_FINAL_VERSION;
                fv->project = projectId;
                fv->subOrder = KELDEVM_PLST_FINAL_SUBORDER;
                takeClip(o, fv, clipId);
                foundFinal = 1;
                finalVersion = fv;
            }
        }
    }
    // The story items held: refreshed, or removed when their row is gone.
    for (uint32_t i = 0; i < eventCount(o);) {
        KELDEVM_PLST_EVENT *e = eventArray(o)[i];
        // ownerEvent is compared, not the project: the same project may stand in two PLEV rows,
        // and each row has story items of its own.
        if (e->type != KELDEVM_PLST_ETYPE_STORY_ITEM || e->ownerEvent != owner) {
            i++;
            continue;
        }
        const Row item = rowById(o->prit, e->recordId);
        if (!item.rec) {
            // The index stays, because the next event has moved into this place.
            removeEventAt(o, i);
            continue;
        }
        storyItemFields(o, e, *project, item);
        i++;
    }
    // New story items of this project whose clip is known.
    for (uint32_t i = 0, n = rowCount(o->prit); i < n; i++) {
        const Row item = rowAt(o->prit, i);
        if (word(item, kProj) != projectId || !rowById(o->clip, word(item, kClip)).rec) continue;
        // Items refreshed by the loop above are found here and skipped, so an item is listed once
        // for each owner.
        if (findEvent(o, [&](const KELDEVM_PLST_EVENT &e) { return e.recordId == item.id && e.ownerEvent == owner; }))
            continue;
        KELDEVM_PLST_EVENT *e = newEvent(o, item.id);
        // Out of memory ends the adding, but the events already listed stay valid.
        if (!e) break;
        e->type = KELDEVM_PLST_ETYPE_STORY_ITEM;
        storyItemFields(o, e, *project, item);
    }
    // Not refreshed in this pass means that the project, its clip link or the clip is gone.
    if (finalVersion && !foundFinal) removeEvent(o, finalVersion);
}

// The type is tested as well as the id, because PLST and PLEV are different tables and a PLEV row
// may have the same number as the playlist.
bool isRundown(const KELDEVM_PLST *o, const KELDEVM_PLST_EVENT &e)
{
    return e.type == KELDEVM_PLST_ETYPE_RUNDOWN && e.recordId == o->info.recordId;
}

// The rundown comes first whatever its order says, as computeTimes relies on it being event 0.
// Then order sorts by PLEV row, and subOrder sorts within one project.
int32_t compareEvents(int32_t i, int32_t j, void *data)
{
    auto *o = static_cast<KELDEVM_PLST *>(data);
    const KELDEVM_PLST_EVENT &a = *eventArray(o)[i], &b = *eventArray(o)[j];
    const bool ra = isRundown(o, a), rb = isRundown(o, b);
    if (ra != rb) return ra ? -1 : 1;
    if (a.order != b.order) return a.order < b.order ? -1 : 1;
    if (a.subOrder != b.subOrder) return a.subOrder < b.subOrder ? -1 : 1;
    return 0;
}

// Swaps pointers only, so no event changes its address during the sort.
void swapEvents(int32_t i, int32_t j, void *data)
{
    KELDEVM_PLST_EVENT **a = eventArray(static_cast<KELDEVM_PLST *>(data));
    KELDEVM_PLST_EVENT *t = a[i];
    a[i] = a[j];
    a[j] = t;
}

// Starts of every event and the lengths of their containers.
void computeTimes(KELDEVM_PLST *o)
{
    const uint32_t n = eventCount(o);
    if (!n) return;
    KELDEVM_PLST_EVENT **ev = eventArray(o);
    // The container is the project or clip event whose length is being settled. Until the first
    // one is met the rundown stands in for it, with length 0.
    KELDEVM_PLST_EVENT *container = ev[0];
    // The rundown still has the length from the last rebuild. Without this reset the first project
    // or clip would start at that old length instead of at 0.
    ev[0]->in = ev[0]->out = ev[0]->start = 0;
    for (uint32_t i = 1; i < n; i++) {
        KELDEVM_PLST_EVENT *e = ev[i], *prev = ev[i - 1];
        switch (e->type) {
        case KELDEVM_PLST_ETYPE_STORY_ITEM:
            // A story item starts where the event before it ends. If that event has start 100, in
            // 10 and out 60, this one starts at 150; with in 0 and out 30 in a container starting
            // at 100, the container's out becomes 80.
            e->start = prev->start + prev->out - prev->in;
            container->out = e->start + e->out - e->in - container->start;
            container->in = 0;
            break;
        case KELDEVM_PLST_ETYPE_FINAL_VERSION:
            // The final version runs alongside its project rather than after it, and sets the
            // container's length to its own.
            e->start = container->start;
            container->out = e->out - e->in;
            container->in = 0;
            break;
        case KELDEVM_PLST_ETYPE_PROJECT:
        case KELDEVM_PLST_ETYPE_CLIP:
            // Begins where the last container ends. A first clip with in 10 and out 110 starts at
            // 0, and the next one at 100. The container's length must be final by now, which is
            // why the list has to be sorted first.
            e->start = container->start + container->out - container->in;
            container = e;
            break;
        default:
            break;
        }
    }
    // The end of the last container is the length of the whole playlist.
    const uint32_t length = container->start + container->out - container->in;
    ev[0]->in = 0;
    ev[0]->out = length;
    CPD_MAKE_FROM_FRAMES(&o->info.duration, length);
}

}  // namespace

/* ---- types ---- */

const uint8_t *KELDEVM_PLST_ETYPE2STRING(uint32_t type)
{
    // Unknown types, 0 among them, run to the end of the table and get the error name, never null.
    for (const KELDEVM_PLST_ETYPE *t = gKELDEVM_PLST_ETYPES; t->type; t++)
        if (t->type == type) return t->name;
    return kErrorName;
}

/* ---- the object ---- */

void _KELDEVM_PLST_LABEL(KELDEVM_PLST *o)
{
    if (!o) return;
    char hex[16];
    // Handle 0x1A and the name "News" give "0000001A - News". The limit passed below is the 11
    // characters of this prefix plus 60.
    snprintf(hex, sizeof hex, "%08X - ", o->handle);
    STR_C2P(hex, o->label);
    STR_ADD_MAX(o->label, o->info.name, o->label[0] + kLabelNameMax);
}

namespace {
// The message hook serves all objects, so it is registered with the first one. A failed
// registration leaves this false, and the next new object tries again.
bool sHookRegistered;
}

void _KELDEVM_PLST_RESET(void) { sHookRegistered = false; }

// Makes the object and lists it, but opens no cursor; openCursors does that. A recordId of 0 means
// a playlist still to be created, whose id is filled in once its PLST cursor is mounted.
KELDEVM_PLST *_KELDEVM_PLST_NEW(uint32_t recordId, uint32_t resolveLevel, const uint8_t *name, KELDEVM_PLST_HOOK hook,
                                uintptr_t refcon)
{
    if (!sHookRegistered)
        sHookRegistered = KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, _KELDEVM_PLST_IMC_HOOK, 0, 0, 0, 0, 0) != 0;
    auto *o = static_cast<KELDEVM_PLST *>(calloc(1, sizeof(KELDEVM_PLST)));
    if (!o) return nullptr;
    o->events = MEM_BUF_NEW(kEventsInitial, kEventsStep);
    if (!o->events) {
        free(o);
        CP_CORE_ERRORC("[PLST] No memory for a playlist", -1, nullptr);
        return nullptr;
    }
    o->resolveLevel = resolveLevel;
    o->info.recordId = recordId;
    o->created = recordId == 0;
    if (name) STR_COPY_MAX(o->info.name, name, sizeof o->info.name - 1);
    // Must come before the label, which shows the handle, and before any cursor, whose hook is
    // given it.
    o->handle = CP_ASYNC_REGISTER_COOKIE(o);
    _KELDEVM_PLST_LABEL(o);
    // Goes to the tail, so that at ends on the last object's next link, or on the list head when
    // there is none.
    KELDEVM_PLST **at = &gKELDEVM_PLSTS;
    KELDEVM_PLST *last = nullptr;
    while (*at) {
        last = *at;
        at = &(*at)->next;
    }
    o->prev = last;
    *at = o;
    if (hook) KELDEVM_PLST_ATTACH(o, hook, refcon);
    return o;
}

void _KELDEVM_PLST_FREE_EVENTS(KELDEVM_PLST *o)
{
    // Removing from the end spares moving the remaining pointers each time.
    if (!o) return;
    while (eventCount(o)) removeEventAt(o, eventCount(o) - 1);
    o->info.eventCount = 0;
}

void KELDEVM_PLST_CLOSE(KELDEVM_PLST *o)
{
    if (!o) return;
    _KELDEVM_PLST_FREE_EVENTS(o);
    // Told after the events are gone, so a hook that reads the list again finds it empty and drops
    // its event pointers.
    callHooks(o, KELDEVM_PLST_HOOK_LIST);
    if (o->delay) {
        // The link is cleared before the abort, since the abort may run delayDue, which sees a
        // non-zero result and starts nothing.
        CP_ASYNC_REC *delay = o->delay;
        o->delay = nullptr;
        CP_ASYNC_ABORT(delay, 1);
    }
    // Only hooks that could have heard CREATED or OPENED hear CLOSED; an object that never became
    // ready closes without it.
    if (o->ready) {
        o->ready = 0;
        callHooks(o, KELDEVM_PLST_HOOK_CLOSED);
    }
    // Unlinked before the cursors are disposed: a hook they call on the way out then finds no
    // object and cannot start a rebuild on one half torn down.
    if (o->prev) o->prev->next = o->next;
    else if (gKELDEVM_PLSTS == o) gKELDEVM_PLSTS = o->next;
    if (o->next) o->next->prev = o->prev;
    for (NTM_CURS **c : {&o->proj, &o->clip, &o->prit, &o->plst, &o->plev})
        if (*c) NTM_CURS_DISPOSE(c);
    MEM_BUF_DISPOSE(&o->events);
    forgetStories(o->handle);
    CP_ASYNC_UNREGISTER_COOKIE(o->handle);
    free(o->hooks);
    free(o);
}

int32_t KELDEVM_PLST_ATTACH(KELDEVM_PLST *o, KELDEVM_PLST_HOOK hook, uintptr_t refcon)
{
    if (!o || !hook) return 0;
    // The pair of hook and refcon is the key. Attaching it again succeeds without a second entry,
    // while the same hook with another refcon is an entry of its own.
    for (uint32_t i = 0; i < o->hookCount; i++)
        if (o->hooks[i].proc == hook && o->hooks[i].refcon == refcon) return 1;
    auto *grown = static_cast<KELDEVM_PLST_HOOK_ENTRY *>(
        realloc(o->hooks, (o->hookCount + 1) * sizeof(KELDEVM_PLST_HOOK_ENTRY)));
    if (!grown) return 0;
    o->hooks = grown;
    o->hooks[o->hookCount++] = KELDEVM_PLST_HOOK_ENTRY{hook, refcon};
    // A latecomer missed the announcement of the first rebuild, so it alone is told at once,
    // possibly before this call returns.
    if (o->ready) hook(o, o->created ? KELDEVM_PLST_HOOK_CREATED : KELDEVM_PLST_HOOK_OPENED, refcon);
    return 1;
}

int32_t KELDEVM_PLST_RELEASE(KELDEVM_PLST *o, KELDEVM_PLST_HOOK hook, uintptr_t refcon)
{
    if (!o) return 0;
    for (uint32_t i = 0; i < o->hookCount; i++)
        if (o->hooks[i].proc == hook && o->hooks[i].refcon == refcon) {
            // Closes the gap, keeping the order in which the other hooks are called.
            memmove(o->hooks + i, o->hooks + i + 1, (o->hookCount - i - 1) * sizeof(KELDEVM_PLST_HOOK_ENTRY));
            o->hookCount--;
            return 1;
        }
    return 0;
}

const KELDEVM_PLST_INFO *KELDEVM_PLST_GET_INFO(const KELDEVM_PLST *o) { return o ? &o->info : nullptr; }

KELDEVM_PLST_EVENT *KELDEVM_PLST_EVENT_GET(const KELDEVM_PLST *o, uint32_t index)
{
    // info.eventCount is brought up to date only when a rebuild has sorted and pruned the list.
    // Testing both counts hides events that a running rebuild has just added.
    if (!o || index >= o->info.eventCount || index >= eventCount(o)) return nullptr;
    return eventArray(o)[index];
}

/* ---- the rebuild ---- */

int32_t KELDEVM_PLST_REBUILD_FROM_CURSORS(KELDEVM_PLST *o)
{
    // Brings the list in line with the cursors: update or add an event for each PLEV row, sort,
    // drop what has no row any more, compute the times, tell the hooks. Events are matched and
    // reused, not made anew, so pointers to those that remain stay valid. A 0 return means out of
    // memory or no object, and then no hook is called.
    if (!o || !o->events) return 0;
    if (o->plev) NTM_CURS_SORT(o->plev, 0, kIdx, 0, 0);
    // The rundown event.
    KELDEVM_PLST_EVENT *rundown = findEvent(o, [&](const KELDEVM_PLST_EVENT &e) { return isRundown(o, e); });
    if (!rundown) rundown = newEvent(o, o->info.recordId);
    if (!rundown) return 0;
    rundown->type = KELDEVM_PLST_ETYPE_RUNDOWN;
    rundown->recordId = o->info.recordId;
    STR_COPY(rundown->name, o->info.name);
    rundown->clipName[0] = 0;
    rundown->clipFlags = 0;
    const uint32_t rows = rowCount(o->plev);
    for (uint32_t i = 0; i < rows; i++) {
        const Row plev = rowAt(o->plev, i);
        KELDEVM_PLST_EVENT *e = findEvent(o, [&](const KELDEVM_PLST_EVENT &x) {
            // subOrder 0 keeps out the project's final version, which has the same recordId; the
            // rundown is kept out because its id comes from another table.
            return x.recordId == plev.id && x.subOrder == 0 && !isRundown(o, x);
        });
        if (!e) e = newEvent(o, plev.id);
        if (!e) return 0;
        // A row owns itself. Story items and final versions copy this id, which is how the pruning
        // below finds everything that belongs to a deleted row.
        e->ownerEvent = plev.id;
        e->order = word(plev, kIdx);
        // For a clip event in and out come from the PLEV row, not from the clip as with story
        // items. The same clip can so be trimmed differently in each place.
        e->in = word(plev, kFrom);
        e->out = word(plev, kTo);
        e->project = word(plev, kProj);
        e->flags = word(plev, kFlag);
        if (e->project) {
            e->type = KELDEVM_PLST_ETYPE_PROJECT;
            buildStory(o, e);
            continue;
        }
        e->clip = word(plev, kClip);
        if (!e->clip) continue;
        text(plev, kName, e->name);
        e->channel = word(plev, kFlav);
        // When the clip is not held, as at a level that does not resolve content, the event's own
        // name stands in for the clip name.
        const Row clip = rowById(o->clip, e->clip);
        if (clip.rec) {
            text(clip, kName, e->clipName);
            e->clipFlags = word(clip, kFlag);
        } else
            STR_COPY(e->clipName, e->name);
        e->type = KELDEVM_PLST_ETYPE_CLIP;
    }
    QSORT(0, int32_t(eventCount(o)), compareEvents, swapEvents, o);
    // Events of PLEV rows that are gone.
    for (uint32_t i = 0; i < eventCount(o);) {
        const KELDEVM_PLST_EVENT &e = *eventArray(o)[i];
        // Tested by owner, so a deleted project row takes its story items and final version along.
        // Without a PLEV cursor only the rundown remains. Removing keeps the sorted order, so no
        // second sort is needed.
        if (!isRundown(o, e) && (!o->plev || NTM_CURS_RECORD_FIND_BY_ID(o->plev, 0, e.ownerEvent) < 0))
            removeEventAt(o, i);
        else
            i++;
    }
    // Set only now that the list is final, and before the hooks, which read the events through it.
    o->info.eventCount = eventCount(o);
    computeTimes(o);
    // The first finished rebuild makes the object ready and is announced once as CREATED or
    // OPENED. Later ones send LIST, except at level 2, and then INFO.
    if (!o->ready) {
        o->ready = 1;
        callHooks(o, o->created ? KELDEVM_PLST_HOOK_CREATED : KELDEVM_PLST_HOOK_OPENED);
    } else {
        if (o->resolveLevel != 2) callHooks(o, KELDEVM_PLST_HOOK_LIST);
        callHooks(o, KELDEVM_PLST_HOOK_INFO);
    }
    return 1;
}

/* ---- playlist commands ---- */

// The playlist server's messages travel in the sender's byte order, as every
// 'mevm' message does: a server of the other order converts them.
namespace {
// Copying bytes allows any alignment and keeps the host's byte order.
void putWord(uint8_t *p, uint32_t v) { memcpy(p, &v, sizeof v); }
uint32_t getWord(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

// Adds one item to a command, or starts a command when given null; playlistId counts only in that
// first call. The buffer returned belongs to the caller. On failure a command passed in is still
// the caller's to dispose, while one started here is already gone.
MEM_BUF *KELDEVM_PLST_CMD_PREPARE(uint32_t playlistId, MEM_BUF *command, uint32_t kind, uint32_t a, uint32_t b,
                                  uint32_t c)
{
    if (kind != KELDEVM_PLST_CMD_ADD && kind != KELDEVM_PLST_CMD_DELETE && kind != KELDEVM_PLST_CMD_MOVE)
        return nullptr;
    const bool fresh = !command;
    if (fresh) {
        command = MEM_BUF_NEW(kCmdInitial, kCmdInitial);
        if (!command) return nullptr;
        uint8_t head[KELDEVM_PLST_CMD_HEAD];
        putWord(head, playlistId);
        // The count starts at 0 and grows with each item, below.
        putWord(head + 4, 0);
        if (!MEM_BUF_ADD_MEM(command, head, sizeof head)) {
            MEM_BUF_DISPOSE(&command);
            return nullptr;
        }
    }
    const uint32_t size = MEM_BUF_GET_DATASIZE(command);
    if (size < KELDEVM_PLST_CMD_HEAD) return nullptr;
    // Zeroed, so that the words a kind does not use are sent as 0: a delete fills only a, a move a
    // and b, an add all three.
    uint8_t item[KELDEVM_PLST_CMD_ITEM] = {};
    putWord(item, kind);
    putWord(item + 4, a);
    if (kind != KELDEVM_PLST_CMD_DELETE) putWord(item + 8, b);
    if (kind == KELDEVM_PLST_CMD_ADD) putWord(item + 12, c);
    if (!MEM_BUF_ADD_MEM(command, item, sizeof item)) {
        if (fresh) MEM_BUF_DISPOSE(&command);
        return nullptr;
    }
    auto *data = static_cast<uint8_t *>(MEM_BUF_GET_DATA(command));
    // Raised only after the item is in, so count and size agree even when an add fails. Two items
    // make 8 + 32 = 40 bytes and a count of 2.
    putWord(data + 4, getWord(data + 4) + 1);
    return command;
}

int32_t KELDEVM_PLST_CMD_EXECUTE(const MEM_BUF *command)
{
    if (!command) return 0;
    const uint32_t size = MEM_BUF_GET_DATASIZE(command);
    const auto *data = static_cast<const uint8_t *>(MEM_BUF_GET_DATA(command));
    if (!data || size < KELDEVM_PLST_CMD_HEAD) return 0;
    const uint32_t n = getWord(data + 4);
    // Both tests are needed: for a count of 2, 47 bytes pass the division (39 / 16 = 2) and fail
    // on the remainder of 7. An empty command is refused as well.
    if (!n || (size - KELDEVM_PLST_CMD_HEAD) / KELDEVM_PLST_CMD_ITEM != n ||
        (size - KELDEVM_PLST_CMD_HEAD) % KELDEVM_PLST_CMD_ITEM) {
        CP_CORE_ERRORC("[PLST] Malformed playlist command", -1, nullptr);
        return 0;
    }
    // The command is not consumed, so the caller still has to dispose it.
    return KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_PLST_CMD_CODE, data, size, nullptr, 0, 0);
}

void KELDEVM_PLST_CMD_DISPOSE(MEM_BUF **command)
{
    if (command && *command) MEM_BUF_DISPOSE(command);
}

namespace {
// Prepares, sends and disposes a command of one item. A result of 1 means that it was sent, not
// that it was applied: the object's list changes only with a later rebuild.
int32_t sendOne(const KELDEVM_PLST *o, uint32_t kind, uint32_t a, uint32_t b, uint32_t c)
{
    if (!o) return 0;
    MEM_BUF *cmd = KELDEVM_PLST_CMD_PREPARE(o->info.recordId, nullptr, kind, a, b, c);
    if (!cmd) return 0;
    const int32_t sent = KELDEVM_PLST_CMD_EXECUTE(cmd);
    KELDEVM_PLST_CMD_DISPOSE(&cmd);
    return sent ? 1 : 0;
}
}  // namespace

int32_t KELDEVM_PLST_EVENT_ADD(KELDEVM_PLST *o, uint32_t thingType, uint32_t recordId, uint32_t beforeId)
{
    return sendOne(o, KELDEVM_PLST_CMD_ADD, thingType, recordId, beforeId);
}
int32_t KELDEVM_PLST_EVENT_DEL(KELDEVM_PLST *o, uint32_t plevId)
{
    return sendOne(o, KELDEVM_PLST_CMD_DELETE, plevId, 0, 0);
}
int32_t KELDEVM_PLST_EVENT_MOVE(KELDEVM_PLST *o, uint32_t plevId, uint32_t beforeId)
{
    return sendOne(o, KELDEVM_PLST_CMD_MOVE, plevId, beforeId, 0);
}

/* ---- event status ---- */

void KELDEVM_PLST_STATUS_MESSAGE(const KELDEVM_PLST *o, const KELDEVM_PLST_EVENT *e, int32_t status, uint8_t extra,
                                 uint8_t out[KELDEVM_PLST_STATUS_SIZE])
{
    // Cleared first, so the three bytes after extra go out as 0, and a missing object or event
    // gives an all-zero message.
    memset(out, 0, KELDEVM_PLST_STATUS_SIZE);
    if (!o || !e) return;
    // Words at 0, 4, 8, 12, 16 and 20, then extra at 24. For an event that has no project, story
    // item or clip, the word concerned is 0.
    putWord(out, o->handle);
    putWord(out + 4, o->info.recordId);
    putWord(out + 8, e->project);
    putWord(out + 12, e->storyItemId);
    putWord(out + 16, e->clip);
    putWord(out + 20, uint32_t(status));
    out[24] = extra;
}

int32_t KELDEVM_PLST_EVENT_STATUS(const KELDEVM_PLST *o, const KELDEVM_PLST_EVENT *e, int32_t status, uint8_t extra)
{
    // This one status is dropped here with a 0 return and no message is built.
    constexpr int32_t kNeverSent = 1;
    if (!o || !e || status == kNeverSent) return 0;
    uint8_t msg[KELDEVM_PLST_STATUS_SIZE];
    KELDEVM_PLST_STATUS_MESSAGE(o, e, status, extra, msg);
    return KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_PLST_STATUS_CODE, msg, sizeof msg, nullptr, 0, 0);
}

/* ---- opening and the cursors ---- */

namespace {

constexpr uint32_t kEventBase = CP_FOURCC("KLDE"), kContentBase = CP_FOURCC("KLDC");
constexpr uint32_t kPlstTable = CP_FOURCC("PLST"), kPlevTable = CP_FOURCC("PLEV"), kProjTable = CP_FOURCC("PROJ"),
                   kClipTable = CP_FOURCC("CLIP"), kPritTable = CP_FOURCC("PRIT");
// The field of PLEV rows that names their playlist; its code is the same as that of the PLST
// table.
constexpr uint32_t kDate = CP_FOURCC("DATE"), kDura = CP_FOURCC("DURA"), kPlstField = CP_FOURCC("PLST");
constexpr uint32_t kCursorFlags = NTM_CURS_F_MOUNT_NO_WAIT | NTM_CURS_F_RAW;
// contentHook acts on raw echoes for this cursor only, to notice story items that are not in its
// rows yet.
constexpr uint32_t kPritFlags = kCursorFlags | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW_ECHO;
constexpr uint32_t kDeferFrames = 15;
constexpr uint32_t kNoticeLevel = 2;
const char kLocation[] = "KELD EVM";

// The fetch now awaited. contentHook compares it with the cursor that reports, so a late answer
// from another cursor does not push the chain on.
enum : uint8_t { kStageNone, kStageProj, kStagePrit, kStageClip };

// Only these levels fetch projects, story items and clips; at the others the list is built from
// PLEV at once.
bool resolvesContent(uint32_t level) { return level == 1 || level == 4 || level == 5; }

KELDEVM_PLST *objectOf(uintptr_t handle)
{
    // Hooks and delays hold the handle, never the object's address, so that one which fires after
    // the close gets null here.
    for (KELDEVM_PLST *o = gKELDEVM_PLSTS; o; o = o->next)
        if (o->handle == handle) return o;
    return nullptr;
}

void notice(const KELDEVM_PLST *o, const char *text)
{
    char info[256];
    CP_CORE_MESSAGEC(text, 0, labelInfo(o, info), kLocation, 0, kNoticeLevel);
}

// The server would not open one of the object's cursors (the user's rights
// on that table): the playlist stays unready, and the user hears why.
void refused(const KELDEVM_PLST *o, uint32_t id)
{
    char table[5] = {};
    // The high byte comes first, so the code of PLEV prints as "PLEV".
    for (int k = 0; k < 4; k++) table[k] = char(id >> (24 - 8 * k));
    char info[96];
    snprintf(info, sizeof info, "table %s of playlist %u", table, o ? o->info.recordId : 0);
    CP_CORE_MESSAGEC("[PLST] The server refused to open the playlist's records", -1, info, kLocation, 0,
                     CP_MSG_LEVEL_ERROR);
}

void readPlaylist(KELDEVM_PLST *o, const Row &r)
{
    text(r, kName, o->info.name);
    const NTM_FIELD *f = fieldOf(r.c, kDura);
    if (f && f->size >= sizeof(CPD) && NTM_FIELD_FILLED(r.rec, f)) memcpy(&o->info.duration, r.rec + f->offset, sizeof(CPD));
    // The label contains the name, which may just have changed.
    _KELDEVM_PLST_LABEL(o);
}

bool busy(const NTM_CURS *c) { return c && c->pendingCount; }

void queryDone(KELDEVM_PLST *o)
{
    // Cleared before the rebuild: a hook called from it that asks for another one then starts it
    // directly instead of having it put off.
    o->fetching = 0;
    o->stage = kStageNone;
    // The rows just fetched are already out of date, so no list is built from them; delayDue will
    // run the chain again.
    if (o->delay) {
        notice(o, "[PLST] Playlist Re-Query Already Scheduled");
        return;
    }
    KELDEVM_PLST_REBUILD_FROM_CURSORS(o);
}

void addId(std::vector<uint32_t> &ids, uint32_t id)
{
    // An empty link is no id to fetch.
    if (id) ids.push_back(id);
}

// The clips of the PLEV rows, of the projects' final versions and of the
// story items, in one fetch, so that no fetch replaces another's clips.
void fetchClips(KELDEVM_PLST *o)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0, n = rowCount(o->plev); i < n; i++) addId(ids, word(rowAt(o->plev, i), kClip));
    for (uint32_t i = 0, n = rowCount(o->proj); i < n; i++) addId(ids, word(rowAt(o->proj, i), kClip));
    for (uint32_t i = 0, n = rowCount(o->prit); i < n; i++) addId(ids, word(rowAt(o->prit, i), kClip));
    // With nothing to fetch no answer would ever come, so the chain is ended here.
    if (ids.empty() || !o->clip) return queryDone(o);
    NTM_CURS_QUERY_ABORT(o->clip, 0);
    NTM_CURS_DATA_DISPOSE(o->clip, 0);
    // Set before the fetch, so that an answer arriving within the call already finds its stage.
    o->stage = kStageClip;
    // A fetch that cannot start must not leave fetching set, or later rebuilds would only be put
    // off. The list is then built without these clips.
    if (!NTM_CURS_FETCH_BY_ID(o->clip, ids.data(), uint32_t(ids.size()), 0, 0)) queryDone(o);
}

// The story items of every project held, by queries whose PROJ key holds
// at most 50 projects as alternatives, one after another; the rows of all
// of them are the PRIT cursor's list at the end.
constexpr uint32_t kProjectsPerQuery = 50;
// Collects across queries: next is the first project not yet asked for, rows holds the raw records
// one after another, and count tells how many there are.
struct Stories {
    std::vector<uint32_t> projects;
    size_t next = 0;
    std::vector<uint8_t> rows;
    uint32_t count = 0;
};
std::map<uint32_t, Stories> sStories;   // by object handle, while a fetch runs

bool queryStories(KELDEVM_PLST *o, Stories &st)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&o->prit->desc);
    bool ok = q != nullptr;
    // 120 projects make three queries, of 50, 50 and 20, with next at 50, 100 and 120 afterwards.
    const size_t end = std::min(st.projects.size(), st.next + kProjectsPerQuery);
    for (size_t i = st.next; ok && i < end; i++)
        ok = i > st.next ? NTM_QUERY_ADD_KEY_VALUE(&q, kProj, NTM_KEY_EQUAL, &st.projects[i], nullptr, 1) != 0
                         : NTM_QUERY_SET_KEY_VALUE(q, kProj, NTM_KEY_EQUAL, &st.projects[i], nullptr) != 0;
    // Moved on before the query starts, because an answer within that call may erase st; st is not
    // used after it.
    st.next = end;
    ok = ok && NTM_CURS_QUERY(o->prit, q, 0);
    // Disposed here whether or not the query started.
    if (q) NTM_QUERY_DISPOSE(&q);
    return ok;
}

void fetchStories(KELDEVM_PLST *o)
{
    const uint32_t n = rowCount(o->proj);
    // With no projects there are no story items to ask for, and the chain goes on to the clips.
    if (!n || !o->prit) return fetchClips(o);
    NTM_CURS_QUERY_ABORT(o->prit, 0);
    NTM_CURS_DATA_DISPOSE(o->prit, 0);
    Stories &st = sStories[o->handle];
    // Clears what an earlier fetch of the same object may have left.
    st = Stories{};
    for (uint32_t i = 0; i < n; i++) st.projects.push_back(rowAt(o->proj, i).id);
    o->stage = kStagePrit;
    if (!queryStories(o, st)) {
        sStories.erase(o->handle);
        fetchClips(o);
    }
}

void forgetStories(uint32_t handle) { sStories.erase(handle); }

// One query of story items done: the next, or all rows into the cursor.
void storiesDone(KELDEVM_PLST *o)
{
    auto it = sStories.find(o->handle);
    // No collection is running for this object, so only the clips remain.
    if (it == sStories.end()) return fetchClips(o);
    Stories &st = it->second;
    const uint32_t n = rowCount(o->prit), size = o->prit->desc.d.recordSize;
    if (n) {
        const uint8_t *first = NTM_CURS_RECORD_GET_Nth(o->prit, 0, 0);
        // Taken before the next query replaces the cursor's rows. The records are copied in one
        // piece, so 3 rows of 64 bytes add 192.
        st.rows.insert(st.rows.end(), first, first + size_t(n) * size);
        st.count += n;
    }
    // If the next query cannot start, the rows collected so far are used.
    if (st.next < st.projects.size() && queryStories(o, st)) return;
    // With up to 50 projects there was one query and the cursor still holds its rows. From 51 on
    // it holds only the last query's rows, so the whole collection is put in.
    if (st.next > kProjectsPerQuery) NTM_CURS_FOUND_SET(o->prit, st.rows.data(), st.count, 1);
    sStories.erase(it);
    fetchClips(o);
}

void rebuildStart(KELDEVM_PLST *o)
{
    // Set first: from here until queryDone, further requests are put off rather than started on
    // top of this chain.
    o->fetching = 1;
    if (!resolvesContent(o->resolveLevel) || !o->proj) return queryDone(o);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0, n = rowCount(o->plev); i < n; i++) addId(ids, word(rowAt(o->plev, i), kProj));
    NTM_CURS_DATA_DISPOSE(o->proj, 0);
    // PROJ is empty by now, so fetchStories passes straight on to the clips.
    if (ids.empty()) return fetchStories(o);
    o->stage = kStageProj;
    if (!NTM_CURS_FETCH_BY_ID(o->proj, ids.data(), uint32_t(ids.size()), 0, 0)) fetchStories(o);
}

int32_t delayDue(int32_t result, uintptr_t handle)
{
    KELDEVM_PLST *o = objectOf(handle);
    if (!o) return 0;
    // The delay is spent; while the link were still set, queryDone would wait for it and never
    // build the list.
    o->delay = nullptr;
    if (result != 0) return 0;   // aborted
    notice(o, "[PLST] Playlist Query Again Now");
    rebuildStart(o);
    return 0;
}

int32_t plevHook(NTM_CURS *c, int32_t code, void *, uintptr_t handle)
{
    KELDEVM_PLST *o = objectOf(handle);
    if (!o) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: {
        // Stored here too, because the mount may be reported before NTM_CURS_NEW has returned the
        // cursor to plstHook.
        o->plev = c;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        const uint32_t id = o->info.recordId;
        if (q && NTM_QUERY_SET_KEY_VALUE(q, kPlstField, NTM_KEY_EQUAL, &id, nullptr)) NTM_CURS_QUERY(c, q, 0);
        // Kept: rows the playlist server adds later join the list by it.
        NTM_CURS_SET_QUERY(c, q);
        break;
    }
    case NTM_CURS_MSG_QUERY_DONE: _KELDEVM_PLST_REBUILD(o); break;
    case NTM_CURS_MSG_MOUNT_REFUSED: refused(o, kPlevTable); break;
    // Events written elsewhere, added (their echo received outside a
    // query), changed or deleted, rebuild the list.
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_ECHO_LIST_MODIFIED:
    case NTM_CURS_MSG_ECHO_LIST_DELETED:
        // While a query is pending its QUERY_DONE starts the rebuild anyway, and before the first
        // list there is nothing to refresh.
        if (!busy(c) && o->ready) _KELDEVM_PLST_REBUILD(o);
        break;
    default: break;
    }
    return 0;
}

// A story item inserted, modified or deleted elsewhere concerns the list
// when it belongs to a project held, or is one of the items held.
bool storyTouched(const KELDEVM_PLST *o, const NTM_CURS *c, int32_t code, const NTM_CURS_HOOK_PARAM *p)
{
    if (!p || !p->item || !p->count) return false;
    // A delete brings record ids, whereas an insert or a modify brings whole records of recordSize
    // bytes; the same pointer is read in two ways.
    if (code == NTM_CURS_MSG_RAW_DELETE) {
        const auto *ids = reinterpret_cast<const uint32_t *>(p->item);
        for (uint32_t i = 0; i < p->count; i++)
            if (NTM_CURS_RECORD_FIND_BY_ID(c, 0, ids[i]) >= 0) return true;
        return false;
    }
    const auto *records = reinterpret_cast<const uint8_t *>(p->item);
    for (uint32_t i = 0; i < p->count; i++) {
        const Row r{c, records + size_t(i) * c->desc.d.recordSize, 0};
        const uint32_t project = word(r, kProj);
        if (project && o->proj && NTM_CURS_RECORD_FIND_BY_ID(o->proj, 0, project) >= 0) return true;
    }
    return false;
}

int32_t contentHook(NTM_CURS *c, int32_t code, void *param, uintptr_t handle)
{
    KELDEVM_PLST *o = objectOf(handle);
    if (!o) return 0;
    const bool raw = code == NTM_CURS_MSG_RAW_INSERT || code == NTM_CURS_MSG_RAW_MODIFY || code == NTM_CURS_MSG_RAW_DELETE;
    if (code == NTM_CURS_MSG_MOUNT_REFUSED) return refused(o, c == o->prit ? kPritTable : c->desc.d.tableId), 0;
    if (raw) {
        if (c == o->prit && o->ready && storyTouched(o, c, code, static_cast<const NTM_CURS_HOOK_PARAM *>(param)))
            _KELDEVM_PLST_REBUILD(o);
        return 0;
    }
    // A step of the chain: PROJ leads to the story items, PRIT to the clips, CLIP to the rebuild.
    // Each step waits until its cursor has no query pending.
    if (code == NTM_CURS_MSG_QUERY_DONE && o->fetching && !busy(c)) {
        if (c == o->proj && o->stage == kStageProj) fetchStories(o);
        else if (c == o->prit && o->stage == kStagePrit) storiesDone(o);
        else if (c == o->clip && o->stage == kStageClip) queryDone(o);
    } else if ((code == NTM_CURS_MSG_CHANGED || code == NTM_CURS_MSG_ECHO_LIST_MODIFIED) && !busy(c) && o->ready &&
               !o->fetching)
        _KELDEVM_PLST_REBUILD(o);
    return 0;
}

void fetchPlaylist(KELDEVM_PLST *o, NTM_CURS *c)
{
    const uint32_t id = o->info.recordId;
    NTM_CURS_FETCH_BY_ID(c, &id, 1, 0, 0);
}

int32_t plstHook(NTM_CURS *c, int32_t code, void *param, uintptr_t handle)
{
    KELDEVM_PLST *o = objectOf(handle);
    if (!o) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        o->plst = c;
        // The id is stored as soon as the new record has one, so a second mount of this cursor
        // fetches the playlist instead of inserting another.
        if (o->created && !o->info.recordId) {
            if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) break;
            o->info.recordId = NTM_CURS_RECORD_GET_ID(c, 1, 0);
            CPT now{};
            CP_ASYNC_CLOCK_TIME(&now);
            // The length byte is written too, hence the + 1: "News" takes 5 bytes.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, o->info.name, uint32_t(o->info.name[0]) + 1, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDate, 0, &now, sizeof now, 0);
            NTM_CURS_SELECTION_INSERT(c, 0);
        } else
            fetchPlaylist(o, c);
        break;
    case NTM_CURS_MSG_INSERTED:
        if (p && p->flag) fetchPlaylist(o, c);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED: refused(o, kPlstTable); break;
    case NTM_CURS_MSG_QUERY_DONE: {
        const Row r = rowById(c, o->info.recordId);
        if (!r.rec) {
            CP_CORE_ERRORC("Hefty Error", -1, "Playlistje");
            break;
        }
        readPlaylist(o, r);
        // PLEV is opened once, and only when the playlist's own row has been read: its query needs
        // the record id, which a created playlist did not have at first.
        if (!o->plev) {
            NTM_CURS *plev =
                NTM_CURS_NEW(kEventBase, kPlevTable, kCursorFlags, o->eventConn, plevHook, o->handle);
            if (plev) o->plev = plev;
        }
        break;
    }
    case NTM_CURS_MSG_CHANGED: {
        const Row r = rowById(c, o->info.recordId);
        // When the row is no longer held, the last name and duration stay, but the hooks are still
        // told.
        if (r.rec) readPlaylist(o, r);
        callHooks(o, KELDEVM_PLST_HOOK_INFO);
        break;
    }
    case NTM_CURS_MSG_ECHO_REMOVED:
        // The playlist itself was deleted. Its events go before the hooks hear of it, but the
        // object stays until its holder closes it.
        if (p && p->recordId == o->info.recordId) {
            _KELDEVM_PLST_FREE_EVENTS(o);
            callHooks(o, KELDEVM_PLST_HOOK_DELETED);
        }
        break;
    default: break;
    }
    return 0;
}

KELDEVM_PLST *openCursors(KELDEVM_PLST *o)
{
    if (!o) return nullptr;
    if (KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET()) {
        o->eventConn = ctx->conn[KELDACM_CONN_EVENT];
        o->contentConn = ctx->conn[KELDACM_CONN_CONTENT];
    }
    const uint32_t level = o->resolveLevel;
    const uintptr_t h = o->handle;
    if (resolvesContent(level))
        o->prit = NTM_CURS_NEW(kContentBase, kPritTable, kPritFlags, o->contentConn, contentHook, h);
    if (resolvesContent(level) || level == 3) {
        o->clip = NTM_CURS_NEW(kContentBase, kClipTable, kCursorFlags, o->contentConn, contentHook, h);
        o->proj = NTM_CURS_NEW(kContentBase, kProjTable, kCursorFlags, o->contentConn, contentHook, h);
    }
    // Mounting a local cursor tells its hook at once, which fetches the row.
    NTM_CURS *plst = NTM_CURS_NEW(kEventBase, kPlstTable, kCursorFlags, o->eventConn, plstHook, h);
    if (!plst) {
        CP_CORE_ERRORC("[PLST] Cannot open the playlist", -1, nullptr);
        // Frees the object and the cursors opened so far, so the caller gets null and has nothing
        // to close.
        KELDEVM_PLST_CLOSE(o);
        return nullptr;
    }
    o->plst = plst;
    return o;
}

}  // namespace

void _KELDEVM_PLST_REBUILD(KELDEVM_PLST *o)
{
    if (!o) return;
    // There are three cases: nothing running, start now; a chain running and a delay set, do
    // nothing; a chain running without a delay, set one of 15 frames. Ten changes during one fetch
    // so cost a single further query.
    if (!o->fetching) return rebuildStart(o);
    if (o->delay) return notice(o, "[PLST] Playlist Query Already Scheduled");
    notice(o, "[PLST] Playlist Query Again Later");
    CPD wait{};
    CPD_MAKE_FROM_FRAMES(&wait, kDeferFrames);
    CP_ASYNC_NEW_DELAY(&o->delay, 0, &wait, delayDue, o->handle);
}

KELDEVM_PLST *KELDEVM_PLST_OPEN(uint32_t playlistId, uint32_t resolveLevel, KELDEVM_PLST_HOOK hook, uintptr_t refcon)
{
    // Id 0 would make _KELDEVM_PLST_NEW treat this as a playlist to create.
    if (!playlistId) return nullptr;
    return openCursors(_KELDEVM_PLST_NEW(playlistId, resolveLevel, nullptr, hook, refcon));
}

KELDEVM_PLST *KELDEVM_PLST_CREATE(const uint8_t *name, uint32_t resolveLevel, KELDEVM_PLST_HOOK hook,
                                  uintptr_t refcon)
{
    // The new record id is in the object's info only after the PLST cursor has been mounted; wait
    // for the CREATED hook before using it.
    return openCursors(_KELDEVM_PLST_NEW(0, resolveLevel, name, hook, refcon));
}

/* ---- writing back, the object hook ---- */

int32_t KELDEVM_PLST_EVENT_SET_DATA(KELDEVM_PLST *o, const KELDEVM_PLST_EVENT *e, uint32_t what)
{
    if (!o || !e) return 0;
    // A story item is written to its PRIT row and a clip event to its PLEV row. The other types
    // have no row to write here and give 0.
    NTM_CURS *c = e->type == KELDEVM_PLST_ETYPE_STORY_ITEM ? o->prit
                  : e->type == KELDEVM_PLST_ETYPE_CLIP     ? o->plev
                                                           : nullptr;
    if (!c) return 0;
    // Without fill flags the fields left out could not be kept: refused.
    if (!NTM_DESC_HAS_FILL_FLAGS(&c->desc) || !NTM_CURS_SELECTION_CREATE(c, 1, 0)) {
        char info[256];
        CP_CORE_ERRORC("[PLST] Cannot write the event back", -1, labelInfo(o, info));
        return 0;
    }
    // Every field of the record must be either set or marked as kept. The id says which row is
    // meant; a field not chosen in what keeps its stored value.
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) {
        const uint32_t id = c->desc.fields[i].fieldId;
        if (id == NTM_HEADER_ID)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, id, 0, &e->recordId, sizeof e->recordId, NTM_CURS_SET_QUIET);
        else if (id == kName && (what & KELDEVM_PLST_SET_NAME))
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, id, 0, e->name, uint32_t(e->name[0]) + 1, NTM_CURS_SET_QUIET);
        else if (id == kFlav && (what & KELDEVM_PLST_SET_CHANNEL))
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, id, 0, &e->channel, sizeof e->channel, NTM_CURS_SET_QUIET);
        else
            NTM_CURS_FIELD_SET_FLAGS(c, 1, id, 0, NTM_FILL_KEEP, NTM_FILL_KEEP);
    }
    const int32_t ok = NTM_CURS_SELECTION_MODIFY(c, 0);
    // The record built in list 1 is dropped whether or not the write went through.
    NTM_CURS_DATA_DISPOSE(c, 1);
    return ok ? 1 : 0;
}

int32_t _KELDEVM_PLST_IMC_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (code != KELDACM_EVENT_PLAYLIST_DONE || !data || size != sizeof(uint32_t)) return 0;
    auto *bytes = static_cast<uint8_t *>(data);
    uint32_t id;
    memcpy(&id, bytes, sizeof id);
    // A message from a host of the other byte order is first passed in this mode, to be converted
    // in place: 0x05000000 becomes 0x00000005. No rebuild is started here.
    if (mode == KELD_IMC_MODE_SWAP_EVENT) {
        id = __builtin_bswap32(id);
        memcpy(bytes, &id, sizeof id);
        return 1;
    }
    if (mode != KELD_IMC_MODE_EVENT || !id) return 0;
    // A rebuild may tell hooks that close objects: by handle, one by one.
    std::vector<uint32_t> handles;
    for (KELDEVM_PLST *o = gKELDEVM_PLSTS; o; o = o->next)
        if (o->info.recordId == id && o->plst) handles.push_back(o->handle);
    // Each handle is looked up again just before use, so an object closed by an earlier rebuild's
    // hook is skipped.
    for (uint32_t h : handles)
        if (KELDEVM_PLST *o = objectOf(h)) _KELDEVM_PLST_REBUILD(o);
    return 0;
}

int32_t KELDEVM_PLST_DELETE(uint32_t playlistId)
{
    // Works only where the event base is found in this process.
    if (!playlistId || !NTM_BASE_FIND(kEventBase)) return 0;
    constexpr uint32_t flags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
    NTM_CURS *events = NTM_CURS_NEW(kEventBase, kPlevTable, flags, nullptr, nullptr, 0);
    // The events go first, so that a playlist row is not removed ahead of them. A failure here is
    // logged and the playlist row is still tried; the return value speaks for that row alone.
    if (events && KELDCOM_ROWS_WHERE(events, kPlstField, playlistId) && NTM_CURS_RECORD_COUNT(events, 0) &&
        (!NTM_CURS_RECORD_DELETE(events, 0, 1) || !NTM_CURS_DELETED_DELETE(events, 1)))
        CP_CORE_ERRORC("[PLST] The playlist's events could not be deleted", -1, "Playlistje");
    NTM_CURS_DISPOSE(&events);
    NTM_CURS *row = NTM_CURS_NEW(kEventBase, kPlstTable, flags, nullptr, nullptr, 0);
    uint32_t id = playlistId;
    // Each step runs only if the one before it worked, and exactly one row must have been found,
    // so an unknown id gives 0.
    const bool gone = row && NTM_CURS_FETCH_BY_ID(row, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(row, 0) == 1 &&
                      NTM_CURS_RECORD_DELETE(row, 0, 1) && NTM_CURS_DELETED_DELETE(row, 1);
    NTM_CURS_DISPOSE(&row);
    return gone ? 1 : 0;
}
