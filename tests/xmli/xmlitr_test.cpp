// The XML interface's settings and transports against python3 peers: raw
// TCP (completion test, split requests, several on one connection, large
// replies, oversize requests), HTTP (501, error statuses, large bodies),
// local events over the channel, restarts that touch only what changed,
// and listeners that stay on loopback.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "comm/address.h"
#include "comm/ihost.h"
#include "comm/localchan.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/pypeer.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/appleevents.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/shell.h"
#include "support/support.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"

namespace {

// The database group's job: done at once, the tree goes back as it is.
void xmlitrEchoJob(KELD_XMLI_REQUEST *r) { _KELD_XMLI_GROUP_JOB_NEXT(r); }

const std::string kSelect = "<KELDXMLInterface><database><select/></database></KELDXMLInterface>";

bool xmlitrIsSuccess(const std::string &reply)
{
    return reply.find("<select") != std::string::npos && reply.find("<error") == std::string::npos;
}

struct XmliTransport : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(_CP_CORE_CREATE());
        dir = TEST_TEMP_DIR("xmlitr");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
        KELD_XMLI_INIT();
        ASSERT_NE(gKELD_XMLI_INTERFACE, nullptr);
        gKELD_XMLI_SERVER_CONNECTED = 1;
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, xmlitrEchoJob);
    }
    void TearDown() override
    {
        KELD_XMLI_KILL();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, nullptr);
        gKELD_XMLI_SERVER_CONNECTED = 0;
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        CLS_LOCAL_CLOSE();
        _CLS_KILL(0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
    }
    static void idle()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        _CP_ASYNC_TASKS();
        _CLS_WAIT(2);
    }
    static bool until(const std::function<bool()> &f, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!f()) {
            if (PLAT_SECONDS() > end) return false;
            idle();
        }
        return true;
    }
    // Raw TCP and HTTP on free ports.
    void openTransports(bool tcp, bool http)
    {
        gKELD_XMLI_PREFS.rawTcp = tcp;
        gKELD_XMLI_PREFS.http = http;
        gKELD_XMLI_PREFS.tcpPort = tcpPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        gKELD_XMLI_PREFS.httpPort = httpPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        _KELD_XMLI_INTERFACE_SETUP();
        ASSERT_EQ(gKELD_XMLI_INTERFACE->rawServer != nullptr, tcp) << TEST_FILED_MESSAGES();
        ASSERT_EQ(gKELD_XMLI_INTERFACE->http != nullptr, http) << TEST_FILED_MESSAGES();
    }
    static std::string ask(TEST_PY_PEER &py, const std::string &command)
    {
        py.send((command + "\n").c_str());
        return py.line(60, idle);
    }
    static std::string reply(TEST_PY_PEER &py)
    {
        const std::string l = ask(py, "recv");
        return l.rfind("reply ", 0) == 0 ? TEST_UNHEX(l.substr(6)) : l;
    }
    static KELD_XMLI_INTERFACE_REQUEST *tcpRequest()
    {
        return _KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_TCP);
    }
    std::string dir;
    uint16_t tcpPort = 0, httpPort = 0;
};

TEST_F(XmliTransport, SettingsDefaultsFileAndSetupRestartsOnlyWhatChanged)
{
    const KELD_XMLI_PREFS &p = gKELD_XMLI_PREFS;
    EXPECT_EQ(p.appleEvents, 1);
    EXPECT_EQ(p.rawTcp, 0);
    EXPECT_EQ(p.http, 0);
    EXPECT_EQ(p.tcpPort, 8052);
    EXPECT_EQ(p.tcpMax, 25);
    EXPECT_EQ(p.httpPort, 8053);
    EXPECT_EQ(p.httpMax, 25);
    EXPECT_NE(gKELD_XMLI_INTERFACE->aeHandler, 0u);
    EXPECT_EQ(gKELD_XMLI_INTERFACE->rawServer, nullptr);
    EXPECT_EQ(gKELD_XMLI_INTERFACE->http, nullptr);

    // A short file holds only the switches; the ports keep their defaults.
    TEST_WRITE_FILE(dir + "/KELD XMLI Settings", {0, 1, 1});
    KELD_XMLI_PREFS_LOAD();
    EXPECT_EQ(p.appleEvents, 0);
    EXPECT_EQ(p.rawTcp, 1);
    EXPECT_EQ(p.tcpPort, 8052);

    openTransports(true, true);
    // Replies name the address the listener is on, loopback here, with its
    // port in their Location.
    const uint8_t *name = gKELD_XMLI_INTERFACE->http->settings.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name + 1), name[0]),
              "127.0.0.1:" + std::to_string(httpPort));
    KELD_XMLI_PREFS_SAVE();
    const auto bytes = TEST_READ_FILE(dir + "/KELD XMLI Settings");
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(CORE_GET_BE16(&bytes[16]), tcpPort);
    EXPECT_EQ(CORE_GET_BE16(&bytes[20]), httpPort);
    EXPECT_EQ(gKELD_XMLI_INTERFACE->aeHandler, 0u) << "switched off by the file";

    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
    ASSERT_EQ(ask(py, "send " + TEST_HEX(kSelect)), "sent");
    EXPECT_TRUE(xmlitrIsSuccess(reply(py)));

    // Only the HTTP port changes: a new host, the same raw server, and the
    // open connection goes on answering.
    CLS_SERVER *raw = gKELD_XMLI_INTERFACE->rawServer;
    gKELD_XMLI_PREFS.httpPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    KELD_XMLI_PREFS_SAVE();
    EXPECT_EQ(gKELD_XMLI_INTERFACE->rawServer, raw);
    EXPECT_EQ(gKELD_XMLI_INTERFACE->httpPort, gKELD_XMLI_PREFS.httpPort);
    ASSERT_EQ(ask(py, "send " + TEST_HEX(kSelect)), "sent");
    EXPECT_TRUE(xmlitrIsSuccess(reply(py)));
    const std::string http = ask(py, "http " + std::to_string(gKELD_XMLI_PREFS.httpPort) + " POST " + TEST_HEX(kSelect));
    EXPECT_EQ(http.rfind("200|OK|text/xml|", 0), 0u) << http;

    gKELD_XMLI_PREFS.rawTcp = 0;
    _KELD_XMLI_INTERFACE_SETUP();
    EXPECT_EQ(gKELD_XMLI_INTERFACE->rawServer, nullptr);
    EXPECT_EQ(tcpRequest(), nullptr) << "the connection's request went with the server";
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *m : {"Raw TCP/IP enabled", "HTTP enabled", "HTTP disabled", "Raw TCP/IP disabled",
                          "Apple Events disabled"})
        EXPECT_NE(log.find(m), std::string::npos) << m;
}

TEST_F(XmliTransport, RawTcpAnswersCompleteRequestsOnOneConnection)
{
    openTransports(true, false);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");

    // Blank lines after the document: answered once.
    ask(py, "send " + TEST_HEX(kSelect + "\r\n\t\n\n"));
    EXPECT_TRUE(xmlitrIsSuccess(reply(py)));

    // A text ending in another character waits unparsed.
    const std::string head = "<KELDXMLInterface><database><sel";
    ask(py, "send " + TEST_HEX(head));
    ASSERT_TRUE(until([&] { return tcpRequest() && tcpRequest()->text == head; }));
    EXPECT_EQ(tcpRequest()->state, uint32_t(KELD_XMLI_S_READING));
    EXPECT_EQ(tcpRequest()->requestId, 0u);
    ask(py, "send " + TEST_HEX(std::string("ect/></database></KELDXMLInterface>")));
    EXPECT_TRUE(xmlitrIsSuccess(reply(py)));

    // Split just after a start tag: parsed, found short, kept, nothing sent;
    // the whole text is answered once the rest came.
    const std::string first = "<KELDXMLInterface><database>";
    ask(py, "send " + TEST_HEX(first));
    ASSERT_TRUE(until([&] {
        auto *r = tcpRequest();
        return r && r->text == first && r->state == KELD_XMLI_S_READING && !r->requestId;
    }));
    ask(py, "send " + TEST_HEX(std::string("<select/></database></KELDXMLInterface>\n")));
    const std::string whole = reply(py);
    EXPECT_TRUE(xmlitrIsSuccess(whole)) << whole.substr(0, 300);

    // A reply of more than one pipe write arrives whole.
    ask(py, "pad 200000");
    const std::string big = reply(py);
    EXPECT_GT(big.size(), 200000u);
    EXPECT_TRUE(xmlitrIsSuccess(big));
    size_t elements = 0;
    for (size_t at = big.find("<x>"); at != std::string::npos; at = big.find("<x>", at + 1)) elements++;
    EXPECT_EQ(elements, 2000u);
}

// An unclosed document of almost the limit, in 64 KB pieces that each end
// in '>', is scanned as it comes, not parsed again at every piece: under
// 2 s of processor time, nothing parsed; its end tag gets it answered.
TEST_F(XmliTransport, AnUnclosedDocumentIsNotParsedAgainAtEachPiece)
{
    openTransports(true, false);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
    const uint32_t size = KELD_XMLI_REQUEST_MAX - (128u << 10);
    const std::clock_t began = std::clock();
    ASSERT_EQ(ask(py, "tags " + std::to_string(size)), "sent");
    ASSERT_TRUE(until([&] { return tcpRequest() && tcpRequest()->text.size() + 65536 > size && !tcpRequest()->unread; }));
    EXPECT_LT(double(std::clock() - began) / CLOCKS_PER_SEC, 2.0);
    EXPECT_EQ(tcpRequest()->requestId, 0u) << "nothing parsed yet";
    ask(py, "send " + TEST_HEX(std::string("</KELDXMLInterface>\n")));
    EXPECT_NE(reply(py).find("KELDXMLInterface"), std::string::npos);
}

TEST_F(XmliTransport, RawTcpRequestOverTheLimitClosesTheConnection)
{
    openTransports(true, false);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
    ask(py, "fill " + std::to_string(9u << 20));
    const std::string end = ask(py, "eof");
    EXPECT_TRUE(end == "eof" || end == "reset") << end;
    EXPECT_NE(TEST_FILED_MESSAGES().find("Failed to append data to buffer"), std::string::npos);
}

TEST_F(XmliTransport, HttpServesPostBodiesWithErrorStatuses)
{
    openTransports(false, true);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    const std::string port = std::to_string(httpPort);
    EXPECT_EQ(ask(py, "http " + port + " GET").substr(0, 4), "501|");

    const std::string bad = ask(py, "http " + port + " POST " + TEST_HEX(std::string("<keldxmlinterface/>")));
    const size_t bar = bad.rfind('|');
    ASSERT_NE(bar, std::string::npos);
    EXPECT_EQ(bad.substr(0, bar), "400|KELD XML Interface error code: -12|text/xml") << bad;
    EXPECT_NE(TEST_UNHEX(bad.substr(bar + 1)).find("<error code=\"-12\">Invalid XML root element</error>"),
              std::string::npos);

    // A body of several of the host's pieces.
    std::string body = "<KELDXMLInterface><database><select>";
    for (int i = 0; i < 1000; i++) body += "<x>" + std::string(100, 'b') + "</x>";
    body += "</select></database></KELDXMLInterface>";
    const std::string fine = ask(py, "http " + port + " POST " + TEST_HEX(body));
    ASSERT_EQ(fine.rfind("200|OK|text/xml|", 0), 0u) << fine.substr(0, 80);
    const std::string answer = TEST_UNHEX(fine.substr(16));
    EXPECT_NE(answer.find(std::string(100, 'b') + "</x>"), answer.rfind(std::string(100, 'b') + "</x>"));
    EXPECT_GT(answer.size(), 100000u);

    // A body over the limit closes the connection.
    EXPECT_EQ(ask(py, "httpfill " + port + " " + std::to_string(9u << 20)), "closed");
    EXPECT_NE(TEST_FILED_MESSAGES().find("Request too large"), std::string::npos);

    struct Case {
        int32_t code;
        const char *status;
    };
    for (const Case &c : {Case{-10, "400"}, Case{-164, "400"}, Case{-111, "403"}, Case{-75, "404"},
                          Case{-162, "404"}, Case{-5, "500"}, Case{-1, "500"}})
        EXPECT_EQ(_KELD_XMLI_INTERFACE_HTTP_XMLI_ERROR_TO_HTTP_STATUS_CODE(c.code),
                  std::string(c.status) + " KELD XML Interface error code: " + std::to_string(c.code) + "\r\n");
}

std::string xmlitrChannelPath(void)
{
    uint8_t id[CLS_LOCAL_IDENTITY_SIZE];
    CLS_LOCAL_IDENTITY(id);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    const std::string folder = runtime && *runtime == '/' && stat(runtime, &st) == 0 && st.st_uid == getuid()
                                   ? std::string(runtime) + "/keld-cls"
                                   : "/tmp/keld-cls-" + std::to_string(getuid());
    char name[32];
    snprintf(name, sizeof name, "/%u-%08x", CLS_LOCAL_IDENTITY_HIGH(id), CLS_LOCAL_IDENTITY_LOW(id));
    return folder + name;
}

std::string xmlitrUtf16(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

TEST_F(XmliTransport, LocalEventsAnswerTextAndUnicodeRequests)
{
    ASSERT_NE(gKELD_XMLI_INTERFACE->aeHandler, 0u);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    const std::string path = xmlitrChannelPath();
    std::string a = ask(py, "local " + path + " TEXT " + TEST_HEX(kSelect));
    ASSERT_EQ(a.rfind("answer aevtansr ", 0), 0u) << a;
    EXPECT_TRUE(xmlitrIsSuccess(TEST_UNHEX(a.substr(16))));

    // UTF-16 with a character the 8-bit text lacks: kept (as a reference
    // inside) and written back in the reply's encoding, UTF-8.
    const std::u16string doc = u"<KELDXMLInterface><database><select><x>\u4E2D\u00E9</x></select></database>"
                               u"</KELDXMLInterface>";
    a = ask(py, "local " + path + " utxt " + TEST_HEX(xmlitrUtf16(doc)));
    ASSERT_EQ(a.rfind("answer aevtansr ", 0), 0u) << a;
    const std::string text = TEST_UNHEX(a.substr(16));
    EXPECT_TRUE(xmlitrIsSuccess(text)) << text;
    EXPECT_NE(text.find("<x>\xE4\xB8\xAD\xC3\xA9</x>"), std::string::npos) << text;
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_AE), nullptr);

    // Refusals within this process: no reply, a bad parameter, broken UTF-16.
    CP_AEVENT *e = nullptr, *r = nullptr;
    uint8_t self[CLS_LOCAL_IDENTITY_SIZE];
    CLS_LOCAL_IDENTITY(self);
    ASSERT_TRUE(CP_AE_CREATE_APPLE_EVENT(self, KELD_XMLI_AE_CLASS, KELD_XMLI_AE_ID, 0, 0, &e));
    ASSERT_TRUE(CP_AE_CREATE_APPLE_EVENT(self, KELD_XMLI_AE_REPLY_CLASS, KELD_XMLI_AE_REPLY_ID, 0, 0, &r));
    int16_t err = 0;
    EXPECT_EQ(_KELD_XMLI_INTERFACE_AE_HANDLER(e, nullptr, 0), KELD_XMLI_AE_NOT_HANDLED);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_AE_HANDLER(e, r, 0), KELD_XMLI_AE_NOT_HANDLED) << "no direct parameter";
    const std::string lone = xmlitrUtf16(u"<a>") + std::string("\x00\xD8", 2);   // a lone high surrogate
    CP_AE_SET_PARAM(e, KELD_XMLI_AE_DIRECT, lone.data(), uint32_t(lone.size()), KELD_XMLI_AE_UTXT, &err);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_AE_HANDLER(e, r, 0), KELD_XMLI_AE_BAD_TEXT);
    EXPECT_TRUE(r->params.empty());
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_AE), nullptr);
    CP_AE_DISPOSE_APPLE_EVENT(e);
    CP_AE_DISPOSE_APPLE_EVENT(r);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Failed to convert unicode string"), std::string::npos);
}

TEST_F(XmliTransport, ListenersStayOnLoopbackUnlessPeersAreListed)
{
    uint8_t dotted[64] = {0};
    const uint32_t other = CLS_GET_LOCAL_IPADR(dotted, nullptr);
    if (!other || (other >> 24) == 127) GTEST_SKIP() << "this machine has no address beside loopback";
    const std::string address(reinterpret_cast<char *>(dotted + 1), dotted[0]);
    openTransports(true, false);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    EXPECT_EQ(ask(py, "tcp " + std::to_string(tcpPort) + " " + address), "refused");

    // Listed peers open the listener; this machine's other address is not
    // one of them, so its connection is closed at once.
    TEST_WRITE_FILE(dir + "/KELD XMLI Peers", {'1', '0', '.', '9', '9', '.', '9', '9', '.', '9', '9', '\n'});
    KELD_XMLI_PREFS_LOAD();
    ASSERT_EQ(_KELD_XMLI_PEERS().size(), 1u);
    _KELD_XMLI_INTERFACE_SETUP();   // the file's defaults: raw TCP off
    ASSERT_EQ(gKELD_XMLI_INTERFACE->rawServer, nullptr);
    gKELD_XMLI_PREFS.rawTcp = 1;
    gKELD_XMLI_PREFS.tcpPort = tcpPort;
    _KELD_XMLI_INTERFACE_SETUP();
    ASSERT_NE(gKELD_XMLI_INTERFACE->rawServer, nullptr);
    EXPECT_EQ(gCLS->listenAll, 0) << "the layer's default is left as it was";
    // HTTP too listens on every interface now; its replies name this
    // machine's address.
    gKELD_XMLI_PREFS.http = 1;
    gKELD_XMLI_PREFS.httpPort = httpPort;
    _KELD_XMLI_INTERFACE_SETUP();
    ASSERT_NE(gKELD_XMLI_INTERFACE->http, nullptr);
    const uint8_t *name = gKELD_XMLI_INTERFACE->http->settings.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name + 1), name[0]),
              address + ":" + std::to_string(httpPort));
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort) + " " + address), "connected");
    const std::string end = ask(py, "eof");
    EXPECT_TRUE(end == "eof" || end == "reset") << end;
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection refused"), std::string::npos);
}

TEST_F(XmliTransport, RequestListKindsAndCompletionTest)
{
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_ADD(7, this, nullptr), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Failed to add request"), std::string::npos);
    auto *pipeA = reinterpret_cast<const CLS_PIPE *>(&dir);
    auto *pipeB = reinterpret_cast<const CLS_PIPE *>(&tcpPort);
    KELD_XMLI_INTERFACE_REQUEST *a = _KELD_XMLI_INTERFACE_REQUEST_ADD(KELD_XMLI_T_TCP, pipeA, nullptr);
    KELD_XMLI_INTERFACE_REQUEST *b = _KELD_XMLI_INTERFACE_REQUEST_ADD(KELD_XMLI_T_HTTP, pipeB, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->state, uint32_t(KELD_XMLI_S_READING));
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_FIND(pipeA), a);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_FIND(pipeB), b);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_HTTP), b);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(b, KELD_XMLI_T_HTTP), nullptr);
    // Disposal from the tail of the list leaves the head.
    _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(a);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_FIND(pipeA), nullptr);
    EXPECT_EQ(_KELD_XMLI_INTERFACE_REQUEST_FIND(pipeB), b);
    _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(b);
    EXPECT_EQ(gKELD_XMLI_INTERFACE->requests, nullptr);

    struct Case {
        const char *text;
        bool complete;
    };
    for (const Case &c : {Case{"", true}, Case{"\r\n\t", true}, Case{"<a/>", true}, Case{"<a/>\r\n\t\n", true},
                          Case{"<a/> ", false}, Case{"<a/>x\n", false}, Case{"<a", false}})
        EXPECT_EQ(_KELD_XMLI_RAW_COMPLETE(c.text), c.complete) << '"' << c.text << '"';
}

}  // namespace

// Silent connections leave room for a peer that speaks: the oldest goes
// when a newcomer needs its pipe, and those left are closed once their
// time to speak has passed; the speaking peer is served throughout.
namespace {
uint32_t sAheadSeconds;   // the layer's clock runs this far ahead of the real one
uint32_t aheadClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    const uint32_t rc = CPT_RTC_GET(out);
    CPT_ADD_SECONDS(out, sAheadSeconds);
    return rc;
}
}  // namespace

TEST_F(XmliTransport, SilentRawConnectionsLeaveRoomForAPeerThatSpeaks)
{
    sAheadSeconds = 0;
    CP_ASYNC_CLOCK_SET_SOURCE(aheadClock, 0);
    openTransports(true, false);
    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
    ask(py, "send " + TEST_HEX(kSelect));
    EXPECT_TRUE(xmlitrIsSuccess(reply(py)));
    std::vector<int> silent;
    for (uint32_t i = 0; i < gKELD_XMLI_INTERFACE->rawMax + 2u; i++) {
        silent.push_back(TEST_LOOPBACK_DIAL(tcpPort));
        ASSERT_GE(silent.back(), 0);
        sAheadSeconds++;
        for (int k = 0; k < 10; k++) idle();
    }
    TEST_PY_PEER next("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(next, "tcp " + std::to_string(tcpPort)), "connected");
    ask(next, "send " + TEST_HEX(kSelect));
    EXPECT_TRUE(xmlitrIsSuccess(reply(next))) << "a newcomer is served";
    sAheadSeconds += CLS_SERVER_DOOR_SECONDS + 1;
    EXPECT_TRUE(until([&] { return std::all_of(silent.begin(), silent.end(), TEST_LOOPBACK_ENDED); }));
    for (int fd : silent) close(fd);
    ask(py, "send " + TEST_HEX(kSelect));
    EXPECT_TRUE(xmlitrIsSuccess(reply(py))) << "the first peer stays";
}

// A peer that asks and never reads holds up nobody: its reply waits in
// its queue while another peer is answered at once; its queue takes no
// more than its limit, and a reply past it cuts the connection.
TEST_F(XmliTransport, APeerThatStopsReadingBlocksNothingAndItsQueueIsBounded)
{
    openTransports(true, false);
    const int mute = TEST_LOOPBACK_DIAL(tcpPort);
    ASSERT_GE(mute, 0);
    std::string ask1 = "<KELDXMLInterface><database><select>";
    for (int i = 0; i < 40000; i++) ask1 += "<x>" + std::string(100, 'a') + "</x>";
    ask1 += "</select></database></KELDXMLInterface>\n";
    size_t sent = 0;
    CLS_SERVER *raw = gKELD_XMLI_INTERFACE->rawServer;
    ASSERT_TRUE(until([&] {
        if (sent < ask1.size()) {
            const ssize_t n = send(mute, ask1.data() + sent, ask1.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
        }
        return tcpRequest() && CLS_SERVER_RAW_QUEUED(raw, tcpRequest()->pipe) > 0;
    }));
    CLS_PIPE *pipe = tcpRequest()->pipe;

    TEST_PY_PEER py("../xmli/xmli_peer.py", {});
    ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
    ask(py, "send " + TEST_HEX(kSelect));
    EXPECT_TRUE(xmlitrIsSuccess(reply(py))) << "served while the other's reply waits";
    EXPECT_GT(CLS_SERVER_RAW_QUEUED(raw, pipe), 0u) << "the reply still waits for its reader";

    const std::string more(1u << 20, 'm');
    uint32_t taken = 0;
    while (CLS_SERVER_RAW_SEND(raw, pipe, more.data(), uint32_t(more.size()))) taken++;
    EXPECT_LE(CLS_SERVER_RAW_QUEUED(raw, pipe), CLS_SERVER_RAW_QUEUE_MAX);
    EXPECT_GE(taken, CLS_SERVER_RAW_QUEUE_MAX / (1u << 20) - 5);
    close(mute);
}

namespace {
// The database group's job, kept waiting until the test lets it go on.
uint32_t sHeldRequest;
void xmlitrHeldJob(KELD_XMLI_REQUEST *r) { sHeldRequest = r->id; }
}  // namespace

// A client that sends its request and then shuts its sending side (as
// "nc -N" and many scripts do) gets the answer the interface gives at a
// later idle, on raw TCP and on HTTP, then the connection ends in order;
// one that shuts with half a request is closed as before, with nothing
// answered.
TEST_F(XmliTransport, TransportsAnswerAClientThatShutItsSendingSide)
{
    openTransports(true, true);
    _KELD_XMLI_JOB_OVERRIDE(KELD_XMLI_GROUP_DATABASE, xmlitrHeldJob);
    sHeldRequest = 0;
    auto farEndShut = [](CLS_PIPE *pipe) {
        const auto *t = static_cast<const CLS_PIPE_TCP *>(pipe->transport);
        return t && t->peer && t->peer->peerShut.load();
    };
    {
        TEST_PY_PEER py("../xmli/xmli_peer.py", {});
        ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
        ask(py, "send " + TEST_HEX(kSelect));
        ASSERT_EQ(ask(py, "shut"), "shut");
        ASSERT_TRUE(until([&] { return sHeldRequest && tcpRequest() && farEndShut(tcpRequest()->pipe); }));
        for (int i = 0; i < 50; i++) idle();   // the far end's release has been seen at many idles
        ASSERT_NE(tcpRequest(), nullptr) << "the connection closed with its answer owed";
        _KELD_XMLI_GROUP_JOB_NEXT(_KELD_XMLI_REQUEST_FIND(sHeldRequest));
        EXPECT_TRUE(xmlitrIsSuccess(reply(py)));
        EXPECT_EQ(ask(py, "eof"), "eof");
        EXPECT_TRUE(until([] { return !tcpRequest(); }));
    }
    {
        TEST_PY_PEER py("../xmli/xmli_peer.py", {});
        ASSERT_EQ(ask(py, "tcp " + std::to_string(tcpPort)), "connected");
        ask(py, "send " + TEST_HEX(std::string("<KELDXMLInterface><data")));
        ASSERT_EQ(ask(py, "shut"), "shut");
        EXPECT_EQ(ask(py, "eof"), "eof");
        EXPECT_TRUE(until([] { return !tcpRequest(); }));
    }
    {
        auto httpRequest = [] { return _KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_HTTP); };
        sHeldRequest = 0;
        TEST_PY_PEER py("../xmli/xmli_peer.py", {});
        ASSERT_EQ(ask(py, "tcp " + std::to_string(httpPort)), "connected");
        const std::string post = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(kSelect.size()) + "\r\n\r\n" + kSelect;
        ask(py, "send " + TEST_HEX(post));
        ASSERT_EQ(ask(py, "shut"), "shut");
        ASSERT_TRUE(until([&] { return sHeldRequest && httpRequest() && farEndShut(httpRequest()->pipe); }));
        for (int i = 0; i < 50; i++) idle();
        ASSERT_NE(httpRequest(), nullptr) << "the connection closed with its answer owed";
        _KELD_XMLI_GROUP_JOB_NEXT(_KELD_XMLI_REQUEST_FIND(sHeldRequest));
        const std::string rest = ask(py, "rest");
        ASSERT_EQ(rest.rfind("rest ", 0), 0u) << rest;
        const std::string answer = TEST_UNHEX(rest.substr(5));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
        EXPECT_TRUE(xmlitrIsSuccess(answer)) << answer.substr(0, 300);
        EXPECT_TRUE(until([&] { return !httpRequest(); }));
    }
}
