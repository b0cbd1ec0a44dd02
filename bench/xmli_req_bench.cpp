// bench/xmli_req_bench.cpp: one 10 MB request document of 50,000 select jobs that
// finish at once, handled by the XML interface against libxml2 doing the
// same work on the same bytes, same run. Both sides: parse the text into
// a tree, walk the root's "database" groups and their "select" jobs, add
// <result>ok</result> to each job, and write the tree back as UTF-8 text
// into memory. Ours also checks the document's frame and runs the jobs
// through the request list, as a transport's request is run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "comm/xmlnav.h"
#include "core/async.h"
#include "core/core.h"
#include "core/memory.h"
#include "ratio.h"
#include "xmli/xmlireq.h"

namespace {
constexpr int kJobs = 50000;

// Select jobs as outside programs write them: arguments are child
// elements (attributes only on the root).
const std::string &document(void)
{
    static std::string doc;
    if (doc.empty()) {
        doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<KELDXMLInterface externalID=\"bench\" version=\"1\">\r";
        for (int g = 0; g < 10; g++) {
            doc += "\t<database>\r";
            for (int i = 0; i < kJobs / 10; i++)
                doc += "\t\t<select><base>KLDC</base><table>CLIP</table><view><field>NAME</field><field>DATE</field>"
                       "</view><filterList><filter><field>NAME</field><operator>begins</operator><value>news caf\xc3\xa9 " +
                       std::to_string(g * kJobs / 10 + i) + "</value></filter></filterList></select>\r";
            doc += "\t</database>\r";
        }
        doc += "</KELDXMLInterface>\r";
        keld_bench::note("request: " + std::to_string(doc.size()) + " bytes, " + std::to_string(kJobs) + " jobs");
    }
    return doc;
}

void addResult(KELD_XMLI_REQUEST *r)
{
    static const uint8_t kResult[] = "\x06result";
    char *text = static_cast<char *>(MEM_COPY_MEM("ok", 3, MEM_F_ALLOC));
    XML_NAVIGATE_ADD_ELEMENT(_KELD_XMLI_REQUEST_XML(r), r->job, kResult, text);
    _KELD_XMLI_GROUP_JOB_NEXT(r);
}

uint32_t sReplyBytes;
int32_t sReplyError;
void replied(uint32_t, const void *, uint32_t length, uintptr_t, uint32_t, int32_t error)
{
    sReplyBytes = length;
    sReplyError = error;
}

bool started(void)
{
    static const bool ok = [] {
        if (!_CP_CORE_CREATE()) return false;
        KELD_XMLI_INIT();
        gKELD_XMLI_SERVER_CONNECTED = 1;
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, addResult);
        return true;
    }();
    return ok;
}

void BM_XmliRequest(benchmark::State &st)
{
    const std::string &doc = document();
    if (!started()) {
        st.SkipWithError("no core");
        return;
    }
    for (auto _ : st) {
        sReplyBytes = 0;
        if (!KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), replied, 0)) st.SkipWithError("refused");
        while (gKELD_XMLIs) _CP_ASYNC_TASKS();
        if (!sReplyBytes || sReplyError) st.SkipWithError("no reply");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}

void BM_Libxml2Request(benchmark::State &st)
{
    const std::string &doc = document();
    for (auto _ : st) {
        xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), nullptr, nullptr, XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
        if (!d) {
            st.SkipWithError("libxml2 failed");
            break;
        }
        for (xmlNodePtr g = xmlDocGetRootElement(d)->children; g; g = g->next) {
            if (g->type != XML_ELEMENT_NODE || xmlStrcmp(g->name, BAD_CAST "database")) continue;
            for (xmlNodePtr j = g->children; j; j = j->next)
                if (j->type == XML_ELEMENT_NODE && !xmlStrcmp(j->name, BAD_CAST "select"))
                    xmlNewTextChild(j, nullptr, BAD_CAST "result", BAD_CAST "ok");
        }
        xmlChar *text = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(d, &text, &size, "UTF-8");
        benchmark::DoNotOptimize(size);
        xmlFree(text);
        xmlFreeDoc(d);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}

} // namespace

BENCHMARK(BM_XmliRequest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Libxml2Request)->Unit(benchmark::kMillisecond)->Iterations(3);
KELD_BENCH_RATIO("BM_XmliRequest/iterations:3", "BM_Libxml2Request/iterations:3", "a 10 MB request: ours / libxml2");
KELD_BENCH_MAIN()
