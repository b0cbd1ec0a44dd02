// Pointer blocks, byte ranges, lists, trees and growable arrays.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/message.h"

namespace {

bool allBytes(const void *p, uint32_t n, uint8_t v)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (uint32_t i = 0; i < n; i++)
        if (b[i] != v) return false;
    return true;
}

void drainMessages()
{
    while (CP_CORE_MESSAGE_PENDING()) _CP_CORE_ERROR_IDLE();
}

}  // namespace

TEST(MemBlocks, NewPtrFlags)
{
    struct Case { const char *what; uint32_t size, flags; bool made, zeroed; };
    const Case cases[] = {
        {"size 0",               0,  5, false, false},
        {"bit 0 missing",       32,  4, false, false},
        {"flags 0 mean 5",      32,  0, true,  true},
        {"clear",               32,  5, true,  true},
        {"16 alone means 17",   32, 16, true,  false},
        {"plain",               32,  1, true,  false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *p = MEM_NEW_PTR(c.size, c.flags);
        EXPECT_EQ(p != nullptr, c.made);
        if (!p) continue;
        EXPECT_EQ(MEM_GET_SIZE_PTR(p), c.size);
        if (c.zeroed) {
            EXPECT_TRUE(allBytes(p, c.size, 0));
        }
        MEM_DISPOSE_PTR(&p);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(MemBlocks, WiredBlockUnwires)
{
    void *p = MEM_NEW_PTR(4096, MEM_F_WIRED);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MEM_HARDWIRE_PTR(p, 0), 1);
    EXPECT_EQ(MEM_HARDWIRE_PTR(nullptr, 1), 0);
    MEM_DISPOSE_PTR(&p);
}

TEST(MemBlocks, DisposeNullAndBadAddress)
{
    drainMessages();
    void *p = nullptr;
    MEM_DISPOSE_PTR(&p);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 0u);

    // An address inside a block is not a block: reported, not freed.
    uint8_t *block = static_cast<uint8_t *>(MEM_NEW_PTR(64, 5));
    void *inner = block + 32;
    MEM_DISPOSE_PTR(&inner);
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);
    drainMessages();
    MEM_DISPOSE_PTR(&block);
}

TEST(MemBlocks, ResizeShowsOnlyZeroesAndShrinksInPlace)
{
    uint8_t *p = static_cast<uint8_t *>(MEM_NEW_PTR(16, 1));
    memset(p, 0xAA, 16);
    uint8_t *before = p;
    ASSERT_EQ(MEM_SET_SIZE_PTR(&p, 4), 1);
    EXPECT_EQ(p, before);
    EXPECT_EQ(MEM_GET_SIZE_PTR(p), 4u);
    // Growing again (within the old capacity, then beyond it) never shows
    // the bytes that were cut off.
    ASSERT_EQ(MEM_SET_SIZE_PTR(&p, 12), 1);
    EXPECT_TRUE(allBytes(p, 4, 0xAA));
    EXPECT_TRUE(allBytes(p + 4, 8, 0));
    ASSERT_EQ(MEM_SET_SIZE_PTR(&p, 1000), 1);
    EXPECT_TRUE(allBytes(p + 4, 996, 0));
    EXPECT_EQ(MEM_SET_SIZE_PTR(&p, 0), 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(MEM_SET_SIZE_PTR(&p, 8), 1);   // null variable: a new zeroed block
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allBytes(p, 8, 0));
    MEM_DISPOSE_PTR(&p);
}

// Small blocks are served from per-thread lists by size class: a block
// made after a dirty block of its class was freed shows only zeroes where
// it should, at every edge of the classes and across them as it grows.
// The lists are on even where the build leaves them off (sanitizers).
struct SmallBlocksKept {
    int32_t was = MEM_SMALL_BLOCKS_KEPT(1);
    ~SmallBlocksKept() { MEM_SMALL_BLOCKS_KEPT(was); }
};

TEST(MemBlocks, SmallBlocksAtTheClassEdges)
{
    SmallBlocksKept kept;
    const uint32_t sizes[] = {1,    15,   16,    17,    31,    32,    33,     100,    496,    511,   512,
                              513,  640,  641,   1024,  1025,  4096,  32768,  32769,  40960, 131072, 131073};
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        // A dirty block as large as the class, freed: the next block of
        // this size may well be it. Classes: steps of 16 up to 512, then
        // four an octave up to 128 KB.
        uint32_t step = 16;
        if (size > 512) step = 1u << (29 - std::countl_zero(size - 1));
        const uint32_t room = (size + step - 1) / step * step;
        void *dirty = MEM_NEW_PTR(room, MEM_F_ALLOC);
        ASSERT_NE(dirty, nullptr);
        memset(dirty, 0xC3, room);
        MEM_DISPOSE_PTR(&dirty);

        uint8_t *cleared = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        ASSERT_NE(cleared, nullptr);
        EXPECT_EQ(MEM_GET_SIZE_PTR(cleared), size);
        EXPECT_TRUE(allBytes(cleared, size, 0));
        uint8_t *plain = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC));
        ASSERT_NE(plain, nullptr);
        EXPECT_NE(plain, cleared);
        memset(plain, 0x5A, size);
        memset(cleared, 0xA5, size);
        // Growing to the end of the class and past it: the kept bytes stay,
        // the added ones are zero (never the dirty block's).
        for (const uint32_t grown : {room, room + 1, 2 * room + 600}) {
            SCOPED_TRACE(grown);
            ASSERT_EQ(MEM_SET_SIZE_PTR(&plain, grown), 1);
            EXPECT_EQ(MEM_GET_SIZE_PTR(plain), grown);
            EXPECT_TRUE(allBytes(plain, size, 0x5A));
            EXPECT_TRUE(allBytes(plain + size, grown - size, 0));
            memset(plain + size, 0, grown - size);
        }
        EXPECT_TRUE(allBytes(cleared, size, 0xA5));
        MEM_DISPOSE_PTR(&plain);
        MEM_DISPOSE_PTR(&cleared);
        EXPECT_EQ(plain, nullptr);
    }
}

// Blocks made on one thread and freed on another, by several threads at
// once: each block holds its maker's byte until its free, so a block handed
// out twice shows up as a mixed pattern; threads that end give back what
// they kept.
TEST(MemBlocks, BlocksFreedOnOtherThreads)
{
    SmallBlocksKept kept;
    constexpr int kThreads = 4, kRounds = 20, kPerRound = 300;
    std::mutex lock;
    std::vector<std::pair<uint8_t *, uint8_t>> handed[kThreads];   // blocks for thread i to free
    std::vector<int> bad(kThreads, 0);
    auto work = [&](int me) {
        for (int round = 0; round < kRounds; round++) {
            std::vector<std::pair<uint8_t *, uint8_t>> mine;
            for (int i = 0; i < kPerRound; i++) {
                const uint32_t size = 1 + uint32_t((i * 37 + round * 11 + me * 5) % 700);
                auto *p = static_cast<uint8_t *>(MEM_NEW_PTR(size, i % 2 ? MEM_F_ALLOC : MEM_F_ALLOC | MEM_F_CLEAR));
                if (!p) {
                    bad[me]++;
                    continue;
                }
                if (!(i % 2) && !allBytes(p, size, 0)) bad[me]++;
                const uint8_t mark = uint8_t(me * 50 + i % 50 + 1);
                memset(p, mark, size);
                mine.emplace_back(p, mark);
            }
            std::vector<std::pair<uint8_t *, uint8_t>> theirs;
            {
                std::lock_guard<std::mutex> g(lock);
                auto &next = handed[(me + 1) % kThreads];
                next.insert(next.end(), mine.begin(), mine.end());
                theirs.swap(handed[me]);
            }
            for (auto &[p, mark] : theirs) {
                if (!allBytes(p, MEM_GET_SIZE_PTR(p), mark)) bad[me]++;
                MEM_DISPOSE_PTR(&p);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) threads.emplace_back(work, i);
    for (std::thread &t : threads) t.join();
    // What is left was handed to threads that have ended: freed here.
    for (auto &list : handed)
        for (auto &[p, mark] : list) {
            EXPECT_TRUE(allBytes(p, MEM_GET_SIZE_PTR(p), mark));
            MEM_DISPOSE_PTR(&p);
        }
    for (int i = 0; i < kThreads; i++) EXPECT_EQ(bad[i], 0) << "thread " << i;
}

TEST(MemBlocks, InsertData)
{
    char *p = nullptr;
    ASSERT_EQ(MEM_INSERT_DATA(&p, "ace", 3, 0, 1), 1);   // null variable: empty block
    ASSERT_EQ(MEM_INSERT_DATA(&p, "b", 1, 1, 1), 1);
    ASSERT_EQ(MEM_INSERT_DATA(&p, "XY", 2, 99, 1), 1);   // offset clamped: appends
    ASSERT_EQ(MEM_INSERT_DATA(&p, nullptr, 2, 0, 5), 1); // reserved, zeroed
    EXPECT_EQ(MEM_INSERT_DATA(&p, "zz", 0, 0, 1), 1);     // count 0: nothing
    EXPECT_EQ(MEM_INSERT_DATA(&p, "zz", 2, 0, 4), 0);     // bit 0 missing
    ASSERT_EQ(MEM_GET_SIZE_PTR(p), 8u);
    EXPECT_EQ(std::string(p, 8), std::string("\0\0abceXY", 8));
    char *copy = static_cast<char *>(MEM_COPY_PTR(p, 1));
    EXPECT_EQ(MEM_EQUAL(copy, p, 8), 1);
    MEM_DISPOSE_PTR(&copy);
    MEM_DISPOSE_PTR(&p);
    EXPECT_EQ(MEM_COPY_MEM("x", 0, 5), nullptr);
}

TEST(MemBytes, EqualCompareFill)
{
    const uint8_t a[] = {1, 2, 0x80}, b[] = {1, 2, 0x01};
    EXPECT_EQ(MEM_EQUAL(nullptr, a, 0), 0);
    EXPECT_EQ(MEM_EQUAL(a, b, 0), 1);
    EXPECT_EQ(MEM_EQUAL(a, b, 2), 1);
    EXPECT_EQ(MEM_EQUAL(a, b, 3), 0);
    EXPECT_LT(MEM_COMPARE(a, b, 3), 0);   // signed bytes: 0x80 before 0x01
    EXPECT_GT(MEM_COMPARE(b, a, 3), 0);
    EXPECT_EQ(MEM_COMPARE(a, b, 0), 0);
    uint8_t buf[40];
    MEM_BUFFERFILL(buf, 0x1FF, sizeof buf);
    EXPECT_TRUE(allBytes(buf, sizeof buf, 0xFF));
    EXPECT_EQ(MEM_ZEROFILL(buf + 1, 37), buf + 38);
    EXPECT_TRUE(allBytes(buf + 1, 37, 0));
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[38], 0xFF);
    EXPECT_EQ(MEM_ZEROFILL(nullptr, 4), nullptr);
}

// ---------------------------------------------------------------- lists

namespace {

struct Rec {
    LLD ll;
    int id;
};

// The ids in list order, after checking every link invariant.
std::vector<int> ids(Rec *head)
{
    std::vector<int> out;
    if (!head) return out;
    LLD *prev = nullptr;
    for (LLD *p = &head->ll; p; prev = p, p = p->next) {
        if (prev) {
            EXPECT_EQ(p->prev, prev);
        }
        out.push_back(reinterpret_cast<Rec *>(p)->id);
    }
    EXPECT_EQ(head->ll.prev, prev) << "first.prev must be the last node";
    EXPECT_EQ(MEM_LLD_COUNT(head), out.size());
    return out;
}

struct ListTest : ::testing::Test {
    Rec *head = nullptr;
    Rec *n[4] = {};
    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            n[i] = static_cast<Rec *>(MEM_LLD_CREATE_END(&head, sizeof(Rec), 5));
            n[i]->id = i + 1;
        }
    }
    void TearDown() override
    {
        MEM_LLD_DISPOSE(&head);
        EXPECT_EQ(head, nullptr);
    }
};

}  // namespace

TEST_F(ListTest, LinkAndUnlink)
{
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2, 3}));
    MEM_LLD_UNLINK(n[2], &head);
    EXPECT_EQ(n[2]->ll.prev, nullptr);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2}));
    MEM_LLD_UNLINK(n[2], &head);   // not linked: nothing
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2}));
    MEM_LLD_LINK_INSERT(n[2], &head, n[0]);   // before the first: new head
    EXPECT_EQ(head, n[2]);
    EXPECT_EQ(ids(head), (std::vector<int>{3, 1, 2}));
    MEM_LLD_UNLINK(n[0], &head);
    MEM_LLD_LINK_INSERT(n[0], &head, n[1]);
    EXPECT_EQ(ids(head), (std::vector<int>{3, 1, 2}));
    MEM_LLD_UNLINK(n[2], &head);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2}));
    MEM_LLD_LINK_BEFORE(n[2], &head);
    EXPECT_EQ(ids(head), (std::vector<int>{3, 1, 2}));

    Rec *lone = nullptr;
    Rec *x = static_cast<Rec *>(MEM_LLD_CREATE_BEFORE(&lone, sizeof(Rec), 5));
    EXPECT_EQ(x->ll.prev, &x->ll);
    MEM_LLD_DELETE(x, &lone);
    EXPECT_EQ(lone, nullptr);
}

TEST_F(ListTest, NthAndCount)
{
    EXPECT_EQ(MEM_LLD_GET_Nth(head, 0), head);
    EXPECT_EQ(MEM_LLD_GET_Nth(head, 2), n[2]);
    EXPECT_EQ(MEM_LLD_GET_Nth(head, 3), nullptr);
    EXPECT_EQ(MEM_LLD_COUNT(nullptr), 0u);
    n[2]->ll.next = &n[0]->ll;   // closed into a ring: still ends
    EXPECT_EQ(MEM_LLD_COUNT(head), 3u);
    EXPECT_EQ(MEM_LLD_GET_Nth(head, 5), nullptr);
    n[2]->ll.next = nullptr;
}

TEST_F(ListTest, SwapEveryPair)
{
    struct Case { int a, b; std::vector<int> want; };
    const Case cases[] = {
        {0, 2, {3, 2, 1}},   // first and last
        {2, 0, {3, 2, 1}},
        {0, 1, {2, 1, 3}},   // adjacent, first involved
        {2, 1, {1, 3, 2}},   // adjacent, last involved, reversed order
        {1, 1, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "<->" << c.b);
        MEM_LLD_SWAP(n[c.a], n[c.b], &head);
        EXPECT_EQ(ids(head), c.want);
        MEM_LLD_DISPOSE(&head);
        SetUp();
    }
    // Two nodes: a swap reverses the list.
    MEM_LLD_DELETE(n[2], &head);
    MEM_LLD_SWAP(n[0], n[1], &head);
    EXPECT_EQ(ids(head), (std::vector<int>{2, 1}));
}

TEST_F(ListTest, ArrayRoundTrip)
{
    Rec *arr = static_cast<Rec *>(MEM_LL2ARRAY(&head, sizeof(Rec), 1));
    ASSERT_EQ(MEM_DB_OBJCOUNT(arr, sizeof(Rec)), 3u);
    EXPECT_EQ(arr[2].id, 3);
    Rec *copy = static_cast<Rec *>(MEM_ARRAY2LL(&arr, sizeof(Rec), 1));
    EXPECT_EQ(ids(copy), (std::vector<int>{1, 2, 3}));
    MEM_LLD_DISPOSE(&copy);
    MEM_DISPOSE_PTR(&arr);
    Rec *none = nullptr;
    EXPECT_EQ(MEM_LL2ARRAY(&none, sizeof(Rec), 1), nullptr);
    EXPECT_EQ(MEM_ARRAY2LL(&none, sizeof(Rec), 1), nullptr);
}

// ---------------------------------------------------------------- trees

namespace {
struct Node {
    MEM_NODE links;
    char name;
};
Node *mk(Node *parent, char name, int atEnd = 1)
{
    Node *n = static_cast<Node *>(MEM_NODE_CREATE(sizeof(Node), 1, parent, atEnd));
    n->name = name;
    return n;
}
std::string walk(Node *from)
{
    std::string s;
    for (Node *p = from; p; p = static_cast<Node *>(MEM_NODE_WALK(p))) s += p->name;
    return s;
}
}  // namespace

TEST(MemTree, WalkCountDetachDelete)
{
    Node *root = mk(nullptr, 'r');
    EXPECT_EQ(root->links.link.prev, &root->links.link);
    Node *a = mk(root, 'a');
    mk(root, 'c');
    mk(root, 'x', 0);   // at the front
    mk(a, '1');
    Node *a2 = mk(a, '2');
    mk(a2, 'z');
    EXPECT_EQ(walk(root), "rxa12zc");
    EXPECT_EQ(walk(a2), "2zc");   // the walk runs past the subtree
    EXPECT_EQ(MEM_NODE_GET_CHILD_COUNT(root, 0), 3u);
    EXPECT_EQ(MEM_NODE_GET_CHILD_COUNT(root, 1), 6u);
    EXPECT_EQ(MEM_NODE_GET_CHILD_COUNT(nullptr, 1), 0u);

    EXPECT_EQ(MEM_NODE_DELETE(&a, 0), 0);   // has children
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MEM_NODE_GET_CHILD_COUNT(root, 1), 6u);

    // Moving a subtree: it leaves its old parent's list.
    EXPECT_EQ(MEM_NODE_ATTACH(a2, root, 0), 1);
    EXPECT_EQ(walk(root), "r2zxa1c");
    EXPECT_EQ(MEM_NODE_DETACH(a2), 1);
    EXPECT_EQ(walk(root), "rxa1c");
    EXPECT_EQ(MEM_NODE_DELETE(&a2, 1), 1);
    EXPECT_EQ(a2, nullptr);

    EXPECT_EQ(MEM_NODE_DELETE(&a, 1), 1);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(walk(root), "rxc");
    EXPECT_EQ(MEM_NODE_DELETE(&root, 1), 1);   // leak check covers the rest
    EXPECT_EQ(MEM_NODE_DELETE(&root, 1), 0);
}

// ---------------------------------------------------------------- arrays

TEST(MemDb, AddInsertDelete)
{
    int32_t *db = nullptr;
    for (int32_t i = 0; i < 5; i++) {
        ASSERT_EQ(MEM_DB_ADD_AT_END(&db, 4, 5), 1);
        EXPECT_EQ(db[i], 0);
        db[i] = i;
    }
    ASSERT_EQ(MEM_DB_ADD_INSERT(&db, 99, 4, 5), 1);   // beyond the count: appends
    db[5] = 50;
    ASSERT_EQ(MEM_DB_ADD_INSERT(&db, 0, 4, 5), 1);
    EXPECT_EQ(db[0], 0);
    db[0] = -1;
    ASSERT_EQ(MEM_DB_OBJCOUNT(db, 4), 7u);
    EXPECT_EQ(std::vector<int32_t>(db, db + 7), (std::vector<int32_t>{-1, 0, 1, 2, 3, 4, 50}));

    ASSERT_EQ(MEM_DB_DELETE_BY_INDEX(&db, 4, 6), 1);
    ASSERT_EQ(MEM_DB_DELETE_BY_INDEX(&db, 4, 2), 1);
    drainMessages();
    EXPECT_EQ(MEM_DB_DELETE_BY_INDEX(&db, 4, 5), 0);   // at the count: reported
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), 1u);
    drainMessages();
    EXPECT_EQ(std::vector<int32_t>(db, db + 5), (std::vector<int32_t>{-1, 0, 2, 3, 4}));
    // Slots freed by a delete come back zeroed.
    ASSERT_EQ(MEM_DB_ADD_AT_END(&db, 4, 5), 1);
    EXPECT_EQ(db[5], 0);

    while (MEM_DB_OBJCOUNT(db, 4) > 1) MEM_DB_DELETE_BY_INDEX(&db, 4, 0);
    EXPECT_EQ(db[0], 0);
    EXPECT_EQ(MEM_DB_DELETE_BY_INDEX(&db, 4, 0), 1);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(MEM_DB_DELETE_BY_INDEX(&db, 4, 0), 0);
    EXPECT_EQ(MEM_DB_OBJCOUNT(nullptr, 4), 0u);
}
