/*
 * filesio.h -- FT_ file input and output: open streams with a logical end
 * of file and position, tag records, and asynchronous reads, writes, block
 * copies and pattern scans whose completions arrive on the main thread.
 *
 * A reference belongs to the variable that holds it: the close frees the
 * record and clears the variable. A resource stream (rsrc non-zero) is
 * read from the file's companion when it opens and, opened to write,
 * stored back there at the close. Setting the end of file and seeking cost
 * nothing until the next read, write or close.
 *
 * Threading: main thread, except the completion of an asynchronous request
 * made with FT_ASYNC_AT_COMPLETION, whose callback runs on the I/O worker.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "core/fsspec.h"

// Results of the asynchronous layer.
enum : int32_t {
    FT_ERR_ASYNC_READ   = -2988,   // a request failed or was refused
    FT_ERR_ASYNC_WRITE  = -2987,   // block copy: a write could not be started
    FT_ERR_NOT_FOUND    = -2986,   // pattern scan: no match
};

// Asynchronous request flags.
enum : uint32_t {
    FT_ASYNC_AT_COMPLETION = 1,   // call the callback from the completion itself
};

// A position meaning "the current logical position".
constexpr uint64_t FT_POS_CURRENT = 0xFFFFFFFFull;

// (result, count moved or offset found, refcon)
typedef void (*FT_ASYNC_PROC)(int32_t result, int64_t count, uint32_t refcon);

struct FT_FILEREF {
    FT_FILEREF *next, *prev;        // gOPENFILEQ, newest first
    int32_t asyncResult;            // 0 or FT_ERR_ASYNC_READ
    uint32_t asyncCount;            // bytes moved by the last request
    std::atomic<uint8_t> done;      // the last request has finished
    uint8_t callAtCompletion;       // flag FT_ASYNC_AT_COMPLETION of the request
    std::atomic<uint8_t> busy;      // a request is outstanding
    std::atomic<uint8_t> pending;   // finished; its callback waits for the main thread
    FT_ASYNC_PROC callback;
    uint32_t refcon;
    int32_t stream;                 // the open file descriptor
    std::string rsrcOf;             // a resource stream opened to write: its file, stored at the close
    int16_t vRefNum;
    uint64_t realEOF, logicalEOF;
    uint64_t realPos, logicalPos;
};

// The 12-byte head of a tagged chunk, big-endian in files.
struct FT_TAG {
    uint32_t tag;     // 'desc', 'fiel', 'pref', ...
    uint32_t size;    // element size in bytes
    uint32_t count;   // element count
};
static_assert(sizeof(FT_TAG) == 12);
void FT_TAG_SWAP(FT_TAG *t);   // host <-> big-endian, its own inverse

extern FT_FILEREF *gOPENFILEQ;
extern uint32_t gFTASYNCIO;     // id of the "File I/O" hook

/* ---- open and close -------------------------------------------------------- */

int32_t FT_R_OPEN_EXTENDED(const CP_FSSPEC *spec, FT_FILEREF **out, int32_t rsrc);
int32_t FT_W_OPEN_EXTENDED(const CP_FSSPEC *spec, uint32_t creator, uint32_t type, FT_FILEREF **out,
                           int32_t rsrc, int32_t append);
int32_t FT_W_OPEN_EXTENDED2(const CP_FSSPEC *spec, uint32_t creator, uint32_t type, FT_FILEREF **out,
                            int32_t rsrc, int32_t append, int32_t reportErrors);
int32_t FT_R_CLOSE(FT_FILEREF **ref);
int32_t FT_W_CLOSE_EXTENDED(FT_FILEREF **ref);

/* ---- position and size -------------------------------------------------------- */

uint64_t FT_GET_EOF(const FT_FILEREF *ref);
int32_t FT_W_SET_EOF(FT_FILEREF *ref, uint64_t eof);
int32_t FT_GET_FPOS(const FT_FILEREF *ref, uint64_t *out);
int32_t FT_GET_FPOS_OLD(const FT_FILEREF *ref, uint32_t *out);
int32_t FT_SET_FPOS(FT_FILEREF *ref, uint64_t pos);

/* ---- synchronous reads and writes ------------------------------------------------ */

int32_t FT_R_READOBJ(FT_FILEREF *ref, uint32_t count, void *buffer);
int32_t FT_W_WRITEOBJ(FT_FILEREF *ref, uint32_t count, const void *data);
// Tag heads are read and written in file order (big-endian) and handed
// over in host order.
int32_t FT_R_READTAG(FT_FILEREF *ref, FT_TAG *out);
int32_t FT_W_WRITETAG(FT_FILEREF *ref, const FT_TAG *head);
int32_t FT_W_WRITE(FT_FILEREF *ref, uint32_t tag, uint32_t size, uint32_t count, const void *data);
// The bytes of a length-prefixed text, then CR LF.
int32_t FT_W_WRITE_LINE(FT_FILEREF *ref, const uint8_t *text);

/* ---- stable storage --------------------------------------------------------------- */

// Brings the file's size (a pending cut or extension) and its written
// bytes to stable storage; 1 when the device has them.
int32_t FT_W_SYNC(FT_FILEREF *ref);
// FT_W_SYNC going on beside the caller: the size is set at once, the
// device's flush runs on one of four threads (through a descriptor of its
// own: the file may be closed meanwhile), beside the flushes started
// before it. Null when it could not start (the size could not be set, no
// descriptor).
struct FT_SYNC_RUNNING;
FT_SYNC_RUNNING *FT_W_SYNC_START(FT_FILEREF *ref);
// Waits for the sync and frees it: 1 when the device has the file's bytes
// written before the start; 0 for null.
int32_t FT_W_SYNC_WAIT(FT_SYNC_RUNNING *sync);
// 1 once the sync has ended (FT_W_SYNC_WAIT then returns at once).
int32_t FT_W_SYNC_DONE(const FT_SYNC_RUNNING *sync);
// The same for a file that is not open here (any descriptor of a file
// flushes all of its data), or for a folder: its entries, so that files
// created or renamed in it stay after a power cut.
int32_t FT_SYNC_SPEC(const CP_FSSPEC *spec, int32_t folder);

/* ---- asynchronous requests ------------------------------------------------------- */

int32_t FT_ASYNC_READOBJ(FT_FILEREF *ref, uint64_t pos, int32_t count, void *buffer, uint32_t flags,
                         FT_ASYNC_PROC callback, uint32_t refcon);
int32_t FT_ASYNC_WRITEOBJ(FT_FILEREF *ref, uint64_t pos, int32_t count, const void *data, uint32_t flags,
                          FT_ASYNC_PROC callback, uint32_t refcon);
int32_t FT_ASYNC_ABORT(FT_FILEREF *ref);
int32_t FT_ASYNC_COPY_BLOCK(FT_FILEREF *src, FT_FILEREF *dst, uint32_t length, FT_ASYNC_PROC callback,
                            uint32_t refcon);
int32_t FT_ASYNC_PATTERN_SCAN(FT_FILEREF *ref, const void *pattern, uint32_t length, uint64_t *found,
                              FT_ASYNC_PROC callback, uint32_t refcon);

// The "File I/O" hook: hands one finished request to its callback.
void _FT_ASYNC_IDLE(uint32_t refcon);
