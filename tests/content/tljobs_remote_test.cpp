// Timeline edits against a real server's timeline module: undo and redo
// reach it and come back to the job they were for, a guest's edit is
// refused and leaves no undo step, and a connection that goes fails the
// pending edit once.
#include <signal.h>
#include <sys/wait.h>

#include "content/tljobs.h"
#include "content_server.h"

namespace tljobs_remote_test {

constexpr uint32_t kTimeline = 0x7100;

struct Heard {
    int32_t code;
    uintptr_t refcon;
    bool operator==(const Heard &) const = default;
};
std::vector<Heard> gHeard;
void heard(const CPD *, int32_t code, uintptr_t refcon) { gHeard.push_back({code, refcon}); }

struct RemoteEdits : ContentServer {
    uint32_t object = 0;
    void SetUp() override
    {
        ContentServer::SetUp();
        gHeard.clear();
    }
    // The workstation logged on (the Administrator or the guest) with an
    // object open on the timeline.
    void start(bool administrator)
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        ASSERT_TRUE(administrator ? logOn("Administrator", adminPassword()) : logOn("", "")) << TEST_FILED_MESSAGES();
        object = KELD_COM_TL_OPEN(kTimeline, 10, 0, nullptr, 0);
        ASSERT_NE(object, 0u);
        settle();
    }
    // One move of no contents sent (reference 1): the server answers it
    // done at once with nothing written, so the Administrator's stays an
    // undo step of which the server keeps no images.
    void move()
    {
        const CPD amount{};
        const uint32_t ids[] = {0x7401};
        ASSERT_EQ(KELD_COM_TL_CONTENT_MOVE(object, &amount, 0, ids, 0, 0, {nullptr, nullptr, heard, 1}), 1);
        settle();
    }
    // The move answered done; what is heard next is the test's own.
    void moved()
    {
        ASSERT_NO_FATAL_FAILURE(move());
        ASSERT_TRUE(heardSome()) << "no answer to the move";
        EXPECT_EQ(gHeard, (std::vector<Heard>{{KELD_COM_TL_COMPLETED, 1}}));
        gHeard.clear();
    }
    uint16_t count() { return _KELD_COM_TL_JOBS(object)->count; }
    const TimelineJob *current() { return _KELD_COM_TL_JOBS(object)->current; }
    bool heardSome() { return pump([] { return !gHeard.empty(); }); }
};

// Undo and redo of a job the server keeps no undo records of: each comes
// back failed to that job (the server read the ids where the station wrote
// them), the job's completion hears it, and the list stays as it was.
TEST_F(RemoteEdits, UndoAndRedoComeBackToTheirJob)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_NO_FATAL_FAILURE(moved());
    ASSERT_EQ(count(), 1);
    const TimelineJob *job = current();
    ASSERT_EQ(KELD_COM_TL_UNDO(object, heard, 2, nullptr), 1);
    ASSERT_TRUE(heardSome()) << "no answer to the undo";
    EXPECT_EQ(gHeard, (std::vector<Heard>{{KELD_COM_TL_UNDO_FAILED, 1}}));
    EXPECT_EQ(current(), nullptr);
    gHeard.clear();
    ASSERT_EQ(KELD_COM_TL_REDO(object, heard, 3, nullptr), 1);
    ASSERT_TRUE(heardSome()) << "no answer to the redo";
    EXPECT_EQ(gHeard, (std::vector<Heard>{{KELD_COM_TL_REDO_FAILED, 1}}));
    EXPECT_EQ(current(), job);
    EXPECT_EQ(count(), 1);
}

// The server stops before it reads the request, then goes: the pending
// edit fails once with the bus's lost code and leaves no undo step.
TEST_F(RemoteEdits, ALostConnectionFailsThePendingEditOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_NO_FATAL_FAILURE(moved());
    ASSERT_EQ(count(), 1);
    const TimelineJob *moved = current();
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    TimelineClipAdd add{};
    add.clipId = 0xC1;
    ASSERT_EQ(KELD_COM_TL_CLIP_ADD(object, add, {nullptr, nullptr, heard, 7}), 1);
    EXPECT_EQ(count(), 2);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    server = -1;
    ASSERT_TRUE(heardSome()) << "the loss was not noticed";
    settle();
    EXPECT_EQ(gHeard, (std::vector<Heard>{{KELD_COM_TL_LOST, 7}}));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(current(), moved) << "the step before the failed edit";
}

// A guest's edit is refused by the server (the right comes before the
// edit itself, served here or not): the completion hears the failure and
// no undo step is left.
TEST_F(RemoteEdits, AGuestsEditIsRefusedAndLeavesNoUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_NO_FATAL_FAILURE(move());
    ASSERT_TRUE(heardSome()) << "no answer to the move";
    settle();
    EXPECT_EQ(gHeard, (std::vector<Heard>{{KELD_COM_TL_REQ_MOVE + 1, 1}}));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(current(), nullptr);
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return serverLog().find("code 23: no right for user") != std::string::npos; }, 10))
        << "refused as a guest";
}

}  // namespace tljobs_remote_test
