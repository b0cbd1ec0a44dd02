// The newsroom driver's connections against a python3 NCS over loopback:
// listeners and the reader (segments, odd bytes, two messages at once,
// the message block, unlisted NCS IDs), client connections with the job
// machine (resend on time-out, mosListAll in pieces, heartbeats) on a
// clock the test moves, and the logs.
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "comm/localchan.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/calendar.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "mos/mos_driver.h"
#include "mos/moscls.h"
#include "mos/moslog.h"
#include "mos/mosro.h"
#include "comm/loopback.h"
#include "comm/pypeer.h"

namespace {

CPT sMosClsNow;

uint32_t mosClsClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sMosClsNow;
    return 0;
}

std::string mosClsDoc(const std::string &body, const char *ncs = "NCS1")
{
    return std::string("<mos><mosID>KELD</mosID><ncsID>") + ncs + "</ncsID>" + body + "</mos>";
}

struct MosLink : ::testing::Test {
    MosDriverWorld world;
    uint16_t lowerPort = 0, upperPort = 0;

    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(CLS_INIT());
        CPT_GET(&sMosClsNow);
        CP_ASYNC_CLOCK_SET_SOURCE(mosClsClock, 0);
        ASSERT_TRUE(world.start());
        strcpy(gMOS->settings.mosID, "KELD");
        gMOS->settings.heartbeatsOn = 0;
        gMOS->settings.loggingOn = 0;
        gMOS->settings.replyTimeout = 30;
    }
    void TearDown() override
    {
        world.leave();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        CLS_LOCAL_CLOSE();
        _CLS_KILL(0);
    }
    // The connections, with an NCS "NCS1" listening on the given ports
    // (0: no NCS in the list).
    void open(uint16_t ncsLower = 0, uint16_t ncsUpper = 0)
    {
        gMOS_CLS = &gcMOS_CLS_MODULE;
        gMOS->settings.lower.tcpPort = int16_t(lowerPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        gMOS->settings.upper.tcpPort = int16_t(upperPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        ASSERT_TRUE(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS1").data()));
        MOS_NCS_ENTRY &e = gMOS->ncs[0];
        for (int side = 0; side < 2; side++) {
            CLS_ADR *a = side ? &e.upper : &e.lower;
            _MOS_PREFS_NCS_LIST_INIT_CONNECTION(a, side);
            STR_C2P("127.0.0.1", a->host);
            a->port = int16_t(side ? ncsUpper : ncsLower);
        }
        if (!ncsLower) gMOS->settings.ncsCount = 0;   // listed for the server side only
        ASSERT_TRUE(_MOS_CLS_INIT(gMOS)) << TEST_FILED_MESSAGES();
        if (!ncsLower) gMOS->settings.ncsCount = 1;
        MOS_SET_MESSAGE_BLOCK(0);
    }
    static void idle()
    {
        MOS_IDLE();
        _CP_ASYNC_TASKS();
        _CLS_WAIT(2);
    }
    static std::string ask(TEST_PY_PEER &py, const std::string &command)
    {
        py.send((command + "\n").c_str());
        return py.line(60, idle);
    }
    static std::string sock(TEST_PY_PEER &py, const std::string &command)
    {
        const std::string l = ask(py, command);
        return l.rfind("sock ", 0) == 0 ? l.substr(5) : "?" + l;
    }
    // The next message on a socket as text, "none" or "bad ...".
    static std::string message(TEST_PY_PEER &py, const std::string &id, double seconds = 20)
    {
        const std::string l = ask(py, "recv " + id + " " + std::to_string(seconds));
        return l.rfind("msg ", 0) == 0 ? TEST_UNHEX(l.substr(4)) : l;
    }
    static std::string send(TEST_PY_PEER &py, const std::string &id, const std::vector<std::string> &pieces)
    {
        std::string cmd = "send " + id;
        for (const std::string &p : pieces) cmd += " " + TEST_HEX(p);
        return ask(py, cmd);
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
    static MOS_CONNECTION *connection(uint32_t kind)
    {
        for (MOS_CONNECTION *c = gMOS->connections; c; c = reinterpret_cast<MOS_CONNECTION *>(c->link.next))
            if (c->kind == kind) return c;
        return nullptr;
    }
    static std::string status(const std::string &msg)
    {
        const size_t a = msg.find("<roStatus>"), b = msg.find("</roStatus>");
        return a == std::string::npos || b == std::string::npos ? msg.substr(0, 200) : msg.substr(a + 10, b - a - 10);
    }
    static void later(uint32_t seconds) { CPT_ADD_SECONDS(&sMosClsNow, seconds); }
};

TEST_F(MosLink, ServerConnectionsReadWholeMessages)
{
    open();
    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = sock(py, "connect " + std::to_string(upperPort));
    ASSERT_TRUE(until([] { return connection(MOS_CONN_SERVER_UPPER) != nullptr; }));

    // Split over three segments: answered once, when the root closes.
    const std::string create = mosClsDoc("<roCreate><roID>RO1</roID><roSlug>&#20013; news</roSlug></roCreate>");
    ASSERT_EQ(send(py, up, {create.substr(0, 30), create.substr(30, 40), create.substr(70)}), "sent");
    EXPECT_EQ(status(message(py, up)), "OK");
    EXPECT_EQ(ask(py, "quiet " + up + " 0.3"), "quiet");
    MOS_RUNNING_ORDER *ro = MOS_RO_FIND_BY_ID(mosText("RO1").data());
    ASSERT_TRUE(ro);
    EXPECT_EQ(STR_TEXT(ro->desc.roSlug), "&#20013; news");

    // Two messages in one segment: both answered.
    ASSERT_EQ(send(py, up, {mosClsDoc("<roDelete><roID>X1</roID></roDelete>") + "\r\n" +
                            mosClsDoc("<roDelete><roID>X2</roID></roDelete>")}),
              "sent");
    EXPECT_EQ(status(message(py, up)), "Running order not found");
    EXPECT_EQ(status(message(py, up)), "Running order not found");

    // An odd count leaves the last byte in the pipe until its pair arrives.
    std::string wire;
    const std::string del = mosClsDoc("<roDelete><roID>X3</roID></roDelete>");
    _MOS_WIRE_ENCODE(del.data(), uint32_t(del.size()), wire);
    ASSERT_EQ(ask(py, "raw " + up + " " + TEST_HEX(wire.substr(0, wire.size() - 1))), "sent");
    EXPECT_EQ(ask(py, "quiet " + up + " 0.3"), "quiet");
    ASSERT_EQ(ask(py, "raw " + up + " " + TEST_HEX(wire.substr(wire.size() - 1))), "sent");
    EXPECT_EQ(status(message(py, up)), "Running order not found");

    // With the block set a message is held; newer data replaces it.
    MOS_SET_MESSAGE_BLOCK(1);
    ASSERT_EQ(send(py, up, {mosClsDoc("<roCreate><roID>RO2</roID><roSlug>a</roSlug></roCreate>")}), "sent");
    EXPECT_EQ(ask(py, "quiet " + up + " 0.3"), "quiet");
    ASSERT_EQ(send(py, up, {mosClsDoc("<roCreate><roID>RO3</roID><roSlug>b</roSlug></roCreate>")}), "sent");
    ASSERT_TRUE(until([] {
        MOS_LINK *l = _MOS_CLS_LINK(connection(MOS_CONN_SERVER_UPPER));
        return l && l->holding && l->held.find("RO3") != std::string::npos;
    }));
    MOS_SET_MESSAGE_BLOCK(0);
    EXPECT_EQ(status(message(py, up)), "OK");
    EXPECT_TRUE(MOS_RO_FIND_BY_ID(mosText("RO3").data()));
    EXPECT_FALSE(MOS_RO_FIND_BY_ID(mosText("RO2").data()));

    // A reply of more than one pipe write arrives whole; so does the answer
    // to a test file inserted as if received.
    MOS_RO_DESC desc{};
    STR_C2P("BIG", desc.roID);
    STR_C2P("Big", desc.roSlug);
    MOS_RUNNING_ORDER *big = MOS_RO_CREATE_WITH_DESC(&desc, 0, nullptr);
    ASSERT_TRUE(big);
    for (int i = 0; i < 600; i++)
        MOS_RO_STORY_APPEND(big, mosText(("S" + std::to_string(i)).c_str()).data(), mosText("a story slug").data(),
                            nullptr);
    ASSERT_EQ(send(py, up, {mosClsDoc("<roReq><roID>BIG</roID></roReq>")}), "sent");
    const std::string list = message(py, up);
    EXPECT_GT(list.size(), 70000u);
    EXPECT_NE(list.find("<storyID>S599</storyID>"), std::string::npos) << list.substr(0, 200);
    const std::string file = TEST_TEMP_DIR("mosfile") + "/test.xml";
    std::ofstream(file) << mosClsDoc("<roDelete><roID>X9</roID></roDelete>");
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(file.c_str(), &spec, 0), 0);
    EXPECT_TRUE(_MOS_CLS_TEST_FILE_INSERT(connection(MOS_CONN_SERVER_UPPER), &spec));
    EXPECT_EQ(status(message(py, up)), "Running order not found");

    // Another NCS ID on a connection that named NCS1 gets nothing; so does
    // a new connection naming an NCS not in the list.
    ASSERT_EQ(send(py, up, {mosClsDoc("<roDelete><roID>X4</roID></roDelete>", "NCS2")}), "sent");
    EXPECT_EQ(ask(py, "quiet " + up + " 0.3"), "quiet");
    const std::string other = sock(py, "connect " + std::to_string(upperPort));
    ASSERT_EQ(send(py, other, {mosClsDoc("<roDelete><roID>X5</roID></roDelete>", "NCS9")}), "sent");
    EXPECT_EQ(ask(py, "quiet " + other + " 0.3"), "quiet");
    EXPECT_EQ(_MOS_CLS_WIND_CELL(gMOS, connection(MOS_CONN_SERVER_UPPER), 0), "NCS1");
}

TEST_F(MosLink, ClientJobsResendListAndBeat)
{
    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string ports = ask(py, "listen");
    uint32_t lowerNcs = 0, upperNcs = 0;
    ASSERT_EQ(sscanf(ports.c_str(), "ports %u %u", &lowerNcs, &upperNcs), 2) << ports;
    open(uint16_t(lowerNcs), uint16_t(upperNcs));
    const std::string low = sock(py, "accept 0"), up = sock(py, "accept 1");
    ASSERT_TRUE(until([] {
        MOS_CONNECTION *l = connection(MOS_CONN_CLIENT_LOWER), *u = connection(MOS_CONN_CLIENT_UPPER);
        return l && u && l->pipeState == MOS_PIPE_CONNECTED && u->pipeState == MOS_PIPE_CONNECTED;
    }));
    bool opened = false;
    for (const MosHookCall &c : MosDriverWorld::calls) opened = opened || c.code == MOS_EV_UPPER_OPENED;
    EXPECT_TRUE(opened);

    // A job without a reply is sent again at each time-out; a late reply ends it.
    ASSERT_TRUE(MOS_SEND_RO_REQUEST(mosText("NCS1").data(), mosText("RO7").data()));
    const std::string first = message(py, up);
    EXPECT_NE(first.find("<roReq>\r\n\t\t<roID>RO7</roID>"), std::string::npos) << first;
    later(31);
    EXPECT_EQ(message(py, up), first);
    ASSERT_EQ(send(py, up, {mosClsDoc("<roAck><roID>RO7</roID><roStatus>OK</roStatus></roAck>")}), "sent");
    ASSERT_TRUE(until([] { return connection(MOS_CONN_CLIENT_UPPER)->jobs == nullptr; }));

    // mosListAll: the opening, three objects and the end, never resent.
    MOS_CONNECTION *lower = connection(MOS_CONN_CLIENT_LOWER);
    auto *list = static_cast<MOS_LIST_ALL *>(MEM_NEW_PTR(sizeof(MOS_LIST_ALL), MEM_F_ALLOC | MEM_F_CLEAR));
    ASSERT_TRUE(_MOS_CLS_CONNECTION_JOB_ADD(lower, MOS_JOB_MOS_LIST_ALL, list, 77));
    for (const char *id : {"O1", "O2", "O3"}) {
        MOS_OBJECT o{};
        STR_C2P(id, o.objID);
        STR_C2P("a & b", o.objSlug);
        ASSERT_TRUE(MOS_REQUEST_ALL_OBJECT_APPEND(77, &o));
    }
    ASSERT_TRUE(MOS_REQUEST_ALL_DONE(77));
    const std::string all = message(py, low);
    size_t objects = 0;
    for (size_t at = all.find("<mosObj>"); at != std::string::npos; at = all.find("<mosObj>", at + 1)) objects++;
    EXPECT_EQ(objects, 3u) << all.substr(0, 300);
    EXPECT_NE(all.find("<objSlug>a &amp; b</objSlug>"), std::string::npos);
    EXPECT_NE(all.find("</mosListAll>\r\n</mos>"), std::string::npos);
    ASSERT_TRUE(until([lower] { return lower->jobState == MOS_JOB_WAITING; }));
    later(31);
    ASSERT_TRUE(until([lower] { return lower->jobs == nullptr; }));
    EXPECT_EQ(ask(py, "quiet " + low + " 0.3"), "quiet");

    // Heartbeats: an idle connection beats at once, then after the interval.
    gMOS->settings.heartbeatsOn = 1;
    const std::string beat = message(py, low);
    EXPECT_NE(beat.find("<heartbeat>"), std::string::npos) << beat;
    ASSERT_EQ(send(py, low, {mosClsDoc("<heartbeat><time>2009-04-11T17:20:42,000</time></heartbeat>")}), "sent");
    ASSERT_TRUE(until([lower] { return lower->jobs == nullptr; }));
    EXPECT_EQ(ask(py, "quiet " + low + " 0.2"), "quiet");
    later(gMOS->settings.heartbeatInterval + 1);
    EXPECT_NE(message(py, low).find("<heartbeat>"), std::string::npos);
}

// Without a pipe: text past the input limit is dropped and reported, and
// malformed UCS-2 adds nothing.
TEST_F(MosLink, ReceivedTextLimits)
{
    gMOS_CLS = &gcMOS_CLS_MODULE;
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_SERVER_UPPER);
    ASSERT_TRUE(c);
    c->transport = new MOS_LINK{};
    MOS_SET_MESSAGE_BLOCK(0);
    TEST_FILED_MESSAGES();
    std::string head;
    const std::string open = "<mos><mosID>KELD</mosID><ncsID>NCS1</ncsID><roCreate><roID>R</roID><roSlug>";
    _MOS_WIRE_ENCODE(open.data(), uint32_t(open.size()), head);
    EXPECT_FALSE(_MOS_CLS_RECEIVE(c, reinterpret_cast<const uint8_t *>(head.data()), uint32_t(head.size())));
    std::string pass;
    for (size_t i = 0; i < MOS_READ_MAX / 2; i++) pass += std::string("\0a", 2);
    uint32_t fed = uint32_t(open.size());
    while (fed <= MOS_INPUT_MAX) {
        _MOS_CLS_RECEIVE(c, reinterpret_cast<const uint8_t *>(pass.data()), uint32_t(pass.size()));
        fed += MOS_READ_MAX / 2;
    }
    MOS_LINK *l = _MOS_CLS_LINK(c);
    EXPECT_TRUE(l->input.empty());
    EXPECT_NE(TEST_FILED_MESSAGES().find("over the input limit"), std::string::npos);

    // A lone low surrogate: refused, nothing appended; the next text reads on.
    const std::string bad("\0<\xdc\0", 4);
    EXPECT_FALSE(_MOS_CLS_RECEIVE(c, reinterpret_cast<const uint8_t *>(bad.data()), uint32_t(bad.size())));
    EXPECT_TRUE(l->input.empty());
    std::string del;
    const std::string doc = mosClsDoc("<roDelete><roID>X</roID></roDelete>");
    _MOS_WIRE_ENCODE(doc.data(), uint32_t(doc.size()), del);
    EXPECT_TRUE(_MOS_CLS_RECEIVE(c, reinterpret_cast<const uint8_t *>(del.data()), uint32_t(del.size())));
    EXPECT_TRUE(l->input.empty());
}

TEST_F(MosLink, LogNamesAndBoundaries)
{
    struct Case {
        uint16_t period;
        uint8_t hour, minute;
        uint8_t nextHour;
        int dayStep;
    };
    const Case cases[] = {{2, 13, 20, 14, 0}, {5, 15, 0, 0, 1}, {1, 23, 5, 0, 1}, {3, 3, 59, 4, 0},
                          {4, 6, 0, 12, 0}, {6, 0, 0, 0, 1},  {9, 7, 30, 8, 0}};
    for (const Case &k : cases) {
        CPT now{k.hour, k.minute, 10, 3, 140000}, next{};
        _MOS_LOG_NEXT_BOUNDARY(k.period, &now, &next);
        EXPECT_EQ(next.hours, k.nextHour) << k.period << " " << int(k.hour);
        EXPECT_EQ(next.minutes + next.seconds + next.frames, 0);
        EXPECT_EQ(next.day, 140000 + k.dayStep);
    }
    CPT at{9, 5, 7, 12, 0};
    DT_DATE d{};
    d.year = 2026;
    d.month = 12;
    d.day = 14;
    DT_DATE_TO_GDN(&d);
    at.day = d.gdn;
    EXPECT_EQ(_MOS_LOG_FILE_NAME(mosText("NEWSROOM-A").data(), MOS_CONN_SERVER_UPPER, &at),
              "NEWSROO_SU_261214_09050712.txt");

    // One file per connection in the folder of the configured log file.
    const std::string dir = TEST_TEMP_DIR("moslog");
    const std::string shared = dir + "/MOS log file.txt";
    std::ofstream(shared).close();
    ASSERT_EQ(FT_PATH_TO_SPEC(shared.c_str(), &gMOS->settings.logFile, 0), 0);
    gMOS->settings.loggingOn = 1;
    gMOS->settings.jobStatusLog = 1;
    open();
    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = sock(py, "connect " + std::to_string(upperPort));
    ASSERT_EQ(send(py, up, {mosClsDoc("<roDelete><roID>X1</roID></roDelete>")}), "sent");
    EXPECT_EQ(status(message(py, up)), "Running order not found");
    MOS_LINK *l = _MOS_CLS_LINK(connection(MOS_CONN_SERVER_UPPER));
    ASSERT_TRUE(l);
    ASSERT_EQ(l->logName.substr(0, 8), "NCS1_SU_");
    std::ifstream f(dir + "/" + l->logName, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("Log started: "), std::string::npos);
    EXPECT_NE(text.str().find("Message received\r\n\r\nTime: "), std::string::npos);
    EXPECT_NE(text.str().find("ERROR: Running order not found"), std::string::npos);
    EXPECT_NE(text.str().find("<roStatus>Running order not found</roStatus>"), std::string::npos);
}

}   // namespace

// Silent connections to a port leave room for the listed NCS: the oldest
// goes when a newcomer needs its pipe, the NCS that names itself is served
// and kept, and those left are closed once their time is over.
TEST_F(MosLink, SilentConnectionsLeaveRoomForTheListedNcs)
{
    open();
    std::vector<int> silent;
    for (uint16_t i = 0; i < gMOS->settings.upper.tcpPipes + 2; i++) {
        silent.push_back(TEST_LOOPBACK_DIAL(upperPort));
        ASSERT_GE(silent.back(), 0);
        later(1);
        for (int k = 0; k < 20; k++) idle();
    }
    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = sock(py, "connect " + std::to_string(upperPort));
    ASSERT_EQ(send(py, up, {mosClsDoc("<roDelete><roID>X1</roID></roDelete>")}), "sent");
    EXPECT_EQ(status(message(py, up)), "Running order not found");
    later(CLS_SERVER_DOOR_SECONDS + 1);
    EXPECT_TRUE(until([&] { return std::all_of(silent.begin(), silent.end(), TEST_LOOPBACK_ENDED); }));
    for (int fd : silent) close(fd);
    ASSERT_EQ(send(py, up, {mosClsDoc("<roDelete><roID>X2</roID></roDelete>")}), "sent");
    EXPECT_EQ(status(message(py, up)), "Running order not found") << "the named NCS stays";
}

// A message with a field of 32K characters, more than the parser takes,
// is refused aloud with a NACK for its running order, not met with silence.
TEST_F(MosLink, AFieldOf32KCharactersIsRefusedWithItsNack)
{
    open();
    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    const std::string up = sock(py, "connect " + std::to_string(upperPort));
    const std::string create =
        mosClsDoc("<roCreate><roID>LONG</roID><roSlug>" + std::string(32768, 's') + "</roSlug></roCreate>");
    ASSERT_EQ(send(py, up, {create}), "sent");
    const std::string ack = message(py, up);
    EXPECT_EQ(status(ack), "NACK");
    EXPECT_NE(ack.find("<roID>LONG</roID>"), std::string::npos) << ack.substr(0, 300);
    EXPECT_FALSE(MOS_RO_FIND_BY_ID(mosText("LONG").data()));
    EXPECT_NE(TEST_FILED_MESSAGES().find("refused with a NACK"), std::string::npos);
}

// An NCS that sends a message and then shuts its sending side gets the
// answer given at a later idle (one the application postponed, one the
// message block held), then the connection ends in order.
TEST_F(MosLink, AnNcsThatShutItsSendingSideGetsTheAnswerGivenLater)
{
    open();
    TEST_PY_PEER py("../mos/mos_ncs.py", {});
    auto owedAndShut = [](bool blocked) {
        MOS_CONNECTION *c = connection(MOS_CONN_SERVER_UPPER);
        MOS_LINK *l = _MOS_CLS_LINK(c);
        if (!l || !l->pipe || !(blocked ? l->holding : c->pendingReplyId != 0)) return false;
        const auto *t = static_cast<const CLS_PIPE_TCP *>(l->pipe->transport);
        return t && t->peer && t->peer->peerShut.load();
    };
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "held by the block" : "postponed by the application");
        const std::string up = sock(py, "connect " + std::to_string(upperPort));
        ASSERT_TRUE(until([] { return connection(MOS_CONN_SERVER_UPPER) != nullptr; }));
        world.answer = blocked ? MOS_ANSWER_DONE : MOS_ANSWER_LATER;
        if (blocked) MOS_SET_MESSAGE_BLOCK(1);
        const std::string id = blocked ? "RB" : "RL";
        ASSERT_EQ(send(py, up, {mosClsDoc("<roCreate><roID>" + id + "</roID><roSlug>a</roSlug></roCreate>")}), "sent");
        ASSERT_EQ(ask(py, "shut " + up), "shut");
        ASSERT_TRUE(until([&] { return owedAndShut(blocked); }));
        for (int i = 0; i < 50; i++) idle();   // the far end's release has been seen at many idles
        MOS_CONNECTION *c = connection(MOS_CONN_SERVER_UPPER);
        ASSERT_NE(c, nullptr) << "the connection closed with its answer owed";
        if (blocked) MOS_SET_MESSAGE_BLOCK(0);
        else EXPECT_TRUE(MOS_RO_UPDATE_DONE(c->pendingReplyId, nullptr, 1));
        EXPECT_EQ(status(message(py, up)), "OK");
        EXPECT_EQ(ask(py, "eof " + up + " 20"), "eof");
        EXPECT_TRUE(until([] { return connection(MOS_CONN_SERVER_UPPER) == nullptr; }));
    }
}
