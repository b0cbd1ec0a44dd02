// objgw_test.cpp -- the XML gateway on a loopback port, driven by a python3
// client, its object-service clients answered by a stand-in engine of
// this process. Every burst read is checked whole or by xmllint.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmthrottle.h"
#include "comm/loopback.h"
#include "comm/pypeer.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "platform/ticks.h"
#include "prem_world.h"
#include "xmli/objgw.h"

namespace {
const std::string kStart("<prem>\n\0", 8), kEnd("</prem>\n\0", 9);

std::string reqName(const std::vector<uint8_t> &b)   // an open request's server name
{
    return b.size() >= 80 ? std::string(reinterpret_cast<const char *>(&b[11]), b[10]) : "";
}

// The stand-in engine: echoes each request's header; see the keys below.
void answer(KELD_PREM_CLIENT *client, uint32_t code, const std::vector<uint8_t> &req)
{
    PREM_WIRE w;
    w.b.assign(req.begin(), req.begin() + KELD_PREM_HEADER_SIZE);
    const std::string key = PREM_TEXT(PREM_SENT_OBJECT(req).key);
    switch (code) {
    case KELD_PREM_C_OPEN: {
        if (reqName(req) != "nosuch") {   // a server nobody has: no payload
            KELD_PREM_OPEN_REC o{};
            o.status = KELD_PREM_OPEN_ACCEPTED;
            STR_C2P(reqName(req).c_str(), o.name);
            w.rec(o, KELD_PREM_OPEN_SWIXEL);
        }
        break;
    }
    case KELD_PREM_C_LIST:
        if (key == "many")
            for (uint32_t i = 1; i <= 600; i++) w.object(PREM_OBJECT(KELD_PREM_T_CLIP, i, "k", "clip"));
        else if (key != "none")
            w.object(PREM_OBJECT(KELD_PREM_T_CLIP, 1, "c1", "Clip")).object(PREM_OBJECT(KELD_PREM_T_BIN, 2, "b2", "Bin"));
        break;
    case KELD_PREM_C_GET:
        w.object(PREM_OBJECT(KELD_PREM_T_CLIP, 0x2A, key.c_str(), "A<B&C", KELD_PREM_OBJ_F_MEDIA_NOT_READY))
            .object(PREM_OBJECT(KELD_PREM_T_CLIP, 0x2B, "second", "Second"));
        break;
    case KELD_PREM_C_SETPROP: {
        KELD_PREM_PROPERTY p{};
        std::memcpy(&p, req.data() + KELD_PREM_HEADER_SIZE, sizeof p);
        KELD_PREM_PROPERTY_SWIXEL(&p);
        w.property(p, std::string(req.begin() + KELD_PREM_HEADER_SIZE + sizeof p, req.end()));
        break;
    }
    default: return;
    }
    PREM_REPLY(client, code, w);
}

size_t countOf(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// The access manager of this process as far as a logon goes: one user's key.
constexpr uint32_t kNightId = 7;
struct PremAccess {
    KELDACM_ENG eng{};
    PremAccess()
    {
        KELDACM_KEY k{};
        uint8_t name[8], password[8];
        STR_C2P("Night", name);
        STR_C2P("pw", password);
        EXPECT_TRUE(KELDACM_AUTH_MAKE_KEY(&k, kNightId, name, password));
        eng.keys.push_back(k);
        KELDACM_THROTTLE_RESET();
        gKELDACM_ENG = &eng;
    }
    ~PremAccess()
    {
        gKELDACM_ENG = nullptr;
        KELDACM_THROTTLE_RESET();
    }
};

struct PremGateway : PremTest {
    KELD_PREM_XML_GATEWAY *gateway = nullptr;
    TEST_PY_PEER *py = nullptr;
    PremAccess *access = nullptr;
    uint16_t port = 0;
    void SetUp() override
    {
        PremTest::SetUp();
        access = new PremAccess;
        gPREM_ANSWER = answer;
        start(nullptr);
        logon();
    }
    // The gateway beside the engine serves only a proved user.
    void logon(const std::string &password = "pw")
    {
        send(PREM_XML_LOGON_DOC("Night", 1));
        // After a failed proof the answer waits for the throttle: once the
        // logon is heard, that time passes on the clock.
        PREM_PUMP(
            [&] {
                return std::any_of(access->eng.auth.begin(), access->eng.auth.end(),
                                   [](const KELDACM_PIPE_AUTH &a) { return a.pending; });
            },
            10);
        PLAT_CLOCK_ADVANCE(KELDACM_THROTTLE_WAIT(0, TEST_PSTR("Night")));
        const std::string challenge = recv();
        send(PREM_XML_PROOF_DOC(challenge, "Night", password, 2));
        const std::string proved = recv();
        ASSERT_NE(proved.find("<reply type=\"proof\" cmdref=\"2\">"), std::string::npos) << proved;
        if (password == "pw") {
            ASSERT_NE(proved.find("<keldid>00000007</keldid>"), std::string::npos) << proved;
        }
    }
    // The gateway (its clients remote when given the server's address) and its peer.
    void start(const CLS_ADR *server)
    {
        port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        gateway = KELD_PREM_XML_SRV_START(server, port);
        ASSERT_NE(gateway, nullptr);
        py = new TEST_PY_PEER("../xmli/prem_client.py", {std::to_string(port)});
    }
    void TearDown() override
    {
        delete py;
        KELD_PREM_XML_SRV_KILL(&gateway);
        delete access;
        PremTest::TearDown();
    }
    void send(const std::string &text)
    {
        py->send(("send " + TEST_HEX(text) + "\n").c_str());
        ASSERT_EQ(py->line(30, PREM_PUMP_ONCE), "sent");
    }
    // The next n bursts, each checked for its frame and by xmllint.
    std::string recv(int n = 1)
    {
        py->send(("recv " + std::to_string(n) + "\n").c_str());
        const std::string line = py->line(60, PREM_PUMP_ONCE);
        EXPECT_EQ(line.substr(0, 4), "got ") << line.substr(0, 200) << "\nengine heard " << gPREM_SENT.size() << "\n" << TEST_FILED_MESSAGES();
        const std::string bytes = line.substr(0, 4) == "got " ? TEST_UNHEX(line.substr(4)) : "";
        EXPECT_EQ(countOf(bytes, kStart), size_t(n));
        EXPECT_EQ(countOf(bytes, kEnd), size_t(n));
        std::string plain;
        for (char ch : bytes)
            if (ch) plain += ch;
        const std::string file = TEST_TEMP_DIR("premxml") + "/burst.xml";
        TEST_WRITE_FILE(file, std::vector<uint8_t>(plain.begin(), plain.end()));
        if (n == 1) {
            const int pid = TEST_SPAWN({"xmllint", "--noout", file});
            int status = -1;
            if (pid > 0) waitpid(pid, &status, 0);
            EXPECT_EQ(status, 0) << "xmllint refused:\n" << plain.substr(0, 2000);
        }
        return bytes;
    }
    void open(const char *name = "srv1")
    {
        send(std::string("<prem><command type=\"open\"><server><name>") + name + "</name></server></command></prem>");
        const std::string b = recv();
        ASSERT_NE(b.find("<reply type=\"open\">"), std::string::npos) << b;
    }
    size_t sentOf(uint32_t code)
    {
        size_t n = 0;
        for (const PREM_SENT &s : gPREM_SENT) n += s.code == code;
        return n;
    }
};

std::string doc(const char *type, uint32_t ref, const std::string &element, const std::string &fields)
{
    return "<prem><command type=\"" + std::string(type) + "\" cmdref=\"" + std::to_string(ref) + "\"><" + element + ">" +
           fields + "</" + element + "></command></prem>";
}
}  // namespace

// Names in any case; the exact forms of an open reply and of an empty
// list; get shows only the first object, escaped, a clip with its media
// status; a bin is "unknown"; setprop values by flavour.
TEST_F(PremGateway, CommandsBecomeRequestsAndRepliesComeBackAsXml)
{
    send("<PREM><Command TYPE=\"Open\"><Server><NAME>  srv1\r\n</NAME></Server></Command></PREM>");
    EXPECT_EQ(recv(), kStart + "\t<reply type=\"open\">\n\t\t<server>\n\t\t\t<name>srv1</name>\n\t\t</server>\n"
                               "\t</reply>\n" + kEnd);
    ASSERT_EQ(sentOf(KELD_PREM_C_OPEN), 1u);
    EXPECT_EQ(reqName(gPREM_SENT[0].bytes), "srv1");

    send(doc("LIST", 2, "object", "<key>none</key>"));
    EXPECT_EQ(recv(), kStart + "\t<reply type=\"list\" cmdref=\"2\" />\n" + kEnd);

    send(doc("get", 3, "object", "<KEY>caf\xc3\xa9</KEY>"));
    const std::string get = recv();
    EXPECT_EQ(PREM_TEXT(PREM_SENT_OBJECT(gPREM_SENT.back().bytes).key), "caf\xe9") << "read into Windows Latin 1";
    EXPECT_EQ(countOf(get, "<object>"), 1u) << "only the first object of a get";
    for (const char *line : {"\t<reply type=\"get\" cmdref=\"3\">\n\t\t<object>\n\t\t\t<keldid>0000002A</keldid>\n"
                             "\t\t\t<key>caf\xc3\xa9</key>\n\t\t\t<type>clip</type>\n\t\t\t<mediastatus>Not Ready</mediastatus>\n"
                             "\t\t\t<name>A&lt;B&amp;C</name>\n",
                             "\t\t\t<date>1582/10/15 00:00:00</date>\n\t\t\t<duration>00:00:00:00</duration>\n"
                             "\t\t</object>\n\t</reply>\n"})
        EXPECT_NE(get.find(line), std::string::npos) << line << "\nin\n" << get;

    send(doc("list", 4, "object", ""));
    const std::string list = recv();
    EXPECT_EQ(countOf(list, "<object>"), 2u);
    EXPECT_EQ(countOf(list, "<mediastatus>"), 1u) << "only clips carry a media status";
    EXPECT_NE(list.find("<type>unknown</type>"), std::string::npos);

    struct Prop {
        const char *flavor, *value;
        std::string sent;      // value bytes the engine got
        const char *shown;     // the reply's value line
    };
    DT_DATE june{};
    june.year = 2003;
    june.month = 6;
    june.day = 10;
    DT_DATE_TO_GDN(&june);
    CPT stamp{4, 0, 0, 0, june.gdn};
    CPT_SWIXEL(&stamp);
    const Prop props[] = {
        {"text", "abc", std::string("abc", 4), "<value>abc</value>"},
        {"datetime", "Tue, 10 Jun 2003 04:00:00 GMT", std::string(reinterpret_cast<const char *>(&stamp), 8),
         "<value>2003/06/10 04:00:00</value>"},
        {"date", "2026/12/14", "", "<value />"},
        {"duration", "00:00:01:00", "", "<value />"},
        {"number", "n=4294967295", "\xFF\xFF\xFF\xFF", "<value>4294967295</value>"},
        {"flag", "\tTRUE", "\x01", "<value>Yes</value>"},
        {"flag", "no", std::string(1, 0), "<value>No</value>"},
        {"", "plain", "\x05plain", "<flavor>text</flavor>\n\t\t\t<value>plain</value>"},
    };
    uint32_t ref = 10;
    for (const Prop &p : props) {
        SCOPED_TRACE(p.flavor);
        gPREM_SENT.clear();
        send(doc("setprop", ref++, "property",
                 "<id>2a</id><type>story</type><name>Slug</name><flavor>" + std::string(p.flavor) + "</flavor><value>" +
                     p.value + "</value>"));
        const std::string reply = recv();
        ASSERT_EQ(gPREM_SENT.size(), 1u);
        const std::vector<uint8_t> &b = gPREM_SENT[0].bytes;
        ASSERT_GE(b.size(), 100u);
        EXPECT_EQ(CORE_GET_BE32(&b[8]), 0x2Au);
        EXPECT_EQ(CORE_GET_BE32(&b[12]), KELD_PREM_T_PROJECT);
        EXPECT_EQ(std::string(b.begin() + 100, b.end()), p.sent);
        EXPECT_EQ(CORE_GET_BE32(&b[8 + 84]), p.sent.size());
        EXPECT_NE(reply.find(p.shown), std::string::npos) << reply;
    }
}

// Garbage before a document goes without a word; a document whose end
// tag comes in two reads, and one split inside an element, are each
// carried out once.
TEST_F(PremGateway, SplitDocumentsRunOnceAndGarbageIsSkipped)
{
    open();
    const std::string second = doc("get", 2, "object", "<key>B</key>");
    send(std::string("garbage \0 x>", 12) + doc("get", 1, "object", "<key>A</key>") + second.substr(0, second.size() - 3));
    const std::string first = recv();
    EXPECT_NE(first.find("cmdref=\"1\""), std::string::npos);
    EXPECT_EQ(countOf(first, "<reply"), 1u);
    EXPECT_EQ(sentOf(KELD_PREM_C_GET), 1u) << "the half document waits";
    send(second.substr(second.size() - 3));
    EXPECT_NE(recv().find("cmdref=\"2\""), std::string::npos);
    EXPECT_EQ(sentOf(KELD_PREM_C_GET), 2u);

    const std::string third = doc("get", 3, "object", "<key>C</key>");
    send(third.substr(0, 30));
    send(third.substr(30));
    EXPECT_NE(recv().find("cmdref=\"3\""), std::string::npos);
    EXPECT_EQ(sentOf(KELD_PREM_C_GET), 3u);
}

// A command before any open says nothing; an unknown server's open reply
// is empty; a long name is cut to 63; each open, and the connection's
// end, closes the previous client at the engine.
TEST_F(PremGateway, OpensReplaceTheirClientAndTheConnectionEndClosesIt)
{
    send(doc("get", 1, "object", "<key>A</key>") +
         "<prem><command type=\"open\"><server><name>nosuch</name></server></command></prem>");
    EXPECT_EQ(recv(), kStart + "\t<reply type=\"open\" />\n" + kEnd);
    EXPECT_EQ(sentOf(KELD_PREM_C_GET), 0u);

    const std::string longName(70, 'n');
    open(longName.c_str());
    EXPECT_EQ(reqName(gPREM_SENT.back().bytes), longName.substr(0, 63));
    ASSERT_EQ(sentOf(KELD_PREM_C_CLOSED), 1u) << "the first client is closed";
    KELD_PREM_CLIENT *second = gPREM_SENT.back().client;

    py->send("close\n");
    ASSERT_EQ(py->line(30, PREM_PUMP_ONCE), "closed");
    ASSERT_TRUE(PREM_PUMP([&] { return sentOf(KELD_PREM_C_CLOSED) == 2; }, 30));
    EXPECT_EQ(gPREM_SENT.back().client, second);
}

// A reply longer than one pipe write arrives whole, in order.
TEST_F(PremGateway, AListOfSixHundredObjectsArrivesWhole)
{
    open();
    send(doc("list", 7, "object", "<key>many</key>"));
    const std::string b = recv();
    EXPECT_GT(b.size(), 65535u);
    EXPECT_EQ(countOf(b, "<object>"), 600u);
    EXPECT_EQ(countOf(b, "</object>"), 600u);
    EXPECT_NE(b.find("<keldid>00000258</keldid>"), std::string::npos);
}

// Events carry no cmdref; a status event's fields (a channel only when
// there is one); a media path property is a "media" element; the link's
// local notices that have no action ('kNGY', 'kNGd') say nothing; a lost
// client connection is the event "closed".
TEST_F(PremGateway, EventsMediaPathsAndNotices)
{
    open();
    KELD_PREM_CLIENT *client = gPREM_SENT.back().client;

    KELD_PREM_EVENT_STATUS st{};
    STR_C2P("RD", st.rundownKey);
    STR_C2P("ST", st.storyKey);
    STR_C2P("I&1", st.itemKey);
    st.item = 3;
    st.status = KELD_PREM_STATUS_PLAY;
    st.channel = 'B';
    PREM_REPLY(client, KELD_PREM_C_STATUS, PREM_WIRE(99, 1).rec(st, KELD_PREM_EVENT_STATUS_SWIXEL));
    EXPECT_EQ(recv(), kStart + "\t<event type=\"status\">\n\t\t<status>\n\t\t\t<rundown>RD</rundown>\n"
                               "\t\t\t<story>ST</story>\n\t\t\t<item>3</item>\n\t\t\t<key>I&amp;1</key>\n"
                               "\t\t\t<channel>B</channel>\n\t\t\t<eventstatus>PLAY</eventstatus>\n\t\t</status>\n"
                               "\t</event>\n" + kEnd);

    KELD_PREM_PROPERTY media{};
    media.id = 0x2A;
    media.type = KELD_PREM_T_CLIP;
    media.propId = KELD_PREM_PROP_MEDIA;
    media.flavor = KELD_PREM_FLAV_STRING;
    STR_C2P("Media Type", media.name);
    PREM_REPLY(client, KELD_PREM_C_CONNECT_FAILED, PREM_WIRE(0, 1));
    PREM_REPLY(client, KELD_PREM_C_GETPROP, PREM_WIRE(7).property(media, std::string(1, 14) + "file://a/b%20c"));
    EXPECT_EQ(recv(), kStart + "\t<reply type=\"getprop\" cmdref=\"7\">\n\t\t<media>\n\t\t\t<keldid>0000002A</keldid>\n"
                               "\t\t\t<type>clip</type>\n\t\t\t<name>Media Type</name>\n"
                               "\t\t\t<path>file://a/b%20c</path>\n\t\t</media>\n\t</reply>\n" + kEnd);

    st.channel = 0;
    st.status = 9;
    PREM_REPLY(client, KELD_PREM_C_OPEN, PREM_WIRE().rec(KELD_PREM_OPEN_REC{3, {}}, KELD_PREM_OPEN_SWIXEL));
    PREM_REPLY(client, KELD_PREM_C_STATUS, PREM_WIRE(0, 1).rec(st, KELD_PREM_EVENT_STATUS_SWIXEL));
    const std::string quiet = recv();
    EXPECT_EQ(countOf(quiet, "<event type"), 1u) << "a refused open says nothing";
    EXPECT_EQ(countOf(quiet, "<channel>"), 0u);
    EXPECT_NE(quiet.find("<eventstatus>none</eventstatus>"), std::string::npos) << quiet;
}

// Beside the engine a connection opens nothing before it proved a user:
// an open before the proof, and after a wrong one, is refused aloud and
// reaches no engine; malformed logons are refused aloud; a proved
// connection's client acts for its pipe's user.
TEST_F(PremGateway, NothingOpensBeforeAProvedUser)
{
    delete py;   // a fresh connection that never logged on
    py = new TEST_PY_PEER("../xmli/prem_client.py", {std::to_string(port)});
    gPREM_SENT.clear();
    const std::string openDoc = doc("open", 5, "server", "<name>srv1</name>");
    send(openDoc);
    EXPECT_EQ(recv(), kStart + "\t<reply type=\"open\" cmdref=\"5\" refused=\"no user proved\" />\n" + kEnd);
    struct Bad {
        const char *what;
        std::string text;
        const char *shown;
    };
    const Bad bad[] = {
        {"no nonce", "<prem><command type=\"logon\"><user><name>Night</name></user></command></prem>",
         "refused=\"name and nonce needed\""},
        {"a short proof", "<prem><command type=\"proof\"><user><proof>abcd</proof></user></command></prem>",
         "refused=\"a proof of 32 bytes needed\""},
        {"a proof with no logon", doc("proof", 0, "user", "<proof>" + std::string(64, '0') + "</proof>"),
         "<keldid>00000000</keldid>"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        send(b.text);
        const std::string got = recv();
        EXPECT_NE(got.find(b.shown), std::string::npos) << got;
    }
    logon("wrong");
    send(openDoc);
    EXPECT_NE(recv().find("refused=\"no user proved\""), std::string::npos);
    EXPECT_EQ(sentOf(KELD_PREM_C_OPEN), 0u) << "no engine heard an open";

    logon();
    open();
    ASSERT_FALSE(gPREM_SENT.empty());
    KELD_PREM_CLIENT *client = gPREM_SENT.back().client;
    EXPECT_NE(client->actsFor, 0u) << "the engine checks the proved user's rights";
    EXPECT_EQ(KELDACM_PIPE_USER(client->actsFor), kNightId);
}

// A workstation's gateway: its clients reach the server over the
// client/server layer (here a stand-in server of ours); the server going
// away is the event "closed".
TEST_F(PremGateway, RemoteClientsReachTheServerAndReportItsLoss)
{
    delete py;
    KELD_PREM_XML_SRV_KILL(&gateway);
    const uint16_t serverPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    auto *server = new PREM_STAND_IN(serverPort);   // deleted below: the server going away
    ASSERT_NE(server->server, nullptr);
    const CLS_ADR adr = PREM_LOOPBACK(serverPort);
    start(&adr);

    send("<prem><command type=\"open\"><server><name>Newsroom</name></server></command></prem>");
    EXPECT_NE(recv().find("<name>Newsroom</name>"), std::string::npos);
    EXPECT_TRUE(gPREM_SENT.empty()) << "nothing goes to an engine of this process";
    send(doc("get", 5, "object", "<key>K5</key>"));
    // The registration, the guest logon and the open came first.
    ASSERT_TRUE(PREM_PUMP([&] { return server->heard.size() == 4; }, 30));
    EXPECT_EQ(server->heard[2].first, KELD_PREM_C_OPEN);
    EXPECT_EQ(server->heard[3].first, KELD_PREM_C_GET);
    EXPECT_EQ(CORE_GET_BE32(server->heard[3].second.data()), 5u);

    delete server;
    EXPECT_EQ(recv(), kStart + "\t<event type=\"closed\" />\n" + kEnd);
}

// Silent connections fill the gateway's pipes: the proved client keeps
// being served, a newcomer closes the oldest silent one and logs on in
// its place, and those left are closed once their time to prove a user
// has passed.
TEST_F(PremGateway, SilentConnectionsNeitherStarveNorCutAProvedClient)
{
    std::vector<int> silent;
    for (int i = 0; i < 6; i++) {
        silent.push_back(TEST_LOOPBACK_DIAL(port));
        ASSERT_GE(silent.back(), 0);
        PLAT_CLOCK_ADVANCE(1);
        PREM_PUMP([] { return false; }, 0.05);
    }
    open();
    send(doc("get", 1, "object", "<key>A</key>"));
    EXPECT_NE(recv().find("cmdref=\"1\""), std::string::npos);

    TEST_PY_PEER *first = py;
    py = new TEST_PY_PEER("../xmli/prem_client.py", {std::to_string(port)});
    logon();
    open("srv2");
    delete py;
    py = first;
    send(doc("get", 2, "object", "<key>B</key>"));
    EXPECT_NE(recv().find("cmdref=\"2\""), std::string::npos) << "the first client lost its connection";

    PLAT_CLOCK_ADVANCE(CLS_SERVER_DOOR_SECONDS + 1);
    EXPECT_TRUE(PREM_PUMP([&] { return std::all_of(silent.begin(), silent.end(), TEST_LOOPBACK_ENDED); }, 10));
    EXPECT_NE(TEST_FILED_MESSAGES().find("Connection closed"), std::string::npos);
    for (int fd : silent) close(fd);
    send(doc("get", 3, "object", "<key>C</key>"));
    EXPECT_NE(recv().find("cmdref=\"3\""), std::string::npos);
}
