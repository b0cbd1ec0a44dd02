/*
 * evmbatch.h -- batch recording: a list of clips played one after another
 * onto one destination (a tape in a recorder, a file store), each clip one
 * material move of the hardware manager, cued, started and followed by
 * this station itself through the move states (event 3300).
 *
 * A batch lives from KELDEVM_BATCH_NEW until its freeing, which is asked
 * for (KELDEVM_BATCH_DISPOSE, its window closed, or itself after its last
 * item once disconnected) and done at the next batch idle. The batches run
 * from a core idle hook registered with the first one; their states come
 * through a 'mevc' catcher of event 3300 registered with it too. Neither
 * needs a window: a batch with flag 64 records with none.
 *
 * Its window (list 3371, dialog 3347) is the window storey's: it opens on
 * gKELDEVM_BATCH_UI.open and draws the model; with none the batch runs
 * alone.
 *
 * Move states: every state of one of the batch's own moves is queued, in
 * order, and the idle handles one each pass; states of other moves are not
 * taken.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "app/acmrec.h"
#include "app/matspec.h"
#include "core/cpt.h"
#include "hardware/hamrec.h"

struct CP_FSSPEC;

constexpr int16_t KELDEVM_BATCH_STRINGS = 3371;
constexpr int16_t KELDEVM_BATCH_DIALOG = 3347;
constexpr uint32_t KELDEVM_BATCH_GROW = 100;               // items added to the array at a time
constexpr uint32_t KELDEVM_BATCH_RECORDER_LEAD = 6000;     // frames before the first item with a recorder
constexpr uint32_t KELDEVM_BATCH_SETTINGS_SIZE = 8368;     // the destination's DATA
constexpr uint32_t KELDEVM_BATCH_EDL_SIZE = 432;

// Items of list 3371.
enum : int16_t {
    KELDEVM_BATCH_STR_DEST_TITLE = 1,   // the title before the quoted destination name
    KELDEVM_BATCH_STR_EDL_TITLE = 2,
    KELDEVM_BATCH_STR_EDL_PROMPT = 3,
    KELDEVM_BATCH_STR_TO = 4,           // between the item's and the destination's names in a move's name
    KELDEVM_BATCH_STR_RECORDER = 5,     // the recorder alias's name
    KELDEVM_BATCH_STR_COLUMN_FIRST = 6, // headers 6 to 11
    KELDEVM_BATCH_STR_STATE_FIRST = 12, // state texts 12 to 18 (states 0 .. 6)
    KELDEVM_BATCH_STR_PANE = 19,
    KELDEVM_BATCH_STR_TITLE = 20,
};

// Flags of a batch.
enum : uint32_t {
    KELDEVM_BATCH_F_CLIPS = 0x1,         // made from clips for a destination
    KELDEVM_BATCH_F_CUE_FIRST = 0x2,     // destination kind 3: cue the first item at once
    KELDEVM_BATCH_F_CUE_NEXT = 0x4,      // a disposed move cues the next item
    KELDEVM_BATCH_F_DISCONNECTED = 0x8,  // freed after its last item
    KELDEVM_BATCH_F_WAIT_START = 0x10,   // moves wait for a start command
    KELDEVM_BATCH_F_NO_PLAYER = 0x20,    // no media-player pane, no player aliases
    KELDEVM_BATCH_F_NO_WINDOW = 0x40,    // no window shown; closing it does not free the batch
};

// Item states.
enum : uint16_t {
    KELDEVM_BATCH_ST_IDLE = 0,
    KELDEVM_BATCH_ST_PREPARED = 1,
    KELDEVM_BATCH_ST_STARTED = 2,
    KELDEVM_BATCH_ST_FAILED = 4,
    KELDEVM_BATCH_ST_WAITING = 6,
};
constexpr uint16_t KELDEVM_BATCH_KIND_CLIP = 1;

// Destination kinds (the settings' first 16-bit word).
enum : uint16_t {
    KELDEVM_BATCH_DEST_1 = 1,
    KELDEVM_BATCH_DEST_2 = 2,
    KELDEVM_BATCH_DEST_3 = 3,
    KELDEVM_BATCH_DEST_RECORDER = 4,
    KELDEVM_BATCH_DEST_6 = 6,
    KELDEVM_BATCH_DEST_7 = 7,
};
// Offsets of the destination's settings.
enum : uint32_t {
    KELDEVM_BATCH_SET_RECORDER = 432,
    KELDEVM_BATCH_SET_PREROLL = 436,
    KELDEVM_BATCH_SET_EDL_FORMAT = 440,
};
constexpr uint16_t KELDEVM_BATCH_MODE_FREEING = 5;
constexpr uint16_t KELDEVM_BATCH_MODE_RECORDER = 4;

// Owner hook codes.
enum : int32_t {
    KELDEVM_BATCH_HOOK_LAST_DONE = 1,
    KELDEVM_BATCH_HOOK_FREEING = 2,
    KELDEVM_BATCH_HOOK_MADE = 3,
    KELDEVM_BATCH_HOOK_WAITING = 4,
    KELDEVM_BATCH_HOOK_COMPLETED = 5,
    KELDEVM_BATCH_HOOK_OFF_AIR = 6,
    KELDEVM_BATCH_HOOK_ON_AIR = 7,
    KELDEVM_BATCH_HOOK_MATERIAL = 8,   // index of the destination specification, the specification
    KELDEVM_BATCH_HOOK_DISPOSED = 9,
    KELDEVM_BATCH_HOOK_FAILED = 10,    // the state's text
    KELDEVM_BATCH_HOOK_REQUESTED = 11, // pointer to the move id
};

// File-name bits of a destination specification's option flags.
enum : uint32_t {
    KELDEVM_BATCH_DF_SOURCE_NAME = 0x80000000,   // bit 31
    KELDEVM_BATCH_DF_UNIQUE = 0x40000000,        // bit 30
    KELDEVM_BATCH_DF_EXTENSION = 0x20000000,     // bit 29
};

struct KELDEVM_BATCH;
// (batch, code, index, data, refcon)
typedef void (*KELDEVM_BATCH_HOOK)(KELDEVM_BATCH *batch, int32_t code, int32_t index, void *data, uintptr_t refcon);

struct KELDEVM_BATCH_ITEM {
    CPT plannedStart;
    CPT actualStart;
    CPD duration;
    uint32_t reference;
    uint8_t name[64];
    uint16_t state;
    uint16_t kind;
    uint32_t moveId;
    uint32_t playerId;          // the move's timeline player
    uint8_t playerName[64];
    uint32_t aliasId;           // an alias of that player, 0 none
    uint8_t status[64];
    uint32_t clipId;
    uint8_t recording;
    std::vector<KELD_MATERIAL_SPEC> sources;
    std::vector<KELD_MATERIAL_SPEC> destinations;
    uint32_t uid;               // for file names, 0 until needed
};

struct KELDEVM_BATCH {
    uint32_t listId;
    uint16_t mode;
    CPT start;
    CPT running;
    CPD total;
    uint32_t moveWord;          // offset 80 of every move header
    uint32_t flags;             // KELDEVM_BATCH_F_*
    uint32_t destinationId;
    uint8_t destinationName[64];
    std::vector<KELD_MATERIAL_SPEC> destinations;
    std::vector<uint8_t> settings;   // the destination's, KELDEVM_BATCH_SETTINGS_SIZE bytes when set
    KELDACM_CLIENT_INFO client;
    bool hasClient;
    std::vector<KELDEVM_BATCH_ITEM> items;   // its capacity grows by KELDEVM_BATCH_GROW
    void *pane;                 // the window's media-player pane, null none
    uint8_t recalc, redraw, refresh;
    void *window;               // the window storey's, null none
    uint8_t freeRequest;
    KELDEVM_BATCH_HOOK hook;
    uintptr_t refcon;
    std::deque<KELD_HAM_STATE> states;
    int16_t current;            // -1 none
    uint32_t recorderId;
    uint32_t recorderAlias;
    uint32_t preroll;           // frames
};

// The window storey's side; null entries: no window.
struct KELDEVM_BATCH_UI_HANDLERS {
    void *(*open)(KELDEVM_BATCH *batch);                 // the window, hidden
    void (*close)(KELDEVM_BATCH *batch);                 // the batch goes: its window too
    void (*title)(KELDEVM_BATCH *batch, const uint8_t *title);
    void (*show)(KELDEVM_BATCH *batch);
    void (*select)(KELDEVM_BATCH *batch, int32_t index); // the row of the due item
    void (*paneDeviceRemoved)(uint32_t device);          // the panes let go of the player
};
extern KELDEVM_BATCH_UI_HANDLERS gKELDEVM_BATCH_UI;

KELDEVM_BATCH *KELDEVM_BATCH_NEW(uint32_t flags, const KELDACM_CLIENT_INFO *client);
KELDEVM_BATCH_ITEM *KELDEVM_BATCH_ADD_ONE(KELDEVM_BATCH *batch, uint32_t reference, uint16_t kind,
                                          const uint8_t *name);
KELDEVM_BATCH *KELDEVM_BATCH_FROM_CLIPS(const uint32_t *clips, uint32_t count, const KELDACM_CLIENT_INFO *client,
                                        uint32_t flags);
KELDEVM_BATCH *KELDEVM_BATCH_CLIPS2DESTINATION(const KELDACM_CLIENT_INFO *client, const uint32_t *clips,
                                               uint32_t count, uint32_t destinationId, uint32_t flags,
                                               KELDEVM_BATCH_HOOK hook, uintptr_t refcon, uint32_t moveWord);
int32_t KELDEVM_BATCH_SET_DESTINATION(KELDEVM_BATCH *batch, uint32_t destinationId);
void KELDEVM_BATCH_UNSET_DESTINATION(KELDEVM_BATCH *batch);
// 1 when a move id was returned.
int32_t KELDEVM_BATCH_CUE_ONE(KELDEVM_BATCH *batch, int32_t index);
int32_t KELDEVM_BATCH_UNCUE_ONE(KELDEVM_BATCH *batch, int32_t index);
void KELDEVM_BATCH_UNCUE_ALL(KELDEVM_BATCH *batch);
void KELDEVM_BATCH_SET_MODE(KELDEVM_BATCH *batch, uint16_t mode);
void KELDEVM_BATCH_CALC(KELDEVM_BATCH *batch);
// file null: the save dialog. 1 exported, 0 cancelled or failed.
int32_t KELDEVM_BATCH_2_EDL(KELDEVM_BATCH *batch, const CP_FSSPEC *file, uint32_t format);
void KELDEVM_BATCH_DISPOSE(KELDEVM_BATCH **batch);
uint32_t KELDEVM_BATCH_DISCONNECT(KELDEVM_BATCH **batch);
// 1 when the state was queued (one of the batch's moves).
int32_t KELDEVM_BATCH_HAM_EVENT(KELDEVM_BATCH *batch, const KELD_HAM_STATE *state);
void KELDEVM_BATCH_IDLE(KELDEVM_BATCH *batch);
// Every batch's idle, and the freeing of those asked to go (the core hook).
void KELDEVM_BATCH_IDLE_ALL(void);
// The window was closed: the batch goes (its owner hears code 2) unless flag 64.
void KELDEVM_BATCH_WINDOW_CLOSED(KELDEVM_BATCH *batch);
// The destination kind (0 none).
uint16_t KELDEVM_BATCH_DEST_KIND(const KELDEVM_BATCH *batch);
// The file name of a destination specification from its source (the rule
// of bits 31, 30, 29).
void _KELDEVM_BATCH_MAKE_FILENAME(const KELD_MATERIAL_SPEC *src, KELD_MATERIAL_SPEC *dst, KELDEVM_BATCH_ITEM *item);
// The live batches (tests), and back to none, freed without owner hooks, their windows closed (tests).
const std::vector<KELDEVM_BATCH *> &_KELDEVM_BATCH_LIST(void);
void _KELDEVM_BATCH_RESET(void);
