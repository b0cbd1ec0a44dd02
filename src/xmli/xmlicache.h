/*
 * xmlicache.h -- the XML interface's object cache: parsers and content
 * client objects kept between requests.
 *
 * Each request needs an XML parser for its tree, and the project jobs a
 * project object of the content client; both are costly to make. A
 * controller holds one such object: allocated to one owner at a time,
 * then kept idle in the cache for the next owner that asks for the same
 * kind (and, for projects, the same user). Objects idle for 10 minutes
 * are disposed by one clean-up delay, restarted at every release.
 *
 * Kinds: 1 XML parser ("KELD XML Interface", hidden, no window), 2 project
 * object keyed by the user's record id (property 0), 3 marker object (a
 * clip's markers; any owner takes any idle one).
 *
 * Invariants:
 *  (1) every controller is in gKELD_XMLI_OBJECT_CONTROLLERs, appended at
 *      the end; allocation takes the first idle match.
 *  (2) an idle controller's parser holds an empty tree.
 *  (3) the content objects' hooks name a controller by its id, never its
 *      address; a notice for a controller that is gone or idle does nothing.
 *  (4) a controller marked dispose-on-release never goes back to the cache.
 *
 * Main thread only; the clean-up runs from the core's asynchronous pass.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/memory.h"

struct XML_PARSER;
struct CP_ASYNC_REC;

// Kinds of object.
enum : uint32_t {
    KELD_XMLI_OBJ_XML = 1,
    KELD_XMLI_OBJ_PROJECT = 2,
    KELD_XMLI_OBJ_MARKER = 3,
};

// Events to the owner's hook.
enum : uint32_t {
    KELD_XMLI_OBJ_EV_FAILED = 0,     // data: the object's text (zero-terminated) or null
    KELD_XMLI_OBJ_EV_SELECTED = 1,   // the project selected (or the clip's markers loaded)
    KELD_XMLI_OBJ_EV_QUERIED = 2,    // data: const uint32_t item count
};

struct KELD_XMLI_OBJECT_CONTROLLER;
// hook(event, controller, data, 0, refcon); data only during the call.
typedef void (*KELD_XMLI_OBJECT_HOOK)(uint32_t event, KELD_XMLI_OBJECT_CONTROLLER *controller, const void *data,
                                      uintptr_t extra, uintptr_t refcon);

struct KELD_XMLI_OBJECT_CONTROLLER {
    LLD link;
    uint8_t inUse;
    uint8_t disposeOnRelease;   // the object reported a failure
    uint32_t kind;              // KELD_XMLI_OBJ_*
    uint32_t key;               // kind 2: the user's record id
    CPT allocated;              // time of the last allocation
    KELD_XMLI_OBJECT_HOOK hook;
    uintptr_t refcon;           // the owner's (a request id)
    uint32_t selectedId;        // project (or clip)
    uint8_t selectionLoaded;
    uint32_t queriedBin;
    uint8_t queryLoaded;
    XML_PARSER *xml;            // kind 1
    uint32_t project;           // kind 2: the project object's id
    uint32_t marker;            // kind 3: the marker object's id
    uint32_t id;                // what the objects' hooks carry
    uint32_t user;              // kinds 2 and 3: the user logged on when the object was made
};

extern KELD_XMLI_OBJECT_CONTROLLER *gKELD_XMLI_OBJECT_CONTROLLERs;
extern CP_ASYNC_REC *gKELD_XMLI_OBJECT_CONTROLLER_DELAY;

constexpr uint32_t KELD_XMLI_OBJECT_IDLE_MINUTES = 10;
constexpr uint32_t KELD_XMLI_PARSER_FLAGS = 0x5081;   // hidden, close hides, drop breaks, trim spaces

// A controller of the kind in use by the owner (key: kind 2's user), or
// null when the object cannot be made.
KELD_XMLI_OBJECT_CONTROLLER *_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(uint32_t kind, uint32_t key,
                                                                 KELD_XMLI_OBJECT_HOOK hook, uintptr_t refcon);
XML_PARSER *_KELD_XMLI_OBJECT_CONTROLLER_GET_XML(const KELD_XMLI_OBJECT_CONTROLLER *controller);
// Kind 2 selects a project, kind 3 a clip: 1 when started or answered
// (event 1 at once, from within the call, when that one is loaded already).
int32_t _KELD_XMLI_OBJECT_CONTROLLER_SELECT(KELD_XMLI_OBJECT_CONTROLLER *controller, uint32_t id);
// Kind 2 queries a bin's items: 1 when started or answered (event 2 at
// once when that bin's items are there already).
int32_t _KELD_XMLI_OBJECT_CONTROLLER_QUERY(KELD_XMLI_OBJECT_CONTROLLER *controller, uint32_t bin);
// Back to the cache (a failed object is disposed); restarts the clean-up.
void _KELD_XMLI_OBJECT_CONTROLLER_FREE(KELD_XMLI_OBJECT_CONTROLLER *controller);
void _KELD_XMLI_OBJECT_CONTROLLER_DISPOSE(KELD_XMLI_OBJECT_CONTROLLER *controller);
// Every controller disposed and the clean-up stopped.
void _KELD_XMLI_OBJECT_CONTROLLER_KILL(void);
// (Re)starts the clean-up delay.
void _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY(void);
// The clean-up itself: every idle controller allocated 10 minutes ago or
// more goes (nothing when aborted).
void _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY_HOOK(int32_t aborted);
