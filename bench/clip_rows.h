// bench/clip_rows.h: the rows of clip records the database benchmarks
// store and write: numbers and texts made from the row number alone, so
// ours and the peer see the same values.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace keld_bench {

struct ClipRow {
    uint32_t number, duration;
    std::string name, code, note;
};

inline ClipRow clipRowOf(uint32_t i)
{
    char name[64], code[32], note[64];
    snprintf(name, sizeof name, "clip %08u of the evening news", (i * 2654435761u) % 100000000u);
    snprintf(code, sizeof code, "C%07u", (i * 40503u) % 10000000u);
    snprintf(note, sizeof note, "recorded on channel %u, take %u", i % 16, i % 7);
    return {i * 7 + 1, i % 9000, name, code, note};
}

}  // namespace keld_bench
