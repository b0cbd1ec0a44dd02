// Reference-counted objects and their pools, growable buffers, block pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/pools.h"
#include "core/timers.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {

// Ties the pool's life to a scope, so a test that stops at a failed ASSERT still disposes it.
// Objects still referenced at that point are not freed with the pool, so each test releases its
// own before the end.
struct ObjPool {   // a pool embedded in a test's record
    MEM_OBJ_POOL pool{};
    ObjPool() { MEM_OBJ_POOL_CREATE(&pool); }
    ~ObjPool() { MEM_OBJ_POOL_DISPOSE(&pool); }
};

// Counted from the list itself, so a test can hold it against the pool's own freeCount; the two
// must agree.
uint32_t freeListLength(const MEM_OBJ_POOL &p) { return MEM_LLD_COUNT(p.freeList); }

}  // namespace

/* ---- objects and object pools ---------------------------------------------------- */

TEST(MemObj, ReleasedObjectsAreReusedFirstFit)
{
    ObjPool p;
    // With MEM_OBJ_F_POOL_ONLY a request that no free object can meet gives null instead of a
    // fresh allocation.
    EXPECT_EQ(MEM_OBJ_NEW(&p.pool, 50, MEM_OBJ_F_POOL_ONLY), nullptr);   // empty pool

    MEM_OBJ *big = MEM_OBJ_NEW(&p.pool, 100, 5);
    MEM_OBJ *small = MEM_OBJ_NEW(&p.pool, 30, 5);
    ASSERT_TRUE(big && small);
    // A release sets the caller's variable to null, so the addresses are kept here to recognise
    // the objects later.
    MEM_OBJ *const bigAddr = big, *const smallAddr = small;
    EXPECT_EQ(p.pool.usedCount, 2u);
    // Both values are set before the release to show which of them outlives a stay in the free
    // list: the actual size does, the refcon does not.
    MEM_OBJ_SET_REFCON(big, 7);
    MEM_OBJ_SET_ACTUAL_SIZE(big, 60);
    MEM_OBJ_REFCOUNT_DEC(&big);
    MEM_OBJ_REFCOUNT_DEC(&small);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(p.pool.usedCount, 0u);
    EXPECT_EQ(p.pool.freeCount, 2u);
    EXPECT_EQ(p.pool.freeList, smallAddr);   // most recently released first

    // 50 bytes: the 30-byte object at the front is passed over.
    MEM_OBJ *got = MEM_OBJ_NEW(&p.pool, 50, MEM_OBJ_F_POOL_ONLY);
    EXPECT_EQ(got, bigAddr);
    EXPECT_EQ(MEM_OBJ_GET_SIZE(got), 100u);
    EXPECT_EQ(MEM_OBJ_GET_ACTUAL_SIZE(got), 60u);   // kept
    EXPECT_EQ(MEM_OBJ_GET_REFCON(got), 0u);         // cleared on reuse
    EXPECT_EQ(p.pool.usedCount, 1u);
    EXPECT_EQ(p.pool.freeCount, 1u);
    // The 100-byte object is in use again, so the 30-byte one is the only free object, and it is
    // large enough for 10 bytes.
    MEM_OBJ *again = MEM_OBJ_NEW(&p.pool, 10, 0);
    EXPECT_EQ(again, smallAddr);
    MEM_OBJ_REFCOUNT_DEC(&got);
    MEM_OBJ_REFCOUNT_DEC(&again);
}

TEST(MemObj, ReferencesDecideTheLists)
{
    ObjPool p;
    MEM_OBJ_WALK walk{};
    // Without a reference: in no list until the first one.
    MEM_OBJ *fresh = MEM_OBJ_NEW(&p.pool, 16, MEM_OBJ_F_NO_REF | 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(MEM_OBJ_POOL_WALK_FIRST(&p.pool, &walk, nullptr, nullptr), nullptr);
    EXPECT_EQ(p.pool.usedCount, 0u);
    // The first reference puts the object in the used list; the second only raises its count, so
    // usedCount is 1 and not 2.
    MEM_OBJ_REFCOUNT_INC(fresh);
    MEM_OBJ_REFCOUNT_INC(fresh);
    EXPECT_EQ(p.pool.usedCount, 1u);
    EXPECT_EQ(MEM_OBJ_POOL_WALK_FIRST(&p.pool, &walk, nullptr, nullptr), MEM_OBJ_GET_BASE(fresh));
    // Releases go through a copy, because each one nulls the variable it is given and the address
    // in fresh is needed again.
    MEM_OBJ *ref = fresh;
    MEM_OBJ_REFCOUNT_DEC(&ref);
    EXPECT_EQ(p.pool.usedCount, 1u);   // one reference left
    ref = fresh;
    MEM_OBJ_REFCOUNT_DEC(&ref);
    EXPECT_EQ(p.pool.usedCount, 0u);
    EXPECT_EQ(p.pool.freeCount, 1u);
    // A stale holder's release of a free object changes nothing.
    ref = fresh;
    // The count is already zero here. Were it released again in earnest, the object would enter
    // the free list twice, so both the counter and the list itself are checked.
    MEM_OBJ_REFCOUNT_DEC(&ref);
    EXPECT_EQ(p.pool.freeCount, 1u);
    EXPECT_EQ(freeListLength(p.pool), 1u);

    // Without a pool the last release frees.
    MEM_OBJ *lone = MEM_OBJ_NEW(nullptr, 8, 0);
    MEM_OBJ *const loneAddr = lone;
    EXPECT_TRUE(MEM_OBJ_CHECK(lone));
    MEM_OBJ_REFCOUNT_DEC(&lone);
    EXPECT_FALSE(MEM_OBJ_CHECK(loneAddr));
}

TEST(MemObj, FreeListKeepsAThousand)
{
    ObjPool p;
    std::vector<MEM_OBJ *> objs;
    // One object more than the free list holds. They are released in order of creation, so the
    // first 1000 fill the list and the last finds it full.
    for (int i = 0; i < 1001; i++) objs.push_back(MEM_OBJ_NEW(&p.pool, 8, 1));
    // Read before the loop below, which nulls every entry of the vector.
    MEM_OBJ *const last = objs.back();
    for (MEM_OBJ *&o : objs) MEM_OBJ_REFCOUNT_DEC(&o);
    EXPECT_EQ(p.pool.freeCount, 1000u);
    EXPECT_EQ(freeListLength(p.pool), 1000u);
    EXPECT_FALSE(MEM_OBJ_CHECK(last));   // the 1001st was freed
}

// Invalid addresses are looked up, never read: null, foreign and freed.
TEST(MemObj, InvalidObjectsAreIgnored)
{
    uint8_t foreign[128] = {};
    // The right tag in otherwise zeroed memory: a matching tag alone must not make an address pass
    // as an object.
    std::memcpy(foreign + offsetof(MEM_OBJ, tag), &MEM_OBJ_TAG, 4);   // looks like one
    MEM_OBJ *freed = MEM_OBJ_NEW(nullptr, 8, 0);
    // Released through a second variable, so that freed keeps the stale address for the loop.
    MEM_OBJ *gone = freed;
    MEM_OBJ_REFCOUNT_DEC(&gone);
    for (MEM_OBJ *bad : {static_cast<MEM_OBJ *>(nullptr), reinterpret_cast<MEM_OBJ *>(foreign), freed}) {
        SCOPED_TRACE(bad == freed ? "freed" : bad ? "foreign" : "null");
        MEM_OBJ *var = bad;
        // The caller's variable is nulled even when the address is no object, and nothing else
        // happens.
        MEM_OBJ_REFCOUNT_DEC(&var);
        EXPECT_EQ(var, nullptr);
        MEM_OBJ_REFCOUNT_INC(bad);
        EXPECT_EQ(MEM_OBJ_CHECK(bad), 0);
        EXPECT_EQ(MEM_OBJ_GET_BASE(bad), nullptr);
        EXPECT_EQ(MEM_OBJ_SET_ACTUAL_SIZE(bad, 1), 0);
        EXPECT_EQ(MEM_OBJ_TEST_REFCON(bad, 0, 1), 0);
        EXPECT_EQ(MEM_OBJ_SET_DATA(bad, "x", 1, 0), 0);
    }
}

TEST(MemObj, DataAndRefconGuards)
{
    MEM_OBJ *o = MEM_OBJ_NEW(nullptr, 10, 0);
    const char src[] = "0123456789AB";
    const struct {
        const char *what;
        const void *src;
        uint32_t count, offset;
        int32_t rc;
    } cases[] = {
        {"fits exactly", src, 10, 0, 1},
        {"tail", src, 4, 6, 1},
        {"one past", src, 5, 6, 0},
        {"null source", nullptr, 1, 0, 0},
        {"nothing", src, 0, 0, 0},
        {"offset that wraps", src, 2, 0xFFFFFFFF, 0},
    };
    // The rows share one object, so their writes add up: the first stores 0123456789, the second
    // puts 0123 at offset 6, and the refused ones must leave no trace, which gives 0123450123. In
    // the last row 2 + 0xFFFFFFFF is 1 in 32 bits, so a bounds check on the plain sum would let it
    // through.
    for (const auto &c : cases) EXPECT_EQ(MEM_OBJ_SET_DATA(o, c.src, c.count, c.offset), c.rc) << c.what;
    EXPECT_EQ(std::string(static_cast<char *>(MEM_OBJ_GET_BASE(o)), 10), "0123450123");

    MEM_OBJ_SET_REFCON(o, 5);
    // Compare and set: the refcon is 5, so a test for 4 fails and leaves it, while a test for 5
    // succeeds and stores 9.
    EXPECT_EQ(MEM_OBJ_TEST_REFCON(o, 4, 9), 0);
    EXPECT_EQ(MEM_OBJ_GET_REFCON(o), 5u);
    EXPECT_EQ(MEM_OBJ_TEST_REFCON(o, 5, 9), 1);
    EXPECT_EQ(MEM_OBJ_GET_REFCON(o), 9u);
    MEM_OBJ_REFCOUNT_DEC(&o);
}

TEST(MemObjWalk, ReleasingWalkVisitsEveryObject)
{
    ObjPool p;
    std::vector<void *> bases;
    // Only the data addresses are kept; the one reference to each object is left for the walk to
    // release.
    for (int i = 0; i < 5; i++) bases.push_back(MEM_OBJ_GET_BASE(MEM_OBJ_NEW(&p.pool, 8, 5)));
    MEM_OBJ_WALK walk{};
    MEM_OBJ *obj = nullptr;
    uint8_t more = 0;
    // The first object comes from WALK_FIRST, the other four from the loop. The 1 passed to
    // WALK_NEXT releases the object being left, so the call that finds no successor and returns
    // null still releases the fifth.
    std::vector<void *> seen{MEM_OBJ_POOL_WALK_FIRST(&p.pool, &walk, &obj, &more)};
    EXPECT_EQ(more, 1);
    while (void *d = MEM_OBJ_POOL_WALK_NEXT(&p.pool, &walk, &obj, 1)) seen.push_back(d);
    EXPECT_EQ(seen, bases);   // in the order of their first reference
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(p.pool.usedCount, 0u);   // the last one released at the end too
    EXPECT_EQ(p.pool.freeCount, 5u);
}

TEST(MemObjWalk, ForeignChangeEndsTheWalk)
{
    ObjPool p;
    MEM_OBJ *a = MEM_OBJ_NEW(&p.pool, 8, 5), *b = MEM_OBJ_NEW(&p.pool, 8, 5), *c = MEM_OBJ_NEW(&p.pool, 8, 5);
    MEM_OBJ_WALK walk{};
    MEM_OBJ *obj = nullptr;
    ASSERT_EQ(MEM_OBJ_POOL_WALK_FIRST(&p.pool, &walk, &obj, nullptr), MEM_OBJ_GET_BASE(a));
    MEM_OBJ_REFCOUNT_INC(a);   // an extra reference leaves the used list as it is
    EXPECT_EQ(MEM_OBJ_POOL_WALK_NEXT(&p.pool, &walk, &obj, 0), MEM_OBJ_GET_BASE(b));
    // A new object enters the used list, which the walk's saved position does not account for. The
    // walk then ends early, and c is not visited although it is still in the list.
    MEM_OBJ *other = MEM_OBJ_NEW(&p.pool, 8, 5);   // someone else's change
    EXPECT_EQ(MEM_OBJ_POOL_WALK_NEXT(&p.pool, &walk, &obj, 0), nullptr);
    EXPECT_EQ(obj, nullptr);
    // a is listed twice because it took a second reference above. The loop variable is a copy, so
    // nulling it on release does not disturb the second entry.
    for (MEM_OBJ *o : {a, a, b, c, other}) MEM_OBJ_REFCOUNT_DEC(&o);
    EXPECT_EQ(p.pool.usedCount, 0u);
}

// A disposed pool leaves objects in use to their holders; their last
// release frees them (the leak checker sees any that stay).
TEST(MemObj, DisposedPoolLeavesObjectsToHolders)
{
    // A bare pool and not ObjPool, because this test disposes it midway and then once more.
    MEM_OBJ_POOL pool{};
    ASSERT_NE(MEM_OBJ_POOL_CREATE(&pool), nullptr);
    MEM_OBJ *held = MEM_OBJ_NEW(&pool, 32, 5);
    MEM_OBJ *released = MEM_OBJ_NEW(&pool, 32, 5);
    // One object is now free and one in use, so the disposal meets both kinds: the free one goes
    // with the pool, the held one stays valid.
    MEM_OBJ_REFCOUNT_DEC(&released);
    MEM_OBJ_POOL_DISPOSE(&pool);
    EXPECT_EQ(pool.region, nullptr);
    MEM_OBJ *const heldAddr = held;
    EXPECT_TRUE(MEM_OBJ_SET_DATA(held, "still mine", 10, 0));
    MEM_OBJ_REFCOUNT_DEC(&held);
    EXPECT_FALSE(MEM_OBJ_CHECK(heldAddr));
    MEM_OBJ_POOL_DISPOSE(&pool);   // twice: nothing
}

TEST(MemObj, ThreadsShareAPool)
{
    ObjPool p;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&p, t] {
            for (uint32_t i = 0; i < 3000; i++) {
                // Sizes run from 16 to 215 and differ by thread: i = 100 in thread 3 gives 703 %
                // 200 = 103, so 119 bytes. A free object is thus often too small for the next
                // request, which mixes reuse with fresh allocations.
                MEM_OBJ *o = MEM_OBJ_NEW(&p.pool, 16 + (i * 7 + t) % 200, 5);
                MEM_OBJ_SET_DATA(o, &i, sizeof i, 0);
                // The second reference is dropped through extra, so the object stays in use until
                // the release of o returns it to the pool.
                MEM_OBJ_REFCOUNT_INC(o);
                MEM_OBJ *extra = o;
                MEM_OBJ_REFCOUNT_DEC(&extra);
                MEM_OBJ_REFCOUNT_DEC(&o);
            }
        });
    for (auto &t : threads) t.join();
    // The pool's fields are read directly, which is only sound after all threads have been joined.
    // How many objects end up free depends on the timing, so just the agreement of list and
    // counter is checked, and that some are left.
    EXPECT_EQ(p.pool.usedCount, 0u);
    EXPECT_EQ(p.pool.usedList, nullptr);
    EXPECT_EQ(freeListLength(p.pool), p.pool.freeCount);
    EXPECT_GT(p.pool.freeCount, 0u);
}

/* ---- growable buffers --------------------------------------------------------------- */

TEST(MemBuf, CapacityGrowsInStepsAndShrinksPastOne)
{
    // Each row: a buffer made with (initial, step), then sizes set in turn.
    const struct {
        const char *what;
        uint32_t initial, step;
        std::vector<std::pair<uint32_t, uint32_t>> sizeThenCapacity;
    } cases[] = {
        {"up and down", 0, 1024, {{3000, 3072}, {100, 100}}},
        {"not below the minimum", 500, 1024, {{3000, 3072}, {100, 500}}},
        {"within one step: kept", 0, 1024, {{3000, 3072}, {2048, 3072}, {2047, 2047}}},
        {"exact multiple", 0, 256, {{512, 512}, {513, 768}}},
    };
    // Growth rounds up to a multiple of the step: 3000 with step 1024 gives 3072. Shrinking
    // happens only when more than one step would be spare, and then to the exact size: from 3072,
    // size 2048 leaves 1024 spare and is kept, 2047 leaves 1025 and cuts the block to 2047. The
    // initial size is the floor, so 100 gives 500 in the second row.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MEM_BUF *b = MEM_BUF_NEW(c.initial, c.step);
        for (auto [size, capacity] : c.sizeThenCapacity) {
            ASSERT_EQ(MEM_BUF_SET_DATASIZE(b, size), 1);
            EXPECT_EQ(b->capacity, capacity) << size;
            // The real size of the memory block is compared too, so that the capacity field cannot
            // drift from it.
            EXPECT_EQ(MEM_GET_SIZE_PTR(b->data), capacity) << size;
            EXPECT_EQ(MEM_BUF_GET_DATASIZE(b), size);
        }
        MEM_BUF_DISPOSE(&b);
        EXPECT_EQ(b, nullptr);
    }

    MEM_BUF *b = MEM_BUF_NEW(0, 1024);
    ASSERT_EQ(MEM_BUF_ADD_MEM(b, "0123456789", 10), 1);
    EXPECT_EQ(b->capacity, 1024u);
    EXPECT_EQ(b->used, 10u);
    // A null source adds room without copying. 10 + 1020 = 1030 bytes are needed, and one step on
    // top of 1024 gives 2048.
    ASSERT_EQ(MEM_BUF_ADD_MEM(b, nullptr, 1020), 1);   // reserved; at least one step more
    EXPECT_EQ(b->capacity, 2048u);
    // 1030 + 5000 = 6030 is more than 2048 + 1024 = 3072, so the capacity becomes exactly what is
    // needed, not a multiple of the step.
    ASSERT_EQ(MEM_BUF_ADD_MEM(b, nullptr, 5000), 1);   // or all that is needed
    EXPECT_EQ(b->capacity, 6030u);
    // In 32 bits 6030 + UINT32_MAX wraps to 6029, which would seem to fit the present capacity;
    // the call must fail before it reads the source.
    EXPECT_EQ(MEM_BUF_ADD_MEM(b, "x", UINT32_MAX), 0);   // cannot be: buffer as it was
    EXPECT_EQ(b->used, 6030u);
    EXPECT_EQ(b->capacity, 6030u);
    EXPECT_EQ(std::string(static_cast<char *>(MEM_BUF_GET_DATA(b)), 10), "0123456789");
    MEM_BUF_DISPOSE(&b);
}

TEST(MemBuf, InsertAndDelete)
{
    const struct {
        const char *what;
        bool insert;
        uint32_t offset, count;
        const char *src;
        int32_t rc;
        const char *result;
    } cases[] = {
        {"insert at front", true, 0, 2, "<<", 1, "<<hello world"},
        {"insert inside", true, 5, 1, ",", 1, "hello, world"},
        {"insert at end", true, 11, 1, "!", 1, "hello world!"},
        {"insert past the end", true, 12, 1, "!", 0, "hello world"},
        {"delete inside", false, 5, 6, nullptr, 1, "hello"},
        {"delete the middle", false, 2, 3, nullptr, 1, "he world"},
        {"delete to the end", false, 6, 5, nullptr, 1, "hello "},
        {"delete past the end cuts", false, 4, 100, nullptr, 1, "hell"},
        {"delete that would wrap", false, 4, 0xFFFFFFFF, nullptr, 1, "hell"},
        {"delete beyond the data", false, 20, 1, nullptr, 1, "hello world"},
    };
    // Every row starts from a new buffer with the 11 bytes of "hello world". Inserting at offset
    // 11 appends, at 12 it is refused. Deleting is lenient: it cuts at the end of the data and
    // succeeds even when there is nothing to delete. A count of 0xFFFFFFFF at offset 4 would wrap
    // to 3, yet must act as "to the end".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MEM_BUF *b = MEM_BUF_NEW(4, 8);
        MEM_BUF_ADD_PSTR(b, TEST_PSTR("hello world"));
        const int32_t rc = c.insert ? MEM_BUF_INSERT_MEM(b, c.offset, c.src, c.count)
                                    : MEM_BUF_DELETE(b, c.offset, c.count);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(std::string(static_cast<char *>(MEM_BUF_GET_DATA(b)), MEM_BUF_GET_DATASIZE(b)), c.result);
        MEM_BUF_DISPOSE(&b);
    }
}

TEST(MemBuf, DataChangesHands)
{
    MEM_BUF *b = MEM_BUF_NEW(0, 64);
    MEM_BUF_ADD_MEM(b, "abcdef", 6);

    MEM_BUF *copy = MEM_BUF_COPY(b);
    // The copy is sized by the data in use, 6 bytes, and not by the 64 of the original.
    EXPECT_EQ(copy->capacity, 6u);
    EXPECT_EQ(std::string(static_cast<char *>(MEM_BUF_GET_DATA(copy)), 6), "abcdef");
    // With no destination the data comes in a new block, which the caller must dispose of.
    void *part = MEM_BUF_COPY_DATA(copy, nullptr, 4);
    EXPECT_EQ(MEM_GET_SIZE_PTR(part), 4u);
    EXPECT_EQ(std::memcmp(part, "abcd", 4), 0);
    MEM_DISPOSE_PTR(&part);
    char dst[16] = {};
    // A count of 100 is cut to the 6 bytes there are; the zeroed array supplies the terminator for
    // the string comparison.
    EXPECT_EQ(MEM_BUF_COPY_DATA(copy, dst, 100), dst);
    EXPECT_STREQ(dst, "abcdef");

    // The block now belongs to the caller and the buffer starts again from nothing, so the next
    // add allocates a block of its own.
    void *stolen = MEM_BUF_STEAL_DATA(b);
    EXPECT_EQ(MEM_BUF_GET_DATA(b), nullptr);
    EXPECT_EQ(MEM_BUF_GET_DATASIZE(b), 0u);
    ASSERT_EQ(MEM_BUF_ADD_MEM(b, "xy", 2), 1);   // usable again
    // The buffer owns the block again, so stolen must not be disposed of here. The data size is
    // taken from the block, hence 64 and not the 6 bytes once written.
    EXPECT_EQ(MEM_BUF_SET_DATA(b, stolen), 1);   // the old block comes back
    EXPECT_EQ(b->capacity, 64u);
    EXPECT_EQ(MEM_BUF_GET_DATASIZE(b), 64u);
    EXPECT_EQ(MEM_BUF_SET_DATA(b, nullptr), 1);
    EXPECT_EQ(b->capacity, 0u);

    MEM_BUF *empty = MEM_BUF_NEW(0, 8);
    MEM_BUF *emptyCopy = MEM_BUF_COPY(empty);
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(MEM_BUF_GET_DATA(emptyCopy), nullptr);
    for (MEM_BUF *x : {b, copy, empty, emptyCopy}) MEM_BUF_DISPOSE(&x);
    MEM_BUF_DISPOSE(nullptr);
}

/* ---- block pools ----------------------------------------------------------------------- */

class MemPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The core is reset first, so that no hooks of earlier tests remain, and the clock is
        // fixed before a test makes its pool, since trimming depends on the time of the last
        // allocation.
        TEST_RESET_CORE();
        now = 1000;
        tick(0);
    }
    // Lets the clock go again, so that later tests do not run with a frozen time.
    void TearDown() override { PLAT_TICKS_FIX(0, 0); }
    // Advances the fixed clock at 60 ticks a second, so tick(10) adds 600. The clock is set before
    // the timers run, so that they see the new time.
    void tick(uint32_t seconds)
    {
        now += 60 * seconds;
        PLAT_TICKS_FIX(1, now);
        CP_TIMERS_IDLE();
    }
    // Runs the pool's hook as the registry would.
    void idle(const MEM_POOL *pool)
    {
        // Looks the hook up by its ID and calls it directly, whatever its divider, so each call is
        // exactly one chance to trim. For a pool without a registered hook nothing runs.
        for (const CP_CORE_HOOK &h : gCORE->hooks)
            if (h.id == pool->hookID) h.proc(h.refcon);
    }
    uint32_t now = 0;
};

TEST_F(MemPool, RegistersItsIdleHookUntilDisposed)
{
    MEM_POOL *pool = MEM_POOL_NEW(4, 0, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->blockSize, sizeof(LLD));   // room for the links of a free block
    auto hook = std::find_if(gCORE->hooks.begin(), gCORE->hooks.end(),
                             [&](const CP_CORE_HOOK &h) { return h.id == pool->hookID; });
    ASSERT_NE(hook, gCORE->hooks.end());
    // The name is a length byte followed by the characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(hook->name + 1), hook->name[0]), "Mem Pool Idle");
    EXPECT_EQ(hook->divider, 1000);
    EXPECT_EQ(hook->mask, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND);
    // Both are copied while the pool and its hook still exist; the disposal below takes away the
    // two places they are read from.
    const uint32_t id = pool->hookID, refcon = hook->refcon;
    MEM_POOL_DISPOSE(&pool);
    EXPECT_EQ(pool, nullptr);
    EXPECT_TRUE(std::none_of(gCORE->hooks.begin(), gCORE->hooks.end(),
                             [&](const CP_CORE_HOOK &h) { return h.id == id; }));
    _MEM_POOL_IDLE(refcon);   // a late call for a disposed pool: nothing
}

TEST_F(MemPool, BlocksComeBackInOrderAndCleared)
{
    MEM_POOL *pool = MEM_POOL_NEW(24, 0, 0);
    uint8_t *a = static_cast<uint8_t *>(MEM_POOL_GET(pool, 1));
    uint8_t *b = static_cast<uint8_t *>(MEM_POOL_GET(pool, 0));
    EXPECT_EQ(MEM_GET_SIZE_PTR(a), 24u);
    // Dirties the whole block, so the zeros found after the next MEM_POOL_GET with 1 can only come
    // from clearing.
    std::memset(a, 0xEE, 24);
    MEM_POOL_FREE(pool, a);
    MEM_POOL_FREE(pool, b);
    EXPECT_EQ(pool->freeCount, 2u);
    // First in, first out, unlike the object pools above, which put the latest release in front.
    EXPECT_EQ(MEM_POOL_GET(pool, 1), a);   // returned at the end, taken from the front
    EXPECT_TRUE(std::all_of(a, a + 24, [](uint8_t x) { return x == 0; }));
    EXPECT_EQ(MEM_POOL_GET(pool, 0), b);
    EXPECT_EQ(pool->freeCount, 0u);
    MEM_POOL_FREE(pool, a);
    MEM_POOL_DISPOSE(&pool);   // frees a; b stays the holder's
    MEM_DISPOSE_PTR(&b);
}

TEST_F(MemPool, IdleTrimsOldestBlockAboveKeepAfterQuietTime)
{
    // The second argument is the number of free blocks that trimming leaves, here one.
    MEM_POOL *pool = MEM_POOL_NEW(32, 1, 1);
    void *blocks[3];
    for (void *&b : blocks) b = MEM_POOL_GET(pool, 0);
    // Freed in order, so blocks[0] is at the front as the oldest and is the first to be trimmed.
    for (void *b : blocks) MEM_POOL_FREE(pool, b);

    idle(pool);   // within 10 seconds of the last fresh allocation
    EXPECT_EQ(pool->freeCount, 3u);
    tick(9);
    idle(pool);
    EXPECT_EQ(pool->freeCount, 3u);
    // Ten seconds in all, counting the nine above: trimming begins at exactly ten, not only after
    // it.
    tick(1);
    idle(pool);   // one block per call, the oldest
    EXPECT_EQ(pool->freeCount, 2u);
    EXPECT_EQ(pool->freeList, blocks[1]);
    idle(pool);
    idle(pool);   // at the keep count: no more
    EXPECT_EQ(pool->freeCount, 1u);
    EXPECT_EQ(pool->freeList, blocks[2]);

    // A fresh allocation postpones trimming again.
    void *x = MEM_POOL_GET(pool, 0), *y = MEM_POOL_GET(pool, 0);
    // Only blocks[2] was free, so one of the two blocks had to be newly allocated. That restarts
    // the ten seconds, and the idle call below therefore keeps both.
    MEM_POOL_FREE(pool, x);
    MEM_POOL_FREE(pool, y);
    idle(pool);
    EXPECT_EQ(pool->freeCount, 2u);
    tick(10);
    idle(pool);
    EXPECT_EQ(pool->freeCount, 1u);
    MEM_POOL_DISPOSE(&pool);
}

TEST_F(MemPool, ThreadsShareAPoolWithMutex)
{
    MEM_POOL *pool = MEM_POOL_NEW(64, 0, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([pool] {
            for (int i = 0; i < 2000; i++) {
                // Alternates between cleared and uncleared blocks, so both ways of taking one run
                // against the other threads.
                void *a = MEM_POOL_GET(pool, i & 1);
                void *b = MEM_POOL_GET(pool, 0);
                MEM_POOL_FREE(pool, b);
                MEM_POOL_FREE(pool, a);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(MEM_LLD_COUNT(pool->freeList), pool->freeCount);
    // Four threads hold at most two blocks each, and a new block is made only when none is free,
    // so no more than 8 can ever exist.
    EXPECT_LE(pool->freeCount, 8u);
    MEM_POOL_DISPOSE(&pool);
}
