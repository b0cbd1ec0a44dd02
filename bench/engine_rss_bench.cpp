// bench/engine_rss_bench.cpp: a feed of 500 RSS 2.0 items (title, guid,
// date, description with markup, categories, an enclosure) parsed into the
// feeds' parser and read into item values (KELDCOM_RSS_READ_ITEMS), against
// libxml2 reading the same bytes into its tree and walking the items for
// the same three texts; same run. Aim: well under 50 ms a feed.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>

#include "comm/xmlparse.h"
#include "core/core.h"
#include "engine/comrss.h"

namespace {
// Builds one feed in memory and times two readers over the same bytes. feed() makes the text once;
// each benchmark parses it anew on every pass and checks that kItems items came out, so a reader
// that drops items reports an error. Our side keeps one parser across passes and clears it, while
// the libxml2 side builds and frees a whole tree each time.
constexpr int kItems = 500;

const std::string &feed(void)
{
    static std::string doc;
    if (doc.empty()) {
        doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>Evening desk</title>\n";
        for (int i = 0; i < kItems; i++) {
            const std::string n = std::to_string(i);
            // For i = 7 the title is "Story 7", an escaped ampersand and a word ending in a
            // two-byte UTF-8 letter. The description's markup is escaped too, so it is text and
            // adds no elements to the tree.
            doc += "<item><title>Story " + n + " &amp; its caf\xc3\xa9</title><guid>http://news.test/s/" + n +
                   "</guid><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><description>&lt;p&gt;The text of story " + n +
                   ", told at some length so that the item carries a paragraph of its own.&lt;/p&gt;</description>"
                   "<category>World</category><dc:subject>news</dc:subject><enclosure url=\"http://news.test/m/" +
                   n + ".mp3\" type=\"audio/mpeg\"/></item>\n";
        }
        doc += "</channel></rss>\n";
    }
    return doc;
}

void BM_FeedsReadItems(benchmark::State &st)
{
    // The library may call this function several times while it settles the iteration count, so
    // core and parser are statics, made once. The core comes first; without it p stays null.
    static const bool started = _CP_CORE_CREATE() != 0;
    static XML_PARSER *p = started ? XML_PARSE_INIT(nullptr, XML_F_HIDDEN | XML_F_KEEP_BAD_ENTITIES |
                                                                 XML_F_STOP_AFTER_ROOT | XML_F_RAW_TEXT)
                                   : nullptr;
    if (!p) {
        st.SkipWithError("no parser");
        return;
    }
    const std::string &doc = feed();
    for (auto _ : st) {
        XML_PARSE_CLEAR(p);
        if (!XML_PARSE_DATA(p, doc.data(), uint32_t(doc.size()))) st.SkipWithError("parse failed");
        const auto items = KELDCOM_RSS_READ_ITEMS(p);
        if (items.size() != kItems) st.SkipWithError("items missing");
        benchmark::DoNotOptimize(items.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kItems);
}

void BM_LibXml2ReadItems(benchmark::State &st)
{
    const std::string &doc = feed();
    for (auto _ : st) {
        xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
        int items = 0;
        size_t bytes = 0;
        // A failed parse gives a null document, hence no channel and 0 items, which ends in the
        // error below.
        xmlNodePtr channel = d ? xmlDocGetRootElement(d)->children : nullptr;
        while (channel && strcmp(reinterpret_cast<const char *>(channel->name), "channel") != 0) channel = channel->next;
        // The newline after each item is a text node among the siblings and the channel has a
        // title of its own, hence the tests of type and name.
        for (xmlNodePtr it = channel ? channel->children : nullptr; it; it = it->next) {
            if (it->type != XML_ELEMENT_NODE || strcmp(reinterpret_cast<const char *>(it->name), "item") != 0) continue;
            ++items;
            for (xmlNodePtr c = it->children; c; c = c->next) {
                const char *name = reinterpret_cast<const char *>(c->name);
                if (strcmp(name, "title") && strcmp(name, "guid") && strcmp(name, "pubDate")) continue;
                // xmlNodeGetContent returns a new string, which the caller must free.
                xmlChar *text = xmlNodeGetContent(c);
                bytes += text ? strlen(reinterpret_cast<const char *>(text)) : 0;
                xmlFree(text);
            }
        }
        if (items != kItems) st.SkipWithError("items missing");
        benchmark::DoNotOptimize(bytes);
        xmlFreeDoc(d);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kItems);
}
}  // namespace

BENCHMARK(BM_FeedsReadItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ReadItems)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
