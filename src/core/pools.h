/*
 * pools.h -- reference-counted memory objects and their pools (MEM_OBJ),
 * growable byte buffers (MEM_BUF) and pools of fixed-size blocks (MEM_POOL).
 *
 * All three sit on the pointer blocks and lists of core/memory.h.
 *
 * MEM_OBJ: one pointer block, this header followed by the data. An object
 * pool keeps released objects (at most MEM_OBJ_POOL_FREE_LIMIT) for reuse
 * and lists the objects in use, so that a reader can walk them while other
 * threads add and release objects; any change of that list ends a walk.
 * An object is fresh (count 0, in no list: made with MEM_OBJ_F_NO_REF), in
 * use (count >= 1, in its pool's used list), free (count 0, in the free
 * list) or freed.
 *
 * MEM_BUF: a byte buffer whose capacity grows in steps; no locks.
 *
 * MEM_POOL: blocks of one size in constant time; released blocks wait in a
 * free list that the pool's idle hook "Mem Pool Idle" trims by one block per
 * call, never within 10 seconds of a fresh allocation.
 *
 * Threading: objects and object pools may be used from any thread. Lock
 * order: an object's region first, then its pool's. A block pool made with
 * a mutex may be shared; one without belongs to a single thread. Buffers
 * belong to one thread at a time.
 */
#pragma once
#include <cstdint>

#include "core/async.h"
#include "core/memory.h"
#include "core/timers.h"

/* ---- reference-counted objects -------------------------------------------- */

// Object flags. Bits 0..2 are MEM_NEW_PTR's allocation flags for a fresh
// object (0 means 5).
enum : uint32_t {
    MEM_OBJ_F_ALLOC_MASK = 7,
    MEM_OBJ_F_WIRED      = 16,   // wired in physical memory while referenced
    MEM_OBJ_F_NO_REF     = 32,   // returned with count 0, in no list
    MEM_OBJ_F_POOL_ONLY  = 64,   // taken from the pool only, never allocated
};

constexpr uint32_t MEM_OBJ_TAG = 0x6A6F6368;   // 'joch'
constexpr uint32_t MEM_OBJ_POOL_FREE_LIMIT = 1000;

struct MEM_OBJ_POOL;

// The header of an object; callers use the functions, never the fields.
struct MEM_OBJ {
    LLD link;                    // in the pool's free or used list
    MEM_OBJ_POOL *pool;          // owner, or null
    uint32_t dataSize;           // data bytes allocated
    uint32_t actualSize;         // data bytes in use, kept by the owner
    uintptr_t refcon;            // the owner's value
    uint32_t tag;                // MEM_OBJ_TAG
    uint32_t flags;              // creation flags
    uint32_t refCount;
    CP_ASYNC_CRITSECT region;    // count and refcon
};

// Embedded in its owner's record; MEM_OBJ_POOL_CREATE initialises it.
struct MEM_OBJ_POOL {
    MEM_OBJ *freeList;   // released objects, most recent first
    MEM_OBJ *usedList;   // referenced objects, in order of first reference
    CP_ASYNC_CRITSECT region;   // both lists and the counters
    uint32_t changeCount;   // +1 on every change of the used list
    uint32_t usedCount;
    uint32_t freeCount;
    uint32_t freeLimit;
};

// A walker's own state.
struct MEM_OBJ_WALK {
    uint32_t changeCount;   // the pool's, at the last step
    MEM_OBJ *current;
};

// The region's handle, null on failure.
void *MEM_OBJ_POOL_CREATE(MEM_OBJ_POOL *pool);
void MEM_OBJ_POOL_DISPOSE(MEM_OBJ_POOL *pool);
MEM_OBJ *MEM_OBJ_NEW(MEM_OBJ_POOL *pool, uint32_t size, uint32_t flags);
void MEM_OBJ_REFCOUNT_INC(MEM_OBJ *obj);
// Clears *variable, then releases one reference of the object it held.
void MEM_OBJ_REFCOUNT_DEC(MEM_OBJ **variable);
int32_t MEM_OBJ_CHECK(const void *address);
void *MEM_OBJ_GET_BASE(MEM_OBJ *obj);
uint32_t MEM_OBJ_GET_SIZE(MEM_OBJ *obj);
uint32_t MEM_OBJ_GET_ACTUAL_SIZE(MEM_OBJ *obj);
int32_t MEM_OBJ_SET_ACTUAL_SIZE(MEM_OBJ *obj, uint32_t size);
uintptr_t MEM_OBJ_GET_REFCON(MEM_OBJ *obj);
void MEM_OBJ_SET_REFCON(MEM_OBJ *obj, uintptr_t value);
// 1 when the refcon was `expected` and is now `value`.
int32_t MEM_OBJ_TEST_REFCON(MEM_OBJ *obj, uintptr_t expected, uintptr_t value);
int32_t MEM_OBJ_SET_DATA(MEM_OBJ *obj, const void *source, uint32_t count, uint32_t offset);
void *MEM_OBJ_POOL_WALK_FIRST(MEM_OBJ_POOL *pool, MEM_OBJ_WALK *walk, MEM_OBJ **object, uint8_t *hasMore);
// Data address of the next used object; 0 at the end or when the used list
// changed since the last step (then *object is cleared: start again).
void *MEM_OBJ_POOL_WALK_NEXT(MEM_OBJ_POOL *pool, MEM_OBJ_WALK *walk, MEM_OBJ **object,
                             int32_t releasePrevious);

/* ---- growable buffers -------------------------------------------------------- */

struct MEM_BUF {
    uint8_t *data;        // pointer block or null
    uint32_t capacity;    // bytes allocated
    uint32_t used;
    uint32_t minSize;     // MEM_BUF_SET_DATASIZE does not shrink below it
    uint32_t step;        // growth step, non-zero
};

MEM_BUF *MEM_BUF_NEW(uint32_t initialSize, uint32_t step);
void MEM_BUF_DISPOSE(MEM_BUF **variable);
MEM_BUF *MEM_BUF_COPY(const MEM_BUF *buf);
void *MEM_BUF_GET_DATA(const MEM_BUF *buf);
uint32_t MEM_BUF_GET_DATASIZE(const MEM_BUF *buf);
// The data block, now the caller's; the buffer is left empty.
void *MEM_BUF_STEAL_DATA(MEM_BUF *buf);
// min(max, used) bytes into dst, or into a new block when dst is null.
void *MEM_BUF_COPY_DATA(const MEM_BUF *buf, void *dst, uint32_t max);
int32_t MEM_BUF_SET_DATASIZE(MEM_BUF *buf, uint32_t size);
// Takes the pointer block (or null) in place of the current data.
int32_t MEM_BUF_SET_DATA(MEM_BUF *buf, void *block);
// A null source only reserves the bytes.
int32_t MEM_BUF_ADD_MEM(MEM_BUF *buf, const void *source, uint32_t count);
int32_t MEM_BUF_ADD_PSTR(MEM_BUF *buf, const uint8_t *str);
int32_t MEM_BUF_INSERT_MEM(MEM_BUF *buf, uint32_t offset, const void *source, uint32_t count);
int32_t MEM_BUF_DELETE(MEM_BUF *buf, uint32_t offset, uint32_t count);

/* ---- block pools --------------------------------------------------------------- */

struct MEM_POOL {
    uint32_t blockSize;    // at least sizeof(LLD): a free block holds the links
    uint32_t keepCount;    // free blocks the idle hook leaves
    uint32_t freeCount;
    LLD *freeList;         // oldest first
    uint32_t hookID;
    CP_ASYNC_MUTEX mutex;  // or null
    CP_TIMER *trimTimer;   // no trimming before it expires
    uint32_t handle;       // the idle hook's refcon
};

MEM_POOL *MEM_POOL_NEW(uint32_t blockSize, uint32_t keepCount, int32_t withMutex);
void MEM_POOL_DISPOSE(MEM_POOL **variable);
void *MEM_POOL_GET(MEM_POOL *pool, int32_t zeroFill);
void MEM_POOL_FREE(MEM_POOL *pool, void *block);
// The idle hook: frees the oldest free block above the keep count.
void _MEM_POOL_IDLE(uint32_t refcon);
