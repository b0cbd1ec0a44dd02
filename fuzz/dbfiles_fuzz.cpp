// libFuzzer target: table and index files as a mount reads them. A real
// base is made once; each input is a list of patches to a copy of its
// tables' files (a selector byte picking the file, a big-endian u16 offset,
// a length byte and the bytes; a selector with bit 0x80 cuts the file at
// the offset instead). The copy is mounted, its record-id index listed, its
// records loaded and queried through the name index and the relation.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "db/idxsearch.h"
#include "db/query.h"
#include "fuzz_base.h"
#include "fuzz_pipe.h"

namespace fs = std::filesystem;

namespace {

std::string sDir;
std::vector<fs::path> sFiles;   // the tables' files, relative to the base folder, sorted
NTM_BASE *sBase;

bool start(void)
{
    if (!_CP_CORE_CREATE()) return false;
    sDir = fuzz::tempDir("dbfiles-fuzz");
    if (sDir.empty() || !fuzz::makeTemplate(sDir)) return false;
    std::atexit([] {
        if (sBase) NTM_BASE_KILL(&sBase);
        std::error_code ec;
        fs::remove_all(sDir, ec);
    });
    const fs::path base = sDir + "/template/Base";
    for (const char *t : fuzz::kTables)
        for (const auto &e : fs::recursive_directory_iterator(base / t))
            if (e.is_regular_file()) sFiles.push_back(fs::relative(e.path(), base));
    std::sort(sFiles.begin(), sFiles.end());
    sBase = fuzz::workBase(sDir);
    return sBase && !sFiles.empty();
}

void patch(const fs::path &file, uint32_t offset, const uint8_t *bytes, size_t n, bool cut)
{
    std::error_code ec;
    if (cut) {
        if (fs::file_size(file, ec) > offset) fs::resize_file(file, offset, ec);
        return;
    }
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return;
    f.seekp(offset);
    f.write(reinterpret_cast<const char *>(bytes), std::streamsize(n));
}

// The record-cache size and the index block size (u32s at 12 and 16 in
// the preferences record that ends a ".prf" file) are the operator's
// memory budgets, allocated as asked: patched ones only measure the
// machine, so each table keeps the template's.
void keepMemoryBudgets(const fs::path &work, const fs::path &templ)
{
    constexpr uint32_t kPrefBytes = 1308, kBudgetsAt = 12, kBudgetBytes = 8;
    std::error_code ec;
    const uintmax_t size = fs::file_size(templ, ec);
    if (ec || size < kPrefBytes) return;
    const uintmax_t at = size - kPrefBytes + kBudgetsAt;
    if (fs::file_size(work, ec) < at + kBudgetBytes || ec) return;
    char bytes[kBudgetBytes];
    std::ifstream in(templ, std::ios::binary);
    in.seekg(std::streamoff(at));
    if (!in.read(bytes, kBudgetBytes)) return;
    std::fstream out(work, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff(at));
    out.write(bytes, kBudgetBytes);
}

// A query job on the table, run to its end; its records go nowhere.
void query(NTM_BASE *b, NTM_TABLE *t, NTM_QUERY *q, bool raw)
{
    if (!q) return;
    NTM_JOB *job = _NTM_JOB_NEW(b, t->live.d.tableId, NTM_JOB_QUERY);
    if (!job) {
        NTM_QUERY_DISPOSE(&q);
        return;
    }
    job->raw = raw ? 1 : 0;
    job->query = q;
    job->resultRecordSize = t->live.d.recordSize;
    if (!_NTM_JOB_LINK(job)) {
        _NTM_JOB_CLEANUP(job);
        _NTM_JOB_DISPOSE(job);
        return;
    }
    fuzz::runJobs(b);
}

void readTable(NTM_BASE *b, uint32_t tableId)
{
    NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(b, tableId);
    if (!t) return;
    uint32_t count = 0;
    uint8_t *keys = NTM_BASE_TABLE_GET_INDEX_DATA(b, tableId, NTM_HEADER_ID, &count);
    MEM_DISPOSE_PTR(&keys);
    if (NTM_INDEX *h = NTM_IDX_HEADER_INDEX(t->indexes)) {
        uint32_t n = 0;
        uint32_t *all = NTM_IDX_GET_ALL_RECNUMS(h, &n);
        for (uint32_t i = 0; all && i < n && i < 64; i++) {
            uint8_t *r = _NTM_DISK_LOAD_RECORD(t, all[i]);
            MEM_DISPOSE_PTR(&r);
        }
        MEM_DISPOSE_PTR(&all);
    }
    uint8_t name[16] = {4, 'c', 'l', 'i', 'p'};
    const bool relation = tableId == fuzz::kReels;
    const NTM_DESC *d = relation ? &t->view : &t->live;
    const uint32_t field = relation ? fuzz::kClip : fuzz::kName;
    if (NTM_QUERY *q = NTM_QUERY_NEW(d)) {
        if (NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_BEGINS, name, nullptr))
            query(b, t, q, !relation);
        else
            NTM_QUERY_DISPOSE(&q);
    }
    const uint32_t id = 102;
    query(b, t, NTM_QUERY_BY_RECID(&t->live, id), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    fuzz::remount(sBase, sDir, [&](const std::string &base) {
        size_t at = 0;
        while (at + 4 <= size) {
            const uint8_t sel = data[at];
            const uint32_t offset = CORE_GET_BE16(data + at + 1);
            const size_t n = std::min<size_t>(data[at + 3], size - at - 4);
            patch(fs::path(base) / sFiles[(sel & 0x7F) % sFiles.size()], offset, data + at + 4, n, (sel & 0x80) != 0);
            at += 4 + n;
        }
        for (const fs::path &f : sFiles)
            if (f.extension() == ".prf") keepMemoryBudgets(fs::path(base) / f, fs::path(sDir) / "template/Base" / f);
    });
    fuzz::runJobs(sBase);   // a reindex asked for at mount
    readTable(sBase, fuzz::kClips);
    readTable(sBase, fuzz::kReels);
    fuzz::drainMessages();
    return 0;
}
