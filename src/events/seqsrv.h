/*
 * seqsrv.h -- the event manager engine's sequences: the server sequences
 * that answer the stations' 'mevm' codes 14 to 19 (seqrec.h), their
 * events, the broadcast of event 3330, and the controller that turns an
 * event into a material move of the hardware manager and follows the
 * move's states (event 3300).
 *
 * Who may send: 14 and 16 a user proved on the request's pipe with the
 * create right of the events word (or full access), 17 to 19 the modify
 * right; 15 the pipe the sequence was made from, or full access. A
 * request sent in this process always may. The owner data of 14 are the
 * pipe's registered client and proved user, whatever the request says.
 *
 * A request too short, naming no server sequence or not permitted is
 * answered with its code, result -1 and an error text; so is a 14 or 16
 * beyond KELDEVM_SEQ_MAX_PER_CLIENT sequences or KELDEVM_SEQ_MAX_EVENTS
 * events.
 *
 * The sequences' idle (broadcasts, the start-on-command clock, the
 * closing of finished sequences) runs from the engine's idle for every
 * sequence, with or without a monitor window.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <list>
#include <vector>

#include "app/matspec.h"
#include "events/seqrec.h"

struct KELDACM_IMC_MSG;
struct KELD_HAM_STATE;

constexpr uint32_t KELDEVM_SEQ_MAX_PER_CLIENT = 64;
constexpr uint32_t KELDEVM_SEQ_MAX_EVENTS = 1000;
constexpr uint32_t KELDEVM_SEQ_SETTINGS_SIZE = 8368;   // a source's or destination's DATA
constexpr uint32_t KELDEVM_SEQ_CUE_NEXT_SECONDS = 5;
// The content engine's event of a clip whose materials changed (the
// payload's first word the clip id), besides KELDACM_EVENT_MATERIAL_ADDED.
constexpr uint32_t KELDEVM_EVENT_CLIP_MATERIALS = 3356;

// A sequence's internal flags.
enum : uint32_t {
    KELDEVM_SEQ_SF_RECALC = 1,
    KELDEVM_SEQ_SF_LIST = 2,      // broadcast the whole list
    KELDEVM_SEQ_SF_CHANGED = 4,   // broadcast the changed events
};
// An event's internal flags.
enum : uint32_t {
    KELDEVM_SEQ_IF_MATERIALS = 2,
    KELDEVM_SEQ_IF_ATTACHED = 4,
    KELDEVM_SEQ_IF_COMPONENTS = 8,
    KELDEVM_SEQ_IF_RECORDING = 16,
    KELDEVM_SEQ_IF_FINISHED = 32,
    KELDEVM_SEQ_IF_STOP_SENT = 64,
    KELDEVM_SEQ_IF_START_SENT = 128,
};

struct KELDEVM_SEQ_EVT {
    KELDEVM_SEQ_EVT_INFO info;
    uint8_t forceUnlock;
    uint32_t noCrosspoints;      // property 8
    uint32_t emulatorId;         // property 11, or from the settings
    uint32_t sourceWords[2];     // property 9
    uint32_t trigger;            // property 12
    uint8_t insertEdit;          // property 13
    uint32_t internal;           // KELDEVM_SEQ_IF_*
    uint32_t movePlayerId;
    std::vector<KELD_MATERIAL_SPEC> sources, destinations;
    uint8_t changed;
    uint8_t recue;
    uint8_t timelinePlayerName[KELDEVM_SEQ_NAME_SIZE];
    uint8_t movePlayerName[KELDEVM_SEQ_NAME_SIZE];
    uint32_t uid;                // for generated file names, 0 until needed
    uint8_t tuner[KELDEVM_SEQ_NAME_SIZE];
};

struct KELDEVM_SEQ_SRV {
    uint32_t clientSeqId;        // 0 once detached
    uint32_t serverSeqId;
    uint32_t creator;
    uint32_t internal;           // KELDEVM_SEQ_SF_*
    uint32_t lastAdded;
    KELDEVM_SEQ_REPLY reply;     // native
    uint32_t seqFlags;
    uint32_t destinationId;
    std::vector<KELD_MATERIAL_SPEC> destinations;
    uint8_t destinationName[KELDEVM_SEQ_NAME_SIZE];
    std::vector<uint8_t> destinationSettings;
    CPT created;
    uint8_t hold;
    std::list<KELDEVM_SEQ_EVT> events;
    void *window;                // the monitor window (window storey), null none
    uint32_t pipe;               // the pipe it was made from, 0 this process
    uint32_t clientId, userId, applId, userWord;
    uint8_t name[KELDEVM_SEQ_NAME_SIZE];
    uint8_t userName[KELDEVM_SEQ_NAME_SIZE];
    uint8_t machine[KELDEVM_SEQ_NAME_SIZE];
    uint32_t nextTick;
};

// The monitor windows and the player panes: the window storey fills
// them; null entries, no window.
struct KELDEVM_SEQ_UI_HANDLERS {
    void *(*open)(KELDEVM_SEQ_SRV *s);
    void (*changed)(KELDEVM_SEQ_SRV *s);   // rows or hold to redraw
    void (*close)(KELDEVM_SEQ_SRV *s);
    void (*deviceRemoved)(uint32_t playerId);   // a finished event's timeline player leaves the panes
};
extern KELDEVM_SEQ_UI_HANDLERS gKELDEVM_SEQ_UI;

// The engine's server sequences, in creation order.
std::list<KELDEVM_SEQ_SRV> &_KELDEVM_SEQ_SERVERS(void);

// Requests 14 to 19 in mode 2 (1 taken), events 3300, 3356 and 3357 in mode 1.
int32_t KELDEVM_SEQ_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                             uint32_t flags, int32_t mode);
// Every sequence's idle (from the engine's idle).
void KELDEVM_SEQ_IDLE_ALL(void);
// Every sequence goes (the engine's stop).
void KELDEVM_SEQ_DISPOSE_ALL(void);

void _KELDEVM_SEQ_SRV_IDLE(KELDEVM_SEQ_SRV *s);
void _KELDEVM_SEQ_SRV_BROADCAST_UPD_LIST(KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e);
int32_t _KELDEVM_SEQ_SRV_REMOVE_ITEM(KELDEVM_SEQ_SRV *s, uint32_t eventId);
void _KELDEVM_SEQ_SRV_DISPOSE(KELDEVM_SEQ_SRV *s);
// The event's timeline player released from the panes, its id cleared.
void _KELDEVM_SEQ_SRV_EVT_RELEASE_PLAYER(KELDEVM_SEQ_EVT *e);
KELDEVM_SEQ_EVT *_KELDEVM_SEQ_FIND_EVT(KELDEVM_SEQ_SRV *s, uint32_t eventId);
KELDEVM_SEQ_EVT *_KELDEVM_SEQ_FIND_EVT_STATUS(KELDEVM_SEQ_SRV *s, uint16_t status);
KELDEVM_SEQ_SRV *_KELDEVM_SEQ_FIND_SRV(uint32_t serverSeqId);

/* ---- the controller ---- */
// Destination flags (the destination specification's spec flags) for
// generated file names: the source's name, always the unique suffix, the
// format's extension.
enum : uint32_t {
    KELDEVM_SEQ_DF_SOURCE_NAME = 0x80000000,
    KELDEVM_SEQ_DF_UNIQUE = 0x40000000,
    KELDEVM_SEQ_DF_EXTENSION = 0x20000000,
};
constexpr uint32_t KELDEVM_SEQ_CONTAINER_SETTINGS = 2632;
// The destination's file name from its source (containers only; at most
// 63 characters or the container's own limit; one path component).
void _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAME(const KELD_MATERIAL_SPEC *src, KELD_MATERIAL_SPEC *dst, KELDEVM_SEQ_EVT *e);
// Drops destinations no source feeds, reads container settings, names the files.
void _KELDEVM_SEQ_SRV_EVT_MAKE_FILENAMES(KELDEVM_SEQ_EVT *e);
int32_t _KELDEVM_SEQ_SRV_EVT_CONTROL(uint32_t code, KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e);
int32_t _KELDEVM_SEQ_SRV_EVT_CUE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e);
int32_t _KELDEVM_SEQ_SRV_EVT_UNCUE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e);
void _KELDEVM_SEQ_SRV_EVT_CUE_NEXT(KELDEVM_SEQ_SRV *s);
int32_t _KELDEVM_SEQ_SRV_EVT_PREFLIGHT(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e);
int32_t _KELDEVM_SEQ_SRV_EVT_CONTROL_MPR(int16_t command, float argument, KELDEVM_SEQ_EVT *e);
int32_t _KELDEVM_SEQ_SRV_EVT_SET_DST(KELDEVM_SEQ_SRV *s, uint32_t eventId, const KELD_MATERIAL_SPEC *specs,
                                     uint32_t count, const uint8_t *name, uint32_t destinationId, int32_t append,
                                     uint32_t emulatorId);
int32_t _KELDEVM_SEQ_SRV_EVT_SET_PROP(KELDEVM_SEQ_SRV *s, uint32_t eventId, const KELDEVM_SEQ_MSG *request);
// 1 when an event knows the state's move (native state).
int32_t _KELDEVM_SEQ_SRV_HAM_EVT(const KELD_HAM_STATE *state);
// The move header for the event (as sent, native).
struct KELDHAM_MMOVE;
void _KELDEVM_SEQ_SRV_EVT_MOVE_HEADER(const KELDEVM_SEQ_SRV *s, const KELDEVM_SEQ_EVT *e, KELDHAM_MMOVE *h);
// No sequences, ids from 1 (tests).
void _KELDEVM_SEQ_RESET_SERVER(void);
// A removed event's materials: updated, and the unrecorded ones deleted.
void _KELDEVM_SEQ_SRV_EVT_MATERIALS_GONE(KELDEVM_SEQ_SRV *s, KELDEVM_SEQ_EVT *e);
// The shared cue-next deadline back to none.
void _KELDEVM_SEQ_CTL_RESET(void);
