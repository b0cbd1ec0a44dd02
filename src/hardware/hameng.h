/*
 * hameng.h -- the hardware manager's engine: its record (gKELDHAM_ENG,
 * null while the engine does not run), its base 'KLDH' with the mounted
 * and scheduled containers, "HAM Setup", the requests and events of its
 * bus hook, and its idle.
 *
 * The engine runs where the module mask holds the hardware bit; start-up
 * reaches it through gKELD_APPL_HARDWARE.engine (KELDHAM_REGISTER). The
 * graph it owns is hamgraph.h's.
 *
 * Who may send a request (on the access-manager server; a request sent in
 * this process needs no proof):
 *   1 move            a proved user with create in the hardware rights
 *   2, 3, 8           a proved user with modify in the hardware rights
 *   4, 5 AV monitors  a logged-on station (the record's client id is the pipe's)
 *   6 setup           a logged-on station
 *   7 setup           full access in the hardware rights
 * A station's move request carries the pipe's client id. A refusal is
 * logged and the request is not taken: the bus returns it to its sender.
 *
 * The parts that own moves, containers, AV monitors and this computer's
 * device fill gKELDHAM_PARTS; a request for a part not there is not taken.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/files.h"
#include "hardware/hamgraph.h"
#include "hardware/hammove.h"
#include "hardware/hamrec.h"

struct NTM_BASE;
struct NTM_CURS;
struct KELDACM_IMC_MSG;

constexpr uint32_t KELDHAM_BASE_ID = 0x4B4C4448;   // 'KLDH'
constexpr uint32_t KELDHAM_TABLE_MOUN = 0x4D4F554E;   // 'MOUN'
constexpr uint32_t KELDHAM_TABLE_TAPS = 0x54415053;   // 'TAPS'
constexpr uint32_t KELDHAM_PURGE_SECONDS = 1;
constexpr const char *KELDHAM_LOCATION = "KELD HAM";

struct KELDHAM_ENGINE {
    CP_FSSPEC folder;            // "HAM" of the modules' folder
    KELDHAM_SETUP setup;         // host order
    KELDHAM_GRAPH graph;
    NTM_BASE *base;
    NTM_CURS *moun, *taps, *dest, *dstc;
    uint8_t movesChanged, treeRedraw, monitorCheck, rebuildPending;
    uint16_t purgeShown;
    uint32_t purgeDeadline;      // ticks
    // The material moves in the order of allocation (hammove.h).
    std::vector<std::unique_ptr<KELDHAM_TRANSACTION>> moves;
    uint32_t moveCounter;
    uint8_t movesRedraw;         // the transactions monitor redraws at idle
    uint8_t paneSwitch;          // the device pane's check box 5, kept while the engine runs
};
extern KELDHAM_ENGINE *gKELDHAM_ENG;

// The parts of the hardware manager that land in their own files; each
// null until it does. A request answers through the message.
struct KELDHAM_PARTS {
    uint32_t (*moveAllocate)(KELDACM_IMC_MSG *m, const void *data, uint32_t size);   // move id, 0 refused
    // pipe: the station's the record came from, 0 this process's own.
    void (*moveControl)(const KELD_HAM_CONTROL *control, uint32_t pipe);
    void (*moveLink)(const KELDHAM_MOVE_LINK *link);
    void (*container)(const KELDHAM_CONTAINER_MSG *message);
    int32_t (*avmonCreate)(KELDHAM_AVMON *record);   // 1 made, the record completed
    void (*avmonDispose)(const KELDHAM_AVMON *record);
    void (*moveIdle)(void);
    void (*disposeByClient)(uint32_t clientId);
    void (*disposeByComponent)(const KELDHAM_DEVCOMPONENT *component);
    void (*registerComputer)(void);
    // Whether any move scouts, or holds a candidate path through the node.
    int32_t (*nodeReferred)(const KELDHAM_NODE *node);
    void (*movesDispose)(void);   // the engine stops
};
extern KELDHAM_PARTS gKELDHAM_PARTS;

// What the engine tells its windows (the device monitor and transactions
// panes of the server's monitor window), filled by the window storey; a
// null entry is not there (a server without a display, a test).
struct KELDHAM_UI_HANDLERS {
    void (*panesAdd)(KELDHAM_ENGINE *engine);      // 'mhan' and 'mhao'
    void (*panesRemove)(KELDHAM_ENGINE *engine);
    void (*treeRedraw)(KELDHAM_ENGINE *engine);    // the graph changed
    void (*movesRebuild)(KELDHAM_ENGINE *engine);  // a move came, went or changed its paths
    void (*movesRedraw)(KELDHAM_ENGINE *engine);   // a move's state changed
    // The scouting trace's window: a line of text, "\r" ended (null: no trace).
    void (*trace)(const uint8_t *text);
};
extern KELDHAM_UI_HANDLERS gKELDHAM_UI;

void KELDHAM_INIT(const CP_FSSPEC *folder);
void KELDHAM_KILL(void);
void KELDHAM_IDLE(void);

// Modes 1 and 2 of the bus hook where the engine runs; 0 not taken.
int32_t KELDHAM_ENG_REQUEST(KELDACM_IMC_MSG *m, uint32_t code, void *data, uint32_t size, uint32_t flags);
// On the server, before a request goes on to an engine a station serves: 1
// when its sender may not send it (said in the log); a move request is
// stamped with the sender's client.
int32_t KELDHAM_ENG_REFUSED_FOR_REMOTE(KELDACM_IMC_MSG *m, uint32_t code, void *data, uint32_t size);
int32_t KELDHAM_ENG_EVENT(uint32_t code, void *data, uint32_t size, uint32_t flags);

// A media-player transcoder's status (the player layer's 1648-byte record,
// host order; null does nothing): its changes are logged against the one
// kept, the first only for the alias, tape, recording and playing; an
// off-line, local control or removed tape ends the component's moves.
constexpr uint32_t KELDHAM_MPR_STATUS_SIZE = 1648;
enum : uint32_t {
    KELDHAM_MPR_STATE = 4,    // u32 state bits
    KELDHAM_MPR_FLAGS = 12,   // u32 status flags
};
enum : uint32_t {
    KELDHAM_MPR_F_OFFLINE = 0x1,
    KELDHAM_MPR_F_LOCAL = 0x2,
    KELDHAM_MPR_F_NO_TAPE = 0x10,
    KELDHAM_MPR_F_ALIAS_OFFLINE = 0x100,
    KELDHAM_MPR_F_DROPPED = 0x800,
    KELDHAM_MPR_S_PLAYING = 0x2,
    KELDHAM_MPR_S_NOT_RECORDING = 0x8,
    KELDHAM_MPR_S_RECORDING = 0x200,
};
constexpr uint32_t KELDHAM_SYSMSG_DROPPED_FRAMES = 117;
void _KELDHAM_MPR_STATUS_HOOK(uint32_t playerId, const void *status, const void *description,
                              KELDHAM_DEVCOMPONENT *component);

// "HAM Setup" in the engine's folder: the defaults, then the file over
// them (big-endian there); 1 read. Writing: 1 written.
int32_t KELDHAM_SETUP_READ(KELDHAM_SETUP *setup, const CP_FSSPEC *folder);
int32_t KELDHAM_SETUP_WRITE(const KELDHAM_SETUP *setup, const CP_FSSPEC *folder);

// The settings command's table of "HAM Setup".
struct CP_SETREC_DESC;
extern const CP_SETREC_DESC gcKELDHAM_SETUP_SETREC;
