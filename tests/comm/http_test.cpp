// The HTTP client against a python3 server of the test, the internet host
// against python3's http.client, smtplib and raw sockets, and the two
// against each other; all on loopback ports chosen at run time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "comm/http.h"
#include "comm/ihost.h"
#include "comm/loopback.h"
#include "comm/pypeer.h"
#include "comm/tcp.h"
#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "support/support.h"

namespace {
// Gathers what one request delivers. A result of -1 means still running, so the tests wait for
// result >= 0. The request holds the address of this record as its refcon, so the record has to
// live until the request has ended.
struct HttpDone {
    int32_t result = -1;
    std::string data;
    std::vector<uint32_t> partials;
    int calls = 0;
};

void completion(int32_t result, void *data, uint32_t count, uintptr_t refcon)
{
    auto *d = reinterpret_cast<HttpDone *>(refcon);
    d->calls++;
    // Partial and final blocks are appended in the order they come, so data ends up as the whole
    // response with its head.
    if (data) d->data.append(static_cast<const char *>(data), count);
    // A partial block leaves result at -1, because the request goes on after it.
    if (result == HTTP_PARTIAL) d->partials.push_back(count);
    else d->result = result;
    // The block belongs to the completion, which frees it once its bytes are copied.
    MEM_DISPOSE_PTR(&data);
}

// Client, host and test share one thread, and the network moves on in idle(). Any wait therefore
// has to turn idle(), either through until() or by handing idle to the Python peer's line().
struct Http : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        dir = TEST_TEMP_DIR("comm-http");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
    }
    void TearDown() override
    {
        // HTTP_ABORT does not take the client off the list by itself; a later idle turn does. The
        // loop therefore aborts the first client and turns until the list is empty.
        while (gHTTP_CLIENTs) {   // what a failed test left
            HTTP_ABORT(gHTTP_CLIENTs->id);
            idle();
        }
        // The host goes before the layer that carries its connections is shut down.
        if (host) IHOST_KILL(&host);
        _CLS_KILL(0);
        gSHELL_OPTIONS = {};
    }
    static void idle()
    {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        _OT_IDLE(0);
        _CLS_WAIT(2);
    }
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // true without a turn. The deadline is set on entry, so clock advances made before the call do
    // not shorten it. A time-out returns false and leaves the failure to the caller.
    bool until(const std::function<bool()> &f, double seconds = 10)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!f()) {
            if (PLAT_SECONDS() > end) return false;
            idle();
        }
        return true;
    }
    // Returns the request's id, or 0 when the request is refused. The URL travels as a Pascal
    // string in 256 bytes, one of them the length, which leaves 255 for the text.
    uint32_t get(const std::string &url, HttpDone *d, uint32_t threshold = 0)
    {
        uint8_t p[256];
        STR_C2P(url.c_str(), p);
        return HTTP_READ_URL_EX(p, completion, reinterpret_cast<uintptr_t>(d), threshold);
    }
    std::string dir;
    IHOST *host = nullptr;
};

std::string base(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }
}  // namespace

TEST_F(Http, RequestTextsAreExact)
{
    TEST_PY_PEER py("http_peer.py", {"serve"});
    // The peer's first line is the port it listens on. No request is running yet, so this wait
    // needs no idle; the later ones do. Sixty seconds leave room for Python to start.
    const uint16_t port = uint16_t(std::stoi(py.line(60)));
    const std::string hostPort = "127.0.0.1:" + std::to_string(port);

    HttpDone d;   // capital scheme, no path: "/"
    ASSERT_NE(get("HTTP://" + hostPort, &d), 0u);
    // The peer reports each request in hex, so CR LF and other bytes survive its line-by-line
    // output and the text can be compared exactly.
    EXPECT_EQ(TEST_UNHEX(py.line(60, idle)), "GET / HTTP/1.1\r\nHost: " + hostPort +
                                                 "\r\nAccept: */*\r\nUser-Agent: Quorvantelbrix/1.0\r\n"
                                                 "Connection: Close\r\n\r\n");
    ASSERT_TRUE(until([&] { return d.result >= 0; }));
    EXPECT_EQ(d.result, HTTP_DONE);

    HttpDone p;   // a POST with a Host text, a blank in the path
    const char body[] = "hello";
    // The Host text replaces only the name: the header reads x with the port of the URL behind it.
    // The URL here is a C string, while content type and Host text are Pascal strings.
    ASSERT_NE(HTTP_POST((base(port) + "/in box").c_str(), completion, reinterpret_cast<uintptr_t>(&p), 0, body, 5,
                        TEST_PSTR("text/plain"), TEST_PSTR("x"), 0),
              0u);
    EXPECT_EQ(TEST_UNHEX(py.line(60, idle)), "POST /in%20box HTTP/1.1\r\nHost: x:" + std::to_string(port) +
                                                 "\r\nAccept: */*\r\nUser-Agent: Quorvantelbrix/1.0\r\n"
                                                 "Connection: Close\r\nContent-Type: text/plain\r\n"
                                                 "Content-Length: 5\r\n\r\nhello");
    ASSERT_TRUE(until([&] { return p.result >= 0; }));
}

TEST_F(Http, PostLargerThanOneWriteArrivesWhole)
{
    TEST_PY_PEER py("http_peer.py", {"serve"});
    const uint16_t port = uint16_t(std::stoi(py.line(60)));
    std::string body(100000, 'x');
    // i is a multiple of 13, so the letters alternate between a and n and the pattern repeats
    // every 26 bytes. A lost block of 4096 bytes would shift it by 14 and show up in the
    // comparison.
    for (size_t i = 0; i < body.size(); i += 13) body[i] = char('a' + i % 26);
    HttpDone d;
    ASSERT_NE(HTTP_POST((base(port) + "/up").c_str(), completion, reinterpret_cast<uintptr_t>(&d), 0, body.data(),
                        uint32_t(body.size()), TEST_PSTR("application/octet-stream"), nullptr, 0),
              0u);
    const std::string got = TEST_UNHEX(py.line(20, idle));
    ASSERT_GT(got.size(), body.size());
    // The body is compared from the end, which works whatever length the head has.
    EXPECT_EQ(got.substr(got.size() - body.size()), body);
    EXPECT_NE(got.find("Content-Length: 100000\r\n\r\n"), std::string::npos);
    ASSERT_TRUE(until([&] { return d.result >= 0; }));
}

TEST_F(Http, RefusedRequestsSendNothing)
{
    HttpDone d;
    // The first five URLs have no double slash or nothing after it. The last two carry a CR or LF,
    // which would break the request line in two.
    for (const char *url : {"", "http:/x/y", "x/y", "//", "http://", "//host/a\rb", "//host:80/a\nb"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(get(url, &d), 0u);
    }
    const char body[] = "x";
    // Each of these four calls spoils one argument: a line break in the content type, a line break
    // in the Host text, a URL without a host, and a body of 0 bytes.
    EXPECT_EQ(HTTP_POST("http://h/p", completion, 0, 0, body, 1, TEST_PSTR("text/plain\r\nX: y"), nullptr, 0), 0u);
    EXPECT_EQ(HTTP_POST("http://h/p", completion, 0, 0, body, 1, TEST_PSTR("text/plain"), TEST_PSTR("h\nX: y"), 0), 0u);
    EXPECT_EQ(HTTP_POST("/p", completion, 0, 0, body, 1, TEST_PSTR("text/plain"), nullptr, 0), 0u);
    EXPECT_EQ(HTTP_POST("http://h/p", completion, 0, 0, body, 0, TEST_PSTR("text/plain"), nullptr, 0), 0u);
    // An empty client list shows that refusal happens before a client is made, so no later turn
    // could call the completion.
    EXPECT_EQ(gHTTP_CLIENTs, nullptr);
    EXPECT_EQ(d.calls, 0);
}

// The completion never runs before the request's id has reached the caller,
// even when the connection is refused at once; and a request made the
// moment the layer has started reaches its server.
TEST_F(Http, RightAfterStartRequestsReachTheServerAndRefusalsAnswerLater)
{
    const int ear = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(ear, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(ear, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(ear, 4), 0);
    // Port 0 lets the system choose a free one; getsockname tells which it was.
    getsockname(ear, reinterpret_cast<sockaddr *>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);   // bound, never listening
    // The structure still holds the listener's port after getsockname, and binding the second
    // socket to that would fail.
    a.sin_port = 0;
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    len = sizeof a;
    getsockname(closed, reinterpret_cast<sockaddr *>(&a), &len);
    const uint16_t nobody = ntohs(a.sin_port);

    // The layer is started again so that both requests are made straight after CLS_INIT, with no
    // idle turn between.
    _CLS_KILL(0);
    ASSERT_TRUE(CLS_INIT());
    HttpDone ok, refused;
    ASSERT_NE(get(base(port) + "/first", &ok), 0u);
    ASSERT_NE(get(base(nobody) + "/none", &refused), 0u);
    // No turn has run since the two calls, so a count of 1 here would mean the completion ran
    // inside get(), before its id was returned.
    EXPECT_EQ(refused.calls, 0) << "completed before its id was known";
    EXPECT_EQ(ok.calls, 0);

    int peer = -1;
    ASSERT_TRUE(until([&] {
        // The poll must not wait: the client connects in the idle turns of this same thread, and a
        // blocking accept would hold them up for good. The recv below is non-blocking for the same
        // reason.
        pollfd p{ear, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) peer = accept(ear, nullptr, nullptr);
        return peer >= 0;
    })) << "the first request never reached the server";
    std::string got;
    ASSERT_TRUE(until([&] {
        char b[512];
        const ssize_t n = recv(peer, b, sizeof b, MSG_DONTWAIT);
        if (n > 0) got.append(b, size_t(n));
        return got.find("\r\n\r\n") != std::string::npos;
    }));
    EXPECT_EQ(got.rfind("GET /first HTTP/1.1\r\n", 0), 0u) << got;
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The socket stays open after the answer, so the client has to finish by the Content-Length of
    // 2 and not by the close.
    ASSERT_EQ(send(peer, answer.data(), answer.size(), 0), ssize_t(answer.size()));
    ASSERT_TRUE(until([&] { return ok.result >= 0 && refused.result >= 0; }));
    EXPECT_EQ(ok.result, HTTP_DONE);
    EXPECT_EQ(ok.data, answer);
    EXPECT_EQ(refused.result, HTTP_FAILED);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_TRUE(until([] { return gHTTP_CLIENTs == nullptr; }));
    close(peer);
    close(closed);
    close(ear);
}

TEST_F(Http, ResponsesEndAsDeclared)
{
    TEST_PY_PEER py("http_peer.py", {"serve"});
    const uint16_t port = uint16_t(std::stoi(py.line(60)));
    struct Case {
        const char *path;
        int32_t result;
        const char *data;
    };
    // Expected data shows how chunks are joined. Each size line goes together with the CR LF on
    // both its sides, and the first one takes the head's blank line with it. After the header
    // line, CR LF 5 CR LF hello CR LF 0 CR LF CR LF becomes hello CR LF. A response that ends
    // early fails, yet what had arrived is still delivered.
    const Case cases[] = {
        // ends after the tenth byte though the server keeps the connection for 5 s
        {"/len10", HTTP_DONE, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"},
        {"/chunked", HTTP_DONE, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nhello\r\n"},
        // one byte per write: every size line and chunk split everywhere
        {"/split", HTTP_DONE, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nhelloabcdefghijklmnopqrstuvwxyz123\r\n"},
        {"/short", HTTP_FAILED, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"},
        {"/nofinal", HTTP_FAILED, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nhello\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        HttpDone d;
        ASSERT_NE(get(base(port) + c.path, &d), 0u);
        // Four seconds is less than the 5 s the server holds the connection for /len10, so a
        // client that waited for the close would fail here.
        ASSERT_TRUE(until([&] { return d.result >= 0; }, 4));
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(d.calls, 1);
    }
}

TEST_F(Http, PartialDeliveryEveryThreshold)
{
    TEST_PY_PEER py("http_peer.py", {"serve"});
    const uint16_t port = uint16_t(std::stoi(py.line(60)));
    HttpDone d;
    // A threshold of 8192 asks for blocks as they fill. 50000 bytes make six of that size and a
    // rest; the test asks for at least five, and the rest comes with the final call, which is not
    // counted among the partials.
    ASSERT_NE(get(base(port) + "/big", &d, 8192), 0u);
    ASSERT_TRUE(until([&] { return d.result >= 0; }));
    EXPECT_EQ(d.result, HTTP_DONE);
    EXPECT_GE(d.partials.size(), 5u);
    for (uint32_t n : d.partials) EXPECT_GE(n, 8192u);
    HTTP_CONTENT *c = HTTP_CONTENT_PARSE(d.data.data(), uint32_t(d.data.size()));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->bodySize, 50000u);
    // The joined blocks must give the counting pattern without a gap or a repeat. Its period of
    // 251 does not divide 8192 (the remainder is 160), so blocks lost or swapped would be noticed.
    for (uint32_t i = 0; i < 50000; i++)
        if (static_cast<uint8_t *>(c->body)[i] != i % 251) FAIL() << i;
    HTTP_CONTENT_DISPOSE(&c);
}

TEST_F(Http, FailuresAndAborts)
{
    HttpDone nowhere;   // a host nobody can resolve: refused at once, or failed once the look-up fails
    if (get("http://no-such-host.invalid/x", &nowhere)) {
        ASSERT_TRUE(until([&] { return nowhere.result >= 0; }, 60));
        EXPECT_EQ(nowhere.result, HTTP_FAILED);
    }

    HttpDone refused;   // nobody listens
    // The port was free a moment ago and has no listener, so the connection is refused.
    ASSERT_NE(get(base(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM)) + "/", &refused), 0u);
    ASSERT_TRUE(until([&] { return refused.result >= 0; }));
    EXPECT_EQ(refused.result, HTTP_FAILED);

    TEST_PY_PEER py("http_peer.py", {"serve"});
    const uint16_t port = uint16_t(std::stoi(py.line(60)));
    HttpDone aborted;
    const uint32_t id = get(base(port) + "/len10", &aborted);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(HTTP_ABORT(id));
    // An aborted client stays on the list until a later turn frees it. After that its id is
    // unknown, and a second abort returns false.
    ASSERT_TRUE(until([] { return gHTTP_CLIENTs == nullptr; }));
    EXPECT_FALSE(HTTP_ABORT(id));   // freed
    // Fifty more turns give a late completion the chance to show itself; an aborted request must
    // not call it at all.
    for (int i = 0; i < 50; i++) idle();
    EXPECT_EQ(aborted.calls, 0);
}

TEST_F(Http, ContentParse)
{
    const std::string r = "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nX:\ty\r\n\r\nhello";
    HTTP_CONTENT *c = HTTP_CONTENT_PARSE(r.data(), uint32_t(r.size()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->status, 404);
    // The reason is a Pascal string, with its length in the first byte. The body is read by its
    // size and not up to a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c->reason + 1), c->reason[0]), "Not Found");
    EXPECT_EQ(c->contentLength, 5u);
    EXPECT_EQ(std::string(static_cast<char *>(c->body), c->bodySize), "hello");
    HTTP_CONTENT_DISPOSE(&c);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(HTTP_CONTENT_PARSE(nullptr, 5), nullptr);
    // A lower-case protocol name and bare line feeds are accepted too. The text is 17 bytes long
    // and ends with the blank line, so there is no body and the pointer is null.
    c = HTTP_CONTENT_PARSE("http/1.0 200 OK\n\n", 17);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->status, 200);
    EXPECT_EQ(c->body, nullptr);
    HTTP_CONTENT_DISPOSE(&c);
}

// The result 0 means the data cannot be decoded, and 1 means all is well so far. A size line that
// has not ended yet is no error, since the rest may come with the next block.
TEST(HttpDechunk, SizesThatCannotBeReadEndDecoding)
{
    struct Case {
        const char *what;
        std::string in;
        int32_t ok;
    };
    const Case cases[] = {
        {"no CR LF before the size", "xx5\r\nhello", 0},
        {"no digits", "\r\nzz\r\nhello", 0},
        {"size past any block", "\r\nfffffff0\r\nab", 0},
        {"size line still coming", "\r\n12345", 1},
        {"fine", "\r\n2\r\nab\r\n0\r\n\r\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The decoder gets a writable copy and changes count, pos and last through their
        // addresses, so each case starts with its own.
        std::string b = c.in;
        uint32_t count = uint32_t(b.size()), pos = 0;
        uint8_t last = 0;
        EXPECT_EQ(_HTTP_DECHUNK(reinterpret_cast<uint8_t *>(b.data()), &count, &pos, &last), c.ok);
    }
}

/* ---- the internet host ---------------------------------------------------------------------- */

namespace {
// One call of the handler. The variables are copied during the call, so the tests see what the
// host knew at that moment.
struct Call {
    uint32_t code;
    uint16_t mode;
    std::string arg;
    std::string path, hostVar, user;
};
std::vector<Call> sCalls;
std::vector<uint16_t> sEvents;
// While this is 0, keyProc declines what it is asked, and the host answers by itself. The three
// are globals because the handlers are plain functions; Host::SetUp resets them for each test.
int32_t sHandle = 1;

// Records the call first, so declined requests are seen too, and then answers if told to. A
// variable that is not set leaves its field empty, because v is read only when IHOST_GET_VAR
// succeeds.
int32_t keyProc(IHOST *h, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *arg, uint16_t length,
                uintptr_t)
{
    uint8_t v[256];
    Call c{code, mode, std::string(reinterpret_cast<const char *>(arg), length), "", "", ""};
    if (IHOST_GET_VAR(h, pipe, IHOST_VAR_PATH, v)) c.path.assign(reinterpret_cast<char *>(v + 1), v[0]);
    if (IHOST_GET_VAR(h, pipe, IHOST_VAR_HOST, v)) c.hostVar.assign(reinterpret_cast<char *>(v + 1), v[0]);
    if (IHOST_GET_VAR(h, pipe, IHOST_VAR_USER, v)) c.user.assign(reinterpret_cast<char *>(v + 1), v[0]);
    sCalls.push_back(c);
    if (!sHandle) return 0;
    // A GET is answered when its head is complete. For a POST that call is accepted without an
    // answer, as the body follows in an IHOST_K_BODY call, which gets the reply.
    if (mode == IHOST_MODE_COMPLETE && (code == IHOST_K_GET || code == IHOST_K_BODY)) {
        const std::string body = "<ok path=\"" + c.path + "\"/>";
        IHOST_SND_HTTP_REPLY_EXT(h, pipe, nullptr, body.data(), uint32_t(body.size()), 0, TEST_PSTR("text/xml"));
        IHOST_CLOSE_CONNECTION(h, pipe);
    }
    return 1;
}
void eventProc(IHOST *, uint16_t event, CLS_PIPE *, int32_t, int32_t, uintptr_t) { sEvents.push_back(event); }

struct Host : Http {
    void SetUp() override
    {
        Http::SetUp();
        sCalls.clear();
        sEvents.clear();
        sHandle = 1;
    }
    // Starts a host on a free port and returns that port; Http::TearDown ends the host. The name
    // set here is what replies show in their Location line. EXPECT is used because ASSERT cannot
    // leave a function that returns a value.
    uint16_t make(uint32_t kind, uint32_t timeout = 20, bool handler = true, uint16_t connections = 3)
    {
        IHOST_SETTINGS s{};
        s.kind = kind;
        s.port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        s.connections = connections;
        s.timeout = timeout;
        STR_C2P("127.0.0.1:8081", s.name);
        host = IHOST_INIT(&s, handler ? keyProc : nullptr, 0, eventProc, 0);
        EXPECT_NE(host, nullptr);
        return s.port;
    }
    // A plain socket connected to the host's port, -1 when it did not connect.
    static int loopbackSocket(uint16_t port)
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        if (connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return s;
        close(s);
        return -1;
    }
    // Sends bytes through the Python peer and returns what came back. Hex in both directions lets
    // NUL and line breaks pass through the argument list and the output line, while idle keeps the
    // host working.
    std::string raw(uint16_t port, const std::string &bytes, const char *wait = nullptr)
    {
        std::vector<std::string> args = {"raw", std::to_string(port), TEST_HEX(bytes)};
        if (wait) args.push_back(wait);
        TEST_PY_PEER py("http_peer.py", args);
        return TEST_UNHEX(py.line(60, idle));
    }
};
}  // namespace

TEST_F(Host, GetFromPythonFillsThePathAndHostVariables)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    TEST_PY_PEER py("http_peer.py", {"get", std::to_string(port), "/a/b.xml"});
    // The peer prints status, reason, content type and body. The path variable comes without its
    // leading slash: /a/b.xml is a/b.xml.
    EXPECT_EQ(py.line(60, idle), "200|OK|text/xml|<ok path=\"a/b.xml\"/>");
    ASSERT_FALSE(sCalls.empty());
    EXPECT_EQ(sCalls[0].code, IHOST_K_GET);
    EXPECT_EQ(sCalls[0].mode, IHOST_MODE_COMPLETE);
    EXPECT_EQ(sCalls[0].hostVar, "x");
    // The peer can have its whole answer before the host has noticed the close, so the test turns
    // until that event is there.
    ASSERT_TRUE(until([] { return !sEvents.empty() && sEvents.back() == IHOST_EV_CLOSED; }));
    EXPECT_EQ(sEvents.front(), IHOST_EV_OPENED);
}

TEST_F(Host, LowerCaseRequestsAndKeywordsInsideLines)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    // PASS and USER are commands at the start of a line, not in the middle of a header. The
    // reply's length is that of the body: with the path X it is 14 characters.
    const std::string reply = raw(port, "get /X http/1.0\r\nX-Note: PASS secret\r\nUser-Agent: USER z\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\nLocation: http://127.0.0.1:8081/\r\nServer: QZT-IHOST/1.0\r\n"
                          "Content-type: text/xml\r\nContent-length: 14\r\n\r\n<ok path=\"X\"/>",
                          0),
              0u)
        << reply;
    ASSERT_EQ(sCalls.size(), 1u);   // no PASS, no USER from inside the lines
    EXPECT_EQ(sCalls[0].path, "X");
}

TEST_F(Host, PostBodyByContentLengthAndLongHeadsInPieces)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    raw(port, "POST /in HTTP/1.1\r\nContent-length: 10\r\n\r\n0123456789");
    // A POST is heard twice: once for its complete head and once for the body, here after the 10
    // bytes announced. The path is still set at the second call.
    ASSERT_EQ(sCalls.size(), 2u);
    EXPECT_EQ(sCalls[0].code, IHOST_K_POST);
    EXPECT_EQ(sCalls[0].mode, IHOST_MODE_COMPLETE);
    EXPECT_EQ(sCalls[1].code, IHOST_K_BODY);
    EXPECT_EQ(sCalls[1].mode, IHOST_MODE_COMPLETE);
    EXPECT_EQ(sCalls[1].arg, "0123456789");
    EXPECT_EQ(sCalls[1].path, "in");

    sCalls.clear();
    // The head is 2536 bytes. The handler gets it without the leading GET and blank and without
    // the last two line ends, which leaves 2528: two pieces of 1000 and a rest of 528 that
    // completes it.
    const std::string head = "GET /long HTTP/1.1\r\nUser-Agent: " + std::string(2500, 'a') + "\r\n\r\n";
    raw(port, head);
    ASSERT_EQ(sCalls.size(), 3u);
    EXPECT_EQ(sCalls[0].mode, IHOST_MODE_PIECE);
    EXPECT_EQ(sCalls[0].arg.size(), 1000u);
    EXPECT_EQ(sCalls[1].mode, IHOST_MODE_PIECE);
    EXPECT_EQ(sCalls[2].mode, IHOST_MODE_COMPLETE);
    EXPECT_EQ(sCalls[0].arg + sCalls[1].arg + sCalls[2].arg, head.substr(4, head.size() - 8));
    EXPECT_EQ(sCalls[2].path, "long");
}

// A request being worked on is not cut by the silence time-out: its
// answer may take longer than the time-out, and once it went out the
// silence counts again.
TEST_F(Host, ARequestBeingAnsweredOutlivesTheSilenceTimeOut)
{
    static CLS_PIPE *sPending;
    sPending = nullptr;
    const uint16_t port = make(IHOST_KIND_HTTP, 2);
    // The handler is replaced on the running host and takes effect from the next request. It has
    // no captures, so it fits the plain function pointer and leaves the pipe in a static.
    host->keyProc = [](IHOST *, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *, uint16_t,
                       uintptr_t) -> int32_t {
        if (mode == IHOST_MODE_COMPLETE && code == IHOST_K_BODY) sPending = pipe;   // answered later
        return 1;
    };
    const int s = loopbackSocket(port);
    ASSERT_GE(s, 0);
    const std::string request = "POST /work HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody";
    ASSERT_EQ(send(s, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_TRUE(until([] { return sPending != nullptr; }));
    for (int i = 0; i < 5; i++) {   // 10 s of work on a 2 s time-out
        PLAT_CLOCK_ADVANCE(2);
        // The turns after each step give the host the chance to notice the new time; without them
        // the time-out would not be put to the test.
        for (int j = 0; j < 5; j++) idle();
    }
    EXPECT_EQ(std::find(sEvents.begin(), sEvents.end(), IHOST_EV_TIMED_OUT), sEvents.end());
    const std::string body = "<done/>";
    // The reply is not followed by a close, so the connection stays open for the second half of
    // the test.
    ASSERT_EQ(IHOST_SND_HTTP_REPLY_EXT(host, sPending, nullptr, body.data(), uint32_t(body.size()), 0,
                                       TEST_PSTR("text/xml")), 1);
    std::string got;
    ASSERT_TRUE(until([&] {
        char b[512];
        const ssize_t r = recv(s, b, sizeof b, MSG_DONTWAIT);
        if (r > 0) got.append(b, size_t(r));
        return got.find(body) != std::string::npos;
    })) << got;
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    // Answered: silence after it times out as before.
    PLAT_CLOCK_ADVANCE(3);
    // Three seconds of silence exceed the 2 s allowed. The event was absent before the reply, so
    // finding it now shows that the count started again.
    EXPECT_TRUE(until([] { return std::find(sEvents.begin(), sEvents.end(), IHOST_EV_TIMED_OUT) != sEvents.end(); }));
    close(s);
}

TEST_F(Host, DeclinedAndUnknownReplies)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    sHandle = 0;
    const std::string reply = raw(port, "GET /x HTTP/1.1\r\n\r\n", "1");
    // A handler that returns 0 leaves the answer to the host, which sends 501 with an empty body.
    EXPECT_EQ(reply.rfind("HTTP/1.1 501 Method Not Implemented\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-length: 0\r\n\r\n"), std::string::npos);
    // HEAD reaches the handler like GET; declined, it is answered too.
    sCalls.clear();
    const std::string head = raw(port, "HEAD /y HTTP/1.1\r\nHost: h\r\n\r\n", "1");
    EXPECT_EQ(head.rfind("HTTP/1.1 501 Method Not Implemented\r\n", 0), 0u) << head;
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].code, IHOST_K_HEAD);
    EXPECT_EQ(sCalls[0].path, "y");
    EXPECT_EQ(sCalls[0].hostVar, "h");
    // Without a pipe there is nobody to answer, and the call returns 0.
    EXPECT_EQ(IHOST_SND_STD_REPLY(host, nullptr, 404, nullptr), 0);
}

TEST_F(Host, SmtpWithoutHandlerAnswersNoopAndQuit)
{
    const uint16_t port = make(IHOST_KIND_SMTP, 20, false);
    TEST_PY_PEER py("http_peer.py", {"raw", std::to_string(port), TEST_HEX("NOOP\r\nQUIT\r\n")});
    // Both commands arrive in one write and are answered in order. QUIT also ends the connection,
    // which the event below confirms.
    EXPECT_EQ(TEST_UNHEX(py.line(60, idle)), "250 Why NOOP ?\r\n221 Goodbye, and thanks for the maildrop.\r\n");
    ASSERT_TRUE(until([] { return !sEvents.empty() && sEvents.back() == IHOST_EV_CLOSED; }));
}

TEST_F(Host, SilenceTimesOutAndTheNextConnectionStartsEmpty)
{
    const uint16_t port = make(IHOST_KIND_HTTP, 1);
    sHandle = 0;
    raw(port, "USER bob\r\n", "4");
    const std::vector<uint16_t> want = {IHOST_EV_OPENED, IHOST_EV_TIMED_OUT, IHOST_EV_CLOSED};
    // Events for sent data are left out, so the comparison covers just the life of the connection:
    // opened, timed out, closed.
    std::vector<uint16_t> got;
    for (uint16_t e : sEvents)
        if (e != IHOST_EV_SENT) got.push_back(e);
    EXPECT_EQ(got, want);
    ASSERT_FALSE(sCalls.empty());
    EXPECT_EQ(sCalls[0].user, "bob");
    sCalls.clear();
    raw(port, "NOOP\r\n", "1");
    ASSERT_FALSE(sCalls.empty());
    EXPECT_EQ(sCalls[0].code, IHOST_K_NOOP);
    // The user name belongs to one connection. The bob of the first must not be known on the
    // second, which sent no USER.
    EXPECT_EQ(sCalls[0].user, "");
}

TEST_F(Host, OurClientAgainstOurHost)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    HttpDone d;
    // Both ends run in this thread, and the same idle turns move the request out, the answer back
    // and the close.
    ASSERT_NE(get(base(port) + "/feed.xml", &d), 0u);
    ASSERT_TRUE(until([&] { return d.result >= 0; }));
    EXPECT_EQ(d.result, HTTP_DONE);
    HTTP_CONTENT *c = HTTP_CONTENT_PARSE(d.data.data(), uint32_t(d.data.size()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->status, 200);
    EXPECT_EQ(std::string(static_cast<char *>(c->body), c->bodySize), "<ok path=\"feed.xml\"/>");
    HTTP_CONTENT_DISPOSE(&c);
    ASSERT_FALSE(sCalls.empty());
    EXPECT_EQ(sCalls[0].hostVar, "127.0.0.1:" + std::to_string(port));
}

TEST_F(Host, FileRepliesGoBlockByBlock)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    std::string bytes(30000, 'q');
    // Steps of 7 walk through all 26 letters before the pattern repeats after 182 bytes, so a
    // block sent twice or out of order would show.
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char('a' + i % 26);
    const std::string path = dir + "/clip.MOV";
    TEST_WRITE_FILE(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Static, so that the handler below can reach it without a capture.
    static CP_FSSPEC sSpec;
    ASSERT_EQ(FT_PATH_TO_SPEC(path.c_str(), &sSpec, 0), 0);
    sHandle = 1;
    // Answer the GET with the file instead of the handler's reply.
    host->keyProc = [](IHOST *h, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *, uint16_t,
                       uintptr_t) -> int32_t {
        if (code == IHOST_K_GET && mode == IHOST_MODE_COMPLETE) {
            IHOST_SND_HTTP_FILE_REPLY(h, pipe, &sSpec);
            // The close is requested right behind the reply, yet the whole file is expected, so it
            // has to wait until the last block is out.
            IHOST_CLOSE_CONNECTION(h, pipe);
        }
        return 1;
    };
    const std::string reply = raw(port, "GET /clip.MOV HTTP/1.1\r\n\r\n");
    const std::string head = "HTTP/1.1 200 OK\r\nLocation: http://127.0.0.1:8081/\r\nServer: QZT-IHOST/1.0\r\n"
                             "Content-type: video/quicktime\r\nContent-length: 30000\r\n\r\n";
    // Sizes are compared first, so a cut reply stops here with two numbers and does not print
    // 30000 letters.
    ASSERT_EQ(reply.size(), head.size() + bytes.size());
    EXPECT_EQ(reply, head + bytes);
}

TEST_F(Host, SmtpDataIsHeardAtOnceAndAtItsEnd)
{
    const uint16_t port = make(IHOST_KIND_SMTP);
    raw(port, "HELO me\r\nDATA\r\nline one\r\nPASS x\r\n.\r\n", "1");
    // DATA is reported when the command is seen and again when the line with the single dot ends
    // the message. The text of the second call stops before the line end that leads to the dot.
    ASSERT_EQ(sCalls.size(), 3u);   // nothing for the PASS inside the message
    EXPECT_EQ(sCalls[0].code, IHOST_K_HELO);
    EXPECT_EQ(sCalls[0].arg, "me");
    EXPECT_EQ(sCalls[1].code, IHOST_K_DATA);
    EXPECT_EQ(sCalls[1].mode, IHOST_MODE_SEEN);
    EXPECT_EQ(sCalls[2].code, IHOST_K_DATA);
    EXPECT_EQ(sCalls[2].mode, IHOST_MODE_COMPLETE);
    EXPECT_EQ(sCalls[2].arg, "line one\r\nPASS x");
}

// Heads that frame their body two ways (or twice), or hide control bytes in
// the request line, are how one request smuggles another past a proxy: the
// host answers 400 and closes, and the handler never completes one.
TEST_F(Host, AmbiguousHeadsAreRefusedWith400)
{
    const uint16_t port = make(IHOST_KIND_HTTP);
    // "Transfer-Encoding" straddles the end of the first 1000-byte piece.
    const std::string straddle = "GET /x HTTP/1.1\r\nContent-Length: 0\r\nX-Fill: " + std::string(953, 'f') +
                                 "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The header name begins 995 bytes into what the handler is given, so the first piece ends
    // with Trans and the next begins with fer-Encoding. The host must recognise it across that
    // border, with the earlier Content-Length still in mind.
    ASSERT_EQ(straddle.find("Transfer-Encoding") - 4, 995u);
    // In the control-byte case the literal is split after the escape, because the b would
    // otherwise be read as another hex digit. The NUL case passes its length of 21, since a C
    // string would end at the NUL.
    struct Case {
        const char *what;
        std::string request;
    } cases[] = {
        {"length then chunked", "POST /in HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"chunked then length", "POST /in HTTP/1.1\r\ntransfer-encoding: chunked\r\ncontent-length: 5\r\n\r\nhello"},
        {"two lengths", "POST /in HTTP/1.1\r\nContent-Length: 5\r\nContent-length: 6\r\n\r\nhello!"},
        {"two equal lengths", "POST /in HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"},
        {"length not a number", "POST /in HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nhello"},
        {"negative length", "POST /in HTTP/1.1\r\nContent-Length:-1\r\n\r\n"},
        {"GET with both", "GET /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n"},
        {"control byte in the path", std::string("GET /a\x01" "b HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"carriage return in the path", "GET /a\rb HTTP/1.1\r\n\r\n"},
        {"NUL in the path", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21)},
        {"tab and DEL in the path", "GET /a\tb\x7F HTTP/1.1\r\n\r\n"},
        {"both across pieces", straddle},
    };
    std::vector<std::string> args = {"raws", std::to_string(port)};
    for (const Case &c : cases) args.push_back(TEST_HEX(c.request));
    // One length, or a path with a blank and Latin-1 letters, still passes.
    args.push_back(TEST_HEX("GET /caf\xE9 x HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
    // One peer run takes all the requests and prints one answer line for each, in the order given.
    // The loop below must therefore walk the cases in that order, with the accepted request read
    // last.
    TEST_PY_PEER py("http_peer.py", args);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = TEST_UNHEX(py.line(60, idle));
        EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
        EXPECT_NE(reply.find("Content-length: 0\r\n\r\n"), std::string::npos);
    }
    const std::string fine = TEST_UNHEX(py.line(60, idle));
    EXPECT_EQ(fine.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << fine;
    // The handler completed only the last; the others gave it at most a piece.
    std::vector<Call> complete;
    // Pieces do not count: the long head hands one over before its second framing line has been
    // seen.
    for (const Call &call : sCalls)
        if (call.mode != IHOST_MODE_PIECE) complete.push_back(call);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].path, "caf\xE9 x");
}

// A head that trickles in, a byte every 9 s (within the 20 s of silence
// allowed), is cut once its whole time passes; the host's only slot then
// serves the next client. The 9 s steps are advanced on the clock, not slept.
TEST_F(Host, TricklingHeadIsCutAndTheSlotServesTheNext)
{
    const uint16_t port = make(IHOST_KIND_HTTP, 20, true, 1);
    const int s = loopbackSocket(port);
    ASSERT_GE(s, 0);
    // The connection must be open on the host's side before the clock is moved, so that the steps
    // count against its head.
    ASSERT_TRUE(until([] { return !sEvents.empty(); }));
    auto cut = [s] {
        char b;
        const ssize_t r = recv(s, &b, 1, MSG_DONTWAIT);
        // A result of 0 is an orderly close, and an error other than nothing-to-read-yet is a
        // reset; both mean the host has let go.
        return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    const std::string head = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
    size_t sent = 0;
    // The head is 31 bytes, so at 9 s a byte it would take 279 s. No gap reaches the 20 s of
    // silence, which means that a cut comes from the limit on the head as a whole.
    for (; sent < head.size() && !cut(); sent++) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error the test can report,
        // where a signal would end the process.
        ASSERT_EQ(send(s, head.data() + sent, 1, MSG_NOSIGNAL), 1);
        until(cut, 0.5);   // time for the host to take the byte before the clock moves on
        PLAT_CLOCK_ADVANCE(9);
    }
    EXPECT_TRUE(until(cut, 5));
    close(s);
    EXPECT_LE(sent, 6u);   // cut after about 10 s, long before the whole head
    EXPECT_TRUE(sCalls.empty());
    EXPECT_NE(std::find(sEvents.begin(), sEvents.end(), IHOST_EV_TIMED_OUT), sEvents.end());

    // The host was made with a single connection, so this request can be served only if the cut
    // one gave its slot back.
    TEST_PY_PEER py("http_peer.py", {"get", std::to_string(port), "/next"});
    EXPECT_EQ(py.line(60, idle), "200|OK|text/xml|<ok path=\"next\"/>");
}

// Secrets are replaced by as many stars as they have characters, and everything else stays as it
// was. For the Authorization line that is all after the colon: a blank, Basic, another blank and
// 12 characters, 19 stars in all.
TEST(HostMask, SecretsNeverReachADump)
{
    auto stars = [](size_t n) { return std::string(n, '*'); };
    struct Case {
        const char *what;
        std::vector<std::string> blocks;
        std::string shown;
    } cases[] = {
        {"HTTP authorization", {"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwdw==\r\nHost: x\r\n\r\n"},
         "GET / HTTP/1.1\r\nAuthorization:" + stars(19) + "\r\nHost: x\r\n\r\n"},
        {"proxy authorization, lower case", {"proxy-authorization: Digest abc\n"}, "proxy-authorization:" + stars(11) + "\n"},
        {"POP3 logins", {"USER bob\r\nPASS hunter2\r\nAPOP bob c4c9334bac560ecc\r\nSTAT\r\n"},
         "USER ***\r\nPASS *******\r\nAPOP " + stars(20) + "\r\nSTAT\r\n"},
        {"SMTP AUTH and the two lines after it", {"AUTH LOGIN\r\ndXNlcg==\r\ncGFzcw==\r\nMAIL FROM:<a@b>\r\n"},
         "AUTH *****\r\n" + stars(8) + "\r\n" + stars(8) + "\r\nMAIL FROM:<a@b>\r\n"},
        {"password change", {"NEWPASS s3cret\r\n"}, "NEWPASS ******\r\n"},
        {"split across blocks", {"PA", "SS sec", "ret\r\nNOOP\r\n"}, "PASS ******\r\nNOOP\r\n"},
        {"leading blanks", {"  pass x\r\n"}, "  pass *\r\n"},
        {"not at a line's start, or another word", {"X-Note: PASS y\r\nUSERS z\r\n"}, "X-Note: PASS y\r\nUSERS z\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The mask state starts empty for each case and is carried from block to block. That is
        // how PA, SS sec and ret are understood as one PASS line, and how the two lines after AUTH
        // are covered while the third is shown again.
        IHOST_MASK m{};
        std::string shown;
        for (const std::string &b : c.blocks) {
            const std::string part = _IHOST_MASK_SECRETS(&m, b.data(), uint32_t(b.size()));
            // Each block keeps its length, so a dump can show the masked text in place of the real
            // one without its sizes changing.
            EXPECT_EQ(part.size(), b.size());
            shown += part;
        }
        EXPECT_EQ(shown, c.shown);
    }
}
