// The newsroom driver's core: start and stop, the message block, reply
// ids, the jobs the application's sends queue, and the answers it
// delivers later.
#include <cstring>

#include "mos/mos_driver.h"
#include "mos/mosro.h"

namespace {

// Each test gets a driver that has already started, through the fake world whose static records
// (replies, logLines, resolved, filed messages) the tests read back. No sockets are opened here:
// connections are made by hand and jobs stay in their queues, so counts can be checked exactly.
struct MosDriverCore : ::testing::Test {
    MosDriverWorld world;
    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(world.start());
    }
    void TearDown() override { world.leave(); }

    // Counts from the head of the job list; a connection with nothing queued gives 0.
    static uint32_t jobCount(const MOS_CONNECTION *c) { return MEM_LLD_COUNT(c->jobs); }
};

TEST_F(MosDriverCore, StartsOnceBlocksAndStops)
{
    // A second start reports success but changes nothing: the first hook and its reference 7 stay
    // in place, not otherHook and 9.
    EXPECT_EQ(MOS_INIT(MosDriverWorld::otherHook, 9, 0), 1);
    EXPECT_EQ(gMOS->hook, &MosDriverWorld::hook);
    EXPECT_EQ(gMOS->reference, 7u);

    // Blocked from the start; clearing it lets the next idle take the held
    // messages once.
    EXPECT_EQ(MOS_GET_MESSAGE_BLOCK(), 1);
    MOS_IDLE();
    EXPECT_EQ(MosDriverWorld::resolved, 0);
    // The setter returns 1 while a driver runs, whatever the value, so the result is not the
    // previous state.
    EXPECT_EQ(MOS_SET_MESSAGE_BLOCK(0), 1);
    // Two idles in a row show that the request is used up by the first: resolved goes from 0 to 1
    // and stays there.
    MOS_IDLE();
    MOS_IDLE();
    EXPECT_EQ(MosDriverWorld::resolved, 1);
    EXPECT_EQ(MOS_SET_MESSAGE_BLOCK(0), 1);
    EXPECT_EQ(MOS_SET_MESSAGE_BLOCK(1), 1);   // set again before an idle: nothing pending
    MOS_IDLE();
    EXPECT_EQ(MosDriverWorld::resolved, 1);

    // With the driver gone, each entry point must still be callable: the block reads as set, the
    // setter returns 0, IDs come back as null or 0, and an idle does nothing harmful. TearDown
    // relies on this too, as it runs after the driver has stopped.
    MOS_KILL();
    EXPECT_EQ(gMOS, nullptr);
    EXPECT_EQ(MOS_GET_MESSAGE_BLOCK(), 1);
    EXPECT_EQ(MOS_SET_MESSAGE_BLOCK(0), 0);
    EXPECT_EQ(MOS_GET_MOS_ID_CSTRING(), nullptr);
    EXPECT_EQ(_MOS_REPLY_GET_ID(), 0u);
    EXPECT_EQ(MOS_SEND_MOS_OBJECT(nullptr, nullptr, 1), 0);
    // A start without a hook is refused.
    EXPECT_EQ(MOS_INIT(nullptr, 0, 0), 0);
    MOS_IDLE();
}

TEST_F(MosDriverCore, ConnectionsThatFailStopTheStart)
{
    // The fixture's driver has to go first, since MOS_INIT on a running driver returns 1 without
    // starting again and the failing init would never be reached.
    MOS_KILL();
    MosDriverWorld::connections.init = [](MOS_DRIVER *) { return int32_t(0); };
    EXPECT_EQ(MOS_INIT(MosDriverWorld::hook, 0, 0), 0);
    // A failed start must not leave a half-built driver behind, because gMOS being null is how the
    // rest tells that none is running.
    EXPECT_EQ(gMOS, nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("connections did not start"), std::string::npos);
}

TEST_F(MosDriverCore, ReplyIdsStartAtTwoAndSkipZero)
{
    EXPECT_EQ(_MOS_REPLY_GET_ID(), 2u);
    EXPECT_EQ(_MOS_REPLY_GET_ID(), 3u);
    // From UINT32_MAX - 1 the next id is UINT32_MAX; the one after would wrap to 0, so 1 is given
    // instead. Zero has to stay unused because it means that no reply is pending.
    gMOS->replyCounter = UINT32_MAX - 1;
    EXPECT_EQ(_MOS_REPLY_GET_ID(), UINT32_MAX);
    EXPECT_EQ(_MOS_REPLY_GET_ID(), 1u);
}

TEST_F(MosDriverCore, SendsQueueCopiesOnTheRightConnections)
{
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    ASSERT_TRUE(o);
    STR_C2P("OBJ1", o->objID);
    // The five bytes are the four letters and the terminator. A description on the heap lets the
    // checks below tell a deep copy from a copied pointer.
    o->description = static_cast<char *>(MEM_COPY_MEM("text", 5, MEM_F_ALLOC));
    EXPECT_EQ(MOS_SEND_MOS_OBJECT(nullptr, o, 1), 1);   // no connections at all

    MOS_CONNECTION *low1 = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_LOWER);
    MOS_CONNECTION *low2 = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS2").data(), MOS_CONN_CLIENT_LOWER);
    MOS_CONNECTION *up1 = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_UPPER);
    ASSERT_TRUE(low1 && low2 && up1);

    // Without an NCS ID, and with the last argument 0, there is no target, so the send fails.
    EXPECT_EQ(MOS_SEND_MOS_OBJECT(nullptr, o, 0), 0);
    // The ID is matched without regard to case: "ncs1" finds NCS1 and adds a job to low1 alone.
    EXPECT_EQ(MOS_SEND_MOS_OBJECT(mosText("ncs1").data(), o, 0), 1);
    EXPECT_EQ(jobCount(low1), 1u);
    EXPECT_EQ(jobCount(low2), 0u);
    EXPECT_EQ(MOS_SEND_MOS_OBJECT(mosText("NCS9").data(), o, 0), 0);
    // With the last argument 1 each lower client gets its own job: low1 goes from 1 to 2, low2
    // from 0 to 1, and the upper client stays at 0.
    EXPECT_EQ(MOS_SEND_MOS_OBJECT(nullptr, o, 1), 1);
    EXPECT_EQ(jobCount(low1), 2u);
    EXPECT_EQ(jobCount(low2), 1u);
    EXPECT_EQ(jobCount(up1), 0u);
    // The head of the list is the oldest job. Both the object and its description must be separate
    // memory, or disposing the original below would leave queued jobs pointing at freed data.
    const auto *copy = static_cast<const MOS_OBJECT *>(low1->jobs->data);
    EXPECT_NE(copy, o);
    ASSERT_TRUE(copy->description);
    EXPECT_NE(copy->description, o->description);
    EXPECT_STREQ(copy->description, "text");
    MOS_OBJECT_DISPOSE(&o);
    EXPECT_EQ(o, nullptr);

    // Upper-port requests: the first upper client of the NCS, none for NCS2.
    EXPECT_EQ(MOS_SEND_RO_REQUEST(mosText("NCS2").data(), mosText("RO1").data()), 0);
    EXPECT_EQ(MOS_SEND_RO_REQUEST(mosText("NCS1").data(), mosText("RO1").data()), 1);
    EXPECT_EQ(MOS_SEND_RO_REQUEST_DESCRIPTIONS(mosText("NCS1").data()), 1);
    ASSERT_EQ(jobCount(up1), 2u);
    EXPECT_EQ(up1->jobs->kind, MOS_JOB_RO_REQ);
    EXPECT_EQ(STR_TEXT(static_cast<const uint8_t *>(up1->jobs->data)), "RO1");

    MOS_RO_DESC desc{};
    STR_C2P("RO1", desc.roID);
    STR_C2P("Evening", desc.roSlug);
    MOS_RUNNING_ORDER *ro = MOS_RO_CREATE_WITH_DESC(&desc, 0, mosText("NCS1").data());
    ASSERT_TRUE(ro);
    MOS_STORY *s = MOS_RO_STORY_APPEND(ro, mosText("S1").data(), mosText("Story").data(), nullptr);
    MOS_ITEM *i = MOS_RO_STORY_ITEM_APPEND(ro, s, mosText("I1").data(), mosText("Item").data(),
                                           mosText("OBJ7").data(), nullptr, nullptr, 0, 0);
    ASSERT_TRUE(s && i);
    // The fields are hours, minutes, seconds, frames and day, so this is 10:00:00:00 on day
    // 150000.
    const CPT now{10, 0, 0, 0, 150000};
    EXPECT_EQ(MOS_SEND_RO_ITEM_STATUS(mosText("NCS1").data(), ro, s, i, MOS_STATUS_PLAY, &now, nullptr), 1);
    EXPECT_EQ(MOS_SEND_RO_ITEM_STATUS(mosText("NCS1").data(), ro, s, nullptr, MOS_STATUS_PLAY, nullptr, nullptr), 0);
    // The head's prev link leads to the tail, here the third job after the two requests. The
    // refused call above added nothing, so the tail is still the item status. The cast needs link
    // to be the first member of MOS_JOB.
    const auto *st = static_cast<const MOS_ITEM_STATUS *>(reinterpret_cast<MOS_JOB *>(up1->jobs->link.prev)->data);
    EXPECT_EQ(st->itemFlag, 1);
    // OBJ7 was never passed to the send; it is taken from the item.
    EXPECT_EQ(STR_TEXT(st->roID) + "/" + STR_TEXT(st->storyID) + "/" + STR_TEXT(st->itemID) + "/" +
                  STR_TEXT(st->objID),
              "RO1/S1/I1/OBJ7");
    EXPECT_EQ(st->time.day, 150000);
}

// While the newsroom system is away its queue fills up to its cap; one
// more is refused, the log says so once, and a queue with room again
// takes jobs.
TEST_F(MosDriverCore, AQueueHoldsNoMoreThanItsCap)
{
    MOS_CONNECTION *up = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_UPPER);
    ASSERT_TRUE(up);
    for (uint32_t i = 0; i < MOS_JOB_QUEUE_MAX; i++) ASSERT_EQ(MOS_SEND_RO_REQUEST(mosText("NCS1").data(), mosText("RO").data()), 1);
    // Drops what was filed so far, so that the log read below covers just the three refused sends.
    TEST_FILED_MESSAGES();
    for (int i = 0; i < 3; i++) EXPECT_EQ(MOS_SEND_RO_REQUEST(mosText("NCS1").data(), mosText("RO").data()), 0);
    EXPECT_EQ(jobCount(up), MOS_JOB_QUEUE_MAX);
    const std::string log = TEST_FILED_MESSAGES();
    const size_t at = log.find("job queue full");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("job queue full", at + 1), std::string::npos) << "said once";
    // Freeing one place at the head is enough for the next send to be accepted.
    _MOS_CLS_CONNECTION_JOB_REMOVE(up, up->jobs);
    EXPECT_EQ(MOS_SEND_RO_REQUEST(mosText("NCS1").data(), mosText("RO").data()), 1);
}

TEST_F(MosDriverCore, PostponedRunningOrderAnswer)
{
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_SERVER_UPPER);
    ASSERT_TRUE(c);
    const uint32_t id = _MOS_REPLY_GET_ID();
    // Sets by hand the state of a connection whose answer the application has postponed.
    c->pendingReplyId = id;
    c->pendingKind = MOS_EV_RO_CREATE;
    STR_C2P("RO1", c->pendingRoID);

    uint8_t status[129] = {0};
    EXPECT_EQ(MOS_RO_UPDATE_DONE(0, status, 0), 0);
    EXPECT_EQ(MOS_RO_UPDATE_DONE(id + 1, status, 0), 0);
    // A failure needs a status buffer. This refusal leaves the answer pending, which is why the
    // next call with the same id succeeds.
    EXPECT_EQ(MOS_RO_UPDATE_DONE(id, nullptr, 0), 0);
    // An empty status on failure is filled in with "Unknown error" in the caller's own buffer, so
    // that buffer must be writable.
    EXPECT_EQ(MOS_RO_UPDATE_DONE(id, status, 0), 1);
    EXPECT_EQ(STR_TEXT(status), "Unknown error");
    EXPECT_EQ(MOS_RO_UPDATE_DONE(id, status, 0), 0);   // answered: the id is gone
    ASSERT_EQ(MosDriverWorld::replies.size(), 1u);
    EXPECT_EQ(MosDriverWorld::replies[0], "roAck RO1 Unknown error");
    ASSERT_EQ(MosDriverWorld::logLines.size(), 1u);
    EXPECT_EQ(MosDriverWorld::logLines[0], "\r\n\r\n<roCreate> processed");

    c->pendingReplyId = id;
    // A kind with no message name of its own is logged by number. Success needs no status text,
    // and the reply then says OK.
    c->pendingKind = 77;
    EXPECT_EQ(MOS_RO_UPDATE_DONE(id, nullptr, 1), 1);
    EXPECT_EQ(MosDriverWorld::replies.back(), "roAck RO1 OK");
    EXPECT_EQ(MosDriverWorld::logLines.back(), "\r\n\r\nMOS message 77 processed");
}

TEST_F(MosDriverCore, PostponedObjectAnswers)
{
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_SERVER_LOWER);
    ASSERT_TRUE(c);
    MOS_OBJECT *o = MOS_OBJECT_CREATE();
    STR_C2P("OBJ1", o->objID);
    o->objRev = 5;
    const uint32_t id = _MOS_REPLY_GET_ID();
    c->pendingReplyId = id;
    c->pendingKind = MOS_EV_RO_CREATE;
    // The id alone is not enough: the pending kind must match as well, and a mismatch leaves the
    // answer pending.
    EXPECT_EQ(MOS_REQUEST_OBJECT_DONE(id, o, 1), 0);   // pending for another message
    c->pendingKind = MOS_EV_OBJECT_REQUEST;
    EXPECT_EQ(MOS_REQUEST_OBJECT_DONE(id, o, 0), 1);
    EXPECT_EQ(MOS_REQUEST_OBJECT_DONE(id, o, 0), 0);
    ASSERT_EQ(MosDriverWorld::replies.size(), 1u);
    // The object was given revision 5, but the reply for an object not found does not carry it.
    EXPECT_EQ(MosDriverWorld::replies[0], "mosAck OBJ1 0 2 Object not found");

    // List mode: objects until the end marker, nothing after it.
    MOS_CONNECTION *low = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_LOWER);
    // Cleared memory makes this an empty list that has not ended. Once the job is added the list
    // belongs to the queue and must not be freed here.
    auto *list = static_cast<MOS_LIST_ALL *>(MEM_NEW_PTR(sizeof(MOS_LIST_ALL), MEM_F_ALLOC | MEM_F_CLEAR));
    const uint32_t listId = _MOS_REPLY_GET_ID();
    ASSERT_EQ(_MOS_CLS_CONNECTION_JOB_ADD(low, MOS_JOB_MOS_LIST_ALL, list, listId), 1);
    EXPECT_EQ(MOS_REQUEST_ALL_OBJECT_APPEND(listId + 1, o), 0);
    EXPECT_EQ(MOS_REQUEST_ALL_OBJECT_APPEND(listId, o), 1);
    EXPECT_EQ(MOS_REQUEST_ALL_OBJECT_APPEND(listId, o), 1);
    EXPECT_EQ(MOS_REQUEST_ALL_DONE(listId), 1);
    EXPECT_EQ(MOS_REQUEST_ALL_OBJECT_APPEND(listId, o), 0);
    EXPECT_EQ(MOS_REQUEST_ALL_DONE(listId), 0);
    // Two objects and the end marker make three nodes; the refused calls added none.
    EXPECT_EQ(MEM_LLD_COUNT(list->nodes), 3u);
    EXPECT_NE(list->nodes->object, o);
    MOS_OBJECT_DISPOSE(&o);
    // The driver's stop frees the job with its list and copies (the
    // sanitizer's leak check holds it to that).
}

TEST_F(MosDriverCore, DetailLogWrites)
{
    MOS_CONNECTION *c = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_SERVER_LOWER);
    c->pendingReplyId = _MOS_REPLY_GET_ID();
    // With the option off the id is not checked, so even 99, which no connection is waiting on,
    // returns 1 and nothing is written.
    EXPECT_EQ(MOS_WRITE_LOG(99, nullptr), 1);   // option off: done at once
    EXPECT_TRUE(MosDriverWorld::logLines.empty());
    gMOS->settings.detailLog = 1;
    EXPECT_EQ(MOS_WRITE_LOG(99, mosText("x").data()), 0);
    // The pending reply id is what leads to the connection whose log gets the line.
    EXPECT_EQ(MOS_WRITE_LOG(c->pendingReplyId, mosText("note").data()), 1);
    ASSERT_EQ(MosDriverWorld::logLines.size(), 1u);
    EXPECT_EQ(MosDriverWorld::logLines[0], "note");
}

}   // namespace
