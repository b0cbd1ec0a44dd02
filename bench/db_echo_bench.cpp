// Change echoes: 1,000 modified and 1,000 inserted records told through
// the open-cursor registry to 50 local cursors of 10,000 records each,
// against a memcpy of the same records into each cursor in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/pools.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/opencurs.h"
#include "db/query.h"

namespace {

constexpr uint32_t kBaseId = 0x45434842;    // 'ECHB'
constexpr uint32_t kTableId = 0x45434854;   // 'ECHT'
constexpr uint32_t kCursors = 50;
constexpr uint32_t kHeld = 10000;
// Each iteration hands 1,000 records to 50 cursors, so the three runs each report 50,000 items an
// iteration and their item rates can be compared directly.
constexpr uint32_t kEchoed = 1000;

// A base and a table set up by hand in memory. NTM_CURS_NEW gets only the two ids, so the base is
// linked to gBASES and the table to the base before the first cursor is made.
struct World {
    NTM_BASE *base = nullptr;
    NTM_TABLE *table = nullptr;
    std::vector<NTM_CURS *> cursors;
    uint32_t size = 0;

    World()
    {
        base = static_cast<NTM_BASE *>(MEM_NEW_PTR(sizeof(NTM_BASE), MEM_F_ALLOC | MEM_F_CLEAR));
        base->baseId = kBaseId;
        _NTM_BASE_OPEN_CURSOR_INIT(base);
        MEM_LLD_LINK_BEFORE(base, &gBASES);
        table = static_cast<NTM_TABLE *>(MEM_NEW_PTR(sizeof(NTM_TABLE), MEM_F_ALLOC | MEM_F_CLEAR));
        const uint8_t name[] = {4, 'E', 'c', 'h', 'o'};
        NTM_DESC_INIT(&table->live, kTableId, name);
        // The nine fields share the table's name and differ only by id: 0x46303030 to 0x46303037
        // here, 0x46303039 for the text.
        for (uint32_t f = 0; f < 8; f++) _NTM_BASE_FIELD_ADD(&table->live, 0x46303030 + f, name, NTM_TYPE_ULONG, 0, 0);
        _NTM_BASE_FIELD_ADD(&table->live, 0x46303039, name, NTM_TYPE_STR63, 0, 0);
        table->base = base;
        MEM_LLD_LINK_END(table, &base->tables);
        // Taken once the last field is in, since records() uses it as the stride from one record
        // to the next.
        size = table->live.d.recordSize;
        std::vector<uint8_t> held = records(0, kHeld, 10);   // ids 0, 10, 20, ...
        for (uint32_t i = 0; i < kCursors; i++) {
            NTM_CURS *c = NTM_CURS_NEW(kBaseId, kTableId, 0, nullptr, nullptr, 0);
            NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
            NTM_QUERY_CHECK(&c->desc, c->query);
            NTM_CURS_FOUND_SET(c, held.data(), kHeld, 1);
            cursors.push_back(c);
        }
    }
    ~World()
    {
        // Cursors go first, while the base and the table they were opened on still stand; the base
        // goes last.
        for (NTM_CURS *c : cursors) NTM_CURS_DISPOSE(&c);
        MEM_POOL_DISPOSE(&gCURS_POOL);
        _NTM_BASE_OPEN_CURSOR_DISPOSE(base);
        NTM_DESC_DISPOSE(&table->live);
        MEM_DISPOSE_PTR(&table);
        MEM_LLD_UNLINK(base, &gBASES);
        MEM_DISPOSE_PTR(&base);
    }
    // n records with ids first, first + step, ...
    std::vector<uint8_t> records(uint32_t first, uint32_t n, uint32_t step) const
    {
        std::vector<uint8_t> out(size_t(size) * n, 0);
        // Only the leading 32-bit id is set and the rest stays zero. records(0, 10000, 10) gives
        // ids 0 to 99,990.
        for (uint32_t i = 0; i < n; i++) NTM_PUT<uint32_t>(out.data() + size_t(i) * size, first + i * step);
        return out;
    }
};

void BM_DbEchoModify(benchmark::State &st)
{
    World w;
    // The last id is 999 * 70 = 69,930, below the last held id 99,990, so no echoed record misses.
    const std::vector<uint8_t> echoed = w.records(0, kEchoed, 70);   // every 7th held record, sorted
    for (auto _ : st) _NTM_BASE_OPEN_CURSOR_TELL_MOD(w.base, kTableId, echoed.data(), kEchoed);
    st.SetItemsProcessed(int64_t(st.iterations()) * kEchoed * kCursors);
}

void BM_DbEchoInsert(benchmark::State &st)
{
    World w;
    // The ids run 1, 11, ... 9,991, while the held ids are multiples of 10.
    const std::vector<uint8_t> echoed = w.records(1, kEchoed, 10);   // ids no cursor holds
    for (auto _ : st) {
        _NTM_BASE_OPEN_CURSOR_TELL_INS(w.base, kTableId, echoed.data(), kEchoed);
        st.PauseTiming();
        for (NTM_CURS *c : w.cursors) {   // back to the records held before, keeping the room
            // The byte count and the record count describe the same list and have to be cut back
            // together.
            c->records->used = kHeld * w.size;
            c->recordCount = kHeld;
        }
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kEchoed * kCursors);
}

void BM_DbEchoMemcpy(benchmark::State &st)
{
    World w;
    const std::vector<uint8_t> echoed = w.records(0, kEchoed, 70);
    for (auto _ : st) {
        // One block copy over the front of each list, with no look-up by id: the cost of moving
        // the bytes alone.
        for (NTM_CURS *c : w.cursors) std::memcpy(MEM_BUF_GET_DATA(c->records), echoed.data(), echoed.size());
        benchmark::DoNotOptimize(w.cursors.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kEchoed * kCursors);
}

}  // namespace

BENCHMARK(BM_DbEchoModify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbEchoInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DbEchoMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
