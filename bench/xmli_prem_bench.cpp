// bench/xmli_prem_bench.cpp: a PREM-XML command document of about 1 MB (2,500
// get commands) read by a gateway connection's reader in 4 KB reads, each
// read followed by the reader's look for complete documents, until it has
// parsed the document into a tree once; against libxml2 parsing the same
// bytes into a tree once (xmlReadMemory); same run. Both sides build one
// tree of the whole document and free it; the ratio shows what the reads
// cost on top of the one parse (near 1: the document is not parsed again
// at every read). Our parser parsing the whole document at once is run
// too, so the reads' own cost shows apart from the parser's.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstring>
#include <string>

#include "comm/xmlparse.h"
#include "core/core.h"
#include "ratio.h"
#include "xmli/objrd.h"

namespace {
constexpr size_t kRead = 4096;

const std::string &document(void)
{
    static std::string doc;
    if (doc.empty()) {
        doc = "<prem>\n";
        for (int i = 0; doc.size() < (1u << 20); i++)
            doc += "\t<command type=\"get\" cmdref=\"" + std::to_string(i) + "\">\n\t\t<object>\n\t\t\t<key>news/" +
                   std::to_string(i) + "/evening caf\xc3\xa9 interview</key>\n\t\t</object>\n\t</command>\n";
        doc += "</prem>\n";
        keld_bench::note("document: " + std::to_string(doc.size()) + " bytes, reads of " + std::to_string(kRead));
    }
    return doc;
}

void countDocument(XML_PARSER *, uintptr_t user) { ++*reinterpret_cast<int *>(user); }

void BM_PremReaderIn4KReads(benchmark::State &st)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    const std::string &doc = document();
    KELD_PREM_XML_READER *r = started ? KELD_PREM_XML_READER_NEW(nullptr) : nullptr;
    if (!r) {
        st.SkipWithError("no reader");
        return;
    }
    for (auto _ : st) {
        int documents = 0;
        for (size_t at = 0; at < doc.size(); at += kRead) {
            const uint32_t n = uint32_t(std::min(kRead, doc.size() - at));
            std::memcpy(KELD_PREM_XML_READER_ROOM(r, n), doc.data() + at, n);
            KELD_PREM_XML_READER_TAKE(r, n, countDocument, reinterpret_cast<uintptr_t>(&documents));
        }
        if (documents != 1) st.SkipWithError("the document was not parsed once");
    }
    KELD_PREM_XML_READER_KILL(&r);
}

// Our parser on the whole document at once: what the reads add to it.
void BM_XmlParseDataOnce(benchmark::State &st)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    const std::string &doc = document();
    XML_PARSER *p = started ? XML_PARSE_INIT(nullptr, KELD_PREM_XML_READER_FLAGS) : nullptr;
    if (!p) {
        st.SkipWithError("no parser");
        return;
    }
    for (auto _ : st) {
        if (!XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size()))) st.SkipWithError("the parser refused it");
        XML_PARSE_CLEAR(p);
    }
    XML_PARSE_KILL(p);
}

void BM_Libxml2ParseOnce(benchmark::State &st)
{
    const std::string &doc = document();
    for (auto _ : st) {
        xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        if (!d) st.SkipWithError("libxml2 refused the document");
        xmlFreeDoc(d);
    }
}
}  // namespace

BENCHMARK(BM_PremReaderIn4KReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParseDataOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2ParseOnce)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_PremReaderIn4KReads", "BM_Libxml2ParseOnce", "PREM-XML reader in 4 KB reads / libxml2 once");
KELD_BENCH_RATIO("BM_PremReaderIn4KReads", "BM_XmlParseDataOnce", "PREM-XML reader in 4 KB reads / our parser once");
KELD_BENCH_MAIN();
