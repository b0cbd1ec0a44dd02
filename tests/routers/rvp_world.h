/*
 * rvp_world.h -- value-point track sets for the tests: the owner's
 * messages heard, sets and tracks made from point lists, the points read
 * back, and a reset that closes every set a test left (after waiting for
 * its worker), so the shared interval goes with them.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/memory.h"
#include "routers/rvp.h"
#include "routers/rvpstore.h"
#include "support/support.h"

inline bool operator==(const RVP_ATOM &a, const RVP_ATOM &b) { return a.time == b.time && a.value == b.value; }
inline void PrintTo(const RVP_ATOM &a, std::ostream *os) { *os << "(" << a.time << ", " << a.value << ")"; }

struct RvpHeard {
    uint32_t set, message, argument;
    float value;
    bool operator==(const RvpHeard &o) const
    {
        return set == o.set && message == o.message && argument == o.argument && value == o.value;
    }
};
inline void PrintTo(const RvpHeard &h, std::ostream *os)
{
    *os << "{set " << h.set << ", msg " << h.message << ", arg " << h.argument << ", " << h.value << "}";
}

inline std::vector<RvpHeard> gRvpHeard;
inline void RVP_WORLD_HOOK(uint32_t set, uint32_t message, uint32_t argument, float value, uint32_t)
{
    gRvpHeard.push_back({set, message, argument, value});
}

// The messages heard of one kind.
inline size_t RVP_WORLD_HEARD(uint32_t message)
{
    return size_t(std::count_if(gRvpHeard.begin(), gRvpHeard.end(),
                                [&](const RvpHeard &h) { return h.message == message; }));
}

// Serves the asynchronous records until f holds (workers run for real).
inline bool RVP_WORLD_RUN_UNTIL(const std::function<bool()> &f)
{
    return TEST_WAIT_UNTIL(
        [&] {
            _CP_ASYNC_TASKS();
            return f();
        },
        20);
}

inline void RVP_WORLD_CLOSE_ALL(void)
{
    RVP_WORLD_RUN_UNTIL([] {
        for (RVP_TRACK_SET *s = gRVP_SETS; s; s = reinterpret_cast<RVP_TRACK_SET *>(s->link.next))
            if (s->busy) return false;
        return true;
    });
    while (gRVP_SETS) RVP_CLOSE(gRVP_SETS->id);
    gRvpHeard.clear();
}
inline TEST_RESET_STEP gRvpWorldReset{TEST_LAYER_APP + 1, RVP_WORLD_CLOSE_ALL};

// Range 0 .. 200 and no colour, as a timeline's gain and pan tracks.
inline RVP_TRACK_PROPERTIES RVP_WORLD_PROPS(float minimum = 0, float maximum = 200)
{
    RVP_TRACK_PROPERTIES p{};
    p.minimum = minimum;
    p.maximum = maximum;
    return p;
}

// A track of the set with exactly these points (given whole).
inline void RVP_WORLD_TRACK(uint32_t set, uint32_t track, const std::vector<RVP_ATOM> &atoms,
                            const RVP_TRACK_PROPERTIES &props = RVP_WORLD_PROPS())
{
    const RVP_TRACK_PROPERTIES p = props;
    ASSERT_EQ(RVP_TRACK_ADD(set, track, &p, 0), 1);
    if (!atoms.empty()) {
        ASSERT_EQ(RVP_TRACK_SET_ATOMS(set, track, atoms.data(), uint32_t(atoms.size())), 1);
    }
}

inline std::vector<RVP_ATOM> RVP_WORLD_ATOMS(uint32_t set, uint32_t track)
{
    uint32_t n = 0;
    RVP_ATOM *p = RVP_TRACK_GET_ATOMS(set, track, &n);
    std::vector<RVP_ATOM> out(p, p + n);
    MEM_DISPOSE_PTR(&p);
    return out;
}

// The track ids in walking order.
inline std::vector<uint32_t> RVP_WORLD_TRACK_IDS(uint32_t set)
{
    std::vector<uint32_t> ids;
    for (uint32_t t = RVP_TRACK_GET_NEXT(set, 0); t; t = RVP_TRACK_GET_NEXT(set, t)) ids.push_back(t);
    return ids;
}

// How often a text occurs in the messages filed so far.
inline size_t RVP_WORLD_COUNT(const std::string &all, const std::string &what)
{
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) n++;
    return n;
}
