// bench/log_bench.cpp: log lines per second sustained, ours (CP_LOG_WRITE_STRING
// into a log without rotation, one idle pass per line) against stdio
// appending the same line, same run. Both join lines into writes of
// CP_LOG_PENDING_BYTES, and both open the file, write 10,000 lines and close
// it (the tail written) inside the clock; our disposal returns once the
// log's writer thread has written and closed the file. Ours also marks a
// new file with the log's type and creator, which stdio has no part of.
// The aim for ours is 100,000 lines a second and at most 1.2 times stdio's
// time a line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/fsfile.h"
#include "core/log.h"
#include "core/logflush.h"
#include "core/objurl.h"
#include "ratio.h"

static const char kLine[] = "09032026 10:15:00:00.000 - [LOG] a line of about the usual length [-36] - info\r";

static std::string tempFolder(void)
{
    char tmpl[] = "/tmp/keld_log_bench_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

constexpr int kLines = 10000;   // a run: the log opened, kLines lines, the log closed

static void BM_LogWriteString(benchmark::State &st)
{
    const std::string dir = tempFolder();
    CP_FSSPEC folder{};
    CP_LOG_SETTINGS s{};
    if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) || !CP_FS_OBJ_OBJURL_FROM_FSPEC(&folder, s.folder, 2)) {
        st.SkipWithError("no folder");
        return;
    }
    s.name[0] = 5;
    memcpy(s.name + 1, "bench", 5);
    uint8_t line[256];
    line[0] = uint8_t(strlen(kLine));
    memcpy(line + 1, kLine, line[0]);
    for (auto _ : st) {
        const uint32_t id = CP_LOG_NEW(&s, 0, 0, 0);
        for (int i = 0; i < kLines; i++) {
            benchmark::DoNotOptimize(CP_LOG_WRITE_STRING(id, line));
            _CP_FS_FILE_IDLE(0);   // the file layer's idle pass, as a running program makes
        }
        CP_LOG_DISPOSE(id, 0);   // the buffered tail is written inside the clock
        st.PauseTiming();
        remove((dir + "/bench.txt").c_str());
        st.ResumeTiming();
    }
    remove(dir.c_str());
    st.SetItemsProcessed(st.iterations() * kLines);
}

// The same lines joined in a buffer of the log's size, as ours joins them,
// and the file closed (its tail written) inside the clock.
static void BM_StdioAppend(benchmark::State &st)
{
    const std::string dir = tempFolder();
    const std::string path = dir + "/bench.txt";
    const size_t n = strlen(kLine);
    static char buffer[CP_LOG_PENDING_BYTES];
    for (auto _ : st) {
        FILE *f = fopen(path.c_str(), "ab");
        if (!f) {
            st.SkipWithError("no file");
            return;
        }
        setvbuf(f, buffer, _IOFBF, sizeof buffer);
        for (int i = 0; i < kLines; i++) benchmark::DoNotOptimize(fwrite(kLine, 1, n, f));
        fclose(f);
        st.PauseTiming();
        remove(path.c_str());
        st.ResumeTiming();
    }
    remove(dir.c_str());
    st.SetItemsProcessed(st.iterations() * kLines);
}

BENCHMARK(BM_LogWriteString);
BENCHMARK(BM_StdioAppend);
KELD_BENCH_RATIO("BM_LogWriteString", "BM_StdioAppend", "log line / stdio line");
KELD_BENCH_MAIN()
