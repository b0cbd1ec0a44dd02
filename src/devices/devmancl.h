/*
 * devmancl.h -- the device-server client: captures devices on device
 * servers over the client/server layer, sends them commands with or
 * without waiting for their completion, passes their status to the
 * capturing code, captures again after a reconnect, releases them, and
 * lists a server's devices in the chooser dialog 6053.
 *
 * One client record per process (gDEVMANCL, DEVMAN_CL_INIT). Captures on
 * the same server address share one client/server client; the last
 * capture's release kills it.
 *
 * Invariants:
 *  (1) a capture is in gDEVMANCL->captures from its capture request until
 *      its release; cls is the same pointer for every capture with an
 *      equal address.
 *  (2) the client/server client's user word is the client record's
 *      cookie; a command record's completion hook word is a number of
 *      ours naming the caller's hook and context (or a waiter) until its
 *      completion comes, never a pointer, so a completion that arrives
 *      after its waiter gave up names nothing and is dropped.
 *  (3) commandPending is set only while a non-waiting command with a hook
 *      has not completed; a lost connection clears it.
 *
 * Main thread only; the synchronous waits run the client/server client's
 * idle and honour the user's abort.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "comm/address.h"
#include "devices/devmanmsg.h"

struct CLS_CLIENT;

// Status hook: (0, capture id, status event (host order), context).
// Completion hook: (0, capture id, command record (host order) and its data, context).
typedef void (*DEVMAN_CL_HOOK)(uint32_t zero, uint32_t captureId, void *message, uintptr_t context);

struct DEVMAN_CL_REC;

struct DEVMAN_CL_CAPTURE_REC {
    DEVMAN_CL_REC *owner;
    uint8_t releaseRequested;
    uint8_t statusChanged;
    uint8_t commandPending;
    uint8_t recapturing;            // a capture request went out after a re-open
    uint32_t pendingTimeout;        // seconds
    DEVMAN_CL_CMD pendingCmd;       // copy of the pending command (host order)
    CLS_CLIENT *cls;
    CLS_ADR address;
    DEVMAN_CL_DEVICE device;        // host order
    DEVMAN_CL_HOOK statusHook;
    uintptr_t statusContext;
};

struct DEVMAN_CL_REC {
    std::vector<DEVMAN_CL_CAPTURE_REC *> captures;   // new ones at the end
    uint8_t name[64];
    uint32_t idleHook;
    uint32_t exitHook;
    uint32_t handle;   // cookie: the client/server clients' user word
};
extern DEVMAN_CL_REC *gDEVMANCL;

// Times (seconds) and texts.
constexpr uint32_t DEVMAN_CL_REPLY_SECONDS = 60;      // replies 2, 4 and 6
constexpr uint32_t DEVMAN_CL_COMMAND_SECONDS = 25;    // reply 8
constexpr uint32_t DEVMAN_CL_DEFAULT_TIMEOUT = 10;    // a command's time-out of 0
constexpr uint32_t DEVMAN_CL_RECONNECT_SECONDS = 3;
constexpr const char *DEVMAN_CL_IDENT = "Device Client";
constexpr const char *DEVMAN_CL_HOST_PROMPT = "Select a Device Server:";
constexpr const char *DEVMAN_CL_DEFAULT_HOST = "127.0.0.1";

// 1 (also when the record exists), 0 without memory.
int32_t DEVMAN_CL_INIT(const uint8_t *userName);
// The capture, or null. adr may be null (the user picks the server); an
// address of kind 0 is completed and edited in place. fileHook is unused.
DEVMAN_CL_CAPTURE_REC *DEVMAN_CL_CAPTURE(CLS_ADR *adr, uint32_t deviceId, void *fileHook, uint16_t accessMode,
                                         DEVMAN_CL_HOOK statusHook, uintptr_t context);
void DEVMAN_CL_RELEASE(DEVMAN_CL_CAPTURE_REC *capture);
void DEVMAN_CL_CMD_INIT(DEVMAN_CL_CMD *command, uint32_t value);
// command: the record followed by command->dataSize bytes. Returns the
// result of reply 8 (waiting: of the command), 0 on failure. With reply
// out, a waiting call hands over the completion block (record and data,
// host order; the caller frees it with MEM_DISPOSE_PTR).
uint32_t DEVMAN_CL_CMD_EXTENDED(DEVMAN_CL_CAPTURE_REC *capture, DEVMAN_CL_CMD *command, DEVMAN_CL_HOOK hook,
                                uintptr_t context, int32_t wait, void **replyOut, uint32_t timeoutSeconds);
uint32_t DEVMAN_CL_CMD_QUICK_P4(DEVMAN_CL_CAPTURE_REC *capture, uint16_t code, uint32_t p1, uint32_t p2,
                                uint32_t p3, uint32_t p4);
// The chooser: the chosen device's id and its name (length-prefixed, 64
// bytes), 0 when cancelled or the server cannot be reached. Without a
// client a temporary one is opened to adr (kind 0: the remembered
// default, edited by the user). title: the chooser's (null: its own).
uint32_t DEVMAN_CL_SELECT_DEVICE(CLS_CLIENT *client, uint32_t selected, uint8_t *nameOut, CLS_ADR *adr,
                                 const uint8_t *title = nullptr);
// The device list of a server (host order), as the chooser shows it: 1 with
// the list, 0 when there was no valid reply.
int32_t DEVMAN_CL_LIST_DEVICES(CLS_CLIENT *client, std::vector<DEVMAN_CL_ENTRY> *out);

// The archive words of events 16 to 18 (they mean nothing here yet).
void DEVMAN_CL_ARCHIVE_MSG(int32_t code);

// The client record's hooks, and the client/server client's procedures.
void _DEVMAN_CL_IDLE(uint32_t refcon);
void _DEVMAN_CL_KILL(uint32_t refcon);
void _DEVMAN_CL_DATA(uintptr_t user, uint32_t type, void *data, uint32_t size, struct CLS_PIPE *pipe);
void _DEVMAN_CL_STATUS(struct CLS_PIPE *pipe, uint16_t code, uintptr_t user);

// What the client asks the user through, filled once by the window storey
// (KELD_UI_DEVICES_REGISTER): the host dialog (1 with a host chosen) and
// the device chooser (the row chosen, 0-based, or -1 when cancelled).
// Empty entries: no host is chosen and the chooser is cancelled.
struct DEVMAN_CL_WINDOWS {
    int32_t (*selectHost)(CLS_ADR *adr, const uint8_t *prompt);
    int32_t (*chooser)(const std::vector<DEVMAN_CL_ENTRY> &devices, uint32_t selected, const uint8_t *title);
};
extern DEVMAN_CL_WINDOWS gDEVMAN_CL_WINDOWS;
