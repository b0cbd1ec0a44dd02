/*
 * client.h -- CLS_CLIENT: the connecting end of the packet protocol.
 *
 * A client owns one pipe to its server's address, pumps it when its owner
 * idles it, hands every received message to its data procedure, sends
 * typed messages, can wait for a reply of given types, and keeps the
 * distance between the server's clock and this one. Nothing idles a client
 * by itself: the owner calls CLS_CLIENT_IDLE regularly.
 *
 * Lifecycle: made offline (CLS_CLIENT_INIT), opened (pipe made, connection
 * up, polling on), idled, possibly lost and reconnected by its pipe (status
 * 3, then 2), closed (queued messages flushed, then the pipe killed; the
 * client can be opened again) and killed.
 *
 * While clients exist, the handler of local events to client-side pipes
 * ('QZTA' 'CLSc') is installed and the local channel is open.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/packet.h"
#include "core/cpt.h"

// (pipe, status code of pipe.h, user word)
typedef void (*CLS_CLIENT_STATUSPROC)(CLS_PIPE *pipe, uint16_t code, uintptr_t user);

struct CLS_CLIENT {
    LLD links;                     // gCLSC
    CLS_PIPE *pipe;                // null until opened
    uint8_t reconnect;             // copied into the pipe's CLS_PIPE_F_RECONNECT
    uint8_t borrowed;              // closing only detaches the pipe
    uint8_t raw;                   // a plain byte stream: the data procedure is told counts
    CPT serverTime;                // scratch for CLS_CLIENT_GET_SERVER_TIME
    CPD offset;                    // between the server's clock and ours
    uint8_t serverAhead;
    CLS_DATAPROC data;
    CLS_FILEPROC file;
    CLS_CLIENT_STATUSPROC status;
    uintptr_t user;
    uint32_t handle;               // the pipe's owner word names the client by it
    CLS_PIPE *pipeList;            // the list the pipe lives in
};
extern CLS_CLIENT *gCLSC;

// Calls up into the layers that keep clients.
struct CLS_CLIENT_HANDLERS {
    // Told once a client is closed and before it is freed: whatever still
    // names the client lets go of it.
    void (*killing)(CLS_CLIENT *client);
};
extern CLS_CLIENT_HANDLERS gCLS_CLIENT_HANDLERS;

constexpr uint32_t CLS_CLIENT_RETRIEVE_SECONDS = 60;
constexpr uint32_t CLS_CLIENT_CLOSE_SECONDS = 30;
constexpr uint32_t CLS_CLIENT_FORCEIDLE_TICKS = 360;
constexpr uint32_t CLS_CLIENT_MESSAGE_SECONDS = 2;
constexpr uint32_t CLS_RETRIEVE_NO_CANCEL = 1;   // option bit 0: the user cannot cancel the wait
// The timed-out message: string list 4550, item 11.
constexpr int16_t CLS_CLIENT_STRINGS = 4550;
constexpr int16_t CLS_CLIENT_STR_NO_REPLY = 11;
// Cursors: the busy cursor of a wait, the watch of a closing flush.
constexpr int16_t CLS_CURSOR_BUSY = 4;
constexpr int16_t CLS_CURSOR_FLUSH = CLS_CURSOR_WAIT;

CLS_CLIENT *CLS_CLIENT_INIT(CLS_DATAPROC data, CLS_FILEPROC file, CLS_CLIENT_STATUSPROC status, uintptr_t user);
CLS_CLIENT *CLS_CLIENT_INIT_AND_OPEN(CLS_ADR *adr, CLS_DATAPROC data, CLS_FILEPROC file,
                                     CLS_CLIENT_STATUSPROC status, uintptr_t user);
int32_t CLS_CLIENT_OPEN(CLS_CLIENT *client, CLS_ADR *adr);
int32_t CLS_CLIENT_OPEN_ASYNC(CLS_CLIENT *client, CLS_ADR *adr);
int32_t CLS_CLIENT_IDLE(CLS_CLIENT *client);
// One pass of a synchronous wait on the client: the system runs (timers, a
// cancel key), the client's messages are delivered and the servers of this
// process served; a pass that moved nothing then sleeps (CLS_WAIT_QUIET).
// 1 when something moved.
int32_t CLS_CLIENT_WAIT_PASS(CLS_CLIENT *client);
// The sleep of a synchronous wait whose pass moved nothing: until another
// thread calls _CLS_WAKE (the network thread does on every socket event),
// at most CLS_WAIT_SLICE_MS so that a cancel key and the timers are looked
// at again. A server of this process is served by no one but the waiting
// thread, and its work does not always come with a socket event: while
// one exists the sleep is at most CLS_WAIT_SERVING_MS.
constexpr uint32_t CLS_WAIT_SLICE_MS = 50;
constexpr uint32_t CLS_WAIT_SERVING_MS = 2;
void CLS_WAIT_QUIET(void);
int32_t CLS_CLIENT_IS_ONLINE(const CLS_CLIENT *client);
int32_t CLS_CLIENT_SEND(CLS_CLIENT *client, const void *data, uint32_t type, uint32_t size);
int32_t CLS_CLIENT_SEND_EXTENDED(CLS_CLIENT *client, const void *data, uint32_t type, uint32_t size, int32_t front,
                                 int32_t replace, CLS_PAD_COMPARE compare);
// The reply's data block (the caller owns it; its size is the block's), or
// null; *typeOut gets the reply's type ('NILL' when none came).
void *CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(CLS_CLIENT *client, uint32_t type, const void *data, uint32_t size,
                                        uint32_t reply1, uint32_t reply2, uint8_t *timedOut, uint32_t *typeOut,
                                        uint32_t seconds, uint32_t options);
void *CLS_CLIENT_SYNC_RETRIEVE(CLS_CLIENT *client, uint32_t type, const void *data, uint32_t size, uint32_t reply1,
                               uint32_t reply2, uint8_t *timedOut, uint32_t *typeOut);
int32_t CLS_CLIENT_FORCEIDLE(CLS_CLIENT *client);
void CLS_CLIENT_CLOSE(CLS_CLIENT *client);
void CLS_CLIENT_KILL(CLS_CLIENT *client);
CPT CLS_CLIENT_GET_SERVER_TIME(CLS_CLIENT *client, CPT *out);
