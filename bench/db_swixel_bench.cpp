// Record byte order: 1M records of 20 fields converted out and back,
// against a plain copy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "db/swixel.h"

namespace {

// Times two round trips over one block of 1,000,000 records: field-by-field conversion out and in,
// and a plain copy to a second buffer and back. Both benchmarks build the same Table, so its
// description gives them the same record size and byte count.
struct Table {
    NTM_DESC d{};
    Table()
    {
        // The first byte is the length, 4, and no zero ends the text.
        const uint8_t name[] = {4, 'B', 'e', 'n', 'c'};
        NTM_DESC_INIT(&d, 0x42454E43, name);
        const uint16_t types[] = {NTM_TYPE_RECID, NTM_TYPE_ULONG, NTM_TYPE_HEX, NTM_TYPE_USHORT,
                                  NTM_TYPE_LONG, NTM_TYPE_SHORT, NTM_TYPE_FLOAT, NTM_TYPE_STR15,
                                  NTM_TYPE_BOOL, NTM_TYPE_DATE, NTM_TYPE_TIME, NTM_TYPE_CPT,
                                  NTM_TYPE_ACCESS, NTM_TYPE_SYNCHRO, NTM_TYPE_DOUBLE, NTM_TYPE_ULONG,
                                  NTM_TYPE_CPD, NTM_TYPE_STR15, NTM_TYPE_LONG};
        uint32_t id = 0x46303030;
        // Every field gets the same name; the rising id tells them apart.
        for (uint16_t t : types) _NTM_BASE_FIELD_ADD(&d, id++, name, t, 0, 0);
    }
    ~Table() { NTM_DESC_DISPOSE(&d); }
};

constexpr uint32_t kRecords = 1000000;

void BM_DbSwixelRecords(benchmark::State &st)
{
    Table t;
    std::vector<uint8_t> recs(size_t(t.d.d.recordSize) * kRecords, 0x5A);
    for (auto _ : st) {
        _NTM_SWIXEL_RECORDS(&t.d, recs.data(), kRecords, NTM_SWIXEL_OUT);
        // Converting back in the same pass means the next one starts from the bytes this one
        // started from.
        _NTM_SWIXEL_RECORDS(&t.d, recs.data(), kRecords, NTM_SWIXEL_IN);
        benchmark::DoNotOptimize(recs.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(recs.size()) * 2);
}

void BM_DbMemcpyRecords(benchmark::State &st)
{
    Table t;
    std::vector<uint8_t> a(size_t(t.d.d.recordSize) * kRecords, 0x5A), b(a.size());
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size());
        std::memcpy(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(a.data());
    }
    // Times 2 because each pass handles the block twice, as the conversion does.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.size()) * 2);
}

}  // namespace

BENCHMARK(BM_DbSwixelRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbMemcpyRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
