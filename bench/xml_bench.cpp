// bench/xml_bench.cpp: a 10 MB document of 100,000 elements parsed into a
// document's tree (XML_PARSE_DATA) against libexpat reading the same bytes;
// one element of 10,000 attributes the same way (the duplicate check and
// the attribute storage must stay linear); and the first tree written as
// text (XML_TO_TEXT) against libxml2's text writer writing the same
// elements into memory; same run. The engine alone, as a server runs it:
// no display and no window.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlwriter.h>

#include <string>

#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "core/core.h"
#include "core/memory.h"

namespace {
constexpr int kElements = 100000;
constexpr int kAttributes = 10000;

const std::string &document(void)
{
    static std::string doc;
    if (doc.empty()) {
        doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<clips>\r";
        for (int i = 0; i < kElements; i++) {
            const std::string n = std::to_string(i);
            doc += "\t<clip id=\"" + n + "\" name=\"take " + n + "\">a clip of the evening news &amp; its caf\xc3\xa9 "
                   "interview, ingested at 00:01:02:03</clip>\r";
        }
        doc += "</clips>\r";
    }
    return doc;
}

// One element holding kAttributes attributes, all names different.
const std::string &manyAttributes(void)
{
    static std::string doc;
    if (doc.empty()) {
        doc = "<e";
        for (int i = 0; i < kAttributes; i++) doc += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        doc += "/>";
    }
    return doc;
}

XML_PARSER *parser(void)
{
    static const bool started = _CP_CORE_CREATE() != 0;
    static XML_PARSER *p = started ? XML_PARSE_INIT(nullptr, XML_F_HIDDEN) : nullptr;
    return p;
}

// Parses doc into the one parser's emptied tree at every iteration.
void parseEach(benchmark::State &st, const std::string &doc)
{
    XML_PARSER *p = parser();
    if (!p) {
        st.SkipWithError("no parser");
        return;
    }
    for (auto _ : st) {
        XML_PARSE_CLEAR(p);
        if (!XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size()))) st.SkipWithError("parse failed");
    }
}

void BM_XmlManyAttributes(benchmark::State &st)
{
    parseEach(st, manyAttributes());
    st.SetItemsProcessed(int64_t(st.iterations()) * kAttributes);
}

void BM_ExpatManyAttributes(benchmark::State &st)
{
    const std::string &doc = manyAttributes();
    for (auto _ : st) {
        XML_Parser x = XML_ParserCreate(nullptr);
        int64_t attributes = 0;
        XML_SetUserData(x, &attributes);
        XML_SetElementHandler(
            x,
            [](void *u, const XML_Char *, const XML_Char **a) {
                for (; *a; a += 2) ++*static_cast<int64_t *>(u);
            },
            [](void *, const XML_Char *) {});
        if (XML_Parse(x, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) st.SkipWithError("expat failed");
        XML_ParserFree(x);
        benchmark::DoNotOptimize(attributes);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kAttributes);
}

void BM_XmlParseData(benchmark::State &st)
{
    const std::string &doc = document();
    parseEach(st, doc);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}

void BM_ExpatParse(benchmark::State &st)
{
    const std::string &doc = document();
    for (auto _ : st) {
        XML_Parser x = XML_ParserCreate(nullptr);
        int64_t elements = 0;
        XML_SetUserData(x, &elements);
        XML_SetElementHandler(
            x, [](void *u, const XML_Char *, const XML_Char **) { ++*static_cast<int64_t *>(u); },
            [](void *, const XML_Char *) {});
        XML_SetCharacterDataHandler(x, [](void *, const XML_Char *, int) {});
        if (XML_Parse(x, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) st.SkipWithError("expat failed");
        XML_ParserFree(x);
        benchmark::DoNotOptimize(elements);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}

void BM_XmlToText(benchmark::State &st)
{
    XML_PARSER *p = parser();
    if (!p) {
        st.SkipWithError("no parser");
        return;
    }
    XML_PARSE_CLEAR(p);
    const std::string &doc = document();
    if (!XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size()))) {
        st.SkipWithError("parse failed");
        return;
    }
    for (auto _ : st) {
        uint32_t size = 0;
        void *text = XML_TO_TEXT(p, &size);
        if (!text) st.SkipWithError("write failed");
        MEM_DISPOSE_PTR(&text);
    }
}

void BM_Libxml2TextWriter(benchmark::State &st)
{
    for (auto _ : st) {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
        xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
        xmlTextWriterStartElement(w, BAD_CAST "clips");
        for (int i = 0; i < kElements; i++) {
            const std::string n = std::to_string(i), name = "take " + n;
            xmlTextWriterStartElement(w, BAD_CAST "clip");
            xmlTextWriterWriteAttribute(w, BAD_CAST "id", BAD_CAST n.c_str());
            xmlTextWriterWriteAttribute(w, BAD_CAST "name", BAD_CAST name.c_str());
            xmlTextWriterWriteString(
                w, BAD_CAST "a clip of the evening news & its caf\xc3\xa9 interview, ingested at 00:01:02:03");
            xmlTextWriterEndElement(w);
        }
        xmlTextWriterEndDocument(w);
        xmlFreeTextWriter(w);
        benchmark::DoNotOptimize(buf->use);
        xmlBufferFree(buf);
    }
}

} // namespace

BENCHMARK(BM_XmlParseData)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpatParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpatManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlToText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Libxml2TextWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
