// bench/batch_fcp_bench.cpp: a bin of 10,000 clips seeded in a local
// content base exported as an interchange document (every clip read from
// the base, its elements built, the tree written as text), against
// libxml2 building and serialising the same tree, in the same run.
#include <benchmark/benchmark.h>

#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "batch/bamfcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/table.h"
#include "content_base.h"
#include "ratio.h"

namespace {

constexpr uint32_t kClips = 10000, kBin = 0x500, kFirstClip = 0x1000;
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

struct World {
    NTM_BASE *base = nullptr;
    std::string failure = "no local content base";

    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gKELD_APPL_FLAGS = KELD_MOD_BATCH;
        if (!BENCH_CONTENT_BASE("fcp", {"PBIN", "INBI", "CLIP", "COME"},
                                {{"PBIN", "NAME", NTM_TYPE_STR63}, {"PBIN", "PBIN", NTM_TYPE_RECID},
                                 {"INBI", "ID  ", NTM_TYPE_RECID}, {"INBI", "PBIN", NTM_TYPE_RECID},
                                 {"INBI", "TYPE", NTM_TYPE_ULONG}, {"CLIP", "NAME", NTM_TYPE_STR63},
                                 {"CLIP", "OFFS", NTM_TYPE_CPD},   {"CLIP", "FROM", NTM_TYPE_ULONG},
                                 {"CLIP", "TO  ", NTM_TYPE_ULONG}, {"CLIP", "FLAG", NTM_TYPE_HEX},
                                 {"COME", "CLIP", NTM_TYPE_RECID}, {"COME", "MEDI", NTM_TYPE_RECID},
                                 {"COME", "COMP", NTM_TYPE_RECID}, {"COME", "TRCK", NTM_TYPE_RECID}},
                                base))
            return;
        failure = "the clips were not seeded";
        if (!fill()) return;
        failure.clear();
    }
    ~World()
    {
        _KELD_BAM_FCP4_RESET();
        if (base) NTM_BASE_KILL(&base);
    }
    // n rows of a table by id, their fields set by set(cursor, row index).
    template <typename F> static bool rows(uint32_t table, uint32_t n, F set)
    {
        NTM_CURS *c = NTM_CURS_NEW(T("KLDC"), table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        bool ok = c && NTM_CURS_SELECTION_CREATE(c, n, 0);
        for (uint32_t i = 0; ok && i < n; i++) set(c, i);
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) > 0 && NTM_CURS_RECORD_COUNT(c, 1) == n;
        if (c) NTM_CURS_DISPOSE(&c);
        return ok;
    }
    static bool fill()
    {
        const auto put = [](NTM_CURS *c, uint32_t i, uint32_t field, const void *v, uint32_t size) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET);
        };
        return rows(T("PBIN"), 1,
                    [&](NTM_CURS *c, uint32_t i) {
                        uint8_t n[64] = {};
                        STR_C2P("Bench", n);
                        put(c, i, NTM_HEADER_ID, &kBin, 4);
                        put(c, i, T("NAME"), n, 0);
                    }) &&
               rows(T("CLIP"), kClips,
                    [&](NTM_CURS *c, uint32_t i) {
                        const uint32_t id = kFirstClip + i, from = i % 7, to = i % 5;
                        uint8_t n[64] = {};
                        STR_C2P(("Clip " + std::to_string(i)).c_str(), n);
                        CPD d{};
                        CPD_MAKE_FROM_FRAMES(&d, 250 + i % 100);
                        put(c, i, NTM_HEADER_ID, &id, 4);
                        put(c, i, T("NAME"), n, 0);
                        put(c, i, T("OFFS"), &d, sizeof d);
                        put(c, i, T("FROM"), &from, 4);
                        put(c, i, T("TO  "), &to, 4);
                    }) &&
               rows(T("INBI"), kClips, [&](NTM_CURS *c, uint32_t i) {
                   const uint32_t id = 0x100000 + i, clip = kFirstClip + i, kind = T("clip");
                   put(c, i, NTM_HEADER_ID, &id, 4);
                   put(c, i, T("ID  "), &clip, 4);
                   put(c, i, T("PBIN"), &kBin, 4);
                   put(c, i, T("TYPE"), &kind, 4);
               });
    }
};

World &world()
{
    static World w;
    return w;
}

size_t sSize;
void exported(const uint32_t *, const char *xml, int32_t ok, uintptr_t) { sSize = ok && xml ? strlen(xml) : 1; }

void BM_Export(benchmark::State &st)
{
    if (!world().failure.empty()) return st.SkipWithError(world().failure.c_str());
    std::vector<uint8_t> settings(KELD_BAM_FCP4_SETTINGS_SIZE, 0), thing(KELD_BAM_FCP4_THING_SIZE, 0);
    const uint32_t kind = T("pbin");
    memcpy(&thing[0], &kind, 4);
    memcpy(&thing[4], &kBin, 4);
    for (auto _ : st) {
        sSize = 0;
        if (!KELD_BAM_FCP4_EXPORT_THINGS(thing.data(), 1, settings.data(), exported, 0))
            return st.SkipWithError("refused");
        for (int i = 0; i < 10 && !sSize; i++) _CP_ASYNC_TASKS();
        if (sSize < 1000) return st.SkipWithError("no document");
    }
    keld_bench::note("document: " + std::to_string(sSize) + " bytes, clips: " + std::to_string(kClips));
}

void BM_Libxml2(benchmark::State &st)
{
    size_t size = 0;
    for (auto _ : st) {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        xmlCreateIntSubset(doc, BAD_CAST "xmeml", nullptr, nullptr);
        xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "xmeml");
        xmlDocSetRootElement(doc, root);
        xmlNewProp(root, BAD_CAST "version", BAD_CAST "1");
        xmlNodePtr bin = xmlNewChild(root, nullptr, BAD_CAST "bin", nullptr);
        xmlNewTextChild(bin, nullptr, BAD_CAST "name", BAD_CAST "Bench");
        xmlNodePtr children = xmlNewChild(bin, nullptr, BAD_CAST "children", nullptr);
        for (uint32_t i = 0; i < kClips; i++) {
            char id[16];
            snprintf(id, sizeof id, "%08X", kFirstClip + i);
            const uint32_t frames = 250 + i % 100, from = i % 7, to = i % 5;
            xmlNodePtr c = xmlNewChild(children, nullptr, BAD_CAST "clip", nullptr);
            xmlNewProp(c, BAD_CAST "id", BAD_CAST id);
            xmlNewTextChild(c, nullptr, BAD_CAST "name", BAD_CAST("Clip " + std::to_string(i)).c_str());
            xmlNewTextChild(c, nullptr, BAD_CAST "duration", BAD_CAST std::to_string(frames).c_str());
            xmlNodePtr r = xmlNewChild(c, nullptr, BAD_CAST "rate", nullptr);
            xmlNewTextChild(r, nullptr, BAD_CAST "ntsc", BAD_CAST "FALSE");
            xmlNewTextChild(r, nullptr, BAD_CAST "timebase", BAD_CAST "25");
            xmlNewTextChild(c, nullptr, BAD_CAST "in", BAD_CAST std::to_string(from ? int64_t(from) : -1).c_str());
            xmlNewTextChild(c, nullptr, BAD_CAST "out",
                            BAD_CAST std::to_string(to ? int64_t(frames) - to : -1).c_str());
            xmlNewChild(c, nullptr, BAD_CAST "media", nullptr);
        }
        xmlChar *text = nullptr;
        int n = 0;
        xmlDocDumpFormatMemoryEnc(doc, &text, &n, "UTF-8", 1);
        size = size_t(n);
        xmlFree(text);
        xmlFreeDoc(doc);
    }
    keld_bench::note("libxml2 document: " + std::to_string(size) + " bytes");
}

}  // namespace

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2)->Unit(benchmark::kMillisecond)->Iterations(5);
KELD_BENCH_RATIO("BM_Export/iterations:5", "BM_Libxml2/iterations:5",
                 "a bin of 10,000 clips read from the base and written / libxml2 building and writing the same tree");
KELD_BENCH_MAIN();
