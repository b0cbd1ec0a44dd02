// bench/mos_read_bench.cpp: a 1 MB roCreate of 2,000 stories arriving as
// UCS-2 in 32 KB passes on a newsroom server connection, read, decoded,
// gathered and dispatched into the running-order model, against libxml2
// parsing the same bytes once, same run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>

#include "core/core.h"
#include "mos/moscls.h"
#include "mos/mosdrv.h"
#include "mos/mosro.h"
#include "mos/moswire.h"
#include "ratio.h"

namespace {

// Built on the first call and kept, so both benchmarks read the same bytes and neither pays for
// the encoding inside its clock.
const std::string &wire(void)
{
    static std::string bytes;
    if (bytes.empty()) {
        std::string doc = "<mos>\r\n\t<mosID>KELD</mosID>\r\n\t<ncsID>NCS1</ncsID>\r\n\t<roCreate>\r\n\t\t<roID>RO1</roID>"
                          "\r\n\t\t<roSlug>Evening news</roSlug>\r\n";
        // The size is tested before each story, so the text ends a little past 1,048,576
        // characters, and at two bytes a character the wire form is about twice that.
        for (int i = 0; doc.size() < (1u << 20); i++) {
            const std::string n = std::to_string(i);
            doc += "\t\t<story>\r\n\t\t\t<storyID>S" + n + "</storyID>\r\n\t\t\t<storySlug>Story caf\xe9 " + n +
                   "</storySlug>\r\n\t\t\t<storyNum>" + n + "</storyNum>\r\n\t\t\t<item>\r\n\t\t\t\t<itemID>I" + n +
                   "</itemID>\r\n\t\t\t\t<itemSlug>Item " + n + "</itemSlug>\r\n\t\t\t\t<objID>OBJ" + n +
                   "</objID>\r\n\t\t\t\t<mosID>KELD</mosID>\r\n\t\t\t\t<itemEdStart>0</itemEdStart>\r\n"
                   "\t\t\t\t<itemEdDur>250</itemEdDur>\r\n\t\t\t</item>\r\n\t\t</story>\r\n";
        }
        doc += "\t</roCreate>\r\n</mos>";
        _MOS_WIRE_ENCODE(doc.data(), uint32_t(doc.size()), bytes);
        keld_bench::note("roCreate: " + std::to_string(doc.size()) + " characters, " + std::to_string(bytes.size()) +
                         " bytes on the wire");
    }
    return bytes;
}

// The callback handed to MOS_INIT: it ignores its arguments and answers each call as done.
int32_t agree(const char *, const uint8_t *, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    return MOS_ANSWER_DONE;
}

MOS_CONNECTION *connection(void)
{
    // Runs once, and a failure is kept too: after a null result later calls return null without
    // trying again.
    static MOS_CONNECTION *c = [] () -> MOS_CONNECTION * {
        if (!_CP_CORE_CREATE()) return nullptr;
        // The real connections without listeners: the bytes are handed in.
        static const MOS_CLS_MODULE connections = [] {
            MOS_CLS_MODULE m = gcMOS_CLS_MODULE;
            m.init = nullptr;
            return m;
        }();
        // Set before MOS_INIT, and the module is static because this pointer outlives the lambda.
        gMOS_CLS = &connections;
        if (!MOS_INIT(agree, 0, 0)) return nullptr;
        strcpy(gMOS->settings.mosID, "KELD");
        gMOS->settings.loggingOn = 0;
        MOS_SET_MESSAGE_BLOCK(0);
        MOS_CONNECTION *k = _MOS_CLS_CONNECTION_CREATE(gMOS, nullptr, MOS_CONN_SERVER_UPPER);
        if (k) {
            // A length byte, then the text: 4 and NCS1, the ncsID in the document. An id starting
            // with a hex digit would need the literal split after \x04, or the escape would
            // swallow it.
            static const uint8_t kNcs[] = "\x04NCS1";
            _MOS_STR_FIELD(k->ncsID, kNcs, MOS_ID_MAX);
            k->transport = new MOS_LINK{};
        }
        return k;
    }();
    return c;
}

void BM_MosRoCreateIn32KPasses(benchmark::State &st)
{
    const std::string &bytes = wire();
    MOS_CONNECTION *c = connection();
    if (!c) {
        st.SkipWithError("no driver");
        return;
    }
    for (auto _ : st) {
        int32_t whole = 0;
        // The last pass takes what is left: 70,000 bytes at 32,768 a pass would go as 32,768,
        // 32,768 and 4,464. Results are ORed, so one nonzero return from any pass is enough.
        for (size_t at = 0; at < bytes.size(); at += MOS_READ_MAX) {
            const uint32_t n = uint32_t(std::min<size_t>(MOS_READ_MAX, bytes.size() - at));
            whole |= _MOS_CLS_RECEIVE(c, reinterpret_cast<const uint8_t *>(bytes.data() + at), n);
        }
        if (!whole || !gMOS->ros) st.SkipWithError("not dispatched");
        // Empties the model inside the clock, so the next iteration builds it anew and the check
        // on ros can't pass on an earlier running order.
        _MOS_RO_DISPOSE_ALL(gMOS);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}

void BM_Libxml2ParseOnce(benchmark::State &st)
{
    const std::string &bytes = wire();
    for (auto _ : st) {
        // The encoding is named because the text has no XML declaration; XML_PARSE_HUGE lifts the
        // parser's built-in size limits.
        xmlDocPtr d = xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, "UTF-16BE", XML_PARSE_HUGE);
        if (!d) {
            st.SkipWithError("libxml2 failed");
            break;
        }
        xmlFreeDoc(d);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_MosRoCreateIn32KPasses)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2ParseOnce)->Unit(benchmark::kMillisecond)->Iterations(5);
// Iterations(5) adds "/iterations:5" to the reported names, so these strings must change with it.
KELD_BENCH_RATIO("BM_MosRoCreateIn32KPasses/iterations:5", "BM_Libxml2ParseOnce/iterations:5",
                 "a 1 MB roCreate in 32 KB passes: ours / libxml2 once");
KELD_BENCH_MAIN()
