// Buffered file objects: jobs in order, delivery on the main thread (or the
// waiting thread), kept buffers, closing, the job pool, and waits that sleep.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/message.h"
#include "core/pools.h"
#include "core/strings.h"
#include "core/timers.h"
#include "platform/ticks.h"
#include "support/support.h"

namespace {
// A copy of what one callback was given, so tests can inspect it after the call is over. `extra`
// is stored raw because its meaning depends on the job: some tests read it as a pointer to the
// job's 64-bit offset, another compares it with the job refcon.
struct Event {
    uint32_t code;
    uint64_t count;
    uintptr_t extra;
    int32_t result;
    uintptr_t jobRefcon;
    std::thread::id thread;
    std::vector<uint8_t> head;   // the first bytes of the buffer
};

// Guards sEvents, which callbacks fill from the worker as well as from the test's thread.
std::mutex sMutex;
std::vector<Event> sEvents;
uint32_t sAnswer;   // what read callbacks return

// A gate a worker-thread callback waits at until the test opens it.
std::mutex sGateMutex;
std::condition_variable sGateCv;
bool sGateOpen = true;
// Set by the worker on arriving at the gate. Tests poll it without taking sGateMutex, hence the
// atomic.
std::atomic<bool> sAtGate{false};

// The callback most tests use: it logs the call and answers sAnswer to a finished read, 0 to
// everything else. Setting sAnswer before a read therefore decides whether its buffer is kept.
uint32_t record(CP_FS_FILE *, uint32_t code, void *buffer, uint64_t count, uintptr_t extra, int32_t result,
                uintptr_t, uintptr_t jobRefcon)
{
    Event e{code, count, extra, result, jobRefcon, std::this_thread::get_id(), {}};
    // With a null buffer or a count of 0, `head` stays empty.
    if (buffer && count) {
        const auto *p = static_cast<const uint8_t *>(buffer);
        e.head.assign(p, p + std::min<uint64_t>(count, 4));
    }
    std::lock_guard<std::mutex> g(sMutex);
    sEvents.push_back(e);
    // The guard is still held here, so sAnswer is read under sMutex too.
    return code == CP_FS_FILE_READ_DONE ? sAnswer : 0;
}

// Like record, but a job with refcon 99 first stops at the gate. Such a job must be queued with
// CP_FSFILEIO_F_ON_WORKER, so that the worker is what blocks; delivered by the idle hook, it would
// block the thread that has to open the gate.
uint32_t gated(CP_FS_FILE *f, uint32_t code, void *buffer, uint64_t count, uintptr_t extra, int32_t result,
               uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    if (jobRefcon == 99) {
        // Raised before the wait, so a test that sees it knows the worker is inside this callback
        // and takes no further job until the gate opens.
        sAtGate = true;
        std::unique_lock<std::mutex> lk(sGateMutex);
        // The predicate covers spurious wakeups and a gate opened before the wait began; in that
        // case it returns at once.
        sGateCv.wait(lk, [] { return sGateOpen; });
    }
    return record(f, code, buffer, count, extra, result, fileRefcon, jobRefcon);
}

void openGate()
{
    {
        // Changing the flag under the mutex keeps a waiter from missing the notify between testing
        // the predicate and going to sleep.
        std::lock_guard<std::mutex> g(sGateMutex);
        sGateOpen = true;
    }
    sGateCv.notify_all();
}

// Returns a copy taken under the lock, so a condition polled by pumpUntil can call it while
// callbacks are still arriving.
std::vector<uint32_t> codes()
{
    std::lock_guard<std::mutex> g(sMutex);
    std::vector<uint32_t> c;
    for (const Event &e : sEvents) c.push_back(e.code);
    return c;
}

// The shifted term tells 64 KB blocks apart. 65536 * 7 is a multiple of 256, so i * 7 alone would
// start each block with the same bytes; with it, offsets 0, 65536 and 131072 give 0, 1 and 2.
uint8_t pattern(size_t i) { return uint8_t(i * 7 + (i >> 16)); }
}  // namespace

class FsFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        _CP_ASYNC_INIT();
        dir = TEST_TEMP_DIR("fsfile");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        // These variables have file scope and outlive a test, so each test must start from known
        // values.
        sEvents.clear();
        sAnswer = 0;
        sGateOpen = true;
        sAtGate = false;
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT may have left the worker at the gate. Its file
        // object could then never end, and the pump below would run into its deadline.
        openGate();
        // Every file object ends once its worker's completion has run.
        pumpUntil([] { return gCPFSOPENOBJ.empty(); });
        EXPECT_TRUE(gCPFSOPENOBJ.empty());
    }
    CP_FSSPEC in(const char *name)
    {
        CP_FSSPEC s = folder;
        // Names are Pascal strings: strlen + 1 bytes are the length byte and the characters, with
        // no terminating zero. "w" copies two bytes, 1 and 'w'.
        memcpy(s.name, TEST_PSTR(name), strlen(name) + 1);
        return s;
    }
    // Idle passes until the condition holds (the worker runs meanwhile).
    template <class F> bool pumpUntil(F done)
    {
        // The limit turns a lost completion into a failed test instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Finished jobs are delivered from this hook, so a condition that depends on a
            // callback would not come true by sleeping alone.
            CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
            std::this_thread::yield();
        }
        return true;
    }
    // A failed open is only an EXPECT here, because a function returning a value cannot use
    // ASSERT. Callers must check the result for null before using it.
    CP_FS_FILE *openSync(const char *name, uint32_t flags, CP_FS_FILE_CALLBACK cb = record)
    {
        CP_FS_FILE *f = nullptr;
        const CP_FSSPEC s = in(name);
        EXPECT_TRUE(CP_FS_FILE_OPEN(&s, flags, cb, 0, &f)) << name;
        return f;
    }
    std::vector<uint8_t> bytes(const char *name) { return TEST_READ_FILE(dir + "/" + name); }
    std::string dir;
    CP_FSSPEC folder{};
};

TEST_F(FsFile, MissingFileOpenFailsAndLeavesNothing)
{
    const CP_FSSPEC s = in("missing");
    // Starts as a non-null dummy, so the null check below shows that a failed open clears the
    // variable.
    CP_FS_FILE *f = reinterpret_cast<CP_FS_FILE *>(1);
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    EXPECT_FALSE(CP_FS_FILE_OPEN(&s, CP_FS_FILE_F_READ, record, 0, &f));
    EXPECT_EQ(f, nullptr);
    EXPECT_TRUE(gCPFSOPENOBJ.empty());
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);   // "[CPFS] File Open failed"
    ASSERT_EQ(codes(), std::vector<uint32_t>{CP_FS_FILE_OPEN_FAILED});
    EXPECT_EQ(sEvents[0].result, -43);
    // A synchronous open reports its failure on the calling thread, with no hook pass needed.
    EXPECT_EQ(sEvents[0].thread, std::this_thread::get_id());
}

TEST_F(FsFile, WriteTruncatesAndAppendLandsAtTheOldEnd)
{
    TEST_WRITE_FILE(dir + "/w", std::vector<uint8_t>(10, 'x'));
    CP_FS_FILE *f = openSync("w", CP_FS_FILE_F_WRITE);
    ASSERT_NE(f, nullptr);
    // The ten old bytes are gone as soon as the open returns, before anything is written.
    EXPECT_TRUE(bytes("w").empty());
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "abc", 3, 0, 0, 0, 5));
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(bytes("w"), std::vector<uint8_t>({'a', 'b', 'c'}));
    EXPECT_EQ(codes(), (std::vector<uint32_t>{CP_FS_FILE_STREAM_OPEN, CP_FS_FILE_OPENED, CP_FS_FILE_WRITE_DONE,
                                              CP_FS_FILE_CLOSED}));
    EXPECT_NE(sEvents[0].thread, std::this_thread::get_id());   // code 6 comes from the worker
    EXPECT_EQ(sEvents[2].count, 3u);
    EXPECT_EQ(sEvents[2].jobRefcon, 5u);
    // For this write `extra` points at the job's offset, 0 because it is the first write to an
    // emptied file.
    EXPECT_EQ(*reinterpret_cast<const uint64_t *>(sEvents[2].extra), 0u);   // the job's offset

    f = openSync("w", CP_FS_FILE_F_WRITE | CP_FS_FILE_F_APPEND);
    ASSERT_NE(f, nullptr);
    uint64_t pos = 0;
    ASSERT_TRUE(CP_FS_FILE_GET_PROPERTY(f, CP_FS_FILE_P_POSITION, &pos));
    EXPECT_EQ(pos, 3u);
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "de", 2, 0, 0, 0, 0));
    // Goes to offset 0 although the mark is at 5: "abcde" becomes "Zbcde" and the length stays the
    // same.
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "Z", 1, 0, 0, CP_FSFILEIO_F_OFFSET, 0));   // given offset
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, CP_FSFILEIO_F_FLUSH));
    EXPECT_EQ(bytes("w"), std::vector<uint8_t>({'Z', 'b', 'c', 'd', 'e'}));
}

// The sequential mark is 3 after "abc", and the positioned read and write must leave it there. "X"
// at 1 gives "aXc", then "de" lands at 3 for "aXcde". Had "X" moved the mark to 2, "de" would have
// overwritten the 'c'.
TEST_F(FsFile, PositionedJobsDoNotShiftSequentialOnes)
{
    CP_FS_FILE *f = openSync("q", CP_FS_FILE_F_WRITE);
    ASSERT_NE(f, nullptr);
    uint8_t one = 0;
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "abc", 3, 0, 0, 0, 0));
    ASSERT_TRUE(CP_FS_FILE_READ(f, &one, 1, 0, 0, CP_FSFILEIO_F_OFFSET, 0));
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "X", 1, 0, 1, CP_FSFILEIO_F_OFFSET, 0));
    // Empties the log so that index 0 below is the next write.
    sEvents.clear();
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "de", 2, 0, 0, 0, 0));
    EXPECT_EQ(*reinterpret_cast<const uint64_t *>(sEvents[0].extra), 3u);   // reported where it went
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
    EXPECT_EQ(one, 'a');
    EXPECT_EQ(bytes("q"), std::vector<uint8_t>({'a', 'X', 'c', 'd', 'e'}));

    // Appending: jobs queued while an asynchronous open runs go after the old end.
    const CP_FSSPEC s = in("q");
    // The object is usable as soon as this returns, even if the worker has not opened the file
    // yet; the jobs below simply queue behind the open.
    ASSERT_TRUE(CP_FS_FILE_OPEN(&s, CP_FS_FILE_F_WRITE | CP_FS_FILE_F_APPEND | CP_FS_FILE_F_ASYNC, record, 0, &f));
    // Asynchronous and without CP_FSFILEIO_F_COPY, so the bytes must stay valid until the job has
    // run. A string literal does.
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "fg", 2, 0, 0, CP_FSFILEIO_F_ASYNC, 0));
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "h", 1, 0, 0, 0, 0));
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
    const std::vector<uint8_t> b = bytes("q");
    EXPECT_EQ(std::string(b.begin(), b.end()), "aXcdefgh");
}

TEST_F(FsFile, ThreeAsyncReadsCompleteInOrder)
{
    std::vector<uint8_t> data(3 << 16);
    for (size_t i = 0; i < data.size(); i++) data[i] = pattern(i);
    TEST_WRITE_FILE(dir + "/r", data);
    CP_FS_FILE *f = openSync("r", CP_FS_FILE_F_READ);
    ASSERT_NE(f, nullptr);
    sEvents.clear();
    // The null buffer leaves the object to supply one per read. The refcons 1 to 3 identify the
    // jobs when the order is checked.
    for (uintptr_t i = 1; i <= 3; i++)
        ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 1 << 16, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OWN_BUFFER, i));
    EXPECT_TRUE(codes().empty());   // delivered by the hook, not before
    ASSERT_TRUE(pumpUntil([] { return codes().size() == 3; }));
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Event &e = sEvents[i];
        EXPECT_EQ(e.code, CP_FS_FILE_READ_DONE);
        EXPECT_EQ(e.jobRefcon, i + 1);
        EXPECT_EQ(e.extra, i + 1);
        EXPECT_EQ(e.count, 1u << 16);
        EXPECT_EQ(e.result, 0);
        EXPECT_EQ(e.thread, std::this_thread::get_id());
        const size_t at = i << 16;
        EXPECT_EQ(e.head, std::vector<uint8_t>(data.begin() + at, data.begin() + at + 4));
    }
    // Past the end: the bytes there and the end-of-file error.
    uint8_t tail[16];
    // Starts at 196604 of 196608 bytes, so 4 of the 16 exist. The call still returns true: the
    // shortfall is reported only through the callback's count and result.
    ASSERT_TRUE(CP_FS_FILE_READ(f, tail, 16, 0, data.size() - 4, CP_FSFILEIO_F_OFFSET, 0));
    EXPECT_EQ(sEvents.back().count, 4u);
    EXPECT_EQ(sEvents.back().result, -39);
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
}

TEST_F(FsFile, KeptBufferStaysUntilReleased)
{
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); i++) data[i] = pattern(i);
    TEST_WRITE_FILE(dir + "/k", data);
    CP_FS_FILE *f = openSync("k", CP_FS_FILE_F_READ);
    ASSERT_NE(f, nullptr);
    // With this answer the callback takes over the buffer: the job record moves to the file's
    // `held` list instead of being free for reuse.
    sAnswer = CP_FS_FILE_KEEP_BUFFER;
    const uint8_t *kept = nullptr;
    ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 1024, 0, 0, 0, 0));
    {
        std::lock_guard<std::mutex> g(f->lock);
        ASSERT_EQ(f->held.size(), 1u);
        kept = static_cast<const uint8_t *>(f->held.front()->buffer);
    }
    // Further reads of the same size cannot take the kept record.
    sAnswer = 0;
    // sAnswer is 0 again, so these reads keep nothing and `held` stays at one entry.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 1024, 0, 2048, CP_FSFILEIO_F_OFFSET, 0));
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + 1024), std::vector<uint8_t>(data.begin(), data.begin() + 1024));
    EXPECT_EQ(f->held.size(), 1u);
    // The buffer's address is all that identifies the kept record.
    CP_FS_FILE_RELEASE_BUFFER(f, const_cast<uint8_t *>(kept));
    EXPECT_TRUE(f->held.empty());
    bool pooled = false;
    {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        // Release does not free the memory: the record goes back to the shared pool with its
        // buffer attached, and is found there by address.
        for (FILEIOREF *j : gCPFSIOFREE) pooled |= j->ownBuffer() == kept;
    }
    EXPECT_TRUE(pooled);
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
}

TEST_F(FsFile, CloseDropsQueuedWritesOnlyWithFlag0x200)
{
    struct Case {
        // "hold-" appears in both results because its bytes are written before its callback runs.
        // Only "a" and "b" are still queued when the close comes, and the flag decides their fate.
        uint32_t closeFlags;
        const char *want;
    } const cases[] = {{0, "hold-ab"}, {CP_FSFILEIO_F_DROP_ALL, "hold-"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.closeFlags);
        sEvents.clear();
        CP_FS_FILE *f = openSync("c", CP_FS_FILE_F_WRITE, gated);
        ASSERT_NE(f, nullptr);
        // The worker waits inside the first job's callback while more are queued.
        sGateOpen = false;
        // The previous case left this true, which would end the wait below too early.
        sAtGate = false;
        ASSERT_TRUE(CP_FS_FILE_WRITE(f, "hold-", 5, 0, 0,
                                     CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY | CP_FSFILEIO_F_ON_WORKER, 99));
        // Without this wait the close could arrive while "hold-" is itself still queued, and the
        // drop flag would then take it too.
        ASSERT_TRUE(pumpUntil([] { return sAtGate.load(); }));
        ASSERT_TRUE(CP_FS_FILE_WRITE(f, "a", 1, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY, 1));
        ASSERT_TRUE(CP_FS_FILE_WRITE(f, "b", 1, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY, 2));
        ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 1, 0, 0, CP_FSFILEIO_F_ASYNC, 3));   // always dropped
        // The close keeps using the address it is given until code 3 arrives, so this variable
        // must live that long. `f` stays as a second copy for the refused write below.
        CP_FS_FILE *keepRef = f;
        ASSERT_TRUE(CP_FS_FILE_CLOSE(&keepRef, c.closeFlags | CP_FSFILEIO_F_ASYNC));
        EXPECT_EQ(keepRef, f);   // asynchronous: the variable stays until code 3
        EXPECT_FALSE(CP_FS_FILE_WRITE(f, "c", 1, 0, 0, CP_FSFILEIO_F_ASYNC, 4));   // closing
        openGate();
        ASSERT_TRUE(pumpUntil([] { return !codes().empty() && codes().back() == CP_FS_FILE_CLOSED; }));
        const std::vector<uint8_t> b = bytes("c");
        EXPECT_EQ(std::string(b.begin(), b.end()), c.want);
        for (const Event &e : sEvents) EXPECT_NE(e.code, CP_FS_FILE_READ_DONE);
        // The object outlives its closed callback for a moment; waiting here keeps the two cases
        // from overlapping.
        ASSERT_TRUE(pumpUntil([] { return gCPFSOPENOBJ.empty(); }));
    }
}

TEST_F(FsFile, NoCallbackJobStillEndsTheWait)
{
    CP_FS_FILE *f = openSync("n", CP_FS_FILE_F_WRITE);
    ASSERT_NE(f, nullptr);
    sEvents.clear();
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "xyz", 3, 0, 0, CP_FSFILEIO_F_NO_CALLBACK, 0));
    EXPECT_TRUE(codes().empty());
    // Even without a callback the job is counted out, which is what lets a synchronous call
    // return.
    EXPECT_EQ(f->outstanding, 0u);
    uint64_t size = 0;
    ASSERT_TRUE(CP_FS_FILE_GET_PROPERTY(f, CP_FS_FILE_P_SIZE, &size));
    EXPECT_EQ(size, 3u);
    // Size and mark set at once on this thread.
    const uint64_t one = 1;
    // Cuts "xyz" to "x". The position then goes to 4, past the end, so writing "!" fills offsets 1
    // to 3 with zeros and the file ends up five bytes long.
    ASSERT_TRUE(CP_FS_FILE_SET_PROPERTY(f, CP_FS_FILE_P_SIZE, &one, 0, 0));
    ASSERT_TRUE(CP_FS_FILE_SET_PROPERTY(f, CP_FS_FILE_P_POSITION, nullptr, 0, 4));
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "!", 1, 0, 0, 0, 0));
    CP_FSSPEC s{};
    ASSERT_TRUE(CP_FS_FILE_GET_PROPERTY(f, CP_FS_FILE_P_SPEC, &s));
    // The length byte of the Pascal string "n".
    EXPECT_EQ(s.name[0], 1);
    EXPECT_FALSE(CP_FS_FILE_GET_PROPERTY(f, 2, &size));
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
    EXPECT_EQ(bytes("n"), std::vector<uint8_t>({'x', 0, 0, 0, '!'}));
}

TEST_F(FsFile, AsyncCloseWithCallerMemoryInUseWaitsInstead)
{
    CP_FS_FILE *f = openSync("m", CP_FS_FILE_F_WRITE, gated);
    ASSERT_NE(f, nullptr);
    sGateOpen = false;
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "1", 1, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY | CP_FSFILEIO_F_ON_WORKER, 99));
    ASSERT_TRUE(pumpUntil([] { return sAtGate.load(); }));
    static const char callerMemory[] = "2";
    // No CP_FSFILEIO_F_COPY, so the queued job refers to the caller's own memory. An asynchronous
    // close could return while that memory is still needed, so the close below waits.
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, callerMemory, 1, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_NO_CALLBACK, 0));
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    std::atomic<bool> asleep{false};
    // The close blocks this thread, so another one has to open the gate. `closer` is evaluated
    // here, while the lambda is created, and so names the closing thread rather than the new one.
    std::thread opener([&asleep, closer = TEST_THREAD_ID()] {
        asleep = TEST_WAIT_ASLEEP(closer, 20);   // the close waits for the held write
        openGate();
    });
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, CP_FSFILEIO_F_ASYNC));
    opener.join();
    EXPECT_TRUE(asleep.load());
    EXPECT_EQ(f, nullptr);   // closed synchronously after all
    // Falling back to a synchronous close is reported with one message.
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    EXPECT_EQ(codes().back(), CP_FS_FILE_CLOSED);
    EXPECT_EQ(bytes("m"), std::vector<uint8_t>({'1', '2'}));
}

TEST_F(FsFile, AWaitSleepsWhileTheWorkerRuns)
{
    CP_FS_FILE *f = openSync("s", CP_FS_FILE_F_WRITE, gated);
    ASSERT_NE(f, nullptr);
    sGateOpen = false;
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "x", 1, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY | CP_FSFILEIO_F_ON_WORKER, 99));
    std::atomic<int64_t> cpuNs{-1};
    std::atomic<bool> returned{false};
    std::atomic<int32_t> tid{0};
    // The wait runs on its own thread so that the test can watch it sleep and then open the gate.
    std::thread waiter([&] {
        tid = TEST_THREAD_ID();
        struct timespec a, b;
        // This clock counts only the CPU time of the calling thread, so both readings must be
        // taken on the waiter. A sleeping wait adds next to nothing, however long the gate stays
        // closed.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        CP_FS_FILE_FINISH_IO(f);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        cpuNs = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
        returned = true;
    });
    // The id is 0 until the thread has started and stored it; only then is there something to
    // watch.
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return tid.load() != 0; }, 20));
    EXPECT_TRUE(TEST_WAIT_ASLEEP(tid, 20)) << "a spinning wait never sleeps";
    EXPECT_FALSE(returned.load());
    openGate();
    waiter.join();
    EXPECT_LT(cpuNs.load(), 60 * 1000000LL);
    EXPECT_EQ(f->outstanding, 0u);
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
}

TEST_F(FsFile, JobRecordsAreReusedThenFreed)
{
    TEST_WRITE_FILE(dir + "/p", std::vector<uint8_t>(8192, 1));
    CP_FS_FILE *f = openSync("p", CP_FS_FILE_F_READ);
    ASSERT_NE(f, nullptr);
    // Freezes the tick count at 1000, so the pooled records get a known age for the trimming
    // below.
    PLAT_TICKS_FIX(1, 1000);
    ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 4096, 0, 0, CP_FSFILEIO_F_OWN_BUFFER, 0));
    size_t pooled;
    {
        std::lock_guard<std::mutex> g(gCPFSBUFFMUTX);
        pooled = gCPFSIOFREE.size();
    }
    // A read of equal size takes the pooled record: the pool does not grow.
    ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 4096, 0, 0, CP_FSFILEIO_F_OWN_BUFFER, 0));
    EXPECT_EQ(gCPFSIOFREE.size(), pooled);

    // A refcon object is released once its job has run.
    MEM_OBJ_POOL objPool{};
    ASSERT_NE(MEM_OBJ_POOL_CREATE(&objPool), nullptr);
    MEM_OBJ *obj = MEM_OBJ_NEW(&objPool, 16, 0);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(objPool.usedCount, 1u);
    // With CP_FSFILEIO_F_RELEASE the refcon is taken as a MEM_OBJ and given back after the job, so
    // usedCount drops from 1 to 0. Any other value must not be passed with this flag.
    ASSERT_TRUE(CP_FS_FILE_READ(f, nullptr, 16, 0, 0, CP_FSFILEIO_F_RELEASE, reinterpret_cast<uintptr_t>(obj)));
    EXPECT_EQ(objPool.usedCount, 0u);
    MEM_OBJ_POOL_DISPOSE(&objPool);
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));

    // At 60 ticks a second this is 540 ticks, or 9 seconds, after the records were last used. The
    // second trim comes at 601 ticks, just over the 600 that make 10 seconds.
    PLAT_TICKS_FIX(1, 1000 + 9 * 60);
    _CP_FS_FILE_POOL_TRIM();
    EXPECT_FALSE(gCPFSIOFREE.empty());   // not yet 10 seconds
    PLAT_TICKS_FIX(1, 1000 + 10 * 60 + 1);
    _CP_FS_FILE_POOL_TRIM();
    EXPECT_TRUE(gCPFSIOFREE.empty());
    // Ends the fixed tick count so that it does not carry over into later tests.
    PLAT_TICKS_FIX(0, 0);
}

TEST_F(FsFile, BlockSizeSplitsTransfersWithoutLosingBytes)
{
    struct Case {
        uint16_t kb;
        uint16_t blockSize;   // 16 bits: 64 KB wraps to 0, whole jobs
    } const cases[] = {{1, 1024}, {64, 0}};
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); i++) data[i] = pattern(i);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kb);
        // Set before the open, since the block size is checked on the new object right after it.
        gCORE->behaviour.fileBlockKB = c.kb;
        CP_FS_FILE *f = openSync("b", CP_FS_FILE_F_WRITE);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->blockSize, c.blockSize);
        EXPECT_EQ((f->flags & CP_FS_FILE_F_BLOCKS) != 0, c.blockSize != 0);
        sEvents.clear();
        ASSERT_TRUE(CP_FS_FILE_WRITE(f, data.data(), uint32_t(data.size()), 0, 0, 0, 0));
        std::vector<uint8_t> back(data.size());
        // Needs the explicit offset, because the write has left the mark at 5000.
        ASSERT_TRUE(CP_FS_FILE_READ(f, back.data(), uint32_t(back.size()), 0, 0, CP_FSFILEIO_F_OFFSET, 0));
        // Splitting does not show in the callbacks: at 1 KB, 5000 bytes take four full blocks and
        // one of 904, yet each transfer reports once, with the whole count.
        ASSERT_EQ(sEvents.size(), 2u);
        EXPECT_EQ(sEvents[0].count, data.size());
        EXPECT_EQ(sEvents[1].count, data.size());
        EXPECT_EQ(back, data);
        ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
    }
}

// Lines nobody is called back for join into batches that wait for more:
// the idle hands a batch to the worker once it has waited the park time, a
// full batch goes at once, and the late exit writes one still waiting.
TEST_F(FsFile, JoinedLinesReachTheFileAfterTheParkTimeOrAtTheLateExit)
{
    // The null callback is what allows joining: with nobody to notify per line, several writes can
    // share one job.
    CP_FS_FILE *f = openSync("park", CP_FS_FILE_F_WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    std::string want;
    for (int i = 0; i < 600; i++) {   // about 24 KB: one full batch and a parked one
        char line[48];
        const int n = snprintf(line, sizeof line, "%04d a line of the usual sort\n", i);
        // `line` is overwritten on the next turn, so CP_FSFILEIO_F_COPY is required for an
        // asynchronous write.
        ASSERT_TRUE(CP_FS_FILE_WRITE(f, line, uint32_t(n), 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY, 0));
        want += line;
    }
    // Converts the park time from ticks to seconds.
    PLAT_CLOCK_ADVANCE(CP_FS_FILE_PARK_TICKS / 60.0);
    CP_TIMERS_IDLE();   // the tick count the core caches moves on
    ASSERT_TRUE(pumpUntil([&] { return bytes("park").size() == want.size(); }));
    const std::vector<uint8_t> got = bytes("park");
    EXPECT_EQ(std::string(got.begin(), got.end()), want);

    // Too short to fill a batch, and the clock is not moved again, so this line stays parked until
    // the exit hook runs.
    ASSERT_TRUE(CP_FS_FILE_WRITE(f, "tail\n", 5, 0, 0, CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_COPY, 0));
    want += "tail\n";
    bool ran = false;
    // Calls only this module's late-exit hook, found by mask and name, so the rest of the core
    // keeps running and the file can still be closed normally.
    for (const CP_CORE_HOOK &h : gCORE->hooks)
        if ((h.mask & CP_HOOK_LATE_EXIT) && STR_TEXT(h.name) == "CP Filesystem") {
            h.proc(h.refcon);   // returns once the batch is written
            ran = true;
        }
    ASSERT_TRUE(ran);
    // Read with no pumping in between: the hook itself must have waited for the write.
    const std::vector<uint8_t> after = bytes("park");
    EXPECT_EQ(std::string(after.begin(), after.end()), want);
    ASSERT_TRUE(CP_FS_FILE_CLOSE(&f, 0));
}
