/*
 * mosglue.cpp -- the newsroom glue's life cycle, its media-object list and
 * the driver hook that turns driver events into media-object messages and
 * their answers into the driver's (mosglue.h).
 *
 * Answers: a chained event stops at the first object that refuses (0);
 * otherwise the last object's answer is translated, 1 done -> 2, 2
 * postponed -> 3, anything else 0. A story event translates 1 -> 2 only.
 * With no objects the running-order events are done (2): the driver keeps
 * its own copy of the running orders either way.
 */
#include <cstring>

#include "comm/address.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "mos/mos.h"
#include "mos/mosdrv.h"
#include "mos/mosglue.h"
#include "mos/mosro.h"

KELD_MOS_GLUE *gKELD_MOS;
KELD_MOS_OBJECT_MODULES gKELD_MOS_OBJECTS;

namespace {

const uint8_t kFolderName[] = "\x03MOS";
const uint8_t kLocation[] = "\x03MOS";
constexpr char kVersion[] = "V 1.6.3.1";
constexpr char kManufacturer[] = "Quorvantelbrix B.V.";
constexpr char kModel[] = "KELD Zorezirevu Media Object Server";
constexpr char kNotAvailable[] = "n/a";
const uint8_t kCommitted[] = "\x08" "commited";   // the item id of a committed story's status
constexpr int16_t kNoticeList = 3390;
constexpr uint32_t kPropertyVersion = 0, kPropertyModel = 1;

KELD_MOS_MEDIA_OBJECT *nextOf(const KELD_MOS_MEDIA_OBJECT *e)
{
    return reinterpret_cast<KELD_MOS_MEDIA_OBJECT *>(e->link.next);
}

// Every object gets the message; the next entry is taken before each call,
// since an object may remove its own.
void sendAll(KELD_MOS_GLUE *g, uint32_t message, uintptr_t data, uintptr_t x, uintptr_t y)
{
    for (KELD_MOS_MEDIA_OBJECT *e = g->objects; e;) {
        KELD_MOS_MEDIA_OBJECT *next = nextOf(e);
        _KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(g, e, message, data, x, y);
        e = next;
    }
}

// The objects in order until one answers 1: whether one did.
bool firstTaker(KELD_MOS_GLUE *g, uint32_t message, uintptr_t a, uintptr_t b, uintptr_t c)
{
    for (KELD_MOS_MEDIA_OBJECT *e = g->objects; e; e = nextOf(e))
        if (_KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(g, e, message, a, b, c) == KELD_MOS_OBJ_DONE) return true;
    return false;
}

enum class Chain { RunningOrder, Story, Request };

int32_t chained(KELD_MOS_GLUE *g, Chain kind, uint32_t message, uintptr_t a, uintptr_t b, uintptr_t c)
{
    if (!g->objects) return kind == Chain::Request ? MOS_ANSWER_REFUSED : MOS_ANSWER_DONE;
    uint32_t last = KELD_MOS_OBJ_REFUSED;
    for (KELD_MOS_MEDIA_OBJECT *e = g->objects; e; e = nextOf(e)) {
        last = _KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(g, e, message, a, b, c);
        if (last == KELD_MOS_OBJ_REFUSED) return MOS_ANSWER_REFUSED;
    }
    if (last == KELD_MOS_OBJ_DONE) return MOS_ANSWER_DONE;
    if (last == KELD_MOS_OBJ_POSTPONED && kind == Chain::RunningOrder) return MOS_ANSWER_LATER;
    return MOS_ANSWER_REFUSED;
}

// A request of all objects: every object is asked to begin, then told how
// the pass went. In list mode each object that accepted counts down once
// it has appended its objects (_KELD_MOS_LIST_ALL_CAN_SEND_DONE).
int32_t listAllPass(KELD_MOS_GLUE *g, bool listMode, uintptr_t b, uintptr_t c)
{
    if (listMode) g->listAllCountdown = 0;
    bool all = true;
    for (KELD_MOS_MEDIA_OBJECT *e = g->objects; e; e = nextOf(e)) {
        const uint32_t r = listMode ? _KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(g, e, KELD_MOS_MSG_LIST_BEGIN, 0, b, c)
                                    : _KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(g, e, KELD_MOS_MSG_ALL_BEGIN, 0, 0, 0);
        if (r == 0) all = false;
        else if (listMode) g->listAllCountdown++;
    }
    if (!g->objects) return MOS_ANSWER_REFUSED;
    const uint32_t end = listMode ? (all ? KELD_MOS_MSG_LIST_END_ACCEPTED : KELD_MOS_MSG_LIST_END_REFUSED)
                                  : (all ? KELD_MOS_MSG_ALL_END_ACCEPTED : KELD_MOS_MSG_ALL_END_REFUSED);
    sendAll(g, end, 0, 0, c);
    return all ? MOS_ANSWER_DONE : MOS_ANSWER_REFUSED;
}

void putText(uintptr_t buffer, const char *text)
{
    if (buffer) STR_C2P(text, reinterpret_cast<uint8_t *>(buffer));
}

// Driver events on running orders and their media-object messages.
struct ChainedEvent {
    uint32_t event;
    uint32_t message;
    Chain kind;
};
constexpr ChainedEvent kChained[] = {
    {MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, Chain::RunningOrder},
    {MOS_EV_RO_DELETE, KELD_MOS_MSG_RO_DELETE, Chain::RunningOrder},
    {MOS_EV_RO_REPLACE, KELD_MOS_MSG_RO_REPLACE, Chain::RunningOrder},
    {MOS_EV_RO_METADATA_REPLACE, KELD_MOS_MSG_RO_METADATA_REPLACE, Chain::RunningOrder},
    {MOS_EV_RO_READY_TO_AIR, KELD_MOS_MSG_RO_READY_TO_AIR, Chain::RunningOrder},
    {MOS_EV_STORIES_APPENDED, KELD_MOS_MSG_STORIES_APPENDED, Chain::RunningOrder},
    {MOS_EV_STORIES_INSERTED, KELD_MOS_MSG_STORIES_INSERTED, Chain::RunningOrder},
    {MOS_EV_STORIES_DELETED, KELD_MOS_MSG_STORIES_DELETED, Chain::RunningOrder},
    {MOS_EV_STORY_MOVED, KELD_MOS_MSG_STORY_MOVED, Chain::RunningOrder},
    {MOS_EV_STORIES_MOVED, KELD_MOS_MSG_STORIES_MOVED, Chain::RunningOrder},
    {MOS_EV_STORY_APPENDED, KELD_MOS_MSG_STORY_APPEND, Chain::Story},
    {MOS_EV_STORY_INSERTED, KELD_MOS_MSG_STORY_INSERT, Chain::Story},
    {MOS_EV_STORY_DELETING, KELD_MOS_MSG_STORY_DELETE, Chain::Story},
    {MOS_EV_STORY_REPLACING, KELD_MOS_MSG_STORY_REPLACE, Chain::Story},
};

// Starts one media object when its bit is set: false when it failed;
// started (optional) tells whether it runs.
bool startObject(KELD_MOS_GLUE *g, uint32_t bit, const KELD_MOS_OBJECT_MODULE *object, const char *which,
                 bool *started)
{
    if (!(g->settings.mediaObjects & bit)) return true;
    if (!object || !object->start) {
        CP_CORE_MESSAGEC("MOS glue: this media object is not in this build and is left out", 0, which, "MOS", 0,
                         CP_MSG_LEVEL_MESSAGE);
        return true;
    }
    if (!object->start(g)) return false;
    if (started) *started = true;
    return true;
}

}   // namespace

void KELD_MOS_INIT(const CP_FSSPEC *modules)
{
    if (gKELD_MOS) return;
    gKELD_MOS = static_cast<KELD_MOS_GLUE *>(MEM_NEW_PTR(sizeof(KELD_MOS_GLUE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!gKELD_MOS) {
        CP_CORE_ERRORC("MOS glue: out of memory", -108, "KELD_MOS_GLUE");
        return;
    }
    KELD_MOS_GLUE *g = gKELD_MOS;
    KELD_MOS_PREFS_LOAD();
    bool v1x = false;
    if (!modules || !FT_GET_DIR_ID(modules, kFolderName, &g->folder, 1) ||
        !startObject(g, KELD_MOS_OBJECT_V1X, gKELD_MOS_OBJECTS.v1x, "version 1.x", &v1x) ||
        !startObject(g, KELD_MOS_OBJECT_V2, gKELD_MOS_OBJECTS.v2, "version 2", nullptr) ||
        !MOS_INIT(_KELD_MOS_HOOK, reinterpret_cast<uintptr_t>(g), 0)) {
        KELD_MOS_KILL();
        return;
    }
    // The version 1.x object holds the NCSs' messages back until it has
    // synchronised with the playout server; without it nothing would ever
    // let them through.
    if (!v1x) MOS_SET_MESSAGE_BLOCK(0);
    uint8_t version[16];
    STR_C2P(kVersion, version);
    CP_CORE_MESSAGE(GETRESSTR(kNoticeList, 1), 0, version, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

void KELD_MOS_KILL(void)
{
    KELD_MOS_GLUE *g = gKELD_MOS;
    if (!g) return;
    sendAll(g, KELD_MOS_MSG_STOP, 0, 0, 0);
    MEM_LLD_DISPOSE(&g->objects);   // entries an object left behind
    MOS_KILL();
    gKELD_MOS = nullptr;
    MEM_DISPOSE_PTR(&g);
}

void KELD_MOS_IDLE(void)
{
    KELD_MOS_GLUE *g = gKELD_MOS;
    if (!g) return;
    sendAll(g, KELD_MOS_MSG_IDLE, 0, 0, 0);
    MOS_IDLE();
}

KELD_MOS_MEDIA_OBJECT *_KELD_MOS_MEDIA_OBJECT_ADD(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT_HOOK hook,
                                                  uintptr_t reference)
{
    if (!glue || !hook || !reference) return nullptr;
    auto *e = static_cast<KELD_MOS_MEDIA_OBJECT *>(
        MEM_LLD_CREATE_BEFORE(&glue->objects, sizeof(KELD_MOS_MEDIA_OBJECT), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!e) return nullptr;
    e->hook = hook;
    e->reference = reference;
    return e;
}

void _KELD_MOS_MEDIA_OBJECT_REMOVE(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry)
{
    if (glue && entry) MEM_LLD_DELETE(entry, &glue->objects);
}

uint32_t _KELD_MOS_MEDIA_OBJECT_SEND_MESSAGE(KELD_MOS_GLUE *glue, KELD_MOS_MEDIA_OBJECT *entry, uint32_t message,
                                             uintptr_t data, uintptr_t x, uintptr_t y)
{
    if (!entry || !entry->hook) return 0;
    return entry->hook(glue, entry, message, data, x, y, entry->reference);
}

int32_t _KELD_MOS_HOOK(const char *, const uint8_t *ncsID, uint32_t event, uintptr_t a, uintptr_t b, uintptr_t c,
                       uintptr_t reference)
{
    auto *g = reinterpret_cast<KELD_MOS_GLUE *>(reference);
    if (!g || g != gKELD_MOS) return MOS_ANSWER_REFUSED;
    const auto ncs = reinterpret_cast<uintptr_t>(ncsID);
    switch (event) {
    case MOS_EV_MANUFACTURER: putText(a, kManufacturer); return 0;
    case MOS_EV_MODEL: putText(a, kModel); return 0;
    case MOS_EV_HW_REV:
    case MOS_EV_DOM:
    case MOS_EV_SN: putText(a, kNotAvailable); return 0;
    case MOS_EV_ID:
        if (a) {
            auto *text = reinterpret_cast<uint8_t *>(a);
            text[0] = 0;
            CLS_GET_LOCAL_IPADR(text, nullptr);
        }
        return 0;
    case MOS_EV_OBJECT_CREATE:
        return firstTaker(g, KELD_MOS_MSG_OBJECT_CREATE, a, b, c) ? MOS_ANSWER_DONE : MOS_ANSWER_REFUSED;
    case MOS_EV_OBJECT_REQUEST:
        return firstTaker(g, KELD_MOS_MSG_OBJECT_REQUEST, a, b, c) ? MOS_ANSWER_LATER : MOS_ANSWER_REFUSED;
    case MOS_EV_ALL_OBJECTS: return listAllPass(g, false, b, c);
    case MOS_EV_ALL_OBJECTS_LIST: return listAllPass(g, true, b, c);
    case MOS_EV_RO_REQUEST: return chained(g, Chain::Request, KELD_MOS_MSG_RO_REQUEST, a, b, 0);
    case MOS_EV_RO_LIST: sendAll(g, KELD_MOS_MSG_RO_LIST, a, 0, c); return 0;
    case MOS_EV_RO_LIST_ALL_ONE: sendAll(g, KELD_MOS_MSG_RO_LIST_ALL_ONE, a, ncs, 0); return 0;
    case MOS_EV_RO_LIST_ALL_END: sendAll(g, KELD_MOS_MSG_RO_LIST_ALL_END, 0, 0, 0); return 0;
    case MOS_EV_UPPER_OPENED: sendAll(g, KELD_MOS_MSG_UPPER_OPENED, ncs, 0, 0); return 0;
    case MOS_EV_UPPER_REOPENED: sendAll(g, KELD_MOS_MSG_UPPER_REOPENED, ncs, 0, 0); return 0;
    case MOS_EV_UPPER_LOST: sendAll(g, KELD_MOS_MSG_UPPER_LOST, ncs, 0, 0); return 0;
    // The driver swapped the stories in its model already, and no media
    // object has a swap message: the swap was made, and is answered so.
    case MOS_EV_STORIES_SWAPPED: return MOS_ANSWER_DONE;
    default: break;
    }
    for (const ChainedEvent &ev : kChained) {
        if (ev.event != event) continue;
        // A story event carries no reply id: the object answers at once.
        return chained(g, ev.kind, ev.message, a, b, ev.kind == Chain::Story ? 0 : c);
    }
    return MOS_ANSWER_REFUSED;   // time (the driver's own), roCtrl and unknown codes
}

int32_t _KELD_MOS_LIST_ALL_CAN_SEND_DONE(void)
{
    KELD_MOS_GLUE *g = gKELD_MOS;
    if (!g) return 0;
    if (g->listAllCountdown == 0) return 1;
    return --g->listAllCountdown == 0;
}

int32_t _KELD_MOS_SEND_RO_ITEM_STATUS(const uint8_t *roID, const uint8_t *storyID, const uint8_t *itemID,
                                      uint32_t status, const CPT *time, const uint8_t *objID)
{
    if (!roID || !storyID || !itemID || !time) return 0;
    MOS_RUNNING_ORDER *ro = MOS_RO_FIND_BY_ID(roID);
    MOS_STORY *story = ro ? MOS_RO_STORY_FIND_BY_ID(ro, storyID) : nullptr;
    if (!story) return 0;
    MOS_ITEM *item = MOS_RO_STORY_ITEM_FIND_BY_ID(story, itemID);
    if (!item && STR_COMPARE(itemID, kCommitted) != 0) return 0;
    return MOS_SEND_RO_ITEM_STATUS(ro->ncsID, ro, story, item, status, time, objID);
}

int32_t KELD_MOS_PROPERTY_GET(uint32_t property, uint8_t *text)
{
    if (!gKELD_MOS || !text) return 0;
    switch (property) {
    case kPropertyVersion: STR_C2P(kVersion, text); return 1;
    case kPropertyModel: STR_C2P(kModel, text); return 1;
    default: return 0;
    }
}
