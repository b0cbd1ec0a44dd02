// Newsroom messages received on a connection without a pipe: the
// envelope, every running-order message with its model change, events
// and roAck, and the object, machine and heartbeat messages.
#include <string>
#include <vector>

#include "comm/xmlcodec.h"
#include "comm/xmlparse.h"
#include "mos/mos_driver.h"
#include "mos/mosmsg.h"
#include "mos/mosobj.h"
#include "mos/mosro.h"
#include "mos/moswire.h"

namespace {

// Feeds newsroom messages, written as XML text, straight into the driver and checks the text sent
// back, the running-order model and the events passed to the application's hook. receive wraps a
// body in an envelope, parses it and hands it to the driver, and the reply hook collects outgoing
// text in the static sent. answer and events empty what they read, so a check covers what happened
// since the previous one, and a skipped check leaves its leftovers to the next. order reads the
// live model and changes nothing. SetUp starts the driver first, since the mosID and the
// connection both need gMOS.
struct MosMessages : ::testing::Test {
    MosDriverWorld world;
    MOS_CONNECTION *upper = nullptr;
    // Static so that the reply lambda, which captures nothing, and the static helpers can reach
    // it. It therefore outlives a single test and is emptied in SetUp.
    static inline std::vector<std::string> sent;

    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(world.start());
        // Must equal the default mosID of receive, because the driver drops a message whose
        // envelope names another one.
        strcpy(gMOS->settings.mosID, "KELD");
        sent.clear();
        // The text comes with a length, and the string is built from both, so the copy does not
        // depend on a terminator or on the caller's buffer staying alive.
        world.connections.replyText = [](MOS_CONNECTION *, const char *t, uint32_t n, int32_t) { sent.emplace_back(t, n); };
        upper = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_SERVER_UPPER);
        ASSERT_TRUE(upper);
    }
    void TearDown() override { world.leave(); }

    // A parse failure ends only this function, as ASSERT does in a void helper; the test itself
    // runs on, and its next check of the answer or the events then sees nothing new.
    static void receive(MOS_CONNECTION *c, const std::string &body, const std::string &mosID = "KELD")
    {
        const std::string doc = "<mos><mosID>" + mosID + "</mosID><ncsID>NCS1</ncsID>" + body + "</mos>";
        // The parser belongs to the driver and is shared by all messages of a test, so the tree of
        // the previous document has to go before the next one is read.
        XML_PARSE_CLEAR(gMOS->parser);
        ASSERT_TRUE(_XML_PARSE_DATA_ENCODED(gMOS->parser, doc.data(), uint32_t(doc.size()), XML_ENC_CP1252)) << doc;
        _MOS_XML_PARSE(c, gMOS->parser);
    }
    // Gives the text between the first open and the next close after it, or "-" when either is
    // missing. An element that is there but empty gives "", so the two cases stay apart: for
    // "<a></a>" the result is "", for "<b>" it is "-".
    static std::string between(const std::string &text, const std::string &open, const std::string &close)
    {
        const size_t a = text.find(open);
        const size_t b = a == std::string::npos ? a : text.find(close, a + open.size());
        return b == std::string::npos ? "-" : text.substr(a + open.size(), b - a - open.size());
    }
    // The roStatus of the one answer sent since the last call ("-": none).
    static std::string answer()
    {
        // Two or more messages give "many", which equals no expected status, so a doubled answer
        // fails the check. One message without an roStatus gives "-" just like no message at all.
        std::string s = sent.size() == 1 ? between(sent[0], "<roStatus>", "</roStatus>") : sent.empty() ? "-" : "many";
        sent.clear();
        return s;
    }
    // The ids are derived from one letter: story("A") has storyID A, slug "slug A", itemID A1 and
    // objID OA. extra lands inside the item, after its mosID.
    static std::string story(const char *id, const std::string &extra = "")
    {
        return std::string("<story><storyID>") + id + "</storyID><storySlug>slug " + id +
               "</storySlug><item><itemID>" + id + "1</itemID><objID>O" + id + "</objID><mosID>KELD</mosID>" + extra +
               "</item></story>";
    }
    // "-" means the running order is not in the model, while "" means it is there without stories.
    // Otherwise the story IDs are joined by single spaces in list order.
    static std::string order(const char *roID = "RO1")
    {
        MOS_RUNNING_ORDER *ro = MOS_RO_FIND_BY_ID(mosText(roID).data());
        if (!ro) return "-";
        std::string out;
        for (MOS_STORY *s = ro->stories; s; s = reinterpret_cast<MOS_STORY *>(s->link.next))
            out += (out.empty() ? "" : " ") + STR_TEXT(s->storyID);
        return out;
    }
    // Joins the codes in the order the hook received them, then clears the record. The order
    // matters to the tests: "22 23" and "23 22" are different results.
    static std::string events()
    {
        std::string out;
        for (const MosHookCall &c : MosDriverWorld::calls) out += (out.empty() ? "" : " ") + std::to_string(c.code);
        MosDriverWorld::calls.clear();
        return out;
    }
    // Leaves RO1 with the stories A B C and no recorded answer or event, so that a test sees only
    // the effects of its own message.
    void createBase()
    {
        receive(upper, "<roCreate><roID>RO1</roID><roSlug>News</roSlug>" + story("A") + story("B") + story("C") +
                           "</roCreate>");
        ASSERT_EQ(answer(), "OK");
        ASSERT_EQ(order(), "A B C");
        events();
    }
};

TEST_F(MosMessages, RunningOrderMessagesChangeTheModelAndAnswer)
{
    // One message applied to a fresh RO1 holding A B C, with the complete outcome expected from
    // it.
    struct Case {
        const char *name;
        std::string body;
        const char *status;   // roStatus, "-" none
        const char *order;    // of RO1 afterwards, "-" gone
        const char *events;
        int32_t answer = MOS_ANSWER_DONE;   // the hook's, after the running order was made
    };
    // A failed message is not rolled back as a whole. Deleting A and the unknown Q answers "Story
    // not found" but A stays deleted, with its one event 26, and the append whose extension is off
    // answers a parse error yet leaves D in the list without an event. A refusal by the hook stops
    // earlier: appending D and E gives a single 22 and adds neither. For moves the last storyID is
    // the target and an empty one means the end, so moving A and B to "" turns A B C into C A B.
    const Case cases[] = {
        {"existing roID", "<roCreate><roID>RO1</roID><roSlug>Other</roSlug>" + story("X") + "</roCreate>",
         "A running order with that ID allready exists", "A B C", ""},
        {"delete", "<roDelete><roID>RO1</roID></roDelete>", "OK", "-", "13"},
        {"delete unknown", "<roDelete><roID>RO9</roID></roDelete>", "Running order not found", "A B C", ""},
        {"delete refused", "<roDelete><roID>RO1</roID></roDelete>", "Unknown error", "A B C", "13", MOS_ANSWER_REFUSED},
        {"append refused", "<roStoryAppend><roID>RO1</roID>" + story("D") + story("E") + "</roStoryAppend>",
         "Unknown error", "A B C", "22", MOS_ANSWER_REFUSED},
        {"replace", "<roReplace><roID>RO1</roID><roSlug>New</roSlug>" + story("D") + "</roReplace>", "OK", "D", "14"},
        {"metadata", "<roMetadataReplace><roID>RO1</roID><roSlug>New</roSlug></roMetadataReplace>", "OK", "A B C",
         "15"},
        {"ready", "<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>", "OK", "A B C", "21"},
        {"append", "<roStoryAppend><roID>RO1</roID>" + story("D") + "</roStoryAppend>", "OK", "A B C D", "22 23"},
        {"insert", "<roStoryInsert><roID>RO1</roID><storyID>B</storyID>" + story("D") + "</roStoryInsert>", "OK",
         "A D B C", "24 25"},
        {"replace last", "<roStoryReplace><roID>RO1</roID><storyID>C</storyID>" + story("D") + story("E") +
                             "</roStoryReplace>",
         "OK", "A B D E", "28 22 22 23"},
        {"replace unknown", "<roStoryReplace><roID>RO1</roID><storyID>Q</storyID>" + story("D") + "</roStoryReplace>",
         "Story not found", "A B C", ""},
        {"move to end", "<roStoryMove><roID>RO1</roID><storyID>A</storyID><storyID></storyID></roStoryMove>", "OK",
         "B C A", "29"},
        {"move before", "<roStoryMove><roID>RO1</roID><storyID>C</storyID><storyID>A</storyID></roStoryMove>", "OK",
         "C A B", "29"},
        {"move unknown target", "<roStoryMove><roID>RO1</roID><storyID>C</storyID><storyID>Q</storyID></roStoryMove>",
         "Target story not found", "A B C", ""},
        {"move multiple", "<roStoryMoveMultiple><roID>RO1</roID><storyID>C</storyID><storyID>A</storyID>"
                          "<storyID>B</storyID></roStoryMoveMultiple>",
         "OK", "C A B", "36"},
        {"move multiple to end", "<roStoryMoveMultiple><roID>RO1</roID><storyID>A</storyID><storyID>B</storyID>"
                                 "<storyID></storyID></roStoryMoveMultiple>",
         "OK", "C A B", "36"},
        {"move multiple one id", "<roStoryMoveMultiple><roID>RO1</roID><storyID>A</storyID></roStoryMoveMultiple>",
         "Not enough story ID's", "A B C", ""},
        {"swap", "<roStorySwap><roID>RO1</roID><storyID>A</storyID><storyID>C</storyID></roStorySwap>", "OK", "C B A",
         "30"},
        {"delete two, second missing",
         "<roStoryDelete><roID>RO1</roID><storyID>A</storyID><storyID>Q</storyID></roStoryDelete>", "Story not found",
         "B C", "26"},
        {"delete stories", "<roStoryDelete><roID>RO1</roID><storyID>A</storyID><storyID>C</storyID></roStoryDelete>",
         "OK", "B", "26 26 27"},
        {"delete on unknown", "<roStoryDelete><roID>RO9</roID><storyID>A</storyID></roStoryDelete>",
         "Running Order not found", "A B C", ""},
        {"control", "<roCtrl><roID>RO1</roID><storyID>B</storyID><itemID>B1</itemID><command>EXECUTE</command></roCtrl>",
         "OK", "A B C", "31"},
        {"control unknown item",
         "<roCtrl><roID>RO1</roID><storyID>B</storyID><itemID>A1</itemID><command>EXECUTE</command></roCtrl>",
         "Item not found", "A B C", ""},
        {"no roID", "<roDelete><roSlug>x</roSlug></roDelete>", "-", "A B C", ""},
        {"empty objID", "<roCreate><roID>RO2</roID><roSlug>S</roSlug><story><storyID>S1</storyID><item><itemID>1"
                        "</itemID><objID></objID><mosID>KELD</mosID></item></story></roCreate>",
         "Could not parse roCreate message", "A B C", ""},
        {"extension off", "<roCreate><roID>RO2</roID><roSlug>S</roSlug><octext_roPlanStart/></roCreate>",
         "Could not parse roCreate message", "A B C", ""},
        {"story extension off", "<roStoryAppend><roID>RO1</roID>" + story("D", "<octext_elemType>x</octext_elemType>") +
                                    "</roStoryAppend>",
         "Could not parse message", "A B C D", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        _MOS_RO_DISPOSE_ALL(gMOS);
        // Has to come before createBase: a refusal left over from the previous case would
        // otherwise meet the roCreate that builds the starting order. The answer of the case
        // itself is set only afterwards.
        MosDriverWorld::answer = MOS_ANSWER_DONE;
        createBase();
        MosDriverWorld::answer = k.answer;
        receive(upper, k.body);
        EXPECT_EQ(answer(), k.status);
        EXPECT_EQ(order(), k.order);
        EXPECT_EQ(events(), k.events);
        // Matters for the roCreate cases that fail while parsing: the running order they began
        // must not stay behind in the model.
        EXPECT_EQ(order("RO2"), "-");
    }
}

TEST_F(MosMessages, EnvelopeChecksAndEchoesTheMessageID)
{
    // Fixes the number that the last answer here must carry. The dropped message and the one that
    // brings its own messageID 7 do not use it up, so the answer to a message without an ID still
    // gets 1.
    gMOS->settings.messageID = 1;
    // The mosID is compared with its case: "keld" is not "KELD". The message is dropped with a log
    // line and no answer, so the sender is told nothing.
    receive(upper, "<roDelete><roID>RO9</roID></roDelete>", "keld");
    EXPECT_TRUE(sent.empty());
    ASSERT_FALSE(MosDriverWorld::logLines.empty());
    EXPECT_EQ(MosDriverWorld::logLines.back(), "\r\n\r\nERROR: Incorrect mosID");

    receive(upper, "<messageID>7</messageID><roDelete><roID>RO9</roID></roDelete>");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(between(sent[0], "<messageID>", "</messageID>"), "7");
    sent.clear();
    receive(upper, "<roDelete><roID>RO9</roID></roDelete>");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(between(sent[0], "<messageID>", "</messageID>"), "1");

    // A server connection keeps the NCS its first message named.
    sent.clear();
    // Created without an NCS ID, so the driver has to take it from the envelope, and accepts it
    // only if the NCS list holds that name.
    MOS_CONNECTION *fresh = _MOS_CLS_CONNECTION_CREATE(gMOS, nullptr, MOS_CONN_SERVER_UPPER);
    receive(fresh, "<roDelete><roID>RO9</roID></roDelete>");
    EXPECT_TRUE(sent.empty()) << "NCS1 is not in the list";
    ASSERT_TRUE(_MOS_PREFS_NCS_LIST_ITEM_ADD(gMOS, mosText("NCS1").data()));
    receive(fresh, "<roDelete><roID>RO9</roID></roDelete>");
    // The refusal for the unknown RO9 is the proof wanted here: the same message now gets past the
    // envelope and reaches the running-order code.
    EXPECT_EQ(answer(), "Running order not found");
    EXPECT_EQ(STR_TEXT(fresh->ncsID), "NCS1");
}

TEST_F(MosMessages, PostponedAnswersAndListsFromTheNcs)
{
    // With this answer the hook puts the decision off: no roAck leaves yet, and the connection
    // keeps a nonzero pendingReplyId until the application reports the result.
    MosDriverWorld::answer = MOS_ANSWER_LATER;
    receive(upper, "<roCreate><roID>RO1</roID><roSlug>News</roSlug>" + story("A") + "</roCreate>");
    EXPECT_EQ(answer(), "-");
    ASSERT_NE(upper->pendingReplyId, 0u);
    // A length byte and room for 128 characters; all zero, it is the empty text.
    uint8_t status[129] = {0};
    // Completing the update uses up the ID, which is back at 0 afterwards.
    EXPECT_TRUE(MOS_RO_UPDATE_DONE(upper->pendingReplyId, status, 1));
    EXPECT_EQ(order(), "A");
    EXPECT_EQ(upper->pendingReplyId, 0u);

    // roList fills (or replaces) a running order; roListAll reads both forms.
    MosDriverWorld::answer = MOS_ANSWER_DONE;
    // Drops the events of the roCreate, so the sequence expected below starts with the roList.
    events();
    receive(upper, "<roList><roID>RO1</roID><roSlug>News</roSlug>" + story("B") + story("C") + "</roList>");
    EXPECT_EQ(answer(), "-");
    EXPECT_EQ(order(), "B C");
    receive(upper, "<roListAll><ro><roID>R1</roID><roSlug>a</roSlug></ro><ro><roID>R2</roID></ro></roListAll>");
    // In this flat form there is no ro element around each entry, and the next roID starts a new
    // running order. R4, like R2 above, has no slug and is still reported.
    receive(upper, "<roListAll><roID>R3</roID><roSlug>a</roSlug><roID>R4</roID></roListAll>");
    // The roList gives 17; each roListAll gives one 19 for each of its two running orders and a
    // closing 20, in both forms alike.
    EXPECT_EQ(events(), "17 19 19 20 19 19 20");

    // roReq answers a roList of the model's running order.
    receive(upper, "<roReq><roID>RO1</roID></roReq>");
    // sent was last emptied after the roList, so a count of one also shows that neither roListAll
    // was answered.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<roList>\r\n\t\t<roID>RO1</roID>"), std::string::npos) << sent[0];
    // C is the last story, so finding it shows that the list was written to its end.
    EXPECT_NE(sent[0].find("<storyID>C</storyID>"), std::string::npos);
}

TEST_F(MosMessages, ObjectsMachineInformationAndHeartbeats)
{
    MOS_CONNECTION *lowerServer = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_SERVER_LOWER);
    // No connected lower-port client: refused without an event.
    receive(lowerServer, "<mosReqAll><pause>0</pause></mosReqAll>");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(between(sent[0], "<status>", "</status>"), "NACK");
    EXPECT_EQ(between(sent[0], "<statusDescription>", "<"), "No appropriate lower port connection found");
    EXPECT_EQ(events(), "");
    sent.clear();

    // The name differs in case from the server connection's NCS1, and the request still finds this
    // client.
    MOS_CONNECTION *client = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("ncs1").data(), MOS_CONN_CLIENT_LOWER);
    // Set by hand, as no pipe is opened here; it lets the client count as connected.
    client->pipeState = MOS_PIPE_CONNECTED;
    receive(lowerServer, "<mosReqAll><pause>0</pause></mosReqAll>");
    EXPECT_EQ(events(), "11");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(between(sent[0], "<status>", "</status>"), "ACK");
    // The request is acknowledged on the server connection, while the list itself is left as a job
    // at the head of the client's queue.
    ASSERT_TRUE(client->jobs);
    EXPECT_EQ(client->jobs->kind, MOS_JOB_MOS_LIST_ALL);
    sent.clear();

    // listMachInfo: opTime optional, mosRev required; profiles 0-4 give 31.
    const std::string head = "<listMachInfo><manufacturer>M</manufacturer><model>X</model><hwRev/><swRev/><DOM/>"
                             "<SN/><ID/><time>2009-04-11T17:20:42,000</time>";
    std::string profiles;
    // Profile i stands for bit i, so YES for 0 to 4 gives 1 + 2 + 4 + 8 + 16 = 31, and NO for 5
    // and 6 adds neither 32 nor 64.
    for (int i = 0; i <= 6; i++)
        profiles += "<mosProfile" + std::to_string(i) + ">" + (i <= 4 ? "YES" : "NO") + "</mosProfile" +
                    std::to_string(i) + ">";
    // Static so that the lambda below can write it without a capture. The initialiser would run
    // only once, hence the separate assignment.
    static uint32_t sProfiles;
    sProfiles = 0;
    // Copies the profiles during the call, then passes everything on to the usual hook, without
    // which calls would stay empty and events would have nothing to show.
    gMOS->hook = [](const char *m, const uint8_t *n, uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c,
                    uintptr_t r) {
        if (code == MOS_EV_MACHINE_INFO) sProfiles = reinterpret_cast<MOS_MACHINE_INFO *>(a)->profiles;
        return MosDriverWorld::hook(m, n, code, a, b, c, r);
    };
    receive(lowerServer, head + "<mosRev>2.8</mosRev>" + profiles + "</listMachInfo>");
    ASSERT_EQ(MosDriverWorld::calls.size(), 1u);
    EXPECT_EQ(sProfiles, 31u);
    events();
    receive(lowerServer, head + profiles + "</listMachInfo>");
    EXPECT_EQ(events(), "");

    // A heartbeat is answered on a server connection only.
    receive(client, "<heartbeat><time>2009-04-11T17:20:42,000</time></heartbeat>");
    // sent has not been emptied since before the two listMachInfo messages, so this also shows
    // that neither of them was answered.
    EXPECT_TRUE(sent.empty());
    receive(lowerServer, "<heartbeat><time>2009-04-11T17:20:42,000</time></heartbeat>");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<heartbeat>\r\n\t\t<time>"), std::string::npos);
}

TEST_F(MosMessages, BuiltObjectsAreEscapedAndCapped)
{
    MOS_OBJECT o{};
    STR_C2P("O&1", o.objID);
    STR_C2P("Slug & more", o.objSlug);
    STR_C2P("Ann & Bob", o.createdBy);
    // Above the largest revision the message can carry; it goes out as 999.
    o.objRev = 1500;
    std::string text;
    _MOS_XML_CREATE_MOS_OBJECT(upper, &o, text);
    EXPECT_NE(text.find("<objRev>999</objRev>"), std::string::npos);
    EXPECT_NE(text.find("<objSlug>Slug &amp; more</objSlug>"), std::string::npos);
    EXPECT_NE(text.find("<createdBy>Ann &amp; Bob</createdBy>"), std::string::npos);
    // Without a filled path the whole objPaths element is left out, not written empty.
    EXPECT_EQ(text.find("objPaths"), std::string::npos);
    // Slots 0 and 1 stay empty and are passed over, so the proxy path of slot 2 comes first inside
    // objPaths.
    STR_C2P("PROXY", o.paths[2].techDescription);
    STR_C2P("a/b.mov", o.paths[2].path);
    text.clear();
    _MOS_XML_CREATE_MOS_OBJECT(upper, &o, text);
    EXPECT_NE(text.find("<objPaths>\r\n\t\t\t<objProxyPath techDescription=\"PROXY\">a/b.mov</objProxyPath>"),
              std::string::npos);

    // A story slug outside the code page goes out as its character again.
    receive(upper, "<roCreate><roID>RO1</roID><roSlug>News</roSlug><story><storyID>A</storyID>"
                   "<storySlug>&#20013;</storySlug></story></roCreate>");
    // Removes the answer to the roCreate, so that the count below is that of the roList alone.
    sent.clear();
    receive(upper, "<roReq><roID>RO1</roID></roReq>");
    ASSERT_EQ(sent.size(), 1u);
    std::string wire;
    _MOS_WIRE_ENCODE(sent[0].data(), uint32_t(sent[0].size()), wire);
    // 20013 is 0x4E2D. The text handed to the connection still carries the numeric reference, and
    // the wire encoder turns it into the two bytes 4E 2D, high byte first.
    EXPECT_NE(wire.find(std::string("\x4e\x2d", 2)), std::string::npos);
    EXPECT_NE(sent[0].find("<storySlug>&#20013;</storySlug>"), std::string::npos);
}

}   // namespace
