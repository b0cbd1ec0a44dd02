/*
 * memory.cpp -- MEM_: pointer blocks, byte ranges, lists, trees and
 * growable arrays.
 *
 * A pointer block is a heap allocation with a 16-byte head in front of the
 * caller's bytes:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *   -16     4     size: the block's length as callers see it
 *   -12     4     capacity: bytes allocated behind the head (>= size)
 *    -8     4     tag 'MEMb', cleared when the block is freed
 *    -4     4     wired: non-zero while the bytes are mlock'ed
 *
 * Invariants:
 *  (1) size <= capacity; bytes [size, capacity) are not the caller's.
 *  (2) A block that grows gets every added byte zeroed, so a resize never
 *      shows stale bytes; growth beyond the capacity takes at least half
 *      the capacity again, so repeated appends cost amortised O(1).
 *  (3) A block that shrinks stays where it is (its capacity is kept).
 *  (4) A wired block stays wired when it moves.
 *  (5) A block of up to kLargeMax bytes is made with its capacity rounded
 *      up to its size class (a multiple of kClassStep up to kSmallMax,
 *      then four classes an octave, at most a quarter more than asked);
 *      freed, it goes to its thread's list for that class (tag cleared, so
 *      a second free is still caught), and the next block of the class
 *      made on that thread takes it. A thread keeps at most kCacheBytes of
 *      the small classes and kLargeCacheBytes of the large ones (a full
 *      cache frees blocks of its other classes to keep a new one) and
 *      frees them when it ends. Under AddressSanitizer no block is kept or rounded unless
 *      MEM_SMALL_BLOCKS_KEPT turns it on: every block is its own allocation
 *      of its exact size, so an overrun or a use after free is found at
 *      the byte.
 *  (6) Blocks under kMappedFrom bytes come from the heap, and the heap
 *      keeps up to kKeptFree freed bytes: a station reading large results
 *      again and again reuses its pages instead of having them mapped and
 *      faulted in anew at every request, as the C library's own thresholds
 *      (which move with what was freed last) at times do.
 */
#include "core/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/message.h"

namespace {

constexpr int kMappedFrom = 4 << 20;
constexpr int kKeptFree = 64 << 20;

const struct HeapPolicy {
    HeapPolicy()
    {
        mallopt(M_MMAP_THRESHOLD, kMappedFrom);
        mallopt(M_TRIM_THRESHOLD, kKeptFree);
    }
} sHeapPolicy;

constexpr uint32_t kTag = 0x4D454D62;   // 'MEMb'
constexpr int32_t kErrBadAddress = -111;

struct Head {
    uint32_t size;
    uint32_t cap;
    uint32_t tag;
    uint32_t wired;
};
static_assert(sizeof(Head) == 16);

Head *headOf(const void *p)
{
    if (!p) return nullptr;
    Head *h = reinterpret_cast<Head *>(const_cast<uint8_t *>(static_cast<const uint8_t *>(p)) - sizeof(Head));
    return h->tag == kTag ? h : nullptr;
}
uint8_t *bodyOf(Head *h) { return reinterpret_cast<uint8_t *>(h) + sizeof(Head); }

// The caller's variable, read and written as raw pointer bytes so that a
// variable of any record pointer type may be passed.
void *getVar(const void *variable)
{
    void *p;
    memcpy(&p, variable, sizeof p);
    return p;
}
void setVar(void *variable, const void *p) { memcpy(variable, &p, sizeof p); }

// Flags 0 -> 5, 16 -> 17; 0 when bit 0 is missing.
uint32_t normalFlags(uint32_t flags)
{
    if (flags == 0) return MEM_F_ALLOC | MEM_F_CLEAR;
    if (flags == MEM_F_WIRED) return MEM_F_ALLOC | MEM_F_WIRED;
    return (flags & MEM_F_ALLOC) ? flags : 0;
}

void reportLock(int err)
{
    const char *why = nullptr;
    switch (err) {
    case EINVAL:
        why = "The address given is not page aligned or the length is negative. ";
        break;
    case EAGAIN:
        why = "Locking the indicated range would exceed either the system or per-process limit "
              "for locked memory. ";
        break;
    case ENOMEM:
        why = "Some portion of the indicated address range is not allocated/locked. ";
        break;
    }
    char text[256];
    if (why)
        snprintf(text, sizeof text, "mlock error \"%s\"", why);
    else
        snprintf(text, sizeof text, "mlock error");
    CP_CORE_MESSAGEC(text, err, nullptr, "CP_MEM", 1, 2);
}

int32_t lockRange(Head *h, bool on)
{
    if (h->size == 0) return 1;
    int rc = on ? mlock(bodyOf(h), h->size) : munlock(bodyOf(h), h->cap);
    if (rc != 0) {
        reportLock(errno);
        return 0;
    }
    h->wired = on ? 1 : 0;
    return 1;
}

// Grows h to at least `need` bytes, in place when the capacity allows.
// Bytes from the old size on are zeroed. Returns the (maybe moved) head, or
// null with the old block untouched when memory runs out.
Head *growBlock(Head *h, uint32_t need)
{
    const uint32_t old = h->size;
    if (need > h->cap) {
        uint64_t cap = uint64_t(h->cap) + h->cap / 2;
        if (cap < need) cap = need;
        if (cap > UINT32_MAX) cap = UINT32_MAX;
        const bool wired = h->wired;
        if (wired) munlock(bodyOf(h), h->cap);
        Head *n = static_cast<Head *>(realloc(h, sizeof(Head) + size_t(cap)));
        if (!n) {
            if (wired) mlock(bodyOf(h), h->cap);
            return nullptr;
        }
        h = n;
        h->cap = uint32_t(cap);
    }
    memset(bodyOf(h) + old, 0, need - old);
    h->size = need;
    if (h->wired && mlock(bodyOf(h), need) != 0) reportLock(errno);
    return h;
}

// ---- the small-block cache (invariant 5)

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCachingByDefault = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCachingByDefault = false;
#else
constexpr bool kCachingByDefault = true;
#endif
#else
constexpr bool kCachingByDefault = true;
#endif
std::atomic<bool> gCaching{kCachingByDefault};

constexpr uint32_t kClassStep = 16, kSmallMax = 512, kSmallClasses = kSmallMax / kClassStep;
constexpr uint32_t kCacheBytes = 512 * 1024;   // per thread
// Larger blocks, up to kLargeMax, have four classes an octave: a class
// size is 2^o + q * 2^(o - 2), q 1 to 4, for sizes in (2^o, 2^(o + 1)].
constexpr uint32_t kLargeFromOctave = 9, kLargeOctaves = 8, kLargeMax = 1u << (kLargeFromOctave + kLargeOctaves);
constexpr uint32_t kLargeClasses = 4 * kLargeOctaves, kClasses = kSmallClasses + kLargeClasses;
constexpr uint32_t kLargeCacheBytes = 2 * 1024 * 1024;   // per thread
static_assert(kSmallMax == 1u << kLargeFromOctave);

// The octave o of a size above kSmallMax: 2^o < size <= 2^(o + 1).
uint32_t octaveOf(uint32_t size) { return 31 - uint32_t(std::countl_zero(size - 1)); }

// The class of a capacity that is a class size, or kClasses.
uint32_t classOf(uint32_t cap)
{
    if (cap == 0) return kClasses;
    if (cap <= kSmallMax) return cap % kClassStep ? kClasses : cap / kClassStep - 1;
    if (cap > kLargeMax) return kClasses;
    const uint32_t o = octaveOf(cap), step = 1u << (o - 2), q = (cap - (1u << o)) / step;
    if (cap != (1u << o) + q * step) return kClasses;
    return kSmallClasses + (o - kLargeFromOctave) * 4 + (q - 1);
}

// The size of a class.
uint32_t capOf(uint32_t k)
{
    if (k < kSmallClasses) return (k + 1) * kClassStep;
    const uint32_t o = kLargeFromOctave + (k - kSmallClasses) / 4, q = (k - kSmallClasses) % 4 + 1;
    return (1u << o) + q * (1u << (o - 2));
}

// A kept block's body holds the link to the next kept block of its class.
struct Kept {
    Kept *next;
};

// Trivially destructible, so it stays usable while other thread-local
// objects end after the guard below has emptied it.
struct Cache {
    Kept *list[kClasses];
    uint32_t bytes, largeBytes;   // kept of the small and of the large classes
    uint32_t evict, largeEvict;   // the class a full cache frees from next, of each
    bool armed;   // the guard below is registered for the thread's end
    bool ended;   // the thread is ending: nothing more is kept
};
thread_local Cache tCache;

void releaseAll(Cache &c)
{
    for (Kept *&first : c.list)
        while (Kept *k = first) {
            first = k->next;
            free(reinterpret_cast<uint8_t *>(k) - sizeof(Head));
        }
    c.bytes = c.largeBytes = 0;
}

struct CacheGuard {
    bool armed = false;
    ~CacheGuard()
    {
        tCache.ended = true;
        releaseAll(tCache);
    }
};
thread_local CacheGuard tCacheGuard;

// The capacity a new block of `size` bytes gets.
uint32_t capacityFor(uint32_t size)
{
    if (!gCaching.load(std::memory_order_relaxed) || size > kLargeMax) return size;
    if (size <= kSmallMax) return (size + kClassStep - 1) / kClassStep * kClassStep;
    const uint32_t step = 1u << (octaveOf(size) - 2);
    return (size + step - 1) / step * step;
}

// A kept block of exactly `cap` bytes, or null.
Head *takeKept(uint32_t cap)
{
    if (!gCaching.load(std::memory_order_relaxed)) return nullptr;
    const uint32_t k = classOf(cap);
    if (k >= kClasses) return nullptr;
    Kept *&first = tCache.list[k];
    Kept *kept = first;
    if (!kept) return nullptr;
    first = kept->next;
    (k < kSmallClasses ? tCache.bytes : tCache.largeBytes) -= cap;
    return reinterpret_cast<Head *>(reinterpret_cast<uint8_t *>(kept) - sizeof(Head));
}

// Frees kept blocks of the classes from `first` to `end` - 1 other than
// `keepClass`, taking them in turn, until `need` more bytes fit within
// `most`; false when they cannot.
bool makeRoom(Cache &c, uint32_t first, uint32_t end, uint32_t &bytes, uint32_t &evict, uint32_t most,
              uint32_t keepClass, uint32_t need)
{
    const uint32_t classes = end - first;
    if (evict < first || evict >= end) evict = first;
    for (uint32_t tried = 0; bytes + need > most && tried < classes;) {
        const uint32_t k = evict;
        Kept *head = k == keepClass ? nullptr : c.list[k];
        if (!head) {
            evict = first + (k - first + 1) % classes;
            tried++;
            continue;
        }
        c.list[k] = head->next;
        bytes -= capOf(k);
        free(reinterpret_cast<uint8_t *>(head) - sizeof(Head));
    }
    return bytes + need <= most;
}

// Keeps an unwired block whose capacity is a class size; false when it is
// not one or the thread is ending. A thread that keeps enough makes room
// from its other classes, so the sizes in use now take over from older ones.
bool keep(Head *h)
{
    const uint32_t cap = h->cap;
    if (!gCaching.load(std::memory_order_relaxed) || h->wired) return false;
    const uint32_t k = classOf(cap);
    if (k >= kClasses) return false;
    Cache &c = tCache;
    const bool small = k < kSmallClasses;
    if (c.ended || !(small ? makeRoom(c, 0, kSmallClasses, c.bytes, c.evict, kCacheBytes, k, cap)
                           : makeRoom(c, kSmallClasses, kClasses, c.largeBytes, c.largeEvict, kLargeCacheBytes, k,
                                      cap)))
        return false;
    if (!c.armed) {
        tCacheGuard.armed = c.armed = true;   // its first use registers its end
    }
    Kept *kept = reinterpret_cast<Kept *>(bodyOf(h));
    Kept *&first = c.list[k];
    kept->next = first;
    first = kept;
    (small ? c.bytes : c.largeBytes) += cap;
    return true;
}

void freeBlock(Head *h)
{
    if (h->wired) munlock(bodyOf(h), h->cap);
    h->tag = 0;
    if (!keep(h)) free(h);
}

}  // namespace

// ---------------------------------------------------------------- blocks

int32_t MEM_SMALL_BLOCKS_KEPT(int32_t on)
{
    const bool was = gCaching.exchange(on != 0);
    if (!on) releaseAll(tCache);
    return was ? 1 : 0;
}

void MEM_KEEP_FREED_MEMORY(void)
{
    constexpr int kHeapBlocks = 32 << 20, kFreeEndKept = 256 << 20;
    mallopt(M_MMAP_THRESHOLD, kHeapBlocks);
    mallopt(M_TRIM_THRESHOLD, kFreeEndKept);
}

void *MEM_NEW_PTR(uint32_t size, uint32_t flags)
{
    if (size == 0) return nullptr;
    flags = normalFlags(flags);
    if (!flags) return nullptr;
    const uint32_t cap = capacityFor(size);
    Head *h = (flags & MEM_F_WIRED) ? nullptr : takeKept(cap);
    if (h) {
        if (flags & MEM_F_CLEAR) memset(bodyOf(h), 0, size);
    } else {
        h = static_cast<Head *>((flags & MEM_F_CLEAR) ? calloc(1, sizeof(Head) + size_t(cap))
                                                      : malloc(sizeof(Head) + size_t(cap)));
        if (!h) return nullptr;
    }
    *h = Head{size, cap, kTag, 0};
    void *p = bodyOf(h);
    if ((flags & MEM_F_WIRED) && !MEM_HARDWIRE_PTR(p, 1)) {
        freeBlock(h);
        return nullptr;
    }
    return p;
}

void MEM_DISPOSE_PTR(void *variable)
{
    if (!variable) return;
    void *p = getVar(variable);
    if (!p) return;
    if (Head *h = headOf(p))
        freeBlock(h);
    else
        CP_CORE_ERRORC("MEM_DEBUG: BAD ADRESS DISPOSED!", kErrBadAddress, "MEM_DISPOSE_PTR");
    setVar(variable, nullptr);
}

uint32_t MEM_GET_SIZE_PTR(const void *block)
{
    Head *h = headOf(block);
    return h ? h->size : 0;
}

int32_t MEM_SET_SIZE_PTR(void *variable, uint32_t size)
{
    if (!variable) return 0;
    void *p = getVar(variable);
    if (size == 0) {
        MEM_DISPOSE_PTR(variable);
        return 1;
    }
    if (!p) {
        p = MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR);
        setVar(variable, p);
        return p ? 1 : 0;
    }
    Head *h = headOf(p);
    if (!h) {
        CP_CORE_ERRORC("MEM_DEBUG: BAD ADRESS RESIZED!", kErrBadAddress, "MEM_SET_SIZE_PTR");
        return 0;
    }
    if (size == h->size) return 1;
    if (size < h->size) {
        // A wired block stays locked as a whole: unlocking the cut bytes
        // would unlock the page they share with the kept ones.
        h->size = size;
        return 1;
    }
    h = growBlock(h, size);
    if (!h) return 0;
    setVar(variable, bodyOf(h));
    return 1;
}

void *MEM_COPY_PTR(const void *block, uint32_t flags)
{
    return MEM_COPY_MEM(block, MEM_GET_SIZE_PTR(block), flags);
}

void *MEM_COPY_MEM(const void *src, uint32_t count, uint32_t flags)
{
    if (!src || count == 0) return nullptr;
    void *p = MEM_NEW_PTR(count, flags);
    if (p) memcpy(p, src, count);
    return p;
}

int32_t MEM_INSERT_DATA(void *variable, const void *src, uint32_t count, uint32_t offset,
                        uint32_t flags)
{
    if (count == 0) return 1;
    if (!variable) return 0;
    flags = normalFlags(flags);
    if (!flags) return 0;
    uint8_t *p = static_cast<uint8_t *>(getVar(variable));
    Head *h = headOf(p);
    if (p && !h) {
        CP_CORE_ERRORC("MEM_DEBUG: BAD ADRESS RESIZED!", kErrBadAddress, "MEM_INSERT_DATA");
        return 0;
    }
    const uint32_t size = h ? h->size : 0;
    if (count > UINT32_MAX - size) return 0;
    if (offset > size) offset = size;
    if (!h || ((flags & MEM_F_WIRED) && !h->wired)) {
        // A fresh block: the flags decide how it is made.
        uint8_t *n = static_cast<uint8_t *>(MEM_NEW_PTR(size + count, flags));
        if (!n) return 0;
        if (p) {
            memcpy(n, p, offset);
            memcpy(n + offset + count, p + offset, size - offset);
        }
        if (src) memcpy(n + offset, src, count);
        MEM_DISPOSE_PTR(variable);
        setVar(variable, n);
        return 1;
    }
    h = growBlock(h, size + count);
    if (!h) return 0;
    p = bodyOf(h);
    memmove(p + offset + count, p + offset, size - offset);
    if (src)
        memcpy(p + offset, src, count);
    else if (flags & MEM_F_CLEAR)
        memset(p + offset, 0, count);
    setVar(variable, p);
    return 1;
}

int32_t MEM_HARDWIRE_PTR(void *block, int32_t on)
{
    Head *h = headOf(block);
    if (!h) return 0;
    return lockRange(h, on != 0);
}

// ---------------------------------------------------------------- bytes

void *MEM_ZEROFILL(void *dst, uint32_t count)
{
    if (!dst) return nullptr;
    memset(dst, 0, count);
    return static_cast<uint8_t *>(dst) + count;
}

void MEM_BUFFERFILL(void *dst, int32_t value, uint32_t count)
{
    if (!dst || count == 0) return;
    memset(dst, value & 0xFF, count);
}

int32_t MEM_EQUAL(const void *a, const void *b, uint32_t count)
{
    if (!a || !b) return 0;
    if (count == 0) return 1;
    return memcmp(a, b, count) == 0 ? 1 : 0;
}

int32_t MEM_COMPARE(const void *a, const void *b, uint32_t count)
{
    const int8_t *x = static_cast<const int8_t *>(a);
    const int8_t *y = static_cast<const int8_t *>(b);
    for (uint32_t i = 0; i < count; i++)
        if (x[i] != y[i]) return int32_t(x[i]) - int32_t(y[i]);
    return 0;
}

// ---------------------------------------------------------------- lists

namespace {
LLD *first(const void *head) { return static_cast<LLD *>(getVar(head)); }
}  // namespace

void MEM_LLD_LINK_BEFORE(void *node, void *head)
{
    if (!node) return;
    LLD *n = static_cast<LLD *>(node);
    LLD *f = first(head);
    if (!f) {
        n->next = nullptr;
        n->prev = n;
    } else {
        n->next = f;
        n->prev = f->prev;
        f->prev = n;
    }
    setVar(head, n);
}

void MEM_LLD_LINK_END(void *node, void *head)
{
    if (!node) return;
    LLD *n = static_cast<LLD *>(node);
    LLD *f = first(head);
    n->next = nullptr;
    if (!f) {
        n->prev = n;
        setVar(head, n);
        return;
    }
    LLD *last = f->prev;
    n->prev = last;
    last->next = n;
    f->prev = n;
}

void MEM_LLD_LINK_INSERT(void *node, void *head, void *before)
{
    if (!node) return;
    LLD *b = static_cast<LLD *>(before);
    if (!b || b == first(head)) {
        MEM_LLD_LINK_BEFORE(node, head);
        return;
    }
    LLD *n = static_cast<LLD *>(node);
    n->next = b;
    n->prev = b->prev;
    b->prev->next = n;
    b->prev = n;
}

void MEM_LLD_UNLINK(void *node, void *head)
{
    LLD *n = static_cast<LLD *>(node);
    LLD *f = first(head);
    if (!n || !f || !n->prev) return;
    if (n == f) {
        setVar(head, n->next);
        f = n->next;
    } else {
        n->prev->next = n->next;
    }
    if (n->next)
        n->next->prev = n->prev;
    else if (f)
        f->prev = n->prev;
    n->next = nullptr;
    n->prev = nullptr;
}

void MEM_LLD_SWAP(void *a, void *b, void *head)
{
    LLD *x = static_cast<LLD *>(a);
    LLD *y = static_cast<LLD *>(b);
    if (!x || !y || x == y) return;
    // Built from unlink and insert, which keep the head and the first
    // node's prev right in every position.
    if (x->next == y) {
        MEM_LLD_UNLINK(y, head);
        MEM_LLD_LINK_INSERT(y, head, x);
        return;
    }
    if (y->next == x) {
        MEM_LLD_UNLINK(x, head);
        MEM_LLD_LINK_INSERT(x, head, y);
        return;
    }
    LLD *xNext = x->next;
    LLD *yNext = y->next;
    MEM_LLD_UNLINK(x, head);
    if (yNext)
        MEM_LLD_LINK_INSERT(x, head, yNext);
    else
        MEM_LLD_LINK_END(x, head);
    MEM_LLD_UNLINK(y, head);
    if (xNext)
        MEM_LLD_LINK_INSERT(y, head, xNext);
    else
        MEM_LLD_LINK_END(y, head);
}

void *MEM_LLD_GET_Nth(const void *first, uint32_t n)
{
    const LLD *f = static_cast<const LLD *>(first);
    const LLD *p = f;
    for (uint32_t i = 0; p && i < n; i++) {
        p = p->next;
        if (p == f) return nullptr;   // closed into a ring
    }
    return const_cast<LLD *>(p);
}

uint32_t MEM_LLD_COUNT(const void *first)
{
    const LLD *f = static_cast<const LLD *>(first);
    uint32_t n = 0;
    for (const LLD *p = f; p; p = p->next) {
        n++;
        if (p->next == f) break;
    }
    return n;
}

void MEM_LLD_DELETE(void *node, void *head)
{
    if (!node) return;
    MEM_LLD_UNLINK(node, head);
    MEM_DISPOSE_PTR(&node);
}

void MEM_LLD_DISPOSE(void *head)
{
    while (LLD *f = first(head)) MEM_LLD_DELETE(f, head);
}

namespace {
void *newNode(uint32_t size, uint32_t flags, uint32_t least, const char *where)
{
    if (size < least) {
        CP_CORE_ERRORC("MEM: node smaller than its links", -50, where);
        return nullptr;
    }
    return MEM_NEW_PTR(size, flags);
}
}  // namespace

void *MEM_LLD_CREATE_END(void *head, uint32_t size, uint32_t flags)
{
    void *n = newNode(size, flags, sizeof(LLD), "MEM_LLD_CREATE_END");
    MEM_LLD_LINK_END(n, head);
    return n;
}

void *MEM_LLD_CREATE_BEFORE(void *head, uint32_t size, uint32_t flags)
{
    void *n = newNode(size, flags, sizeof(LLD), "MEM_LLD_CREATE_BEFORE");
    MEM_LLD_LINK_BEFORE(n, head);
    return n;
}

void *MEM_LLD_CREATE_INSERT(void *head, void *before, uint32_t size, uint32_t flags)
{
    void *n = newNode(size, flags, sizeof(LLD), "MEM_LLD_CREATE_INSERT");
    MEM_LLD_LINK_INSERT(n, head, before);
    return n;
}

void *MEM_LL2ARRAY(const void *head, uint32_t size, uint32_t flags)
{
    const LLD *f = first(head);
    const uint32_t n = MEM_LLD_COUNT(f);
    if (n == 0 || size == 0 || uint64_t(n) * size > UINT32_MAX) return nullptr;
    uint8_t *a = static_cast<uint8_t *>(MEM_NEW_PTR(n * size, flags));
    if (!a) return nullptr;
    const LLD *p = f;
    for (uint32_t i = 0; i < n; i++, p = p->next) memcpy(a + size_t(i) * size, p, size);
    return a;
}

void *MEM_ARRAY2LL(const void *array, uint32_t size, uint32_t flags)
{
    if (!array || size < sizeof(LLD)) return nullptr;
    const uint8_t *a = static_cast<const uint8_t *>(getVar(array));
    const uint32_t n = MEM_DB_OBJCOUNT(a, size);
    void *list = nullptr;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *node = static_cast<uint8_t *>(MEM_NEW_PTR(size, flags));
        if (!node) {
            MEM_LLD_DISPOSE(&list);   // nothing half-built is handed out
            return nullptr;
        }
        memcpy(node + sizeof(LLD), a + size_t(i) * size + sizeof(LLD), size - sizeof(LLD));
        MEM_LLD_LINK_END(node, &list);
    }
    return list;
}

// ---------------------------------------------------------------- trees

void *MEM_NODE_CREATE(uint32_t size, uint32_t flags, void *parent, int32_t atEnd)
{
    MEM_NODE *n = static_cast<MEM_NODE *>(newNode(size, flags, sizeof(MEM_NODE), "MEM_NODE_CREATE"));
    if (!n) return nullptr;
    *n = MEM_NODE{};
    MEM_NODE_ATTACH(n, parent, atEnd);
    return n;
}

int32_t MEM_NODE_ATTACH(void *node, void *parent, int32_t atEnd)
{
    MEM_NODE *n = static_cast<MEM_NODE *>(node);
    if (!n) return 0;
    if (n->parent || n->link.prev) MEM_NODE_DETACH(n);   // never in two lists
    MEM_NODE *p = static_cast<MEM_NODE *>(parent);
    n->parent = p;
    if (!p) {
        n->link.next = nullptr;
        n->link.prev = &n->link;
    } else if (atEnd) {
        MEM_LLD_LINK_END(n, &p->child);
    } else {
        MEM_LLD_LINK_BEFORE(n, &p->child);
    }
    return 1;
}

int32_t MEM_NODE_DETACH(void *node)
{
    MEM_NODE *n = static_cast<MEM_NODE *>(node);
    if (!n) return 0;
    if (n->parent) {
        MEM_LLD_UNLINK(n, &n->parent->child);
        n->parent = nullptr;
    } else {
        n->link.next = nullptr;
        n->link.prev = nullptr;
    }
    return 1;
}

void *MEM_NODE_WALK(const void *node)
{
    const MEM_NODE *n = static_cast<const MEM_NODE *>(node);
    if (!n) return nullptr;
    if (n->child) return n->child;
    for (; n; n = n->parent)
        if (n->link.next) return n->link.next;
    return nullptr;
}

uint32_t MEM_NODE_GET_CHILD_COUNT(const void *node, int32_t recursive)
{
    const MEM_NODE *n = static_cast<const MEM_NODE *>(node);
    if (!n) return 0;
    uint32_t count = 0;
    for (const LLD *c = reinterpret_cast<const LLD *>(n->child); c; c = c->next) {
        count++;
        if (recursive) count += MEM_NODE_GET_CHILD_COUNT(c, 1);
    }
    return count;
}

void MEM_NODE_DELETE_CHILDREN(void *node)
{
    MEM_NODE *n = static_cast<MEM_NODE *>(node);
    if (!n) return;
    while (MEM_NODE *c = n->child) {
        MEM_NODE_DELETE_CHILDREN(c);
        MEM_NODE_DETACH(c);
        MEM_DISPOSE_PTR(&c);
    }
}

int32_t MEM_NODE_DELETE(void *variable, int32_t withChildren)
{
    if (!variable) return 0;
    MEM_NODE *n = static_cast<MEM_NODE *>(getVar(variable));
    if (!n) return 0;
    if (n->child && !withChildren) return 0;
    MEM_NODE_DELETE_CHILDREN(n);
    MEM_NODE_DETACH(n);
    MEM_DISPOSE_PTR(variable);
    return 1;
}

// ---------------------------------------------------------------- arrays

namespace {
// Grows the array variable by one element at the index; the element is
// zeroed with bit 2, else holds whatever bytes lay there.
int32_t dbGrow(void *array, uint32_t index, uint32_t size, uint32_t flags)
{
    if (!array || size == 0) return 0;
    uint8_t *a = static_cast<uint8_t *>(getVar(array));
    if (!a) {
        a = static_cast<uint8_t *>(MEM_NEW_PTR(size, flags));
        setVar(array, a);
        return a ? 1 : 0;
    }
    const uint32_t base = normalFlags(flags & ~MEM_F_CLEAR);
    Head *h = headOf(a);
    if (!base || !h || size > UINT32_MAX - h->size) return 0;
    const uint32_t count = h->size / size;
    if (index > count) index = count;
    const uint32_t old = h->size;
    h = growBlock(h, old + size);
    if (!h) return 0;
    if ((base & MEM_F_WIRED) && !h->wired && !lockRange(h, true)) {
        h->size = old;
        setVar(array, bodyOf(h));
        return 0;
    }
    a = bodyOf(h);
    uint8_t *at = a + size_t(index) * size;
    memmove(at + size, at, old - size_t(index) * size);
    if (flags & MEM_F_CLEAR) memset(at, 0, size);
    setVar(array, a);
    return 1;
}
}  // namespace

int32_t MEM_DB_ADD_AT_END(void *array, uint32_t size, uint32_t flags)
{
    return dbGrow(array, UINT32_MAX, size, flags);
}

int32_t MEM_DB_ADD_INSERT(void *array, uint32_t index, uint32_t size, uint32_t flags)
{
    return dbGrow(array, index, size, flags);
}

uint32_t MEM_DB_OBJCOUNT(const void *block, uint32_t size)
{
    if (!block || size == 0) return 0;
    return MEM_GET_SIZE_PTR(block) / size;
}

int32_t MEM_DB_DELETE_BY_INDEX(void *array, uint32_t size, uint32_t index)
{
    if (!array || size == 0) return 0;
    uint8_t *a = static_cast<uint8_t *>(getVar(array));
    if (!a) return 0;
    const uint32_t count = MEM_DB_OBJCOUNT(a, size);
    if (index >= count) {
        char info[64];
        snprintf(info, sizeof info, "index %u of %u", index, count);
        CP_CORE_ERRORC("MEM_DB_DELETE_BY_INDEX: no such element", -50, info);
        return 0;
    }
    if (count == 1) {
        MEM_DISPOSE_PTR(array);
        return 1;
    }
    const uint32_t bytes = MEM_GET_SIZE_PTR(a);
    uint8_t *at = a + size_t(index) * size;
    memmove(at, at + size, bytes - size_t(index) * size - size);
    return MEM_SET_SIZE_PTR(array, bytes - size);
}
