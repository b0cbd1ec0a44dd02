/*
 * ftmblock.h -- the file transfer manager's file data: the sending side
 * (a file transfer reads its source in blocks and sends them) and the
 * receiving side (the server's connections write them into the
 * destination). A destination on this station is served by direct calls
 * between both sides over a local connection; any other goes over a data
 * connection to the destination station's server.
 *
 * A block is one element of the module's pool (FTM_MSG_FILE_BLOCK, 122920
 * bytes): at most 122880 data bytes at an offset, first and last flags.
 * A sender holds at most 3 blocks (being read, read, or sent and not yet
 * acknowledged); the receiver writes them one at a time per connection in
 * arrival order, acknowledges each and ends with FTM_FILE_DONE.
 *
 * Whatever this station reads, writes or deletes for a transfer, whoever
 * asked for it, lies, after its path is made canonical, inside one of the
 * roots: the drop folder and the folders listed in "FTM Roots" (a text file
 * beside "FTM Settings", one absolute path a line). A path with a ".."
 * part, or one that leads out through a symbolic link, is refused like a
 * file that cannot be opened; _FTM_CONFINED_PATH is the one check.
 *
 * Resuming: the receiver notes every destination it writes (in "FTM
 * Partials" beside the base: path, sender name and address, source size)
 * and forgets it when the file is complete. Only a destination noted for
 * the same sender and source size offers its size and tail sample; any
 * other existing file answers size 0, so the copy starts over at 0.
 *
 * File transfer states (bits): 0x1 source open, 0x2 connection open,
 * 0x4 destination on this station, 0x400 stop sending (a read or write
 * failed), 0x800 the last block has been read, 0x80000000 finished (disposed
 * at the next idle).
 *
 * Invariants:
 *  (1) A file transfer holds at most FTM_BLOCKS_HELD blocks, in file order;
 *      each is in state 21 (being read), 22 (read) or 23 (sent).
 *  (2) A finished transfer told its handler exactly once (message 10 or 11).
 *  (3) A connection writes at most one block at a time; after a failed
 *      write it writes nothing more and sends no file-done message.
 *
 * Main thread only; the buffered files' workers do the reading and
 * writing and their completions come back on the main thread.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "app/ftm.h"
#include "app/ftmhand.h"

struct CP_FS_FILE;
struct FTM_HANDLER;

constexpr uint32_t FTM_BLOCKS_HELD = 3;
constexpr uint16_t FTM_FILE_RETRIES = 4;
constexpr uint32_t FTM_FILE_RETRY_SECONDS = 30;
extern const uint8_t gcFTM_ROOTS_KEY[];      // "FTM Roots"
extern const char gcFTM_PARTIALS_FILE[];     // "FTM Partials"

// File transfer states.
enum : uint32_t {
    FTM_FT_SOURCE_OPEN = 0x1,
    FTM_FT_CONNECTED = 0x2,
    FTM_FT_LOCAL = 0x4,
    FTM_FT_STOP = 0x400,
    FTM_FT_LAST_READ = 0x800,
    FTM_FT_FINISHED = 0x80000000,
};

// A file transfer tells its handler FTM_HMSG_FILE_DONE or _FAILED: data is
// a pointer to the transfer's record id; a failure's second data is its
// length-prefixed text.
// Where a file transfer's end goes (the handlers set it); null: nowhere.
typedef uint32_t (*FTM_FILE_TRANSFER_REPORT)(FTM_HANDLER *handler, uint32_t message, void *data, void *second);
extern FTM_FILE_TRANSFER_REPORT gFTM_FILE_TRANSFER_REPORT;

struct FTM_FILE_TRANSFER {
    FTM_MOD *module;
    FTM_HANDLER *handler;
    uint32_t recordId;
    uint32_t localId;              // a local destination's connection
    uint32_t flags;
    char dest[FTM_URL_SIZE];
    FTM_AGENT_ADR destAgent;
    std::deque<FTM_MSG_FILE_BLOCK *> blocks;   // file order
    uint64_t sourceSize;
    uint64_t position;             // of the next block to read
    uint64_t resumeOffset;
    uint8_t *compare;              // source bytes for the resume comparison
    uint8_t *sample;               // the destination's tail
    uint32_t sampleLength;
    uint16_t retriesLeft;
    uint32_t state;
    CP_FSSPEC sourceSpec;
    CP_FS_FILE *source;
    CLS_CLIENT *client;
    uint8_t suspended;
    uint8_t firstBlockSent;
    CP_ASYNC_REC *retryDelay;
    FTM_LOGON logon;               // the data connection's, before its first request
};

// A server connection's destination file (data connections only).
struct FTM_CONN_FILE {
    FTM_MOD *module;
    uint32_t pipe;                 // the connection's pipe handle, or 0
    uint32_t localId;              // or its local id
    uint8_t writeFailed;
    uint8_t resumable;             // left behind by this sender's copy of this source
    uint64_t expectedSize;
    std::deque<FTM_MSG_FILE_BLOCK *> blocks;   // arrival order
    CP_FS_FILE *file;
    std::string path;              // canonical
    std::string sender;            // name and address, for the resume note
};

/* ---- sending ------------------------------------------------------------------ */
// Starts a file transfer of the source (or deletes it with flags bit 0);
// non-zero when started, 0 after releasing what it made.
int32_t _FTM_FILE_TRANSFER_NEW(FTM_MOD *module, FTM_HANDLER *handler, uint32_t recordId, const char *source,
                               const char *dest, uint32_t flags, const FTM_AGENT_ADR *destAgent);
void _FTM_FILE_TRANSFER_DISPOSE(FTM_MOD *module, FTM_FILE_TRANSFER *ft);
// Disposes the finished transfers and idles the others' connections.
void _FTM_FILE_TRANSFER_IDLE_ALL(FTM_MOD *module);
// Closes every file transfer still running (shut-down).
void _FTM_FILE_TRANSFER_KILL_ALL(FTM_MOD *module);
FTM_FILE_TRANSFER *_FTM_FILE_TRANSFER_FIND_BY_LOCAL_ID(uint32_t localId);
// Messages to the sending side: a data connection's (ft set) or a direct
// call's (ft null, found by its local id). The data stays the caller's.
void _FTM_FILE_TRANSFER_DATA_PROC(FTM_FILE_TRANSFER *ft, uint32_t code, void *data, uint32_t size, uint32_t localId);

/* ---- receiving ---------------------------------------------------------------- */
// Local connections: 100 makes one for the local id, 101 disposes it.
enum : uint16_t {
    FTM_SERVER_LOCAL_OPENED = 100,
    FTM_SERVER_LOCAL_CLOSED = 101,
};
void _FTM_SERVER_LOCAL_STATUS(FTM_MOD *module, uint32_t localId, uint16_t code);
// The file data messages at the server: open requests and blocks, from a
// pipe (network, already checked and in host order) or by direct call
// (pipe null, local id). The data stays the caller's.
void _FTM_SERVER_FILE_DATA(FTM_MOD *module, uint32_t code, void *data, uint32_t size, CLS_PIPE *pipe,
                           uint32_t localId);
// A connection going away: its file closed, its queued blocks released.
void _FTM_SERVER_CONNECTION_FILE_DISPOSE(FTM_MOD *module, FTM_CONN *c);
// The connection of a pipe handle, else of a local id, else the first of
// kind user or control with that address and instance id (a match of
// another kind is passed over with a beep).
FTM_CONN *_FTM_SERVER_CONNECTION_FIND(FTM_MOD *module, uint32_t pipe, uint32_t localId, uint32_t ip,
                                      uint32_t instance);
// The canonical path of a URL (source or destination) when it lies inside
// a root (see above); empty, and the refusal reported, otherwise.
std::string _FTM_CONFINED_PATH(FTM_MOD *module, const char *url);
// Reads the roots and the resume notes (at start).
void _FTM_FILE_ROOTS_LOAD(FTM_MOD *module);
