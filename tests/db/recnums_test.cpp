// Record-number sets: union, intersection and subtraction as a table of
// cases, then against the standard set algorithms on random sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "core/memory.h"
#include "db/recnums.h"
#include "db/record.h"

namespace {

// Runs the three record-number set operations through one function-pointer type and compares the
// resulting sets with expected vectors. Both tests go through apply, which copies the first set
// into an allocated block, lets the operation change block and count through their addresses, and
// reads the result back. The second operand is passed read-only.
typedef int32_t (*SetOp)(uint32_t **, uint32_t *, const uint32_t *, uint32_t);

// The operation on pointer blocks made from the vectors; the set after.
std::vector<uint32_t> apply(SetOp op, const std::vector<uint32_t> &s, const std::vector<uint32_t> &a)
{
    // An empty set goes in as a null pointer with a count of 0, so "union into empty" starts
    // without a block.
    uint32_t *set = nullptr;
    uint32_t n = uint32_t(s.size());
    if (n) {
        set = static_cast<uint32_t *>(MEM_NEW_PTR(n * 4, MEM_F_ALLOC));
        std::copy(s.begin(), s.end(), set);
    }
    EXPECT_EQ(op(&set, &n, a.data(), uint32_t(a.size())), 1);
    // Read through the pointer as the operation left it. A null one gives an empty vector, and the
    // next check then fails unless the count is 0 too.
    std::vector<uint32_t> out(set, set + (set ? n : 0));
    EXPECT_TRUE(set || n == 0);
    MEM_DISPOSE_PTR(&set);
    return out;
}

struct Case {
    const char *name;
    SetOp op;
    std::vector<uint32_t> set, other, expected;
};

}  // namespace

TEST(RecNums, OperationsGiveTheirSets)
{
    // Both inputs are in ascending unsigned order. As a signed number 0x90000000 is negative and
    // would sort before 4, so a signed comparison could miss the match.
    const Case cases[] = {
        {"union", _NTM_RECNUMS_UNION, {1, 5}, {2, 5, 9}, {1, 2, 5, 9}},
        {"union into empty", _NTM_RECNUMS_UNION, {}, {3, 4}, {3, 4}},
        {"union of nothing", _NTM_RECNUMS_UNION, {7}, {}, {7}},
        {"union past the end", _NTM_RECNUMS_UNION, {1, 2}, {8, 0x80000000u}, {1, 2, 8, 0x80000000u}},
        {"intersection", _NTM_RECNUMS_INTERSECT, {1, 2, 5, 9}, {5, 9, 12}, {5, 9}},
        {"intersection with nothing", _NTM_RECNUMS_INTERSECT, {1, 2}, {}, {}},
        {"intersection of disjoint", _NTM_RECNUMS_INTERSECT, {1, 3}, {2, 4}, {}},
        {"intersection, unsigned order", _NTM_RECNUMS_INTERSECT, {4, 0x90000000u}, {0x90000000u}, {0x90000000u}},
        {"subtraction", _NTM_RECNUMS_SUBSTRACT, {1, 2, 5, 9}, {2, 5, 9}, {1}},
        {"subtraction of nothing", _NTM_RECNUMS_SUBSTRACT, {1, 2}, {}, {1, 2}},
        {"subtraction drops no-record", _NTM_RECNUMS_SUBSTRACT, {1, 6, NTM_NONE}, {6}, {1}},
        {"subtraction of everything", _NTM_RECNUMS_SUBSTRACT, {3}, {1, 3, 5}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(apply(c.op, c.set, c.other), c.expected) << c.name;
}

TEST(RecNums, RandomSetsAgreeWithTheStandardAlgorithms)
{
    std::mt19937 rng(7);
    // Sorted and without duplicates: the standard algorithms need sorted ranges and would carry
    // repeated values into their results. The set can end up smaller than n.
    auto randomSet = [&](uint32_t n, uint32_t range) {
        std::vector<uint32_t> v(n);
        for (uint32_t &x : v) x = rng() % range;
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    for (int round = 0; round < 50; round++) {
        const std::vector<uint32_t> s = randomSet(rng() % 300, 500), a = randomSet(rng() % 300, 500);
        std::vector<uint32_t> u, i, d;
        std::set_union(s.begin(), s.end(), a.begin(), a.end(), std::back_inserter(u));
        std::set_intersection(s.begin(), s.end(), a.begin(), a.end(), std::back_inserter(i));
        std::set_difference(s.begin(), s.end(), a.begin(), a.end(), std::back_inserter(d));
        EXPECT_EQ(apply(_NTM_RECNUMS_UNION, s, a), u);
        EXPECT_EQ(apply(_NTM_RECNUMS_INTERSECT, s, a), i);
        EXPECT_EQ(apply(_NTM_RECNUMS_SUBSTRACT, s, a), d);
    }
}
