// bench/xmli_db_bench.cpp: a "select" of 10,000 CLIP records sent over raw
// TCP to the XML interface of a station logged on to a real server (keld
// --mask 0x31, started here), answered with every record as a "record" of
// "value" elements; against libxml2 building the same reply tree from the
// same texts and writing it as UTF-8 into memory, same run. Ours does the
// whole road: the request read from the socket, parsed, the cursor opened,
// the records fetched from the server, the reply written and sent.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <poll.h>

#include <string>
#include <vector>

#include "comm/tcp.h"
#include "content_schema.h"
#include "core/async.h"
#include "core/smpte.h"
#include "keld_server.h"
#include "ratio.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"

namespace {

using content_schema::T;
// Record k gets the id kFirstClip + k, so the ids run from 0x100000 to 0x10270F without
// duplicates.
constexpr uint32_t kRecords = 10000, kFirstClip = 0x100000;
// The five fields and their order are repeated in kFields of the libxml2 benchmark; keep the two
// lists alike.
const std::string kSelect = "<KELDXMLInterface><database><select><base>COM DB</base><table>Clips</table>"
                            "<view><field>Record</field><field>Name</field><field>Number</field>"
                            "<field>Duration</field><field>Date</field></view></select></database>"
                            "</KELDXMLInterface>";
// ask() takes this closing tag as the sign that the reply is complete.
const std::string kEnd = "</KELDXMLInterface>";

// Holds the server, the filled table, the XML interface and the client socket for the run. An
// empty failure after construction means it is ready; otherwise the benchmark reports that text
// and skips.
struct World : keld_bench::KeldServer {
    int sock = -1;

    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        if (!start("xmli-db-bench") || !fill()) return;
        // Puts the logged-on client in the application's content connection slot; the destructor
        // empties the slot again.
        KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT] = client;
        KELD_XMLI_INIT();
        gKELD_XMLI_SERVER_CONNECTED = 1;
        // The transport and port are chosen before the setup call below, which opens the listener
        // according to them.
        gKELD_XMLI_PREFS.rawTcp = 1;
        gKELD_XMLI_PREFS.http = 0;
        gKELD_XMLI_PREFS.tcpPort = freePort();
        _KELD_XMLI_INTERFACE_SETUP();
        // Set in advance so that the early return below leaves a reason behind; cleared at the end
        // once the listener exists.
        failure = "no raw TCP listener";
        if (!gKELD_XMLI_INTERFACE || !gKELD_XMLI_INTERFACE->rawServer) return;
        sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(gKELD_XMLI_PREFS.tcpPort);
        // ask() and idle() take turns on this one thread, so a blocking connect, send or recv
        // would keep idle() from running and the reply from being produced.
        fcntl(sock, F_SETFL, O_NONBLOCK);
        ::connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a);
        failure.clear();
    }
    // The socket and the interface go first, then the slot is emptied. The base class, which
    // supplies client, is destroyed after this body.
    ~World()
    {
        if (sock >= 0) close(sock);
        KELD_XMLI_KILL();
        KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT] = nullptr;
    }
    static uint16_t freePort()
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // sin_port is still 0 here, which asks the kernel to pick an unused port; getsockname then
        // reads which one it was.
        bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
        close(probe);
        return ntohs(a.sin_port);
    }
    bool fill()
    {
        // Record 7 gets the id 0x100007, the name "evening news café 7" and the number "N-7". The
        // longest name is 23 bytes, well within text.
        return insert(T("CLIP"), kRecords, [](NTM_CURS *c, uint32_t i, uint32_t k) {
            const uint32_t id = kFirstClip + k;
            set(c, i, NTM_HEADER_ID, &id, 4);
            uint8_t text[64];
            STR_C2P(("evening news caf\xc3\xa9 " + std::to_string(k)).c_str(), text);
            set(c, i, T("NAME"), text);
            STR_C2P(("N-" + std::to_string(k)).c_str(), text);
            set(c, i, T("NUMB"), text);
        });
    }
    // One turn of the work on this thread: foreground hook, network, server client and
    // asynchronous tasks. ask() calls it after each pass that has not yet seen the whole reply.
    void idle()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        CLS_CLIENT_IDLE(client);
        _CP_ASYNC_TASKS();
        _CLS_WAIT(1);
    }
    // Sends the document and reads the reply; empty after 60 s.
    std::string ask(const std::string &doc)
    {
        size_t sent = 0;
        std::string reply;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (sent < doc.size()) {
                // A non-blocking send may take part of the request or nothing; sent moves on by
                // what was taken and the next pass continues there. MSG_NOSIGNAL turns a closed
                // connection into an error return instead of a SIGPIPE that ends the process.
                const ssize_t n = send(sock, doc.data() + sent, doc.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += size_t(n);
            }
            char buf[65536];
            // Drains what has arrived; recv gives -1 when nothing is waiting and 0 when the peer
            // has closed, and both end the loop.
            for (ssize_t n; (n = recv(sock, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
            // Looks at the tail alone, so a growing reply is not searched from the start at each
            // pass. The tag has 19 characters and two more are allowed after it: in a reply of
            // 1,000 bytes the search starts at 979.
            if (reply.size() >= kEnd.size() && reply.find(kEnd, reply.size() - kEnd.size() - 2) != std::string::npos)
                return reply;
            idle();
        }
        return std::string();
    }
};

World &world()
{
    static World w;
    return w;
}

// The value texts of the reply, record by record, read once with libxml2.
std::vector<std::vector<std::string>> &replyValues(const std::string &reply)
{
    // Filled from the first reply that yields records; later calls return the same values whatever
    // reply they are given.
    static std::vector<std::vector<std::string>> values;
    if (!values.empty()) return values;
    // Dropping blank nodes matters: indentation between elements would otherwise be counted as
    // records and values.
    xmlDocPtr d = xmlReadMemory(reply.data(), int(reply.size()), nullptr, nullptr, XML_PARSE_NOBLANKS);
    if (!d) return values;
    std::vector<xmlNodePtr> open = {xmlDocGetRootElement(d)};
    xmlNodePtr list = nullptr;
    // Searches the tree with an explicit stack and stops at the first "recordList". If there is
    // none, list stays null, the result is empty and the caller's count check fails.
    while (!open.empty() && !list) {
        xmlNodePtr n = open.back();
        open.pop_back();
        if (!xmlStrcmp(n->name, BAD_CAST "recordList")) list = n;
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) open.push_back(c);
    }
    for (xmlNodePtr r = list ? list->children : nullptr; r; r = r->next) {
        values.emplace_back();
        for (xmlNodePtr v = r->children; v; v = v->next) {
            xmlChar *t = xmlNodeGetContent(v);
            // An empty value is still pushed, so that a record's values keep their positions.
            values.back().push_back(t ? reinterpret_cast<const char *>(t) : "");
            xmlFree(t);
        }
    }
    xmlFreeDoc(d);
    return values;
}

// Carries the reply from the TCP benchmark to the libxml2 one, which copies its values.
std::string sLastReply;

void BM_XmliSelect10000OverTcp(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    for (auto _ : st) {
        sLastReply = w.ask(kSelect);
        // Also catches a timeout, since ask() then returns an empty string.
        if (sLastReply.find("<recordList count=\"10000\">") == std::string::npos) {
            st.SkipWithError("no reply of 10,000 records");
            break;
        }
    }
    st.counters["reply_bytes"] = double(sLastReply.size());
}

void BM_Libxml2WritesTheSameTree(benchmark::State &st)
{
    if (sLastReply.empty()) {
        st.SkipWithError("no reply to copy");
        return;
    }
    // Read before the loop, so parsing the reply is not charged to libxml2's time.
    const auto &values = replyValues(sLastReply);
    if (values.size() != kRecords) {
        st.SkipWithError("the reply's records were not read");
        return;
    }
    static const char *kFields[] = {"Record", "Name", "Number", "Duration", "Date"};
    for (auto _ : st) {
        xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "KELDXMLInterface");
        xmlDocSetRootElement(d, root);
        xmlNewProp(root, BAD_CAST "version", BAD_CAST KELD_XMLI_VERSION);
        xmlNodePtr result = xmlNewChild(xmlNewChild(root, nullptr, BAD_CAST "database", nullptr), nullptr,
                                        BAD_CAST "result", nullptr);
        // xmlNewTextChild escapes characters such as & in its text, whereas xmlNewChild expects
        // content already escaped; the latter is used here just for elements without text.
        xmlNewTextChild(result, nullptr, BAD_CAST "base", BAD_CAST "COM DB");
        xmlNewTextChild(result, nullptr, BAD_CAST "table", BAD_CAST "Clips");
        xmlNodePtr view = xmlNewChild(result, nullptr, BAD_CAST "view", nullptr);
        for (const char *f : kFields) xmlNewTextChild(view, nullptr, BAD_CAST "field", BAD_CAST f);
        xmlNodePtr list = xmlNewChild(result, nullptr, BAD_CAST "recordList", nullptr);
        xmlNewProp(list, BAD_CAST "count", BAD_CAST std::to_string(values.size()).c_str());
        for (const auto &record : values) {
            xmlNodePtr r = xmlNewChild(list, nullptr, BAD_CAST "record", nullptr);
            for (const std::string &v : record) xmlNewTextChild(r, nullptr, BAD_CAST "value", BAD_CAST v.c_str());
        }
        xmlChar *text = nullptr;
        int size = 0;
        // The last argument asks for indented output. The text is allocated by libxml2 and
        // released with xmlFree.
        xmlDocDumpFormatMemoryEnc(d, &text, &size, "UTF-8", 1);
        benchmark::DoNotOptimize(size);
        xmlFree(text);
        xmlFreeDoc(d);
    }
}

} // namespace

// Registered first because the next benchmark needs sLastReply; run alone, that one skips with an
// error.
BENCHMARK(BM_XmliSelect10000OverTcp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2WritesTheSameTree)->Unit(benchmark::kMillisecond)->Iterations(5);
KELD_BENCH_RATIO("BM_XmliSelect10000OverTcp/iterations:5", "BM_Libxml2WritesTheSameTree/iterations:5",
                 "a select of 10,000 clips answered over raw TCP / libxml2 writing the same reply tree");

int main(int argc, char **argv)
{
    keld_bench::note("keld --mask 0x31 over loopback; 10,000 CLIP records, five fields each");
    return keld_bench::run(argc, argv);
}
