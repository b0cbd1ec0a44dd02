/*
 * moscls.h -- the newsroom driver's connections: the lower-port and
 * upper-port listeners, two client connections per NCS of the list, the
 * reader that gathers received text into whole messages, the writers,
 * the job machine of client connections and its heartbeats.
 *
 * A connection's transport state is a MOS_LINK (MOS_CONNECTION.transport).
 *
 * Reading: UCS-2 bytes are read in even counts (a single waiting byte
 * stays in the pipe), decoded (moswire.h) and appended to the input; the
 * root scan notes where a message's root element ends, so a message is
 * parsed once, when complete; text after it is the next message. The
 * input holds at most MOS_INPUT_MAX bytes: past that it is dropped, logged
 * and a server connection is closed.
 *
 * Writing: a message the driver originates goes out on its client
 * connection in writes of at most MOS_WRITE_MAX bytes, each after the last
 * is done; answers are queued on the server connection they answer and go
 * out as it takes them (CLS_SERVER_RAW_SEND): an NCS that stops reading
 * holds up nothing, and one that lets the queue's limit fill is cut off.
 *
 * Listeners bind to loopback unless an NCS of the list lies on another
 * host.
 *
 * Jobs (client connections, first job only): 5 ready -> 6 sending -> 7
 * waiting -> 8 done -> removed. The first whole message received after a
 * job was sent is its reply. A reply time-out resends the job (mosListAll
 * excepted: given up). An idle connected client with no job queues a
 * heartbeat when the heartbeat interval has passed. Time is the
 * communication layer's clock (_CLS_NOW), so tests drive it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "mos/moswire.h"

struct CLS_PIPE;
struct CLS_SERVER;
struct MOS_CONNECTION;
struct MOS_DRIVER;
struct MOS_JOB;
struct MOS_CLS_MODULE;

constexpr uint32_t MOS_READ_MAX = 32768;            // bytes read in one pass
constexpr uint32_t MOS_WRITE_MAX = 65534;           // bytes of one pipe write
constexpr uint32_t MOS_INPUT_MAX = 8u << 20;        // received text held for one message
constexpr uint32_t MOS_RECONNECT_SECONDS = 15;

struct MOS_LINK {
    CLS_PIPE *pipe;
    CLS_ADR address;                // client connections
    std::string input;              // received Latin 1 text, not yet a whole message
    MOS_ROOT_SCAN scan;
    uint16_t pendingUnit;           // a high surrogate waiting for its pair
    bool holding;                   // a whole message kept back by the message block
    std::string held;
    std::string out;                // UCS-2 of the message being written
    uint32_t outAt;                 // bytes of it written
    CPT replyDeadline, heartbeatDeadline;
    bool heartbeatSet;
    bool reconnectSet;
    CPT reconnectAt;
    // The log (moslog.h).
    std::string logName;            // per-connection file name, empty: none yet
    void *logFile;                  // FILE *, open after the first write
};

MOS_LINK *_MOS_CLS_LINK(const MOS_CONNECTION *c);
// The text of a column (0 to 4) of a connection's row in the connections
// window: NCS ID, port, type, status, log file.
std::string _MOS_CLS_WIND_CELL(const MOS_DRIVER *driver, const MOS_CONNECTION *c, uint32_t column);

// This module's one descriptor, which the folder's registration puts in
// place (gMOS_CLS).
extern const MOS_CLS_MODULE gcMOS_CLS_MODULE;

int32_t _MOS_CLS_INIT(MOS_DRIVER *driver);
void _MOS_CLS_KILL(MOS_DRIVER *driver);
void _MOS_CLS_IDLE(MOS_DRIVER *driver);

// A client connection to an NCS (kind MOS_CONN_CLIENT_*): 1, 0 when the
// pipe or the connection cannot be made.
int32_t _MOS_CLS_CLIENT_NEW(MOS_DRIVER *driver, const uint8_t *ncsID, const CLS_ADR *address, uint32_t kind);
MOS_CONNECTION *_MOS_CLS_CONNECTION_FIND(MOS_DRIVER *driver, const CLS_PIPE *pipe);

// One read pass of up to count bytes: 1 when a whole message was
// dispatched or held.
int32_t _MOS_CLS_READ_PIPE(MOS_CONNECTION *c, uint32_t count);
// Received UCS-2 bytes (an even count) into the connection: 1 when a
// whole message was dispatched or held.
int32_t _MOS_CLS_RECEIVE(MOS_CONNECTION *c, const uint8_t *bytes, uint32_t length);

// An XML file dispatched as if received on a server connection (the
// connections window's test file): 1, 0 when it is not a server
// connection or the file does not parse.
int32_t _MOS_CLS_TEST_FILE_INSERT(MOS_CONNECTION *c, const CP_FSSPEC *file);

// Sends a message the driver originates (client connections).
void _MOS_CLS_MESSAGE_SEND(MOS_CONNECTION *c, const std::string &text, int32_t heartbeat, int32_t continuation);
void _MOS_CLS_CONNECTION_JOB_EXECUTE(MOS_CONNECTION *c, MOS_JOB *job);
void _MOS_CLS_CONNECTION_JOB_IDLE(MOS_CONNECTION *c);
