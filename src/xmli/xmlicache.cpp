/*
 * xmlicache.cpp -- the XML interface's object cache (see xmlicache.h).
 */
#include "xmli/xmlicache.h"

#include <cstdio>
#include <cstring>

#include "app/clmsess.h"
#include "comm/xmlparse.h"
#include "content/markerobj.h"
#include "content/project.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/strings.h"

// Keeps parsers, project objects and marker objects in one linked list, so that a later request
// can reuse them. An owner allocates a controller, starts selections or queries on it, hears the
// outcome through its hook and frees it. Project and marker notices come back through hooks that
// look the controller up by id and update its loaded flags before telling the owner. Freeing
// returns a controller to the idle ones and restarts a single delay, whose pass disposes old idle
// controllers; one marked by a failure or a change of user is disposed on release instead.
KELD_XMLI_OBJECT_CONTROLLER *gKELD_XMLI_OBJECT_CONTROLLERs;
CP_ASYNC_REC *gKELD_XMLI_OBJECT_CONTROLLER_DELAY;

namespace {

constexpr const char *kLocation = "KELD XMLI";
constexpr const char *kParserName = "KELD XML Interface";
constexpr uint32_t kProjectOpenFlags = KELD_COM_PROJECT_F_HIDE_8;

// Incremented before use, so the first controller gets 1 and 0 stays free to mean no controller.
uint32_t sNextId;

KELD_XMLI_OBJECT_CONTROLLER *byId(uint32_t id)
{
    // A controller being disposed has id 0 while still in the list; refusing 0 keeps it from being
    // found.
    if (!id) return nullptr;
    for (auto *c = gKELD_XMLI_OBJECT_CONTROLLERs; c; c = reinterpret_cast<KELD_XMLI_OBJECT_CONTROLLER *>(c->link.next))
        if (c->id == id) return c;
    return nullptr;
}

KELD_XMLI_OBJECT_CONTROLLER *nextOf(const KELD_XMLI_OBJECT_CONTROLLER *c)
{
    // The link is the structure's first member, so a link address is also the controller's
    // address.
    return reinterpret_cast<KELD_XMLI_OBJECT_CONTROLLER *>(c->link.next);
}

void notify(KELD_XMLI_OBJECT_CONTROLLER *c, uint32_t event, const void *data)
{
    // The owner may free the controller from inside its hook, which can dispose it. Callers
    // therefore change all state first and do not touch the controller after this call.
    if (c->hook) c->hook(event, c, data, 0, c->refcon);
}

// The object failed to load its selection (text: length-prefixed, or null):
// the owner hears it, and the object is not kept after this use.
void failed(KELD_XMLI_OBJECT_CONTROLLER *c, const uint8_t *text)
{
    c->selectionLoaded = 0;
    c->disposeOnRelease = 1;
    // 256 bytes hold the longest length-prefixed text, 255 characters, and the closing zero.
    // Without a text the owner gets an empty string.
    char plain[256] = "";
    if (text) STR_P2C(text, plain);
    notify(c, KELD_XMLI_OBJ_EV_FAILED, plain);
}

// The project object's notices (refcon: the controller's id).
uint32_t projectHook(uint32_t, uint32_t message, void *data, uintptr_t extra, uintptr_t refcon)
{
    KELD_XMLI_OBJECT_CONTROLLER *c = byId(uint32_t(refcon));
    if (!c || !c->inUse) return 0;
    switch (message) {
    case KELD_COM_PROJECT_MSG_LOAD: {
        // A notice without data counts as status 1, a failed load.
        const uint8_t status = data ? *static_cast<const uint8_t *>(data) : 1;
        if (status == 0) {
            // Set before the owner is told, so selecting the same project again from within the
            // hook is answered at once.
            c->selectionLoaded = 1;
            notify(c, KELD_XMLI_OBJ_EV_SELECTED, nullptr);
            break;
        }
        // On a failed load the extra argument carries the address of the length-prefixed reason.
        failed(c, reinterpret_cast<const uint8_t *>(extra));
        break;
    }
    case KELD_COM_PROJECT_MSG_ITEMS_DONE:
        c->queryLoaded = 1;
        notify(c, KELD_XMLI_OBJ_EV_QUERIED, data);
        break;
    default: break;
    }
    // Another user's project is not shown to the request's user.
    return 0;
}

// The marker object's notices (refcon: the controller's id).
uint32_t markerHook(uint32_t marker, uint32_t message, void *data, uint32_t, uintptr_t refcon)
{
    KELD_XMLI_OBJECT_CONTROLLER *c = byId(uint32_t(refcon));
    if (c && !c->inUse && message == KELD_COM_MARKER_MSG_CLOSED) {   // closed while idle in the cache
        // The marker object is already closed; clearing its id keeps the disposal from closing it
        // a second time.
        c->marker = 0;
        _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(c);
        return 0;
    }
    if (!c || !c->inUse) return 0;
    switch (message) {
    case KELD_COM_MARKER_MSG_NO_CLIP:
        failed(c, static_cast<const uint8_t *>(data));
        break;
    case KELD_COM_MARKER_MSG_CLOSED:   // the object is gone: the controller holds nothing
        // The owner still holds the controller, so it is only marked here and goes when the owner
        // frees it.
        c->marker = 0;
        c->selectionLoaded = 0;
        c->disposeOnRelease = 1;
        notify(c, KELD_XMLI_OBJ_EV_FAILED, "The COM Marker object was closed");
        break;
    case KELD_COM_MARKER_MSG_DESCRIPTIONS: {
        uint32_t clip = 0;
        KELD_COM_MARKER_GET_CLIP_VARS(marker, &clip, nullptr, nullptr, nullptr, nullptr);
        // Without a clip the owner is still told, but the flag stays 0, so the next selection asks
        // the marker object again.
        if (clip) c->selectionLoaded = 1;
        notify(c, KELD_XMLI_OBJ_EV_SELECTED, nullptr);
        break;
    }
    default: break;
    }
    return 0;
}

// The user logged on now, 0 nobody.
uint32_t currentUser(void)
{
    const KELDACM_CLIENT_INFO *info = KELDCLM_GET_CURRENT_INFO();
    return info ? info->userId : 0;
}

// A content object is its user's: cached project and marker objects of
// another user (or of nobody) go, those in use once they are released.
void forgetOtherUsers(uint32_t user)
{
    for (auto *c = gKELD_XMLI_OBJECT_CONTROLLERs; c;) {
        // Taken before the disposal, which removes this controller from the list.
        auto *next = nextOf(c);
        // Parsers belong to no user and are passed over. If user 12 gives way to user 40, the idle
        // project and marker objects of 12 go now, and those in use are marked to go on release.
        if (c->kind != KELD_XMLI_OBJ_XML && c->user != user) {
            if (c->inUse) c->disposeOnRelease = 1;
            else _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(c);
        }
        c = next;
    }
}

// The object of a new controller; 0 when it cannot be made.
int32_t makeObject(KELD_XMLI_OBJECT_CONTROLLER *c)
{
    // The controller's id must be set before this runs, since the project and marker objects are
    // given it for their notices.
    switch (c->kind) {
    case KELD_XMLI_OBJ_XML: {
        uint8_t name[256];
        STR_C2P(kParserName, name);
        c->xml = XML_PARSE_INIT(name, KELD_XMLI_PARSER_FLAGS);
        return c->xml != nullptr;
    }
    case KELD_XMLI_OBJ_PROJECT:
        c->project = KELD_COM_PROJECT_OPEN(0, nullptr, kProjectOpenFlags, projectHook, c->id);
        if (!c->project) return 0;
        // The key is the record id of the user whose projects the object is to show.
        KELD_COM_PROJECT_PROPERTY_SET(c->project, KELD_COM_PROJECT_PROP_USER, &c->key);
        return 1;
    case KELD_XMLI_OBJ_MARKER:
        c->marker = KELD_COM_MARKER_OPEN(0, nullptr, 0, markerHook, c->id);
        return c->marker != 0;
    default: return 0;
    }
}

int32_t cleanupDone(int32_t result, uintptr_t)
{
    // The delay has ended, so its record is forgotten before the pass; a later restart must not
    // abort it.
    gKELD_XMLI_OBJECT_CONTROLLER_DELAY = nullptr;
    // Any result other than 0 counts as aborted, and the pass then disposes nothing.
    _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY_HOOK(result != 0);
    return 0;
}

} // namespace

KELD_XMLI_OBJECT_CONTROLLER *_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(uint32_t kind, uint32_t key,
                                                                 KELD_XMLI_OBJECT_HOOK hook, uintptr_t refcon)
{
    const uint32_t user = currentUser();
    // Must come before the search, or an idle object made for the previous user could be handed
    // out.
    forgetOtherUsers(user);
    for (auto *c = gKELD_XMLI_OBJECT_CONTROLLERs; c; c = nextOf(c)) {
        // Only projects must match the key. A reused controller keeps its selection and loaded
        // flags, so its next owner may be answered without a new load.
        if (c->inUse || c->kind != kind || (kind == KELD_XMLI_OBJ_PROJECT && c->key != key)) continue;
        c->inUse = 1;
        c->key = key;
        c->hook = hook;
        c->refcon = refcon;
        CPT_GET(&c->allocated);
        return c;
    }
    if (kind != KELD_XMLI_OBJ_XML && kind != KELD_XMLI_OBJ_PROJECT && kind != KELD_XMLI_OBJ_MARKER) {
        char info[32];
        snprintf(info, sizeof info, "kind %u", kind);
        CP_CORE_MESSAGEC("No object of this kind can be cached", -30, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        return nullptr;
    }
    // The cleared memory matters: if making the object fails, the disposal closes only what is not
    // 0.
    auto *c = static_cast<KELD_XMLI_OBJECT_CONTROLLER *>(
        MEM_LLD_CREATE_END(&gKELD_XMLI_OBJECT_CONTROLLERs, sizeof(KELD_XMLI_OBJECT_CONTROLLER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!c) {
        CP_CORE_MESSAGEC("Out of memory for an object controller", -3, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        return nullptr;
    }
    c->id = ++sNextId;
    c->user = kind == KELD_XMLI_OBJ_XML ? 0 : user;
    c->inUse = 1;
    c->kind = kind;
    c->key = key;
    c->hook = hook;
    c->refcon = refcon;
    CPT_GET(&c->allocated);
    if (!makeObject(c)) {
        char info[32];
        snprintf(info, sizeof info, "kind %u", kind);
        CP_CORE_MESSAGEC("The object of a controller was not made", -30, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(c);
        return nullptr;
    }
    return c;
}

XML_PARSER *_KELD_XMLI_OBJECT_CONTROLLER_GET_XML(const KELD_XMLI_OBJECT_CONTROLLER *controller)
{
    return controller ? controller->xml : nullptr;
}

int32_t _KELD_XMLI_OBJECT_CONTROLLER_SELECT(KELD_XMLI_OBJECT_CONTROLLER *c, uint32_t id)
{
    if (!c || (c->kind != KELD_XMLI_OBJ_PROJECT && c->kind != KELD_XMLI_OBJ_MARKER)) return 0;
    // Selecting project 7 again while it is loaded calls the hook before this returns, so the
    // owner must be ready for the event when it calls.
    if (c->selectedId == id && c->selectionLoaded) {
        notify(c, KELD_XMLI_OBJ_EV_SELECTED, nullptr);
        return 1;
    }
    // The old selection stops counting before the new one starts, so a notice arriving during the
    // call can set the flag again.
    c->selectionLoaded = 0;
    c->selectedId = id;
    if (c->kind == KELD_XMLI_OBJ_MARKER) return KELD_COM_MARKER_SELECT_CLIP(c->marker, id);
    return KELD_COM_PROJECT_SELECT(c->project, id);
}

int32_t _KELD_XMLI_OBJECT_CONTROLLER_QUERY(KELD_XMLI_OBJECT_CONTROLLER *c, uint32_t bin)
{
    if (!c || c->kind != KELD_XMLI_OBJ_PROJECT) return 0;
    if (c->queriedBin == bin && c->queryLoaded) {
        const int32_t n = KELD_COM_PROJECT_ITEM_COUNT(c->project, 0);
        // A negative count is reported as 0 items.
        const uint32_t count = n > 0 ? uint32_t(n) : 0;
        notify(c, KELD_XMLI_OBJ_EV_QUERIED, &count);
        return 1;
    }
    c->queryLoaded = 0;
    c->queriedBin = bin;
    return KELD_COM_PROJECT_ITEM_QUERY_BIN(c->project, bin) != 0;
}

void _KELD_XMLI_OBJECT_CONTROLLER_FREE(KELD_XMLI_OBJECT_CONTROLLER *c)
{
    if (!c) return;
    // Owner and hook are dropped first; a notice arriving from here on finds an idle controller
    // and reaches nobody.
    c->inUse = 0;
    c->hook = nullptr;
    c->refcon = 0;
    // The next owner must find an empty tree.
    if (c->xml) XML_PARSE_CLEAR(c->xml);
    if (c->disposeOnRelease) {
        // Nothing returns to the cache here, so the clean-up delay is left as it is.
        _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(c);
        return;
    }
    _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY();
}

void _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(KELD_XMLI_OBJECT_CONTROLLER *c)
{
    if (!c) return;
    c->id = 0;   // what its objects say while they close finds no controller
    if (c->project) KELD_COM_PROJECT_CLOSE(c->project);
    if (c->marker) KELD_COM_MARKER_CLOSE(c->marker);
    if (c->xml) XML_PARSE_KILL(c->xml);
    // Comes last, because the closing calls above still read the controller's fields.
    MEM_LLD_DELETE(c, &gKELD_XMLI_OBJECT_CONTROLLERs);
}

void _KELD_XMLI_OBJECT_CONTROLLER_KILL(void)
{
    while (gKELD_XMLI_OBJECT_CONTROLLERs) _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(gKELD_XMLI_OBJECT_CONTROLLERs);
    if (gKELD_XMLI_OBJECT_CONTROLLER_DELAY) CP_ASYNC_ABORT(gKELD_XMLI_OBJECT_CONTROLLER_DELAY, 0);
    gKELD_XMLI_OBJECT_CONTROLLER_DELAY = nullptr;
}

void _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY(void)
{
    // Only one delay runs at a time. With releases at minute 0 and minute 4, the first delay is
    // dropped and the pass comes at minute 14.
    if (gKELD_XMLI_OBJECT_CONTROLLER_DELAY) CP_ASYNC_ABORT(gKELD_XMLI_OBJECT_CONTROLLER_DELAY, 0);
    gKELD_XMLI_OBJECT_CONTROLLER_DELAY = nullptr;
    CPD wait{};
    wait.minutes = KELD_XMLI_OBJECT_IDLE_MINUTES;
    // If this fails, idle objects stay until a later release schedules a pass, a change of user
    // removes them or everything is disposed.
    if (!CP_ASYNC_NEW_DELAY(&gKELD_XMLI_OBJECT_CONTROLLER_DELAY, 0, &wait, cleanupDone, 0))
        CP_CORE_MESSAGEC("The clean-up of idle objects was not scheduled", -3, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
}

void _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY_HOOK(int32_t aborted)
{
    if (aborted) return;
    CPT now;
    CPT_GET(&now);
    for (auto *c = gKELD_XMLI_OBJECT_CONTROLLERs; c;) {
        auto *next = nextOf(c);
        CPD d{};
        CPT_COMPARE(&now, &c->allocated, &d);
        // Days and hours are tested too because minutes hold only the remainder: an age of 1 hour
        // 3 minutes has minutes 3 and must still go. The age counts from the last allocation, not
        // from the release.
        if (!c->inUse && (d.days || d.hours || d.minutes >= KELD_XMLI_OBJECT_IDLE_MINUTES))
            _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(c);
        c = next;
    }
}
