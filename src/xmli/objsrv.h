/*
 * objsrv.h -- KELD_PREM_SRV_: the object-service engine's connections,
 * open handshake, sending and change events.
 *
 * The engine runs in the process of the access-manager server. That
 * server offers it every message of a server pipe first (only pipes whose
 * application registered with it), and local clients (objcl.h) reach it
 * through gKELD_PREM_ENGINE_DATA. One connection per pipe or local
 * client; its open names an outside server, a record of the event base's
 * servers table ('KLDE' 'SERV'), whose settings block says what the
 * server wants. Requests become jobs (objjob.h).
 *
 * Objects are tied to outside servers by the content base's thing keys
 * ('THID'): 'FLAV' type, 'ID  ' record id, 'SERV' server, 'TEXT' key,
 * 'TO  ' counter (a key with one stays when its object goes), 'BOOL'
 * dirty, 'FREE' deleted. After an accepted open the connection is told
 * of its server's deleted keys ('kNG_' events; keys without a counter are
 * then removed), then its dirty keys ('kNG^' jobs; the dirty flag
 * cleared). From then on a raw-echo cursor on the thing keys reports
 * every key anyone writes: a deleted key goes to every connection of its
 * server as 'kNG_', a dirty one starts a 'kNG]' (inserted) or 'kNG^'
 * (modified) job whose answer goes to every connection of its server.
 *
 * Rights: a put, del or setprop from a pipe needs the proved user of the
 * pipe with the create, delete or modify right of the object's area; a
 * local client is the process's own (its gateway listens on loopback).
 *
 * When no event manager runs here, the engine opens the event base's
 * servers and container-map tables itself ("EVM DB" in the modules
 * folder), so that outside servers can be set up.
 *
 * Main thread of the server process only; the database work is done at
 * once on local cursors.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "xmli/objrec.h"

struct CLS_SERVER;
struct CLS_PIPE;
struct KELD_PREM_CLIENT;
struct NTM_CURS;

constexpr uint32_t KELD_PREM_SERV_TABLE = CP_FOURCC("SERV");
constexpr uint32_t KELD_PREM_CMAP_TABLE = CP_FOURCC("CMAP");
constexpr uint32_t KELD_PREM_SERV_DATA_SIZE = 2564;

// Options of a server's settings.
enum : uint8_t {
    KELD_PREM_OPT_CLIPS_WITHOUT_MEDIA = 0x01,   // new clips without the media-not-ready request
    KELD_PREM_OPT_KEEP_PROJECTS = 0x02,         // del never deletes projects
    KELD_PREM_OPT_KEEP_RUNDOWNS = 0x04,         // del never deletes rundowns
    KELD_PREM_OPT_STATUS_EVENTS = 0x08,
};
constexpr uint16_t KELD_PREM_KIND_NEWSROOM = 4;
constexpr uint32_t KELD_PREM_MAX_PROPS = 508;

/*
 * The settings block of a 'SERV' record ('DATA', big-endian) as far as the
 * engine reads it:
 *   0 u16 kind (4: property lists, media-not-ready rule, schedules)
 *   4 u8 options (KELD_PREM_OPT_*)   6 u16 schedule mode
 *   8 u32 channel   12 u32 trigger destination   16 u32 property count
 *   20 u32 property ids (at most 508)
 */
struct KELD_PREM_SRV_SETTINGS {
    uint16_t kind;
    uint8_t options;
    uint16_t scheduleMode;
    uint32_t channel;
    uint32_t triggerDest;
    std::vector<uint32_t> props;
};
// The settings of a block of `size` bytes; a short block or a count past
// its end reads as far as it goes.
KELD_PREM_SRV_SETTINGS KELD_PREM_SRV_SETTINGS_READ(const uint8_t *block, size_t size);

struct KELD_PREM_SRV_CXN {
    CLS_SERVER *server;          // null: a local client
    uint32_t pipe;               // pipe handle (remote)
    KELD_PREM_CLIENT *client;    // local
    uint32_t serverId;           // 0: no open accepted
    KELD_PREM_SRV_SETTINGS settings;
};

struct KELD_PREM_JOB;

struct KELD_PREM_SRV {
    std::vector<KELD_PREM_SRV_CXN *> cxns;
    std::vector<KELD_PREM_JOB *> jobs;
    NTM_CURS *keys;              // raw echoes of the thing keys
    uint32_t idleHook;
};
extern KELD_PREM_SRV *gKELD_PREM_SRV;

// The access-manager engine's start: the folder for the servers table;
// installs the local clients' way in. KILL ends the engine.
void KELD_PREM_SRV_INIT(const CP_FSSPEC *modules);
void KELD_PREM_SRV_KILL(void);
// A message of a server pipe, offered by the access-manager server before
// it looks at it itself: 1 when it was the object service's (the block is
// freed), 0 when not. `registered`: the pipe's application registered.
int32_t KELD_PREM_SRV_PIPE_DATA(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t code, void *data, uint32_t size,
                                int32_t registered);
// A pipe lost or closed: its connection goes.
void KELD_PREM_SRV_PIPE_STATUS(CLS_PIPE *pipe, int32_t code);

// Sends one message to a connection (header null: an event header).
// A header with its event flag set sends to every connection of the same
// server id instead. The property codes carry the value bytes `value`.
void KELD_PREM_SRV_SEND(KELD_PREM_SRV_CXN *cxn, const void *payload, uint32_t code, uint32_t size,
                        const KELD_PREM_HEADER *header, const uint8_t *value = nullptr, uint32_t valueSize = 0);
// 1 while the connection is one of the engine's.
int32_t KELD_PREM_SRV_CXN_ALIVE(const KELD_PREM_SRV_CXN *cxn);
// A rundown item's playout status, for the first connection of the server
// when its options ask for status events.
void KELD_PREM_SRV_EVENT_STATUS(uint32_t serverId, const uint8_t *rundownKey, const uint8_t *storyKey,
                                uint32_t item, const uint8_t *itemKey, uint16_t status, uint8_t channel);
// The user rights word of an object type's area.
uint32_t KELD_PREM_SRV_RIGHTS_WORD(uint32_t type);
