// bench/xml_bench.cpp: a 10 MB document of 100,000 elements parsed into a
// document's tree (XML_PARSE_DATA) against libexpat reading the same bytes,
// against libexpat building a tree of the same nodes (names, attributes
// and texts copied, as ours keeps them) and against libxml2 reading them
// into its document tree (xmlReadMemory, freed inside the clock as ours
// empties its tree);
// one element of 10,000 attributes the same way (the duplicate check and
// the attribute storage must stay linear); and the first tree written as
// text (XML_TO_TEXT) against libxml2's text writer writing the same
// elements into memory; same run. The engine alone, as a server runs it:
// no display and no window.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlwriter.h>

#include <libxml/parser.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "core/core.h"
#include "core/memory.h"
#include "ratio.h"

namespace {
// Sets how many clip elements document() holds and how many BM_Libxml2TextWriter writes, so the
// two text-writing benchmarks stay comparable when it changes.
constexpr int kElements = 100000;
constexpr int kAttributes = 10000;

// Built on the first call and kept in a static, so every benchmark here that reads it gets the
// same bytes and later calls cost nothing. Call it before the timed loop, or the first iteration
// also pays for the building.
const std::string &document(void)
{
    static std::string doc;
    if (doc.empty()) {
        doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<clips>\r";
        for (int i = 0; i < kElements; i++) {
            const std::string n = std::to_string(i);
            // Element 7 becomes id="7" name="take 7". The &amp; and the two-byte é make each
            // parser decode an entity and non-ASCII UTF-8, not just copy plain text.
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
        // Gives a0="0" a1="1" and so on up to a9999="9999". The names must differ: XML forbids a
        // repeated attribute name in one element, and expat would refuse the document.
        for (int i = 0; i < kAttributes; i++) doc += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        doc += "/>";
    }
    return doc;
}

// Hands out one parser for the whole run, or null if the core or the parser could not be started.
// Callers share its tree, so each clears it before parsing.
XML_PARSER *parser(void)
{
    // The core has to be up before XML_PARSE_INIT runs, so this static comes first and the next
    // one tests it. Both are evaluated once; a failure is remembered, not retried.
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
        // Clearing comes first because the tree may still hold an earlier iteration's or another
        // benchmark's document. It is timed on purpose, as the other tree builders free their
        // trees inside the loop too.
        XML_PARSE_CLEAR(p);
        if (!XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size()))) st.SkipWithError("parse failed");
    }
}

void BM_XmlManyAttributes(benchmark::State &st)
{
    parseEach(st, manyAttributes());
    // Counts attributes, not bytes, so the reported rate can be set beside BM_ExpatManyAttributes.
    st.SetItemsProcessed(int64_t(st.iterations()) * kAttributes);
}

void BM_ExpatManyAttributes(benchmark::State &st)
{
    const std::string &doc = manyAttributes();
    for (auto _ : st) {
        XML_Parser x = XML_ParserCreate(nullptr);
        int64_t attributes = 0;
        // The handlers are lambdas without captures, since expat takes plain C function pointers;
        // the counter reaches them as the user pointer u.
        XML_SetUserData(x, &attributes);
        XML_SetElementHandler(
            x,
            [](void *u, const XML_Char *, const XML_Char **a) {
                // expat passes names and values alternately, ended by a null pointer: a0, 0, a1,
                // 1, null takes two steps and counts two attributes.
                for (; *a; a += 2) ++*static_cast<int64_t *>(u);
            },
            [](void *, const XML_Char *) {});
        // The last argument marks this buffer as the final one, so expat also reports a document
        // that ends too early.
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
        // The handler does nothing, but with it set expat still has to decode and deliver the
        // text.
        XML_SetCharacterDataHandler(x, [](void *, const XML_Char *, int) {});
        if (XML_Parse(x, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) st.SkipWithError("expat failed");
        XML_ParserFree(x);
        benchmark::DoNotOptimize(elements);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}

// A tree as a caller of expat keeps one: each element's name, attributes
// and text copied into its node, children in order.
struct ExpatNode {
    std::string name, text;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Children are held by pointer so that a node keeps its address when this vector grows;
    // ExpatTree::open points at such nodes.
    std::vector<std::unique_ptr<ExpatNode>> children;
};
// root is a nameless holder above the document's own root element, so after a parse it has one
// child, "clips".
struct ExpatTree {
    ExpatNode root;
    // The stack of elements not yet closed, innermost last. It starts with root, so the handlers
    // find a parent even for the first element. It points into this very object, so a tree must
    // not be copied or moved.
    std::vector<ExpatNode *> open{&root};
};

void BM_ExpatTree(benchmark::State &st)
{
    const std::string &doc = document();
    for (auto _ : st) {
        // Declared inside the loop so that freeing all nodes is timed as well.
        ExpatTree tree;
        XML_Parser x = XML_ParserCreate(nullptr);
        XML_SetUserData(x, &tree);
        XML_SetElementHandler(
            x,
            [](void *u, const XML_Char *name, const XML_Char **a) {
                auto *t = static_cast<ExpatTree *>(u);
                auto node = std::make_unique<ExpatNode>();
                node->name = name;
                for (; *a; a += 2) node->attributes.emplace_back(a[0], a[1]);
                // Taken before the move below, which leaves node empty.
                ExpatNode *n = node.get();
                // The new node is attached to the innermost open element before it becomes that
                // element itself; in the other order it would be added to its own children.
                t->open.back()->children.push_back(std::move(node));
                t->open.push_back(n);
            },
            [](void *u, const XML_Char *) { static_cast<ExpatTree *>(u)->open.pop_back(); });
        XML_SetCharacterDataHandler(x, [](void *u, const XML_Char *s, int n) {
            // expat may deliver one element's text in several pieces, for instance around the
            // &amp;, and they are not null-terminated; hence append with a length.
            static_cast<ExpatTree *>(u)->open.back()->text.append(s, size_t(n));
        });
        if (XML_Parse(x, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) st.SkipWithError("expat failed");
        XML_ParserFree(x);
        benchmark::DoNotOptimize(tree.root.children.size());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}

void BM_Libxml2Tree(benchmark::State &st)
{
    const std::string &doc = document();
    for (auto _ : st) {
        xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!d) st.SkipWithError("libxml2 failed");
        xmlFreeDoc(d);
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
    // Parsing happens once, before the loop, so the clock sees the writing alone. The clear drops
    // whatever tree an earlier benchmark left in the shared parser.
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
        // Each pass gets a new text block, so it is released here, within the timed part.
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
            // The & is given bare because the writer escapes it, which yields the &amp; that
            // document() spells out.
            xmlTextWriterWriteString(
                w, BAD_CAST "a clip of the evening news & its caf\xc3\xa9 interview, ingested at 00:01:02:03");
            xmlTextWriterEndElement(w);
        }
        // Closes what is still open, here "clips", which has no end call of its own.
        xmlTextWriterEndDocument(w);
        // Freed before buf->use is read, because freeing the writer flushes its pending output
        // into buf. The buffer is not the writer's and is freed separately.
        xmlFreeTextWriter(w);
        benchmark::DoNotOptimize(buf->use);
        xmlBufferFree(buf);
    }
}

} // namespace

// A fixed iteration count becomes part of the benchmark's name, as in
// BM_XmlParseData/iterations:3. The ratio lines below look names up in that form, so change both
// together.
BENCHMARK(BM_XmlParseData)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpatParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpatTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Libxml2Tree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpatManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlToText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Libxml2TextWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
KELD_BENCH_RATIO("BM_XmlParseData/iterations:3", "BM_ExpatTree/iterations:3",
                 "parse 10 MB into a tree / expat building the same tree");
KELD_BENCH_RATIO("BM_XmlParseData/iterations:3", "BM_Libxml2Tree/iterations:3",
                 "parse 10 MB into a tree / libxml2's document tree");
KELD_BENCH_RATIO("BM_XmlParseData/iterations:3", "BM_ExpatParse/iterations:3",
                 "parse 10 MB into a tree / expat counting elements (no tree)");
KELD_BENCH_RATIO("BM_XmlToText/iterations:3", "BM_Libxml2TextWriter/iterations:3", "tree to text / libxml2 writer");
KELD_BENCH_MAIN()
