// bench/tabtext_bench.cpp: reading a 100 MB tab-text file row by row with
// PARS_FILE_TAB_DELIMITED (40 column records, CR LF rows) against a plain
// splitter over the same file (fread in large blocks, memchr for row and
// column ends), same run. Bytes per second are reported for both.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/tabtext.h"
#include "core/files.h"

namespace {
constexpr size_t kBytes = 100u << 20;

// Owns the file on disk: the static instance in bigFile removes it when the program exits.
struct File {
    std::string path;
    ~File()
    {
        if (!path.empty()) unlink(path.c_str());
    }
};

// Rows of ten columns of words and numbers, CR LF ends.
const std::string &bigFile(void)
{
    // An empty path means there is no file yet. If mkstemp fails the path stays empty, which
    // callers can test, and the next call tries again.
    static File keep;
    if (keep.path.empty()) {
        char tmpl[] = "/tmp/keld_tab_bench_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return keep.path;
        // mkstemp has written the final name into tmpl, so its descriptor can go and the file is
        // reopened through buffered stdio.
        close(fd);
        keep.path = tmpl;
        FILE *f = fopen(tmpl, "wb");
        const char *words[] = {"clip", "take", "ingest", "render", "timecode", "00:01:02:03", "1920", "news"};
        std::string row;
        size_t written = 0;
        // Only whole rows are written, so the file passes kBytes by less than one row.
        for (uint32_t r = 0; written < kBytes; r++) {
            row.clear();
            // Row 0 starts clip0, take0 and row 1 starts take1, ingest1. Columns 8 and 9 wrap
            // round to the start of the word list.
            for (int c = 0; c < 10; c++) row += std::string(words[(r + c) % 8]) + std::to_string(r % 977) + (c < 9 ? "\t" : "\r\n");
            fwrite(row.data(), 1, row.size(), f);
            written += row.size();
        }
        fclose(f);
    }
    return keep.path;
}

// Does nothing with the columns, so the time is that of reading and splitting.
int32_t countRow(PARS *, PARS_COLUMN *, uint16_t count, uint32_t)
{
    benchmark::DoNotOptimize(count);
    return 1;
}

void BM_ParsFileTabDelimited(benchmark::State &st)
{
    const std::string &path = bigFile();
    CP_FSSPEC spec{};
    if (path.empty() || FT_PATH_TO_SPEC(path.c_str(), &spec, 0) != 0) {
        st.SkipWithError("no file");
        return;
    }
    for (auto _ : st) {
        // A new reader for each pass, as the splitter reopens its file, so set-up and disposal are
        // timed too.
        PARS *p = PARS_NEW(&spec, 0, 0, nullptr);
        if (!p || !PARS_FILE_TAB_DELIMITED(p, countRow, 0)) st.SkipWithError("read failed");
        PARS_DISPOSE(p);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBytes));
}

void BM_MemchrSplitter(benchmark::State &st)
{
    const std::string &path = bigFile();
    std::string block(1u << 20, '\0');
    for (auto _ : st) {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) {
            st.SkipWithError("no file");
            return;
        }
        size_t rows = 0, columns = 0, n;
        while ((n = fread(block.data(), 1, block.size(), f)) > 0) {
            const char *p = block.data(), *end = p + n;
            while (p < end) {
                // A row cut by the end of a block has no line end here: its tabs so far are
                // counted, and the row itself counts when the next block brings its end.
                const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
                const char *stop = nl ? nl : end;
                // Counts tabs, so a row of ten columns adds 9. The increment steps past the tab
                // just found.
                for (const char *t = p; (t = static_cast<const char *>(memchr(t, '\t', size_t(stop - t)))); t++) columns++;
                rows += nl != nullptr;
                p = stop + 1;
            }
        }
        fclose(f);
        benchmark::DoNotOptimize(rows + columns);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kBytes));
}

} // namespace

BENCHMARK(BM_ParsFileTabDelimited)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MemchrSplitter)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
