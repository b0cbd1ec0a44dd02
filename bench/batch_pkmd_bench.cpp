// bench/batch_pkmd_bench.cpp: a metadata template whose sub-clip
// placeholder expands into 1,000 sub-clips of a local content base (the
// related clips answered by a content manager of this process, the rows
// read from the base, each copy's name, index and in point filled, the
// document written as text), against libxml2 doing the same in the same
// run: the template and the sub-clip template parsed, one copy a sub-clip
// in FROM order with the same values put in, the placeholder removed and
// the document written (the same elements and attributes; our writer
// indents each copy).
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "batch/bampack.h"
#include "batch/bampkmd.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "content/clipres.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/table.h"
#include "content_base.h"
#include "ratio.h"

namespace {

constexpr uint32_t kSubClips = 1000, kRoot = 1, kFirstSub = 0x1000, kSubClipFlag = 0x200;
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

const char kTemplate[] = "<clip name=\"%name%\"><subs/></clip>";
const char kSubTemplate[] = "<sub i=\"%subClipIndex%\" n=\"%name%\" at=\"%TCIn%\"/>";

// The sub-clips made out of their FROM order (a permutation of 0..999
// steps of a second).
uint32_t fromOf(uint32_t i) { return (i * 389) % kSubClips * 25; }
std::string nameOf(uint32_t i) { return "Sub clip " + std::to_string(i); }

// The content manager: the root clip's related clips are the sub-clips.
int32_t contentManager(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELDCOM_REQ_FETCH_RELATED || !data || size < 16) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    std::vector<uint8_t> answer(sizeof(KELDCOM_RELATED_HEAD) + 4 * kSubClips, 0);
    memcpy(answer.data(), p, 8);   // clip and job
    answer[offsetof(KELDCOM_RELATED_HEAD, found)] = 1;
    CORE_PUT_BE32(&answer[offsetof(KELDCOM_RELATED_HEAD, count)], kSubClips);
    for (uint32_t i = 0; i < kSubClips; i++)
        CORE_PUT_BE32(&answer[sizeof(KELDCOM_RELATED_HEAD) + 4 * i], kFirstSub + i);
    KELDACM_IMC_REPLY(static_cast<KELDACM_IMC_MSG *>(message), KELDCOM_REQ_RELATED_ANSWER, answer.data(),
                      uint32_t(answer.size()), 0);
    return 1;
}

struct World {
    NTM_BASE *base = nullptr;
    std::string failure = "no local content base";

    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gKELD_APPL_FLAGS = KELD_MOD_BATCH | KELD_MOD_CONTENT;
        if (!BENCH_CONTENT_BASE("pkmd", {"CLIP", "COME", "MEDI"},
                                {{"CLIP", "NAME", NTM_TYPE_STR63}, {"CLIP", "FLAG", NTM_TYPE_HEX},
                                 {"CLIP", "FROM", NTM_TYPE_ULONG}, {"CLIP", "TO  ", NTM_TYPE_ULONG},
                                 {"CLIP", "OFFS", NTM_TYPE_CPD},   {"CLIP", "DURA", NTM_TYPE_CPD},
                                 {"COME", "CLIP", NTM_TYPE_RECID}, {"COME", "MEDI", NTM_TYPE_RECID},
                                 {"COME", "COMP", NTM_TYPE_RECID}, {"MEDI", "NAME", NTM_TYPE_STR63},
                                 {"MEDI", "FNAM", NTM_TYPE_STR63}},
                                base))
            return;
        failure = "the clips were not seeded";
        if (!fill()) return;
        failure = "the metadata engine did not start";
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, contentManager, 0, 0, 0, 0, 0);
        if (!KELD_BAM_PACK_MD_INIT()) return;
        failure.clear();
    }
    ~World()
    {
        KELD_BAM_PACK_MD_KILL();
        if (base) NTM_BASE_KILL(&base);
    }
    static bool fill()
    {
        NTM_CURS *c = NTM_CURS_NEW(T("KLDC"), T("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        bool ok = c && NTM_CURS_SELECTION_CREATE(c, kSubClips + 1, 0);
        const auto put = [c](uint32_t i, uint32_t field, const void *v, uint32_t size) {
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET);
        };
        for (uint32_t i = 0; ok && i <= kSubClips; i++) {
            const bool root = i == kSubClips;
            const uint32_t id = root ? kRoot : kFirstSub + i, flag = root ? 0 : kSubClipFlag;
            const uint32_t from = root ? 0 : fromOf(i);
            uint8_t n[64] = {};
            STR_C2P(root ? "Bench" : nameOf(i).c_str(), n);
            put(i, NTM_HEADER_ID, &id, 4);
            put(i, T("NAME"), n, 0);
            put(i, T("FLAG"), &flag, 4);
            put(i, T("FROM"), &from, 4);
        }
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1) > 0 && NTM_CURS_RECORD_COUNT(c, 1) == kSubClips + 1;
        if (c) NTM_CURS_DISPOSE(&c);
        return ok;
    }
};

World &world()
{
    static World w;
    return w;
}

std::string sDocument;
bool sFinished;
void filled(uint32_t, const KELD_BAM_PACK_MD_RESULT *r, int32_t success, uintptr_t)
{
    sFinished = true;
    sDocument.clear();
    XML_NODE *root = success && r->tree
                         ? XML_NAVIGATE_GET_ELEMENT(r->tree, nullptr, XML_MOVE_SELF, nullptr, nullptr, nullptr)
                         : nullptr;
    while (root && root->kind != XML_K_ELEMENT) root = root->next;
    void *text = nullptr;
    if (root && XML_NAVIGATE_COPY(r->tree, root, &text)) {
        sDocument.assign(static_cast<const char *>(text), MEM_GET_SIZE_PTR(text));
        MEM_DISPOSE_PTR(&text);
    }
}

size_t copies(const std::string &doc)
{
    size_t n = 0;
    for (size_t at = doc.find("<sub "); at != std::string::npos; at = doc.find("<sub ", at + 1)) n++;
    return n;
}

void BM_MetadataJob(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) return st.SkipWithError(w.failure.c_str());
    KELD_BAM_PACK_MD_DESC d{};
    d.kind = KELD_BAM_PACK_MD_XML;
    STR_C2P(".xml", d.extension);
    d.content = const_cast<char *>(kTemplate);
    d.subClipTemplate = const_cast<char *>(kSubTemplate);
    STR_C2P("subs", d.subClipElement);
    for (auto _ : st) {
        sFinished = false;
        if (!KELD_BAM_PACK_MD_ADD(0, kRoot, &d, filled, 0, 0, 0)) return st.SkipWithError("no job");
        for (int i = 0; i < 1000000 && !sFinished; i++) {
            _CP_ASYNC_TASKS();
            _NTM_JOB_IDLE_ALL(w.base);
        }
        if (copies(sDocument) != kSubClips) return st.SkipWithError("the sub-clips were not expanded");
    }
    keld_bench::note("document: " + std::to_string(sDocument.size()) + " bytes, sub-clips: " +
                     std::to_string(kSubClips));
}

// The in point as the metadata values write it (HH:MM:SS:FF at 25 frames).
std::string timecode(uint32_t frames)
{
    char t[16];
    snprintf(t, sizeof t, "%02u:%02u:%02u:%02u", frames / 90000, frames / 1500 % 60, frames / 25 % 60, frames % 25);
    return t;
}

void BM_Libxml2(benchmark::State &st)
{
    std::string doc;
    for (auto _ : st) {
        // The values a base read would give: (FROM, name) of each sub-clip.
        std::vector<std::pair<uint32_t, std::string>> subs;
        subs.reserve(kSubClips);
        for (uint32_t i = 0; i < kSubClips; i++) subs.emplace_back(fromOf(i), nameOf(i));
        std::stable_sort(subs.begin(), subs.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        xmlDocPtr out = xmlReadMemory(kTemplate, int(sizeof kTemplate - 1), nullptr, "UTF-8", 0);
        xmlDocPtr sub = xmlReadMemory(kSubTemplate, int(sizeof kSubTemplate - 1), nullptr, "UTF-8", 0);
        if (!out || !sub) return st.SkipWithError("libxml2 did not parse the templates");
        xmlNodePtr root = xmlDocGetRootElement(out), placeholder = xmlFirstElementChild(root);
        xmlSetProp(root, BAD_CAST "name", BAD_CAST "Bench");
        for (size_t k = 0; k < subs.size(); k++) {
            xmlNodePtr copy = xmlDocCopyNode(xmlDocGetRootElement(sub), out, 1);
            xmlSetProp(copy, BAD_CAST "i", BAD_CAST std::to_string(k).c_str());
            xmlSetProp(copy, BAD_CAST "n", BAD_CAST subs[k].second.c_str());
            xmlSetProp(copy, BAD_CAST "at", BAD_CAST timecode(subs[k].first).c_str());
            xmlAddPrevSibling(placeholder, copy);
        }
        xmlUnlinkNode(placeholder);
        xmlFreeNode(placeholder);
        xmlBufferPtr b = xmlBufferCreate();
        xmlNodeDump(b, out, root, 0, 0);
        doc.assign(reinterpret_cast<const char *>(xmlBufferContent(b)), size_t(xmlBufferLength(b)));
        xmlBufferFree(b);
        xmlFreeDoc(sub);
        xmlFreeDoc(out);
        if (copies(doc) != kSubClips) return st.SkipWithError("libxml2 made another document");
    }
    keld_bench::note("libxml2 document: " + std::to_string(doc.size()) + " bytes");
}

}  // namespace

BENCHMARK(BM_MetadataJob)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2)->Unit(benchmark::kMillisecond)->Iterations(5);
KELD_BENCH_RATIO("BM_MetadataJob/iterations:5", "BM_Libxml2/iterations:5",
                 "a template expanding 1,000 sub-clips of a local base / libxml2 building the same document");
KELD_BENCH_MAIN();
