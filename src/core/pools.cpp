/*
 * pools.cpp -- MEM_OBJ reference-counted objects and object pools, MEM_BUF
 * growable buffers, MEM_POOL block pools.
 *
 * Invariants:
 *  (1) an address is an object exactly when it is in the registry of live
 *      objects (and carries MEM_OBJ_TAG); the registry is consulted before
 *      any field is read, so a freed or foreign address is never touched;
 *  (2) an object with count >= 1 and a pool is in that pool's used list; a
 *      pooled object with count 0 is in the free list or fresh (prev null);
 *  (3) pool->changeCount changes with every change of the used list, and
 *      only under the pool's region;
 *  (4) regions are taken object first, then pool; never the other way.
 */
#include "core/pools.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/core.h"
#include "core/message.h"

namespace {

constexpr int32_t kErrNoMemory = -108;
constexpr uint32_t kObjHeadSize = (sizeof(MEM_OBJ) + 15) & ~size_t(15);
constexpr uint32_t kPoolTrimDelay = 10;   // seconds after a fresh allocation
constexpr uint16_t kPoolIdleDivider = 1000;

// Registry of live objects (invariant 1).
std::mutex sLiveLock;
std::unordered_set<const void *> sLive;

// Holds a critical region for a scope (nothing for null or a region
// disposed while waiting).
class Region {
public:
    explicit Region(CP_ASYNC_CRITSECT cs) : mCS(cs), mIn(CP_ASYNC_CRITSECT_ENTER(cs) != 0) {}
    ~Region() { leave(); }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    void leave()
    {
        if (mIn) CP_ASYNC_CRITSECT_LEAVE(mCS);
        mIn = false;
    }

private:
    CP_ASYNC_CRITSECT mCS;
    bool mIn;
};

// Holds a block pool's mutex, when it has one, for a scope.
class PoolLock {
public:
    explicit PoolLock(const MEM_POOL *pool) : mMutex(pool->mutex)
    {
        if (mMutex) CP_ASYNC_MUTEX_LOCK(mMutex, 0, 0);
    }
    ~PoolLock()
    {
        if (mMutex) CP_ASYNC_MUTEX_UNLOCK(mMutex);
    }
    PoolLock(const PoolLock &) = delete;
    PoolLock &operator=(const PoolLock &) = delete;

private:
    CP_ASYNC_MUTEX mMutex;
};

bool isLive(const void *p)
{
    if (!p) return false;
    std::lock_guard<std::mutex> g(sLiveLock);
    return sLive.count(p) && static_cast<const MEM_OBJ *>(p)->tag == MEM_OBJ_TAG;
}

void noMemory(const char *where)
{
    CP_CORE_ERRORC("Out of memory", kErrNoMemory, where);
}

// Frees an object that no list holds any more.
void freeObject(MEM_OBJ *obj)
{
    {
        std::lock_guard<std::mutex> g(sLiveLock);
        sLive.erase(obj);
    }
    obj->tag = 0;
    CP_ASYNC_CRITSECT_DISPOSE(&obj->region);
    MEM_DISPOSE_PTR(&obj);
}

// Block pools by idle-hook refcon.
std::mutex sPoolLock;
std::unordered_map<uint32_t, MEM_POOL *> sPools;
uint32_t sNextPoolHandle;

}  // namespace

/* ---- object pools ------------------------------------------------------------ */

void *MEM_OBJ_POOL_CREATE(MEM_OBJ_POOL *pool)
{
    if (!pool) return nullptr;
    *pool = MEM_OBJ_POOL{};
    pool->region = CP_ASYNC_CRITSECT_CREATE();
    if (!pool->region) noMemory("MEM_OBJ_POOL_CREATE");
    pool->freeLimit = MEM_OBJ_POOL_FREE_LIMIT;
    return pool->region;
}

void MEM_OBJ_POOL_DISPOSE(MEM_OBJ_POOL *pool)
{
    if (!pool || !pool->region) return;
    {
        Region g(pool->region);
        // Objects still in use belong to their holders now: the last
        // release frees them.
        for (MEM_OBJ *o = pool->usedList, *next; o; o = next) {
            next = reinterpret_cast<MEM_OBJ *>(o->link.next);
            o->pool = nullptr;
            o->link = LLD{};
        }
        for (MEM_OBJ *o = pool->freeList, *next; o; o = next) {
            next = reinterpret_cast<MEM_OBJ *>(o->link.next);
            freeObject(o);
        }
        pool->usedList = pool->freeList = nullptr;
        pool->usedCount = pool->freeCount = 0;
        pool->changeCount++;
    }
    CP_ASYNC_CRITSECT_DISPOSE(&pool->region);
}

/* ---- objects ----------------------------------------------------------------- */

MEM_OBJ *MEM_OBJ_NEW(MEM_OBJ_POOL *pool, uint32_t size, uint32_t flags)
{
    if (pool && pool->region) {
        Region g(pool->region);
        MEM_OBJ *o = pool->freeList;
        while (o && o->dataSize < size) o = reinterpret_cast<MEM_OBJ *>(o->link.next);
        if (o) {
            pool->freeCount--;
            MEM_LLD_UNLINK(o, &pool->freeList);
            o->refcon = 0;
            o->flags = flags;
            if (flags & MEM_OBJ_F_NO_REF) return o;
            pool->changeCount++;
            pool->usedCount++;
            o->refCount = 1;
            MEM_LLD_LINK_END(o, &pool->usedList);
            g.leave();
            if (flags & MEM_OBJ_F_WIRED) MEM_HARDWIRE_PTR(o, 1);
            return o;
        }
    }
    if (flags & MEM_OBJ_F_POOL_ONLY) return nullptr;
    if (size > UINT32_MAX - kObjHeadSize) {
        noMemory("MEM_OBJ_NEW");
        return nullptr;
    }
    void *block = MEM_NEW_PTR(kObjHeadSize + size, flags & MEM_OBJ_F_ALLOC_MASK);
    if (!block) {
        noMemory("MEM_OBJ_NEW");
        return nullptr;
    }
    MEM_OBJ *o = static_cast<MEM_OBJ *>(block);
    o->region = CP_ASYNC_CRITSECT_CREATE();
    if (!o->region) {
        MEM_DISPOSE_PTR(&block);
        noMemory("MEM_OBJ_NEW");
        return nullptr;
    }
    o->link = LLD{};
    o->pool = (pool && pool->region) ? pool : nullptr;
    o->dataSize = size;
    o->actualSize = 0;
    o->refcon = 0;
    o->flags = flags;
    o->refCount = 0;
    o->tag = MEM_OBJ_TAG;
    try {
        std::lock_guard<std::mutex> g(sLiveLock);
        sLive.insert(o);
    } catch (...) {
        CP_ASYNC_CRITSECT_DISPOSE(&o->region);
        MEM_DISPOSE_PTR(&block);
        noMemory("MEM_OBJ_NEW");
        return nullptr;
    }
    if (!(flags & MEM_OBJ_F_NO_REF)) MEM_OBJ_REFCOUNT_INC(o);
    return o;
}

void MEM_OBJ_REFCOUNT_INC(MEM_OBJ *obj)
{
    if (!isLive(obj)) return;
    Region g(obj->region);
    if (obj->refCount == 0) {
        if (MEM_OBJ_POOL *pool = obj->pool) {
            Region p(pool->region);
            pool->changeCount++;
            pool->usedCount++;
            MEM_LLD_LINK_END(obj, &pool->usedList);
        }
        if (obj->flags & MEM_OBJ_F_WIRED) MEM_HARDWIRE_PTR(obj, 1);
    }
    obj->refCount++;
}

void MEM_OBJ_REFCOUNT_DEC(MEM_OBJ **variable)
{
    if (!variable) return;
    MEM_OBJ *obj = *variable;
    *variable = nullptr;
    if (!isLive(obj)) return;
    Region g(obj->region);
    if (obj->refCount == 0 || --obj->refCount != 0) return;
    if (obj->flags & MEM_OBJ_F_WIRED) MEM_HARDWIRE_PTR(obj, 0);
    MEM_OBJ_POOL *pool = obj->pool;
    if (pool) {
        Region p(pool->region);
        pool->changeCount++;
        pool->usedCount--;
        MEM_LLD_UNLINK(obj, &pool->usedList);
        if (pool->freeCount < pool->freeLimit) {
            // Kept for reuse: data and actual size stay, the refcon is
            // cleared when it is taken again.
            pool->freeCount++;
            MEM_LLD_LINK_BEFORE(obj, &pool->freeList);
            return;
        }
    }
    g.leave();
    freeObject(obj);
}

int32_t MEM_OBJ_CHECK(const void *address)
{
    return isLive(address) ? 1 : 0;
}

void *MEM_OBJ_GET_BASE(MEM_OBJ *obj)
{
    return isLive(obj) ? reinterpret_cast<uint8_t *>(obj) + kObjHeadSize : nullptr;
}

uint32_t MEM_OBJ_GET_SIZE(MEM_OBJ *obj)
{
    return isLive(obj) ? obj->dataSize : 0;
}

uint32_t MEM_OBJ_GET_ACTUAL_SIZE(MEM_OBJ *obj)
{
    return isLive(obj) ? obj->actualSize : 0;
}

int32_t MEM_OBJ_SET_ACTUAL_SIZE(MEM_OBJ *obj, uint32_t size)
{
    if (!isLive(obj)) return 0;
    obj->actualSize = size;
    return 1;
}

uintptr_t MEM_OBJ_GET_REFCON(MEM_OBJ *obj)
{
    if (!isLive(obj)) return 0;
    Region g(obj->region);
    return obj->refcon;
}

void MEM_OBJ_SET_REFCON(MEM_OBJ *obj, uintptr_t value)
{
    if (!isLive(obj)) return;
    Region g(obj->region);
    obj->refcon = value;
}

int32_t MEM_OBJ_TEST_REFCON(MEM_OBJ *obj, uintptr_t expected, uintptr_t value)
{
    if (!isLive(obj)) return 0;
    Region g(obj->region);
    if (obj->refcon != expected) return 0;
    obj->refcon = value;
    return 1;
}

int32_t MEM_OBJ_SET_DATA(MEM_OBJ *obj, const void *source, uint32_t count, uint32_t offset)
{
    if (!source || !count || !isLive(obj) || uint64_t(offset) + count > obj->dataSize) return 0;
    std::memcpy(static_cast<uint8_t *>(MEM_OBJ_GET_BASE(obj)) + offset, source, count);
    return 1;
}

/* ---- pool walks ------------------------------------------------------------------ */

void *MEM_OBJ_POOL_WALK_FIRST(MEM_OBJ_POOL *pool, MEM_OBJ_WALK *walk, MEM_OBJ **object, uint8_t *hasMore)
{
    if (object) *object = nullptr;
    if (hasMore) *hasMore = 0;
    if (!pool || !pool->region || !walk) return nullptr;
    Region g(pool->region);
    walk->changeCount = pool->changeCount;
    walk->current = pool->usedList;
    if (!walk->current) return nullptr;
    if (object) *object = walk->current;
    if (hasMore) *hasMore = walk->current->link.next ? 1 : 0;
    return reinterpret_cast<uint8_t *>(walk->current) + kObjHeadSize;
}

void *MEM_OBJ_POOL_WALK_NEXT(MEM_OBJ_POOL *pool, MEM_OBJ_WALK *walk, MEM_OBJ **object, int32_t releasePrevious)
{
    if (!pool || !pool->region || !walk) {
        if (object) *object = nullptr;
        return nullptr;
    }
    MEM_OBJ *previous = (releasePrevious && object) ? *object : nullptr;
    MEM_OBJ *next;
    {
        Region g(pool->region);
        if (walk->changeCount != pool->changeCount || !walk->current) {
            if (object) *object = nullptr;
            return nullptr;
        }
        // Unchanged list: the current object is still in it.
        next = reinterpret_cast<MEM_OBJ *>(walk->current->link.next);
        walk->current = next;
    }
    if (object) *object = next;
    if (previous) {
        MEM_OBJ_REFCOUNT_DEC(&previous);
        // The walker's own release does not end its walk.
        Region g(pool->region);
        walk->changeCount = pool->changeCount;
    }
    return next ? reinterpret_cast<uint8_t *>(next) + kObjHeadSize : nullptr;
}

/* ---- growable buffers ------------------------------------------------------------- */

namespace {

// Resizes the data block to `capacity` (new bytes zero); false leaves all.
bool bufResize(MEM_BUF *buf, uint32_t capacity)
{
    if (capacity == buf->capacity) return true;
    void *data = buf->data;
    if (!MEM_SET_SIZE_PTR(&data, capacity)) {
        noMemory("MEM_BUF");
        return false;
    }
    buf->data = static_cast<uint8_t *>(data);
    buf->capacity = capacity;
    return true;
}

}  // namespace

MEM_BUF *MEM_BUF_NEW(uint32_t initialSize, uint32_t step)
{
    MEM_BUF *buf = static_cast<MEM_BUF *>(MEM_NEW_PTR(sizeof(MEM_BUF), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!buf) {
        noMemory("MEM_BUF_NEW");
        return nullptr;
    }
    buf->step = step ? step : 1;
    if (initialSize) {
        buf->data = static_cast<uint8_t *>(MEM_NEW_PTR(initialSize, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!buf->data) {
            MEM_DISPOSE_PTR(&buf);
            noMemory("MEM_BUF_NEW");
            return nullptr;
        }
    }
    buf->capacity = buf->minSize = initialSize;
    return buf;
}

void MEM_BUF_DISPOSE(MEM_BUF **variable)
{
    if (!variable || !*variable) return;
    MEM_BUF *buf = *variable;
    if (buf->capacity) MEM_DISPOSE_PTR(&buf->data);
    MEM_DISPOSE_PTR(variable);
}

MEM_BUF *MEM_BUF_COPY(const MEM_BUF *buf)
{
    if (!buf) return nullptr;
    MEM_BUF *copy = MEM_BUF_NEW(buf->used, buf->step);
    if (!copy) return nullptr;
    if (buf->used) std::memcpy(copy->data, buf->data, buf->used);
    copy->used = buf->used;
    return copy;
}

void *MEM_BUF_GET_DATA(const MEM_BUF *buf)
{
    return buf ? buf->data : nullptr;
}

uint32_t MEM_BUF_GET_DATASIZE(const MEM_BUF *buf)
{
    return buf ? buf->used : 0;
}

void *MEM_BUF_STEAL_DATA(MEM_BUF *buf)
{
    if (!buf) return nullptr;
    void *data = buf->data;
    buf->data = nullptr;
    buf->capacity = buf->used = 0;
    return data;
}

void *MEM_BUF_COPY_DATA(const MEM_BUF *buf, void *dst, uint32_t max)
{
    if (!buf) return nullptr;
    const uint32_t n = std::min(max, buf->used);
    if (!dst) {
        dst = MEM_NEW_PTR(n, MEM_F_ALLOC);
        if (!dst) {
            if (n) noMemory("MEM_BUF_COPY_DATA");
            return nullptr;
        }
    }
    if (n) std::memcpy(dst, buf->data, n);
    return dst;
}

int32_t MEM_BUF_SET_DATASIZE(MEM_BUF *buf, uint32_t size)
{
    if (!buf) return 0;
    uint64_t capacity = buf->capacity;
    if (size > buf->capacity)
        capacity = (uint64_t(size) + buf->step - 1) / buf->step * buf->step;
    else if (buf->capacity > uint64_t(size) + buf->step)
        capacity = std::max(size, buf->minSize);
    if (capacity > UINT32_MAX) capacity = size;   // the last step would not fit
    if (!bufResize(buf, uint32_t(capacity))) return 0;
    buf->used = size;
    return 1;
}

int32_t MEM_BUF_SET_DATA(MEM_BUF *buf, void *block)
{
    if (!buf) return 0;
    MEM_DISPOSE_PTR(&buf->data);
    buf->data = static_cast<uint8_t *>(block);
    buf->capacity = buf->used = MEM_GET_SIZE_PTR(block);
    return 1;
}

int32_t MEM_BUF_ADD_MEM(MEM_BUF *buf, const void *source, uint32_t count)
{
    if (!buf) return 0;
    if (count > UINT32_MAX - buf->used) {
        noMemory("MEM_BUF_ADD_MEM");
        return 0;
    }
    const uint32_t need = buf->used + count;
    if (need > buf->capacity) {
        const uint64_t grown = std::max<uint64_t>(need, uint64_t(buf->capacity) + buf->step);
        if (!bufResize(buf, uint32_t(std::min<uint64_t>(grown, UINT32_MAX)))) return 0;
    }
    if (source && count) std::memcpy(buf->data + buf->used, source, count);
    buf->used = need;
    return 1;
}

int32_t MEM_BUF_ADD_PSTR(MEM_BUF *buf, const uint8_t *str)
{
    if (!str) return 0;
    return MEM_BUF_ADD_MEM(buf, str + 1, str[0]);
}

int32_t MEM_BUF_INSERT_MEM(MEM_BUF *buf, uint32_t offset, const void *source, uint32_t count)
{
    if (!buf || offset > buf->used) return 0;
    const uint32_t tail = buf->used - offset;
    if (!MEM_BUF_ADD_MEM(buf, nullptr, count)) return 0;
    if (count) {
        std::memmove(buf->data + offset + count, buf->data + offset, tail);
        if (source) std::memcpy(buf->data + offset, source, count);
    }
    return 1;
}

int32_t MEM_BUF_DELETE(MEM_BUF *buf, uint32_t offset, uint32_t count)
{
    if (!buf) return 0;
    if (offset >= buf->used) return 1;
    uint32_t size = offset;
    if (uint64_t(offset) + count < buf->used) {
        std::memmove(buf->data + offset, buf->data + offset + count, buf->used - offset - count);
        size = buf->used - count;
    }
    if (!MEM_BUF_SET_DATASIZE(buf, size)) buf->used = size;   // shrinking in place always works
    return 1;
}

/* ---- block pools ------------------------------------------------------------------- */

MEM_POOL *MEM_POOL_NEW(uint32_t blockSize, uint32_t keepCount, int32_t withMutex)
{
    MEM_POOL *pool = static_cast<MEM_POOL *>(MEM_NEW_PTR(sizeof(MEM_POOL), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!pool) {
        noMemory("MEM_POOL_NEW");
        return nullptr;
    }
    pool->blockSize = std::max<uint32_t>(blockSize, sizeof(LLD));
    pool->keepCount = keepCount;
    pool->trimTimer = CP_TIMER_NEW();
    if (withMutex) pool->mutex = CP_ASYNC_MUTEX_CREATE();
    bool ok = pool->trimTimer && (!withMutex || pool->mutex);
    if (ok) {
        std::lock_guard<std::mutex> g(sPoolLock);
        pool->handle = ++sNextPoolHandle;
        try {
            sPools[pool->handle] = pool;
        } catch (...) {
            ok = false;
        }
    }
    if (ok) {
        static const uint8_t kName[] = "\x0DMem Pool Idle";
        pool->hookID = CP_CORE_HOOK_REGISTER_EXTENDED(_MEM_POOL_IDLE, pool->handle,
                                                      CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kName,
                                                      kPoolIdleDivider);
        ok = pool->hookID != 0;
    }
    if (!ok) {
        MEM_POOL_DISPOSE(&pool);
        noMemory("MEM_POOL_NEW");
        return nullptr;
    }
    return pool;
}

void MEM_POOL_DISPOSE(MEM_POOL **variable)
{
    if (!variable || !*variable) return;
    MEM_POOL *pool = *variable;
    while (LLD *block = pool->freeList) {
        MEM_LLD_UNLINK(block, &pool->freeList);
        MEM_DISPOSE_PTR(&block);
    }
    pool->freeCount = 0;
    CP_CORE_HOOK_UNREGISTER(pool->hookID);
    {
        std::lock_guard<std::mutex> g(sPoolLock);
        sPools.erase(pool->handle);
    }
    if (pool->mutex) {
        CP_ASYNC_MUTEX_LOCK(pool->mutex, 0, 0);   // whoever still holds it is done with it
        CP_ASYNC_MUTEX_DISPOSE(&pool->mutex);
    }
    CP_TIMER_KILL(&pool->trimTimer);
    MEM_DISPOSE_PTR(variable);
}

void *MEM_POOL_GET(MEM_POOL *pool, int32_t zeroFill)
{
    if (!pool) return nullptr;
    PoolLock g(pool);
    if (LLD *block = pool->freeList) {
        MEM_LLD_UNLINK(block, &pool->freeList);
        pool->freeCount--;
        if (zeroFill) std::memset(block, 0, pool->blockSize);
        return block;
    }
    void *block = MEM_NEW_PTR(pool->blockSize, zeroFill ? MEM_F_ALLOC | MEM_F_CLEAR : MEM_F_ALLOC);
    if (!block) {
        noMemory("MEM_POOL_GET");
        return nullptr;
    }
    CP_TIMER_MARK(pool->trimTimer, 0, kPoolTrimDelay);
    return block;
}

void MEM_POOL_FREE(MEM_POOL *pool, void *block)
{
    if (!pool || !block) return;
    PoolLock g(pool);
    MEM_LLD_LINK_END(block, &pool->freeList);
    pool->freeCount++;
}

void _MEM_POOL_IDLE(uint32_t refcon)
{
    MEM_POOL *pool;
    {
        std::lock_guard<std::mutex> g(sPoolLock);
        auto it = sPools.find(refcon);
        if (it == sPools.end()) return;
        pool = it->second;
    }
    if (pool->freeCount <= pool->keepCount || !CP_TIMER_EXPIRED(pool->trimTimer)) return;
    PoolLock g(pool);
    if (LLD *block = pool->freeList) {
        MEM_LLD_UNLINK(block, &pool->freeList);
        pool->freeCount--;
        MEM_DISPOSE_PTR(&block);
    }
}
