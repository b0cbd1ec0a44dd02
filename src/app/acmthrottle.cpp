/*
 * acmthrottle.cpp -- the logon throttle (see acmthrottle.h).
 */
#include "app/acmthrottle.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "comm/pipe.h"
#include "core/cpt.h"

namespace {

// Keeps one list of failure runs, some keyed by pipe and some by folded name, and derives the
// logon delay from them. A failure lengthens the run of the name and that of the pipe, a query
// takes the longer of the two waits, and a pass erases both. Pipe 0 marks a name's run, so it
// can't stand for a real pipe.
struct Run {
    uint32_t pipe;          // 0 for a name's run
    std::string name;       // folded; empty for a pipe's run
    uint32_t failures;
    CPT notBefore;
};
std::vector<Run> sRuns;     // oldest first

std::string folded(const uint8_t *name)
{
    std::string s;
    if (!name) return s;
    for (uint8_t i = 1; i <= name[0]; i++) s += char(std::tolower(name[i]));
    return s;
}

// The pointer is good only until sRuns next grows or shrinks.
Run *find(uint32_t pipe, const std::string &name)
{
    for (Run &r : sRuns)
        if (pipe ? r.pipe == pipe : (!r.pipe && r.name == name)) return &r;
    return nullptr;
}

uint32_t secondsLeft(const Run *r)
{
    if (!r || !r->failures || _CLS_PASSED(&r->notBefore)) return 0;
    CPT now;
    _CLS_NOW(&now);
    // Whole seconds, rounded up: the wait is never cut short.
    for (uint32_t s = 1; s <= KELDACM_THROTTLE_MAX_SECONDS; s++) {
        // With 2.3 seconds left, 1 and 2 fall short of the deadline and 3 is returned.
        CPT t = now;
        CPT_ADD_SECONDS(&t, s);
        if (CPT_AFTER(&t, &r->notBefore)) return s;
    }
    return KELDACM_THROTTLE_MAX_SECONDS;
}

uint32_t fail(uint32_t pipe, const std::string &name)
{
    Run *r = find(pipe, name);
    if (!r) {
        if (!pipe) {
            size_t names = 0;
            for (const Run &x : sRuns) names += x.pipe == 0;
            // Only names count towards the limit, and the one whose run began first goes, however
            // recent its last failure.
            if (names >= KELDACM_THROTTLE_NAMES)
                sRuns.erase(std::find_if(sRuns.begin(), sRuns.end(), [](const Run &x) { return x.pipe == 0; }));
        }
        sRuns.push_back({pipe, pipe ? std::string() : name, 0, {}});
        r = &sRuns.back();
    }
    r->failures++;
    const uint32_t shift = std::min<uint32_t>(r->failures - 1, 31);
    // The fourth failure waits 1 << 3 = 8 seconds; the sixth would give 32 and is held to 30. The
    // capped shift and 64-bit value keep long runs from overflowing.
    const uint64_t wait = uint64_t(KELDACM_THROTTLE_FIRST_SECONDS) << shift;
    _CLS_LATER(&r->notBefore, uint32_t(std::min<uint64_t>(wait, KELDACM_THROTTLE_MAX_SECONDS)));
    return r->failures;
}

}  // namespace

uint32_t KELDACM_THROTTLE_WAIT(uint32_t pipe, const uint8_t *name)
{
    const std::string n = folded(name);
    return std::max(secondsLeft(pipe ? find(pipe, n) : nullptr), secondsLeft(n.empty() ? nullptr : find(0, n)));
}

uint32_t KELDACM_THROTTLE_FAILED(uint32_t pipe, const uint8_t *name)
{
    const std::string n = folded(name);
    if (!n.empty()) fail(0, n);
    return pipe ? fail(pipe, n) : 0;
}

void KELDACM_THROTTLE_PASSED(uint32_t pipe, const uint8_t *name)
{
    const std::string n = folded(name);
    std::erase_if(sRuns, [&](const Run &r) { return (pipe && r.pipe == pipe) || (!r.pipe && r.name == n); });
}

void KELDACM_THROTTLE_FORGET_PIPE(uint32_t pipe)
{
    // Without the test, pipe 0 would erase every name's run.
    if (pipe) std::erase_if(sRuns, [&](const Run &r) { return r.pipe == pipe; });
}

void KELDACM_THROTTLE_RESET(void) { sRuns.clear(); }
